// The editor of an issues index downloaded from the user's server: its entries (title, cover,
// description) in the order readers see them, added, edited, deleted and reordered by drag; the
// selected entry is where the project goes. Changes stay in memory until the upload writes the
// index. Main thread.
#pragma once

#include "upload/VTLUploadRemoteExportedIssuesCollection.h"

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QLabel;

// The panel in which one entry is created or edited; it edits a copy.
class VTLUploadCreateIssuePanelController : public QDialog
{
    Q_OBJECT
public:
    explicit VTLUploadCreateIssuePanelController(QWidget* parent = nullptr);
    void setHeaderText(const QString& text);
    void setIssueDescription(const VTLUploadRemoteExportedIssueDescriptionPtr& issue);
    VTLUploadRemoteExportedIssueDescriptionPtr issueDescription() const { return m_issue; }
    bool coverImageIsDirty() const { return m_coverDirty; }
    bool issueDescriptionIsValid() const;
    // A picture chosen for the cover (null removes it), as the cover well does.
    void coverImageDidChange(const QImage& picture);

    QLineEdit* titleField() const { return m_title; }
    QPlainTextEdit* descriptionField() const { return m_description; }
    QPushButton* saveButton() const { return m_save; }
    void saveButtonClicked();

private:
    void updateValidity();
    void chooseCover();

    VTLUploadRemoteExportedIssueDescriptionPtr m_issue;
    QLabel* m_header = nullptr;
    QLineEdit* m_title = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QLabel* m_cover = nullptr;
    QPushButton* m_save = nullptr;
    bool m_coverDirty = false;
};

class VTLUploadIssuesManagementViewController : public QDialog
{
    Q_OBJECT
public:
    explicit VTLUploadIssuesManagementViewController(QWidget* parent = nullptr);
    void setJsonFileName(const QString& name);
    void setIssuesCollection(const std::shared_ptr<VTLUploadRemoteExportedIssuesCollection>& collection);
    std::shared_ptr<VTLUploadRemoteExportedIssuesCollection> issuesCollection() const { return m_collection; }
    VTLUploadRemoteExportedIssueDescriptionPtr selectedIssueDescription() const;
    bool canUpload() const { return bool(selectedIssueDescription()); }

    void selectDescription(const VTLUploadRemoteExportedIssueDescriptionPtr& issue);
    void deleteIssueDescription(const VTLUploadRemoteExportedIssueDescriptionPtr& issue);
    void moveIssueDescription(int from, int to);
    // Opens the panel on a new entry or a copy of the selected one; `answer` stands in for the
    // user in tests (it fills the panel and says whether to save).
    void addButtonClicked();
    void editButtonClicked();
    void setPanelAnswerForTesting(std::function<bool(VTLUploadCreateIssuePanelController&)> answer);

    QListWidget* list() const { return m_list; }
    QPushButton* uploadButton() const { return m_upload; }

private:
    void showPanelFor(const VTLUploadRemoteExportedIssueDescriptionPtr& issue, const QString& header);
    void reload();
    void updateButtons();

    std::shared_ptr<VTLUploadRemoteExportedIssuesCollection> m_collection;
    QLabel* m_header = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_upload = nullptr;
    std::function<bool(VTLUploadCreateIssuePanelController&)> m_panelAnswer;
};
