#include "VTLServiceTestServer.h"

#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

namespace {

QByteArray serviceTestFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray serviceTestReason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    default: return "Status";
    }
}

} // namespace

QString VTLServiceTestRequest::field(const QString& name) const
{
    for (const auto& [key, value] : fields)
        if (key == name)
            return value;
    return QString();
}

VTLServiceTestCertificates::VTLServiceTestCertificates()
{
    if (!m_dir.isValid())
        return;
    auto key = [this](const QString& name) {
        return run({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"), QStringLiteral("-pkeyopt"),
                    QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-out"), m_dir.filePath(name + QStringLiteral(".key"))});
    };
    auto selfSigned = [this](const QString& name, const QString& subject, const QString& extension) {
        QStringList arguments{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-new"), QStringLiteral("-key"),
                              m_dir.filePath(name + QStringLiteral(".key")), QStringLiteral("-out"),
                              m_dir.filePath(name + QStringLiteral(".pem")), QStringLiteral("-days"), QStringLiteral("2"),
                              QStringLiteral("-subj"), subject};
        if (!extension.isEmpty())
            arguments << QStringLiteral("-addext") << extension;
        return run(arguments);
    };
    auto signedBy = [this](const QString& name, const QString& ca, const QString& alternativeName, const QString& days) {
        QFile extension(m_dir.filePath(name + QStringLiteral(".ext")));
        if (!extension.open(QIODevice::WriteOnly))
            return false;
        extension.write("subjectAltName=" + alternativeName.toUtf8() + "\nextendedKeyUsage=serverAuth\n");
        extension.close();
        return run({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-key"), m_dir.filePath(name + QStringLiteral(".key")),
                    QStringLiteral("-out"), m_dir.filePath(name + QStringLiteral(".csr")), QStringLiteral("-subj"),
                    QStringLiteral("/CN=") + name})
            && run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), m_dir.filePath(name + QStringLiteral(".csr")),
                    QStringLiteral("-CA"), m_dir.filePath(ca + QStringLiteral(".pem")), QStringLiteral("-CAkey"),
                    m_dir.filePath(ca + QStringLiteral(".key")), QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                    m_dir.filePath(name + QStringLiteral(".pem")), QStringLiteral("-days"), days, QStringLiteral("-extfile"),
                    extension.fileName()});
    };
    const QString caExtension = QStringLiteral("basicConstraints=critical,CA:TRUE");
    m_valid = key(QStringLiteral("ca")) && selfSigned(QStringLiteral("ca"), QStringLiteral("/CN=Vantolo Test CA"), caExtension)
        && key(QStringLiteral("otherca")) && selfSigned(QStringLiteral("otherca"), QStringLiteral("/CN=Unknown CA"), caExtension)
        && key(QStringLiteral("good")) && signedBy(QStringLiteral("good"), QStringLiteral("ca"), QStringLiteral("IP:127.0.0.1"), QStringLiteral("2"))
        && key(QStringLiteral("expired")) && signedBy(QStringLiteral("expired"), QStringLiteral("ca"), QStringLiteral("IP:127.0.0.1"), QStringLiteral("-1"))
        && key(QStringLiteral("wronghost")) && signedBy(QStringLiteral("wronghost"), QStringLiteral("ca"), QStringLiteral("DNS:wrong.example.org"), QStringLiteral("2"))
        && key(QStringLiteral("unknownca")) && signedBy(QStringLiteral("unknownca"), QStringLiteral("otherca"), QStringLiteral("IP:127.0.0.1"), QStringLiteral("2"))
        && key(QStringLiteral("selfsigned"))
        && selfSigned(QStringLiteral("selfsigned"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("subjectAltName=IP:127.0.0.1"));
}

bool VTLServiceTestCertificates::run(const QStringList& arguments)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        m_error = QString::fromLocal8Bit(openssl.readAll());
        return false;
    }
    return true;
}

QSslCertificate VTLServiceTestCertificates::certificate(const QString& name) const
{
    return QSslCertificate(serviceTestFile(m_dir.filePath(name + QStringLiteral(".pem"))), QSsl::Pem);
}

QSslKey VTLServiceTestCertificates::key(const QString& name) const
{
    return QSslKey(serviceTestFile(m_dir.filePath(name + QStringLiteral(".key"))), QSsl::Ec, QSsl::Pem);
}

VTLServiceTestServer::VTLServiceTestServer(const QSslCertificate& certificate, const QSslKey& key, QObject* parent)
    : QTcpServer(parent), m_certificate(certificate), m_key(key)
{
}

bool VTLServiceTestServer::start()
{
    return listen(QHostAddress::LocalHost, 0);
}

QString VTLServiceTestServer::baseURL() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(serverPort());
}

