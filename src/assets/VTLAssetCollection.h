// VTLAssetCollection: the asset library of one document ("assets.json"). It keeps the assets as its
// ordered children, finds them by identifier and by global identifier, holds the default assets of
// each asset class, owns the folder tree of the asset browser ("assets-hierarchy.json") and the
// assignment list ("asset-assignments.json"), removes assets no element uses any more when they are
// marked for it, loads and writes the text assets' files, and checks the assets after a read.
//
// It is the document's VTLContentAssetLibrary (page elements) and VTLChangeActionAssetCollection
// (undo); VTLAssetsRegister (VTLAssetServices.h) makes every new document get one.
//
// Outside input: children read from "assets.json" whose identifier is not one safe path component,
// repeats an identifier already read, or whose class is not an asset are kept as they were stored
// (written back unchanged) but never become assets; they are loading errors and make the package
// damaged, so that saves over it are refused. Main thread only, like all model mutation, except
// the propagation hooks, which run on the saving thread and take their bytes on the main thread.
#pragma once

#include "assets/VTLAsset.h"
#include "content/VTLContentAssetLibrary.h"
#include "model/VTLChangeActionServices.h"
#include "model/VTLPersistenceManager.h"
#include "platform/VTLNotificationCenter.h"

#include <QHash>
#include <QSet>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class VTLAssetAssignmentsList;
class VTLAssetCollection;
class VTLAssetRenderingManager;
class VTLAssetSourceListHierarchyItem;
class VTLDocument;
class VTLErrorCollection;

extern const QString kVTLAssetCollectionSourceListHierarchyKey;    // "assetHierarchy"
// kVTLAssetCollectionAssetAssignmentsKey ("assetAssignments") is the document's (model/VTLDocument.h).
extern const QString kVTLAssetCollectionLastImportIdentifiersKey;  // "lastImportIdentifiers"
extern const QString kVTLAssetCollectionNumImportingAssetsKey;     // "numImportingAssets"
extern const QString kVTLAssetCollectionDefaultAssetsKey;          // "defaultAssets"

// Asset collection directory types: 1 "assets/images/working/", 2 "assets/images/original/",
// 3 "assets/text/", 4 "assets/fonts/"; a null string (0) for anything else.
QString VTLAssetCollectionPathPartialForDirectoryType(quint64 type);
quint64 VTLAssetCollectionDirectoryTypeFromPathPartial(const QString& pathPartial);

// The asset collection of a document (nullptr for none or a stand-in).
std::shared_ptr<VTLAssetCollection> VTLAssetCollectionOfDocument(const VTLModelDocumentContextPtr& document);

// The fonts the text assets of a document need, gathered by one consistency check.
class VTLAssetCollectionConsistencyCheckContext
{
public:
    void registerRequiredFontName(const QString& name, quint64 traits);
    // Each face and trait mask once, in the order registered.
    const QList<QPair<QString, quint64>>& requiredFonts() const { return m_requiredFonts; }
    // Reports each required face that neither the system nor a font asset (by its PostScript name)
    // provides: one missing-font error per face and traits, named as a user reads it.
    void checkRequiredFontsWithFontAssets(const QList<VTLAssetPtr>& fontAssets, VTLErrorCollection& errors);

private:
    QList<QPair<QString, quint64>> m_requiredFonts;
};

