/*
 * Presents a tree controller's nodes as an outline whose rows can be toggled, right-clicked,
 * dragged and dropped on. The base view translates between model indexes and nodes, and the
 * subclass and row delegate build on that translation. A context click records the clicked row
 * first and then asks the cell's delegate for a menu, with the view's own menu as the fallback.
 * Drag events turn the pointer position into a parent and child index and let the drag delegate
 * decide. Each validation also sets the indicator rectangle that painting later reads, so the two
 * must agree on its shape.
 */
#include "ui/VTLSourceListViews.h"

#include "model/VTLSourceListHierarchyItem.h"
#include "platform/VTLPasteboard.h"
#include "ui/VTLSourceListHierarchyItemOutlineViewController.h"
#include "ui/VTLTreeController.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <algorithm>

// ---------------------------------------------------------------------------------------------
// VTLOutlineView

VTLOutlineView::VTLOutlineView(QWidget* parent) : QTreeView(parent)
{
    setHeaderHidden(true);
    // Every row has the outline's row height.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
}

// The cast gives nullptr when no model is set or the model is of another class. The lookups below
// check for that and answer with an empty index, node or list.
VTLTreeController* VTLOutlineView::treeController() const
{
    return qobject_cast<VTLTreeController*>(model());
}

QModelIndex VTLOutlineView::indexForNode(const VTLTreeNode* node) const
{
    VTLTreeController* controller = treeController();
    return controller ? controller->indexForNode(node) : QModelIndex();
}

VTLTreeNode* VTLOutlineView::nodeForIndex(const QModelIndex& index) const
{
    VTLTreeController* controller = treeController();
    return controller && index.isValid() ? controller->nodeForIndex(index) : nullptr;
}

QList<VTLTreeNode*> VTLOutlineView::selectedItems() const
{
    VTLTreeController* controller = treeController();
    return controller ? controller->selectedNodes() : QList<VTLTreeNode*>();
}

// Walks the shown rows from the top and consumes the sorted request as it goes, stopping once
// nothing is left to find. For rows {4, 1, 1} the sorted list is {1, 1, 4}: row 1 matches and
// removes one 1, row 2 discards the duplicate, row 4 matches. Negative numbers are discarded at
// row 0, and numbers past the last row are never reached.
QList<VTLTreeNode*> VTLOutlineView::itemsAtRowIndexes(const QList<int>& rows) const
{
    QList<int> wanted = rows;
    std::sort(wanted.begin(), wanted.end());
    QList<VTLTreeNode*> items;
    if (!model() || wanted.isEmpty())
        return items;
    int row = 0;
    for (QModelIndex index = model()->index(0, 0); index.isValid() && !wanted.isEmpty(); index = indexBelow(index), ++row) {
        while (!wanted.isEmpty() && wanted.first() < row)
            wanted.removeFirst();
        if (!wanted.isEmpty() && wanted.first() == row) {
            if (VTLTreeNode* node = nodeForIndex(index))
                items.append(node);
            wanted.removeFirst();
        }
    }
    return items;
}

VTLTreeNode* VTLOutlineView::clickedItem() const
{
    // The stored index is persistent, so it follows its row when the model moves it and turns
    // invalid when the row is removed; the answer is then nullptr.
    return nodeForIndex(m_clickedIndex);
}

// With A and B selected, a context click on C gives A, B, C, while a click on A gives just A, B.
// The clicked item goes last whatever its row, so the result is not necessarily in row order.
QList<VTLTreeNode*> VTLOutlineView::selectedItemsIncludingClickedItem() const
{
    QList<VTLTreeNode*> items = selectedItems();
    if (VTLTreeNode* clicked = clickedItem(); clicked && !items.contains(clicked))
        items.append(clicked);
    return items;
}

// Gives one entry per selected item, even when the represented object is null, so positions match
// selectedItems(). The variant with the clicked object leaves null objects out.
QList<VTLModelObjectPtr> VTLOutlineView::selectedRepresentedObjects() const
{
    QList<VTLModelObjectPtr> objects;
    for (const VTLTreeNode* node : selectedItems())
        objects.append(node->representedObject());
    return objects;
}

