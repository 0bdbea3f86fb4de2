// Propagation of the registered sub-folders of the working copy into the package being saved:
// parallel copies, or over the previous save the package mirror; observers, progress, the writes
// held back until the copies have ended.
#include "model/VTLPersistenceManagerInternal.h"
#include "model/VTLPersistenceManagerPackageMirror.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLFileSysParallelCopy.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Copies the registered sub-folders of a working copy into a package and blocks the caller until
// they are in place. A shared Propagation carries the paths, the byte counters, the failure flag
// and the number of sub-folders still running. It joins the save already open for the destination
// or opens and closes one itself, then sends each sub-folder either to a parallel copy or to one
// shared mirror. Both ways report through reportCopyProgress, which counts ended sub-folders off;
// the last one leads to finalize, which runs the held-back writes and wakes the caller. The
// selection and the previous package must be set before the propagation starts, as it reads them
// once.
const QStringList kAssetSubPaths = {QStringLiteral("assets/images/working/"), QStringLiteral("assets/images/original/"),
                                    QStringLiteral("assets/text/"), QStringLiteral("assets/fonts/")};

// The entries of the changed list inside a sub-folder, relative to it.
QStringList changedFilesBelow(const QStringList& changedList, const QString& subPath)
{
    // Trailing slashes go first, so that the test below can add exactly one: "assets/text/"
    // becomes "assets/text", which matches "assets/text/a.txt" and yields "a.txt", but does not
    // match "assets/textures/b".
    QString folder = subPath;
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    QStringList below;
    for (const QString& path : changedList)
        if (path.startsWith(folder + QLatin1Char('/')))
            below << path.mid(folder.size() + 1);
    return below;
}

// The folder of a clean relative path ("" at the top).
QByteArray parentFolderOf(const QString& relative)
{
    const int slash = relative.lastIndexOf(QLatin1Char('/'));
    // "assets/text/a.txt" gives "assets/text"; "a.txt" has no slash (-1) and gives the empty name
    // of the top folder.
    return slash > 0 ? QFile::encodeName(relative.left(slash)) : QByteArray();
}

} // namespace

// Besides the entry itself, the folders leading to it are kept in m_ways, so that leavesOut does
// not shut a folder that must be entered to reach it. Naming "a/b/c" stores "a/b" and "a" as ways.
// The loop stops at a slash in first place, as a search from position -1 would start again at the
// end.
void VTLPersistenceSaveSelection::addNamed(const QString& relativePath)
{
    const QString clean = QDir::cleanPath(relativePath);
    m_named.insert(clean);
    for (int slash = clean.lastIndexOf(QLatin1Char('/')); slash > 0; slash = clean.lastIndexOf(QLatin1Char('/'), slash - 1))
        m_ways.insert(clean.left(slash));
}

// Only entries below one of m_folders can be left out, and the first folder that matches decides.
bool VTLPersistenceSaveSelection::leavesOut(const QString& relativePath) const
{
    for (const QString& folder : m_folders) {
        if (relativePath.size() <= folder.size() || !relativePath.startsWith(folder))
            continue;
        // A folder on the way to a named entry goes in, although it is not named itself; its other
        // entries are asked about one by one.
        if (m_ways.contains(relativePath))
            return false;
        // The entry, or a folder it lies in below `folder`, is named.
        QString path = relativePath;
        // Climbs from the entry towards `folder`, so that naming a folder takes in what lies below
        // it. With the folder "img/" and "img/set" named, "img/set/a.png" is not named, is cut to
        // "img/set", and is found there.
        for (;;) {
            if (m_named.contains(path))
                return false;
            const int slash = int(path.lastIndexOf(QLatin1Char('/')));
            // The next slash belongs to `folder` itself, so there is nothing left to climb:
            // neither the entry nor a folder around it was named.
            if (slash < folder.size())
                return true;
            path.truncate(slash);
        }
    }
    return false;
}

