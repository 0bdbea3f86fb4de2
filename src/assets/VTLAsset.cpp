/*
 * Keeps an asset's identity, title and flags as stored keys, while its assignment paths stay with
 * the document's collection and are looked up there by the asset's identifier. A changed value
 * passes through setValue, which tells the document about the file behind that key, if there is
 * one. For undo, prepareForRemovalFromAssetCollection must save the assignments before the
 * deletion moves data and files to the trash; restoration takes the same way back and reassigns
 * the saved paths. Asset classes are registered in one process-wide list guarded by a mutex.
 */
#include "assets/VTLAsset.h"

#include "assets/VTLAssetAssignmentsList.h"
#include "assets/VTLAssetCollection.h"
#include "foundation/VTLErrorCollection.h"
#include "foundation/VTLFileSys.h"
#include "model/VTLDocument.h"
#include "model/VTLDocumentPackage.h"

#include <QDir>
#include <QFileInfo>
#include <mutex>

// The key strings are written into stored assets and the two folder names are looked up again on
// undo, so a changed string no longer finds what was saved under the old one.
const QString kVTLAssetGlobalIdentifierKey = QStringLiteral("globalIdentifier");
const QString kVTLAssetTitleKey = QStringLiteral("title");
const QString kVTLAssetCopyOnWriteKey = QStringLiteral("copyOnWrite");
const QString kVTLAssetInternalOnlyKey = QStringLiteral("internalOnly");
const QString kVTLAssetDeleteWhenUnreferencedKey = QStringLiteral("deleteWhenUnreferenced");
const QString kVTLAssetTagsKey = QStringLiteral("tags");
const QString kVTLAssetAssignedIdentifiersForUndoKey = QStringLiteral("_assignedIdentifierPathsForUndo");
const QString kVTLAssetTrashAssetSpecificFolderName = QStringLiteral("asset-specific");
const QString kVTLAssetTrashAssetAssociatedFolderName = QStringLiteral("asset-associated");

namespace {

VTLAsset& assetOf(VTLKeyValueObject& o) { return static_cast<VTLAsset&>(o); }

// The class is identified by its address, so the registered class object must live as long as the
// list.
struct AssetClassEntry
{
    const VTLKeyValueClass* cls = nullptr;
    VTLAsset::DefaultAssetsMaker defaults;
    bool listed = true;
};

// A static inside a function is built on first use, so a class may register during static
// initialization, whatever the order of the source files.
std::mutex& assetClassesLock()
{
    static std::mutex lock;
    return lock;
}

// Callers hold assetClassesLock for as long as they use the returned reference.
QList<AssetClassEntry>& assetClassEntries()
{
    static QList<AssetClassEntry> entries;
    return entries;
}

// cleanPath works on the text alone: it resolves "." and ".." and drops a trailing slash, but
// follows no links. A URL that is not a local file gives an empty string, which the callers treat
// as a refusal.
QString cleanLocalPath(const QUrl& url)
{
    return url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : QString();
}

} // namespace

QString VTLAssetTypeToString(quint64 type)
{
    switch (type) {
    case VTLAssetTypeText:
        return QStringLiteral("kVTLAssetTypeText");
    case VTLAssetTypeImage:
        return QStringLiteral("kVTLAssetTypeImage");
    default:
        return QStringLiteral("kVTLAssetTypeNone");
    }
}

quint64 VTLAssetTypeFromString(const QString& string)
{
    if (string == QLatin1String("kVTLAssetTypeText"))
        return VTLAssetTypeText;
    if (string == QLatin1String("kVTLAssetTypeImage"))
        return VTLAssetTypeImage;
    return VTLAssetTypeNone;
}

// The slash added to the root keeps siblings out: with base "/w/doc", "/w/doc/a.png" passes, while
// "/w/doc2/a.png" and "/w/doc" itself do not. A base of "/" is refused, since it would admit the
// whole file system.
bool VTLAssetURLIsInsideBase(const QUrl& url, const QUrl& base)
{
    const QString root = cleanLocalPath(base);
    const QString path = cleanLocalPath(url);
    return !root.isEmpty() && !path.isEmpty() && root != QLatin1String("/") && path.startsWith(root + QLatin1Char('/'));
}

