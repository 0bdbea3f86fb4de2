// The outline controller's structure: outlets, hooks, adding, deleting, selecting, rows, keys and
// the context menu. Copy, paste, drag and drop are in ...ControllerPasteboard.cpp.
#include "ui/VTLSourceListHierarchyItemOutlineViewController.h"

#include "model/VTLSourceListHierarchyItem.h"
#include "ui/VTLArrayController.h"
#include "ui/VTLMenu.h"
#include "ui/VTLViewAdditions.h"
#include "ui/VTLViewEvents.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <limits>

const QString kVTLSourceListHierarchyItemOutlineViewColumnName = QStringLiteral("sourceListColumn");
const QString kVTLSourceListHierarchyItemOutlineViewDefaultTableFolderCellIdentifier = QStringLiteral("folderCell");
const QString kVTLSourceListHierarchyItemOutlineViewHeaderTableCellIdentifier = QStringLiteral("headerCell");
const QString kVTLSourceListHierarchyItemOutlineViewSpacerTableCellIdentifier = QStringLiteral("spacerCell");
const QString kVTLSourceListHierarchyItemOutlineViewAllTableCellIdentifier = QStringLiteral("allCell");

namespace {

VTLSourceListHierarchyItem* sourceListItemOf(const VTLModelObjectPtr& object)
{
    // A null object gives a null result, as does one of another class. The returned pointer does
    // not own the item, so the caller must keep the object alive while using it.
    return dynamic_cast<VTLSourceListHierarchyItem*>(object.get());
}

VTLSourceListHierarchyItem* sourceListItemOfNode(const VTLTreeNode* node)
{
    return node ? sourceListItemOf(node->representedObject()) : nullptr;
}

// Objects that are not hierarchy items pass; hierarchy items must be editable.
bool sourceListItemsAreEditable(const QList<VTLModelObjectPtr>& items)
{
    for (const VTLModelObjectPtr& object : items) {
        if (const VTLSourceListHierarchyItem* item = sourceListItemOf(object); item && !item->canBeEdited())
            return false;
    }
    // An empty list passes too, so a caller that needs something to act on has to check for that
    // itself.
    return true;
}

// These names are the contract between handlesAction, validateAction and performAction: an action
// added to one of them usually needs a place in the others.
const QString kSourceListActionAddHierarchyItem = QStringLiteral("addHierarchyItem:");
const QString kSourceListActionRemoveHierarchyItem = QStringLiteral("removeHierarchyItem:");
const QString kSourceListActionDelete = QStringLiteral("delete:");
const QString kSourceListActionAddFromContextMenu = QStringLiteral("addItemFromContextMenu:");
const QString kSourceListActionDeleteFromContextMenu = QStringLiteral("deleteItemFromContextMenu:");
const QString kSourceListActionCopy = QStringLiteral("copy:");
const QString kSourceListActionPaste = QStringLiteral("paste:");

} // namespace

// ---------------------------------------------------------------------------------------------
// Setting up

VTLSourceListHierarchyItemOutlineViewController::VTLSourceListHierarchyItemOutlineViewController(QObject* parent)
    : VTLViewTrackingViewController(parent)
{
}

VTLSourceListHierarchyItemOutlineViewController::~VTLSourceListHierarchyItemOutlineViewController()
{
    // The view's event filter, responder link and delegates point at this object, as does the
    // flags lambda in the tree controller, so they are all unhooked before it goes.
    detachFromView();
    if (m_treeController)
        m_treeController->clearFlagsProvider(this);
    // Qt would drop these connections by itself only in the QObject destructor, after this class's
    // members are gone. A tree signal arriving in between would reach treeSelectionDidChange on a
    // half-destroyed object.
    for (const QMetaObject::Connection& connection : m_treeConnections)
        disconnect(connection);
    // Setting an invalid QVariant removes the dynamic property, so the array controller keeps no
    // list of source folders from this controller.
    if (m_arrayController)
        m_arrayController->setProperty(qPrintable(kSourceListHierarchyArrayControllerAssociationItemSourceFolderKey),
                                       QVariant());
}

