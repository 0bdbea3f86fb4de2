/*
 * Runs the sheet that publishes a magazine issue to the service. The user picks a cached publisher
 * and confirms the rights; Upload then looks that publisher up, exports the document, reads the
 * export's issue.json, creates articles and uploads at the service, sends the files and, for two
 * or more uploaded articles, makes a collection. Steps that have to wait hand over through
 * callbacks, which compare m_job with the number they started under and hold the sheet by
 * QPointer. Failures end in presentError, which closes the progress sheet before it runs the
 * caller's cleanup.
 */
#include "service/VTLQMAPIPublicationWindowController.h"

#include "service/VTLQMAPIArticle.h"
#include "service/VTLQMAPIPublishSheetViews.h"
#include "service/VTLQMAPIPublisher.h"
#include "service/VTLQMAPIUpload.h"
#include "service/VTLQMAPIUploadCollectionCreator.h"
#include "service/VTLQMAPIUploader.h"
#include "service/VTLQMAPIUser.h"
#include "service/VTLQuillmereAPIManager.h"

#include "app/VTLMainWindowSheets.h"
#include "export/VTLExportDocumentBundleCommands.h"
#include "app/VTLAppDelegate.h"
#include "export/VTLExportTemplateFileCopy.h"
#include "export/VTLHTMLBundleExporterIssueDescription.h"
#include "foundation/VTLAssignIfChanged.h"
#include "foundation/VTLError.h"
#include "foundation/VTLErrorCollection.h"
#include "foundation/VTLErrorFactory.h"
#include "foundation/VTLErrorImages.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "foundation/VTLResources.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLMagazineDocumentExport.h"
#include "ui/VTLErrorsViewController.h"
#include "ui/VTLGradientViews.h"
#include "ui/VTLProgressWindowController.h"
#include "ui/VTLTextFields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kPublishTable = QStringLiteral("APILocalizable");

QString publishText(const QString& key)
{
    return VTLLocalizedString(key, kPublishTable);
}

// Takes table keys, not finished text: the description is the same for each input error, while the
// reason key and its arguments say which article is at fault.
VTLError publishInputError(const QString& reasonKey, const QVariantList& args)
{
    return VTLErrorMakeFactoryError(kVTLErrorAPIPublisherUploadInternalErrorCode,
                                    VTLErrorTableText(QStringLiteral("UploadErrorIssueNotPublishableDescription"), kPublishTable),
                                    VTLErrorTableText(reasonKey, kPublishTable, args),
                                    VTLErrorResourceImage(QStringLiteral("quillmere_api_logo_128x128")));
}

} // namespace

