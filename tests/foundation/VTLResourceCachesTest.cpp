/*
 * Exercises the foundation library's object pool, reference-counted manager, array cache, map
 * cache and deallocation sentinel through the callbacks they take. Creation and destruction
 * callbacks bump counters or append to a log, and the checks set those records against what the
 * holders report. Small shared_ptr<int> objects serve as the resources, so identity is tested by
 * comparing pointers. The records are declared before the holder whose callbacks refer to them,
 * because some of those callbacks run while the holder is being destroyed.
 */
#include "foundation/VTLCreatableResourceArrayCache.h"
#include "foundation/VTLDeallocSentinel.h"
#include "foundation/VTLRecreatableResourceMapCache.h"
#include "foundation/VTLRefCountedResourceManager.h"
#include "foundation/VTLThreadSafeObjectPool.h"

#include "common/VTLTestSupport.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {
using Obj = std::shared_ptr<int>;
} // namespace

TEST(VTLThreadSafeObjectPool, HandsOutGivesBackAndDestroys)
{
    std::atomic<int> made{0}, destroyed{0};
    VTLThreadSafeObjectPool<Obj> pool([&] { return std::make_shared<int>(++made); },
                                      [&](const Obj&) { ++destroyed; });
    ASSERT_TRUE(pool.isValid());
    EXPECT_FALSE((VTLThreadSafeObjectPool<Obj>(nullptr, nullptr).isValid()));

    EXPECT_EQ(pool.dequeueObject(), nullptr);  // automatic creation is off
    // From here an empty pool makes an object on demand instead of answering null.
    pool.setCreateObjectsAutomatically(true);
    Obj a = pool.dequeueObject();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(pool.numberOfUsedObjects(), 1u);
    pool.enqueueObject(std::make_shared<int>(99));  // never handed out: ignored
    EXPECT_EQ(pool.numberOfFreeObjects(), 0u);
    pool.enqueueObject(a);
    EXPECT_EQ(pool.numberOfFreeObjects(), 1u);
    EXPECT_EQ(pool.dequeueObject(), a);  // the free object comes first
    pool.enqueueObject(a);

    // One object is already free, so four more give 5; destroying two then leaves 3 free and 3 in
    // total, with two destroy calls recorded.
    EXPECT_EQ(pool.createNumberOfObjects(4, false), 4u);
    EXPECT_EQ(pool.numberOfFreeObjects(), 5u);
    pool.destroyNumberOfFreeObjects(2);
    EXPECT_EQ(pool.numberOfFreeObjects(), 3u);
    EXPECT_EQ(pool.numberOfObjects(), 3u);
    EXPECT_EQ(destroyed.load(), 2);
    // Zero stands for all free objects, not for none: the remaining 3 go.
    pool.destroyNumberOfFreeObjects(0);
    EXPECT_EQ(pool.numberOfFreeObjects(), 0u);
}

TEST(VTLThreadSafeObjectPool, ConcurrentCreationCountsOnlyObjectsMade)
{
    // Atomic because the creation callback may run on several threads at once.
    std::atomic<int> calls{0};
    VTLThreadSafeObjectPool<Obj> pool([&]() -> Obj {
        // Whichever call raises the counter to 2 fails, so three requests yield two objects, and
        // the failed one must show up neither in the result nor in the totals.
        return ++calls == 2 ? nullptr : std::make_shared<int>(1);  // one creation fails
    }, nullptr);
    EXPECT_EQ(pool.createNumberOfObjects(3, true), 2u);
    EXPECT_EQ(pool.numberOfFreeObjects(), 2u);
    EXPECT_EQ(pool.numberOfObjects(), 2u);
    EXPECT_EQ(pool.createNumberOfObjects(0, true), 0u);

    // Called from a managed block that holds a share of the process-wide limit: no deadlock.
    std::atomic<uint64_t> inBlock{0};
    // The added 1 keeps the stored value nonzero even if nothing was created, so zero can only
    // mean that the block has not finished yet.
    VTLManagedDispatchQueue::globalQueue().enqueueBlock(
        [&](VTLManagedDispatchQueue&) { inBlock = pool.createNumberOfObjects(5, true) + 1; });
    EXPECT_TRUE(VTLTest::waitUntil([&] { return inBlock != 0; }));
}

