// VTLMainWindow: the window of one open project: the application's menus and the composition of
// its main window controller (VTLMainWindowController: structure list, page editor, inspector).
// Undo and Redo go to the running text operation when there is one, else to the project. Revert,
// upload, publish, the asset library, templates and the preview go to the window's controller;
// other menu commands the page editor performs reach it from anywhere in the window.
//
// canBecomeKeyWindow() keeps the floating styles panel key while it is bound to the inspector and
// the click went into the inspector strip away from a number field there.
#pragma once

#include "platform/VTLCommandRouter.h"

#include <QMainWindow>
#include <QPointer>

#include "app/VTLShowHideMenuItem.h"

#include <memory>

#include <QMenu>

class QMessageBox;
class VTLDocument;
class VTLMagazineDocumentMetadata;
class VTLMainWindowController;
class VTLPageEditorController;

// The styles panel's window carries both as dynamic properties (the first is the text folder's).
extern const QString kVTLStylesPanelWindowPanelIsStylesPanelAssocObjKey;            // "__isStylesPanel"
extern const QString kVTLStylesPanelWindowPanelIsInspectorBoundAssocObjKey;         // "__isStylesPanelInspectorBound"
// The class of the inspector's number fields (a dynamic property "vtlInspectorNumberField" also marks one).
extern const char* const kVTLInspectorNumberTextFieldClassName;                     // "VTLInspectorNumberTextField"

class VTLMainWindow : public QMainWindow, public VTLCommandTarget
{
    Q_OBJECT
public:
    explicit VTLMainWindow(const std::shared_ptr<VTLDocument>& document, QWidget* parent = nullptr);
    ~VTLMainWindow() override;

    std::shared_ptr<VTLDocument> document() const { return m_document; }
    QString placeholderTitle() const;
    VTLMainWindowController* controller() const { return m_controller; }
    VTLShowHideMenuItem* sourceListMenuItem() const { return m_sourceListItem; }
    QMenu* debugMenu() const { return m_debugMenu; }
    void updateTitle();
    // The window has been closed (it goes away with the next turn of the event loop).
    bool isClosing() const { return m_closing; }
    // Closes the window; with unsaved changes it first asks, window-modally and naming the
    // project, "Save", "Don't Save" or "Cancel" (VTLMainWindowClosing.cpp). `answered` is told once
    // whether the window closed: not after Cancel, nor when the save failed or was cancelled.
    // Every close of the window (Ctrl+W, File > Close, the window's close button) asks this way.
    void closeAskingAboutChanges(std::function<void(bool closed)> answered = {});
    // The open question about unsaved changes, or null.
    QMessageBox* closeQuestion() const;

    // Whether the window may take key status from the current key window; `mouseInWindow` is the
    // mouse location in the window's coordinates (top left origin).
    bool canBecomeKeyWindow(const QPoint& mouseInWindow) const;
    QWidget* stylesWindow() const { return m_stylesWindow; }
    QWidget* sizeField() const { return m_sizeField; }

    // ---- Commands of the project window
    // The layout pane's page editor when it can perform a web view action the window itself does
    // not handle (so that menu commands reach it wherever the focus is, in either view mode).
    VTLCommandTarget* supplementalTargetForAction(const QString& action) const;
    bool handlesAction(const QString& action) const override;
    void validateAction(const QString& action, VTLActionState& state) const override;
    void performAction(const QString& action, QObject* sender) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildMenus();
    bool handlesOwnAction(const QString& action) const;
    VTLPageEditorController* pageEditor() const;
    // The project's settings (box borders and the like), or null for another kind of document.
    std::shared_ptr<VTLMagazineDocumentMetadata> projectMetadata() const;
    std::shared_ptr<VTLDocument> m_document;
    VTLMainWindowController* m_controller = nullptr;
    QPointer<VTLShowHideMenuItem> m_sourceListItem;
    QPointer<QMenu> m_debugMenu;
    mutable QPointer<QWidget> m_stylesWindow;
    mutable QPointer<QWidget> m_sizeField;
    bool m_closing = false;
    // Closing was agreed to (saved, or "Don't Save"): the next close asks nothing.
    bool m_closeAgreed = false;
    QPointer<QMessageBox> m_closeQuestion;
    QList<std::function<void(bool closed)>> m_closeAnswerWaiters;
    bool closeNeedsQuestion() const;
    void tellCloseAnswer(bool closed);
};
