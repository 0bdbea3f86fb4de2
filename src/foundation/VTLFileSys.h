// VTLFileSys: the system's one layer over the file system. Free functions without state of their
// own: tests, names, attributes and locations of items; walking, copying, moving, linking and
// deleting them; families that rename or remove items by a name prefix.
//
// Paths are strings (a null QString stands for "no path"), locations are file URLs; a function
// that takes a URL works on its path. No function throws or returns an error object: failures
// come back as false, 0, -1 or a null/empty result.
//
// Items are replaced the safe way: a copy or move over an existing item is built under a hidden
// temporary name in the target's folder and renamed into place only when complete, so a failure
// leaves the old item where it was. Deleting moves an item aside to a hidden sibling (same file
// system, so the move is one rename) before removing it.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <cstdint>
#include <functional>

// Name prefixes of items that stand under a temporary name (both begin with "." and so are hidden).
extern const QString kVTLFileSysTempItemRenamePrefix;        // ".VANTOLO_TEMP_FILE_"
extern const QString kVTLFileSysTempCopiedItemRenamePrefix;  // ".VANTOLO_TEMP_COPIED_FILE_"
// A file written aside under this prefix and renamed over its target once complete; it may vanish
// at any moment and is never a document's content.
extern const QString kVTLFileSysInProgressWritePrefix;  // ".vtl-"

// Keys of the attribute dictionary of VTLFileSysAttributesForFileAtPath (the platform's names).
extern const QString kVTLFileTypeKey;                  // "NSFileType": one of the type values below
extern const QString kVTLFileSizeKey;                  // "NSFileSize": qint64
extern const QString kVTLFileModificationDateKey;      // "NSFileModificationDate": QDateTime
extern const QString kVTLFileCreationDateKey;          // "NSFileCreationDate": QDateTime, when known
extern const QString kVTLFilePosixPermissionsKey;      // "NSFilePosixPermissions": int (mode & 07777)
extern const QString kVTLFileReferenceCountKey;        // "NSFileReferenceCount": qint64 (hard links)
extern const QString kVTLFileOwnerAccountIDKey;        // "NSFileOwnerAccountID": uint
extern const QString kVTLFileGroupOwnerAccountIDKey;   // "NSFileGroupOwnerAccountID": uint
extern const QString kVTLFileSystemNumberKey;          // "NSFileSystemNumber": quint64 (device)
extern const QString kVTLFileSystemFileNumberKey;      // "NSFileSystemFileNumber": quint64 (inode)
extern const QString kVTLFileTypeRegular;              // "NSFileTypeRegular"
extern const QString kVTLFileTypeDirectory;            // "NSFileTypeDirectory"
extern const QString kVTLFileTypeSymbolicLink;         // "NSFileTypeSymbolicLink"
extern const QString kVTLFileTypeSocket;               // "NSFileTypeSocket"
extern const QString kVTLFileTypeCharacterSpecial;     // "NSFileTypeCharacterSpecial"
extern const QString kVTLFileTypeBlockSpecial;         // "NSFileTypeBlockSpecial"
extern const QString kVTLFileTypeUnknown;              // "NSFileTypeUnknown" (named pipes too)

// ---- Tests and comparisons ----

// True when anything (file, directory, also a symbolic link) stands at the path.
bool VTLFileSysFileExistsAtPath(const QString& path);
// True when a directory exists at the path (a link to one counts). When nothing exists there and
// `create` is set, creates it with all missing parents and answers whether that worked. A file
// at the path answers false and nothing is created: callers need a directory there.
bool VTLFileSysDirectoryExistsAtPath(const QString& path, bool create);
// False only for a directory that can be opened and holds an entry; true for a missing path, a
// file or an unreadable directory.
bool VTLFileSysDirectoryIsEmptyAtPath(const QString& path);
// Both null: true; one null: false; else the standardised paths (tilde expanded, "." and ".."
// and redundant separators removed) compared locale-aware.
bool VTLFileSysPathsAreEqual(const QString& path1, const QString& path2);

// ---- Names ----

// An upper-case UUID string (36 characters, groups 8-4-4-4-12).
QString VTLUUIDString();
// `directory` with a new UUID appended as last component; the bare UUID for a null directory.
QString VTLFileSysUniqueFileInParentDirectory(const QString& directory);
// Five upper-case hexadecimal digits.
QString VTLUniqueBlobString();
// The first item (depth first, directories before their contents) below `directory` whose name
// is `fileName`, as `directory` joined with its relative path; null when none.
QString VTLFileSysFindFirstFileInDirectoryWithFilename(const QString& directory, const QString& fileName);

