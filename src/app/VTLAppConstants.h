// The application's names, file extensions and folders.
//
// The application support folder is the user's data folder (XDG_DATA_HOME, QStandardPaths) followed
// by "quillmere"; the working copies of open projects live in its hidden folder ".activeDocuments".
// At start-up the working copies that no running instance holds are not deleted: they may hold
// the only copy of imported files of a run that ended unexpectedly, so they are moved into the
// folder "Recovered Projects" of the support folder, where the user can open them; what stays
// there and for how long: VTLAppRecoveredProjects.h.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Defined by earlier folders; listed here so that the application's constants read in one place.
extern const QString kVTLAppConstantsAppFontCollectionName;            // "quillmere"
extern const QString kVTLAppConstantsMagazineDocumentFileExtensionName;  // "vantoloproject"
extern const QString kVTLAppConstantsActiveDocDirectoryName;             // ".activeDocuments"

extern const QString kVTLAppConstantsAppDisplayName;                     // "quillmere"
extern const QString kVTLAppConstantsAppFileSysName;                     // "quillmere"
extern const QString kVTLAppConstantsTemplatePackFileExtensionName;      // "duzezuzevoverevizav"
extern const QString kVTLAppConstantsExportTemplateFileExtensionName;    // "quillmere-export-template"
extern const QString kVTLAppConstantsTagSetFileExtensionName;            // "quillmere-tagset"
extern const QString kVTLAppConstantsKeychainServiceName;                // "org.vantolo.editor"
extern const QString kVTLAppConstantsRecoveredProjectsDirectoryName;     // "Recovered Projects"

// The application support folder; nothing is created.
QUrl VTLAppConstantsApplicationSupportURL();
// Makes the working copies of this run live in the support folder's ".activeDocuments" (unless
// the environment moved them elsewhere). Called once at start-up, before any project opens.
void VTLAppConstantsUseApplicationSupportForActiveDocuments();
// The folder of working copies, created (with its parents) when missing, hidden and kept out of
// backups.
QUrl VTLAppConstantsActiveDocumentStorageBaseURL();
// The folder that working copies left by earlier runs are moved into.
QString VTLAppConstantsRecoveredProjectsPath();

// Empties the working-copies folder of everything no running instance holds. Working copies are
// moved into the recovered projects folder (never deleted), where older copies of the same
// projects then go; answers the new paths that remain. Only one
// instance cleans at a time: an instance that finds another cleaning leaves the folder to it.
QStringList VTLAppConstantsCleanActiveDocumentStorageBaseURL();