void VTLSourceListHierarchyItemOutlineViewController::setTreeController(VTLTreeController* controller)
{
    if (controller == m_treeController)
        return;
    // The old tree is let go completely before the new one is stored; otherwise its signals would
    // make treeSelectionDidChange read the selection of the new tree.
    for (const QMetaObject::Connection& connection : m_treeConnections)
        disconnect(connection);
    m_treeConnections.clear();
    if (m_treeController)
        m_treeController->clearFlagsProvider(this);
    m_treeController = controller;
    if (!controller)
        return;
    // The tree asks this for a node's item flags, which are worked out afresh from the item, so a
    // change in what it permits needs no update here. An item that can be selected and dragged but
    // not edited gets enabled, drop, selectable and drag. An object that is not a hierarchy item
    // gets the same four, since shouldEditItem refuses it.
    controller->setFlagsProvider([this](const VTLTreeNode* node) {
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
        if (!node || !node->parentNode())
            return flags;  // the top level takes drops
        if (shouldSelectItem(node))
            flags |= Qt::ItemIsSelectable;
        if (shouldEditItem(node))
            flags |= Qt::ItemIsEditable;
        const VTLSourceListHierarchyItem* item = sourceListItemOfNode(node);
        if (!item || item->canBeDragged())
            flags |= Qt::ItemIsDragEnabled;
        return flags;
    }, this);
    QItemSelectionModel* selection = controller->selectionModel();
    m_treeConnections << connect(selection, &QItemSelectionModel::selectionChanged, this,
                                 [this] { treeSelectionDidChange(); });
    // A rebuild sets the selection again; a removal can empty it without a selection signal.
    m_treeConnections << connect(controller, &QAbstractItemModel::rowsRemoved, this, [this] { treeSelectionDidChange(); });
    m_treeConnections << connect(controller, &QAbstractItemModel::modelReset, this, [this] { treeSelectionDidChange(); });
    // The view and the tree controller may be set in either order; whichever comes second joins
    // them, here or in setView. The model goes in before the selection model, because Qt's views
    // install a fresh selection model with a new model and refuse one that belongs to another
    // model.
    if (auto* outline = outlineView()) {
        outline->setModel(controller);
        outline->setSelectionModel(controller->selectionModel());
    }
}

void VTLSourceListHierarchyItemOutlineViewController::setView(QWidget* newView)
{
    if (newView == view())
        return;
    if (newView) {
        // The pasteboard types are declared by this controller in its own naming and translated to
        // MIME types, which Qt's drag and drop works with.
        const QStringList types = declaredPasteboardTypesForDraggingDestination();
        QStringList mimeTypes;
        for (const QString& type : types)
            mimeTypes << VTLPasteboard::mimeTypeForType(type);
        VTLViewRegisterForDraggedTypes(newView, mimeTypes);
    }
    // detachFromView finds the old view through view(), so it has to run before the base class is
    // given the new one at the end. With a null newView this detaching is all that happens before
    // that call.
    detachFromView();
    if (newView) {
        VTLResponderSetInjectedNextResponder(newView, this);
        newView->installEventFilter(this);
        if (auto* outline = qobject_cast<VTLSourceListHierarchyOutlineView*>(newView)) {
            outline->setDragDelegate(this);
            outline->dataCell()->setVTLDelegate(this);
            outline->setMenu(defaultContextMenu());
            if (m_treeController) {
                outline->setModel(m_treeController);
                outline->setSelectionModel(m_treeController->selectionModel());
            }
        }
    }
    VTLViewTrackingViewController::setView(newView);
}

// Undoes what setView hooked into the current view: its event filter, responder link and delegates.
void VTLSourceListHierarchyItemOutlineViewController::detachFromView()
{
    if (QWidget* previous = view()) {
        // Mirrors the hooks in setView: anything added there that points at this controller has to
        // be undone here as well, since the destructor relies on it too.
        previous->removeEventFilter(this);
        VTLResponderSetInjectedNextResponder(previous, nullptr);
        if (auto* outline = qobject_cast<VTLSourceListHierarchyOutlineView*>(previous)) {
            outline->setDragDelegate(nullptr);
            outline->dataCell()->clearVTLDelegate();
        }
    }
}

VTLSourceListHierarchyOutlineView* VTLSourceListHierarchyItemOutlineViewController::outlineView() const
{
    return qobject_cast<VTLSourceListHierarchyOutlineView*>(view());
}

// ---------------------------------------------------------------------------------------------
// Selection changes

