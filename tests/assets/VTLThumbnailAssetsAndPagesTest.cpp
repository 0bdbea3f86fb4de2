// Asset and page thumbnails through the real managers: the asset collection's and the document's.
// Pictures are kept in the temporary folder ("thumbnails-*.png") for a look.
#include "VTLAssetImportTestSupport.h"

#include "assets/VTLAssetRenderingManager.h"
#include "assets/VTLFontAsset.h"
#include "assets/VTLFontAssetRenderer.h"
#include "assets/VTLImageAsset.h"
#include "assets/VTLPageThumbnailRendering.h"
#include "assets/VTLThumbnailSnapshotPool.h"
#include "common/VTLLoopbackFileServer.h"
#include "content/VTLContentWidgetBox.h"
#include "content/VTLContentPageThumbnailRenderer.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "model/VTLChangeStream.h"
#include "foundation/VTLNotifications.h"
#include "platform/VTLNotificationCenter.h"
#include "platform/VTLDispatchQueue.h"
#include "web/VTLWebForeignContentRenderer.h"

#include <QFileInfo>
#include <QPainter>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <map>
#include <cstdio>

using namespace VTLAssetTest;

namespace {

// What one request has brought back. A null image is a valid answer here, so the arrival is
// recorded apart from the picture, and the number of arrivals shows whether a request was answered
// twice.
struct Rendered
{
    bool called = false;
    int calls = 0;
    QImage image;
};

// The alpha test makes this lopsided: the first colour must be opaque, while the second one's
// alpha is not looked at. With a tolerance of 2, (42, 118, 201) matches (40, 120, 200), and (43,
// 120, 200) does not, as one channel beyond the tolerance is enough.
bool sameColour(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance && qAlpha(a) == 255;
}

// Gives a test its own project with that project's asset collection and asset manager, and the
// means to import a picture or a font and wait for its thumbnail. The tests that need pages take
// the page manager from the same project.
class VTLThumbnailsTest : public AssetProjectFixture
{
protected:
    void SetUp() override
    {
        AssetProjectFixture::SetUp();
        // Set before the project is made, because a drawing can start without a request: an asset
        // that is added is drawn ahead of its first sight, and texts and pages need the helper for
        // it.
        VTLWebForeignContentRenderer::setHelperProgramPath(QStringLiteral(VTL_RENDER_HELPER_PATH));
        VTLFontCreateApplicationCollection();
        project = newProject();
        ASSERT_TRUE(project);
        collection = collectionOf(project);
        manager = collection->assetRenderingManager();
    }
    // Turns the asynchronous request into a plain call: it returns once the answer has been noted
    // on the main thread, or after 30 s with a failed expectation and a result whose called is
    // false. A null image with called set means that the manager answered without a picture.
    Rendered render(const VTLAssetPtr& asset, const QVariantMap& options = {})
    {
        Rendered rendered;
        auto* target = &rendered;
        auto finish = [target](const QImage& image, quint64) {
            // Answers come on a worker or the main thread: kept on the main thread.
            VTLDispatchQueue::main().async([target, image] {
                target->called = true;
                ++target->calls;
                target->image = image;
            });
        };
        // Without options the asset goes through the manager's short form. With options the cache
        // key has to be given, and the asset's own identifier is used, the name under which its
        // file is looked for in cacheFile().
        if (options.isEmpty())
            manager->renderAsset(asset, finish);
        else
            manager->fetchThumbnailForObject(asset, asset->identifier(), options, finish);
        EXPECT_TRUE(VTLTest::waitUntil([&] { return rendered.called; }, 30000));
        return rendered;
    }
    // The yellow top left quarter on dark blue lets a test tell from one pixel that the picture
    // was drawn and stands the right way up. The file is named by its size, so a second import of
    // the same size writes over the first one's source file.
    VTLImageAssetPtr importImage(const QSize& size)
    {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::darkBlue);
        QPainter painter(&picture);
        painter.fillRect(QRect(0, 0, size.width() / 2, size.height() / 2), Qt::yellow);
        // The painter has to let go of the picture before it is saved.
        painter.end();
        const QString path = dir.filePath(QStringLiteral("picture-%1x%2.png").arg(size.width()).arg(size.height()));
        EXPECT_TRUE(picture.save(path));
        auto asset = VTLModelObject::create<VTLImageAsset>();
        QList<VTLError> errors;
        EXPECT_TRUE(asset->importImageFromExternalURLSync(QUrl::fromLocalFile(path), collection, true, true, &errors));
        // The tests go on with the asset that the collection hands back, not with the one passed
        // in. The cast gives null if that is not an image asset, which the callers' ASSERT_TRUE
        // catches.
        return std::dynamic_pointer_cast<VTLImageAsset>(collection->addAsset(asset));
    }
    // Returns null when no importer takes the file, and also when the import reports no asset;
    // both end in the caller's ASSERT_TRUE. The import answers through a block that writes to the
    // locals here, so the function stays until the block has run.
    VTLAssetPtr importFont(const QString& path)
    {
        VTLAssetImportingManager importing(collection);
        const auto importer = importing.assetImporterForURL(QUrl::fromLocalFile(path));
        if (!importer)
            return nullptr;
        bool done = false;
        VTLAssetPtr reported;
        importer->importAssetIntoAssetCollection(collection, true, [&](const VTLAssetPtr& asset, const QList<VTLError>&) {
            done = true;
            reported = asset;
        });
        EXPECT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
        return reported;
    }
    // A failure to save is ignored: these files are for a person to look at, and no test reads
    // them again.
    static void keep(const QImage& image, const QString& name)
    {
        image.save(QDir::temp().filePath(QStringLiteral("thumbnails-%1.png").arg(name)));
    }
    // The box around the pixels that are not (nearly) white.
    static QRect inkBounds(const QImage& image)
    {
        // Starts as a null rectangle, which a union replaces by the other operand. Dark pixels at
        // (10, 20) and (30, 25) thus give the box from (10, 20) to (30, 25), 21 wide and 6 high,
        // and a picture without dark pixels gives an empty one. The limit of 200 leaves out the
        // faint rim of smoothed letters.
        QRect bounds;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 200)
                    bounds |= QRect(x, y, 1, 1);
        return bounds;
    }
    // The path is spelled out here instead of being asked of the manager, so a change of the
    // folder or of the file naming fails the tests that wait for this file.
    QString cacheFile(const QString& identifier) const
    {
        return project->activeDocumentURL().toLocalFile() + QStringLiteral("/cache/asset-rendering/") + identifier + QStringLiteral(".jpg");
    }

    VTLMagazineDocumentPtr project;
    std::shared_ptr<VTLAssetCollection> collection;
    // At first the collection's own manager. The test of a later run puts a new one here, and
    // render() then asks that one.
    std::shared_ptr<VTLAssetRenderingManager> manager;
    FastFontCollation fast;
};

} // namespace

