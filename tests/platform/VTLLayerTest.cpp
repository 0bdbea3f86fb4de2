/*
 * Exercises a layer tree from its geometry through to its pixels: constraint layout, hit testing,
 * coordinate conversion, animations and the renderer's caching. The tests build small trees in
 * which y grows upwards, change them, and compare frames, presentation values or single pixels
 * with numbers worked out by hand. Time is mostly passed in rather than waited for: an animation's
 * begin time is read back and offsets are added to it, NaN as a paint time asks for the model
 * values, and the caching tests install a clock they set themselves. Changes to a layer inside a
 * tree can start implicit animations, so tests that want plain values hold a
 * VTLLayerTransaction::ActionsDisabled while they make them. The later tests check the renderer by
 * comparing a partial or cached paint with a complete one, and by counting how often a layer is
 * asked to draw.
 */
#include "common/VTLTestSupport.h"
#include "platform/VTLLayer.h"
#include "platform/VTLLayerConstraint.h"
#include "platform/VTLLayerGradient.h"
#include "platform/VTLLayerHelpers.h"
#include "platform/VTLLayerHostWidget.h"
#include "platform/VTLLayerRenderer.h"
#include "platform/VTLLayerShape.h"
#include "platform/VTLLayerText.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <cmath>

namespace {

// The frame is set while the layer has no superlayer. Such a root changes at once, so the setup
// leaves no implicit animation behind for a test to trip over.
VTLLayerPtr makeLayer(const QString& name, const QRectF& frame)
{
    VTLLayerPtr layer = VTLLayer::create();
    layer->setName(name);
    layer->setFrame(frame);
    return layer;
}

// A superlayer of 200 x 100 with a constraint layout manager, at an origin away from zero.
VTLLayerPtr makeSuperlayer()
{
    // Constraints work in the superlayer's own bounds. With the position moved to (300, 300), a
    // layout that mixed in the superlayer's frame would miss every expected rectangle instead of
    // matching by luck.
    VTLLayerPtr super = VTLLayer::create();
    super->setBounds(QRectF(0, 0, 200, 100));
    super->setPosition(QPointF(300, 300));
    super->setLayoutManager(VTLConstraintLayoutManager::layoutManager());
    return super;
}

// Answers no for each point, so the layer is never the hit itself, while hitTest can still go down
// into its sublayers.
class PassThroughLayer : public VTLLayer
{
public:
    bool containsPoint(const QPointF&) const override { return false; }
};

} // namespace

// Each case starts from a layer whose frame matches none of the expected ones, applies one helper
// and runs a layout pass. A helper that did nothing would therefore fail.
TEST(VTLLayerConstraints, HelpersGiveTheFramesOfTheirFormulas)
{
    struct Case
    {
        const char* name;
        std::function<void(VTLLayer*)> constrain;
        QRectF expected;
    };
    // The superlayer is 200 x 100 with y upwards, so distances from the top are turned round:
    // top-left anchored at (10, 20) with height 30 gives y = 100 - 20 - 30 = 50. Bottom-right
    // measures x from the right, 200 - 10 - 50 = 140, and keeps y = 20. Centred takes just the
    // size from its rectangle, not the origin (7, 7): x = (200 - 40) / 2 + 5 = 85 and y = (100 -
    // 20) / 2 - 5 = 35.
    const QList<Case> cases = {
        {"fill with inset", [](VTLLayer* l) { VTLLayerSetLayoutConstraintsToFillSuperlayerBoundsWithInset(l, {10, 5}); },
         QRectF(10, 5, 180, 90)},
        {"top-left anchored",
         [](VTLLayer* l) { VTLLayerSetLayoutConstraintsForTopLeftAnchoredFrameInSuperlayerWithRect(l, {10, 20, 50, 30}); },
         QRectF(10, 50, 50, 30)},
        {"bottom-right anchored",
         [](VTLLayer* l) { VTLLayerSetLayoutConstraintsForBottomRightAnchoredFrameInSuperlayerWithRect(l, {10, 20, 50, 30}); },
         QRectF(140, 20, 50, 30)},
        {"centred with offset",
         [](VTLLayer* l) { VTLLayerSetLayoutConstraintsForCenteredFrameInSuperlayerWithRect(l, {7, 7, 40, 20}, {5, -5}); },
         QRectF(85, 35, 40, 20)},
        {"top full width",
         [](VTLLayer* l) { VTLLayerSetLayoutConstraintsForTopAnchoredFullWidthFrameInSuperlayerWithHeight(l, 30); },
         QRectF(0, 70, 200, 30)},
        {"left full height",
         [](VTLLayer* l) { VTLLayerSetLayoutConstraintsForLeftAnchoredFullHeightFrameInSuperlayerWithWidth(l, 30); },
         QRectF(0, 0, 30, 100)},
        {"right full height",
         [](VTLLayer* l) { VTLLayerSetLayoutConstraintsForRightAnchoredFullHeightFrameInSuperlayerWithWidth(l, 30); },
         QRectF(170, 0, 30, 100)},
    };
    for (const Case& c : cases) {
        VTLLayerPtr super = makeSuperlayer();
        VTLLayerPtr layer = makeLayer("l", QRectF(1, 2, 3, 4));
        super->addSublayer(layer);
        c.constrain(layer.get());
        super->layoutIfNeeded();
        EXPECT_EQ(layer->frame(), c.expected) << c.name;

        // A new superlayer size lays the layer out again.
        super->setBounds(QRectF(0, 0, 400, 200));
        super->layoutIfNeeded();
        // Every formula depends on the superlayer's size in some edge or length, so each case must
        // differ after the resize. Even the left full-height frame does: its height goes from 100
        // to 200. An equal frame would mean that the change of bounds had not asked for a new
        // layout.
        EXPECT_NE(layer->frame(), c.expected) << c.name;
    }
}

TEST(VTLLayerConstraints, FillSetsFrameAtOnceAndNeedsASuperlayer)
{
    // Without a superlayer there is nothing to refer to: the helper adds no constraints and leaves
    // the frame as it was.
    VTLLayerPtr alone = makeLayer("alone", QRectF(1, 2, 3, 4));
    VTLLayerSetLayoutConstraintsToFillSuperlayerBoundsWithInset(alone.get(), {10, 5});
    EXPECT_TRUE(alone->constraints().empty());
    EXPECT_EQ(alone->frame(), QRectF(1, 2, 3, 4));

    VTLLayerPtr super = makeSuperlayer();
    VTLLayerPtr layer = makeLayer("l", QRectF(1, 2, 3, 4));
    super->addSublayer(layer);
    VTLLayerSetLayoutConstraintsToFillSuperlayerBoundsWithInset(layer.get(), {10, 5});
    // The helper itself gives the layer the superlayer's whole bounds, without the inset. The
    // inset comes from the constraints, and so appears after the layout pass: 200 - 2 * 10 = 180
    // and 100 - 2 * 5 = 90.
    EXPECT_EQ(layer->frame(), QRectF(0, 0, 200, 100));
    super->layoutIfNeeded();
    EXPECT_EQ(layer->frame(), QRectF(10, 5, 180, 90));
}

TEST(VTLLayerConstraints, SiblingSourcesArePlacedFirst)
{
    VTLLayerPtr super = makeSuperlayer();
    VTLLayerPtr follower = makeLayer("follower", QRectF(0, 0, 20, 20));
    VTLLayerPtr leader = makeLayer("leader", QRectF(0, 0, 20, 20));
    // The follower is added before the layer it depends on. A layout that simply went through the
    // sublayers in order would place it against the leader's old right edge, at 20 + 5 = 25.
    super->addSublayer(follower);
    super->addSublayer(leader);
    using C = VTLConstraintAttribute;
    // The left edge is the leader's right edge times 1 plus 5. Once the leader has been laid out
    // 30 wide at x = 0, that makes 30 * 1 + 5 = 35.
    follower->setConstraints({VTLLayerConstraint{C::MinX, "leader", C::MaxX, 1, 5}});
    VTLLayerSetLayoutConstraintsForLeftAnchoredFullHeightFrameInSuperlayerWithWidth(leader.get(), 30);
    super->layoutIfNeeded();
    EXPECT_EQ(follower->frame().x(), 35);
}

