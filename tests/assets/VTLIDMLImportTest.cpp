// IDML documents made here with libzip: their stories as texts and runs, their links, fonts and
// tags, and the import of a document into a project through the bulk import.
#include "VTLAssetImportTestSupport.h"
#include "VTLIDMLTestSupport.h"

#include "assets/VTLAssetSourceListHierarchyItem.h"
#include "assets/VTLAssetsCollectionViewItemTagView.h"
#include "assets/VTLAssetTag.h"
#include "assets/VTLIDMLImportManager.h"
#include "model/VTLPersistenceManager.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLContentTextFormatKeys.h"

#include <QColor>
#include <QDir>
#include <QTemporaryDir>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace VTLIDMLTest;

namespace {

// Turns an attribute value into short text for the expected strings. A colour becomes its red,
// green and blue numbers with its alpha, and other values outside the double case fall through to
// QVariant's own string conversion.
QString describeValue(const QVariant& value)
{
    if (value.userType() == QMetaType::QColor) {
        const QColor c = value.value<QColor>();
        // QColor stores alpha in limited steps, so a tint of 50 need not read back as exactly 0.5.
        // Two significant digits hide that difference and give "0.5".
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'g', 2);
    }
    // A whole double prints without a decimal point, so 19.0 reads "19" and the expected strings
    // need not tell integers from doubles.
    if (value.userType() == QMetaType::Double)
        return QString::number(value.toDouble());
    return value.toString();
}

// "start-end key=value,…", the paragraph keys as E (empty) and P (its random identifier).
QStringList describe(const std::vector<VTLIDMLTextRun>& runs)
{
    QStringList lines;
    for (const VTLIDMLTextRun& run : runs) {
        QStringList parts;
        // The parts follow the iteration order of the attributes, and the expected strings rely on
        // it, as in "fAlignment=center,fMarginTop=8,P". A container with another order would break
        // the comparisons though the values were right.
        for (auto it = run.attributes.constBegin(); it != run.attributes.constEnd(); ++it) {
            // The value is left out because the identifier differs from one import to the next;
            // the letter only shows that the run carries the key.
            if (it.key() == kVTLContentTextFormatParagraphWrapped)
                parts << QStringLiteral("P");
            else if (it.key() == kVTLContentTextFormatParagraphEmpty)
                parts << QStringLiteral("E");
            else
                parts << it.key() + QLatin1Char('=') + describeValue(it.value());
        }
        lines << QStringLiteral("%1-%2 %3").arg(run.start).arg(run.end).arg(parts.join(QLatin1Char(',')));
    }
    return lines;
}

// Shows each line feed as a backslash and an n, so that a failed comparison prints on one line and
// a missing paragraph start can be seen.
std::string visible(const QString& text)
{
    QString shown = text;
    return shown.replace(QLatin1Char('\n'), QLatin1String("\\n")).toStdString();
}

// A paragraph style "Body" with one nested "Lead" style (inclusive, once) per delimiter.
QString nestedStyles(const QStringList& delimiters)
{
    // One list item is added per delimiter, in the order given, and that order matters: each
    // nested style starts where the one before it ended.
    QString items;
    for (const QString& delimiter : delimiters)
        items += QStringLiteral("<ListItem type=\"record\"><AppliedCharacterStyle type=\"object\">CharacterStyle/Lead</AppliedCharacterStyle>"
                                "<Delimiter type=\"enumeration\">%1</Delimiter><Repetition type=\"long\">1</Repetition>"
                                "<Inclusive type=\"boolean\">true</Inclusive></ListItem>")
                     .arg(delimiter);
    // The character style has to be in the same markup as the paragraph style, because the list
    // items refer to it by its Self value "CharacterStyle/Lead". A test uses the result by
    // applying "ParagraphStyle/Body" to a paragraph.
    return QStringLiteral(
               "<RootCharacterStyleGroup><CharacterStyle Self=\"CharacterStyle/Lead\" Name=\"Lead\" FontStyle=\"Bold\"/></RootCharacterStyleGroup>"
               "<RootParagraphStyleGroup><ParagraphStyle Self=\"ParagraphStyle/Body\" Name=\"Body\"><Properties><AllNestedStyles type=\"list\">"
               "%1</AllNestedStyles></Properties></ParagraphStyle></RootParagraphStyleGroup>")
        .arg(items);
}

// Gives each test a temporary folder of its own. A test describes a Document, document() writes it
// there as a file, and parse() reads it back through the import manager, so the checks cover the
// real path from archive to result.
class VTLIDMLImportTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    // Must stay below tmp: members are initialised in the order of their declaration, and this one
    // takes its path from tmp.
    QDir dir{tmp.path()};

    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns a path. A failed write is recorded and the path still comes back.
    QString document(const QString& name, const Document& d)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeDocument(path, d));
        return path;
    }
    // Uses a new manager for each call, so no state of one parse can reach the next. The soft line
    // break switch is set before the parse starts.
    VTLIDMLImportResult parse(const QString& path, bool soft = false)
    {
        VTLIDMLImportManager manager;
        manager.shouldIncludeSoftLinebreaks = soft;
        return manager.parseIDMLFile(QUrl::fromLocalFile(path));
    }
};

} // namespace

