// The text renderers of the flow page: a text box standing in the flow as a box of its own, and
// the wrapper of one main-text paragraph the rendering manager has played out. Both write the
// size classes the media style sheet and the flow view spitter resolve per column width, and
// follow live changes of line height, text size and alignment.
#include "flow/VTLFlowWebkitContentRenderer.h"

#include "content/VTLContentConstants.h"
#include "flow/VTLFlowEditingWebView.h"
#include "flow/VTLFlowLayoutArticleConfiguration.h"
#include "flow/VTLFlowLayoutBoxParameters.h"
#include "flow/VTLFlowWebkitContent.h"
#include "flow/VTLFlowWebkitTextFormats.h"
#include "graphics/VTLColor.h"
#include "graphics/VTLFontLookup.h"
#include "model/VTLInspectorKeys.h"
#include "text/VTLContentTextAsset.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLContentTextFormatTextBox.h"
#include "text/VTLContentTextHTMLFlowViewSpitter.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLHTMLExportServices.h"

#include <cmath>

namespace {

// A NaN or infinite value would print as no valid CSS number, so it falls back to 1em. A line
// height of 1.4 gives "1.400000000000000em".
QString lineHeightText(double lineHeight)
{
    return QString::asprintf("%.15fem", std::isfinite(lineHeight) ? lineHeight : 1.0);
}

// Line height, text size and alignment of a text renderer's own parameter class; the rest is the
// base renderer's. `onBoxElement`: the line height goes on the wrapper's first child.
bool updateTextValues(const VTLFlowLayoutIntermediateTextBoxParameters& parameters, VTLFlowEditingWebView* webView,
                      const QString& keyPath, VTLContentTextHTMLFlowViewSpitter* spitter, bool onBoxElement)
{
    // False hands the key back to the caller, which then asks the base renderer. From here on the
    // answer is true even when nothing could be changed, so the base never sees these three keys.
    if (keyPath != kVTLFlowLayoutTextBoxParametersLineHeightKey && keyPath != kVTLFlowLayoutTextBoxParametersTextSizeKey
        && keyPath != kVTLFlowLayoutTextBoxParametersTextAlignmentKey)
        return false;
    // With no page loaded there is nothing to change in place; the parameters already hold the new
    // value for the next render.
    if (!webView || !webView->hasDOMDocument())
        return true;
    const VTLDOMElement wrapper =
        VTLDOMElementForIdentifier(webView->domDocument(), VTLFlowWebkitWrapperBoxIdentifierForIdentifier(parameters.boxIdentifier()));
    if (wrapper.isNull())
        return true;
    if (keyPath == kVTLFlowLayoutTextBoxParametersLineHeightKey) {
        VTLDOMElement target = wrapper;
        if (onBoxElement) {
            // Cleared first, so a wrapper without an element child changes nothing instead of
            // getting the line height itself. The box's own rule sets line-height on that inner
            // element, and a value on the wrapper would lose against it. Text nodes before the
            // element are skipped.
            target = VTLDOMElement();
            for (const VTLDOMNode& child : wrapper.childNodes())
                if (child.isElement()) {
                    target = VTLDOMElement(child);
                    break;
                }
        }
        if (!target.isNull())
            VTLCSSSetStylePropertyForElement(target, QStringLiteral("line-height"), lineHeightText(parameters.usableFlowLineHeight()));
    } else if (keyPath == kVTLFlowLayoutTextBoxParametersTextSizeKey) {
        if (spitter)
            spitter->updateFontSizeMultiplierInDOMElement(wrapper, parameters.usableFlowBoxTextSize());
    } else if (spitter) {
        spitter->updateOverrideTextAlignInDOMElement(wrapper, parameters.flowTextBoxTextAlignment());
    }
    // Each of these changes can make the text taller or shorter, so the view's geometry is brought
    // up to date after the DOM was touched.
    webView->updateGeometry();
    return true;
}

// Writes a text box as one div with its own CSS rule: face, colour and line height go into the
// rule, alignment and text size onto the element. Live changes must reach the same element the
// render wrote to, hence the inner box element for the line height.
class VTLFlowWebkitContentTextBoxRenderer : public VTLFlowWebkitContentRenderer
{
public:
    QString rendererClassName() const override { return QStringLiteral("VTLFlowWebkitContentTextBoxRenderer"); }
    QString elementCssClass() const override { return QStringLiteral("VTLRVText"); }
    bool supportsRenderingOfContentElementState(const VTLModelObjectPtr&) const override { return true; }

