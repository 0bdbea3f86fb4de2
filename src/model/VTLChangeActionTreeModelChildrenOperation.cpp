#include "model/VTLChangeActionTreeModelChildrenOperation.h"

#include "foundation/VTLLog.h"
#include "model/VTLChangeActionAssignAssetOperation.h"
#include "model/VTLChangeActionServices.h"
#include "model/VTLModelManager.h"
#include "model/VTLTreeModelObject.h"

#include <QObject>

namespace {

int typeOrderRank(const QString& operationClass)
{
    static const QHash<QString, int> table{
        {QStringLiteral("VTLChangeActionTreeModelChildrenOperation"), 1},
        {QStringLiteral("VTLChangeActionAssignAssetOperation"), 2},
        {QStringLiteral("VTLChangeActionSourceListHierarchyRepresentedIdentifiersOperation"), 3},
    };
    return table.value(operationClass, 0);
}

int insertionOrderRank(const QString& parentClass)
{
    static const QHash<QString, int> table{
        {QStringLiteral("VTLAssetCollection"), 1},
        {QStringLiteral("VTLContentElementsManager"), 2},
    };
    return table.value(parentClass, 0);
}

int compareRanks(int a, int b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

using TreeOperation = VTLChangeActionTreeModelChildrenOperation;
using AssignOperation = VTLChangeActionAssignAssetOperation;

// The path of the inserted or removed child.
VTLModelObjectPathPtr childPathOf(const TreeOperation& tree)
{
    return tree.objectPath() ? tree.objectPath()->pathByReplacingModelIdentifierWithIdentifier(tree.childIdentifier()) : nullptr;
}

// The assignment operation concerns the inserted or removed element (at childPath), or the tree
// operation inserts or removes the asset itself.
bool related(const TreeOperation& tree, const VTLModelObjectPathPtr& childPath, const AssignOperation& assign)
{
    if (childPath && assign.objectPath() && childPath->isEqual(*assign.objectPath()))
        return true;
    const QString child = tree.childIdentifier();
    return !child.isEmpty() && child == assign.assetIdentifier();
}

int compareOperations(const VTLChangeActionOperationPtr& a, const VTLChangeActionOperationPtr& b)
{
    const QString aClass = a->operationClassName();
    const QString bClass = b->operationClassName();
    auto* aTree = aClass == QLatin1String("VTLChangeActionTreeModelChildrenOperation") ? static_cast<TreeOperation*>(a.get()) : nullptr;
    auto* bTree = bClass == QLatin1String("VTLChangeActionTreeModelChildrenOperation") ? static_cast<TreeOperation*>(b.get()) : nullptr;
    if (aTree && bTree) {
        if (aTree->targetClass().isEmpty() || bTree->targetClass().isEmpty())
            return 0;
        return compareRanks(insertionOrderRank(aTree->targetClass()), insertionOrderRank(bTree->targetClass()));
    }
    auto* aAssign = aClass == QLatin1String("VTLChangeActionAssignAssetOperation") ? static_cast<AssignOperation*>(a.get()) : nullptr;
    auto* bAssign = bClass == QLatin1String("VTLChangeActionAssignAssetOperation") ? static_cast<AssignOperation*>(b.get()) : nullptr;
    AssignOperation* assign = aAssign ? aAssign : bAssign;
    TreeOperation* tree = aTree ? aTree : bTree;
    if (assign && tree && related(*tree, childPathOf(*tree), *assign)) {
        const bool treeFirst = tree == aTree;
        if (tree->changeType() == TreeOperation::Insertion && assign->type() == AssignOperation::Assignment)
            return treeFirst ? -1 : 1;
        if (tree->changeType() == TreeOperation::Removal && assign->type() == AssignOperation::Unassignment)
            return treeFirst ? 1 : -1;
    }
    return compareRanks(typeOrderRank(aClass), typeOrderRank(bClass));
}

// A stable merge sort that stays within bounds also when the comparator is not a consistent order
// (the pairing rule can contradict the class ranks).
void stableSort(QList<VTLChangeActionOperationPtr>& list)
{
    if (list.size() < 2)
        return;
    QList<VTLChangeActionOperationPtr> left = list.mid(0, list.size() / 2);
    QList<VTLChangeActionOperationPtr> right = list.mid(list.size() / 2);
    stableSort(left);
    stableSort(right);
    list.clear();
    int i = 0, j = 0;
    while (i < left.size() && j < right.size()) {
        if (compareOperations(right.at(j), left.at(i)) < 0)
            list.append(right.at(j++));
        else
            list.append(left.at(i++));
    }
    while (i < left.size())
        list.append(left.at(i++));
    while (j < right.size())
        list.append(right.at(j++));
}

// The merge compares neighbours only, so where the class ranks outweigh the pairing rule between
// the halves, an unassignment can land after the removal of its element or asset (an undo then
// brings the asset back twice: once with the assignment, once with the removal's child), or an
// assignment before their insertion. Each such operation is moved next to its partner.
void keepPairsInOrder(QList<VTLChangeActionOperationPtr>& list)
{
    struct Tree
    {
        TreeOperation* operation;
        VTLModelObjectPathPtr childPath;
    };
    QList<Tree> trees;
    for (const VTLChangeActionOperationPtr& operation : list)
        if (operation->operationClassName() == QLatin1String("VTLChangeActionTreeModelChildrenOperation")) {
            auto* tree = static_cast<TreeOperation*>(operation.get());
            trees.append({tree, childPathOf(*tree)});
        }
    if (trees.isEmpty())
        return;
    const auto indexOf = [&list](const TreeOperation* tree) {
        for (int k = 0; k < list.size(); ++k)
            if (list.at(k).get() == tree)
                return k;
        return -1;
    };
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i)->operationClassName() != QLatin1String("VTLChangeActionAssignAssetOperation"))
            continue;
        const auto& assign = *static_cast<const AssignOperation*>(list.at(i).get());
        const bool unassignment = assign.type() == AssignOperation::Unassignment;
        int target = -1;
        for (const Tree& tree : trees) {
            if (tree.operation->changeType() != (unassignment ? TreeOperation::Removal : TreeOperation::Insertion)
                || !related(*tree.operation, tree.childPath, assign))
                continue;
            const int at = indexOf(tree.operation);
            if (unassignment ? at < i && (target < 0 || at < target) : at > i && at > target)
                target = at;
        }
        if (target < 0)
            continue;
        // Before the earliest removal; after the latest insertion (whose index drops by one once
        // the assignment is taken out, so the operation looked at next is then the one now at i).
        list.move(i, target);
        if (!unassignment)
            --i;
    }
}

