/*
 * Drives one upload from a destination picked on one of two tabs to a published folder, with
 * upload() as a single straight function. Work that talks to the server runs on a worker while the
 * main loop turns, so the dialog stays live and m_running has to keep a second run out. Questions
 * the engine raises during the login travel back to the main thread through blocks that hold the
 * panel weakly. Once m_running is set, each way out of upload() passes through endRun(), directly
 * or by way of a present function, and that is where the engine, its handlers and the temporary
 * export are released. Outside a run, updateCanUpload() recomputes the button from the
 * destination, the network and the rights box.
 */
#include "upload/VTLUploadPanelController.h"

#include "app/VTLMainWindowController.h"
#include "app/VTLMainWindowSheets.h"
#include "export/VTLExportDocumentBundleCommands.h"
#include "export/VTLExporterSavePanel.h"
#include "foundation/VTLResources.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLMagazineDocumentExport.h"
#include "ui/VTLProgressWindowController.h"
#include "upload/VTLPasswordPromptPanelController.h"
#include "upload/VTLFTPUploadController.h"
#include "upload/VTLSSHUploadController.h"
#include "upload/VTLServerFavsManager.h"
#include "upload/VTLServerFavsPreferencesViewController.h"
#include "upload/VTLUploadDestinationDescriptor.h"
#include "upload/VTLUploadIssuePublishing.h"
#include "upload/VTLUploadIssueTargetWindowController.h"
#include "upload/VTLUploadRemoteExportedIssuesCollection.h"
#include "upload/VTLUploadServerFormSheet.h"
#include "upload/VTLUploadThreading.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString uploadSheetText(const char* key)
{
    return VTLLocalizedString(QString::fromLatin1(key), QStringLiteral("DocumentLocalizable"));
}

} // namespace

// A type other than 2 is taken as 1, so 0 or 7 both give 1 and m_type holds 1 or 2 from here on.
// The document is kept as a weak pointer: the sheet does not keep a project alive, and
// exportProject() has to lock it again.
VTLUploadPanelController::VTLUploadPanelController(const std::shared_ptr<VTLDocument>& document, int type,
                                                   VTLMainWindowController* window,
                                                   const std::shared_ptr<VTLServerFavsManager>& manager, QWidget* parent)
    : QDialog(parent)
    , m_document(document)
    , m_type(type == 2 ? 2 : 1)
    , m_window(window)
    , m_manager(manager ? manager : VTLServerFavsManager::sharedManager())
{
    setObjectName(QStringLiteral("VTLUploadPanelController"));
    setWindowTitle(uploadSheetText("PublishToServerHeadline"));
    auto* header = new QLabel(uploadSheetText("PublishToServerHeadline"));
    header->setStyleSheet(QStringLiteral("font-weight: bold; color: white; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                                         "stop:0 rgb(46, 87, 143), stop:1 rgb(31, 77, 133)); padding: 6px"));
    // The widgets are made without a parent; the layout installed on the dialog and the tab widget
    // adopt them further down.
    m_tabs = new QTabWidget;
    m_favorites = new VTLServerFavsPreferencesViewController(m_manager);
    m_form = new VTLUploadServerFormSheet(nullptr, m_manager->favoritesCollection(), m_manager, nullptr);
    m_form->setEmbeddedInUploadSheet();
    // Escape on the form closes the sheet, as on the other tab; the form (a dialog of its own
    // elsewhere) would otherwise close itself inside the tab, leaving it blank.
    m_form->installEventFilter(this);
    // The order of the tabs matters: index 0 is read as the favourites and index 1 as the form in
    // uploadDestinationDescriptor(), askPassword() and initializeSelectedTabAndDestination().
    m_tabs->addTab(m_favorites, uploadSheetText("UploadPanelFavoritesSectionTabName"));
    m_tabs->addTab(m_form, uploadSheetText("UploadPanelCustomSectionTabName"));
    m_tabs->setTabToolTip(0, uploadSheetText("UploadPanelFavoritesSectionToolTipName"));
    m_tabs->setTabToolTip(1, uploadSheetText("UploadPanelCustomSectionToolTipName"));
    // The export's accessory: the template the project is exported with, and the rights box.
    m_accessory = new VTLExporterSavePanelAccessoryViewController(std::dynamic_pointer_cast<VTLMagazineDocument>(document));
    m_status = new QLabel;
    m_status->setWordWrap(true);
    auto* buttons = new QDialogButtonBox;
    m_upload = buttons->addButton(uploadSheetText("UploadPanelUploadButton"), QDialogButtonBox::AcceptRole);
    m_upload->setObjectName(QStringLiteral("uploadButton"));
    m_upload->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(header);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(m_accessory);
    layout->addWidget(m_status);
    layout->addWidget(buttons);
    resize(560, 520);

    // The click goes to upload() and not to accept(), so the dialog stays open behind the progress
    // sheet for the whole run.
    connect(m_upload, &QPushButton::clicked, this, &VTLUploadPanelController::upload);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_accessory->distributionRightsCheckbox(), &QCheckBox::toggled, this, [this] { updateCanUpload(); });
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { updateCanUpload(); });
    connect(m_favorites->list(), &QListWidget::currentRowChanged, this, [this] { updateCanUpload(); });
    // The host and the user are followed key by key; whatever else in the form changes the
    // validity shows at the next tick of the timer below, about two seconds later at most.
    for (QLineEdit* field : {m_form->hostField(), m_form->userField()})
        connect(field, &QLineEdit::textChanged, this, [this] { updateCanUpload(); });
    // The network may come and go while the sheet is open.
    auto* network = new QTimer(this);
    connect(network, &QTimer::timeout, this, [this] { updateCanUpload(); });
    // The ticks go on during a run too. They do no harm there, because canUpload() is false while
    // m_running is set and the button stays disabled.
    network->start(2000);
    // The signals are connected by now, so a change of tab or row already updates the button. The
    // explicit call after it covers the case where neither changes and no signal is sent.
    initializeSelectedTabAndDestination();
    updateCanUpload();
}

