/*
 * Writes the picture files and custom widget files that exported pages refer to. For images, the
 * main thread first resolves the boxes of a selected page into a job of copied values; a
 * background block then copies each file from the cache or cuts and encodes it, and a closing
 * main-thread block releases the page. The pages of one image recipe share a cache object, which
 * is trimmed at the end of the export. For widgets, the code strings are copied and the page is
 * released before any file is written. Failures are added to the exporter as errors, and the
 * remaining files are still attempted unless a folder cannot be made.
 */
#include "export/VTLExportPageImages.h"

#include "content/VTLContentAssetLibrary.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLContentImageBox.h"
#include "content/VTLContentSlideShowBox.h"
#include "content/VTLContentWidgetBox.h"
#include "content/VTLPage.h"
#include "content/VTLVideoURLs.h"
#include "export/VTLExportImageCache.h"
#include "export/VTLExportTemplate.h"
#include "export/VTLHTMLBundleExporter.h"
#include "export/VTLHTMLExporterConstants.h"
#include "export/VTLHTMLExporterContentAttributes.h"
#include "export/VTLHTMLPageOutput.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLLog.h"
#include "graphics/VTLImageLimits.h"
#include "graphics/VTLImageLoading.h"
#include "graphics/VTLImageProperties.h"
#include "graphics/VTLImageScaling.h"
#include "graphics/VTLImageWriting.h"
#include "model/VTLInspectorKeys.h"
#include "model/VTLTreeModelObject.h"
#include "platform/VTLDispatchQueue.h"
#include "platform/VTLUserDefaults.h"
#include "web/VTLHTMLExportServices.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <cmath>
#include <cstdio>

const QString kVTLHTMLExporterJPEGCompressionRatioKey = QStringLiteral("htmlExportJPEGCompressionRatio");
const QString kVTLHTMLExporterJPEGCompressionToOutputScaleRatioKey = QStringLiteral("htmlExportJPEGCompressionToOutputScaleRatio");

