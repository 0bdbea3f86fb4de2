/*
 * Two dialogs edit an issues index in memory: a list of its entries and a panel for a single
 * entry. Row n of the list stands for entry n of the collection, and selectedIssueDescription
 * relies on that match. Adding, editing, deleting and moving therefore change the collection
 * first, then call reload to rebuild the rows, then set the current row. The panel works on a
 * copy, which showPanelFor puts into the collection only after a save. The collection is shared
 * with whoever passed it in, so changes reach that object directly.
 */
#include "upload/VTLUploadIssuesManagementViewController.h"

#include "foundation/VTLResources.h"
#include "graphics/VTLImageLimits.h"
#include "upload/VTLUploadIssueCoverFetcher.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString issuesEditorText(const char* key)
{
    return VTLLocalizedString(QString::fromLatin1(key), QStringLiteral("DocumentLocalizable"));
}

} // namespace

// The title is written to the entry at each change, because validity is judged from the entry and
// not from the field. The description is taken over only in saveButtonClicked.
VTLUploadCreateIssuePanelController::VTLUploadCreateIssuePanelController(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("VTLUploadCreateIssuePanelController"));
    setWindowModality(Qt::WindowModal);
    m_header = new QLabel;
    m_header->setStyleSheet(QStringLiteral("font-weight: bold"));
    m_title = new QLineEdit;
    m_title->setObjectName(QStringLiteral("issueTitle"));
    m_description = new QPlainTextEdit;
    m_description->setFixedHeight(80);
    m_description->setTabChangesFocus(true);  // Tab goes on to the cover, as in the other fields
    m_cover = new QLabel;
    m_cover->setFixedSize(200, 153);
    m_cover->setFrameShape(QFrame::StyledPanel);
    m_cover->setAlignment(Qt::AlignCenter);
    auto* chooseCover = new QPushButton(issuesEditorText("UploadIssueChooseCoverButton"));
    auto* form = new QFormLayout;
    form->addRow(issuesEditorText("UploadIssueTitleLabel"), m_title);
    form->addRow(issuesEditorText("UploadIssueDescriptionLabel"), m_description);
    auto* coverRow = new QHBoxLayout;
    coverRow->addWidget(m_cover);
    coverRow->addWidget(chooseCover, 0, Qt::AlignBottom);
    form->addRow(issuesEditorText("UploadIssueCoverLabel"), coverRow);
    auto* buttons = new QDialogButtonBox;
    m_save = buttons->addButton(issuesEditorText("UploadIssueSaveButton"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_header);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(m_title, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_issue)
            m_issue->issueTitle = text;
        updateValidity();
    });
    connect(chooseCover, &QPushButton::clicked, this, &VTLUploadCreateIssuePanelController::chooseCover);
    connect(m_save, &QPushButton::clicked, this, &VTLUploadCreateIssuePanelController::saveButtonClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void VTLUploadCreateIssuePanelController::setHeaderText(const QString& text)
{
    m_header->setText(text.isNull() ? QStringLiteral("") : text);
    setWindowTitle(m_header->text());
}

// m_issue has to be set before the title field: setText emits textChanged, whose handler writes
// into m_issue. The other way round, the previous entry would receive the new entry's title.
void VTLUploadCreateIssuePanelController::setIssueDescription(const VTLUploadRemoteExportedIssueDescriptionPtr& issue)
{
    m_issue = issue;
    m_coverDirty = false;
    m_title->setText(issue ? issue->issueTitle : QString());
    m_description->setPlainText(issue ? issue->issueDescription : QString());
    // The picture is fitted into the fixed 200 x 153 label with its proportions kept: a square
    // cover of 400 x 400 is shown as 153 x 153.
    m_cover->setPixmap(issue && !issue->issueCoverImage.isNull()
                           ? QPixmap::fromImage(issue->issueCoverImage.scaled(m_cover->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation))
                           : QPixmap());
    // Needed besides the textChanged handler, since setText emits nothing when the new title
    // equals the text already in the field.
    updateValidity();
}

// A title of blanks alone is not valid. Trimming is for the test only; a title such as " May "
// passes and keeps its spaces.
bool VTLUploadCreateIssuePanelController::issueDescriptionIsValid() const
{
    return m_issue && !m_issue->issueTitle.trimmed().isEmpty();
}

void VTLUploadCreateIssuePanelController::updateValidity()
{
    m_save->setEnabled(issueDescriptionIsValid());
}

void VTLUploadCreateIssuePanelController::coverImageDidChange(const QImage& picture)
{
    if (!m_issue)
        return;
    // Set for a null picture too, since removing the cover is also a change. showPanelFor reads
    // this flag after the save.
    m_coverDirty = true;
    m_issue->setIssueCoverImageAndCutToExpectedSize(picture);
    // The preview is drawn from the entry and not from the picture passed in, so it shows the
    // cover as cut by the call above.
    m_cover->setPixmap(m_issue->issueCoverImage.isNull()
                           ? QPixmap()
                           : QPixmap::fromImage(m_issue->issueCoverImage.scaled(m_cover->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void VTLUploadCreateIssuePanelController::chooseCover()
{
    const QString path = QFileDialog::getOpenFileName(this, issuesEditorText("UploadIssueChooseCoverButton"), QString(),
                                                      QStringLiteral("Images (*.jpg *.jpeg *.png *.tif *.tiff *.gif *.bmp)"));
    if (path.isEmpty())
        return;
    QImageReader reader(path);
    // Applies the orientation stored in the picture's metadata, so a photo taken sideways is shown
    // upright.
    reader.setAutoTransform(true);
    // A picture decodes within the image limits.
    const QImage picture = VTLImageReadWithinLimit(reader);
    // A file that cannot be decoded gives a null image. It must stop here, because
    // coverImageDidChange takes null as a request to remove the cover.
    if (!picture.isNull())
        coverImageDidChange(picture);
}

// Returns without accepting when the title is blank, so result() stays at Rejected. showPanelFor
// relies on this when a test answers in place of the user.
void VTLUploadCreateIssuePanelController::saveButtonClicked()
{
    if (!issueDescriptionIsValid())
        return;
    m_issue->issueDescription = m_description->toPlainText();
    accept();
}

VTLUploadIssuesManagementViewController::VTLUploadIssuesManagementViewController(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("VTLUploadIssuesManagementViewController"));
    setWindowModality(Qt::WindowModal);
    m_header = new QLabel;
    m_header->setStyleSheet(QStringLiteral("font-weight: bold"));
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("issuesList"));
    // Nearly the proportions of the panel's cover label: 64 / 49 and 200 / 153 are both about
    // 1.31.
    m_list->setIconSize(QSize(64, 49));
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_add = new QPushButton(QStringLiteral("+"));
    m_add->setObjectName(QStringLiteral("addIssue"));
    m_delete = new QPushButton(QStringLiteral("−"));
    m_edit = new QPushButton(issuesEditorText("UploadIssueEditButton"));
    auto* rowButtons = new QHBoxLayout;
    rowButtons->addWidget(m_add);
    rowButtons->addWidget(m_delete);
    rowButtons->addStretch(1);
    rowButtons->addWidget(m_edit);
    auto* buttons = new QDialogButtonBox;
    m_upload = buttons->addButton(issuesEditorText("UploadIssueSaveAndUploadButton"), QDialogButtonBox::AcceptRole);
    m_upload->setObjectName(QStringLiteral("saveAndUpload"));
    buttons->addButton(QDialogButtonBox::Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_header);
    layout->addWidget(m_list, 1);
    layout->addLayout(rowButtons);
    layout->addWidget(buttons);
    setMinimumSize(460, 380);
    connect(m_add, &QPushButton::clicked, this, &VTLUploadIssuesManagementViewController::addButtonClicked);
    connect(m_edit, &QPushButton::clicked, this, &VTLUploadIssuesManagementViewController::editButtonClicked);
    // With nothing selected this passes null, which deleteIssueDescription does not find in the
    // collection and ignores.
    connect(m_delete, &QPushButton::clicked, this, [this] { deleteIssueDescription(selectedIssueDescription()); });
    connect(m_upload, &QPushButton::clicked, this, [this] {
        if (canUpload())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { updateButtons(); });
    connect(m_list->model(), &QAbstractItemModel::rowsMoved, this, [this](const QModelIndex&, int start, int, const QModelIndex&, int row) {
        // The model reports the destination as counted before the row is taken out. Dragging row 0
        // to just below row 2 reports 3, and the entry ends at index 2; dragging row 3 up to row 1
        // reports 1, which needs no correction.
        const int to = row > start ? row - 1 : row;
        // moveIssueDescription rebuilds the list, which must not happen while the model is still
        // reporting the move. The timer runs it once control is back in the event loop.
        QTimer::singleShot(0, this, [this, start, to] { moveIssueDescription(start, to); });
    });
    setJsonFileName(QString());
    updateButtons();
}

void VTLUploadIssuesManagementViewController::setJsonFileName(const QString& name)
{
    m_header->setText(name.isEmpty() ? issuesEditorText("UploadEditIssueCollectionHeaderViewNoFilename")
                                     : VTLStringWithFormat(issuesEditorText("UploadEditIssueCollectionHeaderViewWithFilenameFmt"), {name}));
    setWindowTitle(m_header->text());
}

// reload carries the current row over by its number, which means nothing in a new collection. The
// selection is therefore cleared afterwards, and the buttons stay off until the user picks an
// entry.
void VTLUploadIssuesManagementViewController::setIssuesCollection(const std::shared_ptr<VTLUploadRemoteExportedIssuesCollection>& collection)
{
    m_collection = collection;
    reload();
    m_list->setCurrentRow(-1);
    updateButtons();
}

// The function fills the panel and returns whether to save. While it is set, showPanelFor does not
// run the panel's own loop.
void VTLUploadIssuesManagementViewController::setPanelAnswerForTesting(std::function<bool(VTLUploadCreateIssuePanelController&)> answer)
{
    m_panelAnswer = std::move(answer);
}

VTLUploadRemoteExportedIssueDescriptionPtr VTLUploadIssuesManagementViewController::selectedIssueDescription() const
{
    const int row = m_list->currentRow();
    // The upper bound matters between a change of the collection and the next reload: after the
    // last of three entries is removed, the current row is still 2 while the size is 2, and the
    // result is null.
    return m_collection && row >= 0 && row < m_collection->issues.size() ? m_collection->issues.at(row) : nullptr;
}

// Rebuilds the rows from the collection and selects the same entry again if it can be found. That
// entry is looked up by the old row in the collection as it is now, so callers that remove, move
// or replace entries set the row themselves afterwards.
void VTLUploadIssuesManagementViewController::reload()
{
    const auto selected = selectedIssueDescription();
    // Without this, clearing and refilling the list would emit currentRowChanged for passing
    // states. It also means that updateButtons does not run from here.
    const QSignalBlocker block(m_list);
    m_list->clear();
    if (!m_collection)
        return;
    for (const auto& issue : m_collection->issues) {
        // An entry without a title shows its identifier, so its row is not blank.
        auto* item = new QListWidgetItem(issue->issueTitle.isEmpty() ? issue->issueIdentifier : issue->issueTitle);
        if (!issue->issueCoverImage.isNull())
            item->setIcon(QIcon(QPixmap::fromImage(issue->issueCoverImage)));
        item->setToolTip(issue->issueDescription);
        m_list->addItem(item);
        // A cover another tool left at a web address is fetched to be shown (the entry keeps its address).
        const QUrl cover = issue->issueCoverImage.isNull() ? VTLUploadIssueCoverFetcher::fetchableCoverURL(issue->issueCoverURL) : QUrl();
        if (cover.isValid()) {
            // The answer may come after the editor is gone or the entry was dropped. The weak
            // references let the callback notice that and do not keep either alive.
            QPointer<VTLUploadIssuesManagementViewController> self(this);
            std::weak_ptr<VTLUploadRemoteExportedIssueDescription> weak = issue;
            VTLUploadIssueCoverFetcher::shared().fetch(cover, [self, weak](const QImage& image, const QString&) {
                const auto issue = weak.lock();
                // Each reload asks again for a cover that is still absent, so several answers can
                // arrive for one entry; the first one is kept.
                if (!self || !issue || image.isNull() || !issue->issueCoverImage.isNull())
                    return;
                // The dirty flag is left alone, as a fetched cover is not a change made by the
                // user. With the image stored, later reloads do not fetch it again.
                issue->issueCoverImage = image;
                // The row is looked up now, not remembered from the request, because entries may
                // have been moved or deleted in the meantime.
                const int row = self->m_collection ? int(self->m_collection->issues.indexOf(issue)) : -1;
                if (row >= 0 && self->m_list->item(row))
                    self->m_list->item(row)->setIcon(QIcon(QPixmap::fromImage(image)));
            });
        }
    }
    // When nothing was selected, indexOf gives -1, which leaves the list without a current row.
    m_list->setCurrentRow(int(m_collection->issues.indexOf(selected)));
}

// Uploading needs a selected entry as much as editing and deleting do, because that entry
// determines where the project goes.
void VTLUploadIssuesManagementViewController::updateButtons()
{
    const bool selected = bool(selectedIssueDescription());
    m_edit->setEnabled(selected);
    m_delete->setEnabled(selected);
    m_upload->setEnabled(selected);
}

// Entries are compared by pointer, so a copy with equal contents is not found. An entry outside
// the collection leaves the selection as it is.
void VTLUploadIssuesManagementViewController::selectDescription(const VTLUploadRemoteExportedIssueDescriptionPtr& issue)
{
    const int row = m_collection ? int(m_collection->issues.indexOf(issue)) : -1;
    if (row >= 0) {
        m_list->setCurrentRow(row);
        m_list->scrollToItem(m_list->item(row));
    }
}

void VTLUploadIssuesManagementViewController::deleteIssueDescription(const VTLUploadRemoteExportedIssueDescriptionPtr& issue)
{
    const int row = m_collection ? int(m_collection->issues.indexOf(issue)) : -1;
    if (row < 0)
        return;
    // Only the entry goes: its folder and cover stay on the server.
    m_collection->issues.removeAt(row);
    reload();
    // The row above the deleted one is selected: deleting row 2 selects row 1. Deleting row 0
    // selects the new row 0, and an emptied list has no current row.
    m_list->setCurrentRow(m_collection->issues.isEmpty() ? -1 : std::max(0, row - 1));
    updateButtons();
}

// Both numbers are indexes in the collection, and `to` is the final position: moving 0 to 2 turns
// A, B, C, D into B, C, A, D.
void VTLUploadIssuesManagementViewController::moveIssueDescription(int from, int to)
{
    if (!m_collection || from < 0 || to < 0 || from >= m_collection->issues.size() || to >= m_collection->issues.size()) {
        // The list may already show the dragged order; rebuilding it from the unchanged collection
        // brings the two back in step.
        reload();
        return;
    }
    m_collection->issues.move(from, to);
    reload();
    m_list->setCurrentRow(to);
}

void VTLUploadIssuesManagementViewController::addButtonClicked()
{
    // The new entry is not yet part of the collection. It is added by showPanelFor after a save,
    // so Cancel leaves nothing to undo.
    showPanelFor(std::make_shared<VTLUploadRemoteExportedIssueDescription>(), issuesEditorText("UploadCreateIssueDescriptionHeaderView"));
}

void VTLUploadIssuesManagementViewController::editButtonClicked()
{
    if (const auto issue = selectedIssueDescription())
        showPanelFor(issue, VTLStringWithFormat(issuesEditorText("UploadEditIssueDescriptionHeaderViewFmt"), {issue->issueTitle}));
}

void VTLUploadIssuesManagementViewController::showPanelFor(const VTLUploadRemoteExportedIssueDescriptionPtr& issue, const QString& header)
{
    if (!issue || !m_collection)
        return;
    selectDescription(issue);
    VTLUploadCreateIssuePanelController panel(this);
    panel.setHeaderText(header);
    // The panel edits a copy: Cancel leaves the entry as it was, its cover too.
    auto copy = std::make_shared<VTLUploadRemoteExportedIssueDescription>(*issue);
    panel.setIssueDescription(copy);
    // In tests, a positive answer still goes through saveButtonClicked and its title check, so an
    // entry with a blank title is not saved there either.
    const bool saved = m_panelAnswer ? (m_panelAnswer(panel) && (panel.saveButtonClicked(), panel.result() == QDialog::Accepted))
                                     : panel.exec() == QDialog::Accepted;
    if (!saved)
        return;
    // The copy may already be marked from an earlier edit. Changing the cover first and only the
    // title later must keep the mark, hence the "or" instead of plain assignment.
    copy->issueCoverImageIsDirty = copy->issueCoverImageIsDirty || panel.coverImageIsDirty();
    // An entry already in the collection is replaced at its place; a new one is not found and goes
    // in at index 0.
    const int row = int(m_collection->issues.indexOf(issue));
    if (row >= 0)
        m_collection->replaceIssueDescriptionAtIndex(row, copy);
    else
        m_collection->insertIssueDescription(copy, 0);
    reload();
    // The copy has taken the place of the entry that was passed in, so it is the copy that must be
    // looked up and selected.
    selectDescription(copy);
    updateButtons();
}
