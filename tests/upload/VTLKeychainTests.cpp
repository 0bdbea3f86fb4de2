// The keychain functions: string items on the in-memory store, the temporary store's JSON, and
// the same items through QtKeychain against a real Secret Service (gnome-keyring, started
// unlocked on a private session bus by dbus-run-session around further runs of this program),
// read from the threads the program reads passwords on too.
#include "upload/VTLKeychain.h"

#include "app/VTLAppConstants.h"
#include "common/VTLTestSecretService.h"
#include "upload/VTLUploadDestinationDescriptor.h"
#include "upload/VTLUploadThreading.h"

#include <QElapsedTimer>
#include <QEventLoop>

#include <array>
#include <atomic>
#include <thread>


namespace {

class VTLKeychainTest : public ::testing::Test
{
protected:
    VTLTestMemorySecretStoreScope m_secrets;
    VTLMemorySecretStore* m_store = &m_secrets.store();
};

} // namespace

TEST_F(VTLKeychainTest, ItemsAreStoredReplacedAndRemovedPerService)
{
    EXPECT_TRUE(VTLKeychainStringForKey(QStringLiteral("token"), QStringLiteral("a")).isNull());
    VTLKeychainSetStringForKey(QStringLiteral("one"), QStringLiteral("token"), QStringLiteral("a"));
    VTLKeychainSetStringForKey(QStringLiteral("two"), QStringLiteral("token"), QStringLiteral("a"));
    VTLKeychainSetStringForKey(QStringLiteral("other"), QStringLiteral("token"), QStringLiteral("b"));
    EXPECT_EQ(VTLKeychainStringForKey(QStringLiteral("token"), QStringLiteral("a")), QStringLiteral("two"));
    EXPECT_EQ(VTLKeychainStringForKey(QStringLiteral("token"), QStringLiteral("b")), QStringLiteral("other"));
    VTLKeychainRemoveStringForKey(QStringLiteral("token"), QStringLiteral("a"));
    EXPECT_TRUE(VTLKeychainStringForKey(QStringLiteral("token"), QStringLiteral("a")).isNull());
    EXPECT_EQ(m_store->count(), 1);
}

TEST_F(VTLKeychainTest, TemporaryStoreIsOneJSONItem)
{
    const QString service = kVTLAppConstantsKeychainServiceName;
    VTLKeychainTemporaryStoreSetStringForKey(QStringLiteral("pw"), QString());
    EXPECT_EQ(m_store->count(), 0);
    VTLKeychainTemporaryStoreSetStringForKey(QStringLiteral("pw1"), QStringLiteral("dest-1"));
    VTLKeychainTemporaryStoreSetStringForKey(QStringLiteral("pw2"), QStringLiteral("dest-2"));
    EXPECT_EQ(VTLKeychainTemporaryStoreStringForKey(QStringLiteral("dest-1")), QStringLiteral("pw1"));
    EXPECT_TRUE(VTLKeychainTemporaryStoreStringForKey(QString()).isNull());
    VTLKeychainTemporaryStoreRemoveStringForKey(QStringLiteral("dest-1"));
    VTLKeychainTemporaryStoreRemoveStringForKey(QStringLiteral("dest-2"));
    EXPECT_EQ(VTLKeychainStringForKey(QStringLiteral("temporary-store"), service), QStringLiteral("{}"));
    // Data that is not JSON reads as empty and is replaced by the next write.
    VTLKeychainSetStringForKey(QStringLiteral("not json"), QStringLiteral("temporary-store"), service);
    EXPECT_TRUE(VTLKeychainTemporaryStoreStringForKey(QStringLiteral("dest-1")).isNull());
    VTLKeychainTemporaryStoreSetStringForKey(QStringLiteral("pw3"), QStringLiteral("dest-3"));
    EXPECT_EQ(VTLKeychainStringForKey(QStringLiteral("temporary-store"), service), QStringLiteral(R"({"dest-3":"pw3"})"));
    VTLKeychainTemporaryStoreRemoveAllStrings();
    EXPECT_TRUE(VTLKeychainStringForKey(QStringLiteral("temporary-store"), service).isNull());
}

