#include "text/VTLContentTextBoxDebugger.h"

#include "platform/VTLUserDefaults.h"
#include "web/VTLWebView.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPalette>
#include <QVBoxLayout>

const QString kVTLEnableDebugTextEditingFlowWebViewDefaultsKey = QStringLiteral("enableDebugTextEditingFlowWebView");

namespace {

QWidget* mainWindow(const QWidget* except)
{
    if (auto* active = qobject_cast<QMainWindow*>(QApplication::activeWindow()); active && active != except)
        return active;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget != except && widget->isVisible() && qobject_cast<QMainWindow*>(widget))
            return widget;
    return nullptr;
}

} // namespace

VTLContentTextBoxDebugger& VTLContentTextBoxDebugger::sharedDebugger()
{
    // Lives for the whole run, like the flow view it shows.
    static auto* debugger = new VTLContentTextBoxDebugger;
    return *debugger;
}

VTLContentTextBoxDebugger::VTLContentTextBoxDebugger()
{
    VTLUserDefaults::standardUserDefaults().bindBool(kVTLEnableDebugTextEditingFlowWebViewDefaultsKey, this, [this](bool enabled) { setEnabled(enabled); });
}

void VTLContentTextBoxDebugger::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (enabled)
        setupDebuggingWindow();
    else
        tearDownDebuggingWindow();
}

void VTLContentTextBoxDebugger::setWebView(QWidget* view)
{
    if (view == m_webView)
        return;
    if (m_webView && m_debugWindow && m_webView->parentWidget() == m_debugWindow)
        giveViewBack(m_webView);
    m_webView = view;
    if (view && m_debugWindow)
        takeViewIn(view);
}

void VTLContentTextBoxDebugger::takeViewIn(QWidget* view)
{
    // Out of its hidden offscreen window, into the panel, painted while there.
    if (auto* web = qobject_cast<VTLWebView*>(view))
        web->finishOffscreenJavascriptUsage();
    view->setParent(m_debugWindow);
    m_debugWindow->layout()->addWidget(view);
    view->setUpdatesEnabled(true);
    view->show();
}

void VTLContentTextBoxDebugger::giveViewBack(QWidget* view)
{
    const QSize size = view->size();
    if (m_debugWindow && m_debugWindow->layout())
        m_debugWindow->layout()->removeWidget(view);
    view->setUpdatesEnabled(false);
    view->setParent(nullptr);
    view->resize(size);
    if (auto* web = qobject_cast<VTLWebView*>(view))
        web->configureForOffscreenJavascriptUsage();
}

void VTLContentTextBoxDebugger::setupDebuggingWindow()
{
    int closed = 0;
    if (!m_windowExists.compare_exchange_strong(closed, 1))
        return;
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    panel->setWindowTitle(QStringLiteral("debug ALL the text-flows"));
    panel->setGeometry(0, 0, 800, 600);
    panel->setBackgroundRole(QPalette::Dark);
    panel->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    m_debugWindow = panel;
    if (m_webView)
        takeViewIn(m_webView);
    panel->installEventFilter(this);
    showDebuggingWindow();
}

void VTLDebuggingWindowShowBesideMainWindow(QWidget* window)
{
    QWidget* main = mainWindow(window);
    if (main) {
        const QRect frame = main->frameGeometry();
        window->move(frame.x() - 30, frame.y() - 30);
    }
    window->show();
    window->raise();
    if (main) {
        main->raise();
        main->activateWindow();
    }
}

void VTLContentTextBoxDebugger::showDebuggingWindow()
{
    if (m_windowExists.load() != 1 || !m_debugWindow)
        return;
    VTLDebuggingWindowShowBesideMainWindow(m_debugWindow);
}

bool VTLContentTextBoxDebugger::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_debugWindow && event->type() == QEvent::Close)
        windowWillClose();
    return QObject::eventFilter(watched, event);
}

void VTLContentTextBoxDebugger::windowWillClose()
{
    // Through the default's observer this turns the debugger off.
    VTLUserDefaults::standardUserDefaults().setBool(false, kVTLEnableDebugTextEditingFlowWebViewDefaultsKey);
    setEnabled(false);
}

void VTLContentTextBoxDebugger::tearDownDebuggingWindow()
{
    int open = 1;
    if (!m_windowExists.compare_exchange_strong(open, 0))
        return;
    QPointer<QWidget> panel = m_debugWindow;
    m_debugWindow = nullptr;
    if (!panel)
        return;
    panel->removeEventFilter(this);
    if (m_webView && m_webView->parentWidget() == panel) {
        m_debugWindow = panel;  // the view leaves through the panel's layout
        giveViewBack(m_webView);
        m_debugWindow = nullptr;
    }
    panel->hide();
    panel->deleteLater();
}
