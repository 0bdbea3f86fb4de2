// The FTP back end against FTP servers that each test runs on 127.0.0.1: Debian's pure-ftpd
// (a virtual user made with pure-pw, standalone on a free port with its own passive range) and a
// small pyftpdlib server that can answer with hostile listings and logs the STORs at once.
// Operations and their errors, hostile listings, and whole-folder uploads with progress, the
// bound on transfers at once, cancel and time limits.
#include "upload/VTLFTPUploadController.h"

#include "platform/VTLSecretStore.h"
#include "platform/VTLUndoManager.h"
#include "ui/VTLProgressWindowController.h"
#include "upload/VTLServerFavsManager.h"
#include "upload/VTLServerFavsPreferencesViewController.h"
#include "upload/VTLUploadServerFormSheet.h"
#include "upload/VTLUploadIssueTargetWindowController.h"
#include "upload/VTLUploadIssuesManagementViewController.h"
#include "upload/VTLUploadPanelController.h"
#include "upload/VTLUploadRemoteFileSystemBrowserViewController.h"
#include "upload/VTLUploadDestinationDescriptor.h"
#include "upload/VTLUploadFavoriteVerification.h"
#include "upload/VTLKeychain.h"
#include "app/VTLAppConstants.h"
#include "VTLUploadBrowserScenario.h"
#include "VTLUploadPublishingScenario.h"
#include "VTLUploadSheetExportScenario.h"
#include "VTLUploadTestServers.h"
#include "VTLUploadTestSupport.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTabWidget>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>

namespace {

const QString kFTPTestPassword = QStringLiteral("s3cret-Pa55");

void writeFTPTestFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

class VTLFTPUploadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VTLSecretStore::setShared(std::make_shared<VTLMemorySecretStore>());
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.filePath(QStringLiteral("root"));
        m_logs = m_dir.filePath(QStringLiteral("logs"));
        QDir().mkpath(m_root);
        QDir().mkpath(m_logs);
        // The program's record of servers (and every other file of its own) stays in the test's folder.
        m_dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
    }
    void TearDown() override
    {
        if (m_server.state() != QProcess::NotRunning) {
            // pure-ftpd ends its sessions with itself on TERM.
            m_server.terminate();
            if (!m_server.waitForFinished(5000)) {
                m_server.kill();
                m_server.waitForFinished();
            }
        }
        // Nothing the server or we wrote holds the password.
        QDirIterator it(m_logs, QDir::Files);
        while (it.hasNext()) {
            QFile f(it.next());
            f.open(QIODevice::ReadOnly);
            EXPECT_FALSE(f.readAll().contains(kFTPTestPassword.toUtf8())) << f.fileName().toStdString();
        }
        VTLSecretStore::setShared(nullptr);
        if (m_dataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_dataHome);
    }

    // pure-ftpd with one virtual user "ann" whose home (chrooted) is m_root.
    bool startPureFTPd(const QStringList& arguments = {})
    {
        return VTLUploadTestServers::startPureFTPd(m_server, m_logs, m_root, QStringLiteral("ann"), kFTPTestPassword, &m_port, 8,
                                                   arguments)
            && allowClearLogin(m_port);
    }

    // The servers of these tests offer no encryption (unless a test turns it on): the user has
    // agreed to send the password in clear to each, as the upload sheet and the server form ask.
    static bool allowClearLogin(int port)
    {
        return VTLFTPUploadController::rememberServer(VTLFTPUploadController::defaultKnownServersPath(), QStringLiteral("127.0.0.1"),
                                                      uint64_t(port), false);
    }

    bool startServer(bool hostile = false, bool noListing = false)
    {
        if (m_pure && !hostile && !noListing)
            return startPureFTPd();
        return startSmallServer(hostile ? QStringLiteral("hostile") : noListing ? QStringLiteral("nolist") : QString());
    }

    // The pyftpdlib server in one of its modes (VTLFTPTestServer.py). Its port line is waited for
    // as long as a start may take on a loaded machine: the interpreter and the library's import
    // have taken over 10 s there.
    bool startSmallServer(const QString& mode)
    {
        constexpr int kStartTimeoutMs = 30000;
        m_server.setStandardErrorFile(m_dir.filePath(QStringLiteral("logs/server.log")));
        QStringList args = {QStringLiteral(VTL_UPLOAD_TEST_DIR "/VTLFTPTestServer.py"), m_root,
                            QStringLiteral("ann"), kFTPTestPassword, m_logs};
        if (!mode.isEmpty())
            args << mode;
        m_server.start(QStringLiteral("/usr/bin/python3"), args);
        QElapsedTimer start;
        start.start();
        if (!m_server.waitForStarted(kStartTimeoutMs))
            return false;
        while (!m_server.canReadLine()) {
            if (m_server.state() == QProcess::NotRunning || start.elapsed() >= kStartTimeoutMs)
                return false;
            m_server.waitForReadyRead(int(qMax<qint64>(1, kStartTimeoutMs - start.elapsed())));
        }
        m_port = m_server.readLine().trimmed().toInt();
        return m_port > 0 && allowClearLogin(m_port);
    }

    std::shared_ptr<VTLUploadDestinationDescriptor> destination(const QString& password = kFTPTestPassword,
                                                                 uint64_t port = 0)
    {
        auto d = VTLUploadDestinationDescriptor::create();
        d->setHostname(QStringLiteral("127.0.0.1"));
        d->setUsername(QStringLiteral("ann"));
        d->setPort(port ? port : uint64_t(m_port));
        d->setAndStorePassword(password);
        return d;
    }

    std::shared_ptr<VTLFTPUploadController> loggedIn()
    {
        auto c = std::make_shared<VTLFTPUploadController>();
        c->setTimeouts(5, 5);
        VTLError e;
        EXPECT_TRUE(c->checkCredentialsForUploadDestinationDescriptor(destination(), &e))
            << e.localizedDescription().toStdString();
        return c;
    }

    // Turns the event loop until `done` holds, at most 20 s.
    static bool waitFor(const std::function<bool()>& done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        return done();
    }

    // The target chooser of the publishing scenario's site, led to its folder /site/issues/2.
    static bool chooseTheSecondIssuesFolder(VTLUploadIssueTargetWindowController& chooser)
    {
        auto* browser = chooser.fileBrowser();
        for (const QString& folder : {QStringLiteral("/site"), QStringLiteral("/site/issues")}) {
            browser->openFolder(folder);
            EXPECT_TRUE(waitFor([&] { return !browser->isBusy(); }));
        }
        browser->selectPath(QStringLiteral("/site/issues/2"));
        chooser.uploadButtonClicked();
        return chooser.result() == QDialog::Accepted;
    }

    void expectNoPassword(const VTLError& e)
    {
        const QString all = e.localizedDescription() + e.localizedFailureReason() + e.vtlLocalizedDescription()
            + e.vtlLocalizedReason();
        EXPECT_FALSE(all.contains(kFTPTestPassword));
    }

    QTemporaryDir m_dir;
    QString m_root, m_logs;
    QByteArray m_dataHome;
    QProcess m_server;
    int m_port = 0;
    bool m_pure = false;
};

// The tests that hold for every server, run against both.
class VTLFTPServersTest : public VTLFTPUploadTest, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        VTLFTPUploadTest::SetUp();
        m_pure = QByteArray(GetParam()) == "pure-ftpd";
    }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Servers, VTLFTPServersTest, ::testing::Values("pure-ftpd", "pyftpdlib"));

