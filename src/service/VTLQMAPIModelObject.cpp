/*
 * Turns the service's JSON into key-value objects and back. A reply is first stripped of storage
 * keys and given one class name; when an object's properties are stored, mapKeyForPropertyStorage
 * names the service key for each. That answer comes from mappedKeysForAPIKeys, a virtual map from
 * service key to property name that is searched backwards. Subclasses can extend the map with
 * VTLQMAPIAddMappedKeys, and copy() takes the same route through JSON.
 */
#include "service/VTLQMAPIModelObject.h"

#include "model/VTLModelStorage.h"

#include <QJsonArray>

const QString kVTLQMAPIModelObjectAPIIdentifierKey = QStringLiteral("apiIdentifier");
const QString kVTLQMAPIModelObjectCreationDateKey = QStringLiteral("creationDate");

namespace {

// Removes every class-name and pasteboard key below the top of a reply.
QJsonValue stripQMAPIStorageClassNames(const QJsonValue& value)
{
    // Qt's JSON arrays and objects are values, so each level edits its own copy and has to return
    // it. Going through arrays as well reaches objects inside nested lists.
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (int i = 0; i < array.size(); ++i)
            array[i] = stripQMAPIStorageClassNames(array.at(i));
        return array;
    }
    if (!value.isObject())
        return value;
    QJsonObject object = value.toObject();
    // The outermost object loses these keys too, so a caller has to insert the class name it wants
    // after this call, not before.
    object.remove(kVTLStorageClassNameKey);
    object.remove(kVTLPasteboardTypeKey);
    object.remove(kVTLPasteboardDocumentIdentifierKey);
    for (auto it = object.begin(); it != object.end(); ++it)
        it.value() = stripQMAPIStorageClassNames(it.value());
    return object;
}

} // namespace

const VTLKeyValueClass& VTLQMAPIModelObject::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLQMAPIModelObject"),
        &VTLModelObject::staticClass(),
        [] { return std::make_shared<VTLQMAPIModelObject>(); },
        {
            VTLKey(kVTLQMAPIModelObjectAPIIdentifierKey, VTLValueType::UInt).stored().defaultValue(quint64(0)),
            // A fresh reply carries the time it was received.
            VTLKey(kVTLQMAPIModelObjectCreationDateKey, VTLValueType::Date).stored().defaultFrom(
                [](const VTLKeyValueObject&) { return QVariant(QDateTime::currentDateTimeUtc()); }),
        },
        {},
    });
    return cls;
}

QString VTLQMAPIModelObject::apiIdentifierAsString() const
{
    return QString::number(apiIdentifier());
}

QHash<QString, QString> VTLQMAPIModelObject::mappedKeysForAPIKeys() const
{
    return {{QStringLiteral("id"), kVTLQMAPIModelObjectAPIIdentifierKey}};
}

QHash<QString, QString> VTLQMAPIModelObject::allMappedKeysForAPIKeys() const
{
    // Each class's map already holds its superclass's entries under its own (see the subclasses).
    return mappedKeysForAPIKeys();
}

QString VTLQMAPIModelObject::mappedKeyForAPIKey(const QString& apiKey) const
{
    if (apiKey.isNull())
        return {};
    return allMappedKeysForAPIKeys().value(apiKey);
}

QString VTLQMAPIModelObject::apiKeyForMappedKey(const QString& mappedKey) const
{
    if (mappedKey.isNull())
        return {};
    // The map leads from service key to property, so the reverse is a search: "apiIdentifier"
    // finds "id". Two service keys for one property would leave the answer to hash order, so keep
    // the pairs one to one. A property without an entry, such as creationDate in this class's map,
    // gives a null string.
    const QHash<QString, QString> map = allMappedKeysForAPIKeys();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        if (it.value() == mappedKey)
            return it.key();
    return {};
}

QString VTLQMAPIModelObject::mapKeyForPropertyStorage(const QString& key, const VTLStoredValue&, bool) const
{
    return apiKeyForMappedKey(key);
}

bool VTLQMAPIModelObject::shouldRegisterWithModelManager(const VTLModelManager&) const
{
    return false;
}

QJsonObject VTLQMAPIModelObject::prepareAPIResponseDictionaryForDeserialization(const QJsonObject& reply,
                                                                               const QString& className)
{
    QJsonObject prepared = stripQMAPIStorageClassNames(reply).toObject();
    // A model version in a reply would make the object migrate or refuse itself.
    prepared.remove(kVTLModelObjectModelVersionKey);
    prepared.insert(kVTLStorageClassNameKey, className);
    return prepared;
}

// A list holding a publisher object 7, the number 9 and a string returns the publisher and leaves
// 7 and 9 under the key. An empty list is written back empty; a value that is no list stays
// untouched.
QList<VTLQMAPIModelObjectPtr> VTLQMAPIModelObject::ripAggregatedModelArrayAndReplaceByAPIIdentifiersForKey(const QString& key)
{
    const QVariant current = value(key);
    if (current.userType() != QMetaType::QVariantList)
        return {};
    // Objects become their identifiers; bare identifiers stay; anything else is dropped.
    QList<VTLQMAPIModelObjectPtr> objects;
    QVariantList identifiers;
    for (const QVariant& element : current.toList()) {
        if (auto object = std::dynamic_pointer_cast<VTLQMAPIModelObject>(element.value<VTLKeyValueObjectPtr>())) {
            objects << object;
            identifiers << object->apiIdentifier();
        } else if (element.canConvert<quint64>() && element.userType() != QMetaType::QString
                   && element.userType() != QMetaType::QVariantMap) {
            identifiers << element.toULongLong();
        }
    }
    setValue(key, identifiers);
    return objects;
}

// Goes through the JSON form, so the copy holds what propertiesJSONDictionary writes. The new
// object is made by the class descriptor, which keeps a subclass's type, and the result is what
// initWithStorageDictionary returns, which may be null.
VTLQMAPIModelObjectPtr VTLQMAPIModelObject::copy() const
{
    const QJsonObject dictionary = propertiesJSONDictionary();
    const VTLStoredDocument document(dictionary);
    const VTLStoredValue root = document.root();
    auto object = std::dynamic_pointer_cast<VTLQMAPIModelObject>(keyValueClass().create());
    if (!object)
        return nullptr;
    return std::dynamic_pointer_cast<VTLQMAPIModelObject>(object->initWithStorageDictionary(&root));
}

bool VTLQMAPIIsServiceModelClassName(const QString& className)
{
    // The comparison is exact and case-sensitive. The base class is not in the list, so neither
    // reader will make a plain VTLQMAPIModelObject.
    static const QStringList names{QStringLiteral("VTLQMAPIUser"), QStringLiteral("VTLQMAPIPublisher"),
                                   QStringLiteral("VTLQMAPIArticle"), QStringLiteral("VTLQMAPIArticleCollection"),
                                   QStringLiteral("VTLQMAPIUpload")};
    return names.contains(className);
}

// The map arrives by value, so the superclass's own map is not changed. insert() replaces an
// existing entry, which lets a subclass redirect a service key; within `keys` the later entry
// wins.
QHash<QString, QString> VTLQMAPIAddMappedKeys(QHash<QString, QString> map, const QList<VTLQMAPIMappedKey>& keys)
{
    for (const VTLQMAPIMappedKey& mapped : keys)
        map.insert(mapped.apiKey, mapped.key.key);
    return map;
}
