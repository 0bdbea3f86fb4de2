// Parsing of edited HTML into runs: the parser's cases over small DOMs in an offscreen view, the
// missing-font round, and the snapshot's guard against a damaged answer.
#include "graphics/VTLFontCollator.h"
#include "graphics/VTLFontCollection.h"
#include "graphics/VTLFontLookup.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLContentTextFormatListParsing.h"
#include "web/VTLDOMTextSnapshot.h"

#include "VTLTextTestSupport.h"
#include "VTLTextWebTestSupport.h"
#include "graphics/VTLFontTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VTLTextTest;

namespace {

// Wraps the HTML in the container element, loads it and returns the parsed runs as text. If
// loading fails, the single message returned matches no expected list, so the calling test fails
// with a readable reason. The offset is added to all positions, as if other text came before the
// container.
QStringList parse(VTLTextTest::Page& page, const QString& containerHTML, const VTLContentTextFormatPtr& overwriting = {},
                  quint64 offset = 0)
{
    if (!page.load(QStringLiteral("<div id=\"box\">%1</div>").arg(containerHTML)))
        return {QStringLiteral("page did not load")};
    const auto list = VTLContentTextFormatList::listForContainerElement(page.element(QStringLiteral("box")),
                                                                        page.document(), offset, overwriting);
    return texts(list->formats());
}

} // namespace

