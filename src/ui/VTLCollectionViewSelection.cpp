/*
 * Computes new selection sets and returns them; none of the functions changes the set it is given,
 * so the caller has to apply the result. A press only fills the select and deselect lists, and the
 * release runs them through the same selecting function that serves a single index, then removes
 * the deselected ones. Since the release receives the selection afresh, it works on the set as it
 * stands then, not as it was at the press.
 */
#include "ui/VTLCollectionViewSelection.h"

#include <algorithm>

VTLCollectionIndexSet VTLCollectionViewSelectionBySelecting(const VTLCollectionIndexSet& selection, qint64 index,
                                                            VTLCollectionViewSelectionMode mode, qint64 count,
                                                            bool allowsMultipleSelection)
{
    if (index < 0 || index >= count)
        return selection;
    const bool selected = selection.count(index) > 0;
    // Without multiple selection Extend behaves like Single, and Toggle differs only when the
    // index is already selected.
    if (!allowsMultipleSelection) {
        if (mode == VTLCollectionViewSelectionMode::Toggle && selected)
            return {};
        return {index};
    }
    VTLCollectionIndexSet result = selection;
    switch (mode) {
    case VTLCollectionViewSelectionMode::Single:
        return {index};
    case VTLCollectionViewSelectionMode::Extend: {
        // The anchor is the smallest selected index, not the one clicked last. Existing entries
        // stay: {2, 7} extended to 4 gives {2, 3, 4, 7}, and {5} extended to 3 gives {3, 4, 5}.
        const qint64 anchor = selection.empty() ? index : *selection.begin();
        for (qint64 i = std::min(anchor, index); i <= std::max(anchor, index); ++i)
            result.insert(i);
        return result;
    }
    case VTLCollectionViewSelectionMode::Toggle:
        if (selected)
            result.erase(index);
        else
            result.insert(index);
        return result;
    }
    return result;
}

void VTLCollectionViewMouseSelection::mouseDownInItem(const VTLCollectionIndexSet& selection, qint64 index,
                                                      bool allowsMultipleSelection, bool command, bool shift)
{
    // Entries left by a press that never got its release must not leak into this one.
    selectList.clear();
    deselectList.clear();
    const bool selected = selection.count(index) > 0;
    if (allowsMultipleSelection && command) {
        if (selected) {
            // The mode can stay as it was, because an empty select list makes mouseUp skip
            // selecting whatever the mode is.
            deselectList.push_back(index);
        } else {
            selectList.push_back(index);
            mode = VTLCollectionViewSelectionMode::Toggle;
        }
        return;
    }
    if (allowsMultipleSelection && shift) {
        selectList.push_back(index);
        mode = VTLCollectionViewSelectionMode::Extend;
        return;
    }
    // A plain click, or a modified one without multiple selection. On a selected item nothing is
    // selected anew; only the others are queued for removal.
    if (selected) {
        for (qint64 other : selection) {
            if (other != index)
                deselectList.push_back(other);
        }
        return;
    }
    selectList.push_back(index);
    mode = VTLCollectionViewSelectionMode::Single;
}

VTLCollectionIndexSet VTLCollectionViewMouseSelection::mouseUp(const VTLCollectionIndexSet& selection, qint64 count,
                                                               bool allowsMultipleSelection)
{
    VTLCollectionIndexSet result = selection;
    if (mode == VTLCollectionViewSelectionMode::Toggle) {
        for (qint64 index : selectList) {
            // An index that got selected since the press is skipped, as toggling it would remove
            // it again.
            if (!result.count(index))
                result = VTLCollectionViewSelectionBySelecting(result, index, mode, count, allowsMultipleSelection);
        }
    } else if (!selectList.empty()) {
        result = VTLCollectionViewSelectionBySelecting(result, selectList.front(), mode, count, allowsMultipleSelection);
    }
    selectList.clear();
    // Removal comes last and ignores indexes no longer in the set.
    for (qint64 index : deselectList)
        result.erase(index);
    deselectList.clear();
    return result;
}

VTLCollectionIndexSet VTLCollectionViewRubberBandSelection(const std::vector<qint64>& indexesInRect,
                                                           bool allowsMultipleSelection)
{
    if (indexesInRect.empty())
        return {};
    if (!allowsMultipleSelection)
        return {indexesInRect.back()};
    return VTLCollectionIndexSet(indexesInRect.begin(), indexesInRect.end());
}

qint64 VTLCollectionViewNextIndex(const VTLCollectionIndexSet& selection, qint64 count)
{
    if (count <= 0)
        return -1;
    // The set is ordered, so this is the lowest selected index: {3, 7} with a count of 10 moves to
    // 4.
    const qint64 first = selection.empty() ? 0 : *selection.begin();
    return std::min(first + 1, count - 1);
}

qint64 VTLCollectionViewPreviousIndex(const VTLCollectionIndexSet& selection, qint64 count)
{
    if (count <= 0)
        return -1;
    const qint64 first = selection.empty() ? 0 : *selection.begin();
    // The inner minimum pulls an index beyond the content back to the last item first: 9 with a
    // count of 5 becomes 4, then 3.
    return std::max<qint64>(std::min(first, count - 1) - 1, 0);
}
