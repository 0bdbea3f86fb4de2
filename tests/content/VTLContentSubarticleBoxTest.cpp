// The subarticle box in a real project: the preview of its subarticle's first page rendered by the
// web page thumbnail renderer into the working copy's cache and shown in the editor page, renders
// again when that page changes or the box is resized, collation, preparation tasks that always
// end, release markup, and paste.
#include "VTLIssueTreeTestSupport.h"

#include "content/VTLContentSubarticleBox.h"
#include "content/VTLContentWebPageThumbnailRenderer.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "foundation/VTLNotifications.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLEditingWebView.h"
#include "web/VTLEditorTypes.h"
#include "web/VTLWebNetworkAccessManager.h"

#include <QImage>
#include <QWebFrame>
#include <QWebPage>
#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

using namespace VTLIssueTreeTest;

namespace {

// A colour within a JPEG's tolerance.
bool subarticleNear(QRgb pixel, QColor expected)
{
    // Each channel may differ by up to 39. For pure red, (216, 39, 39) still passes and (215, 0,
    // 0) does not.
    return std::abs(qRed(pixel) - expected.red()) < 40 && std::abs(qGreen(pixel) - expected.green()) < 40
        && std::abs(qBlue(pixel) - expected.blue()) < 40;
}

// Makes a box filled with one flat colour, so that a single pixel tells whether it was rendered
// and where.
std::shared_ptr<VTLContentBox> colouredBox(const QRectF& frame, const QColor& colour)
{
    auto box = VTLModelObject::create<VTLContentBox>();
    box->setFrame(frame);
    box->setValue(kVTLInspectorBoxBackgroundTypeKey, 1);
    box->setValue(kVTLInspectorBoxBackgroundColorKey, colour);
    return box;
}

// A renderer that records requests and finishes them when told (or fails them).
struct RecordingRenderer : VTLContentPageThumbnailRenderer
{
    struct Call
    {
        QString identifier, collation;
        QVariantMap options;
        // Kept until a test runs it. The preparation task behind the request stays open for as
        // long, which lets a test choose the order in which requests end.
        FinishBlock finish;
    };
    QList<Call> calls;
    void fetchThumbnailForObject(const VTLModelObjectPtr&, const QString& identifier, const QVariantMap& options, double,
                                 const QString& collation, FinishBlock finish) override
    {
        calls.append({identifier, collation, options, std::move(finish)});
    }
};

class SubarticleFixture : public ProjectFixture
{
protected:
    // Builds the tree the tests share: the page holds the subarticle, the subarticle holds subPage
    // as its first page, and the box stands on the outer page. The box is not linked yet, so each
    // test decides when the first request is made.
    void SetUp() override
    {
        ProjectFixture::SetUp();
        VTLHTMLExportServices::registerServices(&exportServices);
        VTLContentRegisterWebPageThumbnailRenderer();
        project = newProject();
        // A failed assertion leaves SetUp at once, so the steps below can rely on the project and
        // the page.
        ASSERT_TRUE(project);
        page = pageAt(project, 0);
        ASSERT_TRUE(page);
        workingCopy = project->activeDocumentURL().toLocalFile();
        // The web view reads local files through the registered roots. TearDown has to use the
        // same name to remove this one.
        VTLWebNetworkAccessManager::registerDocumentRoots(QStringLiteral("subarticle-test"), {workingCopy});
        subarticle = VTLModelObject::create<VTLArticle>();
        page->appendChild(subarticle);
        subPage = VTLModelObject::create<VTLPage>();
        subarticle->appendChild(subPage);
        ASSERT_EQ(subarticle->firstPage(), subPage);
        box = VTLModelObject::create<VTLContentSubarticleBox>();
        box->setFrame(QRectF(100, 100, 256, 192));
        // Held until TearDown, so the box stays loaded on the page between the steps of a test.
        page->acquireContentElementsManager();
        page->addContentElement(box);
    }
    void TearDown() override
    {
        page->unrefContentElementsManager();
        // Several tests install a lookup that returns the address of a recorder on their own
        // stack, so it must not outlast the test.
        VTLContentSetPageThumbnailRendererLookup({});
        VTLWebNetworkAccessManager::unregisterDocumentRoots(QStringLiteral("subarticle-test"));
        // The services are a member of the fixture and are registered by address, so they are
        // withdrawn before the fixture is destroyed.
        VTLHTMLExportServices::registerServices(nullptr);
        ProjectFixture::TearDown();
    }
    // A block scheduled on the page's preparation has run.
    bool pagePrepared()
    {
        // Shared with the block, which may still run after the wait has timed out and this
        // function has returned.
        auto ran = std::make_shared<bool>(false);
        page->scheduleBlockOnFinishedPreparationOfWebkitContent([ran] { *ran = true; });
        return VTLTest::waitUntil([&] { return *ran; }, 20000);
    }
    void addToSubPage(const std::shared_ptr<VTLContentBox>& element)
    {
        // The elements are loaded just for the addition. Letting them go at the end means the
        // renderer later works from the page's own content, not from a manager kept by the test.
        subPage->acquireContentElementsManager();
        subPage->addContentElement(element);
        // What the editor does after adding a box.
        element->notifyElementDidChangeSignificantlyInWebView(nullptr);
        subPage->unrefContentElementsManager();
    }
    // Waits for the saved notification of the box's picture; its collation count.
    quint64 waitForSavedPreview()
    {
        // Call this straight after the step that causes the rendering: a notification posted
        // before the observer exists is missed. After a timeout the expectation fails and the
        // count returned is the last one seen, or 0.
        quint64 count = 0;
        bool saved = false;
        // The token is declared after the two variables the block captures by reference, so it is
        // destroyed before them.
        VTLObserverToken token = VTLNotificationCenter::defaultCenter().addObserver(
            VTLThumbnailWasSavedToDiskNotification, nullptr, [&](const VTLNotification& n) {
                // The observer hears of every saved picture, so others are filtered out by name.
                // The cache identifier is read afresh each time, because it depends on the
                // subarticle's first page.
                if (n.userInfo.value(kVTLThumbnailWasSavedToDiskNotificationIdentifierKey).toString() == box->cacheIdentifier()) {
                    saved = true;
                    count = n.userInfo.value(VTLThumbnailWasSavedToDiskNotificationCollationCountKey).toULongLong();
                }
            });
        EXPECT_TRUE(VTLTest::waitUntil([&] { return saved; }, 20000));
        return count;
    }
    // The parent page as the editor shows it.
    QImage editorSnapshot(VTLEditingWebView& view)
    {
        view.associateWithProject(project);
        bool loaded = false;
        // Connected before the load starts, so that a quick finish is not missed.
        QObject::connect(view.page()->mainFrame(), &QWebFrame::loadFinished, [&loaded](bool) { loaded = true; });
        view.loadVTLWebkitContentFromProvider(page.get(), {{QLatin1String(kVTLWebkitContentDeploymentTargetKey), 1},
                                                           {QLatin1String(kVTLWebkitContentDeploymentConfigurationKey), 1},
                                                           {QLatin1String(kVTLWebkitContentForceUsageOfBundledVantoloCSSKey), true}});
        EXPECT_TRUE(VTLTest::waitUntil([&] { return loaded; }, 20000));
        return view.imageOfSize(QSize(1024, 768));
    }
    QString containerStyle(VTLEditingWebView& view, const char* property)
    {
        // Reads the style of the box's container, an element with its own identifier, apart from
        // the one found under the box's identifier.
        return VTLDOMElementForIdentifier(view.domDocument(), box->containerIdentifier()).computedStyleProperty(QLatin1String(property));
    }

