/*
 * Turns an item of the asset browser's tree into the assets it shows. The role picks the source: a
 * user folder uses the identifiers stored in it, while the all-assets and last-import items ask
 * the document's collection each time and store nothing. Identifiers are resolved through the
 * collection of the item's current document, so they mean something only there. Two paths keep
 * stored lists in step with that collection: a notification that takes removed assets out, and the
 * paste step that imports assets into the target and rewrites the list.
 */
#include "assets/VTLAssetSourceListHierarchyItem.h"

#include "assets/VTLAssetCollection.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLPasteboardTypes.h"
#include "foundation/VTLResources.h"
#include "model/VTLModelStorage.h"

#include <QSet>

const QString kVTLAssetSourceListHierarchyItemIsAssetFolderKey = QStringLiteral("__isAssetFolder");

namespace {

const QString kAssetFolderTemplateItemClassName = QStringLiteral("VTLTemplateSourceListHierarchyItem");

std::shared_ptr<VTLAssetCollection> assetFolderCollectionOf(const VTLModelDocumentContextPtr& document)
{
    return VTLAssetCollectionOfDocument(document);
}

} // namespace

const VTLKeyValueClass& VTLAssetSourceListHierarchyItem::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLAssetSourceListHierarchyItem"),
        &VTLSourceListHierarchyItem::staticClass(),
        [] { return std::make_shared<VTLAssetSourceListHierarchyItem>(); },
        {
            VTLKey(kVTLSourceListHierarchyItemNameKey, VTLValueType::String)
                .stored()
                .defaultFrom([](const VTLKeyValueObject&) -> QVariant {
                    // Given as a function so that the localized text is looked up when a default
                    // is asked for, not when the class description is built.
                    return VTLLocalizedString(QStringLiteral("Untitled assets folder"), QStringLiteral("AssetsLocalizable"));
                }),
        },
        {},
    });
    return cls;
}

VTLAssetSourceListHierarchyItem::VTLAssetSourceListHierarchyItem(const VTLKeyValueClass& cls) : VTLSourceListHierarchyItem(cls)
{
    // Folders of the document forget assets removed from it.
    m_removalToken = VTLNotificationCenter::defaultCenter().addObserver(
        VTLAssetCollectionDidRemoveAssetNotification, nullptr, [this](const VTLNotification& notification) {
            // Removals in other documents arrive here too, and the same identifier could occur in
            // both, so the documents are compared first. An item that is not in a document ignores
            // the notification.
            const VTLModelDocumentContextPtr doc = document();
            if (!doc || !notification.object
                || VTLObjectFromVariant(notification.userInfo.value(VTLAssetCollectionDidRemoveAssetNotificationDocumentKey)) != doc)
                return;
            // The cast is unchecked: it relies on this notification being posted with a VTLAsset
            // as its object.
            const auto* asset = static_cast<const VTLAsset*>(notification.object);
            const QString identifier = asset->identifier();
            if (containsRepresentedIdentifier(identifier))
                removeRepresentedIdentifier(identifier);
        });
}

std::shared_ptr<VTLAssetSourceListHierarchyItem> VTLAssetSourceListHierarchyItem::createDefaultTree()
{
    // The root gets no role here and keeps the default one, which makes it an ordinary folder.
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
        // Role, sub-role and name are in place before the child joins the root, so whatever looks
        // at it during `appendChild` sees the finished item.
        child->setValueWithoutReports(kVTLSourceListHierarchyItemRoleKey, item.role);
        child->setValueWithoutReports(kVTLSourceListHierarchyItemSubRoleKey, item.subRole);
        child->setValueWithoutReports(kVTLSourceListHierarchyItemNameKey,
                                      VTLLocalizedString(QString::fromLatin1(item.nameKey), QStringLiteral("AssetsLocalizable")));
        root->appendChild(child);
    }
    return root;
}

// A folder answers with its own list only, without sub-folders and without checking that the
// assets still exist; `representedAssets` does both. An empty list means that the item shows
// nothing at present, nullopt that its role, such as the header's, never stands for assets.
std::optional<QStringList> VTLAssetSourceListHierarchyItem::representedAssetIdentifiers() const
{
    if (role() == UserFolderRole)
        return representedIdentifiers();
    const auto collection = assetFolderCollectionOf(document());
    if (isLastImportItem())
        return collection ? collection->lastImportIdentifiers() : QStringList();
    if (role() == AllItemsRole) {
        QStringList identifiers;
        if (collection)
            for (const VTLAssetPtr& asset : collection->allAssetsIncludingInternalAssets(false))
                identifiers.append(asset->identifier());
        return identifiers;
    }
    return std::nullopt;
}

