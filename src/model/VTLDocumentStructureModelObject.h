// VTLDocumentStructureModelObject: base of the issue-tree objects (issue, ressort, article, page)
// and of a template pack's structure root: a tree model object with a title, an author and a
// description, whose changes of children are recorded for undo.
#pragma once

#include "model/VTLTreeModelObject.h"

#include <QImage>
#include <QSizeF>

extern const QString kVTLDocumentStructureModelTitleKey;        // "title"
extern const QString kVTLDocumentStructureModelAuthorKey;       // "author"
extern const QString kVTLDocumentStructureModelTypeKey;         // "documentStructureType" (not stored)
extern const QString kVTLDocumentStructureModelDescriptionKey;  // "documentStructureDescription"

class VTLDocumentStructureModelObject : public VTLTreeModelObject
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLDocumentStructureModelObject(const VTLKeyValueClass& cls = staticClass()) : VTLTreeModelObject(cls) {}

    VTLKeyValueObjectPtr initWithStorageDictionary(const VTLStoredValue* dictionary) override;

    QString title() const { return value(kVTLDocumentStructureModelTitleKey).toString(); }
    void setTitle(const QString& title) { setValue(kVTLDocumentStructureModelTitleKey, title); }
    QString author() const { return value(kVTLDocumentStructureModelAuthorKey).toString(); }
    void setAuthor(const QString& author) { setValue(kVTLDocumentStructureModelAuthorKey, author); }

    // Pages draw their own; none here.
    virtual QImage defaultThumbnailForSize(const QSizeF& size) const { (void)size; return {}; }
    virtual QSizeF thumbSizeWithConstraints(const QSizeF& constraints) const { (void)constraints; return {}; }
    quint64 operationTraitsForChangeStreamRecording() const override { return 4; }
};
