// Typing rules: white space typed and deleted keeps every space visible and every paragraph its
// leading line feed; typing is refused at the end of a chain that hides text.
#include "VTLTextEditingTestSupport.h"

#include "operations/VTLContentOperationTextEditingTypingRules.h"

using namespace VTLTextEditingTest;

namespace {

const QChar kNbsp(0x00A0);

QString visible(QString text)
{
    return text.replace(kNbsp, QLatin1Char('_')).replace(QLatin1Char('\n'), QLatin1Char('|'));
}

} // namespace

TEST(VTLTextEditingTypingRules, TypedCharacterKeepsSpacesVisible)
{
    struct Case
    {
        QString text;
        qint64 offset;
        QChar typed;
        QChar following;
        QString expected;  // "_" no-break space, "|" line feed
        qint64 caret;
    };
    const QList<Case> cases{
        {"\nab", 2, ' ', {}, "|a b", 3},                  // between two visible characters: one ordinary space
        {"\na b", 3, ' ', {}, "|a__b", 4},                // next to a space: the run grows and stays visible
        {"\na  b", 3, ' ', {}, "|a___b", 4},              // three: none may collapse
        {"\nab", 3, ' ', {}, "|ab_", 4},                  // at the end of the paragraph: nothing visible after
        {"\nab", 3, ' ', 'c', "|ab ", 4},                // the next text node's first character counts
        {"\n", 1, ' ', {}, "|_", 2},                      // an empty paragraph keeps its line feed first
        {"\nab", 0, ' ', {}, "|_ab", 2},                  // never before the leading line feed
        {"\n  ", 3, 'x', {}, "|  x", 4},                  // a letter after the leading spaces goes in as typed
        {"\n ", 2, '.', {}, "| .", 3},                    // so does punctuation (not replaced by a space)
    };
    for (const Case& c : cases) {
        const VTLTextEditingTextEdit edit = VTLTextEditingTextWithTypedCharacter(c.text, c.offset, c.typed, false, c.following);
        EXPECT_EQ(visible(edit.text), c.expected) << visible(c.text).toStdString() << " @" << c.offset;
        EXPECT_EQ(edit.caret, c.caret) << visible(c.text).toStdString() << " @" << c.offset;
    }
}

TEST(VTLTextEditingTypingRules, WhichTypedTextTheRuleTakesAndWhichDeletionsItMakes)
{
    EXPECT_TRUE(VTLTextEditingTypedTextTakesWhitespaceRule(" ", true, "\nab", 2));
    EXPECT_TRUE(VTLTextEditingTypedTextTakesWhitespaceRule(QString(kNbsp), false, {}, 0));
    EXPECT_TRUE(VTLTextEditingTypedTextTakesWhitespaceRule("\t", true, "\nab", 1));
    EXPECT_TRUE(VTLTextEditingTypedTextTakesWhitespaceRule("x", true, QString("\n ") + kNbsp, 3));
    EXPECT_FALSE(VTLTextEditingTypedTextTakesWhitespaceRule("x", true, "\nab", 2));
    EXPECT_FALSE(VTLTextEditingTypedTextTakesWhitespaceRule("\n", true, "\n  ", 3));
    EXPECT_FALSE(VTLTextEditingTypedTextTakesWhitespaceRule("  ", true, "\nab", 2));

    struct Case
    {
        QString text;
        qint64 start, length;
        bool handled;
        QString expected;
    };
    const QList<Case> cases{
        {"\na  b", 2, 1, true, "|a_b"},          // one of two spaces: the other stays visible
        {"\na _ b", 3, 1, true, "|a__b"},
        {"\nab", 1, 1, true, "|b"},              // the first character of a paragraph
        {"\n  ab", 3, 1, true, "|  b"},          // after leading spaces only
        {"\nx a", 1, 1, true, "|_a"},            // spaces that now begin the line stay visible
        {"\nxy  a", 1, 2, true, "|__a"},
        {"\nxab", 2, 1, false, ""},              // an ordinary character: the web view deletes it
        {"\nab", 0, 1, false, ""},               // the leading line feed is a paragraph boundary
        {"\nab", 2, 0, false, ""},
        {"\nab", 2, 9, false, ""},
    };
    for (const Case& c : cases) {
        const VTLTextEditingDeletion deletion = VTLTextEditingTextWithDeletedRange(QString(c.text).replace('_', kNbsp), c.start, c.length);
        EXPECT_EQ(deletion.handled, c.handled) << visible(c.text).toStdString() << " " << c.start;
        if (c.handled)
            EXPECT_EQ(visible(deletion.text), c.expected) << visible(c.text).toStdString() << " " << c.start;
    }
}

TEST(VTLTextEditingTypingRules, HiddenTextAfterTheLastBox)
{
    EXPECT_TRUE(VTLTextEditingTextHiddenAfterBox({0, 4}, "\nabcdef"));
    EXPECT_FALSE(VTLTextEditingTextHiddenAfterBox({0, 4}, "\nabc  \n "));  // only white space hidden
    EXPECT_FALSE(VTLTextEditingTextHiddenAfterBox({0, 7}, "\nabcdef"));
    EXPECT_FALSE(VTLTextEditingTextHiddenAfterBox({VTLNotFound, 0}, "\nabcdef"));
}

