// VTLQMAPIModelObject: the base of the publishing service's objects (user, publisher, article,
// collection, upload). They are built straight from the service's JSON replies and written to the
// client's cache with the same key mapping: each class maps service keys to its property names
// (merged from the base class down, a subclass entry replacing its superclass's for the same
// service key), and a stored property is written under its service key, so a cache file reads
// like a reply. The objects belong to no document.
#pragma once

#include "model/VTLModelObject.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>

extern const QString kVTLQMAPIModelObjectAPIIdentifierKey;    // "apiIdentifier"
extern const QString kVTLQMAPIModelObjectCreationDateKey;     // "creationDate"

class VTLQMAPIModelObject;
using VTLQMAPIModelObjectPtr = std::shared_ptr<VTLQMAPIModelObject>;

class VTLQMAPIModelObject : public VTLModelObject
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLQMAPIModelObject(const VTLKeyValueClass& cls = staticClass()) : VTLModelObject(cls) {}

    quint64 apiIdentifier() const { return value(kVTLQMAPIModelObjectAPIIdentifierKey).toULongLong(); }
    void setAPIIdentifier(quint64 identifier) { setValue(kVTLQMAPIModelObjectAPIIdentifierKey, identifier); }
    QDateTime creationDate() const { return value(kVTLQMAPIModelObjectCreationDateKey).toDateTime(); }
    // The key of the memory cache and of paths: the decimal identifier; articles, collections and
    // uploads answer their identifier string.
    virtual QString apiIdentifierAsString() const;

    // Service key -> property name of this class alone, and merged over the class hierarchy.
    virtual QHash<QString, QString> mappedKeysForAPIKeys() const;
    QHash<QString, QString> allMappedKeysForAPIKeys() const;
    QString mappedKeyForAPIKey(const QString& apiKey) const;
    QString apiKeyForMappedKey(const QString& mappedKey) const;

    // A copy of a reply made ready for `className`: the class-name key set at the top and removed
    // from every nested object, so that a reply can make no other class than the one asked for.
    static QJsonObject prepareAPIResponseDictionaryForDeserialization(const QJsonObject& reply, const QString& className);
    // Builds an object of exactly `cls` from a prepared reply or a cache file; nullptr otherwise.
    template <class T>
    static std::shared_ptr<T> fromStorageDictionary(const QJsonObject& dictionary)
    {
        const VTLStoredDocument document(dictionary);
        const VTLStoredValue root = document.root();
        auto object = std::make_shared<T>();
        return std::dynamic_pointer_cast<T>(object->initWithStorageDictionary(&root));
    }
    // When the value under `key` is a list of service objects: answers them and replaces the value
    // by their numeric identifiers; otherwise nothing changes and the answer is empty.
    QList<VTLQMAPIModelObjectPtr> ripAggregatedModelArrayAndReplaceByAPIIdentifiersForKey(const QString& key);

    VTLQMAPIModelObjectPtr copy() const;

    QString mapKeyForPropertyStorage(const QString& key, const VTLStoredValue& dictionary, bool toJSON) const override;
    bool shouldRegisterWithModelManager(const VTLModelManager& manager) const override;
};

// The five classes that cache files and replies may make.
bool VTLQMAPIIsServiceModelClassName(const QString& className);

// One property of a service class with the service's key for it: a class's key table and its map of
// service keys both come from one list of these, so a property is named once.
struct VTLQMAPIMappedKey
{
    VTLKeyInfo key;
    QString apiKey;
};

// A service class below VTLQMAPIModelObject whose own properties are `keys`.
template <class T>
VTLKeyValueClassDeclaration VTLQMAPIClassDeclaration(const QString& name, const QList<VTLQMAPIMappedKey>& keys)
{
    VTLKeyValueClassDeclaration declaration{name, &VTLQMAPIModelObject::staticClass(), [] { return std::make_shared<T>(); }, {}, {}};
    for (const VTLQMAPIMappedKey& mapped : keys)
        declaration.keys.push_back(mapped.key);
    return declaration;
}

// `map` (a superclass's) with the service keys of `keys` added.
QHash<QString, QString> VTLQMAPIAddMappedKeys(QHash<QString, QString> map, const QList<VTLQMAPIMappedKey>& keys);
