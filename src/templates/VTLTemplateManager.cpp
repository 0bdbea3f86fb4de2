/*
 * Keeps template packs as folders named by their identifiers in one store folder, and holds the
 * open ones in a locked map and as children of a single root tree item. Start-up clears leftovers,
 * opens the stored folders, arranges them by a JSON order file and picks the default pack.
 * Registration enters a pack in the map first and the tree second; removal stores and closes it,
 * then moves its folder to a trash folder that is emptied at start-up and on quitting. Full saves,
 * immediate or in the background, share one flag so that they don't overlap. Packs from outside
 * are copied to a staging folder on a worker, then opened and registered on the main thread.
 */
#include "templates/VTLTemplateManager.h"

#include "app/VTLAppConstants.h"
#include "foundation/VTLError.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLFileSysParallelCopy.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLResources.h"
#include "model/VTLChangeStream.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "platform/VTLDispatchQueue.h"
#include "templates/VTLTemplatePackDocument.h"
#include "templates/VTLTemplatePackMetadata.h"
#include "templates/VTLTemplatePage.h"
#include "templates/VTLTemplateSourceListHierarchyItem.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>

// The three folders lie side by side in the support folder, and the order file lies inside the
// first. Changing one of these names would leave the data already on a user's disk unfound.
const QString kVTLTemplateManagerDataFolderName = QStringLiteral("TemplateManager");
const QString kVTLTemplateManagerPackStoreFolderName = QStringLiteral("TemplatePacks");
const QString kVTLTemplateManagerPackTrashFolderName = QStringLiteral(".TrashedTemplatePacks");
const QString kVTLTemplateManagerOrderFileName = QStringLiteral("templates-hierarchy.json");

namespace {

const QString kTemplatesStrings = QStringLiteral("TemplatesLocalizable");
// Copies of packs being brought in wait here (beside the store, on its file system) until complete.
const QString kStagingPrefix = QStringLiteral(".import-");
// The order file lists item identifiers; a real one is a few kilobytes.
constexpr qint64 kMaximumOrderFileSize = 4 << 20;

// The slot itself stays for the life of the process, while the manager in it can be closed or
// replaced. That is why it holds a unique_ptr and not the manager directly.
std::unique_ptr<VTLTemplateManager>& sharedSlot()
{
    // Never destroyed at exit: the classes its packs are made of are gone by then. Quitting has
    // saved everything already (applicationWillTerminate).
    static auto* manager = new std::unique_ptr<VTLTemplateManager>();
    return *manager;
}

QString templatesText(const QString& key)
{
    return VTLLocalizedString(key, kTemplatesStrings);
}

// The trailing slash marks the URL as a folder: QUrl resolves a relative name inside "/a/b/", but
// beside "/a/b". A path that ends in a slash already doesn't get a second one.
QUrl folderURL(const QString& path)
{
    return QUrl::fromLocalFile(path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/'));
}

VTLTemplateSourceListHierarchyItemPtr fixedItem(quint64 role, const QString& nameKey)
{
    return VTLTemplateSourceListHierarchyItem::createItem(role, 0, templatesText(nameKey));
}

} // namespace

// ---- The shared manager ----

VTLTemplateManager& VTLTemplateManager::sharedManager()
{
    // The manager is made on first use, so after closeSharedManager() the next call here builds a
    // new one and runs its whole start-up again.
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<VTLTemplateManager>(VTLAppConstantsApplicationSupportURL());
    return *slot;
}

// The old manager is destroyed before the new one is built, so two of them never work on the same
// folders at once. References obtained earlier from sharedManager() are invalid after this call.
VTLTemplateManager& VTLTemplateManager::recreateSharedManager(const QUrl& supportFolder)
{
    auto& slot = sharedSlot();
    slot.reset();
    slot = std::make_unique<VTLTemplateManager>(supportFolder);
    return *slot;
}

void VTLTemplateManager::closeSharedManager()
{
    sharedSlot().reset();
}

// Lets a caller ask without creating the manager, which sharedManager() would do.
bool VTLTemplateManager::sharedManagerExists()
{
    return bool(sharedSlot());
}

VTLTemplateManager::VTLTemplateManager(const QUrl& supportFolder) : m_supportFolder(supportFolder.toLocalFile())
{
    // Start-up is complete before any application signal is connected, so the save on quitting or
    // hiding finds the tree and the packs in place. Without an application object nothing is
    // connected, and the owner has to save by itself.
    startUp();
    if (auto* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { applicationWillTerminate(); });
        if (auto* gui = qobject_cast<QGuiApplication*>(application))
            connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                // A hidden application may be ended by the system without further notice, so this
                // is the moment to save; it goes to the background because the application goes on
                // running.
                if (state == Qt::ApplicationHidden)
                    saveTemplatesStateToPersistenceStoreInBackground();
            });
    }
}

