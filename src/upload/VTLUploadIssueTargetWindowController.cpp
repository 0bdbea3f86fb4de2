/*
 * A window-modal dialog lets the user pick a folder or a .json index in a browser of the server,
 * and keeps the result in its members for the caller to read. A change of selection runs
 * updateUploadButton, which labels the button and records what a click would mean. A click on a
 * folder accepts at once. A click on an index goes through retrieveAndEdit, which downloads and
 * parses the file on a worker, opens the entry editor on it, and accepts only when a confirmed
 * entry yields a target path. That second way needs the controller given to setUploadController;
 * without one it does nothing.
 */
#include "upload/VTLUploadIssueTargetWindowController.h"

#include "foundation/VTLResources.h"
#include "ui/VTLProgressWindowController.h"
#include "upload/VTLUploadDestinationDescriptor.h"
#include "upload/VTLUploadIssuesManagementViewController.h"
#include "upload/VTLUploadRemoteExportedIssuesCollection.h"
#include "upload/VTLUploadFileBrowser.h"
#include "upload/VTLUploadRemoteFileSystemBrowserViewController.h"
#include "upload/VTLUploadThreading.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>


namespace {

QString targetChooserText(const char* key)
{
    return VTLLocalizedString(QString::fromLatin1(key), QStringLiteral("DocumentLocalizable"));
}

// The test is on the text of the name alone, after its last dot and without regard to case:
// "Issues.JSON" passes, "index.json.bak" has the suffix "bak" and fails. A full remote path works
// as well, since only the part after the last slash counts.
bool targetChooserIsIndexName(const QString& name)
{
    return QFileInfo(name).suffix().toLower() == QLatin1String("json");
}

// The mark of an issues index in the browser: a small drawn list.
QIcon targetChooserIndexIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(31, 87, 143));
    p.drawRoundedRect(QRectF(3, 2, 26, 28), 4, 4);
    p.setBrush(Qt::white);
    // Three bars, 16 wide and 3 high, with their tops at y = 8, 15 and 22, inside the rounded
    // sheet that spans y = 2 to 30.
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(8, 8 + i * 7, 16, 3));
    return QIcon(pixmap);
}

} // namespace

