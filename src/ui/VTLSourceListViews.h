// The outline views and cells of the source lists.
//
// - VTLOutlineView: a one-column QTreeView over a VTLTreeController whose rows are tree nodes.
//   Space expands or collapses the one selected row; held-down keys repeat nothing. It answers
//   the selected and clicked items (the clicked row is the row of the running context menu).
// - VTLSourceListHierarchyOutlineView: the outline under a source-list controller. Drags and drops
//   go to its drag delegate (the controller) with the drag pasteboard of src/platform; a context
//   click on a header or spacer leaves no clicked row.
// - VTLTextFieldCell: the bold, vertically centred text of a row. VTLSourceListCell: the cell of a
//   source-list row, whose context menu comes from its delegate.
// - VTLSourceListRowDelegate: paints and edits the rows by their item's role ("folderCell",
//   "headerCell", "spacerCell", "allCell"); renaming edits the item's name in place.
//
// Main thread only.
#pragma once

#include "model/VTLModelObject.h"
#include "ui/VTLDraggingInfo.h"

#include <QIcon>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>

class VTLPasteboard;
class VTLTreeController;
class VTLTreeNode;

// The drag and drop decisions of an outline view. The info's source is the view the drag started
// in, nullptr from elsewhere. `proposedItem` nullptr is the top level; a child index of -1 means
// onto the item itself.
class VTLOutlineViewDragDelegate
{
public:
    virtual ~VTLOutlineViewDragDelegate() = default;
    virtual bool outlineViewWriteItems(const QList<VTLTreeNode*>& nodes, VTLPasteboard* pasteboard) = 0;
    virtual Qt::DropAction outlineViewValidateDrop(const VTLDraggingInfo& info, VTLTreeNode* proposedItem,
                                                   int childIndex) = 0;
    virtual bool outlineViewAcceptDrop(const VTLDraggingInfo& info, VTLTreeNode* item, int childIndex) = 0;
    // The drag that started in the view ended (dropped or not).
    virtual void outlineViewDraggingEnded() {}
};

class VTLOutlineView : public QTreeView
{
    Q_OBJECT
public:
    explicit VTLOutlineView(QWidget* parent = nullptr);

    VTLTreeController* treeController() const;
    QModelIndex indexForNode(const VTLTreeNode* node) const;
    VTLTreeNode* nodeForIndex(const QModelIndex& index) const;

    // The items of the selected rows, in row order.
    QList<VTLTreeNode*> selectedItems() const;
    // The items of the shown rows (counted from the top, collapsed folders' rows not shown) at
    // those row numbers, in row order; rows that do not exist are left out.
    QList<VTLTreeNode*> itemsAtRowIndexes(const QList<int>& rows) const;
    // ...with the clicked row's item appended when a row was clicked and it is not among them.
    QList<VTLTreeNode*> selectedItemsIncludingClickedItem() const;
    QList<VTLModelObjectPtr> selectedRepresentedObjects() const;
    QList<VTLModelObjectPtr> selectedRepresentedObjectsIncludingClickedObject() const;
    // The row of the context click being handled; none outside a context menu.
    QModelIndex clickedIndex() const { return m_clickedIndex; }
    void setClickedIndex(const QModelIndex& index) { m_clickedIndex = index; }
    VTLTreeNode* clickedItem() const;
    // The item of the row under a point of the viewport, nullptr when no row is there.
    VTLTreeNode* affectedNodeAtPosition(const QPoint& viewportPosition) const;
    bool isItemExpanded(const VTLTreeNode* node) const;
    void setItemExpanded(const VTLTreeNode* node, bool expanded);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPersistentModelIndex m_clickedIndex;
};

class VTLSourceListCell;

// Gives a source-list cell its context menu.
class VTLSourceListCellDelegate
{
public:
    virtual ~VTLSourceListCellDelegate() = default;
    virtual QMenu* sourceListCellNeedsMenuForEvent(VTLSourceListCell* cell, const QPoint& viewportPosition) = 0;
};

class VTLTextFieldCell
{
public:
    VTLTextFieldCell();
    virtual ~VTLTextFieldCell() = default;

    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    QFont font() const { return m_font; }
    Qt::Alignment alignment() const { return m_alignment; }
    // The cell frame's x and width, the text's height, moved down by half of what is left.
    QRectF textFrameForCellFrame(const QRectF& cellFrame) const;
    void drawWithFrame(QPainter* painter, const QRectF& cellFrame, const QColor& color) const;

private:
    QString m_title;
    QFont m_font;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};

class VTLSourceListCell : public VTLTextFieldCell
{
public:
    static std::unique_ptr<VTLSourceListCell> itemWithTitle(const QString& title, const QString& identifier,
                                                            const QIcon& icon = QIcon());
    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier) { m_identifier = identifier; }
    QIcon icon() const { return m_icon; }
    void setIcon(const QIcon& icon) { m_icon = icon; }
    bool hasIcon() const { return !m_icon.isNull(); }
    QString description() const;
    // Not owned; the delegate's menu answers (nullptr without a delegate).
    void setVTLDelegate(VTLSourceListCellDelegate* delegate) { m_delegate = delegate; }
    void clearVTLDelegate() { m_delegate = nullptr; }
    QMenu* menuForEvent(const QPoint& viewportPosition);

private:
    QString m_identifier;
    QIcon m_icon;
    VTLSourceListCellDelegate* m_delegate = nullptr;
};

class VTLSourceListHierarchyOutlineView : public VTLOutlineView
{
    Q_OBJECT
public:
    explicit VTLSourceListHierarchyOutlineView(QWidget* parent = nullptr);
    ~VTLSourceListHierarchyOutlineView() override;

    // Not owned; the controller sets itself.
    void setDragDelegate(VTLOutlineViewDragDelegate* delegate) { m_dragDelegate = delegate; }
    VTLSourceListCell* dataCell() { return m_cell.get(); }
    // The view's own context menu (not owned), used when the cell gives none.
    QMenu* menu() const { return m_menu; }
    void setMenu(QMenu* menu) { m_menu = menu; }
    // The menu of a context click at the point: the cell's (its delegate's), else the view's own.
    // The clicked row is set for the menu's lifetime, except over rows that cannot be selected.
    QMenu* menuForPosition(const QPoint& viewportPosition);
    // Where a drop at the point goes: the item (nullptr: top level) and the child index (-1: onto it).
    std::pair<VTLTreeNode*, int> proposedDropAtPosition(const QPoint& viewportPosition) const;

protected:
    // A click on a row that cannot be selected leaves the selection as it is.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::DropAction validateDropEvent(QDropEvent* event);
    void clearClickedIndex() { setClickedIndex({}); }

    VTLOutlineViewDragDelegate* m_dragDelegate = nullptr;
    std::unique_ptr<VTLSourceListCell> m_cell;
    QPointer<QMenu> m_menu;
    QRect m_dropIndicator;
};

// Row views by role: 0 "folderCell", 1 "headerCell", 2 "spacerCell", 3 "allCell"; other roles
// and other objects show as folders.
class VTLSourceListRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The row view identifier of a node's item; empty when the controller makes no view for it.
    static QString rowIdentifierForNode(const VTLTreeNode* node);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
