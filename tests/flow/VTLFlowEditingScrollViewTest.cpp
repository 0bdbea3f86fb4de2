// The width-draggable scroll view and the flow editing scroll view's minimap, on a plain
// document view: widths set on request, a press off the handles, the minimap shown by wheel and
// scroller but not by keys or code, its hiding on a driven clock, clicks and highlight drags, and
// the size of its picture for a very long document.
#include "editor/VTLCenteredClipView.h"
#include "flow/VTLFlowEditingScrollView.h"
#include "platform/VTLDispatchTimerSource.h"
#include "ui/VTLContainerViews.h"
#include "common/VTLTestSupport.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

struct RecordingWidthDelegate : VTLDocumentWidthDraggableScrollViewDelegate
{
    QStringList calls;
    void documentWidthDraggableScrollViewDidBeginResizing(VTLDocumentWidthDraggableScrollView*) override { calls << "begin"; }
    void documentWidthDraggableScrollViewDidFinishResizing(VTLDocumentWidthDraggableScrollView*) override { calls << "finish"; }
    void documentWidthDraggableScrollViewDidResizeToWidth(VTLDocumentWidthDraggableScrollView*, double width) override
    {
        calls << QString::number(width);
    }
};

template <class ScrollView>
struct ScrolledDocument
{
    explicit ScrolledDocument(QSize documentSize, QSize viewSize = QSize(1000, 700))
    {
        view.setContentView(new VTLCenteredClipView());
        document = new QWidget();
        document->setAutoFillBackground(true);
        document->resize(documentSize);
        view.setDocumentView(document);
        view.resize(viewSize);
        view.setUpDragHandleViews();
        view.show();
    }
    VTLClipView* clip() { return view.contentView(); }
    void scrollTo(double y) { clip()->scrollToPoint(QPointF(clip()->boundsOrigin().x(), y)); }
    void wheel(int notches)
    {
        const QPointF at(clip()->width() / 2.0, clip()->height() / 2.0);
        QWheelEvent event(at, clip()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(clip(), &event);
    }

    ScrollView view;
    QWidget* document = nullptr;
};

TEST(VTLDocumentWidthDraggableScrollView, WidthsSetOnRequestAreClampedOnlyAndAPressOffTheHandlesKeepsTheStart)
{
    ScrolledDocument<VTLDocumentWidthDraggableScrollView> scrolled(QSize(401, 900));
    RecordingWidthDelegate delegate;
    scrolled.view.setDelegate(&delegate);
    scrolled.view.setMinWidth(320);
    scrolled.view.setMaxWidth(1024);
    const struct
    {
        unsigned set;
        unsigned width;
    } cases[] = {{401, 401}, {2000, 1024}, {0, 1024}, {100, 320}, {401, 401}};
    for (const auto& c : cases) {
        scrolled.view.setToWidth(c.set);
        EXPECT_EQ(scrolled.view.currentWidth(), c.width) << c.set;
        EXPECT_EQ(scrolled.document->width(), int(c.width)) << c.set;
    }
    EXPECT_TRUE(delegate.calls.isEmpty());
    // The default handle sits 20 points right of the document, centred on the clip area.
    QWidget* handle = scrolled.view.dragHandleViews().value(QStringLiteral("defaultDragHandle"));
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->size(), QSize(20, 70));
    EXPECT_EQ(handle->x(), scrolled.document->mapTo(&scrolled.view, QPoint()).x() + 401 + 20);
    // A press outside every handle still begins; the drag then changes nothing but the evenness.
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(-40, 10));
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 10), handle->mapToGlobal(QPoint(60, 10)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(60, 10));
    EXPECT_EQ(delegate.calls, (QStringList{"begin", "402", "finish"}));
    // A press on it drags by the movement: 402 + 2 x 30, no snaps.
    delegate.calls.clear();
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QMouseEvent further(QEvent::MouseMove, QPointF(40, 10), handle->mapToGlobal(QPoint(40, 10)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &further);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
    EXPECT_EQ(delegate.calls, (QStringList{"begin", "462", "finish"}));
    scrolled.view.setDragHandleViewsHidden(true);
    EXPECT_FALSE(handle->isVisible());
    scrolled.view.setDelegate(nullptr);
}

class VTLFlowEditingScrollViewMinimapTest : public ::testing::Test
{
protected:
    void TearDown() override { QCursor::setPos(QPoint(-1000, -1000)); }
    static void waitForHideCheck(QSignalSpy& spy, int count)
    {
        ASSERT_TRUE(VTLTest::waitUntil([&] { return spy.count() >= count; }, 5000));
    }
};

