// Text positions and ranges: the bridge between character indexes of the text model and the DOM
// nodes of a container element. Characters are the UTF-16 units of text nodes; elements, line
// breaks and paragraph boundaries count nothing. A position is a character index plus the
// child-index path of the node at which it was measured; the path decides between the end of
// one text node and the start of the next.
#pragma once

#include "foundation/VTLGeometry.h"
#include "platform/VTLRange.h"
#include "web/VTLDOMObject.h"

#include <QList>
#include <QMetaType>
#include <QRectF>
#include <QString>

class VTLDOMTextPosition
{
public:
    VTLDOMTextPosition() = default;
    VTLDOMTextPosition(quint64 textIndex, QList<quint64> siblingIndex)
        : textIndex(textIndex), siblingIndex(std::move(siblingIndex)) {}
    static VTLDOMTextPosition textPositionWithIndex(quint64 index, const QList<quint64>& siblingIndex = {})
    {
        return VTLDOMTextPosition(index, siblingIndex);
    }
    // "<VTLDOMTextPosition index:3, siblingIndices:(0.1)>".
    QString description() const;
    bool operator==(const VTLDOMTextPosition& o) const { return textIndex == o.textIndex && siblingIndex == o.siblingIndex; }

    quint64 textIndex = 0;
    QList<quint64> siblingIndex;  // empty when absent
};

class VTLDOMTextRange
{
public:
    VTLDOMTextRange() = default;
    VTLDOMTextRange(VTLDOMTextPosition start, VTLDOMTextPosition end) : startPosition(std::move(start)), endPosition(std::move(end)) {}
    static VTLDOMTextRange textRangeWithNSRange(quint64 location, quint64 length);

    quint64 location() const { return startPosition.textIndex; }
    qint64 length() const { return qint64(endPosition.textIndex) - qint64(startPosition.textIndex); }
    void setTextRange(quint64 location, quint64 length);
    void applyDelta(qint64 delta);
    QString description() const;

    VTLDOMTextPosition startPosition;
    VTLDOMTextPosition endPosition;
};

Q_DECLARE_METATYPE(VTLDOMTextRange)

VTLDOMTextRange VTLDOMTextRangeFromNSRange(quint64 location, quint64 length, const QList<quint64>& startPath,
                                           const QList<quint64>& endPath);

// The characters before the node (a text node, an element's first text, or for an element
// without text its deepest last descendant) and the path to it; false when there is none.
bool VTLDOMNodeStartTextIndexAbsoluteWithinContainer(const VTLDOMNode& node, const VTLDOMNode& container,
                                                     VTLDOMTextPosition* position);
// Boundary offsets of element containers count the text of their first children.
VTLDOMTextRange VTLDOMTextRangeForDOMRangeWithinContainer(const VTLDOMRange& range, const VTLDOMNode& container);
// The runtime's form of a text range, [[index, path], [index, path]]; empty when it is not one.
VTLDOMTextRange VTLDOMTextRangeFromVariant(const QVariant& value);
// The arguments the runtime's operations take for a text range: start index, end index, start
// path, end path.
QVariantList VTLDOMTextRangeArguments(const VTLDOMTextRange& textRange);
VTLDOMRange VTLDOMRangeForTextRangeWithinContainer(const VTLDOMDocument& document, const VTLDOMTextRange& textRange,
                                                   const VTLDOMNode& container);
// Null when the location is not inside the text; a length past the end is shortened.
VTLDOMRange VTLDOMRangeForNSRangeOfTextWithinContainer(const VTLDOMNode& container, qint64 location, qint64 length);
quint64 VTLDOMLengthOfEnclosedText(const VTLDOMNode& node);
quint64 VTLDOMNodeContentLength(const VTLDOMNode& node);
bool VTLDOMNodeIsEmptyForVTLDOMRangePositioningPurposes(const VTLDOMNode& node);

bool VTLDOMNodeIsTextNode(const VTLDOMNode& node);
QString VTLDOMTextContent(const VTLDOMNode& node);
VTLDOMNode VTLDOMFindFirstTextNodeInContainer(const VTLDOMNode& container);
VTLDOMNode VTLDOMFindLastTextNodeInContainer(const VTLDOMNode& container);
bool VTLDOMNodeContainsTextNode(const VTLDOMNode& node);
VTLDOMNode VTLDOMFindFirstTextNodeAfterNode(const VTLDOMNode& node);

VTLDOMRange VTLDOMCreateRangeInDocument(const VTLDOMDocument& document, const VTLDOMNode& startContainer, int startOffset,
                                        const VTLDOMNode& endContainer, int endOffset);
VTLDOMRange VTLDOMRangeCopy(const VTLDOMRange& range);
bool VTLDOMRangeIsEmpty(const VTLDOMRange& range);
bool VTLDOMRangeIsCollapsed(const VTLDOMRange& range);
bool VTLDOMRangeContainsNode(const VTLDOMRange& range, const VTLDOMNode& node);
bool VTLDOMRangeBeginsAtBeginOfContainer(const VTLDOMNode& container, const VTLDOMRange& range);
bool VTLDOMRangeEndsAtEndOfContainer(const VTLDOMNode& container, const VTLDOMRange& range);
VTLDOMNode VTLDOMRangeCommonAncestor(const VTLDOMRange& range);
void VTLDOMRangeCollapse(const VTLDOMRange& range);
inline void VTLDOMRangeNormalize(const VTLDOMRange&) {}

// One rectangle per line box, viewport coordinates in CSS pixels. Measured with the user style
// sheet "textbox-no-transform.css" in place on the range's page (only during the call), so that
// rotated text boxes give their unrotated lines.
QList<QRectF> VTLDOMLineBoxRectsForContentsOfDOMRange(const VTLDOMRange& range);

// Outline polygons of the lines that character ranges of a text cover, for highlights: the
// ranges are in the text's own indexes, `baseIndex` is the index at which the container's text
// begins (ranges that are empty or start before it are skipped). With trimming the white space
// at both ends of a range is left out, and a range of white space only gives nothing.
QList<VTLVertexList> VTLDOMPolygonVerticesListsForTextRangesInContainerWithWhitespaceTrimming(
    const VTLDOMNode& container, qint64 baseIndex, const QList<VTLRange>& ranges, bool trimWhitespace);
QList<VTLVertexList> VTLDOMPolygonVerticesListsForTextRangesInContainer(const VTLDOMNode& container, qint64 baseIndex,
                                                                       const QList<VTLRange>& ranges);
