/*
 * Checks how the editing view loads pages from a provider, swaps in the finished web view and
 * keeps the overlay placed over the document in a scroll area. A provider can hold back its
 * answer, which lets a test choose the order in which overlapping loads are answered. Loading is
 * asynchronous, so the tests poll with waitUntil before they look at the web view. The fake
 * controller counts assigned web views and the delegate records finished providers, so a stale or
 * repeated load shows up as an extra entry.
 */
#include "VTLFakeEditingViewController.h"

#include "common/VTLTestSupport.h"
#include "editor/VTLEditingSelectionHighlightLayer.h"
#include "editor/VTLWebkitWYSIWYGEditingView.h"
#include "web/VTLWebkitContent.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWebElement>
#include <QWebFrame>
#include <gtest/gtest.h>

namespace {

// A page whose content is answered at once or when the test releases it.
class TestPage : public VTLWebkitContentProvider
{
public:
    TestPage(QString html, bool deferred) : m_html(std::move(html)), m_deferred(deferred) {}
    void vtlWebkitContentWithAttributes(const QVariantMap&, ReadyBlock ready) override
    {
        // Stored before the deferred check, because release() takes the block from here whether it
        // runs now or later.
        m_ready = std::move(ready);
        if (!m_deferred)
            release();
    }
    void release()
    {
        // Does nothing unless a request is waiting, and clearing the block afterwards makes each
        // request get one answer. The trailing slash makes relative addresses resolve inside the
        // temporary directory.
        if (m_ready)
            m_ready(VTLWebkitContent::create(m_html.toUtf8(), "text/html", "utf-8",
                                             QUrl::fromLocalFile(QDir::tempPath() + QLatin1Char('/'))));
        m_ready = nullptr;
    }
    quint64 width() const override { return 400; }
    quint64 height() const override { return 300; }

private:
    QString m_html;
    bool m_deferred;
    ReadyBlock m_ready;
};

class FinishRecorder : public VTLWebkitWYSIWYGEditingViewDelegate
{
public:
    void vtlWebkitWYSIWYGEditingViewDidFinishLoadingHTMLContentFromProvider(VTLWebkitWYSIWYGEditingView*,
                                                                         VTLWebkitContentProvider* provider) override
    {
        // Keeps the order of finishing, and the pointers can be compared with the test's own
        // pages.
        finished << provider;
    }
    QList<VTLWebkitContentProvider*> finished;
};

// The in-place text editing lets the caret into the page while it edits.
class TextEditingDelegate : public VTLWebEditingDelegate
{
};

QString bodyId(VTLEditingWebView* view)
{
    // Gives an empty string without a view, so it can be polled while a load is still under way.
    return view ? view->page()->mainFrame()->documentElement().findFirst("body").attribute("id") : QString();
}

// The host view in a 300 x 200 scroll area, with the fake controller and a delegate.
class HostFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Smaller than the 400 x 300 host on purpose: the document extends past the viewport and
        // can be scrolled.
        scrollArea.resize(300, 200);
        host = new VTLWebkitWYSIWYGEditingView(QRect(0, 0, 400, 300));
        // The scroll area takes ownership of the host and makes it a child of its viewport.
        scrollArea.setWidget(host);
        host->setWebkitViewController(&controller);
        host->setVTLDelegate(&recorder);
        scrollArea.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scrollArea));
    }

    QScrollArea scrollArea;
    VTLWebkitWYSIWYGEditingView* host = nullptr;
    VTLFakeEditingViewController controller;
    FinishRecorder recorder;
};

} // namespace

