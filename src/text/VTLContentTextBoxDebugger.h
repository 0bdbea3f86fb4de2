// The text flow debugger: shows the shared offscreen flow web view (in which chains of text boxes
// are laid out) in a floating panel while the user default "enableDebugTextEditingFlowWebView" is
// on. The debugger observes the default in the standard user defaults itself; closing the panel
// turns the default off.
//
// The panel exists exactly while windowExists() is 1; setting up and tearing down each happen once,
// in turn (compare-and-swap on the flag). While the view is in the panel it is painted; taken out
// again it goes back to offscreen use, unpainted. Main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <atomic>

extern const QString kVTLEnableDebugTextEditingFlowWebViewDefaultsKey;  // "enableDebugTextEditingFlowWebView"

// Shows a debugging window 30 points left of and above the main window (where it was made when
// there is no main window) and gives the main window the focus back. Shared by the debuggers.
void VTLDebuggingWindowShowBesideMainWindow(QWidget* window);

class VTLContentTextBoxDebugger : public QObject
{
public:
    static VTLContentTextBoxDebugger& sharedDebugger();

    bool isEnabled() const { return m_enabled; }
    // A different value opens (true) or closes (false) the panel; the same value does nothing.
    // Called when the default changes.
    void setEnabled(bool enabled);
    QWidget* webView() const { return m_webView; }
    // The view to show: moved into an open panel, the previous one taken out of it.
    void setWebView(QWidget* view);

    int windowExists() const { return m_windowExists.load(); }
    QWidget* debugWindow() const { return m_debugWindow; }
    // Places the panel 30 points left of and above the main window, shows it, and gives the main
    // window the focus back; where it was made when there is no main window.
    void showDebuggingWindow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    VTLContentTextBoxDebugger();
    void windowWillClose();
    void setupDebuggingWindow();
    void tearDownDebuggingWindow();
    void takeViewIn(QWidget* view);
    void giveViewBack(QWidget* view);

    std::atomic<int> m_windowExists{0};
    QPointer<QWidget> m_debugWindow;
    bool m_enabled = false;
    QPointer<QWidget> m_webView;
};
