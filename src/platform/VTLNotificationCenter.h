// Notification centres in place of the platform's: a process-wide default centre and one centre
// per document. Posting is synchronous: every matching observer runs on the posting thread before
// post() returns. Observers are registered by name (empty = every name) and sender (nullptr = any
// sender) and stay registered as long as their token lives.
#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct VTLNotification
{
    QString name;
    const void* object = nullptr;  // the sender, compared by address only
    QVariantMap userInfo;
};

class VTLNotificationCenter;

// Unregisters its observer when destroyed (or on reset()).
class VTLObserverToken
{
public:
    VTLObserverToken() = default;
    ~VTLObserverToken() { reset(); }
    VTLObserverToken(VTLObserverToken&& other) noexcept;
    VTLObserverToken& operator=(VTLObserverToken&& other) noexcept;
    VTLObserverToken(const VTLObserverToken&) = delete;
    VTLObserverToken& operator=(const VTLObserverToken&) = delete;

    void reset();
    bool isActive() const { return m_id != 0; }

private:
    friend class VTLNotificationCenter;
    VTLObserverToken(std::weak_ptr<struct VTLNotificationCenterState> state, quint64 id)
        : m_state(std::move(state)), m_id(id) {}
    std::weak_ptr<struct VTLNotificationCenterState> m_state;
    quint64 m_id = 0;
};

class VTLNotificationCenter
{
public:
    using Callback = std::function<void(const VTLNotification&)>;

    VTLNotificationCenter();
    ~VTLNotificationCenter();
    VTLNotificationCenter(const VTLNotificationCenter&) = delete;
    VTLNotificationCenter& operator=(const VTLNotificationCenter&) = delete;

    // The process-wide centre.
    static VTLNotificationCenter& defaultCenter();

    [[nodiscard]] VTLObserverToken addObserver(const QString& name, const void* object, Callback callback);

    void post(const VTLNotification& notification);
    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});

private:
    std::shared_ptr<struct VTLNotificationCenterState> m_state;
};
