#include "web/VTLCssInlineStyleRegularExpression.h"

#include <gtest/gtest.h>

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
