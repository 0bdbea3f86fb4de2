/*
 * Carries out uploads, downloads, listings and file changes over SFTP through libssh2. The
 * credentials check opens the main connection, which serves listings, renames, deletions and
 * downloads; beforeTransferWithError fills a pool of further connections, performTransferOfFile
 * borrows one for its file, and afterTransferWithError drops the pool. Both kinds come from
 * openConnection, whose order matters: socket, greeting, handshake, host key, login, SFTP, so the
 * login starts after the key has been accepted. The file operations hold the connection's mutex
 * around their SFTP calls.
 */
#include "upload/VTLSSHUploadController.h"
#include "upload/VTLServerFavsManager.h"

#include "foundation/VTLThreadSafeObjectPool.h"
#include "upload/VTLUploadDestinationDescriptor.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

// One connection to the server, owning its socket, session and SFTP channel. The members start at
// -1 or null, so a connection given up halfway through openConnection frees just what it had
// opened.
struct VTLSSHConnection
{
    ~VTLSSHConnection()
    {
        // The SFTP channel belongs to the session, and the disconnect message still needs the
        // socket, so they end in the reverse of the order in which they were opened.
        if (sftp)
            libssh2_sftp_shutdown(sftp);
        if (session) {
            libssh2_session_disconnect(session, "bye");
            libssh2_session_free(session);
        }
        if (sock >= 0)
            ::close(sock);
    }
    int sock = -1;
    LIBSSH2_SESSION* session = nullptr;
    LIBSSH2_SFTP* sftp = nullptr;
    QByteArray password;  // for keyboard-interactive prompts only
    std::mutex mutex;     // one operation at a time on a session
};

namespace {
// libssh2_init sets up state for the whole process, so all controllers share this flag and the
// first constructor makes the call.
std::once_flag sshInitOnce;

// Expects a pointer to 32 bytes, the length of a SHA-256 digest. They make 44 base64 characters
// including one padding sign, so 43 follow the prefix.
QString sshFingerprint(const unsigned char* sha256)
{
    // The form ssh-keygen prints: base64 without padding.
    QByteArray b64 = QByteArray(reinterpret_cast<const char*>(sha256), 32).toBase64(QByteArray::OmitTrailingEquals);
    return QStringLiteral("SHA256:") + QString::fromLatin1(b64);
}

// The session and the known-hosts calls use different constants for the same key types, so
// checkHostKey translates the type before putting it into its type mask.
int sshKnownHostKeyType(int sessionKeyType)
{
    switch (sessionKeyType) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
        return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_DSS:
        return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
        return LIBSSH2_KNOWNHOST_KEY_ED25519;
    default:
        return LIBSSH2_KNOWNHOST_KEY_UNKNOWN;
    }
}

// Called by libssh2 during a keyboard-interactive login. Each prompt gets the same password,
// whatever it asks, and a round without prompts does nothing. The abstract pointer is the
// connection that openConnection gave to the session, and authenticate fills in its password
// before starting this login.
void sshKeyboardInteractive(const char*, int, const char*, int, int numPrompts, const LIBSSH2_USERAUTH_KBDINT_PROMPT*,
                            LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses, void** abstract)
{
    auto* c = static_cast<VTLSSHConnection*>(*abstract);
    for (int i = 0; i < numPrompts; ++i) {
        // libssh2 frees the answers with its allocator, the C library's by default.
        responses[i].text = static_cast<char*>(malloc(size_t(c->password.size()) + 1));
        // The closing zero byte is copied but not counted in the length: for "abc" four bytes are
        // copied and three are reported.
        memcpy(responses[i].text, c->password.constData(), size_t(c->password.size()) + 1);
        responses[i].length = unsigned(c->password.size());
    }
}

// Connects within the limit; 0 on success, else the error code of the networking block.
int64_t sshConnectSocket(const QString& host, uint64_t port, long timeoutSeconds, int* out)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // A lookup that fails for whatever reason is answered as host not found; the connection error
    // below is kept for hosts that have an address.
    if (getaddrinfo(host.toUtf8().constData(), QByteArray::number(qulonglong(port)).constData(), &hints, &list) != 0
        || !list)
        return kVTLErrorNetworkingHostNotFoundErrorCode;
    int64_t result = kVTLErrorNetworkingConnectionFailedErrorCode;
    // The addresses are tried in the order given until one connects, so a host whose IPv6 address
    // does not answer can still be reached over IPv4. The limit counts for each address: with 20
    // seconds, two silent addresses take 40.
    for (addrinfo* a = list; a; a = a->ai_next) {
        // Close-on-exec keeps the socket from being inherited by a program that this process
        // starts.
        const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0)
            continue;
        // A blocking connect would wait for the system's own limit, so the socket is non-blocking
        // during the attempt. The saved flags are put back on success, before the socket goes to
        // libssh2.
        const int flags = fcntl(s, F_GETFL, 0);
        fcntl(s, F_SETFL, flags | O_NONBLOCK);
        int rc = ::connect(s, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{s, POLLOUT, 0};
            rc = -1;
            // A result of 1 says that the attempt has ended, not that it worked: a refused
            // connection wakes the poll too, and SO_ERROR tells the two apart. When the limit
            // passes, rc stays -1 and the next address is tried.
            if (poll(&p, 1, int(timeoutSeconds * 1000)) == 1) {
                int err = 0;
                socklen_t len = sizeof err;
                getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
                rc = err == 0 ? 0 : -1;
            }
        }
        if (rc == 0) {
            fcntl(s, F_SETFL, flags);
            *out = s;
            result = 0;
            break;
        }
        ::close(s);
    }
    freeaddrinfo(list);
    return result;
}

