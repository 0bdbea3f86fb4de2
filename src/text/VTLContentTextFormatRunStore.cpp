#include "text/VTLContentTextFormatRunStore.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

std::atomic<int> gBlockCapacity{64};

// Guards the facades kept with blocks: a block may be shared by lists of several threads.
std::mutex& facadeMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool entryLess(quint64 aStart, quint64 aEnd, quint64 bStart, quint64 bEnd)
{
    return aStart != bStart ? aStart < bStart : aEnd > bEnd;
}

} // namespace

int VTLContentTextFormatRunStore::blockCapacity() { return gBlockCapacity.load(std::memory_order_relaxed); }

void VTLContentTextFormatRunStore::setBlockCapacityForTesting(int capacity) { gBlockCapacity = qMax(2, capacity); }

VTLContentTextFormatRunStore::Block& VTLContentTextFormatRunStore::makeAbsolute(Slot& slot)
{
    // Blocks are made non-const; only one that this store alone holds is handed here.
    auto& block = const_cast<Block&>(*slot.block);
    if (slot.offset != 0) {
        for (Entry& entry : block.entries) {
            entry.start += quint64(slot.offset);
            entry.end += quint64(slot.offset);
        }
        block.low += quint64(slot.offset);
        block.high += quint64(slot.offset);
        slot.offset = 0;
    }
    return block;
}

bool VTLContentTextFormatRunStore::Block::holdsBound(const Entry& entry) const
{
    return qMin(entry.start, entry.end) <= low || qMax(entry.start, entry.end) >= high;
}

void VTLContentTextFormatRunStore::Block::widen(const Entry& entry)
{
    low = qMin(low, qMin(entry.start, entry.end));
    high = qMax(high, qMax(entry.start, entry.end));
}

void VTLContentTextFormatRunStore::Block::findBounds()
{
    // Every keystroke makes one block again: the bounds are kept in locals, which the compiler
    // keeps in registers (and may vectorise) where the members would be written back per entry.
    quint64 lowest = UINT64_MAX;
    quint64 highest = 0;
    for (const Entry& entry : entries) {
        lowest = qMin(lowest, qMin(entry.start, entry.end));
        highest = qMax(highest, qMax(entry.start, entry.end));
    }
    low = lowest;
    high = highest;
}

std::shared_ptr<const VTLContentTextFormatRunStore::Block> VTLContentTextFormatRunStore::makeBlock(Entries entries)
{
    auto block = std::make_shared<Block>();
    block->entries = std::move(entries);
    block->findBounds();
    return block;
}

void VTLContentTextFormatRunStore::assign(const FormatArray& runs)
{
    Entries entries;
    entries.reserve(size_t(runs.size()));
    for (const VTLContentTextFormatPtr& run : runs)
        entries.push_back({run->startIdx(), run->endIdx(), run});
    assignEntries(std::move(entries));
}

void VTLContentTextFormatRunStore::assignEntries(Entries entries)
{
    m_slots.clear();
    m_size = int(entries.size());
    const size_t capacity = size_t(blockCapacity());
    for (size_t from = 0; from < entries.size(); from += capacity) {
        const size_t to = qMin(entries.size(), from + capacity);
        m_slots.push_back({makeBlock(Entries(entries.begin() + from, entries.begin() + to)), 0});
    }
    renumberSlots(0);
}

void VTLContentTextFormatRunStore::renumberSlots(size_t from)
{
    int first = from > 0 && from <= m_slots.size() ? m_slots[from - 1].first + m_slots[from - 1].count() : 0;
    for (size_t s = from; s < m_slots.size(); ++s) {
        m_slots[s].first = first;
        first += m_slots[s].count();
    }
}

int VTLContentTextFormatRunStore::slotOf(int index, int* first) const
{
    if (m_slots.empty()) {
        *first = 0;
        return -1;
    }
    // The last slot starting at or before `index` (the last slot for the end).
    const auto after = std::upper_bound(m_slots.begin() + 1, m_slots.end(), index,
                                        [](int wanted, const Slot& slot) { return wanted < slot.first; });
    const int s = int(after - m_slots.begin()) - 1;
    *first = m_slots[size_t(s)].first;
    return s;
}

VTLContentTextFormatRunStore::Entry VTLContentTextFormatRunStore::at(int index) const
{
    int first = 0;
    const Slot& slot = m_slots[size_t(slotOf(index, &first))];
    const Entry& entry = slot.block->entries[size_t(index - first)];
    return {entry.start + quint64(slot.offset), entry.end + quint64(slot.offset), entry.run};
}

VTLContentTextFormatPtr VTLContentTextFormatRunStore::facade(const Entry& entry, quint64 start, quint64 end) const
{
    if (entry.run->startIdx() == start && entry.run->endIdx() == end)
        return entry.run;
    return VTLContentTextFormat::createFast(start, end, entry.run->formatAttributes());
}

