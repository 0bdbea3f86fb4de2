// The image box in release output: the geometry of the exported image (cut to what the reader
// shows, and with fullscreen to the union of the inline and fullscreen viewports), the renderers
// the exporter calls, the exported file names, the release rule and the data attributes the
// reader runtime reads.
//
// Every number written is finite: an inline viewport or frame without area writes neither
// background declarations nor image attributes, and a fullscreen viewport without area counts as
// no fullscreen.
#include "content/VTLContentImageBox.h"

#include "content/VTLContentConstants.h"
#include "foundation/VTLGeometry.h"
#include "graphics/VTLImageLoading.h"
#include "graphics/VTLImageScaling.h"
#include "web/VTLCSS.h"
#include "web/VTLWebLinkTarget.h"
#include "web/VTLHTMLExportServices.h"

#include <cmath>

const QString kVTLContentImageBoxReleaseCSSClassName = QStringLiteral("velk_imageBox");
const QString kVTLContentImageBoxPinchableCSSClassName = QStringLiteral("pinchable");
const QString kVTLContentImageBoxEmptyCSSClassName = QStringLiteral("VTLEmpty");
// The web layer declares the rendering-context key; the box names it as its own.
const QString kVTLContentImageBoxShouldUseNewStyleViewportAnnotationsKey = QLatin1String(kVTLHTMLExporterImagesUseNewStyleViewportsKey);

namespace {

// One NaN or infinite component is enough to reject the rectangle, since x, y, width and height
// are each tested.
bool finite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// Zero and negative sizes fail the comparison, and so does NaN. The isfinite tests are there for
// infinity, which would pass "> 0".
bool exportHasArea(const QSizeF& s)
{
    return s.width() > 0 && s.height() > 0 && std::isfinite(s.width()) && std::isfinite(s.height());
}

// A single bad component discards the whole rectangle, so callers get either the exact result or
// 0,0,0,0 and not a mix of the two.
QRectF finiteOrZero(const QRectF& r)
{
    return finite(r) ? r : QRectF();
}

// The page size of the page type being exported (points).
QSizeF pageSizeForPageType(quint64 type)
{
    const bool portrait = type == kVTLContentPageTypePortraitIPad || type == kVTLContentPageTypePortraitAny;
    return portrait ? QSizeF(768, 1024) : QSizeF(1024, 768);
}

// Fifteen decimals, because in relative output these values are small ratios instead of pixels,
// and rounding them early would shift the picture once they are scaled up again.
QString pair15(double a, double b)
{
    return QString::asprintf("%.15f,%.15f", a, b);
}

// Identifiers come from project files: one that holds a separator or is a dot name must not move
// the exported file out of its folder.
QString pathComponent(const QString& text)
{
    // "a/b" becomes "a_b" and ".." becomes "_", while "../x" becomes ".._x", which is an ordinary
    // name once the separator is gone. An empty text stays empty.
    QString component = text;
    component.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return component == QLatin1String(".") || component == QLatin1String("..") ? QStringLiteral("_") : component;
}


// Common end of all the renderers. The viewport is in fractions of the image, while visibleRect
// and visibleFrame share one pixel space. A null image means unusable input, a failed load or a
// planning pass that has nothing to record.
QImage generateImage(double scale, const QRectF& viewport, const QRectF& visibleRect, const QRectF& visibleFrame, const QUrl& url,
                     VTLImageExtractionSource* source = nullptr)
{
    // The pipeline measures viewport and visible rectangle from the lower left.
    const QRectF v(viewport.x(), 1 - viewport.y() - viewport.height(), viewport.width(), viewport.height());
    // The viewport above flips within a height of 1 (y 0.1 with height 0.5 becomes 0.4), but this
    // rectangle is in pixels and has to flip within the frame's height.
    const QRectF vr = VTLGeometryInvertRectYAxis(visibleRect, visibleFrame.height());
    // Tested after the flips, so a value that stops being finite through the subtraction is caught
    // as well.
    if (url.isEmpty() || !finite(v) || !finite(vr) || !finite(visibleFrame) || !std::isfinite(scale))
        return {};
    // Such images bypass the shared source: they are drawn again for each requested scale, so a
    // planned extraction would have no use.
    if (VTLImageImageAtURLIsMultiRepresentationImage(url)) {
        // Drawn at each output's resolution: nothing to plan.
        if (source && source->isPlanning())
            return {};
        const VTLDrawableImage drawn = VTLDrawableImage::imageWithContentsOfURL(url);
        return drawn.isNull() ? QImage()
                              : VTLImageExtractContentsOfStandardizedViewportFromMultiRepresentationImage(drawn, scale, v,
                                                                                                           visibleFrame, vr);
    }
    // A caller's source lets several extractions share one image. It is used only if it was opened
    // for this very URL; otherwise the call falls through to a temporary source and leaves the
    // caller's untouched.
    if (source && source->url() == url)
        return source->extract(scale, v, visibleFrame, vr);
    VTLImageExtractionSource once(url);
    return once.extract(scale, v, visibleFrame, vr);
}

} // namespace