quint64 traitsForParent(const VTLModelObject& parent)
{
    static const QList<QPair<QString, quint64>> kinds{
        {QStringLiteral("VTLDocumentStructureModelObject"), kVTLChangeActionOperationTraitStructureObject},
        {QStringLiteral("VTLContentElementsManager"), kVTLChangeActionOperationTraitContentElement},
        {QStringLiteral("VTLAssetSourceListHierarchyItem"), kVTLChangeActionOperationTraitAssetFolderItem},
        {QStringLiteral("VTLTemplateSourceListHierarchyItem"), kVTLChangeActionOperationTraitTemplateFolderItem},
        {QStringLiteral("VTLAssetTagCollection"), kVTLChangeActionOperationTraitTags},
    };
    for (const auto& [name, bit] : kinds)
        if (parent.isKindOf(name))
            return bit;
    return 0;
}

// The tree controller of the nearest source list showing the object or one of its ancestors.
VTLChangeActionTreeController* managingControllerForTarget(const VTLModelObjectPtr& target)
{
    for (auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(target); tree; tree = tree->parentObject()) {
        if (QObject* controller = tree->managingObjectController())
            return dynamic_cast<VTLChangeActionTreeController*>(controller);
    }
    return nullptr;
}

} // namespace

VTLChangeActionTreeModelChildrenOperation::VTLChangeActionTreeModelChildrenOperation(const VTLModelObjectPath& parentPath,
                                                                                     const VTLModelDocumentContextPtr& document)
    : VTLChangeActionOperation(parentPath, document)
{
    performBlockWithLoadedObject([this](const VTLModelObjectPtr& parent) {
        if (!parent)
            return;
        m_targetClass = parent->className();
        addTraits(traitsForParent(*parent));
    });
}

QString VTLChangeActionTreeModelChildrenOperation::childIdentifier() const
{
    return m_serializedChild.value(QStringLiteral("identifier")).toString();
}

void VTLChangeActionTreeModelChildrenOperation::insertChild(const VTLModelObjectPtr& child, qint64 index)
{
    m_changeType = Insertion;
    m_serializedChild = child ? child->propertiesJSONDictionary() : QJsonObject();
    m_index = index;
}

void VTLChangeActionTreeModelChildrenOperation::removeChild(const VTLModelObjectPtr& child, qint64 index)
{
    insertChild(child, index);
    m_changeType = Removal;
}

void VTLChangeActionTreeModelChildrenOperation::executeForChangeAction(VTLChangeAction& action, const VTLModelObjectPtr& target)
{
    if (!target)
        return;
    if (m_changeType == Insertion)
        addWithAction(action, target);
    else if (m_changeType == Removal)
        removeWithAction(action, target);
}

void VTLChangeActionTreeModelChildrenOperation::executeReverseForChangeAction(VTLChangeAction& action,
                                                                              const VTLModelObjectPtr& target)
{
    if (!target)
        return;
    if (m_changeType == Insertion)
        removeWithAction(action, target);
    else if (m_changeType == Removal)
        addWithAction(action, target);
}

