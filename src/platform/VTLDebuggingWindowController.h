// What the developer's debugging windows share: a floating tool window that exists exactly while a
// boolean user default is on. Turning the default on builds the window (the subclass fills it) and
// shows it beside the main window; turning it off tears the window down; closing the window turns
// the default off.
//
// The window exists exactly while windowExists() is 1; setting up and tearing down each happen
// once, in turn (compare-and-swap on the flag), so a repeated switch does nothing. Main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>

// Shows a debugging window 30 points left of and above the main window (where it was made when
// there is no main window) and gives the main window the focus back.
void VTLDebuggingWindowShowBesideMainWindow(QWidget* window);

class VTLDebuggingWindowController : public QObject
{
public:
    bool isEnabled() const { return m_enabled; }
    // A different value builds (true) or tears down (false) the window; the same does nothing.
    // Called when the default changes.
    void setEnabled(bool enabled);

    int windowExists() const { return m_windowExists.load(); }
    QWidget* debugWindow() const { return m_debugWindow; }
    // Places the window 30 points left of and above the main window, shows it, and gives the main
    // window the focus back; where it was made when there is no main window. Nothing without a window.
    void showDebuggingWindow();

protected:
    VTLDebuggingWindowController(const QString& defaultsKey, const QString& windowTitle);
    // Follows the default from now on, starting with its current value. Called at the end of the
    // subclass's constructor, once the window can be built.
    void followDefault();

    // Fills the new, empty tool window (titled, not yet shown) with the subclass's content.
    virtual void buildDebuggingWindow(QWidget* window) = 0;
    // The window is going (null when it already went): take back what was lent to it and forget
    // what points into it.
    virtual void debuggingWindowWillGo(QWidget* window) { Q_UNUSED(window); }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupDebuggingWindow();
    void tearDownDebuggingWindow();
    void windowWillClose();

    const QString m_defaultsKey;
    const QString m_windowTitle;
    bool m_enabled = false;
    std::atomic<int> m_windowExists{0};
    QPointer<QWidget> m_debugWindow;
};
