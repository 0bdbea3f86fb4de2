/*
 * Renders the flow layout of each selected article that is not a subarticle to its own HTML file.
 * The recipe handler reads the settings once, then begins one task and schedules one main-thread
 * block per article. That block works out the file name and attributes and starts the export,
 * which loads the flow page through the page loader and hands the document on to be written.
 * Loading and writing end in callbacks, so the reference on the article's data and the exporter's
 * task stay open until the finish block runs.
 */
#include "export/VTLHTMLFlowLayoutOutput.h"

#include "content/VTLArticle.h"
#include "content/VTLArticleData.h"
#include "content/VTLContentConstants.h"
#include "content/VTLPage.h"
#include "export/VTLExportTemplate.h"
#include "export/VTLHTMLBundleExporter.h"
#include "export/VTLHTMLExporterContentAttributes.h"
#include "export/VTLHTMLPageOutput.h"
#include "flow/VTLFlowLayoutArticleConfiguration.h"
#include "flow/VTLFlowWebkitContentRenderingManager.h"
#include "web/VTLHTMLExportServices.h"
#include "web/VTLWebView.h"

#include <QDir>

namespace {

// The first page of the article (its own pages, landscape first).
std::shared_ptr<VTLPage> firstPageOfArticle(const VTLArticle& article)
{
    std::shared_ptr<VTLPage> first;
    // The walk also reaches pages further down, such as those of nested articles, so the parent is
    // compared with this article. Later matches are ignored once one is found; the result is null
    // for an article without pages of its own.
    VTLHTMLBundleExporter::forEachObjectBelow(article, [&](const std::shared_ptr<VTLModelObject>& object) {
        const auto page = std::dynamic_pointer_cast<VTLPage>(object);
        if (!first && page && page->parentObject().get() == &article)
            first = page;
    });
    return first;
}

} // namespace

namespace VTLHTMLFlowLayoutLoader {

bool loadArticleIntoWebView(const std::shared_ptr<VTLArticle>& article, const QVariantMap& attributes,
                            const std::shared_ptr<VTLFlowLayoutArticleConfiguration>& configuration,
                            VTLHTMLPageLoader::ReadyBlock ready, VTLHTMLPageLoader::FailureBlock failed)
{
    if (!article || !configuration)
        return false;
    QVariantMap merged = attributes;
    const QVariantMap defaults{{kVTLFlowWebkitContentRenderingManagerAttributeArticle, VTLVariantFromObject(article)},
                               {kVTLFlowWebkitContentRenderingManagerAttributeArticleConfiguration, VTLVariantFromObject(configuration)},
                               {QString::fromLatin1(kVTLWebkitContentDeploymentConfigurationKey), 4}};
    // Only missing keys are filled in, so a deployment configuration set by the caller wins over
    // 4. The merged map goes to the rendering manager alone; the caller's attributes stay as they
    // were.
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        if (!merged.contains(it.key()))
            merged.insert(it.key(), it.value());
    const QString title = article->title().isEmpty() ? article->identifier() : article->title();
    // The manager lives as long as the load asks it for the page.
    auto manager = std::make_shared<VTLFlowWebkitContentRenderingManager>();
    return VTLHTMLPageLoader::loadContentIntoWebView(
        title, QSize(1024, 768), 1.0,
        [manager, merged](VTLWebkitContentProvider::ReadyBlock made) { manager->vtlWebkitContentWithAttributes(merged, made); },
        std::move(ready), std::move(failed));
}

} // namespace VTLHTMLFlowLayoutLoader

