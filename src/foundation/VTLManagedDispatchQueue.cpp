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
#include <vector>

#include <pthread.h>

namespace {

int64_t cores()
{
    return std::max<int64_t>(1, int64_t(VTLSystemOSNumberOfCPUCores()));
}

// An execution that finds more work keeps going for a few blocks instead of going back through
// the worker pool; the bound keeps queues fair towards each other.
constexpr int kMaxBlocksPerExecution = 64;
// An execution that runs out of work waits this long for more before it ends: under a stream of
// small blocks this spares a hand-over through the worker pool per block.
constexpr auto kLingerTime = std::chrono::microseconds(5);

struct Item
{
    VTLManagedDispatchBlock block;
    uint32_t flags = 0;
    int64_t creationTime = 0;  // VTLDispatchClock nanoseconds; stamped for delayed items only
    int64_t dueTime = 0;       // delayed items only
    std::optional<VTLDispatchGroup> group;     // the barrier generation the item has entered
    std::optional<VTLDispatchGroup> oldGroup;  // barriers: the generation they wait for
    // Delayed items keep their queue alive until they have run.
    std::shared_ptr<VTLManagedDispatchQueue> keepAlive;

    bool isBarrier() const { return flags & kVTLManagedDispatchQueueFlagBarrier; }
};

// Hands queues that found no free share of the process-wide limit back to their dispatch check
// once a share is free. Handing in never waits: the list has its own lock, and the thread waits
// for a share without holding it.
class Watcher
{
public:
    explicit Watcher(std::counting_semaphore<>& tokens) : m_tokens(tokens)
    {
        std::thread([this] { run(); }).detach();
    }

    void scheduleQueueToDispatchOnLowWater(std::weak_ptr<VTLManagedDispatchQueue> queue)
    {
        std::lock_guard lock(m_mutex);
        m_queued.push_back(std::move(queue));
        m_cv.notify_one();
    }

private:
    void run();

    std::counting_semaphore<>& m_tokens;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::weak_ptr<VTLManagedDispatchQueue>> m_queued;
};

struct Globals
{
    Globals()
        : limit(std::min<int64_t>(3 * cores(), 56)),
          tokens(static_cast<std::ptrdiff_t>(limit)),
          watcher(tokens)
    {
        table.reserve(16);
    }

    const int64_t limit;
    std::counting_semaphore<> tokens;
    Watcher watcher;

    std::mutex tableMutex;
    QHash<QString, std::weak_ptr<VTLManagedDispatchQueue>> table;

    std::mutex generationMutex;
    VTLDispatchGroup currentGeneration;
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

    std::mutex pendingMutex;
    std::deque<Item> pending;
    std::atomic<int64_t> pendingCount{0};  // pending.size(), readable without the lock
    std::atomic<int32_t> lingering{0};     // executions waiting briefly for more work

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
    static void execute(const std::weak_ptr<VTLManagedDispatchQueue>& weak);
    bool takeFirst(Item& item)
    {
        std::lock_guard lock(pendingMutex);
        if (pending.empty())
            return false;
        item = std::move(pending.front());
        pending.pop_front();
        pendingCount.store(int64_t(pending.size()));
        return true;
    }

