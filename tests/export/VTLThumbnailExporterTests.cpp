// Thumbnails of exported pages: where each key puts its picture, the subarticle keys and sizes,
// pictures of a real page against the page, JPEG at quality 0.5, a size that cannot be written;
// hostile template values (sizes, scales, keys) refused by name while nothing outside the
// destination changes and memory stays bounded; the digest pictures are kept under between exports.
#include "../assets/VTLAssetImportTestSupport.h"

#include "VTLExportTestTemplates.h"
#include "assets/VTLPageThumbnailRendering.h"
#include "assets/VTLThumbnailSnapshotPool.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "export/VTLExportDocumentExporter.h"
#include "export/VTLExportImageCache.h"
#include "export/VTLExportThumbnailRecipes.h"
#include "export/VTLExportTemplateInstallation.h"
#include "export/VTLHTMLBundleExporter.h"
#include "export/VTLThumbnailExporter.h"
#include "foundation/VTLResources.h"
#include "web/VTLWebForeignContentRenderer.h"

#include "common/VTLMagazinePages.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace VTLAssetTest;

namespace {

// The first value of the first quantisation table of a JPEG. The export's encoder scales the
// standard tables linearly to the quality: 8 (16 x 0.5) at quality 0.5, 12 at 0.75.
int firstQuantisationValue(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray data = file.readAll();
    // Behind the two marker bytes come two of length and one with the table's precision and
    // number, so the first value is at offset 5.
    const int marker = data.indexOf("\xff\xdb");
    // -1 stands for a file that cannot be read, has no table or ends too early; a table value read
    // as one byte cannot be negative.
    return marker < 0 || marker + 5 >= data.size() ? -1 : quint8(data.at(marker + 5));
}

// Red and green above, blue and yellow below. The right and lower fields take what the halves
// leave, so an odd size has no unpainted edge.
QImage fourColours(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, w / 2, h / 2, QColor(220, 30, 30));
    painter.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(30, 160, 30));
    painter.fillRect(0, h / 2, w / 2, h - h / 2, QColor(30, 30, 220));
    painter.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(230, 200, 40));
    return image;
}

// The bottom and right of a QRect belong to it, hence the inclusive loops. The area must lie
// inside the image; an empty one gives 0 instead of dividing by zero.
QRgb averageColour(const QImage& image, const QRect& area)
{
    qint64 r = 0, g = 0, b = 0, n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            r += qRed(p), g += qGreen(p), b += qBlue(p), ++n;
        }
    return n ? qRgb(int(r / n), int(g / n), int(b / n)) : 0;
}

// Each channel may be off by up to 29, which leaves room for JPEG loss and blending while the test
// colours stay apart: red and yellow differ by 170 in green.
bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) < 30 && std::abs(qGreen(a) - qGreen(b)) < 30 && std::abs(qBlue(a) - qBlue(b)) < 30;
}

// Sets up a project whose first page is white on the left and shows a photo of four known colours
// on the right, so a thumbnail can be judged by the colours at known places.
class VTLThumbnailExporterTest : public AssetProjectFixture
{
protected:
    void SetUp() override
    {
        // The base class goes first here and last in TearDown(), so the project's setup and
        // cleanup happen inside its own.
        AssetProjectFixture::SetUp();
        ASSERT_TRUE(out.isValid());
        VTLExportImageCache::setDefaultFolder(QString());
        project = newProject();
        ASSERT_TRUE(project);
        page = pageAt(project, 0);
        ASSERT_TRUE(page);
        VTLPage::setContentElementsManagerCacheEnabled(true, project);
        // A photo of four colours filling the page's right half.
        const QString path = out.filePath(QStringLiteral("photo.jpg"));
        // The photo has the same 512 x 768 as the box it fills, so its four fields meet in the
        // middle of the box with nothing cropped.
        ASSERT_TRUE(writeJPEG(path, fourColours(512, 768)));
        auto asset = VTLModelObject::create<VTLImageAsset>();
        QList<VTLError> errors;
        ASSERT_TRUE(asset->importImageFromExternalURLSync(QUrl::fromLocalFile(path), collectionOf(project), true, true, &errors));
        auto box = VTLModelObject::create<VTLContentImageBox>();
        // The box covers x from 512 to 1024, the right half of a page 1024 wide and 768 high.
        box->setValue(kVTLInspectorMetricsFrameKey, QRectF(512, 0, 512, 768));
        page->addContentElement(box);
        // The box is given what addAsset() returns, so it refers to the collection's entry for the
        // photo.
        box->assignAsset(collectionOf(project)->addAsset(asset));
    }
    void TearDown() override
    {
        VTLPage::setContentElementsManagerCacheEnabled(false, project);
        AssetProjectFixture::TearDown();
    }

