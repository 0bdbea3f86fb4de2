/*
 * Stateless plane geometry over Qt's double types: angles, points, rects, sizes, viewports in unit
 * coordinates and corner lists. Angles are in radians unless a name says degrees. Functions built
 * on the RectMin and RectMax helpers accept negative sizes, while many others take x plus width as
 * the far edge. Ratios are plain divisions, in which a zero divisor gives infinity or NaN. The
 * largest routine, at the end, turns the line boxes of a text selection into outlines.
 */
#include "foundation/VTLGeometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

// Halves away from zero, as C's round().
double roundAway(double v)
{
    return std::round(v);
}

// The first number of `text` as strtof reads it, locale-independently: leading white space
// skipped, reading stops where the number cannot continue, 0 when there is none.
double readFloat(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    // from_chars takes neither leading white space nor a plus sign, so both are handled by hand.
    while (p < end && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // Read as a float and widened afterwards, so "0.1" gives about 0.1000000015. Text without a
    // number and a value outside float's range both give 0.
    float value = 0.0f;
    const auto result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ec != std::errc())
        return 0.0;
    return negative ? -double(value) : double(value);
}

} // namespace

// Taking the smaller of both edges makes negative sizes work: x 10 with width -4 spans 6 to 10.
double VTLGeometryRectMinX(const QRectF& r) { return std::min(r.x(), r.x() + r.width()); }
double VTLGeometryRectMaxX(const QRectF& r) { return std::max(r.x(), r.x() + r.width()); }
double VTLGeometryRectMinY(const QRectF& r) { return std::min(r.y(), r.y() + r.height()); }
double VTLGeometryRectMaxY(const QRectF& r) { return std::max(r.y(), r.y() + r.height()); }

// ---- Angles

double VTLGeometryDegreesNormalize(double d)
{
    if (d >= 360.0 || d < 0.0) {
        // fmod keeps the sign of its first argument, so a negative rest needs one more turn: -450
        // gives -90, then 270.
        d = std::fmod(d, 360.0);
        if (d < 0.0)
            d += 360.0;
    }
    return d;
}

double VTLGeometryRadiansToDegrees(double radians)
{
    return VTLGeometryDegreesNormalize(radians * 57.29577951308232);
}

double VTLGeometryRadiansNormalize(double r)
{
    // First into 0 (excluded) to 2π (included), then the upper half is turned down, so the result
    // lies above -π and up to π. 3π/2 becomes -π/2, -π becomes π, and 0 becomes 2π and then 0
    // again.
    if (r > kTwoPi || r <= 0.0) {
        r = std::fmod(r, kTwoPi);
        if (r <= 0.0)
            r += kTwoPi;
    }
    if (r > kPi)
        r -= kTwoPi;
    return r;
}

double VTLGeometryDegreesToRadians(double degrees)
{
    return VTLGeometryRadiansNormalize(degrees * 0.017453292519943295);
}

bool VTLGeometrySnappableAngle(double radians)
{
    const double r = VTLGeometryRadiansNormalize(radians);
    // Compared without tolerance after normalizing, so 2π counts as 0 and -π as π, but a value off
    // by a rounding error doesn't count.
    return r == 0.0 || r == kPi / 2.0 || r == kPi || r == -kPi / 2.0;
}

double VTLGeometryAngleOfLineBetweenPoints(const QPointF& p1, const QPointF& p2)
{
    return std::atan2(p2.y() - p1.y(), p2.x() - p1.x());
}

double VTLGeometryAngleForLinesBetweenPoints(const QPointF& p1, const QPointF& p2, const QPointF& p3)
{
    const double a = VTLGeometryDistanceBetweenPoints(p1, p2);
    const double b = VTLGeometryDistanceBetweenPoints(p1, p3);
    const double c = VTLGeometryDistanceBetweenPoints(p2, p3);
    // Law of cosines for the unsigned angle at `p1`. With (0, 0), (3, 0) and (0, 4) the sides are
    // 3, 4 and 5, so acos(0) gives π/2. If `p1` equals another point, 0 / 0 gives NaN.
    return std::acos((a * a + b * b - c * c) / (2.0 * a * b));
}

bool VTLGeometryLineIsFirstPointToTheLeftOfSecondPointWithAngle(double angle)
{
    // Expects an angle between -π and π, as atan2 gives it; a vertical line, ±π/2, counts as
    // right.
    return angle > -kPi / 2.0 && angle < kPi / 2.0;
}