TEST(VTLThreadSafeObjectPool, DestroysHandedOutObjectsWithThePool)
{
    int destroyed = 0;
    {
        VTLThreadSafeObjectPool<Obj> pool([] { return std::make_shared<int>(0); }, [&](const Obj&) { ++destroyed; });
        pool.setCreateObjectsAutomatically(true);
        // The result is dropped without being given back, so the pool still counts it as handed
        // out when it is destroyed.
        pool.dequeueObject();
        pool.createNumberOfObjects(2, false);
    }
    // One object handed out plus two free ones.
    EXPECT_EQ(destroyed, 3);
}

TEST(VTLRefCountedResourceManager, MakesOnFirstReferenceAndDestroysOnLast)
{
    int created = 0, destructed = 0;
    VTLRefCountedResourceManager<Obj> manager([&] { return std::make_shared<int>(++created); },
                                              [&](const Obj&) { ++destructed; });
    Obj first = manager.referenceObject();
    // The second reference raises the count to 2 and shares the first object, so two unreferences
    // are needed before the destroy callback runs.
    EXPECT_EQ(manager.referenceObject(), first);
    manager.unreferenceObject();
    EXPECT_EQ(destructed, 0);
    manager.unreferenceObject();
    EXPECT_EQ(created, 1);
    EXPECT_EQ(destructed, 1);
    manager.unreferenceObject();  // unbalanced: ignored
    EXPECT_EQ(destructed, 1);
    // `first` still keeps the old object alive, so the new one cannot reuse its address and the
    // pointer comparison is reliable.
    EXPECT_NE(manager.referenceObject(), first);  // a new first reference makes a new object
    EXPECT_EQ(created, 2);
}

TEST(VTLCreatableResourceArrayCache, BoundedTakeWaitsForAnObjectToComeBack)
{
    std::atomic<int> destroyed{0};
    VTLCreatableResourceArrayCache<Obj> cache([](const std::shared_ptr<void>&) { return std::make_shared<int>(0); },
                                              [&](const Obj&, const std::shared_ptr<void>&) { ++destroyed; }, nullptr);
    // No maximum was passed to the constructor, so this is the default; the loop below takes
    // exactly that many.
    EXPECT_EQ(cache.maxNumObjects(), 4u);
    std::vector<Obj> taken;
    for (int i = 0; i < 4; ++i)
        taken.push_back(cache.deqeueObjectOrWait());
    // At the maximum the plain take answers null at once, while the waiting variant blocks.
    EXPECT_EQ(cache.deqeueObject(), nullptr);

    std::atomic<bool> gotFifth{false};
    Obj fifth;
    std::thread waiter([&] {
        fifth = cache.deqeueObjectOrWait();
        gotFifth = true;
    });
    // This wait is meant to run out: 50 ms pass without the fifth take returning.
    EXPECT_FALSE(VTLTest::waitUntil([&] { return gotFifth.load(); }, 50));
    cache.enqueueObject(taken.back());
    // Joining first makes the waiter's write to `fifth`, which is not atomic, visible to the
    // comparison below.
    waiter.join();
    EXPECT_EQ(fifth, taken.back());
    // `fifth` and the last entry are the same object; dropping the entry keeps it from being given
    // back a second time in the final loop.
    taken.pop_back();
    cache.enqueueObject(fifth);

    // 3 taken, 1 free: lowering the maximum to 1 destroys only the free one.
    cache.setMaxNumObjects(1);
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(cache.numObjects(), 3);
    for (const Obj& o : taken)
        cache.enqueueObject(o);
}

TEST(VTLCreatableResourceArrayCache, MinimumCreatesAtOnceUntilCreationFails)
{
    int calls = 0;
    // The context, 2, is the number of calls that succeed; the third call answers null.
    VTLCreatableResourceArrayCache<Obj, int> cache([&](const int& context) -> Obj {
        return ++calls > context ? nullptr : std::make_shared<int>(calls);
    }, nullptr, 2);
    cache.setMinNumObjects(3);
    // Asking for 3 gives calls 1 and 2 an object each and stops at the failing call 3, without
    // trying again.
    EXPECT_EQ(cache.numObjects(), 2);
    EXPECT_EQ(calls, 3);
}

