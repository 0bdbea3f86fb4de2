// An edit of a text box's text, kept as two pasteboard snapshots of the whole text asset (before
// and after, text and formats) and, when the edit happened in the editor, the DOM selections before
// and after. Redo applies the "after" snapshot, undo the "before" one; the box gets the document's
// asset of that identifier back with the snapshot's text, and the editor its selection (or the
// chain is laid out again when the box is not being edited).
#pragma once

#include "model/VTLChangeAction.h"
#include "model/VTLDeferredJsonObject.h"

#include <QJsonObject>

class VTLChangeActionChangeTextOperation : public VTLChangeActionOperation
{
public:
    // The assets are turned into their pasteboard snapshots.
    VTLChangeActionChangeTextOperation(const VTLModelObjectPath& textBoxPath, const VTLModelDocumentContextPtr& document,
                                       const VTLModelObjectPtr& oldAsset, const VTLModelObjectPtr& newAsset);
    // A snapshot still being made on a worker is waited for (or made) when the step is replayed.
    VTLChangeActionChangeTextOperation(const VTLModelObjectPath& textBoxPath, const VTLModelDocumentContextPtr& document,
                                       const VTLDeferredJsonObject& oldAssetPasteboardSerialization,
                                       const VTLDeferredJsonObject& newAssetPasteboardSerialization);

    QString operationClassName() const override { return QStringLiteral("VTLChangeActionChangeTextOperation"); }
    void executeForChangeAction(VTLChangeAction& action, const VTLModelObjectPtr& target) override;
    void executeReverseForChangeAction(VTLChangeAction& action, const VTLModelObjectPtr& target) override;

    // Snapshots around the block run with the box; nullptr when nothing changed (or either is null).
    static std::shared_ptr<VTLChangeActionChangeTextOperation>
    operationByRecordingChangeInTextBox(const VTLModelObjectPtr& textBox, const std::function<void(const VTLModelObjectPtr&)>& block);

    QVariant prevSelectedDOMTextRange() const;
    void setPrevSelectedDOMTextRange(const QVariant& range);
    QVariant nextSelectedDOMTextRange() const;
    void setNextSelectedDOMTextRange(const QVariant& range);
    QJsonObject prevAssetPasteboardRep() const;
    QJsonObject nextAssetPasteboardRep() const;

private:
    void deserializeAndAssignAsset(const QJsonObject& snapshot, const QVariant& range, const VTLModelObjectPtr& textBox);

    mutable std::mutex m_mutex;  // the fields are read and written atomically
    QVariant m_prevSelectedDOMTextRange;
    QVariant m_nextSelectedDOMTextRange;
    VTLDeferredJsonObject m_prevAssetPasteboardRep;
    VTLDeferredJsonObject m_nextAssetPasteboardRep;
};

// Takes the "before" snapshot of a text box when made and the "after" one at each update; kept by
// producers across the steps of one edit. Holds the box weakly.
class VTLChangeActionChangeTextOperationAccumulator
{
public:
    static std::shared_ptr<VTLChangeActionChangeTextOperationAccumulator> accumulatorWithTextBox(const VTLModelObjectPtr& textBox);
    explicit VTLChangeActionChangeTextOperationAccumulator(const VTLModelObjectPtr& textBox);

    void update();
    // nullptr when the text asset did not change.
    std::shared_ptr<VTLChangeActionChangeTextOperation> currentChangeActionOperation() const;

    VTLModelObjectPtr targetTextBox() const { return m_targetTextBox.lock(); }
    QJsonObject serializedOldAsset() const { return m_serializedOldAsset; }
    QJsonObject serializedNextAsset() const { return m_serializedNextAsset; }

private:
    std::weak_ptr<VTLModelObject> m_targetTextBox;
    QJsonObject m_serializedOldAsset;
    QVariant m_oldTextRange;
    QJsonObject m_serializedNextAsset;
    QVariant m_nextTextRange;
};