VTLSourceListHierarchyItemOutlineViewController::SelectionBatch::SelectionBatch(
    VTLSourceListHierarchyItemOutlineViewController* controller)
    : m_controller(controller)
{
    // Batches nest by counting: an inner one ending takes the depth from 2 to 1 and reports
    // nothing, and the outer one reports when the depth reaches 0.
    ++controller->m_selectionBatchDepth;
}

VTLSourceListHierarchyItemOutlineViewController::SelectionBatch::~SelectionBatch()
{
    if (!m_controller || --m_controller->m_selectionBatchDepth > 0)
        return;
    // The flag is cleared before the call, so changes made by the handlers start from a clean
    // state. A batch in which nothing was noted ends without a report.
    if (std::exchange(m_controller->m_selectionChangedInBatch, false))
        m_controller->treeSelectionDidChange();
}

void VTLSourceListHierarchyItemOutlineViewController::treeSelectionDidChange()
{
    if (!m_treeController)
        return;
    // Inside a batch the change is merely noted, because the tree may be halfway through a series
    // of removals. The outermost SelectionBatch calls this method again when it ends.
    if (m_selectionBatchDepth > 0) {
        m_selectionChangedInBatch = true;
        return;
    }
    const ItemList selected = m_treeController->selectedObjects();
    const bool canDelete = canDeleteItems(selected);
    const bool canCopy = canCopyItems(selected);
    // The signals fire when the answer flips: moving from one deletable row to another emits
    // nothing. The new value is stored before the signal, so a slot that asks
    // validateUserInterfaceItem gets the current answer.
    if (std::exchange(m_canDeleteSelection, canDelete) != canDelete)
        emit canDeleteSelectionChanged(canDelete);
    if (std::exchange(m_canCopySelection, canCopy) != canCopy)
        emit canCopySelectionChanged(canCopy);
    // Runs for each reported change, even if neither permission flipped, because the selected
    // items themselves may differ.
    handleSelectionOfItemsInOutlineView(selected);
}

// ---------------------------------------------------------------------------------------------
// Hooks

quint64 VTLSourceListHierarchyItemOutlineViewController::allowedNestingDepthBelowItem(VTLTreeNode*) const
{
    // The largest value stands for no limit, and 0 means the item takes no children, which is how
    // allowedNestingDepthAllowsChildrenForItem reads it. An override that returns 0 therefore
    // closes the item to nesting.
    return std::numeric_limits<quint64>::max();
}

bool VTLSourceListHierarchyItemOutlineViewController::allowedNestingDepthAllowsChildrenForItem(VTLTreeNode* node) const
{
    return allowedNestingDepthBelowItem(node) != 0;
}

void VTLSourceListHierarchyItemOutlineViewController::outlineControllerDidAddHierarchyItem(const VTLModelObjectPtr&,
                                                                                          const VTLIndexPath&)
{
}

void VTLSourceListHierarchyItemOutlineViewController::outlineControllerWillDeleteHierarchyItem(const VTLModelObjectPtr&,
                                                                                              const VTLIndexPath&)
{
}

void VTLSourceListHierarchyItemOutlineViewController::outlineControllerDidDeleteHierarchyItem(const VTLModelObjectPtr&,
                                                                                             const VTLIndexPath&)
{
}

void VTLSourceListHierarchyItemOutlineViewController::handleSelectionOfItemsInOutlineView(
    const std::optional<ItemList>& selectedObjects)
{
    if (!m_arrayController)
        return;
    QVariant value;
    // No value and an empty list are kept apart: without a value the property is removed from the
    // array controller, while an empty selection stores an empty list.
    if (selectedObjects) {
        QVariantList list;
        for (const VTLModelObjectPtr& object : *selectedObjects)
            list.append(VTLVariantFromObject(object));
        value = list;
    }
    m_arrayController->setProperty(qPrintable(kSourceListHierarchyArrayControllerAssociationItemSourceFolderKey), value);
}

VTLModelObjectPtr VTLSourceListHierarchyItemOutlineViewController::newItemForInsertion()
{
    // A null item means there is nothing to insert, and both ways of adding then stop without a
    // change. A subclass that supports adding overrides this to supply the object.
    return nullptr;
}

bool VTLSourceListHierarchyItemOutlineViewController::canDeleteItems(const ItemList& items) const
{
    return sourceListItemsAreEditable(items);
}

