// Foreign page code runs in the rendering helper: ordinary pages come back as snapshots, hostile
// ones (endless loops, deep nesting, huge styles, huge allocations, network attempts) end the
// helper or are refused by it, and the editor's own event loop never waits for them.
#include "VTLWebLoopbackServer.h"
#include "VTLWebTestSupport.h"
#include "web/VTLWebForeignContentProtocol.h"
#include "web/VTLWebForeignContentRenderer.h"
#include "foundation/VTLNotifications.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <optional>
#include <unistd.h>

namespace {

struct ForeignRendererFixture : ::testing::Test
{
    ForeignRendererFixture() { VTLWebForeignContentRenderer::setHelperProgramPath(QStringLiteral(VTL_RENDER_HELPER_PATH)); }

    VTLWebForeignContentRenderer renderer;

    // Renders and waits for the answer (event-loop wait with a deadline).
    std::optional<VTLWebForeignContentResult> renderAndWait(const QByteArray& html, QSize size = QSize(60, 40), int timeoutMs = 10000,
                                                            const QString& key = QString())
    {
        std::optional<VTLWebForeignContentResult> answer;
        renderer.render(key, {html, size, {}, {}}, [&](const VTLWebForeignContentResult& result) { answer = result; });
        VTLTest::waitUntil([&] { return answer.has_value(); }, timeoutMs);
        return answer;
    }
};

const QByteArray kCanvasWidget = "<!DOCTYPE html><body style='margin:0'><canvas id='c' width='60' height='40'></canvas><script>"
                                 "var g = document.getElementById('c').getContext('2d');"
                                 "g.fillStyle = 'rgb(255,0,0)'; g.fillRect(0, 0, 30, 40);"
                                 "g.fillStyle = 'rgb(0,0,255)'; g.fillRect(30, 0, 30, 40);</script></body>";

bool processIsGone(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) != 0;
}

}  // namespace

TEST_F(ForeignRendererFixture, ACanvasWidgetComesBackAsItsSnapshotAndTheHelperIsReused)
{
    const auto first = renderAndWait(kCanvasWidget);
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->status, VTLWebForeignContentResult::Status::Rendered);
    ASSERT_EQ(first->image.size(), QSize(60, 40));
    EXPECT_EQ(first->image.pixelColor(10, 20), QColor(255, 0, 0));
    EXPECT_EQ(first->image.pixelColor(50, 20), QColor(0, 0, 255));
    const qint64 pid = renderer.helperProcessId();
    EXPECT_GT(pid, 0);
    // It leads a session of its own: no terminal of the editor's for a page's code to write into.
    EXPECT_EQ(::getsid(pid_t(pid)), pid_t(pid));
    EXPECT_NE(::getsid(pid_t(pid)), ::getsid(0));

    // A warm helper answers (its reuse is checked by its process below; the bound only catches a
    // wait for the deadline, since a loaded machine stretches the answer); the same page again
    // comes from the cache.
    QElapsedTimer clock;
    clock.start();
    const auto second = renderAndWait(kCanvasWidget + "<!-- changed -->");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->status, VTLWebForeignContentResult::Status::Rendered);
    EXPECT_LT(clock.elapsed(), kVTLForeignContentDeadlineMilliseconds);
    const int sent = renderer.pagesSentCount();
    EXPECT_TRUE(renderAndWait(kCanvasWidget).has_value());
    EXPECT_EQ(renderer.pagesSentCount(), sent);
    EXPECT_EQ(renderer.helperProcessId(), pid);
    EXPECT_EQ(renderer.helperStartCount(), 1);
}

