/*
 * Keeps a project's assets as children of the tree, the default assets in a separate list per
 * class, and two weak maps that find either kind by identifier or by global identifier. Loading
 * reads the children and stored defaults, adds defaults for classes that have none, and then
 * builds the maps. A single asset comes in through insertChild, which maps it before announcing
 * it, and leaves through removeChildAtIndexNonRecursive, which first takes it off the content
 * elements that use it. The assignment list knows those elements; when an asset's last path goes,
 * the asset may be deleted, at once or, while deletion is suspended, when the last suspension
 * ends. Importing looks for an equivalent asset here before it makes a copy, so callers have to go
 * on with the asset they get back.
 */
#include "assets/VTLAssetCollection.h"

#include "assets/VTLAssetAssignmentsList.h"
#include "assets/VTLAssetRenderingManager.h"
#include "assets/VTLAssetSourceListHierarchyItem.h"
#include "assets/VTLFontAsset.h"
#include "assets/VTLTextAsset.h"
#include "content/VTLContentElement.h"
#include "foundation/VTLErrorCollection.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLLog.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLResources.h"
#include "graphics/VTLFontLookup.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocument.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "model/VTLUnknownModelObject.h"
#include "platform/VTLDispatchQueue.h"
#include "platform/VTLNotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <utility>

// staticClass declares lastImportIdentifiers and defaultAssets as stored, so their text is part of
// the saved form: with another text, the values in projects already saved would no longer be
// found.
const QString kVTLAssetCollectionSourceListHierarchyKey = QStringLiteral("assetHierarchy");
const QString kVTLAssetCollectionLastImportIdentifiersKey = QStringLiteral("lastImportIdentifiers");
const QString kVTLAssetCollectionNumImportingAssetsKey = QStringLiteral("numImportingAssets");
const QString kVTLAssetCollectionDefaultAssetsKey = QStringLiteral("defaultAssets");

namespace {

// Lets readStoredValue recognise the children's entry and read it itself instead of leaving it to
// the base class.
const QString kCollectionChildrenKey = QStringLiteral("children");

// The casts are unchecked: they hold because the accessors that use them are declared in this
// class's own key list and so are handed a collection.
VTLAssetCollection& collectionOf(VTLKeyValueObject& o) { return static_cast<VTLAssetCollection&>(o); }
const VTLAssetCollection& collectionOf(const VTLKeyValueObject& o) { return static_cast<const VTLAssetCollection&>(o); }

// Made on the first call and then kept, so that registering and deregistering the folder use the
// same string.
const QString& textAssetsPathPartial()
{
    static const QString partial = VTLDocumentPathPartialForDirectoryType(VTLDocumentDirectoryTypeTextAssets);
    return partial;
}

// Maps the collection's folder types 1 to 4 onto the document's 4 to 7: type 3 gives 6. Anything
// else, 0 included, gives 0, which URLForAssetCollectionDirectoryType takes as no folder.
quint64 documentDirectoryTypeForAssetDirectoryType(quint64 type)
{
    return type >= 1 && type <= 4 ? type + 3 : 0;
}

// The localized description is the same for every damage; the reason tells the cases apart.
VTLError collectionDamageError(const QString& reason)
{
    return VTLError::genericErrorWithDescription(
        VTLLocalizedString(QStringLiteral("ErrorAssetCollectionDamagedDescription"), QStringLiteral("ErrorsLocalizable")),
        reason);
}

// An identifier stored as anything but a string counts as missing: a number is not turned into
// text.
QString storedIdentifierOf(const VTLStoredValue& element)
{
    const VTLStoredValue identifier = element.value(kVTLModelObjectIdentifierKey);
    return identifier.isString() ? identifier.toString() : QString();
}

} // namespace

// The slash at the end belongs to the partial: VTLAssetCollectionDirectoryTypeFromPathPartial
// compares whole strings.
QString VTLAssetCollectionPathPartialForDirectoryType(quint64 type)
{
    switch (type) {
    case 1:
        return QStringLiteral("assets/images/working/");
    case 2:
        return QStringLiteral("assets/images/original/");
    case 3:
        return QStringLiteral("assets/text/");
    case 4:
        return QStringLiteral("assets/fonts/");
    default:
        return QString();
    }
}

// Reverses the function above by trying its four types, so a changed path needs changing in one
// place. The match is exact: "assets/fonts/" gives 4, "assets/fonts" gives 0.
quint64 VTLAssetCollectionDirectoryTypeFromPathPartial(const QString& pathPartial)
{
    for (quint64 type = 1; type <= 4; ++type)
        if (pathPartial == VTLAssetCollectionPathPartialForDirectoryType(type))
            return type;
    return 0;
}

// Gives null without a document, for a document that is not a VTLDocument, and for an asset
// collection of another class.
std::shared_ptr<VTLAssetCollection> VTLAssetCollectionOfDocument(const VTLModelDocumentContextPtr& document)
{
    auto* project = dynamic_cast<VTLDocument*>(document.get());
    return project ? std::dynamic_pointer_cast<VTLAssetCollection>(project->assetCollection()) : nullptr;
}

// Keeps each pair of name and traits once, in the order of the first request. The same name with
// other traits is an entry of its own, as the lookup of installed fonts depends on both.
void VTLAssetCollectionConsistencyCheckContext::registerRequiredFontName(const QString& name, quint64 traits)
{
    if (!name.isEmpty() && !m_requiredFonts.contains({name, traits}))
        m_requiredFonts.append({name, traits});
}

