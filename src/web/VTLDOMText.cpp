/*
 * Translates between text positions, counted in characters within a container node, and DOM
 * ranges, and turns ranges into line rectangles and highlight outlines. The look-ups pack their
 * arguments into variants, run a named runtime operation on a node, document or range, and decode
 * the answer, so the counting itself is done by the runtime. The outline functions chain these
 * steps: a character range becomes a DOM range, then line boxes, then vertices. Null or malformed
 * answers become default or null values along the way.
 */
#include "web/VTLDOMText.h"

#include "web/VTLCSSStyleSheet.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLWebScriptRuntime.h"

#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

namespace {

QVariant domTextRunOp(const VTLDOMObject& object, const char* op, QVariantList args = {})
{
    return VTLDOMRunOperation(object, op, std::move(args));
}

QList<quint64> pathFromVariant(const QVariant& value)
{
    QList<quint64> path;
    for (const QVariant& v : value.toList())
        path << v.toULongLong();
    return path;
}

// Indexes are sent as doubles, the number type of scripts, which hold whole numbers exactly up to
// 2^53.
QVariantList pathToVariant(const QList<quint64>& path)
{
    QVariantList list;
    for (quint64 i : path)
        list << double(i);
    return list;
}

// Expects a pair of index and sibling path: (12, (0, 3)) becomes textIndex 12 with siblingIndex
// {0, 3}. A list of another size gives a default position.
VTLDOMTextPosition positionFromVariant(const QVariant& value)
{
    const QVariantList pair = value.toList();
    if (pair.size() != 2)
        return {};
    return VTLDOMTextPosition(pair.at(0).toULongLong(), pathFromVariant(pair.at(1)));
}

} // namespace

// Index 12 with path {0, 3} prints as "<VTLDOMTextPosition index:12, siblingIndices:(0.3)>"; an
// empty path prints as "(null)".
QString VTLDOMTextPosition::description() const
{
    QStringList parts;
    for (quint64 i : siblingIndex)
        parts << QString::number(i);
    return QStringLiteral("<VTLDOMTextPosition index:%1, siblingIndices:%2>")
        .arg(textIndex)
        .arg(siblingIndex.isEmpty() ? QStringLiteral("(null)") : QLatin1Char('(') + parts.join(QLatin1Char('.')) + QLatin1Char(')'));
}

// The end is the index just behind the last character: location 5 with length 3 gives 5 and 8.
// Both sibling paths stay empty.
VTLDOMTextRange VTLDOMTextRange::textRangeWithNSRange(quint64 location, quint64 length)
{
    return VTLDOMTextRange(VTLDOMTextPosition(location, {}), VTLDOMTextPosition(location + length, {}));
}

// Only the indexes change; the sibling paths of both ends stay as they were.
void VTLDOMTextRange::setTextRange(quint64 location, quint64 length)
{
    startPosition.textIndex = location;
    endPosition.textIndex = location + length;
}

// Goes through signed numbers so that a negative delta works: 10 with -4 gives 6. The caller must
// keep both results at or above 0, because a negative one would wrap to a huge unsigned index.
void VTLDOMTextRange::applyDelta(qint64 delta)
{
    startPosition.textIndex = quint64(qint64(startPosition.textIndex) + delta);
    endPosition.textIndex = quint64(qint64(endPosition.textIndex) + delta);
}

QString VTLDOMTextRange::description() const
{
    return QStringLiteral("<VTLDOMTextRange startPosition:%1, endPosition:%2>")
        .arg(startPosition.description(), endPosition.description());
}

VTLDOMTextRange VTLDOMTextRangeFromNSRange(quint64 location, quint64 length, const QList<quint64>& startPath,
                                           const QList<quint64>& endPath)
{
    return VTLDOMTextRange(VTLDOMTextPosition(location, startPath), VTLDOMTextPosition(location + length, endPath));
}

// On false, *position is left untouched. It may be a null pointer when the caller only wants to
// know whether there is a position.
bool VTLDOMNodeStartTextIndexAbsoluteWithinContainer(const VTLDOMNode& node, const VTLDOMNode& container,
                                                     VTLDOMTextPosition* position)
{
    if (node.isNull() || container.isNull())
        return false;
    const QVariant value = domTextRunOp(node, "textPos", {QVariant::fromValue<VTLDOMObject>(container)});
    if (value.isNull())
        return false;
    if (position)
        *position = positionFromVariant(value);
    return true;
}

VTLDOMTextRange VTLDOMTextRangeForDOMRangeWithinContainer(const VTLDOMRange& range, const VTLDOMNode& container)
{
    return VTLDOMTextRangeFromVariant(domTextRunOp(range, "textRangeForDOMRange", {QVariant::fromValue<VTLDOMObject>(container)}));
}

// Expects two positions, start then end, each in the form positionFromVariant reads, such as ((3,
// (0)), (8, (1))). A list of another size gives a default range.
VTLDOMTextRange VTLDOMTextRangeFromVariant(const QVariant& value)
{
    const QVariantList pair = value.toList();
    if (pair.size() != 2)
        return {};
    return VTLDOMTextRange(positionFromVariant(pair.at(0)), positionFromVariant(pair.at(1)));
}

