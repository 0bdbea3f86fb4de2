// Drag and drop of the collection view: dragging items out, the drop location and marker while a
// drag hovers, accepting drops, and reordering when a drag of the view's own items ends on it.
#include "foundation/VTLArrayAdditions.h"
#include "foundation/VTLAssignIfChanged.h"
#include "ui/VTLCollectionView.h"
#include "ui/VTLCollectionViewItem.h"
#include "ui/VTLDraggingInfo.h"

#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>

namespace {

// Within this distance of the visible top or bottom edge a hovering drag scrolls.
constexpr double kVTLCollectionDragAutoscrollMargin = 30.0;

// The cell whose drag session runs now (QDrag's source, also for drags that a test delivers
// itself, whose events carry no source).
QPointer<QObject>& vtlCollectionCurrentDragSource()
{
    // A guarded pointer: if the cell is destroyed while its drag runs, later drag events see no
    // source instead of a dangling one.
    static QPointer<QObject> source;
    return source;
}

} // namespace

// ---- Dragging item

QStringList VTLPasteboardDraggingItemPasteboardWriter::writableTypes() const
{
    return m_item ? m_item->types() : QStringList();
}

// Undefined, unlike a JSON null, says that there is no item or that it does not hold the type.
QJsonValue VTLPasteboardDraggingItemPasteboardWriter::pasteboardPropertyListForType(const QString& type) const
{
    if (!m_item || !m_item->hasType(type))
        return QJsonValue(QJsonValue::Undefined);
    return m_item->propertyListForType(type);
}

std::unique_ptr<VTLPasteboardDraggingItem> VTLPasteboardDraggingItem::create(const VTLPasteboardPtr& item)
{
    if (!item)
        return nullptr;
    return std::make_unique<VTLPasteboardDraggingItem>(item);
}

// The result is given to QDrag::setMimeData, which takes ownership, so it has to be an object that
// nobody else deletes. Without an item it is empty, never null.
QMimeData* VTLPasteboardDraggingItem::mimeData() const
{
    const VTLPasteboardPtr item = m_writer.pasteboardItem();
    return item ? item->mimeDataForDrag() : new QMimeData;
}

// ---- Drop target view

VTLCollectionViewDropTargetView::VTLCollectionViewDropTargetView(QWidget* parent) : QWidget(parent)
{
    // The marker lies over the cells, so mouse events have to pass through it to what is below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

// Called on hover updates and on each hide, so it repaints only when the state really changes.
void VTLCollectionViewDropTargetView::setSelected(bool selected)
{
    if (VTLAssignIfChanged(m_selected, selected))
        update();
}

void VTLCollectionViewDropTargetView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    // The ring spans x 4 to 10 and y 2 to 8, so its centre is at y = 5. The line starts at its
    // right edge on that height and runs to the end of the widget.
    const QRectF ring(4, 2, 6, 6);
    const QLineF line(10, 5, width(), 5);
    // The white strokes are 4 wide and the blue ones drawn over them 2 wide, which leaves a white
    // edge of 1 on either side. The white has to be painted first.
    if (m_selected) {
        painter.setPen(QPen(Qt::white, 4));
        painter.drawEllipse(ring);
        painter.drawLine(line);
    }
    painter.setPen(QPen(QColor::fromRgbF(0.24, 0.35, 0.83), 2));
    painter.drawEllipse(ring);
    painter.drawLine(line);
}

// ---- Settings

VTLCollectionViewDraggingDelegate* VTLCollectionView::draggingDelegate() const
{
    // A delegate that is a QObject and was destroyed drops out.
    if (m_draggingDelegate && (!m_delegateIsObject || m_draggingDelegateObject))
        return m_draggingDelegate;
    // The view implements the delegate interface itself, so callers get a usable delegate without
    // testing for null.
    return const_cast<VTLCollectionView*>(this);
}

