// The cache of the publishing service's objects: one memory cache per class (50 objects each,
// guarded by a mutex), one JSON file per object under the persistence folder, written one after
// another on the client's serial queue, and the downloaded images of users and publishers.
//
// File names come from the service's identifiers only when they are single safe names; images are
// named by a hash of their address, so nothing a reply says can reach outside the folder.
#include "service/VTLQuillmereAPIManager.h"

#include "service/VTLQMAPIArticle.h"
#include "service/VTLQMAPIArticleCollection.h"
#include "service/VTLQMAPIHTTPManager.h"
#include "service/VTLQMAPIModelReading.h"
#include "service/VTLQMAPIPublisher.h"
#include "service/VTLQMAPIUser.h"

#include "foundation/VTLFileSys.h"
#include "graphics/VTLImageLimits.h"
#include "model/VTLModelStorage.h"
#include "platform/VTLNotificationCenter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>

// Names of the changes reported from here. The first follows a save, once the file step has ended
// and the kept values are set on the object. The other two follow an image that was downloaded, or
// dropped because its address changed to nothing.
const QString kVTLQMAPIModelDidUpdateNotification = QStringLiteral("VTLQMAPIModelDidUpdateNotification");
const QString kVTLQMAPIUserDidUpdateUserAvatarImageNotification =
    QStringLiteral("VTLQMAPIUserDidUpdateUserAvatarImageNotification");
const QString kVTLQMAPIPublisherDidUpdateLogoImageNotification =
    QStringLiteral("VTLQMAPIPublisherDidUpdateLogoImageNotification");

namespace {

// A cache file is small; anything larger is not one of ours.
constexpr qint64 kQMAPICacheFileMaximumBytes = 1024 * 1024;

// The sender is the bare pointer, for observers that filter by object; the payload holds a shared
// pointer, so the object stays alive while the notification does. It is stored as
// VTLKeyValueObjectPtr, so a receiver must ask for that type and cast down.
void postQMAPINotification(const QString& name, const VTLQMAPIModelObjectPtr& object)
{
    VTLNotificationCenter::defaultCenter().post(
        name, object.get(),
        {{QStringLiteral("object"), QVariant::fromValue<VTLKeyValueObjectPtr>(object)}});
}

// One path component made of letters, digits, '.', '_' and '-', not starting with a dot.
bool isSafeCacheFileComponent(const QString& identifier)
{
    // Built once and reused. For example "abc.1" passes, while "", ".hidden" and "a/b" fail and so
    // have no cache file.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}$"));
    return safe.match(identifier).hasMatch();
}

} // namespace

void VTLQMAPIPostModelDidUpdateNotification(const VTLQMAPIModelObjectPtr& object)
{
    postQMAPINotification(kVTLQMAPIModelDidUpdateNotification, object);
}

void VTLQMAPIPostUserDidUpdateUserAvatarImageNotification(const VTLQMAPIModelObjectPtr& object)
{
    postQMAPINotification(kVTLQMAPIUserDidUpdateUserAvatarImageNotification, object);
}

void VTLQMAPIPostPublisherDidUpdateLogoImageNotification(const VTLQMAPIModelObjectPtr& object)
{
    postQMAPINotification(kVTLQMAPIPublisherDidUpdateLogoImageNotification, object);
}

// Returns a path relative to the persistence folder, such as users/user_42.json for user 42. An
// empty result means "no file" for an unsuitable identifier or a class not listed:
// readModelForFileName then returns null and saveModel stops after the memory cache.
QString VTLQuillmereAPIManager::cachePathForModelClass(const VTLKeyValueClass& cls, const QString& identifier)
{
    if (!isSafeCacheFileComponent(identifier))
        return {};
    const QString& name = cls.name();
    if (name == VTLQMAPIUser::staticClass().name())
        return QStringLiteral("users/user_%1.json").arg(identifier);
    if (name == VTLQMAPIPublisher::staticClass().name())
        return QStringLiteral("publishers/publisher_%1.json").arg(identifier);
    if (name == VTLQMAPIArticle::staticClass().name())
        return QStringLiteral("articles/article_%1.json").arg(identifier);
    if (name == VTLQMAPIArticleCollection::staticClass().name())
        return QStringLiteral("collections/collection_%1.json").arg(identifier);
    return {};
}

