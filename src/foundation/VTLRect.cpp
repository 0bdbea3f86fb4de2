/*
 * Computes with frames turned about their centre. Containment turns the point back into the
 * unrotated frame, while intersection, the bounding box and the extremes work on the turned
 * corners. The corner order links VTLRectGetPoints, VTLRectTransformPoints and VTLRectFromPoints:
 * corners are taken out, mapped in place and rebuilt into a rectangle. That last step answers in
 * degrees, so its result needs converting before it goes back into the functions here that take
 * radians.
 */
#include "foundation/VTLRect.h"

#include "foundation/VTLGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

QPointF centreOf(const VTLRect& r)
{
    return QPointF(r.origin.x() + r.size.width() / 2.0, r.origin.y() + r.size.height() / 2.0);
}

// The corner order uses Core Graphics min and max, so negative sizes keep the order of edges.
void corners(const VTLRect& r, QPointF out[4])
{
    const QRectF frame(r.origin, r.size);
    const double minX = VTLGeometryRectMinX(frame), maxX = VTLGeometryRectMaxX(frame);
    const double minY = VTLGeometryRectMinY(frame), maxY = VTLGeometryRectMaxY(frame);
    out[0] = QPointF(minX, minY);
    out[1] = QPointF(maxX, minY);
    out[2] = QPointF(maxX, maxY);
    out[3] = QPointF(minX, maxY);
    // Skipping the rotation keeps the corners of an unturned frame free of rounding error.
    if (r.angle == 0.0)
        return;
    const QPointF c = centreOf(r);
    for (int i = 0; i < 4; ++i)
        out[i] = VTLGeometryRotatePointAroundPoint(out[i], c, r.angle);
}

} // namespace

bool VTLRectEqualToRect(const VTLRect& a, const VTLRect& b)
{
    // Compared number by number because Qt's own == on points and sizes is fuzzy. Equal-looking
    // rotations such as 0 and a full turn differ, and a NaN makes a rect unequal even to itself.
    return a.angle == b.angle && a.origin.x() == b.origin.x() && a.origin.y() == b.origin.y()
           && a.size.width() == b.size.width() && a.size.height() == b.size.height();
}

bool VTLRectContainsPoint(const VTLRect& rect, const QPointF& point)
{
    QPointF p = point;
    if (rect.angle != 0.0)
        p = VTLGeometryRotatePointAroundPoint(point, centreOf(rect), -rect.angle);
    return VTLGeometryPointInsideRectOrOnEdges(p, QRectF(rect.origin, rect.size));
}

bool VTLRectIntersectsRect(const VTLRect& a, const VTLRect& b)
{
    QPointF pa[4], pb[4];
    corners(a, pa);
    corners(b, pb);
    const QPointF* polygons[2] = {pa, pb};
    for (const QPointF* poly : polygons) {
        for (int i = 0; i < 4; ++i) {
            const QPointF& prev = poly[(i + 3) % 4];
            const QPointF& cur = poly[i];
            // The normal of the edge, left unscaled because only the order of the projections
            // matters. An edge of zero length projects everything to 0 and so separates nothing.
            const double nx = cur.y() - prev.y();
            const double ny = prev.x() - cur.x();
            double minA = 0, maxA = -2147483648.0, minB = 0, maxB = -2147483648.0;
            for (int k = 0; k < 4; ++k) {
                const double projA = nx * pa[k].x() + ny * pa[k].y();
                const double projB = nx * pb[k].x() + ny * pb[k].y();
                minA = k == 0 ? projA : std::min(minA, projA);
                minB = k == 0 ? projB : std::min(minB, projB);
                maxA = std::max(maxA, projA);
                maxB = std::max(maxB, projB);
            }
            // A gap on one normal proves the rects apart. For (0, 0, 10, 10) and (12, 0, 3, 10)
            // the first normal is (-10, 0): A covers -100 to 0, B covers -150 to -120, and -120 <
            // -100. The strict comparison lets touching edges count as an overlap.
            if (maxA < minB || maxB < minA)
                return false;
        }
    }
    return true;
}

void VTLRectGetPoints(QPointF points[4], const VTLRect& rect)
{
    corners(rect, points);
}

QPointF VTLRectGetMidPoint(const VTLRect& rect)
{
    return centreOf(rect);
}

double VTLRectGetMinX(const VTLRect& rect)
{
    // Each of the four extremes rebuilds the whole bounding box, so take the box once when several
    // are needed.
    return VTLRectGetBoundingBox(rect).x();
}

