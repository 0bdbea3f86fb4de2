/*
 * Reads the asset and folder entries of a pasteboard and accepts or refuses a paste as a whole.
 * Entries first pass a bounded read, then checks of their identifiers; a refusal carries code 1
 * for too much data, 2 for an identifier that is no safe path component, 3 for an asset no open
 * document holds under the same class. A null error means accepted. Folder identifiers are handed
 * out after the folder check has passed, and assets of folders are looked up from them in one
 * document's collection.
 */
#include "assets/VTLAssetPasteboardChecks.h"

#include "assets/VTLAsset.h"
#include "assets/VTLAssetCollection.h"
#include "foundation/VTLPasteboardTypes.h"
#include "foundation/VTLResources.h"
#include "model/VTLDocument.h"
#include "model/VTLModelManager.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "model/VTLModelStorage.h"
#include "model/VTLPersistenceManager.h"
#include "model/VTLSourceListHierarchyItem.h"
#include "model/VTLTreeModelObject.h"
#include "platform/VTLPasteboard.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

namespace {

const QString kAssetPasteErrorDomain = QStringLiteral("VTLAssetPasteErrorDomain");
constexpr qsizetype kAssetPasteMaximumBytes = 32 * 1024 * 1024;

VTLError refusal(int code, const QString& reason)
{
    return VTLError::errorWithDescription(
        kAssetPasteErrorDomain, code,
        VTLLocalizedString(QStringLiteral("AssetPasteRefusedDescription"), QStringLiteral("AssetsLocalizable")),
        reason);
}

QString reasonText(const QString& key)
{
    return VTLLocalizedString(key, QStringLiteral("AssetsLocalizable"));
}

// The type's entries, or nullopt when they are too many or too large.
std::optional<QList<QJsonObject>> boundedEntries(const VTLPasteboard* pasteboard, const QString& type, int maximumCount)
{
    // The byte size is tested before the entries are parsed, so an oversized payload costs no JSON
    // work; exactly 33554432 bytes still pass. A null pasteboard answers like an oversized one.
    if (!pasteboard || pasteboard->dataForType(type).size() > kAssetPasteMaximumBytes)
        return std::nullopt;
    const QList<QJsonObject> entries = VTLModelObjectsPBoardManager().readSerializedModelDictionariesFromPasteboard(pasteboard, {type});
    if (entries.size() > maximumCount)
        return std::nullopt;
    return entries;
}

} // namespace

VTLError VTLAssetPasteboardReadAssets(const VTLPasteboard* pasteboard, QList<std::shared_ptr<VTLAsset>>* assets)
{
    // Emptied before the first check, so a refusal leaves no assets of an earlier read. A null
    // list is allowed and makes this a pure check.
    if (assets)
        assets->clear();
    const auto entries = boundedEntries(pasteboard, kVTLPasteboardAssetsPBoardType, kVTLAssetPasteMaximumAssetCount);
    if (!entries)
        return refusal(1, reasonText(QStringLiteral("AssetPasteRefusedTooLarge")));
    // Gathered aside and handed over after the last entry has passed; one bad entry among many
    // yields no assets.
    QList<std::shared_ptr<VTLAsset>> found;
    for (const QJsonObject& entry : *entries) {
        const QString identifier = entry.value(QStringLiteral("identifier")).toString();
        if (!VTLPersistenceIsSafePathComponent(identifier))
            return refusal(2, reasonText(QStringLiteral("AssetPasteRefusedBadIdentifier")));
        const auto project = VTLModelManager::sharedManager().objectWithIdentifier<VTLModelDocumentContext>(
            entry.value(kVTLPasteboardDocumentIdentifierKey).toString());
        // An unknown document, a context that is not a VTLDocument and an asset missing from the
        // collection each end as a null asset, so the one test below refuses them with code 3.
        const auto collection = std::dynamic_pointer_cast<VTLDocument>(project) ? VTLAssetCollectionOfDocument(project) : nullptr;
        const auto asset = collection ? std::dynamic_pointer_cast<VTLAsset>(collection->assetForIdentifier(identifier)) : nullptr;
        // Only the open project's own asset: its files are where that project keeps them.
        if (!asset || VTLStorageClassForDictionary(entry) != &asset->keyValueClass())
            return refusal(3, reasonText(QStringLiteral("AssetPasteRefusedUnknownAsset")));
        found.append(asset);
    }
    if (assets)
        *assets = found;
    return {};
}

