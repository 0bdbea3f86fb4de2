/*
 * Shows a server's folders and files in a browser and turns create, rename, delete and refresh
 * requests into upload controller calls. Items carry their remote path and state flags in data
 * roles, and the path is an item's identity. Requests pass through enqueue() to a one-thread
 * queue; the answer returns on the main thread, where the item is looked up again by path, since
 * pointers may have died meanwhile. The first root listing is handed in from outside; deeper
 * folders are listed when they become current. Rename and delete change the model first and are
 * undone when the server refuses.
 */
#include "upload/VTLUploadRemoteFileSystemBrowserViewController.h"

#include "app/VTLPreferences.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLVersioning.h"
#include "upload/VTLUploadFileBrowser.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QThreadPool>
#include <QVBoxLayout>

namespace {

enum RemoteBrowserRole {
    // Full remote path. The invisible root item carries none, so code that may meet the root uses
    // m_rootPath instead.
    kRemoteBrowserPathRole = Qt::UserRole + 1,
    kRemoteBrowserDirectoryRole,
    // Set while the server has not confirmed the folder; load() and refreshFolder() leave such an
    // item alone.
    kRemoteBrowserNewRole,
    // Tells an empty folder from one whose contents are not known yet.
    kRemoteBrowserLoadedRole,
    // A listing is on its way. Its arrival replaces the folder's rows, so renaming or deleting a
    // child is held off until then.
    kRemoteBrowserLoadingRole,
};

QString remoteBrowserText(const char* key)
{
    return VTLLocalizedString(QString::fromLatin1(key), QStringLiteral("DocumentLocalizable"));
}

// A typed name is sent only when it is one plain name.
bool remoteBrowserIsSafeTypedName(const QString& name)
{
    return VTLUploadControllerIsSafeListedName(name);
}

// An item taken out of the model while the server is asked; deleted unless it goes back.
struct RemoteBrowserTakenItem
{
    explicit RemoteBrowserTakenItem(QStandardItem* taken)
        : item(taken)
    {
    }
    // takeRow() ends the model's ownership, so this object has to free the item. Whoever puts the
    // item back sets the pointer to null first.
    ~RemoteBrowserTakenItem() { delete item; }
    QStandardItem* item;
};

} // namespace

// Folders show an opening arrow before they are listed; an in-place edit goes to the controller,
// which decides what the server is asked.
class VTLUploadRemoteFileSystemModel : public QStandardItemModel
{
public:
    using QStandardItemModel::QStandardItemModel;
    // Receives the item and the typed text; its result becomes the result of setData().
    std::function<bool(QStandardItem*, const QString&)> commit;

    bool hasChildren(const QModelIndex& parent) const override
    {
        // The invalid index stands for the root, which has no directory flag to ask.
        if (!parent.isValid())
            return true;
        return itemFromIndex(parent)->data(kRemoteBrowserDirectoryRole).toBool();
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        // The typed text is not stored here: the hook decides and calls setText() on the item
        // itself. That goes past this override, so it does not come back into the hook.
        if (role == Qt::EditRole && commit)
            return commit(itemFromIndex(index), value.toString());
        return QStandardItemModel::setData(index, value, role);
    }
};

