/*
 * Keeps a transparent widget exactly over a tracked view by filtering the events of that view and
 * of its window. Attaching to a window reparents, places, shows and raises the overlay; later
 * resizes and moves go through updateSizeForTrackedView(). Window resizes and activations are then
 * passed to virtual hooks, which the shielding variant uses to pull the keyboard focus out of the
 * covered view.
 */
#include "ui/VTLTrackingOverlayWindows.h"

#include <QApplication>
#include <QEvent>

VTLViewTrackingOverlayChildWindow::VTLViewTrackingOverlayChildWindow(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

VTLViewTrackingOverlayChildWindow::~VTLViewTrackingOverlayChildWindow()
{
    if (m_parentWindow)
        m_parentWindow->removeEventFilter(this);
    if (m_trackedView)
        m_trackedView->removeEventFilter(this);
    // Contents go while this is still an overlay, so they can tell they are being taken with it.
    m_beingDestroyed = true;
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

void VTLViewTrackingOverlayChildWindow::setTrackedView(QWidget* view)
{
    if (m_trackedView)
        m_trackedView->removeEventFilter(this);
    m_trackedView = view;
    if (view)
        view->installEventFilter(this);
    // Without a window the view is only remembered; setParentWindow() does the placing later.
    if (m_parentWindow)
        updateSizeForTrackedView();
}

void VTLViewTrackingOverlayChildWindow::setParentWindow(QWidget* window)
{
    if (m_parentWindow)
        m_parentWindow->removeEventFilter(this);
    // Any widget inside the window may be passed, since its top-level window is what gets used.
    m_parentWindow = window ? window->window() : nullptr;
    if (!m_parentWindow) {
        hide();
        // From here no parent widget deletes the overlay, so whoever detached it has to.
        setParent(nullptr);
        return;
    }
    m_parentWindow->installEventFilter(this);
    // Changing the parent hides a widget, so show() has to come after this.
    setParent(m_parentWindow);
    if (!m_trackedView)
        setTrackedView(m_parentWindow);
    updateSizeForTrackedView();
    show();
    raise();
}

void VTLViewTrackingOverlayChildWindow::updateSizeForTrackedView()
{
    if (!m_parentWindow || !m_trackedView)
        return;
    // The view's own position is relative to its parent and must be mapped: a view at (10, 20) in
    // a container at (100, 50) lands at (110, 70). The view has to lie inside the window for
    // mapTo() to work.
    const QRect rect = m_trackedView == m_parentWindow
                           ? m_parentWindow->rect()
                           : QRect(m_trackedView->mapTo(m_parentWindow, QPoint(0, 0)), m_trackedView->size());
    setGeometry(rect);
    raise();
}

bool VTLViewTrackingOverlayChildWindow::eventFilter(QObject* watched, QEvent* event)
{
    // When the window itself is the tracked view, this branch takes its events and the one below
    // does not run.
    if (watched == m_parentWindow) {
        if (event->type() == QEvent::Resize) {
            updateSizeForTrackedView();
            trackingOverlayWindowParentWindowDidResize();
        } else if (event->type() == QEvent::WindowActivate) {
            trackingOverlayWindowParentWindowDidBecomeKey();
        } else if (event->type() == QEvent::ChildAdded) {
            // Later children of the window would otherwise lie above the overlay.
            if (isVisible())
                QMetaObject::invokeMethod(this, [this] { raise(); }, Qt::QueuedConnection);
        }
    } else if (watched == m_trackedView && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        updateSizeForTrackedView();
    }
    // The events are only observed: the base answers false, so the watched widget still handles
    // them.
    return QWidget::eventFilter(watched, event);
}

VTLShieldingOverlayChildWindow::VTLShieldingOverlayChildWindow(QWidget* parent)
    : VTLViewTrackingOverlayChildWindow(parent)
{
    // Replaces the base constructor's NoFocus, so clicks and the Tab key can also give this
    // overlay the focus.
    setFocusPolicy(Qt::StrongFocus);
}

void VTLShieldingOverlayChildWindow::setParentWindow(QWidget* window)
{
    VTLViewTrackingOverlayChildWindow::setParentWindow(window);
    if (window)
        depriveKeyFromTrackedView();
}

void VTLShieldingOverlayChildWindow::depriveKeyFromTrackedView()
{
    QWidget* window = parentWindow();
    QWidget* tracked = trackedView();
    if (!window || !tracked)
        return;
    // This is the widget the window remembers as focused, even while the window is inactive.
    QWidget* focus = window->focusWidget();
    if (!focus || focus == this)
        return;
    // isAncestorOf() is false for the widget itself, hence the separate comparison. If the whole
    // window is tracked, the focus is taken from any child other than the overlay.
    if (focus == tracked || tracked->isAncestorOf(focus))
        setFocus(Qt::OtherFocusReason);
}
