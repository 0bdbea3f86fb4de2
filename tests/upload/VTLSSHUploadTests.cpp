// The SFTP back end against OpenSSH's sshd, run by each test on 127.0.0.1 with a configuration,
// host keys and authorized keys of its own: host-key checks, key authentication (an encrypted key
// whose pass phrase is the destination's password), operations and a folder upload.
#include "upload/VTLSSHUploadController.h"

#include "platform/VTLSecretStore.h"
#include "upload/VTLServerFavsManager.h"
#include "upload/VTLUploadDestinationDescriptor.h"
#include "upload/VTLUploadServerFormSheet.h"
#include "upload/VTLUploadIssueTargetWindowController.h"
#include "upload/VTLUploadPanelController.h"
#include "upload/VTLUploadRemoteFileSystemBrowserViewController.h"
#include <QCoreApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include "VTLUploadBrowserScenario.h"
#include "VTLUploadPublishingScenario.h"
#include "VTLUploadSheetExportScenario.h"
#include "VTLUploadTestServers.h"
#include "VTLUploadTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <thread>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// These tests drive an upload controller against a real SSH server whose files, keys and log lie
// in one temporary directory per test. The usual path is to make a host key, start the server, log
// in through checkCredentialsForUploadDestinationDescriptor and then work on that same controller.
// Client and server see the same file system, so a path used over SFTP can also be read or changed
// directly on disk to check a result. HOME, SSH_AUTH_SOCK, XDG_DATA_HOME and the shared secret
// store belong to the whole process and have to be put back after use. The later tests reach the
// same engine through the favourites form, the remote browser and the upload sheet.
const QString kSSHTestPassPhrase = QStringLiteral("pass-Phrase-77");

using VTLUploadTestServers::run;

// The server settings in m_authentication, m_shadow and m_port are inputs of startServer, and
// destination() then reads m_port. A test therefore changes settings first, starts the server
// second and builds its destination last.
class VTLSSHUploadTest : public ::testing::Test
{
protected:
    // GTEST_SKIP returns from here and the test body does not run, but googletest still calls
    // TearDown. The skips therefore come before the environment is touched, while m_home is still
    // empty.
    void SetUp() override
    {
        if (!QFileInfo::exists(QStringLiteral("/usr/sbin/sshd")))
            GTEST_SKIP() << "OpenSSH's sshd is not installed (scripts/install-deps.sh installs it)";
        // sshd's privilege separation folder.
        if (!QDir().mkpath(QStringLiteral("/run/sshd")))
            GTEST_SKIP() << "sshd cannot run here: /run/sshd cannot be made";
        // The in-memory store has to be in place before destination() stores a password, because
        // the store is shared by the whole process.
        VTLSecretStore::setShared(std::make_shared<VTLMemorySecretStore>());
        m_home = m_dir.filePath(QStringLiteral("home"));
        QDir().mkpath(m_home + QStringLiteral("/.ssh"));
        // HOME is saved before it is replaced, so that the key lookup in ~/.ssh finds the test's
        // key and not one of the person running the tests.
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", m_home.toUtf8());
        m_oldAgent = qgetenv("SSH_AUTH_SOCK");
        // An agent inherited from the developer's session could offer keys of its own, and a login
        // would then no longer show that the encrypted key file works.
        qunsetenv("SSH_AUTH_SOCK");
        // The user's key, encrypted with the pass phrase, is the only way in.
        ASSERT_TRUE(VTLUploadTestServers::makeKey(m_home + QStringLiteral("/.ssh/id_ed25519"), kSSHTestPassPhrase));
        // sshd is given this copy as its list of accepted keys. The agent test later overwrites
        // it, which shuts out the key made here.
        QFile::copy(m_home + QStringLiteral("/.ssh/id_ed25519.pub"), m_dir.filePath(QStringLiteral("authorized_keys")));
        // The server folder is addressed by its local absolute path, over SFTP as well as on disk.
        m_root = m_dir.filePath(QStringLiteral("remote"));
        QDir().mkpath(m_root);
    }
    // The server is stopped before its log is read, so that the log is no longer growing during
    // the check.
    void TearDown() override
    {
        stopServer();
        // An empty m_home means SetUp skipped before it saved the environment; restoring then
        // would overwrite HOME with an empty value.
        if (!m_home.isEmpty()) {
            qputenv("HOME", m_oldHome);
            if (!m_oldAgent.isEmpty())
                qputenv("SSH_AUTH_SOCK", m_oldAgent);
            // This check runs after each test that got past the skips: the pass phrase must not
            // have reached the server's log in clear text. A test that started no server may have
            // no log, and then there is nothing to check.
            QFile log(m_dir.filePath(QStringLiteral("sshd.log")));
            if (log.open(QIODevice::ReadOnly))
                EXPECT_FALSE(log.readAll().contains(kSSHTestPassPhrase.toUtf8()));
        }
        VTLSecretStore::setShared(nullptr);
    }

