// The page recipes of an export: one HTML file per page of a page type (type 1) and per page of a
// subarticle (type 5), rendered with the recipe's skeleton (VTLHTMLPageLoader), serialised with
// the release style rewriting and the editor's links as anchors, cleaned of local URLs
// (VTLExportHTMLURLCleanup.h) and written atomically. A page shown with subarticles gets the
// description of their files in its content attributes ("VTLSubarticles"), from which its
// subarticle boxes write their links.
//
// Every page that is not rendered or written gives an error naming the file; the other pages go
// on. Main thread only.
#pragma once

#include "foundation/VTLError.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class VTLDOMDocument;
class VTLHTMLBundleExporter;
class VTLWebView;
class VTLPage;
class VTLTreeModelObject;

// The subarticle description keys are those the subarticle boxes read
// (content/VTLContentSubarticleBox.h); "pageNumber" and "destinationURL" are
// content/VTLContentConstants.h's.
extern const QString kVTLHTMLExporterPagesHTMLFileExtension;  // "htm"
// The page's widget folder seen from its file (the template's widgets recipe for the page type),
// written on the page's body as "data-vantolo-widgets" for the reader (js/reader.js).
extern const QString kVTLHTMLExporterPageWidgetsFolderKey;     // "vantoloWidgetsFolder"

namespace VTLHTMLPageOutput {

// The recipe handlers (registered for types 1 and 5).
void handlePageOutputRecipe(VTLHTMLBundleExporter& exporter, VTLTreeModelObject& root, const QVariantMap& recipe);
void handleSubarticlePageOutputRecipe(VTLHTMLBundleExporter& exporter, VTLTreeModelObject& root,
                                      const QVariantMap& recipe);

// (written, the error when not)
using FinishBlock = std::function<void(bool written, const VTLError& error)>;
// Renders `page` and writes it to `filePath` (below the exporter's output folder); with a root
// element identifier only that element's content is written. NO, with `finish` called at once
// without an error, when there is no page; otherwise `finish` is called once later.
bool exportPage(VTLHTMLBundleExporter& exporter, const std::shared_ptr<VTLPage>& page, const QString& filePath,
                const QString& contentRootID, const QVariantMap& attributes, FinishBlock finish);

// Writes a rendered document as a page is written (release rules, links as anchors, local URLs
// cleaned, atomically); with a root element identifier only that element's content. `finish` is
// called once.
void writeRenderedDocument(VTLHTMLBundleExporter& exporter, VTLWebView* webView, const VTLDOMDocument& document,
                           const QString& filePath, const QString& contentRootID, const QVariantMap& attributes,
                           const FinishBlock& finish);

// Adds "VTLSubarticles" for a page (the attributes' page type names the pages folder); the files'
// paths begin with `pathToExportTop` (the way from the page's file to the top of the export, "" or
// ending in "/") and hold the article folder of the page when grouping by article.
void setSubarticleAttributesForPage(const VTLHTMLBundleExporter& exporter, const VTLPage& page, QVariantMap& attributes,
                                    const QString& pathToExportTop = QString());

// Files of an export are opened as files: what they refer to is named relative to them.
// The way from `filePath` to the top of the export ("" or ending in "/").
QString pathToExportTop(const VTLHTMLBundleExporter& exporter, const QString& filePath);
// The folder of the page's images (the template's images recipe for its page type, in the article
// folder of the page that shows it) as the file `filePath` names it; null when the template has
// no images recipe.
QString imagesFolderSeenFromFile(const VTLHTMLBundleExporter& exporter, const VTLPage& page, const QString& filePath);

// Whether the page belongs to a subarticle.
bool pageIsInSubarticle(const VTLPage& page);
// The page's position among its article's pages of the same page type (the number of its file when
// grouping by article).
quint64 indexAmongArticlePages(const VTLPage& page);
// The page's nearest ancestor that is a page; null when none.
std::shared_ptr<VTLPage> hostPageOfPage(const VTLPage& page);

// "landscape" (1), "portrait" (2), else "unknown-orientation".
QString orientationWordForPageType(quint64 pageType);
// prefix + number + ".htm"
QString pageFileName(const QString& prefix, quint64 number);
// "images/<O>/subarticles/<S>/<P>.jpg" (S may hold the article folder before it)
QString subarticleImageURLPath(quint64 pageType, const QString& articleIdentifier, const QString& pageIdentifier);
// "subarticle_<S>_<O>_page<k>.htm"
QString subarticlePageURLName(quint64 pageType, const QString& articleIdentifier, quint64 pageNumber);

} // namespace VTLHTMLPageOutput
