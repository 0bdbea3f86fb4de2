/*
 * Keeps a template pack as a document whose structure root holds the template pages. setUp gives
 * the pack a root item and metadata and ties each to its own JSON file; openPackage and createNew
 * then supply the structure root. setMetadata and setTemplatePackHierarchyRoot carry title,
 * identifier and asset collection item across whichever of the two objects is replaced. The
 * template queries go through allTemplates, which walks the structure root anew on each call, so
 * there is no index to keep current. Several static functions work directly on a package's JSON
 * files and need no open document.
 */
#include "templates/VTLTemplatePackDocument.h"

#include "foundation/VTLFileSys.h"
#include "foundation/VTLNotifications.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocumentStructureModelObject.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLModelStorage.h"
#include "templates/VTLTemplatePackMetadata.h"
#include "templates/VTLTemplatePage.h"
#include "templates/VTLTemplateRenderingManager.h"
#include "templates/VTLTemplateSourceListHierarchyItem.h"
#include "templates/VTLTemplatesStructureRoot.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLVersioning.h"

#include <QDir>
#include <QJsonArray>
#include <functional>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

const QString kVTLTemplatePackDocumentTypeName = QStringLiteral("quillmere Template Pack");
const QString kVTLTemplatePackInfoFileName = QStringLiteral("template-info.json");
const QString kVTLTemplatePackHierarchyFileName = QStringLiteral("template-hierarchy.json");
const QString kVTLTemplatePackStructureFileName = QStringLiteral("structure.json");

namespace {

const QString kPackMetadataKey = QStringLiteral("metadata");
const QString kPackHierarchyRootKey = QStringLiteral("templatePackHierarchyRoot");
// Metadata files are a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaximumInfoFileSize = 1 << 20;

// A pack file's bytes, as many as it holds (never a buffer of the limit); empty for a link, for
// anything but a regular file, and for a file over `limit` (also one that grows past it while read).
QByteArray readSmallFile(const QString& folder, const QString& name, qint64 limit)
{
    return VTLFileSysReadFileBelowRoot(folder, name, nullptr, limit);
}

} // namespace

void VTLTemplatesRegisterClasses()
{
    VTLDocumentRegisterClasses();
    VTLTemplatePackMetadata::staticClass();
    VTLTemplatesStructureRoot::staticClass();
    VTLTemplatePage::staticClass();
    VTLTemplateSourceListHierarchyItem::staticClass();
}

const VTLKeyValueClass& VTLTemplatePackDocument::staticClass()
{
    // Built once, on the first call. The setters go through setMetadata and
    // setTemplatePackHierarchyRoot, so a value set by key gets the same detaching, renaming and
    // observing as one set directly.
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLTemplatePackDocument"),
        &VTLDocument::staticClass(),
        {},
        {
            VTLKey(kPackMetadataKey, VTLValueType::Object)
                .accessors([](const VTLKeyValueObject& o) -> QVariant {
                               return VTLVariantFromObject(static_cast<const VTLTemplatePackDocument&>(o).metadata());
                           },
                           [](VTLKeyValueObject& o, const QVariant& v) {
                               // A null value or an object of another class fails the conversion
                               // and leaves the present metadata in place, so a pack that has
                               // metadata does not lose it this way.
                               if (auto metadata = VTLObjectFromVariant<VTLTemplatePackMetadata>(v))
                                   static_cast<VTLTemplatePackDocument&>(o).setMetadata(metadata);
                           }),
            VTLKey(kPackHierarchyRootKey, VTLValueType::Object)
                .accessors([](const VTLKeyValueObject& o) -> QVariant {
                               return VTLVariantFromObject(static_cast<const VTLTemplatePackDocument&>(o).templatePackHierarchyRoot());
                           },
                           [](VTLKeyValueObject& o, const QVariant& v) {
                               if (auto root = VTLObjectFromVariant<VTLTemplateSourceListHierarchyItem>(v))
                                   static_cast<VTLTemplatePackDocument&>(o).setTemplatePackHierarchyRoot(root);
                           }),
        },
        {},
    });
    return cls;
}

VTLTemplatePackDocument::VTLTemplatePackDocument(const VTLKeyValueClass& cls) : VTLDocument(cls)
{
    // Packs are stored in the background and at quit: a modal progress window then (over a window
    // that is going) is of no use and crashed the quit.
    setShowsStorageProgress(false);
}

