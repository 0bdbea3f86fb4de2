/*
 * Runs a folder upload independently of the wire protocol and supplies the path, listing and
 * progress helpers that back ends share. A run resets its counters, calls the before hook,
 * collects the files and their total size, hands one block per file to a concurrent queue, waits
 * for them, then calls the after hook and builds its answer from the collected errors and the stop
 * flag. Bytes reported by the transfers become a fraction for the progress handler. Destination,
 * working folder and handlers sit behind one mutex, progress steps behind a second. The counters
 * and stop flag belong to the controller, so runs on one controller must not overlap.
 */
#include "upload/VTLUploadController.h"

#include "foundation/VTLErrorCollection.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLVersioning.h"
#include "platform/VTLDispatchQueue.h"
#include "upload/VTLUploadDestinationDescriptor.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QThread>

#include <algorithm>
#include <cmath>

// The extern declarations in the header give these constants external linkage; a const object at
// namespace scope would otherwise be private to this source and could not be linked from
// elsewhere.
const QString kVTLUploadControllerListingFileNameKey = QStringLiteral("name");
const QString kVTLUploadControllerListingFilePathKey = QStringLiteral("path");
const QString kVTLUploadControllerListingFileTypeKey = QStringLiteral("type");
const QString kVTLUploadControllerListingFileSizeKey = QStringLiteral("size");
const QString kVTLUploadControllerListingFilePermissionsKey = QStringLiteral("perm");
const QString kVTLUploadControllerListingFileOwnerKey = QStringLiteral("owner");
const QString kVTLUploadControllerListingFileGroupKey = QStringLiteral("group");
const QString kVTLUploadControllerListingFileModificationDateKey = QStringLiteral("mod_date");
const QString kVTLUploadControllerListingFileLinkDestinationKey = QStringLiteral("link_dest");

