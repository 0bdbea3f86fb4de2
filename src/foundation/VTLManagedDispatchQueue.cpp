#include "foundation/VTLManagedDispatchQueue.h"

#include "foundation/VTLLog.h"
#include "foundation/VTLSystemOS.h"
#include "platform/VTLDispatchTimerSource.h"

#include <QCoreApplication>
#include <QHash>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>

namespace {

int64_t cores()
{
    return std::max<int64_t>(1, int64_t(VTLSystemOSNumberOfCPUCores()));
}

// An execution goes on with the next block instead of ending; after this many blocks it makes
// way when other queues wait for a share of the process-wide limit.
constexpr int kMaxBlocksPerExecution = 64;
// An execution that runs out of work does not end at once: it waits for more (as an idle
// execution) so that under a stream of blocks the same executions take them up and no new one
// goes through the worker pool. At most kMaxSpinning of a queue's idle executions first spin for
// kSpinTime (more would take processor time from the threads that enqueue the blocks); then they
// sleep until a block needs them or kParkTime has passed, and end.
constexpr int kMaxSpinning = 1;
constexpr auto kSpinTime = std::chrono::microseconds(20);
constexpr auto kParkTime = std::chrono::milliseconds(2);
// Blocks an awake idle execution (starting or spinning) is expected to take up before one more
// is worth waking or starting: it takes them one after the other within a moment. With no awake
// idle execution, any waiting block gets one, so blocks never wait behind a long-running block
// while the limit allows more.
constexpr size_t kBlocksPerIdleExecution = 4;
// While some of a queue's executions run blocks, they come back for more when their blocks end,
// which for short blocks is far sooner than waking or starting another would take effect. So the
// enqueueing thread leaves waiting blocks to them and only schedules a check this much later,
// which wakes or starts executions for the blocks still waiting (long-running blocks).
constexpr auto kDeferredCheckDelay = std::chrono::microseconds(200);
// Blocks taken up during that delay above which the check adds only one execution: the queue's
// blocks are short and its executions are keeping up, and more of them would mostly contend for
// the pending list.
constexpr uint64_t kTakesOfShortBlocks = 32;

// One queue's entry in one barrier generation. The queue enters the generation's group once and
// counts its blocks of that generation here (under its pending lock); the entry is left when the
// generation is no longer current and the count is back at zero. Per block this costs no atomic
// operation on state shared with other queues.
struct GenerationShare
{
    VTLDispatchGroup group;
    uint64_t epoch = 0;      // which generation
    int64_t unfinished = 0;  // blocks counted here that have not run (or been dropped) yet
    bool retired = false;    // a later generation has begun
};

// What only delayed and barrier items need, kept apart so that a plain item stays small (it is
// moved into and out of the pending list once per block).
struct ItemExtra
{
    int64_t creationTime = 0;  // VTLDispatchClock nanoseconds; stamped for delayed items only
    int64_t dueTime = 0;       // delayed items only
    std::optional<VTLDispatchGroup> group;     // barriers: the generation they entered
    std::optional<VTLDispatchGroup> oldGroup;  // barriers: the generation they wait for
    // Delayed items keep their queue alive until they have run.
    std::shared_ptr<VTLManagedDispatchQueue> keepAlive;
};

struct Item
{
    VTLManagedDispatchBlock block;
    GenerationShare* share = nullptr;  // plain items: where they count in their generation
    uint32_t flags = 0;
    std::unique_ptr<ItemExtra> x;      // delayed and barrier items only

