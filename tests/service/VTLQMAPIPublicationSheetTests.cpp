// The publish sheet against the test server: choosing and enabling, a whole publication of an
// export of three articles with shared assets, and the failures the user meets. The project's
// export is a stand-in that writes a known export, so every file sent can be checked.
#include "VTLServiceTestFixture.h"

#include "service/VTLQMAPIPublicationWindowController.h"
#include "service/VTLQMAPIPublishSheetViews.h"
#include "service/VTLQMAPIPublisher.h"
#include "service/VTLQMAPIUser.h"

#include "assets/VTLAssetServices.h"
#include "content/VTLContentElement.h"
#include "export/VTLExportDocumentExporter.h"
#include "foundation/VTLError.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLValueTransformer.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLMagazineDocumentExport.h"
#include "platform/VTLCommandRouter.h"
#include "text/VTLContentTextFlowLayout.h"
#include "text/VTLTextClasses.h"
#include "ui/VTLProgressWindowController.h"
#include "ui/VTLTextFields.h"
#include "web/VTLWebForeignContentRenderer.h"

#include "common/VTLTestSupport.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace {

// Writes an export laid out by article: issue.json, pages/<article>/…, images/<article>/…, and
// shared-assets/ (unless told not to).
class StandInExporter : public VTLMagazineDocumentExporter
{
public:
    // Runs to its end inside the call: the tree is written, then finished is called with the
    // errors before the method returns. The export is on disk even when errors are reported, which
    // is what lets a test continue past them.
    bool exportRoot(const std::shared_ptr<VTLModelObject>&, const VTLMagazineDocumentExportRequest& request, Finished finished) override
    {
        ++runs;
        // Kept so that a test can check that the sheet asked for the export meant for the service.
        serviceTarget = request.attributes.value(QStringLiteral("VTLHTMLExporterTargetIsQuillmerePlatform")).toBool();
        const QDir root(request.destination.toLocalFile());
        QDir().mkpath(root.path());
        QJsonArray identifiers;
        QJsonObject properties;
        // The order of this list becomes the order of articleIdentifiers, and so the issue order.
        // An empty title is written as an empty string, which is how the untitled case gets its
        // export.
        for (const auto& [identifier, title] : articles) {
            identifiers.append(identifier);
            properties.insert(identifier, QJsonObject{{QStringLiteral("title"), title}});
            // An identifier such as "../escape" would lead out of the pages and images folders. It
            // is still listed in issue.json, for the sheet to judge, but gets no files here.
            if (!identifier.contains(QLatin1Char('/'))) {
                write(root.filePath(QStringLiteral("pages/%1/page-1.html").arg(identifier)), "<p>" + identifier.toUtf8() + "</p>");
                write(root.filePath(QStringLiteral("images/%1/photo.jpg").arg(identifier)), QByteArray(3000, 'j'));
            }
        }
        if (withSharedAssets)
            write(root.filePath(QStringLiteral("shared-assets/css/issue.css")), "p { margin: 0 }");
        // The film goes into a folder that the loop above made when it wrote the photo, since
        // opening a file creates no folders. The first article therefore needs an identifier
        // without a slash.
        if (largeFileBytes > 0) {
            // Sparse: the disk holds none of it, every read of it is real.
            QFile film(root.filePath(QStringLiteral("images/%1/film.mp4").arg(articles.first().first)));
            if (!film.open(QIODevice::WriteOnly) || !film.resize(largeFileBytes))
                errors << VTLError::genericErrorWithReason(QStringLiteral("no large file"));
        }
        write(root.filePath(QStringLiteral("issue.json")),
              QJsonDocument(QJsonObject{{QStringLiteral("articleIdentifiers"), identifiers},
                                        {QStringLiteral("articleProperties"), properties}})
                  .toJson());
        // Called last, when issue.json and all the files it describes are in place, because the
        // receiver may read the folder at once.
        finished(errors);
        return true;
    }
    static void write(const QString& path, const QByteArray& data)
    {
        // Creates the missing parent folders first, so callers can name nested paths in any order.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(data);
    }
    // Pairs of identifier and title, which tests may change before they press Upload. Each plain
    // identifier yields a page and a photo, so the default three give six files, and seven with
    // the shared style sheet.
    QList<QPair<QString, QString>> articles{{"art-a", "Alpha"}, {"art-b", "Beta"}, {"art-c", "Gamma"}};
    bool withSharedAssets = true;
    qint64 largeFileBytes = 0;  // > 0: the first article holds a file of this size
    QList<VTLError> errors;  // what the run reports besides the export it made
    bool serviceTarget = false;
    int runs = 0;
};

} // namespace

