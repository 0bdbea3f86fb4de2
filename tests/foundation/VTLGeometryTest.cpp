/*
 * Compares geometry, pixel alignment and drawing functions with values worked out beforehand.
 * Results of different types go as QVariants into one table, where sameValue allows for rounding.
 * Highlight outlines are compared as ordered vertex lists, so the starting corner and the
 * direction count as well. The drawing tests question paths and sizes directly, or paint into
 * small transparent images and read pixels back once the painter has been destroyed.
 */
#include "foundation/VTLDrawing.h"
#include "foundation/VTLGeometry.h"
#include "foundation/VTLPixelAlignment.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The tolerance is absolute and meant for the small coordinates used here; at very large values,
// neighbouring doubles lie further apart than 1e-9.
bool near(double a, double b) { return std::fabs(a - b) < 1e-9; }

// Values compared with a small tolerance, so corner positions survive rounding of sin and cos.
bool sameValue(const QVariant& a, const QVariant& b)
{
    // No conversion between types: a double result needs 90.0 in the table, since 90 would be
    // stored as an int and fail.
    if (a.userType() != b.userType())
        return false;
    switch (a.userType()) {
    case QMetaType::Double: return near(a.toDouble(), b.toDouble());
    case QMetaType::Bool: return a.toBool() == b.toBool();
    case QMetaType::QPointF: return near(a.toPointF().x(), b.toPointF().x()) && near(a.toPointF().y(), b.toPointF().y());
    case QMetaType::QSizeF:
        return near(a.toSizeF().width(), b.toSizeF().width()) && near(a.toSizeF().height(), b.toSizeF().height());
    case QMetaType::QRectF: {
        const QRectF x = a.toRectF(), y = b.toRectF();
        return near(x.x(), y.x()) && near(x.y(), y.y()) && near(x.width(), y.width()) && near(x.height(), y.height());
    }
    // Integers end here, and so do lists of points. Lists are compared item by item with Qt's own
    // equality instead of near, and their length and order must agree.
    default: return a == b;
    }
}

// Both values are computed while the table is being built, so the loop only compares them; the
// name tells which row failed.
struct Case
{
    const char* name;
    QVariant actual;
    QVariant expected;
};

// Puts the four corners into one list, so that a single row checks their positions and their
// order.
QVariant pointsOf(const VTLRect& r)
{
    QPointF p[4];
    VTLRectGetPoints(p, r);
    return QVariantList{p[0], p[1], p[2], p[3]};
}

// Turns a vertex list into the list form of QVariant, so both sides of an outline check are
// compared in the same way.
QVariant variantOf(const QList<QPointF>& list)
{
    QVariantList out;
    for (const QPointF& p : list)
        out.append(p);
    return out;
}

} // namespace

