/*
 * Splits a slideshow's pairs into a list of images and a list of captions, and compares two lists
 * of pairs by the identifiers of their assets. Both conversions are all or nothing: one asset of
 * the wrong type gives up the whole list, so positions in a returned list match those of the
 * pairs.
 */
#include "assets/VTLImageTextAssetContainer.h"

#include "assets/VTLImageAsset.h"
#include "assets/VTLTextAsset.h"
#include "foundation/VTLLog.h"

namespace {

const QString kPairsUnexpectedTypeMessage = QStringLiteral("Given array contains unexpected type!");

bool pairAssetsMatch(const VTLModelObjectPtr& a, const VTLModelObjectPtr& b)
{
    if (!a || !b)
        return !a && !b;  // missing on both sides is the same pair
    return a->identifier() == b->identifier();
}

} // namespace

QList<VTLModelObjectPtr> VTLImageTextAssetContainerImageAssetArray(const QList<VTLImageTextAssetContainer>& pairs)
{
    QList<VTLModelObjectPtr> images;
    for (const VTLImageTextAssetContainer& pair : pairs) {
        // The cast also fails on a null image, so a missing image counts as an error here, while a
        // missing caption below keeps its place as nullptr.
        if (!std::dynamic_pointer_cast<VTLImageAsset>(pair.imageAsset)) {
            VTLLog(kPairsUnexpectedTypeMessage);
            return {};
        }
        images.append(pair.imageAsset);
    }
    return images;
}

QList<VTLModelObjectPtr> VTLImageTextAssetContainerTextAssetArray(const QList<VTLImageTextAssetContainer>& pairs)
{
    QList<VTLModelObjectPtr> texts;
    for (const VTLImageTextAssetContainer& pair : pairs) {
        if (pair.textAsset && !std::dynamic_pointer_cast<VTLTextAsset>(pair.textAsset)) {
            VTLLog(kPairsUnexpectedTypeMessage);
            return {};
        }
        texts.append(pair.textAsset);
    }
    return texts;
}

bool VTLImageTextAssetContainerArraysAreEqual(const QList<VTLImageTextAssetContainer>& a, const QList<VTLImageTextAssetContainer>& b)
{
    // The sizes have to match before the loop, which indexes b with a's positions.
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (!pairAssetsMatch(a[i].imageAsset, b[i].imageAsset) || !pairAssetsMatch(a[i].textAsset, b[i].textAsset))
            return false;
    return true;
}
