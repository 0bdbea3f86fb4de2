// The rotated rectangle of a page element: the axis-aligned frame (origin, size) turned by `angle`
// radians about its centre (origin + size / 2), so rotation never moves the centre. A positive
// angle turns +x towards +y (clockwise on the y-down page).
//
// Corners are always taken in this order, each turned about the centre:
// 0 = (minX, minY), 1 = (maxX, minY), 2 = (maxX, maxY), 3 = (minX, maxY) of the unrotated frame.
//
// All functions are pure value arithmetic on doubles, safe on any thread, and allocate nothing.
#pragma once

#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>
#include <QVariant>

struct VTLRect
{
    QPointF origin;  // top-left corner of the frame before rotation
    QSizeF size;     // may be negative until normalised
    double angle = 0.0;  // radians, about the centre
};
Q_DECLARE_METATYPE(VTLRect)

// The boxed type's encoding, as stored values of older projects name it.
inline constexpr const char* kVTLRectTypeEncoding = "{_VTLRect={CGPoint=dd}{CGSize=dd}d}";

inline constexpr VTLRect VTLRectZero{};

inline VTLRect VTLRectMake(double x, double y, double width, double height, double angle = 0.0)
{
    return VTLRect{QPointF(x, y), QSizeF(width, height), angle};
}

// Exact comparison of all five numbers.
bool VTLRectEqualToRect(const VTLRect& a, const VTLRect& b);
// The point turned by -angle about the centre, then tested against the unrotated frame, edges
// inside; negative sizes work.
bool VTLRectContainsPoint(const VTLRect& rect, const QPointF& point);
// Separating-axis test of the two turned rectangles; touching counts as intersecting.
bool VTLRectIntersectsRect(const VTLRect& a, const VTLRect& b);
// Writes the four turned corners in corner order.
void VTLRectGetPoints(QPointF points[4], const VTLRect& rect);
QPointF VTLRectGetMidPoint(const VTLRect& rect);
double VTLRectGetMinX(const VTLRect& rect);
double VTLRectGetMaxX(const VTLRect& rect);
double VTLRectGetMinY(const VTLRect& rect);
double VTLRectGetMaxY(const VTLRect& rect);
// Axis-aligned bounding box of the turned corners.
QRectF VTLRectGetBoundingBox(const VTLRect& rect);
// (0, 0, width, height).
QRectF VTLRectGetBounds(const VTLRect& rect);
// Applies `t` to each of the four points in place.
void VTLRectTransformPoints(QPointF points[4], const QTransform& t);
// Rebuilds a rectangle from four corners in corner order. NOTE: the answer's angle is in DEGREES,
// in [0, 360), unlike VTLRect.angle everywhere else; callers hand it to frame setters that store
// degrees.
VTLRect VTLRectFromPoints(const QPointF points[4]);
// Negative sizes made positive by moving the origin; the angle kept.
VTLRect VTLRectNormalize(const VTLRect& rect);
// `rect`, given in the unrotated coordinates of `frame`, carried along by frame's rotation.
VTLRect VTLRectByTransformingRectToCoordinateSpaceOfRect(const VTLRect& frame, const VTLRect& rect);
// Identity for |angle| <= 2^-23, else the rotation by -angle.
QTransform VTLRectAffineTransformForRect(const VTLRect& rect);

// Boxing in QVariant (the form rects travel in through key-value coding and collections).
inline QVariant VTLRectValue(const VTLRect& rect) { return QVariant::fromValue(rect); }
inline VTLRect VTLRectFromValue(const QVariant& value) { return value.value<VTLRect>(); }
