/*
 * Tests the rulers in three layers: the pure geometry functions, the ruler views with their
 * indicators, and the scroll view that shows and hides rulers around a centred document. The
 * geometry tests fix the numbers that the scroll view tests meet again, such as a 600 wide
 * document moving from 200 to 214 when 28 point rulers appear in a 1000 wide view. Slides are
 * either switched off or ended by finishRulerAnimationNow, so these tests need not wait for them;
 * the indicator fades do run in real time and are polled with a timeout.
 */
#include "editor/VTLCenteredClipView.h"
#include "editor/VTLRulerAnimatingScrollView.h"
#include "editor/VTLRulerGeometry.h"
#include "editor/VTLRulerView.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <set>
#include <gtest/gtest.h>

namespace {

// ---- Geometry

TEST(RulerGeometry, ZeroAt203LabelsMinus200At3AndZeroAt203)
{
    // With zero at 203, labels fall every 100 points and marks every 10. The label -200 lands on
    // 203 - 200 = 3, and the mark before it would lie at -7, outside the ruler, so the list begins
    // at 3.
    VTLRulerScale scale;
    scale.ruleOrigin = 203;
    scale.length = 1000;
    const auto marks = VTLRulerHashMarks(scale, 1000);
    // Stops the test here if the list is too short, because indices up to 20 are read below.
    ASSERT_GE(marks.size(), 21u);
    EXPECT_DOUBLE_EQ(marks[0].position, 3);
    EXPECT_TRUE(marks[0].labelled);
    EXPECT_EQ(marks[0].label, "-200");
    EXPECT_DOUBLE_EQ(marks[1].position, 13);
    EXPECT_FALSE(marks[1].labelled);
    EXPECT_DOUBLE_EQ(marks[10].position, 103);
    EXPECT_EQ(marks[10].label, "-100");
    EXPECT_DOUBLE_EQ(marks[20].position, 203);
    EXPECT_EQ(marks[20].label, "0");
    // Marks run over twice the scroll view's length at most (the drawn part is cut by the end).
    EXPECT_LE(marks.back().position, 1000);
}

TEST(RulerGeometry, MarksStopAtTheVisibleEndAndHostileValuesStayBounded)
{
    VTLRulerScale scale;
    scale.ruleOrigin = 0;
    scale.length = 1000;
    // A dirty rect over the right half still starts at the bounds start; beyond its end: nothing.
    const auto marks = VTLRulerHashMarks(scale, 500);
    EXPECT_DOUBLE_EQ(marks.front().position, 0);
    // A mark that falls exactly on the end is still included.
    EXPECT_DOUBLE_EQ(marks.back().position, 500);

    const struct
    {
        // In turn: no points per unit, zero scale, a minute step over a huge length, an origin
        // that is not a number, and a minute scale. Each could otherwise lead to a division by
        // zero or a nearly endless loop.
        double points, scale, origin, length;
    } hostile[] = {{0, 1, 0, 1000}, {100, 0, 0, 1000}, {1e-300, 1, 0, 1e300}, {100, 1, NAN, 1000}, {100, 1e-300, 0, 1000}};
    for (const auto& h : hostile) {
        VTLRulerScale s;
        s.pointsPerUnit = h.points;
        s.scale = h.scale;
        s.ruleOrigin = h.origin;
        s.length = h.length;
        // The bound matters more than the exact count: the call has to return, and with a limited
        // list, even for an end of 1e308.
        EXPECT_LE(VTLRulerHashMarks(s, 1e308).size(), 20000u) << h.points << " " << h.scale;
    }
}

TEST(RulerGeometry, IndicatorAreasCoverTheThicknessAndOnePointBeyondEachEnd)
{
    // The origin 30 moves the start to 150 and the extra point before it gives 149; one more point
    // after the end makes the length 40 + 2 = 42. The cross size is zero, so the thickness of 28
    // is filled in. The vertical case is the same with the axes swapped.
    EXPECT_EQ(VTLRulerFixupIndicatorFrame(QRectF(120, 0, 40, 0), false, 28, 30), QRectF(149, 0, 42, 28));
    EXPECT_EQ(VTLRulerFixupIndicatorFrame(QRectF(0, 120, 0, 40), true, 28, 30), QRectF(0, 149, 28, 42));
    // A given cross axis is kept.
    EXPECT_EQ(VTLRulerFixupIndicatorFrame(QRectF(120, 5, 40, 10), false, 28, 30), QRectF(149, 5, 42, 10));
}

TEST(RulerGeometry, CentredDocumentSlidesFrom200To214WhileRulersAppear)
{
    const QRectF current(0, 0, 1000, 800), target(28, 28, 972, 772);
    const QRectF temporary = VTLRulerAnimationTemporaryFrame(current.size(), 28, 28);
    // The temporary frame adds a ruler thickness on both sides, 1000 + 2 * 28 = 1056, so that the
    // document can slide without being cut off.
    EXPECT_EQ(temporary, QRectF(0, 0, 1056, 856));
    const auto result = VTLCenteredClipViewAnimationPositions(current, target, temporary, QPointF(-200, -200),
                                                              QSizeF(600, 400));
    // The rect is used as two points: x and y are the start position, width and height the end
    // position. The document sits at (1056 - 600) / 2 = 228 in the temporary frame, so it starts
    // at 200 - 228 = -28 and ends at 214 - 228 = -14.
    EXPECT_EQ(result.positions, QRectF(-28, -28, -14, -14));
    // This is 186, the document's distance from the left edge of the target frame, 214 - 28.
    EXPECT_DOUBLE_EQ(result.horizontalExtraOffset, 200 - 14);
    EXPECT_DOUBLE_EQ(result.verticalExtraOffset, 200 - 14);
    // The document's distance from the scroll view's edge: position + its place in the temporary frame.
    const QRectF within = VTLCenteredClipView::documentRectWithinFrame(temporary, QSizeF(600, 400));
    EXPECT_EQ(result.positions.x() + within.x(), 200);
    EXPECT_EQ(result.positions.width() + within.x(), 214);
    // Reaches 214 independently from the target frame: 28 + (972 - 600) / 2.
    EXPECT_EQ(VTLCenteredClipView::documentRectWithinFrame(target, QSizeF(600, 400)).x() + target.x(), 214);
}

TEST(RulerGeometry, ShiftPlaysTenTimesSlowerAndTooltipsFitTextAndPointer)
{
    EXPECT_DOUBLE_EQ(VTLRulerAnimationDuration(0.2, true), 2.0);
    EXPECT_DOUBLE_EQ(VTLRulerAnimationDuration(0.2, false), 0.2);
    EXPECT_EQ(VTLPointedTooltipSizeToFit(QSizeF(50, 11), 1, 5), QSizeF(58, 20));
    EXPECT_EQ(VTLPointedTooltipSizeToFit(QSizeF(50, 11), 3, 8), QSizeF(66, 18));
    // Empty text still yields a usable size, not a zero one.
    EXPECT_EQ(VTLPointedTooltipSizeToFit(QSizeF(0, 0), 0, 8), QSizeF(36, 18));
}

// ---- Ruler view

TEST(RulerView, OwnersOffsetSurvivesTheExtraOffset)
{
    VTLRulerView ruler;
    // The stored offset is the owner's offset plus the extra one, 50 + 20 = 70, while the owner
    // keeps reading back 50. Removing the extra offset later must therefore not alter what the
    // owner set.
    ruler.setExtraOriginOffset(20);
    ruler.setOriginOffset(50);
    EXPECT_DOUBLE_EQ(ruler.storedOriginOffset(), 70);
    EXPECT_DOUBLE_EQ(ruler.originOffset(), 50);
    ruler.setExtraOriginOffset(0);
    EXPECT_DOUBLE_EQ(ruler.storedOriginOffset(), 50);
    // Without a client view the rule origin is just the offset.
    EXPECT_DOUBLE_EQ(ruler.ruleOrigin(), 50);
}

TEST(RulerView, DrawsLabelledMarksFromTheClientsOrigin)
{
    QWidget window;
    window.resize(400, 100);
    VTLRulerView ruler(VTLRulerView::Horizontal, &window);
    ruler.setGeometry(0, 0, 400, 28);
    QWidget client(&window);
    // The ruler begins at x = 0 of the same window, so the client's left edge at 203 becomes the
    // ruler's zero.
    client.setGeometry(203, 28, 100, 50);
    ruler.setClientView(&client);
    ruler.setScrollView(&window);
    EXPECT_DOUBLE_EQ(ruler.ruleOrigin(), 203);
    // grab() paints the widget into a pixmap, so the window does not have to be shown.
    const QImage image = ruler.grab().toImage();
    // Long marks (the full thickness) one pixel left of 3, 103, 203; a short one only near the edge.
    for (int x : {2, 102, 202})
        EXPECT_NE(image.pixel(x, 20), QColor(Qt::white).rgb()) << x;
    // The mark at 13 is drawn one pixel to its left. It is a short one: row 25 near the edge is
    // coloured, row 15 is still background.
    EXPECT_NE(image.pixel(12, 25), QColor(Qt::white).rgb());
    EXPECT_EQ(image.pixel(12, 15), QColor(Qt::white).rgb());
}

TEST(RulerView, IndicatorsFollowTheRuleOriginAndUnknownIdentifiersChangeNothing)
{
    QWidget window;
    window.resize(400, 100);
    VTLAreaIndicatingRulerView ruler(VTLRulerView::Horizontal, &window);
    ruler.setGeometry(0, 0, 400, 28);
    QWidget client(&window);
    client.setGeometry(30, 28, 100, 50);
    ruler.setClientView(&client);
    window.show();
    QWidget* indicator = VTLAreaIndicatingRulerView::createDefaultIndicatorView();
    ruler.addIndicatorView(indicator, QRectF(120, 0, 40, 0), QStringLiteral("width"));
    // Client origin 30 + 120 - 1 = 149, and 40 + 2 = 42 for the width.
    EXPECT_EQ(indicator->geometry(), QRect(149, 0, 42, 28));
    // Moving the client shifts the rule origin by 10, and the indicator has to follow at once,
    // without the event loop running.
    client.move(40, 28);
    EXPECT_EQ(indicator->geometry(), QRect(159, 0, 42, 28));
    // Neither removing an unknown identifier nor adding a null view may disturb the existing
    // indicator or leave an entry behind.
    ruler.removeIndicatorViewWithIdentifier(QStringLiteral("other"));
    ruler.addIndicatorView(nullptr, QRectF(1, 1, 1, 1), QStringLiteral("none"));
    EXPECT_EQ(ruler.indicatorView(QStringLiteral("width")), indicator);
    EXPECT_EQ(ruler.indicatorView(QStringLiteral("none")), nullptr);
    ruler.removeIndicatorViewWithIdentifier(QStringLiteral("width"));
    EXPECT_EQ(ruler.indicatorView(QStringLiteral("width")), nullptr);
}

TEST(RulerView, IndicatorsFadeInAndFadeOutBeforeTheyGo)
{
    QWidget window;
    window.resize(400, 100);
    VTLAreaIndicatingRulerView ruler(VTLRulerView::Horizontal, &window);
    ruler.setGeometry(0, 0, 400, 28);
    window.show();
    // The fade uses an opacity effect on the view; a view without an effect is fully opaque and
    // counts as 1.
    const auto opacityOf = [](QWidget* view) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    };
    // The QPointer becomes null when the widget is destroyed, which is how the end of the fade-out
    // is detected below.
    QPointer<QWidget> indicator = VTLAreaIndicatingRulerView::createDefaultIndicatorView();
    ruler.addIndicatorView(indicator, QRectF(120, 0, 40, 0), QStringLiteral("width"));
    EXPECT_DOUBLE_EQ(opacityOf(indicator), 0.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !indicator->graphicsEffect(); }, 5000));  // faded in: plain again
    ruler.removeIndicatorViewWithIdentifier(QStringLiteral("width"));
    // The identifier is free immediately, although the widget itself lives on until it has faded
    // out.
    EXPECT_EQ(ruler.indicatorView(QStringLiteral("width")), nullptr);
    // Stops before the next line would dereference a null pointer.
    ASSERT_TRUE(indicator);
    EXPECT_TRUE(indicator->isVisible());  // still fading out
    EXPECT_LE(opacityOf(indicator), 1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return indicator.isNull(); }, 5000));

    // Removed while still fading in: it fades out from where it was and goes.
    QPointer<QWidget> second = VTLAreaIndicatingRulerView::createDefaultIndicatorView();
    ruler.addIndicatorView(second, QRectF(10, 0, 40, 0), QStringLiteral("width"));
    // No events are processed between adding and removing, so the fade-in cannot have finished
    // yet.
    ruler.removeIndicatorViewWithIdentifier(QStringLiteral("width"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.isNull(); }, 5000));
}