// Two rows need a drawing to follow. The square of side 10 turned by 45 degrees about (5, 5)
// reaches only 7.07 along each axis, so its bounding box overlaps the square at (11.5, 11.5) while
// the diamond does not. In the frame rotation row, a half turn about the frame's centre (2, 1)
// carries the centre (1, 1) to (3, 1).
TEST(VTLGeometry, TableOfExamples)
{
    const VTLRect quarterTurn = VTLRectMake(0, 0, 4, 2, kPi / 2);
    QPointF corners[4];
    VTLRectGetPoints(corners, quarterTurn);
    // Going back from the corners gives the unturned origin and size again, but the angle comes
    // out in degrees (90) although VTLRectMake took radians.
    const VTLRect rebuilt = VTLRectFromPoints(corners);
    double containScale = 0, fillScale = 0;
    // The scales are 100/200 = 0.5 and 100/100 = 1. Containing takes the smaller one and gives 100
    // x 50, filling takes the larger one and gives 200 x 100. Both calls stand before the table
    // because its rows copy the scales they write.
    const QSizeF contained = VTLGeometryScaleSizeToContainSizePreservingAspectRatio(&containScale, {200, 100}, {100, 100});
    const QSizeF filled = VTLGeometryScaleSizeToFillSizePreservingAspectRatio(&fillScale, {200, 100}, {100, 100});
    const QTransform identity;
    // At scale 2 a device pixel is half a unit wide, so its centre lies a quarter unit in: 10.3
    // becomes 20.6 on the device, the pixel centre is 20.5, and back in user space that is 10.25.
    const QTransform doubled = QTransform::fromScale(2, 2);

    // The turn is about the centre (2, 1). Corner (0, 0) lies at (-2, -1) from it, which a quarter
    // turn makes (1, -2), hence (3, -1). The others follow from (4, 0), (4, 2) and (0, 2).
    const QVariantList quarterTurnCorners{QPointF(3, -1), QPointF(3, 3), QPointF(1, 3), QPointF(1, -1)};
    // Radians end up above -pi and up to pi, so -pi becomes pi, while degrees run from 0 up to but
    // not including 360, so -30 becomes 330. Viewports are fractions of the image: to fill a 100 x
    // 100 box, a 200 x 100 image shows its middle half (0.25 to 0.75), and to fit, the box is
    // twice as high as the scaled image, hence -0.5 and height 2. In the string row, blank parts
    // count as 0 and the stray "x" is ignored.
    const QList<Case> cases = {
        // Rotated rectangles.
        {"rotated corners", pointsOf(quarterTurn), quarterTurnCorners},
        {"rotated centre", VTLRectGetMidPoint(quarterTurn), QPointF(2, 1)},
        {"rotated bounding box", VTLRectGetBoundingBox(quarterTurn), QRectF(1, -1, 2, 4)},
        {"rotated contains", VTLRectContainsPoint(quarterTurn, {2, -0.5}), true},
        {"rotated excludes", VTLRectContainsPoint(quarterTurn, {0.5, 1}), false},
        {"edges inside", VTLRectContainsPoint(VTLRectMake(0, 0, 4, 2), {4, 2}), true},
        {"negative size contains", VTLRectContainsPoint(VTLRectMake(4, 2, -4, -2), {1, 1}), true},
        {"from points origin", rebuilt.origin, QPointF(0, 0)},
        {"from points size", rebuilt.size, QSizeF(4, 2)},
        {"from points angle in degrees", rebuilt.angle, 90.0},
        {"shared edge intersects", VTLRectIntersectsRect(VTLRectMake(0, 0, 10, 10), VTLRectMake(10, 0, 10, 10)), true},
        {"apart does not intersect",
         VTLRectIntersectsRect(VTLRectMake(0, 0, 10, 10), VTLRectMake(10.001, 0, 10, 10)), false},
        {"rotated diamond misses corner",
         VTLRectIntersectsRect(VTLRectMake(0, 0, 10, 10, kPi / 4), VTLRectMake(11.5, 11.5, 5, 5)), false},
        {"tiny angle is identity", VTLRectAffineTransformForRect(VTLRectMake(0, 0, 1, 1, 1e-8)).isIdentity(), true},
        {"normalize", VTLRectNormalize(VTLRectMake(4, 2, -4, -2, 1)).origin, QPointF(0, 0)},
        {"carried by frame rotation",
         VTLRectGetMidPoint(VTLRectByTransformingRectToCoordinateSpaceOfRect(VTLRectMake(0, 0, 4, 2, kPi),
                                                                             VTLRectMake(0, 0, 2, 2))),
         QPointF(3, 1)},
        // Angles.
        {"270 degrees", VTLGeometryDegreesToRadians(270), -kPi / 2},
        {"-90 degrees", VTLGeometryDegreesToRadians(-90), -kPi / 2},
        {"270 degrees snappable", VTLGeometrySnappableAngle(VTLGeometryDegreesToRadians(270)), true},
        {"89.9999 degrees not snappable", VTLGeometrySnappableAngle(VTLGeometryDegreesToRadians(89.9999)), false},
        {"radians 0", VTLGeometryRadiansNormalize(0), 0.0},
        {"radians 2pi", VTLGeometryRadiansNormalize(2 * kPi), 0.0},
        {"radians -pi", VTLGeometryRadiansNormalize(-kPi), kPi},
        {"radians 3pi", VTLGeometryRadiansNormalize(3 * kPi), kPi},
        {"degrees 360", VTLGeometryDegreesNormalize(360), 0.0},
        {"degrees -30", VTLGeometryDegreesNormalize(-30), 330.0},
        {"degrees 720.5", VTLGeometryDegreesNormalize(720.5), 0.5},
        {"radians to degrees", VTLGeometryRadiansToDegrees(-kPi / 2), 270.0},
        // Points, rects, sizes.
        {"vertical classification only", VTLPointRelativeToRect({-1000, 5}, QRectF(0, 0, 10, 10)), 0},
        {"above", VTLPointRelativeToRect({5, -1}, QRectF(0, 0, 10, 10)), 1},
        {"grow line", VTLGeometryGrowLineBetweenPointsByDistanceDelta({0, 0}, {3, 4}, 5), QPointF(6, 8)},
        {"ellipse at 3pi/4", VTLGeometryPointOfEllipseAtAngle({0, 0}, 2, 2, 3 * kPi / 4),
         QPointF(-std::sqrt(2.0), std::sqrt(2.0))},
        {"rect round halves away", VTLGeometryCGRectRound(QRectF(0.5, -0.5, 1.5, 2.4)), QRectF(1, -1, 2, 2)},
        {"contain size", contained, QSizeF(100, 50)},
        {"contain scale", containScale, 0.5},
        {"fill size", filled, QSizeF(200, 100)},
        {"fill scale", fillScale, 1.0},
        {"not found point", VTLGeometryNSPointNotFound(VTLGeometryNotFoundNSPoint()), true},
        {"toggle twice", VTLGeometryConvertRectToTopLeft(VTLGeometryConvertRectFromTopLeft(QRectF(1, 2, 3, 4))),
         QRectF(1, 2, 3, 4)},
        // Viewports and image framing.
        {"fill viewport", VTLGeometryStandardizedViewportForImageToFillBox({200, 100}, {100, 100}),
         QRectF(0.25, 0, 0.5, 1)},
        {"fit viewport", VTLGeometryStandardizedViewportForImageToFitBox({200, 100}, {100, 100}),
         QRectF(0, -0.5, 1, 2)},
        {"fit viewport does not fill",
         VTLGeometryViewportFillsContentRect(VTLGeometryStandardizedViewportForImageToFitBox({200, 100}, {100, 100})),
         false},
        {"viewport round trip",
         VTLGeometryTransformViewportToParentViewport(
             VTLGeometryTransformViewportFromParentViewport(QRectF(0.1, 0.2, 0.5, 0.5), QRectF(0.2, 0.2, 0.5, 0.4)),
             QRectF(0.2, 0.2, 0.5, 0.4)),
         QRectF(0.1, 0.2, 0.5, 0.5)},
        {"unit rect from string", VTLGeometryApplySizeToStandardizedRectAsString(" 0.5,0.25x, ,1", {100, 40}),
         QRectF(50, 10, 0, 40)},
        {"clipped integral rect", VTLGeometryIntegralRectClippedAgainstImageSize(QRectF(-2.4, 3.5, 10.7, 20), {8, 10}),
         QRectF(0, 4, 8, 6)},
        {"bounding rect of empty list", VTLGeometryBoundingRectForVertexList(VTLVertexList()), QRectF()},
        {"bounding rect of one point", VTLGeometryBoundingRectForVertexList(VTLVertexList(QVector<QPointF>{QPointF(3, 4)})), QRectF(3, 4, 0, 0)},
        // Pixel snapping.
        {"align point", VTLPixelAlignPointToUserSpace(identity, {10.3, 10.3}), QPointF(10.5, 10.5)},
        {"align whole point", VTLPixelAlignPointToUserSpace(identity, {10.0, 10.0}), QPointF(10.5, 9.5)},
        {"align point upwards", VTLPixelAlignPointToUserSpace(identity, {10.7, 10.7}), QPointF(10.5, 10.5)},
        {"align point at scale 2", VTLPixelAlignPointToUserSpace(doubled, {10.3, 10.3}), QPointF(10.25, 10.25)},
        {"align integral point", VTLPixelAlignIntegralPointToUserSpace(identity, {10.5, 10.5}), QPointF(11, 10)},
        {"align integral rect", VTLPixelAlignIntegralRectToUserSpace(identity, QRectF(0.4, 0.4, 10.2, 10.2)),
         QRectF(0, 0, 11, 11)},
        {"align stroke rect", VTLPixelAlignRectToUserSpace(identity, QRectF(0.4, 0.4, 10.2, 10.2)),
         QRectF(0.5, 0.5, 10, 10)},
        {"device inset at scale 2", VTLPixelDeviceInsetForContext(doubled), 0.25},
    };
    // EXPECT lets the loop go on, so one run names every row that fails.
    for (const Case& c : cases)
        EXPECT_TRUE(sameValue(c.actual, c.expected)) << c.name;
}

