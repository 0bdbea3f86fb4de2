// The requests of the publishing service: each checks its arguments, makes the request checks
// where it needs a login, sends one request and turns the reply into model objects and a code.
// Identifiers go into paths percent-encoded as one segment.
#include "service/VTLQuillmereAPIManager.h"

#include "service/VTLQMAPIArticle.h"
#include "service/VTLQMAPIArticleCollection.h"
#include "service/VTLQMAPIHTTPManager.h"
#include "service/VTLQMAPIModelReading.h"
#include "service/VTLQMAPIPublisher.h"
#include "service/VTLQMAPIUpload.h"
#include "service/VTLQMAPIUser.h"

#include "app/VTLPreferences.h"
#include "foundation/VTLWholeNumber.h"
#include "model/VTLModelStorage.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>

namespace {

// Encoding turns "a/b" into "a%2Fb", which stays one segment. Dots are left as they are, which is
// why "." and ".." need the separate check below.
QString qmapiPathSegment(const QString& identifier)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(identifier));
}

// An identifier that can stand as one path segment: "." and ".." would name another resource.
bool qmapiIsPathIdentifier(const QString& identifier)
{
    return !identifier.isEmpty() && identifier != QLatin1String(".") && identifier != QLatin1String("..");
}

// Adapts a callback for one model class to the general form used by the shared request code. The
// code passes through unchanged; an object of another class, or none, arrives as null.
template <class T>
std::function<void(VTLQMAPIResultCode, const VTLQMAPIModelObjectPtr&)> qmapiTypedFinish(
    std::function<void(VTLQMAPIResultCode, const std::shared_ptr<T>&)> finish)
{
    return [finish](VTLQMAPIResultCode code, const VTLQMAPIModelObjectPtr& object) {
        finish(code, std::dynamic_pointer_cast<T>(object));
    };
}