TEST_P(VTLFTPServersTest, FailuresCarryTheirCodes)
{
    ASSERT_TRUE(startServer());
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 refusedPort = closed.serverPort();
    closed.close();
    QTcpServer silent;  // accepts (in the kernel) and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));

    struct Case
    {
        const char* what;
        QString host;
        QString password;
        uint64_t port;
        int64_t code;
    };
    const QList<Case> cases = {
        {"unknown host", QStringLiteral("no-such-host.invalid"), kFTPTestPassword, uint64_t(m_port),
         kVTLErrorNetworkingHostNotFoundErrorCode},
        {"refused port", QStringLiteral("127.0.0.1"), kFTPTestPassword, refusedPort,
         kVTLErrorNetworkingConnectionFailedErrorCode},
        {"wrong password", QStringLiteral("127.0.0.1"), QStringLiteral("wrong"), uint64_t(m_port),
         kVTLErrorNetworkingInvalidCredentialsErrorCode},
        {"no password: the server is asked", QStringLiteral("127.0.0.1"), QString(), uint64_t(m_port),
         kVTLErrorNetworkingInvalidCredentialsErrorCode},
        {"a host that would change the URL", QStringLiteral("evil@127.0.0.1"), kFTPTestPassword, uint64_t(m_port),
         kVTLErrorNetworkingHostNotFoundErrorCode},
        {"silent server", QStringLiteral("127.0.0.1"), kFTPTestPassword, silent.serverPort(),
         kVTLErrorNetworkingConnectionFailedErrorCode},
    };
    for (const Case& c : cases) {
        auto d = destination(c.password, c.port);
        d->setHostname(c.host);
        if (c.password.isNull())
            d->setAndStorePassword(QString());
        VTLFTPUploadController ftp;
        // pure-ftpd refuses a password only after a pause of its own (the login is part of the
        // connect limit).
        const long limit = m_pure && c.password != kFTPTestPassword ? 8 : 2;
        ftp.setTimeouts(limit, limit);
        VTLError e;
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(ftp.checkCredentialsForUploadDestinationDescriptor(d, &e)) << c.what;
        EXPECT_EQ(e.code(), c.code) << c.what;
        EXPECT_LT(t.elapsed(), 15000) << c.what;
        expectNoPassword(e);
        if (c.code == kVTLErrorNetworkingConnectionFailedErrorCode)
            EXPECT_TRUE(e.localizedDescription().contains(QString::number(c.port))) << c.what;
    }

    auto ftp = loggedIn();
    VTLUploadListing listing;
    VTLError e;
    EXPECT_FALSE(ftp->listDirectoryAtAbsolutePath(QStringLiteral("/missing"), &listing, &e));
    EXPECT_EQ(e.code(), kVTLErrorNetworkingFailedToListFolderErrorCode);
    // A path that would inject a command is refused before anything is sent.
    EXPECT_FALSE(ftp->deleteFileAtPath(QStringLiteral("/a\r\nRMD /"), &e));
    EXPECT_EQ(e.code(), kVTLErrorNetworkingFailedToDeleteFileErrorCode);
}

TEST_P(VTLFTPServersTest, ListMakeMoveDeleteAndDownload)
{
    writeFTPTestFile(m_root + QStringLiteral("/site/index.html"), "<html>");
    writeFTPTestFile(m_root + QStringLiteral("/site/img/a b.jpg"), QByteArray(3000, 'j'));
    writeFTPTestFile(m_root + QStringLiteral("/site/img/deep/x.txt"), "x");
    writeFTPTestFile(m_root + QStringLiteral("/outside/keep.txt"), "keep");
    // Relative links: they lead to the same place inside the server's chroot.
    ASSERT_EQ(symlink("img", QFile::encodeName(m_root + QStringLiteral("/site/imglink")).constData()), 0);
    ASSERT_EQ(symlink("../../outside", QFile::encodeName(m_root + QStringLiteral("/site/img/outlink")).constData()), 0);
    ASSERT_TRUE(startServer());
    auto ftp = loggedIn();

    VTLUploadListing listing;
    VTLError e;
    ASSERT_TRUE(ftp->listDirectoryAtAbsolutePath(QStringLiteral("/site"), &listing, &e));
    QMap<QString, int> types;
    for (const QVariantMap& entry : listing) {
        types.insert(entry.value(kVTLUploadControllerListingFileNameKey).toString(),
                     entry.value(kVTLUploadControllerListingFileTypeKey).toInt());
        EXPECT_EQ(entry.value(kVTLUploadControllerListingFilePathKey).toString(),
                  QStringLiteral("/site/") + entry.value(kVTLUploadControllerListingFileNameKey).toString());
    }
    EXPECT_EQ(types.value(QStringLiteral("index.html")), 8);
    EXPECT_EQ(types.value(QStringLiteral("img")), 4);
    EXPECT_EQ(types.value(QStringLiteral("imglink")), 4);

    EXPECT_TRUE(ftp->createDirectoryAtAbsolutePath(QStringLiteral("/site/new folder"), &e));
    EXPECT_TRUE(QFileInfo(m_root + QStringLiteral("/site/new folder")).isDir());
    EXPECT_FALSE(ftp->createDirectoryAtAbsolutePath(QStringLiteral("/nothere/sub"), &e));
    EXPECT_EQ(e.code(), kVTLErrorNetworkingFailedToCreateFolderErrorCode);

    EXPECT_TRUE(ftp->moveItemAtAbsolutePath(QStringLiteral("/site/index.html"), QStringLiteral("/site/start.html"), &e));
    EXPECT_TRUE(QFile::exists(m_root + QStringLiteral("/site/start.html")));
    EXPECT_FALSE(ftp->moveItemAtAbsolutePath(QStringLiteral("/site/gone"), QStringLiteral("/site/x"), &e));
    EXPECT_EQ(e.code(), kVTLErrorNetworkingFailedToRenameFileErrorCode);

    const QString local = m_dir.filePath(QStringLiteral("down.jpg"));
    EXPECT_TRUE(ftp->performDownloadOfFile(QStringLiteral("/site/img/a b.jpg"), local, -1, &e));
    EXPECT_EQ(QFileInfo(local).size(), 3000);
    EXPECT_FALSE(ftp->performDownloadOfFile(QStringLiteral("/site/none.jpg"), local, -1, &e));
    EXPECT_EQ(e.code(), kVTLErrorNetworkingFailedToDownloadFileErrorCode);
    EXPECT_EQ(QFileInfo(local).size(), 3000);  // a failed download leaves the old file

    EXPECT_TRUE(ftp->deleteFileAtPath(QStringLiteral("/site/start.html"), &e));
    EXPECT_FALSE(ftp->deleteFileAtPath(QStringLiteral("/site/start.html"), &e));
    EXPECT_EQ(e.code(), kVTLErrorNetworkingFailedToDeleteFileErrorCode);

    // The link is removed, not followed; the tree goes; a missing folder counts as deleted.
    EXPECT_TRUE(ftp->deleteFileAtPath(QStringLiteral("/site/imglink"), &e));
    EXPECT_TRUE(ftp->deleteDirectoryAtPath(QStringLiteral("/site/img"), &e)) << e.localizedDescription().toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_root + QStringLiteral("/site/img")));
    EXPECT_TRUE(QFile::exists(m_root + QStringLiteral("/outside/keep.txt")));
    EXPECT_TRUE(ftp->deleteDirectoryAtPath(QStringLiteral("/site/img"), &e));
}

TEST_F(VTLFTPUploadTest, HostileListingStaysInsideItsFolder)
{
    writeFTPTestFile(m_root + QStringLiteral("/decoy"), "decoy");
    writeFTPTestFile(m_root + QStringLiteral("/y"), "y");
    writeFTPTestFile(m_root + QStringLiteral("/a/b"), "b");
    writeFTPTestFile(m_root + QStringLiteral("/dir/plain name.txt"), "p");
    writeFTPTestFile(m_root + QStringLiteral("/dir/y"), "not the listed y<CR>");
    const auto before = VTLUploadTestHashTree(m_root);
    ASSERT_TRUE(startServer(true));
    auto ftp = loggedIn();

    VTLUploadListing listing;
    VTLError e;
    ASSERT_TRUE(ftp->listDirectoryAtAbsolutePath(QStringLiteral("/dir"), &listing, &e));
    QStringList names;
    for (const QVariantMap& entry : listing)
        names << entry.value(kVTLUploadControllerListingFileNameKey).toString();
    // "x" is a line of its own on the wire; "y<CR>" is refused, not shown as "y" (a Delete of
    // it would remove the other file).
    EXPECT_EQ(names, QStringList({QStringLiteral("plain name.txt"), QStringLiteral("x")}));

    ftp->clearDirectoryAtAbsolutePath(QStringLiteral("/dir"), &e);
    auto after = VTLUploadTestHashTree(m_root);
    EXPECT_FALSE(after.contains(QStringLiteral("dir/plain name.txt")));
    for (const QString& outside : {QStringLiteral("decoy"), QStringLiteral("y"), QStringLiteral("a/b"), QStringLiteral("dir/y")})
        EXPECT_EQ(after.value(outside), before.value(outside)) << outside.toStdString();
}