VTLUploadRemoteFileSystemBrowserViewController::VTLUploadRemoteFileSystemBrowserViewController(QWidget* parent)
    : QWidget(parent)
    , m_queue(std::make_unique<QThreadPool>())
{
    setObjectName(QStringLiteral("VTLUploadRemoteFileSystemBrowserViewController"));
    // One operation at a time, in the order asked, on a queue no other part of the program waits on.
    m_queue->setMaxThreadCount(1);
    m_model = new VTLUploadRemoteFileSystemModel(this);
    // The controller applies the edit, since a new name also means a new path, a new sort position
    // and a server request.
    m_model->commit = [this](QStandardItem* item, const QString& typed) { return commitEdit(item, typed); };
    m_browser = new VTLUploadFileBrowser;
    m_browser->setModel(m_model);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    setMinimumSize(480, 260);

    // The selection model exists only after setModel(), so this connection has to follow it.
    // Selecting an unlisted folder is what starts its listing.
    connect(m_browser->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        QStandardItem* item = m_model->itemFromIndex(current);
        m_selectedPath = item ? item->data(kRemoteBrowserPathRole).toString() : QString();
        emit selectedPathChanged(m_selectedPath);
        if (item && item->data(kRemoteBrowserDirectoryRole).toBool() && !item->data(kRemoteBrowserLoadedRole).toBool())
            load(item);
    });
    connect(m_browser, &VTLUploadFileBrowser::createFolderRequested, this, [this] {
        if (QStandardItem* folder = clickedFolder())
            createFolderIn(folder == m_model->invisibleRootItem() ? m_rootPath : folder->data(kRemoteBrowserPathRole).toString());
    });
    connect(m_browser, &VTLUploadFileBrowser::refreshRequested, this, [this] {
        QStandardItem* folder = clickedFolder();
        refreshFolder(!folder || folder == m_model->invisibleRootItem() ? m_rootPath : folder->data(kRemoteBrowserPathRole).toString());
    });
    connect(m_browser, &VTLUploadFileBrowser::renameRequested, this, [this] {
        if (QStandardItem* item = clickedItem())
            beginEditing(item);
    });
    // Without a clicked row the request applies to the current item.
    connect(m_browser, &VTLUploadFileBrowser::deleteRequested, this, [this] {
        QStandardItem* item = clickedItem();
        if (!item)
            item = m_model->itemFromIndex(m_browser->currentIndex());
        if (item)
            deleteItemAfterAsking(item->data(kRemoteBrowserPathRole).toString());
    });
}

VTLUploadRemoteFileSystemBrowserViewController::~VTLUploadRemoteFileSystemBrowserViewController()
{
    // Requests not started are dropped; the one running ends within the engine's limits.
    m_queue->clear();
    // Blocks until the running request ends. Its answer is posted to the application, not to this
    // object, and finds the QPointer in enqueue() null, so its completion is skipped.
    m_queue->waitForDone();
}

void VTLUploadRemoteFileSystemBrowserViewController::setUploadController(const std::shared_ptr<VTLUploadController>& controller)
{
    // Requests already queued hold the controller they were given; the new one serves later
    // requests.
    m_engine = controller;
}

// Both display hooks are asked when an item is made, so they must be set before the listing whose
// items they should affect.
void VTLUploadRemoteFileSystemBrowserViewController::setCellTitleShouldBeDimmedBlock(std::function<bool(const QString&, bool)> block)
{
    m_dimmed = std::move(block);
}

void VTLUploadRemoteFileSystemBrowserViewController::setCellImageBlock(std::function<QIcon(const QString&, bool)> block)
{
    m_image = std::move(block);
}

// Stands in for the message box: returns whether to delete and may set the flag that suppresses
// later questions.
void VTLUploadRemoteFileSystemBrowserViewController::setDeletionAnswerForTesting(std::function<bool(const QString&, bool*)> answer)
{
    m_deletionAnswer = std::move(answer);
}

void VTLUploadRemoteFileSystemBrowserViewController::setRootDirectoryListing(const VTLUploadListing& listing, const QString& path)
{
    // Must be set before fillFolder(), which builds the paths of the top items from it. An empty
    // path becomes "/".
    m_rootPath = path.isEmpty() ? QStringLiteral("/") : path;
    m_model->clear();
    fillFolder(m_model->invisibleRootItem(), listing);
    m_selectedPath.clear();
}