QUrl VTLAssetURLInsideBase(const QUrl& base, const QString& relativePath)
{
    const QString root = cleanLocalPath(base);
    // An absolute path is refused here because the join below would quietly turn it into a path
    // under the root. An embedded null character is refused because system calls would end the
    // path there.
    if (root.isEmpty() || relativePath.isEmpty() || relativePath.contains(QChar(0)) || QDir::isAbsolutePath(relativePath))
        return {};
    // Cleaning comes before the check, so the check sees where the path really leads: for base
    // "/w", "a/../b.png" becomes "/w/b.png" and is accepted, while "../b.png" becomes "/b.png" and
    // yields an empty URL.
    const QUrl joined = QUrl::fromLocalFile(QDir::cleanPath(root + QLatin1Char('/') + relativePath));
    return VTLAssetURLIsInsideBase(joined, base) ? joined : QUrl();
}

// ---------------------------------------------------------------------------------------------
// Class

const VTLKeyValueClass& VTLAsset::staticClass()
{
    // Built once, on the first call; the registry and the superclass links rely on its address
    // staying the same.
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLAsset"),
        &VTLTreeModelObject::staticClass(),
        {},
        {
            VTLKey(kVTLAssetGlobalIdentifierKey, VTLValueType::String)
                .stored()
                .defaultFrom([](const VTLKeyValueObject& o) -> QVariant {
                    return static_cast<const VTLAsset&>(o).randomIdentifier();
                }),
            VTLKey(kVTLAssetTitleKey, VTLValueType::String).stored().announced().defaultFrom([](const VTLKeyValueObject& o) -> QVariant {
                return o.className();
            }),
            VTLKey(kVTLAssetCopyOnWriteKey, VTLValueType::Bool).stored().defaultValue(false),
            VTLKey(kVTLAssetInternalOnlyKey, VTLValueType::Bool).stored().defaultValue(false),
            VTLKey(kVTLAssetDeleteWhenUnreferencedKey, VTLValueType::Bool).stored().defaultValue(false),
            VTLKey(kVTLAssetTagsKey, VTLValueType::List).stored(),
            VTLKey(kVTLAssetAssignedIdentifiersForUndoKey, VTLValueType::List)
                .stored()
                .encodeWith([](const VTLKeyValueObject&, const QVariant& value) -> QJsonValue {
                    // Only between a removal and its undo: otherwise the key is not written.
                    const QList<QStringList> paths = VTLAssetAssignmentPathsFromVariant(value);
                    return paths.isEmpty() ? QJsonValue(QJsonValue::Undefined) : QJsonValue(VTLAssetAssignmentPathsToJSON(paths));
                })
                .decodeWith([](const VTLKeyValueObject&, const QJsonValue& stored, const QVariant&) -> QVariant {
                    return VTLAssetAssignmentPathsToVariant(VTLAssetAssignmentPathsFromJSON(stored));
                }),
        },
        {},
    });
    return cls;
}

VTLAsset::VTLAsset(const VTLKeyValueClass& cls) : VTLTreeModelObject(cls) {}

// Registering a class again replaces its maker and its listed flag in place, so the list keeps one
// entry per class and its original order.
void VTLAsset::registerAssetClass(const VTLKeyValueClass& cls, DefaultAssetsMaker defaults, bool listed)
{
    std::lock_guard guard(assetClassesLock());
    for (AssetClassEntry& entry : assetClassEntries())
        if (entry.cls == &cls) {
            entry.defaults = std::move(defaults);
            entry.listed = listed;
            return;
        }
    assetClassEntries().append({&cls, std::move(defaults), listed});
}

QList<const VTLKeyValueClass*> VTLAsset::allAssetClasses()
{
    std::lock_guard guard(assetClassesLock());
    QList<const VTLKeyValueClass*> classes;
    for (const AssetClassEntry& entry : assetClassEntries())
        if (entry.listed)
            classes.append(entry.cls);
    return classes;
}

// Also answers for classes registered as unlisted. An unknown class, or one without a maker, gives
// an empty list.
QList<VTLAssetPtr> VTLAsset::defaultAssetsOfClass(const VTLKeyValueClass& cls, const QString& documentClassName)
{
    DefaultAssetsMaker maker;
    {
        // The maker is only copied under the lock and runs after it is released: the mutex is not
        // recursive, so a maker that asked for the registered classes would otherwise deadlock.
        std::lock_guard guard(assetClassesLock());
        for (const AssetClassEntry& entry : assetClassEntries())
            if (entry.cls == &cls)
                maker = entry.defaults;
    }
    return maker ? maker(documentClassName) : QList<VTLAssetPtr>();
}

