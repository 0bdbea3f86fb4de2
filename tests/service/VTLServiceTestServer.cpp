/*
 * Runs a small scripted HTTPS server inside the test process and makes the certificates it
 * presents. Each accepted socket gets an Incoming record; readRequest collects bytes there until a
 * request is whole, with feedMultipart splitting form uploads as they arrive. The finished request
 * is recorded and counted, then answer picks the scripted reply and sends it at once or after a
 * delay. Scripts are keyed by method and path, and a request without one gets a 404. The work runs
 * on socket and timer events, so a test must keep the event loop turning while it waits.
 */
#include "VTLServiceTestServer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

namespace {

// A file that cannot be opened gives the same empty array as an empty file, from which
// QSslCertificate and QSslKey make null objects.
QByteArray serviceTestFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Codes outside the list share one phrase, so a 500 goes out as "HTTP/1.1 500 Status".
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

// With duplicate names the first one received wins; a missing name gives a null string. Both
// url-encoded bodies and multipart parts without a file name fill this list.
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
    // The key type must stay an elliptic curve one, because key() loads the files as QSsl::Ec.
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
    // Signs in two steps: a request made with the certificate's own key, then a certificate issued
    // by the named CA, whose .pem and .key must already exist. The alternative name is passed in
    // an extension file because openssl x509 does not copy extensions from a request by default.
    // It needs its type in front, "IP:" or "DNS:".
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
    // The chain stops at the first failure, leaving that command's output in m_error. Order
    // matters: each key comes before its certificate and each CA before what it signs. "good" is
    // the baseline, and the others depart from it in one way each: "expired" has an end date one
    // day back, "wronghost" names another host, "unknownca" is signed by the second CA, and
    // "selfsigned" has no CA behind it.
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
    // waitForFinished is also false when openssl could not be started or runs longer than 30
    // seconds. The merged channels bring openssl's error text into m_error.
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
    // Port 0 lets the system pick a free port, so several servers can run side by side. baseURL is
    // meaningful after this has succeeded.
    return listen(QHostAddress::LocalHost, 0);
}

QString VTLServiceTestServer::baseURL() const
{
    // The host is the numeric loopback address because the certificates carry it as an IP
    // alternative name; "localhost" would not match them.
    return QStringLiteral("https://127.0.0.1:%1").arg(serverPort());
}

void VTLServiceTestServer::script(const QByteArray& methodAndPath, const VTLServiceTestReply& reply)
{
    // Calls for the same key append, giving successive requests different replies. The key must
    // match the request exactly, as in "GET /api/v1/user/", including any query string.
    m_script[methodAndPath] << reply;
}

QList<VTLServiceTestRequest> VTLServiceTestServer::requestsTo(const QByteArray& path) const
{
    QList<VTLServiceTestRequest> found;
    // Compares the path alone, so requests with different methods are returned together, in the
    // order they were completed.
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
    // Counted before the handshake, so a client that rejects the certificate still adds one.
    ++m_connections;
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { readRequest(socket); });
    // Queued: a dropped connection disconnects while its request is being read.
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        m_incoming.remove(socket);
        socket->deleteLater();
    }, Qt::QueuedConnection);
    connect(socket, qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), socket, [](const QList<QSslError>&) {});
    // The certificate and key have to be set before this, as the handshake presents them.
    socket->startServerEncryption();
}

// One connection's request being read: the bytes not yet taken, and for a multipart body the
// part being received.
struct VTLServiceTestServer::Incoming
{
    // A body goes from Preamble to AfterDelimiter, then through Headers, Data and AfterDelimiter
    // again for each part, and ends in Epilogue after the closing delimiter.
    enum class Multipart { Preamble, AfterDelimiter, Headers, Data, Epilogue };
    QByteArray buffer;
    bool inBody = false;
    qint64 bodyRemaining = 0;
    VTLServiceTestRequest request;
    bool multipart = false;
    QByteArray delimiter;  // "\r\n--boundary"
    QByteArray pending;    // multipart bytes not yet placed
    Multipart state = Multipart::Preamble;
    VTLServiceTestPart part;
    // Runs over the part as it arrives, so its digest is known even when its bytes are not kept.
    QCryptographicHash hash{QCryptographicHash::Sha256};
};

