/*
 * Builds, shows and removes a tool window in step with a boolean default. Changes reach
 * setEnabled(), which lets only real changes through to the setup or teardown step. A close seen
 * by the event filter writes the default back to false and ends in the same teardown. Subclasses
 * join in through two hooks, one called before the window is shown and one before it is hidden.
 */
#include "platform/VTLDebuggingWindowController.h"

#include "platform/VTLUserDefaults.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>

namespace {

QWidget* mainWindow(const QWidget* except)
{
    // The active window wins; otherwise the first visible main window found is taken, and null
    // means there is none.
    if (auto* active = qobject_cast<QMainWindow*>(QApplication::activeWindow()); active && active != except)
        return active;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget != except && widget->isVisible() && qobject_cast<QMainWindow*>(widget))
            return widget;
    return nullptr;
}

} // namespace

void VTLDebuggingWindowShowBesideMainWindow(QWidget* window)
{
    QWidget* main = mainWindow(window);
    if (main) {
        const QRect frame = main->frameGeometry();
        // A main window whose frame starts at (100, 80) puts this one at (70, 50).
        window->move(frame.x() - 30, frame.y() - 30);
    }
    window->show();
    window->raise();
    if (main) {
        main->raise();
        main->activateWindow();
    }
}

VTLDebuggingWindowController::VTLDebuggingWindowController(const QString& defaultsKey, const QString& windowTitle)
    : m_defaultsKey(defaultsKey), m_windowTitle(windowTitle)
{
}

void VTLDebuggingWindowController::followDefault()
{
    VTLUserDefaults::standardUserDefaults().bindBool(m_defaultsKey, this, [this](bool enabled) { setEnabled(enabled); });
}

void VTLDebuggingWindowController::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    // Stored before the work starts, so a nested call with the same value returns early.
    m_enabled = enabled;
    if (enabled)
        setupDebuggingWindow();
    else
        tearDownDebuggingWindow();
}

void VTLDebuggingWindowController::setupDebuggingWindow()
{
    int closed = 0;
    if (!m_windowExists.compare_exchange_strong(closed, 1))
        return;
    auto* window = new QWidget(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setAttribute(Qt::WA_DeleteOnClose, false);  // torn down here, after the default went off
    window->setWindowTitle(m_windowTitle);
    // debugWindow() still answers null while the subclass fills the window, because the member is
    // set afterwards.
    buildDebuggingWindow(window);
    m_debugWindow = window;
    window->installEventFilter(this);
    showDebuggingWindow();
}

void VTLDebuggingWindowController::showDebuggingWindow()
{
    if (m_windowExists.load() != 1 || !m_debugWindow)
        return;
    VTLDebuggingWindowShowBesideMainWindow(m_debugWindow);
}

bool VTLDebuggingWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_debugWindow && event->type() == QEvent::Close)
        windowWillClose();
    return QObject::eventFilter(watched, event);
}

void VTLDebuggingWindowController::windowWillClose()
{
    // Through the default's observer this turns the debugger off and tears the window down.
    VTLUserDefaults::standardUserDefaults().setBool(false, m_defaultsKey);
    // Does nothing if the observer has already switched the controller off.
    setEnabled(false);
}

void VTLDebuggingWindowController::tearDownDebuggingWindow()
{
    int open = 1;
    if (!m_windowExists.compare_exchange_strong(open, 0))
        return;
    QPointer<QWidget> window = m_debugWindow;
    // Cleared before the hook runs, so the subclass must use the pointer it is passed, not
    // debugWindow().
    m_debugWindow = nullptr;
    if (window)
        window->removeEventFilter(this);
    debuggingWindowWillGo(window);
    if (!window)
        return;
    window->hide();
    // Deletion is deferred because this can run inside the window's own close event.
    window->deleteLater();
}
