// The keychain functions: string items on the in-memory store, the temporary store's JSON, and
// the same items through QtKeychain against a real Secret Service (gnome-keyring, started
// unlocked on a private session bus by dbus-run-session around a second run of this program).
#include "upload/VTLKeychain.h"

#include "app/VTLAppConstants.h"
#include "platform/VTLSecretStore.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class VTLKeychainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_store = std::make_shared<VTLMemorySecretStore>();
        VTLSecretStore::setShared(m_store);
    }
    void TearDown() override { VTLSecretStore::setShared(nullptr); }
    std::shared_ptr<VTLMemorySecretStore> m_store;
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
    } else if (step == QLatin1String("none")) {
        // Without a Secret Service the item lasts the run and nothing is written to a file.
        VTLKeychainSetStringForKey(QStringLiteral("s3cret"), QStringLiteral("password"), service);
        EXPECT_FALSE(VTLSecretStore::shared().isPersistent());
        EXPECT_EQ(VTLKeychainStringForKey(QStringLiteral("password"), service), QStringLiteral("s3cret"));
    }
}

TEST(VTLKeychainSecretServiceTest, ItemsOutliveTheProcessInGnomeKeyring)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
        << "gnome-keyring is missing (scripts/install-deps.sh installs it)";
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty())
        << "dbus-run-session is missing (scripts/install-deps.sh installs dbus)";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QDir().mkpath(home.filePath(QStringLiteral("run")));
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString program = QCoreApplication::applicationFilePath();
    // One session bus and one unlocked keyring for both steps; each step is a new process.
    const QString script = QStringLiteral(
        "printf vantolo-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 3; "
        "VTL_KEYCHAIN_SECRET_SERVICE_CHILD=write \"$0\" --gtest_also_run_disabled_tests --gtest_filter=VTLKeychainSecretServiceChild.* || exit 4; "
        "VTL_KEYCHAIN_SECRET_SERVICE_CHILD=read \"$0\" --gtest_also_run_disabled_tests --gtest_filter=VTLKeychainSecretServiceChild.* || exit 5");
    QProcess session;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    session.setProcessEnvironment(environment);
    session.setProcessChannelMode(QProcess::MergedChannels);
    session.start(QStringLiteral("dbus-run-session"), {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script, program});
    ASSERT_TRUE(session.waitForFinished(120000));
    const QByteArray output = session.readAll();
    EXPECT_EQ(session.exitCode(), 0) << output.constData();
    EXPECT_EQ(output.count("[       OK ] VTLKeychainSecretServiceChild.DISABLED_ItemsLiveInTheSecretService"), 2) << output.constData();
    EXPECT_FALSE(output.contains("s3cret"));
    // The secret is in the keyring's encrypted file only, never in a plain file.
    QProcess grep;
    grep.start(QStringLiteral("grep"), {QStringLiteral("-r"), QStringLiteral("-l"), QStringLiteral("s3cret"), home.path()});
    grep.waitForFinished();
    EXPECT_TRUE(grep.readAll().trimmed().isEmpty());

    // A session bus without a Secret Service: the login lasts the run.
    QProcess bare;
    environment.insert(QStringLiteral("VTL_KEYCHAIN_SECRET_SERVICE_CHILD"), QStringLiteral("none"));
    bare.setProcessEnvironment(environment);
    bare.setProcessChannelMode(QProcess::MergedChannels);
    bare.start(QStringLiteral("dbus-run-session"), {QStringLiteral("--"), program, QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=VTLKeychainSecretServiceChild.*")});
    ASSERT_TRUE(bare.waitForFinished(120000));
    const QByteArray bareOutput = bare.readAll();
    EXPECT_EQ(bare.exitCode(), 0) << bareOutput.constData();
    EXPECT_EQ(bareOutput.count("[       OK ] VTLKeychainSecretServiceChild.DISABLED_ItemsLiveInTheSecretService"), 1) << bareOutput.constData();
    grep.start(QStringLiteral("grep"), {QStringLiteral("-r"), QStringLiteral("-l"), QStringLiteral("s3cret"), home.path()});
    grep.waitForFinished();
    EXPECT_TRUE(grep.readAll().trimmed().isEmpty());
}
