// The import bookkeeping of the asset collection: counts of single imports, groups and batches, the
// identifiers added during one burst of imports, and the last import they become.
#include "assets/VTLAssetCollection.h"

#include "assets/VTLAssetBulkImportTask.h"
#include "assets/VTLAssetImporting.h"
#include "assets/VTLAssetSourceListHierarchyItem.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLThreading.h"

namespace {

// Decrements unless at 0; the new value.
int importingDecrementBoundedAtZero(std::atomic<int>& counter)
{
    // A failed exchange reloads value, so the test against 0 is repeated on the current count.
    // value ends as the count before the decrement: 3 gives 2, while 0 stays 0 and gives 0.
    int value = counter.load();
    while (value > 0 && !counter.compare_exchange_weak(value, value - 1)) {
    }
    return value > 0 ? value - 1 : 0;
}

} // namespace

void VTLAssetCollection::observeImporters()
{
    // The observers below are added with a null sender, so each notification is matched to this
    // collection by the object in its user info.
    const auto isMine = [this](const VTLNotification& notification, const QString& key) {
        return VTLObjectFromVariant(notification.userInfo.value(key)).get() == static_cast<VTLKeyValueObject*>(this);
    };
    // The callbacks hold a plain this, so both registrations must end before the collection does.
    m_importerWillBeginToken = VTLNotificationCenter::defaultCenter().addObserver(
        VTLAssetImporterWillBeginImportingAssetNotification, nullptr, [this, isMine](const VTLNotification& notification) {
            if (isMine(notification, VTLAssetImporterWillBeginImportingAssetNotificationAssetCollectionKey))
                importerWillBeginImportingAsset();
        });
    m_importerDidFinishToken = VTLNotificationCenter::defaultCenter().addObserver(
        VTLAssetImporterDidFinishImportingAssetNotification, nullptr, [this, isMine](const VTLNotification& notification) {
            if (isMine(notification, VTLAssetImporterDidFinishImportingAssetNotificationAssetCollectionKey))
                importerDidFinishImportingAsset();
        });
}

void VTLAssetCollection::setNumImportingAssets(int count)
{
    // Observers of the key see this copy; commitImportIfIdle tests the atomic counter instead.
    willChangeValueForKey(kVTLAssetCollectionNumImportingAssetsKey);
    m_numImportingAssets = count;
    didChangeValueForKey(kVTLAssetCollectionNumImportingAssetsKey);
}

void VTLAssetCollection::importerWillBeginImportingAsset()
{
    const int count = ++m_importingAssetsCount;
    setNumImportingAssets(count);
    // Only the step from 0 to 1 starts a fresh list. An import that begins while another runs gets
    // 2 and adds to the same list.
    if (count == 1) {
        std::lock_guard guard(m_importingIdentifiersLock);
        m_importingAssetIdentifiers = QStringList();
    }
}

void VTLAssetCollection::importerDidFinishImportingAsset()
{
    // A finish without a matching begin leaves the count at 0 but still tries to commit.
    setNumImportingAssets(importingDecrementBoundedAtZero(m_importingAssetsCount));
    commitImportIfIdle();
}

void VTLAssetCollection::recordImportedIdentifier(const QString& identifier)
{
    std::lock_guard guard(m_importingIdentifiersLock);
    // No list means no burst is open, and the identifier is dropped; an empty list means a burst
    // that has added nothing yet. Repeats are ignored, so the order of first arrival stays.
    if (m_importingAssetIdentifiers && !m_importingAssetIdentifiers->contains(identifier))
        m_importingAssetIdentifiers->append(identifier);
}

void VTLAssetCollection::prepareForImportOfAssets()
{
    // While this count is above 0, commitImportIfIdle returns early, so each call needs its
    // finishPreparationOfAssetsImport.
    ++m_importPreparationCount;
}

void VTLAssetCollection::finishPreparationOfAssetsImport()
{
    // Preparations nest: going from 2 to 1 commits nothing, going from 1 to 0 does if no import or
    // group is still open.
    if (importingDecrementBoundedAtZero(m_importPreparationCount) == 0)
        commitImportIfIdle();
}

void VTLAssetCollection::commitImportIfIdle()
{
    // Single imports, groups and preparations each call this when they end; the one that brings
    // the last counter to 0 gets past the test.
    if (m_importingAssetsCount.load() != 0 || m_groupImportCount.load() != 0 || m_importPreparationCount.load() != 0)
        return;
    std::optional<QStringList> identifiers;
    {
        std::lock_guard guard(m_importingIdentifiersLock);
        // Taking the list leaves none behind, so a second commit with no import in between cannot
        // set the same identifiers again. The lock covers just this swap, not the observers
        // notified below.
        identifiers = std::exchange(m_importingAssetIdentifiers, std::nullopt);
    }
    // The block owns a reference, so the collection outlives it even if it runs later.
    const auto self = std::static_pointer_cast<VTLAssetCollection>(shared_from_this());
    VTLThreadingDispatchBlockOnMainThreadImmediatelyIfPossible([self, identifiers] {
        // An import that added nothing leaves the previous last import in place.
        if (identifiers && !identifiers->isEmpty())
            self->setLastImportIdentifiers(*identifiers);
        // Posted even when nothing was added, so receiving it does not prove that the last import
        // changed.
        VTLPostAssetCollectionDidUpdateLastImportedIdentifiersNotification(&VTLNotificationCenter::defaultCenter(), self.get());
    });
}