QList<VTLModelObjectPtr> VTLOutlineView::selectedRepresentedObjectsIncludingClickedObject() const
{
    QList<VTLModelObjectPtr> objects;
    for (const VTLTreeNode* node : selectedItemsIncludingClickedItem()) {
        if (node->representedObject())
            objects.append(node->representedObject());
    }
    return objects;
}

VTLTreeNode* VTLOutlineView::affectedNodeAtPosition(const QPoint& viewportPosition) const
{
    return nodeForIndex(indexAt(viewportPosition));
}

bool VTLOutlineView::isItemExpanded(const VTLTreeNode* node) const
{
    const QModelIndex index = indexForNode(node);
    return index.isValid() && isExpanded(index);
}

void VTLOutlineView::setItemExpanded(const VTLTreeNode* node, bool expanded)
{
    const QModelIndex index = indexForNode(node);
    if (index.isValid())
        setExpanded(index, expanded);
}

void VTLOutlineView::keyPressEvent(QKeyEvent* event)
{
    // A held-down key acts once.
    if (event->isAutoRepeat()) {
        event->accept();
        return;
    }
    // Keys other than Space keep Qt's handling, such as arrow navigation and the edit key.
    if (event->key() != Qt::Key_Space) {
        QTreeView::keyPressEvent(event);
        return;
    }
    // Space is consumed even when nothing can be toggled, so the base class never applies its own
    // Space handling to the selection.
    event->accept();
    // The keypad flag says where the key sits, not that a modifier is held, so it must not block
    // the toggle.
    const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
    const QList<VTLTreeNode*> selected = selectedItems();
    if (held != Qt::NoModifier || selected.size() != 1 || selected.first()->childCount() == 0)
        return;
    const QModelIndex index = indexForNode(selected.first());
    setExpanded(index, !isExpanded(index));
}

// ---------------------------------------------------------------------------------------------
// Cells

VTLTextFieldCell::VTLTextFieldCell()
{
    m_font = QApplication::font();
    // A 13 point application font gives 11 here. The floor of 1 is there because Qt accepts only
    // point sizes above zero.
    m_font.setPointSizeF(std::max(1.0, m_font.pointSizeF() - 2));  // the small system size
    m_font.setBold(true);
}

// A text height of 14 in a cell 22 high is moved down by 4. Text taller than the cell gets a
// negative offset and sticks out equally above and below.
QRectF VTLTextFieldCell::textFrameForCellFrame(const QRectF& cellFrame) const
{
    const double height = QFontMetricsF(m_font).height();
    return QRectF(cellFrame.x(), cellFrame.y() + (cellFrame.height() - height) / 2, cellFrame.width(), height);
}

void VTLTextFieldCell::drawWithFrame(QPainter* painter, const QRectF& cellFrame, const QColor& color) const
{
    // Saving and restoring keeps this font and pen from leaking into whatever is drawn next with
    // the same painter.
    painter->save();
    painter->setFont(m_font);
    painter->setPen(color);
    const QRectF frame = textFrameForCellFrame(cellFrame);
    painter->drawText(frame, int(m_alignment | Qt::AlignVCenter),
                      QFontMetricsF(m_font).elidedText(m_title, Qt::ElideRight, frame.width()));
    painter->restore();
}

// The caller owns the new cell. It starts without a delegate, so menuForEvent() gives nullptr
// until one is set.
std::unique_ptr<VTLSourceListCell> VTLSourceListCell::itemWithTitle(const QString& title, const QString& identifier,
                                                                    const QIcon& icon)
{
    auto cell = std::make_unique<VTLSourceListCell>();
    cell->setTitle(title);
    cell->setIdentifier(identifier);
    cell->setIcon(icon);
    return cell;
}

QString VTLSourceListCell::description() const
{
    // All four values go through a single arg() call, which replaces the markers in one pass. A
    // title containing "%1" is therefore printed as it is and not taken for a marker.
    return QStringLiteral("<%1: %2, identifier = %3, title = %4 >")
        .arg(QStringLiteral("VTLSourceListCell"), QStringLiteral("0x%1").arg(quintptr(this), 0, 16), m_identifier,
             title());
}

