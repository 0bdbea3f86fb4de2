/*
 * Exercises managed dispatch queues from several sides: concurrency limits per queue and for the
 * process, barriers, delayed blocks, queue lifetime and the lock for the pending list. Blocks run
 * on other threads and report through atomics or mutex-guarded containers, and the test thread
 * polls these with waitUntil before it checks results. Delayed blocks are driven by a manual
 * clock, so their due times are reached by advancing it and not by waiting.
 */
#include "foundation/VTLManagedDispatchQueue.h"

#include "foundation/VTLSystemOS.h"

#include "common/VTLTestSupport.h"
#include "platform/VTLDispatchTimerSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Raises `peak` to `value` when larger.
void notePeak(std::atomic<int>& peak, int value)
{
    int seen = peak.load();
    // A failed exchange reloads seen with the current peak, so the loop ends either when this
    // value is stored or when another thread has stored one at least as large.
    while (value > seen && !peak.compare_exchange_weak(seen, value)) {
    }
}

// Keeps a block busy for a few microseconds so that running blocks overlap.
void busyFor(std::chrono::microseconds span)
{
    // Spinning on the steady clock keeps the thread occupied for the whole span, and changes to
    // the system time cannot shorten or stretch it.
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
    }
}

// A gate that opens once and stays open: a wait after release returns at once, and one release
// lets all waiters through.
struct Gate
{
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex);
        // The predicate covers both spurious wake-ups and a release that came before the wait.
        cv.wait(lock, [this] { return open; });
    }
};

} // namespace

// Four queues share 4000 blocks in turn while peaks are recorded per queue and overall. A barrier
// follows each run of 500 blocks and checks that all blocks enqueued before it, on whichever
// queue, have finished.
TEST(VTLManagedDispatchQueue, StressNeverExceedsLimitsAndBarriersWaitForEveryEarlierBlock)
{
    const int global = int(VTLManagedDispatchQueue::processWideLimit());
    // Limits that together exceed the process-wide limit, so both limits are put to work.
    const std::vector<uint64_t> limits = {2, 5, uint64_t(global), uint64_t(global)};
    std::vector<std::shared_ptr<VTLManagedDispatchQueue>> queues;
    for (uint64_t limit : limits) {
        queues.push_back(VTLManagedDispatchQueue::create());
        queues.back()->setNumMaxConcurrentTasks(limit);
    }
    // Atomics cannot be moved, so these vectors get their final size here and are not resized
    // later.
    std::vector<std::atomic<int>> running(queues.size());
    std::vector<std::atomic<int>> peaks(queues.size());
    std::atomic<int> runningAll{0}, peakAll{0};

    constexpr int kBlocks = 4000;
    std::vector<std::atomic<bool>> finished(kBlocks);
    std::atomic<int> finishedCount{0};
    std::atomic<int> barrierViolations{0}, barriersRun{0};
    int barriers = 0;

    for (int i = 0; i < kBlocks; ++i) {
        const size_t q = size_t(i) % queues.size();
        queues[q]->enqueueBlock([&, q, i](VTLManagedDispatchQueue&) {
            // The increment returns the count including this block, so the highest value noted is
            // the largest number of blocks that overlapped.
            notePeak(peaks[q], ++running[q]);
            notePeak(peakAll, ++runningAll);
            busyFor(std::chrono::microseconds(20));
            --runningAll;
            --running[q];
            // The flag is set before the count goes up, so once finishedCount reaches kBlocks all
            // flags are set.
            finished[size_t(i)] = true;
            ++finishedCount;
        });
        // True for i = 499, 999 and so on up to 3999, which makes eight barriers. Dividing by 500
        // rotates them over the queues: 499 goes to queue 0, 999 to queue 1, and 2499 to queue 0
        // again.
        if (i % 500 == 499) {
            ++barriers;
            queues[size_t(i / 500) % queues.size()]->enqueueBlock(
                [&, upTo = i](VTLManagedDispatchQueue&) {
                    // upTo is a copy of i taken at enqueue time. The barrier from i = 499 checks
                    // blocks 0 to 499, of which only a quarter were on its own queue.
                    for (int j = 0; j <= upTo; ++j) {
                        if (!finished[size_t(j)])
                            ++barrierViolations;
                    }
                    ++barriersRun;
                },
                kVTLManagedDispatchQueueFlagBarrier);
        }
    }
    // The peaks are final only after the last block has ended, and the barriers are counted too
    // because the last one is enqueued after the last block.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return finishedCount == kBlocks && barriersRun == barriers; }, 30000));
    for (size_t q = 0; q < queues.size(); ++q)
        EXPECT_LE(peaks[q].load(), int(limits[q])) << "queue " << q;
    EXPECT_LE(peakAll.load(), global);
    EXPECT_EQ(barrierViolations.load(), 0);
}

