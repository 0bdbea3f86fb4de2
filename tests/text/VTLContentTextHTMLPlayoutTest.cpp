// HTMLForText: the nesting, reopening, deferral and synthesized-content rules as one table, the
// golden editor and release HTML of a small corpus (tests/fixtures/text/playout), every output
// well nested by HTML Tidy's judgement, and a page built from escaped hostile values.
#include "VTLTextTestSupport.h"
#include "common/VTLTestSupport.h"

#include "graphics/VTLFont.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextHTMLEditorSpitter.h"
#include "web/VTLHTMLExportServices.h"
#include "web/VTLWebView.h"
#include "web/VTLWebkitContent.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QWebElement>
#include <QWebFrame>
#include <gtest/gtest.h>
#include <tidy/tidy.h>
#include <tidy/tidybuffio.h>

using VTLTextTest::run;

namespace {

// Builds a list from the runs and plays one range of the text. With no attributes the result is
// the editor's markup. The maps passed as attributes choose release output, a given spitter or one
// of the playout options. The default base font is a null one, so no enclosing font or size is
// assumed.
QString play(const QList<VTLContentTextFormatPtr>& runs, const QString& text, VTLRange range, const QVariantMap& attributes = {},
             const VTLFont& baseFont = {})
{
    return VTLContentTextFormatList::create(runs)->HTMLForText(text, range, baseFont, attributes);
}

QVariantMap bold() { return {{kVTLContentTextFormatFontWeight, kVTLContentTextFormatFontWeightBold}}; }
QVariantMap italic() { return {{kVTLContentTextFormatFontStyle, kVTLContentTextFormatFontStyleItalic}}; }
// Adds the paragraph id to further attributes. An id already in the map is replaced by the
// argument.
QVariantMap paragraph(const QString& id, QVariantMap more = {})
{
    more.insert(kVTLContentTextFormatParagraphWrapped, id);
    return more;
}

// Playout attributes that select the release spitter. The relative flag makes it write sizes
// against the enclosing size instead of in pixels.
QVariantMap playoutRelease(bool relative = false)
{
    return {{kVTLWebkitContentDeploymentTargetKey, 1},
            {kVTLWebkitContentDeploymentConfigurationKey, kVTLWebkitContentDeploymentConfigurationRelease},
            {kVTLWebkitContentPlayoutUsesRelativeSizes, relative}};
}

// What HTML Tidy would repair in a fragment: messages about structure (unclosed, misnested,
// discarded or inferred elements). Not counted: the attribute and element vocabulary (data-*,
// vtlwrap, strike, href on span) that is ours to choose, the characters of link values (escaped,
// never rewritten), and elements holding only white space (a paragraph's own line feed in a run
// of its own is text of our format, not an empty element).
std::string tidyRepairs(const QString& fragment)
{
    // Tidy takes a plain function pointer as callback, so the lambda below can capture nothing and
    // reaches the list through this static pointer. Two calls at the same time would therefore
    // share it, and the function must not be run from several threads.
    static QStringList* messages = nullptr;
    QStringList collected;
    messages = &collected;
    TidyDoc doc = tidyCreate();
    tidyOptSetBool(doc, TidyShowWarnings, yes);
    // Caps the number of errors Tidy reports. The callers compare with an empty string, so a
    // single message is enough to fail them.
    tidyOptSetInt(doc, TidyShowErrors, 6);
    // Collecting happens by appending to the list, not through the return value. Answering no on
    // every path only keeps Tidy from printing the message itself.
    tidySetMessageCallback(doc, [](TidyMessage message) -> Bool {
        const QString text = QString::fromUtf8(tidyGetMessageOutput(message));
        static const char* ignored[] = {"proprietary attribute", "is not approved", "<title>", "DOCTYPE", "obsolete",
                                        "<strike> element", "inserting implicit <body>",
                                        "found in URI", "malformed URI", "trimming empty"};
        // Matches by substring of Tidy's English message text, so a Tidy that words a message
        // differently would need its pattern changed here.
        for (const char* pattern : ignored)
            if (text.contains(QLatin1String(pattern)))
                return no;
        // Remarks and configuration notes say nothing about the nesting of the fragment.
        if (tidyGetMessageLevel(message) == TidyInfo || tidyGetMessageLevel(message) == TidyConfig)
            return no;
        messages->append(text);
        return no;
    });
    // The fragment is placed in a complete page, so that Tidy does not report a missing doctype,
    // head or title that the fragment was never meant to have. The byte array is a named variable
    // because its data has to stay alive while Tidy parses it.
    const QByteArray html = QStringLiteral("<!DOCTYPE html><html><head><title>t</title></head><body>%1</body></html>")
                                .arg(fragment).toUtf8();
    tidyParseString(doc, html.constData());
    tidyRelease(doc);
    // The list is a local of this call, so the static pointer is cleared before it goes out of
    // scope.
    messages = nullptr;
    return collected.join(QLatin1Char('\n')).toStdString();
}

} // namespace

