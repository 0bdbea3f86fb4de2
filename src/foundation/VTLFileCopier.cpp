/*
 * Copies one file on a background queue, with progress, cancelling and a callback at the end. The
 * factory method examines the source and opens both files; starting the copier then queues a loop
 * that moves chunk after chunk. Success, failure and cancel all leave that loop through one
 * shutdown, which closes the files, deletes an incomplete copy and calls the finish block once.
 * Other threads influence the loop only through the cancel flag and follow it through the byte
 * counter. The finish block should be set before starting, since a quick copy may be over before a
 * later call.
 */
#include "foundation/VTLFileCopier.h"

#include "foundation/VTLFileSysPrivate.h"
#include "foundation/VTLLocked.h"
#include "platform/VTLDispatchQueue.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace VTLFileSysInternal;

namespace {
// 4 MiB, the amount one kernel copy call is asked for when the chunk size is smaller.
constexpr uint64_t kKernelCopyBatch = 4 << 20;

// Guards what the class operations touch of the copiers they are given.
std::mutex& globalCopierLock()
{
    // One mutex for the whole process, created on first use.
    static std::mutex lock;
    return lock;
}
} // namespace

std::shared_ptr<VTLFileCopier> VTLFileCopier::copyOperationObjectWithSourceURL(const QUrl& sourceURL,
                                                                               const QUrl& destinationURL,
                                                                               VTLError* error)
{
    const QByteArray source = nativePath(sourceURL.toLocalFile());
    struct stat status;
    // stat() follows symbolic links, so for a link the size, mode and times are those of the file
    // it points to, which is also what open() reads.
    if (stat(source.constData(), &status) != 0) {
        VTLError::set(error, VTLError::fileSystemPOSIXErrorWithErrno(errno, sourceURL));
        return nullptr;
    }
    // Needs its own check, because opening a directory read-only succeeds and the mistake would
    // show only at the first read.
    if (S_ISDIR(status.st_mode)) {
        logError(__func__, __LINE__, QStringLiteral("Cannot create VTLFileCopier - Source file is a directory!"));
        VTLError::set(error, VTLError::fileSystemPOSIXErrorWithErrno(EISDIR, sourceURL));
        return nullptr;
    }
    std::shared_ptr<VTLFileCopier> copier(new VTLFileCopier);
    copier->m_fileSize = status.st_size;
    // Fewer blocks than bytes: holes, which the copy keeps instead of writing zeros.
    copier->m_sparse = int64_t(status.st_blocks) * 512 < int64_t(status.st_size);
    // Four file-system blocks per chunk, so 4096 gives 16384 bytes; 1 MiB when no block size is
    // reported.
    copier->m_chunkSize = status.st_blksize > 0 ? uint64_t(status.st_blksize) * 4 : uint64_t(1) << 20;
    copier->m_sourceURL = sourceURL;
    copier->m_destinationURL = destinationURL;
    // The times are taken before any reading, since reading may move the access time. They are put
    // on the copy at the very end.
    copier->m_sourceATimeSeconds = status.st_atim.tv_sec;
    copier->m_sourceATimeNanoseconds = status.st_atim.tv_nsec;
    copier->m_sourceMTimeSeconds = status.st_mtim.tv_sec;
    copier->m_sourceMTimeNanoseconds = status.st_mtim.tv_nsec;
    if (!copier->setup(error)) {
        logError(__func__, __LINE__, QStringLiteral("Cannot create VTLFileCopier - Cannot setup dispatch sources!"));
        return nullptr;
    }
    // Only the permission bits: a copy never becomes set-user/group-ID.
    fchmod(copier->m_writeFd, status.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO));
    return copier;
}

