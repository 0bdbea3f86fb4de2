/*
 * Checks the export of tracked fonts as WOFF files with a style sheet of @font-face rules. The
 * tests build trackers from faces installed on the machine, run the exporter into temporary
 * folders and read the results back with independent means: the woff2sfnt program decodes the
 * fonts, and the web engine parses the sheet. They cover the naming of files, the content of the
 * fonts, failures of single fonts, and names or links that could lead a write out of the folder.
 * The faces must be installed and woff2sfnt must be on the search path, or the tests that use them
 * fail.
 */
#include "export/VTLFontExporter.h"

#include "common/VTLTestSupport.h"
#include "foundation/VTLError.h"
#include "graphics/VTLFontLookup.h"
#include "graphics/VTLSfnt.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QWebPage>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace VTLFontFormatKeys;

namespace {

// Goes through the same text attributes that content carries, so the tracker's own font lookup
// picks the platform font. `face` may be a PostScript name or a family name; the tests use both.
VTLTrackedFontPtr trackedFontForFace(const char* face, bool bold = false, bool italic = false)
{
    return VTLTrackedFont::trackedFontForContentTextAttributes(
        {{fontFace, face}, {fontWeight, bold ? "bold" : "normal"}, {fontStyle, italic ? "italic" : "normal"}},
        QStringLiteral("box-1"));
}

VTLFontTrackerPtr fontTrackerWith(const QList<VTLTrackedFontPtr>& fonts)
{
    auto tracker = std::make_shared<VTLFontTracker>();
    tracker->setTrackedFonts(fonts);
    return tracker;
}

// Tag -> bytes of every table of an sfnt file.
QMap<QByteArray, QByteArray> sfntTablesOf(const QByteArray& sfnt)
{
    // An sfnt file opens with a 12-byte header holding the table count at byte 4, followed by
    // 16-byte records of tag, checksum, offset and length. The checksum is passed over.
    QMap<QByteArray, QByteArray> tables;
    if (sfnt.size() < 12)
        return tables;
    const auto* p = reinterpret_cast<const uchar*>(sfnt.constData());
    const int count = qFromBigEndian<quint16>(p + 4);
    // Each record must lie wholly inside the data: the first one needs 28 bytes, the second 44. A
    // cut-off directory ends the loop with the tables found so far.
    for (int i = 0; i < count && 12 + 16 * (i + 1) <= sfnt.size(); ++i) {
        const uchar* entry = p + 12 + 16 * i;
        const quint32 offset = qFromBigEndian<quint32>(entry + 8), length = qFromBigEndian<quint32>(entry + 12);
        // The sum is taken in 64 bits, as two 32-bit values could wrap round and pass the check. A
        // table reaching past the end is left out.
        if (quint64(offset) + length <= quint64(sfnt.size()))
            tables.insert(QByteArray(reinterpret_cast<const char*>(entry), 4), sfnt.mid(int(offset), int(length)));
    }
    return tables;
}

// Runs woff2sfnt, which prints the decoded font on standard output. Empty bytes stand for a
// program that cannot start, fails or takes more than 20 seconds; sfntTablesOf then returns no
// tables and the comparison fails.
QByteArray decodedWoffFile(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("woff2sfnt"), {path});
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

QByteArray fontTestFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Folders are listed as well as files, so a test can tell that not even an empty folder was made.
QStringList fontTestFilesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// The family of every @font-face rule of `css`, as the web engine parses the sheet.
QStringList parsedFontFaceRules(const QString& css)
{
    QWebPage page;
    bool loaded = false;
    // Connected before setHtml, so the signal is caught even if loading finishes within that call.
    QObject::connect(page.mainFrame(), &QWebFrame::loadFinished, [&loaded](bool) { loaded = true; });
    page.mainFrame()->setHtml(QStringLiteral("<html><head><style>") + css + QStringLiteral("</style></head></html>"));
    VTLTest::waitUntil([&] { return loaded; }, 10000);
    // Each rule comes back as type:family|src, for example 5:Face|url(...), where 5 is the DOM's
    // number for a @font-face rule. Other kinds of rule are kept, so that one slipping into the
    // sheet can be noticed.
    return page.mainFrame()
        ->evaluateJavaScript(QStringLiteral(
            "Array.prototype.map.call(document.styleSheets[0].cssRules, function (r) {"
            "  return r.type + ':' + r.style.getPropertyValue('font-family') + '|' + r.style.getPropertyValue('src'); })"))
        .toStringList();
}

} // namespace