void VTLAssetCollectionConsistencyCheckContext::checkRequiredFontsWithFontAssets(const QList<VTLAssetPtr>& fontAssets,
                                                                                 VTLErrorCollection& errors)
{
    // Holds global identifiers without traits: a font asset whose global identifier equals the
    // required name covers that name for every set of traits.
    QSet<QString> provided;
    for (const VTLAssetPtr& asset : fontAssets)
        if (asset)
            provided.insert(asset->globalIdentifier());
    // A face neither installed nor among the project's fonts: once per name and traits (a text box
    // showing it may report it as well; the loading errors keep equal errors once).
    for (const auto& [name, traits] : std::as_const(m_requiredFonts)) {
        if (VTLFontWithTraitsAndAmbiguousNameIsAvailable(name, uint32_t(traits)) || provided.contains(name))
            continue;
        // A face for which no readable name can be made is passed over without an error.
        const QString readable = VTLFontHumanReadableNameForNameAndTraits(name, uint32_t(traits));
        if (!readable.isEmpty())
            errors.addError(VTLError::documentLoadingFontNotFoundErrorForFontName(readable));
    }
}

// ---------------------------------------------------------------------------------------------
// Class

const VTLKeyValueClass& VTLAssetCollection::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLAssetCollection"),
        &VTLTreeModelObject::staticClass(),
        [] { return std::make_shared<VTLAssetCollection>(); },
        {
            VTLKey(kVTLAssetCollectionDefaultAssetsKey, VTLValueType::Any)
                .stored()
                // The stored form is made by the encoder; in memory the assets stay objects.
                .accessors([](const VTLKeyValueObject&) -> QVariant { return QVariantMap(); },
                           [](VTLKeyValueObject&, const QVariant&) {})
                .encodeWith([](const VTLKeyValueObject& o, const QVariant&) -> QJsonValue {
                    // The value handed in is the empty map from the accessor above and is ignored;
                    // the stored form comes from m_defaultAssets. The way back does not use the
                    // empty setter either: readStoredValue takes this key first.
                    return collectionOf(o).storedDefaultAssets();
                }),
            VTLKey(kVTLAssetCollectionLastImportIdentifiersKey, VTLValueType::List)
                .stored()
                .defaultValue(QVariantList())
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return QVariant(collectionOf(o).lastImportIdentifiers()).toList(); },
                           [](VTLKeyValueObject& o, const QVariant& v) {
                               QStringList identifiers;
                               // Entries that are not strings are dropped and the others keep
                               // their order, so a damaged entry costs itself and not the whole
                               // list.
                               for (const QVariant& identifier : v.toList())
                                   if (identifier.userType() == QMetaType::QString)
                                       identifiers.append(identifier.toString());
                               collectionOf(o).m_lastImportIdentifiers = identifiers;
                           }),
            VTLKey(kVTLAssetCollectionSourceListHierarchyKey, VTLValueType::Object)
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return VTLVariantFromObject(collectionOf(o).assetHierarchy()); },
                           [](VTLKeyValueObject& o, const QVariant& v) {
                               if (auto item = VTLObjectFromVariant<VTLAssetSourceListHierarchyItem>(v))
                                   collectionOf(o).setAssetHierarchy(item);
                               else
                                   VTLLog(QStringLiteral("The asset folders file does not hold asset folders; the default folders stay."));
                           }),
            VTLKey(kVTLAssetCollectionAssetAssignmentsKey, VTLValueType::Object)
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return VTLVariantFromObject(collectionOf(o).assetAssignments()); },
                           [](VTLKeyValueObject& o, const QVariant& v) {
                               // A value of another class is ignored and the present list stays.
                               // When there is none by the end of loading,
                               // initWithStorageDictionary makes an empty one.
                               if (auto list = VTLObjectFromVariant<VTLAssetAssignmentsList>(v))
                                   collectionOf(o).setAssetAssignments(list);
                           }),
            VTLKey(kVTLAssetCollectionNumImportingAssetsKey, VTLValueType::Int)
                .accessors([](const VTLKeyValueObject& o) -> QVariant { return qint64(collectionOf(o).numImportingAssets()); }, {}),
        },
        {},
    });
    return cls;
}

VTLAssetCollection::VTLAssetCollection(const VTLKeyValueClass& cls) : VTLTreeModelObject(cls)
{
    // Covers a collection that is used without initWithStorageDictionary, which has to set this
    // again.
    setAutomaticallyTracksChildrenForUndo(true);
    observeImporters();
}

VTLAssetCollection::~VTLAssetCollection() = default;

std::shared_ptr<VTLAssetCollection> VTLAssetCollection::createForDocumentClass(const QString& documentClassName)
{
    auto collection = std::make_shared<VTLAssetCollection>();
    // Has to come before the initialisation: setUpDefaultAssets passes the class name on when it
    // asks each asset class for its defaults.
    collection->m_documentClassName = documentClassName;
    return std::dynamic_pointer_cast<VTLAssetCollection>(collection->initWithStorageDictionary(nullptr));
}

VTLKeyValueObjectPtr VTLAssetCollection::initWithStorageDictionary(const VTLStoredValue* dictionary)
{
    // The base class may answer with another object in place of this one. That object is returned
    // as it is, and the set-up below is left out, as it would fill the wrong collection.
    VTLKeyValueObjectPtr made = VTLTreeModelObject::initWithStorageDictionary(dictionary);
    if (made.get() != this)
        return made;
    // The base's reading resets the tracking: set after it.
    setAutomaticallyTracksChildrenForUndo(true);
    // The order matters: the stored defaults have been read by now, so this fills in just the
    // classes without an entry, and buildMaps must follow to include the assets made here.
    setUpDefaultAssets();
    buildMaps();
    // The default folders and the empty assignment list are made only where reading has not set
    // one, so that they do not replace what was loaded.
    if (!m_assetHierarchy)
        m_assetHierarchy = VTLAssetSourceListHierarchyItem::createDefaultTree();
    if (!m_assetAssignments)
        m_assetAssignments = VTLModelObject::create<VTLAssetAssignmentsList>();
    return made;
}

