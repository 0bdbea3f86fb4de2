// What idle and slow connections cost another device: the preview server answers a page and an
// image to one peer (loopback) while another peer (the computer's other address, else loopback
// too) holds 16 idle connections and sends a request a byte at a time; the reference is the same
// requests to the same server with nobody else connected, in the same run. Prints the median time
// of a request in both and their ratio (loaded / reference; the goal: the loaded median within a
// frame, 16 ms, of the reference). A first round, untimed, warms the server and the caches.
//
//   vtl_bench_preview_server [requests]      (default 200)
#include "common/VTLBenchSupport.h"
#include "export/VTLBuiltinWebPreviewController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

QByteArray fetch(const QHostAddress& from, const QHostAddress& to, int port, const QByteArray& path, const QByteArray& host)
{
    QTcpSocket socket;
    socket.bind(from);
    socket.connectToHost(to, quint16(port));
    if (!socket.waitForConnected(10000))
        return {};
    socket.write("GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        answer += socket.readAll();
    return answer + socket.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int requests = argc > 1 ? qMax(1, atoi(argv[1])) : 200;
    QTemporaryDir dir;
    const QString exportFolder = dir.filePath(QStringLiteral("ab12c/temp-export"));
    if (!writeFile(exportFolder + QStringLiteral("/index.html"), QByteArray(20000, 'p')) ||
        !writeFile(exportFolder + QStringLiteral("/images/photo.jpg"), QByteArray(300000, 'j'))) {
        std::fprintf(stderr, "the export could not be written\n");
        return 1;
    }
    const QHostAddress loopback(QHostAddress::LocalHost);
    QHostAddress other = loopback;
    for (const QNetworkAddressEntry& entry : VTLPreviewLocalAddressEntries())
        if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.ip().isLoopback()) {
            other = entry.ip();
            break;
        }
    // The server where the devices reach it: the other address when there is one.
    VTLBuiltinWebPreviewController server;
    server.setListeningPorts(other.toString() + QStringLiteral(":0"));
    server.setAnnounces(false);
    if (!server.beginLinkLocalPreviewWithExportBasePath(dir.path(), QStringLiteral("ab12c/temp-export"))) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    const int port = server.port();
    const QByteArray host = other.toString().toLatin1() + ':' + QByteArray::number(port);
    // Each request of a round is timed alone; `between` runs before each, untimed.
    const auto round = [&](std::vector<double>* times, const std::function<void()>& between) {
        for (int i = 0; i < requests; ++i) {
            between();
            QElapsedTimer timer;
            timer.start();
            const QByteArray path = i % 2 ? "/ab12c/temp-export/images/photo.jpg" : "/ab12c/temp-export/index.html";
            const QByteArray answer = fetch(loopback, other, port, path, host);
            times->push_back(timer.nsecsElapsed() / 1e6);
            if (!answer.startsWith("HTTP/1.1 200"))
                return false;
        }
        return true;
    };
    std::vector<double> warmUp, reference, loaded;
    if (!round(&warmUp, [] {}) || !round(&reference, [] {})) {
        std::fprintf(stderr, "a request failed\n");
        return 1;
    }
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 16; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(other, quint16(port));
        idle.back()->waitForConnected(10000);
    }
    QTcpSocket slow;
    slow.connectToHost(other, quint16(port));
    slow.waitForConnected(10000);
    // The slow client sends a byte of its request between the other's requests.
    const QByteArray slowRequest = "GET /ab12c/temp-export/index.html HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    int sent = 0;
    if (!round(&loaded, [&] {
            if (slow.state() == QAbstractSocket::ConnectedState && sent < slowRequest.size()) {
                slow.write(slowRequest.mid(sent++, 1));
                slow.flush();
            }
        })) {
        std::fprintf(stderr, "a request failed with idle connections\n");
        return 1;
    }
    const double referenceMedian = VTLBench::median(reference), loadedMedian = VTLBench::median(loaded);
    std::printf("peer %s, 16 idle connections and a slow one from %s\n", qPrintable(loopback.toString()), qPrintable(other.toString()));
    std::printf("reference (nobody else connected): median %.2f ms, longest %.2f ms\n", referenceMedian,
                *std::max_element(reference.begin(), reference.end()));
    std::printf("with idle and slow connections:     median %.2f ms, longest %.2f ms\n", loadedMedian,
                *std::max_element(loaded.begin(), loaded.end()));
    std::printf("ratio (loaded / reference): %.2f\n", loadedMedian / referenceMedian);
    return 0;
}
