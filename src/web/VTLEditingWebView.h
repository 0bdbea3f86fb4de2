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
#include "web/VTLDOMText.h"
#include "web/VTLEditingWebViewDelegates.h"
#include "web/VTLWebView.h"

#include "platform/VTLNotificationCenter.h"

#include <functional>
#include <memory>

class QMimeData;
class VTLEditingWebPage;
class VTLModelDocumentContext;
struct VTLWebkitHTMLEmittedContent;

// What the editing asks about a range (the selection's first range, or another one), read in one
// call into the page. Nodes and the range are handles of the page; a null `range` means nothing
// is selected and every other member is empty. The members of a part not asked for are empty.
struct VTLEditingSelectionFacts
{
    enum Part : int {
        Editable = 1,       // editable
        TextPositions = 2,  // textRangeInHost, the paragraphs
        StartText = 4,      // startTextLength, startText, startIsLastTextOfHost
        HostBoxOverflow = 8,  // hostBoxOverflows
    };

    int parts = 0;

    VTLDOMRange range;
    bool collapsed = false;
    VTLDOMNode startContainer;
    int startOffset = 0;
    VTLDOMNode endContainer;
    int endOffset = 0;
    // Whether the element at the start is editable (the engine's answer).
    bool editable = false;
    // The outermost element marked editable ("contenteditable") holding the start (null when
    // none is), its id and its parent element's id.
    VTLDOMElement editingHost;
    QString editingHostIdentifier;
    QString editingHostParentIdentifier;
    // The range as text positions within the host (VTLDOMTextRangeForDOMRangeWithinContainer).
    VTLDOMTextRange textRangeInHost;
    // The nearest div carrying the view's paragraph attribute (setSelectionParagraphAttribute)
    // around each end, and their ids.
    VTLDOMElement startParagraph;
    QString startParagraphIdentifier;
    VTLDOMElement endParagraph;
    QString endParagraphIdentifier;
    // The start text node's length, its first characters (all of them when it is short; compare
    // the length), and whether it is the host's last text node.
    int startTextLength = 0;
    QString startText;
    bool startIsLastTextOfHost = false;
    // Whether the host's parent element (the box) holds more than its inline height shows, as
    // the text editing's overflow check measures it; false without a host.
    bool hostBoxOverflows = false;

    bool isNull() const { return range.isNull(); }
    bool has(int wanted) const { return (parts & wanted) == wanted; }
};

// What an edit's selection check reads (VTLEditingWebView::checkSelectionChange while reporting a
// content change): what the text editing's read-back of the edit needs.
inline constexpr int kEditingSelectionFactsOfAnEdit =
    VTLEditingSelectionFacts::TextPositions | VTLEditingSelectionFacts::Editable | VTLEditingSelectionFacts::StartText;

// The facts of `range` (null: of the document's selection) in one call; `paragraphAttribute` as
// VTLEditingWebView::setSelectionParagraphAttribute.
VTLEditingSelectionFacts VTLEditingSelectionFactsOfRange(const VTLDOMDocument& document, const VTLDOMRange& range, int parts,
                                                         const QString& paragraphAttribute = {});

class VTLEditingWebView : public VTLWebView, public VTLAssociatedDelegateCarrier
{
    Q_OBJECT
public:
    explicit VTLEditingWebView(const QRect& frame = {}, QWidget* parent = nullptr);
    explicit VTLEditingWebView(QWidget* parent) : VTLEditingWebView(QRect(), parent) {}
    ~VTLEditingWebView() override;

