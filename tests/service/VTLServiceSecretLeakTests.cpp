// No secret leaks: a second run of this program, in a home of its own with crash reporting on,
// logs in, fails with a wrong password, meets a 500 and a TLS failure; then its output, its crash
// reports, its preferences and its support folder are searched for the password and the token.
#include "VTLServiceTestFixture.h"

#include "service/VTLQMAPIHTTPManager.h"

#include "foundation/VTLCrashReporter.h"

#include <QDirIterator>
#include <QProcess>
#include <QSettings>

namespace {

// Both values hold nothing but letters, digits and hyphens, which JSON and form encoding leave as
// they are, so a plain byte search also finds them inside an encoded body.
const QString kLeakPassword = QStringLiteral("leak-pass-phrase-91");
const QString kLeakToken = QStringLiteral("leak-token-value-37");

} // namespace

class VTLServiceSecretLeakChild : public VTLServiceTest
{
};

// The DISABLED_ prefix keeps this out of ordinary runs; the parent test starts it with
// --gtest_also_run_disabled_tests. The password and the token are put into reply bodies as well as
// login calls, so code that logs or reports a failed reply's body would show them.
TEST_F(VTLServiceSecretLeakChild, DISABLED_RunThroughFailures)
{
    // Run by VTLServiceSecretLeakTest in a home of its own.
    ASSERT_TRUE(VTLSentryClient::sharedClient().shouldReport());
    auto manager = makeManager();
    m_server->script("POST /api-token-auth/", {200, QStringLiteral(R"({"token": "%1"})").arg(kLeakToken).toUtf8()});
    m_server->script("GET /api/v1/user/", {500, QStringLiteral(R"({"echo": "%1"})").arg(kLeakPassword).toUtf8()});
    EXPECT_EQ(runAndWait([&](auto done) {
        manager->requestAuthTokenForUserName(QStringLiteral("ada"), kLeakPassword, [done](qint64 c, const QString&) { done(c); });
    }), 0);
    // The login's callback can come before the user poll ends. Waiting for both the request and an
    // idle session lets the 500 be handled before the script changes.
    waitUntilDone([&] { return manager->httpSessionManager()->runningCount() == 0 && !m_server->requestsTo("/api/v1/user/").isEmpty(); });
    // Replies to one key queue up: without this the 401 below would stand behind the 200, and the
    // second login would be answered with the 200.
    m_server->clearScript();
    m_server->script("POST /api-token-auth/", {401, QStringLiteral(R"({"detail": "%1"})").arg(kLeakPassword).toUtf8()});
    EXPECT_EQ(runAndWait([&](auto done) {
        // The wrong password is the real one with "x" added, so a search for the real one finds
        // this one too.
        manager->requestAuthTokenForUserName(QStringLiteral("ada"), kLeakPassword + QStringLiteral("x"), [done](qint64 c, const QString&) { done(c); });
    }), -2);
    m_server->script("GET /api/v1/publishers/1/", {500, kLeakToken.toUtf8()});
    EXPECT_EQ(runAndWait([&](auto done) {
        manager->requestPublisherInformationForPublisherAPIIdentifier(1, [done](qint64 c, const auto&) { done(c); });
    }), -3);
    VTLServiceTestServer expired(s_certificates->certificate(QStringLiteral("expired")), s_certificates->key(QStringLiteral("expired")));
    ASSERT_TRUE(expired.start());
    auto tls = makeManager(expired.baseURL());
    EXPECT_EQ(runAndWait([&](auto done) {
        tls->requestAuthTokenForUserName(QStringLiteral("ada"), kLeakPassword, [done](qint64 c, const QString&) { done(c); });
    }), -10);
    manager->waitForCacheWrites();
    // The reports are kept in the cache folder (the address does not answer).
    EXPECT_FALSE(QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/CrashReports"))
                     .entryList(QDir::Files).isEmpty());
}

TEST(VTLServiceSecretLeakTest, NoSecretInLogsReportsPreferencesOrSupportFolder)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString config = home.filePath(QStringLiteral("config"));
    {
        // The inner scope ends before the child starts, so the QSettings destructor has written
        // the file by the time the child looks for it.
        QSettings settings(config + QStringLiteral("/VantoloTests/VantoloTests.conf"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("enableSentryLogging"), true);
        settings.setValue(QStringLiteral("sentryAPIKey"), QStringLiteral("https://public@127.0.0.1:9/1"));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VTL_SERVICE_LEAK_CHILD"), QStringLiteral("1"));
    // The home, XDG and temporary folders all lie below one root, so the search at the end covers
    // what the child writes through any of them.
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("TMPDIR"), home.filePath(QStringLiteral("tmp")));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
    // QTemporaryDir does not create missing parents, so the child's fixture needs this folder to
    // exist.
    QDir().mkpath(home.filePath(QStringLiteral("tmp")));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=VTLServiceSecretLeakChild.*")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    // The exit code is not enough: gtest also exits with 0 when the filter matches no test.
    EXPECT_TRUE(output.contains("[       OK ] VTLServiceSecretLeakChild.DISABLED_RunThroughFailures")) << output.constData();
    EXPECT_FALSE(output.contains(kLeakPassword.toUtf8()));
    EXPECT_FALSE(output.contains(kLeakToken.toUtf8()));
    // Every file the run left: preferences, crash reports, the cache and support folders.
    int files = 0;
    QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray contents = file.readAll();
        ++files;
        EXPECT_FALSE(contents.contains(kLeakPassword.toUtf8())) << qPrintable(file.fileName());
        EXPECT_FALSE(contents.contains(kLeakToken.toUtf8())) << qPrintable(file.fileName());
    }
    // The settings file written above already counts as one, so a second file shows that the child
    // left something to search.
    EXPECT_GT(files, 1);
}
