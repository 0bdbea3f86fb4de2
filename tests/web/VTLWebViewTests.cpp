/*
 * Drives VTLWebView with small in-memory pages and checks its load callbacks, offscreen windows,
 * provider loading, serialisation, zoom mapping and delegate handling. Loads finish
 * asynchronously, so a test installs its block or delegate first, starts the load, and then waits
 * on state that the callback changes before it asserts. Offscreen windows come from a pool shared
 * by the views, so its free count can depend on what ran earlier. The serialisation tests change
 * style sheets through the DOM wrappers or script batches and then compare the HTML that the view
 * writes.
 */
#include "VTLWebLoopbackServer.h"
#include "VTLWebTestSupport.h"
#include "foundation/VTLNotifications.h"
#include "platform/VTLNotificationCenter.h"
#include "web/VTLJavascriptBridge.h"
#include "web/VTLWebNetworkAccessManager.h"
#include "web/VTLWebViewOffscreenRenderingWindow.h"
#include "web/VTLWebViewSerialization_p.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <thread>

using VTLWebTest::loadHTML;

TEST(VTLWebView, LoadFinishedBlockRunsOncePerFrameAndIsRemovedAfterMainFrame)
{
    VTLWebView view(QRect(0, 0, 300, 200));
    int notifications = 0;
    VTLObserverToken token = VTLNotificationCenter::defaultCenter().addObserver(
        VTLWebViewDidFinishLoadNotification, &view, [&](const VTLNotification&) { ++notifications; });
    QList<QWebFrame*> frames;
    // For this block true means keep and false means remove. The blocks for all resources and for
    // rendered content use the opposite answer: there true removes them.
    view.setLoadFinishedBlock([&](VTLWebView* v, QWebFrame* frame) {
        frames << frame;
        return frame != v->mainFrame();  // stay for sub-frames, go after the main frame
    });
    view.loadVTLWebkitContent(VTLWebTest::content(
        QStringLiteral("<html><body><iframe srcdoc='<p>a</p>'></iframe>"
                       "<iframe srcdoc='<p>b</p>'></iframe></body></html>")));
    // Waits for the removal itself, which follows the main frame's false answer, so the checks
    // below see the state after the last callback.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !view.loadFinishedBlock(); }));
    // Two srcdoc frames and the main frame make three. Only the main frame's place at the end is
    // checked; the two sub-frames may finish in either order.
    ASSERT_EQ(frames.size(), 3);
    EXPECT_EQ(frames.last(), view.mainFrame());
    EXPECT_NE(frames.at(0), view.mainFrame());
    EXPECT_NE(frames.at(1), view.mainFrame());
    // The notification is sent for each frame too, not once for the page.
    EXPECT_EQ(notifications, 3);
    EXPECT_FALSE(view.isLoadingFromWebkitContent());
    EXPECT_FALSE(view.isMainFrameLoading());

    // Removed: a second load runs no block.
    ASSERT_TRUE(loadHTML(view, QStringLiteral("<p>again</p>")));
    // This page has a single frame, so a block that was still installed would have raised the size
    // to four.
    EXPECT_EQ(frames.size(), 3);
}

TEST(VTLWebView, AllResourcesBlockWaitsForASlowImageStartedDuringLoad)
{
    VTLWebLoopbackServer server(300);
    VTLWebView view(QRect(0, 0, 300, 200));
    view.networkAccessManager()->setAllowsLoopbackForTesting(true);
    int calls = 0;
    // Starting at -1 keeps "the block never ran" apart from "it ran before the server had
    // answered", which would give 0.
    int answeredAtCall = -1;
    view.setLoadFinishedBlock([](VTLWebView*, QWebFrame*) { return false; });
    view.setAllResourcesLoadFinishedBlock([&](VTLWebView*) {
        ++calls;
        // Copied inside the block, because the count has to be the one at the moment of the call;
        // read after the wait, it could have grown since.
        answeredAtCall = server.answered;
        return true;
    });
    // The image starts from the load handler, so the page's load event does not wait for it.
    view.loadVTLWebkitContent(VTLWebTest::content(QStringLiteral(
        "<html><body><script>window.addEventListener('load', function () {"
        " var i = new Image(); i.src = '%1'; document.body.appendChild(i); });</script></body></html>")
                                                      .arg(server.url(QStringLiteral("slow.png")).toString())));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return calls > 0; }));
    EXPECT_EQ(answeredAtCall, 1);
    EXPECT_FALSE(view.allResourcesLoadFinishedBlock());
    EXPECT_EQ(view.waitingResourceCount(), 0);
    EXPECT_EQ(calls, 1);
}

