// Editing of format lists: shifting runs for typed and deleted text, applying a run with override,
// stripping keys, merging the runs parsed from edited HTML, and the collapse to a small equivalent
// set of runs. Runs are shared between lists (a shifted list keeps the receiver's unmoved runs),
// so nothing here changes a run that it did not make: a changed run is replaced by a copy.
#include "foundation/VTLDictionaryAdditions.h"
#include "foundation/VTLRandomization.h"
#include "text/VTLContentTextFormatArray.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"
#include "text/VTLContentTextFormatListOptimize.h"

#include <QHash>
#include <QSet>
#include <QVarLengthArray>
#include <algorithm>
#include <unordered_set>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;
// The arrays the editing works on hold the run pointers inline (a QList allocates each).
using RunArray = VTLContentTextFormatRunStore::RunArray;

// Runs made by the running operation: those may be changed in place.
class OwnedRuns
{
public:
    OwnedRuns() = default;
    // With `ownsAll`, every run this operation meets is its own (runs nothing else holds yet).
    explicit OwnedRuns(bool ownsAll) : m_ownsAll(ownsAll) {}
    VTLContentTextFormatPtr make(quint64 start, quint64 end, const QVariantMap& attributes)
    {
        VTLContentTextFormatPtr run = VTLContentTextFormat::createFast(start, end, attributes);
        m_owned.insert(run.get());
        return run;
    }
    // `run` itself when this operation made it, else a copy that stands in for it in `runs` at `index`.
    VTLContentTextFormatPtr mutableAt(RunArray& runs, int index)
    {
        const VTLContentTextFormatPtr& run = runs.at(index);
        if (m_ownsAll || m_owned.contains(run.get()))
            return run;
        VTLContentTextFormatPtr copy = make(run->startIdx(), run->endIdx(), run->formatAttributes());
        runs[index] = copy;
        return copy;
    }
    bool owns(const VTLContentTextFormatPtr& run) const { return m_ownsAll || m_owned.contains(run.get()); }

private:
    // An edit makes a few runs, a full collapse of a long list thousands: the first ones are
    // looked up on the stack, the rest in a hash set (which allocates).
    class Set
    {
    public:
        void insert(const VTLContentTextFormat* run)
        {
            if (m_few.size() < kFew)
                m_few.append(run);
            else
                m_many.insert(run);
        }
        bool contains(const VTLContentTextFormat* run) const
        {
            return std::find(m_few.begin(), m_few.end(), run) != m_few.end() || (!m_many.isEmpty() && m_many.contains(run));
        }

    private:
        static constexpr int kFew = 16;
        QVarLengthArray<const VTLContentTextFormat*, kFew> m_few;
        QSet<const VTLContentTextFormat*> m_many;
    };
    Set m_owned;
    bool m_ownsAll = false;
};

int insertSorted(RunArray& runs, const VTLContentTextFormatPtr& run)
{
    const int at = VTLContentTextFormatArrayInsertionIndex(runs, *run);
    runs.insert(at, run);
    return at;
}

QVariantMap withoutKeys(const QVariantMap& attributes, const QStringList& keys)
{
    QVariantMap result = attributes;
    for (const QString& key : keys)
        result.remove(key);
    return result;
}

QVariantMap onlyKeys(const QVariantMap& attributes, const QStringList& keys)
{
    QVariantMap result;
    for (const QString& key : keys) {
        const auto it = attributes.constFind(key);
        if (it != attributes.constEnd())
            result.insert(key, it.value());
    }
    return result;
}

// Whether regrouping may give a value of `run` to a run of its own that joins a run touching its
// start: any character run, and a paragraph with a value besides its identifier and emptiness
// (a bold paragraph's value joins the bold run its edited neighbour hands out).
bool mayLeaveAValue(const VTLContentTextFormat& run)
{
    if (!run.formatIsBlockElement())
        return true;
    const QVariantMap& attributes = run.formatAttributes();
    return attributes.size() > 1 + int(attributes.contains(kVTLContentTextFormatParagraphEmpty));
}

// Bounds the passes of a collapse for a pathological list; real lists settle in two or three.
constexpr int kCollapsePasses = 16;

// A run that lies inside [start, end) or has a non-empty intersection with it; an empty range
// holds the zero-length runs at its position.
bool meets(const VTLContentTextFormat& run, quint64 start, quint64 end)
{
    if (run.startIdx() >= start && run.endIdx() <= end)
        return true;
    return run.startIdx() < end && run.endIdx() > start && start < end;
}

// The runs walkRunsMeeting visits: those meeting the range, up to the first starting at its end.
bool meetsRange(quint64 runStart, quint64 runEnd, quint64 start, quint64 end)
{
    if (runStart > end || (runStart == end && start < end))
        return false;
    if (runStart >= start && runEnd <= end)
        return true;
    return runStart < end && runEnd > start && start < end;
}

// Deleted text can bring runs of one start into another order; mostly they stay sorted.
void sortIfNeeded(RunArray& runs)
{
    const auto less = VTLContentTextFormatListCFComparatorToSortFormatsByStartIndex;
    if (!std::is_sorted(runs.begin(), runs.end(), less))
        VTLContentTextFormatArraySort(runs);
}

// Adds [start, end] to sorted disjoint spans, joining those it meets.
void addSpan(QList<QPair<quint64, quint64>>& spans, quint64 start, quint64 end)
{
    int at = 0;
    while (at < spans.size() && spans.at(at).second < start)
        ++at;
    while (at < spans.size() && spans.at(at).first <= end) {
        start = qMin(start, spans.at(at).first);
        end = qMax(end, spans.at(at).second);
        spans.removeAt(at);
    }
    spans.insert(at, {start, end});
}

// Takes the runs [first, last) out of `runs`, each once (its first place at or after `from`, where
// a group's members stand, else its first place before). One pass moves the runs that stay, where
// a removal per run would search and move the tail once for each.
template <class Iterator>
void removeRunsFromWork(RunArray& runs, int from, Iterator first, Iterator last)
{
    QVarLengthArray<const VTLContentTextFormat*, 16> left;
    for (; first != last; ++first)
        left.append(first->get());
    const auto takeIfLeft = [&left](const VTLContentTextFormatPtr& run) {
        for (int i = 0; i < left.size(); ++i) {
            if (left[i] == run.get()) {
                left[i] = left.last();
                left.removeLast();
                return true;
            }
        }
        return false;
    };
    int out = qMax(0, from);
    int in = out;
    for (; in < runs.size() && !left.isEmpty(); ++in) {
        if (!takeIfLeft(runs.at(in))) {
            if (out != in)
                runs[size_t(out)] = std::move(runs[size_t(in)]);
            ++out;
        }
    }
    runs.erase(runs.begin() + out, runs.begin() + in);
    while (!left.isEmpty()) {
        const auto it = std::find_if(runs.begin(), runs.end(),
                                     [&left](const VTLContentTextFormatPtr& run) { return run.get() == left.last(); });
        if (it != runs.end())
            runs.erase(it);
        left.removeLast();
    }
}

