// Dispatch queues of our own in place of the platform's: one elastic worker pool with four
// priority lanes (high 2, default 0, low -2, background -32768), serial and concurrent queues on
// it, the main queue (the Qt event loop of the main thread), groups and counting semaphores.
//
// The pool grows a thread whenever work is waiting and no worker is idle (up to a high ceiling),
// so work that blocks a worker never starves the rest; idle workers retire after a while.
// Blocks submitted to a queue keep the queue's state alive until they have run.
#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

constexpr int64_t kVTLDispatchQueuePriorityHigh = 2;
constexpr int64_t kVTLDispatchQueuePriorityDefault = 0;
constexpr int64_t kVTLDispatchQueuePriorityLow = -2;
constexpr int64_t kVTLDispatchQueuePriorityBackground = -32768;

struct VTLDispatchQueueState;
struct VTLDispatchGroupState;

class VTLDispatchQueue
{
public:
    using Block = std::function<void()>;

    VTLDispatchQueue() = default;  // the null queue: async() drops its block

    // A private queue whose blocks run on the pool lane of `priority`.
    static VTLDispatchQueue create(const QString& label, bool concurrent,
                                   int64_t priority = kVTLDispatchQueuePriorityDefault);
    // The shared concurrent queue of a priority (unknown values count as default).
    static VTLDispatchQueue global(int64_t priority = kVTLDispatchQueuePriorityDefault);
    // Blocks run on the main thread from its event loop (also inside nested loops).
    static VTLDispatchQueue main();

    // Whether the calling thread is the main (application) thread.
    static bool isMainThread();

    bool isNull() const { return !m_state; }
    explicit operator bool() const { return !isNull(); }
    bool isMain() const;
    bool isConcurrent() const;
    int64_t priority() const;
    QString label() const;

    void async(Block block) const;
    // Runs the block on the queue and waits for it; on the main queue from the main thread it runs
    // at once. The wait counts as a wait of the calling thread (see VTLDispatchWaitScope).
    void sync(Block block) const;

    bool operator==(const VTLDispatchQueue& other) const { return m_state == other.m_state; }
    bool operator!=(const VTLDispatchQueue& other) const { return m_state != other.m_state; }

private:
    explicit VTLDispatchQueue(std::shared_ptr<VTLDispatchQueueState> state) : m_state(std::move(state)) {}
    std::shared_ptr<VTLDispatchQueueState> m_state;
};

// Counts work in flight; notifications run once the count has come down to zero.
class VTLDispatchGroup
{
public:
    VTLDispatchGroup();

    void enter() const;
    void leave() const;
    // enter(), run the block on the queue, leave().
    void async(const VTLDispatchQueue& queue, VTLDispatchQueue::Block block) const;
    // Submits the block to the queue when the group is (or next becomes) empty; runs once.
    void notify(const VTLDispatchQueue& queue, VTLDispatchQueue::Block block) const;
    // Waits until the group is empty; a negative timeout waits without limit. Answers whether it
    // became empty. Counts as a wait of the calling thread.
    bool wait(double timeoutSeconds = -1) const;
    int64_t count() const;

    bool operator==(const VTLDispatchGroup& other) const { return m_state == other.m_state; }

private:
    std::shared_ptr<VTLDispatchGroupState> m_state;
};

// Counting semaphore whose waits count as waits of the calling thread.
class VTLDispatchSemaphore
{
public:
    explicit VTLDispatchSemaphore(int64_t initialCount = 0);
    ~VTLDispatchSemaphore();
    VTLDispatchSemaphore(const VTLDispatchSemaphore&) = delete;
    VTLDispatchSemaphore& operator=(const VTLDispatchSemaphore&) = delete;

    void signal();
    // A negative timeout waits without limit; answers whether a count was taken.
    bool wait(double timeoutSeconds = -1);

private:
    struct Data;
    std::unique_ptr<Data> d;
};

// Something running on the calling thread that gives back a shared resource while the thread
// waits (a managed block returns its share of the process-wide limit of running blocks).
class VTLDispatchWaitHooks
{
public:
    virtual ~VTLDispatchWaitHooks() = default;
    virtual void willWait() = 0;
    virtual void didWait() = 0;
};

// Marks a blocking wait of the calling thread: the thread's hooks (if any) are told before and
// after. Every wait of the types above uses it; wrap other blocking waits in one as well.
class VTLDispatchWaitScope
{
public:
    VTLDispatchWaitScope();
    ~VTLDispatchWaitScope();
    VTLDispatchWaitScope(const VTLDispatchWaitScope&) = delete;
    VTLDispatchWaitScope& operator=(const VTLDispatchWaitScope&) = delete;

    // Installs hooks for the calling thread; answers the previous ones (restore them afterwards).
    static VTLDispatchWaitHooks* setThreadHooks(VTLDispatchWaitHooks* hooks);

private:
    VTLDispatchWaitHooks* m_hooks;
};

// Number of processor cores (at least 1).
int VTLDispatchNumberOfCPUCores();

// Tells the processor the thread is busy-waiting (spin loops).
inline void VTLDispatchCpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Busy-waits until `ready` answers true or `span` has passed; answers the last `ready`. Callers
// keep the number of threads spinning at once small: on a busy machine they take processor time
// from the threads that produce the work (yielding between looks costs a system call each).
template <typename Ready, typename Duration>
bool VTLDispatchSpinWait(Ready ready, Duration span)
{
    const auto end = std::chrono::steady_clock::now() + span;
    for (int i = 1;; ++i) {
        if (ready())
            return true;
        VTLDispatchCpuRelax();
        if (i % 32 == 0 && std::chrono::steady_clock::now() > end)
            return ready();
    }
}

// A lock for short critical sections that many threads take at a high rate (the worker pool's
// job list, the managed queues' pending lists): a waiter spins a little, since the holder is
// about to let go, and only then sleeps; unlocking makes a system call only when someone sleeps.
// A std::mutex would put every contended waiter to sleep and make the holder wake it.
class VTLDispatchSpinLock
{
public:
    void lock()
    {
        int expected = 0;
        if (!m_state.compare_exchange_strong(expected, 1, std::memory_order_acquire))
            lockContended();
    }
    bool try_lock()
    {
        int expected = 0;
        return m_state.compare_exchange_strong(expected, 1, std::memory_order_acquire);
    }
    void unlock()
    {
        if (m_state.exchange(0, std::memory_order_release) == 2)
            m_state.notify_one();
    }

private:
    void lockContended();
    std::atomic<int> m_state{0};  // 0 free, 1 held, 2 held and someone may sleep on it
};
