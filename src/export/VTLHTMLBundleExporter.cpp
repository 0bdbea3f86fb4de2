/*
 * Runs an export of a content tree through a template's recipes. runExportFromRoot checks the
 * destination, makes a staging folder beside it and hands over to dispatchRecipes, which copies
 * the template in the background and queues the recipes on the main thread. The dispatch group in
 * RunState tracks the work; when it is empty, the end blocks run and finishRun swaps the staged
 * folder into place, releases the run and calls the finish block. Recipe handlers add work through
 * the schedule methods, which keep the group from emptying too soon.
 */
#include "export/VTLHTMLBundleExporter.h"

#include "content/VTLArticle.h"
#include "content/VTLContentConstants.h"
#include "content/VTLPage.h"
#include "export/VTLExportTemplateFileCopy.h"
#include "export/VTLExportTemplatePreprocessing.h"
#include "export/VTLExportStyleSheetRecipes.h"
#include "export/VTLExportTemplateInstallation.h"
#include "export/VTLHTMLExporterConstants.h"
#include "export/VTLHTMLExporterContentAttributes.h"
#include "foundation/VTLDocumentFolders.h"
#include "foundation/VTLErrorFactory.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLTaskProgressDelegate.h"
#include "foundation/VTLWorkingFolderClaim.h"
#include "model/VTLTreeModelObject.h"
#include "platform/VTLDispatchQueue.h"
#include "ui/VTLDocumentDefaultErrorPanel.h"
#include "ui/VTLErrorsViewController.h"
#include "web/VTLHTMLEmitter.h"
#include "web/VTLWebkitContent.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <deque>

namespace {

constexpr int kMaximumRunningMainBlocks = 6;
QHash<int, VTLHTMLBundleExporterRecipeHandler>& recipeHandlers()
{
    static QHash<int, VTLHTMLBundleExporterRecipeHandler> handlers;
    return handlers;
}

bool recipeTypeIn(int type, std::initializer_list<int> types)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

// The path with its folder resolved (the item itself is not followed).
QString resolvedItemPath(const QString& path)
{
    // Only the parent is resolved, so a link at the end of the path keeps its own name and can
    // still be recognised as a link. With /tmp/l pointing to /data, "/tmp/l/out" becomes
    // "/data/out"; a missing parent gives an empty string.
    const QFileInfo item(QDir::cleanPath(QDir(path).absolutePath()));
    const QString parent = QFileInfo(item.absolutePath()).canonicalFilePath();
    if (parent.isEmpty())
        return {};
    return parent == QLatin1String("/") ? QLatin1Char('/') + item.fileName() : parent + QLatin1Char('/') + item.fileName();
}

QString resolvedExistingPath(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist; the cleaned absolute path takes
    // its place so that it can still be compared.
    return canonical.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : canonical;
}

bool pathIsOrHolds(const QString& folder, const QString& path)
{
    // The added slash keeps sibling names apart: /a/b holds /a/b/c but not /a/bc.
    return !path.isEmpty() && (path == folder || path.startsWith(folder + QLatin1Char('/')));
}

} // namespace

// Visits depth first, each node before its descendants; the starting node itself is not visited. A
// node with typed children is read through those lists alone, and null children are passed over.
void VTLHTMLBundleExporter::forEachObjectBelow(const VTLTreeModelObject& node,
                                               const std::function<void(const VTLModelObjectPtr&)>& visit)
{
    QList<VTLTreeModelObject::ChildList> lists;
    if (node.hasTypedChildren()) {
        const auto typed = node.typedChildren();
        for (auto it = typed.cbegin(); it != typed.cend(); ++it)
            lists.append(it.value());
    } else {
        lists.append(node.children());
    }
    for (const auto& list : lists)
        for (const VTLModelObjectPtr& child : list) {
            if (!child)
                continue;
            visit(child);
            if (const auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(child))
                forEachObjectBelow(*tree, visit);
        }
}