// Children and default assets are read here, before any of them becomes an asset: identifiers name
// folders of the package, so an unsafe or repeated one never reaches an asset.
bool VTLAssetCollection::readStoredValue(const VTLKeyValueClass::Entry& entry, const VTLStoredValue& stored)
{
    const QString& key = entry.info->key;
    if (key == kVTLAssetCollectionDefaultAssetsKey) {
        // Defaults stored as anything but an object are skipped, yet the key counts as read.
        // setUpDefaultAssets then supplies the defaults.
        if (stored.isObject())
            setDefaultAssetsFromStorage(QVariant::fromValue(stored.toJsonObject()));
        return true;
    }
    if (key != kCollectionChildrenKey || !stored.isArray())
        return VTLTreeModelObject::readStoredValue(entry, stored);
    ChildList children;
    children.reserve(stored.size());
    // Identifiers taken so far. The first entry with an identifier keeps it: of two entries "a",
    // the first becomes the asset and the second is kept as an unknown object with a damage error.
    QSet<QString> seen;
    for (int i = 0; i < stored.size(); ++i) {
        const VTLStoredValue element = stored.at(i);
        if (!element.isObject()) {
            m_damageErrors.append(collectionDamageError(QStringLiteral("An entry of the asset list is not an asset.")));
            continue;
        }
        const QString identifier = storedIdentifierOf(element);
        QString problem;
        // An identifier refused here can be of any length, so the message quotes its first 200
        // characters.
        if (!VTLPersistenceIsSafePathComponent(identifier))
            problem = QStringLiteral("The asset identifier \"%1\" is not a valid name.").arg(identifier.left(200));
        else if (seen.contains(identifier))
            problem = QStringLiteral("The asset identifier \"%1\" is used twice.").arg(identifier);
        VTLModelObjectPtr child;
        if (problem.isEmpty()) {
            child = VTLStorageObjectFromDictionary<VTLModelObject>(element);
            // Unknown objects are let through beside assets, so that an entry of a class this
            // program does not know stays in the list without being reported as damage.
            if (child && !std::dynamic_pointer_cast<VTLAsset>(child) && !std::dynamic_pointer_cast<VTLUnknownModelObject>(child)) {
                problem = QStringLiteral("The entry \"%1\" of the asset list is not an asset.").arg(identifier);
                child = nullptr;
            }
        }
        if (!problem.isEmpty()) {
            // Kept as it was stored, written back unchanged, never an asset.
            m_damageErrors.append(collectionDamageError(problem));
            child = VTLUnknownModelObject::createWithStoredDictionary(element);
        }
        if (child) {
            seen.insert(identifier);
            children.append(child);
        }
    }
    setChildren(children);
    return true;
}

void VTLAssetCollection::setDefaultAssetsFromStorage(const QVariant& value)
{
    const QJsonObject stored = value.value<QJsonObject>();
    // Starts with the identifiers of the children present now, because default assets and children
    // share one space of names: a default may not take the name of a child.
    QSet<QString> seen;
    for (const VTLModelObjectPtr& child : children())
        seen.insert(child->identifier());
    // Makes one default asset, or gives null and notes the damage. Unlike a refused child, a
    // refused default is not kept in its stored form.
    const auto make = [&](const QJsonValue& entry) -> VTLAssetPtr {
        const QJsonObject dictionary = entry.toObject();
        const QString identifier = dictionary.value(kVTLModelObjectIdentifierKey).toString();
        if (!VTLPersistenceIsSafePathComponent(identifier) || seen.contains(identifier)) {
            m_damageErrors.append(collectionDamageError(
                QStringLiteral("The default asset identifier \"%1\" is not a valid name or is used twice.").arg(identifier.left(200))));
            return nullptr;
        }
        auto asset = VTLStorageObjectFromDictionary<VTLAsset>(dictionary);
        if (asset)
            seen.insert(identifier);
        // May be null when no asset can be made from the entry; its identifier then stays free for
        // a later one.
        return asset;
    };
    // Each key is a class name. Its value is one asset or an array of them, the two forms that
    // storedDefaultAssets writes.
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        QList<VTLAssetPtr> assets;
        if (it.value().isArray()) {
            for (const QJsonValue& element : it.value().toArray())
                if (VTLAssetPtr asset = make(element))
                    assets.append(asset);
        } else if (VTLAssetPtr asset = make(it.value())) {
            assets.append(asset);
        }
        // A class whose entries were all refused gets no list at all. An empty one would count as
        // an entry in setUpDefaultAssets and keep the class without defaults.
        if (!assets.isEmpty())
            m_defaultAssets.insert(it.key(), assets);
    }
}

QJsonValue VTLAssetCollection::storedDefaultAssets() const
{
    QJsonObject stored;
    for (auto it = m_defaultAssets.cbegin(); it != m_defaultAssets.cend(); ++it) {
        // One asset is written as a plain object, two or more as an array.
        // setDefaultAssetsFromStorage tells them apart by the type of the value, so both methods
        // have to change together.
        if (it.value().size() == 1) {
            stored.insert(it.key(), it.value().first()->propertiesJSONDictionary());
            continue;
        }
        QJsonArray list;
        for (const VTLAssetPtr& asset : it.value())
            list.append(asset->propertiesJSONDictionary());
        stored.insert(it.key(), list);
    }
    return stored;
}

void VTLAssetCollection::setUpDefaultAssets()
{
    for (const VTLKeyValueClass* cls : VTLAsset::allAssetClasses()) {
        if (m_defaultAssets.contains(cls->name()))
            continue;  // stored entries stay as they are
        const QList<VTLAssetPtr> assets = VTLAsset::defaultAssetsOfClass(*cls, m_documentClassName);
        if (assets.isEmpty())
            continue;
        // Default assets are not children, so the document is set on them here. There may be none
        // yet while loading; setDocument passes a later one on.
        for (const VTLAssetPtr& asset : assets)
            asset->setDocument(document());
        m_defaultAssets.insert(cls->name(), assets);
    }
}

// ---------------------------------------------------------------------------------------------
// Maps

