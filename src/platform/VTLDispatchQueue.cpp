#include "platform/VTLDispatchQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include <pthread.h>

// ThreadSanitizer builds (cmake/VTLSanitizers.cmake) annotate the hand-over to the main thread.
#if defined(__SANITIZE_THREAD__)
#define VTL_DISPATCH_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VTL_DISPATCH_TSAN 1
#endif
#endif
#ifndef VTL_DISPATCH_TSAN
#define VTL_DISPATCH_TSAN 0
#endif

namespace {

thread_local VTLDispatchWaitHooks* t_waitHooks = nullptr;

thread_local bool t_isPoolWorker = false;

int laneForPriority(int64_t priority)
{
    if (priority >= kVTLDispatchQueuePriorityHigh)
        return 0;
    if (priority == kVTLDispatchQueuePriorityLow)
        return 2;
    if (priority == kVTLDispatchQueuePriorityBackground)
        return 3;
    return 1;
}

// The shared workers. Threads are made when work waits and nobody is idle, up to kSoftLimit at
// once; beyond that only when workers block in a marked wait or the watchdog sees no progress.
// A worker that runs out of jobs first spins a moment (at most kMaxSpinners at once) before it
// sleeps: a job submitted meanwhile is taken up without waking a thread, which costs a system call
// on the submitting side and a rescheduling on the other.
class WorkerPool
{
public:
    static WorkerPool& instance()
    {
        static WorkerPool* pool = new WorkerPool;  // lives until the process ends
        return *pool;
    }