// The returned item belongs to no model yet; the caller has to insert it.
QStandardItem* VTLUploadRemoteFileSystemBrowserViewController::newItem(const QString& name, const QString& path, bool directory,
                                                                       bool isNew) const
{
    auto* item = new QStandardItem(name);
    item->setData(path, kRemoteBrowserPathRole);
    item->setData(directory, kRemoteBrowserDirectoryRole);
    item->setData(isNew, kRemoteBrowserNewRole);
    // A folder made here has nothing in it yet: it counts as listed.
    item->setData(isNew, kRemoteBrowserLoadedRole);
    item->setEditable(true);
    applyDisplayHooks(item);
    return item;
}

void VTLUploadRemoteFileSystemBrowserViewController::applyDisplayHooks(QStandardItem* item) const
{
    const QString name = VTLUploadControllerLastPathComponent(item->data(kRemoteBrowserPathRole).toString());
    const bool directory = item->data(kRemoteBrowserDirectoryRole).toBool();
    // A missing hook and a null icon from the hook both lead to the standard icons below.
    QIcon icon = m_image ? m_image(name, directory) : QIcon();
    if (icon.isNull()) {
        if (directory) {
            icon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
        } else {
            // Goes by the file name alone, because the contents are on the server and cannot be
            // inspected here.
            const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
            icon = QIcon::fromTheme(type.iconName(), QApplication::style()->standardIcon(QStyle::SP_FileIcon));
        }
    }
    item->setIcon(icon);
    if (m_dimmed && m_dimmed(name, directory))
        item->setForeground(QApplication::palette().brush(QPalette::Disabled, QPalette::Text));
    else
        item->setData(QVariant(), Qt::ForegroundRole);
}

// Replaces the folder's rows with the listing. The old child items are deleted, with whatever was
// listed below them, so no pointer to them may be used afterwards.
void VTLUploadRemoteFileSystemBrowserViewController::fillFolder(QStandardItem* folder, const VTLUploadListing& listing)
{
    const QString base = folder == m_model->invisibleRootItem() ? m_rootPath : folder->data(kRemoteBrowserPathRole).toString();
    folder->removeRows(0, folder->rowCount());
    QList<QStandardItem*> items;
    for (const QVariantMap& entry : listing) {
        const QString name = entry.value(kVTLUploadControllerListingFileNameKey).toString();
        // The name becomes part of a path that later requests send, so an entry that is not one
        // plain name is left out.
        if (!VTLUploadControllerIsSafeListedName(name))
            continue;
        // Links and every other kind are leaves: a link to a folder is not opened.
        const bool directory = entry.value(kVTLUploadControllerListingFileTypeKey).toInt() == 4;
        items << newItem(name, VTLUploadControllerJoinPath(base, name), directory, false);
    }
    const auto& compare = VTLComparatorHelpersFinderLikeNameComparator();
    // Same comparator as insertSorted(), which relies on the rows already being in this order.
    std::sort(items.begin(), items.end(), [&compare](QStandardItem* a, QStandardItem* b) { return compare(a->text(), b->text()) < 0; });
    for (QStandardItem* item : items)
        folder->appendRow(item);
    // The root needs no such flag: childNames() and createFolderIn() treat it as listed.
    if (folder != m_model->invisibleRootItem())
        folder->setData(true, kRemoteBrowserLoadedRole);
}

// Finds an item among the folders listed so far; the root path gives the invisible root, an
// unknown path gives null. It descends only into items whose path leads to the target: for "/ab/x"
// it enters "/ab" but not "/a", because "/a/" is no prefix of "/ab/x". Without the added slash it
// would search "/a" too.
QStandardItem* VTLUploadRemoteFileSystemBrowserViewController::itemForPath(const QString& path) const
{
    if (path == m_rootPath)
        return m_model->invisibleRootItem();
    QList<QStandardItem*> pending = {m_model->invisibleRootItem()};
    while (!pending.isEmpty()) {
        QStandardItem* folder = pending.takeFirst();
        for (int row = 0; row < folder->rowCount(); ++row) {
            QStandardItem* child = folder->child(row);
            const QString childPath = child->data(kRemoteBrowserPathRole).toString();
            if (childPath == path)
                return child;
            if (path.startsWith(childPath + QLatin1Char('/')))
                pending << child;
        }
    }
    return nullptr;
}

