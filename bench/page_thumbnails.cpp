// What a user waits for when a project's page thumbnails are made: 500 magazine pages (a text of
// their own in a chain of two columns, a photograph, a coloured shape) through the document's page thumbnail manager with a cold cache, as the
// structure list asks for them, against a reference doing the same work the plain way: each
// page's HTML made as the manager makes it, then loaded into one offscreen web page of the page's
// size in this process and drawn scaled to 384 points, one page after another. Same process, same run.
//
// Prints both times and their ratio (goal at most 1.0), a warm run answered from the disk cache by
// a new manager over the reference (goal at most 0.1), and the longest main-thread stall of the
// managed run, measured by a 16 ms timer (goal at most 16 ms).
//
// Neither run is billed for the other's leftovers: before each timed run the process settles
// (deferred deletes handled, then events handled until this process's other threads, the web
// engine's memory release and collector among them, stay idle for a while), so the reference
// page's teardown does not land in the managed run. The order of the two runs can be swapped to
// check that it does not matter; run both orders alternately when comparing builds.
//
//   vtl_bench_page_thumbnails [pages [managed-first]]      (default 500, reference first)
//   VTL_BENCH_STALL_STACKS=1 adds the main thread's stacks during its stalls (standard error)
#include "common/VTLBenchEditorStartUp.h"
#include "common/VTLBenchSupport.h"
#include "../tests/common/VTLMagazinePages.h"

#include "assets/VTLAssetServices.h"
#include "assets/VTLPageThumbnailRendering.h"
#include "content/VTLArticle.h"
#include "content/VTLContentBox.h"
#include "content/VTLContentConstants.h"
#include "content/VTLPage.h"
#include "content/VTLRessort.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocumentController.h"
#include "model/VTLMagazineDocument.h"
#include "text/VTLContentTextFlowLayout.h"
#include "text/VTLTextClasses.h"
#include "web/VTLHTMLEmitter.h"
#include "web/VTLHTMLExportServices.h"
#include "web/VTLWebEngineProcess.h"
#include "web/VTLWebForeignContentRenderer.h"
#include "web/VTLWebkitContent.h"

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QWebPage>

#include <cstdio>
#include <ctime>
#include <atomic>
#include <chrono>
#include <csignal>
#include <execinfo.h>
#include <thread>
#include <unistd.h>
#include <sys/syscall.h>

