// The collection view as a user drives it: clicks, modifier clicks, the rubber band and the keys
// on the real cells, coalesced reloads, new content, and drag and drop through real drag events.
#include "editor/VTLEditingSelectionRectangleLayer.h"
#include "platform/VTLDispatchTimerSource.h"
#include "ui/VTLCollectionView.h"
#include "ui/VTLCollectionViewItem.h"
#include "ui/VTLDraggingInfo.h"
#include "ui/VTLPasteboardBasedDraggingContext.h"

#include "common/VTLTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

using Set = VTLCollectionIndexSet;

QVariantList collectionLetters(int count)
{
    QVariantList letters;
    for (int i = 0; i < count; ++i)
        letters << QString(QChar('A' + i % 26)) + (i >= 26 ? QString::number(i) : QString());
    return letters;
}

void collectionSendMove(QWidget* widget, const QPoint& pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(widget, &move);
}

// A view of 3 columns of 100 x 100 items (the scroll bar outside the 300 points).
struct CollectionViewFixture
{
    VTLCollectionView view;
    explicit CollectionViewFixture(int count = 10, bool list = false)
    {
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.resize(300, 250);
        view.setItemSize(QSizeF(100, list ? 40 : 100));
        if (list) {
            view.setListLayout();
            QApplication::sendPostedEvents();
            VTLTest::waitUntil([&] { return view.reloadCount() > 0; });
            view.setItemSize(QSizeF(100, 40));
        }
        const int reloads = view.reloadCount();
        view.setContent(collectionLetters(count));
        view.show();
        VTLTest::waitUntil([&] { return view.reloadCount() > reloads; });
    }
    // The item's own view: events start where a user's click lands and reach the cell.
    QWidget* itemView(qint64 index) { return view.itemAtIndex(index)->view(); }
    QPoint centre(qint64 index) { return itemView(index)->rect().center(); }
    void click(qint64 index, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(itemView(index), Qt::LeftButton, modifiers, centre(index));
    }
};

TEST(VTLCollectionView, ClicksOnCellsSelectAsTheModifiersSay)
{
    CollectionViewFixture f(8);
    QSignalSpy changes(&f.view, &VTLCollectionView::selectionIndexesChanged);
    f.click(2);
    EXPECT_EQ(f.view.selectionIndexes(), Set({2}));
    EXPECT_TRUE(f.view.cellAtIndex(2)->isSelected());
    EXPECT_TRUE(f.view.itemAtIndex(2)->isSelected());
    f.click(4, Qt::ControlModifier);
    EXPECT_EQ(f.view.selectionIndexes(), Set({2, 4}));
    f.click(4);  // a plain click on a selected item leaves it alone selected
    EXPECT_EQ(f.view.selectionIndexes(), Set({4}));
    f.click(7, Qt::ShiftModifier);
    EXPECT_EQ(f.view.selectionIndexes(), Set({4, 5, 6, 7}));
    f.click(5, Qt::ControlModifier);
    EXPECT_EQ(f.view.selectionIndexes(), Set({4, 6, 7}));
    EXPECT_FALSE(f.view.itemAtIndex(5)->isSelected());
    EXPECT_EQ(changes.count(), 5);
    EXPECT_EQ(changes.last().at(0).value<Set>(), Set({4, 6, 7}));

    // Empty space: the grid's last row has room after item 7.
    const QPoint empty(250, 225);
    f.view.setAvoidEmptySelection(true);
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, empty);
    EXPECT_EQ(f.view.selectionIndexes(), Set({4, 6, 7}));
    f.view.setAvoidEmptySelection(false);
    f.view.setDeselectAllElementsOnClickWithoutItemHit(false);
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, empty);
    EXPECT_EQ(f.view.selectionIndexes(), Set({4, 6, 7}));
    f.view.setDeselectAllElementsOnClickWithoutItemHit(true);
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, empty);
    EXPECT_TRUE(f.view.selectionIndexes().empty());

    // Without multiple selection, modifiers select alone.
    f.view.setAllowsMultipleSelection(false);
    f.click(1);
    f.click(3, Qt::ControlModifier);
    EXPECT_EQ(f.view.selectionIndexes(), Set({3}));
}