QMenu* VTLSourceListCell::menuForEvent(const QPoint& viewportPosition)
{
    return m_delegate ? m_delegate->sourceListCellNeedsMenuForEvent(this, viewportPosition) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// VTLSourceListHierarchyOutlineView

VTLSourceListHierarchyOutlineView::VTLSourceListHierarchyOutlineView(QWidget* parent)
    : VTLOutlineView(parent), m_cell(std::make_unique<VTLSourceListCell>())
{
    setObjectName(kVTLSourceListHierarchyItemOutlineViewColumnName);
    // A view does not take ownership of its item delegate; passing the view as parent is what gets
    // it deleted.
    setItemDelegate(new VTLSourceListRowDelegate(this));
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // The one column keeps the width it is given.
    header()->setStretchLastSection(true);
    header()->setSectionResizeMode(QHeaderView::Fixed);
}

VTLSourceListHierarchyOutlineView::~VTLSourceListHierarchyOutlineView()
{
    m_cell->clearVTLDelegate();
}

// The order matters: the clicked row is set before the cell's delegate is asked, so the delegate
// can already read clickedItem() while choosing a menu. A point below the last row gives an
// invalid index and thus no clicked row.
QMenu* VTLSourceListHierarchyOutlineView::menuForPosition(const QPoint& viewportPosition)
{
    const QModelIndex index = indexAt(viewportPosition);
    const auto item = std::dynamic_pointer_cast<VTLSourceListHierarchyItem>(
        nodeForIndex(index) ? nodeForIndex(index)->representedObject() : nullptr);
    // A header or spacer never becomes the clicked row.
    setClickedIndex(item && !item->canBeSelected() ? QModelIndex() : index);
    if (QMenu* menu = m_cell->menuForEvent(viewportPosition))
        return menu;
    return menu();
}

QItemSelectionModel::SelectionFlags VTLSourceListHierarchyOutlineView::selectionCommand(const QModelIndex& index,
                                                                                    const QEvent* event) const
{
    // Without this, a plain click on such a row would go through the base class's usual command,
    // which can clear the current selection.
    if (index.isValid() && !(index.flags() & Qt::ItemIsSelectable))
        return QItemSelectionModel::NoUpdate;
    return VTLOutlineView::selectionCommand(index, event);
}

void VTLSourceListHierarchyOutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* shown = menuForPosition(event->pos());
    if (!shown) {
        // No menu will open, so no aboutToHide signal would come to clear the row that
        // menuForPosition() has just set.
        setClickedIndex({});
        return;
    }
    event->accept();
    // popup() returns while the menu is still open, so the clicked row is cleared by the signal
    // and not after the call. The same menu can be shown many times; the unique connection keeps
    // each showing from adding another one.
    connect(shown, &QMenu::aboutToHide, this, &VTLSourceListHierarchyOutlineView::clearClickedIndex,
            Qt::UniqueConnection);
    shown->popup(event->globalPos());
}

// The delegate fills the drag pasteboard first, and its refusal cancels the drag before any QDrag
// exists. This replaces the base class's version, which would remove the selected rows itself
// after a move.
void VTLSourceListHierarchyOutlineView::startDrag(Qt::DropActions supportedActions)
{
    const QList<VTLTreeNode*> nodes = selectedItems();
    const VTLPasteboardPtr pasteboard = VTLPasteboard::dragPasteboard();
    if (!m_dragDelegate || nodes.isEmpty() || !m_dragDelegate->outlineViewWriteItems(nodes, pasteboard.get()))
        return;
    // Qt deletes the drag object after it has run, and the drag takes ownership of the mime data
    // given to it.
    auto* drag = new QDrag(this);
    drag->setMimeData(pasteboard->mimeDataForDrag());
    // The dragged rows as they are drawn, held where the pointer took them.
    QRect rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        rows |= visualRect(index);
    // Rows scrolled out of sight are cut off, as only the viewport is grabbed. The rectangle spans
    // the whole selection, so unselected rows lying between selected ones appear in the picture
    // too.
    rows &= viewport()->rect();
    if (!rows.isEmpty()) {
        drag->setPixmap(viewport()->grab(rows));
        // The hot spot is relative to the picture: with its corner at (0, 44) and the pointer at
        // (30, 50) it is (30, 6).
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - rows.topLeft());
    }
    // The rows move within the list (the item model offers only copies): both are offered.
    Q_UNUSED(supportedActions)
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    // exec() returns when the drag is over, so a drop within this view has already been handled
    // when the delegate hears of the end.
    m_dragDelegate->outlineViewDraggingEnded();
}