// Runs a blocking session call in slices of half a second, calling it again after each slice
// (libssh2 keeps its state as for EAGAIN), so that Cancel is seen within a second while the whole
// wait still ends at the session's limit.
template <typename Call>
auto sshSliced(LIBSSH2_SESSION* session, long limitSeconds, const VTLUploadController& engine, Call call)
{
    libssh2_session_set_timeout(session, 500);
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + limitSeconds * 1000;
    // The call is repeated with the same arguments, because libssh2 resumes the operation it had
    // begun. What the lambda captures must therefore not change until this function returns.
    auto rc = call();
    // Timeout is the one code that is repeated; others are results or failures and go straight
    // back. After Cancel or past the deadline the last timeout is returned as it is, so a caller
    // that must tell these apart asks isStopped().
    while (rc == LIBSSH2_ERROR_TIMEOUT && !engine.isStopped() && QDateTime::currentMSecsSinceEpoch() < deadline)
        rc = call();
    // Calls made outside the slices, such as closing a file, depend on the session's own timeout,
    // so the full limit has to be back in place.
    libssh2_session_set_timeout(session, limitSeconds * 1000);
    return rc;
}

// What went wrong before the server's identity was known: each cause its own message, for the
// user acts differently on each (wait, check the port, or ask the server's keeper).
VTLError sshHandshakeError(const QString& host, int port, int code)
{
    switch (code) {
    case LIBSSH2_ERROR_TIMEOUT:
        return VTLError::networkConnectionFailedErrorForHost(host, port);
    case LIBSSH2_ERROR_KEX_FAILURE:
    case LIBSSH2_ERROR_METHOD_NOT_SUPPORTED:
    case LIBSSH2_ERROR_HOSTKEY_INIT:
    case LIBSSH2_ERROR_HOSTKEY_SIGN:
        return VTLError::genericErrorWithDescription(
            QStringLiteral("No secure connection could be agreed with \"%1\".").arg(host),
            QStringLiteral("The server offers no key exchange or host key that this program can use (an RSA key offered only "
                           "with the old \"ssh-rsa\" signature, for example). Nothing was sent to it."));
    case LIBSSH2_ERROR_BANNER_RECV:
    case LIBSSH2_ERROR_BANNER_SEND:
    case LIBSSH2_ERROR_PROTO:
    case LIBSSH2_ERROR_DECRYPT:
    case LIBSSH2_ERROR_INVAL:
    case LIBSSH2_ERROR_OUT_OF_BOUNDARY:
        return VTLError::genericErrorWithDescription(
            QStringLiteral("The server \"%1\" does not answer as an SSH server.").arg(host),
            QStringLiteral("Its answer on port %1 is not the SSH protocol. Check the port and the type of server.").arg(port));
    // Other codes, such as a socket that broke during the handshake, are told as a connection that
    // was closed.
    default:
        return VTLError::networkConnectionClosedErrorForHost(host);
    }
}

