/*
 * Checks which URLs a page may load, what a permitted reply carries and how page text appears in
 * log lines. Some checks ask a manager about a URL or call the helper functions directly, others
 * send real requests and wait for the reply, and the last loads a page in a view while a local
 * server counts connections. Allowed roots exist both per manager and process-wide, and the
 * process-wide ones outlive a single manager. A test that changes them therefore has to undo the
 * change before the next one runs.
 */
#include "VTLWebLoopbackServer.h"
#include "VTLWebTestSupport.h"
#include "web/VTLWebContentPolicy.h"
#include "web/VTLWebLogEscaped.h"
#include "web/VTLWebNetworkAccessManager.h"

#include <gtest/gtest.h>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QWebFrame>
#include <tuple>

TEST(VTLWebNetworkAccessManager, PolicyAllowsOnlyLocalContentUnderItsRoots)
{
    // Both folders sit in the home directory because a file in the temporary folder has its own
    // case below and must be refused.
    QTemporaryDir project(QDir::homePath() + QStringLiteral("/.vtl-web-policy-XXXXXX"));
    ASSERT_TRUE(project.isValid());
    QTemporaryDir outside(QDir::homePath() + QStringLiteral("/.vtl-web-outside-XXXXXX"));
    ASSERT_TRUE(outside.isValid());
    ASSERT_TRUE(VTLTest::writeFile(project.filePath(QStringLiteral("a.png")), "x"));
    // The file really exists, so a refusal of it comes from its place and not from its absence.
    ASSERT_TRUE(VTLTest::writeFile(outside.filePath(QStringLiteral("b.png")), "x"));
    // A link inside the project that leads outside it.
    ASSERT_TRUE(QFile::link(outside.path(), project.filePath(QStringLiteral("escape"))));

    // Nothing but the resources is allowed until a document registers its folders.
    VTLWebNetworkAccessManager::unregisterDocumentRoots(VTLWebTest::kTestRootsKey);
    VTLWebNetworkAccessManager manager;
    manager.addAllowedRoot(project.path());
    const QString p = project.path();
    // Each refused file URL defeats a simpler check. The `..` path starts with the project's path
    // but resolves to b.png in the neighbouring folder, `escape` does the same through the link,
    // and `-sibling` shares the project's path only as a string prefix. `missing/c.png` is allowed
    // although neither it nor its folder exists, so the decision must not depend on the file being
    // there.
    const struct { QString url; bool allowed; } cases[] = {
        {QUrl::fromLocalFile(p + QStringLiteral("/a.png")).toString(), true},
        {QUrl::fromLocalFile(p + QStringLiteral("/missing/c.png")).toString(), true},
        {QUrl::fromLocalFile(outside.filePath(QStringLiteral("b.png"))).toString(), false},
        {QStringLiteral("file://") + p + QStringLiteral("/../") + QFileInfo(outside.path()).fileName() + QStringLiteral("/b.png"), false},
        {QUrl::fromLocalFile(p + QStringLiteral("/escape/b.png")).toString(), false},
        {QUrl::fromLocalFile(p + QStringLiteral("-sibling/x.png")).toString(), false},
        {QUrl::fromLocalFile(QDir::temp().filePath(QStringLiteral("t.png"))).toString(), false},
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

    // The switch opens the loopback address alone: the same URL that was refused in the table now
    // passes, while another host stays refused.
    manager.setAllowsLoopbackForTesting(true);
    EXPECT_TRUE(manager.isURLAllowed(QUrl(QStringLiteral("http://127.0.0.1:8080/x.png"))));
    EXPECT_FALSE(manager.isURLAllowed(QUrl(QStringLiteral("http://example.invalid/x.png"))));

    // Process-wide roots apply to every manager.
    VTLWebNetworkAccessManager other;
    // `other` gets no roots of its own, so its answers below change only through the static calls.
    const QUrl outsideFile = QUrl::fromLocalFile(outside.filePath(QStringLiteral("b.png")));
    EXPECT_FALSE(other.isURLAllowed(outsideFile));
    VTLWebNetworkAccessManager::addDefaultAllowedRoot(outside.path());
    EXPECT_TRUE(other.isURLAllowed(outsideFile));
    VTLWebNetworkAccessManager::removeDefaultAllowedRoot(outside.path());
    EXPECT_FALSE(other.isURLAllowed(outsideFile));

    // Documents register their folders under their own key; a folder two documents share stays
    // until both are gone, and the root of the disk is never a root.
    VTLWebNetworkAccessManager::registerDocumentRoots(QStringLiteral("doc1"), {outside.path(), QStringLiteral("/")});
    VTLWebNetworkAccessManager::registerDocumentRoots(QStringLiteral("doc2"), {outside.path()});
    EXPECT_TRUE(other.isURLAllowed(outsideFile));
    // This would be allowed if the "/" passed for doc1 had been taken as a root, since every
    // absolute path lies under it.
    EXPECT_FALSE(other.isURLAllowed(QUrl::fromLocalFile(QStringLiteral("/etc/passwd"))));
    VTLWebNetworkAccessManager::unregisterDocumentRoots(QStringLiteral("doc1"));
    EXPECT_TRUE(other.isURLAllowed(outsideFile));
    VTLWebNetworkAccessManager::unregisterDocumentRoots(QStringLiteral("doc2"));
    EXPECT_FALSE(other.isURLAllowed(outsideFile));
    // Pairs with the unregistering of kTestRootsKey at the start, because the roots are shared by
    // the whole process.
    VTLWebTest::allowTemporaryFolder();
}

TEST(VTLWebNetworkAccessManager, LocalContentIsReadOnlyAndCarriesTheContentPolicy)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    VTLWebNetworkAccessManager manager;
    manager.addAllowedRoot(folder.path());
    const QString decoy = folder.filePath(QStringLiteral("decoy.txt"));
    const QString page = folder.filePath(QStringLiteral("page.html"));
    ASSERT_TRUE(VTLTest::writeFile(decoy, "original"));
    ASSERT_TRUE(VTLTest::writeFile(page, "<!DOCTYPE html><html><head><title>t</title></head></html>"));
    auto send = [&](const QByteArray& verb, const QString& path) {
        QNetworkRequest request(QUrl::fromLocalFile(path));
        // Verbs without a call of their own, here PATCH, go through sendCustomRequest.
        QNetworkReply* reply = verb == "GET" ? manager.get(request)
                               : verb == "HEAD" ? manager.head(request)
                               : verb == "PUT" ? manager.put(request, QByteArray("changed"))
                               : verb == "POST" ? manager.post(request, QByteArray("changed"))
                               : verb == "DELETE" ? manager.deleteResource(request)
                                                  : manager.sendCustomRequest(request, verb, QByteArray("changed"));
        // Replies finish asynchronously, so body, error and header are read only after this wait.
        EXPECT_TRUE(VTLTest::waitUntil([&] { return reply->isFinished(); }));
        const QByteArray body = reply->readAll();
        const bool ok = reply->error() == QNetworkReply::NoError;
        const QByteArray policy = reply->rawHeader("Content-Security-Policy");
        reply->deleteLater();
        return std::make_tuple(ok, body, policy);
    };
    // Each verb is tried on an existing file and on a missing one, which covers overwriting,
    // deleting and creating.
    for (const char* verb : {"PUT", "POST", "DELETE", "PATCH"}) {
        EXPECT_FALSE(std::get<0>(send(verb, decoy))) << verb;
        EXPECT_FALSE(std::get<0>(send(verb, folder.filePath(QStringLiteral("created.txt"))))) << verb;
    }
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("created.txt"))));
    // The body also proves that the refused verbs left the file alone: after a PUT it would read
    // "changed", and after a DELETE the GET would fail.
    const auto [ok, body, policy] = send("GET", decoy);
    EXPECT_TRUE(ok);
    EXPECT_EQ(body, QByteArray("original"));
    EXPECT_EQ(policy, VTLWebContentPolicy());
    // Local pages get the policy in the page itself, after the document type.
    const auto [pageOk, pageBody, pagePolicy] = send("GET", page);
    EXPECT_TRUE(pageOk);
    // The document type has to stay first, since markup in front of it would switch the page to
    // quirks mode.
    EXPECT_TRUE(pageBody.startsWith("<!DOCTYPE html>" + VTLWebContentPolicyMetaElement() + "<html>")) << pageBody.constData();
    EXPECT_TRUE(std::get<0>(send("HEAD", page)));
}