TEST(VTLFontExporter, FileNamesAndRules)
{
    struct Case { QString postscriptName; QString file; };
    // Each character outside the plain set becomes one underscore, so two blanks give two and the
    // emoji gives one although it takes two UTF-16 units. A leading dot is replaced too, which
    // would otherwise make a hidden file; later dots stay.
    const Case cases[] = {
        {"Helvetica-Bold", "Helvetica-Bold.woff"},
        {"Two  Blanks", "Two__Blanks.woff"},
        {"../../etc/x'y", "_._.._etc_x_y.woff"},
        {".hidden", "_hidden.woff"},
        {"Caf\u00e9\U0001F600", "Caf__.woff"},
        {"a\\b\"c<d>e\nf", "a_b_c_d_e_f.woff"},
    };
    for (const Case& c : cases) {
        VTLTrackedFont font;
        font.setFontName(QStringLiteral("Face"));
        font.setPostscriptName(c.postscriptName);
        EXPECT_EQ(VTLFontExporter::exportedFontNameForTrackedFont(font), c.file) << c.postscriptName.toStdString();
    }
    VTLTrackedFont nameless;
    // With neither name set there is still a usable file name.
    EXPECT_EQ(VTLFontExporter::exportedFontNameForTrackedFont(nameless), "font.woff");
    VTLTrackedFont longName;
    longName.setPostscriptName(QString(1000, QLatin1Char('x')));
    // The limit is counted in UTF-8 bytes and includes the extension, as file systems commonly
    // limit a name to 255 bytes.
    EXPECT_LE(VTLFontExporter::exportedFontNameForTrackedFont(longName).toUtf8().size(), 200);

    EXPECT_EQ(VTLFontExporter::fontFaceRule("Helvetica-Bold", "Helvetica-Bold.woff", true, false),
              "@font-face{font-family:'Helvetica-Bold';src:url('Helvetica-Bold.woff');font-weight:bold;font-style:normal;}");
    EXPECT_EQ(VTLFontExporter::fontFaceRule("A", "A.woff", false, true),
              "@font-face{font-family:'A';src:url('A.woff');font-weight:normal;font-style:italic;}");
    // Hex escapes end with a blank, or a following hex digit would be read as part of them.
    // Escaping the angle brackets keeps a name from closing an HTML style element that holds the
    // sheet.
    EXPECT_EQ(VTLFontExporter::escapedCSSStringContent("it's \\ </style>\n"), "it\\'s \\\\ \\3c /style\\3e \\a ");

    // Names that come out equal, also in another case, get files of their own; one name, one file.
    QList<VTLTrackedFontPtr> fonts;
    // The first three names all turn into a_b if case is ignored, and the fourth repeats the
    // second.
    const char* names[] = {"A'B", "A_B", "a/b", "A_B"};
    for (int i = 0; i < 4; ++i) {
        auto font = std::make_shared<VTLTrackedFont>();
        font->setFontName(QStringLiteral("Face"));
        font->setPostscriptName(QLatin1String(names[i]));
        font->setFmtMd5Hash(quint64(i + 1) << 20);
        // The fourth font differs from the second in hash and weight, so what they have in common
        // is the PostScript name, and that alone must give them the same file.
        font->setBold(i == 3);
        font->addAffectedBoxIdentifier(QStringLiteral("box"));
        fonts << font;
    }
    // The map goes from a font's identifier to its file. The first taker keeps A_B.woff, and the
    // next two names get -2 and -3 even though a_b differs in case, since some file systems would
    // treat them as one file.
    const QHash<QString, QString> files = VTLFontExporter(fontTrackerWith(fonts)).exportedFontNames();
    EXPECT_EQ(files.value(fonts[0]->identifier()), "A_B.woff");
    EXPECT_EQ(files.value(fonts[1]->identifier()), "A_B-2.woff");
    EXPECT_EQ(files.value(fonts[2]->identifier()), "a_b-3.woff");
    EXPECT_EQ(files.value(fonts[3]->identifier()), "A_B-2.woff");
}