// A null client means the shared manager. The document is not needed yet; it is set later and
// first read when the export starts.
VTLQMAPIPublicationWindowController::VTLQMAPIPublicationWindowController(VTLQuillmereAPIManager* client, QWidget* parent)
    : QDialog(parent)
    , m_client(client ? client : VTLQuillmereAPIManager::sharedManager())
{
    setObjectName(QStringLiteral("VTLQMAPIPublicationWindowController"));
    setWindowTitle(publishText(QStringLiteral("UploadToQuillmereHeader")));
    resize(640, 440);

    auto* header = VTLQMAPIMakeUploadWindowHeaderView(this);
    m_sourceListView = VTLQMAPIMakePublisherSourceListView(m_client, this);
    connect(m_sourceListView, &QListWidget::itemSelectionChanged, this, [this] { updateDetailView(); });

    auto* detail = VTLQMAPIMakeUploadDetailBackgroundView(this);
    m_articlesOrIssuePopupButton = new QComboBox(detail);
    m_articlesOrIssuePopupButton->setObjectName(QStringLiteral("articlesOrIssuePopupButton"));
    m_articlesOrIssuePopupButton->addItems({publishText(QStringLiteral("PublishGroupingAsArticles")),
                                            publishText(QStringLiteral("PublishGroupingAsIssue"))});
    // activated is sent for a choice by the user and not when code changes the index, so filling
    // the box does not call the handler.
    connect(m_articlesOrIssuePopupButton, qOverload<int>(&QComboBox::activated), this, [this] { publicationGroupingPopupDidChange(); });
    // The issues list has no influence on the job: it stays empty.
    m_issuesCollectionView = VTLQMAPIMakeUploadIssuesCollectionView(detail);
    // The accessory: the rights checkbox and its text, which toggles it.
    auto* accessory = new QWidget(detail);
    accessory->setObjectName(QStringLiteral("quillmereAccessoryView"));
    m_rightsCheckbox = new QCheckBox(accessory);
    m_rightsCheckbox->setObjectName(QStringLiteral("rightsCheckbox"));
    m_rightsTextField = new VTLClickableTextField(publishText(QStringLiteral("PublishRightsConfirmationText")), accessory);
    m_rightsTextField->setObjectName(QStringLiteral("rightsTextField"));
    m_rightsTextField->setClickableAction(QStringLiteral("rightsTextFieldClicked:"));
    m_rightsTextField->setWordWrap(true);
    m_rightsTextField->setTextFormat(Qt::PlainText);
    connect(m_rightsTextField, &VTLClickableTextField::clicked, this, [this] { rightsTextFieldClicked(); });
    connect(m_rightsCheckbox, &QCheckBox::stateChanged, this, [this] { updateCanUpload(); });
    auto* accessoryLayout = new QHBoxLayout(accessory);
    accessoryLayout->setContentsMargins(0, 0, 0, 0);
    accessoryLayout->addWidget(m_rightsCheckbox, 0, Qt::AlignTop);
    accessoryLayout->addWidget(m_rightsTextField, 1);
    auto* detailLayout = new QVBoxLayout(detail);
    detailLayout->addWidget(m_articlesOrIssuePopupButton);
    detailLayout->addWidget(m_issuesCollectionView, 1);
    detailLayout->addWidget(accessory);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("navSplitView"));
    split->addWidget(m_sourceListView);
    split->addWidget(detail);
    split->setStretchFactor(1, 1);
    // The two widths add up to the 640 given to resize() above. With the stretch factor on index
    // 1, extra width goes to the detail side and the publisher list keeps its size.
    split->setSizes({220, 420});

    auto* cancel = new QPushButton(publishText(QStringLiteral("PublishCancelButtonTitle")), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // In a QDialog a focused auto-default button takes over the Return key. Switching that off
    // here and on the accounts button leaves Return to Upload.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] { cancelButtonPressed(); });
    m_uploadButton = new QPushButton(publishText(QStringLiteral("PublishUploadButtonTitle")), this);
    m_uploadButton->setObjectName(QStringLiteral("uploadButton"));
    m_uploadButton->setDefault(true);
    m_uploadButton->setEnabled(false);
    connect(m_uploadButton, &QPushButton::clicked, this, [this] { uploadButtonPressed(); });
    // Without a login the list of publishers is empty and Upload stays off: the sheet says why
    // and leads to where the user logs in.
    m_loginHint = new QWidget(this);
    m_loginHint->setObjectName(QStringLiteral("loginHint"));
    auto* hintText = new QLabel(publishText(QStringLiteral("PublishLoginNeededText")), m_loginHint);
    hintText->setWordWrap(true);
    auto* openAccounts = new QPushButton(publishText(QStringLiteral("PublishOpenAccountsButtonTitle")), m_loginHint);
    openAccounts->setObjectName(QStringLiteral("openAccountsButton"));
    openAccounts->setAutoDefault(false);
    connect(openAccounts, &QPushButton::clicked, this, [this] {
        // The sheet closes before the preferences open, and nothing after this call touches its
        // members.
        reject();
        if (VTLAppDelegate* delegate = VTLAppDelegate::shared())
            delegate->showPreferencesForPrefPaneOfViewControllerClass(QStringLiteral("VTLAccountsPreferencesViewController"));
    });
    auto* hintLayout = new QHBoxLayout(m_loginHint);
    hintLayout->addWidget(hintText, 1);
    hintLayout->addWidget(openAccounts);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_loginHint, 1);
    buttons->addStretch(0);
    buttons->addWidget(cancel);
    buttons->addWidget(m_uploadButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->addWidget(header);
    layout->addWidget(split, 1);
    auto* buttonsHolder = new QWidget(this);
    buttonsHolder->setLayout(buttons);
    layout->addWidget(buttonsHolder);

    // Has to come last, because it fills the source list and shows or hides the login hint, both
    // of which must exist by then.
    createAndInitializeCurrentUser();
}

