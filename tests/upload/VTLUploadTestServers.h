// The servers of the upload tests and the upload benchmark, each started on 127.0.0.1 and a free
// port: Debian's pure-ftpd with one virtual user, and OpenSSH's sshd with a configuration of its
// own. The caller owns the QProcess and stops it.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

namespace VTLUploadTestServers {

inline bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

inline int freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

// A SHA-512 crypt hash: quick to check, so logins cost nothing measurable.
inline QByteArray passwordHash(const QString& password)
{
    QByteArray out;
    return run(QStringLiteral("openssl"), {QStringLiteral("passwd"), QStringLiteral("-6"), password}, &out) ? out.trimmed()
                                                                                                         : QByteArray();
}

// Whether the kernel's table of TCP sockets holds one whose local (field 1) or remote (field 2)
// address is 127.0.0.1:port, in the given state ("0A" listening, "01" established).
inline bool tcpTableHas(int field, int port, const QByteArray& state)
{
    const QByteArray address = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (table.open(QIODevice::ReadOnly))
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QByteArrayList fields = line.simplified().split(' ');
            if (fields.value(field) == address && fields.value(3) == state)
                return true;
        }
    return false;
}

// Waits until something listens on 127.0.0.1:port, without connecting (a probing connection
// would hold one of the server's sessions for a while).
inline bool waitUntilListening(QProcess& server, int port)
{
    for (int i = 0; i < 5000; ++i) {
        if (tcpTableHas(1, port, "0A"))
            return true;
        if (server.state() == QProcess::NotRunning)
            return false;
        server.waitForFinished(2);
    }
    return false;
}

// Waits (bounded) until a connection to 127.0.0.1:port is established: a client is then talking
// to (or waiting on) the server there.
inline bool waitUntilConnectedTo(int port, int timeoutMs = 30000)
{
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (tcpTableHas(2, port, "01"))
            return true;
        usleep(5000);
    }
    return false;
}

// A stand-in server on 127.0.0.1: sends `greeting` to each connection, then `answer` to each line
// it receives, until destroyed.
class ScriptedServer
{
public:
    ScriptedServer(QByteArray greeting, QByteArray answer) : m_greeting(std::move(greeting)), m_answer(std::move(answer))
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_socket, 8) != 0
            || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            std::vector<int> clients;
            while (!m_stop) {
                pollfd p{m_socket, POLLIN, 0};
                if (::poll(&p, 1, 20) == 1) {
                    const int client = ::accept(m_socket, nullptr, nullptr);
                    if (client >= 0) {
                        clients.push_back(client);
                        if (!m_greeting.isEmpty())
                            (void)::write(client, m_greeting.constData(), size_t(m_greeting.size()));
                    }
                }
                for (int client : clients) {
                    pollfd c{client, POLLIN, 0};
                    char buffer[4096];
                    if (::poll(&c, 1, 0) == 1) {
                        const ssize_t n = ::read(client, buffer, sizeof buffer);
                        if (n > 0 && !m_answer.isEmpty() && memchr(buffer, '\n', size_t(n)))
                            (void)::write(client, m_answer.constData(), size_t(m_answer.size()));
                    }
                }
            }
            for (int client : clients)
                ::close(client);
        });
    }
    ~ScriptedServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_socket);
    }
    int port() const { return m_port; }

private:
    QByteArray m_greeting, m_answer;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Passive ports must lie outside the kernel's ephemeral range. Inside it, a port is often held by
// some client socket (any program's, or our own data connections in TIME_WAIT), the server's
// bind fails, and a loaded machine soon has no port of the range free: the server then answers
// EPSV with 425 and the file is refused. 200 ports: pure-ftpd also caps its clients at half the
// range.
constexpr int kPassivePorts = 200;

inline int passivePortBase()
{
    int low = 32768, high = 60999;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = range.readAll().simplified().split(' ');
        if (fields.size() == 2) {
            low = fields[0].toInt();
            high = fields[1].toInt();
        }
    }
    // Below the range where it leaves room (10000 up, clear of well-known ports), else above it.
    int first = 10000, last = low - 1;
    if (last - first + 1 < 10 * kPassivePorts) {
        first = high + 1;
        last = 65535;
    }
    const int blocks = (last - first + 1) / kPassivePorts;
    if (blocks < 1)
        return 0;
    std::random_device random;
    return first + int(random() % unsigned(blocks)) * kPassivePorts;
}

