/*
 * Shows the template tree beside the contents of the selected row and lets the user add, undo,
 * import and export there. The manager owns the tree; the tree controller mirrors it, the list
 * turns the selection into an array of objects, and updateContentForSelection shows that array as
 * templates or as assets. Changes made elsewhere, and those of undo and redo, come in through
 * followTree, which waits for the event loop and folds several requests into one run. Item sizes
 * and pinning live in the user defaults, and the views are set from there. Callbacks that can
 * outlive the window hold it through a QPointer and do nothing once it is gone.
 */
#include "templates/VTLTemplateManagerWindowController.h"

#include "app/VTLAppConstants.h"
#include "app/VTLAppDelegate.h"
#include "app/VTLPreferences.h"
#include "assets/VTLAsset.h"
#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetRenderingManager.h"
#include "assets/VTLAssetWindow.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLResources.h"
#include "model/VTLChangeActionServices.h"
#include "model/VTLChangeStream.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLModelObjectPath.h"
#include "platform/VTLCommandRouter.h"
#include "platform/VTLDispatchQueue.h"
#include "platform/VTLUserDefaults.h"
#include "templates/VTLTemplateManager.h"
#include "templates/VTLTemplatePackAssetsView.h"
#include "templates/VTLTemplatePackDocument.h"
#include "templates/VTLTemplateSourceListHierarchyItem.h"
#include "templates/VTLTemplatesCollectionView.h"
#include "templates/VTLTemplatesSourceList.h"
#include "ui/VTLArrayController.h"
#include "ui/VTLMenu.h"
#include "ui/VTLSourceListViews.h"
#include "ui/VTLTreeController.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QShortcut>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Becomes null by itself when the window is destroyed, so the next showSharedWindow makes a new
// one instead of using a dead pointer.
QPointer<VTLTemplateManagerWindowController> g_sharedWindow;

QString windowText(const QString& key)
{
    return VTLLocalizedString(key, QStringLiteral("TemplatesLocalizable"));
}

// The project commands that act on a project as a whole, not on its window: they keep working
// on the frontmost project while the template manager is in front.
bool isProjectCommand(const QString& action)
{
    // An action missing here gets no project target from supplementalTargetForAction, even when
    // the project's window could handle it. The strings must match the command names exactly,
    // colon included.
    static const QStringList actions{
        QStringLiteral("saveDocument:"),   QStringLiteral("saveDocumentAs:"),  QStringLiteral("revertDocumentToSaved:"),
        QStringLiteral("exportBundle:"),   QStringLiteral("uploadUsingFTP:"), QStringLiteral("uploadUsingSFTP:"),
        QStringLiteral("publishToService:"), QStringLiteral("triggerPreview:"), QStringLiteral("makeTemplate:"),
        QStringLiteral("openAssetManager:"), QStringLiteral("showTagsWindow:"), QStringLiteral("toggleBoxBorders:")};
    return actions.contains(action);
}

// Undo and redo of the menus reach the window's history while it is in front; project commands
// go on to the frontmost project.
class VTLTemplateManagerCommands : public QObject, public VTLCommandTarget
{
public:
    // The window is the QObject parent and so deletes this object; the QPointer beside it is what
    // performAction tests before it calls the window.
    explicit VTLTemplateManagerCommands(VTLTemplateManagerWindowController* window) : QObject(window), m_window(window) {}
    static bool isOwnAction(const QString& action)
    {
        return action == QLatin1String("undo:") || action == QLatin1String("redo:");
    }
    // Undo and redo are claimed even when the history is empty, so they do not pass on to a
    // project; validateAction then disables them. A project command is claimed only while a
    // frontmost project handles it.
    bool handlesAction(const QString& action) const override
    {
        return isOwnAction(action) || VTLTemplateManagerWindowController::supplementalTargetForAction(action);
    }
    void validateAction(const QString& action, VTLActionState& state) const override
    {
        // For a project command the project's window decides the state. With no such project the
        // state stays as the caller passed it in.
        if (!isOwnAction(action)) {
            if (VTLCommandTarget* project = VTLTemplateManagerWindowController::supplementalTargetForAction(action))
                project->validateAction(action, state);
            return;
        }
        // Asking sharedManager() outright would create the manager and open its store, which
        // merely validating a menu must not do. Without a manager or a stream the item is
        // disabled.
        const auto stream = VTLTemplateManager::sharedManagerExists() ? VTLTemplateManager::sharedManager().changeStream() : nullptr;
        state.enabled = stream && (action == QLatin1String("undo:") ? stream->canUndo() : stream->canRedo());
    }
    void performAction(const QString& action, QObject* sender) override
    {
        // The target is looked up again and not kept from validation, since another project may
        // have come to the front in between.
        if (!isOwnAction(action)) {
            if (VTLCommandTarget* project = VTLTemplateManagerWindowController::supplementalTargetForAction(action))
                project->performAction(action, sender);
            return;
        }
        if (!m_window)
            return;
        if (action == QLatin1String("undo:"))
            m_window->undo();
        else
            m_window->redo();
    }

private:
    QPointer<VTLTemplateManagerWindowController> m_window;
};

