// A snapshot of an element's subtree taken in one evaluation in the page: what the text parser
// reads of the editor's DOM (node kinds, lower-case tag names, chosen attributes and inline style
// properties, text, optionally the computed font), so that a parse costs one bridge call and its
// walk runs in C++ over plain values.
//
// The page answers a flat pre-order list; the C++ side rebuilds the tree and refuses a list that
// does not describe one (wrong kinds, counts beyond the list), answering a null snapshot. Main
// thread only.
#pragma once

#include "web/VTLDOMObject.h"
#include "web/VTLDOMText.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

struct VTLDOMTextSnapshotNode
{
    enum Kind { Text, Element, Other };  // Other: comments and the like (no text content)
    Kind kind = Other;
    QString text;                     // Text: its data
    QString tagName;                  // Element: local name, lower case
    bool isHTML = false;              // Element: of the HTML namespace
    QHash<QString, QString> attributes;  // the asked attributes the element has
    QHash<QString, QString> style;       // the asked inline style properties with a value
    // The computed "font-family", "font-weight", "font-style" (when asked; empty otherwise).
    QString computedFontFamily;
    QString computedFontWeight;
    QString computedFontStyle;
    QList<VTLDOMTextSnapshotNode> children;

    bool isLegacyFontElement() const { return kind == Element && isHTML && tagName == QLatin1String("font"); }
    // Total length of the text nodes inside (UTF-16 units), as the DOM's text content counts.
    quint64 enclosedTextLength() const;
    // The DOM text content (the text of every descendant text node in order).
    QString textContent() const;
};

struct VTLDOMTextSnapshot
{
    bool isNull = true;
    VTLDOMTextSnapshotNode root;
};

// The subtree of `element`; elements deeper than `maxDepth` below it are kept as text only (one
// text child holding their text content), so a hostile nesting cannot exhaust the stack of a
// recursive reader.
VTLDOMTextSnapshot VTLDOMTextSnapshotOfElement(const VTLDOMElement& element, const QStringList& attributes,
                                               const QStringList& styleProperties, bool computedFonts,
                                               int maxDepth = 512);
// The tree of a page's answer (the flat pre-order list); null unless it describes exactly one tree
// whose root is an element.
VTLDOMTextSnapshot VTLDOMTextSnapshotFromList(const QVariantList& entries, int maxDepth = 512);

// What the text editing reads of an edited container in one call, taking the steps of its general
// pass in their order: the selection's text range within the container (before anything changes),
// whether the container's parent (the box) overflows its inline height, the text nodes merged
// with the selection kept and selected again, the synthesized hyphens removed, the snapshot
// (computed fonts included), and the box scrolled back to its top (kept where it is when it
// overflows and `keepScrollWhenOverflowing`, so the caret's line can still be measured there).
struct VTLDOMEditedContainerReadOptions
{
    bool measureOverflow = false;
    bool keepScrollWhenOverflowing = false;
    QString hyphenMarkAttribute;  // on the container when it holds synthesized hyphens
    QString hyphenAttribute;      // on each synthesized hyphen (an "ins" element)
    QStringList attributes;
    QStringList styleProperties;
    bool computedFontOfRootOnly = false;  // otherwise every element's
    // Options of the runtime's selectionFacts (VTLEditingWebView::selectionFactsRequest): the
    // selection's facts read last, after the selection was put back; empty: not read.
    QVariantMap selectionFacts;
    // The facts are read only when the call changes the container's nodes or the selection (the
    // caller holds them as they were before).
    bool selectionFactsOnlyIfTouched = false;
    // Whether the container shows all its lines inside its own rectangle, as the flow measures
    // them (read before the container is touched).
    bool measureShownWhole = false;
    // The snapshot the last read-back of this container answered, with its version: while only
    // text changed since, the page sends the changed texts and the snapshot answered is this one
    // with them (null: a whole snapshot is read).
    const VTLDOMTextSnapshot* heldSnapshot = nullptr;
    qint64 heldSnapshotVersion = -1;
};

struct VTLDOMEditedContainerRead
{
    bool isNull = true;  // the call failed; its steps may have run (each may be taken again)
    bool hasTextRange = false;
    VTLDOMTextRange textRange;  // default when the selection has none within the container
    bool overflows = false;
    bool scrolledBack = false;
    VTLDOMTextSnapshot snapshot;
    QVariant selectionFacts;  // the runtime's answer when asked (VTLEditingWebView::takeSelectionFactsAnswer)
    bool shownWhole = false;  // when asked (see the options)
    qint64 snapshotVersion = -1;  // what to hold the snapshot as for the next read-back (-1: do not)
    bool untouched = false;       // the call changed neither the container's nodes nor the selection
};

// `selection` may be null (no text range, nothing selected again).
VTLDOMEditedContainerRead VTLDOMReadEditedContainer(const VTLDOMElement& container, const VTLDOMRange& selection,
                                                    const VTLDOMEditedContainerReadOptions& options, int maxDepth = 512);
