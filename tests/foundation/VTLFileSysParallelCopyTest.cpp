// The parallel directory copy and the chunked file copier.
#include "foundation/VTLFileCopier.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLFileSysParallelCopy.h"
#include "foundation/VTLManagedDispatchQueue.h"

#include "VTLFileSysTestSupport.h"

#include "common/VTLTestSupport.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <semaphore>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

using namespace VTLFileSysTest;

namespace {

// Tests the parallel directory copy through the progress block it calls, and the chunked file
// copier through its finish block. Reports supplies such a block, stores each call as a Report
// under a mutex and answers whether the copy may go on; a test waits for the finished report and
// then examines the list. The block points back to its Reports object, which therefore has to
// outlive the copy. Results on disk are compared with snapshot(), and several tests provoke
// failures by locking a folder, limiting file sizes or changing the source midway.
struct Report {
    // The finished report of a successful copy names the two top folders; the report of a failed
    // file names that file's destination in to.
    QString from, to;
    // Counted in bytes over the whole tree, not per file.
    uint64_t copied = 0, total = 0;
    // Marks the last report of a copy, whether it succeeded, failed or was stopped.
    bool finished = false;
    // Null when nothing went wrong. It can be set while finished is still false: one file failed
    // and the copy goes on.
    VTLError error;
};

// Collects the reports of one copy; answers `answer` to each.
struct Reports {
    // Guards the list, which the copy may extend while the test reads it.
    std::mutex lock;
    std::vector<Report> all;
    // Atomic because the test sets it and the copy's calls read it. It is read at each call, so a
    // change counts from the next report on.
    std::atomic<bool> answer{true};

