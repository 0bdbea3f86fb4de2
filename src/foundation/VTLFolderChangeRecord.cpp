/*
 * Records which folders below a root changed, from inotify reports that are read only when changes
 * are taken. The constructor watches each sub-path with watchTree; takeChanges drains the waiting
 * reports, and handle maps each one to its folder by watch number and adds watches for new
 * folders. A sub-path whose tracking had a gap loses its `complete` flag, which is set only in the
 * constructor. Taking changes and giving them back run under one lock.
 */
#include "foundation/VTLFolderChangeRecord.h"

#include <QFile>
#include <QHash>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Everything that changes what a folder holds or what its files hold. Moves and deletions of a
// watched folder itself are seen in its parent.
constexpr uint32_t kWatchedEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB | IN_ONLYDIR | IN_DONT_FOLLOW;

// Matches whole components: "a/b" is below "a", "ab" is not. Equality is tested first, so a longer
// `relative` surely has a character at that index.
bool isBelow(const QByteArray& relative, const QByteArray& folder)
{
    return relative == folder || (relative.startsWith(folder) && relative.at(folder.size()) == '/');
}

} // namespace

struct VTLFolderChangeRecord::State
{
    QString root;
    QByteArray nativeRoot;
    std::mutex lock;
    int fd = -1;
    // The kernel gives the same number when a folder is watched again, so a folder moved inside
    // the tree gets its new path through the insert in watchTree.
    QHash<int, QByteArray> folders;  // watch -> folder relative to the root
    struct SubPath
    {
        dev_t device = 0;
        ino_t inode = 0;
        int watch = -1;
        bool complete = false;
    };
    QHash<QByteArray, SubPath> subPaths;
    QSet<QByteArray> changed;

    SubPath* subPathOf(const QByteArray& relative)
    {
        for (auto it = subPaths.begin(); it != subPaths.end(); ++it)
            if (isBelow(relative, it.key()))
                return &it.value();
        return nullptr;
    }

    // Watches `relative` and every folder below it; `changedToo` counts them all as changed (a
    // folder that appeared: what went into it before its watch existed was seen by nobody).
    // False when a folder that is there could not be watched or listed. Walked with a list and one
    // open folder at a time: packages may nest folders very deep.
    bool watchTree(const QByteArray& top, bool changedToo, int* watchOut = nullptr)
    {
        bool ok = true;
        std::vector<QByteArray> pending{top};
        while (!pending.empty()) {
            const QByteArray relative = std::move(pending.back());
            pending.pop_back();
            const QByteArray path = nativeRoot + '/' + relative;
            // Watch first, list second: a folder made in between is then listed or reported. In
            // the other order it could slip through both.
            const int watch = inotify_add_watch(fd, path.constData(), kWatchedEvents);
            if (watch < 0) {
                ok = ok && (errno == ENOENT || errno == ENOTDIR);  // gone again: its parent reports that
                continue;
            }
            folders.insert(watch, relative);
            if (watchOut && relative == top)
                *watchOut = watch;
            if (changedToo)
                changed.insert(relative);
            const int folder = open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (folder < 0) {
                ok = ok && (errno == ENOENT || errno == ENOTDIR);
                continue;
            }
            DIR* listing = fdopendir(folder);
            if (!listing) {
                // fdopendir takes over the descriptor only on success; after that closedir closes
                // it.
                close(folder);
                ok = false;
                continue;
            }
            // readdir returns null both at the end and on failure, and errno alone tells them
            // apart. It is cleared again further down because fstatat may have set it.
            errno = 0;
            while (const dirent* entry = readdir(listing)) {
                if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
                    continue;
                bool isFolder = entry->d_type == DT_DIR;
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat status;
                    isFolder = fstatat(dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                               S_ISDIR(status.st_mode);
                }
                if (isFolder)
                    pending.push_back(relative + '/' + entry->d_name);
                errno = 0;
            }
            if (errno != 0)
                ok = false;
            closedir(listing);
        }
        return ok;
    }

    void forgetEverything()
    {
        for (SubPath& subPath : subPaths)
            subPath.complete = false;
    }