VTLQMAPIPublicationWindowController::~VTLQMAPIPublicationWindowController()
{
    // Replies still in flight find the job gone.
    ++m_job;
    if (m_progressWindowController)
        m_progressWindowController->deleteLater();
}

void VTLQMAPIPublicationWindowController::setVtlDocument(const std::shared_ptr<VTLDocument>& document)
{
    // The pointer is locked anew at each use, so the sheet does not keep the document alive, and a
    // step that needs it has to cope with its having been closed.
    m_document = document;
}

void VTLQMAPIPublicationWindowController::createAndInitializeCurrentUser()
{
    // The list shows what the client has cached: no request is made.
    m_currentUser = m_client->cachedUserInformation();
    m_loginHint->setVisible(!m_client->isAuthenticated());
    updatePublishersList();
}

void VTLQMAPIPublicationWindowController::updatePublishersList()
{
    m_sourceListView->clear();
    if (!m_currentUser)
        return;
    for (const QVariant& identifier : m_currentUser->publishers()) {
        const auto publisher = m_client->cachedPublisherInformationForAPIIdentifier(identifier.toULongLong());
        if (publisher)
            VTLQMAPIAddPublisherToSourceListView(m_sourceListView, publisher);
    }
}

void VTLQMAPIPublicationWindowController::updateDetailView()
{
    const QList<QListWidgetItem*> selected = m_sourceListView->selectedItems();
    const auto publisher = selected.isEmpty() ? nullptr : VTLQMAPIPublisherOfSourceListItem(selected.first());
    // Any other selection leaves the chosen publisher.
    if (publisher) {
        m_selectedPublisherAPIIdentifier = qint64(publisher->apiIdentifier());
        m_selectedPublisherName = publisher->name();
        updateCanUpload();
    }
}

void VTLQMAPIPublicationWindowController::updateCanUpload()
{
    const bool can = m_selectedPublisherAPIIdentifier >= 0 && m_rightsCheckbox->isChecked();
    m_uploadButton->setEnabled(can && !m_progressWindowController);
    if (VTLAssignIfChanged(m_canUpload, can))
        emit canUploadChanged(can);
}

void VTLQMAPIPublicationWindowController::publicationGroupingPopupDidChange()
{
    updateCanUpload();
}

void VTLQMAPIPublicationWindowController::rightsTextFieldClicked()
{
    m_rightsCheckbox->setChecked(!m_rightsCheckbox->isChecked());
}

void VTLQMAPIPublicationWindowController::cancelButtonPressed()
{
    reject();
}

VTLError VTLQMAPIPublicationWindowController::genericErrorForAPIStatusCode(VTLQMAPIResultCode code) const
{
    switch (code) {
    case kVTLQMAPIResultNoNetwork:
        return VTLError::apiPublisherUploadNoNetworkConnectionError();
    case kVTLQMAPIResultBadRequest:
    case kVTLQMAPIResultNotAuthenticated:
        return VTLError::apiPublisherUploadNotAllowedErrorWithPublisherName(m_selectedPublisherName,
                                                                            uint64_t(std::max<qint64>(0, m_selectedPublisherAPIIdentifier)));
    case kVTLQMAPIResultSuccess:
        return VTLError::apiUploadGenericError();
    default:
        return VTLQMAPIUploader::errorForAPIStatusCode(code);
    }
}

// ---- The job

