/*
 * Snaps geometry by carrying it into device space, rounding it there and carrying the result back
 * through the inverse transform. The QTransform forms hold the arithmetic; the painter forms
 * derive the transform afresh at each call and delegate, and the current-space forms pass on the
 * current painter. The transform must be invertible, because Qt's inverted() answers the identity
 * for a singular matrix and the result would then stay in device units.
 */
#include "foundation/VTLPixelAlignment.h"

#include "platform/VTLLayerGraphicsContext.h"

#include <QPaintDevice>
#include <QPainter>
#include <cmath>

namespace {

// Maps a size as a vector, so the translation is left out. Under a flipped transform with scale 2,
// a size of 10 x 5 becomes 20 x -10; the sign is cancelled again on the way back.
QSizeF sizeToDevice(const QTransform& t, const QSizeF& s)
{
    return QSizeF(t.m11() * s.width() + t.m21() * s.height(), t.m12() * s.width() + t.m22() * s.height());
}

QSizeF sizeFromDevice(const QTransform& t, const QSizeF& s)
{
    return sizeToDevice(t.inverted(), s);
}

// The bounding box of the mapped rect, with positive size.
QRectF rectThrough(const QTransform& t, const QRectF& r)
{
    // Under a rotation this box is larger than the rect itself, so a rect carried there and back
    // grows; with plain scales and flips it does not.
    return t.mapRect(r.normalized());
}

} // namespace

QTransform VTLPixelUserToDeviceTransform(const QPainter* painter)
{
    // Without a painter or an active device there is no scale to read, so snapping falls back to
    // whole user units.
    if (!painter || !painter->device())
        return QTransform();
    const QPaintDevice* device = painter->device();
    const double deviceHeight = device->height() * device->devicePixelRatioF();
    // Qt's device y grows downwards; the alignment rules expect it upwards.
    return painter->deviceTransform() * QTransform(1, 0, 0, -1, 0, deviceHeight);
}

QSizeF VTLPixelDeviceScaleForContext(const QTransform& t)
{
    // The lengths of the mapped unit vectors, so a rotated context still reports its true scale:
    // m11 = 0 and m12 = 2 give 2 for x.
    return QSizeF(std::sqrt(t.m11() * t.m11() + t.m12() * t.m12()), std::sqrt(t.m21() * t.m21() + t.m22() * t.m22()));
}

QSizeF VTLPixelDeviceScaleForContext(const QPainter* painter)
{
    return VTLPixelDeviceScaleForContext(VTLPixelUserToDeviceTransform(painter));
}

double VTLPixelDeviceInsetForContext(const QTransform& t)
{
    // Measured along user x only, so it holds for y just when both scales are equal. Scale 2 gives
    // 0.25.
    return 0.5 / std::sqrt(t.m11() * t.m11() + t.m12() * t.m12());
}

double VTLPixelDeviceInsetForContext(const QPainter* painter)
{
    return VTLPixelDeviceInsetForContext(VTLPixelUserToDeviceTransform(painter));
}

QPointF VTLPixelAlignPointToUserSpace(const QTransform& t, const QPointF& point)
{
    const QPointF d = t.map(point);
    // The two axes treat boundaries differently: device (3.0, 4.0) goes to (3.5, 3.5), the higher
    // pixel in x but the lower one in y.
    return t.inverted().map(QPointF(std::round(d.x() - 0.5) + 0.5, std::ceil(d.y()) - 0.5));
}

QPointF VTLPixelAlignIntegralPointToUserSpace(const QTransform& t, const QPointF& point)
{
    const QPointF d = t.map(point);
    // Halves go up in x but down in y: device (4.5, 4.5) becomes (5, 4).
    return t.inverted().map(QPointF(std::round(d.x()), std::ceil(d.y() - 0.5)));
}

QSizeF VTLPixelAlignSizeToUserSpace(const QTransform& t, const QSizeF& size)
{
    const QSizeF d = sizeToDevice(t, size);
    // A side shorter than half a device pixel rounds to 0, so a thin size can vanish.
    return sizeFromDevice(t, QSizeF(std::round(d.width()), std::round(d.height())));
}