// The state of one propagation, held by shared pointer because the copies' callbacks use it after
// the function that started them has returned.
struct VTLPersistenceManager::Propagation
{
    QString source;
    QString destination;  // the user's package
    QString target;       // where the copies go (the temporary sibling of a save)
    VTLPersistenceResultHandler handler;
    // Guards `active` and `finalized`; `done` is signalled when `finalized` turns true.
    std::mutex lock;
    std::condition_variable done;
    // Sub-folders not yet counted off. Reaching zero is what triggers finalize.
    int active = 0;
    bool finalized = false;
    std::atomic<int64_t> bytesCopied{0};
    std::atomic<int64_t> bytesToCopy{0};
    // Stays set once set; at the end it decides whether the save is committed or given up.
    std::atomic<bool> failed{false};
    QUrl previousPackage;
    std::shared_ptr<VTLPersistenceInternal::PackageMirror> mirror;  // the sub-folders saved over the previous save
    std::shared_ptr<const VTLPersistenceSaveSelection> selection;  // null: everything goes
    // Separate from `lock`, so noting a left-out folder does not contend with the counting of
    // sub-folders.
    std::mutex leftOutLock;
    QSet<QByteArray> foldersLeftOut;  // folders whose entries the selection left out

    // YES when the entry (clean, relative to the package) stays out of the package; its folder is
    // then looked into again by the next save.
    bool leavesOut(const QString& relative)
    {
        // A file still being written aside may be renamed away between the listing and its copy,
        // which would fail the whole save; what it becomes is saved under its own name.
        const bool inProgress = relative.midRef(relative.lastIndexOf(QLatin1Char('/')) + 1).startsWith(kVTLFileSysInProgressWritePrefix);
        // A file still being written aside stays out even when there is no selection; for other
        // entries a null selection lets everything in.
        if (!inProgress && (!selection || !selection->leavesOut(relative)))
            return false;
        std::lock_guard guard(leftOutLock);
        foldersLeftOut.insert(parentFolderOf(relative));
        return true;
    }
};


// The path is kept as it is spelled, and a second registration is ignored, as the folder would
// otherwise be copied and counted twice. Deregistering, the observers' lists and kAssetSubPaths
// all compare the exact text, trailing slash included.
void VTLPersistenceManager::registerSubPathForStoragePropagation(const QString& subPath)
{
    if (subPath.isEmpty())
        return;
    std::lock_guard guard(m_lock);
    if (!m_managedSubPaths.contains(subPath))
        m_managedSubPaths.append(subPath);
}

void VTLPersistenceManager::deregisterSubPathForStoragePropagation(const QString& subPath)
{
    std::lock_guard guard(m_lock);
    m_managedSubPaths.removeAll(subPath);
}

QStringList VTLPersistenceManager::managedSubPaths() const
{
    std::lock_guard guard(m_lock);
    return m_managedSubPaths;
}

// Observers are held weakly, so registering does not keep them alive. Entries of observers that
// are gone are cleared here, which keeps the list from growing with dead ones.
void VTLPersistenceManager::registerSubPathObserver(const VTLDocumentStoragePropagatedDirectoryObserverPtr& observer,
                                                    const QString& subPath)
{
    if (!observer || subPath.isEmpty())
        return;
    std::lock_guard guard(m_lock);
    auto& list = m_observers[subPath];
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }), list.end());
    list.append(observer);
}

// Takes a plain pointer and also drops entries that can no longer be locked, so it works from an
// observer's own destructor, when its weak entry has already expired.
void VTLPersistenceManager::deregisterSubPathObserver(const VTLDocumentStoragePropagatedDirectoryObserver* observer,
                                                      const QString& subPath)
{
    std::lock_guard guard(m_lock);
    auto& list = m_observers[subPath];
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const auto& w) {
                                  auto o = w.lock();
                                  return !o || o.get() == observer;
                              }),
               list.end());
}

