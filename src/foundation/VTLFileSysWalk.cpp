// Walking of the VTLFileSys family: flat and tree walks, the tree size and the families that
// remove or rename items by a name prefix.
#include "foundation/VTLFileSys.h"

#include "foundation/VTLFileSysPrivate.h"

using namespace VTLFileSysInternal;

// The whole listing is read before the first call, so the block may rename or remove entries; one
// it removed is still reported from that list. An unreadable folder ends the walk without a call.
void VTLFileSysIterateOverDirectoryContentsWithBlock(const QUrl& directoryURL, const VTLFileSysFlatWalkBlock& block)
{
    const QString folder = directoryURL.toLocalFile();
    QVector<DirEntry> entries;
    if (!block || folder.isEmpty() || !listDirectory(folder, &entries))
        return;
    for (const DirEntry& e : entries)
        block(QUrl::fromLocalFile(joinPath(folder, e.name)), e.name, e.isDirectory);
}

// Goes depth first: an item is reported before its content, and `relativePath` names the folder
// that holds the item, not the item itself. A directory the block has just deleted is still
// descended into, but its listing then fails and that branch ends quietly.
static void walkTree(const QString& folder, const QString& relativePath, const VTLFileSysTreeWalkBlock& block)
{
    // The listing is taken before any callback runs, so items renamed by a callback are not
    // visited again under their new names.
    QVector<DirEntry> entries;
    if (!listDirectory(folder, &entries))
        return;
    for (const DirEntry& e : entries) {
        const QString path = joinPath(folder, e.name);
        block(QUrl::fromLocalFile(path), e.name, relativePath, e.isDirectory);
        // A null `relativePath` stays null at every depth. An empty but non-null one grows: the
        // entries of folder "a" get "a", those of folder "b" in it get "a/b".
        if (e.isDirectory)
            walkTree(path, relativePath.isNull() ? QString() : joinPath(relativePath, e.name), block);
    }
}

void VTLFileSysIterateOverDirectoryContentsRecursiveWithBlock(const QUrl& directoryURL, const QString& relativePath,
                                                              const VTLFileSysTreeWalkBlock& block)
{
    const QString folder = directoryURL.toLocalFile();
    if (!block || folder.isEmpty())
        return;
    walkTree(folder, relativePath, block);
}

// Adds to `fileCounter` without clearing it, so one counter can collect several calls; the caller
// must set its start value. Directories met in the walk add neither size nor count.
int64_t VTLFileSysGetDirectorySize(const QUrl& url, uint64_t* fileCounter)
{
    const QString path = url.toLocalFile();
    if (path.isEmpty() || !VTLFileSysFileExistsAtPath(path))
        return 0;
    QVector<DirEntry> probe;
    // A directory that can't be listed is taken like a file: counted once, with its own size.
    if (!VTLFileSysDirectoryExistsAtPath(path, false) || !listDirectory(path, &probe)) {
        if (fileCounter)
            ++*fileCounter;
        return VTLFileSysGetFileSizeForPath(path);
    }
    int64_t size = 0;
    walkTree(path, QString(), [&](const QUrl& itemURL, const QString&, const QString&, bool isDirectory) {
        if (isDirectory)
            return;
        if (fileCounter)
            ++*fileCounter;
        size += VTLFileSysGetFileSizeForURL(itemURL);
    });
    return size;
}

// ---- Prefix families ----

// Deletes every item below the folder that `matches` (name, is-directory); true when every such
// deletion succeeded.
static bool removeMatching(const QString& folder, const std::function<bool(const QString&, bool)>& matches)
{
    bool result = true;
    walkTree(folder, QString(), [&](const QUrl& itemURL, const QString& name, const QString&, bool isDirectory) {
        // The deletion stands left of `&&`, so it still runs after an earlier one failed.
        if (matches(name, isDirectory))
            result = VTLFileSysSafeDeleteFileAtPath(itemURL.toLocalFile()) && result;
    });
    return result;
}

// An empty prefix list is refused because every file would then match. An empty string within the
// list does the opposite: each name starts with it, so nothing is removed. Directories stay
// whatever their names.
bool VTLFileSysRemoveAllFilesWithoutPrefixInFolderRecursive(const QString& folder, const QStringList& prefixes)
{
    if (prefixes.isEmpty() || folder.isEmpty())
        return false;
    return removeMatching(folder, [&](const QString& name, bool isDirectory) {
        if (isDirectory)
            return false;
        for (const QString& prefix : prefixes)
            if (name.startsWith(prefix))
                return false;
        return true;
    });
}

bool VTLFileSysRemoveFilesWithPrefixInFolderRecursive(const QString& folder, const QString& prefix)
{
    if (folder.isEmpty() || prefix.isEmpty())
        return false;
    return removeMatching(folder, [&](const QString& name, bool) { return name.startsWith(prefix); });
}

bool VTLFileSysRenameAllFilesByAddingPrefixInFolderRecursive(const QString& folder, const QString& prefix,
                                                             bool overwrite)
{
    if (folder.isEmpty())
        return false;
    bool result = true;
    walkTree(folder, QString(), [&](const QUrl& itemURL, const QString& name, const QString&, bool isDirectory) {
        if (isDirectory)
            return;
        const QString path = itemURL.toLocalFile();
        const QString target = joinPath(parentPath(path), prefix + name);
        // A taken target doesn't lower the result; only a failed placeItem does.
        if (VTLFileSysFileExistsAtPath(target) && !overwrite)
            return;  // taken: left as it is
        result = placeItem(path, target, overwrite) && result;
    });
    return result;
}

bool _VTLFileSysRenameFileByRemovingPrefix(const QString& itemPath, const QString& prefix, bool overwrite)
{
    if (!VTLFileSysFileExistsAtPath(itemPath))
        return false;
    const QString name = itemPath.section(QLatin1Char('/'), -1);
    // A name equal to the prefix is refused, as nothing would be left of it: with "tmp_", "tmp_a"
    // becomes "a" and "tmp_" stays.
    if (prefix.isEmpty() || !name.startsWith(prefix) || name.size() == prefix.size())
        return false;
    const QString target = joinPath(parentPath(itemPath), name.mid(prefix.size()));
    // Replacing in one step: the old item stays until the new one is in place.
    return placeItem(itemPath, target, overwrite);
}

bool VTLFileSysRenameFilesByRemovingPrefixInFolderRecursive(const QString& folder, const QStringList& prefixes,
                                                            bool overwrite)
{
    if (folder.isEmpty())
        return false;
    // Turns true at the first success, so it tells whether anything was renamed, not whether all
    // renames worked.
    bool result = false;
    walkTree(folder, QString(), [&](const QUrl& itemURL, const QString& name, const QString&, bool) {
        for (const QString& prefix : prefixes) {
            if (prefix.isEmpty() || !name.startsWith(prefix))
                continue;
            // The first matching prefix decides, even when its rename fails, so the order of the
            // list counts: with "a" before "ab", "abc" becomes "bc".
            if (_VTLFileSysRenameFileByRemovingPrefix(itemURL.toLocalFile(), prefix, overwrite))
                result = true;
            break;
        }
    });
    return result;
}