// Runs a table of one-story documents through the whole parse and compares text and runs exactly.
// A new conversion rule is best covered by a new row, as the rows share the checks below.
TEST_F(VTLIDMLImportTest, StoriesBecomeTheTextsAndRunsTheirStylesSay)
{
    // The rows are aggregate initialised, so the order of these fields is the order of the values
    // in each row.
    struct Case
    {
        const char* name;
        QString body;
        QString styles;
        QString colors;
        bool soft;
        // The expected text starts with a line feed, which belongs to the first paragraph. Run
        // positions therefore count it: "abcde" has five letters but its paragraph run is 0-6.
        QString text;
        // Runs may overlap, as a character run and a paragraph run often cover the same range.
        // Positions refer to the final text: in the capitals row "ß ß" grows from three letters to
        // "SS SS", so with the line feed its run is 0-6, and " X" follows as 6-8.
        QStringList runs;
    };
    // The Self value must match the FillColor of the tint row. Full magenta and yellow give
    // 255,0,0, and the tint of 50 turns up as the alpha 0.5 instead of a paler red.
    const QString red = QStringLiteral("<Color Self=\"Color/Red\" Model=\"Process\" Space=\"CMYK\" ColorValue=\"0 100 100 0\"/>");
    // Sizes grow by 4/3 and are rounded: 14 gives 18.67 and so 19, 10.5 gives 14, and a space
    // before of 6 gives 8. Automatic leading of 120 % on 12 is 16 × 1.2 = 19.2, so 19. In the row
    // of empty paragraphs the first of the four breaks ends "Text" and the other three make the
    // empty paragraphs 5-6, 6-7 and 7-8.
    const QList<Case> cases{
        {"five letters make one paragraph", paragraph(range("abcde")), {}, {}, false, "\nabcde", {"0-6 P"}},
        {"14 pt", paragraph(range("abc", "PointSize=\"14\"")), {}, {}, false, "\nabc", {"0-4 fFontSize=19", "0-4 P"}},
        {"10.5 pt", paragraph(range("abc", "PointSize=\"10.5\"")), {}, {}, false, "\nabc", {"0-4 fFontSize=14", "0-4 P"}},
        {"auto leading 120 % of 12 pt, on the paragraph",
         paragraph(range("abc", "PointSize=\"12\" AutoLeading=\"120\"", "<Leading type=\"enumeration\">Auto</Leading>")),
         {},
         {},
         false,
         "\nabc",
         {"0-4 fFontSize=16", "0-4 fLineHeight=19,P"}},
        {"paragraph values leave the character runs",
         paragraph(range("abc"), "Justification=\"CenterAlign\" SpaceBefore=\"6\""),
         {},
         {},
         false,
         "\nabc",
         {"0-4 fAlignment=center,fMarginTop=8,P"}},
        {"a sentence nested style breaks after its full stop",
         paragraph(range("One. Two."), "AppliedParagraphStyle=\"ParagraphStyle/Body\""),
         nestedStyles({"Sentence"}),
         {},
         false,
         "\nOne.\nTwo.",
         {"0-5 fFontStyle=normal,fFontWeight=bold", "0-5 P", "5-10 P"}},
        {"a delimiter the rest lacks is not sought again; the others still end their nested styles",
         paragraph(range("One. Two: Three"), "AppliedParagraphStyle=\"ParagraphStyle/Body\""),
         nestedStyles({"Tabs", "Sentence", "Tabs", "Sentence", ":", "Sentence"}),
         {},
         false,
         "\nOne.\nTwo:\nThree",
         {"0-5 fFontStyle=normal,fFontWeight=bold", "0-5 P", "5-10 fFontStyle=normal,fFontWeight=bold", "5-10 P", "10-16 P"}},
        {"AnyCharacter makes no run",
         paragraph(range("One. Two."), "AppliedParagraphStyle=\"ParagraphStyle/Body\""),
         nestedStyles({"AnyCharacter"}),
         {},
         false,
         "\nOne. Two.",
         {"0-10 P"}},
        {"CMYK at tint 50", paragraph(range("ab", "FillColor=\"Color/Red\" FillTint=\"50\"")), {}, red, false, "\nab",
         {"0-3 fColor=rgba(255,0,0,0.5)", "0-3 P"}},
        {"all capitals keep their runs from the second expanding letter on",
         paragraph(range(QStringLiteral("ß ß"), "Capitalization=\"AllCaps\" PointSize=\"12\"")
                   + range(" x", "Capitalization=\"AllCaps\" PointSize=\"14\"")),
         {},
         {},
         false,
         "\nSS SS X",
         {"0-8 P", "0-6 fFontSize=16", "6-8 fFontSize=19"}},
        {"empty paragraphs: gone at the start and end, single between",
         paragraph("<CharacterStyleRange><Br/><Br/><Content>Text</Content><Br/><Br/><Br/><Br/><Content>More</Content><Br/><Br/>"
                   "</CharacterStyleRange>"),
         {},
         {},
         false,
         "\nText\n\n\n\nMore",
         {"0-5 P", "5-6 E,P", "6-7 E,P", "7-8 E,P", "8-13 P"}},
        {"a line separator between letters is a space", paragraph(range("a&#x2028;b")), {}, {}, false, "\na b", {"0-4 P"}},
        {"a line separator after a space goes", paragraph(range("a &#x2028;b")), {}, {}, false, "\na b", {"0-4 P"}},
        {"words around a line separator stay apart", paragraph(range("ab&#x2028;c d")), {}, {}, false, "\nab c d", {"0-7 P"}},
        {"soft line breaks on: a separator is a paragraph", paragraph(range("a&#x2028;b")), {}, {}, true, "\na\nb", {"0-2 P", "2-4 P"}},
        {"soft line breaks on: the space before it is trimmed", paragraph(range("a &#x2028;b")), {}, {}, true, "\na\nb",
         {"0-2 P", "2-4 P"}},
        {"white space runs become one space, invisibles go", paragraph(range("a \t b&#x00AD;c")), {}, {}, false, "\na bc", {"0-5 P"}},
    };
    for (const Case& c : cases) {
        // Adds the row's name to a failure, which would otherwise point at the same lines for
        // every row.
        SCOPED_TRACE(c.name);
        Document d;
        d.stories << Story{QStringLiteral("u1"), c.body};
        d.styles = c.styles;
        d.colors = c.colors;
        // Each row writes over the same file name, which works because the previous parse has
        // already returned its result.
        const VTLIDMLImportResult result = parse(document(QStringLiteral("case.idml"), d), c.soft);
        EXPECT_TRUE(result.errors.isEmpty()) << result.errors.value(0).localizedFailureReason().toStdString();
        // ASSERT, because first() below needs an entry. A failure here ends the whole test, so
        // later rows do not run.
        ASSERT_EQ(result.stories.size(), 1);
        EXPECT_EQ(visible(result.stories.first().text), visible(c.text));
        // Joining the runs compares their number, order and content in one step and shows the full
        // list when they differ.
        EXPECT_EQ(describe(result.stories.first().runs).join(" | ").toStdString(), c.runs.join(" | ").toStdString());
    }
}

