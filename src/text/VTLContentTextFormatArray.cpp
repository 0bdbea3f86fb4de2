/*
 * Works on plain arrays of runs: sorts them, finds where a run belongs, tests whether runs cover a
 * range and picks the attribute values that reach over most of it. The insertion search needs an
 * array already ordered by VTLContentTextFormatListCompareFormats. Ranges are measured through
 * VTLContentTextFormatRangeEnd and VTLContentTextFormatIntersectionLength, which count a negative
 * location or length as 0.
 */
#include "text/VTLContentTextFormatArray.h"

#include <algorithm>
#include <limits>

VTLContentTextFormatComparator VTLContentTextFormatListComparatorToSortFormatsByStartIndex()
{
    return [](const VTLContentTextFormatPtr& a, const VTLContentTextFormatPtr& b) {
        return VTLContentTextFormatListCompareFormats(*a, *b);
    };
}

namespace {

template <class Array>
int insertionIndex(const Array& formats, const VTLContentTextFormat& format)
{
    // Finds the first run that does not sort before the given one, so the new run goes ahead of
    // those that compare equal. The runs are dereferenced, so the array may hold no null.
    const auto it = std::lower_bound(formats.begin(), formats.end(), &format,
                                     [](const VTLContentTextFormatPtr& element, const VTLContentTextFormat* value) {
                                         return VTLContentTextFormatListCompareFormats(*element, *value) < 0;
                                     });
    return int(it - formats.begin());
}

} // namespace

void VTLContentTextFormatArraySort(QList<VTLContentTextFormatPtr>& formats)
{
    std::stable_sort(formats.begin(), formats.end(), VTLContentTextFormatListCFComparatorToSortFormatsByStartIndex);
}

void VTLContentTextFormatArraySort(VTLContentTextFormatRunArray& formats)
{
    // The editing sorts small arrays, mostly sorted already: an insertion sort (stable, no buffer).
    const auto less = [](const VTLContentTextFormatPtr& a, const VTLContentTextFormatPtr& b) {
        return VTLContentTextFormatListCompareFormats(*a, *b) < 0;
    };
    if (formats.size() > 32) {
        std::stable_sort(formats.begin(), formats.end(), less);
        return;
    }
    for (auto it = formats.begin(); it != formats.end(); ++it) {
        // Walks back only past runs that sort strictly after this one, which keeps equal runs in
        // order; the rotation then moves it into the gap. In [1, 3, 2], the 2 stops at index 1 and
        // the result is [1, 2, 3].
        auto at = it;
        while (at != formats.begin() && less(*it, *(at - 1)))
            --at;
        std::rotate(at, it, it + 1);
    }
}

int VTLContentTextFormatArrayInsertionIndex(const QList<VTLContentTextFormatPtr>& formats,
                                            const VTLContentTextFormat& format)
{
    return insertionIndex(formats, format);
}

int VTLContentTextFormatArrayInsertionIndex(const VTLContentTextFormatRunArray& formats,
                                            const VTLContentTextFormat& format)
{
    return insertionIndex(formats, format);
}

bool VTLContentTextFormatArrayCoversEntireRange(const std::optional<QList<VTLContentTextFormatPtr>>& formats,
                                                const VTLRange& range)
{
    if (!formats)
        return false;
    const quint64 location = quint64(qMax<int64_t>(0, range.location));
    const quint64 end = VTLContentTextFormatRangeEnd(range);
    // One run that spans the whole range settles it without a copy or a sort.
    for (const VTLContentTextFormatPtr& format : *formats) {
        if (format && format->startIdx() <= location && format->endIdx() >= end)
            return true;
    }
    QList<VTLContentTextFormatPtr> sorted;
    sorted.reserve(formats->size());
    for (const VTLContentTextFormatPtr& format : *formats) {
        if (format)
            sorted.append(format);
    }
    // The walk below gives up at the first gap, so the runs must come by start. Sorting a copy
    // leaves the caller's order alone.
    std::stable_sort(sorted.begin(), sorted.end(), [](const VTLContentTextFormatPtr& a, const VTLContentTextFormatPtr& b) {
        return a->startIdx() < b->startIdx();
    });
    // The first index not yet covered. For [0, 10), the runs [0, 4), [4, 7) and [6, 10) move it to
    // 4, 7 and 10; with [0, 4) and [5, 10) it stops at 4 and the answer is false. An empty range
    // counts as covered even without runs.
    quint64 position = location;
    for (const VTLContentTextFormatPtr& format : std::as_const(sorted)) {
        if (position >= end || format->startIdx() > position)
            break;
        // A run nested in an earlier one ends sooner and must not move the position back.
        position = qMax(position, format->endIdx());
    }
    return position >= end;
}

