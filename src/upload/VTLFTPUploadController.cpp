#include "upload/VTLFTPUploadController.h"

#include "foundation/VTLThreadSafeObjectPool.h"
#include "upload/VTLServerFavsManager.h"
#include "upload/VTLUploadDestinationDescriptor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSet>
#include <QSaveFile>
#include <QUrl>

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {
// Listings above this size are refused: a hostile server must not fill the memory.
constexpr qsizetype kFTPMaxListingBytes = 32 * 1024 * 1024;

std::once_flag ftpCurlInitOnce;

struct FTPBuffer
{
    QByteArray data;
    QByteArray raw;  // as the server sent it (listings)
    bool overflow = false;
};

// Listings come in ASCII mode, where curl turns every lone CR into a line end: a name holding
// one would be cut into a shorter name (acted on as that other file) and a stray line. The bytes
// as they came are kept from curl's debug stream instead.
int ftpKeepRawListing(CURL*, curl_infotype type, char* data, size_t size, void* userdata)
{
    auto* buffer = static_cast<FTPBuffer*>(userdata);
    if (type == CURLINFO_DATA_IN && buffer->raw.size() + qsizetype(size) <= kFTPMaxListingBytes)
        buffer->raw.append(data, qsizetype(size));
    return 0;
}

size_t ftpAppendToBuffer(char* ptr, size_t size, size_t n, void* userdata)
{
    auto* buffer = static_cast<FTPBuffer*>(userdata);
    if (buffer->data.size() + qsizetype(size * n) > kFTPMaxListingBytes) {
        buffer->overflow = true;
        return 0;
    }
    buffer->data.append(ptr, qsizetype(size * n));
    return size * n;
}

size_t ftpReadFromFile(char* ptr, size_t size, size_t n, void* userdata)
{
    const qint64 got = static_cast<QFile*>(userdata)->read(ptr, qint64(size * n));
    return got < 0 ? CURL_READFUNC_ABORT : size_t(got);
}

struct FTPDownload
{
    QSaveFile* file = nullptr;
    qint64 written = 0;
    qint64 maximum = -1;  // < 0: no limit
    bool tooLarge = false;
};

// Answering fewer bytes than given stops the transfer.
size_t ftpWriteToFile(char* ptr, size_t size, size_t n, void* userdata)
{
    auto* download = static_cast<FTPDownload*>(userdata);
    const qint64 length = qint64(size * n);
    if (download->maximum >= 0 && download->written + length > download->maximum) {
        download->tooLarge = true;
        return 0;
    }
    if (download->file->write(ptr, length) != length)
        return 0;
    download->written += length;
    return size_t(length);
}

// A file is tried this often when the server refuses it for a passing reason.
constexpr int kFTPTransferAttempts = 3;

// A refusal that may pass: a 4xx reply (425 no data connection, for instance when the server's
// passive ports are all taken; 421 too many sessions; 426 transfer aborted; 450/451 busy or
// local error), or a data or control connection that could not be made or broke. Time limits
// are not retried: each already waited its full span.
bool ftpIsTransient(int rc, long reply)
{
    if (reply >= 400 && reply < 500)
        return true;
    switch (rc) {
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_COULDNT_CONNECT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return true;
    default:
        return false;
    }
}

struct FTPUploadProgress
{
    VTLUploadController* controller = nullptr;
    curl_off_t reported = 0;
};

// Called by curl many times a second, and about once a second while nothing moves: a non-zero
// answer ends the request at once (Cancel must not wait out a stalled server).
int ftpUploadProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow)
{
    auto* p = static_cast<FTPUploadProgress*>(userdata);
    if (ulnow > p->reported) {
        p->controller->reportUploadedBytes(int64_t(ulnow - p->reported));
        p->reported = ulnow;
    }
    return p->controller->isStopped() ? 1 : 0;
}

int ftpCancelCheck(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<VTLUploadController*>(userdata)->isStopped() ? 1 : 0;
}

// Unix permission text ("drwxr-x---") to mode bits without the type.
int ftpModeFromPermissions(const QByteArray& p)
{
    int mode = 0;
    for (int i = 0; i < 9 && i + 1 < p.size(); ++i)
        if (p[i + 1] != '-')
            mode |= 1 << (8 - i);
    return mode;
}

bool ftpSetName(const QString& name, QVariantMap* entry)
{
    if (!VTLUploadControllerIsSafeListedName(name))
        return false;
    entry->insert(kVTLUploadControllerListingFileNameKey, name);
    return true;
}
} // namespace