class VTLQMAPIPublicationSheetTest : public VTLServiceLoggedInTest
{
protected:
    void SetUp() override
    {
        // Goes first, because the server and the manager used below come from the base fixture.
        VTLServiceLoggedInTest::SetUp();
        // What the application registers at start-up, before any project is made.
        VTLAssetsRegister();
        VTLDocumentRegisterClasses();
        VTLTextRegisterClasses();
        VTLContentRegisterClasses();
        VTLContentTextFlowRegister();
        // Set before the project is made, so that its working storage lands in the test's own
        // folder.
        VTLDocumentSetActiveDocumentStorageBaseOverride(folderPath() + QStringLiteral("/active"));
        project = std::dynamic_pointer_cast<VTLMagazineDocument>(documents.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
        ASSERT_TRUE(project);
        exporter = std::make_shared<StandInExporter>();
        VTLMagazineDocumentSetExporter(exporter);
        VTLQMAPIRegisterPublicationSheet();
        // The user and the publishers the client has cached.
        m_server->script("GET /api/v1/user/", {200, userReply(7, QStringLiteral("Ada"), QString(), QString(), {5, 6})});
        m_server->script("GET /api/v1/publishers/5/", {200, publisherReply(5, QStringLiteral("Daily Planet"), QString())});
        m_server->script("GET /api/v1/publishers/6/", {200, publisherReply(6, QStringLiteral("Gazette"), QString())});
        // Each request is waited for before the next one starts, so the user and both publishers
        // have been answered before a test opens the sheet.
        runAndWait([&](auto done) { m_manager->requestUserInformation([done](qint64 c, const auto&) { done(c); }); });
        for (qint64 publisher : {5, 6})
            runAndWait([&](auto done) {
                m_manager->requestPublisherInformationForPublisherAPIIdentifier(publisher, [done](qint64 c, const auto&) { done(c); });
            });
        // Forgets the requests made while filling the cache, so that a test finds only those of
        // its own publication.
        m_server->clearRequests();
    }
    void TearDown() override
    {
        // The exporter is set globally, not per project, so it has to be taken back or the next
        // test would inherit it.
        VTLMagazineDocumentSetExporter(nullptr);
        project.reset();
        VTLServiceLoggedInTest::TearDown();
    }

    // The service's answers to a publication of the stand-in's articles.
    void scriptService(const QList<VTLServiceTestReply>& storage = {{204, QByteArray(), "text/plain"}})
    {
        // Drops the answers scripted by SetUp, and any from an earlier round of a looping test.
        // Changes for a single case must therefore come after this call.
        m_server->clearScript();
        // The publisher's reply carries the upload form for the shared assets. With its key
        // pattern, shared-assets/css/issue.css is stored as shared/5/css/issue.css.
        m_server->script("GET /api/v1/publishers/5/",
                         {200, QStringLiteral(R"({"id": 5, "name": "Daily Planet", "aws_form_fields": {"action": "%1/storage/",
                              "fields": [{"name": "key", "value": "shared/5/${filename}"}]}})")
                                   .arg(m_server->baseURL())
                                   .toUtf8()});
        int n = 0;
        // The three creation replies wait on one path and are handed out in turn. An article gets
        // s-1, s-2 or s-3 by the order in which its request arrives, not by its title.
        for (const char* article : {"s-1", "s-2", "s-3"}) {
            ++n;
            m_server->script("POST /api/v1/publishers/5/articles/",
                             {200, QStringLiteral(R"({"id": "%1", "title": "T", "publisher": 5})").arg(article).toUtf8()});
            // Each article has its own form, whose key pattern begins with its identifier. For the
            // article that became s-1, pages/art-a/page-1.html is stored as
            // a/s-1/pages/page-1.html: the export's identifier drops out of the path.
            m_server->script("POST /api/v1/articles/" + QByteArray(article) + "/uploads/",
                             {200, QStringLiteral(R"({"id": "u-%1", "article": "%2", "status": "created",
                                  "aws_form_fields": {"action": "%3/storage/", "fields": [{"name": "key", "value": "a/%2/${filename}"}]}})")
                                       .arg(n)
                                       .arg(article)
                                       .arg(m_server->baseURL())
                                       .toUtf8()});
            // The answer to closing an upload. The counter keeps the pair together: u-2 belongs to
            // s-2, and its path names both.
            m_server->script("PUT /api/v1/articles/" + QByteArray(article) + "/uploads/u-" + QByteArray::number(n) + "/",
                             {200, QStringLiteral(R"({"id": "u-%1", "article": "%2", "status": "finished"})").arg(n).arg(article).toUtf8()});
        }
        // Several replies are given out one after the other; the single default one serves all
        // seven files.
        for (const auto& reply : storage)
            m_server->script("POST /storage/", reply);
        m_server->script("POST /api/v1/publishers/5/collections/", {200, R"({"id": "col-1", "title": "Untitled Issue", "slug": "c"})"});
        m_server->script("POST /api/v1/publishers/5/collections/col-1/items/", {200, R"({"item": "{{item}}"})"});
    }

    VTLQMAPIPublicationWindowController* openSheet()
    {
        // The sheet is kept in a member because choose and publish work on it. Opening another one
        // destroys the one before.
        sheet = std::make_unique<VTLQMAPIPublicationWindowController>(m_manager.get());
        sheet->setVtlDocument(project);
        sheet->show();
        return sheet.get();
    }
    // Passing false for tick leaves the checkbox as it is, for tests that set it another way. The
    // assertions end only this helper, not the test that called it, so a missing row also shows up
    // later in the test.
    void choose(const QString& publisherName, bool tick = true)
    {
        auto* list = sheet->findChild<QListWidget*>(QStringLiteral("sourceListView"));
        ASSERT_NE(list, nullptr);
        const auto found = list->findItems(publisherName, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        list->setCurrentItem(found.first());
        if (tick)
            sheet->findChild<QCheckBox*>(QStringLiteral("rightsCheckbox"))->setChecked(true);
    }
    // Presses Upload and waits for the results or an error on the progress sheet.
    VTLProgressWindowController* publish()
    {
        // A click on a disabled button does nothing, so a publisher must be chosen and the rights
        // ticked before this. Otherwise the wait below runs for its full 30 seconds.
        sheet->findChild<QPushButton*>(QStringLiteral("uploadButton"))->click();
        waitUntilDone([this] {
            auto* progress = sheet->progressWindowController();
            return progress && progress->isShowingResults();
        }, 30000);
        // Null if no progress window came up, which is why callers assert it first. Success and
        // failure both count as showing results; the header text tells them apart.
        return sheet->progressWindowController();
    }
    QString exportFolder() const
    {
        // Tests take this path before they dismiss the results, and afterwards check that the
        // folder itself has gone.
        return project->tempExportDirectoryURL().toLocalFile();
    }

    // Declared before the project and the sheet, so it is destroyed after both of them.
    VTLDocumentController documents;
    VTLMagazineDocumentPtr project;
    std::shared_ptr<StandInExporter> exporter;
    std::unique_ptr<VTLQMAPIPublicationWindowController> sheet;
};