quint64 VTLContentTextFormatRangeEnd(const VTLRange& range)
{
    // Each part is clamped on its own: location -3 with length 5 ends at 5, not at 2.
    const quint64 location = quint64(qMax<int64_t>(0, range.location));
    const quint64 length = quint64(qMax<int64_t>(0, range.length));
    return length > std::numeric_limits<quint64>::max() - location ? std::numeric_limits<quint64>::max() : location + length;
}

quint64 VTLContentTextFormatIntersectionLength(quint64 start, quint64 end, const VTLRange& range)
{
    const quint64 location = quint64(qMax<int64_t>(0, range.location));
    const quint64 rangeEnd = VTLContentTextFormatRangeEnd(range);
    const quint64 from = qMax(start, location);
    const quint64 to = qMin(end, rangeEnd);
    // The run [2, 8) against location 5 and length 10 gives 8 - 5 = 3. Without the test, separate
    // ranges would wrap around to a huge unsigned number.
    return to > from ? to - from : 0;
}

QList<VTLContentTextFormatPtr> VTLContentTextFormatArrayByCollectingFormatsEffectiveInRange(
    const QList<VTLContentTextFormatPtr>& formats, const VTLRange& range)
{
    QList<VTLContentTextFormatPtr> result;
    for (const VTLContentTextFormatPtr& format : formats) {
        // Zero-length runs and runs that merely touch the range share no character with it and are
        // left out.
        if (format && VTLContentTextFormatIntersectionLength(format->startIdx(), format->endIdx(), range) > 0)
            result.append(format);
    }
    return result;
}

std::optional<QVariantMap> VTLContentTextFormatArrayFormatDictionaryBySelectingLongestAttributeCoverage(
    const QList<VTLContentTextFormatPtr>& formats, const QStringList& keys, const VTLRange& range)
{
    if (keys.isEmpty())
        return std::nullopt;
    struct Total
    {
        QVariant value;
        quint64 coverage = 0;
    };
    QHash<QString, QList<Total>> totals;
    for (const VTLContentTextFormatPtr& format : formats) {
        if (!format)
            continue;
        // Without a location there is no range to cut to, so the run counts with its full length.
        const quint64 coverage = range.location == VTLNotFound
                                     ? format->length()
                                     : VTLContentTextFormatIntersectionLength(format->startIdx(), format->endIdx(), range);
        const QVariantMap& attributes = format->formatAttributes();
        for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
            if (!keys.contains(it.key()))
                continue;
            QList<Total>& values = totals[it.key()];
            auto found = std::find_if(values.begin(), values.end(), [&](const Total& total) {
                return VTLContentTextFormatValuesEqual(total.value, it.value());
            });
            // A run outside the range still enters its value with coverage 0, so a key found only
            // there appears in the result.
            if (found == values.end())
                values.append(Total{it.value(), coverage});
            else
                found->coverage += coverage;
        }
    }
    if (totals.isEmpty())
        return std::nullopt;
    QVariantMap result;
    for (auto it = totals.constBegin(); it != totals.constEnd(); ++it) {
        const Total* best = nullptr;
        for (const Total& total : it.value()) {
            // Coverage adds up over separate runs: a value over 3 and 4 characters beats one over
            // 6. On a tie the value met first stays.
            if (!best || total.coverage > best->coverage)
                best = &total;
        }
        result.insert(it.key(), best->value);
    }
    return result;
}
