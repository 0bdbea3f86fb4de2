// VTLQuillmereAPIManager: the one client of the publishing service's web API. It owns the HTTP
// manager bound to the service's base address (VTLQMAPIHTTPManager), keeps the login (user name,
// password and token in the SecretStore under its keychain service, never in a file), follows
// whether the service's host is reachable and the machine awake, turns every outcome into a
// result code (VTLQMAPIResultCode.h) and keeps the cache of the service's objects.
//
// Files: VTLQuillmereAPIManager.cpp (set-up, login, logout, checks, reachability, sleep),
// VTLQuillmereAPIManagerEndpoints.cpp (the requests), VTLQuillmereAPIManagerCache.cpp (memory and
// disk cache, downloaded images). Callbacks of sent requests run on the main thread; a request
// refused by its checks calls back at once. Every request does nothing without a callback.
#pragma once

#include "service/VTLQMAPIResultCode.h"

#include "platform/VTLDispatchQueue.h"

#include <QCache>
#include <QImage>
#include <QObject>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>

class VTLQMAPIHTTPManager;
struct VTLQMAPIHTTPResult;
struct VTLQMAPIHTTPRequest;
class VTLQMAPIModelObject;
class VTLQMAPIUser;
class VTLQMAPIPublisher;
class VTLQMAPIArticle;
class VTLQMAPIArticleCollection;
class VTLQMAPIUpload;
class VTLKeyValueClass;
using VTLQMAPIModelObjectPtr = std::shared_ptr<VTLQMAPIModelObject>;
using VTLQMAPIUserPtr = std::shared_ptr<VTLQMAPIUser>;
using VTLQMAPIPublisherPtr = std::shared_ptr<VTLQMAPIPublisher>;
using VTLQMAPIArticlePtr = std::shared_ptr<VTLQMAPIArticle>;
using VTLQMAPIArticleCollectionPtr = std::shared_ptr<VTLQMAPIArticleCollection>;
using VTLQMAPIUploadPtr = std::shared_ptr<VTLQMAPIUpload>;

extern const QString kVTLQuillmereAPIManagerAuthenticatedKey;     // "authenticated"
extern const QString kVTLQuillmereAPIManagerNetworkReachableKey;  // "networkReachable"
// The crash reporter's extra value that names the logged-in user.
extern const QString kVTLQuillmereAPIManagerSentryUserKey;        // "quillmereAPIUser"
// Used when the preference "apiEndpoint" is unset or empty.
extern const QString kVTLQuillmereAPIManagerDefaultBaseURLString;

// Model notifications on the default centre; the object is the model object (also in userInfo
// under "object" as a VTLKeyValueObjectPtr).
extern const QString kVTLQMAPIModelDidUpdateNotification;                  // "VTLQMAPIModelDidUpdateNotification"
extern const QString kVTLQMAPIUserDidUpdateUserAvatarImageNotification;    // "VTLQMAPIUserDidUpdateUserAvatarImageNotification"
extern const QString kVTLQMAPIPublisherDidUpdateLogoImageNotification;     // "VTLQMAPIPublisherDidUpdateLogoImageNotification"
void VTLQMAPIPostModelDidUpdateNotification(const VTLQMAPIModelObjectPtr& object);
void VTLQMAPIPostUserDidUpdateUserAvatarImageNotification(const VTLQMAPIModelObjectPtr& object);
void VTLQMAPIPostPublisherDidUpdateLogoImageNotification(const VTLQMAPIModelObjectPtr& object);

// Caps of the cache: objects per class in memory.
constexpr int kVTLQMAPIMemoryCacheCountLimit = 50;
// A storage upload fails after this long without progress (a large file takes as long as it needs).
constexpr double kVTLQMAPIStorageTimeoutSeconds = 60.0;

class VTLQuillmereAPIManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool authenticated READ isAuthenticated NOTIFY authenticatedChanged)
    Q_PROPERTY(bool networkReachable READ networkReachable NOTIFY networkReachableChanged)
