// The outline controller's copy, paste, drag and drop: items travel as stored model objects under
// the subclass's pasteboard types.
#include "ui/VTLSourceListHierarchyItemOutlineViewController.h"

#include "model/VTLModelObjectsPBoardContext.h"
#include "model/VTLSourceListHierarchyItem.h"
#include "platform/VTLPasteboard.h"
#include "platform/VTLPlatformDocument.h"
#include "ui/VTLViewAdditions.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QSet>

namespace {

// A pasteboard-only entry: the identifiers of the written folder and its descendants that were
// expanded in the outline they came from, so that a paste shows them the same way.
const QString kSourceListExpandedIdentifiersPasteboardKey = QStringLiteral("__vtlOutlineExpandedIdentifiers");

// Gives nullptr both for a null object and for one of another class, since dynamic_cast passes
// null through. Callers therefore need just the one check before using the result.
VTLSourceListHierarchyItem* pastedSourceListItem(const VTLModelObjectPtr& object)
{
    return dynamic_cast<VTLSourceListHierarchyItem*>(object.get());
}

// Each refusal by readPastedItems() goes through here, so the text can promise that nothing was
// changed: that method runs before the tree or any item in it is touched. The detail is put in
// parentheses in the failure reason.
VTLError damagedSourceListPasteboardError(const QString& detail)
{
    return VTLError::errorWithDescription(kVTLErrorDomain, kVTLErrorGenericInvalidArgumentsErrorCode,
                                          QStringLiteral("The folders on the clipboard can’t be pasted."),
                                          QStringLiteral("The clipboard holds damaged folder data (%1). Nothing was "
                                                         "changed.")
                                              .arg(detail));
}

// Counts the stored dictionaries of a pasted list and its nested "children", refusing more than
// the bounds allow before anything is decoded.
bool countStoredSourceListItems(const QJsonArray& list, int depth, int& count, QString& problem)
{
    // The top-level list has depth 0, so lists down to depth 64 pass and one at depth 65 is
    // refused. The test comes before the loop, so even an empty "children" list at depth 65 is
    // refused.
    if (depth > kVTLSourceListPasteMaximumDepth) {
        problem = QStringLiteral("nested too deeply");
        return false;
    }
    for (const QJsonValue& entry : list) {
        if (!entry.isObject()) {
            problem = QStringLiteral("an entry is not a folder");
            return false;
        }
        // The count is shared by the whole recursion, not kept per list: the 10000th dictionary
        // still passes and the 10001st ends the walk, however the folders are spread over the
        // levels.
        if (++count > kVTLSourceListPasteMaximumItemCount) {
            problem = QStringLiteral("too many folders");
            return false;
        }
        const QJsonValue children = entry.toObject().value(kVTLTreeModelObjectChildrenKey);
        // A folder without children may leave the key out or store null; either counts as a leaf.
        // A value of another type that is not an array is refused below.
        if (children.isUndefined() || children.isNull())
            continue;
        if (!children.isArray()) {
            problem = QStringLiteral("a folder's contents are not a list");
            return false;
        }
        if (!countStoredSourceListItems(children.toArray(), depth + 1, count, problem))
            return false;
    }
    return true;
}

// Every object of the decoded trees is a hierarchy item its parent accepts; counts them.
bool checkDecodedSourceListItem(const VTLSourceListHierarchyItem& item, int& count)
{
    // The item counts itself before its children, so a folder with two leaf children adds 3. This
    // matches countStoredSourceListItems(), which counts one per dictionary, and makes the two
    // totals comparable.
    ++count;
    for (const VTLModelObjectPtr& child : item.children()) {
        const VTLSourceListHierarchyItem* childItem = pastedSourceListItem(child);
        // The null test has to stand first, because the later conditions dereference the child. A
        // child that cannot be edited is refused at any depth, as readPastedItems() does for the
        // top-level entries.
        if (!childItem || !item.classValidAsChild(&child->keyValueClass()) || !childItem->canBeEdited())
            return false;
        if (!checkDecodedSourceListItem(*childItem, count))
            return false;
    }
    return true;
}

// Finds the document that owns the view as a shared pointer. The result is null when the view has
// no such document, or when no shared_ptr owns the document, because weak_from_this() then has
// nothing to lock.
VTLModelDocumentContextPtr sourceListOwningDocument(const QWidget* view)
{
    auto* document = dynamic_cast<VTLModelDocumentContext*>(VTLViewOwningDocument(view));
    if (!document)
        return nullptr;
    return std::dynamic_pointer_cast<VTLModelDocumentContext>(document->weak_from_this().lock());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Types and writing

QString VTLSourceListHierarchyItemOutlineViewController::typeForDraggingSource() const
{
    // The order of the subclass's list matters: pasting, reading and drop validation all use its
    // first type. With no types declared the result is an empty string, which
    // outlineViewWriteItems() takes as a reason to refuse a drag.
    const QStringList types = declaredPasteboardTypesForDraggingSource();
    return types.isEmpty() ? QString() : types.first();
}

bool VTLSourceListHierarchyItemOutlineViewController::canPasteFromPasteboard(const VTLPasteboard* pasteboard) const
{
    for (const QString& type : declaredPasteboardTypesForDraggingSource()) {
        if (m_pasteboardManager.canPasteFromPasteboard(pasteboard, type))
            return true;
    }
    return false;
}

// Writes under the first destination type, while pasting reads the first source type, so a
// subclass needs the same type at the head of both lists for its copies to be read back.
void VTLSourceListHierarchyItemOutlineViewController::writeHierarchyItemTreeNodes(const QList<VTLTreeNode*>& nodes,
                                                                                  VTLPasteboard* pasteboard)
{
    const QStringList types = declaredPasteboardTypesForDraggingDestination();
    if (types.isEmpty() || !pasteboard)
        return;
    ItemList items;
    for (const VTLTreeNode* node : nodes) {
        if (node && node->representedObject())
            items.append(node->representedObject());
    }
    // The models are written first, and the expanded identifiers are then added to the same type
    // under each folder's own identifier. Without an outline there is no expansion state to ask
    // for, so the models alone are written.
    m_pasteboardManager.writeModelItems(items, pasteboard, types.first());
    VTLSourceListHierarchyOutlineView* outline = outlineView();
    if (!outline)
        return;
    for (VTLTreeNode* node : nodes) {
        if (!node || !node->representedObject())
            continue;
        QJsonArray expanded;
        // The list is flat, whatever the nesting: for an expanded folder A with a closed child B
        // and an expanded child C it holds the identifiers of A and C.
        node->performOnNodesWithRecursion(true, [&](VTLTreeNode* descendant) {
            if (descendant->representedObject() && outline->isItemExpanded(descendant))
                expanded.append(descendant->representedObject()->identifier());
        });
        // Folders with nothing expanded get no entry at all; the paste reads a missing entry as an
        // empty list and skips the folder.
        if (!expanded.isEmpty())
            m_pasteboardManager.writeValueForKey(kSourceListExpandedIdentifiersPasteboardKey, expanded,
                                                 node->representedObject()->identifier(), pasteboard, types.first());
    }
}

void VTLSourceListHierarchyItemOutlineViewController::copy()
{
    VTLSourceListHierarchyOutlineView* outline = outlineView();
    const QList<VTLTreeNode*> selected = outline ? outline->selectedItems() : QList<VTLTreeNode*>();
    // Of several selected rows just the last is copied, the same row that a paste takes as its
    // anchor. Without a selection the general pasteboard keeps what it held.
    if (!selected.isEmpty())
        writeHierarchyItemTreeNodes({selected.last()}, VTLPasteboard::generalPasteboard().get());
}

// ---------------------------------------------------------------------------------------------
// Paste

VTLError VTLSourceListHierarchyItemOutlineViewController::readPastedItems(const VTLPasteboard* pasteboard,
                                                                          ItemList& items) const
{
    // The caller's list stays empty on every refusal; it is filled at the very end, once all
    // checks have passed.
    items.clear();
    const QString type = typeForDraggingSource();
    // The raw size is tested before the data is parsed into a property list, so the cost of
    // parsing is bounded too.
    if (pasteboard->dataForType(type).size() > kVTLSourceListPasteMaximumBytes)
        return damagedSourceListPasteboardError(QStringLiteral("too much data"));
    const QJsonValue list = pasteboard->propertyListForType(type);
    // Refusing an empty list here is what lets pasteFromPasteboard() call items.first() without a
    // check of its own.
    if (!list.isArray() || list.toArray().isEmpty())
        return damagedSourceListPasteboardError(QStringLiteral("not a list of folders"));
    int stored = 0;
    QString problem;
    // This works on the stored values alone, so the bounds on count and depth hold before decoding
    // and before the recursion of checkDecodedSourceListItem().
    if (!countStoredSourceListItems(list.toArray(), 0, stored, problem))
        return damagedSourceListPasteboardError(problem);
    for (const QJsonValue& entry : list.toArray()) {
        // Classes of the top-level entries are checked while they are still dictionaries, so a
        // list naming some other model class is refused before it is decoded. toObject() gives the
        // real entry here, because the count above has refused anything that is not an object.
        const VTLKeyValueClass* cls = VTLStorageClassForDictionary(entry.toObject());
        if (!cls || !cls->isSubclassOf(&VTLSourceListHierarchyItem::staticClass()))
            return damagedSourceListPasteboardError(QStringLiteral("an entry is of an unknown kind"));
    }
    const ItemList decoded = m_pasteboardManager.readModelsFromPasteboard(pasteboard, {type});
    // An entry that failed to decode shows up as a shorter result. Equal sizes are also what
    // allows the paste to pair items with their stored dictionaries by position.
    if (decoded.size() != list.toArray().size())
        return damagedSourceListPasteboardError(QStringLiteral("an entry could not be read"));
    int checked = 0;
    for (const VTLModelObjectPtr& object : decoded) {
        const VTLSourceListHierarchyItem* item = pastedSourceListItem(object);
        // Only what can be copied comes from a copy: headers, spacers and all-items rows do not.
        if (!item || !canCopyItems({object}) || !item->canBeEdited())
            return damagedSourceListPasteboardError(QStringLiteral("an entry is not a folder"));
        if (!checkDecodedSourceListItem(*item, checked))
            return damagedSourceListPasteboardError(QStringLiteral("a folder holds something else"));
    }
    // Catches nested losses that the top-level comparison cannot see: if a folder was stored with
    // two children and one of them was dropped in decoding, stored is 3 but checked is 2, and the
    // whole paste is refused.
    if (checked != stored)
        return damagedSourceListPasteboardError(QStringLiteral("a nested folder could not be read"));
    items = decoded;
    return {};
}

void VTLSourceListHierarchyItemOutlineViewController::paste()
{
    // A null error also covers a pasteboard with nothing to paste, so that case passes silently. A
    // real refusal is both signalled and shown.
    const VTLError error = pasteFromPasteboard(VTLPasteboard::generalPasteboard().get());
    if (error.isNull())
        return;
    emit pasteRefused(error);
    presentPasteError(error);
}

VTLError VTLSourceListHierarchyItemOutlineViewController::pasteFromPasteboard(VTLPasteboard* pasteboard)
{
    const QString type = typeForDraggingSource();
    if (!m_treeController || !m_pasteboardManager.canPasteFromPasteboard(pasteboard, type))
        return {};
    ItemList items;
    // Nothing has been changed up to this point, so returning the error leaves the tree, the
    // selection and the document as they were.
    if (VTLError error = readPastedItems(pasteboard, items))
        return error;

    // The place: right after the selected folder among its siblings, past headers, spacers and the
    // all-items row that follow it; without a selection, the end of the top level.
    VTLTreeNode* root = m_treeController->arrangedObjects();
    VTLSourceListHierarchyOutlineView* outline = outlineView();
    // The outline's selection is preferred; a controller without a view falls back on the tree
    // controller's own.
    const QList<VTLTreeNode*> selected = outline ? outline->selectedItems() : m_treeController->selectedNodes();
    VTLModelObjectPtr container;
    VTLIndexPath path;
    if (!selected.isEmpty()) {
        VTLTreeNode* node = selected.last();
        VTLTreeNode* parent = node->parentNode();
        // The container is the model parent of the selected folder, not the folder itself, because
        // the pasted items become its siblings.
        if (const auto* tree = dynamic_cast<const VTLTreeModelObject*>(node->representedObject().get()))
            container = tree->parentObject();
        // With the selected folder at 0, a spacer at 1, a header at 2 and another folder at 3, the
        // index runs from 1 to 3 and stops there, so the paste lands before the second folder. If
        // no editable sibling follows, it ends at childCount(), which appends.
        int index = node->indexInParent() + 1;
        while (index < parent->childCount()) {
            const VTLSourceListHierarchyItem* sibling = pastedSourceListItem(parent->childAt(index)->representedObject());
            if (!sibling || sibling->canBeEdited())
                break;
            ++index;
        }
        // Keeps the selected node's parent part and replaces the last step: a node at [1, 0] with
        // index 3 gives [1, 3].
        path = node->indexPath();
        path.last() = index;
    } else {
        // The first row's model parent stands for the top level. When the tree has no rows there
        // is no object to ask, and container stays null.
        if (root->childCount() > 0) {
            if (const auto* tree = dynamic_cast<const VTLTreeModelObject*>(root->childAt(0)->representedObject().get()))
                container = tree->parentObject();
        }
        path = {root->childCount()};
    }

    // The folders that were expanded where they were copied, found before they get new identifiers.
    ItemList toExpand;
    // The dictionaries run parallel to items, so dictionary i describes item i. Matching folders
    // are kept as objects rather than identifiers, so they can still be found after the paste has
    // changed their identifiers.
    const QList<QJsonObject> dictionaries = m_pasteboardManager.readSerializedModelDictionariesFromPasteboard(pasteboard, {type});
    for (int i = 0; i < items.size() && i < dictionaries.size(); ++i) {
        QSet<QString> expanded;
        for (const QJsonValue& identifier : dictionaries.at(i).value(kSourceListExpandedIdentifiersPasteboardKey).toArray())
            expanded.insert(identifier.toString());
        if (expanded.isEmpty())
            continue;
        std::static_pointer_cast<VTLTreeModelObject>(items.at(i))->applyBlockToSelfAndChildren(
            [&](const VTLModelObjectPtr& object, bool&) {
                if (expanded.contains(object->identifier()))
                    toExpand.append(object);
            },
            true);
    }

    const VTLModelDocumentContextPtr target = sourceListOwningDocument(view());
    // The pasteboard context must be current while the items are prepared, inserted and finished,
    // and it is unset after the last one. It records the document the items came from and the one
    // they go to.
    const auto context =
        VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects(items, items.first()->document(), target);
    {
        SelectionBatch batch(this);
        // Set by hand so that the report at the end of the batch does not depend on the tree
        // controller having announced a change. The enclosing scope ends the batch before the
        // context is unset and the folders are expanded.
        m_selectionChangedInBatch = true;
        // Each goes in at the same place: taken from last to first, they end in pasteboard order.
        for (auto it = items.crbegin(); it != items.crend(); ++it) {
            // Pasting A and B at index 3 inserts B at 3 first, then A at 3, which pushes B to 4.
            const VTLModelObjectPtr& item = *it;
            // The order counts: the item is prepared and given its target document before it
            // enters the tree, and finishing runs once it is in place.
            item->prepareForPastingIntoContainer(container, item, target);
            item->setDocument(target);
            addItem(item, path);
            item->finishPastingIntoContainer(container, item, target);
        }
    }
    context->unsetAsCurrentContext();
    if (outline) {
        // Expansion waits until all items are inserted, because the node of an object can be
        // looked up only when the tree holds it.
        for (const VTLModelObjectPtr& object : toExpand)
            outline->setItemExpanded(m_treeController->firstNodeForRepresentedObject(object.get()), true);
    }
    return {};
}

void VTLSourceListHierarchyItemOutlineViewController::presentPasteError(const VTLError& error)
{
    QWidget* window = view() ? view()->window() : nullptr;
    auto* box = new QMessageBox(QMessageBox::Warning, error.localizedDescription(), error.localizedDescription(),
                                QMessageBox::Ok, window);
    // The reason goes below the description as informative text.
    box->setInformativeText(error.localizedFailureReason());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // open() returns at once, so paste() does not wait for an answer; WA_DeleteOnClose then frees
    // the box when it is dismissed. With no window to attach to, the box blocks the whole
    // application instead of one window.
    box->open();
}

// ---------------------------------------------------------------------------------------------
// Drag and drop

QList<VTLTreeNode*> VTLSourceListHierarchyItemOutlineViewController::draggedItems() const
{
    QList<VTLTreeNode*> nodes;
    if (!m_treeController)
        return nodes;
    // Persistent indexes follow their rows when the model moves them and turn invalid when the
    // rows are removed. The model test also leaves out indexes that belong to a tree controller
    // since replaced.
    for (const QPersistentModelIndex& index : m_draggedItems) {
        if (index.isValid() && index.model() == m_treeController)
            nodes.append(m_treeController->nodeForIndex(index));
    }
    return nodes;
}

bool VTLSourceListHierarchyItemOutlineViewController::isInternalDrag() const
{
    return !draggedItems().isEmpty();
}

bool VTLSourceListHierarchyItemOutlineViewController::outlineViewWriteItems(const QList<VTLTreeNode*>& nodes,
                                                                            VTLPasteboard* pasteboard)
{
    bool dragging = true;
    // One draggable node is enough for the whole set to be written, since the loop stops at the
    // first it finds. An empty set goes ahead as well.
    bool goesAhead = nodes.isEmpty();
    for (const VTLTreeNode* node : nodes) {
        if (const VTLSourceListHierarchyItem* item = pastedSourceListItem(node->representedObject()))
            dragging = item->canBeDragged();
        if (dragging) {
            goesAhead = true;
            break;
        }
    }
    if (!goesAhead || typeForDraggingSource().isEmpty() || !m_treeController)
        return false;
    writeHierarchyItemTreeNodes(nodes, pasteboard);
    m_draggedItems.clear();
    // Remembering the nodes is what marks the drag as internal: isInternalDrag() has no other sign
    // to go by. They are kept as persistent indexes, not node pointers, so a row removed during
    // the drag drops out.
    for (const VTLTreeNode* node : nodes)
        m_draggedItems.append(QPersistentModelIndex(m_treeController->indexForNode(node)));
    return true;
}

void VTLSourceListHierarchyItemOutlineViewController::outlineViewDraggingEnded()
{
    // Without this, a later drop from elsewhere would still count as internal and move these rows.
    m_draggedItems.clear();
}

Qt::DropAction VTLSourceListHierarchyItemOutlineViewController::outlineViewValidateDrop(const VTLDraggingInfo& info,
                                                                                      VTLTreeNode* proposedItem,
                                                                                      int childIndex)
{
    const QString type = typeForDraggingSource();
    if (!m_treeController || !m_pasteboardManager.canPasteFromPasteboard(info.draggingPasteboard().get(), type)) {
        m_draggedItems.clear();
        return Qt::IgnoreAction;
    }
    // Every class on the pasteboard must be a hierarchy item (a mixed list is refused whole).
    const QList<const VTLKeyValueClass*> classes = m_pasteboardManager.readModelClassesFromPasteboard(info.draggingPasteboard().get(), {type});
    if (classes.isEmpty())
        return Qt::IgnoreAction;
    for (const VTLKeyValueClass* cls : classes) {
        if (!cls->isSubclassOf(&VTLSourceListHierarchyItem::staticClass()))
            return Qt::IgnoreAction;
    }
    const bool internal = isInternalDrag();
    // Rows from this outline are moved; items from anywhere else are copied in.
    const Qt::DropAction accepted = internal ? Qt::MoveAction : Qt::CopyAction;

    if (!proposedItem || proposedItem == m_treeController->arrangedObjects()) {
        VTLTreeNode* root = m_treeController->arrangedObjects();
        // Dropping between top-level rows is refused directly before a row that cannot have
        // children. If row 0 is such a row and row 1 is a folder, index 0 is refused and index 1
        // accepted. A negative index or one past the last row skips the test.
        if (childIndex >= 0 && childIndex < root->childCount()) {
            const VTLSourceListHierarchyItem* before = pastedSourceListItem(root->childAt(childIndex)->representedObject());
            if (before && !before->canHaveChildren())
                return Qt::IgnoreAction;
        }
        return accepted;
    }

    if (!allowedNestingDepthAllowsChildrenForItem(proposedItem))
        return Qt::IgnoreAction;
    const auto* target = dynamic_cast<const VTLTreeModelObject*>(proposedItem->representedObject().get());
    if (!target)
        return Qt::IgnoreAction;
    for (const VTLKeyValueClass* cls : classes) {
        if (!target->classValidAsChild(cls))
            return Qt::IgnoreAction;
    }
    const VTLSourceListHierarchyItem* targetItem = pastedSourceListItem(proposedItem->representedObject());
    if (targetItem && !targetItem->canHaveChildren())
        return Qt::IgnoreAction;
    // Roles are known only for nodes of this outline, so an external drop is judged by its classes
    // alone.
    if (internal && targetItem) {
        for (const VTLTreeNode* node : draggedItems()) {
            const VTLSourceListHierarchyItem* dragged = pastedSourceListItem(node->representedObject());
            if (dragged && !targetItem->roleValidAsChild(dragged->role()))
                return Qt::IgnoreAction;
        }
    }
    // Never into itself or one of its own descendants.
    const QStringList identifiers = m_pasteboardManager.readModelIdentifiersFromPasteboard(info.draggingPasteboard().get(), {type});
    // Walks from the proposed folder up to, but not including, the root, which has no parent.
    // Dragging A onto its grandchild C tests C, then the child between, then A, whose identifier
    // is on the pasteboard, so the drop is refused.
    for (const VTLTreeNode* node = proposedItem; node && node->parentNode(); node = node->parentNode()) {
        if (node->representedObject() && identifiers.contains(node->representedObject()->identifier()))
            return Qt::IgnoreAction;
    }
    return accepted;
}

bool VTLSourceListHierarchyItemOutlineViewController::outlineViewAcceptDrop(const VTLDraggingInfo& info,
                                                                            VTLTreeNode* item, int childIndex)
{
    if (!m_treeController)
        return false;
    VTLTreeNode* root = m_treeController->arrangedObjects();
    // Root and nullptr both mean the top level; folding them into one keeps the path computation
    // below to two cases.
    if (item == root)
        item = nullptr;
    if (m_pasteboardManager.canPasteFromPasteboard(info.draggingPasteboard().get(), typeForDraggingSource())) {
        VTLIndexPath path;
        // A negative index means the drop was on the item itself and appends: for an item at [2]
        // with three children the path becomes [2, 3].
        if (item)
            path = item->indexPath() << (childIndex >= 0 ? childIndex : item->childCount());
        else
            path = {childIndex >= 0 ? childIndex : root->childCount()};
        if (isInternalDrag()) {
            handleInternalDropOfHierachyItems(draggedItems(), info.draggingPasteboard().get(), path);
            m_draggedItems.clear();
        } else {
            // The path is split again: all steps but the last name the parent node, the last is
            // the index, with a negative childIndex already resolved to the end.
            handleExternalDropWithDraggingInfo(info, m_treeController->nodeAtIndexPath(path.mid(0, path.size() - 1)),
                                               path.last());
        }
        return true;
    }
    // Reached when the pasteboard holds nothing of the source type. The first declared destination
    // type it has hands the whole drop to the subclass hook, whose answer is returned as it is.
    for (const QString& type : declaredPasteboardTypesForDraggingDestination()) {
        if (info.draggingPasteboard().get() && info.draggingPasteboard()->hasType(type))
            return handleExternalDropWithDraggingInfo(info, item, childIndex);
    }
    return false;
}

bool VTLSourceListHierarchyItemOutlineViewController::handleExternalDropWithDraggingInfo(const VTLDraggingInfo&,
                                                                                         VTLTreeNode*, int)
{
    return false;
}

VTLModelObjectPtr VTLSourceListHierarchyItemOutlineViewController::copiedItemForInternalDropOfTreeNode(VTLTreeNode*,
                                                                                                      VTLTreeNode*, int)
{
    return nullptr;
}

void VTLSourceListHierarchyItemOutlineViewController::handleInternalDropOfHierachyItems(const QList<VTLTreeNode*>& nodes,
                                                                                        VTLPasteboard*,
                                                                                        const VTLIndexPath& path)
{
    if (!m_treeController || path.isEmpty())
        return;
    VTLTreeNode* parent = m_treeController->nodeAtIndexPath(path.mid(0, path.size() - 1));
    if (!parent)
        return;
    const int targetIndex = path.last();
    VTLTreeNode* root = m_treeController->arrangedObjects();
    VTLSourceListHierarchyOutlineView* outline = outlineView();
    SelectionBatch batch(this);
    m_selectionChangedInBatch = true;  // one report for the whole drop
    // A snapshot from before any move. Nodes that move are taken out of it below, so what remains
    // are the selected rows that stayed put.
    QList<VTLTreeNode*> noted = m_treeController->selectedNodes();
    QList<VTLTreeNode*> placedSelected;
    // Taken from last to first for the same reason as in a paste: dropping A and B from another
    // folder at index 2 places B at 2, then A at 2 with B after it.
    for (auto it = nodes.crbegin(); it != nodes.crend(); ++it) {
        VTLTreeNode* node = *it;
        // A node cannot go into itself or its own subtree. The test is repeated here on the nodes,
        // so this method does not depend on the drop having been validated.
        if (!node || node == parent || parent->isDescendantOf(node))
            continue;
        // Moving the last child to the end changes nothing.
        if (node->parentNode() == parent && node->indexInParent() == parent->childCount() - 1
            && targetIndex >= parent->childCount())
            continue;
        // Expansion and selection are read before the node is moved or copied, so that both can be
        // given to the row at its new place.
        const bool wasExpanded = outline && outline->isItemExpanded(node);
        const bool wasSelected = noted.removeAll(node) > 0;
        // The parent's path is read anew: an earlier move may have shifted it.
        const VTLIndexPath parentPath = parent->indexPath();
        VTLTreeNode* placed = nullptr;
        // With a copy the original node stays where it is, but its expansion and selection pass to
        // the copy, which is found again by the path it was just inserted at.
        if (const VTLModelObjectPtr copy = copiedItemForInternalDropOfTreeNode(node, parent, targetIndex)) {
            addItem(copy, VTLIndexPath(parentPath) << targetIndex);
            placed = m_treeController->nodeAtIndexPath(VTLIndexPath(parentPath) << targetIndex);
        } else if (m_treeController->moveNode(node, parentPath, targetIndex)) {
            placed = node;
        }
        if (!placed)
            continue;
        if (outline) {
            // The receiving folder is opened so that the dropped rows can be seen. The root has no
            // row of its own to expand.
            if (parent != root)
                outline->setItemExpanded(parent, true);
            if (wasExpanded)
                outline->setItemExpanded(placed, true);
        }
        if (wasSelected)
            placedSelected.prepend(placed);
    }
    // The selected rows stay selected where they are now, the moved ones at their new places.
    QList<VTLIndexPath> paths;
    // Index paths are taken only after the last move, since each move can shift the paths of the
    // others. The batch is still open here, so its report sees this final selection.
    for (const VTLTreeNode* node : placedSelected + noted)
        paths.append(node->indexPath());
    m_treeController->setSelectionIndexPaths(paths);
}
