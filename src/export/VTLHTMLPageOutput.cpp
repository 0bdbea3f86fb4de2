/*
 * Turns the page recipes of an export into HTML files. A recipe handler picks the pages and gives
 * each a number and a way to name its file; scheduleExport queues a block that works out the
 * page's attributes and has exportPage load it in a hidden view. The loaded document goes through
 * writeRenderedDocument, which serialises it, cleans its URLs and hands the bytes to a worker,
 * with the finish block run back on the main thread. The exporter is the shared state: a task
 * begun on it must be finished, and it collects the errors while other pages go on.
 */
#include "export/VTLHTMLPageOutput.h"

#include "content/VTLArticle.h"
#include "content/VTLContentConstants.h"
#include "content/VTLContentSubarticleBox.h"
#include "content/VTLPage.h"
#include "export/VTLExportHTMLURLCleanup.h"
#include "export/VTLExportTemplate.h"
#include "export/VTLHTMLBundleExporter.h"
#include "export/VTLHTMLExporterConstants.h"
#include "export/VTLHTMLExporterContentAttributes.h"
#include "export/VTLHTMLPageLoader.h"
#include "foundation/VTLResources.h"
#include "model/VTLTreeModelObject.h"
#include "platform/VTLDispatchQueue.h"
#include "web/VTLCSSReleaseRewriting.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLDOMObject.h"
#include "web/VTLHTMLEmitter.h"
#include "web/VTLHTMLExportServices.h"
#include "web/VTLWebView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

const QString kVTLHTMLExporterPagesHTMLFileExtension = QStringLiteral("htm");
const QString kVTLHTMLExporterPageWidgetsFolderKey = QStringLiteral("vantoloWidgetsFolder");

