/*
 * Implements the nodes of the template tree, whose behaviour follows from role, sub-role and
 * position. Folders store identifiers, which are looked up in the item's document, as assets below
 * an asset collection item and as templates elsewhere; pack roots and asset collection items read
 * their contents from that document instead. Pasting a folder into another pack therefore copies
 * the objects first and then replaces the folder's list with the new identifiers. A pack root also
 * carries its pack's identifier, which lets a restored item find its pack again.
 */
#include "templates/VTLTemplateSourceListHierarchyItem.h"

#include "assets/VTLAsset.h"
#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetSourceListHierarchyItem.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLPasteboardTypes.h"
#include "foundation/VTLResources.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "model/VTLModelStorage.h"
#include "templates/VTLTemplateManager.h"
#include "templates/VTLTemplatePackDocument.h"
#include "templates/VTLTemplatePackMetadata.h"
#include "templates/VTLTemplatePage.h"
#include "templates/VTLTemplatesStructureRoot.h"

// This key is a stored property of the item. The three below are written only into pasteboard
// dictionaries.
const QString kVTLTemplateHierarchyAssociatedPackIdKey = QStringLiteral("kTemplateHierarchyAssociatedPackId");
const QString kVTLTemplateHierarchyIsAssetFolderKey = QStringLiteral("__isAssetFolder");
const QString kVTLTemplateHierarchyIsTemplateFolderKey = QStringLiteral("__isTemplateFolder");
const QString kVTLTemplateHierarchyIsTemplatePackRootKey = QStringLiteral("__isTemplatePackRoot");

namespace {

const QString kTemplatesTable = QStringLiteral("TemplatesLocalizable");

std::shared_ptr<VTLTemplatePackDocument> packOf(const VTLModelDocumentContextPtr& document)
{
    // Null for a null document and for one that is not a template pack; callers test for both at
    // once.
    return std::dynamic_pointer_cast<VTLTemplatePackDocument>(document);
}

} // namespace

const VTLKeyValueClass& VTLTemplateSourceListHierarchyItem::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLTemplateSourceListHierarchyItem"),
        &VTLSourceListHierarchyItem::staticClass(),
        [] { return std::make_shared<VTLTemplateSourceListHierarchyItem>(); },
        {
            VTLKey(kVTLSourceListHierarchyItemNameKey, VTLValueType::String)
                .stored()
                .defaultFrom([](const VTLKeyValueObject&) -> QVariant {
                    return VTLLocalizedString(QStringLiteral("Untitled templates folder"), kTemplatesTable);
                }),
            VTLKey(kVTLTemplateHierarchyAssociatedPackIdKey, VTLValueType::String).stored(),
        },
        {},
    });
    return cls;
}

VTLTemplateSourceListHierarchyItem::VTLTemplateSourceListHierarchyItem(const VTLKeyValueClass& cls)
    : VTLSourceListHierarchyItem(cls)
{
    // Folders forget assets and templates removed from their pack.
    m_assetRemovalToken = VTLNotificationCenter::defaultCenter().addObserver(
        VTLAssetCollectionDidRemoveAssetNotification, nullptr, [this](const VTLNotification& notification) {
            if (notification.object)
                forgetRemoved(notification.userInfo.value(VTLAssetCollectionDidRemoveAssetNotificationDocumentKey),
                              static_cast<const VTLAsset*>(notification.object)->identifier());
        });
    m_templateRemovalToken = VTLNotificationCenter::defaultCenter().addObserver(
        VTLTemplatePackDidRemoveTemplateNotification, nullptr, [this](const VTLNotification& notification) {
            if (notification.object)
                forgetRemoved(notification.userInfo.value(VTLTemplatePackDidRemoveTemplateNotificationTemplatePackKey),
                              static_cast<const VTLTemplatePage*>(notification.object)->identifier());
        });
}

void VTLTemplateSourceListHierarchyItem::forgetRemoved(const QVariant& holder, const QString& identifier)
{
    const VTLModelDocumentContextPtr doc = document();
    // Only folders keep a list of their own to correct. The document must match because the notice
    // may concern another pack, and the identifier is looked for first so that folders without it
    // are not changed.
    if (doc && role() == UserFolderRole && VTLObjectFromVariant(holder) == doc && containsRepresentedIdentifier(identifier))
        removeRepresentedIdentifier(identifier);
}