// OpenSSH's "posix-rename@openssh.com": a rename that replaces an existing file in one step, so a
// replaced file (the live index) is never missing. This system's library passes rename flags only
// to servers of protocol version 5 and up, and OpenSSH speaks version 3, so the request goes over
// an SFTP channel of its own. Answers 1 when renamed, 0 when refused, -1 when the server does not
// offer the request (or the channel failed): the caller falls back to its own way.
int sshPosixRename(LIBSSH2_SESSION* session, const QByteArray& from, const QByteArray& to)
{
    static const QByteArray kName = "posix-rename@openssh.com";
    // The length of a packet is a number sent by the server, so it is held to this bound before
    // memory is set aside for it.
    constexpr quint32 kMaxPacket = 64 * 1024;
    LIBSSH2_CHANNEL* channel = libssh2_channel_open_session(session);
    if (!channel)
        return -1;
    auto free = qScopeGuard([channel] {
        libssh2_channel_close(channel);
        libssh2_channel_free(channel);
    });
    // This starts a second SFTP conversation on the session. Its packets are built and read by
    // hand below, and the connection's own SFTP channel takes no part in it.
    if (libssh2_channel_subsystem(channel, "sftp") != 0)
        return -1;
    // SFTP numbers are four bytes with the highest first: 200 is written as 00 00 00 C8.
    auto number = [](QByteArray& b, quint32 v) {
        const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        b.append(bytes, 4);
    };
    // An SFTP string is its length and then its bytes, without a closing zero: "ab" becomes 00 00
    // 00 02 61 62.
    auto text = [&](QByteArray& b, const QByteArray& t) {
        number(b, quint32(t.size()));
        b += t;
    };
    auto send = [&](char type, const QByteArray& payload) {
        QByteArray packet;
        // The length counts the type byte and the payload but not its own four bytes. The INIT
        // packet has a payload of four bytes, so it says 5 and is 9 bytes long.
        number(packet, quint32(payload.size() + 1));
        packet += type;
        packet += payload;
        // The channel may take part of the packet at a time, so writing goes on from where the
        // last call stopped.
        for (qsizetype done = 0; done < packet.size();) {
            const ssize_t n = libssh2_channel_write(channel, packet.constData() + done, size_t(packet.size() - done));
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    };
    auto readExactly = [&](char* into, size_t size) {
        for (size_t done = 0; done < size;) {
            const ssize_t n = libssh2_channel_read(channel, into + done, size - done);
            // Zero means that the channel ended. In the middle of a packet that is a failure as
            // well, and the caller of the rename gets -1.
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    };
    auto at = [](const QByteArray& b, qsizetype offset, quint32* value) {
        // The bounds are checked first, so a truncated answer gives false instead of a read past
        // its end.
        if (offset < 0 || offset + 4 > b.size())
            return false;
        const auto* u = reinterpret_cast<const unsigned char*>(b.constData() + offset);
        *value = quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | quint32(u[3]);
        return true;
    };
    // One packet: its type and what follows it; a length beyond the limit ends the exchange.
    auto receive = [&](char* type, QByteArray* payload) {
        char head[4];
        quint32 length = 0;
        // The smallest length accepted is 1, because the type byte is part of the count and is
        // read from the packet below.
        if (!readExactly(head, 4) || !at(QByteArray(head, 4), 0, &length) || length < 1 || length > kMaxPacket)
            return false;
        QByteArray packet(int(length), Qt::Uninitialized);
        if (!readExactly(packet.data(), length))
            return false;
        *type = packet.at(0);
        *payload = packet.mid(1);
        return true;
    };
    QByteArray init;
    // The protocol version asked for is 3, the one that OpenSSH speaks; the INIT packet carries it
    // alone, without a request number.
    number(init, 3);
    char type = 0;
    QByteArray payload;
    if (!send(1 /* INIT */, init) || !receive(&type, &payload) || type != 2 /* VERSION */)
        return -1;
    bool offered = false;
    // After the four-byte version come pairs of name and data, each a string with its length in
    // front. The wanted name has 24 bytes; with data of one byte its pair takes 4 + 24 + 4 + 1 =
    // 33, so an offset of 4 moves to 37.
    for (qsizetype offset = 4; offset < payload.size() && !offered;) {
        quint32 nameLength = 0, dataLength = 0;
        // Each length is compared with the payload's size before it is converted and added, so a
        // huge value cannot turn negative or carry the offset backwards.
        if (!at(payload, offset, &nameLength) || nameLength > quint32(payload.size()))
            return -1;
        const QByteArray name = payload.mid(offset + 4, int(nameLength));
        offset += 4 + qsizetype(nameLength);
        if (!at(payload, offset, &dataLength) || dataLength > quint32(payload.size()))
            return -1;
        offset += 4 + qsizetype(dataLength);
        offered = name == kName;
    }
    if (!offered)
        return -1;
    QByteArray request;
    // This is the request's number. The answer has to carry the same one, which is checked
    // together with its type below.
    number(request, 1);
    text(request, kName);
    text(request, from);
    text(request, to);
    quint32 id = 0, status = 1;
    if (!send(char(200) /* EXTENDED */, request) || !receive(&type, &payload) || type != 101 /* STATUS */
        || !at(payload, 0, &id) || !at(payload, 4, &status) || id != 1)
        return -1;
    // Status 0 is SFTP's OK. Another status counts as a refusal, for example when the user may not
    // write to the folder.
    return status == 0 ? 1 : 0;
}

// followLinks chooses between what a link leads to and the link itself. False covers a missing
// path and a failed request alike. The caller holds the connection's mutex.
bool sshStat(VTLSSHConnection& c, const QString& path, bool followLinks, LIBSSH2_SFTP_ATTRIBUTES* attrs)
{
    const QByteArray p = path.toUtf8();
    return libssh2_sftp_stat_ex(c.sftp, p.constData(), unsigned(p.size()),
                                followLinks ? LIBSSH2_SFTP_STAT : LIBSSH2_SFTP_LSTAT, attrs)
        == 0;
}

bool sshIsDir(const LIBSSH2_SFTP_ATTRIBUTES& a)
{
    // A server may leave the permissions out. The type is then unknown, and the item is not
    // treated as a folder.
    return (a.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) && LIBSSH2_SFTP_S_ISDIR(a.permissions);
}

// Lists a folder; entries are checked names with their own (not followed) attributes.
bool sshReadFolder(VTLSSHConnection& c, const QString& path, QList<QPair<QString, LIBSSH2_SFTP_ATTRIBUTES>>* out)
{
    const QByteArray p = path.toUtf8();
    LIBSSH2_SFTP_HANDLE* dir = libssh2_sftp_open_ex(c.sftp, p.constData(), unsigned(p.size()), 0, 0, LIBSSH2_SFTP_OPENDIR);
    if (!dir)
        return false;
    char name[1024];
    // The count bounds how long a server can keep this loop going.
    for (int count = 0; count < 1000000; ++count) {
        LIBSSH2_SFTP_ATTRIBUTES attrs{};
        const int n = libssh2_sftp_readdir_ex(dir, name, sizeof name, nullptr, 0, &attrs);
        if (n < 0) {
            // A broken listing is a failure, not a shorter folder.
            libssh2_sftp_closedir(dir);
            return false;
        }
        if (n == 0)
            break;
        const QString entry = QString::fromUtf8(name, n);
        // The names come from the server and are later joined to paths that are listed or deleted,
        // so a name that fails the check is left out of the result.
        if (VTLUploadControllerIsSafeListedName(entry))
            out->append({entry, attrs});
    }
    libssh2_sftp_closedir(dir);
    return true;
}
} // namespace

VTLSSHUploadController::VTLSSHUploadController()
{
    std::call_once(sshInitOnce, [] { libssh2_init(0); });
    // The progress comes from performTransferOfFile, which reports the bytes as they are written.
    automaticallyUpdatesStatusByFilesize = false;
    m_knownHostsPath = defaultKnownHostsPath();
}

VTLSSHUploadController::~VTLSSHUploadController() = default;

QString VTLSSHUploadController::defaultKnownHostsPath()
{
    return VTLServerFavsManager::serverFavsFolder() + QStringLiteral("/known_hosts");
}

QString VTLSSHUploadController::host() const
{
    auto d = uploadDestinationDescriptor();
    return d ? d->hostname() : QString();
}

// A key that matches either known_hosts file passes and a changed one is refused without a
// question. For an unknown host the key accepted last is compared first, and then the user is
// asked. False ends openConnection before the login.
bool VTLSSHUploadController::checkHostKey(VTLSSHConnection& c, VTLError* error)
{
    size_t len = 0;
    int type = 0;
    const char* key = libssh2_session_hostkey(c.session, &len, &type);
    const auto* hash = reinterpret_cast<const unsigned char*>(libssh2_hostkey_hash(c.session, LIBSSH2_HOSTKEY_HASH_SHA256));
    auto d = uploadDestinationDescriptor();
    if (!key || !hash || !d) {
        VTLError::set(error, VTLError::networkConnectionClosedErrorForHost(host()));
        return false;
    }
    const QString fingerprint = sshFingerprint(hash);
    const QByteArray hostName = d->hostname().toUtf8();
    const int port = int(d->safePort());
    const int typeMask = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | sshKnownHostKeyType(type);

    LIBSSH2_KNOWNHOSTS* known = libssh2_knownhost_init(c.session);
    // Both files are read into one collection, so a server the user already knows from OpenSSH
    // raises no question. This file is read here and not written; newly accepted keys go to the
    // program's own file.
    const QString userFile = QDir::homePath() + QStringLiteral("/.ssh/known_hosts");
    if (QFileInfo::exists(userFile))
        libssh2_knownhost_readfile(known, QFile::encodeName(userFile).constData(), LIBSSH2_KNOWNHOST_FILE_OPENSSH);
    if (QFileInfo::exists(m_knownHostsPath))
        libssh2_knownhost_readfile(known, QFile::encodeName(m_knownHostsPath).constData(), LIBSSH2_KNOWNHOST_FILE_OPENSSH);
    libssh2_knownhost* found = nullptr;
    int check = libssh2_knownhost_checkp(known, hostName.constData(), port, key, len, typeMask, &found);
    // Asked with the key's type, the library answers "not found" for a host it knows under another
    // type; an impostor offering that other type is as much a changed identity as a changed key.
    if (check == LIBSSH2_KNOWNHOST_CHECK_NOTFOUND)
        check = libssh2_knownhost_checkp(known, hostName.constData(), port, key, len,
                                         typeMask & ~LIBSSH2_KNOWNHOST_KEY_MASK, &found);
    QString storedFingerprint;
    // The stored key is base64 text. It is decoded before hashing because the session's
    // fingerprint is taken over the raw key, and the two must be comparable in the message.
    if (check == LIBSSH2_KNOWNHOST_CHECK_MISMATCH && found && found->key) {
        const QByteArray raw = QByteArray::fromBase64(QByteArray(found->key));
        QByteArray sha;
        sha = QCryptographicHash::hash(raw, QCryptographicHash::Sha256);
        storedFingerprint = sshFingerprint(reinterpret_cast<const unsigned char*>(sha.constData()));
    }
    // The found entry belongs to this collection, so its fingerprint has to be taken before the
    // collection is freed.
    libssh2_knownhost_free(known);

    if (check == LIBSSH2_KNOWNHOST_CHECK_MATCH)
        return true;
    if (check == LIBSSH2_KNOWNHOST_CHECK_MISMATCH) {
        // Someone may sit between us and the server: nothing is sent.
        VTLError::set(error, VTLError::genericErrorWithDescription(
                                 QStringLiteral("The server \"%1\" has changed its identity.").arg(d->hostname()),
                                 QStringLiteral("Its key was %1 and is now %2. Nothing was sent to it.")
                                     .arg(storedFingerprint, fingerprint)));
        return false;
    }
    // The pooled sessions of a run meet the key the user just accepted: they do not ask again.
    {
        // The lock covers the comparison alone. The question below may wait for the user, and
        // holding the mutex through it would stop other connections at this point.
        std::lock_guard<std::mutex> lock(m_acceptedMutex);
        if (m_acceptedFingerprint == fingerprint)
            return true;
    }
    // With no question set, an unknown key is refused, so a run that nobody attends does not
    // accept one.
    if (!m_hostKeyQuestion || !m_hostKeyQuestion(d->hostname(), uint64_t(port), fingerprint)) {
        VTLError::set(error, VTLError::genericErrorWithDescription(
                                 QStringLiteral("The identity of the server \"%1\" was not accepted.").arg(d->hostname()),
                                 QStringLiteral("Its key is %1. Nothing was sent to it.").arg(fingerprint)));
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_acceptedMutex);
        // Set before the file is written, so the answer holds for this controller even when the
        // file cannot be stored.
        m_acceptedFingerprint = fingerprint;
    }
    // Stored beside the file, then renamed over it, so the file is never half written.
    LIBSSH2_KNOWNHOSTS* own = libssh2_knownhost_init(c.session);
    // The new file starts from the program's own entries. Writing the first collection instead
    // would copy the user's OpenSSH entries into it.
    if (QFileInfo::exists(m_knownHostsPath))
        libssh2_knownhost_readfile(own, QFile::encodeName(m_knownHostsPath).constData(), LIBSSH2_KNOWNHOST_FILE_OPENSSH);
    // The OpenSSH form of a host entry: the plain name for port 22, else brackets and the port, so
    // example.org on 2222 becomes [example.org]:2222.
    const QByteArray entryHost = port == 22 ? hostName : "[" + hostName + "]:" + QByteArray::number(port);
    libssh2_knownhost_addc(own, entryHost.constData(), nullptr, key, len, nullptr, 0, typeMask, nullptr);
    QDir().mkpath(QFileInfo(m_knownHostsPath).path());
    const QString temp = m_knownHostsPath + QStringLiteral(".new");
    const bool written = libssh2_knownhost_writefile(own, QFile::encodeName(temp).constData(),
                                                     LIBSSH2_KNOWNHOST_FILE_OPENSSH)
        == 0;
    libssh2_knownhost_free(own);
    // After a failed write the old file stays as it was, and the key still counts as accepted for
    // this connection.
    if (written)
        ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(m_knownHostsPath).constData());
    return true;
}

