// Items inserted into the list value of one property of one object, kept as the items and where
// they went (not the list before and after: one more image in a slideshow of thousands keeps one
// identifier). Redo puts the items back at their indexes, undo takes them out, both through the
// target's key-value setter, as a value change does.
#pragma once

#include "model/VTLChangeAction.h"

class VTLChangeActionInsertIntoListOperation : public VTLChangeActionOperation
{
public:
    // `indexes`: ascending, the items' positions in the list once inserted.
    VTLChangeActionInsertIntoListOperation(const VTLModelObjectPath& path, const VTLModelDocumentContextPtr& document,
                                           const QString& property, const QList<int>& indexes, const QVariantList& items);

    QString operationClassName() const override { return QStringLiteral("VTLChangeActionInsertIntoListOperation"); }
    void executeForChangeAction(VTLChangeAction& action, const VTLModelObjectPtr& target) override;
    void executeReverseForChangeAction(VTLChangeAction& action, const VTLModelObjectPtr& target) override;

    QString property() const { return m_property; }
    QList<int> indexes() const { return m_indexes; }
    QVariantList items() const { return m_items; }

private:
    QString m_property;
    QList<int> m_indexes;
    QVariantList m_items;
};
