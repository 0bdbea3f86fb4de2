/*
 * Chooses the back end for scaling and viewport extraction, and makes crops and reduced JPEG
 * decodings around it. Images go to the Core Image or IPP functions according to
 * VTLImageProcessingMethod(), with vImage taking over when IPP gives null, and the result gets the
 * source's colour information back. Drawable documents bypass the back ends and are painted at the
 * output size. VTLImageExtractionSource adds state on top: it keeps one decoding of a file and
 * feeds it to the same extraction function. To share one reduction, run the extractions once with
 * planning on, turn planning off, then run them again.
 */
#include "graphics/VTLImageScaling.h"

#include "graphics/VTLImageCI.h"
#include "graphics/VTLImageColorSpace.h"
#include "graphics/VTLImageDefaults.h"
#include "graphics/VTLImageGeometry.h"
#include "graphics/VTLImageIPP.h"
#include "graphics/VTLImageLoading.h"
#include "graphics/VTLImageProperties.h"
#include "graphics/VTLImageVImage.h"
#include "graphics/VTLJPEGCodec.h"

#include <QPainter>
#include <cmath>

// The fraction is dropped, so 1.9 selects method 1. Negative values pass through int64_t because
// converting a negative double straight to unsigned is undefined; -1 becomes 4294967295, which no
// back end answers to.
unsigned VTLImageProcessingMethod()
{
    const double m = VTLImageDefaultsNumberForKey(kVTLImageProcessingMethodKey);
    return m < 0 ? unsigned(int64_t(m)) : unsigned(m);
}

namespace {
QImage scaleAndSharpen(const QImage& image, double width, double height, double sharpening)
{
    switch (VTLImageProcessingMethod()) {
    case 1:
        return VTLImageCIScaleAndSharpen(image, width, height, sharpening);
    case 0: {
        QImage scaled = VTLImageIPPScaleAndSharpen(image, width, height, sharpening);
        // A null from the IPP back end means it declined the job, not that the scaling failed, so
        // vImage gets the same arguments.
        return scaled.isNull() ? VTLImageVImageScaleAndSharpen(image, width, height, sharpening) : scaled;
    }
    default:
        return {};
    }
}
} // namespace

QImage VTLImageScaleAndSharpen(const QImage& image, double width, double height, double sharpening)
{
    // The colour space and rendering intent stay with the pixels through every back end.
    return VTLImageWithColorInformationOf(scaleAndSharpen(image, width, height, sharpening), image);
}

namespace {
// The viewport of the image and the frame it fills once narrowed to the visible part.
void narrowToVisiblePart(const QRectF& viewport, const QRectF& frame, const QRectF& visibleRect, QRectF* v, QRectF* f)
{
    *v = viewport;
    *f = frame;
    // When part of the frame is visible, the viewport shrinks in the same proportion and the frame
    // becomes the visible size at the origin. For a 200 x 100 frame with (0, 0, 100, 100) visible,
    // the new frame is 100 x 100 and the viewport keeps half its width.
    if (visibleRect != frame) {
        const QRectF part = VTLGeometryStandardizeRectWithSize(frame.size(), visibleRect);
        *v = VTLGeometryTransformViewportFromParentViewport(part, viewport);
        *f = QRectF(QPointF(0, 0), visibleRect.size());
    }
}
} // namespace

QImage VTLImageExtractContentsOfStandardizedViewportFromImage(const QImage& image, double scale,
                                                              const QRectF& viewport, const QRectF& frame,
                                                              const QRectF& visibleRect)
{
    if (image.isNull())
        return {};
    QRectF v, f;
    narrowToVisiblePart(viewport, frame, visibleRect, &v, &f);
    QImage out;
    switch (VTLImageProcessingMethod()) {
    case 1:
        out = VTLImageCIExtractContentsOfStandardizedViewportFromImage(image, scale, v, f);
        break;
    case 0:
        out = VTLImageIPPExtractContentsOfStandardizedViewportFromImage(image, scale, v, f);
        // The fallback receives the already narrowed viewport and frame, so both back ends work on
        // the same part.
        if (out.isNull())
            out = VTLImageVImageExtractContentsOfStandardizedViewportFromImage(image, scale, v, f);
        break;
    default:
        break;
    }
    return VTLImageWithColorInformationOf(out, image);
}

