// The requests of the service client: what each sends, what its reply becomes (model objects and
// cache files), the images, and hostile replies.
#include "VTLServiceTestFixture.h"

#include "app/VTLPreferences.h"
#include "service/VTLQMAPIArticle.h"
#include "service/VTLQMAPIArticleCollection.h"
#include "service/VTLQMAPIHTTPManager.h"
#include "service/VTLQMAPIPublisher.h"
#include "service/VTLQMAPIUpload.h"
#include "service/VTLQMAPIUser.h"

#include "platform/VTLNotificationCenter.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>

namespace {

// The avatar test reads pixel (0, 0) of the stored picture to tell which address it came from, so
// callers pass clearly different colours.
QByteArray endpointTestPNG(const QColor& color)
{
    return VTLServiceTestPNG(color);
}

// A file that can't be opened and one that holds no JSON object both give an empty object. A
// missing cache file therefore shows up as a failed value comparison and not as a crash, but a
// check that a key is absent passes on it too and needs a positive check on the same object beside
// it.
QJsonObject endpointTestFileJSON(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

using VTLServiceEndpointTest = VTLServiceLoggedInTest;

// The calls run one after the other, and what each should send is appended to `expected` in the
// same order. The server's log is compared with that list by index at the end, so a call added
// here needs its entry at the same place, even when the call is meant to fail.
TEST_F(VTLServiceEndpointTest, EveryRequestSendsItsMethodPathFieldsAndParts)
{
    VTLQuillmereAPIManager& manager = *m_manager;
    // The picture is written in its own block so that the file is closed, and its bytes are on
    // disk, before the client opens it for the article's image part.
    const QString image = folderPath() + QStringLiteral("/cover.png");
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(endpointTestPNG(Qt::red));
    }
    const QString article = QStringLiteral(R"({"id": "art-1", "title": "T", "publisher": 5, "creator": 5, "html_url": "a"})");
    const QString collection = QStringLiteral(R"({"id": "col-1", "title": "C", "sub_title": "", "slug": "c", "status": 1})");
    const QString upload = QStringLiteral(R"({"id": "up-1", "article": "art-1", "creator": 7, "status": "created",
        "aws_form_fields": {"action": "https://127.0.0.1:1/", "fields": [{"name": "key", "value": "a/${filename}"}]}})");
    m_server->script("GET /api/v1/user/9/", {200, userReply(9, QStringLiteral("B"), QString(), QString(), {})});
    m_server->script("GET /api/v1/publishers/5/", {200, publisherReply(5, QStringLiteral("P"), QString())});
    // One reply serves both article creations below, because the last reply scripted for a route
    // stays in force. The same holds for the collection items: both additions get the echo
    // "art-1", which suits the first and contradicts the second.
    m_server->script("POST /api/v1/publishers/5/articles/", {200, article.toUtf8()});
    m_server->script("GET /api/v1/publishers/5/articles/art-1/", {200, article.toUtf8()});
    m_server->script("POST /api/v1/publishers/5/collections/", {200, collection.toUtf8()});
    m_server->script("GET /api/v1/publishers/5/collections/col-1/", {200, collection.toUtf8()});
    m_server->script("POST /api/v1/publishers/5/collections/col-1/items/", {200, R"({"item": "art-1"})"});
    m_server->script("POST /api/v1/articles/art-1/uploads/", {200, upload.toUtf8()});
    m_server->script("PUT /api/v1/articles/art-1/uploads/up-1/", {200, upload.toUtf8()});