QStandardItem* VTLUploadRemoteFileSystemBrowserViewController::folderItem(QStandardItem* item) const
{
    // parent() is null for a top-level item, although the invisible root holds it.
    return item->parent() ? item->parent() : m_model->invisibleRootItem();
}

bool VTLUploadRemoteFileSystemBrowserViewController::parentIsLoading(QStandardItem* item) const
{
    return folderItem(item)->data(kRemoteBrowserLoadingRole).toBool();
}

// False also for a path that is not in the model, so a folder not yet listed by its parent does
// not count.
bool VTLUploadRemoteFileSystemBrowserViewController::pathIsDirectory(const QString& path) const
{
    if (path.isEmpty())
        return false;
    QStandardItem* item = itemForPath(path);
    return item && (item == m_model->invisibleRootItem() || item->data(kRemoteBrowserDirectoryRole).toBool());
}

// No value means the folder is unknown or not listed; an empty list means it is listed and has
// nothing in it.
std::optional<QStringList> VTLUploadRemoteFileSystemBrowserViewController::childNames(const QString& path) const
{
    QStandardItem* folder = itemForPath(path);
    if (!folder || (folder != m_model->invisibleRootItem() && !folder->data(kRemoteBrowserLoadedRole).toBool()))
        return std::nullopt;
    QStringList names;
    for (int row = 0; row < folder->rowCount(); ++row)
        names << folder->child(row)->text();
    return names;
}

void VTLUploadRemoteFileSystemBrowserViewController::selectPath(const QString& path)
{
    if (QStandardItem* item = itemForPath(path); item && item != m_model->invisibleRootItem())
        m_browser->highlightIndex(item->index());
}

void VTLUploadRemoteFileSystemBrowserViewController::openFolder(const QString& path)
{
    selectPath(path);
    QStandardItem* item = itemForPath(path);
    // Selecting may already have started the listing through currentChanged; load() then returns
    // at its loading flag. The direct call covers a folder that was current before, where no
    // change is signalled.
    if (item && item != m_model->invisibleRootItem() && item->data(kRemoteBrowserDirectoryRole).toBool()
        && !item->data(kRemoteBrowserLoadedRole).toBool())
        load(item);
}

// Runs `work` on the queue's thread and `done` on the main thread. `work` must touch neither items
// nor widgets, so callers capture paths by value.
void VTLUploadRemoteFileSystemBrowserViewController::enqueue(std::function<bool(VTLUploadController&)> work,
                                                             std::function<void(bool)> done)
{
    auto engine = m_engine;
    // Here `done` runs before enqueue() returns, and it may delete the item concerned. Callers
    // must not use the item after the call.
    if (!engine) {
        done(false);
        return;
    }
    // Counts requests without an answer yet; the matching decrement is in the posted answer below.
    ++m_pending;
    QPointer<VTLUploadRemoteFileSystemBrowserViewController> self(this);
    m_queue->start([self, engine, work = std::move(work), done = std::move(done)] {
        bool ok = false;
        // A controller that lacks the operation throws; that counts as a refusal, so the caller's
        // undo path runs and the exception does not leave the pool thread.
        try {
            ok = work(*engine);
        } catch (const VTLNotImplementedException&) {
            ok = false;
        }
        // The application object lives in the main thread, so the call is queued there. The widget
        // is destroyed in that thread too, so it cannot vanish between the check of `self` and
        // `done`.
        QMetaObject::invokeMethod(qApp, [self, ok, done] {
            if (!self)
                return;
            --self->m_pending;
            done(ok);
        });
    });
}