VTLTemplatePackDocument::~VTLTemplatePackDocument()
{
    // The observers capture a bare `this`, while the metadata is shared and may outlive the pack.
    // Ending the observations here keeps a later title or identifier change from calling into a
    // destroyed document.
    m_titleObservation = {};
    m_identifierObservation = {};
    m_rootNameObservation = {};
}

// Needs the pack to be owned by a shared_ptr already, since shared_from_this() is used here and in
// both setters; it cannot be called from the constructor.
void VTLTemplatePackDocument::setUp()
{
    VTLTemplatesRegisterClasses();
    VTLDocument::setUp();
    // The initial root item and metadata are part of making the pack, not edits a user could undo.
    VTLChangeStream::disableUndoRegistrationGlobally();
    // The root item comes first: there is no metadata yet to name it, so setMetadata on the next
    // line finds the root and gives it the default title.
    setTemplatePackHierarchyRoot(VTLModelObject::create<VTLTemplateSourceListHierarchyItem>());
    setMetadata(VTLModelObject::create<VTLTemplatePackMetadata>());
    // The key names the property and the last argument the package file that holds it, so both
    // objects live in files of their own beside "structure.json".
    persistenceManager().registerObjectForJSONSerialization(shared_from_this(), kPackMetadataKey, kVTLTemplatePackInfoFileName);
    persistenceManager().registerObjectForJSONSerialization(shared_from_this(), kPackHierarchyRootKey,
                                                            kVTLTemplatePackHierarchyFileName);
    persistenceManager().registerSubPathForStoragePropagation(
        VTLDocumentPathPartialForDirectoryType(VTLDocumentDirectoryTypeTemplateRendering));
    VTLChangeStream::enableUndoRegistrationGlobally();
}

void VTLTemplatePackDocument::discardContentForRevert()
{
    VTLDocument::discardContentForRevert();
}

std::shared_ptr<VTLTemplatePackDocument> VTLTemplatePackDocument::createNew()
{
    auto pack = VTLDocument::create<VTLTemplatePackDocument>();
    VTLChangeStream::disableUndoRegistrationGlobally();
    pack->fillDocumentWithDefaultData();
    VTLChangeStream::enableUndoRegistrationGlobally();
    return pack;
}

void VTLTemplatePackDocument::fillDocumentWithDefaultData()
{
    auto root = VTLModelObject::create<VTLTemplatesStructureRoot>();
    // The new root gets its document before it is selected, so it already belongs to the pack when
    // the selection changes.
    root->setDocument(std::static_pointer_cast<VTLModelDocumentContext>(shared_from_this()));
    setSelectedStructureRoot(root);
}

std::shared_ptr<VTLTemplatePackDocument> VTLTemplatePackDocument::openPackage(const QUrl& url)
{
    auto pack = VTLDocument::create<VTLTemplatePackDocument>();
    const bool ok = pack->readNow(url);
    // A package without "structure.json" holds no templates yet.
    if (ok && !pack->selectedStructureRoot())
        pack->fillDocumentWithDefaultData();
    VTLPostTemplatePackDidLoadTemplatePackBundleNotification(&VTLNotificationCenter::defaultCenter(), pack.get());
    // The notification has gone out by now, so its receivers can also be handed a pack that is
    // closed here. A structure root of another class counts as a failure too: templatesRoot()
    // would be null for it, and the pack would seem to have no templates.
    if (!ok || !pack->selectedStructureRoot() || !std::dynamic_pointer_cast<VTLTemplatesStructureRoot>(pack->selectedStructureRoot())) {
        pack->close();
        return nullptr;
    }
    return pack;
}

bool VTLTemplatePackDocument::readNow(const QUrl& url)
{
    // The outcome of the read is handed on to finishReadingFromURL, which is called after a failed
    // read as well and whose result is the one that counts.
    const bool read = readFromURL(url, kVTLTemplatePackDocumentTypeName);
    return finishReadingFromURL(url, kVTLTemplatePackDocumentTypeName, read);
}

// ---- Package files ----