    VTLFileSysCopyProgressBlock block()
    {
        return [this](const QString& from, const QString& to, uint64_t copied, uint64_t total, bool finished,
                      const VTLError& error) {
            std::lock_guard guard(lock);
            // Appended under the lock, so the list keeps the order in which the calls got through,
            // and its last element is the last report.
            all.push_back({from, to, copied, total, finished, error});
            return answer.load();
        };
    }
    std::vector<Report> snapshot()
    {
        // Hands out a copy, so that a caller can walk through it without holding the lock while
        // more reports come in.
        std::lock_guard guard(lock);
        return all;
    }
    // Adds each flag as 0 or 1. A correct copy ends at exactly 1, however many progress reports
    // came before.
    int finals() { int n = 0; for (const Report& r : snapshot()) n += r.finished; return n; }
    std::vector<Report> errors()
    {
        std::vector<Report> out;
        // Works on a copy of the list, which lives until the loop ends.
        for (const Report& r : snapshot())
            if (!r.error.isNull())
                out.push_back(r);
        return out;
    }
    // Is satisfied by the first finished report and can't notice a second one, so tests check the
    // number of reports separately.
    bool waitForFinal() { return VTLTest::waitUntil([this] { return finals() > 0; }, 20000); }
};

// Forbids creating entries in a folder, for root too (the immutable flag); false when the file
// system can't do that.
bool setWritable(const QString& folder, bool writable)
{
    // For an ordinary user the permission bits are enough: 0555 takes away the right to create
    // entries. Root is not bound by them and needs the flag below.
    if (!isRoot())
        return chmod(QFile::encodeName(folder).constData(), writable ? 0755 : 0555) == 0;
    // The flags are reached through a descriptor of the folder itself; O_DIRECTORY makes the open
    // fail for anything else.
    const int fd = open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    // The present flags are read first, because setting writes the whole set and would otherwise
    // clear the others.
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = writable ? (flags & ~FS_IMMUTABLE_FL) : (flags | FS_IMMUTABLE_FL);
    // Nothing is written when the reading failed, as flags would then hold no real state. The
    // result is kept in ok so that the descriptor is closed on each way out.
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

} // namespace

class VTLFileSysParallelCopyTest : public ScratchTest
{
protected:
    // Nested folders, empty files and folders, a 10 MiB file, three permissions and a link.
    void makeTree(const QString& rel)
    {
        // The loop below writes each byte, so filling the array beforehand would be wasted.
        QByteArray big(10 << 20, Qt::Uninitialized);
        for (int i = 0; i < big.size(); ++i)
            big[i] = char(i * 7 + i / 4096);
        // The pattern i * 7 alone repeats every 256 bytes, so all blocks of 4096 would look alike.
        // Adding i / 4096 shifts it per block: byte 0 is 0, byte 4096 is 1. Neighbouring blocks
        // written in the wrong order are thus noticed.
        ASSERT_TRUE(makeFile(path(rel + "/assets/images/big.bin"), big, 0644));
        ASSERT_TRUE(makeFile(path(rel + "/structure.json"), "{\"a\":1}", 0644));
        ASSERT_TRUE(makeFile(path(rel + "/user-data/me/private.json"), "{}", 0600));
        ASSERT_TRUE(makeFile(path(rel + "/tools/run.sh"), "#!/bin/sh\n", 0755));
        ASSERT_TRUE(makeFile(path(rel + "/assets/empty.txt"), ""));
        ASSERT_TRUE(makeFile(path(rel + "/.hidden"), "h"));
        ASSERT_TRUE(QDir().mkpath(path(rel + "/cache/page-rendering")));
        ASSERT_TRUE(QDir().mkpath(path(rel + "/_trash")));
        // A relative target, so source and copy each have a link to their own structure.json.
        ASSERT_EQ(symlink("structure.json", QFile::encodeName(path(rel + "/link.json")).constData()), 0);
    }
};

TEST_F(VTLFileSysParallelCopyTest, MirrorsTheTreeExactly)
{
    makeTree("src");
    // Sets both the set-user-ID and the set-group-ID bit, which the copy has to leave out.
    ASSERT_EQ(chmod(QFile::encodeName(path("src/tools/run.sh")).constData(), 06755), 0);
    // Old content in the destination must vanish; a merge would show as extra keys in the
    // snapshot.
    ASSERT_TRUE(makeFile(path("dst/stale/old.txt"), "old"));
    Reports reports;
    EXPECT_TRUE(VTLFileSysParallelAsyncCopyDirectoryRecursiveWaitUntilFinished(path("src"), path("dst"), 1,
                                                                                 reports.block()));
    Tree expected = snapshot(path("src"));
    expected["tools/run.sh"].mode = 0755;  // never set-user/group-ID
    EXPECT_EQ(snapshot(path("dst")), expected);
    // The snapshot lists what lies inside the folder, so the mode of the top folder is compared on
    // its own.
    EXPECT_EQ(modeOf(path("dst")), modeOf(path("src")));
    EXPECT_EQ(QFileInfo(path("dst/assets/images/big.bin")).lastModified(),
              QFileInfo(path("src/assets/images/big.bin")).lastModified());

    const std::vector<Report> all = reports.snapshot();
    ASSERT_FALSE(all.empty());
    // One finished report in all, and by the checks below it is also the last in the list.
    EXPECT_EQ(reports.finals(), 1);
    EXPECT_TRUE(reports.errors().empty());
    const Report& last = all.back();
    EXPECT_TRUE(last.finished);
    EXPECT_EQ(last.from, path("src"));
    EXPECT_EQ(last.to, path("dst"));
    // The assets folder plus the files outside it: structure.json has 7 bytes, private.json 2,
    // run.sh 10 and .hidden 1. The link adds nothing. A change to makeTree has to be repeated
    // here.
    EXPECT_EQ(last.total, uint64_t(VTLFileSysGetDirectorySize(QUrl::fromLocalFile(path("src/assets")))) + 7 + 2 + 10 + 1);
    EXPECT_EQ(last.copied, last.total);

    // The waiting form without a block, and no leftovers of the cleared destination.
    EXPECT_TRUE(VTLFileSysParallelAsyncCopyDirectoryRecursiveWaitUntilFinished(path("src"), path("dst"), 1));
    EXPECT_EQ(snapshot(path("dst")), expected);
    // The cleared content may outlast the copy for a moment under another name, so the test waits
    // until the two folders are alone.
    EXPECT_TRUE(VTLTest::waitUntil([&] { return entryNames(root()) == QStringList({"dst", "src"}); }));
}

TEST_F(VTLFileSysParallelCopyTest, ZeroByteTreeIsMirroredWithOneReport)
{
    ASSERT_TRUE(makeFile(path("src/a/empty"), ""));
    ASSERT_TRUE(QDir().mkpath(path("src/b/c")));
    Reports reports;
    // This form leaves the end of the copy to the block, so the result may be examined only after
    // the finished report.
    VTLFileSysParallelAsyncCopyDirectoryRecursive(path("src"), path("dst"), 1, reports.block());
    ASSERT_TRUE(reports.waitForFinal());
    EXPECT_EQ(snapshot(path("dst")), snapshot(path("src")));
    const std::vector<Report> all = reports.snapshot();
    // With no bytes to copy there is no progress to tell, but the finished report must come, or a
    // waiting caller would never learn of the end.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0].finished);
    EXPECT_EQ(all[0].total, 0u);
    EXPECT_TRUE(all[0].error.isNull());

    // A tree without any entry too.
    ASSERT_TRUE(QDir().mkpath(path("nothing")));
    // A fresh collector, so that the report of the first copy isn't counted again.
    Reports none;
    VTLFileSysParallelAsyncCopyDirectoryRecursive(path("nothing"), path("dst2"), 1, none.block());
    ASSERT_TRUE(none.waitForFinal());
    EXPECT_EQ(none.snapshot().size(), 1u);
    EXPECT_TRUE(QFileInfo(path("dst2")).isDir());
}

TEST_F(VTLFileSysParallelCopyTest, TemporaryTwinsAndChangeLists)
{
    ASSERT_TRUE(makeFile(path("src/a"), "a"));
    ASSERT_TRUE(makeFile(path("src/sub/b"), "b"));
    const QString p = kVTLFileSysTempItemRenamePrefix;
    // With 2 instead of 1 as third argument, each file arrives under its name with the prefix in
    // front, while folders keep their names.
    EXPECT_TRUE(VTLFileSysParallelAsyncCopyDirectoryRecursiveWaitUntilFinished(path("src"), path("twins"), 2));
    EXPECT_EQ(snapshot(path("twins")).keys(), QStringList({p + "a", "sub", "sub/" + p + "b"}));

    // The destination is cleared first, so a change list leaves nothing to skip.
    Reports reports;
    // The list names sub/b alone, although a is absent from the destination under its plain name
    // too.
    VTLFileSysParallelAsyncCopyDirectoryRecursiveWithFileSubPathChangeList(path("src"), path("twins"), {"sub/b"},
                                                                           reports.block());
    ASSERT_TRUE(reports.waitForFinal());
    // Equality shows two things: a was copied without being listed, and the prefixed files of the
    // first copy are gone.
    EXPECT_EQ(snapshot(path("twins")), snapshot(path("src")));
    // The old content goes in the background.
    EXPECT_TRUE(VTLTest::waitUntil([&] { return entryNames(root()) == QStringList({"src", "twins"}); }));
}

TEST_F(VTLFileSysParallelCopyTest, RefusedArguments)
{
    ASSERT_TRUE(makeFile(path("src/sub/a"), "a"));
    const struct { QString from, to; } cases[] = {
        {path("missing"), path("dst")},         // nothing to copy is not a success
        {path("src/sub/a"), path("dst")},       // not a folder
        {path("src"), path("src/sub/inside")},  // would copy into itself
        {path("src/sub"), path("src")},         // clearing the destination would delete the source
    };
    for (const auto& c : cases) {
        Reports reports;
        VTLFileSysParallelAsyncCopyDirectoryRecursive(c.from, c.to, 1, reports.block());
        // A refusal comes through the block as a finished report, so a caller waiting for the end
        // is answered in this case too.
        ASSERT_TRUE(reports.waitForFinal());
        const std::vector<Report> all = reports.snapshot();
        // One report carries both the error and the end; no progress report precedes it.
        ASSERT_EQ(all.size(), 1u) << qPrintable(c.to);
        EXPECT_FALSE(all[0].error.isNull()) << qPrintable(c.to);
    }
    // In the last case the destination contains the source, so this file survives only if the
    // refusal comes before the clearing.
    EXPECT_EQ(readFile(path("src/sub/a")), QByteArray("a"));
    EXPECT_FALSE(QFileInfo::exists(path("dst")));
}

TEST_F(VTLFileSysParallelCopyTest, UnwritableDestinationEndsWithOneErrorReport)
{
    makeTree("src");
    ASSERT_TRUE(QDir().mkpath(path("locked")));
    // Not each file system knows the immutable flag, which root needs here.
    if (!setWritable(path("locked"), false))
        GTEST_SKIP() << "this file system cannot lock a folder";
    Reports reports;
    VTLFileSysParallelAsyncCopyDirectoryRecursive(path("src"), path("locked/dst"), 1, reports.block());
    // Kept in a variable and asserted after the unlocking: an ASSERT here would leave the test
    // with the folder still locked, and the scratch folder couldn't be removed.
    const bool ended = reports.waitForFinal();
    ASSERT_TRUE(setWritable(path("locked"), true));
    ASSERT_TRUE(ended);
    const std::vector<Report> all = reports.snapshot();
    // The destination folder itself can't be made, so the whole copy fails with a single report
    // instead of one for each file.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0].finished);
    EXPECT_EQ(all[0].error.code(), kVTLErrorFileSystemGenericWriteErrorCode);
    EXPECT_FALSE(QFileInfo::exists(path("locked/dst")));
}

TEST_F(VTLFileSysParallelCopyTest, FailedFileIsReportedAndCountedOff)
{
    // At 3 MiB this file exceeds the limit of 1 MiB set below, while the twenty small ones stay
    // far under it.
    ASSERT_TRUE(makeFile(path("src/big.bin"), QByteArray(3 << 20, 'b')));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(makeFile(path(QString("src/f%1/small.txt").arg(i)), "small"));
    Reports reports;
    {
        // Has to stay in force until the finished report, because the copy is still running after
        // the call has returned.
        FileSizeLimit limit(1 << 20);
        VTLFileSysParallelAsyncCopyDirectoryRecursive(path("src"), path("dst"), 1, reports.block());
        ASSERT_TRUE(reports.waitForFinal());
    }
    const std::vector<Report> errors = reports.errors();
    ASSERT_EQ(errors.size(), 1u);
    // A failed file doesn't end the copy, so its report isn't the finished one.
    EXPECT_FALSE(errors[0].finished);
    EXPECT_EQ(errors[0].to, path("dst/big.bin"));
    EXPECT_EQ(errors[0].error.code(), kVTLErrorFileSystemPOSIXErrorCode);
    EXPECT_EQ(reports.finals(), 1);
    EXPECT_TRUE(reports.snapshot().back().finished);
    // The incomplete file is gone; the others arrived.
    EXPECT_FALSE(QFileInfo::exists(path("dst/big.bin")));
    // What should arrive is the source without the failed file, including all twenty folders.
    Tree expected = snapshot(path("src"));
    expected.remove("big.bin");
    EXPECT_EQ(snapshot(path("dst")), expected);
}

TEST_F(VTLFileSysParallelCopyTest, StoppingGivesOneFinalReport)
{
    // Thirty files of 1000 bytes give the total of 30000 checked below.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(makeFile(path(QString("src/f%1").arg(i)), QByteArray(1000, 'x')));

    // Hold every process-wide share so that no file task can start before the stop.
    const int shares = int(VTLManagedDispatchQueue::processWideLimit());
    auto blockers = VTLManagedDispatchQueue::create();
    // The queue's own limit must admit as many tasks at once as there are shares, or some would
    // stay free.
    blockers->setNumMaxConcurrentTasks(uint64_t(shares));
    // Starts with no permits, so each blocker stops at acquire until the test releases it.
    std::counting_semaphore<> release(0);
    std::atomic<int> holding{0};
    for (int i = 0; i < shares; ++i)
        blockers->enqueueBlock([&](VTLManagedDispatchQueue&) {
            ++holding;
            release.acquire();
        });
    // The copy may begin only when each share is really taken; being enqueued isn't enough.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return holding.load() == shares; }));

    Reports reports;
    reports.answer = false;  // stop at the first progress report
    VTLFileSysParallelAsyncCopyDirectoryRecursive(path("src"), path("dst"), 1, reports.block());
    // The report arrives while no file task can run, so the false answer precedes the first file.
    // The outcome is stored, not asserted, so that the blockers are released in either case.
    const bool progressCame = VTLTest::waitUntil([&] { return !reports.snapshot().empty(); });
    // One permit for each blocker.
    release.release(shares);
    ASSERT_TRUE(progressCame);
    ASSERT_TRUE(reports.waitForFinal());
    // The blocker tasks refer to the local semaphore and counter, so the test must not return
    // while one of them is still active.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return holding.load() == shares && blockers->numActiveTasks() == 0; }));

    const std::vector<Report> all = reports.snapshot();
    // The progress report that was answered with false, and the finished one; after the stop no
    // further progress is told.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_FALSE(all[0].finished);
    // The sum is known before a file has been copied: 30 files of 1000 bytes.
    EXPECT_EQ(all[0].total, 30000u);
    EXPECT_TRUE(all[1].finished);
    // A stop asked for by the caller is no error.
    EXPECT_TRUE(all[1].error.isNull());
    EXPECT_TRUE(snapshot(path("dst")).isEmpty());  // nothing was written after the stop
}

TEST_F(VTLFileSysParallelCopyTest, WaitingFormAnswersFalseWhenStopped)
{
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(makeFile(path(QString("src/f%1").arg(i)), "x"));
    int calls = 0;
    // No progress comes for a copy this short; a false answer to the final report still counts.
    EXPECT_FALSE(VTLFileSysParallelAsyncCopyDirectoryRecursiveWaitUntilFinished(
        path("src"), path("dst"), 1, [&](const QString&, const QString&, uint64_t, uint64_t, bool, const VTLError&) {
            ++calls;
            return false;
        }));
    // The single call is the finished report, and its false answer alone turned the result of the
    // waiting form.
    EXPECT_EQ(calls, 1);
}

// Adds nothing to the scratch folder fixture; it gives the copier's tests a suite name of their
// own.
class VTLFileCopierTest : public ScratchTest {};

TEST_F(VTLFileCopierTest, CreationErrorsNameTheFile)
{
    ASSERT_TRUE(makeFile(path("file"), "x"));
    ASSERT_TRUE(QDir().mkpath(path("folder")));
    // Gives one file two names, so that equal paths can't be what reveals the conflict.
    ASSERT_EQ(link(QFile::encodeName(path("file")).constData(), QFile::encodeName(path("hardlink")).constData()), 0);
    // Each case holds the expected error code and the path that the texts for the user have to
    // mention. For a missing or unsuitable source that is the source, otherwise the destination.
    const struct { QString from, to; int64_t code; QString named; } cases[] = {
        // Truncating the destination would empty the source.
        {path("file"), path("hardlink"), kVTLErrorFileSystemCopyingErrorCode, path("hardlink")},
        {path("missing"), path("out"), kVTLErrorFileSystemPOSIXErrorCode, path("missing")},
        {path("folder"), path("out"), kVTLErrorFileSystemPOSIXErrorCode, path("folder")},
        {path("file"), path("no/folder/out"), kVTLErrorFileSystemPOSIXErrorCode, path("no/folder/out")},
    };
    for (const auto& c : cases) {
        VTLError error;
        // These faults are found when the object is made: the result is null and the reason is
        // written through the pointer.
        EXPECT_EQ(VTLFileCopier::copyOperationObjectWithSourceURL(QUrl::fromLocalFile(c.from),
                                                                  QUrl::fromLocalFile(c.to), &error),
                  nullptr);
        EXPECT_EQ(error.code(), c.code) << qPrintable(c.from);
        // Either text may carry the path.
        EXPECT_TRUE(error.vtlLocalizedReason().contains(c.named) || error.localizedDescription().contains(c.named))
            << qPrintable(error.vtlLocalizedReason());
        // Texts for the user: no source file of this program, no internal marker.
        const QString texts = error.localizedDescription() + error.vtlLocalizedReason();
        EXPECT_FALSE(texts.contains(QStringLiteral(".cpp")) || texts.contains(QStringLiteral("[INTERNAL]")))
            << qPrintable(texts);
    }
    // Since file and hardlink are one file, its content would be gone if the refused copy had
    // truncated the destination first.
    EXPECT_EQ(readFile(path("file")), QByteArray("x"));
}

TEST_F(VTLFileCopierTest, CopiesInChunksOfFourBlocks)
{
    ASSERT_TRUE(makeFile(path("big"), QByteArray(10 << 20, 'z'), 0640));
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(path("big")).constData(), &st), 0);
    auto copier = VTLFileCopier::copyOperationObjectWithSourceURL(QUrl::fromLocalFile(path("big")),
                                                                  QUrl::fromLocalFile(path("copy")));
    ASSERT_NE(copier, nullptr);
    // With a block size of 4096, for example, a chunk has 16384 bytes and the 10 MiB file takes
    // 640 of them.
    EXPECT_EQ(copier->chunkSize(), uint64_t(st.st_blksize) * 4);
    // Checked before the start: the destination exists as soon as the copier does, so its mode
    // must not be wider than the source's even for that time.
    EXPECT_EQ(modeOf(path("copy")), 0640u);  // the source's permissions from the start

    std::atomic<int> finishes{0};
    VTLError finishError;
    // Set before the start so that the end can't be missed.
    copier->setCopyFinishedBlock([&](const VTLError& error, const QUrl&, const QUrl&, int64_t bytes) {
        finishError = error;
        EXPECT_EQ(bytes, 10 << 20);
        // Raised last: once the waiting test sees 1, the error has already been stored.
        ++finishes;
    });
    copier->startCopyProcess();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return finishes.load() == 1; }));
    EXPECT_TRUE(finishError.isNull());
    EXPECT_TRUE(copier->copyingFinished());
    EXPECT_EQ(readFile(path("copy")), readFile(path("big")));
}

