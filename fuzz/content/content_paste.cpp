// Pasting content elements from clipboard bytes: the model pasteboard's reading, the element's
// pasteboard reader (asset snapshots) and the paste hooks that import the snapshots into another
// project's library; image boxes with their captions, shape and line boxes, and what the release
// output makes of the pasted values (SVG, line CSS, the image box's release attributes and rule). Uses the content tests' in-memory library,
// element classes, image asset and caption double.
#include "../../tests/content/VTLContentImageTestSupport.h"

#include "content/VTLContentLineBox.h"
#include "content/VTLContentShapeBox.h"
#include "foundation/VTLPasteboardTypes.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "platform/VTLPasteboard.h"

#include <cstdint>

using namespace VTLContentTest;

namespace {

struct PasteWorld
{
    Services services;
    Project source, target;
    VTLPasteboardPtr pasteboard = VTLPasteboard::pasteboardWithUniqueName();
    CaptionMaker captions;

    PasteWorld()
    {
        registerImageClasses();
        VTLContentShapeBox::staticClass();
        VTLContentLineBox::staticClass();
        services.add(source);
        services.add(target);
        source.library->addImage(QStringLiteral("placeholder"), true);
        source.library->addImage(QStringLiteral("a"));
        target.library->addImage(QStringLiteral("target placeholder"), true);
        auto picture = VTLModelObject::create<PictureAsset>();
        picture->setIdentifier(QStringLiteral("id-picture"));
        picture->workingSize = QSizeF(400, 300);
        picture->originalSize = QSizeF(4000, 3000);
        source.library->addAsset(picture);
    }
};

PasteWorld& pasteWorld()
{
    static PasteWorld* instance = new PasteWorld;  // kept to the end: documents outlive every input
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PasteWorld& w = pasteWorld();
    w.pasteboard->setData(QByteArray(reinterpret_cast<const char*>(data), int(size)), kVTLPasteboardContentElementsPBoardType);
    const QList<VTLModelObjectPtr> objects =
        VTLModelObjectsPBoardManager().readModelsFromPasteboard(w.pasteboard.get(), {kVTLPasteboardContentElementsPBoardType});
    if (objects.isEmpty())
        return 0;
    auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects(objects, objects.first()->document(),
                                                                                    w.target.document);
    const QVariantMap release{{QStringLiteral("deploymentConfiguration"), 3}, {QStringLiteral("relativeSizes"), true}};
    for (const VTLModelObjectPtr& object : objects) {
        object->prepareForPastingIntoContainer(w.target.page, object, w.target.document);
        w.target.page->manager->appendChild(object);
        object->finishPastingIntoContainer(w.target.page, object, w.target.document);
        if (auto* shape = dynamic_cast<VTLContentShapeBox*>(object.get()))
            (void)shape->SVGStringWithScale(1, true);
        if (auto* line = dynamic_cast<VTLContentLineBox*>(object.get()))
            (void)line->cssStyleForCurrentLineStyleSettings(true, true);
        if (auto* image = dynamic_cast<VTLContentImageBox*>(object.get())) {
            (void)image->extraHtmlAttributesForReleaseWithAttributes(release);
            (void)image->releaseCssRulesWithAttributes(release);
        }
    }
    context->beginWaitingForTaskFinish();
    context->unsetAsCurrentContext();
    VTLChangeStream::disableUndoRegistrationGlobally();
    w.target.page->manager->setChildren(VTLTreeModelObject::ChildList());
    VTLChangeStream::enableUndoRegistrationGlobally();
    return 0;
}
