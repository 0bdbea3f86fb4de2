// VTLAssetBulkImportTask: imports a set of files through an importing manager and reports once, on
// the main thread, when every file has been handled: with the new assets in the order of their
// files (added to the collection first, unless told otherwise) and the errors, each naming its file. The assets are added and the
// report runs on the main thread while the caller's change stream is locked as the current one, so
// that the whole import, and whatever the report does, undoes as one step. A large import adds its
// assets in slices of a few milliseconds, one per turn of the main loop, and reports in the last
// one; the main thread is the user's between slices: what a slice records is kept aside until the
// last one, so an edit made meanwhile is a step of its own.
//
// VTLAssetImportGroup: files (with the tags to give each asset) and ready-made assets that arrive
// together, with the name of a folder to gather them in. A task imports groups beside its files:
// an IDML document among its files is read first (off the main thread) and becomes such a group,
// gathered in a new folder named after it.
#pragma once

#include "assets/VTLAsset.h"
#include "model/VTLChangeStream.h"

#include <QHash>
#include <QSet>
#include <atomic>
#include <memory>

class VTLAssetImportingManager;
class VTLAssetImportGroup;
class VTLAssetTag;
struct VTLIDMLImportResult;

class VTLAssetBulkImportTask : public std::enable_shared_from_this<VTLAssetBulkImportTask>
{
public:
    using FinishBlock =
        std::function<void(VTLAssetBulkImportTask& task, const QList<VTLAssetPtr>& assets, const QList<VTLError>& errors)>;

    // nullptr without a manager. Keeps the URLs the manager can import (each once, in order) and
    // the IDML documents; each other file is reported with the run's errors, with its reason.
    static std::shared_ptr<VTLAssetBulkImportTask> create(const std::shared_ptr<VTLAssetImportingManager>& manager,
                                                          const QList<QUrl>& urls);

    std::shared_ptr<VTLAssetImportingManager> importManager() const { return m_manager; }
    QList<QUrl> urls() const { return m_urls; }
    QList<QUrl> idmlUrls() const { return m_idmlUrls; }
    int numImportableUrls() const { return int(m_urls.size() + m_idmlUrls.size()); }
    // Files left out at once, each reported with its reason.
    int numRefusedUrls() const { return int(m_refusedUrls.size()); }
    // Adds a group to import with the files (before the import begins).
    void addImportGroup(const std::shared_ptr<VTLAssetImportGroup>& group);
    // Whether the asset came with a named group (and so went into the group's folder). Valid in
    // the finish block.
    bool isAssetOfNamedGroup(const VTLAssetPtr& asset) const;
    bool shouldAddAssetsToCollection() const { return m_shouldAddAssets; }
    void setShouldAddAssetsToCollection(bool add) { m_shouldAddAssets = add; }
    void setUndoChangeStream(const VTLChangeStreamPtr& stream) { m_undoChangeStream = stream; }
    VTLChangeStreamPtr undoChangeStream() const { return m_undoChangeStream.lock(); }
    void storeCurrentChangeStreamForUndo() { m_undoChangeStream = VTLChangeStream::currentChangeStream(); }
    bool isImporting() const { return m_importing.load(); }

    // Ignored while an import runs. With no files the report runs at once. Any thread (the work
    // moves to the main thread).
    void beginImportingWithFinishBlock(FinishBlock finished);
    // How long one slice of a report may add assets (6 ms; 0: one asset per slice). Process-wide.
    static void setReportSliceNanoseconds(qint64 nanoseconds);
    // Adds the imported assets; a collection's equivalent asset takes the place of a new one.
    QList<VTLAssetPtr> addImportedAssetsToAssetCollection(const std::shared_ptr<VTLAssetCollection>& collection);

private:
    VTLAssetBulkImportTask() = default;
    void begin();
    void beginImporting();
    void addGroupWhileImporting(const std::shared_ptr<VTLAssetImportGroup>& group);
    void makeGroupsSlice(const std::shared_ptr<QList<VTLIDMLImportResult>>& results, int result, int story, QList<VTLAssetPtr> assets);
    void startImporters(int first);
    void fileGroups(const std::shared_ptr<VTLAssetCollection>& collection);
    void countFinishedImport();
    void reportSlice(int first);
    static VTLAssetPtr addImportedAsset(const std::shared_ptr<VTLAssetCollection>& collection, const VTLAssetPtr& asset,
                                        QList<VTLAssetPtr>* added);

    std::shared_ptr<VTLAssetImportingManager> m_manager;
    QList<QUrl> m_urls;
    QList<QUrl> m_idmlUrls;
    // Groups: their files' group and tags, their assets by group, as they arrive.
    QList<std::shared_ptr<VTLAssetImportGroup>> m_groups;
    QHash<QUrl, int> m_urlGroups;
    QHash<const VTLAsset*, int> m_assetGroups;
    QList<QList<VTLAssetPtr>> m_groupMembers;
    QSet<QString> m_namedGroupIdentifiers;
    bool m_shouldAddAssets = true;
    std::weak_ptr<VTLChangeStream> m_undoChangeStream;
    QList<VTLAssetPtr> m_importedAssets;
    // Where each imported asset's file stands among the URLs (the report's order).
    QHash<const VTLAsset*, int> m_assetFilePositions;
    QList<VTLError> m_errors;
    QSet<QUrl> m_refusedUrls;
    FinishBlock m_finishBlock;
    std::atomic<bool> m_importing{false};
    std::atomic<int> m_pending{0};
    // The report in slices: the stream its undo step goes to, the assets added so far.
    std::weak_ptr<VTLChangeStream> m_reportStream;
    QList<VTLAssetPtr> m_reportAdded;
    // What the earlier slices recorded, kept out of the stream until the last slice's step.
    QList<std::shared_ptr<VTLChangeActionOperation>> m_reportOperations;
    int m_reportDeferrals = 0;
};

class VTLAssetImportGroup
{
public:
    // File -> the tags for the asset made from it (empty: none).
    using UrlsAndTags = QHash<QUrl, QList<std::shared_ptr<VTLAssetTag>>>;

    static std::shared_ptr<VTLAssetImportGroup> importGroupWithUrlsAndTags(const UrlsAndTags& urlsAndTags,
                                                                           const QList<VTLAssetPtr>& assets, const QString& groupName);

    UrlsAndTags assetUrlsAndTags() const { return m_urlsAndTags; }
    void setAssetUrlsAndTags(const UrlsAndTags& urlsAndTags) { m_urlsAndTags = urlsAndTags; }
    QList<VTLAssetPtr> assets() const { return m_assets; }
    void setAssets(const QList<VTLAssetPtr>& assets) { m_assets = assets; }
    QString groupName() const { return m_groupName; }
    void setGroupName(const QString& name) { m_groupName = name; }

private:
    UrlsAndTags m_urlsAndTags;
    QList<VTLAssetPtr> m_assets;
    QString m_groupName;
};
