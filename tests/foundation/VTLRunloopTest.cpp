/*
 * Drives real Qt event loops to check when run loop observers, scheduled blocks and main-thread
 * dispatches run. Blocks append to a log or set atomics, and one of them usually quits the loop,
 * so a test ends as soon as its event has happened. Order is read from the log, where a
 * before-waiting observer can mark the point at which the loop is about to sleep.
 */
#include "foundation/VTLRunloop.h"
#include "foundation/VTLThreading.h"

#include "common/VTLTestSupport.h"
#include "platform/VTLRunLoopObserver.h"

#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Runs a real event loop (one that waits, so before-waiting hooks fire) until `quit` is called
// or the safety timeout passes; answers whether it was quit in time.
bool runLoopUntilQuit(QEventLoop& loop, int timeoutMs = 5000)
{
    bool timedOut = false;
    // The loop is the timer's context, so a timeout still pending is dropped when the loop is
    // destroyed.
    QTimer::singleShot(timeoutMs, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    loop.exec();
    return !timedOut;
}

} // namespace

TEST(VTLRunLoopObserver, RunsInOrderOnceForOneShotsAndSkipsInvalidated)
{
    QStringList log;
    QEventLoop loop;
    // Created first but given the highest order number, which shows that the number and not the
    // creation order decides the sequence.
    auto late = std::make_unique<VTLRunLoopObserver>(VTLRunLoopActivity::BeforeWaiting, 7, true, [&] { log << "7"; });
    VTLRunLoopObserver repeating(VTLRunLoopActivity::BeforeWaiting, 5, true, [&] {
        log << "5";
        if (log.count("5") == 2)
            loop.quit();
    });
    VTLRunLoopObserver first(VTLRunLoopActivity::BeforeWaiting, -1, false, [&] {
        log << "-1";
        late->invalidate();  // invalidated before its turn in this very pass
    });
    // Shares order 5 with `repeating` but was created later, so it runs after it.
    VTLRunLoopObserver sameOrder(VTLRunLoopActivity::BeforeWaiting, 5, false, [&] { log << "5b"; });
    // The empty timer wakes the loop once more; without it the loop would sleep after the first
    // pass and `repeating` would not reach its second run before the timeout.
    QTimer::singleShot(0, &loop, [] {});  // a second iteration
    ASSERT_TRUE(runLoopUntilQuit(loop));
    ASSERT_GE(log.size(), 4);
    // The first pass gives "-1", "5", "5b"; in the second only the repeating observer is left.
    EXPECT_EQ(log.mid(0, 4), (QStringList{"-1", "5", "5b", "5"}));
    EXPECT_FALSE(first.isValid());
    EXPECT_FALSE(log.contains("7"));
}

TEST(VTLRunloop, ScheduledBlocksRunInOrderBeforeTheNextWait)
{
    QStringList log;
    QEventLoop loop;
    // Runs after the scheduled blocks in every before-waiting pass: marks each wait.
    VTLRunLoopObserver waits(VTLRunLoopActivity::BeforeWaiting, kVTLRunloopScheduledBlocksObserverOrder + 1, true,
                             [&] { log << "wait"; });
    VTLRunloopScheduleBlockBeforeNextRunloopIteration([&] {
        log << "a";
        // Scheduled while the queue is being worked off: "c" goes behind "b" yet still runs before
        // the loop waits.
        VTLRunloopScheduleBlockBeforeNextRunloopIteration([&] { log << "c"; });
    });
    VTLRunloopScheduleBlockBeforeNextRunloopIteration([&] { log << "b"; });
    // A null block is ignored.
    VTLRunloopScheduleBlockBeforeNextRunloopIteration(nullptr);
    QTimer::singleShot(0, &loop, [&] {
        VTLRunloopScheduleBlockBeforeNextRunloopIteration([&] {
            log << "d";
            loop.quit();
        });
    });
    ASSERT_TRUE(runLoopUntilQuit(loop));
    ASSERT_GE(log.size(), 5);
    EXPECT_EQ(log.mid(0, 4), (QStringList{"a", "b", "c", "wait"}));
    // a, b and c are in the first four entries and d must have run to quit the loop, so a total of
    // 4 means that none ran twice.
    EXPECT_EQ(log.count("a") + log.count("b") + log.count("c") + log.count("d"), 4);
}