TEST_P(VTLFTPServersTest, FolderArrivesByteForByteWithBoundedParallelism)
{
    const QString local = m_dir.filePath(QStringLiteral("export"));
    writeFTPTestFile(local + QStringLiteral("/index.html"), QByteArray(200000, 'h'));
    writeFTPTestFile(local + QStringLiteral("/.hidden"), "hidden");
    writeFTPTestFile(local + QStringLiteral("/empty.json"), QByteArray());
    writeFTPTestFile(local + QStringLiteral("/fonts/with space.woff"), QByteArray(50000, 'f'));
    writeFTPTestFile(local + QStringLiteral("/pages/ünï/çödé.html"), "utf-8");
    for (int i = 0; i < 40; ++i)
        writeFTPTestFile(local + QStringLiteral("/images/deep/nested/%1.jpg").arg(i), QByteArray(20000 + i, char(i)));
    ASSERT_TRUE(startServer());
    auto ftp = loggedIn();

    QList<double> progress;
    std::mutex progressMutex;
    ftp->setProgressHandler([&](double p) {
        std::lock_guard<std::mutex> lock(progressMutex);
        progress << p;
    });
    QList<VTLError> errors;
    ASSERT_TRUE(ftp->uploadBundleFrom(local, QStringLiteral("/site/issue 1"), true, &errors))
        << (errors.isEmpty() ? std::string() : errors.first().localizedDescription().toStdString());
    EXPECT_EQ(VTLUploadTestHashTree(m_root + QStringLiteral("/site/issue 1")), VTLUploadTestHashTree(local));
    EXPECT_EQ(progress.count(1.0), 1);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // pyftpdlib logs the most STORs at once; pure-ftpd refuses a ninth connection (-C 8).
    EXPECT_GT(ftp->peakConcurrentTransfers(), 1u);
    EXPECT_LE(ftp->peakConcurrentTransfers(), 8u);
    if (!m_pure) {
        QFile conc(m_logs + QStringLiteral("/concurrency"));
        ASSERT_TRUE(conc.open(QIODevice::ReadOnly));
        const int peak = conc.readAll().toInt();
        EXPECT_GT(peak, 1);
        EXPECT_LE(peak, 8);
    }
}

// A file the server refuses for a passing reason (425: no data connection, as when its passive
// ports are all taken) is sent again, at most three times in all; a refusal that does not pass
// (550) is not repeated. Either way the run ends.
TEST_F(VTLFTPUploadTest, RefusedTransfersAreRetriedABoundedNumberOfTimes)
{
    const QString local = m_dir.filePath(QStringLiteral("export"));
    for (int i = 0; i < 12; ++i)
        writeFTPTestFile(local + QStringLiteral("/p/%1.html").arg(i), QByteArray(3000 + i, char('a' + i)));
    const struct
    {
        const char* mode;
        bool arrives;
        int storsPerFile;
    } cases[] = {{"busy-once", true, 2}, {"busy", false, 3}, {"denied", false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        QFile::remove(m_logs + QStringLiteral("/stors"));
        ASSERT_TRUE(startSmallServer(QString::fromLatin1(c.mode)));
        auto ftp = loggedIn();
        QList<VTLError> errors;
        // The local folder as a relative path works as an absolute one.
        const QString relative = QDir::current().relativeFilePath(local);
        ASSERT_TRUE(QDir::isRelativePath(relative));
        EXPECT_EQ(ftp->uploadBundleFrom(relative, QStringLiteral("/%1").arg(QLatin1String(c.mode)), false, &errors), c.arrives);
        EXPECT_EQ(errors.isEmpty(), c.arrives);
        // A refused file is named by its name, not by the local (temporary) path it was read from.
        for (const VTLError& e : errors) {
            const QString text = e.localizedDescription() + QLatin1Char(' ') + e.localizedFailureReason();
            EXPECT_FALSE(text.contains(QLatin1Char('/'))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral(".html"))) << text.toStdString();
        }
        if (c.arrives)
            EXPECT_EQ(VTLUploadTestHashTree(m_root + QLatin1Char('/') + QLatin1String(c.mode)), VTLUploadTestHashTree(local));
        QFile log(m_logs + QStringLiteral("/stors"));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        QMap<QByteArray, int> stors;
        for (const QByteArray& line : log.readAll().split('\n'))
            if (!line.isEmpty())
                ++stors[line];
        EXPECT_EQ(stors.size(), 12);
        for (auto it = stors.cbegin(); it != stors.cend(); ++it)
            EXPECT_EQ(it.value(), c.storsPerFile) << it.key().constData();
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
}

TEST_F(VTLFTPUploadTest, CancelAndLinksEndARunWithoutSuccess)
{
    const QString local = m_dir.filePath(QStringLiteral("export"));
    for (int i = 0; i < 60; ++i)
        writeFTPTestFile(local + QStringLiteral("/f%1.bin").arg(i), QByteArray(10000, 'c'));
    ASSERT_TRUE(startServer());
    auto ftp = loggedIn();
    ftp->maxConcurrentUploads = 2;
    std::atomic<bool> cancelled{false};
    ftp->setProgressHandler([&](double p) {
        if (p > 0.1 && !cancelled.exchange(true))
            ftp->cancel();
    });
    QList<VTLError> errors;
    EXPECT_FALSE(ftp->uploadBundleFrom(local, QStringLiteral("/c"), false, &errors));
    EXPECT_TRUE(errors.isEmpty());
    const int sent = QDir(m_root + QStringLiteral("/c")).entryList(QDir::Files).size();
    EXPECT_LT(sent, 60);

    // A link in the folder is an error, and nothing of that folder is sent.
    ftp->setProgressHandler(nullptr);
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/hostname"), local + QStringLiteral("/link")));
    EXPECT_FALSE(ftp->uploadBundleFrom(local, QStringLiteral("/l"), false, &errors));
    EXPECT_EQ(errors.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(m_root + QStringLiteral("/l")));
}

// A server listing a link to a parent as a folder shows a folder inside itself: the delete walk
// removes the link instead of going round, in a few listings; cancelled, it sends nothing.
TEST_F(VTLFTPUploadTest, DeletingATreeNeverGoesRoundALoop)
{
    writeFTPTestFile(m_root + QStringLiteral("/t/a.txt"), "a");
    writeFTPTestFile(m_root + QStringLiteral("/u/b.txt"), "b");
    ASSERT_TRUE(QFile::link(m_root + QStringLiteral("/t"), m_root + QStringLiteral("/t/loop")));
    ASSERT_TRUE(startSmallServer(QStringLiteral("links-as-folders")));
    auto ftp = loggedIn();
    VTLError e;
    EXPECT_TRUE(ftp->deleteDirectoryAtPath(QStringLiteral("/t"), &e)) << e.localizedFailureReason().toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_root + QStringLiteral("/t")));
    QFile lists(m_logs + QStringLiteral("/lists"));
    ASSERT_TRUE(lists.open(QIODevice::ReadOnly));
    EXPECT_LE(lists.readAll().count('\n'), 4);

    ftp->cancel();
    EXPECT_FALSE(ftp->deleteDirectoryAtPath(QStringLiteral("/u"), &e));
    EXPECT_TRUE(QFileInfo::exists(m_root + QStringLiteral("/u/b.txt")));
}

// Escape on the typed server's tab closes the upload sheet, as on the favourites' tab, rather
// than closing the embedded form and leaving the tab blank.
TEST_F(VTLFTPUploadTest, EscapeOnTheTypedServerClosesTheSheet)
{
    auto manager = std::make_shared<VTLServerFavsManager>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("favs.json"))));
    VTLUploadPanelController sheet(nullptr, 1, nullptr, manager);
    sheet.show();
    ASSERT_EQ(sheet.tabs()->currentIndex(), 1);
    sheet.manualForm()->hostField()->setText(QStringLiteral("example.org"));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(sheet.manualForm()->hostField(), &escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), int(QDialog::Rejected));
    EXPECT_FALSE(sheet.manualForm()->isHidden());
    EXPECT_EQ(sheet.manualForm()->hostField()->text(), QStringLiteral("example.org"));
}

// Servers that answer something other than a plain FTP login each get their own message.
TEST_F(VTLFTPUploadTest, ServersThatAreNotPlainFTPAreNamedForWhatTheyAre)
{
    const struct
    {
        const char* greeting;
        const char* answer;
        const char* expected;
    } cases[] = {
        {"SSH-2.0-OpenSSH_9.2\r\n", "", "does not answer as an FTP server"},
        {"hello there\r\n", "what?\r\n", "does not answer as an FTP server"},
        {"220 ready\r\n", "530 Non-anonymous sessions must use encryption.\r\n", "accepts only encrypted logins"},
        {"220 ready\r\n", "530 Login incorrect.\r\n", "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.greeting);
        VTLUploadTestServers::ScriptedServer server(c.greeting, c.answer);
        ASSERT_GT(server.port(), 0);
        ASSERT_TRUE(allowClearLogin(server.port()));
        auto ftp = std::make_shared<VTLFTPUploadController>();
        ftp->setTimeouts(5, 5);
        VTLError e;
        EXPECT_FALSE(ftp->checkCredentialsForUploadDestinationDescriptor(destination(kFTPTestPassword, uint64_t(server.port())), &e));
        const QString text = e.localizedDescription() + QLatin1Char(' ') + e.localizedFailureReason();
        EXPECT_TRUE(text.contains(QLatin1String(c.expected))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("did not answer"))) << text.toStdString();
    }
}

