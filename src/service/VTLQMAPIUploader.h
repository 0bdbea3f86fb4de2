// VTLQMAPIUploader: sends the files of one publication job to the service's storage. A job is a
// set of uploads, each a service upload registered under an identifier of the caller's with a
// mapping from logical paths to local files. Uploads run one after another (the shared assets,
// "__shared_assets", always last), at most 8 files of one upload in flight; after each upload its
// status is told to the service. Progress is polled every 0.1 s; the finish callback runs once.
//
// A failure while the job stops on errors (`setCancelsImmediatelyOnError(true)`, as the publish
// sheet runs it) starts no further transfer; once the files in flight have ended, the current
// upload is marked "error" and every later one "cancelled", so the service keeps none of them
// waiting, and then the job finishes.
//
// Threads: steps and the timer run on the global managed queue's dispatch queue; requests go to
// the client on the main thread (its network objects live there). Every callback but the first
// (0, 0.0) progress call arrives off the main thread.
#pragma once

#include "service/VTLQMAPIResultCode.h"

#include "platform/VTLDispatchQueue.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class VTLDispatchTimer;
class VTLError;
class VTLErrorCollection;
class VTLQMAPIUpload;
class VTLQuillmereAPIManager;
using VTLQMAPIUploadPtr = std::shared_ptr<VTLQMAPIUpload>;

extern const QString kVTLQMAPIUploaderSharedAssetsIdentifier;  // "__shared_assets"

class VTLQMAPIUploader : public std::enable_shared_from_this<VTLQMAPIUploader>
{
    struct Passkey {};

public:
    // Logical path -> local file, in the order the files are sent.
    using FileMapping = QList<QPair<QString, QUrl>>;
    using ProgressBlock = std::function<void(VTLQMAPIUploader& uploader, qint64 finishedUploads, double fraction)>;
    using SharedAssetsBeginBlock = std::function<void(VTLQMAPIUploader& uploader, const FileMapping& mapping)>;
    using FinishBlock = std::function<void(VTLQMAPIUploader& uploader, bool failed, VTLErrorCollection& errors)>;

    static constexpr int kConcurrentFiles = 8;
    static constexpr double kProgressInterval = 0.1;

    // `client` null: the shared client.
    static std::shared_ptr<VTLQMAPIUploader> create(VTLQuillmereAPIManager* client = nullptr);
    VTLQMAPIUploader(Passkey, VTLQuillmereAPIManager* client);
    ~VTLQMAPIUploader();
    VTLQMAPIUploader(const VTLQMAPIUploader&) = delete;
    VTLQMAPIUploader& operator=(const VTLQMAPIUploader&) = delete;

    // No mapping removes the identifier's files. The sizes of existing files are added in the
    // background; the run waits for them.
    void registerFileMapping(const std::optional<FileMapping>& mapping, const QString& identifier);
    // A null upload removes the identifier's upload and its place in the order.
    void registerAPIUpload(const VTLQMAPIUploadPtr& upload, const QString& identifier);
    VTLQMAPIUploadPtr uploadForIdentifier(const QString& identifier) const;
    QSet<QString> successfullyUploadedIdentifiers() const;
    QStringList sortedIdentifiers() const;

    // Starts the job and returns at once; callers register everything first and run once.
    void run(ProgressBlock progress, SharedAssetsBeginBlock sharedAssetsBegin, FinishBlock finish);

    VTLErrorCollection& errorCollection() const { return *m_errorCollection; }
    bool isFailed() const { return m_failed.load(); }
    bool cancelsImmediatelyOnError() const { return m_cancelsImmediatelyOnError.load(); }
    void setCancelsImmediatelyOnError(bool cancels) { m_cancelsImmediatelyOnError = cancels; }

    // The error shown for a result code of the client.
    static VTLError errorForAPIStatusCode(VTLQMAPIResultCode code);

private:
    struct Callbacks {
        ProgressBlock progress;
        SharedAssetsBeginBlock sharedAssetsBegin;
        FinishBlock finish;
    };
    void uploadBatch(const QString& identifier, int nextFileIndex, const std::shared_ptr<Callbacks>& callbacks);
    void finish(const std::shared_ptr<Callbacks>& callbacks);
    void cancelRemainingAndFinish(const QString& current, const std::shared_ptr<Callbacks>& callbacks);
    void uploadFile(const VTLQMAPIUploadPtr& upload, const QString& identifier, int fileIndex);
    void updateStatus(const VTLQMAPIUploadPtr& upload, quint64 status);
    void fail(VTLQMAPIResultCode code);
    bool shouldCancelEverything() const { return m_cancelsImmediatelyOnError.load() && m_failed.load(); }
    double progressFraction() const;

    VTLQuillmereAPIManager* m_client;
    mutable std::mutex m_fileMutex;
    QHash<QString, FileMapping> m_uploadFileMappings;
    mutable std::mutex m_uploadMutex;
    QHash<QString, VTLQMAPIUploadPtr> m_uploadObjMappings;
    QStringList m_sortedIdentifiers;
    QSet<QString> m_successfullyUploadedIdentifiers;
    std::atomic<qint64> m_totalBytes{0};
    std::atomic<qint64> m_uploadedBytes{0};
    std::atomic<qint32> m_finishedUploadsCount{0};
    std::atomic<qint32> m_totalUploadsCount{0};
    VTLDispatchGroup m_group;
    std::shared_ptr<VTLDispatchTimer> m_progressTimer;
    std::mutex m_timerMutex;
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_cancelsImmediatelyOnError{false};
    std::unique_ptr<VTLErrorCollection> m_errorCollection;
};
