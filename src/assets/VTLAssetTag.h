// A named, coloured label of assets and boxes, shared by all projects (VTLTagsManager keeps them).
// Its identifier follows its name: lower case, every white-space character an underscore, so a
// rename changes the identifier. Stored keys "name", "color" (CSS colour), "order", "identifier".
#pragma once

#include "content/VTLContentTagStore.h"
#include "model/VTLTreeModelObject.h"

#include <QColor>
#include <QMetaType>

class VTLAssetTag;
using VTLAssetTagPtr = std::shared_ptr<VTLAssetTag>;

extern const QString kVTLAssetTagNameKey;   // "name"
extern const QString kVTLAssetTagColorKey;  // "color"
// Posted on the default centre with the tag as object; the new colour under the key (absent when
// the colour is invalid).
extern const QString kVTLAssetTagDidChangeColorNotification;       // "VTLAssetTagDidChangeColorNotification"
extern const QString kVTLAssetTagDidChangeColorNotificationColorKey;
// Orders run from 1 to this; a longer run of digits stays part of the name.
constexpr quint64 kVTLAssetTagMaximumOrder = 9999;

class VTLAssetTag : public VTLTreeModelObject
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLAssetTag(const VTLKeyValueClass& cls = staticClass());

    static VTLAssetTagPtr create(const QString& name, const QColor& color);
    // The colour named by a copy-editor interface colour name; invalid for an unknown name.
    static VTLAssetTagPtr createWithCopyColorName(const QString& name, const QString& colorName);

    // The identity rule: lower case, each white-space character an underscore; empty for no name.
    static QString identifierForName(const QString& name);
    // "Interview_3" -> "Interview" with order 3; a name without such a suffix comes back whole with
    // order 0. Orders are 1 to 9,999: a longer run of digits (or 0) stays part of the name.
    static QString nameBySplittingTagName(const QString& name, quint64* order);

    QString name() const;
    void setName(const QString& name);  // undoable in its collection's history; re-derives the identifier
    QColor color() const;
    void setColor(const QColor& color);  // undoable; posts the colour notification
    quint64 order() const;
    void setOrder(quint64 order);

    bool matchesTagName(const QString& name) const { return name.compare(this->name(), Qt::CaseInsensitive) == 0; }
    // The name with each white-space character an underscore, case kept; empty for no name.
    QString safeNameForExportToInDesign() const;

    QString randomIdentifier() const override;
    void setValue(const QString& key, const QVariant& value) override;
    quint64 operationTraitsForChangeStreamRecording() const override { return 32; }
    bool automaticallyCreatesChildrenStore() const override { return false; }
    bool childrenInheritDocumentFromParent() const override { return false; }
    QString readableClassName() const override { return QStringLiteral("Tag"); }

private:
    // Into the undo history of the collection holding the tag (nothing for a tag outside one).
    void recordChange(const QString& key, const QVariant& from, const QVariant& to, const QString& identifierAfter,
                      const QString& labelKey);
};

Q_DECLARE_METATYPE(VTLAssetTagPtr)
