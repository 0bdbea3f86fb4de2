/*
 * Helpers that turn the Qt event loop until a condition holds, measure how long the main thread
 * stays away from its loop, and read memory and scheduling figures from Linux's /proc. waitUntil
 * chooses by one process-wide setting between a polling loop and waitUntilAsleep with an optional
 * extra sleep. MainLoopGapProbe compares two per-thread counters from one tick of its timer to the
 * next, so it has to live on the thread it measures, and it gathers nothing unless that thread's
 * event loop turns.
 */
#include "common/VTLTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QThread>

namespace VTLTest {

QString fixturePath(const QString& relative)
{
#ifdef VTL_TEST_FIXTURES_DIR
    return QDir(QStringLiteral(VTL_TEST_FIXTURES_DIR)).filePath(relative);
#else
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("fixtures/") + relative);
#endif
}

namespace {

// VTL_TEST_WAIT_SLEEP_MS=N makes every waitUntil wait as the program's own loop does, asleep until
// an event comes (so the blocks scheduled for the loop's next wait run and a typing step's undo
// step commits within the wait), and then sleep N ms more after each turn: events come in later
// and in other orders than with the polling wait, which shakes out faults of ordering. 0 sleeps
// only until events come. Unset (the default), waitUntil polls.
int waitSleepFromEnvironment()
{
    // Read once, at the first wait that needs it, so later changes of the variable have no effect.
    // Text that is no number counts as 0 and negative numbers are raised to 0, which leaves -1 to
    // mean unset.
    static const int ms = qEnvironmentVariableIsSet("VTL_TEST_WAIT_SLEEP_MS") ? std::max(0, qEnvironmentVariableIntValue("VTL_TEST_WAIT_SLEEP_MS")) : -1;
    return ms;
}

int g_waitSleepSet = -2;  // -2: as the environment says

int waitSleepMilliseconds()
{
    return g_waitSleepSet == -2 ? waitSleepFromEnvironment() : g_waitSleepSet;
}

} // namespace

void setWaitSleepMilliseconds(int ms)
{
    // Everything below -1 becomes -2: -7 returns to the environment's choice, while -1 is kept and
    // polls even when the variable is set.
    g_waitSleepSet = ms < -1 ? -2 : ms;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const int sleepMs = waitSleepMilliseconds();
    if (sleepMs >= 0) {
        // Governs only the extra sleep; waitUntilAsleep keeps a deadline of its own for the wait
        // itself.
        QDeadlineTimer deadline(timeoutMs);
        return waitUntilAsleep([&] {
            if (done())
                return true;
            if (sleepMs > 0 && !deadline.hasExpired())
                QThread::msleep(sleepMs);
            return false;
        }, timeoutMs);
    }
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        // With a timeout of 0 no event is processed: the condition is asked twice and the second
        // answer counts.
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
        QThread::yieldCurrentThread();
    }
    return true;
}

bool waitUntilAsleep(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    // The deadline is looked at only between turns, so without this timer a quiet loop could sleep
    // past it.
    wake.start(2);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        // This call blocks until something arrives; the next one takes what is still pending, for
        // up to 10 ms, without sleeping.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

void endEventLoopIteration()
{
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // The result is not needed: a folder that could not be made shows as a failed open.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

} // namespace VTLTest

namespace VTLTest {

struct MainLoopGapProbe::State
{
    QTimer timer;
    QElapsedTimer tick;
    // Counter readings at the last tick, from which the next tick takes its differences.
    qint64 waited = 0;
    qint64 ran = 0;
    qint64 longest = 0;
    qint64 busiestRun = 0;
    qint64 busiestWall = 0;
    int ticks = 0;
    std::function<void()> onTick;
};

MainLoopGapProbe::MainLoopGapProbe() : m_state(new State)
{
    State* state = m_state;
    state->waited = runQueueWaitMicroseconds();
    state->ran = threadRunNanoseconds();
    state->timer.setInterval(5);
    QObject::connect(&state->timer, &QTimer::timeout, [state] {
        // Runs before the clock is read, so its cost falls into the gap that this tick closes.
        if (state->onTick)
            state->onTick();
        const qint64 wallNs = state->tick.nsecsElapsed();
        state->tick.start();
        const qint64 wall = wallNs / 1000000;
        const qint64 waited = runQueueWaitMicroseconds();
        const qint64 ran = threadRunNanoseconds();
        // Milliseconds less microseconds / 1000: a gap of 40 ms with 25000 µs spent waiting for a
        // processor counts as 15. The timer's own 5 ms stay in, so an idle loop does not report 0.
        state->longest = std::max(state->longest, wall - (waited - state->waited) / 1000);
        // Chosen by processor time, not length: a 20 ms gap with 12 ms of work beats a 100 ms gap
        // with 1 ms.
        if (ran - state->ran > state->busiestRun) {
            state->busiestRun = ran - state->ran;
            state->busiestWall = wallNs;
        }
        state->waited = waited;
        state->ran = ran;
        ++state->ticks;
    });
    state->tick.start();
    state->timer.start();
}

MainLoopGapProbe::~MainLoopGapProbe()
{
    // The timer is a member of the state, so its ticks end before the state they write to is gone.
    delete m_state;
}

qint64 MainLoopGapProbe::longestMilliseconds() const
{
    return m_state->longest;
}

double MainLoopGapProbe::busiestGapRunMilliseconds() const
{
    return m_state->busiestRun / 1e6;
}

double MainLoopGapProbe::busiestGapWallMilliseconds() const
{
    return m_state->busiestWall / 1e6;
}

int MainLoopGapProbe::ticks() const
{
    return m_state->ticks;
}

void MainLoopGapProbe::setOnTick(std::function<void()> onTick)
{
    m_state->onTick = std::move(onTick);
}

qint64 runQueueWaitMicroseconds()
{
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    // The second field is in nanoseconds: "1200 7000000 5" gives 7000. A 0 for an unreadable file
    // makes the probe subtract nothing.
    return fields.size() >= 2 ? fields.at(1).toLongLong() / 1000 : 0;
}

qint64 threadRunNanoseconds()
{
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0)
        return 0;
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

qint64 peakResidentBytes()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

void resetPeakResidentBytes()
{
    // "5" resets the peak to the current resident size.
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

} // namespace VTLTest

double VTLTest::meanChannelDifference(const QImage& a, const QImage& b)
{
    // Two null pictures have equal sizes, so the null check also keeps the division below from
    // dividing by zero.
    if (a.size() != b.size() || a.isNull())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // Two pixels of which one differs by 30 in red alone give 30 / (3 * 2) = 5.
    return sum / (3.0 * x.width() * x.height());
}
