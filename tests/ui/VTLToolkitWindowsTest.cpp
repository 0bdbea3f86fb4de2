// The tab bar, the filter segmented control, sliders, the layer image view, the toolbar image
// item, clip views, the detached popover and the flat title-bar window.
#include "ui/VTLClipViews.h"
#include "ui/VTLDetachedPopoverWindow.h"
#include "ui/VTLFilterSegmentedControl.h"
#include "ui/VTLFlatTitleBarWindow.h"
#include "ui/VTLLayerImageView.h"
#include "ui/VTLSliders.h"
#include "ui/VTLTabBar.h"
#include "ui/VTLToolbarImageItem.h"

#include "VTLUIImageCompare.h"
#include "common/VTLTestSupport.h"
#include "foundation/VTLRunloop.h"
#include "platform/VTLUserDefaults.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QEventLoop>
#include <QToolBar>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cstdlib>

namespace {

// Renders a widget offscreen and, when VTL_UI_LOOK_DIR is set, writes it there to be looked at.
QImage renderForLooking(QWidget& widget, const QString& name)
{
    // Twice the widget's size with a pixel ratio of 2: painting still uses the widget's own
    // coordinates, but at double resolution.
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(QColor(120, 120, 120));
    // Without DrawWindowBackground the widget's own background is left out, so the grey fill shows
    // wherever nothing is painted. The call paints at once, which the tab bar test relies on.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The result of the save is ignored, so a directory that cannot be written does not fail a
    // test.
    if (const char* dir = std::getenv("VTL_UI_LOOK_DIR"))
        image.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

// Runs an event loop until it is about to wait (blocks scheduled before then have run).
void runLoopUntilItWaits()
{
    QEventLoop loop;
    VTLRunloopScheduleBlockBeforeNextRunloopIteration([&loop] { loop.quit(); });
    // A fallback: if the block does not run within five seconds the loop ends anyway, and the
    // caller's expectation fails instead of the test hanging. The loop is the receiver, so the
    // timer does nothing once the loop is gone.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
}

// A bar with items a, b, c (views parented to a holder) shown in that order.
struct TabBarFixture
{
    // Declared first and so destroyed last: views still parented to it are deleted after the bar
    // and the item list are gone.
    QWidget holder;
    VTLIWorkTabBar bar;
    std::vector<VTLIWorkTabBarItemPtr> items;
    TabBarFixture()
    {
        // Three tabs share the 300 pixels, 100 each; the mouse positions in the tests are worked
        // out from this.
        bar.resize(300, 24);
        for (const char* id : {"a", "b", "c"}) {
            auto* view = new QWidget(&holder);
            items.push_back(VTLIWorkTabBarItem::itemWithIdentifier(id, QString(id).toUpper(), QString("tip ") + id,
                                                                   QIcon(), view));
            bar.addItem(items.back());
        }
        // A plain int converts equally well to qint64 and to bool, so the cast states that an
        // index is meant. Each fixture therefore starts with a selected at index 0.
        bar.showOnlyItemsWithIdentifiers({"a", "b", "c"}, qint64(0));
    }
};

} // namespace

TEST(VTLTabBar, ShowHideAndUnhideKeepTheSelectionWhereTheRulesSay)
{
    {
        // Added but not shown: nothing displayed, no tooltips.
        VTLIWorkTabBar bar;
        bar.resize(300, 24);
        bar.addItem(VTLIWorkTabBarItem::itemWithIdentifier("x", "X", "tip", QIcon(), nullptr));
        EXPECT_TRUE(bar.displayedItems().empty());
        EXPECT_TRUE(bar.tooltipAtPoint(QPointF(10, 10)).isEmpty());
    }
    struct Case
    {
        const char* name;
        // Gets a fresh fixture's bar: a, b, c shown, a selected. The fields below are what the bar
        // must report afterwards.
        std::function<void(VTLIWorkTabBar&)> act;
        QStringList shown;
        qint64 selected;
        QString selectedId;
    };
    // In the first case index 2 is asked for with two tabs shown, so min(2, 1) selects tab 1,
    // which is a. In the third, a at index 0 is hidden and the selection goes to c at the end, not
    // to b, which moves into the freed place.
    const std::vector<Case> cases = {
        {"show b, a selects min(index, 1)",
         [](VTLIWorkTabBar& bar) { bar.showOnlyItemsWithIdentifiers({"b", "a"}, qint64(2)); }, {"b", "a"}, 1, "a"},
        {"index -1 selects the last tab",
         [](VTLIWorkTabBar& bar) { bar.showOnlyItemsWithIdentifiers({"c", "a", "b"}, qint64(-1)); },
         {"c", "a", "b"}, 2, "b"},
        {"hiding the selected first tab selects the last remaining",
         [](VTLIWorkTabBar& bar) { bar.hideItemWithIdentifier("a"); }, {"b", "c"}, 1, "c"},
        {"hiding an earlier tab keeps the same item",
         [](VTLIWorkTabBar& bar) {
             // c is at 2; when a goes, c moves to 1, so the index has to drop by one for the same
             // item to stay selected.
             bar.setSelectedIndex(2);
             bar.hideItemWithIdentifier("a");
         },
         {"b", "c"}, 1, "c"},
        {"hiding a later tab keeps the index",
         [](VTLIWorkTabBar& bar) {
             bar.setSelectedIndex(1);
             bar.hideItemWithIdentifier("c");
         },
         {"a", "b"}, 1, "b"},
        {"hiding the only tab leaves -1",
         [](VTLIWorkTabBar& bar) {
             // Narrows the bar to one tab first, so that the hide leaves it empty.
             bar.showOnlyItemsWithIdentifiers({"b"}, qint64(0));
             bar.hideItemWithIdentifier("b");
         },
         {}, -1, ""},
        {"unhide puts items back at their places and keeps the selected item",
         [](VTLIWorkTabBar& bar) {
             // c moves from index 2 to 1 and then to 0 as the tabs before it are hidden, and has
             // to be found at 2 again after the unhide. Keeping the bare index would select a.
             bar.setSelectedIndex(2);
             bar.hideItemWithIdentifier("a");
             bar.hideItemWithIdentifier("b");
             bar.unhideAllItems();
         },
         {"a", "b", "c"}, 2, "c"},
        {"unhide with no selection selects the first tab",
         [](VTLIWorkTabBar& bar) {
             // Starts from the empty bar with index -1, so there is no selected item to carry over
             // and the first tab is taken.
             bar.showOnlyItemsWithIdentifiers({"b"}, qint64(0));
             bar.hideItemWithIdentifier("b");
             bar.unhideAllItems();
         },
         {"a", "b", "c"}, 0, "a"},
        {"an unknown identifier selects nothing new",
         [](VTLIWorkTabBar& bar) { EXPECT_FALSE(bar.selectItemWithIdentifier("zz")); }, {"a", "b", "c"}, 0, "a"},
        {"show with the saved index",
         [](VTLIWorkTabBar& bar) {
             // Index 2 is saved by the show call with true. The later move to 0 must not overwrite
             // it; since painting also writes the saved index, nothing may draw the bar between
             // these calls.
             bar.setSelectedIndex(2);
             bar.showOnlyItemsWithIdentifiers(QStringList{"a", "b", "c"}, true);
             bar.setSelectedIndex(0);
             bar.showOnlyItemsWithSavedSelectedIndexWithIdentifiers({"a", "b", "c"});
         },
         {"a", "b", "c"}, 2, "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bar for each case, so no selection or hidden tab carries over from the one before.
        TabBarFixture f;
        c.act(f.bar);
        EXPECT_EQ(f.bar.displayedItemIdentifiers(), c.shown);
        EXPECT_EQ(f.bar.selectedIndex(), c.selected);
        const auto selected = f.bar.selectedItem();
        // With nothing selected the item is null and an empty string is compared; QString treats
        // null and empty as equal, so the empty selectedId matches.
        EXPECT_EQ(selected ? selected->identifier : QString(), c.selectedId);
    }

    // Views of items that leave the bar leave their parent; hide's own adjustment is not announced.
    TabBarFixture f;
    // Attached after the fixture has made its own show call, so that one is not counted.
    QSignalSpy changes(&f.bar, &VTLIWorkTabBar::selectedIndexChanged);
    // The index is 0 before and after, but the item there changes from a to b, and one
    // announcement is expected.
    f.bar.showOnlyItemsWithIdentifiers({"b", "a"}, qint64(0));
    EXPECT_EQ(f.items[2]->view->parentWidget(), nullptr);
    EXPECT_EQ(changes.count(), 1);
    // The selected b goes and a takes over at index 0; the count stays at 1 because this change
    // comes from the hide itself.
    f.bar.hideItemWithIdentifier("b");
    EXPECT_EQ(changes.count(), 1);
    // a has moved to the left edge, so the tooltip must follow the displayed order and not the
    // order in which the items were added.
    EXPECT_EQ(f.bar.tooltipAtPoint(QPointF(5, 5)), "tip a");
}

TEST(VTLTabBar, MousePressesDragsAndDisabledTabs)
{
    TabBarFixture f;
    // Set on the item after the bar has received it, so the bar has to look at the item's flag
    // when the mouse is pressed.
    f.items[1]->disabled = true;
    f.bar.show();
    // Tabs are 100 wide: press on c, drag to a, release: a is selected (after c was pressed).
    f.bar.setSelectedIndex(1);
    QTest::mousePress(&f.bar, Qt::LeftButton, {}, QPoint(250, 10));
    EXPECT_EQ(f.bar.pressedIndex(), 2);
    // Built by hand so that the left button is in the held buttons, which marks the move as a
    // drag; the button that caused the event is NoButton, as for a real move.
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 10), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f.bar, &move);
    // The pressed tab follows the pointer while the button is down: x = 50 lies in the first tab.
    EXPECT_EQ(f.bar.pressedIndex(), 0);
    QTest::mouseRelease(&f.bar, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_EQ(f.bar.selectedIndex(), 0);
    // The disabled tab is neither pressed nor selected.
    QTest::mouseClick(&f.bar, Qt::LeftButton, {}, QPoint(150, 10));
    EXPECT_EQ(f.bar.selectedIndex(), 0);
    // Released outside every tab: nothing.
    QTest::mousePress(&f.bar, Qt::LeftButton, {}, QPoint(250, 10));
    // x = 400 is beyond the bar's 300 pixels, so the press on c is given up and the selection must
    // stay at 0.
    QMouseEvent out(QEvent::MouseMove, QPointF(400, 10), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f.bar, &out);
    QTest::mouseRelease(&f.bar, Qt::LeftButton, {}, QPoint(400, 10));
    EXPECT_EQ(f.bar.selectedIndex(), 0);
    // Drawing with a selection copies it into the saved index.
    f.bar.setSavedSelectedIndex(-1);
    renderForLooking(f.bar, "tab-bar");
    EXPECT_EQ(f.bar.savedSelectedIndex(), 0);
}

TEST(VTLFilterSegmentedControl, TheAllSegmentRules)
{
    // Segments: All (0), A, B, C.
    auto make = [] {
        // Each block below starts from a new cell with just All on.
        VTLFilterSegmentedCell cell;
        cell.setLabels({"All", "A", "B", "C"});
        cell.setSelected(true, 0);
        return cell;
    };
    using On = std::vector<int>;
    {
        VTLFilterSegmentedCell cell = make();
        // Turning a filter on while All is on also turns All off, which is why 0 is missing from
        // the result below.
        cell.setSelected(true, 1);
        cell.setSelected(true, 2);
        EXPECT_EQ(cell.selectedSegments(), On({1, 2}));
        cell.setSelected(true, 0); // All on: only All, A and B remembered
        EXPECT_EQ(cell.selectedSegments(), On({0}));
        cell.setSelected(false, 0); // All off: A and B come back
        EXPECT_EQ(cell.selectedSegments(), On({1, 2}));
        // A and B are on already, so C completes the set and the cell falls back to All. The
        // remembered filters are dropped as well, so there is nothing for a later All off to bring
        // back.
        cell.setSelected(true, 3); // every filter on means All
        EXPECT_EQ(cell.selectedSegments(), On({0}));
        EXPECT_FALSE(cell.prevSelectedIndices().has_value());
    }
    {
        VTLFilterSegmentedCell cell = make();
        cell.setSelected(false, 0); // nothing remembered: All stays on
        EXPECT_EQ(cell.selectedSegments(), On({0}));
        // Turning B on switches All off, so the next step really does remove the last filter.
        cell.setSelected(true, 2);
        cell.setSelected(false, 2); // the last filter off: All on
        EXPECT_EQ(cell.selectedSegments(), On({0}));
        cell.setSelected(true, 1);
        // The third argument marks a double click. A was on and is turned off, where a plain click
        // would have left A and B both on.
        cell.setSelected(true, 2, true); // a double click shows B alone
        EXPECT_EQ(cell.selectedSegments(), On({2}));
        cell.setSelected(false, 0, true); // double click on All leaves it on
        EXPECT_TRUE(cell.isSelectedForSegment(0));
    }

    // Widths: label + 26; the control's intrinsic width is their sum. Clicks go through the rules.
    VTLFilterSegmentedControl control;
    control.setLabels({"All", "Images", "Fonts"});
    // Given exactly the width it asks for, so that the segment frames used for the clicks fit the
    // control.
    control.resize(control.sizeHint().width(), 22);
    const QFontMetricsF metrics(VTLFilterSegmentedCell::labelFont());
    EXPECT_DOUBLE_EQ(control.cell().segmentWidths()[1], metrics.horizontalAdvance("Images") + 26);
    double sum = 0;
    for (double w : control.cell().segmentWidths())
        sum += w;
    // Segment widths are fractional and a size hint is whole pixels; rounding up keeps the last
    // segment from being cut.
    EXPECT_EQ(control.sizeHint().width(), int(std::ceil(sum)));
    control.cell().setSelected(true, 0);
    control.show();
    // The click position is taken from the control's own layout because label widths depend on the
    // installed font.
    const QPoint onImages = control.segmentFrame(1, QRectF(control.rect())).center().toPoint();
    QTest::mouseClick(&control, Qt::LeftButton, {}, onImages);
    EXPECT_EQ(control.cell().selectedSegments(), On({1}));
    // Images is on from the click before. A plain click on Fonts would turn every filter on and so
    // give All, {0}; the expected {2} shows that the double click rule was used.
    QTest::mouseDClick(&control, Qt::LeftButton, {}, control.segmentFrame(2, QRectF(control.rect())).center().toPoint());
    EXPECT_EQ(control.cell().selectedSegments(), On({2}));
    renderForLooking(control, "filter-segmented-control");
}

TEST(VTLSliders, TrackFillAndReleaseBlock)
{
    // The odd width makes the half position fall on 50.5 and so exercises the rounding.
    const QRectF bar(0, 0, 101, 20);
    EXPECT_EQ(VTLIOS7SliderCell::filledWidth(bar, 0.5), 51); // 50.5 rounded up
    EXPECT_EQ(VTLIOS7SliderCell::filledWidth(bar, 0), 0);
    EXPECT_EQ(VTLIOS7SliderCell::filledWidth(bar, 1), 101);
    // The track is 2 pixels high and centred: (20 - 2) / 2 = 9.
    EXPECT_EQ(VTLIOS7SliderCell::trackRect(bar), QRectF(0, 9, 101, 2));
    // Minimum and maximum are equal, so dividing by the range would be a division by zero; the
    // position is 0 instead.
    EXPECT_EQ(VTLIOS7SliderCell::normalizedSliderPosition(5, 5, 5), 0); // empty range

    // At the minimum the track is grey; at the maximum blue to the end.
    QImage image(101, 20, QImage::Format_ARGB32_Premultiplied);
    for (double position : {0.0, 1.0}) {
        image.fill(Qt::white);
        QPainter painter(&image);
        VTLIOS7SliderCell::drawBarInside(painter, bar, position);
        painter.end();
        // Row 9 is the track's upper row and x = 99 is close to its right end, so this pixel is in
        // the unfilled part at position 0 and in the filled part at position 1.
        const QColor end = image.pixelColor(99, 9);
        if (position == 0) {
            EXPECT_EQ(end, QColor(191, 191, 191));
        } else {
            EXPECT_GT(end.blue(), 240);
            EXPECT_GT(end.blue(), end.red());
        }
        // Row 2 lies above the track, so drawing the bar must leave it as it was.
        EXPECT_EQ(image.pixelColor(50, 2), QColor(Qt::white));
    }
    VTLIOS7Slider slider;
    slider.setRange(0, 100);
    slider.setValue(50);
    slider.resize(160, 24);
    renderForLooking(slider, "slider");

    // The block runs once, after the drag in which it was set; a click without one runs nothing.
    VTLBlockOnReleaseMouseExecutingSlider release;
    release.resize(200, 24);
    release.show();
    int runs = 0;
    VTLBlockOnReleaseMouseExecutingSlider* seen = nullptr;
    // Each value change sets the block anew. However many changes the drag causes, one run is
    // expected, so a new block has to replace the waiting one instead of joining it.
    QObject::connect(&release, &QSlider::valueChanged, &release, [&](int) {
        release.setReleaseMouseBlock([&](VTLBlockOnReleaseMouseExecutingSlider* s) {
            ++runs;
            seen = s;
        });
    });
    QTest::mousePress(&release, Qt::LeftButton, {}, QPoint(5, 12));
    QMouseEvent drag(QEvent::MouseMove, QPointF(150, 12), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&release, &drag);
    QTest::mouseRelease(&release, Qt::LeftButton, {}, QPoint(150, 12));
    EXPECT_EQ(runs, 0); // before the loop next waits
    // The block is put off until the loop is about to wait, so the loop has to be run here before
    // the count can change.
    runLoopUntilItWaits();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seen, &release);
    // Removes the valueChanged connection, so the click below sets no new block. The count staying
    // at 1 shows that the first block was dropped after its run.
    release.disconnect();
    QTest::mouseClick(&release, Qt::LeftButton, {}, QPoint(150, 12));
    runLoopUntilItWaits();
    EXPECT_EQ(runs, 1);
}

