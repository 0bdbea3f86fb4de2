// A project's images and widgets through a real export with the bundled template: the files of
// image, slideshow and widget boxes at scales 1, 2 and 0.5 with full-screen on and off, each
// picture against the box's visible part, a placeholder and a deleted source, grouped by article
// and not; the quality hint; a re-export that copies its images and thumbnails from the cache byte
// for byte, and renders only the page whose text changed.
#include "../assets/VTLAssetImportTestSupport.h"

#include "VTLExportTestTemplates.h"
#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetRenderingManager.h"
#include "assets/VTLThumbnailSnapshotPool.h"
#include "common/VTLLoopbackFileServer.h"
#include "common/VTLMagazinePages.h"
#include "content/VTLContentSlideShowBox.h"
#include "content/VTLContentWidgetBox.h"
#include "content/VTLVideoURLs.h"
#include "export/VTLExportDocumentExporter.h"
#include "export/VTLExportImageCache.h"
#include "export/VTLExportPageImages.h"
#include "export/VTLExportTemplateInstallation.h"
#include "export/VTLHTMLBundleExporter.h"
#include "export/VTLHTMLExporterContentAttributes.h"
#include "foundation/VTLResources.h"
#include "model/VTLUUIDMap.h"
#include "text/VTLContentTextBox.h"
#include "text/VTLContentTextFlowLayout.h"
#include "text/VTLTextClasses.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace VTLAssetTest;

namespace {

// Each replacement is a pair of old and new text for the copied template. The tests edit a copy in
// their own temporary folder, so the bundled template stays as it is for the next test.
bool copyTemplate(const QString& to, const QList<QPair<QString, QString>>& replacements = {})
{
    return exportTestCopyTemplate(VTLResourcePath(kVTLHTMLExporterBundledExportTemplatesDirectory + QLatin1Char('/') +
                                                  kVTLExportBundledTemplateIdentifier),
                                  to, replacements);
}

// The search text for the template's list of scales. The line break and the four tabs are part of
// the text looked for, so it has to follow the template's indentation.
const QString kScales12 = QStringLiteral("<real>1</real>\n\t\t\t\t<real>2</real>");

// Gives the entries that take the place of kScales12, without white space between them: {1, 2}
// becomes <real>1</real><real>2</real>, and {0.5} becomes <real>0.5</real>.
QString scalesText(const QList<double>& scales)
{
    QString text;
    for (double s : scales)
        text += QStringLiteral("<real>%1</real>").arg(s);
    return text;
}

// Every file below `folder` with the hash of its bytes.
QMap<QString, QByteArray> hashedTree(const QString& folder)
{
    QMap<QString, QByteArray> result;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Manifests carry the time they were written.
        if (path.endsWith(QLatin1String(".manifest")) || path.endsWith(QLatin1String("qm-manifest.json")))
            continue;
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        // The key is the path relative to the folder, so exports into different destinations can
        // be compared with ==. That comparison also fails on a file that is present in one tree
        // and absent from the other.
        result.insert(QDir(folder).relativeFilePath(path), QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1));
    }
    return result;
}

// Mean absolute difference per channel (0...255) of two pictures of one size.
double meanDifference(const QImage& a, const QImage& b)
{
    // Pictures of different sizes, and a picture that could not be loaded, count as the largest
    // difference. A missing file therefore fails each "less than" check of the tests instead of
    // passing as equal.
    if (a.size() != b.size() || a.isNull())
        return 255;
    // One format for both sides, so that the channels compare alike. A picture without alpha gets
    // 255 there, and then differs from a transparent one in that channel too.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) +
                   std::abs(qAlpha(p) - qAlpha(q));
        }
    // Four channels per pixel: if red alone is off by 40 in each pixel, the result is 40 / 4 = 10.
    return sum / (4.0 * x.width() * x.height());
}

// Four quadrants of clear colours, so that a wrong cut shows.
QImage quadrants(int w, int h, bool transparent)
{
    QImage image(w, h, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // This fill is what remains in the bottom right quarter of the transparent picture. It gives
    // the PNG an area whose alpha has to survive the export.
    image.fill(transparent ? QColor(0, 0, 0, 0) : QColor(250, 250, 250));
    QPainter painter(&image);
    painter.fillRect(0, 0, w / 2, h / 2, QColor(220, 30, 30));
    // The right and lower parts take what the halving leaves, so an odd width or height has no
    // unpainted edge: 5 pixels split into 2 and 3.
    painter.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(30, 160, 30));
    painter.fillRect(0, h / 2, w / 2, h - h / 2, QColor(30, 30, 220));
    if (!transparent)
        painter.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(230, 200, 40));
    return image;
}

