// Releasing a page with a slideshow of many images: the page's release HTML through its content
// provider (the path an export waits for), for a slideshow of N images and of 2N (default 5,000
// and 10,000), each image a real image asset of the project's library, full screen on.
//
// Reference, in the same process and run: the per-image data the release writes, made by a plain
// loop from values computed beforehand (each image's two export paths and its offset and size
// numbers, joined by ':'), i.e. the output work alone, for the same images.
// Prints the medians, ours / reference for N, and ours(2N) / ours(N): linear output gives about
// 2 (quadratic gave 4 and more). Goal: N = 5,000 within 1 s.
//
//   vtl_bench_slideshow_release [images] [rounds]      (defaults 5000 and 3)
#include "common/VTLBenchNewProject.h"
#include "common/VTLBenchSupport.h"

#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetServices.h"
#include "assets/VTLImageAsset.h"
#include "content/VTLContentElement.h"
#include "content/VTLContentSlideShowBox.h"
#include "content/VTLPage.h"
#include "export/VTLExportWebServices.h"
#include "export/VTLHTMLExporterConstants.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLMagazineDocument.h"
#include "web/VTLHTMLEmitter.h"
#include "web/VTLWebEngineProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

// The slideshow of `count` image assets on the page; the box.
std::shared_ptr<VTLContentSlideShowBox> slideShowOfImages(const std::shared_ptr<VTLMagazineDocument>& project,
                                                          const std::shared_ptr<VTLPage>& page, int count)
{
    const auto collection = VTLAssetCollectionOfDocument(project);
    auto box = VTLModelObject::create<VTLContentSlideShowBox>();
    box->setValue(kVTLInspectorMetricsFrameKey, QRectF(100, 50, 600, 400));
    page->addContentElement(box);
    for (int i = 0; i < count; ++i) {
        auto image = VTLModelObject::create<VTLImageAsset>();
        image->setValue(kVTLImageAssetOriginalImageSizeKey, QSizeF(3000, 2000));
        image->setValue(kVTLImageAssetWorkingImageSizeKey, QSizeF(1024, 683));
        image->setValue(kVTLImageAssetWorkingImageURLKey,
                        QUrl::fromLocalFile(QStringLiteral("/nowhere/working/image-%1.jpg").arg(i)));
        image->setValue(kVTLImageAssetOriginalImageURLKey,
                        QUrl::fromLocalFile(QStringLiteral("/nowhere/original/image-%1.jpg").arg(i)));
        const auto added = collection->addAsset(image);
        box->assignAsset(added ? added : image);
    }
    box->setValue(kVTLInspectorPropertiesPinchZoomableKey, true);
    box->setValue(kVTLInspectorPropertiesFullscreenImageKey, true);
    return box;
}

double releasePageMs(const std::shared_ptr<VTLPage>& page, const QVariantMap& attributes, qsizetype* bytes)
{
    bool ready = false;
    QElapsedTimer timer;
    timer.start();
    page->vtlWebkitContentWithAttributes(attributes, [&](const std::optional<VTLWebkitContent>& content) {
        *bytes = content ? content->data().size() : 0;
        ready = true;
    });
    while (!ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return timer.nsecsElapsed() / 1e6;
}

// The output work alone: the seven per-image lists the release writes, from ready values.
double referenceMs(const QStringList& identifiers, qsizetype* bytes)
{
    QElapsedTimer timer;
    timer.start();
    QStringList urls, fullscreenUrls, inlineOffsets, inlineSizes, viewports, offsets, sizes;
    for (qsizetype i = 0; i < identifiers.size(); ++i) {
        urls.append(QStringLiteral("images/page-1/%1-%2.jpg").arg(identifiers.at(i)).arg(i));
        fullscreenUrls.append(QStringLiteral("images/page-1/fscreen_%1-%2.jpg").arg(identifiers.at(i)).arg(i));
        inlineOffsets.append(QString::asprintf("%.15f,%.15f", 0.0, 0.0));
        inlineSizes.append(QString::asprintf("%.15f,%.15f", 0.5859375, 0.5208333333333334));
        viewports.append(QStringLiteral("0,0,600,400"));
        offsets.append(QStringLiteral("0,0"));
        sizes.append(QStringLiteral("1024,683"));
    }
    const QChar separator(QLatin1Char(':'));
    const QString all = urls.join(separator) + fullscreenUrls.join(separator) + inlineOffsets.join(separator)
                      + inlineSizes.join(separator) + viewports.join(separator) + offsets.join(separator) + sizes.join(separator);
    *bytes = all.toUtf8().size();
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    VTLWebEngineConfigureProcess();  // measured as the editor runs
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int images = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    VTLContentRegisterClasses();
    VTLAssetsRegister();
    VTLExportRegisterWebServices();
    QTemporaryDir dir;
    VTLDocumentSetActiveDocumentStorageBaseOverride(dir.filePath(QStringLiteral("active")));
    VTLDocumentController controller;

    const QVariantMap attributes{{QLatin1String(kVTLWebkitContentDeploymentTargetKey), 1},
                                 {QLatin1String(kVTLWebkitContentDeploymentConfigurationKey), 3},
                                 {QLatin1String(kVTLWebkitContentPageIdentifierKey), QStringLiteral("page-1")},
                                 {QLatin1String(kVTLHTMLExporterTemplatePageTypeKey), 1}};
    struct Run
    {
        int images = 0;
        std::vector<double> ours, reference;
        qsizetype oursBytes = 0, referenceBytes = 0;
    };
    std::vector<Run> runs;
    VTLChangeStream::disableUndoRegistrationGlobally();
    for (const int count : {images, 2 * images}) {
        const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(controller.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
        const auto page = VTLBench::firstPageOfNewProject(project);
        if (!page) {
            std::fprintf(stderr, "no page\n");
            return 1;
        }
        const auto manager = page->acquireContentElementsManager();
        const auto box = slideShowOfImages(project, page, count);
        Run run;
        run.images = count;
        releasePageMs(page, attributes, &run.oursBytes);  // warm: the template and the engine's first use
        for (int round = 0; round < rounds; ++round) {
            run.ours.push_back(releasePageMs(page, attributes, &run.oursBytes));
            run.reference.push_back(referenceMs(box->assignedAssetIdentifiers(), &run.referenceBytes));
        }
        if (run.oursBytes < run.referenceBytes) {
            std::fprintf(stderr, "the release HTML (%lld bytes) lacks the images' data (%lld bytes)\n",
                         static_cast<long long>(run.oursBytes), static_cast<long long>(run.referenceBytes));
            return 1;
        }
        runs.push_back(std::move(run));
        page->unrefContentElementsManager();
        controller.closeDocument(project);
    }
    VTLChangeStream::enableUndoRegistrationGlobally();

    for (const Run& run : runs)
        std::printf("%6d images: release HTML %9.1f ms (%lld bytes), reference %8.1f ms, ours / reference %.1f\n", run.images,
                    VTLBench::median(run.ours), static_cast<long long>(run.oursBytes), VTLBench::median(run.reference),
                    VTLBench::median(run.ours) / std::max(1e-3, VTLBench::median(run.reference)));
    const double growth = VTLBench::median(runs[1].ours) / std::max(1e-3, VTLBench::median(runs[0].ours));
    std::printf("twice the images: %.2f times the time (linear: about 2); %d images %s 1 s\n", growth, images,
                VTLBench::median(runs[0].ours) <= 1000 ? "within" : "NOT within");
    return 0;
}