bool VTLFTPParseListingLine(const QByteArray& rawLine, bool mlsd, QVariantMap* entry, QString* linkTarget)
{
    // Only the line's own end goes: a name ending in a bare CR keeps it and is refused, rather
    // than showing (and being acted on) as the name without it.
    QByteArray line = rawLine;
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        return false;
    if (mlsd) {
        const int space = line.indexOf(' ');
        if (space < 0)
            return false;
        for (const QByteArray& fact : line.left(space).split(';')) {
            const int eq = fact.indexOf('=');
            if (eq < 0)
                continue;
            const QByteArray key = fact.left(eq).toLower();
            const QByteArray value = fact.mid(eq + 1);
            if (key == "type") {
                const QByteArray v = value.toLower();
                if (v == "cdir" || v == "pdir")
                    return false;
                entry->insert(kVTLUploadControllerListingFileTypeKey,
                              v == "dir" ? 4 : v.startsWith("os.unix=slink") || v.startsWith("os.unix=symlink") ? 10 : 8);
                if (v.startsWith("os.unix=slink:"))
                    *linkTarget = QString::fromUtf8(value.mid(14));
            } else if (key == "size") {
                entry->insert(kVTLUploadControllerListingFileSizeKey, value.toLongLong());
            } else if (key == "unix.mode") {
                entry->insert(kVTLUploadControllerListingFilePermissionsKey, value.toInt(nullptr, 8) & 07777);
            } else if (key == "unix.owner" || (key == "unix.uid" && !entry->contains(kVTLUploadControllerListingFileOwnerKey))) {
                entry->insert(kVTLUploadControllerListingFileOwnerKey, QString::fromUtf8(value));
            } else if (key == "unix.group" || (key == "unix.gid" && !entry->contains(kVTLUploadControllerListingFileGroupKey))) {
                entry->insert(kVTLUploadControllerListingFileGroupKey, QString::fromUtf8(value));
            } else if (key == "modify") {
                QDateTime d = QDateTime::fromString(QString::fromLatin1(value.left(14)), QStringLiteral("yyyyMMddHHmmss"));
                d.setTimeSpec(Qt::UTC);
                if (d.isValid())
                    entry->insert(kVTLUploadControllerListingFileModificationDateKey, d);
            }
        }
        return ftpSetName(QString::fromUtf8(line.mid(space + 1)), entry);
    }
    // DOS form: "01-31-24  10:30AM  <DIR>  name" or "... 1234 name".
    if (line.size() > 17 && QChar(line[0]).isDigit() && line[2] == '-') {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 4)
            return false;
        const bool dir = f[2] == "<DIR>";
        entry->insert(kVTLUploadControllerListingFileTypeKey, dir ? 4 : 8);
        if (!dir)
            entry->insert(kVTLUploadControllerListingFileSizeKey, f[2].toLongLong());
        QDateTime d = QDateTime::fromString(QString::fromLatin1(f[0] + ' ' + f[1]), QStringLiteral("MM-dd-yy hh:mmAP"));
        if (d.isValid()) {
            if (d.date().year() < 1970)
                d = d.addYears(100);
            entry->insert(kVTLUploadControllerListingFileModificationDateKey, d);
        }
        // The name is the rest of the line after the fourth field, spaces kept.
        int pos = 0;
        for (int field = 0; field < 3; ++field) {
            while (pos < line.size() && line[pos] == ' ')
                ++pos;
            while (pos < line.size() && line[pos] != ' ')
                ++pos;
        }
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        return ftpSetName(QString::fromUtf8(line.mid(pos)), entry);
    }
    // Unix form: "drwxr-xr-x 2 owner group 4096 Jan 31 12:00 name[ -> target]".
    const char kind = line[0];
    if (!QByteArray("-dlcbps").contains(kind))
        return false;
    int pos = 0;
    QList<QByteArray> fields;
    for (int field = 0; field < 8; ++field) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        const int start = pos;
        while (pos < line.size() && line[pos] != ' ')
            ++pos;
        if (start == pos)
            return false;
        fields.append(line.mid(start, pos - start));
    }
    if (pos >= line.size())
        return false;
    ++pos;
    QString name = QString::fromUtf8(line.mid(pos));
    const int type = kind == 'd' ? 4 : kind == 'l' ? 10 : 8;
    if (type == 10) {
        const int arrow = name.indexOf(QLatin1String(" -> "));
        if (arrow >= 0) {
            *linkTarget = name.mid(arrow + 4);
            name = name.left(arrow);
        }
    }
    entry->insert(kVTLUploadControllerListingFileTypeKey, type);
    entry->insert(kVTLUploadControllerListingFilePermissionsKey, ftpModeFromPermissions(fields[0]));
    entry->insert(kVTLUploadControllerListingFileOwnerKey, QString::fromUtf8(fields[2]));
    entry->insert(kVTLUploadControllerListingFileGroupKey, QString::fromUtf8(fields[3]));
    entry->insert(kVTLUploadControllerListingFileSizeKey, fields[4].toLongLong());
    const QLocale c = QLocale::c();
    const QString when = QString::fromLatin1(fields[5] + ' ' + fields[6] + ' ' + fields[7]);
    QDateTime d = c.toDateTime(when, QStringLiteral("MMM d yyyy"));
    if (!d.isValid()) {
        d = c.toDateTime(QString::number(QDate::currentDate().year()) + QLatin1Char(' ') + when,
                         QStringLiteral("yyyy MMM d hh:mm"));
        if (d.isValid() && d > QDateTime::currentDateTime().addDays(1))
            d = d.addYears(-1);
    }
    if (d.isValid())
        entry->insert(kVTLUploadControllerListingFileModificationDateKey, d);
    return ftpSetName(name, entry);
}

struct VTLFTPUploadController::Server
{
    QString host, user, password;
    uint64_t port = 21;
    // Decided by the login: TLS (AUTH TLS, then protected data connections) whenever the server
    // offers it; plain FTP only where the user agreed to send the password in clear.
    bool tls = true;
    // The fingerprint of the certificate the server is known by; empty while none is recorded.
    QString certificate;
    std::atomic<int> mlsd{-1};  // -1 not known yet, 0 LIST only, 1 MLSD
};