TEST(VTLWebNetworkAccessManager, PolicyElementGoesInFrontOfTheContentKeepingTheEncoding)
{
    const QByteArray meta = VTLWebContentPolicyMetaElement();
    // A byte order mark and white space before the document type stay in front, and its case does
    // not matter. A document type that is never closed counts as none, so the element goes to the
    // very start.
    const struct { QByteArray html; QByteArray expected; } cases[] = {
        {"<p>x</p>", meta + "<p>x</p>"},
        {"\xEF\xBB\xBF \n<!doctype html><p>", "\xEF\xBB\xBF \n<!doctype html>" + meta + "<p>"},
        {"<!DOCTYPE html", meta + "<!DOCTYPE html"},
        {"", meta},
    };
    for (const auto& c : cases) {
        // Set afresh for each case because the function may rewrite it.
        QString encoding = QStringLiteral("utf-8");
        EXPECT_EQ(VTLWebContentPolicyInsertedIntoHTML(c.html, &encoding), c.expected) << c.html.constData();
    }
    // UTF-16 cannot take ASCII bytes: the page becomes UTF-8.
    QString encoding = QStringLiteral("utf-16le");
    const QString text = QStringLiteral("<p>\u00e9</p>");
    // QString holds 16-bit units, hence the doubled size: the 8 units of this text give 16 bytes.
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), int(text.size() * 2));
    EXPECT_EQ(VTLWebContentPolicyInsertedIntoHTML(utf16, &encoding), meta + text.toUtf8());
    // The encoding must change along with the bytes, or the caller would decode UTF-8 as UTF-16.
    EXPECT_EQ(encoding, QStringLiteral("utf-8"));
}

