// What the text box's DOM needs from the flow layout and the text editing, and what it gives them:
// - the line-break positions of a box and the test whether a break splits a word, through
//   providers the flow layout installs at start-up (release text takes its fixed line breaks and
//   hyphens from them);
// - the re-flow while a value changes continuously (the live re-flow timer calls it);
// - the in-place text editing as the box sees it (its web view and its selection refresh);
// - the synthesized hyphen at the end of a box that ends inside a word, and its removal before
//   an edited element is read back.
// Main thread only, like the DOM.
#pragma once

#include "model/VTLChangeActionServices.h"
#include "web/VTLDOMObject.h"

#include <QList>
#include <functional>

class VTLContentTextBox;
class VTLEditingWebView;

// The positions, relative to the start of the box's range, where the box's lines break; with
// `includingEnd` the end of the last line is among them. Without a provider: no positions.
using VTLContentTextBoxLineBreakPositionsProvider = std::function<QList<quint64>(const VTLContentTextBox& box, bool includingEnd)>;
void VTLContentTextBoxSetLineBreakPositionsProvider(VTLContentTextBoxLineBreakPositionsProvider);
QList<quint64> VTLContentTextBoxLineBreakPositions(const VTLContentTextBox& box, bool includingEnd);

// YES when a line break after the character before `absoluteIndex` of the box's text splits a
// word. Without a provider: both neighbouring characters are letters or marks.
void VTLContentTextBoxSetLinebreakRequiresHyphenProvider(std::function<bool(const VTLContentTextBox&, quint64 absoluteIndex)>);
bool VTLContentTextBoxLinebreakRequiresHyphen(const VTLContentTextBox& box, quint64 absoluteIndex);

// The chain re-flow while a value of the box changes continuously (typing budgets: one page back
// and one forward). Without one, the chain re-flow hook lays the chain out from the box on.
void VTLContentTextBoxSetLiveReflowHandler(std::function<void(VTLContentTextBox& box)> handler);

// Marks the element with "data-fake-hyphen" and appends <ins data-synthesized-hyphen>-</ins> to
// the parent of its last text node when the box ends inside a word; otherwise removes the mark.
void VTLContentTextAddLastLineFakeHyphenToTextBoxElement(const VTLContentTextBox& box, const VTLDOMElement& element);
// Removes the synthesized hyphens of a marked element (before its HTML is read back into runs).
void VTLContentTextBoxStripFakeHyphensFromTextBoxElement(const VTLDOMElement& element);
// The same in parts, for a page call that also does other work: what the runtime's hyphen step
// takes ([mark, hyphen attribute, hyphen text, whether the box ends inside a word]), and what is
// left to do with its answer (measuring a transformed box's line boxes); false when the answer is
// none of the runtime's (the call failed).
QVariantList VTLContentTextBoxSynthesizedHyphenRequest(const VTLContentTextBox& box);
bool VTLContentTextBoxFinishSynthesizedHyphen(const QVariant& answer);
// The attribute that marks such an element, and the one of each synthesized hyphen (for a
// read-back that removes them in the same page call as it reads the element).
const QString& VTLContentTextBoxFakeHyphenMarkAttribute();
const QString& VTLContentTextBoxSynthesizedHyphenAttribute();
