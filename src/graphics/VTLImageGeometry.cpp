#include "graphics/VTLImageGeometry.h"

#include <algorithm>
#include <cmath>

QSizeF VTLImageGeometryCGSizeIntegral(const QSizeF& size)
{
    return QSizeF(std::ceil(size.width()), std::ceil(size.height()));
}

QSizeF VTLImageGeometryScaleSizeToContainSizePreservingAspectRatio(double* scale, const QSizeF& size,
                                                                  const QSizeF& container)
{
    double k = 0;
    if (size.width() > 0 && size.height() > 0 && container.height() > 0) {
        const bool relativelyWider = size.width() / size.height() >= container.width() / container.height();
        k = relativelyWider ? container.width() / size.width() : container.height() / size.height();
    }
    if (scale)
        *scale = k;
    return QSizeF(size.width() * k, size.height() * k);
}

QRectF VTLImageGeometryStandardizeRectWithSize(const QSizeF& size, const QRectF& rect)
{
    return QRectF(rect.x() / size.width(), rect.y() / size.height(), rect.width() / size.width(),
                  rect.height() / size.height());
}

QRectF VTLImageGeometryApplySizeToStandardizedRect(const QSizeF& size, const QRectF& unitRect)
{
    return QRectF(unitRect.x() * size.width(), unitRect.y() * size.height(), unitRect.width() * size.width(),
                  unitRect.height() * size.height());
}

QRectF VTLImageGeometryTransformViewportFromParentViewport(const QRectF& viewport, const QRectF& parent)
{
    return QRectF(viewport.x() * parent.width() + parent.x(), viewport.y() * parent.height() + parent.y(),
                  viewport.width() * parent.width(), viewport.height() * parent.height());
}

QRectF VTLImageGeometryStandardizedViewportForImageToFillBox(const QSizeF& imageSize, const QSizeF& boxSize)
{
    const double rx = imageSize.width() / boxSize.width();
    const double ry = imageSize.height() / boxSize.height();
    const double r = rx / ry;
    const QSizeF s = r > 1 ? QSizeF(1 / r, 1) : QSizeF(1, r);
    return QRectF(QPointF((1 - s.width()) / 2, (1 - s.height()) / 2), s);
}

QRectF VTLImageGeometryIntegralRectClippedAgainstImageSize(const QSizeF& imageSize, const QRectF& rect)
{
    double x = std::round(rect.x()), y = std::round(rect.y());
    double w = std::trunc(rect.width()), h = std::trunc(rect.height());
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    w = std::min(w, imageSize.width() - x);
    h = std::min(h, imageSize.height() - y);
    return QRectF(x, y, std::max(0.0, w), std::max(0.0, h));
}

QRectF VTLImageGeometryInvertRectYAxis(double height, const QRectF& rect)
{
    return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

QRectF VTLImageGeometryCGRectGetCenterRectWithSize(const QSizeF& size, const QRectF& rect)
{
    const QSizeF s(std::min(size.width(), rect.width()), std::min(size.height(), rect.height()));
    return QRectF(rect.x() + (rect.width() - s.width()) / 2, rect.y() + (rect.height() - s.height()) / 2, s.width(),
                  s.height());
}

QRectF VTLImageGeometryCGRectIntegral(const QRectF& rect)
{
    // Edges a rounding error away from a whole number stay on it.
    constexpr double kEpsilon = 1e-9;
    const double x0 = std::floor(rect.left() + kEpsilon), y0 = std::floor(rect.top() + kEpsilon);
    const double x1 = std::ceil(rect.right() - kEpsilon), y1 = std::ceil(rect.bottom() - kEpsilon);
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}