// The selection serves one propagation: the next one takes it out and leaves null behind, which
// means everything goes.
void VTLPersistenceManager::setSaveSelection(std::shared_ptr<const VTLPersistenceSaveSelection> selection)
{
    std::lock_guard guard(m_lock);
    m_saveSelection = std::move(selection);
}

void VTLPersistenceManager::registerPreviousSavedDocumentURLForSubPathPropagationOptimization(const QUrl& url)
{
    std::lock_guard guard(m_lock);
    // Compared with the package a save replaces: a link that leads to it is followed.
    m_previousSavedURL = url.isEmpty() ? url : QUrl::fromLocalFile(VTLPackageLock::resolvedPackagePath(url.toLocalFile()));
}

QString VTLPersistenceManager::propagationDestinationPath() const
{
    std::lock_guard guard(m_lock);
    return m_lastDestinationPath;
}

// Hands out a copy, so that the block is called after m_lock has been released.
VTLPersistenceCopyProgressBlock VTLPersistenceManager::copyProgressUpdateBlock() const
{
    std::lock_guard guard(m_lock);
    return m_progressBlock;
}

void VTLPersistenceManager::setCopyProgressUpdateBlock(VTLPersistenceCopyProgressBlock block)
{
    std::lock_guard guard(m_lock);
    m_progressBlock = std::move(block);
}

// Marks the propagation failed and tells the handler at once, without stopping copies that are
// running. Several failures mean several calls. An error of a copy goes another way:
// reportCopyProgress passes it to the progress block.
void VTLPersistenceManager::fail(const std::shared_ptr<Propagation>& propagation,
                                 const VTLPersistenceResultHandler& handler, const VTLError& error)
{
    propagation->failed = true;
    if (handler)
        handler(false, error);
}