// Follows a picture through its life: fitted into the 384 x 384 default, written to disk, dropped
// with its asset, and finally asked for when its source file no longer exists.
TEST_F(VTLThumbnailsTest, ImageAssetsAreFittedIntoTheSizeAndMissingWorkingImagesGiveNone)
{
    const auto wide = importImage(QSize(1000, 500));
    const auto square = importImage(QSize(100, 100));
    ASSERT_TRUE(wide && square);
    const Rendered wideThumb = render(wide);
    // The longer side decides: 384 / 1000 = 0.384, and 500 * 0.384 = 192. The picture is not
    // padded to a square.
    EXPECT_EQ(wideThumb.image.size(), QSize(384, 192));
    // Scaled up, on the picture's own colours.
    const Rendered squareThumb = render(square);
    EXPECT_EQ(squareThumb.image.size(), QSize(384, 384));
    // The scale is 384 / 100 = 3.84, so this pixel comes from about (2.6, 2.6) of the source, deep
    // inside the yellow quarter of 50 x 50 and away from the blended border.
    EXPECT_EQ(QColor(squareThumb.image.pixel(10, 10)), QColor(Qt::yellow));
    keep(wideThumb.image, "image-wide");
    // Kept on disk and removed with its asset.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return QFile::exists(cacheFile(wide->identifier())); }, 10000));
    // Removed only after its file has been seen; otherwise the wait for its absence could succeed
    // before the file was ever written.
    collection->removeAsset(wide);
    EXPECT_TRUE(VTLTest::waitUntil([&] { return !QFile::exists(cacheFile(wide->identifier())); }, 10000));
    EXPECT_TRUE(manager->cachedImageForIdentifier(wide->identifier()).isNull());

    const auto gone = importImage(QSize(200, 100));
    // Drawn ahead as it was added: that picture is let go, so that the rendering below reads the
    // missing file.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return QFile::exists(cacheFile(gone->identifier())); }, 10000));
    // Takes away the memory entry and the file together. With either one left, the request below
    // would be answered from it and never reach the working image.
    manager->invalidateCacheItemWithIdentifier(gone->identifier());
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !QFile::exists(cacheFile(gone->identifier())); }, 10000));
    ASSERT_TRUE(QFile::remove(gone->workingImageURL().toLocalFile()));
    const Rendered none = render(gone);
    // render() has already required an answer, so this tells a null picture from silence: a caller
    // is told that there is none and is not left waiting.
    EXPECT_TRUE(none.image.isNull());
}