    QTemporaryDir out;
    VTLMagazineDocumentPtr project;
    VTLPage::Ptr page;
};

} // namespace

TEST(VTLThumbnailExporterKeys, KeysNameTheirFilesAndHostileKeysAndSizesAreRefusedByName)
{
    // A key starting with @ is added to the file name, and @1x adds nothing; a key with :fileName:
    // has the name put in at that place; any other key becomes a folder. A suffix goes in front of
    // it all as a folder, so S/:fileName:@2x with a gives a/S/p3@2x.
    struct Place
    {
        const char* key;
        const char* suffix;
        const char* expected;
    };
    for (const Place& c : {Place{"@1x", "", "p3"}, Place{"@2x", "", "p3@2x"}, Place{"@2x", "article", "article/p3@2x"},
                           Place{"thumbs/:fileName:_small", "", "thumbs/p3_small"}, Place{"large", "", "large/p3"},
                           Place{"S/:fileName:@2x", "a", "a/S/p3@2x"}})
        EXPECT_EQ(VTLThumbnailExporter::relativePathForKey(c.key, c.suffix, "p3"), c.expected) << c.key;

    // named is the text the message has to quote: the size where the size is at fault, the key
    // where the key is.
    struct Refused
    {
        QString key;
        QVariant size;
        QString named;
    };
    const QList<Refused> refused{
        {"@1x", "{100000, 100000}", "{100000, 100000}"},
        {"@1x", "{0, 75}", "{0, 75}"},
        {"@1x", "{-100, 75}", "{-100, 75}"},
        {"@1x", "{nan, 75}", "{nan, 75}"},
        {"@1x", "{inf, 75}", "{inf, 75}"},
        {"@1x", "not a size", "not a size"},
        {"@1x", 100, "100"},
        {"../outside", "{100, 75}", "../outside"},
        {"/tmp/absolute", "{100, 75}", "/tmp/absolute"},
        {"a/../../b", "{100, 75}", "a/../../b"},
        {"@/../x", "{100, 75}", "@/../x"},
        {":fileName:/../../x", "{100, 75}", ":fileName:/../../x"},
        {"", "{100, 75}", "\"\""},
    };
    // Each bad entry is passed along with a good @2x one, so a single bad entry has to refuse the
    // whole map. Keys and sizes share the code 1027.
    for (const Refused& c : refused) {
        VTLError error;
        QList<VTLThumbnailExporter::Output> outputs;
        EXPECT_FALSE(VTLThumbnailExporter::checkedOutputPathsAndSizes({{"@2x", "{200, 150}"}, {c.key, c.size}}, &outputs, &error))
            << c.key.toStdString();
        EXPECT_EQ(error.code(), 1027);
        EXPECT_TRUE(error.localizedDescription().contains(c.named == "\"\"" ? QStringLiteral("\"\"") : c.named))
            << error.localizedDescription().toStdString();
    }

    // Subarticle boxes: one key per scale, the size grown above 1 only.
    const QVariantMap sizes = VTLExportThumbnailRecipes::subarticleThumbnailPathsAndSizes("S", QSizeF(300, 200), {1, 2, 0.5});
    // Scale 2 doubles 300 x 200 to 600 x 400. Scale 0.5 is named with its whole part, giving @0x,
    // and keeps 300 x 200 instead of shrinking to 150 x 100.
    EXPECT_EQ(sizes, (QVariantMap{{"S/:fileName:", "{300, 200}"}, {"S/:fileName:@2x", "{600, 400}"}, {"S/:fileName:@0x", "{300, 200}"}}));
}