bool VTLGeometryLineIsFirstPointToTheRightOfSecondPointWithAngle(double angle)
{
    return !VTLGeometryLineIsFirstPointToTheLeftOfSecondPointWithAngle(angle);
}

bool VTLGeometryLineIsFirstPointAboveSecondPointWithAngle(double angle)
{
    return angle > -kPi && angle < 0.0;
}

bool VTLGeometryLineIsFirstPointBelowSecondPointWithAngle(double angle)
{
    return !VTLGeometryLineIsFirstPointAboveSecondPointWithAngle(angle);
}

bool VTLGeometryLineIsFirstPointToTheLeftOfSecondPoint(const QPointF& p1, const QPointF& p2) { return p1.x() < p2.x(); }
bool VTLGeometryLineIsFirstPointToTheRightOfSecondPoint(const QPointF& p1, const QPointF& p2) { return p1.x() >= p2.x(); }
bool VTLGeometryLineIsFirstPointAboveSecondPoint(const QPointF& p1, const QPointF& p2) { return p1.y() < p2.y(); }
bool VTLGeometryLineIsFirstPointBelowSecondPoint(const QPointF& p1, const QPointF& p2) { return p1.y() >= p2.y(); }

double VTLGeometryMiterLengthForJoinOfLineWidthAtAngle(double lineWidth, double angle)
{
    // A right angle with width 10 gives 10 / sin(45°), about 14.14. At π the result is the width
    // itself, and it grows without bound as the angle nears 0.
    return lineWidth / std::sin(angle / 2.0);
}

// ---- Points and vectors

QPointF VTLGeometryRotateVector(const QPointF& v, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    // π/2 takes (1, 0) to (0, 1), which looks clockwise where y grows downwards.
    return QPointF(v.x() * c - v.y() * s, v.x() * s + v.y() * c);
}

QPointF VTLGeometryRotatePointAroundPoint(const QPointF& point, const QPointF& centre, double angle)
{
    return VTLGeometryRotateVector(point - centre, angle) + centre;
}

QPointF VTLGeometryScalePointFromPoint(const QPointF& p, const QPointF& anchor, double sx, double sy)
{
    return QPointF((p.x() - anchor.x()) * sx + anchor.x(), (p.y() - anchor.y()) * sy + anchor.y());
}

double VTLGeometryDistanceBetweenPoints(const QPointF& p1, const QPointF& p2)
{
    return std::hypot(p2.x() - p1.x(), p2.y() - p1.y());
}

QPointF VTLGeometryUnitVectorBetweenPoints(const QPointF& p1, const QPointF& p2)
{
    const double length = VTLGeometryDistanceBetweenPoints(p1, p2);
    // Equal points have length 0 and give NaN in both parts.
    return QPointF((p2.x() - p1.x()) / length, (p2.y() - p1.y()) / length);
}

QPointF VTLGeometryGrowLineBetweenPointsByDistanceDelta(const QPointF& p1, const QPointF& p2, double delta)
{
    // Continues the line past `p2`: (0, 0) to (3, 4) with delta 5 ends at (6, 8). A negative delta
    // pulls the end back.
    return p2 + VTLGeometryUnitVectorBetweenPoints(p1, p2) * delta;
}

QPointF VTLGeometryCGPointSum(const QPointF& a, const QPointF& b) { return a + b; }
QPointF VTLGeometryNSPointSum(const QPointF& a, const QPointF& b) { return a + b; }
QPointF VTLGeometryCGPointDiff(const QPointF& a, const QPointF& b) { return a - b; }
QPointF VTLGeometryCGPointProduct(const QPointF& a, const QPointF& b) { return QPointF(a.x() * b.x(), a.y() * b.y()); }
QPointF VTLGeometryCGPointScale(const QPointF& p, double factor) { return p * factor; }

bool VTLGeometryPointInsideRectOrOnEdges(const QPointF& p, const QRectF& r)
{
    return VTLGeometryRectMinX(r) <= p.x() && p.x() <= VTLGeometryRectMaxX(r) && VTLGeometryRectMinY(r) <= p.y()
           && p.y() <= VTLGeometryRectMaxY(r);
}