void VTLAssetCollection::mapAsset(const VTLAssetPtr& asset)
{
    if (!asset)
        return;
    // The first live asset with an identifier keeps the entry. An entry whose asset is gone locks
    // to null and is taken over, so a dead weak pointer does not block a new asset.
    if (!asset->identifier().isEmpty() && !m_assetsMap.value(asset->identifier()).lock())
        m_assetsMap.insert(asset->identifier(), asset);
    // Decided apart from the identifier: an asset can lose one map to an earlier asset and still
    // be entered in the other.
    const QString global = asset->globalIdentifier();
    if (!global.isEmpty() && !m_globalIdentifierMap.value(global).lock())
        m_globalIdentifierMap.insert(global, asset);
}

void VTLAssetCollection::unmapAsset(const VTLAssetPtr& asset)
{
    if (!asset)
        return;
    // Removes the entry only if it leads to this very asset. Where two assets share an identifier,
    // taking out the unmapped one must not hide the other.
    if (m_assetsMap.value(asset->identifier()).lock() == asset)
        m_assetsMap.remove(asset->identifier());
    const QString global = asset->globalIdentifier();
    if (m_globalIdentifierMap.value(global).lock() == asset)
        m_globalIdentifierMap.remove(global);
}

void VTLAssetCollection::buildMaps()
{
    // Rebuilds both maps from nothing. Default assets go first, and as mapAsset keeps the first
    // holder, a default wins over a child with the same identifier.
    m_assetsMap.clear();
    m_globalIdentifierMap.clear();
    m_assetsMap.reserve(100 + children().size());
    for (const QList<VTLAssetPtr>& assets : std::as_const(m_defaultAssets))
        for (const VTLAssetPtr& asset : assets)
            mapAsset(asset);
    // Unknown objects cast to null here, which mapAsset ignores: they stay in the tree but are not
    // found by identifier.
    for (const VTLModelObjectPtr& child : children())
        mapAsset(std::dynamic_pointer_cast<VTLAsset>(child));
}

QList<VTLAssetPtr> VTLAssetCollection::mappedAssets() const
{
    // Collected from the lists and not from the maps, so an asset that lost its entry to another
    // with the same identifier is included. The defaults come first, then the children in their
    // order.
    QList<VTLAssetPtr> assets;
    for (const QList<VTLAssetPtr>& defaults : m_defaultAssets)
        assets += defaults;
    for (const VTLModelObjectPtr& child : children())
        if (auto asset = std::dynamic_pointer_cast<VTLAsset>(child))
            assets.append(asset);
    return assets;
}

// ---------------------------------------------------------------------------------------------
// Document

VTLDocument* VTLAssetCollection::owningDocument() const
{
    // The raw pointer does not keep the document alive, so it is for use within a call and not for
    // storing.
    return dynamic_cast<VTLDocument*>(document().get());
}

std::shared_ptr<VTLAssetRenderingManager> VTLAssetCollection::assetRenderingManager() const
{
    // Made on first use, then kept for the collection's life; the cache folder is set anew on each
    // call.
    if (!m_assetRenderingManager)
        m_assetRenderingManager = std::make_shared<VTLAssetRenderingManager>();
    // The working copy may have moved since (a save elsewhere).
    const auto document = std::dynamic_pointer_cast<VTLDocument>(this->document());
    // Stays empty without a document or a local working copy. The manager then gets an empty URL,
    // by which requestThumbnailUpdateForAsset knows that no picture would be kept.
    const QString workingCopy = document ? document->activeDocumentURL().toLocalFile() : QString();
    m_assetRenderingManager->setCacheDirectoryURL(
        workingCopy.isEmpty() ? QUrl() : QUrl::fromLocalFile(QDir(workingCopy).filePath(VTLAssetRenderingManager::kCacheFolderName)));
    return m_assetRenderingManager;
}

void VTLAssetCollection::requestThumbnailUpdateForAsset(const VTLAssetPtr& asset)
{
    if (!asset || !asset->areResourcesAvailable())
        return;
    // Only where the picture is kept (a collection of a document): elsewhere it would be drawn for nothing.
    const auto manager = assetRenderingManager();
    // The picture handed to the callback is dropped: the call is made for what it leaves in the
    // cache folder.
    if (manager && !manager->cacheDirectoryURL().isEmpty())
        manager->renderAsset(asset, [](const QImage&, quint64) {});
}

void VTLAssetCollection::setDocument(const VTLModelDocumentContextPtr& newDocument)
{
    // The old registrations go before the new ones are made, so setting the same document again
    // does not register twice. The weak pointer lets a document that no longer exists be skipped.
    if (auto previous = m_registeredDocument.lock()) {
        previous->persistenceManager().deregisterSubPathForStoragePropagation(textAssetsPathPartial());
        previous->persistenceManager().deregisterSubPathObserver(this, textAssetsPathPartial());
        m_registeredDocument.reset();
    }
    VTLTreeModelObject::setDocument(newDocument);
    if (auto project = std::dynamic_pointer_cast<VTLDocument>(newDocument)) {
        project->persistenceManager().registerSubPathForStoragePropagation(textAssetsPathPartial());
        // Needs the collection to be owned by a shared pointer already. The observer pointer made
        // from it points at the interface part of this object but shares the collection's
        // ownership.
        const auto self = std::static_pointer_cast<VTLAssetCollection>(shared_from_this());
        project->persistenceManager().registerSubPathObserver(
            VTLDocumentStoragePropagatedDirectoryObserverPtr(self, static_cast<VTLDocumentStoragePropagatedDirectoryObserver*>(this)),
            textAssetsPathPartial());
        m_registeredDocument = project;
        observeSavesOfDocument(project.get());
    } else {
        observeSavesOfDocument(nullptr);
    }
    // The default assets, the folders and the assignments stand outside the children, so the
    // document is handed to each of them here.
    for (const QList<VTLAssetPtr>& assets : std::as_const(m_defaultAssets))
        for (const VTLAssetPtr& asset : assets)
            asset->setDocument(newDocument);
    if (m_assetHierarchy)
        m_assetHierarchy->setDocument(newDocument);
    if (m_assetAssignments)
        m_assetAssignments->setDocument(newDocument);
}

