// One raw HTTP request to a server (on 127.0.0.1 unless told) and its whole answer (for servers
// that close each connection after answering), with the answer's status and body.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>

namespace VTLTest {

// From the address `from` (any when null) to `to`.
inline QByteArray rawHTTPRequestBetween(const QHostAddress& from, const QHostAddress& to, int port, const QByteArray& request)
{
    QTcpSocket socket;
    if (!from.isNull() && !socket.bind(from))
        return QByteArray();
    socket.connectToHost(to, quint16(port));
    if (!socket.waitForConnected(3000))
        return QByteArray();
    socket.write(request);
    socket.waitForBytesWritten(3000);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return answer + socket.readAll();
}

inline QByteArray rawHTTPRequest(int port, const QByteArray& request)
{
    return rawHTTPRequestBetween(QHostAddress(), QHostAddress(QHostAddress::LocalHost), port, request);
}

inline QByteArray httpGet(int port, const QByteArray& path, const QByteArray& method = "GET")
{
    return rawHTTPRequest(port, method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

inline int httpStatusOf(const QByteArray& answer)
{
    return answer.startsWith("HTTP/1.") ? answer.mid(9, 3).toInt() : 0;
}

inline QByteArray httpBodyOf(const QByteArray& answer)
{
    const int end = answer.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : answer.mid(end + 4);
}

} // namespace VTLTest
