// The addition of an identifier to a source-list folder item's represented identifiers, or its
// removal (an asset put into or taken out of a folder). Redo adds for an addition and removes for a
// removal; undo the opposite. An addition of an identifier the item already holds does nothing.
#pragma once

#include "model/VTLChangeAction.h"

class VTLChangeActionSourceListHierarchyRepresentedIdentifiersOperation : public VTLChangeActionOperation
{
public:
    enum Type : quint64 { Addition = 0, Removal = 1 };

    VTLChangeActionSourceListHierarchyRepresentedIdentifiersOperation(const VTLModelObjectPath& itemPath,
                                                                      const VTLModelDocumentContextPtr& document,
                                                                      const QString& itemIdentifier, quint64 index,
                                                                      quint64 type);

    QString operationClassName() const override
    {
        return QStringLiteral("VTLChangeActionSourceListHierarchyRepresentedIdentifiersOperation");
    }
    void executeForChangeAction(VTLChangeAction& action, const VTLModelObjectPtr& target) override;
    void executeReverseForChangeAction(VTLChangeAction& action, const VTLModelObjectPtr& target) override;

    QString itemIdentifier() const;
    quint64 index() const { return m_index; }
    quint64 type() const { return m_type; }

private:
    void addIdentifierToItem(const VTLModelObjectPtr& target);
    void removeIdentifierFromItem(const VTLModelObjectPtr& target);

    mutable std::mutex m_mutex;
    QString m_itemIdentifier;
    quint64 m_index = 0;
    quint64 m_type = Addition;
};
