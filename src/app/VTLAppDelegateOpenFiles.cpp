// Opening files by type: each file handed to the application goes, by its extension (compared
// exactly and case-sensitively), to the subsystem that owns its type; other files are ignored.
#include "app/VTLAppDelegate.h"

#include "app/VTLAppConstants.h"
#include "app/VTLAppServices.h"
#include "export/VTLExportTemplateInstallation.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLFileSysParallelCopy.h"
#include "foundation/VTLResources.h"
#include "ui/VTLProgressWindowController.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <atomic>

namespace {

// Looks the key up in the ImportLocalizable table, and goes through the formatting call when there
// are arguments to fill in.
QString importLocalized(const QString& key, const QVariantList& args = {})
{
    return args.isEmpty() ? VTLLocalizedString(key, QStringLiteral("ImportLocalizable"))
                          : VTLLocalizedFormat(key, QStringLiteral("ImportLocalizable"), args);
}

// A modal alert; answers the index of the button pressed (0: the first).
int runImportAlert(QMessageBox::Icon icon, const QString& text, const QString& info, const QStringList& buttonKeys)
{
    QMessageBox box(icon, QStringLiteral("Vantolo"), text);
    box.setObjectName(QStringLiteral("exportTemplateAlert"));
    box.setInformativeText(info);
    QList<QPushButton*> buttons;
    for (int i = 0; i < buttonKeys.size(); ++i) {
        // The first key becomes the accepting button and the later ones rejecting buttons. With
        // two buttons Qt then takes Escape or closing the box as the single rejecting one, so
        // dismissing a question means declining it.
        QPushButton* button = box.addButton(importLocalized(buttonKeys[i]), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        // The object name is the untranslated key, so a button can be found whatever language its
        // label is in.
        button->setObjectName(buttonKeys[i]);
        buttons << button;
    }
    box.setDefaultButton(buttons.value(0));
    box.exec();
    // The index comes from the order of buttonKeys, not from where the platform places the
    // buttons. It is -1 if no button of the list was clicked, which is why callers test for 0 and
    // treat anything else as a refusal.
    return int(buttons.indexOf(static_cast<QPushButton*>(box.clickedButton())));
}

// The extension after the last dot of the file name, as written.
QString routedExtension(const QString& path)
{
    // "a.b.ext" gives "ext", ".ext" gives "ext" too, and "name." or a name without a dot gives an
    // empty string, which matches no type below.
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

} // namespace

void VTLAppDelegate::openFiles(const QStringList& paths)
{
    VTLAppServices& services = VTLAppServicesShared();
    for (const QString& path : paths) {
        const QString extension = routedExtension(path);
        const QUrl url = QUrl::fromLocalFile(path);
        // The extension carries no dot, so the constants compared here have to be written without
        // one as well.
        if (extension == kVTLAppConstantsTemplatePackFileExtensionName) {
            if (services.openTemplatePack)
                services.openTemplatePack(url);
            else
                tellUser(QStringLiteral("cannotOpenYetMessage"),
                         tr("The template pack “%1” cannot be opened yet.").arg(QFileInfo(path).fileName()),
                         tr("This version of Vantolo does not open template packs."));
        } else if (extension == kVTLAppConstantsExportTemplateFileExtensionName) {
            // A refused template ends the whole batch: with a corrupt template first and a project
            // second, the project is not opened. A template the user merely declines leaves the
            // flag false, and the loop goes on to the next path.
            bool stopRouting = false;
            routeExportTemplate(path, &stopRouting);
            if (stopRouting)
                return;
        } else if (extension == kVTLAppConstantsMagazineDocumentFileExtensionName) {
            openProject(url);
        } else if (extension == kVTLAppConstantsTagSetFileExtensionName) {
            if (services.importTagsFile)
                services.importTagsFile(url);
            else
                tellUser(QStringLiteral("cannotOpenYetMessage"),
                         tr("The tag set “%1” cannot be opened yet.").arg(QFileInfo(path).fileName()),
                         tr("This version of Vantolo does not open tag sets."));
        }
    }
}

// Checks the template, then hands the installer two callbacks: one settles whether an installed
// copy may be replaced, the other gets the destination and starts the copy. A refused template is
// reported through stopRouting and an alert, without the exportTemplateImportFinished signal.
void VTLAppDelegate::routeExportTemplate(const QString& path, bool* stopRouting)
{
    const QUrl url = QUrl::fromLocalFile(path);
    QString identifier, version, displayName;
    const bool valid = VTLExportTemplateIsValidTemplateAtURL(url, &identifier, &version, &displayName);
    // An identifier that cannot name a folder inside the templates folder is refused like a corrupt
    // template: it never becomes a path.
    if (!valid || !VTLExportTemplateIsSafeIdentifier(identifier)) {
        // The alert names the file, since an invalid template may not have supplied a display
        // name. Just the last extension is dropped: "a.b.ext" is shown as "a.b".
        const QString name = QFileInfo(path).completeBaseName();
        runImportAlert(QMessageBox::Warning, importLocalized(QStringLiteral("CorruptedMessageText")),
                       importLocalized(valid ? QStringLiteral("UnsafeIdentifierInfoTextFmt") : QStringLiteral("CorruptedInfoTextFmt"), {name}),
                       {QStringLiteral("OK")});
        *stopRouting = true;
        return;
    }
    const QString shownName = displayName.isEmpty() ? identifier : displayName;
    // Set by the first callback and read by the second, so that the user answers one question per
    // import. Both callbacks capture locals by reference and therefore have to run before the
    // install call returns.
    bool askedToReplace = false;
    const bool started = VTLExporterTemplateInstallTemplateFromURL(
        url,
        [&](const QString&, const QString& installedVersion, const QString&, const QString& newVersion) {
            askedToReplace = true;
            // A negative result is taken to mean that the installed version is the older one:
            // installed 1.0 against new 2.0 offers Upgrade, equal versions offer Reinstall, and
            // installed 2.0 against new 1.0 offers Downgrade.
            const int order = VTLExportTemplateCompareVersions(installedVersion, newVersion);
            QStringList buttons;
            QString message, info;
            if (order < 0) {
                buttons = QStringList{QStringLiteral("Upgrade"), QStringLiteral("DontUpgrade")};
                message = importLocalized(QStringLiteral("ReplaceNewerMessageFmt"), {shownName});
                info = importLocalized(QStringLiteral("ReplaceNewerInfoTextFmt"), {installedVersion, shownName, newVersion});
            } else if (order == 0) {
                buttons = QStringList{QStringLiteral("Reinstall"), QStringLiteral("DontReinstall")};
                message = importLocalized(QStringLiteral("ReplaceMessageFmt"), {shownName});
                info = importLocalized(QStringLiteral("ReplaceInfoTextFmt"), {shownName, installedVersion});
            } else {
                buttons = QStringList{QStringLiteral("Downgrade"), QStringLiteral("DontDowngrade")};
                message = importLocalized(QStringLiteral("ReplaceOlderMessageFmt"), {shownName});
                info = importLocalized(QStringLiteral("ReplaceOlderInfoTextFmt"), {installedVersion, shownName, newVersion});
            }
            // Just the first button, the one that replaces, answers true.
            return runImportAlert(QMessageBox::Information, message, info, buttons) == 0;
        },
        [&](const QUrl& source, const QUrl& destination) {
            if (!askedToReplace &&
                runImportAlert(QMessageBox::Warning, importLocalized(QStringLiteral("ImportExportTemplateFmt"), {shownName}),
                               importLocalized(QStringLiteral("ImportExportTemplateInfoTextFmt"), {shownName}),
                               {QStringLiteral("Import"), QStringLiteral("DontImport")}) != 0)
                return false;  // declined: nothing copied, and the caller hears so
            // Returns while the copy is still running, so the true below means "started", not
            // "installed". The outcome follows in the signal, which startImporting also emits
            // itself when it cannot make a staging folder.
            startImporting(source.toLocalFile(), destination.toLocalFile());
            return true;
        });
    if (!started)
        emit exportTemplateImportFinished(false);
}

// Copies the template into staging with a progress window, then commits or discards the staging
// folder on the main thread. Every path that gets as far as reporting emits
// exportTemplateImportFinished after any alert has been answered.
void VTLAppDelegate::startImporting(const QString& sourcePath, const QString& destinationPath)
{
    const QUrl destination = QUrl::fromLocalFile(destinationPath);
    // The copy goes into a staging folder: the installed template stays until the copy succeeded.
    const QString staging = VTLExportTemplateMakeStagingFolderForInstallationURL(destination);
    if (staging.isEmpty()) {
        runImportAlert(QMessageBox::Warning, importLocalized(QStringLiteral("ImportFailedMessageFmt"), {QFileInfo(sourcePath).completeBaseName()}),
                       importLocalized(QStringLiteral("ImportFailedInfoText")), {QStringLiteral("OK")});
        emit exportTemplateImportFinished(false);
        return;
    }
    auto* progress = new VTLProgressWindowController(false);
    progress->setObjectName(QStringLiteral("exportTemplateImportProgress"));
    // The window deletes itself when closed, so the callbacks below reach it through a QPointer
    // instead of the raw pointer.
    progress->setAttribute(Qt::WA_DeleteOnClose);
    progress->setTitle(VTLLocalizedString(QStringLiteral("Importing"), QStringLiteral("DocumentLocalizable")));
    progress->setDeterminate(true);
    progress->setWindowModality(Qt::ApplicationModal);
    progress->showForWindow(nullptr);
    // Shared and atomic because the copy's callback outlives this function and may run on other
    // threads than the block that reads the flag at the end.
    auto failed = std::make_shared<std::atomic<bool>>(false);
    QPointer<VTLAppDelegate> self(this);
    QPointer<VTLProgressWindowController> window(progress);
    const QString name = QFileInfo(sourcePath).completeBaseName();
    VTLFileSysParallelAsyncCopyDirectoryRecursive(
        sourcePath, staging, 1 | kVTLFileSysCopyOptionRefuseLinks,
        [=](const QString&, const QString&, uint64_t copied, uint64_t total, bool finished, const VTLError& error) {
            // Set before the block is queued, so the finishing block already sees an error
            // reported in the same call. Once true it stays true, even if later calls carry no
            // error.
            if (error)
                *failed = true;
            // Windows and alerts belong to the main thread, hence the queued call. Its context is
            // qApp and not the delegate, so that staging is still committed or deleted when the
            // delegate has gone.
            QMetaObject::invokeMethod(
                qApp,
                [=] {
                    // A total of 0 would divide by zero; otherwise 50 of 200 bytes shows as 0.25.
                    if (window && total > 0)
                        window->setProgress(double(copied) / double(total));
                    if (!finished)
                        return;
                    // After a failed copy the commit is skipped altogether. A commit that fails is
                    // treated the same way: staging is deleted and the import counts as failed.
                    const bool installed = !*failed && VTLExportTemplateCommitStagingFolder(staging, destination);
                    if (!installed)
                        VTLFileSysSafeDeleteFileAtPath(staging);
                    // Closed before the alert below, as an application-modal progress window would
                    // otherwise still be up beside it.
                    if (window)
                        window->close();
                    if (!self)
                        return;
                    if (!installed)
                        runImportAlert(QMessageBox::Warning, importLocalized(QStringLiteral("ImportFailedMessageFmt"), {name}),
                                       importLocalized(QStringLiteral("ImportFailedInfoText")), {QStringLiteral("OK")});
                    emit self->exportTemplateImportFinished(installed);
                },
                Qt::QueuedConnection);
            // Tells the copy whether it has been free of errors so far.
            return !*failed;
        });
}