// ---- geometry ----------------------------------------------------------------------------------

bool VTLContentImageBox::exportsFullscreenForAssetIdentifier(const QString& identifier) const
{
    // The test that both the geometry and the data attributes go by. A fullscreen switch that is
    // on does not suffice: later code divides by this viewport's width and height.
    const QRectF fs = fullscreenViewportForAssetIdentifier(identifier);
    return hasFullscreen() && finite(fs) && exportHasArea(fs.size());
}

QRectF VTLContentImageBox::fullscreenViewportInCurrentBoxViewport() const
{
    return fullscreenViewportInCurrentBoxViewportForAssetIdentifier(imageAssetIdentifier());
}

QRectF VTLContentImageBox::fullscreenViewportInCurrentBoxViewportForAssetIdentifier(const QString& identifier) const
{
    // The inline viewport becomes the unit of measure here, so without area there is nothing to
    // measure against and the result is an empty rectangle.
    const QRectF v = viewportForAssetIdentifier(identifier);
    if (!exportHasArea(v.size()))
        return {};
    return finiteOrZero(VTLGeometryTransformViewportToParentViewport(fullscreenViewportForAssetIdentifier(identifier), v));
}

QRectF VTLContentImageBox::viewportWithinUnionOfFullscreenAndInlineViewports() const
{
    return viewportWithinUnionOfFullscreenAndInlineViewportsForAssetIdentifier(imageAssetIdentifier());
}

QRectF VTLContentImageBox::viewportWithinUnionOfFullscreenAndInlineViewportsForAssetIdentifier(const QString& identifier) const
{
    // Tells where the inline viewport lies inside the exported cut, in fractions of that cut. The
    // fullscreen viewport is first clipped to the image's unit square, while the inline one enters
    // whole. If the clip leaves nothing, QRectF::united returns the inline viewport itself.
    const QRectF v = viewportForAssetIdentifier(identifier);
    const QRectF clipped = fullscreenViewportForAssetIdentifier(identifier).intersected(QRectF(0, 0, 1, 1));
    const QRectF u = v.united(clipped);
    if (!exportHasArea(u.size()))
        return {};
    return finiteOrZero(VTLGeometryTransformViewportToParentViewport(v, u));
}

QRectF VTLContentImageBox::fullscreenCutOff() const
{
    return fullscreenCutOffForAssetIdentifier(imageAssetIdentifier());
}

