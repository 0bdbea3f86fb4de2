// VTLDocument: one open package, the base of the project document and the template pack document.
//
// A document never edits the user's package: opening copies the package into a working copy
// (VTLDocumentPackage.h) on a worker thread and parses its registered JSON files there; the values
// are set on the main thread. Every later change goes to the working copy. Saving turns the model
// into bytes on the main thread (registered files, loaded page and article files, per-user data),
// then writes them and copies the working copy's sub-folders into a hidden sibling of the target
// package on a worker thread, and swaps that sibling in only when everything succeeded
// (VTLPersistenceManager). Closing deletes the working copy.
//
// A package with a registered file that exists but cannot be read, an unsafe identifier in its
// structure tree, or a file that could not be copied into the working copy is damaged: its errors
// are listed, and the document never saves over that package (only as a new one), so that nothing
// the user has is replaced by defaults.
//
// A package is held by the one document that has it open (VTLPackageLock, across processes): a
// second open of it, and a save as or save to over it from another document, are refused.
//
// Documents are made with VTLDocument::create<T>() (two-step construction: registrations need
// the shared pointer). Everything but the read and write steps runs on the main thread.
#pragma once

#include "foundation/VTLErrorCollection.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLDocumentStorageUI.h"
#include "model/VTLModelDocumentContext.h"
#include "model/VTLPackageLock.h"
#include "model/VTLPersistenceManager.h"
#include "platform/VTLPlatformDocument.h"

#include <QElapsedTimer>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class VTLInspectorManager;
class VTLModelManager;
class VTLModelObject;
class VTLNotificationCenter;
class VTLPageThumbnailRenderingManager;
class VTLPasteboard;
class VTLUndoManager;
class VTLWorkingCopyLock;
using VTLModelObjectPtr = std::shared_ptr<VTLModelObject>;

extern const QString kVTLDocumentStructureRootKey;           // "documentStructureRoot"
extern const QString kVTLDocumentSelectedStructureRootKey;   // "selectedStructureRoot"
extern const QString kVTLDocumentActiveDocumentURLKey;       // "activeDocumentURL"
extern const QString kVTLDocumentActivePageKey;              // "activePage"
extern const QString kVTLAssetCollectionKey;                 // "assetCollection"
extern const QString kFontTrackerKey;                        // "fontTracker"
extern const QString kVTLAssetCollectionAssetHierarchyKey;   // "assetHierarchy"
extern const QString kVTLAssetCollectionAssetAssignmentsKey; // "assetAssignments"
extern const QString kVTLDocumentContentElementsSubtreeIdentifier;  // "content-elements-subtrees"
// The text the page editor highlights (a VTLHighlightedText of the rich text, observable by key)
// and the key of its highlighter's type.
extern const QString kVTLDocumentHighlightedTextKey;       // "highlightedText"
extern const QString kVTLHighlightedTextTypeIdentifierKey;  // "typeIdentifier"