// An easy handle run through a multi handle of its own, which keeps the live connection between
// requests. Run by hand rather than by curl_easy_perform: the easy loop may sit a whole second in
// its poll before it opens a passive data connection, a second on every few files of an upload.
struct VTLFTPConnection
{
    VTLFTPConnection() : handle(curl_easy_init()), multi(curl_multi_init()) {}
    ~VTLFTPConnection()
    {
        if (handle)
            curl_easy_cleanup(handle);
        if (multi)
            curl_multi_cleanup(multi);
    }
    CURLcode perform()
    {
        if (curl_multi_add_handle(multi, handle) != CURLM_OK)
            return CURLE_FAILED_INIT;
        CURLcode result = CURLE_OK;
        int running = 1;
        while (running) {
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                result = CURLE_RECV_ERROR;
                break;
            }
            // Every wait is short; curl's own time limits still end a silent request.
            if (running && curl_multi_poll(multi, nullptr, 0, 10, nullptr) != CURLM_OK) {
                result = CURLE_RECV_ERROR;
                break;
            }
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left))
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
                result = message->data.result;
        curl_multi_remove_handle(multi, handle);
        return result;
    }
    CURL* handle = nullptr;
    CURLM* multi = nullptr;
    // Set for each request: the certificate the server must present (empty: any the authorities
    // accept). Left by the handshakes: the certificate seen last and whether it was another one.
    QString expectedCertificate;
    QString seenCertificate;
    bool certificateChanged = false;
};

namespace {
// SHA-256 of the certificate's DER bytes, in the form `openssl x509 -fingerprint -sha256` prints.
QString ftpCertificateFingerprint(X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!certificate || X509_digest(certificate, EVP_sha256(), digest, &length) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex(':').toUpper());
}

// Runs inside the handshake, before anything of the login is sent. The chain is still verified
// by curl afterwards (its result is left in the store); only a certificate other than the one the
// server is known by stops the handshake here.
int ftpCheckCertificate(X509_STORE_CTX* store, void* data)
{
    auto* c = static_cast<VTLFTPConnection*>(data);
    X509_verify_cert(store);
    c->seenCertificate = ftpCertificateFingerprint(X509_STORE_CTX_get0_cert(store));
    c->certificateChanged = !c->expectedCertificate.isEmpty() && c->seenCertificate != c->expectedCertificate;
    if (!c->certificateChanged)
        return 1;
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

CURLcode ftpSSLContext(CURL*, void* context, void* data)
{
    auto* ctx = static_cast<SSL_CTX*>(context);
    SSL_CTX_set_cert_verify_callback(ctx, ftpCheckCertificate, data);
    // Without it the library goes on after a refusal of the callback's.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    return CURLE_OK;
}
} // namespace

VTLFTPUploadController::VTLFTPUploadController()
{
    std::call_once(ftpCurlInitOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    automaticallyUpdatesStatusByFilesize = false;
    m_pool = std::make_unique<VTLThreadSafeObjectPool<std::shared_ptr<VTLFTPConnection>>>(
        [] {
            auto c = std::make_shared<VTLFTPConnection>();
            return c->handle && c->multi ? c : nullptr;
        },
        nullptr);
    m_pool->setCreateObjectsAutomatically(true);
    m_knownServersPath = defaultKnownServersPath();
}

VTLFTPUploadController::~VTLFTPUploadController() = default;

QString VTLFTPUploadController::defaultKnownServersPath()
{
    return VTLServerFavsManager::serverFavsFolder() + QStringLiteral("/ftp_servers");
}

namespace {
// One writer at a time within the process; the file is written aside, then renamed.
std::mutex ftpKnownServersMutex;
constexpr qint64 kFTPKnownServersMaxBytes = 4 * 1024 * 1024;

QString ftpServerKey(const QString& host, uint64_t port)
{
    return host.toLower() + QLatin1Char(':') + QString::number(qulonglong(port));
}

// A missing or damaged file knows no server.
QJsonObject ftpReadKnownServers(const QString& path)
{
    QFile file(path);
    if (file.size() > kFTPKnownServersMaxBytes || !file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.read(kFTPKnownServersMaxBytes)).object();
}

struct FTPKnownServer
{
    QString login;        // "tls", "clear" or empty (not known)
    QString certificate;  // for "tls": the certificate's fingerprint, when recorded
};

// An entry is "clear", "tls" (a server that spoke TLS before certificates were recorded) or
// {"login": "tls", "certificate": fingerprint}.
FTPKnownServer ftpKnownServer(const QString& path, const QString& host, uint64_t port)
{
    std::lock_guard<std::mutex> lock(ftpKnownServersMutex);
    const QJsonValue entry = ftpReadKnownServers(path).value(ftpServerKey(host, port));
    if (!entry.isObject())
        return {entry.toString(), QString()};
    return {entry[QLatin1String("login")].toString(), entry[QLatin1String("certificate")].toString()};
}
} // namespace

bool VTLFTPUploadController::rememberServer(const QString& knownServersPath, const QString& host, uint64_t port, bool tls,
                                            const QString& certificate)
{
    std::lock_guard<std::mutex> lock(ftpKnownServersMutex);
    QJsonObject known = ftpReadKnownServers(knownServersPath);
    if (tls && !certificate.isEmpty())
        known.insert(ftpServerKey(host, port),
                     QJsonObject{{QStringLiteral("login"), QStringLiteral("tls")}, {QStringLiteral("certificate"), certificate}});
    else
        known.insert(ftpServerKey(host, port), tls ? QStringLiteral("tls") : QStringLiteral("clear"));
    QDir().mkpath(QFileInfo(knownServersPath).path());
    QSaveFile file(knownServersPath);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(known).toJson(QJsonDocument::Indented)) >= 0
        && file.commit();
}

void VTLFTPUploadController::setTimeouts(long connectSeconds, long stallSeconds)
{
    m_connectTimeout = connectSeconds;
    m_stallTimeout = stallSeconds;
}

