/*
 * Describes the collection's properties in one table of property and service key, from which
 * staticClass() builds the class description and mappedKeysForAPIKeys() the key mapping; a key
 * changed there changes both.
 */
#include "service/VTLQMAPIArticleCollection.h"

const QString kVTLQMAPIArticleCollectionAPIIdentifierStringKey = QStringLiteral("apiIdentifierString");
const QString kVTLQMAPIArticleCollectionTitleKey = QStringLiteral("title");
const QString kVTLQMAPIArticleCollectionSubtitleKey = QStringLiteral("subtitle");
const QString kVTLQMAPIArticleCollectionSlugKey = QStringLiteral("slug");
const QString kVTLQMAPIArticleCollectionDescriptionKey = QStringLiteral("description");
const QString kVTLQMAPIArticleCollectionStatusKey = QStringLiteral("status");

namespace {

// Each property with the service's key for it.
const QList<VTLQMAPIMappedKey>& collectionMappedKeys()
{
    // Only the identifier and the subtitle have a service key that differs from the property name
    // ("id" and "sub_title"). All six entries are stored(), status included, unlike the article's
    // status.
    static const QList<VTLQMAPIMappedKey> keys = {
        {VTLKey(kVTLQMAPIArticleCollectionAPIIdentifierStringKey, VTLValueType::String).stored(), QStringLiteral("id")},
        {VTLKey(kVTLQMAPIArticleCollectionTitleKey, VTLValueType::String).stored(), QStringLiteral("title")},
        {VTLKey(kVTLQMAPIArticleCollectionSubtitleKey, VTLValueType::String).stored(), QStringLiteral("sub_title")},
        {VTLKey(kVTLQMAPIArticleCollectionSlugKey, VTLValueType::String).stored(), QStringLiteral("slug")},
        {VTLKey(kVTLQMAPIArticleCollectionDescriptionKey, VTLValueType::String).stored(), QStringLiteral("description")},
        {VTLKey(kVTLQMAPIArticleCollectionStatusKey, VTLValueType::UInt).stored(), QStringLiteral("status")},
    };
    return keys;
}

} // namespace

const VTLKeyValueClass& VTLQMAPIArticleCollection::staticClass()
{
    // A local static, so the table and the key constants are read only when the class is first
    // asked for.
    static const VTLKeyValueClass cls(
        VTLQMAPIClassDeclaration<VTLQMAPIArticleCollection>(QStringLiteral("VTLQMAPIArticleCollection"), collectionMappedKeys()));
    return cls;
}

QHash<QString, QString> VTLQMAPIArticleCollection::mappedKeysForAPIKeys() const
{
    // The table's pairs are added to the base class's, so a key that the base maps needs no entry
    // of its own above.
    return VTLQMAPIAddMappedKeys(VTLQMAPIModelObject::mappedKeysForAPIKeys(), collectionMappedKeys());
}