void VTLHTMLBundleExporterRegisterRecipeHandler(int recipeType, VTLHTMLBundleExporterRecipeHandler handler)
{
    recipeHandlers().insert(recipeType, std::move(handler));
}

// State of one run. keepAlive and the exporter's m_run hold each other, so the exporter outlives
// its callers' references until finishRun breaks the ring by moving m_run out. The lock guards the
// waiting blocks, the running count and the end blocks.
struct VTLHTMLBundleExporter::RunState
{
    VTLDispatchGroup group;
    FinishBlock finish;
    std::shared_ptr<VTLHTMLBundleExporter> keepAlive;
    std::shared_ptr<VTLTreeModelObject> root;
    QMutex lock;
    std::deque<std::function<void()>> waitingMainBlocks;
    int runningMainBlocks = 0;
    QList<std::function<void()>> endBlocks;
};

// m_baseAttributes is worked out by m_template, so m_template must be declared before it in the
// class: members are initialised in declaration order.
VTLHTMLBundleExporter::VTLHTMLBundleExporter(const QUrl& destinationURL, const QUrl& templateURL,
                                             const QVariantMap& exportBaseAttributes)
    : m_destination(destinationURL)
    , m_template(templateURL)
    , m_baseAttributes(m_template.exportBaseAttributes(exportBaseAttributes))
    , m_errors(std::make_unique<VTLErrorCollection>())
{
    m_errors->setPreventsDuplicateErrors(true);
    VTLExportRegisterRecipeHandlers();
}

VTLHTMLBundleExporter::~VTLHTMLBundleExporter()
{
    // A run that never reached its end leaves no half-built folder.
    if (!m_staging.isEmpty())
        VTLFileSysSafeDeleteFileAtPath(m_staging);
}

std::shared_ptr<VTLHTMLBundleExporter> VTLHTMLBundleExporter::create(const QUrl& destinationURL, const QUrl& templateURL,
                                                                     const QVariantMap& exportBaseAttributes)
{
    return std::shared_ptr<VTLHTMLBundleExporter>(
        new VTLHTMLBundleExporter(destinationURL, templateURL, exportBaseAttributes));
}

std::shared_ptr<VTLHTMLBundleExporter> VTLHTMLBundleExporter::createWithTemplateIdentifier(
    const QUrl& destinationURL, const QString& identifier, const QVariantMap& exportBaseAttributes)
{
    const QUrl folder = VTLExportTemplateInstallationURLForTemplateWithIdentifier(identifier);
    if (folder.isEmpty() || QFileInfo(folder.toLocalFile()).isSymLink() || !QFileInfo(folder.toLocalFile()).isDir())
        return nullptr;
    return create(destinationURL, folder, exportBaseAttributes);
}

void VTLHTMLBundleExporter::addError(const VTLError& error)
{
    m_errors->addError(error);
}

void VTLHTMLBundleExporter::addErrors(const QList<VTLError>& errors)
{
    if (!errors.isEmpty())
        m_errors->addErrorsFromArray(errors);
}