// Every WOFF decodes back to its source's tables; the sheet holds one rule per font, in order.
TEST(VTLFontExporter, WritesWoffFilesThatDecodeToTheirSources)
{
    // The mix covers sans and serif faces and the four combinations of bold and italic, so that
    // each weight and style value reaches a rule.
    const QList<VTLTrackedFontPtr> fonts = {trackedFontForFace("DejaVuSans"), trackedFontForFace("DejaVuSans-Bold", true),
                                            trackedFontForFace("DejaVuSerif-Italic", false, true),
                                            trackedFontForFace("LiberationSans-BoldItalic", true, true),
                                            trackedFontForFace("LiberationSerif")};
    const VTLFontTrackerPtr tracker = fontTrackerWith(fonts);
    const VTLFontExporter exporter(tracker);
    QTemporaryDir dir;
    // The folder does not exist yet; writeFontsAndStyleSheet has to make it.
    const QString folder = dir.path() + QStringLiteral("/fonts");
    QList<VTLError> errors;
    ASSERT_TRUE(exporter.writeFontsAndStyleSheet(QUrl::fromLocalFile(folder), kVTLFontExporterDefaultStyleSheetName,
                                                 true, &errors));
    EXPECT_TRUE(errors.isEmpty());

    // Rules are joined by line breaks with none at the end, so the number of pieces equals the
    // number of fonts.
    const QStringList rules = QString::fromUtf8(fontTestFileBytes(folder + "/custom-fonts.css")).split('\n');
    // The order of the rules is taken from the tracker, which need not keep the order in which the
    // fonts were handed over.
    const QList<VTLTrackedFontPtr> ordered = tracker->allTrackedFonts();
    ASSERT_EQ(rules.size(), ordered.size());
    const QHash<QString, QString> names = exporter.exportedFontNames();
    QStringList expectedFiles;
    for (int i = 0; i < ordered.size(); ++i) {
        const VTLTrackedFontPtr& font = ordered[i];
        const QString file = names.value(font->identifier());
        EXPECT_EQ(file, font->postscriptName() + ".woff");
        // Makes sure that the lookup found the face asked for and not a substitute, which would
        // make the comparison below meaningless.
        EXPECT_EQ(font->font().fontName(), font->postscriptName());
        EXPECT_EQ(rules[i], VTLFontExporter::fontFaceRule(font->postscriptName(), file, font->isBold(), font->isItalic()));
        expectedFiles << file;

        // The woffer repairs vertical metrics and hinting ranges in memory before encoding.
        QByteArray sourceBytes = fontTestFileBytes(font->font().fileURL().toLocalFile());
        // The same two repairs are made in place on the source bytes, and must come before the
        // tables are cut out, or the comparison would report changes that the exporter makes on
        // purpose.
        auto* p = reinterpret_cast<uint8_t*>(sourceBytes.data());
        VTLFontFixVerticalMetricsForTTF_OTF_Font(p, size_t(sourceBytes.size()));
        VTLFontFixOverzealousGaspTable(p, size_t(sourceBytes.size()));
        const QMap<QByteArray, QByteArray> source = sfntTablesOf(sourceBytes);
        QMap<QByteArray, QByteArray> decoded = sfntTablesOf(decodedWoffFile(folder + '/' + file));
        // An unreadable source would leave nothing to compare, and the loop below would pass
        // without checking anything.
        ASSERT_FALSE(source.isEmpty());
        // Equal key lists mean that no table was dropped or added; the loop then compares their
        // bytes.
        EXPECT_EQ(decoded.keys(), source.keys()) << file.toStdString();
        for (auto it = source.constBegin(); it != source.constEnd(); ++it) {
            QByteArray table = decoded.value(it.key());
            if (it.key() == "head" && table.size() >= 12)  // the checksum adjustment is recomputed
                table.replace(8, 4, it.value().mid(8, 4));
            EXPECT_EQ(table, it.value()) << file.toStdString() << " " << it.key().constData();
        }
    }
    expectedFiles << "custom-fonts.css";
    // Sorted again because the listing is sorted and the sheet was appended last.
    expectedFiles.sort();
    EXPECT_EQ(fontTestFilesBelow(folder), expectedFiles);

    // No fonts: no rules, no errors, an empty sheet.
    QTemporaryDir empty;
    errors.clear();
    EXPECT_TRUE(VTLFontExporter(fontTrackerWith({})).writeFontsAndStyleSheet(QUrl::fromLocalFile(empty.path()),
                                                                         "custom-fonts.css", true, &errors));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(fontTestFilesBelow(empty.path()), QStringList{"custom-fonts.css"});
    EXPECT_TRUE(fontTestFileBytes(empty.path() + "/custom-fonts.css").isEmpty());
}