void VTLUploadRemoteFileSystemBrowserViewController::load(QStandardItem* folder)
{
    // A second listing of the same folder would be redundant, and a new folder may not exist on
    // the server yet.
    if (folder->data(kRemoteBrowserLoadingRole).toBool() || folder->data(kRemoteBrowserNewRole).toBool())
        return;
    folder->setData(true, kRemoteBrowserLoadingRole);
    const QString path = folder == m_model->invisibleRootItem() ? m_rootPath : folder->data(kRemoteBrowserPathRole).toString();
    // Counts the levels from the folder up to the root, which gives the column showing its
    // contents: the root's index is invalid, so 0; a top-level folder gives 1; a folder inside
    // that gives 2.
    int column = 0;
    for (QModelIndex i = folder->index(); i.isValid(); i = i.parent())
        ++column;
    m_browser->showLoadingIndicatorForColumn(column);
    // Shared by both callbacks: the worker fills it, and the main thread reads it only after the
    // work has ended, so no lock is needed.
    auto listing = std::make_shared<VTLUploadListing>();
    enqueue([path, listing](VTLUploadController& engine) {
        VTLError error;
        return engine.listDirectoryAtAbsolutePath(path, listing.get(), &error);
    },
            [this, path, listing](bool ok) {
                // Comes before the lookup, so the indicator goes away even when the folder is
                // gone.
                m_browser->hideLoadingIndicator();
                // The folder may have been renamed or deleted meanwhile: it is found by path.
                QStandardItem* folder = itemForPath(path);
                if (!folder)
                    return;
                folder->setData(false, kRemoteBrowserLoadingRole);
                if (ok)
                    fillFolder(folder, *listing);
                else if (folder != m_model->invisibleRootItem())
                    folder->setData(false, kRemoteBrowserLoadedRole);  // a failed listing: empty, not listed
            });
}

void VTLUploadRemoteFileSystemBrowserViewController::refreshFolder(const QString& path)
{
    QStandardItem* folder = itemForPath(path);
    if (!folder || folder->data(kRemoteBrowserLoadingRole).toBool() || folder->data(kRemoteBrowserNewRole).toBool())
        return;
    // For a file, the folder that holds it is listed again.
    if (folder != m_model->invisibleRootItem() && !folder->data(kRemoteBrowserDirectoryRole).toBool())
        folder = folderItem(folder);
    // The rows go at once, and subfolders lose their listed contents with them. Clearing the
    // loaded flag makes childNames() report "not listed" until the answer arrives.
    folder->removeRows(0, folder->rowCount());
    if (folder != m_model->invisibleRootItem())
        folder->setData(false, kRemoteBrowserLoadedRole);
    load(folder);
}

// The child must be new or already taken out of its old row. An equal name goes after the existing
// one: inserting "b" into "a", "b", "c" passes "a" and "b" and stops at row 2.
void VTLUploadRemoteFileSystemBrowserViewController::insertSorted(QStandardItem* parent, QStandardItem* child)
{
    const auto& compare = VTLComparatorHelpersFinderLikeNameComparator();
    int row = 0;
    while (row < parent->rowCount() && compare(parent->child(row)->text(), child->text()) <= 0)
        ++row;
    parent->insertRow(row, child);
}

// Adds the folder to the model only; the server is asked once its name is committed through
// commitEdit(). Returns the provisional path, or an empty string when the parent is unknown, a
// file or not listed.
QString VTLUploadRemoteFileSystemBrowserViewController::createFolderIn(const QString& parentPath)
{
    QStandardItem* parent = itemForPath(parentPath);
    if (!parent)
        return QString();
    if (parent != m_model->invisibleRootItem()
        && (!parent->data(kRemoteBrowserDirectoryRole).toBool() || !parent->data(kRemoteBrowserLoadedRole).toBool()))
        return QString();  // not listed: the new folder would have no list to join
    const QString folderPath = parent == m_model->invisibleRootItem() ? m_rootPath : parent->data(kRemoteBrowserPathRole).toString();
    const QString base = remoteBrowserText("UploadNewFolderDefaultName");
    QSet<QString> taken;
    for (int row = 0; row < parent->rowCount(); ++row)
        taken << parent->child(row)->text();
    QString name = base;
    // Numbering starts at 2: with base X, and both "X" and "X 2" taken, the loop tries "X 2", then
    // settles on "X 3".
    for (qulonglong n = 2; taken.contains(name); ++n)
        name = QStringLiteral("%1 %2").arg(base).arg(n);
    QStandardItem* item = newItem(name, VTLUploadControllerJoinPath(folderPath, name), true, true);
    insertSorted(parent, item);
    beginEditing(item);
    return item->data(kRemoteBrowserPathRole).toString();
}