void VTLQMAPIPublicationWindowController::uploadButtonPressed()
{
    if (!m_canUpload || m_progressWindowController)
        return;
    const quint64 job = ++m_job;
    m_progressWindowController = VTLProgressWindowController::createWithoutCancelButton(this);
    m_progressWindowController->setObjectName(QStringLiteral("publishProgressSheet"));
    m_progressWindowController->setTitle(publishText(QStringLiteral("PrePrepareUploading")));
    m_progressWindowController->setProgressText(publishText(QStringLiteral("PrePrepareUploading")));
    m_progressWindowController->setDeterminate(false);
    m_progressWindowController->showForWindow(this);
    m_uploadButton->setEnabled(false);
    const qint64 publisher = m_selectedPublisherAPIIdentifier;
    const QPointer<VTLQMAPIPublicationWindowController> self(this);
    m_client->requestPublisherInformationForPublisherAPIIdentifier(
        publisher, [self, job, publisher](VTLQMAPIResultCode code, const VTLQMAPIPublisherPtr& found) {
            if (!self || self->m_job != job)
                return;
            if (code == kVTLQMAPIResultNotFound)
                return self->presentError(VTLError::apiPublisherNotFoundErrorWithPublisherName(self->m_selectedPublisherName, uint64_t(publisher)), {});
            if (code != kVTLQMAPIResultSuccess)
                return self->presentError(self->genericErrorForAPIStatusCode(code), {});
            if (!found || qint64(found->apiIdentifier()) != publisher)
                return self->presentError(self->genericErrorForAPIStatusCode(kVTLQMAPIResultSuccess), {});
            // The export runs the main loop itself: it starts from a fresh turn.
            QTimer::singleShot(0, self, [self, job] {
                if (self && self->m_job == job)
                    self->runExportOfDocument();
            });
        });
}

void VTLQMAPIPublicationWindowController::runExportOfDocument()
{
    const auto document = std::dynamic_pointer_cast<VTLMagazineDocument>(m_document.lock());
    if (!document)
        return presentError(VTLError::apiPublisherUploadInternalError(), {});
    const quint64 job = m_job;
    QList<VTLError> errors;
    const bool exported = VTLMagazineDocumentExportBundle(*document, true, QUrl(), {{kVTLHTMLExporterTargetIsQuillmerePlatformKey, true}},
                                                          this, &errors);
    if (m_job != job)
        return;
    if (!exported) {
        // Nothing to send: the first error of the export says why.
        return presentError(errors.isEmpty() ? VTLError::apiPublisherUploadInternalError() : errors.first(), [this] { cleanExport(); });
    }
    if (errors.isEmpty())
        return prepareForUploadOfExportedDocument();

    // The export's errors: the user continues with what was exported, or stops.
    auto* panel = new QDialog(this);
    panel->setObjectName(QStringLiteral("VTLQuillmereAPIUploadExportErrorPanel"));
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    auto* list = new VTLErrorsViewController(panel);
    list->setObjectName(QStringLiteral("errorsCollectionViewHostView"));
    list->setErrors(errors);
    list->setErrorHeadlineText(errors.size() == 1
                                   ? publishText(QStringLiteral("UploadExportErrorOneErrorHeader"))
                                   : VTLLocalizedFormat(QStringLiteral("UploadExportErrorMultipleErrorsHeaderFmt"), kPublishTable,
                                                        {qlonglong(errors.size())}));
    list->setErrorHeaderText(publishText(QStringLiteral("UploadExportErrorTitleText")));
    auto* go = new QPushButton(publishText(QStringLiteral("UploadExportErrorContinueButtonTitle")), panel);
    go->setObjectName(QStringLiteral("continueButton"));
    auto* stop = new QPushButton(publishText(QStringLiteral("UploadExportErrorDontContinueButtonTitle")), panel);
    stop->setObjectName(QStringLiteral("dontContinueButton"));
    connect(go, &QPushButton::clicked, panel, [panel] { panel->done(1); });
    connect(stop, &QPushButton::clicked, panel, [panel] { panel->done(0); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(stop);
    buttons->addWidget(go);
    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(list, 1);
    layout->addLayout(buttons);
    const QPointer<VTLQMAPIPublicationWindowController> self(this);
    connect(panel, &QDialog::finished, this, [self, job](int code) {
        if (!self || self->m_job != job)
            return;
        if (code == 1)
            return self->prepareForUploadOfExportedDocument();
        self->cleanExport();
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->endProgressSheet();
        });
    });
    panel->resize(520, 360);
    panel->show();
}

