#include "VTLWebTestSupport.h"
#include "web/VTLDOMText.h"

#include <gtest/gtest.h>

namespace {

struct TextPage
{
    explicit TextPage(const QString& body) : view(QRect(0, 0, 400, 300))
    {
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
    EXPECT_EQ(position, VTLDOMTextPosition(4, {2, 0}));
    range = VTLDOMRangeForTextRangeWithinContainer(page.document, VTLDOMTextRange(position, position), page.container);
    EXPECT_EQ(range.startContainer(), e.firstChild());
    EXPECT_EQ(range.startOffset(), 0);

    // Outside the container: the whole text and no path.
    ASSERT_TRUE(VTLDOMNodeStartTextIndexAbsoluteWithinContainer(page.document.elementById(QStringLiteral("out")).firstChild(),
                                                                page.container, &position));
    EXPECT_EQ(position, VTLDOMTextPosition(4, {}));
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
    EXPECT_TRUE(VTLDOMRangeForNSRangeOfTextWithinContainer(page.container, 6, 0).isNull());
    EXPECT_TRUE(VTLDOMRangeForNSRangeOfTextWithinContainer(page.document.elementById(QStringLiteral("none")), 0, 0).isNull());
    VTLDOMRange range = VTLDOMRangeForNSRangeOfTextWithinContainer(page.container, 1, 99);
    ASSERT_FALSE(range.isNull());
    EXPECT_EQ(range.toString(), QStringLiteral("bcdef"));
    EXPECT_TRUE(VTLDOMRangeEndsAtEndOfContainer(page.container, range));
    EXPECT_FALSE(VTLDOMRangeBeginsAtBeginOfContainer(page.container, range));

    const VTLDOMElement q = page.document.elementById(QStringLiteral("q"));
    range = VTLDOMCreateRangeInDocument(page.document, q.firstChild(), 0, q.firstChild(), 0);
    EXPECT_TRUE(VTLDOMRangeBeginsAtBeginOfContainer(page.container, range));  // the paragraph itself is not tested
    range = VTLDOMCreateRangeInDocument(page.document, q.childAt(1).firstChild(), 0, q.childAt(1).firstChild(), 0);
    EXPECT_FALSE(VTLDOMRangeBeginsAtBeginOfContainer(page.container, range));
    EXPECT_TRUE(VTLDOMRangeIsEmpty(range));
    EXPECT_EQ(VTLDOMRangeCopy(range).startContainer(), range.startContainer());

    EXPECT_EQ(VTLDOMFindLastTextNodeInContainer(page.container).textContent(), QStringLiteral("ef"));
    EXPECT_EQ(VTLDOMFindFirstTextNodeAfterNode(page.container.firstChild().firstChild()), q.firstChild());
    EXPECT_TRUE(VTLDOMNodeIsEmptyForVTLDOMRangePositioningPurposes(page.document.elementById(QStringLiteral("el"))));
    EXPECT_FALSE(VTLDOMNodeIsEmptyForVTLDOMRangePositioningPurposes(page.document.elementById(QStringLiteral("br"))));
}

TEST(VTLDOMText, LineBoxesOfATwoLineRange)
{
    TextPage page(QStringLiteral("<div id='c' style='width:100px'>aaaa bbbb</div>"));
    ASSERT_TRUE(page.loaded);
    const VTLDOMRange range = VTLDOMRangeForNSRangeOfTextWithinContainer(page.container, 0, 9);
    const QList<QRectF> rects = VTLDOMLineBoxRectsForContentsOfDOMRange(range);
    ASSERT_GE(rects.size(), 2);
    EXPECT_EQ(rects.first().top(), 0);
    EXPECT_GT(rects.last().top(), rects.first().top());
    EXPECT_LE(rects.first().right(), 100);
}