void VTLUploadRemoteFileSystemBrowserViewController::beginEditing(QStandardItem* item)
{
    m_browser->highlightIndex(item->index());
    // With a hidden browser no editor opens; the item stays new until a name arrives through
    // commitName().
    if (m_browser->isVisible())
        m_browser->edit(item->index());
}

void VTLUploadRemoteFileSystemBrowserViewController::commitName(const QString& path, const QString& typed)
{
    // Takes the same way as a name typed in the browser, so the checks in commitEdit() apply here
    // too.
    if (QStandardItem* item = itemForPath(path); item && item != m_model->invisibleRootItem())
        m_model->setData(item->index(), typed, Qt::EditRole);
}

// Decides what a typed name leads to; true means that the edit was taken up. Surrounding blanks
// are dropped first, so " docs " typed over an existing "docs" counts as unchanged and sends
// nothing.
bool VTLUploadRemoteFileSystemBrowserViewController::commitEdit(QStandardItem* item, const QString& typed)
{
    if (!item)
        return false;
    const QString name = typed.trimmed();
    const bool isNew = item->data(kRemoteBrowserNewRole).toBool();
    if (name.isEmpty()) {
        if (isNew)
            removeLocally(item);  // never existed on the server
        return false;
    }
    // Keeping the proposed name is how a new folder is accepted as it stands, so it still has to
    // be created.
    if (name == item->text())
        return isNew ? (createOnServer(item), true) : false;
    // "/" would reach another folder; NUL, CR and LF would end the command and start another.
    if (!remoteBrowserIsSafeTypedName(name)) {
        QApplication::beep();
        return false;
    }
    if (isNew) {
        const QString path = VTLUploadControllerJoinPath(VTLUploadControllerParentPath(item->data(kRemoteBrowserPathRole).toString()), name);
        // Text and path change before the item moves: insertSorted() compares the text, and
        // createOnServer() sends the path and later finds the item by it.
        item->setText(name);
        item->setData(path, kRemoteBrowserPathRole);
        QStandardItem* parent = folderItem(item);
        // takeRow() detaches the item without deleting it, so `item` stays valid. The browser may
        // lose its current item by this, hence the highlight afterwards.
        const QList<QStandardItem*> row = parent->takeRow(item->row());
        insertSorted(parent, row.first());
        m_browser->highlightIndex(item->index());
        createOnServer(item);
        return true;
    }
    rename(item, name);
    return true;
}

void VTLUploadRemoteFileSystemBrowserViewController::createOnServer(QStandardItem* item)
{
    const QString path = item->data(kRemoteBrowserPathRole).toString();
    enqueue([path](VTLUploadController& engine) {
        VTLError error;
        return engine.createDirectoryAtAbsolutePath(path, &error);
    },
            [this, path](bool ok) {
                QStandardItem* item = itemForPath(path);
                // An item at this path without the flag is not waiting for this answer and is left
                // alone.
                if (!item || !item->data(kRemoteBrowserNewRole).toBool())
                    return;
                if (ok)
                    item->setData(false, kRemoteBrowserNewRole);
                else
                    removeLocally(item);  // the server refused it: it never existed
            });
}