QString VTLQMAPIPublicationWindowController::exportPath() const
{
    const auto document = std::dynamic_pointer_cast<VTLMagazineDocument>(m_document.lock());
    if (!document || document->tempExportDirectoryURL().isEmpty())
        return QString();
    QString path = document->tempExportDirectoryURL().toLocalFile();
    if (!document->tempExportFilename().isEmpty())
        path = QDir(path).filePath(document->tempExportFilename());
    return path;
}

void VTLQMAPIPublicationWindowController::prepareForUploadOfExportedDocument()
{
    runUploadOfExportAtPath(exportPath());
}

void VTLQMAPIPublicationWindowController::runUploadOfExportAtPath(const QString& path)
{
    if (m_progressWindowController) {
        m_progressWindowController->setTitle(publishText(QStringLiteral("PrepareUploading")));
        m_progressWindowController->setProgressText(publishText(QStringLiteral("PrepareUploading")));
        m_progressWindowController->setDeterminate(false);
    }
    const quint64 job = m_job;
    const QPointer<VTLQMAPIPublicationWindowController> self(this);
    VTLManagedDispatchQueue::globalQueue().enqueueBlock([self, job, path](VTLManagedDispatchQueue&) {
        const auto description = path.isEmpty() ? nullptr
                                                : VTLHTMLBundleExporterIssueDescription::fromContentsOfFile(QDir(path).filePath(QStringLiteral("issue.json")));
        VTLDispatchQueue::main().async([self, job, path, description] {
            if (!self || self->m_job != job)
                return;
            self->m_issueDescription = description;
            self->setupAPIResourcesForUploadOfExportAtPath(path);
        });
    });
}

void VTLQMAPIPublicationWindowController::setupAPIResourcesForUploadOfExportAtPath(const QString& path)
{
    if (path.isEmpty() || !m_issueDescription)
        return presentError(VTLError::apiPublisherUploadInternalError(), [this] { cleanExport(); });
    // Every article can be created and every identifier names a folder of the export, before
    // anything is created at the service.
    const QStringList articles = m_issueDescription->orderedArticleIdentifiers();
    for (int i = 0; i < articles.size(); ++i) {
        const QString& identifier = articles.at(i);
        if (!VTLIssueDescriptionIdentifierIsSafeFolderName(identifier))
            return presentError(publishInputError(QStringLiteral("UploadErrorArticleIdentifierNotUsableReasonFmt"), {qlonglong(i + 1)}),
                                [this] { cleanExport(); });
        if (m_issueDescription->titleOfArticleWithIdentifier(identifier).trimmed().isEmpty())
            return presentError(publishInputError(QStringLiteral("UploadErrorArticleWithoutTitleReasonFmt"),
                                                  {qlonglong(i + 1), VTLErrorTextArgument(identifier)}),
                                [this] { cleanExport(); });
    }
    m_uploadCancelled = false;
    m_sharedAssetsBegan = false;
    const auto uploader = VTLQMAPIUploader::create(m_client);
    VTLDispatchGroup group;
    addArticleFilesToUploader(uploader, path, group);
    addSharedAssetFilesToUploader(uploader, path, group);
    const quint64 job = m_job;
    const QPointer<VTLQMAPIPublicationWindowController> self(this);
    group.notify(VTLDispatchQueue::main(), [self, job, uploader] {
        if (self && self->m_job == job && !self->m_uploadCancelled)
            self->runUploader(uploader);
    });
}

void VTLQMAPIPublicationWindowController::cancelJobWithCode(VTLQMAPIResultCode code)
{
    m_uploadCancelled = true;
    presentError(genericErrorForAPIStatusCode(code), [this] { cleanExport(); });
}

