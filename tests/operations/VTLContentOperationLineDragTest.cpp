// Dragging an end point of a line: the frame and angle rebuilt from the points, snapping of the
// dragged point, one undo step of "frame" and "angle".
#include "VTLOperationsTestSupport.h"

#include "content/VTLContentLineBox.h"
#include "operations/VTLContentOperationLineDragTransform.h"

using namespace VTLOperationsTest;

TEST_F(OperationsFixture, DraggingTheEndPointRebuildsFrameAndAngle)
{
    auto line = place<VTLContentLineBox>({100, 50, 200, 4});
    EXPECT_EQ(VTLContentOperationLineDragTransform::endPointsOfLineFrame(line->vtlRectFrame()), QRectF(100, 52, 300, 52));

    auto drag = start(std::make_shared<VTLContentOperationLineDragTransform>(VTLContentOperationLineDragTransform::EndPoint), {line});
    drag->updateTransformWithFinalDiffPoint(QPointF(0, 200), line->identifier());
    EXPECT_EQ(line->frame(), QRectF(59, 150, 283, 4));
    EXPECT_DOUBLE_EQ(line->angle(), 45);
    // Every update starts from the points at begin: no rounding accumulates.
    drag->updateTransformWithFinalDiffPoint(QPointF(0, 100), line->identifier());
    drag->updateTransformWithFinalDiffPoint(QPointF(0, 200), line->identifier());
    EXPECT_EQ(line->frame(), QRectF(59, 150, 283, 4));
    end(drag);

    EXPECT_EQ(stream()->undoActionName(), QStringLiteral("Change Line"));
    stream()->undo();
    EXPECT_EQ(line->frame(), QRectF(100, 50, 200, 4));
    EXPECT_DOUBLE_EQ(line->angle(), 0);
    stream()->redo();
    EXPECT_EQ(line->frame(), QRectF(59, 150, 283, 4));
    EXPECT_DOUBLE_EQ(line->angle(), 45);
}

TEST_F(OperationsFixture, TheStartPointDraggedPastTheEndTurnsTheLine)
{
    auto line = place<VTLContentLineBox>({100, 50, 200, 4});
    auto drag = start(std::make_shared<VTLContentOperationLineDragTransform>(VTLContentOperationLineDragTransform::StartPoint), {line});
    drag->updateTransformWithFinalDiffPoint(QPointF(300, 0), line->identifier());
    EXPECT_DOUBLE_EQ(line->angle(), 180);
    EXPECT_EQ(line->frame(), QRectF(300, 50, 100, 4));
    // A value that is not a number leaves the line where it was.
    drag->updateTransformWithFinalDiffPoint(QPointF(qQNaN(), 0), line->identifier());
    EXPECT_TRUE(isFinite(line->frame()));
    end(drag, false);
    EXPECT_EQ(line->frame(), QRectF(100, 50, 200, 4));  // ended without success: back, nothing recorded
    EXPECT_DOUBLE_EQ(line->angle(), 0);
    EXPECT_FALSE(stream()->canUndo());
}

TEST_F(OperationsFixture, TheDraggedPointSnapsInXAndYAlone)
{
    guides->xLines = {305};
    guides->yLines = {60};
    auto line = place<VTLContentLineBox>({100, 50, 200, 4});
    auto drag = start(std::make_shared<VTLContentOperationLineDragTransform>(VTLContentOperationLineDragTransform::EndPoint), {line});
    const QString id = line->identifier();
    // The line layer's difference rect for point 1: (0, 0, dx, -dy) of a selection-space move.
    drag->updateRealRectWithDiffRect(QRectF(0, 0, 3, 4), id);
    const QRectF offset = drag->calculatePosOffsetFromInitialRealRectforElementIdentifier(id);
    EXPECT_EQ(offset, QRectF(0, 0, 5, 8));  // (303, 56) snapped onto (305, 60)
    const QRectF points = drag->updateTransformWithFinalDiffPoint(QPointF(offset.width(), offset.height()), id);
    EXPECT_EQ(points, QRectF(100, 52, 305, 60));  // the start point never moves
    // Past 10 points nothing snaps.
    drag->updateRealRectWithDiffRect(QRectF(0, 0, 20, 20), id);
    EXPECT_EQ(drag->calculatePosOffsetFromInitialRealRectforElementIdentifier(id), QRectF(0, 0, 23, 24));
    end(drag);
}
