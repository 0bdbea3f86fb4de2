// Resizing: proportion locks (own and Shift), constrained offsets, flips, the edges that may snap
// and the snap offsets of boxes at right angles; proportions that are no positive number.
#include "VTLOperationsTestSupport.h"

#include "foundation/VTLGeometry.h"
#include "operations/VTLContentOperationSizeTransform.h"

using namespace VTLOperationsTest;

namespace {

struct ResizeFixture : OperationsFixture
{
    VTLContentBox::Ptr lockedBox(const QRectF& frame, bool locked, double proportion)
    {
        auto box = place(frame);
        VTLChangeStream::disableUndoRegistrationGlobally();
        box->setValue(kVTLInspectorMetricsConstrainProportionsActiveKey, locked);
        box->setValue(kVTLInspectorMetricsProportionsXYKey, proportion);
        VTLChangeStream::enableUndoRegistrationGlobally();
        return box;
    }
};

void expectRectNear(const QRectF& actual, const QRectF& expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

} // namespace

TEST_F(ResizeFixture, ConstrainedOffsetsFollowTheProportion)
{
    auto box = lockedBox({0, 0, 200, 100}, true, 2);
    auto resize = start(std::make_shared<VTLContentOperationSizeTransform>(), {box});
    const QString id = box->identifier();
    const QRectF source(0, 0, 200, 100);
    // Right edge handle (7), proportion 2, dragged by 20: height +10, origin up by 5.
    expectRectNear(resize->calculateConstrainedOffsetForOffset({0, 0, 20, 0}, source, id, 7), {0, -5, 20, 10});
    // Top edge handle (5): the height decides, the width follows about the centre.
    expectRectNear(resize->calculateConstrainedOffsetForOffset({0, -10, 0, 10}, source, id, 5), {-10, -10, 20, 10});
    // Corner (6) dragged by (10, 0): projected onto the diagonal, alpha = atan(0.5).
    const double alpha = std::atan(0.5), p = 10 * std::cos(alpha);
    const QRectF corner = resize->calculateConstrainedOffsetForOffset({0, 0, 10, 0}, source, id, 6);
    expectRectNear(corner, {0, 0, p * std::cos(alpha), p * std::sin(alpha)});
    EXPECT_NEAR(corner.width(), 8, 0.01);
    EXPECT_NEAR(corner.height(), 4, 0.01);
    expectRectNear(resize->calculateConstrainedOffsetForOffset({0, 0, 10, 0}, source, id, 2),
                   {-p * std::cos(alpha), -p * std::sin(alpha), p * std::cos(alpha), p * std::sin(alpha)});
    // Not a handle, not a target: unchanged.
    EXPECT_EQ(resize->calculateConstrainedOffsetForOffset({1, 2, 3, 4}, source, id, 9), QRectF(1, 2, 3, 4));
    EXPECT_EQ(resize->calculateConstrainedOffsetForOffset({1, 2, 3, 4}, source, QStringLiteral("other"), 7), QRectF(1, 2, 3, 4));
    resize->setIgnoresConstraining(true);
    EXPECT_EQ(resize->calculateConstrainedOffsetForOffset({0, 0, 20, 0}, source, id, 7), QRectF(0, 0, 20, 0));
    end(resize);
}

TEST_F(ResizeFixture, ShiftLocksUnlockedBoxesAndProportionsThatAreNoNumberDoNotConstrain)
{
    auto flat = lockedBox({0, 0, 100, 0}, false, 0);      // stored with zero height: the zero rect
    auto wide = lockedBox({0, 0, 100, 1}, false, 0);
    auto own = lockedBox({0, 0, 50, 50}, true, 3);
    auto zeroLock = lockedBox({0, 0, 50, 50}, true, 0);   // a stored proportion of 0
    auto resize = start(std::make_shared<VTLContentOperationSizeTransform>(), {flat, wide, own, zeroLock});
    EXPECT_FALSE(resize->sizeIsConstrainedForElementWithIdentifier(zeroLock->identifier()));
    EXPECT_TRUE(resize->sizeIsConstrainedForElementWithIdentifier(own->identifier()));
    EXPECT_FALSE(resize->sizeIsConstrainedForElementWithIdentifier(wide->identifier()));

    resize->setConstrainsTemporarily(true);
    EXPECT_EQ(resize->frameConstraintForElementWithIdentifier(wide->identifier()), 100.0);
    // A box without width gives no proportion: it stays free rather than divide by zero.
    EXPECT_FALSE(resize->sizeIsConstrainedForElementWithIdentifier(flat->identifier()));
    resize->setConstrainsTemporarily(false);
    EXPECT_FALSE(resize->frameConstraintForElementWithIdentifier(wide->identifier()));
    EXPECT_EQ(resize->frameConstraintForElementWithIdentifier(own->identifier()), 3.0);

    for (int handle = 0; handle <= 9; ++handle) {
        const QRectF offset = resize->calculateConstrainedOffsetForOffset({3, 4, 5, 6}, zeroLock->frame(), zeroLock->identifier(), handle);
        EXPECT_EQ(offset, QRectF(3, 4, 5, 6)) << handle;
        // A degenerate source frame skips the corner projection.
        EXPECT_TRUE(isFinite(resize->calculateConstrainedOffsetForOffset({3, 4, 5, 6}, QRectF(0, 0, 0, 0), own->identifier(), handle)));
    }
    // Locked snapping with a proportion of 0 moves the edge as if unlocked.
    const QVariantMap dict{{kVTLSnapDictAngleKey, 0.0}, {kVTLSnapDictKeepProportionsKey, true},
                           {kVTLSnapDictAspectRatioKey, 0.0}, {kVTLSnapDictDraggedHandleKey, 7}};
    EXPECT_EQ(resize->snapRectWithDirection(kVTLSnapToLineMaxX, 4, dict), QRectF(0, 0, -4, 0));
    end(resize);
}

TEST_F(ResizeFixture, ResizingSeveralBoxesNeedsEqualLocks)
{
    auto a = lockedBox({0, 0, 10, 10}, true, 1), b = lockedBox({0, 0, 10, 10}, true, 1), c = lockedBox({0, 0, 10, 10}, false, 1);
    VTLContentOperationSizeTransform resize;
    EXPECT_FALSE(resize.canAffectMultipleSourcesOrTargetsWithModels({{a->identifier(), a}, {b->identifier(), b}, {c->identifier(), c}}));
    EXPECT_TRUE(resize.canAffectMultipleSourcesOrTargetsWithModels({{a->identifier(), a}, {b->identifier(), b}}));
    EXPECT_TRUE(resize.canAffectMultipleSourcesOrTargetsWithModels({}));
    EXPECT_TRUE(resize.affectsOnlyTargetByDefault());
}

TEST(VTLContentOperationSizeTransform, FlipsAndMirroredHandles)
{
    const QRectF start(100, 100, 100, 50);
    struct Case
    {
        QRectF current;
        qint32 handle;
        quint64 flipped;
    };
    const QList<Case> cases{
        {{150, 100, 120, 50}, 1, 1},   // left edge past the right edge: centre 210 > 200
        {{100, 100, 100, 50}, 1, 0},
        {{50, 100, 50, 50}, 7, 1},     // right edge past the left: centre 75 < 100
        {{100, 40, 100, 50}, 3, 2},    // bottom edge above the top: centre 65 < 100
        {{100, 130, 100, 50}, 5, 2},   // top edge below the bottom: centre 155 > 150
        {{220, 130, 100, 50}, 2, 3},
        {{100, 100, 100, 50}, 9, 0},
        {{150, 100, 100, 50}, 0, 0},   // centre exactly on the edge: not flipped
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTLContentOperationSizeTransform::isFlippedWithCurrentRect(c.current, start, c.handle), c.flipped)
            << c.handle << " " << c.current.x();
    EXPECT_EQ(VTLContentOperationSizeTransform::flippedTransformHandle(1, 1), 7);
    EXPECT_EQ(VTLContentOperationSizeTransform::flippedTransformHandle(0, 2), 2);
    EXPECT_EQ(VTLContentOperationSizeTransform::flippedTransformHandle(2, 3), 6);
    EXPECT_EQ(VTLContentOperationSizeTransform::flippedTransformHandle(1, 3), 1);
    EXPECT_EQ(VTLContentOperationSizeTransform::flippedTransformHandle(9, 1), 9);

    VTLContentOperationSizeTransform resize;
    // The left edge handle dragged past the right edge snaps its real right edge.
    const QVariantMap dict{{kVTLSnapDictCurrentRectKey, QRectF(150, 100, 120, 50)}, {kVTLSnapDictOriginalRectKey, start},
                           {kVTLSnapDictDraggedHandleKey, 1}, {kVTLSnapDictRealDraggedHandleKey, 1}, {kVTLSnapDictAngleKey, 0.0}};
    EXPECT_EQ(resize.snappableDirectionsWithDict(dict), QStringList{kVTLSnapToLineMaxX});
    EXPECT_EQ(resize.flippedAxis(), 1u);
    QVariantMap locked = dict;
    locked.insert(kVTLSnapDictCurrentRectKey, start);
    locked.insert(kVTLSnapDictKeepProportionsKey, true);
    EXPECT_EQ(resize.snappableDirectionsWithDict(locked), (QStringList{kVTLSnapToLineMinX, kVTLSnapToLineMinY, kVTLSnapToLineMaxY}));
    locked.insert(kVTLSnapDictRealDraggedHandleKey, 6);
    EXPECT_EQ(resize.snappableDirectionsWithDict(locked), (QStringList{kVTLSnapToLineMaxX, kVTLSnapToLineMaxY}));
}

TEST(VTLContentOperationSizeTransform, SnapOffsetsTurnWithTheBox)
{
    VTLContentOperationSizeTransform resize;
    // Flips are found first (none here) and then read by the snap offset.
    resize.snappableDirectionsWithDict({{kVTLSnapDictCurrentRectKey, QRectF(0, 0, 10, 10)},
                                        {kVTLSnapDictOriginalRectKey, QRectF(0, 0, 10, 10)},
                                        {kVTLSnapDictDraggedHandleKey, 1}});
    struct Case
    {
        const char* name;
        double angle;
        bool keep;
        double ratio;
        qint32 handle;
        QString direction;
        double c;
        QRectF expected;
    };
    const QList<Case> cases{
        {"-pi/2 left at 4", -M_PI / 2, false, 1, 5, kVTLSnapToLineMinX, 4, {0, -4, 0, 4}},
        {"-pi/2 top", -M_PI / 2, false, 1, 7, kVTLSnapToLineMinY, 4, {0, 0, 4, 0}},  // d' MaxX: right edge (0,0,-c,0) x F(-1,1,-1,1)
        {"pi/2 left", M_PI / 2, false, 1, 3, kVTLSnapToLineMinX, 4, {0, 0, 0, 4}},     // d' MaxY: bottom (0,0,0,-c) x F(1,-1,1,-1)
        {"pi right", M_PI, false, 1, 1, kVTLSnapToLineMaxX, 3, {3, 0, -3, 0}},        // d' MinX: left (-c,0,c,0) x -1
        {"0 right", 0, false, 1, 7, kVTLSnapToLineMaxX, 3, {0, 0, -3, 0}},
        {"0 top", 0, false, 1, 5, kVTLSnapToLineMinY, -2, {0, 2, 0, -2}},
        {"0 right locked, handle 7", 0, true, 2, 7, kVTLSnapToLineMaxX, 4, {0, 1, -4, -2}},
        {"0 top locked, handle 8", 0, true, 2, 8, kVTLSnapToLineMinY, 4, {0, -4, 8, 4}},
        {"0 left locked across handle 3", 0, true, 2, 3, kVTLSnapToLineMinX, 4, {-4, 0, 8, 4}},
        {"0 bottom locked, handle 0", 0, true, 2, 0, kVTLSnapToLineMaxY, 4, {8, 0, -8, -4}},
        {"pi/2 locked x", M_PI / 2, true, 2, 1, kVTLSnapToLineMinX, 4, {-16, -4, 16, 8}},  // d' MaxY bottom h1 across: (2asc, sc, -2asc, -2sc) x -1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap dict{{kVTLSnapDictAngleKey, c.angle}, {kVTLSnapDictKeepProportionsKey, c.keep},
                               {kVTLSnapDictAspectRatioKey, c.ratio}, {kVTLSnapDictDraggedHandleKey, c.handle}};
        expectRectNear(resize.snapRectWithDirection(c.direction, c.c, dict), c.expected);
    }
}