void VTLServiceTestServer::readRequest(QSslSocket* socket)
{
    std::shared_ptr<Incoming>& slot = m_incoming[socket];
    if (!slot)
        slot = std::make_shared<Incoming>();
    Incoming& in = *slot;
    in.buffer += socket->readAll();
    // One read may hold part of a request or several requests. The loop returns when more bytes
    // are needed and otherwise goes on with what is left in the buffer; the Incoming record
    // carries the position over to the next read.
    for (;;) {
        if (!in.inBody) {
            const int headerEnd = in.buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            const QList<QByteArray> lines = in.buffer.left(headerEnd).split('\n');
            in.buffer.remove(0, headerEnd + 4);
            in.request = VTLServiceTestRequest();
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            in.request.method = requestLine.value(0);
            in.request.path = requestLine.value(1);
            // Starts at 1 to skip the request line. Names are stored in lower case so the lookups
            // below work however the client spells them, and trimming removes the "\r" that
            // splitting at "\n" leaves.
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines[i].indexOf(':');
                if (colon > 0)
                    in.request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            // Without a Content-Length this is 0, so a GET passes straight through the body step
            // and is answered in the same turn.
            in.bodyRemaining = in.request.headers.value("content-length").toLongLong();
            const QByteArray contentType = in.request.headers.value("content-type");
            in.multipart = contentType.startsWith("multipart/form-data");
            if (in.multipart) {
                // Takes everything after "boundary=", so it has to be the last parameter. A quoted
                // value loses its first and last character: "abc" with its quotes is 5 long, and
                // the middle 3 are kept.
                QByteArray boundary = contentType.mid(contentType.indexOf("boundary=") + 9);
                if (boundary.startsWith('"'))
                    boundary = boundary.mid(1, boundary.size() - 2);
                in.delimiter = "\r\n--" + boundary;
                // The first delimiter has no line break before it.
                in.pending = "\r\n";
                in.state = Incoming::Multipart::Preamble;
            }
            in.inBody = true;
        }
        // With a length of 10 and 4 bytes at hand, 4 are taken and 6 remain, so the method returns
        // and the next read continues in the body. Bytes past the length stay in the buffer for
        // the next request.
        const qint64 take = std::min<qint64>(in.bodyRemaining, in.buffer.size());
        const QByteArray bytes = in.buffer.left(int(take));
        in.buffer.remove(0, int(take));
        in.bodyRemaining -= take;
        if (in.multipart)
            feedMultipart(in, bytes);
        else
            in.request.body += bytes;
        if (in.bodyRemaining > 0)
            return;
        in.inBody = false;
        VTLServiceTestRequest request = std::move(in.request);
        in.request = VTLServiceTestRequest();
        in.pending.clear();
        if (request.headers.value("content-type").startsWith("application/x-www-form-urlencoded")) {
            // QUrlQuery does not turn "+" into a space, so that is done first. A real plus sign
            // arrives as %2B and is decoded afterwards, which keeps it a plus.
            const QUrlQuery query(QString::fromUtf8(request.body).replace(QLatin1Char('+'), QLatin1Char(' ')));
            for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
                request.fields << qMakePair(name, value);
        }
        m_requests << request;
        // The highest number of requests waiting for their reply at one time. A delayed reply
        // keeps its request counted until it is sent.
        m_maximumInFlight = std::max(m_maximumInFlight, ++m_inFlight);
        answer(socket, request);
    }
}