// The flag tells apart two cases in which the guarded pointer is null: a delegate that never was a
// QObject, which stays in use, and a QObject that was destroyed, which is dropped. A delegate that
// is not a QObject must be replaced here before it goes away.
void VTLCollectionView::setDraggingDelegate(VTLCollectionViewDraggingDelegate* delegate)
{
    m_draggingDelegate = delegate == this ? nullptr : delegate;
    m_draggingDelegateObject = dynamic_cast<QObject*>(m_draggingDelegate);
    m_delegateIsObject = m_draggingDelegateObject != nullptr;
}

// One mask serves both local and other destinations. beginDrag sets it back to copy once the
// delegate has allowed the drag and copies it into the session after the write and image calls, so
// a mask set before the drag does not reach the session.
void VTLCollectionView::setDraggingSourceOperationMask(Qt::DropActions mask, bool forLocal)
{
    Q_UNUSED(forLocal)
    m_dragOperation = mask;
}

QString VTLCollectionView::draggingPasteboardType() const
{
    return kVTLPasteboardNameDrag;
}

// ---- The view's own answers

bool VTLCollectionView::collectionViewWriteItemsAtIndexesToPasteboard(VTLCollectionView* view,
                                                                      const VTLCollectionIndexSet& indexes,
                                                                      VTLPasteboard* pasteboard)
{
    Q_UNUSED(view)
    if (!pasteboard)
        return false;
    QJsonArray objects;
    QStringList strings;
    for (qint64 index : indexes) {
        // Indexes past the content, for example from a selection older than the content, are
        // skipped.
        if (index < 0 || index >= m_content.size())
            continue;
        const QVariant object = m_content.at(int(index));
        const QJsonValue value = QJsonValue::fromVariant(object);
        // Objects without a JSON form leave no gap, so a position in the array need not match a
        // position in `indexes`.
        if (!value.isNull() && !value.isUndefined())
            objects.append(value);
        if (object.userType() == QMetaType::QString)
            strings.append(object.toString());
    }
    // Cleared before writing, so that types of an earlier drag do not stay beside the new ones.
    pasteboard->clearContents();
    if (!objects.isEmpty())
        pasteboard->setPropertyList(objects, kVTLCollectionViewItemsPasteboardType);
    if (!strings.isEmpty())
        pasteboard->setString(strings.join(QLatin1Char('\n')), QStringLiteral("public.utf8-plain-text"));
    // True even when no object could be written; beginDrag notices the empty pasteboard by its
    // types and starts no session.
    return true;
}

// One image stands for the whole drag, that of the first index. A null image is a valid answer:
// beginDrag then draws the cell instead.
QImage VTLCollectionView::collectionViewDraggingImageForItemsAtIndexes(VTLCollectionView* view,
                                                                       const VTLCollectionIndexSet& indexes,
                                                                       QMouseEvent* event, QPointF* offset)
{
    Q_UNUSED(view) Q_UNUSED(event) Q_UNUSED(offset)
    if (indexes.empty() || *indexes.begin() >= m_content.size())
        return QImage();
    return VTLCollectionViewItem::imageFromObject(m_content.at(int(*indexes.begin())));
}