// The count is kept as a value on the layer itself. Two increments need two decrements before the
// layer shows, and at zero the key is taken away rather than left holding 0.
TEST(VTLLayerHelpers, HideCounterHidesUntilEveryPartyShowsAgain)
{
    VTLLayerPtr layer = VTLLayer::create();
    VTLLayerIncrementHiddenCount(layer.get());
    VTLLayerIncrementHiddenCount(layer.get());
    VTLLayerDecrementHiddenCount(layer.get());
    EXPECT_TRUE(layer->isHidden());
    EXPECT_EQ(VTLLayerHiddenCount(layer.get()), 1u);
    VTLLayerDecrementHiddenCount(layer.get());
    EXPECT_FALSE(layer->isHidden());
    EXPECT_FALSE(layer->valueForKey("__vtlHiddenCnt").isValid());
    VTLLayerDecrementHiddenCount(layer.get());  // never below zero
    EXPECT_FALSE(layer->isHidden());
    EXPECT_EQ(VTLLayerHiddenCount(layer.get()), 0u);

    VTLLayerIncrementHiddenCount(layer.get());
    VTLLayerIncrementHiddenCount(layer.get());
    // Clearing drops the whole count in one step, here from 2 to 0, and shows the layer without a
    // matching decrement for each party.
    VTLLayerClearHiddenCount(layer.get());
    EXPECT_FALSE(layer->isHidden());
    EXPECT_EQ(VTLLayerHiddenCount(layer.get()), 0u);
}

// The tree grows as the test goes on, so each expectation depends on the layers added before it.
// hitTest takes its point in the coordinates of the layer's superlayer; the root sits at the
// origin, so its own coordinates serve as well.
TEST(VTLLayerHitTest, FollowsTransformsZOrderAndVisibility)
{
    VTLLayerPtr root = makeLayer("root", QRectF(0, 0, 200, 200));
    VTLLayerPtr low = makeLayer("low", QRectF(0, 0, 100, 100));
    VTLLayerPtr high = makeLayer("high", QRectF(50, 50, 100, 100));
    root->addSublayer(low);
    root->addSublayer(high);
    EXPECT_EQ(root->hitTest({75, 75})->name(), "high");  // later sublayers are on top
    low->setZPosition(1);
    EXPECT_EQ(root->hitTest({75, 75})->name(), "low");  // unless z says otherwise
    EXPECT_EQ(root->hitTest({140, 140})->name(), "high");

    // A quarter turn about the centre turns a 40 x 10 bar upright.
    VTLLayerPtr bar = makeLayer("bar", QRectF(150, 150, 40, 10));
    // The bar's centre is (170, 155). Turned, it covers x 165 to 175 and y 135 to 175, so (170,
    // 140) is now inside it, while (152, 155), inside before the turn, falls through to the root.
    bar->setTransform(QTransform().rotate(90));
    root->addSublayer(bar);
    EXPECT_EQ(root->hitTest({170, 140})->name(), "bar");
    EXPECT_EQ(root->hitTest({152, 155})->name(), "root");
    EXPECT_EQ(root->hitTest({500, 500}), nullptr);

    // A child of a transformed parent: points go through both transforms.
    VTLLayerPtr inner = makeLayer("inner", QRectF(0, 0, 10, 10));
    bar->addSublayer(inner);
    // The centre is taken to the root first and then, with a null target, to the space outside the
    // root, which is the one hitTest expects. The two steps keep the test right wherever the root
    // stands.
    const QPointF innerCentreInRoot = inner->convertPointToLayer({5, 5}, root.get());
    EXPECT_EQ(root->hitTest(root->convertPointToLayer(innerCentreInRoot, nullptr))->name(), "inner");

    bar->setHidden(true);
    EXPECT_EQ(root->hitTest({170, 140})->name(), "root");

    // A layer that never contains a point lets hits reach its sublayers and the layers below.
    auto passThrough = std::make_shared<PassThroughLayer>();
    // This layer covers the whole root and is added after `high`. If it counted as a hit, the
    // point (140, 140) would stop at it instead of reaching `high` underneath.
    passThrough->setFrame(QRectF(0, 0, 200, 200));
    VTLLayerPtr button = makeLayer("button", QRectF(10, 150, 20, 20));
    passThrough->addSublayer(button);
    root->addSublayer(passThrough);
    EXPECT_EQ(root->hitTest({20, 160})->name(), "button");
    EXPECT_EQ(root->hitTest({140, 140})->name(), "high");

    // Clipping to the bounds also clips hits.
    VTLLayerPtr clip = makeLayer("clip", QRectF(0, 180, 10, 10));
    clip->setMasksToBounds(true);
    // In the root this sublayer covers x 50 to 60 and y 180 to 190, so (55, 185) is inside it but
    // outside the 10 x 10 bounds of its clipping parent. Without the clip it would be the hit.
    clip->addSublayer(makeLayer("outside", QRectF(50, 0, 10, 10)));
    root->addSublayer(clip);
    EXPECT_EQ(root->hitTest({55, 185})->name(), "root");
}

// Checks conversions in both directions through a parent whose y axis is turned over, then the
// descendant test, which counts a layer as its own descendant.
TEST(VTLLayer, ConversionsAndFlippedGeometry)
{
    VTLLayerPtr root = makeLayer("root", QRectF(0, 0, 100, 100));
    VTLLayerPtr flipped = makeLayer("flipped", QRectF(50, 0, 50, 50));
    flipped->setGeometryFlipped(true);
    VTLLayerPtr child = makeLayer("child", QRectF(0, 0, 10, 10));
    root->addSublayer(flipped);
    flipped->addSublayer(child);
    // In a flipped layer y grows downwards: its origin is the top-left corner.
    EXPECT_EQ(child->convertPointToLayer({0, 0}, root.get()), QPointF(50, 50));
    // x is 60 - 50 = 10. The flipped layer's top edge lies at y = 50 in the root and its y runs
    // down from there, so 45 becomes 50 - 45 = 5.
    EXPECT_EQ(root->convertPointToLayer({60, 45}, child.get()), QPointF(10, 5));
    // The layer the points come from is the last argument and the one they go to is the first: the
    // child's origin comes out in the root's coordinates.
    EXPECT_EQ(VTLLayerConvertVertexListFromLayer(root.get(), QPolygonF({QPointF(0, 0)}), child.get()),
              QPolygonF({QPointF(50, 50)}));
    EXPECT_TRUE(VTLLayerIsDescendantOf(child.get(), child.get()));
    EXPECT_TRUE(VTLLayerIsDescendantOf(child.get(), root.get()));
    EXPECT_FALSE(VTLLayerIsDescendantOf(root.get(), child.get()));

    // A layer cannot become a sublayer of its own descendant.
    child->addSublayer(root);
    EXPECT_EQ(root->superlayer(), nullptr);
    EXPECT_TRUE(child->sublayers().empty());
}