QRectF VTLContentImageBox::fullscreenCutOffForAssetIdentifier(const QString& identifier) const
{
    // The union is in fractions of the image and b is the whole image's size at inline scale. With
    // b 400x300 and a union of 0.25,0,0.5,1 the page is 200x300, and the cut comes out as
    // 100,0,200,300.
    const QRectF u = fullscreenViewportForAssetIdentifier(identifier).united(viewportForAssetIdentifier(identifier));
    const QSizeF b = backgroundSizeForCurrentViewportAndFrameForAssetIdentifier(identifier);
    return finiteOrZero(pixelsViewport(u, b, QSizeF(u.width() * b.width(), u.height() * b.height())));
}

// Turns a viewport in fractions of the image into the origin and size of the image part that a
// page of pageSize shows. The origin may come back negative: the image then starts that far inside
// the page. Callers clamp it for cropping and negate it for offsets.
QRectF VTLContentImageBox::pixelsViewport(const QRectF& viewport, const QSizeF& imageSize, const QSizeF& pageSize)
{
    auto axis = [](double unitOrigin, double image, double page, double* origin, double* length) {
        *origin = image * unitOrigin;
        // What is left of the image from the origin on. For a negative origin this is more than
        // the image's own length, as it includes the blank margin before it.
        const double rest = image - *origin;
        *length = std::min(image, page);
        // Image 400 and page 200: a unit origin of 0.75 gives 300, leaving 100, so the length is
        // 100. A unit origin of -0.25 gives -100, and the page shows 200 - 100 = 100. If neither
        // edge cuts in, the smaller of image and page stands.
        if (*origin >= 0 && rest < page)
            *length = rest;
        else if (*origin < 0 && rest > page)
            *length = page + *origin;
    };
    double x = 0, y = 0, w = 0, h = 0;
    axis(viewport.x(), imageSize.width(), pageSize.width(), &x, &w);
    axis(viewport.y(), imageSize.height(), pageSize.height(), &y, &h);
    return QRectF(x, y, w, h);
}

QRectF VTLContentImageBox::cssBackgroundRectForExport() const
{
    return cssBackgroundRectForExportForAssetIdentifier(imageAssetIdentifier());
}

QRectF VTLContentImageBox::cssBackgroundRectForExportForAssetIdentifier(const QString& identifier) const
{
    // Without fullscreen the visible rectangle is used as it is.
    QRectF r = backgroundVisibleRectInViewportForAssetIdentifier(identifier);
    if (exportsFullscreenForAssetIdentifier(identifier)) {
        const QRectF c = fullscreenCutOffForAssetIdentifier(identifier);
        const QRectF u = viewportWithinUnionOfFullscreenAndInlineViewportsForAssetIdentifier(identifier);
        // With fullscreen the exported file covers the union, so the background takes the cut's
        // size and moves back by the inline part's place in it. With a cut 200 wide, an inline
        // part starting at 0.5 and r.x 0, the new x is -100.
        r = QRectF(r.x() - u.x() * c.width(), r.y() - u.y() * c.height(), c.width(), c.height());
    }
    return finiteOrZero(r);
}

// ---- renderers ---------------------------------------------------------------------------------

QImage VTLContentImageBox::generateImageWithScale(double scale, const QRectF& viewport, const QRectF& visibleFrameRect,
                                                  const QUrl& originalImageURL, VTLImageExtractionSource* source) const
{
    // The frame is passed with its origin at 0,0, because visibleFrameRect is measured inside the
    // box and not on the page.
    return generateImage(scale, viewport, visibleFrameRect, QRectF(QPointF(0, 0), frame().size()), originalImageURL, source);
}

QImage VTLContentImageBox::generateExtendedImageWithScale(double scale, const QRectF& viewport, const QRectF& cutOff,
                                                          const QUrl& originalImageURL, VTLImageExtractionSource* source) const
{
    // Guards the divisions by the viewport's size below.
    if (!exportHasArea(viewport.size()))
        return {};
    const QSizeF f = frame().size();
    const QRectF visible(std::max(cutOff.x(), 0.0), std::max(cutOff.y(), 0.0), cutOff.width(), cutOff.height());
    // Renders from the whole image, so the frame grows to the image's full size at inline scale: a
    // 300x200 box with a 0.5x0.5 viewport gives 600x400. A negative cut-off origin is a blank
    // margin with no pixels, hence the clamp to 0 above.
    return generateImage(scale, QRectF(0, 0, 1, 1), visible, QRectF(0, 0, f.width() / viewport.width(), f.height() / viewport.height()),
                         originalImageURL, source);
}