// Without a login the sheet says so and leads to Preferences > Accounts; logged in, it says nothing.
class VTLQMAPIPublicationSheetLoginTest : public VTLServiceTest
{
};

TEST_F(VTLQMAPIPublicationSheetLoginTest, WithoutALoginTheSheetSaysSoAndLeadsToTheAccounts)
{
    auto manager = makeManager();
    ASSERT_FALSE(manager->isAuthenticated());
    VTLQMAPIPublicationWindowController loggedOut(manager.get());
    loggedOut.show();
    // The hint is part of the sheet in both states and only its visibility changes, so the
    // logged-in sheet below can look it up by the same name.
    auto* hint = loggedOut.findChild<QWidget*>(QStringLiteral("loginHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    auto* text = hint->findChild<QLabel*>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text().contains(QStringLiteral("Preferences > Accounts"))) << text->text().toStdString();
    // Leading the user to the accounts also closes the sheet.
    hint->findChild<QPushButton*>(QStringLiteral("openAccountsButton"))->click();
    EXPECT_FALSE(loggedOut.isVisible());

    // The same manager is logged in, but a second sheet is made: the test covers what a sheet
    // shows when it opens, not a change while one is open.
    logIn(*manager);
    VTLQMAPIPublicationWindowController loggedIn(manager.get());
    loggedIn.show();
    EXPECT_FALSE(loggedIn.findChild<QWidget*>(QStringLiteral("loginHint"))->isVisible());
}

TEST_F(VTLQMAPIPublicationSheetTest, UploadIsAllowedOnlyWithAPublisherAndTheRightsConfirmed)
{
    openSheet();
    auto* list = sheet->findChild<QListWidget*>(QStringLiteral("sourceListView"));
    ASSERT_NE(list, nullptr);
    // One row for each publisher that SetUp had the client fetch.
    EXPECT_EQ(list->count(), 2);
    auto* upload = sheet->findChild<QPushButton*>(QStringLiteral("uploadButton"));
    auto* rights = sheet->findChild<QCheckBox*>(QStringLiteral("rightsCheckbox"));
    auto* rightsText = sheet->findChild<VTLClickableTextField*>(QStringLiteral("rightsTextField"));
    EXPECT_FALSE(sheet->canUpload());
    // The text toggles the checkbox as the box itself does, whichever comes first.
    QTest::mouseClick(rightsText, Qt::LeftButton);
    EXPECT_TRUE(rights->isChecked());
    EXPECT_FALSE(sheet->canUpload());
    // The rights are left as the click on the text set them, so the choice of publisher is the
    // only thing that changes. Uploading becomes possible with it, which shows that both
    // conditions are needed.
    choose(QStringLiteral("Gazette"), false);
    EXPECT_TRUE(sheet->canUpload());
    EXPECT_TRUE(upload->isEnabled());
    EXPECT_EQ(sheet->selectedPublisherAPIIdentifier(), 6);
    // The publisher stays selected, so withdrawing the rights alone must disable the button again.
    QTest::mouseClick(rightsText, Qt::LeftButton);
    EXPECT_FALSE(sheet->canUpload());
    EXPECT_FALSE(upload->isEnabled());
    // Only when the variable names a folder is a picture of the sheet saved there, for looking at
    // by eye. The rights are ticked first so that it shows the enabled button.
    if (const char* dir = std::getenv("VTL_UI_LOOK_DIR")) {
        rights->setChecked(true);
        sheet->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/publish-sheet.png"));
    }
    // Pressing Upload while it is not allowed does nothing.
    rights->setChecked(false);
    // Called directly, because a click on the disabled button would never reach the handler. This
    // tests the handler's own check: no progress window may appear.
    sheet->uploadButtonPressed();
    EXPECT_EQ(sheet->progressWindowController(), nullptr);
}

TEST_F(VTLQMAPIPublicationSheetTest, APublicationSendsEveryFileOnceGathersTheArticlesInIssueOrderAndRemovesTheExport)
{
    scriptService();
    openSheet();
    choose(QStringLiteral("Daily Planet"));
    VTLProgressWindowController* progress = publish();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->resultHeaderText(), VTLLocalizedString(QStringLiteral("UploadArticlesUploadedSuccessfullyHeader"), QStringLiteral("APILocalizable")));
    // Three articles call for the plural text; the test with a single article expects the singular
    // one.
    EXPECT_EQ(progress->resultBodyText(), VTLLocalizedString(QStringLiteral("UploadArticlesUploadedSuccessfullyBodyPlural"), QStringLiteral("APILocalizable")));
    EXPECT_TRUE(exporter->serviceTarget);

    // Every file once, under its upload's key with identical bytes; storage without the token.
    QStringList keys;
    for (const auto& request : m_server->requestsTo("/storage/")) {
        keys << request.field(QStringLiteral("key"));
        EXPECT_FALSE(request.headers.contains("authorization"));
    }
    // Files may arrive in any order, so the keys are sorted before they are compared. Comparing
    // lists, not sets, makes a file sent twice fail as well as a missing one. All articles have
    // the same file names, so it does not matter which of them became s-1.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"a/s-1/images/photo.jpg", "a/s-1/pages/page-1.html", "a/s-2/images/photo.jpg",
                                 "a/s-2/pages/page-1.html", "a/s-3/images/photo.jpg", "a/s-3/pages/page-1.html",
                                 "shared/5/css/issue.css"}))
        << qPrintable(keys.join(QLatin1Char(',')));
    // The articles were made with their titles; the collection lists them at 1, 2, 3 in issue order.
    QStringList titles;
    for (const auto& request : m_server->requestsTo("/api/v1/publishers/5/articles/"))
        titles << request.field(QStringLiteral("title"));
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"Alpha", "Beta", "Gamma"}));
    QMap<QString, QString> positions;
    for (const auto& request : m_server->requestsTo("/api/v1/publishers/5/collections/col-1/items/"))
        positions.insert(request.field(QStringLiteral("item")), request.field(QStringLiteral("position")));
    // The map is keyed by item, so an article added twice would leave fewer than three entries.
    EXPECT_EQ(positions.size(), 3);
    // Iterating a QMap yields its values, so the set holds the positions. Three items on three
    // different positions leave no gap and no position used twice.
    EXPECT_EQ(QSet<QString>(positions.begin(), positions.end()), (QSet<QString>{"1", "2", "3"}));

    // Done removes the export.
    const QString folder = exportFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(folder));
    auto* done = progress->findChild<QPushButton*>(QStringLiteral("resultsButton"));
    // If the button has no such name, a visible one on the results page is taken instead.
    if (!done)
        for (auto* button : progress->findChildren<QPushButton*>())
            if (button->isVisible())
                done = button;
    ASSERT_NE(done, nullptr);
    done->click();
    // The folder is waited for, as it need not be gone by the time the click returns.
    waitUntilDone([&] { return !QFileInfo::exists(folder); });
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(sheet->progressWindowController(), nullptr);
}

