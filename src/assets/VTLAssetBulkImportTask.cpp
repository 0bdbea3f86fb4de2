#include "assets/VTLAssetBulkImportTask.h"

#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetImporting.h"
#include "foundation/VTLThreading.h"
#include "platform/VTLDispatchQueue.h"

std::shared_ptr<VTLAssetBulkImportTask> VTLAssetBulkImportTask::create(const std::shared_ptr<VTLAssetImportingManager>& manager,
                                                                       const QList<QUrl>& urls)
{
    if (!manager)
        return nullptr;
    std::shared_ptr<VTLAssetBulkImportTask> task(new VTLAssetBulkImportTask());
    task->m_manager = manager;
    for (const QUrl& url : urls)
        if (!task->m_urls.contains(url) && manager->canImportFromURL(url))
            task->m_urls.append(url);
    return task;
}

void VTLAssetBulkImportTask::beginImportingWithFinishBlock(FinishBlock finished)
{
    if (m_importing.exchange(true))
        return;
    m_finishBlock = std::move(finished);
    const auto self = shared_from_this();
    VTLThreadingDispatchBlockOnMainThreadImmediatelyIfPossible([self] { self->begin(); });
}

void VTLAssetBulkImportTask::begin()
{
    // One more than the files: the report cannot run before every importer has been started.
    m_pending = int(m_urls.size()) + 1;
    if (const auto collection = m_manager->assetCollection())
        collection->prepareForImportOfAssets();
    startImporters(0);
}

void VTLAssetBulkImportTask::startImporters(int first)
{
    // A few per turn of the main loop: a drop of hundreds of files never holds the main thread.
    constexpr int kBulkImportStartsPerTurn = 8;
    const auto collection = m_manager->assetCollection();
    const auto self = shared_from_this();
    const int end = std::min<int>(first + kBulkImportStartsPerTurn, int(m_urls.size()));
    for (int i = first; i < end; ++i) {
        const auto importer = m_manager->assetImporterForURL(m_urls.at(i));
        if (!importer) {
            countFinishedImport();
            continue;
        }
        importer->importAssetIntoAssetCollection(collection, false, [self](const VTLAssetPtr& asset, const QList<VTLError>& errors) {
            self->m_errors += errors;
            if (asset && !self->m_importedAssets.contains(asset))
                self->m_importedAssets.append(asset);
            self->countFinishedImport();
        });
    }
    if (end < m_urls.size())
        VTLDispatchQueue::main().async([self, end] { self->startImporters(end); });
    else
        countFinishedImport();
}

void VTLAssetBulkImportTask::countFinishedImport()
{
    int pending = m_pending.load();
    while (pending > 0 && !m_pending.compare_exchange_weak(pending, pending - 1)) {
    }
    if (pending != 1)
        return;
    const auto self = shared_from_this();
    // Importers report on the main thread; the report stays there in any case.
    VTLThreadingDispatchBlockOnMainThreadImmediatelyIfPossible([self] {
        const auto collection = self->m_manager->assetCollection();
        const VTLChangeStreamPtr stream = self->m_undoChangeStream.lock();
        if (stream)
            VTLChangeStream::lockCurrentChangeStream(stream);
        const QList<VTLAssetPtr> assets =
            self->m_shouldAddAssets && collection ? self->addImportedAssetsToAssetCollection(collection) : self->m_importedAssets;
        const QList<VTLError> errors = self->m_errors;
        FinishBlock finished = std::exchange(self->m_finishBlock, {});
        if (finished)
            finished(*self, assets, errors);
        if (collection)
            collection->finishPreparationOfAssetsImport();
        if (stream)
            VTLChangeStream::unlockCurrentChangeStream();
        self->m_errors.clear();
        self->m_importedAssets.clear();
        self->m_importing = false;
    });
}

QList<VTLAssetPtr> VTLAssetBulkImportTask::addImportedAssetsToAssetCollection(const std::shared_ptr<VTLAssetCollection>& collection)
{
    if (!collection)
        return m_importedAssets;
    QList<VTLAssetPtr> result;
    for (const VTLAssetPtr& asset : std::as_const(m_importedAssets)) {
        auto present = std::dynamic_pointer_cast<VTLAsset>(collection->addAsset(asset));
        if (!present)
            present = asset;
        if (!result.contains(present))
            result.append(present);
    }
    m_importedAssets = result;
    return result;
}

std::shared_ptr<VTLAssetImportGroup> VTLAssetImportGroup::importGroupWithUrlsAndTags(const UrlsAndTags& urlsAndTags,
                                                                                     const QList<VTLAssetPtr>& assets,
                                                                                     const QString& groupName)
{
    auto group = std::make_shared<VTLAssetImportGroup>();
    group->m_urlsAndTags = urlsAndTags;
    group->m_assets = assets;
    group->m_groupName = groupName;
    return group;
}