    void submit(int lane, std::function<void()> job)
    {
        std::unique_lock lock(m_lock);
        m_lanes[lane].push_back(std::move(job));
        m_pending.store(m_pending.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        if (m_pending.load(std::memory_order_relaxed) <= m_spinning)
            return;  // a spinning worker takes it
        if (m_idle > m_wakesInFlight) {
            ++m_wakesInFlight;
            lock.unlock();
            m_cv.notify_one();
            return;
        }
        if (m_threads - m_blocked < kSoftLimit && m_threads < kHardLimit)
            spawnLocked();
    }

    void workerWillBlock()
    {
        std::lock_guard lock(m_lock);
        ++m_blocked;
        if (m_pending.load(std::memory_order_relaxed) > m_spinning && m_idle <= m_wakesInFlight
            && m_threads < kHardLimit)
            spawnLocked();
    }

    void workerDidUnblock()
    {
        std::lock_guard lock(m_lock);
        --m_blocked;
    }

private:
    static constexpr int kSoftLimit = 64;
    static constexpr int kHardLimit = 512;
    static constexpr int kMaxSpinners = 1;
    static constexpr auto kSpinTime = std::chrono::microseconds(20);
    static constexpr auto kIdleRetirement = std::chrono::seconds(10);

    WorkerPool()
    {
        std::thread([this] { watchdogMain(); }).detach();
    }

    void spawnLocked()
    {
        ++m_threads;
        std::thread([this] { workerMain(); }).detach();
    }

    bool takeLocked(std::function<void()>& job)
    {
        for (auto& lane : m_lanes) {
            if (!lane.empty()) {
                job = std::move(lane.front());
                lane.pop_front();
                m_pending.store(m_pending.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
                ++m_started;
                return true;
            }
        }
        return false;
    }

    // Spins with the lock released until a job is pending or the spin time is over.
    void spinLocked(std::unique_lock<VTLDispatchSpinLock>& lock)
    {
        ++m_spinning;
        lock.unlock();
        VTLDispatchSpinWait([this] { return m_pending.load(std::memory_order_relaxed) > 0; }, kSpinTime);
        lock.lock();
        --m_spinning;
    }

    void workerMain()
    {
        t_isPoolWorker = true;
        pthread_setname_np(pthread_self(), "vtl-dispatch");
        std::function<void()> job;
        std::unique_lock lock(m_lock);
        bool spun = false;
        for (;;) {
            if (takeLocked(job)) {
                lock.unlock();
                job();
                job = nullptr;
                lock.lock();
                spun = false;
                continue;
            }
            if (!spun && m_spinning < kMaxSpinners) {
                spinLocked(lock);
                spun = true;
                continue;
            }
            ++m_idle;
            const bool woken = m_cv.wait_for(lock, kIdleRetirement, [this] { return m_wakesInFlight > 0; });
            --m_idle;
            spun = false;
            if (woken) {
                --m_wakesInFlight;
                continue;
            }
            if (m_pending.load(std::memory_order_relaxed) == 0) {
                --m_threads;
                return;
            }
        }
    }

    // Work that waits while no job has started for a while means every worker is stuck in
    // something we were not told about: add a thread.
    void watchdogMain()
    {
        pthread_setname_np(pthread_self(), "vtl-dispatch-wd");
        uint64_t lastStarted = 0;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::lock_guard lock(m_lock);
            if (m_pending.load(std::memory_order_relaxed) > 0 && m_started == lastStarted && m_idle == 0
                && m_threads < kHardLimit)
                spawnLocked();
            lastStarted = m_started;
        }
    }

    VTLDispatchSpinLock m_lock;
    std::condition_variable_any m_cv;
    std::deque<std::function<void()>> m_lanes[4];
    std::atomic<int64_t> m_pending{0};  // jobs in the lanes; changed under the lock, read by spinners
    int m_threads = 0;
    int m_idle = 0;
    int m_spinning = 0;
    int m_wakesInFlight = 0;
    int m_blocked = 0;
    uint64_t m_started = 0;
};

void postToMainThread(std::function<void()> block)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        qWarning("VTLDispatchQueue: no application object; a block for the main queue was dropped");
        return;
    }
#if VTL_DISPATCH_TSAN
    // Qt's event queue hands a block over under a lock ThreadSanitizer cannot see (Qt is not
    // instrumented), so every value a worker sends to the main thread would look raced. The block
    // travels through a queue under a lock it sees; Qt's event only says that one is waiting.
    static std::mutex waitingLock;
    static std::deque<std::function<void()>> waiting;
    {
        std::lock_guard<std::mutex> lock(waitingLock);
        waiting.push_back(std::move(block));
    }
    QMetaObject::invokeMethod(
        app,
        [] {
            std::function<void()> next;
            {
                std::lock_guard<std::mutex> lock(waitingLock);
                next = std::move(waiting.front());
                waiting.pop_front();
            }
            next();
        },
        Qt::QueuedConnection);
#else
    QMetaObject::invokeMethod(app, std::move(block), Qt::QueuedConnection);
#endif
}

} // namespace

struct VTLDispatchQueueState : std::enable_shared_from_this<VTLDispatchQueueState>
{
    QString label;
    bool concurrent = true;
    bool main = false;
    int64_t priority = kVTLDispatchQueuePriorityDefault;
    int lane = 1;

    // Serial queues only.
    std::mutex mutex;
    std::deque<std::function<void()>> blocks;
    bool draining = false;

    void drain()
    {
        // Bounded batches keep one busy serial queue from holding a worker for ever.
        for (int n = 0; n < 64; ++n) {
            std::function<void()> block;
            {
                std::lock_guard lock(mutex);
                if (blocks.empty()) {
                    draining = false;
                    return;
                }
                block = std::move(blocks.front());
                blocks.pop_front();
            }
            block();
        }
        std::lock_guard lock(mutex);
        if (blocks.empty()) {
            draining = false;
            return;
        }
        WorkerPool::instance().submit(lane, [self = shared_from_this()] { self->drain(); });
    }
};

VTLDispatchQueue VTLDispatchQueue::create(const QString& label, bool concurrent, int64_t priority)
{
    auto state = std::make_shared<VTLDispatchQueueState>();
    state->label = label;
    state->concurrent = concurrent;
    state->priority = priority;
    state->lane = laneForPriority(priority);
    return VTLDispatchQueue(std::move(state));
}

