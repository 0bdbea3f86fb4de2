// The image box's editor DOM (an inner container that draws the working image as its CSS
// background, cropped by the viewport), its CSS rule and the live updates of both (see
// VTLContentImageBox.h).
#include "content/VTLContentImageBox.h"

#include "content/VTLContentImageCaption.h"
#include "foundation/VTLURLAdditions.h"
#include "web/VTLCSSElementFrames.h"
#include "web/VTLCSSStyleProperties.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLEditorTypes.h"
#include "web/VTLHTMLExportServices.h"

#include <cmath>

namespace {

// The image goes into CSS as a quoted, percent-encoded URL: a project folder such as
// "Editor's Issue #3 (100%)" would otherwise end the string, start a fragment or an escape.
QString cssImageValue(const QUrl& url)
{
    return VTLCSSURLValue(QString::fromLatin1(url.toEncoded()));
}

QString pixelPair(double a, double b)
{
    return QString::asprintf("%.0fpx %.0fpx", a, b);
}

bool showsDefaultAsset(const VTLContentImageBox& box)
{
    const auto* asset = dynamic_cast<const VTLContentAsset*>(box.imageAsset().get());
    return asset && asset->isDefaultAsset();
}

} // namespace

QString VTLContentImageBox::containerIdentifier() const
{
    return identifier() + kVTLContentImageBoxIdentifierSuffix;
}

QString VTLContentImageBox::backgroundDeclarations() const
{
    const QUrl url = workingImageURL();
    if (!showsRealImage() || url.isEmpty())
        return {};
    const QSizeF size = backgroundSizeForCurrentViewportAndFrame();
    const QPointF origin = backgroundOriginForCurrentViewportAndFrame();
    return QStringLiteral("background-image: %1;").arg(cssImageValue(url))
         + QStringLiteral("background-position: %1;").arg(pixelPair(std::floor(origin.x()), std::floor(origin.y())))
         + QStringLiteral("background-size: %1;").arg(pixelPair(std::ceil(size.width()), std::ceil(size.height())));
}

VTLDOMElement VTLContentImageBox::imageContainerForDocument(const VTLDOMDocument& document, const VTLDOMElement& containerNode,
                                                            const QVariantMap& attributes, const char* typeValue) const
{
    const VTLHTMLExportServices& exporter = VTLHTMLExportServices::shared();
    if (exporter.isReleaseConfiguration(attributes)) {
        VTLDOMElementAddClass(containerNode, kVTLContentImageExportedCSSClassName);
        return {};
    }
    const VTLDOMElement container = VTLDOMCreateElementWithIdentifierInDocument(document, QStringLiteral("div"),
                                                                         exporter.domIdentifierForIdentifier(containerIdentifier(), attributes));
    if (!container.isNull())
        VTLDOMSetAttributeForDomElement(containerNode, QLatin1String(kVTLEditingVantoloTypeAttributeName), QLatin1String(typeValue));
    return container;
}

QList<VTLDOMNode> VTLContentImageBox::contentNodesForDocument(const VTLDOMDocument& document, const VTLDOMElement& containerNode,
                                                              const QVariantMap& attributes)
{
    const VTLDOMElement container = imageContainerForDocument(document, containerNode, attributes, kVTLEditingVantoloTypeAttributeImageValue);
    if (container.isNull())
        return {};
    if (showsDefaultAsset(*this))
        VTLDOMSetAttributeForDomElement(containerNode, kVTLContentImageDefaultAssetAttribute, QStringLiteral("true"));
    return {container};
}

QList<VTLCSSRuleRef> VTLContentImageBox::contentCssRulesForDocument(const VTLDOMDocument& document, const QVariantMap& attributes)
{
    (void)document;
    const VTLHTMLExportServices& exporter = VTLHTMLExportServices::shared();
    if (exporter.isThumbnailRecipe(attributes)) {
        // Thumbnails draw the image on the box element itself.
        const VTLCSSRuleRef rule = VTLCSSRuleMake(boxSelectorForDOMIdentifier(domIdentifierWithAttributes(attributes)), QString());
        VTLCSSRuleAppendStyle(rule, backgroundDeclarations());
        VTLCSSRuleAppendStyle(rule, QStringLiteral("background-repeat: no-repeat;"));
        return {rule};
    }
    if (exporter.isReleaseConfiguration(attributes))
        return releaseCssRulesWithAttributes(attributes);
    const QString selector = boxSelectorForDOMIdentifier(exporter.domIdentifierForIdentifier(containerIdentifier(), attributes));
    const VTLCSSRuleRef rule = VTLCSSRuleMake(selector, VTLCSSStyleTextToFillParentElement());
    VTLCSSRuleAppendStyle(rule, backgroundDeclarations());
    VTLCSSRuleAppendStyle(rule, QStringLiteral("background-repeat: no-repeat;"));
    return {rule};
}

