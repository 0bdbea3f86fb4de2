/*
 * Records a text change in a text box as two asset snapshots with their selection ranges, and
 * replays either side. The accumulator takes the old state when it is built and the new state at
 * each update, then makes an operation only if the two snapshots differ. Redo and undo share one
 * routine that differs only in the snapshot and range it is given: it restores the asset through
 * the document's collection, assigns it to the box, and then refreshes the chain's editor or,
 * without one, the text chain.
 */
#include "model/VTLChangeActionChangeTextOperation.h"

#include "foundation/VTLPasteboardTypes.h"
#include "model/VTLChangeActionServices.h"

namespace {

// A null asset becomes an empty object, so a box without text can still be compared and recorded.
QJsonObject snapshotOf(const VTLModelObjectPtr& asset)
{
    return asset ? asset->propertyListForPasteboardType(kVTLPasteboardAssetsPBoardType) : QJsonObject();
}

QJsonObject textAssetSnapshotOfBox(const VTLModelObjectPtr& textBox)
{
    auto* box = dynamic_cast<VTLChangeActionTextBox*>(textBox.get());
    return box ? snapshotOf(box->textAsset()) : QJsonObject();
}

// The result is an invalid variant when the object is no text box or has no editing operation.
// Later code reads that as "no selection to restore".
QVariant currentRangeOfBox(const VTLModelObjectPtr& textBox)
{
    auto* box = dynamic_cast<VTLChangeActionTextBox*>(textBox.get());
    VTLChangeActionTextEditing* editing = box ? box->editingOperation() : nullptr;
    return editing ? editing->currentDOMTextRange() : QVariant();
}

} // namespace

VTLChangeActionChangeTextOperation::VTLChangeActionChangeTextOperation(const VTLModelObjectPath& textBoxPath,
                                                                       const VTLModelDocumentContextPtr& document,
                                                                       const VTLModelObjectPtr& oldAsset,
                                                                       const VTLModelObjectPtr& newAsset)
    : VTLChangeActionChangeTextOperation(textBoxPath, document, snapshotOf(oldAsset), snapshotOf(newAsset))
{
}

// The snapshots are held in deferred form and are first asked for their value by the two getters
// below.
VTLChangeActionChangeTextOperation::VTLChangeActionChangeTextOperation(const VTLModelObjectPath& textBoxPath,
                                                                       const VTLModelDocumentContextPtr& document,
                                                                       const VTLDeferredJsonObject& oldAssetPasteboardSerialization,
                                                                       const VTLDeferredJsonObject& newAssetPasteboardSerialization)
    : VTLChangeActionOperation(textBoxPath, document),
      m_prevAssetPasteboardRep(oldAssetPasteboardSerialization),
      m_nextAssetPasteboardRep(newAssetPasteboardSerialization)
{
}

QVariant VTLChangeActionChangeTextOperation::prevSelectedDOMTextRange() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_prevSelectedDOMTextRange;
}

void VTLChangeActionChangeTextOperation::setPrevSelectedDOMTextRange(const QVariant& range)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_prevSelectedDOMTextRange = range;
}

QVariant VTLChangeActionChangeTextOperation::nextSelectedDOMTextRange() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nextSelectedDOMTextRange;
}

void VTLChangeActionChangeTextOperation::setNextSelectedDOMTextRange(const QVariant& range)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nextSelectedDOMTextRange = range;
}

QJsonObject VTLChangeActionChangeTextOperation::prevAssetPasteboardRep() const
{
    VTLDeferredJsonObject rep;
    {
        // Only the holder is copied under the lock. Its value() runs after the release, so work
        // done there neither blocks the other accessors nor deadlocks if it comes back to this
        // operation.
        std::lock_guard<std::mutex> lock(m_mutex);
        rep = m_prevAssetPasteboardRep;
    }
    return rep.value();
}

QJsonObject VTLChangeActionChangeTextOperation::nextAssetPasteboardRep() const
{
    VTLDeferredJsonObject rep;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        rep = m_nextAssetPasteboardRep;
    }
    return rep.value();
}

// Redo pairs the next snapshot with the next range, undo the previous with the previous. For a
// change from "ab" to "abc", undo brings back "ab" and the selection held before the typing.
void VTLChangeActionChangeTextOperation::executeForChangeAction(VTLChangeAction&, const VTLModelObjectPtr& target)
{
    deserializeAndAssignAsset(nextAssetPasteboardRep(), nextSelectedDOMTextRange(), target);
}

void VTLChangeActionChangeTextOperation::executeReverseForChangeAction(VTLChangeAction&, const VTLModelObjectPtr& target)
{
    deserializeAndAssignAsset(prevAssetPasteboardRep(), prevSelectedDOMTextRange(), target);
}