void VTLAssetCollection::setAssetHierarchy(const std::shared_ptr<VTLAssetSourceListHierarchyItem>& hierarchy)
{
    // Given the present document at once, as setDocument may have run long before; null leaves the
    // collection without folders.
    m_assetHierarchy = hierarchy;
    if (m_assetHierarchy)
        m_assetHierarchy->setDocument(document());
}

void VTLAssetCollection::setAssetAssignments(const std::shared_ptr<VTLAssetAssignmentsList>& assignments)
{
    m_assetAssignments = assignments;
    if (m_assetAssignments)
        m_assetAssignments->setDocument(document());
}

QUrl VTLAssetCollection::URLForAssetCollectionDirectoryType(quint64 type) const
{
    VTLDocument* project = owningDocument();
    const quint64 documentType = documentDirectoryTypeForAssetDirectoryType(type);
    // An empty URL stands for every way of having no folder: no project, a type outside 1 to 4, or
    // a project without an active location.
    if (!project || !documentType || project->activeDocumentURL().isEmpty())
        return {};
    return project->activeDocumentURLForDirectoryType(documentType);
}

// ---------------------------------------------------------------------------------------------
// Assets

void VTLAssetCollection::insertChild(const VTLModelObjectPtr& child, int index)
{
    VTLTreeModelObject::insertChild(child, index);
    auto asset = std::dynamic_pointer_cast<VTLAsset>(child);
    // The base class has the last word on whether the child goes in. One that is not among the
    // children afterwards must not be mapped or announced.
    if (!asset || !children().contains(child))
        return;
    // Mapped before the asset and the observers are told, so that either can already look it up by
    // identifier.
    mapAsset(asset);
    const auto self = std::static_pointer_cast<VTLAssetCollection>(shared_from_this());
    asset->wasAddedToAssetCollection(self);
    QVariantMap info{{VTLAssetCollectionDidAddAssetNotificationAssetCollectionKey, VTLVariantFromObject(self)}};
    if (const VTLModelDocumentContextPtr doc = document())
        info.insert(VTLAssetCollectionDidAddAssetNotificationDocumentKey, VTLVariantFromObject(doc));
    VTLNotificationCenter::defaultCenter().post(VTLAssetCollectionDidAddAssetNotification, asset.get(), info);
    if (!asset->isInternalOnly())
        requestThumbnailUpdateForAsset(asset);
}

void VTLAssetCollection::setChildren(const std::optional<ChildList>& newChildren)
{
    // Replaces the whole list without posting notifications or touching the maps: while loading,
    // buildMaps fills those once reading is over.
    VTLTreeModelObject::setChildren(newChildren);
    const auto self = std::static_pointer_cast<VTLAssetCollection>(shared_from_this());
    for (const VTLModelObjectPtr& child : children())
        if (auto asset = std::dynamic_pointer_cast<VTLAsset>(child))
            asset->wasAddedToAssetCollection(self);
}

VTLModelObjectPtr VTLAssetCollection::addAsset(const VTLModelObjectPtr& given)
{
    auto asset = std::dynamic_pointer_cast<VTLAsset>(given);
    if (!asset)
        return nullptr;
    // An asset with the same global identifier comes before one with the same identifier. If
    // either is here, the given asset is not inserted, and the caller has to use the returned one.
    VTLAssetPtr result = assetForGlobalIdentifier(asset->globalIdentifier());
    if (!result)
        result = std::dynamic_pointer_cast<VTLAsset>(assetForIdentifier(asset->identifier()));
    if (!result) {
        // An identifier becomes a folder name: an asset made elsewhere gets a safe one first.
        if (!VTLPersistenceIsSafePathComponent(asset->identifier()))
            asset->setIdentifier(asset->randomIdentifier());
        // insertChild maps the asset under its identifier, so a replacement identifier has to be
        // set before this.
        insertChild(asset, numChildren());
        result = asset;
    }
    // Recorded for an asset that was already here too: it is the one that stands for the import.
    recordImportedIdentifier(result->identifier());
    return result;
}

void VTLAssetCollection::removeAsset(const VTLAssetPtr& asset)
{
    if (!asset)
        return;
    const VTLModelObjectPtr child = asset;
    // Default assets are not children, so the index is -1 for them and they stay.
    const int index = children().indexOf(child);
    if (index >= 0)
        removeChildAtIndexNonRecursive(index);
}

void VTLAssetCollection::removeAssetWithIdentifier(const QString& identifier)
{
    // The lookup finds default assets as well, but removeAsset leaves those alone.
    removeAsset(std::dynamic_pointer_cast<VTLAsset>(assetForIdentifier(identifier)));
}

