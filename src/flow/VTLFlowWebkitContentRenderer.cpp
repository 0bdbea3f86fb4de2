/*
 * Turns a single box into an HTML fragment with its CSS rules, and wraps it in the div that
 * carries the box's flow settings. VTLFlowWebkitContentRendererForObject picks a renderer by class
 * name; renderedHTMLForObject asks that renderer's htmlContentForObject for the content and passes
 * it to wrapFragment, which adds the wrapper and its rule. The image renderer also serves slide
 * shows and widgets. updateForChangeOfBoxParameters applies margin and width changes to a page
 * already loaded, and VTLFlowWebkitStyleTextForRules finally writes collected rules as style text.
 */
#include "flow/VTLFlowWebkitContentRenderer.h"

#include "content/VTLContentAssetLibrary.h"
#include "content/VTLContentBox.h"
#include "content/VTLContentImageBox.h"
#include "content/VTLContentShapeBox.h"
#include "content/VTLContentSlideShowBox.h"
#include "content/VTLContentWidgetBox.h"
#include "flow/VTLFlowEditingWebView.h"
#include "flow/VTLFlowLayoutArticleConfiguration.h"
#include "flow/VTLFlowLayoutBoxParameters.h"
#include "flow/VTLFlowWebkitContent.h"
#include "graphics/VTLColor.h"
#include "web/VTLCSSStyleSheet.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLHTMLExportServices.h"

#include <QRegularExpression>
#include <cmath>

const QString kVTLFlowWebkitContentRendererInnerClassName = QStringLiteral("inner");