// Tries the keys of the agent, the key files in ~/.ssh, the password, and the password as the
// answer to keyboard-interactive prompts, in that order. The first that succeeds ends the search;
// when none does, the error is the one for invalid credentials.
bool VTLSSHUploadController::authenticate(VTLSSHConnection& c, VTLError* error)
{
    auto d = uploadDestinationDescriptor();
    const QByteArray user = d->username().toUtf8();
    const QByteArray password = d->password().toUtf8();
    // The keyboard-interactive callback receives nothing of ours but the connection, so the
    // password has to be kept there.
    c.password = password;
    if (isStopped())  // the password's question was cancelled
        return false;

    if (LIBSSH2_AGENT* agent = libssh2_agent_init(c.session)) {
        if (libssh2_agent_connect(agent) == 0 && libssh2_agent_list_identities(agent) == 0) {
            libssh2_agent_publickey* identity = nullptr;
            libssh2_agent_publickey* previous = nullptr;
            // A null previous identity asks for the first key, and passing the last one gives the
            // next. The loop ends at the first key the server accepts or when the agent has no
            // more.
            while (libssh2_agent_get_identity(agent, &identity, previous) == 0) {
                if (libssh2_agent_userauth(agent, user.constData(), identity) == 0)
                    break;
                previous = identity;
            }
            libssh2_agent_disconnect(agent);
        }
        libssh2_agent_free(agent);
    }
    // The loop above ends in the same way after a success and after the last key, so the session
    // itself is asked.
    if (libssh2_userauth_authenticated(c.session))
        return true;

    // To get the list, libssh2 tries to log in without credentials. A server may accept that, and
    // then the list is null although the login succeeded, which is why the session is asked again
    // below.
    const char* list = libssh2_userauth_list(c.session, user.constData(), unsigned(user.size()));
    if (libssh2_userauth_authenticated(c.session))
        return true;
    // The list is separated by commas, as in "publickey,password". Without a list the password
    // method is assumed, so it is still tried.
    const QString methods = list ? QString::fromLatin1(list) : QStringLiteral("password");
    const QStringList supported = methods.split(QLatin1Char(','));
    if (supported.contains(QStringLiteral("publickey"))) {
        // Missing files are skipped, and one the server does not accept leads on to the next name.
        // The password also serves as the passphrase of the key file.
        for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa", "id_dsa"}) {
            const QString path = QDir::homePath() + QStringLiteral("/.ssh/") + QLatin1String(name);
            if (!QFileInfo::exists(path))
                continue;
            const QByteArray pub = QFile::encodeName(path + QStringLiteral(".pub"));
            // Without a .pub file beside the key, null asks libssh2 to derive the public half from
            // the private one.
            const bool hasPub = QFileInfo::exists(path + QStringLiteral(".pub"));
            if (libssh2_userauth_publickey_fromfile_ex(c.session, user.constData(), unsigned(user.size()),
                                                       hasPub ? pub.constData() : nullptr,
                                                       QFile::encodeName(path).constData(), password.constData())
                == 0)
                return true;
        }
    }
    // An empty password is not offered, here or below, so it does not cost a failed attempt at the
    // server.
    if (!password.isEmpty() && supported.contains(QStringLiteral("password"))
        && libssh2_userauth_password_ex(c.session, user.constData(), unsigned(user.size()), password.constData(),
                                        unsigned(password.size()), nullptr)
            == 0)
        return true;
    if (!password.isEmpty() && supported.contains(QStringLiteral("keyboard-interactive"))
        && libssh2_userauth_keyboard_interactive_ex(c.session, user.constData(), unsigned(user.size()),
                                                    sshKeyboardInteractive)
            == 0)
        return true;
    VTLError::set(error, VTLError::networkInvalidCredentialsErrorForHost(host()));
    return false;
}