    VTLContentTest::ExportServices exportServices;
    VTLMagazineDocumentPtr project;
    VTLPage::Ptr page, subPage;
    VTLArticle::Ptr subarticle;
    VTLContentSubarticleBox::Ptr box;
    QString workingCopy;
};

} // namespace

TEST_F(SubarticleFixture, ThePreviewOfTheFirstPageIsWrittenShownAndRenderedAgainWhenThePageChanges)
{
    // Red covers the left half of a page 1024 wide; the right half stays white until the blue box
    // is added below.
    addToSubPage(colouredBox(QRectF(0, 0, 512, 768), QColor(255, 0, 0)));
    box->setAssociatedSubarticle(subarticle);
    EXPECT_EQ(box->value(kVTLInspectorSubarticleAssociatedArticleIdentifierKey).toString(), subarticle->identifier());
    // The count is the number of requests the saved picture answers. Linking the subarticle made
    // one.
    EXPECT_EQ(waitForSavedPreview(), 1u);
    // The file name joins the identifiers of the box and of the page shown, so two boxes showing
    // the same page do not share a picture.
    const QString file = workingCopy + QStringLiteral("/cache/_subarticle-%1-%2.jpg").arg(box->identifier(), subPage->identifier());
    EXPECT_EQ(box->previewImagePath(), QUrl::fromLocalFile(file).toString());
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(QImage(file).size(), QSize(256, 192));  // the frame's size at backing scale 1
    EXPECT_TRUE(pagePrepared());
    // The mark that holds back nested requests has to be off again once the rendering is over.
    EXPECT_FALSE(VTLContentPageIsBeingRenderedAsThumbnail(subPage->identifier()));
    EXPECT_EQ(box->workingImageSize(), QSizeF(256, 192));
    EXPECT_FALSE(box->showsEmptyBoxIcon());

    VTLEditingWebView view(QRect(0, 0, 1024, 768));
    QImage shot = editorSnapshot(view);
    if (const QByteArray out = qgetenv("VTL_TEST_IMAGE_DIR"); !out.isEmpty())
        shot.save(QString::fromLocal8Bit(out) + QStringLiteral("/subarticle-preview.png"));
    // The preview is a quarter of the page's size and starts at x = 100, so red runs from 100 to
    // 228 and white from there to 356. The samples at 150 and 300 fall in the two halves.
    EXPECT_TRUE(subarticleNear(shot.pixel(150, 200), QColor(255, 0, 0)));
    EXPECT_TRUE(subarticleNear(shot.pixel(300, 200), QColor(255, 255, 255)));

    // A blue box on the right half of the first page: a new picture, shown in the open view,
    // also while that view is in a visible window.
    view.show();
    addToSubPage(colouredBox(QRectF(512, 0, 512, 768), QColor(0, 0, 255)));
    // The change made one new request. The earlier one has ended, so the count starts again at 1
    // and does not reach 2.
    EXPECT_EQ(waitForSavedPreview(), 1u);
    EXPECT_TRUE(pagePrepared());
    // The saved file is not yet the shown picture: the view has to load it first, so the snapshot
    // is repeated until blue appears. Sample x = 300 stands for (300 - 100) * 4 = 800 on the page,
    // inside the blue box.
    ASSERT_TRUE(VTLTest::waitUntil([&] {
        shot = view.imageOfSize(QSize(1024, 768));
        return subarticleNear(shot.pixel(300, 200), QColor(0, 0, 255));
    }, 20000));
    EXPECT_TRUE(subarticleNear(shot.pixel(150, 200), QColor(255, 0, 0)));
    // An empty attribute means that the marker for an empty box is off in the open view too.
    EXPECT_TRUE(VTLDOMElementForIdentifier(view.domDocument(), box->identifier()).attribute(kVTLContentImageDefaultAssetAttribute).isEmpty());
}

