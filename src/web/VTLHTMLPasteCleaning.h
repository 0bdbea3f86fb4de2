// Pasted and dropped markup made safe before any page sees it.
//
// The markup is parsed by libxml2's HTML parser, outside any live page, and written again with
// nothing but paragraphs ("p") holding text and the few inline elements the text paste keeps
// ("b", "i", "font", "span", "a", "br"), their attributes reduced to what the text parser reads:
// a style of colour and font declarations, a font element's face, size and colour, a link target
// of the allow-list (VTLWebLinkTarget.h). Script, style, frames, forms' controls, images, meta,
// link and base elements go with their content; objects, embeds and media go but give the text
// of their fallback content; event handlers and every other attribute go; every other element
// gives its text (inline markup of any kind keeps its text; block elements end a paragraph).
//
// Bounds: elements deeper than 32 levels and those after the first 20,000 give their text only;
// markup over 32 MiB or with more than 200,000 tags is not parsed as HTML but given as its text
// (tags and the content of script and style elements removed, the common entities decoded), so
// a hostile paste costs time and memory in proportion to its size.
//
// The same cleaning also gives its paragraphs as plain data (the inline markup of each and the
// length of the text), so that a paste can be measured and shaped off the main thread. White space
// runs inside a paragraph become one space, as a page shows them; a paragraph begins and ends
// without it.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct VTLDOMTextSnapshotNode;
// What an editing delegate makes of a paste on the worker that cleaned it (its own type).
struct VTLHTMLPastePrepared;

struct VTLHTMLPasteParagraphs
{
    QStringList paragraphs;  // the cleaned inline markup of each paragraph, in order
    qsizetype textLength = 0;  // characters of text, one per line break and per paragraph included
    qsizetype lines = 0;  // paragraphs and line breaks
    // The paragraphs as VTLHTMLPasteSnapshotOfParagraphs reads them, when made already (on the
    // worker that cleaned them).
    std::shared_ptr<const VTLDOMTextSnapshotNode> snapshot;
    // The editing delegate's work on them, when it asked for some (VTLEditingWebViewDelegates.h).
    // It belongs to the one insertion of this paste.
    std::shared_ptr<VTLHTMLPastePrepared> prepared;
};

// The cleaned markup of `html` (empty for empty input). Any thread.
QString VTLHTMLPasteCleanedMarkup(const QString& html);
// The cleaned paragraphs of `html` (none for empty input). Any thread.
VTLHTMLPasteParagraphs VTLHTMLPasteCleanedParagraphs(const QString& html);
// The same, long markup parsed in at most `pieces` parts on as many threads where it can be cut
// without changing what it gives (1: one parse). VTLHTMLPasteCleanedParagraphs picks the count.
VTLHTMLPasteParagraphs VTLHTMLPasteCleanedParagraphsInPieces(const QString& html, int pieces);
// Work on one cleaned piece's paragraphs (`piece` of `pieces`, their snapshot nodes in order), on
// the thread that cleaned it, while other pieces are cleaned.
using VTLHTMLPastePieceReader = std::function<void(int piece, int pieces, const QList<VTLDOMTextSnapshotNode>& paragraphs)>;
// The cleaned paragraphs and, in `snapshot`, what VTLHTMLPasteSnapshotOfParagraphs gives of them:
// each piece is read on the thread that cleaned it, and given to `reader` there when the markup
// was cleaned in several pieces (not called otherwise). Any thread.
VTLHTMLPasteParagraphs VTLHTMLPasteCleanedParagraphsAndSnapshot(const QString& html, VTLDOMTextSnapshotNode* snapshot,
                                                                const VTLHTMLPastePieceReader& reader = nullptr);
VTLHTMLPasteParagraphs VTLHTMLPasteCleanedParagraphsAndSnapshotInPieces(const QString& html, int pieces,
                                                                        VTLDOMTextSnapshotNode* snapshot,
                                                                        const VTLHTMLPastePieceReader& reader = nullptr);
// The cleaned paragraphs as the text parser reads an edited container (web/VTLDOMTextSnapshot.h),
// without a page: an element holding one paragraph div per paragraph, whose text begins with its
// line feed; the inline elements with their attributes and style declarations. Any thread.
VTLDOMTextSnapshotNode VTLHTMLPasteSnapshotOfParagraphs(const VTLHTMLPasteParagraphs& paragraphs);
// Paragraphs joined into cleaned markup (what VTLHTMLPasteCleanedMarkup gives for the same input).
QString VTLHTMLPasteMarkupOfParagraphs(const VTLHTMLPasteParagraphs& paragraphs);
// The text of `html` (what the cleaned markup shows), for plain-text use of the same paste. Any thread.
QString VTLHTMLPasteText(const QString& html);
// The same of markup VTLHTMLPasteCleanedMarkup gave already.
QString VTLHTMLPasteTextOfCleanedMarkup(const QString& cleaned);