bool spansMeet(const QList<QPair<quint64, quint64>>& spans, quint64 start, quint64 end)
{
    for (const auto& [from, to] : spans) {
        if (from > end)
            return false;
        if (to >= start)
            return true;
    }
    return false;
}

qint64 signedIndex(quint64 index) { return qint64(qMin<quint64>(index, quint64(INT64_MAX))); }

// index + shift without overflow: indexes from a damaged file may lie near the top of the range.
qint64 moved(qint64 index, qint64 shift)
{
    qint64 result = 0;
    if (__builtin_add_overflow(index, shift, &result))
        return shift > 0 ? INT64_MAX : 0;
    return qMax<qint64>(0, result);
}

// Walks the runs of `runs` that meet [start, end) (plus the runs a step asks to visit), in list
// order; a run that starts at or after `end` can no longer meet the range, so the walk stops there.
template <class Visit>
void walkRunsMeeting(RunArray& runs, quint64 start, quint64 end, Visit visit)
{
    RunArray queue;
    for (const VTLContentTextFormatPtr& run : std::as_const(runs)) {
        if (run->startIdx() > end || (run->startIdx() == end && start < end))
            break;
        if (meets(*run, start, end))
            queue.append(run);
    }
    for (int i = 0; i < queue.size(); ++i) {
        const VTLContentTextFormatPtr run = queue.at(i);
        const int at = runs.indexOf(run);
        if (at >= 0)
            visit(at, queue);
    }
}

// A deletion moves the runs starting inside it to its start, where they may stand out of order
// among each other (and only there): those are sorted again.
void sortStartingAt(VTLContentTextFormatRunStore& runs, quint64 position)
{
    const int from = runs.lowerBound(position, UINT64_MAX);
    const int to = position == UINT64_MAX ? runs.size() : runs.lowerBound(position + 1, UINT64_MAX);
    if (to - from < 2)
        return;
    VTLContentTextFormatRunStore::Entries entries;
    for (int i = from; i < to; ++i)
        entries.push_back(runs.at(i));
    const auto less = [](const VTLContentTextFormatRunStore::Entry& a, const VTLContentTextFormatRunStore::Entry& b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    };
    if (std::is_sorted(entries.begin(), entries.end(), less))
        return;
    std::stable_sort(entries.begin(), entries.end(), less);
    runs.replace(from, to, entries);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Shifting

VTLContentTextFormatListPtr VTLContentTextFormatList::updatedListForInsertionOfRangeWithIndex(qint64 index,
                                                                                            qint64 length,
                                                                                            bool deletingParagraph)
{
    if (index == VTLNotFound || length == 0 || index < 0)
        return std::static_pointer_cast<VTLContentTextFormatList>(shared_from_this());
    Lock lock(m_lock);
    const bool deletion = length < 0;
    const qint64 lo = deletion ? qMax<qint64>(0, index + length) : index;
    const qint64 hi = deletion ? index : moved(index, length);
    const qint64 shift = deletion ? lo - hi : length;  // a deletion never reaches before index 0
    const VTLContentTextFormatRunStore& runs = runStore();

    // The runs at or after the edit only move: they move as whole blocks. A paragraph starting at
    // the index may be joined, so with the paragraph flag those stay with the runs looked at.
    const quint64 limit = quint64(INT64_MAX) - quint64(qMax<qint64>(0, shift));
    const auto movesWhole = [&](quint64 low, quint64 high) {
        return (deletingParagraph ? low > quint64(hi) : low >= quint64(hi)) && high <= limit;
    };
    const int movingFrom = runs.suffixWhere(movesWhole, [&](quint64 start, quint64 end) {
        return movesWhole(qMin(start, end), qMax(start, end));
    });

    // Before them, only runs reaching past `lo` change.
    struct Change
    {
        int index;
        bool keep;
        VTLContentTextFormatRunStore::Entry entry;  // null run: removed
    };
    // Few per keystroke: kept on the stack (a QList allocates every element).
    QVarLengthArray<Change, 8> changes;
    QVarLengthArray<QPair<int, VTLContentTextFormatRunStore::Entry>, 4> candidates;
    const auto shifted = [&](const VTLContentTextFormatRunStore::Entry& entry) -> Change {
        const qint64 start = signedIndex(entry.start);
        const qint64 end = signedIndex(entry.end);
        if (start <= lo && end <= lo)
            return {0, true, entry};
        if (start >= hi && end >= hi)
            return {0, false, {quint64(moved(start, shift)), quint64(moved(end, shift)), entry.run}};
        if (deletion && start >= lo && end <= hi)
            return {0, false, {}};
        const qint64 newStart = start < lo ? start : (deletion ? lo : moved(start, shift));
        qint64 newEnd = end;
        if (end >= lo)
            newEnd = deletion ? qMax(lo, moved(end, shift)) : moved(end, shift);
        return {0, false, {quint64(newStart), quint64(qMax(newStart, newEnd)), entry.run}};
    };
    runs.walkReaching(movingFrom, quint64(lo) + 1, [&](int at, const VTLContentTextFormatRunStore::Entry& entry) {
        const qint64 start = signedIndex(entry.start);
        const qint64 end = signedIndex(entry.end);
        // Only paragraph runs wait for the join; any other run at the index shifts as usual.
        if (deletingParagraph && (end == index || start == index) && entry.run->formatIsBlockElement()) {
            candidates.append({at, entry});
            return;
        }
        Change change = shifted(entry);
        change.index = at;
        if (!change.keep)
            changes.append(change);
    });
    VTLContentTextFormatRunStore result = runs;
    result.moveFrom(movingFrom, shift);
    // Changed runs keep their places (each block they fall in is changed once); removed ones go,
    // from the last so that the earlier indexes hold.
    const auto putChanges = [&] {
        std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.index < b.index; });
        QVarLengthArray<VTLContentTextFormatRunStore::Placed, 8> placed;
        for (const Change& change : std::as_const(changes)) {
            if (change.entry.run)
                placed.append({change.index, change.entry});
        }
        result.update(placed.data(), placed.size());
        for (int i = changes.size() - 1; i >= 0; --i) {
            if (!changes.at(i).entry.run)
                result.replace(changes.at(i).index, changes.at(i).index + 1, {});
        }
    };

    if (candidates.size() == 2) {
        const VTLContentTextFormatPtr first = VTLContentTextFormatRunStore::facadeOf(candidates.at(0).second);
        const VTLContentTextFormatPtr second = VTLContentTextFormatRunStore::facadeOf(candidates.at(1).second);
        VTLContentTextFormatPtr joined = first->copy();
        QVariantMap secondAttributes = second->formatAttributes();
        secondAttributes.remove(kVTLContentTextFormatParagraphWrapped);
        joined->mergeWithFormat(*VTLContentTextFormat::createFast(0, 0, secondAttributes));
        if (!(first->formatIsEmptyBlockElement() && second->formatIsEmptyBlockElement())) {
            QVariantMap attributes = joined->formatAttributes();
            attributes.remove(kVTLContentTextFormatParagraphEmpty);
            joined->setFormatAttributes(attributes);
        }
        const qint64 end = qMax(signedIndex(joined->startIdx()), moved(signedIndex(second->endIdx()), shift));
        joined->setEndIdx(quint64(end));
        for (const auto& [at, entry] : std::as_const(candidates))
            changes.append({at, false, {}});
        putChanges();
        sortStartingAt(result, quint64(lo));
        const int at = result.lowerBound(joined->startIdx(), joined->endIdx());
        result.replace(at, at, {{joined->startIdx(), joined->endIdx(), joined}});
        return shiftedList(std::move(result), quint64(lo), quint64(qMax(end, moved(hi, shift))), joined->startIdx(), false);
    }
    // Not a join of two paragraphs after all: the set-aside runs shift like any other.
    for (const auto& [at, entry] : std::as_const(candidates)) {
        Change change = shifted(entry);
        change.index = at;
        if (!change.keep)
            changes.append(change);
    }
    if (changes.isEmpty() && movingFrom == runs.size())
        return std::static_pointer_cast<VTLContentTextFormatList>(shared_from_this());
    putChanges();
    if (deletion)
        sortStartingAt(result, quint64(lo));
    return shiftedList(std::move(result), quint64(lo), quint64(deletion ? lo : hi), quint64(lo), !deletion);
}

