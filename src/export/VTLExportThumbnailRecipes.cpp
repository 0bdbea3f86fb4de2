/*
 * Turns thumbnail recipes into rendering tasks of the running export. Both handlers read the
 * recipe, resolve the target folder and walk the pages of the recipe's type, handing each picture
 * job to scheduleThumbnail. That function queues a block on the main thread, starts the rendering
 * there and closes the task when the thumbnail exporter reports back. The handlers differ in
 * naming and size: pages are numbered and share one set of outputs, while subarticle pages are
 * named by identifier and get outputs computed from the box that shows them.
 */
#include "export/VTLExportThumbnailRecipes.h"

#include "assets/VTLPageThumbnailRendering.h"
#include "content/VTLArticle.h"
#include "content/VTLContentConstants.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLContentSubarticleBox.h"
#include "content/VTLPage.h"
#include "export/VTLExportImageCache.h"
#include "export/VTLExportPageImages.h"
#include "export/VTLExportTemplate.h"
#include "export/VTLHTMLBundleExporter.h"
#include "export/VTLHTMLExporterConstants.h"
#include "export/VTLHTMLExporterContentAttributes.h"
#include "export/VTLHTMLPageOutput.h"
#include "export/VTLThumbnailExporter.h"
#include "model/VTLTreeModelObject.h"
#include "platform/VTLKeyValueFormats.h"
#include "web/VTLHTMLExportServices.h"
#include "web/VTLWebkitContent.h"

#include <QDir>

#include <cmath>

namespace {

// Scales this close to 1 (2^-52) count as 1.
constexpr double kSubarticleScaleTolerance = 2.220446049250313e-16;

// Falls back to the identifier, so that an error can still point to an untitled page.
QString shownPageName(const VTLPage& page)
{
    return page.title().isEmpty() ? page.identifier() : page.title();
}

// The attributes a thumbnail rendering gets: the page as the editor draws it (the render helper
// reads the project's files; the export's images and skeletons are not there yet).
QVariantMap renderingAttributes(const QVariantMap& attributes)
{
    // Changes a copy: the caller's attributes keep the deployment keys, and the rendering keeps
    // everything else, such as the page number.
    QVariantMap rendering = attributes;
    rendering.remove(QString::fromLatin1(kVTLWebkitContentDeploymentConfigurationKey));
    rendering.remove(QString::fromLatin1(kVTLWebkitContentDeploymentHTMLTemplateURLKey));
    return rendering;
}

// One page's pictures as one task. The limiter of renderings is held only while the rendering is
// asked for: the page renderer paces the writing of page HTML on the main thread itself, and the
// helpers' time must not keep the limiter from the page files.
void scheduleThumbnail(VTLHTMLBundleExporter& exporter, const std::shared_ptr<VTLThumbnailExporter>& thumbnails,
                       const std::shared_ptr<VTLPage>& page, std::function<QString()> baseSuffix, const QString& fileName,
                       const QVariantMap& attributes)
{
    // Opened before the block is queued and closed by finishTask in the callback, so the export
    // counts this picture as pending the whole time in between.
    exporter.beginTask();
    // The exporter must be owned by a shared_ptr for this. The captured pointer keeps it alive
    // until the callback has run.
    const auto self = exporter.shared_from_this();
    exporter.scheduleBlockOnMainThread([self, thumbnails, page, baseSuffix, fileName, attributes] {
        // Worked out when the block runs, not when it is queued.
        const QString suffix = baseSuffix();
        self->finishBlockOnMainThread();
        thumbnails->exportPageThumbnail(
            page, suffix, fileName, renderingAttributes(attributes), [self, thumbnails, page](bool written, const QStringList& failed) {
                // One error per file, with its path relative to the output folder. Errors are
                // added before finishTask, while the task still holds the export open.
                if (!written)
                    for (const QString& file : failed)
                        self->addError(VTLExportMakeError(
                            kVTLErrorFileSystemGenericWriteErrorCode,
                            QStringLiteral("The thumbnail \"%@\" of the page \"%@\" could not be written."),
                            {QDir(self->outputFolder()).relativeFilePath(QDir(thumbnails->baseURL().toLocalFile()).filePath(file)),
                             shownPageName(*page)},
                            kVTLErrorDomain));
                self->finishTask();
            });
    });
}

// The pictures of earlier exports, kept with the images' (and bounded with them at the end).
std::shared_ptr<VTLExportImageCache> thumbnailCacheFor(VTLHTMLBundleExporter& exporter)
{
    // Each call also queues a trim for the end of the export, so a handler calls this once and
    // shares the cache among its thumbnail exporters.
    const auto cache = std::make_shared<VTLExportImageCache>(VTLExportImageCache::defaultFolder());
    exporter.scheduleBlockToRunAtEndOfExport([cache] { cache->trim(); });
    return cache;
}

} // namespace