    bool updateForChangeOfBoxParameters(const VTLFlowLayoutBoxParameters& parameters, VTLFlowEditingWebView* webView, const QString& keyPath,
                                        VTLContentTextHTMLFlowViewSpitter* spitter) const override
    {
        // Parameters of another class give null here and go straight to the base renderer, as do
        // key paths that updateTextValues does not handle.
        const auto* text = dynamic_cast<const VTLFlowLayoutTextBoxParameters*>(&parameters);
        if (text && updateTextValues(*text, webView, keyPath, spitter, true))
            return true;
        return VTLFlowWebkitContentRenderer::updateForChangeOfBoxParameters(parameters, webView, keyPath, spitter);
    }

protected:
    // Settles the range, format list, alignment and scale from the flow parameters first, then
    // plays the text out with them, and last puts the pieces into one div. An object that is no
    // text box gives no fragment; a text box without an asset gives a div without text.
    std::optional<VTLFlowRenderedFragment> htmlContentForObject(const VTLModelObjectPtr& object, const QVariantMap& attributes,
                                                                const VTLFlowLayoutArticleConfiguration* configuration) const override
    {
        const auto box = std::dynamic_pointer_cast<VTLContentTextBox>(object);
        if (!box)
            return std::nullopt;
        const QString id = domIdentifier(box->identifier(), attributes);
        const VTLCSSRuleRef rule = VTLCSSRuleMake(selectorForDOMIdentifier(id), QString());
        // The column sets sizes, spacing and alignment; a plain background goes, a gradient stays.
        appendBackgroundColorToRule(rule, *box);
        VTLCSSRuleDeleteValueForStyle(rule, QStringLiteral("background-color"));
        // The box's face and colour, as its page names them (the export's font sheet names each
        // face by its PostScript name, a missing face by the substitute drawn for it); runs in the
        // box's own face state none.
        const bool release = VTLHTMLExportServices::shared().isReleaseConfiguration(attributes);
        VTLCSSRuleAppendStyle(rule, VTLFontCSSFaceStringForFont(box->boxFont(), release));
        VTLCSSRuleAppendStyle(rule, QStringLiteral("color: %1;").arg(
                                        VTLColor::fromQColor(box->value(kVTLInspectorTextColorKey).value<QColor>()).CSSRepresentation()));

        QVariantMap playout = attributes;
        // A value the caller has set stays; only a missing one becomes true. The change is made in
        // a copy, so the attributes of the other items are not affected.
        if (!playout.contains(kVTLContentTextFormatListPlayoutInlineStyleOnlyWithinBlockStyleAttribute))
            playout.insert(kVTLContentTextFormatListPlayoutInlineStyleOnlyWithinBlockStyleAttribute, true);
        const auto* asset = VTLContentTextAssetFromObject(box->textAssetObject());
        VTLContentTextFormatListPtr list = asset ? asset->textFormatList() : nullptr;
        const QString text = asset ? asset->textContent() : QString();
        VTLRange range = box->textRange();
        const quint64 ownAlignment = box->valueForKey(QStringLiteral("textAlignment")).toULongLong();
        // Stays 4 when the box has no flow parameters. With parameters, a flow alignment of 4
        // gives way to the box's own: flow 4 and own 2 give 2, flow 1 and own 2 give 1.
        quint64 alignment = 4;
        double scale = 1.0;
        const auto parameters = configuration ? std::dynamic_pointer_cast<VTLFlowLayoutTextBoxParameters>(
                                                    configuration->parametersForBoxIdentifier(box->identifier()))
                                              : nullptr;
        if (parameters) {
            const VTLRange override = parameters->flowTextBoxOverrideTextRange();
            // An override of length 0 or without a location counts as none, and the box's own
            // range stays.
            if (override.length != 0 && override.location != VTLNotFound)
                range = override;
            // Must follow the override, because the formats are combined for the range that is
            // shown. Without a base list the asset's own list is used.
            if (const auto base = parameters->flowTextBoxBaseFormatList(); base && list)
                list = VTLFlowWebkitFormatListWithFormatsInRange(*base, *list, range);
            VTLCSSRuleAppendStyle(rule, QStringLiteral("line-height: %1;").arg(lineHeightText(parameters->usableFlowLineHeight())));
            scale = parameters->usableFlowBoxTextSize();
            alignment = parameters->flowTextBoxTextAlignment() == 4 ? ownAlignment : parameters->flowTextBoxTextAlignment();
        }
        // A damaged range never reads outside the text.
        const bool showsText = list && range.location != VTLNotFound && range.location >= 0 && range.location <= text.size();
        // For a text of 10 characters, location 8 and length 5 are cut to length 2, and a negative
        // length becomes 0. A location of 10 is still accepted and shows an empty text. The test
        // above must come first, since it keeps the upper bound from going below 0, which
        // std::clamp does not allow.
        if (showsText)
            range.length = std::clamp<qint64>(range.length, 0, text.size() - range.location);

        // Null when the attributes carry no spitter or one of another kind; the box is then
        // written without size attributes and its scale is not applied through the spitter.
        auto* spitter = dynamic_cast<VTLContentTextHTMLFlowViewSpitter*>(
            attributes.value(kVTLContentTextFormatListPlayoutHTMLSpitterKey).value<VTLContentTextHTMLSpitterPtr>().get());
        const VTLFont font = box->boxFont();
        QString sizeAttributes;
        if (spitter) {
            // The media style sheet is built from the recorded sizes, so a size that is not
            // registered here would have attributes in the page but no rule by width.
            spitter->registerFontSize(font.pointSize(), scale);
            sizeAttributes = QLatin1Char(' ') + VTLContentTextHTMLFlowViewSpitter::htmlAttrForFontSize(font.pointSize(), scale)
                           + QLatin1Char(' ') + VTLContentTextHTMLFlowViewSpitter::htmlAttrForOriginalFontSize(font.pointSize());
            // Must be set before the text is played out below, which reaches this same spitter
            // through the playout attributes.
            spitter->setFontSizeMultiplier(scale);
        }
        QString html;
        if (showsText) {
            // The list is prepared with the settled alignment, the same one the div's style gets,
            // so paragraphs and box agree.
            const VTLContentTextFormatListPtr working = VTLFlowWebkitFormatListPreparedForFlow(*list, alignment);
            html = working->collapsedList()->HTMLForText(text, range, font, playout);
        }
        // The spitter is shared by the items of the page. Without this reset, the next text played
        // out would take on this box's scale.
        if (spitter)
            spitter->setFontSizeMultiplier(1.0);

        // Carries the box's own alignment, not the settled one in the style, so the page still
        // knows it when the flow overrides it.
        const QString originalAlign = VTLContentTextHTMLFlowViewSpitter::htmlAttrForOriginalTextAlignment(
            VTLContentTextFormatConvertInspectorTextAlignmentToTextFormatAlignment(ownAlignment));
        VTLFlowRenderedFragment fragment;
        // One arg call with all the strings replaces the markers in a single pass. With chained
        // calls, a "%5" typed in the box's text would be taken for a marker. The size attributes
        // bring their own leading space, so they can be empty.
        fragment.html = QStringLiteral("<div style=\"text-align:%1;\" id=\"%2\"%3%4 %5%6>%7</div>")
                            .arg(VTLContentElementTextAlignmentToCSSString(VTLContentElementTextAlignment(alignment)), id.toHtmlEscaped(),
                                 classAttributeText(releaseClassesForBox(box.get(), playout)), releaseAttributeTextForBox(box.get(), playout),
                                 originalAlign, sizeAttributes, html);
        fragment.css = VTLCSSRulesNormalize({rule});
        return fragment;
    }
};

// Makes no content of its own: the paragraph's HTML comes ready from the playout and is only
// wrapped. With no inner box element, the line height belongs to the wrapper, in the render as in
// live changes.
class VTLFlowWebkitContentHTMLStringRenderer : public VTLFlowWebkitContentRenderer
{
public:
    QString rendererClassName() const override { return QStringLiteral("VTLFlowWebkitContentHTMLStringRenderer"); }
    bool supportsRenderingOfContentElementState(const VTLModelObjectPtr&) const override { return true; }
    QStringList wrapperCssClasses(const QString& identifier, const QVariantMap& attributes,
                                  const VTLFlowLayoutArticleConfiguration* configuration) const override
    {
        // The base renderer decides whether the output carries classes at all. Where it names
        // none, none is added; where it names some, the paragraph class takes the place of the
        // whole list.
        if (VTLFlowWebkitContentRenderer::wrapperCssClasses(identifier, attributes, configuration).isEmpty())
            return {};
        return {kVTLFlowWebkitContentMainTextParagraphCSSClass};
    }
    void populateWrapperCSSRule(const VTLCSSRuleRef& rule, const QString& identifier, const QVariantMap& attributes,
                                const VTLFlowLayoutArticleConfiguration* configuration) const override
    {
        // The base goes first, so the line height is added to the rule it has filled. A paragraph
        // without parameters of its own class gets no line height and inherits one.
        VTLFlowWebkitContentRenderer::populateWrapperCSSRule(rule, identifier, attributes, configuration);
        const auto parameters = configuration ? std::dynamic_pointer_cast<VTLFlowLayoutMainParagraphBoxParameters>(
                                                    configuration->parametersForBoxIdentifier(identifier))
                                              : nullptr;
        if (parameters)
            VTLCSSRuleAppendStyle(rule, QStringLiteral("line-height: %1;").arg(lineHeightText(parameters->usableFlowLineHeight())));
    }
    bool updateForChangeOfBoxParameters(const VTLFlowLayoutBoxParameters& parameters, VTLFlowEditingWebView* webView, const QString& keyPath,
                                        VTLContentTextHTMLFlowViewSpitter* spitter) const override
    {
        const auto* paragraph = dynamic_cast<const VTLFlowLayoutMainParagraphBoxParameters*>(&parameters);
        // The last argument sends the line height to the wrapper itself, where
        // populateWrapperCSSRule puts it too; the inline value then wins over the rule.
        if (paragraph && updateTextValues(*paragraph, webView, keyPath, spitter, false))
            return true;
        return VTLFlowWebkitContentRenderer::updateForChangeOfBoxParameters(parameters, webView, keyPath, spitter);
    }
};

} // namespace

