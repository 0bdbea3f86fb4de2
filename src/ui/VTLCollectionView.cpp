// Content, items, cells, layouts, selection, lookups and reloading of the collection view; the
// mouse lives in VTLCollectionViewMouse.cpp, drag and drop in VTLCollectionViewDragAndDrop.cpp.
#include "ui/VTLCollectionView.h"

#include "foundation/VTLCollatedAsynchronousBlockTask.h"
#include "platform/VTLDispatchQueue.h"
#include "ui/VTLCollectionViewItem.h"
#include "ui/VTLContainerViews.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSet>
#include <cmath>
#include <limits>

const QString kVTLCollectionViewItemsPasteboardType = QStringLiteral("vtlCollectionViewItemsPBoard");

namespace {

// Reload requests closer together than this end in one reload.
constexpr double kVTLCollectionViewReloadCollation = 0.015;

} // namespace

VTLCollectionView::VTLCollectionView(QWidget* parent)
    : QAbstractScrollArea(parent),
      m_prototype(std::make_unique<VTLCollectionViewItem>()),
      m_gridLayout(std::make_unique<VTLCollectionViewGridLayout>()),
      m_listLayout(std::make_unique<VTLCollectionViewListLayout>())
{
    // StrongFocus takes focus by click as well as by tab, which keyPressEvent() needs for the
    // arrow keys.
    setFocusPolicy(Qt::StrongFocus);
    setFrameStyle(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    m_gridLayout->setItemSize(m_itemSize);
    m_listLayout->setRowHeight(m_itemSize.height());
    m_listLayout->setVerticalSpacing(0);
    // The grid is the starting layout. This pointer refers to one of the two owned layouts and
    // owns nothing itself.
    m_currentLayout = m_gridLayout.get();
    m_dropTargetView = new VTLCollectionViewDropTargetView(viewport());
    m_dropTargetView->hide();
    verticalScrollBar()->setSingleStep(40);
    m_periodicTimer.setSingleShot(false);
    connect(&m_periodicTimer, &QTimer::timeout, this, [this] {
        // Whatever delay the timer was started with, the ticks after the first come 75 ms apart.
        m_periodicTimer.setInterval(75);
        // A release that never reached the view (the grab was taken away) ends the band too.
        if (!m_selectionSessionStarted || !(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
            m_mouseIsDragging = false;
            m_selectionSessionStarted = false;
            endRubberBand();
            return;
        }
        // Steps with the last recorded point, so the band is updated even while the mouse rests
        // and sends no move events.
        rubberBandStep(m_lastRubberBandViewportPoint);
    });
    // Drops are always received so the view's own drags can reorder; other drags only with a
    // registered type (checked on entry).
    viewport()->setAcceptDrops(true);
    layoutContent();
}

VTLCollectionView::~VTLCollectionView()
{
    if (m_reloadTask)
        m_reloadTask->cancel();
    // The cells are children of the viewport and are destroyed after this body, so they are reset
    // before the items they show are deleted below.
    for (VTLCollectionViewCell* cell : m_visibleCells)
        cell->prepareForReuse();
    for (VTLCollectionViewCell* cell : m_cellPool)
        cell->prepareForReuse();
    qDeleteAll(m_itemCache);
    qDeleteAll(m_retiredItems);
}

// ---- Content and items

void VTLCollectionView::setContent(const QVariantList& content)
{
    // Compared with the old content, so this has to happen before m_content is replaced. Going
    // from [a, b] to [b, c] gives [c].
    QVariantList added;
    if (m_automaticallySelectsNewItems) {
        for (const QVariant& object : content) {
            if (!m_content.contains(object))
                added.append(object);
        }
    }
    m_content = content;
    contentDidChange();
    // Indexes beyond the new end cannot stay selected.
    VTLCollectionIndexSet kept;
    // Selection follows positions, not objects: an index that still exists stays selected even if
    // another object now stands there. With {0, 2} selected and two objects left, {0} remains.
    for (qint64 index : m_selection) {
        if (index < m_content.size())
            kept.insert(index);
    }
    if (kept != m_selection)
        applySelection(kept, false);
    reloadData();
    // Without multiple selection each call replaces the one before, so the last added object ends
    // up selected. Equal objects all resolve to the first match.
    for (const QVariant& object : added) {
        const qint64 index = m_content.indexOf(object);
        if (index >= 0)
            selectItemAtIndex(index);
    }
}

// Takes ownership of the prototype; null installs a plain item. A prototype whose view is already
// loaded also dictates the item size. Items already cached stay as they are until reloadData()
// empties the cache.
void VTLCollectionView::setItemPrototype(VTLCollectionViewItem* prototype)
{
    m_prototype.reset(prototype ? prototype : new VTLCollectionViewItem);
    if (m_prototype->isViewLoaded())
        setItemSize(m_prototype->view()->size());
}

VTLCollectionViewItem* VTLCollectionView::newItemForRepresentedObject(const QVariant& object)
{
    VTLCollectionViewItem* item = m_prototype->createItemOfSameClass();
    item->setRepresentedObject(object);
    return item;
}

void VTLCollectionView::setItemSize(const QSizeF& size)
{
    // Sizes come from preferences too: bounded, so cells, drag images and the scroll range stay
    // within what a widget and an image can hold.
    m_itemSize = QSizeF(qBound(0.0, size.width(), kVTLCollectionViewMaxItemSide),
                        qBound(0.0, size.height(), kVTLCollectionViewMaxItemSide));
    if (m_currentLayout == m_gridLayout.get())
        m_gridLayout->setItemSize(size);
    else
        m_listLayout->setRowHeight(size.height());
    // reload() hands the bounded m_itemSize to both layouts, so the one not in use is ready for a
    // later switch. A size of (-5, 40) arrives there as (0, 40).
    reload();
}

void VTLCollectionView::setNumSections(quint64 sections)
{
    // Zero becomes 1, so layoutContent() has at least one section to count.
    m_numSections = qMax<quint64>(1, sections);
    reloadData();
}

void VTLCollectionView::setGridLayout()
{
    switchToLayout(m_gridLayout.get());
}

void VTLCollectionView::setListLayout()
{
    switchToLayout(m_listLayout.get());
}

// The layout pointer changes at once, while the cells are rebuilt when the queued block runs on
// the main queue. The QPointer covers a view deleted in between. Cached items survive the switch,
// as only reloadData() empties the cache.
void VTLCollectionView::switchToLayout(VTLCollectionViewLayout* layout)
{
    m_currentLayout = layout;
    QPointer<VTLCollectionView> self(this);
    VTLDispatchQueue::main().async([self] {
        if (self)
            self->reloadDataImmediately();
    });
}

// ---- Index mapping

VTLCollectionIndexPath VTLCollectionView::pathForIndex(qint64 index) const
{
    return VTLCollectionViewIndexPathForFlatIndex(index, m_content.size(), qint64(m_numSections));
}

qint64 VTLCollectionView::indexForPath(const VTLCollectionIndexPath& path) const
{
    return VTLCollectionViewFlatIndexForIndexPath(path, m_content.size(), qint64(m_numSections));
}

// Searches the map by value, so the cost grows with the number of cells on screen. Pooled cells
// are not in the map and give -1.
qint64 VTLCollectionView::indexOfCell(const VTLCollectionViewCell* cell) const
{
    for (auto it = m_visibleCells.cbegin(); it != m_visibleCells.cend(); ++it) {
        if (it.value() == cell)
            return it.key();
    }
    return -1;
}

// ---- Selection

void VTLCollectionView::setSelectable(bool selectable)
{
    // The flag is set first because applySelection() reads it: while it is false, every requested
    // selection is reduced to the empty one.
    m_selectable = selectable;
    if (!selectable)
        applySelection({}, false);
}

// Every selection change made in this file ends here. Indexes outside the content are dropped, the
// cells on screen are updated, and the signal is emitted once, after m_selection holds the new
// value, so listeners can read it back.
void VTLCollectionView::applySelection(const VTLCollectionIndexSet& selection, bool scroll)
{
    VTLCollectionIndexSet result;
    if (m_selectable) {
        for (qint64 index : selection) {
            if (index >= 0 && index < m_content.size())
                result.insert(index);
        }
    }
    // Comes before the equality check, so selecting the same item again still brings it back into
    // view.
    if (scroll && !result.empty())
        scrollIndexToVisible(*result.begin());
    if (result == m_selection)
        return;
    m_selection = result;
    for (auto it = m_visibleCells.cbegin(); it != m_visibleCells.cend(); ++it)
        it.value()->setSelected(m_selection.count(it.key()) > 0);
    emit selectionIndexesChanged(m_selection);
}

void VTLCollectionView::setSelectionIndexes(const VTLCollectionIndexSet& indexes)
{
    applySelection(indexes, true);
}

void VTLCollectionView::selectItemAtIndex(qint64 index)
{
    if (index < 0 || index >= m_content.size())
        return;
    // Starting from an empty set makes the new index replace the selection when multiple selection
    // is off.
    VTLCollectionIndexSet selection;
    if (m_allowsMultipleSelection)
        selection = m_selection;
    selection.insert(index);
    applySelection(selection, false);
}

void VTLCollectionView::deselectItemAtIndex(qint64 index)
{
    VTLCollectionIndexSet selection = m_selection;
    selection.erase(index);
    applySelection(selection, false);
}

void VTLCollectionView::clearSelection()
{
    applySelection({}, false);
}

// Keeps the index only if it was selected already; otherwise nothing remains selected.
void VTLCollectionView::clearSelectionExceptIndex(qint64 index)
{
    applySelection(m_selection.count(index) ? VTLCollectionIndexSet{index} : VTLCollectionIndexSet{}, false);
}

void VTLCollectionView::selectNextItem()
{
    const qint64 index = VTLCollectionViewNextIndex(m_selection, m_content.size());
    if (index >= 0)
        applySelection({index}, true);
}

void VTLCollectionView::selectPreviousItem()
{
    const qint64 index = VTLCollectionViewPreviousIndex(m_selection, m_content.size());
    if (index >= 0)
        applySelection({index}, true);
}

// In the list the item below is simply the next index, across sections too. In the grid the layout
// has to find the neighbour by direction.
void VTLCollectionView::selectItemBelow()
{
    if (m_currentLayout == m_listLayout.get())
        return selectNextItem();
    selectItemInDirection(VTLCollectionViewDirection::Down);
}

void VTLCollectionView::selectItemAbove()
{
    if (m_currentLayout == m_listLayout.get())
        return selectPreviousItem();
    selectItemInDirection(VTLCollectionViewDirection::Up);
}

void VTLCollectionView::selectItemInDirection(VTLCollectionViewDirection direction)
{
    if (m_selection.empty())
        return;
    // Moves from the first index of the set, so a multiple selection collapses to a single item.
    // Without a neighbour in that direction the selection stays as it is.
    if (const auto next = m_currentLayout->pathNextTo(pathForIndex(*m_selection.begin()), direction))
        applySelection({indexForPath(*next)}, true);
}

// Left and Right step by index in both layouts, Up and Down depend on the current one. The four
// arrow keys are accepted even when nothing moves, so they do not travel on to a parent.
void VTLCollectionView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        selectItemAbove();
        break;
    case Qt::Key_Down:
        selectItemBelow();
        break;
    case Qt::Key_Left:
        selectPreviousItem();
        break;
    case Qt::Key_Right:
        selectNextItem();
        break;
    default:
        return QAbstractScrollArea::keyPressEvent(event);
    }
    event->accept();
}

