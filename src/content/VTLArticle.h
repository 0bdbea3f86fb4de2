// VTLArticle: an article of a ressort, or a subarticle of a page. It keeps one list of pages per
// page type (typed children "1" landscape and "2" portrait; the presented list follows the
// document's selected page type), stored under the page-type strings
// ("kVTLContentPageTypeLandscapeIPad", ...). Its article data (flow layout) is a lazily loaded
// sub-tree lent out by reference count; the content elements of all its pages can be taken and
// given back together.
#pragma once

#include "content/VTLArticleData.h"
#include "content/VTLStructureInspectorBindableModel.h"
#include "foundation/VTLRefCountedResourceManager.h"
#include "model/VTLDocumentStructureModelObject.h"

class VTLContentElementsManager;
class VTLPage;

extern const QString kVTLArticleIsSubarticleKey;  // "isSubarticle"
extern const QString kVTLArticleArticleDataKeyPath;  // "articleData"

class VTLArticle : public VTLDocumentStructureModelObject, public VTLStructureInspectorBindableModel
{
public:
    using Ptr = std::shared_ptr<VTLArticle>;
    static const VTLKeyValueClass& staticClass();
    explicit VTLArticle(const VTLKeyValueClass& cls = staticClass());

    VTLKeyValueObjectPtr initWithStorageDictionary(const VTLStoredValue* dictionary) override;
    QString readableClassName() const override { return QStringLiteral("Article"); }

    // Stored form: numeric page-type keys of "typedChildren" are written as page-type strings and
    // read back as numbers; other keys stay as they are.
    QString mapKeyForPropertyStorage(const QString& key, const VTLStoredValue& dictionary, bool toJSON) const override;

    QStringList validChildrenClassNames() const override { return {QStringLiteral("VTLPage")}; }
    bool childrenAreTyped() const override { return true; }
    QStringList keysForTypedChildren() const override;
    QString keyForDefaultChildrenType() const override;
    void setDocument(const VTLModelDocumentContextPtr& document) override;
    void setParentObject(const VTLTreeModelObjectPtr& parent) override;

    bool isSubarticle() const { return m_isSubarticle; }
    void setIsSubarticle(bool isSubarticle) { setValue(kVTLArticleIsSubarticleKey, isSubarticle); }

    std::shared_ptr<VTLPage> firstPage() const;
    QString firstPageIdentifier() const;

    // One reference on the article data, loaded on the first; null without a document.
    VTLArticleData::Ptr referenceArticleData();
    void unreferenceArticleData();
    int articleDataReferenceCount() const { return m_articleDataManager->referenceCount(); }

    // The managers of the current pages, one hold taken on each (pages without one are skipped).
    QList<std::shared_ptr<VTLContentElementsManager>> referenceAllPageContentElementManagers();
    // Gives every current page one hold back.
    void unreferenceAllPageContentElementManagers();
    // The direct children of every current page's manager, page after page; the holds stay taken.
    QList<VTLModelObjectPtr> referenceAllPageContentElementManagersAndReturnAllContentElements();

    // Assigns `assets` to the elements of the current pages by tag (the asset library does the
    // matching), each page's elements in their tag order, page after page.
    void autoAssignAssetsByTag(const QList<VTLModelObjectPtr>& assets);

    // Inspector.
    QVariantMap possibleInspectorBindings() const override;
    QVariantMap inspectorKeysForUndoTracking() const override;
    VTLInspectorViewElementList viewElementIdentifiersForTabItem(quint64 item) const override;

private:
    QList<std::shared_ptr<VTLPage>> currentPages() const;

    std::unique_ptr<VTLRefCountedResourceManager<VTLArticleData::Ptr>> m_articleDataManager;
    bool m_isSubarticle = false;
};
