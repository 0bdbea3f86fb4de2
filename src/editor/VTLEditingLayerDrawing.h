// Drawing rules shared by the page editor's chrome layers: lines one device pixel wide (width
// 1 / contents scale), drawn without antialiasing, and custom layer properties that animate from
// what is on screen.
#pragma once

#include "platform/VTLLayer.h"

#include <QColor>

class QPainter;

// Prepares the painter for one-device-pixel strokes of the colour: pen width 1 / the layer's
// contents scale, antialiasing off, no brush.
void VTLEditingSetUpHairlinePainter(QPainter& painter, const VTLLayer& layer, const QColor& color);

// The width of a one-device-pixel line in the layer's units.
double VTLEditingHairlineWidth(const VTLLayer& layer);

// Device-pixel snapping (foundation/VTLPixelAlignment.h) where the painter maps axes onto device
// axes; in a rotated painter (a rotated selection host) there is no pixel grid to meet, and the
// snapped bounding box would lie outside the shape, so values are used as they are.
QRectF VTLEditingAlignRectToPixelCentres(const QPainter& painter, const QRectF& rect);
QRectF VTLEditingAlignRectToWholePixels(const QPainter& painter, const QRectF& rect);
QPointF VTLEditingAlignPointToPixelCentre(const QPainter& painter, const QPointF& point);

// An action that animates a changed key over the duration (ease-out), from the value painted at the
// moment of the change (the running animation's value, else the value before it) to the new value.
VTLActionPtr VTLEditingPresentationValueAnimation(double duration);