TEST_F(VTLQMAPIPublicationSheetTest, FailuresShowTheirFirstErrorAndSendNothingMoreThanTheyMust)
{
    // The storage's normal answer, success with an empty body. The cases below capture a copy of
    // it.
    const VTLServiceTestReply stored{204, QByteArray(), "text/plain"};
    // Checks of the export before anything is created.
    VTLError notPublishable(kVTLErrorDomain, kVTLErrorAPIPublisherUploadInternalErrorCode,
                            {{kVTLLocalizedDescriptionKey, VTLLocalizedString(QStringLiteral("UploadErrorIssueNotPublishableDescription"),
                                                                              QStringLiteral("APILocalizable"))}});
    // One failure: arrange changes the script or the export, shown is the error whose description
    // must become the header, and the flags tell how far the publication may get.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        VTLError shown;
        // Whether a creation request was sent, not whether it succeeded. The refused case is
        // therefore true, though the service answers 403.
        bool articlesCreated;
        bool filesSent;
    };
    const QList<Case> cases{
        {"publisher not found",
         [this] { m_server->scriptOnly("GET /api/v1/publishers/5/", {404, "{}"}); },
         VTLError::apiPublisherNotFoundErrorWithPublisherName(QStringLiteral("Daily Planet"), uint64_t(5)), false, false},
        {"untitled article", [this] { exporter->articles[1].second = QString(); }, notPublishable, false, false},
        {"identifier that is not a folder name",
         [this] { exporter->articles[2].first = QStringLiteral("../escape"); }, notPublishable, false, false},
        {"article creation refused",
         [this] { m_server->scriptOnly("POST /api/v1/publishers/5/articles/", {403, "{}"}); },
         VTLError::apiPublisherUploadNotAllowedErrorWithPublisherName(QStringLiteral("Daily Planet"), uint64_t(5)), true, false},
        {"storage 500 on the fifth file",
         [this, stored] {
             // Replaces the default answer and then queues five more. Replies one to four are 204,
             // the fifth is 500 and the sixth is 204 again, so the failure comes in the middle of
             // the transfer.
             m_server->scriptOnly("POST /storage/", stored);
             for (const auto& reply : QList<VTLServiceTestReply>{stored, stored, stored, {500, "<Error/>", "application/xml"}, stored})
                 m_server->script("POST /storage/", reply);
         },
         VTLError::apiPublisherUploadInternalError(), true, true},
        // Last: the shortened time-out stays for the rest of the test.
        {"storage time-out",
         [this, stored] {
             // The server takes this request and never replies, so only the client's own time-out
             // can end it. The first file is stored and the second one hangs, which puts the
             // failure after some files were sent.
             VTLServiceTestReply silent;
             silent.noAnswer = true;
             m_server->scriptOnly("POST /storage/", stored);
             m_server->script("POST /storage/", silent);
             m_manager->setStorageTimeoutSeconds(0.5);
         },
         VTLError::apiPublisherUploadTimeoutError(), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two of the cases change the articles, so each round starts from the full list again.
        exporter->articles = {{"art-a", "Alpha"}, {"art-b", "Beta"}, {"art-c", "Gamma"}};
        m_server->clearScript();
        scriptService();
        // Has to follow scriptService, which clears the script and would wipe out the case's own
        // answers.
        c.arrange();
        m_server->clearRequests();
        openSheet();
        choose(QStringLiteral("Daily Planet"));
        VTLProgressWindowController* progress = publish();
        ASSERT_NE(progress, nullptr);
        EXPECT_EQ(progress->resultHeaderText(), c.shown.localizedDescription());
        // This case blanks the title at index 1, which belongs to art-b.
        if (QByteArray(c.name) == "untitled article") {
            // The reason names the article.
            EXPECT_TRUE(progress->resultBodyText().contains(QStringLiteral("art-b"))) << qPrintable(progress->resultBodyText());
        }
        EXPECT_EQ(!m_server->requestsTo("/api/v1/publishers/5/articles/").isEmpty(), c.articlesCreated);
        const int sent = m_server->requestsTo("/storage/").size();
        EXPECT_EQ(sent > 0, c.filesSent);
        // The export holds seven files, so this leaves room for at most one repeated request after
        // a failure.
        EXPECT_LE(sent, 8);
        const QString folder = exportFolder();
        // Presses whatever button the error page shows, since its name does not matter here.
        for (auto* button : progress->findChildren<QPushButton*>())
            if (button->isVisible())
                button->click();
        // The sheet letting go of its progress window marks the end of the dismissal; only then is
        // the folder checked. An empty path passes too, for a failure that left no export folder
        // to name.
        waitUntilDone([&] { return sheet->progressWindowController() == nullptr; });
        // Dismissing the error removes the export.
        EXPECT_FALSE(!folder.isEmpty() && QFileInfo::exists(folder)) << "the export stays after the error";
        sheet.reset();
    }
}