// What the tree's history calls after undo and redo (held by the window, weakly by the stream).
class VTLTemplateManagerSelectionFollower : public VTLHierarchySelectionController
{
public:
    // The stream may still call in after the window has gone; the QPointer turns such a call into
    // nothing.
    explicit VTLTemplateManagerSelectionFollower(VTLTemplateManagerWindowController* window) : m_window(window) {}
    void updateViewsForSelectionOfHierarchyItemsAtModelObjectPaths(const QList<VTLModelObjectPathPtr>& paths) override
    {
        if (m_window)
            m_window->updateViewsForSelectionOfHierarchyItemsAtModelObjectPaths(paths);
    }

private:
    QPointer<VTLTemplateManagerWindowController> m_window;
};

// Tells of the tree column's size changes (the divider, the window): the actions button follows.
class VTLTemplateManagerColumnWatcher : public QObject
{
public:
    // Making a watcher observes nothing yet: the caller installs it as an event filter on each
    // widget it should follow. The parent owns it.
    VTLTemplateManagerColumnWatcher(QObject* parent, std::function<void()> changed) : QObject(parent), m_changed(std::move(changed)) {}
    // Only listens: the base class result is returned, so the watched widget still gets its event.
    // Qt has already set the new geometry when a resize or move event arrives, so the callback can
    // measure at once.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show)
            m_changed();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_changed;
};

} // namespace

VTLTemplateManagerWindowController* VTLTemplateManagerWindowController::showSharedWindow()
{
    if (!g_sharedWindow)
        g_sharedWindow = new VTLTemplateManagerWindowController;
    // This only queues a refresh for the next turn of the event loop; the direct content update
    // below fills the window before it is shown. A window made earlier is reused with its
    // selection.
    g_sharedWindow->followTree();
    g_sharedWindow->updateContentForSelection();
    g_sharedWindow->show();
    g_sharedWindow->raise();
    g_sharedWindow->activateWindow();
    return g_sharedWindow;
}

// Unlike showSharedWindow this never makes the window: null means that none exists now.
VTLTemplateManagerWindowController* VTLTemplateManagerWindowController::sharedWindowIfMade()
{
    return g_sharedWindow;
}

VTLTemplateManagerWindowController::VTLTemplateManagerWindowController(QWidget* parent) : VTLIOs7StyleWindow(parent)
{
    setObjectName(QStringLiteral("templateManagerWindow"));
    // Closing must leave the object alive, since the shared pointer and the next showSharedWindow
    // reuse it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(windowText(QStringLiteral("TemplateManagerWindowTitle")));
    setShowsPinButton(true);
    setDelegate(this);
    build();
}

VTLTemplateManagerWindowController::~VTLTemplateManagerWindowController()
{
    // The stream has a single user data slot. It is cleared only while it still holds this
    // window's follower, so a follower set later by another window stays in place. The check for
    // the manager avoids creating one during teardown.
    if (VTLTemplateManager::sharedManagerExists())
        if (const auto stream = VTLTemplateManager::sharedManager().changeStream(); stream && stream->userData() == m_selectionFollower)
            stream->setUserData(nullptr);
    // The base class destructor runs after this one; without a delegate it cannot call back into a
    // part that is already destroyed.
    setDelegate(nullptr);
}

