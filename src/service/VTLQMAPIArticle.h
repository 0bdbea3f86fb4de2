// VTLQMAPIArticle: an article of a publisher, keyed by its identifier string. Its "status" and
// "image_url" are mapped but not stored, so replies never set them and no article image is fetched.
#pragma once

#include "service/VTLQMAPIModelObject.h"

// These are property names, which can differ from the service's keys: the service's "creator" is
// "creatorPublisherAPIIdentifier" here.
extern const QString kVTLQMAPIArticleAPIIdentifierStringKey;                    // "apiIdentifierString"
extern const QString kVTLQMAPIArticleTitleKey;                                  // "title"
extern const QString kVTLQMAPIArticlePublisherAPIIdentifierKey;                 // "owningPublisherAPIIdentifier"
extern const QString kVTLQMAPIArticleCreatorPublisherAPIIdentifierKey;          // "creatorPublisherAPIIdentifier"
extern const QString kVTLQMAPIArticleUrlSlugKey;                                // "urlSlug"
extern const QString kVTLQMAPIArticleStatusKey;                                 // "status"
extern const QString kVTLQMAPIArticleImageUrlStringKey;                         // "imageURLString"

// Adds no data members of its own: the accessors convert what the base class's value() and
// setValue() handle under the key constants, so a typed accessor and value() with the same key
// agree.
class VTLQMAPIArticle : public VTLQMAPIModelObject
{
public:
    static const VTLKeyValueClass& staticClass();
    // A subclass has to pass its own description, or its objects would be described as plain
    // articles.
    explicit VTLQMAPIArticle(const VTLKeyValueClass& cls = staticClass()) : VTLQMAPIModelObject(cls) {}

    // An invalid variant converts to an empty string, so an empty result can also mean that no
    // identifier is there.
    QString apiIdentifierString() const { return value(kVTLQMAPIArticleAPIIdentifierStringKey).toString(); }
    void setApiIdentifierString(const QString& v) { setValue(kVTLQMAPIArticleAPIIdentifierStringKey, v); }
    QString title() const { return value(kVTLQMAPIArticleTitleKey).toString(); }
    void setTitle(const QString& v) { setValue(kVTLQMAPIArticleTitleKey, v); }
    // Gives 0 for a value that is absent or cannot be converted, so 0 cannot be told from a
    // missing publisher.
    quint64 owningPublisherAPIIdentifier() const { return value(kVTLQMAPIArticlePublisherAPIIdentifierKey).toULongLong(); }
    void setOwningPublisherAPIIdentifier(quint64 v) { setValue(kVTLQMAPIArticlePublisherAPIIdentifierKey, v); }
    quint64 creatorPublisherAPIIdentifier() const { return value(kVTLQMAPIArticleCreatorPublisherAPIIdentifierKey).toULongLong(); }
    void setCreatorPublisherAPIIdentifier(quint64 v) { setValue(kVTLQMAPIArticleCreatorPublisherAPIIdentifierKey, v); }
    QString urlSlug() const { return value(kVTLQMAPIArticleUrlSlugKey).toString(); }
    void setUrlSlug(const QString& v) { setValue(kVTLQMAPIArticleUrlSlugKey, v); }
    quint64 status() const { return value(kVTLQMAPIArticleStatusKey).toULongLong(); }
    void setStatus(quint64 v) { setValue(kVTLQMAPIArticleStatusKey, v); }
    QString imageURLString() const { return value(kVTLQMAPIArticleImageUrlStringKey).toString(); }
    void setImageURLString(const QString& v) { setValue(kVTLQMAPIArticleImageUrlStringKey, v); }

    // Lets code that knows only the base class get the identifier; an article's is already a
    // string, so no number has to be formatted.
    QString apiIdentifierAsString() const override { return apiIdentifierString(); }
    QHash<QString, QString> mappedKeysForAPIKeys() const override;
};
