/*
 * Implements a page of the issue tree: its stored size, type, background colour and guide lines,
 * and its link to a separately loaded content elements manager. Stored values pass through the
 * accessors in the class declaration, which replace unusable sizes and colours with defaults. The
 * manager is reached by paired acquire and unref calls. Copying writes its contents beside the
 * page's own; pasting rebuilds it and holds it as a pending manager. Document changes and both
 * pasting steps are passed on to the loaded and the pending manager alike.
 */
#include "content/VTLPage.h"

#include "content/VTLContentElementsManager.h"
#include "content/VTLDocumentStructureDefaults.h"
#include "foundation/VTLNotifications.h"
#include "model/VTLDocument.h"
#include "model/VTLModelStorage.h"
#include "platform/VTLClassRegistry.h"

const QString kVTLPageWidthKey = QStringLiteral("width");
const QString kVTLPageHeightKey = QStringLiteral("height");
const QString kVTLPageTypeKey = QStringLiteral("pageType");
const QString kVTLPageContentElementsManagerKey = QStringLiteral("contentElementsManager");
const QString kVTLPageElementsFileIdentifierKey = QStringLiteral("elementsFileIdentifier");
// Found in clipboard dictionaries alone: propertyListForPasteboardType inserts it and
// modelForPasteboardDictionary takes it out again before the page is read. It is not among the
// page's declared keys.
const QString kVTLPagePasteboardPropertyListContentElementsKey = QStringLiteral("___contentElements");

namespace {

// The casts are unchecked; they hold because these helpers serve just the accessors declared for
// VTLPage below.
VTLPage& page(VTLKeyValueObject& o) { return static_cast<VTLPage&>(o); }
const VTLPage& page(const VTLKeyValueObject& o) { return static_cast<const VTLPage&>(o); }

// A stored size that is not a finite, non-negative number keeps the default.
quint64 sideFromVariant(const QVariant& v, quint64 fallback)
{
    bool ok = false;
    const double side = v.toDouble(&ok);
    // The range is tested before the cast, since converting a negative, infinite or too large
    // double to an unsigned integer is undefined. Fractions are cut off: 800.7 gives 800, while -5
    // or a text that is no number gives the fallback. Zero is let through.
    return ok && std::isfinite(side) && side >= 0 && side <= 1e9 ? quint64(side) : fallback;
}

} // namespace

QSizeF VTLPageSizeForPageType(quint64 pageType)
{
    // Type 2 is the upright format; every other value, 0 and unknown numbers included, gets the
    // wide one.
    return pageType == 2 ? QSizeF(768, 1024) : QSizeF(1024, 768);
}

const VTLKeyValueClass& VTLPage::staticClass()
{
    // The lambda runs once, on the first call, and does the registration together with the
    // declaration. Nothing it runs directly may call VTLPage::staticClass(), because that would
    // enter the initialisation of this static again. The callbacks in the declaration may, as long
    // as they run later.
    static const VTLKeyValueClass& cls = []() -> const VTLKeyValueClass& {
        static const VTLKeyValueClass c(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLPage"),
            &VTLDocumentStructureModelObject::staticClass(),
            [] { return std::make_shared<VTLPage>(); },
            {
                VTLDocumentStructureTitleKeyWithDefault(QStringLiteral("Untitled Page")),
                VTLKey(kVTLPageWidthKey, VTLValueType::UInt)
                    .stored()
                    .defaultValue(quint64(1024))
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return page(o).m_width; },
                               [](VTLKeyValueObject& o, const QVariant& v) { page(o).m_width = sideFromVariant(v, 1024); }),
                VTLKey(kVTLPageHeightKey, VTLValueType::UInt)
                    .stored()
                    .defaultValue(quint64(768))
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return page(o).m_height; },
                               [](VTLKeyValueObject& o, const QVariant& v) { page(o).m_height = sideFromVariant(v, 768); }),
                VTLKey(kVTLPageTypeKey, VTLValueType::UInt)
                    .stored()
                    .defaultValue(quint64(1))
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return page(o).m_pageType; },
                               [](VTLKeyValueObject& o, const QVariant& v) { page(o).m_pageType = v.toULongLong(); }),
                VTLKey(kVTLPageElementsFileIdentifierKey, VTLValueType::String)
                    .stored()
                    .defaultValue(QString())
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return page(o).m_elementsFileIdentifier; },
                               [](VTLKeyValueObject& o, const QVariant& v) { page(o).m_elementsFileIdentifier = v.toString(); }),
                VTLKey(kVTLInspectorPageBackgroundColorKey, VTLValueType::Color)
                    .stored()
                    .announced()
                    .defaultValue(QColor(255, 255, 255))
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return page(o).m_backgroundColor; },
                               [](VTLKeyValueObject& o, const QVariant& v) {
                                   // A value that holds no colour gives an invalid QColor, which
                                   // is stored as white, so the page always has a colour to paint.
                                   const QColor color = v.value<QColor>();
                                   page(o).m_backgroundColor = color.isValid() ? color : QColor(255, 255, 255);
                               }),
                VTLKey(kVTLGuideLinesContainerGuideLinesKey, VTLValueType::List)
                    .stored()
                    .announced()
                    .defaultValue(QVariantList())
                    .accessors([](const VTLKeyValueObject& o) -> QVariant { return page(o).guideLines(); },
                               [](VTLKeyValueObject& o, const QVariant& v) {
                                   // The same lock guards the read in guideLines(), so a reader on
                                   // another thread gets the old list or the new one, never one
                                   // half replaced. A value that is no list empties the guide
                                   // lines.
                                   std::lock_guard guard(page(o).m_guideLinesLock);
                                   page(o).m_guideLines = v.toList();
                               }),
            },
            {},
        });
        if (VTLClass* registered = VTLClassRegistry::shared().registerClass(c.name(), c.vtlClass()->superclass())) {
            using PasteboardReader = std::function<VTLModelObjectPtr(const QJsonObject&, const QString&)>;
            // The operation is stored and looked up by its type, so the function is wrapped in
            // exactly this std::function signature; the lookup elsewhere has to use the same one.
            registered->setOperation(VTLModelObject::kPasteboardReaderOperation, PasteboardReader(&VTLPage::modelForPasteboardDictionary));
        }
        return c;
    }();
    return cls;
}

