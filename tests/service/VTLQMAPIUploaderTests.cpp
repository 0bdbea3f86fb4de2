// The uploader and the collection creator against the test server: files, statuses, order, the
// concurrency bound and every way a job can fail.
#include "VTLServiceTestFixture.h"

#include "service/VTLQMAPIUpload.h"
#include "service/VTLQMAPIUploadCollectionCreator.h"
#include "service/VTLQMAPIUploader.h"

#include "foundation/VTLError.h"
#include "foundation/VTLErrorCollection.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <atomic>
#include <mutex>
#include <optional>

namespace {

struct UploaderRun
{
    std::mutex mutex;
    QList<QPair<qint64, double>> progress;
    QStringList sharedAssetsBegins;
    std::atomic<bool> finished{false};
    bool failed = false;
    QList<VTLError> errors;
    int finishCalls = 0;
};

} // namespace

class VTLQMAPIUploaderTest : public VTLServiceLoggedInTest
{
protected:
    // An upload of article `article` at the service (or the shared assets: no article).
    VTLQMAPIUploadPtr serviceUpload(const QString& identifier, const QString& article) const
    {
        const QJsonObject fields{{QStringLiteral("action"), m_server->baseURL() + QStringLiteral("/storage/")},
                                 {QStringLiteral("fields"),
                                  QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("key")},
                                                         {QStringLiteral("value"), QStringLiteral("pub/%1/${filename}").arg(article.isEmpty() ? QStringLiteral("shared") : article)}}}}};
        auto upload = VTLQMAPIUpload::initWithRawAWSFieldsDictionary(fields);
        if (!article.isEmpty()) {
            upload->setValue(kVTLQMAPIUploadAPIIdentifierStringKey, identifier);
            upload->setValue(kVTLQMAPIUploadTargetArticleIdentifierKey, article);
            m_server->script("PUT /api/v1/articles/" + article.toUtf8() + "/uploads/" + identifier.toUtf8() + "/",
                             {200, QStringLiteral(R"({"id": "%1", "article": "%2", "status": "finished"})").arg(identifier, article).toUtf8()});
        }
        return upload;
    }

    // `count` files of a few bytes each under the article's folder.
    VTLQMAPIUploader::FileMapping files(const QString& article, int count) const
    {
        VTLQMAPIUploader::FileMapping mapping;
        QDir().mkpath(folderPath() + QLatin1Char('/') + article);
        for (int i = 0; i < count; ++i) {
            const QString logical = QStringLiteral("%1/page-%2.html").arg(article).arg(i);
            QFile file(folderPath() + QLatin1Char('/') + logical);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QStringLiteral("<p>%1</p>").arg(logical).toUtf8());
            mapping << qMakePair(logical, QUrl::fromLocalFile(file.fileName()));
        }
        return mapping;
    }

    void runAndWait(VTLQMAPIUploader& uploader, UploaderRun& run)
    {
        uploader.run(
            [&run](VTLQMAPIUploader&, qint64 finished, double fraction) {
                std::lock_guard<std::mutex> lock(run.mutex);
                run.progress << qMakePair(finished, fraction);
            },
            [&run](VTLQMAPIUploader&, const VTLQMAPIUploader::FileMapping& mapping) {
                std::lock_guard<std::mutex> lock(run.mutex);
                for (const auto& file : mapping)
                    run.sharedAssetsBegins << file.first;
            },
            [&run](VTLQMAPIUploader&, bool failed, VTLErrorCollection& errors) {
                std::lock_guard<std::mutex> lock(run.mutex);
                run.failed = failed;
                run.errors = errors.errors();
                ++run.finishCalls;
                run.finished = true;
            });
        waitUntilDone([&run] { return run.finished.load(); }, 30000);
    }

    // "PUT <upload> <status>" for every status request, in the order the server got them.
    QStringList statusRequests() const
    {
        QStringList statuses;
        for (const auto& request : m_server->requests())
            if (request.method == "PUT")
                statuses << QString::fromUtf8(request.path.split('/').value(6)) + QLatin1Char(' ') + request.field(QStringLiteral("status"));
        return statuses;
    }
    QStringList storedKeys() const
    {
        QStringList keys;
        for (const auto& request : m_server->requestsTo("/storage/"))
            keys << request.field(QStringLiteral("key"));
        return keys;
    }
};

