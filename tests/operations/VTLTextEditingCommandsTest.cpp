// Editing commands: paragraph merges and deletions across paragraphs on the container's DOM,
// deletions across the boxes of a chain on the chain's text, caret moves between boxes, the font
// panel's size straight into the model, Escape.
#include "VTLTextEditingTestSupport.h"

#include "operations/VTLContentOperationTextEditingCommands.h"
#include "text/VTLContentTextFormatKeys.h"

using namespace VTLTextEditingTest;

namespace {

QList<VTLContentTextFormatPtr> paragraphRuns(const VTLContentTextFormatListPtr& list)
{
    QList<VTLContentTextFormatPtr> runs;
    for (const VTLContentTextFormatPtr& run : list->formats())
        if (run->formatAttributes().contains(kVTLContentTextFormatParagraphWrapped))
            runs.append(run);
    return runs;
}

// A chain text of two paragraphs "\nab" and "\ncd" with a run of its own in each.
VTLContentTextFormatListPtr twoParagraphList()
{
    return VTLContentTextFormatList::create({
        VTLContentTextFormat::createFast(0, 3, {{kVTLContentTextFormatParagraphWrapped, "pa"}}),
        VTLContentTextFormat::createFast(1, 3, {{kVTLContentTextFormatFontSize, 20.0}}),
        VTLContentTextFormat::createFast(3, 6, {{kVTLContentTextFormatParagraphWrapped, "pb"}}),
        VTLContentTextFormat::createFast(4, 6, {{kVTLContentTextFormatFontSize, 30.0}}),
    });
}

} // namespace

TEST(VTLTextEditingCommands, DeletingALineFeedOfTheChainJoinsItsParagraphs)
{
    const VTLTextEditingChainText joined = VTLTextEditingChainTextByDeletingCharacter("\nab\ncd", twoParagraphList(), 3);
    ASSERT_TRUE(joined.ok);
    EXPECT_EQ(joined.text, "\nabcd");
    const QList<VTLContentTextFormatPtr> paragraphs = paragraphRuns(joined.list);
    ASSERT_EQ(paragraphs.size(), 1);
    EXPECT_EQ(paragraphs.at(0)->startIdx(), 0u);
    EXPECT_EQ(paragraphs.at(0)->endIdx(), 5u);
    // The character runs keep their text: "cd" moved one to the left.
    EXPECT_EQ(paragraphs.at(0)->formatAttributes().value(kVTLContentTextFormatParagraphWrapped), "pa");
    EXPECT_EQ(joined.list->allFormatAttributeNamesActiveWithinRange({1, 2}, false, true).value(kVTLContentTextFormatFontSize), 20.0)
        << joined.list->fullHumanReadableDescription().toStdString();
    EXPECT_EQ(joined.list->allFormatAttributeNamesActiveWithinRange({3, 2}, false, true).value(kVTLContentTextFormatFontSize), 30.0);

    const VTLTextEditingChainText letter = VTLTextEditingChainTextByDeletingCharacter("\nab\ncd", twoParagraphList(), 4);
    ASSERT_TRUE(letter.ok);
    EXPECT_EQ(letter.text, "\nab\nd");
    EXPECT_EQ(paragraphRuns(letter.list).size(), 2);

    // Delete in an empty paragraph (at a box's end, the next paragraph in the next box): the empty
    // paragraph takes the next one's text and is marked empty no longer.
    const VTLContentTextFormatListPtr withEmpty = VTLContentTextFormatList::create({
        VTLContentTextFormat::createFast(0, 3, {{kVTLContentTextFormatParagraphWrapped, "pa"}}),
        VTLContentTextFormat::createFast(3, 4, {{kVTLContentTextFormatParagraphWrapped, "pe"}, {kVTLContentTextFormatParagraphEmpty, "yes"}}),
        VTLContentTextFormat::createFast(4, 7, {{kVTLContentTextFormatParagraphWrapped, "pb"}}),
    });
    const VTLTextEditingChainText intoEmpty = VTLTextEditingChainTextByDeletingCharacter("\nab\n\ncd", withEmpty, 4);
    ASSERT_TRUE(intoEmpty.ok);
    EXPECT_EQ(intoEmpty.text, "\nab\ncd");
    const QList<VTLContentTextFormatPtr> taken = paragraphRuns(intoEmpty.list);
    ASSERT_EQ(taken.size(), 2);
    EXPECT_EQ(std::pair(taken.at(1)->startIdx(), taken.at(1)->endIdx()), std::pair(quint64(3), quint64(6)));
    EXPECT_FALSE(taken.at(1)->formatIsEmptyBlockElement());

    for (qint64 index : {qint64(0), qint64(6), qint64(-1)})  // the first line feed and outside the text
        EXPECT_FALSE(VTLTextEditingChainTextByDeletingCharacter("\nab\ncd", twoParagraphList(), index).ok) << index;
}

