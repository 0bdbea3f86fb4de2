#include "assets/VTLAssetBulkImportTask.h"
#include "foundation/VTLResources.h"

#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetImporting.h"
#include "assets/VTLAssetTag.h"
#include "assets/VTLIDMLImportManager.h"
#include "foundation/VTLThreading.h"
#include "platform/VTLDispatchQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace {

// Each slice of a report (and of making a document's text assets) adds what fits in this time (at least one asset), so that a large import
// never holds the main thread for long.
std::atomic<qint64> g_bulkImportReportSliceNanoseconds{6'000'000};

} // namespace

std::shared_ptr<VTLAssetBulkImportTask> VTLAssetBulkImportTask::create(const std::shared_ptr<VTLAssetImportingManager>& manager,
                                                                       const QList<QUrl>& urls)
{
    if (!manager)
        return nullptr;
    std::shared_ptr<VTLAssetBulkImportTask> task(new VTLAssetBulkImportTask());
    task->m_manager = manager;
    for (const QUrl& url : urls) {
        if (VTLIDMLImportManager::isIDMLFileURL(url)) {
            if (!task->m_idmlUrls.contains(url))
                task->m_idmlUrls.append(url);
        } else if (!task->m_urls.contains(url) && manager->canImportFromURL(url)) {
            task->m_urls.append(url);
        } else if (const VTLError refusal = manager->refusalForURL(url, urls); !refusal.isNull() && !task->m_refusedUrls.contains(url)) {
            // Reported with the rest: a file left out says why.
            task->m_refusedUrls.insert(url);
            task->m_errors.append(refusal);
        }
    }
    return task;
}

void VTLAssetBulkImportTask::addImportGroup(const std::shared_ptr<VTLAssetImportGroup>& group)
{
    if (!group || m_importing.load())
        return;
    const int index = int(m_groups.size());
    m_groups.append(group);
    m_groupMembers.append(QList<VTLAssetPtr>());
    const auto files = group->assetUrlsAndTags();
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        if (!m_urls.contains(it.key()) && m_manager->canImportFromURL(it.key()))
            m_urls.append(it.key());
        m_urlGroups.insert(it.key(), index);
    }
    for (const VTLAssetPtr& asset : group->assets())
        if (asset)
            m_assetGroups.insert(asset.get(), index);
}

bool VTLAssetBulkImportTask::isAssetOfNamedGroup(const VTLAssetPtr& asset) const
{
    return asset && m_namedGroupIdentifiers.contains(asset->identifier());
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
    if (m_idmlUrls.isEmpty()) {
        beginImporting();
        return;
    }
    // The documents are read off the main thread; each becomes a group, and the files begin when
    // the last has been read.
    const auto self = shared_from_this();
    auto remaining = std::make_shared<int>(int(m_idmlUrls.size()));
    auto results = std::make_shared<QList<VTLIDMLImportResult>>();
    for (const QUrl& url : std::as_const(m_idmlUrls))
        VTLIDMLImportManager().parseIDMLFileInBackground(url, [self, remaining, results](const VTLIDMLImportResult& result) {
            results->append(result);
            if (--*remaining > 0)
                return;
            // In the order the documents were given.
            auto ordered = std::make_shared<QList<VTLIDMLImportResult>>();
            for (const QUrl& url : std::as_const(self->m_idmlUrls))
                for (const VTLIDMLImportResult& parsed : std::as_const(*results))
                    if (parsed.source == url)
                        ordered->append(parsed);
            self->makeGroupsSlice(ordered, 0, 0, {});
        });
}

void VTLAssetBulkImportTask::makeGroupsSlice(const std::shared_ptr<QList<VTLIDMLImportResult>>& results, int result, int story,
                                             QList<VTLAssetPtr> assets)
{
    // The text assets of long documents are made a few per turn of the main loop.
    QElapsedTimer slice;
    slice.start();
    const qint64 budget = g_bulkImportReportSliceNanoseconds.load();
    while (result < results->size()) {
        const VTLIDMLImportResult& parsed = results->at(result);
        if (story < parsed.stories.size()) {
            if (!assets.isEmpty() && slice.nsecsElapsed() >= budget) {
                const auto self = shared_from_this();
                VTLDispatchQueue::main().async([self, results, result, story, assets] { self->makeGroupsSlice(results, result, story, assets); });
                return;
            }
            assets << parsed.makeTextAsset(story++);
            continue;
        }
        m_errors += parsed.errors;
        addGroupWhileImporting(parsed.makeImportGroupWithAssets(assets));
        assets.clear();
        story = 0;
        ++result;
    }
    beginImporting();
}

