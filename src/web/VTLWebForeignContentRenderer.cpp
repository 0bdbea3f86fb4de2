#include "web/VTLWebForeignContentRenderer.h"

#include "foundation/VTLLog.h"
#include "web/VTLWebForeignContentProtocol.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// A helper that does not say it is ready within this time is killed.
constexpr int kForeignHelperStartLimitMilliseconds = 15000;
// After a helper failed to start, no new one is tried for this long.
constexpr qint64 kForeignHelperRetryMilliseconds = 10000;
// Snapshots and outcomes kept (cost: bytes of the image, 1 for a page that did not finish).
constexpr int kForeignCacheCostLimit = 128 * 1024 * 1024;

QString& foreignHelperPathOverride()
{
    static QString path;
    return path;
}

QByteArray foreignPageDigest(const VTLWebForeignContentPage& page)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(page.size.width()) + 'x' + QByteArray::number(page.size.height()) + '\n');
    hash.addData(page.baseURL.toEncoded() + '\n');
    for (const QString& root : page.readableRoots)
        hash.addData(root.toUtf8() + '\n');
    hash.addData(page.html);
    return hash.result();
}

}  // namespace

struct VTLWebForeignContentRenderer::Entry
{
    QByteArray digest;
    QStringList keys;
    VTLWebForeignContentPage page;
    QList<Finish> finishes;
    quint64 ticket = 0;
};

struct VTLWebForeignContentRenderer::Helper
{
    QProcess* process = nullptr;
    std::shared_ptr<QTemporaryDir> folder;
    VTLForeignContentFrameReader reader{kVTLForeignContentMaximumAnswerBytes};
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

VTLWebForeignContentRenderer::VTLWebForeignContentRenderer(QObject* parent) : QObject(parent), m_deadline(new QTimer(this))
{
    m_cache.setMaxCost(kForeignCacheCostLimit);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        if (m_helper && !m_helper->ready) {
            VTLLog(QStringLiteral("The rendering helper did not start"));
            stopHelper();
            failQueue(VTLWebForeignContentResult::Status::Unavailable);
            return;
        }
        VTLLog(QStringLiteral("A page's code did not finish within %@ ms; its rendering helper is stopped"),
               QString::number(kVTLForeignContentDeadlineMilliseconds));
        stopHelper();
    });
}

VTLWebForeignContentRenderer::~VTLWebForeignContentRenderer()
{
    m_queue.clear();
    m_current.reset();
    stopHelper();
    // Killed helpers not yet reaped: reaped here, as their QProcess goes with this object.
    for (QProcess* process : findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly)) {
        process->disconnect();
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
}

qint64 VTLWebForeignContentRenderer::helperProcessId() const
{
    return m_helper && m_helper->process ? m_helper->process->processId() : 0;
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
    const VTLWebForeignContentResult* cached = m_cache.object(foreignPageDigest(page));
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
    const QByteArray digest = foreignPageDigest(page);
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
    ++m_startCount;
    const QString program = helperProgramPath();
    auto helper = std::make_unique<Helper>();
    helper->folder = std::make_shared<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("vantolo-render-XXXXXX")));
    if (!QFileInfo(program).isExecutable() || !helper->folder->isValid()) {
        VTLLog(QStringLiteral("The rendering helper %@ cannot be started"), program);
        failQueue(VTLWebForeignContentResult::Status::Unavailable);
        return;
    }
    // The helper's start-up writes (font and engine caches) land in its own folder; afterwards
    // its filter lets it write nowhere.
    const QString home = helper->folder->path();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "TMPDIR", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
        environment.insert(QLatin1String(name), home);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    auto* process = new QProcess(this);
    helper->process = process;
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(home);
    process->setProgram(program);
    process->setStandardErrorFile(QProcess::nullDevice());
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        if (m_helper && m_helper->process == process)
            helperOutput();
    });
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, [this, process] {
        if (m_helper && m_helper->process == process)
            helperEnded();
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && m_helper && m_helper->process == process)
            helperEnded();
    });
    m_helper = std::move(helper);
    m_deadline->start(kForeignHelperStartLimitMilliseconds);
    process->start(QIODevice::ReadWrite);
}

void VTLWebForeignContentRenderer::sendNext()
{
    if (!m_helper || !m_helper->ready || m_current || m_queue.isEmpty())
        return;
    m_current = m_queue.takeFirst();
    m_current->ticket = m_nextTicket++;
    VTLForeignContentRequest request;
    request.ticket = m_current->ticket;
    request.size = m_current->page.size;
    request.baseURL = m_current->page.baseURL;
    request.readableRoots = m_current->page.readableRoots;
    request.html = m_current->page.html;
    ++m_sentCount;
    m_helper->process->write(VTLForeignContentEncodeRequest(request));
    m_deadline->start(kVTLForeignContentDeadlineMilliseconds);
}

void VTLWebForeignContentRenderer::helperOutput()
{
    m_helper->reader.append(m_helper->process->readAllStandardOutput());
    QByteArray payload;
    while (m_helper && m_helper->reader.takeFrame(&payload)) {
        const auto answer = VTLForeignContentDecodeAnswer(payload);
        if (answer && answer->kind == VTLForeignContentAnswer::Kind::Ready && !m_helper->ready) {
            m_helper->ready = true;
            m_deadline->stop();
            sendNext();
            continue;
        }
        if (!answer || answer->kind == VTLForeignContentAnswer::Kind::Ready || !m_current || answer->ticket != m_current->ticket
            || (answer->kind == VTLForeignContentAnswer::Kind::Snapshot && answer->image.size() != m_current->page.size)) {
            VTLLog(QStringLiteral("The rendering helper broke its channel and is stopped"));
            stopHelper();
            return;
        }
        m_deadline->stop();
        const std::shared_ptr<Entry> entry = std::move(m_current);
        m_current.reset();
        if (answer->kind == VTLForeignContentAnswer::Kind::Snapshot)
            finishEntry(entry, {VTLWebForeignContentResult::Status::Rendered, answer->image}, true);
        else
            finishEntry(entry, {VTLWebForeignContentResult::Status::DidNotFinish, {}}, true);
        sendNext();
    }
    if (m_helper && m_helper->reader.isBroken()) {
        VTLLog(QStringLiteral("The rendering helper sent an answer over its size limit and is stopped"));
        stopHelper();
    }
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
    if (m_helper) {
        std::unique_ptr<Helper> helper = std::move(m_helper);
        QProcess* process = helper->process;
        process->disconnect(this);
        // The temporary folder goes once the process is gone.
        connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process, [process, folder = helper->folder] { process->deleteLater(); });
        if (process->state() == QProcess::NotRunning)
            process->deleteLater();
        else
            process->kill();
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