bool VTLUploadControllerIsSafeRemotePath(const QString& path)
{
    // An empty path passes, as there is no character to object to; a caller that needs a path has
    // to test for that itself. Characters from 0x80 up pass too, so accented names are accepted.
    return std::none_of(path.begin(), path.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

bool VTLUploadControllerIsSafeListedName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && VTLUploadControllerIsSafeRemotePath(name);
}

QString VTLUploadControllerJoinPath(const QString& base, const QString& component)
{
    // An absolute component does not replace the base: its leading slashes are stripped first.
    // With an empty base the result is therefore relative, so ("", "/site") gives "site", while
    // ("/", "site") gives "/site" without a doubled slash.
    QString c = component;
    while (c.startsWith(QLatin1Char('/')))
        c.remove(0, 1);
    if (base.isEmpty())
        return c;
    if (c.isEmpty())
        return base;
    return base.endsWith(QLatin1Char('/')) ? base + c : base + QLatin1Char('/') + c;
}

QString VTLUploadControllerLastPathComponent(const QString& path)
{
    // The size test keeps "/" from being chopped to nothing; its last component is then the empty
    // string. Without any slash lastIndexOf answers -1, so mid(0) returns the whole name.
    QString p = path;
    while (p.endsWith(QLatin1Char('/')) && p.size() > 1)
        p.chop(1);
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

bool VTLUploadControllerRefuseArguments(VTLError* error)
{
    VTLError::set(error, VTLError::genericErrorInternalWithInvalidArguments());
    return false;
}

QString VTLUploadControllerParentPath(const QString& path)
{
    QString p = path;
    while (p.endsWith(QLatin1Char('/')) && p.size() > 1)
        p.chop(1);
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    // Three cases: "b" has no slash and gives a null string, "/a" has it at index 0 and gives "/",
    // and "/a/b" is cut at index 2 to "/a". The root is its own parent, so a loop walking upwards
    // must stop at "/" as well as at null.
    return slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : p.left(slash);
}

VTLError VTLUploadControllerDownloadTooLargeError(const QString& host, const QString& remotePath, qint64 maximumBytes)
{
    // Starts from the details of the ordinary download failure for this host and path and
    // overwrites only the reason, so both failures carry the same error code and differ in the
    // text that names the limit.
    QVariantMap info = VTLError::networkRemoteFileFailedToDownloadForHost(host, remotePath).userInfo();
    info.insert(kVTLLocalizedFailureReasonKey,
                VTLStringWithFormat(VTLLocalizedString(QStringLiteral("UploadDownloadTooLargeReasonFmt"), QStringLiteral("DocumentLocalizable")),
                                    {QLocale().formattedDataSize(maximumBytes)}));
    return VTLError(kVTLErrorDomain, kVTLErrorNetworkingFailedToDownloadFileErrorCode, info);
}

VTLUploadController::VTLUploadController() = default;
VTLUploadController::~VTLUploadController() = default;

// className() is virtual, so the message names the back end that lacks the operation. Since this
// never returns, the bool operations below need no return statement after calling it.
void VTLUploadController::raiseNotImplemented(const char* selector) const
{
    throw VTLNotImplementedException(
        QStringLiteral("NotImplemented: %1 [%2]").arg(className(), QLatin1String(selector)).toStdString());
}

// Only stores the destination and clears the error; nothing is verified here, so success from the
// base says nothing about the login.
bool VTLUploadController::checkCredentialsForUploadDestinationDescriptor(
    const std::shared_ptr<VTLUploadDestinationDescriptor>& destination, VTLError* error)
{
    setUploadDestinationDescriptor(destination);
    VTLError::set(error, VTLError());
    return true;
}

bool VTLUploadController::listDirectoryAtAbsolutePath(const QString&, VTLUploadListing*, VTLError*)
{
    raiseNotImplemented("listDirectoryAtAbsolutePath:error:");
}
bool VTLUploadController::createDirectoryAtAbsolutePath(const QString&, VTLError*)
{
    raiseNotImplemented("createDirectoryAtAbsolutePath:error:");
}
bool VTLUploadController::moveItemAtAbsolutePath(const QString&, const QString&, VTLError*)
{
    raiseNotImplemented("moveItemAtAbsolutePath:toAbsolutePath:error:");
}
bool VTLUploadController::deleteFileAtPath(const QString&, VTLError*)
{
    raiseNotImplemented("deleteFileAtPath:error:");
}
bool VTLUploadController::deleteDirectoryAtPath(const QString&, VTLError*)
{
    raiseNotImplemented("deleteDirectoryAtPath:error:");
}
void VTLUploadController::beforeTransferWithError(VTLError*)
{
    // The handler is copied under the lock and called after its release. transferTitle() takes the
    // same non-recursive mutex through uploadDestinationDescriptor(), so calling it with the lock
    // held would deadlock.
    std::function<void(const QString&)> handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        handler = m_transferTitleHandler;
    }
    if (!handler)
        return;
    const QString title = transferTitle();
    // On another thread the call is queued to the main thread and the transfer does not wait for
    // it. The queued call owns copies of handler and title, so it can still arrive after the
    // handler was replaced.
    if (QThread::currentThread() == qApp->thread())
        handler(title);
    else
        QMetaObject::invokeMethod(qApp, [handler, title] { handler(title); }, Qt::QueuedConnection);
}

QString VTLUploadController::transferTitle() const
{
    const auto destination = uploadDestinationDescriptor();
    const QString name = destination ? destination->humanReadableName() : QString();
    // Tests for null, not empty: without a destination the plain title is used, while a name that
    // is empty but not null still goes into the "to" format.
    if (name.isNull())
        return VTLLocalizedString(QStringLiteral("Uploading"), QStringLiteral("DocumentLocalizable"));
    return VTLStringWithFormat(VTLLocalizedString(QStringLiteral("UploadingToFmt"), QStringLiteral("DocumentLocalizable")),
                               {name});
}

void VTLUploadController::setTransferTitleHandler(std::function<void(const QString&)> handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transferTitleHandler = std::move(handler);
}
void VTLUploadController::afterTransferWithError(VTLError*) {}
bool VTLUploadController::performTransferOfFile(const QString&, const QString&, VTLError*)
{
    raiseNotImplemented("performTransferOfFile:to:error:");
}
bool VTLUploadController::performDownloadOfFile(const QString&, const QString&, qint64, VTLError*)
{
    raiseNotImplemented("performDownloadOfFile:to:error:");
}

// Returns a shared pointer copied under the lock, so the caller's destination stays alive even if
// another thread sets a new one meanwhile.
std::shared_ptr<VTLUploadDestinationDescriptor> VTLUploadController::uploadDestinationDescriptor() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_destination;
}