// A server that offers TLS is spoken to only over TLS, its certificate checked: pure-ftpd
// requiring TLS for the login and every data connection (-Y 3) takes an upload and a listing
// when its certificate comes from an authority the run names in addition to the system's; the
// same server is refused without that authority, and so is one whose certificate another
// authority signed, each with a message naming the server and the reason.
TEST_F(VTLFTPUploadTest, TLSIsUsedWhereOfferedAndItsCertificateChecked)
{
    ASSERT_TRUE(VTLUploadTestServers::makeSignedServerCertificate(m_dir.path(), QStringLiteral("trusted")));
    ASSERT_TRUE(VTLUploadTestServers::makeSignedServerCertificate(m_dir.path(), QStringLiteral("stranger")));
    const QByteArray authority = QFile::encodeName(m_dir.filePath(QStringLiteral("trusted-ca.pem")));
    qputenv("SSL_CERT_FILE", authority);
    auto unset = qScopeGuard([] { qunsetenv("SSL_CERT_FILE"); });
    const QString local = m_dir.filePath(QStringLiteral("export"));
    writeFTPTestFile(local + QStringLiteral("/index.html"), QByteArray(100000, 'h'));
    writeFTPTestFile(local + QStringLiteral("/images/a.jpg"), QByteArray(3000, 'j'));

    ASSERT_TRUE(startPureFTPd(VTLUploadTestServers::pureFTPdTLSArguments(m_dir.path(), QStringLiteral("trusted"), 3)));
    {
        auto ftp = loggedIn();
        QList<VTLError> errors;
        ASSERT_TRUE(ftp->uploadBundleFrom(local, QStringLiteral("/site"), true, &errors))
            << (errors.isEmpty() ? std::string() : errors.first().localizedDescription().toStdString());
        EXPECT_EQ(VTLUploadTestHashTree(m_root + QStringLiteral("/site")), VTLUploadTestHashTree(local));
        VTLUploadListing listing;
        VTLError e;
        EXPECT_TRUE(ftp->listDirectoryAtAbsolutePath(QStringLiteral("/site"), &listing, &e));
        EXPECT_EQ(listing.size(), 2);
    }

    const auto refused = [&](const char* why) {
        SCOPED_TRACE(why);
        auto ftp = std::make_shared<VTLFTPUploadController>();
        ftp->setTimeouts(5, 5);
        VTLError e;
        EXPECT_FALSE(ftp->checkCredentialsForUploadDestinationDescriptor(destination(), &e));
        EXPECT_TRUE(e.localizedDescription().contains(QStringLiteral("certificate of the server \"127.0.0.1\" could not be verified")))
            << e.localizedDescription().toStdString();
        EXPECT_TRUE(e.localizedFailureReason().contains(QStringLiteral("certificate"))) << e.localizedFailureReason().toStdString();
        expectNoPassword(e);
    };
    qunsetenv("SSL_CERT_FILE");
    refused("an authority the system does not know");

    m_server.terminate();
    ASSERT_TRUE(m_server.waitForFinished(5000));
    qputenv("SSL_CERT_FILE", authority);
    ASSERT_TRUE(startPureFTPd(VTLUploadTestServers::pureFTPdTLSArguments(m_dir.path(), QStringLiteral("stranger"), 3)));
    refused("a certificate another authority signed");
}

// A server is known by the certificate it showed at its first TLS login: another one later, even
// one the same authority signed, is refused in the handshake as a changed host key is, naming both
// fingerprints and how to clear the record; nothing of the login reaches the server (a stand-in
// with the new certificate writes down every command it receives).
TEST_F(VTLFTPUploadTest, AChangedCertificateIsRefusedAsAChangedHostKeyIs)
{
    ASSERT_TRUE(VTLUploadTestServers::makeSignedServerCertificate(m_dir.path(), QStringLiteral("trusted")));
    ASSERT_TRUE(VTLUploadTestServers::signServerCertificate(m_dir.path(), QStringLiteral("trusted"), QStringLiteral("renewed")));
    const QString first = VTLUploadTestServers::certificateFingerprint(m_dir.filePath(QStringLiteral("trusted.pem")));
    const QString second = VTLUploadTestServers::certificateFingerprint(m_dir.filePath(QStringLiteral("renewed.pem")));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_NE(first, second);
    qputenv("SSL_CERT_FILE", QFile::encodeName(m_dir.filePath(QStringLiteral("trusted-ca.pem"))));
    auto unset = qScopeGuard([] { qunsetenv("SSL_CERT_FILE"); });
    const QString known = m_dir.filePath(QStringLiteral("known/ftp_servers"));
    auto login = [&](int port, VTLError* e) {
        auto ftp = std::make_shared<VTLFTPUploadController>();
        ftp->setTimeouts(5, 5);
        ftp->setKnownServersPath(known);
        return ftp->checkCredentialsForUploadDestinationDescriptor(destination(kFTPTestPassword, uint64_t(port)), e);
    };
    auto knownBytes = [&] {
        QFile f(known);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    ASSERT_TRUE(startPureFTPd(VTLUploadTestServers::pureFTPdTLSArguments(m_dir.path(), QStringLiteral("trusted"), 3)));
    VTLError e;
    ASSERT_TRUE(login(m_port, &e)) << e.localizedDescription().toStdString();
    const QByteArray recorded = knownBytes();
    EXPECT_TRUE(recorded.contains(first.toLatin1())) << recorded.toStdString();
    EXPECT_TRUE(login(m_port, &e)) << e.localizedDescription().toStdString();

    const auto expectRefused = [&](const VTLError& refusal) {
        EXPECT_EQ(refusal.localizedDescription(), QStringLiteral("The server \"127.0.0.1\" has changed its certificate."));
        const QString reason = refusal.localizedFailureReason();
        EXPECT_TRUE(reason.contains(first) && reason.contains(second)) << reason.toStdString();
        EXPECT_TRUE(reason.contains(QDir::toNativeSeparators(known))) << reason.toStdString();
        expectNoPassword(refusal);
    };
    m_server.terminate();
    ASSERT_TRUE(m_server.waitForFinished(5000));
    ASSERT_TRUE(VTLUploadTestServers::startPureFTPd(m_server, m_logs, m_root, QStringLiteral("ann"), kFTPTestPassword, &m_port, 8,
                                                    VTLUploadTestServers::pureFTPdTLSArguments(m_dir.path(), QStringLiteral("renewed"), 3),
                                                    true));
    EXPECT_FALSE(login(m_port, &e));
    expectRefused(e);
    EXPECT_EQ(knownBytes(), recorded);

    // The same refusal, seen from the server's side.
    const QString log = m_dir.filePath(QStringLiteral("stand-in.log"));
    QProcess standIn;
    auto stop = qScopeGuard([&] {
        standIn.kill();
        standIn.waitForFinished(5000);
    });
    standIn.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(VTL_UPLOAD_TEST_DIR "/VTLFTPTLSStandIn.py"), m_dir.filePath(QStringLiteral("renewed.pem")),
                   m_dir.filePath(QStringLiteral("renewed.key")), log});
    ASSERT_TRUE(waitFor([&] { return standIn.canReadLine() || standIn.state() == QProcess::NotRunning; }));
    const int standInPort = standIn.readLine().trimmed().toInt();
    ASSERT_GT(standInPort, 0);
    ASSERT_TRUE(VTLFTPUploadController::rememberServer(known, QStringLiteral("127.0.0.1"), uint64_t(standInPort), true, first));
    EXPECT_FALSE(login(standInPort, &e));
    expectRefused(e);
    QByteArray commands;
    EXPECT_TRUE(waitFor([&] {
        QFile f(log);
        commands = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        return commands.contains("closed");
    }));
    EXPECT_TRUE(commands.startsWith("AUTH TLS")) << commands.toStdString();
    EXPECT_FALSE(commands.contains("USER") || commands.contains("PASS") || commands.contains(kFTPTestPassword.toLatin1()))
        << commands.toStdString();
}