    // The key has no pass phrase, since sshd must load it without anyone to type one. The returned
    // path is that of the private key; fingerprintOf adds ".pub" to find the public half. Names
    // must differ within a test if both keys are needed.
    QString makeHostKey(const QString& name, const QString& type = QStringLiteral("ed25519"))
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(VTLUploadTestServers::makeKey(path, QString(), type));
        return path;
    }

    // ssh-keygen -l prints one line such as "256 SHA256:abc host (ED25519)", so the second field,
    // "SHA256:abc", is the fingerprint. If the command prints nothing, value(1) gives an empty
    // string instead of reading past the end.
    QString fingerprintOf(const QString& keyPath)
    {
        QByteArray out;
        EXPECT_TRUE(run(QStringLiteral("ssh-keygen"), {QStringLiteral("-lf"), keyPath + QStringLiteral(".pub")}, &out));
        return QString::fromLatin1(out.split(' ').value(1));
    }

    // On a free port, or again on the given one.
    bool startServer(const QString& hostKey, int port = 0)
    {
        // One QProcess serves all starts in a test, and it must have ended before it can be
        // started again. Stopping first also frees the port when the caller wants the same one
        // back.
        stopServer();
        m_port = port ? port : VTLUploadTestServers::freePort();
        return VTLUploadTestServers::startSSHD(m_server, m_dir.path(), hostKey, m_dir.filePath(QStringLiteral("authorized_keys")),
                                               m_authentication, m_shadow, m_port);
    }
    // Waits up to 5 seconds for the listener to end, so that a following start can reuse the port
    // and a following read finds the log complete. It does nothing if no server runs, which lets
    // TearDown and startServer call it freely.
    void stopServer()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(5000);
        }
    }

    // Builds a new descriptor at each call from the current m_port. Call it after startServer, or
    // after m_port has been pointed at another listener; a descriptor made earlier keeps the old
    // port.
    std::shared_ptr<VTLUploadDestinationDescriptor> destination()
    {
        auto d = VTLUploadDestinationDescriptor::create();
        d->setType(kVTLUploadTypeSFTP);
        d->setHostname(QStringLiteral("127.0.0.1"));
        // The login name must be the account the tests run as. Where USER is unset or empty, as in
        // some containers, root is assumed.
        d->setUsername(QString::fromLocal8Bit(qgetenv("USER").isEmpty() ? QByteArray("root") : qgetenv("USER")));
        d->setPort(uint64_t(m_port));
        d->setAndStorePassword(kSSHTestPassPhrase);
        return d;
    }

    // Each call gives a new controller, but all of them use the same known-hosts path, so a key
    // accepted through one is known to the next. The list behind asked must outlive the
    // controller, because the callback keeps the pointer; accept is copied.
    std::shared_ptr<VTLSSHUploadController> controller(QStringList* asked, bool accept = true)
    {
        auto c = std::make_shared<VTLSSHUploadController>();
        c->setKnownHostsPath(m_dir.filePath(QStringLiteral("server-favs/known_hosts")));
        c->setTimeoutSeconds(10);
        c->setHostKeyQuestion([asked, accept](const QString&, uint64_t, const QString& fingerprint) {
            asked->append(fingerprint);
            return accept;
        });
        return c;
    }

    // Passwords for sshd: a copy of the shadow file whose entry of the test user has the pass
    // phrase as password, mounted over /etc/shadow for sshd alone. False where that is not allowed.
    bool usePasswordLogins(bool keyboardInteractive)
    {
        // Reading the shadow file takes root, and running "unshare -m true" is a harmless trial of
        // whether a private mount namespace can be made at all. Containers often forbid it even to
        // root.
        if (geteuid() != 0 || QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")}) != 0)
            return false;
        QFile system(QStringLiteral("/etc/shadow"));
        const QByteArray hash = VTLUploadTestServers::passwordHash(kSSHTestPassPhrase);
        if (!system.open(QIODevice::ReadOnly) || hash.isEmpty())
            return false;
        // The entry to change is that of the account destination() logs in with, so both take the
        // name from the same place.
        const QByteArray user = destination()->username().toUtf8();
        QByteArrayList lines = system.readAll().split('\n');
        for (QByteArray& line : lines) {
            QByteArrayList fields = line.split(':');
            // An entry like "root:*:19000:0" becomes "root:<hash>:19000:0"; the other fields and
            // the other users stay as they are. The size check passes over the empty piece after
            // the last newline, which join puts back as that newline.
            if (fields.size() > 2 && fields.first() == user) {
                fields[1] = hash;
                line = fields.join(':');
            }
        }
        m_shadow = m_dir.filePath(QStringLiteral("shadow"));
        QFile copy(m_shadow);
        if (!copy.open(QIODevice::WriteOnly) || copy.write(lines.join('\n')) < 0)
            return false;
        // The copy holds the password hashes of the machine's accounts, so it is readable by its
        // owner alone.
        copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Keyboard-interactive goes through PAM (pam_unix reads the same file); no key is offered.
        m_authentication = keyboardInteractive
            ? "UsePAM yes\nPasswordAuthentication no\nKbdInteractiveAuthentication yes\nPubkeyAuthentication no\n"
            : "UsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\nPubkeyAuthentication no\n";
        return true;
    }

    // Declared before m_server, so it is destroyed after it: the server process is gone before the
    // directory it uses is removed.
    QTemporaryDir m_dir;
    QString m_home, m_root, m_shadow;
    // With these three methods off, public-key login is what remains, so the default server
    // accepts just the keys in authorized_keys.
    QByteArray m_authentication = "UsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n";
    QByteArray m_oldHome, m_oldAgent;
    QProcess m_server;
    // Tests that use a listener of their own assign this directly, so that destination() leads
    // there instead of to sshd.
    int m_port = 0;
};

} // namespace

// The parameter is the type of the second host key; the first one is ed25519 in both runs.
class VTLSSHHostKeyTest : public VTLSSHUploadTest, public ::testing::WithParamInterface<const char*>
{
};