VTLDOMRange VTLDOMRangeForTextRangeWithinContainer(const VTLDOMDocument& document, const VTLDOMTextRange& textRange,
                                                   const VTLDOMNode& container)
{
    // The container goes in front of the four range arguments, and the document is put before them
    // all as the object of the operation.
    return VTLDOMRange::fromVariant(domTextRunOp(document, "rangeForTextRange",
                                          QVariantList{QVariant::fromValue<VTLDOMObject>(container)} + VTLDOMTextRangeArguments(textRange)));
}

// The order is fixed: both indexes, then both paths. Each path is one nested item, so the list has
// four entries however long the paths are.
QVariantList VTLDOMTextRangeArguments(const VTLDOMTextRange& textRange)
{
    return {double(textRange.startPosition.textIndex), double(textRange.endPosition.textIndex),
            pathToVariant(textRange.startPosition.siblingIndex), pathToVariant(textRange.endPosition.siblingIndex)};
}

VTLDOMRange VTLDOMRangeForNSRangeOfTextWithinContainer(const VTLDOMNode& container, qint64 location, qint64 length)
{
    // Negative input gives a null range here and does not reach the runtime.
    if (location < 0 || length < 0)
        return {};
    return VTLDOMRange::fromVariant(domTextRunOp(container, "rangeForChars", {double(location), double(length)}));
}

quint64 VTLDOMLengthOfEnclosedText(const VTLDOMNode& node)
{
    return domTextRunOp(node, "textLen").toULongLong();
}

// Reads the length of the node's own text, so an element answers 0 even when it has text inside;
// VTLDOMLengthOfEnclosedText asks the runtime instead.
quint64 VTLDOMNodeContentLength(const VTLDOMNode& node)
{
    return node.isTextNode() ? node.property(QStringLiteral("length")).toULongLong() : 0;
}

bool VTLDOMNodeIsEmptyForVTLDOMRangePositioningPurposes(const VTLDOMNode& node)
{
    return domTextRunOp(node, "isEmptyLine").toBool();
}

bool VTLDOMNodeIsTextNode(const VTLDOMNode& node) { return node.isTextNode(); }
QString VTLDOMTextContent(const VTLDOMNode& node) { return node.textContent(); }
VTLDOMNode VTLDOMFindFirstTextNodeInContainer(const VTLDOMNode& container) { return VTLDOMNode::fromVariant(domTextRunOp(container, "firstText")); }
VTLDOMNode VTLDOMFindLastTextNodeInContainer(const VTLDOMNode& container) { return VTLDOMNode::fromVariant(domTextRunOp(container, "lastText")); }
bool VTLDOMNodeContainsTextNode(const VTLDOMNode& node) { return !VTLDOMFindFirstTextNodeInContainer(node).isNull(); }
VTLDOMNode VTLDOMFindFirstTextNodeAfterNode(const VTLDOMNode& node) { return VTLDOMNode::fromVariant(domTextRunOp(node, "firstTextAfter")); }

VTLDOMRange VTLDOMCreateRangeInDocument(const VTLDOMDocument& document, const VTLDOMNode& startContainer, int startOffset,
                                        const VTLDOMNode& endContainer, int endOffset)
{
    VTLDOMRange range = document.createRange();
    if (range.isNull())
        return range;
    // A new range has both ends at the start of the document, so setting the start first carries
    // the end along and setEnd then stretches the range. If the given end lies before the start,
    // setEnd pulls the start back and the range is collapsed.
    range.setStart(startContainer, startOffset);
    range.setEnd(endContainer, endOffset);
    return range;
}

// Rebuilds the range from its four boundary values in the document of its start container, so the
// copy can be moved on its own.
VTLDOMRange VTLDOMRangeCopy(const VTLDOMRange& range)
{
    if (range.isNull())
        return {};
    return VTLDOMCreateRangeInDocument(range.startContainer().ownerDocument(), range.startContainer(), range.startOffset(),
                                       range.endContainer(), range.endOffset());
}

// Compares the two boundary points, not the text: a range around an element without text is not
// empty. A null range answers false.
bool VTLDOMRangeIsEmpty(const VTLDOMRange& range)
{
    return !range.isNull() && range.startContainer() == range.endContainer() && range.startOffset() == range.endOffset();
}

bool VTLDOMRangeIsCollapsed(const VTLDOMRange& range) { return range.collapsed(); }

// A node without a parent answers false, because selectNode needs a parent to place its boundaries
// in. That rules out documents and detached nodes.
bool VTLDOMRangeContainsNode(const VTLDOMRange& range, const VTLDOMNode& node)
{
    // Inside: the range starts at or before the node and ends at or after it.
    if (range.isNull() || node.isNull() || node.parentNode().isNull())
        return false;
    const VTLDOMRange nodeRange = node.ownerDocument().createRange();
    // Puts the boundaries around the node: for the third child they are offsets 2 and 3 in its
    // parent. A range from 2 to 3 there contains the node, one from 3 does not, as its start
    // comparison gives 1.
    nodeRange.invoke(QStringLiteral("selectNode"), {QVariant::fromValue<VTLDOMObject>(node)});
    const QVariant nodeRangeValue = QVariant::fromValue<VTLDOMObject>(nodeRange);
    // START_TO_START = 0, END_TO_END = 2.
    return range.invoke(QStringLiteral("compareBoundaryPoints"), {0, nodeRangeValue}).toInt() <= 0
        && range.invoke(QStringLiteral("compareBoundaryPoints"), {2, nodeRangeValue}).toInt() >= 0;
}

