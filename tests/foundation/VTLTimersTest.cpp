/*
 * Checks repeating timers, tasks that collate requests, display links, time measurement and atomic
 * helpers. The timer and task tests first create a manual clock, and then move time forward with
 * advance(), so intervals of seconds cost no real waiting. Blocks may run on other threads;
 * results are therefore awaited with waitUntil, and a wait that is expected to fail shows that
 * something did not happen. The display link tests instead show real widgets and wait for real
 * frames.
 */
#include "foundation/VTLCollatedAsynchronousBlockTask.h"
#include "foundation/VTLDisplayLink.h"
#include "foundation/VTLDispatchTimer.h"
#include "foundation/VTLMachPerfTimer.h"
#include "foundation/VTLThreadingAtomics.h"

#include "common/VTLTestSupport.h"
#include "platform/VTLDispatchTimerSource.h"
#include "platform/VTLLayer.h"
#include "platform/VTLLayerHostWidget.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(VTLDispatchTimer, FiresEveryIntervalUntilStoppedAndNotAfterDestruction)
{
    VTLDispatchManualClock clock;
    // The block runs on a global queue while this thread reads the count, so the counter has to be
    // atomic.
    std::atomic<int> fired{0};
    auto timer = VTLDispatchTimer::scheduledTimerWithInterval(
        1.0, VTLDispatchQueue::global(kVTLDispatchQueuePriorityHigh), [&](VTLDispatchTimer&) { ++fired; });
    EXPECT_TRUE(timer->isRunning());
    EXPECT_GT(timer->startTime(), 0u);
    clock.advance(0.999);
    EXPECT_FALSE(VTLTest::waitUntil([&] { return fired > 0; }, 100));  // never early
    clock.advance(0.001);
    // Each firing is awaited before the clock moves on, so the count is known at every step.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return fired == 1; }));
    clock.advance(1.0);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return fired == 2; }));

    timer->stop();
    EXPECT_FALSE(timer->isRunning());
    // Time that passes while the timer is stopped is not made up for. After the restart only one
    // firing follows, so the count becomes 3 and not 8.
    clock.advance(5.0);
    timer->start();  // a stopped timer starts again, one interval from now
    clock.advance(1.0);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return fired == 3; }));

    // A block may stop its own timer and drop the last reference to it.
    std::shared_ptr<VTLDispatchTimer> selfStopping = VTLDispatchTimer::scheduledTimerWithInterval(
        0.5, VTLDispatchQueue::main(), [&](VTLDispatchTimer& t) {
            // The increment still uses the block's captures after the last outside reference is
            // gone. The timer must therefore keep the block alive until it returns.
            t.stop();
            selfStopping.reset();
            ++fired;
        });
    timer.reset();  // destroyed: fires no more
    clock.advance(0.5);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return fired == 4 && !selfStopping; }));
    // Long enough for both timers to show up if they still ran: the destroyed one had an interval
    // of 1 s, the one that stopped itself 0.5 s.
    clock.advance(2.0);
    EXPECT_FALSE(VTLTest::waitUntil([&] { return fired > 4; }, 100));
}

TEST(VTLCollatedAsynchronousBlockTask, FiresOnceAfterTheLastRequestPlusTheDelay)
{
    VTLDispatchManualClock clock;
    std::atomic<int> expirations{0}, finishes{0};
    std::atomic<uint64_t> countSeenByFinish{0};
    auto task = VTLCollatedAsynchronousBlockTask::taskWithExpirationBlock(
        [&](VTLCollatedAsynchronousBlockTask&) { ++expirations; });
    for (int request = 0; request < 3; ++request) {
        if (request > 0)
            clock.advance(0.3);  // requests at 0, 0.3 and 0.6 s
        // A later block under the same identifier replaces the earlier one, but the count still
        // grows. One block runs in the end and sees 3.
        task->addFinishBlock([&](VTLCollatedAsynchronousBlockTask& t) {
            countSeenByFinish = t.collatedBlockCountForIdentifier("thumb");
            ++finishes;
        }, "thumb");
        // Each request starts the delay afresh. The last comes at 0.6 s, so the task is due at 0.6
        // + 0.5 = 1.1 s and not at 0.5 s.
        task->updateCollationTimeout(0.5);
    }
    clock.advance(0.499);  // 1.099 s
    EXPECT_FALSE(VTLTest::waitUntil([&] { return expirations > 0; }, 100));
    clock.advance(0.001);  // 1.1 s
    ASSERT_TRUE(VTLTest::waitUntil([&] { return expirations == 1; }));
    EXPECT_TRUE(task->fired());
    // Read without a further wait, which relies on the finish blocks running before the expiration
    // block.
    EXPECT_EQ(finishes.load(), 1);  // one block per identifier, the latest
    EXPECT_EQ(countSeenByFinish.load(), 3u);
    EXPECT_EQ(task->collatedBlockCountForIdentifier("unknown"), 0u);

    // Later requests arm a timer that does nothing; finishing at once does nothing either.
    task->updateCollationTimeout(0.5);
    clock.advance(1.0);
    task->updateCollationTimeout(0);
    EXPECT_FALSE(VTLTest::waitUntil([&] { return expirations > 1; }, 100));
}

