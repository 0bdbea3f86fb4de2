// The login in a real Secret Service: gnome-keyring, started unlocked on a private session bus
// (dbus-run-session) around two more runs of this program. The first logs in through the test
// service; the second, a new client in a new process, finds the login and logs out when its user
// poll is refused, which removes the three items through QtKeychain.
#include "VTLServiceTestFixture.h"

#include "service/VTLQMAPIHTTPManager.h"

#include "common/VTLTestSecretService.h"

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
    ASSERT_TRUE(VTLTestPrivateSession::toolsPresent())
        << "gnome-keyring or dbus-run-session is missing (scripts/install-deps.sh installs them)";
    VTLTestPrivateSession session;
    int exitCode = -1;
    const QByteArray output = session.runSteps(QStringLiteral("VTL_SERVICE_KEYRING_CHILD"),
                                               {QStringLiteral("login"), QStringLiteral("restart")},
                                               QStringLiteral("VTLServiceKeyringChild.*"), true, &exitCode);
    EXPECT_EQ(exitCode, 0) << output.constData();
    EXPECT_EQ(output.count("[       OK ] VTLServiceKeyringChild.DISABLED_Step"), 2) << output.constData();
    EXPECT_FALSE(output.contains("s3cret-pw"));
}
