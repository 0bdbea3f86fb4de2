#include "export/VTLBuiltinWebPreviewController.h"

#include "common/VTLTestHTTPClient.h"
#include "common/VTLTestSupport.h"
#include "foundation/VTLLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

const QString kPreviewRelativePath = QStringLiteral("ab12c/temp-export");

using VTLTest::httpBodyOf;
using VTLTest::httpStatusOf;
using VTLTest::rawHTTPRequest;

QByteArray get(int port, const QByteArray& path, const QByteArray& method = "GET")
{
    return VTLTest::httpGet(port, path, method);
}

// Every file's path and bytes below a folder: what a request may not change.
QByteArray folderDigest(const QString& folder)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    paths.sort();
    for (const QString& path : paths) {
        hash.addData(path.toUtf8());
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            hash.addData(file.readAll());
    }
    return hash.result();
}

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
        for (int i = 0; i < 300000; ++i)
            binary.append(char((unsigned(i) * 7919u) >> 3));
        files = {{QStringLiteral("index.html"), "<html>first page</html>"},
                 {QStringLiteral("pages/landscape/page 1.html"), "<p>page one</p>"},
                 {QStringLiteral("images/big.bin"), binary},
                 {QStringLiteral("run.cgi"), "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\necho Content-Type: text/plain\necho\n"},
                 {QStringLiteral("include.shtml"), "<!--#exec \"touch '" + marker.toUtf8() + "'\" -->"},
                 {QStringLiteral("script.lp"), "<? os.execute(\"touch '" + marker.toUtf8() + "'\") ?>"}};
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            ASSERT_TRUE(VTLTest::writeFile(exportFolder + QLatin1Char('/') + it.key(), it.value()));
        QFile::setPermissions(exportFolder + QStringLiteral("/run.cgi"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Decoys: beside the export, beside the served folder, and in another preview.
        ASSERT_TRUE(VTLTest::writeFile(base + QStringLiteral("/ab12c/decoy.txt"), "DECOY-SIBLING"));
        ASSERT_TRUE(VTLTest::writeFile(dir.filePath(QStringLiteral("secret.txt")), "DECOY-OUTSIDE"));
        ASSERT_TRUE(VTLTest::writeFile(dir.filePath(QStringLiteral("other/zz999/temp-export/index.html")), "DECOY-OTHER"));
        ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("secret.txt")), exportFolder + QStringLiteral("/link.txt")));
        ASSERT_TRUE(QFile::link(dir.path(), exportFolder + QStringLiteral("/linked")));
        VTLSystemLogSetHandler([this](const QString& line) {
            QMutexLocker locker(&logMutex);
            logLines.append(line);
        });
    }
    void TearDown() override { VTLSystemLogSetHandler({}); }

    std::unique_ptr<VTLBuiltinWebPreviewController> startPreview(const QString& served, const QString& relative)
    {
        auto preview = std::make_unique<VTLBuiltinWebPreviewController>();
        preview->setListeningPorts(QStringLiteral("127.0.0.1:0"));
        preview->setAnnounces(false);
        preview->beginLinkLocalPreviewWithExportBasePath(served, relative);
        return preview;
    }
    QByteArray previewPath(const QString& file) const
    {
        return "/" + QUrl::toPercentEncoding(kPreviewRelativePath + QLatin1Char('/') + file, "/");
    }

    QTemporaryDir dir;
    QString base, exportFolder, marker;
    QMap<QString, QByteArray> files;
    QMutex logMutex;
    QStringList logLines;
};

} // namespace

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
        EXPECT_TRUE(head.contains("Content-Length: " + QByteArray::number(it.value().size()) + "\r\n"));
        EXPECT_TRUE(httpBodyOf(head).isEmpty());
    }
    // The template's programs and includes are files like any other: nothing ran.
    EXPECT_FALSE(QFile::exists(marker));

    // The preview's address is its folder: the browser is sent to the folder, which is its index page.
    const QByteArray folder = get(preview->port(), "/" + kPreviewRelativePath.toUtf8());
    EXPECT_EQ(httpStatusOf(folder), 301);
    EXPECT_TRUE(folder.contains("Location: /" + kPreviewRelativePath.toUtf8() + "/\r\n")) << folder.constData();
    EXPECT_EQ(httpBodyOf(get(preview->port(), "/" + kPreviewRelativePath.toUtf8() + "/")), files.value("index.html"));

    const QByteArray missing = get(preview->port(), previewPath(QStringLiteral("nothing.html")));
    EXPECT_EQ(httpStatusOf(missing), 404);
    QMutexLocker locker(&logMutex);
    EXPECT_TRUE(logLines.contains(QStringLiteral("error 404"))) << logLines.join('\n').toStdString();
}

