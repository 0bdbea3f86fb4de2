// The road through the servers: what the upload, publish and kill cases share. A user's own FTP
// server (pure-ftpd) and SFTP server (sshd), each started on 127.0.0.1 with a test account, an
// issues index on it, and the upload sheet driven through File > Upload via FTP… / SFTP… with
// real input, on to the index editor, a new entry with a cover, and the results panel.
#pragma once
#include "VTLE2EHarness.h"

#include "upload/VTLUploadTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <pwd.h>

// One of the user's servers, started by the test, with "site/issues.json" (no issues) in the
// folder its login lands in.
struct VTLE2EUserServer
{
    bool sftp = false;
    QTemporaryDir dir;
    QProcess process;
    int port = 0;
    QString user;
    QString password = QStringLiteral("r0ad-Pa55");
    QString loginFolder;  // on the local disk: where the login lands

    QString site() const { return loginFolder + QStringLiteral("/site"); }

    // `home`: the program's HOME (the SFTP key goes into its .ssh). A `slow` FTP server takes
    // each file at 8 KB/s.
    bool start(bool secure, const QString& home, bool slow = false)
    {
        sftp = secure;
        loginFolder = dir.filePath(QStringLiteral("root"));
        if (!QDir().mkpath(site()))
            return false;
        QFile index(site() + QStringLiteral("/issues.json"));
        if (!index.open(QIODevice::WriteOnly) || index.write(R"({"version": "1.0", "issues": []})") <= 0)
            return false;
        index.close();
        if (!sftp) {
            user = QStringLiteral("ann");
            // pure-ftpd offers no encryption here: the user has agreed to the login in clear.
            return VTLUploadTestServers::startPureFTPd(process, dir.path(), loginFolder, user, password, &port, 8,
                                                       slow ? QStringList{QStringLiteral("-T"), QStringLiteral("8")} : QStringList())
                && VTLUploadTestServers::allowClearFTPLogin(home + QStringLiteral("/.local/share"), port);
        }
        // sshd as whoever runs the tests (as root in CI, as the user elsewhere: a non-root sshd
        // logs in only its own account); the user's key in the program's home, found there as a
        // user's key is; the login lands in the test's folder.
        if (!QFileInfo::exists(QStringLiteral("/usr/sbin/sshd")) || !QDir().mkpath(QStringLiteral("/run/sshd")))
            return false;
        const passwd* account = getpwuid(geteuid());
        user = QString::fromLocal8Bit(account ? account->pw_name : "root");
        const QString key = home + QStringLiteral("/.ssh/id_ed25519");
        if (!QDir().mkpath(home + QStringLiteral("/.ssh")) || !VTLUploadTestServers::makeKey(key)
            || !VTLUploadTestServers::makeKey(dir.filePath(QStringLiteral("hostkey"))))
            return false;
        port = VTLUploadTestServers::freePort();
        const QByteArray landing = "Match all\nForceCommand internal-sftp -d " + QFile::encodeName(loginFolder) + "\n";
        return VTLUploadTestServers::startSSHD(process, dir.path(), dir.filePath(QStringLiteral("hostkey")), key + QStringLiteral(".pub"),
                                               landing, QString(), port);
    }
    void stop()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(2000);
    }

    // The bytes the server received so far into paths holding `mark`, from pure-ftpd's transfer
    // log; -1 for sshd, whose SFTP subsystem logs no transfers.
    qint64 receivedBytes(const QString& mark) const
    {
        QFile log(dir.filePath(QStringLiteral("pure-ftpd-transfers.log")));
        if (sftp || !log.open(QIODevice::ReadOnly))
            return sftp ? -1 : 0;
        qint64 total = 0;
        const QRegularExpression line(QStringLiteral("\"PUT [^\"]*\" 200 (\\d+)"));
        for (const QByteArray& text : log.readAll().split('\n')) {
            const auto match = line.match(QString::fromUtf8(text));
            if (match.hasMatch() && match.captured(0).contains(mark))
                total += match.captured(1).toLongLong();
        }
        return total;
    }

    QJsonObject index() const { return readJson(site() + QStringLiteral("/issues.json")); }
};