QImage VTLContentImageBox::generateFullscreenImageWithScale(double scale, const QSizeF& size, const QRectF& fullscreenViewport,
                                                            const QUrl& originalImageURL, VTLImageExtractionSource* source) const
{
    if (!exportHasArea(fullscreenViewport.size()))
        return {};
    // The whole image's size when its fullscreen viewport fills the given size: 1024x768 with a
    // 0.5x0.5 viewport gives 2048x1536. pixelsViewport then picks the part to cut out of it.
    const QSizeF image(size.width() / fullscreenViewport.width(), size.height() / fullscreenViewport.height());
    const QRectF q = pixelsViewport(fullscreenViewport, image, size);
    const QRectF visible(std::max(q.x(), 0.0), std::max(q.y(), 0.0), q.width(), q.height());
    return generateImage(scale, QRectF(0, 0, 1, 1), visible, QRectF(QPointF(0, 0), image), originalImageURL, source);
}

QImage VTLContentImageBox::generateImageWithOriginalSize() const
{
    // Visible rectangle and frame are the same, so nothing is cropped, and scale 1 keeps the
    // original size.
    const QRectF whole(QPointF(0, 0), originalImageSize());
    return generateImage(1, QRectF(0, 0, 1, 1), whole, whole, originalImageURL());
}

// ---- files -------------------------------------------------------------------------------------

QString VTLContentImageBox::pathExtensionForExportedImageForAssetIdentifier(const QString& identifier) const
{
    // Goes from cheap to expensive: the file's format, then the type stored on the asset, and only
    // then loading the pixels. The extension is part of the path written into markup and CSS, so
    // the encoder must follow the same answer.
    const QUrl url = originalImageURLForAssetIdentifier(identifier);
    if (!VTLImageImageAtURLCanHaveTransparency(url))
        return QStringLiteral("jpg");
    const auto* facts = dynamic_cast<const VTLContentImageAsset*>(assetForIdentifier(identifier).get());
    const int type = facts ? facts->transparencyType() : 0;
    if (type == 2)
        return QStringLiteral("png");
    if (type == 1)
        return QStringLiteral("jpg");
    // Reached when the asset is not an image asset or its stored type is neither 1 nor 2. This
    // loads the image on each call.
    return VTLImageIsOpaqueCGImage(VTLImageLoadCGImageFromURL(url)) ? QStringLiteral("jpg") : QStringLiteral("png");
}

QString VTLContentImageBox::exportSubPathForImageAsset(const VTLModelObjectPtr& asset, const QVariantMap& attributes,
                                                       const QString& prefix) const
{
    return exportSubPathForImageAsset(asset, uniqueIdentifierForAssignedAsset(asset), attributes, prefix);
}

QString VTLContentImageBox::exportSubPathForImageAsset(const VTLModelObjectPtr& asset, const QString& uniqueIdentifier,
                                                       const QVariantMap& attributes, const QString& prefix) const
{
    // With page "p1", prefix "fscreen_" and DOM identifier "box" the path is
    // images/p1/fscreen_box.png. The prefix alone keeps the fullscreen file apart from the inline
    // one. The folder is not passed through pathComponent, so a fragment may hold several levels.
    const QVariant fragment = attributes.value(QLatin1String(kVTLHTMLExporterImagesOutputTargetPathFragmentKey));
    const QString folder = fragment.isValid() ? fragment.toString() : QStringLiteral("images");
    const QString page = pathComponent(attributes.value(QLatin1String(kVTLWebkitContentPageIdentifierKey)).toString());
    const QString domIdentifier = VTLHTMLExportServices::shared().domIdentifierForIdentifier(uniqueIdentifier, attributes);
    const QString name = pathComponent(QStringLiteral("%1%2").arg(prefix, domIdentifier));
    const QString extension = pathExtensionForExportedImageForAssetIdentifier(asset ? asset->identifier() : QString());
    return folder + QLatin1Char('/') + page + QLatin1Char('/') + name + QLatin1Char('.') + extension;
}

