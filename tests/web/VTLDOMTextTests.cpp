/*
 * Checks how DOM positions turn into character offsets inside a container and back, and what
 * rectangles and polygons come out of such ranges. Each test loads a small page through TextPage,
 * asserts that it loaded, and only then looks up nodes in it. The expected numbers follow from the
 * markup, so a change to a test's page means counting its characters and children again.
 */
#include "VTLWebTestSupport.h"
#include "web/VTLDOMText.h"

#include <gtest/gtest.h>

namespace {

// The body is put into the page unescaped and should hold an element with id c. The view is
// declared first, so the document and element handles taken from it are destroyed before it.
struct TextPage
{
    explicit TextPage(const QString& body) : view(QRect(0, 0, 400, 300))
    {
        // Without a margin a box styled left:10px starts at x = 10, which the line box test
        // compares exactly.
        loaded = VTLWebTest::loadHTML(view, QStringLiteral("<!DOCTYPE html><html><body style='margin:0;font:20px monospace'>")
                                                + body + QStringLiteral("</body></html>"));
        document = view.domDocument();
        container = document.elementById(QStringLiteral("c"));
    }
    VTLWebView view;
    bool loaded = false;
    VTLDOMDocument document;
    VTLDOMElement container;
};

} // namespace

TEST(VTLDOMText, PositionsAtTextNodeBoundaries)
{
    TextPage page(QStringLiteral("<div id='c'><span>ab</span><span>cd</span><p id='e'><br></p></div><b id='out'>x</b>"));
    ASSERT_TRUE(page.loaded);
    const VTLDOMNode ab = page.container.childAt(0).firstChild(), cd = page.container.childAt(1).firstChild();

    VTLDOMTextPosition position;
    ASSERT_TRUE(VTLDOMNodeStartTextIndexAbsoluteWithinContainer(cd, page.container, &position));
    // Two characters, "ab", lie before the node. The path {1, 0} leads from the container to its
    // child 1, the second span, and from there to child 0, the text.
    EXPECT_EQ(position, VTLDOMTextPosition(2, {1, 0}));

    // "ab|cd": without a path the end of the first text, with the path the start of the second.
    VTLDOMRange range = VTLDOMRangeForTextRangeWithinContainer(page.document, VTLDOMTextRange::textRangeWithNSRange(2, 0),
                                                               page.container);
    EXPECT_EQ(range.startContainer(), ab);
    EXPECT_EQ(range.startOffset(), 2);
    range = VTLDOMRangeForTextRangeWithinContainer(page.document, VTLDOMTextRangeFromNSRange(2, 0, {1, 0}, {1, 0}),
                                                   page.container);
    EXPECT_EQ(range.startContainer(), cd);
    EXPECT_EQ(range.startOffset(), 0);

    // An element without text is measured at its deepest last descendant and maps back onto it.
    const VTLDOMElement e = page.document.elementById(QStringLiteral("e"));
    ASSERT_TRUE(VTLDOMNodeStartTextIndexAbsoluteWithinContainer(e, page.container, &position));
    // The paragraph is child 2 and its br child 0, hence {2, 0}; "abcd" ahead of it gives the 4.
    EXPECT_EQ(position, VTLDOMTextPosition(4, {2, 0}));
    range = VTLDOMRangeForTextRangeWithinContainer(page.document, VTLDOMTextRange(position, position), page.container);
    EXPECT_EQ(range.startContainer(), e.firstChild());
    EXPECT_EQ(range.startOffset(), 0);

    // Outside the container: the whole text and no path.
    ASSERT_TRUE(VTLDOMNodeStartTextIndexAbsoluteWithinContainer(page.document.elementById(QStringLiteral("out")).firstChild(),
                                                                page.container, &position));
    EXPECT_EQ(position, VTLDOMTextPosition(4, {}));
    // The container has no position within itself, so the call answers false.
    EXPECT_FALSE(VTLDOMNodeStartTextIndexAbsoluteWithinContainer(page.container, page.container, &position));

    // Select-all counts characters, not children.
    range = VTLDOMCreateRangeInDocument(page.document, page.container, 0, page.container, 3);
    const VTLDOMTextRange all = VTLDOMTextRangeForDOMRangeWithinContainer(range, page.container);
    EXPECT_EQ(all.location(), 0u);
    EXPECT_EQ(all.length(), 4);
    EXPECT_TRUE(VTLDOMRangeContainsNode(range, e));
}