void VTLTemplateManagerWindowController::build()
{
    VTLTemplateManager& manager = VTLTemplateManager::sharedManager();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_splitter = new QSplitter(Qt::Horizontal, content);
    m_splitter->setObjectName(QStringLiteral("templateManagerSplitter"));
    // QSplitter otherwise lets the user drag a pane down to nothing, past its minimum width.
    m_splitter->setChildrenCollapsible(false);
    m_outline = new VTLSourceListHierarchyOutlineView(m_splitter);
    m_outline->setObjectName(QStringLiteral("templatesSourceList"));
    m_outline->setHeaderHidden(true);
    m_outline->setMinimumWidth(100);
    m_outline->setMaximumWidth(280);
    m_stack = new QStackedWidget(m_splitter);
    m_grid = new VTLTemplatesCollectionView(m_stack);
    m_assets = new VTLTemplatePackAssetsView(m_stack);
    m_stack->addWidget(m_grid);
    m_stack->addWidget(m_assets);
    m_splitter->addWidget(m_outline);
    m_splitter->addWidget(m_stack);
    // Index 1 is the content stack, so a wider window gives its extra room to the content and not
    // to the tree column.
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({220, 580});
    // The position is the width of the tree column. With 800 to share, a drag to 300 is held at
    // 280 and the content gets 520. setSizes does not emit splitterMoved, so the correction does
    // not call this handler again.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this](int position, int) {
        const int constrained = constrainedSplitPosition(position);
        if (constrained != position) {
            const int total = m_splitter->sizes().value(0) + m_splitter->sizes().value(1);
            m_splitter->setSizes({constrained, total - constrained});
        }
    });
    column->addWidget(m_splitter, 1);

    auto* bar = new QWidget(content);
    m_bottomBar = bar;
    bar->setObjectName(QStringLiteral("templateManagerBottomBar"));
    bar->setFixedHeight(34);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    m_addButton = new QToolButton(bar);
    m_addButton->setObjectName(QStringLiteral("templateManagerAddButton"));
    m_addButton->setText(QStringLiteral("+"));
    m_addButton->setAutoRaise(true);
    m_addButton->setFixedSize(26, 24);
    connect(m_addButton, &QToolButton::clicked, this, &VTLTemplateManagerWindowController::addTemplatePackOrFolder);
    row->addWidget(m_addButton);
    m_actionsButton = new QToolButton(bar);
    m_actionsButton->setObjectName(QStringLiteral("templateManagerActionsButton"));
    m_actionsButton->setText(QStringLiteral("⚙"));
    m_actionsButton->setAutoRaise(true);
    m_actionsButton->setFixedSize(26, 24);
    // The menu is built anew on each click so that its export item fits the current target. popup
    // returns at once, hence the menu deletes itself on closing; otherwise every click would leave
    // one more child on the window.
    connect(m_actionsButton, &QToolButton::clicked, this, [this] {
        QMenu* menu = actionsMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_actionsButton->mapToGlobal(QPoint(0, m_actionsButton->height())));
    });
    // Placed by hand at the tree column's right edge (placeActionsButton), outside the row.
    row->addStretch(1);
    m_slider = new QSlider(Qt::Horizontal, bar);
    m_slider->setObjectName(QStringLiteral("templateItemSizeSlider"));
    m_slider->setToolTip(windowText(QStringLiteral("TemplateManagerItemSizeSlider")));
    m_slider->setFixedWidth(120);
    row->addWidget(m_slider);
    column->addWidget(bar);
    setContentView(content);
    resize(820, 520);
    // The button's place depends on the geometry of both the tree column and the bar, so one
    // watcher is installed on the two of them.
    auto* watcher = new VTLTemplateManagerColumnWatcher(this, [this] { placeActionsButton(); });
    m_outline->installEventFilter(watcher);
    bar->installEventFilter(watcher);

    // The list over the manager's tree; what it selects fills the grid.
    m_tree = new VTLTreeController(this);
    m_selectedItems = new VTLArrayController(this);
    m_list = new VTLTemplatesSourceListViewController(this);
    // The list records its changes in the manager's own history, the same stream that undo and
    // redo below work on.
    m_list->setChangeStream(manager.changeStream());
    m_list->setTreeController(m_tree);
    m_list->setSelectedItemsArrayController(m_selectedItems);
    m_tree->setContentOwner(manager.templateHierarchy());
    m_list->setView(m_outline);
    // An export asked for in the list ends in the same method as the actions menu, with no URL
    // given, so the save panel appears.
    m_list->setExportHandler([this] { exportTemplatePack(); });
    m_grid->setSourceList(m_list);
    m_assets->setSourceList(m_list);
    // The array of selected items is refreshed first because the content update reads from it; in
    // the opposite order the old assets would be drawn again.
    connect(m_assets, &VTLTemplatePackAssetsView::assetsChanged, this, [this] {
        m_list->updateArrayControllerContentForSelectedItems();
        updateContentForSelection();
    });
    connect(m_selectedItems, &VTLArrayController::arrangedObjectsChanged, this, &VTLTemplateManagerWindowController::updateContentForSelection);
    // A template made elsewhere (Make Template…) may come with a new folder: the tree follows too.
    connect(m_list, &VTLTemplatesSourceListViewController::folderContentChanged, this, &VTLTemplateManagerWindowController::followTree);

    // Copy, paste and undo in the window; the menus' undo and redo too while it is in front.
    for (const auto& [sequence, action] : {std::pair{QKeySequence::Copy, QStringLiteral("copy:")},
                                           std::pair{QKeySequence::Paste, QStringLiteral("paste:")}}) {
        // The widget context limits copy and paste to the time the tree has the focus, so other
        // views of the window keep these keys for themselves. Undo and redo below use the window
        // context and work from any of its views.
        auto* shortcut = new QShortcut(sequence, m_outline, nullptr, nullptr, Qt::WidgetShortcut);
        // The init capture makes a named copy of the structured binding, so the string outlives
        // the loop that the lambda was made in.
        connect(shortcut, &QShortcut::activated, this, [this, action = action] { m_list->performAction(action, m_outline); });
    }
    auto* undoShortcut = new QShortcut(QKeySequence::Undo, this, nullptr, nullptr, Qt::WindowShortcut);
    connect(undoShortcut, &QShortcut::activated, this, &VTLTemplateManagerWindowController::undo);
    auto* redoShortcut = new QShortcut(QKeySequence::Redo, this, nullptr, nullptr, Qt::WindowShortcut);
    connect(redoShortcut, &QShortcut::activated, this, &VTLTemplateManagerWindowController::redo);
    // The commands object is a child of the window and goes with it. Through it the router reaches
    // this window's undo and redo and, for listed commands, the frontmost project.
    VTLCommandRouter::shared()->setWindowController(this, new VTLTemplateManagerCommands(this));
    // The project's save keys keep working while this window is in front (the frontmost project's).
    for (const auto& [sequence, action] : {std::pair{QKeySequence(QStringLiteral("Ctrl+S")), QStringLiteral("saveDocument:")},
                                           std::pair{QKeySequence(QStringLiteral("Ctrl+Shift+S")), QStringLiteral("saveDocumentAs:")}}) {
        // Each action belongs to this window and gets its meaning from the router, which finds the
        // project through the commands object registered above.
        auto* item = new QAction(this);
        item->setObjectName(QStringLiteral("templateManagerProjectCommand_") + action);
        item->setShortcut(sequence);
        item->setShortcutContext(Qt::WindowShortcut);
        addAction(item);
        VTLCommandRouter::shared()->bindAction(item, action);
    }
    // The window must keep this shared pointer: the stream holds the follower weakly, and it would
    // vanish at the end of build without the member.
    m_selectionFollower = std::make_shared<VTLTemplateManagerSelectionFollower>(this);
    if (const auto stream = manager.changeStream())
        stream->setUserData(m_selectionFollower);

    // The item size follows the preferences.
    applyItemSize();
    // Moving the slider only writes the default. The observer below then runs applyItemSize, which
    // resizes the view, so a change made elsewhere takes the same path. The key is chosen at each
    // move, because both content types share this slider.
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        VTLUserDefaults::standardUserDefaults().setObject(
            double(value), m_contentType == AssetsContent ? QStringLiteral("assetsCollectionViewItemSize") : kVTLPreferencesTemplatesCollectionViewItemSizeKey);
    });
    connect(&VTLUserDefaults::standardUserDefaults(), &VTLUserDefaults::valueChanged, this, [this](const QString& key) {
        // The endings match the keys of templates and of assets alike, so a change to either size,
        // minimum or maximum is picked up.
        if (key.endsWith(QLatin1String("CollectionViewItemSize")) || key.endsWith(QLatin1String("CollectionViewMinItemSize"))
            || key.endsWith(QLatin1String("CollectionViewMaxItemSize")))
            applyItemSize();
    });
    // Over a full-screen project window the window floats, or it could not be seen beside it; that
    // is not the user's choice, so the preference is left as it is.
    const auto frontmost = VTLAppDelegate::shared() ? VTLAppDelegate::shared()->frontmostDocument() : nullptr;
    const auto* projectWindow = frontmost ? qobject_cast<QWidget*>(frontmost->documentWindow()) : nullptr;
    // With the delegate in place the forced pin would reach updatePinnedToFloatPref and be stored
    // as the user's choice. It is put back right after, so that later clicks on the pin are
    // stored.
    setDelegate(nullptr);
    setPinnedToFloat((projectWindow && projectWindow->isFullScreen())
                     || VTLUserDefaults::standardUserDefaults().boolForKey(kVTLPreferencesTemplatesCollectionViewPinnedToFloatKey));
    setDelegate(this);

    // Packs come and go from anywhere (registrations also from the store's queue).
    QPointer<VTLTemplateManagerWindowController> self(this);
    for (const QString& name : {VTLTemplateManagerDidRegisterTemplatePackNotification, VTLTemplateManagerWillUnregisterTemplatePackNotification})
        m_tokens.push_back(VTLNotificationCenter::defaultCenter().addObserver(name, nullptr, [self](const VTLNotification&) {
            // Queued on the application object, so the window is touched on the main thread only,
            // whichever thread posted. The delay also lets the poster finish first: the unregister
            // notification is sent before the pack has left.
            QMetaObject::invokeMethod(qApp, [self] { if (self) self->followTree(); }, Qt::QueuedConnection);
        }));

    // All templates first.
    m_outline->expandAll();
    // The all templates row is found by its role, not by its position among the header and the
    // packs.
    for (const VTLModelObjectPtr& child : manager.templateHierarchy()->children())
        if (const auto item = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(child);
            item && item->role() == VTLSourceListHierarchyItem::AllItemsRole)
            m_list->selectItem(item);
    updateContentForSelection();
}