TEST(VTLLayerImageView, FitsInsetsFadesOnceAndIgnoresTheSameImage)
{
    VTLSimpleCAImageView view;
    view.resize(100, 100);
    // The inset leaves a 90 by 90 box. A 400 by 200 image fits it as 90 by 45, centred at y = 27.5
    // to 72.5; widened to whole pixels that is 27 to 73, hence the height of 46.
    view.setInset(QPointF(5, 5));
    QImage wide(400, 200, QImage::Format_RGB32);
    wide.fill(Qt::red);
    view.setImage(wide);
    EXPECT_EQ(view.imageLayerFrame(), QRectF(5, 27, 90, 46));
    // The offset moves the fitted frame without resizing it: 5 + 3 = 8 and 27 - 2 = 25.
    view.setOffset(QPointF(3, -2));
    EXPECT_EQ(view.imageLayerFrame(), QRectF(8, 25, 90, 46));
    // Setting the image already shown is not counted as a replacement.
    view.setImage(wide);
    EXPECT_EQ(view.imageReplacementCount(), 1);

    QImage other(10, 10, QImage::Format_RGB32);
    other.fill(Qt::blue);
    // Given in seconds, so the animation below lasts 300 ms. The value serves one image change and
    // is back at 0 after it.
    view.setNextImageUpdateContentsFadeDuration(0.3);
    view.setImage(other);
    ASSERT_NE(view.runningFade(), nullptr);
    EXPECT_EQ(view.runningFade()->duration(), 300);
    EXPECT_EQ(view.nextImageUpdateContentsFadeDuration(), 0);
    QImage third(10, 10, QImage::Format_RGB32);
    third.fill(Qt::green);
    // The fade duration has been used up, so this image appears at once, and the fade still
    // running for the previous one is ended.
    view.setImage(third);
    EXPECT_EQ(view.runningFade(), nullptr);
    EXPECT_EQ(view.imageReplacementCount(), 3);

    // From another thread the picture changes on the main thread.
    QImage fromWorker(20, 10, QImage::Format_RGB32);
    fromWorker.fill(Qt::yellow);
    QThread* worker = QThread::create([&] { view.setImage(fromWorker); });
    worker->start();
    // Waiting blocks the main thread without running its event loop, so the change is still queued
    // and the count below stays at 3. It also keeps the captured locals alive until the worker is
    // done.
    worker->wait();
    delete worker;
    EXPECT_EQ(view.imageReplacementCount(), 3);
    // Delivers the queued change on the main thread, which brings the count to 4.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.imageReplacementCount(), 4);

    // A parent's resize leaves the view's frame alone.
    QWidget parent;
    parent.resize(300, 300);
    // Declared after its parent, so it is destroyed first and leaves the parent's child list; in
    // the other order the parent would try to delete an object on the stack.
    VTLSimpleCAImageView child(&parent);
    child.setGeometry(10, 10, 50, 50);
    parent.resize(600, 600);
    EXPECT_EQ(child.geometry(), QRect(10, 10, 50, 50));
}