void VTLQMAPIPublicationWindowController::addArticleFilesToUploader(const std::shared_ptr<VTLQMAPIUploader>& uploader,
                                                                    const QString& basePath, const VTLDispatchGroup& group)
{
    const qint64 publisher = m_selectedPublisherAPIIdentifier;
    const quint64 job = m_job;
    const QPointer<VTLQMAPIPublicationWindowController> self(this);
    const auto description = m_issueDescription;
    auto current = [self, job] { return self && self->m_job == job && !self->m_uploadCancelled; };

    for (const QString& article : description->orderedArticleIdentifiers()) {
        if (m_uploadCancelled)
            break;
        // The upload of a service article, registered under the article of the export.
        auto createUpload = [self, group, uploader, publisher, article, current](const QString& serviceArticle) {
            group.enter();
            self->m_client->createArticleUploadWithPublisherAPIIdentifier(
                publisher, serviceArticle, [self, group, uploader, article, current](VTLQMAPIResultCode code, const VTLQMAPIUploadPtr& upload) {
                    if (current()) {
                        if (code == kVTLQMAPIResultSuccess && upload)
                            uploader->registerAPIUpload(upload, article);
                        else
                            self->cancelJobWithCode(code == kVTLQMAPIResultSuccess ? kVTLQMAPIResultUnexpectedResponse : code);
                    }
                    group.leave();
                });
        };
        auto createArticle = [self, group, publisher, article, description, current, createUpload](const QString& withIdentifier) {
            group.enter();
            self->m_client->createArticleForPublisherAPIIdentifier(
                publisher, withIdentifier, description->titleOfArticleWithIdentifier(article), QUrl(),
                [self, group, current, createUpload](VTLQMAPIResultCode code, const VTLQMAPIArticlePtr& created) {
                    if (current()) {
                        if (code == kVTLQMAPIResultSuccess && created)
                            createUpload(created->apiIdentifierString());
                        else
                            self->cancelJobWithCode(code == kVTLQMAPIResultSuccess ? kVTLQMAPIResultUnexpectedResponse : code);
                    }
                    group.leave();
                });
        };
        if (m_alwaysCreatesNewArticles) {
            createArticle(QString());
        } else {
            group.enter();
            m_client->requestArticleInformationForPublisherAPIIdentifier(
                publisher, article, [self, group, article, current, createArticle, createUpload](VTLQMAPIResultCode code, const VTLQMAPIArticlePtr&) {
                    if (current()) {
                        if (code == kVTLQMAPIResultNotFound)
                            createArticle(article);
                        else if (code == kVTLQMAPIResultSuccess)
                            createUpload(article);
                        else
                            self->cancelJobWithCode(code);
                    }
                    group.leave();
                });
        }
        // The files, whatever happens to the requests.
        group.enter();
        VTLManagedDispatchQueue::globalQueue().enqueueBlock([group, uploader, description, article, basePath](VTLManagedDispatchQueue&) {
            VTLQMAPIUploader::FileMapping mapping;
            description->iterateOverFilesForArticleIdentifier(article, basePath, [&mapping](const QString& file, const QString& logical) {
                if (!file.isEmpty() && !logical.isEmpty())
                    mapping << qMakePair(logical, QUrl::fromLocalFile(file));
            });
            uploader->registerFileMapping(mapping, article);
            group.leave();
        });
    }
}