TEST(VTLContentTextFormatListParsing, ParserCases)
{
    VTLTextTest::Page page;
    // The range matches the four characters of "cdef" after the newline and "ab", which take 0 to
    // 3. The span's run has a face but no colour, so only the face is replaced and red must not
    // appear in the result.
    const VTLContentTextFormatPtr overwrite = run(3, 7, {{"fFontFace", "DejaVuSerif"}, {"fColor", QColor(Qt::red)}});
    // Starts one character before the span, so it equals the range of no run and must have no
    // effect.
    const VTLContentTextFormatPtr overwriteElsewhere = run(2, 7, {{"fFontFace", "DejaVuSerif"}});
    // Positions count the leading newline as a character. In the carried newline case the newline
    // is 0, "Bold" is 1 to 5, " rest " is 5 to 11 and "it" is 11 to 13. The bold run still starts
    // at 0, because the first element of a paragraph takes the newline with it, while the later
    // italic run gets exactly [11, 13). In the legacy sizes case, size 3 gives 16 on [0, 2), and
    // sizes 9 and -1 set no size, so "b" has no run at all.
    struct Case
    {
        const char* name;
        const char* html;
        VTLContentTextFormatPtr overwriting;
        QStringList expected;
    } cases[] = {
        {"paragraph covers its leading newline", "<div data-paragraph id=\"P1\">\nHello</div>", {},
         {"[0, 6) {paragraph-wrapped: P1}"}},
        {"carried newline on a bold element; a later element gets exactly its characters",
         "<div id=\"P1\">\n<b>Bold</b> rest <i>it</i></div>", {},
         {"[0, 13) {paragraph-wrapped: P1}",
          "[0, 5) {fFontFace: DejaVuSans-Bold, fFontWeight: bold}",
          "[11, 13) {fFontFace: DejaVuSans-Oblique, fFontStyle: italic}"}},
        {"carried newline counted before a first text node too",
         "<div id=\"P1\">\n<span style=\"color:#00ff00\">ab<u>cd</u></span></div>", {},
         {"[0, 5) {paragraph-wrapped: P1}", "[0, 5) {fColor: #00ff00}", "[3, 5) {fDecoration: underline}"}},
        {"empty paragraph", "<div id=\"P2\">\n<br></div>", {}, {"[0, 1) {paragraph-empty: yes, paragraph-wrapped: P2}"}},
        {"no-break spaces are not empty", "<div id=\"P3\">\n&nbsp;&nbsp;</div>", {}, {"[0, 3) {paragraph-wrapped: P3}"}},
        {"legacy sizes 3 and 9 (and -1)",
         "<div id=\"P\">\n<font size=\"3\">a</font><font size=\"9\">b</font><font size=\"-1\" color=\"#0000ff\">c</font></div>",
         {},
         {"[0, 4) {paragraph-wrapped: P}", "[0, 2) {fFontSize: 16}", "[3, 4) {fColor: #0000ff}"}},
        {"line height 1.5 gives 1; font size 0 sets nothing",
         "<div id=\"P\" style=\"line-height:1.5\">\n<span style=\"font-size:0px\">x</span></div>", {},
         {"[0, 2) {fLineHeight: 1, paragraph-wrapped: P}"}},
        {"alignment start sets nothing; hyphens manual",
         "<div id=\"P\" style=\"text-align:start;-webkit-hyphens:manual\">\nx</div>", {},
         {"[0, 2) {fDoHyphenation: false, paragraph-wrapped: P}"}},
        {"a b whose style sets normal weight", "<div id=\"P\">\n<b style=\"font-weight:normal\">x</b></div>", {},
         {"[0, 2) {paragraph-wrapped: P}", "[0, 2) {fFontFace: DejaVuSans, fFontWeight: normal}"}},
        {"comment node skipped", "<div id=\"P\">\n<!-- note --><b>x</b>y</div>", {},
         {"[0, 3) {paragraph-wrapped: P}", "[0, 2) {fFontFace: DejaVuSans-Bold, fFontWeight: bold}"}},
        {"overwriting format equal to a span's range replaces only its keys",
         "<div id=\"P\">\nab<span style=\"font-family:'DejaVu Sans'\">cdef</span></div>", overwrite,
         {"[0, 7) {paragraph-wrapped: P}", "[3, 7) {fFontFace: DejaVuSerif, fTempFontFaceUnrelatedToBox: true}"}},
        {"overwriting format of another range changes nothing",
         "<div id=\"P\">\nab<span style=\"font-family:'DejaVu Sans'\">cdef</span></div>", overwriteElsewhere,
         {"[0, 7) {paragraph-wrapped: P}", "[3, 7) {fFontFace: DejaVuSans}"}},
        {"links and decorations",
         "<div id=\"P\">\n<a href=\"https://example.org/\">l</a><strike>s</strike></div>", {},
         {"[0, 3) {paragraph-wrapped: P}", "[0, 2) {fLinkURL: https://example.org/}", "[2, 3) {fDecoration: line-through}"}},
        {"a link of another scheme enters no run; the editor's plain span of a stored one keeps it",
         "<div id=\"P\">\n<a href=\"javascript:x()\">a</a><span class=\"extLink\" href=\"data:text/html,x\">b</span>"
         "<span data-vantolo-refused-link=\"javascript:y()\">c</span></div>", {},
         {"[0, 4) {paragraph-wrapped: P}", "[3, 4) {fLinkURL: javascript:y()}"}},
    };
    // One page serves all the cases, each loading its own document into it, so a case must not
    // depend on what the one before it left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(page, QString::fromUtf8(c.html), c.overwriting), c.expected);
    }
    // An empty container gives no runs. A failed load could not pass for this, since it returns
    // one message.
    EXPECT_TRUE(parse(page, QString()).isEmpty());
}

TEST(VTLContentTextFormatListParsing, OffsetAndMissingOrEmptyIdentifiers)
{
    VTLTextTest::Page page;
    // Each paragraph is two characters long, a newline and a letter, so with offset 100 they must
    // cover [100, 102) and [102, 104).
    const QStringList runs = parse(page, QStringLiteral("<div>\na</div><div id=\"\">\nb</div>"), {}, 100);
    ASSERT_EQ(runs.size(), 2);
    // The anchors allow no attribute besides the paragraph key, and \S+ demands a non-empty
    // identifier although one element has no id and the other an empty one.
    const QRegularExpression paragraph(QStringLiteral("^\\[(\\d+), (\\d+)\\) \\{paragraph-wrapped: (\\S+)\\}$"));
    const auto first = paragraph.match(runs.at(0)), second = paragraph.match(runs.at(1));
    ASSERT_TRUE(first.hasMatch() && second.hasMatch()) << runs.join(QLatin1Char('|')).toStdString();
    // The four bounds are joined into one string: 100, 102, 102, 104.
    EXPECT_EQ(first.captured(1) + first.captured(2) + second.captured(1) + second.captured(2), "100102102104");
    // Paragraphs without a usable id must get different identifiers, or the two could not be told
    // apart by their runs.
    EXPECT_NE(first.captured(3), second.captured(3));
}

