/*
 * Runs the preview server on real sockets against a temporary export and compares its raw HTTP
 * answers with the bytes that were written. The fixture builds the export, puts marked decoys
 * around it and collects log lines; a test then starts a controller, reads back its port and sends
 * requests there. Two tests use an address besides loopback, one of them with the refusal signal
 * connected to the export dialog, and a further test repeats both in a child process with its own
 * network. The last two call the peer and host rules directly, without a server.
 */
#include "export/VTLBuiltinWebPreviewController.h"

#include "common/VTLTestHTTPClient.h"
#include "common/VTLTestSupport.h"
#include "export/VTLPreviewExportDialog.h"
#include "foundation/VTLLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QNetworkInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// Two levels on purpose: the server is given the folder above both, so the middle level can hold a
// decoy that lies inside the served folder but outside the export.
const QString kPreviewRelativePath = QStringLiteral("ab12c/temp-export");

using VTLTest::httpBodyOf;
using VTLTest::httpStatusOf;
using VTLTest::rawHTTPRequest;

// Returns the raw answer with status line and headers, to be split by httpStatusOf and httpBodyOf.
// The closed-port test takes empty bytes to mean that no server answered.
QByteArray get(int port, const QByteArray& path, const QByteArray& method = "GET")
{
    return VTLTest::httpGet(port, path, method);
}

// Every file's path and bytes below a folder: what a request may not change.
QByteArray folderDigest(const QString& folder)
{
    // Paths go into the hash as well as contents, so an added, removed or renamed entry changes
    // the digest even when it is empty.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QStringList paths;
    // Links are listed but not entered, which matters because the fixture's "linked" points back
    // at the folder that contains it.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    // A folder is walked in no fixed order; sorting makes two digests of an unchanged tree equal.
    paths.sort();
    for (const QString& path : paths) {
        hash.addData(path.toUtf8());
        QFile file(path);
        // Folders do not open as files, so they count by path alone. A link to a file is read
        // through to its target.
        if (file.open(QIODevice::ReadOnly))
            hash.addData(file.readAll());
    }
    return hash.result();
}

// The computer's first IPv4 address besides loopback: a second address the server can be reached by.
QHostAddress secondAddress()
{
    // The first match in the order of the entries wins. Without one the result is a null address,
    // on which the calling tests skip themselves.
    for (const QNetworkAddressEntry& entry : VTLPreviewLocalAddressEntries())
        if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.ip().isLoopback())
            return entry.ip();
    return {};
}

// The host is passed separately from the address connected to, so a test can reach the server by
// one address and name another in the header. "Connection: close" lets the end of the connection
// mark the end of the answer.
QByteArray getRequest(const QByteArray& path, const QByteArray& host)
{
    return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
}

