// VTLPersistenceManager: the per-document store of a project package on disk.
//
// - Registered JSON files: objects register which of their values lives in which file at the
//   package root ("structure.json", "assets.json", ...); the manager reads them all from a package
//   and writes them all into one.
// - Plain files: every write is atomic (temporary file, then rename). While a save copies
//   sub-folders, writes whose target lies inside the package being saved are held back and run
//   (handler called then) once the copies have ended; writes anywhere else, the working copy
//   above all, run at once.
// - Lazily loaded sub-trees (page elements, article data): loaded on first use, shared by every
//   container that loads the same file, reference-counted, written back when the last user lets
//   go, written at every save, moved into the undo trash folder when deleted.
// - Per-user interface state below "user-data/<login name>/".
// - Saving: the registered sub-folders of the working copy are propagated into the destination
//   package. The user's package is never written in place: everything goes into a temporary
//   sibling package (its unchanged files hard links of the old package; over this document's
//   previous save, its unchanged folders moved over from the old package through the save journal,
//   VTLPackageSaveJournal.h) that replaces the old one in one atomic exchange only when the whole
//   save succeeded; a cancelled or failed save leaves the old package as it was.
//
// Relative paths and identifiers that come from a package become path components only when they
// are single safe names (VTLPersistenceIsSafePathComponent); nothing is deleted outside a package.
#pragma once

#include "foundation/VTLError.h"
#include "foundation/VTLFolderChangeRecord.h"
#include "model/VTLPackageLock.h"
#include "platform/VTLKeyValue.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class VTLModelObject;
class VTLStoredDocument;

// Sub-tree identifiers of the document.
extern const QString kVTLPersistenceContentElementsSubtreeIdentifier;  // "content-elements-subtrees"
extern const QString kVTLDocumentArticleDataSubtreeIdentifier;         // "article-data-subtrees"
// File name prefix of sub-tree files in the trash.
extern const QString kVTLPersistenceTrashedSubtreePrefix;  // "_trashedSubtree_"
// Name prefix of the temporary sibling package a save fills.
extern const QString kVTLPersistenceSavingPackagePrefix;   // ".VANTOLO_TEMP_SAVE_"

// What a save carries of some propagated folders: below each of `folders` (relative to the
// package, ending in "/") only the entries `named` names (relative to the package; a named folder
// carries everything inside it) and the folders on the way to them. Everything else there stays
// out of the package (files an import writes before its asset exists, which no save must carry).
class VTLPersistenceSaveSelection
{
public:
    explicit VTLPersistenceSaveSelection(const QStringList& folders) : m_folders(folders) {}
    void addNamed(const QString& relativePath);
    // YES for a clean path relative to the package that stays out.
    bool leavesOut(const QString& relativePath) const;
    bool isEmpty() const { return m_named.isEmpty(); }

private:
    QStringList m_folders;
    QSet<QString> m_named;
    QSet<QString> m_ways;  // the folders above the named entries
};

// A name read from a package may become a path component: not empty, not "." or "..", no
// separator, no NUL.
bool VTLPersistenceIsSafePathComponent(const QString& name);
// A relative path made only of safe components (no leading separator).
bool VTLPersistenceIsSafeRelativePath(const QString& relativePath);
// "<folder>/<identifier>/<fileName>" for a safe identifier; a null string otherwise, and the
// document then counts as damaged.
QString VTLPersistenceSubtreeRelativePath(const QString& folder, const QString& identifier, const QString& fileName);