void VTLAssetCollection::removeChildAtIndexNonRecursive(int index)
{
    if (index < 0 || index >= children().size())
        return;
    const VTLModelObjectPtr child = children().at(index);
    const auto asset = std::dynamic_pointer_cast<VTLAsset>(child);
    // Children that are no assets go straight to the base class. An asset without an identifier,
    // or one whose removal is still running further up the call stack, is left as it is, which
    // stops a removal from starting itself again.
    if (!asset || asset->identifier().isEmpty() || m_beingRemoved.contains(asset.get())) {
        if (!asset)
            VTLTreeModelObject::removeChildAtIndexNonRecursive(index);
        return;
    }
    // Unassigning the elements may make assets unreferenced, this one included: none goes before
    // the whole removal has run.
    suspendAutomaticUnreferencedAssetDeletion();
    m_beingRemoved.insert(asset.get());
    const auto self = std::static_pointer_cast<VTLAssetCollection>(shared_from_this());
    // Taken as a copy before the first element is unassigned, because unassigning can change the
    // list that the loop would otherwise run over.
    const QList<QStringList> paths = assignedPathsForAssetIdentifier(asset->identifier());
    asset->prepareForRemovalFromAssetCollection(self);
    const VTLModelDocumentContextPtr doc = document();
    // The paths kept on the asset give the elements back on undo; the elements' own steps would
    // also bring it back, as a copy when one of them ran before the asset's return.
    VTLChangeStream::disableUndoRegistrationGlobally();
    for (const QStringList& identifiers : paths) {
        const VTLModelObjectPathPtr path = VTLModelObjectPath::pathWithIdentifiers(identifiers);
        const VTLModelObjectPtr loaded = path && doc ? path->loadReferencedModelInDocument(doc) : nullptr;
        // Other kinds of objects are left unchanged, but whatever was loaded is unloaded below, so
        // that loads and unloads stay paired.
        if (auto* element = dynamic_cast<VTLContentElement*>(loaded.get())) {
            element->unassignAsset(asset, true);
            element->notifyElementDidChangeSignificantlyInWebView(nullptr);
        }
        if (loaded)
            path->unloadReferencedModel(loaded);
    }
    // On again before the child itself goes, so that the removal from the tree can be recorded for
    // undo.
    VTLChangeStream::enableUndoRegistrationGlobally();
    unmapAsset(asset);
    // The elements' reactions may have moved the children: the child is found again by identity.
    const int now = children().indexOf(child);
    if (now >= 0)
        VTLTreeModelObject::removeChildAtIndexNonRecursive(now);
    m_beingRemoved.remove(asset.get());
    // Posted only if this call took the asset out, not when a reaction of an element had already
    // done so.
    if (now >= 0) {
        QVariantMap info{{VTLAssetCollectionDidRemoveAssetNotificationAssetCollectionKey, VTLVariantFromObject(self)}};
        if (doc)
            info.insert(VTLAssetCollectionDidRemoveAssetNotificationDocumentKey, VTLVariantFromObject(doc));
        VTLNotificationCenter::defaultCenter().post(VTLAssetCollectionDidRemoveAssetNotification, asset.get(), info);
    }
    // Comes last, as it may remove further assets at once. This one is no longer a child by then,
    // so a pending entry for it does nothing.
    resumeAutomaticUnreferencedAssetDeletion();
}

VTLModelObjectPtr VTLAssetCollection::assetForIdentifier(const QString& identifier) const
{
    // Finds children and default assets alike. A null identifier gives null, as does one whose
    // asset is gone.
    return identifier.isNull() ? nullptr : m_assetsMap.value(identifier).lock();
}

VTLAssetPtr VTLAssetCollection::assetForGlobalIdentifier(const QString& globalIdentifier) const
{
    return globalIdentifier.isNull() ? nullptr : m_globalIdentifierMap.value(globalIdentifier).lock();
}

VTLAssetPtr VTLAssetCollection::assetFromLocalCollectionForGlobalAsset(const VTLAssetPtr& asset) const
{
    // Can be the given asset itself, if that is the one mapped here under its global identifier.
    return asset ? assetForGlobalIdentifier(asset->globalIdentifier()) : nullptr;
}

QHash<QString, VTLModelObjectPtr> VTLAssetCollection::assetsForIdentifiers(const QStringList& identifiers,
                                                                           bool includeInternalAssets) const
{
    QHash<QString, VTLModelObjectPtr> found;
    for (const QString& identifier : identifiers) {
        // Identifiers that are not found, and internal assets unless asked for, are missing from
        // the result instead of being there with null.
        const auto asset = std::dynamic_pointer_cast<VTLAsset>(assetForIdentifier(identifier));
        if (asset && (includeInternalAssets || !asset->isInternalOnly()))
            found.insert(identifier, asset);
    }
    return found;
}

QList<VTLAssetPtr> VTLAssetCollection::allAssets() const
{
    // Children only: the default assets are not among them, unlike in mappedAssets.
    QList<VTLAssetPtr> assets;
    for (const VTLModelObjectPtr& child : children())
        if (auto asset = std::dynamic_pointer_cast<VTLAsset>(child))
            assets.append(asset);
    return assets;
}

QList<VTLAssetPtr> VTLAssetCollection::allAssetsIncludingInternalAssets(bool includeInternal) const
{
    QList<VTLAssetPtr> assets = allAssets();
    if (!includeInternal)
        assets.erase(std::remove_if(assets.begin(), assets.end(), [](const VTLAssetPtr& a) { return a->isInternalOnly(); }),
                     assets.end());
    return assets;
}

QList<VTLAssetPtr> VTLAssetCollection::assetsOfClass(const VTLKeyValueClass* cls, const QVariant& value, const QString& key) const
{
    QList<VTLAssetPtr> assets;
    if (!cls || key.isNull())
        return assets;
    // Searches the default assets too, and these come first in the result.
    for (const VTLAssetPtr& asset : mappedAssets())
        if (asset->isKindOf(*cls) && VTLKeyValueEqual(asset->value(key), value))
            assets.append(asset);
    return assets;
}

