// VTLTemplateSourceListHierarchyItem: a node of the template tree: the manager's root with its
// header (role 1) and all-templates item (role 3), one pack root per pack (role 4, sub-role 2),
// each pack's asset collection item (role 4, sub-role 1, the pack root's first child), and folders
// (role 0) of templates, or of assets below an asset collection item. Folders store their
// identifiers; pack roots and asset collection items compute theirs from their pack.
//
// Deleting a pack root unregisters its pack (the folder goes to the pack trash); restoring it after
// undo brings the pack back and joins it to the item. Main thread.
#pragma once

#include "model/VTLSourceListHierarchyItem.h"
#include "platform/VTLNotificationCenter.h"

class VTLTemplatePackDocument;

constexpr quint64 kVTLTemplateItemAssetCollectionSubRole = 1;
constexpr quint64 kVTLTemplateItemPackRootSubRole = 2;
extern const QString kVTLTemplateHierarchyAssociatedPackIdKey;  // "kTemplateHierarchyAssociatedPackId"
extern const QString kVTLTemplateHierarchyIsAssetFolderKey;     // "__isAssetFolder"
extern const QString kVTLTemplateHierarchyIsTemplateFolderKey;  // "__isTemplateFolder"
extern const QString kVTLTemplateHierarchyIsTemplatePackRootKey;  // "__isTemplatePackRoot"

class VTLTemplateSourceListHierarchyItem : public VTLSourceListHierarchyItem
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLTemplateSourceListHierarchyItem(const VTLKeyValueClass& cls = staticClass());

    // A new item of the role and sub-role with the name (no change recorded).
    static std::shared_ptr<VTLTemplateSourceListHierarchyItem> createItem(quint64 role, quint64 subRole, const QString& name);
    // Makes the item a pack root (role 4, sub-role 2) without recording a change.
    void becomePackRoot();

    bool isTemplatePackRoot() const { return role() == SpecialRole && subRole() == kVTLTemplateItemPackRootSubRole; }
    bool isAssetCollection() const { return role() == SpecialRole && subRole() == kVTLTemplateItemAssetCollectionSubRole; }
    // This item or one above it is an asset collection item (or counts as one while pasted or deleted).
    bool representsAssets() const;
    bool isTemplateManagerRoot() const { return m_templateManagerRoot; }
    void setTemplateManagerRoot(bool root) { m_templateManagerRoot = root; }
    // The pack whose tree holds the item (its document), or null.
    std::shared_ptr<VTLTemplatePackDocument> templatePack() const;

    quint64 operationTraitsForChangeStreamRecording() const override { return 16; }
    quint64 traitsForRepresentedIdentifiersUndoOperation() const override { return 16; }
    QString labelForInsertIdentifierUndoOperation() const override;
    QString labelForRemoveIdentifierUndoOperation() const override;
    bool childrenInheritDocumentFromParent() const override { return !m_templateManagerRoot; }
    bool shouldStoreRepresentedIdentifiers() const override;
    bool canBeDragged() const override { return !isAssetCollection() && VTLSourceListHierarchyItem::canBeDragged(); }
    bool canBeEdited() const override { return !isAssetCollection() && VTLSourceListHierarchyItem::canBeEdited(); }
    bool roleValidAsChild(quint64 role) const override;
    bool isLocalRoot() const override;
    bool impliesFinalDeletionOfAssets() const { return isAssetCollection(); }
    void setValue(const QString& key, const QVariant& value) override;
    void setDocument(const VTLModelDocumentContextPtr& document) override;

    // By role: a folder's stored list; a pack root's templates; an asset collection's assets;
    // the all-templates item every template; nullopt else.
    std::optional<QStringList> representedTemplateOrAssetIdentifiers() const;
    std::optional<QList<VTLModelObjectPtr>> representedObjects() const override;

    QJsonObject propertyListForPasteboardType(const QString& type) const override;
    void prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                        const VTLModelDocumentContextPtr& document) override;
    void modelObjectWillBeDeleted() override;
    void modelObjectHasBeenRestored() override;

private:
    // An asset or template of `holder` (a document) went: a folder of that document forgets it.
    void forgetRemoved(const QVariant& holder, const QString& identifier);

    bool m_templateManagerRoot = false;
    bool m_representsAssetOverride = false;
    VTLObserverToken m_assetRemovalToken;
    VTLObserverToken m_templateRemovalToken;
};

using VTLTemplateSourceListHierarchyItemPtr = std::shared_ptr<VTLTemplateSourceListHierarchyItem>;