TEST(VTLCollatedAsynchronousBlockTask, ZeroTimeoutFiresAtOnceAndCancelPreventsFiring)
{
    VTLDispatchManualClock clock;
    // A plain int is enough, as a timeout of zero or less runs the block on the calling thread.
    int expirations = 0;
    auto now = VTLCollatedAsynchronousBlockTask::taskWithExpirationBlock(
        [&](VTLCollatedAsynchronousBlockTask&) { ++expirations; });
    // A null block is dropped and not counted, so nothing empty is called at expiry.
    now->addFinishBlock(nullptr, "ignored");
    EXPECT_EQ(now->collatedBlockCountForIdentifier("ignored"), 0u);
    now->updateCollationTimeout(-1);  // on this thread, before returning
    EXPECT_EQ(expirations, 1);
    // The task fires once in its life; a second immediate timeout changes nothing.
    now->updateCollationTimeout(0);
    EXPECT_EQ(expirations, 1);

    std::atomic<bool> cancelledFired{false};
    auto cancelled = VTLCollatedAsynchronousBlockTask::taskWithExpirationBlock(
        [&](VTLCollatedAsynchronousBlockTask&) { cancelledFired = true; });
    cancelled->addFinishBlock([](VTLCollatedAsynchronousBlockTask&) {}, "a");
    cancelled->updateCollationTimeout(0.2);
    cancelled->cancel();
    // Cancelling also forgets the registered blocks and their counts.
    EXPECT_EQ(cancelled->collatedBlockCountForIdentifier("a"), 0u);
    clock.advance(1.0);
    EXPECT_FALSE(VTLTest::waitUntil([&] { return cancelledFired.load(); }, 100));

    // The user data is held weakly.
    auto data = std::make_shared<int>(7);
    cancelled->setUserData(data);
    EXPECT_EQ(cancelled->userData(), data);
    data.reset();
    EXPECT_EQ(cancelled->userData(), nullptr);
}

TEST(VTLDisplayLink, StartsOnlyInAWindowAndReportsFrameDeltas)
{
    // Without a view or without a callback there is nothing to drive, so no link is made.
    EXPECT_EQ(VTLDisplayLink::create(static_cast<QWidget*>(nullptr), [](VTLDisplayLink&, double) {}), nullptr);
    QWidget window;
    QWidget* view = new QWidget(&window);
    EXPECT_EQ(VTLDisplayLink::create(view, nullptr), nullptr);

    // Declared before the link, so they outlive it: its callback uses both until the link is
    // destroyed.
    std::mutex mutex;
    std::vector<double> deltas;
    auto link = VTLDisplayLink::create(view, [&](VTLDisplayLink&, double delta) {
        std::lock_guard lock(mutex);
        deltas.push_back(delta);
    });
    ASSERT_NE(link, nullptr);
    link->startDisplayLink();
    // shouldRun() holds the wish to run, isRunning() whether frames really arrive. The two differ
    // until the window is shown, and then the link starts without another call.
    EXPECT_TRUE(link->shouldRun());
    EXPECT_FALSE(link->isRunning());  // the view is in no shown window yet

    window.show();
    ASSERT_TRUE(VTLTest::waitUntil([&] { std::lock_guard lock(mutex); return deltas.size() >= 3; }));
    EXPECT_TRUE(link->isRunning());
    EXPECT_NE(link->currentScreen(), nullptr);
    // Stopped before the mutex is taken below. If stopping waits for a callback in progress,
    // holding the mutex here would block both.
    link->stopDisplayLink();
    EXPECT_FALSE(link->isRunning());
    std::lock_guard lock(mutex);
    // The first frame has no predecessor, so its delta is zero. Later deltas are in seconds; the
    // upper bound would catch milliseconds, where a frame at 60 Hz would give about 16.
    EXPECT_EQ(deltas[0], 0.0);
    EXPECT_GT(deltas[1], 0.0);
    EXPECT_LT(deltas[1], 1.0);
}