QImage VTLImageExtractContentsOfStandardizedViewportFromMultiRepresentationImage(const VTLDrawableImage& image,
                                                                                 double scale, const QRectF& viewport,
                                                                                 const QRectF& frame,
                                                                                 const QRectF& visibleRect)
{
    if (image.isNull())
        return {};
    const QSizeF s = image.size();
    // The output covers the visible part alone, in pixels: the visible size times scale, made
    // whole.
    const QRect output = VTLImageGeometryCGRectIntegral(
        QRectF(0, 0, visibleRect.width() * scale, visibleRect.height() * scale)).toRect();
    if (output.isEmpty() || s.isEmpty())
        return {};
    const QRectF part = VTLGeometryStandardizeRectWithSize(frame.size(), visibleRect);
    const QRectF narrowed = VTLGeometryTransformViewportFromParentViewport(part, viewport);
    // Lower-left source rectangle in points, turned to the drawing's upper-left coordinates.
    const QRectF source = VTLGeometryInvertRectYAxis(
        VTLImageGeometryCGRectIntegral(VTLGeometryApplySizeToStandardizedRect(s, narrowed)), s.height());
    QImage out(output.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return {};
    // A new QImage holds uninitialised memory; whatever the drawing leaves uncovered has to be
    // transparent.
    out.fill(Qt::transparent);
    out.setColorSpace(VTLImageSharedSRGBColorSpace());
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    image.draw(painter, QRectF(output), source, 1.0, QPainter::CompositionMode_Source);
    // The painter has to let go of the image before it is returned.
    painter.end();
    return out;
}

// No y flip happens here because the viewport already has an upper-left origin, as QImage rows do.
// The intersection matters: QImage::copy would otherwise pad the part outside the image with blank
// pixels.
QImage VTLImageQuickExtractContentsOfStandardizedViewportFromImage(const QImage& image, const QRectF& viewport)
{
    if (image.isNull())
        return {};
    const QRect r = VTLImageGeometryCGRectIntegral(VTLGeometryApplySizeToStandardizedRect(QSizeF(image.size()), viewport))
                        .toRect()
                        .intersected(image.rect());
    return r.isEmpty() ? QImage() : image.copy(r);
}

QImage VTLImageExtractSquareImageFromImage(const QImage& image)
{
    if (image.isNull())
        return {};
    // Already square: the whole image is returned as a deep copy, detached from the caller's
    // pixels.
    if (image.width() == image.height())
        return image.copy();
    const double side = std::min(image.width(), image.height());
    const QSizeF size(image.size());
    const QRectF viewport = VTLGeometryStandardizedViewportForImageToFillBox(size, QSizeF(side, side));
    const QRect r = VTLImageGeometryCGRectIntegral(VTLGeometryApplySizeToStandardizedRect(size, viewport))
                        .toRect()
                        .intersected(image.rect());
    return image.copy(r);
}

// Nothing is read here; the file's type and stored size are looked up at the first extract().
VTLImageExtractionSource::VTLImageExtractionSource(const QUrl& url) : m_url(url)
{
}

// Compares the source region with the output size and picks the strongest reduction that still
// leaves at least the output's pixels on both sides. If the region is a whole 4000 x 3000 picture
// and the output 800 x 600, 1/8 leaves 499 pixels of width, too few, while 1/4 leaves 999 x 749,
// so the answer is 4.
int VTLImageExtractionSource::reductionForExtraction(const QSize& stored, double scale, const QRectF& viewport, const QRectF& frame,
                                                     const QRectF& visibleRect)
{
    if (!stored.isValid() || stored.isEmpty() || !std::isfinite(scale) || scale <= 0)
        return 1;
    QRectF v, f;
    narrowToVisiblePart(viewport, frame, visibleRect, &v, &f);
    const QRect region = VTLImageGeometryPixelRegionForViewport(QSizeF(stored), v);
    // The larger of the back ends' output sizes.
    const double W = std::ceil(std::ceil(f.width()) * scale), H = std::ceil(std::ceil(f.height()) * scale);
    // Written as !(W >= 1 && H >= 1) so that a NaN size is caught too; such sizes get the
    // unreduced answer.
    if (region.isEmpty() || !(W >= 1 && H >= 1) || !std::isfinite(W) || !std::isfinite(H))
        return 1;
    for (const int reduction : {8, 4, 2})
        // The codec rounds a reduced side down at worst: the region keeps at least this many pixels.
        if (std::floor(region.width() / double(reduction)) - 1 >= W && std::floor(region.height() / double(reduction)) - 1 >= H)
            return reduction;
    return 1;
}

// Works out the reduction this extraction allows, then either notes it (planning) or makes sure
// the kept decoding is fine enough and extracts from it.
QImage VTLImageExtractionSource::extract(double scale, const QRectF& viewport, const QRectF& frame, const QRectF& visibleRect)
{
    // Type and stored size are read once per source and kept for later calls.
    if (!m_examined) {
        m_examined = true;
        m_isJPEG = m_url.isLocalFile() && VTLImageGetImageUTIForURL(m_url) == kVTLImageTypeJPEG;
        m_stored = m_isJPEG ? VTLImageJPEGPixelSizeAtURL(m_url) : QSize();
    }
    // Only the libvips back end resamples what it is given alike whatever its size.
    const int allowed = m_isJPEG && VTLImageProcessingMethod() == 0
                            ? reductionForExtraction(m_stored, scale, viewport, frame, visibleRect)
                            : 1;
    // The plan keeps the smallest reduction asked for, since that one has enough pixels for the
    // rest: extractions allowing 8 and then 2 leave 2. Zero means nothing is planned yet, so it
    // must not enter the minimum.
    if (m_planning) {
        m_planned = m_planned ? std::min(m_planned, allowed) : allowed;
        return {};
    }
    // A failed decoding is final for this source; later calls return null without reading the file
    // again.
    if (m_failed)
        return {};
    // An extraction that was not part of the plan and needs more pixels than planned still gets
    // them.
    const int reduction = m_planned ? std::min(m_planned, allowed) : allowed;
    // Decodes when nothing is kept or the kept pixels are too coarse. A decoding at 1/2 also
    // serves a request that would accept 1/8.
    if (!m_reduction || reduction < m_reduction) {
        bool truncated = false;
        QImage decoded = m_isJPEG ? VTLImageLibJpegTurboLoadCGImageFromURLWithShrink(m_url, reduction, &truncated) : QImage();
        int made = reduction;
        // A JPEG that ends before its image does is damaged: the lenient decoders would fill the
        // rest with grey. Other data the strict decoder refuses goes to the decoder chain.
        if (decoded.isNull() && !truncated) {
            decoded = VTLImageLoadCGImageFromURL(m_url);
            // The decoder chain gives the full picture whatever reduction was asked, so it is
            // recorded as 1 and no later request decodes again.
            made = 1;
        }
        ++m_decodings;
        m_decoded = decoded;
        m_reduction = made;
        if (decoded.isNull()) {
            m_failed = true;
            return {};
        }
    }
    return VTLImageExtractContentsOfStandardizedViewportFromImage(m_decoded, scale, viewport, frame, visibleRect);
}