TEST_F(VTLThumbnailsTest, OtherKindsGetTheGreyPlaceholderNamedByTheirKind)
{
    auto plain = VTLModelObject::create<VTLAsset>();
    // The label comes from the asset's class: the base class has an empty one, an image asset has
    // its own, and a null pointer is allowed and gets a fixed text.
    EXPECT_EQ(VTLAnyAssetRenderer::labelForAsset(plain.get()), QString());
    EXPECT_EQ(VTLAnyAssetRenderer::labelForAsset(nullptr), QStringLiteral("<unknown>"));
    EXPECT_EQ(VTLAnyAssetRenderer::labelForAsset(VTLModelObject::create<VTLImageAsset>().get()), QStringLiteral("Image"));
    const Rendered placeholder = render(plain);
    // An assert, as the pixel reads below lie as far down as row 381 and need the full picture.
    ASSERT_EQ(placeholder.image.size(), QSize(384, 384));
    // Grey, lighter at the top, and no label drawn.
    EXPECT_GT(qGray(placeholder.image.pixel(192, 2)), qGray(placeholder.image.pixel(192, 381)));
    // The centre is where a label would stand; a value below 250 shows that the grey reaches there
    // and that the middle was not left white.
    EXPECT_LT(qGray(placeholder.image.pixel(192, 192)), 250);
    keep(placeholder.image, "placeholder");
}

