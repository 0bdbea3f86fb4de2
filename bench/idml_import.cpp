// Reading an IDML document into text assets, as a drop on the asset window does before the files
// are copied: an IDML of 300 stories (4 MB of text, 40,000 style ranges with styles based on
// others, nested styles and colours, 500 links to small PNG files) made here, read by our reader
// on a worker (stories converted and cut into paragraphs, every link checked) and its text assets
// made on the main thread. In the same process and run, the reference unzips the same entries with
// libzip and reads every node of each with libxml2's streaming reader. Prints both times (median
// of the rounds) and their ratio (the goal is at most 3), then the same by the processor time of
// all the process's threads (steadier on a shared machine).
//
//   vtl_bench_idml_import [rounds]      (default 5)
//   VTL_BENCH_IDML_PHASES=1 also prints one run's phases on one thread: reading, stories, their
//   collapsed format lists (and the same the long way: a list of the runs, then collapsed), links,
//   the worker's whole parse and the main thread's text assets; with VTL_BENCH_IDML_DUMP=FILE
//   also writes every text asset's title, text and runs there, to compare two builds' output.
#include "common/VTLBenchSupport.h"

#include "assets/VTLAssetBulkImportTask.h"
#include "assets/VTLAssetServices.h"
#include "assets/VTLIDMLImportManager.h"
#include "assets/VTLTextAsset.h"
#include "text/VTLContentTextFormatList.h"
#include "web/VTLWebEngineProcess.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <libxml/xmlreader.h>
#include <zip.h>

#include <cstdio>
#include <vector>

namespace {

// The two-string form of arg() fills %1 and %2 in a single pass, so percent signs inside the
// content, such as escapes in a link's URL, are left alone. The root name goes in twice: "Story"
// gives an idPkg:Story element around the content.
QByteArray part(const char* root, const QString& content)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<idPkg:%1 "
                          "xmlns:idPkg=\"http://ns.adobe.com/AdobeInDesign/idml/1.0/packaging\" DOMVersion=\"18.0\">%2</idPkg:%1>")
        .arg(QLatin1String(root), content)
        .toUtf8();
}

// Draws words until at least length UTF-16 units are there, then cuts to exactly that many, so the
// last word may end in the middle. About one separator in nine is a full stop, which gives the
// text sentence ends for the nested style to stop at. The words with umlauts and accents take more
// bytes in UTF-8 than characters here.
QString words(VTLBench::Random& random, int length)
{
    static const char* vocabulary[] = {"the", "magazine", "issue", "reader", "story", "picture", "editor", "spring", "tablet",
                                       "page", "colour", "interview", "with", "and", "a", "of", "straße", "Ärger", "naïve"};
    QString text;
    while (text.size() < length) {
        // Each word takes one draw and its separator a second one. Adding or reordering draws
        // changes all the text that follows.
        text += QString::fromUtf8(vocabulary[random.next() % (sizeof vocabulary / sizeof *vocabulary)]);
        text += random.next() % 9 == 0 ? QStringLiteral(". ") : QStringLiteral(" ");
    }
    return text.left(length);
}