int VTLPointRelativeToRect(const QPointF& point, const QRectF& rect)
{
    // Only y is looked at: 1 before the rect, 2 beyond it, 0 within or on an edge. The height must
    // not be negative.
    if (point.y() < rect.y())
        return 1;
    if (point.y() > rect.y() + rect.height())
        return 2;
    return 0;
}

QPointF VTLGeometryPointOfEllipseAtAngle(const QPointF& centre, double rx, double ry, double angle)
{
    // The point lies on the ray at `angle`. `t` is the tangent of the ellipse's parameter and `g`
    // the size of its cosine; since tan repeats every half turn, the signs come from cos and sin
    // of the angle. With radii 2 and 1 at 45°, t is 2, g about 0.447, and both offsets are about
    // 0.894.
    const double t = std::tan(angle) * rx / ry;
    const double g = 1.0 / std::sqrt(t * t + 1.0);
    const double x = std::copysign(std::fabs(rx * g), std::cos(angle));
    const double y = std::copysign(std::fabs(g * t * ry), std::sin(angle));
    return QPointF(centre.x() + x, centre.y() + y);
}

QPointF VTLGeometryInvertPointYAxis(const QPointF& p, double height) { return QPointF(p.x(), height - p.y()); }
QPointF VTLGeometryNotFoundNSPoint() { return QPointF(kVTLGeometryNotFound, kVTLGeometryNotFound); }
bool VTLGeometryNSPointNotFound(const QPointF& p) { return p.x() == kVTLGeometryNotFound && p.y() == kVTLGeometryNotFound; }

// ---- Axis-aligned rects and sizes

QPointF VTLGeometryCGRectGetMidPoint(const QRectF& r)
{
    return QPointF(r.x() + r.width() / 2.0, r.y() + r.height() / 2.0);
}

QRectF VTLGeometryCGRectGetBounds(const QRectF& r) { return QRectF(0, 0, r.width(), r.height()); }

QRectF VTLGeometryCGRectGetCenterRectWithSize(const QSizeF& size, const QRectF& rect)
{
    // A side larger than the rect is cut to it: 100 x 20 in (0, 0, 60, 40) gives (0, 10, 60, 20).
    const QSizeF s(std::min(size.width(), rect.width()), std::min(size.height(), rect.height()));
    const QPointF m = VTLGeometryCGRectGetMidPoint(rect);
    return QRectF(m.x() - s.width() / 2.0, m.y() - s.height() / 2.0, s.width(), s.height());
}

QRectF VTLGeometryCGRectGetOuterCenteredRectWithSize(const QSizeF& size, const QRectF& rect)
{
    // Here the larger side wins, so the result may reach outside `rect`: 100 x 20 around (0, 0,
    // 60, 40) gives (-20, 0, 100, 40).
    const QSizeF s(std::max(size.width(), rect.width()), std::max(size.height(), rect.height()));
    const QPointF m = VTLGeometryCGRectGetMidPoint(rect);
    return QRectF(m.x() - s.width() / 2.0, m.y() - s.height() / 2.0, s.width(), s.height());
}

QRectF VTLGeometryFrameForContentSizeCenteredInFrame(const QSizeF& size, const QRectF& frame)
{
    return QRectF(frame.x() + (frame.width() - size.width()) / 2.0, frame.y() + (frame.height() - size.height()) / 2.0,
                  size.width(), size.height());
}

QRectF VTLGeometryFrameCenterAlignedUnderGivenFrame(unsigned gap, unsigned height, const QRectF& frame)
{
    return QRectF(frame.x(), frame.y() + frame.height() + gap, frame.width(), height);
}

QRectF VTLGeometryCGRectScaleSize(const QRectF& r, double sx, double sy)
{
    return QRectF(r.x(), r.y(), r.width() * sx, r.height() * sy);
}

QRectF VTLGeometryCGRectSum(const QRectF& a, const QRectF& b)
{
    // Adds field by field; this is no union of the two areas.
    return QRectF(a.x() + b.x(), a.y() + b.y(), a.width() + b.width(), a.height() + b.height());
}

QRectF VTLGeometryNSRectSum(const QRectF& a, const QRectF& b) { return VTLGeometryCGRectSum(a, b); }

QRectF VTLGeometryCGRectDiff(const QRectF& a, const QRectF& b)
{
    return QRectF(a.x() - b.x(), a.y() - b.y(), a.width() - b.width(), a.height() - b.height());
}