VTLKeyValueObjectPtr VTLAsset::initWithStorageDictionary(const VTLStoredValue* dictionary)
{
    return VTLTreeModelObject::initWithStorageDictionary(dictionary);
}

// ---------------------------------------------------------------------------------------------
// Properties

QString VTLAsset::globalIdentifier() const { return value(kVTLAssetGlobalIdentifierKey).toString(); }
void VTLAsset::setGlobalIdentifier(const QString& identifier) { setValue(kVTLAssetGlobalIdentifierKey, identifier); }
QString VTLAsset::title() const { return value(kVTLAssetTitleKey).toString(); }
void VTLAsset::setTitle(const QString& title) { setValue(kVTLAssetTitleKey, title); }
bool VTLAsset::copyOnWrite() const { return value(kVTLAssetCopyOnWriteKey).toBool(); }
void VTLAsset::setCopyOnWrite(bool copyOnWrite) { setValue(kVTLAssetCopyOnWriteKey, copyOnWrite); }
bool VTLAsset::isInternalOnly() const { return value(kVTLAssetInternalOnlyKey).toBool(); }
void VTLAsset::setInternalOnly(bool internalOnly) { setValue(kVTLAssetInternalOnlyKey, internalOnly); }
bool VTLAsset::deleteWhenUnreferenced() const { return value(kVTLAssetDeleteWhenUnreferencedKey).toBool(); }
void VTLAsset::setDeleteWhenUnreferenced(bool flag) { setValue(kVTLAssetDeleteWhenUnreferencedKey, flag); }

QList<QStringList> VTLAsset::assignedIdentifierPathsForUndo() const
{
    return VTLAssetAssignmentPathsFromVariant(value(kVTLAssetAssignedIdentifiersForUndoKey));
}

// The pointer is borrowed: it does not keep the document alive, so use it within the call and do
// not store it.
VTLDocument* VTLAsset::owningDocument() const
{
    return dynamic_cast<VTLDocument*>(document().get());
}

// ---------------------------------------------------------------------------------------------
// Tree and identity

void VTLAsset::setParentObject(const VTLTreeModelObjectPtr& parent)
{
    // Only a collection as parent changes the link. Any other parent, including null, leaves the
    // last collection in place. The reference is weak, so the asset does not keep its collection
    // alive.
    if (auto collection = std::dynamic_pointer_cast<VTLAssetCollection>(parent))
        m_assetCollection = collection;
    VTLTreeModelObject::setParentObject(parent);
}

// Like the other uses of shared_from_this here, this needs an asset already owned by a shared
// pointer; on the stack or during construction it throws.
bool VTLAsset::isDefaultAsset() const
{
    const auto collection = VTLAssetCollectionOfDocument(document());
    return collection && collection->isDefaultAsset(std::static_pointer_cast<const VTLAsset>(shared_from_this()));
}

void VTLAsset::prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                              const VTLModelDocumentContextPtr& document)
{
    VTLTreeModelObject::prepareForPastingIntoContainer(container, topLevel, document);
    // Held weakly, so a pasted asset does not keep the target document alive.
    m_pastedIntoDocument = document;
    // Only a shared asset keeps its identity across documents: that lets the target find the same
    // content again instead of copying it twice.
    if (isInternalOnly())
        setValueWithoutReports(kVTLAssetGlobalIdentifierKey, randomIdentifier());
}

bool VTLAsset::wasPreparedForPastingIntoDocument(const VTLModelDocumentContextPtr& document) const
{
    // The null test matters: an expired or unset weak pointer also locks to null and would
    // otherwise match a null document.
    return document && m_pastedIntoDocument.lock() == document;
}

bool VTLAsset::isChildOfCollection(const std::shared_ptr<VTLAssetCollection>& collection) const
{
    // Compares the object, not just the identifier: a different asset stored under the same
    // identifier gives false.
    return collection && collection->assetForIdentifier(identifier()).get() == this;
}

