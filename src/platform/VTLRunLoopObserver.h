// Observers of the main thread's event loop in place of the platform's run-loop observers: ordered
// hooks on the main event dispatcher's aboutToBlock (just before the loop waits for events) and
// awake (the loop has woken up and processes events) signals. Every event loop on the main thread
// runs them, nested QEventLoops and modal dialogs included.
//
// Observers of one activity run in ascending order (equal orders in registration order); they may
// be created, invalidated and destroyed from any thread and from inside a callback. Callbacks run
// on the main thread; an observer invalidated before its turn is not called.
#pragma once

#include <functional>
#include <memory>

enum class VTLRunLoopActivity
{
    BeforeWaiting,  // the loop is about to wait for events
    AfterWaking,    // the loop has woken up (an iteration begins)
};

struct VTLRunLoopObserverRecord;

class VTLRunLoopObserver
{
public:
    using Callback = std::function<void()>;

    // Installs at once. A non-repeating observer is invalidated just before its one call.
    VTLRunLoopObserver(VTLRunLoopActivity activity, int order, bool repeats, Callback callback);
    ~VTLRunLoopObserver();  // invalidates
    VTLRunLoopObserver(const VTLRunLoopObserver&) = delete;
    VTLRunLoopObserver& operator=(const VTLRunLoopObserver&) = delete;

    void invalidate();
    bool isValid() const;

    // Makes a waiting main loop run an iteration (and so its before-waiting observers) soon.
    // Safe from any thread.
    static void wakeUpMainLoop();

private:
    std::shared_ptr<VTLRunLoopObserverRecord> m_record;
};
