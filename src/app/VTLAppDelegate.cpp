/*
 * Runs the editor from launch to quit and keeps track of its open projects. The constructor does
 * the registrations that reading projects depends on; applicationWillFinishLaunching() then makes
 * the document controller, and applicationDidFinishLaunching() opens the first project and offers
 * recovered ones. An open ends in a callback: until then its path waits in m_pendingOpens, which
 * the launch logic counts as an open project. Project windows are looked up among Qt's widgets
 * each time, while the frontmost document is held weakly and announced by a signal. Quitting asks
 * about edited projects one after another.
 */
#include "app/VTLAppDelegate.h"

#include "assets/VTLPageThumbnailRendering.h"
#include "content/VTLContentPageThumbnailRenderer.h"

#include "app/VTLAppConstants.h"
#include "app/VTLAppPanelWindows.h"
#include "app/VTLAppPageEditorDropImports.h"
#include "flow/VTLFlowClasses.h"
#include "app/VTLAppRecoveredProjects.h"
#include "app/VTLAppServices.h"
#include "app/VTLHiddenCameraWindow.h"
#include "app/VTLApplication.h"
#include "app/VTLMainWindow.h"
#include "app/VTLMainWindowController.h"
#include "app/VTLPreferences.h"
#include "app/VTLPreferencesWindowController.h"
#include "app/VTLProjectFolderIcon.h"
#include "assets/VTLAssetServices.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "export/VTLExportTemplateInstallation.h"
#include "export/VTLExportDocumentExporter.h"
#include "export/VTLExportWebServices.h"
#include "inspector/VTLInspectorRegistry.h"
#include "inspector/VTLInspectorColorWellAdditions.h"
#include "inspector/VTLStylesManager.h"
#include "foundation/VTLCrashReporter.h"
#include "foundation/VTLDebugging.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "foundation/VTLWorkingFolderClaim.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLRunloop.h"
#include "foundation/VTLUncaughtException.h"
#include "graphics/VTLCIFilter.h"
#include "graphics/VTLFontCollection.h"
#include "graphics/VTLFontManager.h"
#include "graphics/VTLImageDefaults.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLMagazineDocument.h"
#include "platform/VTLUserDefaults.h"
#include "text/VTLContentTextFlowLayout.h"
#include "ui/VTLDocumentStorageWidgets.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <mutex>

const QString kVTLAppDelegateFrontmostDocumentKey = QStringLiteral("frontmostDocument");
const QString kVTLAppDelegateInspectorManagerKey = QStringLiteral("inspectorManager");

namespace {

// Set by the constructor and cleared by the destructor, so shared() answers null outside a
// delegate's life and the callbacks below test for that.
VTLAppDelegate* g_sharedDelegate = nullptr;

// The frontmost project's change stream, for VTLChangeStream::currentChangeStream() (asked from
// any thread; written on the main thread when the frontmost project changes).
std::mutex g_frontmostChangeStreamMutex;
// Weak, so that this entry does not keep a closed project's stream alive.
std::weak_ptr<VTLChangeStream> g_frontmostChangeStream;

void setFrontmostChangeStream(const std::shared_ptr<VTLDocument>& document)
{
    // Looked up before the lock is taken, so the mutex covers only the pointer exchange. A null
    // document, or an undo manager of another class, stores an empty pointer.
    const auto stream = document ? std::dynamic_pointer_cast<VTLChangeStream>(document->undoManagerPtr()) : nullptr;
    std::lock_guard lock(g_frontmostChangeStreamMutex);
    g_frontmostChangeStream = stream;
}

QString documentLocalized(const QString& key)
{
    return VTLLocalizedString(key, QStringLiteral("DocumentLocalizable"));
}

// A message that does not hold up the launch (nor a test): shown, not waited for.
QMessageBox* showLaunchMessage(const QString& objectName, const QString& text, const QString& info)
{
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Vantolo"), text, QMessageBox::Ok);
    box->setObjectName(objectName);
    box->setInformativeText(info);
    // The box has no parent to delete it, so closing it frees it. The returned pointer is good
    // only until then.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    return box;
}

// A sheet over `over` (window-modal); without a window, a message that holds up nothing.
void showMessageOverWindow(QMessageBox* box, QWidget* over)
{
    if (over) {
        box->setWindowModality(Qt::WindowModal);
        box->open();
    } else {
        box->setModal(false);
        box->show();
    }
}

QString projectPathOf(const std::shared_ptr<VTLDocument>& document)
{
    // A document without a local file URL gives an empty path, which cannot match the absolute
    // path that openProject() looks for.
    return document && document->fileURL().isLocalFile() ? document->fileURL().toLocalFile() : QString();
}

} // namespace

