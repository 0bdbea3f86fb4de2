// What the units of in-place text editing (typing rules, editing commands, pasting, typing undo)
// need of the text editing operation that runs them: its web view and containers, its selection,
// the DOM-to-model pass, the typing step and the jump between the boxes of a chain. The operation
// implements it; tests implement it over a bare editing web view. Every method has a harmless
// default, so a host offers only what it has. Main thread only.
#pragma once

#include "platform/VTLRange.h"
#include "text/VTLContentTextFormatList.h"
#include "web/VTLDOMObject.h"
#include "web/VTLEditingWebViewDelegates.h"

#include <QList>
#include <functional>
#include <memory>

class VTLEditingWebView;
class VTLModelObjectPath;
struct VTLHTMLPasteParagraphs;

// The two ends a collapsed selection may stick to; the engine keeps only the range, so the value
// is advisory.
enum VTLTextEditingSelectionAffinity : int {
    kVTLTextEditingSelectionAffinityUpstream = 0,
    kVTLTextEditingSelectionAffinityDownstream = 1,
};

// What the units read of an edited box: the chain's text and format list (the text asset), the
// box's range of it and its neighbours in the chain.
struct VTLTextEditingBoxState
{
    QString chainText;
    VTLContentTextFormatListPtr list;
    VTLRange textRange{VTLNotFound, 0};
    std::shared_ptr<VTLModelObjectPath> predecessorPath;
    std::shared_ptr<VTLModelObjectPath> successorPath;
};

class VTLModelDocumentContext;

// Whether the inspector of a project is writing a value into its models now; registered by the
// page editor's inspector seam (an empty query answers NO).
void VTLTextEditingSetInspectorIsSettingValueQuery(std::function<bool(const std::shared_ptr<VTLModelDocumentContext>&)> query);
bool VTLTextEditingInspectorIsSettingValue(const std::shared_ptr<VTLModelDocumentContext>& document);

class VTLTextEditingHost
{
public:
    virtual ~VTLTextEditingHost() = default;

    virtual VTLEditingWebView* textEditingWebView() const = 0;
    // The web view's selection, else the last one proposed for the first edited box.
    virtual VTLDOMRange textEditingSelectedDOMRange() const = 0;
    virtual void textEditingSelectDOMRange(const VTLDOMRange& range, VTLTextEditingSelectionAffinity affinity) = 0;
    // The text containers of the edited boxes (one in practice).
    virtual QList<VTLDOMElement> textEditingContainers() const = 0;
    // The state of the box of a container; false when the container has no box with a text.
    virtual bool textEditingBoxState(const VTLDOMElement& container, VTLTextEditingBoxState* state) const
    {
        (void)container, (void)state;
        return false;
    }
    // The DOM-to-model pass after the units changed the DOM themselves.
    virtual void textEditingDispatchDidChange() {}
    // Typing grouped into a pending step is in the page before it is in the model: the full pass
    // brings the model up to date. False when editing no longer runs here afterwards.
    virtual bool textEditingBringModelUpToDate() { return true; }
    virtual void textEditingBeep() {}

    // Typing steps: close the pending one now and again before the next run-loop turn, so the
    // change in between is a step of its own (nothing while waiting for the mouse-up).
    virtual void textEditingBreakTypingStep() {}
    // The same for Return, which the web view then performs itself.
    virtual void textEditingBreakTypingStepForNewline() { textEditingBreakTypingStep(); }
    // A colour change waits for the mouse-up as one step labelled with the colour label.
    virtual void textEditingTypingStepWaitsForColorChange() {}
    // Whether an inspector control is setting the value or a colour well is active: the colour
    // panel's change then belongs to the inspector.
    virtual bool textEditingColorBelongsToInspector() const { return false; }

    // Before text or a node goes in: the typing step's label follows the action; typing marks the
    // next pass as typed, a paste or drop becomes a step of its own; an insertion that replaces a
    // selection closes the pending step.
    virtual void textEditingWillInsert(VTLWebViewInsertAction action, bool replacesSelection)
    {
        (void)action, (void)replacesSelection;
    }
    // Whether editing no longer runs here: closing the typing step before an insertion flowed the
    // caret on into another box, and editing went there with it.
    virtual bool textEditingHasEnded() const { return false; }
    // While typing is coalesced, DOM changes wait for the typing step to reach the model.
    virtual void textEditingSetCoalescingTyping(bool coalescing) { (void)coalescing; }

    // Ends editing (Escape).
    virtual void textEditingExit() {}
    // A paste of `characters` characters in `lines` paragraphs and line breaks (0: not counted) was
    // refused as beyond what a text box chain holds: the user is told (an alert naming the size)
    // without waiting for an answer.
    virtual void textEditingAlertPasteTooLarge(qsizetype characters, qsizetype lines)
    {
        (void)characters, (void)lines;
        textEditingBeep();
    }
    // Cleaned paragraphs pasted at the caret put into the model directly (re-flow, refill and
    // caret included); false when the host has no model of its own: the paste then goes into the
    // page and the pass reads it back.
    virtual bool textEditingPasteParagraphsIntoModel(const VTLHTMLPasteParagraphs& paragraphs)
    {
        (void)paragraphs;
        return false;
    }
    // Starts editing the chain's box at the path with the absolute range selected; false without
    // a box there.
    virtual bool textEditingJumpToTextBox(const std::shared_ptr<VTLModelObjectPath>& path, const VTLRange& absoluteRange)
    {
        (void)path, (void)absoluteRange;
        return false;
    }
    // The edited box's asset with a new text and format list (the whole chain's text).
    virtual void textEditingAssignText(const VTLDOMElement& container, const QString& text,
                                       const VTLContentTextFormatListPtr& list)
    {
        (void)container, (void)text, (void)list;
    }
    // Where a caret the page reads at `shown` in the container stands (after the spaces that end
    // the box, when it was put there).
    virtual qint64 textEditingPlacedCaret(const VTLDOMElement& container, qint64 shown) const
    {
        (void)container;
        return shown;
    }
    // The chain laid out again from the container's box, and the container refilled from the model.
    virtual void textEditingReflowBox(const VTLDOMElement& container) { (void)container; }
    // Places an absolute selection (it may move editing into another box of the chain).
    virtual void textEditingSetUserSelection(const VTLDOMElement& container, const VTLRange& absoluteRange)
    {
        (void)container, (void)absoluteRange;
    }
    // The change-font command's run, applied by the next DOM-to-model pass (null clears it).
    virtual void textEditingSetFontOverwriteFormat(const VTLContentTextFormatPtr& format) { (void)format; }
    // The font chosen in the font panel (the shared font manager's selected font): its face name
    // and point size (0 when none).
    virtual QString textEditingFontPanelFace() const { return {}; }
    virtual double textEditingFontPanelSize() const { return 0; }
    // A style change the units make in the model themselves (the font panel's size) is one undo
    // step of its own: the pending typing step closes before `change` runs, its result after.
    virtual void textEditingRecordStyleChange(const std::function<void()>& change)
    {
        if (change)
            change();
    }
    // The inspector's font items follow the selection again.
    virtual void textEditingRefreshInspectorFontItems() {}
};