VTLUploadIssueTargetWindowController::VTLUploadIssueTargetWindowController(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("VTLUploadIssueTargetWindowController"));
    setWindowModality(Qt::WindowModal);
    m_header = new QLabel;
    m_header->setStyleSheet(QStringLiteral("font-weight: bold"));
    m_browser = new VTLUploadRemoteFileSystemBrowserViewController;
    // Only folders and indexes can be chosen: other files are dimmed.
    m_browser->setCellTitleShouldBeDimmedBlock([](const QString& name, bool directory) {
        // The directory flag comes first, so a folder called "old.json" is neither dimmed here nor
        // given the index icon below.
        return !directory && !targetChooserIsIndexName(name);
    });
    m_browser->setCellImageBlock([](const QString& name, bool directory) {
        return !directory && targetChooserIsIndexName(name) ? targetChooserIndexIcon() : QIcon();
    });
    auto* buttons = new QDialogButtonBox;
    m_upload = buttons->addButton(targetChooserText("FileBrowserUploadToFolderButtonTitle"), QDialogButtonBox::AcceptRole);
    m_upload->setObjectName(QStringLiteral("chooseUploadTarget"));
    m_upload->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    // On an empty server nothing can be chosen yet: a folder is made here, in the selected folder
    // (or the starting one), and named in place, as the browser's menu does. The button stands on
    // the left, apart from the buttons that end the choice.
    auto* newFolder = new QPushButton(targetChooserText("FileBrowserNewFolderButtonTitle"));
    newFolder->setObjectName(QStringLiteral("newFolderButton"));
    // Push buttons in a dialog are auto-default: with the focus here, Return would make a folder
    // instead of pressing the upload button.
    newFolder->setAutoDefault(false);
    connect(newFolder, &QPushButton::clicked, this, [this] {
        const QString selected = m_browser->selectedPath();
        // When the selection is not a folder, for instance an index file, the new folder goes into
        // the browser's root and not beside the file.
        m_browser->createFolderIn(m_browser->pathIsDirectory(selected) ? selected : m_browser->rootPath());
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_header);
    layout->addWidget(m_browser, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(newFolder);
    row->addStretch(1);
    row->addWidget(buttons);
    layout->addLayout(row);
    resize(720, 420);
    // The keyboard starts in the browser: arrows choose, Return takes the choice.
    QTimer::singleShot(0, this, [this] { m_browser->remoteBrowser()->focusFirstColumn(); });
    // The button's own click is connected, and the box's accepted signal is not: an index must be
    // downloaded and an entry confirmed before the dialog may end, so the click alone must not
    // accept it.
    connect(m_upload, &QPushButton::clicked, this, &VTLUploadIssueTargetWindowController::uploadButtonClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_browser, &VTLUploadRemoteFileSystemBrowserViewController::selectedPathChanged, this, [this] { updateUploadButton(); });
    updateUploadButton();
}

VTLUploadIssueTargetWindowController::~VTLUploadIssueTargetWindowController() = default;

// The button is worked out again here, so its state fits the new listing without waiting for a
// selectedPathChanged signal.
void VTLUploadIssueTargetWindowController::setRootDirectoryListing(const VTLUploadListing& listing, const QString& path)
{
    m_browser->setRootDirectoryListing(listing, path);
    updateUploadButton();
}

// The controller is shared with the browser. A null controller, or one without a destination
// descriptor, gives a headline with an empty host name.
void VTLUploadIssueTargetWindowController::setUploadController(const std::shared_ptr<VTLUploadController>& controller)
{
    m_engine = controller;
    m_browser->setUploadController(controller);
    const auto destination = controller ? controller->uploadDestinationDescriptor() : nullptr;
    m_header->setText(VTLStringWithFormat(targetChooserText("BrowsingServerHeadlineFmt"), {destination ? destination->hostname() : QString()}));
    setWindowTitle(m_header->text());
}

// With a hook set, retrieveAndEdit shows no progress window and does not run the editor; the
// hook's return value stands for the user's confirmation.
void VTLUploadIssueTargetWindowController::setIssueEditorHookForTesting(std::function<bool(VTLUploadIssuesManagementViewController&)> hook)
{
    m_editorHook = std::move(hook);
}

// Turns the browser's selection into the button's state and the pending result. The folder test
// precedes the name test, so a folder whose name ends in ".json" still counts as a folder.
void VTLUploadIssueTargetWindowController::updateUploadButton()
{
    const QString path = m_browser->selectedPath();
    if (m_browser->pathIsDirectory(path)) {
        m_upload->setText(targetChooserText("FileBrowserUploadToFolderButtonTitle"));
        m_isCollection = false;
        m_selectedRemotePath = path;
        m_selectedJsonPath.clear();
        // A folder is a complete answer, so what an index chosen earlier left behind is cleared;
        // otherwise the caller would get a collection along with a plain folder.
        m_selectedCollection.reset();
        m_upload->setEnabled(true);
    } else if (!path.isEmpty() && targetChooserIsIndexName(path)) {
        m_upload->setText(targetChooserText("FileBrowserEditIssueCollectionTitle"));
        m_isCollection = true;
        // Only the index path is known at this point. The remote path and the collection are
        // filled in by retrieveAndEdit, once an entry has been confirmed.
        m_selectedJsonPath = path;
        m_upload->setEnabled(true);
    } else {
        m_upload->setEnabled(false);
    }
}

void VTLUploadIssueTargetWindowController::uploadButtonClicked()
{
    // The method is public and can be called without a real click, so it checks the button itself.
    // That check also keeps values recorded for an earlier selection from being acted on.
    if (!m_upload->isEnabled())
        return;
    if (m_isCollection)
        retrieveAndEdit(m_selectedJsonPath);
    else
        accept();
}

// Works with its arguments and locals only and touches no member or widget, which is what lets
// retrieveAndEdit run it on a worker. Each failure returns null with the error set.
std::shared_ptr<VTLUploadRemoteExportedIssuesCollection> VTLUploadIssueTargetWindowController::downloadAndParseIssueCollection(
    VTLUploadController& engine, const QString& remotePath, VTLError* error)
{
    const auto invalid = [] {
        return VTLError::genericErrorWithDescription(targetChooserText("UploadRetrieveIssueCollectionInvalidFileDescription"),
                                                     targetChooserText("UploadRetrieveIssueCollectionInvalidFileReason"));
    };
    if (remotePath.isEmpty()) {
        VTLError::set(error, VTLError::genericErrorInternalWithInvalidArguments());
        return nullptr;
    }
    // Too large to be an index: a listed size says so before anything is downloaded, and the
    // download itself stops at the cap whatever the listing said.
    VTLUploadListing listing;
    // A failed listing is not fatal: its error is dropped and the capped download decides.
    VTLError ignored;
    // The comparison is strict, so a file of exactly the maximum size is still accepted. An entry
    // without a size reads as 0 and passes on to the download.
    if (engine.listDirectoryAtAbsolutePath(VTLUploadControllerParentPath(remotePath), &listing, &ignored))
        for (const QVariantMap& entry : listing)
            if (entry.value(kVTLUploadControllerListingFileNameKey).toString() == VTLUploadControllerLastPathComponent(remotePath)
                && entry.value(kVTLUploadControllerListingFileSizeKey).toLongLong() > kVTLUploadRemoteIssuesIndexMaximumBytes) {
                VTLError::set(error, invalid());
                return nullptr;
            }
    // The folder is deleted with this object on every way out. The QFile below is declared later,
    // so it is destroyed, and thereby closed, before the folder is removed.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        VTLError::set(error, VTLError::genericErrorWithDescription(targetChooserText("UploadRetrieveIssueCollectionCantCreateDirDescription"),
                                                                   targetChooserText("UploadRetrieveIssueCollectionCantCreateDirReason")));
        return nullptr;
    }
    // A fixed local name: the server's file name never reaches the local disk.
    const QString local = folder.filePath(QStringLiteral("index.json"));
    VTLError downloadError;
    if (!engine.performDownloadOfFile(remotePath, local, kVTLUploadRemoteIssuesIndexMaximumBytes, &downloadError)) {
        // A download that fails without giving an error is reported as an invalid file, so the
        // caller has a text to show.
        VTLError::set(error, downloadError ? downloadError : invalid());
        return nullptr;
    }
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kVTLUploadRemoteIssuesIndexMaximumBytes) {
        VTLError::set(error, invalid());
        return nullptr;
    }
    VTLError parseError;
    auto collection = VTLUploadRemoteExportedIssuesCollection::fromJSONData(file.readAll(), &parseError);
    if (!collection) {
        VTLError::set(error, parseError ? parseError : invalid());
        return nullptr;
    }
    // The folder holding the index becomes the collection's base path. The JSON was read from a
    // temporary copy, so the remote location has to be supplied here.
    collection->setBasePath(VTLUploadControllerParentPath(remotePath));
    return collection;
}