TEST(VTLCollectionView, RightAndDoubleClicks)
{
    CollectionViewFixture f;
    f.view.setSelectionIndexes({1, 2});
    QSignalSpy right(&f.view, &VTLCollectionView::itemRightClicked);
    QSignalSpy twice(&f.view, &VTLCollectionView::itemDoubleClicked);
    QTest::mouseClick(f.itemView(2), Qt::RightButton, {}, f.centre(2));
    EXPECT_EQ(f.view.selectionIndexes(), Set({1, 2}));  // a selected item keeps the selection
    QTest::mouseClick(f.itemView(5), Qt::LeftButton, Qt::MetaModifier, f.centre(5));  // Control-click
    EXPECT_EQ(f.view.selectionIndexes(), Set({5}));
    ASSERT_EQ(right.count(), 2);
    EXPECT_EQ(right.at(1).at(0).toLongLong(), 5);
    QTest::mouseDClick(f.itemView(6), Qt::LeftButton, {}, f.centre(6));
    ASSERT_EQ(twice.count(), 1);
    EXPECT_EQ(twice.at(0).at(0).toLongLong(), 6);
}

TEST(VTLCollectionView, RubberBandSelectsWhatItCoversInTheGridOnly)
{
    CollectionViewFixture f;
    f.view.setSelectionIndexes({5});
    // From an unselected item that shows no image, a drag draws the rubber band.
    QWidget* start = f.itemView(0);
    QTest::mousePress(start, Qt::LeftButton, {}, QPoint(50, 50));
    collectionSendMove(start, QPoint(160, 150));  // into item 4
    EXPECT_EQ(f.view.selectionIndexes(), Set({0, 1, 3, 4}));
    EXPECT_EQ(f.view.rubberBandRect(), QRectF(50, 50, 110, 100));
    // The layer gets the rectangle in its own (y-up) space: 250 high, so top 50 is y 100..200.
    EXPECT_EQ(f.view.rubberBandLayer()->selectionRectangle(), QRectF(50, 100, 110, 100));
    if (const char* dir = std::getenv("VTL_UI_LOOK_DIR"))
        f.view.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/collection_rubberband.png"));
    collectionSendMove(start, QPoint(60, 60));  // shrinking deselects
    EXPECT_EQ(f.view.selectionIndexes(), Set({0}));
    collectionSendMove(start, QPoint(260, 60));
    QTest::mouseRelease(start, Qt::LeftButton, {}, QPoint(260, 60));
    // The press on item 0 decided nothing once the band took the gesture.
    EXPECT_EQ(f.view.selectionIndexes(), Set({0, 1, 2}));
    EXPECT_TRUE(f.view.rubberBandRect().isNull());
    EXPECT_TRUE(f.view.rubberBandLayer()->selectionRectangle().isNull());

    // Without multiple selection only the last path of the band stays.
    f.view.clearSelection();
    f.view.setAllowsMultipleSelection(false);
    QTest::mousePress(start, Qt::LeftButton, {}, QPoint(50, 50));
    collectionSendMove(start, QPoint(160, 150));
    QTest::mouseRelease(start, Qt::LeftButton, {}, QPoint(160, 150));
    EXPECT_EQ(f.view.selectionIndexes(), Set({4}));

    // In the list no band: the drag drags nothing and the release selects as the press decided.
    CollectionViewFixture list(10, true);
    list.view.setSelectionIndexes({5});
    QWidget* row = list.itemView(0);
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(20, 20));
    collectionSendMove(row, QPoint(20, 130));
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(20, 130));
    EXPECT_EQ(list.view.selectionIndexes(), Set({0}));
    EXPECT_TRUE(list.view.rubberBandRect().isNull());
}