// Returns a connection that is logged in and ready for SFTP, or null. On an early return the
// pointer goes out of scope, and the destructor closes whatever had been opened.
std::shared_ptr<VTLSSHConnection> VTLSSHUploadController::openConnection(VTLError* error)
{
    auto d = uploadDestinationDescriptor();
    if (!d) {
        VTLError::set(error, VTLError::genericErrorInternalWithInvalidArguments());
        return nullptr;
    }
    auto c = std::make_shared<VTLSSHConnection>();
    const int64_t rc = sshConnectSocket(d->hostname(), d->safePort(), m_timeoutSeconds, &c->sock);
    if (rc == kVTLErrorNetworkingHostNotFoundErrorCode) {
        VTLError::set(error, VTLError::networkHostNotFoundErrorForHost(d->hostname()));
        return nullptr;
    }
    if (rc != 0) {
        VTLError::set(error, VTLError::networkConnectionFailedErrorForHost(d->hostname(), int(d->safePort())));
        return nullptr;
    }
    // The last argument becomes the session's abstract pointer, which sshKeyboardInteractive casts
    // back to the connection. It stays valid because the connection owns the session and frees it.
    c->session = libssh2_session_init_ex(nullptr, nullptr, nullptr, c.get());
    if (!c->session) {
        VTLError::set(error, VTLError::networkUnknownErrorForHost(d->hostname()));
        return nullptr;
    }
    // Every blocking call of the session has the limit: a silent server cannot hold us.
    libssh2_session_set_timeout(c->session, m_timeoutSeconds * 1000);
    // An SSH server speaks first, with a line "SSH-...". Another kind of server (FTP, mail) greets
    // with something else: named for what it is rather than waited out as a silent one.
    {
        // The wait lasts two seconds at most, in polls of a tenth of a second so that Cancel is
        // noticed. A server still silent then is not refused here; the handshake gets its own full
        // limit.
        const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + 2000;
        pollfd p{c->sock, POLLIN, 0};
        while (!isStopped() && QDateTime::currentMSecsSinceEpoch() < deadline && ::poll(&p, 1, 100) == 0) {
        }
        char greeting[256];
        // Peeking leaves the greeting in the socket, where libssh2 has to find it again during the
        // handshake.
        const ssize_t n = (p.revents & POLLIN) ? ::recv(c->sock, greeting, sizeof greeting, MSG_PEEK) : 0;
        // A complete line is needed for a verdict: "SS" may be the start of an SSH greeting, while
        // "220 ready" with its line end is not one. Text that contains "SSH-" passes on to the
        // handshake, even after other lines.
        if (n > 0 && QByteArray(greeting, int(n)).contains('\n') && !QByteArray(greeting, int(n)).contains("SSH-")) {
            VTLError::set(error, sshHandshakeError(d->hostname(), int(d->safePort()), LIBSSH2_ERROR_BANNER_RECV));
            return nullptr;
        }
    }
    // Run in slices, because a server that connects and then falls silent would otherwise hold
    // Cancel back for the whole limit.
    const int handshake = sshSliced(c->session, m_timeoutSeconds, *this, [&] { return libssh2_session_handshake(c->session, c->sock); });
    if (handshake != 0) {
        VTLError::set(error, sshHandshakeError(d->hostname(), int(d->safePort()), handshake));
        return nullptr;
    }
    // The order matters: after a refused key the second call is not made, so no user name or
    // password is sent.
    if (!checkHostKey(*c, error) || !authenticate(*c, error))
        return nullptr;
    c->sftp = libssh2_sftp_init(c->session);
    if (!c->sftp) {
        VTLError::set(error, VTLError::networkUnknownErrorForHost(d->hostname()));
        return nullptr;
    }
    return c;
}

