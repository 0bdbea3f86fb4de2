/*
 * Describes an article to the key-value storage, keeps its page lists under page-type keys and
 * lends out its article data and its pages' element managers. initWithStorageDictionary() sets up
 * the reference-counted loader that referenceArticleData() and unreferenceArticleData() use later.
 * The document chooses which page list is presented, and the parent decides whether the article is
 * a subarticle. The methods for content elements work on the presented pages only; a caller that
 * takes holds on their managers has to give them back.
 */
#include "content/VTLArticle.h"

#include "content/VTLContentAssetLibrary.h"
#include "content/VTLContentConstants.h"
#include "content/VTLContentElement.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLContentServices.h"
#include "content/VTLDocumentStructureDefaults.h"
#include "content/VTLPage.h"
#include "model/VTLDocument.h"
#include "model/VTLModelStorage.h"

const QString kVTLArticleIsSubarticleKey = QStringLiteral("isSubarticle");
const QString kVTLArticleArticleDataKeyPath = QStringLiteral("articleData");

// The table is built once, on first use. The accessors read and write the member directly, while
// setIsSubarticle() goes through setValue() with the key; the setter lambda must therefore not
// call setIsSubarticle(), or the two would call each other without end.
const VTLKeyValueClass& VTLArticle::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLArticle"),
        &VTLDocumentStructureModelObject::staticClass(),
        [] { return std::make_shared<VTLArticle>(); },
        {
            VTLDocumentStructureTitleKeyWithDefault(QStringLiteral("Untitled Article")),
            VTLKey(kVTLArticleIsSubarticleKey, VTLValueType::Bool)
                .stored()
                .defaultValue(false)
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return static_cast<const VTLArticle&>(o).m_isSubarticle; },
                           [](VTLKeyValueObject& o, const QVariant& v) { static_cast<VTLArticle&>(o).m_isSubarticle = v.toBool(); }),
            VTLTreeModelObject::typedChildrenStorageKey(),
        },
        {kVTLTreeModelObjectChildrenKey},
    });
    return cls;
}

VTLArticle::VTLArticle(const VTLKeyValueClass& cls) : VTLDocumentStructureModelObject(cls)
{
}

VTLKeyValueObjectPtr VTLArticle::initWithStorageDictionary(const VTLStoredValue* dictionary)
{
    VTLKeyValueObjectPtr result = VTLDocumentStructureModelObject::initWithStorageDictionary(dictionary);
    // The set-up below works on the object the base class returned, not on `this`, since the two
    // need not be the same. A null result or one of another class is passed on untouched.
    auto* article = dynamic_cast<VTLArticle*>(result.get());
    if (!article)
        return result;
    VTLDocumentStructureSetDefaultType(result, QStringLiteral("Article"));
    // The blocks hold the article weakly: the manager lives inside it.
    const std::weak_ptr<VTLArticle> weak = std::static_pointer_cast<VTLArticle>(article->sharedModelObject());
    // The first function loads the data and the second unloads it. Both look up the article and
    // its document at the time of the call, so an article that has no document yet can be set up
    // here; without a document the loader returns null and the unloader does nothing. Both must
    // use the same identifier and key path.
    article->m_articleDataManager = std::make_unique<VTLRefCountedResourceManager<VTLArticleData::Ptr>>(
        [weak]() -> VTLArticleData::Ptr {
            const Ptr self = weak.lock();
            const auto document = self ? std::dynamic_pointer_cast<VTLDocument>(self->document()) : nullptr;
            if (!document)
                return nullptr;
            QVariant loaded;
            {
                // What reading mended (a damaged flow layout) goes to the project's loading notes.
                VTLStorageLoadingErrorScope scope;
                loaded = document->loadArticleDataForIdentifier(self->identifier(), self, kVTLArticleArticleDataKeyPath,
                                                                VTLVariantFromObject(VTLModelObject::create<VTLArticleData>()));
                // One such note comes from VTLArticleData, which reports a flow layout of a
                // foreign class while it decodes. The notes are copied while the scope that
                // gathered them still exists.
                for (const VTLError& note : scope.errors())
                    document->addErrorToCollection(kVTLDocumentLoadingErrorCollectionName, note);
            }
            const auto data = VTLObjectFromVariant<VTLArticleData>(loaded);
            // Data read from storage also needs its document; VTLArticleData::setDocument() passes
            // it on to the configuration object inside.
            if (data)
                data->setDocument(document);
            return data;
        },
        [weak](const VTLArticleData::Ptr& data) {
            const Ptr self = weak.lock();
            const auto document = self ? std::dynamic_pointer_cast<VTLDocument>(self->document()) : nullptr;
            if (document && data)
                document->unloadArticleDataForIdentifier(self->identifier(), self, kVTLArticleArticleDataKeyPath);
        });
    return result;
}

// Translates one key of the page lists in either direction: when writing, "1" becomes
// "kVTLContentPageTypeLandscapeIPad", and when reading, that string becomes "1" again. An empty
// result means there is no translation, and the key stays as it is.
QString VTLArticle::mapKeyForPropertyStorage(const QString& key, const VTLStoredValue& dictionary, bool toJSON) const
{
    (void)dictionary;
    if (toJSON) {
        // Only the page types in use: any other number is kept, so it reads back as it was.
        bool isNumber = false;
        const qulonglong type = key.toULongLong(&isNumber);
        // The type has to survive the way to its string and back. A number for which this fails
        // gets no translation, so it can't be stored under a name that reads back as another type.
        if (isNumber && VTLContentPageTypeFromString(VTLContentPageTypeToString(type)) == type)
            return VTLContentPageTypeToString(type);
        return {};
    }
    const VTLContentPageType type = VTLContentPageTypeFromString(key);
    // Type 0 stands for a string that names no page type.
    return type ? QString::number(type) : QString();
}