// Calls the text, style and colour steps directly on hand-made states, without writing a document.
// This reaches input such as negative indexes that the table above does not produce.
TEST_F(VTLIDMLImportTest, TheTextStepsWorkOnPlainRuns)
{
    // A symbol font's letters move to the private area; a space stays.
    VTLIDMLStoryState symbols;
    symbols.text = QStringLiteral("J K");
    // The run's font face is what marks the letters as symbols; the text alone is plain "J K".
    symbols.runs.push_back({0, 3, {{kVTLContentTextFormatFontFace, QStringLiteral("Wingdings-Regular")}}});
    VTLIDMLProcessStoryText(symbols, {}, false);
    // J is 0x4A and K is 0x4B, and each moves up by 0xF000 to 0xF04A and 0xF04B. The step also
    // puts the paragraph's line feed in front.
    EXPECT_EQ(symbols.text, QString(QStringLiteral("\n")) + QChar(0xF04A) + QLatin1Char(' ') + QChar(0xF04B));

    // Indexes outside the text or running backwards are kept within it; empty runs go.
    VTLIDMLStyleContext context;
    VTLIDMLStoryState clamped;
    clamped.text = QStringLiteral("abc");
    VTLcidml_Style outside;
    outside.pointSize = 12;
    // The text has three characters, so the start 10 is brought down to 3. The end 2 would then
    // lie before the start and is raised to it, which gives the empty run 3-3.
    outside.startIndex = 10;
    outside.endIndex = 2;
    VTLIDMLAddStyle(outside, clamped, context);
    // A copy, so the point size of 12 comes along and only the indexes change. The end -5 is
    // raised to the start, giving 2-2.
    VTLcidml_Style backwards = outside;
    backwards.startIndex = 2;
    backwards.endIndex = -5;
    VTLIDMLAddStyle(backwards, clamped, context);
    VTLcidml_Style negative = outside;
    // The start -4 becomes 0 while the end 1 is valid and stays, so this is the one run of the
    // three that covers a character.
    negative.startIndex = -4;
    negative.endIndex = 1;
    VTLIDMLAddStyle(negative, clamped, context);
    // Adding a style keeps empty runs, so all three are still here. They are removed only by the
    // processing step further down.
    ASSERT_EQ(clamped.runs.size(), 3u);
    EXPECT_EQ(clamped.runs[0].start, 3);
    EXPECT_EQ(clamped.runs[0].end, 3);
    EXPECT_EQ(clamped.runs[1].end, 2);
    EXPECT_EQ(clamped.runs[2].start, 0);
    VTLIDMLProcessStoryText(clamped, {}, false);
    // The runs 3-3 and 2-2 are gone. The run 0-1 has become 0-2, since it now takes in the line
    // feed put before "a", and the size 12 is 16. The paragraph run 0-4 has been placed first.
    EXPECT_EQ(describe(clamped.runs).join(" | ").toStdString(), "0-4 P | 0-2 fFontSize=16");

    // Saturated L*a*b* colours stay within the channels' range.
    const int labs[][3] = {{50, 127, -128}, {100, -128, 127}, {0, 127, 127}, {100, 127, -128}, {30, -128, -128}};
    for (const auto& lab : labs) {
        int rgb[3];
        VTLIDMLConvertLABToRGB(lab, rgb);
        for (int channel : rgb) {
            EXPECT_GE(channel, 0);
            EXPECT_LE(channel, 255);
        }
    }
    const int white[3] = {100, 0, 0};
    int rgb[3];
    VTLIDMLConvertLABToRGB(white, rgb);
    // L* 100 with a* and b* at 0 is white; 254 leaves room for one step of rounding in the
    // conversion.
    EXPECT_GE(rgb[0], 254);
    EXPECT_GE(rgb[2], 254);
}