TEST(VTLContentTextHTMLPlayout, NestingAndReopening)
{
    const QString text = QStringLiteral("\nabcdefghij");  // 11 characters
    // 10 characters, with the second paragraph's line feed at 5. Runs ending at 5 and runs
    // starting at 5 therefore meet exactly at the paragraph boundary.
    const QString twoParagraphs = QStringLiteral("\nabcd\nefgh");
    // With this option inline runs outside a paragraph are held back. In its row the bold run
    // covers 0 to 3, but "x" is written plain and the b opens only inside the paragraph that
    // starts at 1.
    const QVariantMap inlineOnly{{kVTLContentTextFormatListPlayoutInlineStyleOnlyWithinBlockStyleAttribute, true}};
    // Styles for paragraphs that start inside the range. For range {2, 6} only p2, starting at 5,
    // is centred, while p1 began at 0 and is left alone.
    const QVariantMap baseStyle{{kVTLContentTextFormatListPlayoutParagraphBaseStyleAttribute,
                                 QVariantMap{{kVTLContentTextFormatAlignment, kVTLContentTextFormatAlignmentCenter}}}};
    const QVariantMap skipped{{kVTLContentTextFormatListPlayoutSkippedAttributesKey, QStringList{kVTLContentTextFormatFontStyle}}};
    const QVariantMap lineBreak{{kVTLContentTextFormatExportFixedLineBreak, kVTLContentTextFormatYES}};
    // Runs are given as start and end, the end not included, but a range is a position and a
    // length: {3, 3} of the first text is "cde". Crossing runs show the main rule: bold 2 to 6 and
    // italic 4 to 8 overlap, so at 6 the inner i is closed first, then the b, and the i is opened
    // again for "fg".
    struct Case
    {
        const char* name;
        QString text;
        QList<VTLContentTextFormatPtr> runs;
        // May be empty, and may reach past the text. {3, 0} still opens and closes the runs around
        // position 3, and {0, 50} on three characters simply stops at the end of the text.
        VTLRange range;
        QVariantMap attributes;
        // For a split word the outcome depends on where the box ends. The same run at 3 gives a br
        // for range {0, 5}, where the word goes on inside the box, and a hyphen for {0, 3}, where
        // it goes on in the next one.
        QString expected;
    } cases[] = {
        {"text without runs is escaped", "a<b & 'c' \"d\"", {}, {0, 13}, {}, "a&lt;b &amp; &apos;c&apos; &quot;d&quot;"},
        {"nested", text, {run(2, 8, bold()), run(4, 6, italic())}, {0, 11}, {}, "\na<b>bc<i>de</i>fg</b>hij"},
        {"crossing", text, {run(2, 6, bold()), run(4, 8, italic())}, {0, 11}, {}, "\na<b>bc<i>de</i></b><i>fg</i>hij"},
        {"equal ends close inner first", text, {run(2, 8, bold()), run(4, 8, italic())}, {0, 11}, {},
         "\na<b>bc<i>defg</i></b>hij"},
        {"run over a paragraph boundary", twoParagraphs,
         {run(0, 5, paragraph("p1")), run(5, 10, paragraph("p2")), run(3, 7, bold())}, {0, 10}, {},
         "<div data-paragraph id=\"p1\">\nab<b>cd</b></div><div data-paragraph id=\"p2\"><b>\ne</b>fgh</div>"},
        {"zero-length range", text, {run(0, 11, paragraph("p")), run(2, 8, bold())}, {3, 0}, {},
         "<div data-flow-wrapped data-flow-will-wrap data-paragraph id=\"p\"><b></b></div>"},
        {"paragraph begun before the range", text, {run(0, 11, paragraph("p"))}, {3, 3}, {},
         "<div data-flow-wrapped data-flow-will-wrap data-paragraph id=\"p\">cde</div>"},
        {"run starting at the range end is not opened", text, {run(0, 11, paragraph("p")), run(5, 8, bold())}, {0, 5}, {},
         "<div data-flow-will-wrap data-paragraph id=\"p\">\nabcd</div>"},
        {"line end at the range end writes no break, the paragraph's last line is marked", text,
         {run(0, 5, paragraph("p")), run(2, 5, bold()), run(5, 5, lineBreak)}, {0, 5}, playoutRelease(),
         "<p>\na<b>bcd</b><span class=\"vtl-last-line\"></span></p>"},
        {"word split inside the box: a break, no hyphen", "\nabcd", {run(0, 5, paragraph("p")),
          run(3, 3, {{"fixed-line-break", "yes"}, {"fixed-hyphen", "yes"}})}, {0, 5}, playoutRelease(),
         "<p>\nab<br>cd<span class=\"vtl-last-line\"></span></p>"},
        {"word split at the box's end: the hyphen, no break", "\nabcd", {run(0, 5, paragraph("p")),
          run(3, 3, {{"fixed-line-break", "yes"}, {"fixed-hyphen", "yes"}})}, {0, 3}, playoutRelease(),
         "<p vtlwrap>\nab-</p>"},
        {"line end keeps the blanks around it", "\nab  cd", {run(0, 7, paragraph("p")), run(4, 4, lineBreak)}, {0, 7}, playoutRelease(),
         "<p>\nab <br> cd<span class=\"vtl-last-line\"></span></p>"},
        {"inline runs wait for a paragraph", "x\nab", {run(0, 3, bold()), run(1, 4, paragraph("p"))}, {0, 4}, inlineOnly,
         "x<div data-paragraph id=\"p\"><b>\na</b>b</div>"},
        {"base style reaches paragraphs starting in the range", twoParagraphs,
         {run(0, 5, paragraph("p1")), run(5, 10, paragraph("p2"))}, {2, 6}, baseStyle,
         "<div data-flow-wrapped data-paragraph id=\"p1\">bcd</div>"
         "<div style=\"text-align:center;\" data-flow-will-wrap data-paragraph id=\"p2\">\nef</div>"},
        {"skipped keys", text, {run(2, 4, italic()), run(4, 6, bold())}, {0, 11}, skipped, "\nabc<b>de</b>fghij"},
        {"empty paragraph's line break after everything opening there", "\n\nab",
         {run(0, 1, paragraph("e", {{"paragraph-empty", "yes"}})), run(0, 2, bold()), run(1, 4, paragraph("p"))}, {0, 4}, {},
         "<div data-paragraph id=\"e\"><b><br>\n</b></div><div data-paragraph id=\"p\"><b>\n</b>ab</div>"},
        {"range beyond the text", "\nab", {run(0, 3, paragraph("p"))}, {0, 50}, {}, "<div data-paragraph id=\"p\">\nab</div>"},
        {"damaged run is ignored", "\nab", {run(2, 1, bold())}, {0, 3}, {}, "\nab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString html = play(c.runs, c.text, c.range, c.attributes);
        EXPECT_EQ(html.toStdString(), c.expected.toStdString());
        // An empty range leaves empty elements by design (nothing to repair in their nesting).
        if (c.range.length > 0)
            EXPECT_EQ(tidyRepairs(html), "");
    }
    // Runs and range both claim three characters, but there is no text, so nothing is written, not
    // even an empty element.
    EXPECT_EQ(play({run(0, 3, bold())}, QString(), {0, 3}), QString());

    // A spitter handed in is used as it is, whatever the deployment keys say.
    const auto given = VTLContentTextHTMLSpitter::spitterForOutputDestination(1, {});
    // No deployment keys are given, which by itself would yield the editor's div. The p and the
    // last-line span prove that the spitter passed in was used.
    EXPECT_EQ(play({run(0, 3, paragraph("p"))}, "\nab", {0, 3}, {{kVTLContentTextFormatListPlayoutHTMLSpitterKey, QVariant::fromValue(given)}}),
              QStringLiteral("<p>\nab<span class=\"vtl-last-line\"></span></p>"));
}

// Runs that each cross the next (a damaged or hostile list) are closed and reopened at every
// boundary: the output grows with the square of their number but stays well nested.
TEST(VTLContentTextHTMLPlayout, StaircaseOfCrossingRuns)
{
    // Run i covers i + 1 to i + 121, so all 120 are open at position 120. From 121 on the
    // outermost ends at each step and those inside it are reopened: 119 + 118 + ... + 1 = 7140
    // further spans. Above 256 runs the red value taken from i would leave the range of a colour.
    constexpr int kRuns = 120;
    // 242 characters: one before the first run and two after the last, which ends at 240. Plain x
    // needs no escaping, so removing the tags must give back exactly this text.
    const QString text(2 * kRuns + 2, QLatin1Char('x'));
    QList<VTLContentTextFormatPtr> runs;
    for (int i = 0; i < kRuns; ++i)
        runs.append(run(quint64(i + 1), quint64(i + 1 + kRuns), {{kVTLContentTextFormatColor, QColor::fromRgb(i, 0, 0)}}));
    const QString html = play(runs, text, {0, text.size()});
    EXPECT_EQ(html.count(QStringLiteral("<span")), html.count(QStringLiteral("</span>")));
    EXPECT_EQ(QString(html).remove(QRegularExpression(QStringLiteral("<[^>]*>"))), text);
    EXPECT_EQ(tidyRepairs(html), "");
}

// The corpus: tests/fixtures/text/playout/corpus.json, one case per entry (text, runs, range,
// base font, relative sizes); goldens <name>.editor.html and <name>.release.html beside it.
// VTL_UPDATE_GOLDEN=1 writes them anew.
TEST(VTLContentTextHTMLPlayout, GoldenCorpus)
{
    QFile corpus(VTLTest::fixturePath(QStringLiteral("text/playout/corpus.json")));
    ASSERT_TRUE(corpus.open(QIODevice::ReadOnly));
    const QJsonArray cases = QJsonDocument::fromJson(corpus.readAll()).array();
    // A corpus that is not valid JSON parses to an empty array. Without this check the loop would
    // not run and the test would pass without comparing anything.
    ASSERT_FALSE(cases.isEmpty());
    // Only the presence of the variable counts, so setting it to 0 also rewrites the goldens.
    const bool update = qEnvironmentVariableIsSet("VTL_UPDATE_GOLDEN");
    for (const QJsonValue& value : cases) {
        const QJsonObject entry = value.toObject();
        const QString name = entry.value(QStringLiteral("name")).toString();
        SCOPED_TRACE(name.toStdString());
        QList<VTLContentTextFormatPtr> runs;
        for (const QJsonValue& stored : entry.value(QStringLiteral("runs")).toArray()) {
            // Each stored run is an array of start, end and attributes.
            const QJsonArray triple = stored.toArray();
            QVariantMap attributes = triple.at(2).toObject().toVariantMap();
            // JSON can hold a colour only as a string, while the runs elsewhere in these tests
            // carry a QColor, so the value is converted before the run is made.
            if (attributes.contains(kVTLContentTextFormatColor))
                attributes.insert(kVTLContentTextFormatColor, QColor(attributes.value(kVTLContentTextFormatColor).toString()));
            runs.append(run(quint64(triple.at(0).toInt()), quint64(triple.at(1).toInt()), attributes));
        }
        const QString text = entry.value(QStringLiteral("text")).toString();
        const QJsonArray range = entry.value(QStringLiteral("range")).toArray();
        // An entry without a range plays its whole text. Otherwise the two numbers are position
        // and length.
        const VTLRange playRange = range.isEmpty() ? VTLMakeRange(0, text.size()) : VTLMakeRange(range.at(0).toInt(), range.at(1).toInt());
        const VTLFont baseFont = VTLFont::fontWithName(entry.value(QStringLiteral("baseFont")).toString(), 16);
        const bool relative = entry.value(QStringLiteral("relativeSizes")).toBool();
        // Editor output first, release second, the same order as the suffixes below. The relative
        // flag goes only to the release output.
        const QString outputs[2] = {play(runs, text, playRange, {}, baseFont), play(runs, text, playRange, playoutRelease(relative), baseFont)};
        const char* suffixes[2] = {".editor.html", ".release.html"};
        for (int i = 0; i < 2; ++i) {
            const QString path = VTLTest::fixturePath(QStringLiteral("text/playout/") + name + QLatin1String(suffixes[i]));
            // When updating, the file is written before it is read back, so the comparison then
            // holds by construction. The Tidy check still judges the new output.
            if (update)
                VTLTest::writeFile(path, outputs[i].toUtf8());
            QFile golden(path);
            // A golden that cannot be opened ends the whole test here, while a difference in
            // content lets the remaining cases run.
            ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << path.toStdString();
            EXPECT_EQ(outputs[i].toStdString(), golden.readAll().toStdString()) << suffixes[i];
            EXPECT_EQ(tidyRepairs(outputs[i]), "") << suffixes[i];
        }
    }
}

TEST(VTLContentTextHTMLPlayout, HostileValuesBuildExactlyTheExpectedPage)
{
    // Holds both kinds of quote, both angle brackets and an ampersand, the characters that could
    // end an attribute or start a tag or an entity.
    const QString hostile = QStringLiteral("a\"b'c<d>e&f");
    const QString text = QStringLiteral("\n<script>x</script> & text");
    // The runs put the same string into five places: id, class, link target, missing font name
    // and, through the second playout below, the font face. The link covers 1 to 5, which is
    // "<scr", so the text's own tag is also cut across two spans.
    const QList<VTLContentTextFormatPtr> runs{
        run(0, text.size(), paragraph(hostile, {{kVTLContentTextFormatHTMLEditorPlayoutFlowLayoutParagraphClassName, hostile}})),
        run(1, 5, {{kVTLContentTextFormatLinkURL, hostile}}),
        run(5, 9, {{kVTLContentTextFormatTempMissingFontFace, hostile}}),
    };
    // Release output names a face this machine lacks by the substitute drawn for it (the editor
    // only names faces it finds).
    const QString html = play(runs, text, VTLMakeRange(0, text.size()))
        + play({run(0, 3, {{kVTLContentTextFormatFontFace, hostile}})}, QStringLiteral("abc"), VTLMakeRange(0, 3), playoutRelease());
    EXPECT_EQ(tidyRepairs(html), "");

    VTLWebView view(QRect(0, 0, 400, 300));
    bool loaded = false;
    // Connected before the load starts, so the signal cannot be missed. Loading finishes in the
    // event loop, which is why the test waits for the flag.
    QObject::connect(view.mainFrame(), &QWebFrame::loadFinished, [&](bool) { loaded = true; });
    view.loadVTLWebkitContent(VTLWebkitContent::create(
        QStringLiteral("<html><body id=\"root\">%1</body></html>").arg(html).toUtf8(), QStringLiteral("text/html"),
        QStringLiteral("utf-8"), QUrl::fromLocalFile(QDir::tempPath() + QLatin1Char('/'))));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return loaded; }));
    const QWebElement body = view.mainFrame()->findFirstElement(QStringLiteral("body"));
    // Counting every element shows that no value was read as markup: a quote or bracket left
    // unescaped would add an element or change the ones expected.
    EXPECT_EQ(body.findAll(QStringLiteral("*")).count(), 4);  // div and three spans, no script
    EXPECT_EQ(body.findAll(QStringLiteral("script")).count(), 0);
    const QWebElement div = body.firstChild();
    EXPECT_EQ(div.tagName(), QStringLiteral("DIV"));
    // The engine has decoded the entities by now, so the attribute must equal the original string
    // and not its escaped form.
    EXPECT_EQ(div.attribute(QStringLiteral("id")), hostile);
    EXPECT_EQ(div.attribute(QStringLiteral("class")), hostile);
    const QWebElement link = div.findFirst(QStringLiteral("span.extLink"));
    EXPECT_EQ(link.attribute(QStringLiteral("href")), hostile);
    EXPECT_EQ(link.toPlainText(), QStringLiteral("<scr"));
    const QWebElement missing = div.findFirst(QStringLiteral("span[data-missingfont]"));
    EXPECT_EQ(missing.attribute(QStringLiteral("data-missingfont")), hostile);
    // The link and missing-font spans carry no style, so this finds the span of the release
    // playout.
    const QWebElement face = body.findFirst(QStringLiteral("span[style]"));
    // The engine writes the family back with its own quoting: compare the characters.
    const QString family = face.styleProperty(QStringLiteral("font-family"), QWebElement::InlineStyle);
    EXPECT_EQ(QString(family).remove(QRegularExpression(QStringLiteral("['\\\\]"))),
              VTLFont::fontWithNameOrSubstitute(hostile, 12).fontName());
    // Only the style attribute exists, so nothing from the face name ended it early and became an
    // attribute of its own.
    EXPECT_EQ(face.attributeNames().size(), 1);
    // The paragraph's leading line feed collapses as white space when the page is laid out, hence
    // the comparison with the trimmed text.
    EXPECT_EQ(div.toPlainText(), text.trimmed());
    EXPECT_EQ(face.toPlainText(), QStringLiteral("abc"));
}