// Only a left press on empty space clears the selection (a Control-click is a left press); a
// right press keeps it for its menu. A short drag from an unselected item outside its image keeps
// what the click selects: the band covers the item in the grid, the release selects it in the list.
TEST(VTLCollectionView, PressesOnEmptySpaceAndShortDragsLeaveTheRightSelection)
{
    struct Press
    {
        const char* name;
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        Set selection;
        int menus;
    };
    const Press presses[] = {
        {"right press", Qt::RightButton, Qt::NoModifier, Set({4, 6}), 1},
        {"left press", Qt::LeftButton, Qt::NoModifier, Set(), 0},
        {"Control-click", Qt::LeftButton, Qt::MetaModifier, Set(), 1},
        {"Ctrl left press", Qt::LeftButton, Qt::ControlModifier, Set(), 0},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.name);
        CollectionViewFixture f(8);
        f.view.setSelectionIndexes({4, 6});
        QSignalSpy menus(&f.view, &VTLCollectionView::emptySpaceRightClicked);
        QTest::mouseClick(f.view.viewport(), p.button, p.modifiers, QPoint(250, 225));  // after item 7
        EXPECT_EQ(f.view.selectionIndexes(), p.selection);
        EXPECT_EQ(menus.count(), p.menus);
    }

    struct Drag
    {
        const char* name;
        bool list;
        QPoint from, to;
        Set selection;
    };
    const Drag drags[] = {
        {"grid, short diagonal drag", false, {50, 50}, {58, 58}, Set({0})},
        {"grid, a little further", false, {50, 50}, {70, 64}, Set({0})},
        {"list, short drag", true, {20, 20}, {28, 26}, Set({0})},
        {"list, drag down the row", true, {20, 10}, {20, 30}, Set({0})},
    };
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.name);
        CollectionViewFixture f(10, d.list);
        f.view.setSelectionIndexes({5});
        QWidget* item = f.itemView(0);
        QTest::mousePress(item, Qt::LeftButton, {}, d.from);
        collectionSendMove(item, d.to);
        QTest::mouseRelease(item, Qt::LeftButton, {}, d.to);
        EXPECT_EQ(f.view.selectionIndexes(), d.selection);
        EXPECT_TRUE(f.view.rubberBandRect().isNull());
    }
}

TEST(VTLCollectionView, ArrowKeysMoveTheSelection)
{
    CollectionViewFixture f;
    struct Step
    {
        int key;
        Set after;
    };
    const Step steps[] = {
        {Qt::Key_Right, {1}},  // nothing selected: the second item
        {Qt::Key_Down, {4}},
        {Qt::Key_Down, {7}},
        {Qt::Key_Down, {7}},   // 10 does not exist: nothing changes
        {Qt::Key_Left, {6}},
        {Qt::Key_Up, {3}},
        {Qt::Key_Up, {0}},
        {Qt::Key_Up, {0}},
        {Qt::Key_Left, {0}},
    };
    for (const Step& s : steps) {
        QTest::keyClick(&f.view, Qt::Key(s.key));
        EXPECT_EQ(f.view.selectionIndexes(), s.after) << s.key;
    }
    // The new selection is scrolled into view.
    f.view.setSelectionIndexes({9});
    EXPECT_EQ(f.view.verticalScrollBar()->value(), 400 - 250);
    EXPECT_TRUE(f.view.cellAtIndex(9) != nullptr);

    CollectionViewFixture list(4, true);
    list.view.setSelectionIndexes({1});
    QTest::keyClick(&list.view, Qt::Key_Down);
    EXPECT_EQ(list.view.selectionIndexes(), Set({2}));

    CollectionViewFixture empty(0);
    for (int key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Up, Qt::Key_Down})
        QTest::keyClick(&empty.view, Qt::Key(key));
    EXPECT_TRUE(empty.view.selectionIndexes().empty());
}

TEST(VTLCollectionView, ReloadRequestsInABurstGiveOneReload)
{
    CollectionViewFixture f(5);
    VTLDispatchManualClock clock;
    const int before = f.view.reloadCount();
    EXPECT_GT(f.view.itemCacheSize(), 0);
    f.view.reloadData();
    EXPECT_EQ(f.view.itemCacheSize(), 0);  // the cache empties at the start of the burst
    EXPECT_TRUE(f.view.cellAtIndex(0) != nullptr);  // cells keep showing until the reload
    clock.advance(0.010);
    f.view.reloadData();
    clock.advance(0.014);
    EXPECT_FALSE(VTLTest::waitUntil([&] { return f.view.reloadCount() > before; }, 50));
    clock.advance(0.001);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return f.view.reloadCount() > before; }));
    EXPECT_EQ(f.view.reloadCount(), before + 1);
    EXPECT_GT(f.view.itemCacheSize(), 0);
    // A later request starts a new burst and empties the cache again.
    f.view.reloadData();
    EXPECT_EQ(f.view.itemCacheSize(), 0);
    clock.advance(0.015);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return f.view.reloadCount() == before + 2; }));
}