// ---- Appearance

void VTLCollectionView::setShowsBorder(bool shows)
{
    m_showsBorder = shows;
    // Passes the stored colour through setBorderColor() again, since that is where the flag turns
    // into a frame.
    setBorderColor(m_borderColor);
}

void VTLCollectionView::setBorderColor(const QColor& color)
{
    m_borderColor = color;
    if (m_showsBorder && color.isValid()) {
        QPalette p = palette();
        // A plain box frame is drawn in the palette's WindowText colour, so the border colour has
        // to be set there.
        p.setColor(QPalette::WindowText, color);
        setPalette(p);
        setFrameShape(QFrame::Box);
        setFrameShadow(QFrame::Plain);
        setLineWidth(1);
    } else {
        setFrameStyle(QFrame::NoFrame);
    }
}

// ---- Scrolling and geometry

QRectF VTLCollectionView::visibleDocumentRect() const
{
    // Document coordinates have their origin at the top of the content and differ from viewport
    // coordinates by the vertical scroll value alone. At value 480, document y 500 is viewport y
    // 20.
    return QRectF(QPointF(0, verticalScrollBar()->value()), QSizeF(viewport()->size()));
}

QPointF VTLCollectionView::documentPointFromViewport(const QPointF& viewportPoint) const
{
    return viewportPoint + QPointF(0, verticalScrollBar()->value());
}

