// The text flow debugger: shows the shared offscreen flow web view (in which chains of text boxes
// are laid out) in a floating panel while the user default "enableDebugTextEditingFlowWebView" is
// on. The debugger observes the default in the standard user defaults itself; closing the panel
// turns the default off.
//
// The panel's life follows VTLDebuggingWindowController. While the view is in the panel it is
// painted; taken out again it goes back to offscreen use, unpainted. Main thread.
#pragma once

#include "platform/VTLDebuggingWindowController.h"

#include <QPointer>
#include <QWidget>

extern const QString kVTLEnableDebugTextEditingFlowWebViewDefaultsKey;  // "enableDebugTextEditingFlowWebView"

class VTLContentTextBoxDebugger : public VTLDebuggingWindowController
{
public:
    static VTLContentTextBoxDebugger& sharedDebugger();

    QWidget* webView() const { return m_webView; }
    // The view to show: moved into an open panel, the previous one taken out of it.
    void setWebView(QWidget* view);

protected:
    void buildDebuggingWindow(QWidget* panel) override;
    void debuggingWindowWillGo(QWidget* panel) override;

private:
    VTLContentTextBoxDebugger();
    void takeViewIn(QWidget* view, QWidget* panel);
    void giveViewBack(QWidget* view, QWidget* panel);

    QPointer<QWidget> m_webView;
};