    // Delegate stacks -----------------------------------------------------------------------------
    void pushEditingDelegate(VTLWebEditingDelegate* delegate) { m_editingDelegate.push(delegate); }
    void popEditingDelegate(VTLWebEditingDelegate* = nullptr) { m_editingDelegate.pop(); }
    VTLWebEditingDelegate* editingDelegate() const { return m_editingDelegate.get(); }
    void setEditingDelegate(VTLWebEditingDelegate* delegate) { m_editingDelegate.set(delegate); }
    void pushUIDelegate(VTLWebUIDelegate* delegate) { m_uiDelegate.push(delegate); }
    void popUIDelegate(VTLWebUIDelegate* = nullptr) { m_uiDelegate.pop(); }
    VTLWebUIDelegate* UIDelegate() const { return m_uiDelegate.get(); }
    void setUIDelegate(VTLWebUIDelegate* delegate) { m_uiDelegate.set(delegate); }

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
    // Tests: while held, cleaned pastes wait on the main thread as if their worker were still
    // cleaning them; letting go inserts them, in paste order.
    static void holdCleanedPastesForTesting(bool held);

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
    // The page's current selection range; null when nothing is selected. The range is the
    // selection's copy that selectionFacts() holds: a caller that changes it changes that copy,
    // not the selection (the change makes the facts be read again).
    VTLDOMRange selectedDOMRange() const;
    // Selects `range` (null: no selection).
    void setSelectedDOMRange(const VTLDOMRange& range);
    // Selects the text positions `range` of `container` (VTLDOMRangeForTextRangeWithinContainer),
    // in one call; false (nothing changed) when they name no place in the container.
    bool setSelectedTextRange(const VTLDOMNode& container, const VTLDOMTextRange& range);
    // The facts of the current selection with at least `parts` (VTLEditingSelectionFacts::Part).
    // Read in one call and kept until anything may have moved the selection: any call into or
    // write to a page (VTLWebPageChangeCount), a selection change the engine reports, a new
    // document, or the next turn of the main loop.
    VTLEditingSelectionFacts selectionFacts(int parts = 0) const;
    // The facts kept for the current selection without asking the page: null when none are kept.
    VTLEditingSelectionFacts keptSelectionFacts() const;
    // The facts of `range`: those kept for the selection when `range` is its range and they hold
    // `parts`, else read.
    VTLEditingSelectionFacts factsOfRange(const VTLDOMRange& range, int parts = 0) const;
    // The attribute marking the paragraph divs of the edited text (empty: no paragraphs).
    void setSelectionParagraphAttribute(const QString& attribute);
    // For a runtime operation that changes the page and then reads the selection's facts in the
    // same call (the runtime's selectionFacts with these options): asks for `parts` and whether
    // the selection is still the one last reported to the delegate.
    QVariantMap selectionFactsRequest(int parts) const;
    // Takes such an answer about the current selection, read just now: the facts are kept, and a
    // selection equal to the last reported one counts as reported (the checks the engine's
    // reports queued meanwhile then ask nothing). Null facts when the answer holds none.
    VTLEditingSelectionFacts takeSelectionFactsAnswer(const QVariant& answer, int parts);
    // Counts what may have moved the selection: the engine's reports, selections set, a new
    // document (not the passing of a main-loop turn).
    quint64 selectionMoveCount() const { return m_selectionMoves; }
    // Keeps `facts`, read when the count was `moveCount`, as the selection's again when nothing
    // has moved it since; the caller vouches that the page still holds what they describe.
    void keepSelectionFactsUnmovedSince(const VTLEditingSelectionFacts& facts, quint64 moveCount);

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

    // The delegate's answer to a drag entering or moving over the view; YES when it takes the drag.
    bool takeDragByDelegate(QDragMoveEvent* event, Qt::DropAction (VTLEditingWebViewDelegate::*answerer)(VTLEditingWebView*, QDropEvent*));
    // The engine's drop of `data` in place of the event's own data.
    void dropInstead(QDropEvent* event, const QMimeData* data);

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
    // Pasted (and dropped) markup is cleaned off the main thread (a large paste takes seconds); the
    // delegate is asked and the cleaned markup inserted on the main thread once it is done, in
    // paste order, at the selection then or at a drop's `target`.
    void pasteMarkupWhenCleaned(const QString& html, const VTLDOMRange& target = VTLDOMRange(),
                                VTLWebViewInsertAction action = kVTLWebViewInsertActionPasted);
    void insertCleanedPastes();
    struct PendingPaste;
    QList<std::shared_ptr<PendingPaste>> m_pendingPastes;
    static void releaseCleanedPasteOffTheMainThread(const std::shared_ptr<PendingPaste>& paste);

    VTLStackedDelegate<VTLWebEditingDelegate> m_editingDelegate;
    VTLStackedDelegate<VTLWebUIDelegate> m_uiDelegate;
    std::weak_ptr<VTLModelDocumentContext> m_project;
    VTLObserverToken m_projectObservation;
    std::shared_ptr<RelayState> m_relayState;
    bool m_shouldMaintainInactiveSelection = false;
    bool m_relayingLiveChange = false;
    QString m_sourceModelIdentifier;

    VTLDOMRange m_lastSelection;
    // The selection's facts as last read or set, valid while the page change count stays
    // `m_selectionFactsCount` within the same main-loop turn.
    void keepSelectionFacts(const VTLEditingSelectionFacts& facts) const;
    VTLEditingSelectionFacts readSelectionFacts(int parts) const;
    void forgetSelectionFacts() const;
    bool selectionFactsAreCurrent() const;
    mutable VTLEditingSelectionFacts m_selectionFacts;
    mutable bool m_selectionFactsKept = false;
    mutable quint64 m_selectionFactsCount = 0;
    // Counts the facts kept; m_lastSelection is the selection of the kept facts while their number
    // is `m_lastSelectionFactsNumber`.
    mutable quint64 m_selectionFactsNumber = 0;
    quint64 m_lastSelectionFactsNumber = 0;
    // Moves of the selection (forgetSelectionFacts); m_lastSelection is still the selection while
    // they stand at `m_selectionMovesReported`.
    mutable quint64 m_selectionMoves = 0;
    quint64 m_selectionMovesReported = ~quint64(0);
    QString m_selectionParagraphAttribute;
    bool m_selectionCheckQueued = false;
    bool m_reportingContentChange = false;
    bool m_ignoreSelectionChanges = false;
    bool m_engineUndoClearQueued = false;
    bool m_dragTakenByDelegate = false;
};
