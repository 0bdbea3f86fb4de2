// The widget box: types and sizes, a dropped video URL fetched in the background against a local
// server standing in for the service, release markup, and custom code shown as the rendering helper's snapshot.
#include "VTLContentEditorPageTestSupport.h"
#include "VTLContentImageTestSupport.h"

#include "common/VTLLoopbackFileServer.h"
#include "content/VTLContentWidgetBox.h"
#include "content/VTLVideoURLs.h"
#include "foundation/VTLPasteboardTypes.h"
#include "platform/VTLDispatchQueue.h"
#include "web/VTLCSSElementFrames.h"
#include "web/VTLWebForeignContentProtocol.h"
#include "web/VTLWebForeignContentRenderer.h"
#include "web/VTLWebMemoryResources.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QWebElement>
#include <QWebFrame>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

using namespace VTLContentTest;

namespace {

// Imports each file as a new picture, noting whether the file was there and the thread.
class ImportingLibrary : public Library
{
public:
    using Library::Library;
    void importFilesAsNewAssets(const QList<QUrl>& files, ImportFinishBlock finished) override
    {
        QList<VTLModelObjectPtr> imported;
        for (const QUrl& file : files) {
            importedFiles.append(file.toLocalFile());
            filesExisted = filesExisted && QFileInfo::exists(file.toLocalFile());
            onMainThread = onMainThread && VTLDispatchQueue::isMainThread();
            imported.append(addPicture(*this, QSizeF(8, 8), QSizeF(8, 8), file));
        }
        finished(imported, {});
    }
    QStringList importedFiles;
    bool filesExisted = true;
    bool onMainThread = true;
};

QByteArray png(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::green);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

struct WidgetBoxFixture : ::testing::Test
{
    Services services;
    Project project;
    VTLLoopbackFileServer server;
    VTLVideoServicesConfiguration saved = VTLVideoServicesCurrentConfiguration();
    std::shared_ptr<ImportingLibrary> library;
    std::shared_ptr<PictureAsset> defaultPreview;
    VTLContentWidgetBox::Ptr box;

    void SetUp() override
    {
        registerImageClasses();
        VTLContentWidgetBox::staticClass();
        library = std::make_shared<ImportingLibrary>(project.document);
        project.library = library;
        services.add(project);
        defaultPreview = addPicture(*library, QSizeF(10, 10), QSizeF(10, 10), QUrl(), true);
        VTLVideoServicesConfiguration configuration;
        configuration.youtubeThumbnailEndpoint = server.url();
        configuration.vimeoDescriptionEndpoint = server.url();
        configuration.vimeoThumbnailHost = server.host();
        VTLVideoServicesSetConfiguration(configuration);
        box = project.place<VTLContentWidgetBox>();
        box->assignDefaultAsset();
    }
    void TearDown() override { VTLVideoServicesSetConfiguration(saved); }
    // The server never answers and the fetches give up after a second. Fetches that are answered
    // keep the services' own time-out: a busy machine may take longer than a second to serve them.
    void serveSilentlyWithShortTimeOut()
    {
        server.setSilent(true);
        VTLVideoServicesConfiguration configuration = VTLVideoServicesCurrentConfiguration();
        configuration.timeoutMs = 1000;
        VTLVideoServicesSetConfiguration(configuration);
    }
};

} // namespace