std::shared_ptr<VTLTemplatePackMetadata> VTLTemplatePackDocument::metadataForTemplatePackAtURL(const QUrl& url)
{
    if (url.isEmpty() || !url.isLocalFile())
        return nullptr;
    // The limit is 1 << 20, that is 1,048,576 bytes; a larger file comes back as empty data and
    // ends as null below.
    const QByteArray data = readSmallFile(url.toLocalFile(), kVTLTemplatePackInfoFileName, kMaximumInfoFileSize);
    // Data that is empty, malformed or not an object at the top level gives an empty dictionary,
    // so the one test below covers all these cases.
    const QJsonObject dictionary = QJsonDocument::fromJson(data).object();
    if (dictionary.isEmpty())
        return nullptr;
    // This may run before any pack has been set up, so the classes are registered before the
    // dictionary is turned into an object.
    VTLTemplatesRegisterClasses();
    // The dictionary decides which class is built; the cast turns any model object other than pack
    // metadata into null.
    return std::dynamic_pointer_cast<VTLTemplatePackMetadata>(VTLStorageObjectFromDictionary<VTLModelObject>(dictionary));
}

bool VTLTemplatePackDocument::updateTemplatePackMetadata(const std::shared_ptr<VTLTemplatePackMetadata>& metadata, const QUrl& url)
{
    if (!metadata || url.isEmpty() || !url.isLocalFile())
        return false;
    const QByteArray data = QJsonDocument(metadata->propertiesJSONDictionary()).toJson(QJsonDocument::Compact);
    if (data.isEmpty())
        return false;
    return VTLFileSysWriteFileAtomically(QDir(url.toLocalFile()).filePath(kVTLTemplatePackInfoFileName), data);
}

bool VTLTemplatePackDocument::preprocessImportedTemplatePackAtURL(const QUrl& url)
{
    if (url.isEmpty() || !url.isLocalFile())
        return true;
    const QString path = QDir(url.toLocalFile()).filePath(kVTLTemplatePackStructureFileName);
    const QByteArray data = readSmallFile(url.toLocalFile(), kVTLTemplatePackStructureFileName, kVTLPersistenceMaximumFileSize);
    QJsonDocument document = QJsonDocument::fromJson(data);
    QJsonObject dictionary = document.object();
    const QString wanted = VTLTemplatesStructureRoot::staticClass().name();
    // Nothing is written when the file is missing, unreadable or empty, or when the class name is
    // right already, so a second call on the same package leaves the file untouched.
    if (!document.isObject() || dictionary.isEmpty() || dictionary.value(kVTLStorageClassNameKey).toString() == wanted)
        return true;
    // insert() replaces the value of an existing key, so only the class name changes and the other
    // entries are carried over.
    dictionary.insert(kVTLStorageClassNameKey, wanted);
    const QByteArray rewritten = QJsonDocument(dictionary).toJson(QJsonDocument::Compact);
    if (!rewritten.isEmpty())
        VTLFileSysWriteFileAtomically(path, rewritten);
    return true;
}

QStringList VTLTemplatePackDocument::titlesOfNewerTemplatesAtURL(const QUrl& url)
{
    if (url.isEmpty() || !url.isLocalFile())
        return {};
    const QJsonDocument document =
        QJsonDocument::fromJson(readSmallFile(url.toLocalFile(), kVTLTemplatePackStructureFileName, kVTLPersistenceMaximumFileSize));
    const QString templateClass = VTLTemplatePage::staticClass().name();
    // The version is asked of a temporary page, so the comparison uses what this build's
    // VTLTemplatePage expects.
    const QString current = std::make_shared<VTLTemplatePage>()->currentExpectedModelVersion();
    QStringList titles;
    // Templates sit in the root's children; the walk goes no deeper than a stored tree may nest.
    constexpr int kMaximumDepth = 64;
    // A std::function, because the lambda has to call itself by name. Arrays and objects each
    // count as one level: the top-level dictionary is depth 0, an array in it depth 1 and that
    // array's elements depth 2. Depth 64 is still looked at, 65 is not.
    std::function<void(const QJsonValue&, int)> visit = [&](const QJsonValue& value, int depth) {
        if (depth > kMaximumDepth)
            return;
        if (value.isArray()) {
            for (const QJsonValue& element : value.toArray())
                visit(element, depth + 1);
            return;
        }
        if (!value.isObject())
            return;
        const QJsonObject object = value.toObject();
        const QString version = object.value(kVTLModelObjectModelVersionKey).toString();
        if (object.value(kVTLStorageClassNameKey).toString() == templateClass) {
            // A template without a version is not reported, nor is one of exactly the current
            // version; only a strictly greater version counts as newer.
            if (!version.isEmpty() && VTLVersioningCompareStandardizedVersions(version, current) > 0) {
                const QString title = object.value(kVTLDocumentStructureModelTitleKey).toString();
                titles << (title.isEmpty() ? object.value(kVTLModelObjectIdentifierKey).toString() : title);
            }
            // The walk stops at a template whether it is newer or not, so nothing inside a page is
            // reported separately.
            return;
        }
        for (auto entry = object.begin(); entry != object.end(); ++entry)
            visit(entry.value(), depth + 1);
    };
    // If the file could not be read or parsed this is an empty object, and the result is an empty
    // list, the same as for a pack with no newer templates.
    visit(document.object(), 0);
    return titles;
}

