#include "assets/VTLAssetSourceListHierarchyItem.h"

#include "foundation/VTLResources.h"

const VTLKeyValueClass& VTLAssetSourceListHierarchyItem::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLAssetSourceListHierarchyItem"),
        &VTLSourceListHierarchyItem::staticClass(),
        [] { return std::make_shared<VTLAssetSourceListHierarchyItem>(); },
        {},
        {},
    });
    return cls;
}

VTLAssetSourceListHierarchyItem::VTLAssetSourceListHierarchyItem(const VTLKeyValueClass& cls) : VTLSourceListHierarchyItem(cls) {}

std::shared_ptr<VTLAssetSourceListHierarchyItem> VTLAssetSourceListHierarchyItem::createDefaultTree()
{
    auto root = VTLModelObject::create<VTLAssetSourceListHierarchyItem>();
    const struct
    {
        quint64 role;
        quint64 subRole;
        const char* nameKey;
    } items[] = {
        {HeaderRole, 0, "AllAssetsHeaderSourceListItemTitle"},
        {AllItemsRole, 0, "AllSourceListItemTitle"},
        {SpecialRole, kVTLAssetSourceListHierarchyItemLastImportSubRole, "LastImportSourceListItemTitle"},
    };
    for (const auto& item : items) {
        auto child = VTLModelObject::create<VTLAssetSourceListHierarchyItem>();
        child->setValueWithoutReports(kVTLSourceListHierarchyItemRoleKey, item.role);
        child->setValueWithoutReports(kVTLSourceListHierarchyItemSubRoleKey, item.subRole);
        child->setValueWithoutReports(kVTLSourceListHierarchyItemNameKey,
                                      VTLLocalizedString(QString::fromLatin1(item.nameKey), QStringLiteral("AssetsLocalizable")));
        root->appendChild(child);
    }
    return root;
}
