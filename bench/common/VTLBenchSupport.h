// Helpers the benchmark programs share: a repeatable random source, files of random bytes on a
// real disk, the median of the timed rounds, and turns of the event loop.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <sched.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace VTLBench {

// xorshift64: the same sequence in every run, so rounds and runs compare.
class Random
{
public:
    explicit Random(uint64_t seed) : m_seed(seed) {}
    uint64_t next()
    {
        m_seed ^= m_seed << 13;
        m_seed ^= m_seed >> 7;
        m_seed ^= m_seed << 17;
        return m_seed;
    }
    int64_t between(int64_t low, int64_t high) { return low + int64_t(next() % uint64_t(high - low + 1)); }

private:
    uint64_t m_seed;
};

// Writes `size` random bytes to `path` (creating its folder), counting files and bytes; exits on
// failure, since a benchmark without its input means nothing.
struct FileWriter
{
    explicit FileWriter(uint64_t seed) : random(seed) {}
    Random random;
    int64_t bytes = 0;
    int files = 0;

    void write(const QString& path, int64_t size)
    {
        static std::vector<uint64_t> buffer(1 << 17);  // 1 MiB
        QDir().mkpath(QFileInfo(path).path());
        const int fd = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            perror("open");
            std::exit(1);
        }
        for (int64_t left = size; left > 0;) {
            for (uint64_t& word : buffer)
                word = random.next();
            const size_t chunk = size_t(std::min<int64_t>(left, int64_t(buffer.size() * sizeof(uint64_t))));
            if (::write(fd, buffer.data(), chunk) != ssize_t(chunk)) {
                perror("write");
                std::exit(1);
            }
            left -= int64_t(chunk);
        }
        close(fd);
        bytes += size;
        ++files;
    }
};

// $TMPDIR when it is on a disk (not a RAM file system), else the program's own folder.
inline QString scratchBase()
{
    const QByteArray tmp = qgetenv("TMPDIR");
    struct statfs fs;
    if (!tmp.isEmpty() && statfs(tmp.constData(), &fs) == 0 && fs.f_type != TMPFS_MAGIC && fs.f_type != RAMFS_MAGIC)
        return QFile::decodeName(tmp);
    return QCoreApplication::applicationDirPath();
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Processor time of the whole process (all its threads) in milliseconds: on a shared machine
// steadier than the clock, and it counts the work of helper threads too.
inline double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Binds the process to one processor (VTL_BENCH_CPU, else the one it runs on) and returns its
// number, or -1 when that fails. Threads and processes started afterwards inherit the binding, so a
// benchmark and its reference then get equal resources whatever threads each makes, and the clock
// counts the work of every thread and helper process. Call it before anything starts a thread.
inline int pinToOneProcessor()
{
    const QByteArray chosen = qgetenv("VTL_BENCH_CPU");
    const int cpu = chosen.isEmpty() ? sched_getcpu() : chosen.toInt();
    if (cpu < 0 || cpu >= CPU_SETSIZE)
        return -1;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}

// Milliseconds one call of `work` takes.
template <typename Work>
double timedMs(Work work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

// Times of repeated frames or steps: their mean and the worst.
struct Samples
{
    std::vector<double> times;
    double mean() const
    {
        double sum = 0;
        for (double t : times)
            sum += t;
        return times.empty() ? 0 : sum / double(times.size());
    }
    double worst() const { return times.empty() ? 0 : *std::max_element(times.begin(), times.end()); }
};

// Handles events until `done` holds or `timeoutMs` have passed.
inline void spinUntil(const std::function<bool()>& done, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Handles events until `done` holds or `timeoutMs` have passed, the thread asleep between them as
// the editor's while it waits for its workers (spinUntil keeps a processor busy that the workers
// then lack). `done` is asked after each event and at least every `pollMs`.
inline void sleepUntil(const std::function<bool()>& done, int timeoutMs = 20000, int pollMs = 5)
{
    QElapsedTimer timer;
    timer.start();
    QTimer poll;
    poll.start(pollMs);
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// One turn of the event loop, as the editor's between two keystrokes while it waits for input.
inline void oneTurn()
{
    QEventLoop turn;
    QTimer::singleShot(1, &turn, &QEventLoop::quit);
    turn.exec();
}

} // namespace VTLBench