TEST_F(SubarticleFixture, AnEmptyFirstPageShowsTheEmptyBoxMarker)
{
    box->setAssociatedSubarticle(subarticle);
    // The marker depends on the page having no content, not on a picture being absent: one is
    // rendered and saved just below.
    EXPECT_TRUE(box->showsEmptyBoxIcon());
    // The count does not matter here. The wait makes sure that the picture exists, so the marker
    // is tested against a finished preview.
    waitForSavedPreview();
    EXPECT_TRUE(pagePrepared());
    VTLEditingWebView view(QRect(0, 0, 1024, 768));
    editorSnapshot(view);
    const VTLDOMElement element = VTLDOMElementForIdentifier(view.domDocument(), box->identifier());
    EXPECT_EQ(element.attribute(QLatin1String(kVTLEditingVantoloTypeAttributeName)), QStringLiteral("subarticle"));
    EXPECT_EQ(element.attribute(kVTLContentImageDefaultAssetAttribute), QStringLiteral("true"));
    // The path's change reaches the view through the relay.
    box->setPreviewImagePath(box->previewImagePath());
    // Even with a preview path set, the container shows no background while the marker is on.
    EXPECT_TRUE(VTLTest::waitUntil([&] { return containerStyle(view, "background-image") == QStringLiteral("none"); }));

    // No subarticle at all: the marker, and nothing is requested.
    const auto unlinked = VTLModelObject::create<VTLContentSubarticleBox>();
    EXPECT_TRUE(unlinked->showsEmptyBoxIcon());
    // With no page to name, the cache identifier falls back to the box's own identifier.
    EXPECT_EQ(unlinked->cacheIdentifier(), unlinked->identifier());
}