bool VTLSourceListHierarchyItemOutlineViewController::canCopyItems(const ItemList& items) const
{
    return sourceListItemsAreEditable(items);
}

void VTLSourceListHierarchyItemOutlineViewController::displayFlashAtRow(const QModelIndex&) {}

std::optional<VTLSourceListHierarchyItemOutlineViewController::ItemList>
VTLSourceListHierarchyItemOutlineViewController::targetItemsForContextMenu() const
{
    VTLSourceListHierarchyOutlineView* outline = outlineView();
    if (!outline)
        return std::nullopt;
    // The clicked row wins over the selection, so a menu opened on an unselected row acts on that
    // row. Without a click the last selected row is used; the result holds a single item even when
    // several rows are selected.
    VTLTreeNode* node = outline->clickedItem();
    if (!node && !outline->selectedItems().isEmpty())
        node = outline->selectedItems().last();
    if (!node || !node->representedObject())
        return std::nullopt;
    return ItemList{node->representedObject()};
}

QMenu* VTLSourceListHierarchyItemOutlineViewController::defaultContextMenu()
{
    return nullptr;
}

QMenu* VTLSourceListHierarchyItemOutlineViewController::currentContextMenuWithEvent(const QPoint&)
{
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Adding

void VTLSourceListHierarchyItemOutlineViewController::addItem(const VTLModelObjectPtr& item, const VTLIndexPath& path)
{
    if (!m_treeController || !item || path.isEmpty())
        return;
    // A refused insertion ends here, so the did-add hook is not told about an item that never
    // entered the tree.
    if (!m_treeController->insertObject(item, path))
        return;
    // The parent is read from the tree after the insertion. The path is not empty, so the node has
    // a parent, though at the top level that parent may represent no object; the item's document
    // is then left as it is.
    VTLTreeNode* node = m_treeController->nodeAtIndexPath(path);
    const auto* parent = node ? dynamic_cast<const VTLTreeModelObject*>(node->parentNode()->representedObject().get()) : nullptr;
    if (parent && sourceListItemOfNode(node->parentNode()) && parent->childrenInheritDocumentFromParent())
        item->setDocument(parent->document());
    // Called after the document is settled, so an override sees the item as it will stay.
    outlineControllerDidAddHierarchyItem(item, path);
}

void VTLSourceListHierarchyItemOutlineViewController::addHierarchyItem()
{
    VTLSourceListHierarchyOutlineView* outline = outlineView();
    const QList<VTLTreeNode*> selected = outline ? outline->selectedItems() : QList<VTLTreeNode*>();
    // With several rows selected the last one decides where the new item goes; with none, nothing
    // is added.
    if (!selected.isEmpty())
        addHierarchyItemForSelectedRow(selected.last());
}

// Asks the subclass for an item, lets the tree find a node that can take its class, then turns
// that node into an index path. The path points either inside the found node or just after it,
// depending on the nesting hooks and on whether its row is open.
void VTLSourceListHierarchyItemOutlineViewController::addHierarchyItemForSelectedRow(VTLTreeNode* node)
{
    if (!node || !m_treeController)
        return;
    const VTLModelObjectPtr item = newItemForInsertion();
    if (!item)
        return;
    int insertionIndex = 0;
    VTLTreeNode* found = node->findNodeToInsertModelObjectOfClass(item->keyValueClass(), &insertionIndex);
    if (!found)
        return;
    VTLIndexPath path;
    if (found != m_treeController->arrangedObjects()) {
        // Without an outline view the node counts as collapsed, so the item is placed beside it
        // unless alwaysNestAddedItems says otherwise.
        const bool collapsed = !(outlineView() && outlineView()->isItemExpanded(found));
        if (neverNestAddedItems() || (!alwaysNestAddedItems() && collapsed)) {
            // Takes the place right after the found node: for a node at {0, 2} the new path is {0,
            // 3}. Nesting at index 1 would give {0, 2, 1} instead. neverNestAddedItems is tested
            // first and so wins over alwaysNestAddedItems.
            path = found->indexPath();
            ++path.last();
        } else {
            path = found->indexPath() << insertionIndex;
        }
    } else {
        // At the top level a new folder joins the folders: past any rows of other roles.
        int index = insertionIndex;
        // Starts at the proposed index and stops at the first user folder. With two rows of other
        // roles followed by a folder, a start at 0 ends at 2 and the new item goes in front of
        // that folder. If no folder follows, the index reaches childCount and the item goes last.
        while (index < found->childCount()) {
            const VTLSourceListHierarchyItem* sibling = sourceListItemOfNode(found->childAt(index));
            if (sibling && sibling->role() == VTLSourceListHierarchyItem::UserFolderRole)
                break;
            ++index;
        }
        path = {index};
    }
    addItem(item, path);
}

void VTLSourceListHierarchyItemOutlineViewController::addItemFromContextMenu()
{
    VTLSourceListHierarchyOutlineView* outline = outlineView();
    if (!outline || !m_treeController)
        return;
    const VTLModelObjectPtr item = newItemForInsertion();
    if (!item)
        return;
    VTLTreeNode* clicked = outline->clickedItem();
    if (!clicked) {
        // A click on empty space adds at the end of the top level, where childCount is the first
        // free index.
        addItem(item, {m_treeController->arrangedObjects()->childCount()});
        return;
    }
    const VTLSourceListHierarchyItem* clickedItem = sourceListItemOfNode(clicked);
    if (!clickedItem) {
        QApplication::beep();
        return;
    }
    // A row that cannot or should not take the item gets it as its next sibling. For a clicked row
    // at {1} with three children that is {2}; when nesting applies, the item becomes the last
    // child at {1, 3}.
    if (!clickedItem->canHaveChildren() || neverNestAddedItems()
        || (!alwaysNestAddedItems() && !outline->isItemExpanded(clicked))) {
        VTLIndexPath path = clicked->indexPath();
        ++path.last();
        addItem(item, path);
    } else {
        addItem(item, clicked->indexPath() << clicked->childCount());
    }
}

// ---------------------------------------------------------------------------------------------
// Deleting

void VTLSourceListHierarchyItemOutlineViewController::removeHierarchyItem()
{
    // Uses the permission cached by treeSelectionDidChange, so it matches what
    // validateUserInterfaceItem last reported for the delete action.
    if (!m_canDeleteSelection || !m_treeController) {
        QApplication::beep();
        return;
    }
    deleteItemsAtIndexPaths(m_treeController->selectionIndexPaths());
}

void VTLSourceListHierarchyItemOutlineViewController::deleteItemFromContextMenu()
{
    VTLSourceListHierarchyOutlineView* outline = outlineView();
    VTLTreeNode* clicked = outline ? outline->clickedItem() : nullptr;
    // The clicked row need not be part of the selection, so its own item is checked here in place
    // of the cached answer for the selection.
    if (!clicked || !canDeleteItems({clicked->representedObject()}))
        return;
    deleteItemsAtIndexPaths({clicked->indexPath()});
}

void VTLSourceListHierarchyItemOutlineViewController::deleteItemsAtIndexPaths(const QList<VTLIndexPath>& paths)
{
    // Works in stages: resolve paths to nodes, mark the nested ones, announce, remove, report, and
    // then select what is left. The order matters because paths and nodes lose their meaning once
    // rows start to disappear.
    if (!m_treeController)
        return;
    // Every path names the node that stands there now; a node inside another one being deleted
    // goes with it (its own removal would address a node that is gone).
    struct Doomed
    {
        VTLTreeNode* node;
        // Held beside the node so that the did-delete hook can still be given the item when its
        // node is gone.
        VTLModelObjectPtr item;
        VTLIndexPath path;
        bool goesWithAncestor;
    };
    QList<Doomed> doomed;
    for (const VTLIndexPath& path : paths) {
        // An empty path would name the root, so it is dropped along with paths that lead nowhere.
        // A path given twice resolves to the same node and is taken once, since a second removal
        // would use a dead node.
        VTLTreeNode* node = path.isEmpty() ? nullptr : m_treeController->nodeAtIndexPath(path);
        if (!node || std::any_of(doomed.cbegin(), doomed.cend(), [node](const Doomed& d) { return d.node == node; }))
            continue;
        doomed.append({node, node->representedObject(), path, false});
    }
    if (doomed.isEmpty()) {
        // Nothing to delete still clears the selection.
        m_treeController->setSelectionIndexPaths({});
        return;
    }
    // Decided before anything is removed: a removed node's descendants are gone with it.
    for (Doomed& d : doomed) {
        // For {0}, {0, 1} and {2} the middle one is marked, because {0} takes it along; two
        // removals then delete three items, and the hooks are told about all three.
        d.goesWithAncestor = std::any_of(doomed.cbegin(), doomed.cend(), [&d](const Doomed& other) {
            return other.node != d.node && d.node->isDescendantOf(other.node);
        });
    }
    SelectionBatch batch(this);
    // Set by hand so that the end of the batch reports even if no selection signal arrives: the
    // permissions and the source folders have to be worked out again after a deletion. The batch
    // ends when the method returns, after the new selection has been set.
    m_selectionChangedInBatch = true;
    // The hook runs for all doomed items, nested ones included, while the tree is still whole, so
    // an override can look at neighbours and children.
    for (const Doomed& d : doomed) {
        if (d.item)
            outlineControllerWillDeleteHierarchyItem(d.item, d.path);
    }
    std::optional<VTLIndexPath> restore;
    for (const Doomed& d : doomed) {
        if (d.goesWithAncestor)
            continue;
        // Has to be asked while the node is still in the tree. When several removals each offer a
        // single path, the last one is kept.
        const QList<VTLIndexPath> suitable = m_treeController->suitableSelectionIndexPathsAfterDeletionOfNode(d.node);
        if (suitable.size() == 1)
            restore = suitable.first();
        // The node is asked for its present path because earlier removals shift later rows: with
        // {0} and {2} deleted, the second stands at {1} once the first is gone.
        m_treeController->removeObjectAtIndexPath(d.node->indexPath());
    }
    // Passes the paths recorded before the first removal, so they tell where the items used to be
    // and may now name other rows or none.
    for (const Doomed& d : doomed) {
        if (d.item)
            outlineControllerDidDeleteHierarchyItem(d.item, d.path);
    }
    if (restore && !restore->isEmpty()) {
        const VTLTreeNode* node = m_treeController->nodeAtIndexPath(*restore);
        // A row that refuses selection, such as one whose item says so, is swapped for the first
        // row at its level: {1, 3} becomes {1, 0}.
        if (node && !shouldSelectItem(node))
            restore->last() = 0;
        m_treeController->setSelectionIndexPath(*restore);
    } else {
        m_treeController->setSelectionIndexPaths({});
    }
}

// ---------------------------------------------------------------------------------------------
// Selected-items content and selecting from code

VTLSourceListHierarchyItemOutlineViewController::ItemList
VTLSourceListHierarchyItemOutlineViewController::enclosedItemsInHierarchyItems(const ItemList& items,
                                                                                const RepresentedObjectsSelector& selector)
{
    ItemList all;
    if (!selector)
        return all;
    QSet<const VTLModelObject*> seen;
    for (const VTLModelObjectPtr& object : items) {
        const VTLSourceListHierarchyItem* item = sourceListItemOf(object);
        if (!item)
            continue;
        // A selector with no value counts as an empty list. Objects are compared by address and
        // kept in the order they first appear: if one folder gives x and y and the next gives y
        // and z, the result is x, y, z.
        for (const VTLModelObjectPtr& enclosed : selector(*item).value_or(ItemList())) {
            if (enclosed && !seen.contains(enclosed.get())) {
                seen.insert(enclosed.get());
                all.append(enclosed);
            }
        }
    }
    return all;
}

void VTLSourceListHierarchyItemOutlineViewController::updateArrayControllerContentForSelectedItems()
{
    if (VTLSourceListHierarchyOutlineView* outline = outlineView())
        updateArrayControllerContentForSelectedItems(outline->selectedRepresentedObjects());
}

void VTLSourceListHierarchyItemOutlineViewController::updateArrayControllerContentForSelectedItems(const ItemList& objects)
{
    // Replaces the array controller's content with what the given items enclose; items that
    // enclose nothing, or are not hierarchy items, contribute nothing and may leave it empty.
    if (!m_arrayController)
        return;
    const ItemList enclosed = enclosedItemsInHierarchyItems(
        objects, [](const VTLSourceListHierarchyItem& item) { return item.representedObjects(); });
    QList<VTLKeyValueObjectPtr> content;
    for (const VTLModelObjectPtr& object : enclosed)
        content.append(object);
    // The bytes are kept in a variable because constData is used for both setProperty calls. The
    // property is present just while content and selection are replaced, so code reacting to those
    // changes can tell them from a choice made in the list.
    const QByteArray beingSelected = kSourceListHierarchyArrayControllerAssociationItemIsBeingSelectedKey.toUtf8();
    m_arrayController->setProperty(beingSelected.constData(), true);
    m_arrayController->setContent(content);
    m_arrayController->setSelectionIndexes({});
    m_arrayController->setProperty(beingSelected.constData(), QVariant());
}

void VTLSourceListHierarchyItemOutlineViewController::updateArrayControllerContentForSelectedItemsIfItemIsSelected(
    const VTLModelObjectPtr& item)
{
    VTLSourceListHierarchyOutlineView* outline = outlineView();
    // Refreshes for the whole selection, not for this item alone, since the content combines what
    // all selected items enclose.
    if (item && outline && outline->selectedRepresentedObjects().contains(item))
        updateArrayControllerContentForSelectedItems();
}

void VTLSourceListHierarchyItemOutlineViewController::selectHierarchyItems(const ItemList& items)
{
    if (items.isEmpty() || !m_treeController)
        return;
    QList<VTLIndexPath> paths;
    for (const VTLModelObjectPtr& item : items) {
        // Looks items up by identifier, so a different object carrying the same identifier still
        // finds its row. Items without a row are skipped.
        VTLTreeNode* node = item ? m_treeController->firstNodeForRepresentedObjectIdentifier(item->identifier()) : nullptr;
        if (!node)
            continue;
        VTLIndexPath path = node->indexPath();
        // Falls back to the first row of the same level. Two unselectable siblings at {2, 3} and
        // {2, 4} both become {2, 0}, which is why the path is checked for duplicates before it is
        // added.
        if (!shouldSelectItem(node))
            path.last() = 0;
        if (!paths.contains(path))
            paths.append(path);
    }
    // If none of the items was found, the present selection stays as it is.
    if (!paths.isEmpty())
        m_treeController->setSelectionIndexPaths(paths);
}

// ---------------------------------------------------------------------------------------------
// Rows

bool VTLSourceListHierarchyItemOutlineViewController::shouldSelectItem(const VTLTreeNode* node) const
{
    const VTLSourceListHierarchyItem* item = sourceListItemOfNode(node);
    // Objects that are not hierarchy items can be selected, while shouldEditItem turns them down:
    // editing needs an item that allows it. The tree's item flags follow both answers.
    return !item || item->canBeSelected();
}

bool VTLSourceListHierarchyItemOutlineViewController::shouldEditItem(const VTLTreeNode* node) const
{
    const VTLSourceListHierarchyItem* item = sourceListItemOfNode(node);
    return item && item->canBeEdited();
}

QString VTLSourceListHierarchyItemOutlineViewController::viewIdentifierForItem(const VTLTreeNode* node) const
{
    return VTLSourceListRowDelegate::rowIdentifierForNode(node);
}

// ---------------------------------------------------------------------------------------------
// Keys, menus and validation

bool VTLSourceListHierarchyItemOutlineViewController::keyDown(QKeyEvent* event)
{
    // Repeats are consumed without acting, so holding the delete key down does not go on to delete
    // the row selected after the first removal.
    if (event->isAutoRepeat())
        return true;
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        removeHierarchyItem();
        return true;
    }
    return false;
}