// ---- release markup ----------------------------------------------------------------------------

QStringList VTLContentImageBox::extraCssClassesForReleaseWithAttributes(const QVariantMap& attributes) const
{
    (void)attributes;
    QStringList classes{kVTLContentImageBoxReleaseCSSClassName};
    if (value(kVTLInspectorPropertiesPinchZoomableKey).toBool())
        classes.append(kVTLContentImageBoxPinchableCSSClassName);
    // Covers a box with no asset as well as one that holds just the default asset.
    if (!hasAnyAssetExceptDefaultAsset())
        classes.append(kVTLContentImageBoxEmptyCSSClassName);
    return classes;
}

QList<QPair<QString, QString>> VTLContentImageBox::extraHtmlAttributesForReleaseWithAttributes(const QVariantMap& attributes) const
{
    const QString identifier = imageAssetIdentifier();
    const QSizeF f = frame().size();
    // Without an image or area no attribute is written at all, in line with the release rule,
    // which then has no background image.
    if (!hasAnyAssetExceptDefaultAsset() || !exportHasArea(viewportForAssetIdentifier(identifier).size()) || !exportHasArea(f))
        return {};
    const VTLHTMLExportServices& exporter = VTLHTMLExportServices::shared();
    const bool relative = exporter.shouldGenerateRelativeSizes(attributes);
    const QSizeF container = sizeOfContentElementContainer();
    // Relative inline values are measured against the box itself in the new style and against the
    // content container otherwise. The fullscreen values below use the container in both styles.
    const QSizeF reference = attributes.value(kVTLContentImageBoxShouldUseNewStyleViewportAnnotationsKey).toBool() ? f : container;
    if (relative && !exportHasArea(reference))
        return {};
    const VTLModelObjectPtr asset = imageAsset();
    QList<QPair<QString, QString>> result;
    const QRectF fs = fullscreenViewportForAssetIdentifier(identifier);
    // In relative output a container without area drops the fullscreen attributes but keeps the
    // inline ones, which may have the box as their reference.
    if (exportsFullscreenForAssetIdentifier(identifier) && (!relative || exportHasArea(container))) {
        const QRectF inBox = fullscreenViewportInCurrentBoxViewportForAssetIdentifier(identifier);
        result.append({QStringLiteral("data-fullscreenViewports"),
                       QString::asprintf("%f,%f,%f,%f", inBox.x(), inBox.y(), inBox.width(), inBox.height())});
        result.append({QStringLiteral("data-fullscreenUrls"),
                       VTLWebRelativePathURLText(exportSubPathForImageAsset(asset, attributes, QStringLiteral("fscreen_")))});
        const QSizeF page = pageSizeForPageType(attributes.value(QLatin1String(kVTLHTMLExporterTemplatePageTypeKey)).toULongLong());
        // The image is scaled so that the fullscreen viewport fills the page. On a 1024x768 page,
        // a viewport of -0.25,0,1,1 gives x -256 and width 768, written as offset 256 and size
        // 768.
        QRectF q = pixelsViewport(fs, QSizeF(page.width() / fs.width(), page.height() / fs.height()), page);
        if (relative)
            q = VTLGeometryStandardizeRectWithSize(container, q);
        q = finiteOrZero(q);
        // Only a blank margin before the image goes out as an offset. A positive origin is already
        // cut away in the fullscreen file, so it is written as 0.
        result.append({QStringLiteral("data-fullscreenOffsets"), pair15(q.x() < 0 ? -q.x() : 0, q.y() < 0 ? -q.y() : 0)});
        result.append({QStringLiteral("data-fullscreenSizes"), pair15(q.width(), q.height())});
        // The reader puts it into a style: only a colour goes out.
        const QString colour = VTLCSSColorValueOrEmpty(fullscreenBackgroundColor());
        result.append({QStringLiteral("data-fullscreenBackgroundColor"), colour.isEmpty() ? QStringLiteral("transparent") : colour});
    }
    // The reader puts it into a url() of a style.
    result.append({QStringLiteral("data-urls"), VTLWebRelativePathURLText(exportSubPathForImageAsset(asset, attributes, QString()))});
    // The same rectangle as in the release CSS rule, so the reader and the stylesheet place the
    // picture alike. Unlike the fullscreen offsets, these keep their sign.
    QRectF r = cssBackgroundRectForExportForAssetIdentifier(identifier);
    if (relative)
        r = finiteOrZero(VTLGeometryStandardizeRectWithSize(reference, r));
    result.append({QStringLiteral("data-inlineOffsets"), pair15(r.x(), r.y())});
    result.append({QStringLiteral("data-inlineSizes"), pair15(r.width(), r.height())});
    return result;
}