TEST(VTLGeometry, TextHighlightOutlines)
{
    // Zero-width boxes are ignored; one box gives its four vertices.
    auto single = VTLGeometryEnclosingTextHighlightVerticesForLineBoxRects({QRectF(5, 5, 0, 10), QRectF(0, 0, 10, 10)});
    // Has to be fatal, because first() may not be called on an empty list.
    ASSERT_EQ(single.size(), 1);
    EXPECT_EQ(single.first(), VTLGeometryVertexListForRect(QRectF(0, 0, 10, 10)));
    // With no box left the result has no outline at all, rather than one empty outline.
    EXPECT_TRUE(VTLGeometryEnclosingTextHighlightVerticesForLineBoxRects({QRectF(0, 0, 0, 10)}).isEmpty());

    // Two lines that do not meet: the first starts right of where the second ends.
    auto apart = VTLGeometryEnclosingTextHighlightVerticesForLineBoxRects({QRectF(60, 0, 40, 10), QRectF(0, 10, 30, 10)});
    // The boxes touch at y = 10, but the first begins at x = 60 and the second ends at x = 30. One
    // outline can't hold both, so there is one for each line, in line order.
    ASSERT_EQ(apart.size(), 2);
    EXPECT_EQ(apart.at(0), VTLGeometryVertexListForRect(QRectF(60, 0, 40, 10)));
    EXPECT_EQ(apart.at(1), VTLGeometryVertexListForRect(QRectF(0, 10, 30, 10)));

    // Three full lines: one rectangle.
    auto full = VTLGeometryEnclosingTextHighlightVerticesForLineBoxRects(
        {QRectF(0, 0, 100, 10), QRectF(0, 10, 100, 10), QRectF(0, 20, 100, 10)});
    ASSERT_EQ(full.size(), 1);
    // The outline starts at the top left, goes down the left side and returns along the right; the
    // shared edges at y = 10 and 20 leave no vertices.
    EXPECT_EQ(variantOf(full.first().toList()), variantOf({QPointF(0, 0), QPointF(0, 30), QPointF(100, 30), QPointF(100, 0)}));

    // Indented first line and short last line: the eight-vertex outline with both notches.
    auto notched = VTLGeometryEnclosingTextHighlightVerticesForLineBoxRects(
        {QRectF(40, 0, 60, 10), QRectF(0, 10, 100, 10), QRectF(0, 20, 50, 10)});
    ASSERT_EQ(notched.size(), 1);
    // The notches lie at y = 8 and 22, not at the line edges 10 and 20: the full-width middle part
    // reaches 2 units into the first and last lines.
    EXPECT_EQ(variantOf(notched.first().toList()),
              variantOf({QPointF(40, 0), QPointF(40, 8), QPointF(0, 8), QPointF(0, 30), QPointF(50, 30), QPointF(50, 22),
                         QPointF(100, 22), QPointF(100, 0)}));
}