TEST_F(VTLFileCopierTest, ShrunkSourceAndCancelEndWithoutALeftover)
{
    ASSERT_TRUE(makeFile(path("src"), QByteArray(1 << 20, 's')));
    // Both copiers are made while the source still has 1048576 bytes; the cut to 10 bytes comes
    // afterwards, so the first one runs out of data.
    auto shrunk = VTLFileCopier::copyOperationObjectWithSourceURL(QUrl::fromLocalFile(path("src")),
                                                                  QUrl::fromLocalFile(path("shrunk")));
    auto cancelled = VTLFileCopier::copyOperationObjectWithSourceURL(QUrl::fromLocalFile(path("src")),
                                                                     QUrl::fromLocalFile(path("cancelled")));
    ASSERT_TRUE(shrunk && cancelled);
    ASSERT_EQ(truncate(QFile::encodeName(path("src")).constData(), 10), 0);

    std::atomic<int> finishes{0};
    VTLError shrunkError, cancelError;
    // The error is stored before the counter goes up, because the test reads it as soon as the
    // counter reaches 2.
    shrunk->setCopyFinishedBlock([&](const VTLError& e, const QUrl&, const QUrl&, int64_t) { shrunkError = e; ++finishes; });
    cancelled->setCopyFinishedBlock([&](const VTLError& e, const QUrl&, const QUrl&, int64_t) { cancelError = e; ++finishes; });
    // Cancelled before its start, the copier must still call its finish block once started, or the
    // wait below would fail.
    cancelled->cancelCopyProcess();
    shrunk->startCopyProcess();
    cancelled->startCopyProcess();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return finishes.load() == 2; }));
    // Fewer bytes than expected are a failure, not a shorter copy.
    EXPECT_EQ(shrunkError.code(), kVTLErrorFileSystemPOSIXErrorCode);
    EXPECT_TRUE(shrunk->errorOccured());
    // Cancelling ends the copy without an error, unlike the shrunken source.
    EXPECT_TRUE(cancelError.isNull());
    // Both destination files have to be removed again, after the failure as well as after the
    // cancelling.
    EXPECT_EQ(entryNames(root()), QStringList({"src"}));
}

