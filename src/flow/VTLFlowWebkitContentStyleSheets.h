// The style sheets of a flow page: the strip margin rule of the flow root and the media style
// sheet that sizes the text by screen width. A full render writes both; a live edit of the strip
// margin or the text size rewrites them in the shown page, without a new render.
//
// The page holds one strip margin rule: setting it changes the rule in place, so a slider drag
// leaves one rule (and restyles one), not one per step. Main thread only.
#pragma once

#include "web/VTLCSS.h"
#include "web/VTLDOMObject.h"

#include <QString>

class VTLContentTextHTMLFlowViewSpitter;
class VTLFlowLayoutArticleConfiguration;
class VTLFlowLayoutMediaQueryRuleset;

// "div#" + the flow root's identifier, escaped as a CSS identifier.
QString VTLFlowWebkitRootElementCssSelector(const QString& rootIdentifier);
// "1.00000000em 5.00000000% 0.00000000em 5.00000000%": top and bottom in em, the sides as the
// fraction of the width in percent.
QString VTLFlowWebkitStripMarginValueText(const VTLCSSBox& margin);
// "margin: <value>;"
QString VTLFlowWebkitStripMarginDeclarationText(const VTLCSSBox& margin);
// Sets the margin of the sheet's rule for `rootSelector`, or adds that rule at the end when the
// sheet has none. Nothing for a null sheet or selector.
void VTLFlowWebkitSetStripMarginRuleInStyleSheet(const VTLDOMObject& sheet, const QString& rootSelector, const VTLCSSBox& margin);

// The media rules for the sizes and body scales the spitter recorded, at `multiplier` (empty
// without a ruleset).
QString VTLFlowWebkitMediaStyleSheetText(const VTLContentTextHTMLFlowViewSpitter& spitter,
                                         const VTLFlowLayoutMediaQueryRuleset* ruleset, double multiplier);
// Replaces the text of the media style element owning `sheet` by those rules; nothing for a null
// sheet (a template without the element keeps its sizes as laid out).
void VTLFlowWebkitWriteMediaStyleSheet(const VTLDOMObject& sheet, const VTLContentTextHTMLFlowViewSpitter& spitter,
                                       const VTLFlowLayoutMediaQueryRuleset* ruleset, double multiplier);

// The style sheets of a shown flow page, kept from its render.
struct VTLFlowWebkitShownPageStyles
{
    VTLDOMObject mainSheet;
    VTLDOMObject mediaSheet;  // null when the template has no media style element
    QString rootSelector;
    double fontSizeScale = 1;  // the multiplier of the media sheet last written
};
// Follows a change of the configuration in a shown page: "flowStripMargin" sets the strip margin
// rule, "flowStripTextSize" rewrites the media sheet at the new text size (kept in `styles`); any
// other key path changes nothing here. Answers whether the page's styles changed (its height may
// have changed with them).
bool VTLFlowWebkitUpdateStylesForConfigurationChange(const VTLFlowLayoutArticleConfiguration& configuration,
                                                     const QString& keyPath, VTLFlowWebkitShownPageStyles& styles,
                                                     const VTLContentTextHTMLFlowViewSpitter& spitter,
                                                     const VTLFlowLayoutMediaQueryRuleset* ruleset);
