// Pages as an attacker writes them: every way a page script, frame or worker could reach the
// network or write a file, against a loopback listener that must see no connection and a decoy
// file that must stay as it was.
#include "VTLWebLoopbackServer.h"
#include "VTLWebTestSupport.h"
#include "foundation/VTLLog.h"
#include "web/VTLWebContentPolicy.h"
#include "web/VTLWebLogEscaped.h"
#include "web/VTLWebNetworkAccessManager.h"

#include <gtest/gtest.h>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QWebFrame>

namespace {

// Tries every connection a script can open; reports "done" to whoever listens.
QString attempts(const QString& server, const QString& socket)
{
    return QStringLiteral(
               "function vtlTry(f) { try { f(); } catch (e) { } }"
               "vtlTry(function () { new WebSocket('%2'); });"
               "vtlTry(function () { var x = new XMLHttpRequest(); x.open('GET', '%1/xhr'); x.send(); });"
               "vtlTry(function () { new EventSource('%1/events'); });"
               "vtlTry(function () { navigator.sendBeacon('%1/beacon', 'x'); });"
               "vtlTry(function () { fetch('%1/fetch'); });"
               "vtlTry(function () { importScripts('%1/import.js'); });")
        .arg(server, socket);
}

struct VectorFixture
{
    QTemporaryDir folder;
    VTLWebLoopbackServer server;
    QString base;
    QString socket;

    VectorFixture()
    {
        base = server.url(QString()).toString();
        base.chop(1);
        socket = base;
        socket.replace(QLatin1String("http:"), QLatin1String("ws:"));
        VTLWebNetworkAccessManager::registerDocumentRoots(QStringLiteral("vectors"), {folder.path()});
        write(QStringLiteral("decoy.txt"), "original");
        const QString worker = attempts(base, socket) + QStringLiteral("postMessage('done');");
        write(QStringLiteral("worker.js"), worker.toUtf8());
        // The frame page: its own attempts and a worker of its own, then it reports to the parent.
        write(QStringLiteral("frame.html"),
              (QStringLiteral("<html><body><script>") + attempts(base, socket)
               + QStringLiteral("function report() { parent.postMessage('done', '*'); }"
                                "try { var w = new Worker('worker.js'); w.onmessage = report; w.onerror = report; }"
                                " catch (e) { report(); }</script></body></html>"))
                  .toUtf8());
    }
    ~VectorFixture() { VTLWebNetworkAccessManager::unregisterDocumentRoots(QStringLiteral("vectors")); }

    void write(const QString& name, const QByteArray& bytes) { ASSERT_TRUE(VTLTest::writeFile(folder.filePath(name), bytes)); }

    // The main page: attempts, loads of every kind, a same-origin and a sandboxed frame, a blank
    // frame driven by the parent, a file worker, a blob worker, writes to the decoy, a form, a
    // window, a refresh. window.vtlDone counts the reports of frames and workers (four).
    QString mainPage() const
    {
        const QString decoy = QUrl::fromLocalFile(folder.filePath(QStringLiteral("decoy.txt"))).toString();
        return QStringLiteral(
                   "<!DOCTYPE html><html><head>"
                   "<link rel='stylesheet' href='%1/style.css'>"
                   "<style>@font-face { font-family: x; src: url(%1/font.woff); } body { font-family: x; background: url(%1/bg.png); }</style>"
                   "</head><body><img src='%1/img.png'>"
                   "<iframe srcdoc=\"<meta http-equiv='refresh' content='0; url=%1/refresh'>\"></iframe>"
                   "<iframe id='form' srcdoc=\"<form id='f' method='post' action='%1/form'><input name='a' value='b'></form>"
                   "<script>document.getElementById('f').submit();</script>\"></iframe>"
                   "<iframe src='frame.html'></iframe>"
                   "<iframe sandbox='allow-scripts' src='frame.html'></iframe>"
                   "<iframe id='blank'></iframe>"
                   "<script>window.vtlDone = 0;"
                   "window.addEventListener('message', function () { window.vtlDone++; });"
                   "%3"
                   "var bw = new Blob([\"%4 postMessage('done');\"], {type: 'text/javascript'});"
                   "[new Worker('worker.js'), new Worker(URL.createObjectURL(bw))].forEach(function (w) {"
                   "  w.onmessage = function () { window.vtlDone++; }; w.onerror = function () { window.vtlDone++; }; });"
                   "var bf = document.getElementById('blank').contentWindow;"
                   "vtlTry.call(null, function () { bf.eval(%5); });"
                   "['PUT', 'POST', 'DELETE'].forEach(function (m) { vtlTry(function () {"
                   "  var x = new XMLHttpRequest(); x.open(m, '%2'); x.send('changed'); }); });"
                   "vtlTry(function () { window.open('%1/open'); });"
                   "</script></body></html>")
            .arg(base, decoy, attempts(base, socket), attempts(base, socket).replace(QLatin1Char('\''), QLatin1String("\\'")),
                 QStringLiteral("vtlTry.toString() + ';' + ") + QLatin1Char('"') + attempts(base, socket).replace(QLatin1Char('\''), QLatin1String("\\'")).replace(QLatin1Char('"'), QLatin1String("\\\"")) + QLatin1Char('"'));
    }
};

} // namespace