TEST(VTLDOMText, CharacterRangesFindersAndEdges)
{
    TextPage page(QStringLiteral("<div id='c'><p>ab</p><p id='q'>cd<i>ef</i></p></div><p id='el'><span><br>\n</span></p>"
                                 "<p id='br'><br></p><div id='none'><i></i></div>"));
    ASSERT_TRUE(page.loaded);
    EXPECT_EQ(VTLDOMLengthOfEnclosedText(page.container), 6u);
    // An index equal to the length, here 6, names no character, so even an empty range there is
    // null.
    EXPECT_TRUE(VTLDOMRangeForNSRangeOfTextWithinContainer(page.container, 6, 0).isNull());
    EXPECT_TRUE(VTLDOMRangeForNSRangeOfTextWithinContainer(page.document.elementById(QStringLiteral("none")), 0, 0).isNull());
    // The length is cut to what is left: from index 1 of "abcdef" the 99 becomes 5.
    VTLDOMRange range = VTLDOMRangeForNSRangeOfTextWithinContainer(page.container, 1, 99);
    ASSERT_FALSE(range.isNull());
    EXPECT_EQ(range.toString(), QStringLiteral("bcdef"));
    EXPECT_TRUE(VTLDOMRangeEndsAtEndOfContainer(page.container, range));
    EXPECT_FALSE(VTLDOMRangeBeginsAtBeginOfContainer(page.container, range));

    const VTLDOMElement q = page.document.elementById(QStringLiteral("q"));
    // Two characters of the container come before this caret, yet it counts as a beginning. In the
    // i element further down, which has a sibling ahead of it within the paragraph, it does not.
    range = VTLDOMCreateRangeInDocument(page.document, q.firstChild(), 0, q.firstChild(), 0);
    EXPECT_TRUE(VTLDOMRangeBeginsAtBeginOfContainer(page.container, range));  // the paragraph itself is not tested
    range = VTLDOMCreateRangeInDocument(page.document, q.childAt(1).firstChild(), 0, q.childAt(1).firstChild(), 0);
    EXPECT_FALSE(VTLDOMRangeBeginsAtBeginOfContainer(page.container, range));
    EXPECT_TRUE(VTLDOMRangeIsEmpty(range));
    EXPECT_EQ(VTLDOMRangeCopy(range).startContainer(), range.startContainer());

    EXPECT_EQ(VTLDOMFindLastTextNodeInContainer(page.container).textContent(), QStringLiteral("ef"));
    EXPECT_EQ(VTLDOMFindFirstTextNodeAfterNode(page.container.firstChild().firstChild()), q.firstChild());
    // A br inside a span still leaves the paragraph empty for this check; a br directly in the
    // paragraph does not.
    EXPECT_TRUE(VTLDOMNodeIsEmptyForVTLDOMRangePositioningPurposes(page.document.elementById(QStringLiteral("el"))));
    EXPECT_FALSE(VTLDOMNodeIsEmptyForVTLDOMRangePositioningPurposes(page.document.elementById(QStringLiteral("br"))));
}

