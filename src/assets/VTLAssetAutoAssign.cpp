// Automatic assignment of tagged assets to the boxes of an article by their element tags.
#include "assets/VTLAssetCollection.h"

#include "content/VTLContentElement.h"
#include "content/VTLContentTagStore.h"
#include "foundation/VTLResources.h"
#include "model/VTLChangeStream.h"

#include <algorithm>

namespace {

// Order 1 stands for a tag that carries no order of its own.
struct AutoAssignTag
{
    QString name;
    quint64 order = 1;
};

// A tag as assets and elements hold it: a tag object, or its stored dictionary.
std::optional<AutoAssignTag> autoAssignTagOf(const QVariant& value)
{
    // A value of neither form leaves the name empty and ends as nullopt, just like a tag without a
    // name.
    AutoAssignTag tag;
    if (const VTLKeyValueObjectPtr object = VTLObjectFromVariant(value)) {
        tag.name = object->value(QStringLiteral("name")).toString();
        const QVariant order = object->value(kVTLContentTagOrderKey);
        tag.order = order.isValid() ? order.toULongLong() : 1;
    } else if (value.canConvert<QVariantMap>()) {
        const QVariantMap map = value.toMap();
        tag.name = map.value(QStringLiteral("name")).toString();
        // The default applies only when the key is absent; a present value that cannot be read as
        // a number gives 0.
        tag.order = map.value(kVTLContentTagOrderKey, quint64(1)).toULongLong();
    }
    if (tag.name.isEmpty())
        return std::nullopt;
    return tag;
}

QList<AutoAssignTag> autoAssignTagsOfAsset(const VTLAsset& asset)
{
    // The tags keep the asset's own order, which matters because the sort by the caller looks at
    // the first one only.
    QList<AutoAssignTag> tags;
    for (const QVariant& entry : asset.value(kVTLAssetTagsKey).toList())
        if (const auto tag = autoAssignTagOf(entry))
            tags.append(*tag);
    return tags;
}

} // namespace

void VTLAssetCollection::autoAssignAssetsToContentElementArrayByTagName(const QList<VTLModelObjectPtr>& elements,
                                                                        const QList<VTLModelObjectPtr>& assets)
{
    struct Candidate
    {
        VTLAssetPtr asset;
        QList<AutoAssignTag> tags;
    };
    // Assets without usable tags never become candidates, which is what allows the sort below to
    // call first() unchecked.
    QList<Candidate> candidates;
    for (const VTLModelObjectPtr& object : assets)
        if (auto asset = std::dynamic_pointer_cast<VTLAsset>(object)) {
            const QList<AutoAssignTag> tags = autoAssignTagsOfAsset(*asset);
            if (!tags.isEmpty())
                candidates.append({asset, tags});
        }
    // Only the first tag's order ranks an asset: with tags of order 3 and 1 it ranks as 3. Equal
    // orders keep the sequence in which the assets were passed.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.tags.first().order < b.tags.first().order; });

    for (const VTLModelObjectPtr& object : elements) {
        auto* element = dynamic_cast<VTLContentElement*>(object.get());
        if (!element || candidates.isEmpty())
            continue;
        const auto elementTag = element->elementTag() ? autoAssignTagOf(VTLVariantFromObject(element->elementTag())) : std::nullopt;
        if (!elementTag)
            continue;
        // Stays -1 until a match is found. The inner break leaves only the loop over tags; the
        // outer loop ends through its taken < 0 condition. Any tag of the candidate may match, and
        // the element's own order is not compared: with assets tagged "Photo" 2 and "Photo" 1, the
        // first accepting Photo box gets the asset of order 1 and the next box the other.
        int taken = -1;
        for (int i = 0; i < candidates.size() && taken < 0; ++i)
            for (const AutoAssignTag& tag : std::as_const(candidates[i].tags))
                if (tag.name.compare(elementTag->name, Qt::CaseInsensitive) == 0 && element->acceptsAsset(candidates[i].asset)) {
                    taken = i;
                    break;
                }
        if (taken < 0)
            continue;
        // Taking the candidate out of the list gives each entry to one box at most. It is used up
        // even if the import below yields nothing.
        const VTLAssetPtr asset = candidates.takeAt(taken).asset;
        if (element->hasAsset(asset))
            continue;  // already shown: kept, and not offered to later boxes
        // The asset may belong to another document, so it is imported into the collection of the
        // element's document first; without such a collection the asset is assigned as it is.
        const auto target = VTLAssetCollectionOfDocument(element->document());
        VTLModelObjectPtr local = asset;
        if (target)
            local = target->importAsset(asset, VTLAssetCollectionOfDocument(asset->document()).get());
        if (local)
            element->assignAsset(local, {{kVTLContentElementAssignAssetOptionShouldStripFormats, true}});
    }
    // Runs once after all boxes, so the assignments share one label in the undo step.
    if (const VTLChangeStreamPtr stream = VTLChangeStream::currentChangeStream())
        stream->updateDefaultActionWithLabel(VTLLocalizedString(QStringLiteral("undoAssignArticle"), QStringLiteral("UndoLocalizable")));
}