std::shared_ptr<VTLFTPConnection> VTLFTPUploadController::connection()
{
    auto c = m_pool->dequeueObject();
    if (!c || !m_server)
        return c;
    // Every operation starts from the same settings; the live connection itself is kept.
    CURL* h = c->handle;
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "ftp");
    const QByteArray user = m_server->user.toUtf8();
    const QByteArray pass = m_server->password.toUtf8();
    curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, pass.constData());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, m_connectTimeout);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, m_stallTimeout);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, m_stallTimeout);
    curl_easy_setopt(h, CURLOPT_FTP_USE_EPSV, 1L);
    // Explicit TLS for the control and the data connections, the certificate checked against the
    // system's authorities (peer and host verification stay at curl's defaults: on).
    curl_easy_setopt(h, CURLOPT_USE_SSL, long(m_server->tls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    curl_easy_setopt(h, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
    // Authorities named by OpenSSL's SSL_CERT_FILE (a company's, a test's), as the program's other
    // connections take them, in addition to the system's: curl keeps its folder of authorities
    // (CURLOPT_CAPATH) beside the file named here.
    const QByteArray extraAuthorities = qgetenv("SSL_CERT_FILE");
    if (!extraAuthorities.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, extraAuthorities.constData());
    // A server known by its certificate must present that one, on every connection of the run.
    c->expectedCertificate = m_server->certificate;
    c->certificateChanged = false;
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, ftpSSLContext);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, c.get());
    curl_easy_setopt(h, CURLOPT_PRIVATE, c.get());
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, ftpCancelCheck);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, static_cast<VTLUploadController*>(this));
    return c;
}

void VTLFTPUploadController::giveBack(const std::shared_ptr<VTLFTPConnection>& c)
{
    if (c)
        m_pool->enqueueObject(c);
}

namespace {
// ftp://host:port/ and the path: an absolute path starts with an encoded "/" so that it does not
// depend on the login folder; every component is percent-encoded.
QByteArray ftpURL(const QString& host, uint64_t port, const QString& path, bool directory)
{
    QByteArray url = "ftp://";
    url += host.contains(QLatin1Char(':')) ? ("[" + host.toUtf8() + "]") : QUrl::toAce(host);
    url += ":" + QByteArray::number(qulonglong(port)) + "/";
    QString p = path;
    if (p.startsWith(QLatin1Char('/'))) {
        url += "%2F";
        while (p.startsWith(QLatin1Char('/')))
            p.remove(0, 1);
    }
    QByteArrayList parts;
    for (const QString& component : p.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        parts.append(QUrl::toPercentEncoding(component));
    url += parts.join('/');
    if (directory && !url.endsWith('/'))
        url += '/';
    return url;
}
} // namespace

int VTLFTPUploadController::perform(const QString& path, bool directory, const std::function<void(CURL*)>& configure,
                                    const std::function<void(CURL*)>& afterwards)
{
    auto c = connection();
    if (!c)
        return CURLE_FAILED_INIT;
    const QByteArray url = ftpURL(m_server->host, m_server->port, path, directory);
    curl_easy_setopt(c->handle, CURLOPT_URL, url.constData());
    if (configure)
        configure(c->handle);
    const CURLcode rc = c->perform();
    if (afterwards)
        afterwards(c->handle);
    giveBack(c);
    return rc;
}


VTLError VTLFTPUploadController::loginError(int code, const QString& reason) const
{
    const QString host = m_server ? m_server->host : QString();
    switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
        return VTLError::genericErrorWithDescription(
            QStringLiteral("The certificate of the server \"%1\" could not be verified.").arg(host),
            (reason.isEmpty() ? QStringLiteral("It is not signed by an authority this system trusts, or it names another server.")
                              : reason)
                + QStringLiteral(" The connection was refused: someone may be posing as the server."));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return VTLError::genericErrorWithDescription(
            QStringLiteral("No encrypted connection could be made with the server \"%1\".").arg(host),
            reason.isEmpty() ? QStringLiteral("The encryption (TLS) could not be agreed.") : reason);
    case CURLE_COULDNT_RESOLVE_HOST:
        return VTLError::networkHostNotFoundErrorForHost(host);
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return VTLError::networkConnectionFailedErrorForHost(host, m_server ? int(m_server->port) : 0);
    case CURLE_LOGIN_DENIED:
        return VTLError::networkInvalidCredentialsErrorForHost(host);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return VTLError::networkConnectionClosedErrorForHost(host);
    case CURLE_WEIRD_SERVER_REPLY:
        return VTLError::genericErrorWithDescription(
            QStringLiteral("The server \"%1\" does not answer as an FTP server.").arg(host),
            QStringLiteral("Its answer on port %1 is not the FTP protocol. Check the port and the type of server.")
                .arg(m_server ? qulonglong(m_server->port) : 0));
    default:
        return VTLError::networkUnknownErrorForHost(host);
    }
}

namespace {
// The server's replies of the login, kept to tell a refusal of plain FTP from a wrong password.
size_t ftpKeepReplies(char* data, size_t size, size_t count, void* userdata)
{
    auto* replies = static_cast<QByteArray*>(userdata);
    if (replies->size() < 16384)
        replies->append(data, int(std::min<size_t>(size * count, 4096)));
    return size * count;
}

// Lines came, but none of them an FTP reply ("220 ..."): another kind of server on that port.
bool ftpRepliesAreNotFTP(const QByteArray& replies)
{
    static const QRegularExpression reply(QStringLiteral("(^|\\n)[1-5][0-9][0-9][ -]"));
    return !replies.trimmed().isEmpty() && !reply.match(QString::fromLatin1(replies)).hasMatch();
}

bool ftpRepliesAskForTLS(const QByteArray& replies)
{
    static const QRegularExpression asks(QStringLiteral("(^|\\n)(530|534|421|550)[ -].*(TLS|SSL|encrypt)"),
                                         QRegularExpression::CaseInsensitiveOption);
    return asks.match(QString::fromLatin1(replies)).hasMatch();
}
} // namespace

