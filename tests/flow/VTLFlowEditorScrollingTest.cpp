// The flow editor in its scroll view: the cursor areas beside the width handles, the minimap's
// picture drawn from the shown page, the minimap's flash after a load (only for a flow more
// than 50 points higher than the view; a hidden editor stops waiting for it), and the scroll
// range following the document when a hidden picture comes back by undo.
#include "VTLFlowArticleTestSupport.h"

#include "flow/VTLFlowContentPane.h"
#include "flow/VTLFlowEditingScrollView.h"
#include "flow/VTLFlowEditingWebView.h"
#include "flow/VTLFlowWebkitContent.h"
#include "flow/VTLFlowWebkitEditingViewController.h"
#include "model/VTLChangeStream.h"
#include "platform/VTLClipView.h"
#include "ui/VTLContainerViews.h"
#include "web/VTLCSSElementFrames.h"
#include "web/VTLDOMFunctions.h"

#include <QEventLoop>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWebFrame>
#include <QTimer>

namespace {

using namespace VTLFlowTest;

class VTLFlowEditorScrollingTest : public ArticleFixture<1>
{
protected:
    void paragraphs(int count)
    {
        QStringList texts;
        for (int i = 0; i < count; ++i)
            texts << QStringLiteral("Paragraph %1 of a text long enough to need a few lines in the flow's column.").arg(i);
        const auto main = mainText(texts);
        textBox(0, QRectF(40, 40, 400, 900), main, VTLMakeRange(0, main->textContent().size()));
    }
    // Waits in an event loop that blocks between events, as the program's does: the blocks
    // scheduled for just before it waits run.
    static bool waitInEventLoop(const std::function<bool()>& done, int timeoutMs = 20000)
    {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        poll.start(20);
        loop.exec();
        return done();
    }
    static bool show(VTLFlowContentPane& pane, const std::shared_ptr<VTLModelObject>& model)
    {
        bool shown = false;
        pane.showArticleForModel(model, [&] { shown = true; });
        return VTLTest::waitUntil([&] { return shown; }, 20000);
    }
};

TEST_F(VTLFlowEditorScrollingTest, CursorAreasLeaveOutTheBandsOfTheWidthHandles)
{
    VTLFlowContentPane pane(project);
    pane.view()->resize(1200, 600);
    pane.view()->show();
    pane.setFlowWidth(600);
    VTLFlowWebkitEditingOverlayView* overlay = pane.editor()->overlayView();
    // An empty editor has a document of no height: no areas.
    EXPECT_TRUE(pane.editor()->flowWebkitEditingOverlayViewRequestsTrackingAreasForCursorUpdates(overlay).isEmpty());
    paragraphs(3);
    ASSERT_TRUE(show(pane, pages[0]));
    const QList<QRectF> areas = pane.editor()->flowWebkitEditingOverlayViewRequestsTrackingAreasForCursorUpdates(overlay);
    ASSERT_EQ(areas.size(), 3);
    QWidget* scrollView = pane.view();
    const double x = pane.editor()->view()->mapTo(scrollView, QPoint()).x();
    const QPointF toScrollView = overlay->mapTo(scrollView, QPoint());
    const double expected[][2] = {{0, x - 9}, {x + 9, x + 591}, {x + 609, double(scrollView->width())}};
    for (int i = 0; i < 3; ++i) {
        const QRectF area = areas[i].translated(toScrollView);
        EXPECT_DOUBLE_EQ(area.left(), expected[i][0]) << i;
        EXPECT_DOUBLE_EQ(area.right(), expected[i][1]) << i;
    }
}

TEST_F(VTLFlowEditorScrollingTest, ATallFlowFlashesTheMinimapAfterItsLoad)
{
    paragraphs(60);
    VTLFlowContentPane pane(project);
    pane.view()->resize(1200, 500);
    pane.view()->show();
    pane.setFlowWidth(400);
    ASSERT_TRUE(show(pane, pages[0]));
    ASSERT_TRUE(waitInEventLoop([&] { return pane.scrollView()->isShowingMap(); }));
    // The picture is the shown page, drawn small: some of it is not white.
    const QImage picture = pane.scrollView()->scrollMapView()->mapImage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_LE(picture.width(), 120 * VTLScreenLargestBackingScaleFactorOfAllScreens() + 1);
    bool ink = false;
    for (int y = 0; y < picture.height() && !ink; ++y)
        for (int x = 0; x < picture.width() && !ink; ++x)
            ink = qGray(picture.pixel(x, y)) < 200;
    EXPECT_TRUE(ink);
    // The visible web view stays as it was.
    EXPECT_EQ(pane.editor()->webView()->zoomFactor(), 1.0);
}

TEST_F(VTLFlowEditorScrollingTest, AFlowThatFitsDoesNotFlashTheMinimap)
{
    paragraphs(2);
    VTLFlowContentPane pane(project);
    pane.view()->resize(1200, 500);
    pane.view()->show();
    ASSERT_TRUE(show(pane, pages[0]));
    EXPECT_FALSE(pane.editor()->isWaitingToFlashMinimap());
    EXPECT_FALSE(pane.scrollView()->isShowingMap());
}

TEST_F(VTLFlowEditorScrollingTest, WaitingForTheViewsSizeEndsWhenTheEditorIsHidden)
{
    paragraphs(60);
    VTLFlowContentPane pane(project);
    // Never shown: the clip area has no size the minimap could be placed in.
    pane.view()->resize(0, 0);
    pane.scrollView()->contentView()->resize(0, 0);
    ASSERT_TRUE(show(pane, pages[0]));
    ASSERT_TRUE(waitInEventLoop([&] { return pane.editor()->isWaitingToFlashMinimap(); }));
    pane.editor()->prepareForBeingHidden();
    EXPECT_FALSE(pane.editor()->isWaitingToFlashMinimap());
    EXPECT_FALSE(pane.scrollView()->isShowingMap());
}

TEST_F(VTLFlowEditorScrollingTest, APictureHiddenByDeleteComesBackInPlaceOnUndoAndTheFlowScrollsAgain)
{
    // Text taller than the view, then a picture: scrolled to the end, the flow without the
    // picture still fills the view, so hiding and showing it moves no bounds.
    paragraphs(10);
    const QString picture = place(0, QRectF(40, 960, 400, 600))->identifier();
    VTLFlowContentPane pane(project);
    pane.view()->resize(1200, 500);
    pane.view()->show();
    pane.setFlowWidth(400);
    ASSERT_TRUE(show(pane, pages[0]));
    VTLFlowWebkitEditingViewController* editor = pane.editor();
    const auto pictureFrame = [&] {
        return VTLCSSDOMElementFrame(VTLDOMElementForIdentifier(editor->webView()->domDocument(),
                                                                VTLFlowWebkitWrapperBoxIdentifierForIdentifier(picture)));
    };
    const QRectF shownAt = pictureFrame();
    const int tall = editor->view()->height();
    QScrollBar* scroller = pane.scrollView()->verticalScrollBar();
    ASSERT_GT(shownAt.height(), 100);
    ASSERT_GE(tall, int(shownAt.bottom()));
    ASSERT_EQ(scroller->maximum(), tall - pane.scrollView()->contentView()->height());
    // The user scrolls down to the picture, selects it and hides it with Delete.
    scroller->setValue(scroller->maximum());
    const VTLChangeStreamPtr stream = project->changeStream();
    stream->removeAllActions();
    editor->selectBoxesWithIdentifiers({picture});
    editor->webView()->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(editor->webView(), &press);
    QCoreApplication::processEvents();
    ASSERT_TRUE(pane.configuration()->boxIsHiddenForIdentifier(picture));
    EXPECT_LT(editor->view()->height(), tall);
    // Undo: the picture takes its place again, the document its height, and the flow scrolls.
    ASSERT_TRUE(stream->canUndo());
    stream->undo();
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane.configuration()->boxIsHiddenForIdentifier(picture));
    EXPECT_EQ(pictureFrame(), shownAt);
    EXPECT_EQ(editor->view()->height(), tall);
    EXPECT_EQ(editor->webView()->geometry(), QRect(QPoint(), editor->view()->size()));
    EXPECT_EQ(editor->webView()->page()->mainFrame()->scrollPosition(), QPoint());
    // The scroll bar's range is the grown document's: scrolled to its end, the picture shows.
    EXPECT_EQ(scroller->maximum(), tall - pane.scrollView()->contentView()->height());
    scroller->setValue(scroller->maximum());
    const QRectF visible = editor->visibleDocumentRect();
    EXPECT_LT(visible.top(), shownAt.bottom());
    EXPECT_GE(visible.bottom(), shownAt.bottom());
}

} // namespace
