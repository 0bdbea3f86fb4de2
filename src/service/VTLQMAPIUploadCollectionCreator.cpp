/*
 * Creates a collection at a publisher and fills it with the listed articles. The reply to the
 * creation leads to populate(), which sends one request for each usable entry and lets a dispatch
 * group count the replies. When the group is empty, the outcome is read from the error collection
 * of that run. The creator must be owned by a shared pointer, because the callbacks take shared
 * and weak references to it.
 */
#include "service/VTLQMAPIUploadCollectionCreator.h"

#include "service/VTLQMAPIArticleCollection.h"
#include "service/VTLQMAPIUploader.h"
#include "service/VTLQuillmereAPIManager.h"

#include "foundation/VTLError.h"
#include "foundation/VTLErrorCollection.h"

#include "platform/VTLDispatchQueue.h"

const QString kVTLQMAPIUploadCollectionCreatorDictItemIdentifierKey = QStringLiteral("item_identifier");
const QString kVTLQMAPIUploadCollectionCreatorDictItemPositionKey = QStringLiteral("item_position");

std::shared_ptr<VTLQMAPIUploadCollectionCreator> VTLQMAPIUploadCollectionCreator::create(const QVariantList& collectionArray,
                                                                                         VTLQuillmereAPIManager* client)
{
    // The client is kept as a plain pointer, so it has to outlive the creator.
    return std::make_shared<VTLQMAPIUploadCollectionCreator>(Passkey{}, collectionArray,
                                                             client ? client : VTLQuillmereAPIManager::sharedManager());
}

VTLQMAPIUploadCollectionCreator::VTLQMAPIUploadCollectionCreator(Passkey, const QVariantList& collectionArray,
                                                                 VTLQuillmereAPIManager* client)
    : m_collectionArray(collectionArray)
    , m_client(client)
    , m_errorCollection(std::make_shared<VTLErrorCollection>())
{
}

VTLQMAPIUploadCollectionCreator::~VTLQMAPIUploadCollectionCreator() = default;

void VTLQMAPIUploadCollectionCreator::runCollectionCreationAtPublisherWithIdentifier(qint64 publisher, const QString& title,
                                                                                    const QString& subtitle,
                                                                                    const QString& description, FinishBlock finish)
{
    // Replaced, not emptied: item replies of an earlier run hold the old collection and cannot add
    // their errors to this one.
    m_errorCollection = std::make_shared<VTLErrorCollection>();
    // The creation holds the creator until its reply; the items only weakly.
    m_client->createArticleCollectionForPublisherAPIIdentifier(
        publisher, title, subtitle, description,
        [self = shared_from_this(), publisher, finish](VTLQMAPIResultCode code, const VTLQMAPIArticleCollectionPtr& collection) {
            // Success without a collection is a failure too, as there is nothing to add items to.
            // It is reported as an unexpected response, since code 0 has no error of its own.
            if (code != kVTLQMAPIResultSuccess || !collection) {
                self->m_errorCollection->addError(errorForAPIStatusCode(code == kVTLQMAPIResultSuccess ? kVTLQMAPIResultUnexpectedResponse : code));
                if (finish)
                    finish(*self, false, *self->m_errorCollection);
                return;
            }
            self->populate(collection, publisher, finish);
        });
}

void VTLQMAPIUploadCollectionCreator::populate(const VTLQMAPIArticleCollectionPtr& collection, qint64 publisher, FinishBlock finish)
{
    // Whoever wants the final report must keep the creator alive until then, since the item
    // callbacks do not.
    std::weak_ptr<VTLQMAPIUploadCollectionCreator> weak = shared_from_this();
    // A strong reference, so late replies still have a place for their errors when the creator is
    // gone.
    const std::shared_ptr<VTLErrorCollection> errors = m_errorCollection;
    VTLDispatchGroup group;
    for (const QVariant& entry : std::as_const(m_collectionArray)) {
        const QVariantMap item = entry.toMap();
        const QVariant identifier = item.value(kVTLQMAPIUploadCollectionCreatorDictItemIdentifierKey);
        // Entries without an identifier are passed over and record no error, so they do not turn
        // the result into a failure.
        if (identifier.isNull() || identifier.toString().isEmpty())
            continue;
        const QVariant position = item.value(kVTLQMAPIUploadCollectionCreatorDictItemPositionKey);
        // Only an absent or null position becomes 1. A given 0 stays 0, and text that is not a
        // number converts to 0 as well.
        const quint64 place = position.isValid() && !position.isNull() ? position.toULongLong() : 1;
        // Entered before the request goes out, so a quick reply cannot leave the group ahead of
        // its entry.
        group.enter();
        m_client->addItemWithAPIIdentifier(identifier, place, collection, publisher,
                                           [errors, group, identifier](VTLQMAPIResultCode code, const VTLQMAPIArticleCollectionPtr&,
                                                                       const QVariant& echoed) {
                                               // The reply must also name the item that was asked
                                               // for. The comparison is made as text, so the number
                                               // 42 and the string "42" are equal.
                                               if (code != kVTLQMAPIResultSuccess)
                                                   errors->addError(errorForAPIStatusCode(code));
                                               else if (echoed.toString() != identifier.toString())
                                                   errors->addError(VTLError::apiPublisherUploadInternalError());
                                               // Comes after the error is recorded, because the
                                               // final report reads the errors as soon as the last
                                               // item has left.
                                               group.leave();
                                           });
    }
    // Registered after the loop, when every request has entered the group; earlier, the report
    // could come with items still to be sent.
    group.notify(VTLDispatchQueue::main(), [weak, errors, finish] {
        const auto self = weak.lock();
        if (!self || !finish)
            return;
        finish(*self, !errors->hasErrors(), *errors);
    });
}

VTLError VTLQMAPIUploadCollectionCreator::errorForAPIStatusCode(VTLQMAPIResultCode code)
{
    // The upload-status codes mean nothing for collections.
    if (code == kVTLQMAPIResultFilesMissing || code == kVTLQMAPIResultBadMetaData)
        return VTLError::apiUploadGenericError();
    // The remaining codes share the uploader's mapping, so a timeout, for example, gives the same
    // error in both places.
    return VTLQMAPIUploader::errorForAPIStatusCode(code);
}
