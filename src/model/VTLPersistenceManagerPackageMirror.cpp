/*
 * Compares the folders of a working copy with those of the previous save and builds, by hard link
 * or copy, what the new package needs. Each folder is a task: a worker lists it, handles its files
 * and queues the child folders it finds, so mirroring needs no recursion. The queue, counters and
 * result lists are shared under m_lock; reports go out under m_reportLock. The object must be
 * owned by a shared_ptr, and addSubPath calls come before seal. Once sealed, whoever sees the
 * pending count at zero runs the closing sweep, sync and finished callback.
 */
#include "model/VTLPersistenceManagerPackageMirror.h"

#include "foundation/VTLFileSys.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "model/VTLPersistenceManagerInternal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VTLPersistenceInternal {

namespace {

// Flushes a file's data to the disk (the metadata journal keeps the order of the rest).
bool syncFile(const QByteArray& path)
{
    const FileHandle file(open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    return file.isOpen() && fsync(file.fd()) == 0;
}

// A regular file in `folder` with the size and modification time of `source`.
bool sameFileIn(int folder, const char* name, const struct stat& source)
{
    // The contents are not compared: equal size and equal time down to the nanosecond count as the
    // same file. A link under that name never matches, since it is not followed.
    struct stat other;
    return fstatat(folder, name, &other, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(other.st_mode) &&
           other.st_size == source.st_size && other.st_mtim.tv_sec == source.st_mtim.tv_sec &&
           other.st_mtim.tv_nsec == source.st_mtim.tv_nsec;
}

} // namespace

PackageMirror::PackageMirror(const QString& source, const QString& old, const QString& stage,
                             const QStringList& changed, VTLFolderChangeRecord::Changes recorded, Callbacks callbacks)
    : m_source(QFile::encodeName(source)), m_old(QFile::encodeName(old)), m_stage(QFile::encodeName(stage)),
      m_recorded(std::move(recorded)), m_callbacks(std::move(callbacks))
{
    // Cleaned and encoded like the task paths, so that a lookup by relative path matches byte for
    // byte.
    for (const QString& path : changed)
        m_changed.insert(QFile::encodeName(QDir::cleanPath(path)));
    // The work waits on the file system, not on the processor.
    m_maxWorkers = std::clamp<int>(QThread::idealThreadCount(), 4, 8);
}

void PackageMirror::addSubPath(const QString& subPath, bool overlay)
{
    const QString stageFolder = joined(QFile::decodeName(m_stage), subPath);
    const QByteArray folder = QFile::encodeName(stageFolder);
    bool sweep = false;
    // An overlay only looks whether something stands there and creates nothing, because an
    // unchanged folder must be able to move over whole. For links the folder is made here, and
    // EEXIST from mkdir tells that it was there before.
    if (overlay) {
        struct stat status;
        sweep = lstat(folder.constData(), &status) == 0;
    } else {
        VTLFileSysDirectoryExistsAtPath(QFileInfo(stageFolder).path(), true);
        if (mkdir(folder.constData(), 0755) != 0) {
            sweep = errno == EEXIST;
            if (!sweep) {
                report(0, VTLError::fileSystemDirectoryCreationErrorForURL(QUrl::fromLocalFile(stageFolder)));
                // The sub-path is still listed for the finished callback, but no task is queued
                // for it; the failure is known from the report alone.
                std::lock_guard guard(m_lock);
                m_subPaths << subPath;
                return;
            }
        }
    }
    {
        std::lock_guard guard(m_lock);
        m_subPaths << subPath;
        if (sweep)
            m_sweptSubPaths << subPath;
    }
    // With something staged already this shortcut is not taken: the staged items have to be
    // compared with the working copy first.
    if (overlay && !sweep && m_recorded.treeIsUnchanged(QFile::encodeName(subPath)))
        return;  // moves over whole
    push({QFile::encodeName(subPath), overlay ? (sweep ? Mode::OverlayOverStage : Mode::Overlay) : Mode::Links}, true);
}

void PackageMirror::seal()
{
    // When no task is pending, for instance because every sub-folder moves over whole, finish runs
    // right here on the caller's thread. Setting m_finished under the lock lets one thread alone
    // claim it, and finish is called after unlocking because it takes m_lock itself.
    bool done = false;
    {
        std::lock_guard guard(m_lock);
        m_sealed = true;
        done = m_pending == 0 && !m_finished;
        m_finished = m_finished || done;
    }
    if (done)
        finish();
}

void PackageMirror::push(const Task& task, bool first)
{
    bool startWorker = false;
    {
        std::lock_guard guard(m_lock);
        // With a and b as waiting sub-folders and x as a found folder, m_firstTasks is 2: a new
        // sub-folder c goes in at index 2, giving a, b, c, x, and the count becomes 3.
        if (first)
            m_tasks.insert(m_tasks.begin() + m_firstTasks++, task);
        else
            m_tasks.push_back(task);
        // A child folder is queued while its parent's task still counts as pending, so the count
        // cannot reach zero while folders are still being found.
        ++m_pending;
        if (m_workers < m_maxWorkers) {
            ++m_workers;
            startWorker = true;
        }
    }
    // The block holds a shared pointer, which keeps the mirror alive until its worker has
    // returned.
    if (startWorker)
        VTLManagedDispatchQueue::globalQueue().enqueueBlock(
            [self = shared_from_this()](VTLManagedDispatchQueue&) { self->work(); });
}

void PackageMirror::work()
{
    for (;;) {
        Task task;
        {
            std::lock_guard guard(m_lock);
            // The worker signs off under the same lock that found the queue empty. A push that
            // comes later sees the lower count and can start a new worker, so no task is left
            // lying.
            if (m_tasks.empty()) {
                --m_workers;
                return;
            }
            task = m_tasks.front();
            m_tasks.pop_front();
            // Sub-folders stand at the front, so taking one lowers their count; for a found folder
            // the count is 0 already and stays there.
            m_firstTasks = std::max(0, m_firstTasks - 1);
        }
        // After a cancel the remaining tasks are still taken and counted down, just not carried
        // out, so that the finished callback comes in that case too.
        if (!m_callbacks.canceled())
            mirrorFolder(task);
        bool done = false;
        {
            std::lock_guard guard(m_lock);
            --m_pending;
            done = m_sealed && m_pending == 0 && !m_finished;
            m_finished = m_finished || done;
        }
        if (done)
            finish();
    }
}

void PackageMirror::report(int64_t bytes, const VTLError& error)
{
    // The callback runs with this lock held, so it must not lead back into report or finish on the
    // same thread. Being separate from m_lock, it does not keep other workers from fetching tasks
    // while a callback runs.
    std::lock_guard guard(m_reportLock);
    m_callbacks.copied(bytes, error);
}

void PackageMirror::reportPOSIXError(const QByteArray& path)
{
    // Reads errno, so it has to follow the failed call before anything else can change it; callers
    // without a failed call set errno themselves.
    report(0, VTLError::fileSystemPOSIXErrorWithErrno(errno, QUrl::fromLocalFile(QFile::decodeName(path))));
}

template <typename Each>
bool PackageMirror::listFolder(int fd, char* buffer, size_t size, const Each& each)
{
    for (;;) {
        const ssize_t read = getdents64(fd, buffer, size);
        // Zero bytes mean the end of the folder. A cancel also returns true although the listing
        // is incomplete, so the caller must ask for it before relying on the result.
        if (read <= 0 || m_callbacks.canceled())
            return read >= 0;
        // Records vary in length: with two of 24 and 32 bytes, the offsets are 0 and 24, and the
        // loop ends at 56. An entry is valid only during its call, since the next read overwrites
        // the buffer.
        for (ssize_t offset = 0; offset < read;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                each(entry);
        }
    }
}

void PackageMirror::mirrorFolder(const Task& task)
{
    const QByteArray sourcePath = m_source + '/' + task.relative;
    const QByteArray stagePath = m_stage + '/' + task.relative;
    const FileHandle source(openFolder(sourcePath, true));  // a linked propagated folder is copied
    const FileHandle old(openFolder(m_old + '/' + task.relative));  // links without it: everything is copied
    const FileHandle stage(task.mode == Mode::Overlay ? -1 : openFolder(stagePath));
    const bool overlay = task.mode != Mode::Links;
    // Links need the stage folder to link into, and an overlay needs the old folder to compare
    // with. An overlay may lack the stage folder, which is made when the first item goes in.
    if (!source.isOpen() || (!overlay && !stage.isOpen()) || (overlay && !old.isOpen())) {
        report(0,
               VTLError::fileSystemCopyingFailedErrorWithTargetURL(QUrl::fromLocalFile(QFile::decodeName(stagePath)),
                                                                   QUrl::fromLocalFile(QFile::decodeName(sourcePath))));
        return;
    }
    Folder folder{task.relative, task.mode, source.fd(), old.fd(), stage.fd(), {}, stage.isOpen()};
    alignas(dirent64) char buffer[32768];
    // The old names must be complete before the working copy is listed: each entry met there
    // crosses its name out, and what remains was removed. The names are copied, as the second
    // listing reuses the buffer.
    if (overlay && !listFolder(old.fd(), buffer, sizeof buffer, [&](const dirent64* entry) {
            folder.oldEntries.insert(QByteArray(entry->d_name), entry->d_type);
        })) {
        reportPOSIXError(m_old + '/' + task.relative);
        return;
    }
    if (!listFolder(source.fd(), buffer, sizeof buffer,
                    [&](const dirent64* entry) { mirrorEntry(folder, entry->d_name, entry->d_type); }))
        reportPOSIXError(sourcePath);
    // A cancelled listing leaves names that were merely not reached, and these must not pass for
    // removed. With old names a, b and c and only a and c met, b is listed.
    if (overlay && !m_callbacks.canceled() && !folder.oldEntries.isEmpty()) {
        std::lock_guard guard(m_lock);
        for (auto it = folder.oldEntries.cbegin(); it != folder.oldEntries.cend(); ++it)
            m_removed << QFile::decodeName(task.relative + '/' + it.key());
    }
}

bool PackageMirror::makeStageFolder(Folder& folder)
{
    if (folder.stageMade)
        return true;
    const QByteArray path = m_stage + '/' + folder.relative;
    if (!VTLFileSysDirectoryExistsAtPath(QFile::decodeName(path), true)) {
        reportPOSIXError(path);
        return false;
    }
    // Set only on success, so after a failure the next item tries again and reports again.
    folder.stageMade = true;
    return true;
}

void PackageMirror::mirrorEntry(Folder& folder, const char* name, unsigned char type)
{
    const QByteArray childRelative = folder.relative + '/' + name;
    // Left in the old folder's names, so that an old twin counts as removed.
    if (m_callbacks.leavesOut && m_callbacks.leavesOut(childRelative))
        return;
    const QByteArray stagePath = m_stage + '/' + folder.relative;
    const bool overlay = folder.mode != Mode::Links;
    unsigned char oldType = DT_UNKNOWN;
    bool oldExists = false;
    if (overlay) {
        const auto it = folder.oldEntries.constFind(QByteArray(name));
        oldExists = it != folder.oldEntries.cend();
        if (oldExists) {
            oldType = it.value();
            // Crossed out before the entry is handled: one that fails below is reported as an
            // error but not listed as removed.
            folder.oldEntries.erase(it);
        }
    }
    struct stat status;
    bool haveStatus = false;
    // Files need their size and time for the comparison. A folder costs no stat here unless the
    // file system leaves its type unknown.
    if (type == DT_UNKNOWN || type == DT_REG) {
        if (fstatat(folder.source, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            reportPOSIXError(m_source + '/' + childRelative);
            return;
        }
        haveStatus = true;
        type = IFTODT(status.st_mode);
    }
    if (type == DT_LNK) {
        errno = ELOOP;  // a link never enters a package
        reportPOSIXError(m_source + '/' + childRelative);
        return;
    }
    if (type == DT_DIR) {
        if (overlay && oldExists) {
            struct stat oldStatus;
            if (oldType == DT_UNKNOWN && fstatat(folder.old, name, &oldStatus, AT_SYMLINK_NOFOLLOW) == 0)
                oldType = IFTODT(oldStatus.st_mode);
            if (oldType == DT_DIR) {
                struct stat staged;
                if (folder.stage >= 0 && fstatat(folder.stage, name, &staged, AT_SYMLINK_NOFOLLOW) == 0 &&
                    !S_ISDIR(staged.st_mode)) {
                    errno = EEXIST;  // written into the temporary package as a file
                    reportPOSIXError(stagePath + '/' + name);
                    return;
                }
                // Not taken in OverlayOverStage, where items staged below this folder still have
                // to be compared.
                if (folder.mode == Mode::Overlay && m_recorded.treeIsUnchanged(childRelative))
                    return;  // moves over with its parent
                push({childRelative, folder.mode});
                return;
            }
        }
        // Links: the folder is recreated. Overlay: a folder the old package lacks is built
        // whole (everything copied, since the old package has nothing below it).
        if (overlay && !makeStageFolder(folder))
            return;
        // In an overlay the stage descriptor may be -1, even after makeStageFolder, so the full
        // path is used; for links the name alone is resolved against the open folder.
        const int stage = overlay ? -1 : folder.stage;
        const QByteArray made = overlay ? stagePath + '/' + name : QByteArray(name);
        if (mkdirat(stage < 0 ? AT_FDCWD : stage, made.constData(), 0755) != 0 && errno != EEXIST) {
            reportPOSIXError(m_stage + '/' + childRelative);
            return;
        }
        // Queued after the folder is made, because a links task fails when it cannot open its
        // stage folder.
        push({childRelative, Mode::Links});
        return;
    }
    // A file on the changed list is copied even when its size and time match the old twin.
    const bool unchanged = type == DT_REG && haveStatus && folder.old >= 0 && (!overlay || oldExists) &&
                           !m_changed.contains(childRelative) && sameFileIn(folder.old, name, status);
    if (overlay) {
        struct stat staged;
        const bool inStage = folder.stage >= 0 && fstatat(folder.stage, name, &staged, AT_SYMLINK_NOFOLLOW) == 0;
        if (unchanged && !inStage)
            return;  // stays as it is in the old folder, which moves into the new package
        // Written into the temporary package already: kept when it is the working copy's.
        if (inStage && haveStatus && sameFileIn(folder.stage, name, status)) {
            keepStaged(stagePath + '/' + name);
            return;
        }
        if (makeStageFolder(folder))
            copyFile(childRelative, haveStatus ? int64_t(status.st_size) : 0);
        return;
    }
    if (unchanged) {
        if (linkat(folder.old, name, folder.stage, name, 0) == 0)
            return;
        // A staged file equal to the working copy's is kept. A different one, or a link that fails
        // for another reason such as too many links, leads to the copy below.
        if (errno == EEXIST && sameFileIn(folder.stage, name, status)) {
            keepStaged(stagePath + '/' + name);
            return;
        }
    }
    copyFile(childRelative, haveStatus ? int64_t(status.st_size) : 0);
}

void PackageMirror::keepStaged(const QByteArray& path)
{
    // A kept file counts and is synced like a copy, but no bytes are reported for it.
    if (!syncNowOrAtTheEnd(path))
        reportPOSIXError(path);
}

void PackageMirror::copyFile(const QByteArray& relative, int64_t size)
{
    const QString from = QFile::decodeName(m_source + '/' + relative);
    const QString to = QFile::decodeName(m_stage + '/' + relative);
    // Called without a lock, so several workers may be in it at once. One report follows each
    // call: the full size on success, or 0 with an error.
    m_callbacks.willCopy(size);
    if (VTLFileSysCopyFile(from, to, true)) {
        if (!syncNowOrAtTheEnd(m_stage + '/' + relative))
            report(0, VTLError::fileSystemPOSIXErrorWithErrno(errno, QUrl::fromLocalFile(to)));
        else
            report(size, VTLError());
    } else {
        report(0,
               VTLError::fileSystemCopyingFailedErrorWithTargetURL(QUrl::fromLocalFile(to), QUrl::fromLocalFile(from)));
    }
}

bool PackageMirror::syncNowOrAtTheEnd(const QByteArray& path)
{
    {
        std::lock_guard guard(m_lock);
        // The 16th file is still synced here; the 17th sets the flag and returns true although its
        // data is not on disk yet. The sync itself runs outside the lock, so other workers are not
        // held up.
        if (++m_copies > kCopiesSyncedAtOnce) {
            m_syncAtTheEnd = true;
            return true;
        }
    }
    return syncFile(path);
}

void PackageMirror::sweep(const QString& relative)
{
    const QString stageFolder = joined(QFile::decodeName(m_stage), relative);
    const QString sourceFolder = joined(QFile::decodeName(m_source), relative);
    const QStringList names =
        QDir(stageFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        struct stat inStage, inSource;
        const QByteArray stagePath = QFile::encodeName(joined(stageFolder, name));
        // What the working copy lacks is deleted whole, and folders on both sides are entered. An
        // item of another kind than its twin is left alone.
        if (lstat(QFile::encodeName(joined(sourceFolder, name)).constData(), &inSource) != 0)
            VTLFileSysSafeDeleteFileAtPath(QFile::decodeName(stagePath));
        else if (S_ISDIR(inSource.st_mode) && lstat(stagePath.constData(), &inStage) == 0 && S_ISDIR(inStage.st_mode))
            sweep(joined(relative, name));
    }
}

void PackageMirror::finish()
{
    QStringList subPaths, swept, removed;
    {
        std::lock_guard guard(m_lock);
        subPaths = m_subPaths;
        swept = m_sweptSubPaths;
        removed = m_removed;
    }
    if (!m_callbacks.canceled()) {
        for (const QString& subPath : swept)
            sweep(subPath);
        // Read without the lock: no task is running any more, and the last one passed through
        // m_lock when it ended. The sync comes after the sweep, so it covers the deletions too.
        if (m_syncAtTheEnd) {
            const FileHandle stage(openFolder(m_stage));
            if (!stage.isOpen() || syncfs(stage.fd()) != 0)
                report(0,
                       VTLError::fileSystemPOSIXErrorWithErrno(errno, QUrl::fromLocalFile(QFile::decodeName(m_stage))));
        }
    }
    // Keeps the finished callback from overlapping a report. It carries no success flag: the
    // receiver has to remember errors from the copied callback and check for a cancel itself.
    std::lock_guard guard(m_reportLock);
    m_callbacks.finished(subPaths, removed);
}

} // namespace VTLPersistenceInternal
