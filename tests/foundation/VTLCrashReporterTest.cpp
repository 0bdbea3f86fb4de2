#include "foundation/VTLCrashReporter.h"
#include "common/VTLTestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A one-shot HTTP endpoint on 127.0.0.1 that answers 200 and keeps the request.
struct StoreServer
{
    QTcpServer server;
    QByteArray request;
    StoreServer()
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                request += socket->readAll();
                const int headerEnd = request.indexOf("\r\n\r\n");
                if (headerEnd < 0)
                    return;
                const int lengthAt = request.toLower().indexOf("content-length:");
                const int length = request.mid(lengthAt + 15, request.indexOf("\r\n", lengthAt) - lengthAt - 15).trimmed().toInt();
                if (request.size() < headerEnd + 4 + length)
                    return;
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
                socket->disconnectFromHost();
            });
        });
    }
    QJsonObject body() const { return QJsonDocument::fromJson(request.mid(request.indexOf("\r\n\r\n") + 4)).object(); }
};

VTLSentryClient::Environment environment(const QVariantMap& prefs, const QVariantMap& info, const QString& cache)
{
    VTLSentryClient::Environment env;
    env.preference = [prefs](const QString& key) { return prefs.value(key); };
    env.infoProperty = [info](const QString& key) { return info.value(key); };
    env.userName = [] { return QStringLiteral("editor"); };
    env.cacheFolder = cache;
    return env;
}

} // namespace

TEST(VTLSentryClient, SendsNothingUnlessSwitchedOnAndConfigured)
{
    QTemporaryDir cache;
    // No connection string: no report client at all.
    VTLSentryClient none(environment({{QStringLiteral("enableSentryLogging"), true}}, {}, cache.path()));
    EXPECT_EQ(none.reportClient(), nullptr);
    none.captureMessage(QStringLiteral("m"), 3, {}, {}, "f", "file", 1, false);

    // A connection string but reporting off: nothing is kept or sent.
    VTLSentryClient off(environment({{QStringLiteral("enableSentryLogging"), false},
                                     {QStringLiteral("sentryAPIKey"), QStringLiteral("http://key@127.0.0.1:9/1")}},
                                    {}, cache.path()));
    ASSERT_NE(off.reportClient(), nullptr);
    off.captureMessage(QStringLiteral("m"), 3, {}, {}, "f", "file", 1, false);
    off.captureException(VTLException{QStringLiteral("E"), QStringLiteral("r"), {}, {}}, "f", "file", 1, false);
    EXPECT_TRUE(QDir(cache.path()).entryList(QDir::Files).isEmpty());
}

TEST(VTLSentryClient, ExtrasAndTags)
{
    QTemporaryDir cache;
    const QString dsn = QStringLiteral("https://pub:sec@reports.example/path/42");
    VTLSentryClient client(environment({{QStringLiteral("sentryAPIKey"), dsn}},
                                       {{QStringLiteral("CFBundleVersion"), QStringLiteral("812")},
                                        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1")},
                                        {QStringLiteral("VTLGitHash"), QStringLiteral("20261201-abc123")}},
                                       cache.path()));
    ASSERT_NE(client.reportClient(), nullptr);
    EXPECT_EQ(client.reportClient()->storeURL(), QUrl(QStringLiteral("https://reports.example/path/api/42/store/")));
    const QVariantMap extra = client.reportClient()->extra();
    EXPECT_EQ(extra.value(QStringLiteral("Mac User")).toString(), QStringLiteral("editor"));
    EXPECT_TRUE(extra.contains(QStringLiteral("OS Version")));
    EXPECT_TRUE(extra.contains(QStringLiteral("# CPU cores")));
    EXPECT_EQ(client.reportClient()->tags(),
              QVariantMap({{QStringLiteral("Build Version"), QStringLiteral("812")},
                           {QStringLiteral("Version"), QStringLiteral("2.1")},
                           {QStringLiteral("Build Date"), QStringLiteral("20261201")},
                           {QStringLiteral("Commit SHA1"), QStringLiteral("abc123")}}));
    client.setExtraValue(QStringLiteral("x"), QStringLiteral("Project"));
    EXPECT_EQ(client.reportClient()->extra().value(QStringLiteral("Project")).toString(), QStringLiteral("x"));
    client.setExtraValue(QVariant(), QStringLiteral("Project"));
    EXPECT_FALSE(client.reportClient()->extra().contains(QStringLiteral("Project")));

    for (const char* hash : {"0", "nodash", "a-b-c"}) {
        const auto env = environment({}, {{QStringLiteral("VTLGitHash"), QString::fromLatin1(hash)}}, cache.path());
        const QVariantMap tags = VTLSentryClient::tagsFor(env);
        EXPECT_FALSE(tags.contains(QStringLiteral("Build Date"))) << hash;
        EXPECT_FALSE(tags.contains(QStringLiteral("Commit SHA1"))) << hash;
    }
    EXPECT_EQ(VTLCrashReportClient::create(QStringLiteral("not a connection string"), cache.path()), nullptr);
}

