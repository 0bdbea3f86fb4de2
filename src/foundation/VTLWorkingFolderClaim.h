// Hidden working folders a run makes beside the folder it writes (an export built aside and swapped
// in, a copy, the private temporary exports): removed by the next run into that folder, or at the
// next start when the run was killed, but never while a live run may still use them.
//
// A run holds a claim on the parent folder (a shared lock on it, released by the system when the
// process dies) for as long as its working folders exist, and notes the parent in the user's
// support folder ("WorkingFolders"). A claim first removes the leftovers there when nobody else
// holds the parent; the start-up removes them in every noted parent nobody holds.
#pragma once

#include <QString>
#include <QStringList>

// The prefixes of working folders: only names starting with one of them (or an unfinished removal
// of one, VTLFileSys.h) are ever removed, and only folders of this user, never links.
inline const QString kVTLWorkingFolderExportPrefix = QStringLiteral(".VTLExporting-");
inline const QString kVTLWorkingFolderCopyPrefix = QStringLiteral(".VTLCopying-");
inline const QString kVTLWorkingFolderReplacedPrefix = QStringLiteral(".VTLReplaced-");
inline const QString kVTLWorkingFolderTemporaryExportPrefix = QStringLiteral("VantoloExport-");

class VTLWorkingFolderClaim
{
public:
    // Removes the leftovers with `prefixes` in `parent` when no other claim holds it, then holds
    // it. `isHeld` tells whether the parent could be opened and locked.
    VTLWorkingFolderClaim(const QString& parent, const QStringList& prefixes);
    ~VTLWorkingFolderClaim();
    VTLWorkingFolderClaim(const VTLWorkingFolderClaim&) = delete;
    VTLWorkingFolderClaim& operator=(const VTLWorkingFolderClaim&) = delete;
    bool isHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    QString m_note;
};

// Removes the leftovers with `prefixes` in `parent` if no claim holds it; NO when one does (or the
// parent cannot be opened), YES when nothing is left to do there.
bool VTLWorkingFolderRemoveLeftovers(const QString& parent, const QStringList& prefixes);

// At start: the leftovers of every noted parent that no live run holds, and the private
// temporary exports. Notes of parents cleaned (or gone) are removed. Any thread.
void VTLWorkingFolderRemoveAllLeftovers();

// Puts the working folder `staging` at `target` in one step: with an item there, the two are
// exchanged (renameat2 RENAME_EXCHANGE) and the old one, now at `staging`, is removed; where the
// file system cannot exchange, the old item is first renamed to a ".VTLReplaced-" sibling (a
// working folder too) and put back if the second rename fails. NO when `target` is unchanged.
bool VTLWorkingFolderSwapIn(const QString& staging, const QString& target);
