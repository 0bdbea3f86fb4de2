// The windows and sheets a project window opens from its menus, made by the folders that own them:
// the asset library's window, the template manager and the make-template dialog, the local
// preview, the upload to the user's server and the publication to the service. Each folder fills
// in its entries at start-up; until it does, the window refuses the command with an alert that
// says the feature is not available, and nothing else happens.
//
// A sheet is a dialog the window shows window-modal over itself (one at a time; one asked for
// while another shows, or over a closing project, ends at once as cancelled without showing); the
// window keeps it until one turn of the event loop after it ended, then deletes it, so that code
// the dialog runs while it ends never finds it gone. Main thread.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QDialog;
class QObject;
class QWidget;
class VTLDocument;
class VTLMainWindowController;

// What a sheet maker returns: the dialog (owned by the window from then on) and what runs when it
// ends, with its return code (1 the confirming button), before the window lets it go.
struct VTLMainWindowSheet
{
    QDialog* dialog = nullptr;
    std::function<void(int returnCode)> ended;
};

struct VTLMainWindowSheetServices
{
    // The asset library's window for the project, made once per project window and closed with the
    // project; the window brings it to the front each time.
    std::function<QWidget*(const std::shared_ptr<VTLDocument>& document)> makeAssetWindow;
    // The shared template manager window.
    std::function<void(QObject* sender)> showTemplateManager;
    // The make-template dialog for the project (it makes the template when it ends with 1).
    std::function<VTLMainWindowSheet(const std::shared_ptr<VTLDocument>& document)> makeMakeTemplateSheet;
    // The upload sheet (type 1 FTP, 2 SFTP); it reports its end through
    // VTLMainWindowController::uploadPanelDidFinish.
    std::function<VTLMainWindowSheet(const std::shared_ptr<VTLDocument>& document, int type,
                                     VTLMainWindowController* window)> makeUploadSheet;
    // The publication sheet.
    std::function<VTLMainWindowSheet(const std::shared_ptr<VTLDocument>& document)> makePublicationSheet;
    // The local preview: template choice, export, preview server and its dialog, run by the
    // export folder over the window.
    std::function<void(VTLMainWindowController* window)> beginPreview;
};

VTLMainWindowSheetServices& VTLMainWindowSheetServicesShared();

// Deletes the object on the next turn of the event loop, whichever loop turns it.
void VTLMainWindowDeleteOnNextTurn(QObject* object);

// The object name of the alert that refuses a feature not available yet.
inline const QString kVTLMainWindowFeatureUnavailableAlertName = QStringLiteral("featureUnavailableAlert");