TEST(VTLTextEditingCommands, ParagraphsMergeBackwardsAndForwards)
{
    DOMHost host;
    ASSERT_TRUE(host.load(paragraph("p1", "\nHello") + paragraph("p2", "\n<b>World</b>")));
    // Backspace with the caret directly in the second paragraph div, at its start.
    host.caretAt(host.element("p2"), 0);
    ASSERT_TRUE(VTLTextEditingHandleDeleteBackwardIfParagraphBeginning(host, true));
    EXPECT_EQ(host.html(), paragraph("p1", "\nHello<b>World</b>"));
    EXPECT_EQ(VTLDOMTextRangeForDOMRangeWithinContainer(host.selection, host.container()).location(), 6u);
    EXPECT_EQ(host.typingBreaks, 1);
    EXPECT_EQ(host.didChange, 1);

    // Delete at the end of a paragraph pulls the next one in; an empty paragraph before goes.
    ASSERT_TRUE(host.load(paragraph("p1", "\nab") + paragraph("p2", "\n<br>") + paragraph("p3", "\ncd")));
    host.caretAt(host.textOf("p1"), 3);
    ASSERT_TRUE(VTLTextEditingHandleDeleteForwardIfParagraphEnd(host, false));
    EXPECT_EQ(host.html(), paragraph("p1", "\nab") + paragraph("p3", "\ncd"));
    host.caretAt(host.textOf("p1"), 3);
    ASSERT_TRUE(VTLTextEditingHandleDeleteForwardIfParagraphEnd(host, false));
    EXPECT_EQ(host.html(), paragraph("p1", "\nabcd"));
    EXPECT_EQ(VTLDOMTextRangeForDOMRangeWithinContainer(host.selection, host.container()).location(), 3u);
    EXPECT_EQ(host.didChange, 1);  // outside a command the caller runs the pass

    // Not at a paragraph boundary: the web view deletes.
    host.caretAt(host.textOf("p1"), 2);
    EXPECT_FALSE(VTLTextEditingHandleDeleteForwardIfParagraphEnd(host, true));
    EXPECT_FALSE(VTLTextEditingHandleDeleteBackwardIfParagraphBeginning(host, true));
}

// Closing the pending typing step may fill the box's element again from the model: the paragraphs
// found before it are then no longer in the page, and the merge takes the ones now there.
TEST(VTLTextEditingCommands, ParagraphsMergeWhenClosingTheTypingStepFillsTheBoxAgain)
{
    struct Case
    {
        const char* name;
        bool forward;
        qint64 caret;  // in the container
    };
    for (const Case& c : {Case{"Delete at the first paragraph's end", true, 3}, Case{"Backspace at the second's start", false, 4}}) {
        SCOPED_TRACE(c.name);
        DOMHost host;
        const QString markup = paragraph("p1", "\nab") + paragraph("p2", "\ncd");
        ASSERT_TRUE(host.load(markup));
        const auto caretAt = [&host](qint64 at) {
            host.selection = VTLDOMRangeForTextRangeWithinContainer(
                host.document(), VTLDOMTextRange::textRangeWithNSRange(quint64(at), 0), host.container());
        };
        caretAt(c.caret);
        if (!c.forward)
            host.caretAt(host.element("p2"), 0);
        host.onTypingBreak = [&] {
            host.container().setInnerHTML(markup);
            if (c.forward)
                caretAt(c.caret);
            else
                host.caretAt(host.element("p2"), 0);
        };
        ASSERT_TRUE(c.forward ? VTLTextEditingHandleDeleteForwardIfParagraphEnd(host, true)
                              : VTLTextEditingHandleDeleteBackwardIfParagraphBeginning(host, true));
        EXPECT_EQ(host.html(), paragraph("p1", "\nabcd"));
        EXPECT_EQ(VTLDOMTextRangeForDOMRangeWithinContainer(host.selection, host.container()).location(), 3u);
    }
}

