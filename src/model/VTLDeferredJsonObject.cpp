/*
 * Makes a JSON object at most once and shares it between a queued worker and its readers. Both go
 * through one claim step: whoever takes the maker function runs it, stores the result and wakes
 * the waiting readers. Copies share that state through a shared pointer, while an object made up
 * front has no state and answers at once. A process-wide count of running workers lets exit hold
 * until they finish.
 */
#include "model/VTLDeferredJsonObject.h"

#include "platform/VTLDispatchQueue.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace {

// Workers making values while the process exits would write with the statics being destroyed
// under them: at exit no worker starts, and those making a value are waited for. Never destroyed.
struct DeferredWorkers
{
    std::mutex mutex;
    std::condition_variable idle;
    int making = 0;
    bool exiting = false;

    static DeferredWorkers& shared()
    {
        static DeferredWorkers* workers = [] {
            auto* made = new DeferredWorkers;
            std::atexit([] {
                DeferredWorkers& w = shared();
                std::unique_lock<std::mutex> lock(w.mutex);
                w.exiting = true;
                w.idle.wait(lock, [&w] { return w.making == 0; });
            });
            return made;
        }();
        return *workers;
    }
    bool begin()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (exiting)
            return false;
        ++making;
        return true;
    }
    void end()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            --making;
        }
        // With two workers, the first call takes the count from 2 to 1 and the exit handler sleeps
        // on; the second reaches 0 and releases it.
        idle.notify_all();
    }
};

} // namespace

struct VTLDeferredJsonObject::State
{
    std::mutex mutex;
    std::condition_variable madeCondition;
    std::function<QJsonObject()> make;  // taken by whoever makes the value
    bool made = false;
    QJsonObject value;

    // Makes the value when nobody took it yet; false when somebody did.
    bool makeIfUnclaimed()
    {
        std::function<QJsonObject()> maker;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!make)
                return false;
            maker = std::move(make);
            // A moved-from std::function has an unspecified state, so only this explicit null
            // reliably marks the maker as taken.
            make = nullptr;
        }
        // Runs without the lock, so isMade() answers false meanwhile instead of blocking.
        QJsonObject result = maker();
        {
            std::lock_guard<std::mutex> lock(mutex);
            value = std::move(result);
            made = true;
        }
        madeCondition.notify_all();
        return true;
    }
};

VTLDeferredJsonObject::VTLDeferredJsonObject(const QJsonObject& made, const QString& mark) : m_made(made), m_mark(mark) {}

VTLDeferredJsonObject VTLDeferredJsonObject::makeOnWorker(std::function<QJsonObject()> make, const QString& mark)
{
    VTLDeferredJsonObject deferred({}, mark);
    if (!make)
        return deferred;
    auto state = std::make_shared<State>();
    state->make = std::move(make);
    deferred.m_state = state;
    DeferredWorkers& workers = DeferredWorkers::shared();
    VTLDispatchQueue::global().async([state, &workers] {
        // Refused at exit, the worker leaves the maker unclaimed, so a later value() can still run
        // it.
        if (!workers.begin())
            return;
        state->makeIfUnclaimed();
        workers.end();
    });
    return deferred;
}

QJsonObject VTLDeferredJsonObject::value() const
{
    if (!m_state)
        return m_made;
    if (!m_state->makeIfUnclaimed()) {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        // The predicate covers a value finished before this wait began, as well as spurious
        // wakeups.
        m_state->madeCondition.wait(lock, [this] { return m_state->made; });
    }
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->value;
}

bool VTLDeferredJsonObject::isMade() const
{
    if (!m_state)
        return true;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->made;
}

bool VTLDeferredJsonObject::marksDiffer(const VTLDeferredJsonObject& other) const
{
    // False doesn't mean equal: a null mark on either side leaves the question open.
    return !m_mark.isNull() && !other.m_mark.isNull() && m_mark != other.m_mark;
}