bool VTLFileCopier::setup(VTLError* error)
{
    m_readFd = open(nativePath(m_sourceURL.toLocalFile()).constData(), O_RDONLY | O_CLOEXEC);
    if (m_readFd < 0) {
        VTLError::set(error, VTLError::fileSystemPOSIXErrorWithErrno(errno, m_sourceURL));
        return false;
    }
    // Opened without truncating: a destination that is the source itself (a hard link of it, as in
    // hard-linked package copies) must not be emptied.
    m_writeFd = open(nativePath(m_destinationURL.toLocalFile()).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (m_writeFd < 0) {
        // Saved first, because close() may overwrite errno.
        const int err = errno;
        close(m_readFd);
        m_readFd = -1;
        VTLError::set(error, VTLError::fileSystemPOSIXErrorWithErrno(err, m_destinationURL));
        return false;
    }
    struct stat in, out;
    // Device and inode together identify a file whatever its path. This has to come before
    // ftruncate(), which would otherwise empty the source through the second descriptor.
    if (fstat(m_readFd, &in) == 0 && fstat(m_writeFd, &out) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
        close(m_readFd);
        close(m_writeFd);
        // Set to -1 so that the destructor does not close the same numbers again; by then they
        // could belong to other files.
        m_readFd = m_writeFd = -1;
        VTLError::set(error, VTLError::fileSystemCopyingFailedErrorWithTargetURL(m_destinationURL, m_sourceURL));
        return false;
    }
    if (ftruncate(m_writeFd, 0) != 0) {
        const int err = errno;
        close(m_readFd);
        close(m_writeFd);
        m_readFd = m_writeFd = -1;
        VTLError::set(error, VTLError::fileSystemPOSIXErrorWithErrno(err, m_destinationURL));
        return false;
    }
    return true;
}

// Closes the files of a copier that was never started. After a shutdown both descriptors are -1
// and nothing is left to do here.
VTLFileCopier::~VTLFileCopier()
{
    if (m_readFd >= 0)
        close(m_readFd);
    if (m_writeFd >= 0)
        close(m_writeFd);
}

void VTLFileCopier::setChunkSize(uint64_t size)
{
    // Zero is ignored: a read of zero bytes returns 0, which the copy loop takes for a source that
    // became shorter.
    if (size > 0)
        m_chunkSize = size;
}

VTLFileCopier::FinishBlock VTLFileCopier::copyFinishedBlock() const
{
    return VTLLockedRead(m_blockLock, m_finishBlock);
}

void VTLFileCopier::setCopyFinishedBlock(FinishBlock block)
{
    VTLLockedWrite(m_blockLock, m_finishBlock, std::move(block));
}

void VTLFileCopier::startCopyProcess()
{
    m_currentSeekOffset = 0;
    // The queued job holds a reference, so the copier lives until the job ends even if the caller
    // drops it. shared_from_this() needs an owning shared_ptr, which the factory method provides.
    auto self = shared_from_this();
    VTLDispatchQueue::global(kVTLDispatchQueuePriorityHigh).async([self] { self->runCopyProcess(); });
}

void VTLFileCopier::cancelCopyProcess()
{
    // Only sets a flag. The loop looks at it between chunks, and the shutdown then deletes the
    // partial copy.
    m_canceled = true;
}

// Copies from the current offset without advancing it and returns the bytes moved, which may be
// fewer or more than `length`. 0 means the source has ended, and -1 leaves the reason in errno.
int64_t VTLFileCopier::copyChunk(uint64_t length)
{
    for (;;) {
        // With 16 KiB chunks, a 10 MiB file without holes is asked for in calls of 4, 4 and 2 MiB
        // when each call moves all it was asked for.
        if (m_kernelCopy) {
            // No bytes pass through our memory here, so one call may move many chunks: far
            // fewer system calls, still short enough to notice a cancel quickly.
            const uint64_t batch = m_sparse ? length  // never past the next hole
                                            : std::min<uint64_t>(std::max<uint64_t>(length, kKernelCopyBatch),
                                                                 uint64_t(m_fileSize - m_currentSeekOffset));
            // The kernel advances these local copies and not the descriptors' own positions, which
            // lseek() moves while searching for holes.
            loff_t in = m_currentSeekOffset, out = m_currentSeekOffset;
            const ssize_t n = copy_file_range(m_readFd, &in, m_writeFd, &out, batch, 0);
            if (n >= 0)
                return n;
            if (errno == EINTR)
                continue;
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM ||
                errno == ETXTBSY) {
                // Stays off for the rest of this copy. The offset has not moved, so the same range
                // is tried again through the buffer.
                m_kernelCopy = false;  // not across these file systems: through a buffer
                continue;
            }
            return -1;
        }
        // Left uninitialized to save clearing it; only the n bytes that were really read are
        // written.
        QByteArray buffer(int(length), Qt::Uninitialized);
        ssize_t n;
        do
            n = pread(m_readFd, buffer.data(), length, m_currentSeekOffset);
        while (n < 0 && errno == EINTR);
        if (n <= 0)
            return n;
        ssize_t written = 0;
        while (written < n) {
            // A write may be partial. If 10000 of 16384 bytes go out, the next round writes the
            // remaining 6384 from 10000 further on.
            const ssize_t w = pwrite(m_writeFd, buffer.constData() + written, size_t(n - written),
                                     m_currentSeekOffset + written);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                if (w == 0)
                    errno = EIO;  // nothing written and no reason given is still a failure
                return -1;
            }
            written += w;
        }
        return n;
    }
}

