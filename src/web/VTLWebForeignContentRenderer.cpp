#include "web/VTLWebForeignContentRenderer.h"

#include "foundation/VTLLog.h"
#include "foundation/VTLNotifications.h"
#include "platform/VTLNotificationCenter.h"
#include "foundation/VTLResources.h"
#include "platform/VTLDispatchQueue.h"
#include "web/VTLWebForeignContentChannel.h"
#include "web/VTLWebForeignContentProtocol.h"
#include "web/VTLWebNetworkAccessManager.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <thread>
#include <sys/wait.h>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// After a helper failed to start, no new one is tried for this long.
constexpr qint64 kForeignHelperRetryMilliseconds = 10000;
// Snapshots and outcomes kept (cost: bytes of the image, 1 for a page that did not finish).
constexpr int kForeignCacheCostLimit = 128 * 1024 * 1024;

QString& foreignHelperPathOverride()
{
    static QString path;
    return path;
}

// Runs the job on the one thread that spawns helpers. A helper asks to be killed when its parent
// goes, and the kernel counts the thread that spawned it as that parent: a short-lived spawning
// thread that ended after the helper had asked would take the helper with it. This thread lives
// as long as the editor (its state is never destroyed, so it outlasts the statics at exit).
void foreignOnSpawningThread(std::function<void()> job)
{
    struct Spawner {
        std::mutex lock;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
    };
    static Spawner* const spawner = [] {
        auto* made = new Spawner;
        std::thread([made] {
            for (;;) {
                std::function<void()> next;
                {
                    std::unique_lock<std::mutex> locked(made->lock);
                    made->wake.wait(locked, [made] { return !made->jobs.empty(); });
                    next = std::move(made->jobs.front());
                    made->jobs.pop_front();
                }
                next();
            }
        }).detach();
        return made;
    }();
    {
        const std::lock_guard<std::mutex> locked(spawner->lock);
        spawner->jobs.push_back(std::move(job));
    }
    spawner->wake.notify_one();
}

// Starts the helper with the pipes as its standard input and output, its errors to nothing. A
// spawn shares the editor's memory until the program runs: no copy of a large editor's page
// tables on the main thread, as a fork would make. Answers the process id, 0 when it failed.
pid_t foreignSpawnHelper(const QString& program, const QStringList& arguments, const QStringList& environment,
                         const QString& folder, int input, int output)
{
    QList<QByteArray> bytes;
    bytes << QFile::encodeName(program);
    for (const QString& argument : arguments)
        bytes << argument.toLocal8Bit();
    const int argumentCount = bytes.size();
    for (const QString& entry : environment)
        bytes << entry.toLocal8Bit();
    std::vector<char*> argv, envp;
    for (int i = 0; i < bytes.size(); ++i)
        (i < argumentCount ? argv : envp).push_back(bytes[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const QByteArray where = QFile::encodeName(folder);
    posix_spawn_file_actions_addchdir_np(&actions, where.constData());
    // A session of its own: no controlling terminal a page's code could write into, and the
    // scheduler weighs the helper apart from the editor (per-session groups), so a burst of
    // renderings neither takes the editor's processor time nor waits behind it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv.front(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? 0 : pid;
}

constexpr int kForeignAnswerPipeBytes = 1024 * 1024;

// Whether every folder of `wanted` is one the helper was started to read.
bool foreignRootsCovered(const QStringList& started, const QStringList& wanted)
{
    for (const QString& root : wanted)
        if (!started.contains(root))
            return false;
    return true;
}

}  // namespace

QByteArray VTLWebForeignContentPageDigest(const VTLWebForeignContentPage& page)
{
    if (!page.digest.isEmpty())
        return page.digest;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(page.size.width()) + 'x' + QByteArray::number(page.size.height()) + '@'
                 + QByteArray::number(page.scale) + '/' + QByteArray::number(int(page.mode)) + '\n');
    hash.addData(page.baseURL.toEncoded() + '\n');
    for (const QString& root : page.readableRoots)
        hash.addData(root.toUtf8() + '\n');
    hash.addData(page.html);
    return hash.result();
}

