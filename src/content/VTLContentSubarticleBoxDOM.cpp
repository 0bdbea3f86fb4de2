// The subarticle box's editor DOM (an inner container drawing the preview as its background),
// its CSS rule, its release classes and data attributes, and the live updates of the preview
// (see VTLContentSubarticleBox.h).
#include "content/VTLContentSubarticleBox.h"

#include "content/VTLArticle.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLURLAdditions.h"
#include "web/VTLCSS.h"
#include "web/VTLCSSElementFrames.h"
#include "web/VTLCSSStyleProperties.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLEditorTypes.h"
#include "web/VTLHTMLExportServices.h"

#include <cmath>

namespace {

// Quoted and percent-encoded, as the image box writes its image (a folder name may hold quotes).
QString subarticleCSSImageValue(const QUrl& url)
{
    // toEncoded() yields plain ASCII, so the Latin-1 conversion loses nothing. A folder named A
    // "B" becomes A%20%22B%22, which cannot end the quoted CSS value early.
    return VTLCSSURLValue(QString::fromLatin1(url.toEncoded()));
}

// A fresh query each time: the web view would otherwise show the file it cached for the URL.
QString freshImageValue(const QUrl& url)
{
    return subarticleCSSImageValue(VTLURLWithRandomGETParameterToForceReloading(url));
}

QString pixelPair(const QSizeF& size)
{
    // Rounding up keeps the background from being smaller than the computed size: 300.2 by 199.5
    // gives "301px 200px", while plain formatting would cut the width to 300.
    return QString::asprintf("%.0fpx %.0fpx", std::ceil(size.width()), std::ceil(size.height()));
}

QString entryText(const QVariantMap& entry, const QString& key)
{
    // A key that is absent gives an empty string, so callers need no test for a missing entry.
    return entry.value(key).toString();
}

} // namespace

QVariantMap VTLContentSubarticleBox::releaseEntry(const QVariantMap& attributes) const
{
    const auto article = associatedSubarticle();
    // The stored identifier is enough to find the entry when the article itself cannot be
    // resolved.
    const QString articleIdentifier = article ? article->identifier() : value(kVTLInspectorSubarticleAssociatedArticleIdentifierKey).toString();
    if (articleIdentifier.isEmpty())
        return {};
    const QVariantMap subarticles = attributes.value(kVTLHTMLExporterSubarticlesKey).toMap();
    // The export keys its entries by DOM identifier, so the model identifier is translated with
    // the same attributes first. A missing table or entry turns into an empty map on the way.
    return subarticles.value(VTLHTMLExportServices::shared().domIdentifierForIdentifier(articleIdentifier, attributes)).toMap();
}

QList<VTLDOMNode> VTLContentSubarticleBox::contentNodesForDocument(const VTLDOMDocument& document, const VTLDOMElement& containerNode,
                                                                   const QVariantMap& attributes)
{
    const VTLDOMElement container =
        imageContainerForDocument(document, containerNode, attributes, kVTLEditingVantoloTypeAttributeSubarticleValue);
    // Without an inner container the box contributes no nodes, and its empty mark is left
    // untouched.
    if (container.isNull())
        return {};
    // The mark goes on the box's own element, not on the inner container that draws the picture.
    // It is either set or removed, so an element that is used again does not keep an outdated
    // mark.
    if (showsEmptyBoxIcon())
        VTLDOMSetAttributeForDomElement(containerNode, kVTLContentImageDefaultAssetAttribute, QStringLiteral("true"));
    else
        VTLDOMRemoveAttributeFromDomElement(containerNode, kVTLContentImageDefaultAssetAttribute);
    return {container};
}

QList<VTLCSSRuleRef> VTLContentSubarticleBox::contentCssRulesForDocument(const VTLDOMDocument& document, const QVariantMap& attributes)
{
    (void)document;
    const VTLHTMLExportServices& exporter = VTLHTMLExportServices::shared();
    VTLCSSRuleRef rule;
    // Release output paints the box's own element and has the picture fill its width. The editor
    // branch paints the inner container instead, with a size in pixels worked out from viewport
    // and frame.
    if (exporter.isReleaseConfiguration(attributes)) {
        rule = VTLCSSRuleMake(boxSelectorForDOMIdentifier(domIdentifierWithAttributes(attributes)), QString());
        VTLCSSRuleAppendStyle(rule, QStringLiteral("background-size: 100%;"));
        // A thumbnail recipe shows the box's current preview path; other release output takes the
        // poster that the export entered for the subarticle.
        const QString poster = exporter.isThumbnailRecipe(attributes) ? previewImagePath()
                                                                     : entryText(releaseEntry(attributes), kVTLHTMLExporterSubarticlePosterURLKey);
        // The export's URL is relative to the page; it goes into the rule quoted and escaped.
        VTLCSSRuleAppendStyle(rule, QStringLiteral("background-image: %1;").arg(VTLCSSURLValue(poster)));
        VTLCSSRuleAppendStyle(rule, QStringLiteral("background-position: 0px 0px;"));
    } else {
        const QString selector = boxSelectorForDOMIdentifier(exporter.domIdentifierForIdentifier(containerIdentifier(), attributes));
        rule = VTLCSSRuleMake(selector, VTLCSSStyleTextToFillParentElement());
        const QUrl url = workingImageURL();
        // Without a usable file the rule still makes the container fill its parent, only without a
        // picture.
        if (!url.isEmpty()) {
            VTLCSSRuleAppendStyle(rule, QStringLiteral("background-image: %1;").arg(freshImageValue(url)));
            VTLCSSRuleAppendStyle(rule, QStringLiteral("background-size: %1;").arg(pixelPair(backgroundSizeForCurrentViewportAndFrame())));
        }
    }
    VTLCSSRuleAppendStyle(rule, QStringLiteral("background-repeat: no-repeat;"));
    return {rule};
}