// Each item stores its full path, so a renamed folder needs new paths all the way down: when "/a"
// becomes "/b", the child "x" goes from "/a/x" to "/b/x". Children's texts must be their plain
// names for this.
void VTLUploadRemoteFileSystemBrowserViewController::setPathBelow(QStandardItem* item, const QString& path)
{
    item->setData(path, kRemoteBrowserPathRole);
    for (int row = 0; row < item->rowCount(); ++row) {
        QStandardItem* child = item->child(row);
        setPathBelow(child, VTLUploadControllerJoinPath(path, child->text()));
    }
}

void VTLUploadRemoteFileSystemBrowserViewController::rename(QStandardItem* item, const QString& name)
{
    // The listing under way would replace this row, so the rename is not started.
    if (parentIsLoading(item))
        return;
    const QString oldName = item->text();
    const QString oldPath = item->data(kRemoteBrowserPathRole).toString();
    const QString newPath = VTLUploadControllerJoinPath(VTLUploadControllerParentPath(oldPath), name);
    // Shown at once; the folder's listed contents move with it (no new listing).
    item->setText(name);
    // Requests made from now on use the new path. They run after the move, because the queue keeps
    // the order asked.
    setPathBelow(item, newPath);
    enqueue([oldPath, newPath](VTLUploadController& engine) {
        VTLError error;
        return engine.moveItemAtAbsolutePath(oldPath, newPath, &error);
    },
            [this, oldName, oldPath, newPath](bool ok) {
                QStandardItem* item = itemForPath(newPath);
                if (!item)
                    return;
                QStandardItem* parent = folderItem(item);
                // Read before takeRow(), which would change the current index.
                const bool wasCurrent = m_browser->currentIndex() == item->index();
                if (!ok) {
                    item->setText(oldName);
                    setPathBelow(item, oldPath);
                }
                // The row is sorted again for either outcome, since the text changed without a
                // move when the rename began, and a refusal has just restored the old name.
                const QList<QStandardItem*> row = parent->takeRow(item->row());
                insertSorted(parent, row.first());
                if (wasCurrent)
                    m_browser->highlightIndex(item->index());
            });
}

// Changes the model only. The item and its children are deleted, so the caller's pointer is dead
// afterwards.
void VTLUploadRemoteFileSystemBrowserViewController::removeLocally(QStandardItem* item)
{
    QStandardItem* parent = folderItem(item);
    parent->removeRow(item->row());
}

void VTLUploadRemoteFileSystemBrowserViewController::deleteItemAfterAsking(const QString& path)
{
    QStandardItem* item = itemForPath(path);
    if (!item || item == m_model->invisibleRootItem() || parentIsLoading(item))
        return;
    if (!VTLPreferencesBooleanForKey(kVTLPreferencesSuppressRemoteFileBrowserDeletionWarningKey)) {
        bool suppress = false;
        bool confirmed = false;
        const QString name = item->text();
        if (m_deletionAnswer) {
            confirmed = m_deletionAnswer(name, &suppress);
        } else {
            QMessageBox box(QMessageBox::Critical, QString(),
                            VTLStringWithFormat(remoteBrowserText("UploadDeletionWarningMessageTextFmt"), {name}),
                            QMessageBox::NoButton, window());
            box.setInformativeText(remoteBrowserText("UploadDeletionWarningInfoText"));
            QPushButton* remove = box.addButton(remoteBrowserText("UploadDeletionWarningDeleteButtonText"), QMessageBox::DestructiveRole);
            box.addButton(remoteBrowserText("UploadDeletionWarningDontDeleteButtonText"), QMessageBox::RejectRole);
            auto* check = new QCheckBox(remoteBrowserText("UploadDeletionWarningSuppressText"));
            box.setCheckBox(check);
            box.setWindowModality(Qt::WindowModal);
            box.exec();
            // Any way of closing the box other than the delete button keeps the item.
            confirmed = box.clickedButton() == static_cast<QAbstractButton*>(remove);
            suppress = check->isChecked();
        }
        // The tick is stored whichever button was pressed.
        if (suppress)
            VTLPreferencesSetValueForKey(kVTLPreferencesSuppressRemoteFileBrowserDeletionWarningKey, true);
        if (!confirmed)
            return;
        item = itemForPath(path);  // the question let other answers arrive
        if (!item)
            return;
    }
    deleteItem(item);
}