// Checks that a face the machine lacks is replaced for display while its name stays in the run,
// and that it is reported once however many ranges or stories use it.
TEST_F(VTLIDMLImportTest, AMissingFontIsReportedOnceAndKeptByName)
{
    Document d;
    const QString font = QStringLiteral("<AppliedFont type=\"string\">Nonexistent Vantolo Family</AppliedFont>");
    // Two ranges name the same face, so two runs lack it but only one error may come out.
    d.stories << Story{QStringLiteral("u1"), paragraph(range("ab", "FontStyle=\"Regular\"", font) + range("cd", "FontStyle=\"Regular\"", font))};
    const VTLIDMLImportResult result = parse(document(QStringLiteral("fonts.idml"), d));
    ASSERT_EQ(result.errors.size(), 1);
    EXPECT_EQ(result.errors.first().code(), kVTLErrorAssetImportingMissingFontErrorCode);
    // The reported name is the family and the style joined by a space, the same text that the runs
    // keep under fTempMissingErrorFont.
    EXPECT_TRUE(result.errors.first().localizedDescription().contains(QStringLiteral("Nonexistent Vantolo Family Regular")));
    ASSERT_EQ(result.stories.size(), 1);
    // The line feed counts towards the first range, hence 0-3 for "ab" and 3-5 for "cd". The two
    // runs stay separate although their attributes are equal.
    EXPECT_EQ(describe(result.stories.first().runs).join(" | ").toStdString(),
              "0-5 P | 0-3 fFontFace=Helvetica-Light,fFontStyle=normal,fFontWeight=normal,"
              "fTempMissingErrorFont=Nonexistent Vantolo Family Regular | 3-5 fFontFace=Helvetica-Light,fFontStyle=normal,"
              "fFontWeight=normal,fTempMissingErrorFont=Nonexistent Vantolo Family Regular");

    // Stories are converted on several threads while the document is read: 200 of them, all with
    // the face and shared styles, still give one error and come in the document's order, each with
    // its collapsed list made for its asset.
    Document many;
    for (int i = 0; i < 200; ++i)
        many.stories << Story{QStringLiteral("s%1").arg(i),
                              paragraph(range(QStringLiteral("story %1 ").arg(i), "FontStyle=\"Regular\"", font) + range("tail", "PointSize=\"14\""))};
    const VTLIDMLImportResult all = parse(document(QStringLiteral("many.idml"), many));
    // All 200 stories name the missing face, so the record of faces already reported has to be
    // shared between the converting threads. One kept per story would give 200 errors.
    EXPECT_EQ(all.errors.size(), 1);
    ASSERT_EQ(all.stories.size(), 200);
    for (int i = 0; i < 200; ++i) {
        // The number in the text ties each result to its place in the document, so a story that
        // finishes early on its thread must not move ahead of the others.
        EXPECT_EQ(all.stories.at(i).text, QStringLiteral("\nstory %1 tail").arg(i));
        ASSERT_TRUE(all.stories.at(i).formats);
        // Builds the list again from the story's own runs and compares it with the one made during
        // the parse, so the two ways of getting a format list cannot drift apart.
        EXPECT_TRUE(all.stories.at(i).formats->isEqual(*VTLIDMLImportManager::formatListForStory(all.stories.at(i))));
    }
}