void VTLTemplateManagerWindowController::followTree()
{
    // Further requests before the queued run are dropped, as that run reads the tree as it is by
    // then. Registering five packs in one go thus leads to one refresh.
    if (m_followScheduled || !m_tree)
        return;
    m_followScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work starts, so a change that the work itself sets off can queue
        // another run.
        m_followScheduled = false;
        const auto model = m_tree->content();
        const auto& nodes = m_tree->arrangedObjects()->childNodes();
        // The top level is compared by count and by object identity, the level below by its number
        // of children. If a pack root now has five children and its node still has four, the tree
        // is rebuilt.
        bool same = int(model.size()) == int(nodes.size());
        for (int i = 0; same && i < int(model.size()); ++i)
            same = nodes[i]->representedObject() == model.at(i) && nodes[i]->childCount() == int(std::dynamic_pointer_cast<VTLTreeModelObject>(model.at(i))->children().size());
        // Rebuilding also expands every row, so it is done only on a difference; otherwise folders
        // the user has collapsed would spring open at each refresh.
        if (!same) {
            m_tree->rearrangeObjects();
            m_outline->expandAll();
        }
        // Done even when the tree has kept its shape, because the templates inside the selected
        // folder may have changed.
        m_list->updateArrayControllerContentForSelectedItems();
        // What undo or redo changed, now that the tree shows it.
        if (!m_pendingSelection.isEmpty()) {
            QList<VTLIndexPath> paths;
            // The pending list is emptied as it is taken, so identifiers arriving during the
            // selection change wait for the next run. Those without a node, or whose node is not a
            // row of the list, are passed over.
            for (const QString& identifier : std::exchange(m_pendingSelection, {}))
                if (VTLTreeNode* node = m_tree->firstNodeForRepresentedObjectIdentifier(identifier))
                    if (std::dynamic_pointer_cast<VTLSourceListHierarchyItem>(node->representedObject()))
                        paths << node->indexPath();
            // When nothing pending can be selected the present selection stays. The paths are
            // sorted into tree order, since undo may report them in another.
            if (!paths.isEmpty()) {
                std::sort(paths.begin(), paths.end());
                m_tree->setSelectionIndexPaths(paths);
                m_list->updateArrayControllerContentForSelectedItems();
            }
        }
        updateContentForSelection();
    });
}