// The document's entries: 300 stories of about 13,300 characters in 133 ranges each (a paragraph
// break every fifth range), 500 links.
QList<QPair<QString, QByteArray>> documentEntries(const QStringList& links)
{
    // A fixed seed makes the same document in every run, so times and dumps of two builds can be
    // compared. This holds only while the number and order of the draws below stay the same.
    VTLBench::Random random(106);
    QList<QPair<QString, QByteArray>> entries;
    // The list's order becomes the archive's order, and the package format expects the mimetype
    // entry first.
    entries << qMakePair(QStringLiteral("mimetype"), QByteArray("application/vnd.adobe.indesign-idml-package"));
    QString map = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Document xmlns:idPkg=\"http://ns.adobe.com/AdobeInDesign/"
                                 "idml/1.0/packaging\" Self=\"d\"><idPkg:Graphic src=\"Resources/Graphic.xml\"/><idPkg:Styles "
                                 "src=\"Resources/Styles.xml\"/><idPkg:Spread src=\"Spreads/Spread_1.xml\"/>");
    // The story numbers 0 to 299 are used in four places that must agree: the paths here, the text
    // frames' ParentStory, the stories' Self and the entry names. Change the count in all the
    // loops together.
    for (int s = 0; s < 300; ++s)
        map += QStringLiteral("<idPkg:Story src=\"Stories/Story_u%1.xml\"/>").arg(s);
    map += QStringLiteral("</Document>");
    entries << qMakePair(QStringLiteral("designmap.xml"), map.toUtf8());
    // The Self values are what the FillColor attributes of the styles and ranges below refer to.
    // There is one colour for each of three colour spaces, so each conversion gets work.
    entries << qMakePair(QStringLiteral("Resources/Graphic.xml"),
                         part("Graphic", QStringLiteral("<Color Self=\"Color/Red\" Space=\"CMYK\" ColorValue=\"0 100 100 0\"/>"
                                                        "<Color Self=\"Color/Blue\" Space=\"RGB\" ColorValue=\"20 40 200\"/>"
                                                        "<Color Self=\"Color/Lab\" Space=\"LAB\" ColorValue=\"60 40 -50\"/>")));
    // Body takes its point size and alignment from Base through BasedOn, and its nested style puts
    // Lead (bold) on the text up to and including the first sentence end. All stories use Body, so
    // both the inheritance and the search for the sentence's end are part of the measured work.
    entries << qMakePair(
        QStringLiteral("Resources/Styles.xml"),
        part("Styles",
             QStringLiteral(
                 "<RootCharacterStyleGroup><CharacterStyle Self=\"CharacterStyle/Lead\" Name=\"Lead\" FontStyle=\"Bold\"/>"
                 "<CharacterStyle Self=\"CharacterStyle/Quote\" Name=\"Quote\" FontStyle=\"Italic\" FillColor=\"Color/Blue\"/>"
                 "</RootCharacterStyleGroup><RootParagraphStyleGroup>"
                 "<ParagraphStyle Self=\"ParagraphStyle/Base\" Name=\"Base\" PointSize=\"11\" Justification=\"LeftAlign\"><Properties>"
                 "<Leading type=\"enumeration\">Auto</Leading></Properties></ParagraphStyle>"
                 "<ParagraphStyle Self=\"ParagraphStyle/Body\" Name=\"Body\" SpaceAfter=\"6\"><Properties><BasedOn type=\"object\">"
                 "ParagraphStyle/Base</BasedOn><AllNestedStyles type=\"list\"><ListItem type=\"record\"><AppliedCharacterStyle "
                 "type=\"object\">CharacterStyle/Lead</AppliedCharacterStyle><Delimiter type=\"enumeration\">Sentence</Delimiter>"
                 "<Repetition type=\"long\">1</Repetition><Inclusive type=\"boolean\">true</Inclusive></ListItem></AllNestedStyles>"
                 "</Properties></ParagraphStyle></RootParagraphStyleGroup>")));
    QString spread = QStringLiteral("<Spread Self=\"sp\">");
    for (int s = 0; s < 300; ++s)
        spread += QStringLiteral("<TextFrame Self=\"tf%1\" ParentStory=\"u%1\"/>").arg(s);
    // The number is filled in first and the link last, so a percent escape in the link can't be
    // taken for a place marker. For i = 7 the elements are r7, i7 and l7.
    for (int i = 0; i < links.size(); ++i)
        spread += QStringLiteral("<Rectangle Self=\"r%1\"><Image Self=\"i%1\"><Link Self=\"l%1\" LinkResourceURI=\"%2\"/></Image></Rectangle>")
                      .arg(i)
                      .arg(links.at(i));
    spread += QStringLiteral("</Spread>");
    entries << qMakePair(QStringLiteral("Spreads/Spread_1.xml"), part("Spread", spread));
    // The empty entry leaves a range with its paragraph style alone. The draw below is taken
    // modulo 6, the number of entries here, so the two must change together.
    static const char* attributes[] = {"", "PointSize=\"14\"", "FillColor=\"Color/Red\" FillTint=\"60\"", "AppliedCharacterStyle=\"CharacterStyle/Quote\"",
                                       "Capitalization=\"AllCaps\"", "Underline=\"true\" FillColor=\"Color/Lab\""};
    for (int s = 0; s < 300; ++s) {
        QString story = QStringLiteral("<Story Self=\"u%1\"><ParagraphStyleRange AppliedParagraphStyle=\"ParagraphStyle/Body\">").arg(s);
        for (int r = 0; r < 133; ++r) {
            QString text = words(random, 100);
            // The present vocabulary has no ampersand, so this changes nothing now; it keeps the
            // XML well formed if a word with one is added.
            text.replace(QLatin1Char('&'), QLatin1String("&amp;"));
            // Breaks follow ranges 4, 9 and so on up to 129, which makes 26 of them. A story
            // therefore has 27 paragraphs: 26 of five ranges and a last one of three (130 to 132)
            // without a break.
            story += QStringLiteral("<CharacterStyleRange %1><Content>%2</Content>%3</CharacterStyleRange>")
                         .arg(QLatin1String(attributes[random.next() % 6]), text, r % 5 == 4 ? QStringLiteral("<Br/>") : QString());
        }
        story += QStringLiteral("</ParagraphStyleRange></Story>");
        entries << qMakePair(QStringLiteral("Stories/Story_u%1.xml").arg(s), part("Story", story));
    }
    return entries;
}

