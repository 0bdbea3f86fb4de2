// The layout of a project package and the folder of working copies.
//
// Every sub-folder of a package has a directory type (1 "user-data/" ... 12 "article-data/"); the
// cache folders carry no trailing slash, all others do, and lookups are exact.
//
// Working copies: an open project lives in a copy of its package inside the hidden folder
// ".activeDocuments" of the application support folder, named "<UUID>.vantoloproject". Several
// instances of the program may run at once: each working copy is held by a lock file beside it
// ("<UUID>.vantoloproject.lock", not inside, so that copies into the working copy cannot remove it
// and saves never carry it into a package) for as long as its document is open, and emptying the
// folder at start-up leaves alone every working copy that a running instance holds.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

enum VTLDocumentDirectoryType : quint64 {
    VTLDocumentDirectoryTypeNone = 0,
    VTLDocumentDirectoryTypeUserData = 1,
    VTLDocumentDirectoryTypePageElements = 2,
    VTLDocumentDirectoryTypeAssets = 3,
    VTLDocumentDirectoryTypeWorkingImages = 4,
    VTLDocumentDirectoryTypeOriginalImages = 5,
    VTLDocumentDirectoryTypeTextAssets = 6,
    VTLDocumentDirectoryTypeFonts = 7,
    VTLDocumentDirectoryTypeAssetRendering = 8,
    VTLDocumentDirectoryTypeTemplateRendering = 9,
    VTLDocumentDirectoryTypePageRendering = 10,
    VTLDocumentDirectoryTypeTrash = 11,
    VTLDocumentDirectoryTypeArticleData = 12,
};

// The relative path of a type; a null string for a type without one.
QString VTLDocumentPathPartialForDirectoryType(quint64 type);
// The type of an exact relative path; 0 for an unknown one.
quint64 VTLDocumentDirectoryTypeFromPathPartial(const QString& pathPartial);

extern const QString kVTLDocumentTypeMagazine;                            // "quillmere Document"
extern const QString kMainDocumentTypeString;                             // "Vantolo Project"
extern const QString kVTLDocumentStructureFileName;                       // "structure.json"
extern const QString kVTLAppConstantsMagazineDocumentFileExtensionName;   // "vantoloproject"
extern const QString kVTLAppConstantsActiveDocDirectoryName;              // ".activeDocuments"
// Environment variable that moves the working-copy folder (tests, several profiles).
extern const char* const kVTLActiveDocumentsFolderEnvironmentVariable;    // "VANTOLO_ACTIVE_DOCUMENTS_DIR"

// The working-copy folder, created when missing: the override when set, else the environment
// variable when set, else ".activeDocuments" in the application support folder.
QUrl VTLAppConstantsActiveDocumentStorageBaseURL();
// An empty path removes the override.
void VTLDocumentSetActiveDocumentStorageBaseOverride(const QString& path);
// A new working-copy URL (nothing is created).
QUrl VTLDocumentNewActiveDocumentURL();

// Holds a working copy for this instance while it lives (a QLockFile beside the copy).
class VTLWorkingCopyLock
{
public:
    // Nullptr when another running instance holds the copy.
    static std::unique_ptr<VTLWorkingCopyLock> acquire(const QString& workingCopyPath);
    ~VTLWorkingCopyLock();
    VTLWorkingCopyLock(const VTLWorkingCopyLock&) = delete;
    VTLWorkingCopyLock& operator=(const VTLWorkingCopyLock&) = delete;
    static QString lockPathForWorkingCopy(const QString& workingCopyPath);

private:
    struct Impl;
    explicit VTLWorkingCopyLock(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// Removes every item of the working-copy folder that no running instance holds (working copies
// left by instances that ended without closing, their lock files, removals cut short); answers
// how many working copies were removed. Each is moved aside at once and deleted in the background,
// or, when `setAside` is given, handed to it (while held for this instance) instead: it answers
// whether the item has left the folder.
int VTLDocumentEmptyActiveDocumentStorage(const std::function<bool(const QString& path)>& setAside = {});
