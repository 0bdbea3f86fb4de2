// The login, logout, token header, reachability and TLS checks of the service client, against
// the test's own HTTPS service.
#include "VTLServiceTestFixture.h"

#include "app/VTLPreferences.h"
#include "service/VTLQMAPIHTTPManager.h"

#include <QSignalSpy>
#include <QTcpServer>

namespace {

// One row of the failed-login table: the reply scripted for the login request, the code the
// callback must get, and whether the login made beforehand survives that reply.
struct LoginCase
{
    const char* name;
    VTLServiceTestReply reply;
    qint64 expectedCode;
    bool loggedInAfter;
};

} // namespace

class VTLServiceLoginTest : public VTLServiceTest
{
public:
    // Turns the asynchronous login into a blocking call. The callback fills code and, if asked,
    // token, while waitUntilDone waits for code to be set. A result of 999 means that the callback
    // has not run, a value none of these tests expects, so a missing callback cannot pass for a
    // real result.
    qint64 login(VTLQuillmereAPIManager& manager, const QString& user, const QString& password, QString* token = nullptr)
    {
        std::optional<qint64> code;
        manager.requestAuthTokenForUserName(user, password, [&](qint64 c, const QString& t) {
            code = c;
            if (token)
                *token = t;
        });
        waitUntilDone([&] { return code.has_value(); });
        return code.value_or(999);
    }
};

TEST_F(VTLServiceLoginTest, SuccessfulLoginStoresThreeItemsAndSendsTheTokenFromThenOn)
{
    auto manager = makeManager();
    ASSERT_TRUE(manager->networkReachable());  // loopback is always reachable
    QSignalSpy authenticated(manager.get(), &VTLQuillmereAPIManager::authenticatedChanged);
    // Both replies are scripted before the login, because a successful login goes on to request
    // the user by itself.
    m_server->script("POST /api-token-auth/", {200, R"({"token": "tok-123"})"});
    m_server->script("GET /api/v1/user/", {200, userReply(7, QStringLiteral("Ada"), QStringLiteral("Lovelace"), QString(), {})});
    QString token;
    EXPECT_EQ(login(*manager, QStringLiteral("ada"), QStringLiteral("s3cret-pw"), &token), 0);
    EXPECT_EQ(token, QStringLiteral("tok-123"));
    EXPECT_TRUE(manager->isAuthenticated());
    EXPECT_EQ(authenticated.count(), 1);
    EXPECT_EQ(m_secrets->count(), 3);
    EXPECT_EQ(m_secrets->read(QStringLiteral("org.vantolo.tests"), QStringLiteral("token")).value_or(QString()), QStringLiteral("tok-123"));
    EXPECT_EQ(m_secrets->read(QStringLiteral("org.vantolo.tests"), QStringLiteral("password")).value_or(QString()), QStringLiteral("s3cret-pw"));

    const auto logins = m_server->requestsTo("/api-token-auth/");
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(logins[0].method, "POST");
    EXPECT_EQ(logins[0].field(QStringLiteral("username")), QStringLiteral("ada"));
    EXPECT_EQ(logins[0].field(QStringLiteral("password")), QStringLiteral("s3cret-pw"));
    // The login request is what obtains the token, so it must go out without an authorization
    // header, and without cookies too.
    EXPECT_FALSE(logins[0].headers.contains("authorization"));
    EXPECT_FALSE(logins[0].headers.contains("cookie"));
    // Logging in polls the user, with the new token.
    waitUntilDone([&] { return !m_server->requestsTo("/api/v1/user/").isEmpty(); });
    const auto polls = m_server->requestsTo("/api/v1/user/");
    ASSERT_EQ(polls.size(), 1);
    EXPECT_EQ(polls[0].headers.value("authorization"), "Token tok-123");
    // The server records the poll before the client has handled its reply, so seeing the request
    // is not enough. This second wait lasts until the identifier 7 from the reply has reached the
    // preferences.
    waitUntilDone([] { return VTLPreferencesIntegerForKey(kVTLPreferencesQuillmereAPICurrentUserIdentifierKey) == 7; });
    EXPECT_EQ(VTLPreferencesIntegerForKey(kVTLPreferencesQuillmereAPICurrentUserIdentifierKey), 7);

    // A new client finds the login in the store and is logged in at once.
    manager->waitForCacheWrites();
    // No login call is made on this client: its user name and token can only come from what the
    // first one stored.
    auto again = makeManager();
    EXPECT_TRUE(again->isAuthenticated());
    EXPECT_EQ(again->userName(), QStringLiteral("ada"));
    EXPECT_EQ(again->authToken(), QStringLiteral("tok-123"));
}

