// The assignment of an asset to a content element, or its unassignment, kept as the asset's
// pasteboard snapshot plus the element's values that the assignment changes (viewports and the
// like) and the asset's position among the element's assets, so that undo puts the element back
// exactly. Redo assigns for an assignment and unassigns for an unassignment; undo the opposite.
#pragma once

#include "model/VTLChangeAction.h"

#include <QJsonObject>

class VTLChangeActionAssignAssetOperation : public VTLChangeActionOperation
{
public:
    enum Type : quint64 { Assignment = 0, Unassignment = 1 };

    // The snapshot is taken now; assetIndex starts at -1 (assign without a position).
    VTLChangeActionAssignAssetOperation(const VTLModelObjectPath& elementPath, const VTLModelDocumentContextPtr& document,
                                        const VTLModelObjectPtr& asset, quint64 type);
    // With a snapshot taken before (snapshotOfAsset), for an asset that has not changed since.
    VTLChangeActionAssignAssetOperation(const VTLModelObjectPath& elementPath, const VTLModelDocumentContextPtr& document,
                                        const QJsonObject& assetSnapshot, quint64 type);
    static QJsonObject snapshotOfAsset(const VTLModelObjectPtr& asset);

    QString operationClassName() const override { return QStringLiteral("VTLChangeActionAssignAssetOperation"); }
    void executeForChangeAction(VTLChangeAction& action, const VTLModelObjectPtr& target) override;
    void executeReverseForChangeAction(VTLChangeAction& action, const VTLModelObjectPtr& target) override;

    // The element's values that an assignment of the asset changes, in stored form; empty when it
    // declares none.
    static QVariantMap allSerializedKeysAffectingAssetAssignmentInContentElement(const VTLModelObjectPtr& element,
                                                                                 const QString& assetIdentifier);

    QJsonObject serializedAsset() const;
    void setSerializedAsset(const QJsonObject& asset);
    QString assetIdentifier() const;
    quint64 type() const { return m_type; }
    QVariantMap affectedKeys() const;
    void setAffectedKeys(const QVariantMap& keys);
    qint64 assetIndex() const { return m_assetIndex; }
    void setAssetIndex(qint64 index) { m_assetIndex = index; }
    // A deleted element giving up its assets: a redo of the deletion gives them up again itself
    // (while its stored form is taken), so only the undo replays this.
    bool isReleaseByDeletion() const { return m_releaseByDeletion; }
    void setReleaseByDeletion(bool release) { m_releaseByDeletion = release; }

private:
    void assignAssetWithTarget(const VTLModelObjectPtr& target);
    void unassignAssetWithTarget(const VTLModelObjectPtr& target);
    QVariantMap deserializedAffectedKeysForContentElement(const VTLModelObjectPtr& element) const;

    mutable std::mutex m_mutex;  // guards the snapshot and the affected values
    QJsonObject m_serializedAsset;
    quint64 m_type = Assignment;
    QVariantMap m_affectedKeys;
    qint64 m_assetIndex = -1;
    bool m_releaseByDeletion = false;
};