// ---- Scroll view with rulers

struct RulerScrollFixture : ::testing::Test
{
    VTLRulerAnimatingScrollView scroll;
    VTLCenteredClipView* clip = new VTLCenteredClipView;
    QWidget* document = new QWidget;
    VTLRulerView* horizontal = new VTLRulerView;
    VTLRulerView* vertical = new VTLRulerView;

    void SetUp() override
    {
        // With the bars off, the clip view gets the full 1000 by 800, which the expected numbers
        // in the tests rely on.
        scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll.resize(1000, 800);
        scroll.setContentView(clip);
        document->resize(600, 400);
        scroll.setDocumentView(document);
        scroll.setHorizontalRulerView(horizontal);
        scroll.setVerticalRulerView(vertical);
        scroll.show();
    }
    // The document's left edge in the scroll view.
    int documentX() const { return document->mapTo(&scroll, QPoint(0, 0)).x(); }
};

TEST_F(RulerScrollFixture, WithoutAnimationRulersAndCornerAppearAndGoAtOnce)
{
    QWidget* corner = new QWidget;
    scroll.setCornerButtonView(corner);
    // Without a slide the final geometry can be checked straight after the call.
    scroll.setAnimatesRulers(false);
    scroll.setRulersVisible(true);
    EXPECT_TRUE(scroll.rulersVisible());
    EXPECT_FALSE(clip->isAnimatingRulerShowing());
    EXPECT_EQ(clip->geometry(), QRect(28, 28, 972, 772));
    EXPECT_EQ(horizontal->geometry(), QRect(28, 0, 972, 28));
    EXPECT_EQ(vertical->geometry(), QRect(0, 28, 28, 772));
    EXPECT_EQ(corner->geometry(), QRect(0, 0, 28, 28));
    EXPECT_TRUE(corner->isVisible());
    // The document is centred in the narrower clip view: 28 + (972 - 600) / 2 = 214.
    EXPECT_EQ(documentX(), 214);
    // The ruler's zero lies at the page's left edge.
    EXPECT_DOUBLE_EQ(horizontal->ruleOrigin(), 214 - 28);
    scroll.setRulersVisible(false);
    EXPECT_FALSE(corner->isVisible());
    EXPECT_FALSE(horizontal->isVisible());
    EXPECT_EQ(documentX(), 200);
}