TEST(VTLRunloop, ScheduledBlocksRunInsideNestedLoopsInOrder)
{
    QStringList log;
    QEventLoop outer;
    VTLRunloopScheduleBlockBeforeNextRunloopIteration([&] {
        log << "a start";
        QEventLoop nested;
        // Fires inside the nested loop, so "d (nested)" is scheduled while the outer block is
        // still on the stack.
        QTimer::singleShot(0, &nested, [&] {
            VTLRunloopScheduleBlockBeforeNextRunloopIteration([&] {
                log << "d (nested)";
                nested.quit();
            });
        });
        const bool quit = runLoopUntilQuit(nested);
        log << (quit ? "a end" : "nested loop timed out");
        outer.quit();
    });
    VTLRunloopScheduleBlockBeforeNextRunloopIteration([&] { log << "b"; });
    ASSERT_TRUE(runLoopUntilQuit(outer));
    // "b" was already queued and is run by the nested loop; "a end" has to wait until that loop
    // returns.
    EXPECT_EQ(log, (QStringList{"a start", "b", "d (nested)", "a end"}));
}

TEST(VTLRunloop, BlockScheduledFromAnotherThreadWakesTheLoop)
{
    QEventLoop loop;
    std::atomic<bool> onMain{false};
    std::thread other([&] {
        VTLRunloopScheduleBlockBeforeNextRunloopIteration([&] {
            onMain = VTLThreadingIsMainThread();
            loop.quit();
        });
    });
    // EXPECT rather than ASSERT, so that a timeout still reaches the join; destroying a joinable
    // std::thread ends the process.
    EXPECT_TRUE(runLoopUntilQuit(loop));
    other.join();
    EXPECT_TRUE(onMain);
}

TEST(VTLRunloop, ForeverBlocksRunUntilStopped)
{
    std::atomic<int> calls{0};
    VTLRunloopScheduleForeverBlockAtEachRunloopIteration([&] { ++calls; });
    QTimer tick;
    // Keeps the loop iterating, since the block runs once per iteration and does not wake the loop
    // itself.
    tick.start(1);
    EXPECT_TRUE(VTLTest::waitUntil([&] { return calls >= 3; }));
    // The block refers to this test's local counter, so it has to be stopped before the test
    // returns.
    VTLRunloopStopScheduledForeverBlocks();
    const int stoppedAt = calls;
    QEventLoop loop;
    // The 1 ms timer is still ticking during these 20 ms, so iterations do happen and a block left
    // running would raise the count.
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(calls.load(), stoppedAt);
}

TEST(VTLThreading, MainThreadDispatch)
{
    // Immediately on the main thread; queued blocks in order; waiting from another thread.
    QStringList log;
    VTLThreadingDispatchBlockOnMainThread([&] { log << "queued 1"; }, false);
    VTLThreadingDispatchBlockOnMainThreadImmediatelyIfPossible([&] { log << "now"; });
    // Waiting while already on the main thread runs the block in place, ahead of "queued 1";
    // queueing it and blocking would never finish.
    VTLThreadingDispatchBlockOnMainThread([&] { log << "waited on main"; }, true);
    VTLThreadingDispatchBlockOnMainThread([&] { log << "queued 2"; }, false);
    EXPECT_EQ(log, (QStringList{"now", "waited on main"}));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return log.size() == 4; }));
    EXPECT_EQ(log.mid(2), (QStringList{"queued 1", "queued 2"}));

    std::atomic<bool> ranOnMain{false}, returnedAfter{false}, done{false};
    std::thread other([&] {
        VTLThreadingDispatchBlockOnMainThread([&] { ranOnMain = VTLThreadingIsMainThread(); }, true);
        returnedAfter = ranOnMain.load();
        done = true;
    });
    // The main thread must keep handling events here, because the other thread is blocked until
    // its block has run. Joining first would leave the two waiting for each other.
    EXPECT_TRUE(VTLTest::waitUntil([&] { return done.load(); }));
    other.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(returnedAfter);
}