VTLPage::VTLPage(const VTLKeyValueClass& cls) : VTLDocumentStructureModelObject(cls) {}

VTLPage::~VTLPage() = default;

VTLKeyValueObjectPtr VTLPage::initWithStorageDictionary(const VTLStoredValue* dictionary)
{
    VTLKeyValueObjectPtr result = VTLDocumentStructureModelObject::initWithStorageDictionary(dictionary);
    // The flag is set on the object the base returns, which need not be this one; the cast also
    // covers a null result. It is set after the base has read the dictionary, so during that read
    // validChildrenClassNames() still answers with the flag's earlier value.
    if (auto* made = dynamic_cast<VTLPage*>(result.get()))
        made->m_canHaveSubarticles = true;
    return result;
}

QStringList VTLPage::validChildrenClassNames() const
{
    return m_canHaveSubarticles ? QStringList{QStringLiteral("VTLArticle")} : QStringList();
}

QVariantList VTLPage::guideLines() const
{
    std::lock_guard guard(m_guideLinesLock);
    // The copy is made while the lock is held; callers can go through it without locking.
    return m_guideLines;
}

void VTLPage::setDocument(const VTLModelDocumentContextPtr& newDocument)
{
    // The comparison needs the old document, so it comes before the base call that hands over the
    // new one. Setting the same document again does not reach the managers.
    if (newDocument != document()) {
        if (m_copiedPendingElementsManager)
            m_copiedPendingElementsManager->setDocument(newDocument);
        if (m_contentElementsManager)
            m_contentElementsManager->setDocument(newDocument);
    }
    VTLDocumentStructureModelObject::setDocument(newDocument);
}

void VTLPage::setValue(const QString& key, const QVariant& value)
{
    VTLDocumentStructureModelObject::setValue(key, value);
    // The model-change notification went out through the announced key; the page's views also
    // hear that its elements' look changed.
    if (key == kVTLInspectorPageBackgroundColorKey) {
        // The base has already stored the colour, so listeners read the new value. A page without
        // a document posts nothing.
        if (const VTLModelDocumentContextPtr doc = document())
            VTLPostPageElementsDidChangeNotification(nullptr, VTLVariantFromObject(sharedModelObject()), VTLVariantFromObject(doc),
                                                     QVariant(), false);
    }
}

QVariant VTLPage::decodeObjectFromJSONStorage(const VTLStoredValue& stored, const QString& key, const QVariant& current,
                                              const VTLKeyInfo* declared) const
{
    // The colour of a guide-line dictionary ("guideLines.<n>.color"); the page's own colour key
    // ends in "Color" and is read as its declared type.
    if (key.endsWith(QLatin1String("color")) && stored.isString()) {
        // For example "guideLines.0.color" with a string value comes here. The match is
        // case-sensitive, and a string that gives no valid colour goes on to the base's decoding.
        const QColor color = VTLStorageColorFromStoredValue(stored);
        if (color.isValid())
            return color;
    }
    return VTLDocumentStructureModelObject::decodeObjectFromJSONStorage(stored, key, current, declared);
}

QList<QPair<QString, VTLModelObject::SubtreeAccess>> VTLPage::modelDynamicallyLoadedSubtreeKeys() const
{
    SubtreeAccess access;
    // Each load must be matched by one unload, as the two calls take and give back a reference to
    // the manager.
    access.load = [](VTLModelObject& o) -> VTLModelObjectPtr { return static_cast<VTLPage&>(o).acquireContentElementsManager(); };
    access.unload = [](VTLModelObject& o) { static_cast<VTLPage&>(o).unrefContentElementsManager(); };
    return {{kVTLPageContentElementsManagerKey, access}};
}