TEST_F(VTLFlowEditingScrollViewMinimapTest, WheelAndScrollerShowItKeysAndCodeDoNotAndItHidesHalfASecondAfter)
{
    VTLDispatchManualClock clock;
    ScrolledDocument<VTLFlowEditingScrollView> scrolled(QSize(600, 6000));
    QSignalSpy checks(&scrolled.view, &VTLFlowEditingScrollView::minimapHideChecked);
    QCursor::setPos(QPoint(-1000, -1000));
    scrolled.scrollTo(500);
    QTest::keyClick(&scrolled.view, Qt::Key_PageDown);
    EXPECT_GT(scrolled.clip()->boundsOrigin().y(), 500);
    EXPECT_FALSE(scrolled.view.isShowingMap());

    scrolled.wheel(1);
    ASSERT_TRUE(scrolled.view.isShowingMap());
    VTLFlowEditingScrollViewMiniMapView* map = scrolled.view.scrollMapView();
    ASSERT_TRUE(map && map->isVisible());
    // At the right of the clip area, 20 points inside its edge, centred on it.
    const QRect clip(scrolled.clip()->mapTo(&scrolled.view, QPoint()), scrolled.clip()->size());
    EXPECT_NEAR(map->x() + map->width(), clip.x() + clip.width() - 20, 1);
    EXPECT_NEAR(map->y() + map->height() / 2.0, clip.y() + clip.height() / 2.0, 1);
    EXPECT_NEAR(map->standardizedVisibleRect().y(), scrolled.clip()->boundsOrigin().y() / 6000.0, 0.001);

    // Another wheel event 0.4 s later pushes the hiding back.
    clock.advance(0.4);
    scrolled.wheel(1);
    clock.advance(0.4);
    QCoreApplication::processEvents();
    EXPECT_TRUE(scrolled.view.isShowingMap());
    clock.advance(0.2);
    waitForHideCheck(checks, 1);
    EXPECT_EQ(checks.last().at(0).toBool(), true);
    EXPECT_FALSE(scrolled.view.isShowingMap());

    // Not while the mouse rests on the minimap: asked again 0.5 s later.
    scrolled.wheel(1);
    ASSERT_TRUE(scrolled.view.isShowingMap());
    QCursor::setPos(map->mapToGlobal(map->rect().center()));
    clock.advance(0.6);
    waitForHideCheck(checks, 2);
    EXPECT_EQ(checks.last().at(0).toBool(), false);
    EXPECT_TRUE(scrolled.view.isShowingMap());
    QCursor::setPos(QPoint(-1000, -1000));
    clock.advance(0.6);
    waitForHideCheck(checks, 3);
    EXPECT_FALSE(scrolled.view.isShowingMap());

    // A press on the scroller's track shows it; code does not.
    scrolled.scrollTo(0);
    EXPECT_FALSE(scrolled.view.isShowingMap());
    QScrollBar* scroller = scrolled.view.verticalScrollBar();
    QTest::mousePress(scroller, Qt::LeftButton, Qt::NoModifier, QPoint(scroller->width() / 2, scroller->height() - 30));
    QTest::mouseRelease(scroller, Qt::LeftButton, Qt::NoModifier, QPoint(scroller->width() / 2, scroller->height() - 30));
    EXPECT_GT(scrolled.clip()->boundsOrigin().y(), 0);
    EXPECT_TRUE(scrolled.view.isShowingMap());

    // Nor during a live resize of the window.
    clock.advance(0.6);
    waitForHideCheck(checks, 4);
    scrolled.view.setInLiveResize(true);
    scrolled.wheel(1);
    EXPECT_FALSE(scrolled.view.isShowingMap());
}

