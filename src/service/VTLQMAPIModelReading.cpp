/*
 * Makes service objects from data that arrives from outside, a reply or a cache file. Both readers
 * register the classes, settle on one permitted class name, let
 * prepareAPIResponseDictionaryForDeserialization write it over whatever the data says, and pass
 * the result to the storage code. They differ in where the name comes from, the caller or the
 * file, and in how a user's publishers end up.
 */
#include "service/VTLQMAPIModelReading.h"

#include "service/VTLQMAPIArticle.h"
#include "service/VTLQMAPIArticleCollection.h"
#include "service/VTLQMAPIPublisher.h"
#include "service/VTLQMAPIUpload.h"
#include "service/VTLQMAPIUser.h"

#include "model/VTLModelStorage.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Registers the classes replies and files may make.
void registerQMAPIModelClasses()
{
    VTLQMAPIUser::staticClass();
    VTLQMAPIPublisher::staticClass();
    VTLQMAPIArticle::staticClass();
    VTLQMAPIArticleCollection::staticClass();
    VTLQMAPIUpload::staticClass();
}

} // namespace

VTLQMAPIModelObjectPtr VTLQMAPIModelObjectFromReply(const QJsonObject& reply, const VTLKeyValueClass& cls)
{
    registerQMAPIModelClasses();
    if (!reply.contains(QStringLiteral("id")) || !VTLQMAPIIsServiceModelClassName(cls.name()))
        return nullptr;
    // This strips class names at every depth, so it has to come before the publishers get theirs
    // below; afterwards it would remove them again.
    QJsonObject prepared = VTLQMAPIModelObject::prepareAPIResponseDictionaryForDeserialization(reply, cls.name());
    if (cls.name() == VTLQMAPIUser::staticClass().name()) {
        const QJsonValue publishers = prepared.value(QStringLiteral("publishers"));
        QJsonArray elements;
        // The limit counts kept elements: of 300 publisher objects the first 256 stay, while
        // skipped strings or nulls use up no place.
        for (const QJsonValue& element : publishers.toArray()) {
            // Each publisher is a file and a logo download: a reply cannot ask for unbounded work.
            if (elements.size() >= kVTLQMAPIMaximumEmbeddedPublishers)
                break;
            if (element.isObject())
                elements << VTLQMAPIModelObject::prepareAPIResponseDictionaryForDeserialization(
                    element.toObject(), VTLQMAPIPublisher::staticClass().name());
            else if (element.isDouble())
                elements << element;
        }
        // A missing or null list is removed rather than replaced by an empty one, so "not told"
        // stays distinct from "no publishers".
        if (publishers.isArray())
            prepared.insert(QStringLiteral("publishers"), elements);
        else
            prepared.remove(QStringLiteral("publishers"));
    }
    auto object = std::dynamic_pointer_cast<VTLQMAPIModelObject>(VTLStorageObjectFromDictionary(prepared));
    if (!object || object->keyValueClass().name() != cls.name() || object->apiIdentifierAsString().isEmpty())
        return nullptr;
    return object;
}

VTLQMAPIModelObjectPtr VTLQMAPIModelObjectFromCacheData(const QByteArray& data)
{
    registerQMAPIModelClasses();
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return nullptr;
    // The name is read before the preparation removes it, and checked before it is used.
    const QString className = VTLStorageClassNameOfDictionary(document.object());
    if (!VTLQMAPIIsServiceModelClassName(className))
        return nullptr;
    const QJsonObject prepared = VTLQMAPIModelObject::prepareAPIResponseDictionaryForDeserialization(document.object(), className);
    auto object = std::dynamic_pointer_cast<VTLQMAPIModelObject>(VTLStorageObjectFromDictionary(prepared));
    // Embedded publishers have lost their class names by now, so they are no service objects and
    // drop out here; plain numbers remain.
    if (auto user = std::dynamic_pointer_cast<VTLQMAPIUser>(object))
        user->ripAggregatedModelArrayAndReplaceByAPIIdentifiersForKey(kVTLQMAPIUserPublishersKey);
    return object;
}
