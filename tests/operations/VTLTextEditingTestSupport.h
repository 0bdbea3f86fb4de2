// In-place text editing units on a bare editing web view: one text container with paragraph divs,
// and a host that records what the units ask of the text editing operation.
#pragma once

#include "common/VTLTestSupport.h"
#include "model/VTLModelObjectPath.h"
#include "operations/VTLContentOperationTextEditingHost.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLDOMText.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLWebkitContent.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace VTLTextEditingTest {

// Answers the units' questions from its public fields, which a test sets beforehand, and counts or
// stores their requests in the same fields for the test to check afterwards. The selection is only
// a stored range: neither select() nor textEditingSelectDOMRange() touches the selection of the
// web view.
class DOMHost : public VTLTextEditingHost
{
public:
    DOMHost() : view(std::make_unique<VTLEditingWebView>(QRect(0, 0, 600, 400))) {}

    // The container "box-text" inside the box "box" holds `paragraphsHTML`.
    bool load(const QString& paragraphsHTML);

    // Asked from the main frame at each call, so element(), container() and textOf() never work on
    // a document kept from before a load.
    VTLDOMDocument document() const;
    VTLDOMElement element(const QString& identifier) const { return document().elementById(identifier); }
    VTLDOMElement container() const { return element(QStringLiteral("box-text")); }
    // The first text node inside the element with the id.
    VTLDOMNode textOf(const QString& identifier) const { return VTLDOMFindFirstTextNodeInContainer(element(identifier)); }
    // Leaves `affinity` as it was, unlike textEditingSelectDOMRange(), which stores both.
    void select(const VTLDOMNode& start, int startOffset, const VTLDOMNode& end, int endOffset)
    {
        selection = VTLDOMCreateRangeInDocument(document(), start, startOffset, end, endOffset);
    }
    // A caret is a range whose ends are the same point: offset 2 gives the range from 2 to 2.
    void caretAt(const VTLDOMNode& node, int offset) { select(node, offset, node, offset); }
    QString html() const { return container().innerHTML(); }

    VTLEditingWebView* textEditingWebView() const override { return view.get(); }
    VTLDOMRange textEditingSelectedDOMRange() const override { return selection; }
    void textEditingSelectDOMRange(const VTLDOMRange& range, VTLTextEditingSelectionAffinity a) override
    {
        selection = range;
        affinity = a;
    }
    QList<VTLDOMElement> textEditingContainers() const override { return {container()}; }
    // While `hasBox` is false the answer is false and `*state` stays untouched. The element is
    // ignored: the one `box` answers for whatever container is asked about.
    bool textEditingBoxState(const VTLDOMElement&, VTLTextEditingBoxState* state) const override
    {
        if (!hasBox)
            return false;
        *state = box;
        return true;
    }
    void textEditingDispatchDidChange() override { ++didChange; }
    void textEditingBeep() override { ++beeps; }
    // The count rises before the callback runs, so a callback that reads it finds this break
    // included.
    void textEditingBreakTypingStep() override
    {
        ++typingBreaks;
        if (onTypingBreak)
            onTypingBreak();
    }
    void textEditingExit() override { ++exits; }
    // Takes every path that is not null and records the range alone, so a test can check where in
    // the text a jump went but not to which box.
    bool textEditingJumpToTextBox(const std::shared_ptr<VTLModelObjectPath>& path, const VTLRange& range) override
    {
        if (!path)
            return false;
        jumps.append(range);
        return true;
    }
    // Writes into `box`, so that a later textEditingBoxState() reports the assigned text and list
    // once `hasBox` is set. The page itself does not change.
    void textEditingAssignText(const VTLDOMElement&, const QString& text, const VTLContentTextFormatListPtr& list) override
    {
        box.chainText = text;
        box.list = list;
        ++assignments;
    }
    void textEditingReflowBox(const VTLDOMElement&) override { ++reflows; }
    void textEditingSetUserSelection(const VTLDOMElement&, const VTLRange& range) override { userSelections.append(range); }
    void textEditingSetFontOverwriteFormat(const VTLContentTextFormatPtr& format) override { fontOverwrite = format; }
    QString textEditingFontPanelFace() const override { return fontFace; }
    double textEditingFontPanelSize() const override { return fontSize; }
    bool textEditingColorBelongsToInspector() const override { return colorWellActive; }
    void textEditingTypingStepWaitsForColorChange() override { ++colorWaits; }
    // Both lists grow together: entries at the same index belong to the same alert.
    void textEditingAlertPasteTooLarge(qsizetype characters, qsizetype lines) override
    {
        refusedPastes.append(characters);
        refusedLines.append(lines);
    }

    // Owned by the host; textEditingWebView() only lends the pointer, which ends with the host.
    std::unique_ptr<VTLEditingWebView> view;
    VTLDOMRange selection;
    VTLTextEditingSelectionAffinity affinity = kVTLTextEditingSelectionAffinityDownstream;
    bool hasBox = false;
    VTLTextEditingBoxState box;
    int didChange = 0, beeps = 0, typingBreaks = 0, exits = 0, assignments = 0, reflows = 0, colorWaits = 0;
    QList<VTLRange> jumps, userSelections;
    QList<qsizetype> refusedPastes, refusedLines;  // the sizes the paste alert named
    VTLContentTextFormatPtr fontOverwrite;
    QString fontFace;
    double fontSize = 0;
    bool colorWellActive = false;
    std::function<void()> onTypingBreak;  // what closing the typing step does to the page
};

// A paragraph div of the editor's markup.
inline QString paragraph(const QString& identifier, const QString& innerHTML)
{
    // Neither argument is escaped. Both go into one arg() call, so a "%1" inside the inner HTML
    // stays as it is.
    return QStringLiteral("<div data-paragraph=\"\" id=\"%1\">%2</div>").arg(identifier, innerHTML);
}

} // namespace VTLTextEditingTest