TEST_F(WidgetBoxFixture, TypesSetSizesAndAnEmptiedURLNeedsNoRequest)
{
    EXPECT_EQ(box->widgetType(), 1u);
    EXPECT_EQ(box->frame().size(), QSizeF(560, 315));
    box->setValue(kVTLInspectorMetricsFrameKey, QRectF(20.5, 30, 100, 100));
    box->setValue(kVTLInspectorWidgetVimeoVideoURLKey, QStringLiteral("x"));
    box->setValue(kVTLInspectorWidgetTypeKey, 2);
    EXPECT_EQ(box->frame(), QRectF(20, 30, 500, 281));
    EXPECT_EQ(box->value(kVTLInspectorWidgetVimeoVideoURLKey).toString(), QString());
    box->setValue(kVTLInspectorWidgetTypeKey, 1);
    EXPECT_EQ(box->frame(), QRectF(20, 30, 560, 315));
    box->setValue(kVTLInspectorWidgetCustomCodeKey, QStringLiteral("<b>x</b>"));
    box->setValue(kVTLInspectorWidgetTypeKey, 0);
    EXPECT_EQ(box->frame(), QRectF(20, 30, 560, 315));
    EXPECT_EQ(box->value(kVTLInspectorWidgetCustomCodeKey).toString(), QString());
    EXPECT_TRUE(box->acceptedAssetClasses().isEmpty());

    box->setValue(kVTLInspectorWidgetTypeKey, 1);
    box->setValue(kVTLInspectorWidgetYoutubeVideoURLKey, QString());
    EXPECT_EQ(box->assignedAssets(), QList<VTLModelObjectPtr>{defaultPreview});

    box->setValue(kVTLInspectorWidgetDetectVideoURLKey, QStringLiteral("word"));
    EXPECT_EQ(box->widgetType(), 3u);
    EXPECT_TRUE(box->extraCssClassesForReleaseWithAttributes({}).isEmpty());
    EXPECT_TRUE(box->extraHtmlAttributesForReleaseWithAttributes({}).isEmpty());
    VTLTest::waitUntil([] { return false; }, 50);
    EXPECT_TRUE(server.log().isEmpty());
}

TEST_F(WidgetBoxFixture, ADroppedVimeoURLSetsTheIdThenImportsThePreviewOnTheMainThread)
{
    server.serve(QStringLiteral("/api/v2/video/76979871.json"),
                 "[{\"thumbnail_large\":\"" + server.url(QStringLiteral("/t.png")).toString().toUtf8() + "\"}]");
    server.serve(QStringLiteral("/t.png"), png(8), "image/png");
    QStringList order;
    const auto observation = box->observe(kVTLInspectorWidgetVimeoVideoKey, [&](const VTLKeyValueChange&) {
        EXPECT_TRUE(VTLDispatchQueue::isMainThread());
        order.append(QStringLiteral("id"));
    });
    const auto assignments = box->observe(QStringLiteral("assignedAssetIdentifiers"), [&](const VTLKeyValueChange&) {
        if (box->assignedAssets().value(0) != defaultPreview)
            order.append(QStringLiteral("preview"));
    });
    box->setValue(kVTLInspectorWidgetDetectVideoURLKey, QStringLiteral("https://vimeo.com/76979871"));
    EXPECT_EQ(box->widgetType(), 2u);
    EXPECT_EQ(box->value(kVTLInspectorWidgetVimeoVideoURLKey).toString(), QStringLiteral("https://vimeo.com/76979871"));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !library->importedFiles.isEmpty(); }, 10000));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return box->assignedAssets().value(0) != defaultPreview; }));
    EXPECT_EQ(order.first(), QStringLiteral("id"));
    EXPECT_TRUE(order.contains(QStringLiteral("preview")));
    EXPECT_EQ(box->value(kVTLInspectorWidgetVimeoVideoKey).toString(), QStringLiteral("76979871"));
    EXPECT_TRUE(library->filesExisted);
    EXPECT_TRUE(library->onMainThread);
    EXPECT_FALSE(QFileInfo::exists(library->importedFiles.first()));
    EXPECT_EQ(server.log(), QStringList({QStringLiteral("/api/v2/video/76979871.json"), QStringLiteral("/t.png")}));
}

TEST_F(WidgetBoxFixture, AResultForAReplacedURLOrAGoneBoxIsDropped)
{
    serveSilentlyWithShortTimeOut();
    box->setValue(kVTLInspectorWidgetYoutubeVideoURLKey, QStringLiteral("https://youtube.com/watch?v=dQw4w9WgXcQ"));
    box->setValue(kVTLInspectorWidgetYoutubeVideoURLKey, QString());
    std::weak_ptr<VTLContentWidgetBox> weak = box;
    auto other = project.place<VTLContentWidgetBox>();
    other->setValue(kVTLInspectorWidgetYoutubeVideoURLKey, QStringLiteral("https://youtube.com/watch?v=aaaaaaaaaaa"));
    project.page->manager->removeChild(other);
    other.reset();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return server.log().size() == 2; }, 10000));
    VTLTest::waitUntil([] { return false; }, 2500);  // past both fetches' time-outs
    EXPECT_EQ(box->value(kVTLInspectorWidgetYoutubeVideoKey).toString(), QString());
    EXPECT_EQ(box->assignedAssets(), QList<VTLModelObjectPtr>{defaultPreview});
    EXPECT_TRUE(library->importedFiles.isEmpty());
}