QStringList VTLContentSubarticleBox::extraCssClassesForReleaseWithAttributes(const QVariantMap& attributes) const
{
    (void)attributes;
    QStringList classes{QStringLiteral("velk_imageBox"), QStringLiteral("article")};
    // Neither stored nor declared: without a value it reads NO.
    if (value(kVTLInspectorPropertiesRewindableKey).toBool())
        classes.append(QStringLiteral("rewind"));
    // Zero is the declared default, so a box whose animation was never chosen gets this class.
    // With a value of 2 and no rewinding the list is just "velk_imageBox" and "article".
    if (value(kVTLInspectorContentSubarticleAnimationKey).toULongLong() == 0)
        classes.append(QStringLiteral("pass-gestures"));
    return classes;
}

QList<QPair<QString, QString>> VTLContentSubarticleBox::extraHtmlAttributesForReleaseWithAttributes(const QVariantMap& attributes) const
{
    // Looked up once for the three attributes. When there is no entry they are still written, with
    // empty values.
    const QVariantMap entry = releaseEntry(attributes);
    return {{QStringLiteral("data-fullscreenViewports"), entryText(entry, kVTLHTMLExporterSubarticleFullscreenViewportsKey)},
            {QStringLiteral("data-urls"), entryText(entry, kVTLHTMLExporterSubarticleURLsKey)},
            {QStringLiteral("data-fullscreenUrls"), entryText(entry, kVTLHTMLExporterSubarticleFullscreenURLsKey)}};
}

void VTLContentSubarticleBox::updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo)
{
    // Any other kind of web view gives null here; no container is then looked up and the base
    // handles the update.
    auto* view = qobject_cast<VTLEditingWebView*>(webView);
    // The editing page has no identifier prefix.
    const VTLDOMElement container = view ? VTLDOMElementForIdentifier(view->domDocument(), containerIdentifier()) : VTLDOMElement();
    const bool isLive = userInfo.value(VTLModelObjectDidChangeValueForKeyPathNotificationIsLiveUpdateKey).toBool();
    // Two cases go on from here: a frame change that is final, and a new preview path. Live frame
    // steps go to the base, so a drag does not request a picture at every step. The container can
    // only have been found through view, so view is not null below.
    if (container.isNull() || (keyPath == kVTLInspectorMetricsFrameKey && isLive)
        || (keyPath != kVTLInspectorMetricsFrameKey && keyPath != kVTLContentSubarticleBoxPreviewImagePathKey)) {
        VTLContentImageBox::updateEditingWebView(webView, keyPath, userInfo);
        return;
    }
    // The outer element carries the empty mark, while the inner container carries the background.
    const VTLDOMElement box = VTLDOMElementForIdentifier(view->domDocument(), identifier());
    const bool empty = showsEmptyBoxIcon();
    if (keyPath == kVTLInspectorMetricsFrameKey) {
        // The end of a drag or a direct change: a new size needs a new picture.
        if (userInfo.contains(VTLModelObjectDidChangeValueForKeyPathNotificationNewValueKey)) {
            // Only the sizes matter: moving from 0, 0, 300, 200 to 50, 0, 300, 200 requests
            // nothing, while a width of 320 does. A missing old value reads as an empty rectangle,
            // so any new size that is not empty counts as changed.
            const QSizeF newSize = userInfo.value(VTLModelObjectDidChangeValueForKeyPathNotificationNewValueKey).toRectF().size();
            const QSizeF oldSize = userInfo.value(VTLModelObjectDidChangeValueForKeyPathNotificationOldValueKey).toRectF().size();
            if (oldSize.width() != newSize.width() || oldSize.height() != newSize.height())
                requestPreviewRendering();
        }
        // The mark is brought up to date at once, without waiting for the requested picture; the
        // picture arrives later as a change of the preview path and takes the branch below.
        if (empty)
            VTLDOMSetAttributeForDomElement(box, kVTLContentImageDefaultAssetAttribute, QStringLiteral("true"));
        else
            VTLDOMRemoveAttributeFromDomElement(box, kVTLContentImageDefaultAssetAttribute);
        // A direct change (inspector, undo) has had no live update: the element follows it here.
        VTLContentImageBox::updateEditingWebView(webView, keyPath, userInfo);
        return;
    }
    const QUrl url = workingImageURL();
    // The picture is hidden also when the file exists but the first page emits nothing, so the box
    // shows its empty state instead of an image of a blank page. Writing "none" replaces whatever
    // background an earlier update had set.
    if (url.isEmpty() || empty) {
        VTLCSSSetStylePropertiesForElement(container, {{QStringLiteral("background-image"), QStringLiteral("none")}});
        VTLDOMSetAttributeForDomElement(box, kVTLContentImageDefaultAssetAttribute, QStringLiteral("true"));
        return;
    }
    // The mark must go, since an earlier empty state may have set it. Size and image are then
    // written together, because the new picture can have other proportions than the last one.
    VTLDOMRemoveAttributeFromDomElement(box, kVTLContentImageDefaultAssetAttribute);
    // The new picture is shown in every view, the visible editor's too.
    VTLCSSSetStylePropertiesForElement(container, {{QStringLiteral("background-size"), pixelPair(backgroundSizeForCurrentViewportAndFrame())},
                                                   {QStringLiteral("background-image"), freshImageValue(url)}});
}