std::shared_ptr<VTLTemplateSourceListHierarchyItem> VTLTemplateSourceListHierarchyItem::createItem(quint64 itemRole, quint64 itemSubRole,
                                                                                                  const QString& itemName)
{
    auto item = VTLModelObject::create<VTLTemplateSourceListHierarchyItem>();
    item->setValueWithoutReports(kVTLSourceListHierarchyItemRoleKey, itemRole);
    item->setValueWithoutReports(kVTLSourceListHierarchyItemSubRoleKey, itemSubRole);
    // An empty name is not written, which leaves the localized default from staticClass in effect.
    if (!itemName.isEmpty())
        item->setValueWithoutReports(kVTLSourceListHierarchyItemNameKey, itemName);
    return item;
}

void VTLTemplateSourceListHierarchyItem::becomePackRoot()
{
    setValueWithoutReports(kVTLSourceListHierarchyItemRoleKey, quint64(SpecialRole));
    setValueWithoutReports(kVTLSourceListHierarchyItemSubRoleKey, kVTLTemplateItemPackRootSubRole);
    // An item without a document gets no pack identifier here. Since its role is already set,
    // setDocument fills it in once the item joins a pack.
    if (const auto pack = templatePack())
        setValueWithoutReports(kVTLTemplateHierarchyAssociatedPackIdKey, pack->identifier());
}

std::shared_ptr<VTLTemplatePackDocument> VTLTemplateSourceListHierarchyItem::templatePack() const
{
    return packOf(document());
}

bool VTLTemplateSourceListHierarchyItem::representsAssets() const
{
    // Climbs from the item itself to the first parent that is not of this class. For a folder
    // inside a folder below an asset collection item, the third step finds the collection and
    // gives true. An override on a parent counts for everything below it. The item must already be
    // owned by a shared pointer, so this cannot be called from the constructor.
    for (auto item = std::dynamic_pointer_cast<const VTLTemplateSourceListHierarchyItem>(shared_from_this()); item;
         item = std::dynamic_pointer_cast<const VTLTemplateSourceListHierarchyItem>(item->parentObject())) {
        if (item->m_representsAssetOverride || item->isAssetCollection())
            return true;
    }
    return false;
}

QString VTLTemplateSourceListHierarchyItem::labelForInsertIdentifierUndoOperation() const
{
    return undoLabel(representsAssets() ? QStringLiteral("undoAddRepresentedIdentifierAsset")
                                        : QStringLiteral("undoAddRepresentedIdentifierTemplate"));
}

QString VTLTemplateSourceListHierarchyItem::labelForRemoveIdentifierUndoOperation() const
{
    return undoLabel(representsAssets() ? QStringLiteral("undoRemoveRepresentedIdentifierAsset")
                                        : QStringLiteral("undoRemoveRepresentedIdentifierTemplate"));
}

bool VTLTemplateSourceListHierarchyItem::shouldStoreRepresentedIdentifiers() const
{
    // These lists are worked out from the pack on each request, so a stored copy could go out of
    // date.
    if (isAssetCollection() || isTemplatePackRoot())
        return false;
    return VTLSourceListHierarchyItem::shouldStoreRepresentedIdentifiers();
}

bool VTLTemplateSourceListHierarchyItem::roleValidAsChild(quint64 childRole) const
{
    if (VTLSourceListHierarchyItem::roleValidAsChild(childRole))
        return true;
    // Adds to what the base class allows: a folder (role 0) may also go directly below a pack root
    // or an asset collection item.
    return childRole == UserFolderRole && (isTemplatePackRoot() || subRole() == kVTLTemplateItemAssetCollectionSubRole);
}

bool VTLTemplateSourceListHierarchyItem::isLocalRoot() const
{
    return VTLSourceListHierarchyItem::isLocalRoot() || isAssetCollection() || m_templateManagerRoot || isTemplatePackRoot();
}

void VTLTemplateSourceListHierarchyItem::setValue(const QString& key, const QVariant& value)
{
    // Renaming a pack root renames its pack, but only through the item that the pack itself holds
    // as its root, not through a copy. A name of spaces alone leaves the pack title as it is, and
    // an equal title is not set again.
    if (key == kVTLSourceListHierarchyItemNameKey && isTemplatePackRoot() && !value.toString().trimmed().isEmpty())
        if (const auto pack = templatePack(); pack && pack->templatePackHierarchyRoot().get() == this && pack->title() != value.toString())
            pack->metadata()->setTitle(value.toString());
    VTLSourceListHierarchyItem::setValue(key, value);
    // Checked after the base call, so that the new sub-role is seen. The role has to be 4 by then:
    // setting sub-role 2 first and the role afterwards writes no identifier here.
    if (key == kVTLSourceListHierarchyItemSubRoleKey && isTemplatePackRoot())
        if (const auto pack = templatePack())
            VTLSourceListHierarchyItem::setValue(kVTLTemplateHierarchyAssociatedPackIdKey, pack->identifier());
}