// A server that offers no encryption (pure-ftpd without TLS) is used only once the user agreed,
// for that server, to send the password in clear: without a question or with "no" the login stops
// before the password is sent; "yes" is remembered, so a later run logs in without asking. A
// server that spoke TLS before and now offers no encryption is refused, as a changed key is.
TEST_F(VTLFTPUploadTest, AServerWithoutEncryptionIsUsedOnlyAfterConsent)
{
    ASSERT_TRUE(VTLUploadTestServers::startPureFTPd(m_server, m_logs, m_root, QStringLiteral("ann"), kFTPTestPassword, &m_port));
    const QString known = m_dir.filePath(QStringLiteral("known/ftp_servers"));
    int asked = 0;
    auto login = [&](const char* answer, VTLError* e) {
        auto ftp = std::make_shared<VTLFTPUploadController>();
        ftp->setTimeouts(5, 5);
        ftp->setKnownServersPath(known);
        if (answer)
            ftp->setClearLoginQuestion([&, yes = QByteArray(answer) == "yes"](const QString& host, uint64_t port) {
                ++asked;
                EXPECT_EQ(host, QStringLiteral("127.0.0.1"));
                EXPECT_EQ(port, uint64_t(m_port));
                return yes;
            });
        return ftp->checkCredentialsForUploadDestinationDescriptor(destination(), e) ? ftp : nullptr;
    };
    const QString refusal = QStringLiteral("The server \"127.0.0.1\" does not offer encryption.");
    VTLError e;
    EXPECT_FALSE(login(nullptr, &e));
    EXPECT_EQ(e.localizedDescription(), refusal);
    EXPECT_TRUE(e.localizedFailureReason().contains(QStringLiteral("in clear"))) << e.localizedFailureReason().toStdString();
    EXPECT_FALSE(login("no", &e));
    EXPECT_EQ(e.localizedDescription(), refusal);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(QFileInfo::exists(known));

    auto ftp = login("yes", &e);
    ASSERT_TRUE(ftp) << e.localizedDescription().toStdString();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(ftp->createDirectoryAtAbsolutePath(QStringLiteral("/agreed"), &e));
    EXPECT_TRUE(QFileInfo(m_root + QStringLiteral("/agreed")).isDir());
    EXPECT_TRUE(login(nullptr, &e)) << e.localizedDescription().toStdString();
    EXPECT_EQ(asked, 2);

    // A server known to speak TLS that no longer offers it.
    ASSERT_TRUE(VTLFTPUploadController::rememberServer(known, QStringLiteral("127.0.0.1"), uint64_t(m_port), true));
    EXPECT_FALSE(login("yes", &e));
    EXPECT_EQ(e.localizedDescription(), QStringLiteral("The server \"127.0.0.1\" no longer offers encryption."));
    EXPECT_EQ(asked, 2);

    // The server form asks the same question: "no" leaves the refusal in the sheet and saves
    // nothing, "yes" connects and saves.
    auto manager = std::make_shared<VTLServerFavsManager>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("server-favs/favs.json"))));
    VTLServerFavsPreferencesViewController pane(manager);
    pane.setUndoHistory(std::make_shared<VTLUndoManager>());
    pane.show();
    pane.addButton()->click();
    QPointer<VTLUploadServerFormSheet> sheet = pane.openSheet();
    ASSERT_TRUE(sheet);
    bool agree = false;
    sheet->setAnswersForTesting({}, {}, [&] {
        ++asked;
        return agree;
    });
    const std::pair<QLineEdit*, QString> fields[] = {{sheet->nameField(), QStringLiteral("Plain server")},
                                                     {sheet->hostField(), QStringLiteral("127.0.0.1")},
                                                     {sheet->userField(), QStringLiteral("ann")},
                                                     {sheet->passwordField(), kFTPTestPassword},
                                                     {sheet->portField(), QString::number(m_port)}};
    for (const auto& [field, text] : fields) {
        field->setText(text);
        emit field->textEdited(text);
    }
    sheet->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return sheet && !sheet->isVerifying(); }));
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(sheet->resultText(), refusal);
    EXPECT_EQ(pane.list()->count(), 0);
    agree = true;
    sheet->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return !sheet; }));
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(pane.list()->count(), 1);
}

// Cancel ends a transfer the server never answers, and a login it never answers, as cancelled
// and long before the limits (30 s here) would: the folder being replaced stays as it was.
TEST_F(VTLFTPUploadTest, CancelEndsAStalledTransferAndAStalledLogin)
{
    writeFTPTestFile(m_root + QStringLiteral("/site/issues/2/old.txt"), "old issue");
    const QString local = m_dir.filePath(QStringLiteral("export"));
    writeFTPTestFile(local + QStringLiteral("/index.html"), QByteArray(100000, 'n'));
    ASSERT_TRUE(startSmallServer(QStringLiteral("stall")));
    auto ftp = std::make_shared<VTLFTPUploadController>();
    ftp->setTimeouts(30, 30);
    VTLError error;
    ASSERT_TRUE(ftp->checkCredentialsForUploadDestinationDescriptor(destination(), &error));
    const auto before = VTLUploadTestHashTree(m_root + QStringLiteral("/site/issues/2"));
    QElapsedTimer sinceCancel;
    // Cancelled once the server holds the transfer.
    auto cancelWhen = [&](const std::function<bool()>& stalled) {
        return std::thread([&, stalled] {
            EXPECT_TRUE(stalled());
            sinceCancel.start();
            ftp->cancel();
        });
    };
    std::thread canceller = cancelWhen([&] {
        for (int i = 0; i < 6000 && !QFileInfo::exists(m_logs + QStringLiteral("/stors")); ++i)
            usleep(5000);
        return QFileInfo::exists(m_logs + QStringLiteral("/stors"));
    });
    QList<VTLError> errors;
    EXPECT_EQ(VTLUploadPublishFolder(*ftp, local, QStringLiteral("/site/issues/2"), &errors), VTLUploadPublishResult::Cancelled);
    canceller.join();
    EXPECT_LT(sinceCancel.elapsed(), 15000);
    for (const VTLError& e : errors)
        ADD_FAILURE() << e.localizedDescription().toStdString() << " " << e.localizedFailureReason().toStdString();
    EXPECT_EQ(VTLUploadTestHashTree(m_root + QStringLiteral("/site/issues/2")), before);

    // A server that takes the connection and never greets.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    ftp = std::make_shared<VTLFTPUploadController>();
    ftp->setTimeouts(30, 30);
    canceller = cancelWhen([&] { return VTLUploadTestServers::waitUntilConnectedTo(silent.serverPort()); });
    EXPECT_FALSE(ftp->checkCredentialsForUploadDestinationDescriptor(destination(kFTPTestPassword, silent.serverPort()), &error));
    canceller.join();
    EXPECT_LT(sinceCancel.elapsed(), 15000);
    EXPECT_TRUE(ftp->isStopped());
}

// What the progress window showed when it appeared.
class FTPShownTitle : public QObject
{
public:
    explicit FTPShownTitle(VTLProgressWindowController* sheet) : m_sheet(sheet) { sheet->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show && title.isNull()) {
            title = m_sheet->title();
            determinate = m_sheet->isDeterminate();
        }
        return false;
    }
    QString title;
    bool determinate = true;

private:
    VTLProgressWindowController* m_sheet;
};

// The modal driver: the sheet goes from preparing to the transfer's title, its bar to 1, and its
// Cancel button ends the run without an error.
TEST_F(VTLFTPUploadTest, ModalDriverShowsTheRunAndItsCancel)
{
    const QString local = m_dir.filePath(QStringLiteral("export"));
    for (int i = 0; i < 60; ++i)
        writeFTPTestFile(local + QStringLiteral("/f%1.bin").arg(i), QByteArray(10000, 'd'));
    ASSERT_TRUE(startServer());
    auto ftp = loggedIn();
    VTLProgressWindowController sheet(false);
    FTPShownTitle shown(&sheet);
    QList<VTLError> errors;
    EXPECT_TRUE(ftp->uploadBundleFrom(local, QStringLiteral("/m"), nullptr, &sheet, false, true, &errors));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(shown.title, QStringLiteral("Preparing the upload…"));
    EXPECT_FALSE(shown.determinate);
    EXPECT_EQ(sheet.title(), QStringLiteral("Uploading to ftp://ann@127.0.0.1"));
    EXPECT_TRUE(sheet.isDeterminate());
    EXPECT_TRUE(sheet.hasCancelButton());
    EXPECT_DOUBLE_EQ(sheet.progress(), 1.0);
    EXPECT_TRUE(sheet.isVisible());  // left for the caller's results panel
    EXPECT_EQ(QDir(m_root + QStringLiteral("/m")).entryList(QDir::Files).size(), 60);

    // Cancel once the bar moved: false, no error, not every file sent; the sheet is closed.
    ftp->maxConcurrentUploads = 1;
    QTimer watch;
    watch.setInterval(1);
    watch.start();
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (sheet.progress() > 0.1 && sheet.cancelButton()->isVisible())
            sheet.cancelButton()->click();
    });
    EXPECT_FALSE(ftp->uploadBundleFrom(local, QStringLiteral("/n"), nullptr, &sheet, true, true, &errors));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_LT(QDir(m_root + QStringLiteral("/n")).entryList(QDir::Files).size(), 60);
    EXPECT_FALSE(sheet.isVisible());
}

