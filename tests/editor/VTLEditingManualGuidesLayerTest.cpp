#include "editor/VTLEditingManualGuidesLayer.h"
#include "editor/VTLPointedTooltipView.h"

#include <gtest/gtest.h>

namespace {

QVariantMap manualGuide(const QString& identifier, double position, unsigned orientation)
{
    return {{kVTLGuideLineIdentifierKey, identifier},
            {kVTLGuideLinePositionKey, position},
            {kVTLGuideLineOrientationKey, orientation},
            {kVTLGuideLineColorKey, QStringLiteral("#ff0000")}};
}

// A shown guides overlay over a 1000 x 800 hosting area with a 600 x 400 page in its middle.
struct ManualGuidesFixture : ::testing::Test
{
    std::shared_ptr<VTLEditingManualGuidesLayer> guides = std::make_shared<VTLEditingManualGuidesLayer>();
    void SetUp() override
    {
        guides->setFrame(QRectF(0, 0, 1000, 800));
        guides->setPageRect(QRectF(0, 0, 600, 400));
        guides->setBoundValue(QStringLiteral("visible"), true);
    }
    void setModels(const QVariantList& models) { guides->setBoundValue(QStringLiteral("guideLineModels"), models); }
    QStringList storedIdentifiers() const
    {
        QStringList ids;
        for (const QVariant& m : guides->guideLineModels())
            ids << m.toMap().value(kVTLGuideLineIdentifierKey).toString();
        return ids;
    }
};

TEST_F(ManualGuidesFixture, SnapsToTheNearestGuidePerEdgeAndTheFirstOnATie)
{
    setModels({manualGuide("a", 110, 1), manualGuide("b", 300, 1), manualGuide("c", 140, 0)});
    const QVariantMap snap = guides->linesVTLRectCanSnapTo(QRectF(100, 50, 200, 80));
    EXPECT_EQ(snap.value(kVTLSnapToLineMinX).toList(), (QVariantList{110.0, -10.0}));
    EXPECT_EQ(snap.value(kVTLSnapToLineMaxX).toList(), (QVariantList{300.0, 0.0}));
    EXPECT_EQ(snap.value(kVTLSnapToLineMinY).toList(), (QVariantList{140.0, -90.0}));
    EXPECT_EQ(snap.value(kVTLSnapToLineMaxY).toList(), (QVariantList{140.0, -10.0}));

    setModels({manualGuide("left", 90, 1), manualGuide("right", 110, 1)});
    EXPECT_EQ(guides->linesPointCanSnapTo(QPointF(100, 0)).value(kVTLSnapToLineMinX).toList(), (QVariantList{90.0, 10.0}));
}

TEST_F(ManualGuidesFixture, GuidesAreMadeMovedCommittedOnceAndPickedUnderThePointer)
{
    // The page's top-left corner lies at (200, 600) in the overlay (y up): x 300 is page x 100,
    // y 500 is page y 100.
    const QString vertical = guides->addGuideAtPosition(300, 1);
    ASSERT_FALSE(vertical.isEmpty());
    EXPECT_DOUBLE_EQ(guides->rulerDictForIdentifier(vertical).value(kVTLGuideLinePositionKey).toDouble(), 100);
    EXPECT_EQ(guides->rulerDictForIdentifier(vertical).value(kVTLGuideLineColorKey).value<QColor>(), QColor("#14ff99"));
    EXPECT_TRUE(guides->guideLineModels().isEmpty());  // not stored until committed
    const QString horizontal = guides->addGuideAtPosition(500, 0);
    EXPECT_DOUBLE_EQ(guides->rulerDictForIdentifier(horizontal).value(kVTLGuideLinePositionKey).toDouble(), 100);

    guides->updateGuideWithIdentifier(vertical, 350.4);
    EXPECT_DOUBLE_EQ(guides->rulerDictForIdentifier(vertical).value(kVTLGuideLinePositionKey).toDouble(), 151);
    guides->commitGuideWithIdentifier(vertical);
    guides->commitGuideWithIdentifier(horizontal);
    guides->commitGuideWithIdentifier(vertical);
    EXPECT_EQ(storedIdentifiers(), (QStringList{horizontal, vertical}));

    // The strip is six points wide: picked 2 points off the line, not 5.
    EXPECT_EQ(guides->rulerDictForLayerPoint(QPointF(353, 100)).value(kVTLGuideLineIdentifierKey).toString(), vertical);
    EXPECT_TRUE(guides->rulerDictForLayerPoint(QPointF(357, 100)).isEmpty());
    EXPECT_EQ(guides->rulerDictForLayerPoint(QPointF(50, 499)).value(kVTLGuideLineIdentifierKey).toString(), horizontal);

    guides->removeGuideWithIdentifier(vertical);
    EXPECT_EQ(storedIdentifiers(), (QStringList{horizontal}));
    // Unknown and empty identifiers do nothing.
    guides->removeGuideWithIdentifier(QStringLiteral("nope"));
    guides->commitGuideWithIdentifier(QString());
    EXPECT_EQ(storedIdentifiers(), (QStringList{horizontal}));
}

TEST_F(ManualGuidesFixture, ThePagesArrayDecidesWhichGuidesAreShownExceptTheDraggedOne)
{
    setModels({manualGuide("a", 10, 1), manualGuide("b", 20, 0)});
    guides->setDraggedGuideIdentifier(QStringLiteral("b"));
    setModels({manualGuide("a", 50, 1), manualGuide("b", 70, 0), manualGuide("c", 5, 1)});
    EXPECT_DOUBLE_EQ(guides->guidelineLayerForIdentifier("a")->linePosition(), 50);  // an undone move
    EXPECT_DOUBLE_EQ(guides->guidelineLayerForIdentifier("b")->linePosition(), 20);  // still under the mouse
    setModels({manualGuide("c", 5, 1)});
    EXPECT_EQ(guides->guideIdentifiers(), QStringList{"c"});

    // Damaged entries (no identifier, no finite position, a duplicate) get no layer.
    setModels({QVariantMap{{kVTLGuideLinePositionKey, 3.0}}, manualGuide("d", qInf(), 0), manualGuide("c", 5, 1),
               manualGuide("c", 9, 0), QVariant(QStringLiteral("junk"))});
    EXPECT_EQ(guides->guideIdentifiers(), QStringList{"c"});

    // A project with very many guides shows a bounded number and keeps them all in the page.
    QVariantList many;
    for (int i = 0; i < 1001; ++i)
        many << manualGuide(QString::number(i), i, 1);
    setModels(many);
    EXPECT_EQ(guides->guideIdentifiers().size(), 1000);
    guides->commitGuideWithIdentifier(QStringLiteral("0"));
    EXPECT_EQ(guides->guideLineModels().size(), 1001);

    // Hiding drops the layers; showing rebuilds them from the page.
    guides->setBoundValue(QStringLiteral("visible"), false);
    EXPECT_TRUE(guides->guideIdentifiers().isEmpty());
    EXPECT_TRUE(guides->addGuideAtPosition(300, 1).isEmpty());
    setModels({manualGuide("e", 5, 1)});
    guides->setBoundValue(QStringLiteral("visible"), true);
    EXPECT_EQ(guides->guideIdentifiers(), QStringList{"e"});
}

TEST(PointedTooltipView, EmptyTextStillGetsTheSmallestBubbleAndThePointerAddsAlongItsSide)
{
    VTLPointedTooltipView view;
    EXPECT_DOUBLE_EQ(view.tooltipLength(), 8.0);
    EXPECT_EQ(view.boundsToFitTooltip().size(), QSizeF(36, 18));
    view.setTooltipText(QStringLiteral("1234"));
    view.setTooltipDirection(3);
    const QSizeF right = view.boundsToFitTooltip().size();
    view.setTooltipDirection(1);
    view.setTooltipLength(5);
    const QSizeF down = view.boundsToFitTooltip().size();
    EXPECT_EQ(right.width() - down.width(), 8);
    EXPECT_GT(down.height(), right.height());
}

}  // namespace
