/*
 * Carries out window commands whose windows and dialogs are made elsewhere: each command looks up
 * its entry in one shared table of callbacks and refuses with an alert when the entry is empty.
 * Dialogs made for sheets go through beginSheet, which holds the running one in m_currentSheet, a
 * member that closing and reverting the project consult too. The end comes back through
 * QDialog::finished, where the caller's block runs, the slot is freed and the dialog is deleted a
 * turn later.
 */
#include "app/VTLMainWindowSheets.h"

#include "app/VTLMainWindowController.h"
#include "model/VTLDocument.h"

#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

void VTLMainWindowDeleteOnNextTurn(QObject* object)
{
    // Not deleteLater: that waits for the event loop level it was called in to be left.
    QPointer<QObject> held(object);
    // The QPointer turns null if the object dies first, for instance with its parent window, and
    // deleting null does nothing.
    QTimer::singleShot(0, qApp, [held] { delete held.data(); });
}

VTLMainWindowSheetServices& VTLMainWindowSheetServicesShared()
{
    // Built on the first call, so start-up code can fill in entries whatever order static objects
    // are constructed in.
    static VTLMainWindowSheetServices services;
    return services;
}

void VTLMainWindowController::refuseUnavailableFeature(const QString& feature)
{
    if (!m_window)
        return;
    // The alert is not put in m_currentSheet, so it neither blocks beginSheet nor makes
    // canRevertDocumentToSaved false.
    auto* alert = new QMessageBox(QMessageBox::Information, feature,
                                  tr("%1 is not available in this version of Vantolo.").arg(feature), QMessageBox::Ok,
                                  m_window);
    alert->setObjectName(kVTLMainWindowFeatureUnavailableAlertName);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}

void VTLMainWindowController::beginSheet(QDialog* sheet, std::function<void(int returnCode)> ended)
{
    if (!sheet)
        return;
    if (!m_window || m_currentSheet || m_documentClosing) {
        // One sheet at a time, and none over a closing project: it ends as cancelled unseen.
        if (ended)
            ended(QDialog::Rejected);
        VTLMainWindowDeleteOnNextTurn(sheet);
        return;
    }
    m_currentSheet = sheet;
    sheet->setParent(m_window, sheet->windowFlags() | Qt::Sheet);
    sheet->setWindowModality(Qt::WindowModal);
    QPointer<VTLMainWindowController> self(this);
    QPointer<QDialog> dialog(sheet);
    // The block runs while m_currentSheet still names this dialog, so a sheet begun from inside it
    // ends at once as cancelled. The controller is checked afterwards because the block may have
    // destroyed it.
    connect(sheet, &QDialog::finished, this, [self, dialog, ended](int returnCode) {
        if (ended)
            ended(returnCode);
        if (self && self->m_currentSheet == dialog)
            self->m_currentSheet = nullptr;
        // Kept for one more turn: the dialog's own code may still run after it ended.
        VTLMainWindowDeleteOnNextTurn(dialog);
    });
    sheet->open();
}

void VTLMainWindowController::openAssetManager()
{
    if (!m_assetWindow) {
        const auto& make = VTLMainWindowSheetServicesShared().makeAssetWindow;
        if (!make)
            return refuseUnavailableFeature(tr("The asset library"));
        // A maker that returns null leaves nothing remembered, so the next command asks it again.
        m_assetWindow = make(m_document.lock());
        if (!m_assetWindow)
            return;
    }
    m_assetWindow->show();
    m_assetWindow->raise();
    m_assetWindow->activateWindow();
}

void VTLMainWindowController::openTemplateManager()
{
    const auto& show = VTLMainWindowSheetServicesShared().showTemplateManager;
    if (!show)
        return refuseUnavailableFeature(tr("The template manager"));
    show(this);
}

void VTLMainWindowController::makeTemplate()
{
    const auto& make = VTLMainWindowSheetServicesShared().makeMakeTemplateSheet;
    if (!make)
        return refuseUnavailableFeature(tr("Making templates"));
    VTLMainWindowSheet sheet = make(m_document.lock());
    // With a null dialog, beginSheet returns without running the ended block.
    beginSheet(sheet.dialog, std::move(sheet.ended));
}

void VTLMainWindowController::triggerPreview()
{
    const auto& begin = VTLMainWindowSheetServicesShared().beginPreview;
    if (!begin)
        return refuseUnavailableFeature(tr("The preview"));
    begin(this);
}

void VTLMainWindowController::triggerUploadUsing(int type)
{
    const VTLMainWindowSheetServices& services = VTLMainWindowSheetServicesShared();
    VTLMainWindowSheet sheet;
    // Types 1 and 2 share a maker, which is told the type; a number outside 1 to 3, such as 0, is
    // ignored without an alert.
    if (type == 1 || type == 2) {
        if (!services.makeUploadSheet)
            return refuseUnavailableFeature(tr("Uploading to a server"));
        sheet = services.makeUploadSheet(m_document.lock(), type, this);
    } else if (type == 3) {
        if (!services.makePublicationSheet)
            return refuseUnavailableFeature(tr("Publishing"));
        sheet = services.makePublicationSheet(m_document.lock());
    } else {
        return;
    }
    beginSheet(sheet.dialog, std::move(sheet.ended));
}

// A report from a panel that is not the current sheet is ignored, so a late one cannot end another
// sheet.
void VTLMainWindowController::uploadPanelDidFinish(QDialog* panel, bool success)
{
    // After a failure the sheet stays, so the user can correct the settings and try again.
    if (!panel || panel != m_currentSheet || !success)
        return;
    // This emits finished, so the handler set in beginSheet runs the ended block with 1 and frees
    // the slot.
    panel->done(1);
}
