// VTLTemplateManager: the one owner of the template packs of the user. Keeps the registered packs
// (open VTLTemplatePackDocuments by pack identifier), the template tree the template windows show
// (header, all templates, one pack root per pack in the stored order), the default pack, and the
// store in the application's support folder:
//
//   TemplatePacks/<pack identifier>/   one package per pack (identifiers of UUID form only)
//   TemplateManager/templates-hierarchy.json   the order: the pack roots' item identifiers
//   .TrashedTemplatePacks/<identifier>/  deleted packs, kept for undo until the next start or quit
//
// Storing: each pack from a snapshot taken on the main thread, written beside its folder and
// swapped in (VTLTemplatePackDocument). A store that fails is shown once, naming the pack (again
// only after a store of it succeeded); nothing leaves memory, and the next save retries.
//
// Imports and packs opened with the program are copied into a staging folder (links refused) and
// moved into the store only when complete; a pack identifier that is not of UUID form, or one
// taken already, is replaced by a new one. Main thread, except where said.
#pragma once

#include "platform/VTLNotificationCenter.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QWidget;
class VTLError;
class VTLTemplatePackDocument;
class VTLTemplatePage;
class VTLTemplateSourceListHierarchyItem;
class VTLChangeStream;

// Posts VTLTemplateManagerDidRegister/WillUnregisterTemplatePackNotification (foundation/VTLNotifications.h).
extern const QString kVTLTemplateManagerDataFolderName;       // "TemplateManager"
extern const QString kVTLTemplateManagerPackStoreFolderName;  // "TemplatePacks"
extern const QString kVTLTemplateManagerPackTrashFolderName;  // ".TrashedTemplatePacks"
extern const QString kVTLTemplateManagerOrderFileName;        // "templates-hierarchy.json"

class VTLTemplateManager : public QObject
{
    Q_OBJECT
public:
    using PackPtr = std::shared_ptr<VTLTemplatePackDocument>;
    using ItemPtr = std::shared_ptr<VTLTemplateSourceListHierarchyItem>;
    // (message, informative text): how a failure reaches the user. The default shows an alert
    // that does not block.
    using FailureReporter = std::function<void(const QString& message, const QString& info)>;

    // The one manager, made at first use in the application's support folder.
    static VTLTemplateManager& sharedManager();
    // A start-up of the store in `supportFolder` in place of the current manager, whose packs are
    // closed unsaved (tests: a restart).
    static VTLTemplateManager& recreateSharedManager(const QUrl& supportFolder);
    static bool sharedManagerExists();
    // Closes every pack of the shared manager unsaved and forgets it (tests).
    static void closeSharedManager();

    explicit VTLTemplateManager(const QUrl& supportFolder);
    ~VTLTemplateManager() override;

    QUrl templateManagerDataBaseURL() const;
    QUrl templatePacksBaseURL() const;
    QUrl trashedTemplatePacksBaseURL() const;
    // "TemplatePacks/<identifier>/"; empty for an identifier that does not name a pack folder.
    QUrl URLForTemplatePackWithIdentifier(const QString& identifier) const;
    QUrl URLForTemplatePack(const PackPtr& pack) const;

    // ---- Registration and the tree ----
    void registerTemplatePack(const PackPtr& pack);
    bool registerTemplatePackWithoutAddingHierarchyItem(const PackPtr& pack);
    void unregisterTemplatePack(const PackPtr& pack);
    void restoreTrashedTemplatePackWithIdentifier(const QString& identifier, const ItemPtr& item);
    PackPtr registerAndAddTemplatePackWithName(const QString& name);
    // A copy of the pack under a new identifier, inserted at `index` among the manager root's
    // children (-1: appended).
    PackPtr copyTemplatePack(const PackPtr& pack, int index = -1);
    QStringList templatePackOrder() const;
    ItemPtr templateHierarchy() const { return m_root; }
    // The template tree's own undo history (never a project's): the pack roots, folders and their
    // memberships record their changes here, so deleting a pack is undone here.
    std::shared_ptr<VTLChangeStream> changeStream() const { return m_changeStream; }