VTLUploadPanelController::~VTLUploadPanelController() = default;

QCheckBox* VTLUploadPanelController::rightsCheckbox() const
{
    return m_accessory->distributionRightsCheckbox();
}

// One interface that is both up and running is enough. This does not tell whether the server can
// be reached; the login finds that out.
bool VTLUploadPanelController::networkIsUp()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    return std::any_of(interfaces.begin(), interfaces.end(), [](const QNetworkInterface& i) {
        return i.flags().testFlag(QNetworkInterface::IsUp) && i.flags().testFlag(QNetworkInterface::IsRunning);
    });
}

// Selects the first favourite whose type equals m_type, or opens the form when there is none. With
// favourites of types 1, 2, 2 and m_type 2, row 1 is selected. The index in destinations() is used
// as the row, so the list has to show the favourites in the collection's order.
void VTLUploadPanelController::initializeSelectedTabAndDestination()
{
    // The form is given the type even when a favourite is selected below, so that changing to its
    // tab offers the same kind of server. The combo box counts from 0: type 1 is index 0, type 2
    // is index 1.
    m_form->destination()->setType(uint64_t(m_type));
    m_form->typeField()->setCurrentIndex(m_type == 2 ? 1 : 0);
    const auto destinations = m_manager->favoritesCollection()->destinations();
    for (int i = 0; i < destinations.size(); ++i)
        if (destinations.at(i)->type() == uint64_t(m_type)) {
            m_tabs->setCurrentIndex(0);
            m_favorites->list()->setCurrentRow(i);
            return;
        }
    // The dialog is still being built here, so the focus is asked for from a zero timer, once the
    // event loop runs again. The field is the timer's context object, which drops the call if the
    // field is gone by then.
    m_tabs->setCurrentIndex(1);
    // A server typed in starts at its address.
    QTimer::singleShot(0, m_form->hostField(), [field = m_form->hostField()] { field->setFocus(Qt::OtherFocusReason); });
}