// Stores the object under its class name and identifier string, replacing an earlier object with
// the same identifier. Lookups must build the identifier string in the same way to find it.
void VTLQuillmereAPIManager::cacheModelInMemory(const VTLQMAPIModelObjectPtr& object)
{
    if (!object)
        return;
    std::lock_guard lock(m_modelCacheMapMutex);
    auto& cache = m_modelCacheMap[object->keyValueClass().name()];
    if (!cache)
        cache = std::make_shared<QCache<QString, VTLQMAPIModelObjectPtr>>(kVTLQMAPIMemoryCacheCountLimit);
    // QCache owns the heap-allocated pointer and deletes it on eviction, which drops only this
    // reference: an object in use elsewhere survives. Each entry has the default cost of 1, so the
    // limit counts objects.
    cache->insert(object->apiIdentifierAsString(), new VTLQMAPIModelObjectPtr(object));
}

VTLQMAPIModelObjectPtr VTLQuillmereAPIManager::modelFromMemoryCache(const QString& identifier, const VTLKeyValueClass& cls)
{
    // The lock is needed for reading too, because QCache::object() updates the order of use that
    // decides what is evicted next.
    std::lock_guard lock(m_modelCacheMapMutex);
    const auto cache = m_modelCacheMap.value(cls.name());
    if (!cache)
        return nullptr;
    // The pointer found is valid only while its entry stays in the cache, so the shared pointer is
    // copied out before the lock is released.
    const VTLQMAPIModelObjectPtr* found = cache->object(identifier);
    return found ? *found : nullptr;
}

VTLQMAPIModelObjectPtr VTLQuillmereAPIManager::readModelForFileName(const QString& fileName) const
{
    if (fileName.isEmpty())
        return nullptr;
    QFile file(m_persistenceBaseURL.toLocalFile() + QLatin1Char('/') + fileName);
    // A missing file has size 0, passes the size test and is then turned away by the failed open.
    if (file.size() > kQMAPICacheFileMaximumBytes || !file.open(QIODevice::ReadOnly))
        return nullptr;
    // A cache file names its own class: only the service's classes are made from one.
    const auto object = VTLQMAPIModelObjectFromCacheData(file.readAll());
    return object;
}

// Tries memory first, then the file. An object read from the file is returned without being put in
// the memory cache, so repeated calls may read the file again and give separate objects.
VTLQMAPIModelObjectPtr VTLQuillmereAPIManager::cachedModelForAPIIdentifierString(const QString& identifier,
                                                                                const VTLKeyValueClass& cls)
{
    if (identifier.isEmpty())
        return nullptr;
    VTLQMAPIModelObjectPtr object = modelFromMemoryCache(identifier, cls);
    if (!object)
        object = readModelForFileName(cachePathForModelClass(cls, identifier));
    // The path is chosen by the class asked for, but the object's class comes from the file's
    // content. A mismatch counts as not cached, which lets callers rely on the type.
    if (!object || object->keyValueClass().name() != cls.name())
        return nullptr;
    return object;
}