TEST_F(VTLServiceLoginTest, FailedLoginsGiveTheirCodesAndLeaveTheStoredLoginAlone)
{
    // The rows fall into two groups. An error status, a time-out or a dropped connection says
    // nothing about the token already held, so the earlier login stays. A 200 reply without a
    // usable token ends that login, although its code, -3, is the same as for a 500.
    const LoginCase cases[] = {
        {"400", {400, R"({"non_field_errors": ["Unable to log in"]})"}, -2, true},
        {"401", {401, R"({"detail": "no"})"}, -2, true},
        {"403", {403, R"({"detail": "no"})"}, -2, true},
        {"500", {500, "oops", "text/plain"}, -3, true},
        {"time-out", {200, R"({"token": "late"})", "application/json", 3000}, -5, true},
        {"dropped", {200, QByteArray(), "application/json", 0, true}, -10, true},
        {"not JSON", {200, "<html>token</html>", "text/html"}, -3, false},
        {"no token", {200, R"({"detail": "ok"})"}, -3, false},
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new client picks up whatever login the shared store holds, so the store is replaced
        // before makeManager. Otherwise a row would start with the login left by the row before
        // it.
        m_secrets = std::make_shared<VTLMemorySecretStore>();
        VTLSecretStore::setShared(m_secrets);
        auto manager = makeManager();
        logIn(*manager);
        // Drops the replies set up for the successful login, so that the next login request meets
        // only this row's reply.
        m_server->clearScript();
        m_server->script("POST /api-token-auth/", c.reply);
        // Shortened only after logIn, so the preparatory login keeps its normal limit. The
        // time-out row delays its reply well past this half second and ends with -5, even though
        // the reply itself is a 200 with a token.
        manager->httpSessionManager()->setTimeoutSeconds(0.5);
        // The password differs from the stored one on purpose: finding s3cret-pw in the store
        // afterwards shows that a failed attempt did not overwrite it.
        EXPECT_EQ(login(*manager, QStringLiteral("ada"), QStringLiteral("wrong")), c.expectedCode);
        EXPECT_EQ(manager->isAuthenticated(), c.loggedInAfter);
        if (c.loggedInAfter) {
            // The token stays until a new one arrives, in the client and in the store.
            EXPECT_EQ(manager->authToken(), QStringLiteral("tok-123"));
            EXPECT_EQ(m_secrets->count(), 3);
            EXPECT_EQ(m_secrets->read(QStringLiteral("org.vantolo.tests"), QStringLiteral("password")).value_or(QString()),
                      QStringLiteral("s3cret-pw"));
        } else {
            // A reply without a token logs out.
            EXPECT_EQ(m_secrets->count(), 0);
            EXPECT_TRUE(manager->authToken().isEmpty());
            EXPECT_EQ(VTLPreferencesIntegerForKey(kVTLPreferencesQuillmereAPICurrentUserIdentifierKey), -1);
        }
        // The login never carries the old token.
        for (const auto& request : m_server->requestsTo("/api-token-auth/"))
            EXPECT_FALSE(request.headers.contains("authorization"));
    }
}