void VTLWebForeignContentReleaseHTML(QByteArray&& html)
{
    static constexpr int kLargeHTMLBytes = 1024 * 1024;
    QByteArray taken = std::move(html);
    if (taken.size() >= kLargeHTMLBytes && VTLDispatchQueue::isMainThread())
        VTLDispatchQueue::global().async([taken]() mutable { taken = QByteArray(); });
}

struct VTLWebForeignContentRenderer::Entry
{
    ~Entry() { VTLWebForeignContentReleaseHTML(std::move(page.html)); }
    QByteArray digest;
    QStringList keys;
    VTLWebForeignContentPage page;
    QList<Finish> finishes;
    quint64 ticket = 0;
};

struct VTLWebForeignContentRenderer::Helper
{
    pid_t pid = 0;
    std::shared_ptr<QTemporaryDir> folder;
    std::shared_ptr<VTLWebForeignContentChannel> channel;
    QStringList roots;  // the folders it was started to read
    quint64 generation = 0;
    bool ready = false;
};

VTLWebForeignContentRenderer& VTLWebForeignContentRenderer::shared()
{
    static QPointer<VTLWebForeignContentRenderer> renderer;
    if (!renderer)
        renderer = new VTLWebForeignContentRenderer(QCoreApplication::instance());
    return *renderer;
}

QString VTLWebForeignContentRenderer::helperProgramPath()
{
    if (!foreignHelperPathOverride().isEmpty())
        return foreignHelperPathOverride();
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vantolo-render"));
}

void VTLWebForeignContentRenderer::setHelperProgramPath(const QString& path)
{
    foreignHelperPathOverride() = path;
}

VTLWebForeignContentRenderer::VTLWebForeignContentRenderer(QObject* parent)
    : QObject(parent), m_deadline(new QTimer(this)), m_idle(new QTimer(this)), m_idleLimit(kVTLForeignContentHelperIdleMilliseconds)
{
    // A helper left idle holds its memory and the folders it reads for nothing; the next page starts one.
    m_idle->setSingleShot(true);
    connect(m_idle, &QTimer::timeout, this, [this] {
        if (helperIsIdle())
            stopHelper();
    });
    // A closed project's folders are read no more: an idle helper goes now (a busy one when idle).
    m_closing = std::make_shared<VTLObserverToken>(VTLNotificationCenter::defaultCenter().addObserver(
        VTLDocumentWillCloseNotification, nullptr, [self = QPointer<VTLWebForeignContentRenderer>(this)](const VTLNotification&) {
            VTLDispatchQueue::main().async([self] {
                if (self && self->helperIsIdle())
                    self->stopHelper();
            });
        }));
    m_cache.setMaxCost(kForeignCacheCostLimit);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        // Only the start is timed here; a page's time is counted by the channel.
        if (m_helper && !m_helper->ready) {
            VTLLog(QStringLiteral("The rendering helper did not start"));
            stopHelper();
            failQueue(VTLWebForeignContentResult::Status::Unavailable);
        }
    });
}

VTLWebForeignContentRenderer::~VTLWebForeignContentRenderer()
{
    m_queue.clear();
    m_current.reset();
    stopHelper();
    // Killed helpers are reaped by their channels' threads.
}

void VTLWebForeignContentRenderer::setIdleLimit(int milliseconds)
{
    m_idleLimit = milliseconds;
    noteIdle();
}

bool VTLWebForeignContentRenderer::helperIsIdle() const
{
    return m_helper && m_helper->ready && !m_current && m_queue.isEmpty();
}

void VTLWebForeignContentRenderer::noteIdle()
{
    if (helperIsIdle())
        m_idle->start(m_idleLimit);
    else
        m_idle->stop();
}

qint64 VTLWebForeignContentRenderer::helperProcessId() const
{
    return m_helper ? m_helper->pid : 0;
}

void VTLWebForeignContentRenderer::clearCache()
{
    m_cache.clear();
}

bool VTLWebForeignContentRenderer::helperRecentlyFailedToStart() const
{
    return m_lastStartFailure.isValid() && m_lastStartFailure.elapsed() < kForeignHelperRetryMilliseconds;
}