TEST_F(EditorPageFixture, AYoutubeWidgetInReleaseCarriesOnlyItsClassAndTheVideoId)
{
    registerImageClasses();
    auto widget = add<VTLContentWidgetBox>(QRectF(10, 10, 560, 315));
    widget->setValue(kVTLInspectorWidgetYoutubeVideoKey, QStringLiteral("dQw4w9WgXcQ"));
    const QByteArray html = emitPage(manager, attributes(3));
    ASSERT_TRUE(load(view, html, VTLWebkitHTMLEmitterBaseURLForTemplateWithContentAttributes(attributes(3))));
    const VTLDOMElement element = this->element(widget->identifier());
    ASSERT_FALSE(element.isNull());
    const QStringList classes = element.attribute(QStringLiteral("class")).split(QLatin1Char(' '));
    EXPECT_TRUE(classes.contains(QStringLiteral("videoFromYoutube")));
    EXPECT_FALSE(classes.contains(QStringLiteral("velk_imageBox")));
    EXPECT_EQ(element.attribute(QStringLiteral("video-id")), QStringLiteral("dQw4w9WgXcQ"));
    EXPECT_FALSE(element.hasAttribute(QStringLiteral("data-urls")));
    EXPECT_TRUE(element.firstChild().isNull());
}

namespace {

const QString kCanvasCode = QStringLiteral(
    "<body style='margin:0'><canvas id='c' width='200' height='100'></canvas><script>"
    "var g = document.getElementById('c').getContext('2d'); g.fillStyle = 'rgb(0,128,0)'; g.fillRect(0, 0, 200, 100);"
    "document.documentElement.setAttribute('data-widget-marker', '1'); window.widgetMarker = 1;"
    "try { parent.document.body.setAttribute('data-widget-marker', '1'); } catch (e) {}"
    "try { top.widgetMarker = 1; window.VTLWebView.x = 1; } catch (e) {}</script></body>");

QString widgetState(const VTLDOMElement& container)
{
    return container.attribute(kVTLContentWidgetBoxSnapshotStateAttribute);
}

struct WidgetPageFixture : EditorPageFixture
{
    void SetUp() override
    {
        EditorPageFixture::SetUp();
        registerImageClasses();
        VTLWebForeignContentRenderer::setHelperProgramPath(QStringLiteral(VTL_RENDER_HELPER_PATH));
    }
    // How long the renderer may take by its own bounds until the last of `pages` pages is answered,
    // each in a helper of its own at worst: the helper's start, then the page's time, which on a busy
    // machine runs to several deadlines of the clock. A wait for an answer ends when it comes; this
    // only bounds a wait for one that never comes.
    static int answeredWithin(int pages)
    {
        return pages * (kVTLForeignContentHelperStartLimitMilliseconds + kVTLForeignContentClockDeadlines * kVTLForeignContentDeadlineMilliseconds);
    }
    std::shared_ptr<VTLContentWidgetBox> addWidget(const QRectF& frame, const QString& code)
    {
        auto widget = add<VTLContentWidgetBox>(frame);
        widget->setValue(kVTLInspectorWidgetTypeKey, 0);
        widget->setValue(kVTLInspectorWidgetCustomCodeKey, code);
        return widget;
    }
    VTLDOMElement container(const std::shared_ptr<VTLContentWidgetBox>& widget) const
    {
        return element(widget->identifier() + kVTLContentWidgetBoxIdentifierSuffix);
    }
    // The picture the page shows in the container, as the engine decoded it.
    QImage shownSnapshot(const std::shared_ptr<VTLContentWidgetBox>& widget) const
    {
        const QString src = view.page()->mainFrame()
                                ->findFirstElement(QStringLiteral("#%1 > img").arg(widget->identifier() + kVTLContentWidgetBoxIdentifierSuffix))
                                .attribute(QStringLiteral("src"));
        // Loaded by URL from memory, never spelled out in the markup.
        QImage picture;
        return VTLWebMemoryResourceFind(QUrl(src), &picture) ? picture : QImage();
    }
    // The width of the picture the engine holds for the widget's image (0 before it has one).
    int widthGivenToTheEngine(const std::shared_ptr<VTLContentWidgetBox>& widget) const
    {
        return view.page()->mainFrame()->evaluateJavaScript(
            QStringLiteral("var i = document.querySelector('#%1 > img'); i ? i.complete && i.naturalWidth : 0")
                .arg(widget->identifier() + kVTLContentWidgetBoxIdentifierSuffix)).toInt();
    }
};

}  // namespace

