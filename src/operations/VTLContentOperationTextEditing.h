// VTLContentOperationTextEditing: in-place text editing of the text boxes of the shown page. The
// text box selection host starts it on a short click on a selected box; while it runs it is the
// editing web view's editing delegate (VTLEditingWebViewDelegates.h), so every typed character,
// deletion, Return, paste and drop is offered to it before the engine touches the DOM; each
// change of a box's text container is read back into the chain's text asset (the DOM-to-asset
// pass), the chain flows again and the caret is put back, possibly in the next box. It ends on
// Escape, on deselection of the box, or when editing jumps to another box of the chain; what was
// typed while it ran becomes one undo step of the operation's own document.
//
// Files (one topic each; the hooks below are the seams between them):
// - VTLContentOperationTextEditing.cpp: life cycle, editing on and off, the edited boxes and
//   containers, the selection state, caret placement, the jump to another box, and the delegate
//   entry points, which call the hooks in the order the editing rules need.
// - VTLContentOperationTextEditingDOMToAsset.cpp: the DOM-to-asset pass, preprocessing of the
//   containers, refusal at the end of a chain's last full box, the refresh from the model.
// - VTLContentOperationTextEditingLinks.cpp: the typed web address detector (allowed schemes only).
// - VTLContentOperationTextEditingUndo.cpp: typing undo on the operation's own stream.
// - VTLContentOperationTextEditingPasting.cpp: pasted and dropped paragraphs.
// - VTLContentOperationTextEditingCommands.cpp: editing commands and paragraph deletion.
// - VTLContentOperationTextEditingTypingRules.cpp: white space and paragraph-start typing rules.
// - VTLContentOperationTextEditingStyles.cpp: the styles panel feed.
// - VTLContentOperationTextEditingDebugger.cpp: the text editing debugger window's texts.
//
// Threads: the text asset is confined to the main thread. Nothing here holds a lock across an
// asynchronous step; a worker (the styles feed, font tracking) works on a snapshot taken on the
// main thread. Main thread only otherwise.
#pragma once

#include "model/VTLChangeStream.h"
#include "model/VTLDeferredJsonObject.h"
#include "operations/VTLContentOperation.h"
#include "platform/VTLRange.h"
#include "text/VTLContentTextEditingOperation.h"
#include "web/VTLDOMText.h"
#include "web/VTLEditingWebViewDelegates.h"

#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class VTLContentTextBox;
class VTLContentTextFormat;
class VTLEditingWebView;
class QTimer;
class VTLDispatchTimerSource;

extern const QString kVTLContentOperationTextEditingName;                 // "textEditingOperationName"
// The preference "debugDisableTextTypingCoalescing" (the application declares it among its
// preferences; this library cannot link the application).
extern const QString kVTLTextEditingDisableTypingCoalescingPreferenceKey;
extern const QString kVTLTextEditingOperationSheetIdentifier;             // "editing-operation-sheet"
// Label (string table "UndoLocalizable") of the one step a finished run leaves in its document.
extern const QString kVTLUndoTextBoxEditingOperationOutsideOfOperationKey;  // "undoTextBoxEditingOperationOutsideOfOperation"
extern const QString kVTLChangeActionChangeTextOperationCoalescedUndoIdentifier;  // "editTextUndoCoalesced"

// A web address found in typed text: where it stands (UTF-16 indexes of the scanned text) and the
// absolute URL it links to.
struct VTLTextLinkMatch
{
    qint64 location = 0;
    qint64 length = 0;
    QString url;
};
// The web addresses of `text`: "http://", "https://" and "mailto:" addresses and "www." host
// names (linked as "http://www..."); nothing of any other scheme. Each match's URL passes the
// link allow-list. Bounded: at most `maxMatches` matches, each at most 2,048 characters.
QList<VTLTextLinkMatch> VTLTextLinkMatchesInString(const QString& text, int maxMatches = 1000);

// Rewrites the "color" of a style declaration in the program's own CSS form ("#rrggbb" when
// opaque); a value that is no colour stays as it is.
void VTLTextEditingNormalizeStyleColor(QVariantMap& style);

