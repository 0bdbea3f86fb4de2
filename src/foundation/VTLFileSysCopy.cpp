// Deleting, moving, copying and hard-linking of the VTLFileSys family.
#include "foundation/VTLFileSys.h"

#include "foundation/VTLFileSysPrivate.h"

#include "platform/VTLDispatchQueue.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace VTLFileSysInternal;

// ---- Deleting ----

// Renames the item to a hidden sibling; the sibling's path, or null when the rename failed.
static QString moveAside(const QString& path)
{
    // cleanPath drops a trailing slash, so "/a/b/" becomes "/a/b" and the hidden name is formed
    // from the item itself.
    const QString clean = QDir::cleanPath(path);
    if (clean.isEmpty() || !VTLFileSysFileExistsAtPath(clean))
        return QString();
    const QString aside = hiddenSiblingPath(clean, "DELETE");
    // A rename within one folder is a single step: the item leaves its old name whole, however
    // large the tree is.
    if (rename(nativePath(clean).constData(), nativePath(aside).constData()) != 0)
        return QString();
    return aside;
}

// The path is free as soon as the rename succeeds; the slow removal then works on the hidden name.
// False can therefore also mean that the item has left its path but part of it could not be
// removed.
bool VTLFileSysSafeDeleteFileAtPath(const QString& path)
{
    const QString aside = moveAside(path);
    return !aside.isNull() && removeTree(aside);
}

// Items this process removes in the background now: a cleanup never starts a second removal of one.
// Removals run on worker threads that may outlive the end of main(): the set and its lock are
// never destroyed, so a removal finishing during exit finds them intact.
struct VTLFileSysRemovals
{
    std::mutex lock;
    // Full paths of set-aside items, entered before the job is queued and taken out once
    // removeTree has returned.
    QSet<QString> running;
};
static VTLFileSysRemovals& fileSysRemovals()
{
    // The first call creates the object; C++ makes this initialisation thread-safe, so racing
    // first calls get the same set and lock.
    static auto* removals = new VTLFileSysRemovals;
    return *removals;
}

// The path is registered before the job is queued, so a second call for it returns early while the
// first is still waiting or running.
static void removeInBackground(const QString& aside)
{
    {
        std::lock_guard guard(fileSysRemovals().lock);
        if (fileSysRemovals().running.contains(aside))
            return;
        fileSysRemovals().running.insert(aside);
    }
    // The job takes its own copy of the path, because the caller's string may be gone when it
    // runs.
    VTLDispatchQueue::global(kVTLDispatchQueuePriorityLow).async([aside] {
        // The tree is removed without holding the lock, so a long removal doesn't hold up other
        // callers. The entry leaves the set even after a failed removal, which lets a later
        // cleanup try again.
        removeTree(aside);
        std::lock_guard guard(fileSysRemovals().lock);
        fileSysRemovals().running.remove(aside);
    });
}

// The rename happens on the calling thread, so the path is free on return, while a failed rename
// or removal goes unreported. An item left over when the process ends keeps its hidden name, by
// which VTLFileSysRemoveUnfinishedDeletionsInFolder finds it.
void VTLFileSysAsynchronousDeleteFileAtPath(const QString& path)
{
    const QString aside = moveAside(path);
    if (aside.isNull())
        return;
    removeInBackground(aside);
}

QString VTLFileSysNameOfUnfinishedDeletion(const QString& entryName)
{
    // ".VANTOLO_TEMP_DELETE_<UUID>_<name>"; older ones and names too long end at the UUID.
    static const QLatin1String prefix(".VANTOLO_TEMP_DELETE_");
    static const int uuidLength = 36;
    // The size test must come before at(), which needs a valid index. The prefix has 21
    // characters, so the underscore is expected at index 57 and the name starts at 58: an entry of
    // 62 characters yields its last 4.
    if (!entryName.startsWith(prefix) || entryName.size() <= prefix.size() + uuidLength + 1
        || entryName.at(prefix.size() + uuidLength) != QLatin1Char('_'))
        return QString();
    return entryName.mid(prefix.size() + uuidLength + 1);
}

