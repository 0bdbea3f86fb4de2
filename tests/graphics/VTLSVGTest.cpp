/*
 * Checks the SVG text made for simple shapes and the rendering of such text into an image. Most
 * checks compare exact strings, so number formatting, attribute order and spacing count as part of
 * the result. Path shapes are compared through pathData, which cuts the coordinates out of the
 * document, and the last test passes documents to VTLSVGImageFromSVGString.
 */
#include "graphics/VTLSVG.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

// Takes the first d="..." in the text and returns an empty string when there is none.
QString pathData(const QString& svg)
{
    const auto m = QRegularExpression(QStringLiteral("d=\"([^\"]*)\"")).match(svg);
    return m.captured(1);
}

const VTLColor kRed = VTLColor::rgb(1, 0, 0);
const VTLColor kBlue = VTLColor::rgb(0, 0, 1);

} // namespace

TEST(VTLSVGDocuments, FilledTilesEllipsesAndRects)
{
    const QString ns = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" ");
    // The circle's width is its diameter plus the 4 passed in: 2 * 2 + 4 = 8. Sizes of the
    // document are printed as whole numbers, coordinates of the shape with two decimals.
    EXPECT_EQ(VTLSVGFileStringForFilledCircle(kRed, false, 2, 0, 0, 4, 0),
              ns + "width=\"8\" height=\"4\"><circle cx=\"2.00\" cy=\"2.00\" r=\"2.00\" fill=\"#ff0000\" /></svg>");
    EXPECT_EQ(VTLSVGFileStringForFilledSquare(kRed, true, 3, 1, 1, 0, 0),
              ns + "width=\"100%\" height=\"100%\" viewbox=\"0 0 4 4\" preserveAspectRatio=\"none\">"
                   "<rect x=\"1.00\" y=\"1.00\" width=\"3.00\" height=\"3.00\" fill=\"#ff0000\" /></svg>");
    // A default VTLColor means no paint: the fill becomes "none" and the stroke attributes are
    // left out, which leaves two spaces before the closing slash.
    EXPECT_EQ(VTLSVGFileStringForEllipse(VTLColor(), VTLColor(), VTLSVGSizing::Absolute, 50, 25, 50, 25, 0),
              ns + "width=\"100\" height=\"50\"><ellipse cx=\"50.00\" cy=\"25.00\" rx=\"50.00\" ry=\"25.00\" "
                   "fill=\"none\"  /></svg>");
    // A stroke lies half on each side of the outline, so the radii shrink by half its width, from
    // 50 and 25 to 48 and 23, and the outer edge stays where it was.
    EXPECT_EQ(VTLSVGFileStringForEllipse(kRed, kBlue, VTLSVGSizing::Absolute, 50, 25, 50, 25, 4),
              ns + "width=\"100\" height=\"50\"><ellipse cx=\"50.00\" cy=\"25.00\" rx=\"48.00\" ry=\"23.00\" "
                   "fill=\"#ff0000\" stroke=\"#0000ff\" stroke-width=\"4.00\" /></svg>");
    // The same inset for a rectangle: with a stroke of 2, x and y move from 10 to 11 and the size
    // drops from 100 by 50 to 98 by 48.
    EXPECT_EQ(VTLSVGFileStringForRect(kRed, kBlue, VTLSVGSizing::Absolute, 2, QRectF(10, 10, 100, 50)),
              ns + "width=\"100\" height=\"50\"><rect x=\"11.00\" y=\"11.00\" width=\"98.00\" height=\"48.00\" "
                   "fill=\"#ff0000\" stroke=\"#0000ff\" stroke-width=\"2.00\" /></svg>");
}