namespace {

// With both defaults the quality stays 0.75 up to scale 10, as 0.1 * 10 is a divisor of 1; scale
// 20 would give 0.75 / 2 = 0.375.
constexpr double kDefaultCompressionRatio = 0.75;
constexpr double kDefaultCompressionToScaleRatio = 0.1;
// Scales this close to 1 (2^-23) count as 1 in file names.
constexpr double kScaleNameTolerance = 1.1920928955078125e-7;
const QString kURLErrorDomain = QStringLiteral("NSURLErrorDomain");

// Takes a stored preference only when it really holds a number: a string such as "0.5", a boolean
// or a missing value gives the fallback. A number that is not finite or fails `valid` is replaced
// by the fallback too, not clamped to the nearest allowed value.
double numberPreference(const QVariant& value, double fallback, bool (*valid)(double))
{
    const int type = value.userType();
    const bool isNumber = type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::Int ||
                          type == QMetaType::LongLong || type == QMetaType::UInt || type == QMetaType::ULongLong;
    const double number = isNumber ? value.toDouble() : fallback;
    return std::isfinite(number) && valid(number) ? number : fallback;
}

QSizeF pageSizeOfType(quint64 pageType)
{
    // Portrait types (2 and the portrait of any device) are tall, the others wide.
    return pageType == 2 || pageType == 4 ? QSizeF(768, 1024) : QSizeF(1024, 768);
}

bool pixelsWithinLimit(const QSizeF& points, double scale)
{
    // Part of a pixel counts as a whole one: 33.4 points at scale 2 are 66.8 pixels, checked as
    // 67.
    const double w = std::ceil(points.width() * scale), h = std::ceil(points.height() * scale);
    // The range checks must come before the casts, because converting a negative, infinite or huge
    // double to uint64_t is undefined. They also refuse empty sizes, so a frame without area is
    // reported as an error and never encoded.
    return std::isfinite(w) && std::isfinite(h) && w >= 1 && h >= 1 && w < 1e9 && h < 1e9 &&
           VTLImagePixelSizeIsWithinLimit(uint64_t(w), uint64_t(h));
}

// The image boxes of a page's loaded elements, in tree order.
QList<std::shared_ptr<VTLContentImageBox>> imageBoxesOf(VTLContentElementsManager* manager)
{
    // A page without a manager gives an empty list. The shared pointers keep the boxes alive for
    // as long as a caller holds the list.
    QList<std::shared_ptr<VTLContentImageBox>> boxes;
    if (manager)
        VTLHTMLBundleExporter::forEachObjectBelow(*manager, [&](const std::shared_ptr<VTLModelObject>& object) {
            if (auto box = std::dynamic_pointer_cast<VTLContentImageBox>(object))
                boxes.append(box);
        });
    return boxes;
}

// One asset of one box, as its release markup names it; read on the main thread.
struct PageImage
{
    // Shared, since the background block still calls the box's generate methods after the list of
    // boxes has gone out of scope.
    std::shared_ptr<VTLContentImageBox> box;
    QUrl original;
    QString folderName;  // the page's folder
    QString base;        // A
    QString extension;
    bool fullscreen = false;
    QRectF viewport, visible, cutOff, fullscreenViewport;
    QSizeF frame;
};

// The images of the page's boxes (main thread: the assets resolve through the document).
QList<PageImage> pageImagesOf(const QList<std::shared_ptr<VTLContentImageBox>>& boxes, const QVariantMap& attributes)
{
    QList<PageImage> images;
    for (const auto& box : boxes) {
        const QHash<QString, QString> uniques = box->uniqueIdentifiersForAssignedAssets();
        // A box can list the same asset several times, but its file names depend on the asset, so
        // each asset gives one entry per box.
        QSet<QString> done;
        for (const QString& assetID : box->assignedAssetIdentifiers()) {
            if (done.contains(assetID))
                continue;
            done.insert(assetID);
            const VTLModelObjectPtr asset = box->assetForIdentifier(assetID);
            // The cast gives null for a missing asset as well as for an object that is not a
            // content asset; both are skipped below, as are default assets and assets without an
            // original.
            const auto* facts = dynamic_cast<const VTLContentAsset*>(asset.get());
            PageImage image;
            image.box = box;
            image.original = box->originalImageURLForAssetIdentifier(assetID);
            if (!asset || !facts || facts->isDefaultAsset() || image.original.isEmpty())
                continue;
            // The page refers to "<images>/<page>/<A>.<ext>": the same A, page folder and extension.
            const QStringList parts = box->exportSubPathForImageAsset(asset, uniques.value(assetID), attributes, QString()).split(QLatin1Char('/'));
            // Both the last and the second to last part are read below, so a path without a folder
            // in front of the file name cannot be used.
            if (parts.size() < 2)
                continue;
            const QString fileName = parts.last();
            image.extension = QFileInfo(fileName).suffix();
            // The suffix is what follows the last dot, so "a.b.jpg" (7 characters) is split into
            // "jpg" and, with 7 - 3 - 1 = 3 characters, "a.b".
            image.base = fileName.left(fileName.size() - image.extension.size() - 1);
            image.folderName = parts.at(parts.size() - 2);
            // As the box's release markup decides: switched on, with a full-screen viewport that has area.
            image.fullscreen = box->exportsFullscreenForAssetIdentifier(assetID);
            // The rectangles are copied here so that the background block passes on the values of
            // this moment instead of asking the box again.
            image.viewport = box->viewportForAssetIdentifier(assetID);
            image.visible = box->backgroundVisibleRectInViewportForAssetIdentifier(assetID);
            image.cutOff = box->fullscreenCutOffForAssetIdentifier(assetID);
            image.fullscreenViewport = box->fullscreenViewportForAssetIdentifier(assetID);
            image.frame = box->frame().size();
            images.append(image);
        }
    }
    return images;
}

struct PageImagesJob
{
    // Everything the background block of one page needs, captured by value. Exporter and cache are
    // shared with the jobs of the recipe's other pages; the page is held so that its elements can
    // be released once the files are done.
    std::shared_ptr<VTLHTMLBundleExporter> exporter;
    std::shared_ptr<VTLExportImageCache> cache;
    std::shared_ptr<VTLPage> page;
    QList<struct PageImage> images;
    QVariantMap attributes;
    QString folder;  // <output>/<target>/<article folder>
    QList<double> scales;
    // The raw preference values, possibly missing or of the wrong type; qualityHintForScale()
    // checks them for each scale.
    QVariant compressionRatio, scaleRatio;
    quint64 pageType = 0;
};

// One image: from the cache, else cut, encoded and kept. The error names the file.
bool writeImage(const PageImagesJob& job, const QString& kind, const std::function<QImage()>& generate, const QVariantList& geometry,
                const QString& target, const QString& extension, double quality, const QUrl& original, VTLError* error)
{
    const bool png = extension == QLatin1String("png");
    // The file type the page names is the one written: a PNG page reference never gets a JPEG.
    QVariantMap options{{kVTLImageWritingOptionCompressionQualityHintKey, quality}};
    if (!png)
        options.insert(kVTLImageWritingOptionForceJPEGOutputKey, true);
    const QString type = png ? kVTLImageTypePNG : kVTLImageTypeJPEG;
    // With the cache off or the source unreadable the digest is empty, the key then stays empty,
    // and both the lookup and the store below are skipped.
    const QByteArray digest = job.cache->isEnabled() ? job.cache->sourceDigest(original.toLocalFile()) : QByteArray();
    QString key;
    if (!digest.isEmpty()) {
        // The digest covers the contents alone, so the source's suffix goes into the key
        // separately, in lower case so that "A.JPG" and "a.jpg" with equal contents share an
        // entry. Whatever else changes the written bytes must be added here or to `geometry`, or a
        // later export would copy an outdated picture.
        key = VTLExportImageCache::keyForImage(digest, QVariantList{kind, QFileInfo(original.toLocalFile()).suffix().toLower(), type, quality,
                                                                    options.contains(kVTLImageWritingOptionForceJPEGOutputKey)}
                                                           + geometry);
        // A hit ends here, before the picture is generated or encoded.
        if (job.cache->copyCachedImage(key, extension, target))
            return true;
    }
    const QImage image = generate();
    if (image.isNull()) {
        // A file that is there but gives no picture (cut short, damaged) is not "not found".
        const QString path = original.toLocalFile();
        *error = QFileInfo::exists(path)
                     ? VTLExportMakeError(kVTLErrorFileSystemGenericReadErrorCode, QStringLiteral("The image \"%@\" is damaged."), {path},
                                          kVTLErrorDomain)
                     : VTLExportMakeError(4, QStringLiteral("Source image \"%@\" not found."), {path}, kURLErrorDomain);
        return false;
    }
    // The writer gets a pointer to this URL, and the store below reads the path from it again, so
    // the cache keeps the file the URL names after writing.
    QUrl url = QUrl::fromLocalFile(target);
    VTLError writeError;
    if (!VTLImageWriteCGImageToFileWithExportOptimizations(image, type, options, &url, &writeError)) {
        VTLLog(QStringLiteral("%1").arg(writeError.localizedDescription()));
        *error = VTLExportMakeError(kVTLErrorFileSystemGenericWriteErrorCode, QStringLiteral("The image \"%@\" could not be written: %@."),
                                    {QDir(job.exporter->outputFolder()).relativeFilePath(target), writeError.localizedDescription()},
                                    kVTLErrorDomain);
        return false;
    }
    if (!key.isEmpty())
        job.cache->storeImage(key, extension, url.toLocalFile());
    return true;
}

QString refusedSizeText(const QSizeF& points, double scale)
{
    // A page of 1024 x 768 points at scale 2 reads "1024 x 768 at 2": the size is in points, not
    // in pixels.
    return QStringLiteral("%1 x %2 at %3").arg(points.width()).arg(points.height()).arg(scale);
}

// One file of an image: its kind and cut ("inline", "extended", "fullscreen"), made from the
// original's decoding shared by all of the image's files.
struct ImageOutput
{
    QString kind;
    // Called twice for a file that is not in the cache: once while the source is planning, with
    // the result dropped, and once for the picture itself.
    std::function<QImage(VTLImageExtractionSource*)> generate;
    // The values the cut depends on. They become part of the cache key, so a new input to
    // `generate` has to be listed here too.
    QVariantList geometry;
    QString target;
    double quality = 0;
    int inlineIndex = -1;  // a full-screen file: the inline file of its scale, without which it is not written
};

// Background: every image of the page's boxes at every scale.
void writePageImages(const PageImagesJob& job)
{
    // Works image by image: first list the files of all scales, then plan the decoding over that
    // list, then write it. The order matters, because the planning has to know each file before
    // the first one is made.
    VTLHTMLBundleExporter& exporter = *job.exporter;
    const QString shownFolder = QDir(exporter.outputFolder()).relativeFilePath(job.folder);
    auto tooLarge = [&](const QString& target, const QSizeF& points, double scale) {
        exporter.addError(VTLExportMakeError(kVTLApplicationErrorExportScalesCode, QStringLiteral("The image \"%@\" would be too large (%@)."),
                                             {QDir(exporter.outputFolder()).relativeFilePath(target), refusedSizeText(points, scale)}));
    };
    for (const PageImage& item : job.images) {
        const auto& box = item.box;
        const QUrl& original = item.original;
        const QString& extension = item.extension;
        const bool fullscreen = item.fullscreen;
        const QRectF viewport = item.viewport, visible = item.visible, cutOff = item.cutOff;
        const QRectF fullscreenViewport = item.fullscreenViewport;
        const QSizeF frame = item.frame;
        const QString folder = QDir(job.folder).filePath(item.folderName);
        // mkpath() also succeeds when the folder already exists as a link to a directory; the
        // second test refuses that, so that no images are written to wherever the link leads. The
        // return gives up the remaining images of the page, but the caller's closing block still
        // runs.
        if (!QDir().mkpath(folder) || QFileInfo(folder).isSymLink()) {
            exporter.addError(VTLExportMakeError(kVTLErrorFileSystemDirectoryCreationErrorCode, QStringLiteral("The folder \"%@\" could not be made."),
                                                 {QDir(exporter.outputFolder()).relativeFilePath(folder)}, kVTLErrorDomain));
            return;
        }
        const QSizeF page = pageSizeOfType(job.pageType);
        QList<ImageOutput> outputs;
        for (const double scale : job.scales) {
            const double quality = VTLExportPageImages::qualityHintForScale(job.compressionRatio, job.scaleRatio, scale);
            const QString target = QDir(folder).filePath(VTLExportPageImages::inlineImageFileName(item.base, scale, extension));
            // An image with a full-screen version is exported as its larger cut-off area, a plain
            // one as the box's frame, and the limit is checked against the size that applies.
            const QSizeF inlinePoints = fullscreen ? cutOff.size() : frame;
            if (!pixelsWithinLimit(inlinePoints, scale)) {
                tooLarge(target, inlinePoints, scale);
                // This also drops the full-screen file of the same scale, which is not written
                // without its inline file. Other scales go on.
                continue;
            }
            if (fullscreen)
                outputs.append({QStringLiteral("extended"),
                                [=](VTLImageExtractionSource* source) {
                                    return box->generateExtendedImageWithScale(scale, viewport, cutOff, original, source);
                                },
                                {viewport, cutOff, frame, scale}, target, quality});
            else
                outputs.append({QStringLiteral("inline"),
                                [=](VTLImageExtractionSource* source) {
                                    return box->generateImageWithScale(scale, viewport, visible, original, source);
                                },
                                {viewport, visible, frame, scale}, target, quality});
            if (!fullscreen)
                continue;
            const QString fullscreenTarget = QDir(folder).filePath(VTLExportPageImages::fullscreenImageFileName(item.base, scale, extension));
            // The full-screen picture is measured by the page size, not by the box, so it can be
            // refused while the inline file of the same scale stays in the list.
            if (!pixelsWithinLimit(page, scale)) {
                tooLarge(fullscreenTarget, page, scale);
                continue;
            }
            // The last value is the position of the "extended" entry appended just before, as the
            // size is taken before this append. With scales 1 and 2 the list is extended,
            // fullscreen, extended, fullscreen, and the full-screen entries at positions 1 and 3
            // point to 0 and 2.
            outputs.append({QStringLiteral("fullscreen"),
                            [=](VTLImageExtractionSource* source) {
                                return box->generateFullscreenImageWithScale(scale, page, fullscreenViewport, original, source);
                            },
                            {fullscreenViewport, page, scale}, fullscreenTarget, quality, int(outputs.size()) - 1});
        }
        // The original is decoded once for all its files, reduced as far as the largest allows.
        VTLImageExtractionSource source(original);
        // While planning is on, each cut is requested once and its result ignored, so the source
        // learns of all requests before planning is switched off.
        source.setPlanning(true);
        for (const ImageOutput& output : outputs)
            output.generate(&source);
        source.setPlanning(false);
        // Runs parallel to `outputs`: each pass below appends exactly one value, also when a file
        // is skipped, or the `inlineIndex` positions would point to the wrong result.
        QList<bool> written;
        for (const ImageOutput& output : outputs) {
            if (output.inlineIndex >= 0 && !written.value(output.inlineIndex)) {
                written.append(false);
                continue;
            }
            VTLError error;
            // The source's reduction is added to the key, so the same cut taken from a differently
            // reduced decoding gets an entry of its own. It is read only after planning has ended.
            const bool ok = writeImage(job, output.kind, [&] { return output.generate(&source); },
                                       output.geometry + QVariantList{source.reduction()}, output.target, extension, output.quality,
                                       original, &error);
            written.append(ok);
            if (ok)
                continue;
            // One failed file is reported and the loop goes on; if it was an inline file, its
            // full-screen partner is then skipped without an error of its own.
            exporter.addError(error);
            if (output.inlineIndex >= 0)
                VTLLog(QStringLiteral("The full-screen image \"%1\" of \"%2\" was not written.").arg(output.target, shownFolder));
        }
    }
}

// The pages a page recipe selects, or nothing (the error added) when its values fail.
bool readPageFilesRecipe(VTLHTMLBundleExporter& exporter, int type, VTLTreeModelObject& root, const QVariantMap& recipe,
                         VTLHTMLBundleExporterRecipeBasics* basics, QVariantMap* attributes, QString* folder,
                         QList<std::shared_ptr<VTLPage>>* pages)
{
    // The basics have to be read first, because the attributes are built from them.
    if (!exporter.readRecipeBasics(type, recipe, basics) || !exporter.contentAttributesForRecipe(type, recipe, *basics, attributes))
        return false;
    *folder = exporter.outputFolderForTargetPath(basics->targetPath);
    if (folder->isEmpty())
        return false;
    *pages = VTLHTMLBundleExporter::selectPagesOfType(basics->pageType, root);
    // True even when no page matches; the callers' loops then have nothing to do.
    return true;
}

} // namespace

