#include "text/VTLContentTextFormatListOptimize.h"

#include "text/VTLContentTextFormatArray.h"
#include "text/VTLContentTextFormatKeys.h"

#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

struct Span
{
    quint64 start;
    quint64 end;
    bool operator==(const Span& other) const { return start == other.start && end == other.end; }
};

struct SpanHash
{
    size_t operator()(const Span& span) const { return qHash(span.start) ^ (qHash(span.end) * 0x9E3779B97F4A7C15ull); }
};

struct Entry
{
    QString key;
    QVariant value;
    bool faceUnrelatedToBox = false;
    bool inheritsBoxTraits = false;
    size_t hash = 0;  // of key and value (VTLContentTextFormatAttributeHash), as the run keeps it
};

// The table looks entries up through a pointer to a probe or to its own copy.
struct EntryRef
{
    const Entry* entry;
};

struct EntryRefHash
{
    size_t operator()(const EntryRef& ref) const { return ref.entry->hash; }
};

// Up to this many values or ranges a table is searched by a walk, beyond it by a hash index.
constexpr size_t kLinearLookups = 32;

struct EntryRefEqual
{
    bool operator()(const EntryRef& a, const EntryRef& b) const
    {
        return a.entry->key == b.entry->key && VTLContentTextFormatValuesEqual(a.entry->value, b.entry->value);
    }
};

} // namespace

class VTLContentTextFormatListScratchDictionary
{
public:
    struct Slot
    {
        Entry entry;
        std::vector<Span> spans;
    };

    void clear()
    {
        // Slots and their span buffers stay allocated for the next group.
        m_index.clear();
        m_indexed = false;
        for (size_t i = 0; i < m_used; ++i)
            m_slots[i].spans.clear();
        m_used = 0;
    }

    std::vector<Span>& spansFor(const Entry& probe)
    {
        // Most groups hold a few distinct values: those are found by a walk over the slots (hash
        // first), and the hash index (which allocates a node per value) is made only for more.
        if (m_indexed) {
            const auto found = m_index.find(EntryRef{&probe});
            if (found != m_index.end())
                return m_slots[found->second].spans;
        } else {
            for (size_t i = 0; i < m_used; ++i) {
                if (m_slots[i].entry.hash == probe.hash && EntryRefEqual()(EntryRef{&m_slots[i].entry}, EntryRef{&probe}))
                    return m_slots[i].spans;
            }
        }
        if (m_used == m_slots.size())
            m_slots.emplace_back();
        Slot& slot = m_slots[m_used];
        slot.entry = probe;
        ++m_used;
        // The slots may move as the vector grows, so the index is rebuilt over stable storage.
        if (m_indexed && m_slots.capacity() == m_indexedCapacity)
            m_index.emplace(EntryRef{&slot.entry}, m_used - 1);
        else if (m_indexed || m_used > kLinearLookups)
            reindex();
        return slot.spans;
    }

    size_t size() const { return m_used; }
    const Slot& at(size_t i) const { return m_slots[i]; }

private:
    void reindex()
    {
        m_index.clear();
        for (size_t i = 0; i < m_used; ++i)
            m_index.emplace(EntryRef{&m_slots[i].entry}, i);
        m_indexedCapacity = m_slots.capacity();
        m_indexed = true;
    }

    std::vector<Slot> m_slots;
    size_t m_used = 0;
    bool m_indexed = false;
    size_t m_indexedCapacity = 0;
    std::unordered_map<EntryRef, size_t, EntryRefHash, EntryRefEqual> m_index;
};

class VTLContentTextFormatListReduceDictionary
{
public:
    std::unordered_map<Span, int, SpanHash> runs;  // range -> position in the pending output
};

void VTLContentTextFormatListScratchDictionaryDeleter::operator()(VTLContentTextFormatListScratchDictionary* table) const
{
    delete table;
}

void VTLContentTextFormatListReduceDictionaryDeleter::operator()(VTLContentTextFormatListReduceDictionary* table) const
{
    delete table;
}

VTLContentTextFormatListScratchDictionaryRef VTLContentTextFormatListOptimizeCreateScratchDictionaryRef()
{
    return VTLContentTextFormatListScratchDictionaryRef(new VTLContentTextFormatListScratchDictionary);
}