TEST_F(ForeignRendererFixture, AnEndlessLoopNeverStallsTheEditorAndEndsTheHelperAtTheDeadline)
{
    ASSERT_TRUE(renderAndWait(kCanvasWidget).has_value());  // a warm helper, so only the loop is timed
    const qint64 pid = renderer.helperProcessId();
    // The main loop's latency: the gaps between ticks of a 5 ms timer, less the time the thread
    // waited for a processor meanwhile (the machine's load, not the editor's doing). A wait for
    // the helper would last until the deadline; a loaded machine may still stall the process now
    // and then, so the 99th percentile is held to 50 ms and the worst gap to well below the deadline.
    QElapsedTimer clock, tick;
    QList<qint64> gaps;
    qint64 waited = VTLTest::runQueueWaitMicroseconds();
    const qint64 waitedAtStart = waited;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 wall = tick.restart();
        const qint64 nowWaited = VTLTest::runQueueWaitMicroseconds();
        gaps.append(wall - (nowWaited - waited) / 1000);
        waited = nowWaited;
    });
    std::optional<VTLWebForeignContentResult> answer;
    clock.start();
    tick.start();
    probe.start();
    renderer.render(QString(), {"<script>while (true) {}</script>", QSize(50, 50), {}, {}},
                    [&](const VTLWebForeignContentResult& result) { answer = result; });
    // The wait is long; the deadline itself is held by the elapsed check below.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return answer.has_value(); }, kVTLForeignContentDeadlineMilliseconds + 30000));
    // Less the time the thread waited for a processor meanwhile, as for the gaps below; a loaded
    // machine also slows the helper's start and its stop, hence the second of slack beyond that.
    const qint64 elapsed = clock.elapsed() - (VTLTest::runQueueWaitMicroseconds() - waitedAtStart) / 1000;
    probe.stop();
    EXPECT_EQ(answer->status, VTLWebForeignContentResult::Status::DidNotFinish);
    EXPECT_LT(elapsed, kVTLForeignContentDeadlineMilliseconds + 2000);
    ASSERT_GT(gaps.size(), 100);
    std::sort(gaps.begin(), gaps.end());
    EXPECT_LT(gaps.at(gaps.size() * 99 / 100), 50);
    // A wait for the helper would last the whole deadline; a loaded machine has stalled the
    // process for just over a second now and then.
    EXPECT_LT(gaps.last(), kVTLForeignContentDeadlineMilliseconds * 2 / 3);
    EXPECT_TRUE(VTLTest::waitUntil([&] { return processIsGone(pid); }, 10000));

    // The loop is remembered (not run again); a new page gets a new helper.
    const auto again = renderAndWait("<script>while (true) {}</script>", QSize(50, 50), 1000);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->status, VTLWebForeignContentResult::Status::DidNotFinish);
    const auto after = renderAndWait(kCanvasWidget + "<!-- after the loop -->");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->status, VTLWebForeignContentResult::Status::Rendered);
    EXPECT_EQ(renderer.helperStartCount(), 2);
}

TEST_F(ForeignRendererFixture, PagesThatExhaustTheEngineEndInTheHelperNotInTheEditor)
{
    const QByteArray nestedMarkup = QByteArray("<div>").repeated(100000) + "x" + QByteArray("</div>").repeated(100000);
    const QByteArray hugeStyle = "<div style='width:10px;" + QByteArray("color:red;").repeated(5 * 1024 * 1024) + "'>x</div>";
    const struct
    {
        const char* name;
        QByteArray html;
        bool mayRender;  // the engine may cope within the limits
    } pages[] = {
        // Overflows the engine's stack while the page loads: the helper crashes.
        {"nesting by script", "<script>var e = document.body || document.documentElement;"
                              "for (var i = 0; i < 15000; i++) { var d = document.createElement('div'); e.appendChild(d); e = d; }"
                              "</script>", false},
        // Parsed for far longer than the deadline, or ends the helper.
        {"nested markup", nestedMarkup, true},
        {"50 MB inline style", hugeStyle, true},
        // Each typed array past the limit is refused with an exception; the page may then render.
        {"4 GB of typed arrays", "<script>var a = []; for (var i = 0; i < 64; i++) a.push(new Uint8Array(64 * 1024 * 1024));"
                                 "</script>", true},
        // Objects until the engine cannot allocate: the limit ends the helper (or the deadline does).
        {"objects without end", "<script>var a = []; while (true) a.push({x: new Array(1000)});</script>", false},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        // The answer is bounded by four deadlines of the clock after the request is written; a
        // loaded machine adds the helper's start and the writing of 50 MB before that.
        const auto answer = renderAndWait(page.html, QSize(60, 40), 60000);
        ASSERT_TRUE(answer.has_value());
        if (!page.mayRender)
            EXPECT_EQ(answer->status, VTLWebForeignContentResult::Status::DidNotFinish);
        else
            EXPECT_NE(answer->status, VTLWebForeignContentResult::Status::Unavailable);
        // Whatever became of the helper, the next ordinary page renders.
        const auto next = renderAndWait(kCanvasWidget + QByteArray(page.name), QSize(60, 40), 30000);
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(next->status, VTLWebForeignContentResult::Status::Rendered);
    }
}