std::optional<QList<VTLAssetPtr>> VTLAssetSourceListHierarchyItem::representedAssets() const
{
    const auto collection = assetFolderCollectionOf(document());
    // Returned as it comes: the `false` already leaves out internal-only assets, so the filter
    // below is not needed.
    if (role() == AllItemsRole)
        return collection ? collection->allAssetsIncludingInternalAssets(false) : QList<VTLAssetPtr>();
    QStringList identifiers;
    if (role() == UserFolderRole)
        identifiers = allRepresentedIdentifiers();
    else if (isLastImportItem())
        identifiers = collection ? collection->lastImportIdentifiers() : QStringList();
    else
        return std::nullopt;
    QList<VTLAssetPtr> assets;
    // Without a collection a folder or the last import yields an empty list, not nullopt, because
    // the role still stands for assets.
    if (!collection)
        return assets;
    // A folder and its sub-folders may name the same asset. With [a, b] in the folder and [b, c]
    // below it, where c is no longer in the collection, the result is [a, b]: the first mention
    // sets the position and unresolved identifiers are skipped.
    QSet<const VTLAsset*> seen;
    for (const QString& identifier : std::as_const(identifiers)) {
        const auto asset = std::dynamic_pointer_cast<VTLAsset>(collection->assetForIdentifier(identifier));
        if (asset && !asset->isInternalOnly() && !seen.contains(asset.get())) {
            seen.insert(asset.get());
            assets.append(asset);
        }
    }
    return assets;
}

std::optional<QList<VTLModelObjectPtr>> VTLAssetSourceListHierarchyItem::representedObjects() const
{
    const auto assets = representedAssets();
    // The nullopt is passed on, so callers can still tell an item without assets from one that
    // cannot have them.
    if (!assets)
        return std::nullopt;
    QList<VTLModelObjectPtr> objects;
    for (const VTLAssetPtr& asset : *assets)
        objects.append(asset);
    return objects;
}

QString VTLAssetSourceListHierarchyItem::labelForInsertIdentifierUndoOperation() const
{
    return VTLLocalizedString(QStringLiteral("undoAddRepresentedIdentifierAsset"), QStringLiteral("UndoLocalizable"));
}

QString VTLAssetSourceListHierarchyItem::labelForRemoveIdentifierUndoOperation() const
{
    return VTLLocalizedString(QStringLiteral("undoRemoveRepresentedIdentifierAsset"), QStringLiteral("UndoLocalizable"));
}

QJsonObject VTLAssetSourceListHierarchyItem::propertyListForPasteboardType(const QString& type) const
{
    // The base's list is kept for other types. For the template type, `insert` replaces the class
    // name already in it, and the extra key is what still tells the folder from a real template
    // folder.
    QJsonObject list = VTLSourceListHierarchyItem::propertyListForPasteboardType(type);
    if (type == kVTLPasteboardTemplateHierarchyItemsPBoardType) {
        // Poses as a template folder so that it can be dropped among the template folders.
        list.insert(kVTLStorageClassNameKey, kAssetFolderTemplateItemClassName);
        list.insert(kVTLAssetSourceListHierarchyItemIsAssetFolderKey, true);
    }
    return list;
}

void VTLAssetSourceListHierarchyItem::prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                                                     const VTLModelDocumentContextPtr& targetDocument)
{
    VTLSourceListHierarchyItem::prepareForPastingIntoContainer(container, topLevel, targetDocument);
    // The list is taken out and cleared before the collections are checked. If either is missing,
    // the folder arrives empty instead of carrying identifiers of the source document into the
    // target.
    const QStringList identifiers = representedIdentifiers();
    setRepresentedIdentifiers(QStringList());
    const auto source = assetFolderCollectionOf(document());
    const auto target = assetFolderCollectionOf(targetDocument);
    if (!source || !target)
        return;
    QStringList local;
    for (const QString& identifier : identifiers) {
        // An imported asset may have another identifier in the target, so the list is rebuilt from
        // the results. If a and b both come back as x, the folder holds x once; an asset that is
        // not found or not imported is dropped, and the order is otherwise kept.
        const VTLModelObjectPtr asset = source->assetForIdentifier(identifier);
        const VTLModelObjectPtr imported = asset ? target->importAsset(asset, source.get()) : nullptr;
        if (imported && !local.contains(imported->identifier()))
            local.append(imported->identifier());
    }
    // Set as a whole: the paste itself is the undoable step.
    setRepresentedIdentifiers(local);
}
