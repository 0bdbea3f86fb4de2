/*
 * Keeps the application's tags in memory, saves them to a JSON file as they change, and offers
 * them in popup menus. Loading installs a collection and observes its tag list; a change there
 * serializes the tags on the calling thread and hands the bytes to a queue, whose result comes
 * back to the main queue. A menu consists of a few leading items followed by one filterable list.
 * Menu functions address both through a single entry number: leading items first, then the tags in
 * store order, whatever the filter shows.
 */
#include "assets/VTLTagsManager.h"

#include "assets/VTLAssetTagFiles.h"
#include "assets/VTLTagsMenuItemView.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLResources.h"
#include "model/VTLChangeStream.h"
#include "platform/VTLNotificationCenter.h"

#include "assets/VTLTagViews.h"

#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>

const QString kVTLTagManagerPopupMenuDidCloseNotification = QStringLiteral("VTLTagManagerPopupMenuDidCloseNotification");

namespace {

QString& sharedPathStorage()
{
    static QString path;
    return path;
}

QString quotedPath(const QString& path) { return QStringLiteral("“%1”").arg(QDir::toNativeSeparators(path)); }

} // namespace

// Shared with the queued writes through weak pointers, so a result that arrives after the manager
// is gone is dropped.
struct VTLTagsManager::WriteState
{
    bool failing = false;
    std::function<void(const QString&)> handler;

    void report(bool ok, const QString& message)
    {
        // Only the step from working to failing is reported. For the results ok, fail, fail, ok,
        // fail the handler hears of the second and the fifth; the third is silent because the
        // failure is already known.
        const bool wasFailing = std::exchange(failing, !ok);
        if (ok || wasFailing)
            return;
        if (handler)
            handler(message);
        else
            qWarning("%s", qPrintable(message));
    }
};

// Has to be called before the first sharedManager(), which reads the path once when it creates the
// manager.
void VTLTagsManager::setSharedPersistencePath(const QString& path) { sharedPathStorage() = path; }

QString VTLTagsManager::sharedPersistencePath()
{
    // A path that was set wins over the default. When neither can be had the result is empty, and
    // a manager with an empty path neither loads nor saves.
    if (!sharedPathStorage().isEmpty())
        return sharedPathStorage();
    const QString base = VTLFileSysUserApplicationSupportDirectory();
    return base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("quillmere/tags/tags.json"));
}

VTLTagsManager& VTLTagsManager::sharedManager()
{
    // Never deleted, so the wait in the destructor does not happen for this manager;
    // writeTagsToPersistenceStore() is the call that returns only after the write has been tried.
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

// Queued writes are finished first. The observer captures this manager and must go before it does,
// and the collection may be held elsewhere, so its link to this change stream is cut.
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

// Runs once, from the constructor. The collection is installed even when the file is damaged or
// the path empty, so the manager starts with a collection in each case.
void VTLTagsManager::load()
{
    const VTLAssetTagFileContents contents = m_path.isEmpty() ? VTLAssetTagFileContents{} : VTLAssetTagsFromFile(m_path, false);
    if (contents.damaged) {
        // The user's file is never written over: it moves aside as found, and what could be read stays.
        const QString kept = VTLAssetTagKeepDamagedFile(m_path);
        if (kept.isEmpty()) {
            // With the damaged file still in its place, a write would replace it; this flag stops
            // background writes for the manager's lifetime.
            m_writesBlocked = true;
            m_loadProblem = QStringLiteral("The tags file %1 could not be read (%2) and could not be moved aside; "
                                           "changes of the tags will not be saved until it is moved away.")
                                .arg(quotedPath(m_path), contents.problem);
        } else {
            // All values go into one arg() call, which fills the places in a single pass: a "%2"
            // inside a path stays text.
            m_loadProblem = QStringLiteral("The tags file %1 could not be read completely (%2). It was kept as %3; "
                                           "the tags that could be read are shown.")
                                .arg(quotedPath(m_path), contents.problem, quotedPath(kept));
        }
    }
    setAssetTagCollection(VTLAssetTagCollectionWithTags(contents.tags));
}

// The old collection is released completely before the new one is attached: its observer is
// dropped and its undo link cleared. Passing the same collection again therefore works, as the
// link is cleared and then set. Observation starts last, and installing a collection writes
// nothing by itself. With null, lookups find nothing and saving stops.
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

// Blocks until the file work is done, but a failure is still reported through the main queue, so
// it may be heard only after this returns.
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
    // An empty result is not written, which leaves the file on disk as it was.
    if (data.isEmpty())
        return;
    const QString path = m_path;
    // The block gets copies of the bytes and the path and only a weak reference to the state; it
    // never touches the manager itself.
    std::weak_ptr<WriteState> state = m_writeState;
    m_queue.async([data, path, state] {
        QString error;
        const bool ok = VTLAssetTagWriteFile(path, data, &error);
        const QString message = ok ? QString()
                                   : QStringLiteral("The tags could not be saved to %1: %2. They are kept while the "
                                                    "program runs and saved again at the next change.")
                                         .arg(quotedPath(path), error);
        // Reports go through the main queue because the handler is set and called without a lock.
        VTLDispatchQueue::main().async([state, ok, message] {
            if (const auto s = state.lock())
                s->report(ok, message);
        });
    });
}