// Imports up to three installed fonts and measures where the dark pixels of their thumbnails lie.
// The long name of the third is the one that has to be wrapped to stay within the width.
TEST_F(VTLThumbnailsTest, FontAssetsShowTheirFullNameWrappedWithinEightyPercent)
{
    struct Case
    {
        QString file;
        QString name;
    };
    const QList<Case> cases{{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "dejavu"},
                            {"/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf", "liberation"},
                            {"/usr/share/fonts/truetype/liberation/LiberationSansNarrow-BoldItalic.ttf", "liberation-long"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // A font that this machine lacks is passed over, so the test also succeeds, with fewer
        // cases, where none of the three is installed.
        if (!QFile::exists(c.file))
            continue;
        // The import reads a copy in the test's own folder, so the installed file is not the one
        // handed to the importer.
        const QString copy = dir.filePath(QFileInfo(c.file).fileName());
        QFile::copy(c.file, copy);
        const auto font = std::dynamic_pointer_cast<VTLFontAsset>(importFont(copy));
        ASSERT_TRUE(font);
        EXPECT_FALSE(font->fullFontName().isEmpty());
        const Rendered thumb = render(font);
        ASSERT_EQ(thumb.image.size(), QSize(384, 384));
        keep(thumb.image, "font-" + c.name);
        const QRect ink = inkBounds(thumb.image);
        // Checked first, because the bounds of an empty rectangle say nothing about where the name
        // stands.
        ASSERT_FALSE(ink.isEmpty());
        // Centred within 80 % of the picture.
        EXPECT_GE(ink.left(), int(384 * 0.1) - 2);
        // With 384 pixels the ink may run from 38 - 2 = 36 to 345 + 2 = 347; the two extra pixels
        // allow for smoothing and for strokes that reach a little beyond the letter's own width.
        EXPECT_LE(ink.right(), int(384 * 0.9) + 2);
        EXPECT_NEAR(ink.center().x(), 192, 12);
    }
}

// Two project fonts of one name, a script face and a plain one: each thumbnail is set in its own
// face, whichever the system found first under that name, or before it knows either.
TEST_F(VTLThumbnailsTest, AFontsThumbnailIsSetInTheFaceOfItsOwnFile)
{
    // Both files are given this one family name, so a look-up by name alone cannot tell them apart
    // and only the file behind the asset can.
    const QString family = QStringLiteral("VtlThumbnailSameName");
    const QString script = dir.filePath(QStringLiteral("SameNameScript.otf"));
    const QString plain = dir.filePath(QStringLiteral("SameNamePlain.ttf"));
    ASSERT_TRUE(writeRenamedFont(script, QStringLiteral("/usr/share/fonts/opentype/urw-base35/Z003-MediumItalic.otf"), family));
    ASSERT_TRUE(writeRenamedFont(plain, kTrueTypeFont, family));
    // The second font goes into a project of its own, so that the two fonts of one name lie in two
    // separate collections.
    const VTLMagazineDocumentPtr other = newProject();
    ASSERT_TRUE(other);
    QList<QImage> pictures;
    for (const auto& [file, into] : {std::pair{script, collection}, std::pair{plain, collectionOf(other)}}) {
        const auto font = std::dynamic_pointer_cast<VTLFontAsset>(importFontFile(into, file));
        ASSERT_TRUE(font);
        ASSERT_EQ(font->fullFontName(), family);
        // The renderer is used directly, without a manager, so the picture cannot come out of a
        // thumbnail cache.
        const auto renderer = std::make_shared<VTLFontAssetRenderer>(font, VTLFontAssetRenderer::staticClass());
        pictures << renderer->renderAtSize(QSizeF(384, 384));
        ASSERT_EQ(pictures.last().size(), QSize(384, 384));
        EXPECT_FALSE(inkBounds(pictures.last()).isEmpty());
    }
    keep(pictures.at(0), "font-own-face-script");
    keep(pictures.at(1), "font-own-face-plain");
    // Counts the pixels whose grey differs by more than 64, which leaves out small differences in
    // smoothing. More than 500 of the 147456 pixels must differ; had both names been set in one
    // face, the pictures would be nearly alike.
    int differing = 0;
    for (int y = 0; y < 384; ++y)
        for (int x = 0; x < 384; ++x)
            differing += std::abs(qGray(pictures.at(0).pixel(x, y)) - qGray(pictures.at(1).pixel(x, y))) > 64 ? 1 : 0;
    EXPECT_GT(differing, 500);
    controller.closeDocument(other);
}

// The manager is never told to forget the picture: the edit of the text alone has to make the
// cached one stale.
TEST_F(VTLThumbnailsTest, TextAssetsShowTheirFirstWordsAndANewPictureAfterAnEdit)
{
    const auto text = addText(project, QStringLiteral("Harbour lights at dusk over the old town"));
    ASSERT_TRUE(text);
    const Rendered first = render(text);
    ASSERT_EQ(first.image.size(), QSize(384, 384));
    keep(first.image, "text-before");
    EXPECT_FALSE(inkBounds(first.image).isEmpty());
    // Answered from the cache while the text stays.
    EXPECT_EQ(render(text).image, first.image);

    QString changed = QStringLiteral("A completely different opening line\nand more");
    // The format list is built first, from a pointer to the string, and the same string is then
    // set as the content. Text and formats therefore agree even if the call alters the string.
    text->setTextFormatList(VTLContentTextFormatList::defaultListForString(&changed));
    text->setTextContent(changed);
    const Rendered second = render(text);
    ASSERT_EQ(second.image.size(), QSize(384, 384));
    keep(second.image, "text-after");
    EXPECT_NE(second.image, first.image);
}

// The text's stamped picture on disk is what a later run (a new manager over the same folder)
// shows without drawing it again, until the text changes.
TEST_F(VTLThumbnailsTest, ATextUnchangedSinceItsCachedPictureIsNotDrawnAgainInALaterRunAndAChangedOneIs)
{
    // Its count of pages sent is how this test sees a drawing: a picture taken from disk leaves it
    // as it was. The pool is shared by the whole process, so the count is compared with a reading
    // taken just before and not with a fixed number.
    VTLThumbnailSnapshotPool& pool = VTLThumbnailSnapshotPool::shared();
    const auto text = addText(project, QStringLiteral("Harbour lights at dusk over the old town"));
    ASSERT_TRUE(text);
    // The stamp lies beside the picture under the picture's full name, so it ends in ".jpg.stamp".
    const QString stampFile = cacheFile(text->identifier()) + QStringLiteral(".stamp");
    // Drawn ahead of its first sight, as it was added.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return QFile::exists(stampFile) && QFile::exists(cacheFile(text->identifier())); }, 30000));
    // Kept to recognise later that the stamp was written again.
    const QByteArray firstStamp = bytes(stampFile);
    // A new manager starts with an empty memory cache, so it can answer only from the folder or by
    // drawing. It is given the folder of the collection's manager, which has written the picture
    // and its stamp.
    const auto laterRun = [&] {
        manager = std::make_shared<VTLAssetRenderingManager>();
        manager->setCacheDirectoryURL(collection->assetRenderingManager()->cacheDirectoryURL());
    };

    laterRun();
    int sent = pool.pagesSentCount();
    const Rendered served = render(text);
    EXPECT_EQ(served.image.size(), QSize(384, 384));
    EXPECT_EQ(pool.pagesSentCount(), sent);

    QString changed = QStringLiteral("A completely different opening line");
    text->setTextFormatList(VTLContentTextFormatList::defaultListForString(&changed));
    text->setTextContent(changed);
    // This manager comes after the edit and has seen no change happen. That the picture is out of
    // date can be learned only by comparing the text with what lies on disk.
    laterRun();
    sent = pool.pagesSentCount();
    const Rendered redrawn = render(text);
    EXPECT_EQ(redrawn.image.size(), QSize(384, 384));
    // One page and no more: the text is drawn again, but a single time.
    EXPECT_EQ(pool.pagesSentCount(), sent + 1);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !bytes(stampFile).isEmpty() && bytes(stampFile) != firstStamp; }, 30000));

    // The new picture and stamp are on disk by now, so a third manager is served again without a
    // page being sent.
    laterRun();
    sent = pool.pagesSentCount();
    EXPECT_EQ(render(text).image.size(), QSize(384, 384));
    EXPECT_EQ(pool.pagesSentCount(), sent);
}