class VTLDocument : public VTLModelDocumentContext,
                    public VTLPlatformDocument,
                    public VTLDocumentStoragePropagatedDirectoryObserver
{
public:
    static const VTLKeyValueClass& staticClass();

    template <class T>
    static std::shared_ptr<T> create()
    {
        auto document = std::make_shared<T>();
        static_cast<VTLDocument&>(*document).setUp();
        return document;
    }

    explicit VTLDocument(const VTLKeyValueClass& cls = staticClass());
    ~VTLDocument() override;

    // ---- Identity and the context model objects use ----
    QString identifier() const override;
    void setIdentifier(const QString& identifier);
    VTLNotificationCenter* notificationCenter() const override { return m_notificationCenter.get(); }
    VTLModelManager* modelManager() const override { return m_modelManager.get(); }
    bool addErrorToCollection(const QString& collectionName, const VTLError& error) override;
    std::shared_ptr<VTLPasteboard> pasteBoard() const { return m_pasteBoard; }
    VTLPersistenceManager& persistenceManager() const { return *m_persistenceManager; }
    VTLUndoManager* undoManager() const { return m_undoManager.get(); }
    std::shared_ptr<VTLUndoManager> undoManagerPtr() const { return m_undoManager; }

    // ---- Content ----
    QList<VTLModelObjectPtr> documentStructureRoot() const { return m_structureRoots; }
    VTLModelObjectPtr selectedStructureRoot() const;
    // A null object is ignored; replaces element 0, or appends to an empty list.
    void setSelectedStructureRoot(const VTLModelObjectPtr& root);
    // The asset collection and the font tracker (objects of later libraries, or stand-ins).
    VTLKeyValueObjectPtr assetCollection() const { return m_assetCollection; }
    void setAssetCollection(const VTLKeyValueObjectPtr& collection);
    VTLKeyValueObjectPtr fontTracker() const { return m_fontTracker; }
    void setFontTracker(const VTLKeyValueObjectPtr& tracker);
    quint64 selectedPageType() const { return m_selectedPageType; }
    void setSelectedPageType(quint64 type);
    // The page shown in the project's page editor (nullptr when none), observable as
    // "activePage". Held weakly: a page deleted while shown is no longer answered.
    VTLModelObjectPtr activePage() const { return m_activePage.lock(); }
    void setActivePage(const VTLModelObjectPtr& page);

    // ---- URLs ----
    QUrl activeDocumentURL() const;
    void setActiveDocumentURL(const QUrl& url);
    QUrl userDocumentURL() const;
    void setUserDocumentURL(const QUrl& url);
    QUrl provisionalFileUrl() const;
    QUrl activeDocumentURLForDirectoryType(quint64 type) const;
    QUrl userDocumentURLForDirectoryType(quint64 type) const;
    virtual QUrl trashesDocumentURL() const;
    void trashesDocumentURLDidUpdate();
    virtual bool usesTemporaryLocationForActiveURL() const { return false; }
    bool isURLInternalInDocument(const QUrl& url) const;
    QString activeDocumentRelativePathForURL(const QUrl& url) const;

    // ---- Lazily loaded sub-trees and per-user data ----
    // An identifier that is not a safe file name is refused (invalid answer) and reported as a
    // loading error, and the document counts as damaged.
    // `fileExpected`: the page knows its file was saved, so a missing file with its folder is damage.
    QVariant loadContentElementsForIdentifier(const QString& identifier, const VTLKeyValueObjectPtr& container,
                                              const QString& keyPath, const QVariant& defaultValue,
                                              bool fileExpected = false);
    // A page's elements file that is large and not loaded yet is read and parsed on a worker, so
    // that loading it on the main thread only makes its objects: `whenRead` runs on the main
    // thread once it is read, and answers whether it loaded the page (NO: the request was
    // superseded, and what was read is dropped). NO, and `whenRead` never runs, when there is
    // nothing to read ahead (loaded already, small, missing): the load reads it at once.
    bool readContentElementsAheadForIdentifier(const QString& identifier, std::function<bool()> whenRead);
    void migrateContentElementsForIdentifier(const QString& identifier, const VTLKeyValueObjectPtr& container,
                                             const QString& keyPath, const QString& newIdentifier);
    bool unloadContentElementsForIdentifier(const QString& identifier, const VTLKeyValueObjectPtr& container,
                                            const QString& keyPath);
    void deleteContentElementsForIdentifier(const QString& identifier, const VTLKeyValueObjectPtr& container,
                                            const QString& keyPath);
    QVariant loadArticleDataForIdentifier(const QString& identifier, const VTLKeyValueObjectPtr& container,
                                          const QString& keyPath, const QVariant& defaultValue);
    void migrateArticleDataForIdentifier(const QString& identifier, const VTLKeyValueObjectPtr& container,
                                         const QString& keyPath, const QString& newIdentifier);
    bool unloadArticleDataForIdentifier(const QString& identifier, const VTLKeyValueObjectPtr& container,
                                        const QString& keyPath);
    void deleteArticleDataForIdentifier(const QString& identifier, const VTLKeyValueObjectPtr& container,
                                        const QString& keyPath);
    // What the page that read its elements file found wrong in it (`why`): listed as a loading
    // error naming the file; the package is then saved only into new packages.
    void reportDamagedContentElementsFile(const QString& identifier, const QString& why);
    QByteArray loadUserDataWithIdentifier(const QString& identifier) const;
    bool storeUserData(const QByteArray& data, const QString& identifier);

    // ---- Plain files of the working copy ----
    QByteArray readDataFromDocumentURL(const QUrl& url, VTLError* error = nullptr) const;
    bool writeDataToDocumentURL(const QByteArray& data, const QUrl& url, VTLError* error = nullptr);
    // Files of the working copy changed or deleted since the last save (assets).
    void registerFileChanged(const QUrl& url);
    void registerFileDeleted(const QUrl& url);

    // ---- Loading ----
    bool documentIsLoading() const { return m_loading; }
    bool documentFinishesLoadingWhenWindowControllerIsInstantiated() const { return m_finishesLoadingWithWindow; }
    void setDocumentFinishesLoadingWhenWindowControllerIsInstantiated(bool b) { m_finishesLoadingWithWindow = b; }
    void beginLoadingDocument();
    void finishLoadingDocument();
    // The document's window has been made.
    void windowControllerDidLoadWindow(QObject* window);
    QObject* documentWindow() const { return m_documentWindow; }
    void setDocumentWindow(QObject* window) { m_documentWindow = window; }
    // Whether loading and saving show the storage progress window (YES by default). Documents
    // stored in the background without a window of their own (template packs) show none.
    bool showsStorageProgress() const { return m_showsStorageProgress; }
    void setShowsStorageProgress(bool shows) { m_showsStorageProgress = shows; }
    // The package could not be read completely: saves go only into new packages.
    bool savesOnlyToNewPackage() const { return m_damaged; }
    // Reverting: the package is copied into a new working copy and read like an open; on success
    // the previous state (model, loaded page and article files, undo steps, recorded file changes)
    // is dropped so that nothing of it is ever written, and the previous working copy is deleted
    // (it would otherwise look abandoned to the next start). A failed or
    // cancelled revert keeps the document as it was.
    void revertToContentsOfURL(const QUrl& url, const QString& typeName, Completion completion = {}) override;
    bool isRevertingFromSaved() const { return m_isRevertingFromSaved; }

    // ---- Saving ----
    bool documentIsSaving() const { return m_documentIsSaving; }
    // The save entry: waits (keeping the event loop turning) until every background block enqueued
    // before on the managed queues has ended, then saves in the background. When that work has not
    // ended within the bound (60 s unless set), the save fails with an error and writes nothing.
    void saveDocumentToURL(const QUrl& url, VTLSaveOperation operation, Completion completion = {});
    static void setBackgroundWorkWaitLimitForSaving(int milliseconds);
    // Edits still held outside the model (typing an editing operation has not yet passed to its
    // text) would be missing from a save: the editing layer sets this once, and every save of the
    // user's package runs it first (main thread).
    static void setPendingEditsCommitter(std::function<void(VTLDocument&)> committer);
    // Runs the committer, then makes the changes of this event-loop iteration an undo step, so that
    // the change count a save takes after it includes them.
    void commitPendingEdits();
    void beginSavingDocument();
    void finishSavingDocument(bool presentErrors);
    // The first write of a new document into a new working copy.
    bool storeDocumentInDefaultActiveURL();
    bool storeDocumentAtUserURL(const QUrl& url);
    virtual void fillDocumentWithDefaultData() {}

    // ---- Errors ----
    std::shared_ptr<VTLErrorCollection> loadingErrorCollection() const;
    std::shared_ptr<VTLErrorCollection> savingErrorCollection() const;
    virtual void createErrorCollectionForLoading() {}
    virtual void createErrorCollectionForSaving() {}
    void setLoadingErrorCollection(std::shared_ptr<VTLErrorCollection> collection);
    void setSavingErrorCollection(std::shared_ptr<VTLErrorCollection> collection);
    virtual QString errorPanelTopTitleForErrorCollectionName(const QString& name) const { (void)name; return {}; }
    virtual QString errorPanelHeaderForErrorCollectionName(const QString& name) const { (void)name; return {}; }
    // An alert for the error over the document's window.
    bool presentError(const VTLError& error);

    // ---- What the later subsystems keep on the document (VTLDocumentLinks.cpp) ----
    // The page thumbnails of the project, made on first use by the factory the asset library
    // installs, cached in the working copy's "cache/page-rendering"; nullptr without a factory.
    std::shared_ptr<VTLPageThumbnailRenderingManager> pageThumbnailRenderingManager();
    using PageThumbnailRenderingManagerFactory =
        std::function<std::shared_ptr<VTLPageThumbnailRenderingManager>(const std::shared_ptr<VTLDocument>& document)>;
    static void setPageThumbnailRenderingManagerFactory(PageThumbnailRenderingManagerFactory factory);
    // The inspector's manager of this project, set by the inspector when it makes it.
    std::shared_ptr<VTLInspectorManager> inspectorManager() const;
    void setInspectorManager(const std::shared_ptr<VTLInspectorManager>& manager);
    // The highlighted text: read and written atomically (any thread); set through key-value
    // coding, so observers of "highlightedText" hear of it. Clearing by type removes only a
    // highlight of that highlighter.
    VTLKeyValueObjectPtr highlightedText() const;
    void setHighlightedText(const VTLKeyValueObjectPtr& highlightedText);
    void clearHighlightedTextForHighlightTypeIdentifier(const QString& typeIdentifier);

    // ---- Copy progress ----
    bool copyingCanceled() const { return m_copyingCanceled; }
    bool copyingCancelAllowed() const { return m_copyingCancelAllowed; }
    // The progress window's cancel button: honoured only while a copy of an open or a save runs.
    void cancelCopying();
    VTLDocumentStorageUIDelegate* storageUIDelegate() const { return m_storageUIDelegate; }
    void setStorageUIDelegate(VTLDocumentStorageUIDelegate* delegate) { m_storageUIDelegate = delegate; }
    // The callback every copy of this document reports to (copy threads).
    bool copyProgress(const QString& sourcePath, const QString& destinationPath, int64_t bytesCopied,
                      int64_t bytesToCopy, bool finished, const VTLError& error);
    VTLDocumentStorageProgressConfiguration progressConfigurationForState(VTLDocumentStorageProgressState state,
                                                                          double progress);
    QString progressTitleTextForState(VTLDocumentStorageProgressState state, double progress);
    QString progressDescriptionTextForState(VTLDocumentStorageProgressState state, double progress);

    // ---- Closing ----
    // Closing deletes the working copy (the user saved or chose not to), unless the document was
    // kept for recovery.
    void close() override;
    // For an ending without a question (a session's logout, a signal): writes what is in memory
    // into the working copy and leaves it behind at close (its lock released), so that the next
    // start offers it as after a crash. Answers whether everything was written. Main thread.
    bool keepWorkingCopyForRecovery();
    bool keepsWorkingCopyForRecovery() const { return m_keepsWorkingCopy; }

    // ---- Propagation observer ----
    bool storagePropagatedDirectoryObserverSynchronizeManagedSubDirectory(const QString& subPath, const QUrl& baseURL,
                                                                          VTLError* error) override;
    void storagePropagatedDirectoryObserverPrepareForPropagationOfManagedSubDirectory(const QString& subPath,
                                                                                      const QUrl& fromBaseURL,
                                                                                      const QUrl& toBaseURL) override;

protected:
    // Second construction step (registrations); subclasses extend it and call the base first.
    virtual void setUp();
    virtual void createUndoManager() {}
    // Before a revert sets what the package holds: the content goes back to what a new document
    // starts with, so that a file missing from the package leaves no old value behind. Subclasses
    // reset theirs and call the base.
    virtual void discardContentForRevert();
    void setUndoManager(std::shared_ptr<VTLUndoManager> manager) { m_undoManager = std::move(manager); }

    bool readFromURL(const QUrl& url, const QString& typeName) override;
    bool finishReadingFromURL(const QUrl& url, const QString& typeName, bool readSucceeded) override;
    bool prepareToWriteToURL(const QUrl& url, const QString& typeName, VTLSaveOperation operation) override;
    bool writeToURL(const QUrl& url, const QString& typeName, VTLSaveOperation operation,
                    const QUrl& originalContentsURL) override;
    void didWriteToURL(const QUrl& url, const QString& typeName, VTLSaveOperation operation, bool succeeded) override;
    void fileURLDidChange(const QUrl& previous, const QUrl& now) override;
    std::shared_ptr<void> retainForBackgroundWork() override { return shared_from_this(); }

private:
    struct PreparedSave;
    struct ProgressState;
    void initCopyProgressNotificationBlock();
    void showProgressWindow();
    void configureProgressWindow(VTLDocumentStorageProgressState state, double progress, const QString& infoText = {});
    void hideProgressWindow();
    void showModalErrorPanelIfNecessaryForErrorCollectionName(const QString& name);
    void reportDamage(const VTLError& error);
    // Damage found after the open finished (a page that loads later): shown to the user in one
    // panel at the end of the event-loop turn, as the open shows what it found.
    void showDamageFoundAfterOpen(const VTLError& error);
    void abandonStateForRevert();
    VTLKeyValueObjectPtr makeDefaultAssetCollection();
    VTLKeyValueObjectPtr makeDefaultFontTracker();
    void validateStructureIdentifiers();
    // The two kinds of lazily loaded files: page elements and article data.
    struct SubtreeKind
    {
        QString folder;
        QString fileName;
        QString subtreeIdentifier;
    };
    static const SubtreeKind& contentElementsKind();
    static const SubtreeKind& articleDataKind();
    QString subtreePath(const SubtreeKind& kind, const QString& identifier);
    QVariant loadSubtree(const SubtreeKind& kind, const QString& identifier, const VTLKeyValueObjectPtr& container,
                         const QString& keyPath, const QVariant& defaultValue, bool fileExpected = false);
    void migrateSubtree(const SubtreeKind& kind, const VTLKeyValueObjectPtr& container, const QString& keyPath,
                        const QString& newIdentifier);
    bool unloadSubtree(const SubtreeKind& kind, const VTLKeyValueObjectPtr& container, const QString& keyPath);
    void deleteSubtree(const SubtreeKind& kind, const QString& identifier, const VTLKeyValueObjectPtr& container,
                       const QString& keyPath);
    void attachPart(const VTLKeyValueObjectPtr& part, bool attach);
    void recordFile(const QUrl& url, bool changed);
    QUrl userDataPackageURL() const;
    void recordRelativePath(const QString& relative, bool changed);

    mutable std::mutex m_urlLock;
    QUrl m_activeURL;
    QUrl m_userURL;
    QUrl m_provisionalURL;
    std::unique_ptr<VTLWorkingCopyLock> m_workingCopyLock;
    std::unique_ptr<VTLPackageLock> m_packageLock;  // the user's package, held while it is open

    QString m_identifier;
    std::unique_ptr<VTLModelManager> m_modelManager;
    std::unique_ptr<VTLNotificationCenter> m_notificationCenter;
    std::shared_ptr<VTLPasteboard> m_pasteBoard;
    std::shared_ptr<VTLPersistenceManager> m_persistenceManager;
    std::shared_ptr<VTLUndoManager> m_undoManager;

    QList<VTLModelObjectPtr> m_structureRoots;
    VTLKeyValueObjectPtr m_assetCollection;
    VTLKeyValueObjectPtr m_fontTracker;
    quint64 m_selectedPageType = 0;
    std::weak_ptr<VTLModelObject> m_activePage;

    mutable std::mutex m_errorsLock;
    std::shared_ptr<VTLErrorCollection> m_loadingErrors;
    std::shared_ptr<VTLErrorCollection> m_savingErrors;
    std::atomic<bool> m_damaged{false};
    VTLError m_saveRefusal;  // set by the save entry for the save it starts (main thread)
    QList<VTLError> m_damageToShow;  // found after the open, not shown yet

    std::atomic<bool> m_loading{false};
    std::atomic<bool> m_documentIsSaving{false};
    bool m_finishesLoadingWithWindow = false;
    std::atomic<bool> m_isRevertingFromSaved{false};
    bool m_damagedBeforeRevert = false;
    QPointer<QObject> m_documentWindow;
    bool m_showsStorageProgress = true;
    VTLDocumentStorageUIDelegate* m_storageUIDelegate = nullptr;

    // The read: what the worker found, set on the main thread.
    QList<VTLPersistenceManager::RegisteredValue> m_readValues;
    QList<VTLError> m_readErrors;
    QUrl m_readActiveURL;
    std::unique_ptr<VTLWorkingCopyLock> m_readLock;
    std::unique_ptr<VTLPackageLock> m_readPackageLock;

    std::unique_ptr<PreparedSave> m_preparedSave;
    QList<std::pair<QString, bool>> m_pendingFileRecords;  // (relative path, changed) made during a save

    std::atomic<bool> m_copyingCanceled{false};
    std::atomic<bool> m_copyingCancelAllowed{false};
    std::atomic<bool> m_progressBlockInitialized{false};
    std::unique_ptr<ProgressState> m_progress;
    std::atomic<bool> m_closeHandled{false};
    bool m_keepsWorkingCopy = false;

    mutable std::mutex m_linksLock;  // the three below
    std::shared_ptr<VTLPageThumbnailRenderingManager> m_pageThumbnailRenderingManager;
    std::shared_ptr<VTLInspectorManager> m_inspectorManager;
    VTLKeyValueObjectPtr m_highlightedText;
    void storeHighlightedText(const VTLKeyValueObjectPtr& highlightedText);
};

using VTLDocumentPtr = std::shared_ptr<VTLDocument>;

// Text of the remaining time of a load: "~ 3 - 4 minutes" or "less than a minute".
QString VTLDocumentRemainingTimeText(int64_t bytesLeft, double megabytesPerSecond);