bool VTLDOMRangeBeginsAtBeginOfContainer(const VTLDOMNode& container, const VTLDOMRange& range)
{
    // The flag picks the edge: false for the start of the container, true for its end.
    return domTextRunOp(container, "rangeAtEdge", {QVariant::fromValue<VTLDOMObject>(range), false}).toBool();
}

bool VTLDOMRangeEndsAtEndOfContainer(const VTLDOMNode& container, const VTLDOMRange& range)
{
    return domTextRunOp(container, "rangeAtEdge", {QVariant::fromValue<VTLDOMObject>(range), true}).toBool();
}

VTLDOMNode VTLDOMRangeCommonAncestor(const VTLDOMRange& range) { return range.commonAncestorContainer(); }
// Collapses to the start point, so the end moves.
void VTLDOMRangeCollapse(const VTLDOMRange& range) { range.collapse(true); }

QList<QRectF> VTLDOMLineBoxRectsForContentsOfDOMRange(const VTLDOMRange& range)
{
    QWebFrame* frame = range.frame();
    if (range.isNull() || !frame || !frame->page())
        return {};
    // Line boxes are wanted in the text's own (unrotated) coordinates. The sheet is in place only
    // while measuring: left there, it would show every rotated text box of the view unrotated.
    static const QUrl noTransform = VTLCSSURLForBundledCSS(QStringLiteral("textbox-no-transform.css"));
    // These settings belong to the page, so the swapped sheet applies to all its frames, not only
    // to the one measured.
    QWebSettings* settings = frame->page()->settings();
    const QUrl previous = settings->userStyleSheetUrl();
    // No swap when there is no bundled sheet, or when it is already set; in the second case it
    // also stays set afterwards.
    const bool swap = !noTransform.isEmpty() && previous != noTransform;
    if (swap)
        settings->setUserStyleSheetUrl(noTransform);
    // Has to run between the two setters. The result is a list of plain rectangles, which putting
    // the old sheet back does not change.
    const QList<QRectF> rects = range.clientRects();
    if (swap)
        settings->setUserStyleSheetUrl(previous);
    return rects;
}

// baseIndex is the number the caller gives to the container's first character: with base 100,
// location 105 is character 5. Skipped ranges add nothing to the result, so its entries do not
// line up with the input ranges.
QList<VTLVertexList> VTLDOMPolygonVerticesListsForTextRangesInContainerWithWhitespaceTrimming(
    const VTLDOMNode& container, qint64 baseIndex, const QList<VTLRange>& ranges, bool trimWhitespace)
{
    QList<VTLVertexList> lists;
    if (container.isNull())
        return lists;
    for (const VTLRange& textRange : ranges) {
        // Drops empty ranges, ranges that start before this container and the not-found mark,
        // before the subtraction below.
        if (textRange.length <= 0 || textRange.location < baseIndex || textRange.location == VTLNotFound)
            continue;
        qint64 location = textRange.location - baseIndex, length = textRange.length;
        VTLDOMRange range = VTLDOMRangeForNSRangeOfTextWithinContainer(container, location, length);
        if (trimWhitespace && !range.isNull()) {
            const QString text = range.toString();
            // For the text "  ab " at location 5, first ends at 2 and last at 3, so the new range
            // starts at 7 with length 2. An empty text starts with last at -1, so neither loop
            // runs.
            qint64 first = 0, last = qint64(text.size()) - 1;
            while (first <= last && text.at(int(first)).isSpace())
                ++first;
            while (last >= first && text.at(int(last)).isSpace())
                --last;
            // Nothing but white space, or no text, is left to highlight.
            if (first > last)
                continue;
            // The range's text may be shorter than asked for (cut at the end of the container).
            range = VTLDOMRangeForNSRangeOfTextWithinContainer(container, location + first, last - first + 1);
        }
        // Catches a failed look-up from either step, with or without trimming.
        if (range.isNull())
            continue;
        lists += VTLGeometryEnclosingTextHighlightVerticesForLineBoxRects(VTLDOMLineBoxRectsForContentsOfDOMRange(range));
    }
    return lists;
}

// Keeps leading and trailing white space inside the outlines.
QList<VTLVertexList> VTLDOMPolygonVerticesListsForTextRangesInContainer(const VTLDOMNode& container, qint64 baseIndex,
                                                                       const QList<VTLRange>& ranges)
{
    return VTLDOMPolygonVerticesListsForTextRangesInContainerWithWhitespaceTrimming(container, baseIndex, ranges, false);
}