QList<VTLCSSRuleRef> VTLContentImageBox::releaseCssRulesWithAttributes(const QVariantMap& attributes) const
{
    // The rule addresses the box element itself, as release output has no inner container.
    const VTLCSSRuleRef rule = VTLCSSRuleMake(boxSelectorForDOMIdentifier(domIdentifierWithAttributes(attributes)), QString());
    const QString identifier = imageAssetIdentifier();
    const QSizeF f = frame().size();
    if (showsRealImage() && exportHasArea(viewportForAssetIdentifier(identifier).size()) && exportHasArea(f)) {
        // The empty prefix yields the same path as data-urls, so both refer to one file.
        const QString path = exportSubPathForImageAsset(imageAsset(), attributes, QString());
        VTLCSSRuleAppendStyle(rule, QStringLiteral("background-image: url('%1');").arg(VTLWebRelativePathURLText(path)));
        const QRectF r = cssBackgroundRectForExportForAssetIdentifier(identifier);
        if (VTLHTMLExportServices::shared().shouldGenerateRelativeSizes(attributes)) {
            VTLCSSRuleAppendStyle(rule, VTLCSSBackgroundPositionRuleInPercent(r.x(), r.y(), f.width(), f.height(), r.width(), r.height()));
            VTLCSSRuleAppendStyle(rule, VTLCSSBackgroundSizeRuleInPercent(f.width(), f.height(), r.width(), r.height()));
        } else {
            // Position rounds down and size rounds up: -10.4 becomes -11 and 200.2 becomes 201, so
            // the picture starts no later and is no smaller than computed.
            VTLCSSRuleAppendStyle(rule, QString::asprintf("background-position: %.0fpx %.0fpx;", std::floor(r.x()), std::floor(r.y())));
            VTLCSSRuleAppendStyle(rule, QString::asprintf("background-size: %.0fpx %.0fpx;", std::ceil(r.width()), std::ceil(r.height())));
        }
    }
    // Outside the condition, so a box without an image still gets a rule with content.
    VTLCSSRuleAppendStyle(rule, QStringLiteral("background-repeat: no-repeat;"));
    return {rule};
}

bool VTLContentImageBox::showsRealImage() const
{
    // The cast yields null both for a missing asset and for one of another type, and either counts
    // as no real image. The editor's background declarations rely on this test too.
    const auto* asset = dynamic_cast<const VTLContentAsset*>(imageAsset().get());
    return !assignedAssetIdentifiers().isEmpty() && asset && !asset->isDefaultAsset();
}
