// VTLAsset: the abstract base of everything the asset library holds (texts, images, fonts). It gives
// an asset its identity across documents (`globalIdentifier`), its flags (copy-on-write,
// internal-only, delete-when-unreferenced), title and tags, the bookkeeping of the files that
// belong to it inside the working copy, the copy-on-write update used when an element edits a shared
// asset, the paste preparation, and the deletion into the document's trash with restoration on undo.
//
// Identifiers become folder and file names: an asset whose identifier is not one safe path component
// never reaches the file system (its collection keeps it out, see VTLAssetCollection.h), and every
// path built below a base folder is checked to stay inside it before anything is read, written,
// moved or deleted. Main thread only, like all model mutation.
#pragma once

#include "content/VTLContentAssetLibrary.h"
#include "model/VTLTreeModelObject.h"

#include <QHash>
#include <QUrl>
#include <functional>
#include <memory>

class VTLFileSysCheckedFile;

class VTLAsset;
class VTLAssetCollection;
class VTLAssetCollectionConsistencyCheckContext;
class VTLDocument;
class VTLErrorCollection;
using VTLAssetPtr = std::shared_ptr<VTLAsset>;

extern const QString kVTLAssetGlobalIdentifierKey;                 // "globalIdentifier"
extern const QString kVTLAssetTitleKey;                            // "title"
extern const QString kVTLAssetCopyOnWriteKey;                      // "copyOnWrite"
extern const QString kVTLAssetInternalOnlyKey;                     // "internalOnly"
extern const QString kVTLAssetDeleteWhenUnreferencedKey;           // "deleteWhenUnreferenced"
extern const QString kVTLAssetTagsKey;                             // "tags"
extern const QString kVTLAssetAssignedIdentifiersForUndoKey;       // "_assignedIdentifierPathsForUndo"
extern const QString kVTLAssetTrashAssetSpecificFolderName;        // "asset-specific"
extern const QString kVTLAssetTrashAssetAssociatedFolderName;      // "asset-associated"

enum VTLAssetType : quint64 { VTLAssetTypeNone = 0, VTLAssetTypeText = 1, VTLAssetTypeImage = 2, VTLAssetTypeFont = 3 };

// "kVTLAssetTypeText" for 1, "kVTLAssetTypeImage" for 2, "kVTLAssetTypeNone" otherwise (fonts too).
QString VTLAssetTypeToString(quint64 type);
// 1 for "kVTLAssetTypeText", 2 for "kVTLAssetTypeImage", 0 for anything else.
quint64 VTLAssetTypeFromString(const QString& string);

// `base` + `relativePath` when that path lies inside `base` (after resolving "." and ".."), else an
// empty URL. Every path the asset library builds from stored names goes through here.
QUrl VTLAssetURLInsideBase(const QUrl& base, const QString& relativePath);
// YES when the folder, as the file system resolves it (links followed, up to the nearest folder
// that exists), lies in `root`: where imports and pastes may write.
bool VTLAssetFolderStaysInsideRoot(const QUrl& folder, const QUrl& root);
// YES when `url` is a file URL strictly inside the folder `base`.
bool VTLAssetURLIsInsideBase(const QUrl& url, const QUrl& base);

// The operations of VTLContentAsset (what page elements need of an asset) are here as plain
// members; each concrete asset class adopts that interface (a text asset through
// VTLContentTextAsset) and forwards to them.
class VTLAsset : public VTLTreeModelObject
{
public:
    using DefaultAssetsMaker = std::function<QList<VTLAssetPtr>(const QString& documentClassName)>;

    static const VTLKeyValueClass& staticClass();
    explicit VTLAsset(const VTLKeyValueClass& cls = staticClass());

    // ---- Classes ----
    // Every registered asset class (registered with `registerAssetClass`), except the placeholder
    // text asset class.
    static QList<const VTLKeyValueClass*> allAssetClasses();
    // Makes the class known to the library with its default assets for a document class (nullptr:
    // none). `listed` NO keeps it out of allAssetClasses.
    static void registerAssetClass(const VTLKeyValueClass& cls, DefaultAssetsMaker defaults, bool listed = true);
    // The class's default assets for a document class (an empty name: any document).
    static QList<VTLAssetPtr> defaultAssetsOfClass(const VTLKeyValueClass& cls, const QString& documentClassName);

    VTLKeyValueObjectPtr initWithStorageDictionary(const VTLStoredValue* dictionary) override;
    QString readableClassName() const override { return QStringLiteral("Asset"); }
    bool automaticallyCreatesChildrenStore() const override { return false; }

    // ---- Properties ----
    virtual quint64 assetType() const { return VTLAssetTypeNone; }
    QString globalIdentifier() const;
    void setGlobalIdentifier(const QString& identifier);
    QString title() const;
    void setTitle(const QString& title);
    bool copyOnWrite() const;
    void setCopyOnWrite(bool copyOnWrite);
    bool isInternalOnly() const;
    void setInternalOnly(bool internalOnly);
    bool deleteWhenUnreferenced() const;
    void setDeleteWhenUnreferenced(bool deleteWhenUnreferenced);
    QList<QStringList> assignedIdentifierPathsForUndo() const;
    std::shared_ptr<VTLAssetCollection> assetCollection() const { return m_assetCollection.lock(); }
    void setAssetCollection(const std::shared_ptr<VTLAssetCollection>& collection) { m_assetCollection = collection; }
    QUrl importSourceURL() const { return m_importSourceURL; }
    void setImportSourceURL(const QUrl& url) { m_importSourceURL = url; }

