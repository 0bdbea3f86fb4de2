// The application font collection and font registration. A project's font files are registered,
// for this process only, with fontconfig (so lookups and the web engine's font matching see them)
// and with Qt's font database (so widgets and the web view can draw them). The faces registered
// gather in one named in-memory collection, "quillmere", whose publication is announced with
// kVTLFontCollectionDidChangeNotification on the default notification centre.
//
// Requests come in bursts and are collated: one registration pass on the main thread runs the
// chosen delay (0.2 s immediately, 3.0 s otherwise) after the last request of a burst, and one
// publication 2.0 s after the last change. Lock order, never reversed: registration lock, shared
// font manager lock, publication lock. Files are never unregistered while the process runs.
#pragma once

#include "graphics/VTLFont.h"

#include <QString>
#include <QUrl>

extern const QString kVTLAppConstantsAppFontCollectionName;      // "quillmere"
extern const QString kVTLFontCollectionDidChangeNotification;    // "NSFontCollectionDidChangeNotification"
extern const QString kVTLFontCollectionNameKey;                  // "NSFontCollectionName" (user info)

// Once launching has finished: registers the PostScript-name aliases of the system faces
// (VTLFontPostScriptAliases.h), creates the empty collection and requests its publication. Every
// registration pass adds the aliases of the faces it registered.
void VTLFontCreateApplicationCollection();
// At termination: hides the collection.
void VTLFontDeleteApplicationCollection();
// Queues the file for registration; always true. A null URL queues nothing.
bool VTLFontAddFontFileToCollection(const QUrl& fontFileURL, bool immediately);

void VTLFontLockSharedFontManager();
void VTLFontUnlockSharedFontManager();

// True when the font's family is the family of one of the collection's faces.
bool VTLFontIsFontInAppFontCollection(const VTLFont& font);
QString VTLFontGetFamilyNameForFontInAppFontCollection(const VTLFont& font);

// For diagnostics and tests: the collection exists / is shown, its families, and counters of the
// registration passes and publications that have run.
bool VTLFontApplicationCollectionExists();
bool VTLFontApplicationCollectionIsShown();
QStringList VTLFontApplicationCollectionFamilies();
int VTLFontRegistrationPassCount();
int VTLFontPublicationCount();