TEST_F(VTLServiceLoginTest, LoginWithoutTheServiceReachableOrArgumentsSendsNothing)
{
    auto manager = makeManager();
    // A null user name or password gives -2, the same code as a login rejected by the server. The
    // connection count of zero below is what shows that nothing was sent.
    EXPECT_EQ(login(*manager, QString(), QStringLiteral("pw")), -2);
    EXPECT_EQ(login(*manager, QStringLiteral("ada"), QString()), -2);
    manager->setHostReachable(false);
    EXPECT_EQ(login(*manager, QStringLiteral("ada"), QStringLiteral("pw")), -4);
    EXPECT_EQ(m_server->connectionCount(), 0);
    // An empty user name is the user's to send.
    manager->setHostReachable(true);
    m_server->script("POST /api-token-auth/", {400, "{}"});
    // QString("") is empty but not null, so it passes the argument check and is sent. The -2 now
    // comes from the scripted 400, and the single recorded request tells this case from the null
    // one above.
    EXPECT_EQ(login(*manager, QString(""), QStringLiteral("pw")), -2);
    EXPECT_EQ(m_server->requests().size(), 1);

    // A port nobody listens on.
    QTcpServer closed;
    // Port 0 lets the system choose a free port. Closing the listener again leaves a port number
    // where the connection should be refused, which gives -10 like a dropped connection.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    auto refused = makeManager(QStringLiteral("https://127.0.0.1:%1").arg(port));
    EXPECT_EQ(login(*refused, QStringLiteral("ada"), QStringLiteral("pw")), -10);
}

TEST_F(VTLServiceLoginTest, TLSFailuresAreRefusedBeforeTheRequestReachesTheServer)
{
    struct TLSCase
    {
        const char* certificate;
        // Chooses the key the client pins, not the certificate the server shows: true pins the key
        // of the selfsigned certificate, false that of the good one.
        bool pinOther;
        qint64 expected;
    };
    // The last two rows present the same good certificate and differ only in the pinned key, so
    // the -10 of the first of them comes from the pin alone. The final row shows that the set-up
    // can succeed, which gives the refusals above it their meaning.
    const TLSCase cases[] = {
        {"expired", false, -10}, {"wronghost", false, -10}, {"unknownca", false, -10},
        {"selfsigned", false, -10}, {"good", true, -10}, {"good", false, 0},
    };
    for (const TLSCase& c : cases) {
        SCOPED_TRACE(std::string(c.certificate) + (c.pinOther ? " with another pinned key" : ""));
        // The certificate and key are given to the server when it is built, so each row needs a
        // server of its own and a client pointed at its address.
        VTLServiceTestServer server(s_certificates->certificate(QString::fromLatin1(c.certificate)),
                                    s_certificates->key(QString::fromLatin1(c.certificate)));
        ASSERT_TRUE(server.start());
        server.script("POST /api-token-auth/", {200, R"({"token": "tok-123"})"});
        server.script("GET /api/v1/user/", {200, userReply(7, QStringLiteral("Ada"), QString(), QString(), {})});
        auto manager = makeManager(server.baseURL());
        if (c.pinOther)
            manager->httpSessionManager()->setPinnedPublicKey(s_certificates->certificate(QStringLiteral("selfsigned")).publicKey().toDer());
        else
            manager->httpSessionManager()->setPinnedPublicKey(s_certificates->certificate(QStringLiteral("good")).publicKey().toDer());
        EXPECT_EQ(login(*manager, QStringLiteral("ada"), QStringLiteral("s3cret-pw")), c.expected);
        // A refused handshake may still have opened a connection, so the check counts requests:
        // none may have arrived, and with them no user name or password.
        if (c.expected != 0)
            EXPECT_TRUE(server.requests().isEmpty());
        else
            EXPECT_EQ(server.requestsTo("/api-token-auth/").size(), 1);
    }
    // A plain-http endpoint is refused without a connection.
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost, 0));
    auto manager = makeManager(QStringLiteral("http://127.0.0.1:%1").arg(plain.serverPort()));
    EXPECT_EQ(login(*manager, QStringLiteral("ada"), QStringLiteral("s3cret-pw")), -6);
    // QTcpServer only learns of a connection when events are processed. Without this call the
    // check below would pass even if the client had connected.
    QCoreApplication::processEvents();
    EXPECT_FALSE(plain.hasPendingConnections());
}

