// An upload of a 2,000-file issue to an index entry, killed (SIGKILL) at 20 random points across
// the transfer, the swap and the index write: after each kill the index is whole (the old one or
// the new one) and the entry's folder holds the old issue or the new one, never a part; the next
// run ends with exactly the new issue and nothing left beside it. The uploading child is this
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

QByteArray uploadKillIndex(const QString& title)
{
    return QStringLiteral(R"({"version": "1.0", "issues": [)"
                          R"({"issue_identifier": "2", "issue_order": 2, "issue_title": "%1", "issue_download_url": "issues/2"},)"
                          R"({"issue_identifier": "3", "issue_order": 1, "issue_title": "Other", "issue_download_url": "issues/3"}]})")
        .arg(title)
        .toUtf8();
}

QByteArray uploadKillReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Not a test of its own: the uploading child of the kill test, started with this filter. It
// prints its progress, "placed" once the issue is in place and "indexed" at the end.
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
    QList<VTLError> errors;
    const auto reasons = [&errors] {
        QString text;
        for (const VTLError& e : errors)
            text += e.localizedDescription() + QLatin1Char(' ') + e.localizedFailureReason() + QLatin1Char('\n');
        return text.toStdString();
    };
    ASSERT_EQ(VTLUploadPublishFolder(engine, QString::fromLocal8Bit(spec[2]), site + QStringLiteral("/issues/2"), &errors),
              VTLUploadPublishResult::Done) << reasons();
    std::printf("placed\n");
    std::fflush(stdout);
    ASSERT_EQ(VTLUploadPublishIssuesIndex(engine, QString::fromLocal8Bit(spec[3]), site, QStringLiteral("issues.json"), &errors),
              VTLUploadPublishResult::Done) << reasons();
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
    // The server: issue 2 (being replaced), issue 3, the index naming both, a cover.
    uploadKillWrite(issues + QStringLiteral("/2/index.html"), "old issue");
    uploadKillWrite(issues + QStringLiteral("/2/pages/1.html"), "old page");
    uploadKillWrite(issues + QStringLiteral("/3/index.html"), "other issue");
    uploadKillWrite(root + QStringLiteral("/site/covers/3.jpg"), "cover 3");
    const QByteArray oldIndex = uploadKillIndex(QStringLiteral("Winter"));
    const QByteArray newIndex = uploadKillIndex(QStringLiteral("Spring"));
    uploadKillWrite(root + QStringLiteral("/site/issues.json"), oldIndex);
    // The new issue: 2,000 files in 40 folders; its cover and index staged.
    const QString issue = dir.filePath(QStringLiteral("new"));
    for (int i = 0; i < 2000; ++i)
        uploadKillWrite(issue + QStringLiteral("/pages/%1/p%2.html").arg(i / 50).arg(i), "<p>page " + QByteArray::number(i) + "</p>");
    const QString staging = dir.filePath(QStringLiteral("staging"));
    uploadKillWrite(staging + QStringLiteral("/covers/2.jpg"), "cover 2");
    uploadKillWrite(staging + QStringLiteral("/issues.json"), newIndex);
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

    // Runs the child until `killNow` says so for a line it printed: "killed", "done" when it ran
    // to its end, else "failed".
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
            }
        }
        child.waitForFinished(60000);
        const bool done = indexed && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        if (!done)
            std::fprintf(stderr, "the child failed:\n%s%s\n", said.constData(), child.readAllStandardError().constData());
        return QByteArray(done ? "done" : "failed");
    };
    auto leftovers = [&] {
        return (QDir(issues).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot)
                + QDir(root + QStringLiteral("/site")).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot))
            .filter(QRegularExpression(QStringLiteral("\\.vtl-(new|old)-[0-9a-f]{12}$")));
    };

    std::random_device device;
    const unsigned seed = device();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> share(0.01, 0.99);
    for (int kill = 0; kill < 20; ++kill) {
        // 14 kills during the transfer, 3 as it ends (the swap follows), 3 once the issue is in
        // place (the cover and the index follow).
        const double at = share(random);
        const QByteArray trigger = kill < 14 ? QByteArray() : kill < 17 ? QByteArray("progress 1.0000") : QByteArray("placed");
        SCOPED_TRACE(testing::Message() << "kill " << kill << " at "
                                        << (trigger.isEmpty() ? QByteArray::number(at).constData() : trigger.constData()));
        const QByteArray outcome = runChild([&](const QByteArray& line) {
            if (!trigger.isEmpty())
                return line == trigger;
            return line.startsWith("progress ") && line.mid(9).toDouble() >= at;
        });
        EXPECT_EQ(outcome, QByteArray("killed")) << "the run ended before its kill";
        // The index is one whole version, and readable.
        const QByteArray index = uploadKillReadAll(root + QStringLiteral("/site/issues.json"));
        EXPECT_TRUE(index == oldIndex || index == newIndex) << index.left(200).constData();
        VTLError error;
        EXPECT_TRUE(VTLUploadRemoteExportedIssuesCollection::fromJSONData(index, &error));
        // The entry's folder is the old issue or the new one, or (killed between the renames)
        // gone with one whole issue renamed aside for the next run to put back.
        const QString two = issues + QStringLiteral("/2");
        if (QFileInfo::exists(two)) {
            const auto tree = VTLUploadTestHashTree(two);
            EXPECT_TRUE(tree == oldTree || tree == newTree) << tree.size() << " files";
        } else {
            const QStringList aside = QDir(issues).entryList({QStringLiteral("2.vtl-old-*")}, QDir::Dirs | QDir::Hidden);
            ASSERT_EQ(aside.size(), 1);
            const auto tree = VTLUploadTestHashTree(issues + QLatin1Char('/') + aside.first());
            EXPECT_TRUE(tree == oldTree || tree == newTree);
        }
        EXPECT_EQ(VTLUploadTestHashTree(issues + QStringLiteral("/3")), otherTree);
    }

    // The next run to that entry ends with exactly the new issue, nothing left beside it.
    EXPECT_EQ(runChild([](const QByteArray&) { return false; }), QByteArray("done"));
    EXPECT_EQ(VTLUploadTestHashTree(issues + QStringLiteral("/2")), newTree);
    EXPECT_EQ(uploadKillReadAll(root + QStringLiteral("/site/issues.json")), newIndex);
    EXPECT_EQ(uploadKillReadAll(root + QStringLiteral("/site/covers/2.jpg")), QByteArray("cover 2"));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
    server.terminate();
    server.waitForFinished(5000);
}