bool VTLFTPUploadController::checkCredentialsForUploadDestinationDescriptor(
    const std::shared_ptr<VTLUploadDestinationDescriptor>& destination, VTLError* error)
{
    VTLUploadController::checkCredentialsForUploadDestinationDescriptor(destination, error);
    if (!destination)
        return VTLUploadControllerRefuseArguments(error);
    auto server = std::make_shared<Server>();
    server->host = destination->hostname();
    // Without a user name the server is asked for an anonymous login; it decides.
    server->user = destination->username().isEmpty() ? QStringLiteral("anonymous") : destination->username();
    server->password = destination->password();
    server->port = destination->safePort();
    if (isStopped())  // the password's question was cancelled
        return false;
    // The host goes into a URL: anything beyond a name or an address would change where it leads.
    static const QRegularExpression hostPattern(QStringLiteral("^[^/@?#\\\\\\s\\[\\]%]+$"));
    if (!hostPattern.match(server->host).hasMatch()) {
        VTLError::set(error, VTLError::networkHostNotFoundErrorForHost(server->host));
        return false;
    }
    if (!VTLUploadControllerIsSafeRemotePath(server->user)
        || !VTLUploadControllerIsSafeRemotePath(server->password)) {
        VTLError::set(error, VTLError::networkInvalidCredentialsErrorForHost(server->host));
        return false;
    }
    m_server = server;
    // The check always logs in, with or without a password.
    QString entryPath;
    QString seenCertificate;
    bool certificateChanged = false;
    QByteArray replies;
    char reason[CURL_ERROR_SIZE] = {};
    auto login = [&] {
        replies.clear();
        reason[0] = 0;
        return perform(
            QString(), true,
            [&](CURL* h) {
                curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
                curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, ftpKeepReplies);
                curl_easy_setopt(h, CURLOPT_HEADERDATA, &replies);
                curl_easy_setopt(h, CURLOPT_ERRORBUFFER, reason);
                // A connection that refused encryption is never taken for the plain login.
                curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, server->tls ? 0L : 1L);
            },
            [&](CURL* h) {
                void* c = nullptr;
                if (curl_easy_getinfo(h, CURLINFO_PRIVATE, &c) == CURLE_OK && c) {
                    seenCertificate = static_cast<VTLFTPConnection*>(c)->seenCertificate;
                    certificateChanged = static_cast<VTLFTPConnection*>(c)->certificateChanged;
                }
                char* entry = nullptr;
                if (curl_easy_getinfo(h, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry)
                    entryPath = QString::fromUtf8(entry);
                curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, nullptr);
                curl_easy_setopt(h, CURLOPT_HEADERDATA, nullptr);
                curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
            });
    };
    const FTPKnownServer knownServer = ftpKnownServer(m_knownServersPath, server->host, server->port);
    const QString& known = knownServer.login;
    server->certificate = knownServer.certificate;
    int rc = login();
    // Another certificate than the one the server is known by, even one an authority signed, is
    // refused in the handshake, as a changed host key is: the login was never sent.
    if (certificateChanged) {
        VTLError::set(error, VTLError::genericErrorWithDescription(
                                 QStringLiteral("The server \"%1\" has changed its certificate.").arg(server->host),
                                 QStringLiteral("Its certificate was %1 and is now %2. Nothing was sent to it: someone may be "
                                                "posing as the server. If its certificate was replaced on purpose, remove "
                                                "the entry \"%3\" from the file \"%4\" and connect again.")
                                     .arg(knownServer.certificate, seenCertificate,
                                          ftpServerKey(server->host, server->port),
                                          QDir::toNativeSeparators(m_knownServersPath))));
        return false;
    }
    // The server refused AUTH TLS (and AUTH SSL) before anything else was sent.
    if (rc == CURLE_USE_SSL_FAILED) {
        if (known == QLatin1String("tls")) {
            VTLError::set(error, VTLError::genericErrorWithDescription(
                                     QStringLiteral("The server \"%1\" no longer offers encryption.").arg(server->host),
                                     QStringLiteral("It used an encrypted connection before and now refuses one: someone may be "
                                                    "posing as the server. The password was not sent.")));
            return false;
        }
        if (known != QLatin1String("clear")) {
            if (!m_clearLoginQuestion || isStopped() || !m_clearLoginQuestion(server->host, server->port)) {
                VTLError::set(error, isStopped() ? VTLError() : VTLError::genericErrorWithDescription(
                                         QStringLiteral("The server \"%1\" does not offer encryption.").arg(server->host),
                                         QStringLiteral("The password would travel over the network in clear. It was not sent: "
                                                        "the server is used only once you agree to that.")));
                return false;
            }
            rememberServer(m_knownServersPath, server->host, server->port, false);
        }
        server->tls = false;
        rc = login();
    }
    if (rc != CURLE_OK) {
        if (rc == CURLE_FAILED_INIT)
            VTLError::set(error, VTLError::networkConnectionFailedErrorForHost(server->host, int(server->port)));
        else if (rc != CURLE_ABORTED_BY_CALLBACK && ftpRepliesAreNotFTP(replies))
            VTLError::set(error, loginError(CURLE_WEIRD_SERVER_REPLY));
        else if (!server->tls && ftpRepliesAskForTLS(replies))
            VTLError::set(error, VTLError::genericErrorWithDescription(
                                     QStringLiteral("The server \"%1\" accepts only encrypted logins.").arg(server->host),
                                     QStringLiteral("It refused a login over plain FTP and asks for an encrypted connection (TLS).")));
        else
            VTLError::set(error, loginError(rc, QString::fromUtf8(reason)));
        return false;
    }
    // Once it spoke TLS, the server is never used in clear again.
    // and the certificate it first showed is the one it must show from then on.
    if (server->tls
        && (known != QLatin1String("tls") || (knownServer.certificate.isEmpty() && !seenCertificate.isEmpty())))
        rememberServer(m_knownServersPath, server->host, server->port, true, seenCertificate);
    if (!entryPath.isEmpty() && VTLUploadControllerIsSafeRemotePath(entryPath))
        registerRemoteWorkingDirectory(entryPath);
    VTLError::set(error, VTLError());
    return true;
}