    ItemExtra& extra()
    {
        if (!x)
            x = std::make_unique<ItemExtra>();
        return *x;
    }
    bool isBarrier() const { return flags & kVTLManagedDispatchQueueFlagBarrier; }
};

// The pending list: a ring buffer, so that a steady stream of blocks allocates nothing (a deque
// allocates and frees a chunk every few blocks, on different threads).
class ItemRing
{
public:
    bool empty() const { return m_size == 0; }
    size_t size() const { return m_size; }
    Item& front() { return m_slots[m_head]; }
    void pop_front()
    {
        m_slots[m_head] = Item();
        m_head = (m_head + 1) & (m_slots.size() - 1);
        if (--m_size == 0 && m_slots.size() > kKeptSlots) {
            std::vector<Item>().swap(m_slots);  // a burst is over: give its memory back
            m_head = 0;
        }
    }
    void push_back(Item&& item)
    {
        growIfFull();
        m_slots[(m_head + m_size) & (m_slots.size() - 1)] = std::move(item);
        ++m_size;
    }
    void push_front(Item&& item)
    {
        growIfFull();
        m_head = (m_head + m_slots.size() - 1) & (m_slots.size() - 1);
        m_slots[m_head] = std::move(item);
        ++m_size;
    }
    template <typename F>
    void forEach(F f)
    {
        for (size_t i = 0; i < m_size; ++i)
            f(m_slots[(m_head + i) & (m_slots.size() - 1)]);
    }
    void swap(ItemRing& other)
    {
        m_slots.swap(other.m_slots);
        std::swap(m_head, other.m_head);
        std::swap(m_size, other.m_size);
    }

private:
    static constexpr size_t kKeptSlots = 65536;

    void growIfFull()
    {
        if (m_size < m_slots.size())
            return;
        std::vector<Item> grown;
        grown.resize(std::max<size_t>(16, m_slots.size() * 2));  // stays a power of two
        for (size_t i = 0; i < m_size; ++i)
            grown[i] = std::move(m_slots[(m_head + i) & (m_slots.size() - 1)]);
        m_slots.swap(grown);
        m_head = 0;
    }

    std::vector<Item> m_slots;
    size_t m_head = 0;
    size_t m_size = 0;
};

// Hands queues that found no free share of the process-wide limit back to their dispatch check
// once a share is free. Handing in never waits: the list has its own lock, and the thread waits
// for a share without holding it.
class Watcher
{
public:
    Watcher(std::counting_semaphore<>& tokens, std::atomic<int>& waiters) : m_tokens(tokens), m_waiters(waiters)
    {
        std::thread([this] { run(); }).detach();
    }

    void scheduleQueueToDispatchOnLowWater(std::weak_ptr<VTLManagedDispatchQueue> queue)
    {
        m_waiters.fetch_add(1);
        std::lock_guard lock(m_mutex);
        m_queued.push_back(std::move(queue));
        m_cv.notify_one();
    }

private:
    void run();

    std::counting_semaphore<>& m_tokens;
    std::atomic<int>& m_waiters;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::weak_ptr<VTLManagedDispatchQueue>> m_queued;
};

enum class Dispatch { Nothing, WakeIdleExecution, StartExecution, WaitForShare, ScheduleCheck };

// Runs the deferred checks of queues whose waiting blocks were left to their running executions
// (see kDeferredCheckDelay). Every check has the same delay, so the list is in due order.
class DeferredChecks
{
public:
    DeferredChecks()
    {
        std::thread([this] { run(); }).detach();
    }

    void schedule(std::weak_ptr<VTLManagedDispatchQueue> queue)
    {
        std::lock_guard lock(m_mutex);
        m_due.emplace_back(std::chrono::steady_clock::now() + kDeferredCheckDelay, std::move(queue));
        if (m_due.size() == 1)
            m_cv.notify_one();
    }

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::weak_ptr<VTLManagedDispatchQueue>>> m_due;
};

struct Globals
{
    Globals()
        : limit(std::min<int64_t>(3 * cores(), 56)),
          tokens(static_cast<std::ptrdiff_t>(limit)),
          watcher(tokens, shareWaiters)
    {
        table.reserve(16);
    }

    const int64_t limit;
    std::counting_semaphore<> tokens;
    // Queues and executions waiting for a share; long-running executions make way for them.
    std::atomic<int> shareWaiters{0};
    Watcher watcher;
    DeferredChecks deferredChecks;

    std::mutex tableMutex;
    QHash<QString, std::weak_ptr<VTLManagedDispatchQueue>> table;

    // Every live queue, also those whose identifier a later queue took over in the table: a
    // barrier asks each to let go of its entry in the generation the barrier closes.
    std::mutex registryMutex;
    std::vector<VTLManagedDispatchQueuePrivate*> registry;