TEST_F(VTLQMAPIPublicationSheetTest, TheProjectsOwnExportWithTheServicesTemplateIsPublishedArticleByArticle)
{
    // The editor's own export of a new project ("Hello!": one article).
    VTLMagazineDocumentSetExporter(nullptr);
    VTLExportRegisterDocumentExporter();
    VTLWebForeignContentRenderer::setHelperProgramPath(QStringLiteral(VTL_RENDER_HELPER_PATH));
    scriptService();
    m_server->script("POST /api/v1/publishers/5/articles/", {200, R"({"id": "s-1", "title": "T", "publisher": 5})"});
    openSheet();
    choose(QStringLiteral("Daily Planet"));
    // The publish helper is not used, because a real export may stop at the error panel and never
    // show results by itself. The wait ends on either, and looks the panel up afresh each time
    // since it may not exist yet.
    sheet->findChild<QPushButton*>(QStringLiteral("uploadButton"))->click();
    QDialog* panel = nullptr;
    waitUntilDone([&] {
        panel = sheet->findChild<QDialog*>(QStringLiteral("VTLQuillmereAPIUploadExportErrorPanel"));
        return (panel && panel->isVisible()) || (sheet->progressWindowController() && sheet->progressWindowController()->isShowingResults());
    }, 60000);
    if (panel && panel->isVisible()) {
        // The panel's texts go to the error output, so a failed run tells what the export
        // complained about.
        for (auto* label : panel->findChildren<QLabel*>())
            std::fprintf(stderr, "export error panel: %s\n", qPrintable(label->text()));
        // Records the failure without ending the test. The export is then continued, so the checks
        // below still report what was published.
        ADD_FAILURE() << "the export reported errors";
        panel->findChild<QPushButton*>(QStringLiteral("continueButton"))->click();
        waitUntilDone([&] { return sheet->progressWindowController() && sheet->progressWindowController()->isShowingResults(); }, 30000);
    }
    VTLProgressWindowController* progress = sheet->progressWindowController();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->resultBodyText(),
              VTLLocalizedString(QStringLiteral("UploadArticlesUploadedSuccessfullyBodySingular"), QStringLiteral("APILocalizable")))
        << qPrintable(progress->resultHeaderText() + QLatin1Char(' ') + progress->resultBodyText());
    QStringList keys;
    for (const auto& request : m_server->requestsTo("/storage/"))
        keys << request.field(QStringLiteral("key"));
    // A plain string filter matches anywhere in the key, which is enough for a folder. The
    // patterns further down are anchored at both ends and so demand the exact file name.
    EXPECT_FALSE(keys.filter(QStringLiteral("a/s-1/")).isEmpty()) << qPrintable(keys.join(QLatin1Char(',')));
    EXPECT_TRUE(keys.filter(QStringLiteral("issue.json")).isEmpty()) << "the description is not an article's file";
    // One article: no collection.
    EXPECT_TRUE(m_server->requestsTo("/api/v1/publishers/5/collections/").isEmpty());
    // The article's pages and thumbnails, its configuration and manifest, and the shared assets.
    EXPECT_FALSE(keys.filter(QRegularExpression(QStringLiteral("^a/s-1/pages/page0\\.htm$"))).isEmpty());
    EXPECT_FALSE(keys.filter(QRegularExpression(QStringLiteral("^a/s-1/thumbnails/p0\\.jpg$"))).isEmpty());
    EXPECT_FALSE(keys.filter(QStringLiteral("a/s-1/manifests/qm-manifest.json")).isEmpty());
    EXPECT_FALSE(keys.filter(QStringLiteral("shared/5/css/")).isEmpty());
}

