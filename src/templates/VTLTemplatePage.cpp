/*
 * Makes a template from a page, and a page from a template, by writing the object to a pasteboard
 * dictionary and reading it back as the other class. A paste into a pack has a fixed order: wait
 * for the earlier paste's files, make a context current, paste, then hand the context to
 * storePackWhenCopiesEnd, which ends its turn as current. A table from pack identifier to latest
 * context links these steps and answers whether copies are still running.
 */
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
        // Static too, because the lambda returns a reference to it that must outlive the call.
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
    // Done after the base has read the dictionary, so a stored value cannot win. The cast also
    // covers a null result.
    if (auto* made = dynamic_cast<VTLTemplatePage*>(result.get()))
        made->setCanHaveSubarticles(true);
    return result;
}

namespace {

QHash<QString, std::weak_ptr<VTLModelObjectsPBoardContext>>& pastesIntoPacks()
{
    // Weak entries do not keep a context alive, and one that has gone counts as finished. The next
    // paste into the same pack replaces the entry.
    static QHash<QString, std::weak_ptr<VTLModelObjectsPBoardContext>> pastes;
    return pastes;
}

} // namespace

bool VTLTemplatePage::isCopyingIntoPack(const QString& packIdentifier)
{
    const auto context = pastesIntoPacks().value(packIdentifier).lock();
    return context && !context->isFinished();
}

void VTLTemplatePage::waitForCopiesIntoPack(const std::shared_ptr<VTLTemplatePackDocument>& pack)
{
    if (!pack)
        return;
    // Events are processed instead of blocking, so finish work queued for the main thread can run.
    // Other handlers may run too, so state read before this call may have changed after it.
    if (const auto earlier = pastesIntoPacks().value(pack->identifier()).lock())
        while (!earlier->isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void VTLTemplatePage::storePackWhenCopiesEnd(const std::shared_ptr<VTLModelObjectsPBoardContext>& context,
                                             const std::shared_ptr<VTLTemplatePackDocument>& pack)
{
    if (!context)
        return;
    if (pack) {
        pastesIntoPacks().insert(pack->identifier(), context);
        // Image and font files reach the pack's package on workers: a store meanwhile would set
        // them aside as files no asset names yet. The pack is stored once they are there.
        std::weak_ptr<VTLTemplatePackDocument> weakPack = pack;
        // The weak reference lets the pack be closed while files are copied; the store is then
        // skipped.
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
    // Comes after addFinishBlock, so the block is already in place if there is nothing to copy.
    context->beginWaitingForTaskFinish();
    context->unsetAsCurrentContext();
}

std::shared_ptr<VTLTemplatePage> VTLTemplatePage::templateFromPage(const VTLModelObjectPtr& page,
                                                                   const std::shared_ptr<VTLTemplatePackDocument>& pack)
{
    if (!page)
        return nullptr;
    waitForCopiesIntoPack(pack);
    const auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects({page}, page->document(), pack);
    const QJsonObject dictionary = page->propertyListForPasteboardType(kVTLGenericModelObjectPasteboardType);
    const auto made = std::dynamic_pointer_cast<VTLTemplatePage>(
        VTLModelObject::modelForPasteboardDictionary(dictionary, kVTLGenericModelObjectPasteboardType, &staticClass()));
    if (made && pack)
        pack->addTemplate(made);
    // Reached even when no template was made, or the context would stay current for later pastes.
    storePackWhenCopiesEnd(context, pack);
    return made;
}

std::shared_ptr<VTLPage> VTLTemplatePage::instantiateAsPage() const
{
    const QJsonObject dictionary = propertyListForPasteboardType(kVTLGenericModelObjectPasteboardType);
    const auto made = std::dynamic_pointer_cast<VTLPage>(
        VTLModelObject::modelForPasteboardDictionary(dictionary, kVTLGenericModelObjectPasteboardType, &VTLPage::staticClass()));
    // The cast above accepts templates too, as they derive from VTLPage, so one that came back
    // unchanged is refused here.
    if (made && made->isKindOf(staticClass()))
        return nullptr;
    return made;
}