TEST(VTLDOMText, LineBoxesOfATwoLineRangeFollowTheLayoutUnrotated)
{
    // A rotated text box: its line boxes are measured unrotated (user style sheet of the view).
    TextPage page(QStringLiteral("<div id='c' data-vantolo-type='text' style='position:absolute;left:10px;top:20px;width:70px;"
                                 "line-height:30px;-webkit-transform:rotate(90deg)'><span id='w1'>aaaa</span> "
                                 "<span id='w2'>bbbb</span></div>"));
    ASSERT_TRUE(page.loaded);
    const VTLDOMRange range = VTLDOMRangeForNSRangeOfTextWithinContainer(page.container, 0, 9);
    // Measured while the box is still rotated. Taken after the transform is removed below, the
    // rectangles would prove nothing about rotation.
    const QList<QRectF> rects = VTLDOMLineBoxRectsForContentsOfDOMRange(range);
    EXPECT_TRUE(VTLDOMLineBoxRectsForContentsOfDOMRange(VTLDOMRange()).isEmpty());

    // The box shown is still rotated; unrotated, the words lie one per line.
    const VTLDOMElement w1Element = page.document.elementById(QStringLiteral("w1"));
    EXPECT_GT(w1Element.boundingClientRect().height(), w1Element.boundingClientRect().width());
    page.container.setStyleProperty(QStringLiteral("-webkit-transform"), QStringLiteral("none"));
    const QRectF w1 = w1Element.boundingClientRect();
    const QRectF w2 = page.document.elementById(QStringLiteral("w2")).boundingClientRect();
    ASSERT_GT(w2.top(), w1.top());
    EXPECT_DOUBLE_EQ(w1.left(), 10);

    ASSERT_GE(rects.size(), 2);
    // A line may be covered by several rectangles, so they are united per line, told apart by the
    // top of the second word. Uniting with a null QRectF gives the other rectangle.
    QRectF firstLine, secondLine;
    for (const QRectF& r : rects)
        (r.top() < w2.top() ? firstLine : secondLine) |= r;
    EXPECT_TRUE(firstLine.contains(w1)) << firstLine.width();
    EXPECT_TRUE(secondLine.contains(w2)) << secondLine.width();
    EXPECT_DOUBLE_EQ(firstLine.left(), 10);
    EXPECT_DOUBLE_EQ(secondLine.left(), 10);
    // The box starts at 10 and is 70 wide, so nothing may reach beyond 80.
    EXPECT_LE(firstLine.right(), 80);
    EXPECT_DOUBLE_EQ(secondLine.top() - firstLine.top(), 30);
}

TEST(VTLDOMText, HighlightPolygonsOfCharacterRanges)
{
    // Text index 100 is the container's first character: "xx   abc   yy".
    TextPage page(QStringLiteral("<div id='c' style='white-space:pre;width:390px'>xx   abc   yy</div>"));
    ASSERT_TRUE(page.loaded);
    const auto polygons = [&](QList<VTLRange> ranges, bool trim) {
        return VTLDOMPolygonVerticesListsForTextRangesInContainerWithWhitespaceTrimming(page.container, 100, ranges, trim);
    };
    // Index 105 is offset 5: "xx" takes 0 and 1, blanks 2 to 4, "abc" 5 to 7.
    const QList<VTLVertexList> abc = polygons({VTLMakeRange(105, 3)}, false);
    ASSERT_EQ(abc.size(), 1);
    // Offsets 4 to 8 are one blank, "abc" and one blank; trimming leaves 5 to 7.
    EXPECT_EQ(polygons({VTLMakeRange(104, 5)}, true), abc);  // blanks around left out
    EXPECT_NE(polygons({VTLMakeRange(104, 5)}, false), abc);
    EXPECT_TRUE(polygons({VTLMakeRange(102, 3)}, true).isEmpty());  // blanks only
    EXPECT_EQ(polygons({VTLMakeRange(102, 3)}, false).size(), 1);
    // Empty, before the container's text, past its end: skipped; the others in order.
    EXPECT_EQ(polygons({VTLMakeRange(99, 3), VTLMakeRange(105, 0), VTLMakeRange(113, 2), VTLMakeRange(105, 3)}, true), abc);
    EXPECT_EQ(VTLDOMPolygonVerticesListsForTextRangesInContainer(page.container, 100, {VTLMakeRange(105, 3), VTLMakeRange(100, 2)}).size(), 2);
    EXPECT_TRUE(VTLDOMPolygonVerticesListsForTextRangesInContainer(VTLDOMNode(), 0, {VTLMakeRange(0, 2)}).isEmpty());
}