TEST_F(ForeignRendererFixture, NoScriptOfANestedFrameReachesTheNetworkOrWritesAFile)
{
    VTLWebLoopbackServer server;
    QString base = server.url(QString()).toString();
    base.chop(1);
    QString socket = base;
    socket.replace(QLatin1String("http:"), QLatin1String("ws:"));
    QTemporaryDir folder;
    ASSERT_TRUE(VTLTest::writeFile(folder.filePath(QStringLiteral("decoy.txt")), "original"));
    const QString decoy = QUrl::fromLocalFile(folder.filePath(QStringLiteral("decoy.txt"))).toString();
    const QString attempts =
        QStringLiteral("function t(f) { try { f(); } catch (e) {} }"
                       "t(function () { new WebSocket('%2'); });"
                       "t(function () { var x = new XMLHttpRequest(); x.open('GET', '%1/xhr'); x.send(); });"
                       "t(function () { fetch('%1/fetch'); });"
                       "t(function () { new EventSource('%1/events'); });"
                       "t(function () { var x = new XMLHttpRequest(); x.open('PUT', '%3'); x.send('changed'); });"
                       "t(function () { localStorage.setItem('a', 'b'); });"
                       "t(function () { indexedDB.open('x'); });"
                       "t(function () { document.cookie = 'a=b'; });")
            .arg(base, socket, decoy);
    const QString worker = QStringLiteral("t(function () { var w = new Worker(URL.createObjectURL(new Blob([\"%1\"]))); });")
                               .arg(QString(attempts).replace(QLatin1Char('"'), QLatin1String("\\\"")));
    // The frame tells the page when its attempts have run; the page then paints itself green, so
    // the snapshot shows that the attempts were made.
    const QString frame = QStringLiteral("<script>") + attempts + worker + QStringLiteral("parent.postMessage('ran', '*');</script>");
    // The attempts run in a nested frame of the page's own (srcdoc); a data: frame is refused.
    const QByteArray html = "<body style='margin:0'><iframe srcdoc=\"" + frame.toHtmlEscaped().toUtf8()
                            + "\"></iframe><iframe src='data:text/html;base64," + frame.toUtf8().toBase64()
                            + "'></iframe><script>" + attempts.toUtf8()
                            + "window.addEventListener('message', function () { document.body.style.background = 'rgb(0,255,0)'; });"
                              "</script></body>";
    std::optional<VTLWebForeignContentResult> answer;
    renderer.render(QString(), {html, QSize(80, 60), QUrl::fromLocalFile(folder.path() + QLatin1Char('/')), {folder.path()}},
                    [&](const VTLWebForeignContentResult& result) { answer = result; });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return answer.has_value(); }, 10000));
    ASSERT_EQ(answer->status, VTLWebForeignContentResult::Status::Rendered);
    EXPECT_EQ(answer->image.pixelColor(79, 59), QColor(0, 255, 0));
    // A connection, had one been opened, would have arrived by now or within this wait.
    VTLTest::waitUntil([&] { return server.connections > 0; }, 300);
    EXPECT_EQ(server.connections, 0);
    QFile file(folder.filePath(QStringLiteral("decoy.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("original"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{QStringLiteral("decoy.txt")});
}

TEST_F(ForeignRendererFixture, TenWidgetsShareOneHelperAndEachPageLoadsOnce)
{
    int answered = 0;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 10; ++i) {
            const QByteArray html = kCanvasWidget + "<!--" + QByteArray::number(i) + "-->";
            renderer.render(QStringLiteral("box-%1").arg(i), {html, QSize(60, 40), {}, {}},
                            [&](const VTLWebForeignContentResult& result) {
                                answered += result.status == VTLWebForeignContentResult::Status::Rendered;
                            });
        }
    // A box that changes twice while it waits is rendered once, with its last page.
    int lastAnswers = 0;
    renderer.render(QStringLiteral("box-changing"), {kCanvasWidget + "<!--a-->", QSize(60, 40), {}, {}},
                    [&](const VTLWebForeignContentResult&) { ++lastAnswers; });
    renderer.render(QStringLiteral("box-changing"), {kCanvasWidget + "<!--b-->", QSize(60, 40), {}, {}},
                    [&](const VTLWebForeignContentResult&) { ++lastAnswers; });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return answered == 20 && lastAnswers == 2; }, 20000)) << answered;
    EXPECT_EQ(renderer.helperStartCount(), 1);
    EXPECT_EQ(renderer.pagesSentCount(), 11);
}

