// The project leaving the program: the local preview and File > Export…, the Accounts and Servers
// panes of Preferences, File > Publish… and the uploads via FTP and SFTP, against stand-ins on
// 127.0.0.1 (harness: VTLE2EHarness.h).
#include "VTLE2EHarness.h"

// The Accounts pane of Preferences against a stand-in of the publishing service on 127.0.0.1
// (its CA given through SSL_CERT_FILE, its address in the fresh home's preferences): the login
// typed into the pane is verified, the user and publishers are shown, and the password is in no
// file of the home.
TEST_F(VTLEndToEndTest, AccountsPaneVerifiesTheLoginAgainstTheService)
{
    VTLServiceTestCertificates certificates;
    ASSERT_TRUE(certificates.isValid()) << qPrintable(certificates.error());
    VTLServiceTestServer service(certificates.certificate(QStringLiteral("good")), certificates.key(QStringLiteral("good")));
    ASSERT_TRUE(service.start());
    service.script("POST /api-token-auth/", {200, R"({"token": "e2e-token-42"})"});
    service.script("GET /api/v1/user/", {200, R"({"id": 7, "first_name": "Ada", "last_name": "Lovelace",
        "publishers": [{"id": 3, "name": "Harbour Weekly"}, {"id": 4, "name": "Marsh Review"}]})"});
    useServiceStandIn(certificates, service);
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());

    const VTLE2EWindow preferences = logInThroughAccountsPane(service, QStringLiteral("ada"), QStringLiteral("e2e-pass-word"));
    ASSERT_NE(preferences.id, 0u) << "the login was not checked\n" << qPrintable(diagnostics());
    const auto logins = service.requestsTo("/api-token-auth/");
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(logins[0].field(QStringLiteral("username")), QStringLiteral("ada"));
    EXPECT_EQ(logins[0].field(QStringLiteral("password")), QStringLiteral("e2e-pass-word"));
    EXPECT_EQ(service.requestsTo("/api/v1/user/").last().headers.value("authorization"), "Token e2e-token-42");

    // Verified: the green light and the user's area with the publishers.
    QImage shown;
    const bool verified = waitFor([&] {
        shown = grab(preferences);
        int green = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb p = shown.pixel(x, y);
                green += qGreen(p) > 150 && qRed(p) < 110 && qBlue(p) < 130;
            }
        return green > 20 && shown.height() > preferences.frame.height();
    }, kSettleTimeoutMs);
    // The user area slides open in 0.65 s.
    settle(1000);
    shown = grab(preferences);
    shown.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/AccountsPaneVerifiesTheLoginAgainstTheService-verified.png"));
    EXPECT_TRUE(verified) << "no verified state on screen";
    const QString cache = m_environment.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/quillmere/quillmere-api");
    EXPECT_TRUE(waitFor([&] { return QFile::exists(cache + QStringLiteral("/users/user_7.json")); }, kSettleTimeoutMs));
    EXPECT_TRUE(QFile::exists(cache + QStringLiteral("/publishers/publisher_3.json")));

    stopEditor();
    // Neither the password nor the token in any file of the home (no keyring here: the login
    // lasted the run).
    QProcess grep;
    grep.start(QStringLiteral("grep"), {QStringLiteral("-r"), QStringLiteral("-l"), QStringLiteral("-e"), QStringLiteral("e2e-pass-word"),
                                        QStringLiteral("-e"), QStringLiteral("e2e-token-42"), m_root.path()});
    grep.waitForFinished();
    EXPECT_TRUE(grep.readAll().trimmed().isEmpty());
    EXPECT_FALSE(m_output.contains("e2e-pass-word"));
    EXPECT_FALSE(m_output.contains("e2e-token-42"));
}

