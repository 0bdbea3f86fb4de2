// The clipboard of page elements: bytes under the content-elements type read as the page editor's
// paste reads them (only page elements kept), pasted onto a page of a real project inside a paste
// context, and the page's elements used and written back afterwards.
#include "common/VTLFuzzSupport.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLPage.h"
#include "foundation/VTLPasteboardTypes.h"
#include "model/VTLChangeStream.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "platform/VTLPasteboard.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VTLFuzzProjectWorld& w = VTLFuzzProjectWorld::shared();
    const VTLPasteboardPtr pasteboard = VTLPasteboard::pasteboardWithUniqueName();
    pasteboard->setData(QByteArray(reinterpret_cast<const char*>(data), int(size)), kVTLPasteboardContentElementsPBoardType);
    QList<VTLModelObjectPtr> models;
    for (const VTLModelObjectPtr& model :
         VTLModelObjectsPBoardManager().readModelsFromPasteboard(pasteboard.get(), {kVTLPasteboardContentElementsPBoardType}))
        if (dynamic_cast<VTLContentElement*>(model.get()))
            models << model;
    VTLChangeStream::disableUndoRegistrationGlobally();
    auto page = VTLModelObject::create<VTLPage>();
    page->setDocument(w.project);
    w.article->appendChild(page);
    const auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects(
        models, models.isEmpty() ? nullptr : models.first()->document(), w.project);
    for (const VTLModelObjectPtr& model : models) {
        model->prepareForPastingIntoContainer(page, model, w.project);
        model->setDocument(w.project);
        page->addContentElement(model);
        model->finishPastingIntoContainer(page, model, w.project);
    }
    if (context)
        context->unsetAsCurrentContext();
    if (const auto manager = page->acquireContentElementsManager())
        for (const VTLModelObjectPtr& element : manager->children())
            (void)element->identifier();
    page->unrefContentElementsManager();
    w.article->removeChild(page);
    VTLChangeStream::enableUndoRegistrationGlobally();
    return 0;
}
