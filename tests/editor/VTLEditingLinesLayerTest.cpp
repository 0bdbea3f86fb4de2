#include "VTLEditorTestSupport.h"

#include "editor/VTLEditingGridOverlayLayers.h"
#include "platform/VTLLayerHostWidget.h"

#include <gtest/gtest.h>

namespace {

// A 1024 x 768 page 100 points inside an overlay of 1224 x 968.
// Margins 20/30/20/30, two columns with a gutter of 24.
template <class Overlay = VTLEditingColumnsLayer>
std::shared_ptr<Overlay> makeOverlay(VTLLayerPtr* root)
{
    *root = VTLLayer::create();
    (*root)->setFrame(QRectF(0, 0, 1224, 968));
    auto overlay = std::make_shared<Overlay>();
    (*root)->addSublayer(overlay);
    overlay->setPageRect(QRectF(100, 100, 1024, 768));
    overlay->setGridColor(Qt::black);
    if constexpr (std::is_same_v<Overlay, VTLEditingColumnsLayer>) {
        overlay->setMargins(QRectF(20, 30, 20, 30));
        overlay->setNumColumns(2);
        overlay->setGutterWidth(24);
    }
    return overlay;
}

QVariantList line(double position, double distance)
{
    return QVariantList{position, distance};
}

} // namespace

TEST(VTLEditingPageOverlayLayer, FollowsItsSuperlayersBounds)
{
    VTLLayerPtr root = VTLLayer::create();
    root->setFrame(QRectF(0, 0, 300, 200));
    auto overlay = std::make_shared<VTLEditingPageOverlayLayer>();
    root->addSublayer(overlay);
    EXPECT_EQ(overlay->frame(), QRectF(0, 0, 300, 200));
    root->setBounds(QRectF(0, 0, 500, 400));
    EXPECT_EQ(overlay->frame(), QRectF(0, 0, 500, 400));
    EXPECT_EQ(overlay->animationForKey("bounds"), nullptr);
    overlay->removeFromSuperlayer();
    root->setBounds(QRectF(0, 0, 10, 10));
    EXPECT_EQ(overlay->frame(), QRectF(0, 0, 500, 400));
}