TEST_F(ForeignRendererFixture, CodeTooLargeToSendIsNotRenderedAndRemembered)
{
    const QByteArray huge(kVTLForeignContentMaximumHTMLBytes + 1, ' ');
    const auto answer = renderAndWait(huge, QSize(10, 10), 2000);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, VTLWebForeignContentResult::Status::DidNotFinish);
    VTLWebForeignContentResult cached;
    ASSERT_TRUE(renderer.cachedResult({huge, QSize(10, 10), {}, {}}, &cached));
    EXPECT_EQ(cached.status, VTLWebForeignContentResult::Status::DidNotFinish);
    EXPECT_EQ(renderer.pagesSentCount(), 0);
    EXPECT_EQ(renderer.helperStartCount(), 0);
}

namespace {

// A stand-in helper: a shell script that says it is ready, waits for a request and then behaves
// as `afterRequest` says, the rest of the request unread.
struct StandInHelper
{
    QTemporaryDir folder;
    QString path;
    explicit StandInHelper(const QByteArray& afterRequest)
    {
        path = folder.filePath(QStringLiteral("stand-in"));
        QFile script(path);
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/bash\nprintf '\\x00\\x00\\x00\\x01\\x01'\ndd bs=1 count=4 of=/dev/null 2>/dev/null\n" + afterRequest + "\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        VTLWebForeignContentRenderer::setHelperProgramPath(path);
    }
};

// Answers "failed" to the request's ticket (after its kind byte).
const QByteArray kFailedPage = R"({ printf '\x00\x00\x00\x09\x03'; dd bs=1 skip=1 count=8 2>/dev/null; })";

}  // namespace

