// The one collection view of the system: a scrolling grid or vertical list of represented objects
// (`content`), selected with the mouse, the rubber band (grid only) and the keyboard, dragged out
// and dropped on (see VTLCollectionViewDragging.h). Controllers follow `selectionIndexes` and the
// content through the signals (in place of bindings) or set them directly.
//
// Only the items on screen have cells: cells are children of the viewport, recycled through a
// pool, and each hosts the view of the item made for its represented object. Items are made once
// per object and kept (the item cache) until the next reload. Reload requests are coalesced:
// a burst of reloadData() calls less than 15 ms apart gives one reload 15 ms after the last.
//
// Mouse selection (VTLCollectionViewSelection.h) is decided at the press and applied at the
// release; Ctrl toggles, Shift extends. A drag from empty space, or from an unselected item
// outside its image, draws the rubber band in the grid. Main thread only.
#pragma once

#include "ui/VTLCollectionViewDragging.h"
#include "ui/VTLCollectionViewLayout.h"
#include "ui/VTLCollectionViewSelection.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QHash>
#include <QPointer>
#include <QSizeF>
#include <QTimer>
#include <QVariantList>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

class VTLCollatedAsynchronousBlockTask;
class VTLCollectionViewCell;
class VTLCollectionViewItem;
class VTLEditingSelectionRectangleLayer;
class VTLLayerEncapsulatingView;

// The type the view's own writer puts the represented objects under (a JSON array of those that
// have a JSON form); strings also go as plain text.
extern const QString kVTLCollectionViewItemsPasteboardType;  // "vtlCollectionViewItemsPBoard"
// Item sides are kept within 0 ... this.
inline constexpr double kVTLCollectionViewMaxItemSide = 4096.0;

class VTLCollectionView : public QAbstractScrollArea, public VTLCollectionViewDraggingDelegate
{
    Q_OBJECT
public:
    explicit VTLCollectionView(QWidget* parent = nullptr);
    ~VTLCollectionView() override;

    // ---- Content and items
    QVariantList content() const { return m_content; }
    void setContent(const QVariantList& content);
    // The prototype's class makes one item per object; the view owns the prototype.
    VTLCollectionViewItem* itemPrototype() const { return m_prototype.get(); }
    void setItemPrototype(VTLCollectionViewItem* prototype);
    // Hook: a new item for the object (the caller owns it).
    virtual VTLCollectionViewItem* newItemForRepresentedObject(const QVariant& object);

    QSizeF itemSize() const { return m_itemSize; }
    void setItemSize(const QSizeF& size);
    QSizeF minItemSize() const { return m_itemSize; }
    void setMinItemSize(const QSizeF& size) { setItemSize(size); }
    QSizeF maxItemSize() const { return m_itemSize; }
    void setMaxItemSize(const QSizeF& size) { setItemSize(size); }
    quint64 numSections() const { return m_numSections; }
    void setNumSections(quint64 sections);

    void setGridLayout();
    void setListLayout();
    VTLCollectionViewLayout* currentLayout() const { return m_currentLayout; }
    VTLCollectionViewGridLayout* gridLayout() const { return m_gridLayout.get(); }
    VTLCollectionViewListLayout* listLayout() const { return m_listLayout.get(); }

    // ---- Selection
    bool allowsMultipleSelection() const { return m_allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool allows) { m_allowsMultipleSelection = allows; }
    bool isSelectable() const { return m_selectable; }
    void setSelectable(bool selectable);
    VTLCollectionIndexSet selectionIndexes() const { return m_selection; }
    // Scrolls the first index into view; an unselectable view clears the selection.
    void setSelectionIndexes(const VTLCollectionIndexSet& indexes);
    // Selects the index (without multiple selection, alone).
    void selectItemAtIndex(qint64 index);
    void deselectItemAtIndex(qint64 index);
    void clearSelection();
    void clearSelectionExceptIndex(qint64 index);

    void selectNextItem();
    void selectPreviousItem();
    void selectItemBelow();
    void selectItemAbove();

