// The axis lock of the page editor's handle layers: each drag difference passes through
// processDifferencePoint. While the mode allows it and Shift is held, the first non-zero
// difference decides the principal axis (horizontal when |dx| > |dy|, else vertical) and the other
// component is zeroed until Shift is released; pressing Shift again decides anew.
//
// "currentModifierFlags" and "principalAxisConstraint" are observable keys (a box transform layer
// switches its temporary proportion lock on the flags). Shift is read from the keyboard state at
// the moment of the call, not from the event, which may be older than the key press.
//
// Main thread only.
#pragma once

#include "platform/VTLKeyValue.h"

#include <QPointF>
#include <functional>

inline const QString kVTLMouseMoveConstrainerCurrentModifierFlagsKey = QStringLiteral("currentModifierFlags");
inline const QString kVTLMouseMoveConstrainerPrincipalAxisConstraintKey = QStringLiteral("principalAxisConstraint");

class QInputEvent;

class VTLMouseMoveConstrainer : public VTLKeyValueObject
{
public:
    enum Axis : quint64 { NoAxis = 0, HorizontalAxis = 1, VerticalAxis = 2 };

    static const VTLKeyValueClass& staticClass();
    VTLMouseMoveConstrainer();

    quint64 mode() const { return m_mode; }
    // Bit 0: Shift may constrain the drag. Resets the lock.
    void setMode(quint64 mode);
    void reset();

    quint64 principalAxisConstraint() const;
    void setPrincipalAxisConstraint(quint64 axis);
    quint64 currentModifierFlags() const;
    void setCurrentModifierFlags(quint64 flags);

    // The constrained difference. `modifierFlags` are the event's (Qt::KeyboardModifiers bits).
    QPointF processDifferencePoint(const QPointF& difference, quint64 modifierFlags);
    // With the modifiers of the application's current keyboard state.
    QPointF processDifferencePoint(const QPointF& difference);

    // Where Shift is read from; the keyboard state of the application unless replaced (tests).
    static void setShiftKeyStateProvider(std::function<bool()> provider);
    static bool shiftKeyIsCurrentlyPressed();

private:
    quint64 m_mode = 0;
};