bool VTLPage::modelIsDynamicallyLoadedSubtreeInMemory(const QString& key) const
{
    // Judged by the reference count, not by the pointer: a pending manager from a paste does not
    // count as loaded.
    return key == kVTLPageContentElementsManagerKey && m_contentElementsRefCnt.load() != 0;
}

bool VTLPage::hasSubarticles() const
{
    // Every page has a children list; only an article in it counts.
    for (const VTLModelObjectPtr& child : children())
        if (child && child->keyValueClass().isSubclassOf(VTLKeyValueClass::named(QStringLiteral("VTLArticle"))))
            return true;
    // Reached when there are no children, or when they are all null or of other classes.
    return false;
}

// ---- pasteboard ----

QJsonObject VTLPage::propertyListForPasteboardType(const QString& type) const
{
    QJsonObject list = VTLDocumentStructureModelObject::propertyListForPasteboardType(type);
    // Acquiring changes the page's loading state, hence the const_cast in this const method. The
    // local pointer ends with the if block, before the reference is given back below.
    auto* self = const_cast<VTLPage*>(this);
    if (const ManagerPtr manager = self->acquireContentElementsManager()) {
        const QJsonObject elements = manager->propertyListForPasteboardType(type);
        // Without elements the entry is left out, and the reader then treats the dictionary as a
        // plain one.
        if (!elements.isEmpty())
            list.insert(kVTLPagePasteboardPropertyListContentElementsKey, elements);
    }
    self->unrefContentElementsManager();
    return list;
}

VTLModelObjectPtr VTLPage::modelForPasteboardDictionary(const QJsonObject& dictionary, const QString& type)
{
    (void)type;
    if (!dictionary.contains(kVTLPagePasteboardPropertyListContentElementsKey))
        return VTLStorageObjectFromDictionary<VTLModelObject>(dictionary);
    QJsonObject pageDictionary = dictionary;
    // Removed from a copy, so the storage reader sees just the page's own keys.
    pageDictionary.remove(kVTLPagePasteboardPropertyListContentElementsKey);
    const auto made = VTLStorageObjectFromDictionary<VTLModelObject>(pageDictionary);
    auto* pastedPage = dynamic_cast<VTLPage*>(made.get());
    // The dictionary may describe another class, or nothing readable; the result is then returned
    // without the elements.
    if (!pastedPage)
        return made;
    // Only an elements manager is taken from the clipboard's entry; anything else is dropped.
    const QJsonValue entry = dictionary.value(kVTLPagePasteboardPropertyListContentElementsKey);
    const auto manager = entry.isObject() ? VTLStorageObjectFromDictionary<VTLContentElementsManager>(entry.toObject()) : nullptr;
    if (manager) {
        // Owner and document are set before the manager is handed to the page. It becomes the
        // pending manager, not the loaded one, so the reference count stays untouched.
        manager->setManagedSubtreeOwner(made);
        manager->setDocument(pastedPage->document());
        pastedPage->m_copiedPendingElementsManager = manager;
    }
    return made;
}

void VTLPage::prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                             const VTLModelDocumentContextPtr& document)
{
    // Raised before any pasting work and lowered as the last step of finishPastingIntoContainer,
    // so the two calls belong together: without the second the page stays in this state.
    m_isInCopyingLimbo = true;
    VTLDocumentStructureModelObject::prepareForPastingIntoContainer(container, topLevel, document);
    if (m_contentElementsManager)
        m_contentElementsManager->prepareForPastingIntoContainer(container, topLevel, document);
    // Both members may point to the same manager; the comparison keeps it from being prepared
    // twice.
    if (m_copiedPendingElementsManager && m_copiedPendingElementsManager != m_contentElementsManager)
        m_copiedPendingElementsManager->prepareForPastingIntoContainer(container, topLevel, document);
}

void VTLPage::finishPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                         const VTLModelDocumentContextPtr& document)
{
    // Same order as in the preparation: the page first, then the loaded manager, then a pending
    // one that differs from it.
    VTLDocumentStructureModelObject::finishPastingIntoContainer(container, topLevel, document);
    if (m_contentElementsManager)
        m_contentElementsManager->finishPastingIntoContainer(container, topLevel, document);
    if (m_copiedPendingElementsManager && m_copiedPendingElementsManager != m_contentElementsManager)
        m_copiedPendingElementsManager->finishPastingIntoContainer(container, topLevel, document);
    m_isInCopyingLimbo = false;
}

// ---- inspector ----

QVariantMap VTLPage::possibleInspectorBindings() const
{
    return {{kVTLInspectorPageBackgroundColorKey, true}};
}

QVariantMap VTLPage::inspectorKeysForUndoTracking() const
{
    // The one key the inspector can bind is also the one recorded for undo; a key added to the
    // bindings needs adding here too if its edits are to be undone.
    return {{kVTLInspectorPageBackgroundColorKey, true}};
}

VTLInspectorViewElementList VTLPage::viewElementIdentifiersForTabItem(quint64 item) const
{
    if (item != kVTLInspectorItemTypeProject)
        return {};
    return {VTLInspectorUnfoldableViewElement(QStringLiteral("viewElementImagePreview"))};
}
