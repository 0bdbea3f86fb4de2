// A save as one transaction: the temporary sibling package (hard links of the old one, folders
// moved over through the save journal), its atomic exchange with the user's package, and the
// leftovers of saves that were killed.
#include "model/VTLPersistenceManagerInternal.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLLog.h"
#include "foundation/VTLResources.h"
#include "model/VTLPackageSaveJournal.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errnoText(int err)
{
    return QString::fromLocal8Bit(strerror(err));
}

// Recreates `from` below `to` with every file hard-linked, leaving out the sub-paths in `skipped`.
// What stands in `to` already (written for the new package) stays.
bool linkTree(const QString& from, const QString& to, const QString& relative, const QStringList& skipped)
{
    const QDir folder(VTLPersistenceInternal::joined(from, relative));
    bool ok = true;
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString sub = VTLPersistenceInternal::joined(relative, entry.fileName());
        if (skipped.contains(sub))
            continue;
        const QString target = VTLPersistenceInternal::joined(to, sub);
        // A link in a package points outside it or nowhere: never carried into a new package.
        if (entry.isSymLink()) {
            VTLLog(QStringLiteral("A symbolic link in a package is not carried into its next save: %@"),
                   entry.filePath());
            continue;
        }
        if (entry.isDir()) {
            const bool made = mkdir(QFile::encodeName(target).constData(), 0755) == 0 || errno == EEXIST;
            ok = made && linkTree(from, to, sub, skipped) && ok;
        } else {
            ok = (link(QFile::encodeName(entry.filePath()).constData(), QFile::encodeName(target).constData()) == 0 ||
                  errno == EEXIST) &&
                 ok;
        }
    }
    return ok;
}

bool exchangePaths(const QString& a, const QString& b)
{
    return renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(),
                     RENAME_EXCHANGE) == 0;
}