TEST(VTLDrawing, PathsBadgeAndBitmap)
{
    const QRectF rect(0, 0, 40, 20);
    QPainterPath plain;
    plain.addRect(rect);
    // A radius of 0, or no corner chosen, must give exactly the path of a plain rectangle, not
    // just the same shape built from other elements.
    EXPECT_EQ(VTLCGPathCreateRoundedRectCornersMutable(15, 0, rect), plain);
    EXPECT_EQ(VTLCGPathCreateRoundedRectCornersMutable(0, 5, rect), plain);

    // A pill: the ends are half circles, so the corners are outside and the middle of the ends inside.
    const QPainterPath pill = VTLCGPathCreateRoundedRectMutable(10, rect);
    // The radius of 10 is half the height, so the left end is a half circle about (10, 10). Point
    // (1, 10) is 9 away and inside; (1, 1) is about 12.7 away and outside.
    EXPECT_TRUE(pill.contains(QPointF(1, 10)));
    EXPECT_FALSE(pill.contains(QPointF(1, 1)));
    EXPECT_NEAR(pill.boundingRect().width(), 40, 1e-6);
    // Only the (maxX, maxY) corner rounded.
    const QPainterPath one = VTLCGPathCreateRoundedRectCornersMutable(kVTLRectCornerMaxXMaxY, 10, rect);
    // The rounding circle is centred on (30, 10), and this point is about 13.4 from it, beyond the
    // radius of 10.
    EXPECT_FALSE(one.contains(QPointF(39.5, 19.5)));
    EXPECT_TRUE(one.contains(QPointF(0.5, 0.5)));
    EXPECT_TRUE(one.contains(QPointF(39.5, 0.5)));

    const QSizeF text = VTLCGSizeForStringWithAttributes(
        "7", VTLStringAttributes{VTLFontWithSize("Helvetica", 12, QFont::Bold), QColor(Qt::white)});
    ASSERT_GT(text.height(), 0);
    // A condition for the badge check that follows: its expected width uses 14 in place of the
    // text width, which holds only while the digit is narrower than that.
    ASSERT_LT(text.width(), 14);
    EXPECT_EQ(VTLBadgeSizeForText("7"), QSizeF(14 + text.height(), text.height() + 4));
    EXPECT_EQ(VTLCGSizeForStringWithAttributes(QString(), {}), QSizeF(0, 0));

    const QImage bitmap = VTLCGCreateBitmapContextForARGBImageWithSize(QColorSpace(QColorSpace::SRgb), {10.2, 3.0});
    // The fractional width 10.2 is rounded up so that nothing is cut off; 11 pixels of 4 bytes
    // make the 44 bytes per line.
    EXPECT_EQ(bitmap.size(), QSize(11, 3));
    EXPECT_EQ(bitmap.bytesPerLine(), 44);
    EXPECT_EQ(bitmap.format(), QImage::Format_ARGB32_Premultiplied);

    // The accented letter becomes the single byte 0x8e, its Mac Roman code. A character outside
    // that set gives a null array, which differs from the merely empty result of an empty text.
    EXPECT_EQ(VTLCGDrawingStringForNSString(QString::fromUtf8("caf\u00e9")), QByteArray("caf\x8e"));
    EXPECT_TRUE(VTLCGDrawingStringForNSString(QString::fromUtf8("\u4e2d")).isNull());
}

