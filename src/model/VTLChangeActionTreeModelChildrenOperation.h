// The insertion or removal of one child of a tree model object, kept as the child's stored
// dictionary: undo and redo re-create the child from it (with its own identifier) or remove it
// again. The operation addresses the parent. At commit it orders the operations of its action:
// other operations first, then insertions and removals of children (other parents, then the asset
// collection, then page element containers), then asset assignments and folder memberships, with
// an element's own assignment changes kept next to its insertion or removal.
#pragma once

#include "model/VTLChangeAction.h"

#include <QJsonObject>

class VTLChangeActionTreeModelChildrenOperation : public VTLChangeActionOperation
{
public:
    enum ChangeType : qint64 { Insertion = 0, Removal = 1 };

    // Resolves the parent once for its class and the trait bit of its kind.
    VTLChangeActionTreeModelChildrenOperation(const VTLModelObjectPath& parentPath, const VTLModelDocumentContextPtr& document);

    QString operationClassName() const override { return QStringLiteral("VTLChangeActionTreeModelChildrenOperation"); }
    void postprocessOperationsListDuringCommit(OperationList& operations) const override;

    // Records the child right after its insertion or removal.
    void insertChild(const VTLModelObjectPtr& child, qint64 index);
    void removeChild(const VTLModelObjectPtr& child, qint64 index);

    void executeForChangeAction(VTLChangeAction& action, const VTLModelObjectPtr& target) override;
    void executeReverseForChangeAction(VTLChangeAction& action, const VTLModelObjectPtr& target) override;
    VTLModelObjectPathPtr affectedModelObjectPathAfterExecution() const override;

    QJsonObject serializedChild() const { return m_serializedChild; }
    void setSerializedChild(const QJsonObject& child) { m_serializedChild = child; }
    qint64 changeType() const { return m_changeType; }
    void setChangeType(qint64 type) { m_changeType = type; }
    qint64 index() const { return m_index; }
    void setIndex(qint64 index) { m_index = index; }
    QString targetClass() const { return m_targetClass; }
    QString childIdentifier() const;

private:
    void addWithAction(VTLChangeAction& action, const VTLModelObjectPtr& parent);
    void removeWithAction(VTLChangeAction& action, const VTLModelObjectPtr& parent);

    VTLModelObjectPathPtr m_lastAffectedPath;
    bool m_didRemove = false;
    QString m_targetClass;
    QJsonObject m_serializedChild;
    qint64 m_changeType = Insertion;
    qint64 m_index = 0;
};
