#include "export/VTLBuiltinWebPreviewController.h"

#include "export/VTLPreviewAnnouncement.h"
#include "foundation/VTLLog.h"

#include "foundation/VTLResources.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QNetworkInterface>
#include <QSet>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <civetweb.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kPreviewFileChunkSize = 64 * 1024;
// A few tablets open six connections each; a connection that sends no complete request within the
// time-out is cut, and a peer holds at most a few workers, so the others always find one free.
const char kPreviewWorkerThreads[] = "48";
const char kPreviewRequestTimeoutMs[] = "2000";
const int kPreviewConnectionsPerPeer = 12;
// The computer's addresses are read again for a refused peer, at most this often (a network
// joined during the preview).
const qint64 kPreviewAddressRefreshMs = 2000;

// Closes a descriptor when it goes out of scope.
class ScopedDescriptor
{
public:
    explicit ScopedDescriptor(int fd = -1) : m_fd(fd) {}
    ~ScopedDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ScopedDescriptor(const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Opens `name` in the folder `parent` without following a link; -1 unless it is of the wanted kind.
int openBelow(int parent, const QString& name, bool folder)
{
    const QByteArray bytes = QFile::encodeName(name);
    int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    if (folder)
        flags |= O_DIRECTORY;
    const int fd = ::openat(parent, bytes.constData(), flags);
    if (fd < 0)
        return -1;
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || (folder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int answerError(mg_connection* connection, int status)
{
    const char* text = status == 400   ? "Bad Request"
                       : status == 403 ? "Forbidden"
                       : status == 405 ? "Method Not Allowed"
                       : status == 404 ? "Not Found"
                                       : "Internal Server Error";
    if (status == 405)
        mg_printf(connection,
                  "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, HEAD\r\nContent-Type: text/plain\r\n"
                  "Content-Length: 18\r\nConnection: close\r\n\r\nMethod Not Allowed");
    else
        mg_send_http_error(connection, status, "%s", text);
    return status;
}

QHostAddress plainAddress(const QHostAddress& address)
{
    bool isMapped = false;
    const quint32 mapped = address.toIPv4Address(&isMapped);
    QHostAddress plain = isMapped ? QHostAddress(mapped) : address;
    plain.setScopeId(QString());
    return plain;
}

QString plainAddressText(const QString& address)
{
    return plainAddress(QHostAddress(address)).toString();
}

int portOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return -1;
}

QString percentEncodedPath(const QStringList& names, bool folder)
{
    QString path;
    for (const QString& name : names)
        path += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(name));
    if (folder)
        path += QLatin1Char('/');
    return path;
}

} // namespace

struct VTLBuiltinWebPreviewController::ServedFolder
{
    QString root;             // the base path
    QStringList previewNames; // the relative path's names: every request lies below them
    int port = -1;
    std::function<QList<QNetworkAddressEntry>()> addressLookup;
    std::function<QString()> hostNameLookup;
    std::function<void(const QString&, VTLPreviewRefusal)> refused;  // from the server's threads

    mutable QMutex lock;
    mutable QList<QNetworkAddressEntry> entries;
    mutable qint64 entriesRead = -1;
    mutable QMutex nameLock;  // held while the name is looked up, which may take a moment
    mutable bool hostNameRead = false;
    mutable QString hostName;
    mutable QSet<QPair<QString, int>> answering;
    mutable QSet<QPair<QString, int>> reported;

    QList<QNetworkAddressEntry> localEntries(bool again) const
    {
        QMutexLocker locker(&lock);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (entriesRead < 0 || (again && now - entriesRead >= kPreviewAddressRefreshMs)) {
            entries = addressLookup ? addressLookup() : VTLPreviewLocalAddressEntries();
            entriesRead = now;
        }
        return entries;
    }
    QString announcedHostName() const
    {
        QMutexLocker locker(&nameLock);
        if (!hostNameRead) {
            hostName = hostNameLookup ? hostNameLookup() : VTLPreviewLocalHostName();
            hostNameRead = true;
        }
        return hostName;
    }

    int refuse(mg_connection* connection, const QString& peer, VTLPreviewRefusal why) const
    {
        bool first = false;
        {
            QMutexLocker locker(&lock);
            if (reported.size() < 256) {
                const auto key = qMakePair(peer, int(why));
                first = !reported.contains(key);
                reported.insert(key);
            }
        }
        if (first && refused)
            refused(peer, why);
        return answerError(connection, 403);
    }