VTLAppDelegate::VTLAppDelegate(QObject* parent) : QObject(parent)
{
    // Comes first, so that classes and settings are registered before the delegate can be reached
    // through shared() or the command router.
    initializeClass();
    // The documents' progress windows, error panels and alerts; released with the delegate, while
    // the application object still exists.
    VTLUIRegisterDocumentStorageUI();
    g_sharedDelegate = this;
    if (auto* application = VTLApplication::sharedApplication())
        application->setDelegate(this);
    VTLCommandRouter::shared()->addApplicationTarget(this);
}

VTLAppDelegate::~VTLAppDelegate()
{
    // The opener captures this delegate, so it is taken away before the members it uses are
    // destroyed.
    VTLWebkitEditingUIOverlayView::setHiddenCameraWindowOpener(nullptr);
    m_cameraWindow.reset();
    VTLCommandRouter::shared()->removeApplicationTarget(this);
    // projectWindows() answers a fresh list, so deleting windows does not disturb the loop. The
    // windows go before the documents they show are closed below.
    for (VTLMainWindow* window : projectWindows())
        delete window;
    if (m_documentController)
        for (const auto& object : m_documentController->documents()) {
            const auto document = std::dynamic_pointer_cast<VTLDocument>(object);
            // Ending without the question answered: the unsaved changes stay for recovery.
            if (document && document->isDocumentEdited())
                document->keepWorkingCopyForRecovery();
            m_documentController->closeDocument(document);
        }
    delete m_preferencesController.data();
    VTLDocumentSetStorageUI(nullptr);
    if (auto* application = VTLApplication::sharedApplication(); application && application->delegate() == this)
        application->setDelegate(nullptr);
    // Only the delegate that shared() names clears these process-wide hooks; destroying another
    // one leaves them in place.
    if (g_sharedDelegate == this) {
        g_sharedDelegate = nullptr;
        VTLChangeStream::setCurrentChangeStreamProvider(nullptr);
        setFrontmostChangeStream(nullptr);
    }
}

VTLAppDelegate* VTLAppDelegate::shared()
{
    return g_sharedDelegate;
}

void VTLAppDelegate::initializeClass()
{
    static bool initialized = false;
    if (initialized)
        return;
    // Set before the registrations, so a call that came back here during them would return at
    // once. It is never reset: a second delegate in the same process relies on the first one's
    // registrations.
    initialized = true;
    VTLPreferencesRegisterBundleDefaults();
    // The image pipeline reads the user's settings (import compression, back end) where it uses them.
    VTLImageDefaultsSetUserValueSource([](const QString& key) { return VTLPreferencesValueForKey(key); });
    // The folders of this run: working copies and export templates in the support folder.
    VTLAppConstantsUseApplicationSupportForActiveDocuments();
    VTLExportTemplateSetApplicationSupportPath(VTLAppConstantsApplicationSupportURL().toLocalFile());
    // Only registered classes can be made from a project's files.
    VTLAssetsRegister();
    VTLAppRegisterPageEditorDropImports();
    VTLDocumentRegisterClasses();
    VTLFlowRegisterClasses();
    VTLContentTextFlowRegister();
    VTLExportRegisterWebServices();
    VTLInspectorRegister();
    // A colour field letting go of the colour panel gives it back to the text being edited.
    VTLAppServicesShared().installColorWellAdditions = [] {
        VTLInspectorInstallColorWellAdditions([]() -> std::shared_ptr<VTLDocument> {
            // Asked for at each call and not captured, because this registration outlives the
            // delegate that made it.
            VTLAppDelegate* delegate = VTLAppDelegate::shared();
            return delegate ? delegate->frontmostDocument() : nullptr;
        });
    };
    // The text styles panel follows the frontmost project.
    VTLAppServicesShared().sharedStylesManager = []() -> QObject* {
        VTLStylesManager* styles = VTLStylesManager::sharedManager();
        if (VTLAppDelegate* delegate = VTLAppDelegate::shared())
            QObject::connect(delegate, &VTLAppDelegate::frontmostDocumentChanged, styles, [styles, delegate] {
                // The connection has the manager as its context, so it ends with either object and
                // neither captured pointer is used afterwards. When no project is frontmost, the
                // manager keeps the document it had.
                if (const auto document = delegate->frontmostDocument())
                    styles->setCurrentDocument(document);
            });
        return styles;
    };
    // A project window's inspector mode is its inspector manager's.
    VTLAppServicesShared().inspectorModeOfWindow = [](QWidget* window) {
        const auto* mainWindow = qobject_cast<VTLMainWindow*>(window);
        VTLMainWindowController* controller = mainWindow ? mainWindow->controller() : nullptr;
        const VTLInspectorManager::Ptr inspector =
            controller ? VTLInspectorManagerForDocument(controller->currentDocument().get()) : nullptr;
        // The inspector manager's mode comes first, then the window controller's own, then 0 for a
        // widget that is no project window or has no controller.
        return inspector ? inspector->currentInspectorMode() : controller ? controller->inspectorMode() : 0;
    };
    VTLExportRegisterDocumentExporter();
}

