// Geometry of the image pipeline: sizes, unit viewports and pixel rectangles. Rectangles are
// QRectF (x, y, width, height); whether y grows up or down is stated per function.
#pragma once

#include <QRectF>
#include <QSizeF>

// Each side rounded up to the next whole number.
QSizeF VTLImageGeometryCGSizeIntegral(const QSizeF& size);
// `size` scaled by one factor to fit `container` (enlarging as well as reducing); the factor goes
// to `scale` when given.
QSizeF VTLImageGeometryScaleSizeToContainSizePreservingAspectRatio(double* scale, const QSizeF& size,
                                                                  const QSizeF& container);
// rect in unit coordinates of size, and back.
QRectF VTLImageGeometryStandardizeRectWithSize(const QSizeF& size, const QRectF& rect);
QRectF VTLImageGeometryApplySizeToStandardizedRect(const QSizeF& size, const QRectF& unitRect);
// viewport (unit coordinates of parent) mapped into parent's coordinates.
QRectF VTLImageGeometryTransformViewportFromParentViewport(const QRectF& viewport, const QRectF& parent);
// The unit viewport of the centred crop of an image that fills a box of boxSize.
QRectF VTLImageGeometryStandardizedViewportForImageToFillBox(const QSizeF& imageSize, const QSizeF& boxSize);
// x, y rounded, width, height truncated, then cut to the image (0...size).
QRectF VTLImageGeometryIntegralRectClippedAgainstImageSize(const QSizeF& imageSize, const QRectF& rect);
// Flips between lower-left and upper-left origins within `height`.
QRectF VTLImageGeometryInvertRectYAxis(double height, const QRectF& rect);
// A rectangle of each side min(size side, rect side), centred in rect.
QRectF VTLImageGeometryCGRectGetCenterRectWithSize(const QSizeF& size, const QRectF& rect);
// Each edge of rect moved outwards to whole numbers.
QRectF VTLImageGeometryCGRectIntegral(const QRectF& rect);