QPointF VTLCollectionView::viewportPointFromDocument(const QPointF& documentPoint) const
{
    return documentPoint - QPointF(0, verticalScrollBar()->value());
}

void VTLCollectionView::scrollToDocumentPoint(const QPointF& point)
{
    verticalScrollBar()->setValue(int(point.y()));
}

void VTLCollectionView::scrollStep(bool down)
{
    verticalScrollBar()->triggerAction(down ? QAbstractSlider::SliderSingleStepAdd
                                            : QAbstractSlider::SliderSingleStepSub);
}

// Scrolls by the least amount that shows the item's near edge. With 100 to 300 visible, an item
// from 290 to 340 gives 340 - 200 = 140 as the new top, while one that starts at 60 gives 60.
void VTLCollectionView::scrollIndexToVisible(qint64 index)
{
    if (m_disableAutoscroll)
        return;
    const QRectF r = m_currentLayout->frameForItem(pathForIndex(index));
    const QRectF v = visibleDocumentRect();
    if (r.top() < v.top())
        scrollToDocumentPoint(r.topLeft());
    else if (r.bottom() > v.bottom())
        scrollToDocumentPoint(QPointF(0, r.bottom() - v.height()));
}

void VTLCollectionView::scrollContentsBy(int dx, int dy)
{
    // Moves the cells with the pixels; only the rows that come into view are made.
    viewport()->scroll(dx, dy);
    updateVisibleCells();
}