namespace VTLExportThumbnailRecipes {

QVariantMap subarticleThumbnailPathsAndSizes(const QString& subarticleIdentifier, const QSizeF& boxSize, const QList<double>& scales)
{
    QVariantMap pathsAndSizes;
    for (const double scale : scales) {
        // Suffix and size use different tests: any scale other than 1 gets a suffix, but only a
        // scale above 1 enlarges. For a box of 100 by 80, scale 2 gives a suffixed 200 by 160,
        // scale 0.5 a suffixed 100 by 80, and scale 1 a plain 100 by 80. A repeated scale yields
        // the same key and so a single entry.
        const QString suffix = std::abs(scale - 1) >= kSubarticleScaleTolerance ? VTLExportPageImages::scaleSuffix(scale) : QString();
        const QSizeF size = scale - 1 >= kSubarticleScaleTolerance ? boxSize * scale : boxSize;
        pathsAndSizes.insert(subarticleIdentifier + QStringLiteral("/:fileName:") + suffix, VTLStringFromSize(size));
    }
    return pathsAndSizes;
}

void handlePageThumbnailRecipe(VTLHTMLBundleExporter& exporter, VTLTreeModelObject& root, const QVariantMap& recipe)
{
    VTLHTMLBundleExporterRecipeBasics basics;
    QVariantMap attributes;
    QList<VTLThumbnailExporter::Output> outputs;
    QString prefix;
    VTLError error;
    if (!exporter.readRecipeBasics(kVTLHTMLExporterRecipeTypeGenerateThumbnails, recipe, &basics))
        return;
    // Both checks fill the same error and the second runs only if the first passes, so at most one
    // of the two problems is reported. Nothing has been scheduled yet at this point.
    if (!VTLThumbnailExporter::checkedOutputPathsAndSizes(basics.thumbnailPathsAndSizes, &outputs, &error) ||
        !VTLExportTemplate::readTargetPrefix(recipe, QStringLiteral("p"), &prefix, &error)) {
        exporter.addError(error);
        return;
    }
    if (!exporter.contentAttributesForRecipe(kVTLHTMLExporterRecipeTypeGenerateThumbnails, recipe, basics, &attributes))
        return;
    const QString folder = exporter.outputFolderForTargetPath(basics.targetPath);
    if (folder.isEmpty())
        return;
    // One thumbnail exporter serves all pages, as their sizes are the same. The tasks share its
    // ownership because they can outlast this call.
    const auto thumbnails = std::make_shared<VTLThumbnailExporter>(QUrl::fromLocalFile(folder), basics.imageFormat, outputs);
    thumbnails->setImageCache(thumbnailCacheFor(exporter));
    const auto self = exporter.shared_from_this();
    // The helpers take seconds to start: they do so while the pages and images are written.
    VTLPageThumbnailRenderer::prepareHelpersForPagesOf(root.sharedModelObject());
    // Counts only pages outside subarticles, from 0. For a page, a subarticle page and another
    // page, the two exported ones get 0 and 1, without a gap.
    quint64 number = 0;
    for (const auto& page : VTLHTMLBundleExporter::selectPagesOfType(basics.pageType, root)) {
        if (VTLHTMLPageOutput::pageIsInSubarticle(*page))
            continue;
        QVariantMap pageAttributes = VTLExportPageImages::attributesForPage(attributes, *page, basics.pageType);
        // The attribute keeps the running number even when the export is grouped by article and
        // the file name below takes the page's index within its article.
        pageAttributes.insert(QString::fromLatin1(kVTLWebkitContentPageNumberKey), number);
        // The same numbers as the page files, so that a page and its thumbnail share theirs.
        const quint64 fileNumber = exporter.groupsByArticle() ? VTLHTMLPageOutput::indexAmongArticlePages(*page) : number;
        scheduleThumbnail(exporter, thumbnails, page, [self, page] { return self->outputPrefixForPage(*page); },
                          prefix + QString::number(fileNumber), pageAttributes);
        ++number;
    }
}

void handlePageSubarticleThumbnailRecipe(VTLHTMLBundleExporter& exporter, VTLTreeModelObject& root, const QVariantMap& recipe)
{
    VTLHTMLBundleExporterRecipeBasics basics;
    QVariantMap attributes;
    if (!exporter.readRecipeBasics(kVTLHTMLExporterRecipeTypeGenerateSubarticleThumbnails, recipe, &basics) ||
        !exporter.contentAttributesForRecipe(kVTLHTMLExporterRecipeTypeGenerateSubarticleThumbnails, recipe, basics, &attributes))
        return;
    const QString folder = exporter.outputFolderForTargetPath(basics.targetPath);
    if (folder.isEmpty())
        return;
    const auto self = exporter.shared_from_this();
    const auto cache = thumbnailCacheFor(exporter);
    VTLPageThumbnailRenderer::prepareHelpersForPagesOf(root.sharedModelObject());
    for (const auto& page : VTLHTMLBundleExporter::selectPagesOfType(basics.pageType, root)) {
        // Skips pages without subarticles before their content elements are asked for.
        if (!page->hasSubarticles())
            continue;
        const QVariantMap pageAttributes = VTLExportPageImages::attributesForPage(attributes, *page, basics.pageType);
        // Collected while the content elements are in use: shared pointers to the articles and
        // copies of the box sizes, so that nothing below needs the boxes after the manager is
        // released.
        QList<std::pair<std::shared_ptr<VTLArticle>, QSizeF>> subarticles;
        if (auto* manager = page->contentElementsManager())
            VTLHTMLBundleExporter::forEachObjectBelow(*manager, [&](const std::shared_ptr<VTLModelObject>& object) {
                // Other elements, and boxes with no subarticle assigned, are passed over.
                const auto box = std::dynamic_pointer_cast<VTLContentSubarticleBox>(object);
                if (const auto subarticle = box ? box->associatedSubarticle() : nullptr)
                    subarticles.append({subarticle, box->frame().size()});
            });
        page->unrefContentElementsManager();
        for (const auto& [subarticle, boxSize] : subarticles) {
            // Becomes the folder part of the output paths; the same function names the files of
            // the subarticle's pages below.
            const QString identifier = VTLHTMLExporterDOMIdentifierForIdentifier(subarticle->identifier(), pageAttributes);
            QList<VTLThumbnailExporter::Output> outputs;
            VTLError error;
            if (!VTLThumbnailExporter::checkedOutputPathsAndSizes(subarticleThumbnailPathsAndSizes(identifier, boxSize, basics.imageScales),
                                                                  &outputs, &error)) {
                // Unlike in the page recipe, invalid paths or sizes drop only this subarticle; the
                // remaining ones are still scheduled.
                exporter.addError(error);
                continue;
            }
            // A thumbnail exporter per box, since the outputs depend on the box size; the cache is
            // shared by all of them.
            const auto thumbnails = std::make_shared<VTLThumbnailExporter>(QUrl::fromLocalFile(folder), basics.imageFormat, outputs);
            thumbnails->setImageCache(cache);
            VTLHTMLBundleExporter::forEachObjectBelow(*subarticle, [&](const std::shared_ptr<VTLModelObject>& object) {
                const auto subPage = std::dynamic_pointer_cast<VTLPage>(object);
                if (!subPage)
                    return;
                const QString fileName = VTLHTMLExporterDOMIdentifierForIdentifier(subPage->identifier(), pageAttributes);
                scheduleThumbnail(exporter, thumbnails, subPage,
                                  [self, subPage] {
                                      // A subarticle page is filed under the page that hosts it,
                                      // so the host's prefix is used; without a host the prefix is
                                      // empty.
                                      const auto host = VTLHTMLPageOutput::hostPageOfPage(*subPage);
                                      return host ? self->outputPrefixForPage(*host) : QString();
                                  },
                                  fileName, pageAttributes);
            });
        }
    }
}

} // namespace VTLExportThumbnailRecipes