TEST_F(SubarticleFixture, TwoQuickRequestsRenderOnceAndAFailedRenderStillEndsThePreparation)
{
    addToSubPage(colouredBox(QRectF(0, 0, 100, 100), QColor(0, 255, 0)));
    box->setAssociatedSubarticle(subarticle);
    // Linking made the first request and this is the second. Both have the same collation and are
    // served by one rendering, hence the count of 2 below.
    box->requestPreviewRendering();
    // The requests have opened tasks on the page the box stands on, and these are still running.
    EXPECT_FALSE(page->webkitContentIsPrepared());
    EXPECT_EQ(waitForSavedPreview(), 2u);
    EXPECT_TRUE(pagePrepared());

    // A box whose identifier (read from a file) would lead out of the cache folder: its render
    // fails, nothing is written, and the page it stands on is prepared all the same.
    const auto hostile = VTLModelObject::create<VTLContentSubarticleBox>();
    // Set before the box joins the page and before it is linked, so its first request already
    // carries this name.
    hostile->setIdentifier(QStringLiteral("../../escaped"));
    hostile->setFrame(QRectF(0, 0, 50, 50));
    page->addContentElement(hostile);
    hostile->setAssociatedSubarticle(subarticle);
    EXPECT_FALSE(page->webkitContentIsPrepared());
    // Proves that the failed request closed its task; otherwise the wait would time out.
    EXPECT_TRUE(pagePrepared());
    EXPECT_TRUE(hostile->previewImagePath().isEmpty());
    EXPECT_TRUE(QDir(workingCopy + QStringLiteral("/cache")).entryList({QStringLiteral("escaped*")}).isEmpty());

    // A cache identifier that is no safe file name fails: nothing is written, the page is prepared.
    VTLContentWebPageThumbnailRenderer renderer;
    int finished = 0;
    bool failed = false;
    // The renderer is called directly here, without a box to open and close a task. The test opens
    // one itself and closes it in the finish block, so pagePrepared also waits for that block.
    page->beginTaskAffectingWebkitContentPreparation();
    renderer.fetchThumbnailForObject(subPage, QStringLiteral("../escape"), {}, 0.01, QStringLiteral("c"), [&](const QImage& image) {
        ++finished;
        failed = image.isNull();
        page->finishTaskAffectingWebkitContentPreparation();
    });
    // This wait has to succeed before the locals are read, since the block writes to them by
    // reference.
    EXPECT_TRUE(pagePrepared());
    // A count and not a flag, so a second call of the finish block would show.
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(QFile::exists(workingCopy + QStringLiteral("/escape.jpg")));

    // A renderer that goes away with requests pending fails each of them once.
    int pending = 0;
    {
        // The inner scope ends the renderer's life while both requests are still pending; the
        // finish blocks run during its destruction.
        VTLContentWebPageThumbnailRenderer gone;
        for (int i = 0; i < 2; ++i)
            gone.fetchThumbnailForObject(subPage, QStringLiteral("x"), {}, 10, QStringLiteral("c"), [&](const QImage& image) {
                // A failure adds 1 and a picture adds 100, so a total of 2 can come from two
                // failures and nothing else.
                pending += image.isNull() ? 1 : 100;
            });
    }
    EXPECT_EQ(pending, 2);
}

TEST_F(SubarticleFixture, EveryRequestClosesItsOwnTaskWhateverHappensMeanwhile)
{
    RecordingRenderer recording;
    // The lookup hands out a plain pointer; the recorder stays owned by the test.
    VTLContentSetPageThumbnailRendererLookup([&](const VTLModelDocumentContextPtr&) { return &recording; });
    box->setAssociatedSubarticle(subarticle);
    // Linking alone makes exactly one request, which the checks below take apart: the name, the
    // collation made from the box's identifier, the frame's size, forced rendering and the
    // compression.
    ASSERT_EQ(recording.calls.size(), 1);
    EXPECT_EQ(recording.calls[0].identifier, box->cacheIdentifier());
    EXPECT_EQ(recording.calls[0].collation, QStringLiteral("__kSubarticleBoxImage-") + box->identifier());
    EXPECT_EQ(recording.calls[0].options.value(kVTLThumbnailRenderingManagerOptionRenderingSizeKey).toSizeF(), QSizeF(256, 192));
    EXPECT_TRUE(recording.calls[0].options.value(kVTLThumbnailRenderingManagerOptionForceRenderingKey).toBool());
    EXPECT_DOUBLE_EQ(recording.calls[0].options.value(kVTLThumbnailRenderingManagerOptionDiskCacheCompressionKey).toDouble(), 0.9);
    // A new first page changes the cache name before the first request ends.
    const auto newFirst = VTLModelObject::create<VTLPage>();
    // The insertion itself asks for nothing: the count reaches 2 only with the explicit request
    // that follows.
    subarticle->insertChild(newFirst, 0);
    box->requestPreviewRendering();
    ASSERT_EQ(recording.calls.size(), 2);
    EXPECT_NE(recording.calls[1].identifier, recording.calls[0].identifier);
    EXPECT_FALSE(page->webkitContentIsPrepared());
    // The first request ends after the box has moved on to another cache name. It must close its
    // own task and leave the second one's open, so the page is still not prepared.
    recording.calls[0].finish(QImage());  // failed
    EXPECT_FALSE(page->webkitContentIsPrepared());
    // The pixels are left unset because just the size is checked.
    QImage picture(64, 48, QImage::Format_RGB32);
    recording.calls[1].finish(picture);
    EXPECT_TRUE(page->webkitContentIsPrepared());
    // The size comes from the delivered picture, 64 by 48, and not from the frame of 256 by 192.
    EXPECT_EQ(box->workingImageSize(), QSizeF(64, 48));
}