void VTLCollectionView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutContent();
}

// Recomputes both layouts from the section counts and the viewport width, then the scroll range,
// then the cells. The order matters: the range needs the prepared layout, and the cells need the
// scroll value that the range allows.
void VTLCollectionView::layoutContent()
{
    QVector<qint64> counts;
    const qint64 count = m_content.size();
    for (qint64 s = 0; s < qint64(m_numSections); ++s)
        counts.append(VTLCollectionViewNumberOfItemsInSection(s, count, qint64(m_numSections)));
    m_gridLayout->prepare(counts, viewport()->width());
    m_listLayout->prepare(counts, viewport()->width());
    const double height = m_currentLayout->contentSize().height();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // A content height of 1000.4 in a viewport of 300 gives 1001 - 300 = 701. The cap at the
    // largest int comes before the conversion, which could not represent a bigger value; content
    // shorter than the viewport ends at 0.
    const double range = std::min(std::ceil(height) - viewport()->height(), double(std::numeric_limits<int>::max()));
    bar->setRange(0, int(std::max(0.0, range)));
    // Needed although setRange() can trigger scrolling: when the scroll value stays the same, no
    // scrollContentsBy() follows.
    updateVisibleCells();
}

// Brings the cells in line with the visible rectangle. Cells that left it go to the pool first, so
// the same pass can reuse them for rows that came in. Cells that stay keep their item and are only
// repositioned.
void VTLCollectionView::updateVisibleCells()
{
    const QRectF visible = visibleDocumentRect();
    QVector<VTLCollectionIndexPath> paths = m_currentLayout->pathsInRect(visible);
    QSet<qint64> wanted;
    wanted.reserve(paths.size());
    for (const VTLCollectionIndexPath& path : paths)
        wanted.insert(indexForPath(path));
    for (auto it = m_visibleCells.begin(); it != m_visibleCells.end();) {
        if (!wanted.contains(it.key())) {
            enqueueCell(it.value());
            it = m_visibleCells.erase(it);
        } else {
            ++it;
        }
    }
    const double offset = verticalScrollBar()->value();
    for (const VTLCollectionIndexPath& path : paths) {
        const qint64 index = indexForPath(path);
        VTLCollectionViewCell* cell = m_visibleCells.value(index);
        if (!cell) {
            cell = provideCell(index);
            // provideCell() refuses indexes outside the content, so such a path simply gets no
            // cell.
            if (!cell)
                continue;
            m_visibleCells.insert(index, cell);
        }
        const QRectF frame = m_currentLayout->frameForItem(path).translated(0, -offset);
        // Cells are children of the viewport, hence the subtracted scroll offset. The aligned
        // rectangle rounds outwards, so a fractional frame is fully covered.
        cell->setGeometry(frame.toAlignedRect());
        if (cell->isHidden())
            cell->show();
    }
    // Newly created cells are stacked above their siblings, so the drop marker and the rubber band
    // are lifted back on top.
    m_dropTargetView->raise();
    if (m_rubberBandView)
        m_rubberBandView->raise();
}

