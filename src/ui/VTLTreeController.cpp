/*
 * Presents a tree of model objects as a one-column Qt item model, using a parallel tree of nodes
 * under a root that has no row. The top-level objects come from an owner's children or, without an
 * owner, from a plain list. Insert, remove and move check their arguments first, then change that
 * source and the nodes together between Qt's begin and end calls. Places are given as index paths,
 * read from the root down. Changes made to the objects elsewhere reach the nodes through a
 * rebuild, which carries the selection over by object.
 */
#include "ui/VTLTreeController.h"

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// Nodes

QList<VTLTreeNode*> VTLTreeNode::childNodes() const
{
    QList<VTLTreeNode*> nodes;
    nodes.reserve(int(m_children.size()));
    for (const auto& child : m_children)
        nodes.append(child.get());
    return nodes;
}

// Found by scanning the siblings, so no stored row number can go stale after an insertion or a
// move; the root answers -1.
int VTLTreeNode::indexInParent() const
{
    if (!m_parent)
        return -1;
    const auto& siblings = m_parent->m_children;
    for (size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == this)
            return int(i);
    }
    return -1;
}

VTLIndexPath VTLTreeNode::indexPath() const
{
    VTLIndexPath path;
    // Walking upwards and prepending gives top-down order: the second child of the first top-level
    // node yields [0, 1]. The root has no parent and yields an empty path.
    for (const VTLTreeNode* node = this; node->m_parent; node = node->m_parent)
        path.prepend(node->indexInParent());
    return path;
}

VTLTreeNode* VTLTreeNode::descendantAtIndexPath(const VTLIndexPath& path)
{
    // An empty path answers this node itself, so callers that need a real row must rule out empty
    // paths first.
    VTLTreeNode* node = this;
    for (const int index : path) {
        if (index < 0 || index >= node->childCount())
            return nullptr;
        node = node->childAt(index);
    }
    return node;
}

std::optional<QList<VTLTreeNode*>> VTLTreeNode::nodesSatisfyingFilter(const NodeFilter& filter, bool recurse)
{
    // No filter answers nullopt, which differs from a filter that matched nothing and answers an
    // empty list.
    if (!filter)
        return std::nullopt;
    QList<VTLTreeNode*> found;
    bool stop = false;
    // The search goes depth first and does not test this node. An accepted child is added without
    // searching its descendants.
    for (const auto& child : m_children) {
        if (filter(child.get(), stop))
            found.append(child.get());
        else if (recurse && !stop)
            found += child->nodesSatisfyingFilter(filter, true).value_or(QList<VTLTreeNode*>());
        if (stop)
            break;
    }
    return found;
}

VTLTreeNode* VTLTreeNode::firstNodeForRepresentedObject(const VTLModelObject* object)
{
    if (m_object.get() == object)
        return this;
    // Setting `stop` ends only the list of children being walked at that level, so outer lists go
    // on and an object shown twice may be found twice. The first hit in depth-first order is the
    // one wanted.
    const auto found = nodesSatisfyingFilter(
        [object](VTLTreeNode* node, bool& stop) { return stop = node->representedObject().get() == object; }, true);
    return found && !found->isEmpty() ? found->first() : nullptr;
}

VTLTreeNode* VTLTreeNode::firstNodeForRepresentedObjectIdentifier(const QString& identifier)
{
    const auto represents = [&identifier](const VTLTreeNode* node) {
        return node->representedObject() && node->representedObject()->identifier() == identifier;
    };
    if (represents(this))
        return this;
    const auto found =
        nodesSatisfyingFilter([&represents](VTLTreeNode* node, bool& stop) { return stop = represents(node); }, true);
    return found && !found->isEmpty() ? found->first() : nullptr;
}

void VTLTreeNode::performOnNodesWithRecursion(bool recurse, const std::function<void(VTLTreeNode* node)>& visitor)
{
    if (!visitor)
        return;
    // A parent is visited before its children. Without recursion the visit covers this node and
    // its direct children.
    visitor(this);
    for (const auto& child : m_children) {
        if (recurse)
            child->performOnNodesWithRecursion(true, visitor);
        else
            visitor(child.get());
    }
}

bool VTLTreeNode::isDescendantOf(const VTLTreeNode* ancestor) const
{
    // The walk starts at the parent, so a node does not count as its own descendant.
    for (const VTLTreeNode* node = m_parent; node; node = node->m_parent) {
        if (node == ancestor)
            return true;
    }
    return false;
}