// The destination is replaced as a whole at the end of a run, so a folder that is or holds
// something else worth keeping is refused here. The first reason that applies is the one reported.
// With the home folder at /home/u, both /home and /home/u are refused, while /home/u/out passes
// the home test.
bool VTLHTMLBundleExporter::isAcceptableDestination(const QString& folder, const QUrl& projectURL, const QUrl& templateURL,
                                                    VTLError* error)
{
    const QString resolved = folder.isEmpty() ? QString() : resolvedItemPath(folder);
    QString reason;
    const QFileInfo item(resolved);
    const QString home = resolvedExistingPath(QDir::homePath());
    bool isMountPoint = resolved == QLatin1String("/");
    for (const QUrl& mount : VTLFileSysMountPointURLs())
        isMountPoint = isMountPoint || resolvedExistingPath(mount.toLocalFile()) == resolved;
    if (resolved.isEmpty() || item.fileName() == QLatin1String("..") || item.fileName() == QLatin1String("."))
        reason = QStringLiteral("its folder does not exist");
    else if (item.isSymLink())
        reason = QStringLiteral("it is a link");
    else if (item.exists() && !item.isDir())
        reason = QStringLiteral("it is a file");
    else if (isMountPoint)
        reason = QStringLiteral("it is the root of a file system");
    else if (pathIsOrHolds(resolved, home))
        reason = QStringLiteral("it is or holds the home folder");
    else if (projectURL.isLocalFile() && pathIsOrHolds(resolved, resolvedExistingPath(projectURL.toLocalFile())))
        reason = QStringLiteral("it holds the open project");
    else if (templateURL.isLocalFile() && (pathIsOrHolds(resolved, resolvedExistingPath(templateURL.toLocalFile())) ||
                                           pathIsOrHolds(resolvedExistingPath(templateURL.toLocalFile()), resolved)))
        reason = QStringLiteral("it holds or lies in the export template");
    else if (VTLExportTemplateInstallationBaseURL().isLocalFile() &&
             pathIsOrHolds(resolved, resolvedExistingPath(VTLExportTemplateInstallationBaseURL().toLocalFile())))
        reason = QStringLiteral("it holds the installed export templates");
    if (reason.isEmpty())
        return true;
    if (error)
        *error = VTLExportMakeError(kVTLErrorFileSystemInvalidArgumentsErrorCode,
                                    QStringLiteral("The export cannot be written to \"%@\": %@."),
                                    {folder, VTLLocalizedString(reason, QStringLiteral("Localizable"))}, kVTLErrorDomain);
    return false;
}

// Returns false without calling finish when a run is going on or a check fails; true means the run
// has been queued, and finish is called from finishRun on the main thread. Errors found up to the
// making of the staging folder land in the existing collection, which is renewed only after that.
bool VTLHTMLBundleExporter::runExportFromRoot(const std::shared_ptr<VTLModelObject>& root, FinishBlock finish)
{
    if (m_running)
        return false;
    const auto treeRoot = std::dynamic_pointer_cast<VTLTreeModelObject>(root);
    if (!treeRoot) {
        addError(VTLExportMakeError(kVTLApplicationErrorExportRootNotTreeCode,
                                    QStringLiteral("The root node is not a sublcass of VTLTreeModelObject")));
        return false;
    }
    const QString destination = m_destination.isLocalFile() ? QDir::cleanPath(m_destination.toLocalFile()) : QString();
    // The first missing folder on the way is checked before any folder is made: one that is
    // refused (inside the project or the template) is never made. Deeper ones lie inside it.
    QString firstMissing = destination;
    // If only /home/u exists, /home/u/a/b/c shortens to /home/u/a/b and then to /home/u/a, whose
    // parent exists.
    while (!firstMissing.isEmpty() && !QFileInfo::exists(QFileInfo(firstMissing).absolutePath()))
        firstMissing = QFileInfo(firstMissing).absolutePath();
    VTLError refusal;
    // The order counts: the first check must pass before mkpath makes anything, and the second
    // needs the parent made, since resolvedItemPath gives nothing without it. refusal stays empty
    // when mkpath fails or the destination is no local path, and the general error below then
    // covers it.
    if (destination.isEmpty() || !isAcceptableDestination(firstMissing, m_projectURL, m_template.folderURL(), &refusal) ||
        !QDir().mkpath(QFileInfo(destination).absolutePath()) ||
        !isAcceptableDestination(destination, m_projectURL, m_template.folderURL(), &refusal)) {
        addError(refusal ? refusal
                         : VTLExportMakeError(kVTLErrorFileSystemDirectoryCreationErrorCode,
                                              QStringLiteral("The folder of \"%@\" could not be made."),
                                              {m_destination.toString()}, kVTLErrorDomain));
        return false;
    }
    // What killed runs left here goes first, unless another run into this folder is going on.
    const QString parent = QFileInfo(destination).absolutePath();
    auto claim = std::make_unique<VTLWorkingFolderClaim>(
        parent, QStringList{kVTLWorkingFolderExportPrefix, kVTLWorkingFolderReplacedPrefix, kVTLWorkingFolderCopyPrefix});
    // Beside the destination, hence on the same file system, since a destination that is a mount
    // point was refused above. The UUID gives each run a folder of its own.
    const QString staging = QDir(parent).filePath(kVTLWorkingFolderExportPrefix + VTLUUIDString());
    if (!QDir().mkdir(staging)) {
        addError(VTLExportMakeError(kVTLErrorFileSystemDirectoryCreationErrorCode,
                                    QStringLiteral("The folder \"%@\" could not be made."), {staging}, kVTLErrorDomain));
        return false;
    }

    // A new map for each run: identifiers mapped in an earlier export do not carry over. Any scope
    // but the global one gets VTLTinyUUIDMap.
    if (m_template.uuidScope() == kVTLHTMLExporterUUIDScopeGlobal)
        m_uuidMap = std::make_shared<VTLWebUUIDMap>();
    else
        m_uuidMap = std::make_shared<VTLTinyUUIDMap>();
    m_errors = std::make_unique<VTLErrorCollection>();
    m_errors->setPreventsDuplicateErrors(true);
    addErrors(m_template.templateErrors());
    m_staging = staging;
    m_claim = std::move(claim);
    // The skeletons are read through the pages' network access, which reads only registered
    // folders: the template's, for the run.
    m_foldersKey = QStringLiteral("export-") + VTLUUIDString();
    if (m_template.folderURL().isLocalFile())
        VTLDocumentFoldersRegister(m_foldersKey, {QDir::cleanPath(m_template.folderURL().toLocalFile())});
    m_run = std::make_shared<RunState>();
    m_run->finish = std::move(finish);
    m_run->keepAlive = shared_from_this();
    m_run->root = treeRoot;
    m_running = true;
    // Comes last: beginTask enters the group of m_run, so the run has to be in place before any
    // work is dispatched.
    dispatchRecipes(treeRoot);
    return true;
}