// Gives each test a new project with one page to fill, and a temporary folder for its sources,
// templates, exports and cache. The exports of one test share a cache, while those of different
// tests do not. A test builds its page with importPicture and place, runs exportWith, and finds
// the written files through domID and imageName.
class VTLExportPageImagesTest : public AssetProjectFixture
{
protected:
    void SetUp() override
    {
        AssetProjectFixture::SetUp();
        ASSERT_TRUE(out.isValid());
        // The default folder is a static setting that outlives the fixture. It points into this
        // test's own folder, so no pictures of an earlier test can be found in it.
        VTLExportImageCache::setDefaultFolder(out.filePath(QStringLiteral("cache")));
        project = newProject();
        ASSERT_TRUE(project);
        collection = collectionOf(project);
        page = pageAt(project, 0);
        ASSERT_TRUE(page);
        VTLPage::setContentElementsManagerCacheEnabled(true, project);
    }
    // Undoes SetUp before the base class takes its part down, because the project is still needed
    // for the first call. The cache folder must not stay set either, since the folder it names
    // goes away with the fixture.
    void TearDown() override
    {
        VTLPage::setContentElementsManagerCacheEnabled(false, project);
        VTLExportImageCache::setDefaultFolder(QString());
        AssetProjectFixture::TearDown();
    }

    // Writes the picture below the temporary folder and imports it from there. The ending of the
    // name picks the format: .png is saved without loss, and other names go through writeJPEG. The
    // result is null if the collection hands back something other than an image asset, so callers
    // check it before use.
    VTLImageAssetPtr importPicture(const QString& name, const QImage& picture)
    {
        const QString path = out.filePath(name);
        EXPECT_TRUE(name.endsWith(QLatin1String(".png")) ? picture.save(path) : writeJPEG(path, picture));
        auto asset = VTLModelObject::create<VTLImageAsset>();
        QList<VTLError> errors;
        EXPECT_TRUE(asset->importImageFromExternalURLSync(QUrl::fromLocalFile(path), collection, true, true, &errors));
        // The tests go on with the asset that the collection returns, not with the one created
        // above.
        return std::dynamic_pointer_cast<VTLImageAsset>(collection->addAsset(asset));
    }
    // Puts a new box of the given type on the fixture's page. The frame is set before the box is
    // added, through the same key-value route the tests use for the other properties.
    template <class Box>
    std::shared_ptr<Box> place(const QRectF& frame)
    {
        auto box = VTLModelObject::create<Box>();
        box->setValue(kVTLInspectorMetricsFrameKey, frame);
        page->addContentElement(box);
        return box;
    }
    // Runs an export of the project's issue with the template; the errors' texts.
    QStringList exportWith(const QString& templateFolder, const QString& destination)
    {
        // A new exporter for each run, so that errors() holds the errors of this run alone. What
        // carries over from run to run is the project and the cache.
        auto exporter = VTLHTMLBundleExporter::create(QUrl::fromLocalFile(destination), QUrl::fromLocalFile(templateFolder), {});
        bool finished = false;
        // The root is the parent of the first article, so the export covers the whole issue and
        // not just that article. The callback writes to a local variable, which is why the wait
        // below has to come before the function returns.
        EXPECT_TRUE(exporter->runExportFromRoot(firstArticle(project)->parentObject(), [&](VTLHTMLBundleExporter&) { finished = true; }));
        EXPECT_TRUE(VTLTest::waitUntil([&] { return finished; }, 120000));
        QStringList texts;
        for (const VTLError& error : exporter->errors())
            texts << error.localizedDescription();
        return texts;
    }
    // Exported folders and files carry mapped identifiers, not the model's own. A new map is made
    // for each call, so the tests count on the mapping giving the same result for the same
    // identifier each time.
    QString domID(const QString& identifier) const { return VTLWebUUIDMap().mappedUUIDForUUID(identifier); }
    // The name is asked of the box for one of its assets. A slideshow box therefore has a name for
    // each of its pictures, and the same asset is looked up separately for each box that shows it.
    QString imageName(const std::shared_ptr<VTLContentImageBox>& box, const VTLModelObjectPtr& asset) const
    {
        return domID(box->uniqueIdentifierForAssignedAsset(asset));
    }

    // Declared before the model objects, so it is destroyed after them and the files still exist
    // while those objects are released.
    QTemporaryDir out;
    VTLMagazineDocumentPtr project;
    std::shared_ptr<VTLAssetCollection> collection;
    VTLPage::Ptr page;
};

} // namespace