// Copy wins over move and move over link, so a mask of copy and move answers copy. The pointers
// are not read, which matters because prepareForDragOperation and performDragOperation pass null
// for the index and the operation; a delegate that overrides this has to cope with that too.
Qt::DropAction VTLCollectionView::collectionViewValidateDrop(VTLCollectionView* view, VTLDraggingInfo* info,
                                                             qint64* proposedIndex,
                                                             VTLCollectionViewDropOperation* dropOperation)
{
    Q_UNUSED(view) Q_UNUSED(info) Q_UNUSED(proposedIndex) Q_UNUSED(dropOperation)
    if (m_dragOperation & Qt::CopyAction)
        return Qt::CopyAction;
    if (m_dragOperation & Qt::MoveAction)
        return Qt::MoveAction;
    if (m_dragOperation & Qt::LinkAction)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

// Inserts nothing; the answer only lets performDragOperation go on to its reload. Taking the data
// over is up to an override.
bool VTLCollectionView::collectionViewAcceptDrop(VTLCollectionView* view, VTLDraggingInfo* info, qint64 index,
                                                 VTLCollectionViewDropOperation dropOperation)
{
    Q_UNUSED(view) Q_UNUSED(info) Q_UNUSED(index) Q_UNUSED(dropOperation)
    return true;
}

// ---- Dragging out

QImage VTLCollectionView::defaultDragImage(VTLCollectionViewCell* cell) const
{
    // Only the children are rendered, without the cell's own background, so what they leave free
    // stays transparent until the compositing below.
    if (!cell || cell->size().isEmpty())
        return QImage();
    QImage image(cell->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    cell->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // White at the image's alpha, composited destination-atop: the whole image takes that
    // opacity and its transparent parts turn a faint white.
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationAtop);
    // With 0.35 an opaque pixel keeps its colour at 35% opacity, and an empty one becomes white at
    // 35%. The bound is needed because QColor rejects components outside 0 to 1.
    painter.fillRect(image.rect(), QColor::fromRgbF(1, 1, 1, qBound(0.0, m_dragImageAlpha, 1.0)));
    return image;
}

// Returns true once a session has run, whatever its result, and false when none started: the press
// was outside an item's inner area, the delegate refused, nothing was written or there is no
// image. With QDrag the call blocks in a nested event loop until the drop, so content, cells and
// even the view may change meanwhile.
bool VTLCollectionView::beginDrag(VTLCollectionViewCell* cell, QMouseEvent* event)
{
    // The item pressed is dragged: a program that lags behind the pointer may read the first move
    // only once it is over another item.
    const QPointF point = m_mouseDownPoint;
    std::optional<qint64> hit;
    if (const auto path = m_currentLayout->pathAtPoint(point)) {
        const qint64 index = indexForPath(*path);
        // The outer 5 units of an item do not start a drag: in a frame from 0 to 240 the press has
        // to lie between 5 and 235.
        if (m_currentLayout->frameForItem(*path).adjusted(5, 5, -5, -5).contains(point))
            hit = index;
    }
    if (!hit) {
        m_draggedIndexes.clear();
        return false;
    }
    if (m_selection.count(*hit)) {
        // With 2, 3 and 7 selected, a press on 3 reduces the selection to 3 and drags that alone.
        // If the cell no longer has an index, the index found under the press is used.
        if (m_singleItemDrag && m_selection.size() > 1) {
            const qint64 clicked = indexOfCell(cell);
            applySelection({clicked >= 0 ? clicked : *hit}, false);
        }
        m_draggedIndexes = m_selection;
    } else {
        // An unselected item is dragged alone and the selection stays as it is.
        m_draggedIndexes = {*hit};
    }
    // Kept in the order of m_draggedIndexes, because reorderAfterDrag compares the two in step. An
    // index past the end gives an invalid QVariant rather than a failure.
    m_draggedObjects.clear();
    for (qint64 index : m_draggedIndexes)
        m_draggedObjects << m_content.value(int(index));
    // An info left from an earlier drop or paste may be gone; this drag brings its own.
    m_draggingInfo = nullptr;
    VTLCollectionViewDraggingDelegate* delegate = draggingDelegate();
    if (!delegate->collectionViewCanDragItemsAtIndexes(this, m_draggedIndexes, event))
        return false;
    // Done only after the delegate has agreed, so a refusal leaves the mouse selection and the
    // operation mask untouched.
    m_mouseSelection.dragStarted();
    m_dragOperation = Qt::CopyAction;
    m_draggingPasteboard = VTLPasteboard::pasteboardWithName(draggingPasteboardType());
    if (!m_draggingPasteboard
        || !delegate->collectionViewWriteItemsAtIndexesToPasteboard(this, m_draggedIndexes, m_draggingPasteboard.get()))
        return false;

    // The cell of the pressed item, which may differ from the one that got the move event; that
    // one is the fallback when the pressed item has no cell on screen.
    VTLCollectionViewCell* sourceCell = m_visibleCells.value(*hit, cell);
    QPointF offset;
    QImage image = delegate->collectionViewDraggingImageForItemsAtIndexes(this, m_draggedIndexes, event, &offset);
    if (image.isNull())
        image = defaultDragImage(sourceCell);
    if (image.isNull() || m_draggingPasteboard->types().isEmpty())
        return false;

    VTLCollectionViewDraggingSession session;
    session.item = VTLPasteboardDraggingItem::create(m_draggingPasteboard);
    const QPointF mouse = mapFromGlobal(event->globalPos());
    // Centres the image on the pointer, then shifts it by the offset, whose y counts upwards. With
    // the pointer at (100, 100), an 80 x 60 image and an offset of (10, 5), the top left is (70,
    // 65), and the hot spot set below becomes (30, 35).
    session.item->setDraggingFrame(QRectF(mouse.x() - image.width() / 2.0 + offset.x(),
                                          mouse.y() - image.height() / 2.0 - offset.y(), image.width(),
                                          image.height()),
                                   image);
    session.source = sourceCell;
    session.draggedIndexes = m_draggedIndexes;
    session.screenPoint = event->globalPos();
    session.operationMask = m_dragOperation;

    // The session is complete here, but its item and mask are read only afterwards, so changes the
    // delegate makes to them still take effect.
    delegate->collectionViewDraggingSessionWillBegin(this, &session, session.screenPoint, m_draggedIndexes);
    // The view can be deleted while the session runs; after it, members may be touched only if
    // this pointer is still set.
    QPointer<VTLCollectionView> self(this);
    QPointer<QObject>& current = vtlCollectionCurrentDragSource();
    current = sourceCell;
    Qt::DropAction result = Qt::IgnoreAction;
    if (m_sessionRunner) {
        result = m_sessionRunner(this, session);
    } else {
        auto* drag = new QDrag(sourceCell);
        drag->setMimeData(session.item->mimeData());
        drag->setPixmap(QPixmap::fromImage(image));
        drag->setHotSpot((mouse - session.item->draggingFrame().topLeft()).toPoint());
        // Our own destinations may answer move (a reorder) whatever the offered operations.
        result = drag->exec(session.operationMask | Qt::MoveAction, Qt::CopyAction);
    }
    // Cleared as soon as the session is over, or the next drag from elsewhere would be taken for
    // one of the view's own.
    current = nullptr;
    if (self)
        draggingSessionEnded(session, QCursor::pos(), result);
    return true;
}

// ---- Destination

bool VTLCollectionView::viewIsOwnSource(const QObject* source) const
{
    // beginDrag names a cell as the source, not the view, so a cell counts as own when it belongs
    // to this view. Cells of another collection view do not.
    if (!source)
        return false;
    if (source == this)
        return true;
    const auto* cell = qobject_cast<const VTLCollectionViewCell*>(source);
    return cell && cell->collectionView() == this;
}

bool VTLCollectionView::infoCarriesAcceptedTypes(VTLDraggingInfo* info) const
{
    // A reorder works from the dragged indexes and not from the pasteboard, so the types do not
    // matter for own drags. For others an empty type list accepts nothing.
    if (viewIsOwnSource(info->draggingSource()))
        return true;
    const VTLPasteboardPtr pasteboard = info->draggingPasteboard();
    const QStringList types = registeredDraggingTargetTypes();
    return pasteboard && !types.isEmpty() && !pasteboard->availableTypeFromArray(types).isNull();
}

// One step per call. With 100 to 500 visible, a point above 130 scrolls up and one below 470
// scrolls down.
void VTLCollectionView::autoscrollWhileDragging(const QPointF& documentPoint)
{
    if (m_disableAutoscroll)
        return;
    const QRectF visible = visibleDocumentRect();
    if (documentPoint.y() < visible.top() + kVTLCollectionDragAutoscrollMargin)
        scrollStep(false);
    else if (documentPoint.y() > visible.bottom() - kVTLCollectionDragAutoscrollMargin)
        scrollStep(true);
}

// Forgetting the last location makes the first draggingUpdated ask the delegate even at the point
// where the previous drag ended. The mouse flags are cleared because a drag over the view takes
// the place of a rubber band.
Qt::DropAction VTLCollectionView::draggingEntered(VTLDraggingInfo* info)
{
    m_mouseIsDragging = false;
    m_selectionSessionStarted = false;
    m_draggingInfo = info;
    m_lastDragLocation.reset();
    for (Qt::DropAction action : {Qt::CopyAction, Qt::MoveAction, Qt::LinkAction}) {
        if (m_dragOperation & action)
            return action;
    }
    return Qt::IgnoreAction;
}

// Finds the drop location under the pointer, lets the delegate accept or change it, and stores the
// outcome in m_dropIndex and m_dropAnswer. performDragOperation, dropEvent and
// draggingSessionEnded read these later, so a direct caller has to run this before performing the
// drop.
Qt::DropAction VTLCollectionView::draggingUpdated(VTLDraggingInfo* info)
{
    m_draggingInfo = info;
    QWidget* window = info->draggingDestinationWindow() ? info->draggingDestinationWindow() : this->window();
    const QPointF point = documentPointFromViewport(viewport()->mapFrom(window, info->draggingLocation().toPoint()));
    // Comes before the test for an unchanged point, so a pointer held near an edge goes on
    // scrolling with each call.
    autoscrollWhileDragging(point);
    const auto location = VTLCollectionViewDropLocationForPoint(*m_currentLayout, point);
    // Same document point as last time: the delegate is not asked again and the previous answer
    // holds.
    if (m_lastDragLocation && *m_lastDragLocation == point)
        return m_dropAnswer;
    m_lastDragLocation = point;
    // Without a location the index is the one after the last item, 5 for five items.
    const qint64 e = location ? indexForPath(location->path) : qint64(m_content.size());
    m_dropTargetView->setSelected(m_selection.count(m_dropIndex) || m_selection.count(m_dropIndex - 1));

    VTLCollectionViewDraggingDelegate* delegate = draggingDelegate();
    delegate->collectionViewUpdateDraggingItemsForDrag(this, info);
    // The delegate sees -1 when there is no location and may write its own index and operation
    // through the pointers.
    qint64 proposed = location ? e : -1;
    VTLCollectionViewDropOperation operation = location ? location->operation : kVTLCollectionViewDropOn;
    const Qt::DropAction answer = delegate->collectionViewValidateDrop(this, info, &proposed, &operation);
    // If there is no location and the delegate proposes 3, the marker goes to item 3 of section 0.
    // If it leaves -1, the index becomes 0 and no marker is shown. A stored index of at least 0 is
    // what later marks the drop as possible.
    if (answer != Qt::IgnoreAction) {
        m_dropAnswer = answer;
        std::optional<VTLCollectionIndexPath> path;
        if (location)
            path = location->path;
        else if (proposed > 0)
            path = VTLCollectionIndexPath{0, proposed};
        if (proposed < 0)
            proposed = 0;
        if (path)
            showDropTargetView(VTLCollectionIndexPath{path->section, proposed});
        else
            hideDropTargetView();
        m_dropIndex = proposed;
        return answer;
    }
    // The delegate refused. A drag with a source, one from inside the program, is still answered
    // with move over a location, and prepareForDragOperation decides at the drop. Other drags are
    // ignored and lose the marker.
    m_dropIndex = e;
    if (location && info->draggingSource()) {
        m_dropAnswer = Qt::MoveAction;
        return Qt::MoveAction;
    }
    m_dropAnswer = Qt::IgnoreAction;
    hideDropTargetView();
    return Qt::IgnoreAction;
}

// With the index back at -2, a drag of the view's own items that is released outside it changes no
// order in draggingSessionEnded.
void VTLCollectionView::draggingExited(VTLDraggingInfo* info)
{
    Q_UNUSED(info)
    m_draggingInfo = nullptr;
    m_dropIndex = -2;
    m_lastDragLocation.reset();
    hideDropTargetView();
}

void VTLCollectionView::draggingEnded(VTLDraggingInfo* info)
{
    // Only the view's own drag needs the info until its session ends; a caller's (a paste's
    // context) may be gone right after this.
    if (!info || !viewIsOwnSource(info->draggingSource()))
        m_draggingInfo = nullptr;
    hideDropTargetView();
    m_lastDragLocation.reset();
    // A reorder still needs the drop index when the session ends.
    if (!m_reorderable)
        m_dropIndex = -2;
}

// A drag without a source passes at once, since performDragOperation asks the delegate about it.
// One with a source needs a location in a reorderable view or else the delegate's consent. A
// refusal also clears the drop index, so that no reorder follows.
bool VTLCollectionView::prepareForDragOperation(VTLDraggingInfo* info)
{
    info->setAnimatesToDestination(true);
    QWidget* window = info->draggingDestinationWindow() ? info->draggingDestinationWindow() : this->window();
    const QPointF point = documentPointFromViewport(viewport()->mapFrom(window, info->draggingLocation().toPoint()));
    const auto location = VTLCollectionViewDropLocationForPoint(*m_currentLayout, point);
    if (!info->draggingSource())
        return true;
    if (location && m_reorderable)
        return true;
    if (draggingDelegate()->collectionViewValidateDrop(this, info, nullptr, nullptr) != Qt::IgnoreAction)
        return true;
    m_dropIndex = -2;
    return false;
}

bool VTLCollectionView::performDragOperation(VTLDraggingInfo* info)
{
    // Nothing is moved yet: the answer only says whether the drop counts. The reorder waits for
    // draggingSessionEnded, which is why m_draggingInfo is left set here.
    if (viewIsOwnSource(info->draggingSource()))
        return m_reorderable;
    VTLCollectionViewDraggingDelegate* delegate = draggingDelegate();
    // The order matters: the delegate is asked to accept, and so perhaps to change its data, only
    // with a valid index and after it has validated the drop again.
    if (m_dropIndex >= 0 && delegate->collectionViewValidateDrop(this, info, nullptr, nullptr) != Qt::IgnoreAction
        && delegate->collectionViewAcceptDrop(this, info, m_dropIndex, kVTLCollectionViewDropOn)) {
        m_draggingInfo = nullptr;
        reloadData();
        return true;
    }
    m_draggingInfo = nullptr;
    return false;
}

void VTLCollectionView::draggingSessionEnded(VTLCollectionViewDraggingSession& session, const QPointF& screenPoint,
                                             Qt::DropAction operation)
{
    VTLCollectionViewDraggingDelegate* delegate = draggingDelegate();
    // Dropping items 2 and 3 at index 2 is left alone, as they already start there. An index equal
    // to the content size is valid and means after the last item.
    if (m_reorderable && m_dropIndex >= 0 && !m_draggedIndexes.empty()
        && delegate->collectionViewValidateDrop(this, m_draggingInfo, nullptr, nullptr) != Qt::IgnoreAction
        && m_dropIndex != *m_draggedIndexes.begin() && m_dropIndex <= m_content.size())
        reorderAfterDrag();
    // The drop state is cleared only after the reorder, which reads m_dropIndex, and before the
    // delegate's call, which therefore finds the new order and no drop location.
    m_draggingInfo = nullptr;
    m_eventInfo.reset();
    m_dropIndex = -2;
    m_lastDragLocation.reset();
    hideDropTargetView();
    session.endPoint = screenPoint;
    delegate->collectionViewDraggingSessionEnded(this, &session, screenPoint, operation);
}

void VTLCollectionView::reorderAfterDrag()
{
    // New content that arrived while the drag ran (an import, a reload) may hold other objects
    // at the dragged indexes: then nothing is moved rather than the wrong items.
    std::set<int> from;
    int k = 0;
    for (qint64 index : m_draggedIndexes) {
        // For indexes 1 and 4, content 1 is compared with the first saved object and content 4
        // with the second. One mismatch ends the method before anything has been changed.
        if (index < 0 || index >= m_content.size() || k >= m_draggedObjects.size()
            || !(m_content.at(int(index)) == m_draggedObjects.at(k)))
            return;
        from.insert(int(index));
        ++k;
    }
    std::set<int> moved;
    // `moved` receives the indexes where the objects ended up, which become the selection below.
    // If it is empty, nothing moved and no signal goes out.
    const QVariantList content = VTLArrayMoveItemIndexes(m_content, from, int(m_dropIndex), &moved);
    if (moved.empty())
        return;
    // The cache is brought to the length of the content, with null for items not made yet, and
    // then gets the same move. So each item stays with its object and none has to be made anew.
    m_itemCache.resize(m_content.size());
    m_itemCache = VTLArrayMoveItemIndexes(m_itemCache.toList(), from, int(m_dropIndex)).toVector();
    m_content = content;
    // Hook and signal come after m_content is replaced but before the selection is, so a receiver
    // that reads selectionIndexes here still gets the old indexes.
    contentDidChange();
    emit contentReordered(m_draggedIndexes, m_dropIndex, m_content);
    VTLCollectionIndexSet selection;
    for (int index : moved)
        selection.insert(index);
    // The old indexes now stand for other objects, so they are dropped before the moved items are
    // selected at their new places.
    m_selection.clear();
    applySelection(selection, false);
    // Not the coalesced reload: the cells should show the new order before the delegate hears that
    // the session ended.
    reloadDataImmediately();
}

// ---- Marker

void VTLCollectionView::showDropTargetView(const VTLCollectionIndexPath& path)
{
    if (!m_showsDropTargetView)
        return;
    const QRectF r = rectForItemAtIndexPath(path);
    // From document to viewport coordinates: an item top at 600 with the scroll bar at 450 lies at
    // 150.
    const QRectF frame = VTLCollectionViewDropMarkerFrame(r).translated(0, -verticalScrollBar()->value());
    m_dropTargetView->setGeometry(frame.toAlignedRect());
    m_dropTargetView->show();
    m_dropTargetView->raise();
}

void VTLCollectionView::hideDropTargetView()
{
    // The highlight is reset too, so the marker starts plain when it is next shown.
    m_dropTargetView->hide();
    m_dropTargetView->setSelected(false);
}

// ---- Drag events of the viewport

void VTLCollectionView::dragEnterEvent(QDragEnterEvent* event)
{
    auto info = std::make_shared<VTLDropEventDraggingInfo>(event, viewport(), VTLDropEventDraggingInfo::nextSequenceNumber(),
                                                           vtlCollectionCurrentDragSource().data());
    // A refused drag leaves no m_eventInfo from this event, and the move and drop handlers ignore
    // events when they find none.
    if (!infoCarriesAcceptedTypes(info.get())) {
        event->ignore();
        return;
    }
    m_eventInfo = info;
    const Qt::DropAction action = draggingEntered(info.get());
    event->setDropAction(action);
    // Accepted even when the action is ignore, because Qt sends move events only after an accepted
    // enter. dragMoveEvent then decides point by point.
    event->accept();
}

void VTLCollectionView::dragMoveEvent(QDragMoveEvent* event)
{
    const auto info = std::static_pointer_cast<VTLDropEventDraggingInfo>(m_eventInfo);
    if (!info) {
        event->ignore();
        return;
    }
    // One info object serves the whole drag and is updated in place, so m_draggingInfo stays valid
    // between events as long as m_eventInfo holds it.
    info->update(event, viewport());
    const Qt::DropAction action = draggingUpdated(info.get());
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void VTLCollectionView::dragLeaveEvent(QDragLeaveEvent* event)
{
    Q_UNUSED(event)
    if (const auto info = m_eventInfo)
        draggingExited(info.get());
    m_eventInfo.reset();
}

void VTLCollectionView::dropEvent(QDropEvent* event)
{
    const auto info = std::static_pointer_cast<VTLDropEventDraggingInfo>(m_eventInfo);
    if (!info) {
        event->ignore();
        return;
    }
    info->update(event, viewport());
    // A refused preparation skips the drop itself, but draggingEnded runs in either case, so the
    // marker is always taken down.
    const bool done = prepareForDragOperation(info.get()) && performDragOperation(info.get());
    draggingEnded(info.get());
    if (!done) {
        event->ignore();
        return;
    }
    // Reports the last hover answer to the source. A drop that was taken needs a real action, so
    // ignore is replaced by copy.
    event->setDropAction(m_dropAnswer != Qt::IgnoreAction ? m_dropAnswer : Qt::CopyAction);
    event->accept();
    // A drag from elsewhere is over now; the view's own drag ends when its session does.
    if (!viewIsOwnSource(info->draggingSource()))
        m_eventInfo.reset();
}