bool VTLAsset::updatingValueAtKeyPathReturnsDifferentAsset(const QString& keyPath) const
{
    (void)keyPath;
    return copyOnWrite();
}

bool VTLAsset::valueIsEqualToCurrentValue(const QVariant& value, const QString& keyPath) const
{
    return VTLKeyValueEqual(valueForKeyPath(keyPath), value);
}

// Example: a copy-on-write asset titled "A" that is given the title "B" stays "A", and a new asset
// titled "B" is returned. Given "A" again, it makes no copy and returns itself. Callers must go on
// with the returned asset, as it may not be this one.
VTLModelObjectPtr VTLAsset::assetByUpdatingValue(const QVariant& value, const QString& keyPath)
{
    VTLAssetPtr target = std::static_pointer_cast<VTLAsset>(shared_from_this());
    if (updatingValueAtKeyPathReturnsDifferentAsset(keyPath) && !valueIsEqualToCurrentValue(value, keyPath)) {
        const auto collection = VTLAssetCollectionOfDocument(document());
        auto copy = std::dynamic_pointer_cast<VTLAsset>(copyByPasteboardingIntoContainer(collection, document()));
        if (copy) {
            // With the flag cleared, the next edit changes the copy in place instead of making a
            // copy of the copy.
            copy->setCopyOnWrite(false);
            copy->setInternalOnly(copyOnWriteSetsInternalOnlyFlag());
            copy->setDeleteWhenUnreferenced(copyOnWriteSetsDeleteWhenUnreferencedFlag());
            // The copy is about to differ in content, so it must not share the global identifier
            // by which a paste recognizes the same content.
            copy->setGlobalIdentifier(randomIdentifier());
            // The collection may answer with another object than the one handed in, so its answer
            // is the asset to update; the copy itself serves when there is no collection or no
            // answer.
            target = collection ? std::dynamic_pointer_cast<VTLAsset>(collection->addAsset(copy)) : copy;
            if (!target)
                target = copy;
        }
    }
    // Set last, so the value lands on the asset that is finally returned and the shared original
    // stays untouched.
    target->setValueForKeyPath(keyPath, value);
    return target;
}

// ---------------------------------------------------------------------------------------------
// Assignments

void VTLAsset::addAssignedIdentifierPath(const VTLModelObjectPath& path)
{
    if (const auto collection = VTLAssetCollectionOfDocument(document()))
        collection->registerAssignmentPath(path, identifier());
}

void VTLAsset::removeAssignedIdentifierPath(const VTLModelObjectPath& path)
{
    if (const auto collection = VTLAssetCollectionOfDocument(document()))
        collection->unregisterAssignmentPath(path.identifierPath(), identifier());
}

QList<QStringList> VTLAsset::assignedIdentifierPaths() const
{
    const auto collection = VTLAssetCollectionOfDocument(document());
    return collection ? collection->assignedPathsForAssetIdentifier(identifier()) : QList<QStringList>();
}

// ---------------------------------------------------------------------------------------------
// Removal and restoration

void VTLAsset::prepareForRemovalFromAssetCollection(const std::shared_ptr<VTLAssetCollection>& collection)
{
    // Must run while the collection still knows the assignments, since they are read from it
    // below. A call for a collection other than the asset's own is ignored.
    if (!collection || collection != assetCollection())
        return;
    // A stored key: the paths travel with the serialized asset the change stream keeps for undo.
    setValue(kVTLAssetAssignedIdentifiersForUndoKey,
             VTLAssetAssignmentPathsToVariant(collection->assignedPathsForAssetIdentifier(identifier())));
}

