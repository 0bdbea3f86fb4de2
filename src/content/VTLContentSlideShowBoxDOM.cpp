// The slideshow's output: its image element and rule in the editor, the release classes and the
// per-image data attribute lists the reader runtime reads, and the live updates that switch the
// current image and pass changes on to the indicator (see VTLContentSlideShowBox.h).
#include "content/VTLContentSlideShowBox.h"

#include "content/VTLContentAssetLibrary.h"
#include "content/VTLContentIndicatorBox.h"
#include "content/VTLContentServices.h"
#include "content/VTLPage.h"
#include "foundation/VTLGeometry.h"
#include "foundation/VTLURLAdditions.h"
#include "web/VTLWebLinkTarget.h"
#include "web/VTLCSS.h"
#include "web/VTLCSSElementFrames.h"
#include "web/VTLCSSStyleProperties.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLEditorTypes.h"
#include "web/VTLHTMLExportServices.h"

#include <QTimer>
#include <cmath>

namespace {

// How often a change held back during an import looks whether the import has ended.
constexpr int kImportPollMilliseconds = 50;

// The release lists bind to "%.f" of values rounded half away from zero (printf rounds halves to even).
double roundedHalfAway(double value)
{
    // Adding 0 turns a rounded -0 into 0, which "%.f" would write as "-0".
    return std::isfinite(value) ? std::round(value) + 0.0 : 0.0;
}

QString pixels(double value)
{
    // "%.0f", the same as C's "%.f": QString::asprintf reads an empty precision as the default 6.
    return QString::asprintf("%.0f", roundedHalfAway(value));
}

// One non-finite component discards the whole rectangle rather than just that number, so the
// callers write four zeros and never a mix of real and replaced values.
QRectF slideShowFiniteOrZero(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height()) ? r : QRectF();
}

// The comparisons with zero already reject NaN, because they are false for it; infinity passes
// them and needs the finite check. Callers use this before dividing by a width or height.
bool slideShowHasArea(const QSizeF& size)
{
    return size.width() > 0 && size.height() > 0 && std::isfinite(size.width()) && std::isfinite(size.height());
}

// A null asset, or one that is no content asset, fails the cast and counts as not the default, so
// callers that need an asset must test for null themselves.
bool slideShowIsDefaultAsset(const VTLModelObjectPtr& asset)
{
    const auto* content = dynamic_cast<const VTLContentAsset*>(asset.get());
    return content && content->isDefaultAsset();
}

// The encoded form of a URL is plain ASCII with percent escapes, so reading it as Latin-1 loses
// nothing.
QString slideShowCSSImageValue(const QUrl& url)
{
    return VTLCSSURLValue(QString::fromLatin1(url.toEncoded()));
}

// Calls back on the main loop while the box lives.
void flushLater(const std::weak_ptr<VTLKeyValueObject>& weak)
{
    // The timer holds only a weak reference, so a waiting poll does not keep a deleted box alive.
    // It fires once; flushDeferredUpdates() starts the next one if the import is still running.
    QTimer::singleShot(kImportPollMilliseconds, [weak] {
        if (const auto self = std::dynamic_pointer_cast<VTLContentSlideShowBox>(weak.lock()))
            self->flushDeferredUpdates();
    });
}

} // namespace

// Only the editor gets a child element for the image. A release build returns no nodes, because
// contentCssRulesForDocument() puts the picture on the box's own element as a background; what is
// left to do here is to mark the container.
QList<VTLDOMNode> VTLContentSlideShowBox::contentNodesForDocument(const VTLDOMDocument& document, const VTLDOMElement& containerNode,
                                                                  const QVariantMap& attributes)
{
    const VTLHTMLExportServices& exporter = VTLHTMLExportServices::shared();
    if (exporter.isReleaseConfiguration(attributes)) {
        if (!exporter.isThumbnailRecipe(attributes)) {
            VTLDOMElementAddClass(containerNode, kVTLContentImageExportedCSSClassName);
            VTLDOMSetIdentifierForDomElement(containerNode, exporter.domIdentifierForIdentifier(identifier(), attributes));
        }
        return {};
    }
    // Made with the page's boxes, in one call.
    const VTLDOMElement image = VTLDOMCreateElementWithIdentifierInDocument(document, QStringLiteral("div"),
                                                                         exporter.domIdentifierForIdentifier(containerIdentifier(), attributes));
    // Leaves before the container is marked, so the slideshow type attribute is not set on a
    // container that has no image element.
    if (image.isNull())
        return {};
    VTLDOMSetAttributeForDomElement(containerNode, QLatin1String(kVTLEditingVantoloTypeAttributeName),
                                    QLatin1String(kVTLEditingVantoloTypeAttributeSlideShowValue));
    // The attribute is written only for the default image; its absence, not a "false", stands for
    // a real one.
    if (slideShowIsDefaultAsset(imageAsset()))
        VTLDOMSetAttributeForDomElement(containerNode, kVTLContentImageDefaultAssetAttribute, QStringLiteral("true"));
    return {image};
}

