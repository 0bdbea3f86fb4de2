/*
 * Gives each service test its own surroundings and the replies to script. SetUp builds them in
 * order: temporary folder, preferences file, trusted CA, in-memory secret store, then the running
 * server whose port makeManager puts into the client's address. logIn drives a client through a
 * scripted login and returns once the follow-up user poll and the cache writes are over. The reply
 * builders produce the JSON bodies that tests hand to the server's script.
 */
#include "VTLServiceTestFixture.h"

#include "common/VTLTestSupport.h"

#include "app/VTLPreferences.h"
#include "platform/VTLUserDefaults.h"
#include "service/VTLQMAPIHTTPManager.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

VTLServiceTestCertificates* VTLServiceTest::s_certificates = nullptr;

// gtest calls this for each suite that uses the fixture, but the pointer is static, so openssl
// runs for the first suite and later ones reuse its files.
void VTLServiceTest::SetUpTestSuite()
{
    if (!s_certificates)
        s_certificates = new VTLServiceTestCertificates;
}

void VTLServiceTest::TearDownTestSuite() {}

void VTLServiceTest::SetUp()
{
    ASSERT_TRUE(s_certificates->isValid()) << qPrintable(s_certificates->error());
    m_folder = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(m_folder->isValid());
    VTLUserDefaults::standardUserDefaults().useSettingsFile(preferencesPath());
    VTLPreferencesRegisterDefaultsFromDictionary({{QStringLiteral("apiCurrentUser"), qint64(-1)}});
    qputenv("SSL_CERT_FILE", s_certificates->caPath().toLocal8Bit());
    m_secrets = std::make_shared<VTLMemorySecretStore>();
    VTLSecretStore::setShared(m_secrets);
    m_server = std::make_unique<VTLServiceTestServer>(s_certificates->certificate(QStringLiteral("good")),
                                                      s_certificates->key(QStringLiteral("good")));
    ASSERT_TRUE(m_server->start());
}

// The folder is not removed here. It goes with the fixture object, after the members of derived
// classes, so a client held by a derived fixture is destroyed while its folder still exists.
void VTLServiceTest::TearDown()
{
    m_server.reset();
    VTLSecretStore::setShared(nullptr);
    qunsetenv("SSL_CERT_FILE");
}

// The default address needs a started server, as the port is chosen at start. Managers made in one
// test share the persistence folder, so a second one starts from what the first left there.
std::unique_ptr<VTLQuillmereAPIManager> VTLServiceTest::makeManager(const QString& baseURL)
{
    return std::make_unique<VTLQuillmereAPIManager>(QUrl(baseURL.isEmpty() ? m_server->baseURL() : baseURL),
                                                    QStringLiteral("org.vantolo.tests"),
                                                    QUrl::fromLocalFile(persistencePath()));
}

void VTLServiceTest::logIn(VTLQuillmereAPIManager& manager)
{
    m_server->clearScript();
    m_server->script("POST /api-token-auth/", {200, R"({"token": "tok-123"})"});
    m_server->script("GET /api/v1/user/", {200, userReply(7, QStringLiteral("Ada"), QStringLiteral("Lovelace"), QString(), {})});
    const qint64 code = runAndWait([&](auto done) {
        manager.requestAuthTokenForUserName(QStringLiteral("ada"), QStringLiteral("s3cret-pw"),
                                            [done](qint64 c, const QString&) { done(c); });
    });
    ASSERT_EQ(code, 0);
    // Neither condition is enough alone: the session may be idle before the poll starts, and the
    // server sees the request before the client has handled the reply.
    waitUntilDone([&] {
        return !m_server->requestsTo("/api/v1/user/").isEmpty() && manager.httpSessionManager()->runningCount() == 0;
    });
    manager.waitForCacheWrites();
    // The notifications of the user's cache file come through the main queue.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    m_server->clearRequests();
}

// Returns nothing on a timeout, so callers check their condition again afterwards.
void VTLServiceTest::waitUntilDone(const std::function<bool()>& done, int timeoutMs)
{
    VTLTest::waitUntil(done, timeoutMs);
}

QByteArray VTLServiceTest::everythingWrittenUnder(const QString& folder) const
{
    QByteArray all;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // The path goes in too, so text in a file name is found even if the file cannot be opened.
        // The line breaks keep a match from spanning two files.
        all += file.fileName().toUtf8() + '\n';
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll() + '\n';
    }
    return all;
}

QByteArray VTLServiceTest::userReply(int identifier, const QString& first, const QString& last, const QString& avatar,
                                     const QList<int>& publishers)
{
    QJsonObject user{{QStringLiteral("id"), identifier}, {QStringLiteral("email"), QStringLiteral("ada@example.org")}};
    // A null string leaves the key out, while an empty one is sent as "". logIn passes a null
    // avatar, so its reply has no "avatar" key.
    if (!first.isNull())
        user.insert(QStringLiteral("first_name"), first);
    if (!last.isNull())
        user.insert(QStringLiteral("last_name"), last);
    if (!avatar.isNull())
        user.insert(QStringLiteral("avatar"), avatar);
    QJsonArray embedded;
    // Publisher 3 is embedded as id 3, name "Publisher 3" and url "pub-3", without a logo.
    for (int publisher : publishers)
        embedded << QJsonDocument::fromJson(publisherReply(publisher, QStringLiteral("Publisher %1").arg(publisher), QString())).object();
    user.insert(QStringLiteral("publishers"), embedded);
    return QJsonDocument(user).toJson(QJsonDocument::Compact);
}

QByteArray VTLServiceTest::publisherReply(int identifier, const QString& name, const QString& logo)
{
    QJsonObject publisher{{QStringLiteral("id"), identifier}, {QStringLiteral("name"), name},
                          {QStringLiteral("url"), QStringLiteral("pub-%1").arg(identifier)}};
    if (!logo.isNull())
        publisher.insert(QStringLiteral("logo"), logo);
    return QJsonDocument(publisher).toJson(QJsonDocument::Compact);
}

QByteArray VTLServiceTestPNG(const QColor& color, const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