TEST_F(VTLQMAPIPublicationSheetTest, TheExportsErrorsAskWhetherToGoOnAndStoppingSendsNothingMore)
{
    exporter->errors = {VTLError::genericErrorWithReason(QStringLiteral("A picture could not be scaled."))};
    for (const bool goOn : {false, true}) {
        SCOPED_TRACE(goOn ? "continue" : "stop");
        m_server->clearScript();
        scriptService();
        m_server->clearRequests();
        openSheet();
        choose(QStringLiteral("Daily Planet"));
        sheet->findChild<QPushButton*>(QStringLiteral("uploadButton"))->click();
        QDialog* panel = nullptr;
        waitUntilDone([&] {
            panel = sheet->findChild<QDialog*>(QStringLiteral("VTLQuillmereAPIUploadExportErrorPanel"));
            return panel && panel->isVisible();
        });
        ASSERT_TRUE(panel && panel->isVisible());
        // Taken while the question is open. The export must still exist at this point, because
        // continuing uploads from it.
        const QString folder = exportFolder();
        EXPECT_TRUE(QFileInfo::exists(folder));
        panel->findChild<QPushButton*>(goOn ? QStringLiteral("continueButton") : QStringLiteral("dontContinueButton"))->click();
        if (goOn) {
            waitUntilDone([&] { return sheet->progressWindowController() && sheet->progressWindowController()->isShowingResults(); }, 30000);
            ASSERT_NE(sheet->progressWindowController(), nullptr);
            EXPECT_EQ(sheet->progressWindowController()->resultHeaderText(),
                      VTLLocalizedString(QStringLiteral("UploadArticlesUploadedSuccessfullyHeader"), QStringLiteral("APILocalizable")));
            // Three articles with a page and a photo each, and one shared style sheet: 3 x 2 + 1 =
            // 7, the same as without errors.
            EXPECT_EQ(m_server->requestsTo("/storage/").size(), 7);
        } else {
            // The progress sheet closes without a message; nothing but the publisher check was sent.
            waitUntilDone([&] { return sheet->progressWindowController() == nullptr; });
            EXPECT_EQ(sheet->progressWindowController(), nullptr);
            EXPECT_FALSE(QFileInfo::exists(folder));
            // The requests were cleared before the sheet opened, so this covers the whole round.
            // Creating an article or sending a file after the stop would show up as another path.
            for (const auto& request : m_server->requests())
                EXPECT_EQ(request.path, QByteArray("/api/v1/publishers/5/")) << request.method.constData() << " " << request.path.constData();
        }
        // Destroys the sheet with its panel, so the next round's lookup by name cannot find the
        // old one.
        sheet.reset();
    }
}

TEST_F(VTLQMAPIPublicationSheetTest, LookingArticlesUpFirstUploadsIntoTheOnesTheServiceHasAndCreatesTheOthers)
{
    scriptService();
    // "art-a" exists at the service; the others are made with their own identifiers.
    m_server->scriptOnly("GET /api/v1/publishers/5/articles/art-a/", {200, R"({"id": "art-a", "title": "Alpha", "publisher": 5})"});
    // The existing article keeps its own identifier in the upload path and in the key pattern,
    // where a new one would get s-1 and so on. Its files can be told from the others by that.
    m_server->scriptOnly("POST /api/v1/articles/art-a/uploads/",
                         {200, QStringLiteral(R"({"id": "u-a", "article": "art-a", "status": "created",
                              "aws_form_fields": {"action": "%1/storage/", "fields": [{"name": "key", "value": "a/art-a/${filename}"}]}})")
                                   .arg(m_server->baseURL())
                                   .toUtf8()});
    m_server->scriptOnly("PUT /api/v1/articles/art-a/uploads/u-a/", {200, R"({"id": "u-a", "article": "art-a", "status": "finished"})"});
    openSheet();
    // Sheets create new articles unless told otherwise, as the tests above rely on. This has to be
    // set before Upload is pressed.
    sheet->setAlwaysCreatesNewArticles(false);
    choose(QStringLiteral("Daily Planet"));
    VTLProgressWindowController* progress = publish();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->resultHeaderText(),
              VTLLocalizedString(QStringLiteral("UploadArticlesUploadedSuccessfullyHeader"), QStringLiteral("APILocalizable")))
        << qPrintable(progress->resultBodyText());
    QStringList created;
    // A creation request names the article's own identifier in this mode. art-a must be missing
    // from the list, or the service would be asked to make it a second time.
    for (const auto& request : m_server->requestsTo("/api/v1/publishers/5/articles/"))
        created << request.field(QStringLiteral("id"));
    created.sort();
    EXPECT_EQ(created, (QStringList{"art-b", "art-c"}));
    QStringList keys;
    for (const auto& request : m_server->requestsTo("/storage/"))
        keys << request.field(QStringLiteral("key"));
    // The page and the photo of art-a, both sent into the article that was already there.
    EXPECT_EQ(keys.filter(QStringLiteral("a/art-a/")).size(), 2);
}