namespace {

// Looks at the direct parent only; null when the page has no parent or the parent is not an
// article.
std::shared_ptr<VTLArticle> parentArticleOfPage(const VTLPage& page)
{
    return std::dynamic_pointer_cast<VTLArticle>(page.parentObject());
}

// Adds to a copy of the recipe's attributes what depends on this page and its file. The way to the
// top of the export leads the widget folder and the subarticle links: for a file two folders down
// it is "../../", so with widgets in "widgets" the page "p1" gets "../../widgets/p1/".
QVariantMap pageAttributes(const VTLHTMLBundleExporter& exporter, const VTLPage& page, const QVariantMap& recipeAttributes,
                           quint64 pageType, quint64 number, const QString& filePath)
{
    QVariantMap attributes = recipeAttributes;
    attributes.insert(QString::fromLatin1(kVTLWebkitContentPageNumberKey), number);
    attributes.insert(QString::fromLatin1(kVTLWebkitContentDestinationURLKey), QUrl::fromLocalFile(filePath).toString());
    attributes.insert(QString::fromLatin1(kVTLHTMLExporterTemplatePageTypeKey), pageType);
    // Has to be set before the widget folder below, which reads the identifier back from the
    // attributes for its last part.
    attributes.insert(QString::fromLatin1(kVTLWebkitContentPageIdentifierKey),
                      VTLHTMLExporterDOMIdentifierForIdentifier(page.identifier(), recipeAttributes));
    const QString toTop = VTLHTMLPageOutput::pathToExportTop(exporter, filePath);
    attributes.insert(QString::fromLatin1(kVTLHTMLExporterImagesOutputTargetPathFragmentKey),
                      VTLHTMLPageOutput::imagesFolderSeenFromFile(exporter, page, filePath));
    // Where the reader finds the page's widget files: <widgets>/<page>/ (never an article folder).
    const QVariant widgets = exporter.extractValueOfKey(kVTLHTMLExporterTemplateTargetPathKey,
                                                        kVTLHTMLExporterRecipeTypeOutputCustomWidgets, page.pageType());
    QString widgetsFolder;
    // Without a string that passes the relative path test the key stays absent, and
    // writeRenderedDocument then leaves the body unmarked.
    if (widgets.userType() == QMetaType::QString && VTLExportTemplateIsSafeRelativePath(widgets.toString(), &widgetsFolder))
        attributes.insert(kVTLHTMLExporterPageWidgetsFolderKey,
                          toTop + widgetsFolder + QLatin1Char('/') +
                              attributes.value(QString::fromLatin1(kVTLWebkitContentPageIdentifierKey)).toString() + QLatin1Char('/'));
    // Comes after the inserts above because it reads the page type back from the attributes.
    if (page.hasSubarticles())
        VTLHTMLPageOutput::setSubarticleAttributesForPage(exporter, page, attributes, toTop);
    return attributes;
}

// Each page is one task of the run from its scheduling until its file is written.
void scheduleExport(VTLHTMLBundleExporter& exporter, std::shared_ptr<VTLPage> page, std::function<QString()> filePath,
                    QVariantMap recipeAttributes, quint64 pageType, quint64 number, QString contentRootID)
{
    // The task is begun here and not inside the block, so the run counts the page while the block
    // is still waiting. The captured self keeps the exporter alive until the last callback.
    exporter.beginTask();
    const auto self = exporter.shared_from_this();
    exporter.scheduleBlockOnMainThread([self, page, filePath, recipeAttributes, pageType, number, contentRootID] {
        const QString file = filePath();
        const QVariantMap attributes = pageAttributes(*self, *page, recipeAttributes, pageType, number, file);
        VTLHTMLPageOutput::exportPage(*self, page, file, contentRootID, attributes, [self, file](bool written, const VTLError& error) {
            // An empty error, such as exportPage gives for a missing page, is replaced by a
            // general one that names the file relative to the output folder.
            if (!written)
                self->addError(error ? error
                                     : VTLExportMakeError(kVTLErrorFileSystemGenericWriteErrorCode,
                                                          QStringLiteral("The page \"%@\" could not be written."),
                                                          {QDir(self->outputFolder()).relativeFilePath(file)}, kVTLErrorDomain));
            // Called from the finish block because the load goes on after the scheduled block has
            // returned. The error is added before the task ends, so a run that completes with this
            // task already holds it.
            self->finishBlockOnMainThread();
            self->finishTask();
        });
    });
}

// Reads what both page recipes need; false (the error added) when the recipe cannot run.
bool readPageRecipe(VTLHTMLBundleExporter& exporter, int type, const QVariantMap& recipe,
                    VTLHTMLBundleExporterRecipeBasics* basics, QVariantMap* attributes, QString* folder)
{
    // The content attributes are built from the basics, so they are read only once those are
    // there. On false the handlers return before any page is scheduled.
    if (!exporter.readRecipeBasics(type, recipe, basics) || !exporter.contentAttributesForRecipe(type, recipe, *basics, attributes))
        return false;
    *folder = exporter.outputFolderForTargetPath(basics->targetPath);
    return !folder->isEmpty();
}

QString joinedPath(const QString& folder, const QString& subfolder, const QString& name)
{
    // An empty subfolder must not leave its slash behind: QDir::filePath takes "/page0.htm" for an
    // absolute path and would drop the folder.
    return subfolder.isEmpty() ? QDir(folder).filePath(name) : QDir(folder).filePath(subfolder + QLatin1Char('/') + name);
}

// The rendered HTML as it is written (see VTLExportHTMLURLCleanup.h).
QString cleanedPageHTML(VTLHTMLBundleExporter& exporter, const QString& html, const QString& filePath, QStringList* removed)
{
    VTLExportHTMLURLCleanupContext context;
    context.exportFolder = exporter.outputFolder();
    context.fileFolder = QFileInfo(filePath).absolutePath();
    const QString templateFolder = QDir::cleanPath(exporter.templateURL().toLocalFile());
    // The last private entry is where the template keeps the files its skeletons refer to as if
    // they lay at the top of the export.
    const QStringList privateFiles = exporter.exportTemplate().privateFilePaths();
    if (!privateFiles.isEmpty())
        context.mappedFolders.append({privateFiles.last(), QString()});
    const QString destination = QDir::cleanPath(exporter.destinationURL().toLocalFile());
    // These folders get the same empty target as the private folder above. An empty path names no
    // folder and is left out.
    for (const QString& folder : {context.exportFolder, destination, templateFolder})
        if (!folder.isEmpty())
            context.mappedFolders.append({folder, QString()});
    // Longest path first, so a folder lying inside another stands before it: "/a/b/tmp" (8
    // characters) comes before "/a/b" (4). The sort is stable, so equal lengths keep the order in
    // which they were added.
    std::stable_sort(context.mappedFolders.begin(), context.mappedFolders.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return VTLExportCleanHTMLURLs(html, context, removed);
}

// A skeleton's own references (in its head and beside the content in its body) that, read from
// the skeleton's place in the template, name a file of the template are that file: they are made
// absolute here, and the clean-up writes them relative to the page wherever it lies, grouped by
// article or not. Other references stay as written: relative to the page's own file.
void resolveSkeletonReferences(const VTLDOMDocument& document, const QVariantMap& attributes, const QString& templateFolder)
{
    // Without a local skeleton file or a template folder there is no place to read the references
    // from, and the document stays as it is.
    const QUrl skeleton(attributes.value(QString::fromLatin1(kVTLWebkitContentDeploymentHTMLTemplateURLKey)).toString());
    if (!skeleton.isLocalFile() || templateFolder.isEmpty())
        return;
    const QString skeletonFolder = QFileInfo(skeleton.toLocalFile()).absolutePath();
    // The closing slash keeps neighbours out: with "/t/skin/" the path "/t/skin2/a.css" does not
    // count as inside.
    const QString inside = templateFolder.endsWith(QLatin1Char('/')) ? templateFolder : templateFolder + QLatin1Char('/');
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    static const QRegularExpression queryOrFragment(QStringLiteral("[?#]"));
    // Only direct children of the head and body are looked at; elements nested deeper keep their
    // references.
    for (const VTLDOMElement& parent : {document.head(), document.body()}) {
        for (const VTLDOMNode& child : parent.isNull() ? QList<VTLDOMNode>() : parent.childNodes()) {
            if (!child.isElement())
                continue;
            const VTLDOMElement element(child);
            for (const QString& name : {QStringLiteral("href"), QStringLiteral("src")}) {
                const QString value = element.attribute(name).trimmed();
                // Left as written: empty values, bare fragments, rooted paths and values with a
                // scheme, such as "https:" or "data:". What remains is relative and can be read
                // from the skeleton's folder.
                if (value.isEmpty() || value.startsWith(QLatin1Char('#')) || value.startsWith(QLatin1Char('/')) ||
                    value.startsWith(QLatin1Char('\\')) || scheme.match(value).hasMatch())
                    continue;
                const int end = value.indexOf(queryOrFragment);
                const QString target = QDir::cleanPath(skeletonFolder + QLatin1Char('/') + (end < 0 ? value : value.left(end)));
                if (target.startsWith(inside))
                    element.setAttribute(name, QUrl::fromLocalFile(target).toString(QUrl::FullyEncoded) + (end < 0 ? QString() : value.mid(end)));
            }
        }
    }
}

// Runs on a worker, so it touches nothing but its arguments. mkpath also succeeds for a folder
// that is already there; a folder that is itself a symbolic link is refused with the same error as
// one that could not be made.
bool writePageFile(const QString& filePath, const QByteArray& data, VTLError* error)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!QDir().mkpath(folder) || QFileInfo(folder).isSymLink()) {
        *error = VTLExportMakeError(kVTLErrorFileSystemDirectoryCreationErrorCode, QStringLiteral("The folder \"%@\" could not be made."),
                                    {folder}, kVTLErrorDomain);
        return false;
    }
    QSaveFile file(filePath);
    // QSaveFile writes to a temporary file and moves it into place at commit, so a short or failed
    // write leaves an older file at this path as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        *error = VTLExportMakeError(kVTLErrorFileSystemGenericWriteErrorCode, QStringLiteral("The file \"%@\" could not be written: %@."),
                                    {filePath, file.errorString()}, kVTLErrorDomain);
        return false;
    }
    return true;
}

} // namespace

