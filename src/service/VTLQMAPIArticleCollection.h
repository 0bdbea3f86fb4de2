// VTLQMAPIArticleCollection: a collection of articles of a publisher, keyed by its identifier
// string.
#pragma once

#include "service/VTLQMAPIModelObject.h"

// Names for value() and setValue(), not for the service: the subtitle is "subtitle" here and
// "sub_title" there.
extern const QString kVTLQMAPIArticleCollectionAPIIdentifierStringKey;          // "apiIdentifierString"
extern const QString kVTLQMAPIArticleCollectionTitleKey;                        // "title"
extern const QString kVTLQMAPIArticleCollectionSubtitleKey;                     // "subtitle"
extern const QString kVTLQMAPIArticleCollectionSlugKey;                         // "slug"
extern const QString kVTLQMAPIArticleCollectionDescriptionKey;                  // "description"
extern const QString kVTLQMAPIArticleCollectionStatusKey;                       // "status"

// Keeps its properties behind the base class's value() and setValue() rather than in members, so a
// new property needs a key constant, a table entry in the .cpp file and accessors here.
class VTLQMAPIArticleCollection : public VTLQMAPIModelObject
{
public:
    static const VTLKeyValueClass& staticClass();
    // The default describes the object as a VTLQMAPIArticleCollection; a subclass passes its own
    // description through this argument.
    explicit VTLQMAPIArticleCollection(const VTLKeyValueClass& cls = staticClass()) : VTLQMAPIModelObject(cls) {}

    QString apiIdentifierString() const { return value(kVTLQMAPIArticleCollectionAPIIdentifierStringKey).toString(); }
    void setApiIdentifierString(const QString& v) { setValue(kVTLQMAPIArticleCollectionAPIIdentifierStringKey, v); }
    QString title() const { return value(kVTLQMAPIArticleCollectionTitleKey).toString(); }
    void setTitle(const QString& v) { setValue(kVTLQMAPIArticleCollectionTitleKey, v); }
    QString subtitle() const { return value(kVTLQMAPIArticleCollectionSubtitleKey).toString(); }
    void setSubtitle(const QString& v) { setValue(kVTLQMAPIArticleCollectionSubtitleKey, v); }
    QString slug() const { return value(kVTLQMAPIArticleCollectionSlugKey).toString(); }
    void setSlug(const QString& v) { setValue(kVTLQMAPIArticleCollectionSlugKey, v); }
    QString description() const { return value(kVTLQMAPIArticleCollectionDescriptionKey).toString(); }
    void setDescription(const QString& v) { setValue(kVTLQMAPIArticleCollectionDescriptionKey, v); }
    // A status that is absent or not a number reads as 0, the same as a status of 0.
    quint64 status() const { return value(kVTLQMAPIArticleCollectionStatusKey).toULongLong(); }
    void setStatus(quint64 v) { setValue(kVTLQMAPIArticleCollectionStatusKey, v); }

    // Overrides the base class's general accessor with the identifier string itself, the property
    // that the service's "id" is mapped to.
    QString apiIdentifierAsString() const override { return apiIdentifierString(); }
    QHash<QString, QString> mappedKeysForAPIKeys() const override;
};