TEST_F(SubarticleFixture, SavedPicturesAreSetOnTheMainThreadAndReadOnlyInsideTheWorkingCopy)
{
    RecordingRenderer recording;
    VTLContentSetPageThumbnailRendererLookup([&](const VTLModelDocumentContextPtr&) { return &recording; });
    box->setAssociatedSubarticle(subarticle);
    const QString path = workingCopy + QStringLiteral("/cache/elsewhere.jpg");
    // Posts from another thread and waits for that thread to end. When it returns, the
    // notification has been sent but the main thread has not yet handled events.
    auto post = [&](const QString& identifier) {
        std::thread worker([&] {
            VTLNotificationCenter::defaultCenter().post(VTLThumbnailWasSavedToDiskNotification, nullptr,
                                                        {{kVTLThumbnailWasSavedToDiskNotificationIdentifierKey, identifier},
                                                         {VTLThumbnailWasSavedToDiskNotificationPathKey, path}});
        });
        worker.join();
    };
    // Carries another box's name, so this box has to ignore it.
    post(QStringLiteral("another-box"));
    post(box->cacheIdentifier());
    EXPECT_TRUE(box->previewImagePath().isEmpty());  // not yet: it waits for the main thread
    // Waiting lets the main thread handle its events, and with them the path handed over by the
    // worker.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !box->previewImagePath().isEmpty(); }));
    EXPECT_EQ(box->previewImagePath(), QUrl::fromLocalFile(path).toString());

    // A stored path is used only inside the working copy.
    const QString outside = dir.filePath(QStringLiteral("outside.jpg"));
    // The recorder writes no files, so the test creates the cache folder and both pictures itself.
    // A refusal below is then due to the location and not to a file that does not exist.
    QDir().mkpath(workingCopy + QStringLiteral("/cache"));
    QImage(8, 8, QImage::Format_RGB32).save(outside);
    QImage(8, 8, QImage::Format_RGB32).save(path);
    // Pairs a stored value with whether it may be used. The third begins with the working copy's
    // path but leads out of it through "..". The last names an existing file in the cache, but as
    // a relative path and not a file URL, so it is refused as well.
    for (const auto& [stored, used] : std::vector<std::pair<QString, bool>>{{QUrl::fromLocalFile(path).toString(), true},
                                                                           {QUrl::fromLocalFile(outside).toString(), false},
                                                                           {QUrl::fromLocalFile(workingCopy + QStringLiteral("/../outside.jpg")).toString(), false},
                                                                           {QStringLiteral("http://example.com/x.jpg"), false},
                                                                           {QStringLiteral("cache/elsewhere.jpg"), false}}) {
        box->setPreviewImagePath(stored);
        EXPECT_EQ(!box->workingImageURL().isEmpty(), used) << stored.toStdString();
        // A path that is refused yields a size of 0 by 0, so the picture outside is not even
        // measured.
        EXPECT_EQ(box->workingImageSize(), used ? QSizeF(8, 8) : QSizeF(0, 0)) << stored.toStdString();
    }
    // Ends the recorded requests while the recorder and the page still exist, so no task stays
    // open.
    for (const auto& call : recording.calls)
        call.finish(QImage());
}

// A worker announcing pictures while the box goes away: the box is reached on the main thread
// only, through a weak reference, so nothing touches it after its destruction.
TEST(VTLContentSubarticleBoxRaceTest, DestroyedWhileAWorkerPostsPictures)
{
    // This test runs without the fixture, so it registers the classes itself.
    VTLContentRegisterClasses();
    auto doomed = VTLModelObject::create<VTLContentSubarticleBox>();
    // Copied beforehand, because the worker goes on using the name after the box is gone.
    const QString identifier = doomed->cacheIdentifier();
    // Written by the worker and read by the main thread, hence atomic.
    std::atomic<int> posted{0};
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i) {
            VTLNotificationCenter::defaultCenter().post(VTLThumbnailWasSavedToDiskNotification, nullptr,
                                                        {{kVTLThumbnailWasSavedToDiskNotificationIdentifierKey, identifier},
                                                         {VTLThumbnailWasSavedToDiskNotificationPathKey, QStringLiteral("/tmp/x.jpg")}});
            ++posted;
        }
    });
    // Some announcements reach the living box, the rest race its end.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return posted.load() >= 50; }));
    // Drops the test's reference on the main thread while the worker may still be posting.
    doomed.reset();
    // The worker has to end before the event loop runs once more, so that deliveries still queued
    // are handled with the box already destroyed.
    worker.join();
    VTLContentTest::endEventLoopIteration();
    // Shows that the worker got through all its posts, including those sent after the box had
    // gone.
    EXPECT_EQ(posted.load(), 1000);
}

