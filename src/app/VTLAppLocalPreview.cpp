/*
 * Runs the preview as a chain in which each step starts from the end of the one before: template
 * sheet, export, server and dialog, then save or upload. Zero-delay timers separate the steps, so
 * a sheet has finished ending before the next window opens. Between steps the project is held
 * weakly and the windows through QPointer, so closing the project drops the remaining steps. The
 * temporary export belongs to the document and is removed on failure or at the end, unless an
 * upload sheet takes it over.
 */
#include "app/VTLAppLocalPreview.h"

#include "app/VTLMainWindowController.h"
#include "app/VTLMainWindowSheets.h"
#include "export/VTLBuiltinWebPreviewController.h"
#include "export/VTLExportDocumentBundleCommands.h"
#include "export/VTLPreviewExportDialog.h"
#include "export/VTLPreviewTemplateSelector.h"
#include "foundation/VTLError.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLMagazineDocumentExport.h"
#include "platform/VTLUserDefaults.h"

#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

const QString kVTLAppPreviewListeningPortsKey = QStringLiteral("debugPreviewListeningPorts");

namespace {

// The object name under which a window's running server is found again among the controller's
// children.
const char kLocalPreviewServerName[] = "localPreviewServer";

void reportFailedPreviewExport(QWidget* window, const QList<VTLError>& errors)
{
    QStringList reasons;
    // At most five reasons are listed: eight errors show the first five, two errors show both.
    for (const VTLError& error : errors.mid(0, 5))
        reasons.append(error.localizedDescription());
    auto* alert = new QMessageBox(QMessageBox::Warning, QObject::tr("Preview"),
                                  QObject::tr("The project could not be exported for the preview."), QMessageBox::Ok, window);
    alert->setObjectName(QStringLiteral("previewExportFailedAlert"));
    alert->setInformativeText(reasons.join(QLatin1Char('\n')));
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the alert has to live on the heap and delete itself when closed.
    alert->open();
}

// After the template sheet: export, serve, and show the dialog until the user ends the preview.
void exportAndServe(const QPointer<VTLMainWindowController>& controller, const std::shared_ptr<VTLMagazineDocument>& document)
{
    // The list can hold entries even when the export succeeds; those are shown in the dialog as
    // problems instead of stopping the preview.
    QList<VTLError> errors;
    if (!VTLMagazineDocumentExportBundle(*document, true, QUrl(), {}, controller->window(), &errors)) {
        // Whatever a failed export left behind is removed before the alert goes up.
        VTLExportCleanTemporaryExport(*document);
        reportFailedPreviewExport(controller->window(), errors);
        return;
    }
    auto* dialog = new VTLPreviewExportDialogWindowController;
    dialog->setPreviewLocalPath(document->tempExportFilename());
    QStringList problems;
    for (const VTLError& error : errors)
        problems.append(error.localizedDescription());
    dialog->setExportProblems(problems);

    // One server per window: the previous preview's is gone before this one listens.
    delete controller->findChild<VTLBuiltinWebPreviewController*>(QLatin1String(kLocalPreviewServerName),
                                                                   Qt::FindDirectChildrenOnly);
    // As a child of the controller, the server goes away with it at the latest.
    auto* server = new VTLBuiltinWebPreviewController(controller);
    server->setObjectName(QLatin1String(kLocalPreviewServerName));
    server->setPreviewName(document->displayName());
    const QString ports = VTLUserDefaults::standardUserDefaults().stringForKey(kVTLAppPreviewListeningPortsKey);
    if (!ports.isEmpty())
        server->setListeningPorts(ports);
    // All connections are made before the server begins, so a signal sent while it starts still
    // reaches the dialog. With the dialog as receiver or context, they end when it is destroyed.
    QObject::connect(server, &VTLBuiltinWebPreviewController::willBeginPublishing, dialog,
                     &VTLPreviewExportDialogWindowController::setPort);
    QObject::connect(server, &VTLBuiltinWebPreviewController::didBeginPublishing, dialog,
                     [dialog] { dialog->bonjourRegistrationFinishedWithSuccess(true); });
    QObject::connect(server, &VTLBuiltinWebPreviewController::didFailToPublish, dialog,
                     [dialog] { dialog->bonjourRegistrationFinishedWithSuccess(false); });
    QObject::connect(server, &VTLBuiltinWebPreviewController::didFailToStart, dialog,
                     &VTLPreviewExportDialogWindowController::previewServerDidFailToStart);
    QObject::connect(server, &VTLBuiltinWebPreviewController::peerRefused, dialog,
                     &VTLPreviewExportDialogWindowController::peerWasRefused);
    server->beginLinkLocalPreviewWithExportBasePath(document->tempExportDirectoryURL().toLocalFile(),
                                                    document->tempExportFilename());

    const std::weak_ptr<VTLMagazineDocument> weakDocument = document;
    const QPointer<VTLBuiltinWebPreviewController> heldServer(server);
    const QPointer<VTLPreviewExportDialogWindowController> heldDialog(dialog);
    controller->beginSheet(dialog, [controller, weakDocument, heldServer, heldDialog](int returnCode) {
        // The server stops before the export it serves is saved, uploaded or deleted.
        if (heldServer)
            heldServer->finishLinkLocalPreview();
        // Return code 1 with shouldUpload set means upload, and code 1 otherwise means save. With
        // another code both are false, and the export is just cleaned up. The dialog is asked now
        // because it may be gone when the timer fires.
        const bool upload = returnCode == 1 && heldDialog && heldDialog->shouldUpload();
        const bool save = returnCode == 1 && !upload;
        // Saving and uploading open their own dialogs: once this sheet has gone.
        QTimer::singleShot(0, qApp, [controller, weakDocument, upload, save] {
            const auto project = weakDocument.lock();
            // The save has to come before the cleaning below, which removes the files it copies
            // from.
            if (save && project && controller)
                VTLExportCopyBundleToURLFromSavePanel(*project, controller->window());
            // The upload sheet removes the export when it is done with it.
            const bool uploads = upload && controller && VTLMainWindowSheetServicesShared().makeUploadSheet;
            // An upload counts as taking over the export only if a makeUploadSheet service is
            // present. Without one the export is removed here, although triggerUploadUsing is
            // still called.
            if (project && !uploads)
                VTLExportCleanTemporaryExport(*project);
            if (upload && controller)
                controller->triggerUploadUsing(1);
        });
    });
}

} // namespace