void VTLAssetBulkImportTask::addGroupWhileImporting(const std::shared_ptr<VTLAssetImportGroup>& group)
{
    // The task is importing by now; groups join before any importer starts.
    m_importing = false;
    addImportGroup(group);
    m_importing = true;
}

void VTLAssetBulkImportTask::beginImporting()
{
    // The groups' own assets are imported already.
    for (const auto& group : std::as_const(m_groups))
        for (const VTLAssetPtr& asset : group->assets())
            if (asset && !m_importedAssets.contains(asset))
                m_importedAssets.append(asset);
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
        const QUrl url = m_urls.at(i);
        importer->importAssetIntoAssetCollection(collection, false, [self, url, i, collection](const VTLAssetPtr& asset, const QList<VTLError>& errors) {
            self->m_errors += errors;
            if (asset && !self->m_importedAssets.contains(asset)) {
                self->m_importedAssets.append(asset);
                self->m_assetFilePositions.insert(asset.get(), i);
                const auto group = self->m_urlGroups.constFind(url);
                if (group != self->m_urlGroups.constEnd()) {
                    self->m_assetGroups.insert(asset.get(), group.value());
                    // A new asset takes its file's tags; one the project holds already keeps its own.
                    const QList<VTLAssetTagPtr> tags = self->m_groups.at(group.value())->assetUrlsAndTags().value(url);
                    if (!tags.isEmpty() && !(collection && collection->assetForIdentifier(asset->identifier()))) {
                        QVariantList value;
                        for (const VTLAssetTagPtr& tag : tags)
                            value << VTLVariantFromObject(tag);
                        asset->setValue(kVTLAssetTagsKey, value);
                    }
                }
            }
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
        self->m_reportAdded.clear();
        // Files finish in any order; the report lists their assets in the order of the files
        // (a group's ready-made assets first).
        std::stable_sort(self->m_importedAssets.begin(), self->m_importedAssets.end(), [&](const VTLAssetPtr& a, const VTLAssetPtr& b) {
            return self->m_assetFilePositions.value(a.get(), -1) < self->m_assetFilePositions.value(b.get(), -1);
        });
        self->m_assetFilePositions.clear();
        self->m_reportOperations.clear();
        self->m_reportDeferrals = 0;
        self->reportSlice(0);
    });
}


void VTLAssetBulkImportTask::setReportSliceNanoseconds(qint64 nanoseconds)
{
    g_bulkImportReportSliceNanoseconds = std::max<qint64>(0, nanoseconds);
}

