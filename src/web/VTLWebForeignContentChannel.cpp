#include "web/VTLWebForeignContentChannel.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

struct VTLWebForeignContentChannel::State
{
    int toHelper = -1;
    int fromHelper = -1;
    int wake = -1;
    qint64 pid = 0;
    std::shared_ptr<void> keep;
    Deliver deliver;

    std::mutex mutex;
    std::deque<std::pair<VTLForeignContentRequest, int>> outgoing;
    bool stopped = false;

    bool isStopped()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return stopped;
    }
    void post(const Event& event)
    {
        // Checked under the lock: after stop() returns, nothing more is delivered.
        std::lock_guard<std::mutex> lock(mutex);
        if (!stopped)
            deliver(event);
    }
    void run();
};

namespace {

using ForeignClock = std::chrono::steady_clock;

// Reads one frame at a time straight into its payload (no second copy of a 64 MB snapshot).
struct ForeignIncomingFrame
{
    char header[4];
    int headerRead = 0;
    QByteArray payload;
    qint64 payloadRead = 0;
    bool inPayload = false;
};

// Processor time in milliseconds the helper has used: the process started and, with namespaces,
// the helper it waits for (its child), all threads. -1 when unknown.
qint64 foreignHelperProcessorMilliseconds(qint64 pid)
{
    const auto of = [](const QByteArray& id) -> qint64 {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(id)));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray text = stat.readAll();
        // Fields after the command's closing parenthesis: state is the first, utime the 12th, stime the 13th.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
    };
    const QByteArray self = QByteArray::number(pid);
    qint64 ticks = of(self);
    if (ticks < 0)
        return -1;
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (children.open(QIODevice::ReadOnly))
        for (const QByteArray& child : children.readAll().simplified().split(' '))
            if (!child.isEmpty())
                ticks += std::max<qint64>(0, of(child));
    return ticks * 1000 / std::max<long>(1, sysconf(_SC_CLK_TCK));
}

}  // namespace

