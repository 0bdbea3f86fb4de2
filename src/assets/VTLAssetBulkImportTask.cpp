#include "assets/VTLAssetBulkImportTask.h"

#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetImporting.h"
#include "foundation/VTLThreading.h"
#include "platform/VTLDispatchQueue.h"

#include <QElapsedTimer>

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
        // One undo step over every slice: the stream (the caller's, else the current one now)
        // commits nothing until the last slice has run.
        VTLChangeStreamPtr stream = self->m_undoChangeStream.lock();
        if (!stream)
            stream = VTLChangeStream::currentChangeStream();
        self->m_reportStream = stream;
        if (stream)
            stream->lockCommitOfActions();
        self->m_reportAdded.clear();
        self->reportSlice(0);
    });
}

namespace {

// Each slice of a report adds what fits in this time (at least one asset), so that a large import
// never holds the main thread for long.
std::atomic<qint64> g_bulkImportReportSliceNanoseconds{6'000'000};

} // namespace

void VTLAssetBulkImportTask::setReportSliceNanoseconds(qint64 nanoseconds)
{
    g_bulkImportReportSliceNanoseconds = std::max<qint64>(0, nanoseconds);
}

void VTLAssetBulkImportTask::reportSlice(int first)
{
    const qint64 budget = g_bulkImportReportSliceNanoseconds.load();
    const auto collection = m_manager->assetCollection();
    const VTLChangeStreamPtr stream = m_reportStream.lock();
    if (stream)
        VTLChangeStream::lockCurrentChangeStream(stream);
    const bool adds = m_shouldAddAssets && collection;
    int next = first;
    if (adds) {
        QElapsedTimer slice;
        slice.start();
        while (next < m_importedAssets.size() && (next == first || slice.nsecsElapsed() < budget))
            addImportedAsset(collection, m_importedAssets.at(next++), &m_reportAdded);
    } else {
        next = int(m_importedAssets.size());
    }
    if (next < m_importedAssets.size()) {
        if (stream)
            VTLChangeStream::unlockCurrentChangeStream();
        const auto self = shared_from_this();
        VTLDispatchQueue::main().async([self, next] { self->reportSlice(next); });
        return;
    }
    if (adds)
        m_importedAssets = m_reportAdded;
    const QList<VTLAssetPtr> assets = m_importedAssets;
    const QList<VTLError> errors = m_errors;
    FinishBlock finished = std::exchange(m_finishBlock, {});
    if (finished)
        finished(*this, assets, errors);
    if (collection)
        collection->finishPreparationOfAssetsImport();
    if (stream) {
        VTLChangeStream::unlockCurrentChangeStream();
        stream->unlockCommitOfActions();
    }
    m_reportStream.reset();
    m_reportAdded.clear();
    m_errors.clear();
    m_importedAssets.clear();
    m_importing = false;
}

void VTLAssetBulkImportTask::addImportedAsset(const std::shared_ptr<VTLAssetCollection>& collection, const VTLAssetPtr& asset,
                                              QList<VTLAssetPtr>* added)
{
    auto present = std::dynamic_pointer_cast<VTLAsset>(collection->addAsset(asset));
    if (!present)
        present = asset;
    if (!added->contains(present))
        added->append(present);
}

QList<VTLAssetPtr> VTLAssetBulkImportTask::addImportedAssetsToAssetCollection(const std::shared_ptr<VTLAssetCollection>& collection)
{
    if (!collection)
        return m_importedAssets;
    QList<VTLAssetPtr> result;
    for (const VTLAssetPtr& asset : std::as_const(m_importedAssets))
        addImportedAsset(collection, asset, &result);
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