VTLError VTLAssetPasteboardCheckFolders(const VTLPasteboard* pasteboard)
{
    const auto entries = boundedEntries(pasteboard, kVTLPasteboardAssetHierarchyItemsPBoardType, kVTLAssetPasteMaximumAssetCount);
    if (!entries)
        return refusal(1, reasonText(QStringLiteral("AssetPasteRefusedTooLarge")));
    // Folders travel with their sub-folders; every level is checked.
    QList<QJsonObject> pending = *entries;
    // Counts the folders of all levels together: one top folder with 9999 sub-folders makes 10000
    // and passes, one more is refused. The work list replaces recursion, so deep nesting does not
    // grow the call stack.
    int seen = 0;
    while (!pending.isEmpty()) {
        const QJsonObject folder = pending.takeLast();
        if (++seen > kVTLAssetPasteMaximumAssetCount)
            return refusal(1, reasonText(QStringLiteral("AssetPasteRefusedTooLarge")));
        const QJsonArray identifiers = folder.value(kVTLSourceListHierarchyItemRepresentedIdentifiersKey).toArray();
        if (identifiers.size() > kVTLAssetPasteMaximumFolderIdentifierCount)
            return refusal(1, reasonText(QStringLiteral("AssetPasteRefusedTooLarge")));
        for (const QJsonValue& identifier : identifiers)
            if (!VTLPersistenceIsSafePathComponent(identifier.toString()))
                return refusal(2, reasonText(QStringLiteral("AssetPasteRefusedBadIdentifier")));
        // A child that is no JSON object becomes an empty one, with nothing to check, yet it still
        // counts towards the bound.
        for (const QJsonValue& child : folder.value(kVTLTreeModelObjectChildrenKey).toArray())
            pending.append(child.toObject());
    }
    return {};
}

QList<QStringList> VTLAssetPasteboardFolderIdentifierLists(const VTLPasteboard* pasteboard)
{
    // A refused paste and one without folders both give an empty list; a caller that must tell
    // them apart asks the check itself.
    if (!VTLAssetPasteboardCheckFolders(pasteboard).isNull())
        return {};
    const auto entries = boundedEntries(pasteboard, kVTLPasteboardAssetHierarchyItemsPBoardType, kVTLAssetPasteMaximumAssetCount);
    QList<QStringList> lists;
    // Sub-folders were checked above but add no lists of their own. A folder without identifiers
    // gives an empty list, which keeps list positions equal to entry positions.
    for (const QJsonObject& folder : entries ? *entries : QList<QJsonObject>()) {
        QStringList identifiers;
        for (const QJsonValue& identifier : folder.value(kVTLSourceListHierarchyItemRepresentedIdentifiersKey).toArray())
            identifiers << identifier.toString();
        lists << identifiers;
    }
    return lists;
}

QList<std::shared_ptr<VTLAsset>> VTLAssetPasteboardAssetsOfFolders(const VTLPasteboard* pasteboard,
                                                                   const std::shared_ptr<VTLDocument>& document)
{
    const auto collection = document ? VTLAssetCollectionOfDocument(document) : nullptr;
    if (!collection)
        return {};
    QList<std::shared_ptr<VTLAsset>> assets;
    QSet<QString> seen;
    for (const QStringList& identifiers : VTLAssetPasteboardFolderIdentifierLists(pasteboard))
        for (const QString& identifier : identifiers)
            if (!seen.contains(identifier)) {
                // Noted before the lookup, so an identifier the collection lacks is also looked up
                // once. Lists a, b and b, c with c unknown give the assets a and b.
                seen.insert(identifier);
                if (auto asset = std::dynamic_pointer_cast<VTLAsset>(collection->assetForIdentifier(identifier)))
                    assets << asset;
            }
    return assets;
}