bool VTLTemplatePackDocument::objectIsValidAsTemplate(const VTLModelObjectPtr& object)
{
    return object && object->isKindOf(VTLTemplatePage::staticClass());
}

// ---- Identity ----

QString VTLTemplatePackDocument::title() const
{
    return m_metadata ? m_metadata->title() : QString();
}

// Also reached from the metadata's identifier observer, so a change can come back here. With a new
// identifier X, the document is set to X, then the metadata; the observer calls in again with X,
// both comparisons now find it equal, and the round ends. Without the comparisons each change
// would set off the next. An empty identifier is ignored, so neither side can be blanked through
// here.
void VTLTemplatePackDocument::setPackIdentifier(const QString& identifier)
{
    if (identifier.isEmpty())
        return;
    if (identifier != VTLDocument::identifier())
        setIdentifier(identifier);
    if (m_metadata && m_metadata->templatePackIdentifier() != identifier)
        m_metadata->setTemplatePackIdentifier(identifier);
    if (m_hierarchyRoot)
        m_hierarchyRoot->setDocument(std::static_pointer_cast<VTLModelDocumentContext>(shared_from_this()));
}

void VTLTemplatePackDocument::setMetadata(const std::shared_ptr<VTLTemplatePackMetadata>& metadata)
{
    if (!metadata || metadata == m_metadata)
        return;
    // The old observations end before anything changes, so the outgoing metadata can no longer
    // rename the root item or change the pack's identifier.
    m_titleObservation = {};
    m_identifierObservation = {};
    if (m_metadata)
        m_metadata->setDocument(nullptr);
    willChangeValueForKey(kPackMetadataKey);
    m_metadata = metadata;
    didChangeValueForKey(kPackMetadataKey);
    m_metadata->setDocument(std::static_pointer_cast<VTLModelDocumentContext>(shared_from_this()));
    // Document identifier and root name take over the new metadata's values before the observers
    // below are attached, so this first alignment does not trigger them. For title and identifier
    // the incoming metadata wins over what the pack had.
    setPackIdentifier(m_metadata->templatePackIdentifier());
    if (m_hierarchyRoot && m_hierarchyRoot->name() != m_metadata->title())
        m_hierarchyRoot->setName(m_metadata->title());
    m_identifierObservation = m_metadata->observe(kVTLTemplatePackMetadataIdentifierKey, [this](const VTLKeyValueChange&) {
        if (m_metadata)
            setPackIdentifier(m_metadata->templatePackIdentifier());
    });
    m_titleObservation = m_metadata->observe(kVTLTemplatePackMetadataTitleKey, [this](const VTLKeyValueChange&) {
        if (m_metadata && m_hierarchyRoot && m_hierarchyRoot->name() != m_metadata->title())
            m_hierarchyRoot->setName(m_metadata->title());
    });
}