void VTLTemplateSourceListHierarchyItem::setDocument(const VTLModelDocumentContextPtr& newDocument)
{
    // Uses the new document directly, because document() changes only with the base call below. A
    // null document leaves the last identifier in place, and modelObjectHasBeenRestored depends on
    // it.
    if (const auto pack = packOf(newDocument); pack && isTemplatePackRoot())
        VTLSourceListHierarchyItem::setValue(kVTLTemplateHierarchyAssociatedPackIdKey, pack->identifier());
    VTLSourceListHierarchyItem::setDocument(newDocument);
}

std::optional<QStringList> VTLTemplateSourceListHierarchyItem::representedTemplateOrAssetIdentifiers() const
{
    if (role() == UserFolderRole)
        return representedIdentifiers();
    if (isTemplatePackRoot()) {
        const auto pack = templatePack();
        // A pack root without a pack gives an empty list, not nullopt: nullopt is kept for items
        // that represent nothing by their kind, such as a header.
        return pack ? pack->allTemplateIdentifiers() : QStringList();
    }
    if (isAssetCollection()) {
        QStringList identifiers;
        if (const auto collection = VTLAssetCollectionOfDocument(document()))
            for (const VTLAssetPtr& asset : collection->allAssets())
                identifiers << asset->identifier();
        return identifiers;
    }
    if (role() == AllItemsRole) {
        QStringList identifiers;
        for (const auto& page : VTLTemplateManager::sharedManager().allTemplates())
            identifiers << page->identifier();
        return identifiers;
    }
    return std::nullopt;
}

std::optional<QList<VTLModelObjectPtr>> VTLTemplateSourceListHierarchyItem::representedObjects() const
{
    QList<VTLModelObjectPtr> objects;
    if (role() == UserFolderRole) {
        const QStringList identifiers = allRepresentedIdentifiers();
        // An identifier does not say whether it names an asset or a template, so the item's place
        // in the tree decides where to look it up.
        if (representsAssets()) {
            if (const auto collection = VTLAssetCollectionOfDocument(document()))
                for (const VTLModelObjectPtr& asset : collection->assetsForIdentifiers(identifiers, false))
                    objects << asset;
        } else if (const auto pack = templatePack()) {
            // Looks only in the item's own pack; a folder outside any pack gives an empty list.
            for (const auto& page : pack->templatesWithIdentifiers(identifiers))
                objects << page;
        }
        return objects;
    }
    if (isTemplatePackRoot()) {
        if (const auto pack = templatePack())
            for (const auto& page : pack->allTemplates())
                objects << page;
        return objects;
    }
    if (isAssetCollection()) {
        if (const auto collection = VTLAssetCollectionOfDocument(document()))
            for (const VTLAssetPtr& asset : collection->allAssets())
                objects << asset;
        return objects;
    }
    if (role() == AllItemsRole) {
        // The one case that reaches beyond the item's document: it takes the templates from the
        // manager.
        for (const auto& page : VTLTemplateManager::sharedManager().allTemplates())
            objects << page;
        return objects;
    }
    return std::nullopt;
}

QJsonObject VTLTemplateSourceListHierarchyItem::propertyListForPasteboardType(const QString& type) const
{
    QJsonObject list = VTLSourceListHierarchyItem::propertyListForPasteboardType(type);
    // For this type the dictionary is relabelled as the asset tree's own class, so that it can be
    // read as an asset folder. The marks below are left out of it.
    if (type == kVTLPasteboardAssetHierarchyItemsPBoardType)
        return VTLDictionaryByAlteringStorageDictionaryToPoseClass(list, &staticClass(), &VTLAssetSourceListHierarchyItem::staticClass());
    const bool assets = representsAssets();
    list.insert(kVTLTemplateHierarchyIsAssetFolderKey, assets);
    // Written as the number 1 or 0, while the other two marks are booleans. A template folder
    // gives false, 1, false; an asset folder true, 0, false; a pack root false, 0, true.
    list.insert(kVTLTemplateHierarchyIsTemplateFolderKey, !assets && role() == UserFolderRole ? 1 : 0);
    list.insert(kVTLTemplateHierarchyIsTemplatePackRootKey, isTemplatePackRoot());
    return list;
}