TEST_F(VTLThumbnailExporterTest, EveryKeyGetsAPictureOfThePageAndASizeThatCannotBeWrittenIsReported)
{
    const QString base = out.filePath(QStringLiteral("thumbs"));
    // A file where the sub-folder "large" must go: that size cannot be written.
    ASSERT_TRUE(VTLTest::writeFile(base + QStringLiteral("/sub/large"), "in the way"));
    // The format numbers are the exporter's own: 2 writes PNG and 1 writes JPEG, as the checks on
    // the files show.
    struct Case
    {
        int format;
        QString extension;
    };
    for (const Case& c : {Case{2, "png"}, Case{1, "jpg"}}) {
        SCOPED_TRACE(c.extension.toStdString());
        QList<VTLThumbnailExporter::Output> outputs;
        VTLError error;
        ASSERT_TRUE(VTLThumbnailExporter::checkedOutputPathsAndSizes({{"@1x", "{256, 192}"},
                                                                      {"@2x", "{512, 384}"},
                                                                      {"thumbs/:fileName:_small", "{128, 96}"},
                                                                      {"large", "{300, 225}"}},
                                                                     &outputs, &error));
        const auto thumbnails = std::make_shared<VTLThumbnailExporter>(QUrl::fromLocalFile(base), c.format, outputs);
        // The pool is shared by the whole process, so the test compares the count before and after
        // instead of expecting a fixed number.
        const int sentBefore = VTLThumbnailSnapshotPool::shared().pagesSentCount();
        bool finished = false, written = true;
        QStringList failed;
        // The call returns true once the export is under way, and the result comes later through
        // the block. The block writes to local variables by reference, so the test must wait for
        // it before they go out of scope.
        EXPECT_TRUE(thumbnails->exportPageThumbnail(page, QStringLiteral("sub"), QStringLiteral("p3"), {},
                                                    [&](bool ok, const QStringList& files) {
                                                        finished = true;
                                                        written = ok;
                                                        failed = files;
                                                    }));
        ASSERT_TRUE(VTLTest::waitUntil([&] { return finished; }, 60000));
        // One size that fails makes the whole result false, although the other three files are
        // written. The failed one is named by its path below the base folder, with the extension.
        EXPECT_FALSE(written);
        EXPECT_EQ(failed, QStringList{"sub/large/p3." + c.extension});
        // One rendering at the largest size serves the smaller ones.
        EXPECT_EQ(VTLThumbnailSnapshotPool::shared().pagesSentCount() - sentBefore, 1);
        struct Expected
        {
            QString file;
            QSize size;
        };
        // These are the three sizes that had to succeed in spite of the fourth.
        for (const Expected& e : {Expected{"sub/p3", {256, 192}}, Expected{"sub/p3@2x", {512, 384}},
                                  Expected{"sub/thumbs/p3_small", {128, 96}}}) {
            const QString path = base + QLatin1Char('/') + e.file + QLatin1Char('.') + c.extension;
            const QImage picture(path);
            ASSERT_FALSE(picture.isNull()) << path.toStdString();
            EXPECT_EQ(picture.size(), e.size);
            EXPECT_EQ(QImageReader(path).format(), c.format == 2 ? QByteArray("png") : QByteArray("jpeg"));
            // The page as the editor draws it: white left half, the photo's four colours on the right.
            const int w = picture.width(), h = picture.height();
            // The areas keep clear of the borders between colours, where scaling mixes them. At
            // 256 x 192 the red sample covers x 144 to 175 and y 24 to 71, inside the red field of
            // 128 to 191 and 0 to 95; the other two samples are just as far inside.
            EXPECT_TRUE(near(averageColour(picture, QRect(w / 8, h / 4, w / 4, h / 2)), qRgb(255, 255, 255)));
            EXPECT_TRUE(near(averageColour(picture, QRect(w * 9 / 16, h / 8, w / 8, h / 4)), qRgb(220, 30, 30)));
            EXPECT_TRUE(near(averageColour(picture, QRect(w * 13 / 16, h * 5 / 8, w / 8, h / 4)), qRgb(230, 200, 40)));
            if (c.format == 1)
                EXPECT_EQ(firstQuantisationValue(path), 8) << "quality 0.5";
        }
        // PNG loses nothing, so a difference here comes from the scaling alone. The exported 256 x
        // 192 picture was reduced from the single rendering at 512 x 384, the largest size asked
        // for; this one is rendered at 256 x 192 directly.
        if (c.format == 2) {
            // The reduced picture against the page rendered at that size itself.
            const auto renderer = VTLPageThumbnailRenderer::create(page);
            renderer->setHighQualityRendering(true);
            QImage direct;
            bool rendered = false;
            renderer->renderAtSize(QSizeF(256, 192), VTLManagedDispatchQueue::globalQueue(), [&](const QImage& image) {
                direct = image;
                rendered = true;
            });
            ASSERT_TRUE(VTLTest::waitUntil([&] { return rendered; }, 60000));
            const QImage reduced(base + "/sub/p3.png");
            // The comparison goes pixel by pixel, so differing sizes have to stop the test first.
            ASSERT_EQ(direct.size(), reduced.size());
            // Within the bound of the exported images: the page's edges and the photo's borders
            // are drawn at another resolution before the reduction.
            EXPECT_LT(VTLTest::meanChannelDifference(direct, reduced), 6.0);
            // Left in the temporary folder for a person to look at; whether saving worked is not
            // checked.
            direct.save(QDir::temp().filePath("export-thumbnail-direct.png"));
        }
        // Kept to be looked at.
        QImage(base + "/sub/p3@2x." + c.extension).save(QDir::temp().filePath("export-thumbnail-" + c.extension + ".png"));
    }
}

