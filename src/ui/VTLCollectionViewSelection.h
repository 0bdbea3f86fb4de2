// The selection rules of the collection view as pure functions over sets of flat indexes, so that
// clicks, modifier clicks, the rubber band and the keyboard can be checked without a display.
//
// Mouse selection is decided at mouse down and applied at mouse up: a click on an item that is
// already selected only deselects the others at mouse up, so that a drag that starts in between
// (which empties the deselect list) carries the whole selection.
#pragma once

#include <QMetaType>
#include <QtGlobal>
#include <set>
#include <vector>

using VTLCollectionIndexSet = std::set<qint64>;
Q_DECLARE_METATYPE(VTLCollectionIndexSet)

// How a path is selected: alone, extended from the first selected index to it, or toggled.
enum class VTLCollectionViewSelectionMode { Single = 0, Extend = 1, Toggle = 2 };

// The selection after selecting `index` with `mode`; without multiple selection the result holds
// at most that index (a toggle of the selected index clears it). Indexes outside [0, count) leave
// the selection as it is.
VTLCollectionIndexSet VTLCollectionViewSelectionBySelecting(const VTLCollectionIndexSet& selection, qint64 index,
                                                            VTLCollectionViewSelectionMode mode, qint64 count,
                                                            bool allowsMultipleSelection);

struct VTLCollectionViewMouseSelection
{
    std::vector<qint64> selectList;
    VTLCollectionViewSelectionMode mode = VTLCollectionViewSelectionMode::Single;
    std::vector<qint64> deselectList;

    // Mouse down on the item at `index`; `command` is the toggling modifier (Ctrl here).
    void mouseDownInItem(const VTLCollectionIndexSet& selection, qint64 index, bool allowsMultipleSelection,
                         bool command, bool shift);
    // Applies and empties both lists.
    VTLCollectionIndexSet mouseUp(const VTLCollectionIndexSet& selection, qint64 count, bool allowsMultipleSelection);
    // A drag began: the selection must survive it.
    void dragStarted() { deselectList.clear(); }
};

// The rubber band selects exactly the indexes inside it; without multiple selection the last one.
VTLCollectionIndexSet VTLCollectionViewRubberBandSelection(const std::vector<qint64>& indexesInRect,
                                                           bool allowsMultipleSelection);

// The index the arrow keys move to: from the first selected index (0 when none) one on or one
// back, staying at the ends; -1 for empty content.
qint64 VTLCollectionViewNextIndex(const VTLCollectionIndexSet& selection, qint64 count);
qint64 VTLCollectionViewPreviousIndex(const VTLCollectionIndexSet& selection, qint64 count);