void VTLPersistenceManager::propagateManagedSubPathsFromBaseURL(const QUrl& source, const QUrl& destination,
                                                                const VTLPersistenceResultHandler& handler)
{
    // A cancel left over from an earlier propagation would otherwise stop this one before its
    // first sub-folder.
    m_canceled = false;
    m_lastPropagationFailed = false;
    auto propagation = std::make_shared<Propagation>();
    propagation->source = VTLPersistenceInternal::cleanPath(source.toLocalFile());
    // The package a link leads to, as the save into it has it.
    propagation->destination = VTLPersistenceInternal::cleanPath(VTLPackageLock::resolvedPackagePath(destination.toLocalFile()));
    propagation->handler = handler;
    {
        std::lock_guard guard(m_lock);
        m_lastDestinationPath = propagation->destination;
    }

    bool ownsTransaction = false;
    QStringList subPaths;
    {
        std::lock_guard guard(m_lock);
        subPaths = m_managedSubPaths;
        propagation->previousPackage = m_previousSavedURL;
        // Taken out, not copied, so that a later save without a selection of its own is a full
        // one.
        propagation->selection = std::exchange(m_saveSelection, nullptr);
        // A save already open for this package is joined: its temporary package becomes the
        // target, and committing it stays with whoever opened it.
        if (!m_saveStaging.isEmpty() && m_saveDestination == propagation->destination)
            propagation->target = m_saveStaging;
    }
    const bool intoSource = !propagation->source.isEmpty() &&
                            VTLFileSysPathsAreEqual(propagation->source, propagation->destination);
    // No save is open for this package, so one is opened here and closed at the end of this
    // function. Saving a package into itself needs none, as there is nothing to copy.
    if (propagation->target.isEmpty() && !intoSource && !propagation->source.isEmpty() &&
        !propagation->destination.isEmpty()) {
        VTLError error;
        propagation->target = VTLPersistenceInternal::cleanPath(beginPackageSave(destination, &error).toLocalFile());
        if (propagation->target.isEmpty())
            fail(propagation, handler, error);
        ownsTransaction = !propagation->target.isEmpty();
    }
    // After a failed begin the target falls back to the user's package, but `failed` is set by
    // then and the copying below is skipped.
    if (propagation->target.isEmpty())
        propagation->target = propagation->destination;
    {
        // From here on writeData queues writes into either package. Both roots are listed because
        // a write may name the user's package or its temporary sibling.
        std::lock_guard guard(m_writeLock);
        m_asyncCopyingActive = true;
        m_heldBackRoots = QStringList{propagation->destination, propagation->target};
        m_heldBackRoots.removeAll(QString());
    }

    if (!propagation->source.isEmpty() && !propagation->destination.isEmpty() && !m_canceled && !propagation->failed) {
        {
            std::lock_guard guard(propagation->lock);
            // The full count stands before the first copy starts. Counting up folder by folder
            // would let a quick first copy reach zero and finalize while others were still to
            // begin.
            propagation->active = subPaths.size();
        }
        // Folders saved over their previous save count only the bytes they copy, as they find them.
        for (const QString& subPath : subPaths)
            if (!savesOverPreviousSave(propagation, subPath))
                propagation->bytesToCopy += VTLFileSysGetDirectorySize(
                    QUrl::fromLocalFile(VTLPersistenceInternal::joined(propagation->source, subPath)));

        for (int i = 0; i < subPaths.size(); ++i) {
            const QString& subPath = subPaths[i];
            if (m_canceled) {
                // The sub-folders not yet started have no copy to count them off, so it is done
                // here. Canceled at the third of four, i is 2 and folders 2 and 3 are counted off;
                // the first two report their own end.
                for (int j = i; j < subPaths.size(); ++j)
                    countOff(propagation);
                break;
            }
            QList<VTLDocumentStoragePropagatedDirectoryObserverPtr> observers;
            {
                std::lock_guard guard(m_lock);
                auto& list = m_observers[subPath];
                list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }),
                           list.end());
                // The strong references keep the observers alive through both calls below, which
                // run without m_lock.
                for (const auto& weak : list)
                    if (auto observer = weak.lock())
                        observers << observer;
            }
            const QUrl targetURL = QUrl::fromLocalFile(propagation->target);
            // Observers prepare before the copy of their folder starts. The synchronize call
            // follows as soon as it has been started, so the copy may still be running then.
            if (!intoSource)
                for (const auto& observer : observers)
                    observer->storagePropagatedDirectoryObserverPrepareForPropagationOfManagedSubDirectory(
                        subPath, QUrl::fromLocalFile(propagation->source), targetURL);
            startSubFolderCopy(propagation, subPath);
            for (const auto& observer : observers) {
                VTLError error;
                observer->storagePropagatedDirectoryObserverSynchronizeManagedSubDirectory(subPath, targetURL, &error);
                if (!error.isNull())
                    fail(propagation, handler, error);
            }
        }
    }
    if (propagation->mirror)
        propagation->mirror->seal();
    {
        std::unique_lock guard(propagation->lock);
        // With no sub-folders, or when the copying was skipped, no count-off reaches zero, so
        // finalize is called here; without it the wait below would not end. The lock is released
        // around the call because finalize takes it too.
        if (propagation->active == 0 && !propagation->finalized) {
            guard.unlock();
            finalize(propagation);
            guard.lock();
        }
        // The condition is tested before sleeping, so a finalize that ended earlier is not missed.
        propagation->done.wait(guard, [&] { return propagation->finalized; });
    }
    propagation->mirror.reset();  // its callbacks hold the propagation
    {
        std::lock_guard guard(m_writeLock);
        // Needed although finalize drops the flag too: on a cancel it leaves the flag set, and
        // later writes would be held back with nothing to run them.
        m_asyncCopyingActive = false;
        m_heldBackRoots.clear();
    }
    if (propagation->failed)
        m_lastPropagationFailed = true;
    {
        // Both locks are taken in one step, which rules out a deadlock over their order. The next
        // takeRecordedChanges adds these folders to its changes.
        std::scoped_lock guard(propagation->leftOutLock, m_recordLock);
        m_foldersLeftOut.unite(propagation->foldersLeftOut);
    }
    if (ownsTransaction) {
        VTLError error;
        const bool commit = !m_canceled && !propagation->failed;
        // An error counts only when a commit was wanted; trouble while giving up a save that was
        // canceled or has failed is not reported again.
        if (!finishPackageSave(commit, &error) && commit) {
            m_lastPropagationFailed = true;
            if (handler)
                handler(false, error);
        }
    }
}