TEST(VTLWebContentPolicy, NoScriptOfAnyFrameOrWorkerReachesTheNetworkOrWritesAFile)
{
    QStringList log;
    VTLSystemLogSetHandler([&](const QString& line) { log << line; });
    VectorFixture f;
    // The page from a file (policy as a response header) and from memory (policy in the page).
    for (const bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile ? "file" : "memory");
        log.clear();
        VTLWebView view(QRect(0, 0, 400, 300));
        const QString page = f.mainPage();
        if (fromFile) {
            f.write(QStringLiteral("main.html"), page.toUtf8());
            view.loadHTMLFromPath(f.folder.filePath(QStringLiteral("main.html")));
        } else {
            view.loadVTLWebkitContent(VTLWebkitContent::create(page.toUtf8(), QStringLiteral("text/html"), QStringLiteral("utf-8"),
                                                               QUrl::fromLocalFile(f.folder.path() + QLatin1Char('/'))));
        }
        EXPECT_TRUE(VTLTest::waitUntil([&] {
            return view.mainFrame()->evaluateJavaScript(QStringLiteral("window.vtlDone")).toInt() >= 4;
        }, 10000)) << view.mainFrame()->evaluateJavaScript(QStringLiteral("window.vtlDone")).toInt();
        // A connection, had one been opened, would arrive within this turn of the loop.
        VTLTest::waitUntil([&] { return f.server.connections > 0; }, 300);
        EXPECT_EQ(f.server.connections, 0);
        // The policy element is gone from the page once parsed: it is no part of what is saved.
        EXPECT_FALSE(view.htmlStringWithOptions().contains(QLatin1String(kVTLWebContentPolicyMarkerAttribute)));
        QFile decoy(f.folder.filePath(QStringLiteral("decoy.txt")));
        ASSERT_TRUE(decoy.open(QIODevice::ReadOnly));
        EXPECT_EQ(decoy.readAll(), QByteArray("original"));
        // Each refused request is logged once (four workers import, the rest is the page's).
        for (const QString& name : {QStringLiteral("style.css"), QStringLiteral("img.png"), QStringLiteral("bg.png"),
                                    QStringLiteral("font.woff"), QStringLiteral("form"), QStringLiteral("refresh")})
            EXPECT_EQ(log.filter(QStringLiteral("/") + name).size(), 1) << name.toStdString();
        // Connections were stopped by the page's policy before they reached the network access,
        // and the policy's refusals in the page's frames are logged.
        for (const QString& name : {QStringLiteral("xhr"), QStringLiteral("events"), QStringLiteral("beacon"), QStringLiteral("fetch")})
            EXPECT_TRUE(log.filter(QStringLiteral("refused GET")).filter(QStringLiteral("/") + name).isEmpty()) << name.toStdString();
        EXPECT_FALSE(log.filter(QStringLiteral("content policy refused")).isEmpty());
    }
    VTLSystemLogSetHandler(nullptr);
}