QRectF VTLGeometryCGRectProduct(const QRectF& a, const QRectF& b)
{
    return QRectF(a.x() * b.x(), a.y() * b.y(), a.width() * b.width(), a.height() * b.height());
}

QRectF VTLGeometryCGRectQuotient(const QRectF& a, const QRectF& b)
{
    return QRectF(a.x() / b.x(), a.y() / b.y(), a.width() / b.width(), a.height() / b.height());
}

QRectF VTLGeometryNSRectInvert(const QRectF& r) { return QRectF(-r.x(), -r.y(), -r.width(), -r.height()); }

QRectF VTLGeometryCGRectNormalize(const QRectF& rect)
{
    QRectF r = rect;
    if (r.width() < 0) {
        // QRectF::setX moves the left edge and keeps the right one, which changes the width, so
        // the width has to be set afterwards. x 10 with width -4 becomes x 6 with width 4.
        r.setX(rect.x() + rect.width());
        r.setWidth(-rect.width());
    }
    if (r.height() < 0) {
        r.setY(rect.y() + rect.height());
        r.setHeight(-rect.height());
    }
    return r;
}

QRectF VTLGeometryNSRectNormalize(const QRectF& rect) { return VTLGeometryCGRectNormalize(rect); }

QRectF VTLGeometryIntegralRect(const QRectF& rect)
{
    const QRectF r = rect.normalized();
    // Grows outwards to whole numbers, so the result contains the input: x 1.2 with width 2.5 ends
    // at 3.7 and becomes x 1 with width 3.
    const double x0 = std::floor(r.left()), y0 = std::floor(r.top());
    return QRectF(x0, y0, std::ceil(r.right()) - x0, std::ceil(r.bottom()) - y0);
}

QRectF VTLGeometryCGRectRound(const QRectF& r)
{
    return QRectF(roundAway(r.x()), roundAway(r.y()), roundAway(r.width()), roundAway(r.height()));
}

QSizeF VTLGeometryCGSizeIntegral(const QSizeF& s) { return QSizeF(std::ceil(s.width()), std::ceil(s.height())); }

QSizeF VTLGeometryRoundSizeEmphasizingWidth(const QSizeF& s)
{
    const double w = roundAway(s.width());
    // The height follows the rounded width to keep the proportions: 1.5 x 10 becomes 2 x 13, where
    // plain rounding would give 2 x 10.
    return QSizeF(w, roundAway(w / s.width() * s.height()));
}

QSizeF VTLGeometryRoundSizeEmphasizingHeight(const QSizeF& s)
{
    const double h = roundAway(s.height());
    return QSizeF(roundAway(h / s.height() * s.width()), h);
}

QSizeF VTLGeometryScaleSizeToContainSizePreservingAspectRatio(double* scale, const QSizeF& size, const QSizeF& container)
{
    double k;
    QSizeF result;
    // The relatively longer side limits the scale: 200 x 100 in 100 x 100 gives factor 0.5 and 100
    // x 50. That side is copied from the container, so rounding can't make it miss.
    if (size.width() / size.height() >= container.width() / container.height()) {
        k = container.width() / size.width();
        result = QSizeF(container.width(), size.height() * k);
    } else {
        k = container.height() / size.height();
        result = QSizeF(size.width() * k, container.height());
    }
    if (scale)
        *scale = k;
    return result;
}

QSizeF VTLGeometryScaleSizeToFillSizePreservingAspectRatio(double* scale, const QSizeF& size, const QSizeF& container)
{
    double k;
    QSizeF result;
    // The choice is reversed, so one side may overhang: 200 x 100 over 100 x 100 keeps factor 1
    // and overhangs in width.
    if (size.width() / size.height() > container.width() / container.height()) {
        k = container.height() / size.height();
        result = QSizeF(size.width() * k, container.height());
    } else {
        k = container.width() / size.width();
        result = QSizeF(container.width(), size.height() * k);
    }
    if (scale)
        *scale = k;
    return result;
}

QRectF VTLGeometryBoundingRectForPoints(const QPointF& p1, const QPointF& p2)
{
    return QRectF(std::min(p1.x(), p2.x()), std::min(p1.y(), p2.y()), std::fabs(p2.x() - p1.x()),
                  std::fabs(p2.y() - p1.y()));
}