// A favourite is saved only after its login and the listing of "/" succeeded: at the top of the
// list, with the typed password in the keychain; a failed verification saves and stores nothing.
TEST_F(VTLFTPUploadTest, VerifiedFavoritesAreSavedAndFailedOnesAreNot)
{
    ASSERT_TRUE(startServer());
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 refusedPort = closed.serverPort();
    closed.close();
    const QString favsPath = m_dir.filePath(QStringLiteral("server-favs/favs.json"));
    auto manager = std::make_shared<VTLServerFavsManager>(QUrl::fromLocalFile(favsPath));
    auto collection = manager->favoritesCollection();
    auto existing = VTLUploadDestinationDescriptor::create();
    existing->setHostname(QStringLiteral("other.example.org"));
    collection->appendChild(existing);

    struct Case
    {
        const char* what;
        QString host;
        QString password;
        uint64_t port;
        QString text;
    };
    const QList<Case> cases = {
        {"wrong password", QStringLiteral("127.0.0.1"), QStringLiteral("wrong"), uint64_t(m_port),
         QStringLiteral("Wrong user name or password")},
        {"unknown host", QStringLiteral("no-such-host.invalid"), kFTPTestPassword, uint64_t(m_port),
         QStringLiteral("Server not found")},
        {"refused port", QStringLiteral("127.0.0.1"), kFTPTestPassword, refusedPort, QStringLiteral("Connection failed")},
        {"good login", QStringLiteral("127.0.0.1"), kFTPTestPassword, uint64_t(m_port), QStringLiteral("Connected")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = VTLUploadDestinationDescriptor::create();
        d->setHostname(c.host);
        d->setUsername(QStringLiteral("ann"));
        d->setPort(c.port);
        d->setPassword(c.password);  // typed into the form
        auto engine = std::dynamic_pointer_cast<VTLFTPUploadController>(d->createUploadController());
        engine->setTimeouts(3, 3);
        const VTLUploadFavoriteVerificationResult result = VTLUploadVerifyFavorite(d, engine);
        EXPECT_EQ(result.text(), c.text);
        const QString item = VTLKeychainStringForKey(d->keyChainNameForPassword(), kVTLAppConstantsKeychainServiceName);
        if (result.verified()) {
            EXPECT_EQ(result.symbol(), QStringLiteral("✅"));
            VTLUploadSaveVerifiedFavorite(collection, d, c.password, false, manager);
            manager->waitForStores();
            ASSERT_EQ(collection->destinations().size(), 2);
            EXPECT_EQ(collection->destinations().first(), d);
            EXPECT_EQ(VTLKeychainStringForKey(d->keyChainNameForPassword(), kVTLAppConstantsKeychainServiceName), kFTPTestPassword);
            QFile file(favsPath);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            EXPECT_TRUE(bytes.contains("127.0.0.1"));
            EXPECT_FALSE(bytes.contains(kFTPTestPassword.toUtf8()));
        } else {
            EXPECT_EQ(result.symbol(), QStringLiteral("⛔"));
            EXPECT_EQ(collection->destinations().size(), 1);
            EXPECT_TRUE(item.isNull());
            EXPECT_FALSE(QFileInfo::exists(favsPath));
        }
    }
}

TEST_F(VTLFTPUploadTest, AServerThatCannotListItsRootIsNotSaved)
{
    ASSERT_TRUE(startServer(false, true));
    auto d = destination(QString());
    d->setPassword(kFTPTestPassword);
    auto engine = std::dynamic_pointer_cast<VTLFTPUploadController>(d->createUploadController());
    engine->setTimeouts(3, 3);
    const VTLUploadFavoriteVerificationResult result = VTLUploadVerifyFavorite(d, engine);
    EXPECT_TRUE(result.credentialsAccepted);
    EXPECT_FALSE(result.verified());
    EXPECT_EQ(result.text(), QStringLiteral("Logged in, but the server's folders cannot be listed"));
}

TEST_F(VTLFTPUploadTest, ATypedFolderThatIsNotThereIsNamed)
{
    ASSERT_TRUE(startServer());
    auto d = destination(QString());
    d->setPassword(kFTPTestPassword);
    d->setRemotePath(QStringLiteral("/no/such/folder"));
    auto engine = std::dynamic_pointer_cast<VTLFTPUploadController>(d->createUploadController());
    engine->setTimeouts(3, 3);
    const VTLUploadFavoriteVerificationResult result = VTLUploadVerifyFavorite(d, engine);
    EXPECT_FALSE(result.verified());
    EXPECT_EQ(result.text(), QStringLiteral("Logged in, but the folder “/no/such/folder” does not exist on the server"));
}

// Preferences > Servers as a user fills it: plus, the form for this server, Save: the success
// image, the favourite in the list and in the file, the password in the keychain only.
TEST_F(VTLFTPUploadTest, ServersPaneSavesAVerifiedFavorite)
{
    ASSERT_TRUE(startServer());
    const QString favsPath = m_dir.filePath(QStringLiteral("server-favs/favs.json"));
    auto manager = std::make_shared<VTLServerFavsManager>(QUrl::fromLocalFile(favsPath));
    VTLServerFavsPreferencesViewController pane(manager);
    auto history = std::make_shared<VTLUndoManager>();
    pane.setUndoHistory(history);
    pane.show();
    pane.addButton()->click();
    VTLUploadServerFormSheet* sheet = pane.openSheet();
    ASSERT_TRUE(sheet);
    auto type = [&](QLineEdit* field, const QString& text) {
        field->setText(text);
        emit field->textEdited(text);
    };
    type(sheet->nameField(), QStringLiteral("Test server"));
    type(sheet->hostField(), QStringLiteral("127.0.0.1"));
    type(sheet->userField(), QStringLiteral("ann"));
    type(sheet->passwordField(), QStringLiteral("wrong"));
    type(sheet->portField(), QString::number(m_port));
    ASSERT_TRUE(sheet->saveButton()->isEnabled());
    QPointer<VTLUploadServerFormSheet> watched(sheet);
    // A wrong password: the refusal, nothing saved, the sheet stays for corrections.
    sheet->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return watched && !watched->isVerifying(); }));
    EXPECT_EQ(sheet->resultSymbol(), QStringLiteral("⛔"));
    EXPECT_EQ(sheet->resultText(), QStringLiteral("Wrong user name or password"));
    EXPECT_EQ(pane.list()->count(), 0);

    type(sheet->passwordField(), kFTPTestPassword);
    sheet->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return watched && watched->resultSymbol() == QStringLiteral("✅"); }));
    EXPECT_EQ(sheet->resultText(), QStringLiteral("Connected"));
    const QImage shot = sheet->grab().toImage();
    shot.save(m_dir.filePath(QStringLiteral("server-sheet.png")));
    if (!qEnvironmentVariableIsEmpty("VTL_TEST_SCREENSHOTS"))
        shot.save(qEnvironmentVariable("VTL_TEST_SCREENSHOTS") + QStringLiteral("/server-sheet.png"));
    ASSERT_TRUE(waitFor([&] { return !watched; }));  // closed after the outcome was shown
    ASSERT_EQ(pane.list()->count(), 1);
    EXPECT_TRUE(pane.list()->item(0)->text().startsWith(QStringLiteral("Test server")));
    EXPECT_EQ(pane.list()->currentRow(), 0);
    const auto saved = manager->favoritesCollection()->destinations().value(0);
    ASSERT_TRUE(saved);
    EXPECT_EQ(VTLKeychainStringForKey(saved->keyChainNameForPassword(), kVTLAppConstantsKeychainServiceName), kFTPTestPassword);
    manager->waitForStores();
    QFile file(favsPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains("Test server"));
    EXPECT_FALSE(bytes.contains(kFTPTestPassword.toUtf8()));
    if (!qEnvironmentVariableIsEmpty("VTL_TEST_SCREENSHOTS"))
        pane.grab().save(qEnvironmentVariable("VTL_TEST_SCREENSHOTS") + QStringLiteral("/servers-pane.png"));

    // Adding is an undo step: undo removes the favourite and parks its password, redo restores.
    ASSERT_TRUE(history->canUndo());
    history->undo();
    EXPECT_EQ(pane.list()->count(), 0);
    EXPECT_TRUE(VTLKeychainStringForKey(saved->keyChainNameForPassword(), kVTLAppConstantsKeychainServiceName).isNull());
    history->redo();
    ASSERT_EQ(pane.list()->count(), 1);
    EXPECT_EQ(VTLKeychainStringForKey(saved->keyChainNameForPassword(), kVTLAppConstantsKeychainServiceName), kFTPTestPassword);

    // Deleting parks the password and removes the item; undo puts both back, redo deletes again.
    pane.list()->setCurrentRow(0);
    pane.deleteFavorite();
    EXPECT_EQ(pane.list()->count(), 0);
    EXPECT_TRUE(VTLKeychainStringForKey(saved->keyChainNameForPassword(), kVTLAppConstantsKeychainServiceName).isNull());
    EXPECT_EQ(VTLKeychainTemporaryStoreStringForKey(saved->identifier()), kFTPTestPassword);
    ASSERT_TRUE(history->canUndo());
    history->undo();
    ASSERT_EQ(pane.list()->count(), 1);
    EXPECT_EQ(manager->favoritesCollection()->destinations().first()->identifier(), saved->identifier());
    EXPECT_EQ(VTLKeychainStringForKey(saved->keyChainNameForPassword(), kVTLAppConstantsKeychainServiceName), kFTPTestPassword);
    EXPECT_TRUE(VTLKeychainTemporaryStoreStringForKey(saved->identifier()).isNull());
    ASSERT_TRUE(history->canRedo());
    history->redo();
    EXPECT_EQ(pane.list()->count(), 0);
    EXPECT_TRUE(VTLKeychainStringForKey(saved->keyChainNameForPassword(), kVTLAppConstantsKeychainServiceName).isNull());
    manager->waitForStores();
    QFile after(favsPath);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_FALSE(after.readAll().contains("Test server"));
}

