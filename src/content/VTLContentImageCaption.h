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

    // A caption of a box with several images holds one text asset per image (its assigned assets;
    // its default text asset is the element's default asset) and shows the one named by
    // "textBoxCurrentAssetIdentifier". The setter stores it by key-value coding (recorded,
    // announced); a caption that shows a single text ignores it.
    virtual QString currentTextAssetIdentifier() const { return {}; }
    virtual void setCurrentTextAssetIdentifier(const QString& identifier) { (void)identifier; }
};

// The key of the caption's current text asset.
extern const QString kVTLContentSlideshowCaptionCurrentAssetIdentifierKey;  // "textBoxCurrentAssetIdentifier"

// What a box with several images (the slideshow) offers its caption: the image -> text mapping
// and the two calls back by which the caption keeps it true when it assigns or pastes texts.
class VTLContentImageCaptionOwner
{
public:
    virtual ~VTLContentImageCaptionOwner() = default;
    virtual QString slideShowCurrentImageIdentifier() const = 0;
    // Image asset identifier -> caption text asset identifier.
    virtual QVariantMap slideShowAssetIdToTextBoxAssetIdMapping() const = 0;
    // Sets the image's entry, or removes it for a null text identifier; nothing without an image.
    virtual void mapImageId(const QString& imageIdentifier, const QString& textIdentifier) = 0;
    // Maps the current image to the text and shows it again, so the caption follows.
    virtual void updateTextAssetIdForCurrentImageId(const QString& textIdentifier) = 0;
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
// The owner interface of a caption's secondary box when it has several images, else nullptr.
VTLContentImageCaptionOwner* VTLContentImageCaptionOwnerOf(const VTLModelObjectPtr& object);
