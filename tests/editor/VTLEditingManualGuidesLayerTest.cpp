#include "editor/VTLEditingManualGuidesLayer.h"
#include "editor/VTLPointedTooltipView.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

QVariantMap manualGuide(const QString& identifier, double position, unsigned orientation)
{
    return {{kVTLGuideLineIdentifierKey, identifier},
            {kVTLGuideLinePositionKey, position},
            {kVTLGuideLineOrientationKey, orientation},
            {kVTLGuideLineColorKey, QStringLiteral("#ff0000")}};
}

// A shown guides overlay over a 1000 x 800 hosting area with a 600 x 400 page whose top-left corner
// lies at (200, 200) from the overlay's top-left.
struct ManualGuidesFixture : ::testing::Test
{
    std::shared_ptr<VTLEditingManualGuidesLayer> guides = std::make_shared<VTLEditingManualGuidesLayer>();
    void SetUp() override
    {
        guides->setFrame(QRectF(0, 0, 1000, 800));
        guides->setPageRect(QRectF(200, 200, 600, 400));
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

TEST_F(ManualGuidesFixture, GuidesKeepToThePagesCornerWhereverThePageLiesAndHoweverLargeTheOverlay)
{
    // Stored values are page points from the page's top-left, read as they stand; the overlay
    // may start at the page's corner and reach beyond it (a page smaller than the editor column).
    setModels({manualGuide("h", 150, 0), manualGuide("v", 150, 1)});
    const auto lineInOverlay = [&](const QString& identifier) {
        const auto layer = guides->guidelineLayerForIdentifier(identifier);
        const QRectF r = guides->convertRectFromLayer(layer->bounds(), layer.get());
        // From the overlay's top-left, y down.
        return layer->orientation() == 1 ? r.center().x() : guides->bounds().height() - r.center().y();
    };
    const struct
    {
        QRectF overlay;
        QRectF page;
    } cases[] = {
        {{0, 0, 1000, 800}, {200, 200, 600, 400}},
        {{0, 0, 1000, 800}, {0, 0, 600, 400}},
        {{0, 0, 1400, 1100}, {0, 0, 600, 400}},  // the window grew
        {{0, 0, 600, 400}, {0, 0, 600, 400}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.overlay.width());
        guides->setFrame(c.overlay);
        guides->setPageRect(c.page);
        guides->layoutIfNeeded();
        EXPECT_DOUBLE_EQ(lineInOverlay("h"), c.page.y() + 150);
        EXPECT_DOUBLE_EQ(lineInOverlay("v"), c.page.x() + 150);
        // A pointer on the drawn line reads 150, and picks that guide.
        const double yUp = c.overlay.height() - c.page.y() - 150;
        EXPECT_DOUBLE_EQ(guides->pagePositionForLayerPosition(yUp, 0), 150);
        EXPECT_DOUBLE_EQ(guides->pagePositionForLayerPosition(c.page.x() + 150, 1), 150);
        EXPECT_EQ(guides->rulerDictForLayerPoint(QPointF(c.page.x() + 20, yUp)).value(kVTLGuideLineIdentifierKey).toString(),
                  QStringLiteral("h"));
    }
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

TEST(PointedTooltipView, TheBubbleTakesItsColourAndRadiusAndItsPointerSpansTheWholeSide)
{
    VTLPointedTooltipView view;
    EXPECT_EQ(view.tooltipColor(), QColor::fromRgbF(0, 0, 0, 0.6));
    EXPECT_DOUBLE_EQ(view.tooltipCornerRadius(), 4.0);
    view.setTooltipColor(QColor(255, 0, 0));
    view.resize(66, 18);
    const auto paint = [&] {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    };
    view.setTooltipDirection(3);
    view.setTooltipLength(8);
    QImage image = paint();
    if (const QByteArray out = qgetenv("VTL_TEST_IMAGE_DIR"); !out.isEmpty()) {
        view.setTooltipText(QStringLiteral("150"));
        view.setTooltipColor(QColor::fromRgbF(0, 0, 0, 0.6));
        paint().scaled(264, 72).save(QString::fromLocal8Bit(out) + QStringLiteral("/pointed-tooltip.png"));
        view.setTooltipText(QString());
        view.setTooltipColor(QColor(255, 0, 0));
    }
    // The tip in the middle of the right edge; the pointer's strip is empty at its corners, the
    // bubble's corners beside it are square, those away from it rounded.
    EXPECT_GT(qAlpha(image.pixel(64, 9)), 0);
    EXPECT_EQ(qAlpha(image.pixel(65, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(65, 17)), 0);
    EXPECT_EQ(qAlpha(image.pixel(57, 0)), 255);
    EXPECT_LT(qAlpha(image.pixel(0, 0)), 128);
    const QColor inside = image.pixelColor(10, 9);
    EXPECT_EQ(inside.red(), 255);
    EXPECT_EQ(inside.green(), 0);

    view.setTooltipCornerRadius(0);
    EXPECT_EQ(qAlpha(paint().pixel(0, 0)), 255);

    // The outline alone (a clear fill) is dark grey.
    view.setTooltipColor(Qt::transparent);
    const QColor edge = paint().pixelColor(30, 0);
    EXPECT_GT(edge.alpha(), 0);
    EXPECT_NEAR(edge.red(), 89, 3);
    EXPECT_EQ(edge.red(), edge.green());
    view.setTooltipColor(QColor(255, 0, 0));

    // Pointer up: the tip at the middle of the top edge.
    view.setTooltipDirection(0);
    view.setTooltipCornerRadius(4);
    image = paint();
    EXPECT_GT(qAlpha(image.pixel(33, 1)), 0);
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
    EXPECT_LT(qAlpha(image.pixel(0, 17)), 128);

    // The text sits centred across and one point above the middle along.
    EXPECT_EQ(VTLPointedTooltipView::textOrigin(QRectF(0, 0, 66, 18), 3, 8, QSizeF(50, 11)), QPointF(4, 2));
    EXPECT_EQ(VTLPointedTooltipView::textOrigin(QRectF(0, 0, 58, 20), 1, 5, QSizeF(50, 11)), QPointF(4, 1));
}

}  // namespace