VTLIndexPath VTLTreeNode::suitableSelectionIndexPathAfterDeletionOfNode() const
{
    // Computed before the deletion but meant for the tree after it. Of three children under [2],
    // deleting [2, 1] answers [2, 1], where the next sibling moves up; deleting [2, 2] answers [2,
    // 1]. An only child answers its parent [2], and an only top-level node the empty path.
    VTLIndexPath path = m_parent ? m_parent->indexPath() : VTLIndexPath();
    if (!m_parent || m_parent->childCount() < 2)
        return path;
    const int index = indexInParent();
    path.append(index == m_parent->childCount() - 1 ? index - 1 : index);
    return path;
}

// ---------------------------------------------------------------------------------------------
// Controller

VTLTreeController::VTLTreeController(QObject* parent) : QAbstractItemModel(parent), m_selection(this) {}

VTLTreeController::~VTLTreeController() = default;

void VTLTreeController::setContent(const VTLTreeModelObject::ChildList& objects)
{
    // content() prefers the owner, so an old one has to go before the plain list can take effect.
    m_owner.reset();
    m_content = objects;
    rebuild();
}

void VTLTreeController::setContentOwner(const VTLTreeModelObjectPtr& owner)
{
    m_owner = owner;
    m_content.clear();
    rebuild();
}

VTLTreeModelObject::ChildList VTLTreeController::content() const
{
    return m_owner ? m_owner->children() : m_content;
}

void VTLTreeController::rearrangeObjects()
{
    rebuild();
}

void VTLTreeController::buildChildren(VTLTreeNode& node)
{
    node.m_children.clear();
    // An object that is not a VTLTreeModelObject becomes a leaf.
    const auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(node.m_object);
    if (!tree)
        return;
    for (const VTLModelObjectPtr& child : tree->children()) {
        // Nodes are held by unique_ptr, so their addresses survive the growth of the vector; the
        // children's parent pointers and the model indexes rely on that.
        node.m_children.push_back(std::make_unique<VTLTreeNode>(child, &node));
        buildChildren(*node.m_children.back());
    }
}

void VTLTreeController::rebuild()
{
    // The selection is remembered as objects, because the nodes are about to be destroyed and
    // paths may shift. It has to be read while the old nodes still exist.
    const QList<VTLModelObjectPtr> selected = selectedObjects();
    beginResetModel();
    m_root.m_children.clear();
    for (const VTLModelObjectPtr& object : content()) {
        m_root.m_children.push_back(std::make_unique<VTLTreeNode>(object, &m_root));
        buildChildren(*m_root.m_children.back());
    }
    endResetModel();
    // Restored only after the reset has ended, since a reset clears the selection model. Objects
    // no longer in the tree drop out.
    QList<VTLIndexPath> paths;
    for (const VTLModelObjectPtr& object : selected) {
        if (VTLTreeNode* node = firstNodeForRepresentedObject(object.get()))
            paths.append(node->indexPath());
    }
    setSelectionIndexPaths(paths);
}

VTLTreeNode* VTLTreeController::nodeAtIndexPath(const VTLIndexPath& path)
{
    return m_root.descendantAtIndexPath(path);
}

VTLTreeNode* VTLTreeController::nodeForIndex(const QModelIndex& index) const
{
    // Qt names the top level by an invalid index, so that stands for the hidden root, as does an
    // index of another model.
    if (!index.isValid() || index.model() != this)
        return const_cast<VTLTreeNode*>(&m_root);
    return static_cast<VTLTreeNode*>(index.internalPointer());
}

QModelIndex VTLTreeController::indexForNode(const VTLTreeNode* node) const
{
    // Counterpart of nodeForIndex(): the root turns back into an invalid index. Other indexes
    // carry the node pointer, which must stay valid as long as the index is used.
    if (!node || node == &m_root)
        return {};
    return createIndex(node->indexInParent(), 0, const_cast<VTLTreeNode*>(node));
}

VTLTreeNode* VTLTreeController::firstNodeForRepresentedObject(const VTLModelObject* object)
{
    // A null pointer would otherwise match a node that represents no object.
    if (!object)
        return nullptr;
    for (const auto& top : m_root.m_children) {
        if (VTLTreeNode* node = top->firstNodeForRepresentedObject(object))
            return node;
    }
    return nullptr;
}