// Each call makes a new renderer, owned by whoever holds the pointer.
VTLFlowWebkitContentRendererPtr VTLFlowWebkitContentTextBoxRendererMake()
{
    return std::make_shared<VTLFlowWebkitContentTextBoxRenderer>();
}

VTLFlowWebkitContentRendererPtr VTLFlowWebkitContentParagraphRenderer()
{
    return std::make_shared<VTLFlowWebkitContentHTMLStringRenderer>();
}

// Gives nothing for an empty HTML text, so the caller gets no empty wrapper to place. Otherwise
// the text goes unchanged into a fragment without CSS, and wrapFragment adds the wrapper with the
// given attribute text.
std::optional<VTLFlowRenderedFragment> VTLFlowWebkitRenderParagraph(const QString& html, const QString& blockIdentifier,
                                                                    const QString& wrapperAttributeText, const QVariantMap& attributes,
                                                                    const VTLFlowLayoutArticleConfiguration* configuration)
{
    if (html.isEmpty())
        return std::nullopt;
    // The class adds no fields and is used as const, so one instance can serve the paragraphs of
    // any page.
    static const VTLFlowWebkitContentHTMLStringRenderer renderer;
    VTLFlowRenderedFragment content;
    content.html = html;
    return renderer.wrapFragment(content, blockIdentifier, attributes, configuration, wrapperAttributeText);
}