TEST(VTLEditingLinesLayer, SnapsToMarginsAndColumns)
{
    VTLLayerPtr root;
    auto overlay = makeOverlay(&root);
    EXPECT_TRUE(overlay->linesVTLRectCanSnapTo(QRectF(0, 0, 10, 10)).isEmpty());  // hidden
    overlay->setVisible(true, false);
    ASSERT_TRUE(overlay->hostedLayer());
    overlay->layoutIfNeeded();
    EXPECT_EQ(overlay->hostedLayer()->frame(), QRectF(100, 100, 1024, 768));  // centred at the page size

    // Columns of 480: x lines 20, 500, 524, 1004; y lines 30 and 738 from the top.
    struct Case
    {
        QRectF rect;
        QVariantMap expected;
    };
    const QList<Case> cases = {
        // Page coordinates: a rect's top and bottom edges are compared with the lines directly.
        {QRectF(503, 40, 10, 10),
         {{kVTLSnapToLineMinX, line(500, 3)}, {kVTLSnapToLineMaxX, line(524, -11)},
          {kVTLSnapToLineMinY, line(30, 10)}, {kVTLSnapToLineMaxY, line(30, 20)}}},
        {QRectF(1000, 736, 4, 4),
         {{kVTLSnapToLineMinX, line(1004, -4)}, {kVTLSnapToLineMaxX, line(1004, 0)},
          {kVTLSnapToLineMinY, line(738, -2)}, {kVTLSnapToLineMaxY, line(738, 2)}}},
        // Exactly between 500 and 524 (and between 30 and 738): the first line in the list is kept.
        {QRectF(512, 384, 0, 0),
         {{kVTLSnapToLineMinX, line(500, 12)}, {kVTLSnapToLineMaxX, line(500, 12)},
          {kVTLSnapToLineMinY, line(30, 354)}, {kVTLSnapToLineMaxY, line(30, 354)}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(overlay->linesVTLRectCanSnapTo(c.rect), c.expected) << c.rect.x();

    EXPECT_EQ(overlay->linesPointCanSnapTo(QPointF(19, 735)),
              (QVariantMap{{kVTLSnapToLineMinX, line(20, -1)}, {kVTLSnapToLineMinY, line(738, -3)}}));

    // Unequal margins: the lines lie at the top margin (30) and the page height less the bottom
    // margin (768 - 60), not mirrored.
    overlay->setMargins(QRectF(20, 30, 20, 60));
    const QVariantMap unequal = overlay->linesVTLRectCanSnapTo(QRectF(100, 35, 10, 665));
    EXPECT_EQ(unequal.value(kVTLSnapToLineMinY), QVariant(line(30, 5)));
    EXPECT_EQ(unequal.value(kVTLSnapToLineMaxY), QVariant(line(708, -8)));
    EXPECT_EQ(overlay->linesPointCanSnapTo(QPointF(100, 712)).value(kVTLSnapToLineMinY), QVariant(line(708, 4)));
}

TEST(VTLEditingLinesLayer, SnapAnswersHaveSinglePrecisionAndNeedColumns)
{
    VTLLayerPtr root;
    auto overlay = makeOverlay(&root);
    overlay->setNumColumns(1);
    overlay->setMargins(QRectF(20.1, 30, 20, 30));
    overlay->setVisible(true, false);
    const QVariantMap oneColumn = overlay->linesVTLRectCanSnapTo(QRectF(21, 40, 10, 10));
    EXPECT_EQ(oneColumn.keys(), (QStringList{kVTLSnapToLineMaxY, kVTLSnapToLineMinY}));

    overlay->setNumColumns(2);  // passed on to the shown grid
    const QVariantList left = overlay->linesVTLRectCanSnapTo(QRectF(21, 40, 10, 10)).value(kVTLSnapToLineMinX).toList();
    EXPECT_EQ(left.value(0).toDouble(), double(20.1f));
    EXPECT_EQ(left.value(1).toDouble(), 21 - double(20.1f));

    // A baseline grid offers nothing to snap to.
    VTLLayerPtr otherRoot;
    auto baselines = makeOverlay<VTLEditingBaselineLayer>(&otherRoot);
    baselines->setVisible(true, false);
    ASSERT_TRUE(baselines->hostedLayer());
    EXPECT_TRUE(baselines->linesVTLRectCanSnapTo(QRectF(21, 40, 10, 10)).isEmpty());
    EXPECT_TRUE(baselines->linesPointCanSnapTo(QPointF(21, 40)).isEmpty());
}

TEST(VTLEditingLinesLayer, FadesFollowTheAnimationClock)
{
    VTLLayerPtr root;
    auto overlay = makeOverlay(&root);
    overlay->setHostedLayerAnimationsEnabled(true);
    overlay->setVisible(true);
    overlay->setVisible(true);
    EXPECT_EQ(overlay->sublayers().size(), 1u);

    VTLLayerPtr shown = overlay->hostedLayer();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->delegate(), static_cast<VTLLayerDelegate*>(overlay.get()));
    VTLAnimationPtr fadeIn = shown->animationForKey("animFadeIn");
    ASSERT_TRUE(fadeIn);
    EXPECT_EQ(fadeIn->values.value("animName").toString(), "animFadeIn");
    EXPECT_EQ(fadeIn->values.value("animLayer").value<VTLLayerWeakPtr>().lock(), shown);
    const double begin = fadeIn->beginTime;
    EXPECT_NEAR(shown->presentationValueForKey("filters.boxBlur.inputRadius", begin).toDouble(), 16, 1e-9);
    EXPECT_NEAR(shown->presentationValueForKey("opacity", begin).toDouble(), 0, 1e-9);

    // Hidden during the fade-in: forgotten at once, still in the tree with its blur while it fades out.
    overlay->setVisible(false);
    EXPECT_FALSE(overlay->hostedLayer());
    EXPECT_EQ(shown->opacity(), 0.0);
    VTLAnimationPtr fadeOut = shown->animationForKey("animFadeOut");
    ASSERT_TRUE(fadeOut);
    // A new layer can be shown while the old one fades out.
    overlay->setVisible(true);
    EXPECT_EQ(overlay->sublayers().size(), 2u);
    overlay->setVisible(false, false);
    EXPECT_EQ(overlay->sublayers().size(), 1u);

    root->advanceAnimations(begin + 0.25);  // the fade-in ends: the hidden layer keeps its blur
    EXPECT_FALSE(shown->filters().isEmpty());
    EXPECT_EQ(shown->superlayer(), overlay.get());
    root->advanceAnimations(fadeOut->beginTime + 0.25);
    EXPECT_TRUE(shown->filters().isEmpty());
    EXPECT_EQ(shown->superlayer(), nullptr);
    EXPECT_EQ(shown->delegate(), nullptr);
    EXPECT_TRUE(overlay->sublayers().empty());

    // A fade-in that ends while its layer is shown takes the blur away.
    overlay->setVisible(true);
    VTLLayerPtr again = overlay->hostedLayer();
    root->advanceAnimations(again->animationForKey("animFadeIn")->beginTime + 0.25);
    EXPECT_TRUE(again->filters().isEmpty());
    EXPECT_EQ(again->opacity(), 1.0);

    // The overlay's animation switch reaches the shown grid.
    auto grid = std::dynamic_pointer_cast<VTLMarginsAndColumnsLayer>(again);
    ASSERT_TRUE(grid);
    EXPECT_TRUE(grid->shouldAnimateKeyChanges());
    overlay->setHostedLayerAnimationsEnabled(false);
    EXPECT_FALSE(grid->shouldAnimateKeyChanges());
    overlay->setGutterWidth(30);
    EXPECT_EQ(grid->gutterWidth(), 30.0);
    EXPECT_EQ(grid->animationForKey("gutterWidth"), nullptr);
}

TEST(VTLEditingLinesLayer, ShownGridIsPaintedAtThePage)
{
    VTLLayerPtr root;
    auto overlay = makeOverlay(&root);
    overlay->setVisible(true, false);
    const QImage image = VTLEditorTest::render(root.get(), 1.0);
    // The page starts 100 in; its left margin line is at 120, its top one 130 from the top.
    EXPECT_EQ(qAlpha(image.pixel(120, 500)), 255);
    EXPECT_EQ(qAlpha(image.pixel(130, 130)), 255);
    EXPECT_EQ(qAlpha(image.pixel(110, 500)), 0);
}

TEST(VTLEditingLinesLayer, HostWidgetPaintsTheFadeInBlurredThenCrisp)
{
    VTLLayerHostWidget host;
    host.resize(1224, 968);
    host.show();
    auto overlay = std::make_shared<VTLEditingColumnsLayer>();
    host.hostingLayer()->addSublayer(overlay);
    overlay->setPageRect(QRectF(100, 100, 1024, 768));
    overlay->setMargins(QRectF(20, 30, 20, 30));
    overlay->setGridColor(Qt::black);
    overlay->setHostedLayerAnimationsEnabled(true);
    overlay->setVisible(true);
    const double begin = overlay->hostedLayer()->animationForKey("animFadeIn")->beginTime;
    // The left margin line lies at x 120 of the widget.
    EXPECT_EQ(qAlpha(host.renderToImage(begin).pixel(120, 500)), 0);
    const QImage halfway = host.renderToImage(begin + 0.125);
    EXPECT_GT(qAlpha(halfway.pixel(120, 500)), 0);
    EXPECT_LT(qAlpha(halfway.pixel(120, 500)), 255);
    EXPECT_GT(qAlpha(halfway.pixel(116, 500)), 0);  // blurred sideways
    host.hostingLayer()->advanceAnimations(begin + 0.25);
    const QImage shown = host.renderToImage(begin + 0.3);
    EXPECT_EQ(qAlpha(shown.pixel(120, 500)), 255);
    EXPECT_EQ(qAlpha(shown.pixel(116, 500)), 0);
}