TEST_F(WidgetPageFixture, CustomCodeShowsItsSnapshotAndNeverRunsInTheEditor)
{
    VTLLoopbackFileServer server;
    auto widget = addWidget(QRectF(10, 10, 200, 100),
                            kCanvasCode + QStringLiteral("<img src='%1'>").arg(server.url(QStringLiteral("/img.png")).toString()));
    ASSERT_TRUE(render());
    const VTLDOMElement box = element(widget->identifier());
    ASSERT_FALSE(box.isNull());
    EXPECT_EQ(box.attribute(QStringLiteral("data-vantolo-type")), QStringLiteral("widget"));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return widgetState(container(widget)) == QLatin1String("snapshot"); }, answeredWithin(1)));
    QImage shown = shownSnapshot(widget);
    ASSERT_EQ(shown.size(), QSize(200, 100));
    EXPECT_EQ(shown.pixelColor(100, 50), QColor(0, 128, 0));
    // The engine loaded it from memory.
    const QString picture = QStringLiteral("document.querySelector('#%1 > img')").arg(widget->identifier() + kVTLContentWidgetBoxIdentifierSuffix);
    ASSERT_TRUE(VTLTest::waitUntil([&] {
        return view.page()->mainFrame()->evaluateJavaScript(picture + QStringLiteral(".naturalWidth")).toInt() == 200;
    }, 5000));
    EXPECT_TRUE(view.page()->mainFrame()->evaluateJavaScript(picture + QStringLiteral(".src")).toString().startsWith(QStringLiteral("vantolo-memory:")));

    // Nothing of the code is in the editor's page: no frame, no script, no marker.
    QWebFrame* page = view.page()->mainFrame();
    EXPECT_TRUE(page->childFrames().isEmpty());
    EXPECT_TRUE(page->findAllElements(QStringLiteral("iframe, script, canvas, [data-widget-marker]")).count() == 0);
    EXPECT_FALSE(page->evaluateJavaScript(QStringLiteral("'widgetMarker' in window")).toBool());
    EXPECT_EQ(server.connections, 0);

    // New code and a new size give a new snapshot, once each.
    const int sent = VTLWebForeignContentRenderer::shared().pagesSentCount();
    widget->setValue(kVTLInspectorWidgetCustomCodeKey, QString(kCanvasCode).replace(QStringLiteral("rgb(0,128,0)"), QStringLiteral("rgb(0,0,255)")));
    ASSERT_TRUE(VTLTest::waitUntil([&] {
        const QImage image = shownSnapshot(widget);
        return image.size() == QSize(200, 100) && image.pixelColor(100, 50) == QColor(0, 0, 255);
    }, answeredWithin(1)));
    widget->setValue(kVTLInspectorMetricsFrameKey, QRectF(10, 10, 120, 80));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return shownSnapshot(widget).size() == QSize(120, 80); }, answeredWithin(1)));
    EXPECT_EQ(VTLWebForeignContentRenderer::shared().pagesSentCount(), sent + 2);
}