VTLContentTextFormatListPtr VTLContentTextFormatList::shiftedList(VTLContentTextFormatRunStore runs,
                                                                  quint64 spanStart, quint64 spanEnd,
                                                                  quint64 joinedStart, bool insertion) const
{
    VTLContentTextFormatListPtr shifted = createForEdit();
    shifted->m_store = std::move(runs);
    shifted->m_storeCurrent = true;
    shifted->runStoreChanged();
    // Away from the edit the runs keep their relations (a shift moves them all alike), so a
    // collapsed list stays collapsed there: the next collapse need only look around the edit.
    // Inserted text keeps them everywhere: runs containing the index grow, runs from it on move,
    // so containment, overlap and equal ranges stay; only runs touching at the index come apart,
    // which joins nothing. A deletion can bring runs together: its span is noted.
    if (m_collapsed && m_editedSpans.isEmpty()) {
        shifted->m_collapsed = true;
        if (!insertion)
            shifted->noteEditedSpan(qMin(spanStart, joinedStart), spanEnd);
    }
    return shifted;
}

// ---------------------------------------------------------------------------------------------
// Applying and stripping

namespace {

// insertFormat over `runs` (the runs the walk can meet, in list order); widens the span to the runs changed.
bool applyFormatToRuns(RunArray& runs, const VTLContentTextFormatPtr& format, quint64& spanStart, quint64& spanEnd)
{
    const quint64 nStart = format->startIdx();
    const quint64 nEnd = format->endIdx();
    const QStringList nKeys = format->formatAttributes().keys();
    OwnedRuns owned;
    bool absorbed = false;  // N's values went into a run of exactly its range

    walkRunsMeeting(runs, nStart, nEnd, [&](int at, RunArray& queue) {
        const VTLContentTextFormatPtr c = runs.at(at);
        const quint64 cStart = c->startIdx();
        const quint64 cEnd = c->endIdx();
        if (cStart == nStart && cEnd == nEnd) {
            // The walk goes on, so that later runs inside N lose N's keys too.
            owned.mutableAt(runs, at)->mergeWithFormat(*format);
            absorbed = true;
            return;
        }
        const bool common = VTLDictionaryHasCommonKeysWithDictionary(c->formatAttributes(), format->formatAttributes());
        if (!common)
            return;
        spanStart = qMin(spanStart, cStart);
        spanEnd = qMax(spanEnd, cEnd);
        const QVariantMap rest = withoutKeys(c->formatAttributes(), nKeys);
        if (cStart >= nStart && cEnd <= nEnd) {
            if (rest.isEmpty())
                runs.removeAt(at);
            else
                owned.mutableAt(runs, at)->setFormatAttributes(rest);
            return;
        }
        // A paragraph keeps its range and its values for N's keys move to a run of their own,
        // which the walk then cuts around N; when N is itself a paragraph that run would be one
        // too and be cut the same way for ever, so the paragraph is cut like any run instead.
        if (c->formatIsBlockElement() && !nKeys.contains(kVTLContentTextFormatParagraphWrapped)) {
            VTLContentTextFormatPtr values = owned.make(cStart, cEnd, onlyKeys(c->formatAttributes(), nKeys));
            owned.mutableAt(runs, at)->setFormatAttributes(rest);
            runs.insert(at + 1, values);
            queue.append(values);
            return;
        }
        const auto addPiece = [&](quint64 start, quint64 end) {
            if (rest.isEmpty())
                return;
            VTLContentTextFormatPtr piece = owned.make(start, end, rest);
            insertSorted(runs, piece);
            queue.append(piece);
        };
        runs.removeAt(at);
        if (cStart < nStart && cEnd > nEnd) {
            insertSorted(runs, owned.make(cStart, nStart, c->formatAttributes()));
            insertSorted(runs, owned.make(nEnd, cEnd, c->formatAttributes()));
            addPiece(nStart, nEnd);
        } else if (cStart < nStart) {
            insertSorted(runs, owned.make(cStart, nStart, c->formatAttributes()));
            addPiece(nStart, cEnd);
        } else {
            insertSorted(runs, owned.make(nEnd, cEnd, c->formatAttributes()));
            addPiece(cStart, nEnd);
        }
    });
    if (!absorbed)
        insertSorted(runs, format);
    return true;
}

} // namespace

void VTLContentTextFormatList::insertFormat(const VTLContentTextFormatPtr& format)
{
    if (!format)
        return;
    Lock lock(m_lock);
    quint64 spanStart = format->startIdx();
    quint64 spanEnd = format->endIdx();
    editRunsMeeting(format->startIdx(), format->endIdx(), format.get(), [&](RunArray& runs) {
        spanStart = format->startIdx();
        spanEnd = format->endIdx();
        return applyFormatToRuns(runs, format, spanStart, spanEnd);
    });
    noteEditedSpan(spanStart, spanEnd);
}