TEST(VTLToolbarImageItem, SizedToTheImagePressedLargerAndTriggeredOnLeftRelease)
{
    QToolBar toolbar;
    VTLToolbarImageItem item;
    item.setText("Preview");
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::darkCyan);
    item.setImage(image);
    toolbar.addAction(&item);
    toolbar.show();
    VTLToolbarItemImageView* view = item.imageView();
    ASSERT_NE(view, nullptr);
    // 24 pixels of image plus 4. Equal minimum and maximum sizes keep the toolbar from stretching
    // the view.
    EXPECT_EQ(view->minimumSize(), QSize(28, 28));
    EXPECT_EQ(view->maximumSize(), QSize(28, 28));

    QSignalSpy triggered(&item, &QAction::triggered);
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(14, 14));
    // While pressed the image grows from 24 to 28 and fills the view exactly, so the view itself
    // need not change size.
    EXPECT_EQ(view->shownImage().size(), QSize(28, 28));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(14, 14));
    EXPECT_EQ(view->shownImage().size(), QSize(24, 24));
    EXPECT_EQ(triggered.count(), 1);
    QTest::mouseClick(view, Qt::RightButton, {}, QPoint(14, 14));
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_EQ(view->shownImage().size(), QSize(24, 24));

    QAction* menuForm = item.menuFormRepresentation();
    // value(0) gives an invalid size when the icon has none, so a missing icon fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(menuForm->icon().availableSizes().value(0), QSize(16, 16));
    // Choosing the menu form must fire the toolbar item's own signal, so that users of the item
    // connect in one place.
    menuForm->trigger();
    EXPECT_EQ(triggered.count(), 2);
}

