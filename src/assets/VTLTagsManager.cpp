#include "assets/VTLTagsManager.h"

#include "assets/VTLAssetTagFiles.h"
#include "assets/VTLTagsMenuItemView.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLResources.h"
#include "model/VTLChangeStream.h"
#include "platform/VTLNotificationCenter.h"

#include <QDir>
#include <QLoggingCategory>
#include <QMenu>
#include <QWidgetAction>

const QString kVTLTagManagerPopupMenuDidCloseNotification = QStringLiteral("VTLTagManagerPopupMenuDidCloseNotification");

namespace {

QString& sharedPathStorage()
{
    static QString path;
    return path;
}

QString quotedPath(const QString& path) { return QStringLiteral("“%1”").arg(QDir::toNativeSeparators(path)); }

} // namespace

struct VTLTagsManager::WriteState
{
    bool failing = false;
    std::function<void(const QString&)> handler;

    void report(bool ok, const QString& message)
    {
        const bool wasFailing = std::exchange(failing, !ok);
        if (ok || wasFailing)
            return;
        if (handler)
            handler(message);
        else
            qWarning("%s", qPrintable(message));
    }
};

void VTLTagsManager::setSharedPersistencePath(const QString& path) { sharedPathStorage() = path; }

QString VTLTagsManager::sharedPersistencePath()
{
    if (!sharedPathStorage().isEmpty())
        return sharedPathStorage();
    const QString base = VTLFileSysUserApplicationSupportDirectory();
    return base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("quillmere/tags/tags.json"));
}

VTLTagsManager& VTLTagsManager::sharedManager()
{
    static VTLTagsManager* manager = new VTLTagsManager(sharedPersistencePath());  // lives for the process
    return *manager;
}

VTLTagsManager::VTLTagsManager(const QString& persistencePath)
    : m_path(persistencePath),
      m_changeStream(VTLChangeStream::create()),
      m_queue(VTLDispatchQueue::create(QStringLiteral("tags.write"), false)),
      m_writeState(std::make_shared<WriteState>())
{
    load();
}

VTLTagsManager::~VTLTagsManager()
{
    waitForBackgroundWrites();
    m_childrenObservation.reset();
    if (m_collection)
        VTLSetAssociatedUndoChangeStream(m_collection.get(), nullptr);
}

void VTLTagsManager::setProblemHandler(std::function<void(const QString& message)> handler)
{
    m_writeState->handler = std::move(handler);
}

void VTLTagsManager::load()
{
    const VTLAssetTagFileContents contents = m_path.isEmpty() ? VTLAssetTagFileContents{} : VTLAssetTagsFromFile(m_path, false);
    if (contents.damaged) {
        // The user's file is never written over: it moves aside as found, and what could be read stays.
        const QString kept = VTLAssetTagKeepDamagedFile(m_path);
        if (kept.isEmpty()) {
            m_writesBlocked = true;
            m_loadProblem = QStringLiteral("The tags file %1 could not be read (%2) and could not be moved aside; "
                                           "changes of the tags will not be saved until it is moved away.")
                                .arg(quotedPath(m_path), contents.problem);
        } else {
            m_loadProblem = QStringLiteral("The tags file %1 could not be read completely (%2). It was kept as %3; "
                                           "the tags that could be read are shown.")
                                .arg(quotedPath(m_path), contents.problem, quotedPath(kept));
        }
    }
    setAssetTagCollection(VTLAssetTagCollectionWithTags(contents.tags));
}

void VTLTagsManager::setAssetTagCollection(const VTLAssetTagCollectionPtr& collection)
{
    m_childrenObservation.reset();
    if (m_collection)
        VTLSetAssociatedUndoChangeStream(m_collection.get(), nullptr);
    m_collection = collection;
    if (m_collection)
        VTLSetAssociatedUndoChangeStream(m_collection.get(), m_changeStream);
    if (m_collection)
        m_childrenObservation = m_collection->observe(kVTLAssetTagCollectionTagsKey,
                                                      [this](const VTLKeyValueChange&) { writeTagsToPersistenceStoreInBackground(); });
}

void VTLTagsManager::writeTagsToPersistenceStore()
{
    writeTagsToPersistenceStoreInBackground();
    waitForBackgroundWrites();
}

void VTLTagsManager::writeTagsToPersistenceStoreInBackground()
{
    if (!m_collection || m_path.isEmpty() || m_writesBlocked)
        return;
    // The bytes are taken here, on the thread that changes the tags; only the file work moves.
    const QByteArray data = m_collection->propertiesJSONData();
    if (data.isEmpty())
        return;
    const QString path = m_path;
    std::weak_ptr<WriteState> state = m_writeState;
    m_queue.async([data, path, state] {
        QString error;
        const bool ok = VTLAssetTagWriteFile(path, data, &error);
        const QString message = ok ? QString()
                                   : QStringLiteral("The tags could not be saved to %1: %2. They are kept while the "
                                                    "program runs and saved again at the next change.")
                                         .arg(quotedPath(path), error);
        VTLDispatchQueue::main().async([state, ok, message] {
            if (const auto s = state.lock())
                s->report(ok, message);
        });
    });
}