TEST_F(VTLFlowEditingScrollViewMinimapTest, AClickCentresTheViewAndDraggingTheHighlightScrolls)
{
    VTLDispatchManualClock clock;
    ScrolledDocument<VTLFlowEditingScrollView> scrolled(QSize(600, 6000));
    QCursor::setPos(QPoint(-1000, -1000));
    scrolled.view.flashMinimapView();
    VTLFlowEditingScrollViewMiniMapView* map = scrolled.view.scrollMapView();
    ASSERT_TRUE(scrolled.view.isShowingMap());
    const QRectF image = map->imageRect();
    const double visibleHeight = scrolled.clip()->height();
    // A click at three quarters of the picture centres the view there.
    const QPoint click(int(image.center().x()), int(image.y() + 0.75 * image.height()));
    ASSERT_FALSE(map->viewpointIsOnHighlightLayer(click));
    QTest::mouseClick(map, Qt::LeftButton, Qt::NoModifier, click);
    const double y = map->standardizedPointForViewPoint(click).y() * 6000 - visibleHeight / 2;
    EXPECT_NEAR(scrolled.clip()->boundsOrigin().y(), y, 1);
    EXPECT_NEAR(map->highlightFrame().center().y(), click.y(), 1.5);
    // A click near the top: the scroll point stops at 0.
    QTest::mouseClick(map, Qt::LeftButton, Qt::NoModifier, QPoint(int(image.center().x()), int(image.y()) + 1));
    EXPECT_EQ(scrolled.clip()->boundsOrigin().y(), 0);

    // Dragging the highlight by 30 points scrolls by the same part of the document.
    const QPoint grab = map->highlightFrame().center().toPoint();
    ASSERT_TRUE(map->viewpointIsOnHighlightLayer(grab));
    QTest::mousePress(map, Qt::LeftButton, Qt::NoModifier, grab);
    QMouseEvent move(QEvent::MouseMove, grab + QPoint(0, 30), map->mapToGlobal(grab + QPoint(0, 30)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(map, &move);
    QTest::mouseRelease(map, Qt::LeftButton, Qt::NoModifier, grab + QPoint(0, 30));
    EXPECT_TRUE(scrolled.view.didDragMinimapAfterMouseDown());
    EXPECT_NEAR(scrolled.clip()->boundsOrigin().y(), 30 / image.height() * 6000, 2);
    EXPECT_NEAR(map->highlightFrame().center().y(), grab.y() + 30, 1.5);

    // A drag that starts off the highlight neither scrolls nor jumps at its release.
    const double before = scrolled.clip()->boundsOrigin().y();
    const QPoint off(int(image.center().x()), int(image.bottom()) - 2);
    QTest::mousePress(map, Qt::LeftButton, Qt::NoModifier, off);
    QMouseEvent away(QEvent::MouseMove, off - QPoint(0, 20), map->mapToGlobal(off - QPoint(0, 20)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(map, &away);
    QTest::mouseRelease(map, Qt::LeftButton, Qt::NoModifier, off - QPoint(0, 20));
    EXPECT_EQ(scrolled.clip()->boundsOrigin().y(), before);
}

TEST_F(VTLFlowEditingScrollViewMinimapTest, TheHighlightStaysInsideThePicture)
{
    VTLFlowEditingScrollViewMiniMapView map;
    map.resize(128, 408);
    map.setStandardizedVisibleRect(QRectF(0, -0.1, 1, 0.2));
    EXPECT_EQ(map.standardizedVisibleRect().y(), 0);
    EXPECT_EQ(map.highlightFrame(), QRectF(4, 4, 120, 80));
    map.setStandardizedVisibleRect(QRectF(0, 0.95, 1, 0.2));
    EXPECT_NEAR(map.standardizedVisibleRect().y(), 0.8, 1e-9);
}

struct FixedPictureDelegate : VTLFlowEditingScrollViewMinimapDelegate
{
    QImage flowEditingScrollViewNeedsImageForDocumentView(VTLFlowEditingScrollView*, QWidget*, double w, double h) override
    {
        asked = QSizeF(w, h);
        return picture;
    }
    bool flowEditingScrollViewWillShowMinimap(VTLFlowEditingScrollView*) override { return mayShow; }
    QImage picture;
    QSizeF asked;
    bool mayShow = true;
};

TEST_F(VTLFlowEditingScrollViewMinimapTest, APictureOfAVeryLongDocumentIsTheMinimapsSize)
{
    VTLDispatchManualClock clock;
    const double scale = VTLScreenLargestBackingScaleFactorOfAllScreens();
    {
        // Without a delegate the document draws itself at the minimap's size.
        ScrolledDocument<VTLFlowEditingScrollView> scrolled(QSize(600, 100000));
        scrolled.view.flashMinimapView();
        const QImage picture = scrolled.view.scrollMapView()->mapImage();
        ASSERT_FALSE(picture.isNull());
        EXPECT_LE(picture.width(), 120 * scale + 1);
        EXPECT_LE(picture.height(), (scrolled.clip()->height() - 50) * scale + 1);
    }
    // The delegate's picture is asked at the preferred size and scaled when it is more than a
    // pixel off; a delegate that refuses keeps the minimap away.
    ScrolledDocument<VTLFlowEditingScrollView> scrolled(QSize(600, 1200));
    FixedPictureDelegate delegate;
    delegate.picture = QImage(300, 600, QImage::Format_ARGB32_Premultiplied);
    delegate.picture.fill(Qt::blue);
    scrolled.view.setMinimapDelegate(&delegate);
    scrolled.view.flashMinimapView();
    EXPECT_EQ(delegate.asked.width(), 120);
    EXPECT_EQ(delegate.asked.height(), 240);
    EXPECT_EQ(scrolled.view.scrollMapView()->mapImage().size(), QSize(int(120 * scale), int(240 * scale)));
    EXPECT_EQ(scrolled.view.scrollMapView()->size(), QSize(128, 248));
    clock.advance(1);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !scrolled.view.isShowingMap(); }, 5000));
    delegate.mayShow = false;
    scrolled.wheel(2);
    EXPECT_FALSE(scrolled.view.isShowingMap());
    scrolled.view.setMinimapDelegate(nullptr);
}

} // namespace