void VTLTemplatePackDocument::setTemplatePackHierarchyRoot(const std::shared_ptr<VTLTemplateSourceListHierarchyItem>& root)
{
    if (!root || root == m_hierarchyRoot)
        return;
    // The old root is detached only while it still belongs to this pack; one that has since been
    // given to another document keeps that document.
    if (m_hierarchyRoot && m_hierarchyRoot->document().get() == this)
        m_hierarchyRoot->setDocument(nullptr);
    // Attaching, renaming and adding the asset collection item prepare the root and are not to
    // appear as undo steps.
    VTLChangeStream::disableUndoRegistrationGlobally();
    root->setDocument(std::static_pointer_cast<VTLModelDocumentContext>(shared_from_this()));
    root->becomePackRoot();
    // The metadata's title wins over the name the root item was stored with. During setUp there is
    // no metadata yet and the name stays as it is.
    if (m_metadata && root->name() != m_metadata->title())
        root->setName(m_metadata->title());
    const auto children = root->children();
    const auto first = children.isEmpty() ? nullptr : std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(children.first());
    // Only the first child is tested. A root with children A and B, where A is not the asset
    // collection item, becomes asset collection, A, B; a root with no children gets just the new
    // item. One already in order is left alone, so setting a stored root does not add a second
    // item.
    if (!first || first->subRole() != kVTLTemplateItemAssetCollectionSubRole) {
        root->insertChild(VTLTemplateSourceListHierarchyItem::createItem(
                              VTLSourceListHierarchyItem::SpecialRole, kVTLTemplateItemAssetCollectionSubRole,
                              VTLLocalizedString(QStringLiteral("templatePackAssetCollectionSourceListName"),
                                                 QStringLiteral("TemplatesLocalizable"))),
                          0);
    }
    VTLChangeStream::enableUndoRegistrationGlobally();
    // Observers are told only now, when the root has its document, its name and its first child,
    // so they do not see a half-prepared tree.
    willChangeValueForKey(kPackHierarchyRootKey);
    m_hierarchyRoot = root;
    didChangeValueForKey(kPackHierarchyRootKey);
}

void VTLTemplatePackDocument::updateIdentifiersAfterCopying()
{
    if (!m_hierarchyRoot)
        return;
    m_hierarchyRoot->applyBlockToSelfAndChildren(
        [](const VTLModelObjectPtr& item, bool&) {
            // The item's own randomIdentifier() supplies the new value. The stop flag is left
            // unset, so the walk is not cut short.
            if (item)
                item->setIdentifier(item->randomIdentifier());
        },
        true);
}

// ---- Templates ----

std::shared_ptr<VTLTemplatesStructureRoot> VTLTemplatePackDocument::templatesRoot() const
{
    // Null when no structure root is selected or it is of another class; callers have to test for
    // it.
    return std::dynamic_pointer_cast<VTLTemplatesStructureRoot>(selectedStructureRoot());
}

void VTLTemplatePackDocument::addTemplate(const std::shared_ptr<VTLTemplatePage>& page)
{
    const auto root = templatesRoot();
    if (!page || !root || hasTemplateForIdentifier(page->identifier()))
        return;
    const auto self = std::static_pointer_cast<VTLModelDocumentContext>(shared_from_this());
    // Order matters: the prepare hook runs while the page is still outside the root, and the
    // finish hook once it is a child and belongs to this document.
    page->prepareForPastingIntoContainer(root, page, self);
    page->setDocument(self);
    root->appendChild(page);
    page->finishPastingIntoContainer(root, page, self);
    // The pasted elements wait beside the page until it is loaded in a document: loaded and given
    // back here, they belong to the pack and go with its stores (else a template nobody opened
    // would be stored without its content).
    if (page->acquireContentElementsManager())
        page->unrefContentElementsManager();
}

void VTLTemplatePackDocument::removeTemplate(const std::shared_ptr<VTLTemplatePage>& page)
{
    const auto root = templatesRoot();
    if (!page || page->identifier().isEmpty() || !root)
        return;
    // Looks for this very page object, not its identifier: a separate copy of the page with the
    // same identifier gives -1 and nothing is removed, although hasTemplate() would say yes to it.
    const int index = root->children().indexOf(page);
    if (index < 0)
        return;
    root->removeChildAtIndexNonRecursive(index);
}

bool VTLTemplatePackDocument::hasTemplate(const std::shared_ptr<VTLTemplatePage>& page) const
{
    return page && hasTemplateForIdentifier(page->identifier());
}

bool VTLTemplatePackDocument::hasTemplateForIdentifier(const QString& identifier) const
{
    // An empty identifier is never found, even if a page has none, so pages without an identifier
    // are not taken for duplicates of each other.
    return !identifier.isEmpty() && allTemplateIdentifiers().contains(identifier);
}