TEST_F(VTLFTPUploadTest, RemoteBrowserListsMakesRenamesAndDeletes)
{
    VTLUploadWriteBrowserScenarioFiles(m_root);
    ASSERT_TRUE(startPureFTPd());
    auto engine = std::make_shared<VTLUploadCountingEngine<VTLFTPUploadController>>();
    engine->setTimeouts(5, 5);
    VTLError e;
    ASSERT_TRUE(engine->checkCredentialsForUploadDestinationDescriptor(destination(), &e));
    VTLUploadRunBrowserScenario(engine, m_root, QStringLiteral("/"));
}

TEST_F(VTLFTPUploadTest, PublishingReplacesOnlyWhenCompleteAndTheIndexLast)
{
    VTLUploadWritePublishingScenarioFiles(m_root);
    ASSERT_TRUE(startPureFTPd());
    auto engine = std::make_shared<VTLFTPUploadController>();
    engine->setTimeouts(5, 5);
    VTLError e;
    ASSERT_TRUE(engine->checkCredentialsForUploadDestinationDescriptor(destination(), &e));
    VTLUploadRunPublishingScenario(*engine, m_root, QStringLiteral("/"));
}

// The upload sheet as a user runs it against the server: the typed server, the rights box, the
// target chosen in the browser (a folder holding files: the question names them; an index entry
// added with a cover), the success panel, and a cancel that leaves everything as it was.
// The upload sheet asks before a login in clear to a typed server without encryption: No ends the
// run before the password is sent, with the reason; Yes uploads.
TEST_F(VTLFTPUploadTest, UploadSheetAsksBeforeALoginInClear)
{
    VTLUploadWritePublishingScenarioFiles(m_root);
    ASSERT_TRUE(VTLUploadTestServers::startPureFTPd(m_server, m_logs, m_root, QStringLiteral("ann"), kFTPTestPassword, &m_port));
    auto manager = std::make_shared<VTLServerFavsManager>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("server-favs/favs.json"))));
    QTemporaryDir exports;
    const QString exported = exports.filePath(QStringLiteral("export"));
    writeFTPTestFile(exported + QStringLiteral("/index.html"), "the issue");
    VTLUploadPanelController sheet(nullptr, 1, nullptr, manager);
    sheet.show();
    for (const auto& [field, text] : {std::pair{sheet.manualForm()->hostField(), QStringLiteral("127.0.0.1")},
                                      std::pair{sheet.manualForm()->userField(), QStringLiteral("ann")},
                                      std::pair{sheet.manualForm()->passwordField(), kFTPTestPassword},
                                      std::pair{sheet.manualForm()->portField(), QString::number(m_port)}}) {
        field->setText(text);
        emit field->textEdited(text);
    }
    sheet.rightsCheckbox()->setChecked(true);
    int asked = 0;
    bool agree = false;
    bool chosen = false;
    VTLUploadPanelController::TestHooks hooks;
    hooks.clearLogin = [&] {
        ++asked;
        return agree;
    };
    hooks.exportProject = [&](QString* folder, QList<VTLError>*) {
        *folder = exported;
        return true;
    };
    hooks.chooseTarget = [&](VTLUploadIssueTargetWindowController& chooser) {
        chosen = true;
        return chooseTheSecondIssuesFolder(chooser);
    };
    hooks.confirmReplace = [](const QStringList&) { return true; };
    sheet.setTestHooks(hooks);
    const auto before = VTLUploadTestHashTree(m_root + QStringLiteral("/site/issues/2"));
    sheet.upload();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(chosen);
    ASSERT_TRUE(sheet.progressSheet());
    const QString refusal = sheet.progressSheet()->resultHeaderText() + QLatin1Char(' ') + sheet.progressSheet()->resultBodyText();
    EXPECT_TRUE(refusal.contains(QStringLiteral("does not offer encryption"))) << refusal.toStdString();
    EXPECT_EQ(VTLUploadTestHashTree(m_root + QStringLiteral("/site/issues/2")), before);

    agree = true;
    sheet.upload();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(chosen);
    ASSERT_TRUE(sheet.progressSheet());
    EXPECT_EQ(sheet.progressSheet()->resultHeaderText(), QStringLiteral("Uploaded"));
    EXPECT_EQ(VTLUploadTestHashTree(m_root + QStringLiteral("/site/issues/2")), VTLUploadTestHashTree(exported));
}

// A favourite whose password the keychain no longer holds (the last session had no Secret Service,
// so its items went with it): the sheet asks for it. Cancelling the question sends nothing; an answer
// with "keep" ticked logs in, uploads, and is kept, so the next run does not ask again.
TEST_F(VTLFTPUploadTest, UploadSheetAsksForAPasswordTheKeychainDoesNotHold)
{
    VTLUploadWritePublishingScenarioFiles(m_root);
    ASSERT_TRUE(startPureFTPd());
    auto manager = std::make_shared<VTLServerFavsManager>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("favs.json"))));
    auto favourite = destination();
    manager->favoritesCollection()->appendChild(favourite);
    VTLSecretStore::setShared(std::make_shared<VTLMemorySecretStore>());  // a new session
    QTemporaryDir exports;
    const QString exported = exports.filePath(QStringLiteral("export"));
    writeFTPTestFile(exported + QStringLiteral("/index.html"), "the issue");

    VTLUploadPanelController sheet(nullptr, 1, nullptr, manager);
    sheet.show();
    ASSERT_EQ(sheet.uploadDestinationDescriptor(), favourite);
    sheet.rightsCheckbox()->setChecked(true);
    int asked = 0;
    QString answer;
    VTLUploadPanelController::TestHooks hooks;
    hooks.password = [&](bool* save) {
        ++asked;
        if (save)
            *save = true;
        return answer;
    };
    hooks.exportProject = [&](QString* folder, QList<VTLError>*) {
        *folder = exported;
        return true;
    };
    hooks.chooseTarget = chooseTheSecondIssuesFolder;
    hooks.confirmReplace = [](const QStringList&) { return true; };
    sheet.setTestHooks(hooks);
    const auto before = VTLUploadTestHashTree(m_root + QStringLiteral("/site/issues/2"));

    sheet.upload();  // the question cancelled
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(sheet.progressSheet());
    EXPECT_EQ(sheet.progressSheet()->resultHeaderText(), QStringLiteral("Upload cancelled"));
    EXPECT_EQ(VTLUploadTestHashTree(m_root + QStringLiteral("/site/issues/2")), before);
    EXPECT_TRUE(VTLKeychainStringForKey(favourite->keyChainNameForPassword(), kVTLAppConstantsKeychainServiceName).isNull());

    answer = kFTPTestPassword;
    sheet.upload();
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(sheet.progressSheet());
    EXPECT_EQ(sheet.progressSheet()->resultHeaderText(), QStringLiteral("Uploaded"));
    EXPECT_EQ(VTLUploadTestHashTree(m_root + QStringLiteral("/site/issues/2")), VTLUploadTestHashTree(exported));
    EXPECT_EQ(VTLKeychainStringForKey(favourite->keyChainNameForPassword(), kVTLAppConstantsKeychainServiceName), kFTPTestPassword);

    sheet.upload();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(sheet.progressSheet()->resultHeaderText(), QStringLiteral("Uploaded"));
}