    bool templatePackIsRegistered(const PackPtr& pack) const;
    PackPtr templatePackByIdentifier(const QString& identifier) const;
    QList<PackPtr> templatePacks() const;
    QList<std::shared_ptr<VTLTemplatePage>> allTemplates() const;
    // The tree's item of that identifier at any depth, or null.
    ItemPtr hierarchyItemWithIdentifier(const QString& identifier) const;
    PackPtr defaultTemplatePack() const { return m_defaultPack.lock(); }
    bool isDefaultTemplatePack(const PackPtr& pack) const;

    // ---- Templates ----
    void addTemplateToTemplatePack(const std::shared_ptr<VTLTemplatePage>& page, const PackPtr& pack);
    void addTemplateToDefaultTemplatePack(const std::shared_ptr<VTLTemplatePage>& page);
    // Stores the pack from a snapshot taken now; a failure is shown once.
    void storeTemplatePackInBackground(const PackPtr& pack, std::function<void()> after = {});

    // ---- Bringing packs in ----
    // Imports the package at `url` under a new identifier. `finish` (main thread) gets the
    // registered pack, or null and the error; a registered pack comes with an error when it held
    // templates a newer version wrote, which it is imported without.
    using ImportFinish = std::function<void(const PackPtr& pack, const VTLError& error)>;
    void importTemplatePackFromURL(const QUrl& url, QWidget* sheetHostWindow, ImportFinish finish);
    // A pack file opened with the program: installed under its own identifier when that is of
    // UUID form and not installed yet (another one is replaced by a new identifier); one whose
    // identifier is installed changes nothing. Failures are shown, and templates a newer version
    // wrote, which the pack is installed without. The package is copied on a
    // worker; `done` (main thread) is called once the pack is registered or the failure shown.
    void openTemplatePackFile(const QUrl& url, std::function<void()> done = {});

    // ---- Saving ----
    // The order file and every pack, synchronously. YES when everything was written.
    bool saveTemplatesStateToPersistenceStore();
    // The same with the packs written on workers; a save asked for while one runs does nothing.
    void saveTemplatesStateToPersistenceStoreInBackground();
    bool isSaving() const { return m_isSaving.load(); }
    bool saveManagerConfigurationToPersistenceStore();
    // Quitting: saves, then empties the packs' own trashes and the pack trash.
    void applicationWillTerminate();

    void setFailureReporter(FailureReporter reporter) { m_reporter = std::move(reporter); }

private:
    void startUp();
    void registerStoredPacks(const QStringList& storedOrder);
    void chooseDefaultPack();
    bool storePackNow(const PackPtr& pack);
    void noteStoreResult(const PackPtr& pack, bool ok);
    void emptyTrashes();
    // Copies the package into a staging folder of the data folder (links refused) and moves it
    // into the store as `identifier`, with that identifier written into its metadata. Any thread.
    bool installPackageCopy(const QString& sourcePath, const QString& identifier, QString* reason) const;
    PackPtr openInstalledPack(const QString& identifier);
    void report(const QString& message, const QString& info);

    const QString m_supportFolder;
    mutable std::mutex m_packsLock;
    QHash<QString, PackPtr> m_packs;
    ItemPtr m_root;
    std::shared_ptr<VTLChangeStream> m_changeStream;
    std::weak_ptr<VTLTemplatePackDocument> m_defaultPack;
    std::atomic<bool> m_isSaving{false};
    QSet<QString> m_failingPacks;  // packs whose failure has been shown
    QSet<QString> m_packsBeingInstalled;  // identifiers of pack files being copied in (main thread)
    bool m_orderFailing = false;
    FailureReporter m_reporter;
    VTLObserverToken m_loadToken;
};