TEST(VTLCollectionView, NewContentSelectsTheAddedObjectsWhenAsked)
{
    CollectionViewFixture f(3);
    f.view.setAutomaticallySelectsNewItems(true);
    f.view.setSelectionIndexes({0});
    f.view.setContent({"A", "X", "B", "C", "Y"});
    EXPECT_EQ(f.view.selectionIndexes(), Set({0, 1, 4}));  // index 0 was selected and stays
    f.view.setAllowsMultipleSelection(false);
    f.view.setContent({"A", "X", "B", "C", "Y", "P", "Q"});
    EXPECT_EQ(f.view.selectionIndexes(), Set({6}));  // only the last new object
    // Shrinking the content drops selected indexes beyond its end.
    f.view.setContent({"A"});
    EXPECT_TRUE(f.view.selectionIndexes().empty());

    f.view.setNumSections(0);
    EXPECT_EQ(f.view.numSections(), 1u);
    f.view.setMinItemSize(QSizeF(80, 80));
    f.view.setMaxItemSize(QSizeF(90, 70));
    EXPECT_EQ(f.view.itemSize(), QSizeF(90, 70));
    EXPECT_EQ(f.view.minItemSize(), QSizeF(90, 70));
    // Sizes from a damaged preference stay within what widgets and drag images can hold.
    f.view.setItemSize(QSizeF(1e12, -5));
    EXPECT_EQ(f.view.itemSize(), QSizeF(kVTLCollectionViewMaxItemSide, 0));
    f.view.reloadDataImmediately();
    EXPECT_TRUE(f.view.visibleCells().isEmpty());
}

// Records the dragging delegate's calls; validation answers `answer`.
struct CollectionRecordingDelegate : VTLCollectionViewDraggingDelegate
{
    QStringList calls;
    Qt::DropAction answer = Qt::CopyAction;
    qint64 rewriteIndex = -100;  // when set, the proposed index becomes this
    qint64 acceptedIndex = -100;
    bool collectionViewCanDragItemsAtIndexes(VTLCollectionView*, const Set&, QMouseEvent*) override
    {
        calls << "canDrag";
        return true;
    }
    bool collectionViewWriteItemsAtIndexesToPasteboard(VTLCollectionView*, const Set&, VTLPasteboard* pb) override
    {
        calls << "write";
        pb->clearContents();
        return pb->setString(QStringLiteral("dragged"), QStringLiteral("vtlTestItemsPBoard"));
    }
    QImage collectionViewDraggingImageForItemsAtIndexes(VTLCollectionView*, const Set&, QMouseEvent*, QPointF*) override
    {
        calls << "image";
        return QImage();
    }
    Qt::DropAction collectionViewValidateDrop(VTLCollectionView*, VTLDraggingInfo*, qint64* index,
                                              VTLCollectionViewDropOperation* operation) override
    {
        calls << (index ? QStringLiteral("validate %1 %2").arg(*index).arg(int(*operation)) : QStringLiteral("validate"));
        if (index && rewriteIndex != -100)
            *index = rewriteIndex;
        return answer;
    }
    bool collectionViewAcceptDrop(VTLCollectionView*, VTLDraggingInfo*, qint64 index,
                                  VTLCollectionViewDropOperation operation) override
    {
        calls << QStringLiteral("accept %1 %2").arg(index).arg(int(operation));
        acceptedIndex = index;
        return true;
    }
    void collectionViewDraggingSessionWillBegin(VTLCollectionView*, VTLCollectionViewDraggingSession*, const QPointF&,
                                                const Set&) override
    {
        calls << "willBegin";
    }
    void collectionViewDraggingSessionEnded(VTLCollectionView*, VTLCollectionViewDraggingSession*, const QPointF&,
                                            Qt::DropAction) override
    {
        calls << "ended";
    }
    void collectionViewUpdateDraggingItemsForDrag(VTLCollectionView*, VTLDraggingInfo*) override { calls << "update"; }
};