VTLContentTextFormatListReduceDictionaryRef VTLContentTextFormatListOptimizeCreateReduceDictionaryRef()
{
    return VTLContentTextFormatListReduceDictionaryRef(new VTLContentTextFormatListReduceDictionary);
}

namespace {

// A range of the regrouped form and the entries stated over it (their dictionary is made only
// for a range that needs a new run).
struct Pending
{
    Span span;
    QVarLengthArray<int, 4> entries;  // in the entry table, in the order they are applied
    bool faceFlags = false;           // an entry adds a face flag
};

QVariantMap attributesOf(const Pending& pending, const VTLContentTextFormatListScratchDictionary& entries)
{
    QVariantMap attributes;
    for (const int e : pending.entries) {
        const auto& slot = entries.at(size_t(e));
        attributes.insert(slot.entry.key, slot.entry.value);
        if (slot.entry.key == kVTLContentTextFormatFontFace) {
            if (slot.entry.faceUnrelatedToBox)
                attributes.insert(kVTLContentTextFormatTempFaceUnrelatedToBox, true);
            if (slot.entry.inheritsBoxTraits)
                attributes.insert(kVTLContentTextFormatTempInheritBoxFontTraits, true);
        }
    }
    return attributes;
}

// Whether `run` carries exactly the attributes of `pending` (without making them in most cases).
bool carriesAttributesOf(const VTLContentTextFormat& run, const Pending& pending,
                         const VTLContentTextFormatListScratchDictionary& entries)
{
    if (pending.faceFlags || run.hasFontFaceFlags())
        return VTLContentTextFormatAttributesEqual(run.formatAttributes(), attributesOf(pending, entries));
    // Entries are distinct (key, value) pairs: with as many keys as entries, each entry must match.
    const QVariantMap& attributes = run.formatAttributes();
    if (attributes.size() != pending.entries.size())
        return false;
    for (const int e : pending.entries) {
        const auto& slot = entries.at(size_t(e));
        const auto found = attributes.constFind(slot.entry.key);
        if (found == attributes.constEnd() || !VTLContentTextFormatValuesEqual(found.value(), slot.entry.value))
            return false;
    }
    return true;
}

// The range table over `pending` (a few ranges are found without it).
void indexRanges(const std::vector<Pending>& pending, VTLContentTextFormatListReduceDictionary* ranges)
{
    for (size_t i = 0; i < pending.size(); ++i)
        ranges->runs.emplace(pending[i].span, int(i));
}

// The regrouped form as ranges and attributes, in the order the entry table found them. The
// range table is filled only for many ranges.
std::vector<Pending> regroup(const VTLContentTextFormatRunArray& formats, VTLContentTextFormatListScratchDictionary* entries,
                             VTLContentTextFormatListReduceDictionary* ranges)
{
    entries->clear();
    ranges->runs.clear();

    // 1. Every value's ranges, touching ranges joined.
    Entry probe;
    for (const VTLContentTextFormatPtr& run : formats) {
        if (!run)
            continue;
        const QVariantMap& attributes = run->formatAttributes();
        const bool flags = run->hasFontFaceFlags();
        probe.faceUnrelatedToBox = flags && VTLContentTextFormatValueIsTrue(attributes.value(kVTLContentTextFormatTempFaceUnrelatedToBox));
        probe.inheritsBoxTraits = flags && VTLContentTextFormatValueIsTrue(attributes.value(kVTLContentTextFormatTempInheritBoxFontTraits));
        int a = 0;
        for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it, ++a) {
            if (flags && (it.key() == kVTLContentTextFormatTempFaceUnrelatedToBox || it.key() == kVTLContentTextFormatTempInheritBoxFontTraits))
                continue;
            probe.key = it.key();
            probe.value = it.value();
            probe.hash = run->attributeHashes()[a];
            std::vector<Span>& spans = entries->spansFor(probe);
            if (!spans.empty() && spans.back().end == run->startIdx())
                spans.back().end = qMax(spans.back().end, run->endIdx());
            else
                spans.push_back(Span{run->startIdx(), run->endIdx()});
        }
    }

