/*
 * Rounds rectangles to whole pixels and turns unit viewports into pixel rectangles counted from
 * the top row.
 */
#include "graphics/VTLImageGeometry.h"

#include <cmath>

QRectF VTLImageGeometryCGRectIntegral(const QRectF& rect)
{
    // Without the tolerance a right edge at 10.0000000001 would round up to 11; with it, the edge
    // stays at 10.
    constexpr double kEpsilon = 1e-9;
    const double x0 = std::floor(rect.left() + kEpsilon), y0 = std::floor(rect.top() + kEpsilon);
    const double x1 = std::ceil(rect.right() - kEpsilon), y1 = std::ceil(rect.bottom() - kEpsilon);
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

QRect VTLImageGeometryPixelRegionForViewport(const QSizeF& imageSize, const QRectF& viewport)
{
    const QRectF r = VTLGeometryIntegralRectClippedAgainstImageSize(
        VTLGeometryApplySizeToStandardizedRect(imageSize, viewport), imageSize);
    if (r.isEmpty())
        return QRect();
    return VTLGeometryInvertRectYAxis(r, imageSize.height()).toRect();
}
