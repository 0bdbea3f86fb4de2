// The axis lock of drags: Shift rules, the first non-zero difference decides, mode 0 never locks.
#include "editor/VTLMouseMoveConstrainer.h"

#include <gtest/gtest.h>

namespace {

struct ShiftKey
{
    bool down = false;
    ShiftKey() { VTLMouseMoveConstrainer::setShiftKeyStateProvider([this] { return down; }); }
    ~ShiftKey() { VTLMouseMoveConstrainer::setShiftKeyStateProvider({}); }
};

} // namespace

TEST(VTLMouseMoveConstrainer, ShiftLocksThePrincipalAxisOfTheFirstNonZeroDifference)
{
    ShiftKey shift;
    VTLMouseMoveConstrainer constrainer;
    constrainer.setMode(1);
    shift.down = true;
    struct Step
    {
        bool shiftDown;
        QPointF in, out;
        quint64 axis;
    };
    const QList<Step> steps{
        {true, {0, 0}, {0, 0}, 0},       // a zero difference decides nothing
        {true, {12, -3}, {12, 0}, 1},    // horizontal
        {true, {2, 40}, {2, 0}, 1},      // the lock survives a change of direction
        {false, {2, 40}, {2, 40}, 0},    // released: free again
        {true, {5, 5}, {0, 5}, 2},       // pressed again: decided anew, equal magnitudes lock vertically
        {true, {-30, 1}, {0, 1}, 2},
    };
    for (const Step& s : steps) {
        shift.down = s.shiftDown;
        EXPECT_EQ(constrainer.processDifferencePoint(s.in, 0), s.out) << s.in.x() << "," << s.in.y();
        EXPECT_EQ(constrainer.principalAxisConstraint(), s.axis);
    }
    constrainer.setMode(1);  // a new drag resets the lock
    EXPECT_EQ(constrainer.principalAxisConstraint(), 0u);
}

TEST(VTLMouseMoveConstrainer, ModeZeroNeverConstrainsAndModifierChangesAreObservable)
{
    ShiftKey shift;
    shift.down = true;
    VTLMouseMoveConstrainer constrainer;
    QList<quint64> seen;
    auto observation = constrainer.observe(kVTLMouseMoveConstrainerCurrentModifierFlagsKey,
                                           [&](const VTLKeyValueChange&) { seen << constrainer.currentModifierFlags(); });
    EXPECT_EQ(constrainer.processDifferencePoint({7, 1}, Qt::ShiftModifier), QPointF(7, 1));
    EXPECT_EQ(constrainer.processDifferencePoint({1, 7}, Qt::ShiftModifier), QPointF(1, 7));
    EXPECT_EQ(constrainer.principalAxisConstraint(), 0u);
    EXPECT_EQ(seen, QList<quint64>{quint64(Qt::ShiftModifier)});  // told once, on the change

    // A lock taken in mode 1 is dropped once the mode no longer allows it.
    constrainer.setMode(1);
    EXPECT_EQ(constrainer.processDifferencePoint({7, 1}, Qt::ShiftModifier), QPointF(7, 0));
    constrainer.setMode(0);
    constrainer.setPrincipalAxisConstraint(1);
    EXPECT_EQ(constrainer.processDifferencePoint({7, 1}, Qt::ShiftModifier), QPointF(7, 1));
    EXPECT_EQ(constrainer.principalAxisConstraint(), 0u);
}