void VTLFileCopier::runCopyProcess()
{
    m_currentSeekOffset = 0;
    while (m_currentSeekOffset < m_fileSize && !m_canceled && !m_errorOccured) {
        uint64_t length = std::min<uint64_t>(m_chunkSize, uint64_t(m_fileSize - m_currentSeekOffset));
        if (m_sparse) {
            // Holes are skipped (the size is set at the end), data runs copied up to the next hole.
            const off_t data = lseek(m_readFd, off_t(m_currentSeekOffset), SEEK_DATA);
            // SEEK_DATA fails with ENXIO when only a hole is left, so the rest of the file is
            // skipped. With data only in the first 4096 bytes of a 1 MiB file, this jumps from
            // 4096 straight to the end.
            const off_t next = data < 0 ? off_t(m_fileSize) : std::min<off_t>(data, off_t(m_fileSize));
            if (next > off_t(m_currentSeekOffset)) {
                // Skipped bytes count as copied. Otherwise the total would stay below the file
                // size and the shutdown would not treat the copy as complete.
                m_bytesCopied += next - off_t(m_currentSeekOffset);
                m_currentSeekOffset = next;
                continue;
            }
            // The end of the file counts as a hole, so the last data run has a limit too. The
            // length may grow to 4 MiB but stops at the hole, which keeps the hole from being
            // written as zeros.
            const off_t hole = lseek(m_readFd, off_t(m_currentSeekOffset), SEEK_HOLE);
            if (hole > off_t(m_currentSeekOffset))
                length = std::min<uint64_t>(std::max<uint64_t>(length, kKernelCopyBatch), uint64_t(hole - off_t(m_currentSeekOffset)));
        }
        const int64_t n = copyChunk(length);
        // errno still belongs to the failed copy here; no other call may come in between.
        if (n < 0) {
            recordError(errno);
            break;
        }
        if (n == 0) {
            // The source became shorter than it was: end rather than wait for bytes that never come.
            recordError(EIO);
            break;
        }
        m_bytesCopied += n;
        m_currentSeekOffset += n;
    }
    if (!m_canceled && !m_errorOccured) {
        // A trailing hole has no data to write: the size makes it.
        if (m_sparse && ftruncate(m_writeFd, off_t(m_fileSize)) != 0)
            recordError(errno);
        // A source that grew while it was copied would be cut at its old size without a word.
        char extra;
        // Asks for one byte at the old end. Getting one means the source has grown, and 0 is the
        // expected answer.
        ssize_t more;
        do
            more = pread(m_readFd, &extra, 1, off_t(m_fileSize));
        while (more < 0 && errno == EINTR);
        if (more > 0)
            recordError(EBUSY);
    }
    requestShutdown();
}

void VTLFileCopier::recordError(int errnum)
{
    // The exchange succeeds only while the code is 0, so the first error is kept and later ones do
    // not hide it. An errnum of 0 becomes EIO, because 0 means that no error is stored. The code
    // is set before the flag, so whoever sees the flag finds a code.
    int expected = 0;
    m_errCode.compare_exchange_strong(expected, errnum != 0 ? errnum : EIO);
    m_errorOccured = true;
}

