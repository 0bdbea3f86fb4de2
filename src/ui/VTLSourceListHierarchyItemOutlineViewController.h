// VTLSourceListHierarchyItemOutlineViewController: the reusable controller of a folder source list
// (asset folders, template folders). Its view is a VTLSourceListHierarchyOutlineView over a
// VTLTreeController of VTLSourceListHierarchyItem rows (an all-items row, headers, spacers and
// nested folders). It adds, deletes, selects, copies, pastes and drags items; decides which rows
// may be selected, edited in place and dragged; validates drops by the items' rules and a nesting
// depth; and fills the selected-items array controller with the objects the selected folders
// stand for, which the grid beside the list shows.
//
// It knows nothing of what folders contain: subclasses supply the pasteboard types, the new item,
// the context menu, the nesting limit and the reactions to additions, deletions and selection by
// overriding the hooks. Items travel on pasteboards as stored model objects
// (VTLModelObjectsPBoardManager); the pasteboard of a paste is untrusted: anything but a list of
// hierarchy items that decode completely (within a bounded count and depth) is refused with an
// error and changes nothing.
//
// Selection changes of the tree controller reach handleSelectionOfItemsInOutlineView once per
// user action: a paste or drop that inserts or moves several rows reports the final selection
// only. Main thread only.
#pragma once

#include "foundation/VTLError.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "platform/VTLCommandRouter.h"
#include "ui/VTLArrayController.h"
#include "ui/VTLContainerViews.h"
#include "ui/VTLSourceListViews.h"
#include "ui/VTLTreeController.h"

#include <QPersistentModelIndex>
#include <QPointer>
#include <optional>

class QKeyEvent;
class QMenu;
class VTLSourceListHierarchyItem;

extern const QString kVTLSourceListHierarchyItemOutlineViewColumnName;                          // "sourceListColumn"
extern const QString kVTLSourceListHierarchyItemOutlineViewDefaultTableFolderCellIdentifier;    // "folderCell"
extern const QString kVTLSourceListHierarchyItemOutlineViewHeaderTableCellIdentifier;           // "headerCell"
extern const QString kVTLSourceListHierarchyItemOutlineViewSpacerTableCellIdentifier;           // "spacerCell"
extern const QString kVTLSourceListHierarchyItemOutlineViewAllTableCellIdentifier;              // "allCell"

// Where items added by the user go.
constexpr quint64 kVTLSourceListNestAddedItemsWhenExpanded = 9000;  // into a folder only when it is expanded
constexpr quint64 kVTLSourceListAlwaysNestAddedItems = 9001;
constexpr quint64 kVTLSourceListNeverNestAddedItems = 9002;

// Tags of the context-menu items the controller validates.
constexpr qint64 kVTLSourceListContextMenuAddItemTag = 1000;
constexpr qint64 kVTLSourceListContextMenuDeleteItemTag = 1001;

// Bounds of what a paste or drop reads from a pasteboard (items in all, levels of nesting).
constexpr int kVTLSourceListPasteMaximumItemCount = 10000;
constexpr int kVTLSourceListPasteMaximumDepth = 64;
constexpr qsizetype kVTLSourceListPasteMaximumBytes = 32 * 1024 * 1024;