    // 2. One run per distinct range, holding every value stated over it.
    std::vector<Pending> pending;
    const auto rangeFor = [&](const Span& span) -> Pending& {
        if (ranges->runs.empty()) {
            for (Pending& range : pending) {
                if (range.span == span)
                    return range;
            }
            if (pending.size() < kLinearLookups) {
                pending.push_back(Pending{span, {}, false});
                return pending.back();
            }
            indexRanges(pending, ranges);
        }
        auto [found, added] = ranges->runs.emplace(span, int(pending.size()));
        if (added)
            pending.push_back(Pending{span, {}, false});
        return pending[size_t(found->second)];
    };
    for (size_t e = 0; e < entries->size(); ++e) {
        const auto& slot = entries->at(e);
        for (const Span& span : slot.spans) {
            Pending& range = rangeFor(span);
            range.entries.append(int(e));
            range.faceFlags = range.faceFlags
                              || (slot.entry.key == kVTLContentTextFormatFontFace
                                  && (slot.entry.faceUnrelatedToBox || slot.entry.inheritsBoxTraits));
        }
    }
    return pending;
}

} // namespace

VTLContentTextFormatRunArray VTLContentTextFormatListOptimizeFormatsWithReusableDictionaries(
    const VTLContentTextFormatRunArray& formats, VTLContentTextFormatListScratchDictionary* entries,
    VTLContentTextFormatListReduceDictionary* ranges)
{
    if (!entries || formats.isEmpty())
        return formats;
    VTLContentTextFormatListReduceDictionaryRef ownRanges;
    if (!ranges) {
        ownRanges = VTLContentTextFormatListOptimizeCreateReduceDictionaryRef();
        ranges = ownRanges.get();
    }
    const std::vector<Pending> pending = regroup(formats, entries, ranges);
    // Most runs of a regrouped group come out as they went in (one value joined its neighbour);
    // those are handed back as they are instead of as new runs.
    // The given run of a range is found by binary search in list order (a collapse gives its
    // groups sorted), else by a walk.
    const bool sorted = std::all_of(formats.begin(), formats.end(), [](const VTLContentTextFormatPtr& run) { return bool(run); })
                        && std::is_sorted(formats.begin(), formats.end(), VTLContentTextFormatListCFComparatorToSortFormatsByStartIndex);
    const auto before = [](const VTLContentTextFormatPtr& run, const Span& span) {
        return run->startIdx() != span.start ? run->startIdx() < span.start : run->endIdx() > span.end;
    };
    VTLContentTextFormatRunArray result;
    result.reserve(int(pending.size()));
    for (const Pending& p : pending) {
        VTLContentTextFormatPtr same;
        auto it = sorted ? std::lower_bound(formats.begin(), formats.end(), p.span, before) : formats.begin();
        for (; it != formats.end() && !same; ++it) {
            const VTLContentTextFormatPtr& run = *it;
            if (sorted && (run->startIdx() != p.span.start || run->endIdx() != p.span.end))
                break;
            if (run && run->startIdx() == p.span.start && run->endIdx() == p.span.end
                && carriesAttributesOf(*run, p, *entries))
                same = run;
        }
        result.append(same ? same : VTLContentTextFormat::createFast(p.span.start, p.span.end, attributesOf(p, *entries)));
    }
    VTLContentTextFormatArraySort(result);
    return result;
}