QRectF VTLGeometryInvertRectYAxis(const QRectF& r, double height)
{
    // The far edge becomes the near one, hence the subtracted height: y 10 with height 20 in 100
    // gives y 70.
    return QRectF(r.x(), height - r.y() - r.height(), r.width(), r.height());
}

QRectF VTLGeometryNotFoundNSRect()
{
    return QRectF(kVTLGeometryNotFound, kVTLGeometryNotFound, kVTLGeometryNotFound, kVTLGeometryNotFound);
}

bool VTLGeometryNSRectNotFound(const QRectF& r)
{
    return r.x() == kVTLGeometryNotFound && r.y() == kVTLGeometryNotFound && r.width() == kVTLGeometryNotFound
           && r.height() == kVTLGeometryNotFound;
}

// Only the sign of y changes and the height plays no part, so the two conversions below are the
// same step and each undoes the other.
QRectF _VTLGeometryToggleYOffsetPrefix(const QRectF& r) { return QRectF(r.x(), -r.y(), r.width(), r.height()); }
QRectF VTLGeometryConvertRectFromTopLeft(const QRectF& r) { return _VTLGeometryToggleYOffsetPrefix(r); }
QRectF VTLGeometryConvertRectToTopLeft(const QRectF& r) { return _VTLGeometryToggleYOffsetPrefix(r); }
QRectF VTLGeometryTransformRectFromTopLeftNotation(const QRectF& r) { return r; }

void VTLGeometryPointsFromBoundingRectWithAngle(double a, const QRectF& r, QPointF* start, QPointF* end)
{
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    QPointF s, e;
    // The angle only picks the quadrant; the line then runs along a full diagonal of the rect. 0
    // and 45° both go from (x, y) to the opposite corner, 90° from (x + w, y) to (x, y + h).
    if (a >= 0 && a < kPi / 2.0) {
        s = QPointF(x, y), e = QPointF(x + w, y + h);
    } else if (a >= kPi / 2.0 && a < kPi) {
        s = QPointF(x + w, y), e = QPointF(x, y + h);
    } else if (a >= -kPi && a < -kPi / 2.0) {
        s = QPointF(x + w, y + h), e = QPointF(x, y);
    } else if (a >= -kPi / 2.0 && a < 0) {
        s = QPointF(x, y + h), e = QPointF(x + w, y);
    }
    if (start)
        *start = s;
    if (end)
        *end = e;
}

// ---- Unit rects, viewports and image framing

QRectF VTLGeometryStandardizeRectWithSize(const QSizeF& s, const QRectF& r)
{
    // (50, 20, 100, 40) in 200 x 100 becomes (0.25, 0.2, 0.5, 0.4);
    // VTLGeometryApplySizeToStandardizedRect reverses it.
    return QRectF(r.x() / s.width(), r.y() / s.height(), r.width() / s.width(), r.height() / s.height());
}

QPointF VTLGeometryStandardizePointWithSize(const QSizeF& s, const QPointF& p)
{
    return QPointF(p.x() / s.width(), p.y() / s.height());
}

QSizeF VTLGeometryStandardizeSizeWithSize(const QSizeF& a, const QSizeF& b)
{
    return QSizeF(a.width() / b.width(), a.height() / b.height());
}

QRectF VTLGeometryApplySizeToStandardizedRect(const QSizeF& s, const QRectF& r)
{
    return QRectF(r.x() * s.width(), r.y() * s.height(), r.width() * s.width(), r.height() * s.height());
}