TEST_F(VTLIDMLImportTest, StoriesInNoFrameAndDamagedFilesGiveNoAssets)
{
    Document d;
    // The 0 puts the story "hidden" in no frame. It is still in the document, but its text must
    // not come back and no error is expected for it by name.
    d.stories << Story{QStringLiteral("shown"), paragraph(range("seen"))} << Story{QStringLiteral("hidden"), paragraph(range("unseen")), 0};
    const VTLIDMLImportResult result = parse(document(QStringLiteral("frames.idml"), d));
    ASSERT_EQ(result.stories.size(), 1);
    EXPECT_EQ(result.stories.first().text, QStringLiteral("\nseen"));

    // A damaged document is an error naming it and why, never an empty success.
    const QString damaged = dir.filePath(QStringLiteral("Damaged Doc.idml"));
    // The data begins with the signature of a ZIP entry, so it resembles an archive at first, but
    // no archive follows. The length of 16 is the 15 characters and the closing zero.
    ASSERT_TRUE(VTLTest::writeFile(damaged, QByteArray("PK\x03\x04 not really", 16)));
    const VTLIDMLImportResult failed = parse(damaged);
    ASSERT_EQ(failed.errors.size(), 1);
    EXPECT_EQ(failed.errors.first().code(), kVTLErrorAssetImportingDamagedAssetErrorCode);
    EXPECT_TRUE(failed.errors.first().localizedDescription().contains(QStringLiteral("Damaged Doc.idml")));
    EXPECT_FALSE(failed.errors.first().localizedFailureReason().isEmpty());
}