void VTLAppDelegate::applicationWillFinishLaunching()
{
    // The services are optional callbacks. An empty one skips its step or leaves its member null,
    // so the launch does not depend on any of them being installed.
    VTLAppServices& services = VTLAppServicesShared();
    if (services.installColorWellAdditions)
        services.installColorWellAdditions();
    // Before any document opens.
    if (!m_documentController)
        m_documentController = std::make_unique<VTLDocumentController>();
    if (services.createTemplateManager)
        services.createTemplateManager();
    // The debug menu of each project window shows only with the debugging features (VTLMainWindow).
    setInspectorManager(nullptr);
    VTLFontMenuPreloadInBackground();
    VTLDebuggingInitialize();
    VTLCIFilterPreloaderPreloadFiltersWithNamesInBackground({QStringLiteral("CIBoxBlur")});
    // The frontmost project's stream is the current one (the shared panels undo through it).
    VTLChangeStream::setCurrentChangeStreamProvider([]() -> VTLChangeStreamPtr {
        // lock() takes a strong reference under the mutex, so a caller on another thread keeps its
        // stream even if the project closes meanwhile.
        std::lock_guard lock(g_frontmostChangeStreamMutex);
        return g_frontmostChangeStream.lock();
    });
    connect(this, &VTLAppDelegate::frontmostDocumentChanged, this,
            [this] { setFrontmostChangeStream(m_frontmostDocument.lock()); });
    // Page pictures for the structure list and subarticle boxes: the document's page thumbnail
    // manager, unless a renderer (a test's) is registered already.
    if (!VTLContentHasPageThumbnailRendererLookup())
        VTLAssetsRegisterPageThumbnails();
    m_stylesManager = services.sharedStylesManager ? services.sharedStylesManager() : nullptr;
    m_apiManager = services.sharedAPIManager ? services.sharedAPIManager() : nullptr;
    inititalizePreferences();
    m_tagsPanelController = services.makeTagsPanelController ? services.makeTagsPanelController() : nullptr;
    // No software-update framework here: nothing checks for updates.
    if (services.emptyKeychainTemporaryStore)
        services.emptyKeychainTemporaryStore();
    VTLWebkitEditingUIOverlayView::setHiddenCameraWindowOpener([this] {
        // The member holds one controller: opening the camera again destroys the earlier
        // controller once the new one has been made.
        m_cameraWindow = std::make_unique<VTLQuillmereManWindowController>();
        m_cameraWindow->showWindow();
    });
    // Kept in a member because the offer is made later, in applicationDidFinishLaunching(), when
    // there may be a project window to carry the sheet.
    m_recoveredProjects = VTLAppConstantsCleanActiveDocumentStorageBaseURL();
    for (const QString& path : m_recoveredProjects)
        printState(QStringLiteral("recovered ") + path);
}