    std::mutex generationMutex;
    VTLDispatchGroup currentGeneration;
    std::atomic<uint64_t> epoch{0};  // number of the current generation; changed under generationMutex
};

Globals& globals()
{
    static Globals* g = new Globals;  // lives until the process ends, like its threads
    return *g;
}

// Installed while a managed block runs: a blocking wait of the block gives its share back.
class ShareReleasingHooks : public VTLDispatchWaitHooks
{
public:
    void willWait() override { globals().tokens.release(); }
    void didWait() override { globals().tokens.acquire(); }
};

thread_local ShareReleasingHooks t_shareHooks;

QString generatedIdentifier()
{
    QString domain = QCoreApplication::organizationDomain();
    if (domain.isEmpty())
        domain = QStringLiteral("vantolo");
    return QStringLiteral("%1.VTLManagedDispatchQueue-%2")
        .arg(domain, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
}


} // namespace

struct VTLManagedDispatchQueuePrivate
{
    VTLManagedDispatchQueue* q = nullptr;
    std::weak_ptr<VTLManagedDispatchQueue> weakSelf;

    VTLDispatchQueue dispatchQueue;
    QString identifier;
    int64_t priority = 0;
    bool concurrent = true;
    std::atomic<uint64_t> numMaxConcurrentTasks{1};
    std::atomic<int32_t> numActiveTasks{0};

    // Guards the pending list, the generation shares and the execution counts below.
    VTLDispatchSpinLock pendingMutex;
    ItemRing pending;
    GenerationShare* share = nullptr;      // this queue's entry in the current generation
    int executions = 0;      // executions submitted and not ended
    int idleExecutions = 0;  // of those, not running a block: starting or waiting for work
    bool checkScheduled = false;  // a deferred check is on its way
    uint64_t takes = 0;           // blocks taken from the pending list so far
    uint64_t takesWhenScheduled = 0;
    int spinning = 0;        // idle executions spinning for more work
    int sleeping = 0;        // idle executions asleep on `wakeup`
    int wakesInFlight = 0;   // sleeping ones told to wake that have not woken yet
    std::condition_variable_any wakeup;
    // pending.size(), read without the lock by spinning executions; on a cache line of its own,
    // so that their polling does not slow down taking the lock.
    alignas(64) std::atomic<int64_t> pendingCount{0};
    char pendingCountPadding[64 - sizeof(std::atomic<int64_t>)];

    std::mutex delayedMutex;
    std::vector<Item> delayed;  // ascending due time; equal due times in enqueue order
    std::unique_ptr<VTLDispatchTimerSource> timer;
    bool timerArmed = false;
    int64_t timerDeadline = 0;
    // Delayed blocks keep their queue alive until they have run (then their items take over).
    std::shared_ptr<VTLManagedDispatchQueue> keepAliveWhileDelayed;

    void enqueueNow(Item item);
    void enqueueBarrierNow(Item item);
    void enqueueDelayed(Item item, double delayInSeconds);
    void checkAndDispatchOneDelayedObject();
    void checkAndDispatchOne();
    void dispatchWhilePossible();
    void runDeferredCheck();
    Dispatch claimExecutionLocked(bool mayDefer = false);
    void act(Dispatch what);
    static void execute(const std::weak_ptr<VTLManagedDispatchQueue>& weak);
    bool waitForWorkLocked(std::unique_lock<VTLDispatchSpinLock>& lock, bool& holdsShare);
    static void retireSharesBefore(uint64_t epoch);

    // The queue's share of the current generation; enters the generation when a barrier has
    // begun a new one since the queue last counted a block.
    GenerationShare* currentShareLocked()
    {
        Globals& g = globals();
        if (share && share->epoch == g.epoch.load(std::memory_order_acquire))
            return share;
        auto* fresh = new GenerationShare;
        {
            std::lock_guard lock(g.generationMutex);
            fresh->group = g.currentGeneration;
            fresh->epoch = g.epoch.load(std::memory_order_relaxed);
            fresh->group.enter();
        }
        retireShareLocked();
        share = fresh;
        return share;
    }

    void retireShareLocked()
    {
        if (!share)
            return;
        share->retired = true;
        if (share->unfinished == 0) {
            share->group.leave();
            delete share;
        }
        share = nullptr;
    }

    // A block counted in `s` has run or has been dropped.
    static void countOffLocked(GenerationShare* s)
    {
        if (--s->unfinished == 0 && s->retired) {
            s->group.leave();
            delete s;
        }
    }