// The cache is indexed like the content and filled on demand; a null slot means the item has not
// been made yet. The index must lie within the content, which provideCell() checks. The cache
// keeps ownership of the returned item.
VTLCollectionViewItem* VTLCollectionView::cachedOrNewItem(qint64 index)
{
    if (m_itemCache.size() <= index)
        m_itemCache.resize(int(index) + 1);
    // A reference, so that the assignment below stores the new item in the cache itself.
    VTLCollectionViewItem*& slot = m_itemCache[int(index)];
    if (!slot)
        slot = newItemForRepresentedObject(m_content.at(int(index)));
    return slot;
}

// Prepares a cell for an index, from the pool if it can. The caller enters it in m_visibleCells,
// positions it and shows it.
VTLCollectionViewCell* VTLCollectionView::provideCell(qint64 index)
{
    if (index < 0 || index >= m_content.size())
        return nullptr;
    VTLCollectionViewItem* item = cachedOrNewItem(index);
    VTLCollectionViewCell* cell = m_cellPool.isEmpty() ? new VTLCollectionViewCell(viewport()) : m_cellPool.takeLast();
    cell->setCollectionView(this);
    const QRectF frame = m_currentLayout->frameForItem(pathForIndex(index));
    cell->resize(frame.size().toSize());
    cell->setSelected(m_selection.count(index) > 0);
    cell->setCollectionViewItem(item);
    // Set again because the item may come from a cache filled before setContent() changed the
    // object at this index: within a burst of reload requests the cache is emptied only at the
    // start.
    item->setRepresentedObject(m_content.at(int(index)));
    return cell;
}

// Does not touch m_visibleCells; the caller must remove the entry, or one cell would be both on
// screen and in the pool.
void VTLCollectionView::enqueueCell(VTLCollectionViewCell* cell)
{
    cell->prepareForReuse();
    cell->hide();
    m_cellPool.append(cell);
}

// Counts the items made, not the slots: a cache grown to 50 slots with 8 items in it gives 8.
int VTLCollectionView::itemCacheSize() const
{
    int made = 0;
    for (VTLCollectionViewItem* item : m_itemCache)
        made += item ? 1 : 0;
    return made;
}

// ---- Reloading

void VTLCollectionView::reloadData()
{
    if (!m_reloadTask) {
        // The item cache empties at the start of the burst; cells on screen keep showing their
        // items (retired, deleted at the reload) until then.
        for (VTLCollectionViewItem* item : qAsConst(m_itemCache)) {
            if (item)
                m_retiredItems.append(item);
        }
        m_itemCache.clear();
        QPointer<VTLCollectionView> self(this);
        m_reloadTask = VTLCollatedAsynchronousBlockTask::taskWithExpirationBlock(
            [self](VTLCollatedAsynchronousBlockTask& task) {
                // Fires on a worker: only the main queue touches the view.
                auto fired = task.shared_from_this();
                VTLDispatchQueue::main().async([self, fired] {
                    if (!self || self->m_reloadTask != fired)
                        return;
                    // Cleared before reloading, so that a reloadData() call made during the reload
                    // starts a new burst.
                    self->m_reloadTask.reset();
                    self->reloadDataImmediately();
                });
            });
    }
    m_reloadTask->updateCollationTimeout(kVTLCollectionViewReloadCollation);
}