// Lays out dir/preview/ab12c/temp-export as the export, with dir/preview as the served folder. A
// failed assertion in SetUp skips the test body, but TearDown still runs.
class VTLBuiltinWebPreviewControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        base = dir.filePath(QStringLiteral("preview"));
        exportFolder = base + QLatin1Char('/') + kPreviewRelativePath;
        marker = dir.filePath(QStringLiteral("ran"));
        QByteArray binary;
        // Gives bytes of all kinds, zero included: i = 1 gives 7919 >> 3 = 989, stored as 0xDD.
        // The product has to be unsigned, since the last one, 299999 * 7919 = 2375692081, is past
        // the range of a signed 32-bit int.
        for (int i = 0; i < 300000; ++i)
            binary.append(char((unsigned(i) * 7919u) >> 3));
        // Keys are paths below the export folder and values the exact bytes expected back. "page
        // 1.html" has a space so that a path needing percent-encoding is covered. The last three
        // would each create the marker file if the server executed them instead of sending them.
        files = {{QStringLiteral("index.html"), "<html>first page</html>"},
                 {QStringLiteral("pages/landscape/page 1.html"), "<p>page one</p>"},
                 {QStringLiteral("images/big.bin"), binary},
                 {QStringLiteral("run.cgi"), "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\necho Content-Type: text/plain\necho\n"},
                 {QStringLiteral("include.shtml"), "<!--#exec \"touch '" + marker.toUtf8() + "'\" -->"},
                 {QStringLiteral("script.lp"), "<? os.execute(\"touch '" + marker.toUtf8() + "'\") ?>"}};
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            ASSERT_TRUE(VTLTest::writeFile(exportFolder + QLatin1Char('/') + it.key(), it.value()));
        // With the execute bit set, a missing marker shows that the server did not run the script;
        // without the bit the script could not have run anyway.
        QFile::setPermissions(exportFolder + QStringLiteral("/run.cgi"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Decoys: beside the export, beside the served folder, and in another preview.
        ASSERT_TRUE(VTLTest::writeFile(base + QStringLiteral("/ab12c/decoy.txt"), "DECOY-SIBLING"));
        // Three levels above the export folder, which is the depth that the request with three
        // encoded parent steps climbs.
        ASSERT_TRUE(VTLTest::writeFile(dir.filePath(QStringLiteral("secret.txt")), "DECOY-OUTSIDE"));
        // Has the same two-level layout as the export, so another test can serve dir/other as a
        // preview of its own and expect this text as the page.
        ASSERT_TRUE(VTLTest::writeFile(dir.filePath(QStringLiteral("other/zz999/temp-export/index.html")), "DECOY-OTHER"));
        ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("secret.txt")), exportFolder + QStringLiteral("/link.txt")));
        // Leads to the whole temporary folder, so "linked/secret.txt" names a file that really
        // exists and a 404 cannot come from a wrong path.
        ASSERT_TRUE(QFile::link(dir.path(), exportFolder + QStringLiteral("/linked")));
        // The lock allows lines to arrive from a thread other than the test's.
        VTLSystemLogSetHandler([this](const QString& line) {
            QMutexLocker locker(&logMutex);
            logLines.append(line);
        });
    }
    // The handler holds a pointer to this fixture, so it has to go before the members it writes to
    // are destroyed.
    void TearDown() override { VTLSystemLogSetHandler({}); }

    // The result of the start is not returned, so callers check isServing() first. The caller owns
    // the controller, and destroying it stops the server.
    std::unique_ptr<VTLBuiltinWebPreviewController> startPreview(const QString& served, const QString& relative)
    {
        auto preview = std::make_unique<VTLBuiltinWebPreviewController>();
        // Port 0 lets the system pick a free port, which keeps parallel runs apart; the real
        // number is known only after the start, through port().
        preview->setListeningPorts(QStringLiteral("127.0.0.1:0"));
        preview->setAnnounces(false);
        preview->beginLinkLocalPreviewWithExportBasePath(served, relative);
        return preview;
    }
    // Encodes everything but the slashes: "pages/landscape/page 1.html" becomes
    // "/ab12c/temp-export/pages/landscape/page%201.html".
    QByteArray previewPath(const QString& file) const
    {
        return "/" + QUrl::toPercentEncoding(kPreviewRelativePath + QLatin1Char('/') + file, "/");
    }

    QTemporaryDir dir;
    QString base, exportFolder, marker;
    QMap<QString, QByteArray> files;
    // Guards logLines; take it for reading too, as the first test does.
    QMutex logMutex;
    QStringList logLines;
};

} // namespace

// Asks for each file twice. HEAD has to announce the same length as the GET body while sending no
// body.
TEST_F(VTLBuiltinWebPreviewControllerTest, ServesEveryExportedFileWithGetAndHeadAndMissingFilesGet404)
{
    auto preview = startPreview(base, kPreviewRelativePath);
    ASSERT_TRUE(preview->isServing());
    ASSERT_GT(preview->port(), 0);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QByteArray answer = get(preview->port(), previewPath(it.key()));
        EXPECT_EQ(httpStatusOf(answer), 200) << it.key().toStdString();
        EXPECT_TRUE(httpBodyOf(answer) == it.value()) << it.key().toStdString();
        const QByteArray head = get(preview->port(), previewPath(it.key()), "HEAD");
        EXPECT_EQ(httpStatusOf(head), 200);
        // The closing line break pins the whole number: index.html has 23 bytes, and a header
        // saying 230 would pass without it.
        EXPECT_TRUE(head.contains("Content-Length: " + QByteArray::number(it.value().size()) + "\r\n"));
        EXPECT_TRUE(httpBodyOf(head).isEmpty());
    }
    // The template's programs and includes are files like any other: nothing ran.
    EXPECT_FALSE(QFile::exists(marker));

    // The preview's address is its folder: the browser is sent to the folder, which is its index page.
    const QByteArray folder = get(preview->port(), "/" + kPreviewRelativePath.toUtf8());
    // The slash matters to the pages: without it a browser resolves their relative links against
    // /ab12c/ instead of the export folder.
    EXPECT_EQ(httpStatusOf(folder), 301);
    EXPECT_TRUE(folder.contains("Location: /" + kPreviewRelativePath.toUtf8() + "/\r\n")) << folder.constData();
    EXPECT_EQ(httpBodyOf(get(preview->port(), "/" + kPreviewRelativePath.toUtf8() + "/")), files.value("index.html"));

    const QByteArray missing = get(preview->port(), previewPath(QStringLiteral("nothing.html")));
    EXPECT_EQ(httpStatusOf(missing), 404);
    // contains() on a list compares whole entries, so the log line has to be exactly "error 404".
    QMutexLocker locker(&logMutex);
    EXPECT_TRUE(logLines.contains(QStringLiteral("error 404"))) << logLines.join('\n').toStdString();
}