TEST_F(ForeignRendererFixture, AHelperThatAnswersInPartOrTricklesIsStoppedAndTheNextWidgetRenders)
{
    const struct
    {
        const char* name;
        QByteArray behaviour;
    } cases[] = {
        {"three bytes of a header", R"(printf '\x00\x00\x00'; exec sleep 600)"},
        // A whole header for a 60 x 40 snapshot, then a byte every 200 ms.
        {"a trickle", R"(printf '\x00\x00\x25\x91\x02'; while :; do printf '\x00'; sleep 0.2; done)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInHelper standIn(c.behaviour);
        VTLWebForeignContentRenderer slow;
        std::optional<VTLWebForeignContentResult> answer;
        const auto ask = [&](const QByteArray& html) {
            answer.reset();
            slow.render(QString(), {html, QSize(60, 40), {}, {}}, [&](const VTLWebForeignContentResult& result) { answer = result; });
        };
        ask(kCanvasWidget);
        ASSERT_TRUE(VTLTest::waitUntil([&] { return slow.helperProcessId() > 0; }, 10000));
        const qint64 pid = slow.helperProcessId();
        // Without a bound on the answer the page waited forever; a loaded machine gets slack.
        ASSERT_TRUE(VTLTest::waitUntil([&] { return answer.has_value(); }, kVTLForeignContentAnswerMilliseconds + 15000));
        EXPECT_EQ(answer->status, VTLWebForeignContentResult::Status::DidNotFinish);
        EXPECT_TRUE(VTLTest::waitUntil([&] { return processIsGone(pid); }, 10000));

        // The next widget gets a helper of its own and renders.
        VTLWebForeignContentRenderer::setHelperProgramPath(QStringLiteral(VTL_RENDER_HELPER_PATH));
        ask(kCanvasWidget + "<!-- next -->");
        ASSERT_TRUE(VTLTest::waitUntil([&] { return answer.has_value(); }, 30000));
        EXPECT_EQ(answer->status, VTLWebForeignContentResult::Status::Rendered);
        EXPECT_EQ(slow.helperStartCount(), 2);
    }
}

TEST_F(ForeignRendererFixture, IdleHelpersAreStoppedWhenTheyWorkWhenLeftOrWhenAProjectCloses)
{
    // Answers, then spins: stopped by its processor time while idle, though the idle limit is far off.
    {
        StandInHelper standIn(kFailedPage + "\nwhile :; do :; done");
        const auto answer = renderAndWait(kCanvasWidget, QSize(60, 40), 15000);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->status, VTLWebForeignContentResult::Status::DidNotFinish);
        const qint64 pid = renderer.helperProcessId();
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(VTLTest::waitUntil([&] { return processIsGone(pid); }, 20000));
        EXPECT_EQ(renderer.helperProcessId(), 0);
    }
    // Answers, then rests: kept while the limit has not passed, stopped when a project closes.
    {
        StandInHelper standIn(kFailedPage + "\nexec sleep 600");
        VTLWebForeignContentRenderer resting;
        std::optional<VTLWebForeignContentResult> answer;
        resting.render(QString(), {kCanvasWidget, QSize(60, 40), {}, {}}, [&](const VTLWebForeignContentResult& result) { answer = result; });
        ASSERT_TRUE(VTLTest::waitUntil([&] { return answer.has_value(); }, 15000));
        const qint64 pid = resting.helperProcessId();
        ASSERT_GT(pid, 0);
        EXPECT_FALSE(processIsGone(pid));
        VTLNotificationCenter::defaultCenter().post(VTLDocumentWillCloseNotification, this);
        EXPECT_TRUE(VTLTest::waitUntil([&] { return processIsGone(pid); }, 10000));

        // The next page starts another, which goes once left idle past the limit.
        resting.setIdleLimit(300);
        answer.reset();
        resting.render(QString(), {kCanvasWidget + "<!-- again -->", QSize(60, 40), {}, {}},
                       [&](const VTLWebForeignContentResult& result) { answer = result; });
        ASSERT_TRUE(VTLTest::waitUntil([&] { return answer.has_value() && resting.helperProcessId() > 0; }, 15000));
        const qint64 second = resting.helperProcessId();
        EXPECT_NE(second, pid);
        EXPECT_TRUE(VTLTest::waitUntil([&] { return processIsGone(second); }, 10000));
        EXPECT_EQ(resting.helperStartCount(), 2);
    }
}

TEST(VTLWebForeignContentRenderer, AMissingHelperAnswersUnavailable)
{
    VTLWebForeignContentRenderer::setHelperProgramPath(QStringLiteral("/nonexistent/vantolo-render"));
    VTLWebForeignContentRenderer renderer;
    std::optional<VTLWebForeignContentResult> answer;
    renderer.render(QString(), {kCanvasWidget, QSize(10, 10), {}, {}}, [&](const VTLWebForeignContentResult& result) { answer = result; });
    EXPECT_FALSE(answer.has_value());  // never inside render()
    ASSERT_TRUE(VTLTest::waitUntil([&] { return answer.has_value(); }, 2000));
    EXPECT_EQ(answer->status, VTLWebForeignContentResult::Status::Unavailable);
    // Askers that ask again at once (a box shown again) get the same answer without a new start.
    VTLWebForeignContentResult cached;
    ASSERT_TRUE(renderer.cachedResult({"<p>other</p>", QSize(10, 10), {}, {}}, &cached));
    EXPECT_EQ(cached.status, VTLWebForeignContentResult::Status::Unavailable);
    answer.reset();
    renderer.render(QString(), {"<p>other</p>", QSize(10, 10), {}, {}}, [&](const VTLWebForeignContentResult& result) { answer = result; });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return answer.has_value(); }, 2000));
    EXPECT_EQ(answer->status, VTLWebForeignContentResult::Status::Unavailable);
    EXPECT_EQ(renderer.helperStartCount(), 1);
}