public:
    using FinishBlock = std::function<void(VTLQMAPIResultCode code)>;
    using TokenBlock = std::function<void(VTLQMAPIResultCode code, const QString& token)>;
    using UserBlock = std::function<void(VTLQMAPIResultCode code, const VTLQMAPIUserPtr& user)>;
    using PublisherBlock = std::function<void(VTLQMAPIResultCode code, const VTLQMAPIPublisherPtr& publisher)>;
    using ArticleBlock = std::function<void(VTLQMAPIResultCode code, const VTLQMAPIArticlePtr& article)>;
    using CollectionBlock = std::function<void(VTLQMAPIResultCode code, const VTLQMAPIArticleCollectionPtr& collection)>;
    using CollectionItemBlock = std::function<void(VTLQMAPIResultCode code, const VTLQMAPIArticleCollectionPtr& collection,
                                                   const QVariant& item)>;
    using UploadBlock = std::function<void(VTLQMAPIResultCode code, const VTLQMAPIUploadPtr& upload)>;
    using FileUploadBlock = std::function<void(VTLQMAPIResultCode code, const VTLQMAPIUploadPtr& upload, const QUrl& file)>;
    using FileProgressBlock = std::function<void(const VTLQMAPIUploadPtr& upload, const QUrl& file, qint64 sentNow,
                                                 qint64 sentTotal, qint64 expectedTotal)>;
    using CachedInfoBlock = std::function<VTLQMAPIModelObjectPtr()>;

    // The shared client, made once (also when first asked from several threads). The launch
    // makes it on the main thread, which its timers and network objects live on.
    static VTLQuillmereAPIManager* sharedManager();

    // Empty arguments: the preference "apiEndpoint" (else the built-in address), the application's
    // keychain service name, the folder "quillmere-api" of the application's support folder.
    explicit VTLQuillmereAPIManager(const QUrl& baseURL = QUrl(), const QString& keychainService = QString(),
                                    const QUrl& persistenceURL = QUrl(), QObject* parent = nullptr);
    ~VTLQuillmereAPIManager() override;

    QUrl baseURL() const { return m_baseURL; }
    VTLQMAPIHTTPManager* httpSessionManager() const { return m_http; }
    QString keyChainService() const { return m_keyChainService; }
    QUrl persistenceBaseURL() const { return m_persistenceBaseURL; }
    QString authToken() const { return m_authToken; }
    QString userName() const { return m_userName; }
    QString passWord() const { return m_passWord; }
    bool isAuthenticated() const { return m_authenticated; }
    bool networkReachable() const { return m_networkReachable; }
    // Whether the login outlives this run (NO without a Secret Service).
    bool loginIsKeptAcrossRestarts() const;

    // ---- Login ----
    void requestAuthTokenForUserName(const QString& userName, const QString& password, TokenBlock finishBlock);

    // ---- Requests (VTLQuillmereAPIManagerEndpoints.cpp) ----
    void requestUserInformation(UserBlock finishBlock);
    void requestUserInformationForUserAPIIdentifier(qint64 identifier, UserBlock finishBlock);
    VTLQMAPIUserPtr cachedUserInformation();
    VTLQMAPIUserPtr cachedUserInformationForAPIIdentifier(qint64 identifier);
    void requestPublisherInformationForPublisherAPIIdentifier(qint64 identifier, PublisherBlock finishBlock);
    VTLQMAPIPublisherPtr cachedPublisherInformationForAPIIdentifier(quint64 identifier);
    void createPublisherSharedAssetsUploadWithPublisherAPIIdentifier(qint64 identifier, UploadBlock finishBlock);
    void createArticleForPublisherAPIIdentifier(qint64 publisher, const QString& articleIdentifier, const QString& title,
                                                const QUrl& imageURL, ArticleBlock finishBlock);
    void requestArticleInformationForPublisherAPIIdentifier(qint64 publisher, const QString& articleIdentifier,
                                                            ArticleBlock finishBlock);
    VTLQMAPIArticlePtr cachedArticleInformationForArticleIdentifier(const QString& identifier);
    void createArticleCollectionForPublisherAPIIdentifier(qint64 publisher, const QString& title, const QString& subtitle,
                                                          const QString& description, CollectionBlock finishBlock);
    void requestArticleCollectionInformationForPublisherAPIIdentifier(qint64 publisher, const QString& collectionIdentifier,
                                                                      CollectionBlock finishBlock);
    VTLQMAPIArticleCollectionPtr cachedArticleCollectionInformationForArticleCollectionIdentifier(const QString& identifier);
    void addItemWithAPIIdentifier(const QVariant& item, quint64 position, const VTLQMAPIArticleCollectionPtr& collection,
                                  qint64 publisher, CollectionItemBlock finishBlock);
    void createArticleUploadWithPublisherAPIIdentifier(qint64 publisher, const QString& articleIdentifier,
                                                       UploadBlock finishBlock);
    void setStatusForUpload(const VTLQMAPIUploadPtr& upload, quint64 status, const QString& text, UploadBlock finishBlock);
    void uploadFileToLogicalPath(const QString& logicalPath, const QUrl& sourceURL, const VTLQMAPIUploadPtr& upload,
                                 FileProgressBlock progressBlock, FileUploadBlock finishBlock);
    // How long a storage upload may go without sending or receiving a byte
    // (kVTLQMAPIStorageTimeoutSeconds unless set).
    double storageTimeoutSeconds() const { return m_storageTimeoutSeconds; }
    void setStorageTimeoutSeconds(double seconds) { m_storageTimeoutSeconds = seconds; }

    // ---- Images (VTLQuillmereAPIManagerCache.cpp) ----
    QImage localImageForModelPropertyURL(const QUrl& url) const;
    QImage localImageForModelPropertyURLString(const QString& url) const;
    // "files/" plus the hash of the address; empty for an empty address.
    QUrl localURLForAuxiliaryUniquelyNamedFileAtURL(const QUrl& remote) const;

    // ---- Reachability and sleep ----
    // The monitor's status report: reachable resumes the queue, anything else holds it.
    void setHostReachable(bool reachable);
    void handleWillSleep();
    void handleDidWake();

    // The check every request makes after its argument checks: NO (and the callback called
    // with -1 or -4 and the cached object) when the request must not be sent.
    bool runDefaultChecksForAPICall(const std::function<void(VTLQMAPIResultCode, const VTLQMAPIModelObjectPtr&)>& finish,
                                    const CachedInfoBlock& cachedInfo = {});
    static VTLQMAPIResultCode apiErrorForHTTPResult(const VTLQMAPIHTTPResult& result);
    // The memory cache and disk cache (also for tests).
    VTLQMAPIModelObjectPtr cachedModelForAPIIdentifierString(const QString& identifier, const VTLKeyValueClass& cls);
    // The cached object of class T under `identifier`; nullptr when none.
    template <class T>
    std::shared_ptr<T> cachedModel(const QString& identifier)
    {
        return std::dynamic_pointer_cast<T>(cachedModelForAPIIdentifierString(identifier, T::staticClass()));
    }
    static QString cachePathForModelClass(const VTLKeyValueClass& cls, const QString& identifier);
    // Waits until every queued cache write is on disk (tests, shutdown).
    void waitForCacheWrites();