TEST(VTLRecreatableResourceMapCache, CachesRefusesAndDiscards)
{
    QStringList log;
    bool refuse = false;
    {
        // The callbacks in order create, destroy, and decide whether a new object may be kept; the
        // last argument is the context handed to each of them.
        VTLRecreatableResourceMapCache<Obj, QString> cache(
            [&](const QString& id, const QString& context) {
                log << "create " + id + " " + context;
                return std::make_shared<int>(int(log.size()));
            },
            [&](const QString& id, const Obj&, const QString&) { log << "destroy " + id; },
            [&](const QString&, const Obj&, const QString&) { return !refuse; }, QStringLiteral("doc"));
        // A null identifier reaches no callback, which is why the log below starts with "page".
        EXPECT_EQ(cache.objectForIdentifier(QString()), nullptr);
        Obj page = cache.objectForIdentifier("page");
        EXPECT_EQ(cache.objectForIdentifier("page"), page);
        EXPECT_TRUE(cache.hasObjectInCacheForIdentifier("page"));

        // The lambda holds `refuse` by reference, so flipping it affects the next lookup. A
        // refused object still goes to the caller but is passed to the destroy callback straight
        // away.
        refuse = true;
        Obj once = cache.objectForIdentifier("paste");
        EXPECT_NE(once, nullptr);
        EXPECT_NE(cache.objectForIdentifier("paste"), once);  // never kept: made again
        EXPECT_FALSE(cache.hasObjectInCacheForIdentifier("paste"));

        cache.discardObjectForIdentifier("page");
        EXPECT_FALSE(cache.hasObjectInCacheForIdentifier("page"));
        refuse = false;
        cache.objectForIdentifier("kept");

        EXPECT_EQ(cache.incrementRefcount(), 1);
        EXPECT_EQ(cache.decrementRefcount(), 0);
        // The count stops at zero and does not go negative.
        EXPECT_EQ(cache.decrementRefcount(), 0);
    }
    // Each refused "paste" leaves a create and destroy pair, while the second "page" lookup leaves
    // no entry because it was a cache hit.
    EXPECT_EQ(log, (QStringList{"create page doc", "create paste doc", "destroy paste", "create paste doc",
                                "destroy paste", "destroy page", "create kept doc", "destroy kept"}));
}

TEST(VTLDeallocSentinel, EverySentinelRunsWhenItsObjectGoes)
{
    QStringList log;
    // A raw pointer, because the explicit delete further down is the event under test.
    auto* object = new QObject;
    VTLDeallocSentinel::scheduleWithObservedObject(object, std::make_shared<QString>("one"),
                                                   [&](const std::shared_ptr<void>& data) {
                                                       log << *std::static_pointer_cast<QString>(data);
                                                   });
    VTLDeallocSentinel::scheduleWithObservedObject(object, std::make_shared<QString>("two"),
                                                   [&](const std::shared_ptr<void>& data) {
                                                       log << *std::static_pointer_cast<QString>(data);
                                                   });
    // With no object to observe the block never runs, so "x" must not appear in the log.
    VTLDeallocSentinel::scheduleWithObservedObject(nullptr, nullptr, [&](const std::shared_ptr<void>&) { log << "x"; });
    VTLDebugCallBlockOnDeallocScheduleBlock(object, [&] { log << "debug replaced"; });
    // A later debug block for the same object replaces the earlier one, whereas the two sentinels
    // above add up.
    VTLDebugCallBlockOnDeallocScheduleBlock(object, [&] { log << "debug"; });
    EXPECT_TRUE(log.isEmpty());
    delete object;
    // Sorting keeps the check independent of the order in which the sentinels run.
    log.sort();
    EXPECT_EQ(log, (QStringList{"debug", "one", "two"}));
}