TEST_F(VTLFTPUploadTest, UploadSheetPublishesToAFolderAndToAnIndexEntry)
{
    VTLUploadWritePublishingScenarioFiles(m_root);
    ASSERT_TRUE(startPureFTPd());
    const QString favsPath = m_dir.filePath(QStringLiteral("server-favs/favs.json"));
    auto manager = std::make_shared<VTLServerFavsManager>(QUrl::fromLocalFile(favsPath));
    QTemporaryDir exports;
    const QString exported = exports.filePath(QStringLiteral("export"));
    writeFTPTestFile(exported + QStringLiteral("/index.html"), "the issue");
    writeFTPTestFile(exported + QStringLiteral("/pages/landscape/1.html"), QByteArray(40000, 'p'));

    VTLUploadPanelController sheet(nullptr, 1, nullptr, manager);
    sheet.show();
    EXPECT_EQ(sheet.tabs()->currentIndex(), 1);  // no FTP favourite yet: the typed server
    auto type = [](QLineEdit* field, const QString& text) {
        field->setText(text);
        emit field->textEdited(text);
    };
    type(sheet.manualForm()->hostField(), QStringLiteral("127.0.0.1"));
    type(sheet.manualForm()->userField(), QStringLiteral("ann"));
    type(sheet.manualForm()->passwordField(), kFTPTestPassword);
    type(sheet.manualForm()->portField(), QString::number(m_port));
    EXPECT_FALSE(sheet.uploadButton()->isEnabled());  // the rights box is not ticked
    sheet.rightsCheckbox()->setChecked(true);
    EXPECT_TRUE(sheet.networkAvailable());  // loopback counts; no publishing service is asked
    EXPECT_TRUE(sheet.uploadButton()->isEnabled());

    auto settle = [](VTLUploadRemoteFileSystemBrowserViewController* browser) {
        QElapsedTimer t;
        t.start();
        while (browser->isBusy() && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    };
    auto choose = [&](const QString& path) {
        return [&, path](VTLUploadIssueTargetWindowController& chooser) {
            auto* browser = chooser.fileBrowser();
            for (const QString& folder : {QStringLiteral("/site"), QStringLiteral("/site/issues")}) {
                browser->openFolder(folder);
                settle(browser);
            }
            browser->selectPath(path);
            chooser.uploadButtonClicked();
            return chooser.result() == QDialog::Accepted;
        };
    };
    QStringList asked;
    VTLUploadPanelController::TestHooks hooks;
    hooks.exportProject = [&](QString* folder, QList<VTLError>*) {
        *folder = exported;
        return true;
    };
    hooks.chooseTarget = choose(QStringLiteral("/site/issues/2"));
    hooks.confirmReplace = [&](const QStringList& contents) {
        asked = contents;
        return true;
    };
    sheet.setTestHooks(hooks);
    const auto three = VTLUploadTestHashTree(m_root + QStringLiteral("/site/issues/3"));
    sheet.upload();
    ASSERT_TRUE(sheet.progressSheet());
    EXPECT_EQ(sheet.progressSheet()->resultHeaderText(), QStringLiteral("Uploaded"));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("deep"), QStringLiteral("old.txt")}));
    EXPECT_EQ(VTLUploadTestHashTree(m_root + QStringLiteral("/site/issues/2")), VTLUploadTestHashTree(exported));
    EXPECT_FALSE(sheet.toldSuccess());  // only the success panel's button tells the window
    for (QPushButton* b : sheet.progressSheet()->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Done") && b->isVisible())
            b->click();
    EXPECT_TRUE(sheet.toldSuccess());

    // An index entry: added in the editor with a cover, selected, Save and Upload.
    hooks.chooseTarget = [&](VTLUploadIssueTargetWindowController& chooser) {
        chooser.setIssueEditorHookForTesting(VTLUploadEditorAddsAnIssueWithACover);
        return choose(QStringLiteral("/site/issues.json"))(chooser);
    };
    hooks.confirmReplace = [&](const QStringList&) {
        ADD_FAILURE() << "a new entry's folder holds nothing to ask about";
        return false;
    };
    sheet.setTestHooks(hooks);
    sheet.upload();
    ASSERT_TRUE(sheet.progressSheet());
    EXPECT_EQ(sheet.progressSheet()->resultHeaderText(), QStringLiteral("Uploaded"));
    // The result takes the keyboard.
    EXPECT_EQ(sheet.progressSheet()->focusWidget(), sheet.progressSheet()->resultButton());
    EXPECT_EQ(VTLUploadTestHashTree(m_root + QStringLiteral("/site/issues/1")), VTLUploadTestHashTree(exported));
    EXPECT_EQ(VTLUploadTestHashTree(m_root + QStringLiteral("/site/issues/3")), three);
    EXPECT_TRUE(QImage(m_root + QStringLiteral("/site/covers/1.jpg")).size() == QSize(500, 383));
    QFile index(m_root + QStringLiteral("/site/issues.json"));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QByteArray indexBytes = index.readAll();
    const QJsonArray entries = QJsonDocument::fromJson(indexBytes).object().value(QStringLiteral("issues")).toArray();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.at(0).toObject().value(QStringLiteral("issue_download_url")).toString(), QStringLiteral("issues/1"));
    EXPECT_EQ(entries.at(0).toObject().value(QStringLiteral("issue_title")).toString(), QStringLiteral("Spring"));

    // Cancelled during the transfer: no success, the issue and the index as they were.
    const auto before = VTLUploadTestHashTree(m_root + QStringLiteral("/site"));
    hooks.confirmReplace = [](const QStringList&) { return true; };
    hooks.chooseTarget = choose(QStringLiteral("/site/issues/2"));
    hooks.duringTransfer = [](VTLProgressWindowController& progress) {
        for (QPushButton* b : progress.findChildren<QPushButton*>())
            if (b->isVisible() && b->isEnabled())
                b->click();
    };
    writeFTPTestFile(exported + QStringLiteral("/more.html"), "more");
    sheet.setTestHooks(hooks);
    sheet.upload();
    ASSERT_TRUE(sheet.progressSheet());
    EXPECT_EQ(sheet.progressSheet()->resultHeaderText(), QStringLiteral("Upload cancelled"));
    EXPECT_EQ(VTLUploadTestHashTree(m_root + QStringLiteral("/site")), before);
    if (!qEnvironmentVariableIsEmpty("VTL_TEST_SCREENSHOTS")) {
        sheet.grab().save(qEnvironmentVariable("VTL_TEST_SCREENSHOTS") + QStringLiteral("/upload-sheet.png"));
        sheet.progressSheet()->grab().save(qEnvironmentVariable("VTL_TEST_SCREENSHOTS") + QStringLiteral("/upload-cancelled.png"));
    }
}

// The sheet's whole run with the project's own export through the bundled template.
TEST_F(VTLFTPUploadTest, UploadSheetPublishesTheProjectsOwnExport)
{
    VTLUploadWritePublishingScenarioFiles(m_root);
    QDir().mkpath(m_root + QStringLiteral("/site/fresh"));
    ASSERT_TRUE(startPureFTPd());
    VTLUploadSheetExportProject project(m_dir.filePath(QStringLiteral("active")));
    ASSERT_TRUE(project.project);
    auto manager = std::make_shared<VTLServerFavsManager>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("favs.json"))));
    auto favourite = destination();
    manager->favoritesCollection()->appendChild(favourite);
    VTLUploadPanelController sheet(project.project, 1, nullptr, manager);
    EXPECT_EQ(sheet.uploadDestinationDescriptor(), favourite);
    sheet.rightsCheckbox()->setChecked(true);
    ASSERT_TRUE(sheet.uploadButton()->isEnabled());
    VTLUploadRunSheetExportScenario(sheet, {}, project.project, m_root, QStringLiteral("/"));
    // The chooser offers no way to pick the server's root; its refusal by the publishing is
    // tested with VTLUploadRunPublishingScenario.
}