// Packs the entries in list order into a new archive, replacing a file already at the path. The
// sources point straight into the entries' bytes (the last argument 0 leaves ownership with the
// caller), so the list must stay alive and unchanged until zip_close has returned.
bool writeZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries)
{
    int error = 0;
    zip_t* archive = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const auto& [name, bytes] : entries)
        zip_file_add(archive, name.toUtf8().constData(), zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0),
                     ZIP_FL_ENC_UTF_8);
    // libzip reads and compresses the buffers only here, so this is also where a write error such
    // as a full disk shows up.
    return zip_close(archive) == 0;
}

// The reference: every entry inflated with libzip and every node read with libxml2's reader.
qint64 unzipAndReadEveryNode(const QString& path)
{
    int error = 0;
    zip_t* archive = zip_open(path.toUtf8().constData(), ZIP_RDONLY, &error);
    qint64 nodes = 0;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        // The buffer has the entry's full uncompressed size, so one read takes the whole entry.
        QByteArray bytes(int(stat.size), '\0');
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        zip_fread(file, bytes.data(), stat.size);
        zip_fclose(file);
        // The mimetype entry has been inflated by now like the others, but it isn't XML and is not
        // parsed.
        if (!QByteArray(zip_get_name(archive, zip_uint64_t(i), 0)).endsWith(".xml"))
            continue;
        // The reader works on the bytes without owning them; they live until the end of this pass,
        // after the reader is freed.
        xmlTextReaderPtr reader = xmlReaderForMemory(bytes.constData(), bytes.size(), nullptr, nullptr, XML_PARSE_NONET);
        // The reader returns 1 for each node, 0 at the end and -1 on an error, so malformed XML
        // ends the loop early with a smaller count.
        while (xmlTextReaderRead(reader) == 1) {
            ++nodes;
            // A text node that isn't empty counts twice. Taking its length makes the reference go
            // over the text itself and not just step past it.
            if (xmlTextReaderNodeType(reader) == XML_READER_TYPE_TEXT)
                nodes += xmlStrlen(xmlTextReaderConstValue(reader)) > 0;
        }
        xmlFreeTextReader(reader);
    }
    // Closes the archive without writing anything, which suits one opened only for reading.
    zip_discard(archive);
    return nodes;
}

} // namespace

