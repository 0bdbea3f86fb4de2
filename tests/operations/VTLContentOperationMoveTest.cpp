// Moving boxes: snapping to guides (distances, axes, angles, the switch and the "s" key of the
// operation's own document), the rounding rule of written frames, one undo step for all boxes.
#include "VTLOperationsTestSupport.h"

#include "foundation/VTLGeometry.h"
#include "operations/VTLContentOperationFrameTransform.h"

using namespace VTLOperationsTest;

namespace {

struct MoveFixture : OperationsFixture
{
    // One drag event of the move, as the selection transform layer drives it: the difference in
    // page coordinates, snap offsets, one common offset for all boxes, the model written.
    QPointF dragBy(const std::shared_ptr<VTLContentOperationMove>& move, const QPointF& difference)
    {
        const QStringList ids = move->sourceIdentifierList();
        for (const QString& id : ids)
            move->updateRealRectWithDiffPoint(difference, id);
        const QRectF offset = move->calculatePosOffsetFromInitialRealRectforElementIdentifier(ids.first());
        for (const QString& id : ids)
            move->updateTransformWithFinalDiffPoint(offset.topLeft(), id);
        return offset.topLeft();
    }
};

} // namespace

TEST_F(MoveFixture, SnapsTheNearestEdgePerAxisWithinTenPoints)
{
    guides->xLines = {100, 205};
    guides->yLines = {300};
    struct Case
    {
        const char* name;
        QRectF frame;
        double angle;
        QPointF difference;
        QPointF expectedOffset;
    };
    const QList<Case> cases{
        {"distance 10 snaps", {0, 0, 50, 50}, 0, {110, 0}, {100, 0}},
        {"distance 10.5 does not", {0, 0, 50, 50}, 0, {110.5, 0}, {110.5, 0}},
        // Left edge 3 right of 100, right edge 2 left of 205: only the nearer right edge snaps.
        {"one x snap, the nearest", {0, 0, 100, 50}, 0, {103, 0}, {105, 0}},
        {"x and y both apply", {0, 0, 50, 50}, 0, {96, 245}, {100, 250}},
        {"45 degrees never snaps", {0, 0, 50, 50}, 45, {96, 245}, {96, 245}},
        // At 90 degrees the real rect of a 100 x 20 box is 20 x 100 about the same centre:
        // (40, -40, 20, 100); moved by (58, 0) its left edge lies 2 left of 100.
        {"90 degrees snaps the turned rect", {0, 0, 100, 20}, 90, {58, 0}, {60, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto box = place(c.frame, c.angle);
        auto move = start(std::make_shared<VTLContentOperationMove>(), {box});
        const QPointF offset = dragBy(move, c.difference);
        EXPECT_NEAR(offset.x(), c.expectedOffset.x(), 1e-9);
        EXPECT_NEAR(offset.y(), c.expectedOffset.y(), 1e-9);
        const QVariantMap distances = move->snapDirectionsAndDistancesForElementIdentifier(
            box->identifier(), move->realRectForElementIdentifier(box->identifier()), {});
        int x = 0, y = 0;
        for (const QString& key : distances.keys())
            (key.endsWith(QLatin1Char('X')) ? x : y) += 1;
        EXPECT_LE(x, 1);
        EXPECT_LE(y, 1);
        end(move);
    }
}

TEST_F(MoveFixture, SnappingFollowsThisDocumentsSettingAndTheHeldSKey)
{
    guides->xLines = {100};
    auto box = place({0, 0, 50, 50});
    // Another open project with snapping off changes nothing here.
    VTLContentTest::Project other;
    ensureMetadata(other.document);
    other.document->metadata()->setValue(kVTLInspectorDocumentSnapToLinesKey, false);

    auto move = start(std::make_shared<VTLContentOperationMove>(), {box});
    EXPECT_EQ(dragBy(move, {96, 0}), QPointF(100, 0));
    holdKey(Qt::Key_S, QStringLiteral("s"), true);  // "s" suspends snapping
    EXPECT_EQ(dragBy(move, {0, 0}), QPointF(96, 0));
    holdKey(Qt::Key_S, QStringLiteral("s"), false);

    project.document->metadata()->setValue(kVTLInspectorDocumentSnapToLinesKey, false);
    EXPECT_EQ(dragBy(move, {0, 0}), QPointF(96, 0));
    holdKey(Qt::Key_S, QStringLiteral("s"), true);  // with the setting off, "s" snaps
    EXPECT_EQ(dragBy(move, {0, 0}), QPointF(100, 0));
    holdKey(Qt::Key_S, QStringLiteral("s"), false);
    end(move);
}

TEST_F(MoveFixture, FinalFrameIsAlignedAndOneUndoStepHoldsEveryBox)
{
    auto a = place({10, 20, 100, 50});
    auto b = place({300, 300, 40, 40});
    auto c = place({500, 500, 40, 40});  // selected, but returned to where it was
    auto move = start(std::make_shared<VTLContentOperationMove>(), {a, b});
    // A move ending at x 10.7, y 20.2 (page coordinates) for the first box.
    for (const QString& id : move->sourceIdentifierList())
        move->updateTransformWithFinalDiffPoint(QPointF(0.7, 0.2), id);
    // Never grown by rounding, also while dragging.
    EXPECT_EQ(a->frame(), QRectF(10, 21, 100, 50));
    EXPECT_EQ(move->currentRectForElementIdentifier(a->identifier()), QRectF(10, 21, 100, 50));
    end(move);
    EXPECT_EQ(a->frame(), QRectF(10, 21, 100, 50));
    EXPECT_EQ(b->frame(), QRectF(300, 301, 40, 40));

    ASSERT_TRUE(stream()->canUndo());
    EXPECT_EQ(stream()->undoActionName(), QStringLiteral("Move"));
    stream()->undo();
    EXPECT_EQ(a->frame(), QRectF(10, 20, 100, 50));
    EXPECT_EQ(b->frame(), QRectF(300, 300, 40, 40));
    EXPECT_FALSE(stream()->canUndo());  // one step for both boxes
    stream()->redo();
    EXPECT_EQ(a->frame(), QRectF(10, 21, 100, 50));
    EXPECT_EQ(b->frame(), QRectF(300, 301, 40, 40));

    // A box dragged away and back onto its start stays there and records nothing.
    stream()->removeAllActions();
    auto back = start(std::make_shared<VTLContentOperationMove>(), {c});
    back->updateTransformWithFinalDiffPoint(QPointF(30, 30), c->identifier());
    back->updateTransformWithFinalDiffPoint(QPointF(0, 0), c->identifier());  // dragged back onto its start
    end(back);
    EXPECT_EQ(c->frame(), QRectF(500, 500, 40, 40));
    EXPECT_FALSE(stream()->canUndo());
}

TEST_F(MoveFixture, AnUnsuccessfulMoveRecordsNothingAndPutsTheBoxesBack)
{
    auto box = place({10, 20, 100, 50});
    QList<QString> posted;
    auto move = start(std::make_shared<VTLContentOperationMove>(), {box});
    move->updateTransformWithFinalDiffPoint(QPointF(40, 40), box->identifier());
    EXPECT_EQ(box->frame(), QRectF(50, 60, 100, 50));
    end(move, false);
    EXPECT_EQ(move->state(), VTLContentOperation::FinishedWithoutSuccess);
    EXPECT_EQ(box->frame(), QRectF(10, 20, 100, 50));
    EXPECT_FALSE(stream()->canUndo());
}

TEST_F(MoveFixture, FractionalMovesNeverGrowABox)
{
    auto box = place({0, 0, 100, 50});
    for (int i = 0; i < 50; ++i) {
        auto move = start(std::make_shared<VTLContentOperationMove>(), {box});
        // A nudge of 0.5 in selection space (y up), then the layer's placement from it.
        move->updateTransformWithDiffPoint(QPointF(0.5, -0.5), box->identifier());
        EXPECT_EQ(box->frame().size(), QSizeF(100, 50));
        end(move);
        ASSERT_EQ(box->frame().size(), QSizeF(100, 50)) << i;
    }
    EXPECT_TRUE(isFinite(box->frame()));
}

TEST_F(MoveFixture, SelectionSpaceDifferencesFlipYAndNotANumberIsDropped)
{
    auto box = place({100, 100, 10, 10});
    auto move = start(std::make_shared<VTLContentOperationMove>(), {box});
    move->updateTransformWithDiffPoint(QPointF(5, 5), box->identifier());
    EXPECT_EQ(box->frame(), QRectF(105, 95, 10, 10));
    move->updateTransformWithDiffPoint(QPointF(qQNaN(), 5), box->identifier());
    move->updateTransformWithFinalDiffPoint(QPointF(qInf(), 0), box->identifier());
    move->updateRealRectWithDiffPoint(QPointF(qQNaN(), qQNaN()), box->identifier());
    EXPECT_TRUE(isFinite(move->realRectForElementIdentifier(box->identifier())));
    EXPECT_TRUE(isFinite(move->calculatePosOffsetFromInitialRealRectforElementIdentifier(box->identifier())));
    EXPECT_EQ(box->frame(), QRectF(105, 95, 10, 10));
    end(move);
    EXPECT_TRUE(isFinite(box->frame()));
    EXPECT_EQ(box->frame().size(), QSizeF(10, 10));
}