TEST(VTLExportPageImagesNames, QualityHintsAndFileNames)
{
    using namespace VTLExportPageImages;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        // Variants, so that a row can also pass an unset value or a string in place of a number.
        QVariant q, r;
        double scale, expected;
    };
    // The expected values agree with q divided by the larger of 1 and r x scale. For 0.75, 0.5 and
    // 4 the divisor is 2, which gives 0.375. The row with r = -3 at scale 20 gives away the
    // default of r: 0.1 x 20 = 2, and 0.8 / 2 = 0.4.
    for (const Case& c : std::initializer_list<Case>{
             {0.75, 0.1, 1, 0.75},          // r x 1 at most 1: the full ratio
             {0.75, 0.5, 4, 0.375},         // harder as the scale grows
             {QVariant(), QVariant(), 2, 0.75},  // unset: the defaults
             {1.5, 0.1, 1, 0.75},           // q outside 0...1 reads as its default
             {-0.2, 0.1, 1, 0.75},
             {QStringLiteral("0.3"), 0.1, 1, 0.75},  // not a number
             {0.8, 0.0, 1, 0.8},            // r <= 0 reads as its default
             {0.8, -3.0, 20, 0.4},
             {0.8, nan, 1, 0.8},
         }) {
        const double hint = qualityHintForScale(c.q, c.r, c.scale);
        EXPECT_NEAR(hint, c.expected, 1e-9) << c.q.toString().toStdString() << " " << c.r.toString().toStdString();
        // Whatever is put in, NaN included, the hint has to stay within 0 and 1.
        EXPECT_GE(hint, 0);
        EXPECT_LE(hint, 1);
    }
    // An inline picture gets a suffix above scale 1, so scales 1 and 0.5 share the plain name. A
    // full-screen picture has a suffix at 0.5 as well, where the scale appears as a whole number:
    // @0x.
    EXPECT_EQ(inlineImageFileName("A", 1, "jpg"), "A.jpg");
    EXPECT_EQ(inlineImageFileName("A", 2, "jpg"), "A@2x.jpg");
    EXPECT_EQ(inlineImageFileName("A", 0.5, "png"), "A.png");
    EXPECT_EQ(fullscreenImageFileName("A", 1, "jpg"), "fscreen_A.jpg");
    EXPECT_EQ(fullscreenImageFileName("A", 2, "jpg"), "fscreen_A@2x.jpg");
    EXPECT_EQ(fullscreenImageFileName("A", 0.5, "png"), "fscreen_A@0x.png");
}