void VTLHTMLBundleExporter::dispatchRecipes(const std::shared_ptr<VTLTreeModelObject>& root)
{
    const auto run = m_run;
    // The template's files are copied while the recipes run.
    // Background blocks hold no reference to the run: the last one must go on the main thread.
    // The preprocessed files' values are read from the tree here, on the main thread, and only
    // when the template has such files.
    VTLExportTemplateFileProcessing processing;
    processing.processesServiceFiles = m_baseAttributes.value(kVTLHTMLExporterTargetIsQuillmerePlatformKey).toBool();
    if (!m_template.preprocessedFilePaths().isEmpty())
        processing.substitutions = VTLExportSubstitutionDictionaryForPreprocessing(m_template, *root);
    // Counted before the block is handed over; if the block did it itself, the group could be
    // empty in between and the run would end early.
    beginTask();
    VTLDispatchQueue::global().async([this, processing] {
        addErrors(VTLExportCopyTemplateFiles(m_template, m_staging, processing));
        finishTask();
    });
    for (const QVariantMap& recipe : m_template.recipes()) {
        const int type = VTLExportTemplate::recipeType(recipe);
        if (type < 1 || type > kVTLHTMLExporterRecipeTypeGenerateManifests)
            continue;
        run->group.async(VTLDispatchQueue::main(), [this, run, root, type, recipe] { runRecipe(type, *root, recipe); });
    }
    // Queued behind the recipes, so the notification is set up only after they have had their turn
    // to add work.
    run->group.async(VTLDispatchQueue::main(), [this] { endOfDispatch(); });
}