void VTLUploadController::setUploadDestinationDescriptor(const std::shared_ptr<VTLUploadDestinationDescriptor>& d)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_destination = d;
}

void VTLUploadController::registerRemoteWorkingDirectory(const QString& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_remoteWorkingDir = path;
}

QString VTLUploadController::remoteWorkingDirectory() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_remoteWorkingDir;
}

QString VTLUploadController::remoteBasePath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Reads m_destination directly because uploadDestinationDescriptor() would lock m_mutex a
    // second time. A login folder "/home/ann" and remote path "/site" give "/home/ann/site";
    // without a destination the login folder alone is the base.
    return VTLUploadControllerJoinPath(m_remoteWorkingDir, m_destination ? m_destination->remotePath() : QString());
}

bool VTLUploadController::directoryListingForSubPath(const QString& subPath, VTLUploadListing* listing,
                                                     VTLError* error)
{
    // An empty subPath joins to the base path itself, so it lists the base folder.
    return listDirectoryAtAbsolutePath(VTLUploadControllerJoinPath(remoteBasePath(), subPath), listing, error);
}

bool VTLUploadController::clearDirectoryAtAbsolutePath(const QString& path, VTLError* error)
{
    // A null path is refused without setting an error, so the caller sees false alone.
    if (path.isNull())
        return false;
    VTLUploadListing listing;
    if (!listDirectoryAtAbsolutePath(path, &listing, error))
        return false;
    for (const QVariantMap& entry : listing) {
        // The path is rebuilt from the folder and a checked name, never taken from the entry.
        const QString name = entry.value(kVTLUploadControllerListingFileNameKey).toString();
        // Entries that fail the check are skipped and do not make the call fail. Following "." or
        // ".." would delete the folder itself or its parent.
        if (!VTLUploadControllerIsSafeListedName(name))
            continue;
        const QString child = VTLUploadControllerJoinPath(path, name);
        // Only type 4 is removed as a folder. A link (10), or an entry without a type, which reads
        // as 0, goes to the file deletion, so a link is not treated as a tree to empty.
        const bool ok = entry.value(kVTLUploadControllerListingFileTypeKey).toInt() == 4
            ? deleteDirectoryAtPath(child, error)
            : deleteFileAtPath(child, error);
        if (!ok)
            return false;
    }
    return true;
}

VTLUploadListing VTLUploadController::sortedDirectoryListingForListing(const VTLUploadListing& listing)
{
    VTLUploadListing sorted = listing;
    const auto& compare = VTLComparatorHelpersFinderLikeNameComparator();
    // Works on a copy, and the stable sort keeps entries whose names compare equal in the order
    // the server listed them.
    std::stable_sort(sorted.begin(), sorted.end(), [&compare](const QVariantMap& a, const QVariantMap& b) {
        return compare(a.value(kVTLUploadControllerListingFileNameKey).toString(),
                       b.value(kVTLUploadControllerListingFileNameKey).toString())
            < 0;
    });
    return sorted;
}

void VTLUploadController::setProgressHandler(std::function<void(double)> handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_progressHandler = std::move(handler);
}

void VTLUploadController::updateProgressToPercentage(double value)
{
    std::function<void(double)> handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        handler = m_progressHandler;
    }
    // The handler runs outside m_mutex, so it may call the accessors that lock it. A value that is
    // NaN or infinite shows as full progress; NaN needs its own test because std::clamp would pass
    // it through.
    if (handler)
        handler(std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 1.0);
}