QRectF VTLPixelAlignRectToUserSpace(const QTransform& t, const QRectF& rect)
{
    const QRectF d = rectThrough(t, rect);
    // Both vertical edges are snapped from their own positions and the width is their difference,
    // so rects sharing an edge still share it afterwards.
    const double x0 = std::round(d.x() - 0.5);
    const double x1 = std::round(d.x() + d.width() - 0.5);
    const double y = std::ceil(d.y() + d.height()) - 0.5;
    // The rect starts at its upper edge, so its height is negative until rectThrough normalises
    // it. For device y from 2.3 to 7.3, y is 7.5 and the height round(-5.2) = -5, giving edges at
    // 2.5 and 7.5.
    const QRectF aligned(x0 + 0.5, y, x1 - x0, std::round(d.y() - y));
    return rectThrough(t.inverted(), aligned);
}

QRectF VTLPixelAlignIntegralRectToUserSpace(const QTransform& t, const QRectF& rect)
{
    const QRectF d = rectThrough(t, rect);
    const double x0 = std::round(d.x());
    const double x1 = std::round(d.x() + d.width());
    // Holds the upper edge negated, so that floor sends halves downwards. An upper edge of 7.3
    // gives floor(-6.8) = -7, and with a lower edge of 2.3 the height is round(-4.7) = -5, so the
    // rect spans 2 to 7.
    const double top = std::floor(0.5 - (d.y() + d.height()));
    const QRectF aligned(x0, -top, x1 - x0, std::round(d.y() + top));
    return rectThrough(t.inverted(), aligned);
}

QPointF VTLPixelAlignPointToUserSpace(const QPainter* p, const QPointF& point)
{
    return VTLPixelAlignPointToUserSpace(VTLPixelUserToDeviceTransform(p), point);
}

QPointF VTLPixelAlignIntegralPointToUserSpace(const QPainter* p, const QPointF& point)
{
    return VTLPixelAlignIntegralPointToUserSpace(VTLPixelUserToDeviceTransform(p), point);
}

QSizeF VTLPixelAlignSizeToUserSpace(const QPainter* p, const QSizeF& size)
{
    return VTLPixelAlignSizeToUserSpace(VTLPixelUserToDeviceTransform(p), size);
}

QRectF VTLPixelAlignRectToUserSpace(const QPainter* p, const QRectF& rect)
{
    return VTLPixelAlignRectToUserSpace(VTLPixelUserToDeviceTransform(p), rect);
}

QRectF VTLPixelAlignIntegralRectToUserSpace(const QPainter* p, const QRectF& rect)
{
    return VTLPixelAlignIntegralRectToUserSpace(VTLPixelUserToDeviceTransform(p), rect);
}

QPointF VTLPixelAlignPointToCurrentUserSpace(const QPointF& point)
{
    // A null current painter is passed on unchecked, since VTLPixelUserToDeviceTransform accepts
    // it. No flip happens in that case, so the y rule is applied to user y as it stands.
    return VTLPixelAlignPointToUserSpace(VTLLayerGraphicsContext::current(), point);
}

QPointF VTLPixelAlignIntegralPointToCurrentUserSpace(const QPointF& point)
{
    return VTLPixelAlignIntegralPointToUserSpace(VTLLayerGraphicsContext::current(), point);
}

QSizeF VTLPixelAlignSizeToCurrentUserSpace(const QSizeF& size)
{
    return VTLPixelAlignSizeToUserSpace(VTLLayerGraphicsContext::current(), size);
}

QRectF VTLPixelAlignRectToCurrentUserSpace(const QRectF& rect)
{
    return VTLPixelAlignRectToUserSpace(VTLLayerGraphicsContext::current(), rect);
}

QRectF VTLPixelAlignIntegralRectToCurrentUserSpace(const QRectF& rect)
{
    return VTLPixelAlignIntegralRectToUserSpace(VTLLayerGraphicsContext::current(), rect);
}