void VTLChangeActionTreeModelChildrenOperation::addWithAction(VTLChangeAction&, const VTLModelObjectPtr& target)
{
    auto parent = std::dynamic_pointer_cast<VTLTreeModelObject>(target);
    if (!parent)
        return;
    auto child = VTLStorageObjectFromDictionary<VTLModelObject>(m_serializedChild);
    if (!child)
        return;
    const qint64 count = parent->numChildren();
    VTLChangeActionTreeController* controller = managingControllerForTarget(parent);
    std::optional<QList<int>> node = controller ? controller->indexPathOfFirstNodeForRepresentedObject(parent) : std::nullopt;
    if (node) {
        // Through the source list's controller, so its expansion and selection stay consistent.
        node->append(int(m_index));
        controller->insertObjectAtArrangedObjectIndexPath(child, *node);
    } else {
        parent->insertChild(child, int(qBound<qint64>(0, m_index, count)));
    }
    child->modelObjectHasBeenRestored();
    m_lastAffectedPath = child->modelObjectPath();
    m_didRemove = false;
}

void VTLChangeActionTreeModelChildrenOperation::removeWithAction(VTLChangeAction& action, const VTLModelObjectPtr& target)
{
    auto parent = std::dynamic_pointer_cast<VTLTreeModelObject>(target);
    if (!parent)
        return;
    const VTLTreeModelObject::ChildList& children = parent->children();
    const qint64 count = children.size();
    // The child is found by its identifier: other changes since the recording may have moved it.
    // The recorded index serves only for a snapshot without identifier.
    const QString identifier = childIdentifier();
    qint64 i = m_index;
    if (!identifier.isEmpty()) {
        i = count;
        for (qint64 k = 0; k < count; ++k) {
            if (children.at(int(k)) && children.at(int(k))->identifier() == identifier) {
                i = k;
                break;
            }
        }
    }
    const bool valid = i >= 0 && i < count;
    const VTLModelObjectPtr child = valid ? children.at(int(i)) : nullptr;
    const VTLModelDocumentContextPtr document = this->document();
    const auto& services = VTLChangeActionGetServices();

    // Assets that lose their last user in this run survive until the whole action has run.
    if (VTLChangeActionAssetCollection* collection = services.assetCollection ? services.assetCollection(document) : nullptr) {
        collection->suspendAutomaticUnreferencedAssetDeletion();
        std::weak_ptr<VTLModelDocumentContext> weakDocument = document;
        action.scheduleBlockAtNextEndOfActionExecution([weakDocument] {
            const auto& lookup = VTLChangeActionGetServices().assetCollection;
            if (VTLChangeActionAssetCollection* later = lookup ? lookup(weakDocument.lock()) : nullptr)
                later->resumeAutomaticUnreferencedAssetDeletion();
        });
    }

    VTLModelObjectPtr next;
    if (parent->isKindOf(QStringLiteral("VTLDocumentStructureModelObject"))
        || parent->isKindOf(QStringLiteral("VTLSourceListHierarchyItem"))) {
        if (count < 2)
            next = parent;
        else if (valid && i < count - 1)
            next = children.at(int(i + 1));
        else if (valid && i > 0)
            next = children.at(int(i - 1));
        else if (!valid)
            next = children.last();
    }
    m_lastAffectedPath = next ? next->modelObjectPath() : nullptr;
    m_didRemove = true;

    if (child && services.inspectorUnbindModel)
        services.inspectorUnbindModel(child, child->document());

    if (!valid) {
        VTLLog(QStringLiteral("Error during undo action - removing Child at illegal index!"));
        return;
    }
    VTLChangeActionTreeController* controller = managingControllerForTarget(parent);
    std::optional<QList<int>> node = controller ? controller->indexPathOfFirstNodeForRepresentedObject(parent) : std::nullopt;
    if (node) {
        child->modelObjectWillBeDeleted();
        node->append(int(i));
        controller->removeObjectAtArrangedObjectIndexPath(*node);
    } else {
        parent->removeChildAtIndex(int(i));
    }
    // The next addition restores the child as it was when it was removed.
    m_serializedChild = child->propertiesJSONDictionary();
}

VTLModelObjectPathPtr VTLChangeActionTreeModelChildrenOperation::affectedModelObjectPathAfterExecution() const
{
    const VTLModelObjectPathPtr fallback = m_lastAffectedPath ? m_lastAffectedPath : objectPath();
    const VTLModelDocumentContextPtr document = this->document();
    VTLModelManager* manager = document ? document->modelManager() : nullptr;
    const auto child = manager ? manager->objectWithIdentifier<VTLModelObject>(childIdentifier()) : nullptr;
    const auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(child);
    // A move removes the child and adds it elsewhere in one action: the place it left (by then
    // another object's) is not to be selected beside it, its new place is.
    if (m_didRemove && !(tree && tree->parentObject()))
        return fallback;
    if (child)
        if (VTLModelObjectPathPtr path = child->modelObjectPath())
            return path;
    return fallback;
}

void VTLChangeActionTreeModelChildrenOperation::postprocessOperationsListDuringCommit(OperationList& operations) const
{
    stableSort(operations);
    keepPairsInOrder(operations);
    // Only the insertions and removals decide what is selected after a run.
    for (const VTLChangeActionOperationPtr& operation : operations)
        if (operation->operationClassName() != operationClassName())
            operation->addTraits(kVTLChangeActionOperationTraitSecondary);
}