// An image added, and its removal undone, is drawn without being asked for (the removal took its
// picture away).
TEST_F(VTLThumbnailsTest, AnAddedOrRestoredAssetIsDrawnAheadOfItsFirstSight)
{
    // render() is not called in this test. The files that appear come from the adding and from the
    // undo alone.
    const auto image = importImage(QSize(200, 100));
    ASSERT_TRUE(image);
    const QString file = cacheFile(image->identifier());
    ASSERT_TRUE(VTLTest::waitUntil([&] { return QFile::exists(file); }, 30000));
    // Ends the adding before the removal begins, so that the two are separate steps and the single
    // undo below brings the asset back instead of taking back the adding as well.
    VTLContentTest::endEventLoopIteration();
    collection->removeAsset(image);
    VTLContentTest::endEventLoopIteration();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !QFile::exists(file); }, 30000));
    project->changeStream()->undo();
    VTLContentTest::endEventLoopIteration();
    // The undo has to restore the asset under its old identifier, since the file waited for next
    // is named by it.
    ASSERT_TRUE(collection->assetForIdentifier(image->identifier()));
    EXPECT_TRUE(VTLTest::waitUntil([&] { return QFile::exists(file); }, 30000));
}

// A text's HTML is written on a worker (an import of many texts would otherwise hold the main
// thread): with the workers held, the main thread has handed the text on and asked the helpers for
// nothing; once they run, the picture comes.
TEST_F(VTLThumbnailsTest, ATextsHTMLIsWrittenOffTheMainThread)
{
    const auto text = addText(project, QStringLiteral("Harbour lights at dusk"));
    ASSERT_TRUE(text);
    VTLThumbnailSnapshotPool& pool = VTLThumbnailSnapshotPool::shared();
    GlobalQueueHold hold;
    // If the workers were not really held, the text could be written at once and the comparisons
    // below would prove nothing.
    ASSERT_TRUE(hold.isHolding());
    // Readings from before the request, as the shared pool may still have pages of other drawings.
    const int waiting = pool.waitingCount(), sent = pool.pagesSentCount();
    const auto renderer = std::make_shared<VTLTextAssetRenderer>(text, VTLTextAssetRenderer::staticClass());
    QImage picture;
    bool rendered = false;
    renderer->renderAtSize(QSizeF(384, 384), VTLManagedDispatchQueue::globalQueue(), [&](const QImage& image) {
        picture = image;
        rendered = true;
    });
    // What the main thread does for it has run once a block posted after it has; the pool hands
    // a page on to a helper only later (never inside its render call).
    bool reached = false;
    // Counts cannot be negative, so -1 could not pass for a reading if the block below had not
    // run.
    int waitingThen = -1, sentThen = -1;
    // Posted after renderAtSize() has returned, so it comes behind whatever that call put on the
    // main queue. The counts are read inside the block, at that very moment, and not after the
    // wait, when more could have happened.
    VTLDispatchQueue::main().async([&] {
        reached = true;
        waitingThen = pool.waitingCount();
        sentThen = pool.pagesSentCount();
    });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return reached; }, 30000));
    EXPECT_EQ(waitingThen, waiting);
    EXPECT_EQ(sentThen, sent);
    // The finish block has not run either: the picture depends on the held workers.
    EXPECT_FALSE(rendered);

    hold.release();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return rendered; }, 30000));
    EXPECT_EQ(picture.size(), QSize(384, 384));
    EXPECT_FALSE(inkBounds(picture).isEmpty());
}

