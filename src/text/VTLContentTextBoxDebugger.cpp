/*
 * Moves one web view between hidden offscreen use and a floating panel. The view and the panel may
 * arrive in either order: whichever comes second triggers takeViewIn, and giveViewBack undoes it
 * when the view is replaced or the panel goes.
 */
#include "text/VTLContentTextBoxDebugger.h"

#include "web/VTLWebView.h"

#include <QLayout>
#include <QPalette>
#include <QVBoxLayout>

const QString kVTLEnableDebugTextEditingFlowWebViewDefaultsKey = QStringLiteral("enableDebugTextEditingFlowWebView");

VTLContentTextBoxDebugger& VTLContentTextBoxDebugger::sharedDebugger()
{
    // Lives for the whole run, like the flow view it shows.
    static auto* debugger = new VTLContentTextBoxDebugger;
    return *debugger;
}

VTLContentTextBoxDebugger::VTLContentTextBoxDebugger()
    : VTLDebuggingWindowController(kVTLEnableDebugTextEditingFlowWebViewDefaultsKey, QStringLiteral("debug ALL the text-flows"))
{
    followDefault();
}

void VTLContentTextBoxDebugger::setWebView(QWidget* view)
{
    // Setting the same view again would otherwise pull it out of an open panel and put it straight
    // back.
    if (view == m_webView)
        return;
    if (m_webView && debugWindow() && m_webView->parentWidget() == debugWindow())
        giveViewBack(m_webView, debugWindow());
    m_webView = view;
    if (view && debugWindow())
        takeViewIn(view, debugWindow());
}

void VTLContentTextBoxDebugger::takeViewIn(QWidget* view, QWidget* panel)
{
    // Out of its hidden offscreen window, into the panel, painted while there.
    if (auto* web = qobject_cast<VTLWebView*>(view))
        web->finishOffscreenJavascriptUsage();
    view->setParent(panel);
    panel->layout()->addWidget(view);
    view->setUpdatesEnabled(true);
    // Qt hides a widget when its parent changes, so it must be shown again.
    view->show();
}

void VTLContentTextBoxDebugger::giveViewBack(QWidget* view, QWidget* panel)
{
    // Read before leaving the panel and set again afterwards, so the view keeps its panel size
    // offscreen.
    const QSize size = view->size();
    if (panel && panel->layout())
        panel->layout()->removeWidget(view);
    view->setUpdatesEnabled(false);
    view->setParent(nullptr);
    view->resize(size);
    if (auto* web = qobject_cast<VTLWebView*>(view))
        web->configureForOffscreenJavascriptUsage();
}

void VTLContentTextBoxDebugger::buildDebuggingWindow(QWidget* panel)
{
    panel->setGeometry(0, 0, 800, 600);
    panel->setBackgroundRole(QPalette::Dark);
    panel->setAutoFillBackground(true);
    // The layout must exist before takeViewIn, which uses it unchecked.
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_webView)
        takeViewIn(m_webView, panel);
}

void VTLContentTextBoxDebugger::debuggingWindowWillGo(QWidget* panel)
{
    // A Qt parent deletes its children, so a view left inside would die with the panel.
    if (panel && m_webView && m_webView->parentWidget() == panel)
        giveViewBack(m_webView, panel);
}
