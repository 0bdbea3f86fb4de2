// Rewriting of inline style attribute values inside an HTML string through a CSS text block
// (the page serialisation runs the release CSS rewriting over inline styles this way).
//
// A value is rewritten when it belongs to an attribute whose name ends in "style" (any case),
// written with a double quote right after "=", inside a tag with at most 10000 characters other
// than ">" between its "<" and that attribute; the value is non-empty, holds no double quote, and
// the tag goes on to a ">". This is what the pattern
//     (?<=<[^>]{0,10000}style=")[^"]+?(?="[^>]*?>)
// (case-insensitive, dot matching line ends) matches; the look-behind is evaluated by hand, as
// the regular expression engine limits look-behind length.
#pragma once

#include "web/VTLWebView.h"

#include <QString>

class VTLCssInlineStyleRegularExpression
{
public:
    explicit VTLCssInlineStyleRegularExpression(VTLCSSRuleTextProcessBlock processBlock);

    const VTLCSSRuleTextProcessBlock& processBlock() const { return m_processBlock; }

    // Every matched value replaced by the block's result; a null string for a null string.
    QString stringByRunningCSSReplacementWithString(const QString& html) const;

    // The ranges (start, length) of the matched values, in order.
    static QList<QPair<int, int>> matchRanges(const QString& html);

private:
    VTLCSSRuleTextProcessBlock m_processBlock;
};

QString VTLCSSApplyCSSRuleTextProcessBlockToAllInlineStyleTagsInHTMLString(const QString& html,
                                                                           const VTLCSSRuleTextProcessBlock& block);
