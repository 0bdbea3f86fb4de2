// The node additions that search model trees and find where a new object of a class may go.
#include "ui/VTLTreeController.h"

VTLTreeNode* VTLTreeNode::firstTreeModelObjectNodeMatchingFilter(const VTLTreeModelObject::Filter& filter, bool recurse)
{
    if (!filter || !std::dynamic_pointer_cast<VTLTreeModelObject>(m_object))
        return nullptr;
    const auto found = nodesSatisfyingFilter(
        [&filter](VTLTreeNode* node, bool& stop) { return !stop && filter(node->representedObject(), stop); }, recurse);
    return found && !found->isEmpty() ? found->first() : nullptr;
}

VTLTreeNode* VTLTreeNode::findNodeToInsertModelObjectOfClass(const VTLKeyValueClass& cls, int* index)
{
    const auto accepts = [&cls](const VTLTreeNode* node) {
        const auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(node->representedObject());
        return tree && tree->classValidAsChild(&cls);
    };
    if (accepts(this)) {
        if (index)
            *index = childCount();
        return this;
    }
    VTLTreeNode* parent = m_parent;
    if (!parent)
        return nullptr;
    if (std::dynamic_pointer_cast<VTLTreeModelObject>(parent->representedObject())) {
        if (!accepts(parent))
            return nullptr;
    } else {
        // Below the controller's root: only beside top-level objects of the same kind.
        const VTLModelObjectPtr first = parent->childCount() > 0 ? parent->childAt(0)->representedObject() : nullptr;
        if (!first || !first->isKindOf(cls))
            return nullptr;
    }
    if (index)
        *index = indexInParent() + 1;
    return parent;
}
