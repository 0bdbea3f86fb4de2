// The collection view's geometry and selection rules, without a display: index mapping, drop
// locations in list and grid, the marker frame, mouse selection, keyboard moves and the rubber band.
#include "ui/VTLCollectionViewLayout.h"
#include "ui/VTLCollectionViewSelection.h"

#include <gtest/gtest.h>

namespace {

using Path = VTLCollectionIndexPath;

TEST(VTLCollectionViewLayout, FlatIndexesAndPathsWithOneOrSeveralSections)
{
    struct Case
    {
        qint64 index, count, sections;
        Path path;
    };
    const Case cases[] = {
        {3, 10, 1, {0, 3}},
        {0, 0, 1, {0, 0}},    // empty content: everything is (0, 0)
        {7, 0, 1, {0, 0}},
        {4, 10, 3, {1, 1}},   // n = 3
        {9, 10, 3, {2, 3}},   // the remainder stays in the last section
        {5, 10, 0, {0, 5}},   // zero sections count as one
    };
    for (const Case& c : cases) {
        const Path path = VTLCollectionViewIndexPathForFlatIndex(c.index, c.count, c.sections);
        EXPECT_EQ(path, c.path) << c.index << "/" << c.count << "/" << c.sections;
        if (c.count > 0)
            EXPECT_EQ(VTLCollectionViewFlatIndexForIndexPath(path, c.count, c.sections), c.index);
    }
    EXPECT_EQ(VTLCollectionViewFlatIndexForIndexPath({0, 3}, 0, 1), 0);
    // A path behind the last item is the count, the place after the last item.
    EXPECT_EQ(VTLCollectionViewFlatIndexForIndexPath({0, 5}, 5, 1), 5);
    EXPECT_EQ(VTLCollectionViewNumberOfItemsInSection(2, 10, 3), 4);
    EXPECT_EQ(VTLCollectionViewNumberOfItemsInSection(0, 10, 3), 3);
    EXPECT_EQ(VTLCollectionViewNumberOfItemsInSection(3, 10, 3), 0);
}

TEST(VTLCollectionViewLayout, GridAndListPlaceItemsAndFindThem)
{
    VTLCollectionViewGridLayout grid;
    grid.setItemSize(QSizeF(100, 80));
    grid.prepare({7}, 350);  // 3 columns, 50 points left over
    EXPECT_EQ(grid.columns(), 3);
    EXPECT_EQ(grid.contentSize(), QSizeF(350, 240));
    EXPECT_EQ(grid.frameForItem({0, 4}), QRectF(100, 80, 100, 80));
    EXPECT_EQ(grid.pathAtPoint(QPointF(150, 100)), Path({0, 4}));
    EXPECT_FALSE(grid.pathAtPoint(QPointF(320, 10)));   // right of the last column
    EXPECT_FALSE(grid.pathAtPoint(QPointF(150, 200)));  // where item 7 would be
    const QVector<Path> inRect = grid.pathsInRect(QRectF(50, 50, 100, 50));
    EXPECT_EQ(inRect, (QVector<Path>{{0, 0}, {0, 1}, {0, 3}, {0, 4}}));
    EXPECT_TRUE(grid.pathsInRect(QRectF()).isEmpty());
    // Neighbours up and down; none beyond the edges or the last item.
    EXPECT_EQ(grid.pathNextTo({0, 1}, VTLCollectionViewDirection::Down), Path({0, 4}));
    EXPECT_FALSE(grid.pathNextTo({0, 4}, VTLCollectionViewDirection::Down));  // 7 does not exist
    EXPECT_FALSE(grid.pathNextTo({0, 2}, VTLCollectionViewDirection::Up));
    // A grid narrower than one item still has one column.
    grid.prepare({3}, 40);
    EXPECT_EQ(grid.columns(), 1);

    VTLCollectionViewListLayout list;
    list.setRowHeight(30);
    list.setVerticalSpacing(2);
    list.prepare({4, 2}, 200);
    EXPECT_EQ(list.rectForSection(1), QRectF(0, 126, 200, 62));
    EXPECT_EQ(list.frameForItem({1, 1}), QRectF(0, 158, 200, 30));
    EXPECT_EQ(list.pathAtPoint(QPointF(10, 140)), Path({1, 0}));
    EXPECT_FALSE(list.pathAtPoint(QPointF(10, 31)));  // in the spacing
    EXPECT_FALSE(list.pathNextTo({0, 0}, VTLCollectionViewDirection::Down));
}

TEST(VTLCollectionViewLayout, DropLocationsInListMargins)
{
    VTLCollectionViewListLayout list;
    list.setRowHeight(40);  // margin 4
    list.prepare({5}, 200);
    struct Case
    {
        double y;
        bool found;
        Path path;
        VTLCollectionViewDropOperation operation;
    };
    const Case cases[] = {
        {2, true, {0, 0}, kVTLCollectionViewDropBefore},   // upper tenth: before the row
        {20, true, {0, 0}, kVTLCollectionViewDropOn},
        {36, true, {0, 0}, kVTLCollectionViewDropOn},      // exactly at the lower margin
        {37, true, {0, 1}, kVTLCollectionViewDropBefore},  // lower tenth: before the next row
        {42, true, {0, 1}, kVTLCollectionViewDropBefore},
        {198, true, {0, 5}, kVTLCollectionViewDropBefore},  // after the last row: the count
        {250, false, {}, kVTLCollectionViewDropOn},         // outside every section
    };
    for (const Case& c : cases) {
        const auto location = VTLCollectionViewDropLocationForPoint(list, QPointF(50, c.y));
        ASSERT_EQ(bool(location), c.found) << c.y;
        if (location) {
            EXPECT_EQ(location->path, c.path) << c.y;
            EXPECT_EQ(location->operation, c.operation) << c.y;
        }
    }
    // Low rows keep a margin of at least 3 points.
    list.setRowHeight(20);
    list.prepare({5}, 200);
    EXPECT_EQ(VTLCollectionViewDropLocationForPoint(list, QPointF(5, 2.9))->operation, kVTLCollectionViewDropBefore);
    EXPECT_EQ(VTLCollectionViewDropLocationForPoint(list, QPointF(5, 3))->operation, kVTLCollectionViewDropOn);
}

// Rows of their own heights (the errors list): every row's edges and middle find that row, with
// and without spacing between rows.
TEST(VTLCollectionViewLayout, DropLocationsInVariableHeightRows)
{
    const QVector<double> heights = {20, 100, 35, 60};  // margins 3, 10, 3.5, 6
    for (double spacing : {0.0, 4.0}) {
        SCOPED_TRACE(spacing);
        VTLCollectionViewListLayout list;
        list.setRowHeight(40);  // what fixed rows would use: must not matter
        list.setVerticalSpacing(spacing);
        list.setRowHeightProvider([&](const Path& path, double) { return heights.at(int(path.item)); });
        list.prepare({heights.size()}, 200);
        for (int row = 0; row < heights.size(); ++row) {
            SCOPED_TRACE(row);
            const QRectF r = list.frameForItem({0, row});
            ASSERT_EQ(r.height(), heights.at(row));
            const double margin = std::max(0.1 * r.height(), 3.0);
            struct Case
            {
                double y;
                Path path;
                VTLCollectionViewDropOperation operation;
            };
            const Case cases[] = {
                {r.top(), {0, row}, kVTLCollectionViewDropBefore},
                {r.top() + margin - 0.1, {0, row}, kVTLCollectionViewDropBefore},
                {r.top() + margin, {0, row}, kVTLCollectionViewDropOn},
                {r.center().y(), {0, row}, kVTLCollectionViewDropOn},
                {r.bottom() - margin, {0, row}, kVTLCollectionViewDropOn},
                {r.bottom() - margin + 0.1, {0, row + 1}, kVTLCollectionViewDropBefore},
                {r.bottom() - 0.01, {0, row + 1}, kVTLCollectionViewDropBefore},
            };
            for (const Case& c : cases) {
                const auto location = VTLCollectionViewDropLocationForPoint(list, QPointF(50, c.y));
                ASSERT_TRUE(location) << c.y;
                EXPECT_EQ(location->path, c.path) << c.y;
                EXPECT_EQ(location->operation, c.operation) << c.y;
            }
        }
    }
}

TEST(VTLCollectionViewLayout, DropLocationsInGridMargins)
{
    VTLCollectionViewGridLayout grid;
    grid.setItemSize(QSizeF(100, 100));  // margin 10, taken from the height
    grid.prepare({7}, 350);
    struct Case
    {
        QPointF p;
        bool found;
        Path path;
        VTLCollectionViewDropOperation operation;
    };
    const Case cases[] = {
        {{5, 50}, true, {0, 0}, kVTLCollectionViewDropBefore},
        {{0, 50}, true, {0, 0}, kVTLCollectionViewDropBefore},    // the left edge is the first column
        {{50, 50}, true, {0, 0}, kVTLCollectionViewDropOn},
        {{95, 50}, true, {0, 1}, kVTLCollectionViewDropBefore},
        {{340, 50}, true, {0, 3}, kVTLCollectionViewDropBefore},  // right of the row: after its last item
        {{150, 150}, true, {0, 4}, kVTLCollectionViewDropOn},
        {{50, 250}, true, {0, 6}, kVTLCollectionViewDropOn},
        {{150, 250}, false, {}, kVTLCollectionViewDropOn},        // no item 7
        {{50, 350}, false, {}, kVTLCollectionViewDropOn},
    };
    for (const Case& c : cases) {
        const auto location = VTLCollectionViewDropLocationForPoint(grid, c.p);
        ASSERT_EQ(bool(location), c.found) << c.p.x() << "," << c.p.y();
        if (location) {
            EXPECT_EQ(location->path, c.path) << c.p.x() << "," << c.p.y();
            EXPECT_EQ(location->operation, c.operation) << c.p.x() << "," << c.p.y();
        }
    }
}

TEST(VTLCollectionViewLayout, DropMarkerSitsOnTheItemsTopEdge)
{
    VTLCollectionViewListLayout list;
    list.setRowHeight(40);
    list.prepare({5}, 200);
    // Behind the last row the marker sits at that row's bottom edge.
    EXPECT_EQ(VTLCollectionViewDropMarkerFrame(list.frameForItem({0, 5})), QRectF(0, 195, 200, 10));
    EXPECT_EQ(VTLCollectionViewDropMarkerFrame(QRectF(30, 100, 80, 20)), QRectF(0, 95, 80, 10));
}

TEST(VTLCollectionViewSelection, MouseClicksDecideAtPressAndApplyAtRelease)
{
    using Set = VTLCollectionIndexSet;
    struct Case
    {
        const char* what;
        Set before;
        qint64 index;
        bool multiple, command, shift, dragInBetween;
        Set after;
    };
    const Case cases[] = {
        {"plain click", {}, 2, true, false, false, false, {2}},
        {"click replaces", {1, 3}, 2, true, false, false, false, {2}},
        {"click on a selected item keeps it alone", {1, 3}, 3, true, false, false, false, {3}},
        {"a drag keeps the whole selection", {1, 3}, 3, true, false, false, true, {1, 3}},
        {"command adds", {1, 3}, 2, true, true, false, false, {1, 2, 3}},
        {"command removes", {1, 3}, 3, true, true, false, false, {1}},
        {"shift extends from the first", {1}, 4, true, false, true, false, {1, 2, 3, 4}},
        {"shift backwards keeps the rest", {2, 5}, 0, true, false, true, false, {0, 1, 2, 5}},
        {"shift with nothing selected", {}, 3, true, false, true, false, {3}},
        {"single selection ignores command", {1}, 3, false, true, false, false, {3}},
        {"single selection ignores shift", {1}, 3, false, false, true, false, {3}},
    };
    for (const Case& c : cases) {
        VTLCollectionViewMouseSelection mouse;
        mouse.mouseDownInItem(c.before, c.index, c.multiple, c.command, c.shift);
        if (c.dragInBetween)
            mouse.dragStarted();
        EXPECT_EQ(mouse.mouseUp(c.before, 10, c.multiple), c.after) << c.what;
        EXPECT_TRUE(mouse.selectList.empty() && mouse.deselectList.empty()) << c.what;
    }
}

TEST(VTLCollectionViewSelection, SelectingKeyboardAndRubberBand)
{
    using Mode = VTLCollectionViewSelectionMode;
    EXPECT_EQ(VTLCollectionViewSelectionBySelecting({1, 2}, 9, Mode::Single, 5, true), VTLCollectionIndexSet({1, 2}));
    EXPECT_EQ(VTLCollectionViewSelectionBySelecting({1}, 1, Mode::Toggle, 5, false), VTLCollectionIndexSet());

    struct Case
    {
        VTLCollectionIndexSet selection;
        qint64 count, next, previous;
    };
    const Case cases[] = {
        {{}, 5, 1, 0},      // nothing selected: from index 0, so "next" is the second item
        {{4}, 5, 4, 3},     // the last stays the last
        {{0, 3}, 5, 1, 0},  // from the first selected
        {{}, 0, -1, -1},    // empty content: nothing to select
        {{}, 1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VTLCollectionViewNextIndex(c.selection, c.count), c.next);
        EXPECT_EQ(VTLCollectionViewPreviousIndex(c.selection, c.count), c.previous);
    }

    EXPECT_EQ(VTLCollectionViewRubberBandSelection({1, 2, 4}, true), VTLCollectionIndexSet({1, 2, 4}));
    EXPECT_EQ(VTLCollectionViewRubberBandSelection({1, 2, 4}, false), VTLCollectionIndexSet({4}));
    EXPECT_EQ(VTLCollectionViewRubberBandSelection({}, true), VTLCollectionIndexSet());
}

} // namespace