TEST_F(WidgetPageFixture, CodeThatDoesNotFinishShowsAPlaceholderAndTheOtherWidgetsGoOn)
{
    auto looping = addWidget(QRectF(0, 0, 100, 100), QStringLiteral("<script>while (true) {}</script><p>never</p>"));
    auto plain = addWidget(QRectF(120, 0, 200, 100), kCanvasCode + QStringLiteral("<!-- after the loop -->"));
    ASSERT_TRUE(render());
    // Either page may be sent first; the looping one is answered when its helper is stopped.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return widgetState(container(looping)) == QLatin1String("did-not-finish"); }, answeredWithin(2)));
    EXPECT_TRUE(container(looping).innerHTML().contains(QStringLiteral("did not finish")));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return widgetState(container(plain)) == QLatin1String("snapshot"); }, answeredWithin(2)));
    // Shown again (the page reloaded), the looping code is not run again: its outcome is known.
    const int sent = VTLWebForeignContentRenderer::shared().pagesSentCount();
    ASSERT_TRUE(render());
    EXPECT_EQ(widgetState(container(looping)), QStringLiteral("did-not-finish"));
    EXPECT_EQ(widgetState(container(plain)), QStringLiteral("snapshot"));
    VTLTest::waitUntil([] { return false; }, 100);
    EXPECT_EQ(VTLWebForeignContentRenderer::shared().pagesSentCount(), sent);
}

TEST_F(WidgetPageFixture, TheSnapshotIsPaintedWholeItsEmptyPartsShowThePageAndARenderedPageShowsItAgain)
{
    // Green on the left 100 pixels, nothing (the page shows through) on the rest.
    auto widget = addWidget(QRectF(0, 0, 700, 100),
                            QStringLiteral("<body style='margin:0; background: transparent'>"
                                           "<div style='width:100px; height:100px; background: rgb(0,128,0)'></div></body>"));
    ASSERT_TRUE(render());
    view.page()->setViewportSize(QSize(800, 300));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return widgetState(container(widget)) == QLatin1String("snapshot"); }, answeredWithin(1)));
    const auto painted = [&] {
        QImage window(QSize(800, 300), QImage::Format_ARGB32_Premultiplied);
        window.fill(Qt::black);
        QPainter painter(&window);
        view.page()->mainFrame()->render(&painter);
        return window;
    };
    const int sent = VTLWebForeignContentRenderer::shared().pagesSentCount();
    // Once as the snapshot arrives, once in a page rendered again (a new document asks for the
    // picture again; nothing goes to the helper).
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        if (pass)
            ASSERT_TRUE(render());
        EXPECT_EQ(view.page()->mainFrame()->findAllElements(QStringLiteral("#%1 img").arg(widget->identifier() + kVTLContentWidgetBoxIdentifierSuffix)).count(), 1);
        ASSERT_TRUE(VTLTest::waitUntil([&] { return widthGivenToTheEngine(widget) == 700; }, 5000));
        const QImage window = painted();
        const QPointF origin = VTLCSSDOMElementFrame(container(widget)).topLeft();
        EXPECT_EQ(window.pixelColor((origin + QPointF(50, 50)).toPoint()), QColor(0, 128, 0));
        const QColor empty = window.pixelColor((origin + QPointF(600, 50)).toPoint());
        EXPECT_NE(empty, QColor(0, 0, 0));
        EXPECT_NE(empty, QColor(0, 128, 0));
    }
    EXPECT_EQ(VTLWebForeignContentRenderer::shared().pagesSentCount(), sent);
}

TEST_F(WidgetPageFixture, TenWidgetsOnAPageLoadOncePerWidgetInOneHelper)
{
    VTLWebForeignContentRenderer& renderer = VTLWebForeignContentRenderer::shared();
    ASSERT_TRUE(render());  // a running helper before counting
    QList<std::shared_ptr<VTLContentWidgetBox>> widgets;
    for (int i = 0; i < 10; ++i)
        widgets.append(addWidget(QRectF(i * 30, 0, 30, 30), kCanvasCode + QStringLiteral("<!-- ten %1 -->").arg(i)));
    const int sent = renderer.pagesSentCount();
    const int starts = renderer.helperStartCount();
    ASSERT_TRUE(render());
    ASSERT_TRUE(VTLTest::waitUntil([&] {
        return std::all_of(widgets.begin(), widgets.end(), [&](const auto& w) { return widgetState(container(w)) == QLatin1String("snapshot"); });
    }, answeredWithin(10)));
    EXPECT_EQ(renderer.pagesSentCount(), sent + 10);
    EXPECT_LE(renderer.helperStartCount(), starts + 1);
    ASSERT_TRUE(render());
    VTLTest::waitUntil([] { return false; }, 100);
    EXPECT_EQ(renderer.pagesSentCount(), sent + 10);
}