VTLModelObjectPtr VTLAssetCollection::importAsset(const VTLModelObjectPtr& given, VTLContentAssetLibrary* sourceLibrary)
{
    // A text set in font assets of its collection brings them along, so that it looks the same here.
    if (const auto text = std::dynamic_pointer_cast<VTLTextAsset>(given))
        if (auto* source = dynamic_cast<VTLAssetCollection*>(sourceLibrary); source && source != this)
            importFontAssetsForFaces(text->usedFontFaces().keys(), *source);
    // Which asset the import gives is this collection's decision (see defaultAssetForClass below).
    auto asset = std::dynamic_pointer_cast<VTLAsset>(given);
    // From here the first way that gives an asset wins: an equivalent one, a default, the given
    // asset itself if it was prepared for this project, and last a copy.
    if (!asset)
        return nullptr;
    VTLModelObjectPtr result = assetForGlobalIdentifier(asset->globalIdentifier());
    // The given asset stands for a default of this collection, so one of ours is used and no copy
    // made. Where the class has several, it is the next in turn. A class without a list of its own
    // gives null, and the import goes on.
    if (!result && isDefaultAssetIdentifier(asset->identifier()))
        result = defaultAssetForClass(&asset->keyValueClass());
    if (!result && asset->wasPreparedForPastingIntoDocument(document()) && !assetForIdentifier(asset->identifier())) {
        // Already pasted for this project (a clipboard snapshot): its file copies are under way
        // for it, so a further copy would leave them to nobody.
        result = addAsset(asset);
    }
    if (!result) {
        const auto self = std::static_pointer_cast<VTLAssetCollection>(shared_from_this());
        if (VTLModelObjectPtr copy = asset->copyByPasteboardingIntoContainer(self, document()))
            result = addAsset(copy);
    }
    // Tells a paste that is under way which asset now stands for the given identifier, whichever
    // of the ways above was taken.
    if (result)
        if (const auto context = VTLModelObjectsPBoardContext::currentContextForDocument(document().get()))
            context->registerObject(result, asset->identifier());
    return result;
}

VTLModelObjectPtr VTLAssetCollection::restoreRecordedAsset(const VTLModelObjectPtr& snapshot)
{
    // Imported, it would come back as a new copy under a new identifier, which the steps recorded
    // after the one that made it no longer find.
    const auto asset = std::dynamic_pointer_cast<VTLAsset>(snapshot);
    // Only an internal asset that goes when unreferenced is put back as itself, and only while
    // neither of its identifiers is held here. Any other snapshot is imported.
    if (asset && asset->isInternalOnly() && asset->deleteWhenUnreferenced() && !asset->identifier().isEmpty()
        && !assetForIdentifier(asset->identifier()) && !assetForGlobalIdentifier(asset->globalIdentifier())) {
        // Both lookups have just come back empty, so addAsset inserts the snapshot itself and does
        // not answer with another asset.
        const VTLModelObjectPtr restored = addAsset(asset);
        // Its files were recorded deleted when it went; back under the same names they are its own
        // again, or the next save would take them out of the package it has just written them into.
        const auto* added = dynamic_cast<const VTLAsset*>(restored.get());
        if (VTLDocument* project = owningDocument(); project && added)
            for (const QUrl& file : added->associatedFileURLsForKeys())
                project->registerFileChanged(file);
        return restored;
    }
    // Without a source collection, a text brings no font assets along.
    return importAsset(snapshot, nullptr);
}

void VTLAssetCollection::importFontAssetsForFaces(const QStringList& faces, VTLAssetCollection& source)
{
    if (faces.isEmpty())
        return;
    for (const VTLAssetPtr& asset : source.allAssets()) {
        // A face may be named by the font's global identifier or by its full name. The import of a
        // font does not lead back here, as only texts bring fonts, and a font already present is
        // found by its global identifier.
        const auto font = std::dynamic_pointer_cast<VTLFontAsset>(asset);
        if (font && (faces.contains(font->globalIdentifier()) || faces.contains(font->fullFontName())))
            importAsset(font, &source);
    }
}

// ---------------------------------------------------------------------------------------------
// Default assets

VTLAssetPtr VTLAssetCollection::defaultAssetForClass(const VTLKeyValueClass* cls)
{
    if (!cls)
        return nullptr;
    const QList<VTLAssetPtr> assets = m_defaultAssets.value(cls->name());
    if (assets.size() <= 1)
        return assets.isEmpty() ? nullptr : assets.first();
    // Successive calls cycle through the list from a random start.
    const auto last = m_defaultAssetRotation.constFind(cls->name());
    // With three assets and a random start at 2, the next calls give 0, 1 and 2. A list of one
    // returns above and keeps no rotation.
    const int next = last != m_defaultAssetRotation.cend() ? (last.value() + 1) % assets.size()
                                                           : int(QRandomGenerator::global()->bounded(quint32(assets.size())));
    m_defaultAssetRotation.insert(cls->name(), next);
    return assets.at(next);
}

VTLModelObjectPtr VTLAssetCollection::defaultAssetForClass(const QString& className)
{
    return defaultAssetForClass(VTLKeyValueClass::named(className));
}

bool VTLAssetCollection::isDefaultAsset(const std::shared_ptr<const VTLAsset>& asset) const
{
    if (!asset)
        return false;
    // Subclasses without an entry of their own (placeholder texts) count under their base class.
    for (const VTLKeyValueClass* cls = &asset->keyValueClass(); cls; cls = cls->superclass()) {
        const auto entry = m_defaultAssets.constFind(cls->name());
        if (entry == m_defaultAssets.cend())
            continue;
        for (const VTLAssetPtr& candidate : entry.value())
            if (candidate.get() == asset.get())
                return true;
        // The nearest class with a list decides: once it is found not to hold the asset, lists
        // further up are not searched. Assets are compared by identity, so a copy of a default is
        // not a default.
        return false;
    }
    return false;
}

bool VTLAssetCollection::isDefaultAssetIdentifier(const QString& identifier) const
{
    // Asks about the asset mapped here under the identifier; an unknown one gives null and so
    // false.
    return isDefaultAsset(std::dynamic_pointer_cast<VTLAsset>(assetForIdentifier(identifier)));
}

// ---------------------------------------------------------------------------------------------
// Assignments and automatic deletion

void VTLAssetCollection::registerAssignmentPath(const VTLModelObjectPath& path, const QString& assetIdentifier)
{
    if (m_assetAssignments && !assetIdentifier.isNull())
        m_assetAssignments->addAssignmentPath(path.identifierPath(), assetIdentifier);
}

