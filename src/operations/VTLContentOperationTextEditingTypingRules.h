// The typing rules of in-place text editing, asked before the web view inserts typed text or
// deletes a range:
// - no typing at the very end of the last box of a chain while text that does not fit stays
//   hidden behind it;
// - white space typed (and characters typed at the start of a paragraph that holds only spaces)
//   is inserted by the rules themselves, so runs of spaces stay visible (ordinary and no-break
//   spaces alternate; one ordinary space between two visible characters) and every paragraph keeps
//   its leading line feed;
// - deletions inside white space keep the remaining spaces visible, and an emptied paragraph gets
//   a line break element.
// The text functions are pure; the DOM functions edit the container and run the host's
// DOM-to-model pass when they made the edit themselves. Main thread only.
#pragma once

#include "operations/VTLContentOperationTextEditingHost.h"

#include <QString>

// A text and the caret offset in it after an edit.
struct VTLTextEditingTextEdit
{
    QString text;
    qint64 caret = 0;
};

// White space for the rules: the space separators (no-break space included) and the tab.
bool VTLTextEditingIsTypedWhitespace(QChar character);
// Neither white space nor a line break.
bool VTLTextEditingIsVisibleCharacter(QChar character);

// Whether the chain hides text after a box that ends at `boxRange`: the box ends before the end of
// the text and the rest is not blank.
bool VTLTextEditingTextHiddenAfterBox(const VTLRange& boxRange, const QString& chainText);

// The text of a text node after `character` was typed at `offset` under the white-space rule.
// `skipLeadingNewline` when the caret stood in the paragraph element, not in the text node;
// `following` is the first character of the next non-empty text node (null when none).
VTLTextEditingTextEdit VTLTextEditingTextWithTypedCharacter(const QString& text, qint64 offset, QChar character,
                                                            bool skipLeadingNewline, QChar following);
// Whether the rule applies to `typed` with the caret in a text node holding `text` at `offset`
// (`inTextNode` false: the caret stands in an element).
bool VTLTextEditingTypedTextTakesWhitespaceRule(const QString& typed, bool inTextNode, const QString& text, qint64 offset);

// The text after deleting [start, start + length) under the deletion rule; nullopt-like result
// (`handled` false) when the rule does not apply.
struct VTLTextEditingDeletion
{
    bool handled = false;
    QString text;
};
VTLTextEditingDeletion VTLTextEditingTextWithDeletedRange(const QString& text, qint64 start, qint64 length);

// ---- on the DOM ------------------------------------------------------------------------------

// False when typing would go in at the end of the last text node of a container whose box ends
// its chain while hidden text follows it (the caller beeps).
bool VTLTextEditingTextTypingAllowed(const VTLTextEditingHost& host, const VTLDOMRange& range);
// Typed text: true when the rules inserted it themselves (the web view then does nothing).
bool VTLTextEditingHandleTypedText(VTLTextEditingHost& host, const QString& text);
// The same with the selection the caller has just read (each read is a call into the page).
bool VTLTextEditingHandleTypedText(VTLTextEditingHost& host, const QString& text, const VTLDOMRange& selection);
// A deletion the web view proposes: true when the rules made it themselves.
bool VTLTextEditingHandleDeleteWhitespace(VTLTextEditingHost& host, const VTLDOMRange& range);

// Whether `selection` begins in `paragraph`, an empty paragraph, before its line feed: the page
// writes the line break that gives the paragraph its height first, so a caret there reads as
// standing where the paragraph before it ends.
bool VTLTextEditingSelectionStandsBeforeOwnLineFeed(const VTLDOMRange& selection, const VTLDOMElement& paragraph);

// Deletes the contents of a non-collapsed range, across paragraphs by merging them
// (VTLContentOperationTextEditingCommands.h); the current selection for the second form.
void VTLTextEditingPerformDeleteForDOMRange(VTLTextEditingHost& host, const VTLDOMRange& range);
void VTLTextEditingPerformDeleteForCurrentDOMRange(VTLTextEditingHost& host);