// Paints a 100 x 100 host in which layer y runs up and image rows run down, so a layer's bottom
// edge at y = 50 is at image row 50. Each probed pixel lies well inside an area of one colour,
// away from edges that could be blended.
TEST(VTLLayer, RendersATreeWithTheExpectedPixels)
{
    const QImage quadrants(VTLTest::fixturePath("layers/quadrants.png"));
    ASSERT_FALSE(quadrants.isNull());

    VTLLayerHostWidget host;
    host.resize(100, 100);
    // Held to the end of the test, so that none of the property changes below starts an implicit
    // animation.
    VTLLayerTransaction::ActionsDisabled still;
    VTLLayer* hosting = host.hostingLayer().get();

    // The layer reaches from y = 50 to y = 100, which puts it in image rows 0 to 49.
    VTLLayerPtr red = makeLayer("red", QRectF(0, 50, 50, 50));  // the visual top-left quarter
    red->setBackgroundColor(Qt::red);
    red->setBorderWidth(4);
    red->setBorderColor(Qt::black);
    hosting->addSublayer(red);

    VTLLayerPtr image = makeLayer("image", QRectF(50, 50, 40, 40));
    image->setContents(quadrants);
    // Nearest-neighbour scaling keeps each quarter of the picture in one flat colour up to its
    // edge. Smoothing could mix neighbouring quarters and spoil the exact comparisons.
    image->setMagnificationFilter("nearest");
    hosting->addSublayer(image);

    auto triangle = VTLShapeLayer::create();
    triangle->setFrame(QRectF(0, 0, 50, 50));
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(50, 0);
    path.lineTo(0, 50);
    path.closeSubpath();
    triangle->setPath(path);
    triangle->setFillColor(Qt::blue);
    hosting->addSublayer(triangle);

    // With its y turned over, the green square at (0, 0) lands at the top-left of this layer, in
    // image rows 50 to 59. Unflipped it would lie at the bottom, where the pixel (55, 95) is
    // expected to be empty.
    VTLLayerPtr flipped = makeLayer("flipped", QRectF(50, 0, 50, 50));
    flipped->setGeometryFlipped(true);
    VTLLayerPtr green = makeLayer("green", QRectF(0, 0, 10, 10));
    green->setBackgroundColor(Qt::green);
    flipped->addSublayer(green);
    hosting->addSublayer(flipped);

    const QImage out = host.renderToImage(std::nan(""));
    auto colour = [&](int x, int y) { return QColor::fromRgba(out.pixel(x, y)); };
    EXPECT_EQ(colour(20, 20), QColor(Qt::red));
    EXPECT_EQ(colour(1, 25), QColor(Qt::black));                  // border inside the bounds
    EXPECT_EQ(colour(55, 15), QColor(Qt::red));                   // image upright: its top-left quarter
    EXPECT_EQ(colour(85, 15), QColor(Qt::green));
    EXPECT_EQ(colour(55, 45), QColor(Qt::blue));
    EXPECT_EQ(colour(85, 45), QColor(Qt::white));
    EXPECT_EQ(colour(5, 95), QColor(Qt::blue));                   // triangle on the visual bottom-left
    // The triangle's long side is the line x + y = 50. This pixel is near (45, 45) in layer
    // coordinates, beyond that line, so nothing is painted there, whereas (5, 95) is near (5, 5)
    // and is filled.
    EXPECT_EQ(colour(45, 55).alpha(), 0);
    EXPECT_EQ(colour(55, 55), QColor(Qt::green));                 // flipped: origin at the top-left
    EXPECT_EQ(colour(55, 95).alpha(), 0);

    // Painted content is kept between paints until something it shows changes.
    triangle->setFillColor(Qt::yellow);
    red->setBackgroundColor(Qt::cyan);
    const QImage again = host.renderToImage(std::nan(""));
    EXPECT_EQ(QColor::fromRgba(again.pixel(5, 95)), QColor(Qt::yellow));
    EXPECT_EQ(QColor::fromRgba(again.pixel(20, 20)), QColor(Qt::cyan));

    // Hit testing through the widget uses the same flip.
    EXPECT_EQ(host.layerAt({20, 20})->name(), "red");
    EXPECT_EQ(host.layerAt({55, 55})->name(), "green");
}

// Puts three layers side by side, each 20 wide, so that one paint checks the mask, the
// half-transparent gradient and the text without one of them disturbing another.
TEST(VTLLayer, MaskOpacityTextAndGradientPaint)
{
    QImage out(60, 20, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    VTLLayerPtr root = makeLayer("root", QRectF(0, 0, 60, 20));

    VTLLayerPtr masked = makeLayer("masked", QRectF(0, 0, 20, 20));
    masked->setBackgroundColor(Qt::red);
    VTLLayerPtr mask = makeLayer("mask", QRectF(0, 0, 10, 20));  // only the left half shows
    // The mask gives its coverage and not its colour: the masked layer still comes out red where
    // this black one lies, and transparent where it does not reach.
    mask->setBackgroundColor(Qt::black);
    masked->setMask(mask);
    root->addSublayer(masked);

    auto gradient = VTLGradientLayer::create();
    gradient->setFrame(QRectF(20, 0, 20, 20));
    gradient->setColors({Qt::black, Qt::white});
    // Start and end points are fractions of the layer's bounds, so the gradient runs from the
    // middle of the left edge to the middle of the right edge, dark to light.
    gradient->setStartPoint({0, 0.5});
    gradient->setEndPoint({1, 0.5});
    gradient->setOpacity(0.5);
    root->addSublayer(gradient);

    auto text = VTLTextLayer::create();
    text->setFrame(QRectF(40, 0, 20, 20));
    text->setString(QString::fromUtf8("\u2588\u2588"));  // full blocks fill their cells
    text->setFontSize(8);
    text->setForegroundColor(Qt::blue);
    root->addSublayer(text);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&out);
        // Maps y to 20 - y, because the layers count y upwards and the image counts rows
        // downwards. Without it the text would land in the wrong half.
        painter.setTransform(QTransform(1, 0, 0, -1, 0, 20));
        root->renderInContext(painter);
    }
    EXPECT_EQ(QColor::fromRgba(out.pixel(5, 10)), QColor(Qt::red));
    EXPECT_EQ(qAlpha(out.pixel(15, 10)), 0);
    EXPECT_NEAR(qAlpha(out.pixel(22, 10)), 128, 2);                       // half opacity
    EXPECT_GT(QColor::fromRgba(out.pixel(38, 10)).red(), QColor::fromRgba(out.pixel(22, 10)).red());
    // Text reads from the visual top: ink in the upper half, none in the lower quarter.
    int upper = 0, lower = 0;
    // Rows 10 to 14 count for neither half, which leaves some room for differences between fonts.
    // Pixels without ink read as blue 0 and stay below the limit.
    for (int y = 0; y < 20; ++y) {
        for (int x = 40; x < 60; ++x) {
            const bool ink = QColor::fromRgba(out.pixel(x, y)).blue() > 200;
            upper += y < 10 && ink ? 1 : 0;
            lower += y >= 15 && ink ? 1 : 0;
        }
    }
    EXPECT_GT(upper, 10);
    EXPECT_EQ(lower, 0);
}

TEST(VTLLayer, PaintsAtTheDeviceResolution)
{
    // On a surface of pixel ratio 2, half a unit is one device pixel: edges stay sharp.
    QImage out(40, 20, QImage::Format_ARGB32_Premultiplied);
    // 40 x 20 pixels now stand for 20 x 10 units, which is why the root's size and the flip below
    // use the smaller numbers.
    out.setDevicePixelRatio(2);
    out.fill(Qt::transparent);
    VTLLayerPtr root = makeLayer("root", QRectF(0, 0, 20, 10));
    // The strip runs from 0.5 to 5.5 units, or from pixel edge 1 to pixel edge 11. Pixels 1 to 10
    // must be fully red and pixels 0 and 11 empty; content made at one pixel per unit and then
    // enlarged could not give both edges exactly.
    VTLLayerPtr strip = makeLayer("strip", QRectF(0.5, 0, 5, 10));
    strip->setBackgroundColor(Qt::red);
    root->addSublayer(strip);
    {
        QPainter painter(&out);
        painter.setTransform(QTransform(1, 0, 0, -1, 0, 10));
        root->renderInContext(painter);
    }
    EXPECT_EQ(qAlpha(out.pixel(0, 5)), 0);
    EXPECT_EQ(QColor::fromRgba(out.pixel(1, 5)), QColor(Qt::red));
    EXPECT_EQ(QColor::fromRgba(out.pixel(10, 5)), QColor(Qt::red));
    EXPECT_EQ(qAlpha(out.pixel(11, 5)), 0);
}

