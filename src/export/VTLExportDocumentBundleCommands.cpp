/*
 * Runs the export commands that begin with a folder choice and manages the temporary bundle they
 * can reuse. One path passes the chosen folder straight to the document's export; the other copies
 * the temporary bundle, first rebuilding it when it is missing or was made with a different
 * template. The copy goes into a staging folder beside the target, which then takes the target's
 * place. The document's temporary folder and filename are the shared state through which the
 * bundle is found.
 */
#include "export/VTLExportDocumentBundleCommands.h"

#include "export/VTLExportTemplateInstallation.h"
#include "export/VTLExporterSavePanel.h"
#include "export/VTLHTMLBundleExporter.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLLog.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLWorkingFolderClaim.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLMagazineDocumentExport.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

namespace {

// Runs the export save panel for the project; the chosen folder, or an empty URL when cancelled.
QUrl chooseExportDestination(VTLMagazineDocument& document, QWidget* window)
{
    // shared_from_this() needs a document already owned by a shared_ptr and throws
    // std::bad_weak_ptr otherwise.
    const auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(document.shared_from_this());
    VTLExporterSavePanel panel(project, window);
    if (panel.exec() != QDialog::Accepted)
        return QUrl();
    const QUrl destination = panel.destinationURL();
    VTLMagazineDocumentExporterRememberDestination(destination);
    return destination;
}

// Folder "/tmp/x" and filename "Issue" give "/tmp/x/Issue". The result is empty when either part
// is unusable, but a returned path need not exist on disk.
QString temporaryExportFolder(const VTLMagazineDocument& document)
{
    if (document.tempExportFilename().isEmpty() || !document.tempExportDirectoryURL().isLocalFile())
        return QString();
    return QDir(document.tempExportDirectoryURL().toLocalFile()).filePath(document.tempExportFilename());
}

// Always returns false, so that a caller can log, hand over the reason and leave in one return
// statement.
bool failedCopy(const QString& reason, QString* failure)
{
    VTLLog(QStringLiteral("Failed to copy export: %@"), reason);
    if (failure)
        *failure = reason;
    return false;
}

// Returns at once, because open() and show() do not wait for an answer; the box is therefore on
// the heap and deletes itself on closing.
void showCopyFailure(QWidget* window, const QUrl& destination, const QString& reason)
{
    auto* alert = new QMessageBox(QMessageBox::Warning, QObject::tr("Save"),
                                  VTLLocalizedFormat(QStringLiteral("PreviewSaveFailedFmt"), QStringLiteral("DocumentLocalizable"),
                                                     {destination.isLocalFile() ? destination.toLocalFile() : destination.toString()}),
                                  QMessageBox::Ok, window);
    alert->setObjectName(QStringLiteral("exportCopyFailedAlert"));
    alert->setInformativeText(reason);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    if (window) {
        alert->setWindowModality(Qt::WindowModal);
        alert->open();
    } else {
        alert->show();
    }
}

} // namespace

bool VTLExportBundleFromSavePanel(VTLMagazineDocument& document, QWidget* window)
{
    const QUrl destination = chooseExportDestination(document, window);
    if (destination.isEmpty())
        return false;
    return VTLMagazineDocumentExportBundle(document, false, destination, {}, window, nullptr);
}

bool VTLExportCopyBundleToURLFromSavePanel(VTLMagazineDocument& document, QWidget* window)
{
    const QUrl destination = chooseExportDestination(document, window);
    if (destination.isEmpty())
        return false;
    // Read after the panel has closed, so a selection changed while it was open is the one
    // compared.
    const QString chosen = document.metadata() ? document.metadata()->selectedExportTemplateIdentifier() : QString();
    // The previewed bundle is copied as it is; another template means another bundle.
    if (temporaryExportFolder(document).isEmpty() || chosen != document.tempExportTemplateIdentifier()) {
        // Cleaned while the document still names the old folder; a new export may replace those
        // fields and leave nothing pointing to it.
        VTLExportCleanTemporaryExport(document);
        QList<VTLError> errors;
        if (!VTLMagazineDocumentExportBundle(document, true, QUrl(), {}, window, &errors)) {
            QStringList reasons{QStringLiteral("the project could not be exported")};
            for (const VTLError& error : errors.mid(0, 5))
                reasons.append(error.localizedDescription());
            QString reason;
            failedCopy(reasons.join(QLatin1Char('\n')), &reason);
            showCopyFailure(window, destination, reason);
            return false;
        }
    }
    return VTLExportCopyBundleToURLShowingFailure(document, destination, window);
}

bool VTLExportCopyBundleToURLShowingFailure(VTLMagazineDocument& document, const QUrl& destination, QWidget* window)
{
    QString failure;
    if (VTLExportCopyBundleToURL(document, destination, &failure))
        return true;
    showCopyFailure(window, destination, failure);
    return false;
}

bool VTLExportCopyBundleToURL(VTLMagazineDocument& document, const QUrl& destination, QString* failure)
{
    const QString source = temporaryExportFolder(document);
    // Cleaning deletes the folder without clearing the document's fields, so a path alone does not
    // prove that a bundle exists.
    if (source.isEmpty() || !QFileInfo(source).isDir())
        return failedCopy(QStringLiteral("there is no temporary export"), failure);
    const QString target = destination.isLocalFile() ? QDir::cleanPath(destination.toLocalFile()) : QString();
    VTLError refusal;
    // The target must be acceptable against both the stored document and the active one. An empty
    // target, which is what a non-local URL gives, fails in the first round with the URL as the
    // reason.
    for (const QUrl& project : {document.userDocumentURL(), document.activeDocumentURL()})
        if (target.isEmpty() || !VTLHTMLBundleExporter::isAcceptableDestination(target, project, QUrl(), &refusal))
            return failedCopy(refusal ? refusal.localizedDescription() : destination.toString(), failure);
    const QString parent = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(parent))
        return failedCopy(QStringLiteral("the folder \"%1\" could not be made").arg(parent), failure);
    // Built beside the destination, so that what is there goes only for a complete copy.
    const VTLWorkingFolderClaim claim(
        parent, QStringList{kVTLWorkingFolderExportPrefix, kVTLWorkingFolderReplacedPrefix, kVTLWorkingFolderCopyPrefix});
    // For the target "/out/Issue" the parent is "/out", and the unique suffix keeps two copies
    // into the same parent apart. The claim lives until the function returns, so it spans copying
    // and replacement.
    const QString staging = QDir(parent).filePath(kVTLWorkingFolderCopyPrefix + VTLUUIDString());
    if (!VTLFileSysCopyFile(source, staging, false)) {
        QDir(staging).removeRecursively();
        return failedCopy(QStringLiteral("\"%1\" could not be copied to \"%2\"").arg(source, staging), failure);
    }
    if (!VTLExportReplaceFolderWithStagedFolder(staging, target)) {
        QDir(staging).removeRecursively();
        return failedCopy(QStringLiteral("\"%1\" could not be replaced").arg(target), failure);
    }
    return true;
}

// Deletes the whole folder, not just the bundle within it, and does nothing when the path is
// missing, is no folder or is a symbolic link.
void VTLExportCleanTemporaryExport(VTLMagazineDocument& document)
{
    if (document.tempExportFilename().isEmpty() || !document.tempExportDirectoryURL().isLocalFile())
        return;
    // The unique folder is this export's alone: it goes with it, rather than staying empty.
    const QString folder = document.tempExportDirectoryURL().toLocalFile();
    if (QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink())
        VTLFileSysSafeDeleteFileAtPath(folder);
}
