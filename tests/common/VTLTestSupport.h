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
// Tests wait for asynchronous work with this instead of sleeping.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Writes `bytes` to `path`, creating parent folders; answers success.
bool writeFile(const QString& path, const QByteArray& bytes);

// The main loop's latency while it lives: the gaps between ticks of a 5 ms timer, each less the
// time the thread waited for a processor meanwhile (the machine's load, not the program's doing).
class MainLoopGapProbe
{
public:
    MainLoopGapProbe();
    ~MainLoopGapProbe();
    qint64 longestMilliseconds() const;
    int ticks() const;
    // Runs on each tick first (what the program does then, e.g. painting a view).
    void setOnTick(std::function<void()> onTick);

private:
    struct State;
    State* m_state;
};

// Time the calling thread has spent runnable but waiting for a processor (0 where unknown).
qint64 runQueueWaitMicroseconds();

// The mean absolute difference of the colour channels (0...255) of two pictures of one size,
// alpha left out; 255 for pictures of different sizes.
double meanChannelDifference(const QImage& a, const QImage& b);

// The process's peak resident memory in bytes since the last resetPeakResidentBytes().
qint64 peakResidentBytes();
void resetPeakResidentBytes();

} // namespace VTLTest