void VTLServiceTestServer::feedMultipart(Incoming& in, const QByteArray& bytes)
{
    using State = Incoming::Multipart;
    // Size and digest cover the whole part, but the bytes are held just up to m_keptPartBytes.
    // Once past that, what was held is dropped and dataKept turns false, so large uploads do not
    // fill memory.
    auto takeData = [this, &in](const QByteArray& data) {
        if (data.isEmpty())
            return;
        in.part.size += data.size();
        in.hash.addData(data);
        if (in.part.size <= m_keptPartBytes) {
            in.part.data += data;
        } else if (in.part.dataKept) {
            in.part.dataKept = false;
            in.part.data = QByteArray();
        }
    };
    in.pending += bytes;
    for (;;) {
        switch (in.state) {
        case State::Preamble:
        case State::Data: {
            const int at = in.pending.indexOf(in.delimiter);
            if (at < 0) {
                // Keep what could be the start of a delimiter.
                const int keep = std::min(in.pending.size(), in.delimiter.size() - 1);
                if (in.state == State::Data)
                    takeData(in.pending.left(in.pending.size() - keep));
                in.pending.remove(0, in.pending.size() - keep);
                return;
            }
            if (in.state == State::Data) {
                takeData(in.pending.left(at));
                in.part.sha256 = in.hash.result();
                in.request.parts << in.part;
                // A part without a file name is an ordinary form value and is also listed as a
                // field, where field() and the echo in answer find it.
                if (in.part.fileName.isEmpty())
                    in.request.fields << qMakePair(in.part.name, QString::fromUtf8(in.part.data));
            }
            in.pending.remove(0, at + in.delimiter.size());
            in.state = State::AfterDelimiter;
            break;
        }
        case State::AfterDelimiter:
            // Two bytes decide what follows: "--" closes the body, and otherwise they are the line
            // break before the next part's headers.
            if (in.pending.size() < 2)
                return;
            if (in.pending.startsWith("--")) {
                in.state = State::Epilogue;
                break;
            }
            in.pending.remove(0, 2);
            in.state = State::Headers;
            break;
        case State::Headers: {
            const int end = in.pending.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            in.part = VTLServiceTestPart();
            in.hash.reset();
            for (const QByteArray& header : in.pending.left(end).split('\n')) {
                const QByteArray line = header.trimmed();
                if (line.toLower().startsWith("content-disposition:")) {
                    // The first match is taken, so name must stand before filename, which contains
                    // the same text. The offsets 6 and 10 are the lengths of the two search
                    // strings; name="logo"; filename="a.png" gives logo and a.png.
                    const int nameAt = line.indexOf("name=\"");
                    in.part.name = QString::fromUtf8(line.mid(nameAt + 6, line.indexOf('"', nameAt + 6) - nameAt - 6));
                    const int fileAt = line.indexOf("filename=\"");
                    if (fileAt >= 0)
                        in.part.fileName = QString::fromUtf8(line.mid(fileAt + 10, line.indexOf('"', fileAt + 10) - fileAt - 10));
                } else if (line.toLower().startsWith("content-type:")) {
                    in.part.contentType = line.mid(13).trimmed();
                }
            }
            in.pending.remove(0, end + 4);
            in.state = State::Data;
            break;
        }
        case State::Epilogue:
            in.pending.clear();
            return;
        }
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
        // Replies are used up in order, but the last one stays. After scripting a 401 and then a
        // 200, the first request gets the 401 and each later one the 200.
        reply = replies.size() > 1 ? replies.takeFirst() : replies.first();
    }
    // The connection stays open and silent, so the client has to time out or cancel; the request
    // remains counted as in flight.
    if (reply.noAnswer)
        return;
    // A body may echo a field of the request it answers.
    for (const auto& [name, value] : request.fields)
        reply.body.replace("{{" + name.toUtf8() + "}}", value.toUtf8());
    // The socket may be deleted while a delayed reply waits. The pointer then reads as null, and
    // the lambda lowers the count but writes nothing.
    QPointer<QSslSocket> target(socket);
    auto send = [this, target, reply] {
        --m_inFlight;
        if (!target)
            return;
        if (reply.drop) {
            target->abort();
            return;
        }
        // The full length is announced even when fewer bytes follow, so a client sees an oversized
        // reply from its header on.
        const qint64 length = reply.repeatBodyBytes > 0 ? reply.repeatBodyBytes : reply.body.size();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + serviceTestReason(reply.status) + "\r\n";
        head += "Content-Type: " + reply.contentType + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
        target->write(head);
        if (reply.repeatBodyBytes > 0) {
            const QByteArray piece(1024 * 1024, 'x');
            // The client gives up past its cap; a few megabytes show it.
            const qint64 written = qMin<qint64>(length, 8 * 1024 * 1024);
            // The last piece is cut to fit: 2,500,000 bytes go out as two pieces of 1,048,576 and
            // one of 402,848.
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
