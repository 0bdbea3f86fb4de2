/*
 * Copies a directory tree with many files in flight and sends its results through one callback.
 * start() checks the paths, moves an old destination aside and walks the source on the calling
 * thread, while files and links become queue tasks run by copyOne(). An atomic count joins the
 * walk and the tasks: whoever takes it to zero runs finish(), which makes the hard links, sets
 * folder modes and times, then sends the final report. A timer sends progress and turns a false
 * answer into a stop. The free functions at the end build the object and start it.
 */
#include "foundation/VTLFileSysParallelCopy.h"

#include <QHash>
#include <QPair>

#include "foundation/VTLFileCopier.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLFileSysPrivate.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "platform/VTLDispatchQueue.h"
#include "platform/VTLDispatchTimerSource.h"

#include <QSet>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace VTLFileSysInternal;

namespace {

VTLError posixError(int errnum)
{
    return VTLError::errorWithDescription(kVTLPOSIXErrorDomain, errnum, QString::fromLocal8Bit(strerror(errnum)));
}

// Made by walk() and captured by the queue task. The type comes from walk()'s lstat(), and
// copyOne() decides by it without looking at the source item again.
struct SourceItem {
    QString relativeFolder;  // "" at the top
    QString name;
    char type = 'f';  // 'f' regular file, 'l' symbolic link, 'x' anything else
};

// walk() makes the folder with mode 0700 and keeps the source's status here, so that finish() can
// apply the real mode and times.
struct SourceFolder {
    QString relativePath;
    struct stat status;
};

// Must be owned by a shared_ptr, since start() calls shared_from_this(). Queued tasks and the
// copiers' finished blocks hold the object, so it outlives the pointer of the function that
// created it.
class ParallelCopy : public std::enable_shared_from_this<ParallelCopy>
{
public:
    QString source;
    QString destination;
    uint64_t options = 0;
    bool refusesLinks = false;
    // Unset and empty differ: with options 4 to 6, unset means present items are overwritten,
    // empty means present items are skipped.
    std::optional<QSet<QString>> changeList;
    VTLFileSysCopyProgressBlock block;
    std::function<bool(const QString& subPath)> leavesOut;

    void start();

private:
    void walk(const QString& relative);
    void enqueue(const SourceItem& item);
    bool report(const QString& from, const QString& to, uint64_t copied, uint64_t total, bool finished,
                const VTLError& error);
    void copyOne(const SourceItem& item);
    void copyLink(const QString& from, const QString& to);
    void countOff();
    void finish();
    void progressTick();
    int64_t bytesCopied();
    bool skips(const QString& subPath) const;
    // Plain copies to the items' own names (options 1 and 7 and above) keep hard links.
    bool keepsHardLinks() const { return options == 1 || options >= 7; }
    void linkHardLinks();

