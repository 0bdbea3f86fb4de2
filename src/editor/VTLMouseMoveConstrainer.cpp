/*
 * Filters drag differences through an axis lock whose state is kept in two observable keys. Each
 * call publishes the modifier flags, then updates the lock from the mode and the Shift key, and
 * last zeroes the component the lock forbids. The lock outlives the call, so one constrainer
 * should follow one drag at a time, with reset between drags.
 */
#include "editor/VTLMouseMoveConstrainer.h"

#include <QGuiApplication>
#include <cmath>

namespace {

std::function<bool()>& mouseMoveConstrainerShiftProvider()
{
    // One provider is shared by all constrainers; while it is empty, shiftKeyIsCurrentlyPressed
    // asks the keyboard.
    static std::function<bool()> provider;
    return provider;
}

} // namespace

const VTLKeyValueClass& VTLMouseMoveConstrainer::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLMouseMoveConstrainer"),
        nullptr,
        {},
        {VTLKey(kVTLMouseMoveConstrainerCurrentModifierFlagsKey, VTLValueType::UInt).defaultValue(quint64(0)),
         VTLKey(kVTLMouseMoveConstrainerPrincipalAxisConstraintKey, VTLValueType::UInt).defaultValue(quint64(0))},
        {},
    });
    return cls;
}

VTLMouseMoveConstrainer::VTLMouseMoveConstrainer() : VTLKeyValueObject(staticClass()) {}

void VTLMouseMoveConstrainer::setMode(quint64 mode)
{
    // A lock taken under the old mode must not carry over into the new one, hence the reset.
    m_mode = mode;
    reset();
}

void VTLMouseMoveConstrainer::reset()
{
    setPrincipalAxisConstraint(NoAxis);
}

quint64 VTLMouseMoveConstrainer::principalAxisConstraint() const
{
    return value(kVTLMouseMoveConstrainerPrincipalAxisConstraintKey).toULongLong();
}

void VTLMouseMoveConstrainer::setPrincipalAxisConstraint(quint64 axis)
{
    setValue(kVTLMouseMoveConstrainerPrincipalAxisConstraintKey, axis);
}

quint64 VTLMouseMoveConstrainer::currentModifierFlags() const
{
    return value(kVTLMouseMoveConstrainerCurrentModifierFlagsKey).toULongLong();
}

void VTLMouseMoveConstrainer::setCurrentModifierFlags(quint64 flags)
{
    setValue(kVTLMouseMoveConstrainerCurrentModifierFlagsKey, flags);
}

void VTLMouseMoveConstrainer::setShiftKeyStateProvider(std::function<bool()> provider)
{
    mouseMoveConstrainerShiftProvider() = std::move(provider);
}

bool VTLMouseMoveConstrainer::shiftKeyIsCurrentlyPressed()
{
    if (const auto& provider = mouseMoveConstrainerShiftProvider())
        return provider();
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

QPointF VTLMouseMoveConstrainer::processDifferencePoint(const QPointF& difference)
{
    return processDifferencePoint(difference, quint64(QGuiApplication::keyboardModifiers()));
}

QPointF VTLMouseMoveConstrainer::processDifferencePoint(const QPointF& difference, quint64 modifierFlags)
{
    // Comes before the zero test so that a modifier change without movement is still published;
    // the comparison avoids writing the observable key on each move.
    if (modifierFlags != currentModifierFlags())
        setCurrentModifierFlags(modifierFlags);
    // A zero difference has no direction: it would fail the |dx| > |dy| test below and lock the
    // vertical axis. It also leaves an existing lock alone, so a released Shift is noticed at the
    // next real movement.
    if (difference.x() == 0 && difference.y() == 0)
        return difference;
    const quint64 axis = principalAxisConstraint();
    if (m_mode & 1) {
        const bool shift = shiftKeyIsCurrentlyPressed();
        // With Shift down, (5, -3) locks the horizontal axis and returns (5, 0); a following (1,
        // 8) returns (1, 0), since the axis is not chosen again. A tie such as (4, 4) locks the
        // vertical axis.
        if (axis == NoAxis && shift)
            setPrincipalAxisConstraint(std::fabs(difference.x()) > std::fabs(difference.y()) ? HorizontalAxis : VerticalAxis);
        else if (axis != NoAxis && !shift)
            setPrincipalAxisConstraint(NoAxis);
    } else if (axis != NoAxis) {
        // Drops a lock set from outside through setPrincipalAxisConstraint while the mode does not
        // allow one.
        setPrincipalAxisConstraint(NoAxis);
    }
    // Read again rather than taken from `axis`, so a lock taken or released just above already
    // applies to this difference.
    switch (principalAxisConstraint()) {
    case VerticalAxis:
        return QPointF(0, difference.y());
    case HorizontalAxis:
        return QPointF(difference.x(), 0);
    default:
        return difference;
    }
}