// The page is built once and then exported three times with different templates, so the expected
// names and contents are worked out anew for each case from the same boxes.
TEST_F(VTLExportPageImagesTest, ImagesAndWidgetsOfEveryBoxAreWrittenAsThePageNamesThem)
{
    // An opaque JPEG cropped, a transparent PNG with full-screen, a placeholder, a source that is
    // deleted after import, a slideshow showing its second picture, and four widgets.
    const auto jpeg = importPicture(QStringLiteral("opaque.jpg"), quadrants(800, 600, false));
    const auto png = importPicture(QStringLiteral("clear.png"), quadrants(400, 400, true));
    const auto gone = importPicture(QStringLiteral("gone.jpg"), quadrants(300, 200, false));
    const auto second = importPicture(QStringLiteral("second.jpg"), quadrants(640, 480, false));
    ASSERT_TRUE(jpeg && png && gone && second);

    auto cropped = place<VTLContentImageBox>(QRectF(20, 20, 300, 200));
    cropped->assignAsset(jpeg);
    // The viewport is in fractions of the picture. In the 800 x 600 source it covers 400 x 300
    // pixels from (200, 150), the same cut that the expected picture below is made from.
    cropped->setViewport(QRectF(0.25, 0.25, 0.5, 0.5));
    auto clear = place<VTLContentImageBox>(QRectF(400, 20, 200, 200));
    clear->assignAsset(png);
    clear->setValue(kVTLInspectorPropertiesPinchZoomableKey, true);
    clear->setValue(kVTLInspectorPropertiesFullscreenImageKey, true);
    // The whole picture is the full-screen view, so the transparent quarter is part of the file
    // whose alpha is checked below.
    clear->setValue(kVTLInspectorPropertiesFullscreenViewportKey, QRectF(0, 0, 1, 1));
    // No asset is assigned to this box, so no file may be written for it. The comparison of the
    // whole folder listing below would show one.
    auto placeholder = place<VTLContentImageBox>(QRectF(20, 300, 100, 100));
    auto deleted = place<VTLContentImageBox>(QRectF(150, 300, 150, 100));
    deleted->assignAsset(gone);
    auto slides = place<VTLContentSlideShowBox>(QRectF(400, 300, 320, 240));
    slides->assignAsset(jpeg);
    slides->assignAsset(second);
    // The second picture is the current one, yet the files of both are expected. An exporter that
    // looked at the current picture alone would miss the first.
    slides->setSlideShowCurrentImageIdentifier(second->identifier());
    auto custom = place<VTLContentWidgetBox>(QRectF(750, 20, 200, 150));
    custom->setValue(kVTLInspectorWidgetTypeKey, int(kVTLWidgetTypeCustomCode));
    custom->setValue(kVTLInspectorWidgetCustomCodeKey, QStringLiteral("<p id='w'>widget ü</p>"));
    // A custom-code widget without code. Like the YouTube widget below, it must leave no file in
    // the widgets folder.
    auto empty = place<VTLContentWidgetBox>(QRectF(750, 200, 100, 100));
    empty->setValue(kVTLInspectorWidgetTypeKey, int(kVTLWidgetTypeCustomCode));
    auto youtube = place<VTLContentWidgetBox>(QRectF(750, 350, 200, 150));
    youtube->setValue(kVTLInspectorWidgetTypeKey, int(kVTLWidgetTypeYoutube));
    ASSERT_EQ(custom->widgetType(), unsigned(kVTLWidgetTypeCustomCode));
    ASSERT_TRUE(cropped->hasValidImageAsset()) << cropped->assignedAssetIdentifiers().join(' ').toStdString();
    // Removed only after the import and the assignment, so the box still refers to a known asset
    // and the loss first shows during the export.
    ASSERT_TRUE(QFile::remove(gone->originalImageURL().toLocalFile()));
    // Compared after each export: writing all the pictures of a slideshow must not change which
    // one the document shows.
    const QString currentBefore = slides->slideShowCurrentImageIdentifier();

    struct Case
    {
        const char* name;
        QList<double> scales;
        bool grouped;
    };
    for (const Case& c : {Case{"scales 1 and 2", {1, 2}, false}, Case{"scale 0.5", {0.5}, false}, Case{"grouped", {1}, true}}) {
        SCOPED_TRACE(c.name);
        // The case name becomes part of a folder name, with its spaces turned into hyphens. Each
        // case has its own template and destination, so no files of an earlier case are counted.
        const QString templateFolder = out.filePath(QStringLiteral("template-%1").arg(c.name).replace(' ', '-'));
        QList<QPair<QString, QString>> changes{{kScales12, scalesText(c.scales)}};
        // The replaced text includes the line break and the tab between key and value, so it
        // depends on the template's layout just as kScales12 does.
        if (c.grouped)
            changes.append({QStringLiteral("<key>VTLHTMLExporterTemplateShouldGroupByArticle</key>\n\t<false/>"),
                            QStringLiteral("<key>VTLHTMLExporterTemplateShouldGroupByArticle</key><true/>")});
        ASSERT_TRUE(copyTemplate(templateFolder, changes));
        const QString destination = out.filePath(QStringLiteral("export-%1").arg(c.name).replace(' ', '-'));
        const QStringList errors = exportWith(templateFolder, destination);

        // The deleted source is the one error, named by its path.
        ASSERT_EQ(errors.size(), 1) << errors.join(QLatin1Char(10)).toStdString();
        // One message is expected even for the case with two scales, so the missing source is
        // reported once and not again for each size.
        EXPECT_EQ(errors.first(), QStringLiteral("Source image \"%1\" not found.").arg(gone->originalImageURL().toLocalFile()));

        const QString p = domID(page->identifier());
        // Empty when not grouped. When grouped, the article's identifier comes as an extra folder
        // level before the page, for images and pages alike.
        const QString article = c.grouped ? domID(firstArticle(project)->identifier()) + QLatin1Char('/') : QString();
        const QString folder = destination + QStringLiteral("/images/") + article + p + QLatin1Char('/');
        QStringList expected;
        const QString a = imageName(cropped, jpeg), b = imageName(clear, png);
        const QString s1 = imageName(slides, jpeg), s2 = imageName(slides, second);
        // Each scale adds five names: three JPEGs, one PNG and its full-screen version. Scales 1
        // and 2 together make ten files, the other two cases five each. JPEG sources are expected
        // as .jpg, the transparent PNG as .png.
        for (double scale : c.scales) {
            for (const QString& name : {a, s1, s2})
                expected << VTLExportPageImages::inlineImageFileName(name, scale, "jpg");
            expected << VTLExportPageImages::inlineImageFileName(b, scale, "png")
                     << VTLExportPageImages::fullscreenImageFileName(b, scale, "png");
        }
        expected.removeDuplicates();
        expected.sort();
        QStringList written = QDir(folder).entryList(QDir::Files);
        // Both lists are sorted by the same rule, so the order in which the directory is listed
        // does not matter to the comparison.
        written.sort();
        EXPECT_EQ(written, expected);

        // Each picture is the box's visible part at the scale (the fixture's quadrants, cut and
        // scaled as the editor draws the working image); the pictures are kept to be looked at.
        const double scale = c.scales.first();
        // The first scales of the cases are 1, 0.5 and 1, so the suffix is empty and the file with
        // the plain name is the one read.
        const QString suffix = scale > 1 ? QStringLiteral("@%1x").arg(scale) : QString();
        const QImage croppedFile(folder + a + suffix + ".jpg");
        // The cut is stretched to the box's size times the scale, without keeping its proportions:
        // 400 x 300 becomes 300 x 200 at scale 1 and 150 x 100 at 0.5.
        const QImage croppedExpected =
            quadrants(800, 600, false).copy(200, 150, 400, 300).scaled(QSize(std::lround(300 * scale), std::lround(200 * scale)),
                                                                       Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_EQ(croppedFile.size(), croppedExpected.size());
        // JPEG is lossy and the scaling may differ slightly, so a small mean difference is
        // allowed. A wrong cut would move the borders of the quadrants and go well beyond it.
        EXPECT_LT(meanDifference(croppedFile, croppedExpected), 6);
        // Saved to the system's temporary folder and not to the fixture's, which is deleted at the
        // end of the test.
        croppedFile.save(QDir::temp().filePath(QStringLiteral("export-images-%1-cropped.png").arg(c.name).replace(' ', '-')));
        const QImage fullscreen(folder + VTLExportPageImages::fullscreenImageFileName(b, scale, "png"));
        EXPECT_TRUE(fullscreen.hasAlphaChannel());
        // Asks the reader for the file's format, so the check does not rest on the name ending in
        // .png.
        EXPECT_EQ(QImageReader(folder + VTLExportPageImages::fullscreenImageFileName(b, scale, "png")).format(), "png");
        fullscreen.save(QDir::temp().filePath(QStringLiteral("export-images-%1-fullscreen.png").arg(c.name).replace(' ', '-')));

        // The page names each of its images; widget files lie below the page, never an article.
        QFile pageFile(destination + QStringLiteral("/pages/landscape/") + article + QStringLiteral("page0.htm"));
        ASSERT_TRUE(pageFile.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(pageFile.readAll());
        // The page refers to the plain name, without a scale suffix, at each of the tested scales.
        EXPECT_TRUE(html.contains(p + QLatin1Char('/') + a + QStringLiteral(".jpg"))) << html.toStdString();
        EXPECT_TRUE(html.contains(p + QLatin1Char('/') + b + QStringLiteral(".png")));
        // Every image URL of the page (a slideshow lists several) leads to a written file, but for
        // the deleted source's.
        const QRegularExpression urls(QStringLiteral("(?:url\\('|data-(?:fullscreenU|u)rls=\")([^'\"]+)"));
        // Counts the checked addresses. Without it, a pattern that no longer matched the page
        // would check nothing and the test would still pass.
        int referenced = 0;
        for (auto it = urls.globalMatch(html); it.hasNext();) {
            // A slideshow's list is one attribute with its addresses joined by colons. The
            // addresses are relative, so splitting there does not cut through a scheme such as
            // http:.
            for (const QString& url : it.next().captured(1).split(QLatin1Char(':'))) {
                if (url.contains(imageName(deleted, gone)))
                    continue;
                ++referenced;
                // The addresses are resolved against the folder of the page file, as a browser
                // would do. In the grouped case that folder is one level deeper.
                EXPECT_TRUE(QFile::exists(QFileInfo(pageFile).absolutePath() + QLatin1Char('/') + url)) << url.toStdString();
            }
        }
        EXPECT_GE(referenced, 6);
        const QString widgets = destination + QStringLiteral("/widgets/") + p;
        // The complete listing, so it also shows that neither the empty widget nor the YouTube
        // widget was written.
        EXPECT_EQ(QDir(widgets).entryList(QDir::Files), QStringList{domID(custom->identifier()) + QStringLiteral(".html")});
        QFile widget(widgets + QLatin1Char('/') + domID(custom->identifier()) + QStringLiteral(".html"));
        ASSERT_TRUE(widget.open(QIODevice::ReadOnly));
        // The ü shows that the code is written as UTF-8, and the exact comparison that nothing is
        // wrapped around it.
        EXPECT_EQ(QString::fromUtf8(widget.readAll()), QStringLiteral("<p id='w'>widget ü</p>"));
        EXPECT_EQ(slides->slideShowCurrentImageIdentifier(), currentBefore);
    }
    (void)placeholder;
    (void)empty;
}

TEST_F(VTLExportPageImagesTest, DamagedOriginalsAreReportedAsDamagedByNameAndNotWritten)
{
    // Originals damaged after import: a JPEG cut in half (a lenient decoder fills the rest with
    // grey), one cut after its header, and a PNG whose bytes are no picture.
    struct Case
    {
        const char* name;
        // Takes the bytes of the intact original and returns those that replace them.
        std::function<QByteArray(const QByteArray&)> damage;
    };
    // The last case keeps the file's length and its .png name, so neither of them gives the damage
    // away and the bytes themselves have to be decoded.
    const QList<Case> cases{{"half.jpg", [](const QByteArray& data) { return data.left(data.size() / 2); }},
                            {"header.jpg", [](const QByteArray& data) { return data.left(400); }},
                            {"noise.png", [](const QByteArray& data) { return QByteArray(data.size(), 'x'); }}};
    QList<std::shared_ptr<VTLContentImageBox>> boxes;
    QStringList originals;
    for (int i = 0; i < cases.size(); ++i) {
        const QString name = QString::fromLatin1(cases[i].name);
        const auto asset = importPicture(name, quadrants(800, 600, name.endsWith(QLatin1String(".png"))));
        ASSERT_TRUE(asset);
        // The boxes are 200 wide and start 250 apart, at 20, 270 and 520, so they do not overlap.
        boxes << place<VTLContentImageBox>(QRectF(20 + 250 * i, 20, 200, 150));
        boxes.last()->assignAsset(asset);
        // The file to damage is the original that the box refers to, not the source picture in the
        // temporary folder. The error messages are expected to name this same path.
        const QString original = boxes.last()->originalImageURL().toLocalFile();
        QFile file(original);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray damaged = cases[i].damage(file.readAll());
        // Closed before the same path is written again.
        file.close();
        ASSERT_TRUE(VTLTest::writeFile(original, damaged));
        originals << original;
    }
    const QString templateFolder = out.filePath(QStringLiteral("template"));
    ASSERT_TRUE(copyTemplate(templateFolder, {{kScales12, scalesText({1})}}));
    const QString destination = out.filePath(QStringLiteral("export"));
    QStringList errors = exportWith(templateFolder, destination);
    // Both lists are sorted, since the order in which the pictures are worked on is no part of
    // what is tested.
    errors.sort();
    QStringList expected;
    for (const QString& original : originals)
        expected << QStringLiteral("The image \"%1\" is damaged.").arg(original);
    expected.sort();
    // Compared as one string each, so a failure prints all the messages and not just a differing
    // count.
    EXPECT_EQ(errors.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    // The half JPEG matters most here: a decoder that fills in the rest would give a picture that
    // looks usable, and it must not be written.
    EXPECT_TRUE(QDir(destination + QStringLiteral("/images/") + domID(page->identifier())).entryList(QDir::Files).isEmpty());
}

// The order of the exports matters. The first fills the cache, the next is compared with it and
// with an uncached one, and then the sources change while the old entries are still in the cache.
TEST_F(VTLExportPageImagesTest, AReExportCopiesItsImagesFromTheCacheAndEncodesChangedOnesAnew)
{
    const auto photo = importPicture(QStringLiteral("photo.jpg"), quadrants(800, 600, false));
    const auto other = importPicture(QStringLiteral("other.jpg"), quadrants(640, 480, false));
    auto box = place<VTLContentImageBox>(QRectF(20, 20, 300, 200));
    box->assignAsset(photo);
    auto second = place<VTLContentImageBox>(QRectF(400, 20, 300, 200));
    second->assignAsset(other);
    const QString templateFolder = out.filePath(QStringLiteral("template"));
    ASSERT_TRUE(copyTemplate(templateFolder));
    const QString first = out.filePath(QStringLiteral("first"));
    EXPECT_TRUE(exportWith(templateFolder, first).isEmpty());

    // Without the cache, the same bytes: the cache only saves the work.
    const QString again = out.filePath(QStringLiteral("again"));
    EXPECT_TRUE(exportWith(templateFolder, again).isEmpty());
    const QMap<QString, QByteArray> firstTree = hashedTree(first), againTree = hashedTree(again);
    EXPECT_EQ(firstTree, againTree);
    VTLExportImageCache::setDefaultFolder(QString());
    const QString fresh = out.filePath(QStringLiteral("fresh"));
    EXPECT_TRUE(exportWith(templateFolder, fresh).isEmpty());
    EXPECT_EQ(hashedTree(fresh), firstTree);
    // Back to the same folder, which still holds the entries of the first export. The next run
    // must therefore notice by itself that two of them no longer fit.
    VTLExportImageCache::setDefaultFolder(out.filePath(QStringLiteral("cache")));

    // A replaced photo (same file, new bytes) and a changed crop are encoded anew.
    const QString p = domID(page->identifier());
    // Relative paths in the form of hashedTree's keys, for the files of scale 1.
    const QString photoFile = QStringLiteral("images/%1/%2.jpg").arg(p, imageName(box, photo));
    const QString otherFile = QStringLiteral("images/%1/%2.jpg").arg(p, imageName(second, other));
    QImage replaced = quadrants(800, 600, false).mirrored(true, false);
    // The file is overwritten in place, so the asset and its identifier stay the same. A cache
    // that went by identifier or path alone would return the old picture.
    ASSERT_TRUE(writeJPEG(photo->originalImageURL().toLocalFile(), replaced));
    // The opposite case: the source file is untouched and only the visible part of the picture
    // changes.
    second->setViewport(QRectF(0, 0, 0.5, 0.5));
    const QString changed = out.filePath(QStringLiteral("changed"));
    EXPECT_TRUE(exportWith(templateFolder, changed).isEmpty());
    const QMap<QString, QByteArray> changedTree = hashedTree(changed);
    // Different hashes show that the file changed, but not that it is right. The comparison of
    // pixels below and the one with an uncached export cover that.
    EXPECT_NE(changedTree.value(photoFile), firstTree.value(photoFile));
    EXPECT_NE(changedTree.value(otherFile), firstTree.value(otherFile));
    const QImage photoNow(changed + QLatin1Char('/') + photoFile);
    // Without a viewport of its own, the box shows the largest centred part in its proportions.
    // For a 300 x 200 box that is 800 x 533 of the 800 x 600 picture, starting (600 - 533) / 2 =
    // 33 pixels down.
    EXPECT_LT(meanDifference(photoNow, replaced.copy(0, 33, 800, 533).scaled(photoNow.size(), Qt::IgnoreAspectRatio,
                                                                               Qt::SmoothTransformation)),
              12);
    VTLExportImageCache::setDefaultFolder(QString());
    const QString changedFresh = out.filePath(QStringLiteral("changed-fresh"));
    EXPECT_TRUE(exportWith(templateFolder, changedFresh).isEmpty());
    // Equal trees show that the mix of reused and newly encoded files has nothing stale in it,
    // including files that are not looked at one by one above.
    EXPECT_EQ(hashedTree(changedFresh), changedTree);
}

TEST_F(VTLExportPageImagesTest, AReExportAfterOnePagesTextChangedRendersThatPageOnlyAndEqualsAFreshExport)
{
    // Texts laid out as the editor lays them out.
    VTLTextRegisterClasses();
    VTLContentTextFlowRegister();
    // Three pages, so that there is an unchanged page before and after the one whose text is
    // replaced.
    const auto pages = VTLMagazinePagesMake(project, 3, VTLMagazinePagesImportPictures(project, out.path(), 2));
    ASSERT_EQ(pages.size(), 3);
    const QString templateFolder = out.filePath(QStringLiteral("template"));
    ASSERT_TRUE(copyTemplate(templateFolder));
    // The pool is shared and its count keeps running, so the test reads the count before an export
    // and looks at the difference afterwards.
    const VTLThumbnailSnapshotPool& pool = VTLThumbnailSnapshotPool::shared();
    const QString first = out.filePath(QStringLiteral("first"));
    EXPECT_TRUE(exportWith(templateFolder, first).isEmpty());
    const QMap<QString, QByteArray> firstTree = hashedTree(first);

    // Unchanged: every picture comes from the cache (the helpers are running by now).
    int sent = pool.pagesSentCount();
    const QString same = out.filePath(QStringLiteral("same"));
    EXPECT_TRUE(exportWith(templateFolder, same).isEmpty());
    // Equal files alone would not prove that the cache was used, because rendering again could
    // give the same bytes. The count shows that no page was sent.
    EXPECT_EQ(pool.pagesSentCount() - sent, 0);
    EXPECT_EQ(hashedTree(same), firstTree);

    // The second page's text replaced: that page alone is rendered, and only its pictures change.
    auto column = [&] {
        std::shared_ptr<VTLContentTextBox> found;
        // The walk visits all objects below the page's manager, and the test inside keeps the
        // first text box found.
        VTLHTMLBundleExporter::forEachObjectBelow(*pages[1]->contentElementsManager(), [&](const VTLModelObjectPtr& object) {
            if (!found)
                found = std::dynamic_pointer_cast<VTLContentTextBox>(object);
        });
        // Releases the manager that contentElementsManager() handed out for the walk. The box that
        // was found is held by its own shared pointer.
        pages[1]->unrefContentElementsManager();
        return found;
    }();
    ASSERT_TRUE(column);
    QString text = QStringLiteral("\nA NEW HEADLINE written over the whole column, in words of its own");
    auto asset = VTLModelObject::create<VTLTextAsset>();
    // The format list receives the string by pointer and could change it, so the content is set
    // from the string afterwards.
    asset->setTextFormatList(VTLContentTextFormatList::defaultListForString(&text));
    asset->setTextContent(text);
    column->assignAsset(collection->addAsset(asset));
    // The box now has another text, so the ranges of the whole chain of boxes are worked out again
    // before the export lays it out.
    column->updateBoxTextRangesForEntireChain();
    // An added text is drawn for the library ahead of its first sight, by the same pool: that
    // picture is waited for, so that the count below is the export's alone.
    if (const QUrl ahead = collection->assetRenderingManager()->cacheStorageURLForIdentifier(asset->identifier()); !ahead.isEmpty())
        ASSERT_TRUE(VTLTest::waitUntil([&] { return QFileInfo::exists(ahead.toLocalFile()); }, 120000)) << "the new text was never drawn";
    // Read again after the wait, so that the drawing of the new text for the library is not
    // counted as a page of the export.
    sent = pool.pagesSentCount();
    const QString changed = out.filePath(QStringLiteral("changed"));
    EXPECT_TRUE(exportWith(templateFolder, changed).isEmpty());
    EXPECT_EQ(pool.pagesSentCount() - sent, 1);
    const QMap<QString, QByteArray> changedTree = hashedTree(changed);
    // Collects the thumbnails that are new or differ. A name missing from the first tree gives an
    // empty hash there, and so counts as changed.
    QStringList changedPictures;
    for (auto it = changedTree.cbegin(); it != changedTree.cend(); ++it)
        if (it.key().startsWith(QLatin1String("thumbnails/")) && firstTree.value(it.key()) != it.value())
            changedPictures << it.key();
    // The changed page accounts for two picture files, although it was sent to the pool once.
    EXPECT_EQ(changedPictures.size(), 2) << changedPictures.join(QLatin1Char(' ')).toStdString();
    // Page numbers in the file names start at 0, so the second page ends in 1. The part from the @
    // on is cut off first: a base name such as x1@2x is checked as x1.
    for (const QString& picture : changedPictures)
        EXPECT_TRUE(QFileInfo(picture).completeBaseName().section(QLatin1Char('@'), 0, 0).endsWith(QLatin1Char('1'))) << picture.toStdString();

    // Byte for byte what an export without the cache writes.
    VTLExportImageCache::setDefaultFolder(QString());
    const QString fresh = out.filePath(QStringLiteral("fresh"));
    EXPECT_TRUE(exportWith(templateFolder, fresh).isEmpty());
    // Closes the argument: the reused pictures of the unchanged pages and the newly rendered ones
    // are together the same as rendering everything again.
    EXPECT_EQ(hashedTree(fresh), changedTree);
}


// Exports a page with a script widget, serves the result over HTTP and opens it in a real browser
// twice: once for the resulting DOM and the server's log, once for a picture of the page.
TEST_F(VTLExportPageImagesTest, ACustomWidgetRunsInItsSandboxedFrameAndReadsNeitherThePageNorTheExport)
{
    const QString chromium = exportTestChromiumPath();
    ASSERT_FALSE(chromium.isEmpty()) << "chromium is installed by scripts/install-deps.sh";
    // And a photo, to see the page in a browser as a reader shows it.
    auto photo = place<VTLContentImageBox>(QRectF(500, 100, 400, 300));
    photo->assignAsset(importPicture(QStringLiteral("photo.jpg"), quadrants(800, 600, false)));
    // The code reports what it could reach through requests the server logs.
    auto widget = place<VTLContentWidgetBox>(QRectF(100, 100, 300, 200));
    widget->setValue(kVTLInspectorWidgetTypeKey, int(kVTLWidgetTypeCustomCode));
    // Each attempt sits in its own try block, so a refusal is recorded and the script goes on.
    // Results leave the frame as image requests, which need no read access to the answer. A frame
    // sandboxed without allow-same-origin has an opaque origin, so the parent's document and
    // localStorage throw, and fetch is held to the cross-origin rules.
    widget->setValue(kVTLInspectorWidgetCustomCodeKey, QStringLiteral(R"(<p>widget</p><script>
var found = [];
try { parent.document.body.setAttribute('data-widget-was-here', '1'); found.push('parent-open'); } catch (e) { found.push('parent-closed'); }
try { localStorage.setItem('k', 'v'); found.push('storage-open'); } catch (e) { found.push('storage-closed'); }
new Image().src = '/report?' + found.join('+');
fetch('/index.html').then(function (r) { return r.text(); })
    .then(function (t) { new Image().src = '/report?read-' + t.length; }, function () { new Image().src = '/report?read-refused'; });
</script>)"));
    const QString templateFolder = out.filePath(QStringLiteral("template"));
    ASSERT_TRUE(copyTemplate(templateFolder));
    const QString destination = out.filePath(QStringLiteral("export"));
    EXPECT_TRUE(exportWith(templateFolder, destination).isEmpty());

    VTLLoopbackFileServer server;
    QDirIterator it(destination, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const bool html = path.endsWith(QLatin1String(".htm")) || path.endsWith(QLatin1String(".html"));
        // Served under the path relative to the export's root, so the relative addresses in the
        // page work as they would on a web server. Pages and scripts get their proper type, since
        // a browser treats HTML sent as plain bytes as a download.
        server.serve(QLatin1Char('/') + QDir(destination).relativeFilePath(path), file.readAll(),
                     html ? "text/html; charset=utf-8" : (path.endsWith(QLatin1String(".js")) ? "text/javascript" : "application/octet-stream"));
    }
    // The answer is empty because only the request matters: its path and query end up in the
    // server's log.
    server.serve(QStringLiteral("/report"), "", "image/gif");
    // A profile of its own, so that no storage or settings of another browser session play a part.
    QTemporaryDir profile;
    QProcess browser;
    browser.setProgram(chromium);
    // The time budget lets the scripts and their requests run before the DOM is printed to
    // standard output, from where it is read below.
    browser.setArguments(exportTestChromiumArguments(
        profile.path(), {QStringLiteral("--virtual-time-budget=10000"), QStringLiteral("--dump-dom")},
        server.url(QStringLiteral("/pages/landscape/page0.htm"))));
    browser.start();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return browser.state() == QProcess::NotRunning; }, 60000));
    const QString dom = QString::fromUtf8(browser.readAllStandardOutput());

    const QString expectedFile = QStringLiteral("/widgets/%1/%2.html").arg(domID(page->identifier()), domID(widget->identifier()));
    const QStringList log = server.log();
    // Shows that the browser really loaded the widget's file. Without this, a frame that was never
    // opened would also leave the page untouched.
    EXPECT_TRUE(log.contains(expectedFile)) << log.join(' ').toStdString();
    EXPECT_TRUE(dom.contains(QStringLiteral("sandbox=\"allow-scripts\""))) << dom.toStdString();
    // The script ran inside its frame and reached neither the page nor the storage, nor the text
    // of another file of the export.
    EXPECT_TRUE(log.contains(QStringLiteral("/report?parent-closed+storage-closed"))) << log.join(' ').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("/report?read-refused"))) << log.join(' ').toStdString();
    // The attribute that the script tries to set on the parent's body would appear in the printed
    // DOM if it had got through.
    EXPECT_FALSE(dom.contains(QStringLiteral("data-widget-was-here")));

    // The page as a browser shows it (kept to be looked at): the photo's quadrants in its box.
    const QString shot = QDir::temp().filePath(QStringLiteral("export-page-in-browser.png"));
    // The file lies outside the fixture's folder and may remain from an earlier run. Left in
    // place, it could pass the checks below even if the browser wrote nothing.
    QFile::remove(shot);
    QProcess screenshot;
    screenshot.setProgram(chromium);
    // A window of 1024 x 768, so that the page is shown at its own size and the box's frame can be
    // used as pixel coordinates below.
    screenshot.setArguments(exportTestChromiumArguments(
        profile.path(), {QStringLiteral("--window-size=1024,768"), QStringLiteral("--virtual-time-budget=10000"),
                         QStringLiteral("--screenshot=") + shot},
        server.url(QStringLiteral("/pages/landscape/page0.htm"))));
    screenshot.start();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return screenshot.state() == QProcess::NotRunning; }, 60000));
    const QImage shown(shot);
    ASSERT_FALSE(shown.isNull());
    // The photo box's frame on the page, cut from the screenshot at the same position and size.
    const QImage box = shown.copy(500, 100, 400, 300);
    // The source and the box are both 4:3, so the whole picture is visible and is only halved from
    // 800 x 600, with no cut to allow for.
    const QImage expected = quadrants(800, 600, false).scaled(400, 300, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(meanDifference(box, expected), 10);
}