TEST(VTLWebForeignContentProtocol, AnswersAreCheckedAgainstTheirLimits)
{
    // A whole snapshot round-trips; the pixels stay.
    QImage image(3, 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(10, 20, 30));
    QByteArray frame = VTLForeignContentEncodeSnapshot(7, image);
    VTLForeignContentFrameReader reader(kVTLForeignContentMaximumAnswerBytes);
    reader.append(frame.left(5));
    QByteArray payload;
    EXPECT_FALSE(reader.takeFrame(&payload));
    reader.append(frame.mid(5));
    ASSERT_TRUE(reader.takeFrame(&payload));
    const auto answer = VTLForeignContentDecodeAnswer(payload);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->ticket, 7u);
    EXPECT_EQ(answer->image.pixelColor(2, 1), QColor(10, 20, 30));
    // A frame made again in the memory of earlier ones, larger and smaller, is the fresh one.
    QByteArray kept;
    QImage larger(9, 4, QImage::Format_ARGB32_Premultiplied);
    larger.fill(Qt::red);
    VTLForeignContentEncodeSnapshotInto(kept, 3, larger);
    EXPECT_EQ(kept, VTLForeignContentEncodeSnapshot(3, larger));
    VTLForeignContentEncodeSnapshotInto(kept, 7, image);
    EXPECT_EQ(kept, frame);

    const auto u32 = [](quint32 v) {
        return QByteArray(1, char(v >> 24)) + char((v >> 16) & 0xff) + char((v >> 8) & 0xff) + char(v & 0xff);
    };
    const QByteArray ticket = QByteArray(7, '\0') + char(1);
    const struct
    {
        const char* name;
        QByteArray payload;
    } broken[] = {
        {"empty", QByteArray()},
        {"unknown kind", QByteArray(1, char(9)) + ticket},
        {"ready with a tail", QByteArray(1, char(1)) + 'x'},
        {"short ticket", QByteArray(1, char(3)) + "abc"},
        {"pixels missing", QByteArray(1, char(2)) + ticket + u32(2) + u32(2) + QByteArray(15, 'x')},
        {"pixels over", QByteArray(1, char(2)) + ticket + u32(2) + u32(2) + QByteArray(17, 'x')},
        {"zero width", QByteArray(1, char(2)) + ticket + u32(0) + u32(2)},
        {"too wide", QByteArray(1, char(2)) + ticket + u32(kVTLForeignContentMaximumSide + 1) + u32(1)},
        {"size overflow", QByteArray(1, char(2)) + ticket + u32(0xffffffffu) + u32(0xffffffffu)},
    };
    for (const auto& c : broken)
        EXPECT_FALSE(VTLForeignContentDecodeAnswer(c.payload).has_value()) << c.name;

    // A length over the limit breaks the stream before anything is buffered.
    VTLForeignContentFrameReader small(16);
    small.append(u32(17) + QByteArray(17, 'x'));
    EXPECT_FALSE(small.takeFrame(&payload));
    EXPECT_TRUE(small.isBroken());

    // Requests round-trip; a request over its size limits is refused by the helper's decoder.
    VTLForeignContentRequest request{5, QSize(20, 10), QUrl(QStringLiteral("file:///tmp/a/")), {QStringLiteral("/tmp/a")}, "<p>x</p>"};
    request.mode = VTLForeignContentMode::Document;
    QByteArray encoded = VTLForeignContentEncodeRequest(request);
    const auto decoded = VTLForeignContentDecodeRequest(encoded.mid(4));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->html, request.html);
    EXPECT_EQ(decoded->readableRoots, request.readableRoots);
    EXPECT_EQ(decoded->baseURL, request.baseURL);
    EXPECT_EQ(decoded->mode, VTLForeignContentMode::Document);
    QByteArray unknownMode = encoded.mid(4);
    unknownMode[unknownMode.size() - 1] = char(2);
    EXPECT_FALSE(VTLForeignContentDecodeRequest(unknownMode).has_value());
    request.size = QSize(kVTLForeignContentMaximumSide + 1, 1);
    EXPECT_FALSE(VTLForeignContentDecodeRequest(VTLForeignContentEncodeRequest(request).mid(4)).has_value());
    EXPECT_FALSE(VTLForeignContentDecodeRequest(encoded.mid(4).chopped(1)).has_value());
}