// Memory is updated before this returns; the file follows on the serial queue and the update
// notification on the main one. Without a file name or a folder to write to, the object stays in
// memory only and no notification is posted.
void VTLQuillmereAPIManager::saveModel(const VTLQMAPIModelObjectPtr& object, const QString& fileName)
{
    if (!object)
        return;
    cacheModelInMemory(object);
    if (fileName.isEmpty())
        return;
    const QString root = m_persistenceBaseURL.toLocalFile();
    const QString path = root + QLatin1Char('/') + fileName;
    if (!QDir().mkpath(root) || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return;
    // The properties are copied here, on the caller's thread, so the queued block writes this
    // state even if the object changes before the block runs.
    const QJsonObject dictionary = object->propertiesJSONDictionary();
    const QString className = object->keyValueClass().name();
    // Shared because the serial block fills both and the main-thread block reads them after the
    // serial block may have ended.
    auto merged = std::make_shared<QJsonObject>();
    auto copiedKeys = std::make_shared<QStringList>();
    // Entered before the block is queued, so that waitForCacheWrites called straight after a save
    // already counts it. The block holds the group itself and needs no manager to leave it.
    m_cacheWrites->enter();
    const auto group = m_cacheWrites;
    m_serialWorkQueue.async([path, dictionary, className, merged, copiedKeys, group, object] {
        // Values the new version lacks are kept from the previous file of the same class.
        *merged = dictionary;
        QFile previousFile(path);
        if (previousFile.size() <= kQMAPICacheFileMaximumBytes && previousFile.open(QIODevice::ReadOnly)) {
            const QJsonObject previous = QJsonDocument::fromJson(previousFile.readAll()).object();
            if (VTLStorageClassNameOfDictionary(previous) == className)
                for (auto it = previous.constBegin(); it != previous.constEnd(); ++it)
                    if (!dictionary.contains(it.key()) || dictionary.value(it.key()).isNull()) {
                        // With {"a":1,"b":2} on disk and {"a":3,"b":null} in the new version, the
                        // result is {"a":3,"b":2} and "b" is noted as copied. A null therefore
                        // does not clear a stored value.
                        merged->insert(it.key(), it.value());
                        *copiedKeys << it.key();
                    }
        }
        // QSaveFile writes to a temporary file and replaces the target on commit, so a write that
        // fails part way leaves the previous version in place.
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QJsonDocument(*merged).toJson(QJsonDocument::Compact));
            file.commit();
        }
        VTLDispatchQueue::main().async([merged, copiedKeys, object] {
            // The kept values reach the object on the main thread, where its users read it.
            if (!copiedKeys->isEmpty()) {
                // The merged dictionary is turned back into an object so that the kept values can
                // be copied as typed properties instead of raw JSON values.
                const QJsonObject prepared =
                    VTLQMAPIModelObject::prepareAPIResponseDictionaryForDeserialization(*merged, object->keyValueClass().name());
                auto previous = std::dynamic_pointer_cast<VTLQMAPIModelObject>(VTLStorageObjectFromDictionary(prepared));
                const QStringList stored = object->allPropertiesForJSONStorage();
                for (const QString& key : *copiedKeys) {
                    // A copied key may be the service's name for a property or already the
                    // property's own name; an empty mapping means the key is used as it stands.
                    const QString property = object->mappedKeyForAPIKey(key).isEmpty() ? key : object->mappedKeyForAPIKey(key);
                    // Keys that are not stored properties are left out, as is everything when the
                    // merged dictionary gave no model object.
                    if (previous && stored.contains(property))
                        object->setValue(property, previous->value(property));
                }
            }
            VTLQMAPIPostModelDidUpdateNotification(object);
        });
        // Leaves when the main-thread step is queued, not when it has run. A wait on the main
        // thread therefore does not depend on work that needs the same thread.
        group->leave();
    });
}

void VTLQuillmereAPIManager::waitForCacheWrites()
{
    if (m_cacheWrites)
        m_cacheWrites->wait();
}

// Maps an address to its file under files/. The same address gives the same name, so no table of
// downloads is needed; a different query string gives a different file.
QUrl VTLQuillmereAPIManager::localURLForAuxiliaryUniquelyNamedFileAtURL(const QUrl& remote) const
{
    if (remote.isEmpty())
        return {};
    const QByteArray address = remote.toString(QUrl::FullyEncoded).toUtf8();
    QString name = QString::fromLatin1(QCryptographicHash::hash(address, QCryptographicHash::Sha256).toHex());
    // Taken from the URL's path without the query, and lowercased: a path ending in Logo.PNG gives
    // 64 hex digits plus ".png". A longer ending such as "jpeg2000" is dropped and the name is the
    // hash alone.
    const QString suffix = QFileInfo(remote.path()).suffix().toLower();
    static const QRegularExpression plainSuffix(QStringLiteral("^[a-z0-9]{1,5}$"));
    if (plainSuffix.match(suffix).hasMatch())
        name += QLatin1Char('.') + suffix;
    return QUrl::fromLocalFile(m_persistenceBaseURL.toLocalFile() + QStringLiteral("/files/") + name);
}

QImage VTLQuillmereAPIManager::localImageForModelPropertyURL(const QUrl& url) const
{
    // An empty address gives an empty path and so a null image; nothing is downloaded from here.
    const QString path = localURLForAuxiliaryUniquelyNamedFileAtURL(url).toLocalFile();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    QImageReader reader(path);
    return VTLImageReadWithinLimit(reader);
}

