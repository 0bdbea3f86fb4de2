/*
 * Sends the files of several registered uploads, one upload after another and a limited number of
 * files at a time, and tells the service the status of each. Registration fills the maps of files
 * and upload objects and the order of identifiers; run() then starts a chain of uploadBatch()
 * steps that ends in finish(), directly or through cancelRemainingAndFinish(). A single dispatch
 * group counts size sums, transfers and status requests, and each step waits for it to empty.
 * Steps run on a worker queue and client calls on the main queue, so the shared maps are read and
 * changed under mutexes.
 */
#include "service/VTLQMAPIUploader.h"

#include "service/VTLQMAPIUpload.h"
#include "service/VTLQuillmereAPIManager.h"

#include "foundation/VTLDispatchTimer.h"
#include "foundation/VTLError.h"
#include "foundation/VTLErrorCollection.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLManagedDispatchQueue.h"

#include <QFileInfo>

#include <algorithm>

// A reserved identifier: registration keeps it last in the order, and uploadBatch() announces it
// through its own callback.
const QString kVTLQMAPIUploaderSharedAssetsIdentifier = QStringLiteral("__shared_assets");

namespace {

VTLDispatchQueue uploaderStepQueue()
{
    return VTLManagedDispatchQueue::globalQueue().dispatchQueue();
}

} // namespace

// Registration and the steps of a run call shared_from_this(), so an uploader has to be owned by a
// shared pointer, as it is from here on.
std::shared_ptr<VTLQMAPIUploader> VTLQMAPIUploader::create(VTLQuillmereAPIManager* client)
{
    return std::make_shared<VTLQMAPIUploader>(Passkey{}, client ? client : VTLQuillmereAPIManager::sharedManager());
}

VTLQMAPIUploader::VTLQMAPIUploader(Passkey, VTLQuillmereAPIManager* client)
    : m_client(client)
    , m_errorCollection(std::make_unique<VTLErrorCollection>())
{
}

VTLQMAPIUploader::~VTLQMAPIUploader() = default;

void VTLQMAPIUploader::registerFileMapping(const std::optional<FileMapping>& mapping, const QString& identifier)
{
    if (identifier.isEmpty())
        return;
    {
        // The lock covers only the map. File sizes are read later, outside it, so slow disk access
        // does not hold up the other users of the map.
        std::lock_guard<std::mutex> lock(m_fileMutex);
        if (mapping)
            m_uploadFileMappings.insert(identifier, *mapping);
        else
            m_uploadFileMappings.remove(identifier);
    }
    if (!mapping || mapping->isEmpty())
        return;
    // Entered before the block is queued, so a run() that follows at once still waits for this
    // sum.
    m_group.enter();
    VTLManagedDispatchQueue::globalQueue().enqueueBlock([self = shared_from_this(), files = *mapping](VTLManagedDispatchQueue&) {
        qint64 bytes = 0;
        for (const auto& file : files) {
            const QString path = file.second.toLocalFile();
            // A file that is missing or not local adds nothing, and a negative size counts as 0.
            // Files of 300 and 200 bytes with a missing one between them give 500.
            if (!path.isEmpty() && VTLFileSysFileExistsAtPath(path))
                bytes += std::max<int64_t>(0, VTLFileSysGetFileSizeForPath(path));
        }
        self->m_totalBytes += bytes;
        self->m_group.leave();
    });
}

