// A stand-in of the publishing service for the tests: an HTTPS server on 127.0.0.1 (QTcpServer
// handing each connection to a QSslSocket) with certificates made by the test with Debian's
// openssl command. It answers from a script (status, body, delay, dropped connection, no
// answer) and records each request's method, path, headers, form fields and multipart parts.
// Multipart bodies are parsed as they arrive: a part past `setKeptPartBytes` keeps only its size
// and SHA-256, so the server's memory stays small when a test sends hundreds of megabytes.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

class QSslSocket;

// Certificates of one test run: a test CA and server certificates signed by it (good, expired,
// for another host), one signed by an unknown CA, one self-signed.
class VTLServiceTestCertificates
{
public:
    VTLServiceTestCertificates();
    bool isValid() const { return m_valid; }
    QString caPath() const { return m_dir.filePath(QStringLiteral("ca.pem")); }
    // "good", "expired", "wronghost", "unknownca", "selfsigned".
    QSslCertificate certificate(const QString& name) const;
    QSslKey key(const QString& name) const;
    QString error() const { return m_error; }

private:
    bool run(const QStringList& arguments);
    QTemporaryDir m_dir;
    bool m_valid = false;
    QString m_error;
};

struct VTLServiceTestReply
{
    int status = 200;
    QByteArray body;  // "{{name}}" is replaced by the request's field of that name
    QByteArray contentType = "application/json";
    int delayMs = 0;
    bool drop = false;      // close the connection without an answer
    bool noAnswer = false;  // keep the connection open and never answer
    qint64 repeatBodyBytes = 0;  // > 0: the body is this many bytes of 'x' (sent in pieces)
};

struct VTLServiceTestPart
{
    QString name;
    QString fileName;
    QByteArray contentType;
    QByteArray data;     // empty when the part was longer than the server keeps
    qint64 size = 0;
    QByteArray sha256;
    bool dataKept = true;
};

struct VTLServiceTestRequest
{
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;  // a form body (multipart bodies are kept only as their parts)
    QList<QPair<QString, QString>> fields;  // form fields, or the text parts of a multipart body
    QList<VTLServiceTestPart> parts;        // every multipart part
    QString field(const QString& name) const;
};

class VTLServiceTestServer : public QTcpServer
{
    Q_OBJECT
public:
    VTLServiceTestServer(const QSslCertificate& certificate, const QSslKey& key, QObject* parent = nullptr);
    bool start();
    QString baseURL() const;
    // The answer to "METHOD /path"; several are used in order, the last one stays.
    void script(const QByteArray& methodAndPath, const VTLServiceTestReply& reply);
    void clearScript() { m_script.clear(); }
    // The only answer to "METHOD /path" from now on.
    void scriptOnly(const QByteArray& methodAndPath, const VTLServiceTestReply& reply) { m_script[methodAndPath] = {reply}; }
    const QList<VTLServiceTestRequest>& requests() const { return m_requests; }
    QList<VTLServiceTestRequest> requestsTo(const QByteArray& path) const;
    void clearRequests() { m_requests.clear(); }
    int connectionCount() const { return m_connections; }
    // The most requests received and not yet answered at one time (requests never answered stay).
    int maximumInFlight() const { return m_maximumInFlight; }
    // Parts longer than this keep only their size and hash (4 MB by default).
    void setKeptPartBytes(qint64 bytes) { m_keptPartBytes = bytes; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Incoming;
    void readRequest(QSslSocket* socket);
    void feedMultipart(Incoming& incoming, const QByteArray& bytes);
    void answer(QSslSocket* socket, const VTLServiceTestRequest& request);

    QSslCertificate m_certificate;
    QSslKey m_key;
    QHash<QByteArray, QList<VTLServiceTestReply>> m_script;
    QList<VTLServiceTestRequest> m_requests;
    QHash<QSslSocket*, std::shared_ptr<Incoming>> m_incoming;
    qint64 m_keptPartBytes = 4 * 1024 * 1024;
    int m_connections = 0;
    int m_inFlight = 0;
    int m_maximumInFlight = 0;
};