TEST_F(SubarticleFixture, ABoxOnAPageBeingRenderedAsAThumbnailAsksForNoPicture)
{
    RecordingRenderer recording;
    VTLContentSetPageThumbnailRendererLookup([&](const VTLModelDocumentContextPtr&) { return &recording; });
    // A box on the subarticle's own first page, linked to that subarticle: rendering the page
    // loads the box, which would ask for the page again, for ever.
    const auto selfLinked = VTLModelObject::create<VTLContentSubarticleBox>();
    selfLinked->setFrame(QRectF(0, 0, 100, 100));
    // The link is written straight to the key before the box is on any page, so that joining the
    // page is what would set off a request.
    selfLinked->setValue(kVTLInspectorSubarticleAssociatedArticleIdentifierKey, subarticle->identifier());
    // Marked by hand, as the recorder renders nothing. This has to come before the box is added,
    // or the addition would already ask.
    VTLContentSetPageBeingRenderedAsThumbnail(subPage->identifier(), true);
    subPage->acquireContentElementsManager();
    subPage->addContentElement(selfLinked);
    EXPECT_TRUE(recording.calls.isEmpty());
    VTLContentSetPageBeingRenderedAsThumbnail(subPage->identifier(), false);
    // Letting the elements go and acquiring them again makes the page load the box afresh, this
    // time without the mark.
    subPage->unrefContentElementsManager();
    subPage->acquireContentElementsManager();  // loaded again, not being rendered: it asks
    // The same box now asks once, so it was the mark, and not the self-link, that held the request
    // back.
    EXPECT_EQ(recording.calls.size(), 1);
    subPage->unrefContentElementsManager();
    for (const auto& call : recording.calls)
        call.finish(QImage());
    // The request made on loading opened a task on subPage, and finishing it has closed that task.
    EXPECT_TRUE(subPage->webkitContentIsPrepared());
}

TEST_F(SubarticleFixture, OnlyTheFinalFrameChangeOfANewSizeRendersAgain)
{
    RecordingRenderer recording;
    VTLContentSetPageThumbnailRendererLookup([&](const VTLModelDocumentContextPtr&) { return &recording; });
    box->setAssociatedSubarticle(subarticle);
    VTLEditingWebView view(QRect(0, 0, 1024, 768));
    editorSnapshot(view);
    // Linking and loading the view have already made requests, so the checks compare with this
    // count and not with zero.
    const int before = recording.calls.size();
    // Every update reports this same old frame, whatever the previous one set, as a drag does that
    // is measured from its start.
    const QVariant oldFrame = QRectF(100, 100, 256, 192);
    // Sets the frame and then passes the change to the box by hand, with the old value, the new
    // value and the live flag it decides by.
    auto update = [&](const QRectF& frame, bool live) {
        box->setFrame(frame);
        box->updateEditingWebView(&view, kVTLInspectorMetricsFrameKey,
                                  {{VTLModelObjectDidChangeValueForKeyPathNotificationNewValueKey, frame},
                                   {VTLModelObjectDidChangeValueForKeyPathNotificationOldValueKey, oldFrame},
                                   {VTLModelObjectDidChangeValueForKeyPathNotificationIsLiveUpdateKey, live}});
    };
    // The size differs from the old one, yet a live change must not render: a drag would otherwise
    // ask for a picture at each step.
    update(QRectF(100, 100, 300, 200), true);  // a live drag: the base moves the element
    EXPECT_EQ(recording.calls.size(), before);
    EXPECT_EQ(VTLDOMElementForIdentifier(view.domDocument(), box->identifier()).computedStyleProperty(QStringLiteral("width")),
              QStringLiteral("300px"));
    // Final, but 256 by 192 equals the old size, so the present picture still fits.
    update(QRectF(150, 120, 256, 192), false);  // moved directly, same size: the element follows
    EXPECT_EQ(recording.calls.size(), before);
    EXPECT_EQ(VTLDOMElementForIdentifier(view.domDocument(), box->identifier()).computedStyleProperty(QStringLiteral("width")),
              QStringLiteral("256px"));
    // Final and with a new size, 300 by 200 against 256 by 192: both conditions hold, so exactly
    // one request is added.
    update(QRectF(100, 100, 300, 200), false);  // the end of the drag with a new size
    EXPECT_EQ(recording.calls.size(), before + 1);
    for (const auto& call : recording.calls)
        call.finish(QImage());
    EXPECT_TRUE(page->webkitContentIsPrepared());
}