void VTLTagsManager::waitForBackgroundWrites()
{
    m_queue.sync([] {});
}

bool VTLTagsManager::tagIdentifierExists(const QString& identifier) const
{
    return m_collection && m_collection->tagForIdentifier(identifier);
}

VTLModelObjectPtr VTLTagsManager::tagForIdentifier(const QString& identifier) const
{
    return m_collection ? m_collection->tagForIdentifier(identifier) : nullptr;
}

QString VTLTagsManager::uniqueNameForTagName(const QString& name, const VTLAssetTag* excluded) const
{
    return m_collection ? m_collection->uniqueNameForTagName(name, excluded) : name;
}

int VTLTagsManager::popupSelectionIndexForTagIdentifier(const QString& identifier) const
{
    if (identifier.isEmpty())
        return 0;
    const VTLAssetTagPtr tag = m_collection ? m_collection->tagForIdentifier(identifier) : nullptr;
    return tag ? int(m_collection->indexOfChild(tag)) + 2 : 2;
}

QColor VTLTagsManager::popupColorForTagIdentifier(const QString& identifier) const
{
    const VTLAssetTagPtr tag = identifier.isEmpty() || !m_collection ? nullptr : m_collection->tagForIdentifier(identifier);
    if (tag)
        return tag->color();
    return QColor::fromRgbF(0.9, 0.9, 0.9, 1.0);
}

bool VTLTagsManager::importTagSetFromFile(const QString& path, QString* error)
{
    const VTLAssetTagFileContents contents = VTLAssetTagsFromFile(path, true);
    if (contents.damaged || contents.tags.isEmpty()) {
        if (error)
            *error = contents.damaged ? contents.problem : QStringLiteral("the file holds no tags");
        return false;
    }
    if (!m_collection)
        return false;
    m_collection->addTagsFromCollection(*VTLAssetTagCollectionWithTags(contents.tags));
    // A merge that only recolours leaves the list as it was: write anyway.
    writeTagsToPersistenceStoreInBackground();
    return true;
}

bool VTLTagsManager::exportTagSetToFile(const QString& path, QString* error) const
{
    if (!m_collection)
        return false;
    return VTLAssetTagWriteFile(path, m_collection->propertiesJSONData(), error);
}

namespace {

QAction* addTagMenuItem(QMenu* menu, const QString& title, const VTLAssetTagPtr& tag)
{
    auto* item = new QWidgetAction(menu);
    auto* view = new VTLTagsMenuItemView(menu);
    view->setTagName(title);
    if (tag)
        view->setTagColor(tag->color());
    view->setMenuItem(item);
    item->setDefaultWidget(view);
    item->setCheckable(true);
    // The title stays out of the item's text: "&" there would be a mnemonic.
    item->setData(QVariant::fromValue(tag));
    menu->addAction(item);
    return item;
}

} // namespace

QMenu* VTLTagsManager::popupMenuForCurrentTags(QWidget* parent) const
{
    return popupMenuForCurrentTagsIncludingUnknownTags({}, parent);
}

QMenu* VTLTagsManager::popupMenuForCurrentTagsIncludingUnknownTags(const QList<VTLAssetTagPtr>& tags, QWidget* parent) const
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("tagsPopupMenu"));
    addTagMenuItem(menu, VTLLocalizedString(QStringLiteral("NoAssetTagMenuEntry"), QStringLiteral("AssetsLocalizable")), nullptr);
    menu->addSeparator();
    bool unknown = false;
    for (const VTLAssetTagPtr& tag : tags)
        if (tag && !tagIdentifierExists(tag->identifier())) {
            addTagMenuItem(menu, tag->name(), tag);
            unknown = true;
        }
    if (unknown)
        menu->addSeparator();
    if (m_collection)
        for (const VTLAssetTagPtr& tag : m_collection->tags())
            addTagMenuItem(menu, tag->name(), tag);
    QObject::connect(menu, &QMenu::hovered, menu, [menu](QAction* item) { menuWillHighlightItem(menu, item); });
    QObject::connect(menu, &QMenu::aboutToHide, menu, [menu] {
        menuWillHighlightItem(menu, nullptr);
        VTLNotificationCenter::defaultCenter().post(kVTLTagManagerPopupMenuDidCloseNotification, menu);
    });
    return menu;
}

VTLAssetTagPtr VTLTagsManager::tagForMenuItem(const QAction* item)
{
    return item ? item->data().value<VTLAssetTagPtr>() : nullptr;
}

void VTLTagsManager::menuWillHighlightItem(QMenu* menu, QAction* item)
{
    if (!menu)
        return;
    for (QAction* each : menu->actions())
        if (auto* widgetItem = qobject_cast<QWidgetAction*>(each))
            if (auto* view = qobject_cast<VTLTagsMenuItemView*>(widgetItem->defaultWidget()))
                view->setHighlighted(each == item);
}
