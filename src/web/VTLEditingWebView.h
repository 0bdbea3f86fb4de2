// The web view that shows one page (or another content provider) for editing, and, offscreen and
// associated with no project, the shared view in which text flows are laid out.
//
// On top of VTLWebView it keeps
// - stacks of editing and UI delegates (VTLEditingWebViewDelegates.h): a passing owner (the
//   in-place text editing, the page editor's host view) pushes its delegate and pops it when done;
//   the top entry is the active delegate. Pops must mirror pushes (the popped delegate is not
//   checked);
// - edit interception: typed and committed text, Backspace / Delete, Return, Tab and the editing
//   shortcuts (keyPressEvent, inputMethodEvent), page actions (VTLEditingWebPage: paste, cut, style
//   actions, undo) and drops into editable text are offered to the top editing delegate before
//   the engine sees them; a refused or handled edit never reaches the engine. Selection changes
//   and content changes are reported after the fact; a refused selection change is undone. Undo
//   and Redo go to the delegate's undo manager, never to the engine's own stack. Context menus
//   come from the top UI delegate (none: no menu);
// - a registry from source-model identifier (the page's identifier) to the live view showing it;
// - the association with a project: every "vtlModelObjectDidChangeValueForKeyPathNotification"
//   of the project's centre (posted on any thread) whose object is a content element or page
//   (VTLEditingWebViewUpdating, else VTLWebkitContentProvider) is relayed to that model on the
//   main thread, always one main-loop turn later, unless the view has gone or has no document;
// - the content root "vantolo-content-root" and the main style sheet "vantolo-main-style" of the
//   editor page, looked up at each use (writing a style element's text replaces its sheet), and
//   adding, removing and clearing emitted nodes and rules;
// - drag callbacks forwarded to the associated delegate (VTLEditingWebViewDelegate).
//
// Main thread only, except that model changes may be posted on any thread.
#pragma once

#include "foundation/VTLAssociatedDelegate.h"
#include "web/VTLCSS.h"
#include "web/VTLEditingWebViewDelegates.h"
#include "web/VTLWebView.h"

#include "platform/VTLNotificationCenter.h"

#include <functional>
#include <memory>

class QMimeData;
class VTLEditingWebPage;
class VTLModelDocumentContext;
struct VTLWebkitHTMLEmittedContent;

class VTLEditingWebView : public VTLWebView, public VTLAssociatedDelegateCarrier
{
    Q_OBJECT
public:
    explicit VTLEditingWebView(const QRect& frame = {}, QWidget* parent = nullptr);
    explicit VTLEditingWebView(QWidget* parent) : VTLEditingWebView(QRect(), parent) {}
    ~VTLEditingWebView() override;

    // Delegate stacks -----------------------------------------------------------------------------
    void pushEditingDelegate(VTLWebEditingDelegate* delegate);
    void popEditingDelegate(VTLWebEditingDelegate* delegate = nullptr);
    VTLWebEditingDelegate* editingDelegate() const;
    void setEditingDelegate(VTLWebEditingDelegate* delegate);
    void pushUIDelegate(VTLWebUIDelegate* delegate);
    void popUIDelegate(VTLWebUIDelegate* delegate = nullptr);
    VTLWebUIDelegate* UIDelegate() const;
    void setUIDelegate(VTLWebUIDelegate* delegate);

    // Source model and registry -------------------------------------------------------------------
    QString sourceModelIdentifier() const { return m_sourceModelIdentifier; }
    // Unregisters the previous identifier (only where it still names this view), registers the
    // new one (an empty identifier registers nothing).
    void setSourceModelIdentifier(const QString& identifier);
    static VTLEditingWebView* webViewForSourceModelIdentifier(const QString& identifier);
    // The provider's identifier (when it has one) becomes the source-model identifier.
    void loadVTLWebkitContentFromProvider(VTLWebkitContentProvider* provider) override;
    void loadVTLWebkitContentFromProvider(VTLWebkitContentProvider* provider, const QVariantMap& attributes);

    // Project association -------------------------------------------------------------------------
    // The same project again changes nothing; nullptr ends the association. Held weakly.
    void associateWithProject(const std::shared_ptr<VTLModelDocumentContext>& project);
    std::shared_ptr<VTLModelDocumentContext> project() const { return m_project.lock(); }
    // The document a widget belongs to (its window controller's document); registered by the
    // window layer at start-up. A view that joins a window associates with that document.
    using OwningDocumentResolver = std::function<std::shared_ptr<VTLModelDocumentContext>(const QWidget* widget)>;
    static void setOwningDocumentResolver(OwningDocumentResolver resolver);