// ---- Flags ----
// Backup exclusion, hidden extensions and a hidden flag apart from the name do not exist on this
// platform; these do nothing (hidden items are those whose names begin with ".").
void VTLFileSysSetFileShouldBackupFlagAtURL(const QUrl& url, bool shouldBackup);
void VTLFileSysSetFileExtensionHiddenAtURL(const QUrl& url, bool hidden);
void VTLFileSysSetFileIsHiddenFromUserAtURL(const QUrl& url, bool hidden);

// ---- Sizes, attributes and dates ----

// Size in bytes (links followed); 0 for a null path or when the status cannot be read.
int64_t VTLFileSysGetFileSizeForPath(const QString& path);
int64_t VTLFileSysGetFileSizeForURL(const QUrl& url);
// The item's attributes (final link not followed); an empty map for a null path or on failure.
QVariantMap VTLFileSysAttributesForFileAtPath(const QString& path);
// The modification date; invalid when unknown.
QDateTime VTLFileSysModificationDateForFileAtPath(const QString& path);
// Seconds since the last modification; for an unknown item the (huge) number of seconds from now
// to the distant future (year 4001), so "older than a limit" holds for it.
double VTLFileSysSecondsSinceLastModificationOfFileAtPath(const QString& path);
// Resource forks do not exist on this platform: 0 for an empty URL, else -1 (no fork).
int64_t VTLFileSysGetSizeOfResourceForkAtURL(const QUrl& url);
// Always null: there is no resource fork.
QByteArray VTLFileSysGetResourceForkAtURL(const QUrl& url);

// ---- Permission strings ("drwxr-xr-x") ----

// 0 for a null string or one that is not 10 characters after trimming.
uint16_t VTLFileSysStatModeFromLsStyleString(const QString& string);
// Type letter "?" for unknown file-type bits.
QString VTLFileSysLsStyleStringFromStatMode(uint16_t mode);

// ---- Locations ----

enum class VTLSearchPathDirectory {
    ApplicationSupport,  // per-user application data (~/.local/share)
    Caches,
    Documents,
    Desktop,
    Downloads,
    Pictures,
    Movies,
    Music,
};

QUrl VTLFileSysFirstURLForUserSearchPath(VTLSearchPathDirectory directory);
QUrl VTLFileSysUserApplicationSupportURL();
QString VTLFileSysUserApplicationSupportDirectory();
QString VTLTemporaryDirectory();
QUrl VTLTemporaryDirectoryURL();
// A new unique path in the temporary directory; nothing is created.
QUrl VTLTemporaryUniqueDirectoryURL();
// The mounted volumes (pseudo and hidden file systems left out).
QList<QUrl> VTLFileSysMountPointURLs();
// The mount point of the volume that holds `path` (relative paths are resolved against the
// current directory; a missing path by its nearest existing ancestor). The volume is found by
// device number, so a path that only shares a string prefix with a mount point is not on it.
QString VTLFileSysMountPointForPath(const QString& path);
// True when both paths (or their nearest existing ancestors) lie on the same device; hard links
// are possible only then.
bool VTLFileSysPathsAreOnSameVolume(const QString& path1, const QString& path2);

// ---- Walking ----

using VTLFileSysFlatWalkBlock = std::function<void(const QUrl& itemURL, const QString& name, bool isDirectory)>;
// `relativePath` is the item's folder relative to the walk's start: null when the walk was
// started with a null relative path, else that path joined with the folders in between.
using VTLFileSysTreeWalkBlock =
    std::function<void(const QUrl& itemURL, const QString& name, const QString& relativePath, bool isDirectory)>;
// Answers whether the entry is copied.
using VTLFileSysCopyFilterBlock = std::function<bool(const QString& sourceFolder, const QString& destinationFolder,
                                                     const QString& relativePath, bool isDirectory)>;
// Copies from the open source to the open (empty) destination; answers success.
using VTLFileSysByteCopierBlock = std::function<bool(QFile& readHandle, QFile& writeHandle)>;

