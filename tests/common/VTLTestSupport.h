// Small helpers shared by the test programs.
#pragma once
#include <QString>
#include <QByteArray>
#include <functional>

class QImage;

namespace VTLTest {

// Absolute path of a file under tests/fixtures.
QString fixturePath(const QString& relative);

// Turns the Qt event loop until `done` answers true or `timeoutMs` passes; answers `done()`.
// Tests wait for asynchronous work with this instead of sleeping. With VTL_TEST_WAIT_SLEEP_MS set
// it waits asleep as the program's loop does, sleeping that many milliseconds more between turns
// (an experiment's switch for faults of ordering; see the definition).
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// The same switch for the waits that follow: -1 polls, 0 or more sleeps so, -2 goes back to what
// VTL_TEST_WAIT_SLEEP_MS says.
void setWaitSleepMilliseconds(int ms);

// As waitUntil, but the thread sleeps until an event comes (woken every 2 ms to ask again) instead
// of polling. For waits a MainLoopGapProbe measures: a polling thread is always on a processor,
// and a virtual machine charges the pauses of its processor (~100 ms on the shared machines) to
// the thread that is on it, which the probe would count as the thread's own work.
bool waitUntilAsleep(const std::function<bool()>& done, int timeoutMs = 5000);

// Ends the current event-loop iteration: the loop turns until it waits once, which is when the
// blocks scheduled for the next wait run and the change stream commits its undo step (waitUntil
// polls and never gets there).
void endEventLoopIteration();

// Writes `bytes` to `path`, creating parent folders; answers success.
bool writeFile(const QString& path, const QByteArray& bytes);

// The main loop's latency while it lives: the gaps between ticks of a 5 ms timer, each less the
// time the thread waited for a processor meanwhile (the machine's load, not the program's doing).
// The busiest gap is the one in which the thread itself ran longest (its processor time): the
// program's own work, which a pause of a loaded or virtual machine does not add to, so it can be
// held to a frame. Time the thread spends blocked (a lock, a synchronous wait) is not in it.
// The thread must sleep while it waits (waitUntilAsleep).
class MainLoopGapProbe
{
public:
    MainLoopGapProbe();
    ~MainLoopGapProbe();
    qint64 longestMilliseconds() const;
    // The main thread's processor time in its busiest gap, and that gap's length by the clock.
    double busiestGapRunMilliseconds() const;
    double busiestGapWallMilliseconds() const;
    int ticks() const;
    // Runs on each tick first (what the program does then, e.g. painting a view).
    void setOnTick(std::function<void()> onTick);

private:
    struct State;
    State* m_state;
};

// Time the calling thread has spent runnable but waiting for a processor (0 where unknown).
qint64 runQueueWaitMicroseconds();

// Processor time the calling thread has used, in nanoseconds.
qint64 threadRunNanoseconds();

// The mean absolute difference of the colour channels (0...255) of two pictures of one size,
// alpha left out; 255 for pictures of different sizes.
double meanChannelDifference(const QImage& a, const QImage& b);

// The process's peak resident memory in bytes since the last resetPeakResidentBytes().
qint64 peakResidentBytes();
void resetPeakResidentBytes();

} // namespace VTLTest
