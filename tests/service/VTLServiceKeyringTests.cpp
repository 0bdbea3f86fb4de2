// The login in a real Secret Service: gnome-keyring, started unlocked on a private session bus
// (dbus-run-session) around two more runs of this program. The first logs in through the test
// service; the second, a new client in a new process, finds the login and logs out when its user
// poll is refused, which removes the three items through QtKeychain.
#include "VTLServiceTestFixture.h"

#include "service/VTLQMAPIHTTPManager.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

const QString kKeyringService = QStringLiteral("org.vantolo.tests");

QString keyringItem(const QString& key)
{
    return VTLSecretStore::shared().read(kKeyringService, key).value_or(QString());
}

} // namespace

class VTLServiceKeyringChild : public VTLServiceTest
{
protected:
    void SetUp() override
    {
        VTLServiceTest::SetUp();
        // The desktop's store, not the fixture's in-memory one.
        VTLSecretStore::setShared(nullptr);
    }
};

TEST_F(VTLServiceKeyringChild, DISABLED_Step)
{
    const QString step = qEnvironmentVariable("VTL_SERVICE_KEYRING_CHILD");
    // Run by VTLServiceKeyringTest inside its private session.
    ASSERT_TRUE(VTLSecretStore::shared().isPersistent());
    if (step == QLatin1String("login")) {
        auto manager = makeManager();
        EXPECT_FALSE(manager->isAuthenticated());
        logIn(*manager);
        EXPECT_TRUE(VTLSecretStore::shared().isPersistent());
        EXPECT_EQ(keyringItem(QStringLiteral("username")), QStringLiteral("ada"));
        EXPECT_EQ(keyringItem(QStringLiteral("token")), QStringLiteral("tok-123"));
    } else {
        auto manager = makeManager();
        EXPECT_TRUE(manager->isAuthenticated());
        EXPECT_EQ(manager->authToken(), QStringLiteral("tok-123"));
        EXPECT_EQ(manager->passWord(), QStringLiteral("s3cret-pw"));
        m_server->script("GET /api/v1/user/", {401, "{}"});
        manager->handleWillSleep();
        manager->handleDidWake();
        waitUntilDone([&] { return !manager->isAuthenticated(); });
        EXPECT_FALSE(manager->isAuthenticated());
        for (const char* key : {"username", "password", "token"})
            EXPECT_TRUE(keyringItem(QString::fromLatin1(key)).isEmpty()) << key;
    }
}

TEST(VTLServiceKeyringTest, LoginIsKeptInGnomeKeyringAndRemovedAtLogout)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
        << "gnome-keyring is missing (scripts/install-deps.sh installs it)";
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty())
        << "dbus-run-session is missing (scripts/install-deps.sh installs dbus)";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QDir().mkpath(home.filePath(QStringLiteral("run")));
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString script = QStringLiteral(
        "printf vantolo-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 3; "
        "VTL_SERVICE_KEYRING_CHILD=login \"$0\" --gtest_also_run_disabled_tests --gtest_filter=VTLServiceKeyringChild.* || exit 4; "
        "VTL_SERVICE_KEYRING_CHILD=restart \"$0\" --gtest_also_run_disabled_tests --gtest_filter=VTLServiceKeyringChild.* || exit 5");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("TMPDIR"), home.filePath(QStringLiteral("tmp")));
    QDir().mkpath(home.filePath(QStringLiteral("tmp")));
    QProcess session;
    session.setProcessEnvironment(environment);
    session.setProcessChannelMode(QProcess::MergedChannels);
    session.start(QStringLiteral("dbus-run-session"),
                  {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script, QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(session.waitForFinished(180000));
    const QByteArray output = session.readAll();
    EXPECT_EQ(session.exitCode(), 0) << output.constData();
    EXPECT_EQ(output.count("[       OK ] VTLServiceKeyringChild.DISABLED_Step"), 2) << output.constData();
    EXPECT_FALSE(output.contains("s3cret-pw"));
}