// A source that grows while it is copied is an error, not a copy cut at the old size.
TEST_F(VTLFileCopierTest, GrownSourceIsAnErrorWithoutALeftover)
{
    ASSERT_TRUE(makeFile(path("src"), QByteArray(1 << 20, 's')));
    auto copier = VTLFileCopier::copyOperationObjectWithSourceURL(QUrl::fromLocalFile(path("src")),
                                                                  QUrl::fromLocalFile(path("copy")));
    ASSERT_TRUE(copier);
    QFile grow(path("src"));
    ASSERT_TRUE(grow.open(QIODevice::Append));
    ASSERT_EQ(grow.write("more"), 4);
    // Closing writes out what QFile still buffers, so the source really has 1048580 bytes instead
    // of 1048576 before the copy runs.
    grow.close();
    VTLError error;
    copier->setCopyFinishedBlock([&](const VTLError& e, const QUrl&, const QUrl&, int64_t) { error = e; });
    // Runs the copy to its end before returning, so the error is read below without waiting and a
    // plain variable is enough.
    copier->runCopyProcess();
    EXPECT_EQ(error.code(), kVTLErrorFileSystemPOSIXErrorCode);
    EXPECT_TRUE(error.vtlLocalizedReason().contains(path("src"))) << qPrintable(error.vtlLocalizedReason());
    EXPECT_EQ(entryNames(root()), QStringList({"src"}));
}