TEST_F(HostFixture, OnlyTheLatestOfTwoQuickLoadsIsShownEvenWhenTheFirstAnswersLater)
{
    // The first page holds its answer back and the second answers at once, so the older request is
    // the one still open when the newer page appears.
    TestPage first("<body id='first'></body>", true), second("<body id='second'></body>", false);
    host->loadHTMLContentFromProvider(&first);
    host->loadHTMLContentFromProvider(&second);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return host->webView() != nullptr; }));
    EXPECT_EQ(bodyId(host->webView()), "second");
    EXPECT_EQ(host->webView()->parentWidget(), host);
    EXPECT_EQ(controller.assignCount, 1);
    EXPECT_EQ(controller.lastProvider, &second);
    EXPECT_EQ(controller.web, host->webView());

    // The outdated answer arrives after the second page is shown, and must neither replace it nor
    // be reported as finished.
    first.release();
    TestPage probe("<body id='probe'></body>", false);
    VTLEditingWebView* shown = host->webView();
    // A third load shows that the event loop has gone past the first page's answer.
    host->loadHTMLContentFromProvider(&probe);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return bodyId(host->webView()) == "probe"; }));
    // The first page is missing from the list although it did answer in the end.
    EXPECT_EQ(recorder.finished, QList<VTLWebkitContentProvider*>({&second, &probe}));
    EXPECT_NE(host->webView(), shown);
    EXPECT_EQ(host->size(), QSize(400, 300));
}

TEST_F(HostFixture, APageWithASubFrameIsSwappedInOnceWhenItsMainFrameFinishes)
{
    // Each srcdoc frame finishes loading on its own, so a view that reacted to every finished
    // frame would swap or report more than once.
    TestPage page("<body id='framed'><iframe srcdoc='<p>inner</p>'></iframe><iframe srcdoc='<p>2</p>'></iframe></body>",
                  false);
    host->loadHTMLContentFromProvider(&page);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return host->webView() != nullptr; }));
    VTLEditingWebView* view = host->webView();
    // Waits for the text of the second inner frame. Checking the counts before the inner frames
    // are done could miss a late extra swap.
    ASSERT_TRUE(VTLTest::waitUntil([&] {
        const auto children = view->page()->mainFrame()->childFrames();
        return children.size() == 2 && children.at(1)->toPlainText().contains("2");
    }));
    EXPECT_EQ(bodyId(view), "framed");
    EXPECT_EQ(recorder.finished.size(), 1);
    EXPECT_EQ(controller.assignCount, 1);
}

TEST_F(HostFixture, LoadingNothingAfterARequestLeavesTheEditorEmpty)
{
    TestPage shownPage("<body id='shown'></body>", false);
    host->loadHTMLContentFromProvider(&shownPage);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return host->webView() != nullptr; }));

    TestPage pending("<body id='pending'></body>", true);
    host->loadHTMLContentFromProvider(&pending);
    // Takes effect at once: the expectations that follow run without waiting for the event loop.
    host->loadHTMLContentFromProvider(nullptr);
    EXPECT_EQ(host->webView(), nullptr);
    EXPECT_EQ(host->loadExpectedWebView(), nullptr);
    // One assignment for the shown page and one for the empty state; the pending page never got
    // that far.
    EXPECT_EQ(controller.assignCount, 2);
    EXPECT_EQ(controller.lastProvider, nullptr);
    pending.release();
    // The answer reaches the main loop queued; wait past it, and past a load it could start.
    int turns = 0;
    // Queues itself again until the count is 20: the direct call is turn 1 and 19 more follow
    // through the event loop. It refers to itself and to turns by reference, so the wait below
    // must see the last turn before they go out of scope.
    const std::function<void()> turn = [&] {
        if (++turns < 20)
            QMetaObject::invokeMethod(qApp, turn, Qt::QueuedConnection);
    };
    turn();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return turns >= 20; }));
    EXPECT_EQ(host->webView(), nullptr);
    // The single entry is the page shown at first. Loading nothing is not reported as a finished
    // load.
    EXPECT_EQ(recorder.finished.size(), 1);
}