void VTLQMAPIUploader::registerAPIUpload(const VTLQMAPIUploadPtr& upload, const QString& identifier)
{
    if (identifier.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(m_uploadMutex);
    // Registering a known identifier again swaps the upload object but leaves its place in the
    // order and the count alone.
    const bool known = m_uploadObjMappings.contains(identifier);
    if (!upload) {
        // Only a registered upload leaves the count, so it never drops below the uploads there are.
        if (known) {
            m_uploadObjMappings.remove(identifier);
            m_sortedIdentifiers.removeAll(identifier);
            --m_totalUploadsCount;
        }
        return;
    }
    m_uploadObjMappings.insert(identifier, upload);
    if (known)
        return;
    // New identifiers go in front of the shared assets: with a and __shared_assets registered,
    // adding b gives a, b, __shared_assets.
    if (!m_sortedIdentifiers.isEmpty() && m_sortedIdentifiers.last() == kVTLQMAPIUploaderSharedAssetsIdentifier)
        m_sortedIdentifiers.insert(m_sortedIdentifiers.size() - 1, identifier);
    else
        m_sortedIdentifiers.append(identifier);
    ++m_totalUploadsCount;
}

VTLQMAPIUploadPtr VTLQMAPIUploader::uploadForIdentifier(const QString& identifier) const
{
    if (identifier.isNull())
        return nullptr;
    std::lock_guard<std::mutex> lock(m_uploadMutex);
    // An unknown identifier gives a null pointer, which uploadFile() and updateStatus() both
    // accept and ignore.
    return m_uploadObjMappings.value(identifier);
}

QSet<QString> VTLQMAPIUploader::successfullyUploadedIdentifiers() const
{
    std::lock_guard<std::mutex> lock(m_uploadMutex);
    // Returns a copy made under the lock, so the caller can go through it while replies add to the
    // original.
    return m_successfullyUploadedIdentifiers;
}

QStringList VTLQMAPIUploader::sortedIdentifiers() const
{
    std::lock_guard<std::mutex> lock(m_uploadMutex);
    return m_sortedIdentifiers;
}

double VTLQMAPIUploader::progressFraction() const
{
    // Nothing to send: no part of it is done until the job ends.
    const qint64 total = m_totalBytes.load();
    if (total <= 0)
        return 0.0;
    // The total is measured at registration but each file again when it is sent, so a file that
    // grew in between could push the quotient past 1. 150 of 600 bytes give 0.25.
    return std::min(1.0, double(m_uploadedBytes.load()) / double(total));
}

void VTLQMAPIUploader::run(ProgressBlock progress, SharedAssetsBeginBlock sharedAssetsBegin, FinishBlock finish)
{
    // Shared by the timer and by each step, so the callbacks live as long as the last closure that
    // needs them.
    auto callbacks = std::make_shared<Callbacks>(Callbacks{std::move(progress), std::move(sharedAssetsBegin), std::move(finish)});
    auto self = shared_from_this();
    {
        std::lock_guard<std::mutex> lock(m_uploadMutex);
        m_successfullyUploadedIdentifiers.clear();
    }
    if (callbacks->progress) {
        // Reported on the caller's thread before the timer exists, so the zero comes ahead of the
        // timed reports.
        callbacks->progress(*this, 0, 0.0);
        std::lock_guard<std::mutex> lock(m_timerMutex);
        // The timer holds the uploader until the finish drops the timer.
        m_progressTimer = VTLDispatchTimer::scheduledTimerWithInterval(kProgressInterval, uploaderStepQueue(),
                                                                       [self, callbacks](VTLDispatchTimer&) {
                                                                           callbacks->progress(*self, self->m_finishedUploadsCount.load(),
                                                                                               self->progressFraction());
                                                                       });
    }
    // The sizes of the registered files are known first.
    m_group.notify(uploaderStepQueue(), [self, callbacks] {
        // With nothing registered this is a null string, which uploadBatch() takes as the end of
        // the list, so the job goes straight to finish().
        const QString first = self->sortedIdentifiers().value(0);
        self->uploadBatch(first, 0, callbacks);
    });
}

// Starts the next files of one upload and arranges for the step after it. If kConcurrentFiles were
// 2, an upload of 5 files would send 0 and 1, then 2 and 3, then 4; in that last pass index 5 is
// past the end and leads to the next upload.
void VTLQMAPIUploader::uploadBatch(const QString& identifier, int nextFileIndex, const std::shared_ptr<Callbacks>& callbacks)
{
    if (identifier.isNull())
        return finish(callbacks);
    // Looked at again on each entry, because a transfer of the previous batch may have failed
    // since.
    if (shouldCancelEverything())
        return cancelRemainingAndFinish(identifier, callbacks);

    auto self = shared_from_this();
    int next = nextFileIndex;
    for (int i = 0; i < kConcurrentFiles; ++i) {
        const int fileIndex = nextFileIndex + i;
        const VTLQMAPIUploadPtr upload = uploadForIdentifier(identifier);
        qsizetype count = 0;
        {
            std::lock_guard<std::mutex> lock(m_fileMutex);
            count = m_uploadFileMappings.value(identifier).size();
        }
        if (fileIndex >= count) {
            // This upload has no more files: once everything in flight has ended, its status is
            // told and the next upload begins.
            QString following;
            VTLQMAPIUploadPtr current = upload;
            VTLQMAPIUploadPtr nextUpload;
            {
                std::lock_guard<std::mutex> lock(m_uploadMutex);
                const int position = m_sortedIdentifiers.indexOf(identifier);
                // Past the last identifier this is a null string, which later ends the chain.
                following = m_sortedIdentifiers.value(position + 1);
                qint32 expected = position;
                // Moves the count only from this position to the next, so passing here twice for
                // one upload cannot count it twice. For the second upload, at position 1, the
                // count goes from 1 to 2.
                m_finishedUploadsCount.compare_exchange_strong(expected, position + 1);
                nextUpload = following.isNull() ? nullptr : m_uploadObjMappings.value(following);
            }
            // Called without holding a lock, so the callback may register files itself. Their size
            // sum enters the group before the wait below is set up and is therefore waited for.
            if (following == kVTLQMAPIUploaderSharedAssetsIdentifier && callbacks->sharedAssetsBegin) {
                FileMapping shared;
                {
                    std::lock_guard<std::mutex> lock(m_fileMutex);
                    shared = m_uploadFileMappings.value(following);
                }
                callbacks->sharedAssetsBegin(*this, shared);
            }
            m_group.notify(uploaderStepQueue(), [self, identifier, following, current, nextUpload, callbacks] {
                if (self->shouldCancelEverything())
                    return self->cancelRemainingAndFinish(identifier, callbacks);
                // Read once, so both statuses tell the same story: finished and uploading, or
                // error and cancelled.
                const bool failed = self->isFailed();
                self->updateStatus(current, failed ? kVTLQMAPIUploadStatusError : kVTLQMAPIUploadStatusFinished);
                if (!following.isNull())
                    self->updateStatus(nextUpload, failed ? kVTLQMAPIUploadStatusCancelled : kVTLQMAPIUploadStatusUploading);
                // A refused status ends the job here: the upload it was about is marked "error".
                self->m_group.notify(uploaderStepQueue(), [self, identifier, following, callbacks] {
                    if (self->shouldCancelEverything())
                        return self->cancelRemainingAndFinish(identifier, callbacks);
                    // The next upload starts at its first file, after both status replies are in.
                    self->uploadBatch(following, 0, callbacks);
                });
            });
            // Leaves the method, not just the loop; otherwise the wait at its end would continue
            // the job along a second path.
            return;
        }
        uploadFile(upload, identifier, fileIndex);
        next = fileIndex + 1;
        // Stops starting files early. The step queued below sees the same condition on entry and
        // turns to the cancelling path.
        if (shouldCancelEverything())
            break;
    }
    // The next batch waits for the whole of this one, so its slowest file sets the pace.
    m_group.notify(uploaderStepQueue(), [self, identifier, next, callbacks] { self->uploadBatch(identifier, next, callbacks); });
}

void VTLQMAPIUploader::cancelRemainingAndFinish(const QString& current, const std::shared_ptr<Callbacks>& callbacks)
{
    // The service is told the truth about every upload of the job it still holds open: the one
    // that failed is "error", those that never began are "cancelled".
    auto self = shared_from_this();
    // Transfers already under way end first, so no file is still being sent when the statuses go
    // out.
    m_group.notify(uploaderStepQueue(), [self, current, callbacks] {
        QList<VTLQMAPIUploadPtr> later;
        VTLQMAPIUploadPtr failed;
        {
            std::lock_guard<std::mutex> lock(self->m_uploadMutex);
            // With a, b and c registered and b as the current one, b is told "error" and c
            // "cancelled", while a keeps the status it has. An identifier no longer in the order
            // has no later uploads.
            const int position = self->m_sortedIdentifiers.indexOf(current);
            failed = self->m_uploadObjMappings.value(current);
            for (int i = position + 1; position >= 0 && i < self->m_sortedIdentifiers.size(); ++i)
                later << self->m_uploadObjMappings.value(self->m_sortedIdentifiers.at(i));
        }
        self->updateStatus(failed, kVTLQMAPIUploadStatusError);
        for (const auto& upload : later)
            self->updateStatus(upload, kVTLQMAPIUploadStatusCancelled);
        // Goes to finish() whatever the replies are: a refused status here adds its error but does
        // not begin another round of cancelling.
        self->m_group.notify(uploaderStepQueue(), [self, callbacks] { self->finish(callbacks); });
    });
}

void VTLQMAPIUploader::finish(const std::shared_ptr<Callbacks>& callbacks)
{
    std::shared_ptr<VTLDispatchTimer> timer;
    {
        std::lock_guard<std::mutex> lock(m_timerMutex);
        // Taken out under the lock and stopped outside it. Letting go of the timer also ends the
        // cycle in which uploader and timer hold each other.
        timer = std::move(m_progressTimer);
    }
    if (timer)
        timer->stop();
    // The full fraction is told only for a job that ran to its end, also when it had no bytes to
    // send.
    if (callbacks->progress && !shouldCancelEverything())
        callbacks->progress(*this, m_totalUploadsCount.load(), 1.0);
    // The flag handed over is true for failure, the reverse of the one the collection creator
    // reports.
    if (callbacks->finish)
        callbacks->finish(*this, isFailed(), *m_errorCollection);
}

void VTLQMAPIUploader::uploadFile(const VTLQMAPIUploadPtr& upload, const QString& identifier, int fileIndex)
{
    QPair<QString, QUrl> file;
    {
        std::lock_guard<std::mutex> lock(m_fileMutex);
        file = m_uploadFileMappings.value(identifier).value(fileIndex);
    }
    // Returns before the group is entered, so there is no entry left without its matching leave.
    if (file.first.isNull() || file.second.isEmpty() || !upload)
        return;
    // Entered here and not in the block, or the wait set up by uploadBatch() could find the group
    // empty. Each path through the block has to leave it exactly once.
    m_group.enter();
    // The client lives on the main thread. A failure seen by then starts no transfer.
    VTLDispatchQueue::main().async([self = shared_from_this(), upload, file] {
        if (self->shouldCancelEverything())
            return self->m_group.leave();
        // A directory or an address that is not local fails this test as well, and no request is
        // made for it.
        if (!QFileInfo(file.second.toLocalFile()).isFile()) {
            self->fail(kVTLQMAPIResultNotFound);
            return self->m_group.leave();
        }
        // The request's body is the file within a form: its progress counts in the file's bytes,
        // so the job's fraction is of the files it sends.
        const qint64 fileSize = std::max<int64_t>(0, VTLFileSysGetFileSizeForURL(file.second));
        // Shared, so that copies of the progress callback go on counting from the same value.
        auto counted = std::make_shared<qint64>(0);
        self->m_client->uploadFileToLogicalPath(
            file.first, file.second, upload,
            [self, fileSize, counted](const VTLQMAPIUploadPtr&, const QUrl&, qint64, qint64 sentTotal, qint64 expectedTotal) {
                if (expectedTotal <= 0)
                    return;
                // Scales the form's progress to the file: with 600 of 1200 form bytes sent, a file
                // of 1000 bytes counts as 500.
                const qint64 now = qint64(double(fileSize) * std::clamp(double(sentTotal) / double(expectedTotal), 0.0, 1.0));
                // Only growth is added, so progress that falls back is neither subtracted nor
                // counted twice. From 500 to 750 the job gains 250.
                if (now > *counted) {
                    self->m_uploadedBytes += now - *counted;
                    *counted = now;
                }
            },
            [self](VTLQMAPIResultCode code, const VTLQMAPIUploadPtr&, const QUrl&) {
                // The failure is recorded before the group is left, so the step that waits for it
                // already sees it.
                if (code != kVTLQMAPIResultSuccess)
                    self->fail(code);
                self->m_group.leave();
            });
    });
}

void VTLQMAPIUploader::updateStatus(const VTLQMAPIUploadPtr& upload, quint64 status)
{
    // The shared assets have no upload object at the service and get no status.
    if (!upload || !upload->representsActualUploadObject())
        return;
    m_group.enter();
    VTLDispatchQueue::main().async([self = shared_from_this(), upload, status] {
        self->m_client->setStatusForUpload(upload, status, QString(), [self, upload, status](VTLQMAPIResultCode code, const VTLQMAPIUploadPtr&) {
            // A refused status fails the job even when the files themselves arrived.
            if (code != kVTLQMAPIResultSuccess) {
                self->fail(code);
            } else if (status == kVTLQMAPIUploadStatusFinished && !self->isFailed()) {
                std::lock_guard<std::mutex> lock(self->m_uploadMutex);
                // The reply knows only the upload object, so its identifier is looked up by
                // pointer. One replaced or removed in the meantime is not found and not recorded.
                for (const QString& identifier : std::as_const(self->m_sortedIdentifiers))
                    if (self->m_uploadObjMappings.value(identifier) == upload) {
                        self->m_successfullyUploadedIdentifiers.insert(identifier);
                        break;
                    }
            }
            self->m_group.leave();
        });
    });
}

void VTLQMAPIUploader::fail(VTLQMAPIResultCode code)
{
    // The error goes in before the flag is set, so a step that acts on the flag finds the reason
    // in the collection.
    m_errorCollection->addError(errorForAPIStatusCode(code));
    m_failed = true;
}

VTLError VTLQMAPIUploader::errorForAPIStatusCode(VTLQMAPIResultCode code)
{
    switch (code) {
    case kVTLQMAPIResultFilesMissing:
        return VTLError::apiPublisherUploadFilesMissingError();
    case kVTLQMAPIResultBadMetaData:
        return VTLError::apiPublisherUploadManifestMissingError();
    case kVTLQMAPIResultNotFound:
        return VTLError::apiPublisherUploadFileNotFoundError();
    case kVTLQMAPIResultInvalidArgument:
    case kVTLQMAPIResultUnexpectedResponse:
        return VTLError::apiPublisherUploadInternalError();
    case kVTLQMAPIResultTimeout:
        return VTLError::apiPublisherUploadTimeoutError();
    // Login, bad request and network failures end here too. So would success, which is why callers
    // test for it first.
    default:
        return VTLError::apiUploadGenericError();
    }
}