// Holes stay holes, and hard links inside the tree stay links of one file, as `cp -a` keeps them.
TEST_F(VTLFileSysParallelCopyTest, KeepsHolesAndHardLinks)
{
    const QByteArray sparse = QFile::encodeName(path("src/sparse.bin"));
    ASSERT_TRUE(makeFile(path("src/sparse.bin"), "head"));
    {
        const int fd = open(sparse.constData(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // Writing at 64 MiB without touching the bytes before it leaves a hole behind the head.
        ASSERT_EQ(pwrite(fd, "middle", 6, 64 << 20), 6);
        // Extends the file to 128 MiB without writing, which gives a second hole at the end, where
        // no data follows to mark its length.
        ASSERT_EQ(ftruncate(fd, 128 << 20), 0);
        close(fd);
    }
    ASSERT_TRUE(makeFile(path("src/a.txt"), "shared"));
    ASSERT_EQ(link(QFile::encodeName(path("src/a.txt")).constData(), QFile::encodeName(path("src/b.txt")).constData()), 0);
    ASSERT_TRUE(QDir().mkpath(path("src/sub")));
    // The third name lies in another folder, so links have to be recognised across the whole tree
    // and not just within one folder.
    ASSERT_EQ(link(QFile::encodeName(path("src/a.txt")).constData(), QFile::encodeName(path("src/sub/c.txt")).constData()), 0);

    Reports reports;
    ASSERT_TRUE(VTLFileSysParallelAsyncCopyDirectoryRecursiveWaitUntilFinished(path("src"), path("dst"), 1, reports.block()));
    EXPECT_TRUE(reports.errors().empty());
    struct stat copied, a, b, c;
    ASSERT_EQ(stat(QFile::encodeName(path("dst/sparse.bin")).constData(), &copied), 0);
    // The length must be complete, including the hole at the end.
    EXPECT_EQ(copied.st_size, 128 << 20);
    // st_blocks counts units of 512 bytes, so the copy may occupy fewer than 8192 of them. The 4
    // MiB leave room for how a file system allocates the little data there is.
    EXPECT_LT(int64_t(copied.st_blocks) * 512, int64_t(4) << 20);  // not 128 MiB of zeros
    QFile file(path("dst/sparse.bin"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(4), QByteArray("head"));
    ASSERT_TRUE(file.seek(64 << 20));
    EXPECT_EQ(file.read(6), QByteArray("middle"));
    ASSERT_EQ(stat(QFile::encodeName(path("dst/a.txt")).constData(), &a), 0);
    ASSERT_EQ(stat(QFile::encodeName(path("dst/b.txt")).constData(), &b), 0);
    ASSERT_EQ(stat(QFile::encodeName(path("dst/sub/c.txt")).constData(), &c), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_ino, c.st_ino);
    // Three names and no more: a copy linked to the source's file would count the source's names
    // too.
    EXPECT_EQ(a.st_nlink, 3u);
    EXPECT_EQ(readFile(path("dst/sub/c.txt")), QByteArray("shared"));

    // A single file's copy keeps the holes too.
    ASSERT_TRUE(VTLFileSysCopyFile(path("src/sparse.bin"), path("single.bin"), false));
    ASSERT_EQ(stat(QFile::encodeName(path("single.bin")).constData(), &copied), 0);
    EXPECT_EQ(copied.st_size, 128 << 20);
    EXPECT_LT(int64_t(copied.st_blocks) * 512, int64_t(4) << 20);
    // Holes read as zeros, so the comparison covers the full length however the bytes are stored.
    EXPECT_EQ(readFile(path("single.bin")), readFile(path("src/sparse.bin")));
}
