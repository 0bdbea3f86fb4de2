// The save journal: makes the folder moves of a save over the previous save recoverable.
//
// A save over this document's previous save does not rebuild unchanged folders: it moves them
// (renames) out of the old package into the temporary sibling that will replace it, and moves the
// changed items built beside them (the "overlay", staged in the sibling) into place, keeping every
// old item in a parts folder beside the package. Every rename is listed in a journal file beside
// the package (".VANTOLO_SAVE_JOURNAL_<package name>"), written, synced and locked before the
// first rename; each step is undone by the opposite rename. A marker file made in the sibling
// just before the atomic exchange tells on which side of the exchange a killed save stopped:
// marker in the package = the exchange happened.
//
// `VTLPackageSaveRecover` (run before a package is opened and at the start of every save) undoes
// the journaled renames of a save that did not reach the exchange, or finishes one that did;
// it is idempotent, so a recovery that was itself killed is finished by the next one.
#pragma once

#include "foundation/VTLError.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

// Made in the temporary sibling just before it is exchanged with the package.
extern const QString kVTLPackageSaveCommittedMarker;  // ".VANTOLO_SAVE_COMMITTED"
// Made in the package after the journal and before the first move, removed when the moves are
// undone; after the exchange it is in the old package only. A package that holds it and has no
// journal beside it (a copy or a renamed package taken mid-save) is incomplete.
extern const QString kVTLPackageSaveIncompleteMarker;  // ".VANTOLO_SAVE_INCOMPLETE"
// Name prefix of the journal beside the package.
extern const QString kVTLPackageSaveJournalPrefix;    // ".VANTOLO_SAVE_JOURNAL_"

// The journal file of a package ("<parent>/.VANTOLO_SAVE_JOURNAL_<name>").
QString VTLPackageSaveJournalPath(const QString& packagePath);

// Brings the package back to a whole state after a killed save: the old package when the
// exchange had not happened, the new one otherwise. YES when nothing is left to do; NO (error
// set) when a step could not be undone, in which case everything stays for a later attempt.
// Waits while another process is moving folders of that package.
// A journal that can't be read (damaged) leaves everything as it is (NO), unless `setAside` is
// given and the package is whole without it (no move had begun, or the exchange had happened):
// then the journal is renamed beside the package (".VANTOLO_DAMAGED_JOURNAL_<name>_<time>"), kept
// for the user, `setAside` tells the user so, and the package stands as last saved (YES).
bool VTLPackageSaveRecover(const QString& packagePath, VTLError* error = nullptr, VTLError* setAside = nullptr);

// NO (error set, telling the user) when the package lacks parts a killed save moved out of it:
// run after VTLPackageSaveRecover, which brings back whatever its journal can.
bool VTLPackageIsComplete(const QString& packagePath, VTLError* error = nullptr);

// Reads a journal's bytes: NO unless every name and path in it belongs to the save of the
// package `packageName` (its sibling, its parts folder, the package).
bool VTLPackageSaveJournalParse(const QByteArray& bytes, const QString& packageName, QString* siblingName,
                                QString* partsName, QList<std::pair<QString, QString>>* steps);

// For tests: called before each journaled rename of a save (index from 0; NO makes that rename
// fail as a file system error would) and with -1 right after the exchange, before the journal
// goes. An empty function removes the hook.
void VTLPackageSaveSetStepHookForTesting(std::function<bool(int step)> hook);

// The moves of one save over the previous save, from planning to the exchange.
class VTLPackageSaveMoves
{
public:
    VTLPackageSaveMoves(const QString& packagePath, const QString& siblingPath);
    ~VTLPackageSaveMoves();
    VTLPackageSaveMoves(const VTLPackageSaveMoves&) = delete;
    VTLPackageSaveMoves& operator=(const VTLPackageSaveMoves&) = delete;

    // Plans moving the propagated folder `subPath` (a clean relative path, a real folder in the
    // package) into the sibling, with what the sibling holds at that path already (the overlay)
    // taking the place of the old items, and the items in `removed` (relative to the package)
    // put aside.
    void planFolder(const QString& subPath, const QSet<QString>& removed);
    bool isEmpty() const { return m_steps.isEmpty(); }
    int stepCount() const { return int(m_steps.size()); }

    // Writes the journal, then runs the renames and makes the marker; on failure everything done
    // is undone at once (see `abandon`).
    bool perform(VTLError* error);
    // After a failed exchange or a failed `perform`: renames undone, sibling, parts and journal
    // deleted. NO when a step could not be undone: then all of them stay for recovery.
    bool abandon(VTLError* error);
    // After the exchange was synced: journal and marker go; the parts folder is for the caller
    // to delete (with the old package, now under the sibling's name).
    void committed();
    QString partsPath() const { return m_parent + QLatin1Char('/') + m_parts; }

private:
    void planOverlay(int index, const QString& subPath, const QString& relative, const QSet<QString>& removed);
    bool writeJournal(VTLError* error);
    QString absolute(const QString& relative) const;

    QString m_parent, m_package, m_sibling, m_parts;  // parent path; names of package, sibling, parts
    QList<std::pair<QString, QString>> m_overlayMoves;  // overlays into the parts folder, before the journal
    QList<std::pair<QString, QString>> m_steps;         // (from, to), relative to the parent folder
    int m_folders = 0;
    int m_oldItems = 0;
    int m_done = 0;
    int m_journal = -1;  // open and locked while the journal exists
    bool m_journalWritten = false;
};