void VTLAppDelegate::applicationDidFinishLaunching()
{
    VTLSentryClient& reporter = VTLSentryClient::sharedClient();
    if (reporter.shouldReport()) {
        reporter.sendCachedMessages();
        reporter.captureMessage(QStringLiteral("quillmere-mac-editor launched."), 1, {}, {}, Q_FUNC_INFO, __FILE__,
                                __LINE__, true);
    }
    VTLInstallUncaughtExceptionHandler();
    VTLFontCreateApplicationCollection();
    VTLManagedDispatchQueue::globalQueue().enqueueBlock(
        [](VTLManagedDispatchQueue&) { VTLExporterTemplateInstallBundledTemplatesForBundle(); });
    // What killed exports and previews left beside their folders.
    VTLManagedDispatchQueue::globalQueue().enqueueBlock([](VTLManagedDispatchQueue&) { VTLWorkingFolderRemoveAllLeftovers(); });
    // From here on the callback in openProject() may make the replacement project itself. A read
    // that fails earlier is already gone from m_pendingOpens and is covered by the decision below.
    m_didFinishLaunching = true;
    // Projects handed over at launch may still be reading: they count as open.
    m_shouldOpenUntitledFile = m_documentController->documents().isEmpty() && m_pendingOpens.isEmpty();
    const bool noProjectAtStart = VTLPreferencesBooleanForKey(kVTLPreferencesDebugDisableNewDocumentOnStartKey);
    // Example: with no open document and one path still being read, m_shouldOpenUntitledFile is
    // false and this is true. No project is made now, but if that read fails, the callback in
    // openProject() makes one. With the debugging preference set both end up false, and the launch
    // may finish without a window.
    m_launchWaitsForHandedOverProjects = !m_pendingOpens.isEmpty() && !noProjectAtStart;
    if (noProjectAtStart)
        m_shouldOpenUntitledFile = false;
    if (m_shouldOpenUntitledFile)
        openMostRecentProjectOrNew();
    if (!m_recoveredProjects.isEmpty())
        offerRecoveredProjects();
    printState(QStringLiteral("launch-finished"));
    emit launchFinished();
}

void VTLAppDelegate::applicationWillTerminate()
{
    VTLFontDeleteApplicationCollection();
    VTLRunloopStopScheduledForeverBlocks();
    VTLUserDefaults::standardUserDefaults().synchronize();
}

void VTLAppDelegate::openMostRecentProjectOrNew()
{
    const QStringList recent = VTLPreferencesRecentDocumentPaths();
    // The debugging preference skips only the recent project; a new one is still made, so there is
    // a window either way.
    if (recent.isEmpty() || VTLPreferencesBooleanForKey(kVTLPreferencesDebugDisableRecentDocumentOnStartKey)) {
        newProject();
        return;
    }
    const QString path = recent.first();
    // A package is a folder, so a plain file at this path counts as missing too. Its entry is
    // removed, or the next launch could try the same path again.
    if (!QFileInfo(path).isDir()) {
        // Moved or deleted: never leave the application without a window.
        VTLPreferencesRemoveRecentDocumentPath(path);
        reportRecentProjectNotOpened(path, true);
        newProject();
        return;
    }
    QPointer<VTLAppDelegate> self(this);
    openProject(QUrl::fromLocalFile(path), [self, path](const std::shared_ptr<VTLDocument>& document) {
        if (!self || document)
            return;
        // A project that fails to read keeps its entry in the recent list, unlike a missing one.
        // The new project is made only if nothing else opened in the meantime. The launch flag is
        // false on this way, so openProject() does not make a second one.
        self->reportRecentProjectNotOpened(path, false);
        if (self->m_documentController->documents().isEmpty())
            self->newProject();
    });
}

void VTLAppDelegate::reportRecentProjectNotOpened(const QString& path, bool missing)
{
    printState(QStringLiteral("recent-not-opened ") + path);
    showLaunchMessage(QStringLiteral("recentProjectMessage"),
                      VTLLocalizedFormat(QStringLiteral("RecentProjectMissingMessageFmt"), QStringLiteral("DocumentLocalizable"),
                                         {QFileInfo(path).completeBaseName()}),
                      documentLocalized(missing ? QStringLiteral("RecentProjectMissingInfoText")
                                                : QStringLiteral("RecentProjectFailedInfoText")));
}

