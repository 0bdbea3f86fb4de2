/*
 * Writes the strip margin rule and the media text of a flow page as CSS and puts them into its
 * style sheets. The text functions only build strings; the setters hand those strings to the DOM
 * helpers, so a live edit yields the same text as a render. The configuration update picks a
 * setter by key path and answers false when the sheet or selector it needs is absent. The media
 * text covers what the spitter has recorded, so the texts must be played out before it is built.
 */
#include "flow/VTLFlowWebkitContentStyleSheets.h"

#include "web/VTLCSSStyleSheet.h"
#include "web/VTLDOMFunctions.h"

#include "flow/VTLFlowLayoutArticleConfiguration.h"
#include "flow/VTLFlowLayoutMediaQueryRuleset.h"
#include "text/VTLContentTextHTMLFlowViewSpitter.h"

#include <QStringBuilder>

namespace {

// QString::number keeps to the C locale, so the decimal sign is a point as CSS demands, and format
// 'f' never writes an exponent.
QString eightDecimals(double value)
{
    return QString::number(value, 'f', 8);
}

} // namespace

QString VTLFlowWebkitRootElementCssSelector(const QString& rootIdentifier)
{
    return QLatin1String("div#") % VTLCSSIdentifierEscaped(rootIdentifier);
}

QString VTLFlowWebkitStripMarginValueText(const VTLCSSBox& margin)
{
    // The order is that of the CSS margin shorthand: top, right, bottom, left. Only the sides are
    // fractions: a right of 0.05 becomes 5.00000000%, while a top of 1 stays 1.00000000em.
    return eightDecimals(margin.top) % QLatin1String("em ") % eightDecimals(margin.right * 100) % QLatin1String("% ")
        % eightDecimals(margin.bottom) % QLatin1String("em ") % eightDecimals(margin.left * 100) % QLatin1Char('%');
}

QString VTLFlowWebkitStripMarginDeclarationText(const VTLCSSBox& margin)
{
    return QLatin1String("margin: ") % VTLFlowWebkitStripMarginValueText(margin) % QLatin1Char(';');
}

void VTLFlowWebkitSetStripMarginRuleInStyleSheet(const VTLDOMObject& sheet, const QString& rootSelector, const VTLCSSBox& margin)
{
    if (sheet.isNull() || rootSelector.isEmpty())
        return;
    // The property name goes separately, so the bare value is passed, without "margin:" and
    // semicolon. A result that is no number converts to 0 and leads to adding the rule.
    const int changed = VTLDOMRunOperation(sheet, "setPropertyInRules",
                                           {rootSelector, QStringLiteral("margin"), VTLFlowWebkitStripMarginValueText(margin)})
                            .toInt();
    if (changed == 0)
        VTLCSSAddRuletoStyleSheet(sheet, rootSelector, VTLFlowWebkitStripMarginDeclarationText(margin));
}

QString VTLFlowWebkitMediaStyleSheetText(const VTLContentTextHTMLFlowViewSpitter& spitter,
                                         const VTLFlowLayoutMediaQueryRuleset* ruleset, double multiplier)
{
    if (!ruleset)
        return {};
    QVariantMap fonts;
    // Keyed by selector, so recorded sizes that share one leave a single rule.
    for (const VTLContentTextHTMLFlowViewSpitterScaledFontSize& size : spitter.layoutFontSizes())
        fonts.insert(VTLContentTextHTMLFlowViewSpitter::cssSelectorForFontSize(size.fontSize, size.fontScale),
                     VTLFlowLayoutMediaQueryRulesetValueForFont(size.fontSize, size.fontScale));
    QVariantMap bodyScales;
    for (double scale : spitter.layoutBodyFontScales())
        bodyScales.insert(VTLContentTextHTMLFlowViewSpitter::cssSelectorForBodyFontSizeWithScale(scale), scale);
    return ruleset->cssTextForFontDictionary(fonts, bodyScales, multiplier);
}

void VTLFlowWebkitWriteMediaStyleSheet(const VTLDOMObject& sheet, const VTLContentTextHTMLFlowViewSpitter& spitter,
                                       const VTLFlowLayoutMediaQueryRuleset* ruleset, double multiplier)
{
    if (sheet.isNull())
        return;
    // Without a ruleset the text is empty and still replaces the old rules.
    VTLCSSStyleSheetSetTextContent(sheet, VTLCSSTextEscapedForStyleElement(VTLFlowWebkitMediaStyleSheetText(spitter, ruleset, multiplier)));
}

bool VTLFlowWebkitUpdateStylesForConfigurationChange(const VTLFlowLayoutArticleConfiguration& configuration,
                                                     const QString& keyPath, VTLFlowWebkitShownPageStyles& styles,
                                                     const VTLContentTextHTMLFlowViewSpitter& spitter,
                                                     const VTLFlowLayoutMediaQueryRuleset* ruleset)
{
    if (keyPath == kVTLFlowLayoutArticleConfigurationStripMarginKey) {
        if (styles.mainSheet.isNull() || styles.rootSelector.isEmpty())
            return false;
        VTLFlowWebkitSetStripMarginRuleInStyleSheet(styles.mainSheet, styles.rootSelector, configuration.usableFlowStripMargin());
        return true;
    }
    if (keyPath == kVTLFlowLayoutArticleConfigurationStripTextSizeKey) {
        if (styles.mediaSheet.isNull())
            return false;
        const double multiplier = configuration.usableFlowStripTextSize();
        VTLFlowWebkitWriteMediaStyleSheet(styles.mediaSheet, spitter, ruleset, multiplier);
        // Noted only after the write, so a page without a media sheet keeps its previous
        // multiplier.
        styles.fontSizeScale = multiplier;
        return true;
    }
    return false;
}