VTLTreeNode* VTLTreeController::firstNodeForRepresentedObjectIdentifier(const QString& identifier)
{
    for (const auto& top : m_root.m_children) {
        if (VTLTreeNode* node = top->firstNodeForRepresentedObjectIdentifier(identifier))
            return node;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Selection

QList<VTLTreeNode*> VTLTreeController::selectedNodes() const
{
    QModelIndexList rows = m_selection.selectedRows();
    QList<VTLTreeNode*> nodes;
    for (const QModelIndex& row : rows)
        nodes.append(nodeForIndex(row));
    // The selection model promises no order, so the rows are sorted from top to bottom as a fully
    // expanded tree shows them: [0, 3], then [1], then [1, 0].
    std::sort(nodes.begin(), nodes.end(),
              [](const VTLTreeNode* a, const VTLTreeNode* b) { return a->indexPath() < b->indexPath(); });
    return nodes;
}

QList<VTLIndexPath> VTLTreeController::selectionIndexPaths() const
{
    QList<VTLIndexPath> paths;
    for (const VTLTreeNode* node : selectedNodes())
        paths.append(node->indexPath());
    return paths;
}

QList<VTLModelObjectPtr> VTLTreeController::selectedObjects() const
{
    QList<VTLModelObjectPtr> objects;
    for (const VTLTreeNode* node : selectedNodes())
        objects.append(node->representedObject());
    return objects;
}

bool VTLTreeController::setSelectionIndexPaths(const QList<VTLIndexPath>& paths)
{
    QItemSelection selection;
    bool allShown = true;
    for (const VTLIndexPath& path : paths) {
        VTLTreeNode* node = path.isEmpty() ? nullptr : nodeAtIndexPath(path);
        if (!node) {
            // An empty path is passed over without counting as a failure; a path that leads to no
            // node makes the answer false, while the others are still selected.
            allShown = allShown && path.isEmpty();
            continue;
        }
        const QModelIndex index = indexForNode(node);
        selection.select(index, index);
    }
    // ClearAndSelect replaces the former selection, so a list without a usable path clears it.
    m_selection.select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves the current index to the first selected row without touching the selection
    // just made.
    if (!selection.isEmpty())
        m_selection.setCurrentIndex(selection.first().topLeft(), QItemSelectionModel::NoUpdate);
    return allShown;
}

bool VTLTreeController::setSelectionIndexPath(const VTLIndexPath& path)
{
    return setSelectionIndexPaths({path});
}

QList<VTLIndexPath> VTLTreeController::suitableSelectionIndexPathsAfterDeletionOfNode(const VTLTreeNode* node) const
{
    if (!node || !node->parentNode())
        return {};
    // To be asked before the node is removed, as it needs the node's old path. Deleting [1, 2]
    // gives depth 1 and index 2: a selected [1, 4, 0] becomes [1, 3, 0], [1, 1] and [3] stay, and
    // [1, 2, 5] is dropped with its parent.
    const VTLIndexPath deleted = node->indexPath();
    const int depth = deleted.size() - 1;
    const int index = deleted.last();
    QList<VTLIndexPath> paths;
    for (VTLIndexPath path : selectionIndexPaths()) {
        if (path.mid(0, deleted.size()) == deleted)
            continue;  // the node itself or a row inside it
        // Rows after the node under the same parent move up by one; rows elsewhere stay.
        if (path.size() > depth && path.mid(0, depth) == deleted.mid(0, depth) && path[depth] > index)
            --path[depth];
        paths.append(path);
    }
    // Reached when the whole selection lay in the deleted branch, and also when nothing was
    // selected.
    if (paths.isEmpty())
        paths.append(node->suitableSelectionIndexPathAfterDeletionOfNode());
    return paths;
}

// ---------------------------------------------------------------------------------------------
// Changes

bool VTLTreeController::insertObject(const VTLModelObjectPtr& object, const VTLIndexPath& indexPath)
{
    // The last number is the row and the rest the parent: [2, 0, 1] means row 1 under [2, 0]. An
    // empty path names the root and gives no row.
    if (indexPath.isEmpty())
        return false;
    return insertObject(object, indexPath.mid(0, indexPath.size() - 1), indexPath.last());
}

bool VTLTreeController::insertObject(const VTLModelObjectPtr& object, const VTLIndexPath& parentPath, int index)
{
    VTLTreeNode* parent = nodeAtIndexPath(parentPath);
    // An index equal to the number of children is allowed and appends.
    if (!object || !parent || index < 0 || index > parent->childCount())
        return false;
    // No holder under the root means that the plain list is the source; under any other node it
    // means that the object cannot take children.
    VTLTreeModelObjectPtr holder = parent == &m_root ? m_owner : std::dynamic_pointer_cast<VTLTreeModelObject>(parent->m_object);
    if (parent != &m_root && !holder)
        return false;
    if (holder && index > holder->children().size())
        return false;  // the model changed behind the controller's back

    // Qt must be told before anything changes, so each check that can refuse stands above this
    // call.
    beginInsertRows(indexForNode(parent), index, index);
    if (holder)
        holder->insertChild(object, index);
    else
        m_content.insert(index, object);
    auto node = std::make_unique<VTLTreeNode>(object, parent);
    // Children the object already has get their nodes here, so the whole branch appears with the
    // one inserted row.
    buildChildren(*node);
    parent->m_children.insert(parent->m_children.begin() + index, std::move(node));
    endInsertRows();

    // Only after endInsertRows() does the new row exist for the selection model.
    if (m_selectsInsertedObjects)
        setSelectionIndexPath(VTLIndexPath(parentPath) << index);
    return true;
}

bool VTLTreeController::removeObjectAtIndexPath(const VTLIndexPath& indexPath)
{
    // An empty path would lead to the root, which cannot be removed.
    VTLTreeNode* node = indexPath.isEmpty() ? nullptr : nodeAtIndexPath(indexPath);
    if (!node)
        return false;
    VTLTreeNode* parent = node->parentNode();
    const int index = indexPath.last();
    VTLTreeModelObjectPtr holder = parent == &m_root ? m_owner : std::dynamic_pointer_cast<VTLTreeModelObject>(parent->m_object);
    if (parent != &m_root && !holder)
        return false;
    // value() answers a default pointer when the index is out of range, so a list that has become
    // shorter is caught here too.
    if (holder && holder->children().value(index) != node->representedObject())
        return false;  // the model changed behind the controller's back

    beginRemoveRows(indexForNode(parent), index, index);
    if (holder)
        holder->removeChildAtIndexNonRecursive(index);
    else
        m_content.removeAt(index);
    // Destroys the node with its whole branch; `node` must not be used after this.
    parent->m_children.erase(parent->m_children.begin() + index);
    endRemoveRows();
    return true;
}

bool VTLTreeController::moveNode(VTLTreeNode* node, const VTLIndexPath& parentPath, int index)
{
    VTLTreeNode* target = nodeAtIndexPath(parentPath);
    if (!node || !node->parentNode() || !target || index < 0 || index > target->childCount())
        return false;
    // The first two tests keep a node from ending up inside itself. The last one refuses a node
    // that is not found at its own path in this controller's tree.
    if (target == node || target->isDescendantOf(node) || nodeAtIndexPath(node->indexPath()) != node)
        return false;
    VTLTreeNode* source = node->parentNode();
    const auto holderOf = [this](const VTLTreeNode* parent) {
        return parent == &m_root ? m_owner : std::dynamic_pointer_cast<VTLTreeModelObject>(parent->m_object);
    };
    const VTLTreeModelObjectPtr sourceHolder = holderOf(source);
    const VTLTreeModelObjectPtr targetHolder = holderOf(target);
    if ((source != &m_root && !sourceHolder) || (target != &m_root && !targetHolder))
        return false;
    if (targetHolder && target != &m_root && !targetHolder->classValidAsChild(&node->representedObject()->keyValueClass()))
        return false;
    const int from = node->indexInParent();
    if (sourceHolder && sourceHolder->children().value(from) != node->representedObject())
        return false;  // the model changed behind the controller's back
    // For a node at row 2, both 2 (before itself) and 3 (before its next sibling) mean its present
    // place. beginMoveRows() would refuse these, so they are answered as done.
    if (source == target && (index == from || index == from + 1))
        return true;  // already there
    // `index` counts the children before the move; below the node's old place it is one less after.
    const int insertAt = source == target && index > from ? index - 1 : index;
    // Within one parent the list is one shorter once the node is taken out: moving row 0 of four
    // to index 4 gives insertAt 3, and the limit is 4 - 1 = 3.
    if (targetHolder && insertAt > targetHolder->children().size() - (source == target ? 1 : 0))
        return false;

    // Qt expects the destination counted before the move, so it gets `index` and not `insertAt`.
    // If it refuses, nothing has been changed yet.
    if (!beginMoveRows(indexForNode(source), from, from, indexForNode(target), index))
        return false;
    // This copy of the pointer keeps the object alive between its removal and its insertion.
    const VTLModelObjectPtr object = node->representedObject();
    if (sourceHolder)
        sourceHolder->removeChildAtIndexNonRecursive(from);
    else
        m_content.removeAt(from);
    if (targetHolder)
        targetHolder->insertChild(object, insertAt);
    else
        m_content.insert(insertAt, object);
    // The node is moved and not rebuilt, so pointers to it and to its branch stay valid; only its
    // parent pointer has to change.
    std::unique_ptr<VTLTreeNode> owned = std::move(source->m_children[size_t(from)]);
    source->m_children.erase(source->m_children.begin() + from);
    owned->m_parent = target;
    target->m_children.insert(target->m_children.begin() + insertAt, std::move(owned));
    endMoveRows();
    return true;
}

std::optional<QList<int>> VTLTreeController::indexPathOfFirstNodeForRepresentedObject(const VTLModelObjectPtr& object) const
{
    // The owner of the top level is shown by no row: its children are the top-level rows, so
    // undoing an insertion or a removal there goes through the controller as well.
    if (object && m_owner && object.get() == m_owner.get())
        return QList<int>{};
    // A null object finds no node and so answers nullopt, as does an object that is not in the
    // tree.
    if (VTLTreeNode* node = const_cast<VTLTreeController*>(this)->firstNodeForRepresentedObject(object.get()))
        return node->indexPath();
    return std::nullopt;
}

void VTLTreeController::insertObjectAtArrangedObjectIndexPath(const VTLModelObjectPtr& object, const QList<int>& indexPath)
{
    if (indexPath.isEmpty())
        return;
    // A recorded index beyond the rows (the model changed since) puts the object last.
    const VTLIndexPath parentPath = indexPath.mid(0, indexPath.size() - 1);
    VTLTreeNode* parent = nodeAtIndexPath(parentPath);
    // A recorded [1, 7] becomes row 3 if [1] now has three children. If the parent itself is gone,
    // the index passes unchanged and insertObject() refuses it.
    const int index = parent ? std::clamp(indexPath.last(), 0, parent->childCount()) : indexPath.last();
    insertObject(object, parentPath, index);
}

void VTLTreeController::removeObjectAtArrangedObjectIndexPath(const QList<int>& indexPath)
{
    removeObjectAtIndexPath(indexPath);
}

// ---------------------------------------------------------------------------------------------
// Item model

QModelIndex VTLTreeController::index(int row, int column, const QModelIndex& parent) const
{
    // An invalid parent resolves to the root, so top-level rows need no case of their own.
    const VTLTreeNode* node = nodeForIndex(parent);
    if (column != 0 || row < 0 || row >= node->childCount())
        return {};
    return createIndex(row, 0, node->childAt(row));
}

QModelIndex VTLTreeController::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    // The parent of a top-level node is the hidden root, which indexForNode() turns into the
    // invalid index Qt expects.
    return indexForNode(nodeForIndex(child)->parentNode());
}

int VTLTreeController::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only column 0 has children.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return nodeForIndex(parent)->childCount();
}

