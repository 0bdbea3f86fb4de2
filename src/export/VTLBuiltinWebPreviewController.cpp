#include "export/VTLBuiltinWebPreviewController.h"

#include "export/VTLPreviewAnnouncement.h"
#include "foundation/VTLLog.h"

#include <QFile>
#include <QHostAddress>
#include <QUrl>

#include <civetweb.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kPreviewFileChunkSize = 64 * 1024;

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

    int answer(mg_connection* connection) const
    {
        const mg_request_info* info = mg_get_request_info(connection);
        if (!VTLPreviewIsLocalNetworkAddress(QString::fromLatin1(info->remote_addr)))
            return answerError(connection, 403);
        const QByteArray method(info->request_method ? info->request_method : "");
        if (method != "GET" && method != "HEAD")
            return answerError(connection, 405);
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

    // Everything is answered by the request callback; the server's own file handling (programs,
    // includes, listings, uploads) is never reached, and it has no folder to serve besides.
    const QByteArray ports = m_listeningPorts.toUtf8();
    const char* options[] = {"listening_ports",  ports.constData(), "num_threads",   "4",
                             "request_timeout_ms", "10000",         "enable_directory_listing", "no",
                             "enable_keep_alive", "no",             "decode_url",    "no",
                             "max_request_size", "8192",            nullptr};
    mg_callbacks callbacks = {};
    callbacks.begin_request = &previewBeginRequest;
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
        mg_stop(m_context);  // joins the server's threads: the port is closed when it returns
        m_context = nullptr;
    }
    return true;
}

bool VTLPreviewIsLocalNetworkAddress(const QString& address)
{
    QHostAddress host(address);
    if (host.isNull())
        return false;
    bool isMapped = false;
    const quint32 mapped = host.toIPv4Address(&isMapped);
    if (isMapped)
        host = QHostAddress(mapped);
    if (host.isLoopback() || host.isLinkLocal())
        return true;
    if (host.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 value = host.toIPv4Address();
        return (value >> 24) == 10 || (value >> 20) == ((172u << 4) | 1u) || (value >> 16) == ((192u << 8) | 168u);
    }
    return host.isUniqueLocalUnicast() || host.isSiteLocal();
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