// With a trash, data and files move there so that undo can bring them back; without one they are
// deleted for good. The document is told only about files that went to the trash, were deleted or
// had nothing to keep, so a file whose move failed still counts as present.
void VTLAsset::modelObjectWillBeDeleted()
{
    VTLDocument* document = owningDocument();
    const QUrl workingCopy = document ? document->activeDocumentURL() : QUrl();
    const QUrl trash = document ? document->trashesDocumentURL() : QUrl();
    const QList<QUrl> files = associatedFileURLsForKeys().values();
    QList<QUrl> deleted;
    if (!trash.isEmpty()) {
        // The data leaves the working copy only once it is safe in the trash: a failed copy keeps
        // it where it is (undo then finds it there).
        const QUrl specific = VTLAssetURLInsideBase(trash, kVTLAssetTrashAssetSpecificFolderName);
        // Deletion cannot be refused at this point, so errors only steer the steps and are not
        // reported.
        VTLError ignored;
        if (!specific.isEmpty() && storeAssetSpecificDataAtDocumentBaseURL(specific, &ignored))
            deleteAssetSpecificDataFromDocumentBaseURL(QUrl(), &ignored);
        // Example: with working copy "/w", the file "/w/images/a.png" has the relative path
        // "images/a.png" and goes to "asset-associated/images/a.png" in the trash. Keeping the
        // subfolders stops files of the same name from colliding and lets restoration work out the
        // same place again. The document is not null here, because a trash URL can only come from
        // one.
        for (const QUrl& file : files) {
            const QString relative = document->activeDocumentRelativePathForURL(file);
            if (relative.isNull() || !VTLAssetURLIsInsideBase(file, workingCopy))
                continue;  // never anything outside the working copy
            const QUrl destination =
                VTLAssetURLInsideBase(trash, kVTLAssetTrashAssetAssociatedFolderName + QLatin1Char('/') + relative);
            if (destination.isEmpty() || !VTLFileSysFileExistsAtPath(file.toLocalFile())) {
                deleted.append(file);  // nothing to keep: a missing file counts as deleted
                continue;
            }
            if (VTLFileSysDirectoryExistsAtPath(QFileInfo(destination.toLocalFile()).absolutePath(), true)
                && VTLFileSysMoveFile(file.toLocalFile(), destination.toLocalFile(), true))
                deleted.append(file);
        }
    } else {
        VTLError ignored;
        // The empty URL stands for the working copy's own folder of the class.
        deleteAssetSpecificDataFromDocumentBaseURL(QUrl(), &ignored);
        // Without a document the working copy URL is empty, the check fails for every file and
        // nothing is deleted.
        for (const QUrl& file : files)
            if (VTLAssetURLIsInsideBase(file, workingCopy)) {
                VTLFileSysAsynchronousDeleteFileAtPath(file.toLocalFile());
                deleted.append(file);
            }
    }
    if (document)
        for (const QUrl& file : deleted)
            document->registerFileDeleted(file);
    // The superclass comes last, after the steps that still need the document and the asset's
    // values.
    VTLTreeModelObject::modelObjectWillBeDeleted();
}

// Reverses modelObjectWillBeDeleted: files first, then the asset's own data, then the superclass,
// and finally the thumbnail and the assignments, which can then rely on the data being back.
void VTLAsset::modelObjectHasBeenRestored()
{
    VTLDocument* document = owningDocument();
    const QUrl trash = document ? document->trashesDocumentURL() : QUrl();
    const QUrl workingCopy = document ? document->activeDocumentURL() : QUrl();
    const QList<QUrl> files = associatedFileURLsForKeys().values();
    if (!trash.isEmpty()) {
        // The same path relative to the working copy on both sides.
        for (const QUrl& file : files) {
            const QString relative = document->activeDocumentRelativePathForURL(file);
            if (relative.isNull() || !VTLAssetURLIsInsideBase(file, workingCopy))
                continue;
            const QUrl source =
                VTLAssetURLInsideBase(trash, kVTLAssetTrashAssetAssociatedFolderName + QLatin1Char('/') + relative);
            const QString destination = file.toLocalFile();
            // A file already at the destination is never overwritten: it may be one whose move to
            // the trash failed, so it never left.
            if (source.isEmpty() || !VTLFileSysFileExistsAtPath(source.toLocalFile()) || VTLFileSysFileExistsAtPath(destination))
                continue;
            if (VTLFileSysDirectoryExistsAtPath(QFileInfo(destination).absolutePath(), true))
                VTLFileSysMoveFile(source.toLocalFile(), destination, false);
        }
        const QUrl specific = VTLAssetURLInsideBase(trash, kVTLAssetTrashAssetSpecificFolderName);
        VTLError ignored;
        // The trash copy is deleted only after it has loaded, so a failed load does not lose it.
        if (!specific.isEmpty() && loadAssetSpecificDataFromDocumentBaseURL(specific, &ignored))
            deleteAssetSpecificDataFromDocumentBaseURL(specific, &ignored);
        else
            loadAssetSpecificDataFromDocumentBaseURL(QUrl(), &ignored);  // kept in the working copy
        // Covers files that were not moved as well, so that a deletion noted earlier does not
        // stand against a restored asset.
        for (const QUrl& file : files)
            if (VTLAssetURLIsInsideBase(file, workingCopy))
                document->registerFileChanged(file);
    }
    VTLTreeModelObject::modelObjectHasBeenRestored();
    const auto collection = assetCollection();
    if (collection && !isInternalOnly())
        collection->requestThumbnailUpdateForAsset(std::static_pointer_cast<VTLAsset>(shared_from_this()));
    // Read before the key is cleared below; the paths were saved by
    // prepareForRemovalFromAssetCollection.
    const QList<QStringList> paths = assignedIdentifierPathsForUndo();
    if (collection && !paths.isEmpty())
        collection->assignAssetToAssignmentPaths(std::static_pointer_cast<VTLAsset>(shared_from_this()), paths);
    // Cleared without reports, so that this housekeeping does not show up as a change of its own.
    // The key then encodes as undefined and is no longer written.
    setValueWithoutReports(kVTLAssetAssignedIdentifiersForUndoKey, QVariant());
}

