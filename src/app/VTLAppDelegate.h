// VTLAppDelegate: the application's delegate. It creates the application-wide services in a fixed
// order when launching is about to finish, opens the most recent project (or a new one) when
// launching has finished, routes files handed to the application by their extension, builds the
// preferences window, and is where the rest of the program finds the frontmost project and the
// shared managers. Every project is shown in a VTLMainWindow.
//
// Launch sequence (main.cpp): applicationWillFinishLaunching(), openFiles() with the files given
// on the command line or handed over by a second start, applicationDidFinishLaunching(); at the end
// applicationWillTerminate(). Main thread.
#pragma once

#include "app/VTLPreferencesWindowController.h"
#include "platform/VTLCommandRouter.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;
class VTLDocument;
class VTLDocumentController;
class VTLMagazineDocument;
class VTLMainWindow;
class VTLQuillmereManWindowController;

extern const QString kVTLAppDelegateFrontmostDocumentKey;  // "frontmostDocument"
extern const QString kVTLAppDelegateInspectorManagerKey;   // "inspectorManager"

class VTLAppDelegate : public QObject, public VTLCommandTarget
{
    Q_OBJECT
public:
    explicit VTLAppDelegate(QObject* parent = nullptr);
    ~VTLAppDelegate() override;

    // The delegate of the running application, or null.
    static VTLAppDelegate* shared();

    // Runs once per process: registers the defaults property list and the model classes.
    static void initializeClass();

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // Whether the toolkit may open a new project of its own accord (only after launching).
    bool applicationShouldOpenUntitledFile() const { return m_didFinishLaunching; }

    // ---- Files (routed by extension, exactly and case-sensitively; see VTLAppDelegateOpenFiles.cpp)
    void openFiles(const QStringList& paths);
    // Copies an export template folder into its installation folder with a progress window; the
    // copy is staged and replaces the installed template only when it succeeded.
    void startImporting(const QString& sourcePath, const QString& destinationPath);

    // ---- Projects
    VTLDocumentController& documentController() const { return *m_documentController; }
    std::shared_ptr<VTLMagazineDocument> newProject();
    // Opens the package (or brings its window to the front); the completion gets the project or null.
    void openProject(const QUrl& url, std::function<void(const std::shared_ptr<VTLDocument>&)> completion = {});
    QList<VTLMainWindow*> projectWindows() const;
    // A folder chosen with File > Open…: opened when its name ends in the project extension,
    // else the user is told it is not a project.
    void openProjectFolder(const QString& path);
    // Packages being read for opening.
    QStringList pendingProjectOpens() const { return m_pendingOpens; }
    // Saves the project (asking for a place, window-modally over its window, when it has none yet,
    // or when `askForLocation`); `finished` tells whether it was saved (not when the place was not
    // given or the save failed).
    void saveProject(const std::shared_ptr<VTLDocument>& document, bool askForLocation,
                     std::function<void(bool saved)> finished = {});

    // ---- Ending
    // Quit: asks about each project with unsaved changes in turn and stops at the first Cancel;
    // once every project window has closed, quitAgreed() tells the process to end.
    void terminate();
    // A session's logout, SIGTERM or SIGINT: nothing is asked; projects with unsaved changes keep
    // their working copies, written up to date, for the next start to offer as after a crash. The
    // windows close; ending the process is the caller's.
    void terminateWithoutQuestions();
    bool isTerminatingWithoutQuestions() const { return m_terminatingWithoutQuestions; }
    std::shared_ptr<VTLMagazineDocument> frontmostDocument() const { return m_frontmostDocument.lock(); }

    // ---- Shared managers of later folders (null while they do not exist)
    bool shouldOpenUntitledFile() const { return m_shouldOpenUntitledFile; }
    bool didFinishLaunching() const { return m_didFinishLaunching; }
    QObject* stylesManager() const { return m_stylesManager; }
    QObject* inspectorManager() const { return m_inspectorManager; }
    void setInspectorManager(QObject* manager);
    VTLPreferencesWindowController* preferencesController() const { return m_preferencesController; }
    QObject* tagsPanelController() const { return m_tagsPanelController; }
    QObject* apiManager() const { return m_apiManager; }

    // ---- Preferences window (VTLAppDelegatePreferences.cpp)
    void inititalizePreferences();
    void showPreferences(QObject* sender = nullptr);
    // Selects and shows the first pane of the class (or a subclass); null (nothing shown) when none.
    QWidget* showPreferencesForPrefPaneOfViewControllerClass(const QString& className);

    // Working copies moved aside at this start (recovered projects).
    QStringList recoveredProjectPaths() const { return m_recoveredProjects; }
    // Prints what launching opened on standard output ("--print-state").
    void setPrintsState(bool prints) { m_printsState = prints; }

    // ---- Commands of the application
    bool handlesAction(const QString& action) const override;
    void validateAction(const QString& action, VTLActionState& state) const override;
    void performAction(const QString& action, QObject* sender) override;

signals:
    // Quit may end the process now (main.cpp quits the application).
    void quitAgreed();
    // Launching has finished and the project it opens (if any) has been asked for.
    void launchFinished();
    void projectShown(VTLMainWindow* window);
    // An export template copy has ended (installed or not).
    void exportTemplateImportFinished(bool installed);
    void frontmostDocumentChanged();
    void inspectorManagerChanged();
    void recentDocumentsChanged();

private:
    friend class VTLMainWindow;
    void showProject(const std::shared_ptr<VTLDocument>& document);
    void projectWindowBecameMain(VTLMainWindow* window);
    void projectWindowWillClose(VTLMainWindow* window);
    void openMostRecentProjectOrNew();
    void reportRecentProjectNotOpened(const QString& path, bool missing);
    void offerRecoveredProjects();
    void openProjectFromPanel();
    void printState(const QString& line) const;
    void routeExportTemplate(const QString& path, bool* stopRouting);
    void reviewNextProjectForQuit();
    // A message to the user (window-modal over the frontmost project window when there is one).
    void tellUser(const QString& objectName, const QString& text, const QString& info);
    // The active project window, else the frontmost project's, else any (null without one).
    QWidget* frontmostProjectWindow() const;
    QWidget* windowOfProject(const std::shared_ptr<VTLDocument>& document) const;

    std::unique_ptr<VTLDocumentController> m_documentController;
    std::weak_ptr<VTLMagazineDocument> m_frontmostDocument;
    QPointer<QObject> m_stylesManager;
    QPointer<QObject> m_inspectorManager;
    QPointer<VTLPreferencesWindowController> m_preferencesController;
    QPointer<QObject> m_tagsPanelController;
    // The hidden camera window; a new one replaces it each time the key sequence is typed.
    std::unique_ptr<VTLQuillmereManWindowController> m_cameraWindow;
    QPointer<QObject> m_apiManager;
    QStringList m_recoveredProjects;
    QStringList m_pendingOpens;
    bool m_shouldOpenUntitledFile = false;
    bool m_didFinishLaunching = false;
    bool m_printsState = false;
    bool m_launchWaitsForHandedOverProjects = false;
    bool m_reviewingProjectsForQuit = false;
    bool m_terminatingWithoutQuestions = false;
};
