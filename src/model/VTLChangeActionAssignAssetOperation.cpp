/*
 * Replays the assignment of an asset to a content element, or its removal, in either direction.
 * Both directions end in two private methods: each gets the live asset from the document's asset
 * collection, then searches the target's sub-tree for the first element that accepts it. Removal
 * records the element's affected values and the asset's position just before it takes the asset
 * away, and a later assignment uses both, so the two halves feed each other through the
 * operation's fields. When the target, the asset or an accepting element cannot be found, the run
 * ends without changing the element.
 */
#include "model/VTLChangeActionAssignAssetOperation.h"

#include "foundation/VTLPasteboardTypes.h"
#include "model/VTLChangeActionServices.h"
#include "model/VTLTreeModelObject.h"
#include "platform/VTLRange.h"

namespace {

// Answers nullptr when no lookup is registered, so callers have to test the result before using
// it.
VTLChangeActionAssetCollection* assetCollectionOf(const VTLModelDocumentContextPtr& document)
{
    const auto& lookup = VTLChangeActionGetServices().assetCollection;
    return lookup ? lookup(document) : nullptr;
}

// The first element of the target's sub-tree, the target first, in tree order that accepts the asset.
VTLModelObjectPtr firstAcceptingElement(const VTLModelObjectPtr& target, const VTLModelObjectPtr& asset)
{
    // A null object fails the cast and counts as not accepting, so callers need no check of their
    // own.
    const auto accepts = [&asset](const VTLModelObjectPtr& object) {
        auto* element = dynamic_cast<VTLChangeActionContentElement*>(object.get());
        return element && element->acceptsAsset(asset);
    };
    auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(target);
    // A target that is no tree object has no children to search and is tested alone.
    if (!tree)
        return accepts(target) ? target : nullptr;
    VTLModelObjectPtr found;
    tree->applyBlockToSelfAndChildren(
        [&](const VTLModelObjectPtr& object, bool& stop) {
            // The test on found keeps the first match even if the block is called again after stop
            // was set.
            if (!found && accepts(object)) {
                found = object;
                stop = true;
            }
        },
        true);
    return found;
}

} // namespace

// The snapshot is taken while the arguments are evaluated; the operation keeps no pointer to the
// asset itself.
VTLChangeActionAssignAssetOperation::VTLChangeActionAssignAssetOperation(const VTLModelObjectPath& elementPath,
                                                                         const VTLModelDocumentContextPtr& document,
                                                                         const VTLModelObjectPtr& asset, quint64 type)
    : VTLChangeActionAssignAssetOperation(elementPath, document, snapshotOfAsset(asset), type)
{
}

VTLChangeActionAssignAssetOperation::VTLChangeActionAssignAssetOperation(const VTLModelObjectPath& elementPath,
                                                                         const VTLModelDocumentContextPtr& document,
                                                                         const QJsonObject& assetSnapshot, quint64 type)
    : VTLChangeActionOperation(elementPath, document), m_serializedAsset(assetSnapshot), m_type(type)
{
}

// A null asset gives an empty object. An operation built from that has an empty identifier, and
// its unassignment then does nothing.
QJsonObject VTLChangeActionAssignAssetOperation::snapshotOfAsset(const VTLModelObjectPtr& asset)
{
    return asset ? asset->propertyListForPasteboardType(kVTLPasteboardAssetsPBoardType) : QJsonObject();
}

QJsonObject VTLChangeActionAssignAssetOperation::serializedAsset() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_serializedAsset;
}

void VTLChangeActionAssignAssetOperation::setSerializedAsset(const QJsonObject& asset)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_serializedAsset = asset;
}

// Goes through serializedAsset(), which takes the mutex. Don't call it with m_mutex held: the
// mutex is not recursive and the call would deadlock. A snapshot without a string identifier gives
// an empty string.
QString VTLChangeActionAssignAssetOperation::assetIdentifier() const
{
    return serializedAsset().value(QStringLiteral("identifier")).toString();
}

QVariantMap VTLChangeActionAssignAssetOperation::affectedKeys() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_affectedKeys;
}

void VTLChangeActionAssignAssetOperation::setAffectedKeys(const QVariantMap& keys)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_affectedKeys = keys;
}

void VTLChangeActionAssignAssetOperation::executeForChangeAction(VTLChangeAction&, const VTLModelObjectPtr& target)
{
    if (m_releaseByDeletion)
        return;
    // With type 1 (Unassignment) redo unassigns here and the reverse method assigns; with type 0
    // it is the other way round. Another type value does nothing in both.
    if (m_type == Assignment)
        assignAssetWithTarget(target);
    else if (m_type == Unassignment)
        unassignAssetWithTarget(target);
}

void VTLChangeActionAssignAssetOperation::executeReverseForChangeAction(VTLChangeAction&, const VTLModelObjectPtr& target)
{
    if (m_type == Assignment)
        unassignAssetWithTarget(target);
    else if (m_type == Unassignment)
        assignAssetWithTarget(target);
}