void VTLTemplateSourceListHierarchyItem::prepareForPastingIntoContainer(const VTLModelObjectPtr& container,
                                                                        const VTLModelObjectPtr& topLevel,
                                                                        const VTLModelDocumentContextPtr& targetDocument)
{
    const auto into = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(container);
    // The item may not yet hang below the container while the base call runs, so climbing its
    // parents could miss the asset collection. The override answers for it during that call and is
    // cleared right after.
    m_representsAssetOverride = into && into->representsAssets();
    VTLSourceListHierarchyItem::prepareForPastingIntoContainer(container, topLevel, targetDocument);
    m_representsAssetOverride = false;
    if (!into)
        return;
    // These identifiers are still looked up in the source, through document() and templatePack(),
    // so this work has to be done before the item is given the target document.
    const QStringList identifiers = representedIdentifiers();
    if (into->representsAssets() && targetDocument) {
        // An asset folder pasted into a pack's asset subtree brings its assets along.
        const auto source = VTLAssetCollectionOfDocument(document());
        const auto target = VTLAssetCollectionOfDocument(targetDocument);
        QList<VTLModelObjectPtr> assets;
        for (const QString& identifier : identifiers)
            if (const VTLModelObjectPtr asset = source ? source->assetForIdentifier(identifier) : nullptr)
                assets << asset;
        // Pasted as assets are (a context of their own): their files are copied into the target
        // pack, which is stored once they are there; under the folder's context the copies never
        // named the new files.
        const auto targetPack = packOf(targetDocument);
        // Must come before the context is made, and is skipped when there is nothing to import.
        if (target && !assets.isEmpty())
            VTLTemplatePage::waitForCopiesIntoPack(targetPack);
        // With no assets or no target the context stays null, and storePackWhenCopiesEnd then
        // returns at once.
        const auto context = target && !assets.isEmpty()
                                 ? VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects(assets, document(), targetDocument)
                                 : nullptr;
        QStringList local;
        for (const VTLModelObjectPtr& asset : std::as_const(assets)) {
            // Two source assets may come back as the same target asset; the check below then lists
            // it once.
            const VTLModelObjectPtr imported = target ? target->importAsset(asset, source.get()) : nullptr;
            if (imported && !local.contains(imported->identifier()))
                local << imported->identifier();
        }
        VTLTemplatePage::storePackWhenCopiesEnd(context, targetPack);
        // Replaces the list even when nothing was imported, so no identifier of the source
        // document is left in the target.
        setRepresentedIdentifiers(local);
        return;
    }
    const auto targetPack = packOf(targetDocument);
    const auto sourcePack = templatePack();
    // Within one pack the identifiers stay valid, so the pasted folder keeps them and refers to
    // the same templates.
    if (targetPack && sourcePack && targetPack != sourcePack) {
        // A template folder pasted into another pack: copies of its templates go into that pack.
        QStringList local;
        for (const QString& identifier : identifiers) {
            const auto page = sourcePack->templateWithIdentifier(identifier);
            // Each call has a context of its own and first waits for files of the one before. A
            // folder of three templates is thus copied in three turns, with events processed in
            // between. Templates that are gone or cannot be copied are left out of the new list.
            const auto copy = page ? VTLTemplatePage::templateFromPage(page, targetPack) : nullptr;
            if (copy && !local.contains(copy->identifier()))
                local << copy->identifier();
        }
        setRepresentedIdentifiers(local);
    }
}

void VTLTemplateSourceListHierarchyItem::modelObjectWillBeDeleted()
{
    // Done before the base call, while the item's document still leads to its pack.
    if (isTemplatePackRoot()) {
        if (const auto pack = templatePack())
            VTLTemplateManager::sharedManager().unregisterTemplatePack(pack);
    } else if (representsAssets()) {
        // Fixes the answer of representsAssets before the item can lose its parents. Without it, a
        // deleted asset folder would count as a template folder, with the wrong undo labels and
        // lookups.
        m_representsAssetOverride = true;
    }
    VTLSourceListHierarchyItem::modelObjectWillBeDeleted();
}

void VTLTemplateSourceListHierarchyItem::modelObjectHasBeenRestored()
{
    VTLSourceListHierarchyItem::modelObjectHasBeenRestored();
    // Taken from the stored property, as the pack was unregistered when the item was deleted and
    // may no longer be reachable through the document.
    const QString packIdentifier = value(kVTLTemplateHierarchyAssociatedPackIdKey).toString();
    if (isTemplatePackRoot() && !packIdentifier.isEmpty())
        VTLTemplateManager::sharedManager().restoreTrashedTemplatePackWithIdentifier(
            packIdentifier, std::static_pointer_cast<VTLTemplateSourceListHierarchyItem>(sharedModelObject()));
    // Cleared once the base class has restored the item; from here on its place in the tree
    // decides again.
    m_representsAssetOverride = false;
}