void VTLHTMLBundleExporter::runRecipe(int type, VTLTreeModelObject& root, const QVariantMap& recipe)
{
    const auto handler = recipeHandlers().value(type);
    if (handler) {
        handler(*this, root, recipe);
        return;
    }
    // No handler is registered. Reading the basics adds an error of its own for a broken recipe,
    // so the recipe gets one error, about its content or about the missing handler.
    VTLHTMLBundleExporterRecipeBasics basics;
    if (readRecipeBasics(type, recipe, &basics))
        addError(VTLExportMakeError(kVTLErrorGenericErrorCode,
                                    QStringLiteral("The recipe \"%@\" cannot be run by this version of the program."),
                                    {VTLHTMLExporterConstantsRecipeTypeToString(type)}, kVTLErrorDomain));
}

void VTLHTMLBundleExporter::endOfDispatch()
{
    const auto run = m_run;
    // Once all work has finished: the deferred blocks, then (after whatever they scheduled) the end.
    // The run stays (held by m_run) until finishRun, which this block's second notification starts.
    RunState* state = run.get();
    // Two notifications are needed because end blocks may schedule more work: the first waits for
    // the recipes and their blocks, the second for what the end blocks added.
    run->group.notify(VTLDispatchQueue::global(), [this, state] {
        QList<std::function<void()>> blocks;
        {
            QMutexLocker guard(&state->lock);
            // Taken out under the lock but run without it, since an end block that calls
            // scheduleBlockOnMainThread would otherwise wait forever for the lock its own thread
            // holds.
            blocks.swap(state->endBlocks);
        }
        for (const auto& block : blocks)
            block();
        state->group.notify(VTLDispatchQueue::main(), [this] { finishRun(); });
    });
}

void VTLHTMLBundleExporter::finishRun()
{
    // Moving m_run out makes later schedule calls do nothing, and the local keeps the exporter
    // alive through keepAlive until this method returns.
    const auto run = std::move(m_run);
    const QString destination = QDir::cleanPath(m_destination.toLocalFile());
    if (!VTLExportReplaceFolderWithStagedFolder(m_staging, destination)) {
        addError(VTLExportMakeError(kVTLErrorFileSystemGenericWriteErrorCode,
                                    QStringLiteral("The export could not be put in place at \"%@\"."), {destination},
                                    kVTLErrorDomain));
        VTLFileSysSafeDeleteFileAtPath(m_staging);
    }
    // Cleared whether or not the swap worked, so the destructor does not delete by a path this run
    // has already dealt with.
    m_staging.clear();
    m_claim.reset();
    VTLDocumentFoldersUnregister(m_foldersKey);
    m_uuidMap.reset();
    // Reset before the finish block, which may therefore start the next run on this exporter.
    m_running = false;
    if (m_delegate)
        m_delegate->setProgress(1.0);
    if (m_automaticallyShowsErrors && m_errorsWindow)
        presentExportErrorsForWindow(m_errorsWindow);
    if (run->finish)
        run->finish(*this);
    // The exporter may go once the caller's callback has run.
}

// Each call needs one finishTask: a missing one leaves the group occupied, and the run does not
// end.
void VTLHTMLBundleExporter::beginTask()
{
    if (m_run)
        m_run->group.enter();
    ++m_totalTasks;
    refreshProgress();
}

void VTLHTMLBundleExporter::finishTask()
{
    ++m_finishedTasks;
    refreshProgress();
    // Leaving comes last: it may let finishRun go ahead on the main thread, after which the
    // exporter may no longer exist.
    if (m_run)
        m_run->group.leave();
}

// Tasks are added as the run goes on, so the value can fall: 4 of 8 is 0.5, and two more tasks
// make it 0.4.
double VTLHTMLBundleExporter::progress() const
{
    const int total = m_totalTasks;
    return total <= 0 ? 0.0 : std::clamp(double(m_finishedTasks) / total, 0.0, 1.0);
}

void VTLHTMLBundleExporter::refreshProgress()
{
    if (m_delegate)
        m_delegate->setProgress(progress());
}

