// VTLPage: lending out the content elements manager, the per-document manager cache, adding and
// removing elements and the queries over them.
#include "content/VTLPage.h"

#include "content/VTLContentBox.h"
#include "content/VTLContentElement.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLContentTextThreading.h"
#include "foundation/VTLRecreatableResourceMapCache.h"
#include "foundation/VTLThreadingAtomics.h"
#include "model/VTLDocument.h"
#include "model/VTLModelManager.h"

#include <QHash>
#include <semaphore>

namespace {

using ManagerCache = VTLRecreatableResourceMapCache<VTLPage::ManagerPtr, std::weak_ptr<VTLDocument>>;

// Document identifier -> that document's cache of managers by page identifier. Lives for the process.
std::binary_semaphore g_elementsManagerCacheSem{1};
QHash<QString, std::shared_ptr<ManagerCache>>& elementsManagerCache()
{
    static QHash<QString, std::shared_ptr<ManagerCache>> cache;
    return cache;
}

// A page file holds content elements, each under an identifier of its own. An object of another
// kind is taken out (it would be shown, saved and looked up as if it were one) and a repeated
// identifier, in the file or of an object of the project already loaded (another page's box), is
// replaced (paths and look-ups would reach the first object), each reported as damage of the
// file, so the package is never saved over.
void VTLPageRepairLoadedElements(const VTLPage& page, VTLTreeModelObject& manager, VTLDocument& document)
{
    QSet<QString> seen;
    const VTLModelManager* registered = document.modelManager();
    std::function<void(VTLTreeModelObject&)> visit = [&](VTLTreeModelObject& parent) {
        for (const VTLModelObjectPtr& child : parent.children()) {
            if (!dynamic_cast<VTLContentElement*>(child.get())) {
                document.reportDamagedContentElementsFile(
                    page.identifier(), QStringLiteral("it holds an object of the kind “%1”, which does not belong on a page").arg(child->className()));
                parent.removeChild(child);
                continue;
            }
            if (seen.contains(child->identifier())) {
                document.reportDamagedContentElementsFile(
                    page.identifier(), QStringLiteral("it holds more than one object with the identifier “%1”").arg(child->identifier()));
                child->setIdentifier(child->randomIdentifier());
            } else if (const auto other = registered ? registered->objectWithIdentifier<VTLModelObject>(child->identifier()) : nullptr;
                       other && other != child && other->document().get() == static_cast<VTLModelDocumentContext*>(&document)) {
                document.reportDamagedContentElementsFile(
                    page.identifier(),
                    QStringLiteral("it holds an object with the identifier “%1”, which another object of the project has").arg(child->identifier()));
                child->setIdentifier(child->randomIdentifier());
            }
            seen.insert(child->identifier());
            if (auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(child))
                visit(*tree);
        }
    };
    visit(manager);
}

std::shared_ptr<VTLPage> pageInDocument(const QString& identifier, const std::weak_ptr<VTLDocument>& weakDocument)
{
    const auto document = weakDocument.lock();
    return document && document->modelManager() ? document->modelManager()->objectWithIdentifier<VTLPage>(identifier) : nullptr;
}

} // namespace

std::shared_ptr<VTLDocument> VTLPage::pageDocument() const
{
    return std::dynamic_pointer_cast<VTLDocument>(document());
}

VTLPage::ManagerPtr VTLPage::acquireContentElementsManager()
{
    if (ManagerPtr cached = cachedContentElementsManagerInDocument(pageDocument())) {
        ++m_contentElementsRefCnt;
        return cached;
    }
    return contentElementsManagerConcrete();
}

bool VTLPage::readContentElementsAhead(std::function<bool()> whenRead)
{
    const auto document = pageDocument();
    // A manager cached or lent out has its file loaded: the document finds it so.
    if (!document || m_contentElementsManager || m_isInCopyingLimbo || m_copiedPendingElementsManager)
        return false;
    return document->readContentElementsAheadForIdentifier(identifier(), std::move(whenRead));
}

VTLContentElementsManager* VTLPage::contentElementsManager()
{
    return acquireContentElementsManager().get();
}

VTLPage::ManagerPtr VTLPage::cachedContentElementsManagerInDocument(const std::shared_ptr<VTLDocument>& document)
{
    if (!document || document->identifier().isEmpty())
        return nullptr;
    std::shared_ptr<ManagerCache> cache;
    g_elementsManagerCacheSem.acquire();
    cache = elementsManagerCache().value(document->identifier());
    g_elementsManagerCacheSem.release();
    if (!cache)
        return nullptr;
    const auto ownedHere = [this](const ManagerPtr& manager) {
        return manager && manager->managedSubtreeOwner().get() == static_cast<const VTLModelObject*>(this);
    };
    ManagerPtr cached = cache->objectForIdentifier(identifier());
    if (!cached || ownedHere(cached))
        return cached;
    // The entry belongs to an earlier object of this identifier (a deleted page, which undo brings
    // back as a new object): its elements are not this page's and have left the document.
    cache->discardObjectForIdentifier(identifier());
    cached = cache->objectForIdentifier(identifier());
    return ownedHere(cached) ? cached : nullptr;
}