    // Waits a moment for new work; answers whether some arrived. A check that ran while this
    // execution lingered may have left the work to it, so the final look is under the lock.
    bool lingerForWork()
    {
        // One lingering execution is enough to take up a stream of blocks; more would only
        // take processor time from the threads that enqueue them.
        int32_t none = 0;
        if (!lingering.compare_exchange_strong(none, 1)) {
            std::lock_guard lock(pendingMutex);
            return !pending.empty();
        }
        const auto end = std::chrono::steady_clock::now() + kLingerTime;
        for (int i = 1; pendingCount.load(std::memory_order_relaxed) == 0; ++i) {
            if (i % 64 == 0 && std::chrono::steady_clock::now() > end)
                break;
        }
        lingering.fetch_sub(1);
        std::lock_guard lock(pendingMutex);
        return !pending.empty();
    }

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
    return queue;
}

VTLManagedDispatchQueue::~VTLManagedDispatchQueue()
{
    Globals& g = globals();
    if (d->timer)
        d->timer->cancel();
    // Pending blocks never run now; they must still leave their generation so that no later
    // barrier waits for them.
    std::deque<Item> pending;
    {
        std::lock_guard lock(d->pendingMutex);
        pending.swap(d->pending);
        d->pendingCount.store(0);
    }
    for (Item& item : pending) {
        if (item.group)
            item.group->leave();
    }
    std::lock_guard lock(g.tableMutex);
    auto it = g.table.find(d->identifier);
    if (it != g.table.end() && it->expired())
        g.table.erase(it);
}

VTLManagedDispatchQueue& VTLManagedDispatchQueue::globalQueue()
{
    static VTLManagedDispatchQueue* queue = [] {
        auto shared = create(QStringLiteral("__globalQueue"), kVTLDispatchQueuePriorityDefault, true);
        shared->setNumMaxConcurrentTasks(uint64_t(2 * cores()));
        auto* raw = shared.get();
        new std::shared_ptr<VTLManagedDispatchQueue>(std::move(shared));  // lives until the process ends
        return raw;
    }();
    return *queue;
}

VTLManagedDispatchQueue& VTLManagedDispatchQueue::globalSerialQueue()
{
    static VTLManagedDispatchQueue* queue = [] {
        auto shared = create(QStringLiteral("__globalSerialQueue"), kVTLDispatchQueuePriorityDefault, false);
        auto* raw = shared.get();
        new std::shared_ptr<VTLManagedDispatchQueue>(std::move(shared));  // lives until the process ends
        return raw;
    }();
    return *queue;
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
    d->checkAndDispatchOne();  // a raised limit may let waiting blocks start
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
        item.creationTime = VTLDispatchClock::nowNanoseconds();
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
    Globals& g = globals();
    {
        std::lock_guard lock(g.generationMutex);
        item.group = g.currentGeneration;
        item.group->enter();
    }
    {
        std::lock_guard lock(pendingMutex);
        pending.push_back(std::move(item));
        pendingCount.store(int64_t(pending.size()));
    }
    checkAndDispatchOne();
}

void VTLManagedDispatchQueuePrivate::enqueueBarrierNow(Item item)
{
    Globals& g = globals();
    {
        // Swapping the generation and entering the new one happen together, so no block can
        // slip into the old generation after the barrier has started waiting for it.
        std::lock_guard lock(g.generationMutex);
        item.oldGroup = g.currentGeneration;
        g.currentGeneration = VTLDispatchGroup();
        item.group = g.currentGeneration;
        item.group->enter();
    }
    VTLDispatchGroup old = *item.oldGroup;
    auto shared = std::make_shared<Item>(std::move(item));
    // Held weakly: the old generation may wait for blocks of this very queue, which leave it only
    // when the queue goes away. A barrier whose queue has gone never runs and leaves at once.
    old.notify(dispatchQueue, [weak = weakSelf, shared] {
        std::shared_ptr<VTLManagedDispatchQueue> queue = weak.lock();
        if (!queue) {
            shared->oldGroup.reset();
            if (shared->group)
                shared->group->leave();
            return;
        }
        VTLManagedDispatchQueuePrivate* d = queue->d.get();
        {
            std::lock_guard lock(d->pendingMutex);
            d->pending.push_front(std::move(*shared));
            d->pendingCount.store(int64_t(d->pending.size()));
        }
        d->checkAndDispatchOne();
    });
}

void VTLManagedDispatchQueuePrivate::enqueueDelayed(Item item, double delayInSeconds)
{
    const int64_t now = VTLDispatchClock::nowNanoseconds();
    int64_t delay = 0;
    if (delayInSeconds > 0)
        delay = delayInSeconds > 1e9 ? int64_t(1e18) : std::llround(delayInSeconds * 1e9);
    item.dueTime = item.creationTime + delay;

    std::lock_guard lock(delayedMutex);
    const int64_t due = item.dueTime;
    auto at = std::upper_bound(delayed.begin(), delayed.end(), due,
                               [](int64_t t, const Item& i) { return t < i.dueTime; });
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
        auto end = std::find_if(delayed.begin(), delayed.end(), [now](const Item& i) { return i.dueTime > now; });
        std::move(delayed.begin(), end, std::back_inserter(due));
        delayed.erase(delayed.begin(), end);
        if (!delayed.empty()) {
            timerArmed = true;
            timerDeadline = delayed.front().dueTime;
            timer->schedule(double(timerDeadline - now) * 1e-9);
        } else {
            timerArmed = false;
            releaseAfterwards = std::move(keepAliveWhileDelayed);
        }
    }
    std::vector<Item> plain;
    for (Item& item : due) {
        item.keepAlive = weakSelf.lock();
        if (item.isBarrier())
            enqueueBarrierNow(std::move(item));
        else
            plain.push_back(std::move(item));
    }
    if (!plain.empty()) {
        Globals& g = globals();
        {
            std::lock_guard lock(g.generationMutex);
            for (Item& item : plain) {
                item.group = g.currentGeneration;
                item.group->enter();
            }
        }
        {
            std::lock_guard lock(pendingMutex);
            for (auto it = plain.rbegin(); it != plain.rend(); ++it)
                pending.push_front(std::move(*it));
            pendingCount.store(int64_t(pending.size()));
        }
        for (size_t i = 0; i < plain.size(); ++i)
            checkAndDispatchOne();
    }
}