void VTLUploadController::reportUploadedBytes(int64_t delta)
{
    // A file that shrank while it was sent reports less than its size: never a negative step.
    if (delta <= 0)
        return;
    // The lock stays held while the progress handler runs, so that handler must not report bytes
    // or finish progress itself: the mutex is not recursive.
    std::lock_guard<std::mutex> lock(m_progressMutex);
    if (m_progressFinished)
        return;
    const uint64_t total = m_totalExpectedUploadBytes;
    // fetch_add answers the count before the addition, hence the second delta. With a total of
    // 200, 50 bytes already counted and a delta of 50, done is 100 and the handler gets 0.5.
    const uint64_t done = m_uploadedBytes.fetch_add(uint64_t(delta)) + uint64_t(delta);
    // A total of 0 goes straight to full, which also avoids dividing by zero. Once the finished
    // flag is set, later reports of the same run are dropped, so a file that grew after it was
    // measured cannot push progress further.
    if (total == 0 || done >= total) {
        m_progressFinished = true;
        updateProgressToPercentage(1.0);
        return;
    }
    updateProgressToPercentage(double(done) / double(total));
}

void VTLUploadController::finishProgress()
{
    // Full progress is shown once per run, however the last bytes arrive.
    std::lock_guard<std::mutex> lock(m_progressMutex);
    // exchange answers the previous value, so nothing is shown again if the last reported bytes
    // already reached the total. Runs that report no bytes, such as one with only empty files, get
    // their full progress here.
    if (!m_progressFinished.exchange(true))
        updateProgressToPercentage(1.0);
}

// Appends each file's path relative to the folder, with its size. A path that is not a folder, or
// the manifest flag, adds nothing and still answers true. After a failure the list may be partly
// filled, so the caller has to discard it.
bool VTLUploadController::walkFolder(const QString& folder, QList<QPair<QString, qint64>>* files, VTLError* error)
{
    if (uploadsFilesFromManifest || !QFileInfo(folder).isDir())
        return true;
    const QDir root(folder);
    // Hidden and System make the iterator show dot files, broken links and special files as well;
    // without System the latter could be passed over silently instead of being refused below.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = root.relativeFilePath(info.filePath());
        // Links are not followed: they could carry files from anywhere onto the server.
        if (info.isSymLink() || (!info.isDir() && !info.isFile())) {
            VTLError::set(error, VTLError::genericErrorWithReason(
                                     QStringLiteral("\"%1\" is a link or a special file and is not uploaded.")
                                         .arg(relative)));
            return false;
        }
        // Folders are not listed themselves; their files arrive through the iterator with paths
        // such as "img/a.png". An empty folder therefore leaves no trace in the list.
        if (info.isDir())
            continue;
        // Comes after the link test, so a hidden link still fails the walk even when hidden files
        // are skipped.
        if (skipsHiddenFiles && info.fileName().startsWith(QLatin1Char('.')))
            continue;
        files->append({relative, info.size()});
    }
    return true;
}

bool VTLUploadController::uploadBundleFrom(const QString& localFolder)
{
    // The null remote base selects the destination's remote path. Errors do not stop the run early
    // and are not handed out; only the overall answer remains.
    return uploadBundleFrom(localFolder, QString(), false, nullptr);
}