VTLPage::ManagerPtr VTLPage::contentElementsManagerConcrete()
{
    if (m_isInCopyingLimbo) {
        ++m_contentElementsRefCnt;
        return m_copiedPendingElementsManager;
    }
    if (!m_contentElementsManager) {
        if (const auto document = pageDocument())
            m_contentElementsManager = contentElementsManagerInDocument(document);
    }
    if (!m_contentElementsManager)
        return nullptr;
    ++m_contentElementsRefCnt;
    return m_contentElementsManager;
}

VTLPage::ManagerPtr VTLPage::contentElementsManagerInDocument(const std::shared_ptr<VTLDocument>& document)
{
    if (!document)
        return nullptr;
    const ManagerPtr fallback =
        m_copiedPendingElementsManager ? m_copiedPendingElementsManager : VTLModelObject::create<VTLContentElementsManager>();
    // A page saved with its file expects it; pasted and migrated pages have other identifiers.
    const bool fileExpected = !identifier().isEmpty() && m_elementsFileIdentifier == identifier();
    const QVariant loaded = document->loadContentElementsForIdentifier(identifier(), sharedModelObject(),
                                                                       kVTLPageContentElementsManagerKey, VTLVariantFromObject(fallback),
                                                                       fileExpected);
    const auto manager = VTLObjectFromVariant<VTLContentElementsManager>(loaded);
    if (!manager) {
        // Refused (an unsafe identifier) or a file of another class: nothing stays registered.
        if (loaded.isValid())
            document->unloadContentElementsForIdentifier(identifier(), sharedModelObject(), kVTLPageContentElementsManagerKey);
        return nullptr;
    }
    if (!manager->document())
        VTLPageRepairLoadedElements(*this, *manager, *document);
    manager->setDocument(document);
    manager->setManagedSubtreeOwner(sharedModelObject());
    // From now on the page's elements are written with every save (or when given back): the
    // project is saved with the file. Not an edit: no undo step, no report.
    if (m_elementsFileIdentifier != identifier()) {
        m_elementsFileIdentifier = identifier();
        noteStoredFormChange();
    }
    if (!m_isInCopyingLimbo)
        m_copiedPendingElementsManager.reset();
    return manager;
}

void VTLPage::unrefContentElementsManager()
{
    unrefElementsManagerConcrete();
}

void VTLPage::unrefElementsManagerConcrete()
{
    const int32_t count = VTLAtomicDecrementBoundedAtZero32(m_contentElementsRefCnt);
    if (m_isInCopyingLimbo || count != 0 || !m_contentElementsManager)
        return;
    std::shared_ptr<VTLDocument> document = pageDocument();
    if (!document)
        document = std::dynamic_pointer_cast<VTLDocument>(m_contentElementsManager->document());
    // Without any document the sub-tree's file went with its document: nothing is left to write.
    if (document)
        unrefContentElementsManagerInDocument(m_contentElementsManager, document);
    m_contentElementsManager.reset();
}

void VTLPage::unrefContentElementsManagerInDocument(const ManagerPtr& manager, const std::shared_ptr<VTLDocument>& document)
{
    if (!manager || !document || manager == m_copiedPendingElementsManager)
        return;
    if (!document->unloadContentElementsForIdentifier(identifier(), sharedModelObject(), kVTLPageContentElementsManagerKey))
        manager->setDocument(nullptr);
}

void VTLPage::setContentElementsManagerCacheEnabled(bool enabled, const std::shared_ptr<VTLDocument>& document)
{
    if (!document)
        return;
    const QString documentIdentifier = document->identifier();
    std::shared_ptr<ManagerCache> dropped;
    g_elementsManagerCacheSem.acquire();
    auto& table = elementsManagerCache();
    std::shared_ptr<ManagerCache> cache = table.value(documentIdentifier);
    if (enabled) {
        if (!cache) {
            cache = std::make_shared<ManagerCache>(
                [](const QString& pageIdentifier, const std::weak_ptr<VTLDocument>& doc) -> ManagerPtr {
                    const auto page = pageInDocument(pageIdentifier, doc);
                    return page ? page->contentElementsManagerConcrete() : nullptr;
                },
                // The page that took the reference gives it back, which is not always the page
                // the identifier finds now (one deleted and brought back by undo).
                [](const QString&, const ManagerPtr& manager, const std::weak_ptr<VTLDocument>&) {
                    if (const auto page = std::dynamic_pointer_cast<VTLPage>(manager ? manager->managedSubtreeOwner() : nullptr))
                        page->unrefElementsManagerConcrete();
                },
                [](const QString& pageIdentifier, const ManagerPtr&, const std::weak_ptr<VTLDocument>& doc) {
                    const auto page = pageInDocument(pageIdentifier, doc);
                    return !page || !page->isInCopyingLimbo();
                },
                std::weak_ptr<VTLDocument>(document));
            table.insert(documentIdentifier, cache);
        }
        cache->incrementRefcount();
    } else if (cache && cache->decrementRefcount() <= 0) {
        table.remove(documentIdentifier);
        dropped = std::move(cache);
    }
    g_elementsManagerCacheSem.release();
    // Released outside the table's lock: discarding managers writes sub-trees back and may come
    // back to the table (a page that takes its manager while unloading).
    dropped.reset();
}