// True when the destination is the package of the previous save, the copies go to a separate
// target, and the destination already has the sub-folder. A first save, or one to another place,
// gets the parallel copy. It is asked once for the byte total and again when the copy starts.
bool VTLPersistenceManager::savesOverPreviousSave(const std::shared_ptr<Propagation>& propagation,
                                                  const QString& subPath) const
{
    const QString previous = VTLPersistenceInternal::cleanPath(propagation->previousPackage.toLocalFile());
    return !previous.isEmpty() && previous == propagation->destination &&
           propagation->target != propagation->destination &&
           QFileInfo(VTLPersistenceInternal::joined(propagation->destination, subPath)).isDir();
}

// Takes the bytes added since the last report, not a running total; `finished` means that one
// sub-folder has ended. Returning false asks the copy to stop.
bool VTLPersistenceManager::reportCopyProgress(const std::shared_ptr<Propagation>& propagation, int64_t grown,
                                               bool finished, const VTLError& error)
{
    propagation->bytesCopied += grown;
    if (!error.isNull())
        propagation->failed = true;  // a file missing from the saved package fails the save
    bool lastOne = false;
    if (finished) {
        std::lock_guard guard(propagation->lock);
        // Read before this sub-folder is counted off, so a count of 1 means that it is the last
        // one.
        lastOne = propagation->active == 1;
    }
    bool goOn = true;
    if (auto block = copyProgressUpdateBlock()) {
        // The last report gives the bytes really copied as the total, so progress ends at full:
        // with 100 announced and 97 copied it says 97 of 97.
        const int64_t total = lastOne ? propagation->bytesCopied.load() : propagation->bytesToCopy.load();
        goOn = block(propagation->source, propagation->destination, propagation->bytesCopied, total, lastOne, error);
    }
    if (m_canceled)
        goOn = false;
    // Comes after the progress block, since the last count-off finalizes and lets the waiting
    // caller go on.
    if (finished)
        countOff(propagation);
    return goOn;
}

