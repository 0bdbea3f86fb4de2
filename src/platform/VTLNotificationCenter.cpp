/*
 * Delivers notifications to callbacks held in a shared state that a mutex guards. addObserver
 * stores an entry under a fresh id and returns a token with that id and a weak pointer to the
 * state, so a token that outlives its centre resets harmlessly. post() copies the matching
 * callbacks, then looks each id up again right before its call, so an observer removed by an
 * earlier callback is skipped.
 */
#include "platform/VTLNotificationCenter.h"

struct VTLNotificationCenterState
{
    struct Entry
    {
        quint64 id;
        QString name;
        const void* object;
        // Shared with post()'s copy, so a callback that resets its own token is not destroyed
        // while it runs.
        std::shared_ptr<VTLNotificationCenter::Callback> callback;
    };
    std::mutex mutex;
    // Starts at 1 because a token reads id 0 as holding no observer.
    quint64 nextId = 1;
    std::vector<Entry> entries;

    void remove(quint64 id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->id == id) {
                entries.erase(it);
                return;
            }
        }
    }
};

VTLObserverToken::VTLObserverToken(VTLObserverToken&& other) noexcept
    : m_state(std::move(other.m_state)), m_id(other.m_id)
{
    // Otherwise the emptied token would still answer isActive() with true.
    other.m_id = 0;
}

VTLObserverToken& VTLObserverToken::operator=(VTLObserverToken&& other) noexcept
{
    if (this != &other) {
        // Removes the observer held so far; its id is about to be overwritten.
        reset();
        m_state = std::move(other.m_state);
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

void VTLObserverToken::reset()
{
    if (m_id == 0)
        return;
    if (auto state = m_state.lock())
        state->remove(m_id);
    m_id = 0;
    m_state.reset();
}

VTLNotificationCenter::VTLNotificationCenter() : m_state(std::make_shared<VTLNotificationCenterState>()) {}

VTLNotificationCenter::~VTLNotificationCenter() = default;

VTLNotificationCenter& VTLNotificationCenter::defaultCenter()
{
    static VTLNotificationCenter center;
    return center;
}

VTLObserverToken VTLNotificationCenter::addObserver(const QString& name, const void* object, Callback callback)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    const quint64 id = m_state->nextId++;
    m_state->entries.push_back({id, name, object, std::make_shared<Callback>(std::move(callback))});
    return VTLObserverToken(m_state, id);
}

void VTLNotificationCenter::post(const VTLNotification& notification)
{
    // Snapshot the matching callbacks so observers may add or remove observers while running.
    std::vector<std::pair<quint64, std::shared_ptr<Callback>>> targets;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        for (const auto& e : m_state->entries) {
            if ((e.name.isEmpty() || e.name == notification.name) && (!e.object || e.object == notification.object))
                targets.emplace_back(e.id, e.callback);
        }
    }
    for (const auto& [id, cb] : targets) {
        bool stillRegistered = false;
        {
            // Released before the call: std::mutex is not recursive, and the callback may add or
            // remove observers.
            std::lock_guard<std::mutex> lock(m_state->mutex);
            for (const auto& e : m_state->entries)
                if (e.id == id) { stillRegistered = true; break; }
        }
        if (stillRegistered)
            (*cb)(notification);
    }
}

void VTLNotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo)
{
    post(VTLNotification{name, object, userInfo});
}
