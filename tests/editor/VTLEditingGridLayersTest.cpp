/*
 * Checks the layers and the tooltip window drawn over a page while it is edited. Most drawing
 * tests set up a layer, render it at contents scales 1 and 2 and collect the painted pixels along
 * one row or column, which shows that lines stay one device pixel wide. Layer coordinates have y
 * growing upwards while image rows count down from the top, so expected rows are flipped. Column
 * and baseline positions are also checked as plain numbers, without rendering. The other tests
 * cover key animations, default values, hit areas and the tooltip's size and mask.
 */
#include "VTLEditorTestSupport.h"

#include "editor/VTLBaselineLayer.h"
#include "editor/VTLBoxBorderLayer.h"
#include "editor/VTLGuidelineLayer.h"
#include "editor/VTLHighlightPolygonLayer.h"
#include "editor/VTLMarginsAndColumnsLayer.h"
#include "editor/VTLRulerGuideTooltipWindow.h"

#include <gtest/gtest.h>

using namespace VTLEditorTest;

namespace {

// The margins rect holds four insets from the page's edges, not an origin and a size: (20, 30, 20,
// 30) on a 1024 by 768 page leaves 984 by 708.
std::shared_ptr<VTLMarginsAndColumnsLayer> marginsLayer(const QSizeF& page, const QRectF& margins, unsigned columns,
                                                       double gutter)
{
    auto layer = VTLMarginsAndColumnsLayer::create();
    layer->setFrame(QRectF(QPointF(0, 0), page));
    layer->setMarginsRect(margins);
    layer->setNumColumns(columns);
    layer->setGutterWidth(gutter);
    layer->setGridColor(Qt::black);
    return layer;
}

// A stand-in for the asset library's tag (name, colour).
const VTLKeyValueClass& tagClass()
{
    // The creation function refers back to tagClass(), so it must not run until this static is
    // built; calling it during construction would enter the initialiser again.
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLEditorTestTag"),
        nullptr,
        [] { return std::make_shared<VTLKeyValueObject>(tagClass()); },
        {VTLKey(QStringLiteral("name"), VTLValueType::String), VTLKey(QStringLiteral("color"), VTLValueType::String)},
        {}});
    return cls;
}

} // namespace

TEST(VTLMarginsAndColumnsLayer, OneColumnDrawsOnlyTheMarginsRectOneDevicePixelWide)
{
    auto layer = marginsLayer(QSizeF(1024, 768), QRectF(20, 30, 20, 30), 1, 10);
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const QImage image = render(layer.get(), scale);
        const int s = int(scale);
        // The rect (20, 30, 984, 708), each edge on the device pixel that starts at it.
        const std::set<int> middleRow = paintedColumns(image, 400 * s);
        // The right edge is at 20 + 984 = 1004. Row 400 is far from the horizontal edges, so just
        // the two vertical ones cross it.
        EXPECT_EQ(middleRow, (std::set<int>{20 * s, 1004 * s}));
        const std::set<int> middleColumn = paintedRows(image, 500 * s);
        EXPECT_EQ(middleColumn, (std::set<int>{30 * s, 738 * s}));
        // This row runs along a horizontal edge. It includes the pixel of the right edge, hence
        // the extra one: at scale 2 columns 40 to 2008 are 1969 pixels.
        EXPECT_EQ(paintedColumns(image, 30 * s).size(), size_t(984 * s + 1));
        EXPECT_EQ(qAlpha(image.pixel(10 * s, 10 * s)), 0);
    }
}

