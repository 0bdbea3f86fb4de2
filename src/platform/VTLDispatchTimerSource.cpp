/*
 * Runs one-shot and repeating timers from a single background thread that sleeps until the
 * earliest deadline in a heap. Scheduling records the deadline in the timer's shared state and
 * pushes a heap entry; when that comes due, the thread checks it against the state and posts the
 * handler to the timer's queue, so handlers don't run on the timer thread itself. Deadlines are
 * read from a clock that can be switched to manual stepping. The state's mutex may be held while
 * taking the thread's mutex, but not the other way round.
 */
#include "platform/VTLDispatchTimerSource.h"

#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include <pthread.h>

namespace {

std::atomic<bool> g_manual{false};
std::atomic<int64_t> g_manualNow{0};
// Added to the steady clock in normal mode, so that time carries on from where a manual clock
// stopped.
std::atomic<int64_t> g_offset{0};

int64_t realNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

int64_t secondsToNanoseconds(double seconds)
{
    if (!(seconds > 0))  // also NaN
        return 0;
    // The cap keeps the result within 64 bits: 1e9 seconds is 1e18 nanoseconds, below the limit of
    // about 9.2e18.
    if (seconds > 1e9)
        return int64_t(1e18);
    return std::llround(seconds * 1e9);
}

} // namespace

int64_t VTLDispatchClock::nowNanoseconds()
{
    if (g_manual.load(std::memory_order_acquire))
        return g_manualNow.load(std::memory_order_acquire);
    return realNow() + g_offset.load(std::memory_order_relaxed);
}

struct VTLDispatchTimerSourceState
{
    std::mutex mutex;
    VTLDispatchQueue queue;
    std::function<void()> handler;
    int64_t deadline = 0;
    int64_t interval = 0;
    uint64_t generation = 0;  // bumped by every (re)arm and cancel; stale heap entries are skipped
    bool armed = false;
    bool cancelled = false;
    // True while a handler block is queued but has not begun, which limits each timer to one
    // waiting block.
    std::atomic<bool> firingPending{false};
};

namespace {

class TimerThread
{
public:
    static TimerThread& instance()
    {
        static TimerThread* thread = new TimerThread;  // lives until the process ends
        return *thread;
    }

    void add(const std::shared_ptr<VTLDispatchTimerSourceState>& state, int64_t deadline, uint64_t generation)
    {
        std::lock_guard lock(m_mutex);
        m_heap.push(Entry{deadline, m_sequence++, generation, state});
        m_cv.notify_one();
    }

    // Makes the thread read the clock again after it has jumped. Taking the lock keeps the
    // notification from falling between the thread's clock reading and its wait, where it would be
    // lost.
    void poke()
    {
        std::lock_guard lock(m_mutex);
        m_cv.notify_one();
    }

private:
    struct Entry
    {
        int64_t deadline;
        uint64_t sequence;
        uint64_t generation;
        // Weak, so a heap entry does not keep a destroyed timer's state alive.
        std::weak_ptr<VTLDispatchTimerSourceState> state;
        bool operator>(const Entry& o) const
        {
            // With std::greater this puts the earliest deadline on top; equal deadlines come out
            // in the order they were added.
            return deadline != o.deadline ? deadline > o.deadline : sequence > o.sequence;
        }
    };

