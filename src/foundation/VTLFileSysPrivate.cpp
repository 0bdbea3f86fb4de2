/*
 * Path arithmetic and low-level file operations on POSIX and Linux calls, shared by the copy code.
 * The path helpers work on text, except resolvedPath(), which asks the file system. The operations
 * return false on failure and pass the cause through errno, so some steps save errno before they
 * clean up. File data is copied by the cheapest way that works: shared blocks, then data runs only
 * for files with holes, then a copy inside the kernel, and finally a plain read and write loop.
 */
#include "foundation/VTLFileSysPrivate.h"

#include "foundation/VTLFileSys.h"
#include "foundation/VTLLog.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace VTLFileSysInternal {

// An empty side adds no slash: "" and "a" give "a", "a" and "" give "a", "/" and "a" give "/a".
// Walks rely on this to use "" for their root.
QString joinPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return name;
    if (name.isEmpty())
        return folder;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

// Works on the cleaned text: "/a/b/" gives "/a", "/a" gives "/", and a bare "a" gives ".".
QString parentPath(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    const int slash = clean.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    if (slash == 0)
        return QStringLiteral("/");
    return clean.left(slash);
}

// Appends to entries without clearing it and then sorts the whole vector, so callers should pass
// an empty one.
bool listDirectory(const QString& path, QVector<DirEntry>* entries)
{
    const QByteArray native = nativePath(path);
    DIR* dir = opendir(native.constData());
    if (!dir)
        return false;
    const int dirFd = dirfd(dir);
    while (struct dirent* e = readdir(dir)) {
        const char* n = e->d_name;
        // Drops only "." and ".."; other names with a leading dot are kept.
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        bool isDir = e->d_type == DT_DIR;
        // Some file systems don't fill in the type. The link itself is looked at, so a link to a
        // folder isn't marked as a folder in either case.
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            isDir = fstatat(dirFd, n, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        entries->append({QFile::decodeName(n), isDir});
    }
    closedir(dir);
    // A stable order makes walks (and "the first match") repeatable.
    std::sort(entries->begin(), entries->end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return true;
}

bool makePath(const QString& path)
{
    const QString clean = absoluteCleanPath(path);
    struct stat st;
    if (stat(nativePath(clean).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        errno = ENOTDIR;
        return false;
    }
    // Starts after the leading slash. For "/a/b" the first round makes "/a" and moves to 3; the
    // second finds no slash, makes "/a/b" and moves to 5, past the length of 4.
    int from = 1;
    while (from <= clean.size()) {
        int slash = clean.indexOf(QLatin1Char('/'), from);
        if (slash < 0)
            slash = clean.size();
        const QByteArray part = nativePath(clean.left(slash));
        if (mkdir(part.constData(), 0777) != 0) {
            // Saved because the stat() below may overwrite it. A failed mkdir() is fine as long as
            // a folder stands there, whatever the reason given.
            const int err = errno;
            // Another thread may make the same folder at the same time.
            if (!(stat(part.constData(), &st) == 0 && S_ISDIR(st.st_mode))) {
                errno = err == EEXIST ? ENOTDIR : err;
                return false;
            }
        }
        from = slash + 1;
    }
    return true;
}

// Links inside the tree are removed, not followed, and a path that doesn't exist counts as
// success. The error_code form reports failures without throwing.
bool removeTree(const QString& path)
{
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(nativePath(path).toStdString()), ec);
    if (ec) {
        errno = ec.value();
        return false;
    }
    return true;
}

// Only makes up a name; nothing is created. The name lies in the same folder as path, so a rename
// between the two needn't cross file systems, and the UUID keeps parallel callers apart.
QString hiddenSiblingPath(const QString& path, const char* kind)
{
    QString name = QStringLiteral(".VANTOLO_TEMP_%1_%2").arg(QLatin1String(kind), VTLUUIDString());
    // An item set aside for deletion keeps its own name after the UUID, so that whoever owns it
    // (a package beside it) can tell it is free to go without waiting (when the name fits).
    if (qstrcmp(kind, "DELETE") == 0) {
        const QString own = QDir::cleanPath(path).section(QLatin1Char('/'), -1);
        const QString named = name + QLatin1Char('_') + own;
        // The limit is for the encoded bytes, not for characters. With a longer name the plain
        // UUID form is used.
        if (!own.isEmpty() && nativePath(named).size() <= 255)
            name = named;
    }
    return joinPath(parentPath(path), name);
}

// Moves from to to by renaming, so both must be on one file system. An existing item is replaced
// only when replace is true, otherwise the call fails with EEXIST.
bool placeItem(const QString& from, const QString& to, bool replace)
{
    const QByteArray src = nativePath(from);
    const QByteArray dst = nativePath(to);
    struct stat toStatus;
    if (lstat(dst.constData(), &toStatus) != 0) {
        if (errno != ENOENT)
            return false;
        // Never clobber an item that appeared meanwhile.
        if (renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
            return true;
        // These two mean that the kernel or the file system doesn't know the flag; only then is a
        // plain rename tried.
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        return rename(src.constData(), dst.constData()) == 0;
    }
    if (!replace) {
        errno = EEXIST;
        return false;
    }
    struct stat fromStatus;
    if (lstat(src.constData(), &fromStatus) != 0)
        return false;
    if (!S_ISDIR(fromStatus.st_mode) && !S_ISDIR(toStatus.st_mode))
        return rename(src.constData(), dst.constData()) == 0;  // atomic replacement
    // A directory can't be renamed over a non-empty one: park the old item, put it back on failure.
    const QString aside = hiddenSiblingPath(to, "DELETE");
    const QByteArray asideNative = nativePath(aside);
    if (rename(dst.constData(), asideNative.constData()) != 0)
        return false;
    if (rename(src.constData(), dst.constData()) != 0) {
        // Kept over the rename that puts the old item back, so the caller learns why the placement
        // failed.
        const int err = errno;
        rename(asideNative.constData(), dst.constData());
        errno = err;
        return false;
    }
    // The new item is already in place, so a failed removal doesn't make the call fail.
    removeTree(aside);
    return true;
}

// Copies the data runs of a file with holes and leaves the holes out; the size makes the rest.
static bool copySparseFileData(int sourceFd, int destinationFd, int64_t size)
{
    std::unique_ptr<char[]> buffer;
    // Example: 1 MiB with data only from 4096 to 8192. SEEK_DATA gives 4096, SEEK_HOLE 8192, that
    // run is copied and offset becomes 8192; the next SEEK_DATA fails with ENXIO, and ftruncate()
    // sets the full size.
    for (off_t offset = 0; offset < size;) {
        const off_t data = lseek(sourceFd, offset, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break;  // only a hole is left
            return false;
        }
        const off_t hole = lseek(sourceFd, data, SEEK_HOLE);
        const off_t end = hole < 0 ? size : std::min<off_t>(hole, size);
        for (off_t at = data; at < end;) {
            // Explicit offsets are used because lseek() above moves the source's position while
            // the destination's stays where it was.
            loff_t in = at, out = at;
            ssize_t n = copy_file_range(sourceFd, &in, destinationFd, &out, size_t(end - at), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                // Not across these file systems: through a buffer.
                if (!buffer)
                    buffer.reset(new char[1 << 20]);
                n = pread(sourceFd, buffer.get(), size_t(std::min<off_t>(end - at, 1 << 20)), at);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n > 0 && pwrite(destinationFd, buffer.get(), size_t(n), at) != n)
                    return false;
            }
            if (n < 0)
                return false;
            if (n == 0)
                break;  // shorter than it was
            at += n;
        }
        // Moves on by at least one byte, so the loop ends even when the file has grown and its
        // next data starts beyond size.
        offset = std::max(end, data + 1);
    }
    return ftruncate(destinationFd, size) == 0;
}

// Expects both descriptors at position 0 and an empty destination. Past the first two attempts
// size is no longer used: data is copied until the source ends.
bool copyFileData(int sourceFd, int destinationFd, int64_t size)
{
    // A reflink shares the blocks on file systems that can (btrfs, xfs); others refuse at once.
    if (size > 0 && ioctl(destinationFd, FICLONE, sourceFd) == 0)
        return true;
    // Fewer blocks than bytes: holes, kept as holes rather than written as zeros.
    struct stat status;
    // st_blocks counts units of 512 bytes: 8 blocks are 4096 bytes, so a file of 1 MiB with 8
    // blocks has holes.
    if (size > 0 && fstat(sourceFd, &status) == 0 && int64_t(status.st_blocks) * 512 < size)
        return copySparseFileData(sourceFd, destinationFd, size);
    bool inKernel = true;
    bool copiedAny = false;
    for (;;) {
        if (inKernel) {
            const ssize_t n = copy_file_range(sourceFd, nullptr, destinationFd, nullptr, size_t(1) << 30, 0);
            if (n > 0) {
                copiedAny = true;
                continue;
            }
            if (n == 0)
                return true;
            if (errno == EINTR)
                continue;
            // These errors on the first call mean that the kernel can't copy between these two
            // files. Once something has been copied, an error is taken as a real failure.
            if (!copiedAny && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                               errno == EPERM || errno == ETXTBSY)) {
                inKernel = false;
                continue;
            }
            return false;
        }
        static constexpr size_t kBufferSize = 1 << 20;
        std::unique_ptr<char[]> buffer(new char[kBufferSize]);
        for (;;) {
            const ssize_t n = read(sourceFd, buffer.get(), kBufferSize);
            if (n == 0)
                return true;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            ssize_t done = 0;
            // write() may take only part of the buffer, so the rest is offered again.
            while (done < n) {
                const ssize_t w = write(destinationFd, buffer.get() + done, size_t(n - done));
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    return false;
                }
                // Without this a write() that takes nothing would repeat forever.
                if (w == 0) {
                    errno = EIO;
                    return false;
                }
                done += w;
            }
        }
    }
}