bool VTLHTMLBundleExporter::readRecipeBasics(int recipeType, const QVariantMap& recipe,
                                             VTLHTMLBundleExporterRecipeBasics* basics)
{
    VTLHTMLBundleExporterRecipeBasics read;
    VTLError error;
    // Each line lets a type pass that does not need the value, and the chain stops at the first
    // failure, so one error is reported. Type 4 reads only the target path; type 6 reads
    // configuration and target, page type, path, image scales and format; a type in none of the
    // lists, such as 7, reads nothing and succeeds.
    const bool ok =
        (!recipeTypeIn(recipeType, {1, 2, 3, 5, 6, 8, 10}) ||
         VTLExportTemplate::readDeploymentConfigurationAndTarget(recipe, &read.configuration, &read.target, &error)) &&
        (!recipeTypeIn(recipeType, {1, 2, 3, 5, 6, 8}) || VTLExportTemplate::readPageType(recipe, &read.pageType, &error)) &&
        (!recipeTypeIn(recipeType, {1, 2, 3, 4, 5, 6, 8, 10}) ||
         VTLExportTemplate::readTargetPath(recipe, &read.targetPath, &error)) &&
        (recipeType != 2 || VTLExportTemplate::readThumbnailPathsAndSizes(recipe, &read.thumbnailPathsAndSizes, &error)) &&
        (!recipeTypeIn(recipeType, {3, 6}) || VTLExportTemplate::readImageScales(recipe, &read.imageScales, &error)) &&
        (!recipeTypeIn(recipeType, {2, 6}) || VTLExportTemplate::readImageFormat(recipe, &read.imageFormat, &error));
    // basics is written only when the whole chain succeeded, and may be null to check a recipe
    // without keeping its values.
    if (!ok)
        addError(error);
    else if (basics)
        *basics = read;
    return ok;
}

QString VTLHTMLBundleExporter::outputFolderForTargetPath(const QString& targetPath)
{
    const QString folder = VTLExportTemplateResolvePathBelowRoot(m_staging, targetPath);
    // The path is resolved below the staging folder before anything is made; the link test refuses
    // a folder that is itself a link, through which output would land elsewhere.
    if (!folder.isEmpty() && QDir().mkpath(folder) && !QFileInfo(folder).isSymLink())
        return folder;
    addError(VTLExportMakeError(kVTLApplicationErrorExportPathFragmentCode,
                                QStringLiteral("The target path \"%@\" is refused: it must be a relative path inside the export."),
                                {targetPath}));
    return {};
}

bool VTLHTMLBundleExporter::contentAttributesForRecipe(int recipeType, const QVariantMap& recipe,
                                                       const VTLHTMLBundleExporterRecipeBasics& basics,
                                                       QVariantMap* attributes)
{
    const bool rendersPages = recipeTypeIn(recipeType, {1, 5, 10});
    const bool rendersThumbnails = recipeTypeIn(recipeType, {2, 6});
    // These values win over the base attributes, which fill in only missing keys; the recipe's
    // extra attributes, added last, win over both. The current recipe is reported as 1 for types
    // 1, 5 and 10 and as 2 for types 2 and 6; type 3 stays 3.
    QVariantMap result{
        {QString::fromLatin1(kVTLWebkitContentDeploymentConfigurationKey), basics.configuration},
        {QString::fromLatin1(kVTLWebkitContentDeploymentTargetKey), basics.target},
        {QString::fromLatin1(kVTLWebkitContentCurrentRecipeKey), rendersPages ? 1 : (rendersThumbnails ? 2 : recipeType)},
        {QString::fromLatin1(kVTLWebkitContentUUIDMapperKey), QVariant::fromValue(VTLUUIDMapRef(m_uuidMap))},
    };
    if (recipeTypeIn(recipeType, {1, 5, 3, 8}))
        result.insert(QString::fromLatin1(kVTLWebkitContentPlayoutUsesRelativeSizes), generatesRelativeLayouts());
    if (rendersThumbnails)
        result.insert(QString::fromLatin1(kVTLWebkitContentForceUsageOfBundledVantoloCSSKey), true);
    if (rendersPages || rendersThumbnails) {
        QUrl skeleton;
        VTLError error;
        if (!m_template.readHTMLTemplateFileURL(recipe, &skeleton, &error)) {
            addError(error);
            return false;
        }
        if (!skeleton.isEmpty())
            result.insert(QString::fromLatin1(kVTLWebkitContentDeploymentHTMLTemplateURLKey), skeleton.toString());
    }
    for (auto it = m_baseAttributes.cbegin(); it != m_baseAttributes.cend(); ++it)
        if (!result.contains(it.key()))
            result.insert(it.key(), it.value());
    const QVariantMap extra = VTLExportTemplate::recipeExtraContentAttributes(recipe);
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        result.insert(it.key(), it.value());
    if (attributes)
        *attributes = result;
    return true;
}