// The keys are the same decimal strings that mapKeyForPropertyStorage() produces when reading;
// another number format here would miss the stored lists.
QStringList VTLArticle::keysForTypedChildren() const
{
    QStringList keys;
    for (VTLContentPageType type : VTLContentAllPageTypes())
        keys.append(QString::number(type));
    return keys;
}

QString VTLArticle::keyForDefaultChildrenType() const
{
    return QString::number(kVTLContentPageTypeLandscapeIPad);
}

void VTLArticle::setDocument(const VTLModelDocumentContextPtr& document)
{
    // A selected type of 0, or a document that is not a VTLDocument, leaves the presented list as
    // it was. The list is chosen before the base class receives the document.
    if (const auto magazine = std::dynamic_pointer_cast<VTLDocument>(document); magazine && magazine->selectedPageType() != 0)
        setSelectedChildrenIdentifier(QString::number(magazine->selectedPageType()));
    VTLDocumentStructureModelObject::setDocument(document);
}

void VTLArticle::setParentObject(const VTLTreeModelObjectPtr& parent)
{
    VTLDocumentStructureModelObject::setParentObject(parent);
    // The parent outweighs a stored flag. Without a parent the cast gives null, so a subarticle
    // taken off its page becomes an ordinary article. The comparison below avoids setting a value
    // that is already right.
    const bool underPage = dynamic_cast<VTLPage*>(parent.get()) != nullptr;
    if (underPage != m_isSubarticle)
        setIsSubarticle(underPage);
}

std::shared_ptr<VTLPage> VTLArticle::firstPage() const
{
    return std::dynamic_pointer_cast<VTLPage>(firstChildOfClass(VTLPage::staticClass()));
}

QString VTLArticle::firstPageIdentifier() const
{
    const auto page = firstPage();
    return page ? page->identifier() : QString();
}

VTLArticleData::Ptr VTLArticle::referenceArticleData()
{
    return m_articleDataManager ? m_articleDataManager->referenceObject() : nullptr;
}

void VTLArticle::unreferenceArticleData()
{
    if (m_articleDataManager)
        m_articleDataManager->unreferenceObject();
}

// Built anew from the presented children at each call. Taking and giving back the managers' holds
// therefore match only if the pages and the selected page type stay the same in between.
QList<std::shared_ptr<VTLPage>> VTLArticle::currentPages() const
{
    QList<std::shared_ptr<VTLPage>> pages;
    for (const VTLModelObjectPtr& child : children())
        if (auto page = std::dynamic_pointer_cast<VTLPage>(child))
            pages.append(page);
    return pages;
}

QList<std::shared_ptr<VTLContentElementsManager>> VTLArticle::referenceAllPageContentElementManagers()
{
    QList<std::shared_ptr<VTLContentElementsManager>> managers;
    for (const auto& page : currentPages())
        if (auto manager = page->acquireContentElementsManager())
            managers.append(manager);
    return managers;
}

void VTLArticle::unreferenceAllPageContentElementManagers()
{
    for (const auto& page : currentPages())
        page->unrefContentElementsManager();
}

// Nested elements are not included, only the managers' direct children. The caller ends its use
// with unreferenceAllPageContentElementManagers().
QList<VTLModelObjectPtr> VTLArticle::referenceAllPageContentElementManagersAndReturnAllContentElements()
{
    QList<VTLModelObjectPtr> elements;
    for (const auto& manager : referenceAllPageContentElementManagers())
        elements.append(manager->children());
    return elements;
}

void VTLArticle::autoAssignAssetsByTag(const QList<VTLModelObjectPtr>& assets)
{
    // Returns before any hold is taken, so there is nothing to give back.
    if (assets.isEmpty())
        return;
    QList<VTLModelObjectPtr> elements;
    for (const auto& manager : referenceAllPageContentElementManagers()) {
        QList<VTLModelObjectPtr> flattened = manager->flattenedChildren().value_or(QList<VTLModelObjectPtr>());
        // Sorting each page by itself keeps the pages apart: tag orders 3, 1 on the first page and
        // 2 on the second give 1, 3, 2. Elements with equal orders keep their flattened sequence,
        // and one without a numeric order counts as 0.
        std::stable_sort(flattened.begin(), flattened.end(), [](const VTLModelObjectPtr& a, const VTLModelObjectPtr& b) {
            return a->value(kVTLContentElementAssetTagOrderKey).toLongLong() < b->value(kVTLContentElementAssetTagOrderKey).toLongLong();
        });
        elements.append(flattened);
    }
    if (VTLContentAssetLibrary* library = VTLContentAssetLibraryForDocument(document()))
        library->autoAssignAssetsToContentElementArrayByTagName(elements, assets);
    // Runs with or without a library, since the holds were taken either way, and only after the
    // library has finished with the elements.
    unreferenceAllPageContentElementManagers();
}

QVariantMap VTLArticle::possibleInspectorBindings() const
{
    return VTLDocumentStructureInspectorBindings();
}

QVariantMap VTLArticle::inspectorKeysForUndoTracking() const
{
    return VTLDocumentStructureInspectorKeysForUndoTracking();
}

VTLInspectorViewElementList VTLArticle::viewElementIdentifiersForTabItem(quint64 item) const
{
    if (item != kVTLInspectorItemTypeProject)
        return {};
    return {VTLInspectorUnfoldableViewElement(QStringLiteral("viewElementImagePreview")),
            VTLInspectorUnfoldableViewElement(QStringLiteral("viewElementArticle"))};
}
