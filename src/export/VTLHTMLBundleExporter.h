// VTLHTMLBundleExporter: one export run of a project tree with one export template. The run copies
// the template's files and runs its recipes in template order (handlers on the main thread, their
// units of work on the main thread through a limiter of 6 renderings or on a private queue), then
// runs the deferred blocks, and ends once every unit of work has finished.
//
// The export is built in a hidden folder beside the destination and put in its place only when
// the run has ended, so the destination keeps what it held until then (also when the run is
// killed). The destination is checked before anything is made: never a file-system root, the home
// folder or a folder above it, a folder holding the open project, the template or the installed
// templates. A refused root
// or destination deletes nothing and the finish callback is not called.
//
// Recipe handlers are registered by type (VTLHTMLBundleExporterRegisterRecipeHandler); a recipe of
// a known type without one gets an error once its common values are checked, never silence.
#pragma once

#include "export/VTLExportTemplate.h"
#include "foundation/VTLErrorCollection.h"

#include <QList>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

class QWidget;
class VTLArticle;
class VTLFontTracker;
class VTLModelObject;
class VTLPage;
class VTLTreeModelObject;
class VTLTaskProgressDelegate;
class VTLUUIDMap;
class VTLWorkingFolderClaim;
class VTLHTMLBundleExporter;

// A recipe's handler: reads the recipe, chooses the items of the tree and schedules their work.
using VTLHTMLBundleExporterRecipeHandler =
    std::function<void(VTLHTMLBundleExporter& exporter, VTLTreeModelObject& root, const QVariantMap& recipe)>;
// Registers the handler of a recipe type (1 to 11) for every later run; main thread, at start-up.
void VTLHTMLBundleExporterRegisterRecipeHandler(int recipeType, VTLHTMLBundleExporterRecipeHandler handler);

// The values most recipes need, read in this order; a recipe stops at the first that fails.
struct VTLHTMLBundleExporterRecipeBasics
{
    int configuration = 0;
    int target = 0;
    quint64 pageType = 0;
    QString targetPath;  // relative to the export, checked
    QVariantMap thumbnailPathsAndSizes;  // type 2
    QList<double> imageScales;           // types 3, 6
    int imageFormat = 0;                 // types 2, 6
};

class VTLHTMLBundleExporter : public std::enable_shared_from_this<VTLHTMLBundleExporter>
{
public:
    using FinishBlock = std::function<void(VTLHTMLBundleExporter& exporter)>;

    // The template folder is read at once (a description that cannot be read gives a run that
    // copies files and runs no recipe).
    static std::shared_ptr<VTLHTMLBundleExporter> create(const QUrl& destinationURL, const QUrl& templateURL,
                                                         const QVariantMap& exportBaseAttributes);
    // With an installed template; nullptr when none is installed under that identifier.
    static std::shared_ptr<VTLHTMLBundleExporter> createWithTemplateIdentifier(const QUrl& destinationURL,
                                                                               const QString& identifier,
                                                                               const QVariantMap& exportBaseAttributes);
    ~VTLHTMLBundleExporter();

    // Starts a run (main thread; returns at once). NO, with the error in the collection, when the
    // root is not a tree object or the destination is refused; nothing is deleted then and
    // `finish` is never called. Otherwise `finish` is called once on the main thread when the run
    // has ended and the export is in place. The exporter and the root stay alive until then.
    bool runExportFromRoot(const std::shared_ptr<VTLModelObject>& root, FinishBlock finish);
    bool isRunning() const { return m_running; }

    QList<VTLError> errors() const { return m_errors->errors(); }
    VTLErrorCollection& errorCollection() { return *m_errors; }
    void addError(const VTLError& error);
    void addErrors(const QList<VTLError>& errors);

    // Shows the error sheet on `window` (nothing without a window or errors); always NO.
    bool presentExportErrorsForWindow(QWidget* window);
    // Show the sheet on the errors window by itself when the run ends (default NO).
    bool automaticallyShowsErrors() const { return m_automaticallyShowsErrors; }
    void setAutomaticallyShowsErrors(bool shows) { m_automaticallyShowsErrors = shows; }
    // The window the sheet goes on (the project's window); held weakly.
    void setErrorsWindow(QWidget* window) { m_errorsWindow = window; }

    // Held weakly: the caller keeps it alive for the run. Called from any thread.
    void setDelegate(VTLTaskProgressDelegate* delegate) { m_delegate = delegate; }
    // The open project's package: the export never goes where it would remove it.
    void setProjectURL(const QUrl& url) { m_projectURL = url; }
    // The fonts the font recipe writes; without one, the font tracker of the root's document.
    void setFontTracker(std::shared_ptr<VTLFontTracker> tracker) { m_fontTracker = std::move(tracker); }
    std::shared_ptr<VTLFontTracker> fontTracker() const { return m_fontTracker; }