TEST(VTLManagedDispatchQueue, BarrierWaitsForEarlierBlocksOnOtherQueuesButNotForLaterOnes)
{
    auto a = VTLManagedDispatchQueue::create();
    auto b = VTLManagedDispatchQueue::create();
    Gate gate;
    std::atomic<int> earlyDone{0};
    std::atomic<bool> barrierRan{false}, laterRan{false}, barrierSawEarly{false};
    // These three blocks hold at the gate on queue b, so the barrier on queue a has something
    // earlier to wait for.
    for (int i = 0; i < 3; ++i) {
        b->enqueueBlock([&](VTLManagedDispatchQueue&) {
            gate.wait();
            ++earlyDone;
        });
    }
    a->enqueueBlock([&](VTLManagedDispatchQueue&) {
        barrierSawEarly = earlyDone == 3;
        barrierRan = true;
    }, kVTLManagedDispatchQueueFlagBarrier);
    b->enqueueBlock([&](VTLManagedDispatchQueue&) { laterRan = true; });

    // The later block needs no barrier: it runs while the earlier ones still hold the gate.
    EXPECT_TRUE(VTLTest::waitUntil([&] { return laterRan.load(); }));
    // This cannot fail by bad timing: the gate is still closed, so the three earlier blocks cannot
    // have finished.
    EXPECT_FALSE(barrierRan);
    gate.release();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return barrierRan.load(); }));
    EXPECT_TRUE(barrierSawEarly);

    // Two barriers in a row: the second runs after the first.
    std::vector<int> order;
    // The two barriers sit on different queues and may run on different threads, so the vector
    // needs a lock even though the expected runs do not overlap.
    std::mutex orderMutex;
    for (int n = 1; n <= 2; ++n) {
        (n == 1 ? a : b)->enqueueBlock([&, n](VTLManagedDispatchQueue&) {
            std::lock_guard lock(orderMutex);
            order.push_back(n);
        }, kVTLManagedDispatchQueueFlagBarrier);
    }
    ASSERT_TRUE(VTLTest::waitUntil([&] { std::lock_guard lock(orderMutex); return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(VTLManagedDispatchQueue, DestroyedQueueDropsItsPendingBlocksAndReleasesLaterBarriers)
{
    std::atomic<bool> pendingRan{false};
    QString identifier;
    {
        auto queue = VTLManagedDispatchQueue::create();
        // The identifier is copied out because the lookup is repeated after the queue is gone.
        identifier = queue->identifier();
        EXPECT_EQ(VTLManagedDispatchQueue::queueWithIdentifier(identifier), queue);
        queue->setNumMaxConcurrentTasks(1);
        queue->startTask();  // holds the only slot, so the blocks stay pending
        for (int i = 0; i < 3; ++i)
            queue->enqueueBlock([&](VTLManagedDispatchQueue&) { pendingRan = true; });
        // The dropped work includes a barrier, so a barrier left pending by a destroyed queue must
        // not block later ones either.
        queue->enqueueBlock([&](VTLManagedDispatchQueue&) { pendingRan = true; }, kVTLManagedDispatchQueueFlagBarrier);
    }
    // A null result shows that neither the identifier lookup nor the pending blocks kept the queue
    // alive.
    EXPECT_EQ(VTLManagedDispatchQueue::queueWithIdentifier(identifier), nullptr);

    std::atomic<bool> barrierRan{false};
    // If the dropped blocks still counted as unfinished, this barrier on another queue would never
    // run. Its completion also gives a good moment to check that none of them ran.
    VTLManagedDispatchQueue::globalQueue().enqueueBlock([&](VTLManagedDispatchQueue&) { barrierRan = true; },
                                                        kVTLManagedDispatchQueueFlagBarrier);
    EXPECT_TRUE(VTLTest::waitUntil([&] { return barrierRan.load(); }));
    EXPECT_FALSE(pendingRan);
}

TEST(VTLManagedDispatchQueue, DelayedBlocksRunInDueOrderAndNeverEarly)
{
    VTLDispatchManualClock clock;
    auto queue = VTLManagedDispatchQueue::create();
    std::mutex mutex;
    std::vector<QString> ran;
    auto note = [&](const QString& name) {
        // The name is captured by copy because the parameter is gone by the time the block runs.
        return [&, name](VTLManagedDispatchQueue&) {
            std::lock_guard lock(mutex);
            ran.push_back(name);
        };
    };
    auto ranNames = [&] {
        std::lock_guard lock(mutex);
        return ran;
    };

    queue->enqueueBlockAfter(note("5s"), 5.0);
    queue->enqueueBlockAfter(note("2s"), 2.0);
    // One millisecond before the 2 s block is due. The next block counts its 1.5 s from here,
    // hence 3.499.
    clock.advance(1.999);
    queue->enqueueBlockAfter(note("1.5s later"), 1.5);  // due at 3.499: before the 5 s block
    clock.advance(0.001);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return ranNames().size() == 1; }));
    clock.advance(1.0);  // 3.0: nothing new is due
    // A block enqueued now without delay runs; the pending delayed ones must not come with it.
    std::atomic<bool> immediate{false};
    queue->enqueueBlock([&](VTLManagedDispatchQueue&) { immediate = true; });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return immediate.load(); }));
    EXPECT_EQ(ranNames(), (std::vector<QString>{"2s"}));
    // The clock goes from 3.0 to 3.499, exactly the due time of the block enqueued second to last
    // in time but second in due order.
    clock.advance(0.499);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return ranNames().size() == 2; }));
    clock.advance(1.5);  // 4.999
    // Reaches 5.0 in a separate small step, so the last block comes due exactly at its own time.
    clock.advance(0.001);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return ranNames().size() == 3; }));
    EXPECT_EQ(ranNames(), (std::vector<QString>{"2s", "1.5s later", "5s"}));

    // After the timer went quiet a new delayed block still runs; a negative delay is due at once.
    queue->enqueueBlockAfter(note("again"), 1.0);
    // Enqueued after "again" but expected before it, since "again" needs the clock to advance by
    // another second.
    queue->enqueueBlockAfter(note("negative"), -1.0);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return ranNames().size() == 4; }));
    EXPECT_EQ(ranNames().back(), "negative");
    clock.advance(1.0);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return ranNames().size() == 5; }));
}