namespace {

// NaN and infinity would be printed as words such as "nan" or "inf", which are no CSS lengths.
double finiteOr(double value, double fallback = 0.0)
{
    return std::isfinite(value) ? value : fallback;
}

bool isReleaseOutput(const QVariantMap& attributes)
{
    return VTLHTMLExportServices::shared().isReleaseConfiguration(attributes);
}

// Attribute names of the box models are ours, but only plain names ever reach the markup.
bool isPlainAttributeName(const QString& name)
{
    // A letter, then up to 127 more characters, so 128 at most. Values can be escaped, but a name
    // stands bare in the tag, where a space or a quote would begin something else.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_:.-]{0,127}$"));
    return plain.match(name).hasMatch();
}

// Empty for an invalid colour; callers test for that and choose their own fallback.
QString colorText(const QColor& color)
{
    return color.isValid() ? VTLCSSColorValueOrEmpty(VTLColor::fromQColor(color).CSSRepresentation()) : QString();
}

// Draws the picture as the background of an empty inner div. The div has no content to give it
// height, so the padding set by generateSizingRules keeps the box's proportions at whatever width
// the flow gives it.
class VTLFlowWebkitContentImageBoxRenderer : public VTLFlowWebkitContentRenderer
{
public:
    QString rendererClassName() const override { return QStringLiteral("VTLFlowWebkitContentImageBoxRenderer"); }
    QString elementCssClass() const override { return QStringLiteral("VTLRVImage"); }

protected:
    std::optional<VTLFlowRenderedFragment> htmlContentForObject(const VTLModelObjectPtr& object, const QVariantMap& attributes,
                                                                const VTLFlowLayoutArticleConfiguration*) const override
    {
        const auto box = std::dynamic_pointer_cast<VTLContentImageBox>(object);
        if (!box)
            return std::nullopt;
        VTLCSSRuleRef outer;
        VTLCSSRuleRef inner;
        // Has to come first: both rules are null until this call creates them, and the background
        // styles below are added to the inner one.
        generateSizingRules(&outer, &inner, *box, attributes);
        appendBackgroundColorToRule(inner, *box);
        // Identifiers in the markup need the flow's prefix and so use the full attributes, while
        // the box's own export methods get them without it.
        const QVariantMap layoutAttributes = contentAttributesWithoutFlowSpecificSettings(attributes);
        // Added after the background colour on purpose: for a box with a gradient both write
        // background-image, and within one rule the later declaration wins, so the picture
        // replaces the gradient.
        appendBackgroundImage(inner, *box, layoutAttributes);
        QVariantMap releaseAttributes = layoutAttributes;
        releaseAttributes.insert(QString::fromLatin1(kVTLWebkitContentPlayoutUsesRelativeSizes), true);
        VTLFlowRenderedFragment fragment;
        // The arg overload with several strings fills all places in one pass, so a "%1" inside a
        // value is not taken for a place. The class and attribute texts bring their own leading
        // space, which is why no spaces stand between the places.
        fragment.html = QStringLiteral("<div id=\"%1\"%2%3><div class=\"%4\"></div></div>")
                            .arg(domIdentifier(box->identifier(), attributes).toHtmlEscaped(),
                                 classAttributeText(releaseClassesForBox(box.get(), layoutAttributes)),
                                 releaseAttributeTextForBox(box.get(), releaseAttributes), kVTLFlowWebkitContentRendererInnerClassName);
        fragment.css = {outer, inner};
        return fragment;
    }

private:
    static void appendBackgroundImage(const VTLCSSRuleRef& rule, const VTLContentImageBox& box, const QVariantMap& attributes)
    {
        const VTLModelObjectPtr asset = box.imageAsset();
        const auto* contentAsset = dynamic_cast<const VTLContentAsset*>(asset.get());
        // A missing or default asset gets no picture, which leaves just the box's background
        // colour or gradient.
        if (!asset || (contentAsset && contentAsset->isDefaultAsset()))
            return;
        const QSizeF frame = box.frame().size();
        if (isReleaseOutput(attributes)) {
            // Release output points to the exported file, and the picture's place comes from the
            // rectangle belonging to that export, not from the working picture's rectangle used
            // further down. Without an export path no background style is written.
            const QString path = box.exportSubPathForImageAsset(asset, attributes, QString());
            if (path.isEmpty())
                return;
            VTLCSSRuleAppendStyle(rule, QStringLiteral("background-repeat: no-repeat;"));
            VTLCSSRuleAppendStyle(rule, QStringLiteral("background-image: %1;").arg(VTLCSSURLValue(path)));
            const QRectF r = box.cssBackgroundRectForExportForAssetIdentifier(asset->identifier());
            VTLCSSRuleAppendStyle(rule, VTLCSSBackgroundPositionRuleInPercent(r.x(), r.y(), frame.width(), frame.height(), r.width(), r.height()));
            VTLCSSRuleAppendStyle(rule, VTLCSSBackgroundSizeRuleInPercent(frame.width(), frame.height(), r.width(), r.height()));
            return;
        }
        const QUrl url = box.workingImageURL();
        if (url.isEmpty())
            return;
        // The picture where the page shows it, in fractions of the box, so it follows the width.
        const QRectF r = box.absoluteImageRect();
        VTLCSSRuleAppendStyle(rule, QStringLiteral("background-image: %1;").arg(VTLCSSURLValue(url.toString(QUrl::FullyEncoded))));
        VTLCSSRuleAppendStyle(rule, QStringLiteral("background-repeat: no-repeat;"));
        VTLCSSRuleAppendStyle(rule, VTLCSSBackgroundPositionRuleInPercent(r.x(), r.y(), frame.width(), frame.height(), r.width(), r.height()));
        VTLCSSRuleAppendStyle(rule, VTLCSSBackgroundSizeRuleInPercent(frame.width(), frame.height(), r.width(), r.height()));
    }
};

// Differs from the image renderer in its names alone. The inherited rendering casts to
// VTLContentImageBox, so a slide show box appears only if it is one; elementCssClass is virtual,
// so the shared code picks up the class given here.
class VTLFlowWebkitContentSlideshowBoxRenderer : public VTLFlowWebkitContentImageBoxRenderer
{
public:
    QString rendererClassName() const override { return QStringLiteral("VTLFlowWebkitContentSlideshowBoxRenderer"); }
    QString elementCssClass() const override { return QStringLiteral("VTLRVSlideshow"); }
};

// Works like the slide show renderer. The renderer name has to be its own, because
// VTLFlowWebkitRenderOneBox files used renderers under it and an equal name would replace another
// entry.
class VTLFlowWebkitContentWidgetBoxRenderer : public VTLFlowWebkitContentImageBoxRenderer
{
public:
    QString rendererClassName() const override { return QStringLiteral("VTLFlowWebkitContentWidgetBoxRenderer"); }
    QString elementCssClass() const override { return QStringLiteral("VTLRVWidget"); }
};

// Puts the shape's SVG straight into the inner div. The content is real markup and not a
// background, so the inner div gets no rule and no padding for its proportions.
class VTLFlowWebkitContentShapeBoxRenderer : public VTLFlowWebkitContentRenderer
{
public:
    QString rendererClassName() const override { return QStringLiteral("VTLFlowWebkitContentShapeBoxRenderer"); }
    QString elementCssClass() const override { return QStringLiteral("VTLRVShape"); }
    // The base's test for a default asset is left out, so a shape is shown in every state.
    bool supportsRenderingOfContentElementState(const VTLModelObjectPtr&) const override { return true; }

protected:
    std::optional<VTLFlowRenderedFragment> htmlContentForObject(const VTLModelObjectPtr& object, const QVariantMap& attributes,
                                                                const VTLFlowLayoutArticleConfiguration*) const override
    {
        const auto box = std::dynamic_pointer_cast<VTLContentShapeBox>(object);
        if (!box)
            return std::nullopt;
        const QString id = domIdentifier(box->identifier(), attributes);
        const VTLCSSRuleRef rule = VTLCSSRuleMake(selectorForDOMIdentifier(id), QString());
        VTLCSSRuleAppendStyle(rule, QStringLiteral("width: 100%; margin: 0 auto;"));
        VTLFlowRenderedFragment fragment;
        // The SVG is made by the shape from its numbers and colours, not from outside text.
        fragment.html = QStringLiteral("<div id=\"%1\"%2%3><div class=\"%4\">%5</div></div>")
                            .arg(id.toHtmlEscaped(), classAttributeText(releaseClassesForBox(box.get(), attributes)),
                                 releaseAttributeTextForBox(box.get(), attributes), kVTLFlowWebkitContentRendererInnerClassName,
                                 box->SVGStringWithScale(1.0, true));
        fragment.css = {rule};
        return fragment;
    }
};

} // namespace

