#include "model/VTLChangeActionInsertIntoListOperation.h"

#include "model/VTLModelObject.h"

#include <algorithm>

VTLChangeActionInsertIntoListOperation::VTLChangeActionInsertIntoListOperation(const VTLModelObjectPath& path,
                                                                               const VTLModelDocumentContextPtr& document,
                                                                               const QString& property,
                                                                               const QList<int>& indexes,
                                                                               const QVariantList& items)
    : VTLChangeActionOperation(path, document), m_property(property), m_indexes(indexes), m_items(items)
{
}

void VTLChangeActionInsertIntoListOperation::executeForChangeAction(VTLChangeAction&, const VTLModelObjectPtr& target)
{
    if (!target || m_indexes.size() != m_items.size())
        return;
    QVariantList list = target->value(m_property).toList();
    // Ascending positions in the list after the insertion: each one is there once those before it
    // are. An item already at its place stays single (another operation of the step, the owner's
    // own assignment, may have put it back).
    for (int i = 0; i < m_indexes.size(); ++i) {
        const int at = std::clamp(m_indexes.at(i), 0, int(list.size()));
        if (at >= list.size() || list.at(at) != m_items.at(i))
            list.insert(at, m_items.at(i));
    }
    target->setValue(m_property, list);
}

void VTLChangeActionInsertIntoListOperation::executeReverseForChangeAction(VTLChangeAction&, const VTLModelObjectPtr& target)
{
    if (!target || m_indexes.size() != m_items.size())
        return;
    QVariantList list = target->value(m_property).toList();
    // From the last: the positions before it stay where they were. Only an item still at its place
    // goes (one taken out already by another operation of the step leaves an equal one alone).
    for (int i = int(m_indexes.size()) - 1; i >= 0; --i) {
        const int at = m_indexes.at(i);
        if (at >= 0 && at < list.size() && list.at(at) == m_items.at(i))
            list.removeAt(at);
    }
    target->setValue(m_property, list);
}