namespace {

// stripFormat over `runs` (the runs the walk can meet, in list order); false when nothing changed.
bool stripFormatFromRuns(RunArray& runs, const VTLContentTextFormatPtr& format, bool disregardValues,
                         quint64& spanStart, quint64& spanEnd)
{
    const quint64 sStart = format->startIdx();
    const quint64 sEnd = format->endIdx();
    const QVariantMap& sAttributes = format->formatAttributes();
    // The keys of S that C loses: all it has, or (values not disregarded) those of equal value.
    const auto strippedKeys = [&](const VTLContentTextFormat& c) {
        QStringList keys;
        for (auto it = sAttributes.constBegin(); it != sAttributes.constEnd(); ++it) {
            const auto mine = c.formatAttributes().constFind(it.key());
            if (mine != c.formatAttributes().constEnd()
                && (disregardValues || VTLContentTextFormatValuesEqual(mine.value(), it.value())))
                keys.append(it.key());
        }
        return keys;
    };
    OwnedRuns owned;
    bool changed = false;

    // Every run meeting S is visited (not only up to the first one inside it), so the keys leave
    // the whole range.
    walkRunsMeeting(runs, sStart, sEnd, [&](int at, RunArray& queue) {
        const VTLContentTextFormatPtr c = runs.at(at);
        const QStringList keys = strippedKeys(*c);
        if (keys.isEmpty())
            return;
        const quint64 cStart = c->startIdx();
        const quint64 cEnd = c->endIdx();
        changed = true;
        spanStart = qMin(spanStart, cStart);
        spanEnd = qMax(spanEnd, cEnd);
        const QVariantMap rest = withoutKeys(c->formatAttributes(), keys);
        if (cStart >= sStart && cEnd <= sEnd) {
            if (rest.isEmpty())
                runs.removeAt(at);
            else
                owned.mutableAt(runs, at)->setFormatAttributes(rest);
            return;
        }
        // Stripping the paragraph mark itself cuts the paragraph like any run (moving the mark to
        // a run of its own would make another paragraph to strip, for ever).
        if (c->formatIsBlockElement() && !keys.contains(kVTLContentTextFormatParagraphWrapped)) {
            VTLContentTextFormatPtr values = owned.make(cStart, cEnd, onlyKeys(c->formatAttributes(), keys));
            owned.mutableAt(runs, at)->setFormatAttributes(rest);
            runs.insert(at + 1, values);
            queue.append(values);
            return;
        }
        runs.removeAt(at);
        if (cStart < sStart)
            insertSorted(runs, owned.make(cStart, sStart, c->formatAttributes()));
        if (cEnd > sEnd)
            insertSorted(runs, owned.make(sEnd, cEnd, c->formatAttributes()));
        if (!rest.isEmpty())
            insertSorted(runs, owned.make(qMax(cStart, sStart), qMin(cEnd, sEnd), rest));
    });
    return changed;
}

} // namespace

void VTLContentTextFormatList::stripFormat(const VTLContentTextFormatPtr& format, bool disregardValues)
{
    if (!format)
        return;
    Lock lock(m_lock);
    quint64 spanStart = format->startIdx();
    quint64 spanEnd = format->endIdx();
    const bool changed = editRunsMeeting(format->startIdx(), format->endIdx(), nullptr, [&](RunArray& runs) {
        spanStart = format->startIdx();
        spanEnd = format->endIdx();
        return stripFormatFromRuns(runs, format, disregardValues, spanStart, spanEnd);
    });
    if (changed)
        noteEditedSpan(spanStart, spanEnd);
}

template <class Edit>
bool VTLContentTextFormatList::editRunsMeeting(quint64 start, quint64 end, const VTLContentTextFormat* format, Edit edit)
{
    VTLContentTextFormatRunStore& store = runStore();
    const int count = store.size();
    // The walk over [start, end) meets runs starting before its end that reach its start (a long
    // paragraph may start far before); the edit gets them and the runs between them.
    const int until = start < end ? store.lowerBound(end, UINT64_MAX)
                                  : (end == UINT64_MAX ? count : store.lowerBound(end + 1, UINT64_MAX));
    int from = count;
    int to = 0;
    int meeting = 0;
    store.walkReaching(until, start, [&](int at, const VTLContentTextFormatRunStore::Entry& entry) {
        if (!meetsRange(entry.start, entry.end, start, end))
            return;
        from = qMin(from, at);
        to = qMax(to, at + 1);
        ++meeting;
    });
    if (format) {
        const int at = store.lowerBound(format->startIdx(), format->endIdx());
        from = qMin(from, at);
        to = qMax(to, at);
    }
    if (from > to)
        return false;
    if (to - from > 2 * meeting + 32) {
        from = 0;  // far apart (a long paragraph): the edit takes the whole list
        to = count;
    }
    for (;;) {
        RunArray runs = store.runsForEdit(from, to);
        if (!edit(runs))
            return false;
        sortIfNeeded(runs);
        if (runsFitInStore(from, to, runs) || (from == 0 && to == count)) {
            putRunsInStore(from, to, std::move(runs));
            return true;
        }
        widenToFit(&from, &to, runs);
    }
}

// ---------------------------------------------------------------------------------------------
// Merging

VTLContentTextFormatListPtr VTLContentTextFormatList::mergedListWithList(const VTLContentTextFormatList& incoming,
                                                                        const VTLRange& range, qint64 lengthChange,
                                                                        bool overwrite)
{
    // Taken before this list's lock: two lists' locks are never held at once.
    return mergedListWithRuns(incoming.formats(), range, lengthChange, overwrite);
}