TEST_F(VTLQMAPIPublicationSheetTest, TheIssuesListsMenuAndTheArticleNameTransformer)
{
    openSheet();
    auto* issues = sheet->findChild<QListWidget*>(QStringLiteral("issuesCollectionView"));
    ASSERT_NE(issues, nullptr);
    // The caller owns the menu. It is deleted at the end of the test, before the sheet with its
    // list goes.
    std::unique_ptr<QMenu> menu(VTLQMAPIMakeUploadIssuesContextMenu(issues));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(),
              VTLLocalizedString(QStringLiteral("CreateNewIssueDuringPublishMenuTitle"), QStringLiteral("APILocalizable")));
    // The action is bound by name through the command router, so this checks the name that the
    // router will look up.
    EXPECT_EQ(VTLCommandRouter::shared()->boundActionName(menu->actions().first()), QStringLiteral("addNewIssue:"));

    const auto transformer = VTLValueTransformer::valueTransformerForName(QStringLiteral("VTLQMAPIPublicationAsArticlesNameValueTransformer"));
    ASSERT_TRUE(transformer);
    EXPECT_FALSE(transformer->allowsReverseTransformation());
    // The result is marked-up text, so the name has to be escaped. The tags in "<b>Spring</b>"
    // must appear as written and not turn the name bold.
    const QString shown = transformer->transformedValue(QStringLiteral("<b>Spring</b>")).toString();
    EXPECT_TRUE(shown.contains(QStringLiteral("&lt;b&gt;Spring&lt;/b&gt;"))) << qPrintable(shown);
    EXPECT_TRUE(shown.contains(QStringLiteral("13pt")));
    // A value that is no string gives an invalid variant rather than a text.
    EXPECT_FALSE(transformer->transformedValue(42).isValid());
}

