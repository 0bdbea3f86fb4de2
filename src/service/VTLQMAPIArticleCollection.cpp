#include "service/VTLQMAPIArticleCollection.h"

const QString kVTLQMAPIArticleCollectionAPIIdentifierStringKey = QStringLiteral("apiIdentifierString");
const QString kVTLQMAPIArticleCollectionTitleKey = QStringLiteral("title");
const QString kVTLQMAPIArticleCollectionSubtitleKey = QStringLiteral("subtitle");
const QString kVTLQMAPIArticleCollectionSlugKey = QStringLiteral("slug");
const QString kVTLQMAPIArticleCollectionDescriptionKey = QStringLiteral("description");
const QString kVTLQMAPIArticleCollectionStatusKey = QStringLiteral("status");

const VTLKeyValueClass& VTLQMAPIArticleCollection::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLQMAPIArticleCollection"),
        &VTLQMAPIModelObject::staticClass(),
        [] { return std::make_shared<VTLQMAPIArticleCollection>(); },
        {
            VTLKey(kVTLQMAPIArticleCollectionAPIIdentifierStringKey, VTLValueType::String).stored(),
            VTLKey(kVTLQMAPIArticleCollectionTitleKey, VTLValueType::String).stored(),
            VTLKey(kVTLQMAPIArticleCollectionSubtitleKey, VTLValueType::String).stored(),
            VTLKey(kVTLQMAPIArticleCollectionSlugKey, VTLValueType::String).stored(),
            VTLKey(kVTLQMAPIArticleCollectionDescriptionKey, VTLValueType::String).stored(),
            VTLKey(kVTLQMAPIArticleCollectionStatusKey, VTLValueType::UInt).stored(),
        },
        {},
    });
    return cls;
}

QHash<QString, QString> VTLQMAPIArticleCollection::mappedKeysForAPIKeys() const
{
    QHash<QString, QString> map = VTLQMAPIModelObject::mappedKeysForAPIKeys();
    map.insert(QStringLiteral("id"), kVTLQMAPIArticleCollectionAPIIdentifierStringKey);
    map.insert(QStringLiteral("title"), kVTLQMAPIArticleCollectionTitleKey);
    map.insert(QStringLiteral("sub_title"), kVTLQMAPIArticleCollectionSubtitleKey);
    map.insert(QStringLiteral("slug"), kVTLQMAPIArticleCollectionSlugKey);
    map.insert(QStringLiteral("description"), kVTLQMAPIArticleCollectionDescriptionKey);
    map.insert(QStringLiteral("status"), kVTLQMAPIArticleCollectionStatusKey);
    return map;
}
