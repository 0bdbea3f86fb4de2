// The flow layout recipe of an export (type 10): one HTML file per article (subarticles left
// out), "<prefix><article DOM identifier>.htm" below the target path (in the article's folder when
// grouping by article). The page comes from the flow layout's rendering manager (src/flow) after
// the article's flow configuration followed the article, is read back the way the page loader
// reads pages (a document without a window: nothing of the skeleton runs) and written as a page
// is written. An article whose page could not be rendered or written adds an error naming it;
// one without a flow configuration is left out.
// Main thread only.
#pragma once

#include "export/VTLHTMLPageLoader.h"
#include "export/VTLHTMLPageOutput.h"

#include <QVariantMap>
#include <functional>
#include <memory>

class VTLArticle;
class VTLFlowLayoutArticleConfiguration;
class VTLHTMLBundleExporter;
class VTLTreeModelObject;

namespace VTLHTMLFlowLayoutLoader {

// Loads the flow page of `article` with `configuration` ("flowContentRenderingArticle",
// "flowContentRenderingArticleConfiguration" and "deploymentConfiguration" 4 added where the
// attributes have none); exactly one block is called later, within the page loader's deadline.
// NO, and neither block is called, without an article or a configuration.
bool loadArticleIntoWebView(const std::shared_ptr<VTLArticle>& article, const QVariantMap& attributes,
                            const std::shared_ptr<VTLFlowLayoutArticleConfiguration>& configuration,
                            VTLHTMLPageLoader::ReadyBlock ready, VTLHTMLPageLoader::FailureBlock failed);

} // namespace VTLHTMLFlowLayoutLoader

namespace VTLHTMLFlowLayoutOutput {

// The recipe handler (registered for type 10).
void handleFlowLayoutOutputRecipe(VTLHTMLBundleExporter& exporter, VTLTreeModelObject& root, const QVariantMap& recipe);

// Renders the article's flow and writes it to `filePath`; `finish` is called once (at once with
// NO and no error when it could not start), with the error of a page that was not rendered or
// written.
bool exportArticleFlow(VTLHTMLBundleExporter& exporter, const std::shared_ptr<VTLArticle>& article, const QString& filePath,
                       const QString& contentRootID, const QVariantMap& attributes, VTLHTMLPageOutput::FinishBlock finish);

} // namespace VTLHTMLFlowLayoutOutput
