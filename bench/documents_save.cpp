// Saves a generated 500-page project the way the application does after one page changed: the
// document is open (its working copy made), every page's elements are loaded, one page's title is
// changed, and the document saves over its package (registered files, the loaded pages, the
// working copy's folders). The same run copies the package with `cp -a`; per round and as medians
// it prints both times, their ratio (save / cp -a; below 0.10 is the goal) and the longest stretch
// the main thread did not get to its event loop during the save (below 16 ms is the goal).
//
//   vtl_bench_documents_save [rounds]      (default 5)
//
// The project is written below $TMPDIR when that is on a disk (not a RAM file system), else beside
// this program, and removed at the end.
#include "common/VTLBenchProject.h"
#include "model/VTLDocumentController.h"
#include "web/VTLWebEngineProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>

namespace {

// The machine's load average (1, 5 and 15 minutes): the times vary with it.
QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    return file.readLine().split(' ').mid(0, 3).join(' ');
}

// `cp -a from to` through posix_spawn, which shares the memory with the child until it runs cp:
// a fork (QProcess) would mark every page of this process copy-on-write, and each page the next
// save touches would then cost a fault (about 100 us each in this virtual machine), which is the
// reference's cost, not the save's.
int copyWithCp(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
    char* arguments[] = {const_cast<char*>("cp"), const_cast<char*>("-a"), const_cast<char*>(source.constData()),
                         const_cast<char*>(target.constData()), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "cp", nullptr, nullptr, arguments, environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Turns the event loop as the application's does, asleep between events: processEvents with a
// time limit ignores WaitForMoreEvents and would spin, taking a core from the save's threads. A
// timer wakes it for conditions no event announces.
// Processor time of the whole process (every thread, user and system), in ms.
double processCpuMs()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

template <typename Done>
void turnUntil(Done done)
{
    QTimer wake;
    wake.start(5);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace

int main(int argc, char** argv)
{
    VTLWebEngineConfigureProcess();  // measured as the editor runs
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VTLDocumentRegisterClasses();
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    QByteArray pattern = QFile::encodeName(VTLBench::scratchBase() + QStringLiteral("/vtl-documents-save-XXXXXX"));
    if (!mkdtemp(pattern.data())) {
        perror("mkdtemp");
        return 1;
    }
    const QString base = QFile::decodeName(pattern);
    const QString package = base + QStringLiteral("/Project.vantoloproject");
    const QString copy = base + QStringLiteral("/Copy.vantoloproject");
    VTLDocumentSetActiveDocumentStorageBaseOverride(base + QStringLiteral("/active"));
    VTLBench::GeneratedProject project;
    project.generate(package);
    std::printf("project: 500 pages, %d files, %.1f MB; load average %s\n", project.writer.files,
                double(project.writer.bytes) / 1e6, loadAverage().constData());

    VTLDocumentController controller;
    VTLDocumentPtr document;
    bool opened = false;
    controller.openDocument(QUrl::fromLocalFile(package), [&](const VTLDocumentPtr& d) {
        document = d;
        opened = true;
    });
    turnUntil([&] { return opened; });
    if (!document || document->loadingErrorCollection()->hasErrors()) {
        std::fprintf(stderr, "open failed\n");
        return 1;
    }
    // Every page loaded, as after paging through the issue.
    QList<std::shared_ptr<VTLDocumentStructureModelObject>> elements;
    std::function<void(const VTLModelObjectPtr&)> loadPages = [&](const VTLModelObjectPtr& object) {
        auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(object);
        if (!tree)
            return;
        if (project.pages.contains(object->identifier())) {
            elements << VTLObjectFromVariant<VTLDocumentStructureModelObject>(document->loadContentElementsForIdentifier(
                object->identifier(), object, QStringLiteral("elements"),
                VTLVariantFromObject(VTLModelObject::create<VTLDocumentStructureModelObject>())));
        }
        for (const VTLModelObjectPtr& child : tree->children())
            loadPages(child);
    };
    loadPages(document->selectedStructureRoot());
    if (elements.size() != 500 || std::count(elements.begin(), elements.end(), nullptr) > 0 ||
        document->savesOnlyToNewPackage()) {
        std::fprintf(stderr, "loading the pages failed (%lld)\n", static_cast<long long>(elements.size()));
        return 1;
    }

    const auto save = [&] {
        bool done = false, ok = false;
        document->saveDocumentToURL(QUrl::fromLocalFile(package), VTLSaveOperation::Save, [&](bool success) {
            ok = success;
            done = true;
        });
        turnUntil([&] { return done; });
        return ok;
    };
    // The first save over the package after the open compares every folder and starts the records
    // of what changes; later ones are saves over the previous save.
    QElapsedTimer firstSave;
    firstSave.start();
    if (!save()) {
        std::fprintf(stderr, "first save failed\n");
        return 1;
    }
    std::printf("first save after the open (nothing changed): %.1f ms\n", double(firstSave.nsecsElapsed()) / 1e6);

    std::vector<double> saves, copies, ratios, blocks;
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round) {
        elements[round * 37 % 500]->setTitle(QStringLiteral("Changed %1").arg(round));
        // A 1 ms timer on the main thread: the longest gap between its firings is the longest
        // stretch the save kept the main thread from its event loop.
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        ticker.start(1);
        QElapsedTimer timer;
        const double cpuBefore = processCpuMs();
        timer.start();
        sinceTick.start();
        ok = save();
        const double saveMs = double(timer.nsecsElapsed()) / 1e6;
        const double saveCpuMs = processCpuMs() - cpuBefore;
        longestGap = std::max(longestGap, sinceTick.nsecsElapsed());
        ticker.stop();
        // The old package goes in the background; its removal is not part of the next copy.
        turnUntil([&] {
            return QDir(base).entryList({QStringLiteral(".VANTOLO_TEMP_*")}, QDir::AllEntries | QDir::Hidden).isEmpty();
        });
        timer.restart();
        const int cp = copyWithCp(package, copy);
        const double copyMs = double(timer.nsecsElapsed()) / 1e6;
        VTLFileSysSafeDeleteFileAtPath(copy);
        if (!ok || cp != 0) {
            std::fprintf(stderr, "round %d failed (save %d, cp -a %d)\n", round + 1, ok, cp);
            ok = false;
            break;
        }
        saves.push_back(saveMs);
        copies.push_back(copyMs);
        ratios.push_back(saveMs / copyMs);
        blocks.push_back(double(longestGap) / 1e6);
        // Processor time far below the save's time: it waited (disk, or cores other processes hold).
        std::printf("round %d: save %.1f ms (processor %.1f ms), cp -a %.1f ms, ratio %.3f, main thread blocked at most %.1f ms\n",
                    round + 1, saveMs, saveCpuMs, copyMs, saveMs / copyMs, blocks.back());
    }
    controller.closeDocument(document);
    VTLFileSysSafeDeleteFileAtPath(base);
    if (!ok)
        return 1;
    const double ratio = VTLBench::median(ratios);
    const double block = VTLBench::median(blocks);
    std::printf("document save after one changed page, median of %d: %.1f ms; cp -a %.1f ms; ratio %.3f (goal < 0.10) %s; "
                "main thread blocked at most %.1f ms (goal < 16 ms) %s; load average %s\n",
                rounds, VTLBench::median(saves), VTLBench::median(copies), ratio, ratio < 0.10 ? "OK" : "TOO SLOW", block,
                block < 16 ? "OK" : "TOO LONG", loadAverage().constData());
    return 0;
}