TEST(VTLWebView, ContentRenderedBlockRunsOffscreenAndReturnsItsWindow)
{
    VTLWebView view(QRect(0, 0, 320, 240));
    // The view is never shown, so rendering has to work without a visible window.
    ASSERT_FALSE(view.isVisible());
    const int freeBefore = VTLWebViewOffscreenRenderingWindow::freeCount();
    int calls = 0;
    QWidget* windowDuringRender = nullptr;
    QPoint windowPosition;
    view.setContentRenderedBlock([&](VTLWebView* v) {
        ++calls;
        windowDuringRender = v->window();
        windowPosition = v->window()->pos();
        return true;
    });
    // Installing puts the view into a hidden offscreen window at once.
    EXPECT_EQ(view.offscreenUsageCount(), 1);
    // QWidget::window() returns the widget itself while it has no parent, so a different result
    // proves that the view was moved into another window.
    ASSERT_NE(view.window(), &view);
    // Kept to compare with the window seen during rendering and with the one that the second view
    // receives.
    QWidget* window = view.window();
    EXPECT_EQ(window->pos(), QPoint(-16000, -16000));
    EXPECT_EQ(window->size(), QSize(320, 240));

    view.loadVTLWebkitContent(VTLWebTest::content(QStringLiteral("<html><body><p>rendered</p></body></html>")));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(windowDuringRender, window);
    EXPECT_EQ(windowPosition, QPoint(-16000, -16000));
    // The block answered true: removed, offscreen use ended, window back in the pool.
    EXPECT_FALSE(view.contentRenderedBlock());
    EXPECT_EQ(view.offscreenUsageCount(), 0);
    EXPECT_EQ(view.window(), &view);
    // A pooled window that is taken and given back leaves the count as it was, for example 2, 1,
    // 2. With an empty pool a new window is made and then kept, so 0 becomes 1; the maximum covers
    // both cases.
    EXPECT_EQ(VTLWebViewOffscreenRenderingWindow::freeCount(), std::max(freeBefore, 1));

    // A second view gets a pooled window back.
    VTLWebView second(QRect(0, 0, 100, 100));
    second.setContentRenderedBlock([](VTLWebView*) { return true; });
    // Comparing pointers shows real reuse, although this view has another size than the first one.
    EXPECT_EQ(second.window(), window);
    // Passing null ends the offscreen use even though no load ran and the block was never called.
    second.setContentRenderedBlock(nullptr);
    EXPECT_EQ(second.window(), &second);
}

TEST(VTLWebView, ContentRenderedBlockWaitsForPageLoadWithScriptsAndSubresources)
{
    // A page with scripts and an image from disk: the notifier is armed before load and reports
    // only after the load event.
    const QString imagePath = QDir::temp().filePath(QStringLiteral("vtl-web-rendered.png"));
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // The file must exist before the load starts. It lies in the temporary folder because
    // VTLWebTest::content() registers that folder through baseURL(), and the content policy allows
    // no folder by default.
    ASSERT_TRUE(image.save(imagePath));
    VTLWebView view(QRect(0, 0, 200, 200));
    bool loaded = false;
    QObject::connect(view.mainFrame(), &QWebFrame::loadFinished, [&](bool) { loaded = true; });
    bool loadedAtRender = false;
    bool renderedCalled = false;
    view.setContentRenderedBlock([&](VTLWebView*) {
        renderedCalled = true;
        // Takes the flag's value at render time. Checking `loaded` after the wait would also pass
        // if the load event came after the rendering callback.
        loadedAtRender = loaded;
        return true;
    });
    view.loadVTLWebkitContent(VTLWebTest::content(
        QStringLiteral("<html><body><script>var x = 1;</script><img src='%1'></body></html>")
            .arg(QUrl::fromLocalFile(imagePath).toString())));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return renderedCalled; }));
    EXPECT_TRUE(loadedAtRender);
    QFile::remove(imagePath);
}