// The last check needs more than the width rule: with a gutter of -5 the four billion columns come
// out about 5 points wide each, so they would pass as wide enough and be listed one by one.
TEST(VTLMarginsAndColumnsLayer, ColumnsAppearOnlyWhenWiderThanOnePoint)
{
    struct Case
    {
        double innerWidth;
        size_t expectedLines;  // vertical lines crossing the middle row
    };
    // Margins 10 on each side, three columns with gutters of 10: width (inner - 20) / 3.
    for (const Case& c : {Case{32, 6}, Case{22, 2}}) {
        SCOPED_TRACE(c.innerWidth);
        auto layer = marginsLayer(QSizeF(c.innerWidth + 20, 60), QRectF(10, 10, 10, 10), 3, 10);
        EXPECT_EQ(VTLMarginsAndColumnsLayer::columnSpans(10, c.innerWidth, 3, 10).size(), c.expectedLines == 6 ? 3 : 0);
        for (double scale : {1.0, 2.0}) {
            const QImage image = render(layer.get(), scale);
            EXPECT_EQ(paintedColumns(image, int(30 * scale)).size(), c.expectedLines) << scale;
        }
    }
    // A damaged count or a negative gutter ends at once.
    EXPECT_TRUE(VTLMarginsAndColumnsLayer::columnSpans(0, 1000, 4000000000u, -5).isEmpty());
}

TEST(VTLBaselineLayer, LinesFromTheOffsetDownToTheBottomEdge)
{
    auto layer = VTLBaselineLayer::create();
    layer->setFrame(QRectF(0, 0, 50, 100));
    layer->setStartOffset(20);
    layer->setVerticalStep(10);
    layer->setGridColor(Qt::black);
    // The offset counts from the top: the first line is at 100 - 20 = 80, and the last, at 0, is
    // included.
    EXPECT_EQ(VTLBaselineLayer::baselinePositions(100, 20, 10), (QList<double>{80, 70, 60, 50, 40, 30, 20, 10, 0}));
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const int s = int(scale);
        const QImage image = render(layer.get(), scale);
        std::set<int> expected;
        for (int top = 20; top < 100; top += 10)
            expected.insert(top * s);  // the pixel row below each line
        // Position 0 would map to row 100 * s, one past the image, so this line is drawn a row
        // higher than the rule for the others gives.
        expected.insert(100 * s - 1);  // the line on the bottom edge, on its own pixel row
        EXPECT_EQ(paintedRows(image, 25 * s), expected);
        EXPECT_EQ(paintedColumns(image, 20 * s).size(), size_t(50 * s));
    }
}

TEST(VTLBaselineLayer, NonPositiveOrTinyStepsDrawNothingAndReturnAtOnce)
{
    // Testing for a step of zero or less is not enough: NaN compares false with everything, and
    // 1e-12 is positive but would ask for some 8e13 lines over the 80 points.
    for (double step : {0.0, -5.0, std::nan(""), 1e-12}) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(VTLBaselineLayer::baselinePositions(100, 20, step).isEmpty());
        auto layer = VTLBaselineLayer::create();
        layer->setFrame(QRectF(0, 0, 50, 100));
        layer->setStartOffset(20);
        layer->setVerticalStep(step);
        layer->setGridColor(Qt::black);
        const QImage image = render(layer.get(), 1.0);
        EXPECT_TRUE(paintedRows(image, 25).empty());
    }
}