// The server comes back with another key of the same type, or with a key of another type (which
// the library files under "not found" when asked with the new key's type). An RSA-only server
// cannot be spoken to at all by this library (see ServersThatCannotBeSpokenTo...).
INSTANTIATE_TEST_SUITE_P(SecondKeyType, VTLSSHHostKeyTest, ::testing::Values("ed25519", "ecdsa"));

// The steps build on each other through the known-hosts file: declined, accepted, already known,
// then changed. Their order cannot be altered without changing what is expected of the later ones.
TEST_P(VTLSSHHostKeyTest, HostKeysAreAskedOnceAndAChangedKeyIsRefused)
{
    const QString key1 = makeHostKey(QStringLiteral("hostkey1"));
    const QString key2 = makeHostKey(QStringLiteral("hostkey2"), QString::fromLatin1(GetParam()));
    ASSERT_TRUE(startServer(key1));

    QStringList asked;
    VTLError e;
    // A declined key must fail the login and leave no trace. That it was not stored shows in the
    // next step, where the same fingerprint is asked about again.
    EXPECT_FALSE(controller(&asked, false)->checkCredentialsForUploadDestinationDescriptor(destination(), &e));
    EXPECT_EQ(asked, QStringList{fingerprintOf(key1)});

    asked.clear();
    EXPECT_TRUE(controller(&asked)->checkCredentialsForUploadDestinationDescriptor(destination(), &e))
        << e.localizedDescription().toStdString();
    EXPECT_EQ(asked, QStringList{fingerprintOf(key1)});
    asked.clear();
    // This is a new controller with no memory of its own, so the silence here must come from the
    // stored key.
    EXPECT_TRUE(controller(&asked)->checkCredentialsForUploadDestinationDescriptor(destination(), &e));
    EXPECT_TRUE(asked.isEmpty());

    // Same address and port, another key: refused before any authentication.
    const int port = m_port;
    stopServer();
    // The old log records the successful login with the first key. Removing it while no server
    // runs leaves just the connection to the second key for the checks below.
    QFile::remove(m_dir.filePath(QStringLiteral("sshd.log")));
    ASSERT_TRUE(startServer(key2, port));
    asked.clear();
    EXPECT_FALSE(controller(&asked)->checkCredentialsForUploadDestinationDescriptor(destination(), &e));
    EXPECT_TRUE(asked.isEmpty());
    // The message has to name both the key on record and the key now presented, so that the user
    // can compare them. Either part of the error may carry them, hence the joined text.
    const QString text = e.localizedDescription() + QLatin1Char(' ') + e.localizedFailureReason();
    EXPECT_TRUE(text.contains(fingerprintOf(key1))) << text.toStdString();
    EXPECT_TRUE(text.contains(fingerprintOf(key2))) << text.toStdString();
    stopServer();
    QFile log(m_dir.filePath(QStringLiteral("sshd.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray sshdLog = log.readAll();
    // This guards the two checks after it: an empty or missing log would contain neither
    // "publickey" nor "Accepted" and would let them pass without proof.
    EXPECT_TRUE(sshdLog.contains("Connection from 127.0.0.1")) << sshdLog.toStdString();
    EXPECT_FALSE(sshdLog.contains("publickey")) << sshdLog.toStdString();
    EXPECT_FALSE(sshdLog.contains("Accepted")) << sshdLog.toStdString();
}

TEST_F(VTLSSHUploadTest, OperationsAndAFolderUpload)
{
    ASSERT_TRUE(startServer(makeHostKey(QStringLiteral("hostkey"))));
    QStringList asked;
    auto ssh = controller(&asked);
    VTLError e;
    ASSERT_TRUE(ssh->checkCredentialsForUploadDestinationDescriptor(destination(), &e))
        << e.localizedDescription().toStdString();

    const QString local = m_dir.filePath(QStringLiteral("export"));
    // Makes the parent folders first; the file is flushed and closed when f goes out of scope.
    // Further down it also writes straight into the server's folder, bypassing SFTP.
    auto write = [](const QString& path, const QByteArray& data) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
    };
    // The tree mixes a large file, a dot file, an empty file, a name with spaces and non-ASCII
    // letters, and 20 nested files. Those 20 differ in size and content (3.jpg is 10003 bytes of
    // value 3), so a mix-up between parallel transfers changes the hash.
    write(local + QStringLiteral("/index.html"), QByteArray(300000, 'h'));
    write(local + QStringLiteral("/.hidden"), "h");
    write(local + QStringLiteral("/empty"), QByteArray());
    write(local + QStringLiteral("/ünï cödé/a b.txt"), "utf");
    for (int i = 0; i < 20; ++i)
        write(local + QStringLiteral("/img/deep/%1.jpg").arg(i), QByteArray(10000 + i, char(i)));
    QList<VTLError> errors;
    // Neither "new" nor "site" exists yet, so the upload has to make the missing parents too.
    const QString target = m_root + QStringLiteral("/new/site");
    ASSERT_TRUE(ssh->uploadBundleFrom(local, target, true, &errors))
        << (errors.isEmpty() ? std::string() : errors.first().localizedDescription().toStdString());
    EXPECT_EQ(VTLUploadTestHashTree(target), VTLUploadTestHashTree(local));
    // A peak of 1 would mean the files went one after another; 8 is the upper bound expected of
    // the controller.
    EXPECT_GT(ssh->peakConcurrentTransfers(), 1u);
    EXPECT_LE(ssh->peakConcurrentTransfers(), 8u);

    ASSERT_TRUE(QFile::link(target + QStringLiteral("/img"), target + QStringLiteral("/imglink")));
    VTLUploadListing listing;
    ASSERT_TRUE(ssh->listDirectoryAtAbsolutePath(target, &listing, &e));
    // The types are collected by name because the order of a listing is not part of the check. The
    // link to the folder must carry the same type as the folder itself, so that it can be opened
    // like one.
    QMap<QString, int> types;
    for (const QVariantMap& entry : listing)
        types.insert(entry.value(kVTLUploadControllerListingFileNameKey).toString(),
                     entry.value(kVTLUploadControllerListingFileTypeKey).toInt());
    EXPECT_EQ(types.value(QStringLiteral("index.html")), 8);
    EXPECT_EQ(types.value(QStringLiteral("img")), 4);
    EXPECT_EQ(types.value(QStringLiteral("imglink")), 4);

    EXPECT_TRUE(ssh->createDirectoryAtAbsolutePath(target + QStringLiteral("/made"), &e));
    EXPECT_TRUE(ssh->moveItemAtAbsolutePath(target + QStringLiteral("/index.html"), target + QStringLiteral("/start.html"), &e));
    // The download comes after the move, so the 300000 bytes prove that the renamed file is the
    // uploaded index.
    EXPECT_TRUE(ssh->performDownloadOfFile(target + QStringLiteral("/start.html"), m_dir.filePath(QStringLiteral("d.html")), -1, &e));
    EXPECT_EQ(QFileInfo(m_dir.filePath(QStringLiteral("d.html"))).size(), 300000);
    // Over an existing file the rename replaces it in one step (OpenSSH's POSIX rename), so a
    // replaced index is never missing.
    write(target + QStringLiteral("/next.html"), "next");
    EXPECT_TRUE(ssh->moveItemAtAbsolutePath(target + QStringLiteral("/next.html"), target + QStringLiteral("/start.html"), &e))
        << e.localizedDescription().toStdString();
    QFile replaced(target + QStringLiteral("/start.html"));
    EXPECT_TRUE(replaced.open(QIODevice::ReadOnly));
    EXPECT_EQ(replaced.readAll(), QByteArray("next"));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/next.html")));
    // A missing folder must be an error with its own code, not an empty listing, which would look
    // like a folder without files.
    EXPECT_FALSE(ssh->listDirectoryAtAbsolutePath(target + QStringLiteral("/none"), &listing, &e));
    EXPECT_EQ(e.code(), kVTLErrorNetworkingFailedToListFolderErrorCode);
    // The link goes, not what it leads to.
    EXPECT_TRUE(ssh->deleteDirectoryAtPath(target + QStringLiteral("/imglink"), &e));
    // Had the deletion followed the link, this file inside the real folder would be gone.
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("/img/deep/0.jpg")));
    EXPECT_TRUE(ssh->deleteDirectoryAtPath(target + QStringLiteral("/img"), &e));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/img")));
    // Deleting a folder that is already gone counts as success, so a repeated deletion does no
    // harm.
    EXPECT_TRUE(ssh->deleteDirectoryAtPath(target + QStringLiteral("/img"), &e));
}

