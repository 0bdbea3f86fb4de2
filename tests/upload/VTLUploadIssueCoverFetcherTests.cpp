// Covers named by web address: fetched over http, refused for other schemes without reading, and
// cut off at the cap when a server sends without end.
#include "upload/VTLUploadIssueCoverFetcher.h"

#include "common/VTLLoopbackFileServer.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Carries the callback's result out of the event loop so a test can check it after the wait.
struct CoverFetchOutcome
{
    // Tells a fetch that answered with an error from one that never answered within the wait.
    bool called = false;
    QImage image;
    QString error;
};

CoverFetchOutcome fetchCoverAndWait(VTLUploadIssueCoverFetcher& fetcher, const QUrl& url)
{
    CoverFetchOutcome outcome;
    fetcher.fetch(url, [&outcome](const QImage& image, const QString& error) {
        outcome.called = true;
        outcome.image = image;
        outcome.error = error;
    });
    QElapsedTimer t;
    t.start();
    // The callback, and the endless server in the test below, need this thread's event loop, so it
    // is pumped rather than blocked. A callback made inside fetch() skips the loop, and 30 seconds
    // bounds a fetch that never answers.
    while (!outcome.called && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return outcome;
}

} // namespace

TEST(VTLUploadIssueCoverFetcher, FetchesWebCoversRefusesOtherSchemesAndCapsEndlessOnes)
{
    VTLUploadIssueCoverFetcher fetcher;
    QImage cover(40, 30, QImage::Format_RGB32);
    cover.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    cover.save(&buffer, "PNG");
    VTLLoopbackFileServer server;
    server.serve(QStringLiteral("/covers/1.png"), png, "image/png");
    const CoverFetchOutcome fetched = fetchCoverAndWait(fetcher, server.url(QStringLiteral("/covers/1.png")));
    EXPECT_EQ(fetched.image.size(), QSize(40, 30)) << fetched.error.toStdString();
    // Looks the cover up again by the same address, this time without a callback.
    EXPECT_EQ(fetcher.cachedCover(server.url(QStringLiteral("/covers/1.png"))).size(), QSize(40, 30));

    // Other schemes are not read at all.
    QTemporaryDir dir;
    for (const QString& address : {QUrl::fromLocalFile(dir.filePath(QStringLiteral("decoy.png"))).toString(), QStringLiteral("ftp://127.0.0.1/c.jpg"),
                                   QStringLiteral("covers/1.jpg")}) {
        EXPECT_FALSE(VTLUploadIssueCoverFetcher::fetchableCoverURL(address).isValid()) << address.toStdString();
        // The address goes straight to fetch() here, so the refusal must hold there too and not
        // just in fetchableCoverURL().
        const CoverFetchOutcome refused = fetchCoverAndWait(fetcher, QUrl(address));
        EXPECT_TRUE(refused.image.isNull());
        EXPECT_FALSE(refused.error.isEmpty());
    }

    // A server that sends without end is cut off at the cap.
    QTcpServer endless;
    ASSERT_TRUE(endless.listen(QHostAddress::LocalHost));
    qint64 sent = 0;
    QObject::connect(&endless, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = endless.nextPendingConnection();
        // No Content-Length is sent, so the client cannot learn the size from the header and has
        // to count what arrives.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n");
        const QByteArray chunk(256 * 1024, 'x');
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, chunk, &sent](qint64 n) {
            sent += n;
            // Refills only when less than one 256 KiB chunk is waiting, which keeps the socket's
            // buffer small. The 200 MiB stop lets the test end even if the client never hangs up.
            if (socket->bytesToWrite() < chunk.size() && sent < 200 * 1024 * 1024)
                socket->write(chunk);
        });
        socket->write(chunk);
    });
    const CoverFetchOutcome capped =
        fetchCoverAndWait(fetcher, QUrl(QStringLiteral("http://127.0.0.1:%1/cover.png").arg(endless.serverPort())));
    EXPECT_TRUE(capped.called);
    EXPECT_TRUE(capped.image.isNull());
    EXPECT_TRUE(capped.error.contains(QStringLiteral("larger"))) << capped.error.toStdString();
    // sent counts bytes the socket has passed on, header included, which can be more than the
    // fetcher read.
    EXPECT_LT(sent, 64 * 1024 * 1024);
}