TEST_F(VTLQMAPIPublicationSheetTest, PublisherRowsShowTheLogoOrForTheDefaultPublisherTheUsersAvatarBesideTheName)
{
    auto png = [](const QColor& color) { return VTLServiceTestPNG(color, QSize(80, 80)); };
    const QString logo = m_server->baseURL() + QStringLiteral("/media/logo.png");
    const QString avatar = m_server->baseURL() + QStringLiteral("/media/avatar.png");
    // Replaces the two publishers from SetUp with three that differ in their pictures: 5 has a
    // logo, 6 is the default publisher without one, and 8 has neither. Asking for them again
    // brings the cached data up to date.
    m_server->clearScript();
    m_server->script("GET /media/logo.png", {200, png(Qt::red), "image/png"});
    m_server->script("GET /media/avatar.png", {200, png(Qt::blue), "image/png"});
    m_server->script("GET /api/v1/user/", {200, userReply(7, QStringLiteral("Ada"), QString(), avatar, {5, 6, 8})});
    m_server->script("GET /api/v1/publishers/5/", {200, publisherReply(5, QStringLiteral("Logo"), logo)});
    m_server->script("GET /api/v1/publishers/6/", {200, R"({"id": 6, "name": "Own", "is_default": true})"});
    m_server->script("GET /api/v1/publishers/8/", {200, R"({"id": 8, "name": "Plain"})"});
    runAndWait([&](auto done) { m_manager->requestUserInformation([done](qint64 c, const auto&) { done(c); }); });
    for (qint64 publisher : {5, 6, 8})
        runAndWait([&](auto done) {
            m_manager->requestPublisherInformationForPublisherAPIIdentifier(publisher, [done](qint64 c, const auto&) { done(c); });
        });
    // The pictures are loaded apart from the replies that name them. The sheet is opened only when
    // both are held locally, so that the rows are painted with them.
    waitUntilDone([&] {
        return !m_manager->localImageForModelPropertyURLString(logo).isNull() && !m_manager->localImageForModelPropertyURLString(avatar).isNull();
    });
    openSheet();
    auto* list = sheet->findChild<VTLQMAPIUploadPublisherMagazineSourceListView*>(QStringLiteral("sourceListView"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    list->setCurrentRow(2);
    // Tall enough for all three rows, so none is scrolled out of the picture taken next.
    list->resize(220, 3 * VTLQMAPIUploadPublisherMagazineSourceListView::kPublisherRowHeight + 10);
    const QImage rows = list->viewport()->grab().toImage();
    // Allows a difference of up to 7 in each channel, for the small shifts that scaling and
    // painting can cause.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 && std::abs(a.blue() - b.blue()) < 8;
    };
    // The leftmost light (text or ring) pixel of a row from `from` on.
    const auto firstTextX = [&](int row, int from) {
        const int top = row * VTLQMAPIUploadPublisherMagazineSourceListView::kPublisherRowHeight;
        // Goes column by column from the left, so the first hit is the leftmost one. Only the
        // middle of the row is searched, from 10 to 39 below its top. The test pictures are too
        // dark to count, as qGray gives 87 for pure red and 39 for pure blue; -1 means that
        // nothing light was found.
        for (int x = from; x < rows.width(); ++x)
            for (int y = top + 10; y < top + 40; ++y)
                if (qGray(rows.pixel(x, y)) > 200)
                    return x;
        return -1;
    };
    const int rowHeight = VTLQMAPIUploadPublisherMagazineSourceListView::kPublisherRowHeight;
    struct Row {
        int index;
        QColor picture;  // invalid: none
    };
    for (const Row& row : {Row{0, Qt::red}, Row{1, Qt::blue}, Row{2, QColor()}}) {
        SCOPED_TRACE(row.index);
        // A point inside the picture, 29 from the left and 25 below the top of the row.
        const QColor centre = rows.pixelColor(29, row.index * rowHeight + 25);
        if (row.picture.isValid()) {
            EXPECT_TRUE(near(centre, row.picture)) << qPrintable(centre.name());
            // The name starts beside the picture (the avatar's white ring ends before 50).
            EXPECT_GE(firstTextX(row.index, 50), VTLQMAPIUploadPublisherMagazineSourceListView::kImageLabelOffset);
        } else {
            // Without a picture the name moves to the left edge and leaves no empty space for one.
            EXPECT_LT(firstTextX(row.index, 0), 20);
        }
    }
    // Rows on the publisher colour, the selected one on the selection colours.
    EXPECT_TRUE(near(rows.pixelColor(rows.width() - 3, 25), VTLQMAPIMagazineSelectionListPublisherBackgroundColor()));
    // Taken 3 pixels from the right edge, away from picture and name, so that it shows the
    // background. Row 2 was selected above; row 0 gives the ordinary colour.
    const QColor selected = rows.pixelColor(rows.width() - 3, 2 * rowHeight + 25);
    EXPECT_TRUE(near(selected, VTLQMAPIMagazineSelectionListSelectedBackgroundColor())
                || near(selected, VTLQMAPIMagazineSelectionListSecondarySelectedBackgroundColor()))
        << qPrintable(selected.name());
    if (const char* dir = std::getenv("VTL_UI_LOOK_DIR"))
        rows.save(QString::fromLocal8Bit(dir) + QStringLiteral("/publish-publishers.png"));
}

TEST_F(VTLQMAPIPublicationSheetTest, AFileOfTwoHundredMegabytesIsPublishedWithoutBeingHeldInMemory)
{
    constexpr qint64 size = 200ll * 1024 * 1024;
    exporter->largeFileBytes = size;
    // With a single article, the film belongs to the one that the service calls s-1, which fixes
    // the key looked for below.
    exporter->articles = {{"art-a", "Alpha"}};
    scriptService();
    m_server->scriptOnly("POST /api/v1/publishers/5/articles/", {200, R"({"id": "s-1", "title": "T", "publisher": 5})"});
    // The sparse film reads as zeros throughout, so its checksum can be worked out without the
    // file. Adding the same block of 1 MB two hundred times keeps this from needing much memory
    // itself.
    QCryptographicHash zeros(QCryptographicHash::Sha256);
    const QByteArray block(1024 * 1024, '\0');
    for (qint64 done = 0; done < size; done += block.size())
        zeros.addData(block);
    // The transfer takes longer than this, and is never this long without progress: the time-out
    // counts from the last byte moved.
    m_manager->setStorageTimeoutSeconds(1.5);
    openSheet();
    choose(QStringLiteral("Daily Planet"));
    // The peak is measured from here.
    VTLTest::resetPeakResidentBytes();
    // Read after the script, the checksum and the sheet are done, so that their memory belongs to
    // the starting value and not to the growth.
    const qint64 before = VTLTest::peakResidentBytes();
    // A reading of 0 would mean that the peak cannot be measured, and the limit at the end would
    // prove nothing.
    ASSERT_GT(before, 0);
    QElapsedTimer took;
    took.start();
    VTLProgressWindowController* progress = publish();
    // Taken straight after the publication, before the checks below can add to the peak.
    const qint64 growth = VTLTest::peakResidentBytes() - before;
    std::fprintf(stderr, "published in %lld ms\n", took.elapsed());
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->resultHeaderText(), VTLLocalizedString(QStringLiteral("UploadArticlesUploadedSuccessfullyHeader"), QStringLiteral("APILocalizable")))
        << qPrintable(progress->resultBodyText());
    bool found = false;
    for (const auto& request : m_server->requestsTo("/storage/")) {
        if (request.field(QStringLiteral("key")) != QStringLiteral("a/s-1/images/film.mp4"))
            continue;
        // Without this flag the test would pass if the film had never been sent, as the loop would
        // skip every request.
        found = true;
        ASSERT_FALSE(request.parts.isEmpty());
        // The file is the last part of the form, after the fields. Its size is checked before the
        // checksum, so a cut-off transfer can be told from altered bytes.
        EXPECT_EQ(request.parts.last().size, size);
        EXPECT_EQ(request.parts.last().sha256, zeros.result());
    }
    EXPECT_TRUE(found);
    std::fprintf(stderr, "peak resident size grew by %lld MB\n", growth / (1024 * 1024));
    // The limit is under a third of the film's size, so holding the file in memory even once would
    // exceed it.
    EXPECT_LT(growth, 64ll * 1024 * 1024);
}