TEST_F(VTLBuiltinWebPreviewControllerTest, HostileRequestsAreRefusedWithoutTouchingAnythingOutsideTheExport)
{
    auto preview = startPreview(base, kPreviewRelativePath);
    ASSERT_TRUE(preview->isServing());
    const QByteArray root = "/" + kPreviewRelativePath.toUtf8();
    const QByteArray before = folderDigest(dir.path());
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
        EXPECT_FALSE(answer.contains("DECOY")) << target.constData();
        EXPECT_FALSE(answer.contains("root:")) << target.constData();
        EXPECT_FALSE(answer.contains("page one")) << "listing of " << target.constData();
    }
    for (const QByteArray method : {"PUT", "DELETE", "POST", "PROPFIND", "MKCOL", "OPTIONS"}) {
        const QByteArray answer = rawHTTPRequest(preview->port(), method + ' ' + root + "/new.html HTTP/1.1\r\nHost: x\r\n"
                                                              "Content-Length: 5\r\nConnection: close\r\n\r\nHELLO");
        EXPECT_EQ(httpStatusOf(answer), 405) << method.constData();
        EXPECT_EQ(httpStatusOf(rawHTTPRequest(preview->port(), method + ' ' + root + "/index.html HTTP/1.1\r\nHost: x\r\n\r\n")), 405);
    }
    EXPECT_EQ(folderDigest(dir.path()), before);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(VTLBuiltinWebPreviewControllerTest, TwoPreviewsInARowUseTwoPortsAndAFinishedPreviewClosesItsPort)
{
    auto first = startPreview(base, kPreviewRelativePath);
    ASSERT_TRUE(first->isServing());
    const int firstPort = first->port();
    EXPECT_TRUE(first->finishLinkLocalPreview());
    EXPECT_TRUE(first->finishLinkLocalPreview());  // a second stop does nothing
    EXPECT_TRUE(get(firstPort, previewPath(QStringLiteral("index.html"))).isEmpty());

    auto second = startPreview(dir.filePath(QStringLiteral("other")), QStringLiteral("zz999/temp-export"));
    ASSERT_TRUE(second->isServing());
    EXPECT_NE(second->port(), firstPort);
    EXPECT_EQ(httpBodyOf(get(second->port(), "/zz999/temp-export/index.html")), "DECOY-OTHER");
    second.reset();  // destroying a preview stops it
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(firstPort));
    EXPECT_FALSE(socket.waitForConnected(1000) && !get(firstPort, "/").isEmpty());
}

TEST_F(VTLBuiltinWebPreviewControllerTest, AServerThatCannotStartIsReportedAndAnnouncesNothing)
{
    auto holder = startPreview(base, kPreviewRelativePath);
    ASSERT_TRUE(holder->isServing());
    VTLBuiltinWebPreviewController preview;
    preview.setListeningPorts(QStringLiteral("127.0.0.1:%1").arg(holder->port()));
    QSignalSpy failed(&preview, &VTLBuiltinWebPreviewController::didFailToStart);
    QSignalSpy port(&preview, &VTLBuiltinWebPreviewController::willBeginPublishing);
    QSignalSpy published(&preview, &VTLBuiltinWebPreviewController::didBeginPublishing);
    QSignalSpy notPublished(&preview, &VTLBuiltinWebPreviewController::didFailToPublish);
    EXPECT_FALSE(preview.beginLinkLocalPreviewWithExportBasePath(base, kPreviewRelativePath));
    EXPECT_EQ(failed.count(), 1);
    EXPECT_FALSE(preview.isServing());
    QCoreApplication::processEvents();
    EXPECT_EQ(port.count() + published.count() + notPublished.count(), 0);
    EXPECT_TRUE(preview.finishLinkLocalPreview());
    // Empty arguments start nothing.
    VTLBuiltinWebPreviewController empty;
    EXPECT_FALSE(empty.beginLinkLocalPreviewWithExportBasePath(QString(), kPreviewRelativePath));
    EXPECT_FALSE(empty.isServing());
}

TEST(VTLBuiltinWebPreviewAddressTest, OnlyLoopbackPrivateAndLinkLocalPeersAreAnswered)
{
    const QList<QPair<QString, bool>> cases = {
        {"127.0.0.1", true},       {"127.8.0.3", true},      {"10.1.2.3", true},         {"172.16.0.1", true},
        {"172.31.255.255", true},  {"192.168.1.20", true},   {"169.254.10.1", true},     {"::1", true},
        {"fe80::1", true},         {"fd12:3456::1", true},   {"::ffff:192.168.0.4", true}, {"172.32.0.1", false},
        {"172.15.255.255", false}, {"8.8.8.8", false},       {"192.169.0.1", false},     {"2001:db8::1", false},
        {"::ffff:8.8.8.8", false}, {"", false},              {"not an address", false},
    };
    for (const auto& [address, local] : cases)
        EXPECT_EQ(VTLPreviewIsLocalNetworkAddress(address), local) << address.toStdString();
}
