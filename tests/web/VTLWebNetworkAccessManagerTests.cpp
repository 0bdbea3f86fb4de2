#include "VTLWebLoopbackServer.h"
#include "VTLWebTestSupport.h"
#include "web/VTLWebNetworkAccessManager.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

TEST(VTLWebNetworkAccessManager, PolicyAllowsOnlyLocalContentUnderItsRoots)
{
    QTemporaryDir project(QDir::homePath() + QStringLiteral("/.vtl-web-policy-XXXXXX"));
    ASSERT_TRUE(project.isValid());
    QTemporaryDir outside(QDir::homePath() + QStringLiteral("/.vtl-web-outside-XXXXXX"));
    ASSERT_TRUE(outside.isValid());
    ASSERT_TRUE(VTLTest::writeFile(project.filePath(QStringLiteral("a.png")), "x"));
    ASSERT_TRUE(VTLTest::writeFile(outside.filePath(QStringLiteral("b.png")), "x"));
    // A link inside the project that leads outside it.
    ASSERT_TRUE(QFile::link(outside.path(), project.filePath(QStringLiteral("escape"))));

    VTLWebNetworkAccessManager manager;
    manager.addAllowedRoot(project.path());
    const QString p = project.path();
    const struct { QString url; bool allowed; } cases[] = {
        {QUrl::fromLocalFile(p + QStringLiteral("/a.png")).toString(), true},
        {QUrl::fromLocalFile(p + QStringLiteral("/missing/c.png")).toString(), true},
        {QUrl::fromLocalFile(outside.filePath(QStringLiteral("b.png"))).toString(), false},
        {QStringLiteral("file://") + p + QStringLiteral("/../") + QFileInfo(outside.path()).fileName() + QStringLiteral("/b.png"), false},
        {QUrl::fromLocalFile(p + QStringLiteral("/escape/b.png")).toString(), false},
        {QUrl::fromLocalFile(p + QStringLiteral("-sibling/x.png")).toString(), false},
        {QUrl::fromLocalFile(QDir::temp().filePath(QStringLiteral("t.png"))).toString(), true},
        {QStringLiteral("file://otherhost") + p + QStringLiteral("/a.png"), false},
        {QStringLiteral("qrc:/images/x.png"), true},
        {QStringLiteral("data:image/png;base64,AAAA"), true},
        {QStringLiteral("about:blank"), true},
        {QStringLiteral("http://example.invalid/x.png"), false},
        {QStringLiteral("https://example.invalid/x.png"), false},
        {QStringLiteral("ftp://example.invalid/x.png"), false},
        {QStringLiteral("http://127.0.0.1:8080/x.png"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(manager.isURLAllowed(QUrl(c.url)), c.allowed) << c.url.toStdString();

    manager.setAllowsLoopbackForTesting(true);
    EXPECT_TRUE(manager.isURLAllowed(QUrl(QStringLiteral("http://127.0.0.1:8080/x.png"))));
    EXPECT_FALSE(manager.isURLAllowed(QUrl(QStringLiteral("http://example.invalid/x.png"))));

    // Process-wide roots apply to every manager.
    VTLWebNetworkAccessManager other;
    const QUrl outsideFile = QUrl::fromLocalFile(outside.filePath(QStringLiteral("b.png")));
    EXPECT_FALSE(other.isURLAllowed(outsideFile));
    VTLWebNetworkAccessManager::addDefaultAllowedRoot(outside.path());
    EXPECT_TRUE(other.isURLAllowed(outsideFile));
    VTLWebNetworkAccessManager::removeDefaultAllowedRoot(outside.path());
    EXPECT_FALSE(other.isURLAllowed(outsideFile));
}

TEST(VTLWebNetworkAccessManager, PageCannotLoadRemoteContentAndNothingLeavesTheProcess)
{
    VTLWebLoopbackServer server;
    VTLWebView view(QRect(0, 0, 100, 100));
    QList<QUrl> refused;
    QObject::connect(view.networkAccessManager(), &VTLWebNetworkAccessManager::requestRefused,
                     [&](const QUrl& url) { refused << url; });
    bool allLoaded = false;
    view.setAllResourcesLoadFinishedBlock([&](VTLWebView*) {
        allLoaded = true;
        return true;
    });
    const QUrl loopback = server.url(QStringLiteral("x.png"));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<html><body><img id='r' src='http://example.invalid/x.png'>"
                                                          "<img src='%1'></body></html>").arg(loopback.toString())));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return allLoaded; }));
    EXPECT_TRUE(refused.contains(QUrl(QStringLiteral("http://example.invalid/x.png"))));
    EXPECT_TRUE(refused.contains(loopback));
    // The image did not load, and the loopback server never saw a connection.
    EXPECT_EQ(view.domDocument().elementById(QStringLiteral("r")).property(QStringLiteral("naturalWidth")).toInt(), 0);
    EXPECT_EQ(server.connections, 0);
    // Sockets would bypass the policy: page scripts do not get them.
    EXPECT_EQ(view.mainFrame()->evaluateJavaScript(QStringLiteral("typeof WebSocket")).toString(), QStringLiteral("undefined"));
}
