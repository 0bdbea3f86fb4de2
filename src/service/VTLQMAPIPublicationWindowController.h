// The publish sheet: the user chooses one of their publishers, confirms the rights and presses
// Upload. The job then runs on a progress sheet over it: the publisher is checked at the service,
// the project is exported with the service's internal template into a private temporary folder,
// "issue.json" is read back, an article and an upload are created per exported article (and one
// upload for the shared assets), every file is sent by the uploader, two or more articles are
// gathered in a collection, and the result or the first error is shown; dismissing it removes the
// temporary export. Nothing is created before every article is known to have a title and a safe
// identifier. Main thread; the reading and the file walks run in the background.
#pragma once

#include "service/VTLQMAPIResultCode.h"

#include "platform/VTLDispatchQueue.h"
#include "ui/VTLProgressWindowController.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;
class VTLClickableTextField;
class VTLDocument;
class VTLError;
class VTLHTMLBundleExporterIssueDescription;
class VTLQMAPIUploader;
class VTLQMAPIUser;
class VTLQuillmereAPIManager;

class VTLQMAPIPublicationWindowController : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(bool canUpload READ canUpload NOTIFY canUploadChanged)
public:
    // `client` null: the shared client.
    explicit VTLQMAPIPublicationWindowController(VTLQuillmereAPIManager* client = nullptr, QWidget* parent = nullptr);
    ~VTLQMAPIPublicationWindowController() override;

    std::shared_ptr<VTLDocument> vtlDocument() const { return m_document.lock(); }
    void setVtlDocument(const std::shared_ptr<VTLDocument>& document);

    bool canUpload() const { return m_canUpload; }
    bool alwaysCreatesNewArticles() const { return m_alwaysCreatesNewArticles; }
    void setAlwaysCreatesNewArticles(bool always) { m_alwaysCreatesNewArticles = always; }
    bool uploadCancelled() const { return m_uploadCancelled; }
    qint64 selectedPublisherAPIIdentifier() const { return m_selectedPublisherAPIIdentifier; }
    QString selectedPublisherName() const { return m_selectedPublisherName; }
    std::shared_ptr<VTLQMAPIUser> currentUser() const { return m_currentUser; }
    // The progress sheet of the running job (null when none runs).
    VTLProgressWindowController* progressWindowController() const { return m_progressWindowController; }

    // The actions of the sheet's controls.
    void uploadButtonPressed();
    void cancelButtonPressed();
    void rightsTextFieldClicked();
    void publicationGroupingPopupDidChange();

    // The error the sheet shows for a result code of the client.
    VTLError genericErrorForAPIStatusCode(VTLQMAPIResultCode code) const;

signals:
    void canUploadChanged(bool canUpload);

private:
    void createAndInitializeCurrentUser();
    void updatePublishersList();
    void updateDetailView();
    void updateCanUpload();
    void runExportOfDocument();
    void prepareForUploadOfExportedDocument();
    void runUploadOfExportAtPath(const QString& exportPath);
    void setupAPIResourcesForUploadOfExportAtPath(const QString& exportPath);
    void addArticleFilesToUploader(const std::shared_ptr<VTLQMAPIUploader>& uploader, const QString& basePath,
                                   const VTLDispatchGroup& group);
    void addSharedAssetFilesToUploader(const std::shared_ptr<VTLQMAPIUploader>& uploader, const QString& basePath,
                                       const VTLDispatchGroup& group);
    void runUploader(const std::shared_ptr<VTLQMAPIUploader>& uploader);
    void runPostUploadTasksWithUploader(const std::shared_ptr<VTLQMAPIUploader>& uploader);
    void finishUpload();
    void cancelJobWithCode(VTLQMAPIResultCode code);
    // Shows the error on the progress sheet; its button ends the sheet, then runs `followUp`.
    void presentError(const VTLError& error, std::function<void()> followUp);
    void endProgressSheet();
    void cleanExport();
    QString exportPath() const;

    VTLQuillmereAPIManager* m_client;
    QPointer<VTLProgressWindowController> m_progressWindowController;
    std::shared_ptr<VTLHTMLBundleExporterIssueDescription> m_issueDescription;
    bool m_uploadCancelled = false;
    bool m_alwaysCreatesNewArticles = true;
    bool m_canUpload = false;
    bool m_sharedAssetsBegan = false;
    std::weak_ptr<VTLDocument> m_document;
    std::shared_ptr<VTLQMAPIUser> m_currentUser;
    qint64 m_selectedPublisherAPIIdentifier = -1;
    QString m_selectedPublisherName;
    // Replies of an earlier job are told apart by this number.
    quint64 m_job = 0;
    std::shared_ptr<class VTLQMAPIUploadCollectionCreator> m_collectionCreator;

    QListWidget* m_sourceListView = nullptr;
    QListWidget* m_issuesCollectionView = nullptr;
    QComboBox* m_articlesOrIssuePopupButton = nullptr;
    QCheckBox* m_rightsCheckbox = nullptr;
    VTLClickableTextField* m_rightsTextField = nullptr;
    QPushButton* m_uploadButton = nullptr;
    QWidget* m_loginHint = nullptr;
};

// Fills the application's publication sheet entry (start-up).
void VTLQMAPIRegisterPublicationSheet();
