// The modal driver of a folder upload: the blocking run goes to a worker thread while the main
// loop keeps turning behind the progress sheet, whose Cancel stops the files not yet started.
#include "upload/VTLUploadController.h"

#include "foundation/VTLResources.h"
#include "ui/VTLProgressWindowController.h"
#include "upload/VTLUploadThreading.h"

#include <QPointer>


// Wraps the blocking overload: the sheet is hooked to this controller before the run and unhooked
// after it, and the result is the inner call's own.
bool VTLUploadController::uploadBundleFrom(const QString& localFolder, const QString& remoteBase, QWidget* window,
                                           VTLProgressWindowController* progressWindowController,
                                           bool automaticallyHideProgress, bool failImmediatelyOnError,
                                           QList<VTLError>* errors)
{
    // The main loop turns during the run, so the sheet can be destroyed meanwhile; the QPointer
    // then reads null and every later use tests it first.
    QPointer<VTLProgressWindowController> sheet = progressWindowController;
    const bool made = !sheet;
    if (made)
        sheet = new VTLProgressWindowController(true);
    else
        sheet->setCancelButtonEnabled(true);
    sheet->setCancelAction([this] { cancel(); });
    const QString preparing = VTLLocalizedString(QStringLiteral("PrepareUploading"), QStringLiteral("DocumentLocalizable"));
    sheet->setTitle(preparing);
    sheet->setProgressText(preparing);
    sheet->setProgress(0);
    // Stays indeterminate until the first transfer title arrives, as the title handler switches it
    // to determinate.
    sheet->setDeterminate(false);
    if (!window || !sheet->isSheet() || sheet->parentWidget() != window)
        sheet->showForWindow(window);
    if (!window)
        sheet->raise();

    setTransferTitleHandler([sheet](const QString& title) {
        if (!sheet)
            return;
        sheet->setTitle(title);
        sheet->setProgressText(title);
        sheet->setDeterminate(true);
    });
    setProgressHandler([sheet](double progress) {
        if (sheet)
            sheet->setProgress(progress);
    });

    bool ok = false;
    QList<VTLError> runErrors;
    // The lambda writes to locals by reference, so this call must not return before the run has
    // ended.
    VTLUploadRunOnWorkerWhileTheMainLoopTurns(
        [&] { ok = uploadBundleFrom(localFolder, remoteBase, failImmediatelyOnError, &runErrors); });

    // Both handlers capture this sheet; dropping them keeps a later run of the same controller
    // from driving it.
    setTransferTitleHandler(nullptr);
    setProgressHandler(nullptr);
    if (sheet) {
        sheet->setCancelAction(nullptr);
        // Only a sheet made here is freed here: at once when hidden, otherwise when it is closed.
        // A passed one stays the caller's.
        if (automaticallyHideProgress) {
            sheet->close();
            if (made)
                delete sheet.data();
        } else if (made) {
            sheet->setAttribute(Qt::WA_DeleteOnClose);
        }
    }
    if (errors)
        *errors = runErrors;
    return ok;
}
