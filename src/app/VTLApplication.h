// VTLApplication: the application object. It publishes whether the left mouse button is down (the
// text editing operation, the inspector and the styles panel wait for its release), sends actions
// through the command router with the colour panel's traffic redirected (a programmatic colour
// update is swallowed; a colour change goes to the inspector colour field that took the panel),
// and gives the shared colour and font panels the current change stream as their undo manager.
// The delegate (VTLAppDelegate) is reached through it.
#pragma once

#include <QApplication>
#include <QPointer>

#include <atomic>
#include <memory>

class QWidget;
class VTLAppDelegate;
class VTLCommandTarget;
class VTLObserverToken;
class VTLUndoManager;

extern const QString kVTLApplicationLeftMouseCurrentlyDownKey;  // "leftMouseCurrentlyDown"

class VTLApplication : public QApplication
{
    Q_OBJECT
public:
    VTLApplication(int& argc, char** argv);
    ~VTLApplication() override;

    // The running application object, or null.
    static VTLApplication* sharedApplication();

    VTLAppDelegate* delegate() const { return m_delegate; }
    void setDelegate(VTLAppDelegate* delegate) { m_delegate = delegate; }

    bool sharedColorPanelUpdatePreventsSendingOfAction() const { return m_preventColorAction; }
    void setSharedColorPanelUpdatePreventsSendingOfAction(bool prevent) { m_preventColorAction = prevent; }
    // The left button as the input events tell it (VTLEventMouseButtonState, src/ui).
    bool leftMouseCurrentlyDown() const;
    // Set for every mouse event; observers hear every setting.
    void setLeftMouseCurrentlyDown(bool down);
    QWidget* lastActiveColorField() const { return m_lastActiveColorField; }
    void setLastActiveColorField(QWidget* field) { m_lastActiveColorField = field; }

    // The shared colour and font panels (the page editor's, VTLPageEditorSharedPanels).
    void setSharedColorPanel(QWidget* panel) { m_colorPanel = panel; }
    void setSharedFontPanel(QWidget* panel) { m_fontPanel = panel; }
    // Show Fonts and Show Colours: the page editor's shared panels, made on first use, handed to
    // the setters above (when the application object is a VTLApplication), Undo and Redo pressed
    // in them acting on the current change stream. Showing the colour panel brings back the
    // styles panel when the styles manager says it stays bound after another window took over.
    static void orderFrontFontPanel();
    static void orderFrontColorPanel(QObject* sender);

    // Sends an action as the toolkit did, after the colour panel's redirections.
    bool sendAction(const QString& action, VTLCommandTarget* target, QObject* sender);
    // The undo manager of the shared panels: the current change stream; null for other windows.
    std::shared_ptr<VTLUndoManager> undoManagerForWindow(QWidget* window) const;

signals:
    void leftMouseCurrentlyDownChanged(bool down);

private:
    VTLAppDelegate* m_delegate = nullptr;
    std::atomic<bool> m_preventColorAction{false};
    QPointer<QWidget> m_lastActiveColorField;
    QPointer<QWidget> m_colorPanel;
    QPointer<QWidget> m_fontPanel;
    std::unique_ptr<VTLObserverToken> m_inspectorTabObservation;
};
