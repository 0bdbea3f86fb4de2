// Geometry the image pipeline adds to the foundation's (foundation/VTLGeometry.h).
#pragma once

#include "foundation/VTLGeometry.h"

#include <QRect>
#include <QRectF>
#include <QSizeF>

// Each edge of rect moved outwards to whole numbers; edges a rounding error away from a whole
// number stay on it.
QRectF VTLImageGeometryCGRectIntegral(const QRectF& rect);
// The pixels a unit viewport (lower-left origin) covers in an image of imageSize, made integral
// and clipped to the image, as a rectangle of rows counted from the top; empty when the viewport
// lies wholly outside.
QRect VTLImageGeometryPixelRegionForViewport(const QSizeF& imageSize, const QRectF& viewport);