// The block covers columns 10 to 29 and is blurred with radius 3. Column 8 is close enough to
// receive colour, column 10 loses some, column 20 is too far inside to change and column 2 is too
// far outside.
TEST(VTLLayer, BoxBlurFilterSoftensEdges)
{
    QImage out(40, 20, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    VTLLayerPtr root = makeLayer("root", QRectF(0, 0, 40, 20));
    VTLLayerPtr block = makeLayer("block", QRectF(10, 0, 20, 20));
    block->setBackgroundColor(Qt::red);
    // The filter's middle name is the one used in key paths, as in `filters.boxBlur.inputRadius`
    // further on, while the first one says which kind of filter it is.
    block->setFilters({VTLLayerFilter{"CIBoxBlur", "blur", 3}});
    root->addSublayer(block);
    {
        QPainter painter(&out);
        painter.setTransform(QTransform(1, 0, 0, -1, 0, 20));
        root->renderInContext(painter);
    }
    EXPECT_GT(qAlpha(out.pixel(8, 10)), 0);      // spread outside the edge
    EXPECT_LT(qAlpha(out.pixel(10, 10)), 255);   // softened inside it
    EXPECT_EQ(qAlpha(out.pixel(20, 10)), 255);   // the middle stays solid
    EXPECT_EQ(qAlpha(out.pixel(2, 10)), 0);
}

// Goes through the ways a property change may or may not animate: by default inside a tree,
// cancelled for a key, switched off for a scope, and not at all on a root. It then follows an
// explicit animation and a transition to the values they give.
TEST(VTLLayerActions, ImplicitAnimationsCanBeSwitchedOffPerKey)
{
    VTLLayerPtr root = makeLayer("root", QRectF(0, 0, 100, 100));
    VTLLayerPtr layer = makeLayer("layer", QRectF(0, 0, 10, 10));
    root->addSublayer(layer);

    layer->setOpacity(0.0);
    // The cast can fail, as there may be no animation or one of another class, so the assertion
    // below must come before the reads through `fade`.
    auto fade = std::dynamic_pointer_cast<VTLBasicAnimation>(layer->animationForKey("opacity"));
    ASSERT_TRUE(fade);
    EXPECT_EQ(layer->opacity(), 0.0);  // the model value changes at once
    EXPECT_EQ(fade->fromValue.toDouble(), 1.0);
    const double halfway = fade->beginTime + fade->duration / 2;
    EXPECT_NEAR(layer->presentationValueForKey("opacity", halfway).toDouble(), 0.5, 1e-6);
    EXPECT_EQ(layer->presentationValueForKey("opacity", fade->beginTime + fade->duration).toDouble(), 0.0);

    VTLLayerCancelImplicitAnimationOfFrameChange(layer.get());
    // A new origin and a new size change both the position and the bounds, so without the
    // cancelling both keys would be able to animate.
    layer->setFrame(QRectF(5, 5, 20, 20));
    EXPECT_EQ(layer->animationForKey("position"), nullptr);
    EXPECT_EQ(layer->animationForKey("bounds"), nullptr);
    {
        VTLLayerTransaction::ActionsDisabled still;
        layer->setBackgroundColor(Qt::red);
    }
    EXPECT_EQ(layer->animationForKey("backgroundColor"), nullptr);
    // Roots (a widget's own layer) change at once.
    root->setOpacity(0.5);
    EXPECT_TRUE(root->animationKeys().isEmpty());

    // Finished animations end with their callback.
    bool finished = false;
    auto spin = VTLBasicAnimation::animationWithKeyPath("zPosition");
    spin->toValue = 5.0;
    spin->duration = 1.0;
    // The callback writes to a local by reference, so the animation has to end while `finished` is
    // still in scope. The test sees to that by advancing past the end itself.
    spin->didStop = [&](bool done) { finished = done; };
    layer->addAnimation(spin, "spin");
    const double begin = layer->animationForKey("spin")->beginTime;
    // advanceAnimations answers whether something still runs at the given time. At 0.5 of 1.0
    // seconds it does; at the full second the callback is called with true and the animation
    // leaves the layer.
    EXPECT_TRUE(root->advanceAnimations(begin + 0.5));
    EXPECT_FALSE(finished);
    root->advanceAnimations(begin + 1.0);
    EXPECT_TRUE(finished);
    EXPECT_EQ(layer->animationForKey("spin"), nullptr);

    // A "sublayers" transition fades new sublayers in.
    root->setActions({{"sublayers", VTLTransition::fadeTransition(0.15)}});
    VTLLayerPtr added = VTLLayer::create();
    root->addSublayer(added);
    ASSERT_TRUE(added->animationForKey(kVTLTransitionKey));
    const double start = added->animationForKey(kVTLTransitionKey)->beginTime;
    EXPECT_NEAR(added->presentationValueForKey("opacity", start).toDouble(), 0.0, 1e-9);
}

// Here the test never advances the animations itself: the shown widget has to keep them going in
// real time until the callback comes.
TEST(VTLLayerActions, HostWidgetPlaysAnimationsToTheirEnd)
{
    VTLLayerHostWidget host;
    host.resize(50, 50);
    host.show();
    VTLLayerPtr layer = makeLayer("layer", QRectF(0, 0, 10, 10));
    host.hostingLayer()->addSublayer(layer);
    bool finished = false;
    auto fade = VTLBasicAnimation::animationWithKeyPath("opacity");
    fade->fromValue = 0.0;
    // No end value is given, so the fade runs towards the layer's own opacity. It lasts 50 ms; the
    // three seconds below are just the longest wait, and the wait ends as soon as the callback has
    // run.
    fade->duration = 0.05;
    fade->didStop = [&](bool done) { finished = done; };
    layer->addAnimation(fade, "fade");
    EXPECT_TRUE(VTLTest::waitUntil([&] { return finished; }, 3000));
    EXPECT_TRUE(layer->animationKeys().isEmpty());
}

TEST(VTLLayerHelpers, FadeObserversFindersAndBlur)
{
    VTLLayerPtr root = makeLayer("root", QRectF(0, 0, 100, 100));
    VTLLayerPtr a = makeLayer("a", QRectF(0, 0, 10, 10));
    VTLLayerPtr b = makeLayer("b", QRectF(0, 0, 10, 10));
    VTLLayerPtr a1 = makeLayer("a1", QRectF(0, 0, 10, 10));
    root->addSublayer(a);
    root->addSublayer(b);
    a->addSublayer(a1);
    EXPECT_EQ(VTLLayerSublayerWithName(root.get(), "b"), b);
    // The search by name looks at direct sublayers and does not go down to the grandchild.
    EXPECT_EQ(VTLLayerSublayerWithName(root.get(), "a1"), nullptr);
    std::vector<QString> names;
    // With the last argument true the search goes down the tree and lists a layer before its own
    // sublayers, and those before its next sibling: a, a1, b.
    for (const VTLLayerPtr& l : VTLLayerAllSublayersMatching(root.get(), [](VTLLayer*) { return true; }, true))
        names.push_back(l->name());
    EXPECT_EQ(names, (std::vector<QString>{"a", "a1", "b"}));
    root->setValueForKey("inherited", "style");
    // The value is set on the root alone. The lookup climbs from a1 through a until it finds one.
    EXPECT_EQ(VTLLayerValueForKeyTraversingSuperlayers(a1.get(), "style").toString(), "inherited");

    QVariant seenOld, seenNew;
    {
        // The observation lasts as long as this object. Leaving the block ends it, so the later
        // change to 60 x 60 no longer reaches the callback, which would otherwise write to
        // `seenOld` and `seenNew` again.
        VTLLayerObservation observation =
            root->observeKey("bounds", [&](const QVariant& o, const QVariant& n) { seenOld = o, seenNew = n; });
        root->setBounds(QRectF(0, 0, 50, 50));
        EXPECT_EQ(seenOld.toRectF(), QRectF(0, 0, 100, 100));
        EXPECT_EQ(seenNew.toRectF(), QRectF(0, 0, 50, 50));
    }
    root->setBounds(QRectF(0, 0, 60, 60));
    EXPECT_EQ(seenNew.toRectF(), QRectF(0, 0, 50, 50));  // the token unregistered

    // The model colour is the new one at once; the fade is carried by the single animation added
    // to the layer.
    VTLLayerSetBackgroundColorWithFadeDuration(a.get(), Qt::blue, 0.3);
    EXPECT_EQ(a->backgroundColor(), QColor(Qt::blue));
    EXPECT_EQ(a->animationKeys().size(), 1);

    // The helper prepares the layer as well as making the animation: it puts a blur filter on it
    // whose radius is already the end value 8. The caller still has to add the animation, which
    // then shows 4 halfway, at 0.25 of 0.5 seconds.
    auto blur = VTLLayerBoxBlurAnimationForLayer(b.get(), QString(), 0.5, 0, 8);
    EXPECT_EQ(blur->keyPath, "filters.boxBlur.inputRadius");
    ASSERT_EQ(b->filters().size(), 1);
    EXPECT_EQ(b->filters().first().type, "CIBoxBlur");
    EXPECT_EQ(b->valueForKeyPath("filters.boxBlur.inputRadius").toDouble(), 8.0);
    b->addAnimation(blur);
    const double begin = b->animationForKey(b->animationKeys().first())->beginTime;
    EXPECT_NEAR(b->presentationValueForKey("filters.boxBlur.inputRadius", begin + 0.25).toDouble(), 4.0, 1e-9);
}

// Covers three helpers that work along the tree: copying a layer, finding the widget that hosts
// it, and passing on a contents scale.
TEST(VTLLayerHelpers, CloneHostingViewAndContentsScale)
{
    auto shape = VTLShapeLayer::create();
    QPainterPath path;
    path.addEllipse(QRectF(0, 0, 10, 10));
    shape->setPath(path);
    shape->setStrokeColor(Qt::red);
    shape->addSublayer(VTLLayer::create());
    shape->setValueForKey(1, "custom");
    VTLLayerPtr flat = VTLLayerCloneLayerRecursively(shape.get(), false);
    // The cast shows that the copy keeps the class of the original, along with its path and
    // stroke. Values set under custom keys are left behind, and sublayers come along just when
    // asked for.
    auto flatShape = std::dynamic_pointer_cast<VTLShapeLayer>(flat);
    ASSERT_TRUE(flatShape);
    EXPECT_EQ(flatShape->path(), path);
    EXPECT_EQ(flatShape->strokeColor(), QColor(Qt::red));
    EXPECT_TRUE(flat->sublayers().empty());
    EXPECT_FALSE(flat->valueForKey("custom").isValid());
    EXPECT_EQ(VTLLayerCloneLayerRecursively(shape.get(), true)->sublayers().size(), 1u);

    VTLLayerPtr root = VTLLayer::create();
    VTLLayerPtr child = VTLLayer::create();
    root->addSublayer(child);
    auto view = std::make_unique<QWidget>();
    // The widget is attached to the root, and the child finds it by way of its superlayer. Once
    // the widget is destroyed the lookup must answer null instead of a dangling pointer, and the
    // entry disappears from the root.
    VTLLayerAssociateWithHostingView(root.get(), view.get());
    EXPECT_EQ(VTLLayerAssociatedHostingView(child.get()), view.get());
    view.reset();
    EXPECT_EQ(VTLLayerAssociatedHostingView(child.get()), nullptr);
    EXPECT_FALSE(root->valueForKey("__vtlAssociatedView").isValid());

    // The key excludes this one layer, not the branch below it: the child stays at 1 while its own
    // sublayer is still reached and set to 2.
    child->setValueForKey(true, kVTLRetinaLayersDoNotInheritContentsScaleKey);
    VTLLayerPtr grandchild = VTLLayer::create();
    child->addSublayer(grandchild);
    VTLLayerUpdateContentsScaleInLayerTreeFromLayer(2.0, root.get());
    EXPECT_EQ(root->contentsScale(), 2.0);
    EXPECT_EQ(child->contentsScale(), 1.0);
    EXPECT_EQ(grandchild->contentsScale(), 2.0);

    QWidget windowless;
    VTLLayerApplyCurrentViewBackingScaleToLayer(&windowless, child.get());
    EXPECT_EQ(child->contentsScale(), 1.0);

    // Just the start of the name is compared, as the address after it changes from run to run.
    EXPECT_TRUE(VTLLayerHostingLayerNameForView(&windowless).startsWith(QString::fromUtf8("Hosting Layer \u2013 <QWidget: 0x")));
}

// A layer removed with an order-out action leaves the sublayers at once, but its superlayer keeps
// it in a separate list and goes on painting it while the fade runs. The test follows that list
// through a fade that ends, one cut short, a removal without a fade, and fades nobody advances.
TEST(VTLLayerActions, RemovalWithAFadeKeepsPaintingTheLayerUntilTheFadeEnds)
{
    VTLLayerHostWidget host;
    host.resize(20, 20);
    VTLLayerPtr root = host.hostingLayer();
    auto addFadingLayer = [&] {
        VTLLayerPtr layer = makeLayer("fading", QRectF(0, 0, 20, 20));
        layer->setBackgroundColor(Qt::black);
        layer->setActions({{kVTLOnOrderOut, VTLTransition::fadeTransition(0.15)}});
        root->addSublayer(layer);
        return layer;
    };
    VTLLayerPtr layer = addFadingLayer();
    layer->removeFromSuperlayer();
    EXPECT_TRUE(root->sublayers().empty());
    EXPECT_EQ(root->hitTest(QPointF(5, 5)), root);  // gone for hit testing and layout at once
    // The list keeps the removed layer within reach of the painter. This must hold before the
    // transition's begin time is read below.
    ASSERT_EQ(root->fadingSublayers().size(), 1u);
    const double begin = layer->animationForKey(kVTLTransitionKey)->beginTime;

    // 0.075 is half of the 0.15 second fade, so the black layer is painted with about half of 255.
    EXPECT_NEAR(qAlpha(host.renderToImage(begin + 0.075).pixel(10, 10)), 128, 2);
    EXPECT_EQ(qAlpha(host.renderToImage(std::nan("")).pixel(10, 10)), 0);  // not in the model tree
    EXPECT_TRUE(root->advanceAnimations(begin + 0.1));
    // Reaching the end makes this answer false, as nothing runs any more, and also drops the layer
    // from the fading list.
    EXPECT_FALSE(root->advanceAnimations(begin + 0.15));
    EXPECT_TRUE(root->fadingSublayers().empty());
    EXPECT_EQ(qAlpha(host.renderToImage(begin + 0.2).pixel(10, 10)), 0);

    // Added again while fading: the fade ends and the layer is an ordinary sublayer.
    VTLLayerPtr again = addFadingLayer();
    again->removeFromSuperlayer();
    root->addSublayer(again);
    EXPECT_TRUE(root->fadingSublayers().empty());
    EXPECT_EQ(again->animationForKey(kVTLTransitionKey), nullptr);
    EXPECT_EQ(qAlpha(host.renderToImage(VTLLayerMediaTime()).pixel(10, 10)), 255);

    // Without actions the removal is immediate.
    again->removeFromSuperlayer();
    VTLLayerPtr still = addFadingLayer();
    {
        VTLLayerTransaction::ActionsDisabled noFade;
        still->removeFromSuperlayer();
    }
    EXPECT_EQ(root->fadingSublayers().size(), 1u);  // only `again`

    // A tree that is never painted keeps only the fades that still run.
    auto fade = again->animationForKey(kVTLTransitionKey);
    // Moving the begin time back by a second puts the 0.15 second fade past its end without
    // waiting. No advance or paint follows, so the removal of `next` has to clear the ended fade
    // out of the list.
    fade->beginTime -= 1.0;
    VTLLayerPtr next = addFadingLayer();
    next->removeFromSuperlayer();
    ASSERT_EQ(root->fadingSublayers().size(), 1u);
    EXPECT_EQ(root->fadingSublayers().front(), next);
}

// The members take their times from the group's begin, and the group's length bounds them. The
// opacity member fills the whole second; the other one starts halfway and would run on past the
// end.
TEST(VTLLayerActions, GroupMembersAnimateTogetherAndOnlyTheGroupEnds)
{
    VTLLayerPtr root = makeLayer("root", QRectF(0, 0, 100, 100));
    VTLLayerPtr layer = makeLayer("layer", QRectF(0, 0, 10, 10));
    root->addSublayer(layer);
    auto fade = VTLBasicAnimation::animationWithKeyPath("opacity");
    fade->fromValue = 0.0;
    fade->toValue = 1.0;
    fade->duration = 1.0;
    auto late = VTLBasicAnimation::animationWithKeyPath("zPosition");
    late->fromValue = 0.0;
    late->toValue = 10.0;
    // Relative to the group, so this member runs from 0.5 and would need until 1.5. At 0.75 it is
    // 0.25 of the way from 0 to 10, which gives 2.5; at 0.25 it has not started and the value is
    // 0.
    late->beginTime = 0.5;
    late->duration = 1.0;  // cut off at the group's end
    auto group = std::make_shared<VTLAnimationGroup>();
    group->animations = {fade, late};
    group->duration = 1.0;
    // A value of the caller's own, which must still be found on the animation asked back from the
    // layer.
    group->values.insert("animName", "test");
    QString ended;
    group->didStop = [&](bool) { ended = "group"; };
    layer->addAnimation(group, "group");
    const double begin = layer->animationForKey("group")->beginTime;
    EXPECT_NEAR(layer->presentationValueForKey("opacity", begin + 0.5).toDouble(), 0.5, 1e-9);
    EXPECT_EQ(layer->presentationValueForKey("zPosition", begin + 0.25).toDouble(), 0.0);
    EXPECT_NEAR(layer->presentationValueForKey("zPosition", begin + 0.75).toDouble(), 2.5, 1e-9);
    EXPECT_EQ(layer->animationForKey("group")->values.value("animName").toString(), "test");
    root->advanceAnimations(begin + 1.0);
    EXPECT_EQ(ended, "group");
}

namespace {

// A tree of 12 boxes in a container, some with a badge sublayer, one rotated, one with a shadow.
struct DamageScene
{
    // The vector below holds its own reference to each box, so a test can still use a box after
    // removing it from the tree.
    VTLLayerPtr root = VTLLayer::create();
    VTLLayerPtr container = VTLLayer::create();
    std::vector<VTLLayerPtr> boxes;
    // Keeps its pixels from one paint to the next. Any damage left out of the region therefore
    // stays visible as a difference from a full paint.
    QImage tracked{320, 240, QImage::Format_ARGB32_Premultiplied};
    // Turns y over, layer y to 240 - y, for the tracked paint and the full one alike. The
    // renderer's record belongs to this transform; with another one everything counts as damaged.
    const QTransform base{1, 0, 0, -1, 0, 240};

    DamageScene()
    {
        VTLLayerTransaction::ActionsDisabled still;
        root->setAnchorPoint(QPointF(0, 0));
        root->setFrame(QRectF(0, 0, 320, 240));
        container->setFrame(QRectF(10, 10, 300, 220));
        root->addSublayer(container);
        for (int i = 0; i < 12; ++i) {
            // Four columns and three rows at steps of 70 with boxes of 50, so box 5 is in column
            // 1, row 1, at (80, 80). The gaps of 20 leave room for the turned box and the shadow.
            VTLLayerPtr box = makeLayer(QStringLiteral("box%1").arg(i), QRectF(10 + (i % 4) * 70, 10 + (i / 4) * 70, 50, 50));
            box->setBackgroundColor(QColor::fromHsv(i * 30, 200, 220));
            box->setBorderWidth(1);
            if (i % 3 == 0) {
                VTLLayerPtr badge = makeLayer("badge", QRectF(5, 5, 20, 10));
                badge->setBackgroundColor(Qt::black);
                box->addSublayer(badge);
            }
            container->addSublayer(box);
            boxes.push_back(box);
        }
        boxes[5]->setTransform(QTransform().rotate(30));
        boxes[6]->setShadowOpacity(0.8);
        boxes[6]->setShadowRadius(4);
        tracked.fill(Qt::transparent);
        // The first paint fills the image and gives the renderer the record that later changes are
        // measured against.
        paintDamage();
    }
    // A damage-tracking paint of what changed; answers the damage.
    QRegion paintDamage()
    {
        // The damage has to be worked out first: it is cleared next and then handed to the
        // renderer as the area to paint.
        const QRegion damage = VTLLayerRenderer::damagedRegion(root.get(), base, tracked.rect(), std::nan(""));
        QPainter painter(&tracked);
        // Source mode replaces pixels, so filling with transparent erases what was there. In the
        // ordinary mode a transparent fill would change nothing and half-transparent layers would
        // pile up over their old selves. The rectangles are in device pixels, hence cleared before
        // the transform is set.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& r : damage)
            painter.fillRect(r, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setTransform(base);
        VTLLayerRenderer::renderDamaged(painter, root.get(), std::nan(""), damage);
        return damage;
    }
    // The reference: the same tree painted from nothing onto an empty image, with no damage region
    // involved.
    QImage fullPaint() const
    {
        QImage image(tracked.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setTransform(base);
        root->renderInContext(painter);
        return image;
    }
};

} // namespace

// After each change the damaged repaint shows exactly what a full repaint shows, and repaints only
// around the changed layers.
TEST(VTLLayerRenderer, ADamagedRepaintMatchesAFullRepaintAndStaysNearTheChange)
{
    DamageScene scene;
    // A second tree of the same kind, from which a later change takes a box that has already been
    // painted there.
    DamageScene elsewhere;
    const QRect everything = scene.tracked.rect();
    EXPECT_EQ(scene.tracked, scene.fullPaint());
    // Nothing has changed since the constructor's paint, so nothing may be damaged. The full paint
    // just before must not count as a change either.
    EXPECT_TRUE(VTLLayerRenderer::damagedRegion(scene.root.get(), scene.base, everything, std::nan("")).isEmpty());

    struct Change
    {
        const char* what;
        std::function<void(DamageScene&)> apply;
        // False merely skips the check of the area; it does not ask for a large repaint.
        bool local;  // repaints less than half of the device
    };
    // The changes add up on one scene, so their order matters: "shown again" undoes "hidden", and
    // each later change starts from what the earlier ones left.
    const Change changes[] = {
        {"move", [](DamageScene& s) { s.boxes[1]->setPosition(s.boxes[1]->position() + QPointF(13, 7)); }, true},
        {"badge recoloured", [](DamageScene& s) { s.boxes[3]->sublayers().front()->setBackgroundColor(Qt::yellow); }, true},
        {"hidden", [](DamageScene& s) { s.boxes[2]->setHidden(true); }, true},
        {"shown again", [](DamageScene& s) { s.boxes[2]->setHidden(false); }, true},
        {"badge moved out of its box", [](DamageScene& s) { s.boxes[0]->sublayers().front()->setPosition(QPointF(120, 40)); }, true},
        {"rotated box turned", [](DamageScene& s) { s.boxes[5]->setTransform(QTransform().rotate(60)); }, true},
        {"shadowed box moved", [](DamageScene& s) { s.boxes[6]->setPosition(s.boxes[6]->position() + QPointF(0, 20)); }, true},
        {"removed", [](DamageScene& s) { s.boxes[7]->removeFromSuperlayer(); }, false},
        {"redrawn", [](DamageScene& s) { s.boxes[8]->setNeedsDisplay(); }, true},
        {"two at once", [](DamageScene& s) {
             // The area is judged by one rectangle around both changes. In the container box 9
             // covers x 80 to 130, and box 10 goes from x 150 to 200 over to 5 to 55, with y
             // between 150 and 225 overall. That is about 195 x 75 = 14625, below the half of the
             // device, 38400.
             s.boxes[9]->setOpacity(0.5);
             s.boxes[10]->setPosition(QPointF(30, 200));
         }, true},
        {"brought from another tree", [&elsewhere](DamageScene& s) {
             // Painted there far from where it lands here.
             const VTLLayerPtr stranger = elsewhere.boxes[11];
             // The centre (25, 25) puts the 50 x 50 box in the corner of the container there and
             // exactly over box 4 here. The paint that follows gives it a recorded place in the
             // other tree, which must not be taken for its old place in this one.
             stranger->setPosition(QPointF(25, 25));
             elsewhere.paintDamage();
             stranger->removeFromSuperlayer();
             s.boxes[4]->addSublayer(stranger);
         }, true},
        {"container moved", [](DamageScene& s) { s.container->setPosition(s.container->position() + QPointF(4, 4)); }, false},
    };
    VTLLayerTransaction::ActionsDisabled still;
    for (const Change& change : changes) {
        change.apply(scene);
        const QRegion damage = scene.paintDamage();
        EXPECT_FALSE(damage.isEmpty()) << change.what;
        if (change.local) {
            const QRect area = damage.boundingRect();
            EXPECT_LT(area.width() * area.height(), everything.width() * everything.height() / 2) << change.what;
        }
        EXPECT_EQ(scene.tracked, scene.fullPaint()) << change.what;
        // A second look straight after the paint finds nothing, so the change was recorded in full
        // and is not repainted time after time.
        EXPECT_TRUE(VTLLayerRenderer::damagedRegion(scene.root.get(), scene.base, everything, std::nan("")).isEmpty())
            << change.what;
    }
    // Another painter transform has nothing recorded: all of it is damaged.
    EXPECT_EQ(VTLLayerRenderer::damagedRegion(scene.root.get(), QTransform(), everything, std::nan("")), QRegion(everything));
}

namespace {

// Notes the region of each paint event sent to the widget it is installed on. It answers false, so
// the event goes on and the widget paints as usual.
class PaintRegionRecorder : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
    std::vector<QRegion> regions;
};

} // namespace

// The host widget asks Qt to repaint only where a changed layer was and is now.
TEST(VTLLayerRenderer, TheHostWidgetRepaintsOnlyAroundAChange)
{
    // Runs the damage tracking through a real window: the test changes a layer and then reads from
    // the paint event how much the widget asked Qt to repaint.
    VTLLayerHostWidget host;
    host.resize(400, 300);
    VTLLayerTransaction::ActionsDisabled still;
    VTLLayerPtr moved = makeLayer("moved", QRectF(20, 20, 30, 30));
    moved->setBackgroundColor(Qt::red);
    VTLLayerPtr other = makeLayer("other", QRectF(300, 200, 30, 30));
    other->setBackgroundColor(Qt::blue);
    host.hostingLayer()->addSublayer(moved);
    host.hostingLayer()->addSublayer(other);
    PaintRegionRecorder recorder;
    host.installEventFilter(&recorder);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The first paint covers the whole window. It must have come before the list is cleared, or it
    // would be taken for the answer to the move.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !recorder.regions.empty(); }));

    recorder.regions.clear();
    // The position is the layer's centre, so the 30 x 30 layer now starts at x = 85 and its y
    // range stays the same.
    moved->setPosition(QPointF(100, 35));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !recorder.regions.empty(); }));
    const QRect painted = recorder.regions.front().boundingRect();
    // Widget coordinates grow downwards: the layer went from x 20-50 to 85-115, y 250-280 to 250-280.
    EXPECT_TRUE(painted.contains(QRect(20, 250, 95, 30))) << painted.x() << " " << painted.y() << " " << painted.width();
    // The old and new places together need 95 x 30 = 2850 pixels. The limit of 30000 leaves room
    // for margins but not for a repaint that also takes in the blue layer.
    EXPECT_LT(painted.width() * painted.height(), 400 * 300 / 4);
    // What the window holds after the partial repaint must equal a complete paint of the tree.
    EXPECT_EQ(host.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              host.renderToImage(std::nan("")));
}