// The answer follows the current tab and row at the moment of the call and can be null, which
// callers have to check. upload() asks once at its start and keeps that pointer for its steps.
std::shared_ptr<VTLUploadDestinationDescriptor> VTLUploadPanelController::uploadDestinationDescriptor() const
{
    return m_tabs->currentIndex() == 0 ? m_favorites->selectedFavorite() : m_form->destination();
}

// Without a destination, the type the sheet was opened with stands in.
uint64_t VTLUploadPanelController::uploadType() const
{
    const auto destination = uploadDestinationDescriptor();
    return destination ? destination->type() : uint64_t(m_type);
}

// Reads the network state as updateCanUpload() last stored it and does not look at the interfaces
// itself.
bool VTLUploadPanelController::canUpload() const
{
    const auto destination = uploadDestinationDescriptor();
    return !m_running && destination && destination->checkValidity() && m_networkAvailable
        && m_accessory->distributionRightsCheckbox()->isChecked();
}

void VTLUploadPanelController::updateCanUpload()
{
    // This has to come first: both the status text and canUpload() below read the stored value.
    m_networkAvailable = networkIsUp();
    m_status->setText(m_networkAvailable ? QString() : uploadSheetText("UploadPanelNetworkDown"));
    m_upload->setEnabled(canUpload());
}

// A null string means the question was cancelled, while an empty one is still an answer; the block
// in upload() tells them apart with isNull(). It opens a modal prompt, so it must run on the main
// thread.
QString VTLUploadPanelController::askPassword(bool* save)
{
    if (m_hooks.password)
        return m_hooks.password(save);
    VTLPasswordPromptPanelController prompt;
    const auto destination = uploadDestinationDescriptor();
    prompt.setPromptText(VTLStringWithFormat(uploadSheetText("SupplyPassPromptFmt"), {destination ? destination->humanReadableName() : QString()}));
    // The offer to save is shown for a favourite, at tab index 0, and not for a server typed into
    // the form.
    prompt.setShowsSaveInKeychainCheckbox(m_tabs->currentIndex() == 0);
    // During a run the progress sheet stands over this dialog, so the prompt has to go over that
    // sheet.
    QWidget* over = m_progress ? static_cast<QWidget*>(m_progress.data()) : this;
    const QString answer = prompt.runModalForWindow(over);
    // A cancelled prompt does not ask for saving, even if its box was ticked.
    if (save)
        *save = !answer.isNull() && prompt.saveInKeychainChecked();
    return answer;
}

// Returns whether the bundle was made and hands back its folder and the errors. Both can come
// together: a bundle that was made with errors leads to a question in upload(). If the document is
// gone the result is false with no error, and upload() then shows its general reason.
bool VTLUploadPanelController::exportProject(QString* folder, QList<VTLError>* errors)
{
    if (m_hooks.exportProject)
        return m_hooks.exportProject(folder, errors);
    auto document = std::dynamic_pointer_cast<VTLMagazineDocument>(m_document.lock());
    if (!document)
        return false;
    const bool made = VTLMagazineDocumentExportBundle(*document, true, QUrl(), {}, this, errors);
    // Set whether or not the export succeeded, so that what a failed export left behind is cleaned
    // up too. A folder supplied by the test hook returns earlier and is left alone.
    m_madeTemporaryExport = true;
    *folder = QDir(document->tempExportDirectoryURL().toLocalFile()).filePath(document->tempExportFilename());
    return made;
}

// Does nothing unless exportProject() ran the document's own export, and clears the mark so that a
// second call has no effect.
void VTLUploadPanelController::cleanTemporaryExport()
{
    // The document's temporary export goes with the run that asked for it.
    auto document = std::dynamic_pointer_cast<VTLMagazineDocument>(m_document.lock());
    if (m_madeTemporaryExport && document)
        VTLExportCleanTemporaryExport(*document);
    m_madeTemporaryExport = false;
}