// An item is removed when it is old enough or when its owner reports idle. Without a callback, or
// for an entry that carries no item name, age alone decides.
void VTLFileSysRemoveUnfinishedDeletionsInFolder(const QString& folder, int minimumAgeSeconds,
                                                 const std::function<bool(const QString& name)>& ownerIsIdle)
{
    QVector<DirEntry> entries;
    if (!listDirectory(folder, &entries))
        return;
    const time_t now = time(nullptr);
    QHash<QString, bool> idle;  // item name -> its owner's answer, asked once
    for (const DirEntry& entry : entries) {
        if (!entry.name.startsWith(QLatin1String(".VANTOLO_TEMP_DELETE_")))
            continue;
        const QString path = joinPath(folder, entry.name);
        // A rename sets the change time: it tells when the item was set aside.
        struct stat status;
        // lstat looks at the entry itself, so a set-aside link is judged by its own change time
        // and not by its target's.
        if (lstat(nativePath(path).constData(), &status) != 0)
            continue;
        // With a minimum of 60, an item set aside at 1000 is free from 1060 on. A change time in
        // the future gives a negative age and keeps the item.
        bool free = now - status.st_ctime >= minimumAgeSeconds;
        const QString name = VTLFileSysNameOfUnfinishedDeletion(entry.name);
        if (!free && ownerIsIdle && !name.isEmpty()) {
            // Several deletions of the same name can be left in one folder; they share one answer.
            auto known = idle.find(name);
            if (known == idle.end())
                known = idle.insert(name, ownerIsIdle(name));
            free = known.value();
        }
        if (free)
            removeInBackground(path);
    }
}

// ---- Copying an item ----