// Three cases differ in selector and picture. A full release styles the box's element with the
// exported file of the current image, a thumbnail styles the element named by the box identifier,
// and the editor styles the inner element made by contentNodesForDocument(), stretched over its
// parent. The last two use the working image.
QList<VTLCSSRuleRef> VTLContentSlideShowBox::contentCssRulesForDocument(const VTLDOMDocument& document, const QVariantMap& attributes)
{
    (void)document;
    const VTLHTMLExportServices& exporter = VTLHTMLExportServices::shared();
    const bool release = exporter.isReleaseConfiguration(attributes);
    const bool thumbnail = exporter.isThumbnailRecipe(attributes);
    const QSizeF f = frame().size();

    if (release && !thumbnail) {
        const VTLCSSRuleRef rule = VTLCSSRuleMake(boxSelectorForDOMIdentifier(domIdentifierWithAttributes(attributes)), QString());
        const QString current = imageAssetIdentifier();
        // The rule already exists at this point, so a box without a real image, or with an empty
        // viewport or frame, still returns it, holding nothing but the no-repeat declaration.
        if (showsRealImage() && slideShowHasArea(viewportForAssetIdentifier(current).size()) && slideShowHasArea(f)) {
            const QString path = exportSubPathForImageAsset(imageAsset(), attributes, QString());
            VTLCSSRuleAppendStyle(rule, QStringLiteral("background-image: url('%1');").arg(VTLWebRelativePathURLText(path)));
            const QRectF r = cssBackgroundRectForExportForAssetIdentifier(current);
            // Percentages are worked out from the frame and the background rectangle together; the
            // pixel form uses the rectangle alone, rounded to whole pixels.
            if (exporter.shouldGenerateRelativeSizes(attributes)) {
                VTLCSSRuleAppendStyle(rule, VTLCSSBackgroundPositionRuleInPercent(r.x(), r.y(), f.width(), f.height(), r.width(), r.height()));
                VTLCSSRuleAppendStyle(rule, VTLCSSBackgroundSizeRuleInPercent(f.width(), f.height(), r.width(), r.height()));
            } else {
                VTLCSSRuleAppendStyle(rule, QStringLiteral("background-position: %1px %2px;").arg(pixels(r.x()), pixels(r.y())));
                VTLCSSRuleAppendStyle(rule, QStringLiteral("background-size: %1px %2px;").arg(pixels(r.width()), pixels(r.height())));
            }
        }
        VTLCSSRuleAppendStyle(rule, QStringLiteral("background-repeat: no-repeat;"));
        return {rule};
    }

    // This must name the same element that contentNodesForDocument() creates in the editor, whose
    // identifier is built from containerIdentifier() too; otherwise the rule matches nothing.
    const QString selectorIdentifier = thumbnail ? identifier() : containerIdentifier();
    const VTLCSSRuleRef rule = VTLCSSRuleMake(boxSelectorForDOMIdentifier(exporter.domIdentifierForIdentifier(selectorIdentifier, attributes)),
                                              thumbnail ? QString() : VTLCSSStyleTextToFillParentElement());
    const QStringList assigned = assignedAssetIdentifiers();
    // A released thumbnail shows the first assigned image whichever one is current, in line with
    // the attribute lists, which start at the first position as well. Outside a release the
    // current image is used, even for a thumbnail recipe.
    const VTLModelObjectPtr asset = release && thumbnail ? (assigned.isEmpty() ? nullptr : assetForIdentifier(assigned.first())) : imageAsset();
    const QUrl url = asset ? workingImageURLForAssetIdentifier(asset->identifier()) : QUrl();
    if (asset && !slideShowIsDefaultAsset(asset) && !url.isEmpty()) {
        // Geometry is asked for by the chosen asset's identifier, not taken from the live
        // viewport, because a thumbnail's first image need not be the current one.
        const QPointF origin = backgroundOriginForCurrentViewportAndFrameForAssetIdentifier(asset->identifier());
        const QSizeF size = backgroundSizeForCurrentViewportAndFrameForAssetIdentifier(asset->identifier());
        VTLCSSRuleAppendStyle(rule, QStringLiteral("background-image: %1;").arg(slideShowCSSImageValue(url)));
        VTLCSSRuleAppendStyle(rule, QStringLiteral("background-position: %1px %2px;").arg(pixels(origin.x()), pixels(origin.y())));
        VTLCSSRuleAppendStyle(rule, QStringLiteral("background-size: %1px %2px;").arg(pixels(size.width()), pixels(size.height())));
    }
    VTLCSSRuleAppendStyle(rule, QStringLiteral("background-repeat: no-repeat;"));
    return {rule};
}