QList<std::shared_ptr<VTLTemplatePage>> VTLTemplatePackDocument::allTemplates() const
{
    QList<std::shared_ptr<VTLTemplatePage>> pages;
    if (const auto root = templatesRoot())
        for (const VTLModelObjectPtr& child : root->children())
            if (auto page = std::dynamic_pointer_cast<VTLTemplatePage>(child))
                pages << page;
    return pages;
}

QStringList VTLTemplatePackDocument::allTemplateIdentifiers() const
{
    QStringList identifiers;
    for (const auto& page : allTemplates())
        identifiers << page->identifier();
    return identifiers;
}

QList<std::shared_ptr<VTLTemplatePage>> VTLTemplatePackDocument::templatesWithIdentifiers(const QStringList& identifiers) const
{
    QList<std::shared_ptr<VTLTemplatePage>> pages;
    // The loop runs over the pack, not over the request: with pages A, B, C a request for C, A, A
    // gives A, C. Unknown identifiers are passed over silently, so the result may be shorter than
    // the request.
    for (const auto& page : allTemplates())
        if (identifiers.contains(page->identifier()))
            pages << page;
    return pages;
}

std::shared_ptr<VTLTemplatePage> VTLTemplatePackDocument::templateWithIdentifier(const QString& identifier) const
{
    for (const auto& page : allTemplates())
        if (page->identifier() == identifier)
            return page;
    return nullptr;
}

// ---- Storing ----

void VTLTemplatePackDocument::storeInBackground(const QUrl& folder, std::function<void(bool ok)> done)
{
    // Pending edits are committed before the snapshot is taken, or the stored package would lack
    // them.
    commitPendingEdits();
    saveToURL(folder, kVTLTemplatePackDocumentTypeName, VTLSaveOperation::Save, [done = std::move(done)](bool ok) {
        if (done)
            done(ok);
    });
}

bool VTLTemplatePackDocument::storeNow(const QUrl& folder)
{
    // A store still running in the background ends first: saves of one package never overlap.
    while (isSaving())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return storeDocumentAtUserURL(folder);
}

QUrl VTLTemplatePackDocument::templateRenderingCacheURL() const
{
    return activeDocumentURLForDirectoryType(VTLDocumentDirectoryTypeTemplateRendering);
}

std::shared_ptr<VTLTemplateRenderingManager> VTLTemplatePackDocument::templateRenderingManager()
{
    if (!m_renderingManager)
        m_renderingManager = std::make_shared<VTLTemplateRenderingManager>();
    // Compared on each call, because the cache URL depends on the pack's current folder; after
    // that has changed, the same manager is pointed at the new place.
    const QUrl cache = templateRenderingCacheURL();
    if (m_renderingManager->cacheDirectoryURL() != cache)
        m_renderingManager->setCacheDirectoryURL(cache);
    return m_renderingManager;
}

void VTLTemplatePackDocument::exportToURL(const QUrl& url, QWidget*, std::function<void(const VTLError& error)> done)
{
    // In these cases `done` is not called, so a caller must not wait for it; isExporting() tells
    // whether an export is already running.
    if (url.isEmpty() || !url.isLocalFile() || m_isExporting)
        return;
    m_isExporting = true;
    commitPendingEdits();
    // A weak pointer, so this callback does not keep the pack alive. If the pack is gone when the
    // save ends, `done` is still called, and a failure message then carries an empty title.
    std::weak_ptr<VTLTemplatePackDocument> weak = std::static_pointer_cast<VTLTemplatePackDocument>(shared_from_this());
    // A copy: the pack keeps its folder, and the export file is written aside and swapped in.
    saveToURL(url, kVTLTemplatePackDocumentTypeName, VTLSaveOperation::SaveTo, [weak, url, done = std::move(done)](bool ok) {
        const auto self = weak.lock();
        // Cleared before `done` is called, so `done` itself may start the next export.
        if (self)
            self->m_isExporting = false;
        VTLError error;
        if (!ok)
            error = VTLError::genericErrorWithReason(VTLLocalizedFormat(QStringLiteral("ExportTemplatePackFailedFmt"),
                                                                        QStringLiteral("TemplatesLocalizable"),
                                                                        {self ? self->title() : QString(), QFileInfo(url.toLocalFile()).fileName()}));
        if (done)
            done(error);
    });
}