// ---- the base ----------------------------------------------------------------------------

bool VTLFlowWebkitContentRenderer::supportsRenderingOfContentElementState(const VTLModelObjectPtr& element) const
{
    // Refuses only an element that takes assets and currently holds a default one. Objects that
    // are no content elements, elements that accept no assets, and elements with nothing assigned
    // all pass.
    const auto content = std::dynamic_pointer_cast<VTLContentElement>(element);
    if (!content || content->acceptedAssetClasses().isEmpty())
        return true;
    const auto* asset = dynamic_cast<const VTLContentAsset*>(content->anyAssignedAsset().get());
    return !asset || !asset->isDefaultAsset();
}

std::optional<VTLFlowRenderedFragment> VTLFlowWebkitContentRenderer::renderedHTMLForObject(
    const VTLModelObjectPtr& object, const QVariantMap& attributes, const VTLFlowLayoutArticleConfiguration* configuration) const
{
    if (!object)
        return std::nullopt;
    // No content means no wrapper either, so a box its renderer cannot draw leaves no empty div in
    // the flow.
    const std::optional<VTLFlowRenderedFragment> content = htmlContentForObject(object, attributes, configuration);
    if (!content)
        return std::nullopt;
    return wrapFragment(*content, object->identifier(), attributes, configuration);
}

// The wrapper's identifier is the box's with the wrapper prefix, passed through domIdentifier like
// the inner one, so both get the same treatment in one render. The caller's attribute text is
// inserted as it stands, right behind the class attribute: it must start with a space and be
// escaped already.
VTLFlowRenderedFragment VTLFlowWebkitContentRenderer::wrapFragment(const VTLFlowRenderedFragment& content, const QString& identifier,
                                                                   const QVariantMap& attributes,
                                                                   const VTLFlowLayoutArticleConfiguration* configuration,
                                                                   const QString& wrapperAttributeText) const
{
    const QString wrapperId = domIdentifier(VTLFlowWebkitWrapperBoxIdentifierForIdentifier(identifier), attributes);
    const VTLCSSRuleRef wrapperRule = VTLCSSRuleMake(selectorForDOMIdentifier(wrapperId), QString());
    VTLFlowRenderedFragment wrapped;
    wrapped.html = QStringLiteral("<div id=\"%1\" class=\"%2\"%3>%4</div>")
                       .arg(wrapperId.toHtmlEscaped(), wrapperCssClasses(identifier, attributes, configuration).join(QLatin1Char(' ')).toHtmlEscaped(),
                            wrapperAttributeText, content.html);
    populateWrapperCSSRule(wrapperRule, identifier, attributes, configuration);
    // The wrapper's rule may still be without styles here; VTLFlowWebkitStyleTextForRules leaves
    // such rules out.
    wrapped.css = VTLCSSRulesNormalize(content.css + QList<VTLCSSRuleRef>{wrapperRule});
    return wrapped;
}