// ---- dispatching

void VTLManagedDispatchQueuePrivate::checkAndDispatchOne()
{
    int32_t active = numActiveTasks.load();
    if (active < 0)
        VTLLog(QStringLiteral("_numActiveTasks is negative. this shouldnt happen"));
    const int64_t waiting = pendingCount.load();
    const uint64_t limit = numMaxConcurrentTasks.load();
    // Nothing to start (executions that wait for work take it up themselves), or the queue is at
    // its limit (its running executions check again when they end): no share needs probing.
    if (waiting <= 0 || waiting <= lingering.load() || active < 0 || uint64_t(active) >= limit)
        return;
    Globals& g = globals();
    if (!g.tokens.try_acquire()) {
        g.watcher.scheduleQueueToDispatchOnLowWater(weakSelf);
        return;
    }
    // Only ever step the count from below the limit, so racing checks never overshoot it.
    while (active >= 0 && uint64_t(active) < limit) {
        if (numActiveTasks.compare_exchange_weak(active, active + 1)) {
            dispatchQueue.async([weak = weakSelf] { execute(weak); });
            break;
        }
    }
    g.tokens.release();
}

void VTLManagedDispatchQueuePrivate::execute(const std::weak_ptr<VTLManagedDispatchQueue>& weak)
{
    std::shared_ptr<VTLManagedDispatchQueue> queue = weak.lock();
    if (!queue)
        return;  // the queue has gone; its blocks never run
    VTLManagedDispatchQueuePrivate* d = queue->d.get();
    Globals& g = globals();
    bool holdsShare = false;
    for (int n = 0;; ++n) {
        Item item;
        if (!d->takeFirst(item)) {
            if (holdsShare) {
                g.tokens.release();
                holdsShare = false;
            }
            if (!d->lingerForWork() || !d->takeFirst(item))
                break;
        }
        if (!holdsShare) {
            if (!g.tokens.try_acquire()) {
                VTLDispatchWaitScope waiting;
                g.tokens.acquire();
            }
            holdsShare = true;
        }
        VTLDispatchWaitHooks* previous = VTLDispatchWaitScope::setThreadHooks(&t_shareHooks);
        item.block(*queue);
        VTLDispatchWaitScope::setThreadHooks(previous);
        item.block = nullptr;
        item.oldGroup.reset();
        if (item.group)
            item.group->leave();
        item.keepAlive.reset();
        // Going on with the next block is the same as finishing and submitting the next
        // execution; the share is kept meanwhile. Counted tasks may have filled the slot.
        if (n + 1 >= kMaxBlocksPerExecution || d->numActiveTasks.load() > int32_t(d->numMaxConcurrentTasks.load()))
            break;
    }
    if (holdsShare)
        g.tokens.release();
    d->numActiveTasks.fetch_sub(1);
    d->checkAndDispatchOne();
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