TEST_F(VTLSSHUploadTest, WrongPassPhraseAndRefusedPort)
{
    ASSERT_TRUE(startServer(makeHostKey(QStringLiteral("hostkey"))));
    QStringList asked;
    auto d = destination();
    // The wrong phrase cannot decrypt the key file, and the default server takes no password
    // either. No way in is left, and that must be reported as bad credentials, not as a connection
    // failure.
    d->setPassword(QStringLiteral("wrong"));
    VTLError e;
    EXPECT_FALSE(controller(&asked)->checkCredentialsForUploadDestinationDescriptor(d, &e));
    EXPECT_EQ(e.code(), kVTLErrorNetworkingInvalidCredentialsErrorCode);
    // With the listener gone, the port refuses the connection, which gives the other error code.
    stopServer();
    EXPECT_FALSE(controller(&asked)->checkCredentialsForUploadDestinationDescriptor(destination(), &e));
    EXPECT_EQ(e.code(), kVTLErrorNetworkingConnectionFailedErrorCode);

    // A listener that accepts and never answers gives its error within the limit.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // No code takes connections from this QTcpServer; the system completes them in the listen
    // queue. The client sees an open connection on which no byte arrives.
    m_port = silent.serverPort();
    asked.clear();
    auto ssh = controller(&asked);
    ssh->setTimeoutSeconds(2);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(ssh->checkCredentialsForUploadDestinationDescriptor(destination(), &e));
    EXPECT_EQ(e.code(), kVTLErrorNetworkingConnectionFailedErrorCode);
    // The limit is 2 seconds, so 10 leaves room for a slow machine and still catches a login that
    // ignores its limit.
    EXPECT_LT(t.elapsed(), 10000);
    // The host key comes with the handshake, so without an answer there is nothing to ask about.
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(VTLSSHUploadTest, TheAgentLogsInWithoutPassword)
{
    // A key only the agent holds: not in ~/.ssh, not encrypted.
    const QString agentKey = makeHostKey(QStringLiteral("agentkey"));
    QFile keys(m_dir.filePath(QStringLiteral("authorized_keys")));
    // Truncating removes the fixture's own key from the list. A login that fell back to
    // ~/.ssh/id_ed25519 would now fail, so success proves the agent was used.
    ASSERT_TRUE(keys.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QFile pub(agentKey + QStringLiteral(".pub"));
    ASSERT_TRUE(pub.open(QIODevice::ReadOnly));
    keys.write(pub.readAll());
    // Closed before the server starts, so that the key is on disk and not still in the write
    // buffer.
    keys.close();
    ASSERT_TRUE(startServer(makeHostKey(QStringLiteral("hostkey"))));

    const QString socket = m_dir.filePath(QStringLiteral("agent.sock"));
    QProcess agent;
    // With -D the agent stays in the foreground as a child of this process, so kill() below
    // reaches it; -a puts its socket at a known path.
    agent.start(QStringLiteral("ssh-agent"), {QStringLiteral("-D"), QStringLiteral("-a"), socket});
    ASSERT_TRUE(agent.waitForStarted(10000));
    // The socket appears a little after the process starts. Up to 500 waits of 10 ms give it about
    // 5 seconds; waitForFinished serves as the pause.
    for (int i = 0; i < 500 && !QFileInfo::exists(socket); ++i)
        agent.waitForFinished(10);
    // Set before ssh-add starts, because the child takes over the environment as it is then. The
    // controller's login below depends on the same variable.
    qputenv("SSH_AUTH_SOCK", socket.toUtf8());
    QProcess add;
    add.setProcessChannelMode(QProcess::MergedChannels);
    add.start(QStringLiteral("ssh-add"), {agentKey});
    EXPECT_TRUE(add.waitForFinished(10000) && add.exitCode() == 0) << add.readAll().toStdString();

    QStringList asked;
    auto d = destination();
    // An empty password leaves no pass phrase to try, so the login has to work from the agent
    // alone.
    d->setAndStorePassword(QString());
    VTLError e;
    EXPECT_TRUE(controller(&asked)->checkCredentialsForUploadDestinationDescriptor(d, &e))
        << e.localizedDescription().toStdString();
    // Unset before the agent dies, so that nothing later in the process looks for a socket without
    // an owner.
    qunsetenv("SSH_AUTH_SOCK");
    agent.kill();
    agent.waitForFinished(5000);
}

// Without a usable key, the destination's password logs in by password, or by
// keyboard-interactive where the server offers only that; a wrong one gives the credentials error.
TEST_F(VTLSSHUploadTest, PasswordAndKeyboardInteractiveLogins)
{
    // Each round chooses the login method before starting the server, since the settings are read
    // at the start. The host keys have separate names so that the second round does not write over
    // the first one's key.
    for (const bool keyboardInteractive : {false, true}) {
        SCOPED_TRACE(keyboardInteractive ? "keyboard-interactive" : "password");
        if (!usePasswordLogins(keyboardInteractive))
            GTEST_SKIP() << "a private mount namespace for sshd is not allowed here";
        ASSERT_TRUE(startServer(makeHostKey(keyboardInteractive ? QStringLiteral("hostkey-kbd") : QStringLiteral("hostkey-pw"))));
        QStringList asked;
        VTLError e;
        auto ssh = controller(&asked);
        EXPECT_TRUE(ssh->checkCredentialsForUploadDestinationDescriptor(destination(), &e))
            << e.localizedDescription().toStdString();
        VTLUploadListing listing;
        // A listing on the same controller shows that the login left a usable SFTP session, not
        // just an accepted password.
        EXPECT_TRUE(ssh->listDirectoryAtAbsolutePath(m_root, &listing, &e));
        auto wrong = destination();
        wrong->setPassword(QStringLiteral("not-the-password"));
        EXPECT_FALSE(controller(&asked)->checkCredentialsForUploadDestinationDescriptor(wrong, &e));
        EXPECT_EQ(e.code(), kVTLErrorNetworkingInvalidCredentialsErrorCode);
        // The error text may end up on screen, so it must not repeat the password that was tried.
        EXPECT_FALSE(e.localizedDescription().contains(QStringLiteral("not-the-password")));
        QFile log(m_dir.filePath(QStringLiteral("sshd.log")));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        // The client's success does not tell which method was used; the server's log does.
        EXPECT_TRUE(log.readAll().contains(keyboardInteractive ? "keyboard-interactive" : "Accepted password"));
    }
}

// Cancel during an SFTP run: false without an error, and the files not started are not sent.
TEST_F(VTLSSHUploadTest, CancelStopsTheFilesNotStarted)
{
    ASSERT_TRUE(startServer(makeHostKey(QStringLiteral("hostkey"))));
    QStringList asked;
    auto ssh = controller(&asked);
    VTLError e;
    ASSERT_TRUE(ssh->checkCredentialsForUploadDestinationDescriptor(destination(), &e));
    const QString local = m_dir.filePath(QStringLiteral("export"));
    QDir().mkpath(local);
    // The 60 files are of equal size, so a tenth of the progress is about six files' worth and
    // plenty are still waiting when Cancel comes.
    for (int i = 0; i < 60; ++i) {
        QFile f(local + QStringLiteral("/f%1.bin").arg(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(20000, 'c'));
    }
    // With two at a time, few files are under way at the moment of cancelling, which keeps the
    // count at the end well below 60.
    ssh->maxConcurrentUploads = 2;
    std::atomic<bool> cancelled{false};
    ssh->setProgressHandler([&](double p) {
        // exchange returns the previous value, so the first call past 0.1 cancels and later ones
        // do not, even if the handler runs on several threads at once.
        if (p > 0.1 && !cancelled.exchange(true))
            ssh->cancel();
    });
    QList<VTLError> errors;
    EXPECT_FALSE(ssh->uploadBundleFrom(local, m_root + QStringLiteral("/c"), false, &errors));
    // False together with an empty list is what sets a cancelled run apart from a failed one.
    EXPECT_TRUE(errors.isEmpty());
    // A folder that was not made yet lists as 0 files and passes too.
    EXPECT_LT(QDir(m_root + QStringLiteral("/c")).entryList(QDir::Files).size(), 60);
}

// A server that is not SSH, and an SSH server whose key exchanges this program cannot speak,
// each get their own message, not "did not answer".
TEST_F(VTLSSHUploadTest, ServersThatCannotBeSpokenToAreNamedForWhatTheyAre)
{
    QStringList asked;
    VTLError e;
    {
        // An SSH server names itself with a line starting "SSH-"; this greeting is the kind an FTP
        // server sends. The enclosing block ends this server before sshd is started.
        VTLUploadTestServers::ScriptedServer ftp("220 ready\r\n", "500 Unknown command.\r\n");
        m_port = ftp.port();
        EXPECT_FALSE(controller(&asked)->checkCredentialsForUploadDestinationDescriptor(destination(), &e));
        const QString text = e.localizedDescription() + QLatin1Char(' ') + e.localizedFailureReason();
        EXPECT_TRUE(text.contains(QStringLiteral("does not answer as an SSH server"))) << text.toStdString();
    }
    // An RSA-only server refuses the old "ssh-rsa" signature, the only RSA one this library offers.
    ASSERT_TRUE(startServer(makeHostKey(QStringLiteral("hostkey"), QStringLiteral("rsa"))));
    EXPECT_FALSE(controller(&asked)->checkCredentialsForUploadDestinationDescriptor(destination(), &e));
    const QString text = e.localizedDescription() + QLatin1Char(' ') + e.localizedFailureReason();
    EXPECT_TRUE(text.contains(QStringLiteral("No secure connection could be agreed"))) << text.toStdString();
    // Neither server got as far as presenting a host key that could be asked about, and the list
    // covers both attempts.
    EXPECT_TRUE(asked.isEmpty());
}

// The processes below sshd's listener: the sessions it serves.
QList<pid_t> sshdSessions(pid_t listener)
{
    // Maps each process to its parent, read once from /proc, so that the climb below needs no
    // further file access.
    QMap<pid_t, pid_t> parents;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(name));
        // Entries such as "self" convert to 0 and are passed over. A process that ended since the
        // folder was listed cannot be opened and is left out.
        if (name.toInt() > 0 && stat.open(QIODevice::ReadOnly)) {
            const QByteArray line = stat.readAll();
            // The process name stands in parentheses and may itself hold spaces or a ")", so the
            // split starts after the last one. From "1234 (sshd) S 1200 ..." remains "S 1200 ...",
            // and field 1 is the parent, 1200.
            const QByteArrayList fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            parents.insert(pid_t(name.toInt()), pid_t(fields.value(1).toInt()));
        }
    }
    QList<pid_t> out;
    // Climbs from each process towards process 1 and keeps it if the listener is on the way. With
    // listener 1200, child 1234 and grandchild 1240, both descendants are found: 1240 leads to
    // 1234 and then 1200. The listener itself is not included, and an unknown parent gives 0,
    // which ends the climb.
    for (auto it = parents.cbegin(); it != parents.cend(); ++it)
        for (pid_t p = it.value(); p > 1; p = parents.value(p, 0))
            if (p == listener) {
                out << it.key();
                break;
            }
    return out;
}

// Cancel ends a write the server has stopped reading, and a handshake it never answers, as
// cancelled and long before the limit (30 s here) would.
TEST_F(VTLSSHUploadTest, CancelEndsAStalledTransferAndAStalledLogin)
{
    ASSERT_TRUE(startServer(makeHostKey(QStringLiteral("hostkey"))));
    QStringList asked;
    auto ssh = controller(&asked);
    ssh->setTimeoutSeconds(30);
    VTLError e;
    ASSERT_TRUE(ssh->checkCredentialsForUploadDestinationDescriptor(destination(), &e));
    const QString local = m_dir.filePath(QStringLiteral("export"));
    QDir().mkpath(local);
    {
        QFile f(local + QStringLiteral("/big.bin"));
        // resize sets the length without writing the data. At 256 MiB the file is far too large to
        // vanish into the socket buffers, so the write must stall once the server stops reading.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(256ll * 1024 * 1024));
    }
    ssh->maxConcurrentUploads = 1;
    // At the first bytes the server's sessions stop reading; Cancel follows.
    QList<pid_t> stopped;
    QElapsedTimer sinceCancel;
    ssh->setProgressHandler([&](double p) {
        // The list being filled keeps later progress calls from stopping the sessions and
        // cancelling again.
        if (p > 0 && stopped.isEmpty()) {
            stopped = sshdSessions(pid_t(m_server.processId()));
            // A stopped process keeps its connection open but reads nothing, so the client gets no
            // error, just a write that no longer moves on.
            for (pid_t pid : stopped)
                ::kill(pid, SIGSTOP);
            // Started before cancel(), so that time spent inside the call counts as well.
            sinceCancel.start();
            ssh->cancel();
        }
    });
    QList<VTLError> errors;
    EXPECT_FALSE(ssh->uploadBundleFrom(local, m_root + QStringLiteral("/c"), false, &errors));
    // Half the 30-second limit: an upload that ended through its timeout instead of Cancel would
    // take longer than this.
    EXPECT_LT(sinceCancel.elapsed(), 15000);
    // Without a stopped session the transfer did not stall, and the quick end above would prove
    // nothing.
    EXPECT_FALSE(stopped.isEmpty());
    EXPECT_TRUE(errors.isEmpty());
    // A stopped process does not act on a termination signal until it is continued, so the
    // sessions would otherwise outlive the test.
    for (pid_t pid : stopped)
        ::kill(pid, SIGCONT);

    // A server that takes the connection and never answers the handshake.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    m_port = silent.serverPort();
    // A new controller, since the previous one has been cancelled.
    ssh = controller(&asked);
    ssh->setTimeoutSeconds(30);
    // The login blocks the test's own thread, so Cancel has to come from a second one. It waits
    // for the connection first; cancelling earlier would miss the handshake that is to be
    // interrupted.
    std::thread canceller([&] {
        EXPECT_TRUE(VTLUploadTestServers::waitUntilConnectedTo(silent.serverPort()));
        sinceCancel.start();
        ssh->cancel();
    });
    EXPECT_FALSE(ssh->checkCredentialsForUploadDestinationDescriptor(destination(), &e));
    // Joined before sinceCancel is read, because the other thread starts that timer.
    canceller.join();
    EXPECT_LT(sinceCancel.elapsed(), 15000);
    // The failed login must be marked as stopped, which tells Cancel from an ordinary connection
    // failure.
    EXPECT_TRUE(ssh->isStopped());
}

// An SFTP favourite's first verification asks about the host key with its fingerprint: declined,
// nothing is saved and the server sees no login; accepted, it is saved and the next one asks
// nothing.
TEST_F(VTLSSHUploadTest, ServerFormAsksAboutTheHostKeyOnce)
{
    const QString hostKey = makeHostKey(QStringLiteral("hostkey"));
    ASSERT_TRUE(startServer(hostKey));
    const QString known = m_dir.filePath(QStringLiteral("appdata"));
    // On Linux, QStandardPaths takes the user's data folder from this variable, so application
    // data looked up that way lands in the test's directory and not in the real profile.
    qputenv("XDG_DATA_HOME", known.toUtf8());
    auto manager = std::make_shared<VTLServerFavsManager>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("favs.json"))));
    QStringList asked;
    // The first two rounds ask, because a declined key is not stored; the third finds it known.
    // That gives two questions and two saved favourites.
    for (const bool accept : {false, true, true}) {
        VTLUploadServerFormSheet sheet(destination(), manager->favoritesCollection(), manager, nullptr);
        sheet.nameField()->setText(QStringLiteral("Site"));
        sheet.setAnswersForTesting(nullptr, [&asked, accept](const QString& fingerprint) {
            asked << fingerprint;
            return accept;
        });
        sheet.save();
        QElapsedTimer t;
        t.start();
        // The verification result arrives through the event loop, so the loop must be kept running
        // here. The 20-second bound turns a missing answer into a failed check instead of a hang.
        while (sheet.resultSymbol().isEmpty() && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        EXPECT_EQ(sheet.resultSymbol(), accept ? QStringLiteral("✅") : QStringLiteral("⛔"));
        if (!accept) {
            EXPECT_TRUE(manager->favoritesCollection()->destinations().isEmpty());
            QFile log(m_dir.filePath(QStringLiteral("sshd.log")));
            ASSERT_TRUE(log.open(QIODevice::ReadOnly));
            // The host key must be settled before the user's key is used, so declining leaves no
            // accepted login in the log.
            EXPECT_FALSE(log.readAll().contains("Accepted publickey"));
        }
    }
    EXPECT_EQ(asked, QStringList({fingerprintOf(hostKey), fingerprintOf(hostKey)}));
    EXPECT_EQ(manager->favoritesCollection()->destinations().size(), 2);
    qunsetenv("XDG_DATA_HOME");
}