void VTLAssetCollection::unregisterAssignmentPath(const QStringList& path, const QString& assetIdentifier)
{
    if (!m_assetAssignments || assetIdentifier.isNull())
        return;
    m_assetAssignments->removeAssignmentPath(path, assetIdentifier);
    // Other elements still use the asset; only the loss of its last path can lead to a deletion.
    if (!m_assetAssignments->assignmentPathsForAssetIdentifier(assetIdentifier).isEmpty())
        return;
    const auto asset = std::dynamic_pointer_cast<VTLAsset>(assetForIdentifier(assetIdentifier));
    if (!asset || !asset->deleteWhenUnreferenced())
        return;
    // While deletion is suspended the asset is only noted, by weak pointer, and
    // resumeAutomaticUnreferencedAssetDeletion checks again whether it is still unused.
    if (m_autoDeletionEnabled)
        removeAsset(asset);
    else
        m_pendingUnreferencedAssets.append(asset);
}

QList<QStringList> VTLAssetCollection::assignedPathsForAssetIdentifier(const QString& identifier) const
{
    return m_assetAssignments ? m_assetAssignments->assignmentPathsForAssetIdentifier(identifier) : QList<QStringList>();
}

void VTLAssetCollection::assignAssetToAssignmentPaths(const VTLAssetPtr& asset, const QList<QStringList>& paths)
{
    if (!asset)
        return;
    const VTLModelDocumentContextPtr doc = document();
    for (const QStringList& identifiers : paths) {
        const VTLModelObjectPathPtr path = VTLModelObjectPath::pathWithIdentifiers(identifiers);
        // A path that no longer leads to a content element is passed over. What was loaded is
        // unloaded again in either case.
        const VTLModelObjectPtr loaded = path && doc ? path->loadReferencedModelInDocument(doc) : nullptr;
        if (auto* element = dynamic_cast<VTLContentElement*>(loaded.get())) {
            element->assignAsset(asset, {{kVTLContentElementAssignAssetOptionNotify, true}});
            element->notifyElementDidChangeSignificantlyInWebView(nullptr);
        }
        if (loaded)
            path->unloadReferencedModel(loaded);
    }
}

void VTLAssetCollection::suspendAutomaticUnreferencedAssetDeletion()
{
    // Suspensions nest: fetch_add gives the count before the addition, so just the step from 0 to
    // 1 turns deletion off.
    if (m_autoDeletionSuspensionCount.fetch_add(1) + 1 == 1)
        m_autoDeletionEnabled = false;
}

void VTLAssetCollection::resumeAutomaticUnreferencedAssetDeletion()
{
    // Lowers the count but not below 0, so an extra resume does no harm to later suspensions. A
    // failed exchange reloads count, and after the loop it holds the value from before the
    // decrement: 2 means that one suspension remains, 1 that this was the last.
    int count = m_autoDeletionSuspensionCount.load();
    while (count > 0 && !m_autoDeletionSuspensionCount.compare_exchange_weak(count, count - 1)) {
    }
    if (count > 1)
        return;
    m_autoDeletionEnabled = true;
    // Taken out of the member first: removeAsset suspends and resumes by itself, and that inner
    // resume must not run over the list being worked through. Assets that become unreferenced
    // meanwhile go into the new list.
    const QList<std::weak_ptr<VTLAsset>> pending = std::exchange(m_pendingUnreferencedAssets, {});
    for (const std::weak_ptr<VTLAsset>& weak : pending) {
        const VTLAssetPtr asset = weak.lock();
        // An asset may have been assigned again since it was noted, and then it stays. One noted
        // twice is no longer a child the second time, so removeAsset does nothing.
        if (asset && asset->deleteWhenUnreferenced() && assignedPathsForAssetIdentifier(asset->identifier()).isEmpty())
            removeAsset(asset);
    }
}

// ---------------------------------------------------------------------------------------------
// Loading and checks

bool VTLAssetCollection::loadAssetSpecificDataFromDocument(VTLDocument* project, QList<VTLError>* errors)
{
    if (errors)
        errors->clear();
    // Without a project or a text folder there is nothing to read, which counts as success.
    if (!project)
        return true;
    const QUrl folder = project->activeDocumentURLForDirectoryType(VTLDocumentDirectoryTypeTextAssets);
    if (folder.isEmpty())
        return true;
    bool success = true;
    // Takes in the default assets, whose texts have files to read as well.
    for (const VTLAssetPtr& asset : mappedAssets()) {
        if (asset->assetType() != VTLAssetTypeText)
            continue;
        VTLError error;
        if (!asset->loadAssetSpecificDataFromDocumentBaseURL(folder, &error)) {
            // Set for either kind of failure. An error that goes to the damage errors is not in
            // the caller's list, so the result can be false with that list empty.
            success = false;
            // A file over the bounds of every package file damages the package (never saved
            // over, so the file stays); the error names the file.
            const auto text = std::dynamic_pointer_cast<VTLTextAsset>(asset);
            if (text && !text->filesOverBoundsError().isNull())
                m_damageErrors.append(text->filesOverBoundsError());
            else if (errors)
                errors->append(error);
        }
    }
    // Runs after every text has been tried, also when some of them failed.
    noteTextFilesReadFromPackage(project, folder);
    return success;
}

void VTLAssetCollection::checkAssetsConsistencyWithErrorCollection(VTLErrorCollection* errors)
{
    if (!errors)
        return;
    // Shared by the checks of all assets, which can note the fonts they need in it. Whether these
    // are there is decided after the loop, since the font asset that provides one may stand later
    // in the list.
    VTLAssetCollectionConsistencyCheckContext context;
    QList<VTLAssetPtr> fonts;
    for (const VTLAssetPtr& asset : allAssets()) {
        asset->checkConsistencyWithErrorCollection(*errors, context);
        if (asset->assetType() == VTLAssetTypeFont)
            fonts.append(asset);
    }
    context.checkRequiredFontsWithFontAssets(fonts, *errors);
}
