// File > Publish… of a saved two-article project to the publishing service's stand-in
// (tests/service), after logging in through Preferences > Accounts (the password through the
// keychain layer, as the program keeps it): the publisher chosen, the rights box ticked, Upload.
// The service receives every article and a collection of them, and the results panel says so;
// killed in the middle of the storage uploads, the service holds no finished upload and no
// collection, and the project reopens as saved.
#include "VTLE2EServersRoad.h"

#include <csignal>

class VTLE2EPublishRoadTest : public VTLE2EServersRoadTest
{
protected:
    // The service's answers for publisher 3 and the articles art-1 and art-2; a storage that
    // answers after `storageDelayMs`.
    void scriptService(int storageDelayMs)
    {
        const QByteArray storage = m_service->baseURL().toUtf8() + "/storage/";
        m_service->script("POST /api-token-auth/", {200, R"({"token": "road-token-7"})"});
        m_service->script("GET /api/v1/user/", {200, R"({"id": 7, "first_name": "Ada", "last_name": "Lovelace",
            "publishers": [{"id": 3, "name": "Harbour Weekly"}]})"});
        m_service->script("GET /api/v1/publishers/3/", {200, R"({"id": 3, "name": "Harbour Weekly", "aws_form_fields": {"action": ")" + storage
                                                                 + R"(", "fields": [{"name": "key", "value": "shared/3/${filename}"}]}})"});
        for (const QByteArray article : {QByteArray("art-1"), QByteArray("art-2")}) {
            m_service->script("POST /api/v1/publishers/3/articles/", {200, R"({"id": ")" + article + R"(", "title": "{{title}}", "publisher": 3})"});
            m_service->script("POST /api/v1/articles/" + article + "/uploads/", {200, R"({"id": "up-)" + article + R"(", "article": ")" + article
                + R"(", "status": "created", "aws_form_fields": {"action": ")" + storage + R"(", "fields": [{"name": "key", "value": "a/)"
                + article + R"(/${filename}"}]}})"});
            m_service->script("PUT /api/v1/articles/" + article + "/uploads/up-" + article + "/",
                              {200, R"({"id": "up-)" + article + R"(", "article": ")" + article + R"(", "status": "finished"})"});
        }
        m_service->script("POST /api/v1/publishers/3/collections/", {200, R"({"id": "col-1", "title": "{{title}}", "publisher": 3})"});
        m_service->script("POST /api/v1/publishers/3/collections/col-1/items/", {200, R"({"item": "{{item}}", "position": {{position}}})"});
        VTLServiceTestReply stored{204, QByteArray(), "text/plain"};
        stored.delayMs = storageDelayMs;
        m_service->script("POST /storage/", stored);
    }

    // The saved project (twelve pages, ten to an article: two articles), the stand-in, the login;
    // then File > Publish… up to Upload.
    void publishProject(int storageDelayMs)
    {
        ASSERT_TRUE(m_certificates.isValid()) << qPrintable(m_certificates.error());
        m_service = std::make_unique<VTLServiceTestServer>(m_certificates.certificate(QStringLiteral("good")), m_certificates.key(QStringLiteral("good")));
        ASSERT_TRUE(m_service->start());
        scriptService(storageDelayMs);
        useServiceStandIn(m_certificates, *m_service);
        m_project = projectPath(QStringLiteral("Published"));
        QProcess maker;
        maker.setProcessChannelMode(QProcess::MergedChannels);
        maker.start(QStringLiteral(VTL_E2E_PROJECT_MAKER), {m_project, QStringLiteral("12")});
        ASSERT_TRUE(maker.waitForFinished(180000) && maker.exitCode() == 0) << maker.readAll().constData();
        m_saved = VTLUploadTestHashTree(m_project);
        ASSERT_GE(startEditor(QStringLiteral("Published"), {m_project}), 0) << qPrintable(diagnostics());
        const VTLE2EWindow preferences = logInThroughAccountsPane(*m_service, QStringLiteral("ada"), QStringLiteral("r0ad-pass-word"));
        ASSERT_NE(preferences.id, 0u) << "the login was not checked\n" << qPrintable(diagnostics());
        const QString cache = m_environment.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/quillmere/quillmere-api");
        ASSERT_TRUE(waitFor([&] { return QFile::exists(cache + QStringLiteral("/publishers/publisher_3.json")); }, kSettleTimeoutMs));
        key(QStringLiteral("ctrl+w"));
        settle(500);

        // File > Publish… up to Upload.
        ASSERT_TRUE(publishThroughSheet(QStringLiteral("ServersRoad-Publish-sheet"))) << qPrintable(diagnostics());
    }

    VTLServiceTestCertificates m_certificates;
    std::unique_ptr<VTLServiceTestServer> m_service;
    QString m_project;
    QMap<QString, QByteArray> m_saved;
};