// Key times place the values; each segment has its own timing; unusable key times spread evenly.
TEST(VTLLayerActions, KeyframeAnimationsPassTheirValuesAtTheirKeyTimes)
{
    auto animation = VTLKeyframeAnimation::animationWithKeyPath("opacity");
    animation->values = {0.0, 1.0, 0.5};
    animation->keyTimes = {0.0, 0.25, 1.0};
    // One function per segment, so two for three values. At 0.4 the second segment is (0.4 - 0.25)
    // / 0.75 = 0.2 of the way along; linear timing would give 1 - 0.5 * 0.2 = 0.9, and easing in
    // must still be above that.
    animation->timingFunctions = {VTLTimingFunction::Linear, VTLTimingFunction::EaseIn};
    // 0.125 is half of the first segment, giving 0.5. Past the end, at 2, the last value holds.
    struct Case { double t; double value; };
    for (const Case& c : {Case{0, 0}, Case{0.125, 0.5}, Case{0.25, 1}, Case{1, 0.5}, Case{2, 0.5}})
        EXPECT_NEAR(animation->valueAtFraction(c.t).toDouble(), c.value, 1e-9) << c.t;
    // Ease in: slower than linear at the segment's start.
    EXPECT_GT(animation->valueAtFraction(0.4).toDouble(), 1.0 - 0.5 * 0.2);
    // Two times for three values cannot be matched up, so they are ignored and the values lie at
    // 0, 0.5 and 1. The middle one, 1.0, is then reached at 0.5.
    animation->keyTimes = {0.0, 1.0};  // not one per value
    EXPECT_NEAR(animation->valueAtFraction(0.5).toDouble(), 1.0, 1e-9);
    // A single value has no segment to move along, and the answer is an invalid variant.
    animation->values = {1.0};
    EXPECT_FALSE(animation->valueAtFraction(0.5).isValid());

    // On a layer: the painted value follows it, the model value stays.
    VTLLayerPtr layer = makeLayer("layer", QRectF(0, 0, 10, 10));
    animation->values = {0.0, 1.0, 0.5};
    animation->keyTimes = {0.0, 0.25, 1.0};
    // A begin time set beforehand is kept when the animation is added, so 100.25 is 0.25 / 2 =
    // 0.125 of the way. At 102.5 it is over, and the layer shows its model value 1.0, not the last
    // keyframe's 0.5.
    animation->beginTime = 100;
    animation->duration = 2;
    layer->addAnimation(animation, "pulse");
    EXPECT_NEAR(layer->presentationValueForKey("opacity", 100.25).toDouble(), 0.5, 1e-9);
    EXPECT_NEAR(layer->presentationValueForKey("opacity", 102.5).toDouble(), 1.0, 1e-9);
    EXPECT_EQ(layer->opacity(), 1.0);
}