bool VTLPage::isContentElementsManagerCacheEnabled(const std::shared_ptr<VTLDocument>& document)
{
    if (!document)
        return false;
    g_elementsManagerCacheSem.acquire();
    const bool enabled = elementsManagerCache().contains(document->identifier());
    g_elementsManagerCacheSem.release();
    return enabled;
}

// ---- adding and removing ----

void VTLPage::addContentElement(const VTLModelObjectPtr& element)
{
    if (!dynamic_cast<VTLContentElement*>(element.get()))
        return;
    const ManagerPtr manager = acquireContentElementsManager();
    if (manager) {
        auto* box = dynamic_cast<VTLContentBox*>(element.get());
        if (box) {
            qint64 highest = -1;
            for (const VTLModelObjectPtr& other : manager->childrenOfClass(VTLContentBox::staticClass()))
                highest = std::max(highest, static_cast<const VTLContentBox&>(*other).zIndex());
            box->setValue(kVTLInspectorMetricsZIndexPropertyKey, highest + 1);
        }
        manager->appendChild(element);
        if (box) {
            QList<VTLModelObjectPtr> passive = box->passiveBoxesArray();
            if (passive.isEmpty() && box->shouldHavePassiveBoxes())
                for (const VTLKeyValueObjectPtr& generated : box->generatePassiveBoxes())
                    if (auto model = std::dynamic_pointer_cast<VTLModelObject>(generated))
                        passive.append(model);
            for (const VTLModelObjectPtr& passiveBox : passive)
                manager->appendChild(passiveBox);
        }
    }
    unrefContentElementsManager();
}

void VTLPage::addUniqueContentElement(const VTLModelObjectPtr& element)
{
    if (!dynamic_cast<VTLContentElement*>(element.get()))
        return;
    deleteElementWithIdentifier(element->identifier());
    addContentElement(element);
}

void VTLPage::deleteElementWithIdentifier(const QString& elementIdentifier)
{
    if (elementIdentifier.isNull())
        return;
    const ManagerPtr manager = acquireContentElementsManager();
    if (manager) {
        VTLModelObjectPtr found;
        for (const VTLModelObjectPtr& child : manager->children())
            if (child && child->identifier() == elementIdentifier) {
                found = child;
                break;
            }
        if (found) {
            manager->removeChild(found);
            if (auto* box = dynamic_cast<VTLContentBox*>(found.get()))
                for (const VTLModelObjectPtr& passiveBox : box->passiveBoxesArray())
                    if (passiveBox && passiveBox != found)
                        deleteElementWithIdentifier(passiveBox->identifier());
        }
    }
    unrefContentElementsManager();
}

// ---- queries ----

bool VTLPage::hasTextBoxes()
{
    const ManagerPtr manager = acquireContentElementsManager();
    const bool has = !threadedTextBoxes(manager).isEmpty();
    unrefContentElementsManager();
    return has;
}

QList<VTLModelObjectPtr> VTLPage::threadedTextBoxes(const ManagerPtr& manager) const
{
    const VTLKeyValueClass* textBoxClass = VTLContentThreadedTextBoxClass();
    return manager && textBoxClass ? manager->childrenOfClassAndNoSubclass(*textBoxClass) : QList<VTLModelObjectPtr>();
}

VTLModelObjectPtr VTLPage::subarticleBoxWithAssociatedArticleIdentifier(const QString& articleIdentifier)
{
    const ManagerPtr manager = acquireContentElementsManager();
    VTLModelObjectPtr found;
    const VTLKeyValueClass* subarticleBoxClass = VTLKeyValueClass::named(QStringLiteral("VTLContentSubarticleBox"));
    if (manager && subarticleBoxClass && !articleIdentifier.isNull()) {
        for (const VTLModelObjectPtr& box : manager->childrenOfClass(*subarticleBoxClass))
            if (box->value(QStringLiteral("associatedSubarticleIdentifier")).toString() == articleIdentifier) {
                found = box;
                break;
            }
    }
    unrefContentElementsManager();
    return found;
}
