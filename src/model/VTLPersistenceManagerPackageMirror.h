// Private to the persistence manager (VTLPersistenceManagerPropagation.cpp): the mirror that builds
// the propagated folders of a save over the previous save.
#pragma once

#include "foundation/VTLError.h"
#include "foundation/VTLFolderChangeRecord.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace VTLPersistenceInternal {

// Mirrors sub-folders of the working copy into the temporary package of a save over the previous
// save. Two ways, per sub-folder:
// - overlay (the folder will be moved from the old package into the temporary one): only what
//   differs is built, at its place in the temporary package: files that are new or changed, and
//   whole folders the old package lacks; items of the old package the working copy no longer has
//   are listed as removed. An unchanged folder costs two listings and two stats per file.
// - links: the working copy's folders are recreated and every unchanged file hard-linked from the
//   old package.
// A file is unchanged when it is not on the changed list and its size and modification time equal
// its twin's in the old package (copies keep the time); changed files are copied from the working
// copy.
// Overlay folders that neither the working copy's nor the old package's change record saw change
// since the previous save (`recorded`) are not looked into: they move over as they are.
//
// Every folder is one task; a few workers of the global managed queue share the tasks, so many
// folders are compared at once. The old package is only read.
class PackageMirror : public std::enable_shared_from_this<PackageMirror>
{
public:
    struct Callbacks
    {
        std::function<bool()> canceled;
        std::function<void(int64_t bytes)> willCopy;  // before a copy of that many bytes
        // An entry of the working copy (relative to the package) that stays out of it: treated as
        // missing from the working copy (optional).
        std::function<bool(const QByteArray& relative)> leavesOut;
        std::function<void(int64_t bytes, const VTLError& error)> copied;  // after it (error set on failure)
        // Once, after the last task: the sub-folders and the removed items (relative to the package).
        std::function<void(const QStringList& subPaths, const QStringList& removed)> finished;
    };

    PackageMirror(const QString& source, const QString& old, const QString& stage, const QStringList& changed,
                  VTLFolderChangeRecord::Changes recorded, Callbacks callbacks);

    // Starts mirroring one sub-folder (a clean relative path). When something stands in the
    // temporary package already, what the working copy lacks is removed at the end.
    void addSubPath(const QString& subPath, bool overlay);

    // No more sub-folders come; `finished` runs once the last task has ended.
    void seal();

private:
    enum class Mode { Links, Overlay, OverlayOverStage };
    struct Task
    {
        QByteArray relative;
        Mode mode;
    };

    // Sub-folders start before the folders found inside others, in the order they came: a large
    // flat folder (the images) then runs beside the many small ones instead of after them.
    void push(const Task& task, bool first = false);

    void work();

    // One report at a time, as the parallel copy reports: progress blocks need not be reentrant.
    void report(int64_t bytes, const VTLError& error);

    void reportPOSIXError(const QByteArray& path);

    // One folder of a task: its entries, the old twin's (overlay: every name with its type, so
    // that what is left over was removed) and the temporary package's folder where it exists.
    struct Folder
    {
        QByteArray relative;
        Mode mode;
        int source = -1, old = -1, stage = -1;
        QHash<QByteArray, unsigned char> oldEntries;  // overlay: the old folder's names not met yet
        bool stageMade = false;                       // overlay: the temporary package has the folder
    };

    void mirrorFolder(const Task& task);

    // Calls `each` for every entry but "." and ".."; NO on a read error. Stops when cancelled.
    template <typename Each>
    bool listFolder(int fd, char* buffer, size_t size, const Each& each);

    // Overlay: makes the folder in the temporary package (with its parents) before the first
    // item goes into it.
    bool makeStageFolder(Folder& folder);

    void mirrorEntry(Folder& folder, const char* name, unsigned char type);

    void keepStaged(const QByteArray& path);

    void copyFile(const QByteArray& relative, int64_t size);

    // The package may replace the old one only when every copied byte is on disk. The first few
    // copies (a save after a few changes) are synced at once, while the other workers go on
    // linking, so that no sync is left for the end; each costs a commit of the journal, so past
    // those one sync of the whole file system at the end covers the rest. False on a failed sync.
    bool syncNowOrAtTheEnd(const QByteArray& path);

    // Removes what stands in the temporary package's folder but not in the working copy's.
    void sweep(const QString& relative);

    void finish();

    const QByteArray m_source, m_old, m_stage;
    QSet<QByteArray> m_changed;
    const VTLFolderChangeRecord::Changes m_recorded;
    const Callbacks m_callbacks;
    int m_maxWorkers = 2;

    std::mutex m_lock;
    std::mutex m_reportLock;
    std::deque<Task> m_tasks;
    int m_firstTasks = 0;  // sub-folders at the front of the tasks
    int m_pending = 0;  // queued and running tasks
    int m_workers = 0;
    bool m_sealed = false;
    bool m_finished = false;
    QStringList m_subPaths, m_sweptSubPaths;
    QStringList m_removed;  // overlay: items of the old package the working copy no longer has
    static constexpr int kCopiesSyncedAtOnce = 16;
    int m_copies = 0;             // copied or kept files
    bool m_syncAtTheEnd = false;  // past kCopiesSyncedAtOnce of them
};

} // namespace VTLPersistenceInternal