    struct Expected
    {
        // `fields` is compared as a list, so the order in which the client writes the form matters
        // and not just the names. `fileParts` holds the names of the parts that carry a file name.
        QByteArray method, path;
        QList<QPair<QString, QString>> fields;
        QStringList fileParts;
    };
    QList<Expected> expected;
    // Uses EXPECT, so a wrong code is reported and the remaining calls still run. `runAndWait`
    // hands back the code passed to `done`; the small lambdas around `done` exist to drop the
    // model object that comes with it.
    auto check = [&](qint64 code) { EXPECT_EQ(code, 0); };
    check(runAndWait([&](auto done) { manager.requestUserInformationForUserAPIIdentifier(9, [done](qint64 c, const auto&) { done(c); }); }));
    expected.append({"GET", "/api/v1/user/9/", {}, {}});
    check(runAndWait([&](auto done) { manager.requestPublisherInformationForPublisherAPIIdentifier(5, [done](qint64 c, const auto&) { done(c); }); }));
    expected.append({"GET", "/api/v1/publishers/5/", {}, {}});
    check(runAndWait([&](auto done) {
        // A null identifier and an empty image address are left out of the form altogether: the
        // title is the one field sent, and there is no file part.
        manager.createArticleForPublisherAPIIdentifier(5, QString(), QStringLiteral("T"), QUrl(), [done](qint64 c, const auto&) { done(c); });
    }));
    expected.append({"POST", "/api/v1/publishers/5/articles/", {{QStringLiteral("title"), QStringLiteral("T")}}, {}});
    check(runAndWait([&](auto done) {
        // With both optional arguments given, "id" follows "title" in the form and the picture
        // travels as a file part named "image".
        manager.createArticleForPublisherAPIIdentifier(5, QStringLiteral("art-1"), QStringLiteral("T"), QUrl::fromLocalFile(image),
                                                       [done](qint64 c, const auto&) { done(c); });
    }));
    expected.append({"POST", "/api/v1/publishers/5/articles/",
                     {{QStringLiteral("title"), QStringLiteral("T")}, {QStringLiteral("id"), QStringLiteral("art-1")}},
                     {QStringLiteral("image")}});
    check(runAndWait([&](auto done) {
        manager.requestArticleInformationForPublisherAPIIdentifier(5, QStringLiteral("art-1"), [done](qint64 c, const auto&) { done(c); });
    }));
    expected.append({"GET", "/api/v1/publishers/5/articles/art-1/", {}, {}});
    check(runAndWait([&](auto done) {
        manager.createArticleCollectionForPublisherAPIIdentifier(5, QStringLiteral("C"), QString(), QStringLiteral("D"),
                                                                 [done](qint64 c, const auto&) { done(c); });
    }));
    // The null sub-title is still sent, as an empty field. This differs from the article's null
    // identifier above, which is dropped.
    expected.append({"POST", "/api/v1/publishers/5/collections/",
                     {{QStringLiteral("title"), QStringLiteral("C")}, {QStringLiteral("sub_title"), QString()},
                      {QStringLiteral("description"), QStringLiteral("D")}}, {}});
    // Declared outside the call because adding an item takes the collection object itself: its
    // identifier "col-1" ends up in the path of the two item requests.
    VTLQMAPIArticleCollectionPtr fetched;
    check(runAndWait([&](auto done) {
        manager.requestArticleCollectionInformationForPublisherAPIIdentifier(5, QStringLiteral("col-1"),
                                                                             [done, &fetched](qint64 c, const auto& o) { fetched = o; done(c); });
    }));
    expected.append({"GET", "/api/v1/publishers/5/collections/col-1/", {}, {}});
    ASSERT_TRUE(fetched);
    check(runAndWait([&](auto done) {
        manager.addItemWithAPIIdentifier(QStringLiteral("art-1"), 2, fetched, 5, [done](qint64 c, const auto&, const QVariant&) { done(c); });
    }));
    expected.append({"POST", "/api/v1/publishers/5/collections/col-1/items/",
                     {{QStringLiteral("item"), QStringLiteral("art-1")}, {QStringLiteral("position"), QStringLiteral("2")}}, {}});
    // The echo must be the same value of the same kind.
    EXPECT_EQ(runAndWait([&](auto done) {
        manager.addItemWithAPIIdentifier(QStringLiteral("art-2"), 2, fetched, 5, [done](qint64 c, const auto&, const QVariant&) { done(c); });
    }), -3);
    // The item is posted before its echo can be compared, so the request belongs in the list
    // although the call ended in -3.
    expected.append({"POST", "/api/v1/publishers/5/collections/col-1/items/",
                     {{QStringLiteral("item"), QStringLiteral("art-2")}, {QStringLiteral("position"), QStringLiteral("2")}}, {}});
    VTLQMAPIUploadPtr created;
    check(runAndWait([&](auto done) {
        manager.createArticleUploadWithPublisherAPIIdentifier(5, QStringLiteral("art-1"), [done, &created](qint64 c, const auto& u) { created = u; done(c); });
    }));
    expected.append({"POST", "/api/v1/articles/art-1/uploads/", {}, {}});
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->representsActualUploadObject());
    // The reply lists the form fields as name and value pairs, while the upload keeps them as a
    // map by name: {"name": "key", "value": "a/${filename}"} is found under "key". The placeholder
    // is still unfilled here; it is replaced when a file is sent.
    EXPECT_EQ(created->awsFields().value(QStringLiteral("fields")).toMap().value(QStringLiteral("key")).toString(),
              QStringLiteral("a/${filename}"));
    check(runAndWait([&](auto done) {
        // Status 5 goes out as "finished", and the null text as an empty "text" field. The path is
        // put together from the article and upload identifiers that the creation reply gave the
        // object.
        manager.setStatusForUpload(created, 5, QString(), [done](qint64 c, const auto&) { done(c); });
    }));
    expected.append({"PUT", "/api/v1/articles/art-1/uploads/up-1/",
                     {{QStringLiteral("status"), QStringLiteral("finished")}, {QStringLiteral("text"), QString()}}, {}});

    const auto& requests = m_server->requests();
    // Must stop the test when the sizes differ, since the loop indexes both lists with the same
    // counter. It also catches a request that no entry above accounts for.
    ASSERT_EQ(requests.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].path.constData());
        EXPECT_EQ(requests[i].method, expected[i].method);
        EXPECT_EQ(requests[i].path, expected[i].path);
        EXPECT_EQ(requests[i].fields, expected[i].fields);
        QStringList files;
        for (const auto& part : requests[i].parts)
            if (!part.fileName.isEmpty())
                files << part.name;
        EXPECT_EQ(files, expected[i].fileParts);
        EXPECT_EQ(requests[i].headers.value("authorization"), "Token tok-123");
    }
    // The callbacks can run before the cache files are on disk, so the files are looked for after
    // the pending writes have ended. Folder and file name come from the kind of object and its
    // identifier, as in users/user_9.json.
    manager.waitForCacheWrites();
    EXPECT_TRUE(QFile::exists(persistencePath() + QStringLiteral("/articles/article_art-1.json")));
    EXPECT_TRUE(QFile::exists(persistencePath() + QStringLiteral("/collections/collection_col-1.json")));
    EXPECT_TRUE(QFile::exists(persistencePath() + QStringLiteral("/publishers/publisher_5.json")));
    EXPECT_TRUE(QFile::exists(persistencePath() + QStringLiteral("/users/user_9.json")));
}

