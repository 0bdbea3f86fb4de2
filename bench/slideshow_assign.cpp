// Adding images one by one to a slideshow, as a drop of each image on the box does: the box's
// assignment (undo recording on, one undo step per image, each step committed at the end of its
// event-loop turn) for N/4, N/2 and N images (default N = 5,000), each image a real image asset of
// the project's library. Every size runs in a new project; its peak memory is the process's
// resident high-water mark, reset before the size starts.
//
// Reference, in the same process and run: the same number of steps each storing one identifier and
// one viewport record into a list and a table, and one fixed-size undo record per step (what a
// linear assignment has to keep), at the same event-loop turn per step.
// Each size runs three times, interleaved with the others; the fastest run of each counts. Prints
// per size the time (and the main thread's processor time), ours / reference and the peak; then
// the growth from N/4 to N (linear is 4). Goals: growth at most 5 and the peak at N under 500 MB.
//
//   vtl_bench_slideshow_assign [images]      (default 5000)
#include "common/VTLBenchNewProject.h"

#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetServices.h"
#include "assets/VTLImageAsset.h"
#include "content/VTLContentElement.h"
#include "content/VTLContentSlideShowBox.h"
#include "content/VTLPage.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLMagazineDocument.h"
#include "web/VTLWebEngineProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// The end of an event-loop turn: the loop is about to wait, which is when a step is committed.
void endEventLoopTurn()
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}

void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

double peakMemoryMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The main thread's processor time: on a loaded machine it tells the work from the waiting.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

std::shared_ptr<VTLImageAsset> newImage(int i)
{
    auto image = VTLModelObject::create<VTLImageAsset>();
    image->setValue(kVTLImageAssetOriginalImageSizeKey, QSizeF(3000, 2000));
    image->setValue(kVTLImageAssetWorkingImageSizeKey, QSizeF(1024, 683));
    image->setValue(kVTLImageAssetWorkingImageURLKey, QUrl::fromLocalFile(QStringLiteral("/nowhere/working/image-%1.jpg").arg(i)));
    image->setValue(kVTLImageAssetOriginalImageURLKey, QUrl::fromLocalFile(QStringLiteral("/nowhere/original/image-%1.jpg").arg(i)));
    return image;
}

struct Run
{
    int images = 0;
    double oursMs = 0, oursCpuMs = 0, referenceMs = 0, peakMB = 0;
    qsizetype steps = 0;
};

bool runOurs(VTLDocumentController& controller, int count, Run& run)
{
    const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(controller.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
    const auto page = VTLBench::firstPageOfNewProject(project);
    const VTLChangeStreamPtr stream = project ? project->changeStream() : nullptr;
    if (!page || !stream) {
        std::fprintf(stderr, "no page\n");
        return false;
    }
    const auto collection = VTLAssetCollectionOfDocument(project);
    const auto manager = page->acquireContentElementsManager();
    auto box = VTLModelObject::create<VTLContentSlideShowBox>();
    box->setValue(kVTLInspectorMetricsFrameKey, QRectF(100, 50, 600, 400));
    page->addContentElement(box);
    std::vector<VTLModelObjectPtr> images;
    images.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const auto image = newImage(i);
        const auto added = collection->addAsset(image);
        images.push_back(added ? added : image);
    }
    endEventLoopTurn();
    const qsizetype stepsBefore = stream->changes().size();
    resetPeakMemory();
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = threadCpuMs();
    for (const VTLModelObjectPtr& image : images) {
        box->assignAsset(image, QVariantMap{{kVTLContentElementAssignAssetOptionShouldStripFormats, true}});
        endEventLoopTurn();
    }
    run.oursMs = timer.nsecsElapsed() / 1e6;
    run.oursCpuMs = threadCpuMs() - cpuBefore;
    run.peakMB = peakMemoryMB();
    run.steps = stream->changes().size() - stepsBefore;
    const bool complete = box->assignedAssetIdentifiers().size() >= count;
    page->unrefContentElementsManager();
    controller.closeDocument(project);
    if (!complete)
        std::fprintf(stderr, "%d images: the slideshow holds %lld\n", count, static_cast<long long>(box->assignedAssetIdentifiers().size()));
    return complete;
}

double runReference(int count)
{
    struct Record
    {
        QString identifier;
        QRectF inlineViewport, fullscreenViewport;
        qint64 position;
    };
    QElapsedTimer timer;
    timer.start();
    QStringList assigned;
    QMap<QString, QRectF> viewports;
    std::vector<Record> undo;
    for (int i = 0; i < count; ++i) {
        const QString identifier = QStringLiteral("image-%1").arg(i);
        assigned.append(identifier);
        viewports.insert(identifier, QRectF(0, 0, 1, 1));
        undo.push_back({identifier, QRectF(0, 0, 1, 1), QRectF(0, 0, 1, 1), i});
        endEventLoopTurn();
    }
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    VTLWebEngineConfigureProcess();  // measured as the editor runs
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int images = argc > 1 ? std::max(4, atoi(argv[1])) : 5000;
    VTLContentRegisterClasses();
    VTLAssetsRegister();
    QTemporaryDir dir;
    VTLDocumentSetActiveDocumentStorageBaseOverride(dir.filePath(QStringLiteral("active")));
    VTLDocumentController controller;

    // Each size is measured three times, interleaved, and its fastest run counts (the peak is the
    // highest): on a shared machine a single run of a few hundred milliseconds is easily stretched
    // by other programs, and that alone decided the growth.
    constexpr int kRepeats = 3;
    const int sizes[] = {images / 4, images / 2, images};
    std::vector<Run> runs(3);
    for (int repeat = 0; repeat < kRepeats; ++repeat)
        for (int i = 0; i < 3; ++i) {
            Run run;
            run.images = sizes[i];
            if (!runOurs(controller, sizes[i], run))
                return 1;
            run.referenceMs = runReference(sizes[i]);
            Run& best = runs[size_t(i)];
            const double peak = std::max(best.peakMB, run.peakMB);
            if (repeat == 0 || run.oursMs < best.oursMs)
                best = run;
            best.peakMB = peak;
        }
    for (const Run& run : runs)
        std::printf("%6d images: %9.1f ms (processor %.1f ms; %lld undo steps kept), reference %8.1f ms, ours / reference %.1f, "
                    "peak %.0f MB\n",
                    run.images, run.oursMs, run.oursCpuMs, static_cast<long long>(run.steps), run.referenceMs,
                    run.oursMs / std::max(1e-3, run.referenceMs), run.peakMB);
    const double growth = runs.back().oursMs / std::max(1e-3, runs.front().oursMs);
    std::printf("processor time growth: %.2f\n", runs.back().oursCpuMs / std::max(1e-3, runs.front().oursCpuMs));
    std::printf("%d to %d images: %.2f times the time (linear: 4; goal at most 5: %s); peak at %d: %.0f MB (goal under 500: %s)\n",
                runs.front().images, runs.back().images, growth, growth <= 5 ? "met" : "NOT met", runs.back().images,
                runs.back().peakMB, runs.back().peakMB < 500 ? "met" : "NOT met");
    return 0;
}