void VTLTemplateManagerWindowController::updateViewsForSelectionOfHierarchyItemsAtModelObjectPaths(const QList<VTLModelObjectPathPtr>& paths)
{
    // Identifiers are kept instead of positions because the tree is rebuilt only later, in
    // followTree, where positions may have moved. Invalid paths and repeated identifiers are left
    // out.
    for (const VTLModelObjectPathPtr& path : paths)
        if (path && path->isValidPath() && !m_pendingSelection.contains(path->modelIdentifier()))
            m_pendingSelection << path->modelIdentifier();
    followTree();
}

VTLCommandTarget* VTLTemplateManagerWindowController::supplementalTargetForAction(const QString& action)
{
    VTLAppDelegate* delegate = VTLAppDelegate::shared();
    // The result is null unless the action is listed, a project is frontmost, its window takes
    // commands, and that window handles this one. Callers therefore need to test only the pointer.
    const auto project = delegate && isProjectCommand(action) ? delegate->frontmostDocument() : nullptr;
    auto* target = project ? dynamic_cast<VTLCommandTarget*>(project->documentWindow()) : nullptr;
    return target && target->handlesAction(action) ? target : nullptr;
}

void VTLTemplateManagerWindowController::updateContentForSelection()
{
    if (!m_tree)
        return;
    const QList<VTLModelObjectPtr> selected = m_tree->selectedObjects();
    // Starts from the page already showing, or from templates the first time. With no selection or
    // with the header selected that page stays; any other first item decides by whether it stands
    // for assets.
    ContentType type = m_contentType == NoContent ? TemplatesContent : m_contentType;
    if (const auto first = selected.isEmpty() ? nullptr : std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(selected.first());
        first && first->role() != VTLSourceListHierarchyItem::HeaderRole)
        type = first->representsAssets() ? AssetsContent : TemplatesContent;
    const bool switched = type != m_contentType;
    // Set before applyItemSize is called, which reads it to choose the defaults and the view to
    // resize.
    m_contentType = type;
    if (type == AssetsContent) {
        m_stack->setCurrentWidget(m_assets);
        reloadAssets();
    } else {
        m_stack->setCurrentWidget(m_grid);
        m_grid->reloadItems(selectedContent());
    }
    // The slider serves both pages, each with its own stored size and range, so it is set afresh
    // only when the page changes.
    if (switched)
        applyItemSize();
}

void VTLTemplateManagerWindowController::reloadAssets()
{
    // The cells are deleted and rebuilt on each call, so no pointer to a cell may be kept across
    // calls. Every asset first shows a grey square, and its image replaces that when ready.
    m_assets->clear();
    // The placeholder has the size of the icons, or 96 when the view has no icon size yet.
    const int side = m_assets->iconSize().width() > 0 ? m_assets->iconSize().width() : 96;
    for (const VTLModelObjectPtr& object : selectedContent()) {
        const auto asset = std::dynamic_pointer_cast<VTLAsset>(object);
        if (!asset)
            continue;
        auto* cell = new QListWidgetItem(asset->title().isEmpty() ? asset->identifier() : asset->title(), m_assets);
        cell->setData(kVTLTemplatePackAssetIdentifierRole, asset->identifier());
        QPixmap placeholder(side, side);
        placeholder.fill(QColor(235, 235, 235));
        cell->setIcon(QIcon(placeholder));
        // The asset library's thumbnails, kept in the pack's own asset cache.
        const auto collection = VTLAssetCollectionOfDocument(asset->document());
        const auto rendering = collection ? collection->assetRenderingManager() : nullptr;
        // Without a rendering manager the cell keeps its grey square, and the loop goes on with
        // the next asset.
        if (!rendering)
            continue;
        QPointer<QListWidget> view(m_assets);
        const QString identifier = asset->identifier();
        // The callback carries the identifier and not the cell, which a reload may have deleted by
        // the time the image arrives. A null image leaves the placeholder.
        rendering->renderAsset(asset, [view, identifier](const QImage& image, quint64) {
            if (image.isNull())
                return;
            // Widgets may be touched on the main thread only, so the search for the cell happens
            // there. An image whose asset is no longer listed matches no row and is dropped.
            VTLDispatchQueue::main().async([view, identifier, image] {
                if (!view)
                    return;
                for (int row = 0; row < view->count(); ++row)
                    if (QListWidgetItem* cell = view->item(row); cell->data(kVTLTemplatePackAssetIdentifierRole).toString() == identifier)
                        cell->setIcon(VTLTemplatesCollectionView::squareThumbnail(image, view->iconSize()));
            });
        });
    }
}

