// Plane geometry of the editors, the content operations, the image pipeline and the inspector:
// angles, points, axis-aligned rects and sizes, unit rects and viewports, vertex lists and the
// outline of text highlights. Pure arithmetic on doubles; safe on any thread.
//
// Names that speak of above, under, top or left treat smaller y as higher (top-left, y-down).
// Angles are radians unless a name says degrees; a positive angle turns +x towards +y.
// Rects may have negative sizes: min and max are taken as Core Graphics does (min(x, x + w)).
// Division by zero sizes follows floating-point rules and is the caller's to avoid.
#pragma once

#include "foundation/VTLRect.h"

#include <QList>
#include <QPolygonF>
#include <QString>

// A vertex list: the points of a polygon, in order.
using VTLVertexList = QPolygonF;

// NSNotFound as a double (2^63): the component value of "not found" points and rects.
inline constexpr double kVTLGeometryNotFound = 9223372036854775808.0;

// Core Graphics style extremes of a rect, right for negative sizes too.
double VTLGeometryRectMinX(const QRectF& r);
double VTLGeometryRectMaxX(const QRectF& r);
double VTLGeometryRectMinY(const QRectF& r);
double VTLGeometryRectMaxY(const QRectF& r);

// Angles.
double VTLGeometryDegreesNormalize(double degrees);      // [0, 360)
double VTLGeometryRadiansToDegrees(double radians);      // [0, 360)
double VTLGeometryRadiansNormalize(double radians);      // (-pi, pi]
double VTLGeometryDegreesToRadians(double degrees);      // (-pi, pi]
bool VTLGeometrySnappableAngle(double radians);          // exactly 0, pi/2, pi or -pi/2 after normalising
double VTLGeometryAngleOfLineBetweenPoints(const QPointF& p1, const QPointF& p2);
double VTLGeometryAngleForLinesBetweenPoints(const QPointF& p1, const QPointF& p2, const QPointF& p3);
bool VTLGeometryLineIsFirstPointToTheLeftOfSecondPointWithAngle(double angle);
bool VTLGeometryLineIsFirstPointToTheRightOfSecondPointWithAngle(double angle);
bool VTLGeometryLineIsFirstPointAboveSecondPointWithAngle(double angle);
bool VTLGeometryLineIsFirstPointBelowSecondPointWithAngle(double angle);
bool VTLGeometryLineIsFirstPointToTheLeftOfSecondPoint(const QPointF& p1, const QPointF& p2);
bool VTLGeometryLineIsFirstPointToTheRightOfSecondPoint(const QPointF& p1, const QPointF& p2);
bool VTLGeometryLineIsFirstPointAboveSecondPoint(const QPointF& p1, const QPointF& p2);
bool VTLGeometryLineIsFirstPointBelowSecondPoint(const QPointF& p1, const QPointF& p2);
double VTLGeometryMiterLengthForJoinOfLineWidthAtAngle(double lineWidth, double angle);

// Points and vectors.
QPointF VTLGeometryRotatePointAroundPoint(const QPointF& point, const QPointF& centre, double angle);
QPointF VTLGeometryRotateVector(const QPointF& vector, double angle);
QPointF VTLGeometryScalePointFromPoint(const QPointF& point, const QPointF& anchor, double sx, double sy);
double VTLGeometryDistanceBetweenPoints(const QPointF& p1, const QPointF& p2);
QPointF VTLGeometryUnitVectorBetweenPoints(const QPointF& p1, const QPointF& p2);
// p2 moved further along the line from p1 by delta (backwards for a negative delta).
QPointF VTLGeometryGrowLineBetweenPointsByDistanceDelta(const QPointF& p1, const QPointF& p2, double delta);
QPointF VTLGeometryCGPointSum(const QPointF& a, const QPointF& b);
QPointF VTLGeometryNSPointSum(const QPointF& a, const QPointF& b);
QPointF VTLGeometryCGPointDiff(const QPointF& a, const QPointF& b);
QPointF VTLGeometryCGPointProduct(const QPointF& a, const QPointF& b);
QPointF VTLGeometryCGPointScale(const QPointF& point, double factor);
bool VTLGeometryPointInsideRectOrOnEdges(const QPointF& point, const QRectF& rect);
// Vertical classification only: 1 above the rect (y < rect.y), 2 below it, else 0.
int VTLPointRelativeToRect(const QPointF& point, const QRectF& rect);
QPointF VTLGeometryPointOfEllipseAtAngle(const QPointF& centre, double rx, double ry, double angle);
QPointF VTLGeometryInvertPointYAxis(const QPointF& point, double height);
QPointF VTLGeometryNotFoundNSPoint();
bool VTLGeometryNSPointNotFound(const QPointF& point);

