/*
 * Keeps the elements of a page informed of where they live and announces their coming and going.
 * Insertion and removal let the tree do its work first, then tell the element its content provider
 * and post the notification. A change of owner repeats the provider message for the whole
 * sub-tree, since elements may have been read before the owner was known. The provider is worked
 * out in one place from the managed owner, and an owner that is no web content provider leaves the
 * elements untold.
 */
#include "content/VTLContentElementsManager.h"

#include "content/VTLContentElement.h"
#include "foundation/VTLNotifications.h"
#include "web/VTLWebkitContent.h"

const VTLKeyValueClass& VTLContentElementsManager::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLContentElementsManager"),
        &VTLTreeModelObject::staticClass(),
        [] { return std::make_shared<VTLContentElementsManager>(); },
        {},
        {},
    });
    return cls;
}

VTLContentElementsManager::VTLContentElementsManager(const VTLKeyValueClass& cls) : VTLTreeModelObject(cls)
{
    // Marked before the tree reads its children: they belong to this sub-tree.
    setSubtreeManager(true);
}

VTLContentElementsManager::~VTLContentElementsManager() = default;

// Tracking for undo is switched on after the superclass has read the children, and only if this
// object is the one returned.
VTLKeyValueObjectPtr VTLContentElementsManager::initWithStorageDictionary(const VTLStoredValue* dictionary)
{
    // Set before the superclass reads the children, as in the constructor.
    setSubtreeManager(true);
    VTLKeyValueObjectPtr result = VTLTreeModelObject::initWithStorageDictionary(dictionary);
    if (result.get() == this)
        setAutomaticallyTracksChildrenForUndo(true);
    return result;
}

VTLModelObjectPtr VTLContentElementsManager::contentProviderFromSubtreeOwner(const VTLModelObjectPtr& owner)
{
    // Both casts must succeed; a null owner fails the first and gives null.
    return dynamic_cast<VTLTreeModelObject*>(owner.get()) && dynamic_cast<VTLWebkitContentProvider*>(owner.get()) ? owner
                                                                                                                  : nullptr;
}

void VTLContentElementsManager::insertChild(const VTLModelObjectPtr& child, int index)
{
    // The child is in the tree before it hears of its provider, so it can use its parent and path
    // in the reaction.
    VTLTreeModelObject::insertChild(child, index);
    const VTLModelObjectPtr owner = managedSubtreeOwner();
    if (auto* element = dynamic_cast<VTLContentElement*>(child.get())) {
        if (const VTLModelObjectPtr provider = contentProviderFromSubtreeOwner(owner))
            element->contentElementDidMoveToContainerProvider(provider);
    }
    VTLPostDidAddContentElementNotification(child.get(), VTLVariantFromObject(sharedModelObject()), VTLVariantFromObject(owner),
                                            VTLVariantFromObject(document()));
}

void VTLContentElementsManager::removeChildAtIndexNonRecursive(int index)
{
    // An index out of range is ignored and posts no notification.
    if (index < 0 || index >= numChildren())
        return;
    // This shared pointer keeps the child alive after the tree lets go of it, for the message and
    // the notification below.
    const VTLModelObjectPtr child = children().at(index);
    VTLTreeModelObject::removeChildAtIndexNonRecursive(index);
    const VTLModelObjectPtr owner = managedSubtreeOwner();
    if (auto* element = dynamic_cast<VTLContentElement*>(child.get())) {
        // Tells the element it has no provider, in step with insertChild, which told it one under
        // the same condition.
        if (contentProviderFromSubtreeOwner(owner))
            element->contentElementDidMoveToContainerProvider(nullptr);
    }
    VTLPostDidRemoveContentElementNotification(child.get(), VTLVariantFromObject(sharedModelObject()),
                                               VTLVariantFromObject(owner), VTLVariantFromObject(document()));
}

void VTLContentElementsManager::setManagedSubtreeOwner(const VTLModelObjectPtr& owner)
{
    VTLTreeModelObject::setManagedSubtreeOwner(owner);
    // An owner that provides nothing ends the method here, so the elements are not sent a null
    // provider.
    const VTLModelObjectPtr provider = contentProviderFromSubtreeOwner(owner);
    if (!provider)
        return;
    applyBlockToChildren(
        [&provider](const VTLModelObjectPtr& object, bool&) {
            if (auto* element = dynamic_cast<VTLContentElement*>(object.get()))
                element->contentElementDidMoveToContainerProvider(provider);
        },
        true);
}

VTLWebkitHTMLEmittedContent VTLContentElementsManager::vtlEmittedDomNodesAndStylesForDocument(const VTLDOMDocument& document,
                                                                                             const QVariantMap& attributes)
{
    (void)document, (void)attributes;
    return {};
}

QList<VTLWebkitHTMLEmittingNode*> VTLContentElementsManager::vtlEmittedDomChildren()
{
    QList<VTLWebkitHTMLEmittingNode*> nodes;
    for (const VTLModelObjectPtr& child : children())
        if (auto* node = dynamic_cast<VTLWebkitHTMLEmittingNode*>(child.get()))
            nodes.append(node);
    return nodes;
}
