#include "model/VTLDocument.h"

#include "foundation/VTLDocumentFolders.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLFileSysParallelCopy.h"
#include "foundation/VTLLog.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLThreading.h"
#include "model/VTLChangeAction.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocumentParts.h"
#include "model/VTLDocumentProgressState.h"
#include "model/VTLModelManager.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "model/VTLPackageSaveJournal.h"
#include "model/VTLTreeModelObject.h"
#include "model/VTLUnknownModelObject.h"
#include "platform/VTLDispatchQueue.h"
#include "platform/VTLNotificationCenter.h"
#include "platform/VTLPasteboard.h"
#include "platform/VTLUndoManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <utility>

#include <future>

const QString kVTLDocumentStructureRootKey = QStringLiteral("documentStructureRoot");
const QString kVTLDocumentSelectedStructureRootKey = QStringLiteral("selectedStructureRoot");
const QString kVTLDocumentActiveDocumentURLKey = QStringLiteral("activeDocumentURL");
const QString kVTLDocumentActivePageKey = QStringLiteral("activePage");
const QString kVTLAssetCollectionKey = QStringLiteral("assetCollection");
const QString kFontTrackerKey = QStringLiteral("fontTracker");
const QString kVTLAssetCollectionAssetHierarchyKey = QStringLiteral("assetHierarchy");
const QString kVTLAssetCollectionAssetAssignmentsKey = QStringLiteral("assetAssignments");
const QString kVTLDocumentContentElementsSubtreeIdentifier = QStringLiteral("content-elements-subtrees");

