#include "graphics/VTLImageScaling.h"

#include "graphics/VTLImageCI.h"
#include "graphics/VTLImageColorSpace.h"
#include "graphics/VTLImageDefaults.h"
#include "graphics/VTLImageGeometry.h"
#include "graphics/VTLImageIPP.h"
#include "graphics/VTLImageVImage.h"

#include <QPainter>
#include <cmath>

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

QImage VTLImageExtractContentsOfStandardizedViewportFromImage(const QImage& image, double scale,
                                                              const QRectF& viewport, const QRectF& frame,
                                                              const QRectF& visibleRect)
{
    if (image.isNull())
        return {};
    QRectF v = viewport;
    QRectF f = frame;
    if (visibleRect != frame) {
        const QRectF part = VTLGeometryStandardizeRectWithSize(frame.size(), visibleRect);
        v = VTLGeometryTransformViewportFromParentViewport(part, viewport);
        f = QRectF(QPointF(0, 0), visibleRect.size());
    }
    QImage out;
    switch (VTLImageProcessingMethod()) {
    case 1:
        out = VTLImageCIExtractContentsOfStandardizedViewportFromImage(image, scale, v, f);
        break;
    case 0:
        out = VTLImageIPPExtractContentsOfStandardizedViewportFromImage(image, scale, v, f);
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
    out.fill(Qt::transparent);
    out.setColorSpace(VTLImageSharedSRGBColorSpace());
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    image.draw(painter, QRectF(output), source, 1.0, QPainter::CompositionMode_Source);
    painter.end();
    return out;
}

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
