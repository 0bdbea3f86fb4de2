// The text editing operation as the host of the editing units (typing rules, commands, pasting):
// a small adapter made on the stack wherever an operation hook hands over to a unit.
#pragma once

#include "operations/VTLContentOperationTextEditingHost.h"

class VTLContentOperationTextEditing;

// Holds a plain reference, so an adapter must not outlive its operation. The methods for colour
// and style changes lock a shared pointer first, because closing a step could otherwise destroy
// the operation in mid-call.
class VTLTextEditingOperationHost : public VTLTextEditingHost
{
public:
    explicit VTLTextEditingOperationHost(VTLContentOperationTextEditing& operation) : m_operation(operation) {}

    VTLEditingWebView* textEditingWebView() const override;
    VTLDOMRange textEditingSelectedDOMRange() const override;
    void textEditingSelectDOMRange(const VTLDOMRange& range, VTLTextEditingSelectionAffinity affinity) override;
    QList<VTLDOMElement> textEditingContainers() const override;
    bool textEditingBoxState(const VTLDOMElement& container, VTLTextEditingBoxState* state) const override;
    void textEditingDispatchDidChange() override;
    bool textEditingBringModelUpToDate() override;
    void textEditingBeep() override;
    // `shown` is the caret position the caller has; the operation decides which position is
    // returned.
    qint64 textEditingPlacedCaret(const VTLDOMElement& container, qint64 shown) const override
    {
        return m_operation.placedCaretInContainer(container, shown);
    }
    void textEditingBreakTypingStep() override;
    void textEditingBreakTypingStepForNewline() override;
    void textEditingTypingStepWaitsForColorChange() override;
    bool textEditingColorBelongsToInspector() const override;
    // Called before the insertion. The paste code passes true for `replacesSelection` only for a
    // range that is neither null nor collapsed: a bare caret gives false, three selected
    // characters true.
    void textEditingWillInsert(VTLWebViewInsertAction action, bool replacesSelection) override;
    bool textEditingHasEnded() const override;
    void textEditingSetCoalescingTyping(bool coalescing) override;
    void textEditingExit() override;
    void textEditingAlertPasteTooLarge(qsizetype characters, qsizetype lines) override;
    // True means the model has taken the paste, and the caller then puts nothing into the page.
    // The paste code asks only at a caret, never over a selection.
    bool textEditingPasteParagraphsIntoModel(const VTLHTMLPasteParagraphs& paragraphs) override;
    bool textEditingJumpToTextBox(const std::shared_ptr<VTLModelObjectPath>& path, const VTLRange& absoluteRange) override;
    void textEditingAssignText(const VTLDOMElement& container, const QString& text,
                               const VTLContentTextFormatListPtr& list) override;
    void textEditingReflowBox(const VTLDOMElement& container) override;
    void textEditingSetUserSelection(const VTLDOMElement& container, const VTLRange& absoluteRange) override;
    void textEditingSetFontOverwriteFormat(const VTLContentTextFormatPtr& format) override;
    QString textEditingFontPanelFace() const override;
    double textEditingFontPanelSize() const override;
    // `change` runs before the method returns and is not stored, so it may capture the caller's
    // locals by reference.
    void textEditingRecordStyleChange(const std::function<void()>& change) override;

private:
    VTLContentOperationTextEditing& m_operation;
};