    QUrl destinationURL() const { return m_destination; }
    QUrl templateURL() const { return m_template.folderURL(); }
    const VTLExportTemplate& exportTemplate() const { return m_template; }
    QVariantMap templateInfo() const { return m_template.info(); }
    QVariant objectForTemplateInfoKey(const QString& key) const { return m_template.objectForTemplateInfoKey(key); }
    QVariantMap exportBaseAttributes() const { return m_baseAttributes; }
    bool generatesRelativeLayouts() const { return m_template.generatesRelativeLayouts(); }
    bool groupsByArticle() const { return m_template.groupsByArticle(); }
    // The run's identifier map; null outside a run.
    std::shared_ptr<VTLUUIDMap> uuidMap() const { return m_uuidMap; }
    // Where the run writes: the hidden folder that becomes the destination. Empty outside a run.
    QString outputFolder() const { return m_staging; }

    // ---- for the recipes ----
    // Counting units of work: every begun task is finished exactly once.
    void beginTask();
    void finishTask();
    double progress() const;
    // Reads the values the recipe's type uses, in order: configuration and target (types 1, 2, 3,
    // 5, 6, 8, 10), page type (1, 2, 3, 5, 6, 8), target path (1 to 6, 8, 10), thumbnail paths
    // and sizes (2), scales (3, 6), image format (2, 6); adds the first failure's error. YES when
    // all are there.
    bool readRecipeBasics(int recipeType, const QVariantMap& recipe, VTLHTMLBundleExporterRecipeBasics* basics);
    // The folder for a checked target path below the output folder, made when missing; empty with
    // an error 1026 naming the path when it cannot be (a link or a file in the way).
    QString outputFolderForTargetPath(const QString& targetPath);
    // The content attributes of a rendering of this recipe type (see the README); empty with the
    // error added when the recipe's skeleton is refused.
    bool contentAttributesForRecipe(int recipeType, const QVariantMap& recipe,
                                    const VTLHTMLBundleExporterRecipeBasics& basics, QVariantMap* attributes);
    // Main-thread renderings: at most 6 run at once; each calls finishBlockOnMainThread() once its
    // result is written.
    void scheduleBlockOnMainThread(std::function<void()> block);
    void finishBlockOnMainThread();
    // A unit of work on the run's background queue (a task is counted around it).
    void scheduleBackgroundBlock(std::function<void()> block);
    // Runs after every other unit of work, in the order added, before the run ends.
    void scheduleBlockToRunAtEndOfExport(std::function<void()> block);

    // Every page of the type below the root (all levels, every children list, depth-first in child
    // order, subarticles' pages too) that `filter` (when given) accepts.
    static QList<std::shared_ptr<VTLPage>> selectPagesOfType(quint64 pageType, const VTLTreeModelObject& root,
                                                             const std::function<bool(const VTLPage&)>& filter = {});
    // Every object below `node` (all levels, every children list: typed lists in key order), depth-first.
    static void forEachObjectBelow(const VTLTreeModelObject& node,
                                   const std::function<void(const std::shared_ptr<VTLModelObject>&)>& visit);
    // Every article below the root, depth-first, that `filter` (when given) accepts.
    static QList<std::shared_ptr<VTLArticle>> selectArticlesFromRoot(const VTLTreeModelObject& root,
                                                                     const std::function<bool(const VTLArticle&)>& filter = {});
    // The first recipe of the type whose values equal every entry of `settings`; empty when none.
    QVariantMap firstRecipeOfType(int recipeType, const QVariantMap& settings = {}) const;
    // The value of `key` in the first recipe of the type for that page type; invalid when none.
    QVariant extractValueOfKey(const QString& key, int recipeType, quint64 pageType) const;
    // When grouping by article: the article's mapped identifier (a folder name); else "".
    QString outputPrefixForArticle(const VTLArticle* article) const;
    QString outputPrefixForPage(const VTLPage& page) const;
    // The checked target path of the first images recipe for the page's type; null when none or
    // refused.
    QString pathPartialForImagesOnPage(const VTLPage& page) const;

    // Whether an export may replace `folder`; the error explains a refusal.
    static bool isAcceptableDestination(const QString& folder, const QUrl& projectURL, const QUrl& templateURL,
                                        VTLError* error);

private:
    VTLHTMLBundleExporter(const QUrl& destinationURL, const QUrl& templateURL, const QVariantMap& exportBaseAttributes);
    struct RunState;
    void dispatchRecipes(const std::shared_ptr<VTLTreeModelObject>& root);
    void runRecipe(int type, VTLTreeModelObject& root, const QVariantMap& recipe);
    void endOfDispatch();
    void finishRun();
    void refreshProgress();

    QUrl m_destination;
    VTLExportTemplate m_template;
    QVariantMap m_baseAttributes;
    QUrl m_projectURL;
    std::shared_ptr<VTLFontTracker> m_fontTracker;
    VTLTaskProgressDelegate* m_delegate = nullptr;
    std::unique_ptr<VTLErrorCollection> m_errors;
    std::shared_ptr<VTLUUIDMap> m_uuidMap;
    std::shared_ptr<RunState> m_run;
    QString m_staging;
    std::unique_ptr<VTLWorkingFolderClaim> m_claim;  // held while the staging folder exists
    QString m_foldersKey;
    bool m_running = false;
    bool m_automaticallyShowsErrors = false;
    QPointer<QWidget> m_errorsWindow;
    std::atomic<int> m_totalTasks{0};
    std::atomic<int> m_finishedTasks{0};
};