// Bounds on what one file of a package may hold, far above what real projects hold (a page has
// tens of boxes in a few hundred kilobytes, a long text some thousand runs). A file over one is a
// loading error naming it, found before its objects are made, and the package is never saved over.
constexpr int64_t kVTLPersistenceMaximumFileSize = int64_t(1) << 30;      // any file
constexpr int64_t kVTLPersistenceMaximumSubtreeFileSize = int64_t(64) << 20; // one page's or article's file
constexpr int kVTLPersistenceMaximumObjectsPerFile = 1000000;             // stored objects in one file
constexpr int kVTLPersistenceMaximumListEntries = 250000;                 // children (boxes, runs) of one object
// Sub-tree files from this size on are worth reading and parsing ahead, off the main thread
// (about a frame's parsing); smaller ones are read where they are loaded.
constexpr int64_t kVTLPersistenceSubtreeReadAheadSize = int64_t(1) << 20;
// Removes, moved aside at once and deleted in the background, what killed saves left beside the
// package (and beside the other packages of its folder) that no running save holds and no
// recovery needs; an open calls it, as every save does.
void VTLPersistenceRemoveSaveLeftoversBesidePackage(const QString& packagePath);
// The loading error of a file of a package that was read but holds what it must not (`why`),
// naming the file by its path in the package.
VTLError VTLPersistenceDamagedFileError(const QString& shownPath, const QString& why);
// Why a parsed file holds more than the bounds above allow (objects, one list's entries), else an
// empty string: for files read outside the persistence manager (a text asset's format list).
QString VTLPersistenceStoredFormOverBounds(const VTLStoredDocument& document);

// Result handler of writes: called with YES for each file written, with NO and the error for each
// failure; may be called several times in one operation.
using VTLPersistenceResultHandler = std::function<void(bool success, const VTLError& error)>;
// The answer of one writeData call as its caller sees it. A write into a package being saved is
// held back and answered later, from the thread that ends the copies, after the caller has
// returned: the handler fills shared state (never the caller's stack), and an answer that comes
// after the caller looked is dropped.
class VTLPersistenceWriteAnswer
{
public:
    VTLPersistenceWriteAnswer();
    VTLPersistenceResultHandler handler() const;
    // Whether the write has answered by now (then with its success and error); from here on later
    // answers are dropped.
    bool take(bool* success = nullptr, VTLError* error = nullptr);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
// Progress of a save copy: (source package, destination package, bytes copied, bytes to copy,
// finished, error) -> YES to go on.
using VTLPersistenceCopyProgressBlock = std::function<bool(const QString& sourcePath, const QString& destinationPath,
                                                           int64_t bytesCopied, int64_t bytesToCopy, bool finished,
                                                           const VTLError& error)>;

// Objects that keep data in a propagated sub-folder write it around the sub-folder's copy.
class VTLDocumentStoragePropagatedDirectoryObserver
{
public:
    virtual ~VTLDocumentStoragePropagatedDirectoryObserver() = default;
    // Right after the copy of the sub-folder into `baseURL` has been started.
    virtual bool storagePropagatedDirectoryObserverSynchronizeManagedSubDirectory(const QString& subPath,
                                                                                   const QUrl& baseURL,
                                                                                   VTLError* error) = 0;
    // Before the copy, only when source and destination differ.
    virtual void storagePropagatedDirectoryObserverPrepareForPropagationOfManagedSubDirectory(const QString& subPath,
                                                                                              const QUrl& fromBaseURL,
                                                                                              const QUrl& toBaseURL)
    {
        (void)subPath;
        (void)fromBaseURL;
        (void)toBaseURL;
    }
};
using VTLDocumentStoragePropagatedDirectoryObserverPtr = std::shared_ptr<VTLDocumentStoragePropagatedDirectoryObserver>;

class VTLPersistenceManager
{
public:
    // A file as it stands (size, modification time, inode): a rewrite, a move over it or its
    // removal changes it; a rename of the file itself does not.
    struct FileIdentity
    {
        qint64 size = -1;  // -1: no regular file there
        qint64 modified = 0;
        quint64 inode = 0;
        bool operator==(const FileIdentity& other) const
        {
            return size == other.size && modified == other.modified && inode == other.inode;
        }
    };

    VTLPersistenceManager();
    ~VTLPersistenceManager();
    VTLPersistenceManager(const VTLPersistenceManager&) = delete;
    VTLPersistenceManager& operator=(const VTLPersistenceManager&) = delete;

    static std::shared_ptr<VTLPersistenceManager> persistenceManagerWithBaseURL(const QUrl& baseURL);
    // The regular file at the path as it stands (size -1 when there is none), never through a link.
    static FileIdentity identityOfFileAtPath(const QString& path);