TEST(VTLClipViews, ShadowBorderWheelAndShortenedScroller)
{
    {
        VTLShadowedClipView clip;
        clip.resize(1000, 800);
        auto* first = new QWidget;
        first->resize(600, 400);
        clip.setDocumentView(first);
        ASSERT_NE(clip.documentShadow(), nullptr);
        // A document smaller than the clip view sits in its middle.
        EXPECT_EQ(first->pos(), QPoint(200, 200));
        QGraphicsDropShadowEffect* shadow = clip.documentShadow();
        clip.setClipShadowColor(clip.clipShadowColor());
        EXPECT_EQ(clip.documentShadow(), shadow); // same colour: not rebuilt
        auto* second = new QWidget;
        second->resize(100, 100);
        // The shadow is an effect on the document widget itself, so a change of document has to
        // take it off the old one and put a new one on the other.
        clip.setDocumentView(second);
        EXPECT_EQ(first->graphicsEffect(), nullptr);
        EXPECT_NE(clip.documentShadow(), nullptr);
        clip.setClipShadowVisible(false);
        EXPECT_EQ(second->graphicsEffect(), nullptr);
        // Replacing the document does not delete the old one; the checks above still read it, and
        // the caller deletes it here.
        delete first;
    }
    {
        // In these cases behaviour 1 wants a border for a wider document but not for a taller one,
        // 2 wants it for a taller one, 0 already does at one pixel more height, and 3 wants none
        // even at 500 by 500.
        const QRectF visible(0, 0, 100, 100);
        EXPECT_FALSE(VTLBorderedClipView::borderWanted(1, QRectF(0, 0, 100, 300), visible)); // taller only
        EXPECT_TRUE(VTLBorderedClipView::borderWanted(1, QRectF(0, 0, 150, 100), visible));
        EXPECT_TRUE(VTLBorderedClipView::borderWanted(2, QRectF(0, 0, 100, 300), visible));
        EXPECT_TRUE(VTLBorderedClipView::borderWanted(0, QRectF(0, 0, 100, 101), visible));
        EXPECT_FALSE(VTLBorderedClipView::borderWanted(3, QRectF(0, 0, 500, 500), visible));

        VTLBorderedClipView clip;
        clip.resize(100, 100);
        auto* document = new QWidget;
        document->resize(150, 80);
        clip.setDocumentView(document);
        clip.setBehavior(1);
        EXPECT_EQ(clip.borderRectForDirtyRect(QRectF(10, 10, 20, 20)), QRectF()); // inside the document
        // This dirty rectangle reaches below the document, which ends at y = 80, so the border is
        // needed. It runs half a pixel outside the 150 by 80 document, which makes it 151 by 81.
        EXPECT_EQ(clip.borderRectForDirtyRect(QRectF(0, 0, 100, 100)), QRectF(-0.5, -0.5, 151, 81));
        clip.setBehavior(3);
        EXPECT_EQ(clip.borderRectForDirtyRect(QRectF(0, 0, 100, 100)), QRectF());
    }
    {
        // The wheel over a non-scrolling area scrolls the area around it.
        QScrollArea outer;
        outer.resize(200, 200);
        auto* content = new QWidget;
        content->resize(200, 2000);
        auto* inner = new VTLNonScrollingScrollView(content);
        inner->setGeometry(0, 0, 180, 180);
        auto* innerContent = new QWidget;
        // Much taller than the 180 pixel area, so the inner area has room to scroll; its value
        // staying 0 below is therefore a refusal and not a lack of range.
        innerContent->resize(180, 1000);
        inner->setWidget(innerContent);
        outer.setWidget(content);
        outer.show();
        const QPoint at(50, 50);
        // -120 is one wheel notch downwards. The event goes to the inner viewport and reaches the
        // outer area only if the inner one passes it on.
        QWheelEvent wheel(QPointF(at), QPointF(inner->viewport()->mapToGlobal(at)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(inner->viewport(), &wheel);
        EXPECT_EQ(inner->verticalScrollBar()->value(), 0);
        EXPECT_GT(outer.verticalScrollBar()->value(), 0);
    }
    {
        VTLShortenedScrollerView scroller(Qt::Vertical);
        // Set before the frame, which is shortened by it: the top moves from 0 to 22 and the
        // height drops from 300 to 278.
        scroller.topOffset = 22;
        scroller.setFrame(QRectF(0, 0, 15, 300));
        EXPECT_EQ(scroller.geometry(), QRect(0, 22, 15, 278));
    }
    {
        // Installed in a scroll area, the area's own layout keeps the offsets, also after resizes.
        QScrollArea area;
        // Without a frame the scroll bar's place is measured from the area's very edge. The
        // policies below keep the vertical bar laid out at each height and stop a horizontal bar
        // from taking space at the bottom.
        area.setFrameShape(QFrame::NoFrame);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* scroller = new VTLShortenedScrollerView(Qt::Vertical);
        scroller->topOffset = 22;
        scroller->bottomOffset = 6;
        // The scroll area takes ownership of the scroller and deletes the bar it replaces.
        area.setVerticalScrollBar(scroller);
        auto* content = new QWidget;
        content->resize(200, 2000);
        area.setWidget(content);
        area.resize(220, 300);
        area.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
        // The same height, a larger and a smaller one; the expected scroller heights are 272, 392
        // and 152.
        for (int height : {300, 420, 180}) {
            area.resize(220, height);
            QApplication::processEvents();
            // Mapped into the area because Qt places scroll bars inside a container widget, so the
            // scroller's own geometry is relative to that container.
            const QRect inArea(scroller->mapTo(&area, QPoint(0, 0)), scroller->size());
            EXPECT_EQ(inArea.top(), 22) << height;
            EXPECT_EQ(inArea.height(), height - 22 - 6) << height;
            // QRect::right() is left + width - 1, hence the 1 taken off the area's width.
            EXPECT_EQ(inArea.right(), area.width() - 1) << height;
        }
        EXPECT_EQ(area.verticalScrollBar(), scroller);
    }
}

TEST(VTLDetachedPopoverWindow, BorderlessBodyCloseButtonSizeAndShadow)
{
    // The title hint is passed in on purpose: the panel has to drop it and become frameless
    // whatever the caller asks for.
    VTLDetachedPopoverWindow panel(QRect(100, 100, 200, 120), nullptr, Qt::Window | Qt::WindowTitleHint);
    EXPECT_TRUE(panel.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(panel.windowFlags() & Qt::WindowTitleHint);
    EXPECT_EQ(panel.systemInternalPopoverArrowHeight(), 12.0);
    EXPECT_EQ(panel.frame(), QRect(100, 100, 200, 120));
    // The shadow reaches 30 pixels past the body on each side: 100 - 30 = 70, 200 + 60 = 260 and
    // 120 + 60 = 180. The frame above stays that of the body alone.
    EXPECT_EQ(panel.shadowFrame(), QRect(70, 70, 260, 180));

    panel.setHasCloseButton(true);
    auto* content = new QWidget;
    panel.setContentView(content);
    // The new view lies below the close button, which stays at the top left as the panel grows.
    const QObjectList children = panel.backgroundView()->children();
    // Qt draws later siblings over earlier ones, so the content has to come before the close
    // button or it would cover it.
    EXPECT_LT(children.indexOf(content), children.indexOf(panel.closeButton()));
    panel.setContentSize(QSize(300, 200));
    EXPECT_EQ(content->size(), QSize(300, 200));
    EXPECT_EQ(panel.closeButton()->pos(), QPoint(2, 2));
    EXPECT_EQ(panel.shadowFrame(), QRect(70, 70, 360, 260));

    panel.setAlphaValue(0.5);
    // Qt keeps window opacity in coarse steps, so 0.5 is compared with a tolerance.
    EXPECT_NEAR(panel.alphaValue(), 0.5, 0.01); // body and shadow are one window
    panel.setAlphaValue(1);

    // With its own shadow off the panel has no margin around the body and lets the window system
    // draw a shadow; turning it on again sets the flag that prevents two shadows.
    panel.setHasCustomShadow(false);
    EXPECT_EQ(panel.shadowFrame(), panel.frame());
    EXPECT_FALSE(panel.windowFlags() & Qt::NoDropShadowWindowHint);
    panel.setHasCustomShadow(true);
    EXPECT_TRUE(panel.windowFlags() & Qt::NoDropShadowWindowHint);
    // The window's outer size changes with the shadow margin, but the body has to keep its place
    // and size through both switches.
    EXPECT_EQ(panel.frame(), QRect(100, 100, 300, 200));

    // Body and shadow, drawn without the close button and the caller's view.
    VTLDetachedPopoverWindow plain(QRect(0, 0, 120, 80));
    // The window includes the shadow margin, so a 120 by 80 body gives a picture of 180 by 140
    // with the body starting at (30, 30).
    QImage picture(plain.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    plain.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    if (const char* dir = std::getenv("VTL_UI_LOOK_DIR"))
        picture.save(QString::fromLocal8Bit(dir) + "/detached-popover.png");
    EXPECT_TRUE(VTLUIMatchesReference(picture, "detached-popover"));
    // Transparent far out, shadow below the body, the body opaque and light.
    EXPECT_EQ(qAlpha(picture.pixel(2, 2)), 0);
    // 30 of margin plus the 80 high body ends at y = 110; this point lies 8 pixels below that, in
    // the middle of the width.
    EXPECT_GT(qAlpha(picture.pixel(90, 30 + 80 + 8)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(90, 70)), 255);
    EXPECT_GT(qGray(picture.pixel(90, 70)), 220);
}

TEST(VTLIOs7StyleWindow, PinningChangesTheLevelAndIsRememberedAfterARestart)
{
    QTemporaryDir dir;
    const QString settings = dir.filePath("prefs.ini");
    {
        // The block's scope stands for one run of the program: window, preference and defaults are
        // gone before the same file is opened again below.
        VTLUserDefaults defaults(settings);
        VTLPinnedWindowPreference preference(defaults, "assetWindowPinned");
        VTLIOs7StyleWindow window;
        window.setWindowTitle("Assets");
        // Attaching applies the stored value to the window and passes later changes on to the
        // defaults. The key does not exist yet, so the window starts unpinned.
        preference.attach(&window);
        EXPECT_FALSE(window.pinnedToFloat());
        EXPECT_FALSE(window.pinButton()->isVisible());
        window.setShowsPinButton(true);
        window.resize(320, 240);
        window.show();
        EXPECT_TRUE(window.pinButton()->isVisible());
        QTest::mouseClick(window.pinButton(), Qt::LeftButton);
        EXPECT_TRUE(window.pinnedToFloat());
        EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
        // Qt hides a window when its flags change, so pinning has to show it again; without that
        // the click would make the window disappear.
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(defaults.boolForKey("assetWindowPinned"));
        renderForLooking(window, "flat-title-bar-window");

        // The same value again does not reach the delegate; without a delegate pinning still works.
        struct Counting : VTLIOs7StyleWindowDelegate
        {
            int calls = 0;
            void updatePinnedToFloatPref(bool) override { ++calls; }
        } counting;
        // Takes the place of the preference as delegate, so from here on changes no longer reach
        // the defaults.
        window.setDelegate(&counting);
        window.setPinnedToFloat(true);
        EXPECT_EQ(counting.calls, 0);
        // Cleared before the value changes again, so the true stored by the click stays in the
        // file. It also leaves the window with no pointer to counting, which is destroyed first.
        window.setDelegate(nullptr);
        window.setPinnedToFloat(false);
        EXPECT_FALSE(window.windowFlags() & Qt::WindowStaysOnTopHint);
        window.setPinnedToFloat(true);
        // Makes the window report itself as key without having to be activated by the window
        // system.
        window.setOverrideIsKeyWindow(true);
        EXPECT_TRUE(window.isKeyWindow());
    }
    VTLUserDefaults reopened(settings);
    VTLPinnedWindowPreference preference(reopened, "assetWindowPinned");
    VTLIOs7StyleWindow window;
    // Nothing sets the pin in this second run, so the pinned state checked below can come only
    // from the file.
    preference.attach(&window);
    EXPECT_TRUE(window.pinnedToFloat());
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
}