void VTLServiceTestServer::script(const QByteArray& methodAndPath, const VTLServiceTestReply& reply)
{
    m_script[methodAndPath] << reply;
}

QList<VTLServiceTestRequest> VTLServiceTestServer::requestsTo(const QByteArray& path) const
{
    QList<VTLServiceTestRequest> found;
    for (const VTLServiceTestRequest& request : m_requests)
        if (request.path == path)
            found << request;
    return found;
}

void VTLServiceTestServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    ++m_connections;
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { readRequest(socket); });
    // Queued: a dropped connection disconnects while its request is being read.
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        m_buffers.remove(socket);
        socket->deleteLater();
    }, Qt::QueuedConnection);
    connect(socket, qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), socket, [](const QList<QSslError>&) {});
    socket->startServerEncryption();
}

void VTLServiceTestServer::readRequest(QSslSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        VTLServiceTestRequest request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const int length = request.headers.value("content-length").toInt();
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        const QByteArray contentType = request.headers.value("content-type");
        if (contentType.startsWith("application/x-www-form-urlencoded")) {
            const QUrlQuery query(QString::fromUtf8(request.body).replace(QLatin1Char('+'), QLatin1Char(' ')));
            for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
                request.fields << qMakePair(name, value);
        } else if (contentType.startsWith("multipart/form-data")) {
            const int boundaryAt = contentType.indexOf("boundary=");
            QByteArray boundary = contentType.mid(boundaryAt + 9);
            if (boundary.startsWith('"'))
                boundary = boundary.mid(1, boundary.size() - 2);
            const QByteArray separator = "--" + boundary;
            int at = request.body.indexOf(separator);
            while (at >= 0) {
                const int start = at + separator.size();
                if (request.body.mid(start, 2) == "--")
                    break;
                const int next = request.body.indexOf(separator, start);
                if (next < 0)
                    break;
                const QByteArray chunk = request.body.mid(start + 2, next - start - 4);
                const int split = chunk.indexOf("\r\n\r\n");
                VTLServiceTestPart part;
                for (const QByteArray& header : chunk.left(split).split('\n')) {
                    const QByteArray line = header.trimmed();
                    if (line.toLower().startsWith("content-disposition:")) {
                        const int nameAt = line.indexOf("name=\"");
                        part.name = QString::fromUtf8(line.mid(nameAt + 6, line.indexOf('"', nameAt + 6) - nameAt - 6));
                        const int fileAt = line.indexOf("filename=\"");
                        if (fileAt >= 0)
                            part.fileName = QString::fromUtf8(line.mid(fileAt + 10, line.indexOf('"', fileAt + 10) - fileAt - 10));
                    } else if (line.toLower().startsWith("content-type:")) {
                        part.contentType = line.mid(13).trimmed();
                    }
                }
                part.data = chunk.mid(split + 4);
                request.parts << part;
                if (part.fileName.isEmpty())
                    request.fields << qMakePair(part.name, QString::fromUtf8(part.data));
                at = next;
            }
        }
        m_requests << request;
        m_maximumInFlight = std::max(m_maximumInFlight, ++m_inFlight);
        answer(socket, request);
    }
}

void VTLServiceTestServer::answer(QSslSocket* socket, const VTLServiceTestRequest& request)
{
    QString path = QString::fromUtf8(request.path);
    QList<VTLServiceTestReply>& replies = m_script[request.method + ' ' + path.toUtf8()];
    VTLServiceTestReply reply;
    if (replies.isEmpty()) {
        reply.status = 404;
        reply.body = "{\"detail\": \"Not found.\"}";
    } else {
        reply = replies.size() > 1 ? replies.takeFirst() : replies.first();
    }
    if (reply.noAnswer)
        return;
    // A body may echo a field of the request it answers.
    for (const auto& [name, value] : request.fields)
        reply.body.replace("{{" + name.toUtf8() + "}}", value.toUtf8());
    QPointer<QSslSocket> target(socket);
    auto send = [this, target, reply] {
        --m_inFlight;
        if (!target)
            return;
        if (reply.drop) {
            target->abort();
            return;
        }
        const qint64 length = reply.repeatBodyBytes > 0 ? reply.repeatBodyBytes : reply.body.size();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + serviceTestReason(reply.status) + "\r\n";
        head += "Content-Type: " + reply.contentType + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
        target->write(head);
        if (reply.repeatBodyBytes > 0) {
            const QByteArray piece(1024 * 1024, 'x');
            // The client gives up past its cap; a few megabytes show it.
            const qint64 written = qMin<qint64>(length, 8 * 1024 * 1024);
            for (qint64 sent = 0; sent < written; sent += piece.size())
                target->write(piece.left(int(qMin<qint64>(piece.size(), written - sent))));
        } else {
            target->write(reply.body);
        }
    };
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, this, send);
    else
        send();
}