// Splits a row into three zones. For a row 22 high with its top at 44, the margin is 5: y 44 to 48
// means before the row, 60 to 65 after it, and 49 to 59 onto it. Where there is no row, the drop
// goes to the end of the top level.
std::pair<VTLTreeNode*, int> VTLSourceListHierarchyOutlineView::proposedDropAtPosition(const QPoint& viewportPosition) const
{
    const QModelIndex index = indexAt(viewportPosition);
    VTLTreeController* controller = treeController();
    if (!index.isValid() || !controller)
        return {nullptr, controller ? controller->rowCount() : 0};
    const QRect rect = visualRect(index);
    const int margin = std::max(2, rect.height() / 4);
    VTLTreeNode* node = nodeForIndex(index);
    // The controller's root node is reported as nullptr, which is how the drag delegate is told of
    // the top level.
    VTLTreeNode* parent = node->parentNode() == controller->arrangedObjects() ? nullptr : node->parentNode();
    if (viewportPosition.y() < rect.top() + margin)
        return {parent, index.row()};
    // Below an expanded row with children comes its first child, not its next sibling. "After this
    // row" would land beneath the whole subtree, away from the pointer, so the lower zone counts
    // as onto the row there.
    if (viewportPosition.y() >= rect.bottom() - margin && !(isExpanded(index) && node->childCount() > 0))
        return {parent, index.row() + 1};
    return {node, -1};
}

// Asks the delegate about the position and records what to draw: an empty rectangle for nothing,
// the full row for a drop onto it, or a rectangle of height 0 for a line between rows. Used for
// moves and for the final drop, so both follow the same rules.
Qt::DropAction VTLSourceListHierarchyOutlineView::validateDropEvent(QDropEvent* event)
{
    m_dropIndicator = {};
    if (!m_dragDelegate)
        return Qt::IgnoreAction;
    const VTLDropEventDraggingInfo info(event, viewport(), VTLDropEventDraggingInfo::nextSequenceNumber());
    const auto [item, childIndex] = proposedDropAtPosition(event->pos());
    const Qt::DropAction action = m_dragDelegate->outlineViewValidateDrop(info, item, childIndex);
    if (action != Qt::IgnoreAction) {
        const QModelIndex index = indexAt(event->pos());
        const QRect rect = index.isValid() ? visualRect(index) : QRect();
        if (childIndex < 0)
            m_dropIndicator = rect;
        else if (rect.isValid())
            m_dropIndicator = QRect(rect.left(), event->pos().y() < rect.center().y() ? rect.top() : rect.bottom(),
                                    rect.width(), 0);
    }
    viewport()->update();
    return action;
}

void VTLSourceListHierarchyOutlineView::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);
    // Qt sends a drag's moves and drop only to the widget that took its enter. A drag begins over
    // its own rows, where it may not go: refused there, it could never reach the places it may.
    if (m_dragDelegate && !event->isAccepted()) {
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
    }
}

// The base class is not called, so Qt's own drop checks and indicator play no part. Each move is
// judged afresh, and a refusal at one point does not carry over to the next.
void VTLSourceListHierarchyOutlineView::dragMoveEvent(QDragMoveEvent* event)
{
    const Qt::DropAction action = validateDropEvent(event);
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void VTLSourceListHierarchyOutlineView::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_dropIndicator = {};
    viewport()->update();
    event->accept();
}