QStringList VTLContentSlideShowBox::extraCssClassesForReleaseWithAttributes(const QVariantMap& attributes) const
{
    (void)attributes;
    QStringList classes{kVTLContentImageBoxReleaseCSSClassName};
    if (value(kVTLInspectorContentSlideshowBoxIndicatorsVisibleKey).toBool())
        classes.append(QStringLiteral("indigen"));
    // Pinching and autorun are announced only when there is a real image to act on; a box holding
    // just the default image gets the empty class instead. The indicator class above does not
    // depend on this.
    if (hasAnyAssetExceptDefaultAsset()) {
        if (value(kVTLInspectorPropertiesPinchZoomableKey).toBool())
            classes.append(kVTLContentImageBoxPinchableCSSClassName);
        if (value(kVTLInspectorContentSlideShowBoxAutorunEnabledKey).toBool())
            classes.append(QStringLiteral("autorunning"));
    } else {
        classes.append(kVTLContentImageBoxEmptyCSSClassName);
    }
    return classes;
}

// Builds parallel lists: entry n of each list describes the same image. Every path through the
// loop must therefore append to all the lists in use or to none of them.
QList<QPair<QString, QString>> VTLContentSlideShowBox::extraHtmlAttributesForReleaseWithAttributes(const QVariantMap& attributes) const
{
    if (!hasAnyAssetExceptDefaultAsset())
        return {};
    const VTLHTMLExportServices& exporter = VTLHTMLExportServices::shared();
    const bool relative = exporter.shouldGenerateRelativeSizes(attributes);
    const bool thumbnail = exporter.isThumbnailRecipe(attributes);
    const bool fullscreen = hasFullscreen();
    // A missing page type reads as 0. The page size matters only for the full-screen numbers,
    // where a size without area leads to zeros instead of a division.
    const QSizeF page = VTLPageSizeForPageType(attributes.value(QLatin1String(kVTLHTMLExporterTemplatePageTypeKey)).toULongLong());
    const QSizeF container =
        attributes.value(kVTLContentImageBoxShouldUseNewStyleViewportAnnotationsKey).toBool() ? frame().size() : sizeOfContentElementContainer();
    // Relative numbers need a reference with area; without one they are written as zeros.
    auto standardized = [&](const QRectF& r) { return relative ? slideShowFiniteOrZero(VTLGeometryStandardizeRectWithSize(container, r)) : r; };

    QStringList urls, inlineOffsets, inlineSizes, viewports, fullscreenUrls, fullscreenOffsets, fullscreenSizes;
    // By position, not by identifier: an image assigned twice gets two entries, and the separator
    // count always matches the entries.
    const QStringList assigned = assignedAssetIdentifiers();
    // Every slot's name in one pass: the output stays linear in the images.
    const QHash<QString, QString> slotNames = uniqueIdentifiersForAssignedAssets();
    // A thumbnail stops after the first entry written, not after the first position. With two
    // assigned images of which the first cannot be resolved, the loop passes over it and writes
    // the second.
    for (qsizetype position = 0; position < assigned.size() && !(thumbnail && !urls.isEmpty()); ++position) {
        const QString& identifier = assigned.at(position);
        const VTLModelObjectPtr asset = slotNames.contains(identifier) ? resolveAssetIdentifier(identifier) : nullptr;
        // The skip comes before the first append, so a missing image leaves no gap in one list
        // that the others lack.
        if (!asset)
            continue;  // an image the library no longer holds has no file to point at
        const QString slotName = slotNames.value(identifier);
        // ':' separates the paths; the reader puts each into a url() of a style.
        urls.append(VTLWebRelativePathURLText(exportSubPathForImageAsset(asset, slotName, attributes, QString())));
        // Inline numbers keep 15 decimals because relative values are fractions that rounding to
        // whole numbers would destroy.
        const QRectF r = standardized(cssBackgroundRectForExportForAssetIdentifier(identifier));
        inlineOffsets.append(QString::asprintf("%.15f,%.15f", r.x(), r.y()));
        inlineSizes.append(QString::asprintf("%.15f,%.15f", r.width(), r.height()));
        // The full-screen lists stay empty in this case, and the matching attributes are left out
        // altogether at the end.
        if (!fullscreen)
            continue;
        fullscreenUrls.append(
            VTLWebRelativePathURLText(exportSubPathForImageAsset(asset, slotName, attributes, QStringLiteral("fscreen_"))));
        const QRectF v = slideShowFiniteOrZero(fullscreenViewportInCurrentBoxViewportForAssetIdentifier(identifier));
        viewports.append(QStringList{pixels(v.x()), pixels(v.y()), pixels(v.width()), pixels(v.height())}.join(QLatin1Char(',')));
        const QRectF f = fullscreenViewportForAssetIdentifier(identifier);
        QRectF p;
        // The scale is page over viewport for each axis: a 512 x 384 viewport on a 1024 x 768 page
        // gives 2 and 2. Without area on either side the rectangle stays empty, and the entry is
        // still written, as zeros, to keep the positions aligned.
        if (slideShowHasArea(f.size()) && slideShowHasArea(page))
            p = standardized(pixelsViewport(f, QSizeF(page.width() / f.width(), page.height() / f.height()), page));
        p = slideShowFiniteOrZero(p);
        // The offset says how far the image sticks out past the left and top edges, as a positive
        // number. A rectangle at (-20, 15) gives "20,0".
        fullscreenOffsets.append(pixels(p.x() < 0 ? -p.x() : 0) + QLatin1Char(',') + pixels(p.y() < 0 ? -p.y() : 0));
        fullscreenSizes.append(pixels(p.width()) + QLatin1Char(',') + pixels(p.height()));
    }

    const QChar separator(QLatin1Char(':'));
    QList<QPair<QString, QString>> result;
    // The interval is written only when autorun is on, with one decimal: 3 becomes "3.0", and a
    // value that is not a number becomes "0.0".
    if (value(kVTLInspectorContentSlideShowBoxAutorunEnabledKey).toBool()) {
        // A damaged stored interval must not reach the reader as "nan" or "inf".
        const double interval = value(kVTLInspectorContentSlideShowBoxAutorunIntervalKey).toDouble();
        result.append({QStringLiteral("data-autorunninginterval"), QString::asprintf("%.1f", std::isfinite(interval) ? interval : 0.0)});
    }
    if (fullscreen)
        result.append({QStringLiteral("data-fullscreenBackgroundColor"), VTLCSSColorValueOrEmpty(fullscreenBackgroundColor())});
    result.append({QStringLiteral("data-urls"), urls.join(separator)});
    result.append({QStringLiteral("data-inlineOffsets"), inlineOffsets.join(separator)});
    result.append({QStringLiteral("data-inlineSizes"), inlineSizes.join(separator)});
    if (fullscreen) {
        result.append({QStringLiteral("data-fullscreenViewports"), viewports.join(separator)});
        result.append({QStringLiteral("data-fullscreenUrls"), fullscreenUrls.join(separator)});
        result.append({QStringLiteral("data-fullscreenOffsets"), fullscreenOffsets.join(separator)});
        result.append({QStringLiteral("data-fullscreenSizes"), fullscreenSizes.join(separator)});
    }
    return result;
}