void VTLFileCopier::requestShutdown()
{
    m_finished = true;
    if (m_errorOccured)
        logError(__func__, __LINE__,
                 QStringLiteral("There occured an error during the copy process with destination file %1")
                     .arg(m_destinationURL.toLocalFile()));
    // Declared outside the locked scope, so the block runs with no lock held and may itself call
    // methods that take m_blockLock.
    FinishBlock block;
    VTLError error;
    {
        std::lock_guard lock(m_closing);
        // Lets only the first call close the files and run the block.
        if (m_shutdownDone)
            return;
        m_shutdownDone = true;
        const bool complete = !m_errorOccured && !m_canceled && m_bytesCopied.load() >= m_fileSize;
        shutDownCopyProcess(complete);
        // Checked after the files were closed, since closing can record an error of its own.
        if (m_errorOccured) {
            const int err = m_errCode.load() != 0 ? m_errCode.load() : EIO;
            // A source that changed meanwhile is named itself, not the copy being made.
            error = VTLError::fileSystemPOSIXErrorWithErrno(err, err == EBUSY ? m_sourceURL : m_destinationURL);
        }
        std::lock_guard blockLock(m_blockLock);
        // Moved out and cleared, so the copier no longer holds what the block captured. A block
        // that captured the copier itself would otherwise keep it alive.
        block = std::move(m_finishBlock);
        m_finishBlock = nullptr;
    }
    if (block)
        block(error, m_sourceURL, m_destinationURL, m_bytesCopied.load());
}

void VTLFileCopier::shutDownCopyProcess(bool complete)
{
    if (complete) {
        // Applied after the last write, because writing changes the modification time, and before
        // close(), because futimens() needs the open descriptor.
        const struct timespec times[2] = {{m_sourceATimeSeconds, m_sourceATimeNanoseconds},
                                          {m_sourceMTimeSeconds, m_sourceMTimeNanoseconds}};
        futimens(m_writeFd, times);
    }
    // Some file systems report a failed write only at close(). For a copy that was complete so far
    // this still counts as an error, and the file is then deleted below.
    if (m_writeFd >= 0 && close(m_writeFd) != 0 && complete)
        recordError(errno);
    m_writeFd = -1;
    if (m_readFd >= 0)
        close(m_readFd);
    m_readFd = -1;
    // An incomplete copy is not left behind under the file's name.
    if (m_errorOccured || m_canceled)
        unlink(nativePath(m_destinationURL.toLocalFile()).constData());
}

// Adds to the caller's totals instead of setting them, so they must start at a known value,
// normally 0. Either pointer may be null. An empty list counts as finished.
bool VTLFileCopier::checkIfAllCopyProcessesAreFinished(const QList<std::shared_ptr<VTLFileCopier>>& copiers,
                                                       int64_t* bytesCopied, int64_t* bytesToCopy)
{
    bool allFinished = true;
    for (const auto& copier : copiers) {
        // Taken anew for each copier, so the totals are a running picture and not one moment for
        // all of them.
        std::lock_guard lock(globalCopierLock());
        const int64_t copied = copier->numberOfBytesCopied();
        if (bytesCopied)
            *bytesCopied += copied;
        if (bytesToCopy)
            *bytesToCopy += copier->numberOfBytesToCopy();
        if (!copier->copyingFinished()) {
            // No early exit, since the byte totals still need the remaining copiers.
            allFinished = false;
        }
    }
    return allFinished;
}

void VTLFileCopier::cancelAllCopyProcessesAndDeleteTargetFiles(const QList<std::shared_ptr<VTLFileCopier>>& copiers)
{
    // Returns once the flags are set. Each running copier deletes its own target later, during its
    // shutdown, so the files may still exist when this returns.
    for (const auto& copier : copiers) {
        std::lock_guard lock(globalCopierLock());
        copier->cancelCopyProcess();
    }
}