    void setPendingCountLocked() { pendingCount.store(int64_t(pending.size()), std::memory_order_relaxed); }

    static VTLManagedDispatchQueuePrivate* of(VTLManagedDispatchQueue& queue) { return queue.d.get(); }
};

void Watcher::run()
{
    pthread_setname_np(pthread_self(), "vtl-mq-dispatch");
    for (;;) {
        std::weak_ptr<VTLManagedDispatchQueue> weak;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return !m_queued.empty(); });
            weak = std::move(m_queued.front());
            m_queued.pop_front();
        }
        m_tokens.acquire();  // the low-water wait
        m_tokens.release();
        m_waiters.fetch_sub(1);
        if (std::shared_ptr<VTLManagedDispatchQueue> queue = weak.lock())
            VTLManagedDispatchQueuePrivate::of(*queue)->checkAndDispatchOne();
    }
}

// ---- creation and lookup

VTLManagedDispatchQueue::VTLManagedDispatchQueue() : d(std::make_unique<VTLManagedDispatchQueuePrivate>())
{
    d->q = this;
}

std::shared_ptr<VTLManagedDispatchQueue> VTLManagedDispatchQueue::create(const QString& identifier,
                                                                         int64_t queuePriority, bool concurrent)
{
    Globals& g = globals();
    std::shared_ptr<VTLManagedDispatchQueue> queue(new VTLManagedDispatchQueue);
    VTLManagedDispatchQueuePrivate* d = queue->d.get();
    d->weakSelf = queue;
    d->identifier = identifier.isEmpty() ? generatedIdentifier() : identifier;
    d->priority = queuePriority;
    d->concurrent = concurrent;
    d->numMaxConcurrentTasks = uint64_t(cores());
    d->dispatchQueue = VTLDispatchQueue::create(d->identifier, concurrent, queuePriority);
    {
        std::lock_guard lock(g.tableMutex);
        g.table.insert(d->identifier, queue);  // a later queue with the same identifier replaces the entry
    }
    {
        std::lock_guard lock(g.registryMutex);
        g.registry.push_back(d);
    }
    return queue;
}

VTLManagedDispatchQueue::~VTLManagedDispatchQueue()
{
    Globals& g = globals();
    {
        std::lock_guard lock(g.registryMutex);
        g.registry.erase(std::find(g.registry.begin(), g.registry.end(), d.get()));
    }
    if (d->timer)
        d->timer->cancel();
    // Pending blocks never run now; they must still leave their generation so that no later
    // barrier waits for them. No execution runs (each holds the queue), so every counted block
    // is in the pending list.
    ItemRing pending;
    {
        std::lock_guard lock(d->pendingMutex);
        pending.swap(d->pending);
        d->setPendingCountLocked();
        pending.forEach([](Item& item) {
            if (item.share)
                VTLManagedDispatchQueuePrivate::countOffLocked(std::exchange(item.share, nullptr));
        });
        d->retireShareLocked();
    }
    pending.forEach([](Item& item) {
        if (item.x && item.x->group)
            item.x->group->leave();
    });
    std::lock_guard lock(g.tableMutex);
    auto it = g.table.find(d->identifier);
    if (it != g.table.end() && it->expired())
        g.table.erase(it);
}

VTLManagedDispatchQueue& VTLManagedDispatchQueue::globalQueue()
{
    // Lives until the process ends, held through a static pointer: the leak checker sees it in use.
    static std::shared_ptr<VTLManagedDispatchQueue>* queue = [] {
        auto* shared = new std::shared_ptr<VTLManagedDispatchQueue>(
            create(QStringLiteral("__globalQueue"), kVTLDispatchQueuePriorityDefault, true));
        (*shared)->setNumMaxConcurrentTasks(uint64_t(2 * cores()));
        return shared;
    }();
    return **queue;
}

VTLManagedDispatchQueue& VTLManagedDispatchQueue::globalSerialQueue()
{
    static std::shared_ptr<VTLManagedDispatchQueue>* queue = new std::shared_ptr<VTLManagedDispatchQueue>(
        create(QStringLiteral("__globalSerialQueue"), kVTLDispatchQueuePriorityDefault, false));  // as the global queue
    return **queue;
}