bool VTLUploadController::uploadBundleFrom(const QString& givenFolder, const QString& remoteBase,
                                           bool failImmediatelyOnError, QList<VTLError>* errors)
{
    // Local paths are joined like remote ones, which are absolute.
    const QString localFolder = givenFolder.isEmpty() ? givenFolder : QFileInfo(givenFolder).absoluteFilePath();
    VTLErrorCollection collection;
    // Also called from the transfer blocks, so addError has to cope with several threads at once.
    // An empty error is ignored, which lets the hooks pass theirs on unconditionally. With
    // failImmediatelyOnError the stop flag keeps blocks that have not begun from sending.
    auto fail = [&](const VTLError& e) {
        if (!e)
            return;
        collection.addError(e);
        if (failImmediatelyOnError)
            m_stop = true;
    };
    // m_stop is not cleared here but at the end of the run, so a cancel() that arrives before the
    // start still stops this run.
    m_uploadedBytes = 0;
    m_activeTransfers = 0;
    m_peakTransfers = 0;
    m_progressFinished = false;
    m_totalExpectedUploadBytes = 0;
    updateProgressToPercentage(0);

    VTLError beforeError;
    beforeTransferWithError(&beforeError);
    // An error from the before hook ends the run early only with failImmediatelyOnError; otherwise
    // it is recorded, the files are still sent, and the run answers false.
    fail(beforeError);

    QList<QPair<QString, qint64>> files;
    if (!m_stop) {
        VTLError walkError;
        if (!walkFolder(localFolder, &files, &walkError)) {
            // A folder that cannot be sent whole is not sent at all.
            collection.addError(walkError);
            files.clear();
        }
    }
    uint64_t total = 0;
    for (const auto& f : files)
        total += uint64_t(f.second);
    // Must be set before the first transfer starts: a report that found a total of 0 would show
    // full progress at once.
    m_totalExpectedUploadBytes = total;

    // Null and empty differ: null takes the destination's remote path, while an empty base becomes
    // "/" below. "site" becomes "/site"; the login folder plays no part here, unlike in
    // remoteBasePath().
    QString root = remoteBase.isNull() ? (uploadDestinationDescriptor() ? uploadDestinationDescriptor()->remotePath()
                                                                        : QString())
                                       : remoteBase;
    if (!root.startsWith(QLatin1Char('/')))
        root.prepend(QLatin1Char('/'));

    if (!files.isEmpty() && !m_stop) {
        // The upload's own queue: transfers do not hold up other users of the shared queues.
        auto queue = VTLManagedDispatchQueue::create(QString(), kVTLDispatchQueuePriorityDefault, true);
        // A limit of 0 is raised to 1, so the run still has one transfer at a time.
        queue->setNumMaxConcurrentTasks(std::max<uint64_t>(1, maxConcurrentUploads));
        VTLDispatchGroup group;
        for (const auto& file : files) {
            // Entered before the block is queued, so the group cannot look finished while files
            // are still being added.
            group.enter();
            queue->enqueueBlock([this, file, &root, &localFolder, &fail, &group](VTLManagedDispatchQueue&) {
                if (!m_stop) {
                    const uint64_t running = ++m_activeTransfers;
                    uint64_t peak = m_peakTransfers;
                    // Raises the peak without a lock. When the exchange fails, peak is reloaded
                    // with the current value: with 3 running and a stored peak of 2, another
                    // thread may store 4 first, and the loop then ends without lowering it.
                    while (running > peak && !m_peakTransfers.compare_exchange_weak(peak, running)) {
                    }
                    VTLError e;
                    const bool ok = performTransferOfFile(VTLUploadControllerJoinPath(localFolder, file.first),
                                                          VTLUploadControllerJoinPath(root, file.first), &e);
                    --m_activeTransfers;
                    // A transfer ended by Cancel (or by the run stopping at its first error) is
                    // not an error of its own.
                    if (!ok && !(m_stop && !e))
                        fail(e ? e : VTLError::genericErrorInternalWithInvalidArguments());
                    else if (automaticallyUpdatesStatusByFilesize)
                        reportUploadedBytes(file.second);
                }
                // Outside the stop test on purpose: blocks skipped after a cancel must leave the
                // group too, or the wait below would never end.
                group.leave();
            });
        }
        // The blocks hold references to root, localFolder, fail and group, all locals of this
        // call, so it must not return before the last block has left.
        VTLManagedDispatchQueue::waitReleasingShare([&group] { group.wait(); });
    }

    VTLError afterError;
    // Runs after failed and cancelled runs as well, and before the result is computed, so an error
    // from it makes the run answer false.
    afterTransferWithError(&afterError);
    fail(afterError);
    // A cancelled run answers false even when it met no error.
    const bool ok = collection.errorCount() == 0 && !m_stop;
    if (ok)
        finishProgress();
    // Replaces what the caller's list held; after a clean run it is empty.
    if (errors)
        *errors = collection.errors();
    // Cleared only after ok has read it, so the next run does not inherit this cancel or early
    // stop.
    m_stop = false;
    return ok;
}