void VTLSourceListHierarchyOutlineView::dropEvent(QDropEvent* event)
{
    // Validates again at the drop point instead of relying on the last move. Any result but
    // IgnoreAction also proves that the drag delegate is set, which the call below depends on.
    const Qt::DropAction action = validateDropEvent(event);
    // Cleared before the delegate acts, so no mark stays on the rows whether the drop is taken or
    // refused.
    m_dropIndicator = {};
    viewport()->update();
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    const VTLDropEventDraggingInfo info(event, viewport(), VTLDropEventDraggingInfo::nextSequenceNumber());
    const auto [item, childIndex] = proposedDropAtPosition(event->pos());
    if (!m_dragDelegate->outlineViewAcceptDrop(info, item, childIndex)) {
        event->ignore();
        return;
    }
    // The controller has moved the rows itself; the drag's source removes nothing.
    event->setDropAction(action);
    event->accept();
}

void VTLSourceListHierarchyOutlineView::paintEvent(QPaintEvent* event)
{
    // The rows are painted first so that the indicator lies on top of them.
    VTLOutlineView::paintEvent(event);
    if (m_dropIndicator.width() <= 0)
        return;
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    // Height tells the two marks apart: a full row gets a box, drawn 1 pixel inside so that the 2
    // pixel pen stays within the row, and height 0 gets a line.
    if (m_dropIndicator.height() > 0)
        painter.drawRoundedRect(m_dropIndicator.adjusted(1, 1, -1, -1), 4, 4);
    else
        painter.drawLine(m_dropIndicator.topLeft(), m_dropIndicator.topRight());
}

// ---------------------------------------------------------------------------------------------
// Rows

QString VTLSourceListRowDelegate::rowIdentifierForNode(const VTLTreeNode* node)
{
    const auto item =
        std::dynamic_pointer_cast<VTLSourceListHierarchyItem>(node ? node->representedObject() : nullptr);
    // A null node, or an object that is not a hierarchy item, gives an empty identifier, which
    // paint() treats like an ordinary row.
    if (!item)
        return {};
    switch (item->role()) {
    case VTLSourceListHierarchyItem::UserFolderRole:
        return kVTLSourceListHierarchyItemOutlineViewDefaultTableFolderCellIdentifier;
    case VTLSourceListHierarchyItem::HeaderRole:
        return kVTLSourceListHierarchyItemOutlineViewHeaderTableCellIdentifier;
    case VTLSourceListHierarchyItem::SpacerRole:
        return kVTLSourceListHierarchyItemOutlineViewSpacerTableCellIdentifier;
    case VTLSourceListHierarchyItem::AllItemsRole:
        return kVTLSourceListHierarchyItemOutlineViewAllTableCellIdentifier;
    default:
        return {};
    }
}

void VTLSourceListRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    // The node is reached through the view named in the option. With any other widget the
    // identifier stays empty and the standard painting applies.
    const auto* view = qobject_cast<const VTLOutlineView*>(option.widget);
    const VTLTreeNode* node = view ? view->nodeForIndex(index) : nullptr;
    const QString identifier = rowIdentifierForNode(node);
    if (identifier == kVTLSourceListHierarchyItemOutlineViewSpacerTableCellIdentifier)
        return;
    if (identifier == kVTLSourceListHierarchyItemOutlineViewHeaderTableCellIdentifier) {
        VTLTextFieldCell header;
        // Only the drawn text is put in capitals; the model's title is untouched.
        header.setTitle(index.data(Qt::DisplayRole).toString().toUpper());
        header.drawWithFrame(painter, QRectF(option.rect).adjusted(2, 0, -2, 0),
                             option.palette.color(QPalette::Disabled, QPalette::Text));
        return;
    }
    QStyledItemDelegate::paint(painter, option, index);
}

QSize VTLSourceListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Every row has the outline's row height, spacers and headers too.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // A hint of 18 becomes 22, while 26 stays 26, so larger fonts still fit. The view uses uniform
    // row heights and takes one row's measure for all of them, so this minimum must not depend on
    // the row's role.
    size.setHeight(std::max(size.height(), 22));
    return size;
}
