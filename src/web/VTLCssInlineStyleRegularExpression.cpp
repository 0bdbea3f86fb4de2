/*
 * Finds the double-quoted values of style attributes in HTML text and replaces each with what the
 * process block makes of it. matchRanges scans the text without parsing it and returns (start,
 * length) pairs, which the replacing method applies to a copy of the same string.
 */
#include "web/VTLCssInlineStyleRegularExpression.h"

VTLCssInlineStyleRegularExpression::VTLCssInlineStyleRegularExpression(VTLCSSRuleTextProcessBlock processBlock)
    : m_processBlock(std::move(processBlock))
{
}

QList<QPair<int, int>> VTLCssInlineStyleRegularExpression::matchRanges(const QString& html)
{
    static const QString marker = QStringLiteral("style=\"");
    constexpr int kMaxTagPrefix = 10000;
    QList<QPair<int, int>> ranges;
    int from = 0;
    while (true) {
        const int at = html.indexOf(marker, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        const int valueStart = at + marker.size();
        from = at + 1;
        // Look-behind: a "<" no more than 10000 characters back with no ">" in between.
        bool inTag = false;
        for (int k = at - 1; k >= 0 && at - 1 - k <= kMaxTagPrefix; --k) {
            const QChar c = html.at(k);
            if (c == QLatin1Char('>'))
                break;
            if (c == QLatin1Char('<')) {
                inTag = true;
                break;
            }
        }
        if (!inTag)
            continue;
        const int quote = html.indexOf(QLatin1Char('"'), valueStart);
        // Covers both a missing closing quote (-1) and an empty value.
        if (quote <= valueStart)
            continue;
        if (html.indexOf(QLatin1Char('>'), quote + 1) < 0)
            continue;
        // Ranges come out ascending and never overlap, which the replacement relies on. In <p
        // style="a:1style="b:2"> the first range is (10, 9) with its quote at 19; the search
        // resumes at 13, finds the marker there and adds (20, 3).
        ranges.append({valueStart, quote - valueStart});
        // The next value may start right after this one's closing quote, and its "style=\""
        // may end with that quote ("...style="a:1style="b:2"...").
        from = qMax(at + 1, quote - int(marker.size()) + 1);
    }
    return ranges;
}

QString VTLCssInlineStyleRegularExpression::stringByRunningCSSReplacementWithString(const QString& html) const
{
    if (html.isNull())
        return {};
    QString output = html;
    if (!m_processBlock)
        return output;
    // Ranges refer to the input, so each start is shifted by the growth so far: after a
    // 3-character value becomes 5 characters, later starts move by 2.
    int offset = 0;
    for (const auto& range : matchRanges(html)) {
        const QString replacement = m_processBlock(html.mid(range.first, range.second));
        output.replace(range.first + offset, range.second, replacement);
        offset += replacement.size() - range.second;
    }
    return output;
}

QString VTLCSSApplyCSSRuleTextProcessBlockToAllInlineStyleTagsInHTMLString(const QString& html,
                                                                           const VTLCSSRuleTextProcessBlock& block)
{
    return VTLCssInlineStyleRegularExpression(block).stringByRunningCSSReplacementWithString(html);
}
