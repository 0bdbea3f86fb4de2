// VTLContentTextFormatRunStore: the runs of a format list in the light form the editing works on.
// Every keystroke shifts all later runs and the list it leaves behind must stay as it was (undo
// keeps it), so runs are not model objects here but entries (start, end, run) in list order, cut
// into blocks. Blocks are shared between the lists a shift makes and never change while shared
// (a block or run only one store holds is updated in place: nobody else can see it); a list holds
// each block at an offset, so moving every later run costs one addition per block and a copy of
// the block the edit falls in.
//
// The `run` of an entry is a run object carrying the entry's attributes. Its own range is the
// entry's only while nothing moved it; a run object with the entry's range (a facade) is made
// when one is asked for, and the facades made for a whole block are kept with the block for the
// offset they were made at, so lists that hold a block at the same offset hand out the same runs.
#pragma once

#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatRunArray.h"

#include <QList>
#include <memory>
#include <vector>

class VTLContentTextFormatRunStore
{
public:
    using FormatArray = QList<VTLContentTextFormatPtr>;
    using RunArray = VTLContentTextFormatRunArray;  // the editing's work arrays
    struct Entry
    {
        quint64 start = 0;
        quint64 end = 0;
        VTLContentTextFormatPtr run;  // attributes; its range may be an older one
    };
    using Entries = std::vector<Entry>;

    // `runs` in list order (the caller sorts); each is its own facade.
    void assign(const FormatArray& runs);
    int size() const { return m_size; }

    Entry at(int index) const;  // absolute range
    // Runs with the ranges of the entries [from, to), for an edit of them: a run that only this
    // store holds is given the entry's range in place, a new facade is kept in a block only this
    // store holds, so runs moved by earlier shifts are not made again on every edit.
    // `madeRuns` (when given) is set when a run was made for the array alone (a facade of a
    // shared block): every other run handed out is held by this store. `room` extra places are
    // reserved.
    RunArray runsForEdit(int from, int to, bool* madeRuns = nullptr, int room = 0);
    // Every run, for the list's children: facades are made per block and kept with it.
    FormatArray allRuns() const;

    // Entries [from, to) give way to `entries` (absolute ranges, in list order).
    void replace(int from, int to, const Entries& entries);
    // Entries that keep their places take new ones (absolute ranges; the caller keeps the list
    // order): `count` of them, by ascending index. Each block they fall in is changed once (in a
    // copy unless only this store holds it); no index moves.
    struct Placed
    {
        int index;
        Entry entry;
    };
    void update(const Placed* placed, int count);
    // Every entry from `index` on moves by `shift`; the caller makes sure no range leaves 0..2^63.
    void moveFrom(int index, qint64 shift);
    // The first entry not before [start, end) in list order (before the entries of that range).
    int lowerBound(quint64 start, quint64 end) const;

    // The walks hand out entries with absolute ranges and the entry's own run (its attributes; its
    // range may be an older one): they make no facades.
    //
    // Walks the entries among the indexes [0, `until`) whose max(start, end) is at least `bound`,
    // from the last to the first, skipping blocks that hold none; `visit(index, entry)` answers the
    // bound for the entries before it.
    template <class Visit>
    void reverseWalkReaching(int until, quint64 bound, Visit visit) const;
    // Walks the entries [from, to) in order: `visit(index, start, end, run)` with the absolute range
    // and the entry's own run (no reference counting on the way).
    template <class Visit>
    void forEach(int from, int to, Visit visit) const;
    // Walks the entries among [0, `until`) whose max(start, end) is at least `bound`, in order.
    template <class Visit>
    void walkReaching(int until, quint64 bound, Visit visit) const;

    // The entry's run when its range is the entry's, else a new run with the entry's range.
    static VTLContentTextFormatPtr facadeOf(const Entry& entry);
    // The first index from which on every entry satisfies `entryMoves` (a block whose absolute
    // low/high satisfy `blockMoves` is taken whole), scanning from the end.
    template <class BlockMoves, class EntryMoves>
    int suffixWhere(BlockMoves blockMoves, EntryMoves entryMoves) const;

    // Blocks' size limit (tests make it small so that every path meets several blocks).
    static int blockCapacity();
    static void setBlockCapacityForTesting(int capacity);

private:
    struct Block;
    // A slot keeps what the walks over all slots read of its block (entry count, bounds, last
    // range), so that finding a position touches one array instead of every block.
    struct Slot
    {
        Slot(std::shared_ptr<const Block> held, qint64 at);
        std::shared_ptr<const Block> block;
        qint64 offset = 0;
        int first = 0;  // the store index of its first entry (renumberSlots)
        int count() const { return m_count; }
        quint64 low() const { return m_low + quint64(offset); }    // min of min(start, end), absolute
        quint64 high() const { return m_high + quint64(offset); }  // max of max(start, end), absolute
        quint64 lastStart() const { return m_lastStart + quint64(offset); }
        quint64 lastEnd() const { return m_lastEnd + quint64(offset); }
        // After the block was changed in place.
        void blockChanged();