    QUrl baseURL() const;
    void setBaseURL(const QUrl& url);
    // NO when the base is a scratch copy (a document's working copy, rebuilt from the package after
    // a crash): writes into it are then not synced file by file. YES by default.
    void setSyncsWritesIntoBase(bool syncs);
    QUrl trashesURL() const;
    void setTrashesURL(const QUrl& url);

    // ---- Registered JSON files ----
    // The registration holds the target weakly; an empty key path stores the target itself.
    void registerObjectForJSONSerialization(const VTLKeyValueObjectPtr& object, const QString& keyPath,
                                            const QString& subPath);
    void deregisterObjectForJSONSerializationAtSubPath(const QString& subPath);
    QStringList registeredSubPaths() const;
    // Reads every registered file (sorted by key path, so "a" is set before "a.b") and sets the
    // values; NO when one failed, with its errors in `errors`. Main thread (it sets model values).
    bool readRegisteredSerializableObjectsFromBaseURL(const QUrl& baseURL, QList<VTLError>* errors = nullptr);
    bool readRegisteredSerializableObjects(QList<VTLError>* errors = nullptr);
    // The registered values as compact JSON, sub-path -> bytes: taken on the main thread so that
    // only bytes go to the writing thread. Values that are missing are reported to the handler.
    QHash<QString, QByteArray> snapshotRegisteredSerializableObjects(const VTLPersistenceResultHandler& handler = {});
    void writeSnapshot(const QHash<QString, QByteArray>& snapshot, const QUrl& baseURL,
                       const VTLPersistenceResultHandler& handler = {});
    void writeRegisteredSerializableObjectsToBaseURL(const QUrl& baseURL, const VTLPersistenceResultHandler& handler = {});
    // Reading in two steps, so that files are parsed on a worker thread and only the values are set
    // on the main thread: the values of the registered files (sorted by key path), then setting them.
    struct RegisteredValue
    {
        QString subPath;
        QString keyPath;
        std::weak_ptr<VTLKeyValueObject> target;
        QVariant value;     // invalid when the file could not be read
        VTLError error;     // why
        bool fileExists = false;
    };
    QList<RegisteredValue> readRegisteredSerializableValuesFromBaseURL(const QUrl& baseURL) const;
    static void applyRegisteredSerializableValues(const QList<RegisteredValue>& values);
    void writeRegisteredSerializableObjects(const VTLPersistenceResultHandler& handler = {});

    // ---- Plain files ----
    // An object (VTLKeyValueObjectPtr for a stored class), a QVariantMap or a QVariantList; an
    // invalid QVariant with `error` set for an unreadable file or invalid JSON.
    QVariant readSerializableObjectFromURL(const QUrl& url, VTLError* error = nullptr) const;
    // The same for a file of a package: no component below `baseURL` may be a symbolic link, and
    // errors name the file by `relativePath`. A root of a class that cannot be made is an error.
    // `maximumSize` bounds the file (-1: the bound of every package file).
    QVariant readSerializableObjectBelowBaseURL(const QUrl& baseURL, const QString& relativePath,
                                                VTLError* error = nullptr, int64_t maximumSize = -1) const;
    // The same in two halves, so that the bytes are read and parsed off the main thread and only the
    // objects are made on it: a file read and parsed (plain data, any thread), then its value.
    struct ParsedFile
    {
        FileIdentity file;                                  // as it stood before the read
        std::shared_ptr<const VTLStoredDocument> document;  // nullptr: unusable, see `error`
        VTLError error;
    };
    static ParsedFile parseFileBelowBaseURL(const QUrl& baseURL, const QString& relativePath, int64_t maximumSize = -1);
    static QVariant objectFromParsedFile(const ParsedFile& parsed, const QString& relativePath, VTLError* error = nullptr);
    // Writes an object's storage dictionary, a map or a list as compact JSON.
    void writeSerializableObject(const QVariant& object, const QUrl& url, const VTLPersistenceResultHandler& handler = {});
    // Atomic write, containing folder created; held back while a save copies into the package
    // that holds the URL.
    void writeData(const QByteArray& data, const QUrl& url, const VTLPersistenceResultHandler& handler = {});
    QByteArray readDataFromURL(const QUrl& url, VTLError* error = nullptr) const;
    bool deleteFile(const QUrl& url, VTLError* error = nullptr);
    // Deletes the files of the deleted list below the package (paths outside it are refused).
    bool deleteDeprecatedFilesAtTargetURL(const QUrl& url);
    QStringList& filesChangedSubPathList() { return m_filesChanged; }
    QStringList& filesDeletedSubPathList() { return m_filesDeleted; }