// A story whose text asset a project could not open again (more paragraphs, and so formats, than
// a stored list may hold) is left out with an error naming it and the document; the rest imports.
// At the bound it imports whole.
TEST_F(VTLIDMLImportTest, AStoryOverTheBoundsOfAStoredTextIsLeftOutByName)
{
    // Builds one paragraph element whose content holds the given number of one-letter paragraphs,
    // each ended by a break. The break after the last one adds no empty paragraph, as those at the
    // end are dropped.
    const auto paragraphs = [](int count) {
        QString body;
        // One item is 25 characters long, so 30 for each is enough to fill the string without
        // growing it on the way.
        body.reserve(count * 30);
        for (int i = 0; i < count; ++i)
            body += QStringLiteral("<Content>p</Content><Br/>");
        return paragraph(QStringLiteral("<CharacterStyleRange>%1</CharacterStyleRange>").arg(body));
    };
    Document d;
    // Each paragraph is a format of its own.
    d.stories << Story{QStringLiteral("short"), paragraph(range("kept"))}
              << Story{QStringLiteral("at_bound"), paragraphs(kVTLPersistenceMaximumListEntries - 5)}
              << Story{QStringLiteral("over_bound"), paragraphs(kVTLPersistenceMaximumListEntries + 5)};
    const VTLIDMLImportResult result = parse(document(QStringLiteral("Long Stories.idml"), d));
    ASSERT_EQ(result.stories.size(), 2);
    EXPECT_EQ(result.stories.first().text, QStringLiteral("\nkept"));
    ASSERT_TRUE(result.stories.last().formats);
    EXPECT_LE(result.stories.last().formats->children().size(), kVTLPersistenceMaximumListEntries);
    ASSERT_EQ(result.errors.size(), 1);
    // Description and reason are joined because the test fixes only that the document and the
    // story are named, not which of the two texts names them.
    const QString text = result.errors.first().localizedDescription() + QLatin1Char(' ') + result.errors.first().localizedFailureReason();
    EXPECT_TRUE(text.contains(QLatin1String("Long Stories.idml"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("over_bound"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("at_bound"))) << text.toStdString();
}

// Covers where a linked picture is looked for, what counts as a picture, and which fonts beside
// the document are taken. Nine links go in, one of them twice: two files come out and six are
// refused.
TEST_F(VTLIDMLImportTest, LinksAreRegularImageFilesAtTheirPathOrInLinks)
{
    const QString picture = dir.filePath(QStringLiteral("pictures/photo.png"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(picture).path()));
    ASSERT_TRUE(VTLAssetTest::halvesPicture(40, 30).save(picture, "PNG"));
    const QString docFolder = dir.filePath(QStringLiteral("doc"));
    ASSERT_TRUE(QDir().mkpath(docFolder + QStringLiteral("/Links")));
    // The link to this file names a folder that does not exist, so it can only be found by its
    // file name in the Links folder beside the document.
    ASSERT_TRUE(VTLAssetTest::halvesPicture(20, 20).save(docFolder + QStringLiteral("/Links/only.png"), "PNG"));
    // This file is found in Links too, but its content is no picture, so the suffix alone must not
    // be enough.
    ASSERT_TRUE(VTLTest::writeFile(docFolder + QStringLiteral("/Links/words.png"), "just words, no picture"));
    const QString fifo = dir.filePath(QStringLiteral("pipe.png"));
    // A named pipe exists at its path and has a picture's suffix, but opening it to read waits
    // until something writes to it. The import has to look at the kind of file before it opens it.
    ASSERT_EQ(mkfifo(fifo.toUtf8().constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("folder.png"))));
    // Fonts beside the document: TrueType and OpenType only, no links, no sub-folders.
    const QString fonts = docFolder + QStringLiteral("/Document fonts/");
    // This creates a folder whose name ends like a font file, so a choice by suffix alone would
    // take it.
    ASSERT_TRUE(QDir().mkpath(fonts + QStringLiteral("nested.ttf")));
    // The files hold just the word "font", yet the first two are expected in the result: at this
    // stage fonts are picked by suffix and their data is not checked.
    for (const char* name : {"a.ttf", "b.otf", "c.pfb", "d.txt"})
        ASSERT_TRUE(VTLTest::writeFile(fonts + QLatin1String(name), "font"));
    ASSERT_TRUE(QFile::link(fonts + QStringLiteral("a.ttf"), fonts + QStringLiteral("linked.ttf")));

    const QString absolute = QUrl::fromLocalFile(picture).toString();
    const QString missing = QStringLiteral("file:///nowhere/at/all/missing.png");
    Document d;
    // The device file gives data without end, so it must be refused by its kind, not after
    // reading. The picture's link comes twice to show that a repeated link gives one file.
    d.links << absolute << QStringLiteral("file:///elsewhere/only.png") << missing << absolute
            << QUrl::fromLocalFile(fifo).toString() << QUrl::fromLocalFile(dir.filePath(QStringLiteral("folder.png"))).toString()
            << QStringLiteral("file:///dev/zero") << QStringLiteral("file:///elsewhere/words.png") << QStringLiteral("http://127.0.0.1:9/x.png");
    const QString path = docFolder + QStringLiteral("/Links Doc.idml");
    ASSERT_TRUE(writeDocument(path, d));
    // A pipe read as a link would block for ever: the parse runs aside and must end.
    auto parsed = std::async(std::launch::async, [&] { return parse(path); });
    ASSERT_EQ(parsed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const VTLIDMLImportResult result = parsed.get();

    QStringList files;
    // Paths are made relative to the temporary folder, whose name changes with each run.
    for (const VTLIDMLImportedFile& file : result.files)
        files << QDir(tmp.path()).relativeFilePath(file.url.toLocalFile());
    EXPECT_EQ(files.join(" | ").toStdString(), "pictures/photo.png | doc/Links/only.png | doc/Document fonts/a.ttf | doc/Document fonts/b.otf");
    QStringList refused;
    for (const VTLError& error : result.errors) {
        EXPECT_EQ(error.code(), kVTLErrorAssetImportingMissingAssetErrorCode);
        refused << error.localizedDescription();
    }
    // The refused links are expected in the document's order, since the loop below compares them
    // by position.
    const QStringList expected{missing, QUrl::fromLocalFile(fifo).toString(),
                               QUrl::fromLocalFile(dir.filePath(QStringLiteral("folder.png"))).toString(), "file:///dev/zero",
                               "file:///elsewhere/words.png", "http://127.0.0.1:9/x.png"};
    // The sizes must agree before the loop, which reads both lists with the same index.
    ASSERT_EQ(refused.size(), expected.size()) << refused.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(refused.at(i).contains(expected.at(i))) << refused.at(i).toStdString();
}

namespace {

// Adds nothing to the shared project fixture and only gives these tests a suite name of their own.
class VTLIDMLProjectTest : public VTLAssetTest::AssetProjectFixture
{
};

} // namespace

// Follows one document through the bulk import into a project, then saves, closes and reopens the
// project. It checks the folder, the tags and their order and colour, and that the texts outlive
// the save.
TEST_F(VTLIDMLProjectTest, ADocumentLandsInOneFolderWithItsTagsAndKeepsItsTextsAfterReopening)
{
    const VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    const auto collection = collectionOf(project);
    const QString picture = dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(VTLAssetTest::halvesPicture(60, 40).save(picture, "PNG"));

    Document d;
    d.stories << Story{QStringLiteral("u1"), paragraph(range("Interview text", "PointSize=\"14\""))}
              << Story{QStringLiteral("u2"), paragraph(range("Caption"))};
    // The ending "_3" is read as a position: the tag is to arrive as "Interview" with the order 3.
    // "Photo" has no such ending and keeps its name. One colour is given by name and the other as
    // three numbers.
    d.tags = QStringLiteral("<XMLTag Self=\"XMLTag/Interview_3\" Name=\"Interview_3\"><Properties><TagColor type=\"enumeration\">"
                            "LightBlue</TagColor></Properties></XMLTag>"
                            "<XMLTag Self=\"XMLTag/Photo\" Name=\"Photo\"><Properties><TagColor type=\"list\"><ListItem type=\"double\">"
                            "255</ListItem><ListItem type=\"double\">0</ListItem><ListItem type=\"double\">0</ListItem></TagColor>"
                            "</Properties></XMLTag>");
    // These elements tie a tag to content through its identifier: "u1" is the first story and
    // "img0" the linked picture. Nothing refers to "u2", so the caption must arrive without a tag.
    d.backing = QStringLiteral("<XMLElement Self=\"x1\" MarkupTag=\"XMLTag/Interview_3\" XMLContent=\"u1\"/>"
                               "<XMLElement Self=\"x2\" MarkupTag=\"XMLTag/Photo\" XMLContent=\"img0\"/>");
    d.links << QUrl::fromLocalFile(picture).toString();
    const QString path = dir.filePath(QStringLiteral("Spring Issue.idml"));
    ASSERT_TRUE(writeDocument(path, d));

    const auto manager = std::make_shared<VTLAssetImportingManager>(collection);
    ASSERT_TRUE(manager->canImportFromURL(QUrl::fromLocalFile(path)));
    const auto task = VTLAssetBulkImportTask::create(manager, {QUrl::fromLocalFile(path)});
    ASSERT_TRUE(task);
    bool done = false;
    QList<VTLAssetPtr> assets;
    QList<VTLError> errors;
    bool grouped = true;
    // The block writes to the locals above by reference, so the test must not go on to read them
    // before done is set. The grouping is asked of the task here, where the block is handed it.
    task->beginImportingWithFinishBlock([&](VTLAssetBulkImportTask& run, const QList<VTLAssetPtr>& added, const QList<VTLError>& found) {
        done = true;
        assets = added;
        errors = found;
        for (const VTLAssetPtr& asset : added)
            grouped = grouped && run.isAssetOfNamedGroup(asset);
    });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return done; }, 60000));
    EXPECT_TRUE(errors.isEmpty()) << errors.value(0).localizedDescription().toStdString();
    // Two stories and one picture.
    ASSERT_EQ(assets.size(), 3);
    EXPECT_TRUE(grouped);

    // One folder named after the document holds all three.
    std::shared_ptr<VTLAssetSourceListHierarchyItem> folder;
    // The children can be of other types, so each is cast before its name is compared. The folder
    // takes the file's name without ".idml".
    for (const auto& child : collection->assetHierarchy()->children())
        if (auto item = std::dynamic_pointer_cast<VTLAssetSourceListHierarchyItem>(child); item && item->name() == QStringLiteral("Spring Issue"))
            folder = item;
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->representedIdentifiers().size(), 3);

    // Kept by identifier so that each text can be found again in the reopened project.
    QHash<QString, QString> texts;
    for (const VTLAssetPtr& asset : assets) {
        EXPECT_TRUE(folder->containsRepresentedIdentifier(asset->identifier()));
        const QList<VTLAssetTagPtr> tags = VTLAssetTagsOfAsset(*asset);
        if (auto text = std::dynamic_pointer_cast<VTLTextAsset>(asset)) {
            texts.insert(asset->identifier(), text->textContent());
            // The stored text keeps the line feed of its first paragraph, while the title made
            // from it does not.
            if (text->textContent() == QStringLiteral("\nInterview text")) {
                ASSERT_EQ(tags.size(), 1);
                EXPECT_EQ(tags.first()->name(), QStringLiteral("Interview"));
                EXPECT_EQ(tags.first()->order(), 3u);
                EXPECT_EQ(text->title(), QStringLiteral("Interview text"));
            } else {
                EXPECT_TRUE(tags.isEmpty());
            }
        } else {
            EXPECT_TRUE(std::dynamic_pointer_cast<VTLImageAsset>(asset));
            ASSERT_EQ(tags.size(), 1);
            EXPECT_EQ(tags.first()->name(), QStringLiteral("Photo"));
            EXPECT_EQ(tags.first()->color(), QColor(255, 0, 0));
        }
    }
    // Iterating a QHash yields its values in no fixed order, so the texts are compared as sets.
    EXPECT_EQ(QSet<QString>(texts.begin(), texts.end()), QSet<QString>({"\nInterview text", "\nCaption"}));

    const QString package = dir.filePath(QStringLiteral("idml.vantolo"));
    ASSERT_TRUE(saveAs(project, package));
    // The project is closed before the package is opened, so the texts checked below come from
    // what was saved.
    controller.closeDocument(project);
    const VTLDocumentPtr reopened = open(package);
    ASSERT_TRUE(reopened);
    for (auto it = texts.constBegin(); it != texts.constEnd(); ++it) {
        const auto text = std::dynamic_pointer_cast<VTLTextAsset>(collectionOf(reopened)->assetForIdentifier(it.key()));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->textContent(), it.value());
        // A text could come back right and still have lost its formatting, so the format list must
        // be there and hold at least one format.
        EXPECT_TRUE(text->textFormatList() && text->textFormatList()->numFormats() > 0);
    }
}

