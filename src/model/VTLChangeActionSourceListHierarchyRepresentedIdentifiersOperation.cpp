/*
 * Plays the addition or removal of one identifier in a folder item. Two helpers do the work, and
 * the execute methods choose between them by type, with undo choosing the opposite of redo. Both
 * helpers check the item's present contents first, so a replay that finds its result already in
 * place changes nothing.
 */
#include "model/VTLChangeActionSourceListHierarchyRepresentedIdentifiersOperation.h"

#include "model/VTLChangeActionServices.h"

VTLChangeActionSourceListHierarchyRepresentedIdentifiersOperation::VTLChangeActionSourceListHierarchyRepresentedIdentifiersOperation(
    const VTLModelObjectPath& itemPath, const VTLModelDocumentContextPtr& document, const QString& itemIdentifier,
    quint64 index, quint64 type)
    : VTLChangeActionOperation(itemPath, document), m_itemIdentifier(itemIdentifier), m_index(index), m_type(type)
{
}

QString VTLChangeActionSourceListHierarchyRepresentedIdentifiersOperation::itemIdentifier() const
{
    // The lock is held while the string is copied, so callers work on their own copy.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_itemIdentifier;
}

void VTLChangeActionSourceListHierarchyRepresentedIdentifiersOperation::executeForChangeAction(VTLChangeAction&,
                                                                                               const VTLModelObjectPtr& target)
{
    // A type other than Addition or Removal does nothing in either direction.
    if (m_type == Addition)
        addIdentifierToItem(target);
    else if (m_type == Removal)
        removeIdentifierFromItem(target);
}

void VTLChangeActionSourceListHierarchyRepresentedIdentifiersOperation::executeReverseForChangeAction(
    VTLChangeAction&, const VTLModelObjectPtr& target)
{
    if (m_type == Addition)
        removeIdentifierFromItem(target);
    else if (m_type == Removal)
        addIdentifierToItem(target);
}

void VTLChangeActionSourceListHierarchyRepresentedIdentifiersOperation::addIdentifierToItem(const VTLModelObjectPtr& target)
{
    auto* item = dynamic_cast<VTLChangeActionSourceListItem*>(target.get());
    const QString identifier = itemIdentifier();
    // The recorded index serves both redo of an addition and undo of a removal: an identifier
    // recorded at 3 is inserted at 3 again.
    if (item && !item->containsRepresentedIdentifier(identifier))
        item->insertRepresentedIdentifier(identifier, qint64(m_index));
}

void VTLChangeActionSourceListHierarchyRepresentedIdentifiersOperation::removeIdentifierFromItem(const VTLModelObjectPtr& target)
{
    // The cast gives null for a null target or one that is no folder item, and nothing is removed.
    auto* item = dynamic_cast<VTLChangeActionSourceListItem*>(target.get());
    const QString identifier = itemIdentifier();
    if (item && item->containsRepresentedIdentifier(identifier))
        item->removeRepresentedIdentifier(identifier);
}