namespace {

// A 4096 x 4096 canvas of noise (tiles of random pixels, shifted so that no two rows repeat).
const QString kNoiseCode = QStringLiteral(
    "<body style='margin:0'><canvas id='c' width='4096' height='4096'></canvas><script>"
    "var g = document.getElementById('c').getContext('2d'); var tile = g.createImageData(64, 64);"
    "for (var i = 0; i < tile.data.length; ++i) tile.data[i] = (i % 4 == 3) ? 255 : (Math.random() * 256) | 0;"
    "for (var y = 0; y < 64; ++y) for (var x = 0; x < 65; ++x) g.putImageData(tile, x * 64 - y * 37 % 64, y * 64);"
    "</script></body>");

}  // namespace

TEST_F(WidgetPageFixture, ALargeWidgetNeverCostsTheOthersTheirSnapshotsAndLargeCodeIsMadeOffTheMainThread)
{
    ASSERT_TRUE(render());  // a page (and a helper) before measuring
    VTLTest::resetPeakResidentBytes();
    const qint64 residentBefore = VTLTest::peakResidentBytes();
    auto noise = addWidget(QRectF(0, 0, 4096, 4096), kNoiseCode);
    QList<std::shared_ptr<VTLContentWidgetBox>> ordinary;
    for (int i = 0; i < 5; ++i)
        ordinary.append(addWidget(QRectF(i * 60, 0, 50, 50), kCanvasCode + QStringLiteral("<!-- ordinary %1 -->").arg(i)));
    ASSERT_TRUE(render());
    {
        // The view is painted as the window would, so the engine also decodes what it shows.
        VTLTest::MainLoopGapProbe probe;
        QImage window(view.size(), QImage::Format_ARGB32_Premultiplied);
        int tick = 0;
        probe.setOnTick([&] {
            if (++tick % 10 == 0) {
                QPainter painter(&window);
                view.page()->mainFrame()->render(&painter);
            }
        });
        const auto shown = [&](const std::shared_ptr<VTLContentWidgetBox>& widget) { return widgetState(container(widget)) != QLatin1String("pending"); };
        ASSERT_TRUE(VTLTest::waitUntilAsleep([&] { return shown(noise) && std::all_of(ordinary.begin(), ordinary.end(), shown); }, answeredWithin(6)));
        // The large snapshot given to the engine, then painted (asked now and then: each question
        // is a script evaluation, whose garbage the engine collects on the main thread). On a busy
        // machine the noise may not finish within its deadline: then there is no picture to wait for.
        if (widgetState(container(noise)) == QLatin1String("snapshot")) {
            QElapsedTimer asked;
            asked.start();
            ASSERT_TRUE(VTLTest::waitUntilAsleep([&] { return asked.elapsed() >= 20 && (asked.restart(), widthGivenToTheEngine(noise) == 4096); }, 30000));
        }
        VTLTest::waitUntilAsleep([] { return false; }, 300);
        // The large widget's time is its own: however long it takes, no ordinary widget is
        // answered "did not finish" for it.
        for (const auto& widget : ordinary)
            EXPECT_EQ(widgetState(container(widget)), QStringLiteral("snapshot"));
        EXPECT_GT(probe.ticks(), 20);
        EXPECT_LT(VTLTest::peakResidentBytes() - residentBefore, 300ll * 1024 * 1024);
        // The main thread's own work in its busiest gap stays inside a few frames.
        EXPECT_LT(probe.busiestGapRunMilliseconds(), 50.0);
        std::printf("  4096 x 4096 widget (%s) and five others: busiest main-loop gap ran %.1f ms (%.1f ms by the "
                    "clock), longest gap less waits for a processor %lld ms, peak memory +%lld MB\n",
                    qPrintable(widgetState(container(noise))), probe.busiestGapRunMilliseconds(),
                    probe.busiestGapWallMilliseconds(), qlonglong(probe.longestMilliseconds()),
                    qlonglong((VTLTest::peakResidentBytes() - residentBefore) >> 20));
    }

    // 50 MB of code: neither its page nor its answer stalls the editor. Three codes in turn: work
    // of ours that grows with the code shows in every turn, while a pause of this virtual machine,
    // charged to whichever thread is on a processor (it reports no steal time), shows in one
    // turn now and then. The median turn is held.
    auto large = addWidget(QRectF(0, 0, 40, 40), QStringLiteral("<p>small</p>"));
    ASSERT_TRUE(render());
    ASSERT_FALSE(container(large).isNull());
    std::vector<double> busiest;
    for (const char fill : {'a', 'b', 'c'}) {
        QString code = QStringLiteral("<script>var s = '") + QString(50 * 1024 * 1024, QLatin1Char(fill)) + QStringLiteral("';</script>");
        large->setValue(kVTLInspectorWidgetCustomCodeKey, code);
        code.clear();
        VTLTest::MainLoopGapProbe probe;
        // The previous code's snapshot may still be shown when the wait starts: the new code's
        // answer is the one that follows its "pending".
        bool sent = false;
        ASSERT_TRUE(VTLTest::waitUntilAsleep([&] {
            const bool pending = widgetState(container(large)) == QLatin1String("pending");
            sent = sent || pending;
            return sent && !pending;
        }, 60000));
        EXPECT_GT(probe.ticks(), 0);
        busiest.push_back(probe.busiestGapRunMilliseconds());
        std::printf("  50 MB of widget code '%c' (%s): busiest main-loop gap ran %.1f ms (%.1f ms by the clock), longest "
                    "gap less waits for a processor %lld ms\n",
                    fill, qPrintable(widgetState(container(large))), probe.busiestGapRunMilliseconds(),
                    probe.busiestGapWallMilliseconds(), qlonglong(probe.longestMilliseconds()));
    }
    std::sort(busiest.begin(), busiest.end());
    EXPECT_LT(busiest[1], 50.0);
}

