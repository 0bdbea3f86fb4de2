#include "templates/VTLTemplatePage.h"

#include "platform/VTLClassRegistry.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "platform/VTLDispatchQueue.h"

#include <QCoreApplication>
#include <QHash>
#include <QThread>
#include "templates/VTLTemplateManager.h"
#include "templates/VTLTemplatePackDocument.h"

const VTLKeyValueClass& VTLTemplatePage::staticClass()
{
    static const VTLKeyValueClass& cls = []() -> const VTLKeyValueClass& {
        static const VTLKeyValueClass c(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLTemplatePage"),
            &VTLPage::staticClass(),
            [] { return std::make_shared<VTLTemplatePage>(); },
            {},
            {},
        });
        // Read from the pasteboard as pages are: with their copied elements kept for the paste.
        if (VTLClass* registered = VTLClassRegistry::shared().registerClass(c.name(), c.vtlClass()->superclass())) {
            using PasteboardReader = std::function<VTLModelObjectPtr(const QJsonObject&, const QString&)>;
            registered->setOperation(VTLModelObject::kPasteboardReaderOperation, PasteboardReader(&VTLPage::modelForPasteboardDictionary));
        }
        return c;
    }();
    return cls;
}

VTLKeyValueObjectPtr VTLTemplatePage::initWithStorageDictionary(const VTLStoredValue* dictionary)
{
    VTLKeyValueObjectPtr result = VTLPage::initWithStorageDictionary(dictionary);
    if (auto* made = dynamic_cast<VTLTemplatePage*>(result.get()))
        made->setCanHaveSubarticles(true);
    return result;
}

namespace {

QHash<QString, std::weak_ptr<VTLModelObjectsPBoardContext>>& pastesIntoPacks()
{
    static QHash<QString, std::weak_ptr<VTLModelObjectsPBoardContext>> pastes;
    return pastes;
}

} // namespace

bool VTLTemplatePage::isCopyingIntoPack(const QString& packIdentifier)
{
    const auto context = pastesIntoPacks().value(packIdentifier).lock();
    return context && !context->isFinished();
}

std::shared_ptr<VTLTemplatePage> VTLTemplatePage::templateFromPage(const VTLModelObjectPtr& page,
                                                                   const std::shared_ptr<VTLTemplatePackDocument>& pack)
{
    if (!page)
        return nullptr;
    // Files of an earlier paste into the pack are still being copied: an asset pasted again meanwhile
    // (the same picture, by its global identifier) would lose its file. That paste ends first.
    auto& pastesInFlight = pastesIntoPacks();
    if (pack)
        if (const auto earlier = pastesInFlight.value(pack->identifier()).lock())
            while (!earlier->isFinished())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects({page}, page->document(), pack);
    if (pack)
        pastesInFlight.insert(pack->identifier(), context);
    const QJsonObject dictionary = page->propertyListForPasteboardType(kVTLGenericModelObjectPasteboardType);
    const auto made = std::dynamic_pointer_cast<VTLTemplatePage>(
        VTLModelObject::modelForPasteboardDictionary(dictionary, kVTLGenericModelObjectPasteboardType, &staticClass()));
    if (made && pack) {
        pack->addTemplate(made);
        // Image and font files reach the pack's package on workers: it is stored once they are there.
        std::weak_ptr<VTLTemplatePackDocument> weakPack = pack;
        context->addFinishBlock([weakPack](VTLAsyncTaskObjectsContext&) {
            const auto store = [weakPack] {
                if (const auto held = weakPack.lock(); held && VTLTemplateManager::sharedManagerExists())
                    VTLTemplateManager::sharedManager().storeTemplatePackInBackground(held);
            };
            // The last copy ends on the main thread: the store begins before anyone can see the paste done.
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                store();
            else
                VTLDispatchQueue::main().async(store);
        });
    }
    context->beginWaitingForTaskFinish();
    context->unsetAsCurrentContext();
    return made;
}

std::shared_ptr<VTLPage> VTLTemplatePage::instantiateAsPage() const
{
    const QJsonObject dictionary = propertyListForPasteboardType(kVTLGenericModelObjectPasteboardType);
    const auto made = std::dynamic_pointer_cast<VTLPage>(
        VTLModelObject::modelForPasteboardDictionary(dictionary, kVTLGenericModelObjectPasteboardType, &VTLPage::staticClass()));
    if (made && made->isKindOf(staticClass()))
        return nullptr;
    return made;
}