QStringList VTLFlowWebkitContentRenderer::wrapperCssClasses(const QString& identifier, const QVariantMap& attributes,
                                                            const VTLFlowLayoutArticleConfiguration* configuration) const
{
    // Release output carries no editor classes, and needs none for hiding, since
    // VTLFlowWebkitRenderOneBox has already dropped hidden boxes.
    if (isReleaseOutput(attributes))
        return {};
    if (configuration && configuration->boxIsHiddenForIdentifier(identifier))
        return {kVTLFlowWebkitContentReorderableElementCSSClass, kVTLFlowWebkitContentBoxIsHiddenElementCSSClass};
    return {kVTLFlowWebkitContentReorderableElementCSSClass};
}

void VTLFlowWebkitContentRenderer::populateWrapperCSSRule(const VTLCSSRuleRef& rule, const QString& identifier, const QVariantMap&,
                                                          const VTLFlowLayoutArticleConfiguration* configuration) const
{
    const auto parameters = configuration ? configuration->parametersForBoxIdentifier(identifier) : nullptr;
    if (!parameters)
        return;
    // The flow margin is written as padding because the margin property is needed for centring:
    // the "0 auto" below would override a margin in the same rule.
    const VTLCSSBox margin = parameters->usableFlowBoxMargin();
    if (!VTLCSSBoxEqualToBox(margin, VTLCSSBoxZero))
        VTLCSSRuleAppendStyle(rule, QStringLiteral("padding:%1;").arg(marginStringForMargin(margin, parameters->flowBoxMarginRelativeMask())));
    const double maximum = parameters->usableFlowBoxMaxWidth();
    // Zero or less means no limit. A maximum of 600 gives "max-width: 600px;", and the automatic
    // side margins then centre the narrower box.
    if (maximum > 0) {
        VTLCSSRuleAppendStyle(rule, QString::asprintf("max-width: %.0fpx;", maximum));
        VTLCSSRuleAppendStyle(rule, QStringLiteral("margin: 0 auto;"));
    }
}

// Changes the wrapper's inline style in the loaded page and spares a new render. True means the
// change is on the page; false means nothing was touched, because there is no document, no wrapper
// for the box, or a key other than margin and maximum width. The styles must match those of
// populateWrapperCSSRule, or the page would look different after the next full render.
bool VTLFlowWebkitContentRenderer::updateForChangeOfBoxParameters(const VTLFlowLayoutBoxParameters& parameters,
                                                                  VTLFlowEditingWebView* webView, const QString& keyPath,
                                                                  VTLContentTextHTMLFlowViewSpitter*) const
{
    if (!webView || !webView->hasDOMDocument())
        return false;
    // Looks for the plain wrapper identifier without going through domIdentifier, so the element
    // must have been rendered under that same name.
    const VTLDOMElement wrapper =
        VTLDOMElementForIdentifier(webView->domDocument(), VTLFlowWebkitWrapperBoxIdentifierForIdentifier(parameters.boxIdentifier()));
    if (wrapper.isNull())
        return false;
    // A prefix test, so a key path that leads on to a part of the margin counts too. All four
    // sides are written again whichever one changed.
    if (keyPath.startsWith(kVTLFlowLayoutBoxParametersMarginKey)) {
        VTLCSSSetStylePropertyForElement(wrapper, QStringLiteral("padding"),
                                         marginStringForMargin(parameters.usableFlowBoxMargin(), parameters.flowBoxMarginRelativeMask()).trimmed());
        webView->updateGeometry();
        return true;
    }
    if (keyPath == kVTLFlowLayoutBoxParametersMaxWidthKey) {
        // 0 is no maximum: the page then shows the box as a full render would.
        const double maximum = parameters.usableFlowBoxMaxWidth();
        // "none" has to be written out: the style sheet of the last full render may still limit
        // the width, and only an inline value overrides it.
        VTLCSSSetStylePropertyForElement(wrapper, QStringLiteral("max-width"),
                                         maximum > 0 ? QString::asprintf("%.0fpx", maximum) : QStringLiteral("none"));
        VTLCSSSetStylePropertyForElement(wrapper, QStringLiteral("margin"), maximum > 0 ? QStringLiteral("0 auto") : QString());
        webView->updateGeometry();
        return true;
    }
    return false;
}