namespace {

// The time in milliseconds that the renderer sees in the caching tests. Each test sets its own
// start and moves it by hand, so what counts as too soon or settled does not depend on the speed
// of the machine.
qint64 g_layerTestClock = 0;
qint64 layerTestClock() { return g_layerTestClock; }

// Draws a red square of its own; counts its drawings.
class DrawingLayer : public VTLLayer
{
public:
    void drawInContext(QPainter& painter) override
    {
        // Counted because pixels cannot tell a kept bitmap from a fresh drawing: the count goes up
        // just when the renderer really asks the layer to draw.
        ++draws;
        painter.fillRect(QRectF(QPointF(), bounds().size()), Qt::red);
    }
    int draws = 0;
};

} // namespace

// A layer whose drawing changes paint after paint (a frame being typed or dragged) is drawn
// directly, without a new bitmap each time, and shows the new drawing each time; once it has stayed
// the same for a moment it is kept as a bitmap again (drawn no more).
TEST(VTLLayerRenderer, AContentThatKeepsChangingIsDrawnDirectlyUntilItSettles)
{
    // The clock is shared by the whole renderer, so it is installed before the first paint and
    // handed back with null at the end, for the tests that follow.
    VTLLayerRenderer::setChangingContentClock(&layerTestClock);
    g_layerTestClock = 1000;
    auto layer = std::make_shared<DrawingLayer>();
    layer->setFrame(QRectF(10, 10, 20, 20));
    QImage device(100, 100, QImage::Format_ARGB32_Premultiplied);
    // Starts from a white device each time, so a pixel can show red just because this very paint
    // put it there. There is no flip here; rows and layer y run the same way.
    const auto paint = [&] {
        device.fill(Qt::white);
        QPainter painter(&device);
        VTLLayerRenderer::render(painter, layer.get(), std::nan(""));
    };
    paint();
    EXPECT_FALSE(layer->renderCache().content.isNull());
    paint();
    EXPECT_EQ(layer->draws, 1);  // the bitmap

    // The bounds grow about the centre at x = 20, so the left edge moves to 5, 0 and -5. The right
    // edge comes to 35, 40 and 45, and the probes lie two pixels to either side of it: red at 33
    // and white at 37 for the first width.
    for (int width : {30, 40, 50}) {
        g_layerTestClock += 100;
        layer->setBounds(QRectF(0, 0, width, 20));
        layer->setNeedsDisplay();
        paint();
        EXPECT_TRUE(layer->renderCache().content.isNull()) << width;
        EXPECT_EQ(device.pixelColor(int(layer->frame().left()) + width - 2, 25), QColor(Qt::red)) << width;
        EXPECT_EQ(device.pixelColor(int(layer->frame().left()) + width + 2, 25), QColor(Qt::white)) << width;
    }
    const int draws = layer->draws;
    paint();  // unchanged, but too soon: drawn again
    EXPECT_EQ(layer->draws, draws + 1);
    g_layerTestClock += VTLLayerRenderer::kChangingContentMilliseconds;
    paint();  // settled: a bitmap again
    EXPECT_FALSE(layer->renderCache().content.isNull());
    paint();
    // One drawing for the paint that came too soon and one for making the bitmap. The last paint
    // uses the bitmap and adds none.
    EXPECT_EQ(layer->draws, draws + 2);
    EXPECT_EQ(device.pixelColor(int(layer->frame().left()) + 48, 25), QColor(Qt::red));
    VTLLayerRenderer::setChangingContentClock(nullptr);
}

