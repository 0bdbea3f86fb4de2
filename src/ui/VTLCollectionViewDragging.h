// The drag-and-drop parts of the collection view: the decisions a controller takes
// (VTLCollectionViewDraggingDelegate; the view answers them itself until another delegate is
// set), the dragging item that carries the drag pasteboard's content into a QDrag, the
// description of one drag session, and the insertion marker.
#pragma once

#include "platform/VTLPasteboard.h"
#include "ui/VTLCollectionViewLayout.h"
#include "ui/VTLCollectionViewSelection.h"

#include <QImage>
#include <QJsonValue>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QWidget>
#include <memory>

class QMimeData;
class QMouseEvent;
class VTLCollectionView;
class VTLCollectionViewCell;
class VTLDraggingInfo;

// Offers exactly one pasteboard's content (its "item"): its types, and for each its data.
class VTLPasteboardDraggingItemPasteboardWriter
{
public:
    explicit VTLPasteboardDraggingItemPasteboardWriter(VTLPasteboardPtr item) : m_item(std::move(item)) {}
    VTLPasteboardPtr pasteboardItem() const { return m_item; }
    void setPasteboardItem(const VTLPasteboardPtr& item) { m_item = item; }
    QStringList writableTypes() const;
    // The item's property list for the type; undefined when it lacks the type.
    QJsonValue pasteboardPropertyListForType(const QString& type) const;

private:
    VTLPasteboardPtr m_item;
};

// The one dragging item of a drag out of a collection view.
class VTLPasteboardDraggingItem
{
public:
    // nullptr for a null item.
    static std::unique_ptr<VTLPasteboardDraggingItem> create(const VTLPasteboardPtr& item);
    explicit VTLPasteboardDraggingItem(VTLPasteboardPtr item) : m_writer(std::move(item)) {}

    const VTLPasteboardDraggingItemPasteboardWriter& pasteboardWriter() const { return m_writer; }
    QRectF draggingFrame() const { return m_frame; }
    QImage imageContents() const { return m_image; }
    void setDraggingFrame(const QRectF& frame, const QImage& contents)
    {
        m_frame = frame;
        m_image = contents;
    }
    // A new copy of the content for a QDrag (which takes ownership).
    QMimeData* mimeData() const;

private:
    VTLPasteboardDraggingItemPasteboardWriter m_writer;
    QRectF m_frame;
    QImage m_image;
};

// One drag out of the view: what is dragged, from which cell, and how it ended.
struct VTLCollectionViewDraggingSession
{
    std::unique_ptr<VTLPasteboardDraggingItem> item;
    QPointer<VTLCollectionViewCell> source;
    VTLCollectionIndexSet draggedIndexes;
    QPointF screenPoint;
    QPointF endPoint;
    Qt::DropActions operationMask = Qt::CopyAction;
};

class VTLCollectionViewDraggingDelegate
{
public:
    virtual ~VTLCollectionViewDraggingDelegate() = default;
    // false ends the drag attempt.
    virtual bool collectionViewCanDragItemsAtIndexes(VTLCollectionView* view, const VTLCollectionIndexSet& indexes,
                                                     QMouseEvent* event)
    {
        Q_UNUSED(view) Q_UNUSED(indexes) Q_UNUSED(event)
        return true;
    }
    // false ends the drag attempt; writing nothing leaves nothing to drag.
    virtual bool collectionViewWriteItemsAtIndexesToPasteboard(VTLCollectionView* view,
                                                               const VTLCollectionIndexSet& indexes,
                                                               VTLPasteboard* pasteboard)
    {
        Q_UNUSED(view) Q_UNUSED(indexes) Q_UNUSED(pasteboard)
        return true;
    }
    // Not called by the view (promised files are the delegate's own business).
    virtual QStringList collectionViewNamesOfPromisedFilesDroppedAtDestination(VTLCollectionView* view,
                                                                               const QString& destination,
                                                                               const VTLCollectionIndexSet& indexes)
    {
        Q_UNUSED(view) Q_UNUSED(destination) Q_UNUSED(indexes)
        return {};
    }
    // A null image asks for the default image; the offset moves the image.
    virtual QImage collectionViewDraggingImageForItemsAtIndexes(VTLCollectionView* view,
                                                                const VTLCollectionIndexSet& indexes,
                                                                QMouseEvent* event, QPointF* offset)
    {
        Q_UNUSED(view) Q_UNUSED(indexes) Q_UNUSED(event) Q_UNUSED(offset)
        return {};
    }
    // Every delegate answers this. On a location update both pointers are given and may be
    // changed; before and at the drop, and when a reorder ends, both are nullptr.
    virtual Qt::DropAction collectionViewValidateDrop(VTLCollectionView* view, VTLDraggingInfo* info,
                                                      qint64* proposedIndex,
                                                      VTLCollectionViewDropOperation* dropOperation) = 0;
    // A drop from outside the view at the drop index; the default (not implemented) refuses.
    virtual bool collectionViewAcceptDrop(VTLCollectionView* view, VTLDraggingInfo* info, qint64 index,
                                          VTLCollectionViewDropOperation dropOperation)
    {
        Q_UNUSED(view) Q_UNUSED(info) Q_UNUSED(index) Q_UNUSED(dropOperation)
        return false;
    }
    virtual void collectionViewDraggingSessionWillBegin(VTLCollectionView* view,
                                                        VTLCollectionViewDraggingSession* session,
                                                        const QPointF& screenPoint,
                                                        const VTLCollectionIndexSet& indexes)
    {
        Q_UNUSED(view) Q_UNUSED(session) Q_UNUSED(screenPoint) Q_UNUSED(indexes)
    }
    virtual void collectionViewDraggingSessionEnded(VTLCollectionView* view, VTLCollectionViewDraggingSession* session,
                                                    const QPointF& screenPoint, Qt::DropAction operation)
    {
        Q_UNUSED(view) Q_UNUSED(session) Q_UNUSED(screenPoint) Q_UNUSED(operation)
    }
    virtual void collectionViewUpdateDraggingItemsForDrag(VTLCollectionView* view, VTLDraggingInfo* info)
    {
        Q_UNUSED(view) Q_UNUSED(info)
    }
};

// The insertion marker: a ring and a line along the top edge of the item a drop would go before.
// It never takes the mouse.
class VTLCollectionViewDropTargetView : public QWidget
{
    Q_OBJECT
public:
    explicit VTLCollectionViewDropTargetView(QWidget* parent = nullptr);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    static double suggestedHeight() { return kVTLCollectionViewDropMarkerHeight; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected = false;
};