// Each block must lead to one finishBlockOnMainThread call once its work is done, or its slot
// stays taken. Of eight blocks, six are queued at once and two wait; the first finish takes the
// count from 6 to 5 and back to 6 as the seventh block is queued. Without a run the block is
// dropped.
void VTLHTMLBundleExporter::scheduleBlockOnMainThread(std::function<void()> block)
{
    const auto run = m_run;
    if (!run)
        return;
    {
        QMutexLocker guard(&run->lock);
        if (run->runningMainBlocks >= kMaximumRunningMainBlocks) {
            run->waitingMainBlocks.push_back(std::move(block));
            guard.unlock();
            // Counted so that the run cannot end while blocks wait.
            beginTask();
            return;
        }
        ++run->runningMainBlocks;
    }
    run->group.async(VTLDispatchQueue::main(), std::move(block));
}

void VTLHTMLBundleExporter::finishBlockOnMainThread()
{
    const auto run = m_run;
    if (!run)
        return;
    std::function<void()> next;
    {
        QMutexLocker guard(&run->lock);
        --run->runningMainBlocks;
        if (run->runningMainBlocks >= kMaximumRunningMainBlocks || run->waitingMainBlocks.empty())
            return;
        ++run->runningMainBlocks;
        next = std::move(run->waitingMainBlocks.front());
        run->waitingMainBlocks.pop_front();
    }
    // Queued before finishTask gives back the count taken while the block waited: the other way
    // round, the group could be empty for a moment and the run would end.
    run->group.async(VTLDispatchQueue::main(), std::move(next));
    finishTask();
}

// The block may use the exporter without owning it: the task counted here keeps the run, and with
// it the exporter, until finishTask.
void VTLHTMLBundleExporter::scheduleBackgroundBlock(std::function<void()> block)
{
    if (!m_run)
        return;
    beginTask();
    VTLDispatchQueue::global().async([this, block = std::move(block)] {
        block();
        finishTask();
    });
}

// End blocks run on a background thread in the order they were added, after the counted work and
// before the folder is put in place, so what they write still belongs in the staging folder.
void VTLHTMLBundleExporter::scheduleBlockToRunAtEndOfExport(std::function<void()> block)
{
    const auto run = m_run;
    if (!run)
        return;
    QMutexLocker guard(&run->lock);
    run->endBlocks.append(std::move(block));
}

QList<std::shared_ptr<VTLPage>> VTLHTMLBundleExporter::selectPagesOfType(quint64 pageType, const VTLTreeModelObject& root,
                                                                        const std::function<bool(const VTLPage&)>& filter)
{
    QList<std::shared_ptr<VTLPage>> pages;
    forEachObjectBelow(root, [&](const VTLModelObjectPtr& object) {
        const auto page = std::dynamic_pointer_cast<VTLPage>(object);
        // Page types are compared whole, not as flags; without a filter each page of the type is
        // taken, in the order of the tree walk.
        if (page && page->pageType() == pageType && (!filter || filter(*page)))
            pages.append(page);
    });
    return pages;
}