std::shared_ptr<VTLManagedDispatchQueue> VTLManagedDispatchQueue::queueWithIdentifier(const QString& identifier)
{
    if (identifier.isEmpty())
        return nullptr;
    Globals& g = globals();
    std::lock_guard lock(g.tableMutex);
    return g.table.value(identifier).lock();
}

int64_t VTLManagedDispatchQueue::processWideLimit()
{
    return globals().limit;
}

// ---- accessors

VTLDispatchQueue VTLManagedDispatchQueue::dispatchQueue() const { return d->dispatchQueue; }
QString VTLManagedDispatchQueue::identifier() const { return d->identifier; }
int64_t VTLManagedDispatchQueue::dispatchPriority() const { return d->priority; }
bool VTLManagedDispatchQueue::isConcurrent() const { return d->concurrent; }
uint64_t VTLManagedDispatchQueue::numMaxConcurrentTasks() const { return d->numMaxConcurrentTasks; }
int32_t VTLManagedDispatchQueue::numActiveTasks() const { return d->numActiveTasks; }

void VTLManagedDispatchQueue::setNumMaxConcurrentTasks(uint64_t limit)
{
    d->numMaxConcurrentTasks = d->concurrent ? std::max<uint64_t>(1, limit) : 1;
    d->dispatchWhilePossible();  // a raised limit may let waiting blocks start
}

// ---- enqueueing

void VTLManagedDispatchQueue::enqueueBlock(VTLManagedDispatchBlock block)
{
    enqueueBlock(std::move(block), 0, 0.0);
}

void VTLManagedDispatchQueue::enqueueBlock(VTLManagedDispatchBlock block, uint32_t flags)
{
    enqueueBlock(std::move(block), flags, 0.0);
}

void VTLManagedDispatchQueue::enqueueBlockAfter(VTLManagedDispatchBlock block, double delayInSeconds)
{
    enqueueBlock(std::move(block), 0, delayInSeconds);
}

void VTLManagedDispatchQueue::enqueueBlock(VTLManagedDispatchBlock block, uint32_t flags, double delayInSeconds)
{
    if (!block)
        return;
    Item item;
    item.block = std::move(block);
    item.flags = flags & kVTLManagedDispatchQueueFlagBarrier;
    if (delayInSeconds != 0 && !std::isnan(delayInSeconds)) {
        item.extra().creationTime = VTLDispatchClock::nowNanoseconds();
        d->enqueueDelayed(std::move(item), delayInSeconds);
        return;
    }
    if (item.isBarrier())
        d->enqueueBarrierNow(std::move(item));
    else
        d->enqueueNow(std::move(item));
}

void VTLManagedDispatchQueuePrivate::enqueueNow(Item item)
{
    Dispatch what;
    {
        std::lock_guard lock(pendingMutex);
        item.share = currentShareLocked();
        ++item.share->unfinished;
        pending.push_back(std::move(item));
        setPendingCountLocked();
        what = claimExecutionLocked(true);
    }
    act(what);
}

void VTLManagedDispatchQueuePrivate::enqueueBarrierNow(Item item)
{
    Globals& g = globals();
    uint64_t epoch = 0;
    {
        // Swapping the generation and entering the new one happen together, so no block can
        // slip into the old generation after the barrier has started waiting for it.
        std::lock_guard lock(g.generationMutex);
        item.extra().oldGroup = g.currentGeneration;
        g.currentGeneration = VTLDispatchGroup();
        epoch = g.epoch.fetch_add(1, std::memory_order_acq_rel) + 1;
        item.x->group = g.currentGeneration;
        item.x->group->enter();
    }
    // Queues hold their entry in a generation while it is current; the old one empties only once
    // every queue has let go of it.
    retireSharesBefore(epoch);
    VTLDispatchGroup old = *item.x->oldGroup;
    auto shared = std::make_shared<Item>(std::move(item));
    // Held weakly: the old generation may wait for blocks of this very queue, which leave it only
    // when the queue goes away. A barrier whose queue has gone never runs and leaves at once.
    old.notify(dispatchQueue, [weak = weakSelf, shared] {
        std::shared_ptr<VTLManagedDispatchQueue> queue = weak.lock();
        if (!queue) {
            shared->x->oldGroup.reset();
            if (shared->x->group)
                shared->x->group->leave();
            return;
        }
        VTLManagedDispatchQueuePrivate* d = queue->d.get();
        Dispatch what;
        {
            std::lock_guard lock(d->pendingMutex);
            d->pending.push_front(std::move(*shared));
            d->setPendingCountLocked();
            what = d->claimExecutionLocked();
        }
        d->act(what);
    });
}

