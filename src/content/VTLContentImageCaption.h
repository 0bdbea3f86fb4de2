// What an image box needs of its caption text box, which the text library (src/text) makes: the
// link back to the image box, the caption's visibility and, as for every box, its frame. The text
// library registers a maker at start-up; until one is registered a new image box has no caption,
// and a caption child read from a file stays as it was read and is written back unchanged.
//
// Main thread only, like all model mutation.
#pragma once

#include "content/VTLContentBox.h"

#include <functional>
#include <memory>

class VTLContentImageCaption
{
public:
    virtual ~VTLContentImageCaption() = default;
    // Links the caption to its image box (the caption keeps no strong reference).
    virtual void setSecondaryBox(const std::shared_ptr<VTLContentBox>& imageBox) = 0;
    virtual bool visible() const = 0;
    // Stores "hidden" as the opposite value.
    virtual void setVisible(bool visible) = 0;
};

// Makes a new, empty caption box (a VTLContentBox that implements VTLContentImageCaption).
using VTLContentImageCaptionMaker = std::function<std::shared_ptr<VTLContentBox>()>;

// Registers the maker (an empty function unregisters it).
void VTLContentRegisterImageCaptionMaker(VTLContentImageCaptionMaker maker);
// A new caption box from the registered maker; nullptr without one, or when the maker's box is
// not a caption.
std::shared_ptr<VTLContentBox> VTLContentMakeImageCaption();
// The caption interface of a child, or nullptr.
VTLContentImageCaption* VTLContentImageCaptionOf(const VTLModelObjectPtr& object);