void VTLAppDelegate::offerRecoveredProjects()
{
    // Over the project window, as a sheet; a project still being read is waited for.
    QWidget* over = frontmostProjectWindow();
    if (!over && !m_pendingOpens.isEmpty()) {
        // connect() returns the connection only after the lambda has been made, so the lambda
        // captures a shared holder that is filled afterwards. It disconnects itself at the first
        // window, which keeps later projects from repeating the offer. That window may also be the
        // new project that replaces an unreadable one.
        auto waiting = std::make_shared<QMetaObject::Connection>();
        *waiting = connect(this, &VTLAppDelegate::projectShown, this, [this, waiting](VTLMainWindow*) {
            disconnect(*waiting);
            offerRecoveredProjects();
        });
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Vantolo"), documentLocalized(QStringLiteral("RecoveredProjectsMessage")),
                                QMessageBox::NoButton, over);
    box->setObjectName(QStringLiteral("recoveredProjectsMessage"));
    box->setInformativeText(VTLLocalizedFormat(QStringLiteral("RecoveredProjectsInfoTextFmt"), QStringLiteral("DocumentLocalizable"),
                                               {VTLAppConstantsRecoveredProjectsPath()}));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* open = box->addButton(documentLocalized(QStringLiteral("OpenRecoveredProjects")), QMessageBox::AcceptRole);
    open->setObjectName(QStringLiteral("OpenRecoveredProjects"));
    QPushButton* discard = box->addButton(documentLocalized(QStringLiteral("DiscardRecoveredProjects")), QMessageBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("DiscardRecoveredProjects"));
    QPushButton* later = box->addButton(documentLocalized(QStringLiteral("Later")), QMessageBox::RejectRole);
    later->setObjectName(QStringLiteral("Later"));
    // Escape and the close button then act as Later, which neither opens nor deletes anything.
    box->setEscapeButton(later);
    // The buttons work on this copy, so what they open or discard is the list as it was when the
    // message was made.
    const QStringList paths = m_recoveredProjects;
    connect(open, &QPushButton::clicked, this, [this, paths] {
        // A working copy whose name lacked the project extension was also set aside without one.
        // Such a path is skipped here but is still part of what the discard button removes.
        for (const QString& path : paths)
            if (path.endsWith(QLatin1Char('.') + kVTLAppConstantsMagazineDocumentFileExtensionName))
                openProject(QUrl::fromLocalFile(path));
    });
    connect(discard, &QPushButton::clicked, this, [paths] { VTLAppRecoveredProjectsDiscard(paths); });
    showMessageOverWindow(box, over);
    printState(QStringLiteral("recovery-offered"));
}

// ---- Projects ----

