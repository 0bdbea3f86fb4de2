/*
 * Answers questions about keyboard and mouse state, sends synthetic mouse events to the
 * application's own widgets, and builds interfaces from loaders registered by name. The button
 * state is fed by an event filter on the application object, while the modifier and pointer
 * functions ask the system at the time of the call. Simulated events pick a receiver, are sent to
 * it directly, and remember the pressed widget so that the matching release can find it. A loader
 * has to be registered before its name can be loaded.
 */
#include "ui/VTLEvent.h"

#include <QApplication>
#include <QCursor>
#include <QHash>
#include <QMouseEvent>
#include <QPointer>

bool VTLEventShiftKeyIsCurrentlyPressed()
{
    // queryKeyboardModifiers asks the window system, whereas keyboardModifiers would only reflect
    // the events handled so far.
    return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
}

bool VTLEventOptionKeyIsCurrentlyPressed()
{
    return QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier;
}

bool VTLEventCommandKeyIsCurrentlyPressed()
{
    return QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
}

QPointF VTLEventCurrentMousePosition()
{
    return QCursor::pos();
}

QPointF VTLEventCurrentMousePositionInWindow(const QWidget* window)
{
    if (!window)
        return VTLEventCurrentMousePosition();
    // window() climbs to the top-level widget, so passing a child still gives window coordinates.
    // Without a widget the answer stays in screen coordinates.
    return window->window()->mapFromGlobal(QCursor::pos());
}

QPointF VTLEventCurrentMousePositonInView(const QWidget* view)
{
    if (!view)
        return VTLEventCurrentMousePosition();
    return view->mapFromGlobal(QCursor::pos());
}

QPointF VTLEventLocationInView(const QMouseEvent* event, const QWidget* view)
{
    if (!event)
        return {};
    if (!view)
        return event->localPos();
    const QPointF global = event->screenPos();
    // The mapping works on whole points, so the fraction is taken off and added back. For a view
    // starting at x = 40, a global x of 100.6 rounds to 101, maps to 61, and -0.4 brings it to
    // 60.6.
    return view->mapFromGlobal(global.toPoint()) + (global - global.toPoint());
}

bool VTLEventIsDraggingEvent(const QMouseEvent* event)
{
    // A move is not caused by a button, so button() says nothing here; the held buttons are in
    // buttons().
    return event && event->type() == QEvent::MouseMove && (event->buttons() & Qt::LeftButton);
}

bool VTLEventIsDoubleClick(const QMouseEvent* event)
{
    return event && event->type() == QEvent::MouseButtonDblClick;
}

// Answers null while there is no application object. The state is a child of the application, and
// the QPointer clears itself when the two are destroyed.
VTLEventMouseButtonState* VTLEventMouseButtonState::shared()
{
    // Lives with the application object (a later application gets a state of its own).
    static QPointer<VTLEventMouseButtonState> state;
    if (!state && QCoreApplication::instance())
        state = new VTLEventMouseButtonState(QCoreApplication::instance());
    return state;
}

VTLEventMouseButtonState::VTLEventMouseButtonState(QObject* application) : QObject(application)
{
    application->installEventFilter(this);
}

void VTLEventMouseButtonState::setLeftMouseCurrentlyDown(bool down)
{
    // Stored before the signal, so an observer that asks leftMouseCurrentlyDown already gets the
    // new value.
    m_leftMouseDown = down;
    emit leftMouseCurrentlyDownChanged(down);
}

bool VTLEventMouseButtonState::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        // A widget's repeat deliveries to its parents are not spontaneous and are skipped. So are
        // events passed to widgets with sendEvent, which means the simulated ones below leave this
        // state alone.
        if (watched->isWidgetType() && !event->spontaneous())
            break;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        m_currentEventIsDragging = VTLEventIsDraggingEvent(mouse);
        // buttons() holds what is down after the event. Releasing the left button gives false,
        // while releasing the right one with the left still held gives true.
        setLeftMouseCurrentlyDown(mouse->buttons() & Qt::LeftButton);
        break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
        // A key or wheel event ends the drag flag only; the button state stays as the last mouse
        // event left it.
        m_currentEventIsDragging = false;
        break;
    default:
        break;
    }
    // The filter only watches; returning true would keep the event from its receiver.
    return false;
}