signals:
    void authenticatedChanged(bool authenticated);
    void networkReachableChanged(bool reachable);

private slots:
    void prepareForSleep(bool sleeping);

private:
    void setup();
    void setAuthToken(const QString& token);
    void setAuthenticated(bool authenticated);
    void setNetworkReachable(bool reachable);
    void pollUserData();
    void clearAuthenticationData();
    void updateCrashReporterUser();
    bool hostIsReachableNow() const;
    // Reports a failed request (status and path only) and answers its code.
    VTLQMAPIResultCode reportFailure(const VTLQMAPIHTTPResult& result, const QString& path) const;

    // Cache (VTLQuillmereAPIManagerCache.cpp).
    void saveModel(const VTLQMAPIModelObjectPtr& object, const QString& fileName);
    void cacheModelInMemory(const VTLQMAPIModelObjectPtr& object);
    VTLQMAPIModelObjectPtr modelFromMemoryCache(const QString& identifier, const VTLKeyValueClass& cls);
    VTLQMAPIModelObjectPtr readModelForFileName(const QString& fileName) const;
    void downloadRemoteAuxiliaryFile(const QString& newURL, const QString& previousURL, std::function<void(VTLQMAPIResultCode)> finish);
    void processAPIUserResponse(const VTLQMAPIUserPtr& user, const VTLQMAPIUserPtr& previous);
    void processAPIPublisherResponse(const VTLQMAPIPublisherPtr& publisher, const VTLQMAPIPublisherPtr& previous);
    void consumeModelReply(const VTLQMAPIHTTPResult& result, const QString& path, const VTLKeyValueClass& cls,
                           const std::function<void(VTLQMAPIResultCode, const VTLQMAPIModelObjectPtr&)>& finish);
    // The flow of every request answered by one model object of class T: the request checks
    // (answering the cached object where one is given), the request to `path`, and the reply read
    // into T. `onReply` sees a reply first. Arguments are checked by the caller.
    template <class T>
    void sendModelRequest(VTLQMAPIHTTPRequest&& request, const QString& path,
                          std::function<void(VTLQMAPIResultCode, const std::shared_ptr<T>&)> finish,
                          const CachedInfoBlock& cachedInfo = {}, bool defaultChecks = true,
                          std::function<void(const VTLQMAPIHTTPResult&)> onReply = {});

    QUrl m_baseURL;
    VTLQMAPIHTTPManager* m_http = nullptr;
    QString m_keyChainService;
    QUrl m_persistenceBaseURL;
    QString m_authToken;
    QString m_userName;
    QString m_passWord;
    bool m_authenticated = false;
    double m_storageTimeoutSeconds = kVTLQMAPIStorageTimeoutSeconds;
    bool m_networkReachable = false;
    bool m_sleeping = false;
    bool m_setupDone = false;
    VTLDispatchQueue m_serialWorkQueue;
    std::shared_ptr<VTLDispatchGroup> m_cacheWrites;
    std::mutex m_modelCacheMapMutex;
    QHash<QString, std::shared_ptr<QCache<QString, VTLQMAPIModelObjectPtr>>> m_modelCacheMap;
    QObject* m_reachabilityMonitor = nullptr;
};