// A selection that ends where a paragraph begins, before its line feed, holds no line feed of it:
// that paragraph stays a paragraph of its own (the engine would join it to the one before).
TEST(VTLTextEditingCommands, ASelectionEndingWhereAParagraphBeginsLeavesThatParagraph)
{
    struct Case
    {
        const char* name;
        QString endParagraph;
        int endOffset;
        QString html;
    };
    for (const Case& c : {Case{"into the next paragraph", "p2", 0, paragraph("p1", "\na") + paragraph("p2", "\ncd") + paragraph("p3", "\nef")},
                          Case{"over a whole paragraph", "p3", 0, paragraph("p1", "\na") + paragraph("p3", "\nef")},
                          Case{"over the next paragraph's line feed", "p2", 1, paragraph("p1", "\nacd") + paragraph("p3", "\nef")}}) {
        SCOPED_TRACE(c.name);
        DOMHost host;
        ASSERT_TRUE(host.load(paragraph("p1", "\nab") + paragraph("p2", "\ncd") + paragraph("p3", "\nef")));
        host.select(host.textOf("p1"), 2, host.textOf(c.endParagraph), c.endOffset);
        ASSERT_TRUE(VTLTextEditingHandleDeleteIfMultiParagraphSelection(host, host.selection, true));
        EXPECT_EQ(host.html().toStdString(), c.html.toStdString());
        EXPECT_EQ(VTLDOMTextRangeForDOMRangeWithinContainer(host.selection, host.container()).location(), 2u);
        EXPECT_EQ(host.didChange, 1);
    }
}

TEST(VTLTextEditingCommands, ASelectionOverParagraphsLeavesHeadAndTailJoined)
{
    DOMHost host;
    ASSERT_TRUE(host.load(paragraph("p1", "\nHello") + paragraph("p2", "\nmiddle") + paragraph("p3", "\nWorld")));
    host.select(host.textOf("p1"), 3, host.textOf("p3"), 3);
    ASSERT_TRUE(VTLTextEditingHandleDeleteIfMultiParagraphSelection(host, host.selection, true));
    EXPECT_EQ(host.html(), paragraph("p1", "\nHerld"));
    EXPECT_EQ(VTLDOMTextRangeForDOMRangeWithinContainer(host.selection, host.container()).location(), 3u);

    // Through the command: Delete with a selection from the middle of one paragraph to the next.
    ASSERT_TRUE(host.load(paragraph("p1", "\nab<i>cd</i>") + paragraph("p2", "\nef<b>gh</b>")));
    host.select(VTLDOMFindFirstTextNodeInContainer(host.element("p1").querySelector("i")), 1,
                VTLDOMFindFirstTextNodeInContainer(host.element("p2").querySelector("b")), 1);
    host.hasBox = true;
    host.box.chainText = "\nabcd\nefgh";
    host.box.list = VTLContentTextFormatList::create();
    host.box.textRange = {0, 10};
    EXPECT_TRUE(VTLTextEditingDoCommandBySelector(host, "deleteForward:"));
    EXPECT_EQ(host.html(), paragraph("p1", "\nab<i>c</i><b>h</b>"));
}

