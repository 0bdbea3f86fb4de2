// What text boxes need of a text asset of the asset library (subsystem 10, built later): its text
// (always beginning with a line feed), its format list, and the copy-on-write update of the list.
// A text asset is a library asset like the images (content/VTLContentAssetLibrary.h), reached the
// same way through the box's assigned assets and cast to this interface; the asset library's text
// asset class implements it. Until that class exists, VTLInMemoryTextAsset stands in for it.
// Main thread only, like all model mutation.
#pragma once

#include "content/VTLContentAssetLibrary.h"
#include "model/VTLChangeActionServices.h"
#include "model/VTLDeferredJsonObject.h"
#include "text/VTLContentTextFormatList.h"

extern const QString kVTLAssetTextFormatListKey;  // "textFormatList"
// The registered class names a text box accepts as its asset.
extern const QString kVTLTextAssetClassName;          // "VTLTextAsset"
extern const QString kVTLInMemoryTextAssetClassName;  // "VTLInMemoryTextAsset"

class VTLContentTextAsset : public VTLContentAsset
{
public:
    virtual QString textContent() const = 0;
    virtual qint64 textLength() const { return textContent().size(); }
    virtual VTLContentTextFormatListPtr textFormatList() const = 0;
    // YES when writing a value at the key path gives a new asset (a copy-on-write asset).
    virtual bool updatingValueAtKeyPathReturnsDifferentAsset(const QString& keyPath) const = 0;
    // The asset that holds the new value: this one, or for a copy-on-write asset a new copy added
    // to the library. kVTLAssetTextFormatListKey and "textContent" (in-place editing) are written
    // through here.
    virtual VTLModelObjectPtr assetByUpdatingValue(const QVariant& value, const QString& keyPath) = 0;
    // The pasteboard snapshot of the asset as it is now (propertyListForPasteboardType), its format
    // list written on a worker from values taken now: a long text's list is most of what a snapshot
    // costs. Marked with the text.
    virtual VTLDeferredJsonObject deferredPropertyListForPasteboardType(const QString& type) const = 0;
};

// A text asset's deferred snapshot: `head` the snapshot but for the format list, which `list`
// writes on a worker; where the list cannot be written so, `whole` writes the snapshot now.
VTLDeferredJsonObject VTLContentTextAssetDeferredSnapshot(const std::function<QJsonObject()>& head, const QString& text,
                                                          const VTLContentTextFormatListPtr& list,
                                                          const std::function<QJsonObject()>& whole);

// The asset of a model object when it is a text asset; nullptr otherwise.
VTLContentTextAsset* VTLContentTextAssetFromObject(const VTLModelObjectPtr& object);

// A text asset held in memory (text and format list are not stored). Stands in for the
// asset library's class in tests and until that library exists; it is not copy-on-write. Like
// that class, a snapshot of it read back holds its text and list, and a replayed text step gives
// them back to the live asset.
class VTLInMemoryTextAsset : public VTLModelObject, public VTLContentTextAsset, public VTLChangeActionTextAsset
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLInMemoryTextAsset(const VTLKeyValueClass& cls = staticClass());

    // A new asset with the text (a leading line feed is added when missing) and its default list.
    static std::shared_ptr<VTLInMemoryTextAsset> assetWithText(const QString& text);

    QString textContent() const override { return m_text; }
    VTLContentTextFormatListPtr textFormatList() const override { return m_formatList; }
    void setTextFormatList(const VTLContentTextFormatListPtr& list) { m_formatList = list; }
    bool updatingValueAtKeyPathReturnsDifferentAsset(const QString& keyPath) const override;
    VTLModelObjectPtr assetByUpdatingValue(const QVariant& value, const QString& keyPath) override;
    VTLDeferredJsonObject deferredPropertyListForPasteboardType(const QString& type) const override;

    bool isDefaultAsset() const override { return m_isDefault; }
    void setDefaultAsset(bool isDefault) { m_isDefault = isDefault; }
    void addAssignedIdentifierPath(const VTLModelObjectPath& path) override;
    void removeAssignedIdentifierPath(const VTLModelObjectPath& path) override;
    void setCopyOnWrite(bool copyOnWrite) override { (void)copyOnWrite; }
    QList<QStringList> assignedIdentifierPaths() const { return m_paths; }
    // Snapshots tell texts apart: the text and the list's stored form go in.
    QJsonObject propertyListForPasteboardType(const QString& type) const override;
    void setTextAndFormatsFromTextAsset(const VTLModelObject& other) override;
    static VTLModelObjectPtr modelForPasteboardDictionary(const QJsonObject& dictionary, const QString& type);

private:
    QString m_text;
    VTLContentTextFormatListPtr m_formatList;
    bool m_isDefault = false;
    QList<QStringList> m_paths;
};
