// The text flow: one text asset's text divided among the boxes of its chain. Each box in turn is
// laid out alone in the shared offscreen flow web view (VTLContentTextFlowMeasure.h); the character
// where its last fitting line breaks ends its `textRange`, and the next box starts there. After a
// run the ranges of consecutive boxes are contiguous and every box after the one that took the last
// character shows nothing (location VTLNotFound).
//
// Budgets count pages: backward 1 starts at the last chain box of the nearest previous page that
// holds part of the chain (stopping earlier at a box without text), forward 1 stops after the first
// box laid out on another page than the starting box's; 0 stays on the box, -1 is no limit (and no
// backward walk).
//
// Main thread only (a call from another thread is queued to it). Runs do not nest: a run asked
// for while one is in progress (an observer of "textRange" asking for a layout) is queued and runs
// after the current pass, in order; it answers an empty result.
#pragma once

#include "model/VTLModelObject.h"
#include "model/VTLModelObjectPath.h"
#include "platform/VTLRange.h"

#include <QHash>
#include <QMap>
#include <QStringList>
#include <memory>

class VTLContentTextBox;
class VTLContentTextFormat;

// Page identifier -> identifiers of the boxes whose ranges were computed, in chain order.
using VTLContentTextFlowResult = QMap<QString, QStringList>;

VTLContentTextFlowResult VTLContentTextBoxUpdateBoxTextRangesForEntireChain(VTLContentTextBox& box, const VTLModelObjectPtr& asset);
VTLContentTextFlowResult VTLContentTextBoxUpdateBoxTextRangesFromBox(VTLContentTextBox& box, const VTLModelObjectPtr& asset);
// The same for a box found by its page; the page's reference is given back afterwards.
VTLContentTextFlowResult VTLContentTextBoxUpdateBoxTextRangesFromBoxWithIdentifier(const VTLModelDocumentContextPtr& document,
                                                                                   const QString& boxIdentifier,
                                                                                   const QString& pageIdentifier,
                                                                                   const VTLModelObjectPtr& asset);
// While the user types: one page backwards and forwards.
VTLContentTextFlowResult VTLContentTextBoxUpdateBoxTextRangesDuringEditingOfBox(VTLContentTextBox& box, const VTLModelObjectPtr& asset);
// The same pass (the typing budgets) a box at a time, for work spread over turns of the event
// loop: each step lays out one box. Whatever is left runs at once in finish() or when it goes;
// nothing else may change the chain's text in between (the caller holds its edits back).
class VTLContentTextFlowSteppedPass
{
public:
    VTLContentTextFlowSteppedPass(VTLContentTextBox& box, const VTLModelObjectPtr& asset);
    ~VTLContentTextFlowSteppedPass();
    VTLContentTextFlowSteppedPass(const VTLContentTextFlowSteppedPass&) = delete;
    VTLContentTextFlowSteppedPass& operator=(const VTLContentTextFlowSteppedPass&) = delete;
    // Lays out the next box; false once no box is left.
    bool step();
    void finish();
    bool isDone() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
// When editing ends and after value changes: one page backwards, to the end forwards.
VTLContentTextFlowResult VTLContentTextBoxUpdateBoxTextRangesAfterEditingOfBox(VTLContentTextBox& box, const VTLModelObjectPtr& asset);
// The run all of them call.
VTLContentTextFlowResult VTLContentTextBoxUpdateBoxTextRangesViaWebView(VTLContentTextBox& box, const VTLModelObjectPtr& asset,
                                                                        bool entireChain, int backwardPages, int forwardPages);

// The boxes of the last pass that took their range from their last measurement instead of being
// laid out (they count as laid out in the pass's result).
QStringList VTLContentTextFlowReusedBoxesOfLastPass();

// The positions, relative to the start of the box's range, after which the engine breaks a line
// in this box; without `includingEnd` a last position equal to the range length is dropped.
QList<quint64> VTLContentTextBoxLineBreakPositionsInTextBoxIncludingEnd(const VTLContentTextBox& box, bool includingEnd);
QList<quint64> VTLContentTextBoxLineBreakPositionsInTextBox(const VTLContentTextBox& box);
// YES when a break after the absolute index splits a word (letters or marks on both sides).
bool VTLContentTextBoxLinebreakAfterCharacterRequiresHyphen(const VTLContentTextBox& box, quint64 absoluteIndex);

// (box location + range location, range length).
VTLRange VTLContentTextBoxAbsoluteTextRangeForRelativeTextRange(const VTLContentTextBox& box, const VTLRange& range);
// The path of the chain box that takes an insertion at the absolute index (a box's end is
// inclusive, so typing at the end of a box stays in it). Relies on contiguous ranges.
VTLModelObjectPathPtr VTLContentTextBoxIdentifierForInsertionAtIndex(const VTLContentTextBox& box, quint64 absoluteIndex);
// Box identifier -> the box's base format, for every box of the chain.
QHash<QString, std::shared_ptr<VTLContentTextFormat>> VTLContentTextBoxBaseFormatsByBoxIdentifierForTextChainIncludingBox(
    const VTLContentTextBox& box);

// Installs the flow as the chains' re-flow hook and as the DOM's line-break providers (start-up).
void VTLContentTextFlowRegister();