QRectF VTLGeometryApplySizeToStandardizedRectAsString(const QString& string, const QSizeF& size)
{
    const QStringList parts = string.split(QLatin1Char(','));
    // Missing fields stay 0 and fields after the fourth are ignored.
    double v[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        v[i] = readFloat(parts.at(i));
    return VTLGeometryApplySizeToStandardizedRect(size, QRectF(v[0], v[1], v[2], v[3]));
}

QRectF VTLGeometryTransformViewportFromParentViewport(const QRectF& v, const QRectF& p)
{
    // `v` is given in units of `p`: (0.5, 0, 0.5, 1) within (0.2, 0, 0.4, 1) gives (0.4, 0, 0.2,
    // 1). The next function goes the other way.
    return QRectF(v.x() * p.width() + p.x(), v.y() * p.height() + p.y(), v.width() * p.width(),
                  v.height() * p.height());
}

QRectF VTLGeometryTransformViewportToParentViewport(const QRectF& v, const QRectF& p)
{
    return QRectF((v.x() - p.x()) / p.width(), (v.y() - p.y()) / p.height(), v.width() / p.width(),
                  v.height() / p.height());
}

bool VTLGeometryViewportFillsContentRect(const QRectF& v)
{
    // The viewport must lie within the unit square, edges included; x 0.5 with width 0.6 reaches
    // 1.1 and fails.
    return v.x() >= 0 && v.y() >= 0 && v.x() + v.width() <= 1 && v.y() + v.height() <= 1;
}

namespace {
QRectF centredViewport(const QSizeF& size)
{
    return QRectF((1.0 - size.width()) / 2.0, (1.0 - size.height()) / 2.0, size.width(), size.height());
}
} // namespace

QRectF VTLGeometryStandardizedViewportForImageToFillBox(const QSizeF& image, const QSizeF& box)
{
    // `q` is the image's aspect ratio over the box's. A 200 x 100 image for a square box has q 2,
    // so only the middle half of its width is used: (0.25, 0, 0.5, 1).
    const double q = (image.width() / box.width()) / (image.height() / box.height());
    return centredViewport(q > 1.0 ? QSizeF(1.0 / q, 1.0) : QSizeF(1.0, q));
}

QRectF VTLGeometryStandardizedViewportForImageToFitBox(const QSizeF& image, const QSizeF& box)
{
    const double q = (image.width() / box.width()) / (image.height() / box.height());
    // The viewport grows beyond the image instead of cropping it: 200 x 100 for a square box gives
    // (0, -0.5, 1, 2), which leaves empty bands above and below.
    return centredViewport(q >= 1.0 ? QSizeF(1.0, q) : QSizeF(1.0 / q, 1.0));
}

QRectF VTLGeometryIntegralRectClippedAgainstImageSize(const QRectF& rect, const QSizeF& imageSize)
{
    double w = rect.width() - std::fmod(rect.width(), 1.0);
    double h = rect.height() - std::fmod(rect.height(), 1.0);
    double x = roundAway(rect.x());
    double y = roundAway(rect.y());
    // The part before 0 is cut, so the far edge stays where the caller asked for it.
    if (x < 0) {
        // x -3 with width 10 becomes x 0 with width 7.
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    if (x + w > imageSize.width())
        w = imageSize.width() - x;
    if (y + h > imageSize.height())
        h = imageSize.height() - y;
    // A rect wholly outside the image has a negative size by now, which becomes 0: x 120 in an
    // image 100 wide leaves -20.
    return QRectF(x, y, std::max(0.0, w), std::max(0.0, h));
}

QRectF VTLGeometryCalculateSourceRectForImageBox(const QSizeF& box, const QSizeF& display, const QPointF& offset,
                                                 const QSizeF& pixel)
{
    // The share of the displayed image that the box shows, in pixels and at most all of it: box
    // 50, display 100 and 400 pixels give 200.
    const double width = std::min(box.width() / display.width(), 1.0) * pixel.width();
    const double height = std::min(box.height() / display.height(), 1.0) * pixel.height();
    const double x = -(pixel.width() / display.width() * offset.x());
    // Unlike x, y counts from the far edge. With box 50, display 100 and 400 pixels both ways,
    // offset x -10 gives 40 and offset y -10 gives -40 + 200 = 160.
    const double y = pixel.height() / display.height() * offset.y() + (pixel.height() - height);
    // NSIntegralRect: an empty rect becomes the zero rect, otherwise floor the origin, ceil the far edge.
    double c[4] = {0, 0, 0, 0};
    if (width > 0 && height > 0) {
        const double x0 = std::floor(x), y0 = std::floor(y);
        c[0] = x0;
        c[1] = y0;
        c[2] = std::ceil(x + width) - x0;
        c[3] = std::ceil(y + height) - y0;
    }
    for (double& v : c) {
        // Turns NaN, and the -0.0 that the negated x yields for offset 0, into a plain 0.
        if (v == 0.0 || std::isnan(v))
            v = 0.0;
    }
    return QRectF(c[0], c[1], c[2], c[3]);
}

QSizeF VTLGeometryBackgroundSizeScaleForImageInFrameWithViewport(const QSizeF& image, const QRectF& frame,
                                                                 const QRectF& viewport)
{
    // Image pixels per unit of the frame: 400 pixels, a viewport 0.5 wide and a frame of 100 give
    // 2.
    return QSizeF(image.width() * viewport.width() / frame.width(), image.height() * viewport.height() / frame.height());
}

QSizeF VTLGeometryBackgroundSizeForImageInFrameWithViewport(const QSizeF& image, const QRectF& frame,
                                                            const QRectF& viewport)
{
    const QSizeF s = VTLGeometryBackgroundSizeScaleForImageInFrameWithViewport(image, frame, viewport);
    // The image size cancels out, leaving frame over viewport: 400 / 2 is 200, as is 100 / 0.5.
    return QSizeF(image.width() / s.width(), image.height() / s.height());
}

QPointF VTLGeometryBackgroundOriginForImageInFrameWithViewport(const QSizeF& image, const QRectF& frame,
                                                               const QRectF& viewport)
{
    const QSizeF s = VTLGeometryBackgroundSizeScaleForImageInFrameWithViewport(image, frame, viewport);
    // Shifts the image so that the viewport's corner meets the frame's: viewport x 0.25 with 400
    // pixels and scale 2 gives -50.
    return QPointF(-(viewport.x() * image.width() / s.width()), -(viewport.y() * image.height() / s.height()));
}

// ---- Vertex lists

VTLVertexList VTLGeometryVertexListForRect(const QRectF& r)
{
    const double minX = VTLGeometryRectMinX(r), maxX = VTLGeometryRectMaxX(r);
    const double minY = VTLGeometryRectMinY(r), maxY = VTLGeometryRectMaxY(r);
    VTLVertexList list;
    list << QPointF(minX, minY) << QPointF(minX, maxY) << QPointF(maxX, maxY) << QPointF(maxX, minY);
    return list;
}

VTLVertexList VTLGeometryVertexListByApplyingOriginToVertexList(const VTLVertexList& list, const QPointF& origin)
{
    VTLVertexList result;
    result.reserve(list.size());
    for (const QPointF& p : list)
        result.append(p - origin);
    return result;
}

QRectF VTLGeometryBoundingRectForVertexList(const VTLVertexList& list)
{
    if (list.isEmpty())
        return QRectF();
    // The start values are the limits of a 32-bit int, so coordinates are expected to lie within
    // them.
    double minX = 2147483647.0, minY = 2147483647.0, maxX = -2147483648.0, maxY = -2147483648.0;
    for (const QPointF& p : list) {
        minX = std::min(minX, p.x());
        minY = std::min(minY, p.y());
        maxX = std::max(maxX, p.x());
        maxY = std::max(maxY, p.y());
    }
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

namespace {

double maxXOf(const QRectF& r) { return r.x() + r.width(); }
double maxYOf(const QRectF& r) { return r.y() + r.height(); }

// NSIntersectsRect: an overlap of positive area.
bool intersectsWithArea(const QRectF& a, const QRectF& b)
{
    if (a.width() <= 0 || a.height() <= 0 || b.width() <= 0 || b.height() <= 0)
        return false;
    // Strict comparisons, so rects that only share an edge don't intersect.
    return a.x() < maxXOf(b) && b.x() < maxXOf(a) && a.y() < maxYOf(b) && b.y() < maxYOf(a);
}

} // namespace

// Expects the boxes in reading order. One pass collects the overall bounds and joins the boxes of
// the first and of the last line into one rect each; the lines between count only through the
// bounds. The result is empty without a box of positive width, one rect for a single box, two
// rects when the first and last line are close but don't overlap, and otherwise one outline around
// everything.
QList<VTLVertexList> VTLGeometryEnclosingTextHighlightVerticesForLineBoxRects(const QList<QRectF>& lineBoxes)
{
    QList<QRectF> kept;
    for (const QRectF& r : lineBoxes) {
        if (r.width() > 0)
            kept.append(r);
    }
    if (kept.isEmpty())
        return {};

    QRectF first = kept.first();
    QRectF last = kept.last();
    double minX = 2147483647.0, minY = 2147483647.0, maxX = -2147483648.0, maxY = -2147483648.0;
    QRectF previous;
    bool firstLineClosed = false;
    // Index of the box that began the current run on one line, -1 while the line has a single box.
    int runStart = -1;
    for (int j = 0; j < kept.size(); ++j) {
        const QRectF& r = kept.at(j);
        minX = std::min(minX, r.x());
        minY = std::min(minY, r.y());
        maxX = std::max(maxX, maxXOf(r));
        maxY = std::max(maxY, maxYOf(r));
        if (j > 0) {
            // A box continues the line only if it starts right of the previous start and no
            // further than its end. After one from 10 to 30, a start at 30 continues, while 31 or
            // 10 begins a new line, as does a box lying lower with both edges.
            const bool newLine = (r.y() > previous.y() && maxYOf(r) > maxYOf(previous)) || r.x() > maxXOf(previous)
                                 || r.x() <= previous.x();
            if (!newLine) {
                if (runStart < 0)
                    runStart = j - 1;
                // Only a run that reaches the final box widens `last`.
                if (j == kept.size() - 1) {
                    const QPointF o = kept.at(runStart).topLeft();
                    last = QRectF(o.x(), o.y(), maxXOf(r) - o.x(), maxYOf(r) - o.y());
                }
            } else {
                if (!firstLineClosed && runStart >= 0) {
                    // All boxes before `j` belong to the first line here, so they are joined from
                    // their smallest origin to the previous box's far corner.
                    double ox = kept.at(0).x(), oy = kept.at(0).y();
                    for (int i = 1; i < j; ++i) {
                        ox = std::min(ox, kept.at(i).x());
                        oy = std::min(oy, kept.at(i).y());
                    }
                    first = QRectF(ox, oy, maxXOf(previous) - ox, maxYOf(previous) - oy);
                }
                firstLineClosed = true;
                runStart = -1;
            }
        }
        previous = r;
    }

    if (kept.size() == 1)
        return {VTLGeometryVertexListForRect(kept.first())};

    const QRectF& F = first;
    const QRectF& L = last;
    // Two rects are enough when the span from the first top to the last bottom is at most both
    // heights together and the rects don't overlap. Lines at 0 to 10 and 10 to 20 span 20 and stay
    // separate; with the last line at 20 to 30 the span is 30 and one outline is built.
    if (!((maxYOf(L) - F.y()) > (F.height() + L.height()) || intersectsWithArea(F, L))) {
        if (F.x() == L.x() && F.y() == L.y() && F.width() == L.width() && F.height() == L.height())
            return {VTLGeometryVertexListForRect(F)};
        return {VTLGeometryVertexListForRect(F), VTLGeometryVertexListForRect(L)};
    }

    // How far the first line is indented from the left bound, and how far the last line ends short
    // of the right one. A step under 6 is smoothed into a straight edge.
    const double d1 = std::fabs(minX - F.x());
    const double d2 = std::fabs(maxX - maxXOf(L));
    // Heights of the two steps. A first line at 0 to 10 and a last at 20 to 30 give 8 and 22: the
    // left step lies 2 inside the first line, the right one 2 inside the last.
    const double y1 = std::min(maxYOf(F) - 2.0, L.y());
    const double y2 = std::max(L.y() + 2.0, maxYOf(F));
    VTLVertexList v;
    if (d1 >= 6 && d2 >= 6) {
        // Goes down the left side, along the bottom and up the right side, with a step on each
        // side: eight corners.
        v << QPointF(F.x(), F.y()) << QPointF(F.x(), y1) << QPointF(minX, y1) << QPointF(minX, maxYOf(L))
          << QPointF(maxXOf(L), maxYOf(L)) << QPointF(maxXOf(L), y2) << QPointF(maxX, y2) << QPointF(maxX, F.y());
    } else if (d1 < 6 && d2 >= 6) {
        v << QPointF(minX, F.y()) << QPointF(minX, maxYOf(L)) << QPointF(maxXOf(L), maxYOf(L))
          << QPointF(maxXOf(L), y2) << QPointF(maxX, y2) << QPointF(maxX, F.y());
    } else if (d1 >= 6 && d2 < 6) {
        v << QPointF(F.x(), F.y()) << QPointF(F.x(), y1) << QPointF(minX, y1) << QPointF(minX, maxY)
          << QPointF(maxX, maxY) << QPointF(maxX, F.y());
    } else {
        // Both sides are nearly flush, so the bounds are the outline, as with several boxes side
        // by side on one line.
        v << QPointF(minX, minY) << QPointF(minX, maxY) << QPointF(maxX, maxY) << QPointF(maxX, minY);
    }
    return {v};
}