void VTLAssetCollection::setLastImportIdentifiers(const QStringList& identifiers)
{
    // The value is stored as a list of variants, each holding one string, not as a QStringList.
    setValue(kVTLAssetCollectionLastImportIdentifiersKey, QVariant(identifiers).toList());
}

// ---------------------------------------------------------------------------------------------
// Groups

QString VTLAssetCollection::beginImportingAssetsIntoAssetGroupWithName(
    const QString& name, bool forceUniqueNameIfExists, const std::shared_ptr<VTLAssetSourceListHierarchyItem>& suggested)
{
    // Only a null name is refused; an empty one goes on. The null result is ignored by
    // finishImportOfAssetGroupWithIdentifier.
    if (name.isNull())
        return {};
    QString groupName = name;
    std::shared_ptr<VTLAssetSourceListHierarchyItem> folder = suggested;
    // A suggested folder is used as it is: it is neither renamed nor attached to the hierarchy
    // here, and forceUniqueNameIfExists has no effect.
    if (!folder) {
        if (forceUniqueNameIfExists && m_assetHierarchy)
            groupName = m_assetHierarchy->findUniqueNameForName(name, kVTLSourceListHierarchyItemNameKey);
        folder = VTLModelObject::create<VTLAssetSourceListHierarchyItem>();
        folder->setRole(VTLSourceListHierarchyItem::UserFolderRole);
        folder->setName(groupName);
        const auto root = m_assetHierarchy;
        VTLThreadingDispatchBlockOnMainThreadImmediatelyIfPossible([root, folder] {
            if (root)
                root->appendChild(folder);
        });
    }
    m_groupImportSessions.insert(folder->identifier(), folder);
    // Raised before the notification, so an import that an observer completes at once cannot
    // commit while the group is open.
    ++m_groupImportCount;
    VTLPostAssetCollectionWillBeginImportingAssetGroup(&VTLNotificationCenter::defaultCenter(), this, groupName,
                                                       document() ? VTLVariantFromObject(document()) : QVariant());
    return folder->identifier();
}

QList<VTLAssetPtr> VTLAssetCollection::addAssetsToImportGroupWithIdentifier(const QList<VTLAssetPtr>& assets,
                                                                            const QString& groupIdentifier)
{
    QList<VTLAssetPtr> grouped;
    const auto folder = m_groupImportSessions.value(groupIdentifier);
    if (assets.isEmpty() || !folder)
        return grouped;
    for (VTLAssetPtr asset : assets) {
        if (!asset)
            continue;
        // addAsset may hand back another object; that one then supplies the identifier for the
        // folder and goes into the result.
        if (!assetForIdentifier(asset->identifier()))
            if (auto present = std::dynamic_pointer_cast<VTLAsset>(addAsset(asset)))
                asset = present;
        // The folder lists an identifier once, but the result has an entry for each non-null
        // input: A, A, null gives one identifier in the folder and two entries returned.
        if (!folder->containsRepresentedIdentifier(asset->identifier()))
            folder->appendRepresentedIdentifier(asset->identifier());
        grouped.append(asset);
    }
    return grouped;
}

void VTLAssetCollection::finishImportOfAssetGroupWithIdentifier(const QString& groupIdentifier)
{
    if (groupIdentifier.isNull())
        return;
    const auto folder = m_groupImportSessions.value(groupIdentifier);
    // Posted before the session is removed, so observers can still look the group up. An unknown
    // identifier is announced too, with a null name.
    VTLPostAssetCollectionDidFinishImportingAssetGroup(&VTLNotificationCenter::defaultCenter(), this, folder ? folder->name() : QString(),
                                                       folder ? VTLVariantFromObject(folder) : QVariant(),
                                                       document() ? VTLVariantFromObject(document()) : QVariant());
    // An unknown or already finished group stops here, so it cannot lower the count held by
    // another open group.
    if (!folder)
        return;
    m_lastImportGroupIdentifier = groupIdentifier;
    m_groupImportSessions.remove(groupIdentifier);
    importingDecrementBoundedAtZero(m_groupImportCount);
    commitImportIfIdle();
}

std::shared_ptr<VTLAssetSourceListHierarchyItem> VTLAssetCollection::groupRepresentationForAssetGroupIdentifier(const QString& identifier) const
{
    // Open sessions come first because a suggested folder need not be in the hierarchy.
    if (const auto open = m_groupImportSessions.value(identifier))
        return open;
    return m_assetHierarchy ? std::dynamic_pointer_cast<VTLAssetSourceListHierarchyItem>(m_assetHierarchy->childForIdentifier(identifier))
                            : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Files as new assets

void VTLAssetCollection::importFilesAsNewAssets(const QList<QUrl>& files, ImportFinishBlock finished)
{
    const auto self = std::static_pointer_cast<VTLAssetCollection>(shared_from_this());
    const auto task = VTLAssetBulkImportTask::create(std::make_shared<VTLAssetImportingManager>(self), files);
    task->storeCurrentChangeStreamForUndo();
    task->beginImportingWithFinishBlock([finished](VTLAssetBulkImportTask&, const QList<VTLAssetPtr>& assets, const QList<VTLError>& errors) {
        if (!finished)
            return;
        // A list of asset pointers does not convert to a list of model object pointers, so it is
        // copied element by element.
        QList<VTLModelObjectPtr> objects;
        for (const VTLAssetPtr& asset : assets)
            objects.append(asset);
        finished(objects, errors);
    });
}
