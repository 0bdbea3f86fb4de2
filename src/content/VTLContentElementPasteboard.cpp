// What deletion, restoration (the undo of a deletion) and the pasteboard do to a content element's
// assets and tag order.
#include "content/VTLContentElement.h"

#include "content/VTLContentServices.h"
#include "foundation/VTLPasteboardTypes.h"
#include "model/VTLChangeActionAssignAssetOperation.h"

#include <QCoreApplication>
#include <limits>

namespace {

// This exceeds any real count of siblings, so setAssetTagOrderAdjustingSiblingContentElements puts
// the element last and stores its actual place, not this value.
const QVariant kEndOfTagOrder = QVariant(std::numeric_limits<qint64>::max());

} // namespace

// ---------------------------------------------------------------------------------------------
// Deletion and restoration

void VTLContentElement::releaseAssignedAssetsKeepingList()
{
    // Copied before the loop because the removals below work on the live list; the copy brings
    // back its order and any repeated entries.
    const QStringList saved = m_assignedAssetIdentifiers;
    for (const VTLModelObjectPtr& asset : assignedAssets()) {
        // Registered while the asset is still assigned; the line after it takes the asset out.
        registerAssetAssignmentOperation(VTLChangeActionAssignAssetOperation::Unassignment, asset, true);
        removeAssetFromAssignments(asset, false);
    }
    // The deleted element keeps its list, so that a restore knows its assets.
    setAssignedAssetIdentifiers(saved);
}

// Gives up the assets, then closes the gap this element leaves in its tag's numbering. Both
// results are undone by modelObjectHasBeenRestored, which relies on the identifier list and the
// order remembered here.
void VTLContentElement::modelObjectWillBeDeleted()
{
    releaseAssignedAssetsKeepingList();
    if (m_elementTag) {
        // Moving to the end renumbers the siblings without a gap; the old number is then written
        // back on this element alone. With this element at 2 and siblings at 1 and 3, the siblings
        // become 1 and 2, and this one keeps 2 for a restore.
        const QVariant remembered = propertyValueForKey(kVTLContentElementAssetTagOrderKey);
        setAssetTagOrderAdjustingSiblingContentElements(kEndOfTagOrder);
        setAssetTagOrderDirectly(remembered);
    }
    VTLTreeModelObject::modelObjectWillBeDeleted();
}