namespace VTLHTMLPageOutput {

// Measured from the file's folder, not from the file: for "/out/pages/a/page0.htm" and the output
// folder "/out" it finds "../.." and returns "../../". A file directly in the output folder gives
// ".", which becomes the empty string, so callers can put the result straight before a relative
// path.
QString pathToExportTop(const VTLHTMLBundleExporter& exporter, const QString& filePath)
{
    QString toTop = QDir(QFileInfo(filePath).absolutePath()).relativeFilePath(exporter.outputFolder());
    if (toTop == QLatin1String(".") || toTop == QLatin1String("./"))
        toTop.clear();
    else if (!toTop.isEmpty() && !toTop.endsWith(QLatin1Char('/')))
        toTop += QLatin1Char('/');
    return toTop;
}

// The article folder comes from the hosting page when there is one, while the images folder is
// asked for the page itself. With the top at "../../", images in "img" and the article folder "a1"
// the result is "../../img/a1"; without an article folder it is "../../img".
QString imagesFolderSeenFromFile(const VTLHTMLBundleExporter& exporter, const VTLPage& page, const QString& filePath)
{
    const auto host = hostPageOfPage(page);
    const QString article = exporter.outputPrefixForPage(host ? *host : page);
    const QString images = exporter.pathPartialForImagesOnPage(page);
    return images.isEmpty() ? QString() : pathToExportTop(exporter, filePath) + images + (article.isEmpty() ? QString() : QLatin1Char('/') + article);
}

// The two recipe handlers divide the pages by this answer: one skips the pages for which it is
// true, the other those for which it is false.
bool pageIsInSubarticle(const VTLPage& page)
{
    const auto article = parentArticleOfPage(page);
    return article && article->isSubarticle();
}

// The page's position among its article's pages of the same page type.
quint64 indexAmongArticlePages(const VTLPage& page)
{
    // A page that is not directly in an article has no siblings to count and gets 0.
    const auto article = parentArticleOfPage(page);
    if (!article)
        return 0;
    quint64 index = 0;
    for (const auto& other : VTLHTMLBundleExporter::selectPagesOfType(page.pageType(), *article)) {
        if (other.get() == &page)
            return index;
        // The selection may reach into subarticles below the article; their pages have another
        // parent and do not count. With the pages A, S and B, where S belongs to a subarticle, B
        // gets 1.
        if (other->parentObject() == article)
            ++index;
    }
    return index;
}

std::shared_ptr<VTLPage> hostPageOfPage(const VTLPage& page)
{
    // The climb starts at the parent, so a page is not its own host. For a page of a subarticle it
    // goes on past the article to the page above it.
    for (auto node = page.parentObject(); node; node = node->parentObject())
        if (auto host = std::dynamic_pointer_cast<VTLPage>(node))
            return host;
    return {};
}


QString orientationWordForPageType(quint64 pageType)
{
    switch (pageType) {
    case kVTLContentPageTypeLandscapeIPad: return QStringLiteral("landscape");
    case kVTLContentPageTypePortraitIPad: return QStringLiteral("portrait");
    default: return QStringLiteral("unknown-orientation");
    }
}

QString pageFileName(const QString& prefix, quint64 number)
{
    return QStringLiteral("%1%2.%3").arg(prefix).arg(number).arg(kVTLHTMLExporterPagesHTMLFileExtension);
}

QString subarticleImageURLPath(quint64 pageType, const QString& articleIdentifier, const QString& pageIdentifier)
{
    return QStringLiteral("images/%1/subarticles/%2/%3.jpg").arg(orientationWordForPageType(pageType), articleIdentifier, pageIdentifier);
}

// The links made by setSubarticleAttributesForPage and the files of the subarticle handler both
// take their names from here, so they change together. Article "a7", landscape and number 2 give
// "subarticle_a7_landscape_page2.htm".
QString subarticlePageURLName(quint64 pageType, const QString& articleIdentifier, quint64 pageNumber)
{
    return QStringLiteral("subarticle_%1_%2_page%3.%4")
        .arg(articleIdentifier, orientationWordForPageType(pageType))
        .arg(pageNumber)
        .arg(kVTLHTMLExporterPagesHTMLFileExtension);
}

// Describes the pages of each subarticle as parallel lists: the image, link and viewport at one
// position belong to the same page. Inside this function pathToExportTop is the string parameter,
// which hides the function of that name.
void setSubarticleAttributesForPage(const VTLHTMLBundleExporter& exporter, const VTLPage& page, QVariantMap& attributes,
                                    const QString& pathToExportTop)
{
    const QString article = exporter.outputPrefixForPage(page);
    const QString articleFolder = article.isEmpty() ? QString() : article + QLatin1Char('/');
    const quint64 pageType = attributes.value(QString::fromLatin1(kVTLHTMLExporterTemplatePageTypeKey)).toULongLong();
    const QString pageTypeString = VTLContentPageTypeToString(pageType);
    // This folder holds unless a type 5 recipe for the page type has a readable target path. That
    // path then replaces it, closed with a slash where needed ("sub" becomes "sub/"), so the links
    // follow the recipe that writes the files.
    QString pagesFolder = QStringLiteral("pages/%1/subarticles/").arg(pageTypeString);
    const QVariantMap recipe = exporter.firstRecipeOfType(
        5, {{QString::fromLatin1(kVTLHTMLExporterTemplatePageTypeKey), pageTypeString}});
    QString targetPath;
    if (!recipe.isEmpty() && VTLExportTemplate::readTargetPath(recipe, &targetPath, nullptr))
        pagesFolder = targetPath.endsWith(QLatin1Char('/')) ? targetPath : targetPath + QLatin1Char('/');

    QVariantMap subarticles;
    // The loop variable hides the string of the same name above. articleFolder was made from that
    // string and still means the folder of the page that shows the subarticles.
    for (const auto& article : VTLHTMLBundleExporter::selectArticlesFromRoot(page)) {
        const QString articleID = VTLHTMLExporterDOMIdentifierForIdentifier(article->identifier(), attributes);
        QStringList images, urls, viewports;
        // Starts again at 0 for each article and moves on only for objects that are pages, so
        // other objects leave no gaps in the numbers.
        quint64 k = 0;
        VTLHTMLBundleExporter::forEachObjectBelow(*article, [&](const std::shared_ptr<VTLModelObject>& object) {
            const auto subPage = std::dynamic_pointer_cast<VTLPage>(object);
            if (!subPage)
                return;
            images << pathToExportTop + subarticleImageURLPath(pageType, articleFolder + articleID,
                                             VTLHTMLExporterDOMIdentifierForIdentifier(subPage->identifier(), attributes));
            urls << pathToExportTop + pagesFolder + articleFolder + subarticlePageURLName(pageType, articleID, k++);
            viewports << QStringLiteral("0,0,1,1");
        });
        // A subarticle without pages gets no entry; first() below needs at least one image.
        if (images.isEmpty())
            continue;
        // Each list travels as one string joined by colons: two pages give the viewports
        // "0,0,1,1:0,0,1,1". The first page's image serves as the poster.
        subarticles.insert(articleID, QVariantMap{{kVTLHTMLExporterSubarticlePosterURLKey, images.first()},
                                                  {kVTLHTMLExporterSubarticleURLsKey, images.join(QLatin1Char(':'))},
                                                  {kVTLHTMLExporterSubarticleFullscreenURLsKey, urls.join(QLatin1Char(':'))},
                                                  {kVTLHTMLExporterSubarticleFullscreenViewportsKey, viewports.join(QLatin1Char(':'))}});
    }
    attributes.insert(kVTLHTMLExporterSubarticlesKey, subarticles);
}

void handlePageOutputRecipe(VTLHTMLBundleExporter& exporter, VTLTreeModelObject& root, const QVariantMap& recipe)
{
    VTLHTMLBundleExporterRecipeBasics basics;
    QVariantMap attributes;
    QString folder, prefix;
    VTLError error;
    if (!readPageRecipe(exporter, 1, recipe, &basics, &attributes, &folder))
        return;
    // An unreadable prefix ends the whole recipe with a single error, as no page has been
    // scheduled yet.
    if (!VTLExportTemplate::readTargetPrefix(recipe, QStringLiteral("page"), &prefix, &error)) {
        exporter.addError(error);
        return;
    }
    const QString contentRootID = VTLExportTemplate::readFragmentRootID(recipe);
    quint64 number = 0;
    for (const auto& page : VTLHTMLBundleExporter::selectPagesOfType(basics.pageType, root)) {
        if (VTLHTMLPageOutput::pageIsInSubarticle(*page))
            continue;
        const bool grouped = exporter.groupsByArticle();
        // The number runs through all pages written by this recipe, the file number only through
        // one article when grouping. With two articles of two pages each, the last page has number
        // 3 and is written as page3.htm, or grouped as page1.htm in its article's folder. Its
        // attributes carry 3 either way.
        const quint64 fileNumber = grouped ? VTLHTMLPageOutput::indexAmongArticlePages(*page) : number;
        const auto self = exporter.shared_from_this();
        // The article's folder name comes from the run's identifier map when the block runs.
        auto filePath = [self, page, folder, prefix, fileNumber] {
            return joinedPath(folder, self->outputPrefixForPage(*page), pageFileName(prefix, fileNumber));
        };
        scheduleExport(exporter, page, filePath, attributes, basics.pageType, number, contentRootID);
        ++number;
    }
}

void handleSubarticlePageOutputRecipe(VTLHTMLBundleExporter& exporter, VTLTreeModelObject& root, const QVariantMap& recipe)
{
    VTLHTMLBundleExporterRecipeBasics basics;
    QVariantMap attributes;
    QString folder;
    if (!readPageRecipe(exporter, 5, recipe, &basics, &attributes, &folder))
        return;
    const QString contentRootID = VTLExportTemplate::readFragmentRootID(recipe);
    // The numbering relies on the selection giving the pages of one subarticle in a row, since a
    // change of parent restarts k: two pages of S1 and one of S2 get 0, 1 and 0. If pages of S1
    // came again after S2, their file names would repeat.
    std::shared_ptr<VTLTreeModelObject> previousParent;
    quint64 k = 0;
    QString articleID;
    for (const auto& page : VTLHTMLBundleExporter::selectPagesOfType(basics.pageType, root)) {
        if (!VTLHTMLPageOutput::pageIsInSubarticle(*page))
            continue;
        // Not null here: pageIsInSubarticle has just found an article as the parent.
        const auto parent = page->parentObject();
        if (parent != previousParent) {
            k = 0;
            articleID = VTLHTMLExporterDOMIdentifierForIdentifier(parent->identifier(), attributes);
            previousParent = parent;
        }
        const auto self = exporter.shared_from_this();
        const quint64 pageType = basics.pageType;
        // The values are copied, as the lambda runs after the loop has moved on. The folder is
        // that of the hosting page, the same one the links in setSubarticleAttributesForPage name.
        auto filePath = [self, page, folder, articleID, k, pageType] {
            const auto host = VTLHTMLPageOutput::hostPageOfPage(*page);
            return joinedPath(folder, host ? self->outputPrefixForPage(*host) : QString(),
                              subarticlePageURLName(pageType, articleID, k));
        };
        scheduleExport(exporter, page, filePath, attributes, basics.pageType, k, contentRootID);
        ++k;
    }
}

bool exportPage(VTLHTMLBundleExporter& exporter, const std::shared_ptr<VTLPage>& page, const QString& filePath,
                const QString& contentRootID, const QVariantMap& attributes, FinishBlock finish)
{
    // The loader calls neither block without a page, so this case is answered here. Only here may
    // finish be empty; with a page it is called untested.
    if (!page) {
        if (finish)
            finish(false, {});
        return false;
    }
    const auto self = exporter.shared_from_this();
    // The view and the document are there only for the ready block, so writeRenderedDocument
    // serialises before it returns and passes nothing but text on.
    return VTLHTMLPageLoader::loadPageIntoWebView(
        page, attributes,
        [self, filePath, contentRootID, finish, attributes](VTLWebView* webView, const VTLDOMDocument& document) {
            writeRenderedDocument(*self, webView, document, filePath, contentRootID, attributes, finish);
        },
        [finish](const VTLError& error) { finish(false, error); });
}

void writeRenderedDocument(VTLHTMLBundleExporter& exporter, VTLWebView* webView, const VTLDOMDocument& document, const QString& filePath,
                           const QString& contentRootID, const QVariantMap& attributes, const FinishBlock& finish)
{
    const auto self = exporter.shared_from_this();
    const QString shownName = QDir(exporter.outputFolder()).relativeFilePath(filePath);
    // Must come before the serialisation, because the clean-up works on the HTML text and makes
    // these absolute URLs relative again.
    resolveSkeletonReferences(document, attributes, QDir::cleanPath(exporter.templateURL().toLocalFile()));
    QVariantMap options{
        {QString::fromLatin1(kVTLWebViewHTMLStringProcessCssRuleTextBlock),
         QVariant::fromValue(VTLCSSRuleTextProcessBlockForReleaseConfiguration())},
        {QString::fromLatin1(kVTLWebViewHTMLStringConvertLinksToAnchorTags), true},
    };
    VTLDOMElement root = document.documentElement();
    const QString widgets = attributes.value(kVTLHTMLExporterPageWidgetsFolderKey).toString();
    if (!widgets.isEmpty() && !document.body().isNull())
        document.body().setAttribute(QStringLiteral("data-vantolo-widgets"), widgets);
    // With a content root only the inside of that element is written, without its own tag. If the
    // document lacks the element, the page fails; it does not fall back to the whole document.
    if (!contentRootID.isEmpty()) {
        root = VTLDOMElementForIdentifier(document, contentRootID);
        if (root.isNull()) {
            finish(false, VTLExportMakeError(kVTLErrorGenericErrorCode,
                                             QStringLiteral("The page \"%@\" has no element \"%@\" to write."),
                                             {shownName, contentRootID}, kVTLErrorDomain));
            return;
        }
        VTLDOMSetIdentifierForDomElement(root, QString());
        options.insert(QString::fromLatin1(kVTLWebViewHTMLStringSkipRootElementMarkup), true);
    }
    // A missing view and an empty result count alike as a failed page, so no empty file gets into
    // the export.
    const QString html = webView ? webView->htmlStringFromRootElement(root, options) : QString();
    if (html.isEmpty()) {
        finish(false, VTLExportMakeError(kVTLErrorGenericErrorCode, QStringLiteral("The page \"%@\" could not be rendered."),
                                         {shownName}, kVTLErrorDomain));
        return;
    }
    QStringList removed;
    const QString cleaned = cleanedPageHTML(*self, html, filePath, &removed);
    // A removed reference is reported but does not fail the page: the file is still written,
    // without it.
    for (const QString& reference : removed)
        self->addError(VTLExportMakeError(
            kVTLErrorGenericErrorCode,
            QStringLiteral("The page \"%@\" referred to \"%@\", a file outside the export; the reference was removed."),
            {shownName, reference}, kVTLErrorDomain));
    // The file is written (and synced) on a worker; the finish block runs back on the main thread.
    self->beginTask();
    // The text is turned into bytes before the worker starts, so neither view nor document is used
    // there. This task is separate from the one scheduleExport holds and covers the write for
    // other callers too.
    VTLDispatchQueue::global().async([self, filePath, data = cleaned.toUtf8(), finish] {
        VTLError error;
        const bool written = writePageFile(filePath, data, &error);
        VTLDispatchQueue::main().async([self, written, error, finish] {
            // The finish block goes first, so whatever it reports is in before the task ends.
            finish(written, error);
            self->finishTask();
        });
    });
}

} // namespace VTLHTMLPageOutput