void VTLTagsManager::waitForBackgroundWrites()
{
    // An empty block sent through the same queue: waiting for it waits for the writes ahead of it,
    // as long as the queue runs its blocks one after another.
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

// Matches a menu without unknown tags: entry 0 is No Tag, entry 1 the separator, and the tags
// start at 2, so the tag at index 3 is entry 5. An identifier the store lacks gives 2, the place
// of the first unknown tag in a menu that lists those.
int VTLTagsManager::popupSelectionIndexForTagIdentifier(const QString& identifier) const
{
    if (identifier.isEmpty())
        return 0;
    const VTLAssetTagPtr tag = m_collection ? m_collection->tagForIdentifier(identifier) : nullptr;
    return tag ? int(m_collection->indexOfChild(tag)) + 2 : 2;
}

// Light gray stands for no tag and for an unknown one; a known tag's colour is passed on as it is,
// valid or not.
QColor VTLTagsManager::popupColorForTagIdentifier(const QString& identifier) const
{
    const VTLAssetTagPtr tag = identifier.isEmpty() || !m_collection ? nullptr : m_collection->tagForIdentifier(identifier);
    if (tag)
        return tag->color();
    return QColor::fromRgbF(0.9, 0.9, 0.9, 1.0);
}

// All or nothing, unlike load(): a damaged file is refused even if some of its tags could be read,
// and the collection stays untouched.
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
    // Unlike the store's own saving, the file is written on the calling thread, so the result can
    // be returned directly.
    if (!m_collection)
        return false;
    return VTLAssetTagWriteFile(path, m_collection->propertiesJSONData(), error);
}