TEST_F(VTLQMAPIUploaderTest, AJobSendsEveryFileOnceUploadsInTurnAndTellsEachStatus)
{
    // Storage answers slowly, so every file of a batch is in flight at once.
    m_server->script("POST /storage/", {204, QByteArray(), "text/plain", 40});
    auto uploader = VTLQMAPIUploader::create(m_manager.get());
    uploader->setCancelsImmediatelyOnError(true);
    // The shared assets come first here and still go last.
    uploader->registerFileMapping(files(QStringLiteral("shared"), 2), kVTLQMAPIUploaderSharedAssetsIdentifier);
    uploader->registerAPIUpload(serviceUpload(QString(), QString()), kVTLQMAPIUploaderSharedAssetsIdentifier);
    uploader->registerFileMapping(files(QStringLiteral("a"), 10), QStringLiteral("article-a"));
    uploader->registerAPIUpload(serviceUpload(QStringLiteral("up-a"), QStringLiteral("a")), QStringLiteral("article-a"));
    uploader->registerFileMapping(files(QStringLiteral("b"), 8), QStringLiteral("article-b"));
    uploader->registerAPIUpload(serviceUpload(QStringLiteral("up-b"), QStringLiteral("b")), QStringLiteral("article-b"));
    // An upload without files still gets its statuses; files without an upload are never sent.
    uploader->registerAPIUpload(serviceUpload(QStringLiteral("up-c"), QStringLiteral("c")), QStringLiteral("article-c"));
    uploader->registerFileMapping(files(QStringLiteral("x"), 3), QStringLiteral("unregistered"));
    EXPECT_EQ(uploader->sortedIdentifiers(),
              (QStringList{"article-a", "article-b", "article-c", kVTLQMAPIUploaderSharedAssetsIdentifier}));

    UploaderRun run;
    runAndWait(*uploader, run);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.finishCalls, 1);
    EXPECT_FALSE(run.failed);
    EXPECT_TRUE(run.errors.isEmpty());

    QStringList keys = storedKeys();
    EXPECT_EQ(keys.size(), 20);
    keys.removeDuplicates();
    EXPECT_EQ(keys.size(), 20) << "a file was sent twice";
    EXPECT_EQ(keys.filter(QStringLiteral("pub/x/")).size(), 0);
    EXPECT_EQ(keys.mid(0, 10).filter(QStringLiteral("pub/a/a/")).size(), 10);
    EXPECT_EQ(keys.mid(18).filter(QStringLiteral("pub/shared/shared/")).size(), 2);
    // Never more than a batch; the network stack itself opens at most six connections to a host.
    EXPECT_LE(m_server->maximumInFlight(), VTLQMAPIUploader::kConcurrentFiles);
    EXPECT_GE(m_server->maximumInFlight(), 4);
    // The first upload is never told "uploading"; each later one when its turn comes; the shared
    // assets have no upload object at the service and get no status.
    // (One upload's "finished" and the next one's "uploading" go out together: only each upload's
    // own order is fixed.)
    const QStringList statuses = statusRequests();
    EXPECT_EQ(statuses.filter(QStringLiteral("up-a ")), QStringList{"up-a finished"});
    EXPECT_EQ(statuses.filter(QStringLiteral("up-b ")), (QStringList{"up-b uploading", "up-b finished"}));
    EXPECT_EQ(statuses.filter(QStringLiteral("up-c ")), (QStringList{"up-c uploading", "up-c finished"}));
    EXPECT_EQ(uploader->successfullyUploadedIdentifiers(), (QSet<QString>{"article-a", "article-b", "article-c"}));
    EXPECT_EQ(run.sharedAssetsBegins, (QStringList{"shared/page-0.html", "shared/page-1.html"}));
    ASSERT_GE(run.progress.size(), 2);
    EXPECT_EQ(run.progress.first(), qMakePair(qint64(0), 0.0));
    EXPECT_EQ(run.progress.last(), qMakePair(qint64(4), 1.0));
    for (int i = 1; i < run.progress.size(); ++i)
        EXPECT_LE(run.progress[i - 1].second, run.progress[i].second) << "progress went back";
}

TEST_F(VTLQMAPIUploaderTest, AJobWithoutUploadsOrBytesFinishesAtOnceAndCountsNoPartOfNothing)
{
    auto empty = VTLQMAPIUploader::create(m_manager.get());
    UploaderRun run;
    runAndWait(*empty, run);
    EXPECT_FALSE(run.failed);
    EXPECT_EQ(run.progress, (QList<QPair<qint64, double>>{{0, 0.0}, {0, 1.0}}));
    EXPECT_TRUE(m_server->requests().isEmpty());

    // Only an upload without files: its statuses, no fraction other than 0 before the end.
    auto noFiles = VTLQMAPIUploader::create(m_manager.get());
    noFiles->registerAPIUpload(serviceUpload(QStringLiteral("up-a"), QStringLiteral("a")), QStringLiteral("a"));
    noFiles->registerAPIUpload(nullptr, QStringLiteral("never-registered"));
    UploaderRun second;
    runAndWait(*noFiles, second);
    EXPECT_FALSE(second.failed);
    EXPECT_EQ(statusRequests(), QStringList{"up-a finished"});
    for (int i = 0; i + 1 < second.progress.size(); ++i)
        EXPECT_EQ(second.progress[i].second, 0.0);
    EXPECT_EQ(second.progress.last().second, 1.0);
}