std::shared_ptr<VTLMagazineDocument> VTLAppDelegate::newProject()
{
    auto document = std::dynamic_pointer_cast<VTLMagazineDocument>(
        m_documentController->makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
    if (!document) {
        QMessageBox::warning(nullptr, QStringLiteral("Vantolo"), tr("A new project could not be made: its working copy could not be written."));
        return nullptr;
    }
    printState(QStringLiteral("opened-untitled ") + QDir::cleanPath(document->activeDocumentURL().toLocalFile()));
    showProject(document);
    return document;
}

// The completion gets null for a URL that is not local or a project that could not be read, and
// otherwise the open document. It is not called if the delegate is destroyed before the read ends.
void VTLAppDelegate::openProject(const QUrl& url, std::function<void(const std::shared_ptr<VTLDocument>&)> completion)
{
    if (!url.isLocalFile())
        return completion ? completion(nullptr) : void();
    // Made absolute and cleaned, so that different spellings compare equal: "/a/b/../P" and
    // "/a/P/" both become "/a/P". The pending and recent lists hold this form.
    const QString path = QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath());
    // Open already: its window comes to the front.
    for (VTLMainWindow* window : projectWindows()) {
        if (projectPathOf(window->document()) == path) {
            VTLAppBringWindowForward(window);
            if (completion)
                completion(window->document());
            return;
        }
    }
    m_pendingOpens << path;
    printState(QStringLiteral("opening ") + path);
    QPointer<VTLAppDelegate> self(this);
    m_documentController->openDocument(QUrl::fromLocalFile(path), [self, path, completion](const VTLDocumentPtr& document) {
        if (!self)
            return;
        // Removed before the result is handled, because the checks at the end of this callback
        // take an empty list to mean that no read is outstanding.
        self->m_pendingOpens.removeOne(path);
        if (document) {
            VTLPreferencesNoteRecentDocumentPath(path);
            VTLProjectFolderMarkForFileManagers(path);
            emit self->recentDocumentsChanged();
            self->printState(QStringLiteral("opened ") + path);
            self->showProject(document);
        } else {
            self->printState(QStringLiteral("open-failed ") + path);
        }
        // Called once the window is shown, so the caller finds the project in place. After a
        // failure the caller may make a new project here, which the document count below then
        // includes.
        if (completion)
            completion(document);
        // A project handed over at launch that could not be read stood in for the new project:
        // the launch must still end with a window.
        if (!document && self->m_didFinishLaunching && self->m_launchWaitsForHandedOverProjects &&
            self->m_pendingOpens.isEmpty()) {
            self->m_launchWaitsForHandedOverProjects = false;
            // Example: of two projects handed over, the first fails while the second is still
            // pending, so nothing is made yet. If the second fails too, the list is empty and a
            // new project is made; if it opens, none is needed.
            if (self->m_documentController->documents().isEmpty())
                self->newProject();
        }
        if (self->m_pendingOpens.isEmpty())
            self->m_launchWaitsForHandedOverProjects = false;
    });
}

void VTLAppDelegate::showProject(const std::shared_ptr<VTLDocument>& document)
{
    // No pointer to the window is stored here; projectWindows() finds it again among the top-level
    // widgets. The document learns of its window before it is told that the window has loaded.
    auto* window = new VTLMainWindow(document);
    document->setDocumentWindow(window);
    document->windowControllerDidLoadWindow(window);
    window->show();
    window->raise();
    window->activateWindow();
    // Called directly instead of waiting for activation, which the window system may delay or
    // refuse. The project is thus frontmost before projectShown is sent.
    projectWindowBecameMain(window);
    emit projectShown(window);
}

QList<VTLMainWindow*> VTLAppDelegate::projectWindows() const
{
    QList<VTLMainWindow*> windows;
    // A closing window still exists as a widget but is left out, so that callers do not bring it
    // forward, question it or count it as open.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<VTLMainWindow*>(widget); window && window->document() && !window->isClosing())
            windows << window;
    return windows;
}

void VTLAppDelegate::projectWindowBecameMain(VTLMainWindow* window)
{
    if (!m_documentController || !window || window->isClosing())
        return;
    m_documentController->noteWindowBecameMain(window, window->document());
    auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(window->document());
    // Activating the window of the project that is already frontmost sends no signal. A document
    // that is not a magazine document counts as no project and stores null.
    if (project != m_frontmostDocument.lock()) {
        m_frontmostDocument = project;
        emit frontmostDocumentChanged();
    }
}

void VTLAppDelegate::projectWindowWillClose(VTLMainWindow* window)
{
    if (!m_documentController || !window)
        return;
    // Held here so that the document lives until closeDocument(), even if the calls before it drop
    // other references.
    const auto document = window->document();
    m_documentController->noteWindowWillClose(window);
    if (document)
        document->setDocumentWindow(nullptr);
    m_documentController->closeDocument(document);
    // Asked after the close, so that the answer reflects the projects that remain; it may be null.
    // The signal follows without a comparison, unlike in projectWindowBecameMain().
    m_frontmostDocument = std::dynamic_pointer_cast<VTLMagazineDocument>(m_documentController->documentForFrontmostDocumentWindow());
    emit frontmostDocumentChanged();
}

void VTLAppDelegate::setInspectorManager(QObject* manager)
{
    if (m_inspectorManager == manager)
        return;
    m_inspectorManager = manager;
    emit inspectorManagerChanged();
}