// The list kept at deletion only names the assets, so each one found is assigned anew through
// addAssetToAssignments. The tag order follows, and the superclass comes last.
void VTLContentElement::modelObjectHasBeenRestored()
{
    // Without a library nothing resolves: the list stays as it is.
    if (VTLContentAssetLibrary* library = VTLContentAssetLibraryForDocument(document())) {
        const QStringList saved = m_assignedAssetIdentifiers;
        const QHash<QString, VTLModelObjectPtr> found = library->assetsForIdentifiers(saved, true);
        // Emptied first, so that hasAsset below answers for what has been put back so far and not
        // for the old list.
        setAssignedAssetIdentifiers({});
        // In the saved order. Every entry comes back: a slideshow may show an image twice, and a
        // caption keeps one default text entry per image without a text of its own.
        QList<std::pair<qsizetype, QString>> missing;
        for (qsizetype position = 0; position < saved.size(); ++position) {
            const VTLModelObjectPtr asset = found.value(saved.at(position));
            if (!asset) {
                // The position in the saved list is kept with the identifier, because the rebuilt
                // list is shorter while entries are missing.
                missing.append({position, saved.at(position)});
                continue;
            }
            const auto* content = dynamic_cast<const VTLContentAsset*>(asset.get());
            // With A saved twice, both entries return if the element accepts duplicates, or if it
            // takes several assets and A is a default asset. Otherwise the second A is skipped.
            const bool repeats = acceptsDuplicateAssets() || (acceptsMultipleAssets() && content && content->isDefaultAsset());
            if (repeats || !hasAsset(asset))
                addAssetToAssignments(asset, kVTLContentElementInsertionAfterIndex, {{kVTLContentElementAssignAssetOptionNotify, true}});
        }
        // An asset the library does not hold now may come back later in the same undo step (a text
        // removed when its last box went is put back after the box): once the step has run, the
        // entries whose assets are back again take their places; the others are dropped.
        if (!missing.isEmpty()) {
            // The queued call may run after the element is gone, so it holds a weak pointer and
            // does nothing if the lock fails.
            const std::weak_ptr<VTLContentElement> weak = std::dynamic_pointer_cast<VTLContentElement>(shared_from_this());
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [weak, missing] {
                    const auto self = weak.lock();
                    // Looked up again rather than captured, since the document or its library may
                    // have changed by the time the call runs.
                    VTLContentAssetLibrary* later = self ? VTLContentAssetLibraryForDocument(self->document()) : nullptr;
                    if (!later)
                        return;
                    // Runs in ascending saved position, so earlier entries are in place before
                    // later ones. If A and C were missing from A, B, C, the list is B; A goes in
                    // at 0, then C at 2.
                    for (const auto& [position, identifier] : missing)
                        if (const VTLModelObjectPtr asset = later->assetForIdentifier(identifier); asset && !self->hasAsset(asset))
                            self->addAssetToAssignments(asset, position, {{kVTLContentElementAssignAssetOptionNotify, true}});
                },
                Qt::QueuedConnection);
        }
    }
    // The order remembered at deletion takes effect again and pushes later siblings back. A
    // remembered 2 beside siblings 1 and 2 gives this element 2 and moves the second sibling to 3.
    if (m_elementTag)
        setAssetTagOrderAdjustingSiblingContentElements(propertyValueForKey(kVTLContentElementAssetTagOrderKey));
    VTLTreeModelObject::modelObjectHasBeenRestored();
}

// ---------------------------------------------------------------------------------------------
// Pasteboard

QJsonObject VTLContentElement::propertyListForPasteboardType(const QString& type) const
{
    QJsonObject list = VTLTreeModelObject::propertyListForPasteboardType(type);
    VTLContentAssetLibrary* library = VTLContentAssetLibraryForDocument(document());
    if (!library)
        return list;
    // Keyed by asset identifier, so an asset listed twice is written once. pasteSnapshotAsset
    // looks it up by the same key.
    QJsonObject snapshots;
    for (const QString& identifier : m_assignedAssetIdentifiers) {
        const VTLModelObjectPtr asset = library->assetForIdentifier(identifier);
        // Assets are written in the assets pasteboard format whatever type the element itself was
        // asked for.
        if (asset && shouldSerializeAssetDuringPasteboardSerialization(asset))
            snapshots.insert(identifier, asset->propertyListForPasteboardType(kVTLPasteboardAssetsPBoardType));
    }
    // The key is left out when there is nothing to carry; modelForPasteboardDictionary accepts its
    // absence.
    if (!snapshots.isEmpty())
        list.insert(kVTLContentElementSnapshotAssetsPasteboardKey, snapshots);
    return list;
}

// Builds the object from the pasteboard entry and leaves the snapshots on the element, where they
// wait for prepareForPastingIntoContainer to use and clear them.
VTLModelObjectPtr VTLContentElement::modelForPasteboardDictionary(const QJsonObject& dictionary, const QString& type)
{
    (void)type;
    QJsonObject entry = dictionary;
    // Taken out before the object is built, so the storage reader gets an entry without this
    // pasteboard-only key.
    const QJsonValue snapshots = entry.take(kVTLContentElementSnapshotAssetsPasteboardKey);
    VTLModelObjectPtr object = VTLStorageObjectFromDictionary<VTLModelObject>(entry);
    if (auto* element = dynamic_cast<VTLContentElement*>(object.get())) {
        element->m_awaitingPaste = true;
        if (snapshots.isObject())
            element->m_pastingSnapshottedAssets = snapshots.toObject();
    }
    return object;
}