TEST_F(VTLServiceLoginTest, UserPollAnsweredWith401Or403LogsOut)
{
    for (int status : {401, 403}) {
        SCOPED_TRACE(status);
        auto manager = makeManager();
        logIn(*manager);
        m_server->clearScript();
        m_server->script("GET /api/v1/user/", {status, R"({"detail": "Invalid token."})"});
        // Created after logIn, so the one signal expected at the end is the logout and not the
        // login before it.
        QSignalSpy authenticated(manager.get(), &VTLQuillmereAPIManager::authenticatedChanged);
        // Waking polls the user.
        manager->handleWillSleep();
        EXPECT_FALSE(manager->networkReachable());
        manager->handleDidWake();
        // The logout happens when the poll's reply is handled, some time after handleDidWake
        // returns, so the test has to wait for the state to change.
        waitUntilDone([&] { return !manager->isAuthenticated(); });
        EXPECT_FALSE(manager->isAuthenticated());
        EXPECT_EQ(m_secrets->count(), 0);
        EXPECT_EQ(VTLPreferencesIntegerForKey(kVTLPreferencesQuillmereAPICurrentUserIdentifierKey), -1);
        EXPECT_EQ(authenticated.count(), 1);
    }
}

TEST_F(VTLServiceLoginTest, RequestsWhileAsleepOrLoggedOutFinishAtOnce)
{
    auto manager = makeManager();
    std::optional<qint64> code;
    // There is no wait between the call and the check, so the callback must run before the request
    // method returns; a later callback would leave 999. Being logged out gives -1, being asleep
    // while logged in gives -4.
    manager->requestPublisherInformationForPublisherAPIIdentifier(3, [&](qint64 c, const auto&) { code = c; });
    EXPECT_EQ(code.value_or(999), -1);
    logIn(*manager);
    manager->handleWillSleep();
    code.reset();
    manager->requestPublisherInformationForPublisherAPIIdentifier(3, [&](qint64 c, const auto&) { code = c; });
    EXPECT_EQ(code.value_or(999), -4);
    EXPECT_TRUE(manager->httpSessionManager()->isSuspended());
    manager->handleDidWake();
    EXPECT_TRUE(manager->networkReachable());
    EXPECT_FALSE(manager->httpSessionManager()->isSuspended());
}

TEST_F(VTLServiceLoginTest, TheQueueRunsEightAtOnceAndHoldsTheRestWhileSuspended)
{
    auto manager = makeManager();
    logIn(*manager);
    for (int i = 0; i < 10; ++i)
        m_server->script(QByteArray("GET /api/v1/publishers/") + QByteArray::number(i) + "/",
                         {200, publisherReply(i, QStringLiteral("P"), QString()), "application/json", 300});
    // Suspending first lets all ten requests pile up, so the counts are exact: 0 running and 10
    // waiting, then 8 and 2 as soon as the queue is released.
    manager->httpSessionManager()->setSuspended(true);
    int finished = 0;
    for (int i = 0; i < 10; ++i)
        manager->requestPublisherInformationForPublisherAPIIdentifier(i, [&](qint64 c, const auto&) { finished += c == 0; });
    EXPECT_EQ(manager->httpSessionManager()->runningCount(), 0);
    EXPECT_EQ(manager->httpSessionManager()->waitingCount(), 10);
    manager->httpSessionManager()->setSuspended(false);
    EXPECT_EQ(manager->httpSessionManager()->runningCount(), 8);
    EXPECT_EQ(manager->httpSessionManager()->waitingCount(), 2);
    waitUntilDone([&] { return finished == 10; });
    EXPECT_EQ(finished, 10);
}