namespace {

void pageThumbnailsBenchTurnUntil(const std::function<bool()>& done)
{
    QTimer wake;
    wake.start(2);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Time the calling thread has been runnable without a processor, in microseconds (0 where unknown).
qint64 pageThumbnailsBenchProcessorWaitMicroseconds()
{
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    const QList<QByteArray> numbers = stat.open(QIODevice::ReadOnly) ? stat.readAll().split(' ') : QList<QByteArray>();
    return numbers.size() > 1 ? numbers[1].toLongLong() / 1000 : 0;
}

double pageThumbnailsBenchThreadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Processor time of this process's threads other than the calling one, in microseconds, by
// thread name.
QMap<QByteArray, qint64> pageThumbnailsBenchOtherThreadsByName()
{
    const QString self = QString::number(long(syscall(SYS_gettid)));
    QMap<QByteArray, qint64> byName;
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString& thread : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (thread == self)
            continue;
        QFile stat(tasks + QLatin1Char('/') + thread + QStringLiteral("/schedstat"));
        QFile name(tasks + QLatin1Char('/') + thread + QStringLiteral("/comm"));
        if (stat.open(QIODevice::ReadOnly) && name.open(QIODevice::ReadOnly))
            byName[name.readAll().trimmed()] += stat.readAll().split(' ').value(0).toLongLong() / 1000;
    }
    return byName;
}

qint64 pageThumbnailsBenchOtherThreadsMicroseconds()
{
    qint64 total = 0;
    for (const qint64 time : pageThumbnailsBenchOtherThreadsByName())
        total += time;
    return total;
}

// The threads that used the most processor between two readings, as "name ms, ...".
QByteArray pageThumbnailsBenchBusiestThreads(const QMap<QByteArray, qint64>& before, const QMap<QByteArray, qint64>& after)
{
    QList<QPair<qint64, QByteArray>> used;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        used.append({it.value() - before.value(it.key()), it.key()});
    std::sort(used.begin(), used.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QByteArray text;
    for (int i = 0; i < std::min(4, int(used.size())); ++i)
        text += (i ? ", " : "") + used[i].second + ' ' + QByteArray::number(used[i].first / 1000) + " ms";
    return text;
}

// Lets what an earlier run left behind finish before the next is timed: deferred deletes, then
// events handled until the other threads of this process have used under 2 ms of processor in
// each of three 100 ms windows in a row (at most 20 s). Returns the time it took, in ms.
double pageThumbnailsBenchSettle()
{
    QElapsedTimer settling;
    settling.start();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int quietWindows = 0;
    qint64 before = pageThumbnailsBenchOtherThreadsMicroseconds();
    QTimer window;
    QObject::connect(&window, &QTimer::timeout, [&] {
        const qint64 now = pageThumbnailsBenchOtherThreadsMicroseconds();
        quietWindows = now - before < 2000 ? quietWindows + 1 : 0;
        before = now;
    });
    window.start(100);
    while (quietWindows < 3 && settling.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return double(settling.nsecsElapsed()) / 1e6;
}

// With VTL_BENCH_STALL_STACKS set, a watcher thread takes the main thread's stack each time it has
// not ticked for 40 ms, and the stacks are written to standard error at the end (symbols need
// -rdynamic or addr2line).
struct PageThumbnailsBenchStallStacks
{
    static constexpr int kStacks = 32, kDepth = 160;
    void* frames[kStacks][kDepth];
    int depths[kStacks];
    std::atomic<int> taken{0};
    std::atomic<qint64> lastTickMs{0};
    std::atomic<bool> watching{false};
    pthread_t mainThread = pthread_self();
};
PageThumbnailsBenchStallStacks* pageThumbnailsBenchStallStacks = nullptr;

void pageThumbnailsBenchTakeStack(int)
{
    auto* stacks = pageThumbnailsBenchStallStacks;
    const int index = stacks->taken.load();
    if (index >= PageThumbnailsBenchStallStacks::kStacks)
        return;
    stacks->depths[index] = backtrace(stacks->frames[index], PageThumbnailsBenchStallStacks::kDepth);
    stacks->taken.store(index + 1);
}

QByteArray pageThumbnailsBenchLoad()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    return load.open(QIODevice::ReadOnly) ? load.readAll().split(' ').mid(0, 3).join(", ") : QByteArray("unknown");
}

QVariantMap pageThumbnailsBenchAttributes()
{
    return {{QLatin1String(kVTLWebkitContentDeploymentTargetKey), 1},
            {QLatin1String(kVTLWebkitContentDeploymentConfigurationKey), kVTLWebkitContentDeploymentConfigurationEditor},
            {QLatin1String(kVTLWebkitContentCurrentRecipeKey), 2},
            {QLatin1String(kVTLWebkitContentForceUsageOfBundledVantoloCSSKey), true}};
}

} // namespace

int main(int argc, char** argv)
{
    VTLWebEngineConfigureProcess();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(10, atoi(argv[1])) : 500;
    VTLBench::registerEditorClasses();
    const auto scratch = VTLBench::projectScratchFolder(QStringLiteral("vtl-page-thumbnails"));
    QTemporaryDir& dir = *scratch;
    VTLDocumentController controller;
    const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(controller.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
    if (!project) {
        std::fprintf(stderr, "no project\n");
        return 1;
    }
    const QList<std::shared_ptr<VTLPage>> pages =
        VTLMagazinePagesMake(project, count, VTLMagazinePagesImportPictures(project, dir.path(), 4));

    // Reference: each page's HTML made as the managed run makes it (the drawing needs it, so it
    // is part of the equal work), then loaded into one web page of the page's size and drawn
    // scaled to 384. The making is also printed on its own.
    const bool managedFirst = argc > 2 && QByteArray(argv[2]) == "managed-first";
    double makingMs = 0;
    const auto runReference = [&] {
        QElapsedTimer clock, making;
        clock.start();
        QWebPage web;
        web.setViewportSize(QSize(1024, 768));
        web.mainFrame()->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
        web.mainFrame()->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
        for (const auto& page : pages) {
            making.start();
            bool done = false;
            QByteArray html;
            QUrl base;
            page->vtlWebkitContentWithAttributes(pageThumbnailsBenchAttributes(), [&](const std::optional<VTLWebkitContent>& content) {
                html = content ? content->data() : QByteArray();
                base = content ? content->baseURL() : QUrl();
                done = true;
            });
            pageThumbnailsBenchTurnUntil([&] { return done; });
            makingMs += double(making.nsecsElapsed()) / 1e6;
            bool loaded = false;
            const auto connection = QObject::connect(&web, &QWebPage::loadFinished, [&](bool) { loaded = true; });
            web.mainFrame()->setContent(html, QStringLiteral("text/html;charset=utf-8"), base);
            pageThumbnailsBenchTurnUntil([&] { return loaded; });
            QObject::disconnect(connection);
            QImage image(384, 288, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            painter.scale(0.375, 0.375);
            web.mainFrame()->render(&painter);
        }
        return clock;
    };

    // Ours: the document's page manager, cold, every page asked for at once as the list does.
    const auto manager = VTLPageThumbnailRenderingManagerForDocument(project);
    int answered = 0, pictures = 0;
    double firstAnswerMs = 0, managedBusyMs = 0, longestGapAtMs = 0;
    int longestGapAfterAnswers = 0;
    QByteArray managedOtherThreads;
    QElapsedTimer managedClock;
    // Each gap also less the time the main thread waited for a processor meanwhile: on a machine
    // busy with other programs, that part of a gap is theirs.
    qint64 longestGap = 0, longestOwnGap = 0, waitedBefore = pageThumbnailsBenchProcessorWaitMicroseconds();
    QElapsedTimer sinceTick;
    QTimer ticker;
    const auto steadyMs = [] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
    };
    std::thread stallWatcher;
    std::atomic<bool> stallWatcherEnds{false};
    if (qEnvironmentVariableIsSet("VTL_BENCH_STALL_STACKS")) {
        pageThumbnailsBenchStallStacks = new PageThumbnailsBenchStallStacks;
        void* warmUp[4];
        backtrace(warmUp, 4);
        struct sigaction action {};
        action.sa_handler = pageThumbnailsBenchTakeStack;
        action.sa_flags = SA_RESTART;
        sigaction(SIGPROF, &action, nullptr);
        stallWatcher = std::thread([&] {
            while (!stallWatcherEnds) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                auto* stacks = pageThumbnailsBenchStallStacks;
                if (stacks->watching && steadyMs() - stacks->lastTickMs > 40) {
                    pthread_kill(stacks->mainThread, SIGPROF);
                    // A long stall gives one stack every 40 ms.
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                }
            }
        });
    }
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (pageThumbnailsBenchStallStacks)
            pageThumbnailsBenchStallStacks->lastTickMs = steadyMs();
        const qint64 gap = sinceTick.restart();
        const qint64 waited = pageThumbnailsBenchProcessorWaitMicroseconds();
        longestGap = std::max(longestGap, gap);
        if (gap - (waited - waitedBefore) / 1000 > longestOwnGap) {
            longestGapAtMs = double(managedClock.nsecsElapsed()) / 1e6;
            longestGapAfterAnswers = answered;
        }
        longestOwnGap = std::max(longestOwnGap, gap - (waited - waitedBefore) / 1000);
        waitedBefore = waited;
    });
    const auto runManaged = [&] {
        QElapsedTimer& clock = managedClock;
        const double busyBefore = pageThumbnailsBenchThreadMilliseconds();
        const auto othersBefore = pageThumbnailsBenchOtherThreadsByName();
        clock.start();
        sinceTick.start();
        waitedBefore = pageThumbnailsBenchProcessorWaitMicroseconds();
        ticker.start(16);
        if (pageThumbnailsBenchStallStacks) {
            pageThumbnailsBenchStallStacks->lastTickMs = steadyMs();
            pageThumbnailsBenchStallStacks->watching = true;
        }
        for (const auto& page : pages)
            manager->renderDocumentStructureModelObject(page, [&](const QImage& image, quint64) {
                QMetaObject::invokeMethod(qApp, [&, ok = !image.isNull()] {
                    if (!answered++)
                        firstAnswerMs = double(clock.nsecsElapsed()) / 1e6;
                    pictures += ok;
                }, Qt::QueuedConnection);
            });
        pageThumbnailsBenchTurnUntil([&] { return answered == pages.size(); });
        ticker.stop();
        if (pageThumbnailsBenchStallStacks)
            pageThumbnailsBenchStallStacks->watching = false;
        managedBusyMs = pageThumbnailsBenchThreadMilliseconds() - busyBefore;
        managedOtherThreads = pageThumbnailsBenchBusiestThreads(othersBefore, pageThumbnailsBenchOtherThreadsByName());
        return clock;
    };

    // Each timed run starts from a settled process; the teardown of the reference's web page is
    // timed with it (its destructor runs inside the lambda), what the engine releases later is
    // waited out before the other run starts.
    const double settleBeforeFirstMs = pageThumbnailsBenchSettle();
    const double firstMs = double((managedFirst ? runManaged() : runReference()).nsecsElapsed()) / 1e6;
    const double settleBetweenMs = pageThumbnailsBenchSettle();
    const double secondMs = double((managedFirst ? runReference() : runManaged()).nsecsElapsed()) / 1e6;
    const double referenceMs = managedFirst ? secondMs : firstMs;
    const double managedMs = managedFirst ? firstMs : secondMs;

    // Warm: a new manager over the same folder answers from the disk cache.
    pageThumbnailsBenchTurnUntil([&] {
        return QDir(manager->cacheDirectoryURL().toLocalFile()).entryList({QStringLiteral("*.jpg")}).size() >= pictures;
    });
    const double settleBeforeWarmMs = pageThumbnailsBenchSettle();
    QElapsedTimer clock;
    auto warm = std::make_shared<VTLPageThumbnailRenderingManager>();
    warm->setCacheDirectoryURL(manager->cacheDirectoryURL());
    int warmAnswered = 0;
    double warmAskedMs = 0;
    const double warmBusyBefore = pageThumbnailsBenchThreadMilliseconds();
    const auto warmOthersBefore = pageThumbnailsBenchOtherThreadsByName();
    clock.restart();
    for (const auto& page : pages)
        warm->renderDocumentStructureModelObject(page, [&](const QImage&, quint64) {
            QMetaObject::invokeMethod(qApp, [&] { ++warmAnswered; }, Qt::QueuedConnection);
        });
    warmAskedMs = double(clock.nsecsElapsed()) / 1e6;
    pageThumbnailsBenchTurnUntil([&] { return warmAnswered == pages.size(); });
    const double warmMs = double(clock.nsecsElapsed()) / 1e6;
    const double warmBusyMs = pageThumbnailsBenchThreadMilliseconds() - warmBusyBefore;
    const QByteArray warmOtherThreads = pageThumbnailsBenchBusiestThreads(warmOthersBefore, pageThumbnailsBenchOtherThreadsByName());

    std::printf("%d pages (%d pictures)\n", int(pages.size()), pictures);
    std::printf("reference (each page's HTML made, then drawn in one in-process web page): %.0f ms (of which making the HTML %.0f ms)\n",
                referenceMs, makingMs);
    std::printf("page manager, cold cache (render helpers):                  %.0f ms  ratio %.2f (goal <= 1.0)\n", managedMs,
                managedMs / referenceMs);
    std::printf("  the first picture after %.0f ms (the helpers' start), then %.1f ms per page\n", firstAnswerMs,
                (managedMs - firstAnswerMs) / std::max(1, int(pages.size()) - 1));
    std::printf("  the main thread busy %.0f ms of it; this process's busiest other threads: %s\n", managedBusyMs,
                managedOtherThreads.constData());
    std::printf("page manager, warm from disk (new manager):                 %.0f ms  ratio %.3f (goal <= 0.1)\n", warmMs,
                warmMs / referenceMs);
    std::printf("  every page asked for after %.0f ms; the main thread busy %.0f ms of it; busiest other threads: %s\n", warmAskedMs,
                warmBusyMs, warmOtherThreads.constData());
    std::printf("longest main-thread gap of a 16 ms timer during the cold run: %lld ms, %lld ms less its waits for a processor "
                "(goal <= 16 ms beyond the timer's own)\n",
                static_cast<long long>(std::max<qint64>(0, longestGap - 16)), static_cast<long long>(std::max<qint64>(0, longestOwnGap - 16)));
    std::printf("  it came %.0f ms into the run, after %d answers\n", longestGapAtMs, longestGapAfterAnswers);
    std::printf("order: %s; settling before the first run %.0f ms, between the runs %.0f ms, before the warm run %.0f ms\n",
                managedFirst ? "managed first" : "reference first", settleBeforeFirstMs, settleBetweenMs, settleBeforeWarmMs);
    std::printf("machine load (1, 5, 15 minutes): %s\n", pageThumbnailsBenchLoad().constData());
    if (stallWatcher.joinable()) {
        stallWatcherEnds = true;
        stallWatcher.join();
        for (int i = 0; i < pageThumbnailsBenchStallStacks->taken; ++i) {
            std::fprintf(stderr, "--- main thread, stalled stack %d\n", i);
            backtrace_symbols_fd(pageThumbnailsBenchStallStacks->frames[i], pageThumbnailsBenchStallStacks->depths[i], 2);
        }
    }
    controller.closeDocument(project);
    return 0;
}