void VTLAppDelegate::openProjectFromPanel()
{
    // Packages are folders: the panel picks a folder ending in the project extension.
    const QString path = QFileDialog::getExistingDirectory(frontmostProjectWindow(), tr("Open Project"), QDir::homePath());
    if (!path.isEmpty())
        openProjectFolder(path);
}

void VTLAppDelegate::openProjectFolder(const QString& path)
{
    const QString suffix = QLatin1Char('.') + kVTLAppConstantsMagazineDocumentFileExtensionName;
    // Cleaning drops a closing slash, so "/a/Issue.vantoloproject/" passes. Only the name is
    // tested here; whether the folder holds a readable project shows when it is opened.
    if (!QDir::cleanPath(path).endsWith(suffix)) {
        tellUser(QStringLiteral("notAProjectMessage"), tr("“%1” is not a Vantolo project.").arg(QFileInfo(path).fileName()),
                 tr("A project is a folder whose name ends in “%1”.").arg(suffix));
        return;
    }
    openFiles({path});
}

void VTLAppDelegate::tellUser(const QString& objectName, const QString& text, const QString& info)
{
    // Over the frontmost project window as a sheet; without one, a message that holds up nothing.
    QWidget* over = frontmostProjectWindow();
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Vantolo"), text, QMessageBox::Ok, over);
    box->setObjectName(objectName);
    box->setInformativeText(info);
    box->setAttribute(Qt::WA_DeleteOnClose);
    showMessageOverWindow(box, over);
    printState(QStringLiteral("message ") + objectName);
}

QWidget* VTLAppDelegate::windowOfProject(const std::shared_ptr<VTLDocument>& document) const
{
    for (VTLMainWindow* window : projectWindows())
        if (window->document() == document)
            return window;
    return nullptr;
}

