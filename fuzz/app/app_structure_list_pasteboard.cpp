// The pasteboard forms the project's structure list reads (a drop or a paste onto it): bytes under
// each of its types read by the models' pasteboard reader (identifiers, classes, objects, the
// rows' expanded state), and the magazine items pasted into a real project's structure inside a
// paste context, where the list accepts them. The first byte chooses the type.
#include "common/VTLFuzzSupport.h"
#include "app/VTLDocumentStructureSourceList.h"
#include "app/VTLMainWindowController.h"
#include "foundation/VTLPasteboardTypes.h"
#include "model/VTLChangeStream.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "platform/VTLPasteboard.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    VTLFuzzProjectWorld& w = VTLFuzzProjectWorld::shared();
    const QStringList types = VTLMagazineSourceListViewController::pasteboardTypesForDraggingDestination();
    const QString type = types.value(data[0] % types.size());
    const VTLPasteboardPtr pasteboard = VTLPasteboard::pasteboardWithUniqueName();
    pasteboard->setData(QByteArray(reinterpret_cast<const char*>(data) + 1, int(size - 1)), type);
    const VTLModelObjectsPBoardManager reader;
    if (!reader.canPasteFromPasteboard(pasteboard.get(), type))
        return 0;
    (void)reader.readModelIdentifiersFromPasteboard(pasteboard.get(), {type});
    (void)reader.readModelClassesFromPasteboard(pasteboard.get(), {type});
    (void)reader.readModelValuesForKey(kVTLMagazineSourceListItemWasExpandedKey, pasteboard.get(), {type});
    const QList<VTLModelObjectPtr> objects = reader.readModelsFromPasteboard(pasteboard.get(), {type});
    if (objects.isEmpty() || type != kVTLPasteboardMagazineItemsPBoardType)
        return 0;
    // Into the article's parent, as the list pastes: only where every object is a valid child.
    const auto parent = std::dynamic_pointer_cast<VTLTreeModelObject>(w.article->parentObject());
    if (!parent)
        return 0;
    for (const VTLModelObjectPtr& object : objects)
        if (!parent->classValidAsChild(&object->keyValueClass()))
            return 0;
    VTLChangeStream::disableUndoRegistrationGlobally();
    const auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects(objects, objects.first()->document(), w.project);
    const int first = parent->numChildren();
    for (const VTLModelObjectPtr& object : objects) {
        object->prepareForPastingIntoContainer(parent, object, w.project);
        object->setDocument(w.project);
        parent->insertChild(object, parent->numChildren());
        object->finishPastingIntoContainer(parent, object, w.project);
    }
    if (context)
        context->unsetAsCurrentContext();
    while (parent->numChildren() > first)
        parent->removeChild(parent->children().last());
    VTLChangeStream::enableUndoRegistrationGlobally();
    return 0;
}