namespace {

const QString kDocumentTable = QStringLiteral("DocumentLocalizable");
const QString kPageElementsFolder = QStringLiteral("page-elements");
const QString kArticleDataFolder = QStringLiteral("article-data");
const QString kElementsFile = QStringLiteral("elements.json");
const QString kArticleDataFile = QStringLiteral("article-data.json");

QString localPath(const QUrl& url)
{
    QString path = url.toLocalFile();
    while (path.endsWith(QLatin1Char('/')) && path.size() > 1)
        path.chop(1);
    return path;
}

// A copy marked as a directory URL (trailing separator).
QUrl directoryURL(const QUrl& url)
{
    if (url.isEmpty())
        return {};
    return QUrl::fromLocalFile(localPath(url) + QLatin1Char('/'));
}

bool sameLocation(const QUrl& a, const QUrl& b)
{
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() && b.isEmpty();
    return VTLFileSysPathsAreEqual(localPath(a), localPath(b));
}

QUrl urlByAppending(const QUrl& base, const QString& relative)
{
    if (base.isEmpty() || relative.isNull())
        return {};
    return QUrl::fromLocalFile(localPath(base) + QLatin1Char('/') + relative);
}

VTLError documentError(const QString& descriptionKey, const QString& reasonKey, const QVariantList& args = {})
{
    return VTLError::genericErrorWithDescription(VTLLocalizedFormat(descriptionKey, kDocumentTable, args),
                                                 VTLLocalizedFormat(reasonKey, kDocumentTable, args));
}

// Turns the event loop until `done` answers YES, in slices, so that windows stay live.
void turnEventLoopUntil(const std::function<bool()>& done, int sliceMs)
{
    while (!done()) {
        QEventLoop loop;
        QTimer::singleShot(sliceMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// A barrier on the managed queues: every background block enqueued before it (images, thumbnails
// writing into the working copy) has ended when it runs.
void enqueueBackgroundWorkBarrier(std::function<void()> reached)
{
    VTLManagedDispatchQueue::globalQueue().enqueueBlock(
        [reached = std::move(reached)](VTLManagedDispatchQueue&) { reached(); }, kVTLManagedDispatchQueueFlagBarrier);
}

std::atomic<int>& documentBackgroundWorkWaitLimitMs()
{
    static std::atomic<int> limit{60000};
    return limit;
}

// Worker threads: blocks until the barrier has been reached.
void waitForBackgroundWork()
{
    auto reached = std::make_shared<std::promise<void>>();
    std::future<void> future = reached->get_future();
    enqueueBackgroundWorkBarrier([reached] { reached->set_value(); });
    future.wait();
}

} // namespace

// ---- Private state ----

struct VTLDocument::PreparedSave
{
    QHash<QString, QByteArray> registeredFiles;
    QHash<QString, QByteArray> contentElements;
    QHash<QString, QByteArray> articleData;
    QHash<QString, QByteArray> userData;
    QStringList changedFiles;
    QStringList deletedFiles;
    // What the save clears of the loaded sub-trees' change marks once it succeeded.
    std::shared_ptr<VTLPersistenceManager::SubtreeSaveMarks> contentElementMarks;
    std::shared_ptr<VTLPersistenceManager::SubtreeSaveMarks> articleDataMarks;
    QUrl sourceURL;
    std::unique_ptr<VTLPackageLock> targetLock;  // a package this document does not hold yet
    std::atomic<bool> failed{false};
    bool canceled = false;
};

// ---- Class and construction ----

const VTLKeyValueClass& VTLDocument::staticClass()
{
    static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
        QStringLiteral("VTLDocument"),
        nullptr,
        {},
        {
            VTLKey(kVTLDocumentSelectedStructureRootKey, VTLValueType::Object)
                .accessors([](const VTLKeyValueObject& o) -> QVariant {
                               return VTLVariantFromObject(static_cast<const VTLDocument&>(o).selectedStructureRoot());
                           },
                           [](VTLKeyValueObject& o, const QVariant& v) {
                               static_cast<VTLDocument&>(o).setSelectedStructureRoot(VTLObjectFromVariant<VTLModelObject>(v));
                           }),
            VTLKey(kVTLDocumentStructureRootKey, VTLValueType::List)
                .accessors([](const VTLKeyValueObject& o) -> QVariant {
                               QVariantList list;
                               for (const auto& root : static_cast<const VTLDocument&>(o).documentStructureRoot())
                                   list << VTLVariantFromObject(root);
                               return list;
                           },
                           {}),
            VTLKey(kVTLAssetCollectionKey)
                .accessors([](const VTLKeyValueObject& o) -> QVariant {
                               return VTLVariantFromObject(static_cast<const VTLDocument&>(o).assetCollection());
                           },
                           [](VTLKeyValueObject& o, const QVariant& v) {
                               VTLKeyValueObjectPtr part = VTLObjectFromVariant(v);
                               if (!part && v.userType() == QMetaType::QVariantMap)
                                   part = VTLDocumentStoredPart::createWithContent(v.toMap());
                               static_cast<VTLDocument&>(o).setAssetCollection(part);
                           }),
            VTLKey(kFontTrackerKey)
                .accessors([](const VTLKeyValueObject& o) -> QVariant {
                               return VTLVariantFromObject(static_cast<const VTLDocument&>(o).fontTracker());
                           },
                           [](VTLKeyValueObject& o, const QVariant& v) {
                               VTLKeyValueObjectPtr part = VTLObjectFromVariant(v);
                               if (!part && v.userType() == QMetaType::QVariantMap)
                                   part = VTLDocumentStoredPart::createWithContent(v.toMap());
                               static_cast<VTLDocument&>(o).setFontTracker(part);
                           }),
            VTLKey(kVTLDocumentHighlightedTextKey, VTLValueType::Object)
                .accessors([](const VTLKeyValueObject& o) -> QVariant {
                               return VTLVariantFromObject(static_cast<const VTLDocument&>(o).highlightedText());
                           },
                           [](VTLKeyValueObject& o, const QVariant& v) {
                               static_cast<VTLDocument&>(o).storeHighlightedText(VTLObjectFromVariant(v));
                           }),
            VTLKey(kVTLDocumentActivePageKey, VTLValueType::Object)
                .accessors([](const VTLKeyValueObject& o) -> QVariant {
                               return VTLVariantFromObject(static_cast<const VTLDocument&>(o).activePage());
                           },
                           {}),
            VTLKey(kVTLDocumentActiveDocumentURLKey, VTLValueType::Url)
                .accessors([](const VTLKeyValueObject& o) -> QVariant {
                               return static_cast<const VTLDocument&>(o).activeDocumentURL();
                           },
                           {}),
        },
        {},
    });
    return cls;
}

VTLDocument::VTLDocument(const VTLKeyValueClass& cls) : VTLModelDocumentContext(cls), m_progress(std::make_unique<ProgressState>())
{
}

VTLDocument::~VTLDocument()
{
    if (m_pasteBoard)
        m_pasteBoard->releaseGlobally();
    VTLModelManager::sharedManager().unregisterObject(this, m_identifier);
    VTLDocumentFoldersUnregister(m_identifier);
}

void VTLDocument::setUp()
{
    // Building a document is no user change.
    VTLChangeStream::disableUndoRegistrationGlobally();
    m_copyingCanceled = false;
    m_progressBlockInitialized = false;
    m_persistenceManager = std::make_shared<VTLPersistenceManager>();
    setIdentifier(VTLUUIDString());
    m_modelManager = std::make_unique<VTLModelManager>();
    m_notificationCenter = std::make_unique<VTLNotificationCenter>();
    m_pasteBoard = VTLPasteboard::pasteboardWithUniqueName();

    setAssetCollection(makeDefaultAssetCollection());
    createUndoManager();
    setFontTracker(makeDefaultFontTracker());

    const VTLKeyValueObjectPtr self = shared_from_this();
    m_persistenceManager->registerObjectForJSONSerialization(self, kVTLDocumentSelectedStructureRootKey,
                                                             kVTLDocumentStructureFileName);
    m_persistenceManager->registerObjectForJSONSerialization(self, kVTLAssetCollectionKey, QStringLiteral("assets.json"));
    m_persistenceManager->registerObjectForJSONSerialization(
        self, kVTLAssetCollectionKey + QLatin1Char('.') + kVTLAssetCollectionAssetHierarchyKey,
        QStringLiteral("assets-hierarchy.json"));
    m_persistenceManager->registerObjectForJSONSerialization(
        self, kVTLAssetCollectionKey + QLatin1Char('.') + kVTLAssetCollectionAssetAssignmentsKey,
        QStringLiteral("asset-assignments.json"));
    m_persistenceManager->registerObjectForJSONSerialization(self, kFontTrackerKey, QStringLiteral("fonts.json"));

    for (quint64 type : {2, 12, 5, 4, 7, 1, 8})
        m_persistenceManager->registerSubPathForStoragePropagation(VTLDocumentPathPartialForDirectoryType(type));
    const VTLDocumentStoragePropagatedDirectoryObserverPtr observer(self, static_cast<VTLDocumentStoragePropagatedDirectoryObserver*>(this));
    for (quint64 type : {1, 2, 12})
        m_persistenceManager->registerSubPathObserver(observer, VTLDocumentPathPartialForDirectoryType(type));
    VTLChangeStream::enableUndoRegistrationGlobally();
}

VTLKeyValueObjectPtr VTLDocument::makeDefaultAssetCollection()
{
    auto provider = VTLDocumentPartsProviderInstance();
    VTLKeyValueObjectPtr assets = provider ? provider->makeAssetCollection(*this) : nullptr;
    return assets ? assets : VTLDocumentStoredPart::createWithContent({});
}

VTLKeyValueObjectPtr VTLDocument::makeDefaultFontTracker()
{
    auto provider = VTLDocumentPartsProviderInstance();
    VTLKeyValueObjectPtr fonts = provider ? provider->makeFontTracker(*this) : nullptr;
    return fonts ? fonts : VTLDocumentStoredPart::createWithContent({});
}

// ---- Identity ----

QString VTLDocument::identifier() const
{
    return m_identifier;
}

void VTLDocument::setIdentifier(const QString& identifier)
{
    VTLModelManager::sharedManager().unregisterObject(this, m_identifier);
    const QStringList folders = VTLDocumentFoldersForKey(m_identifier);
    VTLDocumentFoldersUnregister(m_identifier);
    m_identifier = identifier;
    if (!folders.isEmpty())
        VTLDocumentFoldersRegister(identifier, folders);
    if (!identifier.isEmpty())
        VTLModelManager::sharedManager().registerObject(shared_from_this(), identifier);
}

bool VTLDocument::addErrorToCollection(const QString& collectionName, const VTLError& error)
{
    std::shared_ptr<VTLErrorCollection> collection;
    if (collectionName == kVTLDocumentLoadingErrorCollectionName)
        collection = loadingErrorCollection();
    else if (collectionName == kVTLDocumentSavingErrorCollectionName)
        collection = savingErrorCollection();
    if (!collection)
        return false;
    collection->addError(error);
    return true;
}

// ---- Content ----

VTLModelObjectPtr VTLDocument::selectedStructureRoot() const
{
    return m_structureRoots.isEmpty() ? nullptr : m_structureRoots.first();
}

void VTLDocument::setSelectedStructureRoot(const VTLModelObjectPtr& root)
{
    if (!root)
        return;
    const QList<int> indexes{0};
    const bool replacing = !m_structureRoots.isEmpty();
    const QVariantList old = replacing ? QVariantList{VTLVariantFromObject(m_structureRoots.first())} : QVariantList();
    willChange(replacing ? VTLKeyValueChange::Kind::Replacement : VTLKeyValueChange::Kind::Insertion, indexes,
               kVTLDocumentStructureRootKey);
    if (replacing)
        m_structureRoots[0] = root;
    else
        m_structureRoots.append(root);
    didChange(replacing ? VTLKeyValueChange::Kind::Replacement : VTLKeyValueChange::Kind::Insertion, indexes,
              kVTLDocumentStructureRootKey, old, {VTLVariantFromObject(root)});
}

void VTLDocument::attachPart(const VTLKeyValueObjectPtr& part, bool attach)
{
    if (!part)
        return;
    if (auto model = std::dynamic_pointer_cast<VTLModelObject>(part))
        model->setDocument(attach ? std::static_pointer_cast<VTLModelDocumentContext>(shared_from_this()) : nullptr);
    if (auto provider = VTLDocumentPartsProviderInstance())
        provider->partDidChangeDocument(part, attach ? this : nullptr);
}

void VTLDocument::setAssetCollection(const VTLKeyValueObjectPtr& collection)
{
    if (collection == m_assetCollection)
        return;
    attachPart(m_assetCollection, false);
    m_assetCollection = collection;
    attachPart(m_assetCollection, true);
}

void VTLDocument::setFontTracker(const VTLKeyValueObjectPtr& tracker)
{
    if (tracker == m_fontTracker)
        return;
    attachPart(m_fontTracker, false);
    m_fontTracker = tracker;
    attachPart(m_fontTracker, true);
}

void VTLDocument::setActivePage(const VTLModelObjectPtr& page)
{
    if (page == m_activePage.lock())
        return;
    willChangeValueForKey(kVTLDocumentActivePageKey);
    m_activePage = page;
    didChangeValueForKey(kVTLDocumentActivePageKey);
}

void VTLDocument::setSelectedPageType(quint64 type)
{
    if (type == m_selectedPageType)
        return;
    const quint64 old = m_selectedPageType;
    m_selectedPageType = type;
    if (auto root = std::dynamic_pointer_cast<VTLTreeModelObject>(selectedStructureRoot()))
        root->setSelectedChildrenIdentifier(QString::number(type));
    VTLPostDocumentDidChangePageTypeNotification(&VTLNotificationCenter::defaultCenter(), this, old, type);
}

// ---- URLs ----

QUrl VTLDocument::activeDocumentURL() const
{
    std::lock_guard guard(m_urlLock);
    return m_activeURL;
}

void VTLDocument::setActiveDocumentURL(const QUrl& url)
{
    QUrl previous;
    const QUrl now = directoryURL(url);
    {
        std::lock_guard guard(m_urlLock);
        previous = m_activeURL;
        m_activeURL = now;
    }
    m_persistenceManager->setBaseURL(now);
    // A working copy is rebuilt from the package after a crash: its writes need no sync each.
    m_persistenceManager->setSyncsWritesIntoBase(!usesTemporaryLocationForActiveURL());
    trashesDocumentURLDidUpdate();
    // The working copy is the folder this document's pages load their images and fonts from.
    const QString folder = now.isLocalFile() ? now.toLocalFile() : QString();
    if (folder.isEmpty())
        VTLDocumentFoldersUnregister(m_identifier);
    else
        VTLDocumentFoldersRegister(m_identifier, {folder});
    if (previous != now)
        VTLPostDocumentDidChangeActiveURLNotification(&VTLNotificationCenter::defaultCenter(), this, previous, now);
}

QUrl VTLDocument::userDocumentURL() const
{
    std::lock_guard guard(m_urlLock);
    return m_userURL;
}

void VTLDocument::setUserDocumentURL(const QUrl& url)
{
    std::lock_guard guard(m_urlLock);
    m_userURL = directoryURL(url);
}

QUrl VTLDocument::provisionalFileUrl() const
{
    std::lock_guard guard(m_urlLock);
    return m_provisionalURL;
}

void VTLDocument::fileURLDidChange(const QUrl&, const QUrl& now)
{
    if (!now.isEmpty() && !sameLocation(now, userDocumentURL()))
        setUserDocumentURL(now);
}

QUrl VTLDocument::activeDocumentURLForDirectoryType(quint64 type) const
{
    return urlByAppending(activeDocumentURL(), VTLDocumentPathPartialForDirectoryType(type));
}

QUrl VTLDocument::userDocumentURLForDirectoryType(quint64 type) const
{
    return urlByAppending(userDocumentURL(), VTLDocumentPathPartialForDirectoryType(type));
}

QUrl VTLDocument::trashesDocumentURL() const
{
    return activeDocumentURLForDirectoryType(VTLDocumentDirectoryTypeTrash);
}

void VTLDocument::trashesDocumentURLDidUpdate()
{
    m_persistenceManager->setTrashesURL(trashesDocumentURL());
}

bool VTLDocument::isURLInternalInDocument(const QUrl& url) const
{
    return !activeDocumentRelativePathForURL(url).isNull();
}

QString VTLDocument::activeDocumentRelativePathForURL(const QUrl& url) const
{
    const QString base = QDir::cleanPath(localPath(activeDocumentURL()));
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (base.isEmpty() || path.isEmpty() || !path.startsWith(base + QLatin1Char('/')))
        return {};
    return path.mid(base.size() + 1);
}

// ---- Sub-trees and user data ----

void VTLDocument::reportDamage(const VTLError& error)
{
    m_damaged = true;
    if (auto collection = loadingErrorCollection())
        collection->addError(error);
    VTLLog(QStringLiteral("Damaged package: %@"), error.localizedDescription());
    if (!m_loading && !isReading())
        showDamageFoundAfterOpen(error);
}

void VTLDocument::showDamageFoundAfterOpen(const VTLError& error)
{
    m_damageToShow.append(error);
    if (m_damageToShow.size() > 1)
        return;  // the panel of this turn is on its way
    std::weak_ptr<VTLKeyValueObject> weak = weak_from_this();
    VTLDispatchQueue::main().async([weak] {
        auto self = std::static_pointer_cast<VTLDocument>(weak.lock());
        if (!self)
            return;
        const QList<VTLError> errors = std::exchange(self->m_damageToShow, {});
        auto ui = VTLDocumentStorageUIInstance();
        if (!ui || errors.isEmpty() || self->isClosed())
            return;
        ui->showErrorPanel(*self, self->m_documentWindow, errors,
                           self->errorPanelTopTitleForErrorCollectionName(kVTLDocumentLoadingErrorCollectionName),
                           self->errorPanelHeaderForErrorCollectionName(kVTLDocumentLoadingErrorCollectionName), [weak] {
                               if (auto document = std::static_pointer_cast<VTLDocument>(weak.lock())) {
                                   document->updateChangeCount(VTLDocumentChangeKind::Cleared);
                                   document->close();
                               }
                           });
    });
}

QString VTLDocument::subtreePath(const SubtreeKind& kind, const QString& identifier)
{
    const QString path = VTLPersistenceSubtreeRelativePath(kind.folder, identifier, kind.fileName);
    if (path.isNull())
        reportDamage(documentError(QStringLiteral("DocumentUnsafeIdentifierDescriptionFmt"),
                                   QStringLiteral("DocumentUnsafeIdentifierReason"), {identifier}));
    return path;
}

const VTLDocument::SubtreeKind& VTLDocument::contentElementsKind()
{
    static const SubtreeKind kind{kPageElementsFolder, kElementsFile, kVTLPersistenceContentElementsSubtreeIdentifier};
    return kind;
}

const VTLDocument::SubtreeKind& VTLDocument::articleDataKind()
{
    static const SubtreeKind kind{kArticleDataFolder, kArticleDataFile, kVTLDocumentArticleDataSubtreeIdentifier};
    return kind;
}

QVariant VTLDocument::loadSubtree(const SubtreeKind& kind, const QString& identifier,
                                  const VTLKeyValueObjectPtr& container, const QString& keyPath,
                                  const QVariant& defaultValue, bool fileExpected)
{
    const QString path = subtreePath(kind, identifier);
    if (path.isNull())
        return {};
    VTLError error;
    QVariant loaded = m_persistenceManager->loadSubTreeFromRelativePath(path, container, keyPath, defaultValue,
                                                                        kind.subtreeIdentifier, activeDocumentURL(), &error,
                                                                        fileExpected);
    // The page shows its default, but the package keeps its file: no save over it replaces it.
    if (!error.isNull())
        reportDamage(error);
    return loaded;
}

void VTLDocument::migrateSubtree(const SubtreeKind& kind, const VTLKeyValueObjectPtr& container, const QString& keyPath,
                                 const QString& newIdentifier)
{
    const QString path = subtreePath(kind, newIdentifier);
    if (!path.isNull())
        m_persistenceManager->migrateSubTreeForContainerElement(container, keyPath, kind.subtreeIdentifier, path);
}

bool VTLDocument::unloadSubtree(const SubtreeKind& kind, const VTLKeyValueObjectPtr& container, const QString& keyPath)
{
    return m_persistenceManager->unloadSubtreeForContainerElement(container, keyPath, kind.subtreeIdentifier,
                                                                  activeDocumentURL());
}

void VTLDocument::deleteSubtree(const SubtreeKind& kind, const QString& identifier, const VTLKeyValueObjectPtr& container,
                                const QString& keyPath)
{
    const QString path = subtreePath(kind, identifier);
    if (!path.isNull())
        m_persistenceManager->deleteSubtreeFromRelativePath(path, container, keyPath, kind.subtreeIdentifier,
                                                            localPath(activeDocumentURL()) + QLatin1Char('/') + path);
}

QVariant VTLDocument::loadContentElementsForIdentifier(const QString& identifier, const VTLKeyValueObjectPtr& container,
                                                       const QString& keyPath, const QVariant& defaultValue,
                                                       bool fileExpected)
{
    return loadSubtree(contentElementsKind(), identifier, container, keyPath, defaultValue, fileExpected);
}

bool VTLDocument::readContentElementsAheadForIdentifier(const QString& identifier, std::function<bool()> whenRead)
{
    const SubtreeKind& kind = contentElementsKind();
    // An unsafe identifier is refused (and reported) by the load itself.
    const QString path = VTLPersistenceSubtreeRelativePath(kind.folder, identifier, kind.fileName);
    const QUrl base = activeDocumentURL();
    if (path.isNull() || !whenRead || !m_persistenceManager ||
        !m_persistenceManager->needsSubtreeFileReadAhead(path, kind.subtreeIdentifier, base))
        return false;
    // Only plain data crosses: the path, the base and the parsed file.
    const std::weak_ptr<VTLPersistenceManager> weakManager = m_persistenceManager;
    VTLDispatchQueue::global(kVTLDispatchQueuePriorityHigh).async([weakManager, path, base, whenRead = std::move(whenRead)] {
        auto parsed = std::make_shared<VTLPersistenceManager::ParsedFile>(
            VTLPersistenceManager::parseFileBelowBaseURL(base, path, kVTLPersistenceMaximumSubtreeFileSize));
        VTLDispatchQueue::main().async([weakManager, path, parsed, whenRead] {
            const auto manager = weakManager.lock();
            if (manager)
                manager->adoptParsedSubtreeFile(path, std::move(*parsed));
            const bool loaded = whenRead();
            if (manager && !loaded)
                manager->dropParsedSubtreeFile(path);
        });
    });
    return true;
}

void VTLDocument::migrateContentElementsForIdentifier(const QString&, const VTLKeyValueObjectPtr& container,
                                                      const QString& keyPath, const QString& newIdentifier)
{
    migrateSubtree(contentElementsKind(), container, keyPath, newIdentifier);
}

bool VTLDocument::unloadContentElementsForIdentifier(const QString&, const VTLKeyValueObjectPtr& container,
                                                     const QString& keyPath)
{
    return unloadSubtree(contentElementsKind(), container, keyPath);
}

void VTLDocument::deleteContentElementsForIdentifier(const QString& identifier, const VTLKeyValueObjectPtr& container,
                                                     const QString& keyPath)
{
    deleteSubtree(contentElementsKind(), identifier, container, keyPath);
}

void VTLDocument::reportDamagedContentElementsFile(const QString& identifier, const QString& why)
{
    const SubtreeKind& kind = contentElementsKind();
    reportDamage(VTLPersistenceDamagedFileError(VTLPersistenceSubtreeRelativePath(kind.folder, identifier, kind.fileName), why));
}

QVariant VTLDocument::loadArticleDataForIdentifier(const QString& identifier, const VTLKeyValueObjectPtr& container,
                                                   const QString& keyPath, const QVariant& defaultValue)
{
    return loadSubtree(articleDataKind(), identifier, container, keyPath, defaultValue);
}

void VTLDocument::migrateArticleDataForIdentifier(const QString&, const VTLKeyValueObjectPtr& container,
                                                  const QString& keyPath, const QString& newIdentifier)
{
    migrateSubtree(articleDataKind(), container, keyPath, newIdentifier);
}

bool VTLDocument::unloadArticleDataForIdentifier(const QString&, const VTLKeyValueObjectPtr& container,
                                                 const QString& keyPath)
{
    return unloadSubtree(articleDataKind(), container, keyPath);
}

void VTLDocument::deleteArticleDataForIdentifier(const QString& identifier, const VTLKeyValueObjectPtr& container,
                                                 const QString& keyPath)
{
    deleteSubtree(articleDataKind(), identifier, container, keyPath);
}

QUrl VTLDocument::userDataPackageURL() const
{
    // While a save runs, the package being written.
    const QUrl provisional = provisionalFileUrl();
    return m_documentIsSaving && !provisional.isEmpty() ? provisional : activeDocumentURL();
}

QByteArray VTLDocument::loadUserDataWithIdentifier(const QString& identifier) const
{
    return m_persistenceManager->loadUserDataWithIdentifier(identifier, userDataPackageURL());
}

bool VTLDocument::storeUserData(const QByteArray& data, const QString& identifier)
{
    return m_persistenceManager->storeUserData(data, identifier, userDataPackageURL());
}

QByteArray VTLDocument::readDataFromDocumentURL(const QUrl& url, VTLError* error) const
{
    return m_persistenceManager->readDataFromURL(url, error);
}

bool VTLDocument::writeDataToDocumentURL(const QByteArray& data, const QUrl& url, VTLError* error)
{
    // The handler may run later (a write into a package being saved): then the write is pending,
    // which counts as accepted.
    VTLPersistenceWriteAnswer answer;
    m_persistenceManager->writeData(data, url, answer.handler());
    bool success = true;
    VTLError failure;
    if (!answer.take(&success, &failure))
        return true;
    if (!success)
        VTLError::set(error, failure);
    return success;
}

void VTLDocument::registerFileChanged(const QUrl& url)
{
    recordFile(url, true);
}

void VTLDocument::registerFileDeleted(const QUrl& url)
{
    recordFile(url, false);
}

void VTLDocument::recordFile(const QUrl& url, bool changed)
{
    if (url.isEmpty())
        return;
    QString relative = activeDocumentRelativePathForURL(url);
    if (relative.isNull())
        relative = url.toLocalFile();
    recordRelativePath(relative, changed);
}

void VTLDocument::recordRelativePath(const QString& relative, bool changed)
{
    // The saving thread reads the lists while a save runs: records made meanwhile wait for its end.
    if (m_documentIsSaving) {
        m_pendingFileRecords.append({relative, changed});
        return;
    }
    QStringList& into = changed ? m_persistenceManager->filesChangedSubPathList()
                                : m_persistenceManager->filesDeletedSubPathList();
    QStringList& outOf = changed ? m_persistenceManager->filesDeletedSubPathList()
                                 : m_persistenceManager->filesChangedSubPathList();
    if (!into.contains(relative))
        into.append(relative);
    outOf.removeAll(relative);
}

// ---- Error collections ----

std::shared_ptr<VTLErrorCollection> VTLDocument::loadingErrorCollection() const
{
    std::lock_guard guard(m_errorsLock);
    return m_loadingErrors;
}

std::shared_ptr<VTLErrorCollection> VTLDocument::savingErrorCollection() const
{
    std::lock_guard guard(m_errorsLock);
    return m_savingErrors;
}

void VTLDocument::setLoadingErrorCollection(std::shared_ptr<VTLErrorCollection> collection)
{
    std::lock_guard guard(m_errorsLock);
    m_loadingErrors = std::move(collection);
}

void VTLDocument::setSavingErrorCollection(std::shared_ptr<VTLErrorCollection> collection)
{
    std::lock_guard guard(m_errorsLock);
    m_savingErrors = std::move(collection);
}

bool VTLDocument::presentError(const VTLError& error)
{
    auto ui = VTLDocumentStorageUIInstance();
    return ui && ui->presentError(m_documentWindow, error);
}

// ---- Loading ----

void VTLDocument::beginLoadingDocument()
{
    createErrorCollectionForLoading();
    m_loading = true;
}

void VTLDocument::finishLoadingDocument()
{
    m_loading = false;
    std::weak_ptr<VTLKeyValueObject> weak = weak_from_this();
    VTLThreadingDispatchBlockOnMainThreadImmediatelyIfPossible([weak] {
        auto self = std::static_pointer_cast<VTLDocument>(weak.lock());
        if (!self)
            return;
        self->showModalErrorPanelIfNecessaryForErrorCollectionName(kVTLDocumentLoadingErrorCollectionName);
        if (self->m_finishesLoadingWithWindow)
            self->hideProgressWindow();
    });
}

void VTLDocument::windowControllerDidLoadWindow(QObject* window)
{
    m_documentWindow = window;
    if (m_finishesLoadingWithWindow && m_loading)
        finishLoadingDocument();
}

bool VTLDocument::readFromURL(const QUrl& url, const QString&)
{
    // A revert reads the package afresh: only what this read finds makes it damaged.
    if (m_isRevertingFromSaved)
        m_damagedBeforeRevert = m_damaged.exchange(false);
    beginLoadingDocument();
    m_readValues.clear();
    m_readErrors.clear();
    m_copyingCanceled = false;
    // The package itself, also when a link leads to it: its lock, its recovery and its leftovers
    // are beside it, not beside the link.
    const QString source = VTLPackageLock::resolvedPackagePath(localPath(url));
    // One document holds a package: a second open here or in another instance would save over
    // the first one's saves. A revert reads the package this document holds already.
    if (!m_packageLock || !VTLFileSysPathsAreEqual(m_packageLock->packagePath(), source)) {
        VTLError lockError;
        m_readPackageLock = VTLPackageLock::acquire(source, VTLPackageLock::Kind::Open, &lockError);
        // A package in a folder nobody may write to can't be locked, but can't be saved over either
        // (nor can one whose name leaves no room for the lock file's prefix).
        const int lockErrno = lockError.code() == kVTLErrorFileSystemPOSIXErrorCode
                                  ? lockError.userInfo().value(kVTLUnderlyingErrorKey).toInt()
                                  : 0;
        if (!m_readPackageLock && !(lockError.domain() == kVTLErrorDomain &&
                                    (lockErrno == EROFS || lockErrno == EACCES || lockErrno == ENAMETOOLONG))) {
            m_readErrors << lockError;
            return false;
        }
    }
    // A save that was killed while it moved folders is undone (or finished) before anything is read.
    VTLError recoveryError, journalSetAside;
    if (!VTLPackageSaveRecover(source, &recoveryError, &journalSetAside)) {
        m_readErrors << recoveryError;
        m_readPackageLock.reset();
        return false;
    }
    if (!VTLPackageIsComplete(source, &recoveryError)) {
        m_readErrors << recoveryError;
        m_readPackageLock.reset();
        return false;
    }
    if (!journalSetAside.isNull())
        m_readErrors << journalSetAside;
    // Killed saves' temporary packages go now, not only at the next save: they may be large.
    VTLPersistenceRemoveSaveLeftoversBesidePackage(source);
    if (!VTLFileSysDirectoryExistsAtPath(source, false)) {
        m_readErrors << VTLError::fileSystemDirectoryNotFoundErrorForURL(url);
        return false;
    }
    QUrl active = url;
    if (usesTemporaryLocationForActiveURL()) {
        active = VTLDocumentNewActiveDocumentURL();
        m_readLock = active.isEmpty() ? nullptr : VTLWorkingCopyLock::acquire(localPath(active));
        if (!m_readLock) {
            m_readErrors << VTLError::fileSystemDirectoryCreationErrorForURL(active);
            return false;
        }
    }
    m_readActiveURL = active;
    if (!sameLocation(url, active)) {
        initCopyProgressNotificationBlock();
        m_copyingCancelAllowed = true;
        auto self = std::static_pointer_cast<VTLDocument>(shared_from_this());
        const bool completed = VTLFileSysParallelAsyncCopyDirectoryRecursiveWaitUntilFinished(
            source, localPath(active), 1 | kVTLFileSysCopyOptionRefuseLinks,
            [self](const QString& from, const QString& to, uint64_t copied, uint64_t total, bool finished,
                   const VTLError& error) {
                return self->copyProgress(from, to, int64_t(copied), int64_t(total), finished, error);
            });
        m_copyingCancelAllowed = false;
        if (!completed)
            m_copyingCanceled = true;
    }
    if (m_copyingCanceled) {
        if (!sameLocation(url, active))
            VTLFileSysSafeDeleteFileAtPath(localPath(active));
        m_readLock.reset();
        return false;
    }
    // Parsing happens here, off the main thread; only setting the values needs it.
    VTLStorageLoadingErrorScope scope;
    m_readValues = m_persistenceManager->readRegisteredSerializableValuesFromBaseURL(active);
    m_readErrors << scope.errors();
    // Background work that still writes into the working copy being abandoned ends before it is.
    if (m_isRevertingFromSaved)
        waitForBackgroundWork();
    return true;
}

bool VTLDocument::finishReadingFromURL(const QUrl& url, const QString&, bool readSucceeded)
{
    auto loadingErrors = loadingErrorCollection();
    if (loadingErrors)
        loadingErrors->addErrorsFromArray(m_readErrors);
    if (!readSucceeded) {
        m_readValues.clear();
        m_readPackageLock.reset();
        // A failed revert leaves the document as it was.
        if (m_isRevertingFromSaved.exchange(false))
            m_damaged = m_damagedBeforeRevert;
        finishLoadingDocument();
        return false;
    }
    setUserDocumentURL(url);
    if (m_isRevertingFromSaved) {
        VTLChangeStream::disableUndoRegistrationGlobally();
        abandonStateForRevert();
        VTLChangeStream::enableUndoRegistrationGlobally();
    }
    // After a revert nothing uses the previous working copy any more: it goes now, so that the
    // next start does not take it for one left by a crash.
    const QString previousWorkingCopy =
        m_isRevertingFromSaved && usesTemporaryLocationForActiveURL() && !sameLocation(activeDocumentURL(), m_readActiveURL)
            ? localPath(activeDocumentURL())
            : QString();
    if (!previousWorkingCopy.isEmpty())
        VTLFileSysAsynchronousDeleteFileAtPath(previousWorkingCopy);
    m_workingCopyLock = std::move(m_readLock);
    if (m_readPackageLock)
        m_packageLock = std::move(m_readPackageLock);
    setActiveDocumentURL(m_readActiveURL);

    VTLChangeStream::disableUndoRegistrationGlobally();
    for (const auto& value : m_readValues) {
        if (value.value.isValid())
            continue;
        // A file that exists but cannot be read must never be replaced by defaults: the document
        // saves only into new packages. A missing file loses nothing when it is written (older
        // packages lack some); only a missing structure is worth telling.
        if (value.fileExists)
            reportDamage(value.error);
        else if (loadingErrors && value.subPath == kVTLDocumentStructureFileName)
            loadingErrors->addError(value.error);
    }
    VTLPersistenceManager::applyRegisteredSerializableValues(m_readValues);
    m_readValues.clear();
    const auto self = std::static_pointer_cast<VTLModelDocumentContext>(shared_from_this());
    if (auto root = selectedStructureRoot())
        root->setDocument(self);
    validateStructureIdentifiers();
    if (auto provider = VTLDocumentPartsProviderInstance(); provider && loadingErrors) {
        provider->documentDidReadPackage(*this, *loadingErrors);
        for (const VTLError& damage : provider->damageFoundInPackage(*this))
            reportDamage(damage);
    }
    VTLChangeStream::enableUndoRegistrationGlobally();

    if (!m_finishesLoadingWithWindow || m_isRevertingFromSaved)
        finishLoadingDocument();
    else
        configureProgressWindow(VTLDocumentStorageProgressState::LoadingReading, 1.0);
    m_isRevertingFromSaved = false;
    return true;
}

void VTLDocument::revertToContentsOfURL(const QUrl& url, const QString& typeName, Completion completion)
{
    if (isReading() || isSaving() || isClosed()) {
        if (completion)
            completion(false);
        return;
    }
    m_isRevertingFromSaved = true;
    VTLPlatformDocument::revertToContentsOfURL(url, typeName, std::move(completion));
}

void VTLDocument::abandonStateForRevert()
{
    // Page and article files loaded from the previous working copy: never written again, not even
    // when their pages let go of them later (they would overwrite the files just read).
    m_persistenceManager->discardLoadedSubtrees();
    discardContentForRevert();
    // Undo steps refer to dropped objects and to the previous working copy's trash.
    if (m_undoManager)
        m_undoManager->removeAllActions();
    // Changes and deletions recorded against the previous working copy: a later save must not
    // delete from the package what the reverted state holds.
    m_persistenceManager->filesChangedSubPathList().clear();
    m_persistenceManager->filesDeletedSubPathList().clear();
    m_pendingFileRecords.clear();
}

void VTLDocument::discardContentForRevert()
{
    if (!m_structureRoots.isEmpty()) {
        QList<int> indexes;
        QVariantList old;
        for (int i = 0; i < m_structureRoots.size(); ++i) {
            indexes << i;
            old << VTLVariantFromObject(m_structureRoots[i]);
            m_structureRoots[i]->setDocument(nullptr);
        }
        willChange(VTLKeyValueChange::Kind::Removal, indexes, kVTLDocumentStructureRootKey);
        m_structureRoots.clear();
        didChange(VTLKeyValueChange::Kind::Removal, indexes, kVTLDocumentStructureRootKey, old, {});
    }
    setAssetCollection(makeDefaultAssetCollection());
    setFontTracker(makeDefaultFontTracker());
}

void VTLDocument::validateStructureIdentifiers()
{
    // Identifiers of the structure tree name the folders of page and article files: two objects
    // with one identifier would share, and overwrite, one page's files.
    QSet<QString> seen;
    std::function<void(const VTLModelObjectPtr&)> visit = [&](const VTLModelObjectPtr& object) {
        if (!object)
            return;
        if (!VTLPersistenceIsSafePathComponent(object->identifier()))
            reportDamage(documentError(QStringLiteral("DocumentUnsafeIdentifierDescriptionFmt"),
                                       QStringLiteral("DocumentUnsafeIdentifierReason"), {object->identifier()}));
        else if (seen.contains(object->identifier()))
            reportDamage(documentError(QStringLiteral("DocumentDuplicateIdentifierDescriptionFmt"),
                                       QStringLiteral("DocumentUnsafeIdentifierReason"), {object->identifier()}));
        seen.insert(object->identifier());
        // An entry whose kind this version cannot make is kept as stored, with the pages below
        // it, which then can't be shown or edited: the package is not saved over.
        if (auto unknown = std::dynamic_pointer_cast<VTLUnknownModelObject>(object))
            reportDamage(VTLPersistenceDamagedFileError(
                kVTLDocumentStructureFileName,
                QStringLiteral("it holds an entry of the unknown kind “%1”, whose pages can't be shown").arg(unknown->storedClassName().left(200))));
        if (auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(object))
            for (const VTLModelObjectPtr& child : tree->children())
                visit(child);
    };
    for (const VTLModelObjectPtr& root : m_structureRoots)
        visit(root);
}

// ---- Saving ----

namespace {
std::function<void(VTLDocument&)>& documentPendingEditsCommitter()
{
    static std::function<void(VTLDocument&)> committer;
    return committer;
}
} // namespace

void VTLDocument::setPendingEditsCommitter(std::function<void(VTLDocument&)> committer)
{
    documentPendingEditsCommitter() = std::move(committer);
}

void VTLDocument::commitPendingEdits()
{
    if (const auto& committer = documentPendingEditsCommitter())
        committer(*this);
    // This iteration's changes become their undo step only as the loop next waits, which may be
    // after the save has taken the change count (nothing guarantees the loop waits before it): the
    // step would then count as an edit made after the save, and the saved project as edited.
    if (const auto stream = std::dynamic_pointer_cast<VTLChangeStream>(undoManagerPtr()))
        stream->commitActionsScheduledForEndOfRunloopIteration();
}

void VTLDocument::setBackgroundWorkWaitLimitForSaving(int milliseconds)
{
    documentBackgroundWorkWaitLimitMs() = std::max(1, milliseconds);
}

void VTLDocument::saveDocumentToURL(const QUrl& url, VTLSaveOperation operation, Completion completion)
{
    // Before the change count is taken: what the user typed belongs to this save.
    commitPendingEdits();
    // Files made by background work (images, thumbnails) must be complete before they are copied.
    // The event loop turns meanwhile (windows stay live) and is woken by the barrier itself, so
    // a save waits only as long as that work takes, not for a polling slice.
    // That work may be stuck (a file on a hung mount, another project's import): past a bound the
    // save gives up with an error and writes nothing, rather than holding every later save.
    auto signalled = std::make_shared<std::atomic<bool>>(false);
    enqueueBackgroundWorkBarrier([signalled] {
        *signalled = true;
        VTLDispatchQueue::main().async([] {});
    });
    const int limit = documentBackgroundWorkWaitLimitMs().load();
    QElapsedTimer waited;
    waited.start();
    bool timedOut = false;
    while (!signalled->load() && !(timedOut = waited.elapsed() >= limit)) {
        // Woken by the barrier, or by the timer when the bound comes first.
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(int(std::max<qint64>(1, limit - waited.elapsed())));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    if (timedOut)
        m_saveRefusal = documentError(QStringLiteral("DocumentBusyUndoDescription"), QStringLiteral("DocumentBusyBackgroundWorkReason"),
                                      {QString::number((limit + 999) / 1000)});
    saveToURL(url, kMainDocumentTypeString, operation, std::move(completion));
}

void VTLDocument::beginSavingDocument()
{
    createErrorCollectionForSaving();
    m_documentIsSaving = true;
}

void VTLDocument::finishSavingDocument(bool presentErrors)
{
    m_documentIsSaving = false;
    if (presentErrors)
        showModalErrorPanelIfNecessaryForErrorCollectionName(kVTLDocumentSavingErrorCollectionName);
}

bool VTLDocument::prepareToWriteToURL(const QUrl& url, const QString&, VTLSaveOperation operation)
{
    beginSavingDocument();
    auto prepared = std::make_unique<PreparedSave>();
    auto errors = savingErrorCollection();
    const auto fail = [&](const VTLError& error) {
        if (errors)
            errors->addError(error);
        m_preparedSave.reset();
        return false;
    };
    if (isClosed())
        return fail(VTLError::genericErrorWithReason(QStringLiteral("The document is closed.")));
    // The background work this save waits for did not end in time.
    if (VTLError refusal = std::exchange(m_saveRefusal, VTLError()))
        return fail(refusal);
    // An undo waiting for its page to show is half done: the model is between two states.
    if (VTLChangeAction::isWaitingForDisplay())
        return fail(documentError(QStringLiteral("DocumentBusyUndoDescription"), QStringLiteral("DocumentBusyUndoReason")));
    // A read (a revert) is about to replace the content and the working copy.
    if (isReading())
        return fail(VTLError::genericErrorWithReason(QStringLiteral("The document is being read.")));
    // A package that could not be read completely is never overwritten with what was read of it.
    if (m_damaged && operation != VTLSaveOperation::AutosaveElsewhere && sameLocation(url, userDocumentURL()))
        return fail(documentError(QStringLiteral("DocumentDamagedSaveDescription"),
                                  QStringLiteral("DocumentDamagedSaveReason")));
    if (!selectedStructureRoot())
        return fail(documentError(QStringLiteral("DocumentNoContentSaveDescription"),
                                  QStringLiteral("DocumentNoContentSaveReason")));
    // A package another document holds open is never saved over; a new one is held from now on.
    if (operation != VTLSaveOperation::AutosaveElsewhere &&
        (!m_packageLock ||
         !VTLFileSysPathsAreEqual(m_packageLock->packagePath(), VTLPackageLock::resolvedPackagePath(localPath(url))))) {
        VTLError lockError;
        prepared->targetLock = VTLPackageLock::acquire(localPath(url), VTLPackageLock::Kind::Open, &lockError);
        if (!prepared->targetLock)
            return fail(lockError);
    }

    // The parts choose afresh what this save carries of their folders.
    m_persistenceManager->setSaveSelection(nullptr);
    if (auto provider = VTLDocumentPartsProviderInstance())
        provider->documentWillWritePackage(*this);

    // Everything in memory becomes bytes here, on the main thread; edits made while the bytes are
    // written change only the next save.
    bool snapshotFailed = false;
    prepared->registeredFiles = m_persistenceManager->snapshotRegisteredSerializableObjects(
        [&](bool ok, const VTLError& error) {
            if (!ok) {
                snapshotFailed = true;
                if (errors)
                    errors->addError(error);
            }
        });
    if (snapshotFailed) {
        m_preparedSave.reset();
        return false;
    }
    const QUrl active = activeDocumentURL();
    prepared->sourceURL = active;
    // Taken once; the working copy gets what changed of it too, so that it stays the current state.
    prepared->contentElements = m_persistenceManager->snapshotAndSynchronizeLoadedSubtrees(
        active, kVTLPersistenceContentElementsSubtreeIdentifier, &prepared->contentElementMarks);
    prepared->articleData = m_persistenceManager->snapshotAndSynchronizeLoadedSubtrees(
        active, kVTLDocumentArticleDataSubtreeIdentifier, &prepared->articleDataMarks);
    prepared->userData = m_persistenceManager->snapshotUserData();
    prepared->changedFiles = m_persistenceManager->filesChangedSubPathList();
    prepared->deletedFiles = m_persistenceManager->filesDeletedSubPathList();
    {
        std::lock_guard guard(m_urlLock);
        if (operation != VTLSaveOperation::AutosaveElsewhere)
            m_provisionalURL = directoryURL(url);
    }
    m_preparedSave = std::move(prepared);
    m_copyingCanceled = false;
    if (operation != VTLSaveOperation::AutosaveElsewhere)
        initCopyProgressNotificationBlock();
    return true;
}

bool VTLDocument::writeToURL(const QUrl& url, const QString&, VTLSaveOperation operation, const QUrl& originalContentsURL)
{
    PreparedSave* prepared = m_preparedSave.get();
    if (!prepared)
        return false;
    auto errors = savingErrorCollection();
    const VTLPersistenceResultHandler handler = [prepared, errors](bool ok, const VTLError& error) {
        if (ok)
            return;
        prepared->failed = true;
        if (errors && !error.isNull())
            errors->addError(error);
    };
    // The changed pages go into the working copy here, off the main thread; the pages the snapshot
    // skipped come from the working copy: their files there are checked here.
    m_persistenceManager->writeSubtreesIntoBase(prepared->contentElementMarks);
    m_persistenceManager->writeSubtreesIntoBase(prepared->articleDataMarks);
    m_persistenceManager->checkSkippedSubtrees(prepared->contentElementMarks, &prepared->contentElements);
    m_persistenceManager->checkSkippedSubtrees(prepared->articleDataMarks, &prepared->articleData);
    if (operation == VTLSaveOperation::Save && !originalContentsURL.isEmpty() && sameLocation(url, originalContentsURL))
        m_persistenceManager->registerPreviousSavedDocumentURLForSubPathPropagationOptimization(directoryURL(url));
    m_copyingCancelAllowed = true;
    const bool saved = !m_copyingCanceled &&
                       m_persistenceManager->savePackage(prepared->registeredFiles, prepared->sourceURL, url, handler);
    m_copyingCancelAllowed = false;
    // Only this save's own cancel: the persistence manager's flag stays set until its next propagation.
    prepared->canceled = m_copyingCanceled;
    const bool success = saved && !prepared->failed && !prepared->canceled;
    if (success)
        m_persistenceManager->deleteDeprecatedFilesAtTargetURL(url);
    return success;
}

void VTLDocument::didWriteToURL(const QUrl& url, const QString&, VTLSaveOperation operation, bool succeeded)
{
    const std::unique_ptr<PreparedSave> prepared = std::move(m_preparedSave);
    if (succeeded && prepared) {
        // Only what this save took: files recorded while it ran stay for the next one.
        QStringList& changed = m_persistenceManager->filesChangedSubPathList();
        for (const QString& path : prepared->changedFiles)
            changed.removeAll(path);
        QStringList& deleted = m_persistenceManager->filesDeletedSubPathList();
        for (const QString& path : prepared->deletedFiles)
            deleted.removeAll(path);
        m_persistenceManager->confirmSavedSubtrees(prepared->contentElementMarks);
        m_persistenceManager->confirmSavedSubtrees(prepared->articleDataMarks);
        if (operation != VTLSaveOperation::AutosaveElsewhere)
            VTLPostDocumentDidSaveNotification(&VTLNotificationCenter::defaultCenter(), this);
        // Saves over the damaged package are refused, so this one wrote a new, complete package.
        if (operation == VTLSaveOperation::SaveAs || operation == VTLSaveOperation::Save) {
            m_damaged = false;
            if (prepared->targetLock)
                m_packageLock = std::move(prepared->targetLock);
        }
    }
    if (operation != VTLSaveOperation::AutosaveElsewhere) {
        std::lock_guard guard(m_urlLock);
        m_provisionalURL = QUrl();
    } else if (succeeded) {
        std::lock_guard guard(m_urlLock);
        m_provisionalURL = directoryURL(url);
    }
    if (succeeded && (operation == VTLSaveOperation::Save || operation == VTLSaveOperation::SaveAs))
        setUserDocumentURL(url);
    if (succeeded && activeDocumentURL().isEmpty())
        setActiveDocumentURL(url);
    if (operation != VTLSaveOperation::AutosaveElsewhere)
        hideProgressWindow();
    // A cancelled save shows no panel of its own; later loads and saves show theirs.
    finishSavingDocument(!(prepared && prepared->canceled));
    const QList<std::pair<QString, bool>> pending = std::exchange(m_pendingFileRecords, {});
    for (const auto& [relative, changed] : pending)
        recordRelativePath(relative, changed);
}

bool VTLDocument::storeDocumentInDefaultActiveURL()
{
    const QUrl target = usesTemporaryLocationForActiveURL() ? VTLDocumentNewActiveDocumentURL() : userDocumentURL();
    if (target.isEmpty())
        return false;
    std::unique_ptr<VTLWorkingCopyLock> lock;
    if (usesTemporaryLocationForActiveURL()) {
        lock = VTLWorkingCopyLock::acquire(localPath(target));
        if (!lock)
            return false;
    }
    const QUrl previousActive = activeDocumentURL();
    {
        // Without a working copy yet, nothing is propagated: only the registered files are written.
        std::lock_guard guard(m_urlLock);
        m_activeURL = QUrl();
    }
    const bool ok = saveToURLNow(target, kMainDocumentTypeString, VTLSaveOperation::AutosaveElsewhere);
    if (!ok) {
        std::lock_guard guard(m_urlLock);
        m_activeURL = previousActive;
        return false;
    }
    m_workingCopyLock = std::move(lock);
    setActiveDocumentURL(target);
    return true;
}

bool VTLDocument::storeDocumentAtUserURL(const QUrl& url)
{
    commitPendingEdits();
    return saveToURLNow(url, QString(), VTLSaveOperation::Save);
}

// ---- Propagation observer ----

void VTLDocument::storagePropagatedDirectoryObserverPrepareForPropagationOfManagedSubDirectory(const QString&, const QUrl&,
                                                                                               const QUrl&)
{
    // The changed loaded sub-trees were written into the working copy before the propagation began.
}

bool VTLDocument::storagePropagatedDirectoryObserverSynchronizeManagedSubDirectory(const QString& subPath,
                                                                                   const QUrl& baseURL, VTLError*)
{
    PreparedSave* prepared = m_preparedSave.get();
    if (!prepared)
        return true;
    // Into the package being saved these writes wait until its copies have ended, and then replace
    // what the copy brought with the state taken when the save began.
    switch (VTLDocumentDirectoryTypeFromPathPartial(subPath)) {
    case VTLDocumentDirectoryTypePageElements:
        m_persistenceManager->writeSnapshot(prepared->contentElements, baseURL, [prepared](bool ok, const VTLError&) {
            if (!ok)
                prepared->failed = true;
        });
        break;
    case VTLDocumentDirectoryTypeArticleData:
        m_persistenceManager->writeSnapshot(prepared->articleData, baseURL, [prepared](bool ok, const VTLError&) {
            if (!ok)
                prepared->failed = true;
        });
        break;
    case VTLDocumentDirectoryTypeUserData:
        m_persistenceManager->storeUserDataSnapshot(prepared->userData, baseURL);
        break;
    default:
        break;
    }
    return true;
}

// ---- Closing ----

void VTLDocument::close()
{
    if (m_closeHandled.exchange(true))
        return;
    // A running save still reads the working copy; an undo waiting for its page to show still
    // changes the model and the working copy once the page is there.
    turnEventLoopUntil([this] { return !isSaving() && !isReading() && !VTLChangeAction::isWaitingForDisplay(); }, 50);
    if (usesTemporaryLocationForActiveURL()) {
        const QString active = localPath(activeDocumentURL());
        if (!active.isEmpty() && !m_keepsWorkingCopy)
            VTLFileSysAsynchronousDeleteFileAtPath(active);
        m_workingCopyLock.reset();  // removes the lock file
        setActiveDocumentURL(QUrl());
    }
    VTLDocumentFoldersUnregister(m_identifier);
    m_persistenceManager->setCopyProgressUpdateBlock({});
    hideProgressWindow();
    m_packageLock.reset();
    VTLPostDocumentWillCloseNotification(&VTLNotificationCenter::defaultCenter(), this);
    if (auto general = VTLPasteboard::generalPasteboard())
        VTLModelObjectsPBoardManager().removeAllModelsFromDocumentWithIdentifier(m_identifier, general.get());
    VTLPlatformDocument::close();
}

bool VTLDocument::keepWorkingCopyForRecovery()
{
    if (isClosed() || !usesTemporaryLocationForActiveURL())
        return false;
    commitPendingEdits();
    turnEventLoopUntil([this] { return !isSaving() && !isReading() && !VTLChangeAction::isWaitingForDisplay(); }, 50);
    const QUrl active = activeDocumentURL();
    if (active.isEmpty() || isClosed())
        return false;
    m_keepsWorkingCopy = true;
    // Everything a save takes (registered files, loaded page and article files, the parts' files
    // such as texts, per-user data) is written into the working copy itself, as a save in place
    // of the document's own making. The document closes next: what this marks as written never
    // misleads a later save into the user's package.
    return saveToURLNow(active, kMainDocumentTypeString, VTLSaveOperation::AutosaveElsewhere);
}