double VTLRectGetMaxX(const VTLRect& rect)
{
    const QRectF b = VTLRectGetBoundingBox(rect);
    return b.x() + b.width();
}

double VTLRectGetMinY(const VTLRect& rect)
{
    return VTLRectGetBoundingBox(rect).y();
}

double VTLRectGetMaxY(const VTLRect& rect)
{
    const QRectF b = VTLRectGetBoundingBox(rect);
    return b.y() + b.height();
}

QRectF VTLRectGetBoundingBox(const VTLRect& rect)
{
    QPointF p[4];
    corners(rect, p);
    // Any corner can be the extreme one after turning. A 4 x 2 frame at the origin, turned a
    // quarter, has its centre at (2, 1) and the box (1, -1, 2, 4).
    double minX = p[0].x(), maxX = p[0].x(), minY = p[0].y(), maxY = p[0].y();
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, p[i].x());
        maxX = std::max(maxX, p[i].x());
        minY = std::min(minY, p[i].y());
        maxY = std::max(maxY, p[i].y());
    }
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

QRectF VTLRectGetBounds(const VTLRect& rect)
{
    return QRectF(0, 0, rect.size.width(), rect.size.height());
}

void VTLRectTransformPoints(QPointF points[4], const QTransform& t)
{
    for (int i = 0; i < 4; ++i) {
        const double x = points[i].x(), y = points[i].y();
        // Only the affine part of the transform is applied; perspective terms are ignored.
        points[i] = QPointF(t.m11() * x + t.m21() * y + t.dx(), t.m12() * x + t.m22() * y + t.dy());
    }
}

VTLRect VTLRectFromPoints(const QPointF points[4])
{
    // The mean of the corners is the centre, which rotation leaves in place, so the unrotated
    // origin follows from it and the two side lengths. Corners (0, 0), (0, 4), (-2, 4), (-2, 0)
    // give centre (-1, 2), size 4 x 2, origin (-3, 1) and angle 90. Sheared or mirrored corners
    // lose that part of their shape, since only two lengths and one direction are kept.
    const QPointF c = 0.25 * points[0] + 0.25 * points[1] + 0.25 * points[2] + 0.25 * points[3];
    const double width = VTLGeometryDistanceBetweenPoints(points[0], points[1]);
    const double height = VTLGeometryDistanceBetweenPoints(points[1], points[2]);
    VTLRect r;
    r.size = QSizeF(width, height);
    r.origin = QPointF(c.x() - width / 2.0, c.y() - height / 2.0);
    r.angle = VTLGeometryDegreesNormalize(
        std::atan2(points[1].y() - points[0].y(), points[1].x() - points[0].x()) * 57.29577951308232);
    return r;
}

VTLRect VTLRectNormalize(const VTLRect& rect)
{
    VTLRect r = rect;
    if (r.size.width() < 0) {
        // The origin must move before the sign changes, as it needs the negative width. With x 30
        // and width -10 the result is x 20 and width 10; the centre stays at 25, so the angle
        // still fits.
        r.origin.setX(r.origin.x() + r.size.width());
        r.size.setWidth(-r.size.width());
    }
    if (r.size.height() < 0) {
        r.origin.setY(r.origin.y() + r.size.height());
        r.size.setHeight(-r.size.height());
    }
    return r;
}

VTLRect VTLRectByTransformingRectToCoordinateSpaceOfRect(const VTLRect& frame, const VTLRect& rect)
{
    // Only the centre is turned about the frame's centre. With frame (0, 0, 10, 10) at a quarter
    // turn, rect (8, 4, 2, 2) moves its centre from (9, 5) to (5, 9), giving origin (4, 8).
    const QPointF c = VTLGeometryRotatePointAroundPoint(centreOf(rect), centreOf(frame), frame.angle);
    VTLRect r;
    r.size = rect.size;
    r.origin = QPointF(c.x() - rect.size.width() / 2.0, c.y() - rect.size.height() / 2.0);
    // Replaces the angle of `rect` rather than adding to it, so a rotation it already had is
    // dropped.
    r.angle = frame.angle;
    return r;
}

QTransform VTLRectAffineTransformForRect(const VTLRect& rect)
{
    if (std::fabs(rect.angle) <= 1.1920928955078125e-07)
        return QTransform();
    const double c = std::cos(-rect.angle), s = std::sin(-rect.angle);
    // Turns about the coordinate origin, not the rect's centre, so a caller wanting the centre
    // fixed must add the translations.
    return QTransform(c, s, -s, c, 0, 0);
}
