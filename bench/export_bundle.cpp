// Exporting a project with the bundled template, as the user waits for it: 100 pages holding 200
// photos (4000 x 3000 JPEGs made here), written as pages, images at scales 1 and 2, thumbnails and
// fonts. The reference, in the same process and run, makes the same resizes and encodes through
// libvips (each written picture's size, from its photo decoded once, at the export's quality) and
// writes the same bytes of HTML and the other files with plain file writes. The whole process,
// the export's helper processes included, runs on one processor (VTL_BENCH_CPU, else the one it
// starts on), so both sides have the same resources whatever threads each makes. Prints both medians and their
// ratio (goal at most 1.3), and the time of a re-export after one page changed divided by the
// first export's (goal at most 0.4; the image cache starts empty for every first export).
//
//   vtl_bench_export_bundle [pages] [photos] [rounds]      (defaults 100, 200, 3)
#include "common/VTLBenchEditorStartUp.h"
#include "common/VTLBenchNewProject.h"
#include "common/VTLBenchPictures.h"
#include "common/VTLBenchSupport.h"

#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetServices.h"
#include "assets/VTLImageAsset.h"
#include "assets/VTLPageThumbnailRendering.h"
#include "content/VTLArticle.h"
#include "content/VTLContentImageBox.h"
#include "content/VTLPage.h"
#include "content/VTLRessort.h"
#include "export/VTLExportDocumentExporter.h"
#include "export/VTLExportImageCache.h"
#include "export/VTLExportPageImages.h"
#include "export/VTLExportTemplateInstallation.h"
#include "export/VTLHTMLBundleExporter.h"
#include "export/VTLHTMLExporterContentAttributes.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLResources.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocumentController.h"
#include "model/VTLInspectorKeys.h"
#include "model/VTLMagazineDocument.h"
#include "text/VTLContentTextFlowLayout.h"
#include "text/VTLTextClasses.h"
#include "web/VTLWebEngineProcess.h"
#include "web/VTLWebForeignContentRenderer.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImageReader>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#pragma push_macro("signals")
#undef signals
#include <vips/vips8>
#pragma pop_macro("signals")