QList<VTLModelObjectPtr> VTLTemplateManagerWindowController::selectedContent() const
{
    QList<VTLModelObjectPtr> objects;
    // The controller may hold objects of other kinds; those that are not model objects are skipped
    // and the order is kept.
    for (const auto& object : m_selectedItems->arrangedObjects())
        if (const auto model = std::dynamic_pointer_cast<VTLModelObject>(object))
            objects << model;
    return objects;
}

QListWidget* VTLTemplateManagerWindowController::assetsView() const
{
    return m_assets;
}

QMessageBox* VTLTemplateManagerWindowController::errorAlert() const
{
    return m_errorAlert.data();
}

void VTLTemplateManagerWindowController::applyItemSize()
{
    VTLUserDefaults& defaults = VTLUserDefaults::standardUserDefaults();
    const bool assets = m_contentType == AssetsContent;
    // The prefix completes three keys: with templates showing, the size is read from
    // templatesCollectionViewItemSize and the limits from the matching MinItemSize and MaxItemSize
    // keys.
    const QString prefix = assets ? QStringLiteral("assetsCollectionView") : QStringLiteral("templatesCollectionView");
    const QString sizeKey = prefix + QStringLiteral("ItemSize");
    const VTLAssetWindowItemSizes sizes = VTLAssetWindowItemSizesFromValues(defaults.objectForKey(prefix + QStringLiteral("MinItemSize")),
                                                                            defaults.objectForKey(prefix + QStringLiteral("MaxItemSize")),
                                                                            defaults.objectForKey(sizeKey));
    // A stored width outside the range is corrected where it is kept.
    if (defaults.objectForKey(sizeKey).toDouble() != sizes.width)
        defaults.setObject(sizes.width, sizeKey);
    // Setting the range can move the value, and the value itself is rounded; either would emit
    // valueChanged and be stored as though the user had dragged the slider. A width of 127.6 would
    // come back as 128.
    const QSignalBlocker blocker(m_slider);
    // The limits are rounded inwards so that whole slider steps stay within them: 60.5 to 200.7
    // gives 61 to 200.
    m_slider->setRange(int(std::ceil(sizes.minimum)), int(std::floor(sizes.maximum)));
    m_slider->setValue(int(std::round(sizes.width)));
    const int side = int(std::round(sizes.width));
    if (assets) {
        m_assets->setIconSize(QSize(side, side));
        // The cell is larger than its icon by 24 across and 40 down: an icon of 96 gets a cell of
        // 120 by 136.
        m_assets->setGridSize(QSize(side + 24, side + 40));
    } else {
        m_grid->setCollectionItemSize(side);
    }
}

QToolButton* VTLTemplateManagerWindowController::actionsButton() const
{
    return m_actionsButton.data();
}

void VTLTemplateManagerWindowController::placeActionsButton()
{
    if (!m_actionsButton || !m_bottomBar || !m_outline)
        return;
    // Column and bar have different parents, so the column's origin is taken to window coordinates
    // and from there into the bar's. With the column at 0 and 220 wide, the 26 wide button lands
    // at 220 - 26 - 5 = 189, and at (34 - 24) / 2 = 5 from the top.
    const QPoint column = m_bottomBar->mapFrom(this, m_outline->mapTo(this, QPoint(0, 0)));
    m_actionsButton->move(column.x() + m_outline->width() - m_actionsButton->width() - 5,
                          (m_bottomBar->height() - m_actionsButton->height()) / 2);
    m_actionsButton->raise();
}

int VTLTemplateManagerWindowController::constrainedSplitPosition(int proposed)
{
    // The same limits as the outline's minimum and maximum width in build, and they must change
    // together. A proposed 60 becomes 100 and 300 becomes 280.
    return std::clamp(proposed, 100, 280);
}

bool VTLTemplateManagerWindowController::selectHierarchyItemWithIdentifier(const QString& identifier)
{
    // Finds only what the tree controller already shows. After a change to the tree, the refresh
    // queued by followTree has to run first; an unknown identifier gives false and leaves the
    // selection alone.
    VTLTreeNode* node = m_tree ? m_tree->firstNodeForRepresentedObjectIdentifier(identifier) : nullptr;
    if (!node)
        return false;
    m_tree->setSelectionIndexPath(node->indexPath());
    updateContentForSelection();
    return true;
}

// ---- Adding