    // ---- Lazily loaded sub-trees ----
    // The sub-tree of the file `relativePath` for (container, key): shared with every other user of
    // that file; the default when the file is missing or unreadable; invalid for an unsafe path or
    // when the container already holds another file under that key. `error` is set when the file
    // is there but can't be used (damaged, a link, a root of a class that can't be made) or is
    // missing from a folder that is there; a file never written (no folder either) is no error,
    // unless `fileExpected` (the container knows its file was written): then its folder was deleted.
    QVariant loadSubTreeFromRelativePath(const QString& relativePath, const VTLKeyValueObjectPtr& container,
                                         const QString& keyPath, const QVariant& defaultValue,
                                         const QString& subtreeIdentifier, const QUrl& baseURL,
                                         VTLError* error = nullptr, bool fileExpected = false);
    // A sub-tree file of the base read and parsed ahead (parseSubtreeFileAhead, any thread), handed
    // in on the main thread: the next load of that file takes it instead of reading, as long as the
    // file still stands as it was read; kept for one file at a time (the latest), and dropped by
    // the next load of its file whether taken or not.
    // NO when nothing needs reading: the file is loaded already, or small enough to read at once.
    bool needsSubtreeFileReadAhead(const QString& relativePath, const QString& subtreeIdentifier, const QUrl& baseURL) const;
    void adoptParsedSubtreeFile(const QString& relativePath, ParsedFile parsed);
    void dropParsedSubtreeFile(const QString& relativePath);
    // Gives one reference back; YES when another user still holds the same sub-tree.
    bool unloadSubtreeForContainerElement(const VTLKeyValueObjectPtr& container, const QString& keyPath,
                                          const QString& subtreeIdentifier, const QUrl& baseURL);
    // Moves the file (or the loaded sub-tree) into the trash and removes the container's folder.
    void deleteSubtreeFromRelativePath(const QString& relativePath, const VTLKeyValueObjectPtr& container,
                                       const QString& keyPath, const QString& subtreeIdentifier,
                                       const QString& targetPath);
    void migrateSubTreeForContainerElement(const VTLKeyValueObjectPtr& container, const QString& keyPath,
                                           const QString& subtreeIdentifier, const QString& relativePath);
    void synchronizeLoadedSubtreesWithBaseURL(const QUrl& baseURL, const QString& subtreeIdentifier);
    QUrl URLForTrashedSubtreeWithPath(const QString& relativePath) const;
    // The loaded (not deleted) sub-trees of an identifier as compact JSON, relative path -> bytes;
    // taken on the main thread for a save, written by writeSnapshot on the saving thread.
    QHash<QString, QByteArray> snapshotLoadedSubtrees(const QString& subtreeIdentifier) const;
    // The same for a save, taken once: the loaded sub-trees are also written into `baseURL` (the
    // working copy), but only those whose bytes differ from what was last written there (an
    // unchanged page costs one stat, no write and no read); entries kept after a failed write-back
    // leave once written. Main thread; the objects are serialised side by side while it waits.
    // With `marks` the writes into `baseURL` wait in them for writeSubtreesIntoBase on the saving
    // thread (a sub-tree unloaded, deleted or written again meanwhile is never overwritten with
    // these older bytes); without, they happen before this returns.
    // A loaded sub-tree none of whose objects changed since a successful save found its file in
    // `baseURL` as that save left it is skipped (neither serialised nor in the snapshot: the base
    // holds it; checkSkippedSubtrees makes sure of that). `marks` gets what the save clears once it
    // succeeded (confirmSavedSubtrees).
    struct SubtreeSaveMarks;
    QHash<QString, QByteArray> snapshotAndSynchronizeLoadedSubtrees(const QUrl& baseURL, const QString& subtreeIdentifier,
                                                                    std::shared_ptr<SubtreeSaveMarks>* marks = nullptr);
    // On the writing thread, before the package is written: the sub-trees the snapshot skipped are
    // taken from `baseURL`, so their files there must still be what the marks say (one stat each,
    // off the main thread). A file changed behind its sub-tree is written from the sub-tree again
    // (on the main thread, which turns its event loop meanwhile) and goes into `snapshot`.
    void checkSkippedSubtrees(const std::shared_ptr<SubtreeSaveMarks>& marks, QHash<QString, QByteArray>* snapshot);
    // On the writing thread, before the package is written: the changed sub-trees the snapshot
    // took go into its base. Only those written count as saved once the save succeeded; one that
    // fails or was superseded stays changed for the next save.
    void writeSubtreesIntoBase(const std::shared_ptr<SubtreeSaveMarks>& marks);
    // After a successful save: the sub-trees it serialised count as unchanged from then on (edits
    // made since then still count).
    void confirmSavedSubtrees(const std::shared_ptr<SubtreeSaveMarks>& marks);
    // The debug check of the change marks: loaded sub-trees that count as unchanged since their
    // file in `baseURL` (a save would skip them) but whose stored form differs from that file, a
    // change that reached no mark. Serialises every such sub-tree; for tests and diagnostics.
    QStringList loadedSubtreesWithUnreportedChanges(const QUrl& baseURL, const QString& subtreeIdentifier) const;
    // YES while loaded sub-trees of the identifier wait for the comparison with their file (they
    // count as changed until then).
    bool loadedSubtreesAwaitVerification(const QString& subtreeIdentifier) const;
    // Number of entries (references) held for an identifier; for tests and diagnostics.
    int loadedSubtreeEntryCount(const QString& subtreeIdentifier) const;
    // Forgets every loaded sub-tree (with those kept after a failed write or a delete) without
    // writing any: after a revert the files on disk are the state, and the dropped objects must
    // never be written over them (later unloads of their containers find nothing).
    void discardLoadedSubtrees();