TEST(VTLDisplayLink, LayerHostFindsTheWindowOfItsHostWidget)
{
    VTLLayerHostWidget host;
    auto layer = VTLLayer::create();
    // The layer is no widget, so the link has to find its window through the hosting layer it is
    // placed under.
    host.hostingLayer()->addSublayer(layer);
    std::atomic<int> frames{0};
    auto link = VTLDisplayLink::create(layer, [&](VTLDisplayLink&, double) { ++frames; });
    ASSERT_NE(link, nullptr);
    host.show();
    link->startDisplayLink();
    EXPECT_TRUE(VTLTest::waitUntil([&] { return frames >= 2; }));
    link.reset();  // stops
}

TEST(VTLMachPerfTimer, MeasuresAndFormats)
{
    struct Case { double ms; const char* text; };
    // The last field is whole milliseconds without padding, not a decimal fraction: 61001 ms is 1
    // min, 1 s and 1 ms, shown as 00:01:01.1. In the second row the 4.4 ms left over are cut to 4.
    const Case cases[] = {
        {61001.0, "00:01:01.1"},
        {3600000.0 + 120000.0 + 3000.0 + 4.4, "01:02:03.4"},
        {0.0, "00:00:00.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTLMachPerfTimer::elapsedTimeStringForMilliseconds(c.ms), QString::fromLatin1(c.text)) << c.ms;

    VTLMachPerfTimer timer;
    timer.stopMeasurement();  // not running: nothing
    EXPECT_EQ(timer.elapsedNanoseconds(), 0u);
    timer.startMeasurement();
    // Taken after the timer starts, and the timer stops after the wait. The timer's span thus
    // encloses this one and must reach 2 ms as well.
    const uint64_t start = VTLTimeMeasurementGetCurrentTime();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return VTLTimeMeasurementElapsedMsec(start) > 2; }));
    timer.stopMeasurement();
    EXPECT_GE(timer.elapsedMilliseconds(), 2.0);
    EXPECT_GT(VTLTimeMeasurementElapsedSeconds(start), 0.002);
}

TEST(VTLThreadingAtomics, CompareAndSwapHelpers)
{
    std::atomic<int32_t> word{0};
    // Returns the new value; at zero it stays put instead of going negative.
    EXPECT_EQ(VTLAtomicDecrementBoundedAtZero32(word), 0);
    EXPECT_EQ(word.load(), 0);
    word = 1;
    EXPECT_EQ(VTLAtomicDecrementBoundedAtZero32(word), 0);
    // Setting returns the value that was there before.
    EXPECT_EQ(VTLAtomicSet32(word, 5), 0);
    EXPECT_TRUE(VTLAtomicEquals32(word, 5));
    std::atomic<int64_t> wide{1};
    // 2^40 does not fit in 32 bits, so a swap of only the lower half would be noticed.
    EXPECT_EQ(VTLAtomicSet64(wide, int64_t(1) << 40), 1);
    EXPECT_TRUE(VTLAtomicEquals64(wide, int64_t(1) << 40));
    // Waits for 5 and then writes 6. The word already holds 5; with any other value this single
    // thread would spin for ever.
    VTLAtomicSpinUntilCanUpdateValue(5, 6, word);
    EXPECT_EQ(word.load(), 6);

    // Limit 8: exactly 8 of 12 callers get through while nobody decrements.
    std::atomic<int32_t> counter{0};
    std::atomic<int> through{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 12; ++i) {
        threads.emplace_back([&] {
            VTLAtomicSpinUntilValueLessThanAndIncrement(8, counter, 0.001);
            ++through;
        });
    }
    ASSERT_TRUE(VTLTest::waitUntil([&] { return through == 8; }));
    EXPECT_FALSE(VTLTest::waitUntil([&] { return through > 8; }, 50));
    EXPECT_EQ(counter.load(), 8);
    // The counter drops from 8 to 4, which makes room for exactly the four callers still waiting.
    counter -= 4;  // let the others through
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(through.load(), 12);
}