TEST(VTLManagedDispatchQueue, DelayedQueueStaysAliveUntilItsBlocksRan)
{
    VTLDispatchManualClock clock;
    std::atomic<bool> ran{false};
    std::weak_ptr<VTLManagedDispatchQueue> weak;
    {
        auto queue = VTLManagedDispatchQueue::create();
        weak = queue;
        // Unlike the plain pending blocks in the test of the destroyed queue, a delayed block must
        // keep its queue alive after the last outside reference is gone.
        queue->enqueueBlockAfter([&](VTLManagedDispatchQueue&) { ran = true; }, 0.5);
    }
    EXPECT_FALSE(weak.expired());
    clock.advance(0.5);
    // Both conditions are polled together because the queue may be released a little after the
    // block has set its flag.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return ran.load() && weak.expired(); }));
}

TEST(VTLManagedDispatchQueue, BlocksWaitingForOtherManagedBlocksDoNotStarveThem)
{
    // Every share of the process-wide limit is taken by a block that waits for another block.
    const int global = int(VTLManagedDispatchQueue::processWideLimit());
    auto outer = VTLManagedDispatchQueue::create();
    outer->setNumMaxConcurrentTasks(uint64_t(global));
    auto inner = VTLManagedDispatchQueue::create();
    inner->setNumMaxConcurrentTasks(uint64_t(global));
    Gate allStarted;
    std::atomic<int> started{0}, done{0};
    for (int i = 0; i < global; ++i) {
        outer->enqueueBlock([&](VTLManagedDispatchQueue&) {
            // The incremented value equals global for exactly one block, the last to start, and
            // that block opens the gate for the rest.
            if (++started == global)
                allStarted.release();
            allStarted.wait();  // all shares are held now
            VTLDispatchGroup group;
            // Entering before the inner block is enqueued keeps wait from returning early on an
            // empty group.
            group.enter();
            // The group is captured by copy, so this relies on copies sharing one count: leave on
            // the copy must wake the wait on the original.
            inner->enqueueBlock([group](VTLManagedDispatchQueue&) { group.leave(); });
            group.wait();
            ++done;
        });
    }
    EXPECT_TRUE(VTLTest::waitUntil([&] { return done == global; }, 20000));
}