void VTLAssetBulkImportTask::reportSlice(int first)
{
    const qint64 budget = g_bulkImportReportSliceNanoseconds.load();
    const auto collection = m_manager->assetCollection();
    const VTLChangeStreamPtr stream = m_reportStream.lock();
    // An edit of this same turn of the loop still waits in the stream's open step: the slice waits
    // until that step is committed, so the two never share a step (a bounded wait: then it joins).
    constexpr int kBulkImportMostDeferrals = 200;
    if (stream && m_reportDeferrals < kBulkImportMostDeferrals) {
        const VTLChangeActionPtr open = stream->currentDefaultAction();
        if (open && open->numChanges() > 0) {
            ++m_reportDeferrals;
            const auto self = shared_from_this();
            QTimer::singleShot(1, qApp, [self, first] { self->reportSlice(first); });
            return;
        }
    }
    const int operationsBefore = [&] {
        const VTLChangeActionPtr open = stream ? stream->currentDefaultAction() : nullptr;
        return open ? open->numChanges() : 0;
    }();
    if (stream)
        VTLChangeStream::lockCurrentChangeStream(stream);
    const bool adds = m_shouldAddAssets && collection;
    int next = first;
    if (adds) {
        QElapsedTimer slice;
        slice.start();
        while (next < m_importedAssets.size() && (next == first || slice.nsecsElapsed() < budget)) {
            const VTLAssetPtr& asset = m_importedAssets.at(next++);
            const VTLAssetPtr present = addImportedAsset(collection, asset, &m_reportAdded);
            if (const auto group = m_assetGroups.constFind(asset.get()); group != m_assetGroups.constEnd())
                m_groupMembers[group.value()].append(present);
        }
    } else {
        next = int(m_importedAssets.size());
    }
    if (next < m_importedAssets.size()) {
        if (stream) {
            VTLChangeStream::unlockCurrentChangeStream();
            // What this slice recorded waits aside: the step left open commits empty, and edits
            // made between slices are steps of their own.
            if (const VTLChangeActionPtr open = stream->currentDefaultAction()) {
                auto& operations = open->operationsList();
                m_reportOperations += operations.mid(operationsBefore);
                operations.erase(operations.begin() + std::min<int>(operationsBefore, int(operations.size())), operations.end());
            }
        }
        const auto self = shared_from_this();
        VTLDispatchQueue::main().async([self, next] { self->reportSlice(next); });
        return;
    }
    if (adds) {
        m_importedAssets = m_reportAdded;
        fileGroups(collection);
    }
    // The run's step is named as one import, whatever its insertions called it (the finish block
    // may name it after what it does with the assets).
    const QString label = VTLLocalizedString(QStringLiteral("AssetBulkImportUndo"), QStringLiteral("UndoLocalizable"));
    if (stream && !m_reportOperations.isEmpty()) {
        // The earlier slices' changes go first into the last slice's step.
        stream->beginDefaultActionWithLabel(label);
        if (const VTLChangeActionPtr open = stream->currentDefaultAction()) {
            auto& operations = open->operationsList();
            // (an edit's changes there after the bounded wait stay in front)
            operations = operations.mid(0, operationsBefore) + m_reportOperations + operations.mid(operationsBefore);
        }
        m_reportOperations.clear();
    }
    if (stream && adds && !m_reportAdded.isEmpty() && stream->currentDefaultAction())
        stream->updateDefaultActionWithLabel(label);
    const QList<VTLAssetPtr> assets = m_importedAssets;
    const QList<VTLError> errors = m_errors;
    FinishBlock finished = std::exchange(m_finishBlock, {});
    if (finished)
        finished(*this, assets, errors);
    if (collection)
        collection->finishPreparationOfAssetsImport();
    if (stream)
        VTLChangeStream::unlockCurrentChangeStream();
    m_reportStream.reset();
    m_reportAdded.clear();
    m_errors.clear();
    m_importedAssets.clear();
    m_groups.clear();
    m_urlGroups.clear();
    m_assetGroups.clear();
    m_groupMembers.clear();
    m_namedGroupIdentifiers.clear();
    m_importing = false;
}

void VTLAssetBulkImportTask::fileGroups(const std::shared_ptr<VTLAssetCollection>& collection)
{
    // Each named group gathers its assets in a new folder of its name (made unique).
    for (int i = 0; i < m_groups.size(); ++i) {
        const QString name = m_groups.at(i)->groupName();
        const QList<VTLAssetPtr>& members = m_groupMembers.at(i);
        if (name.isEmpty() || members.isEmpty())
            continue;
        const QString identifier = collection->beginImportingAssetsIntoAssetGroupWithName(name, true, nullptr);
        for (const VTLAssetPtr& asset : collection->addAssetsToImportGroupWithIdentifier(members, identifier))
            m_namedGroupIdentifiers.insert(asset->identifier());
        collection->finishImportOfAssetGroupWithIdentifier(identifier);
    }
}

VTLAssetPtr VTLAssetBulkImportTask::addImportedAsset(const std::shared_ptr<VTLAssetCollection>& collection, const VTLAssetPtr& asset,
                                                     QList<VTLAssetPtr>* added)
{
    auto present = std::dynamic_pointer_cast<VTLAsset>(collection->addAsset(asset));
    if (!present)
        present = asset;
    if (!added->contains(present))
        added->append(present);
    return present;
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