TEST(VTLContentTextFormatListParsing, MissingFontIsFoundOnceRegistered)
{
    VTLFontCollator::timeScale() = 0.05;
    QTemporaryDir dir;
    const QString family = QStringLiteral("VtlParsingLateSans");
    const QString fontPath = dir.filePath(QStringLiteral("Late.ttf"));
    // The renamed copy gives the face a family name that is not installed, so the first parse has
    // to miss it.
    ASSERT_TRUE(VTLTest::writeFile(fontPath, VTLFontTest::renamedFont(VTLFontTest::readFile(VTLFontTest::kDejaVuSans), family)));
    // The span is styled with an installed face, while the attribute names the missing one. The
    // parser has to go by the attribute, so DejaVu Sans must appear in neither result.
    const QString html = QStringLiteral("<div id=\"P\">\nab<span style=\"font-family:'DejaVu Sans'\" data-missingfont=\"'%1'\">cd</span></div>")
                             .arg(family);
    VTLTextTest::Page page;
    EXPECT_EQ(parse(page, html), QStringList({"[0, 5) {paragraph-wrapped: P}",
                                              "[3, 5) {fFontFace: Helvetica, fTempMissingErrorFont: " + family + "}"}));

    // The collection may already exist from an earlier test in the same process, so it is created
    // only when absent.
    if (!VTLFontApplicationCollectionExists())
        VTLFontCreateApplicationCollection();
    EXPECT_TRUE(VTLFontAddFontFileToCollection(QUrl::fromLocalFile(fontPath), true));
    // Registration is not finished when the call above returns. The next parse depends on the face
    // being found, so the test stops here if it never is.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !VTLFontPostscriptNameForWebkitFontFamilyAndTraits(family, 0).isEmpty(); }));
    // The same HTML now gives the real face. The flag takes the place of the missing mark, and
    // Helvetica is gone.
    EXPECT_EQ(parse(page, html), QStringList({"[0, 5) {paragraph-wrapped: P}",
                                              "[3, 5) {fFontFace: " + VTLFontPostscriptNameForWebkitFontFamilyAndTraits(family, 0)
                                                  + ", fTempFontFaceUnrelatedToBox: true}"}));
    VTLFontCollator::timeScale() = 1.0;
}

TEST(VTLContentTextFormatListParsing, DeepNestingKeepsPositionsAndEndsWithinBounds)
{
    VTLTextTest::Page page;
    ASSERT_TRUE(page.load(QStringLiteral("<div id=\"box\"><div id=\"P\">\nab</div></div>")));
    const VTLDOMElement paragraph = page.element(QStringLiteral("P"));
    VTLDOMNode parent = paragraph;
    // Each new element becomes the parent of the next, giving a chain of 600 with the bold one
    // innermost.
    for (int depth = 0; depth < 600; ++depth)
        parent = parent.appendChild(page.document().createElement(QString::fromLatin1(depth == 599 ? "b" : "span")));
    parent.appendChild(page.document().createTextNode(QStringLiteral("deep")));
    // Appended to the paragraph itself, after the chain, so its position shows whether the deep
    // text was counted: 3 characters for the newline and "ab", 4 for "deep" and 2 for "cd" make 9.
    paragraph.appendChild(page.document().createTextNode(QStringLiteral("cd")));

    const auto list = VTLContentTextFormatList::listForContainerElement(page.element(QStringLiteral("box")), page.document(), 0, {});
    // The bold element lies below the walked depth: its text still counts, so the paragraph and
    // what follows keep their positions.
    EXPECT_EQ(texts(list->formats()), QStringList({"[0, 9) {paragraph-wrapped: P}"}));
}