// Each way through has to count the sub-folder off once: here when there is nothing to copy,
// otherwise through a report with `finished` set. A missed one would leave the caller waiting.
void VTLPersistenceManager::startSubFolderCopy(const std::shared_ptr<Propagation>& propagation, const QString& subPath)
{
    const QString from = VTLPersistenceInternal::joined(propagation->source, subPath);
    const QString to = VTLPersistenceInternal::joined(propagation->target, subPath);
    // A sub-folder the working copy lacks is no failure. It returns before m_saveCarriedOver is
    // touched, so an entry there stays.
    if (from.isEmpty() || to.isEmpty() || VTLFileSysPathsAreEqual(from, to) ||
        !VTLFileSysDirectoryExistsAtPath(from, true)) {
        countOff(propagation);
        return;
    }
    {
        // Built from the working copy now: not carried over from the old package at commit.
        std::lock_guard guard(m_lock);
        if (propagation->target == m_saveStaging)
            m_saveCarriedOver.removeAll(VTLPersistenceInternal::cleanPath(subPath));
    }

    if (savesOverPreviousSave(propagation, subPath)) {
        // One mirror serves all the sub-folders saved this way, made when the first of them comes
        // up. Making it also takes the recorded changes, which can be had only once.
        if (!propagation->mirror) {
            VTLPersistenceInternal::PackageMirror::Callbacks callbacks;
            callbacks.canceled = [this] { return m_canceled.load(); };
            // The total grows as the mirror finds files to copy, because these sub-folders were
            // left out of the sizes added up at the start.
            callbacks.willCopy = [propagation](int64_t bytes) { propagation->bytesToCopy += bytes; };
            callbacks.leavesOut = [propagation](const QByteArray& relative) {
                return propagation->leavesOut(QFile::decodeName(relative));
            };
            callbacks.copied = [this, propagation](int64_t bytes, const VTLError& error) {
                // The mirror's report returns nothing, so a wish to stop is passed on through
                // m_canceled, which also ends the sub-folders copied the other way.
                if (!reportCopyProgress(propagation, bytes, false, error))
                    m_canceled = true;
            };
            callbacks.finished = [this, propagation](const QStringList& subPaths, const QStringList& removed) {
                {
                    // Known before the held-back writes run (they look where a file will come from).
                    std::lock_guard guard(m_lock);
                    if (propagation->target == m_saveStaging)
                        for (const QString& path : removed)
                            m_saveRemoved.insert(path);
                }
                // Runs after m_lock is released: the last count-off runs the held-back writes, and
                // performWrite takes that lock. The bytes are 0 because `copied` has already
                // reported them.
                for (int i = 0; i < subPaths.size(); ++i)
                    reportCopyProgress(propagation, 0, true, VTLError());
            };
            propagation->mirror = std::make_shared<VTLPersistenceInternal::PackageMirror>(
                propagation->source, propagation->destination, propagation->target, m_filesChanged,
                takeRecordedChanges(propagation->source, propagation->destination), callbacks);
        }
        // The folder moves over from the old package when it can; only what differs is built.
        const QString clean = VTLPersistenceInternal::cleanPath(subPath);
        bool overlay = false;
        {
            std::lock_guard guard(m_lock);
            overlay = propagation->target == m_saveStaging &&
                      VTLPersistenceInternal::folderCanMove(propagation->destination, clean, m_managedSubPaths);
            // Entered before the mirror gets the folder; movedTwinOfWrite reads this list to find
            // the old package's file for a write.
            if (overlay)
                m_saveMoved << clean;
        }
        propagation->mirror->addSubPath(clean, overlay);
        return;
    }

    // The copy reports a running total, and the exchange turns it into growth: reports of 300 and
    // then 500 add 300 and 200. It is shared because the progress callback outlives this function.
    auto lastBytes = std::make_shared<std::atomic<int64_t>>(0);
    auto progress = [this, propagation, lastBytes](const QString&, const QString&, uint64_t copied, uint64_t,
                                                   bool finished, const VTLError& error) -> bool {
        return reportCopyProgress(propagation, int64_t(copied) - lastBytes->exchange(int64_t(copied)), finished, error);
    };
    if (propagation->target != propagation->destination)
        m_saveWroteUnsyncedData = true;  // the parallel copy does not sync what it writes
    // For these sub-folders the copy gets the list of changed files, for others no list at all. An
    // empty list is still passed as a list, which is not the same as none.
    const bool isAsset = kAssetSubPaths.contains(subPath);
    const QStringList changes = changedFilesBelow(m_filesChanged, subPath);
    const QString folder = VTLPersistenceInternal::cleanPath(subPath);
    const std::function<bool(const QString&)> leavesOut = [propagation, folder](const QString& relative) {
        // The copy names entries relative to the sub-folder, while the selection and the left-out
        // folders are relative to the package, so the folder is put in front.
        return propagation->leavesOut(folder + QLatin1Char('/') + relative);
    };
    VTLFileSysParallelAsyncCopyDirectoryRecursiveWithFileSubPathChangeListAndCopyOptions(
        from, to, (isAsset ? 6 : 1) | kVTLFileSysCopyOptionRefuseLinks,
        isAsset ? std::optional<QStringList>(changes) : std::nullopt, progress, leavesOut);
}