TEST_F(SubarticleFixture, ReleaseClassesAndAttributesFollowTheExportEntry)
{
    box->setAssociatedSubarticle(subarticle);
    // The configuration is 3 here, while the editor snapshot uses 1.
    const QVariantMap release{{QLatin1String(kVTLWebkitContentDeploymentTargetKey), 1},
                              {QLatin1String(kVTLWebkitContentDeploymentConfigurationKey), 3}};
    // The lists are compared as wholes, so the order of the classes counts too.
    EXPECT_EQ(box->extraCssClassesForReleaseWithAttributes(release),
              (QStringList{QStringLiteral("velk_imageBox"), QStringLiteral("article"), QStringLiteral("pass-gestures")}));
    // Without an export entry the three attributes are still written, with empty values and in
    // this order.
    const QList<QPair<QString, QString>> empty{{QStringLiteral("data-fullscreenViewports"), QString()},
                                               {QStringLiteral("data-urls"), QString()},
                                               {QStringLiteral("data-fullscreenUrls"), QString()}};
    EXPECT_EQ(box->extraHtmlAttributesForReleaseWithAttributes(release), empty);

    // With these two values set, "rewind" takes the place of "pass-gestures"; the first two
    // classes stay.
    box->setValue(kVTLInspectorContentSubarticleAnimationKey, 2);
    box->setValue(kVTLInspectorPropertiesRewindableKey, true);
    EXPECT_EQ(box->extraCssClassesForReleaseWithAttributes(release),
              (QStringList{QStringLiteral("velk_imageBox"), QStringLiteral("article"), QStringLiteral("rewind")}));

    QVariantMap withEntry = release;
    // Entries are found by the subarticle's identifier, so the key has to be that of the linked
    // article.
    withEntry.insert(kVTLHTMLExporterSubarticlesKey,
                     QVariantMap{{subarticle->identifier(), QVariantMap{{kVTLHTMLExporterSubarticleFullscreenViewportsKey, QStringLiteral("v")},
                                                                        {kVTLHTMLExporterSubarticleURLsKey, QStringLiteral("a.html")},
                                                                        {kVTLHTMLExporterSubarticleFullscreenURLsKey, QStringLiteral("f.html")},
                                                                        {kVTLHTMLExporterSubarticlePosterURLKey, QStringLiteral("poster.jpg")}}}});
    // The poster is part of the entry but not of the attributes; it turns up in the CSS rule
    // below.
    EXPECT_EQ(box->extraHtmlAttributesForReleaseWithAttributes(withEntry),
              (QList<QPair<QString, QString>>{{QStringLiteral("data-fullscreenViewports"), QStringLiteral("v")},
                                              {QStringLiteral("data-urls"), QStringLiteral("a.html")},
                                              {QStringLiteral("data-fullscreenUrls"), QStringLiteral("f.html")}}));
    // The rule is built from the attributes alone here; the document passed in is an empty one.
    const auto rules = box->contentCssRulesForDocument(VTLDOMDocument(), withEntry);
    ASSERT_EQ(rules.size(), 1);
    const QString css = rules.first()->style;
    EXPECT_TRUE(css.contains(QStringLiteral("background-image: url(\"poster.jpg\")"))) << css.toStdString();
    EXPECT_TRUE(css.contains(QStringLiteral("background-size: 100%"))) << css.toStdString();
    EXPECT_TRUE(css.endsWith(QStringLiteral("background-repeat: no-repeat;"))) << css.toStdString();
}

TEST_F(SubarticleFixture, APastedPageLinksItsPastedBoxToItsPastedSubarticle)
{
    box->setAssociatedSubarticle(subarticle);
    // The page's elements are let go while the property list is taken, so the list is made from a
    // page whose elements the test is not holding loaded.
    page->unrefContentElementsManager();
    const QJsonObject list = page->propertyListForPasteboardType(QStringLiteral("page"));
    page->acquireContentElementsManager();

    const auto article = firstArticle(project);
    const auto pasted = std::dynamic_pointer_cast<VTLPage>(VTLModelObject::modelForPasteboardDictionary(list, QStringLiteral("page")));
    ASSERT_TRUE(pasted);
    // Made current before the preparation and unset after the finish, so that both halves of the
    // paste see the same context.
    const auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects({pasted}, project, project);
    // The order matters: prepare first, then set the document and append, then finish. Links are
    // settled at the end, when the pasted subarticle is in its place in the tree.
    pasted->prepareForPastingIntoContainer(article, pasted, project);
    pasted->setDocument(project);
    article->appendChild(pasted);
    pasted->finishPastingIntoContainer(article, pasted, project);
    context->unsetAsCurrentContext();

    ASSERT_EQ(pasted->children().size(), 1);
    const auto pastedSubarticle = std::dynamic_pointer_cast<VTLArticle>(pasted->children().first());
    ASSERT_TRUE(pastedSubarticle);
    // The copy needs its own identifier; with the old one, a link to the original could not be
    // told from a link to the copy.
    EXPECT_NE(pastedSubarticle->identifier(), subarticle->identifier());
    // Loads the pasted page's elements; the box can be looked for only once they exist. The
    // matching release follows the checks.
    const auto manager = pasted->acquireContentElementsManager();
    ASSERT_TRUE(manager);
    VTLContentSubarticleBox::Ptr pastedBox;
    for (const auto& child : manager->children())
        if (auto found = std::dynamic_pointer_cast<VTLContentSubarticleBox>(child))
            pastedBox = found;
    ASSERT_TRUE(pastedBox);
    // Both the resolved article and the stored identifier are compared, so a link that merely
    // resolves properly while the old value stays stored would fail.
    EXPECT_EQ(pastedBox->associatedSubarticle(), pastedSubarticle);
    EXPECT_EQ(pastedBox->value(kVTLInspectorSubarticleAssociatedArticleIdentifierKey).toString(), pastedSubarticle->identifier());
    pasted->unrefContentElementsManager();
    // Pasting must leave the original box linked to its own subarticle.
    EXPECT_EQ(box->associatedSubarticle(), subarticle);
}