// Delivers the drag events a user's drag over the view would cause, at viewport points.
struct CollectionDragPlayer
{
    QList<QPoint> moves;
    bool drop = true;
    QList<Qt::DropAction> moveAnswers;
    bool entered = false;
    Qt::DropAction operator()(VTLCollectionView* view, VTLCollectionViewDraggingSession& session)
    {
        std::unique_ptr<QMimeData> data(session.item->mimeData());
        QWidget* target = view->viewport();
        const Qt::DropActions actions = session.operationMask | Qt::MoveAction;
        QDragEnterEvent enter(moves.first(), actions, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        entered = enter.isAccepted();
        for (const QPoint& p : moves) {
            QDragMoveEvent move(p, actions, data.get(), Qt::LeftButton, {});
            QApplication::sendEvent(target, &move);
            moveAnswers << (move.isAccepted() ? move.dropAction() : Qt::IgnoreAction);
        }
        if (!drop) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(target, &leave);
            return Qt::IgnoreAction;
        }
        QDropEvent dropEvent(moves.last(), actions, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(target, &dropEvent);
        return dropEvent.isAccepted() ? dropEvent.dropAction() : Qt::IgnoreAction;
    }
};

// Presses on the item and drags it far enough to start a drag.
void collectionDragFromItem(CollectionViewFixture& f, qint64 index)
{
    QWidget* start = f.itemView(index);
    QTest::mousePress(start, Qt::LeftButton, {}, QPoint(20, 20));
    collectionSendMove(start, QPoint(20, 35));
}

TEST(VTLCollectionView, DraggingSelectedItemsReordersThem)
{
    CollectionViewFixture f(5, true);  // rows of 40: A..E
    f.view.setItemsOrderChangeableByDragAndDrop(true);
    f.view.setShowsDropTargetView(true);
    CollectionRecordingDelegate delegate;
    f.view.setDraggingDelegate(&delegate);
    f.view.setSelectionIndexes({0, 1, 2});
    QSignalSpy reordered(&f.view, &VTLCollectionView::contentReordered);

    CollectionDragPlayer player;
    // Over C, then the upper margin of E twice (the repeat asks nobody), then the drop.
    player.moves = {QPoint(50, 100), QPoint(50, 161), QPoint(50, 161)};
    f.view.setDraggingSessionRunner(std::ref(player));
    delegate.calls.clear();
    collectionDragFromItem(f, 0);

    EXPECT_EQ(f.view.content(), QVariantList({"D", "A", "B", "C", "E"}));
    EXPECT_EQ(f.view.selectionIndexes(), Set({1, 2, 3}));
    ASSERT_EQ(reordered.count(), 1);
    EXPECT_EQ(reordered.at(0).at(1).toLongLong(), 4);
    EXPECT_EQ(f.view.dropIndex(), -2);
    EXPECT_FALSE(f.view.dropTargetView()->isVisible());
    EXPECT_TRUE(player.entered);
    EXPECT_EQ(player.moveAnswers, QList<Qt::DropAction>({Qt::CopyAction, Qt::CopyAction, Qt::CopyAction}));
    // The repeated location asked the delegate once; the end validated without pointers.
    const QStringList expected = {"canDrag", "write",  "image",        "willBegin", "update",
                                  "validate 2 0", "update", "validate 4 1", "validate", "ended"};
    EXPECT_EQ(delegate.calls, expected);
}

TEST(VTLCollectionView, DropMarkerAndAnswersWhileHovering)
{
    CollectionViewFixture f(5, true);
    f.view.setShowsDropTargetView(true);
    CollectionRecordingDelegate delegate;
    f.view.setDraggingDelegate(&delegate);
    f.view.setSelectionIndexes({0});
    QRect marker;
    bool markerShown = false;
    Qt::DropAction refusedAnswer = Qt::CopyAction;
    qint64 dropIndexAtEnd = 0;
    f.view.setDraggingSessionRunner([&](VTLCollectionView* view, VTLCollectionViewDraggingSession& session) {
        std::unique_ptr<QMimeData> data(session.item->mimeData());
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;  // as the view's QDrag offers
        QDragEnterEvent enter(QPoint(50, 198), offered, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(view->viewport(), &enter);
        QDragMoveEvent move(QPoint(50, 198), offered, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(view->viewport(), &move);
        markerShown = view->dropTargetView()->isVisible();
        marker = view->dropTargetView()->geometry();
        // A delegate that refuses still gets move for our own drag over an item.
        delegate.answer = Qt::IgnoreAction;
        QDragMoveEvent refused(QPoint(50, 60), offered, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(view->viewport(), &refused);
        refusedAnswer = refused.isAccepted() ? refused.dropAction() : Qt::IgnoreAction;
        dropIndexAtEnd = view->dropIndex();
        QDragLeaveEvent leave;
        QApplication::sendEvent(view->viewport(), &leave);
        return Qt::IgnoreAction;
    });
    collectionDragFromItem(f, 0);
    // Lower margin of the last row: after the last item, the marker on that row's bottom edge.
    EXPECT_TRUE(markerShown);
    EXPECT_EQ(marker, QRect(0, 195, 300, 10));
    EXPECT_EQ(refusedAnswer, Qt::MoveAction);
    EXPECT_EQ(dropIndexAtEnd, 1);
    EXPECT_EQ(f.view.content(), collectionLetters(5));  // no reorder without the setting
    EXPECT_EQ(f.view.dropIndex(), -2);

    // With the marker switched off drop indexes are still computed.
    f.view.setShowsDropTargetView(false);
    delegate.answer = Qt::CopyAction;
    f.view.setSelectionIndexes({0});
    collectionDragFromItem(f, 0);
    EXPECT_FALSE(markerShown);
    EXPECT_EQ(dropIndexAtEnd, 1);
}

TEST(VTLCollectionView, DragOntoItsOwnFirstPositionDoesNotReorder)
{
    CollectionViewFixture f(5, true);
    f.view.setItemsOrderChangeableByDragAndDrop(true);
    f.view.setSelectionIndexes({1, 2});
    QSignalSpy reordered(&f.view, &VTLCollectionView::contentReordered);
    CollectionDragPlayer player;
    player.moves = {QPoint(50, 41)};  // before B, the first dragged index
    f.view.setDraggingSessionRunner(std::ref(player));
    collectionDragFromItem(f, 1);
    EXPECT_EQ(reordered.count(), 0);
    EXPECT_EQ(f.view.content(), collectionLetters(5));
    EXPECT_EQ(f.view.selectionIndexes(), Set({1, 2}));  // the drag kept the selection
}

// A program that lags behind the pointer reads the press and then one move that is already over
// another row: the pressed row is dragged, not the one under the pointer by then.
TEST(VTLCollectionView, TheDragTakesThePressedItemWhenItsFirstMoveIsAlreadyOverAnother)
{
    CollectionViewFixture f(5, true);
    f.view.setItemsOrderChangeableByDragAndDrop(true);
    f.view.setSelectionIndexes({0});
    Set dragged;
    CollectionDragPlayer player;
    player.moves = {QPoint(50, 161)};  // before E
    f.view.setDraggingSessionRunner([&](VTLCollectionView* view, VTLCollectionViewDraggingSession& session) {
        dragged = session.draggedIndexes;
        return player(view, session);
    });
    QWidget* pressed = f.itemView(0);
    QTest::mousePress(pressed, Qt::LeftButton, {}, QPoint(20, 20));
    collectionSendMove(pressed, QPoint(20, 20 + 2 * 40));  // over C
    EXPECT_EQ(dragged, Set({0}));
    EXPECT_EQ(QVariant(f.view.content()).toStringList(), QStringList({"B", "C", "D", "A", "E"}));
}

TEST(VTLCollectionView, ContentReplacedDuringTheDragIsNotReordered)
{
    CollectionViewFixture f(5, true);
    f.view.setItemsOrderChangeableByDragAndDrop(true);
    f.view.setSelectionIndexes({0, 1});
    QSignalSpy reordered(&f.view, &VTLCollectionView::contentReordered);
    CollectionDragPlayer player;
    player.moves = {QPoint(50, 161)};
    f.view.setDraggingSessionRunner([&](VTLCollectionView* view, VTLCollectionViewDraggingSession& session) {
        view->setContent({"P", "Q", "R", "S", "T"});  // an import finished meanwhile
        return player(view, session);
    });
    collectionDragFromItem(f, 0);
    EXPECT_EQ(reordered.count(), 0);
    EXPECT_EQ(f.view.content(), QVariantList({"P", "Q", "R", "S", "T"}));
}

TEST(VTLCollectionView, SingleItemAndPreventedDragsAndScrollingNearTheEdges)
{
    CollectionViewFixture f(20, true);  // 20 rows of 40 in 250 points
    CollectionRecordingDelegate delegate;
    f.view.setDraggingDelegate(&delegate);
    CollectionDragPlayer player;
    player.moves = {QPoint(50, 100)};
    Set draggedInSession;
    f.view.setDraggingSessionRunner([&](VTLCollectionView* view, VTLCollectionViewDraggingSession& session) {
        draggedInSession = session.draggedIndexes;
        return player(view, session);
    });

    f.view.setPreventsDraggingOfElements(true);
    f.view.setSelectionIndexes({0, 1, 2});
    collectionDragFromItem(f, 1);
    EXPECT_FALSE(delegate.calls.contains("canDrag"));

    f.view.setPreventsDraggingOfElements(false);
    f.view.setOnlyAllowsDraggingOfSingleItem(true);
    collectionDragFromItem(f, 1);
    EXPECT_EQ(draggedInSession, Set({1}));
    EXPECT_EQ(f.view.selectionIndexes(), Set({1}));

    // A drag hovering within 30 points of the bottom edge scrolls one step.
    f.view.setOnlyAllowsDraggingOfSingleItem(false);
    player.moves = {QPoint(50, 230)};
    collectionDragFromItem(f, 1);
    EXPECT_EQ(f.view.verticalScrollBar()->value(), 40);
    f.view.setDisableAutoscroll(true);
    f.view.setSelectionIndexes({1});
    collectionDragFromItem(f, 1);
    EXPECT_EQ(f.view.verticalScrollBar()->value(), 40);
}

// A view that takes drops of one private type.
class CollectionTypedView : public VTLCollectionView
{
public:
    QStringList registeredDraggingTargetTypes() const override { return {QStringLiteral("vtlTestItemsPBoard")}; }
};

TEST(VTLCollectionView, DropsFromElsewhereNeedARegisteredTypeAndTheDelegatesConsent)
{
    CollectionTypedView view;
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(300, 300);
    view.setListLayout();
    QApplication::sendPostedEvents();
    view.setItemSize(QSizeF(100, 40));
    view.setContent(collectionLetters(3));
    view.reloadDataImmediately();
    view.show();
    view.setShowsDropTargetView(true);
    CollectionRecordingDelegate delegate;
    view.setDraggingDelegate(&delegate);

    auto deliver = [&](const QString& type, const QPoint& at) {
        QMimeData data;
        data.setData(VTLPasteboard::mimeTypeForType(type), "x");
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(view.viewport(), &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(view.viewport(), &move);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(view.viewport(), &drop);
        return drop.isAccepted();
    };
    EXPECT_FALSE(deliver(QStringLiteral("vtlOtherPBoard"), QPoint(50, 20)));
    EXPECT_TRUE(delegate.calls.isEmpty());

    EXPECT_TRUE(deliver(QStringLiteral("vtlTestItemsPBoard"), QPoint(50, 20)));
    EXPECT_EQ(delegate.acceptedIndex, 0);
    EXPECT_TRUE(delegate.calls.contains("accept 0 0"));

    // Over empty space the proposal is -1; accepted unchanged, the drop goes to index 0, unmarked.
    delegate.calls.clear();
    EXPECT_TRUE(deliver(QStringLiteral("vtlTestItemsPBoard"), QPoint(50, 250)));
    EXPECT_TRUE(delegate.calls.contains("validate -1 0"));
    EXPECT_EQ(delegate.acceptedIndex, 0);
    EXPECT_FALSE(view.dropTargetView()->isVisible());

    // A delegate may move the proposal: the marker follows.
    delegate.rewriteIndex = 2;
    QMimeData data;
    data.setData(VTLPasteboard::mimeTypeForType(QStringLiteral("vtlTestItemsPBoard")), "x");
    QDragEnterEvent enter(QPoint(50, 20), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(view.viewport(), &enter);
    QDragMoveEvent move(QPoint(50, 20), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(view.viewport(), &move);
    EXPECT_EQ(view.dropIndex(), 2);
    EXPECT_EQ(view.dropTargetView()->geometry(), QRect(0, 75, 300, 10));
    // A refusal hides the marker and answers nothing; the drop is refused.
    delegate.answer = Qt::IgnoreAction;
    QDragMoveEvent refused(QPoint(50, 60), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(view.viewport(), &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_FALSE(view.dropTargetView()->isVisible());
    QDropEvent drop(QPoint(50, 60), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(view.viewport(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(view.dropIndex(), -2);
}

TEST(VTLCollectionView, APasteReusesTheDropHandling)
{
    CollectionViewFixture f(3, true);
    CollectionRecordingDelegate delegate;
    f.view.setDraggingDelegate(&delegate);
    VTLPasteboardPtr pasteboard = VTLPasteboard::pasteboardWithUniqueName();
    pasteboard->setString(QStringLiteral("pasted"), QStringLiteral("vtlTestItemsPBoard"));
    VTLPasteboardBasedDraggingContext context(pasteboard, &f.view);
    VTLPasteboardBasedDraggingContext other(pasteboard, &f.view);
    EXPECT_NE(context.draggingSequenceNumber(), other.draggingSequenceNumber());
    EXPECT_EQ(context.draggingSource(), nullptr);  // handled like a drop from another program
    EXPECT_EQ(context.draggingSourceOperationMask(), Qt::CopyAction);
    EXPECT_EQ(context.draggingLocation(), QPointF());
    EXPECT_EQ(context.draggingPasteboard()->stringForType(QStringLiteral("vtlTestItemsPBoard")), "pasted");

    EXPECT_EQ(f.view.draggingEntered(&context), Qt::CopyAction);
    EXPECT_EQ(f.view.draggingUpdated(&context), Qt::CopyAction);  // at the window's origin: before row 0
    EXPECT_TRUE(f.view.prepareForDragOperation(&context));
    EXPECT_TRUE(context.animatesToDestination());
    EXPECT_TRUE(f.view.performDragOperation(&context));
    EXPECT_EQ(delegate.acceptedIndex, 0);
    f.view.draggingEnded(&context);
    pasteboard->releaseGlobally();
}

TEST(VTLCollectionView, TheViewsOwnDelegateWritesItsObjects)
{
    CollectionViewFixture f(3);
    VTLPasteboardPtr pasteboard = VTLPasteboard::pasteboardWithUniqueName();
    EXPECT_EQ(f.view.draggingDelegate(), &f.view);
    EXPECT_TRUE(f.view.collectionViewWriteItemsAtIndexesToPasteboard(&f.view, {0, 2, 7}, pasteboard.get()));
    EXPECT_EQ(pasteboard->stringForType(QStringLiteral("public.utf8-plain-text")), "A\nC");
    EXPECT_EQ(pasteboard->propertyListForType(kVTLCollectionViewItemsPasteboardType).toArray().size(), 2);
    pasteboard->releaseGlobally();

    // A QObject delegate that goes away is forgotten.
    struct ObjectDelegate : QObject, CollectionRecordingDelegate
    {
    };
    auto* gone = new ObjectDelegate;
    f.view.setDraggingDelegate(gone);
    EXPECT_EQ(f.view.draggingDelegate(), gone);
    delete gone;
    EXPECT_EQ(f.view.draggingDelegate(), &f.view);
}

TEST(VTLCollectionView, CellsAreRecycledWhileScrolling)
{
    CollectionViewFixture f(300);
    const int cells = f.view.visibleCells().size();
    EXPECT_EQ(cells, 9);  // three rows of three in 250 points
    for (int i = 0; i < 20; ++i)
        f.view.verticalScrollBar()->setValue(f.view.verticalScrollBar()->value() + 37);
    EXPECT_LE(f.view.visibleCells().size(), 12);
    const qint64 top = 740 / 100 * 3;
    ASSERT_TRUE(f.view.cellAtIndex(top) != nullptr);
    EXPECT_EQ(f.view.cellAtIndex(top)->collectionViewItem()->representedObject(), f.view.content().at(int(top)));
    EXPECT_EQ(f.view.cellAtIndex(top)->geometry().topLeft(), QPoint(0, 700 - 740));
    EXPECT_EQ(f.view.cellAtIndex(0), nullptr);
    // Items are made once per object and kept until the next reload.
    VTLCollectionViewItem* item = f.view.itemAtIndex(top);
    f.view.verticalScrollBar()->setValue(0);
    f.view.verticalScrollBar()->setValue(740);
    EXPECT_EQ(f.view.itemAtIndex(top), item);
    EXPECT_EQ(f.view.indexForItem(item), top);
    EXPECT_EQ(f.view.frameRectForItem(item), QRectF(0, 700, 100, 100));
}

// An item whose thumbnail sits inset in its view; its prototype's view gives the item size.
class CollectionThumbnailItem : public VTLCollectionViewItem
{
public:
    VTLCollectionViewItem* createItemOfSameClass() const override { return new CollectionThumbnailItem; }
    QRectF frameForThumbnailImage() const override { return QRectF(10, 20, 60, 40); }
};

TEST(VTLCollectionView, PrototypesMakeTheItems)
{
    CollectionViewFixture f(4);
    auto* prototype = new CollectionThumbnailItem;
    prototype->view()->resize(120, 90);
    f.view.setItemPrototype(prototype);
    EXPECT_EQ(f.view.itemSize(), QSizeF(120, 90));
    const int reloads = f.view.reloadCount();
    f.view.reloadData();  // items are made anew after a reload that empties the cache
    ASSERT_TRUE(VTLTest::waitUntil([&] { return f.view.reloadCount() > reloads; }));
    VTLCollectionViewItem* item = f.view.itemAtIndex(3);
    ASSERT_TRUE(dynamic_cast<CollectionThumbnailItem*>(item) != nullptr);
    EXPECT_EQ(item->representedObject(), "D");
    EXPECT_EQ(f.view.frameRectForItem(item), QRectF(120 + 10, 90 + 20, 60, 40));  // 2 columns of 120
    EXPECT_EQ(f.view.cellAtIndex(3)->geometry(), QRect(120, 90, 120, 90));
}

} // namespace
