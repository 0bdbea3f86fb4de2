/*
 * Keeps the login of the publishing service and decides whether requests may go out. Set-up,
 * login, logout, the reachability timer and the sleep signal change two flags, authenticated and
 * network reachable, through setters that emit a signal on a change. Once both flags are true, the
 * setters fetch the user's data, and an answer of not authenticated drops the login. The default
 * request checks read the same flags. The token has to be set before the authenticated flag,
 * because raising that flag can send a request at once.
 */
#include "service/VTLQuillmereAPIManager.h"

#include "service/VTLQMAPIArticle.h"
#include "service/VTLQMAPIArticleCollection.h"
#include "service/VTLQMAPIHTTPManager.h"
#include "service/VTLQMAPIPublisher.h"
#include "service/VTLQMAPIUpload.h"
#include "service/VTLQMAPIUser.h"

#include "app/VTLAppConstants.h"
#include "app/VTLPreferences.h"
#include "foundation/VTLAssignIfChanged.h"
#include "foundation/VTLCrashReporter.h"
#include "foundation/VTLResources.h"
#include "platform/VTLSecretStore.h"
#include "upload/VTLKeychain.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTimer>
#include <QSslCertificate>
#include <QSslKey>

#include <mutex>

const QString kVTLQuillmereAPIManagerAuthenticatedKey = QStringLiteral("authenticated");
const QString kVTLQuillmereAPIManagerNetworkReachableKey = QStringLiteral("networkReachable");
const QString kVTLQuillmereAPIManagerSentryUserKey = QStringLiteral("quillmereAPIUser");
const QString kVTLQuillmereAPIManagerDefaultBaseURLString = QStringLiteral("https://publish.vantolo.org/");

