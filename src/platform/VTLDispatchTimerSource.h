// Timer sources in place of the platform's: one timer thread keeps the deadlines of every source
// and submits each firing's handler to the source's dispatch queue (the main queue included), so
// timers keep firing while the main thread is busy. Deadlines use VTLDispatchClock, which tests
// can freeze and advance by hand (VTLDispatchManualClock).
#pragma once

#include "platform/VTLDispatchQueue.h"

#include <cstdint>
#include <functional>
#include <memory>

// Monotonic time in nanoseconds used by timer sources and delayed work.
class VTLDispatchClock
{
public:
    static int64_t nowNanoseconds();
};

// While one exists, VTLDispatchClock stands still and moves only by advance(); afterwards it runs
// on from where it was left, so it never goes backwards. For tests.
class VTLDispatchManualClock
{
public:
    VTLDispatchManualClock();
    ~VTLDispatchManualClock();
    VTLDispatchManualClock(const VTLDispatchManualClock&) = delete;
    VTLDispatchManualClock& operator=(const VTLDispatchManualClock&) = delete;

    void advance(double seconds);
};

struct VTLDispatchTimerSourceState;

class VTLDispatchTimerSource
{
public:
    VTLDispatchTimerSource(const VTLDispatchQueue& queue, std::function<void()> handler);
    ~VTLDispatchTimerSource();  // cancels
    VTLDispatchTimerSource(const VTLDispatchTimerSource&) = delete;
    VTLDispatchTimerSource& operator=(const VTLDispatchTimerSource&) = delete;

    // (Re)arms: first firing `startSeconds` from now (not earlier), then every `intervalSeconds`
    // (0: once). The leeway lets the timer thread coalesce firings; it never fires early.
    // A firing whose handler has not run yet absorbs later firings.
    void schedule(double startSeconds, double intervalSeconds = 0, double leewaySeconds = 0);
    // Firings not yet delivered are dropped (a handler already running finishes); cancelling
    // again does nothing.
    void cancel();
    bool isCancelled() const;

private:
    std::shared_ptr<VTLDispatchTimerSourceState> m_state;
};