TEST_F(VTLSSHUploadTest, RemoteBrowserListsMakesRenamesAndDeletes)
{
    // Written straight to disk, which the server shows unchanged; the same path therefore serves
    // for both folder arguments of the scenario.
    VTLUploadWriteBrowserScenarioFiles(m_root);
    ASSERT_TRUE(startServer(makeHostKey(QStringLiteral("hostkey"))));
    QStringList asked;
    auto engine = std::make_shared<VTLUploadCountingEngine<VTLSSHUploadController>>();
    engine->setKnownHostsPath(m_dir.filePath(QStringLiteral("server-favs/known_hosts")));
    engine->setTimeoutSeconds(10);
    // The known-hosts file starts out empty, so the first connection asks, and without a yes the
    // login would fail.
    engine->setHostKeyQuestion([](const QString&, uint64_t, const QString&) { return true; });
    VTLError e;
    ASSERT_TRUE(engine->checkCredentialsForUploadDestinationDescriptor(destination(), &e)) << e.localizedDescription().toStdString();
    VTLUploadRunBrowserScenario(engine, m_root, m_root);
}

TEST_F(VTLSSHUploadTest, PublishingReplacesOnlyWhenCompleteAndTheIndexLast)
{
    VTLUploadWritePublishingScenarioFiles(m_root);
    ASSERT_TRUE(startServer(makeHostKey(QStringLiteral("hostkey"))));
    auto engine = std::make_shared<VTLSSHUploadController>();
    engine->setKnownHostsPath(m_dir.filePath(QStringLiteral("server-favs/known_hosts")));
    engine->setTimeoutSeconds(10);
    engine->setHostKeyQuestion([](const QString&, uint64_t, const QString&) { return true; });
    VTLError e;
    // The login has to succeed before the scenario runs, since it is handed the controller and not
    // a destination to connect to.
    ASSERT_TRUE(engine->checkCredentialsForUploadDestinationDescriptor(destination(), &e)) << e.localizedDescription().toStdString();
    VTLUploadRunPublishingScenario(*engine, m_root, m_root);
}