namespace {

// The translucent fill, the thin pen and the fractional offsets make the result depend on the
// exact scale and pixel position, so a bitmap made slightly differently would not compare equal.
class EllipseLayer : public VTLLayer
{
public:
    void drawInContext(QPainter& painter) override
    {
        ++draws;
        painter.setBrush(QColor(20, 120, 200, 180));
        painter.setPen(QPen(Qt::black, 0.7));
        painter.drawEllipse(QRectF(QPointF(1.3, 2.1), bounds().size() - QSizeF(3, 4)));
    }
    int draws = 0;
};

} // namespace

// The bitmap of a content that settled is made while idle, not in the next paint (the next key's,
// often), and that paint shows the same pixels as when the paint made it; a layer gone in the
// meantime is passed over.
TEST(VTLLayerRenderer, ASettledContentGetsItsBitmapWhileIdleWithTheSamePixels)
{
    VTLLayerRenderer::setChangingContentClock(&layerTestClock);
    // Plays the same story twice, with and without the idle step, and hands out the final image
    // and the number of drawings in the last paint. Everything else is alike, so a difference
    // between the images can come just from where the bitmap was made.
    const auto settleAndPaint = [](bool idle, int* drawsInLastPaint) {
        g_layerTestClock = 5000;
        auto layer = std::make_shared<EllipseLayer>();
        auto gone = std::make_shared<EllipseLayer>();
        // With the scale of 1.5 the origin falls at (15.375, 15.75) on the device, between pixels.
        // settleChangingContents is given no painter, so it has to get scale and offset from the
        // earlier paint.
        layer->setFrame(QRectF(10.25, 10.5, 41, 23));
        gone->setFrame(QRectF(60, 60, 20, 20));
        QImage device(150, 150, QImage::Format_ARGB32_Premultiplied);
        const auto paint = [&] {
            device.fill(Qt::white);
            QPainter painter(&device);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(1.5, 1.5);
            VTLLayerRenderer::render(painter, layer.get(), std::nan(""));
            if (gone)
                VTLLayerRenderer::render(painter, gone.get(), std::nan(""));
        };
        paint();
        g_layerTestClock += 100;
        // A change soon after the first paint moves both layers from a kept bitmap to direct
        // drawing, which is the state that settling starts from.
        layer->setNeedsDisplay();
        gone->setNeedsDisplay();
        paint();
        EXPECT_TRUE(layer->renderCache().content.isNull());
        if (idle) {
            // A positive answer says that contents are still waiting; -1 below says that none is
            // left.
            EXPECT_GT(VTLLayerRenderer::settleChangingContents(), 0);  // too soon
            EXPECT_TRUE(layer->renderCache().content.isNull());
        }
        // Destroyed while it still waits to settle. The renderer must pass over it, and the
        // painting lambda tests the pointer for the same reason.
        gone.reset();
        g_layerTestClock += VTLLayerRenderer::kChangingContentMilliseconds;
        if (idle) {
            EXPECT_EQ(VTLLayerRenderer::settleChangingContents(), -1);
            EXPECT_FALSE(layer->renderCache().content.isNull());
        }
        const int draws = layer->draws;
        paint();
        *drawsInLastPaint = layer->draws - draws;
        EXPECT_FALSE(layer->renderCache().content.isNull());
        return device;
    };
    int idleDraws = -1, paintDraws = -1;
    const QImage idle = settleAndPaint(true, &idleDraws);
    const QImage inPaint = settleAndPaint(false, &paintDraws);
    // With the idle step the bitmap is ready and the last paint draws nothing; without it that
    // paint has to draw once to make the bitmap. Both counts start at -1, so a run that never
    // stored one would show.
    EXPECT_EQ(idleDraws, 0);
    EXPECT_EQ(paintDraws, 1);
    EXPECT_EQ(idle, inPaint);
    VTLLayerRenderer::settleChangingContents();  // the second run's layer, gone
    VTLLayerRenderer::setChangingContentClock(nullptr);
}