VTLContentTextFormatListPtr VTLContentTextFormatList::mergedListWithRuns(FormatArray parsed, const VTLRange& range,
                                                                        qint64 lengthChange, bool overwrite)
{
    struct Entry
    {
        quint64 start;
        QString identifier;
        bool taken;
    };
    FormatArray result;
    QHash<QString, QList<Entry>> duplicates;
    VTLContentTextFormatArraySort(parsed);
    {
        Lock lock(m_lock);
        sortFormatsByStartIndex();

        // A paragraph split in the editor gives two paragraph elements of one identifier; the
        // later ones get new identifiers.
        QHash<QString, int> firstWithIdentifier;
        for (int i = 0; i < parsed.size(); ++i) {
            const QString id = parsed.at(i)->blockIdentifier();
            if (id.isNull())
                continue;
            const auto first = firstWithIdentifier.constFind(id);
            if (first == firstWithIdentifier.constEnd()) {
                firstWithIdentifier.insert(id, i);
                continue;
            }
            QList<Entry>& entries = duplicates[id];
            if (entries.isEmpty())
                entries.append({parsed.at(first.value())->startIdx(), id, false});
            entries.append({parsed.at(i)->startIdx(), VTLRandomizationGloballyUniqueString(), false});
        }

        const quint64 location = quint64(qMax<qint64>(0, range.location));
        const qint64 signedEnd = qint64(location) + qMax<qint64>(0, range.length) + lengthChange;
        const quint64 newEnd = quint64(qMax<qint64>(qint64(location), signedEnd));
        // The parsed paragraph that ends the range: where a paragraph begun inside the range runs on
        // past it, the text after the range has no line feed of its own and belongs to this one
        // (the editor merged the paragraph that ran on into the one before it).
        VTLContentTextFormatPtr lastParsedParagraph;
        for (const VTLContentTextFormatPtr& run : std::as_const(parsed))
            if (run->formatIsBlockElement() && run->endIdx() == newEnd && run->startIdx() < newEnd)
                lastParsedParagraph = run;
        // Whether the text after the range went to that paragraph: then it is no empty one, though
        // the range showed it empty (a new line just before the spaces that end a box).
        bool lastParsedParagraphGoesOn = false;
        for (const VTLContentTextFormatPtr& c : formats()) {
            if (!overwrite || c->startIdx() > newEnd || c->endIdx() < location) {
                result.append(c);
                continue;
            }
            const bool before = c->startIdx() < location;
            const bool after = c->endIdx() > newEnd;
            if (!before && !after)
                continue;  // the parsed runs replace it
            const auto piece = [&](quint64 start, quint64 end) {
                if (start == c->startIdx() && end == c->endIdx())
                    return c;
                return VTLContentTextFormat::createFast(start, end, c->formatAttributes());
            };
            if (before)
                result.append(piece(c->startIdx(), location));
            // A paragraph running on past the range: its text there (no line feed of its own) is
            // the last parsed paragraph's, whichever identifier holds it.
            const bool runsOn = after && c->formatIsBlockElement() && c->startIdx() < newEnd && lastParsedParagraph;
            lastParsedParagraphGoesOn = lastParsedParagraphGoesOn || runsOn;
            if (runsOn && !before && lastParsedParagraph->blockIdentifier() != c->blockIdentifier()) {
                QVariantMap attributes = lastParsedParagraph->formatAttributes();
                attributes.remove(kVTLContentTextFormatParagraphEmpty);
                result.append(VTLContentTextFormat::createFast(newEnd, c->endIdx(), attributes));
            } else if (after) {
                result.append(piece(newEnd, c->endIdx()));
            }
        }
        // A parsed run equal to one already there is not added twice. Equal runs share their
        // range: the list's runs are found by range, and the parsed runs of one range lie side by
        // side (sorted), so only those added since the range began are compared.
        QMultiHash<QPair<quint64, quint64>, int> kept;
        kept.reserve(result.size());
        for (int i = 0; i < result.size(); ++i)
            kept.insert(qMakePair(result.at(i)->startIdx(), result.at(i)->endIdx()), i);
        int rangeAdded = result.size();  // where the runs added of the current range begin
        if (lastParsedParagraphGoesOn && lastParsedParagraph->formatIsEmptyBlockElement()) {
            QVariantMap attributes = lastParsedParagraph->formatAttributes();
            attributes.remove(kVTLContentTextFormatParagraphEmpty);
            const VTLContentTextFormatPtr goesOn =
                VTLContentTextFormat::createFast(lastParsedParagraph->startIdx(), lastParsedParagraph->endIdx(), attributes);
            std::replace(parsed.begin(), parsed.end(), lastParsedParagraph, goesOn);
        }
        for (int i = 0; i < parsed.size(); ++i) {
            const VTLContentTextFormatPtr& run = parsed.at(i);
            if (i == 0 || VTLContentTextFormatListCompareFormats(*parsed.at(i - 1), *run) != 0)
                rangeAdded = result.size();
            bool known = false;
            for (int j = rangeAdded; j < result.size() && !known; ++j)
                known = result.at(j)->isEqual(*run);
            const auto range = qMakePair(run->startIdx(), run->endIdx());
            for (auto it = kept.constFind(range); it != kept.constEnd() && it.key() == range && !known; ++it)
                known = result.at(it.value())->isEqual(*run);
            if (!known)
                result.append(run);
        }
        VTLContentTextFormatArraySort(result);
    }

    for (int i = 0; i < result.size() && !duplicates.isEmpty(); ++i) {
        const QString id = result.at(i)->blockIdentifier();
        auto table = duplicates.find(id);
        if (id.isNull() || table == duplicates.end())
            continue;
        Entry* chosen = nullptr;
        for (Entry& entry : *table) {
            if (entry.start > result.at(i)->startIdx())
                continue;
            chosen = &entry;
            if (!entry.taken)
                break;
        }
        if (!chosen)
            continue;
        chosen->taken = true;
        if (chosen->identifier != id) {
            VTLContentTextFormatPtr renamed = result.at(i)->copy();
            QVariantMap attributes = renamed->formatAttributes();
            attributes.insert(kVTLContentTextFormatParagraphWrapped, chosen->identifier);
            renamed->setFormatAttributes(attributes);
            result[i] = renamed;
        }
    }
    // The split leaves a list without missing faces as it is (sorted already): such a list is
    // collapsed straight from its runs, as create(result) and collapsedList() would give it.
    if (std::none_of(result.cbegin(), result.cend(), [](const VTLContentTextFormatPtr& run) {
            return run->formatAttributes().contains(kVTLContentTextFormatTempMissingFontFace);
        }))
        return collapsedListOfRuns(RunArray(result.cbegin(), result.cend()), true);
    VTLContentTextFormatListPtr merged = create(result);
    merged->splitMissingFontFaceFormatsIfNeeded();
    merged->collapsedList();
    return merged;
}

// ---------------------------------------------------------------------------------------------
// Collapsing

void VTLContentTextFormatList::updateChildren()
{
    // Any change of the children that did not come through the store: the bookkeeping is stale.
    m_collapsed = false;
    m_editedSpans.clear();
    m_storeCurrent = false;
}

bool VTLContentTextFormatList::runsFitInStore(int from, int to, const RunArray& runs) const
{
    if (runs.isEmpty())
        return true;
    const auto compare = [](const VTLContentTextFormatRunStore::Entry& entry, const VTLContentTextFormat& run) {
        if (entry.start != run.startIdx())
            return entry.start < run.startIdx() ? -1 : 1;
        if (entry.end != run.endIdx())
            return entry.end > run.endIdx() ? -1 : 1;
        return 0;
    };
    // Strictly after the entry before (a new run goes before runs of its own range), not after
    // the entry following.
    if (from > 0 && compare(m_store.at(from - 1), *runs.first()) >= 0)
        return false;
    return to >= m_store.size() || compare(m_store.at(to), *runs.last()) >= 0;
}

void VTLContentTextFormatList::widenToFit(int* from, int* to, const RunArray& runs) const
{
    // The store entries between the new runs' places and the window go into the window: the
    // operation is done again over them (a split run's piece may sort after runs it never met).
    const int count = m_store.size();
    const int wideFrom = qMin(*from, m_store.lowerBound(runs.first()->startIdx(), runs.first()->endIdx()));
    const int wideTo = qMax(*to, m_store.lowerBound(runs.last()->startIdx(), runs.last()->endIdx()));
    if (wideFrom == *from && qMin(count, wideTo) == *to) {
        *from = 0;  // cannot happen with a sorted store; the whole list always fits
        *to = count;
        return;
    }
    *from = wideFrom;
    *to = qMin(count, wideTo);
}