TEST(VTLTextEditingTypingRules, SpacesTypedIntoThePageStayVisibleAndEmptiedParagraphsKeepABreak)
{
    DOMHost host;
    ASSERT_TRUE(host.load(paragraph("p1", "\nab") + paragraph("p2", "\nx")));
    const VTLDOMNode text = host.textOf("p1");
    host.caretAt(text, 2);
    ASSERT_TRUE(VTLTextEditingHandleTypedText(host, " "));
    EXPECT_EQ(text.textContent(), "\na b");
    EXPECT_EQ(host.selection.startOffset(), 3);
    ASSERT_TRUE(VTLTextEditingHandleTypedText(host, " "));
    EXPECT_EQ(visible(text.textContent()), "|a__b");
    EXPECT_EQ(host.selection.startOffset(), 4);
    EXPECT_FALSE(VTLTextEditingHandleTypedText(host, "c"));  // left to the web view
    EXPECT_EQ(host.didChange, 2);

    // Typing over a selection replaces it.
    host.select(text, 1, text, 4);
    ASSERT_TRUE(VTLTextEditingHandleTypedText(host, " "));
    EXPECT_EQ(visible(text.textContent()), "|_b");

    // Deleting the only visible character of the second paragraph: its line feed stays, after
    // the break, as the editor writes an empty paragraph.
    const VTLDOMNode x = host.textOf("p2");
    ASSERT_TRUE(VTLTextEditingHandleDeleteWhitespace(host, VTLDOMCreateRangeInDocument(host.document(), x, 1, x, 2)));
    EXPECT_EQ(host.element("p2").innerHTML(), "<br>\n");
    EXPECT_TRUE(host.selection.startContainer() == host.element("p2"));
    EXPECT_EQ(host.affinity, kVTLTextEditingSelectionAffinityUpstream);
}

TEST(VTLTextEditingTypingRules, TypingAtTheEndOfAFullLastBoxIsRefused)
{
    DOMHost host;
    ASSERT_TRUE(host.load(paragraph("p1", "\nabc")));
    const VTLDOMNode text = host.textOf("p1");
    const VTLDOMRange atEnd = VTLDOMCreateRangeInDocument(host.document(), text, 4, text, 4);
    EXPECT_TRUE(VTLTextEditingTextTypingAllowed(host, atEnd));  // no box known
    host.hasBox = true;
    host.box.chainText = "\nabc\nhidden";
    host.box.textRange = {0, 4};
    EXPECT_FALSE(VTLTextEditingTextTypingAllowed(host, atEnd));
    EXPECT_TRUE(VTLTextEditingTextTypingAllowed(host, VTLDOMCreateRangeInDocument(host.document(), text, 2, text, 2)));
    host.box.chainText = "\nabc\n  ";
    EXPECT_TRUE(VTLTextEditingTextTypingAllowed(host, atEnd));  // the hidden rest is blank
    host.box.chainText = "\nabc\nhidden";
    host.box.successorPath = VTLModelObjectPath::create({"page", "box2"});
    EXPECT_TRUE(VTLTextEditingTextTypingAllowed(host, atEnd));  // the text flows on into the next box

    // The end of a paragraph that is not the container's last: the caret's line is not the last.
    DOMHost twoParagraphs;
    ASSERT_TRUE(twoParagraphs.load(paragraph("p1", "\nabc") + paragraph("p2", "\nd")));
    twoParagraphs.hasBox = true;
    twoParagraphs.box.chainText = "\nabc\nd\nhidden";
    twoParagraphs.box.textRange = {0, 6};
    const VTLDOMNode first = twoParagraphs.textOf("p1");
    EXPECT_TRUE(VTLTextEditingTextTypingAllowed(twoParagraphs, VTLDOMCreateRangeInDocument(twoParagraphs.document(), first, 4, first, 4)));
    const VTLDOMNode last = twoParagraphs.textOf("p2");
    EXPECT_FALSE(VTLTextEditingTextTypingAllowed(twoParagraphs, VTLDOMCreateRangeInDocument(twoParagraphs.document(), last, 2, last, 2)));
}

TEST(VTLTextEditingTypingRules, ALongParagraphTakesTheRuleAsAShortOne)
{
    // The text before the caret decides however long the text node is: short, long after the
    // caret, long before it.
    const struct {
        QString text;
        int caret;
    } cases[] = {
        {QStringLiteral("\n  y"), 3},
        {QStringLiteral("\n  y") + QString(3000, QLatin1Char('x')), 3},
        {QStringLiteral("\n") + QString(1500, QLatin1Char(' ')) + QStringLiteral("y"), 1400},
    };
    for (const auto& c : cases) {
        DOMHost host;
        ASSERT_TRUE(host.load(paragraph("p1", c.text)));
        const VTLDOMNode text = host.textOf("p1");
        host.caretAt(text, c.caret);
        EXPECT_TRUE(VTLTextEditingHandleTypedText(host, "c")) << c.text.size();
        EXPECT_TRUE(text.textContent().startsWith(QStringLiteral("\n"))) << c.text.size();
    }
    // A letter typed deep into a long paragraph of words is the web view's.
    DOMHost words;
    ASSERT_TRUE(words.load(paragraph("p1", QStringLiteral("\n") + QString(1500, QLatin1Char('w')))));
    words.caretAt(words.textOf("p1"), 1400);
    EXPECT_FALSE(VTLTextEditingHandleTypedText(words, "c"));
}