bool VTLContentTextFormatListOptimizeFormatsAreRegrouped(const VTLContentTextFormatRunArray& formats,
                                                         VTLContentTextFormatListScratchDictionary* entries,
                                                         VTLContentTextFormatListReduceDictionary* ranges)
{
    if (!entries || !ranges || formats.isEmpty())
        return formats.isEmpty();
    // Without the face flags (which regrouping moves), the runs are their regrouped form exactly
    // when no two have one range, none is empty and no value runs on from one run into a run
    // starting where it ends (regrouping would join those stretches): checked without tables.
    bool flags = false;
    for (const VTLContentTextFormatPtr& run : formats) {
        if (!run || run->hasFontFaceFlags()) {
            flags = true;
            break;
        }
    }
    if (!flags) {
        struct Stretch
        {
            size_t hash;  // of key and value: most stretches are told apart without comparing values
            const QString* key;  // in the runs' dictionaries, which outlive the check
            const QVariant* value;
            quint64 end;
        };
        QVarLengthArray<Stretch, 64> stretches;
        // In list order (as a collapse asks) runs of one range stand side by side.
        const bool sorted = std::is_sorted(formats.begin(), formats.end(), VTLContentTextFormatListCFComparatorToSortFormatsByStartIndex);
        for (int i = 0; i < formats.size(); ++i) {
            const VTLContentTextFormat& run = *formats.at(i);
            const QVarLengthArray<size_t, 4>& hashes = run.attributeHashes();  // one per attribute
            if (hashes.isEmpty())
                return false;
            for (int other = sorted ? qMax(0, i - 1) : 0; other < i; ++other) {
                if (formats.at(other)->startIdx() == run.startIdx() && formats.at(other)->endIdx() == run.endIdx())
                    return false;
            }
            for (int a = 0; a < hashes.size(); ++a) {
                // The last stretch of this value is the one regrouping would extend.
                const size_t hash = hashes[a];
                auto last = stretches.rend();
                for (auto s = stretches.rbegin(); s != stretches.rend(); ++s) {
                    if (s->hash == hash && *s->key == run.attributeKeyAt(a)
                        && VTLContentTextFormatValuesEqual(*s->value, run.attributeValueAt(a))) {
                        last = s;
                        break;
                    }
                }
                if (last != stretches.rend()) {
                    if (last->end == run.startIdx())
                        return false;
                    last->end = run.endIdx();
                } else {
                    stretches.push_back({hash, &run.attributeKeyAt(a), &run.attributeValueAt(a), run.endIdx()});
                }
            }
        }
        return true;
    }
    const std::vector<Pending> pending = regroup(formats, entries, ranges);
    if (int(pending.size()) != formats.size())
        return false;
    if (ranges->runs.empty())
        indexRanges(pending, ranges);
    // Regrouped ranges are distinct: runs of one range are not in that form, and otherwise each
    // run has one partner of its range at most.
    QSet<QPair<quint64, quint64>> seen;
    for (const VTLContentTextFormatPtr& run : formats) {
        if (!run)
            return false;
        if (seen.contains({run->startIdx(), run->endIdx()}))
            return false;
        seen.insert({run->startIdx(), run->endIdx()});
        const auto found = ranges->runs.find(Span{run->startIdx(), run->endIdx()});
        if (found == ranges->runs.end()
            || !VTLContentTextFormatAttributesEqual(attributesOf(pending[size_t(found->second)], *entries), run->formatAttributes()))
            return false;
    }
    return true;
}

VTLContentTextFormatRunArray VTLContentTextFormatListOptimizeFormats(const VTLContentTextFormatRunArray& formats)
{
    const VTLContentTextFormatListScratchDictionaryRef entries = VTLContentTextFormatListOptimizeCreateScratchDictionaryRef();
    const VTLContentTextFormatListReduceDictionaryRef ranges = VTLContentTextFormatListOptimizeCreateReduceDictionaryRef();
    return VTLContentTextFormatListOptimizeFormatsWithReusableDictionaries(formats, entries.get(), ranges.get());
}

QList<VTLContentTextFormatPtr> VTLContentTextFormatListOptimizeFormats(const QList<VTLContentTextFormatPtr>& formats)
{
    const VTLContentTextFormatRunArray regrouped =
        VTLContentTextFormatListOptimizeFormats(VTLContentTextFormatRunArray(formats.begin(), formats.end()));
    return QList<VTLContentTextFormatPtr>(regrouped.begin(), regrouped.end());
}

QString VTLContentTextFormatListScratchDictionaryDescription(const VTLContentTextFormatListScratchDictionary& entries)
{
    QString text;
    for (size_t e = 0; e < entries.size(); ++e) {
        const auto& slot = entries.at(e);
        text += QStringLiteral("[%1 -> %2] ").arg(slot.entry.key, slot.entry.value.toString());
        for (const Span& span : slot.spans)
            text += QStringLiteral("(%1, %2) ").arg(span.start).arg(span.end);
        text += QLatin1Char('\n');
    }
    return text;
}