QList<std::shared_ptr<VTLArticle>> VTLHTMLBundleExporter::selectArticlesFromRoot(
    const VTLTreeModelObject& root, const std::function<bool(const VTLArticle&)>& filter)
{
    QList<std::shared_ptr<VTLArticle>> articles;
    forEachObjectBelow(root, [&](const VTLModelObjectPtr& object) {
        const auto article = std::dynamic_pointer_cast<VTLArticle>(object);
        if (article && (!filter || filter(*article)))
            articles.append(article);
    });
    return articles;
}

// The settings must all be equal in the recipe, so an empty map matches the first recipe of the
// type; no match gives an empty map.
QVariantMap VTLHTMLBundleExporter::firstRecipeOfType(int recipeType, const QVariantMap& settings) const
{
    for (const QVariantMap& recipe : m_template.recipes()) {
        if (VTLExportTemplate::recipeType(recipe) != recipeType)
            continue;
        bool matches = true;
        for (auto it = settings.cbegin(); it != settings.cend() && matches; ++it)
            matches = recipe.value(it.key()) == it.value();
        if (matches)
            return recipe;
    }
    return {};
}

// The first recipe with both types decides: if it lacks the key the result is an invalid value,
// and later recipes are not asked. Recipes whose page type cannot be read are passed over without
// an error.
QVariant VTLHTMLBundleExporter::extractValueOfKey(const QString& key, int recipeType, quint64 pageType) const
{
    if (key.isEmpty() || pageType == kVTLContentPageTypeUnknown)
        return {};
    for (const QVariantMap& recipe : m_template.recipes()) {
        quint64 recipePageType = 0;
        if (VTLExportTemplate::recipeType(recipe) == recipeType &&
            VTLExportTemplate::readPageType(recipe, &recipePageType, nullptr) && recipePageType == pageType)
            return recipe.value(key);
    }
    return {};
}

QString VTLHTMLBundleExporter::outputPrefixForArticle(const VTLArticle* article) const
{
    // finishRun drops the map, so prefixes exist only during a run; outside it, or without
    // grouping, the result is empty but not null.
    if (!article || !groupsByArticle() || !m_uuidMap)
        return QStringLiteral("");
    return m_uuidMap->mappedUUIDForUUID(article->identifier());
}

QString VTLHTMLBundleExporter::outputPrefixForPage(const VTLPage& page) const
{
    const auto parent = page.parentObject();
    return outputPrefixForArticle(dynamic_cast<const VTLArticle*>(parent.get()));
}

QString VTLHTMLBundleExporter::pathPartialForImagesOnPage(const VTLPage& page) const
{
    // Written into pages as a relative URL: only a path that passes the template checks.
    const QVariant value =
        extractValueOfKey(kVTLHTMLExporterTemplateTargetPathKey, kVTLHTMLExporterRecipeTypeOutputImages, page.pageType());
    QString normalized;
    // The value is invalid when no recipe matches and may be of another type; both give a null
    // string. A path that passes is returned in its normalised form, not as the template spells
    // it.
    if (value.userType() != QMetaType::QString || !VTLExportTemplateIsSafeRelativePath(value.toString(), &normalized))
        return {};
    return normalized;
}

bool VTLHTMLBundleExporter::presentExportErrorsForWindow(QWidget* window)
{
    if (!window || !m_errors->hasErrors())
        return false;
    // The document's error sheet, without its button that closes the document.
    auto* panel = new VTLDocumentDefaultErrorPanel(window);
    panel->closeDocumentButton()->hide();
    VTLErrorsViewController* view = panel->errorsView();
    view->setErrorCollection(*m_errors);
    const qint64 count = view->errorRowCount();
    view->setErrorHeadlineText(
        count == 1 ? VTLErrorTableText(QStringLiteral("ErrorExportTopHeaderTextOneError"), kVTLErrorsStringTable)
                   : VTLErrorTableText(QStringLiteral("ErrorExportTopHeaderTextMultipleErrorsFmt"), kVTLErrorsStringTable,
                                       {count}));
    view->setErrorHeaderText(VTLErrorTableText(QStringLiteral("ErrorExportTitleText"), kVTLErrorsStringTable));
    panel->open();
    return false;
}