    bool deselectAllElementsOnClickWithoutItemHit() const { return m_deselectOnEmptyClick; }
    void setDeselectAllElementsOnClickWithoutItemHit(bool value) { m_deselectOnEmptyClick = value; }
    bool avoidEmptySelection() const { return m_avoidEmptySelection; }
    void setAvoidEmptySelection(bool value) { m_avoidEmptySelection = value; }
    bool automaticallySelectsNewItems() const { return m_automaticallySelectsNewItems; }
    void setAutomaticallySelectsNewItems(bool value) { m_automaticallySelectsNewItems = value; }
    bool disableAutoscroll() const { return m_disableAutoscroll; }
    void setDisableAutoscroll(bool value) { m_disableAutoscroll = value; }

    // ---- Appearance
    bool showsBorder() const { return m_showsBorder; }
    void setShowsBorder(bool shows);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color);
    // Kept for the controllers that set them; the view does not read them.
    QList<QColor> backgroundColors() const { return m_backgroundColors; }
    void setBackgroundColors(const QList<QColor>& colors) { m_backgroundColors = colors; }
    bool renderDraggedImageFromThumbnailImageViewIfPossible() const { return m_renderFromThumbnail; }
    void setRenderDraggedImageFromThumbnailImageViewIfPossible(bool value) { m_renderFromThumbnail = value; }

    // ---- Drag and drop settings
    VTLCollectionViewDraggingDelegate* draggingDelegate() const;
    // nullptr makes the view its own delegate again. Not owned.
    void setDraggingDelegate(VTLCollectionViewDraggingDelegate* delegate);
    bool itemsOrderChangeableByDragAndDrop() const { return m_reorderable; }
    void setItemsOrderChangeableByDragAndDrop(bool value) { m_reorderable = value; }
    double alphaValueDefaultDragImage() const { return m_dragImageAlpha; }
    void setAlphaValueDefaultDragImage(double alpha) { m_dragImageAlpha = alpha; }
    bool showsDropTargetView() const { return m_showsDropTargetView; }
    void setShowsDropTargetView(bool shows) { m_showsDropTargetView = shows; }
    bool onlyAllowsDraggingOfSingleItem() const { return m_singleItemDrag; }
    void setOnlyAllowsDraggingOfSingleItem(bool value) { m_singleItemDrag = value; }
    bool preventsDraggingOfElements() const { return m_preventsDragging; }
    void setPreventsDraggingOfElements(bool value) { m_preventsDragging = value; }
    void setDraggingSourceOperationMask(Qt::DropActions mask, bool forLocal);
    Qt::DropActions dragOperation() const { return m_dragOperation; }
    // -2: no drop location.
    qint64 dropIndex() const { return m_dropIndex; }
    VTLCollectionIndexSet draggedIndexes() const { return m_draggedIndexes; }
    VTLCollectionViewDropTargetView* dropTargetView() const { return m_dropTargetView; }

    // Hooks of subclasses: the types accepted from other drags (the view's own drags are always
    // received) and the pasteboard a drag writes to.
    virtual QStringList registeredDraggingTargetTypes() const { return {}; }
    virtual QString draggingPasteboardType() const;

    // Runs a drag session and answers the operation it ended with; the default runs a QDrag.
    // Tests put in a runner that delivers drag events themselves.
    using DraggingSessionRunner = std::function<Qt::DropAction(VTLCollectionView*, VTLCollectionViewDraggingSession&)>;
    void setDraggingSessionRunner(DraggingSessionRunner runner) { m_sessionRunner = std::move(runner); }

    // ---- Destination (drag events of the viewport come here; a paste may call them directly)
    Qt::DropAction draggingEntered(VTLDraggingInfo* info);
    Qt::DropAction draggingUpdated(VTLDraggingInfo* info);
    virtual void draggingExited(VTLDraggingInfo* info);
    void draggingEnded(VTLDraggingInfo* info);
    bool prepareForDragOperation(VTLDraggingInfo* info);
    bool performDragOperation(VTLDraggingInfo* info);
    // The end of a drag out of the view: the reorder, then the delegate's ended call.
    void draggingSessionEnded(VTLCollectionViewDraggingSession& session, const QPointF& screenPoint,
                              Qt::DropAction operation);

    // ---- Lookups (document coordinates: y down from the top of the content)
    VTLCollectionViewItem* itemAtIndex(qint64 index) const;
    VTLCollectionViewItem* itemAtPoint(const QPointF& documentPoint) const;
    VTLCollectionViewItem* itemForDragAtPoint(const QPointF& documentPoint) const;
    qint64 indexForItem(const VTLCollectionViewItem* item) const;  // -1 when absent
    qint64 indexForRepresentedObject(const QVariant& object) const;  // -1 when absent
    // Document coordinates; a thumbnail item's thumbnail frame when it has one.
    QRectF frameRectForItem(const VTLCollectionViewItem* item) const;
    QRectF rectForItemAtIndexPath(const VTLCollectionIndexPath& path) const;
    QVector<VTLCollectionIndexPath> indexPathsForItemsInSelectionRect(const QRectF& rect) const;
    QRectF draggingAreaForCell(const VTLCollectionViewCell* cell) const;
    // The cell on screen at a flat index, nullptr when none.
    VTLCollectionViewCell* cellAtIndex(qint64 index) const;
    QList<VTLCollectionViewCell*> visibleCells() const { return m_visibleCells.values(); }
    QAbstractScrollArea* parentScrollView() { return this; }
    QRectF visibleDocumentRect() const;
    QPointF documentPointFromViewport(const QPointF& viewportPoint) const;
    QPointF viewportPointFromDocument(const QPointF& documentPoint) const;
    void scrollToDocumentPoint(const QPointF& point);
    void scrollStep(bool down);

    // ---- Reloading
    void reloadData();             // coalesced
    void reloadDataImmediately();  // now
    void reload();                 // lays out again without new items
    int reloadCount() const { return m_reloadCount; }
    int itemCacheSize() const;

    // ---- Cell handlers (cells call these with the event in their own coordinates)
    void mouseDownInCell(VTLCollectionViewCell* cell, QMouseEvent* event);
    void mouseDraggedInCell(VTLCollectionViewCell* cell, QMouseEvent* event);
    void mouseUpInCell(VTLCollectionViewCell* cell, QMouseEvent* event);
    void rightClickInCell(VTLCollectionViewCell* cell, QMouseEvent* event);
    void doubleClickInCell(VTLCollectionViewCell* cell, QMouseEvent* event);
    // The rubber band as shown now, in document coordinates; empty when none.
    QRectF rubberBandRect() const { return m_rubberBandRect; }
    VTLEditingSelectionRectangleLayer* rubberBandLayer() const;

    // ---- The view's own dragging answers
    bool collectionViewWriteItemsAtIndexesToPasteboard(VTLCollectionView* view, const VTLCollectionIndexSet& indexes,
                                                       VTLPasteboard* pasteboard) override;
    QImage collectionViewDraggingImageForItemsAtIndexes(VTLCollectionView* view, const VTLCollectionIndexSet& indexes,
                                                        QMouseEvent* event, QPointF* offset) override;
    Qt::DropAction collectionViewValidateDrop(VTLCollectionView* view, VTLDraggingInfo* info, qint64* proposedIndex,
                                              VTLCollectionViewDropOperation* dropOperation) override;
    bool collectionViewAcceptDrop(VTLCollectionView* view, VTLDraggingInfo* info, qint64 index,
                                  VTLCollectionViewDropOperation dropOperation) override;

