// Snapping of user-space points, sizes and rects to whole device pixels (crisp fills) or to device
// pixel centres (crisp one-pixel strokes), on surfaces of any backing scale.
//
// The rules are written for a device space whose y grows upwards. The forms taking a QTransform
// take that user-to-device transform directly; the forms taking a QPainter derive it from the
// painter (its device transform followed by a flip of the device's pixel height, which keeps the
// pixel grid); the "ToCurrentUserSpace" forms use the current painter (VTLLayerGraphicsContext),
// the identity when there is none. round() rounds halves away from zero.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

class QPainter;

// The y-up user-to-device transform of a painter (identity for nullptr).
QTransform VTLPixelUserToDeviceTransform(const QPainter* painter);

// Device pixels per user unit along x and y.
QSizeF VTLPixelDeviceScaleForContext(const QTransform& userToDevice);
QSizeF VTLPixelDeviceScaleForContext(const QPainter* painter);
// Half a device pixel in user units.
double VTLPixelDeviceInsetForContext(const QTransform& userToDevice);
double VTLPixelDeviceInsetForContext(const QPainter* painter);

// Centre of a device pixel: device (round(dx - 0.5) + 0.5, ceil(dy) - 0.5).
QPointF VTLPixelAlignPointToUserSpace(const QTransform& userToDevice, const QPointF& point);
QPointF VTLPixelAlignPointToUserSpace(const QPainter* painter, const QPointF& point);
QPointF VTLPixelAlignPointToCurrentUserSpace(const QPointF& point);
// Pixel corner: device (round(dx), ceil(dy - 0.5)).
QPointF VTLPixelAlignIntegralPointToUserSpace(const QTransform& userToDevice, const QPointF& point);
QPointF VTLPixelAlignIntegralPointToUserSpace(const QPainter* painter, const QPointF& point);
QPointF VTLPixelAlignIntegralPointToCurrentUserSpace(const QPointF& point);
// Device size (round(dw), round(dh)).
QSizeF VTLPixelAlignSizeToUserSpace(const QTransform& userToDevice, const QSizeF& size);
QSizeF VTLPixelAlignSizeToUserSpace(const QPainter* painter, const QSizeF& size);
QSizeF VTLPixelAlignSizeToCurrentUserSpace(const QSizeF& size);
// Edges on device pixel centres, for strokes.
QRectF VTLPixelAlignRectToUserSpace(const QTransform& userToDevice, const QRectF& rect);
QRectF VTLPixelAlignRectToUserSpace(const QPainter* painter, const QRectF& rect);
QRectF VTLPixelAlignRectToCurrentUserSpace(const QRectF& rect);
// Edges on device pixel boundaries, for fills.
QRectF VTLPixelAlignIntegralRectToUserSpace(const QTransform& userToDevice, const QRectF& rect);
QRectF VTLPixelAlignIntegralRectToUserSpace(const QPainter* painter, const QRectF& rect);
QRectF VTLPixelAlignIntegralRectToCurrentUserSpace(const QRectF& rect);
