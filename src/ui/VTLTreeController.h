// VTLTreeController: the controller between a tree of model objects and the outline views of the
// source lists. It presents its content objects and, below each, the presented children list of
// every VTLTreeModelObject as a QAbstractItemModel (one column; Qt::DisplayRole shows "name", else
// the identifier; VTLRepresentedObjectRole answers the object), keeps one node (VTLTreeNode) per
// row, holds the selection as index paths in its QItemSelectionModel, and inserts and removes
// objects by index path: through the represented parent's insertChild / removal, so the model and
// the rows change together, and the change stream's tree operations (VTLChangeActionTreeController)
// reach it as a tree's "managingObjectController".
//
// Index paths are QList<int>: the row at each level from the top; the empty path is the invisible
// root above the content objects. Nodes are rebuilt by setContent / rearrangeObjects; changes made
// to the model behind the controller's back show after rearrangeObjects. Main thread only.
#pragma once

#include "model/VTLChangeActionServices.h"
#include "model/VTLTreeModelObject.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using VTLIndexPath = QList<int>;

// The role under which the controller's model answers a row's represented object
// (a VTLKeyValueObjectPtr in the variant).
constexpr int VTLRepresentedObjectRole = Qt::UserRole + 0x5654;

// One row of the arranged objects: the object it represents, its parent node and its child nodes.
// The root node represents nothing and holds the content objects' nodes.
class VTLTreeNode
{
public:
    // The filter gets the node and a stop flag; setting stop ends the search of that level.
    using NodeFilter = std::function<bool(VTLTreeNode* node, bool& stop)>;

    VTLTreeNode(VTLModelObjectPtr object, VTLTreeNode* parent) : m_object(std::move(object)), m_parent(parent) {}
    VTLTreeNode(const VTLTreeNode&) = delete;
    VTLTreeNode& operator=(const VTLTreeNode&) = delete;

    const VTLModelObjectPtr& representedObject() const { return m_object; }
    VTLTreeNode* parentNode() const { return m_parent; }
    int childCount() const { return int(m_children.size()); }
    VTLTreeNode* childAt(int index) const { return m_children[size_t(index)].get(); }
    QList<VTLTreeNode*> childNodes() const;
    int indexInParent() const;  // -1 for the root
    VTLIndexPath indexPath() const;
    // The node at a path below this one; nullptr when the path leaves the tree.
    VTLTreeNode* descendantAtIndexPath(const VTLIndexPath& path);

    // The descendants the filter accepts, in depth-first order (this node itself is never tested).
    // An accepted node's own children are not searched; with `recurse`, a refused node's are, each
    // sub-tree with a stop flag of its own. An empty filter answers nullopt.
    std::optional<QList<VTLTreeNode*>> nodesSatisfyingFilter(const NodeFilter& filter, bool recurse);
    // This node when it represents `object`, else the first descendant that does (depth first).
    VTLTreeNode* firstNodeForRepresentedObject(const VTLModelObject* object);
    VTLTreeNode* firstNodeForRepresentedObjectIdentifier(const QString& identifier);
    // Runs the visitor on this node, then on each child followed (when recursing) by the child's
    // own descendants, depth first. An empty visitor does nothing.
    void performOnNodesWithRecursion(bool recurse, const std::function<void(VTLTreeNode* node)>& visitor);
    bool isDescendantOf(const VTLTreeNode* ancestor) const;
    // With fewer than two siblings (this node included) the parent's path; else the parent's path
    // extended by this node's index, lowered by one when it is the last child.
    VTLIndexPath suitableSelectionIndexPathAfterDeletionOfNode() const;

    // Additions for model trees.
    // The first descendant whose represented object passes the filter; nullptr without a filter or
    // when this node does not represent a tree model object.
    VTLTreeNode* firstTreeModelObjectNodeMatchingFilter(const VTLTreeModelObject::Filter& filter, bool recurse);
    // The node under which an object of class `cls` may be inserted and the index to insert at
    // (written when `index` is given); nullptr when there is no such place.
    VTLTreeNode* findNodeToInsertModelObjectOfClass(const VTLKeyValueClass& cls, int* index);

private:
    friend class VTLTreeController;
    VTLModelObjectPtr m_object;
    VTLTreeNode* m_parent;
    std::vector<std::unique_ptr<VTLTreeNode>> m_children;
};

class VTLTreeController : public QAbstractItemModel, public VTLChangeActionTreeController
{
    Q_OBJECT
public:
    explicit VTLTreeController(QObject* parent = nullptr);
    ~VTLTreeController() override;

