// Input helpers: the modifier keys held now and the pointer position outside the event stream,
// mouse-event conveniences, a focusable plain view, synthetic mouse events posted to our own
// widgets (never injected system-wide), and interface loading as plain widget construction.
#pragma once

#include <QPointF>
#include <QString>
#include <QWidget>

#include <functional>

class QMouseEvent;

// ---- Modifier keys and pointer, as they are now (not as the event being handled says)
bool VTLEventShiftKeyIsCurrentlyPressed();
bool VTLEventOptionKeyIsCurrentlyPressed();   // Alt
bool VTLEventCommandKeyIsCurrentlyPressed();  // Ctrl, the primary modifier here
QPointF VTLEventCurrentMousePosition();       // global (screen) coordinates
QPointF VTLEventCurrentMousePositionInWindow(const QWidget* window);
QPointF VTLEventCurrentMousePositonInView(const QWidget* view);

// ---- Mouse events
// The event's position in the view's coordinates (the global position mapped into the view);
// a null view answers the event's own position.
QPointF VTLEventLocationInView(const QMouseEvent* event, const QWidget* view);
// A move with the left button held.
bool VTLEventIsDraggingEvent(const QMouseEvent* event);
// A double click (the second press); a triple click's third press is not.
bool VTLEventIsDoubleClick(const QMouseEvent* event);

// ---- The left mouse button as the application's input tells it: whether it is down now, and
// whether the input event seen last is a move with it held (a drag). Followed by an
// application-wide event filter, installed when the state is first asked for (the application
// object asks at its start). Only an event's first delivery counts (a mouse event is delivered
// again to each parent widget). Main thread.
class VTLEventMouseButtonState : public QObject
{
    Q_OBJECT
public:
    static VTLEventMouseButtonState* shared();

    bool leftMouseCurrentlyDown() const { return m_leftMouseDown; }
    bool currentEventIsDragging() const { return m_currentEventIsDragging; }
    // Set for every mouse event; observers hear every setting.
    void setLeftMouseCurrentlyDown(bool down);

signals:
    void leftMouseCurrentlyDownChanged(bool down);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit VTLEventMouseButtonState(QObject* application);
    bool m_leftMouseDown = false;
    bool m_currentEventIsDragging = false;
};

// A plain view that takes keyboard focus and is part of the tab order.
class VTLCustomKeyView : public QWidget
{
    Q_OBJECT
public:
    explicit VTLCustomKeyView(QWidget* parent = nullptr);
};

// ---- Synthetic mouse events at a global point, delivered to the widget of ours under it (the
// popup or modal widget that grabs input first); answers whether a widget took them.
bool VTLAutomationSimulateMouseEvent(Qt::MouseButton button, int eventType, const QPointF& globalPoint);
bool VTLAutomationSimulateMouseDown(const QPointF& globalPoint);
bool VTLAutomationSimulateMouseUp(const QPointF& globalPoint);
bool VTLAutomationSimulateMouseClick(const QPointF& globalPoint);
bool VTLAutomationSimulateMouseClickAfterMovingToPoint(const QPointF& globalPoint);

// ---- Interface loading as widget construction
// A loader builds the top-level objects of one interface for an owner, in order; the objects'
// owner is the caller (or their parent).
using VTLNibLoader = std::function<QList<QObject*>(QObject* owner)>;
void VTLNibRegister(const QString& name, VTLNibLoader loader);
// Builds the named interface; answers false for an unknown or empty name. When `topLevelClass`
// and `out` are given, the first top-level object inheriting the class goes to `out` (left
// untouched when none does).
bool VTLNibLoadNibFileWithOwnerAndTopLevelClass(const QString& name, QObject* owner, const QMetaObject* topLevelClass,
                                                QObject** out, QList<QObject*>* topLevelObjects = nullptr);