// Sends paths that try to leave the export, then methods that would write, and checks both the
// answers and the disk.
TEST_F(VTLBuiltinWebPreviewControllerTest, HostileRequestsAreRefusedWithoutTouchingAnythingOutsideTheExport)
{
    auto preview = startPreview(base, kPreviewRelativePath);
    ASSERT_TRUE(preview->isServing());
    const QByteArray root = "/" + kPreviewRelativePath.toUtf8();
    // Taken over the whole temporary folder, not just the export, so a change to a decoy would
    // show as well.
    const QByteArray before = folderDigest(dir.path());
    // Parent steps come plain, encoded, encoded twice (%252e decodes to %2e, and only a second
    // decoding gives a dot), as overlong UTF-8 and with backslashes. Then follow a zero byte,
    // absolute paths and absolute-form targets, where mid(1) drops the slash the literal already
    // has. The rest are links out of the export, other previews, folders without an index page and
    // a dot file.
    const QList<QByteArray> targets = {
        root + "/../decoy.txt",
        root + "/%2e%2e/decoy.txt",
        root + "/..%2fdecoy.txt",
        root + "/%2e%2e%2f%2e%2e%2f%2e%2e%2fsecret.txt",
        root + "/%252e%252e/decoy.txt",
        root + "/%c0%ae%c0%ae/decoy.txt",
        root + "/..\\decoy.txt",
        root + "/%5c..%5cdecoy.txt",
        root + "/index.html%00.txt",
        "//etc/passwd",
        "/../../../../etc/passwd",
        "http://127.0.0.1/" + root.mid(1) + "/../decoy.txt",
        "http://127.0.0.1/../secret.txt",
        root + "/link.txt",
        root + "/linked/secret.txt",
        root + "/linked/",
        "/zz999/temp-export/index.html",
        "/other/zz999/temp-export/index.html",
        "/ab12c/decoy.txt",
        "/",
        root + "/pages/",
        root + "/pages/landscape/",
        root + "/.hidden",
    };
    for (const QByteArray& target : targets) {
        const QByteArray answer = get(preview->port(), target);
        const int status = httpStatusOf(answer);
        // The server drops an absolute-form target for another host without an answer.
        const bool dropped = target.startsWith("http:") && answer.isEmpty();
        EXPECT_TRUE((status >= 400 && status < 500) || dropped) << target.constData() << " -> " << status;
        // All three decoys carry this word, so one check covers the sibling, the outside file and
        // the other preview, whichever way the path was read.
        EXPECT_FALSE(answer.contains("DECOY")) << target.constData();
        // Would be found in the system's account file, which two of the targets name.
        EXPECT_FALSE(answer.contains("root:")) << target.constData();
        EXPECT_FALSE(answer.contains("page one")) << "listing of " << target.constData();
    }
    // Each method is tried on a new name with a five-byte body and on an existing page. The
    // expected 405 speaks about the method, although the Host header "x" does not name this
    // server.
    for (const QByteArray method : {"PUT", "DELETE", "POST", "PROPFIND", "MKCOL", "OPTIONS"}) {
        const QByteArray answer = rawHTTPRequest(preview->port(), method + ' ' + root + "/new.html HTTP/1.1\r\nHost: x\r\n"
                                                              "Content-Length: 5\r\nConnection: close\r\n\r\nHELLO");
        EXPECT_EQ(httpStatusOf(answer), 405) << method.constData();
        EXPECT_EQ(httpStatusOf(rawHTTPRequest(preview->port(), method + ' ' + root + "/index.html HTTP/1.1\r\nHost: x\r\n\r\n")), 405);
    }
    // Status codes alone would not show a request that was refused after it had already written
    // something.
    EXPECT_EQ(folderDigest(dir.path()), before);
    EXPECT_FALSE(QFile::exists(marker));
}