QMenu* VTLTemplateManagerWindowController::addMenuForSelection()
{
    const auto entry = [](const QString& key, const QString& action) {
        return QVariant(QVariantMap{{kVTLMenuTitleKey, windowText(key)}, {kVTLMenuActionKey, VTLMenuAction(action)}});
    };
    QVariantList entries;
    // A pack root offers a new pack beside it or a folder inside it; the asset root offers an
    // asset folder inside it or a template folder beside it. Any other selection gives null, and
    // the caller then adds without a menu.
    if (m_list->isTemplatePackRootSelected())
        entries = {entry(QStringLiteral("PopupPlusButtonAddTemplatePack"), QStringLiteral("_addUnnestedTemplatePackFromButtonPopupMenu:")),
                   entry(QStringLiteral("PopupPlusButtonAddFolder"), QStringLiteral("_addNestedFolderFromButtonPopupMenu:"))};
    else if (m_list->isAssetCollectionRootSelected())
        entries = {entry(QStringLiteral("PopupPlusButtonAddAssetFolder"), QStringLiteral("_addNestedFolderFromButtonPopupMenu:")),
                   entry(QStringLiteral("PopupPlusButtonAddTemplateNotAssetFolder"), QStringLiteral("_addUnnestedFolderFromButtonPopupMenu:"))};
    else
        return nullptr;
    QMenu* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("templateManagerAddMenu"));
    for (const QVariant& value : std::as_const(entries)) {
        const QVariantMap map = value.toMap();
        const QString action = map.value(kVTLMenuActionKey).toString();
        // The pop-up adds around the selected row: the list's add takes the selection then.
        menu->addAction(map.value(kVTLMenuTitleKey).toString(), this, [this, action] {
            // The selection is read when the entry is chosen, not when the menu is built. The
            // clicked index stands in for a click on that row during the add and is cleared
            // afterwards, so that later commands do not act on it.
            const QList<VTLTreeNode*> selected = m_outline->selectedItems();
            if (!selected.isEmpty())
                m_outline->setClickedIndex(m_tree->indexForNode(selected.first()));
            // The entries are told apart by how their action names begin.
            // _addUnnestedFolderFromButtonPopupMenu: matches neither test and reaches the last
            // branch, which adds beside the row without asking for a pack.
            if (action.startsWith(QLatin1String("_addUnnestedTemplatePack")))
                m_list->addWithPositioning(kVTLSourceListNeverNestAddedItems, true);
            else if (action.startsWith(QLatin1String("_addNestedFolder")))
                m_list->addWithPositioning(kVTLSourceListAlwaysNestAddedItems, false);
            else
                m_list->addWithPositioning(kVTLSourceListNeverNestAddedItems, false);
            m_outline->setClickedIndex({});
        });
    }
    return menu;
}

void VTLTemplateManagerWindowController::addTemplatePackOrFolder()
{
    // The menu comes first, for the two kinds of root; then a selected folder takes the new item
    // directly; whatever is left falls through to a new pack.
    if (QMenu* menu = addMenuForSelection()) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_addButton ? m_addButton->mapToGlobal(QPoint(0, m_addButton->height())) : QCursor::pos());
        return;
    }
    // Wrapped in the tree's history, so that undo can take the addition back.
    if (m_list->isFolderSelected()) {
        m_list->recordInTreeHistory([this] { m_list->addHierarchyItem(); });
        return;
    }
    // Anything else: a new pack at the end.
    m_list->addTemplatePackFromContextMenu();
}

void VTLTemplateManagerWindowController::undo()
{
    const auto stream = VTLTemplateManager::sharedManager().changeStream();
    // The shortcut fires even when the history is empty, hence the test. While undoing, the stream
    // hands the changed paths to the follower; the followTree call below joins the run already
    // queued for them.
    if (stream && stream->canUndo())
        stream->undo();
    followTree();
}

void VTLTemplateManagerWindowController::redo()
{
    const auto stream = VTLTemplateManager::sharedManager().changeStream();
    if (stream && stream->canRedo())
        stream->redo();
    followTree();
}

// ---- Import and export

QMenu* VTLTemplateManagerWindowController::actionsMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("templateManagerActionsMenu"));
    menu->addAction(windowText(QStringLiteral("ImportTemplatePackMenuActionText")), this, [this] { importTemplatePack(); });
    QAction* exportItem = menu->addAction(windowText(QStringLiteral("ExportTemplatePackMenuActionText")), this, [this] { exportTemplatePack(); });
    // The header and all templates belong to no pack: nothing there to export.
    const auto target = m_list ? m_list->contextTargetItem() : nullptr;
    // Rows that belong to no pack turn the item off. The state is fixed when the menu is built,
    // which is why a new menu is made for each click.
    exportItem->setEnabled(!target || target->document());
    return menu;
}

std::shared_ptr<VTLTemplatePackDocument> VTLTemplateManagerWindowController::packForExport() const
{
    const auto item = m_list ? m_list->contextTargetItem() : nullptr;
    // Null when there is no target row or it lies in no pack; exportTemplatePack then returns
    // before showing a panel.
    return item ? item->templatePack() : nullptr;
}

void VTLTemplateManagerWindowController::showError(const QString& message, const QString& info)
{
    // One alert at a time: a new failure replaces the one still showing. open() does not wait for
    // an answer, so the import and export callbacks that call this go on at once.
    if (m_errorAlert)
        m_errorAlert->deleteLater();
    auto* box = new QMessageBox(QMessageBox::Warning, windowText(QStringLiteral("TemplateManagerWindowTitle")), message, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("templateManagerErrorAlert"));
    box->setInformativeText(info);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    m_errorAlert = box;
    box->open();
}

