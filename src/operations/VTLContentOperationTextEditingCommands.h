// Editing commands of in-place text editing: the web view asks before it performs a command
// ("insertNewline:", the arrow and page keys, "deleteBackward:", "deleteForward:", the font and
// colour panels' actions, "cancelOperation:"); the commands that must cross the border of a text
// box, reach the model directly or merge paragraph divs are made here, and the answer says
// whether the web view may act.
//
// Paragraph merges keep the rule that every paragraph starts with its line feed: merging drops
// exactly the line feed of the paragraph that goes. Deleting across two boxes of a chain changes
// the chain's text directly: one character, the line feed when the later box begins a paragraph.
// Main thread only.
#pragma once

#include "operations/VTLContentOperationTextEditingHost.h"

#include <QString>

// A paragraph of a text container: a div carrying "data-paragraph".
bool VTLTextEditingIsParagraphElement(const VTLDOMNode& node);
// The node itself when it is a paragraph, else its nearest paragraph ancestor; null for nodes
// other than elements and text.
VTLDOMElement VTLTextEditingParagraphContainerForNode(const VTLDOMNode& node);

// The chain's text and format list with the character at `index` removed; a removed line feed
// joins its paragraph to the one before. `ok` false for an index outside the text.
struct VTLTextEditingChainText
{
    bool ok = false;
    QString text;
    VTLContentTextFormatListPtr list;
};
VTLTextEditingChainText VTLTextEditingChainTextByDeletingCharacter(const QString& text,
                                                                   const VTLContentTextFormatListPtr& list, qint64 index);
// A copy of the list with the font size set over [start, end).
VTLContentTextFormatListPtr VTLTextEditingListWithFontSize(const VTLContentTextFormatListPtr& list, qint64 start,
                                                           qint64 end, double size);

// Merges `source` into `target` (their DOM order is the caller's): the source's leading line feed
// goes, its children follow the target's, and the caret stands at the seam. Inside a command the
// host's DOM-to-model pass follows.
void VTLTextEditingMergeParagraphs(VTLTextEditingHost& host, const VTLDOMElement& target, const VTLDOMElement& source,
                                   VTLTextEditingSelectionAffinity affinity, bool insideCommand);
// Deletes a range from inside `first` to inside `last` (any order): one paragraph of the first's
// head and the last's tail remains.
void VTLTextEditingDeleteAcrossParagraphs(VTLTextEditingHost& host, const VTLDOMElement& first,
                                          const VTLDOMElement& last, const VTLDOMRange& range, bool insideCommand);

// The paragraph rules of Backspace and Delete; true when they made the deletion.
bool VTLTextEditingHandleDeleteBackwardIfParagraphBeginning(VTLTextEditingHost& host, bool insideCommand);
bool VTLTextEditingHandleDeleteForwardIfParagraphEnd(VTLTextEditingHost& host, bool insideCommand);
bool VTLTextEditingHandleDeleteIfMultiParagraphSelection(VTLTextEditingHost& host, const VTLDOMRange& range,
                                                         bool insideCommand);

// The command answer: true when the command was handled and the web view does nothing more.
bool VTLTextEditingDoCommandBySelector(VTLTextEditingHost& host, const QString& selector);