void VTLCollectionView::reloadDataImmediately()
{
    ++m_reloadCount;
    // The cells go back to the pool before the retired items are deleted, since a cell on screen
    // may still show one of them. layoutContent() then fills the viewport again from the cache or
    // with new items.
    for (VTLCollectionViewCell* cell : qAsConst(m_visibleCells))
        enqueueCell(cell);
    m_visibleCells.clear();
    qDeleteAll(m_retiredItems);
    m_retiredItems.clear();
    layoutContent();
}

// Applies a changed item size without discarding items or recycling every cell, unlike
// reloadDataImmediately().
void VTLCollectionView::reload()
{
    m_gridLayout->setItemSize(m_itemSize);
    m_listLayout->setRowHeight(m_itemSize.height());
    layoutContent();
    const double offset = verticalScrollBar()->value();
    for (auto it = m_visibleCells.cbegin(); it != m_visibleCells.cend(); ++it)
        it.value()->setGeometry(
            m_currentLayout->frameForItem(pathForIndex(it.key())).translated(0, -offset).toAlignedRect());
}

// ---- Lookups

VTLCollectionViewItem* VTLCollectionView::itemAtIndex(qint64 index) const
{
    VTLCollectionViewCell* cell = m_visibleCells.value(index);
    return cell ? cell->collectionViewItem() : nullptr;
}

VTLCollectionViewItem* VTLCollectionView::itemAtPoint(const QPointF& documentPoint) const
{
    const auto path = m_currentLayout->pathAtPoint(documentPoint);
    return path ? itemAtIndex(indexForPath(*path)) : nullptr;
}

VTLCollectionViewItem* VTLCollectionView::itemForDragAtPoint(const QPointF& documentPoint) const
{
    const auto path = m_currentLayout->pathAtPoint(documentPoint);
    if (!path)
        return nullptr;
    // A point inside the frame but within 5 units of its edge hits no draggable item. A cell of
    // 100 by 80 at the origin can be dragged from (5, 5) to (95, 75).
    VTLCollectionViewCell* cell = m_visibleCells.value(indexForPath(*path));
    return cell && draggingAreaForCell(cell).contains(documentPoint) ? cell->collectionViewItem() : nullptr;
}

// Searches the cache, so items off screen are found too. Retired items have left it and give -1,
// even while a cell still shows them.
qint64 VTLCollectionView::indexForItem(const VTLCollectionViewItem* item) const
{
    for (int i = 0; i < m_itemCache.size(); ++i) {
        if (item && m_itemCache.at(i) == item)
            return i;
    }
    return -1;
}

qint64 VTLCollectionView::indexForRepresentedObject(const QVariant& object) const
{
    return m_content.indexOf(object);
}

QRectF VTLCollectionView::frameRectForItem(const VTLCollectionViewItem* item) const
{
    const qint64 index = indexForItem(item);
    if (index < 0)
        return QRectF();
    const QRectF frame = m_currentLayout->frameForItem(pathForIndex(index));
    // The thumbnail frame is relative to the item, so it is moved by the item's top left corner
    // into document coordinates. Items without one fall back to the whole cell frame.
    const QRectF thumbnail = item->frameForThumbnailImage();
    return thumbnail.isEmpty() ? frame : thumbnail.translated(frame.topLeft());
}

QRectF VTLCollectionView::rectForItemAtIndexPath(const VTLCollectionIndexPath& path) const
{
    // Both layouts place paths behind the last item where they would be (in the list, whole rows
    // further down), which is where the drop marker goes.
    return m_currentLayout->frameForItem(path);
}

QVector<VTLCollectionIndexPath> VTLCollectionView::indexPathsForItemsInSelectionRect(const QRectF& rect) const
{
    return m_currentLayout->pathsInRect(rect);
}

QRectF VTLCollectionView::draggingAreaForCell(const VTLCollectionViewCell* cell) const
{
    const qint64 index = indexOfCell(cell);
    if (index < 0)
        return QRectF();
    return m_currentLayout->frameForItem(pathForIndex(index)).adjusted(5, 5, -5, -5);
}

VTLCollectionViewCell* VTLCollectionView::cellAtIndex(qint64 index) const
{
    return m_visibleCells.value(index);
}