bool VTLSourceListHierarchyItemOutlineViewController::eventFilter(QObject* watched, QEvent* event)
{
    // Key presses for the view itself come here first, and a true result keeps them from the view.
    // Keys that keyDown leaves alone go on to the view as usual.
    if (watched == view() && event->type() == QEvent::KeyPress)
        return keyDown(static_cast<QKeyEvent*>(event));
    return VTLViewTrackingViewController::eventFilter(watched, event);
}

QMenu* VTLSourceListHierarchyItemOutlineViewController::sourceListCellNeedsMenuForEvent(VTLSourceListCell*,
                                                                                        const QPoint& viewportPosition)
{
    VTLSourceListHierarchyOutlineView* outline = outlineView();
    VTLTreeNode* node = outline ? outline->affectedNodeAtPosition(viewportPosition) : nullptr;
    // Empty space and rows that refuse selection, as headers may, get no menu.
    if (!node || !shouldSelectItem(node))
        return nullptr;
    return currentContextMenuWithEvent(viewportPosition);
}

bool VTLSourceListHierarchyItemOutlineViewController::validateMenuItem(qint64 tag, const QString& action) const
{
    VTLSourceListHierarchyOutlineView* outline = outlineView();
    VTLTreeNode* clicked = outline ? outline->clickedItem() : nullptr;
    bool valid = false;
    if (tag == kVTLSourceListContextMenuDeleteItemTag) {
        // Judges the clicked row and not the selection, matching what deleteItemFromContextMenu
        // will act on.
        valid = clicked && canDeleteItems({clicked->representedObject()});
    } else if (tag == kVTLSourceListContextMenuAddItemTag) {
        const VTLSourceListHierarchyItem* item = sourceListItemOfNode(clicked);
        // Empty space is valid because the item then goes to the end of the top level, and a row
        // that takes children can hold the item or be followed by it.
        if (!clicked || !item || item->canHaveChildren()) {
            valid = true;
        } else {
            // A leaf row: only where a new row can follow it, before a row that takes children.
            VTLTreeNode* parent = clicked->parentNode();
            // Past the last child there is room, so adding is valid. With a following leaf, or an
            // object that is not a hierarchy item, valid keeps its initial false.
            const int next = clicked->indexInParent() + 1;
            if (next >= parent->childCount())
                valid = true;
            else if (const VTLSourceListHierarchyItem* sibling = sourceListItemOfNode(parent->childAt(next)))
                valid = sibling->canHaveChildren();
        }
    }
    // Copy and paste are judged by action name alone, and whatever the tag gave is set aside.
    if (action == kSourceListActionCopy || action == kSourceListActionPaste)
        return validateUserInterfaceItem(action);
    return valid;
}