TEST(VTLWebView, AllResourcesBlockRunsForPagesThatMakeNoRequest)
{
    const QString image = QDir::temp().filePath(QStringLiteral("vtl-all-resources.png"));
    QImage pixels(4, 4, QImage::Format_ARGB32);
    pixels.fill(Qt::green);
    ASSERT_TRUE(pixels.save(image));
    const QString withImage = QStringLiteral("<p>x</p><img src='%1'>").arg(QUrl::fromLocalFile(image).toString());
    // Text only; an image the engine has cached (loaded a second time into the same view).
    for (const QString& html : {QStringLiteral("<p>text only</p>"), withImage, withImage}) {
        // A fresh view for each page, with two loads in each, gives six loads in all. Listing the
        // image page twice also covers a new view that meets an image loaded earlier by another
        // one.
        VTLWebView view(QRect(0, 0, 100, 100));
        for (int load = 0; load < 2; ++load) {
            int calls = 0;
            // Installed again for every load, since answering true removes the block.
            view.setAllResourcesLoadFinishedBlock([&](VTLWebView*) {
                ++calls;
                return true;
            });
            view.loadVTLWebkitContent(VTLWebTest::content(html));
            EXPECT_TRUE(VTLTest::waitUntil([&] { return calls > 0; })) << html.toStdString() << load;
            EXPECT_EQ(calls, 1);
        }
    }
}

TEST(VTLWebView, TheOffscreenPoolKeepsFewFreeWindows)
{
    std::vector<std::unique_ptr<VTLWebView>> views;
    // Holds three times the limit at once, so that more windows come back than the pool may keep.
    for (int i = 0; i < 3 * VTLWebViewOffscreenRenderingWindow::kMaximumFreeCount; ++i) {
        views.push_back(std::make_unique<VTLWebView>(QRect(0, 0, 10, 10)));
        views.back()->configureForOffscreenJavascriptUsage();
        EXPECT_TRUE(views.back()->parentWidget());
    }
    // None of the views called finishOffscreenJavascriptUsage(), so destroying them has to give
    // their windows back.
    views.clear();
    EXPECT_EQ(VTLWebViewOffscreenRenderingWindow::freeCount(), VTLWebViewOffscreenRenderingWindow::kMaximumFreeCount);
}

TEST(VTLWebView, ReplacingAContentRenderedBlockKeepsTheOffscreenCount)
{
    VTLWebView view(QRect(0, 0, 50, 50));
    view.setContentRenderedBlock([](VTLWebView*) { return false; });
    view.setContentRenderedBlock([](VTLWebView*) { return false; });
    // Both installations together count as one use. If the replacement had added a second, the
    // single removal below would leave the count at 1 and the view still in its offscreen window.
    EXPECT_EQ(view.offscreenUsageCount(), 1);
    view.setContentRenderedBlock(nullptr);
    EXPECT_EQ(view.offscreenUsageCount(), 0);
    EXPECT_EQ(view.window(), &view);
}

TEST(VTLWebView, AViewInAWindowStaysThere)
{
    QWidget host;
    // The host owns the view as its Qt parent and deletes it, so the test has no delete of its
    // own.
    auto* view = new VTLWebView(QRect(0, 0, 50, 50), &host);
    view->configureForOffscreenJavascriptUsage();
    // A view that already sits in a window is not moved to the pool, and ending the use must not
    // detach it from its host either.
    EXPECT_EQ(view->window(), &host);
    view->finishOffscreenJavascriptUsage();
    EXPECT_EQ(view->window(), &host);
}

namespace {

// Keeps the attributes it is asked with and answers later from a detached thread, which makes the
// view take content that arrives off the main thread.
class RecordingProvider : public VTLWebkitContentProvider
{
public:
    void vtlWebkitContentWithAttributes(const QVariantMap& attributes, ReadyBlock ready) override
    {
        // Stored before the thread starts, so a test can compare it as soon as the load call
        // returns.
        received = attributes;
        // Answer from another thread, as a background renderer would.
        std::thread([ready] {
            // The thread holds its own copy of `ready`, because it is detached and can outlive the
            // call that passed the block in.
            ready(VTLWebTest::content(QStringLiteral("<html><body id='from-provider'></body></html>")));
        }).detach();
    }
    quint64 width() const override { return 100; }
    quint64 height() const override { return 100; }
    QVariantMap received;
};

} // namespace