class VTLE2EServersRoadTest : public VTLEndToEndTest
{
protected:
    static void shootScreen(const QString& name)
    {
        QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(VTL_E2E_OUTPUT_DIR "/ServersRoad-") + name + QStringLiteral(".png"));
    }
    void focusProjectWindow()
    {
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(m_window.id)});
        settle(300);
    }

    // File > Export… offers the test's folder "exports" (answered; made here). Before the program starts.
    QString offerExportFolder()
    {
        const QString exports = m_root.filePath(QStringLiteral("exports"));
        const QString settings = m_environment.value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/Vantolo/Vantolo.conf");
        QDir().mkpath(exports);
        QDir().mkpath(QFileInfo(settings).path());
        QFile file(settings);
        if (file.open(QIODevice::WriteOnly))
            file.write("[General]\nlastExportDirectory=" + exports.toUtf8() + "\n");
        return exports;
    }
    // File > Upload via FTP… or SFTP… to `server`, the rights box ticked, Upload.
    bool startUploadSheet(const VTLE2EUserServer& server, const QString& name)
    {
        if (!openUploadSheetWithTypedServer(server.sftp, server.user, server.password, server.port, QStringLiteral("ServersRoad-") + name).id)
            return false;
        key(QStringLiteral("alt+u"));
        return true;
    }

    // A question the program asks (a window without a title of its own, which no window of
    // `before` is); answers whether it came.
    static bool waitForQuestion(const QStringList& before)
    {
        return waitFor([&] {
            for (const QString& id : visibleWindowIds(QStringLiteral(".*")))
                if (!before.contains(id) && !xdotool({QStringLiteral("getwindowname"), id}).contains(QLatin1String("…")))
                    return true;
            return false;
        }, kSettleTimeoutMs);
    }

    // In the chooser: the login folder's "site", in it "issues.json", Edit Issues…; in the
    // editor a new entry (`title`, the cover picture) when `cover` is given, else the first
    // entry; Save and Upload. Answers whether the editor came.
    bool chooseIndexEntry(const VTLE2EUserServer& server, const QString& name, const QString& title, const QString& cover, int indexRow = 0)
    {
        if (server.sftp && cover.size()) {
            // The server's key is new to the program: the user accepts it.
            if (!waitForWindow(QStringLiteral("^Unknown server key"), kSettleTimeoutMs).id)
                return false;
            settle(300);
            key(QStringLiteral("alt+y"));
        }
        const VTLE2EWindow chooser = waitForWindow(QStringLiteral("^Where on 127.0.0.1"), kSettleTimeoutMs);
        if (!chooser.id)
            return false;
        settle(600);
        // The keyboard starts in the browser's first column.
        // "site" (the first column's first row), then, once its column is listed from the
        // server, "issues.json" in it (the row `indexRow`).
        click(chooser.frame.topLeft() + QPoint(60, 47));
        // The column is listed once the server answered (a spinner meanwhile): the row's name shows.
        QElapsedTimer listing;
        listing.start();
        const bool listed = waitFor([&] { return inkPixels(grab(chooser), QRect(300, 37 + indexRow * 25, 100, 20)) > 20; }, kSettleTimeoutMs);
        std::printf("[ chooser ] the folder was %s after %lld ms\n", listed ? "listed" : "not listed", qlonglong(listing.elapsed()));
        if (!listed) {
            shootScreen(name + QStringLiteral("-unlisted"));
            return false;
        }
        settle(500);
        click(chooser.frame.topLeft() + QPoint(330, 47 + indexRow * 25));
        settle(400);
        shootScreen(name + QStringLiteral("-chooser"));
        key(QStringLiteral("Return"));
        const VTLE2EWindow editor = waitForWindow(QStringLiteral("^Issues in"), kSettleTimeoutMs);
        if (!editor.id)
            return false;
        settle(500);
        if (!cover.isEmpty()) {
            // The list has the focus; Tab to the plus button.
            key(QStringLiteral("Tab"));
            key(QStringLiteral("space"));
            if (!waitForWindow(QStringLiteral("^New Issue"), kSettleTimeoutMs).id)
                return false;
            settle(400);
            type(title);
            key(QStringLiteral("Tab"));
            key(QStringLiteral("Tab"));
            key(QStringLiteral("space"));
            if (!waitForWindow(QStringLiteral("^Choose Cover"), kSettleTimeoutMs).id)
                return false;
            settle(500);
            key(QStringLiteral("ctrl+a"));
            type(cover);
            key(QStringLiteral("Return"));
            if (!waitFor([] { return findWindow(QStringLiteral("^Choose Cover")).id == 0; }, kSettleTimeoutMs))
                return false;
            settle(500);
            shootScreen(name + QStringLiteral("-new-issue"));
            key(QStringLiteral("Tab"));
            key(QStringLiteral("space"));
            if (!waitFor([] { return findWindow(QStringLiteral("^New Issue")).id == 0; }, kSettleTimeoutMs))
                return false;
            settle(400);
        }
        // The entry (the list's first row), then Return: Save and Upload.
        const VTLE2EWindow shown = findWindow(QStringLiteral("^Issues in"));
        click(shown.frame.topLeft() + QPoint(80, 50));
        settle(400);
        shootScreen(name + QStringLiteral("-editor"));
        key(QStringLiteral("Return"));
        return true;
    }

    // After the transfer: the results panel shot and closed by its button (Return).
    void closeResults(const QString& name)
    {
        settle(800);
        shootScreen(name + QStringLiteral("-results"));
        // The progress sheet turned results panel keeps its last title; Done at its lower right.
        const VTLE2EWindow results = findWindow(QStringLiteral("^Uploading"));
        if (results.id)
            click(results.frame.bottomRight() + QPoint(-49, -22));
        waitFor([] { return findWindow(QStringLiteral("^Upload to Your Server")).id == 0; }, 5000);
    }
};