// A font that fails gives one error naming it; the fonts after it are still written.
TEST(VTLFontExporter, AFailingFontGivesOneErrorAndTheOthersAreWritten)
{
    // A face neither this machine nor a substitute provides (a face it lacks is exported as the
    // substitute the tracker found for it).
    const VTLTrackedFontPtr missing = trackedFontForFace("No Such Font Anywhere");
    // Without a PostScript name the error has to identify the font by its face name, which is
    // looked for below.
    missing->setPostscriptName(QString());
    const VTLTrackedFontPtr blocked = trackedFontForFace("DejaVu Sans Mono");
    const VTLTrackedFontPtr fine = trackedFontForFace("Liberation Mono");
    const VTLFontExporter exporter(fontTrackerWith({missing, blocked, fine}));
    QTemporaryDir dir;
    // A folder standing where the WOFF file goes: the rename into place fails.
    ASSERT_TRUE(QDir(dir.path()).mkpath(blocked->postscriptName() + ".woff/keep"));

    QList<VTLError> errors;
    // One call meets a font that cannot be found, one that cannot be put in place and one that
    // works, in that order, so the last shows that the export went on after two failures.
    const QStringList rules = exporter.exportFontsWithBaseURL(QUrl::fromLocalFile(dir.path()), {}, &errors);
    ASSERT_EQ(errors.size(), 2);
    ASSERT_EQ(rules.size(), 1);
    EXPECT_TRUE(rules[0].contains("'LiberationMono'"));
    EXPECT_TRUE(QFile::exists(dir.path() + "/LiberationMono.woff"));
    // Description and reason are joined because the checks below do not care which of the two
    // carries the name.
    QStringList texts;
    for (const VTLError& e : errors)
        texts << e.localizedDescription() + ' ' + e.localizedFailureReason();
    const QString all = texts.join('\n');
    EXPECT_TRUE(all.contains(missing->fontName())) << all.toStdString();
    EXPECT_TRUE(all.contains(blocked->postscriptName() + ".woff")) << all.toStdString();
    // The folder in the way is still there with its content, and no half-written temporary file is
    // left beside it.
    EXPECT_EQ(fontTestFilesBelow(dir.path()), QStringList({"DejaVuSansMono.woff", "DejaVuSansMono.woff/keep", "LiberationMono.woff"}));

    // The recipe reports the same errors and still writes the sheet with the fonts that worked.
    errors.clear();
    // The result is false although the sheet was written, so false does not mean that there is no
    // output. The second run also replaces the LiberationMono.woff of the first.
    EXPECT_FALSE(exporter.writeFontsAndStyleSheet(QUrl::fromLocalFile(dir.path()), "fonts.css", true, &errors));
    EXPECT_EQ(errors.size(), 2);
    EXPECT_EQ(QString::fromUtf8(fontTestFileBytes(dir.path() + "/fonts.css")), rules[0]);

    // No folder (or not a local one): one error, nothing written anywhere.
    errors.clear();
    EXPECT_TRUE(exporter.exportFontsWithBaseURL(QUrl("https://127.0.0.1/fonts"), {}, &errors).isEmpty());
    EXPECT_EQ(errors.size(), 1);
    errors.clear();
    // Unlike writeFontsAndStyleSheet, this method expects its folder to exist and does not make
    // it.
    EXPECT_TRUE(exporter.exportFontsWithBaseURL(QUrl::fromLocalFile(dir.path() + "/missing"), {}, &errors).isEmpty());
    EXPECT_EQ(errors.size(), 1);
    EXPECT_FALSE(QFile::exists(dir.path() + "/missing"));

    // Skipped by its platform font's name: no file, no rule, no error.
    errors.clear();
    QTemporaryDir skipping;
    // The set holds the platform font's name, LiberationMono, while the font was asked for as
    // "Liberation Mono".
    EXPECT_TRUE(VTLFontExporter(fontTrackerWith({fine})).exportFontsWithBaseURL(QUrl::fromLocalFile(skipping.path()),
                                                                            {"LiberationMono"}, &errors).isEmpty());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(fontTestFilesBelow(skipping.path()).isEmpty());
}

