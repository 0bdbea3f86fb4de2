#include "service/VTLQMAPIArticle.h"

const QString kVTLQMAPIArticleAPIIdentifierStringKey = QStringLiteral("apiIdentifierString");
const QString kVTLQMAPIArticleTitleKey = QStringLiteral("title");
const QString kVTLQMAPIArticlePublisherAPIIdentifierKey = QStringLiteral("owningPublisherAPIIdentifier");
const QString kVTLQMAPIArticleCreatorPublisherAPIIdentifierKey = QStringLiteral("creatorPublisherAPIIdentifier");
const QString kVTLQMAPIArticleUrlSlugKey = QStringLiteral("urlSlug");
const QString kVTLQMAPIArticleStatusKey = QStringLiteral("status");
const QString kVTLQMAPIArticleImageUrlStringKey = QStringLiteral("imageURLString");

const VTLKeyValueClass& VTLQMAPIArticle::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLQMAPIArticle"),
        &VTLQMAPIModelObject::staticClass(),
        [] { return std::make_shared<VTLQMAPIArticle>(); },
        {
            VTLKey(kVTLQMAPIArticleAPIIdentifierStringKey, VTLValueType::String).stored(),
            VTLKey(kVTLQMAPIArticleTitleKey, VTLValueType::String).stored(),
            VTLKey(kVTLQMAPIArticlePublisherAPIIdentifierKey, VTLValueType::UInt).stored(),
            VTLKey(kVTLQMAPIArticleCreatorPublisherAPIIdentifierKey, VTLValueType::UInt).stored(),
            VTLKey(kVTLQMAPIArticleUrlSlugKey, VTLValueType::String).stored(),
            VTLKey(kVTLQMAPIArticleStatusKey, VTLValueType::UInt),
            VTLKey(kVTLQMAPIArticleImageUrlStringKey, VTLValueType::String),
        },
        {},
    });
    return cls;
}

QHash<QString, QString> VTLQMAPIArticle::mappedKeysForAPIKeys() const
{
    QHash<QString, QString> map = VTLQMAPIModelObject::mappedKeysForAPIKeys();
    map.insert(QStringLiteral("id"), kVTLQMAPIArticleAPIIdentifierStringKey);
    map.insert(QStringLiteral("title"), kVTLQMAPIArticleTitleKey);
    map.insert(QStringLiteral("publisher"), kVTLQMAPIArticlePublisherAPIIdentifierKey);
    map.insert(QStringLiteral("creator"), kVTLQMAPIArticleCreatorPublisherAPIIdentifierKey);
    map.insert(QStringLiteral("html_url"), kVTLQMAPIArticleUrlSlugKey);
    map.insert(QStringLiteral("status"), kVTLQMAPIArticleStatusKey);
    map.insert(QStringLiteral("image_url"), kVTLQMAPIArticleImageUrlStringKey);
    return map;
}