// The global and main queues live until the process ends, as the workers and the timer thread do:
// a worker or a timer still running while the process exits (a spinner's frame, an import's last
// step) asks for them after the static destructors have run.
VTLDispatchQueue VTLDispatchQueue::global(int64_t priority)
{
    static const VTLDispatchQueue* queues = new VTLDispatchQueue[4]{
        create(QStringLiteral("global.high"), true, kVTLDispatchQueuePriorityHigh),
        create(QStringLiteral("global.default"), true, kVTLDispatchQueuePriorityDefault),
        create(QStringLiteral("global.low"), true, kVTLDispatchQueuePriorityLow),
        create(QStringLiteral("global.background"), true, kVTLDispatchQueuePriorityBackground),
    };
    return queues[laneForPriority(priority)];
}

VTLDispatchQueue VTLDispatchQueue::main()
{
    static const VTLDispatchQueue* queue = [] {
        auto state = std::make_shared<VTLDispatchQueueState>();
        state->label = QStringLiteral("main");
        state->concurrent = false;
        state->main = true;
        return new VTLDispatchQueue(std::move(state));
    }();
    return *queue;
}

bool VTLDispatchQueue::isMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool VTLDispatchQueue::isMain() const { return m_state && m_state->main; }
bool VTLDispatchQueue::isConcurrent() const { return m_state && m_state->concurrent; }
int64_t VTLDispatchQueue::priority() const { return m_state ? m_state->priority : 0; }
QString VTLDispatchQueue::label() const { return m_state ? m_state->label : QString(); }

void VTLDispatchQueue::async(Block block) const
{
    if (!m_state || !block)
        return;
    if (m_state->main) {
        postToMainThread(std::move(block));
        return;
    }
    if (m_state->concurrent) {
        WorkerPool::instance().submit(m_state->lane, std::move(block));
        return;
    }
    std::unique_lock lock(m_state->mutex);
    m_state->blocks.push_back(std::move(block));
    if (m_state->draining)
        return;
    m_state->draining = true;
    lock.unlock();
    WorkerPool::instance().submit(m_state->lane, [self = m_state] { self->drain(); });
}

void VTLDispatchQueue::sync(Block block) const
{
    if (!m_state || !block)
        return;
    if (m_state->main && isMainThread()) {
        block();
        return;
    }
    VTLDispatchSemaphore done(0);
    async([&] {
        block();
        done.signal();
    });
    done.wait();
}

// ---- groups

struct VTLDispatchGroupState
{
    std::atomic<int64_t> count{0};
    std::mutex mutex;
    std::condition_variable emptied;
    std::vector<std::pair<VTLDispatchQueue, VTLDispatchQueue::Block>> notifications;
};

VTLDispatchGroup::VTLDispatchGroup() : m_state(std::make_shared<VTLDispatchGroupState>()) {}

void VTLDispatchGroup::enter() const
{
    m_state->count.fetch_add(1, std::memory_order_acq_rel);
}

void VTLDispatchGroup::leave() const
{
    const int64_t before = m_state->count.fetch_sub(1, std::memory_order_acq_rel);
    if (before <= 0) {
        // Unbalanced leave: keep the count at zero rather than let later work count wrongly.
        m_state->count.fetch_add(1, std::memory_order_acq_rel);
        qWarning("VTLDispatchGroup: leave() without enter()");
        return;
    }
    if (before != 1)
        return;
    std::vector<std::pair<VTLDispatchQueue, VTLDispatchQueue::Block>> due;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->count.load(std::memory_order_acquire) != 0)
            return;
        due.swap(m_state->notifications);
        m_state->emptied.notify_all();
    }
    for (auto& [queue, block] : due)
        queue.async(std::move(block));
}