void VTLManagedDispatchQueuePrivate::retireSharesBefore(uint64_t epoch)
{
    Globals& g = globals();
    std::lock_guard lock(g.registryMutex);
    for (VTLManagedDispatchQueuePrivate* d : g.registry) {
        std::lock_guard queueLock(d->pendingMutex);
        if (d->share && d->share->epoch < epoch)
            d->retireShareLocked();
    }
}

void VTLManagedDispatchQueuePrivate::enqueueDelayed(Item item, double delayInSeconds)
{
    const int64_t now = VTLDispatchClock::nowNanoseconds();
    int64_t delay = 0;
    if (delayInSeconds > 0)
        delay = delayInSeconds > 1e9 ? int64_t(1e18) : std::llround(delayInSeconds * 1e9);
    item.x->dueTime = item.x->creationTime + delay;

    std::lock_guard lock(delayedMutex);
    const int64_t due = item.x->dueTime;
    auto at = std::upper_bound(delayed.begin(), delayed.end(), due,
                               [](int64_t t, const Item& i) { return t < i.x->dueTime; });
    delayed.insert(at, std::move(item));
    if (!keepAliveWhileDelayed)
        keepAliveWhileDelayed = weakSelf.lock();
    if (!timer) {
        timer = std::make_unique<VTLDispatchTimerSource>(dispatchQueue, [weak = weakSelf] {
            if (std::shared_ptr<VTLManagedDispatchQueue> queue = weak.lock())
                queue->d->checkAndDispatchOneDelayedObject();
        });
    }
    if (!timerArmed || due < timerDeadline) {
        timerArmed = true;
        timerDeadline = due;
        timer->schedule(double(std::max<int64_t>(0, due - now)) * 1e-9);
    }
}

// Moves every delayed item that is due (never one that is not) to the front of the pending list,
// earliest first, and re-arms the timer for the next one.
void VTLManagedDispatchQueuePrivate::checkAndDispatchOneDelayedObject()
{
    std::vector<Item> due;
    std::shared_ptr<VTLManagedDispatchQueue> releaseAfterwards;
    {
        std::lock_guard lock(delayedMutex);
        const int64_t now = VTLDispatchClock::nowNanoseconds();
        auto end = std::find_if(delayed.begin(), delayed.end(), [now](const Item& i) { return i.x->dueTime > now; });
        std::move(delayed.begin(), end, std::back_inserter(due));
        delayed.erase(delayed.begin(), end);
        if (!delayed.empty()) {
            timerArmed = true;
            timerDeadline = delayed.front().x->dueTime;
            timer->schedule(double(timerDeadline - now) * 1e-9);
        } else {
            timerArmed = false;
            releaseAfterwards = std::move(keepAliveWhileDelayed);
        }
    }
    bool anyPlain = false;
    for (Item& item : due) {
        item.x->keepAlive = weakSelf.lock();
        if (item.isBarrier())
            enqueueBarrierNow(std::move(item));
        else
            anyPlain = true;
    }
    if (!anyPlain)
        return;
    {
        std::lock_guard lock(pendingMutex);
        for (auto it = due.rbegin(); it != due.rend(); ++it) {
            if (it->isBarrier())
                continue;  // moved on above
            it->share = currentShareLocked();
            ++it->share->unfinished;
            pending.push_front(std::move(*it));
        }
        setPendingCountLocked();
    }
    dispatchWhilePossible();
}

// ---- dispatching