TEST_F(RulerScrollFixture, RulersSpanTheColumnWhenItGrowsAndWhenAScrollBarComesOrGoes)
{
    // The bars may now come and go, which changes the clip view's size as well as the window does.
    scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll.setAnimatesRulers(false);
    scroll.setRulersVisible(true);
    // Against the 600 by 400 document, the first size needs both bars and the second none. The
    // third leaves 620 - 28 = 592 for the width and the fourth 420 - 28 = 392 for the height, so
    // each of them needs one bar just because of the rulers.
    for (const QSize size : {QSize(500, 350), QSize(1400, 1000), QSize(620, 1000), QSize(1400, 420)}) {
        SCOPED_TRACE(size.width());
        scroll.resize(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(horizontal->geometry().left(), clip->geometry().left());
        EXPECT_EQ(horizontal->geometry().right(), clip->geometry().right());
        EXPECT_EQ(vertical->geometry().top(), clip->geometry().top());
        EXPECT_EQ(vertical->geometry().bottom(), clip->geometry().bottom());
        // Marked up to its end: the marks' colour appears in the last 12 pixels of the row
        // just above the border line.
        const QImage image = horizontal->grab().toImage();
        const int row = image.height() - 3;
        std::set<QRgb> colours;
        for (int x = image.width() - 12; x < image.width(); ++x)
            colours.insert(image.pixel(x, row));
        // One colour would mean bare background. Marks are 10 points apart, so 12 pixels must
        // contain at least one.
        EXPECT_GE(colours.size(), 2u);
    }
}

TEST_F(RulerScrollFixture, ShowingSlidesTheDocumentFromWhereItWasToItsCentredPlace)
{
    scroll.setRulersVisible(true);
    ASSERT_TRUE(clip->isAnimatingRulerShowing());
    EXPECT_TRUE(scroll.rulersVisible());
    // At the start of the slide the document must still be where it was, or it would visibly jump.
    EXPECT_EQ(documentX(), 200);
    // Frame changes while sliding do not re-place the document.
    document->resize(600, 401);
    EXPECT_EQ(documentX(), 200);
    // Jumps to the end of the slide, so the test does not depend on timing.
    clip->finishRulerAnimationNow();
    EXPECT_FALSE(clip->isAnimatingRulerShowing());
    EXPECT_EQ(documentX(), 214);
}

TEST_F(RulerScrollFixture, AVisibilityAskedForDuringTheSlideIsAppliedAfterIt)
{
    scroll.setRulersVisible(true);
    // A request made during a slide is remembered and not applied, so the rulers still count as
    // visible.
    scroll.setRulersVisible(false);
    EXPECT_TRUE(scroll.rulersVisible());
    clip->finishRulerAnimationNow();
    // The wish to hide starts the next slide; the rulers stay until it ends.
    ASSERT_TRUE(clip->isAnimatingRulerShowing());
    EXPECT_TRUE(scroll.rulersVisible());
    // The hiding slide starts from the place where the showing one ended.
    EXPECT_EQ(documentX(), 214);
    // A second call is needed, because the first one ended the showing slide and thereby began the
    // hiding one.
    clip->finishRulerAnimationNow();
    EXPECT_FALSE(scroll.rulersVisible());
    EXPECT_FALSE(clip->isAnimatingRulerShowing());
    EXPECT_EQ(clip->geometry(), QRect(0, 0, 1000, 800));
    EXPECT_EQ(documentX(), 200);
}

TEST_F(RulerScrollFixture, ShiftSlowsTheSlideTenTimes)
{
    QTest::keyPress(&scroll, Qt::Key_Shift, Qt::ShiftModifier);
    // The duration has to be read while the key is down, since it falls back to 0.2 on release.
    const double slow = scroll.currentRulerAnimationDuration();
    QTest::keyRelease(&scroll, Qt::Key_Shift, Qt::NoModifier);
    EXPECT_DOUBLE_EQ(slow, 2.0);
    EXPECT_DOUBLE_EQ(scroll.currentRulerAnimationDuration(), 0.2);
}

TEST_F(RulerScrollFixture, ALargeDocumentIsClampedAndScrolledByTheBars)
{
    document->resize(3000, 2000);
    clip->scrollToPoint(QPointF(-50, 99999));
    // The origin is clamped to the scrollable range: -50 becomes 0, and 99999 becomes 2000 - 800 =
    // 1200.
    EXPECT_EQ(clip->boundsOrigin(), QPointF(0, 1200));
    // Scrolling by the bar moves the clip view's origin too, and leaves the other axis alone.
    scroll.horizontalScrollBar()->setValue(500);
    EXPECT_EQ(clip->boundsOrigin(), QPointF(500, 1200));
    EXPECT_EQ(documentX(), -500);
    // A slide over a scrolled document keeps the same part in view once it ends.
    scroll.setRulersVisible(true);
    clip->finishRulerAnimationNow();
    // The document keeps its place in the scroll view although the clip view now starts 28 lower,
    // so its origin inside the clip view has become 1228.
    EXPECT_EQ(document->mapTo(&scroll, QPoint(0, 0)).y(), -1200);
}

// A document that grows or shrinks with the bounds left where they are (an undone deletion in
// the page editor): the bars take its new length, and the last of it can be scrolled to.
TEST_F(RulerScrollFixture, TheBarsFollowADocumentResizedInPlace)
{
    // Larger than the clip view in both directions, so the document is not centred and the bounds
    // begin at (0, 0).
    document->resize(1200, 1000);
    ASSERT_EQ(clip->boundsOrigin(), QPointF(0, 0));
    // One step grows and one shrinks the document, but both sizes still exceed the clip view, so
    // the origin has no reason to move.
    for (const QSize size : {QSize(1500, 2000), QSize(1100, 900)}) {
        document->resize(size);
        EXPECT_EQ(clip->boundsOrigin(), QPointF(0, 0));
        // The bar's range is the part that does not fit, here 1500 - 1000 = 500 for the first
        // size.
        EXPECT_EQ(scroll.horizontalScrollBar()->maximum(), size.width() - clip->width()) << size.width();
        EXPECT_EQ(scroll.verticalScrollBar()->maximum(), size.height() - clip->height()) << size.height();
    }
    document->resize(1100, 2000);
    scroll.verticalScrollBar()->setValue(scroll.verticalScrollBar()->maximum());
    // The bar's end must show the last row of the document: 2000 - 800 = 1200.
    EXPECT_EQ(clip->boundsOrigin(), QPointF(0, 2000 - clip->height()));
}

}  // namespace