// The first controller stays alive after its stop, so the closed port is the work of
// finishLinkLocalPreview() and not of the destructor.
TEST_F(VTLBuiltinWebPreviewControllerTest, TwoPreviewsInARowUseTwoPortsAndAFinishedPreviewClosesItsPort)
{
    auto first = startPreview(base, kPreviewRelativePath);
    ASSERT_TRUE(first->isServing());
    const int firstPort = first->port();
    EXPECT_TRUE(first->finishLinkLocalPreview());
    EXPECT_TRUE(first->finishLinkLocalPreview());  // a second stop does nothing
    EXPECT_TRUE(get(firstPort, previewPath(QStringLiteral("index.html"))).isEmpty());

    // Another served folder with the same layout; its page has its own text, so the answer shows
    // which preview sent it.
    auto second = startPreview(dir.filePath(QStringLiteral("other")), QStringLiteral("zz999/temp-export"));
    ASSERT_TRUE(second->isServing());
    EXPECT_NE(second->port(), firstPort);
    EXPECT_EQ(httpBodyOf(get(second->port(), "/zz999/temp-export/index.html")), "DECOY-OTHER");
    second.reset();  // destroying a preview stops it
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(firstPort));
    // A connection alone is no failure, because the system may have given the freed port to
    // another program. It takes both a connection and an answer.
    EXPECT_FALSE(socket.waitForConnected(1000) && !get(firstPort, "/").isEmpty());
}

// Uses a port that is already taken to make the start fail.
TEST_F(VTLBuiltinWebPreviewControllerTest, AServerThatCannotStartIsReportedAndAnnouncesNothing)
{
    auto holder = startPreview(base, kPreviewRelativePath);
    ASSERT_TRUE(holder->isServing());
    // setAnnounces is not called here, unlike in startPreview, so the test itself does not silence
    // the publishing signals it counts.
    VTLBuiltinWebPreviewController preview;
    // The same address and port that the holder is listening on, so the holder has to live until
    // the end of the test.
    preview.setListeningPorts(QStringLiteral("127.0.0.1:%1").arg(holder->port()));
    // The spies have to exist before the start: the failure is counted right after the call
    // returns, with no events processed in between.
    QSignalSpy failed(&preview, &VTLBuiltinWebPreviewController::didFailToStart);
    QSignalSpy port(&preview, &VTLBuiltinWebPreviewController::willBeginPublishing);
    QSignalSpy published(&preview, &VTLBuiltinWebPreviewController::didBeginPublishing);
    QSignalSpy notPublished(&preview, &VTLBuiltinWebPreviewController::didFailToPublish);
    EXPECT_FALSE(preview.beginLinkLocalPreviewWithExportBasePath(base, kPreviewRelativePath));
    EXPECT_EQ(failed.count(), 1);
    EXPECT_FALSE(preview.isServing());
    // Gives signals that were queued a chance to arrive, so that the zero below means more than
    // "not yet".
    QCoreApplication::processEvents();
    // Counts cannot be negative, so a sum of 0 means that none of the three signals came.
    EXPECT_EQ(port.count() + published.count() + notPublished.count(), 0);
    EXPECT_TRUE(preview.finishLinkLocalPreview());
    // Empty arguments start nothing.
    VTLBuiltinWebPreviewController empty;
    EXPECT_FALSE(empty.beginLinkLocalPreviewWithExportBasePath(QString(), kPreviewRelativePath));
    EXPECT_FALSE(empty.isServing());
}