// pure-ftpd, standalone, with the virtual user `user` whose chrooted home is `root` (made with
// pure-pw in `dir`), its own passive range (above), no anonymous login and at most 8 connections
// from one address. Files belong to the virtual user's account: nobody when running as root, else ours.
// `arguments` go to pure-ftpd after these (such as "-T" and a bandwidth in KB/s). With `samePort`
// it listens on `*port` again (a server restarted), else on a free port it answers in `*port`.
inline bool startPureFTPd(QProcess& server, const QString& dir, const QString& root, const QString& user,
                          const QString& password, int* port, int connectionsPerAddress = 8, const QStringList& arguments = {},
                          bool samePort = false)
{
    if (!samePort)
        *port = freePort();
    if (!*port)
        return false;
    const bool superUser = geteuid() == 0;
    const QString uid = QString::number(superUser ? 65534 : getuid());
    const QString gid = QString::number(superUser ? 65534 : getgid());
    if (superUser && !run(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("-h"), uid + QLatin1Char(':') + gid, root}))
        return false;
    const QByteArray hash = passwordHash(password);
    if (hash.isEmpty())
        return false;
    const QByteArray line = user.toUtf8() + ":" + hash + ":" + uid.toUtf8() + ":" + gid.toUtf8() + "::"
        + QFile::encodeName(root) + "/./::::::::::::\n";
    const QString passwd = dir + QStringLiteral("/pureftpd.passwd");
    const QString pdb = dir + QStringLiteral("/pureftpd.pdb");
    QFile f(passwd);
    if (!f.open(QIODevice::WriteOnly) || f.write(line) != line.size())
        return false;
    f.close();
    if (!run(QStringLiteral("pure-pw"), {QStringLiteral("mkdb"), pdb, QStringLiteral("-f"), passwd}))
        return false;
    const int passive = passivePortBase();
    if (!passive)
        return false;
    server.setStandardOutputFile(dir + QStringLiteral("/pure-ftpd.out"));
    server.setStandardErrorFile(dir + QStringLiteral("/pure-ftpd.err"));
    // -E no anonymous login, -A chroot, -H no DNS look-ups, -C at most so many connections per address.
    server.start(QStringLiteral("/usr/sbin/pure-ftpd"),
                 QStringList{QStringLiteral("-S"), QStringLiteral("127.0.0.1,%1").arg(*port), QStringLiteral("-l"),
                  QStringLiteral("puredb:") + pdb, QStringLiteral("-p"), QStringLiteral("%1:%2").arg(passive).arg(passive + kPassivePorts - 1),
                  QStringLiteral("-E"), QStringLiteral("-A"), QStringLiteral("-H"), QStringLiteral("-C"), QString::number(connectionsPerAddress),
                  QStringLiteral("-O"), QStringLiteral("clf:") + dir + QStringLiteral("/pure-ftpd-transfers.log")}
                     + arguments);
    return server.waitForStarted(10000) && waitUntilListening(server, *port);
}

// What the user's "yes" to the program's question about an FTP server without encryption
// leaves, written into the data folder `dataHome` (the program's XDG_DATA_HOME) of a program the
// test starts: the login in clear to 127.0.0.1:`port` is agreed.
inline bool allowClearFTPLogin(const QString& dataHome, int port)
{
    const QString path = dataHome + QStringLiteral("/quillmere/server-favs/ftp_servers");
    QFile file(path);
    QByteArray known = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    file.close();
    const QByteArray entry = "\"127.0.0.1:" + QByteArray::number(port) + "\": \"clear\"";
    known = known.startsWith('{') && known.endsWith('}') && known.size() > 2 ? known.chopped(1) + ", " + entry + "}" : "{" + entry + "}";
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(known) == known.size();
}

inline const QStringList& ecKeyArguments()
{
    static const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    return ec;
}