TEST_F(VTLQMAPIUploaderTest, AFailureStartsNoFurtherTransferAndLeavesNoUploadWaitingAtTheService)
{
    struct Case {
        const char* name;
        QList<VTLServiceTestReply> storage;  // in order; the last one stays
        std::optional<VTLServiceTestReply> statusOfA;
        bool removeAFile;
        qint64 firstErrorCode;
        int maximumStored;  // a batch of 8 in flight when the failure comes, or all of "a"
    };
    const VTLServiceTestReply stored{204, QByteArray(), "text/plain", 20};
    VTLServiceTestReply dropped;
    dropped.drop = true;
    VTLServiceTestReply silent;
    silent.noAnswer = true;
    const QList<Case> cases{
        {"storage 500 on the fifth file", {stored, stored, stored, stored, {500, "<Error/>", "application/xml"}, stored},
         std::nullopt, false, kVTLErrorAPIPublisherUploadInternalErrorCode, 8},
        // Every later connection is dropped too, so the network stack's own resend fails as well.
        {"connection dropped mid-body", {stored, dropped}, std::nullopt, false, kVTLErrorAPIUploadGenericErrorCode, 8},
        {"status refused: files missing", {stored}, VTLServiceTestReply{400, R"({"non_field_errors": [{"code": "files_missing"}]})"},
         false, kVTLErrorAPIPublisherUploadFilesMissingErrorCode, 20},
        {"status refused: bad meta data", {stored}, VTLServiceTestReply{400, R"({"non_field_errors": [{"code": "bad_meta_data"}]})"},
         false, kVTLErrorAPIPublisherUploadManifestMissingErrorCode, 20},
        {"a file removed before its turn", {stored}, std::nullopt, true, kVTLErrorAPIPublisherUploadFileNotFoundErrorCode, 8},
        // The storage takes the third file's body and never answers: the (shortened) time-out.
        {"storage time-out", {stored, stored, silent}, std::nullopt, false, kVTLErrorAPIPublisherUploadTimeoutErrorCode, 8},
    };
    const double usualTimeout = m_manager->storageTimeoutSeconds();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the time-out case shortens it: a loaded machine may take half a second to answer.
        m_manager->setStorageTimeoutSeconds(c.firstErrorCode == kVTLErrorAPIPublisherUploadTimeoutErrorCode ? 0.5 : usualTimeout);
        m_server->clearScript();
        m_server->clearRequests();
        auto uploader = VTLQMAPIUploader::create(m_manager.get());
        uploader->setCancelsImmediatelyOnError(true);
        const auto filesOfA = files(QStringLiteral("a"), 20);
        uploader->registerFileMapping(filesOfA, QStringLiteral("a"));
        uploader->registerAPIUpload(serviceUpload(QStringLiteral("up-a"), QStringLiteral("a")), QStringLiteral("a"));
        uploader->registerFileMapping(files(QStringLiteral("b"), 3), QStringLiteral("b"));
        uploader->registerAPIUpload(serviceUpload(QStringLiteral("up-b"), QStringLiteral("b")), QStringLiteral("b"));
        uploader->registerAPIUpload(serviceUpload(QStringLiteral("up-c"), QStringLiteral("c")), QStringLiteral("c"));
        for (const auto& reply : c.storage)
            m_server->script("POST /storage/", reply);
        if (c.statusOfA) {
            m_server->clearScript();
            for (const auto& reply : c.storage)
                m_server->script("POST /storage/", reply);
            m_server->script("PUT /api/v1/articles/a/uploads/up-a/", *c.statusOfA);
            for (const char* other : {"b", "c"})
                m_server->script(QByteArray("PUT /api/v1/articles/") + other + "/uploads/up-" + other + "/",
                                 {200, QByteArray(R"({"id": "up-x", "status": "error"})")});
        }
        if (c.removeAFile)
            ASSERT_TRUE(QFile::remove(filesOfA.at(3).second.toLocalFile()));
        UploaderRun run;
        runAndWait(*uploader, run);
        ASSERT_TRUE(run.finished);
        EXPECT_TRUE(run.failed);
        ASSERT_FALSE(run.errors.isEmpty());
        EXPECT_EQ(run.errors.first().code(), c.firstErrorCode);
        // No batch after the failure was seen: only files already handed over were sent.
        // (The network stack resends a request whose connection dropped: files are counted once.)
        QStringList keys = storedKeys();
        keys.removeDuplicates();
        EXPECT_LE(keys.size(), c.maximumStored);
        EXPECT_EQ(storedKeys().filter(QStringLiteral("pub/b/")).size(), 0);
        // No upload is left "created" or "uploading" at the service, and none succeeded.
        const QStringList statuses = statusRequests();
        for (const QString& upload : {QStringLiteral("up-a"), QStringLiteral("up-b"), QStringLiteral("up-c")}) {
            const QStringList told = statuses.filter(upload + QLatin1Char(' '));
            ASSERT_FALSE(told.isEmpty()) << qPrintable(upload) << " was never told";
            EXPECT_TRUE(told.last().endsWith(QLatin1String("error")) || told.last().endsWith(QLatin1String("cancelled")))
                << qPrintable(told.last());
        }
        EXPECT_TRUE(uploader->successfullyUploadedIdentifiers().isEmpty());
        // No final 1.0: the job did not complete.
        EXPECT_LT(run.progress.last().second, 1.0);
    }
}