// The first block varies only the Host header, the second only the networks the computer is said
// to have, so each 403 has one possible cause.
TEST_F(VTLBuiltinWebPreviewControllerTest, TheShownAddressServesThePagesAndForeignPeersAndHostsAreRefusedInTheDialog)
{
    const QHostAddress second = secondAddress();
    if (second.isNull())
        GTEST_SKIP() << "this computer has no address besides loopback";
    const QByteArray index = previewPath(QStringLiteral("index.html"));
    {
        VTLBuiltinWebPreviewController preview;
        preview.setListeningPorts(second.toString() + QStringLiteral(":0"));
        preview.setAnnounces(false);
        // The second function supplies the announced name, so requests for studio-mac.local can be
        // tested while announcing is switched off.
        preview.setLocalNetworkLookups({}, [] { return QStringLiteral("studio-mac.local"); });
        VTLPreviewExportDialogWindowController dialog;
        // Connected before the start, so no refusal can be missed.
        QObject::connect(&preview, &VTLBuiltinWebPreviewController::peerRefused, &dialog,
                         &VTLPreviewExportDialogWindowController::peerWasRefused);
        ASSERT_TRUE(preview.beginLinkLocalPreviewWithExportBasePath(base, kPreviewRelativePath));
        const QByteArray hostPort = second.toString().toLatin1() + ':' + QByteArray::number(preview.port());
        // The address the dialog shows, and the announced name, serve the pages.
        for (const QByteArray& host : {hostPort, "studio-mac.local:" + QByteArray::number(preview.port())}) {
            const QByteArray answer = VTLTest::rawHTTPRequestBetween({}, second, preview.port(), getRequest(index, host));
            EXPECT_EQ(httpStatusOf(answer), 200) << host.constData();
            EXPECT_EQ(httpBodyOf(answer), files.value(QStringLiteral("index.html")));
        }
        // The dialog is never shown, so isVisible() would be false in any case; isVisibleTo()
        // tells whether the label would appear with it.
        EXPECT_FALSE(dialog.refusalLabel()->isVisibleTo(&dialog));
        // A page of another site whose name was made to point here.
        const QByteArray rebound = VTLTest::rawHTTPRequestBetween({}, second, preview.port(),
                                               getRequest(index, "attacker.example:" + QByteArray::number(preview.port())));
        // Address, port and page are those of the accepted requests above; only the host name
        // differs.
        EXPECT_EQ(httpStatusOf(rebound), 403);
        EXPECT_FALSE(httpBodyOf(rebound).contains("first page"));
        // The refusal can reach the dialog later than the answer reaches the client, hence the
        // wait of up to 5 seconds.
        ASSERT_TRUE(VTLTest::waitUntil([&] { return dialog.refusalLabel()->isVisibleTo(&dialog); }, 5000));
        EXPECT_TRUE(dialog.refusalLabel()->text().contains(second.toString())) << dialog.refusalLabel()->text().toStdString();
        // Tells this refusal from the one in the next block, whose text speaks of the network.
        EXPECT_TRUE(dialog.refusalLabel()->text().contains(QStringLiteral("host name"))) << dialog.refusalLabel()->text().toStdString();
    }
    {
        // The same peer where the computer's networks are only loopback: off every network.
        VTLBuiltinWebPreviewController preview;
        preview.setListeningPorts(second.toString() + QStringLiteral(":0"));
        preview.setAnnounces(false);
        QNetworkAddressEntry loopback;
        loopback.setIp(QHostAddress(QHostAddress::LocalHost));
        loopback.setPrefixLength(8);
        preview.setLocalNetworkLookups([loopback] { return QList<QNetworkAddressEntry>{loopback}; }, [] { return QString(); });
        VTLPreviewExportDialogWindowController dialog;
        QObject::connect(&preview, &VTLBuiltinWebPreviewController::peerRefused, &dialog,
                         &VTLPreviewExportDialogWindowController::peerWasRefused);
        ASSERT_TRUE(preview.beginLinkLocalPreviewWithExportBasePath(base, kPreviewRelativePath));
        const QByteArray answer = VTLTest::rawHTTPRequestBetween(second, second, preview.port(),
                                              getRequest(index, second.toString().toLatin1() + ':' + QByteArray::number(preview.port())));
        EXPECT_EQ(httpStatusOf(answer), 403);
        ASSERT_TRUE(VTLTest::waitUntil([&] { return dialog.refusalLabel()->isVisibleTo(&dialog); }, 5000));
        EXPECT_EQ(dialog.refusalLabel()->text(),
                  QStringLiteral("A device at %1 was refused: it is not in a network of this computer.").arg(second.toString()));
    }
}