    // ---- Per-user data ----
    using UserDataProvider = std::function<QByteArray(const QString& identifier)>;
    // `owner` tells whether the provider is still alive; the registration goes when it has gone.
    void registerObjectForUserData(const std::weak_ptr<const void>& owner, UserDataProvider provider,
                                   const QString& identifier);
    void deregisterObjectForUserDataWithIdentifier(const QString& identifier);
    void requestAndStoreUserDataAtURL(const QUrl& packageURL);
    // The providers' data, identifier -> bytes (main thread), and storing it later (any thread).
    QHash<QString, QByteArray> snapshotUserData();
    void storeUserDataSnapshot(const QHash<QString, QByteArray>& snapshot, const QUrl& packageURL);
    bool storeUserData(const QByteArray& data, const QString& identifier, const QUrl& packageURL);
    QByteArray loadUserDataWithIdentifier(const QString& identifier, const QUrl& packageURL) const;
    // "user-data/<login name>".
    static QString directoryForUserData();

    // ---- Propagation of sub-folders on save ----
    void registerSubPathForStoragePropagation(const QString& subPath);
    void deregisterSubPathForStoragePropagation(const QString& subPath);
    QStringList managedSubPaths() const;
    void registerSubPathObserver(const VTLDocumentStoragePropagatedDirectoryObserverPtr& observer, const QString& subPath);
    void deregisterSubPathObserver(const VTLDocumentStoragePropagatedDirectoryObserver* observer, const QString& subPath);
    void registerPreviousSavedDocumentURLForSubPathPropagationOptimization(const QUrl& url);
    // What the next propagation carries of the selected folders (main thread, before the save's
    // snapshot; null: everything). That propagation takes it; a save's preparation resets it.
    void setSaveSelection(std::shared_ptr<const VTLPersistenceSaveSelection> selection);