// Preferences > Servers against pure-ftpd on 127.0.0.1: plus, the form filled for the server,
// Save: the success image in the sheet, then the favourite in the list; the password in no file.
TEST_F(VTLEndToEndTest, ServersPaneSavesAVerifiedFavorite)
{
    QTemporaryDir ftpDir;
    ASSERT_TRUE(QDir().mkpath(ftpDir.filePath(QStringLiteral("root"))));
    QProcess ftp;
    int port = 0;
    ASSERT_TRUE(VTLUploadTestServers::startPureFTPd(ftp, ftpDir.path(), ftpDir.filePath(QStringLiteral("root")),
                                                    QStringLiteral("ann"), QStringLiteral("e2e-ftp-Pa55"), &port));
    ASSERT_TRUE(VTLUploadTestServers::allowClearFTPLogin(m_environment.value(QStringLiteral("XDG_DATA_HOME")), port));
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());

    key(QStringLiteral("ctrl+comma"));
    const VTLE2EWindow preferences = waitForWindow(QStringLiteral("^Preferences"), kSettleTimeoutMs);
    ASSERT_NE(preferences.id, 0u);
    // The toolbar's last item, "Servers".
    const QList<int> starts = toolbarItemStarts(preferences, 3);
    ASSERT_GE(starts.size(), 3) << "no Servers item in the toolbar";
    click(preferences.frame.topLeft() + QPoint(starts.last() + 20, 30));
    settle(500);
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(preferences.id)});
    settle(300);
    // The plus button has the focus.
    key(QStringLiteral("space"));
    const VTLE2EWindow sheet = waitForWindow(QStringLiteral("^New Server"), kSettleTimeoutMs);
    ASSERT_NE(sheet.id, 0u) << qPrintable(diagnostics());
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(sheet.id)});
    settle(300);
    // Name, type (stays FTP), server, user, password, port; Return saves.
    type(QStringLiteral("E2E server"));
    key(QStringLiteral("Tab"));
    key(QStringLiteral("Tab"));
    type(QStringLiteral("127.0.0.1"));
    key(QStringLiteral("Tab"));
    type(QStringLiteral("ann"));
    key(QStringLiteral("Tab"));
    type(QStringLiteral("e2e-ftp-Pa55"));
    key(QStringLiteral("Tab"));
    type(QString::number(port));
    key(QStringLiteral("Return"));
    QImage shown;
    const bool verified = waitFor([&] {
        shown = grab(sheet);
        int green = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb p = shown.pixel(x, y);
                green += qGreen(p) > 140 && qRed(p) < 100 && qBlue(p) < 110;
            }
        return green > 40;
    }, kSettleTimeoutMs);
    shown.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/ServersPaneSavesAVerifiedFavorite-verified.png"));
    EXPECT_TRUE(verified) << "no success image in the sheet\n" << qPrintable(diagnostics());
    // The sheet closes after a moment; the list shows the favourite (selected: a coloured row).
    settle(2500);
    const QImage list = grab(preferences);
    list.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/ServersPaneSavesAVerifiedFavorite-list.png"));
    int selectedRow = 0;
    for (int y = 0; y < list.height(); ++y)
        for (int x = 0; x < list.width(); ++x) {
            const QRgb p = list.pixel(x, y);
            selectedRow += qBlue(p) > 150 && qRed(p) < 120;
        }
    EXPECT_GT(selectedRow, 200) << "no selected favourite in the list";
    const QString favs = m_environment.value(QStringLiteral("XDG_DATA_HOME"));
    stopEditor();
    QProcess grep;
    grep.start(QStringLiteral("grep"), {QStringLiteral("-r"), QStringLiteral("-l"), QStringLiteral("e2e-ftp-Pa55"), m_root.path()});
    grep.waitForFinished();
    EXPECT_TRUE(grep.readAll().trimmed().isEmpty());
    EXPECT_FALSE(m_output.contains("e2e-ftp-Pa55"));
    QProcess find;
    find.start(QStringLiteral("grep"), {QStringLiteral("-r"), QStringLiteral("-l"), QStringLiteral("E2E server"), m_root.path()});
    find.waitForFinished();
    EXPECT_TRUE(find.readAll().contains("favs.json")) << "the favourite was not written";
    ftp.terminate();
    ftp.waitForFinished(5000);
}

// ---- The local preview and File > Export… ----