    std::shared_ptr<VTLManagedDispatchQueue> m_queue;
    std::atomic<int32_t> m_remaining{0};  // items not yet counted off, plus one while walking
    // Grows while walk() runs, so the total in an early progress report can be lower than the
    // final one.
    std::atomic<int64_t> m_totalSize{0};
    // Goes from false to true once, under m_listLock, and is not set back.
    std::atomic<bool> m_stopped{false};
    // Guards m_copiers, and makes setting m_stopped and cancelling the list a single step as
    // copyOne() sees it.
    std::mutex m_listLock;
    // Finished copiers stay here until finish() clears the list, so bytesCopied() still covers
    // them.
    QList<std::shared_ptr<VTLFileCopier>> m_copiers;
    std::unique_ptr<VTLDispatchTimerSource> m_timer;
    // Held while the block runs, so a slow block holds up other threads that want to report.
    std::mutex m_reportLock;
    bool m_finalReported = false;
    // Filled by walk(), parents before children. finish() reads it without a lock because it can't
    // start before the walk has given up its count.
    QVector<SourceFolder> m_folders;
    struct stat m_rootStatus;
    // Hard links inside the source stay links of one file in the copy, as `cp -a` keeps them:
    // (device, inode) -> the first path copied; later paths are linked to it at the end.
    QHash<QPair<quint64, quint64>, QString> m_firstOfInode;
    QList<QPair<QString, QString>> m_hardLinks;  // (relative path, relative path of the first)
};

bool ParallelCopy::report(const QString& from, const QString& to, uint64_t copied, uint64_t total, bool finished,
                          const VTLError& error)
{
    // One report at a time, and none after the final one.
    std::lock_guard lock(m_reportLock);
    if (m_finalReported)
        return false;
    // Set before the block is called, so a progress tick waiting for the lock finds it set and
    // sends nothing.
    if (finished)
        m_finalReported = true;
    // Only progressTick() acts on a false answer; the places that report a failed item ignore it
    // and go on.
    return block(from, to, copied, total, finished, error);
}

void ParallelCopy::start()
{
    // Links are resolved first, so a destination that reaches the source through a link is noticed
    // as well.
    const QString resolvedSource = resolvedPath(source);
    const QString resolvedDestination = resolvedPath(destination);
    // An empty path would resolve to the current folder, so emptiness is tested on the raw
    // strings. Nesting is refused both ways: a source inside the destination would be moved aside
    // and deleted with it, and a destination inside the source would be walked as part of it.
    // Equal paths count as inside.
    if (source.isEmpty() || destination.isEmpty() || pathIsInside(resolvedSource, resolvedDestination) ||
        pathIsInside(resolvedDestination, resolvedSource)) {
        report(source, destination, 0, 0, true,
               VTLError::fileSystemCopyingFailedErrorWithTargetURL(QUrl::fromLocalFile(destination),
                                                                   QUrl::fromLocalFile(source)));
        return;
    }
    // stat() follows links, so a link to a folder is accepted as the source. The status is kept
    // for the destination's own mode and times.
    if (stat(nativePath(source).constData(), &m_rootStatus) != 0 || !S_ISDIR(m_rootStatus.st_mode) ||
        access(nativePath(source).constData(), R_OK | X_OK) != 0) {
        const int err = errno != 0 ? errno : ENOTDIR;
        report(source, destination, 0, 0, true,
               VTLError::fileSystemErrorGenericReadErrorWithNSError(posixError(err), QUrl::fromLocalFile(source)));
        return;
    }

    // Clear the destination: one rename frees the path, the old content goes in the background.
    errno = 0;
    if (VTLFileSysFileExistsAtPath(destination)) {
        const QString aside = hiddenSiblingPath(destination, "DELETE");
        if (rename(nativePath(destination).constData(), nativePath(aside).constData()) != 0) {
            report(source, destination, 0, 0, true,
                   VTLError::fileSystemErrorGenericWriteErrorWithNSError(posixError(errno),
                                                                         QUrl::fromLocalFile(destination)));
            return;
        }
        // The path is captured by value because the task can outlive this call. From here on the
        // old content is lost, even when a later step fails or the copy is stopped.
        VTLDispatchQueue::global(kVTLDispatchQueuePriorityLow).async([aside] { removeTree(aside); });
    }
    if (!makePath(destination)) {
        report(source, destination, 0, 0, true,
               VTLError::fileSystemErrorGenericWriteErrorWithNSError(posixError(errno),
                                                                     QUrl::fromLocalFile(destination)));
        return;
    }

    m_queue = VTLManagedDispatchQueue::create();
    // The object owns the timer, so a strong pointer in the handler would make a cycle and neither
    // would be freed.
    std::weak_ptr<ParallelCopy> weak = shared_from_this();
    m_timer = std::make_unique<VTLDispatchTimerSource>(VTLDispatchQueue::global(kVTLDispatchQueuePriorityHigh), [weak] {
        if (auto self = weak.lock())
            self->progressTick();
    });
    m_timer->schedule(kAsyncCopySleepTimeBeforeStartNotifyingCopyProgress, kAsyncCopyNotifyingCopyProgressInterval,
                      kAsyncCopyNotifyingCopyProgressInterval / 10);
    // Files are copied while the walk goes on; the walk holds one count so the copy can't end
    // before it has seen everything.
    m_remaining = 1;
    // The empty path stands for the root: joinPath() then gives back source and destination
    // unchanged.
    walk(QStringLiteral(""));
    // Gives up the walk's own count. With two files queued the count needs three countOff() calls
    // to reach zero; with an empty source this one call runs finish() on the calling thread.
    countOff();
}

// Makes each folder (parents first, writable for us until the copy ends) before handing out the
// items inside it.
void ParallelCopy::walk(const QString& relative)
{
    const QString folder = joinPath(source, relative);
    QVector<DirEntry> entries;
    if (!listDirectory(folder, &entries)) {
        // An unreadable folder loses only its own content: it stays in the copy as an empty
        // folder, and the walk goes on with its siblings.
        report(folder, joinPath(destination, relative), 0, 0, false,
               VTLError::fileSystemErrorGenericReadErrorWithNSError(posixError(errno), QUrl::fromLocalFile(folder)));
        return;
    }
    for (const DirEntry& e : entries) {
        // Tested at each entry on each level, so after a stop the whole recursion unwinds quickly.
        if (m_stopped)
            return;
        const QString rel = joinPath(relative, e.name);
        if (leavesOut && leavesOut(rel))
            continue;
        // lstat() rather than stat(): a link to a folder is handled as a link and not entered, so
        // links can't lead the walk out of the tree or round in circles.
        struct stat st;
        if (lstat(nativePath(joinPath(folder, e.name)).constData(), &st) != 0)
            continue;  // vanished meanwhile
        if (!S_ISDIR(st.st_mode)) {
            const char type = S_ISREG(st.st_mode) ? 'f' : S_ISLNK(st.st_mode) ? 'l' : 'x';
            // Example: a/x and b/y are one file of 10 bytes. The sorted walk meets a/x first,
            // remembers its identity and queues it; b/y is only noted as a link to a/x. The total
            // therefore grows by 10, not 20.
            if (type == 'f' && st.st_nlink > 1 && keepsHardLinks()) {
                const QPair<quint64, quint64> identity(quint64(st.st_dev), quint64(st.st_ino));
                const auto first = m_firstOfInode.constFind(identity);
                if (first != m_firstOfInode.cend()) {
                    m_hardLinks.append({rel, first.value()});
                    continue;
                }
                m_firstOfInode.insert(identity, rel);
            }
            if (type == 'f')
                m_totalSize += st.st_size;
            enqueue({relative, e.name, type});
            continue;
        }
        const QString to = joinPath(destination, rel);
        // A source folder with mode 0555 would refuse the files about to be written into its copy,
        // so the real mode waits for finish(). An existing folder is accepted; after any other
        // failure the whole subtree is left out.
        if (mkdir(nativePath(to).constData(), 0700) != 0 && errno != EEXIST) {
            report(joinPath(folder, e.name), to, 0, 0, false,
                   VTLError::fileSystemPOSIXErrorWithErrno(errno, QUrl::fromLocalFile(to)));
            continue;
        }
        // Added before descending, which gives the parents-first order that finish() walks
        // backwards.
        m_folders.append({rel, st});
        walk(rel);
    }
}

void ParallelCopy::enqueue(const SourceItem& item)
{
    // Counted before the task is queued. Otherwise a fast task could count off first, take the
    // walk's own count to zero and end the copy too early.
    ++m_remaining;
    auto self = shared_from_this();
    m_queue->enqueueBlock([self, item](VTLManagedDispatchQueue&) { self->copyOne(item); });
}

// Asked only for items already present in the destination. Example with option 4 and a list
// holding "a/x": "a/x" gives false and is overwritten, "a/y" gives true and is left alone.
bool ParallelCopy::skips(const QString& subPath) const
{
    if (options == 0)
        return true;
    if (options == 4 || options == 5 || options == 6)
        return changeList.has_value() && !changeList->contains(subPath);
    return false;
}

void ParallelCopy::copyOne(const SourceItem& item)
{
    // Each path through copyOne() must count off exactly once: a missing call would leave the copy
    // without a final report, an extra one would end it while files are still being written.
    if (m_stopped) {
        countOff();
        return;
    }
    const QString from = joinPath(joinPath(source, item.relativeFolder), item.name);
    const QString folder = joinPath(destination, item.relativeFolder);
    const QString to = joinPath(folder, item.name);
    const QString twin = joinPath(folder, kVTLFileSysTempItemRenamePrefix + item.name);

    if (options == 0 || options == 4 || options == 5 || options == 6) {
        const bool twinPresent = VTLFileSysFileExistsAtPath(twin);
        const bool present = twinPresent || VTLFileSysFileExistsAtPath(to);
        // The file itself or its temporary twin is enough to count as present. Only a twin is
        // renamed when skipped; a file under its own name is left as it is.
        if (present && skips(joinPath(item.relativeFolder, item.name))) {
            if (twinPresent) {
                const QString copied = joinPath(folder, kVTLFileSysTempCopiedItemRenamePrefix + item.name);
                if (rename(nativePath(twin).constData(), nativePath(copied).constData()) != 0)
                    report(twin, copied, 0, 0, false,
                           VTLError::fileSystemPOSIXErrorWithErrno(errno, QUrl::fromLocalFile(twin)));
            }
            countOff();
            return;
        }
    }
    const bool toTwin = options == 2 || options == 3 || options == 5;
    const QString target = toTwin ? twin : to;

    if (item.type == 'l' && refusesLinks) {
        report(from, target, 0, 0, false, VTLError::fileSystemPOSIXErrorWithErrno(ELOOP, QUrl::fromLocalFile(from)));
        countOff();
        return;
    }
    if (item.type == 'l') {
        copyLink(from, target);
        countOff();
        return;
    }
    // Sockets, pipes and devices are reported without being opened.
    if (item.type == 'x') {
        report(from, target, 0, 0, false,
               VTLError::fileSystemCopyingFailedErrorWithTargetURL(QUrl::fromLocalFile(target), QUrl::fromLocalFile(from)));
        countOff();
        return;
    }

    VTLError error;
    std::shared_ptr<VTLFileCopier> copier =
        VTLFileCopier::copyOperationObjectWithSourceURL(QUrl::fromLocalFile(from), QUrl::fromLocalFile(target), &error);
    if (!copier) {
        logError(__func__, __LINE__,
                 QStringLiteral("Something went wrong while creating VTLFilecopier instance for source URL %1 and "
                                "destination URL %2")
                     .arg(from, target));
        report(from, target, 0, 0, false, error);
        countOff();
        return;
    }
    auto self = shared_from_this();
    // This block does the counting off for the item, so it must run once however the copier ends:
    // finished, failed or cancelled.
    copier->setCopyFinishedBlock([self](const VTLError& error, const QUrl& from, const QUrl& to, int64_t) {
        if (!error.isNull())
            self->report(from.toLocalFile(), to.toLocalFile(), 0, 0, false, error);
        self->countOff();
    });
    {
        // Adding the copier and testing m_stopped happen under the lock that progressTick() holds
        // while it sets the flag and cancels the list. A stop therefore either finds this copier
        // in the list or is seen here.
        std::lock_guard lock(m_listLock);
        m_copiers.append(copier);
        if (m_stopped)
            copier->cancelCopyProcess();  // ends at once, removing its file
    }
    // The copy runs inside this task, which holds the queue's slot until the file is done: no
    // more files in flight than the queue's limit, and no hand-off to another thread per file.
    copier->runCopyProcess();
}

void ParallelCopy::copyLink(const QString& from, const QString& to)
{
    const QByteArray dst = nativePath(to);
    struct stat status;
    // symlink() fails on an existing name, hence the removal. Its result isn't needed: a missing
    // item is the usual case, and one that can't be removed makes the next step fail and be
    // reported.
    unlink(dst.constData());  // a present item is overwritten
    if (lstat(nativePath(from).constData(), &status) != 0 || !copySymbolicLink(nativePath(from), dst, status))
        report(from, to, 0, 0, false, VTLError::fileSystemPOSIXErrorWithErrno(errno, QUrl::fromLocalFile(to)));
}

// Runs from finish(), when the queued copies have ended and the first paths have been written. If
// a first path is missing because its copy failed, link() fails and the later path gets its own
// report.
void ParallelCopy::linkHardLinks()
{
    for (const auto& [relative, firstRelative] : m_hardLinks) {
        const QString first = joinPath(destination, firstRelative);
        const QString target = joinPath(destination, relative);
        // Built under a hidden name and renamed over whatever stands there.
        const QString temporary = hiddenSiblingPath(target, "WORK");
        if (link(nativePath(first).constData(), nativePath(temporary).constData()) != 0 ||
            rename(nativePath(temporary).constData(), nativePath(target).constData()) != 0) {
            // Saved because unlink() may change errno, for instance when link() failed and there
            // is no temporary to remove.
            const int err = errno;
            unlink(nativePath(temporary).constData());
            report(joinPath(source, relative), target, 0, 0, false,
                   VTLError::fileSystemPOSIXErrorWithErrno(err, QUrl::fromLocalFile(target)));
        }
    }
}

void ParallelCopy::countOff()
{
    // fetch_sub() returns the value before the subtraction, so exactly one caller sees 1 and
    // finish() runs once, on whichever thread that is.
    if (m_remaining.fetch_sub(1) == 1)
        finish();
}

int64_t ParallelCopy::bytesCopied()
{
    std::lock_guard lock(m_listLock);
    int64_t copied = 0, toCopy = 0;
    VTLFileCopier::checkIfAllCopyProcessesAreFinished(m_copiers, &copied, &toCopy);
    return copied;
}

void ParallelCopy::finish()
{
    if (m_timer)
        m_timer->cancel();
    // Before the folder pass, because making links changes folder times and needs folders that can
    // still be written.
    if (!m_stopped)
        linkHardLinks();
    // Folder permissions and times last: files are in, and writing them changed the times.
    const auto applyFolder = [](const QString& path, const struct stat& status) {
        const int fd = open(nativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A folder that can't be opened is passed over without a report and keeps the mode it was
        // made with.
        if (fd >= 0) {
            applyModeAndTimes(fd, status);
            close(fd);
        }
    };
    // Backwards means children before parents: once a parent has lost its search permission, the
    // folders below it could no longer be opened.
    for (int i = m_folders.size() - 1; i >= 0; --i)
        applyFolder(joinPath(destination, m_folders[i].relativePath), m_folders[i].status);
    applyFolder(destination, m_rootStatus);
    // Summed before report() is called, so m_listLock is free while the block runs.
    const int64_t copied = bytesCopied();
    report(source, destination, uint64_t(copied), uint64_t(m_totalSize.load()), true, VTLError());
    std::lock_guard lock(m_listLock);
    // Breaks the cycle of object, list, copier and finished block, which would otherwise keep them
    // all alive. A copier whose block is running right now is still held by copyOne().
    m_copiers.clear();
}

void ParallelCopy::progressTick()
{
    // After a stop the caller hears only the final report.
    if (m_remaining.load() <= 0 || m_stopped.load())
        return;
    if (report(source, destination, uint64_t(bytesCopied()), uint64_t(m_totalSize.load()), false, VTLError()))
        return;
    // Stop: copies not yet started do nothing, running ones are cancelled; the final report
    // follows once the last of them has ended.
    std::lock_guard lock(m_listLock);
    // Ticks may overlap; only the first one to set the flag cancels the copiers.
    if (m_stopped.exchange(true))
        return;
    VTLFileCopier::cancelAllCopyProcessesAndDeleteTargetFiles(m_copiers);
}

} // namespace

void VTLFileSysParallelAsyncCopyDirectoryRecursiveWithFileSubPathChangeListAndCopyOptions(
    const QString& sourcePath, const QString& destinationPath, uint64_t options,
    const std::optional<QStringList>& changeList, const VTLFileSysCopyProgressBlock& block,
    const std::function<bool(const QString& subPath)>& leavesOut)
{
    if (!block)
        return;
    // start() needs a shared_ptr owner. This one goes away on return, and the queued work keeps
    // the object alive.
    auto copy = std::make_shared<ParallelCopy>();
    copy->source = sourcePath;
    copy->destination = destinationPath;
    // The flag bit is taken off because the class compares options with small numbers. For 4 plus
    // the flag, options becomes 4 and refusesLinks true; left in, the value would pass for "7 and
    // above".
    copy->options = options & ~kVTLFileSysCopyOptionRefuseLinks;
    copy->refusesLinks = (options & kVTLFileSysCopyOptionRefuseLinks) != 0;
    if (changeList)
        copy->changeList = QSet<QString>(changeList->begin(), changeList->end());
    copy->block = block;
    copy->leavesOut = leavesOut;
    copy->start();
}

void VTLFileSysParallelAsyncCopyDirectoryRecursive(const QString& sourcePath, const QString& destinationPath,
                                                   uint64_t options, const VTLFileSysCopyProgressBlock& block)
{
    VTLFileSysParallelAsyncCopyDirectoryRecursiveWithFileSubPathChangeListAndCopyOptions(sourcePath, destinationPath,
                                                                                        options, std::nullopt, block);
}

// With option 4 hard links aren't kept: each path of a linked file is copied as a file of its own.
void VTLFileSysParallelAsyncCopyDirectoryRecursiveWithFileSubPathChangeList(const QString& sourcePath,
                                                                            const QString& destinationPath,
                                                                            const QStringList& changeList,
                                                                            const VTLFileSysCopyProgressBlock& block)
{
    VTLFileSysParallelAsyncCopyDirectoryRecursiveWithFileSubPathChangeListAndCopyOptions(sourcePath, destinationPath, 4,
                                                                                        changeList, block);
}

bool VTLFileSysParallelAsyncCopyDirectoryRecursiveWaitUntilFinished(const QString& sourcePath,
                                                                    const QString& destinationPath, uint64_t options,
                                                                    const VTLFileSysCopyProgressBlock& block)
{
    // Shared rather than local by reference: the last report still reads the flag after signal(),
    // when this function may already have returned.
    auto done = std::make_shared<VTLDispatchSemaphore>(0);
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    VTLFileSysParallelAsyncCopyDirectoryRecursive(
        sourcePath, destinationPath, options,
        [block, done, stopped](const QString& from, const QString& to, uint64_t copied, uint64_t total, bool finished,
                               const VTLError& error) {
            // The answer is remembered because a false given to a per-item report doesn't stop the
            // copy by itself; the next progress report repeats it and does.
            if (block && !block(from, to, copied, total, finished, error))
                *stopped = true;
            if (finished)
                done->signal();
            return !stopped->load();
        });
    // Failures inside start() send their final report before this line is reached; the semaphore
    // keeps that signal, so the wait ends at once.
    done->wait();
    return !stopped->load();
}