    private:
        int m_count = 0;
        quint64 m_low = 0;
        quint64 m_high = 0;
        quint64 m_lastStart = 0;
        quint64 m_lastEnd = 0;
    };
    static std::shared_ptr<const Block> makeBlock(Entries entries);
    // The block of a slot only this store holds, its ranges made absolute (offset 0), for a change
    // in place.
    static Block& makeAbsolute(Slot& slot);
    void assignEntries(Entries entries);
    // The slot holding `index` (the last slot for the end) and the index of its first entry.
    int slotOf(int index, int* first) const;
    Entries entriesOf(const Slot& slot) const;
    VTLContentTextFormatPtr facade(const Entry& entry, quint64 start, quint64 end) const;
    // The facade kept with the block for the slot's offset, else the entry's own run.
    static VTLContentTextFormatPtr keptFacade(const Slot& slot, int index);
    void rebalanceIfFragmented();
    // Sets the slots' first indexes from slot `from` on (after their counts changed).
    void renumberSlots(size_t from);
    // Calls `visit(slot, index in the slot, index in the store)` for the entries [from, to) of the
    // blocks whose entries reach `bound` (max(start, end) at least `bound`).
    template <class Visit>
    void visitSlots(int from, int to, quint64 bound, Visit visit) const;

    std::vector<Slot> m_slots;
    int m_size = 0;
};

// ---------------------------------------------------------------------------------------------

struct VTLContentTextFormatRunStore::Block
{
    // Ranges relative to the holding slot's offset. Blocks are made (and changed) at offset 0 with
    // absolute ranges and only then moved by offsets, so a relative range never wraps below 0
    // and low/high plus the offset are the absolute bounds.
    Entries entries;
    quint64 low = 0;
    quint64 high = 0;
    void findBounds();  // low and high of the entries
    bool holdsBound(const Entry& entry) const;  // its range reaches low or high
    void widen(const Entry& entry);             // low and high take its range in
    // The facades made for all entries at one offset (under the store's facade lock).
    mutable qint64 facadeOffset = 0;
    mutable FormatArray facades;
};

inline VTLContentTextFormatRunStore::Slot::Slot(std::shared_ptr<const Block> held, qint64 at)
    : block(std::move(held)), offset(at)
{
    blockChanged();
}

inline void VTLContentTextFormatRunStore::Slot::blockChanged()
{
    m_count = int(block->entries.size());
    m_low = block->low;
    m_high = block->high;
    m_lastStart = m_count > 0 ? block->entries.back().start : 0;
    m_lastEnd = m_count > 0 ? block->entries.back().end : 0;
}

template <class Visit>
void VTLContentTextFormatRunStore::reverseWalkReaching(int until, quint64 bound, Visit visit) const
{
    until = qMin(until, m_size);
    if (until <= 0)
        return;
    int first = 0;
    for (int s = slotOf(until - 1, &first); s >= 0; --s) {
        const Slot& slot = m_slots[size_t(s)];
        first = slot.first;
        if (slot.high() < bound)
            continue;
        for (int i = qMin(slot.count(), until - first) - 1; i >= 0; --i) {
            const Entry& entry = slot.block->entries[size_t(i)];
            const quint64 start = entry.start + quint64(slot.offset);
            const quint64 end = entry.end + quint64(slot.offset);
            if (qMax(start, end) >= bound)
                bound = visit(first + i, Entry{start, end, entry.run});
        }
    }
}

template <class BlockMoves, class EntryMoves>
int VTLContentTextFormatRunStore::suffixWhere(BlockMoves blockMoves, EntryMoves entryMoves) const
{
    int first = m_size;
    for (int s = int(m_slots.size()) - 1; s >= 0; --s) {
        const Slot& slot = m_slots[size_t(s)];
        first -= slot.count();
        if (blockMoves(slot.low(), slot.high()))
            continue;
        for (int i = slot.count() - 1; i >= 0; --i) {
            const Entry& entry = slot.block->entries[size_t(i)];
            if (!entryMoves(entry.start + quint64(slot.offset), entry.end + quint64(slot.offset)))
                return first + i + 1;
        }
    }
    return 0;
}


template <class Visit>
void VTLContentTextFormatRunStore::visitSlots(int from, int to, quint64 bound, Visit visit) const
{
    if (from >= to || m_slots.empty())
        return;
    // The walk starts at the slot holding `from` (found by the slots' first indexes).
    int first = 0;
    for (size_t s = size_t(slotOf(qMax(0, from), &first)); s < m_slots.size(); ++s) {
        const Slot& slot = m_slots[s];
        if (first >= to)
            return;
        const int count = slot.count();
        if (first + count > from && slot.high() >= bound) {
            for (int i = qMax(0, from - first); i < count && first + i < to; ++i)
                visit(slot, i, first + i);
        }
        first += count;
    }
}

template <class Visit>
void VTLContentTextFormatRunStore::forEach(int from, int to, Visit visit) const
{
    visitSlots(from, to, 0, [&](const Slot& slot, int i, int index) {
        const Entry& entry = slot.block->entries[size_t(i)];
        visit(index, entry.start + quint64(slot.offset), entry.end + quint64(slot.offset), *entry.run);
    });
}

template <class Visit>
void VTLContentTextFormatRunStore::walkReaching(int until, quint64 bound, Visit visit) const
{
    visitSlots(0, until, bound, [&](const Slot& slot, int i, int index) {
        const Entry& entry = slot.block->entries[size_t(i)];
        const quint64 start = entry.start + quint64(slot.offset);
        const quint64 end = entry.end + quint64(slot.offset);
        if (qMax(start, end) >= bound)
            visit(index, Entry{start, end, entry.run});
    });
}