static bool copyRegularFile(const QByteArray& source, const QByteArray& destination, const struct stat& status)
{
    const int in = open(source.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // O_EXCL makes the open fail if anything already has this name, a link included. Mode 0600
    // keeps the data private to the user until the copy is complete.
    const int out = open(destination.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        // close() may overwrite errno, and the caller should see why the open failed.
        const int err = errno;
        close(in);
        errno = err;
        return false;
    }
    // Mode and times follow the data, since each write would set a new modification time.
    bool ok = copyFileData(in, out, status.st_size);
    int err = errno;
    if (ok)
        applyModeAndTimes(out, status);
    // Some file systems report a failed write as late as close(), so an error here fails the copy.
    // An earlier error is kept in preference to this one.
    if (close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    close(in);
    errno = err;
    return ok;
}

// Copies a file, link or tree to `destination`, where nothing stands yet.
static bool copyItem(const QString& source, const QString& destination)
{
    const QByteArray src = nativePath(source);
    const QByteArray dst = nativePath(destination);
    struct stat status;
    // lstat doesn't follow links, so a link is copied as a link and the recursion never descends
    // through one.
    if (lstat(src.constData(), &status) != 0)
        return false;
    if (S_ISREG(status.st_mode))
        return copyRegularFile(src, dst, status);
    if (S_ISLNK(status.st_mode))
        return copySymbolicLink(src, dst, status);
    if (S_ISDIR(status.st_mode)) {
        QVector<DirEntry> entries;
        // The new folder starts as 0700 so that entries can be created in it even when the source
        // folder is read-only, such as 0555.
        if (!listDirectory(source, &entries) || mkdir(dst.constData(), 0700) != 0)
            return false;
        // The first failure ends the copy and leaves a partial tree, which copyIntoPlace removes.
        for (const DirEntry& e : entries)
            if (!copyItem(joinPath(source, e.name), joinPath(destination, e.name)))
                return false;
        // The folder's mode and times come last: adding entries changes its modification time, and
        // a read-only mode would block them.
        const int fd = open(dst.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            applyModeAndTimes(fd, status);
            close(fd);
        }
        return true;
    }
    errno = ENOTSUP;  // devices, pipes and sockets are not copied
    return false;
}

// Builds the copy under a hidden name beside the destination, then puts it in place.
static bool copyIntoPlace(const QString& source, const QString& destination, bool replace)
{
    const QString temp = hiddenSiblingPath(destination, "WORK");
    if (copyItem(source, temp) && placeItem(temp, destination, replace))
        return true;
    // Removing the partial copy may change errno, so the cause of the failure is saved across it.
    const int err = errno;
    removeTree(temp);
    errno = err;
    return false;
}

// A link to a folder gives false here, so mayPutAt lets such a link go inside the folder it points
// to: it is copied as a link and can't recurse.
static bool isDirectoryNoFollow(const QString& path)
{
    struct stat st;
    return lstat(nativePath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The checks shared by copy and move: a taken destination needs `overwrite`, and a folder can't
// go into itself (it would grow while it is copied).
static bool mayPutAt(const QString& sourcePath, const QString& destinationPath, bool overwrite)
{
    if (VTLFileSysFileExistsAtPath(destinationPath) && !overwrite)
        return false;
    // Both paths are resolved first, so a link on the way can't hide that the destination lies
    // inside the source. Putting "/a" at "/a/b" is refused.
    return !(isDirectoryNoFollow(sourcePath) && pathIsInside(resolvedPath(destinationPath), resolvedPath(sourcePath)));
}

// A missing source and a null destination are logged; a refused overwrite or a failed copy returns
// false without a log entry here.
bool VTLFileSysCopyFile(const QString& sourcePath, const QString& destinationPath, bool overwrite)
{
    if (destinationPath.isNull()) {
        logError(__func__, __LINE__, QStringLiteral("Invalid target-path (null)"));
        return false;
    }
    if (!VTLFileSysFileExistsAtPath(sourcePath)) {
        logError(__func__, __LINE__, QStringLiteral("File missing at path %1").arg(sourcePath));
        return false;
    }
    return mayPutAt(sourcePath, destinationPath, overwrite) && copyIntoPlace(sourcePath, destinationPath, overwrite);
}

bool VTLFileSysCopyFileCreateIntermediate(const QString& sourcePath, const QString& destinationPath, bool overwrite)
{
    // The result isn't checked, because the copy that follows fails by itself when the parent
    // folder is missing.
    if (!destinationPath.isNull())
        VTLFileSysDirectoryExistsAtPath(parentPath(destinationPath), true);
    return VTLFileSysCopyFile(sourcePath, destinationPath, overwrite);
}

// ---- Moving ----

bool VTLFileSysMoveFile(const QString& sourcePath, const QString& destinationPath, bool overwrite)
{
    if (!VTLFileSysFileExistsAtPath(sourcePath) || destinationPath.isEmpty() ||
        !mayPutAt(sourcePath, destinationPath, overwrite))
        return false;
    // A rename is tried first, as it needs no copying of data.
    if (placeItem(sourcePath, destinationPath, overwrite))
        return true;
    // errno has to be read straight after placeItem, before another call can change it. Any error
    // but EXDEV ends the move with the source still in place.
    if (errno != EXDEV)
        return false;
    // Another file system: copy beside the destination, swap it in, then drop the source.
    if (!copyIntoPlace(sourcePath, destinationPath, overwrite))
        return false;
    // The source goes last, after the copy is in place. If its removal fails, the move returns
    // false although the destination is complete.
    return removeTree(sourcePath);
}

// ---- Folder copy ----

namespace {
// The state of one folder copy. visit() passes on paths relative to `source`, and a failure is
// noted in `result` while the walk goes on with the next entry.
struct FolderCopy {
    QString source;
    QString destination;
    bool overwrite;
    bool recursive;
    // Borrowed from the caller, which outlives this object; null means that everything is
    // accepted.
    const VTLFileSysCopyFilterBlock* filter;
    bool result = true;

    void visit(const QString& relative)
    {
        QVector<DirEntry> entries;
        if (!listDirectory(joinPath(source, relative), &entries)) {
            result = false;
            return;
        }
        for (const DirEntry& e : entries) {
            // Relative to the top folder: entry "c" found while visiting "a/b" becomes "a/b/c".
            const QString rel = joinPath(relative, e.name);
            const QString from = joinPath(source, rel);
            const QString to = joinPath(destination, rel);
            if (e.isDirectory) {
                // With a filter, `recursive` isn't consulted at this level: subfolders are offered
                // either way.
                if (filter) {
                    // An accepted folder becomes the root of a new copy, so the filter then sees
                    // paths relative to it: for "/s" and an accepted "a", the file "/s/a/b" is
                    // offered as "b" with source "/s/a".
                    if ((*filter)(source, destination, rel, true))
                        result = _VTLFileSysCopyFilesInDirectory(from, to, overwrite, recursive, *filter) && result;
                    else
                        visit(rel);  // not copied as a unit, its entries are still offered
                } else if (recursive) {
                    // The call stands left of `&& result` so that it still runs after an earlier
                    // failure.
                    result = _VTLFileSysCopyFilesInDirectory(from, to, overwrite, recursive, {}) && result;
                }
                continue;
            }
            // Without a filter the destination folder exists already. With one, a file may come
            // from a folder that was declined and so never created, hence the variant that makes
            // the parents.
            if (!filter)
                result = VTLFileSysCopyFile(from, to, overwrite) && result;
            else if ((*filter)(source, destination, rel, false))
                result = VTLFileSysCopyFileCreateIntermediate(from, to, overwrite) && result;
        }
    }
};
} // namespace

bool _VTLFileSysCopyFilesInDirectory(const QString& sourceFolder, const QString& destinationFolder, bool overwrite,
                                     bool recursive, const VTLFileSysCopyFilterBlock& filter)
{
    if (sourceFolder.isEmpty() || destinationFolder.isEmpty() || !VTLFileSysDirectoryExistsAtPath(sourceFolder, false))
        return false;
    // A destination inside the source would be listed and copied into itself. The test comes
    // before the destination is created, so a refusal leaves nothing behind.
    if (pathIsInside(resolvedPath(destinationFolder), resolvedPath(sourceFolder)))
        return false;
    if (!VTLFileSysDirectoryExistsAtPath(destinationFolder, true))
        return false;
    // An empty function becomes a null pointer, which visit() takes as no filter.
    FolderCopy copy{sourceFolder, destinationFolder, overwrite, recursive, filter ? &filter : nullptr};
    copy.visit(QStringLiteral(""));
    return copy.result;
}

bool VTLFileSysCopyFilesInDirectory(const QString& sourceFolder, const QString& destinationFolder, bool overwrite,
                                    bool recursive)
{
    return _VTLFileSysCopyFilesInDirectory(sourceFolder, destinationFolder, overwrite, recursive, {});
}

// Existing files are overwritten, and an empty filter makes this a full recursive copy.
bool VTLFileSysCopyFilesInDirectoryWithCallback(const QString& sourceFolder, const QString& destinationFolder,
                                                const VTLFileSysCopyFilterBlock& filter)
{
    return _VTLFileSysCopyFilesInDirectory(sourceFolder, destinationFolder, true, true, filter);
}

// ---- Byte-wise copy ----

bool VTLFileSysManageBytewiseCopyForPaths(const QString& sourcePath, const QString& destinationPath,
                                          const VTLFileSysByteCopierBlock& copier)
{
    if (!copier || !VTLFileSysFileExistsAtPath(sourcePath) || destinationPath.isEmpty())
        return false;
    // Writing through a link means writing its target.
    struct stat existing;
    // stat follows links, so a link whose target is missing counts as no destination.
    const bool destinationExists = stat(nativePath(destinationPath).constData(), &existing) == 0;
    const QString target = destinationExists ? resolvedPath(destinationPath) : destinationPath;
    if (destinationExists && S_ISDIR(existing.st_mode))
        return false;
    if (!VTLFileSysDirectoryExistsAtPath(parentPath(target), true))
        return false;

    // Only a regular file's bytes: a pipe or a device swapped in would block or never end.
    QFile in;
    if (!VTLFileSysOpenRegularFileForReading(sourcePath, in))
        return false;
    const QString temp = hiddenSiblingPath(target, "WORK");
    const QByteArray tempNative = nativePath(temp);
    const int fd = open(tempNative.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // fchmod isn't narrowed by the umask, unlike the mode given to open(). The mask 07777 drops
    // the file type bits.
    if (destinationExists)
        fchmod(fd, existing.st_mode & 07777);  // the replacement keeps the file's permissions
    QFile out;
    // The descriptor stays ours, so that it can be synced and its close() checked below.
    if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
        close(fd);
        unlink(tempNative.constData());
        return false;
    }
    bool ok = copier(in, out);
    // The order matters: flush empties QFile's buffer into the kernel, fsync brings it to disk,
    // and the rename comes after both. The old file stays untouched until then.
    ok = out.flush() && ok;
    ok = ok && fsync(fd) == 0;
    out.close();
    // close() stands first so that the descriptor is released after a failure too.
    ok = close(fd) == 0 && ok;
    in.close();
    if (!ok || !placeItem(temp, target, true)) {
        unlink(tempNative.constData());
        return false;
    }
    return true;
}

// ---- Hard links ----

bool VTLFileSysHardLinkFile(const QString& linkPath, const QString& sourcePath, bool overwrite)
{
    if (!VTLFileSysFileExistsAtPath(sourcePath) || linkPath.isEmpty())
        return false;
    const QByteArray source = nativePath(sourcePath);
    if (!VTLFileSysFileExistsAtPath(linkPath))
        return link(source.constData(), nativePath(linkPath).constData()) == 0;
    if (!overwrite)
        return false;
    // Link under a hidden name and rename over the old item, which stays until then.
    const QByteArray temp = nativePath(hiddenSiblingPath(linkPath, "WORK"));
    // link() refuses a name that is taken, so an existing item can't be replaced with it directly.
    if (link(source.constData(), temp.constData()) != 0)
        return false;
    if (rename(temp.constData(), nativePath(linkPath).constData()) != 0) {
        unlink(temp.constData());
        return false;
    }
    return true;
}

// Folders are created anew and files are linked, so both trees share the files' data: a write in
// place through one shows in the other. The prefix goes on file names alone: with "x_",
// "sub/a.txt" is linked as "sub/x_a.txt". After a failure the callback still handles the entries
// that follow.
bool VTLFileSysCreateHardlinkedRecursiveCopyOfDirectory(const QString& destinationFolder, const QString& sourceFolder,
                                                        const QString& fileNamePrefix)
{
    if (!VTLFileSysDirectoryExistsAtPath(sourceFolder, false) || !VTLFileSysDirectoryExistsAtPath(destinationFolder, true))
        return false;
    bool result = true;
    VTLFileSysIterateOverDirectoryContentsRecursiveWithBlock(
        QUrl::fromLocalFile(sourceFolder), QStringLiteral(""),
        [&](const QUrl& itemURL, const QString& name, const QString& relativePath, bool isDirectory) {
            const QString folder = joinPath(destinationFolder, relativePath);
            if (isDirectory)
                result = VTLFileSysDirectoryExistsAtPath(joinPath(folder, name), true) && result;
            else
                result = VTLFileSysHardLinkFile(joinPath(folder, fileNamePrefix + name), itemURL.toLocalFile(), true) &&
                         result;
        });
    return result;
}