    // A save as one transaction: the package that will replace `destination` is built in a
    // temporary sibling (answered), into which the document writes its files; commit swaps it in
    // atomically (YES when the destination now holds it), otherwise it is deleted.
    QUrl beginPackageSave(const QUrl& destination, VTLError* error = nullptr);
    bool finishPackageSave(bool commit, VTLError* error = nullptr);
    // Registered files, propagation and commit in one call: the whole save of a package.
    bool savePackage(const QUrl& sourceURL, const QUrl& destinationURL, const VTLPersistenceResultHandler& handler = {});
    // The same with the registered files taken before (snapshotRegisteredSerializableObjects on the
    // main thread), so that the saving thread handles only bytes.
    bool savePackage(const QHash<QString, QByteArray>& snapshot, const QUrl& sourceURL, const QUrl& destinationURL,
                     const VTLPersistenceResultHandler& handler = {});

    // Copies the registered sub-folders from `source` (the working copy) into `destination`;
    // returns when every copy has ended. Outside an open transaction it opens and finishes one
    // itself. Saving into the source itself copies nothing.
    void propagateManagedSubPathsFromBaseURL(const QUrl& source, const QUrl& destination,
                                             const VTLPersistenceResultHandler& handler = {});
    void cancelCurrentSubPathPropagation() { m_canceled = true; }
    bool cancelSubPathProgagationEnabled() const { return true; }
    bool subPathProgagationWasCanceled() const { return m_canceled; }
    // YES when the last propagation met any error (observer, copy, held-back write, swap).
    bool lastSubPathPropagationFailed() const { return m_lastPropagationFailed; }
    // The user's package the running (or last) propagation saves into, links resolved; for the
    // observers, on the saving thread.
    QString propagationDestinationPath() const;
    VTLPersistenceCopyProgressBlock copyProgressUpdateBlock() const;
    void setCopyProgressUpdateBlock(VTLPersistenceCopyProgressBlock block);

private:
    struct Registration;
    struct SubtreeEntry;
    struct SubtreeList;
    static bool entryCountsAsUnchanged(const SubtreeEntry& entry, const VTLModelObject* root, const QString& base,
                                       bool checkFile);
    // Loaded sub-trees become clean once their stored form equals their file (main queue, in slices).
    static void scheduleSubtreeVerification(const std::shared_ptr<SubtreeList>& list);
    static void verifyLoadedSubtrees(const std::shared_ptr<SubtreeList>& list);
    static void removeWrittenUnreferencedEntries(SubtreeList& list, const QSet<QString>& relPaths);
    void writeSubtreesIntoBase(const std::shared_ptr<SubtreeSaveMarks>& marks, SubtreeList& list, bool listLocked);
    struct UserDataRegistration;
    struct Propagation;
    struct HeldWrite;

    std::shared_ptr<SubtreeList> subtreeList(const QString& identifier, bool create) const;
    // Drops the registrations whose targets have gone.
    void forgetRegistrationsOfGoneTargets();
    bool synchronizeEntry(SubtreeList& list, SubtreeEntry& entry, const QUrl& baseURL, bool* writtenNow);
    bool isHeldBackTarget(const QString& path) const;
    // The path a user knows for `path`: inside the temporary package of a save, the package's own.
    QString shownPath(const QString& path) const;
    void performWrite(const QByteArray& data, const QString& path, const VTLPersistenceResultHandler& handler) const;
    void startSubFolderCopy(const std::shared_ptr<Propagation>& propagation, const QString& subPath);
    // YES when the sub-folder goes into a temporary package over this document's previous save.
    bool savesOverPreviousSave(const std::shared_ptr<Propagation>& propagation, const QString& subPath) const;
    // Counts copied bytes, reports to the progress block (finished: one sub-folder has ended);
    // NO when the copy is to stop.
    bool reportCopyProgress(const std::shared_ptr<Propagation>& propagation, int64_t grown, bool finished,
                            const VTLError& error);
    void countOff(const std::shared_ptr<Propagation>& propagation);
    void finalize(const std::shared_ptr<Propagation>& propagation);
    void fail(const std::shared_ptr<Propagation>& propagation, const VTLPersistenceResultHandler& handler,
              const VTLError& error);
    // For a write into a folder of the temporary package that moves in from the old package: the
    // old package's file that the new package will hold at that path, when the write's target is
    // not built; empty otherwise.
    QString movedTwinOfWrite(const QString& path) const;

