// A stand-in of the publishing service for the tests: an HTTPS server on 127.0.0.1 (QTcpServer
// handing each connection to a QSslSocket) with certificates made by the test with Debian's
// openssl command. It answers from a script (status, body, delay, dropped connection, no
// answer) and records each request's method, path, headers, form fields and multipart parts.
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
    QByteArray data;
};

struct VTLServiceTestRequest
{
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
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

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void readRequest(QSslSocket* socket);
    void answer(QSslSocket* socket, const VTLServiceTestRequest& request);

    QSslCertificate m_certificate;
    QSslKey m_key;
    QHash<QByteArray, QList<VTLServiceTestReply>> m_script;
    QList<VTLServiceTestRequest> m_requests;
    QHash<QSslSocket*, QByteArray> m_buffers;
    int m_connections = 0;
    int m_inFlight = 0;
    int m_maximumInFlight = 0;
};