TEST(VTLManagedDispatchQueue, SharedQueuesLimitsAndSmallCases)
{
    auto& global = VTLManagedDispatchQueue::globalQueue();
    EXPECT_EQ(global.identifier(), "__globalQueue");
    EXPECT_EQ(global.numMaxConcurrentTasks(), 2 * VTLSystemOSNumberOfCPUCores());
    EXPECT_EQ(&VTLManagedDispatchQueue::globalQueue(), &global);
    EXPECT_EQ(VTLManagedDispatchQueue::queueWithIdentifier("__globalQueue").get(), &global);
    // Three per core with a ceiling of 56: 8 cores give 24, while 20 cores would give 60 and are
    // held to 56.
    EXPECT_EQ(VTLManagedDispatchQueue::processWideLimit(), std::min<int64_t>(3 * int64_t(VTLSystemOSNumberOfCPUCores()), 56));

    // The serial queue runs one block at a time, in order.
    auto& serial = VTLManagedDispatchQueue::globalSerialQueue();
    EXPECT_FALSE(serial.isConcurrent());
    // A serial queue ignores the new limit and stays at 1.
    serial.setNumMaxConcurrentTasks(8);
    EXPECT_EQ(serial.numMaxConcurrentTasks(), 1u);
    std::atomic<int> running{0}, peak{0};
    std::vector<int> order;
    for (int i = 0; i < 200; ++i) {
        serial.enqueueBlock([&, i](VTLManagedDispatchQueue& q) {
            EXPECT_EQ(&q, &VTLManagedDispatchQueue::globalSerialQueue());
            notePeak(peak, ++running);
            // The vector has no lock and relies on the serial queue never running two blocks at
            // once.
            order.push_back(i);
            --running;
        });
    }
    // The active count is tested first, so the vector's size is not read while the queue still
    // reports an active block.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return serial.numActiveTasks() == 0 && order.size() == 200; }));
    EXPECT_EQ(peak.load(), 1);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[size_t(i)], i);

    // Null blocks change nothing; the default identifier is unique.
    auto queue = VTLManagedDispatchQueue::create();
    queue->enqueueBlock(nullptr);
    queue->enqueueBlockAfter(nullptr, 1.0);
    EXPECT_EQ(queue->numActiveTasks(), 0);
    EXPECT_NE(queue->identifier(), VTLManagedDispatchQueue::create()->identifier());
    EXPECT_EQ(VTLManagedDispatchQueue::queueWithIdentifier(QString()), nullptr);
}

TEST(VTLManagedDispatchQueue, CountedTasksKeepTheirSlot)
{
    auto queue = VTLManagedDispatchQueue::create();
    queue->setNumMaxConcurrentTasks(2);
    // startTask takes a slot without a block, so two calls fill the limit of 2 and the block below
    // has to stay pending.
    queue->startTask();
    queue->startTask();
    std::atomic<bool> ran{false};
    queue->enqueueBlock([&](VTLManagedDispatchQueue&) { ran = true; });
    std::atomic<bool> probe{false};
    // The probe is enqueued on another queue after the blocked one. Once it has run, blocks are
    // clearly being started, so a pending block is held back by its queue's limit.
    VTLManagedDispatchQueue::globalQueue().enqueueBlock([&](VTLManagedDispatchQueue&) { probe = true; });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return probe.load(); }));
    EXPECT_FALSE(ran);
    queue->finishTask();
    EXPECT_TRUE(VTLTest::waitUntil([&] { return ran.load(); }));
    // Balances the second startTask; the first finishTask already freed the slot that the block
    // needed.
    queue->finishTask();
}