class VTLSourceListHierarchyItemOutlineViewController : public VTLViewTrackingViewController,
                                                        public VTLCommandTarget,
                                                        public VTLSourceListCellDelegate,
                                                        public VTLOutlineViewDragDelegate
{
    Q_OBJECT
public:
    using ItemList = QList<VTLModelObjectPtr>;
    using RepresentedObjectsSelector =
        std::function<std::optional<ItemList>(const VTLSourceListHierarchyItem& item)>;

    explicit VTLSourceListHierarchyItemOutlineViewController(QObject* parent = nullptr);
    ~VTLSourceListHierarchyItemOutlineViewController() override;

    // ---- Outlets (held weakly)
    VTLTreeController* treeController() const { return m_treeController; }
    void setTreeController(VTLTreeController* controller);
    VTLArrayController* selectedItemsArrayController() const { return m_arrayController; }
    void setSelectedItemsArrayController(VTLArrayController* controller) { m_arrayController = controller; }
    // Wires the view: dragged types, the controller behind it in the command chain, the default
    // menu, the model and selection of the tree controller.
    void setView(QWidget* view) override;
    VTLSourceListHierarchyOutlineView* outlineView() const;

    VTLModelObjectsPBoardManager& pasteboardManager() { return m_pasteboardManager; }
    // The nodes of the drag that started in this outline and is still running; empty otherwise.
    QList<VTLTreeNode*> draggedItems() const;
    bool canDeleteSelection() const { return m_canDeleteSelection; }
    bool canCopySelection() const { return m_canCopySelection; }
    quint64 userAddedItemPositioningBehavior() const { return m_positioningBehavior; }
    void setUserAddedItemPositioningBehavior(quint64 behavior) { m_positioningBehavior = behavior; }

    // ---- Hooks for subclasses (the base behaviour is stated on each)
    // No limit.
    virtual quint64 allowedNestingDepthBelowItem(VTLTreeNode* node) const;
    // YES unless the depth below the node is 0.
    virtual bool allowedNestingDepthAllowsChildrenForItem(VTLTreeNode* node) const;
    virtual void outlineControllerDidAddHierarchyItem(const VTLModelObjectPtr& item, const VTLIndexPath& path);
    virtual void outlineControllerWillDeleteHierarchyItem(const VTLModelObjectPtr& item, const VTLIndexPath& path);
    // `path` is where the item was.
    virtual void outlineControllerDidDeleteHierarchyItem(const VTLModelObjectPtr& item, const VTLIndexPath& path);
    // Attaches the objects to the array controller under "kHierarchySourceFolderItem" (removed for nullopt).
    virtual void handleSelectionOfItemsInOutlineView(const std::optional<ItemList>& selectedObjects);
    // nullptr: a drop moves the node; an item: the item is inserted and the node stays.
    virtual VTLModelObjectPtr copiedItemForInternalDropOfTreeNode(VTLTreeNode* node, VTLTreeNode* parentNode,
                                                                  int childIndex);
    virtual void handleInternalDropOfHierachyItems(const QList<VTLTreeNode*>& nodes, VTLPasteboard* pasteboard,
                                                   const VTLIndexPath& path);
    virtual void addHierarchyItemForSelectedRow(VTLTreeNode* node);
    virtual void addItem(const VTLModelObjectPtr& item, const VTLIndexPath& path);
    // NO.
    virtual bool handleExternalDropWithDraggingInfo(const VTLDraggingInfo& info, VTLTreeNode* targetItem, int childIndex);
    virtual void writeHierarchyItemTreeNodes(const QList<VTLTreeNode*>& nodes, VTLPasteboard* pasteboard);
    // nullptr.
    virtual VTLModelObjectPtr newItemForInsertion();
    // Empty: nothing can be pasted or dropped, nothing is written.
    virtual QStringList declaredPasteboardTypesForDraggingSource() const { return {}; }
    virtual QStringList declaredPasteboardTypesForDraggingDestination() const { return {}; }
    // YES unless a hierarchy item among them cannot be edited.
    virtual bool canDeleteItems(const ItemList& items) const;
    virtual bool canCopyItems(const ItemList& items) const;
    virtual void deleteItemsAtIndexPaths(const QList<VTLIndexPath>& paths);
    // Nothing here; subclasses call it after a paste onto a row.
    virtual void displayFlashAtRow(const QModelIndex& row);
    // The clicked row's item, else the selected row's, as one element; nullopt without one.
    virtual std::optional<ItemList> targetItemsForContextMenu() const;
    // nullptr; the view's menu.
    virtual QMenu* defaultContextMenu();
    // nullptr; the menu of a context click on a selectable row.
    virtual QMenu* currentContextMenuWithEvent(const QPoint& viewportPosition);

    // ---- Actions (command-router names in brackets)
    void addHierarchyItem();            // "addHierarchyItem:"
    void removeHierarchyItem();         // "removeHierarchyItem:", also "delete:"
    void addItemFromContextMenu();      // "addItemFromContextMenu:"
    void deleteItemFromContextMenu();   // "deleteItemFromContextMenu:"
    void copy();                        // "copy:"
    // "paste:": pastes from the general pasteboard; an error is shown over the view's window.
    void paste();
    // The paste itself: a null error when it pasted or there was nothing of the source type.
    VTLError pasteFromPasteboard(VTLPasteboard* pasteboard);
    // Delete and Forward Delete remove the selection; held-down keys act once. Answers whether
    // the event was used.
    bool keyDown(QKeyEvent* event);
    bool validateMenuItem(qint64 tag, const QString& action) const;
    bool validateUserInterfaceItem(const QString& action) const;

    // ---- Selected-items content
    void updateArrayControllerContentForSelectedItems();
    // Items or tree nodes' objects; the union of what they represent, in no defined order.
    void updateArrayControllerContentForSelectedItems(const ItemList& objects);
    void updateArrayControllerContentForSelectedItemsIfItemIsSelected(const VTLModelObjectPtr& item);
    void selectHierarchyItems(const ItemList& items);
    // The union of what the selector answers for each hierarchy item, each object once.
    static ItemList enclosedItemsInHierarchyItems(const ItemList& items, const RepresentedObjectsSelector& selector);

    // ---- Rows
    bool shouldSelectItem(const VTLTreeNode* node) const;
    bool shouldEditItem(const VTLTreeNode* node) const;
    // The row view identifier by the item's role; empty for other roles and objects.
    QString viewIdentifierForItem(const VTLTreeNode* node) const;

    // ---- Pasteboard decisions
    QString typeForDraggingSource() const;
    bool canPasteFromPasteboard(const VTLPasteboard* pasteboard) const;

    // VTLSourceListCellDelegate
    QMenu* sourceListCellNeedsMenuForEvent(VTLSourceListCell* cell, const QPoint& viewportPosition) override;
    // VTLOutlineViewDragDelegate
    bool outlineViewWriteItems(const QList<VTLTreeNode*>& nodes, VTLPasteboard* pasteboard) override;
    Qt::DropAction outlineViewValidateDrop(const VTLDraggingInfo& info, VTLTreeNode* proposedItem,
                                           int childIndex) override;
    bool outlineViewAcceptDrop(const VTLDraggingInfo& info, VTLTreeNode* item, int childIndex) override;
    void outlineViewDraggingEnded() override;
    // VTLCommandTarget
    bool handlesAction(const QString& action) const override;
    void validateAction(const QString& action, VTLActionState& state) const override;
    void performAction(const QString& action, QObject* sender) override;

signals:
    void canDeleteSelectionChanged(bool canDelete);
    void canCopySelectionChanged(bool canCopy);
    // A paste was refused; the error says why.
    void pasteRefused(const VTLError& error);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Shows a refused paste's error as a sheet over the view's window.
    virtual void presentPasteError(const VTLError& error);
    // Holds back selection reports until the outermost batch ends, then reports once.
    class SelectionBatch
    {
    public:
        explicit SelectionBatch(VTLSourceListHierarchyItemOutlineViewController* controller);
        ~SelectionBatch();
        SelectionBatch(const SelectionBatch&) = delete;
        SelectionBatch& operator=(const SelectionBatch&) = delete;

    private:
        QPointer<VTLSourceListHierarchyItemOutlineViewController> m_controller;
    };

private:
    void treeSelectionDidChange();
    void detachFromView();
    bool alwaysNestAddedItems() const { return m_positioningBehavior == kVTLSourceListAlwaysNestAddedItems; }
    bool neverNestAddedItems() const { return m_positioningBehavior == kVTLSourceListNeverNestAddedItems; }
    // The pasteboard's items of the source type, checked whole; an error when they are damaged.
    VTLError readPastedItems(const VTLPasteboard* pasteboard, ItemList& items) const;
    bool isInternalDrag() const;

    QPointer<VTLTreeController> m_treeController;
    QPointer<VTLArrayController> m_arrayController;
    QList<QMetaObject::Connection> m_treeConnections;
    VTLModelObjectsPBoardManager m_pasteboardManager;
    QList<QPersistentModelIndex> m_draggedItems;
    bool m_canDeleteSelection = false;
    bool m_canCopySelection = false;
    quint64 m_positioningBehavior = kVTLSourceListNestAddedItemsWhenExpanded;
    int m_selectionBatchDepth = 0;
    bool m_selectionChangedInBatch = false;
};