TEST_F(VTLThumbnailExporterTest, HostileTemplateValuesAreRefusedByNameAndNothingOutsideTheDestinationChanges)
{
    // Something that already exists beside the destination and must come through each export
    // unchanged.
    const QString decoy = out.filePath(QStringLiteral("decoy/keep.txt"));
    ASSERT_TRUE(VTLTest::writeFile(decoy, "the user's"));
    const QString outsideTarget = out.filePath(QStringLiteral("outside"));
    // Records each watched path with the digest of its content, or as absent. Two of the paths do
    // not exist at the start, so a file created there shows up just as a change to the existing
    // one does.
    auto hash = [&] {
        QStringList state;
        for (const QString& path : {decoy, outsideTarget, out.filePath(QStringLiteral("absolute"))}) {
            QFile file(path);
            state << path + QLatin1Char(' ') + (file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex() : "absent");
        }
        return state;
    };
    const QStringList before = hash();
    // Each case changes one value of the bundled template and expects the export to report it:
    // 1027 for sizes and keys, 1028 for scales.
    struct Case
    {
        const char* name;
        QString before, after;  // a replacement in the bundled template's description
        int code;
        QString named;
    };
    const QString thumbSize = QStringLiteral("<string>{256, 192}</string>");
    // The line break and tabs have to match the bundled description exactly for the replacement to
    // find its place.
    const QString scales = QStringLiteral("<real>1</real>\n\t\t\t\t<real>2</real>");
    const QList<Case> cases{
        {"huge thumbnail", thumbSize, "<string>{100000, 100000}</string>", 1027, "{100000, 100000}"},
        {"scale 0", scales, "<real>0</real>", 1028, "0"},
        {"negative scale", scales, "<real>-2</real>", 1028, "-2"},
        {"scale 1000", scales, "<real>1000</real>", 1028, "1000"},
        {"scale not a number", scales, "<string>nan</string>", 1028, "nan"},
        {"key climbing out", "<key>@1x</key>", "<key>../../../../outside</key>", 1027, "../../../../outside"},
        {"absolute key", "<key>@1x</key>", "<key>" + out.filePath("absolute") + "</key>", 1027, out.filePath("absolute")},
    };
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is the highest memory use of the process so far and does not go down again, so the
    // growth of this figure covers the peaks of all the exports below.
    const long peakBefore = usage.ru_maxrss;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A template folder for each case, so that the changes do not add up. The destination
        // stays the same for all of them.
        const QString templateFolder = out.filePath(QStringLiteral("template-%1").arg(c.name).replace(' ', '-'));
        ASSERT_TRUE(exportTestCopyTemplate(VTLResourcePath(kVTLHTMLExporterBundledExportTemplatesDirectory + QLatin1Char('/') +
                                                           kVTLExportBundledTemplateIdentifier),
                                           templateFolder, {{c.before, c.after}}));
        const QString destination = out.filePath(QStringLiteral("exports/issue"));
        auto exporter = VTLHTMLBundleExporter::create(QUrl::fromLocalFile(destination), QUrl::fromLocalFile(templateFolder), {});
        bool finished = false;
        // A bad value does not keep the export from starting or finishing; it is looked for among
        // the errors afterwards.
        ASSERT_TRUE(exporter->runExportFromRoot(firstArticle(project)->parentObject(), [&](VTLHTMLBundleExporter&) { finished = true; }));
        ASSERT_TRUE(VTLTest::waitUntil([&] { return finished; }, 120000));
        bool named = false;
        // The value is searched together with its quotes. Without them the 0 of the scale case
        // would also be found inside a number such as 1028.
        for (const VTLError& error : exporter->errors())
            named |= error.code() == c.code && error.localizedDescription().contains(QLatin1Char('"') + c.named + QLatin1Char('"'));
        // The lambda runs only when the check fails and then lists the errors that were reported
        // instead.
        EXPECT_TRUE(named) << [&] {
            QStringList texts;
            for (const VTLError& error : exporter->errors())
                texts << QString::number(error.code()) + QLatin1Char(' ') + error.localizedDescription();
            return texts.join('\n').toStdString();
        }();
        EXPECT_EQ(hash(), before);
    }
    // Nothing was allocated for a refused value: a 10-gigapixel picture would have taken 40 GB.
    getrusage(RUSAGE_SELF, &usage);
    // Linux counts ru_maxrss in kilobytes, so the limit is 300 MB for seven ordinary exports. The
    // refused picture of 100000 x 100000 at 4 bytes a pixel would need the 40 GB.
    EXPECT_LT(usage.ru_maxrss - peakBefore, 300L * 1024) << "kB";
}

