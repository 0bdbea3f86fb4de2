// The sheet in which the user chooses where on the server the issue goes: a folder, or an issues
// index (a ".json" file), which is downloaded (capped, under a fixed local name, in a temporary
// folder removed afterwards), read and opened in the index editor; the entry chosen there gives
// the folder. Main thread.
#pragma once

#include "upload/VTLUploadController.h"

#include <QDialog>

#include <memory>

class QLabel;
class QPushButton;
class VTLUploadIssuesManagementViewController;
class VTLUploadRemoteExportedIssuesCollection;
class VTLUploadRemoteFileSystemBrowserViewController;

class VTLUploadIssueTargetWindowController : public QDialog
{
    Q_OBJECT
public:
    explicit VTLUploadIssueTargetWindowController(QWidget* parent = nullptr);
    ~VTLUploadIssueTargetWindowController() override;

    void setRootDirectoryListing(const VTLUploadListing& listing, const QString& path);
    void setUploadController(const std::shared_ptr<VTLUploadController>& controller);

    // The results, after the sheet ended with 1.
    QString selectedRemotePath() const { return m_selectedRemotePath; }
    QString selectedJsonPath() const { return m_selectedJsonPath; }
    std::shared_ptr<VTLUploadRemoteExportedIssuesCollection> selectedIssueCollection() const { return m_selectedCollection; }
    bool selectedPathIsIssueCollection() const { return m_isCollection; }

    // Downloads and reads the index at `remotePath` (blocking; any thread). Null with an error.
    static std::shared_ptr<VTLUploadRemoteExportedIssuesCollection> downloadAndParseIssueCollection(
        VTLUploadController& engine, const QString& remotePath, VTLError* error);

    // The index editor stands in for the user in tests: it gets the editor before it would show.
    void setIssueEditorHookForTesting(std::function<bool(VTLUploadIssuesManagementViewController&)> hook);
    VTLUploadRemoteFileSystemBrowserViewController* fileBrowser() const { return m_browser; }
    QPushButton* uploadButton() const { return m_upload; }
    // The last retrieval's error text, "" when it went well.
    QString lastErrorText() const { return m_lastError; }
    void uploadButtonClicked();

private:
    void updateUploadButton();
    void retrieveAndEdit(const QString& path);

    VTLUploadRemoteFileSystemBrowserViewController* m_browser = nullptr;
    std::shared_ptr<VTLUploadController> m_engine;
    QLabel* m_header = nullptr;
    QPushButton* m_upload = nullptr;
    bool m_isCollection = false;
    QString m_selectedRemotePath;
    QString m_selectedJsonPath;
    std::shared_ptr<VTLUploadRemoteExportedIssuesCollection> m_selectedCollection;
    QString m_lastError;
    std::function<bool(VTLUploadIssuesManagementViewController&)> m_editorHook;
};