// Opens the main connection, which the listing, rename, delete and download calls need before they
// can work. A second call replaces it, and a failed one leaves it null.
bool VTLSSHUploadController::checkCredentialsForUploadDestinationDescriptor(
    const std::shared_ptr<VTLUploadDestinationDescriptor>& destination, VTLError* error)
{
    VTLUploadController::checkCredentialsForUploadDestinationDescriptor(destination, error);
    m_main = openConnection(error);
    if (!m_main)
        return false;
    char buffer[4096];
    // The real path of "." is the folder in which the login starts, for example /home/user. When
    // the server does not answer it or the path fails the check, none is registered and the login
    // still counts as good.
    const int n = libssh2_sftp_realpath(m_main->sftp, ".", buffer, sizeof buffer);
    if (n > 0) {
        const QString dir = QString::fromUtf8(buffer, n);
        if (VTLUploadControllerIsSafeRemotePath(dir))
            registerRemoteWorkingDirectory(dir);
    }
    return true;
}

bool VTLSSHUploadController::listDirectoryAtAbsolutePath(const QString& path, VTLUploadListing* listing,
                                                         VTLError* error)
{
    if (!m_main || !VTLUploadControllerIsSafeRemotePath(path)) {
        VTLError::set(error, m_main ? VTLError::networkRemoteFolderFailedToListForHost(host(), path)
                                    : VTLError::genericErrorInternalWithInvalidArguments());
        return false;
    }
    // Held until the end of the method, because the loop below asks the same session where links
    // lead.
    std::lock_guard<std::mutex> lock(m_main->mutex);
    QList<QPair<QString, LIBSSH2_SFTP_ATTRIBUTES>> entries;
    if (!sshReadFolder(*m_main, path, &entries)) {
        VTLError::set(error, VTLError::networkRemoteFolderFailedToListForHost(host(), path));
        return false;
    }
    VTLUploadListing out;
    for (const auto& e : entries) {
        const LIBSSH2_SFTP_ATTRIBUTES& a = e.second;
        QVariantMap entry;
        entry.insert(kVTLUploadControllerListingFileNameKey, e.first);
        entry.insert(kVTLUploadControllerListingFilePathKey, VTLUploadControllerJoinPath(path, e.first));
        // A server sends the attributes it has. A missing one leaves its key out of the entry, so
        // an unknown size is not mistaken for zero.
        if (a.flags & LIBSSH2_SFTP_ATTR_SIZE)
            entry.insert(kVTLUploadControllerListingFileSizeKey, qulonglong(a.filesize));
        if (a.flags & LIBSSH2_SFTP_ATTR_ACMODTIME)
            entry.insert(kVTLUploadControllerListingFileModificationDateKey,
                         QDateTime::fromSecsSinceEpoch(qint64(a.mtime), Qt::UTC));
        if (a.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) {
            // The type is 4 for a folder and 8 for other items that are not links. A link that
            // leads to a folder also gets 4; other links, broken ones included, get 10.
            int type = LIBSSH2_SFTP_S_ISDIR(a.permissions) ? 4 : 8;
            if (LIBSSH2_SFTP_S_ISLNK(a.permissions)) {
                LIBSSH2_SFTP_ATTRIBUTES target{};
                type = sshStat(*m_main, VTLUploadControllerJoinPath(path, e.first), true, &target) && sshIsDir(target) ? 4 : 10;
            }
            entry.insert(kVTLUploadControllerListingFileTypeKey, type);
            // The mask keeps the permission bits and drops those for the file type: 0100644
            // becomes 0644.
            entry.insert(kVTLUploadControllerListingFilePermissionsKey, int(a.permissions & 07777));
        }
        out.append(entry);
    }
    if (listing)
        *listing = sortedDirectoryListingForListing(out);
    return true;
}

bool VTLSSHUploadController::createDirectoryAtAbsolutePath(const QString& path, VTLError* error)
{
    if (!m_main || path.isEmpty())
        return VTLUploadControllerRefuseArguments(error);
    const QByteArray p = path.toUtf8();
    std::lock_guard<std::mutex> lock(m_main->mutex);
    // One level is made, so the parent has to exist, and a folder that is already there counts as
    // a failure. makeFolders is the one that builds missing levels and accepts existing ones.
    if (!VTLUploadControllerIsSafeRemotePath(path)
        || libssh2_sftp_mkdir_ex(m_main->sftp, p.constData(), unsigned(p.size()), 0755) != 0) {
        VTLError::set(error, VTLError::networkRemoteFolderFailedToCreateForHost(host(), path));
        return false;
    }
    return true;
}

bool VTLSSHUploadController::moveItemAtAbsolutePath(const QString& from, const QString& to, VTLError* error)
{
    if (!m_main || from.isEmpty() || to.isEmpty())
        return VTLUploadControllerRefuseArguments(error);
    const QByteArray f = from.toUtf8(), t = to.toUtf8();
    // The lock covers both attempts, since the POSIX rename opens its channel on this same
    // session.
    std::lock_guard<std::mutex> lock(m_main->mutex);
    // A plain rename fails over an existing file on OpenSSH; where the server offers it, the
    // POSIX rename replaces the file in one step.
    if (!VTLUploadControllerIsSafeRemotePath(from) || !VTLUploadControllerIsSafeRemotePath(to)
        || (libssh2_sftp_rename_ex(m_main->sftp, f.constData(), unsigned(f.size()), t.constData(), unsigned(t.size()),
                                   LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC | LIBSSH2_SFTP_RENAME_NATIVE)
                != 0
            && sshPosixRename(m_main->session, f, t) != 1)) {
        // Reached when a path fails the check, or when the plain rename failed and the second
        // attempt gave something other than 1, whether refused or not offered.
        VTLError::set(error, VTLError::networkRemoteFileFailedToRenameForHost(host(), VTLUploadControllerLastPathComponent(from)));
        return false;
    }
    return true;
}