TEST(VTLManagedDispatchQueue, BlockEnqueuedWhileEveryExecutionIsBusyStillStartsWithinTheLimit)
{
    // The only execution runs a block that waits (without telling anyone) for a block enqueued on
    // the same queue after it: the later block must get an execution of its own.
    auto queue = VTLManagedDispatchQueue::create();
    queue->setNumMaxConcurrentTasks(2);
    std::mutex mutex;
    std::condition_variable cv;
    bool laterRan = false;
    std::atomic<bool> firstSawLater{false}, firstDone{false};
    queue->enqueueBlock([&](VTLManagedDispatchQueue& q) {
        q.enqueueBlock([&](VTLManagedDispatchQueue&) {
            std::lock_guard lock(mutex);
            laterRan = true;
            cv.notify_all();
        });
        std::unique_lock lock(mutex);
        // The predicate also covers a later block that ran before the wait began. The 10 s limit
        // is shorter than the 15 s poll below, so a starved block shows up as firstSawLater being
        // false and not as a poll timeout.
        firstSawLater = cv.wait_for(lock, std::chrono::seconds(10), [&] { return laterRan; });
        firstDone = true;
    });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return firstDone.load(); }, 15000));
    EXPECT_TRUE(firstSawLater);
}

TEST(VTLManagedDispatchQueue, BurstsFromManyThreadsRunEveryBlockOnceWithinTheLimit)
{
    // Bursts with pauses between them, so executions go idle, sleep and end, and must be woken or
    // started again by the next burst.
    auto queue = VTLManagedDispatchQueue::create();
    queue->setNumMaxConcurrentTasks(3);
    constexpr int kThreads = 4, kBursts = 5, kPerThread = 2000;
    constexpr int kTotal = kThreads * kBursts * kPerThread;
    std::vector<std::atomic<int>> runs(kTotal);
    std::atomic<int> ran{0}, running{0}, peak{0};
    for (int burst = 0; burst < kBursts; ++burst) {
        std::vector<std::thread> producers;
        for (int t = 0; t < kThreads; ++t) {
            producers.emplace_back([&, burst, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    // Gives each block its own index from 0 to 39999. Burst 1, thread 2 and i = 5
                    // give (1 * 4 + 2) * 2000 + 5 = 12005.
                    const int index = (burst * kThreads + t) * kPerThread + i;
                    queue->enqueueBlock([&, index](VTLManagedDispatchQueue&) {
                        notePeak(peak, ++running);
                        ++runs[size_t(index)];
                        --running;
                        // Counted last, so when ran reaches the expected total the other counters
                        // of those blocks are already updated.
                        ++ran;
                    });
                }
            });
        }
        for (std::thread& producer : producers)
            producer.join();
        // The total is cumulative: 8000 after the first burst, 16000 after the second. Waiting for
        // it drains the queue before the next burst.
        const int expected = (burst + 1) * kThreads * kPerThread;
        ASSERT_TRUE(VTLTest::waitUntil([&] { return ran.load() >= expected; }, 20000)) << "burst " << burst;
    }
    EXPECT_EQ(ran.load(), kTotal);
    int wrong = 0;
    // Counts lost blocks and blocks that ran twice alike, which the total alone could hide when
    // they cancel out.
    for (const std::atomic<int>& count : runs)
        wrong += count.load() != 1;
    EXPECT_EQ(wrong, 0);
    EXPECT_LE(peak.load(), 3);
}

TEST(VTLManagedDispatchQueue, PendingListLockExcludesUnderContentionAlsoWhenWaitersSleep)
{
    // Holders that keep the lock for a while send the other waiters past their spin to sleep, so
    // both ways in and the wake-up on unlock are used.
    VTLDispatchSpinLock lock;
    int64_t counter = 0;  // guarded by `lock` only
    constexpr int kThreads = 6, kRounds = 3000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                std::lock_guard guard(lock);
                // Reading, pausing and writing back are separate on purpose: if two threads were
                // ever inside together, one would overwrite the other's step and the total would
                // fall short.
                const int64_t seen = counter;
                // Each thread holds the lock longer in six of its 3000 rounds, for example thread
                // 2 at i = 2, 502 and 1002. The offset by thread number spreads these holds out.
                if (i % 500 == t)
                    busyFor(std::chrono::microseconds(200));
                counter = seen + 1;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, int64_t(kThreads) * kRounds);
    // A successful try_lock shows that the last unlock left the lock free; the lock taken here
    // must then be given back.
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}
