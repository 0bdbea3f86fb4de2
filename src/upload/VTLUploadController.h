// The remote transfer engine: everything of a server upload that does not depend on the wire
// protocol (remote base path, listing format, the walk over a local folder, up to
// maxConcurrentUploads transfers at once on the upload's own queue, progress, cancel and one list
// of errors). Back ends (FTP: VTLFTPUploadController) override the remote operations; each of
// them blocks until the server answered and may be called from any thread after a successful
// credentials check.
#pragma once

#include "foundation/VTLError.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

class QWidget;
class VTLProgressWindowController;
class VTLUploadDestinationDescriptor;

// Keys of a listing entry (a QVariantMap); an entry holds only the keys the back end knows.
extern const QString kVTLUploadControllerListingFileNameKey;              // "name"
extern const QString kVTLUploadControllerListingFilePathKey;              // "path"
extern const QString kVTLUploadControllerListingFileTypeKey;              // "type": 4 dir, 8 file, 10 link
extern const QString kVTLUploadControllerListingFileSizeKey;              // "size"
extern const QString kVTLUploadControllerListingFilePermissionsKey;       // "perm"
extern const QString kVTLUploadControllerListingFileOwnerKey;             // "owner"
extern const QString kVTLUploadControllerListingFileGroupKey;             // "group"
extern const QString kVTLUploadControllerListingFileModificationDateKey;  // "mod_date"
extern const QString kVTLUploadControllerListingFileLinkDestinationKey;   // "link_dest"

using VTLUploadListing = QList<QVariantMap>;

// Raised by a remote operation that a back end does not provide.
class VTLNotImplementedException : public std::logic_error
{
public:
    using std::logic_error::logic_error;
    const char* name() const { return "VTLNotImplementedException"; }
};

// A name a server listed is used only when it is a plain name: not empty, not "." or "..", and
// without "/", NUL or control characters (a hostile listing must not reach outside its folder
// or into the control connection).
bool VTLUploadControllerIsSafeListedName(const QString& name);
// Whether a remote path may be sent at all: no NUL, CR, LF or other control characters.
bool VTLUploadControllerIsSafeRemotePath(const QString& path);
// Path-component join: ("/home/ann", "site") and ("/home/ann", "/site") give "/home/ann/site".
QString VTLUploadControllerJoinPath(const QString& base, const QString& component);
// The last component and the parent of a remote path ("/a/b/" gives "b" and "/a"; "b" has no parent).
QString VTLUploadControllerLastPathComponent(const QString& path);
QString VTLUploadControllerParentPath(const QString& path);
// Reports the invalid-arguments error through `error` and answers false: how an operation refuses
// a missing path or connection.
bool VTLUploadControllerRefuseArguments(VTLError* error);
// The failure of a download stopped at its limit of `maximumBytes`.
VTLError VTLUploadControllerDownloadTooLargeError(const QString& host, const QString& remotePath, qint64 maximumBytes);

// The operations every back end provides, declared once for all of them.
#define VTL_UPLOAD_CONTROLLER_BACK_END_OPERATIONS                                                              \
    bool checkCredentialsForUploadDestinationDescriptor(                                                        \
        const std::shared_ptr<VTLUploadDestinationDescriptor>& destination, VTLError* error) override;           \
    bool listDirectoryAtAbsolutePath(const QString& path, VTLUploadListing* listing, VTLError* error) override; \
    bool createDirectoryAtAbsolutePath(const QString& path, VTLError* error) override;                        \
    bool moveItemAtAbsolutePath(const QString& from, const QString& to, VTLError* error) override;            \
    bool deleteFileAtPath(const QString& path, VTLError* error) override;                                     \
    bool deleteDirectoryAtPath(const QString& path, VTLError* error) override;                                \
    void beforeTransferWithError(VTLError* error) override;                                                   \
    bool performTransferOfFile(const QString& localPath, const QString& remotePath, VTLError* error) override; \
    bool performDownloadOfFile(const QString& remotePath, const QString& localPath, qint64 maximumBytes,              \
                               VTLError* error) override;

class VTLUploadController
{
public:
    VTLUploadController();
    virtual ~VTLUploadController();
    VTLUploadController(const VTLUploadController&) = delete;
    VTLUploadController& operator=(const VTLUploadController&) = delete;

    virtual QString className() const { return QStringLiteral("VTLUploadController"); }

