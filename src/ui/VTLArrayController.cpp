/*
 * Keeps two lists of the same objects: the content in the order it was given or added, and the
 * arranged list that users see. The selection is a list of indexes into the arranged list, so each
 * operation that reorders or removes rows first notes the selected objects and afterwards looks up
 * their new indexes. Sorting starts again from the content, while insertions and moves edit the
 * arranged list directly and last until the next rearrangement.
 */
#include "ui/VTLArrayController.h"

#include "foundation/VTLAssignIfChanged.h"
#include "foundation/VTLVersioning.h"

#include <algorithm>

namespace {

int arrayControllerCompareValues(const QVariant& a, const QVariant& b, VTLArrayControllerSortDescriptor::Comparison comparison)
{
    // Missing against present gives 0 - 1 = -1, and two missing values give 0.
    if (!a.isValid() || !b.isValid())
        return int(a.isValid()) - int(b.isValid());  // missing values first
    // One string is enough to compare both as text: in standard comparison the number 9 sorts
    // after the string "10", because "9" is greater than "1".
    if (a.type() == QVariant::String || b.type() == QVariant::String) {
        if (comparison == VTLArrayControllerSortDescriptor::Comparison::Natural)
            return VTLComparatorHelpersFinderLikeNameComparator()(a.toString(), b.toString());
        return a.toString().compare(b.toString());
    }
    bool aNumber = false, bNumber = false;
    // Values that do not both convert to numbers fall through to a comparison of their text.
    const double x = a.toDouble(&aNumber), y = b.toDouble(&bNumber);
    if (aNumber && bNumber)
        return x < y ? -1 : (x > y ? 1 : 0);
    return a.toString().compare(b.toString());
}

} // namespace

int VTLArrayControllerSortDescriptor::compare(const VTLKeyValueObjectPtr& a, const VTLKeyValueObjectPtr& b) const
{
    // A null object counts as having a missing value. Descending order negates the whole result,
    // so missing values then come last.
    const QVariant x = a ? a->value(key) : QVariant();
    const QVariant y = b ? b->value(key) : QVariant();
    const int order = arrayControllerCompareValues(x, y, comparison);
    return ascending ? order : -order;
}

int VTLArrayControllerSortDescriptorsCompare(const QList<VTLArrayControllerSortDescriptor>& descriptors, const VTLKeyValueObjectPtr& a,
                              const VTLKeyValueObjectPtr& b)
{
    for (const VTLArrayControllerSortDescriptor& descriptor : descriptors) {
        if (const int order = descriptor.compare(a, b))
            return order;
    }
    return 0;
}

VTLArrayController::VTLArrayController(QObject* parent) : QObject(parent) {}

VTLArrayController::~VTLArrayController() = default;

void VTLArrayController::setContent(const ObjectList& content)
{
    m_content = content;
    // Cleared before rearranging, otherwise rearrangeObjects would carry the old selection over to
    // objects that also occur in the new content.
    m_selection.clear();
    rearrangeObjects();
    emit selectionIndexesChanged();
}

void VTLArrayController::setSortDescriptors(const QList<VTLArrayControllerSortDescriptor>& descriptors)
{
    m_sortDescriptors = descriptors;
    rearrangeObjects();
}

void VTLArrayController::rearrangeObjects()
{
    // Must be read before m_arranged is replaced, because the indexes refer to the old
    // arrangement.
    const ObjectList selected = selectedObjects();
    // Starting from the content lets its order decide ties in the stable sort, and brings it back
    // in full when there are no descriptors.
    m_arranged = m_content;
    if (!m_sortDescriptors.isEmpty()) {
        std::stable_sort(m_arranged.begin(), m_arranged.end(), [this](const auto& a, const auto& b) {
            return VTLArrayControllerSortDescriptorsCompare(m_sortDescriptors, a, b) < 0;
        });
    }
    emit arrangedObjectsChanged();
    if (!selected.isEmpty())
        selectObjects(selected);
}

void VTLArrayController::setSelectionIndexes(const QList<int>& indexes)
{
    QList<int> valid;
    for (const int index : indexes) {
        if (index >= 0 && index < m_arranged.size())
            valid.append(index);
    }
    // Ascending and distinct form makes the comparison with the stored selection meaningful: {2,
    // 1, 1} becomes {1, 2} and sends no signal if that was selected already.
    std::sort(valid.begin(), valid.end());
    valid.erase(std::unique(valid.begin(), valid.end()), valid.end());
    if (VTLAssignIfChanged(m_selection, valid))
        emit selectionIndexesChanged();
}