void VTLQMAPIPublicationWindowController::addSharedAssetFilesToUploader(const std::shared_ptr<VTLQMAPIUploader>& uploader,
                                                                        const QString& basePath, const VTLDispatchGroup& group)
{
    const QString shared = VTLHTMLBundleExporterIssueDescription::sharedAssetsPathForBasePath(basePath);
    const QFileInfo folder(shared);
    if (!folder.isDir() || folder.isSymLink() || QDir(shared).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        return;
    const quint64 job = m_job;
    const QPointer<VTLQMAPIPublicationWindowController> self(this);
    group.enter();
    m_client->createPublisherSharedAssetsUploadWithPublisherAPIIdentifier(
        m_selectedPublisherAPIIdentifier, [self, job, group, uploader](VTLQMAPIResultCode code, const VTLQMAPIUploadPtr& upload) {
            if (self && self->m_job == job && !self->m_uploadCancelled) {
                if (code == kVTLQMAPIResultSuccess && upload)
                    uploader->registerAPIUpload(upload, kVTLQMAPIUploaderSharedAssetsIdentifier);
                else
                    self->cancelJobWithCode(code == kVTLQMAPIResultSuccess ? kVTLQMAPIResultUnexpectedResponse : code);
            }
            group.leave();
        });
    group.enter();
    const auto description = m_issueDescription;
    VTLManagedDispatchQueue::globalQueue().enqueueBlock([group, uploader, description, basePath](VTLManagedDispatchQueue&) {
        VTLQMAPIUploader::FileMapping mapping;
        description->iterateOverFilesForSharedAssetsFolderAtBasePath(basePath, [&mapping](const QString& file, const QString& logical) {
            if (!file.isEmpty() && !logical.isEmpty())
                mapping << qMakePair(logical, QUrl::fromLocalFile(file));
        });
        uploader->registerFileMapping(mapping, kVTLQMAPIUploaderSharedAssetsIdentifier);
        group.leave();
    });
}

void VTLQMAPIPublicationWindowController::runUploader(const std::shared_ptr<VTLQMAPIUploader>& uploader)
{
    if (!uploader)
        return presentError(VTLError::apiPublisherUploadInternalError(), [this] { cleanExport(); });
    if (m_progressWindowController) {
        m_progressWindowController->setDeterminate(true);
        m_progressWindowController->setProgress(0);
    }
    uploader->setCancelsImmediatelyOnError(true);
    const qint64 articles = m_issueDescription ? m_issueDescription->orderedArticleIdentifiers().size() : 0;
    const quint64 job = m_job;
    const QPointer<VTLQMAPIPublicationWindowController> self(this);
    auto alive = [self, job] { return self && self->m_job == job; };
    uploader->run(
        [alive, self, articles](VTLQMAPIUploader&, qint64 finished, double fraction) {
            VTLDispatchQueue::main().async([alive, self, articles, finished, fraction] {
                if (!alive() || !self->m_progressWindowController)
                    return;
                if (!self->m_sharedAssetsBegan) {
                    const QString text = VTLLocalizedFormat(QStringLiteral("UploadingFmt"), kPublishTable,
                                                            {qlonglong(std::min<qint64>(finished + 1, articles)), qlonglong(articles)});
                    self->m_progressWindowController->setTitle(text);
                    self->m_progressWindowController->setProgressText(text);
                }
                self->m_progressWindowController->setProgress(fraction);
            });
        },
        [alive, self](VTLQMAPIUploader&, const VTLQMAPIUploader::FileMapping&) {
            VTLDispatchQueue::main().async([alive, self] {
                if (!alive())
                    return;
                self->m_sharedAssetsBegan = true;
                if (self->m_progressWindowController) {
                    self->m_progressWindowController->setTitle(publishText(QStringLiteral("UploadingSharedAssets")));
                    self->m_progressWindowController->setProgressText(publishText(QStringLiteral("UploadingSharedAssets")));
                }
            });
        },
        [alive, self, uploader](VTLQMAPIUploader&, bool, VTLErrorCollection&) {
            VTLDispatchQueue::main().async([alive, self, uploader] {
                if (alive())
                    self->runPostUploadTasksWithUploader(uploader);
            });
        });
}

void VTLQMAPIPublicationWindowController::runPostUploadTasksWithUploader(const std::shared_ptr<VTLQMAPIUploader>& uploader)
{
    if (uploader->isFailed()) {
        const QList<VTLError> errors = uploader->errorCollection().errors();
        return presentError(errors.isEmpty() ? VTLError::apiUploadGenericError() : errors.first(), [this] { cleanExport(); });
    }
    if (m_progressWindowController) {
        m_progressWindowController->setTitle(publishText(QStringLiteral("FinishingUploading")));
        m_progressWindowController->setProgressText(publishText(QStringLiteral("FinishingUploading")));
        m_progressWindowController->setDeterminate(true);
        m_progressWindowController->setProgress(0);
    }
    const QStringList articles = m_issueDescription ? m_issueDescription->orderedArticleIdentifiers() : QStringList();
    const QSet<QString> uploaded = uploader->successfullyUploadedIdentifiers();
    QVariantList items;
    for (int i = 0; i < articles.size(); ++i) {
        if (!uploaded.contains(articles.at(i)))
            continue;
        const VTLQMAPIUploadPtr upload = uploader->uploadForIdentifier(articles.at(i));
        items << QVariantMap{{kVTLQMAPIUploadCollectionCreatorDictItemIdentifierKey, upload ? upload->targetArticleIdentifier() : QString()},
                             {kVTLQMAPIUploadCollectionCreatorDictItemPositionKey, quint64(i + 1)}};
    }
    if (items.size() < 2)
        return finishUpload();
    m_collectionCreator = VTLQMAPIUploadCollectionCreator::create(items, m_client);
    const quint64 job = m_job;
    const QPointer<VTLQMAPIPublicationWindowController> self(this);
    m_collectionCreator->runCollectionCreationAtPublisherWithIdentifier(
        m_selectedPublisherAPIIdentifier, publishText(QStringLiteral("UntitledUploadCollectionName")), QString(), QString(),
        [self, job](VTLQMAPIUploadCollectionCreator&, bool success, VTLErrorCollection& errors) {
            if (!self || self->m_job != job)
                return;
            const QList<VTLError> list = errors.errors();
            // The creator goes once its report has been read.
            QTimer::singleShot(0, self, [self] {
                if (self)
                    self->m_collectionCreator.reset();
            });
            if (success)
                return self->finishUpload();
            self->presentError(list.isEmpty() ? VTLError::apiUploadGenericError() : list.first(), [self] {
                if (self)
                    self->cleanExport();
            });
        });
}

void VTLQMAPIPublicationWindowController::finishUpload()
{
    if (!m_progressWindowController)
        return cleanExport();
    const qsizetype articles = m_issueDescription ? m_issueDescription->orderedArticleIdentifiers().size() : 0;
    const QPointer<VTLQMAPIPublicationWindowController> self(this);
    m_progressWindowController->transformToResultsPanel(
        true, publishText(QStringLiteral("UploadArticlesUploadedSuccessfullyHeader")), QImage(),
        publishText(articles < 2 ? QStringLiteral("UploadArticlesUploadedSuccessfullyBodySingular")
                                 : QStringLiteral("UploadArticlesUploadedSuccessfullyBodyPlural")),
        publishText(QStringLiteral("UploadArticlesUploadedSuccessfullyButtonText")), [self] {
            if (!self)
                return;
            self->endProgressSheet();
            self->cleanExport();
        });
}

void VTLQMAPIPublicationWindowController::presentError(const VTLError& error, std::function<void()> followUp)
{
    if (!m_progressWindowController) {
        if (followUp)
            followUp();
        return;
    }
    const QPointer<VTLQMAPIPublicationWindowController> self(this);
    m_progressWindowController->transformToPresentError(error, [self, followUp] {
        if (!self)
            return;
        self->endProgressSheet();
        if (followUp)
            followUp();
    });
}

void VTLQMAPIPublicationWindowController::endProgressSheet()
{
    if (m_progressWindowController) {
        m_progressWindowController->close();
        m_progressWindowController->deleteLater();
    }
    m_progressWindowController = nullptr;
    updateCanUpload();
}

void VTLQMAPIPublicationWindowController::cleanExport()
{
    if (const auto document = std::dynamic_pointer_cast<VTLMagazineDocument>(m_document.lock()))
        VTLExportCleanTemporaryExport(*document);
}

void VTLQMAPIRegisterPublicationSheet()
{
    VTLQMAPIRegisterPublicationValueTransformers();
    VTLMainWindowSheetServicesShared().makePublicationSheet = [](const std::shared_ptr<VTLDocument>& document) {
        auto* sheet = new VTLQMAPIPublicationWindowController;
        sheet->setVtlDocument(document);
        return VTLMainWindowSheet{sheet, {}};
    };
}