bool VTLSSHUploadController::deleteFileAtPath(const QString& path, VTLError* error)
{
    if (!m_main || path.isEmpty())
        return VTLUploadControllerRefuseArguments(error);
    const QByteArray p = path.toUtf8();
    std::lock_guard<std::mutex> lock(m_main->mutex);
    // A path that fails the check is reported like a failed deletion, without a request to the
    // server.
    if (!VTLUploadControllerIsSafeRemotePath(path) || libssh2_sftp_unlink_ex(m_main->sftp, p.constData(), unsigned(p.size())) != 0) {
        VTLError::set(error, VTLError::networkRemoteFileFailedToDeleteForHost(host(), VTLUploadControllerLastPathComponent(path)));
        return false;
    }
    return true;
}

bool VTLSSHUploadController::deleteDirectoryAtPath(const QString& path, VTLError* error)
{
    // The root is refused before anything is looked up, because deleteTree would go on to remove
    // all that the login can reach.
    if (!m_main || path.isEmpty() || path == QLatin1String("/") || !VTLUploadControllerIsSafeRemotePath(path))
        return VTLUploadControllerRefuseArguments(error);
    LIBSSH2_SFTP_ATTRIBUTES a{};
    {
        // The lock ends with this block. deleteFileAtPath and deleteTree lock the same mutex
        // themselves, and a thread that locked it twice would hang.
        std::lock_guard<std::mutex> lock(m_main->mutex);
        if (!sshStat(*m_main, path, false, &a))
            return true;  // already gone
    }
    // A link is removed itself, never followed.
    if (!sshIsDir(a))
        return deleteFileAtPath(path, error);
    return deleteTree(m_main, path, 0, error);
}

// Removes the contents first and then the folder, as the server removes a folder only when it is
// empty. The first failure ends the whole walk: what was deleted before it stays deleted, and the
// rest is left in place.
bool VTLSSHUploadController::deleteTree(const std::shared_ptr<VTLSSHConnection>& c, const QString& path, int depth,
                                        VTLError* error)
{
    QList<QPair<QString, LIBSSH2_SFTP_ATTRIBUTES>> entries;
    bool listed;
    {
        std::lock_guard<std::mutex> lock(c->mutex);
        // The folder first asked for has depth 0, so 257 levels are allowed. A deeper one counts
        // as a failed listing, which bounds the recursion.
        listed = depth <= 256 && sshReadFolder(*c, path, &entries);
    }
    if (!listed) {
        VTLError::set(error, VTLError::networkRemoteFolderFailedToListForHost(host(), path));
        return false;
    }
    for (const auto& e : entries) {
        const QString child = VTLUploadControllerJoinPath(path, e.first);
        // The attributes describe the entry itself, so a link to a folder is deleted as a file and
        // the folder behind it is not entered. No lock is held here, as both calls take it
        // themselves.
        const bool ok = sshIsDir(e.second) ? deleteTree(c, child, depth + 1, error) : deleteFileAtPath(child, error);
        if (!ok)
            return false;
    }
    const QByteArray p = path.toUtf8();
    std::lock_guard<std::mutex> lock(c->mutex);
    if (libssh2_sftp_rmdir_ex(c->sftp, p.constData(), unsigned(p.size())) != 0) {
        VTLError::set(error, VTLError::networkRemoteFolderFailedToDeleteForHost(host(), VTLUploadControllerLastPathComponent(path)));
        return false;
    }
    return true;
}

void VTLSSHUploadController::beforeTransferWithError(VTLError* error)
{
    // The pool makes its connections through this function. It passes no error object, so the
    // reason for a single failure is not kept, and an empty pool is reported below as a failed
    // connection.
    m_pool = std::make_unique<VTLThreadSafeObjectPool<std::shared_ptr<VTLSSHConnection>>>(
        [this] { return openConnection(nullptr); }, nullptr);
    if (m_main) {
        // At least one connection is asked for, even if the maximum is 0. Getting fewer than asked
        // is accepted; an error is set when the pool stays empty.
        m_pool->createNumberOfObjects(std::max<uint64_t>(1, maxConcurrentUploads), true);
        if (m_pool->numberOfObjects() == 0) {
            auto d = uploadDestinationDescriptor();
            VTLError::set(error, VTLError::networkConnectionFailedErrorForHost(host(), d ? int(d->safePort()) : 0));
        }
    }
    VTLUploadController::beforeTransferWithError(nullptr);
}

void VTLSSHUploadController::afterTransferWithError(VTLError* error)
{
    // Dropping the pool gives up its connections, and one that nobody else holds is closed by its
    // destructor.
    m_pool.reset();
    VTLUploadController::afterTransferWithError(error);
}

// Climbs to the nearest item that exists and makes the missing levels on the way back: with /a
// present, /a/b/c leads to /a/b and then /a/b/c. Something that exists and is not a folder gives
// false; a link to a folder counts as one. The caller holds the connection's mutex.
bool VTLSSHUploadController::makeFolders(VTLSSHConnection& c, const QString& path)
{
    if (path.isEmpty() || path == QLatin1String("/"))
        return true;
    LIBSSH2_SFTP_ATTRIBUTES a{};
    if (sshStat(c, path, true, &a))
        return sshIsDir(a);
    if (!makeFolders(c, VTLUploadControllerParentPath(path)))
        return false;
    const QByteArray p = path.toUtf8();
    // Another transfer may make the same folder at the same moment.
    libssh2_sftp_mkdir_ex(c.sftp, p.constData(), unsigned(p.size()), 0755);
    // The server's state decides, not the result of mkdir, which fails when the folder has
    // appeared in the meantime.
    return sshStat(c, path, true, &a) && sshIsDir(a);
}