TEST_F(VTLQMAPIUploaderTest, TheCollectionCreatorPlacesItemsByPositionAndFailsOnAWrongEcho)
{
    const QByteArray collection = R"({"id": "col-1", "title": "Issue", "sub_title": "S", "slug": "issue", "status": 1})";
    m_server->script("POST /api/v1/publishers/5/collections/", {200, collection});
    // The second item is answered first: the positions decide the order, not the replies.
    m_server->script("POST /api/v1/publishers/5/collections/col-1/items/", {200, R"({"item": "{{item}}"})", "application/json", 60});
    m_server->script("POST /api/v1/publishers/5/collections/col-1/items/", {200, R"({"item": "{{item}}"})"});
    auto item = [](const QVariant& identifier, const QVariant& position) {
        QVariantMap entry;
        if (identifier.isValid())
            entry.insert(kVTLQMAPIUploadCollectionCreatorDictItemIdentifierKey, identifier);
        if (position.isValid())
            entry.insert(kVTLQMAPIUploadCollectionCreatorDictItemPositionKey, position);
        return QVariant(entry);
    };
    struct Outcome {
        bool called = false;
        bool success = false;
        QList<VTLError> errors;
    };
    auto run = [&](const QVariantList& items) {
        auto creator = VTLQMAPIUploadCollectionCreator::create(items, m_manager.get());
        Outcome outcome;
        creator->runCollectionCreationAtPublisherWithIdentifier(5, QStringLiteral("Issue"), QStringLiteral("S"), QStringLiteral("D"),
                                                                [&outcome](VTLQMAPIUploadCollectionCreator&, bool success, VTLErrorCollection& errors) {
                                                                    outcome.called = true;
                                                                    outcome.success = success;
                                                                    outcome.errors = errors.errors();
                                                                });
        waitUntilDone([&outcome] { return outcome.called; });
        return outcome;
    };

    const Outcome two = run({item(QStringLiteral("art-1"), 1), item(QStringLiteral("art-2"), QVariant()), item(QVariant(), 3)});
    EXPECT_TRUE(two.success);
    const auto create = m_server->requestsTo("/api/v1/publishers/5/collections/");
    ASSERT_EQ(create.size(), 1);
    EXPECT_EQ(create[0].field(QStringLiteral("sub_title")), QStringLiteral("S"));
    const auto items = m_server->requestsTo("/api/v1/publishers/5/collections/col-1/items/");
    ASSERT_EQ(items.size(), 2); // the entry without an identifier is skipped
    QMap<QString, QString> positions;
    for (const auto& request : items)
        positions.insert(request.field(QStringLiteral("item")), request.field(QStringLiteral("position")));
    EXPECT_EQ(positions, (QMap<QString, QString>{{"art-1", "1"}, {"art-2", "1"}})); // no position: 1

    // The service echoes another item: that item failed.
    m_server->clearScript();
    m_server->script("POST /api/v1/publishers/5/collections/", {200, collection});
    m_server->script("POST /api/v1/publishers/5/collections/col-1/items/", {200, R"({"item": "art-9"})"});
    const Outcome wrong = run({item(QStringLiteral("art-1"), 1)});
    EXPECT_FALSE(wrong.success);
    ASSERT_EQ(wrong.errors.size(), 1);
    EXPECT_EQ(wrong.errors.first().code(), kVTLErrorAPIPublisherUploadInternalErrorCode);

    // An empty list succeeds once the collection exists; a refused creation sends no item.
    EXPECT_TRUE(run({}).success);
    m_server->clearScript();
    m_server->clearRequests();
    m_server->script("POST /api/v1/publishers/5/collections/", {404, "{}"});
    const Outcome refused = run({item(QStringLiteral("art-1"), 1)});
    EXPECT_FALSE(refused.success);
    ASSERT_EQ(refused.errors.size(), 1);
    EXPECT_EQ(refused.errors.first().code(), kVTLErrorAPIPublisherUploadFileNotFoundErrorCode);
    EXPECT_TRUE(m_server->requestsTo("/api/v1/publishers/5/collections/col-1/items/").isEmpty());
}