namespace {

// Login writes these three entries, setup() reads them and clearAuthenticationData() removes them;
// with a changed name, logins already saved would no longer be found.
const QString kQMAPIKeychainUserNameKey = QStringLiteral("username");
const QString kQMAPIKeychainPasswordKey = QStringLiteral("password");
const QString kQMAPIKeychainTokenKey = QStringLiteral("token");
constexpr int kQMAPIReachabilityInterval = 5000;  // ms

// The public key of the service's certificate, when the resource ships one.
QByteArray pinnedServicePublicKey()
{
    QFile file(VTLResourcePath(QStringLiteral("quillmere-platform.cer")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QSslCertificate certificate(file.readAll(), QSsl::Der);
    return certificate.isNull() ? QByteArray() : certificate.publicKey().toDer();
}

bool hostIsLoopback(const QString& host)
{
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

VTLQuillmereAPIManager* VTLQuillmereAPIManager::sharedManager()
{
    static std::once_flag once;
    static VTLQuillmereAPIManager* shared = nullptr;
    // A second thread waits here until the first has finished constructing, so no caller gets a
    // half-made client. Nothing here deletes the object.
    std::call_once(once, [] { shared = new VTLQuillmereAPIManager(); });
    return shared;
}

VTLQuillmereAPIManager::VTLQuillmereAPIManager(const QUrl& baseURL, const QString& keychainService,
                                               const QUrl& persistenceURL, QObject* parent)
    : QObject(parent)
{
    QUrl base = baseURL;
    if (base.isEmpty()) {
        const QString endpoint = VTLPreferencesValueForKey(kVTLPreferencesQuillmereAPIEndpointKey).toString();
        base = QUrl(endpoint.isEmpty() ? kVTLQuillmereAPIManagerDefaultBaseURLString : endpoint);
    }
    m_baseURL = base;
    m_http = new VTLQMAPIHTTPManager(m_baseURL, this);
    m_keyChainService = keychainService.isEmpty() ? kVTLAppConstantsKeychainServiceName : keychainService;
    m_persistenceBaseURL = !persistenceURL.isEmpty()
        ? persistenceURL
        : QUrl::fromLocalFile(VTLAppConstantsApplicationSupportURL().toLocalFile() + QStringLiteral("/quillmere-api"));
    m_cacheWrites = std::make_shared<VTLDispatchGroup>();
    // Comes last because setup() uses m_http and the keychain service name, and may already send
    // the request for the user's data.
    setup();
}

VTLQuillmereAPIManager::~VTLQuillmereAPIManager()
{
    waitForCacheWrites();
}

bool VTLQuillmereAPIManager::loginIsKeptAcrossRestarts() const
{
    return VTLSecretStore::shared().isPersistent();
}

void VTLQuillmereAPIManager::setup()
{
    if (m_setupDone)
        return;
    m_setupDone = true;
    // Uses the organization domain as it is set at this moment: example.org gives the queue name
    // example.org.APIQueue.
    const QString bundle = QCoreApplication::organizationDomain().isEmpty() ? kVTLAppConstantsKeychainServiceName
                                                                            : QCoreApplication::organizationDomain();
    m_serialWorkQueue = VTLDispatchQueue::create(bundle + QStringLiteral(".APIQueue"), false,
                                                 kVTLDispatchQueuePriorityBackground);
    m_http->setTimeoutSeconds(20.0);
    m_http->setPinnedPublicKey(pinnedServicePublicKey());

    // Reachability: the machine's network interfaces, looked at again every few seconds (a
    // cheap look at the kernel's list); a service on this machine is always reachable.
    auto* monitor = new QTimer(this);
    m_reachabilityMonitor = monitor;
    monitor->setInterval(kQMAPIReachabilityInterval);
    connect(monitor, &QTimer::timeout, this, [this] {
        // Acting on a change alone matters, since setNetworkReachable polls the user's data on
        // every call with true, which would otherwise mean a request every 5000 ms.
        const bool reachable = hostIsReachableNow();
        if (!m_sleeping && reachable != m_networkReachable)
            setHostReachable(reachable);
    });
    monitor->start();
    // The first look does not wait for the timer. m_authenticated is still false, so no user data
    // is requested yet; setAuthenticated below does that when a token was saved.
    setHostReachable(hostIsReachableNow());

    m_userName = VTLKeychainStringForKey(kQMAPIKeychainUserNameKey, m_keyChainService);
    m_passWord = VTLKeychainStringForKey(kQMAPIKeychainPasswordKey, m_keyChainService);
    setAuthToken(VTLKeychainStringForKey(kQMAPIKeychainTokenKey, m_keyChainService));
    // A saved token counts as a login without asking the service first. If the service no longer
    // accepts it, the poll started from here clears the login.
    setAuthenticated(!m_authToken.isEmpty());
    updateCrashReporterUser();

    // Sleep and wake, from logind where a system bus exists.
    QDBusConnection system = QDBusConnection::systemBus();
    // logind sends PrepareForSleep with true before sleep and with false after waking. The slot is
    // found by its text signature, so a renamed slot or changed parameter would fail at run time,
    // not when compiling.
    if (system.isConnected())
        system.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                       SLOT(prepareForSleep(bool)));
}

// True means that the machine has a network, not that the service answers, so a request can still
// time out or fail after it.
bool VTLQuillmereAPIManager::hostIsReachableNow() const
{
    if (hostIsLoopback(m_baseURL.host()))
        return true;
    // Some interface other than loopback is up, running and has an address.
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const auto flags = interface.flags();
        if ((flags & QNetworkInterface::IsUp) && (flags & QNetworkInterface::IsRunning)
            && !(flags & QNetworkInterface::IsLoopBack) && !interface.addressEntries().isEmpty())
            return true;
    }
    return false;
}

void VTLQuillmereAPIManager::setAuthToken(const QString& token)
{
    // The token abc gives the header value "Token abc"; an empty token gives an empty value
    // instead of the bare prefix.
    m_http->setHeader("Authorization", token.isEmpty() ? QByteArray() : QByteArray("Token ") + token.toUtf8());
    m_authToken = token.isEmpty() ? QString() : token;
}

// The signal needs a change, but the poll runs on every call with true, so a login as another user
// while already authenticated still fetches the new user's data.
void VTLQuillmereAPIManager::setAuthenticated(bool authenticated)
{
    if (VTLAssignIfChanged(m_authenticated, authenticated))
        emit authenticatedChanged(authenticated);
    if (authenticated)
        pollUserData();
}

// Polls as setAuthenticated does, because login and network can arrive in either order;
// pollUserData returns early until both are there.
void VTLQuillmereAPIManager::setNetworkReachable(bool reachable)
{
    if (VTLAssignIfChanged(m_networkReachable, reachable))
        emit networkReachableChanged(reachable);
    if (reachable)
        pollUserData();
}

void VTLQuillmereAPIManager::setHostReachable(bool reachable)
{
    m_http->setSuspended(!reachable);
    setNetworkReachable(reachable);
}

// The flag goes false together with the held queue, so the default checks refuse new requests with
// no network instead of letting them pile up.
void VTLQuillmereAPIManager::handleWillSleep()
{
    m_sleeping = true;
    if (auto* monitor = qobject_cast<QTimer*>(m_reachabilityMonitor))
        monitor->stop();
    m_http->setSuspended(true);
    setNetworkReachable(false);
}

// Looks at the network at once, because it may have changed during sleep and the restarted timer
// first fires after 5000 ms. m_sleeping has to be false again, or the timer's callback would
// ignore a network that comes back later.
void VTLQuillmereAPIManager::handleDidWake()
{
    m_sleeping = false;
    const bool reachable = hostIsReachableNow();
    setNetworkReachable(reachable);
    m_http->setSuspended(!reachable);
    if (auto* monitor = qobject_cast<QTimer*>(m_reachabilityMonitor))
        monitor->start();
}

void VTLQuillmereAPIManager::prepareForSleep(bool sleeping)
{
    if (sleeping)
        handleWillSleep();
    else
        handleDidWake();
}

void VTLQuillmereAPIManager::pollUserData()
{
    if (!m_authenticated || !m_networkReachable)
        return;
    requestUserInformation([this](VTLQMAPIResultCode code, const VTLQMAPIUserPtr&) {
        // Other failures, such as a timeout, keep the login, so a bad connection does not log the
        // user out. Clearing lowers the flag, which does not poll again, so this cannot loop.
        if (code == kVTLQMAPIResultNotAuthenticated)
            clearAuthenticationData();
    });
}

// Reads the flag and the user name, so callers change both first. Logged out, an invalid QVariant
// takes the place of the name.
void VTLQuillmereAPIManager::updateCrashReporterUser()
{
    VTLSentryClient::sharedClient().setExtraValue(m_authenticated ? QVariant(m_userName) : QVariant(),
                                                  kVTLQuillmereAPIManagerSentryUserKey);
}

void VTLQuillmereAPIManager::requestAuthTokenForUserName(const QString& userName, const QString& password,
                                                         TokenBlock finishBlock)
{
    if (!finishBlock)
        return;
    if (userName.isNull() || password.isNull()) {
        finishBlock(kVTLQMAPIResultBadRequest, QString());
        return;
    }
    if (!m_networkReachable) {
        finishBlock(kVTLQMAPIResultNoNetwork, QString());
        return;
    }
    // The login goes without the old token; the token stays until a new one arrives, so a failed
    // login leaves the client as it was.
    VTLQMAPIHTTPRequest request;
    request.method = "POST";
    request.url = QUrl(QStringLiteral("/api-token-auth/"));
    request.fields = {{QStringLiteral("username"), userName}, {QStringLiteral("password"), password}};
    request.withAuthorization = false;
    QPointer<VTLQuillmereAPIManager> self(this);
    m_http->send(std::move(request), [self, userName, password, finishBlock](const VTLQMAPIHTTPResult& result) {
        // The client may have been destroyed while the request was out; the caller still gets its
        // callback.
        if (!self) {
            finishBlock(kVTLQMAPIResultOtherError, QString());
            return;
        }
        if (!result.succeeded()) {
            VTLQMAPIResultCode code = apiErrorForHTTPResult(result);
            // During a login, 401 or 403 means that the name or password was refused, not that an
            // existing login ran out, so both are reported like a 400.
            if (code == kVTLQMAPIResultNotAuthenticated)
                code = kVTLQMAPIResultBadRequest;
            finishBlock(code, QString());
            return;
        }
        const QJsonValue token = result.json.toObject().value(QStringLiteral("token"));
        if (!result.json.isObject() || !token.isString() || token.toString().isEmpty()) {
            self->clearAuthenticationData();
            finishBlock(kVTLQMAPIResultUnexpectedResponse, QString());
            return;
        }
        VTLKeychainSetStringForKey(userName, kQMAPIKeychainUserNameKey, self->m_keyChainService);
        VTLKeychainSetStringForKey(password, kQMAPIKeychainPasswordKey, self->m_keyChainService);
        VTLKeychainSetStringForKey(token.toString(), kQMAPIKeychainTokenKey, self->m_keyChainService);
        // The store may have turned the event loop; the client may be gone.
        if (!self) {
            finishBlock(kVTLQMAPIResultOtherError, QString());
            return;
        }
        // The token goes first, because setAuthenticated can send the user request at once and
        // that needs the new header. The name must be set before updateCrashReporterUser reads it.
        self->setAuthToken(token.toString());
        self->m_userName = userName;
        self->m_passWord = password;
        self->setAuthenticated(true);
        self->updateCrashReporterUser();
        finishBlock(kVTLQMAPIResultSuccess, token.toString());
    });
}

void VTLQuillmereAPIManager::clearAuthenticationData()
{
    VTLKeychainRemoveStringForKey(kQMAPIKeychainUserNameKey, m_keyChainService);
    VTLKeychainRemoveStringForKey(kQMAPIKeychainPasswordKey, m_keyChainService);
    VTLKeychainRemoveStringForKey(kQMAPIKeychainTokenKey, m_keyChainService);
    setAuthToken(QString());
    m_userName.clear();
    m_passWord.clear();
    m_userName = QString();
    m_passWord = QString();
    // Has to come before updateCrashReporterUser, which would otherwise see the old flag and
    // report a user with an empty name.
    setAuthenticated(false);
    updateCrashReporterUser();
    VTLPreferencesSetValueForKey(kVTLPreferencesQuillmereAPICurrentUserIdentifierKey, qint64(-1));
}

// On false, finish has already been called, so the caller must return without calling it again.
// Login is checked before network: logged out and offline gives not authenticated. cachedInfo runs
// on a refusal alone, so a request that goes out costs no cache lookup here.
bool VTLQuillmereAPIManager::runDefaultChecksForAPICall(
    const std::function<void(VTLQMAPIResultCode, const VTLQMAPIModelObjectPtr&)>& finish, const CachedInfoBlock& cachedInfo)
{
    if (!finish)
        return true;
    if (!m_authenticated) {
        finish(kVTLQMAPIResultNotAuthenticated, cachedInfo ? cachedInfo() : nullptr);
        return false;
    }
    if (!m_networkReachable) {
        finish(kVTLQMAPIResultNoNetwork, cachedInfo ? cachedInfo() : nullptr);
        return false;
    }
    return true;
}

// The flags outrank the status: a reply marked too large gives other error even with status 200.
// Without flags, 204 gives success, 403 not authenticated, and 302 or 500 unexpected response.
VTLQMAPIResultCode VTLQuillmereAPIManager::apiErrorForHTTPResult(const VTLQMAPIHTTPResult& result)
{
    if (result.insecure)
        return kVTLQMAPIResultInvalidArgument;
    if (result.timedOut)
        return kVTLQMAPIResultTimeout;
    if (result.tooLarge || result.transportFailed)
        return kVTLQMAPIResultOtherError;
    if (result.status >= 200 && result.status < 300)
        return kVTLQMAPIResultSuccess;
    switch (result.status) {
    case 400:
        return kVTLQMAPIResultBadRequest;
    case 401:
    case 403:
        return kVTLQMAPIResultNotAuthenticated;
    case 404:
        return kVTLQMAPIResultNotFound;
    default:
        return kVTLQMAPIResultUnexpectedResponse;
    }
}

VTLQMAPIResultCode VTLQuillmereAPIManager::reportFailure(const VTLQMAPIHTTPResult& result, const QString& path) const
{
    // Status and path only: headers, fields and bodies may hold secrets.
    const QString description = result.status != 0
        ? QStringLiteral("HTTP %1 for %2").arg(result.status).arg(path)
        : QStringLiteral("Request for %1 failed").arg(path);
    VTLSentryClient::sharedClient().captureError(VTLError::genericErrorWithDescription(description, QString()), 3, {},
                                                 {}, Q_FUNC_INFO, __FILE__, __LINE__, true);
    return apiErrorForHTTPResult(result);
}
