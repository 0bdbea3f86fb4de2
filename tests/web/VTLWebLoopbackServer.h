// A tiny HTTP server on 127.0.0.1 for the web tests: answers every request with a small PNG,
// after a delay when asked to, and counts connections.
#pragma once

#include <QBuffer>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

class VTLWebLoopbackServer : public QObject
{
public:
    explicit VTLWebLoopbackServer(int delayMs = 0) : m_delayMs(delayMs)
    {
        m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n") || socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    QTimer::singleShot(m_delayMs, socket, [this, socket] { answer(socket); });
                });
            }
        });
    }

    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(path));
    }

    int connections = 0;
    int answered = 0;

private:
    void answer(QTcpSocket* socket)
    {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: "
                      + QByteArray::number(png.size()) + "\r\n\r\n" + png);
        ++answered;
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    int m_delayMs;
};