// Returns the folders to compare, or a default Changes when everything has to be. The records give
// their changes away, so a second call for the same save would miss them.
VTLFolderChangeRecord::Changes VTLPersistenceManager::takeRecordedChanges(const QString& source,
                                                                         const QString& destination)
{
    // Copied under m_lock and released before m_recordLock is taken, so this function does not
    // hold both at once.
    QStringList subPaths, changedFiles;
    {
        std::lock_guard guard(m_lock);
        for (const QString& subPath : m_managedSubPaths)
            subPaths << VTLPersistenceInternal::cleanPath(subPath);
        changedFiles = m_filesChanged;
    }
    std::lock_guard guard(m_recordLock);
    // The records belong to one pair of working copy and package; a save between other folders
    // starts new ones.
    if (!m_sourceRecord || !m_packageRecord || m_sourceRecord->root() != source ||
        m_packageRecord->root() != destination) {
        // Recorded from now on; this save compares everything, as the record has no past yet.
        m_sourceRecord = std::make_unique<VTLFolderChangeRecord>(source, subPaths);
        m_packageRecord = std::make_unique<VTLFolderChangeRecord>(destination, subPaths);
        return {};
    }
    // Emptied because these folders are looked into now; what this save leaves out is added when
    // it ends.
    const QSet<QByteArray> leftOut = std::exchange(m_foldersLeftOut, {});
    VTLFolderChangeRecord::Changes changes = m_sourceRecord->takeChanges();
    // A change on either side can make the two differ, so changes in the package count like those
    // in the working copy.
    changes.merge(m_packageRecord->takeChanges());
    for (const QByteArray& folder : leftOut)
        changes.addChanged(folder);
    if (changes.worthRenewing) {
        // Tracking of a folder was lost (or it appeared): recorded afresh from now on, and this
        // save compares everything, as when the records began.
        m_sourceRecord = std::make_unique<VTLFolderChangeRecord>(source, subPaths);
        m_packageRecord = std::make_unique<VTLFolderChangeRecord>(destination, subPaths);
        return {};
    }
    // Files reported changed are compared even when nothing touched them since the last save.
    for (const QString& file : changedFiles) {
        const QByteArray relative = QFile::encodeName(QDir::cleanPath(file));
        const int slash = relative.lastIndexOf('/');
        // Changes are noted by folder: "assets/text/a.txt" marks "assets/text". A file at the top
        // has no folder to mark and is passed over.
        if (slash > 0)
            changes.addChanged(relative.left(slash));
    }
    return changes;
}

// The thread that ends the last sub-folder runs finalize, after releasing the lock that finalize
// takes itself. The test for a positive count keeps a surplus call from going below zero or
// finalizing again.
void VTLPersistenceManager::countOff(const std::shared_ptr<Propagation>& propagation)
{
    bool last = false;
    {
        std::lock_guard guard(propagation->lock);
        if (propagation->active > 0 && --propagation->active == 0)
            last = true;
    }
    if (last)
        finalize(propagation);
}

void VTLPersistenceManager::finalize(const std::shared_ptr<Propagation>& propagation)
{
    QList<std::shared_ptr<HeldWrite>> writes;
    if (m_canceled) {
        std::lock_guard guard(m_writeLock);
        // On a cancel the waiting writes are dropped and their handlers are not called.
        m_heldWrites.clear();
    } else {
        // Held-back writes run in order; the flag drops in the same step so that no later write
        // can slip in before them.
        std::lock_guard guard(m_writeLock);
        writes = m_heldWrites;
        m_heldWrites.clear();
        // These writes and their handlers run with m_writeLock held, so a writeData on another
        // thread waits until they are through.
        for (const auto& write : writes)
            performWrite(write->data, write->path, [&](bool ok, const VTLError& error) {
                if (!ok)
                    propagation->failed = true;
                if (write->handler)
                    write->handler(ok, error);
            });
        m_asyncCopyingActive = false;
    }
    std::lock_guard guard(propagation->lock);
    // Set under the lock the caller waits with, so the change cannot fall between its test and its
    // sleep.
    propagation->finalized = true;
    propagation->done.notify_all();
}