class VTLContentOperationTextEditing;

// What the operation needs of the selection host that started it (the text box selection host of
// src/pageeditor implements it): ending editing there, and moving editing to another box.
class VTLTextEditingHostLayer
{
public:
    virtual ~VTLTextEditingHostLayer();
    virtual void beginTextEditing() = 0;
    // Finishes the host's operation through the page editor controller.
    virtual void endTextEditing() = 0;
    virtual bool isTextEditing() const = 0;
    // Selects the box at `path` alone and starts editing there with `range` (absolute indexes)
    // selected; YES when the jump was started.
    virtual bool jumpToTextBoxForTextEditing(VTLContentOperationTextEditing& operation, const VTLModelObjectPathPtr& path,
                                             const VTLDOMTextRange& range) = 0;
};

// Jumps for an operation whose source layers include no text editing host (tests, other views).
void VTLContentOperationTextEditingSetJumpHandler(
    std::function<bool(VTLContentOperationTextEditing&, const VTLModelObjectPathPtr&, const VTLDOMTextRange&)> handler);

class VTLContentOperationTextEditing : public VTLContentOperation,
                                       public VTLContentTextEditingOperation,
                                       public VTLWebEditingDelegate,
                                       public VTLChangeStreamDelegate
{
public:
    using Ptr = std::shared_ptr<VTLContentOperationTextEditing>;

    explicit VTLContentOperationTextEditing(const QString& identifier = {}, const QVariantMap& properties = {});
    ~VTLContentOperationTextEditing() override;

    // ---- Policies of the base
    bool deselectsNonTargetObjectsWhenInitiated() const override { return true; }
    bool shouldFinishAutomaticallyDuringDeselectionOfSourceElement() const override { return true; }
    std::shared_ptr<VTLUndoManager> undoManager() const override;
    QMenu* contextMenuForEvent(QMouseEvent* event) override;

    void begin() override;
    void finish(bool success) override;

    // ---- Properties
    VTLRange selectedTextRange() const { return m_selectedTextRange; }
    void setSelectedTextRange(const VTLRange& range);
    QList<std::shared_ptr<VTLContentTextFormat>> selectedParagraphs() const { return m_selectedParagraphs; }
    void setSelectedParagraphs(const QList<std::shared_ptr<VTLContentTextFormat>>& paragraphs);
    bool editingEnabled() const { return m_editingEnabled; }
    void setEditingEnabled(bool enabled);
    bool isCoalescingTyping() const { return m_coalescingTyping.load(); }
    // A save is about to start: the typing step closes now, so the text asset holds every word
    // shown (the editing goes on).
    void commitPendingTyping();
    // Nothing while "debugDisableTextTypingCoalescing" is on.
    void setCoalescingTyping(bool coalescing);
    VTLEditingWebView* editingView() const { return editingWebView(); }
    std::shared_ptr<VTLChangeStream> changeStream() const { return m_changeStream; }

    // ---- Offered to the rest of the system
    // The collapsed caret at the end of each edited box's text.
    void placeInsertionCaretAtEndOfContent();
    // Puts the caret where a point of the web view's page (CSS pixels) hits text of an edited box;
    // false when the point hits none (the caret stays).
    bool placeInsertionCaretAtPagePoint(const QPointF& pagePoint);
    // The absolute selection of the edited box as a VTLDOMTextRange (invalid when none).
    QVariant currentDOMTextRange() const override;
    void selectDOMTextRange(const QVariant& range) override;
    // Selects `range` (relative to `container`, an edited box's) in the page as this operation's own
    // placing: a selection ending after the spaces that end the box stays whole for the next edit,
    // though the page reads it without them.
    void selectTextRangeInContainer(const VTLDOMElement& container, const VTLDOMTextRange& range);
    void refreshSelectedTextRangeAndParagraphs() override;
    void updateWebViewWithChangedFormats() override;
    void updateTextAssetAndWebViewWhileRecordingUndoActionWithName(const QString& name, const TextBoxBlock& block) override;
    // "webView" answers the typed web view of the base.
    QVariant operationPropertyForKey(const QString& key) const override;

    // ---- Edited boxes and containers
    // Identifier -> text box of every source identifier that resolves to a text box.
    QHash<QString, std::shared_ptr<VTLContentTextBox>> affectedTextBoxes() const;
    // Container identifier ("<box>-text") -> element, for every box whose element and container
    // exist in the web view's document.
    QHash<QString, VTLDOMElement> affectedTextNodes() const;
    std::shared_ptr<VTLContentTextBox> firstActiveTextBox() const;
    std::shared_ptr<VTLContentTextBox> textBoxForTextNode(const VTLDOMNode& container) const;
    // The box whose step the whole run leaves in the document (the last edited one).
    std::shared_ptr<VTLContentTextBox> lastEditedTextBox() const { return m_lastEditedBox.lock(); }

    // ---- Editing delegate (VTLWebEditingDelegate)
    bool webViewShouldInsertText(VTLEditingWebView* webView, const QString& text, const VTLDOMRange& range,
                                 VTLWebViewInsertAction action) override;
    bool webViewShouldInsertNode(VTLEditingWebView* webView, const VTLDOMNode& node, const VTLDOMRange& range,
                                 VTLWebViewInsertAction action) override;
    bool webViewShouldInsertCleanedParagraphs(VTLEditingWebView* webView, const VTLHTMLPasteParagraphs& paragraphs,
                                              const VTLDOMRange& range, VTLWebViewInsertAction action) override;
    PastePreparation webViewPastePreparation(VTLEditingWebView* webView, const VTLDOMRange& target) override;
    bool webViewShouldDeleteDOMRange(VTLEditingWebView* webView, const VTLDOMRange& range) override;
    bool webViewShouldApplyStyle(VTLEditingWebView* webView, const QVariantMap& style, const VTLDOMRange& range) override;
    // The same for a declaration the caller applies afterwards: its "color" is rewritten in the
    // program's own CSS form.
    bool webViewShouldApplyStyle(VTLEditingWebView* webView, QVariantMap* style, const VTLDOMRange& range);
    // "cancelOperation:" (Escape) ends editing here; every other selector goes to doCommandBySelector.
    bool webViewDoCommandBySelector(VTLEditingWebView* webView, const QString& selector) override;
    bool webViewShouldChangeSelectedDOMRange(VTLEditingWebView* webView, const VTLDOMRange& current,
                                             const VTLDOMRange& proposed, bool stillSelecting) override;
    void webViewDidChangeSelection(VTLEditingWebView* webView) override;
    void webViewDidChange(VTLEditingWebView* webView) override;
    void webViewFinishEditsUnderWay(VTLEditingWebView* webView) override
    {
        (void)webView;
        finishPasteUnderWay();
    }
    VTLUndoManager* undoManagerForWebView(VTLEditingWebView* webView) override;

    // ---- Change stream delegate (VTLContentOperationTextEditingUndo.cpp)
    bool changeStreamShouldPushAction(VTLChangeStream& stream, const VTLChangeActionPtr& action) override;
    bool changeStreamWillReturnCanUndo(VTLChangeStream& stream, bool canUndo) override;
    void changeStreamWillPopUndoAction(VTLChangeStream& stream) override;
    void changeStreamWillPopRedoAction(VTLChangeStream& stream) override;
    void changeStreamDidFinishRunningUndoAction(VTLChangeStream& stream, const VTLChangeActionPtr& action) override;
    void changeStreamDidFinishRunningRedoAction(VTLChangeStream& stream, const VTLChangeActionPtr& action) override;

    // ---- The DOM-to-asset pass (VTLContentOperationTextEditingDOMToAsset.cpp)
    void dispatchWebViewDidChange(VTLEditingWebView* webView) { dispatchWebViewDidChange(webView, false); }
    void dispatchWebViewDidChange(VTLEditingWebView* webView, bool ignoreCoalescing);
    void refreshTextBoxContentsWithCurrentState();
    // While typing is coalesced the page is ahead of the model: the full pass runs now (the
    // pending step stays open). False when editing no longer runs in this operation afterwards.
    bool bringModelUpToDateWithTyping();
    // Set when a command's catching up moved editing on to another box: the command is then that
    // box's editing's to do.
    bool m_editingMovedOnBeforeCommand = false;
    // True when the box's text element was refilled from the model (false: it already showed it).
    bool reflowTextWhileEditingTextBox(VTLContentTextBox& box);
    // The refill after the flow: only where the box's container no longer shows the model
    // (`stale`: known not to, as after a paste the page never held).
    bool refillBoxAfterReflow(VTLContentTextBox& box, bool stale = false);
    // `textRange` is relative to the container and is adjusted for inserted line feeds; true when
    // line feeds were inserted.
    bool preprocessElementForParsing(const VTLDOMElement& container, VTLEditingWebView* webView,
                                     const VTLDOMRange& selectedDOMRange, VTLDOMTextRange& textRange);
    bool innerTextBoxExceedsFrameBoundsForTextBoxElement(const VTLDOMElement& container) const;
    bool isCaretWithRectInsideTextBoxElement(const QRectF& caretRect, const VTLDOMElement& container,
                                             const QRectF& boxFrame) const;
    // How many edits the pass refused since begin (the beep's count, for tests and the debugger).
    int refusedEditCount() const { return m_refusedEditCount; }
    // How many commands (deletions, moves past the chain's ends) were refused with the beep.
    int refusedCommandCount() const { return m_refusedCommandCount; }
    void noteRefusedCommand() { ++m_refusedCommandCount; }
    // Where a caret the page reads at `shown` in `container` stands: after the spaces that end the
    // box when it was put there (the page reads it before them).
    qint64 placedCaretInContainer(const VTLDOMElement& container, qint64 shown) const
    {
        return placedCaretStandsAfterSpaces(container, shown) ? m_placedCaret : shown;
    }

    // ---- Selection (VTLContentOperationTextEditing.cpp)
    // The web view's selection, else (focus elsewhere) the last one proposed for the first box.
    VTLDOMRange selectedDOMRange() const;
    void updateSelectedTextRangeAndParagraphsForSelectedDOMRange(const VTLDOMRange& range);
    // `range` holds absolute indexes; may jump to the chain box that holds its start.
    // `domShowsRange`: the page's selection already stands at `range` (only a jump is left to do).
    void setUserSelectionFromTextBox(VTLContentTextBox& box, VTLDOMTextRange range, const VTLDOMElement& container,
                                     bool domShowsRange = false);
    // YES when the jump was started (this operation then finishes).
    bool jumpToTextBoxAtModelObjectPath(const VTLModelObjectPathPtr& path, const VTLDOMTextRange& range);
    VTLDOMElement textContainerNodeForNode(const VTLDOMNode& node) const;
    VTLDOMElement paragraphContainerNodeForNode(const VTLDOMNode& node) const;
    // Sends endTextEditing to the source layers (they finish the operation through the controller).
    void exitTextEditing();

    // ---- Typing undo hooks (VTLContentOperationTextEditingUndo.cpp)
    void updateCoalescedUndoTaskForTextBox(VTLContentTextBox* box);
    void updateCoalescedUndoTaskForTextBox(VTLContentTextBox* box, double timeoutSeconds);
    void updateCoalescedUndoTaskToWaitForUserInteractionEndForTextBox(VTLContentTextBox* box);
    // The pending step closes: the full pass when typing was coalesced, then the push.
    void expireCoalescedUndoTask();
    void checkAndPushCoalescedUndoTaskImmediately();
    void pushCoalescedUndoBreakingActionImmediately();
    void pushCoalescedUndoTaskForTextBox(VTLContentTextBox* box);
    void resetCoalescedUndoBaseState();
    void cancelCoalescedUndoTask();
    void updateCoalescedUndoLabelForWebViewInsertAction(VTLWebViewInsertAction action);
    void setIsPasting(bool pasting);
    void setShouldSubmitUndoImmediatelyAfterWebViewDidChange(bool submit);
    bool hasPendingTypingStep() const;
    bool isObservingAppInteractionEnd() const { return m_isObservingAppInteractionEnd.load(); }
    // For the editing units (VTLContentOperationTextEditingOperationHost.h): the label of the
    // pending step, a typed insertion for the next pass, Return's check for a selection change,
    // and the change-font command's run for the next pass.
    void setCoalescedTypingUndoLabel(const QString& label) { m_coalescedTypingUndoLabel = label; }
    void markTyping() { m_isTyping = true; }
    void markSelectionChangeCheckForNewline() { m_checkForChangeInSelection = true; }
    void setFontOverwriteFormat(const std::shared_ptr<VTLContentTextFormat>& format) { m_fontOverwriteFormat = format; }
    // Pushes one change-text step (old -> new serialization of the box's asset) to `stream`;
    // nothing when the stream does not register undo or the serializations are equal (told by
    // their marks when those differ, without waiting for either). The selections are stored only
    // while editing is enabled. Answers whether a step was pushed.
    bool pushEditingUndoActionToChangeStream(const std::shared_ptr<VTLChangeStream>& stream, const QString& title,
                                             VTLContentTextBox& box, const VTLDeferredJsonObject& oldSerializedAsset,
                                             const QVariant& oldSelectedRange, const VTLDeferredJsonObject& newSerializedAsset,
                                             const QVariant& newSelectedRange);
    VTLDOMTextRange currentTextRangeForUndoInTextBox(const VTLContentTextBox& box) const;
    VTLDOMTextRange textRangeForUndoInTextBox(const VTLContentTextBox& box, const VTLDOMRange& range) const;

    // ---- Pasting hooks (VTLContentOperationTextEditingPasting.cpp)
    // Pasted or dropped text (insert action 1 or 2): false when the operation inserted it itself.
    bool shouldInsertPastedText(VTLEditingWebView* webView, const QString& text, const VTLDOMRange& range,
                                VTLWebViewInsertAction action);
    // A pasted or dropped node (already cleaned by the view): false when the operation inserted
    // it itself or refused it.
    bool shouldInsertPastedNode(VTLEditingWebView* webView, const VTLDOMNode& node, const VTLDOMRange& range,
                                VTLWebViewInsertAction action);
    void performPasteOfNode(const VTLDOMNode& node);
    // Cleaned paragraphs pasted at a collapsed caret, spliced into the chain's text asset (the
    // first continues the paragraph at the caret, the last ends with the text after it), the
    // chain re-flowed and the box refilled; false when the page's way must serve (no caret in a
    // box, a selection to replace).
    bool pasteParagraphsIntoModel(const VTLHTMLPasteParagraphs& paragraphs);
    // A paste at the caret goes into the model in one turn of the event loop; the chain then flows
    // again one box per turn and the box is refilled in the last, so no turn holds up the user
    // for long and the page never shows half a paste. Whatever reads or changes the text meanwhile
    // (a key, a click, undo, redo, a save, the end of editing, the next paste) finishes it first.
    bool isPasteUnderWay() const { return m_pasteUnderWay != nullptr; }
    void finishPasteUnderWay();
    // Tests: while held, a paste stays under way after the model took it until something finishes it.
    static void holdPasteTurnsForTesting(bool held);
    // The box whose container holds the caret of `selection` (and that container), or null.
    std::shared_ptr<VTLContentTextBox> pasteCaretBox(const VTLDOMRange& selection, VTLDOMElement* container) const;
    // The caret's index in the box's text (the selection lies in `container`, the box's).
    static qint64 pasteCaretIndex(const VTLContentTextBox& box, const VTLDOMRange& selection, const VTLDOMElement& container);
    // The container's computed font (the root of a snapshot of it alone).
    static VTLDOMTextSnapshotNode pasteContainerFont(const VTLDOMElement& container);

    // ---- Command hooks (VTLContentOperationTextEditingCommands.cpp)
    // true = handled (the engine does nothing more).
    bool doCommandBySelector(VTLEditingWebView* webView, const QString& selector);
    void performDeleteForCurrentDOMRange();
    void performDeleteForDOMRange(const VTLDOMRange& range);

    // ---- Typing rule hooks (VTLContentOperationTextEditingTypingRules.cpp)
    bool checkTextTypingAllowedForText(const QString& text, const VTLDOMRange& range);
    // true when the operation inserted the text itself. `selection`, when not null, is the
    // selection just read by the caller (else it is read again).
    bool handleTypedText(const QString& text, const VTLDOMRange& selection);
    bool handleDeleteWhitespaceForDeletedRange(const VTLDOMRange& range);

    // ---- Styles feed hooks (VTLContentOperationTextEditingStyles.cpp)
    void beginUpdatingStylesManager();
    void updateTextStylesManager();
    void updateTextStylesManagerSelectionForSelectedRange(const VTLRange& range);
    void finishUpdatingStylesManager();

    // ---- Debugger hooks (VTLContentOperationTextEditingDebugger.cpp)
    static bool isDebuggerEnabled();
    // `key`: "webkit-html", "generated-html", "extracted-fmt" or "full-fmt"; a null text is not shown.
    void showInDebugger(const QString& key, const QString& text);

protected:
    // The box's pasteboard serialization of its text asset (empty without an asset).
    static QJsonObject serializedTextAssetOfBox(const VTLContentTextBox& box);
    // The same, its format list written on a worker (VTLContentTextAsset::deferredPropertyListForPasteboardType).
    static VTLDeferredJsonObject deferredSerializedTextAssetOfBox(const VTLContentTextBox& box);
    static bool serializedTextAssetsEqual(const QJsonObject& a, const QJsonObject& b);
    static void beep();

    // ---- Fields (declaration order of the editing rules)
    std::shared_ptr<VTLChangeStream> m_changeStream;
    // Typing undo (VTLContentOperationTextEditingUndo.cpp).
    // The pending step's debounce: fires on the main queue (its whole expiry runs there).
    std::shared_ptr<VTLDispatchTimerSource> m_coalescedTypingTask;
    // When the pending typing step closes, and when the timer is armed to fire (0: not armed), on
    // the dispatch clock: a keystroke only moves the first, the firing arms the timer again.
    qint64 m_coalescedTypingDeadline = 0;
    qint64 m_coalescedTypingArmedFor = 0;
    std::weak_ptr<VTLContentTextBox> m_coalescedTypingBox;
    VTLDeferredJsonObject m_coalescedSerializedTypingAsset;
    VTLDOMTextRange m_coalescedTypingTextRange;
    bool m_hasCoalescedTypingTextRange = false;
    QString m_coalescedTypingUndoLabel;
    std::atomic<bool> m_isObservingAppInteractionEnd{false};
    bool m_isPasting = false;
    bool m_shouldSubmitUndoImmediatelyAfterWebViewDidChange = false;
    bool m_isDoingCommandBySelector = false;
    bool m_isTyping = false;
    // While a key or command brings the model up to date with the pending typing step first.
    bool m_catchingUpWithTyping = false;
    // A key of the pending typing step was typed at the start of a box followed by another: the
    // step is read when it closes, not with each key.
    bool m_typedAtBoxStartInStep = false;
    // The selection a new line measured in the chain's last box replaced: a refusal puts it back.
    std::optional<VTLDOMTextRange> m_selectionBeforeMeasuredNewLine;
    // A deletion left to the engine: the paragraph it empties gets its line feed back (see
    // keepLineFeedOfEmptiedParagraph).
    bool m_engineDeletes = false;
    VTLDeferredJsonObject m_originalSerializedAsset;
    // Box identifier -> a copy of the last range the web view proposed in it.
    QHash<QString, VTLDOMRange> m_lastSelectedDOMRanges;
    // The styles feed (VTLContentOperationTextEditingStyles.cpp).
    std::shared_ptr<QTimer> m_stylesUpdateTimer;
    qint32 m_moveSelectionIdx = 0;
    VTLDOMNode m_moveSelectionNode;
    bool m_checkForChangeInSelection = false;
    bool m_changeInSelection = false;
    std::shared_ptr<VTLContentTextFormat> m_fontOverwriteFormat;
    bool m_editingEnabled = false;
    std::atomic<bool> m_coalescingTyping{false};
    QList<std::shared_ptr<VTLContentTextFormat>> m_selectedParagraphs;
    VTLRange m_selectedTextRange{VTLNotFound, 0};

private:
    // The missing font under the selection, to the inspector's font items (VTLTextEditingFontItems.h).
    void reportMissingFontsOfSelection();
    VTLEditingWebView* operationWebView() const;
    // The full pass for one container (VTLContentOperationTextEditingDOMToAsset.cpp).
    void readContainerIntoModel(VTLEditingWebView& view, const VTLDOMElement& container, VTLContentTextBox& box,
                                bool ignoreCoalescing);
    void finishEditedBoxes();
    // The snapshot each container's last read-back answered (VTLContentOperationTextEditingDOMToAsset.cpp).
    std::shared_ptr<struct VTLTextEditingHeldSnapshots> m_heldSnapshots;
    std::weak_ptr<VTLContentTextBox> m_lastEditedBox;
    std::shared_ptr<struct VTLTextEditingPasteUnderWay> m_pasteUnderWay;
    void scheduleNextTurnOfPasteUnderWay();
    void continuePasteUnderWay(bool toTheEnd);
    int m_refusedEditCount = 0;
    int m_refusedCommandCount = 0;
    // The selection this operation last put in the page (relative to the container: start and
    // length) and the view's selection move count right after: while the count stands, the
    // selection is still there.
    qint64 m_placedCaret = -1;
    qint64 m_placedLength = 0;
    quint64 m_placedCaretMoves = 0;
    void notePlacedSelection(const VTLDOMTextRange& range);
    // A caret put after spaces that end the box reads from the page as standing before them: a
    // typed character goes in where the caret was put. True when it did.
    bool insertTypedTextAtPlacedCaret(const QString& text, const VTLDOMRange& range);
    // Whether the caret put in `container` still stands and lies after `shown` (the page's reading
    // of it) by spaces alone.
    bool placedCaretStandsAfterSpaces(const VTLDOMElement& container, qint64 shown) const;
    // `shown` (the page's reading of the selection in `container`), or the selection put there when
    // the page reads it without the spaces that end the box.
    VTLDOMTextRange placedSelectionInContainer(const VTLDOMElement& container, const VTLDOMTextRange& shown) const;
    // Before an edit of the selection: the spaces ending the box that the page's selection leaves
    // out of the selection put there are deleted, so the edit takes the whole selection.
    void takeInSpacesLeftOutOfPlacedSelection();
    // After the engine deleted the last characters of a paragraph: it leaves a line break and no
    // line feed, so the text read from the page (the caret's place among it) would lack one until
    // the typing step closes. The paragraph gets the form the editor writes for an empty one.
    void keepLineFeedOfEmptiedParagraph();
    // A character typed over a selection across paragraphs: the paragraphs merge by the editing
    // rules (the engine's merge drops the space a box's last line broke at), then the character
    // goes in at the caret. True when it did.
    bool typeOverSelectionAcrossParagraphs(const QString& text);
    mutable QHash<QString, VTLDOMElement> m_textNodesCache;
    // Container identifier -> identifier of the box whose element is the container's parent, for
    // the cached containers.
    mutable QHash<QString, QString> m_textNodesBoxes;
    mutable bool m_textNodesCached = false;
    // The cache's elements were found in the page during this editing step (one call from the
    // web view, or the pass after it); a step that may re-emit boxes starts a new one.
    mutable quint64 m_textNodesCheckedStep = 0;
    quint64 m_editingStep = 1;
    int m_editingStepDepth = 0;  // outside every step the cache is checked on each call
    // Guards against re-entry of the pass (the refill after a pass changes the DOM again).
    bool m_inDidChange = false;
    bool m_exiting = false;  // editing is ending: no jump starts it again in another box
    // Scheduled blocks check it: an operation that has gone is never called.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