// Every item directly inside the directory, hidden ones included, sorted by name. A symbolic link
// is never a directory here, so walks do not follow links.
void VTLFileSysIterateOverDirectoryContentsWithBlock(const QUrl& directoryURL, const VTLFileSysFlatWalkBlock& block);
// The whole tree: a directory's own call comes before its contents; a callback that renames or
// deletes the directory it is called for leaves its contents unvisited.
void VTLFileSysIterateOverDirectoryContentsRecursiveWithBlock(const QUrl& directoryURL, const QString& relativePath,
                                                              const VTLFileSysTreeWalkBlock& block);

// ---- Deleting and moving ----

// Moves the item aside (hidden sibling) and removes it there; false when nothing exists or the
// move or the removal fails. The item's path is free whenever the move succeeded.
bool VTLFileSysSafeDeleteFileAtPath(const QString& path);
// Moves the item aside at once and removes it in the background.
void VTLFileSysAsynchronousDeleteFileAtPath(const QString& path);
// Removes, in the background, the items a deletion moved aside in `folder` and never finished (its
// process ended): those set aside at least `minimumAgeSeconds` ago (by their change time), so that
// an item parked by a replacement still running (put back if its swap fails) is never taken.
// Items set aside keep the name they had: those whose name `ownerIsIdle` answers YES for (its
// owner holds no replacement now) go at once. An item this process removes already is left to
// that removal.
void VTLFileSysRemoveUnfinishedDeletionsInFolder(const QString& folder, int minimumAgeSeconds = 600,
                                                 const std::function<bool(const QString& name)>& ownerIsIdle = {});
// The name an item set aside for deletion had (entry name ".VANTOLO_TEMP_DELETE_<UUID>_<name>");
// null for other entries and for items set aside without their name.
QString VTLFileSysNameOfUnfinishedDeletion(const QString& entryName);
// False when the source is missing, or something is at the destination and `overwrite` is off.
// Replacing keeps the old destination until the moved item is in place; across file systems the
// item is copied and then removed from its source.
bool VTLFileSysMoveFile(const QString& sourcePath, const QString& destinationPath, bool overwrite);

// ---- Copying ----

// Copies a file, link or directory tree (permissions and modification times kept, set-id bits
// dropped). False for a null destination or a missing source (both logged), an existing
// destination without `overwrite`, or a destination inside the copied directory.
bool VTLFileSysCopyFile(const QString& sourcePath, const QString& destinationPath, bool overwrite);
// The same after making the destination's folder.
bool VTLFileSysCopyFileCreateIntermediate(const QString& sourcePath, const QString& destinationPath, bool overwrite);
// Copies the contents of a folder into another (made when missing). Without `recursive` only the
// files directly inside are copied. True when every copy succeeded.
bool VTLFileSysCopyFilesInDirectory(const QString& sourceFolder, const QString& destinationFolder, bool overwrite,
                                    bool recursive);
// The same with a filter, overwriting: an accepted folder is copied with the same filter (its
// entries offered relative to it); a refused folder's entries are still offered one by one, and
// an accepted file inside gets its folders made.
bool VTLFileSysCopyFilesInDirectoryWithCallback(const QString& sourceFolder, const QString& destinationFolder,
                                                const VTLFileSysCopyFilterBlock& filter);
bool _VTLFileSysCopyFilesInDirectory(const QString& sourceFolder, const QString& destinationFolder, bool overwrite,
                                     bool recursive, const VTLFileSysCopyFilterBlock& filter);
// Hands the open source and an empty destination file (0644 when new) to `copier`. The bytes go to
// a hidden temporary file that replaces the destination only when the copier succeeded, after
// being forced to disk; on failure the destination is left as it was.
bool VTLFileSysManageBytewiseCopyForPaths(const QString& sourcePath, const QString& destinationPath,
                                          const VTLFileSysByteCopierBlock& copier);

// ---- Files from outside (imports): regular files only, never a blocking open ----

// Opens `path` (links followed) for reading without waiting in the open itself: a named pipe, a
// device or a folder is refused on the descriptor that was opened, so a path swapped for one after
// an earlier check is refused too. The descriptor (blocking reads again, close-on-exec), or -1 with
// `err` set (EISDIR for a folder, ENODEV for anything else that is no regular file).
int VTLFileSysOpenRegularFileForReading(const QString& path, int* err = nullptr);
// The same, opened in `file` (which then owns the descriptor).
bool VTLFileSysOpenRegularFileForReading(const QString& path, QFile& file, int* err = nullptr);