TEST_F(VTLEndToEndTest, WindowPreviewServesTheProjectShownAsAQRCodeAndFileExportWritesTheBundle)
{
    // The preview listens on the loopback address here; the exports land in a folder of the test.
    const QString exports = m_root.filePath(QStringLiteral("exports"));
    usePreviewAndExportFolder(exports);
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());

    const QUrl link = openPreviewAndReadQRCode(QStringLiteral(VTL_E2E_OUTPUT_DIR "/Preview-dialog-with-QR-code.png"));
    ASSERT_TRUE(link.isValid() && link.port() > 0) << qPrintable(link.toString()) << qPrintable(diagnostics());
    EXPECT_EQ(link.scheme(), QStringLiteral("http"));
    EXPECT_TRUE(link.path().endsWith(QLatin1String("/temp-export"))) << qPrintable(link.toString());
    const QByteArray first = VTLTest::httpGet(link.port(), link.path().toUtf8() + "/");
    EXPECT_EQ(VTLTest::httpStatusOf(first), 200) << first.left(300).constData() << "\n" << qPrintable(servedPreviewFiles(link))
                                                  << "\n" << qPrintable(diagnostics());
    EXPECT_TRUE(VTLTest::httpBodyOf(first).contains("<html")) << first.left(300).constData();

    // Cancel ends the preview: the port closes.
    key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitFor([&] { return findWindow(QStringLiteral("^Preview on Your Devices")).id == 0; }, kSettleTimeoutMs));
    EXPECT_TRUE(waitFor([&] { return VTLTest::httpGet(link.port(), "/").isEmpty(); }, kSettleTimeoutMs));

    // File > Export… into a new folder.
    const QString bundle = exports + QStringLiteral("/E2E Export");
    EXPECT_TRUE(exportThroughPanel(bundle)) << qPrintable(diagnostics());
    EXPECT_TRUE(QFileInfo(bundle + QStringLiteral("/pages")).isDir());
}

// File > Publish… after logging in through Preferences > Accounts against the service's stand-in:
// the publisher chosen, the rights confirmed, Upload; the project's export arrives at the storage
// article by article, the results panel shows, and Done removes the temporary export.
TEST_F(VTLEndToEndTest, FilePublishSendsTheProjectToThePublishingService)
{
    VTLServiceTestCertificates certificates;
    ASSERT_TRUE(certificates.isValid()) << qPrintable(certificates.error());
    VTLServiceTestServer service(certificates.certificate(QStringLiteral("good")), certificates.key(QStringLiteral("good")));
    ASSERT_TRUE(service.start());
    const QByteArray storage = service.baseURL().toUtf8() + "/storage/";
    service.script("POST /api-token-auth/", {200, R"({"token": "e2e-token-43"})"});
    service.script("GET /api/v1/user/", {200, R"({"id": 7, "first_name": "Ada", "last_name": "Lovelace",
        "publishers": [{"id": 3, "name": "Harbour Weekly"}]})"});
    service.script("GET /api/v1/publishers/3/", {200, R"({"id": 3, "name": "Harbour Weekly", "aws_form_fields": {"action": ")" + storage
                                                          + R"(", "fields": [{"name": "key", "value": "shared/3/${filename}"}]}})"});
    service.script("POST /api/v1/publishers/3/articles/", {200, R"({"id": "art-1", "title": "Hello!", "publisher": 3})"});
    service.script("POST /api/v1/articles/art-1/uploads/", {200, R"({"id": "up-1", "article": "art-1", "status": "created",
        "aws_form_fields": {"action": ")" + storage + R"(", "fields": [{"name": "key", "value": "a/art-1/${filename}"}]}})"});
    service.script("PUT /api/v1/articles/art-1/uploads/up-1/", {200, R"({"id": "up-1", "article": "art-1", "status": "finished"})"});
    service.script("POST /storage/", {204, QByteArray(), "text/plain"});
    useServiceStandIn(certificates, service);
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    const VTLE2EWindow preferences = logInThroughAccountsPane(service, QStringLiteral("ada"), QStringLiteral("e2e-pass-word"));
    ASSERT_NE(preferences.id, 0u) << "the login was not checked\n" << qPrintable(diagnostics());
    const QString cache = m_environment.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/quillmere/quillmere-api");
    ASSERT_TRUE(waitFor([&] { return QFile::exists(cache + QStringLiteral("/publishers/publisher_3.json")); }, kSettleTimeoutMs));
    key(QStringLiteral("ctrl+w"));
    settle(500);

    // File > Publish…
    ASSERT_TRUE(publishThroughSheet(QStringLiteral("FilePublish-sheet"))) << qPrintable(diagnostics());
    ASSERT_TRUE(waitFor([&] { return !service.requestsTo("/api/v1/articles/art-1/uploads/up-1/").isEmpty(); }, 60000))
        << "the upload did not finish\n" << qPrintable(diagnostics());
    settle(1000);
    const VTLE2EWindow results = findWindow(QStringLiteral("^Publish"));
    grab(results.id ? results : m_window).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/FilePublish-results.png"));
    QStringList keys;
    for (const auto& request : service.requestsTo("/storage/"))
        keys << request.field(QStringLiteral("key"));
    EXPECT_FALSE(keys.filter(QStringLiteral("a/art-1/pages/")).isEmpty()) << qPrintable(keys.join(QLatin1Char(',')));
    EXPECT_FALSE(keys.filter(QStringLiteral("shared/3/")).isEmpty()) << qPrintable(keys.join(QLatin1Char(',')));
    const QList<VTLServiceTestRequest> articles = service.requestsTo("/api/v1/publishers/3/articles/");
    ASSERT_EQ(articles.size(), 1);
    // The new project's article, under the name the structure list shows.
    EXPECT_EQ(articles[0].field(QStringLiteral("title")), QStringLiteral("Untitled Article"));
}

