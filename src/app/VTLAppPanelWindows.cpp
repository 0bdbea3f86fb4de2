/*
 * Gives secondary windows common manners through one event filter on the application. Showing a
 * panel may place it beside its project window, hiding it hands the focus back, and Escape or
 * Ctrl+W closes it. The filter remembers the project window activated last, which serves as owner
 * for panels without a project window as parent. Apart from the closing keys, events pass on to
 * their widgets.
 */
#include "app/VTLAppPanelWindows.h"

#include "app/VTLMainWindow.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {

constexpr int kPanelGap = 8;

// A panel is a non-modal top-level window of type Window, Dialog or Tool that can take the focus.
// Project windows, popups and tooltips, and windows shown without activating fall outside, so they
// are neither moved nor closed by the filter.
bool isPanel(const QWidget* widget)
{
    if (!widget || !widget->isWindow() || qobject_cast<const VTLMainWindow*>(widget))
        return false;
    const Qt::WindowType type = widget->windowType();
    return (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool) && widget->windowModality() == Qt::NonModal
           && !widget->testAttribute(Qt::WA_DontShowOnScreen) && !widget->testAttribute(Qt::WA_ShowWithoutActivating)
           && !(widget->windowFlags() & (Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput));
}

class VTLAppPanelWindows : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sits on the application and so sees events of objects that are not widgets.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            return false;
        // A dialog laid into a panel (the font dialog in Fonts) takes Escape as its own Cancel and
        // would hide itself, leaving the panel empty: the panel closes instead.
        if (!widget->isWindow()) {
            if (event->type() == QEvent::KeyPress && qobject_cast<QDialog*>(widget) && isPanel(widget->window())
                && closes(static_cast<QKeyEvent*>(event))) {
                widget->window()->close();
                // Consuming the key keeps it from the inner dialog, which would otherwise act on
                // it too.
                return true;
            }
            return false;
        }
        switch (event->type()) {
        case QEvent::WindowActivate:
            if (auto* project = qobject_cast<VTLMainWindow*>(widget))
                m_lastProjectWindow = project;
            break;
        case QEvent::Show:
            if (isPanel(widget))
                place(widget);
            break;
        case QEvent::Hide:
            if (isPanel(widget))
                giveFocusBack(widget);
            break;
        case QEvent::KeyPress:
            // The key reached the panel itself: nothing inside it took it.
            if (isPanel(widget) && closes(static_cast<QKeyEvent*>(event))) {
                widget->close();
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    static bool closes(const QKeyEvent* key)
    {
        // The keypad flag is ignored, but other modifiers have to match exactly: Ctrl+W closes,
        // Ctrl+Shift+W does not.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        return (key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier)
               || (key->key() == Qt::Key_W && modifiers == Qt::ControlModifier);
    }

    // The project window a panel belongs to: its parent's, else the one last active.
    QWidget* ownerOf(const QWidget* panel) const
    {
        if (QWidget* parent = panel->parentWidget())
            if (auto* project = qobject_cast<VTLMainWindow*>(parent->window()))
                return project;
        if (m_lastProjectWindow && m_lastProjectWindow->isVisible())
            return m_lastProjectWindow;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<VTLMainWindow*>(top) && top->isVisible())
                return top;
        // Without an owner, placing and giving back the focus both do nothing.
        return nullptr;
    }

    // A panel the program placed itself (or the user moved) stays where it is; one Qt would put at
    // the screen's corner goes beside its project window.
    void place(QWidget* panel) const
    {
        QWidget* owner = ownerOf(panel);
        if (!owner || panel == owner)
            return;
        QScreen* screen = owner->screen();
        const QRect available = screen ? screen->availableGeometry() : QRect();
        // Position (0, 0) or the corner of the usable screen area is read as "not placed yet".
        // Moving the panel below sets WA_Moved, so showing it again later leaves it where it is.
        const bool atCorner = panel->pos() == available.topLeft() || panel->pos().isNull();
        if (panel->testAttribute(Qt::WA_Moved) && !atCorner)
            return;
        const QRect frame = owner->frameGeometry();
        const QSize size = panel->frameGeometry().size().expandedTo(panel->size());
        // right() is the last pixel inside the frame, hence the + 1. An owner at x 100, 800 wide,
        // ends at 899 and puts the panel at 908. On a 1920 wide screen an owner at 1000 would put
        // a 300 wide panel at 1808, past the edge, so it goes left to 1000 - 8 - 300 = 692. With
        // no room there either, it is centred on the owner.
        QPoint at(frame.right() + 1 + kPanelGap, frame.top());
        if (!available.isEmpty() && at.x() + size.width() > available.right() + 1) {
            at.setX(frame.left() - kPanelGap - size.width());
            if (at.x() < available.left())
                at = frame.center() - QPoint(size.width() / 2, size.height() / 2);
        }
        if (!available.isEmpty()) {
            // The inner qMax keeps the upper bound from falling below the lower one when the panel
            // is larger than the screen; such a panel starts at the left or top edge.
            at.setX(qBound(available.left(), at.x(), qMax(available.left(), available.right() + 1 - size.width())));
            at.setY(qBound(available.top(), at.y(), qMax(available.top(), available.bottom() + 1 - size.height())));
        }
        panel->move(at);
    }

    // Once the panel is gone, and no other window took the focus, its project window takes it.
    void giveFocusBack(QWidget* panel) const
    {
        QPointer<QWidget> owner = ownerOf(panel);
        if (!owner)
            return;
        QPointer<QWidget> gone = panel;
        // Waits one turn of the event loop, so that the panel has finished hiding and any window
        // taking its place is already active. With the owner as context, the call lapses if the
        // owner is destroyed first.
        QTimer::singleShot(0, owner, [owner, gone] {
            QWidget* active = QApplication::activeWindow();
            // Another visible active window keeps the focus; the closing panel itself does not
            // count as one.
            if (!owner || !owner->isVisible() || (active && active != gone && active->isVisible()))
                return;
            owner->raise();
            owner->activateWindow();
        });
    }

    // A QPointer, because the project window may be closed and deleted while it is remembered
    // here.
    QPointer<QWidget> m_lastProjectWindow;
};

} // namespace

void VTLAppInstallPanelWindows()
{
    // Installs one filter per program: a second call does nothing. A call before the application
    // object exists does nothing either, and can be repeated later.
    static VTLAppPanelWindows* panels = nullptr;
    if (panels || !qApp)
        return;
    panels = new VTLAppPanelWindows(qApp);
    qApp->installEventFilter(panels);
}

void VTLAppBringWindowForward(QWidget* window)
{
    if (!window)
        return;
    // Clears just the minimized flag, so a window that was maximized before comes back maximized.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}