bool VTLWebForeignContentRenderer::cachedResult(const VTLWebForeignContentPage& page, VTLWebForeignContentResult* result) const
{
    if (helperRecentlyFailedToStart()) {
        if (result)
            *result = {VTLWebForeignContentResult::Status::Unavailable, {}};
        return true;
    }
    const VTLWebForeignContentResult* cached = m_cache.object(VTLWebForeignContentPageDigest(page));
    if (cached && result)
        *result = *cached;
    return cached != nullptr;
}

void VTLWebForeignContentRenderer::render(const QString& key, const VTLWebForeignContentPage& page, Finish finish)
{
    const auto later = [this](Finish block, VTLWebForeignContentResult result) {
        QTimer::singleShot(0, this, [block = std::move(block), result] {
            if (block)
                block(result);
        });
    };
    if (helperRecentlyFailedToStart()) {
        later(std::move(finish), {VTLWebForeignContentResult::Status::Unavailable, {}});
        return;
    }
    const QByteArray digest = VTLWebForeignContentPageDigest(page);
    // Too large to send: not rendered, and remembered like a page that did not finish.
    if (page.size.width() <= 0 || page.size.height() <= 0 || page.size.width() > kVTLForeignContentMaximumSide
        || page.size.height() > kVTLForeignContentMaximumSide || page.html.size() > kVTLForeignContentMaximumHTMLBytes) {
        m_cache.insert(digest, new VTLWebForeignContentResult{VTLWebForeignContentResult::Status::DidNotFinish, {}}, 1);
        later(std::move(finish), {VTLWebForeignContentResult::Status::DidNotFinish, {}});
        return;
    }
    if (const VTLWebForeignContentResult* cached = m_cache.object(digest)) {
        later(std::move(finish), *cached);
        return;
    }
    // The key's request still waiting gives way; its callers get this page's answer.
    QList<Finish> inherited;
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        Entry& waiting = **it;
        if (!key.isEmpty() && waiting.keys.contains(key) && waiting.digest != digest) {
            waiting.keys.removeAll(key);
            if (waiting.keys.isEmpty()) {
                inherited += waiting.finishes;
                it = m_queue.erase(it);
                continue;
            }
        }
        ++it;
    }
    std::shared_ptr<Entry> entry;
    if (m_current && m_current->digest == digest)
        entry = m_current;
    for (const auto& waiting : std::as_const(m_queue))
        if (!entry && waiting->digest == digest)
            entry = waiting;
    if (!entry) {
        entry = std::make_shared<Entry>();
        entry->digest = digest;
        entry->page = page;
        m_queue.append(entry);
    }
    if (!key.isEmpty() && !entry->keys.contains(key))
        entry->keys.append(key);
    entry->finishes += inherited;
    entry->finishes.append(std::move(finish));
    if (!m_helper)
        startHelper();
    else
        sendNext();
}