// A hostile PostScript name writes nothing outside the fonts folder and the sheet keeps the family.
TEST(VTLFontExporter, HostileNamesStayInsideTheFolderAndTheSheet)
{
    // Each part aims at another layer: the ../ steps at the file path, the quote, bracket and
    // braces at the CSS rule, the end tag at the HTML around the sheet, and the final backslash at
    // the rule's closing quote.
    const QString hostile = QStringLiteral("../x'/../../Evil');}body{color:red}</style>\\");
    // The face is a real one and its PostScript name alone is replaced, so the export gets as far
    // as writing a file under that name.
    const VTLTrackedFontPtr evil = trackedFontForFace("DejaVu Sans");
    evil->setPostscriptName(hostile);
    const VTLTrackedFontPtr plain = trackedFontForFace("DejaVu Serif", true);
    QTemporaryDir dir;
    const QString folder = dir.path() + "/export/fonts";
    QList<VTLError> errors;
    ASSERT_TRUE(VTLFontExporter(fontTrackerWith({evil, plain})).writeFontsAndStyleSheet(QUrl::fromLocalFile(folder),
                                                                                    "custom-fonts.css", true, &errors));
    // The listing starts two levels above the fonts, because the ../ steps in the name, followed
    // from export/fonts, end at Evil directly in the temporary folder.
    const QStringList all = fontTestFilesBelow(dir.path());
    for (const QString& file : all)
        EXPECT_TRUE(file == "export" || file.startsWith("export/fonts")) << file.toStdString();
    EXPECT_EQ(all.size(), 5);  // export, export/fonts, two fonts, the sheet

    const QString css = QString::fromUtf8(fontTestFileBytes(folder + "/custom-fonts.css"));
    const QStringList parsed = parsedFontFaceRules(css);
    // Had the quote ended the string early, the body rule inside the name would be parsed as a
    // rule of its own or a font rule would be lost.
    ASSERT_EQ(parsed.size(), 2) << css.toStdString();
    QStringList families;
    for (const QString& rule : parsed) {
        EXPECT_TRUE(rule.startsWith("5:")) << rule.toStdString();  // @font-face rules only
        // mid(2) drops the leading "5:", and the part before the bar is the family.
        families << rule.mid(2).section('|', 0, 0);
        const QString src = rule.section('|', 1);
        // Takes what stands between the brackets of url(...) and drops the quotes, which the
        // engine may or may not write.
        const QString file = src.section('(', 1).section(')', 0, 0).remove('\'').remove('"');
        EXPECT_FALSE(file.contains('/')) << src.toStdString();
        // The engine may report the address percent-encoded, so it is decoded before the file is
        // looked for.
        EXPECT_TRUE(QFile::exists(folder + '/' + QUrl::fromPercentEncoding(file.toUtf8()))) << src.toStdString();
    }
    // The engine reports the family as it read it; unquote its serialised form.
    bool found = false;
    for (QString family : families) {
        if (family.startsWith('\'') || family.startsWith('"'))
            family = family.mid(1, family.size() - 2).replace("\\'", "'").replace("\\\"", "\"").replace("\\\\", "\\");
        // The family must equal the name exactly: characters are replaced in the file name but
        // merely escaped in the sheet.
        found = found || family == hostile;
    }
    EXPECT_TRUE(found) << families.join(" / ").toStdString();

    // Links standing where a font and the sheet go are replaced, never written through.
    QTemporaryDir linked;
    // Both links lead to this file, so a write through either of them would change its content.
    const QString decoy = linked.path() + "/decoy";
    QFile decoyFile(decoy);
    ASSERT_TRUE(decoyFile.open(QIODevice::WriteOnly) && decoyFile.write("keep") == 4);
    decoyFile.close();
    ASSERT_TRUE(QDir().mkpath(linked.path() + "/fonts"));
    ASSERT_TRUE(QFile::link(decoy, linked.path() + "/fonts/DejaVuSerif.woff"));
    ASSERT_TRUE(QFile::link(decoy, linked.path() + "/fonts/custom-fonts.css"));
    errors.clear();
    EXPECT_TRUE(VTLFontExporter(fontTrackerWith({plain})).writeFontsAndStyleSheet(
        QUrl::fromLocalFile(linked.path() + "/fonts"), "custom-fonts.css", true, &errors));
    // Three things together show a replacement: the decoy is unchanged, the links are gone, and
    // the font in their place decodes.
    EXPECT_EQ(fontTestFileBytes(decoy), "keep");
    EXPECT_FALSE(QFileInfo(linked.path() + "/fonts/DejaVuSerif.woff").isSymLink());
    EXPECT_FALSE(QFileInfo(linked.path() + "/fonts/custom-fonts.css").isSymLink());
    EXPECT_FALSE(decodedWoffFile(linked.path() + "/fonts/DejaVuSerif.woff").isEmpty());

    // A style sheet name that is not one plain name is refused, and nothing is written.
    for (const char* name : {"../x.css", "/tmp/x.css", "a/b.css", "..", ""}) {
        QTemporaryDir refused;
        errors.clear();
        EXPECT_FALSE(VTLFontExporter(fontTrackerWith({plain})).writeFontsAndStyleSheet(
            QUrl::fromLocalFile(refused.path() + "/fonts"), name, true, &errors))
            << name;
        ASSERT_EQ(errors.size(), 1);
        // The listing includes folders, so an empty one proves that the name is checked before the
        // fonts folder is made.
        EXPECT_TRUE(fontTestFilesBelow(refused.path()).isEmpty()) << name;
    }
}