// Saves in place or asks for a location first, and reports through the callback. It gets false for
// a null document, a dismissed panel, a project closed meanwhile and a failed write, so a caller
// need not tell these apart.
void VTLAppDelegate::saveProject(const std::shared_ptr<VTLDocument>& document, bool askForLocation,
                                 std::function<void(bool saved)> finished)
{
    if (!document) {
        if (finished)
            finished(false);
        return;
    }
    QPointer<VTLAppDelegate> self(this);
    // Weak, because the panel can stay open while the project closes, and a strong pointer in its
    // callback would keep the document alive. saveTo therefore checks again when the answer comes.
    std::weak_ptr<VTLDocument> weak = document;
    const auto saveTo = [self, weak, finished](const QUrl& target, VTLSaveOperation operation) {
        const auto project = weak.lock();
        if (!self || !project || project->isClosed()) {
            if (finished)
                finished(false);
            return;
        }
        project->saveDocumentToURL(target, operation, [self, weak, finished](bool success) {
            auto saved = weak.lock();
            if (self && saved && success) {
                VTLPreferencesNoteRecentDocumentPath(projectPathOf(saved));
                VTLProjectFolderMarkForFileManagers(projectPathOf(saved));
                emit self->recentDocumentsChanged();
                for (VTLMainWindow* window : self->projectWindows())
                    if (window->document() == saved)
                        window->updateTitle();
            }
            if (finished)
                finished(self && saved && success);
        });
    };
    const QUrl target = document->fileURL();
    // Only a project that has a location, and may be written there, is saved without asking. An
    // untitled one gets the panel even for a plain Save.
    if (!askForLocation && !target.isEmpty() && !document->savesOnlyToNewPackage()) {
        saveTo(target, VTLSaveOperation::Save);
        return;
    }
    // A sheet over the project's window, so that the window stays live and tests can answer it.
    auto* panel = new QFileDialog(windowOfProject(document), tr("Save Project"), QDir::home().filePath(document->displayName()));
    panel->setObjectName(QStringLiteral("saveProjectPanel"));
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // Window modality needs a parent to block. A document without an open window gets a panel that
    // blocks the whole application.
    panel->setWindowModality(panel->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    connect(panel, &QFileDialog::finished, this, [panel, saveTo, finished](int result) {
        // value(0) answers an empty string for an empty list, so accepting without a file ends the
        // same way as dismissing the panel.
        QString path = result == QDialog::Accepted ? panel->selectedFiles().value(0) : QString();
        if (path.isEmpty()) {
            if (finished)
                finished(false);
            return;
        }
        // "Issue" becomes "Issue.vantoloproject", and a name that already ends so is kept.
        // openProjectFolder() refuses folders without this ending.
        const QString suffix = QLatin1Char('.') + kVTLAppConstantsMagazineDocumentFileExtensionName;
        if (!path.endsWith(suffix))
            path += suffix;
        saveTo(QUrl::fromLocalFile(path), VTLSaveOperation::SaveAs);
    });
    panel->open();
}

void VTLAppDelegate::terminate()
{
    // The project asked about now answers first; a second Quit meanwhile changes nothing.
    if (m_reviewingProjectsForQuit) {
        for (VTLMainWindow* window : projectWindows())
            if (window->closeQuestion())
                window->closeAskingAboutChanges();
        return;
    }
    reviewNextProjectForQuit();
}

void VTLAppDelegate::reviewNextProjectForQuit()
{
    // Stops at the first edited project and searches afresh after each answer, since windows may
    // have changed meanwhile. With A and B edited, the first pass asks about A, the second about
    // B, and the third finds none and closes the remaining windows.
    for (VTLMainWindow* window : projectWindows()) {
        const auto document = window->document();
        if (!document || document->isClosed() || !document->isDocumentEdited())
            continue;
        m_reviewingProjectsForQuit = true;
        QPointer<VTLAppDelegate> self(this);
        window->closeAskingAboutChanges([self](bool closed) {
            if (!self)
                return;
            // Cleared whatever the answer was. Left set after a Cancel, it would make a later Quit
            // look only for an open question and never start a new round.
            self->m_reviewingProjectsForQuit = false;
            // Cancel (or a failed save) stops the quit; otherwise the next project is asked.
            if (closed)
                QTimer::singleShot(0, self, [self] {
                    // Runs from the event loop, so the next question does not open inside the
                    // callback of the window that is just closing.
                    if (self)
                        self->reviewNextProjectForQuit();
                });
        });
        return;
    }
    // Nothing unsaved is left.
    for (VTLMainWindow* window : projectWindows())
        window->close();
    // A window may refuse to close. If one remains, the quit ends here and quitAgreed is not sent.
    if (!projectWindows().isEmpty())
        return;
    QApplication::closeAllWindows();
    emit quitAgreed();
}

void VTLAppDelegate::terminateWithoutQuestions()
{
    m_terminatingWithoutQuestions = true;
    // Done before the windows close, because a closing project window leads to closeDocument() in
    // projectWindowWillClose(). Nobody is asked about the changes, so the working copies of edited
    // projects are what keeps them.
    if (m_documentController)
        for (const auto& object : m_documentController->documents()) {
            const auto document = std::dynamic_pointer_cast<VTLDocument>(object);
            if (document && !document->isClosed() && document->isDocumentEdited())
                document->keepWorkingCopyForRecovery();
        }
    QApplication::closeAllWindows();
}

void VTLAppDelegate::printState(const QString& line) const
{
    if (!m_printsState)
        return;
    // Flushed after each line, since output to a pipe is buffered and a process waiting for a
    // state would otherwise see it late.
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// ---- Commands ----

bool VTLAppDelegate::handlesAction(const QString& action) const
{
    // Has to match the branches of performAction(): a name listed only here would be accepted and
    // then do nothing, and one handled only there would be denied here.
    static const QStringList actions{QStringLiteral("newDocument:"), QStringLiteral("openDocument:"),
                                     QStringLiteral("terminate:"), QStringLiteral("showPreferences:")};
    return actions.contains(action);
}

void VTLAppDelegate::validateAction(const QString& action, VTLActionState& state) const
{
    Q_UNUSED(action)
    state.enabled = true;
}

void VTLAppDelegate::performAction(const QString& action, QObject* sender)
{
    if (action == QLatin1String("newDocument:"))
        newProject();
    else if (action == QLatin1String("openDocument:"))
        openProjectFromPanel();
    else if (action == QLatin1String("showPreferences:"))
        showPreferences(sender);
    else if (action == QLatin1String("terminate:"))
        terminate();
}