// Gives the sides in CSS order: top, right, bottom, left. Unit 1 takes the value as a fraction, so
// 0.05 becomes 5 percent; unit 2 writes em; any other unit gives whole pixels, so 10.4 becomes
// "10px". Each side ends in a space, which separates it from the next one.
QString VTLFlowWebkitContentRenderer::marginStringForMargin(const VTLCSSBox& margin, const VTLCSSBox& units)
{
    const auto side = [](double value, double unit) {
        value = finiteOr(value);
        if (unit == 1)
            return QString::asprintf("%.15f%% ", value * 100);
        if (unit == 2)
            return QString::asprintf("%.15fem ", value);
        return QString::asprintf("%.0fpx ", value);
    };
    return side(margin.top, units.top) + side(margin.right, units.right) + side(margin.bottom, units.bottom) + side(margin.left, units.left);
}

QString VTLFlowWebkitContentRenderer::domIdentifier(const QString& identifier, const QVariantMap& attributes)
{
    return VTLHTMLExportServices::shared().domIdentifierForIdentifier(identifier, attributes);
}

QString VTLFlowWebkitContentRenderer::selectorForDOMIdentifier(const QString& domIdentifier)
{
    // Matches div elements only, so a renderer that uses this selector must put the identifier on
    // a div. The identifier is escaped for CSS here, while the markup needs HTML escaping of the
    // same text.
    return QStringLiteral("div#") + VTLCSSIdentifierEscaped(domIdentifier);
}

// Begins with a space so it can follow the previous attribute directly, and is empty when there
// are no classes, so no empty class attribute is written.
QString VTLFlowWebkitContentRenderer::classAttributeText(const QStringList& extraClasses) const
{
    QStringList classes;
    if (!elementCssClass().isEmpty())
        classes << elementCssClass();
    for (const QString& extra : extraClasses)
        if (!extra.trimmed().isEmpty())
            classes << extra.trimmed();
    if (classes.isEmpty())
        return {};
    return QStringLiteral(" class=\"%1\"").arg(classes.join(QLatin1Char(' ')).toHtmlEscaped());
}

QStringList VTLFlowWebkitContentRenderer::releaseClassesForBox(const VTLContentBox* box, const QVariantMap& attributes)
{
    if (!box || !isReleaseOutput(attributes))
        return {};
    return box->extraCssClassesForReleaseWithAttributes(attributes) + box->boxBaseCssClassesForReleaseWithAttributes(attributes);
}

QString VTLFlowWebkitContentRenderer::releaseAttributeTextForBox(const VTLContentBox* box, const QVariantMap& attributes)
{
    if (!box || !isReleaseOutput(attributes))
        return {};
    // The box's base attributes win over its extra ones but keep the extra one's place: extras
    // a=1, b=2 with base a=3, c=4 give a=3, b=2, c=4.
    QList<QPair<QString, QString>> entries = box->extraHtmlAttributesForReleaseWithAttributes(attributes);
    for (const auto& base : box->boxBaseHtmlAttributesForReleaseWithAttributes(attributes)) {
        bool replaced = false;
        for (auto& entry : entries)
            if (entry.first == base.first) {
                entry.second = base.second;
                replaced = true;
            }
        if (!replaced)
            entries.append(base);
    }
    QString text;
    // The id and class are written by the renderer itself, and HTML parsers ignore a repeated
    // attribute, so they are left out here in any letter case. Names that are not plain are
    // dropped without notice.
    for (const auto& [name, value] : entries)
        if (isPlainAttributeName(name) && name.compare(QLatin1String("id"), Qt::CaseInsensitive) != 0
            && name.compare(QLatin1String("class"), Qt::CaseInsensitive) != 0)
            text += QStringLiteral(" %1=\"%2\"").arg(name, value.toHtmlEscaped());
    return text;
}

QVariantMap VTLFlowWebkitContentRenderer::contentAttributesWithoutFlowSpecificSettings(const QVariantMap& attributes)
{
    QVariantMap stripped = attributes;
    // Only the identifier prefix goes; the other settings, including those that mark release
    // output, are passed on.
    stripped.remove(QString::fromLatin1(kVTLWebkitContentDOMIdentifierPrefixKey));
    return stripped;
}