    // The connections whose request is being answered (peer address and port): never cut.
    void beginAnswering(const QPair<QString, int>& connection) const
    {
        QMutexLocker locker(&lock);
        answering.insert(connection);
    }
    void endAnswering(const QPair<QString, int>& connection) const
    {
        QMutexLocker locker(&lock);
        answering.remove(connection);
    }
    bool isAnswering(const QPair<QString, int>& connection) const
    {
        QMutexLocker locker(&lock);
        return answering.contains(connection);
    }

    int answer(mg_connection* connection) const
    {
        const mg_request_info* info = mg_get_request_info(connection);
        const QString peerText = QString::fromLatin1(info->remote_addr);
        const QPair<QString, int> key(plainAddressText(peerText), info->remote_port);
        beginAnswering(key);
        const int status = answerAdmitted(connection, info, peerText);
        endAnswering(key);
        return status;
    }

    int answerAdmitted(mg_connection* connection, const mg_request_info* info, const QString& peerText) const
    {
        const QHostAddress peer(peerText);
        if (VTLPreviewPeerAdmission(peer, localEntries(false)) != VTLPreviewRefusal::None &&
            VTLPreviewPeerAdmission(peer, localEntries(true)) != VTLPreviewRefusal::None)
            return refuse(connection, peerText, VTLPreviewRefusal::OffNetwork);
        const QByteArray method(info->request_method ? info->request_method : "");
        if (method != "GET" && method != "HEAD")
            return answerError(connection, 405);
        const char* hostHeader = mg_get_header(connection, "Host");
        const QByteArray host(hostHeader ? hostHeader : "");
        if (!VTLPreviewHostIsServer(host, port, localEntries(false), QString()) &&
            !VTLPreviewHostIsServer(host, port, localEntries(false), announcedHostName()))
            return refuse(connection, peerText, VTLPreviewRefusal::ForeignHost);
        QStringList names;
        bool folder = false;
        int status = 400;
        if (!VTLPreviewRequestPathNames(QByteArray(info->request_uri ? info->request_uri : ""), &names, &folder, &status))
            return answerError(connection, status);
        if (names.mid(0, previewNames.size()) != previewNames)
            return answerError(connection, 404);

        ScopedDescriptor current(::open(QFile::encodeName(root).constData(),
                                        O_RDONLY | O_CLOEXEC | O_DIRECTORY | O_NOFOLLOW));
        for (int i = 0; current.get() >= 0 && i + 1 < names.size(); ++i)
            current.reset(openBelow(current.get(), names[i], true));
        if (current.get() < 0 || names.isEmpty())
            return answerError(connection, 404);
        ScopedDescriptor item(openBelow(current.get(), names.last(), folder));
        if (item.get() < 0 && !folder) {
            // A folder named without its slash: the browser is sent to it, so relative links work.
            ScopedDescriptor named(openBelow(current.get(), names.last(), true));
            if (named.get() < 0)
                return answerError(connection, 404);
            mg_send_http_redirect(connection, percentEncodedPath(names, true).toUtf8().constData(), 301);
            return 301;
        }
        if (folder) {
            // A folder is its index page; it is never listed.
            if (item.get() < 0)
                return answerError(connection, 404);
            const int index = openBelow(item.get(), QStringLiteral("index.html"), false);
            item.reset(index);
            if (item.get() < 0)
                return answerError(connection, 404);
            names.append(QStringLiteral("index.html"));
        }
        struct stat status_ = {};
        if (::fstat(item.get(), &status_) != 0)
            return answerError(connection, 404);
        const QByteArray fileName = QFile::encodeName(names.last());
        mg_printf(connection,
                  "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %lld\r\nCache-Control: no-cache\r\n"
                  "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n",
                  mg_get_builtin_mime_type(fileName.constData()), static_cast<long long>(status_.st_size));
        if (method == "HEAD")
            return 200;
        QByteArray buffer(kPreviewFileChunkSize, Qt::Uninitialized);
        long long left = status_.st_size;
        while (left > 0) {
            const ssize_t got = ::read(item.get(), buffer.data(), size_t(qMin<long long>(left, buffer.size())));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0 || mg_write(connection, buffer.constData(), size_t(got)) != int(got))
                break;  // a file that shrank or a peer that left: the connection closes short
            left -= got;
        }
        return 200;
    }
};