TEST_F(ResizeFixture, AResizeSnapsItsHandleAndLeavesOneUndoStep)
{
    guides->xLines = {260};
    auto box = lockedBox({100, 100, 150, 50}, false, 3);
    auto resize = start(std::make_shared<VTLContentOperationSizeTransform>(), {box});
    resize->setPixelAlignsCurrentRect(false);
    resize->setConstrainsTemporarily(false);
    const QString id = box->identifier();
    const QRectF source = box->frame();
    // The right edge handle (7) dragged by 7.3 in selection space, as the box resize layer does.
    resize->updateRealRectWithDiffRect(QRectF(0, 0, 7.3, 0), id);
    const QRectF offset = resize->calculateConstrainedOffsetForOffset(
        resize->calculatePosOffsetFromInitialRealRectforElementIdentifier(id, false), source, id, 7);
    const QRectF rect = VTLGeometryCGRectSum(source, offset);
    const QVariantMap handles{{kVTLSnapDictRealDraggedHandleKey, 7}, {kVTLSnapDictDraggedHandleKey, 7}};
    const QVariantMap distances = resize->snapDirectionsAndDistancesForElementIdentifier(id, rect, handles);
    EXPECT_EQ(distances.keys(), QStringList{kVTLSnapToLineMaxX});
    const QRectF snap = resize->snapOffsetForElementIdentifier(id, rect, distances, handles);
    const QRectF snapped = VTLGeometryCGRectSum(rect, snap);
    EXPECT_NEAR(snapped.right(), 260, 1e-9);
    resize->updateTransformWithFinalDiffRect(VTLGeometryCGRectDiff(snapped, source), id, false);
    resize->setFinalTransformedRect(snapped, id, true);
    EXPECT_EQ(box->frame(), QRectF(100, 100, 160, 50));
    end(resize);
    EXPECT_EQ(box->frame(), QRectF(100, 100, 160, 50));
    EXPECT_EQ(stream()->undoActionName(), QStringLiteral("Resize"));
    stream()->undo();
    EXPECT_EQ(box->frame(), QRectF(100, 100, 150, 50));
}