// First the calls that must be refused without a request, then the mapping of the service's
// refusals to error codes. The first part has no wait between call and check: the refusal has to
// reach the callback before the call returns.
TEST_F(VTLServiceEndpointTest, ArgumentChecksAndStatusRefusals)
{
    VTLQuillmereAPIManager& manager = *m_manager;
    // Empty until the callback runs. `value_or(999)` turns a callback that never came into a value
    // no check expects, and the resets keep an earlier -6 from passing for the next one.
    std::optional<qint64> code;
    auto record = [&](qint64 c, const auto&) { code = c; };
    manager.requestPublisherInformationForPublisherAPIIdentifier(-1, record);
    EXPECT_EQ(code.value_or(999), -6);
    code.reset();
    manager.createArticleForPublisherAPIIdentifier(5, QString(), QString(), QUrl(), record);
    EXPECT_EQ(code.value_or(999), -6);
    code.reset();
    // An upload built from an empty field dictionary has neither an upload identifier nor an
    // article, so there is no address a status could be put to.
    manager.setStatusForUpload(VTLQMAPIUpload::initWithRawAWSFieldsDictionary({}), 1, QString(), record);
    EXPECT_EQ(code.value_or(999), -6);
    // Identifiers that would name another resource.
    for (const QString& identifier : {QString(), QStringLiteral(""), QStringLiteral("."), QStringLiteral("..")}) {
        // As a path segment, ".." would turn /publishers/5/articles/../ into /publishers/5/, and
        // an empty identifier would name the list of articles. A null string and an empty one are
        // both tried because QString tells them apart.
        code.reset();
        manager.requestArticleInformationForPublisherAPIIdentifier(5, identifier, record);
        EXPECT_EQ(code.value_or(999), -6);
    }
    // No callback: nothing is sent.
    manager.requestPublisherInformationForPublisherAPIIdentifier(5, nullptr);
    manager.requestUserInformation(nullptr);
    // Covers all the calls above at once, so it has to stay ahead of the refusals below, which do
    // reach the server.
    EXPECT_TRUE(m_server->requests().isEmpty());

    // Builds an upload with both identifiers straight from a reply dictionary. The loop below then
    // has a valid path to put to, and no creating request is needed first.
    auto upload = VTLQMAPIModelObject::fromStorageDictionary<VTLQMAPIUpload>(VTLQMAPIModelObject::prepareAPIResponseDictionaryForDeserialization(
        QJsonDocument::fromJson(R"({"id": "up-1", "article": "art-1"})").object(), QStringLiteral("VTLQMAPIUpload")));
    struct Refusal
    {
        int status;
        QByteArray body;
        qint64 expected;
    };
    // With status 400 the body decides: "files_missing" gives -9, "bad_meta_data" gives -8, and a
    // body that can't be parsed gives -2. For the other three the status alone tells them apart,
    // as they share the body "{}".
    const Refusal refusals[] = {
        {400, R"({"non_field_errors": [{"code": "files_missing"}]})", -9},
        {400, R"({"non_field_errors": [{"code": "bad_meta_data"}]})", -8},
        {400, "not json", -2},
        {404, "{}", -7},
        {403, "{}", -1},
        {502, "{}", -3},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.body.constData());
        // Replies for one route queue up, so without clearing, the refusal of the previous round
        // could answer this one.
        m_server->clearScript();
        m_server->script("PUT /api/v1/articles/art-1/uploads/up-1/", {r.status, r.body});
        EXPECT_EQ(runAndWait([&](auto done) { manager.setStatusForUpload(upload, 4, QStringLiteral("x"), [done](qint64 c, const auto&) { done(c); }); }),
                  r.expected);
    }
}