    TimerThread()
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        pthread_setname_np(pthread_self(), "vtl-timers");
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_heap.empty()) {
                // Waits here need no predicate, since each wake-up goes back to examine the heap
                // and the clock afresh.
                m_cv.wait(lock);
                continue;
            }
            const int64_t now = VTLDispatchClock::nowNanoseconds();
            const Entry& top = m_heap.top();
            if (top.deadline > now) {
                if (g_manual.load(std::memory_order_acquire))
                    m_cv.wait_for(lock, std::chrono::milliseconds(50));
                else
                    m_cv.wait_for(lock, std::chrono::nanoseconds(top.deadline - now));
                continue;
            }
            // Copied because pop() ends the life of the element that top refers to.
            Entry entry = top;
            m_heap.pop();
            // Must be released first: fire() calls add() for a repeating timer, which locks this
            // same mutex.
            lock.unlock();
            fire(entry, now);
            lock.lock();
        }
    }

    void fire(const Entry& entry, int64_t now)
    {
        std::shared_ptr<VTLDispatchTimerSourceState> state = entry.state.lock();
        if (!state)
            return;
        VTLDispatchQueue queue;
        {
            std::lock_guard lock(state->mutex);
            if (state->cancelled || !state->armed || state->generation != entry.generation)
                return;
            if (state->interval > 0) {
                // Counting from the old deadline avoids drift: with deadline 100 and interval 10,
                // firing at 105 gives 110. Firing at 137 finds 110 already past and gives 147.
                int64_t next = state->deadline + state->interval;
                if (next <= now)
                    next = now + state->interval;  // missed firings collapse into one
                state->deadline = next;
                // Keeps the same generation, so the repeat stays valid until the timer is
                // scheduled again or cancelled.
                add(state, next, state->generation);
            } else {
                state->armed = false;
            }
            queue = state->queue;
        }
        // An earlier block is still waiting on the queue, so this firing merges into it; a
        // repeating timer already has its next deadline.
        if (state->firingPending.exchange(true))
            return;
        queue.async([state, generation = entry.generation] {
            // Cleared before the handler runs, so a deadline reached during a long handler can
            // queue another block.
            state->firingPending.store(false);
            std::function<void()> handler;
            {
                std::lock_guard lock(state->mutex);
                // Catches a cancel that came after the block was queued.
                if (state->cancelled)
                    return;
                handler = state->handler;
            }
            // Called without the lock, so the handler may schedule or cancel its own timer.
            if (handler)
                handler();
        });
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> m_heap;
    uint64_t m_sequence = 0;
};

} // namespace

VTLDispatchManualClock::VTLDispatchManualClock()
{
    // The starting time is stored before the mode switches, so a reader that sees manual mode also
    // sees a valid time.
    g_manualNow.store(VTLDispatchClock::nowNanoseconds(), std::memory_order_release);
    g_manual.store(true, std::memory_order_release);
}

VTLDispatchManualClock::~VTLDispatchManualClock()
{
    // If manual time stands at 5 s and the steady clock at 2 s, the offset becomes 3 s and the
    // clock continues from 5 s.
    g_offset.store(g_manualNow.load() - realNow());
    g_manual.store(false, std::memory_order_release);
    TimerThread::instance().poke();
}

void VTLDispatchManualClock::advance(double seconds)
{
    // Zero, negative and NaN steps add nothing, so manual time does not run backwards.
    g_manualNow.fetch_add(secondsToNanoseconds(seconds), std::memory_order_acq_rel);
    TimerThread::instance().poke();
}

VTLDispatchTimerSource::VTLDispatchTimerSource(const VTLDispatchQueue& queue, std::function<void()> handler)
    : m_state(std::make_shared<VTLDispatchTimerSourceState>())
{
    m_state->queue = queue;
    m_state->handler = std::move(handler);
}

VTLDispatchTimerSource::~VTLDispatchTimerSource()
{
    cancel();
}

// Arms the timer, replacing any earlier schedule. A start of zero or less is due at once, an
// interval of zero or less fires once, and the leeway has no effect. After cancel() the call does
// nothing.
void VTLDispatchTimerSource::schedule(double startSeconds, double intervalSeconds, double leewaySeconds)
{
    Q_UNUSED(leewaySeconds);
    int64_t deadline = 0;
    uint64_t generation = 0;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled)
            return;
        deadline = VTLDispatchClock::nowNanoseconds() + secondsToNanoseconds(startSeconds);
        m_state->deadline = deadline;
        m_state->interval = secondsToNanoseconds(intervalSeconds);
        m_state->armed = true;
        // Outdates the entry of an earlier schedule, which stays in the heap until its deadline
        // and is then skipped.
        generation = ++m_state->generation;
    }
    TimerThread::instance().add(m_state, deadline, generation);
}

// Final, as nothing resets the cancelled flag. It does not wait for a handler that has already
// started.
void VTLDispatchTimerSource::cancel()
{
    std::lock_guard lock(m_state->mutex);
    m_state->cancelled = true;
    m_state->armed = false;
    ++m_state->generation;
}

bool VTLDispatchTimerSource::isCancelled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}