void VTLWebForeignContentChannel::State::run()
{
    ForeignIncomingFrame frame;
    QByteArray writing;
    qint64 written = 0;
    int writingDeadline = 0;
    std::optional<ForeignClock::time_point> deadline;
    ForeignClock::time_point pageStart;
    qint64 pageProcessorStart = -1;
    // An answer that has begun must end within its own bound (VTLWebForeignContentProtocol.h).
    std::optional<ForeignClock::time_point> answerDeadline;
    ForeignClock::time_point answerStart;
    // Between pages the helper should rest: its processor time is watched while it waits.
    bool answered = false;
    std::optional<ForeignClock::time_point> idleSince;
    ForeignClock::time_point nextIdleCheck;
    qint64 idleProcessorStart = -1;
    for (;;) {
        std::optional<std::pair<VTLForeignContentRequest, int>> next;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopped)
                break;
            if (writing.isEmpty() && !outgoing.empty()) {
                next = std::move(outgoing.front());
                outgoing.pop_front();
            }
        }
        // Encoded outside the lock: a large page takes a while, and the main thread sending the
        // next one or stopping the channel must not wait for it (50 MB of code stalled it 100 ms).
        if (next) {
            writing = VTLForeignContentEncodeRequest(next->first);
            writingDeadline = next->second;
            written = 0;
            next.reset();
        }
        // Idle: it has answered (it is ready, or its page is done) and has nothing to do.
        const bool idle = answered && writing.isEmpty() && !deadline && !answerDeadline && pid > 0;
        if (!idle) {
            idleSince.reset();
        } else if (!idleSince) {
            idleSince = ForeignClock::now();
            nextIdleCheck = *idleSince + std::chrono::milliseconds(kVTLForeignContentIdleWatchMilliseconds);
            idleProcessorStart = foreignHelperProcessorMilliseconds(pid);
        }
        pollfd fds[3] = {{fromHelper, POLLIN, 0}, {wake, POLLIN, 0}, {toHelper, short(writing.isEmpty() ? 0 : POLLOUT), 0}};
        int timeout = -1;
        for (const auto& until : {deadline, answerDeadline, idleSince ? std::optional(nextIdleCheck) : std::nullopt}) {
            if (!until)
                continue;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - ForeignClock::now()).count();
            timeout = timeout < 0 ? int(std::max<qint64>(0, left)) : std::min(timeout, int(std::max<qint64>(0, left)));
        }
        const int ready = poll(fds, writing.isEmpty() ? 2 : 3, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            post({Event::Kind::Broken, {}});
            break;
        }
        if (fds[1].revents) {
            quint64 count = 0;
            [[maybe_unused]] const ssize_t drained = read(wake, &count, sizeof count);
        }
        if (answerDeadline && ForeignClock::now() >= *answerDeadline) {
            post({Event::Kind::Stalled, {}});
            break;
        }
        if (idleSince && ForeignClock::now() >= nextIdleCheck) {
            // A page's code left working after its snapshot (a timer, a worker) spends the processor
            // for nothing: past a little and a quarter of the time idle, the helper goes.
            const qint64 used = idleProcessorStart >= 0 ? foreignHelperProcessorMilliseconds(pid) - idleProcessorStart : -1;
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(ForeignClock::now() - *idleSince).count();
            if (used > kVTLForeignContentIdleProcessorMilliseconds + elapsed / 4) {
                post({Event::Kind::Busy, {}});
                break;
            }
            nextIdleCheck = ForeignClock::now() + std::chrono::milliseconds(kVTLForeignContentIdleWatchMilliseconds);
        }
        if (deadline && ForeignClock::now() >= *deadline && !(fds[0].revents & POLLIN)) {
            // The page's time is the helper's own: on a busy machine it may have waited for a
            // processor meanwhile. It gets what it has not used yet, up to four times the deadline
            // of the clock (a page can also wait without working).
            const qint64 used = pageProcessorStart >= 0 ? foreignHelperProcessorMilliseconds(pid) - pageProcessorStart : -1;
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(ForeignClock::now() - pageStart).count();
            if (used >= 0 && used < writingDeadline && elapsed < qint64(kVTLForeignContentClockDeadlines) * writingDeadline) {
                deadline = ForeignClock::now() + std::chrono::milliseconds(std::max<qint64>(20, writingDeadline - used));
                continue;
            }
            post({Event::Kind::Late, {}});
            break;
        }
        if (!writing.isEmpty() && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t count = write(toHelper, writing.constData() + written, size_t(writing.size() - written));
            if (count < 0 && errno != EAGAIN && errno != EINTR) {
                post({Event::Kind::Ended, {}});
                break;
            }
            if (count > 0 && (written += count) == writing.size()) {
                writing.clear();
                pageStart = ForeignClock::now();
                pageProcessorStart = pid > 0 ? foreignHelperProcessorMilliseconds(pid) : -1;
                deadline = pageStart + std::chrono::milliseconds(writingDeadline);
            }
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        // The helper speaks: its answer has begun, its time is over.
        deadline.reset();
        ssize_t count = 0;
        if (!frame.inPayload) {
            count = read(fromHelper, frame.header + frame.headerRead, size_t(4 - frame.headerRead));
            if (count > 0 && frame.headerRead == 0) {
                answerStart = ForeignClock::now();
                answerDeadline = answerStart + std::chrono::milliseconds(kVTLForeignContentAnswerMilliseconds);
            }
            if (count > 0 && (frame.headerRead += int(count)) == 4) {
                const quint32 length = qFromBigEndian<quint32>(frame.header);
                if (qint64(length) > kVTLForeignContentMaximumAnswerBytes) {
                    post({Event::Kind::Broken, {}});
                    break;
                }
                // The payload at no less than the least rate: a 64 MB snapshot gets 8 s more.
                answerDeadline = answerStart + std::chrono::milliseconds(kVTLForeignContentAnswerMilliseconds
                                                                         + qint64(length) * 1000 / kVTLForeignContentAnswerBytesPerSecond);
                frame.payload = QByteArray(int(length), Qt::Uninitialized);
                frame.payloadRead = 0;
                frame.inPayload = true;
            }
        } else {
            count = read(fromHelper, frame.payload.data() + frame.payloadRead, size_t(frame.payload.size() - frame.payloadRead));
            if (count > 0)
                frame.payloadRead += count;
        }
        if (count == 0) {
            post({Event::Kind::Ended, {}});
            break;
        }
        if (count < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            post({Event::Kind::Ended, {}});
            break;
        }
        if (frame.inPayload && frame.payloadRead == frame.payload.size()) {
            const auto answer = VTLForeignContentDecodeAnswer(frame.payload);
            frame = ForeignIncomingFrame();
            answerDeadline.reset();
            answered = true;
            if (!answer) {
                post({Event::Kind::Broken, {}});
                break;
            }
            post({Event::Kind::Answer, *answer});
        }
    }
    // The owner kills the helper before it stops the channel: until then the process is not reaped,
    // so its id names no other process when the owner kills it.
    while (!isStopped()) {
        pollfd stopping{wake, POLLIN, 0};
        if (poll(&stopping, 1, -1) > 0) {
            quint64 count = 0;
            [[maybe_unused]] const ssize_t drained = read(wake, &count, sizeof count);
        }
    }
    close(toHelper);
    close(fromHelper);
    close(wake);
    // The helper is reaped here, not on the main thread; what it used goes after it.
    while (pid > 0 && waitpid(pid_t(pid), nullptr, 0) < 0 && errno == EINTR) {
    }
    keep.reset();
}

std::shared_ptr<VTLWebForeignContentChannel> VTLWebForeignContentChannel::start(int toHelper, int fromHelper, qint64 pid,
                                                                                std::shared_ptr<void> keep, Deliver deliver)
{
    std::shared_ptr<VTLWebForeignContentChannel> channel(new VTLWebForeignContentChannel);
    auto state = std::make_shared<State>();
    state->toHelper = toHelper;
    state->fromHelper = fromHelper;
    state->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    state->pid = pid;
    state->keep = std::move(keep);
    state->deliver = std::move(deliver);
    fcntl(toHelper, F_SETFL, fcntl(toHelper, F_GETFL) | O_NONBLOCK);
    fcntl(fromHelper, F_SETFL, fcntl(fromHelper, F_GETFL) | O_NONBLOCK);
    channel->m_state = state;
    // The thread keeps the state alive and ends on its own after stop().
    std::thread([state] { state->run(); }).detach();
    return channel;
}

VTLWebForeignContentChannel::~VTLWebForeignContentChannel()
{
    stop();
}

void VTLWebForeignContentChannel::send(const VTLForeignContentRequest& request, int deadlineMilliseconds)
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->outgoing.emplace_back(request, deadlineMilliseconds);
    }
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = write(m_state->wake, &one, sizeof one);
}

void VTLWebForeignContentChannel::stop()
{
    std::deque<std::pair<VTLForeignContentRequest, int>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->stopped)
            return;
        m_state->stopped = true;
        dropped.swap(m_state->outgoing);
    }
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = write(m_state->wake, &one, sizeof one);
}