void VTLTemplateManagerWindowController::importTemplatePack(const QUrl& chosen)
{
    QUrl url = chosen;
    // A caller that passes a URL gets no panel. Cancelling the panel ends here, and importFinished
    // is not emitted.
    if (url.isEmpty()) {
        // A pack file is a package folder: chosen as a folder.
        QFileDialog dialog(this, windowText(QStringLiteral("ImportTemplatePackOpenPanelMessageText")));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setLabelText(QFileDialog::FileName, windowText(QStringLiteral("ImportTemplatePackOpenPanelNameFieldText")));
        dialog.setLabelText(QFileDialog::Accept, windowText(QStringLiteral("ImportTemplatePackOpenPanelPromptText")));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
            return;
        url = dialog.selectedUrls().first();
    }
    // The import may finish long after the window was destroyed, so both the queued start and the
    // callback test this pointer first.
    QPointer<VTLTemplateManagerWindowController> self(this);
    // After the panel has gone.
    QTimer::singleShot(0, this, [self, url] {
        if (!self)
            return;
        VTLTemplateManager::sharedManager().importTemplatePackFromURL(
            url, self, [self](const VTLTemplateManager::PackPtr& pack, const VTLError& error) {
                if (!self)
                    return;
                // The import's error names the file and the reason; a pack may come with one
                // (templates it holds that this version cannot read).
                if (!error.isNull())
                    self->showError(error.localizedDescription(), error.localizedFailureReason());
                if (pack) {
                    // followTree queues its refresh first, so the selection queued after it finds
                    // the new pack's node. The lambda holds the pack until then. importFinished
                    // below goes out before either of them has run.
                    self->followTree();
                    QTimer::singleShot(0, self, [self, pack] {
                        if (self && pack->templatePackHierarchyRoot())
                            self->selectHierarchyItemWithIdentifier(pack->templatePackHierarchyRoot()->identifier());
                    });
                }
                emit self->importFinished(error);
            });
    });
}

void VTLTemplateManagerWindowController::exportTemplatePack(const QUrl& chosen)
{
    // The pack is settled before the panel opens, so the panel can name it in its message and
    // suggest its title as the file name.
    const auto pack = packForExport();
    if (!pack)
        return;
    QUrl url = chosen;
    if (url.isEmpty()) {
        QFileDialog dialog(this, VTLLocalizedFormat(QStringLiteral("ExportTemplatePackSavePanelMessageFmt"), QStringLiteral("TemplatesLocalizable"),
                                                    {pack->title()}));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Added by the dialog when the name is typed without an extension.
        dialog.setDefaultSuffix(kVTLAppConstantsTemplatePackFileExtensionName);
        dialog.setNameFilter(QStringLiteral("*.") + kVTLAppConstantsTemplatePackFileExtensionName);
        dialog.setLabelText(QFileDialog::FileName, windowText(QStringLiteral("ExportTemplatePackSavePanelNameFieldText")));
        dialog.setLabelText(QFileDialog::Accept, windowText(QStringLiteral("ExportTemplatePackSavePanelPromptText")));
        dialog.selectFile(pack->title());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
            return;
        url = dialog.selectedUrls().first();
    }
    QPointer<VTLTemplateManagerWindowController> self(this);
    // The queued start does not keep the pack alive. If the pack is released before then, no
    // export begins and exportFinished is not emitted.
    std::weak_ptr<VTLTemplatePackDocument> weak = pack;
    QTimer::singleShot(0, this, [self, weak, url] {
        const auto held = weak.lock();
        if (!self || !held)
            return;
        // A second request while this pack is still being written is dropped without a message.
        if (held->isExporting())
            return;
        held->exportToURL(url, self, [self, url](const VTLError& error) {
            if (!self)
                return;
            // The pack's error names the pack and the file; the reason follows.
            if (!error.isNull())
                self->showError(error.localizedDescription().isEmpty() ? windowText(QStringLiteral("ExportTemplatePackFailedMessage"))
                                                                       : error.localizedDescription(),
                                error.localizedFailureReason());
            emit self->exportFinished(error);
        });
    });
}

// ---- The window

void VTLTemplateManagerWindowController::updatePinnedToFloatPref(bool pinned)
{
    // Stores what the pin button was set to; build reads the same key for the next window. The
    // forced pin over a full-screen project does not come through here, as build removes the
    // delegate for that moment.
    VTLUserDefaults::standardUserDefaults().setBool(pinned, kVTLPreferencesTemplatesCollectionViewPinnedToFloatKey);
}

void VTLTemplateManagerWindowController::closeEvent(QCloseEvent* event)
{
    // Closing is a point at which the packs are saved. The packs are written on workers, so the
    // window does not wait for them, and it stays in memory for the next showSharedWindow.
    VTLTemplateManager::sharedManager().saveTemplatesStateToPersistenceStoreInBackground();
    VTLIOs7StyleWindow::closeEvent(event);
}