// Sends one file over a connection borrowed from the pool, after making the missing folders above
// it. A file already at the remote path is emptied when it is opened, so a failure later on leaves
// it incomplete.
bool VTLSSHUploadController::performTransferOfFile(const QString& localPath, const QString& remotePath, VTLError* error)
{
    const QString parent = VTLUploadControllerParentPath(remotePath);
    const qint64 size = QFileInfo(localPath).size();
    qint64 reported = 0;
    // The returns of this method go through here, so the progress total comes out right after a
    // failure too: for a file of 1000 bytes that stopped after 300, the missing 700 are reported
    // at the end.
    auto finish = [&](bool ok, const VTLError& e) {
        reportUploadedBytes(size - reported);
        if (!ok)
            VTLError::set(error, e);
        return ok;
    };
    auto c = m_pool ? m_pool->dequeueObject() : nullptr;
    if (!c)
        return finish(false, VTLError::networkRemoteFolderFailedToCreateForHost(host(), VTLUploadControllerLastPathComponent(parent)));
    // Declared before the lock, so that on leaving the mutex is released first and the connection
    // is back in the pool unlocked.
    auto giveBack = qScopeGuard([&] { m_pool->enqueueObject(c); });
    std::lock_guard<std::mutex> lock(c->mutex);
    if (!VTLUploadControllerIsSafeRemotePath(remotePath) || !makeFolders(*c, parent))
        return finish(false, VTLError::networkRemoteFolderFailedToCreateForHost(host(), VTLUploadControllerLastPathComponent(parent)));
    QFile file(localPath);
    const VTLError uploadFailed = VTLError::networkRemoteFileFailedToUploadForHost(host(), VTLUploadControllerLastPathComponent(remotePath));
    if (!file.open(QIODevice::ReadOnly))
        return finish(false, uploadFailed);
    const QByteArray p = remotePath.toUtf8();
    LIBSSH2_SFTP_HANDLE* h = libssh2_sftp_open_ex(c->sftp, p.constData(), unsigned(p.size()),
                                                  LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC, 0644,
                                                  LIBSSH2_SFTP_OPENFILE);
    if (!h)
        return finish(false, uploadFailed);
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    bool ok = true;
    while (ok) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        // Zero is the end of the local file, and a negative count is a read error, which fails the
        // upload.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        qint64 done = 0;
        // The server may take less than it is offered: if 32768 of 262144 bytes are taken, the
        // next call starts at 32768.
        while (done < n) {
            // Cancel is looked at before each write and given the code of a timeout, so both leave
            // the loops by the same way; the check after them tells which it was.
            const ssize_t w = isStopped() ? LIBSSH2_ERROR_TIMEOUT : sshSliced(c->session, m_timeoutSeconds, *this, [&] {
                return libssh2_sftp_write(h, buffer.constData() + done, size_t(n - done));
            });
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
            reportUploadedBytes(w);
            reported += w;
        }
    }
    if (isStopped()) {
        // Cancelled: the session is dropped at once (closing the file would wait for a stalled
        // server); the half-written file is left to the caller's clean-up. The handle is still
        // closed once the socket is down, which fails at once but frees it and its queued writes:
        // ending the SFTP session does not free the handles left open in it.
        ::shutdown(c->sock, SHUT_RDWR);
        libssh2_sftp_close(h);
        // The socket is shut down, so the connection must not go back to the pool, where the next
        // file would get it. It is closed when its last holder lets go.
        giveBack.dismiss();
        return finish(false, VTLError());
    }
    // The server may report a failed write as late as the close, so the upload counts as done only
    // when this succeeds too.
    if (libssh2_sftp_close(h) != 0)
        ok = false;
    return finish(ok, uploadFailed);
}

bool VTLSSHUploadController::performDownloadOfFile(const QString& remotePath, const QString& localPath, qint64 maximumBytes,
                                                   VTLError* error)
{
    if (remotePath.isEmpty() || localPath.isEmpty())
        return false;
    const VTLError failure = VTLError::networkRemoteFileFailedToDownloadForHost(host(), remotePath);
    // The data goes to a temporary file that replaces the target at commit. The earlier returns
    // leave a file already at that path untouched.
    QSaveFile out(localPath);
    if (!m_main || !VTLUploadControllerIsSafeRemotePath(remotePath) || !out.open(QIODevice::WriteOnly)) {
        VTLError::set(error, failure);
        return false;
    }
    const QByteArray p = remotePath.toUtf8();
    // The main connection is held for the whole download, so listings and deletions wait until it
    // ends.
    std::lock_guard<std::mutex> lock(m_main->mutex);
    LIBSSH2_SFTP_HANDLE* h = libssh2_sftp_open_ex(m_main->sftp, p.constData(), unsigned(p.size()), LIBSSH2_FXF_READ, 0,
                                                  LIBSSH2_SFTP_OPENFILE);
    if (!h) {
        VTLError::set(error, failure);
        return false;
    }
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    bool ok = true;
    qint64 written = 0;
    for (;;) {
        const ssize_t n = libssh2_sftp_read(h, buffer.data(), size_t(buffer.size()));
        if (n == 0)
            break;
        // A negative maximum means no limit. The bytes received are counted before they are
        // written: with a limit of 1000 and 900 written, a block of 100 passes and one of 101 ends
        // the download.
        if (n > 0 && maximumBytes >= 0 && written + n > maximumBytes) {
            libssh2_sftp_close(h);
            VTLError::set(error, VTLUploadControllerDownloadTooLargeError(host(), remotePath, maximumBytes));
            return false;
        }
        written += n > 0 ? n : 0;
        // A negative count ends the test before the write is tried. A local write that takes less
        // than the block, as on a full disk, fails the download as well.
        if (n < 0 || out.write(buffer.constData(), n) != n) {
            ok = false;
            break;
        }
    }
    libssh2_sftp_close(h);
    // The commit is skipped after a failure, and the temporary file is then discarded when the
    // method returns.
    if (!ok || !out.commit()) {
        VTLError::set(error, failure);
        return false;
    }
    return true;
}