// The common end of a run, whatever its result. The present functions turn the sheet into its
// result before calling this, because the keyboard focus below depends on isShowingResults().
void VTLUploadPanelController::endRun()
{
    m_running = false;
    // The destination can live on as a favourite after the run, so the password block made for
    // this run must not stay in it. The progress handler goes for the same reason: it serves a
    // sheet that is about to close.
    if (m_engine) {
        m_engine->setProgressHandler(nullptr);
        if (const auto destination = m_engine->uploadDestinationDescriptor())
            destination->setRetrievePasswordBlock(nullptr);
    }
    // The engine goes with the run: its connections close (servers limit them per address).
    if (m_progress)
        m_progress->setCancelAction(nullptr);
    // The result's button takes the keyboard: Return or Space answers it.
    if (m_progress && m_progress->isShowingResults()) {
        m_progress->activateWindow();
        m_progress->resultButton()->setDefault(true);
        m_progress->resultButton()->setFocus(Qt::OtherFocusReason);
    }
    // The cancel action cleared above also held the engine, so both of the panel's references are
    // gone after this. upload() keeps one more in its local variable until it returns.
    m_engine.reset();
    cleanTemporaryExport();
    updateCanUpload();
    // Sent last, when m_running is clear and the engine and the export are gone, so a listener
    // finds the panel ready for another run.
    emit uploadRunEnded();
}

// The button's action holds the sheet through a QPointer, because the sheet deletes itself when
// closed and may be gone before the action runs.
void VTLUploadPanelController::presentError(const VTLError& error)
{
    QPointer<VTLProgressWindowController> sheet = m_progress;
    if (sheet)
        sheet->transformToPresentError(error, [sheet] {
            if (sheet)
                sheet->close();
        });
    endRun();
}

// A stopped run ends in a results panel marked as no success, and not in an error.
void VTLUploadPanelController::presentCancelled()
{
    QPointer<VTLProgressWindowController> sheet = m_progress;
    if (sheet)
        sheet->transformToResultsPanel(false, uploadSheetText("UploadCancelledHeaderText"), QImage(),
                                       uploadSheetText("UploadCancelledBodyText"), uploadSheetText("UploadErrorButtonText"), [sheet] {
                                           if (sheet)
                                               sheet->close();
                                       });
    endRun();
}

// Shows the result at once, but tells the project window when the user presses the result's
// button. The panel may be gone by then, hence the second QPointer.
void VTLUploadPanelController::presentSuccess()
{
    QPointer<VTLProgressWindowController> sheet = m_progress;
    QPointer<VTLUploadPanelController> self(this);
    const auto destination = uploadDestinationDescriptor();
    if (sheet)
        sheet->transformToResultsPanel(true, uploadSheetText("UploadSuccessHeaderText"), QImage(),
                                       VTLStringWithFormat(uploadSheetText("UploadSuccessBodyFmt"),
                                                           {destination ? destination->humanReadableName() : QString()}),
                                       uploadSheetText("UploadSuccessButtonText"), [sheet, self] {
                                           if (sheet)
                                               sheet->close();
                                           if (!self)
                                               return;
                                           // The mark is set before the window is told, and
                                           // nothing touches the panel after that call, so the
                                           // window is free to dispose of the sheet there.
                                           self->m_toldSuccess = true;
                                           if (self->m_window)
                                               self->m_window->uploadPanelDidFinish(self, true);
                                       });
    endRun();
}

