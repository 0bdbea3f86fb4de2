// VTLFileCopier: copies one regular file chunk by chunk (4 x the file system's block size; each
// chunk written before the next is read), on the high-priority global dispatch queue or on the
// calling thread, and tells its finish block once when it ends, with the error that ended it.
// Where the kernel copies between the files itself (no bytes through our memory), one call moves
// up to 4 MiB; elsewhere the bytes go through a buffer of one chunk.
//
// The destination is created with mode 0600 (truncated when it exists) and takes the source's
// permission bits (never set-user/group-ID) at once and its modification time when complete. A
// copy that fails or is cancelled removes its incomplete destination, so no truncated file is
// left under a real name. Empty files are copied too (nothing to read, finished at once).
#pragma once

#include "foundation/VTLError.h"

#include <QList>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class VTLFileCopier : public std::enable_shared_from_this<VTLFileCopier>
{
public:
    // (error or a null error, source, destination, bytes copied); called once, on a worker thread.
    using FinishBlock =
        std::function<void(const VTLError& error, const QUrl& source, const QUrl& destination, int64_t bytesCopied)>;

    // A copier with both files open, or null with `error` set: a POSIX error naming the file that
    // could not be examined or opened, or invalid arguments for a directory source or a
    // destination that is the source itself (a hard link of it), which is left untouched.
    static std::shared_ptr<VTLFileCopier> copyOperationObjectWithSourceURL(const QUrl& sourceURL,
                                                                           const QUrl& destinationURL,
                                                                           VTLError* error = nullptr);
    ~VTLFileCopier();
    VTLFileCopier(const VTLFileCopier&) = delete;
    VTLFileCopier& operator=(const VTLFileCopier&) = delete;

    // Adds the copied bytes and sizes of all copiers to the outputs (the caller zeroes them).
    // True when every copier has finished (a copier ends by itself once it has copied everything).
    static bool checkIfAllCopyProcessesAreFinished(const QList<std::shared_ptr<VTLFileCopier>>& copiers,
                                                   int64_t* bytesCopied, int64_t* bytesToCopy);
    // Cancels every copier; each removes its incomplete destination as it stops.
    static void cancelAllCopyProcessesAndDeleteTargetFiles(const QList<std::shared_ptr<VTLFileCopier>>& copiers);

    // Copies on the high-priority global queue and returns at once.
    void startCopyProcess();
    // Copies on the calling thread and returns after the finish block has run: for callers that
    // already run one task per file on a queue of their own.
    void runCopyProcess();
    void cancelCopyProcess();

    int64_t numberOfBytesCopied() const { return m_bytesCopied.load(); }
    int64_t numberOfBytesToCopy() const { return m_fileSize; }
    bool copyingFinished() const { return m_finished.load(); }
    bool errorOccured() const { return m_errorOccured.load(); }
    void setErrorOccured(bool value) { m_errorOccured = value; }
    uint64_t chunkSize() const { return m_chunkSize; }
    // Takes effect for chunks scheduled afterwards; 0 is ignored.
    void setChunkSize(uint64_t size);
    FinishBlock copyFinishedBlock() const;
    void setCopyFinishedBlock(FinishBlock block);
    QUrl sourceFileURL() const { return m_sourceURL; }
    QUrl destinationFileURL() const { return m_destinationURL; }

private:
    VTLFileCopier() = default;
    bool setup(VTLError* error);
    // Copies one chunk at the current offset; answers the bytes copied or -1 (errno set).
    int64_t copyChunk(uint64_t length);
    void recordError(int errnum);
    void requestShutdown();
    void shutDownCopyProcess(bool complete);

    std::atomic<int64_t> m_bytesCopied{0};
    int64_t m_fileSize = 0;
    bool m_sparse = false;  // holes are kept
    int64_t m_currentSeekOffset = 0;
    QUrl m_sourceURL;
    QUrl m_destinationURL;
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_canceled{false};
    int m_readFd = -1;
    int m_writeFd = -1;
    std::mutex m_closing;
    bool m_shutdownDone = false;
    std::atomic<int> m_errCode{0};
    std::atomic<bool> m_errorOccured{false};
    std::atomic<uint64_t> m_chunkSize{1 << 20};
    bool m_kernelCopy = true;  // in-kernel copying until the file system refuses it
    mutable std::mutex m_blockLock;
    FinishBlock m_finishBlock;
    int64_t m_sourceMTimeSeconds = 0;
    int64_t m_sourceMTimeNanoseconds = 0;
    int64_t m_sourceATimeSeconds = 0;
    int64_t m_sourceATimeNanoseconds = 0;
};