// One user reply that names two publishers has to end as three cached objects, three update
// notifications and three files. The second half checks what becomes of cached values when a later
// reply lacks them, and when no request can be made.
TEST_F(VTLServiceEndpointTest, UserWithTwoPublishersWritesThreeFilesAndKeepsMissingValues)
{
    VTLQuillmereAPIManager& manager = *m_manager;
    QStringList updated;
    VTLObserverToken observer = VTLNotificationCenter::defaultCenter().addObserver(
        kVTLQMAPIModelDidUpdateNotification, nullptr,
        [&](const VTLNotification& n) { updated << n.userInfo.value(QStringLiteral("object")).value<VTLKeyValueObjectPtr>()->className(); });
    m_server->script("GET /api/v1/user/", {200, userReply(7, QStringLiteral("Ada"), QStringLiteral("Lovelace"), QString(), {11, 12})});
    VTLQMAPIUserPtr user;
    EXPECT_EQ(runAndWait([&](auto done) { manager.requestUserInformation([&user, done](qint64 c, const auto& u) { user = u; done(c); }); }), 0);
    ASSERT_TRUE(user);
    // The user holds its publishers as plain identifiers. Their data is cached as objects of its
    // own, which is why publisher 11 can be looked up by name further down.
    EXPECT_EQ(user->publishers(), (QVariantList{quint64(11), quint64(12)}));
    manager.waitForCacheWrites();
    // The notifications may arrive later than the file writes, so they are waited for separately.
    waitUntilDone([&] { return updated.size() == 3; });
    EXPECT_EQ(updated.size(), 3);
    // Folders come into being as they are needed: the user has no avatar, so there is no "files"
    // folder in this list.
    const QStringList files = QDir(persistencePath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(files, (QStringList{QStringLiteral("publishers"), QStringLiteral("users")}));
    EXPECT_EQ(QDir(persistencePath() + QStringLiteral("/publishers")).entryList(QDir::Files).size(), 2);
    const QJsonObject stored = endpointTestFileJSON(persistencePath() + QStringLiteral("/users/user_7.json"));
    EXPECT_EQ(stored.value(QStringLiteral("first_name")).toString(), QStringLiteral("Ada"));
    EXPECT_EQ(stored.value(QStringLiteral("publishers")).toArray().size(), 2);
    // The class name is stored with the data and is checked again when the file is read; see
    // CacheFilesMakeOnlyTheirOwnServiceClass.
    EXPECT_EQ(stored.value(QStringLiteral("___objc_cls_name")).toString(), QStringLiteral("VTLQMAPIUser"));
    // The cache answers by identifier, and only for its class.
    ASSERT_TRUE(manager.cachedPublisherInformationForAPIIdentifier(11));
    EXPECT_EQ(manager.cachedPublisherInformationForAPIIdentifier(11)->name(), QStringLiteral("Publisher 11"));
    EXPECT_FALSE(manager.cachedModelForAPIIdentifierString(QStringLiteral("11"), VTLQMAPIArticle::staticClass()));
    EXPECT_EQ(manager.cachedUserInformation()->firstName(), QStringLiteral("Ada"));

    // A publisher reply without form fields keeps the cached ones.
    m_server->script("GET /api/v1/publishers/20/",
                     {200, R"({"id": 20, "name": "A", "aws_form_fields": {"action": "https://s.example/", "fields": []}})"});
    // The two replies are used in turn by the loop below: the first brings name "A" with form
    // fields, the second just the name "B". The stored file must then show "B" and still hold the
    // form fields, so an update merges into the cached object and does not replace it.
    m_server->script("GET /api/v1/publishers/20/", {200, R"({"id": 20, "name": "B"})"});
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(runAndWait([&](auto done) { manager.requestPublisherInformationForPublisherAPIIdentifier(20, [done](qint64 c, const auto&) { done(c); }); }), 0);
    manager.waitForCacheWrites();
    const QJsonObject publisher = endpointTestFileJSON(persistencePath() + QStringLiteral("/publishers/publisher_20.json"));
    EXPECT_EQ(publisher.value(QStringLiteral("name")).toString(), QStringLiteral("B"));
    EXPECT_TRUE(publisher.value(QStringLiteral("aws_form_fields")).isObject());

    // Offline and logged out: the cached object with -4 and -1.
    VTLQMAPIPublisherPtr cached;
    // With the host marked unreachable the call still hands over the cached publisher, next to the
    // error code -4. Callers can therefore get an object and an error together.
    manager.setHostReachable(false);
    EXPECT_EQ(runAndWait([&](auto done) { manager.requestPublisherInformationForPublisherAPIIdentifier(11, [&cached, done](qint64 c, const auto& p) { cached = p; done(c); }); }), -4);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->apiIdentifier(), 11u);
    manager.setHostReachable(true);
    // After waking, the client asks for the current user again. The scripted 401 answers that
    // request and ends the login, which is what the wait below looks for.
    m_server->script("GET /api/v1/user/", {401, "{}"});
    manager.handleWillSleep();
    manager.handleDidWake();
    waitUntilDone([&] { return !manager.isAuthenticated(); });
    // Without this the object from the offline call would still be there and would satisfy the
    // last check by itself.
    cached.reset();
    EXPECT_EQ(runAndWait([&](auto done) { manager.requestPublisherInformationForPublisherAPIIdentifier(11, [&cached, done](qint64 c, const auto& p) { cached = p; done(c); }); }), -1);
    EXPECT_TRUE(cached);
}

// The current user's identifier is kept only when the reply's "id" is a whole number that fits;
// otherwise the one known stays.
TEST_F(VTLServiceEndpointTest, CurrentUserIdentifierIsKeptOnlyWhenItFits)
{
    VTLQuillmereAPIManager& manager = *m_manager;
    // Answers one user request with `id` pasted unquoted into the JSON, so that number forms such
    // as 1e300 arrive just as written, and returns the identifier the preferences hold afterwards.
    const auto currentUserAfterReply = [&](const QByteArray& id) {
        m_server->clearScript();
        m_server->script("GET /api/v1/user/", {200, R"({"id": )" + id + R"(, "first_name": "Ada"})"});
        runAndWait([&](auto done) { manager.requestUserInformation([done](qint64 c, const auto&) { done(c); }); });
        manager.waitForCacheWrites();
        return VTLPreferencesIntegerForKey(kVTLPreferencesQuillmereAPICurrentUserIdentifierKey);
    };
    const qint64 loggedIn = VTLPreferencesIntegerForKey(kVTLPreferencesQuillmereAPICurrentUserIdentifierKey);
    // 1e300 and 9223372036854775808 (2^63, one above the largest qint64) are too large, 7.5 is no
    // whole number, -3 is negative and "\"8\"" is a JSON string. Each must leave the identifier
    // from the login in place, so a value let through would also show in the rounds after it.
    for (const QByteArray id : {"1e300", "9223372036854775808", "7.5", "-3", "\"8\""})
        EXPECT_EQ(currentUserAfterReply(id), loggedIn) << id.constData();
    // 2^53 is still exact as a double, so it must arrive unchanged. It comes last because it
    // replaces the identifier that the loop compares with.
    EXPECT_EQ(currentUserAfterReply("9007199254740992"), 9007199254740992LL);
}

// Four user replies in a row: a first avatar, the same one again, another one, and none. The
// notification count goes 1, 1, 2, 3, so it moves when the stored picture changes and not with
// every reply.
TEST_F(VTLServiceEndpointTest, AvatarIsFetchedOnceReplacedAndRemovedWithNotifications)
{
    VTLQuillmereAPIManager& manager = *m_manager;
    const QString first = m_server->baseURL() + QStringLiteral("/media/a1.png");
    const QString second = m_server->baseURL() + QStringLiteral("/media/a2.png");
    m_server->script("GET /media/a1.png", {200, endpointTestPNG(Qt::red), "image/png"});
    m_server->script("GET /media/a2.png", {200, endpointTestPNG(Qt::blue), "image/png"});
    int avatarNotes = 0;
    VTLObserverToken observer = VTLNotificationCenter::defaultCenter().addObserver(
        kVTLQMAPIUserDidUpdateUserAvatarImageNotification, nullptr, [&](const VTLNotification&) { ++avatarNotes; });
    // Clears the script so that the user reply given here is the one served, which means both
    // pictures have to be scripted again as well. The request log is left alone and runs on across
    // the calls.
    auto fetchUser = [&](const QString& avatar) {
        m_server->clearScript();
        m_server->script("GET /media/a1.png", {200, endpointTestPNG(Qt::red), "image/png"});
        m_server->script("GET /media/a2.png", {200, endpointTestPNG(Qt::blue), "image/png"});
        m_server->script("GET /api/v1/user/", {200, userReply(7, QStringLiteral("Ada"), QString(), avatar, {})});
        EXPECT_EQ(runAndWait([&](auto done) { manager.requestUserInformation([done](qint64 c, const auto&) { done(c); }); }), 0);
        manager.waitForCacheWrites();
    };
    fetchUser(first);
    waitUntilDone([&] { return avatarNotes == 1; });
    EXPECT_EQ(avatarNotes, 1);
    EXPECT_EQ(manager.localImageForModelPropertyURLString(first).pixelColor(0, 0), QColor(Qt::red));
    // The picture is requested without the login token, even though it lies on the same server as
    // the service.
    EXPECT_FALSE(m_server->requestsTo("/media/a1.png").first().headers.contains("authorization"));
    fetchUser(first);
    // Gives a notification that may be queued the chance to arrive; otherwise the unchanged count
    // below would prove little.
    QCoreApplication::processEvents();
    EXPECT_EQ(avatarNotes, 1);
    // The log covers both rounds so far, so one entry means that the second reply was served from
    // the stored picture.
    EXPECT_EQ(m_server->requestsTo("/media/a1.png").size(), 1);
    fetchUser(second);
    waitUntilDone([&] { return avatarNotes == 2; });
    // Taking the new picture also drops the one stored for the old address, so pictures don't pile
    // up as avatars change.
    EXPECT_TRUE(manager.localImageForModelPropertyURLString(first).isNull());
    EXPECT_EQ(manager.localImageForModelPropertyURLString(second).pixelColor(0, 0), QColor(Qt::blue));
    // An empty address counts as a change: the stored picture goes, observers are told, and the
    // folder of image files is left empty.
    fetchUser(QString());
    waitUntilDone([&] { return avatarNotes == 3; });
    EXPECT_EQ(avatarNotes, 3);
    EXPECT_TRUE(manager.localImageForModelPropertyURLString(second).isNull());
    EXPECT_TRUE(QDir(persistencePath() + QStringLiteral("/files")).entryList(QDir::Files).isEmpty());
}

TEST_F(VTLServiceEndpointTest, HostileRepliesWriteNothingOutsideThePersistenceFolder)
{
    VTLQuillmereAPIManager& manager = *m_manager;
    // A decoy beside the persistence folder, named as a plain-name scheme would reach it.
    const QString decoy = folderPath() + QStringLiteral("/x.json");
    {
        QFile file(decoy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"decoy": true})");
    }
    // A file that is missing or can't be read gives an empty array, which never equals a SHA-256
    // hash. The comparisons below thus catch a deleted file as well as a changed one.
    auto fileHash = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256) : QByteArray();
    };
    // Joined plainly to the cache folder, the identifier "../../x" would give
    // persistence/articles/../../x.json, which is x.json in the test's folder. The hash taken
    // before the first reply shows at the end whether that file was touched.
    const QByteArray decoyHash = fileHash(decoy);
    struct Hostile
    {
        const char* name;
        QByteArray path;
        VTLServiceTestReply reply;
        qint64 expected;
    };
    // Qt's JSON parser refuses nesting this deep, so the reply ends in the same -3 as one that is
    // no JSON at all.
    const QByteArray deep = QByteArray(5000, '[') + QByteArray(5000, ']');
    // The first two and the last case expect 0: a reply with an odd identifier or class name is
    // still accepted, and the limits apply to what is stored. The 100 MB reply gives its size as
    // the last value with the body left empty, and it has the code -10 to itself.
    const Hostile cases[] = {
        {"identifier ../../x", "/api/v1/publishers/5/articles/a/", {200, R"({"id": "../../x", "title": "T"})"}, 0},
        {"identifier /etc/passwd", "/api/v1/publishers/5/articles/a/", {200, R"({"id": "/etc/passwd", "title": "T"})"}, 0},
        {"100 MB body", "/api/v1/publishers/5/articles/a/", {200, QByteArray(), "application/json", 0, false, false, 100 * 1024 * 1024}, -10},
        {"deep JSON", "/api/v1/publishers/5/articles/a/", {200, deep}, -3},
        {"not JSON", "/api/v1/publishers/5/articles/a/", {200, "hello", "text/plain"}, -3},
        {"foreign class", "/api/v1/publishers/5/articles/a/",
         {200, R"({"id": "ok-1", "___objc_cls_name": "VTLMagazineDocumentMetadata", "title": {"___objc_cls_name": "VTLQMAPIUser"}})"}, 0},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        m_server->clearScript();
        m_server->script("GET " + c.path, c.reply);
        VTLQMAPIArticlePtr article;
        EXPECT_EQ(runAndWait([&](auto done) {
            // Every case asks for article "a", but the cache entry goes by the "id" in the reply.
            // That is how the hostile identifiers get as far as the cache.
            manager.requestArticleInformationForPublisherAPIIdentifier(5, QStringLiteral("a"), [&article, done](qint64 c, const auto& a) { article = a; done(c); });
        }), c.expected);
        manager.waitForCacheWrites();
    }
    // Hostile image addresses are not fetched, and a hostile previous address deletes nothing.
    const QString outside = folderPath() + QStringLiteral("/passwd");
    {
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    // Each address is the previous one for the round after it, and the empty one at the end makes
    // the client let go of the third. Decoded, that third name is ../../passwd, which seen from
    // persistence/files is the file written just above.
    for (const QString& avatar : {QStringLiteral("file://") + outside, QStringLiteral("http://127.0.0.1:1/a.png"),
                                  m_server->baseURL() + QStringLiteral("/media/%2e%2e%2f%2e%2e%2fpasswd"), QString()}) {
        SCOPED_TRACE(avatar.toStdString());
        m_server->clearScript();
        m_server->script("GET /api/v1/user/", {200, userReply(7, QStringLiteral("Ada"), QString(), avatar, {})});
        EXPECT_EQ(runAndWait([&](auto done) { manager.requestUserInformation([done](qint64 c, const auto&) { done(c); }); }), 0);
        manager.waitForCacheWrites();
    }
    EXPECT_EQ(fileHash(outside), QCryptographicHash::hash("keep", QCryptographicHash::Sha256));
    EXPECT_EQ(fileHash(decoy), decoyHash);
    // The encoded dots stay inside the hashed name of a file in "files".
    for (const QString& name : QDir(persistencePath() + QStringLiteral("/files")).entryList(QDir::Files))
        EXPECT_EQ(name.size(), 64);
    // Nothing but the persistence folder, the preferences and the two decoys in the test's folder.
    const QStringList top = QDir(folderPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // Hidden entries are listed too, so a stray dot file would also break this comparison.
    EXPECT_EQ(top, (QStringList{QStringLiteral("passwd"), QStringLiteral("persistence"), QStringLiteral("preferences.ini"),
                                QStringLiteral("x.json")}));
    // Only safe names in the cache; the article with a hostile identifier lives in memory only.
    const QStringList articles = QDir(persistencePath() + QStringLiteral("/articles")).entryList(QDir::Files);
    // Of the six replies one leaves a file: the two path-like identifiers are not written, and the
    // three failed replies bring nothing to store.
    EXPECT_EQ(articles, QStringList{QStringLiteral("article_ok-1.json")});
    const QJsonObject foreign = endpointTestFileJSON(persistencePath() + QStringLiteral("/articles/article_ok-1.json"));
    // The file carries the class that was asked for and not the one the reply named. This check
    // also proves that the file was read, without which the next one would pass on an empty
    // object.
    EXPECT_EQ(foreign.value(QStringLiteral("___objc_cls_name")).toString(), QStringLiteral("VTLQMAPIArticle"));
    EXPECT_FALSE(foreign.value(QStringLiteral("title")).toObject().contains(QStringLiteral("___objc_cls_name")));
    EXPECT_TRUE(m_manager->cachedArticleInformationForArticleIdentifier(QStringLiteral("../../x")));
}

// The same file is written three times: with a class that is no service model, with a service
// model of another kind, and with the right class. A refused read must leave nothing behind, or
// the third version would not load.
TEST_F(VTLServiceEndpointTest, CacheFilesMakeOnlyTheirOwnServiceClass)
{
    QDir().mkpath(persistencePath() + QStringLiteral("/articles"));
    QFile file(persistencePath() + QStringLiteral("/articles/article_zz.json"));
    // Opening for writing empties the file, so each version replaces the one before it, and
    // closing puts it on disk before the manager looks.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"___objc_cls_name": "VTLMagazineDocumentMetadata", "id": "zz"})");
    file.close();
    EXPECT_FALSE(m_manager->cachedArticleInformationForArticleIdentifier(QStringLiteral("zz")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"___objc_cls_name": "VTLQMAPIPublisher", "id": 3})");
    file.close();
    EXPECT_FALSE(m_manager->cachedArticleInformationForArticleIdentifier(QStringLiteral("zz")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"___objc_cls_name": "VTLQMAPIArticle", "id": "zz", "title": "kept"})");
    file.close();
    ASSERT_TRUE(m_manager->cachedArticleInformationForArticleIdentifier(QStringLiteral("zz")));
    EXPECT_EQ(m_manager->cachedArticleInformationForArticleIdentifier(QStringLiteral("zz"))->title(), QStringLiteral("kept"));
}

TEST_F(VTLServiceEndpointTest, StorageUploadPostsTheFormAndFileToTheActionWithoutTheToken)
{
    VTLQuillmereAPIManager& manager = *m_manager;
    const QString source = folderPath() + QStringLiteral("/font.woff");
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("wOFF-data");
    }
    // Builds an upload from form fields alone, with the key template and one further field. The
    // second field lets the test see that fields which need no filling in are passed on unchanged.
    auto uploadWith = [&](const QString& action, const QString& key) {
        QJsonObject fields{{QStringLiteral("action"), action},
                           {QStringLiteral("fields"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("key")}, {QStringLiteral("value"), key}},
                                                                 QJsonObject{{QStringLiteral("name"), QStringLiteral("policy")}, {QStringLiteral("value"), QStringLiteral("p0")}}}}};
        return VTLQMAPIUpload::initWithRawAWSFieldsDictionary(fields);
    };
    // Sends one file and returns the resulting code. When `progressTotal` is given it keeps the
    // last total reported; it may point at a local variable because the call waits for the upload
    // to end.
    auto send = [&](const QString& logical, const QUrl& file, const VTLQMAPIUploadPtr& upload, qint64* progressTotal = nullptr) {
        return runAndWait([&](auto done) {
            manager.uploadFileToLogicalPath(logical, file, upload,
                                            [progressTotal](const auto&, const QUrl&, qint64, qint64 total, qint64) {
                                                if (progressTotal)
                                                    *progressTotal = total;
                                            },
                                            [done](qint64 c, const auto&, const QUrl&) { done(c); });
        });
    };
    const QString action = m_server->baseURL() + QStringLiteral("/storage/");
    m_server->script("POST /storage/", {204, QByteArray(), "text/plain"});
    qint64 sent = 0;
    // The placeholder takes the logical path and not the local file name: "pub/7/${filename}" with
    // "fonts/a.woff" becomes "pub/7/fonts/a.woff". The file part further down still bears the
    // local name "font.woff".
    EXPECT_EQ(send(QStringLiteral("fonts/a.woff"), QUrl::fromLocalFile(source), uploadWith(action, QStringLiteral("pub/7/${filename}")), &sent), 0);
    EXPECT_GT(sent, 0);
    const auto posts = m_server->requestsTo("/storage/");
    ASSERT_EQ(posts.size(), 1);
    // The login token belongs to the service's own requests. It must not go along to the storage
    // address, even when both are the same server as here.
    EXPECT_FALSE(posts[0].headers.contains("authorization"));
    EXPECT_EQ(posts[0].field(QStringLiteral("key")), QStringLiteral("pub/7/fonts/a.woff"));
    EXPECT_EQ(posts[0].field(QStringLiteral("policy")), QStringLiteral("p0"));
    // The system's type of the file (the Debian databases know WOFF).
    const QString woff = QMimeDatabase().mimeTypeForFile(source, QMimeDatabase::MatchExtension).name();
    // Where the MIME database has no entry for WOFF it answers with the general octet-stream type,
    // and the client is then expected to send application/font-woff. Otherwise its answer is used
    // as it is, so the test holds with either kind of database.
    EXPECT_EQ(posts[0].field(QStringLiteral("Content-Type")), woff == QLatin1String("application/octet-stream") ? QStringLiteral("application/font-woff") : woff);
    EXPECT_EQ(posts[0].parts.last().contentType, posts[0].field(QStringLiteral("Content-Type")).toUtf8());
    ASSERT_FALSE(posts[0].parts.isEmpty());
    // S3-style form posts ignore whatever follows the file, so the file has to be the last part,
    // after the key, the policy and the content type.
    EXPECT_EQ(posts[0].parts.last().name, QStringLiteral("file"));
    EXPECT_EQ(posts[0].parts.last().fileName, QStringLiteral("font.woff"));
    EXPECT_EQ(posts[0].parts.last().data, "wOFF-data");

    // Refusals before any request.
    m_server->clearRequests();
    // A key without the placeholder is refused with -6, because all files of an upload would end
    // up under the same key. The next lines try a missing local file, which gives -7, then an
    // action address that is not accepted and a null logical path, both -6.
    EXPECT_EQ(send(QStringLiteral("a"), QUrl::fromLocalFile(source), uploadWith(action, QStringLiteral("pub/7/fixed"))), -6);
    EXPECT_EQ(send(QStringLiteral("a"), QUrl::fromLocalFile(folderPath() + QStringLiteral("/missing")), uploadWith(action, QStringLiteral("${filename}"))), -7);
    EXPECT_EQ(send(QStringLiteral("a"), QUrl::fromLocalFile(source), uploadWith(QStringLiteral("http://127.0.0.1:1/"), QStringLiteral("${filename}"))), -6);
    EXPECT_EQ(send(QString(), QUrl::fromLocalFile(source), uploadWith(action, QStringLiteral("${filename}"))), -6);
    EXPECT_TRUE(m_server->requests().isEmpty());
    m_server->clearScript();
    m_server->script("POST /storage/", {403, "<Error/>", "application/xml"});
    // A 403 from the storage ends in -1, the same code that a 403 to a status request gives,
    // although the body here is XML and not JSON.
    EXPECT_EQ(send(QStringLiteral("a"), QUrl::fromLocalFile(source), uploadWith(action, QStringLiteral("${filename}"))), -1);
}