// A file from outside opened and checked that way, held open for libraries that can only open a
// path (image decoders, PDF and font readers): `path()` is a link of the file's own name, in a
// folder of this process's own, to the open descriptor (/proc/self/fd/<n>), so whatever is read
// through it is the checked file even when its path now names a pipe or another file.
class VTLFileSysCheckedFile
{
public:
    explicit VTLFileSysCheckedFile(const QString& path);
    ~VTLFileSysCheckedFile();
    VTLFileSysCheckedFile(const VTLFileSysCheckedFile&) = delete;
    VTLFileSysCheckedFile& operator=(const VTLFileSysCheckedFile&) = delete;

    bool isOpen() const { return m_fd >= 0 && !m_path.isEmpty(); }
    // Why it is not open (as VTLFileSysOpenRegularFileForReading sets it).
    int error() const { return m_error; }
    QString path() const { return m_path; }

private:
    int m_fd = -1;
    int m_error = 0;
    QString m_folder;
    QString m_path;
};

// ---- Items of folders from outside (packages): links never followed ----

// Opens `relativePath` below `root` (components "." and ".." refused) with `flags` (O_CREAT
// allowed, mode 0644); no component below the root may be a symbolic link. The descriptor, or -1
// with `err` set (ELOOP when a link stood in the way).
int VTLFileSysOpenBelowRoot(const QString& root, const QString& relativePath, int flags, int* err = nullptr);
// The bytes of a regular file below `root` opened that way (without waiting in the open); null
// with `err` set on failure (EFBIG when it holds more than `maxSize` bytes, also when it grows while
// read; -1: no limit; EISDIR for a folder, ENODEV for anything else that is no regular file).
QByteArray VTLFileSysReadFileBelowRoot(const QString& root, const QString& relativePath, int* err = nullptr,
                                       int64_t maxSize = -1);
// Writes `data` to a hidden temporary file in the folder of `path`, syncs it (unless `sync` is off:
// the caller syncs a whole batch later) and renames it over `path`: a link standing at `path` is
// replaced, never written through. False with `err` set.
bool VTLFileSysWriteFileAtomically(const QString& path, const QByteArray& data, int* err = nullptr, bool sync = true);

// ---- Hard links ----

// A hard link to `sourcePath` at `linkPath`; an existing item there is replaced only with
// `overwrite` (atomically).
bool VTLFileSysHardLinkFile(const QString& linkPath, const QString& sourcePath, bool overwrite);
// Recreates the source tree under the destination with every file hard-linked (named with
// `fileNamePrefix` before its name when given).
bool VTLFileSysCreateHardlinkedRecursiveCopyOfDirectory(const QString& destinationFolder, const QString& sourceFolder,
                                                        const QString& fileNamePrefix = QString());

// ---- Prefix families (whole tree below the folder) ----

// Deletes every file (directories are kept) whose name begins with none of the prefixes; false at
// once for an empty list.
bool VTLFileSysRemoveAllFilesWithoutPrefixInFolderRecursive(const QString& folder, const QStringList& prefixes);
// Deletes every item, file or directory, whose name begins with the prefix.
bool VTLFileSysRemoveFilesWithPrefixInFolderRecursive(const QString& folder, const QString& prefix);
// Renames every file to the prefix followed by its name; a taken target is replaced only with
// `overwrite`, else the file is left alone. True when every attempted rename succeeded.
bool VTLFileSysRenameAllFilesByAddingPrefixInFolderRecursive(const QString& folder, const QString& prefix,
                                                             bool overwrite);
// Renames every item whose name begins with one of the prefixes (the first that matches) to its
// name without it; true when at least one rename succeeded. With `overwrite` the item replaces
// the target in one step.
bool VTLFileSysRenameFilesByRemovingPrefixInFolderRecursive(const QString& folder, const QStringList& prefixes,
                                                            bool overwrite);
bool _VTLFileSysRenameFileByRemovingPrefix(const QString& itemPath, const QString& prefix, bool overwrite);

// ---- Size ----

// Size of a file, or the sum of the sizes of all files below a directory; `fileCounter` (never
// reset) grows by one per file. 0 for an empty URL or a missing item.
int64_t VTLFileSysGetDirectorySize(const QUrl& url, uint64_t* fileCounter = nullptr);
