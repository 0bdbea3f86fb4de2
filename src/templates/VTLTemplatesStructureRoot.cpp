/*
 * Tells listeners when template pages enter or leave a pack's structure. Both overrides let the
 * base class change the child list first and post afterwards, so observers see the finished state;
 * children of other classes are passed through silently.
 */
#include "templates/VTLTemplatesStructureRoot.h"

#include "foundation/VTLNotifications.h"
#include "templates/VTLTemplatePage.h"


const VTLKeyValueClass& VTLTemplatesStructureRoot::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLTemplatesStructureRoot"),
        &VTLDocumentStructureModelObject::staticClass(),
        [] { return std::make_shared<VTLTemplatesStructureRoot>(); },
        {},
        {},
    });
    return cls;
}

void VTLTemplatesStructureRoot::insertChild(const VTLModelObjectPtr& child, int index)
{
    VTLDocumentStructureModelObject::insertChild(child, index);
    if (const auto page = std::dynamic_pointer_cast<VTLTemplatePage>(child))
        VTLPostTemplatePackDidAddTemplateNotification(&VTLNotificationCenter::defaultCenter(), page.get(),
                                                      VTLVariantFromObject(std::dynamic_pointer_cast<VTLKeyValueObject>(page->document())));
}

void VTLTemplatesStructureRoot::removeChildAtIndexNonRecursive(int index)
{
    const ChildList list = children();
    if (index < 0 || index >= list.size()) {
        // An index out of range is left to the base class, and nothing is announced.
        VTLDocumentStructureModelObject::removeChildAtIndexNonRecursive(index);
        return;
    }
    const VTLModelObjectPtr child = list.at(index);
    // The document is taken before the removal, because the page may no longer have one afterwards
    // and the notification must still name the pack it left. The local pointer to the child also
    // keeps the page alive until the post.
    const VTLModelDocumentContextPtr holder = child ? child->document() : nullptr;
    VTLDocumentStructureModelObject::removeChildAtIndexNonRecursive(index);
    if (const auto page = std::dynamic_pointer_cast<VTLTemplatePage>(child))
        VTLPostTemplatePackDidRemoveTemplateNotification(&VTLNotificationCenter::defaultCenter(), page.get(),
                                                         VTLVariantFromObject(std::dynamic_pointer_cast<VTLKeyValueObject>(holder)));
}