void VTLContentTextFormatList::putRunsInStore(int from, int to, RunArray runs)
{
    sortIfNeeded(runs);
    // Only the entries between the unchanged ends are replaced: mostly they lie in one block,
    // which is then changed in place.
    // The store keeps the old runs alive until the replacement below.
    struct Old
    {
        quint64 start;
        quint64 end;
        const VTLContentTextFormat* run;
    };
    QVarLengthArray<Old, 64> old;
    m_store.forEach(from, to, [&](int, quint64 start, quint64 end, const VTLContentTextFormat& run) {
        old.append({start, end, &run});
    });
    const auto same = [](const Old& entry, const VTLContentTextFormatPtr& run) {
        return entry.run == run.get() && entry.start == run->startIdx() && entry.end == run->endIdx();
    };
    int lead = 0;
    while (lead < runs.size() && lead < old.size() && same(old[lead], runs.at(lead)))
        ++lead;
    int trail = 0;
    while (trail < runs.size() - lead && trail < old.size() - lead
           && same(old[old.size() - 1 - trail], runs.at(runs.size() - 1 - trail)))
        ++trail;
    VTLContentTextFormatRunStore::Entries entries;
    entries.reserve(size_t(runs.size() - lead - trail));
    for (int i = lead; i < runs.size() - trail; ++i)
        entries.push_back({runs.at(i)->startIdx(), runs.at(i)->endIdx(), runs.at(i)});
    m_store.replace(from + lead, to - trail, entries);
    runStoreChanged();
}

void VTLContentTextFormatList::noteEditedSpan(quint64 start, quint64 end)
{
    if (m_collapsed)
        addSpan(m_editedSpans, start, end);
}

VTLContentTextFormatList* VTLContentTextFormatList::collapsedList()
{
    Lock lock(m_lock);
    if (m_collapsed && m_editedSpans.isEmpty())
        return this;
    if (m_collapsed) {
        const Spans changed = m_editedSpans;
        collapseRuns(&changed);
    } else {
        collapseRuns(nullptr);
    }
    return this;
}