TEST(VTLDrawing, BadgeAndHatchPaintWhereExpected)
{
    QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the checks for alpha 0 need a known transparent
    // start.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        VTLBadgeDrawCenteredFlatBadgeInContext(&painter, "3", QPointF(30, 20));
        painter.setPen(QPen(Qt::blue, 1));
        // A zero spacing must not hang.
        VTLCGDrawLinePatternInRectWithAngle(&painter, 0, 0, QRectF(0, 0, 10, 10));
        VTLCGDrawLinePatternInRectWithAngle(&painter, 4, 0, QRectF(0, 30, 10, 10));
    }
    EXPECT_EQ(QColor(image.pixel(30 - 12, 20)).red(), 255);  // inside the pill, left of the digit
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);                 // corner untouched
    EXPECT_EQ(qAlpha(image.pixel(5, 0)), 0);                 // zero spacing drew nothing
    // The rect starts at y = 30 and the spacing is 4, so a line is due at 34. It stops at x = 10,
    // which leaves x = 15 empty.
    EXPECT_EQ(QColor(image.pixel(5, 34)).blue(), 255);       // hatch line at y = 34
    EXPECT_EQ(qAlpha(image.pixel(15, 34)), 0);               // clipped to the rect
}

TEST(VTLDrawing, TextIsUprightInBothOrientations)
{
    // A "T" has its bar at the top: the topmost inked row is much wider than the bottom one.
    for (const bool yUp : {false, true}) {
        QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            // This matrix maps y to 60 - y, so the baseline at y = 10 lands on device row 50, the
            // same place as in the pass without the flip.
            if (yUp)
                painter.setTransform(QTransform(1, 0, 0, -1, 0, 60));
            const VTLStringAttributes attributes{VTLFontWithSize("DejaVu Sans", 40), QColor(Qt::black)};
            VTLCGDrawStringAtPointWithAttributes(&painter, "T", attributes, QPointF(10, yUp ? 10 : 50));
        }
        int top = -1, bottom = -1;
        // Counts the pixels of a row that are more than about half opaque, so faint antialiased
        // edges don't pass for ink.
        auto inked = [&](int y) {
            int n = 0;
            for (int x = 0; x < 60; ++x)
                n += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
            return n;
        };
        // After the scan, top is the first inked row and bottom the last one.
        for (int y = 0; y < 60; ++y) {
            if (inked(y) > 0) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        }
        // On a blank image both rows would still be -1, and the check below would read outside the
        // image.
        ASSERT_GE(top, 0) << yUp;
        // Looks one row in from each end, where the strokes are fully inked. An upside-down "T"
        // would have its narrow stem on top and fail.
        EXPECT_GT(inked(top + 1), 2 * inked(bottom - 1)) << yUp;
    }
}