// The order of the branches matters. Switching the current image or the indicator is handled
// before the import check and so works during an import; other changes wait for it to end. When
// the view is no editing view or the element is not found, these two keys take the general path as
// well.
void VTLContentSlideShowBox::updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo)
{
    auto* view = qobject_cast<VTLEditingWebView*>(webView);
    // The editing page has no identifier prefix.
    const VTLDOMElement image = view ? VTLDOMElementForIdentifier(view->domDocument(), containerIdentifier()) : VTLDOMElement();
    if (!image.isNull() && keyPath == kVTLContentSlideShowBoxCurrentImageIdentifierKey) {
        // Setting the same image again would otherwise force a needless reload, since the URL
        // below is made different on purpose.
        if (userInfo.value(QStringLiteral("oldValue")) == userInfo.value(QStringLiteral("newValue")))
            return;
        // While the new image has no usable file, the element keeps the background it has rather
        // than being pointed at nothing.
        const VTLContentImageAsset* facts = imageFacts();
        if (!facts || !facts->areResourcesAvailable() || workingImageURL().isEmpty())
            return;
        // A fresh query: the web view would otherwise show the file it cached for the URL.
        VTLCSSSetStylePropertiesForElement(
            image, {{QStringLiteral("background-image"), slideShowCSSImageValue(VTLURLWithRandomGETParameterToForceReloading(workingImageURL()))}});
        // This branch returns before the image box's handling, so it has to announce the change
        // and pass it on to the indicator itself.
        notifyElementDidChangeSignificantlyInWebView(webView);
        updatePassiveBoxesEditingWebView(webView, keyPath, userInfo);
        return;
    }
    if (!image.isNull() && keyPath == kVTLInspectorContentSlideshowBoxIndicatorsVisibleKey) {
        // The switch as it is now: the relay runs a turn after the change, maybe after a later one.
        const bool visible = value(kVTLInspectorContentSlideshowBoxIndicatorsVisibleKey).toBool();
        for (const VTLModelObjectPtr& passive : passiveBoxesArray())
            if (auto* indicator = dynamic_cast<VTLContentIndicatorBox*>(passive.get()))
                indicator->setVisible(visible);
        return;
    }
    if (importingAssetCount() > 0) {
        deferUpdateUntilImportsEnd(webView, keyPath, userInfo);
        return;
    }
    VTLContentImageBox::updateEditingWebView(webView, keyPath, userInfo);
}

