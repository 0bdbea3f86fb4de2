#include "web/VTLCssInlineStyleRegularExpression.h"

#include <gtest/gtest.h>
#include <unicode/uregex.h>

TEST(VTLCssInlineStyleRegularExpression, RewritesDoubleQuotedStyleValuesInsideTags)
{
    const VTLCSSRuleTextProcessBlock grow = [](const QString& css) { return css + QStringLiteral(";grown:1"); };
    const QString longTag = QStringLiteral("<div ") + QString(10001, QLatin1Char('x')) + QStringLiteral(" style=\"a:1\">");
    const struct { QString in; QString out; } cases[] = {
        // Both values rewritten in full, the second at its place after the first has grown.
        {QStringLiteral("<p style=\"a:1\">x</p><b STYLE=\"b:2\">y</b>"),
         QStringLiteral("<p style=\"a:1;grown:1\">x</p><b STYLE=\"b:2;grown:1\">y</b>")},
        {QStringLiteral("<p data-style=\"a:1\">"), QStringLiteral("<p data-style=\"a:1;grown:1\">")},
        {QStringLiteral("<p style='a:1'>"), QStringLiteral("<p style='a:1'>")},
        // The second "style=\"" ends with the first value's closing quote.
        {QStringLiteral("<p style=\"a:1style=\"b:2\">"), QStringLiteral("<p style=\"a:1style=;grown:1\"b:2;grown:1\">")},
        {QStringLiteral("<p style=\"\">"), QStringLiteral("<p style=\"\">")},
        {QStringLiteral("text style=\"a:1\" <p>"), QStringLiteral("text style=\"a:1\" <p>")},
        {QStringLiteral("<p style=\"a:1\""), QStringLiteral("<p style=\"a:1\"")},
        {longTag, longTag},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTLCSSApplyCSSRuleTextProcessBlockToAllInlineStyleTagsInHTMLString(c.in, grow), c.out)
            << c.in.left(60).toStdString();
    EXPECT_TRUE(VTLCSSApplyCSSRuleTextProcessBlockToAllInlineStyleTagsInHTMLString(QString(), grow).isNull());
}

// The scanner must find exactly what the pattern finds; ICU evaluates the pattern itself (its
// bounded look-behind is too slow for whole pages, hence the scanner).
static QList<QPair<int, int>> icuMatches(const QString& text)
{
    static const QString pattern = QStringLiteral("(?<=<[^>]{0,10000}style=\")[^\"]+?(?=\"[^>]*?>)");
    UErrorCode status = U_ZERO_ERROR;
    URegularExpression* re = uregex_open(reinterpret_cast<const UChar*>(pattern.utf16()), int32_t(pattern.size()),
                                         UREGEX_CASE_INSENSITIVE | UREGEX_DOTALL, nullptr, &status);
    QList<QPair<int, int>> ranges;
    if (U_FAILURE(status))
        return ranges;
    uregex_setText(re, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &status);
    while (U_SUCCESS(status) && uregex_findNext(re, &status)) {
        const int start = uregex_start(re, 0, &status), end = uregex_end(re, 0, &status);
        ranges.append({start, end - start});
    }
    uregex_close(re);
    return ranges;
}

TEST(VTLCssInlineStyleRegularExpression, ScannerMatchesWhatThePatternMatches)
{
    ASSERT_EQ(icuMatches(QStringLiteral("<p style=\"a\">")), (QList<QPair<int, int>>{{10, 1}}));
    // Pieces that make tags, attributes, quotes and near misses; random strings of them.
    const QStringList pieces = {QStringLiteral("<"), QStringLiteral(">"), QStringLiteral("\""), QStringLiteral("style=\""),
                                QStringLiteral("STYLE=\""), QStringLiteral("style="), QStringLiteral("a"), QStringLiteral(" "),
                                QStringLiteral("x:1;"), QStringLiteral("'"), QStringLiteral("\n")};
    quint32 seed = 12345;
    auto next = [&seed](quint32 bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % bound;
    };
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int count = int(next(14));
        for (int k = 0; k < count; ++k)
            text += pieces.at(int(next(quint32(pieces.size()))));
        ASSERT_EQ(VTLCssInlineStyleRegularExpression::matchRanges(text), icuMatches(text)) << text.toStdString();
    }
    // The look-behind bound: 10000 characters between "<" and the attribute match, 10001 do not.
    for (int gap : {10000, 10001}) {
        const QString text = QLatin1Char('<') + QString(gap - 1, QLatin1Char('x')) + QStringLiteral(" style=\"a\">");
        EXPECT_EQ(VTLCssInlineStyleRegularExpression::matchRanges(text).size(), gap == 10000 ? 1 : 0) << gap;
    }
}