int main(int argc, char** argv)
{
    VTLWebEngineConfigureProcess();
    // Qt picks its platform plugin while QApplication is constructed, so this has to be set
    // before. A platform chosen by the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VTLAssetsRegister();
    // Text that isn't a number becomes 0 and is raised to 1, so the medians always have a value.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    QTemporaryDir tmp;
    QStringList links;
    QImage picture(8, 8, QImage::Format_RGB32);
    for (int i = 0; i < 500; ++i) {
        // Hues repeat after 360 pictures, so picture 360 has the colour of picture 0, but each
        // link still has a file of its own.
        picture.fill(QColor::fromHsv(i % 360, 200, 200));
        const QString file = QDir(tmp.path()).filePath(QStringLiteral("links/picture-%1.png").arg(i));
        // Saving doesn't create folders; after the first picture this call finds the folder there
        // and does nothing.
        QDir().mkpath(QFileInfo(file).path());
        picture.save(file, "PNG");
        links << QUrl::fromLocalFile(file).toString();
    }
    const auto entries = documentEntries(links);
    // Counts the stories' whole XML, markup included, before compression.
    qint64 textBytes = 0;
    for (const auto& entry : entries)
        if (entry.first.startsWith(QLatin1String("Stories/")))
            textBytes += entry.second.size();
    const QString path = QDir(tmp.path()).filePath(QStringLiteral("Bench Issue.idml"));
    if (!writeZip(path, entries)) {
        std::fprintf(stderr, "could not write the document\n");
        return 1;
    }

    if (qEnvironmentVariableIsSet("VTL_BENCH_IDML_PHASES")) {
        QElapsedTimer t;
        t.start();
        QString reason;
        VTLcidml_File* f = VTLcidml_OpenIDML(path.toUtf8().constData(), &reason);
        std::printf("open %.1f ms\n", t.nsecsElapsed() / 1e6);
        // Each restart comes after the print, so output is not counted in the next phase.
        t.restart();
        // One context serves all the stories, so whatever it holds carries over from one story to
        // the next.
        VTLIDMLStyleContext context;
        std::vector<VTLIDMLImportedStory> converted;
        for (const auto& story : VTLcidml_GetUsedTextAssets(f))
            converted.push_back(VTLIDMLImportManager::storyFromTextAsset(story, context, false));
        std::printf("stories %.1f ms\n", t.nsecsElapsed() / 1e6);
        t.restart();
        qint64 listed = 0;
        for (const auto& story : converted)
            listed += VTLIDMLImportManager::formatListForStory(story)->numFormats();
        std::printf("format lists %.1f ms (%lld runs)\n", t.nsecsElapsed() / 1e6, static_cast<long long>(listed));
        t.restart();
        // The same lists the long way: a list of every run first, then collapsed.
        for (const auto& story : converted) {
            VTLContentTextFormatList::FormatArray runs;
            for (const VTLIDMLTextRun& run : story.runs)
                runs.append(VTLContentTextFormat::createFast(quint64(run.start), quint64(run.end), run.attributes));
            // The list is dropped after collapsing, since only the time is of interest. Compare it
            // with the "format lists" figure above.
            const auto list = VTLContentTextFormatList::create(runs);
            list->sortFormatsByStartIndex();
            list->collapsedList();
        }
        std::printf("format lists the long way %.1f ms\n", t.nsecsElapsed() / 1e6);
        t.restart();
        for (const auto& image : VTLcidml_GetUsedImages(f)) {
            VTLError e;
            VTLIDMLImportManager::packagedURLForLink(image.link, QUrl::fromLocalFile(tmp.path()), &e);
        }
        std::printf("links %.1f ms\n", t.nsecsElapsed() / 1e6);
        t.restart();
        // This starts again from the path and doesn't use the file opened above, so its time
        // includes opening and reading the package.
        const VTLIDMLImportResult result = VTLIDMLImportManager().parseIDMLFile(QUrl::fromLocalFile(path));
        std::printf("parse %.1f ms\n", t.nsecsElapsed() / 1e6);
        t.restart();
        const auto group = result.makeImportGroup();
        std::printf("group %.1f ms\n", t.nsecsElapsed() / 1e6);
        if (const QByteArray dump = qgetenv("VTL_BENCH_IDML_DUMP"); !dump.isEmpty()) {
            QFile out(QString::fromLocal8Bit(dump));
            out.open(QIODevice::WriteOnly);
            for (const VTLAssetPtr& made : group->assets()) {
                // The cast is unchecked and relies on the group holding nothing but text assets.
                const auto asset = std::static_pointer_cast<VTLTextAsset>(made);
                out.write(asset->title().toUtf8() + "\n" + asset->textContent().toUtf8() + "\n");
                for (const VTLContentTextFormatPtr& format : asset->textFormatList()->formats())
                    out.write(QStringLiteral("%1 %2 %3 %4\n").arg(format->className()).arg(format->startIdx()).arg(format->endIdx())
                                  .arg(VTLContentTextFormatStringForFormatAttributes(format->formatAttributes(), 0)).toUtf8());
            }
        }
        VTLcidml_FreeIDML(f);
    }
    std::vector<double> ours, reference, oursCpu, referenceCpu;
    int stories = 0, runs = 0, files = 0;
    qint64 nodes = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        double cpu = VTLBench::processCpuMs();
        timer.start();
        // The main thread waits in its event loop, as the program's does (not spinning).
        QEventLoop loop;
        // Declared outside the callback so that the assets outlive it. They are released at the
        // end of the round, after both sides have been timed.
        std::shared_ptr<VTLAssetImportGroup> group;
        // The callback uses these locals by reference, which works because exec() below keeps them
        // alive until it has run. It must arrive through the event loop: a quit() before exec()
        // has no effect, and exec() would then never return. The manager is a temporary, gone
        // before the loop starts.
        VTLIDMLImportManager().parseIDMLFileInBackground(QUrl::fromLocalFile(path), [&](const VTLIDMLImportResult& result) {
            // Set back in each round, so the printed figure is that of one document and not the
            // sum of the rounds.
            runs = 0;
            for (const VTLIDMLImportedStory& story : result.stories)
                runs += int(story.runs.size());
            // Made before quit(), so the main thread's share of the import is within the measured
            // time.
            group = result.makeImportGroup();
            loop.quit();
        });
        loop.exec();
        ours.push_back(timer.nsecsElapsed() / 1e6);
        oursCpu.push_back(VTLBench::processCpuMs() - cpu);
        stories = int(group->assets().size());
        files = int(group->assetUrlsAndTags().size());

        // Read anew so that the import's processor time isn't charged to the reference.
        cpu = VTLBench::processCpuMs();
        timer.restart();
        nodes = unzipAndReadEveryNode(path);
        reference.push_back(timer.nsecsElapsed() / 1e6);
        referenceCpu.push_back(VTLBench::processCpuMs() - cpu);
    }
    const double a = VTLBench::median(ours), b = VTLBench::median(reference);
    std::printf("idml_import: %d stories (%.1f MB of story XML), %d runs, %d linked files; %lld nodes in the reference\n", stories,
                textBytes / 1048576.0, runs, files, static_cast<long long>(nodes));
    std::printf("idml_import: read into text assets %.1f ms, unzip + libxml2 reader %.1f ms, ratio %.2f (goal <= 3)\n", a, b, a / b);
    // Work spread over threads adds up here: four threads busy for 20 ms each count as 80 ms,
    // though the clock shows about 20. This ratio can therefore be well above the one by the
    // clock.
    const double ac = VTLBench::median(oursCpu), bc = VTLBench::median(referenceCpu);
    std::printf("idml_import: processor time (all threads) %.1f ms against %.1f ms, ratio %.2f\n", ac, bc, ac / bc);
    return 0;
}