    // The content: the objects shown at the top level, held by the controller...
    void setContent(const VTLTreeModelObject::ChildList& objects);
    // ...or the children of an owner, so that insertions at the top level reach the owner.
    void setContentOwner(const VTLTreeModelObjectPtr& owner);
    VTLTreeModelObject::ChildList content() const;
    // Rebuilds the nodes from the model (after changes made without the controller); the selected
    // objects that are still shown stay selected.
    void rearrangeObjects();

    VTLTreeNode* arrangedObjects() { return &m_root; }
    VTLTreeNode* nodeAtIndexPath(const VTLIndexPath& path);
    VTLTreeNode* nodeForIndex(const QModelIndex& index) const;
    QModelIndex indexForNode(const VTLTreeNode* node) const;
    VTLTreeNode* firstNodeForRepresentedObject(const VTLModelObject* object);
    VTLTreeNode* firstNodeForRepresentedObjectIdentifier(const QString& identifier);

    // Selection (sorted index paths, as the rows are ordered).
    QItemSelectionModel* selectionModel() { return &m_selection; }
    QList<VTLIndexPath> selectionIndexPaths() const;
    bool setSelectionIndexPaths(const QList<VTLIndexPath>& paths);  // NO when a path shows no row
    bool setSelectionIndexPath(const VTLIndexPath& path);          // the empty path clears
    QList<VTLTreeNode*> selectedNodes() const;
    QList<VTLModelObjectPtr> selectedObjects() const;
    bool selectsInsertedObjects() const { return m_selectsInsertedObjects; }
    void setSelectsInsertedObjects(bool selects) { m_selectsInsertedObjects = selects; }

    // Changing the arranged objects (and the model under them). The object goes to the parent
    // node's represented tree object (or the content) at the path's last index; NO when the parent
    // path shows no node, the parent cannot hold children or the index is out of range.
    bool insertObject(const VTLModelObjectPtr& object, const VTLIndexPath& indexPath);
    bool insertObject(const VTLModelObjectPtr& object, const VTLIndexPath& parentPath, int index);
    bool removeObjectAtIndexPath(const VTLIndexPath& indexPath);
    // Moves the node (with its rows and the model object) to `index` under the node at
    // `parentPath`, the index counted among the children as they are before the move. The node
    // object stays the same, so views keep its expanded state and selection. NO when the target
    // does not exist, cannot hold the object or lies inside the node.
    bool moveNode(VTLTreeNode* node, const VTLIndexPath& parentPath, int index);
    // The selection to use once `node` is deleted: the current selection paths adjusted for the
    // removal, else a neighbour of the node (empty when the node is not shown).
    QList<VTLIndexPath> suitableSelectionIndexPathsAfterDeletionOfNode(const VTLTreeNode* node) const;

    // VTLChangeActionTreeController.
    std::optional<QList<int>> indexPathOfFirstNodeForRepresentedObject(const VTLModelObjectPtr& object) const override;
    void insertObjectAtArrangedObjectIndexPath(const VTLModelObjectPtr& object, const QList<int>& indexPath) override;
    void removeObjectAtArrangedObjectIndexPath(const QList<int>& indexPath) override;

    // QAbstractItemModel.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Rows are enabled and selectable; a flags provider (a view's controller) decides instead.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Editing a row sets its object's "name" (objects may refuse the value); only rows whose
    // flags make them editable.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // The provider belongs to `owner`; only that owner's clearing removes it, so a controller that
    // goes away never takes the provider of the one that replaced it.
    using FlagsProvider = std::function<Qt::ItemFlags(const VTLTreeNode* node)>;
    void setFlagsProvider(FlagsProvider provider, const void* owner)
    {
        m_flagsProvider = std::move(provider);
        m_flagsProviderOwner = owner;
    }
    void clearFlagsProvider(const void* owner)
    {
        if (owner == m_flagsProviderOwner)
            setFlagsProvider(nullptr, nullptr);
    }

private:
    void rebuild();
    static void buildChildren(VTLTreeNode& node);

    VTLTreeNode m_root{nullptr, nullptr};
    VTLTreeModelObject::ChildList m_content;
    VTLTreeModelObjectPtr m_owner;
    QItemSelectionModel m_selection;
    bool m_selectsInsertedObjects = true;
    FlagsProvider m_flagsProvider;
    const void* m_flagsProviderOwner = nullptr;
};