// YES when the tree at `path` holds only folders and regular files (no link, nothing else). Walked
// with a list, not by recursion: a package may nest folders deeper than a thread's stack allows.
bool holdsOnlyFilesAndFolders(const QByteArray& path)
{
    std::vector<QByteArray> folders{path};
    std::vector<char> buffer(32768);
    while (!folders.empty()) {
        const QByteArray current = std::move(folders.back());
        folders.pop_back();
        const VTLPersistenceInternal::FileHandle folder(
            open(current.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.isOpen())
            return false;
        for (;;) {
            const ssize_t read = getdents64(folder.fd(), buffer.data(), buffer.size());
            if (read < 0)
                return false;
            if (read == 0)
                break;
            for (ssize_t offset = 0; offset < read;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + offset);
                offset += entry->d_reclen;
                if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
                    continue;
                unsigned char type = entry->d_type;
                if (type == DT_UNKNOWN) {
                    struct stat status;
                    if (fstatat(folder.fd(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                        return false;
                    type = IFTODT(status.st_mode);
                }
                if (type == DT_DIR)
                    folders.push_back(current + '/' + entry->d_name);
                else if (type != DT_REG)
                    return false;
            }
        }
    }
    return true;
}

// The folders of `package` outside the propagated ones that can move into the next package whole
// (below `relative`): real folders with no propagated folder inside or around them, holding only
// folders and files (a link is never carried into a package; those folders are linked item by
// item, which leaves links out).
QStringList foldersThatMoveWhole(const QString& package, const QString& relative, const QStringList& propagated)
{
    QStringList whole;
    const QDir folder(VTLPersistenceInternal::joined(package, relative));
    for (const QFileInfo& entry :
         folder.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString sub = VTLPersistenceInternal::joined(relative, entry.fileName());
        if (entry.isSymLink() || propagated.contains(sub))
            continue;
        bool around = false;
        for (const QString& other : propagated)
            around = around || VTLPersistenceInternal::pathIsInside(sub, other);
        if (around)
            continue;
        bool inside = false;
        for (const QString& other : propagated)
            inside = inside || VTLPersistenceInternal::pathIsInside(other, sub);
        if (inside)
            whole << foldersThatMoveWhole(package, sub, propagated);
        else if (holdsOnlyFilesAndFolders(QFile::encodeName(entry.filePath())))
            whole << sub;
    }
    return whole;
}

// The package whose save left `entry` ("<prefix><name>_<UUID>[_parts|_journal]": its temporary
// package, parts folder or unfinished journal); null for any other name, also for a deletion of
// such a leftover (set aside once, it is not set aside again while its removal runs).
QString packageNameOfSaveLeftover(const QString& entry)
{
    static const QRegularExpression pattern(
        QStringLiteral("^") + QRegularExpression::escape(kVTLPersistenceSavingPackagePrefix) +
        QStringLiteral("(.+)_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}(_parts|_journal)?$"));
    const QRegularExpressionMatch match = pattern.match(entry);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Removes what dead processes left in `folder`: deletions they did not finish, and the leftovers of
// saves of any package there that no save holds now (its save lock is free) and no recovery needs
// (no journal). Running saves and killed ones waiting for recovery keep theirs. Removal runs in
// the background; what is left is removed by the next call.
void removeLeftoversOfDeadProcesses(const QString& folder, const QString& ownPackage)
{
    QHash<QString, bool> free;  // package name -> no save holds it and no recovery needs it
    const auto packageIsFree = [&](const QString& name) {
        auto known = free.find(name);
        if (known == free.end()) {
            const QString package = VTLPersistenceInternal::joined(folder, name);
            // This save holds its own package's lock already, and recovered it first.
            bool deletable = name == ownPackage;
            if (!deletable && !QFileInfo::exists(VTLPackageSaveJournalPath(package)))
                deletable = VTLPackageLock::acquire(package, VTLPackageLock::Kind::Save) != nullptr;
            known = free.insert(name, deletable);
        }
        return known.value();
    };
    // A deletion of a save's leftover (its temporary package, parts or journal) carries the
    // leftover's name: with no save of that package running, nothing of it is parked for a swap
    // that may still fail, so it goes at once instead of after the usual wait.
    VTLFileSysRemoveUnfinishedDeletionsInFolder(folder, 600, [&](const QString& setAsideName) {
        const QString name = packageNameOfSaveLeftover(setAsideName);
        return !name.isNull() && VTLPersistenceIsSafePathComponent(name) && packageIsFree(name);
    });
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        const QString path = VTLPersistenceInternal::joined(folder, entry);
        const QString name = packageNameOfSaveLeftover(entry);
        if (name.isNull() || !VTLPersistenceIsSafePathComponent(name))
            continue;
        if (packageIsFree(name))
            VTLFileSysAsynchronousDeleteFileAtPath(path);
    }
}

} // namespace

void VTLPersistenceRemoveSaveLeftoversBesidePackage(const QString& packagePath)
{
    const QFileInfo info(VTLPersistenceInternal::cleanPath(VTLPackageLock::resolvedPackagePath(packagePath)));
    if (!info.fileName().isEmpty())
        removeLeftoversOfDeadProcesses(info.path(), QString());
}

namespace VTLPersistenceInternal {

// A propagated folder can move out of the old package when it is a real folder there (no link on
// its way) and no other propagated folder lies inside it or around it.
bool folderCanMove(const QString& package, const QString& subPath, const QStringList& propagated)
{
    for (const QString& other : propagated)
        if (cleanPath(other) != subPath && (pathIsInside(other, subPath) || pathIsInside(subPath, other)))
            return false;
    QByteArray path = QFile::encodeName(package);
    for (const QString& component : subPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        struct stat status;
        path += '/' + QFile::encodeName(component);
        if (lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
            return false;
    }
    return true;
}

} // namespace VTLPersistenceInternal

QUrl VTLPersistenceManager::beginPackageSave(const QUrl& destination, VTLError* error)
{
    // The package a link leads to is the one replaced; the link stays a link.
    const QString target =
        VTLPersistenceInternal::cleanPath(VTLPackageLock::resolvedPackagePath(destination.toLocalFile()));
    if (target.isEmpty() || target == QLatin1String("/")) {
        VTLError::set(error, VTLError::fileSystemInvalidArgumentsErrorWithDescription(
                                 QStringLiteral("No package to save into.")));
        return {};
    }
    const QFileInfo info(target);
    const QString staging = VTLPersistenceInternal::joined(
        info.path(), kVTLPersistenceSavingPackagePrefix + info.fileName() + QLatin1Char('_') + VTLUUIDString());
    // One save of a package at a time, across processes: another one's temporary package is not
    // a leftover, and two exchanges would swap each other's packages.
    std::unique_ptr<VTLPackageLock> saveLock = VTLPackageLock::acquire(target, VTLPackageLock::Kind::Save, error);
    if (!saveLock)
        return {};
    // A save that was killed while it moved folders is undone (or finished) first: until then its
    // leftovers may hold parts of the package.
    VTLError recoveryError;
    if (!VTLPackageSaveRecover(target, &recoveryError)) {
        VTLError::set(error, recoveryError);
        return {};
    }
    // Siblings left by a save that was killed are the old or an unfinished package: never the
    // user's, and never a running save's (that one holds the save lock of its package).
    removeLeftoversOfDeadProcesses(info.path(), info.fileName());
    // The new package starts as hard links of the old one: content nobody rewrites is carried
    // over without copying, and every rewrite replaces a link, never the old file's bytes. The
    // propagated folders are left out here: a propagation builds them from the working copy
    // (linking what did not change), and the ones no propagation built are linked at commit when
    // the old package is this document's previous save (otherwise they are not this document's).
    QStringList propagated, carriedOver;
    {
        std::lock_guard guard(m_lock);
        for (const QString& sub : m_managedSubPaths)
            propagated << VTLPersistenceInternal::cleanPath(sub);
        if (VTLPersistenceInternal::cleanPath(m_previousSavedURL.toLocalFile()) == target)
            carriedOver = propagated;
    }
    // Over this document's previous save, its other folders move into the new package at commit
    // (journaled, as the propagated ones): a few renames instead of a link per file.
    const QStringList movedWhole =
        carriedOver.isEmpty() ? QStringList() : foldersThatMoveWhole(target, QString(), propagated);
    const bool ok =
        VTLFileSysDirectoryExistsAtPath(staging, true) &&
        (!VTLFileSysFileExistsAtPath(target) || linkTree(target, staging, QString(), propagated + movedWhole));
    if (!ok) {
        VTLFileSysSafeDeleteFileAtPath(staging);
        VTLError::set(error, VTLError::fileSystemDirectoryCreationErrorForURL(QUrl::fromLocalFile(staging)));
        return {};
    }
    struct stat stagingStatus;
    if (lstat(QFile::encodeName(staging).constData(), &stagingStatus) != 0) {
        VTLError::set(error, VTLError::fileSystemDirectoryCreationErrorForURL(QUrl::fromLocalFile(staging)));
        return {};
    }
    std::lock_guard guard(m_lock);
    m_saveLock = std::move(saveLock);
    m_saveStagingDevice = stagingStatus.st_dev;
    m_saveStagingInode = stagingStatus.st_ino;
    m_saveDestination = target;
    m_saveStaging = staging;
    m_saveCarriedOver = carriedOver;
    m_saveLeftOut = propagated;
    m_saveMoved = movedWhole;
    m_saveRemoved.clear();
    m_saveWroteUnsyncedData = false;
    m_saveSyncedWrites = 0;
    return QUrl::fromLocalFile(staging);
}

bool VTLPersistenceManager::finishPackageSave(bool commit, VTLError* error)
{
    QString destination, staging;
    QStringList carriedOver, leftOut, moved;
    QSet<QString> removed;
    std::unique_ptr<VTLPackageLock> saveLock;  // released when this returns
    uint64_t stagingDevice = 0, stagingInode = 0;
    bool swapped = false;
    // A save that did not replace the package leaves changes it took from the records untaken
    // (and perhaps half applied): the next save compares everything again.
    const auto dropRecordsUnlessSwapped = qScopeGuard([&] {
        if (swapped)
            return;
        std::lock_guard guard(m_recordLock);
        m_sourceRecord.reset();
        m_packageRecord.reset();
    });
    {
        std::lock_guard guard(m_lock);
        saveLock = std::move(m_saveLock);
        stagingDevice = m_saveStagingDevice;
        stagingInode = m_saveStagingInode;
        destination = m_saveDestination;
        staging = m_saveStaging;
        carriedOver = m_saveCarriedOver;
        leftOut = m_saveLeftOut;
        moved = m_saveMoved;
        removed = m_saveRemoved;
        m_saveDestination.clear();
        m_saveStaging.clear();
        m_saveCarriedOver.clear();
        m_saveLeftOut.clear();
        m_saveMoved.clear();
        m_saveRemoved.clear();
    }
    if (staging.isEmpty())
        return false;
    if (!commit) {
        VTLFileSysSafeDeleteFileAtPath(staging);
        return false;
    }
    // The temporary package must still be the one this save made: one removed meanwhile (and
    // perhaps remade by a write) lacks what was written before, and is never swapped in.
    struct stat stagingStatus;
    if (lstat(QFile::encodeName(staging).constData(), &stagingStatus) != 0 || !S_ISDIR(stagingStatus.st_mode) ||
        uint64_t(stagingStatus.st_dev) != stagingDevice || uint64_t(stagingStatus.st_ino) != stagingInode) {
        const QString name = QFileInfo(destination).fileName();
        VTLError::set(error, VTLError::genericErrorWithDescription(
                                 VTLLocalizedFormat(QStringLiteral("DocumentSaveVanishedDescriptionFmt"),
                                                    QStringLiteral("DocumentLocalizable"), {name}),
                                 VTLLocalizedFormat(QStringLiteral("DocumentSaveVanishedReasonFmt"),
                                                    QStringLiteral("DocumentLocalizable"), {name})));
        VTLLog(QStringLiteral("The temporary package %@ of a save disappeared; nothing was replaced."), staging);
        return false;
    }
    // Propagated folders no propagation built keep their previous content: moved over (with what
    // was written into them for the new package on top), else linked.
    for (const QString& sub : carriedOver) {
        const QString from = VTLPersistenceInternal::joined(destination, sub);
        if (!QFileInfo(from).isDir())
            continue;
        if (VTLPersistenceInternal::folderCanMove(destination, sub, leftOut)) {
            moved << sub;
            continue;
        }
        QStringList skipped = leftOut;
        skipped.removeAll(sub);
        if (!VTLFileSysDirectoryExistsAtPath(VTLPersistenceInternal::joined(staging, sub), true) ||
            !linkTree(destination, staging, sub, skipped)) {
            VTLError::set(error, VTLError::fileSystemHardLinkingFailedErrorWithTargetURL(
                                     QUrl::fromLocalFile(VTLPersistenceInternal::joined(staging, sub)),
                                     QUrl::fromLocalFile(from)));
            VTLFileSysSafeDeleteFileAtPath(staging);
            return false;
        }
    }
    // Everything written reaches the disk before the package is switched. Writes through this
    // manager and the copies of a save over the previous save are synced file by file; links,
    // folders and renames are metadata, which the file system's journal commits in order (never
    // the exchange without what came before it). Only the bulk copies of whole folders leave
    // unsynced data.
    if (m_saveWroteUnsyncedData) {
        const VTLPersistenceInternal::FileHandle folder(VTLPersistenceInternal::openFolder(QFile::encodeName(staging)));
        if (folder.isOpen())
            syncfs(folder.fd());
    }
    // Unchanged folders move from the old package into the new one, journaled so that a killed
    // save can be undone; a failure here undoes the moves at once.
    VTLPackageSaveMoves moves(destination, staging);
    for (const QString& sub : moved)
        moves.planFolder(sub, removed);
    if (!moves.perform(error))
        return false;
    if (VTLFileSysFileExistsAtPath(destination)) {
        // One atomic step: the destination is the old package or the new one, never a mix.
        swapped = exchangePaths(staging, destination);
    } else {
        swapped = rename(QFile::encodeName(staging).constData(), QFile::encodeName(destination).constData()) == 0;
    }
    if (swapped) {
        // The save is on disk when it is reported: the switch itself is committed too.
        const VTLPersistenceInternal::FileHandle parent(
            VTLPersistenceInternal::openFolder(QFile::encodeName(QFileInfo(destination).path()), true));
        if (parent.isOpen())
            fsync(parent.fd());
        moves.committed();
        // The old package goes once the sync is done: its removal would only slow the sync down.
        if (VTLFileSysFileExistsAtPath(staging))
            VTLFileSysAsynchronousDeleteFileAtPath(staging);
        if (!moves.isEmpty())
            VTLFileSysAsynchronousDeleteFileAtPath(moves.partsPath());
    }
    if (!swapped) {
        const int err = errno;
        VTLError::set(error, VTLError::fileSystemPOSIXErrorWithErrno(err, QUrl::fromLocalFile(destination)));
        VTLLog(QStringLiteral("Could not replace the package %@: %@"), destination, errnoText(err));
        if (moves.isEmpty())
            VTLFileSysSafeDeleteFileAtPath(staging);
        else
            moves.abandon(nullptr);  // what cannot be undone now stays for recovery
    }
    return swapped;
}

bool VTLPersistenceManager::savePackage(const QUrl& sourceURL, const QUrl& destinationURL,
                                        const VTLPersistenceResultHandler& handler)
{
    bool failed = false;
    const QHash<QString, QByteArray> snapshot =
        snapshotRegisteredSerializableObjects([&](bool ok, const VTLError& error) {
            if (!ok)
                failed = true;
            if (handler)
                handler(ok, error);
        });
    // A registered file missing from the snapshot would be missing from the package: nothing is saved.
    return !failed && savePackage(snapshot, sourceURL, destinationURL, handler);
}

bool VTLPersistenceManager::savePackage(const QHash<QString, QByteArray>& snapshot, const QUrl& sourceURL,
                                        const QUrl& destination, const VTLPersistenceResultHandler& handler)
{
    // Everything below acts on the package itself, also when a link leads to it.
    const QUrl destinationURL = QUrl::fromLocalFile(VTLPackageLock::resolvedPackagePath(destination.toLocalFile()));
    std::atomic<bool> failed{false};
    const VTLPersistenceResultHandler collecting = [&](bool ok, const VTLError& error) {
        if (!ok)
            failed = true;
        if (handler)
            handler(ok, error);
    };
    if (!sourceURL.isEmpty() && VTLFileSysPathsAreEqual(sourceURL.toLocalFile(), destinationURL.toLocalFile())) {
        writeSnapshot(snapshot, destinationURL, collecting);
        propagateManagedSubPathsFromBaseURL(sourceURL, destinationURL, collecting);
        return !failed && !m_canceled;
    }
    VTLError error;
    const QUrl staging = beginPackageSave(destinationURL, &error);
    if (staging.isEmpty()) {
        collecting(false, error);
        return false;
    }
    writeSnapshot(snapshot, staging, collecting);
    propagateManagedSubPathsFromBaseURL(sourceURL, destinationURL, collecting);
    const bool commit = !failed && !m_canceled && !m_lastPropagationFailed;
    if (!finishPackageSave(commit, &error)) {
        if (commit)
            collecting(false, error);
        return false;
    }
    return true;
}