    // ---- Tree and identity ----
    void setParentObject(const VTLTreeModelObjectPtr& parent) override;
    bool isDefaultAsset() const;
    virtual bool isEquivalentToAsset(const VTLAssetPtr& asset) const { return asset.get() == this; }
    virtual bool areResourcesAvailable() const { return true; }
    virtual bool copyOnWriteSetsInternalOnlyFlag() const { return false; }
    virtual bool copyOnWriteSetsDeleteWhenUnreferencedFlag() const { return false; }
    void prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                        const VTLModelDocumentContextPtr& document) override;
    // Whether this asset was prepared for pasting into `document` (its files are on their way
    // there): such an asset joins that document's collection as it is, never as a further copy.
    bool wasPreparedForPastingIntoDocument(const VTLModelDocumentContextPtr& document) const;
    // Whether `collection` holds this very asset.
    bool isChildOfCollection(const std::shared_ptr<VTLAssetCollection>& collection) const;
    virtual bool updatingValueAtKeyPathReturnsDifferentAsset(const QString& keyPath) const;
    // The asset that now holds `value` at `keyPath`: this one, or for a copy-on-write asset a new
    // private copy added to the collection.
    virtual VTLModelObjectPtr assetByUpdatingValue(const QVariant& value, const QString& keyPath);
    // Equality used by the copy-on-write update (key-value equality unless a subclass knows better).
    virtual bool valueIsEqualToCurrentValue(const QVariant& value, const QString& keyPath) const;

    // ---- Removal and restoration ----
    void prepareForRemovalFromAssetCollection(const std::shared_ptr<VTLAssetCollection>& collection);
    void modelObjectWillBeDeleted() override;
    void modelObjectHasBeenRestored() override;
    virtual void wasAddedToAssetCollection(const std::shared_ptr<VTLAssetCollection>& collection) { (void)collection; }

    // ---- Assignments ----
    void addAssignedIdentifierPath(const VTLModelObjectPath& path);
    void removeAssignedIdentifierPath(const VTLModelObjectPath& path);
    QList<QStringList> assignedIdentifierPaths() const;

    // ---- Files ----
    virtual void checkConsistencyWithErrorCollection(VTLErrorCollection& errors, VTLAssetCollectionConsistencyCheckContext& context);
    VTLError errorForDamagedAsset() const;
    // `base` empty: the working copy's folder of the class. NO with `error` on failure.
    virtual bool loadAssetSpecificDataFromDocumentBaseURL(const QUrl& base, VTLError* error) { (void)base, (void)error; return true; }
    virtual bool deleteAssetSpecificDataFromDocumentBaseURL(const QUrl& base, VTLError* error) { (void)base, (void)error; return true; }
    virtual bool storeAssetSpecificDataAtDocumentBaseURL(const QUrl& base, VTLError* error) { (void)base, (void)error; return true; }
    // Key -> the file of the working copy that holds the key's value; none in the base class.
    virtual QHash<QString, QUrl> associatedFileURLsForKeys() const { return {}; }
    QUrl associatedFileURLForKey(const QString& key) const;
    // The associated files that lie outside the working copy (a damaged or hostile stored URL): they
    // are never read, moved or deleted, and the consistency check reports the asset as damaged.
    QList<QUrl> associatedFileURLsOutsideWorkingCopy() const;
    void setValue(const QString& key, const QVariant& value) override;
    virtual void assetWasModifiedForKey(const QString& key);

    // ---- Imported files ----
    // The file named after the asset's identifier with `extension` in the collection's folder of
    // the asset collection directory type (1-4); empty without a working copy or a safe name.
    QUrl importedURLForDirectoryType(quint64 type, const std::shared_ptr<VTLAssetCollection>& collection,
                                     const QString& extension) const;
    // The same built from a folder already known (any thread).
    static QUrl importedURLInFolder(const QUrl& folder, const QString& identifier, const QString& extension);
    // The extension an imported file keeps: the source's, when it is a plain name of at most 16
    // letters and digits; else empty.
    static QString importedExtensionForURL(const QUrl& source);
    // The extension an imported file gets from its first bytes: the name's own when it is one of
    // that type's, else the type's usual one; empty when the file cannot be read or its bytes name
    // no type. Reads the file: never on the main thread.
    static QString importedExtensionForContentOfURL(const QUrl& source);
    // YES for an existing regular file; else NO with an import error naming it.
    static bool checkURLForImport(const QUrl& source, VTLError* error);
    // The same check, the file then held open: decoders read it through the checked file's path,
    // never `source` again (which may name a pipe by then). Null with an import error naming it.
    static std::shared_ptr<VTLFileSysCheckedFile> openCheckedFileForImport(const QUrl& source, VTLError* error);
    // Tests: called on the importing thread once a source is checked and held open, before anything
    // is read of it (a test swaps its path for a pipe there).
    static void setImportFileCheckedHookForTesting(std::function<void(const QUrl&)> hook);
    // Copies `source` to `destination` (written aside and renamed over it); YES only when the copy
    // is there with a non-zero size. Any thread.
    static bool copyImportedFile(const QUrl& source, const QUrl& destination, VTLError* error);
    // The import error of a file: "could not be imported", naming the file, with the reason.
    static VTLError importErrorForFile(const QUrl& source, const QString& reason);
    // The working copy's file named by a path relative to it (empty when it would leave it).
    QUrl workingCopyURLForRelativePath(const QString& relativePath) const;

protected:
    // The document as the project document it is (nullptr for another context or none).
    VTLDocument* owningDocument() const;
    // A value set through key-value coding without the file bookkeeping (loading, restoring).
    void setValueQuietly(const QString& key, const QVariant& value) { VTLTreeModelObject::setValue(key, value); }

private:
    std::weak_ptr<VTLAssetCollection> m_assetCollection;
    QUrl m_importSourceURL;
    std::weak_ptr<VTLModelDocumentContext> m_pastedIntoDocument;
};