void VTLWebForeignContentRenderer::startHelper()
{
    // No process of this user (the helper included) may open the editor's memory or descriptors.
    prctl(PR_SET_DUMPABLE, 0);
    ++m_startCount;
    const QString program = helperProgramPath();
    auto helper = std::make_unique<Helper>();
    helper->folder = std::make_shared<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("vantolo-render-XXXXXX")));
    int input[2] = {-1, -1}, output[2] = {-1, -1};
    if (!QFileInfo(program).isExecutable() || !helper->folder->isValid() || pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
        for (const int fd : {input[0], input[1], output[0], output[1]})
            if (fd >= 0)
                ::close(fd);
        VTLLog(QStringLiteral("The rendering helper %@ cannot be started"), program);
        failQueue(VTLWebForeignContentResult::Status::Unavailable);
        return;
    }
    // A thumbnail's answer (a few hundred kilobytes) fits in the pipe at once: the helper goes on
    // to its next page instead of waiting for the channel's thread to be scheduled several times.
    // Best effort: the system's limit on pipe sizes may refuse it.
    fcntl(output[0], F_SETPIPE_SZ, kForeignAnswerPipeBytes);
    // The helper reads the resources and the folders of the page that made it start; a page with
    // other folders gets a helper of its own.
    helper->roots = m_queue.isEmpty() ? QStringList() : m_queue.first()->page.readableRoots;
    QStringList arguments;
    for (const QString& root : QStringList(VTLResourcePath(QString())) + helper->roots)
        arguments << QStringLiteral("--read") << root;
    // The helper's start-up writes (font and engine caches) land in its own folder, which its
    // confinement replaces with an empty one of its own; afterwards its filter lets it write nowhere.
    const QString home = helper->folder->path();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "TMPDIR", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
        environment.insert(QLatin1String(name), home);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    helper->generation = ++m_generation;
    m_helper = std::move(helper);
    m_deadline->start(kVTLForeignContentHelperStartLimitMilliseconds);
    // Spawned off the main thread: the spawning thread waits until the helper's program runs,
    // which on a busy machine took the main thread 70-100 ms, as long as the new process waited
    // for a processor.
    const QPointer<VTLWebForeignContentRenderer> self(this);
    const quint64 generation = m_helper->generation;
    const std::shared_ptr<QTemporaryDir> folder = m_helper->folder;
    const QStringList variables = environment.toStringList();
    const int toHelper = input[1], fromHelper = output[0], helperInput = input[0], helperOutput = output[1];
    foreignOnSpawningThread([self, generation, folder, program, arguments, variables, toHelper, fromHelper, helperInput, helperOutput] {
        const pid_t pid = foreignSpawnHelper(program, arguments, variables, folder->path(), helperInput, helperOutput);
        ::close(helperInput);
        ::close(helperOutput);
        VTLDispatchQueue::main().async([self, generation, pid, program, toHelper, fromHelper] {
            if (!self || !self->m_helper || self->m_helper->generation != generation) {
                // Stopped while it started: the process goes, reaped here off the main thread.
                ::close(toHelper);
                ::close(fromHelper);
                if (pid)
                    std::thread([pid] {
                        ::kill(pid, SIGKILL);
                        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                        }
                    }).detach();
                return;
            }
            self->helperSpawned(pid, program, toHelper, fromHelper);
        });
    });
}

void VTLWebForeignContentRenderer::helperSpawned(qint64 pid, const QString& program, int toHelper, int fromHelper)
{
    if (!pid) {
        ::close(toHelper);
        ::close(fromHelper);
        m_deadline->stop();
        m_helper.reset();
        VTLLog(QStringLiteral("The rendering helper %@ cannot be started"), program);
        failQueue(VTLWebForeignContentResult::Status::Unavailable);
        return;
    }
    m_helper->pid = pid_t(pid);
    // Events come on the channel's thread; they are handled on the main thread, for this helper only.
    const QPointer<VTLWebForeignContentRenderer> self(this);
    const quint64 generation = m_helper->generation;
    m_helper->channel = VTLWebForeignContentChannel::start(toHelper, fromHelper, pid, m_helper->folder,
                                                           [self, generation](const VTLWebForeignContentChannel::Event& event) {
        VTLDispatchQueue::main().async([self, generation, event] {
            if (self && self->m_helper && self->m_helper->generation == generation)
                self->channelEvent(event);
        });
    });
}

void VTLWebForeignContentRenderer::sendNext()
{
    sendNextPage();
    noteIdle();
}

void VTLWebForeignContentRenderer::sendNextPage()
{
    if (!m_helper || !m_helper->ready || m_current || m_queue.isEmpty())
        return;
    if (!foreignRootsCovered(m_helper->roots, m_queue.first()->page.readableRoots)) {
        // Another project's folders: a helper that may read them (stopHelper starts it).
        stopHelper();
        return;
    }
    m_current = m_queue.takeFirst();
    m_current->ticket = m_nextTicket++;
    VTLForeignContentRequest request;
    request.ticket = m_current->ticket;
    request.size = m_current->page.size;
    request.scale = m_current->page.scale;
    request.baseURL = m_current->page.baseURL;
    request.readableRoots = m_current->page.readableRoots;
    request.html = m_current->page.html;
    request.mode = m_current->page.mode;
    ++m_sentCount;
    // Encoded and written on the channel's thread, which also counts the deadline.
    m_helper->channel->send(request, kVTLForeignContentDeadlineMilliseconds);
}