namespace {

// Holds the global serial queue, where thumbnails are written, until released (at the latest when
// it goes, so that a failed assertion leaves no queue blocked).
class SerialQueueHold
{
public:
    // Queues a block that waits for the promise. The queue is serial, so everything queued later
    // stands behind it. The block gets a copy of the shared future and does not touch this object,
    // which may therefore go before the block has ended.
    SerialQueueHold()
    {
        std::shared_future<void> released = m_release.get_future().share();
        VTLManagedDispatchQueue::globalSerialQueue().enqueueBlock([released](VTLManagedDispatchQueue&) { released.wait(); });
    }
    ~SerialQueueHold() { release(); }
    void release()
    {
        // Setting a promise twice throws. The exchange lets the first call through, so an explicit
        // release followed by the destructor's is harmless.
        if (!m_released.exchange(true))
            m_release.set_value();
    }

private:
    std::promise<void> m_release;
    std::atomic<bool> m_released{false};
};

} // namespace

TEST_F(SubarticleFixture, ThePictureIsWrittenOffTheMainThreadAndARendererGoneMeanwhileFailsItsRequestOnce)
{
    addToSubPage(colouredBox(QRectF(0, 0, 512, 768), QColor(255, 0, 0)));
    // True once the page is no longer marked as being rendered while its request still counts as
    // in progress: the picture is ready and its writing is stuck behind the hold.
    const auto renderedAndWaitingToBeWritten = [this](const VTLContentWebPageThumbnailRenderer& renderer) {
        return VTLTest::waitUntil([&] {
            return !VTLContentPageIsBeingRenderedAsThumbnail(subPage->identifier()) && renderer.renderingsInProgress() == 1;
        }, 20000);
    };
    const QString cache = workingCopy + QStringLiteral("/cache/");

    // While the writing waits the main thread runs on and no finish block has run yet.
    QList<QImage> written;
    {
        // Declared before the renderer, so it is destroyed after it: if an assertion fails, the
        // renderer goes first and the queue is released next.
        SerialQueueHold hold;
        VTLContentWebPageThumbnailRenderer renderer;
        renderer.fetchThumbnailForObject(subPage, QStringLiteral("written"), {}, 0, QString(),
                                         [&](const QImage& image) { written << image; });
        ASSERT_TRUE(renderedAndWaitingToBeWritten(renderer));
        // The wait above kept the main thread handling events, so a finish block run too early
        // would have shown up by now.
        EXPECT_TRUE(written.isEmpty());
        hold.release();
        ASSERT_TRUE(VTLTest::waitUntil([&] { return !written.isEmpty(); }, 20000));
        // The request has stopped counting as in progress by the time its finish block has run.
        EXPECT_EQ(renderer.renderingsInProgress(), 0);
    }
    ASSERT_EQ(written.size(), 1);
    EXPECT_FALSE(written.first().isNull());
    EXPECT_TRUE(QFile::exists(cache + QStringLiteral("written.jpg")));

    // A renderer that goes while its picture is being written fails the request at once, once.
    QList<QImage> orphaned;
    {
        SerialQueueHold hold;
        {
            // The renderer lives in this inner scope and the hold in the outer one, so the
            // renderer goes while the write is still blocked.
            VTLContentWebPageThumbnailRenderer renderer;
            renderer.fetchThumbnailForObject(subPage, QStringLiteral("orphaned"), {}, 0, QString(),
                                             [&](const QImage& image) { orphaned << image; });
            ASSERT_TRUE(renderedAndWaitingToBeWritten(renderer));
        }
        // No events are handled between the renderer's end and this check, so the failure must
        // have been delivered from its destruction.
        ASSERT_EQ(orphaned.size(), 1);
        EXPECT_TRUE(orphaned.first().isNull());
    }
    // The queued write finishes and nothing more is called.
    auto drained = std::make_shared<std::atomic<bool>>(false);
    // The hold has gone and the queue runs in order, so once this block has run, the write queued
    // before it has ended. The flag is shared with the block because the block may outlive a
    // failed test.
    VTLManagedDispatchQueue::globalSerialQueue().enqueueBlock([drained](VTLManagedDispatchQueue&) { *drained = true; });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return drained->load(); }, 20000));
    // Handles anything the finished write may have sent to the main thread; a second call of the
    // finish block would then be counted below.
    QCoreApplication::processEvents();
    EXPECT_EQ(orphaned.size(), 1);
}
