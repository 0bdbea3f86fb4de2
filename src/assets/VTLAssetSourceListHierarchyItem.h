// The asset browser's folder item (root of "assets-hierarchy.json"): roles 0 folder (and the
// invisible root), 1 header, 3 all assets, 4 with sub-role 500 the last import. It decides which
// assets each item shows, keeps the fixed items from being edited, drops the identifiers of assets
// removed from its document, and brings the assets of a pasted folder into the target document.
#pragma once

#include "model/VTLSourceListHierarchyItem.h"
#include "platform/VTLNotificationCenter.h"

class VTLAsset;

constexpr quint64 kVTLAssetSourceListHierarchyItemLastImportSubRole = 500;
// Marks an asset folder posing as a template folder on the template folders' pasteboard.
extern const QString kVTLAssetSourceListHierarchyItemIsAssetFolderKey;  // "__isAssetFolder"

class VTLAssetSourceListHierarchyItem : public VTLSourceListHierarchyItem
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLAssetSourceListHierarchyItem(const VTLKeyValueClass& cls = staticClass());

    // A root with the header, the all-assets item and the last-import item, in that order.
    static std::shared_ptr<VTLAssetSourceListHierarchyItem> createDefaultTree();
    quint64 traitsForRepresentedIdentifiersUndoOperation() const override { return 8; }
    quint64 operationTraitsForChangeStreamRecording() const { return 8; }

    bool isLastImportItem() const { return role() == SpecialRole && subRole() == kVTLAssetSourceListHierarchyItemLastImportSubRole; }
    // Deleting selected assets under this item removes them from the library (all assets, last
    // import), not only from a folder.
    bool impliesFinalDeletionOfAssets() const { return isLocalRoot() || isLastImportItem(); }
    bool canHaveChildren() const override { return !isLastImportItem() && VTLSourceListHierarchyItem::canHaveChildren(); }
    bool canBeDragged() const override { return !isLastImportItem() && VTLSourceListHierarchyItem::canBeDragged(); }
    bool canBeEdited() const override { return !isLastImportItem() && VTLSourceListHierarchyItem::canBeEdited(); }
    bool roleValidAsChild(quint64 role) const override { return !isLastImportItem() && VTLSourceListHierarchyItem::roleValidAsChild(role); }

    // The identifiers the item stands for, by role: a folder its own, the last import the
    // collection's last import, all assets every asset that is not internal-only; nullopt else.
    // (The base's `representedIdentifiers` stays the folder's own stored list.)
    std::optional<QStringList> representedAssetIdentifiers() const;
    // The assets, never internal-only ones: a folder's with its sub-folders', the last import's,
    // or all (in the collection's order).
    std::optional<QList<std::shared_ptr<VTLAsset>>> representedAssets() const;
    std::optional<QList<VTLModelObjectPtr>> representedObjects() const override;

    QString labelForInsertIdentifierUndoOperation() const override;
    QString labelForRemoveIdentifierUndoOperation() const override;
    QJsonObject propertyListForPasteboardType(const QString& type) const override;
    void prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                        const VTLModelDocumentContextPtr& document) override;

private:
    VTLObserverToken m_removalToken;
};