class VTLAssetCollection : public VTLTreeModelObject,
                           public VTLContentAssetLibrary,
                           public VTLChangeActionAssetCollection,
                           public VTLDocumentStoragePropagatedDirectoryObserver
{
public:
    static const VTLKeyValueClass& staticClass();
    explicit VTLAssetCollection(const VTLKeyValueClass& cls = staticClass());
    ~VTLAssetCollection() override;

    // A new collection with the default assets for documents of that class ("VTLMagazineDocument",
    // "VTLTemplatePackDocument"; an empty name: the defaults of any document).
    static std::shared_ptr<VTLAssetCollection> createForDocumentClass(const QString& documentClassName);
    VTLKeyValueObjectPtr initWithStorageDictionary(const VTLStoredValue* dictionary) override;
    QString readableClassName() const override { return QStringLiteral("Asset Collection"); }
    void setDocument(const VTLModelDocumentContextPtr& document) override;

    // The thumbnails of the assets (made on first use, main thread); its cache folder is
    // "cache/asset-rendering" of the document's working copy, followed as the working copy moves.
    std::shared_ptr<VTLAssetRenderingManager> assetRenderingManager() const;

    // ---- Assets ----
    VTLModelObjectPtr addAsset(const VTLModelObjectPtr& asset) override;
    void removeAsset(const VTLAssetPtr& asset);
    void removeAssetWithIdentifier(const QString& identifier);
    void insertChild(const VTLModelObjectPtr& child, int index) override;
    void setChildren(const std::optional<ChildList>& children) override;
    void removeChildAtIndexNonRecursive(int index) override;
    VTLModelObjectPtr assetForIdentifier(const QString& identifier) const override;
    VTLAssetPtr assetForGlobalIdentifier(const QString& globalIdentifier) const;
    VTLAssetPtr assetFromLocalCollectionForGlobalAsset(const VTLAssetPtr& asset) const;
    QHash<QString, VTLModelObjectPtr> assetsForIdentifiers(const QStringList& identifiers, bool includeInternalAssets) const override;
    QList<VTLAssetPtr> allAssets() const;
    QList<VTLAssetPtr> allAssetsIncludingInternalAssets(bool includeInternal) const;
    QList<VTLAssetPtr> assetsOfClass(const VTLKeyValueClass* cls, const QVariant& value, const QString& key) const;
    VTLModelObjectPtr importAsset(const VTLModelObjectPtr& asset, VTLContentAssetLibrary* sourceLibrary) override;
    VTLModelObjectPtr importAsset(const VTLModelObjectPtr& asset) override { return importAsset(asset, nullptr); }
    // A private copy (a written copy-on-write text) that an undo removed comes back as recorded.
    VTLModelObjectPtr restoreRecordedAsset(const VTLModelObjectPtr& snapshot) override;
    // Renders the asset's thumbnail ahead of its first sight (an added or restored asset), when its
    // resources are there and the collection is a document's; what the caches hold already is not
    // drawn again.
    void requestThumbnailUpdateForAsset(const VTLAssetPtr& asset);

    // ---- Default assets ----
    // Class name -> one asset or a list of assets.
    const QHash<QString, QList<VTLAssetPtr>>& defaultAssets() const { return m_defaultAssets; }
    VTLAssetPtr defaultAssetForClass(const VTLKeyValueClass* cls);
    VTLModelObjectPtr defaultAssetForClass(const QString& className) override;
    bool isDefaultAsset(const std::shared_ptr<const VTLAsset>& asset) const;
    bool isDefaultAssetIdentifier(const QString& identifier) const override;

    // ---- Assignments and automatic deletion ----
    void registerAssignmentPath(const VTLModelObjectPath& path, const QString& assetIdentifier) override;
    void unregisterAssignmentPath(const QStringList& path, const QString& assetIdentifier);
    QList<QStringList> assignedPathsForAssetIdentifier(const QString& identifier) const;
    // Assigns the asset again to the elements at the paths (undo of a removal).
    void assignAssetToAssignmentPaths(const VTLAssetPtr& asset, const QList<QStringList>& paths);
    void suspendAutomaticUnreferencedAssetDeletion() override;
    void resumeAutomaticUnreferencedAssetDeletion() override;
    bool automaticUnreferencedAssetDeletionEnabled() const { return m_autoDeletionEnabled; }
    void setAutomaticUnreferencedAssetDeletionEnabled(bool enabled) { m_autoDeletionEnabled = enabled; }

    // ---- Files no asset names (VTLAssetCollectionUnnamedFiles.cpp) ----
    // Before a save (main thread): the files in the working copy's asset folders that no asset of
    // the collection names (a save killed during an import left them in the package) move to the
    // trash, so that the package saved leaves them out. Nothing moves while an import or a paste
    // runs, nor in a damaged package (its unknown children may name files). Returns how many moved.
    int setAsideFilesNoAssetNames();
    // Also before a save: the save carries of the asset folders only the files assets name now
    // (an import or a paste running writes files before their assets exist, also while the save
    // copies). Nothing is chosen in a damaged package; everything is carried then, as read.
    void selectFilesAssetsNameForSave();

    // ---- Import ----
    int numImportingAssets() const override { return m_numImportingAssets.load(); }
    // A bulk import of the files, reported once on the main thread.
    void importFilesAsNewAssets(const QList<QUrl>& files, ImportFinishBlock finished) override;
    // Each element takes the first fitting tagged asset whose tag name matches its element tag;
    // each asset is used once; one undo step ("undoAssignArticle").
    void autoAssignAssetsToContentElementArrayByTagName(const QList<VTLModelObjectPtr>& elements,
                                                        const QList<VTLModelObjectPtr>& assets) override;

    // ---- Import groups and the last import (VTLAssetCollectionImporting.cpp) ----
    // Imports announce themselves through the importer notifications; batches and groups raise
    // their own counts. When every count is back at 0, the identifiers added since the burst began
    // become the last import (when there are any) and the last-import notification is posted.
    // Main thread.
    QStringList lastImportIdentifiers() const { return m_lastImportIdentifiers; }
    void setLastImportIdentifiers(const QStringList& identifiers);
    QString lastImportGroupIdentifier() const { return m_lastImportGroupIdentifier; }
    // The group's identifier (its folder's); a null string for a null name.
    QString beginImportingAssetsIntoAssetGroupWithName(const QString& name, bool forceUniqueNameIfExists,
                                                        const std::shared_ptr<VTLAssetSourceListHierarchyItem>& suggestedGroupRepresentation);
    // The assets now in the group; empty for an unknown group.
    QList<VTLAssetPtr> addAssetsToImportGroupWithIdentifier(const QList<VTLAssetPtr>& assets, const QString& groupIdentifier);
    void finishImportOfAssetGroupWithIdentifier(const QString& groupIdentifier);
    std::shared_ptr<VTLAssetSourceListHierarchyItem> groupRepresentationForAssetGroupIdentifier(const QString& identifier) const;
    void prepareForImportOfAssets();
    void finishPreparationOfAssetsImport();

    // ---- Files and checks ----
    QUrl URLForAssetCollectionDirectoryType(quint64 type) const;
    // Reads the text assets' files from the working copy; NO with the errors of the damaged ones.
    bool loadAssetSpecificDataFromDocument(VTLDocument* document, QList<VTLError>* errors);
    void checkAssetsConsistencyWithErrorCollection(VTLErrorCollection* errors);
    // What "assets.json" held that could not become assets (unsafe or repeated identifiers, other
    // classes): one error each, reported once the collection is attached to its read document.
    const QList<VTLError>& damageErrors() const { return m_damageErrors; }
    bool storagePropagatedDirectoryObserverSynchronizeManagedSubDirectory(const QString& subPath, const QUrl& baseURL,
                                                                          VTLError* error) override;
    void storagePropagatedDirectoryObserverPrepareForPropagationOfManagedSubDirectory(const QString& subPath,
                                                                                      const QUrl& fromBaseURL,
                                                                                      const QUrl& toBaseURL) override;

    std::shared_ptr<VTLAssetSourceListHierarchyItem> assetHierarchy() const { return m_assetHierarchy; }
    void setAssetHierarchy(const std::shared_ptr<VTLAssetSourceListHierarchyItem>& hierarchy);
    std::shared_ptr<VTLAssetAssignmentsList> assetAssignments() const { return m_assetAssignments; }
    void setAssetAssignments(const std::shared_ptr<VTLAssetAssignmentsList>& assignments);

protected:
    bool readStoredValue(const VTLKeyValueClass::Entry& entry, const VTLStoredValue& stored) override;

private:
    // The source's font assets whose global identifier or full name is one of `faces`, imported.
    void importFontAssetsForFaces(const QStringList& faces, VTLAssetCollection& source);
    void setUpDefaultAssets();
    void setDefaultAssetsFromStorage(const QVariant& value);
    QJsonValue storedDefaultAssets() const;
    void buildMaps();
    void mapAsset(const VTLAssetPtr& asset);
    void unmapAsset(const VTLAssetPtr& asset);
    QList<VTLAssetPtr> mappedAssets() const;
    void recordImportedIdentifier(const QString& identifier);
    void observeImporters();
    void importerWillBeginImportingAsset();
    void importerDidFinishImportingAsset();
    void setNumImportingAssets(int count);
    void commitImportIfIdle();
    // Saving the text assets' files (VTLAssetCollectionTextFiles.cpp): a save serialises and writes
    // only the texts whose state differs from what the package it saves over and the working copy
    // hold; after it succeeded, those count as saved.
    struct TextFilesSave;
    // Main thread: the text assets' files of the save into `packagePath`; unchanged ones are only
    // listed, with the identities their working-copy files must still have. `only`: these
    // identifiers, serialised whatever their state.
    void snapshotTextFiles(TextFilesSave& save, const QSet<QString>* only) const;
    // Saving thread: the snapshot of a save whose text folder of the working copy is `workingFolder`;
    // listed files found changed behind their asset are serialised after all.
    std::shared_ptr<TextFilesSave> takeTextFilesSave(const QString& packagePath, const QString& workingFolder);
    void writeTextFilesIntoWorkingCopy(TextFilesSave& save, VTLError* error);
    void writeTextFilesThroughPersistenceManager(const TextFilesSave& save, const QUrl& folder);
    void confirmSavedTextFiles();
    void noteTextFilesReadFromPackage(VTLDocument* project, const QUrl& folder);
    void observeSavesOfDocument(VTLDocument* project);
    VTLDocument* owningDocument() const;

    QString m_documentClassName;
    QHash<QString, std::weak_ptr<VTLAsset>> m_assetsMap;
    QHash<QString, std::weak_ptr<VTLAsset>> m_globalIdentifierMap;
    QHash<QString, QList<VTLAssetPtr>> m_defaultAssets;
    QHash<QString, int> m_defaultAssetRotation;  // class name -> index last handed out
    std::shared_ptr<VTLAssetSourceListHierarchyItem> m_assetHierarchy;
    std::shared_ptr<VTLAssetAssignmentsList> m_assetAssignments;
    QStringList m_lastImportIdentifiers;
    std::atomic<int> m_numImportingAssets{0};
    std::atomic<int> m_importingAssetsCount{0};
    std::atomic<int> m_groupImportCount{0};
    std::atomic<int> m_importPreparationCount{0};
    QHash<QString, std::shared_ptr<VTLAssetSourceListHierarchyItem>> m_groupImportSessions;
    mutable std::mutex m_importingIdentifiersLock;
    std::optional<QStringList> m_importingAssetIdentifiers;  // none while no burst is under way
    QString m_lastImportGroupIdentifier;
    VTLObserverToken m_importerWillBeginToken;
    VTLObserverToken m_importerDidFinishToken;
    bool m_autoDeletionEnabled = true;
    std::atomic<int> m_autoDeletionSuspensionCount{0};
    QList<std::weak_ptr<VTLAsset>> m_pendingUnreferencedAssets;
    QSet<const VTLAsset*> m_beingRemoved;
    QList<VTLError> m_damageErrors;
    std::weak_ptr<VTLDocument> m_registeredDocument;
    mutable std::shared_ptr<VTLAssetRenderingManager> m_assetRenderingManager;
    // A failed write of the working copy before a save's copy, told by the synchronisation after it.
    VTLError m_preparationError;
    // The texts a save prepared (taken by its synchronisation), and those of the last save
    // synchronised, confirmed when the document reports it saved.
    std::mutex m_textSaveLock;
    std::shared_ptr<TextFilesSave> m_preparedTextSave;
    std::shared_ptr<TextFilesSave> m_textSaveToConfirm;
    VTLObserverToken m_didSaveToken;
};
