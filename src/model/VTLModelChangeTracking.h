// Change tracking for saves: a save serialises only the files whose objects changed since the last
// save that wrote them. Model objects count their changes on the root of the file that holds them
// (VTLModelObject::noteStoredFormChange); a change whose file cannot be told (an object held as a
// value, outside any tracked tree) counts here, and the next save then serialises every loaded
// file, as if all had changed. Reading a stored form is no change: objects being made from storage
// count nothing, but a migration on the way is counted, so that the migrated file is written.
#pragma once

#include <QtGlobal>

// Process-wide count of changes no file could be told for.
quint64 VTLModelUnplacedChangeCount();
void VTLModelNoteUnplacedChange();

// Scope of making objects from their stored form on this thread (nests).
class VTLModelStoredFormReadScope
{
public:
    VTLModelStoredFormReadScope();
    ~VTLModelStoredFormReadScope();
    VTLModelStoredFormReadScope(const VTLModelStoredFormReadScope&) = delete;
    VTLModelStoredFormReadScope& operator=(const VTLModelStoredFormReadScope&) = delete;

    static bool isActive();
    // Migrations of stored dictionaries made on this thread so far.
    static quint64 migrationCount();
    static void noteMigration();
};