// A server certificate for 127.0.0.1 and localhost, with a key of its own (`dir`/`name`.pem,
// `dir`/`name`.key), signed by the authority `dir`/`authority`-ca.pem.
inline bool signServerCertificate(const QString& dir, const QString& authority, const QString& name)
{
    const QString base = dir + QLatin1Char('/') + name;
    const QString ca = dir + QLatin1Char('/') + authority;
    QFile extensions(base + QStringLiteral(".ext"));
    if (!extensions.open(QIODevice::WriteOnly) || extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n") <= 0)
        return false;
    extensions.close();
    return run(QStringLiteral("openssl"), QStringList{QStringLiteral("req")} + ecKeyArguments()
                   + QStringList{QStringLiteral("-keyout"), base + QStringLiteral(".key"), QStringLiteral("-out"),
                                 base + QStringLiteral(".csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")})
        && run(QStringLiteral("openssl"),
               {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), base + QStringLiteral(".csr"),
                QStringLiteral("-CA"), ca + QStringLiteral("-ca.pem"), QStringLiteral("-CAkey"), ca + QStringLiteral("-ca.key"),
                QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), base + QStringLiteral(".pem"), QStringLiteral("-days"),
                QStringLiteral("2"), QStringLiteral("-extfile"), extensions.fileName()});
}

// A certificate authority made for the run (`dir`/`name`-ca.pem and its key) and a server
// certificate it signs for 127.0.0.1 and localhost (`dir`/`name`.pem, `dir`/`name`.key).
inline bool makeSignedServerCertificate(const QString& dir, const QString& name)
{
    const QString base = dir + QLatin1Char('/') + name;
    return run(QStringLiteral("openssl"), QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKeyArguments()
                   + QStringList{QStringLiteral("-keyout"), base + QStringLiteral("-ca.key"), QStringLiteral("-out"),
                                 base + QStringLiteral("-ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                                 QStringLiteral("-subj"), QStringLiteral("/CN=Test authority ") + name})
        && signServerCertificate(dir, name, name);
}

// The SHA-256 fingerprint of the certificate in `pem`, as openssl prints it ("AB:CD:…").
inline QString certificateFingerprint(const QString& pem)
{
    QByteArray out;
    if (!run(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-in"), pem, QStringLiteral("-noout"),
                                         QStringLiteral("-fingerprint"), QStringLiteral("-sha256")}, &out))
        return {};
    return QString::fromLatin1(out.mid(out.indexOf('=') + 1).trimmed()).toUpper();
}

// pure-ftpd's arguments for TLS with that certificate: `level` 1 offers it, 3 requires it for
// the login and every data connection.
inline QStringList pureFTPdTLSArguments(const QString& dir, const QString& name, int level)
{
    const QString base = dir + QLatin1Char('/') + name;
    return {QStringLiteral("-Y"), QString::number(level), QStringLiteral("-2"),
            base + QStringLiteral(".pem,") + base + QStringLiteral(".key")};
}

// sshd in the foreground, logging to `dir`/sshd.log, with the host key, authorized keys and
// authentication lines given. With `shadow`, sshd runs in a mount namespace of its own where that
// file stands for /etc/shadow (the system's accounts are not touched).
inline bool startSSHD(QProcess& server, const QString& dir, const QString& hostKey, const QString& authorizedKeys,
                      const QByteArray& authentication, const QString& shadow, int port)
{
    QFile config(dir + QStringLiteral("/sshd_config"));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    config.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nAuthorizedKeysFile %3\n"
                                "StrictModes no\nPidFile none\nPermitRootLogin yes\nMaxSessions 20\nMaxStartups 20\n"
                                "Subsystem sftp internal-sftp\nLogLevel VERBOSE\n")
                     .arg(port)
                     .arg(hostKey, authorizedKeys)
                     .toUtf8()
                 + authentication);
    config.close();
    server.setStandardErrorFile(dir + QStringLiteral("/sshd.log"), QIODevice::Append);
    // -D: stays in the foreground; -e: logs to standard error.
    const QStringList sshd = {QStringLiteral("/usr/sbin/sshd"), QStringLiteral("-D"), QStringLiteral("-e"),
                              QStringLiteral("-f"), config.fileName()};
    if (shadow.isEmpty())
        server.start(sshd.first(), sshd.mid(1));
    else
        server.start(QStringLiteral("unshare"), QStringList{QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                            QStringLiteral("mount --bind \"$0\" /etc/shadow && exec \"$@\""), shadow}
                                                    + sshd);
    return server.waitForStarted(10000) && waitUntilListening(server, port);
}

// A key without pass phrase (for host keys), or with one; ed25519 unless another type is given.
inline bool makeKey(const QString& path, const QString& passPhrase = QString(), const QString& type = QStringLiteral("ed25519"))
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".pub"));
    return run(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), type,
                                              QStringLiteral("-N"), passPhrase, QStringLiteral("-f"), path});
}

} // namespace VTLUploadTestServers