void VTLWebForeignContentRenderer::channelEvent(const VTLWebForeignContentChannel::Event& event)
{
    using Kind = VTLWebForeignContentChannel::Event::Kind;
    if (event.kind == Kind::Late) {
        VTLLog(QStringLiteral("A page's code did not finish within %@ ms; its rendering helper is stopped"),
               QString::number(kVTLForeignContentDeadlineMilliseconds));
        stopHelper();
        return;
    }
    if (event.kind == Kind::Stalled) {
        VTLLog(QStringLiteral("The rendering helper's answer did not arrive within its bound; the helper is stopped"));
        stopHelper();
        return;
    }
    if (event.kind == Kind::Busy) {
        VTLLog(QStringLiteral("An idle rendering helper kept working; it is stopped"));
        // A page sent while the channel judged it idle is not the page's fault: it goes to the next helper.
        if (m_current) {
            m_queue.prepend(std::move(m_current));
            m_current.reset();
        }
        stopHelper();
        return;
    }
    if (event.kind == Kind::Ended) {
        helperEnded();
        return;
    }
    const VTLForeignContentAnswer& answer = event.answer;
    if (event.kind == Kind::Answer && answer.kind == VTLForeignContentAnswer::Kind::Ready && !m_helper->ready) {
        m_helper->ready = true;
        m_deadline->stop();
        sendNext();
        return;
    }
    if (event.kind == Kind::Broken || answer.kind == VTLForeignContentAnswer::Kind::Ready || !m_current || answer.ticket != m_current->ticket
        || (answer.kind == VTLForeignContentAnswer::Kind::Snapshot && answer.image.size() != m_current->page.size)) {
        VTLLog(QStringLiteral("The rendering helper broke its channel and is stopped"));
        stopHelper();
        return;
    }
    const std::shared_ptr<Entry> entry = std::move(m_current);
    m_current.reset();
    if (answer.kind == VTLForeignContentAnswer::Kind::Snapshot)
        finishEntry(entry, {VTLWebForeignContentResult::Status::Rendered, answer.image}, true);
    else
        finishEntry(entry, {VTLWebForeignContentResult::Status::DidNotFinish, {}}, true);
    sendNext();
}

void VTLWebForeignContentRenderer::helperEnded()
{
    // Died on its own: a crash, the memory limit, a broken start.
    const bool wasReady = m_helper->ready;
    stopHelper();
    if (!wasReady && !m_current)
        failQueue(VTLWebForeignContentResult::Status::Unavailable);
}

void VTLWebForeignContentRenderer::stopHelper()
{
    m_deadline->stop();
    m_idle->stop();
    if (m_helper) {
        std::unique_ptr<Helper> helper = std::move(m_helper);
        // Killed before its channel stops: the channel's thread reaps it, then its folder goes. One
        // still starting has no process yet: the start kills and reaps it.
        if (helper->pid > 0)
            ::kill(helper->pid, SIGKILL);
        if (helper->channel)
            helper->channel->stop();
    }
    if (m_current) {
        const std::shared_ptr<Entry> entry = std::move(m_current);
        m_current.reset();
        Q_EMIT helperStopped();
        finishEntry(entry, {VTLWebForeignContentResult::Status::DidNotFinish, {}}, true);
    }
    // Pages still waiting get a new helper.
    if (!m_queue.isEmpty() && !m_helper)
        QTimer::singleShot(0, this, [this] {
            if (!m_helper && !m_queue.isEmpty())
                startHelper();
        });
}

void VTLWebForeignContentRenderer::finishEntry(const std::shared_ptr<Entry>& entry, const VTLWebForeignContentResult& result, bool cache)
{
    if (cache) {
        const qint64 cost = result.image.isNull() ? 1 : result.image.sizeInBytes();
        m_cache.insert(entry->digest, new VTLWebForeignContentResult(result), int(std::min<qint64>(cost, kForeignCacheCostLimit)));
    }
    for (const Finish& finish : std::as_const(entry->finishes))
        if (finish)
            finish(result);
}

void VTLWebForeignContentRenderer::failQueue(VTLWebForeignContentResult::Status status)
{
    if (status == VTLWebForeignContentResult::Status::Unavailable)
        m_lastStartFailure.start();
    const QList<std::shared_ptr<Entry>> entries = std::move(m_queue);
    m_queue.clear();
    QTimer::singleShot(0, this, [entries, status] {
        for (const auto& entry : entries)
            for (const Finish& finish : std::as_const(entry->finishes))
                if (finish)
                    finish({status, {}});
    });
}