bool VTLFTPUploadController::rawListing(const QString& path, VTLUploadListing* listing, QList<bool>* isLink,
                                        VTLError* error, bool showingLinks)
{
    const QString host = m_server ? m_server->host : QString();
    const VTLError failure = VTLError::networkRemoteFolderFailedToListForHost(host, path);
    if (!m_server || !VTLUploadControllerIsSafeRemotePath(path)) {
        VTLError::set(error, m_server ? failure : VTLError::genericErrorInternalWithInvalidArguments());
        return false;
    }
    FTPBuffer buffer;
    // MLSD often describes a link as what it leads to; walks that delete need LIST, which shows it.
    bool mlsd = m_server->mlsd != 0 && !showingLinks;
    int rc = CURLE_OK;
    for (;;) {
        buffer = FTPBuffer();
        rc = perform(path, true, [&](CURL* h) {
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, ftpAppendToBuffer);
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &buffer);
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, mlsd ? "MLSD" : nullptr);
            curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, ftpKeepRawListing);
            curl_easy_setopt(h, CURLOPT_DEBUGDATA, &buffer);
            curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
        }, [](CURL* h) { curl_easy_setopt(h, CURLOPT_VERBOSE, 0L); });
        if (rc == CURLE_FAILED_INIT)
            break;
        if (rc == CURLE_OK && mlsd)
            m_server->mlsd = 1;
        // A server without MLSD refuses it; the first refusal decides for the session.
        if (rc != CURLE_OK && mlsd && m_server->mlsd == -1 && !buffer.overflow) {
            mlsd = false;
            continue;
        }
        if (rc == CURLE_OK && !mlsd && !showingLinks)
            m_server->mlsd = 0;
        break;
    }
    if (rc != CURLE_OK) {
        VTLError::set(error, failure);
        return false;
    }
    for (const QByteArray& line : buffer.raw.split('\n')) {
        QVariantMap entry;
        QString linkTarget;
        if (!VTLFTPParseListingLine(line, mlsd, &entry, &linkTarget))
            continue;
        entry.insert(kVTLUploadControllerListingFilePathKey,
                     VTLUploadControllerJoinPath(path, entry.value(kVTLUploadControllerListingFileNameKey).toString()));
        if (!linkTarget.isNull())
            entry.insert(kVTLUploadControllerListingFileLinkDestinationKey, linkTarget);
        listing->append(entry);
        isLink->append(entry.value(kVTLUploadControllerListingFileTypeKey).toInt() == 10);
    }
    return true;
}

bool VTLFTPUploadController::listDirectoryAtAbsolutePath(const QString& path, VTLUploadListing* listing,
                                                         VTLError* error)
{
    VTLUploadListing raw;
    QList<bool> links;
    if (!rawListing(path, &raw, &links, error))
        return false;
    for (QVariantMap& entry : raw) {
        if (entry.value(kVTLUploadControllerListingFileTypeKey).toInt() != 10)
            continue;
        // A link that can be entered is shown as the folder it leads to.
        VTLUploadListing inside;
        QList<bool> insideLinks;
        if (rawListing(entry.value(kVTLUploadControllerListingFilePathKey).toString(), &inside, &insideLinks, nullptr))
            entry.insert(kVTLUploadControllerListingFileTypeKey, 4);
    }
    if (listing)
        *listing = sortedDirectoryListingForListing(raw);
    return true;
}

bool VTLFTPUploadController::quote(const QStringList& commands, VTLError* error, const VTLError& failure)
{
    if (!m_server)
        return VTLUploadControllerRefuseArguments(error);
    // A CR or LF in a path would start a command of its own on the control connection.
    for (const QString& command : commands)
        if (!VTLUploadControllerIsSafeRemotePath(command)) {
            VTLError::set(error, failure);
            return false;
        }
    curl_slist* list = nullptr;
    for (const QString& command : commands)
        list = curl_slist_append(list, command.toUtf8().constData());
    const int rc = perform(
        QString(), true,
        [list](CURL* h) {
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
            curl_easy_setopt(h, CURLOPT_QUOTE, list);
        },
        [](CURL* h) { curl_easy_setopt(h, CURLOPT_QUOTE, nullptr); });
    curl_slist_free_all(list);
    if (rc != CURLE_OK) {
        VTLError::set(error, rc == CURLE_QUOTE_ERROR || rc == CURLE_FAILED_INIT ? failure : loginError(rc));
        return false;
    }
    return true;
}

bool VTLFTPUploadController::createDirectoryAtAbsolutePath(const QString& path, VTLError* error)
{
    if (path.isEmpty())
        return VTLUploadControllerRefuseArguments(error);
    const QString host = m_server ? m_server->host : QString();
    return quote({QStringLiteral("MKD ") + path}, error,
                 VTLError::networkRemoteFolderFailedToCreateForHost(host, VTLUploadControllerLastPathComponent(path)));
}

