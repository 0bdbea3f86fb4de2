// Functions over arrays of runs: the list order (comparator), coverage of a range, and the
// selections the import of layout files makes. Ranges are text ranges (VTLRange, location and
// length); a run covers [startIdx, endIdx).
#pragma once

#include "platform/VTLRange.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatRunArray.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

// The list order: start ascending; for equal starts the longer run first; equal ranges compare 0.
// Inline: every sort, search and order check of the editing compares through it.
inline int VTLContentTextFormatListCompareFormats(const VTLContentTextFormat& a, const VTLContentTextFormat& b)
{
    if (a.startIdx() != b.startIdx())
        return a.startIdx() < b.startIdx() ? -1 : 1;
    if (a.endIdx() != b.endIdx())
        return a.endIdx() > b.endIdx() ? -1 : 1;
    return 0;
}
// The same order as a callback (-1, 0, 1) and as a strict "less than" for sorting.
using VTLContentTextFormatComparator = std::function<int(const VTLContentTextFormatPtr&, const VTLContentTextFormatPtr&)>;
VTLContentTextFormatComparator VTLContentTextFormatListComparatorToSortFormatsByStartIndex();
inline bool VTLContentTextFormatListCFComparatorToSortFormatsByStartIndex(const VTLContentTextFormatPtr& a,
                                                                           const VTLContentTextFormatPtr& b)
{
    return VTLContentTextFormatListCompareFormats(*a, *b) < 0;
}
// Sorts stably in the list order.
void VTLContentTextFormatArraySort(QList<VTLContentTextFormatPtr>& formats);
void VTLContentTextFormatArraySort(VTLContentTextFormatRunArray& formats);
// The position at which `format` goes in the sorted array: before the runs that compare equal.
int VTLContentTextFormatArrayInsertionIndex(const QList<VTLContentTextFormatPtr>& formats,
                                            const VTLContentTextFormat& format);
int VTLContentTextFormatArrayInsertionIndex(const VTLContentTextFormatRunArray& formats,
                                            const VTLContentTextFormat& format);

// YES when the runs together cover `range` with no gap; NO for a missing array (nullopt).
bool VTLContentTextFormatArrayCoversEntireRange(const std::optional<QList<VTLContentTextFormatPtr>>& formats,
                                                const VTLRange& range);

// The runs whose character range has a non-empty intersection with the range.
QList<VTLContentTextFormatPtr> VTLContentTextFormatArrayByCollectingFormatsEffectiveInRange(
    const QList<VTLContentTextFormatPtr>& formats, const VTLRange& range);
// For each key of `keys` the value covering the most text (whole runs when the range's location
// is VTLNotFound, else their intersection with it). Equal values add up (Qt values have no
// identity to tell them apart by). Ties go to the value met first. Nullopt for no keys or when no
// key occurred. `formats` should hold only runs that meet the range.
std::optional<QVariantMap> VTLContentTextFormatArrayFormatDictionaryBySelectingLongestAttributeCoverage(
    const QList<VTLContentTextFormatPtr>& formats, const QStringList& keys, const VTLRange& range);

// Location plus length of a range as text indexes: negative parts read as 0, no overflow.
quint64 VTLContentTextFormatRangeEnd(const VTLRange& range);
// Length of the intersection of [start, end) with the range (0 when they do not meet).
quint64 VTLContentTextFormatIntersectionLength(quint64 start, quint64 end, const VTLRange& range);