namespace {

// The collapse over `w` (in list order). With `changedSpans` only the groups reaching them are
// regrouped; `ranOff` tells that a walk reached the end of `w` before it was done, so runs after
// `w` might have taken part. With `ownsRuns` nothing else holds the runs of `w`: they are changed
// in place instead of being copied first.
void collapseWork(RunArray& w, const QList<QPair<quint64, quint64>>* changedSpans, bool* ranOff, bool* ranOffFront,
                  bool ownsRuns = false)
{
    using Spans = QList<QPair<quint64, quint64>>;
    OwnedRuns owned(ownsRuns);
    // Tells what of a member its group's base makes redundant; never leaves this function.
    VTLContentTextFormatPtr probe;  // made when first needed (most collapses never need it)
    RunArray group;  // the members of the base looked at; one buffer serves every base
    // The members' addresses once a group is large (a paragraph of many runs), so that finding
    // whether a run is one stays constant where a walk over the group would be quadratic.
    std::unordered_set<const VTLContentTextFormat*> groupMembers;
    const auto addToGroup = [&group, &groupMembers](const VTLContentTextFormatPtr& run) {
        group.append(run);
        if (!groupMembers.empty())
            groupMembers.insert(run.get());
        else if (group.size() > 128)
            for (const VTLContentTextFormatPtr& member : std::as_const(group))
                groupMembers.insert(member.get());
    };
    const auto inGroup = [&group, &groupMembers](const VTLContentTextFormat* run) {
        if (!groupMembers.empty())
            return groupMembers.count(run) > 0;
        return std::any_of(group.cbegin(), group.cend(), [run](const VTLContentTextFormatPtr& member) { return member.get() == run; });
    };
    // The regrouping's tables keep their buffers from collapse to collapse (one pair a thread; a
    // collapse calls nothing that collapses).
    thread_local const VTLContentTextFormatListScratchDictionaryRef entries = VTLContentTextFormatListOptimizeCreateScratchDictionaryRef();
    thread_local const VTLContentTextFormatListReduceDictionaryRef rangeTable = VTLContentTextFormatListOptimizeCreateReduceDictionaryRef();
    // A partial collapse regroups only the groups whose runs reach the window; the window grows
    // over every group it regroups, since those runs are new.
    bool changed = changedSpans != nullptr;
    Spans window = changed ? *changedSpans : Spans();
    int revisits = 0;
    bool stopped = false;
    // Where the pass changed runs. A base after the change was visited after it; the runs the change
    // made are regrouped (no two of them join). So what a next pass can join is a run before the
    // change with one of its runs: a base reaching the start of the change.
    Spans passSpans;

    // One pass joins what its base meets; a run it passed may only meet a run made later in the
    // pass (a regrouped group hands a value out of a paragraph to a run touching an earlier one).
    // Passes repeat until one changes nothing: that fixed point is the collapsed form, whichever
    // runs a collapse started from, so collapsing again changes nothing and a partial collapse,
    // whose window keeps every group it changed, ends where a full one does. A later pass is a
    // partial one over the starts of the changes of the pass before.
    for (int pass = 0; pass < kCollapsePasses; ++pass) {
        if (pass > 0) {
            if (passSpans.isEmpty())
                break;
            changed = true;
            window = passSpans;
            passSpans.clear();
        }
        stopped = false;
        revisits = 0;
        int j = 0;
        while (j < w.size()) {
            // Raw pointers into `w` (whose shared pointers keep the runs) save the reference count
            // traffic of copies; each is read again from `w` after `w` changes at its place.
            const VTLContentTextFormat* k = w.at(j).get();
            if (k->startIdx() > k->endIdx() || k->formatAttributes().isEmpty()) {
                addSpan(passSpans, qMin(k->startIdx(), k->endIdx()), qMin(k->startIdx(), k->endIdx()));
                w.removeAt(j);
                continue;
            }
            if (k->startIdx() == k->endIdx() && !k->formatAllowsZeroLength()) {
                // Its attributes go to an empty paragraph ending where it stands, when one takes them.
                for (int p = 0; p < w.size(); ++p) {
                    const VTLContentTextFormatPtr& paragraph = w.at(p);
                    if (p == j || !paragraph->formatIsEmptyBlockElement() || paragraph->endIdx() != k->startIdx())
                        continue;
                    if (k->canMergeWithFormat(*paragraph)) {
                        addSpan(passSpans, paragraph->startIdx(), paragraph->endIdx());
                        owned.mutableAt(w, p)->mergeWithFormat(*k);
                        break;
                    }
                    if (paragraph->startIdx() >= k->startIdx())
                        break;
                }
                addSpan(passSpans, k->startIdx(), k->startIdx());
                w.removeAt(j);
                continue;
            }
            if (changed) {
                if (window.isEmpty() || k->startIdx() > window.last().second) {
                    stopped = true;
                    break;  // every later group lies beyond the changed runs
                }
                // How far the group of K can reach: through the runs that may join it. A paragraph of
                // another identifier never joins (touching paragraphs would chain through the text);
                // K takes identifiers only from runs of its own range. K meeting the spans itself
                // settles it.
                if (!spansMeet(window, k->startIdx(), k->endIdx())) {
                    quint64 reach = k->endIdx();
                    // The identifiers stay in the runs of `w`, which this walk does not change.
                    QVarLengthArray<const QString*, 4> identifiers{&k->blockIdentifier()};
                    const auto known = [&identifiers](const QString& id) {
                        return std::any_of(identifiers.begin(), identifiers.end(), [&id](const QString* other) { return *other == id; });
                    };
                    int m = j + 1;
                    for (; m < w.size() && w.at(m)->startIdx() <= reach; ++m) {
                        const VTLContentTextFormat& member = *w.at(m);
                        const QString& id = member.blockIdentifier();
                        if (member.startIdx() == k->startIdx() && member.endIdx() == k->endIdx())
                            identifiers.append(&id);
                        else if (!id.isNull() && !known(id))
                            continue;
                        reach = qMax(reach, member.endIdx());
                    }
                    if (m == w.size())
                        *ranOff = true;
                    if (!spansMeet(window, k->startIdx(), reach)) {
                        ++j;
                        continue;
                    }
                }
            }

            group.clear();
            if (!groupMembers.empty())
                groupMembers.clear();  // (clearing an emptied set would still wipe all its buckets)
            bool touched = false;  // the visit changed a run
            const quint64 groupStart = k->startIdx();
            quint64 groupEnd = k->endIdx();
            VTLContentTextFormatPtr last = w.at(j);
            int m = j + 1;
            while (m < w.size()) {
                VTLContentTextFormat* member = w.at(m).get();
                k = w.at(j).get();
                if (member->startIdx() > last->endIdx() && member->startIdx() > k->endIdx())
                    break;
                if (k->startIdx() <= member->startIdx() && k->endIdx() >= member->endIdx()
                    && member->hasFormatAttributesRedundantWithFormat(*k)) {
                    if (!probe)
                        probe = VTLContentTextFormat::createFast();
                    probe->setStartIdx(member->startIdx());
                    probe->setEndIdx(member->endIdx());
                    probe->setFormatAttributes(member->formatAttributes());
                    if (probe->removeFormatAttributesRedundantWithFormat(*k) > 0) {
                        if (probe->formatAttributes().isEmpty()) {
                            w.removeAt(m);
                    touched = true;
                            continue;
                        }
                        member = owned.mutableAt(w, m).get();
                        touched = true;
                        member->setFormatAttributes(probe->formatAttributes());
                    }
                }
                // Runs of one range combine whichever of them stands first (equal ranges have no
                // order), so a paragraph and a character run of its range do not stay apart.
                if (member->startIdx() == k->startIdx() && member->endIdx() == k->endIdx()
                    && !member->canMergeWithFormat(*k) && k->canMergeWithFormat(*member)) {
                    owned.mutableAt(w, j)->mergeWithFormat(*member);
                    touched = true;
                    w.removeAt(m);
                    touched = true;
                    continue;
                }
                if (!member->canMergeWithFormat(*k)) {
                    ++m;
                    continue;
                }
                if (k->formatIsContiguousBlockElementWithSuccessorFormat(*member)) {
                    VTLContentTextFormatPtr difference = k->differenceFormatFromFormat(w.at(m));
                    VTLContentTextFormatPtr base = owned.mutableAt(w, j);
                    touched = true;
                    base->setEndIdx(qMax(base->endIdx(), member->endIdx()));
                    if (difference->formatAttributes().isEmpty()) {
                        w.removeAt(m);
                    touched = true;
                        continue;
                    }
                    w[m] = difference;
                    addToGroup(difference);
                    last = difference;
                    ++m;
                    continue;
                }
                if (member->startIdx() <= k->endIdx()
                    && member->hasAttributesEqualTo(*k)) {
                    VTLContentTextFormatPtr base = owned.mutableAt(w, j);
                    touched = true;
                    base->setEndIdx(qMax(base->endIdx(), member->endIdx()));
                    w.removeAt(m);
                    touched = true;
                    continue;
                }
                if (member->startIdx() == k->startIdx() && member->endIdx() == k->endIdx()) {
                    owned.mutableAt(w, j)->mergeWithFormat(*member);
                    touched = true;
                    w.removeAt(m);
                    touched = true;
                    continue;
                }
                // A run the work array holds twice joins the group once.
                if (!inGroup(w.at(m).get()))
                    addToGroup(w.at(m));
                last = w.at(m);
                ++m;
            }
            if (m >= w.size())
                *ranOff = true;
            k = w.at(j).get();
            if (touched)
                addSpan(passSpans, groupStart, groupStart);
            if (group.isEmpty()) {
                if (changed && touched) {
                    addSpan(window, k->startIdx(), k->endIdx());
                    if (k->startIdx() <= w.first()->startIdx())
                        *ranOffFront = true;
                }
                ++j;
                revisits = 0;
                continue;
            }
            group.prepend(w.at(j));
            const int membersAfterVisit = group.size();
            const int groupFrom = j;
            const auto removeFromWork = [&w, groupFrom](auto first, auto last) {
                removeRunsFromWork(w, groupFrom, first, last);
            };
            // Runs of one range become one run carrying all their attributes (later ones win).
            for (bool found = true; found && group.size() > 1;) {
                found = false;
                for (int g = 0; g + 1 < group.size(); ++g) {
                    if (group.at(g)->startIdx() != group.at(g + 1)->startIdx()
                        || group.at(g)->endIdx() != group.at(g + 1)->endIdx())
                        continue;
                    int until = g + 1;
                    while (until + 1 < group.size() && group.at(until + 1)->startIdx() == group.at(g)->startIdx()
                           && group.at(until + 1)->endIdx() == group.at(g)->endIdx())
                        ++until;
                    VTLContentTextFormatPtr combined = owned.make(group.at(g)->startIdx(), group.at(g)->endIdx(),
                                                                  group.at(g)->formatAttributes());
                    for (int n = g + 1; n <= until; ++n)
                        combined->mergeWithFormat(*group.at(n));
                    if (combined->formatAttributes().contains(kVTLContentTextFormatTempFaceUnrelatedToBox)
                        && combined->formatAttributes().contains(kVTLContentTextFormatTempMissingFontFace)) {
                        QVariantMap attributes = combined->formatAttributes();
                        attributes.remove(kVTLContentTextFormatTempMissingFontFace);
                        combined->setFormatAttributes(attributes);
                    }
                    removeFromWork(group.begin() + g, group.begin() + until + 1);
                    group.erase(group.begin() + g, group.begin() + until + 1);
                    group.append(combined);
                    insertSorted(w, combined);
                    found = true;
                    touched = true;
                    break;
                }
            }
            VTLContentTextFormatArraySort(group);
            for (const VTLContentTextFormatPtr& run : std::as_const(group))
                groupEnd = qMax(groupEnd, run->endIdx());
            if (!touched && VTLContentTextFormatListOptimizeFormatsAreRegrouped(group, entries.get(), rangeTable.get())) {
                // Already in regrouped form: the runs stay, and the window does not grow over them
                // (touching paragraphs would otherwise carry it through the whole text).
                ++j;
                revisits = 0;
                continue;
            }
            const RunArray regrouped =
                VTLContentTextFormatListOptimizeFormatsWithReusableDictionaries(group, entries.get(), rangeTable.get());
            removeFromWork(group.cbegin(), group.cend());
            for (const VTLContentTextFormatPtr& run : regrouped) {
                insertSorted(w, run);
                groupEnd = qMax(groupEnd, run->endIdx());
            }
            addSpan(passSpans, groupStart, groupStart);
            if (changed) {
                addSpan(window, groupStart, groupEnd);
                if (groupStart <= w.first()->startIdx())
                    *ranOffFront = true;
            }
            // A group that changed size is looked at again from the same place; the bound keeps a
            // pathological list from circling.
            if (regrouped.size() != membersAfterVisit && ++revisits < 16)
                continue;
            revisits = 0;
            ++j;
        }
    }
    if (changed && !stopped)
        *ranOff = true;
}

} // namespace