bool VTLFTPUploadController::moveItemAtAbsolutePath(const QString& from, const QString& to, VTLError* error)
{
    if (from.isEmpty() || to.isEmpty())
        return VTLUploadControllerRefuseArguments(error);
    const QString host = m_server ? m_server->host : QString();
    return quote({QStringLiteral("RNFR ") + from, QStringLiteral("RNTO ") + to}, error,
                 VTLError::networkRemoteFileFailedToRenameForHost(host, from));
}

bool VTLFTPUploadController::deleteFileAtPath(const QString& path, VTLError* error)
{
    if (path.isEmpty())
        return VTLUploadControllerRefuseArguments(error);
    const QString host = m_server ? m_server->host : QString();
    return quote({QStringLiteral("DELE ") + path}, error,
                 VTLError::networkRemoteFileFailedToDeleteForHost(host, path));
}

// What one delete walk has seen. A server may list a link to a parent as a plain folder (or a
// hostile one may list folders without end): the walk never lists a path twice, treats a folder
// listed exactly as one of its ancestors as that ancestor, and stops at a depth and a number of
// commands far beyond any real site (an issue of 2,000 files takes about 2,100).
struct VTLFTPUploadController::DeleteWalk
{
    static constexpr int kMaximumDepth = 64;
    static constexpr int kMaximumCommands = 50000;
    QSet<QString> listed;
    QList<QByteArray> ancestors;  // the listings above, as listed
    QHash<QString, VTLUploadListing> prelisted;  // folders listed before their parent's removals
    QHash<QString, QList<bool>> prelistedLinks;
    int commands = 0;
};

namespace {
QByteArray ftpListingIdentity(const VTLUploadListing& listing)
{
    QByteArray out;
    for (const QVariantMap& entry : listing)
        out += entry.value(kVTLUploadControllerListingFileNameKey).toString().toUtf8() + '\0'
            + QByteArray::number(entry.value(kVTLUploadControllerListingFileTypeKey).toInt()) + '\0'
            + entry.value(kVTLUploadControllerListingFileSizeKey).toByteArray() + '\0'
            + entry.value(kVTLUploadControllerListingFileModificationDateKey).toDateTime().toString(Qt::ISODate).toUtf8()
            + '\n';
    return out;
}
} // namespace

bool VTLFTPUploadController::deleteDirectoryAtPath(const QString& path, VTLError* error)
{
    if (path.isEmpty() || path == QLatin1String("/"))
        return VTLUploadControllerRefuseArguments(error);
    // The folder's own entry tells whether it is there at all and whether it is a link, which is
    // removed itself: following it would empty a folder elsewhere.
    VTLUploadListing parent;
    QList<bool> parentLinks;
    if (!rawListing(VTLUploadControllerParentPath(path), &parent, &parentLinks, error, true))
        return false;
    const QString name = VTLUploadControllerLastPathComponent(path);
    for (int i = 0; i < parent.size(); ++i) {
        if (parent[i].value(kVTLUploadControllerListingFileNameKey).toString() != name)
            continue;
        if (parentLinks[i])
            return deleteFileAtPath(path, error);
        DeleteWalk walk;
        return deleteTree(path, walk, error);
    }
    VTLError::set(error, VTLError());
    return true;
}


bool VTLFTPUploadController::deleteTree(const QString& path, DeleteWalk& walk, VTLError* error)
{
    const QString host = m_server ? m_server->host : QString();
    const VTLError failure = VTLError::networkRemoteFolderFailedToDeleteForHost(host, VTLUploadControllerLastPathComponent(path));
    auto stop = [&] {
        VTLError::set(error, isStopped() ? VTLError() : failure);
        return false;
    };
    if (isStopped() || walk.ancestors.size() >= DeleteWalk::kMaximumDepth
        || (walk.listed.contains(path) && !walk.prelisted.contains(path)))
        return stop();
    auto list = [&](const QString& folder, VTLUploadListing* listing, QList<bool>* links, VTLError* listError) {
        walk.listed.insert(folder);
        return ++walk.commands <= DeleteWalk::kMaximumCommands && !isStopped()
            && rawListing(folder, listing, links, listError, true);
    };
    VTLUploadListing listing;
    QList<bool> links;
    if (!walk.prelisted.contains(path) && !list(path, &listing, &links, error))
        return isStopped() || walk.commands > DeleteWalk::kMaximumCommands ? stop() : false;
    if (walk.prelisted.contains(path)) {
        listing = walk.prelisted.take(path);
        links = walk.prelistedLinks.take(path);
    }
    walk.ancestors.append(ftpListingIdentity(listing));
    auto leave = qScopeGuard([&walk] { walk.ancestors.removeLast(); });
    // The folders inside are listed before anything here is removed, so that one listed as an
    // ancestor (a link the server shows as a folder) still looks like it.
    QList<bool> isLoop;
    for (int i = 0; i < listing.size(); ++i) {
        const QString child = VTLUploadControllerJoinPath(path, listing[i].value(kVTLUploadControllerListingFileNameKey).toString());
        bool loop = false;
        if (listing[i].value(kVTLUploadControllerListingFileTypeKey).toInt() == 4 && !links[i]) {
            VTLUploadListing inside;
            QList<bool> insideLinks;
            VTLError listError;
            if (walk.listed.contains(child))
                loop = true;
            else if (list(child, &inside, &insideLinks, &listError)) {
                loop = walk.ancestors.contains(ftpListingIdentity(inside));
                walk.prelisted.insert(child, inside);
                walk.prelistedLinks.insert(child, insideLinks);
            } else {
                VTLError::set(error, listError);
                return isStopped() || walk.commands > DeleteWalk::kMaximumCommands ? stop() : false;
            }
        }
        isLoop << loop;
    }
    for (int i = 0; i < listing.size(); ++i) {
        if (isStopped() || ++walk.commands > DeleteWalk::kMaximumCommands)
            return stop();
        const QString child = VTLUploadControllerJoinPath(path, listing[i].value(kVTLUploadControllerListingFileNameKey).toString());
        const bool folder = listing[i].value(kVTLUploadControllerListingFileTypeKey).toInt() == 4 && !links[i];
        // Links, and folders that are an ancestor seen again, are removed themselves, never followed.
        const bool ok = folder && !isLoop[i] ? deleteTree(child, walk, error) : deleteFileAtPath(child, error);
        if (!ok)
            return false;
    }
    ++walk.commands;
    return quote({QStringLiteral("RMD ") + path}, error, failure);
}