// Checks the arithmetic alone, without drawing: how large the picture becomes, by what factor the
// page is scaled, and whether that factor is handed on as a zoom.
TEST_F(VTLThumbnailsTest, PagesAreFittedAndZoomedOnlyWhenEnlarged)
{
    struct Case
    {
        QSizeF page, requested;
        QSize target;
        bool zoom;
        double scale;
    };
    // The scale is the smaller of the two ratios. For the first case these are 384 / 1024 = 0.375
    // and 384 / 768 = 0.5, so 0.375 is taken and the height is 768 * 0.375 = 288. The upright page
    // has 1024 / 768 and 1024 / 1024, which gives 1.
    const QList<Case> cases{{{1024, 768}, {384, 384}, {384, 288}, false, 0.375},
                            {{1024, 768}, {2048, 2048}, {2048, 1536}, true, 2},
                            {{768, 1024}, {1024, 1024}, {768, 1024}, false, 1},
                            // Asked larger than any helper draws: bounded first.
                            {{1024, 768}, {1e7, 1e7}, {4096, 3072}, true, 4}};
    for (const Case& c : cases) {
        // In the last case the request is first cut to 4096 on a side, then fitted: 4096 / 1024 =
        // 4, and 768 * 4 = 3072.
        const auto geometry = VTLPageThumbnailRenderer::geometryForPageSize(c.page, c.requested);
        EXPECT_EQ(geometry.target, c.target);
        EXPECT_DOUBLE_EQ(geometry.scale, c.scale);
        const QVariantMap attributes = VTLPageThumbnailRenderer::contentAttributesForScale({}, geometry.scale);
        // The key is present only for a scale above 1. At 0.375 and at exactly 1 the page is laid
        // out at its own size and no zoom is passed.
        EXPECT_EQ(attributes.contains(kVTLHTMLPageLoaderWebViewZoomLevelAttributeKey), c.zoom);
    }
    // A zoom of the caller's own is kept.
    EXPECT_EQ(VTLPageThumbnailRenderer::contentAttributesForScale({{kVTLHTMLPageLoaderWebViewZoomLevelAttributeKey, 3}}, 2)
                  .value(kVTLHTMLPageLoaderWebViewZoomLevelAttributeKey),
              QVariant(3));
}

TEST_F(VTLThumbnailsTest, APagesPictureShowsThePageToEveryEdge)
{
    const auto page = pageAt(project, 0);
    ASSERT_TRUE(page);
    // One flat colour with three different channels, so a light margin, a dark line or swapped
    // channels would show at the border.
    const QColor background(40, 120, 200);
    page->setPageBackgroundColor(background);
    struct Case
    {
        QSize page;
        QSizeF requested;
    };
    // The scales are 0.375, 0.5 and 1, the last with an upright page, so the border is looked at
    // both on reduced pictures and at the page's own size.
    for (const Case& c : {Case{{1024, 768}, {384, 384}}, Case{{1024, 768}, {512, 384}}, Case{{768, 1024}, {1024, 1024}}}) {
        SCOPED_TRACE(c.requested.width());
        page->setWidth(c.page.width());
        page->setHeight(c.page.height());
        const auto renderer = VTLPageThumbnailRenderer::create(page);
        QImage picture;
        bool rendered = false;
        renderer->renderAtSize(c.requested, VTLManagedDispatchQueue::globalQueue(), [&](const QImage& image) {
            picture = image;
            rendered = true;
        });
        // The block writes to the locals of this round, so the round must not end before it has
        // run.
        ASSERT_TRUE(VTLTest::waitUntil([&] { return rendered; }, 30000));
        ASSERT_FALSE(picture.isNull());
        keep(picture, QStringLiteral("page-edges-%1").arg(c.requested.width()));
        // The outermost rows and columns are the page's own, not the engine's margin.
        int wrong = 0;
        // Two rows at the top and two at the bottom, then likewise the columns, with the corners
        // counted twice. For a picture of 384 x 288 these are 4 * 384 + 4 * 288 = 2688 looks, and
        // none may be off by more than 2 in a channel.
        for (int x = 0; x < picture.width(); ++x)
            for (int y : {0, 1, picture.height() - 2, picture.height() - 1})
                wrong += !sameColour(picture.pixel(x, y), background.rgb(), 2);
        for (int y = 0; y < picture.height(); ++y)
            for (int x : {0, 1, picture.width() - 2, picture.width() - 1})
                wrong += !sameColour(picture.pixel(x, y), background.rgb(), 2);
        EXPECT_EQ(wrong, 0) << "corner " << std::hex << picture.pixel(0, 0);
    }
}