QImage VTLQuillmereAPIManager::localImageForModelPropertyURLString(const QString& url) const
{
    return url.isEmpty() ? QImage() : localImageForModelPropertyURL(QUrl(url));
}

// Brings the stored image in line with a changed address: deletes the old file, then fetches the
// new one if it is not on disk. With equal addresses it downloads only when the file is missing.
// When neither address is given, finish is not called.
void VTLQuillmereAPIManager::downloadRemoteAuxiliaryFile(const QString& newURL, const QString& previousURL,
                                                          std::function<void(VTLQMAPIResultCode)> finish)
{
    const QUrl remote = newURL.isEmpty() ? QUrl() : QUrl(newURL);
    const QUrl previous = previousURL.isEmpty() ? QUrl() : QUrl(previousURL);
    bool removed = false;
    if (!previous.isEmpty() && remote != previous) {
        const QString old = localURLForAuxiliaryUniquelyNamedFileAtURL(previous).toLocalFile();
        if (QFileInfo::exists(old))
            VTLFileSysSafeDeleteFileAtPath(old);
        // Set even if the old file was already gone: what counts is that the address changed, so
        // going from an address to none still reports success below.
        removed = true;
    }
    if (!remote.isEmpty()) {
        // Images come over https only, like everything else of the service.
        if (!remote.isValid() || remote.scheme() != QLatin1String("https") || remote.host().isEmpty()) {
            finish(kVTLQMAPIResultInvalidArgument);
            return;
        }
        const QString target = localURLForAuxiliaryUniquelyNamedFileAtURL(remote).toLocalFile();
        // An image already on disk ends the call without running finish, so no image notification
        // follows from it.
        if (QFileInfo::exists(target) || !QDir().mkpath(QFileInfo(target).absolutePath()))
            return;
        VTLQMAPIHTTPRequest request;
        request.url = remote;
        // An image's host is not the service: the login's token stays at home.
        request.withAuthorization = false;
        request.maximumReplyBytes = kVTLQMAPIHTTPMaximumDownloadBytes;
        request.downloadPath = target;
        // The reply block holds finish but not the manager, so it touches no manager state when it
        // runs.
        m_http->send(std::move(request), [finish](const VTLQMAPIHTTPResult& result) {
            finish(result.succeeded() ? kVTLQMAPIResultSuccess : apiErrorForHTTPResult(result));
        });
        return;
    }
    if (removed)
        finish(kVTLQMAPIResultSuccess);
}

// The previous publisher must be looked up before the new one is saved, because saving replaces
// the cached entry and its old logo address with it.
void VTLQuillmereAPIManager::processAPIPublisherResponse(const VTLQMAPIPublisherPtr& publisher,
                                                         const VTLQMAPIPublisherPtr& previous)
{
    downloadRemoteAuxiliaryFile(publisher->logoUrlString(), previous ? previous->logoUrlString() : QString(),
                                [publisher](VTLQMAPIResultCode code) {
                                    if (code == kVTLQMAPIResultSuccess)
                                        VTLQMAPIPostPublisherDidUpdateLogoImageNotification(publisher);
                                });
}

void VTLQuillmereAPIManager::processAPIUserResponse(const VTLQMAPIUserPtr& user, const VTLQMAPIUserPtr& previous)
{
    const auto publishers = user->ripAggregatedModelArrayAndReplaceByAPIIdentifiersForKey(kVTLQMAPIUserPublishersKey);
    for (const auto& object : publishers) {
        auto publisher = std::dynamic_pointer_cast<VTLQMAPIPublisher>(object);
        if (!publisher)
            continue;
        // Processing comes before saveModel on purpose: the cached lookup must still find the
        // earlier version, whose logo address tells which file to delete.
        processAPIPublisherResponse(publisher, cachedPublisherInformationForAPIIdentifier(publisher->apiIdentifier()));
        saveModel(publisher, cachePathForModelClass(VTLQMAPIPublisher::staticClass(), publisher->apiIdentifierAsString()));
    }
    downloadRemoteAuxiliaryFile(user->avatarUrlString(), previous ? previous->avatarUrlString() : QString(),
                                [user](VTLQMAPIResultCode code) {
                                    if (code == kVTLQMAPIResultSuccess)
                                        VTLQMAPIPostUserDidUpdateUserAvatarImageNotification(user);
                                });
}