void VTLFTPUploadController::beforeTransferWithError(VTLError* error)
{
    // Handles made on demand before the run (the login's) count too: one more handle than
    // transfers would keep a ninth connection open, which servers limiting each address refuse.
    const uint64_t wanted = std::max<uint64_t>(1, maxConcurrentUploads);
    const uint64_t have = m_pool->numberOfFreeObjects() + m_pool->numberOfUsedObjects();
    if (have < wanted)
        m_pool->createNumberOfObjects(wanted - have, false);
    if (m_pool->numberOfFreeObjects() + m_pool->numberOfUsedObjects() == 0)
        VTLError::set(error, VTLError::networkConnectionFailedErrorForHost(m_server ? m_server->host : QString(),
                                                                           m_server ? int(m_server->port) : 0));
    VTLUploadController::beforeTransferWithError(nullptr);
}

bool VTLFTPUploadController::performTransferOfFile(const QString& localPath, const QString& remotePath,
                                                   VTLError* error)
{
    const QString host = m_server ? m_server->host : QString();
    const QString remoteFolder = VTLUploadControllerParentPath(remotePath);
    QFile file(localPath);
    const qint64 size = QFileInfo(localPath).size();
    FTPUploadProgress progress{this, 0};
    auto finish = [&](bool ok, const VTLError& e) {
        // Each file adds exactly its size, whether it arrived or not.
        reportUploadedBytes(int64_t(size - progress.reported));
        if (!ok)
            VTLError::set(error, e);
        return ok;
    };
    if (!m_server || !VTLUploadControllerIsSafeRemotePath(remotePath))
        return finish(false, VTLError::networkRemoteFolderFailedToCreateForHost(host, VTLUploadControllerLastPathComponent(remoteFolder)));
    if (!file.open(QIODevice::ReadOnly))
        return finish(false, VTLError::networkRemoteFileFailedToUploadForHost(host, VTLUploadControllerLastPathComponent(remotePath)));
    int rc = CURLE_OK;
    for (int attempt = 1;; ++attempt) {
        long reply = 0;
        rc = perform(
            remotePath, false,
            [&](CURL* h) {
                curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
                curl_easy_setopt(h, CURLOPT_READFUNCTION, ftpReadFromFile);
                curl_easy_setopt(h, CURLOPT_READDATA, &file);
                curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
                curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_RETRY));
                curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
                curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, ftpUploadProgress);
                curl_easy_setopt(h, CURLOPT_XFERINFODATA, &progress);
            },
            [&reply](CURL* h) { curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply); });
        if (rc == CURLE_OK || attempt >= kFTPTransferAttempts || isStopped() || !ftpIsTransient(rc, reply)
            || !file.seek(0))
            break;
        // A busy server frees its passive ports and sessions within moments.
        std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt * attempt));
    }
    if (rc == CURLE_FAILED_INIT)
        return finish(false, VTLError::networkRemoteFolderFailedToCreateForHost(host, VTLUploadControllerLastPathComponent(remoteFolder)));
    if (rc == CURLE_OK)
        return finish(true, VTLError());
    if (rc == CURLE_ABORTED_BY_CALLBACK)
        return finish(false, VTLError());  // cancelled: not an error of the file
    if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_LOGIN_DENIED)
        return finish(false, loginError(rc));
    if (rc == CURLE_REMOTE_ACCESS_DENIED)
        return finish(false, VTLError::networkRemoteFolderFailedToCreateForHost(host, VTLUploadControllerLastPathComponent(remoteFolder)));
    return finish(false, VTLError::networkRemoteFileFailedToUploadForHost(host, VTLUploadControllerLastPathComponent(remotePath)));
}

bool VTLFTPUploadController::performDownloadOfFile(const QString& remotePath, const QString& localPath,
                                                   qint64 maximumBytes, VTLError* error)
{
    if (remotePath.isEmpty() || localPath.isEmpty())
        return false;
    const QString host = m_server ? m_server->host : QString();
    const VTLError failure = VTLError::networkRemoteFileFailedToDownloadForHost(host, remotePath);
    QSaveFile out(localPath);
    if (!m_server || !VTLUploadControllerIsSafeRemotePath(remotePath) || !out.open(QIODevice::WriteOnly)) {
        VTLError::set(error, failure);
        return false;
    }
    FTPDownload download{&out, 0, maximumBytes, false};
    const int rc = perform(remotePath, false, [&download, maximumBytes](CURL* h) {
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, ftpWriteToFile);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &download);
        // A listed size past the limit is refused before the transfer.
        if (maximumBytes >= 0)
            curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maximumBytes));
    });
    // The local file is replaced only by a complete download.
    if (rc == CURLE_FILESIZE_EXCEEDED || download.tooLarge) {
        VTLError::set(error, VTLUploadControllerDownloadTooLargeError(host, remotePath, maximumBytes));
        return false;
    }
    if (rc != CURLE_OK || !out.commit()) {
        VTLError::set(error, failure);
        return false;
    }
    return true;
}