TEST(VTLWebView, LoadingFromAProviderMergesDefaultAttributesAndLoadsOnTheMainThread)
{
    VTLWebView view(QRect(0, 0, 100, 100));
    RecordingProvider provider;
    bool loaded = false;
    view.setLoadFinishedBlock([&](VTLWebView*, QWebFrame*) {
        loaded = true;
        return false;
    });
    view.loadVTLWebkitContentFromProvider(&provider, {{QStringLiteral("deploymentConfiguration"), 3}});
    // The caller's value 3 is passed on, and the missing deploymentTarget is filled in from the
    // defaults.
    EXPECT_EQ(provider.received, (QVariantMap{{QStringLiteral("deploymentConfiguration"), 3},
                                              {QStringLiteral("deploymentTarget"), 2}}));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return loaded; }));
    // The body's id occurs only in the provider's page, so it proves that this content reached the
    // view.
    EXPECT_EQ(view.domDocument().body().identifier(), QStringLiteral("from-provider"));

    view.loadVTLWebkitContentFromProvider(&provider);
    // Needs no wait, as the provider records the attributes within the call. Without attributes
    // from the caller it receives exactly the defaults.
    EXPECT_EQ(provider.received, VTLWebView::defaultRenderingAttributes());
}

TEST(VTLWebView, SerialisationWritesDoctypeAndRootMarkupAsAsked)
{
    VTLWebView view(QRect(0, 0, 200, 100));
    ASSERT_TRUE(loadHTML(view, QStringLiteral("<!DOCTYPE html><html><head></head><body><p id='p'>x</p></body></html>")));
    const VTLDOMDocument document = view.domDocument();
    const QString outer = document.documentElement().outerHTML();
    EXPECT_EQ(view.htmlStringWithOptions(), QStringLiteral("<!DOCTYPE html>\n") + outer);

    const QString inner = view.htmlStringWithOptions({{QLatin1String(kVTLWebViewHTMLStringSkipRootElementMarkup), true}});
    // The option drops only the root element's own tags; the doctype line stays in front.
    EXPECT_EQ(inner, QStringLiteral("<!DOCTYPE html>\n") + document.documentElement().innerHTML());
    EXPECT_FALSE(inner.contains(QStringLiteral("<html")));

    // Any other element: no doctype line.
    EXPECT_EQ(view.htmlStringFromRootElement(document.elementById(QStringLiteral("p"))), QStringLiteral("<p id=\"p\">x</p>"));

    // Without a doctype nothing is prefixed.
    ASSERT_TRUE(loadHTML(view, QStringLiteral("<html><body>y</body></html>")));
    EXPECT_TRUE(view.htmlStringWithOptions().startsWith(QStringLiteral("<html>")));
}

TEST(VTLWebView, SerialisationWritesCurrentRulesAndRunsTheProcessBlock)
{
    VTLWebView view(QRect(0, 0, 200, 100));
    ASSERT_TRUE(loadHTML(view, QStringLiteral("<html><head><style id='s'></style></head>"
                                              "<body><div style=\"color: red;\">x</div></body></html>")));
    const VTLDOMElement style = view.domDocument().elementById(QStringLiteral("s"));
    const VTLDOMObject sheet = style.property(QStringLiteral("sheet")).value<VTLDOMObject>();
    // Stops here if the property is not a sheet, since the next step calls a method on it.
    ASSERT_EQ(sheet.kind(), QStringLiteral("sheet"));
    // Inserting a rule through the sheet leaves the style element's text empty, so the rule can
    // reach the output only if serialisation reads the sheet.
    sheet.invoke(QStringLiteral("insertRule"), {QStringLiteral("p { color: blue; }"), 0});
    EXPECT_TRUE(view.htmlStringWithOptions().contains(QStringLiteral("p { color: blue; }")));

    // Declared with the exact block type rather than auto, because QVariant::fromValue stores the
    // type it is given and a lambda has a type of its own.
    const VTLCSSRuleTextProcessBlock upper = [](const QString& css) { return css.toUpper(); };
    const QString processed = view.htmlStringWithOptions(
        {{QLatin1String(kVTLWebViewHTMLStringProcessCssRuleTextBlock), QVariant::fromValue(upper)}});
    EXPECT_TRUE(processed.contains(QStringLiteral("P { COLOR: BLUE; }")));
    // The block gets the inline declarations as well as the sheet's rules, but not the attribute
    // name, which stays in lower case.
    EXPECT_TRUE(processed.contains(QStringLiteral("style=\"COLOR: RED;\"")));
}