// Goes from the first drawing of a page through its two cached copies and their loss after a
// change, to objects that get no picture, and ends with the closing of the project.
TEST_F(VTLThumbnailsTest, TheDocumentsPageManagerRendersPagesInAHelperAndAnswersArticlesWithoutAPicture)
{
    const auto pages = VTLPageThumbnailRenderingManagerForDocument(project);
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->renderingSize(), QSizeF(384, 384));
    const auto page = pageAt(project, 0);
    ASSERT_TRUE(page);
    // Fixes the page's shape, so that the expected height of 288 follows from 768 * 384 / 1024.
    page->setWidth(1024);
    page->setHeight(768);

    Rendered rendered;
    pages->renderDocumentStructureModelObject(page, [&](const QImage& image, quint64) {
        VTLDispatchQueue::main().async([&, image] {
            rendered.called = true;
            ++rendered.calls;
            rendered.image = image;
        });
    });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return rendered.called; }, 30000));
    ASSERT_EQ(rendered.image.size(), QSize(384, 288));
    keep(rendered.image, "page");
    const QString file = project->activeDocumentURL().toLocalFile() + "/cache/page-rendering/" + page->identifier() + ".jpg";
    EXPECT_TRUE(VTLTest::waitUntil([&] { return QFile::exists(file); }, 10000));
    // A change of the page's elements makes both copies stale.
    EXPECT_FALSE(pages->cachedImageForIdentifier(page->identifier()).isNull());
    // The entry in memory was seen just before, so its absence afterwards is the work of this
    // notification. Both copies are gone when the post returns: neither check waits.
    VTLPostPageElementsDidChangeNotification(page.get(), VTLVariantFromObject(page), VTLVariantFromObject(project), QVariant(), false);
    EXPECT_TRUE(pages->cachedImageForIdentifier(page->identifier()).isNull());
    EXPECT_FALSE(QFile::exists(file));

    // An article has no renderer: one answer without a picture. An asset is outside the issue
    // tree: no answer.
    Rendered article;
    pages->renderDocumentStructureModelObject(firstArticle(project), [&](const QImage& image, quint64) {
        VTLDispatchQueue::main().async([&, image] {
            article.called = true;
            ++article.calls;
            article.image = image;
        });
    });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return article.called; }, 10000));
    EXPECT_TRUE(article.image.isNull());
    bool assetAnswered = false;
    pages->renderDocumentStructureModelObject(defaultText(project), [&](const QImage&, quint64) { assetAnswered = true; });
    // That something does not come can be shown only by giving it time: a second answer for the
    // article or a first one for the asset would arrive here.
    QTest::qWait(300);
    EXPECT_EQ(article.calls, 1);
    EXPECT_FALSE(assetAnswered);

    // One manager per project, kept by the project; its cache goes with the working copy.
    EXPECT_EQ(project->pageThumbnailRenderingManager(), pages);
    // A second project open at the same time shows that the manager belongs to a project and is
    // not one for the whole program.
    const VTLMagazineDocumentPtr other = newProject();
    ASSERT_TRUE(other->pageThumbnailRenderingManager());
    EXPECT_NE(other->pageThumbnailRenderingManager(), pages);
    EXPECT_EQ(VTLPageThumbnailRenderingManagerForDocument(other), other->pageThumbnailRenderingManager());
    // Taken before the project is closed, as the path is needed afterwards to see the folder
    // disappear.
    const QString workingCopy = project->activeDocumentURL().toLocalFile();
    ASSERT_TRUE(QFileInfo::exists(workingCopy + "/cache/page-rendering"));
    controller.closeDocument(project);
    EXPECT_TRUE(VTLTest::waitUntil([&] { return !QFileInfo::exists(workingCopy); }, 10000));
}

TEST_F(VTLThumbnailsTest, TheContentLookUpAnswersEveryRequestOnTheMainThreadAndAnnouncesTheFile)
{
    VTLAssetsRegisterPageThumbnails();
    VTLContentPageThumbnailRenderer* renderer = VTLContentPageThumbnailRendererForDocument(project);
    ASSERT_TRUE(renderer);
    const auto page = pageAt(project, 0);
    QString announced;
    // The save may be announced on another thread. Identifier and path are therefore copied out of
    // the notification and carried to the main thread, where the test reads them.
    VTLObserverToken observer = VTLNotificationCenter::defaultCenter().addObserver(
        VTLThumbnailWasSavedToDiskNotification, nullptr, [&](const VTLNotification& notification) {
            const QString identifier = notification.userInfo.value(kVTLThumbnailWasSavedToDiskNotificationIdentifierKey).toString();
            const QString path = notification.userInfo.value(VTLThumbnailWasSavedToDiskNotificationPathKey).toString();
            VTLDispatchQueue::main().async([&, identifier, path] {
                // Other thumbnails of the project may be saved meanwhile, and only the file of
                // this request counts.
                if (identifier == "preview-box")
                    announced = path;
            });
        });
    // The manager calls back just the last of several collated requests, while this look-up has to
    // answer both that share the key "box". With the separate one that makes three.
    int answers = 0;
    bool allOnMain = true;
    const QVariantMap options{{kVTLThumbnailRenderingManagerOptionRenderingSizeKey, QSizeF(200, 200)}};
    // Two collated requests and one on its own: three answers.
    for (int i = 0; i < 2; ++i)
        renderer->fetchThumbnailForObject(page, "preview-box", options, 0.2, "box", [&](const QImage& image) {
            ++answers;
            allOnMain = allOnMain && VTLDispatchQueue::isMainThread() && !image.isNull();
        });
    // The identifier is no plain file name, so its picture is not kept on disk, yet the request
    // still has to be answered with a picture.
    renderer->fetchThumbnailForObject(page, "../../outside", options, 0, QString(), [&](const QImage& image) {
        ++answers;
        allOnMain = allOnMain && VTLDispatchQueue::isMainThread() && !image.isNull();
    });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return answers == 3 && !announced.isEmpty(); }, 30000));
    EXPECT_TRUE(allOnMain);
    // Both sides are made canonical, because the temporary folder may be reached through a
    // symbolic link and the plain strings could then differ for one and the same folder.
    EXPECT_EQ(QFileInfo(announced).canonicalPath(),
              QFileInfo(project->activeDocumentURL().toLocalFile() + "/cache/page-rendering").canonicalFilePath());
    EXPECT_FALSE(QFile::exists(QDir(project->activeDocumentURL().toLocalFile()).filePath("../../outside.jpg")));
}