void VTLAppBeginLocalPreview(VTLMainWindowController* window)
{
    // A null window, or a document that is not a magazine document, ends the call without showing
    // anything.
    const auto document = window ? std::dynamic_pointer_cast<VTLMagazineDocument>(window->currentDocument()) : nullptr;
    if (!document)
        return;
    auto* selector = new VTLPreviewTemplateSelectorWindowController;
    selector->setOwningDocument(document);
    const QPointer<VTLMainWindowController> controller(window);
    const std::weak_ptr<VTLMagazineDocument> weakDocument = document;
    window->beginSheet(selector, [controller, weakDocument](int returnCode) {
        const auto project = weakDocument.lock();
        const QString chosen = returnCode == 1 && project && project->metadata()
                                   ? project->metadata()->selectedExportTemplateIdentifier()
                                   : QString();
        // Written on cancel as well, as an empty string, so that an earlier choice does not linger
        // on the controller.
        if (controller)
            controller->setProperty("exportedTemplate", chosen);
        if (returnCode != 1)
            return;
        // The export waits with the event loop turning: not inside the sheet's ending.
        QTimer::singleShot(0, qApp, [controller, weakDocument] {
            // Project and window are checked again, since either may have gone while the event
            // loop turned.
            if (const auto current = weakDocument.lock(); current && controller)
                exportAndServe(controller, current);
        });
    });
}

void VTLAppInstallLocalPreview()
{
    VTLMainWindowSheetServicesShared().beginPreview = &VTLAppBeginLocalPreview;
}