VTLContentTextFormatPtr VTLContentTextFormatRunStore::facadeOf(const Entry& entry)
{
    if (entry.run->startIdx() == entry.start && entry.run->endIdx() == entry.end)
        return entry.run;
    return VTLContentTextFormat::createFast(entry.start, entry.end, entry.run->formatAttributes());
}

VTLContentTextFormatPtr VTLContentTextFormatRunStore::keptFacade(const Slot& slot, int index)
{
    std::lock_guard<std::mutex> lock(facadeMutex());
    const Block& block = *slot.block;
    if (!block.facades.isEmpty() && block.facadeOffset == slot.offset)
        return block.facades.at(index);
    return block.entries[size_t(index)].run;
}

VTLContentTextFormatRunStore::RunArray VTLContentTextFormatRunStore::runsForEdit(int from, int to, bool* madeRuns, int room)
{
    RunArray result;
    result.reserve(size_t(qMax(0, to - from) + qMax(0, room)));
    visitSlots(from, to, 0, [&](const Slot& slot, int i, int) {
        // Blocks are made non-const (makeBlock); one held by this slot alone is ours to update.
        const bool ours = slot.block.use_count() == 1 && slot.block->facades.isEmpty();
        Entry& entry = const_cast<Block&>(*slot.block).entries[size_t(i)];
        const quint64 start = entry.start + quint64(slot.offset);
        const quint64 end = entry.end + quint64(slot.offset);
        if (ours && (entry.run->startIdx() != start || entry.run->endIdx() != end)) {
            if (entry.run.use_count() == 1) {
                entry.run->setStartIdx(start);
                entry.run->setEndIdx(end);
            } else {
                entry.run = VTLContentTextFormat::createFast(start, end, entry.run->formatAttributes());
            }
        }
        if (ours) {
            result.append(entry.run);
            return;
        }
        // The kept facade (the block holds it) or the entry's run when its range fits, else a new one.
        VTLContentTextFormatPtr kept = keptFacade(slot, i);
        if (kept->startIdx() != start || kept->endIdx() != end) {
            kept = VTLContentTextFormat::createFast(start, end, kept->formatAttributes());
            if (madeRuns)
                *madeRuns = true;
        }
        result.append(std::move(kept));
    });
    return result;
}

VTLContentTextFormatRunStore::FormatArray VTLContentTextFormatRunStore::allRuns() const
{
    FormatArray result;
    result.reserve(m_size);
    std::lock_guard<std::mutex> lock(facadeMutex());
    for (const Slot& slot : m_slots) {
        const Block& kept = *slot.block;
        if (kept.facades.isEmpty() || kept.facadeOffset != slot.offset) {
            kept.facadeOffset = slot.offset;
            kept.facades.clear();
            for (const Entry& entry : kept.entries)
                kept.facades.append(facade(entry, entry.start + quint64(slot.offset), entry.end + quint64(slot.offset)));
        }
        result += kept.facades;
    }
    return result;
}

VTLContentTextFormatRunStore::Entries VTLContentTextFormatRunStore::entriesOf(const Slot& slot) const
{
    Entries entries = slot.block->entries;
    for (Entry& entry : entries) {
        entry.start += quint64(slot.offset);
        entry.end += quint64(slot.offset);
    }
    return entries;
}

void VTLContentTextFormatRunStore::replace(int from, int to, const Entries& entries)
{
    from = qBound(0, from, m_size);
    to = qBound(from, to, m_size);
    if (m_slots.empty()) {
        assignEntries(entries);
        return;
    }
    int first = 0;
    const int firstSlot = slotOf(from, &first);
    Slot& slot = m_slots[size_t(firstSlot)];
    if (to <= first + slot.count() && slot.block.use_count() == 1 && slot.block->facades.isEmpty()
        && slot.count() - (to - from) + int(entries.size()) <= 2 * blockCapacity()) {
        // A block only this store holds is changed in place (blocks are made non-const). It takes
        // absolute ranges first: a range before the offset would wrap as a relative one.
        auto& block = makeAbsolute(slot);
        // The bounds are found again only when a removed entry held one; else the new entries
        // widen them.
        bool boundRemoved = false;
        for (int i = from - first; i < to - first; ++i)
            boundRemoved = boundRemoved || block.holdsBound(block.entries[size_t(i)]);
        block.entries.erase(block.entries.begin() + (from - first), block.entries.begin() + (to - first));
        block.entries.insert(block.entries.begin() + (from - first), entries.begin(), entries.end());
        m_size += int(entries.size()) - (to - from);
        if (block.entries.empty()) {
            m_slots.erase(m_slots.begin() + firstSlot);
            renumberSlots(size_t(firstSlot));
            return;
        }
        if (boundRemoved) {
            block.findBounds();
        } else {
            for (const Entry& entry : entries)
                block.widen(entry);
        }
        slot.blockChanged();
        renumberSlots(size_t(firstSlot) + 1);
        return;
    }
    int lastFirst = 0;
    const int lastSlot = to > from ? slotOf(to - 1, &lastFirst) : firstSlot;
    if (to == from)
        lastFirst = first;
    // The touched blocks become new blocks of their remaining entries and the new ones.
    Entries combined;
    const Entries head = entriesOf(m_slots[size_t(firstSlot)]);
    combined.insert(combined.end(), head.begin(), head.begin() + (from - first));
    combined.insert(combined.end(), entries.begin(), entries.end());
    const Entries tail = lastSlot == firstSlot ? head : entriesOf(m_slots[size_t(lastSlot)]);
    combined.insert(combined.end(), tail.begin() + (to - lastFirst), tail.end());
    std::vector<Slot> made;
    const size_t capacity = size_t(blockCapacity());
    const size_t pieces = (combined.size() + capacity - 1) / capacity;
    for (size_t p = 0; p < pieces; ++p) {
        const size_t begin = combined.size() * p / pieces;
        const size_t end = combined.size() * (p + 1) / pieces;
        made.push_back({makeBlock(Entries(combined.begin() + begin, combined.begin() + end)), 0});
    }
    m_slots.erase(m_slots.begin() + firstSlot, m_slots.begin() + lastSlot + 1);
    m_slots.insert(m_slots.begin() + firstSlot, made.begin(), made.end());
    m_size += int(entries.size()) - (to - from);
    renumberSlots(size_t(firstSlot));
    rebalanceIfFragmented();
}