bool VTLSourceListHierarchyItemOutlineViewController::validateUserInterfaceItem(const QString& action) const
{
    // Delete and copy use the answers cached at the last selection change, while paste asks the
    // pasteboard afresh, since its content can change without any signal from the tree. Other
    // names are refused.
    if (action == kSourceListActionDelete)
        return m_canDeleteSelection;
    if (action == kSourceListActionCopy)
        return m_canCopySelection;
    if (action == kSourceListActionPaste)
        return canPasteFromPasteboard(VTLPasteboard::generalPasteboard().get());
    return false;
}

bool VTLSourceListHierarchyItemOutlineViewController::handlesAction(const QString& action) const
{
    // Built once on first use. An action missing from this list is reported as not handled, even
    // if performAction has a branch for it.
    static const QStringList handled = {kSourceListActionAddHierarchyItem, kSourceListActionRemoveHierarchyItem,
                                        kSourceListActionDelete,           kSourceListActionAddFromContextMenu,
                                        kSourceListActionDeleteFromContextMenu, kSourceListActionCopy,
                                        kSourceListActionPaste};
    return handled.contains(action);
}

void VTLSourceListHierarchyItemOutlineViewController::validateAction(const QString& action, VTLActionState& state) const
{
    // The router names the action only: the context-menu actions stand for their tags.
    if (action == kSourceListActionAddFromContextMenu)
        state.enabled = validateMenuItem(kVTLSourceListContextMenuAddItemTag, action);
    else if (action == kSourceListActionDeleteFromContextMenu)
        state.enabled = validateMenuItem(kVTLSourceListContextMenuDeleteItemTag, action);
    else if (action == kSourceListActionDelete || action == kSourceListActionCopy || action == kSourceListActionPaste)
        state.enabled = validateUserInterfaceItem(action);
}

void VTLSourceListHierarchyItemOutlineViewController::performAction(const QString& action, QObject*)
{
    // Remove and delete lead to the same method, which beeps when the selection may not be
    // deleted. The actions do not repeat the checks of validateAction here; the methods they call
    // have their own guards, and an unknown name does nothing.
    if (action == kSourceListActionAddHierarchyItem)
        addHierarchyItem();
    else if (action == kSourceListActionRemoveHierarchyItem || action == kSourceListActionDelete)
        removeHierarchyItem();
    else if (action == kSourceListActionAddFromContextMenu)
        addItemFromContextMenu();
    else if (action == kSourceListActionDeleteFromContextMenu)
        deleteItemFromContextMenu();
    else if (action == kSourceListActionCopy)
        copy();
    else if (action == kSourceListActionPaste)
        paste();
}
