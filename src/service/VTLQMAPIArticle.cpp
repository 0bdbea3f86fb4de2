/*
 * One table pairs the article's property names with the service's keys, and both staticClass() and
 * mappedKeysForAPIKeys() read it, so an entry added there reaches the class description and the
 * key mapping together.
 */
#include "service/VTLQMAPIArticle.h"

const QString kVTLQMAPIArticleAPIIdentifierStringKey = QStringLiteral("apiIdentifierString");
const QString kVTLQMAPIArticleTitleKey = QStringLiteral("title");
const QString kVTLQMAPIArticlePublisherAPIIdentifierKey = QStringLiteral("owningPublisherAPIIdentifier");
const QString kVTLQMAPIArticleCreatorPublisherAPIIdentifierKey = QStringLiteral("creatorPublisherAPIIdentifier");
const QString kVTLQMAPIArticleUrlSlugKey = QStringLiteral("urlSlug");
const QString kVTLQMAPIArticleStatusKey = QStringLiteral("status");
const QString kVTLQMAPIArticleImageUrlStringKey = QStringLiteral("imageURLString");

namespace {

// Each property with the service's key for it.
const QList<VTLQMAPIMappedKey>& articleMappedKeys()
{
    // The two names often differ: "html_url" goes with urlSlug and "publisher" with
    // owningPublisherAPIIdentifier. The table copies the key constants on its first use, so that
    // use must not come before they are initialised.
    static const QList<VTLQMAPIMappedKey> keys = {
        {VTLKey(kVTLQMAPIArticleAPIIdentifierStringKey, VTLValueType::String).stored(), QStringLiteral("id")},
        {VTLKey(kVTLQMAPIArticleTitleKey, VTLValueType::String).stored(), QStringLiteral("title")},
        {VTLKey(kVTLQMAPIArticlePublisherAPIIdentifierKey, VTLValueType::UInt).stored(), QStringLiteral("publisher")},
        {VTLKey(kVTLQMAPIArticleCreatorPublisherAPIIdentifierKey, VTLValueType::UInt).stored(), QStringLiteral("creator")},
        {VTLKey(kVTLQMAPIArticleUrlSlugKey, VTLValueType::String).stored(), QStringLiteral("html_url")},
        {VTLKey(kVTLQMAPIArticleStatusKey, VTLValueType::UInt), QStringLiteral("status")},
        {VTLKey(kVTLQMAPIArticleImageUrlStringKey, VTLValueType::String), QStringLiteral("image_url")},
    };
    return keys;
}

} // namespace

const VTLKeyValueClass& VTLQMAPIArticle::staticClass()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const VTLKeyValueClass cls(
        VTLQMAPIClassDeclaration<VTLQMAPIArticle>(QStringLiteral("VTLQMAPIArticle"), articleMappedKeys()));
    return cls;
}

QHash<QString, QString> VTLQMAPIArticle::mappedKeysForAPIKeys() const
{
    // Without the base class's mapping as the starting point, the keys it maps would be missing
    // here.
    return VTLQMAPIAddMappedKeys(VTLQMAPIModelObject::mappedKeysForAPIKeys(), articleMappedKeys());
}