void VTLUploadRemoteFileSystemBrowserViewController::deleteItem(QStandardItem* item)
{
    // Asked again although deleteItemAfterAsking() did so, because a listing of the parent may
    // have begun while the question was open.
    if (parentIsLoading(item))
        return;
    QStandardItem* parent = folderItem(item);
    // Taken while the item is still attached; afterwards folderItem() could no longer find its
    // parent. The answer uses the path to find the parent again.
    const QString parentPath = parent == m_model->invisibleRootItem() ? m_rootPath : parent->data(kRemoteBrowserPathRole).toString();
    if (item->data(kRemoteBrowserNewRole).toBool()) {
        removeLocally(item);  // never existed on the server
        return;
    }
    const QString path = item->data(kRemoteBrowserPathRole).toString();
    const bool directory = item->data(kRemoteBrowserDirectoryRole).toBool();
    // Taken out with its listed contents, to be put back if the server refuses.
    auto taken = std::make_shared<RemoteBrowserTakenItem>(parent->takeRow(item->row()).first());
    enqueue([path, directory](VTLUploadController& engine) {
        VTLError error;
        return directory ? engine.deleteDirectoryAtPath(path, &error) : engine.deleteFileAtPath(path, &error);
    },
            [this, taken, parentPath](bool ok) {
                // Dropping the last reference to `taken` deletes the item and its contents. The
                // same happens below when the parent is gone and there is nowhere to put it back.
                if (ok)
                    return;
                QStandardItem* parent = itemForPath(parentPath);
                if (!parent)
                    return;
                QStandardItem* back = taken->item;
                // Its contents are listed again when opened: the server may have removed part of them.
                if (back->data(kRemoteBrowserDirectoryRole).toBool()) {
                    back->removeRows(0, back->rowCount());
                    back->setData(false, kRemoteBrowserLoadedRole);
                }
                // Without this the destructor of `taken` would delete an item that the model is
                // showing.
                taken->item = nullptr;  // the model owns it again
                insertSorted(parent, back);
                m_browser->highlightIndex(back->index());
            });
}

QStandardItem* VTLUploadRemoteFileSystemBrowserViewController::clickedItem() const
{
    const qint64 column = m_browser->contextMenuClickedColumn();
    const qint64 row = m_browser->contextMenuClickedRow();
    // A click below the rows has a column but no row, so there is no item to act on.
    if (column < 0 || row < 0)
        return nullptr;
    // The menu has just selected the clicked row.
    return m_model->itemFromIndex(m_browser->currentIndex());
}

// The folder a menu command applies to: the folder of the clicked column when the click was below
// its rows, otherwise the current item or, for a file, the folder holding it. With nothing current
// it is the root.
QStandardItem* VTLUploadRemoteFileSystemBrowserViewController::clickedFolder() const
{
    const qint64 column = m_browser->contextMenuClickedColumn();
    const qint64 row = m_browser->contextMenuClickedRow();
    QStandardItem* current = m_model->itemFromIndex(m_browser->currentIndex());
    if (column >= 0 && row < 0) {
        // Below the rows of a column: that column's folder.
        QStandardItem* folder = m_model->invisibleRootItem();
        QStandardItem* walk = current;
        QList<QStandardItem*> chain;
        for (; walk; walk = walk->parent())
            chain.prepend(walk);
        // The chain runs from the top-level ancestor to the current item. With "b" inside "a"
        // current, column 0 gives the root, 1 gives "a" and 2 gives "b"; a higher column stays at
        // "b".
        for (qint64 c = 0; c < column && c < chain.size(); ++c)
            folder = chain.at(c);
        return folder;
    }
    if (!current)
        return m_model->invisibleRootItem();
    return current->data(kRemoteBrowserDirectoryRole).toBool() ? current : folderItem(current);
}