// The target text is copied as it stands, so a relative link is resolved from its new place. The
// destination must not exist yet, since symlink() doesn't replace.
bool copySymbolicLink(const QByteArray& source, const QByteArray& destination, const struct stat& status)
{
    // One byte more than the expected length shows a change: for a length of 5 the buffer has 6
    // bytes, so 5 is accepted, while 6 means the link got longer.
    QByteArray target(int(status.st_size) + 1, Qt::Uninitialized);
    const ssize_t n = readlink(source.constData(), target.data(), size_t(target.size()));
    if (n < 0)
        return false;
    if (n >= target.size()) {
        errno = EIO;  // changed while we read it
        return false;
    }
    target.truncate(int(n));
    if (symlink(target.constData(), destination.constData()) != 0)
        return false;
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    utimensat(AT_FDCWD, destination.constData(), times, AT_SYMLINK_NOFOLLOW);
    return true;
}

void applyModeAndTimes(int fd, const struct stat& sourceStatus)
{
    // The mask drops set-user-ID and set-group-ID and keeps the sticky bit: 04755 becomes 0755,
    // 01777 stays. Failures here and below are ignored.
    fchmod(fd, sourceStatus.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO | S_ISVTX));
    const struct timespec times[2] = {sourceStatus.st_atim, sourceStatus.st_mtim};
    futimens(fd, times);
}