// Returns null when there is no usable snapshot for the identifier; the callers then fall back to
// a live asset or keep the reference.
VTLModelObjectPtr VTLContentElement::pasteSnapshotAsset(const QString& identifier, const VTLModelObjectPtr& container,
                                                        const VTLModelDocumentContextPtr& document) const
{
    const QJsonValue snapshot = m_pastingSnapshottedAssets.value(identifier);
    if (!snapshot.isObject())
        return nullptr;
    // A snapshot comes from the clipboard: only an asset may come of it, never another element
    // (whose own snapshots would be pasted in turn).
    const VTLKeyValueClass* cls = VTLStorageClassForDictionary(snapshot.toObject());
    // The class is checked before anything is built, so a dictionary that names a content element
    // class, or no known class, creates no object.
    if (!cls || cls->isSubclassOf(&VTLContentElement::staticClass()))
        return nullptr;
    const VTLModelObjectPtr asset = VTLModelObject::pasteWithPasteboardDictionary(snapshot.toObject(), container, document);
    VTLContentAsset* pasted = dynamic_cast<VTLContentAsset*>(asset.get());
    // The class check above rules out content elements only; another model class can still come
    // through, and it is refused here.
    if (!pasted)
        return nullptr;
    pasted->setCopyOnWrite(false);
    return asset;
}

void VTLContentElement::forceSetDefaultAssetFromDocument(const VTLModelDocumentContextPtr& target, const VTLModelObjectPtr&)
{
    // Emptied first, so the default asset replaces the former ones instead of joining them.
    setAssignedAssetIdentifiers({});
    assignDefaultAssetForDocument(target, {{kVTLContentElementAssignAssetOptionNotify, true}});
}