TEST_F(HostFixture, OverlayCoversTheVisibleAreaOrTheDocumentWhicheverIsLarger)
{
    VTLWebkitEditingUIOverlayView* overlay = host->overlayView();
    // The overlay is a sibling of the host inside the viewport, not its child, so the view has to
    // keep its size and position in step itself.
    ASSERT_EQ(overlay->parentWidget(), scrollArea.viewport());
    EXPECT_EQ(overlay->size(), QSize(400, 300));  // the document is larger than the viewport
    // Now smaller than the viewport, so the overlay falls back to the viewport's size and still
    // covers the empty area around the document.
    host->resize(100, 80);
    EXPECT_EQ(overlay->size(), scrollArea.viewport()->size());
    host->resize(800, 600);
    // Scrolling moves the host to a negative x, and the overlay has to move along with it.
    scrollArea.horizontalScrollBar()->setValue(50);
    EXPECT_EQ(overlay->geometry(), QRect(host->pos(), QSize(800, 600)));
    // The overlay is above the document: a click lands on it.
    EXPECT_EQ(scrollArea.viewport()->childAt(10, 10), overlay);
}

TEST_F(HostFixture, RulerCallsReachTheDelegateOnlyWhenThereIsOne)
{
    // Without a delegate the call answers false; with one, the delegate's answer is returned.
    EXPECT_FALSE(host->rulerViewHandleMouseDown(nullptr, nullptr));
    host->setRulerViewDelegate(&controller);
    EXPECT_TRUE(host->rulerViewHandleMouseDown(nullptr, nullptr));
    EXPECT_TRUE(host->rulerViewHandleMouseUp(nullptr, nullptr));
}

TEST_F(HostFixture, AClickTheTextHighlightPassesOnPutsTheCaretIntoTheBoxText)
{
    // With no body margin and an absolute position, the box lies at the same 40, 40, 200 x 60 as
    // the element given to the controller, so the click at (60, 60) hits both.
    TestPage page("<body id='text' style='margin:0'><div id='box' contenteditable='true' "
                  "style='position:absolute;left:40px;top:40px;width:200px;height:60px;font-size:20px'>"
                  "Hello text</div></body>",
                  false);
    host->loadHTMLContentFromProvider(&page);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return host->webView() != nullptr; }));
    VTLWebkitEditingUIOverlayView* overlay = host->overlayView();
    VTLEditingWebView* web = host->webView();
    overlay->rootLayer()->setFrame(overlay->hostingLayer()->bounds());
    controller.addElement("box", QRectF(40, 40, 200, 60));

    // The text box's host while its text is edited in place: its highlight passes clicks on.
    auto textHost = VTLEditingSelectionHostLayer::layerForRect(overlay->convertViewRectToRootLayerRect(QRectF(40, 40, 200, 60)));
    textHost->setRepresentedIdentifier("box");
    textHost->visualizationLayerOfClass<VTLEditingSelectionHighlightLayer>();
    overlay->insertUserLayer(textHost, 0);
    // Set directly because select() would make a host of its own, while this test needs the one
    // with the highlight.
    controller.selected = {{"box", 1}};
    TextEditingDelegate editing;
    // The web view now refers to a local object, so the matching pop at the end has to come before
    // that object is destroyed.
    web->pushEditingDelegate(&editing);

    QTest::mouseClick(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
    // State 0 and no controller call show that neither a layer nor the controller kept the click.
    EXPECT_EQ(overlay->mouseDownType(), 0);
    EXPECT_EQ(controller.controllerMouseDowns, 0);
    ASSERT_TRUE(VTLTest::waitUntil([&] {
        const VTLDOMRange range = web->selectedDOMRange();
        return !range.isNull();
    }));
    EXPECT_EQ(QApplication::focusWidget(), web);
    // The anchor of a caret in text is the text node, so its parent is the element to compare.
    EXPECT_EQ(web->page()->mainFrame()->evaluateJavaScript(
                  "window.getSelection().anchorNode.parentNode.id").toString(), "box");

    // With the keyboard in the web view, Delete edits the text and leaves the box alone.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    EXPECT_EQ(controller.deletes, 0);
    web->popEditingDelegate(&editing);
}
