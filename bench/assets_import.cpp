// Importing camera photos into a project: 50 generated 24-megapixel JPEGs (6000 x 4000) imported
// by one bulk import (as a drop does): each gets its original (re-encoded JPEG) and its working
// image (1024 x 683), and then a thumbnail of its working image (at most 256 x 256), until the last
// thumbnail is written. In the same process and run, the reference does the same resizes with
// vipsthumbnail (libvips-tools), as many processes at once as the machine has cores: each photo to
// a full-size JPEG and to 1024 x 768, then each of those working images to 256 x 256.
// Prints both times (median of the rounds), their ratio (import / vipsthumbnail; the goal is at
// most 1.2) and the longest time the main thread went without turning its event loop during the
// import (the goal is at most 16 ms): as work the main thread did between two turns (with the part
// in user mode: on a loaded virtual machine the kernel's time in the wait for events counts too),
// and as time by the clock, which on a busy machine includes the time other processes held the
// processor.
//
//   vtl_bench_assets_import [photos] [rounds]      (defaults 50 and 1)
#include "common/VTLBenchPictures.h"
#include "common/VTLBenchSupport.h"

#include "assets/VTLAssetBulkImportTask.h"
#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetImporting.h"
#include "assets/VTLAssetServices.h"
#include "assets/VTLImageAsset.h"
#include "content/VTLContentElement.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "graphics/VTLImageIPP.h"
#include "graphics/VTLImageWriting.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLMagazineDocument.h"
#include "platform/VTLDispatchQueue.h"
#include "web/VTLWebEngineProcess.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <vector>

namespace {

// This thread's time in user mode: its own work, without what the kernel spends in its calls
// (waiting in poll costs kernel time on a loaded virtual machine).
double threadUserMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3;
}

double threadCPUMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Runs the commands `perProcess` files at a time, all processes at once; false when one fails.
bool runVipsThumbnail(const QString& program, const QStringList& files, const QString& size, const QString& output)
{
    const int processes = std::max(1, QThread::idealThreadCount());
    const int chunk = std::max<int>(1, int((files.size() + processes - 1) / processes));
    std::vector<std::unique_ptr<QProcess>> running;
    for (int first = 0; first < files.size(); first += chunk) {
        auto process = std::make_unique<QProcess>();
        process->start(program, QStringList{QStringLiteral("--size"), size, QStringLiteral("-o"), output} + files.mid(first, chunk));
        running.push_back(std::move(process));
    }
    bool ok = true;
    for (auto& process : running)
        ok = process->waitForFinished(600000) && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0 && ok;
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    VTLWebEngineConfigureProcess();  // measured as the editor runs
    QApplication app(argc, argv);
    const int photos = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 1;
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    if (vips.isEmpty()) {
        fprintf(stderr, "vipsthumbnail not found (package libvips-tools)\n");
        return 1;
    }
    VTLImageIPPInitialize();
    VTLContentRegisterClasses();
    VTLAssetsRegister();
    QTemporaryDir dir;
    VTLDocumentSetActiveDocumentStorageBaseOverride(dir.filePath(QStringLiteral("active")));

    // One camera-sized picture, copied under as many names (made at run time, never committed).
    QDir().mkpath(dir.filePath(QStringLiteral("photos")));
    const QString first = dir.filePath(QStringLiteral("photos/photo-00.jpg"));
    if (!VTLBenchPhotographLikePicture(6000, 4000).save(first, "JPEG", 90)) {
        fprintf(stderr, "cannot write the source picture\n");
        return 1;
    }
    QStringList sources{first};
    QList<QUrl> urls{QUrl::fromLocalFile(first)};
    for (int i = 1; i < photos; ++i) {
        const QString path = dir.filePath(QStringLiteral("photos/photo-%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
        QFile::copy(first, path);
        sources.append(path);
        urls.append(QUrl::fromLocalFile(path));
    }
    printf("%d photos of 6000 x 4000, %lld bytes each\n", photos, static_cast<long long>(QFileInfo(first).size()));

    VTLDocumentController controller;
    std::vector<double> ours, theirs;
    double longestStall = 0, longestWork = 0, longestUserWork = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(controller.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
        const auto collection = VTLAssetCollectionOfDocument(project);
        const QString thumbnails = dir.filePath(QStringLiteral("thumbnails-%1").arg(r));
        QDir().mkpath(thumbnails);

        // The main thread's longest pause between two turns of its event loop, as the clock sees
        // it (other processes of a busy machine count too) and as work done by this thread.
        QElapsedTimer sinceTick;
        double stall = 0, work = 0, workAtTick = threadCPUMilliseconds(), userWork = 0, userAtTick = threadUserMilliseconds();
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            stall = std::max(stall, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
            const double now = threadCPUMilliseconds();
            work = std::max(work, now - workAtTick);
            workAtTick = now;
            const double user = threadUserMilliseconds();
            userWork = std::max(userWork, user - userAtTick);
            userAtTick = user;
        });

        QElapsedTimer timer;
        timer.start();
        sinceTick.start();
        ticker.start();
        std::atomic<int> thumbnailsLeft{-1};
        const auto task = VTLAssetBulkImportTask::create(std::make_shared<VTLAssetImportingManager>(collection), urls);
        task->beginImportingWithFinishBlock([&](VTLAssetBulkImportTask&, const QList<VTLAssetPtr>& assets, const QList<VTLError>& errors) {
            if (!errors.isEmpty() || assets.size() != photos)
                fprintf(stderr, "import reported %d assets and %d errors\n", int(assets.size()), int(errors.size()));
            thumbnailsLeft = int(assets.size());
            for (const VTLAssetPtr& asset : assets) {
                const QUrl working = std::static_pointer_cast<VTLImageAsset>(asset)->workingImageURL();
                const QUrl target = QUrl::fromLocalFile(thumbnails + QLatin1Char('/') + asset->identifier() + QStringLiteral(".jpg"));
                VTLManagedDispatchQueue::globalQueue().enqueueBlock([working, target, &thumbnailsLeft](VTLManagedDispatchQueue&) {
                    QUrl written = target;
                    VTLImageImportCopyAndConvertSourceImageFromURLWithSizeConstraint(working, QImage(), &written, nullptr, 0.6,
                                                                                     QSizeF(256, 256));
                    --thumbnailsLeft;
                });
            }
        });
        while (thumbnailsLeft.load() != 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ours.push_back(timer.nsecsElapsed() / 1e6);
        ticker.stop();
        longestStall = std::max(longestStall, stall);
        longestWork = std::max(longestWork, work);
        longestUserWork = std::max(longestUserWork, userWork);
        const auto sample = std::static_pointer_cast<VTLImageAsset>(collection->allAssets().value(0));
        if (!sample || sample->workingImageSize() != QSizeF(1024, 683)) {
            fprintf(stderr, "unexpected working image\n");
            return 1;
        }
        controller.closeDocument(project);

        const QString reference = dir.filePath(QStringLiteral("reference-%1").arg(r));
        QDir().mkpath(reference);
        timer.restart();
        const bool ok = runVipsThumbnail(vips, sources, QStringLiteral("6000x4000"), reference + QStringLiteral("/%s-original.jpg[Q=90]"))
                        && runVipsThumbnail(vips, sources, QStringLiteral("1024x768"), reference + QStringLiteral("/%s-working.jpg[Q=80]"));
        QStringList working;
        for (const QString& source : sources)
            working.append(reference + QLatin1Char('/') + QFileInfo(source).completeBaseName() + QStringLiteral("-working.jpg"));
        const bool thumbs = ok && runVipsThumbnail(vips, working, QStringLiteral("256x256"), reference + QStringLiteral("/%s-thumb.jpg[Q=60]"));
        theirs.push_back(timer.nsecsElapsed() / 1e6);
        if (!thumbs) {
            fprintf(stderr, "vipsthumbnail failed\n");
            return 1;
        }
    }
    VTLDocumentSetActiveDocumentStorageBaseOverride(QString());
    const double a = VTLBench::median(ours), b = VTLBench::median(theirs);
    printf("import (originals, working images, thumbnails): %.0f ms\n", a);
    printf("vipsthumbnail, the same resizes:                %.0f ms\n", b);
    printf("ratio import / vipsthumbnail: %.2f (goal <= 1.2)\n", a / b);
    printf("longest main-thread pause during the import: %.1f ms of work (goal <= 16; %.1f ms of it in user mode), %.1f ms by "
           "the clock\n", longestWork, longestUserWork, longestStall);
    return 0;
}