// The upload sheet with an SFTP favourite: the first run asks about the server's key (its
// fingerprint) and uploads; the next run asks nothing.
TEST_F(VTLSSHUploadTest, UploadSheetAsksAboutTheHostKeyOnceAndUploads)
{
    const QString hostKey = makeHostKey(QStringLiteral("hostkey"));
    ASSERT_TRUE(startServer(hostKey));
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("appdata")).toUtf8());
    // The target folder must exist before the chooser below can select it.
    QDir().mkpath(m_root + QStringLiteral("/site"));
    auto manager = std::make_shared<VTLServerFavsManager>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("favs.json"))));
    auto favourite = destination();
    favourite->setNickname(QStringLiteral("Key server"));
    // Added before the sheet is built, because the sheet is expected to open with this favourite
    // already selected.
    manager->favoritesCollection()->appendChild(favourite);
    QTemporaryDir exports;
    const QString exported = exports.filePath(QStringLiteral("export"));
    QDir().mkpath(exported + QStringLiteral("/pages"));
    QFile page(exported + QStringLiteral("/pages/1.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("page");
    // Closed before the upload, so that the page's text is on disk when the folder is read and
    // hashed.
    page.close();

    VTLUploadPanelController sheet(nullptr, 2, nullptr, manager);
    EXPECT_EQ(sheet.tabs()->currentIndex(), 0);  // the SFTP favourite, selected
    EXPECT_EQ(sheet.uploadDestinationDescriptor(), favourite);
    sheet.rightsCheckbox()->setChecked(true);
    // upload() is called directly further down, so this is the check that a user could have
    // pressed the button after ticking the rights box.
    ASSERT_TRUE(sheet.uploadButton()->isEnabled());
    QStringList asked;
    VTLUploadPanelController::TestHooks hooks;
    hooks.hostKey = [&asked](const QString& fingerprint) {
        asked << fingerprint;
        return true;
    };
    // The sheet has no project here (the first argument is null), so a ready-made folder stands in
    // for the export.
    hooks.exportProject = [&](QString* folder, QList<VTLError>*) {
        *folder = exported;
        return true;
    };
    // After the first run the target holds "pages", and the question must list exactly that. With
    // another list the hook answers no, so a wrong listing blocks the run.
    hooks.confirmReplace = [](const QStringList& contents) { return contents == QStringList{QStringLiteral("pages")}; };
    hooks.chooseTarget = [&](VTLUploadIssueTargetWindowController& chooser) {
        // The test's server folder stands in for the login folder the user would browse from.
        VTLUploadListing listing;
        VTLError e;
        EXPECT_TRUE(chooser.fileBrowser()->uploadController()->listDirectoryAtAbsolutePath(m_root, &listing, &e));
        chooser.setRootDirectoryListing(listing, m_root);
        chooser.fileBrowser()->selectPath(m_root + QStringLiteral("/site"));
        chooser.uploadButtonClicked();
        return chooser.result() == QDialog::Accepted;
    };
    sheet.setTestHooks(hooks);
    // Both runs use the same sheet and the same target, so the second one replaces what the first
    // one uploaded, and the hashes must match again.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        sheet.upload();
        ASSERT_TRUE(sheet.progressSheet());
        EXPECT_EQ(sheet.progressSheet()->resultHeaderText(), QStringLiteral("Uploaded"));
        EXPECT_EQ(VTLUploadTestHashTree(m_root + QStringLiteral("/site")), VTLUploadTestHashTree(exported));
    }
    // One entry for two runs: the second upload found the key already accepted.
    EXPECT_EQ(asked, QStringList{fingerprintOf(hostKey)});
    qunsetenv("XDG_DATA_HOME");
}