QVariantMap VTLChangeActionAssignAssetOperation::allSerializedKeysAffectingAssetAssignmentInContentElement(
    const VTLModelObjectPtr& element, const QString& assetIdentifier)
{
    auto* declaring = dynamic_cast<VTLChangeActionContentElement*>(element.get());
    if (!declaring)
        return {};
    QVariantMap result;
    const QVariantMap declared = declaring->assetAssignmentUndoAffectedKeys();
    for (auto it = declared.cbegin(); it != declared.cend(); ++it) {
        // A key declared with a false value is switched off and is not recorded.
        if (!it.value().toBool())
            continue;
        // The element may offer a value limited to this one asset. It is stored as it is and takes
        // precedence over the whole value behind the key path.
        if (QVariant scoped = declaring->assetAssignmentUndoValueForAsset(it.key(), assetIdentifier); scoped.isValid()) {
            result.insert(it.key(), std::move(scoped));
            continue;
        }
        const QVariant value = element->valueForKeyPath(it.key());
        // A model object is stored as its properties dictionary, so later changes to the live
        // object don't reach the recorded value.
        if (auto model = VTLObjectFromVariant<VTLModelObject>(value)) {
            result.insert(it.key(), model->propertiesJSONDictionary());
            continue;
        }
        const QJsonValue encoded = element->encodeObjectForJSONStorage(value, it.key());
        // A value the element has no encoding for is kept raw rather than dropped.
        result.insert(it.key(), encoded.isUndefined() ? value : encoded.toVariant());
    }
    return result;
}

QVariantMap VTLChangeActionAssignAssetOperation::deserializedAffectedKeysForContentElement(const VTLModelObjectPtr& element) const
{
    // Works on a copy, so the mutex is free while the element decodes and its code runs.
    const QVariantMap stored = affectedKeys();
    QVariantMap result;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        const QVariant& s = it.value();
        if (s.userType() == QMetaType::QJsonObject || s.userType() == QMetaType::QVariantMap) {
            const QJsonObject dictionary = s.userType() == QMetaType::QJsonObject ? s.toJsonObject()
                                                                                   : QJsonObject::fromVariantMap(s.toMap());
            // Only a dictionary that names a storage class is rebuilt as an object. Other
            // dictionaries, and those whose object cannot be built, go on to the element's own
            // decoding below.
            if (!VTLStorageClassNameOfDictionary(dictionary).isEmpty()) {
                if (VTLKeyValueObjectPtr object = VTLStorageObjectFromDictionary(dictionary)) {
                    result.insert(it.key(), VTLVariantFromObject(object));
                    continue;
                }
            }
        }
        const VTLStoredDocument storedValue(QJsonValue::fromVariant(s));
        const QVariant decoded = element->decodeObjectFromJSONStorage(storedValue.root(), it.key(),
                                                                      element->valueForKeyPath(it.key()),
                                                                      element->keyValueClass().keyInfo(it.key()));
        // A value that cannot be decoded is set back in its stored form.
        result.insert(it.key(), decoded.isValid() ? decoded : s);
    }
    return result;
}

void VTLChangeActionAssignAssetOperation::assignAssetWithTarget(const VTLModelObjectPtr& target)
{
    if (!target)
        return;
    // The snapshot only describes the asset. The collection turns it into the asset to assign, so
    // without a collection nothing can be assigned.
    const VTLModelObjectPtr snapshot =
        VTLModelObject::modelForPasteboardDictionary(serializedAsset(), kVTLPasteboardAssetsPBoardType);
    VTLChangeActionAssetCollection* collection = assetCollectionOf(document());
    if (!snapshot || !collection)
        return;
    const VTLModelObjectPtr asset = collection->restoreRecordedAsset(snapshot);
    if (!asset)
        return;
    const VTLModelObjectPtr element = firstAcceptingElement(target, asset);
    auto* assignee = dynamic_cast<VTLChangeActionContentElement*>(element.get());
    if (!assignee)
        return;
    // A negative index means that no position was recorded. After an unassignment that found the
    // asset at position 2, the asset goes back in at 2.
    if (m_assetIndex < 0)
        assignee->assignAsset(asset);
    else
        assignee->assignAssetAtIndex(asset, m_assetIndex);
    // The assignment resets these values; they are put back after it.
    const QVariantMap values = deserializedAffectedKeysForContentElement(element);
    // The values were decoded after the assignment, so the current value handed to the decoder for
    // each key is the one the assignment left.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        element->setValueForKeyPath(it.key(), it.value());
}

void VTLChangeActionAssignAssetOperation::unassignAssetWithTarget(const VTLModelObjectPtr& target)
{
    if (!target)
        return;
    // Only the identifier is needed here: an asset the collection no longer knows is not recreated
    // just to be removed.
    const QString identifier = assetIdentifier();
    VTLChangeActionAssetCollection* collection = assetCollectionOf(document());
    const VTLModelObjectPtr asset = collection && !identifier.isEmpty() ? collection->assetForIdentifier(identifier) : nullptr;
    if (!asset)
        return;
    const VTLModelObjectPtr element = firstAcceptingElement(target, asset);
    auto* assignee = dynamic_cast<VTLChangeActionContentElement*>(element.get());
    if (!assignee)
        return;
    // Every unassignment refreshes what the next assignment restores, from the element that gives the
    // asset up (the one the assignment later restores), also when the target is its container.
    const QVariantMap keys = allSerializedKeysAffectingAssetAssignmentInContentElement(element, asset->identifier());
    // An empty result leaves the values recorded earlier in place instead of erasing them.
    if (!keys.isEmpty())
        setAffectedKeys(keys);
    // The position has to be read before unassignAsset, which takes the asset out of the list.
    // With identifiers a, b, c and asset b the index becomes 1.
    const qint64 position = assignee->assignedAssetIdentifiers().indexOf(asset->identifier());
    m_assetIndex = position < 0 ? VTLNotFound : position;
    assignee->unassignAsset(asset);
}