VTLCustomKeyView::VTLCustomKeyView(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

namespace {

// The widget of ours that receives input at a global point: an open popup first (it grabs the
// mouse), else the widget under the point, within the active modal window when there is one.
QWidget* vtlAutomationReceiver(const QPointF& globalPoint)
{
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup;
    QWidget* widget = QApplication::widgetAt(globalPoint.toPoint());
    QWidget* modal = QApplication::activeModalWidget();
    // A widget outside the modal window gets nothing, as with real input. isAncestorOf is false
    // for the modal widget itself, so the window comparison lets that one through.
    if (widget && modal && !modal->isAncestorOf(widget) && widget->window() != modal)
        return nullptr;
    return widget;
}

// Being a QPointer, it reads as null once the pressed widget is deleted, and the release then goes
// to the widget under the point.
QPointer<QWidget>& vtlAutomationPressedWidget()
{
    static QPointer<QWidget> pressed;
    return pressed;
}

} // namespace

bool VTLAutomationSimulateMouseEvent(Qt::MouseButton button, int eventType, const QPointF& globalPoint)
{
    const auto type = QEvent::Type(eventType);
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove
        && type != QEvent::MouseButtonDblClick)
        return false;
    // A release goes to the widget that took the press, as the real mouse grab does.
    QWidget* receiver = type == QEvent::MouseButtonRelease && vtlAutomationPressedWidget()
        ? vtlAutomationPressedWidget().data()
        : vtlAutomationReceiver(globalPoint);
    if (!receiver)
        return false;
    const QPointF local = receiver->mapFromGlobal(globalPoint.toPoint());
    // Only a press or double click reports a held button. A simulated move therefore never counts
    // as dragging in VTLEventIsDraggingEvent.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick
        ? Qt::MouseButtons(button)
        : Qt::MouseButtons(Qt::NoButton);
    QMouseEvent event(type, local, local, globalPoint, type == QEvent::MouseMove ? Qt::NoButton : button, buttons,
                      QGuiApplication::keyboardModifiers(), Qt::MouseEventSynthesizedByApplication);
    // Noted before sending because the handler may delete the receiver: the QPointer then clears
    // itself, whereas storing the pointer afterwards would leave it dangling.
    vtlAutomationPressedWidget() = type == QEvent::MouseButtonPress ? receiver : nullptr;
    QApplication::sendEvent(receiver, &event);
    // True means that a receiver was found and sent the event, not that it accepted it.
    return true;
}

bool VTLAutomationSimulateMouseDown(const QPointF& globalPoint)
{
    return VTLAutomationSimulateMouseEvent(Qt::LeftButton, QEvent::MouseButtonPress, globalPoint);
}

bool VTLAutomationSimulateMouseUp(const QPointF& globalPoint)
{
    return VTLAutomationSimulateMouseEvent(Qt::LeftButton, QEvent::MouseButtonRelease, globalPoint);
}

bool VTLAutomationSimulateMouseClick(const QPointF& globalPoint)
{
    const bool down = VTLAutomationSimulateMouseDown(globalPoint);
    // The release is sent even when the press found no receiver; the click counts only if both
    // were delivered.
    const bool up = VTLAutomationSimulateMouseUp(globalPoint);
    return down && up;
}

bool VTLAutomationSimulateMouseClickAfterMovingToPoint(const QPointF& globalPoint)
{
    // The result is ignored, so a move that reaches no widget does not stop the click.
    VTLAutomationSimulateMouseEvent(Qt::NoButton, QEvent::MouseMove, globalPoint);
    return VTLAutomationSimulateMouseClick(globalPoint);
}

namespace {

// Created on first use, so registering works even during static initialization.
QHash<QString, VTLNibLoader>& vtlNibLoaders()
{
    static QHash<QString, VTLNibLoader> loaders;
    return loaders;
}

} // namespace

void VTLNibRegister(const QString& name, VTLNibLoader loader)
{
    // A second registration under the same name replaces the first.
    if (!name.isEmpty())
        vtlNibLoaders().insert(name, std::move(loader));
}

bool VTLNibLoadNibFileWithOwnerAndTopLevelClass(const QString& name, QObject* owner, const QMetaObject* topLevelClass,
                                                QObject** out, QList<QObject*>* topLevelObjects)
{
    if (name.isEmpty())
        return false;
    const auto it = vtlNibLoaders().constFind(name);
    // An empty loader is treated like an unknown name, since calling an empty std::function
    // throws.
    if (it == vtlNibLoaders().constEnd() || !*it)
        return false;
    const QList<QObject*> objects = (*it)(owner);
    if (topLevelObjects)
        *topLevelObjects = objects;
    if (topLevelClass && out) {
        for (QObject* object : objects) {
            // Null entries in the loader's list are passed over here, though they remain in
            // topLevelObjects.
            if (object && object->metaObject()->inherits(topLevelClass)) {
                *out = object;
                break;
            }
        }
    }
    // True says that the loader ran, even when no object matched the class.
    return true;
}