void VTLContentSlideShowBox::updatePassiveBoxesEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo)
{
    // These three keys change what the indicator has to show: which image is current, how many
    // there are, and whether it is visible. They go straight to it; other keys take the image
    // box's route.
    const bool indicatorKey = keyPath == kVTLContentSlideShowBoxCurrentImageIdentifierKey
                           || keyPath == kVTLContentElementAssignedAssetIdentifiersKey
                           || keyPath == kVTLInspectorContentSlideshowBoxIndicatorsVisibleKey;
    if (!hasPassiveBoxes() || !indicatorKey) {
        VTLContentImageBox::updatePassiveBoxesEditingWebView(webView, keyPath, userInfo);
        return;
    }
    for (const VTLModelObjectPtr& passive : passiveBoxesArray())
        if (auto* indicator = dynamic_cast<VTLContentIndicatorBox*>(passive.get()))
            indicator->updateEditingWebView(webView, keyPath, userInfo);
}

int VTLContentSlideShowBox::importingAssetCount() const
{
    // Without a library the count is 0, so changes are applied at once instead of waiting for an
    // import that cannot be observed.
    const VTLContentAssetLibrary* library = VTLContentAssetLibraryForDocument(document());
    return library ? library->numImportingAssets() : 0;
}

void VTLContentSlideShowBox::deferUpdateUntilImportsEnd(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo)
{
    // One entry per view and key: the updates read the values as they are when applied, so the list
    // stays bounded however many changes an import spans.
    for (PendingUpdate& pending : m_deferredUpdates)
        if (pending.view == webView && pending.keyPath == keyPath) {
            // Only the new value is replaced and the first old value stays, so the merged entry
            // spans the whole wait: A to B followed by B to C is applied as A to C.
            pending.userInfo.insert(QStringLiteral("newValue"), userInfo.value(QStringLiteral("newValue")));
            return;
        }
    m_deferredUpdates.append({webView, keyPath, userInfo});
    // A list that is not empty has a poll pending: the first entry starts it, and
    // flushDeferredUpdates() renews it while an import runs. Starting one per entry would pile up
    // timers.
    if (m_deferredUpdates.size() > 1)
        return;  // the poll is running
    flushLater(weak_from_this());
}

void VTLContentSlideShowBox::flushDeferredUpdates()
{
    // A poll may find nothing left to do, for example after a direct call has emptied the list; it
    // then ends without starting another.
    if (m_deferredUpdates.isEmpty())
        return;
    if (importingAssetCount() > 0) {
        flushLater(weak_from_this());
        return;
    }
    // The list is emptied before anything is applied. A change held back during the loop then
    // lands in a fresh list and starts its own poll, and the loop does not walk a list that is
    // being altered.
    const QList<PendingUpdate> pending = std::exchange(m_deferredUpdates, {});
    // A view closed in the meantime reads as null and its update is dropped. The image box's
    // version is called by name to pass by this class's import check, which could put the update
    // back on the list.
    for (const PendingUpdate& update : pending)
        if (auto* view = qobject_cast<VTLWebView*>(update.view.data()))
            VTLContentImageBox::updateEditingWebView(view, update.keyPath, update.userInfo);
}