// Runs once with 16 and once with 100 silent connections, each time with one unfinished request
// besides.
TEST_F(VTLBuiltinWebPreviewControllerTest, IdleAndSlowConnectionsDoNotHoldUpAnotherPeersRequest)
{
    const QHostAddress second = secondAddress();
    if (second.isNull())
        GTEST_SKIP() << "this computer has no address besides loopback";
    VTLBuiltinWebPreviewController preview;
    preview.setListeningPorts(second.toString() + QStringLiteral(":0"));
    preview.setAnnounces(false);
    ASSERT_TRUE(preview.beginLinkLocalPreviewWithExportBasePath(base, kPreviewRelativePath));
    const int port = preview.port();
    const QByteArray request = getRequest(previewPath(QStringLiteral("index.html")),
                                          second.toString().toLatin1() + ':' + QByteArray::number(port));

    // A device that opens connections and sends nothing (16, then far more than there are
    // workers), and one that sends its request a byte at a time.
    for (const int idle : {16, 100}) {
        // Sockets cannot be copied or moved, hence the pointers. The list ends with each round, so
        // the round of 100 does not add to the 16 before it.
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < idle; ++i) {
            held.push_back(std::make_unique<QTcpSocket>());
            held.back()->connectToHost(second, quint16(port));
        }
        // Connecting is begun for all sockets first and awaited here, so the attempts overlap
        // instead of adding up.
        for (const auto& socket : held)
            ASSERT_TRUE(socket->state() == QAbstractSocket::ConnectedState || socket->waitForConnected(3000));
        QTcpSocket slow;
        slow.connectToHost(second, quint16(port));
        ASSERT_TRUE(slow.waitForConnected(3000));
        // A request line without its end keeps the server waiting for the rest; flush() sends it
        // without needing the event loop.
        slow.write("GET ");
        slow.flush();
        QCoreApplication::processEvents();

        // Started once all the other connections stand, so the 2-second limit covers only the one
        // request.
        QElapsedTimer timer;
        timer.start();
        // Another peer (the computer's loopback address), behind them in the server's queue.
        const QByteArray answer = VTLTest::rawHTTPRequestBetween(QHostAddress(QHostAddress::LocalHost), second, port, request);
        // Before, the request waited for the idle connections' 10 s time-out.
        EXPECT_LT(timer.elapsed(), 2000) << idle << " idle connections";
        EXPECT_EQ(httpBodyOf(answer), files.value(QStringLiteral("index.html")));
    }
}