namespace {

// Set only on a chooser's hidden item, which stands for a different tag after each choice; other
// items are numbered by their position.
const char* const kMenuEntryProperty = "vtlTagMenuEntry";
const QString kChooserName = QStringLiteral("tagsMenuChooser");
const QString kChosenItemName = QStringLiteral("tagsMenuChosenItem");

// For No Tag the data is a null tag pointer, which tagForMenuItem returns as null. The action
// takes ownership of the view given as its default widget.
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

// The store's tags in the menu, read once when the menu is made.
class VTLTagsMenuModel : public VTLTagsListModelBase
{
public:
    VTLTagsMenuModel(QList<VTLAssetTagPtr> tags, QObject* parent) : VTLTagsListModelBase(parent) { m_tags = std::move(tags); }
};

// The store's part of a tag menu: a filter field over a list of the tags. Any number of tags costs
// the same few widgets; typing in the field narrows the list, Return chooses the first tag shown.
class VTLTagsMenuChooser : public QWidget
{
public:
    VTLTagsMenuChooser(QMenu* menu, QList<VTLAssetTagPtr> tags) : QWidget(menu)
    {
        setObjectName(kChooserName);
        m_model = new VTLTagsMenuModel(std::move(tags), this);
        m_filtered = new QSortFilterProxyModel(this);
        m_filtered->setSourceModel(m_model);
        m_filtered->setFilterCaseSensitivity(Qt::CaseInsensitive);
        m_filter = new QLineEdit(this);
        m_filter->setObjectName(QStringLiteral("tagsMenuFilter"));
        m_filter->setClearButtonEnabled(true);
        m_list = new QListView(this);
        m_list->setObjectName(QStringLiteral("tagsMenuList"));
        m_list->setModel(m_filtered);
        m_list->setUniformItemSizes(true);
        m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_list->setSelectionMode(QAbstractItemView::SingleSelection);
        m_list->setMinimumWidth(180);
        // Height for 1 to 12 rows of 24 plus 4: an empty store gives 28, five tags 124, and twelve
        // or more 292, beyond which the list scrolls.
        m_list->setFixedHeight(24 * std::clamp(m_model->rowCount({}), 1, 12) + 4);
        // A fixed string, so characters such as "." or "*" are matched literally.
        QObject::connect(m_filter, &QLineEdit::textChanged, m_filtered, &QSortFilterProxyModel::setFilterFixedString);
        // When the filter leaves no tag, this index is invalid and choose() returns without doing
        // anything.
        QObject::connect(m_filter, &QLineEdit::returnPressed, this, [this] { choose(m_filtered->index(0, 0)); });
        QObject::connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { choose(index); });
        QObject::connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) { choose(index); });
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(6, 4, 6, 4);
        layout->setSpacing(4);
        layout->addWidget(m_filter);
        layout->addWidget(m_list);
        // Belongs to the menu, not to this widget. It has to be added to the menu as well, for
        // QMenu to report its trigger as one of its own.
        m_chosen = new QAction(menu);
        m_chosen->setObjectName(kChosenItemName);
        m_chosen->setVisible(false);
    }

    QAction* chosenItem() const { return m_chosen; }
    QListView* list() const { return m_list; }
    VTLAssetTagPtr tagAt(int row) const { return m_model->tagAt(row); }
    int count() const { return m_model->rowCount({}); }
    void setCheckedRow(int row)
    {
        // A negative row, or a tag hidden by the filter, maps to an invalid index, and setting
        // that clears the list's current row.
        const QModelIndex index = m_filtered->mapFromSource(m_model->index(row, 0));
        m_list->setCurrentIndex(index);
        if (index.isValid())
            m_list->scrollTo(index, QAbstractItemView::PositionAtCenter);
    }
    // A tag of the list chosen: the menu's hidden item carries it and is triggered, as a click on
    // an item would be.
    void choose(const QModelIndex& index)
    {
        // The index counts filtered rows and is mapped back first: if the filter shows only the
        // tag at index 7, row 0 becomes 7.
        const int row = m_filtered->mapToSource(index).row();
        const VTLAssetTagPtr tag = m_model->tagAt(row);
        if (!tag)
            return;
        // The cast relies on the chooser staying a direct child of the menu it was made for, as
        // does chooserOf().
        auto* menu = static_cast<QMenu*>(parentWidget());
        // Data and entry are set before the trigger, because its receivers read them through
        // tagForMenuItem() and menuEntryForItem().
        m_chosen->setData(QVariant::fromValue(tag));
        m_chosen->setProperty(kMenuEntryProperty, firstEntry + row);
        m_chosen->trigger();
        // A click inside an embedded widget does not close a menu by itself. Hiding it after the
        // trigger means the choice is delivered before the closing notification.
        menu->hide();
    }

    int firstEntry = 0;  // the menu entry of the first tag

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        // Typing filters at once, without a click into the field.
        m_filter->setFocus();
    }

private:
    VTLTagsMenuModel* m_model = nullptr;
    QSortFilterProxyModel* m_filtered = nullptr;
    QLineEdit* m_filter = nullptr;
    QListView* m_list = nullptr;
    QAction* m_chosen = nullptr;
};

VTLTagsMenuChooser* chooserOf(const QMenu* menu)
{
    // The static cast is valid because only a chooser is given this object name; another child
    // widget using it would break this.
    return menu ? static_cast<VTLTagsMenuChooser*>(menu->findChild<QWidget*>(kChooserName, Qt::FindDirectChildrenOnly)) : nullptr;
}

// The items before the store's list (No Tag, separators, unknown tags).
QList<QAction*> leadingItems(const QMenu* menu)
{
    QList<QAction*> items;
    for (QAction* item : menu->actions()) {
        auto* widgetItem = qobject_cast<QWidgetAction*>(item);
        if ((widgetItem && widgetItem->defaultWidget() && widgetItem->defaultWidget()->objectName() == kChooserName)
            || item->objectName() == kChosenItemName)
            break;
        items << item;
    }
    return items;
}

} // namespace

QMenu* VTLTagsManager::popupMenuForCurrentTags(QWidget* parent) const
{
    return popupMenuForCurrentTagsIncludingUnknownTags({}, parent);
}