namespace {

// Draws only when given a colour: until then it is a container, as a view's overlay layers are.
class MaybeDrawingLayer : public VTLLayer
{
public:
    void drawInContext(QPainter& painter) override
    {
        // Counts the request even when nothing is painted, so that the test can see whether an
        // empty layer is asked again.
        ++draws;
        if (color.isValid())
            painter.fillRect(QRectF(QPointF(), bounds().size()), color);
    }
    QColor color;
    int draws = 0;
};

} // namespace

// Container layers the size of the view draw nothing of their own: each keeps no bitmap of that
// size, is not drawn again while unchanged, and shows what it draws once it draws (a colour,
// a background) after a change; the layer that draws keeps its bitmap.
TEST(VTLLayerRenderer, AnEmptyContentKeepsNoBitmapYetIsCachedAndDrawsOnceChanged)
{
    // Three containers as large as the root lie on top of one another, and the middle one holds a
    // small layer that really draws. Empty ones must cost neither memory nor repeated drawing, yet
    // react as soon as they have something to show.
    VTLLayerRenderer::setChangingContentClock(&layerTestClock);
    g_layerTestClock = 9000;
    auto root = std::make_shared<VTLLayer>();
    root->setFrame(QRectF(0, 0, 200, 120));
    std::vector<std::shared_ptr<MaybeDrawingLayer>> containers;
    for (int i = 0; i < 3; ++i) {
        containers.push_back(std::make_shared<MaybeDrawingLayer>());
        containers.back()->setFrame(QRectF(0, 0, 200, 120));
        root->addSublayer(containers.back());
    }
    auto drawing = std::make_shared<DrawingLayer>();
    drawing->setFrame(QRectF(20, 20, 30, 30));
    containers[1]->addSublayer(drawing);
    QImage device(200, 120, QImage::Format_ARGB32_Premultiplied);
    const auto paint = [&] {
        device.fill(Qt::white);
        QPainter painter(&device);
        VTLLayerRenderer::render(painter, root.get(), std::nan(""));
    };
    paint();
    paint();
    for (const auto& container : containers) {
        // A null bitmap would mean that nothing is cached. An empty content keeps one of at most a
        // pixel's width instead, which marks it as known to be empty: two paints, one request to
        // draw.
        EXPECT_FALSE(container->renderCache().content.isNull());
        EXPECT_LE(container->renderCache().content.width(), 1);
        EXPECT_EQ(container->draws, 1);
    }
    EXPECT_EQ(drawing->renderCache().content.size(), QSize(30, 30));
    EXPECT_EQ(device.pixelColor(30, 30), QColor(Qt::red));
    EXPECT_EQ(device.pixelColor(100, 100), QColor(Qt::white));

    // Drawing now: shown at once (drawn directly while changing), then kept as a full bitmap.
    containers[2]->color = Qt::blue;
    containers[2]->setNeedsDisplay();
    // The first container lies lowest, so its green background stays hidden under the blue of the
    // third until that colour is taken away again. The red square of the second one then shows
    // over the green.
    containers[0]->setBackgroundColor(Qt::green);
    paint();
    EXPECT_EQ(device.pixelColor(100, 100), QColor(Qt::blue));
    containers[2]->color = QColor();
    containers[2]->setNeedsDisplay();
    paint();
    EXPECT_EQ(device.pixelColor(100, 100), QColor(Qt::green));
    EXPECT_EQ(device.pixelColor(30, 30), QColor(Qt::red));
    g_layerTestClock += VTLLayerRenderer::kChangingContentMilliseconds;
    paint();
    // Once settled, the container with a background has something to keep, and its bitmap is now
    // as large as the layer.
    EXPECT_EQ(containers[0]->renderCache().content.size(), QSize(200, 120));
    EXPECT_EQ(device.pixelColor(100, 100), QColor(Qt::green));
    VTLLayerRenderer::setChangingContentClock(nullptr);
}
