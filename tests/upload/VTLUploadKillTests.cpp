// An upload of a 2,000-file issue to an index entry, killed (SIGKILL) at random points of the
// transfer and at every point between the steps that follow it (the issue placed, each cover, the
// index, each removal of a replaced copy) and during the cover: after each kill the index is
// whole (the old one or the new one) and names only folders that hold a whole issue (the old
// one for the old index, the new one for the new) and covers of their full size; the next run
// ends with exactly the new issue and nothing left beside it. The uploading child is this
// program, started with the child's filter, against pure-ftpd and against sshd on 127.0.0.1.
#include "upload/VTLFTPUploadController.h"
#include "upload/VTLSSHUploadController.h"
#include "upload/VTLUploadDestinationDescriptor.h"
#include "upload/VTLUploadIssuePublishing.h"
#include "upload/VTLUploadRemoteExportedIssuesCollection.h"

#include "platform/VTLSecretStore.h"

#include "VTLUploadTestServers.h"
#include "VTLUploadTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <random>

namespace {

// Lines: server kind ("ftp" or "sftp"), port, issue folder, staging folder, the site's folder on
// the server, the known-hosts file (SFTP).
const char kUploadKillChildEnv[] = "VTL_UPLOAD_KILL_CHILD";
const QString kUploadKillPassword = QStringLiteral("k1ll-Pa55");

void uploadKillWrite(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray uploadKillIndex(const QString& title, const QString& folder = QStringLiteral("issues/2"))
{
    return QStringLiteral(R"({"version": "1.0", "issues": [)"
                          R"({"issue_identifier": "2", "issue_order": 2, "issue_title": "%1", "issue_download_url": "%2",)"
                          R"( "issue_cover_small_url": "covers/2.jpg"},)"
                          R"({"issue_identifier": "3", "issue_order": 1, "issue_title": "Other", "issue_download_url": "issues/3"}]})")
        .arg(title, folder)
        .toUtf8();
}

QByteArray uploadKillReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Not a test of its own: the uploading child of the kill test, started with this filter. It
// prints its progress and "step <name>" at each point between steps, where it waits for a line
// on its input before it goes on; "indexed" at the end.
TEST(VTLUploadKillChild, PublishIssueAndIndex)
{
    const QList<QByteArray> spec = qgetenv(kUploadKillChildEnv).split('\n');
    if (spec.size() != 6)
        GTEST_SKIP() << "runs only as the child of the kill test";
    VTLSecretStore::setShared(std::make_shared<VTLMemorySecretStore>());
    const bool sftp = spec[0] == "sftp";
    auto destination = VTLUploadDestinationDescriptor::create();
    destination->setHostname(QStringLiteral("127.0.0.1"));
    destination->setPort(spec[1].toULongLong());
    std::unique_ptr<VTLUploadController> uploader;
    if (sftp) {
        destination->setType(kVTLUploadTypeSFTP);
        destination->setUsername(QString::fromLocal8Bit(qgetenv("USER").isEmpty() ? QByteArray("root") : qgetenv("USER")));
        auto ssh = std::make_unique<VTLSSHUploadController>();
        ssh->setKnownHostsPath(QString::fromLocal8Bit(spec[5]));
        ssh->setTimeoutSeconds(10);
        ssh->setHostKeyQuestion([](const QString&, uint64_t, const QString&) { return true; });
        uploader = std::move(ssh);
    } else {
        destination->setUsername(QStringLiteral("ann"));
        auto ftp = std::make_unique<VTLFTPUploadController>();
        ftp->setTimeouts(10, 10);
        // pure-ftpd here offers no encryption: the user agrees to the login in clear.
        ftp->setKnownServersPath(QString::fromLocal8Bit(spec[5]));
        ftp->setClearLoginQuestion([](const QString&, uint64_t) { return true; });
        uploader = std::move(ftp);
    }
    destination->setAndStorePassword(kUploadKillPassword);
    VTLUploadController& engine = *uploader;
    const QString site = QString::fromLocal8Bit(spec[4]);
    VTLError error;
    ASSERT_TRUE(engine.checkCredentialsForUploadDestinationDescriptor(destination, &error))
        << error.localizedDescription().toStdString() << " " << error.localizedFailureReason().toStdString();
    engine.setProgressHandler([](double progress) {
        std::printf("progress %.4f\n", progress);
        std::fflush(stdout);
    });
    VTLUploadSetPublishingStepObserver([](const char* step) {
        std::printf("step %s\n", step);
        std::fflush(stdout);
        char go[16];
        if (!std::fgets(go, sizeof go, stdin))
            std::_Exit(3);
    });
    QList<VTLError> errors;
    const auto reasons = [&errors] {
        QString text;
        for (const VTLError& e : errors)
            text += e.localizedDescription() + QLatin1Char(' ') + e.localizedFailureReason() + QLatin1Char('\n');
        return text.toStdString();
    };
    const QString target = site + QStringLiteral("/issues/2");
    QString placed;
    ASSERT_EQ(VTLUploadPlaceIssueFolder(engine, QString::fromLocal8Bit(spec[2]), target, &placed, &errors),
              VTLUploadPublishResult::Done) << reasons();
    // The staged index names the copy just placed, as the upload sheet's staging does.
    const QString staging = QString::fromLocal8Bit(spec[3]);
    QFile index(staging + QStringLiteral("/issues.json"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write(uploadKillIndex(QStringLiteral("Spring"), QStringLiteral("issues/") + VTLUploadControllerLastPathComponent(placed)));
    index.close();
    ASSERT_EQ(VTLUploadPublishIssuesIndex(engine, staging, site, QStringLiteral("issues.json"), &errors), VTLUploadPublishResult::Done)
        << reasons();
    VTLUploadRemoveReplacedIssueFolders(engine, target, placed);
    std::printf("indexed\n");
    std::fflush(stdout);
}

class VTLUploadKill : public ::testing::TestWithParam<const char*>
{
};

INSTANTIATE_TEST_SUITE_P(Servers, VTLUploadKill, ::testing::Values("pure-ftpd", "sshd"));

TEST_P(VTLUploadKill, AKilledUploadLeavesAWholeIndexAndIssueAndTheNextRunEndsWithTheNewIssue)
{
    const bool sftp = QByteArray(GetParam()) == "sshd";
    if (sftp && (!QFileInfo::exists(QStringLiteral("/usr/sbin/sshd")) || !QDir().mkpath(QStringLiteral("/run/sshd"))))
        GTEST_SKIP() << "sshd cannot run here";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.filePath(QStringLiteral("root"));
    const QString issues = root + QStringLiteral("/site/issues");
    // The server: issue 2 (being replaced) and its cover, issue 3, the index naming both.
    uploadKillWrite(issues + QStringLiteral("/2/index.html"), "old issue");
    uploadKillWrite(issues + QStringLiteral("/2/pages/1.html"), "old page");
    uploadKillWrite(issues + QStringLiteral("/3/index.html"), "other issue");
    const QByteArray oldCover = "old cover 2";
    const QByteArray newCover(3 * 1024 * 1024, 'c');  // large enough to be killed during its transfer
    uploadKillWrite(root + QStringLiteral("/site/covers/2.jpg"), oldCover);
    uploadKillWrite(root + QStringLiteral("/site/issues.json"), uploadKillIndex(QStringLiteral("Winter")));
    // The new issue: 2,000 files in 40 folders; its cover staged (the child stages the index).
    const QString issue = dir.filePath(QStringLiteral("new"));
    for (int i = 0; i < 2000; ++i)
        uploadKillWrite(issue + QStringLiteral("/pages/%1/p%2.html").arg(i / 50).arg(i), "<p>page " + QByteArray::number(i) + "</p>");
    const QString staging = dir.filePath(QStringLiteral("staging"));
    uploadKillWrite(staging + QStringLiteral("/covers/2.jpg"), newCover);
    const auto oldTree = VTLUploadTestHashTree(issues + QStringLiteral("/2"));
    const auto newTree = VTLUploadTestHashTree(issue);
    const auto otherTree = VTLUploadTestHashTree(issues + QStringLiteral("/3"));

    QProcess server;
    int port = 0;
    // FTP: the user is chrooted to `root`. SFTP: the real paths, the user's key in a home of the
    // test's own (without pass phrase: each of a child's sessions would decrypt it again).
    const QString site = sftp ? root + QStringLiteral("/site") : QStringLiteral("/site");
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString knownHosts = dir.filePath(QStringLiteral("known_hosts"));
    if (sftp) {
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.ssh")));
        ASSERT_TRUE(VTLUploadTestServers::makeKey(home + QStringLiteral("/.ssh/id_ed25519")));
        ASSERT_TRUE(VTLUploadTestServers::makeKey(dir.filePath(QStringLiteral("hostkey"))));
        port = VTLUploadTestServers::freePort();
        ASSERT_TRUE(VTLUploadTestServers::startSSHD(server, dir.path(), dir.filePath(QStringLiteral("hostkey")),
                                                    home + QStringLiteral("/.ssh/id_ed25519.pub"), QByteArray(), QString(), port));
    } else {
        // A killed child's sessions may outlast it for a moment: room for them beside the next child's.
        ASSERT_TRUE(VTLUploadTestServers::startPureFTPd(server, dir.path(), root, QStringLiteral("ann"), kUploadKillPassword, &port, 64));
    }

    // Runs the child until `killNow` says so for a line it printed (the child waits at each step
    // line until told to go on, so a kill there falls exactly between two steps): "killed",
    // "done" when it ran to its end, else "failed".
    auto runChild = [&](const std::function<bool(const QByteArray&)>& killNow) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kUploadKillChildEnv),
                           QStringList{QLatin1String(sftp ? "sftp" : "ftp"), QString::number(port), issue, staging, site, knownHosts}
                               .join(QLatin1Char('\n')));
        if (sftp) {
            environment.insert(QStringLiteral("HOME"), home);
            environment.remove(QStringLiteral("SSH_AUTH_SOCK"));
        }
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=VTLUploadKillChild.*")});
        EXPECT_TRUE(child.waitForStarted(10000));
        bool indexed = false;
        QByteArray said;
        while (child.state() != QProcess::NotRunning || child.canReadLine()) {
            if (!child.canReadLine() && !child.waitForReadyRead(60000) && child.state() != QProcess::NotRunning)
                break;
            while (child.canReadLine()) {
                const QByteArray line = child.readLine().trimmed();
                if (!line.startsWith("progress "))
                    said += line + '\n';
                indexed = indexed || line == "indexed";
                if (killNow(line)) {
                    ::kill(pid_t(child.processId()), SIGKILL);
                    child.waitForFinished(10000);
                    return QByteArray("killed");
                }
                if (line.startsWith("step "))
                    child.write("go\n");
            }
        }
        child.waitForFinished(60000);
        const bool done = indexed && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        if (!done)
            std::fprintf(stderr, "the child failed:\n%s%s\n", said.constData(), child.readAllStandardError().constData());
        return QByteArray(done ? "done" : "failed");
    };
    // The live index, whole and readable, names folders holding a whole issue (the old one
    // under the old index, the new one under the new) and a cover of its full size.
    auto checkLiveIndex = [&] {
        const QByteArray data = uploadKillReadAll(root + QStringLiteral("/site/issues.json"));
        VTLError error;
        const auto index = VTLUploadRemoteExportedIssuesCollection::fromJSONData(data, &error);
        ASSERT_TRUE(index) << data.left(200).constData();
        ASSERT_EQ(index->issues.size(), 2);
        const auto& two = index->issues.at(0);
        const bool isNew = two->issueTitle == QStringLiteral("Spring");
        EXPECT_TRUE(isNew || two->issueTitle == QStringLiteral("Winter"));
        EXPECT_EQ(VTLUploadTestHashTree(root + QStringLiteral("/site/") + two->issueURL), isNew ? newTree : oldTree) << two->issueURL.toStdString();
        EXPECT_EQ(VTLUploadTestHashTree(root + QStringLiteral("/site/") + index->issues.at(1)->issueURL), otherTree);
        const QByteArray cover = uploadKillReadAll(root + QStringLiteral("/site/covers/2.jpg"));
        EXPECT_TRUE(cover == (isNew ? newCover : oldCover) || (!isNew && cover == newCover)) << cover.size() << " bytes";
    };
    auto leftovers = [&](const QString& named) {
        QStringList out = (QDir(issues).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot)
                           + QDir(root + QStringLiteral("/site")).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot)
                           + QDir(root + QStringLiteral("/site/covers")).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot))
                              .filter(QRegularExpression(QStringLiteral("(^2$)|\\.vtl-(new|old|issue)-[0-9a-f]{12}$")));
        out.removeAll(named);
        return out;
    };

    std::random_device device;
    const unsigned seed = device();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> share(0.01, 0.99);
    // 14 kills at random points of the transfer, then one at each point between the steps, and
    // one during the cover's transfer (its first progress after the issue is placed).
    QList<QByteArray> triggers;
    for (int i = 0; i < 14; ++i)
        triggers << QByteArray();
    triggers << "step transferred" << "step placed" << "during cover" << "step cover" << "step indexed" << "step removed";
    for (const QByteArray& trigger : triggers) {
        const double at = share(random);
        SCOPED_TRACE(testing::Message() << "kill at " << (trigger.isEmpty() ? QByteArray::number(at).constData() : trigger.constData()));
        bool placed = false;
        const QByteArray outcome = runChild([&](const QByteArray& line) {
            if (trigger.isEmpty())
                return line.startsWith("progress ") && line.mid(9).toDouble() >= at;
            if (trigger == "during cover") {
                placed = placed || line == "step placed";
                const double progress = line.startsWith("progress ") ? line.mid(9).toDouble() : 0;
                return placed && progress > 0 && progress < 1;
            }
            return line == trigger;
        });
        EXPECT_EQ(outcome, QByteArray("killed")) << "the run ended before its kill";
        checkLiveIndex();
    }

    // The next run to that entry ends with exactly the new issue, nothing left beside it.
    EXPECT_EQ(runChild([](const QByteArray&) { return false; }), QByteArray("done"));
    checkLiveIndex();
    const auto index = VTLUploadRemoteExportedIssuesCollection::fromJSONData(uploadKillReadAll(root + QStringLiteral("/site/issues.json")), nullptr);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->issues.at(0)->issueTitle, QStringLiteral("Spring"));
    const QString named = VTLUploadControllerLastPathComponent(index->issues.at(0)->issueURL);
    EXPECT_TRUE(leftovers(named).isEmpty()) << leftovers(named).join(QLatin1Char(' ')).toStdString();
    server.terminate();
    server.waitForFinished(5000);
}