TEST(VTLWebNetworkAccessManager, PageTextInLogLinesIsEscaped)
{
    // A raw line break would let page text start a log line of its own. The backslash is doubled
    // so that a literal \n in the text differs from an escaped line break.
    EXPECT_EQ(VTLWebLogEscaped(QStringLiteral("a\n[ERROR] forged\r\\\u2028\u202e")),
              QStringLiteral("a\\n[ERROR] forged\\r\\\\\\u2028\\u202e"));
    // 500 characters are kept by default, and the three dots come on top.
    EXPECT_EQ(VTLWebLogEscaped(QString(600, QLatin1Char('x'))).size(), 503);

    // Surrogates: a pair stays whole, also where the cut falls inside it; half a pair is escaped.
    const QString face = QString::fromUcs4(U"\U0001F600");
    struct Case
    {
        QString text;
        int maximumLength;
        QString expected;
    };
    // The face takes two units. With "ab" in front, a limit of 3 falls between its halves and
    // drops both, while 4 fits the whole text and adds no dots. A negative limit keeps nothing but
    // the dots.
    const Case cases[] = {
        {QStringLiteral("ab") + face, 3, QStringLiteral("ab...")},
        {QStringLiteral("ab") + face, 4, QStringLiteral("ab") + face},
        {QStringLiteral("a") + face + QStringLiteral("b"), 3, QStringLiteral("a") + face + QStringLiteral("...")},
        {QStringLiteral("a") + face.at(0) + QStringLiteral("b"), 10, QStringLiteral("a\\ud83db")},
        {face.at(1) + QStringLiteral("a"), 10, QStringLiteral("\\ude00a")},
        {QString::fromUcs4(U"x\U000E0041y"), 10, QStringLiteral("x\\u{e0041}y")},
        {QStringLiteral("abc"), -1, QStringLiteral("...")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTLWebLogEscaped(c.text, c.maximumLength), c.expected) << qPrintable(c.expected);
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
    // This address has a live server behind it, so a request that slipped through would show up in
    // its connection count.
    const QUrl loopback = server.url(QStringLiteral("x.png"));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral("<html><body><img id='r' src='http://example.invalid/x.png'>"
                                                          "<img src='%1'></body></html>").arg(loopback.toString())));
    // The checks below look for things that did not happen, and would pass too early if the page
    // were still loading.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return allLoaded; }));
    EXPECT_TRUE(refused.contains(QUrl(QStringLiteral("http://example.invalid/x.png"))));
    EXPECT_TRUE(refused.contains(loopback));
    // The image did not load, and the loopback server never saw a connection.
    EXPECT_EQ(view.domDocument().elementById(QStringLiteral("r")).property(QStringLiteral("naturalWidth")).toInt(), 0);
    EXPECT_EQ(server.connections, 0);
    // Sockets would bypass the policy: page scripts do not get them.
    EXPECT_EQ(view.mainFrame()->evaluateJavaScript(QStringLiteral("typeof WebSocket")).toString(), QStringLiteral("undefined"));
}