VTLTemplateManager::~VTLTemplateManager()
{
    // Stores still running end before their packs close.
    for (const PackPtr& pack : templatePacks()) {
        // The end of a background store may be delivered through the event loop, so events are
        // processed while waiting; a plain sleep could wait for ever.
        while (pack->isSaving())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        pack->close();
    }
    // The root is shared and handed out by hierarchyItemWithIdentifier(), so it can outlive the
    // manager. It must not keep its link to the manager's undo history then.
    if (m_root)
        VTLSetAssociatedUndoChangeStream(m_root.get(), nullptr);
}

QUrl VTLTemplateManager::templateManagerDataBaseURL() const
{
    return folderURL(QDir(m_supportFolder).filePath(kVTLTemplateManagerDataFolderName));
}

QUrl VTLTemplateManager::templatePacksBaseURL() const
{
    return folderURL(QDir(m_supportFolder).filePath(kVTLTemplateManagerPackStoreFolderName));
}

QUrl VTLTemplateManager::trashedTemplatePacksBaseURL() const
{
    return folderURL(QDir(m_supportFolder).filePath(kVTLTemplateManagerPackTrashFolderName));
}

// The identifier becomes a folder name, so it is checked before a path is built from it: "../x"
// gives an empty URL, not a path outside the store. Callers that store a pack take the empty URL
// as "cannot be stored".
QUrl VTLTemplateManager::URLForTemplatePackWithIdentifier(const QString& identifier) const
{
    if (!VTLTemplatePackMetadata::isValidTemplatePackIdentifier(identifier))
        return {};
    return folderURL(QDir(templatePacksBaseURL().toLocalFile()).filePath(identifier));
}

QUrl VTLTemplateManager::URLForTemplatePack(const PackPtr& pack) const
{
    return pack ? URLForTemplatePackWithIdentifier(pack->identifier()) : QUrl();
}

// ---- Start-up ----