TEST(VTLThumbnailExporterPageDigest, EveryFileThePageShowsCountsAndWhatCannotBeFollowedIsNotKept)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The files form a chain: the page links s.css, which imports t.css and loads f.woff, and
    // t.css shows b.png. So b.png counts for the digest only if both style sheets are followed.
    const QMap<QString, QByteArray> files{{"a.png", "picture a"},
                                          {"a&b.png", "picture a and b"},
                                          {"s.css", "@import 't.css'; @font-face { font-family: F; src: url(f.woff); }"},
                                          {"t.css", "body { background: url('b.png') }"},
                                          {"b.png", "picture b"},
                                          {"f.woff", "font"},
                                          {"q.png", "picture q"}};
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        ASSERT_TRUE(VTLTest::writeFile(dir.filePath(it.key()), it.value()));
    // Opening a pipe for reading normally waits for a writer, and there is none here, so code that
    // simply opened these files would hang the test.
    for (const char* pipe : {"pipe.css", "pipe.png"})
        ASSERT_EQ(mkfifo(QFile::encodeName(dir.filePath(pipe)).constData(), 0600), 0);
    VTLWebForeignContentPage page;
    page.size = QSize(256, 192);
    page.scale = 0.25;
    page.baseURL = QUrl::fromLocalFile(dir.path() + QLatin1Char('/'));
    page.mode = VTLForeignContentMode::Document;
    // Covers the ways a page can name a picture: either kind of quote, an entity in the file name,
    // a style attribute with escaped quotes, and data held in the address itself. later.png does
    // not exist yet.
    const QByteArray body = "<img src=\"a.png\"><img src='a&amp;b.png'><img src=\"later.png\">"
                            "<div style=\"background: url(data:image/png;base64,AAAA)\">text</div>"
                            "<div style=\"background: url(&quot;q.png&quot;)\"></div>";
    page.html = "<html><head><link rel=\"stylesheet\" href=\"s.css\"></head><body>" + body + "</body></html>";
    // A new cache object per export: digests are read anew.
    auto digest = [&](const VTLWebForeignContentPage& p) {
        VTLExportImageCache cache(dir.filePath(QStringLiteral("cache")));
        return VTLThumbnailExporter::pageDigest(p, cache);
    };
    QSet<QByteArray> seen{digest(page)};
    // An empty digest means the page is not kept, so it is ruled out first; otherwise the equality
    // below could hold between two empty ones.
    ASSERT_FALSE(seen.values().first().isEmpty());
    EXPECT_EQ(digest(page), seen.values().first());
    // Every file the page shows, directly or through its style sheets, and one that appears.
    for (const QString& changed : {"a.png", "a&b.png", "b.png", "f.woff", "t.css", "q.png", "later.png"}) {
        // Each digest has to differ from all the earlier ones, not just the last. The order
        // matters: rewriting t.css drops its reference to b.png, so b.png comes before it. s.css
        // is left out because rewriting it would cut off both t.css and f.woff.
        ASSERT_TRUE(VTLTest::writeFile(dir.filePath(changed), "new bytes of " + changed.toUtf8()));
        const QByteArray now = digest(page);
        EXPECT_FALSE(seen.contains(now)) << changed.toStdString();
        seen.insert(now);
    }
    // A picture that is a pipe is counted as unreadable, without waiting for a writer.
    VTLWebForeignContentPage piped = page;
    // The page still gets a digest with this picture in it, whereas a style sheet that is a pipe,
    // in the list below, leaves the digest empty.
    piped.html.replace(body, body + "<img src=\"pipe.png\">");
    EXPECT_FALSE(digest(piped).isEmpty());
    VTLWebForeignContentPage larger = page;
    // The files are the same as before, so a different digest here can come only from the size.
    larger.size = QSize(512, 384);
    EXPECT_FALSE(seen.contains(digest(larger)));

    // Each piece is added to the page on its own. Scripts, frames, several sources, network
    // addresses, a base address or escapes in a style can make the page show something other than
    // the files found by reading it, and such a page must not be matched to a kept picture.
    for (const char* unfollowed : {"<script>document.write(1)</script>", "<img src=x.png onerror=\"alert(1)\">",
                                   "<iframe src=\"other.html\"></iframe>", "<img srcset=\"a.png 1x, b.png 2x\">",
                                   "<img src=\"http://127.0.0.1/a.png\">", "<img src=\"a&bogus;.png\">",
                                   "<div style=\"background: url(a\\2e png)\"></div>", "<base href=\"/\">",
                                   "<a href=\"javascript:void(0)\">x</a>", "<object data=\"a.png\"></object>",
                                   "<img/src=x.png/onload=alert(1)>", "<meta http-equiv=\"refresh\" content=\"0; url=o.html\">",
                                   "<div style=\"background: u\\rl(a.png)\"></div>", "<p>url(</p>",
                                   // Style sheets that would block or never end the reading.
                                   "<link rel=\"stylesheet\" href=\"pipe.css\">", "<div style=\"background: url(/dev/zero)\"></div>"}) {
        VTLWebForeignContentPage hostile = page;
        // Only the end of the body changes, so the files followed before are still named and the
        // added piece alone must empty the digest.
        hostile.html.replace(body, body + unfollowed);
        EXPECT_TRUE(digest(hostile).isEmpty()) << unfollowed;
    }
}