// Serialising again must follow every change of the rules since the last time, whether the
// text was the page's or written by a serialisation, and keep an author text while nothing changed.
TEST(VTLWebView, SerialisingAgainFollowsRuleChangesAndKeepsAuthorText)
{
    VTLWebView view(QRect(0, 0, 200, 100));
    ASSERT_TRUE(loadHTML(view, QStringLiteral("<html><head><style id='s'>p { color: #ff0000; }</style></head>"
                                              "<body><p>x</p></body></html>")));
    // Fetches the sheet anew on each call, since an engine builds a new sheet when a style
    // element's text is rewritten, and a kept object could refer to the old one.
    const auto sheet = [&] {
        return view.domDocument().elementById(QStringLiteral("s")).property(QStringLiteral("sheet")).value<VTLDOMObject>();
    };
    // Serialises for its effect on the page and returns the style element's text afterwards, not
    // the HTML string.
    const auto styleText = [&] {
        view.htmlStringWithOptions();
        return view.domDocument().elementById(QStringLiteral("s")).innerHTML();
    };
    // Twice unchanged: the author's quotes stay.
    EXPECT_EQ(styleText(), QStringLiteral("p { color: #ff0000; }"));
    EXPECT_EQ(styleText(), QStringLiteral("p { color: #ff0000; }"));
    sheet().invoke(QStringLiteral("insertRule"), {QStringLiteral("b { color: blue; }"), 1});
    const QString written = styleText();
    EXPECT_TRUE(written.contains(QStringLiteral("b { color: blue; }"))) << qPrintable(written);
    // With no change in between, text written by a serialisation is as stable as the author's.
    EXPECT_EQ(styleText(), written);
    // Changed after a serialisation wrote the text: the change is in the next one.
    sheet().invoke(QStringLiteral("deleteRule"), {1});
    // The rules go from p, b to p and then to i, p. There are two before and after, so comparing
    // the number of rules alone would miss this change.
    sheet().invoke(QStringLiteral("insertRule"), {QStringLiteral("i { color: red; }"), 0});
    const QString rewritten = styleText();
    EXPECT_FALSE(rewritten.contains(QStringLiteral("b {"))) << qPrintable(rewritten);
    EXPECT_TRUE(rewritten.startsWith(QStringLiteral("i { color: red; }"))) << qPrintable(rewritten);
    // Compares only up to the colon, because text built from the rules may spell the colour
    // differently from the author's hex value.
    EXPECT_TRUE(rewritten.contains(QStringLiteral("p { color:"))) << qPrintable(rewritten);
}

// The emitter's skeleton: the sheet text it writes is serialised as written, in that call and in
// later ones; the element keeps its type. A style element the engine makes no sheet of (a type it
// does not parse) keeps its text whenever the page is serialised.
TEST(VTLWebView, StyleTextsWithoutASheetAreKept)
{
    VTLWebView view(QRect(0, 0, 200, 100));
    ASSERT_TRUE(loadHTML(view, QStringLiteral("<html><head><style id='s' type='text/css'></style>"
                                              "<style id='t' type='text/x-template'>a { color: red; }</style></head>"
                                              "<body><div id='r'></div></body></html>")));
    VTLWebScriptRuntime* runtime = VTLWebScriptRuntime::forFrame(view.mainFrame());
    ASSERT_NE(runtime, nullptr);
    VTLWebScriptBatch prepare;
    prepare.op(QStringLiteral("prepareSkeleton"),
               {prepare.op(QStringLiteral("document")), QStringLiteral("s"), QStringLiteral("r"), QStringLiteral("none"), QVariantList()});
    // The inner op call is evaluated first, so the document is step 0 and prepareSkeleton is step
    // 1, whose result is read here.
    const QVariantList parts = runtime->run(prepare).value(1).toList();
    // Guards the at() calls below, which require an index within the list.
    ASSERT_EQ(parts.size(), 5);
    VTLWebScriptBatch finishing;
    finishing.op(QStringLiteral("finishSkeleton"),
                 {parts.at(0), parts.at(1), false, parts.at(3), QStringLiteral("p{color:#ff0000}"), false});
    // Added to the same batch, so the page is serialised in the very run that writes the sheet
    // text.
    VTLWebAddSerializationSteps(finishing, finishing.op(QStringLiteral("documentElement")));
    QList<QWebElement> elements;
    // finishSkeleton is step 0 and documentElement step 1, so value 3 belongs to the second step
    // that VTLWebAddSerializationSteps appended.
    const QString html = VTLWebHTMLFromSerialization(runtime->run(finishing, elements).value(3), elements);
    EXPECT_TRUE(html.contains(QStringLiteral("<style id=\"s\" type=\"text/css\">p{color:#ff0000}</style>"))) << qPrintable(html);
    EXPECT_TRUE(html.contains(QStringLiteral("type=\"text/x-template\">a { color: red; }</style>"))) << qPrintable(html);
    // A separate call through the view checks that the text also survives a later serialisation.
    const QString again = view.htmlStringWithOptions();
    EXPECT_TRUE(again.contains(QStringLiteral("<style id=\"s\" type=\"text/css\">p{color:#ff0000}</style>"))) << qPrintable(again);
    EXPECT_TRUE(again.contains(QStringLiteral("type=\"text/x-template\">a { color: red; }</style>"))) << qPrintable(again);
}

