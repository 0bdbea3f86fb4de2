// Image and caption pairs of a slideshow (VTLImageTextAssetContainer, content/VTLContentSlideShowBox.h):
// the conversions the slideshow and its inspector list need, and the comparison of two lists of
// pairs that decides whether a reordered list must be written back to the box.
#pragma once

#include "content/VTLContentSlideShowBox.h"

// The pairs' image assets in order; an empty list (and an error logged) when a pair holds no image
// asset.
QList<VTLModelObjectPtr> VTLImageTextAssetContainerImageAssetArray(const QList<VTLImageTextAssetContainer>& pairs);
// The pairs' caption text assets in order, nullptr where a pair has none; an empty list (and an
// error logged) when a caption is not a text asset.
QList<VTLModelObjectPtr> VTLImageTextAssetContainerTextAssetArray(const QList<VTLImageTextAssetContainer>& pairs);
// YES when both lists have the same length and at every position the images have equal
// identifiers and the captions have equal identifiers; a caption (or image) missing on both sides
// counts as equal.
bool VTLImageTextAssetContainerArraysAreEqual(const QList<VTLImageTextAssetContainer>& a, const QList<VTLImageTextAssetContainer>& b);
