// The editing callbacks that insert: typed text (through the typing rules), pasted and dropped
// text, and pasted and dropped nodes. Pasted content never goes into the live page as it came:
// the web view hands over the fragment of the cleaned markup (web/VTLDOMUntrustedFragment.h), it
// is reduced to the editor's paragraphs (text/VTLContentTextFormatListCompatibleDOM.h) and spliced
// into the paragraph at the caret here, so the engine never pastes by itself. The first pasted
// paragraph continues the text before the caret, the last one ends with the text after it; pasted
// text in a styled span takes copies of that span. Main thread only.
#pragma once

#include "operations/VTLContentOperationTextEditingHost.h"

struct VTLHTMLPasteParagraphs;

// Above this many characters (a long feature article is 60,000 to 150,000) or this many lines
// (paragraphs and line breaks) a paste is refused with an alert naming its size: the paste, the
// model and the chain's re-flow are bounded by them.
constexpr qsizetype kVTLTextEditingPasteMaximumCharacters = 2000000;
constexpr qsizetype kVTLTextEditingPasteMaximumLines = 100000;
inline const QString kVTLTextEditingPasteTooLargeAlertName = QStringLiteral("pasteTooLargeAlert");
// The alert's text for a paste of `characters` characters in `lines` lines (0: not counted).
QString VTLTextEditingPasteTooLargeMessage(qsizetype characters, qsizetype lines);

// webView:shouldInsertText:replacingDOMRange:givenAction: — false when the web view must not
// insert (refused, or inserted here).
bool VTLTextEditingShouldInsertText(VTLTextEditingHost& host, const QString& text, const VTLDOMRange& range,
                                   VTLWebViewInsertAction action);
// Pasted or dropped text made into paragraphs and spliced in (the step bookkeeping done by the
// caller); true only when there is no text (the web view then has nothing to insert either).
bool VTLTextEditingInsertPastedText(VTLTextEditingHost& host, const QString& text, const VTLDOMRange& range);
// Cleaned paragraphs of pasted markup (plain data, cleaned off the main thread) made into the
// editor's paragraphs in one parse and spliced in; a paste over the maximum is refused with the
// alert. Always false (the web view inserts nothing itself).
bool VTLTextEditingInsertCleanedParagraphs(VTLTextEditingHost& host, const VTLHTMLPasteParagraphs& paragraphs,
                                           const VTLDOMRange& range, VTLWebViewInsertAction action);
// webView:shouldInsertNode:replacingDOMRange:givenAction: — always false: pasted and dropped
// nodes are inserted here (as paragraphs), any other node as its text.
bool VTLTextEditingShouldInsertNode(VTLTextEditingHost& host, const VTLDOMNode& node, const VTLDOMRange& range,
                                    VTLWebViewInsertAction action);
// Splices a node whose children are paragraph divs into the paragraph at the selection (the
// selection deleted first), places the caret after the pasted content and runs the pass.
void VTLTextEditingPerformPasteOfNode(VTLTextEditingHost& host, const VTLDOMNode& node);
