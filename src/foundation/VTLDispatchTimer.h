// A repeating timer that calls its block on a dispatch queue: first one interval after start(),
// then every interval (leeway a tenth of it). Timers are shared objects so that a firing holds
// its timer while the block runs; the block may stop the timer or drop the last reference.
#pragma once

#include "platform/VTLDispatchQueue.h"

#include <functional>
#include <memory>
#include <mutex>

class VTLDispatchTimerSource;

class VTLDispatchTimer : public std::enable_shared_from_this<VTLDispatchTimer>
{
    struct Passkey {};

public:
    using Block = std::function<void(VTLDispatchTimer& timer)>;

    // Made and started.
    static std::shared_ptr<VTLDispatchTimer> scheduledTimerWithInterval(double interval, const VTLDispatchQueue& queue,
                                                                        Block block);
    // Made, not running.
    static std::shared_ptr<VTLDispatchTimer> create(double interval, const VTLDispatchQueue& queue, Block block);

    VTLDispatchTimer(Passkey, double interval, const VTLDispatchQueue& queue, Block block);
    ~VTLDispatchTimer();  // stops
    VTLDispatchTimer(const VTLDispatchTimer&) = delete;
    VTLDispatchTimer& operator=(const VTLDispatchTimer&) = delete;

    void start();  // nothing while running
    void stop();   // nothing while stopped
    bool isRunning() const;

    // VTLTimeMeasurementGetCurrentTime() of the last start, 0 before.
    uint64_t startTime() const;
    void setStartTime(uint64_t ticks);
    double interval() const;
    void setInterval(double seconds);  // takes effect at the next start
    VTLDispatchQueue dispatchQueue() const;
    void setDispatchQueue(const VTLDispatchQueue& queue);  // takes effect at the next start
    Block timerBlock() const;
    void setTimerBlock(Block block);

private:
    mutable std::mutex m_mutex;
    uint64_t m_startTime = 0;
    Block m_timerBlock;
    std::unique_ptr<VTLDispatchTimerSource> m_dispatchSource;
    VTLDispatchQueue m_dispatchQueue;
    double m_interval = 0;
};