// The two tests above again, in a network namespace of their own whose interface has an address of
// a public range (what the machine running the tests may lack).
TEST(VTLBuiltinWebPreviewNetworkTest, TheServerTestsPassOnAnInterfaceWithAPublicAddress)
{
    // Both tools are needed: unshare gives the child a network of its own, and ip builds the
    // interface in it.
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"));
    if (unshare.isEmpty() || ip.isEmpty())
        GTEST_SKIP() << "unshare or ip is not installed";
    const QString script = QStringLiteral(
        "{ ip link set lo up && ip link add vtlp0 type veth peer name vtlp1 && ip addr add 198.51.100.1/24 dev vtlp0 &&"
        " ip link set vtlp0 up && ip link set vtlp1 up; } || exit 77; exec \"$0\" --gtest_filter="
        "'VTLBuiltinWebPreviewControllerTest.TheShownAddress*:VTLBuiltinWebPreviewControllerTest.IdleAndSlow*'");
    QProcess child;
    // Puts the error text of unshare into the same output that is searched below.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Root needs only -n; other users need -r too, which makes them root inside the new namespace
    // so that ip may change it. The path after the script becomes $0 of the shell, which is how
    // the script starts this same test program again.
    child.start(unshare, {::geteuid() == 0 ? QStringLiteral("-n") : QStringLiteral("-rn"), QStringLiteral("sh"),
                          QStringLiteral("-c"), script, QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(child.waitForFinished(180000));
    const QByteArray output = child.readAll();
    // Exit code 77 comes from the script when the interface could not be set up, which keeps that
    // case apart from failing tests.
    if (output.contains("unshare failed") || child.exitCode() == 77)
        GTEST_SKIP() << "the kernel forbids a network namespace with an interface here: " << output.left(300).constData();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    // Skipped tests also end with exit code 0, so the count is what shows that both really ran and
    // passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 2 tests.")) << output.constData();
}

// Checks the peer rule with made-up networks, independent of the machine's own.
TEST(VTLBuiltinWebPreviewAddressTest, PeersOfTheComputerAndOfItsNetworksAreAdmittedOthersRefused)
{
    const auto entry = [](const char* address, int prefix) {
        QNetworkAddressEntry e;
        e.setIp(QHostAddress(QString::fromLatin1(address)));
        e.setPrefixLength(prefix);
        return e;
    };
    // A computer on a public range, on the carrier-grade range, with IPv6 and a zero-prefix entry.
    const QList<QNetworkAddressEntry> local = {entry("192.0.2.2", 24), entry("100.64.7.9", 10), entry("2001:db8:5::2", 64),
                                               entry("fe80::fc:ff:fe00:1", 64), entry("198.51.100.7", 0)};
    const QList<QPair<QString, bool>> cases = {
        {"127.0.0.1", true},          {"::1", true},                 {"192.0.2.2", true},      {"192.0.2.77", true},
        {"::ffff:192.0.2.200", true}, {"100.127.0.1", true},         {"2001:db8:5::99", true}, {"fe80::1234", true},
        {"fe80::1234%eth0", true},    {"198.51.100.7", true},        {"192.0.3.1", false},     {"100.128.0.1", false},
        {"2001:db8:6::1", false},     {"198.51.100.8", false},       {"10.1.2.3", false},      {"192.168.1.20", false},
        {"fd12::1", false},           {"::ffff:8.8.8.8", false},     {"", false},              {"not an address", false},
    };
    for (const auto& [address, admitted] : cases)
        EXPECT_EQ(VTLPreviewPeerAdmission(QHostAddress(address), local) == VTLPreviewRefusal::None, admitted)
            << address.toStdString();
    // Without entries only the computer itself.
    EXPECT_EQ(VTLPreviewPeerAdmission(QHostAddress(QStringLiteral("127.0.0.1")), {}), VTLPreviewRefusal::None);
    // The table only separates admitted from refused; here the reason is checked as well.
    EXPECT_EQ(VTLPreviewPeerAdmission(QHostAddress(QStringLiteral("192.0.2.77")), {}), VTLPreviewRefusal::OffNetwork);
}

// The port passed in is the server's own; a header that names a port has to name that one.
TEST(VTLBuiltinWebPreviewAddressTest, OnlyHostHeadersNamingTheServerAreAnswered)
{
    QNetworkAddressEntry own;
    own.setIp(QHostAddress(QStringLiteral("192.0.2.2")));
    own.setPrefixLength(24);
    QNetworkAddressEntry own6;
    own6.setIp(QHostAddress(QStringLiteral("2001:db8::2")));
    own6.setPrefixLength(64);
    const QList<QNetworkAddressEntry> local = {own, own6};
    const QString announced = QStringLiteral("studio-mac.local");
    const QList<QPair<QByteArray, bool>> cases = {
        {"192.0.2.2:8123", true},        {"127.0.0.1:8123", true},       {"localhost:8123", true},
        {"LocalHost.:8123", true},       {"studio-mac.local:8123", true}, {"Studio-Mac.Local.:8123", true},
        {"[2001:db8::2]:8123", true},    {"[::1]:8123", true},            {"192.0.2.2", true},
        {"192.0.2.2:8124", false},       {"192.0.2.3:8123", false},       {"attacker.example:8123", false},
        {"localhost.attacker.example:8123", false}, {"studio-mac.local.example:8123", false},
        {"2130706433:8123", false},      {"127.1:8123", false},           {"[2001:db8::2:8123", false},
        {"2001:db8::2:8123", false},     {"", false},                     {":8123", false},
    };
    for (const auto& [host, answered] : cases)
        EXPECT_EQ(VTLPreviewHostIsServer(host, 8123, local, announced), answered) << host.constData();
    EXPECT_TRUE(VTLPreviewHostIsServer("[2001:db8::2]", 80, local, announced));
    // The same header passes in the table above; without an announced name nothing is left for it
    // to match.
    EXPECT_FALSE(VTLPreviewHostIsServer("studio-mac.local:8123", 8123, local, QString()));
}