TEST(VTLGridLayers, KeyChangesAnimateFromWhatIsOnScreenWhenSwitchedOn)
{
    VTLLayerPtr root = VTLLayer::create();
    auto baseline = VTLBaselineLayer::create();
    root->addSublayer(baseline);
    baseline->setVerticalStep(10);
    // Animation is off until switched on, so this first change takes effect at once.
    EXPECT_EQ(baseline->animationForKey("verticalStep"), nullptr);

    baseline->setShouldAnimateKeyChanges(true);
    baseline->setVerticalStep(20);
    auto first = std::dynamic_pointer_cast<VTLBasicAnimation>(baseline->animationForKey("verticalStep"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->duration, 0.15);
    EXPECT_EQ(first->timingFunction, VTLTimingFunction::EaseOut);
    EXPECT_EQ(first->fromValue.toDouble(), 10.0);
    // A change while it runs starts where the running animation stands, not at the old value.
    baseline->setVerticalStep(40);
    auto second = std::dynamic_pointer_cast<VTLBasicAnimation>(baseline->animationForKey("verticalStep"));
    ASSERT_TRUE(second);
    // How far the first animation has run depends on the machine, so only its range, 10 to 20, can
    // be checked.
    EXPECT_GE(second->fromValue.toDouble(), 10.0);
    EXPECT_LE(second->fromValue.toDouble(), 20.0);
    EXPECT_EQ(second->toValue.toDouble(), 40.0);
    baseline->setGridColor(Qt::red);  // not an animated key
    EXPECT_EQ(baseline->animationForKey("gridColor"), nullptr);

    auto margins = VTLMarginsAndColumnsLayer::create();
    root->addSublayer(margins);
    margins->setShouldAnimateKeyChanges(true);
    margins->setMarginsRect(QRectF(1, 2, 3, 4));
    margins->setGutterWidth(12);
    margins->setNumColumns(3);
    EXPECT_TRUE(margins->animationForKey("marginsRect"));
    EXPECT_TRUE(margins->animationForKey("gutterWidth"));
    // The count changes at once, although the rect and the gutter of the same layer animate.
    EXPECT_EQ(margins->animationForKey("numColumns"), nullptr);
}

TEST(VTLGuidelineLayer, LineDictionariesFillInWhatIsMissing)
{
    VTLGuidelineLayer bare(QVariantMap{{"orientation", 5}, {"position", 12.5}});
    EXPECT_FALSE(bare.identifier().isEmpty());
    // The generated identifiers must differ between guides, or two lines without one could not be
    // told apart.
    EXPECT_NE(bare.identifier(), VTLGuidelineLayer().identifier());
    EXPECT_EQ(bare.color(), QColor("#14ff99"));
    // The 5 given above is out of range and is read as 1, the vertical orientation.
    EXPECT_EQ(bare.orientation(), 1u);
    EXPECT_EQ(bare.linePosition(), 12.5);

    VTLGuidelineLayer given(QVariantMap{{"identifier", "g-1"}, {"color", "#ff0000"}, {"orientation", 0}, {"position", 3}});
    const QVariantMap dict = given.lineDict();
    EXPECT_EQ(dict.value("identifier").toString(), "g-1");
    // The colour went in as a string and comes out as a QColor, so the dictionary is not returned
    // word for word.
    EXPECT_EQ(dict.value("color").value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(dict.value("orientation").toUInt(), 0u);
    EXPECT_EQ(dict.value("position").toDouble(), 3.0);

    // Edges count as inside.
    given.setBounds(QRectF(0, 0, 10, 4));
    EXPECT_TRUE(given.containsPoint(QPointF(10, 4)));
    EXPECT_FALSE(given.containsPoint(QPointF(10.01, 4)));
}

TEST(VTLGuidelineLayer, DrawsOneDevicePixelLineThroughTheMiddle)
{
    for (unsigned orientation : {0u, 1u}) {
        auto guide = VTLGuidelineLayer::create(QVariantMap{{"orientation", orientation}, {"color", "#000000"}});
        // An odd size puts the middle at 10.5: inside pixel 10 at scale 1, but on the border
        // between pixels 20 and 21 at scale 2.
        guide->setFrame(QRectF(0, 0, 21, 21));
        for (double scale : {1.0, 2.0}) {
            const QImage image = render(guide.get(), scale);
            // Across the line one device pixel in the middle; along it the whole layer.
            const std::set<int> across = orientation == 1 ? paintedColumns(image, 0) : paintedRows(image, 0);
            ASSERT_EQ(across.size(), 1u) << orientation << " " << scale;
            // The tolerance accepts pixel 10 or 11 at scale 1 and just 21 at scale 2.
            EXPECT_NEAR(*across.begin(), 10.5 * scale, 0.5);
            const int line = *across.begin();
            const size_t along = orientation == 1 ? paintedRows(image, line).size() : paintedColumns(image, line).size();
            EXPECT_EQ(along, size_t(21 * scale)) << orientation << " " << scale;
        }
    }
}

TEST(VTLBoxBorderLayer, BorderStaysOneDevicePixelAcrossScalesAndHiding)
{
    auto border = VTLBoxBorderLayer::create();
    border->setFrame(QRectF(0, 0, 40, 30));
    // Rendering also leaves the border at the given contents scale, so each call depends on the
    // scale of the one before it.
    auto ringWidths = [&](double scale) {
        const QImage image = render(border.get(), scale);
        return paintedColumns(image, image.height() / 2);
    };
    EXPECT_EQ(ringWidths(1), (std::set<int>{0, 39}));
    EXPECT_EQ(ringWidths(2), (std::set<int>{0, 79}));
    border->hideBorder();
    // The scale is still 2 from the last render, so nothing brings the border back.
    EXPECT_TRUE(ringWidths(2).empty());
    // A scale change shows a hidden border again, one device pixel wide.
    EXPECT_EQ(ringWidths(1), (std::set<int>{0, 39}));
    border->hideBorder();
    EXPECT_EQ(ringWidths(2), (std::set<int>{0, 79}));
    border->hideBorder();
    border->showBorder();
    // One device pixel in points is 1 / 2. The border was hidden and shown without a change of
    // scale, so showBorder itself has to restore the width.
    EXPECT_EQ(border->borderWidth(), 0.5);  // at contents scale 2
}

TEST(VTLBoxBorderLayer, OnlyTheTagBadgeTakesHits)
{
    auto border = VTLBoxBorderLayer::create();
    border->setFrame(QRectF(0, 0, 200, 100));
    // Without a badge the border takes no hits, even inside its frame, so clicks reach what is
    // below.
    EXPECT_FALSE(border->containsPoint(QPointF(10, 10)));
    border->setShowTagLayer(true);
    ASSERT_TRUE(border->tagLayer());
    border->layoutIfNeeded();
    // The badge's layer is inset by 3 on each side: 200 - 6 = 194.
    EXPECT_EQ(border->tagLayer()->frame(), QRectF(3, 3, 194, 20));
    EXPECT_TRUE(border->containsPoint(QPointF(10, 12)));  // no tag: the "No Tag" badge
    // This point is within the badge layer's frame, which ends at 197, but beyond the badge
    // itself. Testing the frame alone would wrongly take the click.
    EXPECT_FALSE(border->containsPoint(QPointF(150, 12)));

    VTLKeyValueObjectPtr tag = tagClass().create();
    tag->setValue("name", "Lead");
    tag->setValue("color", "#3366cc");
    border->setTag(tag);
    border->setTagOrder(2);
    EXPECT_EQ(border->tagLayer()->tag(), tag);
    EXPECT_EQ(border->tagLayer()->tagOrder(), 2u);
    EXPECT_TRUE(border->containsPoint(QPointF(10, 12)));
    EXPECT_FALSE(border->containsPoint(QPointF(10, 60)));

    border->setShowTagLayer(false);
    EXPECT_FALSE(border->tagLayer());
    EXPECT_FALSE(border->containsPoint(QPointF(10, 12)));
    EXPECT_TRUE(border->sublayers().empty());

    // The asset library can supply its own badge.
    struct OwnBadge : VTLBoxTagLayer
    {
    };
    VTLBoxTagLayer::setFactory([] { return std::make_shared<OwnBadge>(); });
    // The badge was removed above, so this call has to make a new one and goes through the
    // factory.
    border->setShowTagLayer(true);
    EXPECT_TRUE(std::dynamic_pointer_cast<OwnBadge>(border->tagLayer()));
    // The factory is static and outlives this test; left in place it would hand OwnBadge to later
    // tests.
    VTLBoxTagLayer::setFactory(nullptr);
}

TEST(VTLHighlightPolygonLayer, GrowsTheOutlineAndKnowsItsExtents)
{
    VTLHighlightPolygonLayer square(QPolygonF({{0, 0}, {0, 1}, {1, 1}, {1, 0}}));
    // The unit square grows by 3 on the left and right and by 1 above and below: 1 + 6 = 7 wide, 1
    // + 2 = 3 high, from (-3, -1).
    EXPECT_EQ(square.currentHighlightExtents(), QRectF(-3, -1, 7, 3));
    // Every vertex moved 3 in x and 1 in y outwards, then into the layer's own coordinates; the
    // same for either winding.
    EXPECT_EQ(square.grownVertices(), QPolygonF({{0, 0}, {0, 3}, {7, 3}, {7, 0}}));
    VTLHighlightPolygonLayer counterclockwise(QPolygonF({{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    EXPECT_EQ(counterclockwise.grownVertices(), QPolygonF({{0, 0}, {7, 0}, {7, 3}, {0, 3}}));

    square.setVertices(QPolygonF());
    EXPECT_EQ(square.currentHighlightExtents(), QRectF());
    EXPECT_TRUE(square.grownVertices().isEmpty());
    // With no vertices the extents are empty, so a frame is set by hand to have pixels to look at.
    square.setFrame(QRectF(0, 0, 10, 10));
    EXPECT_TRUE(paintedRows(render(&square, 1.0), 5).empty());

    // An L-shaped selection outline fills its grown shape with rounded corners.
    auto shape = VTLHighlightPolygonLayer::create(QPolygonF({{10, 10}, {10, 30}, {60, 30}, {60, 20}, {40, 20}, {40, 10}}));
    shape->setFrame(shape->currentHighlightExtents());
    EXPECT_EQ(shape->frame(), QRectF(7, 9, 56, 22));
    const QImage image = render(shape.get(), 2.0);
    EXPECT_EQ(qAlpha(image.pixel(20, 22)), 255);   // inside
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);       // a rounded corner
    // Pixel (100, 40) at scale 2 is 50 across and 20 down, or 2 up in a layer 22 high. With the
    // frame's origin (7, 9) that is (57, 11), outside the L, whose long arm starts at y 20.
    EXPECT_EQ(qAlpha(image.pixel(100, 40)), 0);    // the notch of the L
}

TEST(VTLRulerGuideTooltipWindow, IgnoresTheMouseAndSizesToItsText)
{
    VTLRulerGuideTooltipWindow window;
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));
    ASSERT_TRUE(window.tooltipView());
    window.setTooltipText("x: 120");
    window.setTooltipLength(8);
    window.setTooltipDirection(0);
    const QSizeF up = window.sizeToFitTooltipText();
    window.setTooltipDirection(3);
    const QSizeF right = window.sizeToFitTooltipText();
    // The pointer's length of 8 adds to the height in direction 0 and to the width in direction 3;
    // the bubble around the text stays the same size.
    EXPECT_EQ(up.height() - 8, right.height());
    EXPECT_EQ(right.width() - 8, up.width());
    window.setTooltipText("x: 120000");
    EXPECT_GT(window.sizeToFitTooltipText().width(), right.width());
    // Measuring returns a size and leaves the window's own untouched.
    EXPECT_EQ(window.size(), QSize(100, 10));  // the caller sizes the window
}

// Without a compositor transparent pixels show black: the window is then opaque, shaped to the
// bubble and filled with the grey the translucent bubble shows over a white page.
TEST(VTLRulerGuideTooltipWindow, WithoutACompositorItIsAnOpaqueBubble)
{
    VTLRulerGuideTooltipWindow window;
    EXPECT_TRUE(window.isTranslucent());  // the offscreen screen composites
    window.setTranslucent(false);
    EXPECT_FALSE(window.testAttribute(Qt::WA_TranslucentBackground));
    window.setTooltipText("y: 300");
    window.setTooltipLength(8);
    window.setTooltipDirection(2);  // the pointer on the left
    window.resize(window.sizeToFitTooltipText().toSize());
    window.show();  // placed and sized before it shows, as the overlay does
    // Qt returns an empty region when no mask is set, so the assertion below tells a missing mask
    // from a wrong one.
    const QRegion mask = window.mask();
    ASSERT_FALSE(mask.isEmpty());
    const QRect bounds = window.rect();
    EXPECT_TRUE(mask.contains(bounds.center()));
    EXPECT_FALSE(mask.contains(QPoint(1, 1)));  // beside the pointer's tip
    const QImage image = window.grab().toImage();
    // Taken near the top edge, away from the text in the middle, whose pixels would not show the
    // fill.
    const QRgb middle = image.pixel(bounds.center().x() + 12, bounds.top() + 3);
    EXPECT_EQ(qAlpha(middle), 255);
    // Black at 0.6 opacity over white leaves 255 * 0.4 = 102.
    EXPECT_NEAR(qRed(middle), 102, 2);

    // Going back must undo both changes: a leftover mask would still clip the window, and the
    // opaque grey would hide the page.
    window.setTranslucent(true);
    EXPECT_TRUE(window.mask().isEmpty());
    EXPECT_EQ(window.tooltipView()->tooltipColor(), QColor::fromRgbF(0, 0, 0, 0.6));
}