void VTLContentTextFormatRunStore::update(const Placed* placed, int count)
{
    int first = 0;
    for (int p = 0; p < count;) {
        const int s = slotOf(placed[p].index, &first);
        Slot& slot = m_slots[size_t(s)];
        const int end = first + slot.count();
        const int slotFirst = slot.first;
        if (slot.block.use_count() == 1 && slot.block->facades.isEmpty()) {
            // Ours: changed in place. The bounds are found again only when a replaced entry held
            // one; else the new entries widen them.
            Block& block = makeAbsolute(slot);
            bool boundReplaced = false;
            for (; p < count && placed[p].index < end; ++p) {
                Entry& entry = block.entries[size_t(placed[p].index - first)];
                boundReplaced = boundReplaced || block.holdsBound(entry);
                entry = placed[p].entry;
                block.widen(entry);
            }
            if (boundReplaced)
                block.findBounds();
            slot.blockChanged();
        } else {
            Entries entries = entriesOf(slot);  // absolute, as every block made at offset 0
            for (; p < count && placed[p].index < end; ++p)
                entries[size_t(placed[p].index - first)] = placed[p].entry;
            slot = {makeBlock(std::move(entries)), 0};
        }
        slot.first = slotFirst;
    }
}

void VTLContentTextFormatRunStore::moveFrom(int index, qint64 shift)
{
    if (index >= m_size || shift == 0)
        return;
    int first = 0;
    int s = slotOf(index, &first);
    if (index > first) {
        // In the block the edit falls in, the later entries move one by one (in a copy unless only
        // this store holds the block); the blocks after it move by their offset.
        Slot& slot = m_slots[size_t(s)];
        Entries entries = entriesOf(slot);  // absolute, as in every block made at offset 0
        for (size_t i = size_t(index - first); i < entries.size(); ++i) {
            entries[i].start += quint64(shift);
            entries[i].end += quint64(shift);
        }
        const int slotFirst = slot.first;
        slot = {makeBlock(std::move(entries)), 0};
        slot.first = slotFirst;
        ++s;
    }
    for (size_t i = size_t(s); i < m_slots.size(); ++i)
        m_slots[i].offset += shift;
}

void VTLContentTextFormatRunStore::rebalanceIfFragmented()
{
    // Edits leave small blocks behind; once there are twice as many as needed they are packed
    // again (rarely, so the cost spreads over many edits).
    const int capacity = blockCapacity();
    const int needed = (m_size + capacity - 1) / capacity;
    if (int(m_slots.size()) <= 2 * needed + 4)
        return;
    Entries all;
    all.reserve(size_t(m_size));
    for (const Slot& slot : m_slots) {
        const Entries entries = entriesOf(slot);
        all.insert(all.end(), entries.begin(), entries.end());
    }
    assignEntries(std::move(all));
}

int VTLContentTextFormatRunStore::lowerBound(quint64 start, quint64 end) const
{
    // Slots follow list order, so the first slot whose last entry is not before the range holds
    // the answer.
    const auto slot = std::partition_point(m_slots.begin(), m_slots.end(), [&](const Slot& candidate) {
        return entryLess(candidate.lastStart(), candidate.lastEnd(), start, end);
    });
    if (slot == m_slots.end())
        return m_size;
    const auto it = std::lower_bound(slot->block->entries.begin(), slot->block->entries.end(), 0,
                                     [&](const Entry& entry, int) {
                                         return entryLess(entry.start + quint64(slot->offset),
                                                          entry.end + quint64(slot->offset), start, end);
                                     });
    return slot->first + int(it - slot->block->entries.begin());
}