void VTLTemplateManager::startUp()
{
    VTLTemplatesRegisterClasses();
    for (const QUrl& folder : {templatePacksBaseURL(), templateManagerDataBaseURL(), trashedTemplatePacksBaseURL()})
        QDir().mkpath(folder.toLocalFile());
    // Copies that a killed import left half done.
    const QDir data(templateManagerDataBaseURL().toLocalFile());
    // QDir::Hidden is needed because the staging names begin with a dot. This runs before the
    // manager can start an import of its own, so what it finds was left by an earlier run.
    for (const QString& name : data.entryList({kStagingPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        VTLFileSysSafeDeleteFileAtPath(data.filePath(name));

    QStringList storedOrder;
    QFile orderFile(data.filePath(kVTLTemplateManagerOrderFileName));
    // A file that is missing, unreadable, over 4 << 20 = 4194304 bytes or not a JSON array leaves
    // the order empty; the packs then come in the order of their folder names.
    if (orderFile.open(QIODevice::ReadOnly) && orderFile.size() <= kMaximumOrderFileSize)
        for (const QJsonValue& entry : QJsonDocument::fromJson(orderFile.readAll()).array())
            if (entry.isString())
                storedOrder << entry.toString();

    m_root = VTLModelObject::create<VTLTemplateSourceListHierarchyItem>();
    m_root->setTemplateManagerRoot(true);
    // The root belongs to no document: its children's insertions and removals (a pack root added
    // or deleted by the user) are recorded in the tree's own history.
    m_changeStream = VTLChangeStream::create();
    VTLSetAssociatedUndoChangeStream(m_root.get(), m_changeStream);
    m_root->setAutomaticallyTracksChildrenForUndo(true);
    // The two fixed rows are added with undo off, otherwise the user's first undo could take them
    // out of the tree. The switch is global, so each disable needs its enable on the way out.
    VTLChangeStream::disableUndoRegistrationGlobally();
    m_root->appendChild(fixedItem(VTLSourceListHierarchyItem::HeaderRole, QStringLiteral("TemplatesManagerSourceListHeader")));
    m_root->appendChild(fixedItem(VTLSourceListHierarchyItem::AllItemsRole, QStringLiteral("TemplatesManagerHierarchyItemTitleAll")));
    VTLChangeStream::enableUndoRegistrationGlobally();
    // The default pack is chosen from the tree, so the stored packs have to be in it first.
    registerStoredPacks(storedOrder);
    chooseDefaultPack();
}

// Works in three passes: open and register the folders, sort their root items by the stored order,
// then append them to the tree. Take folders A, B and C and a stored order of B, X, B, A: B is
// placed, X matches nothing, the second B is skipped, A follows, and C, which the order doesn't
// name, goes last.
void VTLTemplateManager::registerStoredPacks(const QStringList& storedOrder)
{
    const QDir store(templatePacksBaseURL().toLocalFile());
    QList<ItemPtr> collected;
    for (const QString& name : store.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
        // Only folders named by a pack identifier are packs; anything else is left alone.
        if (!VTLTemplatePackMetadata::isValidTemplatePackIdentifier(name) || templatePackByIdentifier(name))
            continue;
        const QUrl url = folderURL(store.filePath(name));
        VTLTemplatePackDocument::preprocessImportedTemplatePackAtURL(url);
        const PackPtr pack = VTLTemplatePackDocument::openPackage(url);
        if (!pack)
            continue;
        // The folder of a pack is always worked out from its identifier. A pack whose identifier
        // differs from the name of its folder would be saved to another place than it was read
        // from, so it is closed and left out.
        if (pack->identifier() != name) {
            pack->close();
            continue;
        }
        if (registerTemplatePackWithoutAddingHierarchyItem(pack))
            collected << pack->templatePackHierarchyRoot();
    }
    QList<ItemPtr> ordered;
    QStringList placed;
    for (const QString& identifier : storedOrder) {
        if (placed.contains(identifier))
            continue;
        for (const ItemPtr& item : std::as_const(collected))
            if (item->identifier() == identifier) {
                ordered << item;
                placed << identifier;
                break;
            }
    }
    for (const ItemPtr& item : std::as_const(collected))
        if (!ordered.contains(item))
            ordered << item;
    // Putting the stored packs into the tree is no user action, so it must not become an undo
    // step.
    VTLChangeStream::disableUndoRegistrationGlobally();
    for (const ItemPtr& item : std::as_const(ordered))
        m_root->appendChild(item);
    VTLChangeStream::enableUndoRegistrationGlobally();
    // Written back at once so that the file matches the tree: identifiers without an open pack and
    // repeated ones drop out, and packs that it didn't name are added.
    saveManagerConfigurationToPersistenceStore();
    emptyTrashes();
}

// The default is the first pack in tree order, so it depends on the stored order. Only when the
// tree has no pack at all is a new one created, registered and thereby stored.
void VTLTemplateManager::chooseDefaultPack()
{
    for (const VTLModelObjectPtr& child : m_root->children())
        if (const auto item = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(child); item && item->isTemplatePackRoot())
            if (const PackPtr pack = item->templatePack()) {
                m_defaultPack = pack;
                return;
            }
    m_defaultPack = registerAndAddTemplatePackWithName(templatesText(QStringLiteral("Default template pack name")));
}

// ---- Registration ----

void VTLTemplateManager::registerTemplatePack(const PackPtr& pack)
{
    if (!registerTemplatePackWithoutAddingHierarchyItem(pack))
        return;
    // The item may be in the tree already, for instance when it was put there before its pack was
    // registered; it must not appear twice. Undo is off because undoing the insertion would remove
    // the row while the pack stayed registered.
    const ItemPtr root = pack->templatePackHierarchyRoot();
    if (root && !m_root->children().contains(root)) {
        VTLChangeStream::disableUndoRegistrationGlobally();
        m_root->appendChild(root);
        VTLChangeStream::enableUndoRegistrationGlobally();
    }
}

// Returns false, changing nothing, for a null pack, an invalid identifier or one that is taken
// already. Callers use the result to decide whether the root item may go into the tree, and where.
bool VTLTemplateManager::registerTemplatePackWithoutAddingHierarchyItem(const PackPtr& pack)
{
    if (!pack)
        return false;
    const QString identifier = pack->identifier();
    // Only an identifier of UUID form names a folder of the store.
    if (!VTLTemplatePackMetadata::isValidTemplatePackIdentifier(identifier))
        return false;
    {
        // The test and the insertion happen under one lock, so two callers can't both register the
        // same identifier. The lock is let go before the announcement, because observers may call
        // lookups such as templatePackByIdentifier() that take it too.
        std::lock_guard guard(m_packsLock);
        if (m_packs.contains(identifier))
            return false;
        m_packs.insert(identifier, pack);
    }
    // The pack is captured by shared pointer, which keeps it alive until the announcement even
    // when a store has to end first.
    const auto announce = [pack] {
        VTLPostTemplateManagerDidRegisterTemplatePackNotification(&VTLNotificationCenter::defaultCenter(), pack.get());
    };
    // A pack opened from the store has its folder and is announced within this call. A new one has
    // none, so it is stored first and announced when that attempt ends, whether or not it
    // succeeded.
    if (QFileInfo(URLForTemplatePack(pack).toLocalFile()).isDir())
        announce();
    else
        storeTemplatePackInBackground(pack, announce);
    return true;
}

// The order of the steps matters: observers are told while the pack is still open, it is stored
// before it closes, and its folder moves only after closing, so no later save finds the pack open
// and writes to the old place.
void VTLTemplateManager::unregisterTemplatePack(const PackPtr& pack)
{
    if (!pack)
        return;
    {
        std::lock_guard guard(m_packsLock);
        // The map must hold this very object. Another pack under the same identifier is left
        // alone.
        if (m_packs.value(pack->identifier()) != pack)
            return;
    }
    VTLPostTemplateManagerWillUnregisterTemplatePackNotification(&VTLNotificationCenter::defaultCenter(), pack.get());
    // Storing refuses a closed pack, and a failure is reported only for a registered one, so this
    // comes before both the removal from the map and close().
    storePackNow(pack);
    // The root item is fetched while the pack is open and kept weakly. The deferred step below
    // does nothing if the item is gone by then or has left the tree in some other way.
    std::weak_ptr<VTLTemplateSourceListHierarchyItem> weakRoot = pack->templatePackHierarchyRoot();
    // The tree changes on the next turn of the event loop, not inside this call. With the manager
    // as context object, the step is dropped if the manager is destroyed first.
    QTimer::singleShot(0, this, [this, weakRoot] {
        const ItemPtr item = weakRoot.lock();
        if (item && m_root->children().contains(item)) {
            VTLChangeStream::disableUndoRegistrationGlobally();
            m_root->removeChild(item);
            VTLChangeStream::enableUndoRegistrationGlobally();
        }
    });
    {
        std::lock_guard guard(m_packsLock);
        m_packs.remove(pack->identifier());
    }
    // Forgets an earlier failure, so that a pack restored under the same identifier has its next
    // failure reported again.
    m_failingPacks.remove(pack->identifier());
    pack->templatePackWillBeDeleted();
    pack->close();
    QDir().mkpath(trashedTemplatePacksBaseURL().toLocalFile());
    VTLFileSysMoveFile(QDir(templatePacksBaseURL().toLocalFile()).filePath(pack->identifier()),
                       QDir(trashedTemplatePacksBaseURL().toLocalFile()).filePath(pack->identifier()), true);
}

// Undoes unregisterTemplatePack() as long as the trash hasn't been emptied: the folder moves back,
// is opened anew and registered. The given item becomes the root of the reopened pack in place of
// the one it came with; this method doesn't insert it into the tree.
void VTLTemplateManager::restoreTrashedTemplatePackWithIdentifier(const QString& identifier, const ItemPtr& item)
{
    if (!VTLTemplatePackMetadata::isValidTemplatePackIdentifier(identifier) || templatePackByIdentifier(identifier))
        return;
    const QString trashed = QDir(trashedTemplatePacksBaseURL().toLocalFile()).filePath(identifier);
    const QString stored = QDir(templatePacksBaseURL().toLocalFile()).filePath(identifier);
    if (!QFileInfo(trashed).isDir() || !VTLFileSysMoveFile(trashed, stored, true))
        return;
    const PackPtr pack = VTLTemplatePackDocument::openPackage(folderURL(stored));
    if (!pack)
        return;
    if (pack->identifier() != identifier) {
        pack->close();
        return;
    }
    registerTemplatePackWithoutAddingHierarchyItem(pack);
    if (item)
        pack->setTemplatePackHierarchyRoot(item);
}

// A name that is empty or only spaces leaves the new pack with the title it was created with.
// Registering also writes it to the store, since its folder doesn't exist yet.
VTLTemplateManager::PackPtr VTLTemplateManager::registerAndAddTemplatePackWithName(const QString& name)
{
    const PackPtr pack = VTLTemplatePackDocument::createNew();
    if (!name.trimmed().isEmpty())
        pack->metadata()->setTitle(name);
    registerTemplatePack(pack);
    return pack;
}

VTLTemplateManager::PackPtr VTLTemplateManager::copyTemplatePack(const PackPtr& pack, int index)
{
    // The copy is made from the folder on disk, so the pack is stored first; if that fails there
    // is no copy, since it would lack the latest changes.
    if (!pack || !templatePackIsRegistered(pack) || !storePackNow(pack))
        return nullptr;
    const QString identifier = VTLTemplatePackMetadata::randomTemplatePackIdentifier();
    QString reason;
    if (!installPackageCopy(URLForTemplatePack(pack).toLocalFile(), identifier, &reason))
        return nullptr;
    const PackPtr copy = openInstalledPack(identifier);
    if (!copy)
        return nullptr;
    copy->updateIdentifiersAfterCopying();
    // The index counts all children of the root, the two fixed rows included. With those and three
    // packs there are 5 children: 2 puts the copy before the first pack, 5 puts it at the end, and
    // -1 or 6 goes through the plain registration, which appends.
    if (index < 0 || index > m_root->children().size()) {
        registerTemplatePack(copy);
    } else if (registerTemplatePackWithoutAddingHierarchyItem(copy)) {
        VTLChangeStream::disableUndoRegistrationGlobally();
        m_root->insertChild(copy->templatePackHierarchyRoot(), index);
        VTLChangeStream::enableUndoRegistrationGlobally();
    }
    return copy;
}

QStringList VTLTemplateManager::templatePackOrder() const
{
    QStringList order;
    for (const VTLModelObjectPtr& child : m_root->children())
        if (const auto item = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(child); item && item->isTemplatePackRoot())
            order << item->identifier();
    return order;
}

// Goes by identifier, not by object: a second object with the identifier of a registered pack
// counts as registered too.
bool VTLTemplateManager::templatePackIsRegistered(const PackPtr& pack) const
{
    return pack && !pack->identifier().isEmpty() && templatePackByIdentifier(pack->identifier());
}

VTLTemplateManager::PackPtr VTLTemplateManager::templatePackByIdentifier(const QString& identifier) const
{
    std::lock_guard guard(m_packsLock);
    return m_packs.value(identifier);
}

QList<VTLTemplateManager::PackPtr> VTLTemplateManager::templatePacks() const
{
    // In tree order, then any registered pack whose item is not in the tree.
    QList<PackPtr> packs;
    // A root that isn't there counts as having no children. A pack is taken from the tree only if
    // the map holds the same object for its identifier, so an item whose pack was just
    // unregistered is passed over while its row waits to be removed.
    for (const VTLModelObjectPtr& child : m_root ? m_root->children() : VTLTreeModelObject::ChildList())
        if (const auto item = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(child); item && item->isTemplatePackRoot())
            if (const PackPtr pack = item->templatePack(); pack && templatePackByIdentifier(pack->identifier()) == pack)
                packs << pack;
    // Locked only now, because templatePackByIdentifier() in the loop above takes the same lock.
    std::lock_guard guard(m_packsLock);
    for (const PackPtr& pack : m_packs)
        if (!packs.contains(pack))
            packs << pack;
    return packs;
}

QList<std::shared_ptr<VTLTemplatePage>> VTLTemplateManager::allTemplates() const
{
    QList<std::shared_ptr<VTLTemplatePage>> pages;
    for (const PackPtr& pack : templatePacks())
        pages << pack->allTemplates();
    return pages;
}

// The default pack is held weakly; once it is gone, no pack counts as the default.
bool VTLTemplateManager::isDefaultTemplatePack(const PackPtr& pack) const
{
    const PackPtr current = m_defaultPack.lock();
    return pack && current && pack->identifier() == current->identifier();
}

// ---- Templates ----

void VTLTemplateManager::addTemplateToTemplatePack(const std::shared_ptr<VTLTemplatePage>& page, const PackPtr& pack)
{
    if (!page || !pack || pack->hasTemplate(page))
        return;
    pack->addTemplate(page);
    storeTemplatePackInBackground(pack);
}

void VTLTemplateManager::addTemplateToDefaultTemplatePack(const std::shared_ptr<VTLTemplatePage>& page)
{
    addTemplateToTemplatePack(page, defaultTemplatePack());
}

// ---- Storing ----

void VTLTemplateManager::storeTemplatePackInBackground(const PackPtr& pack, std::function<void()> after)
{
    // The callback also runs when nothing is stored and when the store fails. Registration needs
    // that for its announcement, and the background save for counting down to the end.
    const QUrl folder = URLForTemplatePack(pack);
    if (folder.isEmpty() || pack->isClosed()) {
        if (after)
            after();
        return;
    }
    // A template's files still on their way: the store that follows them takes this change too.
    if (VTLTemplatePage::isCopyingIntoPack(pack->identifier())) {
        if (after)
            after();
        return;
    }
    // Manager and pack are held weakly, so this callback keeps neither alive. If one is gone the
    // result is dropped, but the caller's callback still runs.
    QPointer<VTLTemplateManager> self(this);
    std::weak_ptr<VTLTemplatePackDocument> weakPack = pack;
    pack->storeInBackground(folder, [self, weakPack, after = std::move(after)](bool ok) {
        if (self)
            if (const PackPtr held = weakPack.lock())
                self->noteStoreResult(held, ok);
        if (after)
            after();
    });
}

// Returns false for a closed pack or one without a valid folder. Unlike the background store it
// doesn't hold back while template files are being copied into the pack, so
// applicationWillTerminate() waits for those first.
bool VTLTemplateManager::storePackNow(const PackPtr& pack)
{
    const QUrl folder = URLForTemplatePack(pack);
    if (folder.isEmpty() || pack->isClosed())
        return false;
    const bool ok = pack->storeNow(folder);
    noteStoreResult(pack, ok);
    return ok;
}

void VTLTemplateManager::noteStoreResult(const PackPtr& pack, bool ok)
{
    const QString identifier = pack->identifier();
    if (ok) {
        // Success clears the mark, so a later failure is reported anew. For the results fail,
        // fail, success, fail, the user sees a message for the first and the fourth.
        m_failingPacks.remove(identifier);
        return;
    }
    // Once per failing pack: the next saves retry silently until one succeeds.
    if (m_failingPacks.contains(identifier) || !templatePackIsRegistered(pack))
        return;
    m_failingPacks.insert(identifier);
    // A pack holding what this version cannot read is never written over: saving it would lose that.
    const QString info = pack->savesOnlyToNewPackage()
                             ? templatesText(QStringLiteral("TemplatePackDamagedSaveInfo"))
                             : VTLLocalizedFormat(QStringLiteral("TemplatePackSaveFailedInfoFmt"), kTemplatesStrings,
                                                  {QDir::toNativeSeparators(URLForTemplatePack(pack).toLocalFile())});
    report(VTLLocalizedFormat(QStringLiteral("TemplatePackSaveFailedMessageFmt"), kTemplatesStrings, {pack->title()}), info);
}

// Writes the identifiers of the pack roots as one JSON array of strings in tree order, the form
// that startUp() reads. Like the packs, the file is reported once when it fails and then not again
// until a write has succeeded.
bool VTLTemplateManager::saveManagerConfigurationToPersistenceStore()
{
    QJsonArray order;
    for (const QString& identifier : templatePackOrder())
        order.append(identifier);
    const QString path = QDir(templateManagerDataBaseURL().toLocalFile()).filePath(kVTLTemplateManagerOrderFileName);
    const bool ok = VTLFileSysWriteFileAtomically(path, QJsonDocument(order).toJson(QJsonDocument::Compact));
    if (ok) {
        m_orderFailing = false;
    } else if (!m_orderFailing) {
        m_orderFailing = true;
        report(templatesText(QStringLiteral("TemplateOrderSaveFailedMessage")),
               VTLLocalizedFormat(QStringLiteral("TemplateOrderSaveFailedInfoFmt"), kTemplatesStrings, {QDir::toNativeSeparators(path)}));
    }
    return ok;
}

bool VTLTemplateManager::saveTemplatesStateToPersistenceStore()
{
    // exchange() sets the flag and returns its former value in one step, so only one caller gets
    // past. A caller that finds a save under way returns true without writing anything itself.
    if (m_isSaving.exchange(true))
        return true;
    bool ok = saveManagerConfigurationToPersistenceStore();
    for (const PackPtr& pack : templatePacks())
        ok = storePackNow(pack) && ok;
    m_isSaving = false;
    return ok;
}

void VTLTemplateManager::saveTemplatesStateToPersistenceStoreInBackground()
{
    if (m_isSaving.exchange(true))
        return;
    saveManagerConfigurationToPersistenceStore();
    const QList<PackPtr> packs = templatePacks();
    if (packs.isEmpty()) {
        // Without packs no callback would ever clear the flag, and later saves would all be turned
        // away.
        m_isSaving = false;
        return;
    }
    // Counts the stores still to end: three packs go 3, 2, 1, 0, and the last one clears the flag.
    // It is a plain int, so the callbacks must all run on one thread.
    auto left = std::make_shared<int>(int(packs.size()));
    QPointer<VTLTemplateManager> self(this);
    for (const PackPtr& pack : packs)
        storeTemplatePackInBackground(pack, [self, left] {
            if (--*left == 0 && self)
                self->m_isSaving = false;
        });
}

void VTLTemplateManager::applicationWillTerminate()
{
    // Templates whose files are still being copied into their packs are stored once they are there.
    QElapsedTimer waited;
    waited.start();
    // Waits at most 10000 milliseconds for the copies. Events are processed meanwhile so that the
    // work they depend on can go on.
    while (VTLModelObjectsPBoardContext::waitingContextCount() > 0 && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The save below returns at once while the flag is set, so a background save has to end first;
    // otherwise changes made since it began would not be written.
    while (m_isSaving.load())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    saveTemplatesStateToPersistenceStore();
    emptyTrashes();
}

// Clears the trash inside each pack and the folder of removed packs. After this
// restoreTrashedTemplatePackWithIdentifier() finds nothing to bring back, so it must not run while
// a removal could still be undone.
void VTLTemplateManager::emptyTrashes()
{
    for (const PackPtr& pack : templatePacks()) {
        const QString trash = pack->trashesDocumentURL().toLocalFile();
        if (!trash.isEmpty() && QFileInfo(trash).isDir())
            VTLFileSysAsynchronousDeleteFileAtPath(trash);
    }
    const QDir trash(trashedTemplatePacksBaseURL().toLocalFile());
    QDir().mkpath(trash.path());
    for (const QString& name : trash.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        VTLFileSysSafeDeleteFileAtPath(trash.filePath(name));
}

void VTLTemplateManager::report(const QString& message, const QString& info)
{
    // A reporter, when set, takes the place of the message box entirely.
    if (m_reporter) {
        m_reporter(message, info);
        return;
    }
    // QMessageBox needs a QApplication; a program with only a core or GUI application shows
    // nothing.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Vantolo"), message, QMessageBox::Ok);
    box->setObjectName(QStringLiteral("templatePackFailureMessage"));
    box->setInformativeText(info);
    // The box isn't modal and show() returns at once, so no one waits for it or owns it; it
    // deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

// ---- Bringing packs in ----

namespace {

// Opening a pack leaves out templates a newer version wrote; the import says which.
VTLError newerTemplatesLeftOutError(const QString& fileName, const QStringList& titles)
{
    QStringList quoted;
    for (const QString& title : titles)
        quoted << QStringLiteral("“%1”").arg(title);
    return VTLError::genericErrorWithDescription(
        VTLLocalizedFormat(QStringLiteral("ImportTemplatePackNewerTemplatesMessageFmt"), kTemplatesStrings, {fileName}),
        VTLLocalizedFormat(QStringLiteral("ImportTemplatePackNewerTemplatesReasonFmt"), kTemplatesStrings,
                           {quoted.join(QStringLiteral(", "))}));
}

} // namespace

// Puts a copy of a package into the store under the given identifier. The copy grows in a staging
// folder, gets its identifier there and is moved into the store last, so the store never shows a
// half-copied pack or one whose metadata disagrees with its folder name. It is called from workers
// too, so it must not touch the tree or the open packs.
bool VTLTemplateManager::installPackageCopy(const QString& sourcePath, const QString& identifier, QString* reason) const
{
    const auto fail = [reason](const QString& key) {
        if (reason)
            *reason = VTLLocalizedString(key, kTemplatesStrings);
        return false;
    };
    const QString destination = QDir(templatePacksBaseURL().toLocalFile()).filePath(identifier);
    // An existing folder is never overwritten; the caller has to choose a free identifier.
    if (!VTLTemplatePackMetadata::isValidTemplatePackIdentifier(identifier) || QFileInfo::exists(destination))
        return fail(QStringLiteral("ImportTemplatePackCopyFailedReason"));
    const QFileInfo source(sourcePath);
    if (source.isSymLink() || !source.isDir())
        return fail(QStringLiteral("ImportTemplatePackNoMetadataReason"));
    // Read before the copy starts, so that a folder that is no pack is refused without copying
    // anything.
    const auto metadata = VTLTemplatePackDocument::metadataForTemplatePackAtURL(QUrl::fromLocalFile(sourcePath));
    if (!metadata)
        return fail(QStringLiteral("ImportTemplatePackNoMetadataReason"));
    const QString staging =
        QDir(templateManagerDataBaseURL().toLocalFile()).filePath(kStagingPrefix + VTLTemplatePackMetadata::randomTemplatePackIdentifier());
    // Atomic because the parallel copy may report from several threads. From the first error on,
    // the callback answers false.
    std::atomic<bool> failed{false};
    const bool completed = VTLFileSysParallelAsyncCopyDirectoryRecursiveWaitUntilFinished(
        sourcePath, staging, 1 | kVTLFileSysCopyOptionRefuseLinks,
        [&failed](const QString&, const QString&, uint64_t, uint64_t, bool, const VTLError& error) {
            if (!error.isNull())
                failed = true;
            return !failed.load();
        });
    metadata->setTemplatePackIdentifier(identifier);
    // Evaluated from left to right: the metadata is written only to a complete copy, and the move
    // comes only after that. Whichever step fails, the staging folder is deleted and the store
    // stays as it was.
    if (!completed || failed || !QFileInfo(staging).isDir()
        || !VTLTemplatePackDocument::updateTemplatePackMetadata(metadata, QUrl::fromLocalFile(staging))
        || !VTLFileSysMoveFile(staging, destination, false)) {
        VTLFileSysSafeDeleteFileAtPath(staging);
        return fail(QStringLiteral("ImportTemplatePackCopyFailedReason"));
    }
    return true;
}

// Call this only with an identifier that installPackageCopy() has just installed: a folder that
// doesn't open, or opens with another identifier, is deleted from the store.
VTLTemplateManager::PackPtr VTLTemplateManager::openInstalledPack(const QString& identifier)
{
    const QUrl url = URLForTemplatePackWithIdentifier(identifier);
    VTLTemplatePackDocument::preprocessImportedTemplatePackAtURL(url);
    const PackPtr pack = VTLTemplatePackDocument::openPackage(url);
    if (pack && pack->identifier() == identifier)
        return pack;
    if (pack)
        pack->close();
    // What was installed for it is ours: nothing of a failed import stays in the store.
    VTLFileSysSafeDeleteFileAtPath(url.toLocalFile());
    return nullptr;
}

// Brings in a package under a fresh random identifier, so importing the same one twice gives two
// packs. The copy runs on a worker, the rest on the main thread, where the callback runs at the
// end even if the manager has gone by then.
void VTLTemplateManager::importTemplatePackFromURL(const QUrl& url, QWidget* sheetHostWindow, ImportFinish finish)
{
    QPointer<QProgressDialog> progress;
    if (sheetHostWindow) {
        // The range from 0 to 0 makes the dialog show a busy bar without a percentage. There is no
        // cancel button, as the import can't be stopped.
        progress = new QProgressDialog(templatesText(QStringLiteral("ImportTemplatePackProgressMessageText")), QString(), 0, 0,
                                       sheetHostWindow);
        progress->setObjectName(QStringLiteral("importTemplatePackProgress"));
        progress->setWindowTitle(templatesText(QStringLiteral("ImportTemplatePackProgressTitleText")));
        progress->setWindowModality(Qt::WindowModal);
        progress->setCancelButton(nullptr);
        progress->show();
    }
    const QString sourcePath = url.toLocalFile();
    QPointer<VTLTemplateManager> self(this);
    VTLManagedDispatchQueue::globalQueue().enqueueBlock([self, sourcePath, progress, finish = std::move(finish)](VTLManagedDispatchQueue&) {
        const QString identifier = VTLTemplatePackMetadata::randomTemplatePackIdentifier();
        QString reason;
        const bool installed = self && self->installPackageCopy(sourcePath, identifier, &reason);
        const QStringList newer = installed ? VTLTemplatePackDocument::titlesOfNewerTemplatesAtURL(QUrl::fromLocalFile(sourcePath))
                                            : QStringList();
        VTLDispatchQueue::main().async([self, sourcePath, identifier, installed, reason, newer, progress, finish] {
            if (progress)
                progress->deleteLater();
            PackPtr pack;
            QString why = reason;
            if (self && installed) {
                pack = self->openInstalledPack(identifier);
                if (pack) {
                    // The installed folder exists, so registering announces the pack immediately;
                    // its identifiers have to be brought up to date before that.
                    pack->updateIdentifiersAfterCopying();
                    self->registerTemplatePack(pack);
                } else {
                    why = templatesText(QStringLiteral("ImportTemplatePackOpenFailedReason"));
                }
            }
            // There are three outcomes: a pack and no error; no pack and an error with the reason;
            // or a pack together with an error that names the templates left out. Callers must
            // therefore judge success by the pack, not by the error.
            VTLError error;
            if (!pack)
                error = VTLError::genericErrorWithReason(
                    VTLLocalizedFormat(QStringLiteral("ImportTemplatePackFailedMessageFmt"), kTemplatesStrings,
                                       {QFileInfo(sourcePath).fileName()}) + QLatin1Char(' ') + why);
            else if (!newer.isEmpty())
                error = newerTemplatesLeftOutError(QFileInfo(sourcePath).fileName(), newer);
            if (finish)
                finish(pack, error);
        });
    });
}

// Unlike an import, this keeps the package's own identifier where it can, so opening an installed
// pack again adds nothing. The callback runs on every path: within this call when the file is
// refused or already installed, else later on the main thread.
void VTLTemplateManager::openTemplatePackFile(const QUrl& url, std::function<void()> done)
{
    const auto finish = [&done] {
        if (done)
            done();
    };
    const auto metadata = VTLTemplatePackDocument::metadataForTemplatePackAtURL(url);
    const QString fileName = QFileInfo(url.toLocalFile()).fileName();
    const QString failed = VTLLocalizedFormat(QStringLiteral("ImportTemplatePackFailedMessageFmt"), kTemplatesStrings, {fileName});
    if (!metadata) {
        report(failed, templatesText(QStringLiteral("ImportTemplatePackNoMetadataReason")));
        return finish();
    }
    // A pack installed already, or being installed, stays as it is.
    QString identifier = metadata->templatePackIdentifier();
    if (templatePackByIdentifier(identifier) || m_packsBeingInstalled.contains(identifier))
        return finish();
    // Reached when no open pack has this identifier. A folder of that name can still be in the
    // store, for instance one that couldn't be opened; it is kept, and the new copy gets a random
    // identifier.
    if (!VTLTemplatePackMetadata::isValidTemplatePackIdentifier(identifier) || QFileInfo::exists(URLForTemplatePackWithIdentifier(identifier).toLocalFile()))
        identifier = VTLTemplatePackMetadata::randomTemplatePackIdentifier();
    // While a pack that keeps its identifier is being copied, opening it again finds this mark and
    // ends at the check above. The mark goes once the copy has ended, whether it worked or not.
    m_packsBeingInstalled.insert(identifier);
    // The copy (hundreds of megabytes for a pack of pictures) is made on a worker; the pack is
    // opened and registered on the main thread once it is installed.
    const QString sourcePath = url.toLocalFile();
    QPointer<VTLTemplateManager> self(this);
    VTLManagedDispatchQueue::globalQueue().enqueueBlock([self, sourcePath, identifier, failed, done](VTLManagedDispatchQueue&) {
        QString reason;
        const bool installed = self && self->installPackageCopy(sourcePath, identifier, &reason);
        const QStringList newer = installed ? VTLTemplatePackDocument::titlesOfNewerTemplatesAtURL(QUrl::fromLocalFile(sourcePath))
                                            : QStringList();
        VTLDispatchQueue::main().async([self, sourcePath, identifier, installed, reason, newer, failed, done] {
            if (self) {
                self->m_packsBeingInstalled.remove(identifier);
                const PackPtr pack = installed ? self->openInstalledPack(identifier) : nullptr;
                if (pack) {
                    self->registerTemplatePack(pack);
                    if (!newer.isEmpty()) {
                        const VTLError leftOut = newerTemplatesLeftOutError(QFileInfo(sourcePath).fileName(), newer);
                        self->report(leftOut.localizedDescription(), leftOut.localizedFailureReason());
                    }
                } else
                    self->report(failed, installed ? templatesText(QStringLiteral("ImportTemplatePackOpenFailedReason")) : reason);
            }
            if (done)
                done();
        });
    });
}

// An empty identifier finds nothing, so items without one can't match by accident. The root is
// compared separately because the search starts from its children, and a match of another type
// gives null.
VTLTemplateManager::ItemPtr VTLTemplateManager::hierarchyItemWithIdentifier(const QString& identifier) const
{
    if (identifier.isEmpty())
        return nullptr;
    if (m_root->identifier() == identifier)
        return m_root;
    return std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(m_root->childForIdentifier(identifier));
}