TEST_F(WidgetBoxFixture, AStoredWidgetReadsBackWithoutReactingOrFetching)
{
    box->setValue(kVTLInspectorWidgetTypeKey, 2);
    box->setValue(kVTLInspectorMetricsFrameKey, QRectF(0, 0, 300, 200));
    // Written directly, as a file would hold them: no reaction may rewrite them on reading.
    box->VTLContentImageBox::setValue(kVTLInspectorWidgetVimeoVideoURLKey, QStringLiteral("https://vimeo.com/76979871"));
    box->VTLContentImageBox::setValue(kVTLInspectorWidgetVimeoVideoKey, QStringLiteral("76979871"));
    const QJsonObject stored = box->propertyListForPasteboardType(kVTLGenericModelObjectPasteboardType);
    auto read = std::dynamic_pointer_cast<VTLContentWidgetBox>(
        VTLModelObject::modelForPasteboardDictionary(stored, kVTLGenericModelObjectPasteboardType));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->widgetType(), 2u);
    EXPECT_EQ(read->frame(), QRectF(0, 0, 300, 200));
    EXPECT_EQ(read->value(kVTLInspectorWidgetVimeoVideoURLKey).toString(), QStringLiteral("https://vimeo.com/76979871"));
    EXPECT_EQ(read->value(kVTLInspectorWidgetVimeoVideoKey).toString(), QStringLiteral("76979871"));
    VTLTest::waitUntil([] { return false; }, 50);
    EXPECT_TRUE(server.log().isEmpty());
}

TEST_F(WidgetBoxFixture, TheInspectorShowsTheWidgetTabInPlaceOfTheImageTab)
{
    const QList<quint64> tabs = box->tabItems();
    ASSERT_FALSE(tabs.isEmpty());
    EXPECT_EQ(tabs.first(), kVTLInspectorItemTypeWidgetBox);
    EXPECT_FALSE(tabs.contains(kVTLInspectorItemTypeImageBox));
    const VTLInspectorViewElementList layout = box->viewElementIdentifiersForTabItem(kVTLInspectorItemTypeWidgetBox);
    ASSERT_EQ(layout.size(), 4);
    EXPECT_EQ(layout.at(1).second.value(QStringLiteral("viewElementOptionMenuBinding")).toString(), kVTLInspectorWidgetTypeKey);
    EXPECT_EQ(layout.at(3).second.value(QStringLiteral("viewElementOptionFoldName")).toString(), QStringLiteral("Stroke"));
}