TEST(VTLTextEditingCommands, CommandsAtTheBordersOfABox)
{
    DOMHost host;
    ASSERT_TRUE(host.load(paragraph("p1", "\ncd")));
    host.hasBox = true;
    host.box.chainText = "\nab\ncd\nef";
    host.box.list = twoParagraphList();
    host.box.textRange = {3, 3};  // the middle box shows "\ncd"
    host.box.predecessorPath = VTLModelObjectPath::create({"page", "box1"});
    host.box.successorPath = VTLModelObjectPath::create({"page", "box3"});
    const VTLDOMNode text = host.textOf("p1");

    struct Case
    {
        const char* selector;
        int caret;
        bool handled;
        qint64 jumpTo;  // -1: no jump
    };
    const QList<Case> cases{
        {"moveLeft:", 0, true, 3},     // to the end of the previous box
        {"moveUp:", 1, false, -1},     // inside the box the web view moves
        {"moveRight:", 3, true, 6},    // to the start of the next box
        {"moveDown:", 1, false, -1},
        {"scrollPageUp:", 1, true, 3},
        {"scrollPageDown:", 1, true, 6},
        {"insertNewline:", 1, false, -1},
        {"changeColor:", 1, false, -1},
    };
    for (const Case& c : cases) {
        host.jumps.clear();
        host.caretAt(text, c.caret);
        EXPECT_EQ(VTLTextEditingDoCommandBySelector(host, c.selector), c.handled) << c.selector;
        if (c.jumpTo < 0)
            EXPECT_TRUE(host.jumps.isEmpty()) << c.selector;
        else
            EXPECT_EQ(host.jumps, QList<VTLRange>{VTLMakeRange(c.jumpTo, 0)}) << c.selector;
    }
    EXPECT_EQ(host.colorWaits, 1);
    host.colorWellActive = true;
    EXPECT_TRUE(VTLTextEditingDoCommandBySelector(host, "changeColor:"));  // the inspector's colour
    EXPECT_EQ(host.colorWaits, 1);

    // Backspace at the start of the box removes the line feed that opens it: the chain loses
    // exactly one line feed and the two paragraph runs become one.
    host.caretAt(text, 0);
    EXPECT_TRUE(VTLTextEditingDoCommandBySelector(host, "deleteBackward:"));
    EXPECT_EQ(host.box.chainText, "\nabcd\nef");
    EXPECT_EQ(paragraphRuns(host.box.list).size(), 1);
    EXPECT_EQ(host.reflows, 1);
    EXPECT_EQ(host.userSelections, QList<VTLRange>{VTLMakeRange(3, 0)});

    // Delete at the end of the box removes the first character of the next one.
    host.box.chainText = "\nab\ncd\nef";
    host.box.list = twoParagraphList();
    host.caretAt(text, 3);
    EXPECT_TRUE(VTLTextEditingDoCommandBySelector(host, "deleteForward:"));
    EXPECT_EQ(host.box.chainText, "\nab\ncdef");

    // At the end of the last box there is nothing to delete: a beep, handled.
    host.box.successorPath = nullptr;
    host.box.chainText = "\nab\ncd";
    const int beeps = host.beeps;
    EXPECT_TRUE(VTLTextEditingDoCommandBySelector(host, "deleteForward:"));
    EXPECT_EQ(host.beeps, beeps + 1);
    EXPECT_EQ(host.box.chainText, "\nab\ncd");
    // The first box of a chain: Backspace at its start beeps.
    host.box.textRange = {0, 3};
    host.caretAt(text, 0);
    EXPECT_TRUE(VTLTextEditingDoCommandBySelector(host, "deleteBackward:"));
    EXPECT_EQ(host.beeps, beeps + 2);

    EXPECT_TRUE(VTLTextEditingDoCommandBySelector(host, "cancelOperation:"));
    EXPECT_EQ(host.exits, 1);
}

TEST(VTLTextEditingCommands, TheFontPanelsSizeReachesTheModelAtOnceAndItsFaceWaitsForThePass)
{
    DOMHost host;
    ASSERT_TRUE(host.load(paragraph("p1", "\nabcd")));
    host.hasBox = true;
    host.box.chainText = "\nabcd";
    host.box.list = VTLContentTextFormatList::create({VTLContentTextFormat::createFast(0, 5, {{kVTLContentTextFormatParagraphWrapped, "pa"}})});
    host.box.textRange = {0, 5};
    host.select(host.textOf("p1"), 2, host.textOf("p1"), 4);
    host.fontSize = 24;
    host.fontFace = "DejaVu Serif";
    EXPECT_TRUE(VTLTextEditingDoCommandBySelector(host, "changeAttributes:"));
    EXPECT_EQ(host.assignments, 1);
    EXPECT_EQ(host.reflows, 1);
    const QVariantMap sized = host.box.list->allFormatAttributeNamesActiveWithinRange({2, 2}, false, true);
    EXPECT_EQ(sized.value(kVTLContentTextFormatFontSize).toDouble(), 24.0);
    EXPECT_FALSE(host.box.list->allFormatAttributeNamesActiveWithinRange({1, 1}, false, true).contains(kVTLContentTextFormatFontSize));

    EXPECT_FALSE(VTLTextEditingDoCommandBySelector(host, "changeFont:"));  // the web view applies the face
    ASSERT_TRUE(host.fontOverwrite);
    EXPECT_EQ(host.fontOverwrite->startIdx(), 2u);
    EXPECT_EQ(host.fontOverwrite->endIdx(), 4u);
    EXPECT_EQ(host.fontOverwrite->formatAttributes().value(kVTLContentTextFormatFontFace), "DejaVu Serif");
    VTLTextEditingDoCommandBySelector(host, "moveLeft:");
    EXPECT_FALSE(host.fontOverwrite);  // every command starts without it
}