namespace VTLExportPageImages {

double qualityHintForScale(const QVariant& compressionRatio, const QVariant& scaleRatio, double scale)
{
    // A ratio of 0 is accepted here, while the scale ratio below must be above 0.
    const double q = numberPreference(compressionRatio, kDefaultCompressionRatio, [](double v) { return v >= 0 && v <= 1; });
    const double r = numberPreference(scaleRatio, kDefaultCompressionToScaleRatio, [](double v) { return v > 0; });
    // The divisor is at least 1, so small scales never raise the quality above the ratio. With a
    // scale ratio of 1 and a ratio of 0.75, scale 2 gives 0.375 and scale 0.5 still gives 0.75.
    const double divisor = std::max(r * scale, 1.0);
    // A divisor that overflowed or is not a number gives the lowest quality, 0.
    const double hint = std::isfinite(divisor) ? q / divisor : 0;
    return std::clamp(std::isfinite(hint) ? hint : 0.0, 0.0, 1.0);
}

// Hands the stored values on unchecked. The image recipe calls this once, so its pages are all
// encoded with the same settings even if a preference changes meanwhile.
void readJPEGPreferences(QVariant* compressionRatio, QVariant* scaleRatio)
{
    VTLUserDefaults& defaults = VTLUserDefaults::standardUserDefaults();
    *compressionRatio = defaults.objectForKey(kVTLHTMLExporterJPEGCompressionRatioKey);
    *scaleRatio = defaults.objectForKey(kVTLHTMLExporterJPEGCompressionToOutputScaleRatioKey);
}

QVariantMap attributesForPage(const QVariantMap& recipeAttributes, const VTLPage& page, quint64 pageType)
{
    // Works on a copy, so the identifier and type of one page do not leak into the attributes of
    // the next.
    QVariantMap attributes = recipeAttributes;
    attributes.insert(QString::fromLatin1(kVTLWebkitContentPageIdentifierKey),
                      VTLHTMLExporterDOMIdentifierForIdentifier(page.identifier(), recipeAttributes));
    attributes.insert(QString::fromLatin1(kVTLHTMLExporterTemplatePageTypeKey), pageType);
    return attributes;
}

QString scaleSuffix(double scale)
{
    char text[64];
    // Written without decimals: 2 gives "@2x".
    std::snprintf(text, sizeof text, "@%.0fx", scale);
    return QString::fromLatin1(text);
}

QString inlineImageFileName(const QString& base, double scale, const QString& extension)
{
    if (scale - 1 > kScaleNameTolerance)
        return base + scaleSuffix(scale) + QLatin1Char('.') + extension;
    return base + QLatin1Char('.') + extension;
}

QString fullscreenImageFileName(const QString& base, double scale, const QString& extension)
{
    const QString suffix = std::abs(scale - 1) >= kScaleNameTolerance ? scaleSuffix(scale) : QString();
    return QStringLiteral("fscreen_") + base + suffix + QLatin1Char('.') + extension;
}

void handlePageImagesRecipe(VTLHTMLBundleExporter& exporter, VTLTreeModelObject& root, const QVariantMap& recipe)
{
    VTLHTMLBundleExporterRecipeBasics basics;
    QVariantMap attributes;
    QString folder;
    QList<std::shared_ptr<VTLPage>> pages;
    // Nothing has been started at this point, so there is no task to finish and no page to
    // release.
    if (!readPageFilesRecipe(exporter, kVTLHTMLExporterRecipeTypeOutputImages, root, recipe, &basics, &attributes, &folder, &pages))
        return;
    QVariant compressionRatio, scaleRatio;
    readJPEGPreferences(&compressionRatio, &scaleRatio);
    // The blocks outlive this call and hold the exporter through this pointer; shared_from_this()
    // requires that the exporter is already owned by a shared_ptr.
    const auto self = exporter.shared_from_this();
    // One object for all pages, so a photo used on several of them is read for its digest only
    // once.
    const auto cache = std::make_shared<VTLExportImageCache>(VTLExportImageCache::defaultFolder());
    for (const auto& page : pages) {
        PageImagesJob job;
        job.exporter = self;
        job.cache = cache;
        job.page = page;
        job.attributes = attributesForPage(attributes, *page, basics.pageType);
        job.scales = basics.imageScales;
        job.compressionRatio = compressionRatio;
        job.scaleRatio = scaleRatio;
        job.pageType = basics.pageType;
        // A page that has a host page takes its folder prefix from the host. Without a prefix the
        // images go directly below the recipe's folder.
        const auto host = VTLHTMLPageOutput::hostPageOfPage(*page);
        const QString prefix = exporter.outputPrefixForPage(host ? *host : *page);
        job.folder = prefix.isEmpty() ? folder : QDir(folder).filePath(prefix);
        // The page's elements stay loaded from here until its images are written.
        const auto boxes = imageBoxesOf(page->contentElementsManager());
        // Has to happen before the block is queued, since resolving assets belongs on the main
        // thread.
        job.images = pageImagesOf(boxes, job.attributes);
        // Generating images must not move a slideshow on; it is set back should anything have.
        QHash<VTLContentSlideShowBox*, QString> current;
        for (const auto& box : boxes)
            if (auto* slideShow = dynamic_cast<VTLContentSlideShowBox*>(box.get()))
                current.insert(slideShow, slideShow->slideShowCurrentImageIdentifier());
        // Counted before the block is queued and matched by finishTask() in the closing block,
        // once per page. A path that skipped either call would leave the count unbalanced.
        exporter.beginTask();
        VTLDispatchQueue::global().async([job, current] {
            writePageImages(job);
            VTLDispatchQueue::main().async([job, current] {
                // The keys are bare pointers, valid only while the page's elements are loaded, so
                // this loop has to come before the release below. The setter is called only where
                // the current image really changed.
                for (auto it = current.cbegin(); it != current.cend(); ++it)
                    if (it.key()->slideShowCurrentImageIdentifier() != it.value())
                        it.key()->setSlideShowCurrentImageIdentifier(it.value());
                job.page->unrefContentElementsManager();
                // Last of all, so that the task still counts as running while the slideshows are
                // set back and the page is released.
                job.exporter->finishTask();
            });
        });
    }
    // The page blocks may still be reading and storing entries when this line is reached, so
    // trimming waits for the end of the export. The capture keeps the cache object alive until
    // then.
    exporter.scheduleBlockToRunAtEndOfExport([cache] { cache->trim(); });
}

void handlePageCustomWidgetsRecipe(VTLHTMLBundleExporter& exporter, VTLTreeModelObject& root, const QVariantMap& recipe)
{
    VTLHTMLBundleExporterRecipeBasics basics;
    QVariantMap attributes;
    QString folder;
    QList<std::shared_ptr<VTLPage>> pages;
    if (!readPageFilesRecipe(exporter, kVTLHTMLExporterRecipeTypeOutputCustomWidgets, root, recipe, &basics, &attributes, &folder,
                             &pages))
        return;
    const auto self = exporter.shared_from_this();
    for (const auto& page : pages) {
        const QVariantMap pageAttributes = attributesForPage(attributes, *page, basics.pageType);
        // Widget files lie below the page's folder only, also when the export is grouped by article.
        const QString pageFolder =
            QDir(folder).filePath(pageAttributes.value(QString::fromLatin1(kVTLWebkitContentPageIdentifierKey)).toString());
        // Pairs of file name and code, copied as strings so that the background block needs
        // neither the page nor its boxes.
        QList<QPair<QString, QString>> widgets;
        for (const auto& box : imageBoxesOf(page->contentElementsManager())) {
            const auto* widget = dynamic_cast<const VTLContentWidgetBox*>(box.get());
            const QString code = widget ? widget->value(kVTLInspectorWidgetCustomCodeKey).toString() : QString();
            // Widgets of other types and custom widgets without code get no file.
            if (widget && widget->widgetType() == kVTLWidgetTypeCustomCode && !code.isEmpty())
                widgets.append({widget->domIdentifierWithAttributes(pageAttributes), code});
        }
        // Can follow at once, unlike in the image recipe, because only strings are used from here
        // on. It stands before the `continue` so that a page without widgets is released as well.
        page->unrefContentElementsManager();
        // No block is scheduled for such a page, and so no empty folder is made for it.
        if (widgets.isEmpty())
            continue;
        exporter.scheduleBackgroundBlock([self, pageFolder, widgets] {
            if (!QDir().mkpath(pageFolder) || QFileInfo(pageFolder).isSymLink()) {
                self->addError(VTLExportMakeError(kVTLErrorFileSystemDirectoryCreationErrorCode,
                                                  QStringLiteral("The folder \"%@\" could not be made."),
                                                  {QDir(self->outputFolder()).relativeFilePath(pageFolder)}, kVTLErrorDomain));
                // Without the folder none of the page's widgets can be written, so one error
                // stands for them all.
                return;
            }
            for (const auto& [identifier, code] : widgets) {
                const QString file = QDir(pageFolder).filePath(identifier + QStringLiteral(".html"));
                int err = 0;
                // The identifier is tested before the write, and `||` stops at the first failure:
                // a name such as "a/b" never reaches the file system and is reported with the same
                // error as a failed write. The loop then goes on with the next widget.
                if (!VTLExportTemplateIsSafeRelativePath(identifier) || identifier.contains(QLatin1Char('/')) ||
                    !VTLFileSysWriteFileAtomically(file, code.toUtf8(), &err, false))
                    self->addError(VTLExportMakeError(kVTLErrorFileSystemGenericWriteErrorCode,
                                                      QStringLiteral("The widget file \"%@\" could not be written."),
                                                      {QDir(self->outputFolder()).relativeFilePath(file)}, kVTLErrorDomain));
            }
        });
    }
}

} // namespace VTLExportPageImages