// The sheet's whole run with the project's own export through the bundled template.
TEST_F(VTLSSHUploadTest, UploadSheetPublishesTheProjectsOwnExport)
{
    VTLUploadWritePublishingScenarioFiles(m_root);
    QDir().mkpath(m_root + QStringLiteral("/site/fresh"));
    ASSERT_TRUE(startServer(makeHostKey(QStringLiteral("hostkey"))));
    // Set before the project, the favourites and the sheet are made, so that data folders looked
    // up by them fall inside the test's directory.
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("appdata")).toUtf8());
    VTLUploadSheetExportProject project(m_dir.filePath(QStringLiteral("active")));
    ASSERT_TRUE(project.project);
    auto manager = std::make_shared<VTLServerFavsManager>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("favs.json"))));
    auto favourite = destination();
    manager->favoritesCollection()->appendChild(favourite);
    // Unlike the test above, the sheet gets a real project, so no exportProject hook is set here.
    VTLUploadPanelController sheet(project.project, 2, nullptr, manager);
    sheet.rightsCheckbox()->setChecked(true);
    ASSERT_TRUE(sheet.uploadButton()->isEnabled());
    VTLUploadPanelController::TestHooks hooks;
    hooks.hostKey = [](const QString&) { return true; };
    VTLUploadRunSheetExportScenario(sheet, hooks, project.project, m_root, m_root);
    qunsetenv("XDG_DATA_HOME");
}