VTLContentTextFormatListPtr VTLContentTextFormatList::collapsedListOfRuns(RunArray runs, bool runsShared)
{
    runs.erase(std::remove(runs.begin(), runs.end(), nullptr), runs.end());
    // What a full collapse of a new list does: its store holds the runs in list order, one
    // collapse works over all of them and the store takes the result.
    VTLContentTextFormatArraySort(runs);
    bool ranOff = false;
    bool ranOffFront = false;
    collapseWork(runs, nullptr, &ranOff, &ranOffFront, !runsShared);
    sortIfNeeded(runs);
    VTLContentTextFormatListPtr list = create();
    Lock lock(list->m_lock);
    VTLContentTextFormatRunStore::Entries entries;
    entries.reserve(runs.size());
    for (VTLContentTextFormatPtr& run : runs)
        entries.push_back({run->startIdx(), run->endIdx(), std::move(run)});
    list->m_store.replace(0, 0, entries);
    list->m_storeCurrent = true;
    list->runStoreChanged();
    list->m_collapsed = true;
    return list;
}

void VTLContentTextFormatList::collapseRuns(const Spans* changedSpans)
{
    VTLContentTextFormatRunStore& store = runStore();
    if (!changedSpans) {
        collapseStoreRange(0, store.size(), nullptr);
    } else {
        // Spans far apart are collapsed apart (from the last, so the earlier positions hold); spans
        // whose runs overlap go together.
        const auto rangeOf = [&](const Spans& spans) {
            // The groups that can reach the spans start at runs reaching them through character
            // runs (paragraphs of other identifiers never join a group): walking back, a run
            // takes part when it reaches the frontier, and a character run or a paragraph with a
            // value to hand out moves the frontier back to its start.
            const quint64 windowStart = spans.first().first;
            const quint64 windowEnd = spans.last().second;
            int from = store.lowerBound(windowStart, UINT64_MAX);
            quint64 frontier = windowStart;
            store.reverseWalkReaching(from, windowStart, [&](int at, const VTLContentTextFormatRunStore::Entry& entry) {
                from = at;
                if (mayLeaveAValue(*entry.run))
                    frontier = qMin(frontier, qMin(entry.start, entry.end));
                return frontier;
            });
            // Forward, the groups take the runs starting before the runs taking part end (a
            // longer reach shows as a walk running off the end, which looks again with more).
            const int count = store.size();
            const int windowTo = windowEnd == UINT64_MAX ? count : store.lowerBound(windowEnd + 1, UINT64_MAX);
            // A regrouped group widens the window to its end, where the next paragraph starts:
            // that one is looked at too.
            int to = windowTo;
            quint64 reach = windowEnd;
            for (int round = 0, reached = from; round < 2 && to < count; ++round) {
                store.forEach(reached, to, [&](int, quint64 start, quint64 end, const VTLContentTextFormat&) {
                    reach = qMax(reach, qMax(start, end));
                });
                reached = to;
                to = reach == UINT64_MAX ? count : store.lowerBound(reach + 1, UINT64_MAX);
            }
            // A regrouped group starting at the window's first run may hand a value to a run
            // touching it from before, and the group of the window's last base may reach past
            // it; either makes the collapse look again with more runs. One run before the window
            // and five after save that second look in most cases.
            return QPair<int, int>(qMax(0, from - 1), qMin(count, to + 5));
        };
        Spans remaining = *changedSpans;
        while (!remaining.isEmpty()) {
            Spans cluster{remaining.takeLast()};
            QPair<int, int> range = rangeOf(cluster);
            while (!remaining.isEmpty() && rangeOf({remaining.last()}).second >= range.first) {
                cluster.prepend(remaining.takeLast());
                range = rangeOf(cluster);
            }
            collapseStoreRange(range.first, range.second, &cluster);
        }
    }
    m_collapsed = true;
    m_editedSpans.clear();
}

void VTLContentTextFormatList::collapseStoreRange(int from, int to, const Spans* changedSpans)
{
    VTLContentTextFormatRunStore& store = m_store;
    const int count = store.size();
    for (;;) {
        // Room for the runs a regrouping adds, so that the first of them does not move the array.
        bool madeRuns = false;
        RunArray w = store.runsForEdit(from, to, &madeRuns, 16);
        // What the store handed out, to tell whether the collapse changed anything. The store holds
        // its runs through the collapse (it changes only afterwards), so their addresses tell them
        // apart; runs made for the collapse alone are held here too.
        QVarLengthArray<const VTLContentTextFormat*, 64> before;
        for (const VTLContentTextFormatPtr& run : std::as_const(w))
            before.append(run.get());
        const RunArray made = madeRuns ? w : RunArray();
        sortIfNeeded(w);
        bool ranOff = false;
        bool ranOffFront = false;
        collapseWork(w, changedSpans, &ranOff, &ranOffFront);
        if ((ranOff && to < count) || (ranOffFront && from > 0)) {
            // the groups reach further: look again with more
            const int more = qMax(8, (to - from) / 2);
            if (ranOff)
                to = qMin(count, to + more);
            if (ranOffFront)
                from = qMax(0, from - more);
            continue;
        }
        const bool unchanged = w.size() == before.size()
                               && std::equal(w.begin(), w.end(), before.begin(),
                                             [](const VTLContentTextFormatPtr& run, const VTLContentTextFormat* was) {
                                                 return run.get() == was;
                                             });
        if (!unchanged) {
            sortIfNeeded(w);
            if (!runsFitInStore(from, to, w) && !(from == 0 && to == count)) {
                widenToFit(&from, &to, w);
                continue;
            }
            putRunsInStore(from, to, std::move(w));
        }
        return;
    }
}
