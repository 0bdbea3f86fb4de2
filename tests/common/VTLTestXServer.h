// An X server of a test program's own (Xvfb), for tests that drive real X input (xdotool).
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace VTLTest {

// Starts Xvfb on a free display it picks itself (-displayfd), so that test programs running at
// once never share one; answers ":N", or an empty string when it did not start. The server ends
// with its last client (-terminate): a run killed midway leaves no server behind.
inline QString startXServer(QProcess& server, const QString& screen = QStringLiteral("1280x1024x24"))
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return {};
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(xvfb, {QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"), QStringLiteral("0"),
                        screen, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                        QStringLiteral("-terminate")});
    ::close(fds[1]);
    QByteArray number;
    QElapsedTimer timer;
    timer.start();
    while (!number.endsWith('\n') && timer.elapsed() < 20000) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        char c = 0;
        if (::read(fds[0], &c, 1) != 1)
            break;
        number.append(c);
    }
    ::close(fds[0]);
    if (!number.endsWith('\n'))
        return {};
    return QLatin1Char(':') + QString::fromLatin1(number.trimmed());
}

} // namespace VTLTest