// Compares text only, so both paths should be absolute and clean.
bool pathIsInside(const QString& path, const QString& ancestor)
{
    if (path == ancestor || ancestor == QLatin1String("/"))
        return true;
    // The slash test keeps "/a/bc" from counting as inside "/a/b". Equal paths have returned
    // already, so path is longer than ancestor here and the index is valid.
    return path.startsWith(ancestor) && path.at(ancestor.size()) == QLatin1Char('/');
}

QString absoluteCleanPath(const QString& path)
{
    if (path.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(path);
    return QDir::cleanPath(QDir::currentPath() + QLatin1Char('/') + path);
}

// realpath() needs an existing path, so names are cut off the end until one resolves and are then
// put back. With /l linking to /m and no x inside, "/l/x/y" tries "/l/x" and "/l", gets "/m" and
// returns "/m/x/y".
QString resolvedPath(const QString& path)
{
    QString existing = absoluteCleanPath(path);
    QString rest;
    for (;;) {
        char buffer[PATH_MAX];
        if (realpath(nativePath(existing).constData(), buffer))
            return joinPath(QFile::decodeName(buffer), rest);
        // Nothing is left to cut off, so the cleaned but unresolved path is returned.
        if (existing == QLatin1String("/"))
            return absoluteCleanPath(path);
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        rest = joinPath(existing.mid(slash + 1), rest);
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
}

void logError(const char* function, int line, const QString& message)
{
    // The message goes in as an argument, which keeps a percent sign in a path out of the format
    // string.
    VTLLogHelper::logLevel(1, 1, 0, __FILE__, function, line, QStringLiteral("%@"), {message});
}

} // namespace VTLFileSysInternal