// Runs inside the private session of the next test only.
TEST(VTLKeychainSecretServiceChild, DISABLED_ItemsLiveInTheSecretService)
{
    // Run by VTLKeychainSecretServiceTest inside its private session.
    VTLSecretStore::setShared(nullptr);
    const QString step = qEnvironmentVariable("VTL_KEYCHAIN_SECRET_SERVICE_CHILD");
    const QString service = QStringLiteral("org.vantolo.tests.keychain");
    if (step == QLatin1String("write")) {
        VTLKeychainSetStringForKey(QStringLiteral("s3cret"), QStringLiteral("password"), service);
        EXPECT_TRUE(VTLSecretStore::shared().isPersistent());
        EXPECT_EQ(VTLKeychainStringForKey(QStringLiteral("password"), service), QStringLiteral("s3cret"));
    } else if (step == QLatin1String("read")) {
        // A new process finds the item, then removes it.
        EXPECT_EQ(VTLKeychainStringForKey(QStringLiteral("password"), service), QStringLiteral("s3cret"));
        VTLKeychainRemoveStringForKey(QStringLiteral("password"), service);
        EXPECT_TRUE(VTLKeychainStringForKey(QStringLiteral("password"), service).isNull());
    } else if (step == QLatin1String("threads")) {
        // A favourite's password read where the program reads it: the credential check's worker
        // while the main loop turns, and the server form's detached thread (several at once).
        const auto favourite = [] {
            auto d = VTLUploadDestinationDescriptor::create();
            d->setType(kVTLUploadTypeSFTP);
            d->setUsername(QStringLiteral("ann"));
            d->setHostname(QStringLiteral("example.org"));
            return d;
        };
        favourite()->setAndStorePassword(QStringLiteral("s3cret-ssh"));
        QString checked;
        VTLUploadRunOnWorkerWhileTheMainLoopTurns([&] { checked = favourite()->password(); });
        EXPECT_EQ(checked, QStringLiteral("s3cret-ssh"));
        constexpr int kThreads = 4;
        auto found = std::make_shared<std::array<QString, kThreads>>();
        auto ended = std::make_shared<std::atomic<int>>(0);
        for (int i = 0; i < kThreads; ++i)
            std::thread([d = favourite(), found, ended, i] {
                (*found)[i] = d->password();
                ++*ended;
            }).detach();
        QElapsedTimer timer;
        timer.start();
        while (*ended < kThreads && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_EQ(ended->load(), kThreads);
        for (const QString& password : *found)
            EXPECT_EQ(password, QStringLiteral("s3cret-ssh"));
        favourite()->setAndStorePassword(QString());
        EXPECT_TRUE(favourite()->password().isNull());
    } else if (step == QLatin1String("none")) {
        // Without a Secret Service the item lasts the run and nothing is written to a file.
        VTLKeychainSetStringForKey(QStringLiteral("s3cret"), QStringLiteral("password"), service);
        EXPECT_FALSE(VTLSecretStore::shared().isPersistent());
        EXPECT_EQ(VTLKeychainStringForKey(QStringLiteral("password"), service), QStringLiteral("s3cret"));
    }
}

TEST(VTLKeychainSecretServiceTest, ItemsOutliveTheProcessInGnomeKeyring)
{
    ASSERT_TRUE(VTLTestPrivateSession::toolsPresent())
        << "gnome-keyring or dbus-run-session is missing (scripts/install-deps.sh installs them)";
    VTLTestPrivateSession session;
    const QString variable = QStringLiteral("VTL_KEYCHAIN_SECRET_SERVICE_CHILD");
    const QString filter = QStringLiteral("VTLKeychainSecretServiceChild.*");
    const QByteArray ok = "[       OK ] VTLKeychainSecretServiceChild.DISABLED_ItemsLiveInTheSecretService";
    // One session bus and one unlocked keyring for both steps; each step is a new process.
    int exitCode = -1;
    QByteArray output = session.runSteps(variable, {QStringLiteral("write"), QStringLiteral("threads"), QStringLiteral("read")}, filter, true,
                                         &exitCode, 120000);
    EXPECT_EQ(exitCode, 0) << output.constData();
    EXPECT_EQ(output.count(ok), 3) << output.constData();
    EXPECT_FALSE(output.contains("s3cret"));
    // The secret is in the keyring's encrypted file only, never in a plain file.
    EXPECT_FALSE(session.homeHoldsInClear("s3cret"));

    // A session bus without a Secret Service: the login lasts the run.
    output = session.runSteps(variable, {QStringLiteral("none")}, filter, false, &exitCode, 120000);
    EXPECT_EQ(exitCode, 0) << output.constData();
    EXPECT_EQ(output.count(ok), 1) << output.constData();
    EXPECT_FALSE(session.homeHoldsInClear("s3cret"));
}