// Decides whether the pending list needs one more execution: awake idle executions take up
// waiting blocks themselves (when the enqueueing thread asks, see kBlocksPerIdleExecution), so
// one more is only needed for blocks beyond those. With `mayDefer` and executions running blocks,
// the blocks are left to them and a deferred check is scheduled; else a sleeping idle execution
// is woken, or a new one is started while the queue is below its limit.
Dispatch VTLManagedDispatchQueuePrivate::claimExecutionLocked(bool mayDefer)
{
    const size_t awakeIdle = size_t(idleExecutions - sleeping + wakesInFlight);
    if (pending.size() <= (mayDefer ? kBlocksPerIdleExecution : 1) * awakeIdle)
        return Dispatch::Nothing;
    if (mayDefer && executions > idleExecutions) {
        if (checkScheduled)
            return Dispatch::Nothing;
        checkScheduled = true;
        takesWhenScheduled = takes;
        return Dispatch::ScheduleCheck;
    }
    if (sleeping > wakesInFlight) {
        ++wakesInFlight;
        return Dispatch::WakeIdleExecution;
    }
    int32_t active = numActiveTasks.load();
    if (active < 0)
        VTLLog(QStringLiteral("_numActiveTasks is negative. this shouldnt happen"));
    const uint64_t limit = numMaxConcurrentTasks.load();
    if (active < 0 || uint64_t(active) >= limit)
        return Dispatch::Nothing;  // running executions check again when they end
    Globals& g = globals();
    if (!g.tokens.try_acquire())
        return Dispatch::WaitForShare;
    g.tokens.release();  // only a probe: the execution takes its own share
    // Only ever step the count from below the limit: counted tasks may be added meanwhile.
    while (!numActiveTasks.compare_exchange_weak(active, active + 1)) {
        if (active < 0 || uint64_t(active) >= limit)
            return Dispatch::Nothing;
    }
    ++executions;
    ++idleExecutions;
    return Dispatch::StartExecution;
}

void VTLManagedDispatchQueuePrivate::act(Dispatch what)
{
    if (what == Dispatch::WakeIdleExecution)
        wakeup.notify_one();
    else if (what == Dispatch::StartExecution)
        dispatchQueue.async([weak = weakSelf] { execute(weak); });
    else if (what == Dispatch::WaitForShare)
        globals().watcher.scheduleQueueToDispatchOnLowWater(weakSelf);
    else if (what == Dispatch::ScheduleCheck)
        globals().deferredChecks.schedule(weakSelf);
}

void VTLManagedDispatchQueuePrivate::runDeferredCheck()
{
    bool shortBlocks = false;
    Dispatch what = Dispatch::Nothing;
    {
        std::lock_guard lock(pendingMutex);
        checkScheduled = false;
        shortBlocks = takes - takesWhenScheduled >= kTakesOfShortBlocks;
        if (shortBlocks)
            what = claimExecutionLocked();
    }
    if (shortBlocks)
        act(what);
    else
        dispatchWhilePossible();
}

void DeferredChecks::run()
{
    pthread_setname_np(pthread_self(), "vtl-mq-check");
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_due.empty()) {
            m_cv.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < m_due.front().first) {
            m_cv.wait_until(lock, m_due.front().first);
            continue;
        }
        std::weak_ptr<VTLManagedDispatchQueue> weak = std::move(m_due.front().second);
        m_due.pop_front();
        lock.unlock();
        if (std::shared_ptr<VTLManagedDispatchQueue> queue = weak.lock())
            VTLManagedDispatchQueuePrivate::of(*queue)->runDeferredCheck();
        weak.reset();
        lock.lock();
    }
}

void VTLManagedDispatchQueuePrivate::checkAndDispatchOne()
{
    Dispatch what;
    {
        std::lock_guard lock(pendingMutex);
        what = claimExecutionLocked();
    }
    act(what);
}

// Wakes or starts as many executions as the pending blocks need and the limits allow.
void VTLManagedDispatchQueuePrivate::dispatchWhilePossible()
{
    std::vector<Dispatch> actions;
    {
        std::lock_guard lock(pendingMutex);
        for (Dispatch what = claimExecutionLocked(); what != Dispatch::Nothing; what = claimExecutionLocked()) {
            actions.push_back(what);
            if (what == Dispatch::WaitForShare)
                break;
        }
    }
    for (Dispatch what : actions)
        act(what);
}

