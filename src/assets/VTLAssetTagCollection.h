// The application-wide tags in user order, as the children of one tree object. A new collection
// (or one read without tags) holds the five default tags. Its stored form is "tags.json" and the
// tag set files.
#pragma once

#include "assets/VTLAssetTag.h"

#include <QHash>

class VTLAssetTagCollection;
using VTLAssetTagCollectionPtr = std::shared_ptr<VTLAssetTagCollection>;

extern const QString kVTLAssetTagCollectionTagsKey;  // "children"

class VTLAssetTagCollection : public VTLTreeModelObject
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLAssetTagCollection(const VTLKeyValueClass& cls = staticClass());

    // A collection holding the five default tags.
    static VTLAssetTagCollectionPtr createWithDefaultTags();

    VTLKeyValueObjectPtr initWithStorageDictionary(const VTLStoredValue* dictionary) override;

    QList<VTLAssetTagPtr> tags() const;
    void addAssetTag(const VTLAssetTagPtr& tag, int index);
    VTLAssetTagPtr tagForIdentifier(const QString& identifier) const;
    // Merges another collection: a tag whose identifier is known gives its colour to the known tag
    // (undoable); the others are appended. Answers the appended tags in order.
    QList<VTLAssetTagPtr> addTagsFromCollection(const VTLAssetTagCollection& other);
    // A name no other tag (but `excluded`) has under the identity rule: the name, else the name
    // followed by " 2", " 3", ...
    QString uniqueNameForTagName(const QString& name, const VTLAssetTag* excluded) const;

    // The tags XML for the page-layout program: per tag identifier the number of elements wanted
    // (1 for a tag not in the map).
    QByteArray xmlDataForInDesignWithCountDictionary(const QHash<QString, quint64>& counts) const;

    QStringList validChildrenClassNames() const override { return {QStringLiteral("VTLAssetTag")}; }
    QString readableClassName() const override { return QStringLiteral("Tag Collection"); }
};