// The caller owns the menu if no parent is given. Tags that are null or that the store knows are
// skipped in the first part, so a tag does not appear twice.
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
    auto* chooser = new VTLTagsMenuChooser(menu, m_collection ? m_collection->tags() : QList<VTLAssetTagPtr>());
    // Has to be read before the list's action is added: the count is then that of the leading
    // items. It is 2 without unknown tags and 4 with one, as that adds its own item and a
    // separator.
    chooser->firstEntry = menu->actions().size();
    auto* list = new QWidgetAction(menu);
    list->setDefaultWidget(chooser);
    menu->addAction(list);
    menu->addAction(chooser->chosenItem());
    QObject::connect(menu, &QMenu::hovered, menu, [menu](QAction* item) { menuWillHighlightItem(menu, item); });
    // Clears the highlight first, so a menu shown again does not start with an old one; the
    // notification carries the menu as its object.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [menu] {
        menuWillHighlightItem(menu, nullptr);
        VTLNotificationCenter::defaultCenter().post(kVTLTagManagerPopupMenuDidCloseNotification, menu);
    });
    return menu;
}

// Counts all the store's tags in the menu, including those the filter hides, so entry numbers do
// not shift while the user types.
int VTLTagsManager::menuEntryCount(const QMenu* menu)
{
    const VTLTagsMenuChooser* chooser = chooserOf(menu);
    return menu ? int(leadingItems(menu).size()) + (chooser ? chooser->count() : 0) : 0;
}

bool VTLTagsManager::menuEntryIsSeparator(const QMenu* menu, int entry)
{
    const QList<QAction*> leading = menu ? leadingItems(menu) : QList<QAction*>();
    return entry >= 0 && entry < leading.size() && leading.at(entry)->isSeparator();
}

VTLAssetTagPtr VTLTagsManager::tagForMenuEntry(const QMenu* menu, int entry)
{
    if (!menu || entry < 0)
        return nullptr;
    const QList<QAction*> leading = leadingItems(menu);
    if (entry < leading.size())
        return tagForMenuItem(leading.at(entry));
    // With 4 leading items, entry 6 is the tag at index 2; an entry past the end gives null
    // through tagAt().
    const VTLTagsMenuChooser* chooser = chooserOf(menu);
    return chooser ? chooser->tagAt(entry - int(leading.size())) : nullptr;
}

int VTLTagsManager::menuEntryForItem(const QMenu* menu, const QAction* item)
{
    if (!menu || !item)
        return -1;
    // The hidden item answers with the entry of its last choice. Before any choice it has no
    // property and is not a leading item, so the result is -1, as it is for the list's own action.
    const QVariant entry = item->property(kMenuEntryProperty);
    return entry.isValid() ? entry.toInt() : int(leadingItems(menu).indexOf(const_cast<QAction*>(item)));
}

void VTLTagsManager::setMenuCheckedEntry(QMenu* menu, int entry)
{
    if (!menu)
        return;
    const QList<QAction*> leading = leadingItems(menu);
    // Exactly one part ends up marked. With 2 leading items, entry 0 checks No Tag and asks the
    // list for row -2, which clears it; entry 5 unchecks the leading items and makes row 3
    // current.
    for (int i = 0; i < leading.size(); ++i)
        leading.at(i)->setChecked(i == entry);
    if (VTLTagsMenuChooser* chooser = chooserOf(menu))
        chooser->setCheckedRow(entry - int(leading.size()));
}

QListView* VTLTagsManager::menuTagList(const QMenu* menu)
{
    const VTLTagsMenuChooser* chooser = chooserOf(menu);
    return chooser ? chooser->list() : nullptr;
}

VTLAssetTagPtr VTLTagsManager::tagForMenuItem(const QAction* item)
{
    return item ? item->data().value<VTLAssetTagPtr>() : nullptr;
}

// A null item clears every highlight. Separators and the list's action have no item view and are
// passed over by the casts.
void VTLTagsManager::menuWillHighlightItem(QMenu* menu, QAction* item)
{
    if (!menu)
        return;
    for (QAction* each : menu->actions())
        if (auto* widgetItem = qobject_cast<QWidgetAction*>(each))
            if (auto* view = qobject_cast<VTLTagsMenuItemView*>(widgetItem->defaultWidget()))
                view->setHighlighted(each == item);
}
