/*
 * Holds one process-wide factory for caption boxes and reaches the caption and owner interfaces of
 * a model object by dynamic cast, so an image box can work with captions without naming their
 * concrete class.
 */
#include "content/VTLContentImageCaption.h"

const QString kVTLContentSlideshowCaptionCurrentAssetIdentifierKey = QStringLiteral("textBoxCurrentAssetIdentifier");

namespace {

VTLContentImageCaptionMaker& registeredMaker()
{
    // Built on first use, so a registration made during another file's static initialisation finds
    // it ready.
    static VTLContentImageCaptionMaker maker;
    return maker;
}

} // namespace

void VTLContentRegisterImageCaptionMaker(VTLContentImageCaptionMaker maker)
{
    registeredMaker() = std::move(maker);
}

std::shared_ptr<VTLContentBox> VTLContentMakeImageCaption()
{
    const VTLContentImageCaptionMaker& maker = registeredMaker();
    if (!maker)
        return nullptr;
    std::shared_ptr<VTLContentBox> caption = maker();
    return VTLContentImageCaptionOf(caption) ? caption : nullptr;
}

VTLContentImageCaption* VTLContentImageCaptionOf(const VTLModelObjectPtr& object)
{
    // An empty pointer casts to nullptr, so a maker that returns no box needs no test of its own.
    return dynamic_cast<VTLContentImageCaption*>(object.get());
}

VTLContentImageCaptionOwner* VTLContentImageCaptionOwnerOf(const VTLModelObjectPtr& object)
{
    return dynamic_cast<VTLContentImageCaptionOwner*>(object.get());
}