    // Reads every report the kernel holds.
    void read()
    {
        if (fd < 0)
            return;
        alignas(inotify_event) char buffer[65536];
        for (;;) {
            const ssize_t length = ::read(fd, buffer, sizeof buffer);
            if (length < 0 && errno == EINTR)
                continue;
            // The descriptor is non-blocking, so EAGAIN just means the queue is empty; after
            // another error, reports may be lost.
            if (length <= 0) {
                if (length < 0 && errno != EAGAIN)
                    forgetEverything();
                return;
            }
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += ssize_t(sizeof(inotify_event)) + event->len;
                handle(*event);
            }
        }
    }

    void handle(const inotify_event& event)
    {
        // Must come before the lookup: an overflow report carries watch -1, which belongs to no
        // folder.
        if (event.mask & (IN_Q_OVERFLOW | IN_UNMOUNT)) {
            forgetEverything();
            return;
        }
        const auto found = folders.constFind(event.wd);
        if (found == folders.cend())
            return;
        // A copy, because watchTree below inserts into `folders`, which can invalidate `found`.
        const QByteArray folder = found.value();
        // The kernel dropped this watch. The removal of a folder below the top is reported by its
        // parent, so only the loss of the top folder's own watch makes the sub-path incomplete.
        if (event.mask & IN_IGNORED) {
            folders.remove(event.wd);
            for (SubPath& subPath : subPaths)
                if (subPath.watch == event.wd)
                    subPath.complete = false;
            return;
        }
        changed.insert(folder);
        if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO)) && event.len > 0) {
            const QByteArray child = folder + '/' + QByteArray(event.name);
            if (!watchTree(child, true))
                if (SubPath* subPath = subPathOf(child))
                    subPath->complete = false;
        }
    }
};

void VTLFolderChangeRecord::Changes::addChanged(const QByteArray& folder)
{
    changed.insert(folder);
    // "a/b/c" adds "a/b/c", "a/b" and "a", cutting at the next slash to the left each time.
    for (int slash = folder.size(); slash > 0; slash = folder.lastIndexOf('/', slash - 1))
        touched.insert(folder.left(slash));
}

void VTLFolderChangeRecord::Changes::merge(const Changes& other)
{
    complete.intersect(other.complete);
    worthRenewing = worthRenewing || other.worthRenewing;
    changed.unite(other.changed);
    touched.unite(other.touched);
}

bool VTLFolderChangeRecord::Changes::treeIsUnchanged(const QByteArray& relative) const
{
    // One lookup covers the tree, as addChanged put the folders above a change into `touched` too.
    // After a change in "a/b", "a" fails, while "a/c" passes if "a" is complete. False can also
    // mean that nothing is known about the folder.
    if (touched.contains(relative))
        return false;
    for (const QByteArray& subPath : complete)
        if (isBelow(relative, subPath))
            return true;
    return false;
}

VTLFolderChangeRecord::VTLFolderChangeRecord(const QString& root, const QStringList& subPaths) : d(std::make_unique<State>())
{
    d->root = root;
    d->nativeRoot = QFile::encodeName(root);
    d->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const QString& subPath : subPaths) {
        const QByteArray relative = QFile::encodeName(subPath);
        // Entered before the checks, so a missing sub-path is still known and can set
        // `worthRenewing` once a folder stands there.
        State::SubPath& entry = d->subPaths[relative];
        struct stat status;
        if (d->fd < 0 || relative.isEmpty() || lstat((d->nativeRoot + '/' + relative).constData(), &status) != 0 ||
            !S_ISDIR(status.st_mode))
            continue;
        entry.device = status.st_dev;
        entry.inode = status.st_ino;
        // watchTree counts a top folder that vanished as success, hence the extra test for a
        // watch.
        entry.complete = d->watchTree(relative, false, &entry.watch) && entry.watch >= 0;
    }
}

VTLFolderChangeRecord::~VTLFolderChangeRecord()
{
    if (d->fd >= 0)
        close(d->fd);
}

QString VTLFolderChangeRecord::root() const
{
    return d->root;
}

VTLFolderChangeRecord::Changes VTLFolderChangeRecord::takeChanges()
{
    std::lock_guard guard(d->lock);
    d->read();
    Changes changes;
    for (auto it = d->subPaths.begin(); it != d->subPaths.end(); ++it) {
        // The top folder must still be the one watched (a folder put in its place is not).
        struct stat status;
        // Device and inode are compared because a watch follows the folder itself, not its path:
        // changes in a folder swapped in under the same name would go unseen.
        if (it->complete && (lstat((d->nativeRoot + '/' + it.key()).constData(), &status) != 0 ||
                             status.st_dev != it->device || status.st_ino != it->inode))
            it->complete = false;
        if (it->complete)
            changes.complete.insert(it.key());
        else if (lstat((d->nativeRoot + '/' + it.key()).constData(), &status) == 0 && S_ISDIR(status.st_mode))
            changes.worthRenewing = true;
    }
    // Runs after the loop above has settled all flags. Changes in an incomplete sub-path are
    // dropped, as callers must look at everything there anyway.
    for (const QByteArray& folder : std::as_const(d->changed)) {
        const State::SubPath* subPath = d->subPathOf(folder);
        if (subPath && subPath->complete)
            changes.addChanged(folder);
    }
    d->changed.clear();
    return changes;
}

void VTLFolderChangeRecord::restoreChanges(const Changes& changes)
{
    std::lock_guard guard(d->lock);
    // The folder names are enough: the next take builds `touched` again and filters out sub-paths
    // that lost tracking meanwhile.
    d->changed.unite(changes.changed);
}