TEST(VTLWebView, ZoomIsRelativeToTheCurrentFactor)
{
    VTLWebView view(QRect(0, 0, 200, 100));
    ASSERT_TRUE(loadHTML(view, QStringLiteral("<html><body style='margin:0'><div style='height:2000px'></div></body></html>")));
    view.setContentZoomFactor(2);
    // Setting the same factor again must leave the zoom at 2 and not multiply it to 4.
    view.setContentZoomFactor(2);
    EXPECT_DOUBLE_EQ(view.contentZoomFactor(), 2.0);
    EXPECT_DOUBLE_EQ(view.mainFrame()->zoomFactor(), 2.0);

    view.mainFrame()->setScrollPosition(QPoint(0, 100));
    const QPointF html = view.htmlPointForViewPoint(QPointF(40, 20));
    // The scroll offset counts in zoomed pixels: x is 40 / 2 = 20 and y is (20 + 100) / 2 = 60.
    // The way back gives 60 * 2 - 100 = 20.
    EXPECT_EQ(html, QPointF(20, 60));
    EXPECT_EQ(view.viewPointForHtmlPoint(html), QPointF(40, 20));
}

TEST(VTLWebView, ElementAtAViewPoint)
{
    VTLWebView view(QRect(0, 0, 200, 200));
    ASSERT_TRUE(loadHTML(view, QStringLiteral("<html><body style='margin:0'>"
                                              "<div id='a' style='position:absolute;left:0;top:0;width:50px;height:50px'></div>"
                                              "<div id='b' style='position:absolute;left:50px;top:0;width:50px;height:50px'></div>"
                                              "</body></html>")));
    EXPECT_EQ(VTLDOMElement(view.domNodeAtPoint(QPointF(10, 10))).identifier(), QStringLiteral("a"));
    view.setContentZoomFactor(2);
    // View x 60 is page x 30 at factor 2, inside the first box; without the conversion it would
    // hit the second. View x 110 becomes 55, inside the second box.
    EXPECT_EQ(VTLDOMElement(view.domNodeAtPoint(QPointF(60, 10))).identifier(), QStringLiteral("a"));
    EXPECT_EQ(VTLDOMElement(view.domNodeAtPoint(QPointF(110, 10))).identifier(), QStringLiteral("b"));
}

namespace {

// Lists the frames reported as finished, so a test can check both how many reports came and for
// which frame.
class RecordingFrameDelegate : public QObject, public VTLWebViewFrameLoadDelegate
{
public:
    void webViewDidFinishLoadForFrame(VTLWebView*, QWebFrame* frame) override { finished << frame; }
    QList<QWebFrame*> finished;
};

} // namespace

TEST(VTLWebView, FrameLoadDelegateGetsEventsUntilTheFirstLoadFinishedBlock)
{
    VTLWebView view(QRect(0, 0, 100, 100));
    RecordingFrameDelegate delegate;
    view.setFrameLoadDelegate(&delegate);
    EXPECT_EQ(view.frameLoadDelegate(), &delegate);
    ASSERT_TRUE(loadHTML(view, QStringLiteral("<p>one</p>")));
    EXPECT_EQ(delegate.finished, (QList<QWebFrame*>{view.mainFrame()}));

    // From the first block on the view is its own delegate; the delegate is only kept.
    int blockCalls = 0;
    // The counter is never negative here, so the answer is always false and the block goes after
    // its first run.
    view.setLoadFinishedBlock([&](VTLWebView*, QWebFrame*) { return ++blockCalls < 0; });
    EXPECT_EQ(view.frameLoadDelegate(), &view);
    RecordingFrameDelegate later;
    view.setFrameLoadDelegate(&later);
    // A delegate set from now on is stored as the overridden one and does not take the view's
    // place.
    EXPECT_EQ(view.overriddenFrameLoadDelegate(), &later);
    ASSERT_TRUE(loadHTML(view, QStringLiteral("<p>two</p>")));
    EXPECT_EQ(blockCalls, 1);
    // The one entry is left from the first load; the second load reached neither recorder,
    // although the block was removed during it.
    EXPECT_EQ(delegate.finished.size(), 1);
    EXPECT_TRUE(later.finished.isEmpty());
}