    mutable std::mutex m_lock;  // registrations, URLs, path lists
    QUrl m_baseURL;
    bool m_syncsBaseWrites = true;
    QUrl m_trashesURL;
    QList<std::pair<QString, std::shared_ptr<Registration>>> m_serializable;
    QStringList m_managedSubPaths;
    QHash<QString, QList<std::weak_ptr<VTLDocumentStoragePropagatedDirectoryObserver>>> m_observers;
    QHash<QString, std::shared_ptr<UserDataRegistration>> m_userData;
    QUrl m_previousSavedURL;
    std::shared_ptr<const VTLPersistenceSaveSelection> m_saveSelection;
    QStringList m_filesChanged;
    QStringList m_filesDeleted;
    VTLPersistenceCopyProgressBlock m_progressBlock;

    mutable std::mutex m_subtreesLock;  // the registry; then a list's own lock
    QHash<QString, std::shared_ptr<SubtreeList>> m_subtrees;
    QString m_parsedAheadPath;                    // the file read ahead (main thread)
    std::shared_ptr<ParsedFile> m_parsedAhead;

    // Held-back writes and the packages they are held back for.
    mutable std::mutex m_writeLock;
    bool m_asyncCopyingActive = false;
    QStringList m_heldBackRoots;
    QList<std::shared_ptr<HeldWrite>> m_heldWrites;

    // The open save transaction.
    QString m_saveDestination;
    QString m_saveStaging;
    QStringList m_saveCarriedOver;  // propagated folders linked from the old package at commit unless built
    QStringList m_saveLeftOut;      // propagated folders the temporary package started without
    QStringList m_saveMoved;        // propagated folders moved from the old package at commit (built as overlays)
    QSet<QString> m_saveRemoved;    // their items the working copy no longer has (package-relative)
    mutable std::atomic<bool> m_saveWroteUnsyncedData{false};  // bulk copies or batched writes went into the temporary package
    mutable int m_saveSyncedWrites = 0;
    // Files saves wrote (or found equal) in destination packages: path -> bytes and the file's
    // identity then (a file renamed into place keeps it).
    mutable QHash<QString, std::pair<QByteArray, FileIdentity>> m_packageFiles;                        // writes into it synced one by one so far
    std::unique_ptr<VTLPackageLock> m_saveLock;        // one save of the destination at a time
    // What changed in the working copy's and the previous save's propagated folders since that
    // save (armed by the first save over a previous save, dropped by any save that fails): folders
    // both leave unchanged are not compared again.
    std::mutex m_recordLock;
    std::unique_ptr<VTLFolderChangeRecord> m_sourceRecord, m_packageRecord;
    // Folders (relative to the package) that a save left entries of out: the next save looks into
    // them, whatever the records say (an entry left out may be named by then).
    QSet<QByteArray> m_foldersLeftOut;
    // Sub-tree files a save found as their marks say, per sub-tree folder of the base: while the
    // kernel reports no change in their folder since that check, the next check takes them as
    // they are without a stat.
    struct SkippedCheck
    {
        std::shared_ptr<VTLFolderChangeRecord> record;
        QHash<QByteArray, FileIdentity> verified;  // native path -> identity found at the last check
    };
    QHash<QString, SkippedCheck> m_skippedChecks;
    // Changes the propagated folders since the last save of `destination` from `source`; empty
    // (compare everything) when nothing was recorded.
    VTLFolderChangeRecord::Changes takeRecordedChanges(const QString& source, const QString& destination);
    uint64_t m_saveStagingDevice = 0, m_saveStagingInode = 0;  // the temporary package this save made

    std::atomic<bool> m_canceled{false};
    std::atomic<bool> m_lastPropagationFailed{false};
    QString m_lastDestinationPath;
};