void VTLUploadIssueTargetWindowController::retrieveAndEdit(const QString& path)
{
    // A copy of the shared pointer keeps the controller alive during the download, even if
    // m_engine is replaced while the main loop turns.
    auto engine = m_engine;
    if (!engine)
        return;
    m_lastError.clear();
    auto* progress = new VTLProgressWindowController(false, this);
    progress->setTitle(targetChooserText("UploadRetrieveIssueCollectionTitle"));
    progress->setProgressText(targetChooserText("UploadRetrieveIssueCollectionTitle"));
    progress->setDeterminate(false);
    if (!m_editorHook)
        progress->showForWindow(this);
    std::shared_ptr<VTLUploadRemoteExportedIssuesCollection> collection;
    VTLError error;
    // The lambda fills locals by reference, so the worker must have finished before this call
    // returns; the next lines read both of them.
    VTLUploadRunOnWorkerWhileTheMainLoopTurns([&] { collection = downloadAndParseIssueCollection(*engine, path, &error); });
    if (!collection) {
        m_lastError = error.localizedDescription() + QLatin1Char(' ') + error.localizedFailureReason();
        if (m_editorHook) {
            delete progress;
            return;
        }
        // The progress window itself turns into the error message, so it must outlive this method;
        // the callback closes and deletes it. The chooser stays open for another choice.
        progress->transformToPresentError(error, [progress] { progress->close(); progress->deleteLater(); });
        return;
    }
    progress->close();
    progress->deleteLater();
    VTLUploadIssuesManagementViewController editor(this);
    editor.setJsonFileName(VTLUploadControllerLastPathComponent(path));
    editor.setIssuesCollection(collection);
    const bool confirmed = m_editorHook ? m_editorHook(editor) : editor.exec() == QDialog::Accepted;
    // A hook may confirm without a selected entry, so the entry is checked as well. Leaving here
    // or at the empty target below keeps the dialog open with its recorded choice unchanged.
    if (!confirmed || !editor.selectedIssueDescription())
        return;
    const QString target = collection->uploadPathForIssueDescription(editor.selectedIssueDescription());
    if (target.isEmpty())
        return;
    // The results are written just before accept(), so a caller that sees the dialog accepted
    // finds the folder, the index path and the edited collection belonging together.
    m_selectedRemotePath = target;
    m_selectedJsonPath = path;
    m_selectedCollection = collection;
    accept();
}