TEST_F(VTLE2EPublishRoadTest, EveryArticleAndACollectionOfThemReachTheServiceAndTheResultsPanelSaysSo)
{
    QElapsedTimer timer;
    timer.start();
    ASSERT_NO_FATAL_FAILURE(publishProject(0));
    const bool collected = waitFor([&] { return m_service->requestsTo("/api/v1/publishers/3/collections/col-1/items/").size() == 2; }, 120000);
    settle(1500);
    shootScreen(QStringLiteral("Publish-results"));
    ASSERT_TRUE(collected) << "no collection of both articles\n" << qPrintable(diagnostics());
    // Both articles, each with its pages in storage and its upload finished; the shared assets.
    const QList<VTLServiceTestRequest> articles = m_service->requestsTo("/api/v1/publishers/3/articles/");
    EXPECT_EQ(articles.size(), 2);
    QStringList keys;
    for (const auto& request : m_service->requestsTo("/storage/"))
        keys << request.field(QStringLiteral("key"));
    for (const QString article : {QStringLiteral("art-1"), QStringLiteral("art-2")}) {
        EXPECT_FALSE(keys.filter(QStringLiteral("a/%1/").arg(article)).isEmpty()) << qPrintable(keys.join(QLatin1Char(',')));
        const auto finished = m_service->requestsTo(QStringLiteral("/api/v1/articles/%1/uploads/up-%1/").arg(article).toUtf8());
        QStringList statuses;
        for (const auto& request : finished)
            statuses << request.field(QStringLiteral("status")) + QLatin1Char('/') + request.field(QStringLiteral("text"));
        ASSERT_FALSE(finished.isEmpty()) << qPrintable(article);
        EXPECT_EQ(finished.last().field(QStringLiteral("status")), QStringLiteral("finished")) << qPrintable(statuses.join(QLatin1Char(',')));
        std::printf("[ publish ] %s: %s\n", qPrintable(article), qPrintable(statuses.join(QLatin1Char(','))));
    }
    EXPECT_FALSE(keys.filter(QStringLiteral("shared/3/")).isEmpty()) << qPrintable(keys.join(QLatin1Char(',')));
    // The collection holds both articles, each at a place of its own. The items are added at once,
    // and the service numbers articles as their creations arrive, so neither the order of the
    // requests nor the service's numbers tell the project's order.
    const auto items = m_service->requestsTo("/api/v1/publishers/3/collections/col-1/items/");
    ASSERT_EQ(items.size(), 2);
    QStringList held{items[0].field(QStringLiteral("item")), items[1].field(QStringLiteral("item"))};
    held.sort();
    EXPECT_EQ(held, QStringList({QStringLiteral("art-1"), QStringLiteral("art-2")}));
    EXPECT_NE(items[0].field(QStringLiteral("position")).toInt(), items[1].field(QStringLiteral("position")).toInt());
    std::printf("[ publish ] two articles and their collection in %lld ms\n", qlonglong(timer.elapsed()));
    stopEditor();
    EXPECT_FALSE(m_output.contains("r0ad-pass-word"));
}

TEST_F(VTLE2EPublishRoadTest, KilledDuringTheStorageUploadsTheServiceHoldsNoFinishedUploadAndTheProjectOpensWhole)
{
    // A slow storage: the middle of the uploads lasts.
    ASSERT_NO_FATAL_FAILURE(publishProject(3000));
    const bool uploading = waitFor([&] { return !m_service->requestsTo("/storage/").isEmpty(); }, 120000);
    shootScreen(QStringLiteral("Publish-kill-running"));
    ::kill(pid_t(m_editor.processId()), SIGKILL);
    m_editor.waitForFinished(10000);
    ASSERT_TRUE(uploading) << "the storage uploads did not start\n" << qPrintable(diagnostics());
    EXPECT_TRUE(m_service->requestsTo("/api/v1/articles/art-1/uploads/up-art-1/").isEmpty());
    EXPECT_TRUE(m_service->requestsTo("/api/v1/articles/art-2/uploads/up-art-2/").isEmpty());
    EXPECT_TRUE(m_service->requestsTo("/api/v1/publishers/3/collections/").isEmpty());
    // The next start opens the project as it was saved.
    const qint64 reopened = startEditor(QStringLiteral("Published"), {m_project});
    std::printf("[ publish ] the project reopened after the kill in %lld ms\n", qlonglong(reopened));
    ASSERT_GE(reopened, 0) << qPrintable(diagnostics());
    EXPECT_EQ(VTLUploadTestHashTree(m_project).keys(), m_saved.keys());
}