TEST(VTLContentTextFormatListParsing, NoContainerGivesNoRunsAndAPageCannotAnswerForTheSnapshot)
{
    // A null container still yields a list object, with no runs in it, so callers need no null
    // check on the result.
    EXPECT_EQ(VTLContentTextFormatList::listForContainerElement({}, {}, 0, {})->numFormats(), 0);
    VTLTextTest::Page page;
    // A page script that would answer the snapshot with a list that describes no tree: the
    // snapshot is the runtime's own operation, so the page is never asked.
    ASSERT_TRUE(page.load(QStringLiteral("<div id=\"box\"><div id=\"P\">\nab</div></div><script>"
                                         "window.eval = function () { return { take: function () {"
                                         " return [[1, 'div', 1, 1000000, {}, {}, null], [3, 'x'], 'junk']; } }; };</script>")));
    EXPECT_EQ(texts(VTLContentTextFormatList::listForContainerElement(page.element(QStringLiteral("box")), page.document(), 0, {})
                        ->formats()),
              QStringList({"[0, 3) {paragraph-wrapped: P}"}));
    // A damaged list still gives no snapshot.
    EXPECT_TRUE(VTLDOMTextSnapshotFromList({QVariantList{1, QStringLiteral("div"), 1, 1000000, QVariantMap(), QVariantMap(), QVariant()},
                                            QVariantList{3, QStringLiteral("x")}, QStringLiteral("junk")},
                                           64)
                    .isNull);
}

// One walk resolves each face once for the element kinds it meets again: a bold word read after
// bold words of other faces and containers, in one container, gets what it gets read alone.
TEST(VTLContentTextFormatListParsing, ParagraphsReadTogetherGiveWhatEachGivesAlone)
{
    VTLTextTest::Page page;
    const QStringList paragraphs = {
        "<div id=\"A\">\n<b>bold</b> <i>it <b>both</b></i></div>",
        "<div id=\"B\">\n<font face=\"DejaVu Serif\"><b>serif bold</b> <i>it</i></font></div>",
        "<div id=\"C\">\n<span style=\"font-family:'DejaVu Sans Mono'\"><b>mono bold</b><span style=\"font-weight:normal\">n</span></span></div>",
        "<div id=\"D\">\n<b><span style=\"font-family:'DejaVu Serif'\">named bold</span> <span style=\"font-style:italic\">bi</span></b></div>",
        "<div id=\"E\">\n<b>bold again</b> <span style=\"font-family:'DejaVu Serif'\">named</span> <i>it</i></div>",
    };
    QStringList alone;
    quint64 offset = 0;
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    // Each paragraph is read at the offset where the previous ones end, so its runs carry the same
    // positions as in the joined page.
    for (const QString& paragraph : paragraphs) {
        alone += parse(page, paragraph, {}, offset);
        // Removing the tags leaves the text as the parser counts it, newline included, which works
        // because the paragraphs hold no entities or comments. Paragraph A leaves "\nbold it
        // both", 13 characters, so B starts at 13.
        offset += quint64(QString(paragraph).remove(tags).size());
    }
    QStringList together = parse(page, paragraphs.join(QString()));
    // Both lists are sorted because only the set of runs matters here, not the order in which the
    // two ways of reading deliver them.
    together.sort();
    alone.sort();
    EXPECT_EQ(together.join('\n').toStdString(), alone.join('\n').toStdString());
    // Guards against both readings being wrong in the same way. Only "serif bold" in B and "named
    // bold" in D are bold text in the serif face, so exactly two runs may name it.
    EXPECT_EQ(together.filter("DejaVuSerif-Bold").size(), 2) << together.join('\n').toStdString();
}