// A face the machine does not have, named by both stories of a document dropped into a project:
// the run reports it once, and both stories land with their text and the face kept by name.
TEST_F(VTLIDMLProjectTest, AMissingFaceThroughTheBulkImportIsReportedOnceAndTheStoriesLand)
{
    const VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    const auto collection = collectionOf(project);
    Document d;
    const QString font = QStringLiteral("<AppliedFont type=\"string\">Nonexistent Vantolo Family</AppliedFont>");
    d.stories << Story{QStringLiteral("u1"), paragraph(range("First story", "FontStyle=\"Regular\"", font))}
              << Story{QStringLiteral("u2"), paragraph(range("Second story", "FontStyle=\"Regular\"", font))};
    const QString path = dir.filePath(QStringLiteral("Faces.idml"));
    ASSERT_TRUE(writeDocument(path, d));

    const auto task = VTLAssetBulkImportTask::create(std::make_shared<VTLAssetImportingManager>(collection), {QUrl::fromLocalFile(path)});
    ASSERT_TRUE(task);
    bool done = false;
    QList<VTLAssetPtr> assets;
    QList<VTLError> errors;
    task->beginImportingWithFinishBlock([&](VTLAssetBulkImportTask&, const QList<VTLAssetPtr>& added, const QList<VTLError>& found) {
        done = true;
        assets = added;
        errors = found;
    });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return done; }, 60000));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first().code(), kVTLErrorAssetImportingMissingFontErrorCode);
    EXPECT_TRUE(errors.first().localizedDescription().contains(QStringLiteral("Nonexistent Vantolo Family Regular")));
    ASSERT_EQ(assets.size(), 2);
    QStringList texts;
    for (const VTLAssetPtr& asset : assets) {
        const auto text = std::dynamic_pointer_cast<VTLTextAsset>(asset);
        ASSERT_TRUE(text);
        EXPECT_TRUE(collection->assetForIdentifier(text->identifier()));
        texts << text->textContent();
        bool named = false;
        // One format carrying the name is enough; the list also holds others, such as those for
        // paragraphs, that need not have it.
        for (const VTLContentTextFormatPtr& format : text->textFormatList()->formats())
            named = named || format->formatAttributes().value(QStringLiteral("fTempMissingErrorFont")).toString()
                                 == QStringLiteral("Nonexistent Vantolo Family Regular");
        EXPECT_TRUE(named) << text->textContent().toStdString();
    }
    // Sorted so that the check does not depend on the order in which the two stories became
    // assets.
    texts.sort();
    EXPECT_EQ(texts, QStringList({QStringLiteral("\nFirst story"), QStringLiteral("\nSecond story")}));
}

