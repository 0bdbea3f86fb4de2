/*
 * Keeps one atomic count shared by all threads, and for each thread a reading depth and a
 * migration tally that other threads do not see.
 */
#include "model/VTLModelChangeTracking.h"

#include <atomic>

namespace {
std::atomic<quint64> unplacedChanges{0};
// A depth, not a flag: leaving an inner scope must not end the outer one.
thread_local int readDepth = 0;
thread_local quint64 migrations = 0;
} // namespace

quint64 VTLModelUnplacedChangeCount()
{
    return unplacedChanges.load(std::memory_order_acquire);
}

void VTLModelNoteUnplacedChange()
{
    unplacedChanges.fetch_add(1, std::memory_order_acq_rel);
}

VTLModelStoredFormReadScope::VTLModelStoredFormReadScope()
{
    ++readDepth;
}

VTLModelStoredFormReadScope::~VTLModelStoredFormReadScope()
{
    --readDepth;
}

bool VTLModelStoredFormReadScope::isActive()
{
    return readDepth > 0;
}

quint64 VTLModelStoredFormReadScope::migrationCount()
{
    return migrations;
}

void VTLModelStoredFormReadScope::noteMigration()
{
    ++migrations;
}