void VTLArrayController::selectObjects(const ObjectList& objects)
{
    // Each selected object claims its own occurrence, so an object listed twice keeps both rows.
    QList<int> indexes;
    // With A, B, A arranged and A passed twice, the first A takes index 0; the second finds 0
    // taken, searches on from 1 and takes 2. Objects that are no longer arranged drop out of the
    // selection.
    for (const VTLKeyValueObjectPtr& object : objects) {
        for (int from = 0;;) {
            const int index = int(m_arranged.indexOf(object, from));
            if (index < 0)
                break;
            if (!indexes.contains(index)) {
                indexes.append(index);
                break;
            }
            from = index + 1;
        }
    }
    setSelectionIndexes(indexes);
}

void VTLArrayController::insertObjectAtArrangedObjectIndex(const VTLKeyValueObjectPtr& object, int index)
{
    if (!object)
        return;
    index = std::clamp(index, 0, int(m_arranged.size()));
    // The content takes the object at its end whatever the index, so rearranging without
    // descriptors moves it to the last row.
    m_content.append(object);
    m_arranged.insert(index, object);
    // Rows at or after the insertion point move down by one: inserting at 2 turns a selection of
    // {1, 3} into {1, 4}.
    for (int& selected : m_selection) {
        if (selected >= index)
            ++selected;
    }
    emit arrangedObjectsChanged();
    if (m_selectsInsertedObjects) {
        m_selection = {index};
        emit selectionIndexesChanged();
    } else if (!m_selection.isEmpty()) {
        emit selectionIndexesChanged();
    }
}

void VTLArrayController::removeObject(const VTLKeyValueObjectPtr& object)
{
    if (!m_arranged.contains(object) && !m_content.contains(object))
        return;
    ObjectList selected = selectedObjects();
    selected.removeAll(object);
    m_content.removeAll(object);
    m_arranged.removeAll(object);
    // Emptied before the signal, so that observers do not read old indexes against the shortened
    // list.
    m_selection.clear();
    emit arrangedObjectsChanged();
    selectObjects(selected);
    // Needed when nothing stays selected: the selection is already empty by then, so selectObjects
    // sees no change and stays silent.
    emit selectionIndexesChanged();
}

VTLArrayController::ObjectList VTLArrayController::objectsAtArrangedIndexSet(const QList<int>& indexes) const
{
    QList<int> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    ObjectList objects;
    for (const int index : sorted) {
        if (index >= 0 && index < m_arranged.size())
            objects.append(m_arranged.at(index));
    }
    return objects;
}

void VTLArrayController::addObjectMaintainingSortDescriptorsOrder(const VTLKeyValueObjectPtr& object)
{
    if (!object)
        return;
    if (m_sortDescriptors.isEmpty()) {
        addObject(object);
        return;
    }
    // The binary search needs the arranged objects to be in descriptor order already; after a
    // manual move or an insertion at a chosen index, call rearrangeObjects first.
    const auto at = std::lower_bound(m_arranged.cbegin(), m_arranged.cend(), object, [this](const auto& a, const auto& b) {
        return VTLArrayControllerSortDescriptorsCompare(m_sortDescriptors, a, b) < 0;
    });
    insertObjectAtArrangedObjectIndex(object, int(at - m_arranged.cbegin()));
}

void VTLArrayController::moveObjectsInArrangedObjectsFromIndexes(const QList<int>& indexes, int index)
{
    // Only the arranged list is reordered; the content keeps its order, so a later
    // rearrangeObjects undoes the move.
    QList<int> sorted;
    for (const int i : indexes) {
        if (i >= 0 && i < m_arranged.size() && !sorted.contains(i))
            sorted.append(i);
    }
    index = std::clamp(index, 0, int(m_arranged.size()));
    if (sorted.isEmpty())
        return;
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    const ObjectList selected = selectedObjects();
    // From the highest index down: objects above the running target push it up by one each; the
    // ones at or after it have been shifted down by the objects already placed before them.
    int target = index;
    // Moving 0, 3 and 4 of A B C D E to index 2: E goes from 4 to 2, giving A B E C D. D now
    // stands at 3 + 1 = 4 and also goes to 2, giving A B D E C. A lies below the target, which
    // drops to 1, and the result is B A D E C.
    int placedFromBelow = 0;
    for (const int i : sorted) {
        int from = i;
        if (i < target)
            --target;
        else
            from = i + placedFromBelow++;
        const VTLKeyValueObjectPtr object = m_arranged.takeAt(from);
        m_arranged.insert(target, object);
    }
    emit arrangedObjectsChanged();
    if (!selected.isEmpty()) {
        m_selection.clear();
        selectObjects(selected);
        emit selectionIndexesChanged();
    }
}