namespace {

const VTLBuiltinWebPreviewController::ServedFolder* servedFolderOf(const mg_connection* connection)
{
    return static_cast<const VTLBuiltinWebPreviewController::ServedFolder*>(mg_get_user_data(mg_get_context(connection)));
}


// The server tells nothing about a connection before its request has been read. So when a worker
// takes a new one, the server's sockets are counted per peer address; a peer over its share loses
// the connections that wait for a request with nothing to read (idle or slow ones), shut down so
// their workers are free at once. Connections being answered are never cut.
void limitConnectionsPerPeer(const VTLBuiltinWebPreviewController::ServedFolder& served)
{
    struct PeerSocket
    {
        int fd;
        int port;
    };
    // One count at a time: another worker's duplicates would be counted as sockets of their own.
    static std::mutex counting;
    const std::lock_guard guard(counting);
    QHash<QString, QList<PeerSocket>> sockets;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return;
    // Other threads close and open descriptors meanwhile: a number read here may name another file
    // a moment later. Each socket is therefore held by a duplicate of our own, read and shut down
    // through it, so that only the very socket that was looked at is ever shut down.
    // The numbers are read first: the duplicates made below must not turn up in the listing.
    std::vector<int> numbers;
    while (const dirent* entry = ::readdir(fds)) {
        bool number = false;
        const int fd = QByteArray(entry->d_name).toInt(&number);
        if (number && fd != ::dirfd(fds))
            numbers.push_back(fd);
    }
    ::closedir(fds);
    std::vector<int> held;
    for (const int fd : numbers) {
        sockaddr_storage remote = {}, local = {};
        socklen_t remoteLength = sizeof remote, localLength = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 || portOf(local) != served.port)
            continue;
        const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (own < 0)
            continue;
        held.push_back(own);
        localLength = sizeof local;
        if (::getsockname(own, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 || portOf(local) != served.port ||
            ::getpeername(own, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0)
            continue;
        sockets[plainAddress(QHostAddress(reinterpret_cast<const sockaddr*>(&remote))).toString()].append({own, portOf(remote)});
    }
    for (auto it = sockets.cbegin(); it != sockets.cend(); ++it) {
        int excess = int(it.value().size()) - kPreviewConnectionsPerPeer;
        for (const PeerSocket& socket : it.value()) {
            if (excess <= 0)
                break;
            int pending = 0;
            if (served.isAnswering({it.key(), socket.port}) || ::ioctl(socket.fd, FIONREAD, &pending) != 0 || pending > 0)
                continue;
            ::shutdown(socket.fd, SHUT_RDWR);
            --excess;
        }
    }
    for (const int own : held)
        ::close(own);
}

int previewInitConnection(const mg_connection* connection, void**)
{
    if (const auto* served = servedFolderOf(connection))
        limitConnectionsPerPeer(*served);
    return 0;
}

int previewBeginRequest(mg_connection* connection)
{
    const mg_request_info* info = mg_get_request_info(connection);
    const auto* served = static_cast<const VTLBuiltinWebPreviewController::ServedFolder*>(info->user_data);
    return served ? served->answer(connection) : answerError(connection, 404);
}

int previewHTTPError(mg_connection*, int status, const char*)
{
    VTLSystemLog(QStringLiteral("error %1").arg(status));
    return 1;  // the server answers with the status
}

int previewLogMessage(const mg_connection*, const char* message)
{
    VTLLog(QStringLiteral("Preview server: %@"), QString::fromUtf8(message));
    return 1;
}

} // namespace

VTLBuiltinWebPreviewController::VTLBuiltinWebPreviewController(QObject* parent) : QObject(parent) {}

VTLBuiltinWebPreviewController::~VTLBuiltinWebPreviewController()
{
    finishLinkLocalPreview();
}

bool VTLBuiltinWebPreviewController::beginLinkLocalPreviewWithExportBasePath(const QString& basePath,
                                                                             const QString& relativePath)
{
    if (basePath.isEmpty() || relativePath.isEmpty() || m_context || m_served)
        return false;
    m_basePath = basePath;
    m_relativePath = relativePath;
    m_served = std::make_unique<ServedFolder>();
    m_served->root = basePath;
    m_served->previewNames = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    m_served->addressLookup = m_addressLookup;
    m_served->hostNameLookup = m_hostNameLookup;
    // Reported on the main thread, once per peer and reason; nothing once the controller is gone.
    m_served->refused = [this](const QString& peer, VTLPreviewRefusal why) {
        QMetaObject::invokeMethod(this, [this, peer, why] {
            const QString reason = VTLLocalizedString(why == VTLPreviewRefusal::OffNetwork
                                                          ? QStringLiteral("BuiltinWebPreviewPeerOffNetwork")
                                                          : QStringLiteral("BuiltinWebPreviewPeerForeignHost"),
                                                      QStringLiteral("DocumentLocalizable"));
            emit peerRefused(peer, reason);
        }, Qt::QueuedConnection);
    };

    // Everything is answered by the request callback; the server's own file handling (programs,
    // includes, listings, uploads) is never reached, and it has no folder to serve besides.
    const QByteArray ports = m_listeningPorts.toUtf8();
    const char* options[] = {"listening_ports",  ports.constData(),         "num_threads",   kPreviewWorkerThreads,
                             "request_timeout_ms", kPreviewRequestTimeoutMs, "enable_directory_listing", "no",
                             "enable_keep_alive", "no",                     "decode_url",    "no",
                             "max_request_size", "8192",                    nullptr};
    mg_callbacks callbacks = {};
    callbacks.begin_request = &previewBeginRequest;
    callbacks.init_connection = &previewInitConnection;
    callbacks.http_error = &previewHTTPError;
    callbacks.log_message = &previewLogMessage;
    m_context = mg_start(&callbacks, m_served.get(), options);
    mg_server_port serverPort = {};
    serverPort.port = -1;
    serverPort.is_ssl = -1;
    if (!m_context || mg_get_server_ports(m_context, 1, &serverPort) < 1 || serverPort.port <= 0) {
        VTLLog(QStringLiteral("The preview server could not be started on %@."), m_listeningPorts);
        if (m_context)
            mg_stop(m_context);
        m_context = nullptr;
        emit didFailToStart();
        return false;
    }
    m_port = serverPort.port;
    m_served->port = m_port;
    emit willBeginPublishing(m_port);
    if (!m_context)
        return false;  // the preview was ended by a receiver of the signal
    if (m_announces) {
        m_announcement = std::make_unique<VTLPreviewAnnouncement>(m_port, m_relativePath, m_previewName);
        connect(m_announcement.get(), &VTLPreviewAnnouncement::published, this,
                &VTLBuiltinWebPreviewController::didBeginPublishing);
        connect(m_announcement.get(), &VTLPreviewAnnouncement::failed, this,
                &VTLBuiltinWebPreviewController::didFailToPublish);
        m_announcement->publish();
    }
    return true;
}

bool VTLBuiltinWebPreviewController::finishLinkLocalPreview()
{
    m_announcement.reset();
    if (m_context) {
        // The stop joins the server's threads, so the port is closed when it returns. The
        // listener notices the stop only between connections or after its poll's time-out
        // (seconds): connections made here wake it at once.
        std::atomic<bool> stopped{false};
        mg_context* context = m_context;
        // The first address the server listens on, where it names one; else loopback.
        QString first = m_listeningPorts.section(QLatin1Char(','), 0, 0).trimmed();
        first = first.left(first.lastIndexOf(QLatin1Char(':')));
        first.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        QHostAddress wakeAddress(first);
        if (wakeAddress.isNull() || wakeAddress.isEqual(QHostAddress::AnyIPv4) || wakeAddress.isEqual(QHostAddress::AnyIPv6))
            wakeAddress = QHostAddress(QHostAddress::LocalHost);
        std::thread stopper([context, &stopped] {
            mg_stop(context);
            stopped = true;
        });
        while (!stopped) {
            QTcpSocket wake;
            wake.connectToHost(wakeAddress, quint16(m_port));
            wake.waitForConnected(50);
            wake.abort();
            if (!stopped)
                QThread::msleep(5);
        }
        stopper.join();
        m_context = nullptr;
    }
    return true;
}

void VTLBuiltinWebPreviewController::setLocalNetworkLookups(std::function<QList<QNetworkAddressEntry>()> addresses,
                                                            std::function<QString()> hostName)
{
    m_addressLookup = std::move(addresses);
    m_hostNameLookup = std::move(hostName);
}

VTLPreviewRefusal VTLPreviewPeerAdmission(const QHostAddress& peer, const QList<QNetworkAddressEntry>& local)
{
    const QHostAddress address = plainAddress(peer);
    if (address.isNull())
        return VTLPreviewRefusal::OffNetwork;
    if (address.isLoopback())
        return VTLPreviewRefusal::None;
    for (const QNetworkAddressEntry& entry : local) {
        const QHostAddress own = plainAddress(entry.ip());
        if (own.isNull() || own.protocol() != address.protocol())
            continue;
        if (own == address || (entry.prefixLength() > 0 && address.isInSubnet(own, entry.prefixLength())))
            return VTLPreviewRefusal::None;
    }
    return VTLPreviewRefusal::OffNetwork;
}

bool VTLPreviewHostIsServer(const QByteArray& host, int port, const QList<QNetworkAddressEntry>& local,
                            const QString& announcedHostName)
{
    QByteArray name = host.trimmed();
    QByteArray portText;
    if (name.startsWith('[')) {
        const int end = name.indexOf(']');
        if (end < 0)
            return false;
        portText = name.mid(end + 1);
        name = name.mid(1, end - 1);
        if (!portText.isEmpty() && !portText.startsWith(':'))
            return false;
    } else if (const int colon = name.indexOf(':'); colon >= 0) {
        portText = name.mid(colon);
        name = name.left(colon);
    }
    if (!portText.isEmpty() && portText.mid(1) != QByteArray::number(port))
        return false;
    if (name.endsWith('.'))
        name.chop(1);
    if (name.isEmpty())
        return false;
    const QString text = QString::fromLatin1(name).toLower();
    if (text == QLatin1String("localhost"))
        return true;
    QString announced = announcedHostName.toLower();
    if (announced.endsWith(QLatin1Char('.')))
        announced.chop(1);
    if (!announced.isEmpty() && text == announced)
        return true;
    // Only the address's own spelling: "2130706433" or "127.1" are names a resolver may read
    // as an address, never what a link of ours says.
    const QHostAddress address(text);
    if (address.isNull() || (address.protocol() == QAbstractSocket::IPv4Protocol && address.toString() != text))
        return false;
    if (plainAddress(address).isLoopback())
        return true;
    for (const QNetworkAddressEntry& entry : local)
        if (plainAddress(entry.ip()) == plainAddress(address))
            return true;
    return false;
}

QList<QNetworkAddressEntry> VTLPreviewLocalAddressEntries()
{
    QList<QNetworkAddressEntry> entries;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces())
        if (interface.flags().testFlag(QNetworkInterface::IsUp))
            entries += interface.addressEntries();
    return entries;
}