// ---------------------------------------------------------------------------------------------
// Files

QUrl VTLAsset::associatedFileURLForKey(const QString& key) const
{
    return key.isNull() ? QUrl() : associatedFileURLsForKeys().value(key);
}

// An empty list can also mean that there is no working copy to compare with, not just that the
// files lie inside it.
QList<QUrl> VTLAsset::associatedFileURLsOutsideWorkingCopy() const
{
    VTLDocument* document = owningDocument();
    const QUrl workingCopy = document ? document->activeDocumentURL() : QUrl();
    QList<QUrl> outside;
    if (workingCopy.isEmpty())
        return outside;
    for (const QUrl& url : associatedFileURLsForKeys())
        if (!VTLAssetURLIsInsideBase(url, workingCopy))
            outside.append(url);
    return outside;
}

VTLError VTLAsset::errorForDamagedAsset() const
{
    return VTLError::documentLoadingDamagedAssetOfType(assetType(), title());
}

// Adds at most one error per asset, however many files are missing. The location check runs first,
// so the existence test does not reach files outside a known working copy.
void VTLAsset::checkConsistencyWithErrorCollection(VTLErrorCollection& errors, VTLAssetCollectionConsistencyCheckContext& context)
{
    (void)context;
    // A file outside the working copy is never looked at: the asset counts as damaged.
    if (!associatedFileURLsOutsideWorkingCopy().isEmpty()) {
        errors.addError(errorForDamagedAsset());
        return;
    }
    for (const QUrl& url : associatedFileURLsForKeys())
        if (!VTLFileSysFileExistsAtPath(url.toLocalFile())) {
            errors.addError(errorForDamagedAsset());
            return;
        }
}

void VTLAsset::setValue(const QString& key, const QVariant& value)
{
    // Read before the superclass stores the new value; afterwards there would be nothing to
    // compare with.
    const QVariant old = this->value(key);
    VTLTreeModelObject::setValue(key, value);
    VTLDocument* document = owningDocument();
    // Setting an equal value again does not mark the file as changed, but a key that had no valid
    // value before counts as modified whatever it receives. While a document loads, values merely
    // repeat what is on disk, so nothing is noted.
    if (document && !document->documentIsLoading() && (!old.isValid() || !VTLKeyValueEqual(old, value)))
        assetWasModifiedForKey(key);
}

// Expects the new value to be stored already, as setValue does, because the value decides below
// between a changed and a deleted file.
void VTLAsset::assetWasModifiedForKey(const QString& key)
{
    VTLDocument* document = owningDocument();
    if (key.isNull() || !document || document->documentIsLoading())
        return;
    // Most calls can end here: a key without an associated file gives an empty URL, and the base
    // class associates none.
    const QUrl url = associatedFileURLForKey(key);
    if (url.isEmpty() || !VTLAssetURLIsInsideBase(url, document->activeDocumentURL()))
        return;
    if (value(key).isValid())
        document->registerFileChanged(url);
    else
        document->registerFileDeleted(url);
}