// Axis-aligned rects and sizes.
QPointF VTLGeometryCGRectGetMidPoint(const QRectF& rect);
QRectF VTLGeometryCGRectGetBounds(const QRectF& rect);
QRectF VTLGeometryCGRectGetCenterRectWithSize(const QSizeF& size, const QRectF& rect);
QRectF VTLGeometryCGRectGetOuterCenteredRectWithSize(const QSizeF& size, const QRectF& rect);
QRectF VTLGeometryFrameForContentSizeCenteredInFrame(const QSizeF& size, const QRectF& frame);
QRectF VTLGeometryFrameCenterAlignedUnderGivenFrame(unsigned gap, unsigned height, const QRectF& frame);
QRectF VTLGeometryCGRectScaleSize(const QRectF& rect, double sx, double sy);
QRectF VTLGeometryCGRectSum(const QRectF& a, const QRectF& b);
QRectF VTLGeometryNSRectSum(const QRectF& a, const QRectF& b);
QRectF VTLGeometryCGRectDiff(const QRectF& a, const QRectF& b);
QRectF VTLGeometryCGRectProduct(const QRectF& a, const QRectF& b);
QRectF VTLGeometryCGRectQuotient(const QRectF& a, const QRectF& b);
QRectF VTLGeometryNSRectInvert(const QRectF& rect);
QRectF VTLGeometryCGRectNormalize(const QRectF& rect);
QRectF VTLGeometryNSRectNormalize(const QRectF& rect);
QRectF VTLGeometryCGRectRound(const QRectF& rect);  // halves away from zero
// The smallest rect with whole-point edges that encloses the rect (edges outwards).
QRectF VTLGeometryIntegralRect(const QRectF& rect);
QSizeF VTLGeometryCGSizeIntegral(const QSizeF& size);
QSizeF VTLGeometryRoundSizeEmphasizingWidth(const QSizeF& size);
QSizeF VTLGeometryRoundSizeEmphasizingHeight(const QSizeF& size);
// Fit inside the container; the scale goes to *scale when given.
QSizeF VTLGeometryScaleSizeToContainSizePreservingAspectRatio(double* scale, const QSizeF& size, const QSizeF& container);
// Cover the container; the scale goes to *scale when given.
QSizeF VTLGeometryScaleSizeToFillSizePreservingAspectRatio(double* scale, const QSizeF& size, const QSizeF& container);
QRectF VTLGeometryBoundingRectForPoints(const QPointF& p1, const QPointF& p2);
QRectF VTLGeometryInvertRectYAxis(const QRectF& rect, double height);
QRectF VTLGeometryNotFoundNSRect();
bool VTLGeometryNSRectNotFound(const QRectF& rect);
// (x, -y, w, h): applying it twice gives the rect back.
QRectF _VTLGeometryToggleYOffsetPrefix(const QRectF& rect);
QRectF VTLGeometryConvertRectFromTopLeft(const QRectF& rect);
QRectF VTLGeometryConvertRectToTopLeft(const QRectF& rect);
QRectF VTLGeometryTransformRectFromTopLeftNotation(const QRectF& rect);
// End points of a line of direction `angle` whose bounding rect is `rect`; angles outside
// [-pi, pi) give two zero points.
void VTLGeometryPointsFromBoundingRectWithAngle(double angle, const QRectF& rect, QPointF* start, QPointF* end);

// Unit rects, viewports and image framing.
QRectF VTLGeometryStandardizeRectWithSize(const QSizeF& size, const QRectF& rect);
QPointF VTLGeometryStandardizePointWithSize(const QSizeF& size, const QPointF& point);
QSizeF VTLGeometryStandardizeSizeWithSize(const QSizeF& a, const QSizeF& b);
QRectF VTLGeometryApplySizeToStandardizedRect(const QSizeF& size, const QRectF& unitRect);
// "x,y,w,h" (each read as a single-precision number; missing parts read as 0) times the size.
QRectF VTLGeometryApplySizeToStandardizedRectAsString(const QString& string, const QSizeF& size);
QRectF VTLGeometryTransformViewportFromParentViewport(const QRectF& viewport, const QRectF& parent);
QRectF VTLGeometryTransformViewportToParentViewport(const QRectF& viewport, const QRectF& parent);
bool VTLGeometryViewportFillsContentRect(const QRectF& viewport);
QRectF VTLGeometryStandardizedViewportForImageToFillBox(const QSizeF& imageSize, const QSizeF& boxSize);
QRectF VTLGeometryStandardizedViewportForImageToFitBox(const QSizeF& imageSize, const QSizeF& boxSize);
// Whole-pixel rect inside the image. A negative rounded origin becomes 0 and the part before 0 is
// cut from the size, so the rect never reaches past the image on either side.
QRectF VTLGeometryIntegralRectClippedAgainstImageSize(const QRectF& rect, const QSizeF& imageSize);
QRectF VTLGeometryCalculateSourceRectForImageBox(const QSizeF& boxSize, const QSizeF& displaySize,
                                                 const QPointF& offset, const QSizeF& pixelSize);
QSizeF VTLGeometryBackgroundSizeScaleForImageInFrameWithViewport(const QSizeF& imageSize, const QRectF& frame,
                                                                 const QRectF& viewport);
QSizeF VTLGeometryBackgroundSizeForImageInFrameWithViewport(const QSizeF& imageSize, const QRectF& frame,
                                                            const QRectF& viewport);
QPointF VTLGeometryBackgroundOriginForImageInFrameWithViewport(const QSizeF& imageSize, const QRectF& frame,
                                                               const QRectF& viewport);

// Vertex lists.
// (minX, minY), (minX, maxY), (maxX, maxY), (maxX, minY): not the VTLRect corner order.
VTLVertexList VTLGeometryVertexListForRect(const QRectF& rect);
VTLVertexList VTLGeometryVertexListByApplyingOriginToVertexList(const VTLVertexList& list, const QPointF& origin);
QRectF VTLGeometryBoundingRectForVertexList(const VTLVertexList& list);
// One or two polygons outlining a highlighted text range from its line boxes (text order,
// top-left coordinates); empty when no line box has a positive width.
QList<VTLVertexList> VTLGeometryEnclosingTextHighlightVerticesForLineBoxRects(const QList<QRectF>& lineBoxes);