// Decides what becomes of the asset references, from whether source and target are the same
// document and from the behavior flags. The branches are tried in order and the first match wins;
// with no match the list stays as it was read.
void VTLContentElement::prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                                       const VTLModelDocumentContextPtr& target)
{
    VTLTreeModelObject::prepareForPastingIntoContainer(container, topLevel, target);
    m_awaitingPaste = false;
    m_pastingTargetContainer = container;
    m_pastingTargetDocument = target;
    const VTLModelDocumentContextPtr source = document();
    VTLContentAssetLibrary* sourceLibrary = VTLContentAssetLibraryForDocument(source);
    VTLContentAssetLibrary* targetLibrary = VTLContentAssetLibraryForDocument(target);
    // Without the target's library no asset can be placed there: the list stays as it was read.
    if (!targetLibrary) {
        m_pastingSnapshottedAssets = QJsonObject();
        return;
    }
    const quint64 behavior = assetBehaviorWhenCopying();
    // An element without a source document counts as coming from another document, so the import
    // branches apply to it.
    const bool sameDocument = source && target && source->identifier() == target->identifier();
    // A copy, because the branches below change the list while they go through the former entries.
    const QStringList former = m_assignedAssetIdentifiers;

    // The path of the element inside the container, under which the target library knows it.
    const auto registerPath = [this, targetLibrary](const QString& assetIdentifier) {
        // An element without a valid path is not registered.
        if (const VTLModelObjectPathPtr path = modelObjectPath(); path && path->isValidPath())
            targetLibrary->registerAssignmentPath(*path, assetIdentifier);
    };
    const auto isDefaultIdentifier = [&](const QString& identifier) {
        // The identifiers come from the source, so its library is asked first; the target's
        // answers when there is no source library.
        VTLContentAssetLibrary* library = sourceLibrary ? sourceLibrary : targetLibrary;
        return library->isDefaultAssetIdentifier(identifier);
    };

    // Sharing the asset is allowed here: without a snapshot the reference already resolves in this
    // library, and just the new element's path has to be registered.
    if (sameDocument && (behavior & kVTLContentElementAssetCopyKeepInSameDocument)) {
        for (const QString& identifier : former) {
            if (const VTLModelObjectPtr pasted = pasteSnapshotAsset(identifier, container, target)) {
                const VTLModelObjectPtr added = targetLibrary->addAsset(pasted);
                assignAsset(added);
                if (added)
                    registerPath(added->identifier());
            } else {
                registerPath(identifier);
            }
        }
    } else if (sameDocument && (behavior & kVTLContentElementAssetCopyRecreateInSameDocument)) {
        // The list is rebuilt from copies, so the pasted element does not share assets with the
        // one it was copied from. Default assets are the exception and are assigned afresh.
        setAssignedAssetIdentifiers({});
        for (const QString& identifier : former) {
            if (isDefaultIdentifier(identifier)) {
                assignDefaultAssetForDocument(target);
                continue;
            }
            VTLModelObjectPtr copy = pasteSnapshotAsset(identifier, container, target);
            // Without a snapshot, the live asset is copied through the pasteboard route instead.
            // An entry that yields neither is dropped.
            if (!copy && sourceLibrary) {
                if (const VTLModelObjectPtr original = sourceLibrary->assetForIdentifier(identifier)) {
                    copy = original->copyByPasteboardingIntoContainer(container, target);
                    if (VTLContentAsset* pasted = dynamic_cast<VTLContentAsset*>(copy.get()))
                        pasted->setCopyOnWrite(false);
                }
            }
            if (const VTLModelObjectPtr added = copy ? targetLibrary->addAsset(copy) : nullptr) {
                assignAsset(added);
                registerPath(added->identifier());
            }
        }
    } else if (sameDocument && (behavior & kVTLContentElementAssetCopyDefaultAssetInSameDocument)) {
        forceSetDefaultAssetFromDocument(target, container);
    } else if (!sameDocument
               && (behavior & (kVTLContentElementAssetCopyImportIntoOtherDocument
                               | kVTLContentElementAssetCopyImportIntoOtherDocumentAlternative))) {
        setAssignedAssetIdentifiers({});
        for (const QString& identifier : former) {
            if (isDefaultIdentifier(identifier)) {
                // On a template page the default asset is assigned without notification and the
                // box keeps its state.
                const bool intoTemplate = container && container->isKindOf(QStringLiteral("VTLTemplatePage"));
                assignDefaultAssetForDocument(target, {{kVTLContentElementAssignAssetOptionNotify, !intoTemplate},
                                                       {kVTLContentElementAssignAssetOptionKeepBoxState, intoTemplate}});
                continue;
            }
            VTLModelObjectPtr asset = pasteSnapshotAsset(identifier, container, target);
            // A snapshot is preferred; the live asset of the source library is the fallback. With
            // neither, the entry is dropped.
            if (!asset && sourceLibrary)
                asset = sourceLibrary->assetForIdentifier(identifier);
            // The box state is kept because the element arrives with its own; an image box would
            // otherwise reset its viewports and scale in assignAsset.
            if (const VTLModelObjectPtr imported = asset ? targetLibrary->importAsset(asset, sourceLibrary) : nullptr)
                assignAsset(imported, kVTLContentElementInsertionAfterIndex,
                            {{kVTLContentElementAssignAssetOptionNotify, false},
                             {kVTLContentElementAssignAssetOptionKeepBoxState, true}});
        }
    } else if (!sameDocument && (behavior & kVTLContentElementAssetCopyDefaultAssetInOtherDocument)) {
        forceSetDefaultAssetFromDocument(target, container);
    }
    // The snapshots serve one paste only and are released once the references are settled.
    m_pastingSnapshottedAssets = QJsonObject();
}

void VTLContentElement::finishPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                                   const VTLModelDocumentContextPtr& target)
{
    VTLTreeModelObject::finishPastingIntoContainer(container, topLevel, target);
    // The tag numbering finds siblings through the parent chain, so it belongs to this finishing
    // step. A pasted element joins at the end: beside two siblings of its tag it becomes 3.
    setAssetTagOrderAdjustingSiblingContentElements(kEndOfTagOrder);
    m_pastingTargetContainer.reset();
    m_pastingTargetDocument.reset();
}