TEST(VTLSentryClient, DeliversAReportAndKeepsUndeliveredOnes)
{
    QTemporaryDir cache;
    StoreServer store;
    const QString dsn = QStringLiteral("http://pubkey@127.0.0.1:%1/7").arg(store.server.serverPort());
    VTLSentryClient client(environment({{QStringLiteral("enableSentryLogging"), true}, {QStringLiteral("sentryAPIKey"), dsn}},
                                       {}, cache.path()));
    ASSERT_NE(client.reportClient(), nullptr);
    client.captureMessage(QStringLiteral("launched"), kVTLCrashReportLevelInfo, {{QStringLiteral("e"), 1}},
                          {{QStringLiteral("t"), QStringLiteral("v")}}, "launch", "app.cpp", 10, false);
    // Kept, not sent yet.
    ASSERT_EQ(client.reportClient()->cachedReportPaths().size(), 1);
    EXPECT_TRUE(store.request.isEmpty());

    client.sendCachedMessages();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return client.reportClient()->cachedReportPaths().isEmpty(); }));
    EXPECT_TRUE(store.request.startsWith("POST /api/7/store/ HTTP/1.1"));
    EXPECT_TRUE(store.request.contains("sentry_key=pubkey"));
    const QJsonObject body = store.body();
    EXPECT_EQ(body.value(QStringLiteral("message")).toString(), QStringLiteral("launched"));
    EXPECT_EQ(body.value(QStringLiteral("level")).toString(), QStringLiteral("info"));
    EXPECT_EQ(body.value(QStringLiteral("extra")).toObject().value(QStringLiteral("e")).toInt(), 1);
    EXPECT_EQ(body.value(QStringLiteral("tags")).toObject().value(QStringLiteral("t")).toString(), QStringLiteral("v"));
    EXPECT_EQ(body.value(QStringLiteral("culprit")).toString(), QStringLiteral("launch"));

    // A report to be sent now is on disk before the sending starts, so a crash right after
    // loses nothing.
    client.captureException(VTLException{QStringLiteral("E"), QStringLiteral("r"), {}, {QStringLiteral("frame")}},
                            "_UncaughtExceptionHandler", "x.cpp", 50, true);
    const QStringList kept = client.reportClient()->cachedReportPaths();
    ASSERT_EQ(kept.size(), 1);
    QFile file(kept[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject exception = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("exception"))
                                      .toObject().value(QStringLiteral("values")).toArray().at(0).toObject();
    EXPECT_EQ(exception.value(QStringLiteral("type")).toString(), QStringLiteral("E"));
    EXPECT_EQ(exception.value(QStringLiteral("value")).toString(), QStringLiteral("r"));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return client.reportClient()->cachedReportPaths().isEmpty(); }));
}