    // The base stores the destination; back ends then connect and log in.
    virtual bool checkCredentialsForUploadDestinationDescriptor(
        const std::shared_ptr<VTLUploadDestinationDescriptor>& destination, VTLError* error);
    virtual bool listDirectoryAtAbsolutePath(const QString& path, VTLUploadListing* listing, VTLError* error);
    virtual bool createDirectoryAtAbsolutePath(const QString& path, VTLError* error);
    virtual bool moveItemAtAbsolutePath(const QString& from, const QString& to, VTLError* error);
    virtual bool deleteFileAtPath(const QString& path, VTLError* error);
    // Removes the whole tree; a folder that does not exist answers true.
    virtual bool deleteDirectoryAtPath(const QString& path, VTLError* error);
    virtual void beforeTransferWithError(VTLError* error);
    virtual void afterTransferWithError(VTLError* error);
    virtual bool performTransferOfFile(const QString& localPath, const QString& remotePath, VTLError* error);
    // Stores the remote file at the local path, replacing it only with a complete download; a file
    // longer than `maximumBytes` (< 0: no limit) is stopped there and fails.
    virtual bool performDownloadOfFile(const QString& remotePath, const QString& localPath, qint64 maximumBytes, VTLError* error);

    std::shared_ptr<VTLUploadDestinationDescriptor> uploadDestinationDescriptor() const;
    void setUploadDestinationDescriptor(const std::shared_ptr<VTLUploadDestinationDescriptor>& destination);
    void registerRemoteWorkingDirectory(const QString& path);
    // The folder the login lands in ("" before a login or when the server does not say).
    QString remoteWorkingDirectory() const;
    QString remoteBasePath() const;

    bool directoryListingForSubPath(const QString& subPath, VTLUploadListing* listing, VTLError* error);
    // Deletes every entry of the folder (built from the folder and each listed name), not the
    // folder itself; stops at the first failure.
    bool clearDirectoryAtAbsolutePath(const QString& path, VTLError* error);
    static VTLUploadListing sortedDirectoryListingForListing(const VTLUploadListing& listing);

    // Uploads every regular file below the local folder to the remote base (null: the
    // destination's remote path), blocking until done. A link or special file in the folder is an
    // error. True only when the run met no error and was not cancelled.
    bool uploadBundleFrom(const QString& localFolder, const QString& remoteBase, bool failImmediatelyOnError,
                          QList<VTLError>* errors);
    bool uploadBundleFrom(const QString& localFolder);
    // The same run behind the progress sheet, on the main thread: the given progress window (else
    // a new one) shows "PrepareUploading", then the transfer's title, with Cancel; it is a sheet of
    // `window` when one is given, else a window in front. The main loop keeps turning until the run
    // ends; with `automaticallyHideProgress` the window is closed then, else it stays for the
    // caller's results panel (a window made here then deletes itself when closed).
    bool uploadBundleFrom(const QString& localFolder, const QString& remoteBase, QWidget* window,
                          VTLProgressWindowController* progressWindowController, bool automaticallyHideProgress,
                          bool failImmediatelyOnError, QList<VTLError>* errors);
    // The title of the running transfer ("Uploading", or "UploadingToFmt" with the destination's
    // name) goes here, on the main thread; the modal driver sets it.
    void setTransferTitleHandler(std::function<void(const QString&)> handler);
    QString transferTitle() const;

    // Cancels the run in progress (from any thread): files not started are not sent.
    void cancel() { m_stop = true; }
    bool isStopped() const { return m_stop; }

    // Called with 0..1 as the run advances, on the thread that reports the bytes.
    void setProgressHandler(std::function<void(double)> handler);
    void updateProgressToPercentage(double value);
    // Back ends report the bytes sent since their last report; progress follows the run's total.
    void reportUploadedBytes(int64_t delta);

    bool skipsHiddenFiles = false;
    bool uploadsFilesFromManifest = false;
    bool automaticallyUpdatesStatusByFilesize = true;
    uint64_t maxConcurrentUploads = 8;
    uint64_t totalExpectedUploadBytes() const { return m_totalExpectedUploadBytes; }
    // The most transfers that ran at the same time in the last run.
    uint64_t peakConcurrentTransfers() const { return m_peakTransfers; }

protected:
    [[noreturn]] void raiseNotImplemented(const char* selector) const;

private:
    bool walkFolder(const QString& folder, QList<QPair<QString, qint64>>* files, VTLError* error);
    void finishProgress();

    mutable std::mutex m_mutex;
    std::shared_ptr<VTLUploadDestinationDescriptor> m_destination;
    QString m_remoteWorkingDir;
    std::function<void(double)> m_progressHandler;
    std::function<void(const QString&)> m_transferTitleHandler;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_totalExpectedUploadBytes{0};
    std::atomic<uint64_t> m_uploadedBytes{0};
    std::atomic<uint64_t> m_activeTransfers{0};
    std::atomic<uint64_t> m_peakTransfers{0};
    std::atomic<bool> m_progressFinished{false};
    // Transfers report from several threads: steps are counted and shown under one lock so the
    // shown fraction never goes back.
    std::mutex m_progressMutex;
};
