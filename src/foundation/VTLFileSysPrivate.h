// Internal helpers shared by the VTLFileSys sources and the parallel directory copy: native
// paths, directory listing, making and removing trees, hidden work names and the safe
// replacement of an item by another.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>
#include <cstdint>
#include <sys/stat.h>

namespace VTLFileSysInternal {

// The path in the file system's encoding.
inline QByteArray nativePath(const QString& path) { return QFile::encodeName(path); }

// Joins a folder and a relative path or name ("" folder gives the name alone).
QString joinPath(const QString& folder, const QString& name);
// The folder part of a path ("." for a bare name).
QString parentPath(const QString& path);

struct DirEntry {
    QString name;
    bool isDirectory = false;  // a real directory, never a link to one
};
// The entries of a directory besides "." and "..", sorted by name; false when it can't be read.
bool listDirectory(const QString& path, QVector<DirEntry>* entries);

// mkdir -p; true when a directory stands at the path afterwards. Sets errno on failure.
bool makePath(const QString& path);
// Removes a file, link or whole tree (links are never followed). True when nothing is left.
bool removeTree(const QString& path);

// A new hidden name in the same folder as `path`, for work in progress (`kind` "WORK") or items
// on their way out ("DELETE"). Same folder means same file system, so renames stay atomic.
QString hiddenSiblingPath(const QString& path, const char* kind);

// Puts the item at `from` at `to`. When something stands at `to` it is replaced only if
// `replace` is set: two non-directories swap in one rename; otherwise the old item is moved
// aside first and put back if the second rename fails. On failure nothing at `to` changed and
// errno tells why.
bool placeItem(const QString& from, const QString& to, bool replace);

// Copies one regular file's bytes (reflink, in-kernel copy or read/write) from `sourceFd` to
// `destinationFd` from the current offsets; false with errno set on failure.
bool copyFileData(int sourceFd, int destinationFd, int64_t size);
// Recreates the link `source` (whose status is given) at `destination` with its times; false
// with errno set on failure.
bool copySymbolicLink(const QByteArray& source, const QByteArray& destination, const struct stat& status);
// Gives a new item the source's permission bits (never set-user/group-ID) and modification time.
void applyModeAndTimes(int fd, const struct stat& sourceStatus);

// True when `path` is `ancestor` or lies below it, compared by path components.
bool pathIsInside(const QString& path, const QString& ancestor);
// The absolute, cleaned path (relative paths resolved against the current directory).
QString absoluteCleanPath(const QString& path);
// The absolute path with links resolved as far as it exists (the missing rest appended).
QString resolvedPath(const QString& path);

// Logs an error of the file layer through the logging entry point.
void logError(const char* function, int line, const QString& message);

} // namespace VTLFileSysInternal