bool VTLPreviewRequestPathNames(const QByteArray& target, QStringList* names, bool* folder, int* status)
{
    names->clear();
    *folder = false;
    *status = 400;
    QByteArray path = target;
    const int query = path.indexOf('?');
    if (query >= 0)
        path.truncate(query);
    // Origin form only: "/..." and not "//host/...".
    if (!path.startsWith('/') || path.startsWith("//"))
        return false;
    const QList<QByteArray> parts = path.mid(1).split('/');
    for (int i = 0; i < parts.size(); ++i) {
        const QByteArray& part = parts[i];
        if (part.isEmpty()) {
            if (i + 1 == parts.size() && i > 0) {
                *folder = true;
                break;
            }
            if (parts.size() == 1)
                break;  // "/": the server's root, which is nobody's preview
            names->clear();
            return false;
        }
        const QByteArray decoded = QByteArray::fromPercentEncoding(part);
        const QString name = QString::fromUtf8(decoded);
        bool plain = name.toUtf8() == decoded && !name.startsWith(QLatin1Char('.'));
        for (const QChar c : name)
            plain = plain && c.unicode() >= 0x20 && c.unicode() != 0x7f && c != QLatin1Char('/') &&
                    c != QLatin1Char('\\') && c != QChar::ReplacementCharacter;
        if (!plain) {
            names->clear();
            return false;
        }
        names->append(name);
    }
    *status = 0;
    return true;
}