// Watches the notice for a finished font import: one arrives for a good font, on the main thread
// and once the asset no longer counts as importing, and none for a damaged one.
TEST_F(VTLIDMLProjectTest, TheFontImportedNoticeComesAfterTheCopyOnTheMainThreadAndOnlyOnSuccess)
{
    const VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(project);
    const auto collection = collectionOf(project);
    struct Notice
    {
        bool mainThread = false;
        bool copied = false;
    };
    QList<Notice> notices;
    const VTLObserverToken token = VTLNotificationCenter::defaultCenter().addObserver(
        VTLFontAssetDidFinishImportingNotification, nullptr, [&](const VTLNotification& notification) {
            const auto* asset = static_cast<const VTLFontAsset*>(notification.object);
            // Thread and import state are recorded inside the handler, because after the import
            // has returned they would no longer show how things stood when the notice came.
            notices << Notice{VTLDispatchQueue::isMainThread(), asset && !asset->isImporting()};
        });
    const QString good = dir.filePath(QStringLiteral("Notice.ttf"));
    ASSERT_TRUE(VTLAssetTest::writeRenamedFont(good, VTLAssetTest::kTrueTypeFont, QStringLiteral("VantoloNoticeSans")));
    ASSERT_TRUE(VTLAssetTest::importFontFile(collection, good));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().mainThread);
    EXPECT_TRUE(notices.first().copied);

    const QString damaged = dir.filePath(QStringLiteral("Damaged.ttf"));
    ASSERT_TRUE(VTLTest::writeFile(damaged, "not a font at all"));
    QList<VTLError> errors;
    EXPECT_FALSE(VTLAssetTest::importFontFile(collection, damaged, &errors));
    EXPECT_FALSE(errors.isEmpty());
    // Still the one notice from the good font, so the failed import posted none.
    EXPECT_EQ(notices.size(), 1);
}