int VTLTreeController::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant VTLTreeController::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const VTLModelObjectPtr& object = nodeForIndex(index)->representedObject();
    if (!object)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        const QVariant name = object->value(QStringLiteral("name"));
        // An object without a valid name is shown by its identifier.
        return name.isValid() ? name : QVariant(object->identifier());
    }
    case VTLRepresentedObjectRole:
        return VTLVariantFromObject(object);
    default:
        return {};
    }
}

Qt::ItemFlags VTLTreeController::flags(const QModelIndex& index) const
{
    // The root can have flags of its own, for instance to accept drops outside the rows.
    if (!index.isValid())
        return m_flagsProvider ? m_flagsProvider(&m_root) : Qt::ItemFlags();
    if (m_flagsProvider)
        return m_flagsProvider(nodeForIndex(index));
    // Rows are not editable by default, so setData() refuses unless a flags provider grants
    // ItemIsEditable.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool VTLTreeController::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const VTLModelObjectPtr& object = nodeForIndex(index)->representedObject();
    if (!object)
        return false;
    const QVariant before = object->value(QStringLiteral("name"));
    object->setValue(QStringLiteral("name"), value);
    // The name is read back and compared, so a value the object did not take, or one equal to the
    // old name, answers false and sends no signal.
    const bool changed = object->value(QStringLiteral("name")) != before;
    if (changed)
        emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return changed;
}
