// An HTTP server on 127.0.0.1 for tests: serves registered bodies by request path (any other path
// gets the fallback answer, else 404), logs every requested path in order, counts connections and
// answers, answers after a delay when asked to, and, when told to, never answers at all.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QMutex>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

// Runs entirely on signals: a new connection's bytes are gathered on its socket until the header
// is complete, then a timer calls the answering step, which logs the path, looks up the body and
// closes the connection. The thread that owns the server must therefore keep its event loop
// running; a test that blocks it gets no answer. Bodies, delay and silence are read per request,
// so changing them affects later ones.
class VTLLoopbackFileServer : public QObject
{
public:
    VTLLoopbackFileServer()
    {
        // Port 0 lets the system pick a free port; url() reads back the one chosen.
        m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
                    socket->setProperty("request", request);
                    // A header can arrive in several pieces, so nothing happens before its blank
                    // line. The flag keeps bytes that follow from scheduling a second answer.
                    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    // The socket is the timer's context: if the client leaves during the delay and
                    // the socket is deleted, the answer is dropped and its path is not logged.
                    QTimer::singleShot(m_delayMs, socket, [this, socket, request] { answer(socket, request); });
                });
            }
        });
    }

    // The path is compared as the client sent it, query included: "/a.png?x=1" does not match
    // "/a.png". Registering a path again replaces its body.
    void serve(const QString& path, const QByteArray& body, const QByteArray& contentType = "application/octet-stream")
    {
        m_files.insert(path, { body, contentType });
    }
    // The answer to paths that were not registered.
    void serveFallback(const QByteArray& body, const QByteArray& contentType)
    {
        m_fallback = {body, contentType};
        m_hasFallback = true;
    }
    void setSilent(bool silent) { m_silent = silent; }
    void setDelay(int delayMs) { m_delayMs = delayMs; }

    int connections = 0;
    int answered = 0;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    QUrl url(const QString& path = QString()) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    QStringList log() const
    {
        QMutexLocker lock(&m_mutex);
        return m_log;
    }

private:
    void answer(QTcpSocket* socket, const QByteArray& request)
    {
        const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
        const QString path = requestLine.size() > 1 ? QString::fromUtf8(requestLine.at(1)) : QString();
        {
            QMutexLocker lock(&m_mutex);
            m_log.append(path);
        }
        if (m_silent)
            return;
        const auto file = m_files.constFind(path);
        // Found depends on the entry, not its size, so a registered empty body still gives 200.
        const bool found = file != m_files.constEnd() || m_hasFallback;
        const QPair<QByteArray, QByteArray> served = file != m_files.constEnd() ? *file : m_fallback;
        const QByteArray status = found ? "200 OK" : "404 Not Found";
        const QByteArray body = found ? served.first : QByteArray("missing");
        const QByteArray type = found ? served.second : QByteArray("text/plain");
        ++answered;
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nConnection: close\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QMap<QString, QPair<QByteArray, QByteArray>> m_files;
    QPair<QByteArray, QByteArray> m_fallback;
    bool m_hasFallback = false;
    bool m_silent = false;
    int m_delayMs = 0;
    mutable QMutex m_mutex;
    QStringList m_log;
};