// The upload for shared assets is not created at the service by a request of its own. The client
// fetches the publisher and turns its form fields into an upload object.
TEST_F(VTLServiceEndpointTest, SharedAssetsUploadComesFromThePublishersFormFields)
{
    m_server->script("GET /api/v1/publishers/5/", {200, R"({"id": 5, "name": "P", "aws_form_fields": {"action": "https://s.example/",
        "fields": [{"name": "key", "value": "shared/${filename}"}]}})"});
    // Publisher 6 is answered with 200 but has no form fields. The call must then fail with -1 and
    // not hand over an upload without a destination.
    m_server->script("GET /api/v1/publishers/6/", {200, R"({"id": 6, "name": "Q"})"});
    VTLQMAPIUploadPtr upload;
    EXPECT_EQ(runAndWait([&](auto done) {
        m_manager->createPublisherSharedAssetsUploadWithPublisherAPIIdentifier(5, [&upload, done](qint64 c, const auto& u) { upload = u; done(c); });
    }), 0);
    ASSERT_TRUE(upload);
    // There is no article or upload identifier behind this object, so it can carry files to the
    // storage but is no upload that the service knows of.
    EXPECT_FALSE(upload->representsActualUploadObject());
    EXPECT_EQ(upload->awsFields().value(QStringLiteral("fields")).toMap().value(QStringLiteral("key")).toString(), QStringLiteral("shared/${filename}"));
    EXPECT_EQ(runAndWait([&](auto done) {
        m_manager->createPublisherSharedAssetsUploadWithPublisherAPIIdentifier(6, [done](qint64 c, const auto&) { done(c); });
    }), -1);
}