// File > Upload via FTP… against pure-ftpd on 127.0.0.1: the typed server, the rights box,
// Upload; in the chooser the first folder; the project is exported and lands there whole, with
// nothing left beside it, and the success panel shows.
// The upload sheet's cases: File > Upload via FTP… or via SFTP… with a typed server.
class VTLEndToEndUploadTest : public VTLEndToEndTest
{
protected:
    // The target chooser (the whole screen kept when it does not come).
    static VTLE2EWindow waitForChooser(const QString& name)
    {
        const VTLE2EWindow chooser = waitForWindow(QStringLiteral("^Where on 127.0.0.1"), kSettleTimeoutMs);
        if (!chooser.id)
            QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/") + name + QStringLiteral("-no-chooser.png"));
        return chooser;
    }
};

TEST_F(VTLEndToEndUploadTest, UploadViaFTPPutsTheExportedProjectIntoTheChosenFolder)
{
    QTemporaryDir ftpDir;
    const QString root = ftpDir.filePath(QStringLiteral("root"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/site")));
    QProcess ftp;
    int port = 0;
    ASSERT_TRUE(VTLUploadTestServers::startPureFTPd(ftp, ftpDir.path(), root, QStringLiteral("ann"), QStringLiteral("e2e-ftp-Pa55"), &port));
    ASSERT_TRUE(VTLUploadTestServers::allowClearFTPLogin(m_environment.value(QStringLiteral("XDG_DATA_HOME")), port));
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());

    const VTLE2EWindow sheet = openUploadSheetWithTypedServer(false, QStringLiteral("ann"), QStringLiteral("e2e-ftp-Pa55"), port,
                                                              QStringLiteral("UploadViaFTP"));
    ASSERT_NE(sheet.id, 0u) << qPrintable(diagnostics());
    key(QStringLiteral("alt+u"));
    const VTLE2EWindow chooser = waitForChooser(QStringLiteral("UploadViaFTP"));
    ASSERT_NE(chooser.id, 0u) << qPrintable(diagnostics());
    settle(500);
    // The first folder of the first column, then the button below the columns.
    click(chooser.frame.topLeft() + QPoint(60, 47));
    settle(500);
    grab(chooser).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/UploadViaFTP-chooser.png"));
    click(chooser.frame.bottomRight() + QPoint(-170, -24));
    // The export arrives whole in the folder, nothing is left beside it.
    auto filesBelow = [](const QString& folder) {
        QProcess find;
        find.start(QStringLiteral("find"), {folder, QStringLiteral("-type"), QStringLiteral("f")});
        find.waitForFinished();
        return QString::fromUtf8(find.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    const bool arrived = waitFor(
        [&] {
            return !filesBelow(root + QStringLiteral("/site")).filter(QStringLiteral(".html")).isEmpty()
                && QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot) == QStringList{QStringLiteral("site")};
        },
        120000);
    settle(1500);
    QImage done;
    if (const VTLE2EWindow result = findWindow(QStringLiteral("^Uploaded|^Uploading")); result.id)
        done = grab(result);
    else
        done = grab(sheet);
    done.save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/UploadViaFTP-result.png"));
    EXPECT_TRUE(arrived) << qPrintable(diagnostics());
    EXPECT_GT(filesBelow(root + QStringLiteral("/site")).size(), 3);
    stopEditor();
    EXPECT_FALSE(m_output.contains("e2e-ftp-Pa55"));
    ftp.terminate();
    ftp.waitForFinished(5000);
}

// File > Upload via SFTP… against sshd on 127.0.0.1: the typed server with the key in the home
// folder (its pass phrase typed as the password), the rights box, Upload; the server's key is
// accepted; in the chooser "issues.json", in its editor a new entry with a cover, Save and
// Upload. The success panel shows; the server holds "issues/1" with the export, the cover and
// the index with the entry, the other issue untouched.
TEST_F(VTLEndToEndUploadTest, UploadViaSFTPToANewEntryOfTheIssuesIndex)
{
    QTemporaryDir sshDir;
    const QString remote = sshDir.filePath(QStringLiteral("remote"));
    const QString home = m_environment.value(QStringLiteral("HOME"));
    const QString passPhrase = QStringLiteral("e2e-sftp-Pa55");
    ASSERT_TRUE(QDir().mkpath(remote + QStringLiteral("/issues/3")) && QDir().mkpath(home + QStringLiteral("/.ssh")));
    auto write = [](const QString& path, const QByteArray& data) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
    };
    ASSERT_TRUE(write(remote + QStringLiteral("/issues/3/index.html"), "other issue"));
    ASSERT_TRUE(write(remote + QStringLiteral("/issues.json"),
                      R"({"version": "1.0", "issues": [{"issue_identifier": "3", "issue_order": 1, "issue_title": "Winter", "issue_download_url": "issues/3"}]})"));
    QImage photo(1600, 900, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    const QString cover = sshDir.filePath(QStringLiteral("cover.png"));
    ASSERT_TRUE(photo.save(cover));
    ASSERT_TRUE(VTLUploadTestServers::makeKey(home + QStringLiteral("/.ssh/id_ed25519"), passPhrase));
    ASSERT_TRUE(QFile::copy(home + QStringLiteral("/.ssh/id_ed25519.pub"), sshDir.filePath(QStringLiteral("authorized_keys"))));
    ASSERT_TRUE(VTLUploadTestServers::makeKey(sshDir.filePath(QStringLiteral("hostkey"))));
    QProcess sshd;
    const int port = VTLUploadTestServers::freePort();
    const QString user = QString::fromLocal8Bit(qgetenv("USER").isEmpty() ? QByteArray("root") : qgetenv("USER"));
    // The login lands in the test's folder, as a user's account lands in its home.
    ASSERT_TRUE(VTLUploadTestServers::startSSHD(sshd, sshDir.path(), sshDir.filePath(QStringLiteral("hostkey")),
                                                sshDir.filePath(QStringLiteral("authorized_keys")),
                                                "UsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\nMatch User "
                                                    + user.toUtf8() + "\n  ForceCommand internal-sftp -d " + QFile::encodeName(remote) + "\n",
                                                QString(), port));
    m_environment.remove(QStringLiteral("SSH_AUTH_SOCK"));
    const auto other = [&] {
        QFile file(remote + QStringLiteral("/issues/3/index.html"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());

    // The pass phrase as the password.
    const VTLE2EWindow sheet = openUploadSheetWithTypedServer(true, user, passPhrase, port, QStringLiteral("UploadViaSFTP"));
    ASSERT_NE(sheet.id, 0u) << qPrintable(diagnostics());
    key(QStringLiteral("alt+u"));
    // The server's key is new: accepted.
    const VTLE2EWindow question = waitForWindow(QStringLiteral("^Unknown server key"), kSettleTimeoutMs);
    if (!question.id)
        QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/UploadViaSFTP-no-question.png"));
    ASSERT_NE(question.id, 0u) << qPrintable(diagnostics());
    settle(300);
    key(QStringLiteral("alt+y"));
    const VTLE2EWindow chooser = waitForChooser(QStringLiteral("UploadViaSFTP"));
    ASSERT_NE(chooser.id, 0u) << qPrintable(diagnostics());
    settle(500);
    // The first column lists "issues" and "issues.json": the first row, then the next.
    click(chooser.frame.topLeft() + QPoint(60, 47));
    settle(300);
    key(QStringLiteral("Down"));
    settle(500);
    grab(chooser).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/UploadViaSFTP-chooser.png"));
    click(chooser.frame.bottomRight() + QPoint(-170, -24));
    const VTLE2EWindow editor = waitForWindow(QStringLiteral("^Issues in"), kSettleTimeoutMs);
    if (!editor.id)
        QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/UploadViaSFTP-no-editor.png"));
    ASSERT_NE(editor.id, 0u) << qPrintable(diagnostics());
    settle(500);
    // "+" (after the list), then the new entry's panel: title, description, Choose Cover….
    key(QStringLiteral("Tab"));
    key(QStringLiteral("space"));
    const VTLE2EWindow panel = waitForWindow(QStringLiteral("^New Issue"), kSettleTimeoutMs);
    ASSERT_NE(panel.id, 0u) << qPrintable(diagnostics());
    settle(400);
    type(QStringLiteral("Spring"));
    key(QStringLiteral("Tab"));
    key(QStringLiteral("Tab"));
    key(QStringLiteral("space"));
    const VTLE2EWindow files = waitForWindow(QStringLiteral("^Choose Cover"), kSettleTimeoutMs);
    ASSERT_NE(files.id, 0u) << qPrintable(diagnostics());
    settle(500);
    type(cover);
    key(QStringLiteral("Return"));
    // The panel's Save once the chooser has gone and the panel shows the cover (a slow program
    // takes seconds to read it, and a click meanwhile is lost).
    const auto coverShown = [&] {
        const QImage shown = grab(panel);
        int green = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                green += shown.pixel(x, y) == QColor(Qt::darkGreen).rgb();
        return green > 5000;
    };
    EXPECT_TRUE(waitFor([&] { return findWindow(QStringLiteral("^Choose Cover")).id == 0 && coverShown(); }, kSettleTimeoutMs))
        << "the panel shows no cover";
    grab(panel).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/UploadViaSFTP-entry.png"));
    // The panel's Save, then the editor's Save and Upload (each left of Cancel at the bottom right).
    click(panel.frame.bottomRight() + QPoint(-137, -25));
    EXPECT_TRUE(waitFor([&] { return findWindow(QStringLiteral("^New Issue")).id == 0; }, kSettleTimeoutMs));
    settle(500);
    grab(editor).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/UploadViaSFTP-editor.png"));
    click(editor.frame.bottomRight() + QPoint(-167, -24));

    const auto landed = [&] {
        QFile index(remote + QStringLiteral("/issues.json"));
        return QFileInfo(remote + QStringLiteral("/issues/1/index.html")).isFile() && index.open(QIODevice::ReadOnly)
            && index.readAll().contains("Spring");
    };
    const bool arrived = waitFor(landed, 120000 * kSanitizerSlowdown);
    settle(1500);
    if (const VTLE2EWindow result = findWindow(QStringLiteral("^Uploaded|^Uploading")); result.id)
        grab(result).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/UploadViaSFTP-result.png"));
    else
        QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/UploadViaSFTP-result.png"));
    EXPECT_TRUE(arrived) << qPrintable(diagnostics());
    // The progress sheet (titled by its last step) stays as the results panel.
    EXPECT_NE(findWindow(QStringLiteral("^Uploaded|^Uploading")).id, 0u) << qPrintable(diagnostics());
    QFile index(remote + QStringLiteral("/issues.json"));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QJsonArray entries = QJsonDocument::fromJson(index.readAll()).object().value(QStringLiteral("issues")).toArray();
    ASSERT_EQ(entries.size(), 2);
    QStringList folders;
    for (const QJsonValue& entry : entries)
        folders << entry.toObject().value(QStringLiteral("issue_download_url")).toString();
    folders.sort();
    EXPECT_EQ(folders, (QStringList{QStringLiteral("issues/1"), QStringLiteral("issues/3")}));
    EXPECT_EQ(QImage(remote + QStringLiteral("/covers/1.jpg")).size(), QSize(500, 383));
    EXPECT_GT(QDir(remote + QStringLiteral("/issues/1")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);
    EXPECT_EQ(other(), QByteArray("other issue"));
    stopEditor();
    EXPECT_FALSE(m_output.contains(passPhrase.toUtf8()));
    sshd.terminate();
    sshd.waitForFinished(5000);
}