void VTLChangeActionChangeTextOperation::deserializeAndAssignAsset(const QJsonObject& snapshot, const QVariant& range,
                                                                   const VTLModelObjectPtr& textBox)
{
    // A target that did not resolve, or is no text box, ends the run here.
    auto* box = dynamic_cast<VTLChangeActionTextBox*>(textBox.get());
    if (!box)
        return;
    const VTLModelObjectPtr decoded = VTLModelObject::modelForPasteboardDictionary(snapshot, kVTLPasteboardAssetsPBoardType);
    if (!decoded)
        return;
    const auto& services = VTLChangeActionGetServices();
    VTLChangeActionAssetCollection* collection = services.assetCollection ? services.assetCollection(document()) : nullptr;
    const VTLModelObjectPtr asset = collection ? collection->restoreRecordedAsset(decoded) : nullptr;
    if (!asset)
        return;
    // The live asset of the snapshot gets the snapshot's text and formats back.
    if (asset->identifier() == decoded->identifier())
        if (auto* text = dynamic_cast<VTLChangeActionTextAsset*>(asset.get()))
            text->setTextAndFormatsFromTextAsset(*decoded);
    // A step typed into one box of a chain may be undone while editing has moved on to another:
    // the editing of the chain puts the text and the selection back.
    box->assignTextAsset(asset);
    // The view has to show the restored text before the range is selected, because the range was
    // recorded against that text. An invalid range leaves the editor's selection as it is.
    if (VTLChangeActionTextEditing* editing = box->chainEditingOperation()) {
        editing->updateWebViewWithChangedFormats();
        if (range.isValid())
            editing->selectDOMTextRange(range);
    } else if (services.updateTextChain) {
        // With no editing in the chain there is no selection to restore, and only the chain's text
        // is brought up to date.
        services.updateTextChain(textBox, asset);
    }
}

std::shared_ptr<VTLChangeActionChangeTextOperation> VTLChangeActionChangeTextOperation::operationByRecordingChangeInTextBox(
    const VTLModelObjectPtr& textBox, const std::function<void(const VTLModelObjectPtr&)>& block)
{
    if (!textBox || !block)
        return nullptr;
    // The constructor takes the old state, so it has to come before the block runs.
    VTLChangeActionChangeTextOperationAccumulator accumulator(textBox);
    block(textBox);
    // Without this update the new snapshot would still be empty and the comparison would not see
    // what the block did.
    accumulator.update();
    return accumulator.currentChangeActionOperation();
}

std::shared_ptr<VTLChangeActionChangeTextOperationAccumulator>
VTLChangeActionChangeTextOperationAccumulator::accumulatorWithTextBox(const VTLModelObjectPtr& textBox)
{
    return std::make_shared<VTLChangeActionChangeTextOperationAccumulator>(textBox);
}

VTLChangeActionChangeTextOperationAccumulator::VTLChangeActionChangeTextOperationAccumulator(const VTLModelObjectPtr& textBox)
    : m_targetTextBox(textBox), m_serializedOldAsset(textAssetSnapshotOfBox(textBox)), m_oldTextRange(currentRangeOfBox(textBox))
{
}

// Replaces only the new state; the old one stays as it was at construction. Updates at "ab" and
// then "abc", after a start at "a", therefore give one step from "a" to "abc".
void VTLChangeActionChangeTextOperationAccumulator::update()
{
    const VTLModelObjectPtr box = m_targetTextBox.lock();
    m_nextTextRange = currentRangeOfBox(box);
    m_serializedNextAsset = textAssetSnapshotOfBox(box);
}

std::shared_ptr<VTLChangeActionChangeTextOperation> VTLChangeActionChangeTextOperationAccumulator::currentChangeActionOperation() const
{
    const VTLModelObjectPtr box = m_targetTextBox.lock();
    const auto& equal = VTLChangeActionGetServices().serializedTextAssetsEqual;
    // Only the text assets are compared, so a change of selection alone makes no operation.
    // Without a registered comparison the two JSON objects have to be equal in full to count as
    // the same.
    const bool same = equal ? equal(m_serializedOldAsset, m_serializedNextAsset) : m_serializedOldAsset == m_serializedNextAsset;
    if (same || !box)
        return nullptr;
    // The operation finds its box again by path, so a box without one cannot be recorded.
    const VTLModelObjectPathPtr path = box->modelObjectPath();
    if (!path)
        return nullptr;
    // The snapshots are passed on without being used up, so each call makes a new operation from
    // the latest update.
    auto operation = std::make_shared<VTLChangeActionChangeTextOperation>(*path, box->document(), m_serializedOldAsset,
                                                                          m_serializedNextAsset);
    operation->addTraits(kVTLChangeActionOperationTraitContentElement);
    // An operation that restores a selection in the editor does not ask the window to select the box.
    if (m_oldTextRange.isValid()) {
        // One valid range is enough to add the secondary trait. The traits are then 2 | 1 = 3,
        // against 2 when neither range is valid.
        operation->setPrevSelectedDOMTextRange(m_oldTextRange);
        operation->addTraits(kVTLChangeActionOperationTraitSecondary);
    }
    if (m_nextTextRange.isValid()) {
        operation->setNextSelectedDOMTextRange(m_nextTextRange);
        operation->addTraits(kVTLChangeActionOperationTraitSecondary);
    }
    return operation;
}