void VTLFlowWebkitContentRenderer::appendBackgroundColorToRule(const VTLCSSRuleRef& rule, const VTLContentBox& box)
{
    // A gradient needs both colours, or nothing is written. A plain background with an invalid
    // colour becomes transparent. Types not listed add no style at all.
    switch (box.boxBackgroundType()) {
    case 2: {
        const QString top = colorText(box.boxBackgroundColor1());
        const QString bottom = colorText(box.boxBackgroundColor2());
        if (!top.isEmpty() && !bottom.isEmpty())
            VTLCSSRuleAppendStyle(rule, QStringLiteral("background-image: -webkit-linear-gradient(top, %1, %2);").arg(top, bottom));
        break;
    }
    case 1: {
        const QString colour = colorText(box.boxBackgroundColor());
        VTLCSSRuleAppendStyle(rule, QStringLiteral("background-color: %1;").arg(colour.isEmpty() ? QStringLiteral("transparent") : colour));
        break;
    }
    case 0:
        VTLCSSRuleAppendStyle(rule, QStringLiteral("background-color: transparent;"));
        break;
    default:
        break;
    }
}

// Either pointer may be null when the caller does not need that rule. Both selectors build on the
// box's DOM identifier, so the attributes must be the ones used for the id in the markup, or the
// rules match nothing.
void VTLFlowWebkitContentRenderer::generateSizingRules(VTLCSSRuleRef* outer, VTLCSSRuleRef* inner, const VTLContentBox& box,
                                                       const QVariantMap& attributes)
{
    const QString selector = selectorForDOMIdentifier(domIdentifier(box.identifier(), attributes));
    if (outer) {
        *outer = VTLCSSRuleMake(selector, QString());
        VTLCSSRuleAppendStyle(*outer, QStringLiteral("width: 100%; margin: 0 auto;"));
    }
    if (inner) {
        *inner = VTLCSSRuleMake(selector + QStringLiteral(" .") + kVTLFlowWebkitContentRendererInnerClassName, QString());
        const QSizeF size = box.frame().size();
        // A box without width keeps no height rather than an infinite one.
        const double ratio = size.width() > 0 ? finiteOr(size.height() / size.width()) : 0.0;
        // Percentage padding is measured against the width of the containing block, so it gives a
        // height that follows the width: a box of 400 by 300 gets 75 percent. The clamp turns
        // negative ratios into 0 and stops at 100 times the width.
        VTLCSSRuleAppendStyle(*inner, QString::asprintf("padding-top: %.15f%%;", std::clamp(ratio, 0.0, 100.0) * 100));
    }
}

// ---- the registry ------------------------------------------------------------------------

VTLFlowWebkitContentRendererPtr VTLFlowWebkitContentTextBoxRendererMake();  // VTLFlowWebkitContentTextRenderers.cpp

// Compares the exact class name, so a subclass gets no renderer from its parent's entry and needs
// a line of its own. For a class without an entry the result is null, and
// VTLFlowWebkitRenderOneBox then leaves the box out of the flow. Each call makes a new renderer.
VTLFlowWebkitContentRendererPtr VTLFlowWebkitContentRendererForObject(const VTLModelObjectPtr& object)
{
    if (!object)
        return nullptr;
    const QString name = object->className();
    if (name == QLatin1String("VTLContentImageBox"))
        return std::make_shared<VTLFlowWebkitContentImageBoxRenderer>();
    if (name == QLatin1String("VTLContentSlideShowBox"))
        return std::make_shared<VTLFlowWebkitContentSlideshowBoxRenderer>();
    if (name == QLatin1String("VTLContentWidgetBox"))
        return std::make_shared<VTLFlowWebkitContentWidgetBoxRenderer>();
    if (name == QLatin1String("VTLContentShapeBox"))
        return std::make_shared<VTLFlowWebkitContentShapeBoxRenderer>();
    if (name == QLatin1String("VTLContentTextBox"))
        return VTLFlowWebkitContentTextBoxRendererMake();
    return nullptr;
}

QString VTLFlowWebkitStyleTextForRules(const QList<VTLCSSRuleRef>& rules)
{
    QString text;
    // Rules without a selector or without styles are skipped, which includes wrapper rules that
    // received no margin or maximum width.
    for (const VTLCSSRuleRef& rule : rules)
        if (rule && !rule->style.trimmed().isEmpty() && !rule->selector.trimmed().isEmpty())
            text += rule->selector + QStringLiteral(" { ") + rule->style + QStringLiteral(" }\n");
    // Escaped once over the finished text, so selectors and styles are both covered and neither
    // can end the style element early.
    return VTLCSSTextEscapedForStyleElement(text);
}