// Puts a page with endlessly running widget code beside an ordinary one and checks three things:
// both pages are answered, the code leaves no trace outside, and the main thread keeps turning
// meanwhile.
TEST_F(VTLThumbnailsTest, APageWhoseWidgetCodeIsHostileNeverRunsItInTheEditorAndOtherPagesStillRender)
{
    VTLLoopbackFileServer listener;
    const QString marker = dir.filePath(QStringLiteral("marker.txt"));
    // The request would show as a connection to the listener. The loop at the end never returns
    // and keeps taking memory, so whatever runs this script cannot finish by itself.
    const QString code = QStringLiteral(
        "<script>var x = new XMLHttpRequest(); x.open('GET', '%1'); try { x.send(); } catch (e) {}"
        "location.href = 'file://%2'; var a = []; while (true) a.push(new Array(100000).fill(1));</script>")
                             .arg(listener.url(QStringLiteral("/leak")).toString(), marker);
    const auto hostile = pageAt(project, 0);
    const auto other = pageAt(project, 1);
    ASSERT_TRUE(hostile && other);
    {
        // The elements manager is acquired before the widget is added and given back right after
        // it; the two calls belong together. The inner block also keeps this name from hiding the
        // fixture's manager further down.
        const auto manager = hostile->acquireContentElementsManager();
        auto widget = VTLModelObject::create<VTLContentWidgetBox>();
        widget->setFrame(QRectF(400, 300, 300, 200));
        widget->setValue(kVTLInspectorWidgetTypeKey, 0);
        widget->setValue(kVTLInspectorWidgetCustomCodeKey, code);
        hostile->addContentElement(widget);
        hostile->unrefContentElementsManager();
    }
    // A colour of its own, so that one pixel shows that this page was drawn and not merely
    // answered.
    other->setPageBackgroundColor(Qt::darkGreen);
    const auto pages = VTLPageThumbnailRenderingManagerForDocument(project);
    // Filled and read on the main thread only, so it needs no lock. Asking for an identifier that
    // has not answered yet creates an entry with called false, which the wait below relies on.
    std::map<QString, Rendered> rendered;
    // The page with the script is asked for first, so the other one has to get through while that
    // one is still being worked on.
    for (const auto& page : {hostile, other})
        pages->renderDocumentStructureModelObject(page, [&, identifier = page->identifier()](const QImage& image, quint64) {
            VTLDispatchQueue::main().async([&, identifier, image] {
                rendered[identifier].called = true;
                ++rendered[identifier].calls;
                rendered[identifier].image = image;
            });
        });
    // The longest time between two ticks of a timer on the main thread, due every 16 ms. If the
    // thread were held for 500 ms, the next tick would come late and record about 500.
    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    ticker.start(16);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return rendered[hostile->identifier()].called && rendered[other->identifier()].called; }, 60000));
    // The widget's own snapshot is made meanwhile in a helper too: wait past its deadline.
    QTest::qWait(4000);
    ticker.stop();
    // The page's own content is drawn; the code is never run in the editor, and in no helper does
    // it reach the listener or the file.
    EXPECT_FALSE(rendered[hostile->identifier()].image.isNull());
    EXPECT_EQ(QColor(rendered[other->identifier()].image.pixel(5, 5)), QColor(Qt::darkGreen));
    // Read after the extra wait, so a late second answer would be counted too.
    EXPECT_EQ(rendered[hostile->identifier()].calls, 1);
    EXPECT_EQ(listener.connections, 0);
    EXPECT_FALSE(QFile::exists(marker));
    // The gap is printed; the bound catches only a main thread that waited for a helper (seconds):
    // a machine running many programs delays timers by more than any goal.
    std::printf("longest main-thread gap: %lld ms\n", static_cast<long long>(longestGap));
    EXPECT_LT(longestGap, 3000);
}