    // DOM and CSS of the editor page ----------------------------------------------------------------
    VTLDOMElement editingContentRootElement() const;
    // The sheet of "vantolo-main-style" when that element is a style element; else null.
    VTLDOMObject editingStyleSheet() const;
    void addDOMElements(const QList<VTLDOMNode>& elements, const VTLDOMNode& node);
    void addCSSRules(const QList<VTLCSSRuleRef>& rules, const VTLDOMObject& sheet);
    // What a content element emits for the editor: its nodes under the content root, its rules at
    // the end of the main sheet.
    void addDomElementsAndStylesFromDictionary(const VTLWebkitHTMLEmittedContent& content);
    void clearDOMAndCss();
    // The element with the id and every rule of the main sheet whose selector names it; an empty
    // identifier does nothing.
    void removeDOMAndCssForIdentifier(const QString& identifier);

    // Selection -------------------------------------------------------------------------------------
    // When false the selection is dropped as the view loses focus (not for pop-ups).
    bool maintainsInactiveSelection() const { return m_shouldMaintainInactiveSelection; }
    bool shouldMaintainInactiveSelection() const { return m_shouldMaintainInactiveSelection; }
    void setShouldMaintainInactiveSelection(bool maintain) { m_shouldMaintainInactiveSelection = maintain; }
    // A copy of the page's current selection range; null when nothing is selected.
    VTLDOMRange selectedDOMRange() const;
    // Selects `range` (null: no selection).
    void setSelectedDOMRange(const VTLDOMRange& range);

    // Runs an editing action by selector ("copy:", "cut:", "paste:", "pasteAsPlainText:",
    // "selectAll:") through the page, so it takes the road of the menus and the delegate's say;
    // false for another selector.
    bool triggerEditingAction(const QString& selector);
    bool isEditingActionEnabled(const QString& selector) const;

    // Asked by the page before any page action; false = the engine does not act.
    bool pageShouldTriggerAction(int action);

    // Whether the model change being relayed is a live update (of a drag in progress).
    bool isRelayingLiveChange() const { return m_relayingLiveChange; }
    // Whether the selection change being reported came with an edit, whose did-change report
    // follows at once.
    bool isReportingContentChange() const { return m_reportingContentChange; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct RelayState;

    VTLEditingWebPage* editingPage() const;
    bool selectionIsEditable() const;
    // The range Backspace (backward) or Delete would delete: the selection, else one character
    // (one word with `word`) from the caret.
    VTLDOMRange rangeDeletedByKey(bool forward, bool word) const;
    // Through the top editing delegate's undo manager; false when there is none.
    bool performUndoOrRedo(bool undo);
    bool askDoCommand(const QString& selector);
    // What a paste or drop would insert, as a fragment of this page (not inserted).
    VTLDOMNode fragmentForMimeData(const QMimeData* mime) const;
    void engineSelectionDidChange();
    void checkSelectionChange();
    void relayModelChange(const VTLNotification& notification);
    // Pasted markup is cleaned off the main thread (a large paste takes seconds); the delegate is
    // asked and the cleaned markup inserted on the main thread once it is done, in paste order.
    void pasteMarkupWhenCleaned(const QString& html);
    void insertCleanedPastes();
    struct PendingPaste;
    QList<std::shared_ptr<PendingPaste>> m_pendingPastes;

    VTLDelegateStack<VTLWebEditingDelegate> m_editingDelegates;
    VTLDelegateStack<VTLWebUIDelegate> m_uiDelegates;
    VTLWeakDelegate m_editingDelegate;
    VTLWeakDelegate m_uiDelegate;
    std::weak_ptr<VTLModelDocumentContext> m_project;
    VTLObserverToken m_projectObservation;
    std::shared_ptr<RelayState> m_relayState;
    bool m_shouldMaintainInactiveSelection = false;
    bool m_relayingLiveChange = false;
    QString m_sourceModelIdentifier;

    VTLDOMRange m_lastSelection;
    bool m_selectionCheckQueued = false;
    bool m_reportingContentChange = false;
    bool m_ignoreSelectionChanges = false;
    bool m_engineUndoClearQueued = false;
    bool m_dragTakenByDelegate = false;
};
