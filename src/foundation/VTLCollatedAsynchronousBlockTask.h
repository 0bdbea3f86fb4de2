// A debouncing task: each updateCollationTimeout() pushes the firing back, so the task fires once,
// that many seconds after the last request, on a default-priority worker thread: every finish
// block (in identifier order), then the expiration block, each with the task. Later requests
// only arm a timer that does nothing.
#pragma once

#include <QMap>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class VTLDispatchTimerSource;

class VTLCollatedAsynchronousBlockTask : public std::enable_shared_from_this<VTLCollatedAsynchronousBlockTask>
{
    struct Passkey {};

public:
    using Block = std::function<void(VTLCollatedAsynchronousBlockTask& task)>;

    static std::shared_ptr<VTLCollatedAsynchronousBlockTask> taskWithExpirationBlock(Block expirationBlock);
    VTLCollatedAsynchronousBlockTask(Passkey, Block expirationBlock);
    ~VTLCollatedAsynchronousBlockTask();
    VTLCollatedAsynchronousBlockTask(const VTLCollatedAsynchronousBlockTask&) = delete;
    VTLCollatedAsynchronousBlockTask& operator=(const VTLCollatedAsynchronousBlockTask&) = delete;

    // Ignored for a null block or an empty identifier. A later block replaces an earlier one of
    // the same identifier; the identifier's count grows by one either way.
    void addFinishBlock(Block block, const QString& identifier);
    // How often the identifier was added (0 when unknown); firing does not reset it.
    uint64_t collatedBlockCountForIdentifier(const QString& identifier) const;

    // Fires `seconds` from now; 0 or less fires at once on the calling thread.
    void updateCollationTimeout(double seconds);
    // Drops the timer and every finish block; a cancelled task does not fire from its timer.
    void cancel();

    bool fired() const { return m_fired.load(); }
    // Held weakly.
    void setUserData(const std::shared_ptr<void>& userData);
    std::shared_ptr<void> userData() const;

private:
    void finish();

    mutable std::mutex m_mutex;
    QMap<QString, Block> m_finishBlocks;
    QMap<QString, uint64_t> m_finishBlockCounts;
    std::unique_ptr<VTLDispatchTimerSource> m_timer;
    Block m_expirationBlock;
    std::atomic<bool> m_fired{false};
    std::weak_ptr<void> m_userData;
};