namespace VTLHTMLFlowLayoutOutput {

bool exportArticleFlow(VTLHTMLBundleExporter& exporter, const std::shared_ptr<VTLArticle>& article, const QString& filePath,
                       const QString& contentRootID, const QVariantMap& attributes, VTLHTMLPageOutput::FinishBlock finish)
{
    // A successful call here takes a reference that each way out must give back exactly once:
    // after writing, on a failed load, or below when nothing started.
    const VTLArticleData::Ptr data = article ? article->referenceArticleData() : nullptr;
    const auto configuration = data ? VTLFlowLayoutArticleConfiguration::configurationForArticleData(*article, data, false) : nullptr;
    // Captured by the ready block, this keeps the exporter alive until the page has loaded.
    const auto self = exporter.shared_from_this();
    const bool started = configuration && VTLHTMLFlowLayoutLoader::loadArticleIntoWebView(
        article, attributes, configuration,
        [self, article, filePath, contentRootID, attributes, finish](VTLWebView* webView, const VTLDOMDocument& document) {
            VTLHTMLPageOutput::writeRenderedDocument(*self, webView, document, filePath, contentRootID, attributes,
                                                     [article, finish](bool written, const VTLError& error) {
                                                         // Released only now, because writing may end after
                                                         // the ready block has returned.
                                                         article->unreferenceArticleData();
                                                         finish(written, error);
                                                     });
        },
        [article, finish](const VTLError& error) {
            article->unreferenceArticleData();
            finish(false, error);
        });
    // The loader calls neither block when it returns false, so the reference is released and
    // `finish` called here. Without data there is no reference to give back.
    if (!started) {
        if (data)
            article->unreferenceArticleData();
        finish(false, VTLError());
    }
    return started;
}

void handleFlowLayoutOutputRecipe(VTLHTMLBundleExporter& exporter, VTLTreeModelObject& root, const QVariantMap& recipe)
{
    VTLHTMLBundleExporterRecipeBasics basics;
    QVariantMap attributes;
    QString prefix;
    VTLError error;
    if (!exporter.readRecipeBasics(kVTLHTMLExporterRecipeTypeGenerateFlowLayouts, recipe, &basics)
        || !exporter.contentAttributesForRecipe(kVTLHTMLExporterRecipeTypeGenerateFlowLayouts, recipe, basics, &attributes))
        return;
    if (!VTLExportTemplate::readTargetPrefix(recipe, QStringLiteral("flow"), &prefix, &error)) {
        exporter.addError(error);
        return;
    }
    const QString folder = exporter.outputFolderForTargetPath(basics.targetPath);
    if (folder.isEmpty())
        return;
    const QString contentRootID = VTLExportTemplate::readFragmentRootID(recipe);
    for (const auto& article : VTLHTMLBundleExporter::selectArticlesFromRoot(root)) {
        if (article->isSubarticle())
            continue;
        // Begun before scheduling and after the subarticle check, so each begun task has one
        // finish block to end it.
        exporter.beginTask();
        const auto self = exporter.shared_from_this();
        exporter.scheduleBlockOnMainThread([self, article, folder, prefix, attributes, contentRootID] {
            const QString name = QStringLiteral("%1%2.htm").arg(prefix, VTLHTMLExporterDOMIdentifierForIdentifier(article->identifier(), attributes));
            const QString sub = self->outputPrefixForArticle(article.get());
            // With prefix "p-", identifier "x1" and article folder "a", the file is "a/p-x1.htm"
            // below the target folder; without an article folder it is "p-x1.htm".
            const QString file = QDir(folder).filePath(sub.isEmpty() ? name : sub + QLatin1Char('/') + name);
            QVariantMap flowAttributes = attributes;
            flowAttributes.insert(QString::fromLatin1(kVTLWebkitContentDestinationURLKey), QUrl::fromLocalFile(file));
            if (const auto page = firstPageOfArticle(*article)) {
                const QString images = VTLHTMLPageOutput::imagesFolderSeenFromFile(*self, *page, file);
                if (!images.isNull())
                    flowAttributes.insert(QString::fromLatin1(kVTLHTMLExporterImagesOutputTargetPathFragmentKey), images);
            }
            // The result can be ignored, since `finish` also runs when the export does not start.
            exportArticleFlow(*self, article, file, contentRootID, flowAttributes, [self](bool written, const VTLError& error) {
                // An article without a flow configuration arrives here with an empty error and
                // adds nothing to the export's errors.
                if (!written && error)
                    self->addError(error);
                // The scheduled block counts as finished only here, not when its lambda returns,
                // because loading and writing go on after that.
                self->finishBlockOnMainThread();
                self->finishTask();
            });
        });
    }
}

} // namespace VTLHTMLFlowLayoutOutput