void VTLContentImageBox::updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo)
{
    auto* view = qobject_cast<VTLEditingWebView*>(webView);
    // The picture's place and size in the box follow the box's size and the viewport only: a
    // moved box (each of a moved selection) keeps them.
    if (relayedChangeMovesFrameOnly(keyPath, userInfo)) {
        VTLContentBox::updateEditingWebView(webView, keyPath, userInfo);
        updatePassiveBoxesEditingWebView(webView, keyPath, userInfo);
        return;
    }
    const QSizeF size = backgroundSizeForCurrentViewportAndFrame();
    const QPointF origin = backgroundOriginForCurrentViewportAndFrame();
    const QString sizeText = pixelPair(std::ceil(size.width()), std::ceil(size.height()));
    const QString originText = pixelPair(std::floor(origin.x()), std::floor(origin.y()));
    // A frame change comes for every box of a moved or resized selection: written through the
    // element API, without a call into the page.
    if (keyPath == kVTLInspectorMetricsFrameKey
        && VTLCSSSetStylePropertiesForIdentifier(view, containerIdentifier(), {{QStringLiteral("background-size"), sizeText},
                                                                                {QStringLiteral("background-position"), originText}})) {
        VTLContentBox::updateEditingWebView(webView, keyPath, userInfo);
        updatePassiveBoxesEditingWebView(webView, keyPath, userInfo);
        return;
    }
    // The editing page has no identifier prefix.
    const VTLDOMElement container = view ? VTLDOMElementForIdentifier(view->domDocument(), containerIdentifier()) : VTLDOMElement();
    if (container.isNull()) {
        VTLContentBox::updateEditingWebView(webView, keyPath, userInfo);
        return;
    }
    // A fresh query each time: the web view would otherwise show the file it cached for the URL.
    auto imageValue = [this] {
        const QUrl url = workingImageURL();
        return url.isEmpty() ? QStringLiteral("none") : cssImageValue(VTLURLWithRandomGETParameterToForceReloading(url));
    };

    if (keyPath == kVTLInspectorMetricsFrameKey) {
        VTLCSSSetStylePropertiesForElement(container, {{QStringLiteral("background-size"), sizeText},
                                                       {QStringLiteral("background-position"), originText}});
        VTLContentBox::updateEditingWebView(webView, keyPath, userInfo);
    } else if (keyPath == kVTLContentElementAssignedAssetIdentifiersKey) {
        const VTLDOMElement box = VTLDOMElementForIdentifier(view->domDocument(), identifier());
        if (showsDefaultAsset(*this))
            VTLDOMSetAttributeForDomElement(box, kVTLContentImageDefaultAssetAttribute, QStringLiteral("true"));
        else
            VTLDOMRemoveAttributeFromDomElement(box, kVTLContentImageDefaultAssetAttribute);
        // The default asset shows the editor sheet's placeholder, not its file.
        const QString image = showsRealImage() ? imageValue() : QStringLiteral("none");
        VTLCSSSetStylePropertiesForElement(container, {{QStringLiteral("background-image"), image},
                                                       {QStringLiteral("background-position"), originText},
                                                       {QStringLiteral("background-size"), sizeText}});
        notifyElementDidChangeSignificantlyInWebView(webView);
    } else if (keyPath == kVTLInspectorPropertiesFullscreenImageKey) {
        if (showsRealImage())
            VTLCSSSetStylePropertiesForElement(container, {{QStringLiteral("background-image"), imageValue()}});
    } else if (keyPath == kVTLInspectorPropertiesInlineViewportKey) {
        VTLCSSSetStylePropertiesForElement(container, {{QStringLiteral("background-position"), originText},
                                                       {QStringLiteral("background-size"), sizeText}});
    } else if (keyPath == kVTLInspectorContentImageBoxCaptionsVisibleKey) {
        // The switch as it is now: the relay runs a turn after the change, maybe after a later one.
        applyCaptionVisibility(value(kVTLInspectorContentImageBoxCaptionsVisibleKey).toBool());
    } else {
        updatePassiveBoxesEditingWebView(webView, keyPath, userInfo);
        VTLContentBox::updateEditingWebView(webView, keyPath, userInfo);
        return;
    }
    updatePassiveBoxesEditingWebView(webView, keyPath, userInfo);
}

void VTLContentImageBox::updatePassiveBoxesEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo)
{
    if (!hasPassiveBoxes() || keyPath != kVTLInspectorMetricsFrameKey) {
        VTLContentBox::updatePassiveBoxesEditingWebView(webView, keyPath, userInfo);
        return;
    }
    for (const VTLModelObjectPtr& passive : passiveBoxesArray()) {
        auto* box = dynamic_cast<VTLContentBox*>(passive.get());
        if (box && !box->isHidden())
            box->updateEditingWebView(webView, keyPath, userInfo);
    }
}
