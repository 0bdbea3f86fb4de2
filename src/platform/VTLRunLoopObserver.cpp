/*
 * Keeps a process-wide registry of callbacks, one sorted list per activity, and runs a list when
 * the main event dispatcher signals that activity. A VTLRunLoopObserver is only a handle: its
 * constructor puts a shared record in the registry, and invalidate() or the destructor takes it
 * out. The mutex guards the lists but is not held while callbacks run, so they work from a
 * snapshot and the atomic valid flag decides each call.
 */
#include "platform/VTLRunLoopObserver.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

// Shared by the handle, the registry's list and any snapshot being run, so the callback stays
// alive even if it destroys its own observer.
struct VTLRunLoopObserverRecord
{
    VTLRunLoopActivity activity = VTLRunLoopActivity::BeforeWaiting;
    int order = 0;
    uint64_t sequence = 0;
    bool repeats = true;
    VTLRunLoopObserver::Callback callback;
    std::atomic<bool> valid{true};
};

namespace {

using RecordPtr = std::shared_ptr<VTLRunLoopObserverRecord>;

class ObserverRegistry
{
public:
    static ObserverRegistry& instance()
    {
        static ObserverRegistry* registry = new ObserverRegistry;  // lives until the process ends
        return *registry;
    }

    void add(const RecordPtr& record)
    {
        std::lock_guard lock(m_mutex);
        record->sequence = m_sequence++;
        auto& list = listFor(record->activity);
        // The list stays sorted by order, then sequence. The new record has the highest sequence,
        // so it lands after its equals: orders 0, 5, 0 added in turn run as first, third, second.
        auto at = std::upper_bound(list.begin(), list.end(), record, [](const RecordPtr& a, const RecordPtr& b) {
            return a->order != b->order ? a->order < b->order : a->sequence < b->sequence;
        });
        list.insert(at, record);
        connectLocked();
    }

    void remove(const RecordPtr& record)
    {
        // Cleared before the lock is taken, so a run() already going through a snapshot that holds
        // this record skips it.
        record->valid.store(false);
        std::lock_guard lock(m_mutex);
        auto& list = listFor(record->activity);
        list.erase(std::remove(list.begin(), list.end(), record), list.end());
    }

    void run(VTLRunLoopActivity activity)
    {
        // Copied under the lock and run without it: add() and remove() take the same non-recursive
        // mutex, so a callback using them would otherwise deadlock.
        std::vector<RecordPtr> snapshot;
        {
            std::lock_guard lock(m_mutex);
            snapshot = listFor(activity);
        }
        for (const RecordPtr& record : snapshot) {
            if (record->repeats) {
                if (!record->valid.load())
                    continue;
            } else {
                bool expected = true;
                // The exchange lets one caller win. A nested event loop started by a callback may
                // reach the same one-shot record again, finds it already false and skips it.
                if (!record->valid.compare_exchange_strong(expected, false))
                    continue;
                remove(record);
            }
            if (record->callback)
                record->callback();
        }
    }

    QAbstractEventDispatcher* dispatcher()
    {
        QCoreApplication* app = QCoreApplication::instance();
        return app ? QAbstractEventDispatcher::instance(app->thread()) : nullptr;
    }

private:
    std::vector<RecordPtr>& listFor(VTLRunLoopActivity activity)
    {
        return activity == VTLRunLoopActivity::BeforeWaiting ? m_beforeWaiting : m_afterWaking;
    }

    // Hooks the main dispatcher once (again if it was replaced).
    void connectLocked()
    {
        QAbstractEventDispatcher* current = dispatcher();
        if (!current) {
            qWarning("VTLRunLoopObserver: no main event dispatcher yet; observers wait for one");
            return;
        }
        if (current == m_connected)
            return;
        m_connected = current;
        // A direct connection runs the observers inside the signal, before the loop blocks; a
        // queued one would run them too late.
        QObject::connect(current, &QAbstractEventDispatcher::aboutToBlock, current,
                         [this] { run(VTLRunLoopActivity::BeforeWaiting); }, Qt::DirectConnection);
        QObject::connect(current, &QAbstractEventDispatcher::awake, current,
                         [this] { run(VTLRunLoopActivity::AfterWaking); }, Qt::DirectConnection);
    }

    std::mutex m_mutex;
    std::vector<RecordPtr> m_beforeWaiting;
    std::vector<RecordPtr> m_afterWaking;
    uint64_t m_sequence = 0;
    QAbstractEventDispatcher* m_connected = nullptr;
};

} // namespace

VTLRunLoopObserver::VTLRunLoopObserver(VTLRunLoopActivity activity, int order, bool repeats, Callback callback)
    : m_record(std::make_shared<VTLRunLoopObserverRecord>())
{
    m_record->activity = activity;
    m_record->order = order;
    m_record->repeats = repeats;
    m_record->callback = std::move(callback);
    ObserverRegistry::instance().add(m_record);
}

VTLRunLoopObserver::~VTLRunLoopObserver()
{
    invalidate();
}

void VTLRunLoopObserver::invalidate()
{
    ObserverRegistry::instance().remove(m_record);
}

bool VTLRunLoopObserver::isValid() const
{
    return m_record->valid.load();
}

void VTLRunLoopObserver::wakeUpMainLoop()
{
    if (QAbstractEventDispatcher* dispatcher = ObserverRegistry::instance().dispatcher())
        dispatcher->wakeUp();
}