TEST_F(VTLThumbnailExporterTest, AMagazinePageIsKeptUnderADigestThatFollowsItsPicture)
{
    const auto pictures = VTLMagazinePagesImportPictures(project, out.path(), 1);
    ASSERT_EQ(pictures.size(), 1);
    const auto pages = VTLMagazinePagesMake(project, 1, pictures);
    const auto renderer = VTLPageThumbnailRenderer::create(pages.first());
    std::optional<VTLWebForeignContentPage> written;
    // The renderer hands over the page it has written instead of drawing it. The block keeps a
    // copy and calls finish with an empty image, so the test gets the real HTML without a picture
    // being rendered.
    renderer->renderAtSize(QSizeF(512, 384), [&](const VTLWebForeignContentPage& p, VTLPageThumbnailRenderer::FinishBlock finish) {
        written = p;
        finish(QImage());
    }, [](const QImage&) {});
    ASSERT_TRUE(VTLTest::waitUntil([&] { return written.has_value(); }, 60000));
    // Both digests are taken from the same stored page with a new cache object each time, so a
    // difference can come only from the files the page refers to.
    auto digest = [&] {
        VTLExportImageCache cache(out.filePath(QStringLiteral("cache")));
        return VTLThumbnailExporter::pageDigest(*written, cache);
    };
    const QByteArray before = digest();
    // Comes before the picture is changed: a real magazine page has to be one whose files can be
    // followed, and on failure the HTML is printed to show what could not be.
    EXPECT_FALSE(before.isEmpty()) << written->html.toStdString();
    // The photo's working file rewritten in place: the page looks different.
    ASSERT_TRUE(writeJPEG(pictures.first()->workingImageURL().toLocalFile(), fourColours(300, 200)));
    // The picture keeps its path and the HTML is the same, so the digest must have taken in the
    // file's bytes and not just its name.
    EXPECT_NE(digest(), before);
}