TEST(VTLSVGDocuments, PolygonStarAndHeartPaths)
{
    // The path starts at the vertex before the top one and runs clockwise on screen. For the
    // triangle that is 50 - 50 * cos 30° = 6.6987 and 50 + 50 * sin 30° = 75.
    EXPECT_EQ(pathData(VTLSVGFileStringForPolygon(4, kRed, VTLColor(), VTLSVGSizing::Absolute, 50, 50, 50, 50, 0)),
              QStringLiteral("M0.0000 50.0000 L50.0000 0.0000 L100.0000 50.0000 L50.0000 100.0000 Z"));
    EXPECT_TRUE(pathData(VTLSVGFileStringForPolygon(3, kRed, VTLColor(), VTLSVGSizing::Absolute, 50, 50, 50, 50, 0))
                    .startsWith(QStringLiteral("M6.6987 75.0000 L50.0000 0.0000 ")));

    // The inner points lie at radius 50 - 31 = 19: the first is at x = 50 - 19 * sin 36° =
    // 38.8321. Inner and outer points alternate, so five tips give ten vertices, one from M and
    // nine from L.
    const QString star = pathData(VTLSVGFileStringForStar(5, kRed, VTLColor(), VTLSVGSizing::Absolute, 50, 50, 50, 50, 31, 0));
    EXPECT_TRUE(star.startsWith(QStringLiteral("M38.8321 34.6287 L50.0000 0.0000 "))) << qPrintable(star);
    EXPECT_TRUE(star.endsWith(QStringLiteral(" L2.4472 34.5492 Z"))) << qPrintable(star);
    EXPECT_EQ(star.count(QLatin1Char('L')) + 1, 10);

    // The right half mirrors the left about x = 50, for example 42.125 and 57.875, and the curve
    // ends at its starting point.
    EXPECT_EQ(pathData(VTLSVGFileStringForHeart(kRed, VTLColor(), VTLSVGSizing::Absolute, 0.5, 0.7, 0, QRectF(0, 0, 100, 100))),
              QStringLiteral("M 50.0000 31.3333 C 50.0000 0.0000 0.0000 0.0000 0.0000 33.3333 "
                             "C 0.0000 66.6667 42.1250 73.0000 50.0000 100.0000 "
                             "C 57.8750 73.0000 100.0000 66.6667 100.0000 33.3333 "
                             "C 100.0000 0.0000 50.0000 0.0000 50.0000 31.3333 Z"));
    EXPECT_TRUE(VTLSVGFileStringForHeart(kRed, kBlue, VTLSVGSizing::Absolute, 0.5, 0.7, 2, QRectF(0, 0, 100, 100))
                    .contains(QStringLiteral("stroke-linejoin=\"round\"")));
}

// A pointed corner reaches past its vertex by half the stroke divided by the sine of half the
// angle: 3 / sin 30° = 6 for this triangle. So the outline must shrink, and the high mitre limit
// keeps the corners pointed.
TEST(VTLSVGDocuments, StrokeFittingScalesAboutTheCentre)
{
    const QString plain = pathData(VTLSVGFileStringForPolygon(3, kRed, kBlue, VTLSVGSizing::Absolute, 50, 50, 50, 50, 0));
    const QString stroked = VTLSVGFileStringForPolygon(3, kRed, kBlue, VTLSVGSizing::Absolute, 50, 50, 50, 50, 6);
    EXPECT_NE(pathData(stroked), plain);
    EXPECT_TRUE(stroked.contains(QStringLiteral("stroke-linejoin=\"miter\" stroke-miterlimit=\"1000\"")));
    // The top vertex moves down towards the centre, x stays on the axis.
    EXPECT_TRUE(pathData(stroked).contains(QRegularExpression(QStringLiteral("L50.0000 [1-9]"))));
}

TEST(VTLSVGDocuments, RendersThroughTheSvgRenderer)
{
    const QImage image =
        VTLSVGImageFromSVGString(VTLSVGFileStringForFilledRect(kRed, false, 10, 10, 0, 0, 0, 0));
    ASSERT_EQ(image.size(), QSize(10, 10));
    // The middle of the square is sampled, away from edges that smoothing could blend.
    EXPECT_EQ(QColor(image.pixel(5, 5)), QColor(Qt::red));
    EXPECT_TRUE(VTLSVGImageFromSVGString(QStringLiteral("not svg")).isNull());
    EXPECT_TRUE(VTLSVGImageFromSVGString(QString()).isNull());
    // A document declaring a huge size renders nothing rather than asking for a huge buffer.
    EXPECT_TRUE(VTLSVGImageFromSVGString(QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000000000\" height=\"2000000000\"/>")).isNull());
    // 2000000000 still fits a 32-bit integer, whereas 1e30 does not fit an integer size at all, so
    // both kinds of huge number are covered.
    EXPECT_TRUE(VTLSVGImageFromSVGString(QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1e30\" height=\"1e30\"/>")).isNull());
}