// With the lock held and nothing pending: gives the process-wide share back and waits for new
// work (spinning, then asleep). Answers, with the lock held again, whether work is there; if not,
// the execution ends.
bool VTLManagedDispatchQueuePrivate::waitForWorkLocked(std::unique_lock<VTLDispatchSpinLock>& lock, bool& holdsShare)
{
    const bool spin = spinning < kMaxSpinning;
    if (spin)
        ++spinning;
    lock.unlock();
    if (holdsShare) {
        globals().tokens.release();
        holdsShare = false;
    }
    if (spin) {
        VTLDispatchSpinWait([this] { return pendingCount.load(std::memory_order_relaxed) > 0; }, kSpinTime);
        // Polls the lock rather than sleeping on it: a waiter asleep there would cost the
        // enqueueing thread a wake-up call when it lets go.
        while (!lock.try_lock())
            VTLDispatchCpuRelax();
        --spinning;
    } else {
        lock.lock();
    }
    if (!pending.empty())
        return true;
    ++sleeping;
    const auto deadline = std::chrono::steady_clock::now() + kParkTime;
    for (;;) {
        const bool timedOut = wakeup.wait_until(lock, deadline) == std::cv_status::timeout;
        if (wakesInFlight > 0)
            --wakesInFlight;  // keeps wakesInFlight <= sleeping; an extra wake-up costs nothing
        if (timedOut || !pending.empty())
            break;
    }
    --sleeping;
    return !pending.empty();
}

void VTLManagedDispatchQueuePrivate::execute(const std::weak_ptr<VTLManagedDispatchQueue>& weak)
{
    // Declared first, so that the queue (if this holds its last reference) goes away only after
    // the lock and the last item have been let go.
    std::shared_ptr<VTLManagedDispatchQueue> queue = weak.lock();
    if (!queue)
        return;  // the queue has gone; its blocks never run
    VTLManagedDispatchQueuePrivate* d = queue->d.get();
    Globals& g = globals();
    bool holdsShare = false;
    Item item;
    std::unique_lock lock(d->pendingMutex);
    for (int n = 1;; ++n) {
        if (d->pending.empty() && !d->waitForWorkLocked(lock, holdsShare))
            break;
        item = std::move(d->pending.front());
        d->pending.pop_front();
        d->setPendingCountLocked();
        ++d->takes;
        --d->idleExecutions;
        // Blocks left behind with nobody idle to take them get a further execution (or, while
        // executions run blocks, a deferred check), not only when this block has run.
        const Dispatch helper = d->pending.empty() ? Dispatch::Nothing : d->claimExecutionLocked(true);
        lock.unlock();
        d->act(helper);

        if (!holdsShare) {
            if (!g.tokens.try_acquire()) {
                g.shareWaiters.fetch_add(1);
                {
                    VTLDispatchWaitScope waiting;
                    g.tokens.acquire();
                }
                g.shareWaiters.fetch_sub(1);
            }
            holdsShare = true;
        }
        VTLDispatchWaitHooks* previous = VTLDispatchWaitScope::setThreadHooks(&t_shareHooks);
        item.block(*queue);
        VTLDispatchWaitScope::setThreadHooks(previous);
        item.block = nullptr;
        if (item.x) {
            item.x->oldGroup.reset();
            if (item.x->group)
                item.x->group->leave();
            item.x.reset();  // a delayed item's hold on the queue (which `queue` holds too)
        }

        lock.lock();
        if (item.share)
            countOffLocked(std::exchange(item.share, nullptr));
        ++d->idleExecutions;
        // Going on with the next block is the same as ending and starting the next execution,
        // except when counted tasks have filled the slot meanwhile, or when other queues wait
        // for a share of the process-wide limit and this execution has had its turn.
        if (d->numActiveTasks.load() > int32_t(d->numMaxConcurrentTasks.load()))
            break;
        if (n >= kMaxBlocksPerExecution && g.shareWaiters.load(std::memory_order_relaxed) > 0)
            break;
    }
    --d->idleExecutions;
    --d->executions;
    d->numActiveTasks.fetch_sub(1);
    lock.unlock();
    if (holdsShare)
        g.tokens.release();
    d->checkAndDispatchOne();  // blocks left behind get a new execution
}

// ---- counted tasks and waits

void VTLManagedDispatchQueue::startTask()
{
    d->numActiveTasks.fetch_add(1);
}

void VTLManagedDispatchQueue::finishTask()
{
    d->numActiveTasks.fetch_sub(1);
    d->checkAndDispatchOne();
}

void VTLManagedDispatchQueue::waitReleasingShare(const std::function<void()>& wait)
{
    if (!wait)
        return;
    VTLDispatchWaitScope scope;
    wait();
}