signals:
    // In place of the "selectionIndexes" binding.
    void selectionIndexesChanged(const VTLCollectionIndexSet& indexes);
    // A reorder by drag and drop moved the objects at `from` to `to` (as VTLArrayMoveItemIndexes
    // counts it); `content` is the new content. In place of the "content" binding.
    void contentReordered(const VTLCollectionIndexSet& from, qint64 to, const QVariantList& content);
    void itemDoubleClicked(qint64 index);
    void itemRightClicked(qint64 index, const QPoint& globalPosition);
    void emptySpaceRightClicked(const QPoint& globalPosition);

protected:
    // Called whenever the content array was replaced (set or reordered), before the reload.
    virtual void contentDidChange() {}
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void applySelection(const VTLCollectionIndexSet& selection, bool scroll);
    void scrollIndexToVisible(qint64 index);
    // The grid's neighbour of the first selected item, alone.
    void selectItemInDirection(VTLCollectionViewDirection direction);
    void layoutContent();
    void updateVisibleCells();
    VTLCollectionViewCell* provideCell(qint64 index);
    void enqueueCell(VTLCollectionViewCell* cell);
    VTLCollectionViewItem* cachedOrNewItem(qint64 index);
    VTLCollectionIndexPath pathForIndex(qint64 index) const;
    qint64 indexForPath(const VTLCollectionIndexPath& path) const;
    qint64 indexOfCell(const VTLCollectionViewCell* cell) const;
    void switchToLayout(VTLCollectionViewLayout* layout);
    bool viewIsOwnSource(const QObject* source) const;
    bool infoCarriesAcceptedTypes(VTLDraggingInfo* info) const;

    void rubberBandStep(const QPointF& viewportPoint);
    void showRubberBand(const QRectF& documentRect);
    void endRubberBand();
    void autoscrollWhileDragging(const QPointF& documentPoint);
    void showDropTargetView(const VTLCollectionIndexPath& path);
    void hideDropTargetView();
    bool beginDrag(VTLCollectionViewCell* cell, QMouseEvent* event);
    QImage defaultDragImage(VTLCollectionViewCell* cell) const;
    void reorderAfterDrag();

    QVariantList m_content;
    std::unique_ptr<VTLCollectionViewItem> m_prototype;
    QSizeF m_itemSize{240, 240};
    quint64 m_numSections = 1;
    std::unique_ptr<VTLCollectionViewGridLayout> m_gridLayout;
    std::unique_ptr<VTLCollectionViewListLayout> m_listLayout;
    VTLCollectionViewLayout* m_currentLayout = nullptr;

    // Items by flat index, made so far since the last reload (null where none was made yet).
    QVector<VTLCollectionViewItem*> m_itemCache;
    // Items of an emptied cache still shown until the reload.
    QVector<VTLCollectionViewItem*> m_retiredItems;
    QHash<qint64, VTLCollectionViewCell*> m_visibleCells;
    QVector<VTLCollectionViewCell*> m_cellPool;

    VTLCollectionIndexSet m_selection;
    bool m_allowsMultipleSelection = true;
    bool m_selectable = true;
    bool m_deselectOnEmptyClick = true;
    bool m_avoidEmptySelection = false;
    bool m_automaticallySelectsNewItems = false;
    bool m_disableAutoscroll = false;
    bool m_showsBorder = false;
    QColor m_borderColor;
    QList<QColor> m_backgroundColors;
    bool m_renderFromThumbnail = false;

    VTLCollectionViewMouseSelection m_mouseSelection;
    QPointF m_mouseDownPoint;  // document coordinates
    bool m_mouseIsDragging = false;
    bool m_selectionSessionStarted = false;
    bool m_noNeedToCallOtherMouseDragged = false;
    QPointF m_lastRubberBandViewportPoint;
    QTimer m_periodicTimer;
    QRectF m_rubberBandRect;
    VTLLayerEncapsulatingView* m_rubberBandView = nullptr;
    std::shared_ptr<VTLEditingSelectionRectangleLayer> m_rubberBandLayer;

    std::shared_ptr<VTLCollatedAsynchronousBlockTask> m_reloadTask;
    int m_reloadCount = 0;

    VTLCollectionViewDraggingDelegate* m_draggingDelegate = nullptr;
    QPointer<QObject> m_draggingDelegateObject;  // to notice a QObject delegate's destruction
    bool m_delegateIsObject = false;
    // The drag events' info of the drag over the view now.
    std::shared_ptr<VTLDraggingInfo> m_eventInfo;
    bool m_reorderable = false;
    double m_dragImageAlpha = 0.35;
    bool m_showsDropTargetView = false;
    bool m_singleItemDrag = false;
    bool m_preventsDragging = false;
    VTLCollectionIndexSet m_draggedIndexes;
    QVariantList m_draggedObjects;  // the objects at the dragged indexes when the drag began
    VTLPasteboardPtr m_draggingPasteboard;
    Qt::DropActions m_dragOperation = Qt::CopyAction;
    qint64 m_dropIndex = -2;
    Qt::DropAction m_dropAnswer = Qt::IgnoreAction;
    VTLDraggingInfo* m_draggingInfo = nullptr;
    std::optional<QPointF> m_lastDragLocation;
    VTLCollectionViewDropTargetView* m_dropTargetView = nullptr;
    bool m_dragInProgress = false;
    DraggingSessionRunner m_sessionRunner;
};