// Runs on the main thread from login to index. The lambdas given to the worker capture locals by
// reference; this holds because each of those calls returns when its work is done, and the next
// line already reads the result.
void VTLUploadPanelController::upload()
{
    if (m_running)
        return;
    const auto destination = uploadDestinationDescriptor();
    // Checked here again because upload() is public and can be called without going through the
    // button.
    if (!destination || !destination->checkValidity()) {
        QApplication::beep();
        return;
    }
    // The destination decides which kind of engine is made. Without one the run ends before
    // m_running is set, so there is nothing to undo.
    auto engine = destination->createUploadController();
    if (!engine)
        return;
    // Has to be set before the first worker call: the main loop turns during those calls, and
    // another click or call could otherwise start a second run inside this one.
    m_running = true;
    m_toldSuccess = false;
    m_engine = engine;
    m_upload->setEnabled(false);

    // The password typed in the form is used on either tab; else the keychain, else the prompt.
    const QString typed = m_form->passwordFieldContent();
    // Only a null string counts as nothing typed; an empty string that is not null is still handed
    // to the destination.
    if (!typed.isNull())
        destination->setPassword(typed);
    // The flag is shared between the password block, which sets it through askPassword(), and the
    // code after the login, which reads it. The engine is held weakly so that a block stored in
    // the destination does not keep it alive.
    auto keep = std::make_shared<bool>(false);
    QPointer<VTLUploadPanelController> self(this);
    std::weak_ptr<VTLUploadController> weakEngine = engine;
    // The login asks from the worker, so the question is carried to the main thread and waited
    // for. That needs a main loop that turns meanwhile; if upload() simply blocked during the
    // login, the two threads would wait for each other.
    destination->setRetrievePasswordBlock([self, keep, weakEngine](VTLUploadDestinationDescriptor&) {
        QString answer;
        VTLUploadRunOnMainThreadAndWait([&] {
            if (self)
                answer = self->askPassword(keep.get());
        });
        // Cancel in the question cancels the run: no login goes out without the password.
        if (answer.isNull())
            if (const auto running = weakEngine.lock())
                running->cancel();
        return answer;
    });
    // Asked by an SSH engine alone. If the panel is gone when the question comes, the answer stays
    // false and the key is refused.
    if (auto ssh = std::dynamic_pointer_cast<VTLSSHUploadController>(engine))
        ssh->setHostKeyQuestion([self](const QString& host, uint64_t port, const QString& fingerprint) {
            bool accepted = false;
            VTLUploadRunOnMainThreadAndWait([&] {
                if (self)
                    accepted = self->m_hooks.hostKey ? self->m_hooks.hostKey(fingerprint)
                                                     : VTLUploadAskHostKeyQuestion(self->m_progress ? static_cast<QWidget*>(self->m_progress.data()) : self.data(),
                                                                                   host, port, fingerprint);
            });
            return accepted;
        });
    // The same pattern for an FTP engine that would have to log in without encryption: no panel,
    // no consent.
    if (auto ftp = std::dynamic_pointer_cast<VTLFTPUploadController>(engine))
        ftp->setClearLoginQuestion([self](const QString& host, uint64_t port) {
            bool accepted = false;
            VTLUploadRunOnMainThreadAndWait([&] {
                if (self)
                    accepted = self->m_hooks.clearLogin ? self->m_hooks.clearLogin()
                                                        : VTLUploadAskClearLoginQuestion(self->m_progress ? static_cast<QWidget*>(self->m_progress.data()) : self.data(),
                                                                                         host, port);
            });
            return accepted;
        });

    // The sheet of an earlier run may still be showing its result. If it was closed it has deleted
    // itself and the QPointer is null.
    if (m_progress)
        m_progress->deleteLater();
    m_progress = new VTLProgressWindowController(true, this);
    m_progress->setAttribute(Qt::WA_DeleteOnClose);
    m_progress->setTitle(uploadSheetText("CheckCredentials"));
    m_progress->setProgressText(uploadSheetText("CheckCredentials"));
    m_progress->setDeterminate(false);
    m_progress->setCancelButtonEnabled(true);
    // Cancelling acts on the engine and leaves the sheet open; upload() learns of it from
    // isStopped() or from a Cancelled result. The action holds the engine strongly until endRun()
    // takes it off.
    m_progress->setCancelAction([engine] { engine->cancel(); });
    m_progress->showForWindow(this);

    // The login.
    bool loggedIn = false;
    VTLError error;
    VTLUploadRunOnWorkerWhileTheMainLoopTurns([&] { loggedIn = engine->checkCredentialsForUploadDestinationDescriptor(destination, &error); });
    // Taken off as soon as the login is over, so that no later step can open the question through
    // it.
    destination->setRetrievePasswordBlock(nullptr);
    // A stop counts before the outcome of the login: a login that succeeded just as the user
    // cancelled still ends the run, and one that failed because of the cancel is not shown as an
    // error.
    if (!loggedIn || engine->isStopped())
        return engine->isStopped() ? presentCancelled() : presentError(error);
    // Stored after the login has succeeded, so a mistyped password is not kept.
    if (*keep)
        destination->setAndStorePassword(destination->password());

    // Where it goes.
    m_progress->setTitle(uploadSheetText("RetrieveUploadEndpointInfoTitle"));
    m_progress->setProgressText(uploadSheetText("RetrieveUploadEndpointInfoTitle"));
    VTLUploadListing listing;
    bool listed = false;
    VTLUploadRunOnWorkerWhileTheMainLoopTurns([&] { listed = engine->directoryListingForSubPath(QStringLiteral("/"), &listing, &error); });
    if (!listed)
        return presentError(error);
    VTLUploadIssueTargetWindowController chooser(m_progress);
    chooser.setRootDirectoryListing(listing, engine->remoteBasePath());
    chooser.setUploadController(engine);
    const bool chosen = m_hooks.chooseTarget ? m_hooks.chooseTarget(chooser) : chooser.exec() == QDialog::Accepted;
    // Leaving the chooser, or accepting it without a path, closes the sheet with no result panel,
    // as nothing has been sent yet.
    if (!chosen || chooser.selectedRemotePath().isEmpty()) {
        m_progress->close();
        return endRun();
    }
    const QString target = chooser.selectedRemotePath();
    // These two are filled when the target is an entry of an issues index; further down they
    // decide between publishing a plain folder and placing an issue.
    const QString jsonPath = chooser.selectedJsonPath();
    const auto collection = chooser.selectedIssueCollection();
    // Tested before the export and before anything changes on the server, because publishing
    // replaces the target folder as a whole.
    if (VTLUploadRemotePathIsProtected(*engine, target))
        return presentError(VTLError::genericErrorWithDescription(uploadSheetText("UploadPublishFailed"), uploadSheetText("UploadTargetIsRootReason")));
    // A folder that holds anything is replaced only when the user says so, knowing what it holds.
    std::optional<QStringList> contents;
    VTLUploadRunOnWorkerWhileTheMainLoopTurns([&] { contents = VTLUploadRemoteFolderContents(*engine, target); });
    // A missing value and an empty list both go on without a question.
    if (contents && !contents->isEmpty()) {
        bool replace = false;
        if (m_hooks.confirmReplace) {
            replace = m_hooks.confirmReplace(*contents);
        } else {
            // At most eight names are shown: a folder of eleven entries gives eight and an
            // ellipsis, a folder of exactly eight gives no ellipsis.
            QStringList shown = contents->mid(0, 8);
            if (contents->size() > 8)
                shown << QStringLiteral("…");
            QMessageBox box(QMessageBox::Warning, QString(),
                            VTLStringWithFormat(uploadSheetText("UploadReplaceFolderQuestionFmt"), {VTLUploadControllerLastPathComponent(target)}),
                            QMessageBox::NoButton, m_progress);
            box.setObjectName(QStringLiteral("replaceFolderQuestion"));
            box.setInformativeText(VTLStringWithFormat(uploadSheetText("UploadReplaceFolderInfoFmt"), {shown.join(QStringLiteral(", "))}));
            QPushButton* yes = box.addButton(uploadSheetText("UploadReplaceFolderButton"), QMessageBox::DestructiveRole);
            box.addButton(QMessageBox::Cancel);
            box.exec();
            // Compared with the one button that agrees, so Cancel, Escape and closing the box all
            // leave the folder alone.
            replace = box.clickedButton() == static_cast<QAbstractButton*>(yes);
        }
        if (!replace) {
            m_progress->close();
            return endRun();
        }
    }

    // The export.
    QString exported;
    QList<VTLError> exportErrors;
    const bool made = exportProject(&exported, &exportErrors);
    // The first export error is shown if there is one, else the general reason. The folder is
    // looked at as well, since the transfer needs a directory to read from.
    if (!made || !QFileInfo(exported).isDir())
        return presentError(exportErrors.value(0, VTLError::genericErrorWithDescription(uploadSheetText("UploadPublishFailed"),
                                                                                        uploadSheetText("UploadExportFailedReason"))));
    const bool goOnAnyway = m_hooks.exported ? m_hooks.exported(exported, exportErrors) : true;
    if (!exportErrors.isEmpty()) {
        QMessageBox box(QMessageBox::Critical, uploadSheetText("UploadPanelExportErrorTitleText"),
                        exportErrors.size() == 1 ? uploadSheetText("UploadPanelExportErrorOneErrorHeader")
                                                 : VTLStringWithFormat(uploadSheetText("UploadPanelExportErrorMultipleErrorsHeaderFmt"),
                                                                       {QString::number(exportErrors.size())}),
                        QMessageBox::NoButton, m_progress);
        // The heading gives the full number of errors while the details list the first ten: twelve
        // errors read as 12 with ten lines below.
        QStringList lines;
        for (const VTLError& e : exportErrors.mid(0, 10))
            lines << e.localizedDescription();
        box.setDetailedText(lines.join(QLatin1Char('\n')));
        QPushButton* go = box.addButton(uploadSheetText("UploadPanelExportErrorContinue"), QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Cancel);
        // With a replaced export the errors are not asked about and the run goes on. With the
        // exported hook the box is not shown and the hook's answer decides.
        if (!m_hooks.exportProject) {
            if (!m_hooks.exported)
                box.exec();
            if (m_hooks.exported ? !goOnAnyway : box.clickedButton() != static_cast<QAbstractButton*>(go)) {
                m_progress->close();
                return endRun();
            }
        }
    }

    // The transfer beside the target, then the swap.
    m_progress->setTitle(uploadSheetText("Uploading"));
    m_progress->setProgressText(uploadSheetText("Uploading"));
    m_progress->setDeterminate(true);
    m_progress->setProgress(0);
    m_progress->setCancelButtonEnabled(true);
    m_progress->setCancelAction([engine] { engine->cancel(); });
    // The sheet can go away during the transfer, so the handler holds it weakly and drops values
    // that arrive later.
    QPointer<VTLProgressWindowController> progress = m_progress;
    engine->setProgressHandler([progress](double value) {
        if (progress)
            progress->setProgress(value);
    });
    // The zero timer fires from the main loop that turns inside the worker call below, which puts
    // the hook in the middle of the transfer.
    if (m_hooks.duringTransfer)
        QTimer::singleShot(0, this, [this] {
            if (m_progress)
                m_hooks.duringTransfer(*m_progress);
        });
    QList<VTLError> errors;
    VTLUploadPublishResult result = VTLUploadPublishResult::Failed;
    const bool indexed = collection && !jsonPath.isEmpty();
    // Filled when an issue is placed, with the path it really got; its last name can differ from
    // that of the target.
    QString placed;
    // An issue of an index goes in beside the copy the index names; the index then names it.
    VTLUploadRunOnWorkerWhileTheMainLoopTurns([&] {
        result = indexed ? VTLUploadPlaceIssueFolder(*engine, exported, target, &placed, &errors)
                         : VTLUploadPublishFolder(*engine, exported, target, &errors);
    });
    if (result == VTLUploadPublishResult::Cancelled)
        return presentCancelled();
    if (result == VTLUploadPublishResult::Failed)
        return presentError(errors.value(0));

    // The index last: its covers, then the file itself under a temporary name, renamed.
    if (indexed) {
        // Finds the entry by the path its identifier gives: under the base path /mag, identifier 7
        // matches the target /mag/issues/7. Its address then takes the name of the folder just
        // placed, and prepareStagingDirectory() leaves such a name as it is.
        for (const auto& issue : collection->issues)
            if (collection->uploadPathForIssueDescription(issue) == target)
                issue->issueURL = QStringLiteral("issues/") + VTLUploadControllerLastPathComponent(placed);
        // Covers an earlier run could not send go again.
        const QString unsentCovers = VTLUploadUnsentCoversFolder(destination->keyChainNameForPassword(), jsonPath);
        VTLUploadRestoreUnsentCovers(*collection, unsentCovers);
        m_progress->setTitle(uploadSheetText("CreatingIssuesCollectionAssets"));
        m_progress->setProgressText(uploadSheetText("CreatingIssuesCollectionAssets"));
        // Removed with its contents when this block is left, early returns included.
        QTemporaryDir staging;
        bool staged = false;
        VTLUploadRunOnWorkerWhileTheMainLoopTurns([&] {
            staged = staging.isValid()
                && collection->prepareStagingDirectory(staging.filePath(QStringLiteral("staging")),
                                                       VTLUploadControllerLastPathComponent(jsonPath), &error);
        });
        if (!staged)
            return presentError(VTLError::genericErrorWithDescription(
                VTLLocalizedString(QStringLiteral("ErrorGenericFailedToGenerateKisokAssetsDesc"), QStringLiteral("ErrorsLocalizable")),
                VTLLocalizedString(QStringLiteral("ErrorGenericFailedToGenerateKisokAssetsReason"), QStringLiteral("ErrorsLocalizable"))));
        // Has to come before the upload: staging has already cleared the covers' dirty marks and
        // the staging folder is temporary, so a failure below would otherwise lose them. They are
        // forgotten once the index is published.
        VTLUploadKeepUnsentCovers(staging.filePath(QStringLiteral("staging")), unsentCovers);
        m_progress->setTitle(uploadSheetText("UploadingIssuesCollectionAssets"));
        m_progress->setProgressText(uploadSheetText("UploadingIssuesCollectionAssets"));
        // Cleared so that a failure below shows the index's own error and not one left from
        // placing the issue.
        errors.clear();
        VTLUploadRunOnWorkerWhileTheMainLoopTurns([&] {
            result = VTLUploadPublishIssuesIndex(*engine, staging.filePath(QStringLiteral("staging")),
                                                 VTLUploadControllerParentPath(jsonPath), VTLUploadControllerLastPathComponent(jsonPath), &errors);
        });
        if (result == VTLUploadPublishResult::Cancelled)
            return presentCancelled();
        if (result == VTLUploadPublishResult::Failed)
            return presentError(errors.value(0));
        VTLUploadForgetUnsentCovers(unsentCovers);
        // Last, because the index on the server could name an older copy until the new index was
        // in place. The outcome does not change the success of the run.
        VTLUploadRunOnWorkerWhileTheMainLoopTurns([&] { VTLUploadRemoveReplacedIssueFolders(*engine, target, placed); });
    }
    presentSuccess();
}

// Takes a plain Escape that reaches the form, also one its fields left unhandled and passed up.
// Returning true keeps the key from the form's own handling; with a modifier held it goes on as
// usual.
bool VTLUploadPanelController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_form && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
        && static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        reject();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Puts a maker for the sheet into the shared services, so it has to run before a menu asks for
// one. The dialog is made with the shared favourites and without a parent, which leaves its
// lifetime to whoever receives the sheet.
void VTLUploadRegisterUploadSheet()
{
    VTLMainWindowSheetServicesShared().makeUploadSheet = [](const std::shared_ptr<VTLDocument>& document, int type,
                                                            VTLMainWindowController* window) {
        VTLMainWindowSheet sheet;
        sheet.dialog = new VTLUploadPanelController(document, type, window);
        return sheet;
    };
}