namespace {

struct ExportBundleBenchPhoto
{
    QString path;
    std::shared_ptr<VTLContentImageBox> box;
};

bool runExportBundleBench(const VTLModelObjectPtr& root, const QString& destination, double* milliseconds, QStringList* errors)
{
    const QString templateFolder = VTLResourcePath(kVTLHTMLExporterBundledExportTemplatesDirectory + QLatin1Char('/') +
                                                   kVTLExportBundledTemplateIdentifier);
    auto exporter = VTLHTMLBundleExporter::create(QUrl::fromLocalFile(destination), QUrl::fromLocalFile(templateFolder), {});
    bool finished = false;
    QElapsedTimer timer;
    timer.start();
    if (!exporter->runExportFromRoot(root, [&](VTLHTMLBundleExporter&) { finished = true; }))
        return false;
    VTLBench::sleepUntil([&] { return finished; }, 3600000);
    *milliseconds = timer.nsecsElapsed() / 1e6;
    for (const VTLError& error : exporter->errors())
        *errors << error.localizedDescription();
    return finished;
}

// The reference: every picture of the export made by libvips at its size and the export's quality,
// each photo decoded once (reduced while it is decoded as far as its largest picture allows, as the
// export does) for all the pictures made from it; every other file written as it stands.
double exportBundleBenchReference(const QString& exported, const QString& into, const QHash<QString, QString>& photoOfImage,
                                  const QString& anyPhoto)
{
    struct Picture
    {
        QString target;
        QSize size;
        int quality;
    };
    struct Photo
    {
        std::vector<Picture> pictures;
        int shrink = 1;
    };
    QMap<QString, Photo> photos;
    std::vector<std::pair<QString, QByteArray>> files;
    QDirIterator it(exported, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(exported).relativeFilePath(path);
        const QString target = into + QLatin1Char('/') + relative;
        if (relative.endsWith(QLatin1String(".jpg")) || relative.endsWith(QLatin1String(".png"))) {
            const bool thumbnail = relative.startsWith(QLatin1String("thumbnails/"));
            const QString source =
                thumbnail ? anyPhoto : photoOfImage.value(QFileInfo(relative).completeBaseName().section(QLatin1Char('@'), 0, 0), anyPhoto);
            const double quality = thumbnail ? 0.5
                                             : VTLExportPageImages::qualityHintForScale({}, {}, relative.contains(QLatin1String("@2x")) ? 2 : 1);
            photos[source].pictures.push_back({target, QImageReader(path).size(), int(quality * 100)});
        } else {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            files.emplace_back(target, file.readAll());
        }
    }
    for (auto photo = photos.begin(); photo != photos.end(); ++photo) {
        const QSize stored = QImageReader(photo.key()).size();
        int width = 0, height = 0;
        for (const Picture& picture : photo->pictures) {
            width = std::max(width, picture.size.width());
            height = std::max(height, picture.size.height());
        }
        for (const int shrink : {8, 4, 2})
            if (stored.width() / shrink - 1 >= width && stored.height() / shrink - 1 >= height) {
                photo->shrink = shrink;
                break;
            }
    }
    QElapsedTimer timer;
    timer.start();
    for (const auto& [target, bytes] : files) {
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile file(target);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    for (auto photo = photos.cbegin(); photo != photos.cend(); ++photo) {
        const vips::VImage decoded =
            vips::VImage::jpegload(photo.key().toUtf8().constData(), vips::VImage::option()->set("shrink", photo->shrink)).copy_memory();
        for (const Picture& picture : photo->pictures) {
            QDir().mkpath(QFileInfo(picture.target).absolutePath());
            decoded
                .thumbnail_image(picture.size.width(),
                                 vips::VImage::option()->set("height", picture.size.height())->set("size", VIPS_SIZE_FORCE))
                .jpegsave(picture.target.toUtf8().constData(), vips::VImage::option()->set("Q", picture.quality));
        }
    }
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    const int cpu = VTLBench::pinToOneProcessor();
    if (cpu < 0) {
        std::fprintf(stderr, "could not bind the process to one processor\n");
        return 1;
    }
    VTLWebEngineConfigureProcess();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (VIPS_INIT(argv[0]))
        return 1;
    vips_concurrency_set(1);  // one processor: more threads would only take turns
    const int pageCount = argc > 1 ? std::max(2, atoi(argv[1])) : 100;
    const int photoCount = argc > 2 ? std::max(2, atoi(argv[2])) : 200;
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 3;
    VTLBench::registerEditorClasses();
    const auto scratch = VTLBench::projectScratchFolder(QStringLiteral("vtl-export-bundle"));
    QTemporaryDir& dir = *scratch;
    VTLDocumentController controller;
    const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(controller.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
    if (!project)
        return 1;
    VTLPage::setContentElementsManagerCacheEnabled(true, project);

    // The project: articles of 10 landscape pages, two photos on each page, each photo once.
    std::printf("on processor %d: making %d photos of 4000 x 3000 and %d pages...\n", cpu, photoCount, pageCount);
    std::fflush(stdout);
    const auto root = std::dynamic_pointer_cast<VTLTreeModelObject>(project->selectedStructureRoot());
    VTLChangeStream::disableUndoRegistrationGlobally();
    for (const VTLModelObjectPtr& child : root->children())
        root->removeChild(child);
    auto ressort = VTLModelObject::create<VTLRessort>();
    root->appendChild(ressort);
    const auto collection = VTLAssetCollectionOfDocument(project);
    QList<std::shared_ptr<VTLPage>> pages;
    QHash<QString, QString> photoOfImage;
    QString anyPhoto;
    std::shared_ptr<VTLArticle> article;
    for (int number = 0; number < pageCount; ++number) {
        if (number % 10 == 0) {
            article = VTLModelObject::create<VTLArticle>();
            ressort->appendChild(article);
        }
        auto page = VTLModelObject::create<VTLPage>();
        page->setPageType(1);
        page->setWidth(1024);
        page->setHeight(768);
        article->appendChild(page);
        pages << page;
    }
    for (int p = 0; p < photoCount; ++p) {
        const QString path = dir.filePath(QStringLiteral("photo-%1.jpg").arg(p));
        if (!VTLBenchPhotographLikePicture(4000, 3000).save(path, "JPEG", 90))
            return 1;
        auto asset = VTLModelObject::create<VTLImageAsset>();
        QList<VTLError> errors;
        if (!asset->importImageFromExternalURLSync(QUrl::fromLocalFile(path), collection, true, true, &errors))
            return 1;
        const auto added = std::dynamic_pointer_cast<VTLImageAsset>(collection->addAsset(asset));
        auto box = VTLModelObject::create<VTLContentImageBox>();
        box->setValue(kVTLInspectorMetricsFrameKey, QRectF(p % 2 ? 520 : 20, 60, 480, 360));
        pages[p % pageCount]->addContentElement(box);
        box->assignAsset(added);
        anyPhoto = added->originalImageURL().toLocalFile();
        photoOfImage.insert(VTLWebUUIDMap().mappedUUIDForUUID(box->uniqueIdentifierForAssignedAsset(added)), anyPhoto);
    }
    VTLChangeStream::enableUndoRegistrationGlobally();

    std::vector<double> ours, theirs, again;
    for (int r = 0; r < rounds; ++r) {
        // Every first export starts without cached images.
        const QString cache = dir.filePath(QStringLiteral("cache-%1").arg(r));
        VTLExportImageCache::setDefaultFolder(cache);
        const QString first = dir.filePath(QStringLiteral("export-%1").arg(r));
        double ms = 0;
        QStringList errors;
        if (!runExportBundleBench(root, first, &ms, &errors) || !errors.isEmpty()) {
            std::fprintf(stderr, "export failed: %s\n", qPrintable(errors.join(QLatin1Char('\n'))));
            return 1;
        }
        ours.push_back(ms);
        theirs.push_back(exportBundleBenchReference(first, dir.filePath(QStringLiteral("reference-%1").arg(r)), photoOfImage, anyPhoto));
        // One page changed, then exported again with the cache the first export filled.
        pages[r % pageCount]->setPageBackgroundColor(QColor::fromHsv(r * 40 % 360, 80, 240));
        if (!runExportBundleBench(root, dir.filePath(QStringLiteral("again-%1").arg(r)), &ms, &errors) || !errors.isEmpty())
            return 1;
        again.push_back(ms);
        std::printf("round %d: export %.0f ms, reference %.0f ms, re-export %.0f ms\n", r, ours.back(), theirs.back(), again.back());
        std::fflush(stdout);
        VTLFileSysSafeDeleteFileAtPath(cache);
    }
    const double a = VTLBench::median(ours), b = VTLBench::median(theirs), c = VTLBench::median(again);
    std::printf("export of %d pages with %d photos: %.0f ms   libvips and plain writes %.0f ms   ratio %.2f (goal <= 1.3)\n",
                pageCount, photoCount, a, b, a / b);
    std::printf("re-export after one page changed / first export: %.2f (goal <= 0.4)\n", c / a);
    VTLPage::setContentElementsManagerCacheEnabled(false, project);
    controller.closeDocument(project);
    vips_shutdown();
    return 0;
}