void VTLDispatchGroup::async(const VTLDispatchQueue& queue, VTLDispatchQueue::Block block) const
{
    if (!block)
        return;
    enter();
    queue.async([group = *this, block = std::move(block)] {
        block();
        group.leave();
    });
}

void VTLDispatchGroup::notify(const VTLDispatchQueue& queue, VTLDispatchQueue::Block block) const
{
    if (!block)
        return;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->count.load(std::memory_order_acquire) != 0) {
            m_state->notifications.emplace_back(queue, std::move(block));
            return;
        }
    }
    queue.async(std::move(block));
}

bool VTLDispatchGroup::wait(double timeoutSeconds) const
{
    if (m_state->count.load(std::memory_order_acquire) == 0)
        return true;
    VTLDispatchWaitScope scope;
    std::unique_lock lock(m_state->mutex);
    const auto empty = [this] { return m_state->count.load(std::memory_order_acquire) == 0; };
    if (timeoutSeconds < 0) {
        m_state->emptied.wait(lock, empty);
        return true;
    }
    return m_state->emptied.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), empty);
}

int64_t VTLDispatchGroup::count() const
{
    return m_state->count.load(std::memory_order_acquire);
}

// ---- semaphores

struct VTLDispatchSemaphore::Data
{
    explicit Data(int64_t count) : sem(static_cast<std::ptrdiff_t>(count)) {}
    std::counting_semaphore<> sem;
};

VTLDispatchSemaphore::VTLDispatchSemaphore(int64_t initialCount)
    : d(std::make_unique<Data>(initialCount < 0 ? 0 : initialCount))
{
}

VTLDispatchSemaphore::~VTLDispatchSemaphore() = default;

void VTLDispatchSemaphore::signal()
{
    d->sem.release();
}

bool VTLDispatchSemaphore::wait(double timeoutSeconds)
{
    if (d->sem.try_acquire())
        return true;
    if (timeoutSeconds == 0)
        return false;
    VTLDispatchWaitScope scope;
    if (timeoutSeconds < 0) {
        d->sem.acquire();
        return true;
    }
    return d->sem.try_acquire_for(std::chrono::duration<double>(timeoutSeconds));
}

// ---- waits

VTLDispatchWaitScope::VTLDispatchWaitScope() : m_hooks(t_waitHooks)
{
    if (t_isPoolWorker)
        WorkerPool::instance().workerWillBlock();
    if (m_hooks) {
        t_waitHooks = nullptr;  // nested waits inside this one tell nobody again
        m_hooks->willWait();
    }
}

VTLDispatchWaitScope::~VTLDispatchWaitScope()
{
    if (m_hooks) {
        m_hooks->didWait();
        t_waitHooks = m_hooks;
    }
    if (t_isPoolWorker)
        WorkerPool::instance().workerDidUnblock();
}

VTLDispatchWaitHooks* VTLDispatchWaitScope::setThreadHooks(VTLDispatchWaitHooks* hooks)
{
    VTLDispatchWaitHooks* previous = t_waitHooks;
    t_waitHooks = hooks;
    return previous;
}

void VTLDispatchSpinLock::lockContended()
{
    for (int i = 0; i < 256; ++i) {
        VTLDispatchCpuRelax();
        int expected = 0;
        if (m_state.load(std::memory_order_relaxed) == 0
            && m_state.compare_exchange_weak(expected, 1, std::memory_order_acquire))
            return;
    }
    // Taken as "held with sleepers", so that the unlock that lets this thread in wakes the next.
    while (m_state.exchange(2, std::memory_order_acquire) != 0)
        m_state.wait(2, std::memory_order_relaxed);
}

int VTLDispatchNumberOfCPUCores()
{
    static const int cores = [] {
        const unsigned n = std::thread::hardware_concurrency();
        return n == 0 ? 1 : static_cast<int>(n);
    }();
    return cores;
}

#undef VTL_DISPATCH_TSAN