QString qmapiMimeTypeForFile(const QString& path)
{
    // Only the name is looked at, so the file is not opened. An unknown ending yields the
    // database's default type, which is treated as no match so that the woff case below gets its
    // turn.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.isDefault())
        return type.name();
    if (QFileInfo(path).suffix().compare(QLatin1String("woff"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("application/font-woff");
    return QStringLiteral("application/octet-stream");
}

} // namespace

// Common end of the model requests: turns a reply into an object, starts the image work, calls
// finish, then saves. On a failed or unusable reply finish gets a null object and the cache is
// left untouched.
void VTLQuillmereAPIManager::consumeModelReply(const VTLQMAPIHTTPResult& result, const QString& path,
                                               const VTLKeyValueClass& cls,
                                               const std::function<void(VTLQMAPIResultCode, const VTLQMAPIModelObjectPtr&)>& finish)
{
    if (!result.succeeded()) {
        finish(reportFailure(result, path), nullptr);
        return;
    }
    // A reply without an object (not JSON, or JSON of another kind) cannot be used here.
    const auto object = result.json.isObject() ? VTLQMAPIModelObjectFromReply(result.json.toObject(), cls) : nullptr;
    if (!object) {
        finish(kVTLQMAPIResultUnexpectedResponse, nullptr);
        return;
    }
    // Looks up the cached version while it is still the old one, since the images to delete are
    // found from its addresses. Articles and collections have no such step here.
    if (auto user = std::dynamic_pointer_cast<VTLQMAPIUser>(object)) {
        processAPIUserResponse(user, cachedUserInformationForAPIIdentifier(qint64(user->apiIdentifier())));
    } else if (auto publisher = std::dynamic_pointer_cast<VTLQMAPIPublisher>(object)) {
        processAPIPublisherResponse(publisher, cachedPublisherInformationForAPIIdentifier(publisher->apiIdentifier()));
    }
    finish(kVTLQMAPIResultSuccess, object);
    // Saved after finish, so a cache lookup made inside the callback still sees the earlier
    // version. The update notification comes later still, from the main-thread part of saveModel.
    saveModel(object, cachePathForModelClass(cls, object->apiIdentifierAsString()));
}

// Sends a request whose reply is one model of class T. The steps run in a fixed order: optional
// checks, the request, onReply with the raw result, and then consumeModelReply, which calls
// finish.
template <class T>
void VTLQuillmereAPIManager::sendModelRequest(VTLQMAPIHTTPRequest&& request, const QString& path,
                                              std::function<void(VTLQMAPIResultCode, const std::shared_ptr<T>&)> finish,
                                              const CachedInfoBlock& cachedInfo, bool defaultChecks,
                                              std::function<void(const VTLQMAPIHTTPResult&)> onReply)
{
    // The checks receive finish and cachedInfo, so when they refuse the call this simply returns;
    // calling finish here as well could report the same call twice.
    if (defaultChecks && !runDefaultChecksForAPICall(qmapiTypedFinish<T>(finish), cachedInfo))
        return;
    // Strict mode because the path is already percent-encoded: tolerant parsing would try to
    // repair percent signs.
    request.url = QUrl(path, QUrl::StrictMode);
    // The reply may arrive after the manager is destroyed. QPointer then reads as null, and the
    // caller still gets an answer without any member being touched.
    QPointer<VTLQuillmereAPIManager> self(this);
    m_http->send(std::move(request), [self, path, finish, onReply](const VTLQMAPIHTTPResult& result) {
        if (!self)
            return finish(kVTLQMAPIResultOtherError, nullptr);
        // Runs for failed replies too, so the hook must test the result itself.
        if (onReply)
            onReply(result);
        self->consumeModelReply(result, path, T::staticClass(), qmapiTypedFinish<T>(finish));
    });
}

// ---- User ----

void VTLQuillmereAPIManager::requestUserInformation(UserBlock finishBlock)
{
    // A negative identifier stands for the current user, whose number need not be known yet.
    requestUserInformationForUserAPIIdentifier(-1, std::move(finishBlock));
}

// Makes its own login and network checks, in that order, and therefore passes false for the
// default ones. Without a login the cache is not consulted.
void VTLQuillmereAPIManager::requestUserInformationForUserAPIIdentifier(qint64 identifier, UserBlock finishBlock)
{
    if (!finishBlock)
        return;
    if (!m_authenticated) {
        finishBlock(kVTLQMAPIResultNotAuthenticated, nullptr);
        return;
    }
    if (!m_networkReachable) {
        // A failure code can come with a model here: the cached copy, if there is one. Callers
        // should judge by the code and not by whether the object is null.
        finishBlock(kVTLQMAPIResultNoNetwork, cachedUserInformationForAPIIdentifier(identifier));
        return;
    }
    // Identifier 7 gives "/api/v1/user/7/", and -1 gives "/api/v1/user/".
    const QString path = identifier < 0 ? QStringLiteral("/api/v1/user/") : QStringLiteral("/api/v1/user/%1/").arg(identifier);
    sendModelRequest<VTLQMAPIUser>(VTLQMAPIHTTPRequest(), path, std::move(finishBlock), {}, false,
                                   [identifier](const VTLQMAPIHTTPResult& result) {
        if (identifier < 0 && result.succeeded() && result.json.isObject()) {
            // Known before the reply is processed, as the current user's identifier.
            const std::optional<qint64> id = VTLWholeNumber<qint64>(result.json.toObject().value(QStringLiteral("id")));
            // If the reply has no usable identifier, the stored one stays as it was. Zero is
            // accepted.
            if (id && *id >= 0)
                VTLPreferencesSetValueForKey(kVTLPreferencesQuillmereAPICurrentUserIdentifierKey, *id);
        }
    });
}

VTLQMAPIUserPtr VTLQuillmereAPIManager::cachedUserInformation()
{
    const qint64 identifier = VTLPreferencesIntegerForKey(kVTLPreferencesQuillmereAPICurrentUserIdentifierKey);
    // Since 0 is a valid identifier, the number alone cannot show whether one was ever stored; the
    // raw preference value can.
    if (!VTLPreferencesValueForKey(kVTLPreferencesQuillmereAPICurrentUserIdentifierKey).isValid())
        return nullptr;
    return cachedUserInformationForAPIIdentifier(identifier);
}

VTLQMAPIUserPtr VTLQuillmereAPIManager::cachedUserInformationForAPIIdentifier(qint64 identifier)
{
    if (identifier < 0)
        return nullptr;
    // The decimal text must equal the identifier string under which the object was cached, as it
    // is both the memory key and part of the file name.
    return cachedModel<VTLQMAPIUser>(QString::number(identifier));
}

// ---- Publisher ----

void VTLQuillmereAPIManager::requestPublisherInformationForPublisherAPIIdentifier(qint64 identifier,
                                                                                  PublisherBlock finishBlock)
{
    // Without a callback nothing is sent, so this cannot be used merely to refresh the cache.
    if (!finishBlock)
        return;
    if (identifier < 0)
        return finishBlock(kVTLQMAPIResultInvalidArgument, nullptr);
    const QString path = QStringLiteral("/api/v1/publishers/%1/").arg(identifier);
    // The lambda may hold plain this because sendModelRequest hands it to the checks only; its
    // reply block does not keep it.
    sendModelRequest<VTLQMAPIPublisher>(VTLQMAPIHTTPRequest(), path, std::move(finishBlock), [this, identifier] {
        return cachedPublisherInformationForAPIIdentifier(quint64(identifier));
    });
}

VTLQMAPIPublisherPtr VTLQuillmereAPIManager::cachedPublisherInformationForAPIIdentifier(quint64 identifier)
{
    return cachedModel<VTLQMAPIPublisher>(QString::number(identifier));
}

// No upload is created at the service. The publisher is requested afresh, and the form fields in
// that reply are wrapped in an upload object, which uploadFileToLogicalPath takes.
void VTLQuillmereAPIManager::createPublisherSharedAssetsUploadWithPublisherAPIIdentifier(qint64 identifier,
                                                                                         UploadBlock finishBlock)
{
    if (!finishBlock)
        return;
    if (identifier < 0)
        return finishBlock(kVTLQMAPIResultInvalidArgument, nullptr);
    // Checked here without a cached fallback, as an old publisher would not help: the fields are
    // to come from a new reply.
    if (!runDefaultChecksForAPICall(qmapiTypedFinish<VTLQMAPIUpload>(finishBlock)))
        return;
    requestPublisherInformationForPublisherAPIIdentifier(
        identifier, [finishBlock](VTLQMAPIResultCode code, const VTLQMAPIPublisherPtr& publisher) {
            if (code != kVTLQMAPIResultSuccess)
                return finishBlock(code, nullptr);
            // A publisher that arrives without form fields is reported as missing authentication,
            // not as an unexpected response, so callers cannot tell the two cases apart by the
            // code.
            if (!publisher || publisher->awsFields().isEmpty())
                return finishBlock(kVTLQMAPIResultNotAuthenticated, nullptr);
            finishBlock(kVTLQMAPIResultSuccess,
                        VTLQMAPIUpload::initWithRawAWSFieldsDictionary(QJsonObject::fromVariantMap(publisher->awsFields())));
        });
}

// ---- Articles ----

void VTLQuillmereAPIManager::createArticleForPublisherAPIIdentifier(qint64 publisher, const QString& articleIdentifier,
                                                                    const QString& title, const QUrl& imageURL,
                                                                    ArticleBlock finishBlock)
{
    if (!finishBlock)
        return;
    // Only a null title is refused; an empty but non-null one is sent. The same distinction
    // decides below whether the "id" field is included.
    if (title.isNull() || publisher < 0)
        return finishBlock(kVTLQMAPIResultInvalidArgument, nullptr);
    const QString path = QStringLiteral("/api/v1/publishers/%1/articles/").arg(publisher);
    VTLQMAPIHTTPRequest request;
    request.method = "POST";
    request.multipart = true;
    request.fields << qMakePair(QStringLiteral("title"), title);
    if (!articleIdentifier.isNull())
        request.fields << qMakePair(QStringLiteral("id"), articleIdentifier);
    // The image is optional, and its type is derived from the file name alone.
    if (!imageURL.isEmpty())
        request.files << VTLQMAPIHTTPFilePart{QStringLiteral("image"), imageURL.toLocalFile(),
                                              qmapiMimeTypeForFile(imageURL.toLocalFile())};
    // The reply passes through consumeModelReply, so the created article is cached like a
    // requested one.
    sendModelRequest<VTLQMAPIArticle>(std::move(request), path, std::move(finishBlock));
}

void VTLQuillmereAPIManager::requestArticleInformationForPublisherAPIIdentifier(qint64 publisher,
                                                                                const QString& articleIdentifier,
                                                                                ArticleBlock finishBlock)
{
    if (!finishBlock)
        return;
    if (publisher < 0 || !qmapiIsPathIdentifier(articleIdentifier))
        return finishBlock(kVTLQMAPIResultInvalidArgument, nullptr);
    // The number is filled in before the identifier because an encoded identifier can itself
    // contain "%2", as in "a%2Fb", which a later arg() would take for a place marker.
    const QString path = QStringLiteral("/api/v1/publishers/%1/articles/%2/").arg(publisher).arg(qmapiPathSegment(articleIdentifier));
    // Gives the checks the cached article to hand out when they refuse the call. The lookup uses
    // the identifier as given, not its encoded form.
    sendModelRequest<VTLQMAPIArticle>(VTLQMAPIHTTPRequest(), path, std::move(finishBlock), [this, articleIdentifier] {
        return cachedArticleInformationForArticleIdentifier(articleIdentifier);
    });
}

// Reads the caches only and sends nothing. The publisher is not part of the key: articles are
// found by their identifier alone.
VTLQMAPIArticlePtr VTLQuillmereAPIManager::cachedArticleInformationForArticleIdentifier(const QString& identifier)
{
    return cachedModel<VTLQMAPIArticle>(identifier);
}

// ---- Collections ----

void VTLQuillmereAPIManager::createArticleCollectionForPublisherAPIIdentifier(qint64 publisher, const QString& title,
                                                                              const QString& subtitle,
                                                                              const QString& description,
                                                                              CollectionBlock finishBlock)
{
    if (!finishBlock)
        return;
    if (publisher < 0)
        return finishBlock(kVTLQMAPIResultInvalidArgument, nullptr);
    const QString path = QStringLiteral("/api/v1/publishers/%1/collections/").arg(publisher);
    VTLQMAPIHTTPRequest request;
    request.method = "POST";
    // All three fields are sent in every case; a null text goes out as an empty one, so no
    // argument here is refused for being null.
    request.fields = {{QStringLiteral("title"), title.isNull() ? QString() : title},
                      {QStringLiteral("sub_title"), subtitle.isNull() ? QString() : subtitle},
                      {QStringLiteral("description"), description.isNull() ? QString() : description}};
    sendModelRequest<VTLQMAPIArticleCollection>(std::move(request), path, std::move(finishBlock));
}

void VTLQuillmereAPIManager::requestArticleCollectionInformationForPublisherAPIIdentifier(
    qint64 publisher, const QString& collectionIdentifier, CollectionBlock finishBlock)
{
    if (!finishBlock)
        return;
    if (publisher < 0 || !qmapiIsPathIdentifier(collectionIdentifier))
        return finishBlock(kVTLQMAPIResultInvalidArgument, nullptr);
    const QString path =
        QStringLiteral("/api/v1/publishers/%1/collections/%2/").arg(publisher).arg(qmapiPathSegment(collectionIdentifier));
    // The collection's cached copy serves the checks in the same way as an article's does.
    sendModelRequest<VTLQMAPIArticleCollection>(VTLQMAPIHTTPRequest(), path, std::move(finishBlock), [this, collectionIdentifier] {
        return cachedArticleCollectionInformationForArticleCollectionIdentifier(collectionIdentifier);
    });
}

VTLQMAPIArticleCollectionPtr VTLQuillmereAPIManager::cachedArticleCollectionInformationForArticleCollectionIdentifier(
    const QString& identifier)
{
    return cachedModel<VTLQMAPIArticleCollection>(identifier);
}

// Adds one item at a position and confirms it from the reply. The collection object is not changed
// here; it and the item are handed back with every result, so that a caller with several calls
// under way can match them.
void VTLQuillmereAPIManager::addItemWithAPIIdentifier(const QVariant& item, quint64 position,
                                                      const VTLQMAPIArticleCollectionPtr& collection, qint64 publisher,
                                                      CollectionItemBlock finishBlock)
{
    if (!finishBlock)
        return;
    // The collection's identifier becomes a path segment, so it has to pass the same test as one
    // given directly.
    if (!item.isValid() || item.isNull() || !collection || publisher < 0
        || !qmapiIsPathIdentifier(collection->apiIdentifierString()))
        return finishBlock(kVTLQMAPIResultInvalidArgument, collection, item);
    const QString path = QStringLiteral("/api/v1/publishers/%1/collections/%2/items/")
                             .arg(publisher)
                             .arg(qmapiPathSegment(collection->apiIdentifierString()));
    VTLQMAPIHTTPRequest request;
    request.method = "POST";
    request.url = QUrl(path, QUrl::StrictMode);
    // Form fields are text, so the number 12 and the string "12" are sent alike. Their difference
    // matters only in the comparison of the reply.
    request.fields = {{QStringLiteral("item"), item.toString()}, {QStringLiteral("position"), QString::number(position)}};
    m_http->send(std::move(request), [collection, item, finishBlock](const VTLQMAPIHTTPResult& result) {
        if (!result.succeeded())
            return finishBlock(apiErrorForHTTPResult(result), collection, item);
        // The service echoes the item it added: the same value of the same kind.
        const bool echoed = result.json.isObject()
            && result.json.toObject().value(QStringLiteral("item")) == QJsonValue::fromVariant(item);
        // For an item held as the string "12", a reply with the number 12 does not match and gives
        // kVTLQMAPIResultUnexpectedResponse, although the request itself succeeded.
        finishBlock(echoed ? kVTLQMAPIResultSuccess : kVTLQMAPIResultUnexpectedResponse, collection, item);
    });
}

// ---- Uploads ----

void VTLQuillmereAPIManager::createArticleUploadWithPublisherAPIIdentifier(qint64 publisher,
                                                                           const QString& articleIdentifier,
                                                                           UploadBlock finishBlock)
{
    if (!finishBlock)
        return;
    if (!qmapiIsPathIdentifier(articleIdentifier) || publisher < 0)
        return finishBlock(kVTLQMAPIResultInvalidArgument, nullptr);
    // The checks are called directly because this request does not go through sendModelRequest.
    if (!runDefaultChecksForAPICall(qmapiTypedFinish<VTLQMAPIUpload>(finishBlock)))
        return;
    const QString path = QStringLiteral("/api/v1/articles/%1/uploads/").arg(qmapiPathSegment(articleIdentifier));
    VTLQMAPIHTTPRequest request;
    request.method = "POST";
    request.url = QUrl(path, QUrl::StrictMode);
    QPointer<VTLQuillmereAPIManager> self(this);
    m_http->send(std::move(request), [self, path, finishBlock](const VTLQMAPIHTTPResult& result) {
        if (!self)
            return finishBlock(kVTLQMAPIResultOtherError, nullptr);
        if (!result.succeeded())
            return finishBlock(self->reportFailure(result, path), nullptr);
        if (!result.json.isObject())
            return finishBlock(kVTLQMAPIResultUnexpectedResponse, nullptr);
        // Built straight from the reply and not through consumeModelReply, so an upload is neither
        // cached nor announced by a notification. A reply that cannot be read as an upload gives
        // null and the unexpected-response code.
        auto upload = VTLQMAPIModelObject::fromStorageDictionary<VTLQMAPIUpload>(
            VTLQMAPIModelObject::prepareAPIResponseDictionaryForDeserialization(result.json.toObject(),
                                                                                VTLQMAPIUpload::staticClass().name()));
        finishBlock(upload ? kVTLQMAPIResultSuccess : kVTLQMAPIResultUnexpectedResponse, upload);
    });
}

// Reports a new status for an upload and passes back the upload object made from the reply; the
// object passed in is not modified here.
void VTLQuillmereAPIManager::setStatusForUpload(const VTLQMAPIUploadPtr& upload, quint64 status, const QString& text,
                                                UploadBlock finishBlock)
{
    if (!finishBlock)
        return;
    // An upload object may be no more than a wrapper around form fields, so it must represent an
    // actual upload before its identifiers are used. A status without a text form is refused too.
    if (!upload || !upload->representsActualUploadObject() || VTLQMAPIUploadStatusToString(status).isNull()
        || !qmapiIsPathIdentifier(upload->targetArticleIdentifier()) || !qmapiIsPathIdentifier(upload->apiIdentifierString()))
        return finishBlock(kVTLQMAPIResultInvalidArgument, nullptr);
    if (!runDefaultChecksForAPICall(qmapiTypedFinish<VTLQMAPIUpload>(finishBlock)))
        return;
    const QString path = QStringLiteral("/api/v1/articles/%1/uploads/%2/")
                             .arg(qmapiPathSegment(upload->targetArticleIdentifier()))
                             .arg(qmapiPathSegment(upload->apiIdentifierString()));
    VTLQMAPIHTTPRequest request;
    request.method = "PUT";
    request.url = QUrl(path, QUrl::StrictMode);
    request.fields = {{QStringLiteral("status"), VTLQMAPIUploadStatusToString(status)},
                      {QStringLiteral("text"), text.isNull() ? QString() : text}};
    m_http->send(std::move(request), [finishBlock](const VTLQMAPIHTTPResult& result) {
        if (!result.succeeded()) {
            // The general code is the starting point, and a known reason in the reply replaces it.
            VTLQMAPIResultCode code = apiErrorForHTTPResult(result);
            const QJsonArray errors = result.json.toObject().value(QStringLiteral("non_field_errors")).toArray();
            // Only the first entry counts: {"non_field_errors":[{"code":"files_missing"}]} gives
            // kVTLQMAPIResultFilesMissing. If the reply is not JSON or has another shape, Qt's
            // conversions yield empty values and the general code stays.
            const QString reason = errors.isEmpty() ? QString() : errors.first().toObject().value(QStringLiteral("code")).toString();
            if (reason == QLatin1String("bad_meta_data"))
                code = kVTLQMAPIResultBadMetaData;
            else if (reason == QLatin1String("files_missing"))
                code = kVTLQMAPIResultFilesMissing;
            return finishBlock(code, nullptr);
        }
        if (!result.json.isObject())
            return finishBlock(kVTLQMAPIResultUnexpectedResponse, nullptr);
        finishBlock(kVTLQMAPIResultSuccess,
                    VTLQMAPIModelObject::fromStorageDictionary<VTLQMAPIUpload>(
                        VTLQMAPIModelObject::prepareAPIResponseDictionaryForDeserialization(
                            result.json.toObject(), VTLQMAPIUpload::staticClass().name())));
    });
}

// Posts one file to the storage using the form fields carried by the upload. Problems with the
// arguments and the local file are reported before the login and network are looked at, and
// nothing is sent unless all tests pass.
void VTLQuillmereAPIManager::uploadFileToLogicalPath(const QString& logicalPath, const QUrl& sourceURL,
                                                     const VTLQMAPIUploadPtr& upload, FileProgressBlock progressBlock,
                                                     FileUploadBlock finishBlock)
{
    if (!finishBlock)
        return;
    if (logicalPath.isNull() || !upload)
        return finishBlock(kVTLQMAPIResultInvalidArgument, nullptr, QUrl());
    const QString filePath = sourceURL.toLocalFile();
    // A URL that is not a local file gives an empty path, so it is reported as not found, as is a
    // folder.
    if (filePath.isEmpty() || !QFileInfo(filePath).isFile())
        return finishBlock(kVTLQMAPIResultNotFound, upload, sourceURL);
    if (!m_authenticated)
        return finishBlock(kVTLQMAPIResultNotAuthenticated, upload, sourceURL);
    if (!m_networkReachable)
        return finishBlock(kVTLQMAPIResultNoNetwork, upload, sourceURL);
    // The form holds the address to post to and a map of fields. The fields are copied, so the
    // changes below leave the upload object as it was and it can serve for further files.
    const QVariantMap form = upload->awsFields();
    const QUrl action(form.value(kVTLQMAPIUploadAWSFieldsDictActionKey).toString());
    QVariantMap fields = form.value(kVTLQMAPIUploadAWSFieldsDictFieldsKey).toMap();
    if (action.isEmpty() || fields.isEmpty())
        return finishBlock(kVTLQMAPIResultInvalidArgument, upload, sourceURL);
    QString key = fields.value(kVTLQMAPIUploadAWSFieldsDictFieldsKeyPolicyKey).toString();
    // Without the marker there is no place for the logical path, and every file of the upload
    // would be sent under the same key.
    if (!key.contains(kVTLQMAPIUploadAWSFieldsDictFieldsKeyPolicyFilenameMarker))
        return finishBlock(kVTLQMAPIResultInvalidArgument, upload, sourceURL);
    key.replace(kVTLQMAPIUploadAWSFieldsDictFieldsKeyPolicyFilenameMarker, logicalPath);
    // If the key is "up/" followed by the marker, the logical path "img/./a.png" first gives
    // "up/img/./a.png" and then, cleaned, "up/img/a.png".
    fields.insert(kVTLQMAPIUploadAWSFieldsDictFieldsKeyPolicyKey, QDir::cleanPath(key));
    const QString mimeType = qmapiMimeTypeForFile(filePath);
    // The same type goes into the form field and the file part, so the two cannot disagree.
    fields.insert(kVTLQMAPIUploadAWSFieldsDictFieldsContentTypePolicyKey, mimeType);

    VTLQMAPIHTTPRequest request;
    request.method = "POST";
    request.url = action;
    request.multipart = true;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        request.fields << qMakePair(it.key(), it.value().toString());
    request.files << VTLQMAPIHTTPFilePart{QStringLiteral("file"), filePath, mimeType};
    // The storage is another host: no token, no pin. Its time-out counts from the last byte moved,
    // so a video of hundreds of megabytes on a slow line is not cut off.
    request.withAuthorization = false;
    request.pinned = false;
    request.timeoutSeconds = m_storageTimeoutSeconds;
    request.timeoutRestartsOnProgress = true;
    if (progressBlock) {
        // Shared so that copies of the progress function keep one running count; a plain captured
        // number would be read-only in this lambda and separate in each copy.
        auto sentSoFar = std::make_shared<qint64>(0);
        request.uploadProgress = [progressBlock, upload, sourceURL, sentSoFar](qint64 sent, qint64 total) {
            // The request reports running totals while the block also wants the amount added:
            // totals of 1000 and then 2500 give steps of 1000 and 1500.
            const qint64 step = sent - *sentSoFar;
            *sentSoFar = sent;
            progressBlock(upload, sourceURL, step, sent, total);
        };
    }
    m_http->send(std::move(request), [finishBlock, upload, sourceURL](const VTLQMAPIHTTPResult& result) {
        // The storage's reply is not read: any 2xx is success.
        const bool stored = !result.transportFailed && !result.timedOut && !result.insecure && result.status >= 200
            && result.status < 300;
        // A status of 204 counts as stored and 302 does not. The upload and source URL go back
        // with the code, so that a caller sending several files knows which one ended.
        finishBlock(stored ? kVTLQMAPIResultSuccess : apiErrorForHTTPResult(result), upload, sourceURL);
    });
}
