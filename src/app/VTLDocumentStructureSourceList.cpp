// The structure source list: set-up, binding to a project, the selection rules and the saved
// list state.
#include "app/VTLDocumentStructureSourceList.h"

#include "app/VTLMainWindowController.h"
#include "content/VTLArticle.h"
#include "content/VTLPage.h"
#include "content/VTLRessort.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLPasteboardTypes.h"
#include "foundation/VTLRunloop.h"
#include "model/VTLDocument.h"
#include "model/VTLPersistenceManager.h"
#include "ui/VTLButtonImages.h"
#include "ui/VTLViewEvents.h"

#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QMenu>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

// Shows a project's structure tree in an outline view whose model and selection model both come
// from one tree controller. Set-up wires views, menus and notifications once; binding then swaps
// in a project's root, drops what was kept for the previous project, restores the saved rows and
// registers a provider that writes them back. Selection changes made by the user or by code end in
// one handler, which trims mixed selections of the user and passes a single model to the main
// window. Restored selections are applied at a later turn of the run loop, and a generation count
// drops those scheduled before a rebind.
const QString kVTLMagazineSourceListUserDataIdentifier = QStringLiteral("uiSourceList.json");
const QString kVTLMagazineSourceListExpandedRowIdentifiersKey = QStringLiteral("expandedRowIdentifiers");
const QString kVTLMagazineSourceListSelectedRowIdentifiersKey = QStringLiteral("selectedRowIdentifiers");
const QString kVTLMagazineSourceListItemWasExpandedKey = QStringLiteral("__mag_item_was_expanded");
const QString kVTLMagazineSourceListThumbCollationIdentifier = QStringLiteral("magazine_source_list_thumb_collation");
const QString kVTLMagazineSourceListColumnIdentifier = QStringLiteral("sourceListColumn");

namespace {

// Saved state comes from the project package: bounded before it is walked.
constexpr int kSourceListStateMaximumBytes = 4 * 1024 * 1024;
// The limit holds for each saved list by itself, so the expanded and the selected rows may each
// reach it.
constexpr int kSourceListStateMaximumIdentifiers = 100000;

// Returns a reference to the static pointer, so the setter and the getter below share one slot. It
// is nullptr until a service is set.
VTLMagazineSourceListDropServices*& sourceListDropServices()
{
    static VTLMagazineSourceListDropServices* services = nullptr;
    return services;
}

// A value that is not an array gives an empty list, and entries that are not strings are skipped
// without counting towards the limit: ["a", 3, "b"] gives "a" and "b".
QStringList sourceListStringsOf(const QJsonValue& value)
{
    QStringList strings;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& entry : array) {
        if (strings.size() >= kSourceListStateMaximumIdentifiers)
            break;
        if (entry.isString())
            strings << entry.toString();
    }
    return strings;
}

} // namespace

void VTLMagazineSourceListInstallRowDelegate(VTLMagazineSourceListViewController* controller);

// Stores the bare pointer without taking ownership: the object has to outlive its use here, or be
// replaced by nullptr first.
void VTLMagazineSourceListSetDropServices(VTLMagazineSourceListDropServices* services)
{
    sourceListDropServices() = services;
}

VTLMagazineSourceListDropServices* VTLMagazineSourceListDropServicesInstance()
{
    return sourceListDropServices();
}

// ---------------------------------------------------------------------------------------------
// The outline view

VTLMagazineSourceListView::VTLMagazineSourceListView(QWidget* parent) : VTLSourceListHierarchyOutlineView(parent)
{
    setObjectName(kVTLMagazineSourceListColumnIdentifier);
    // Page rows are higher than the others.
    setUniformRowHeights(false);
    setIndentation(14);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
}

// Qt offers a key as ShortcutOverride before it looks for a matching shortcut. Accepting it here
// makes plain Backspace and Delete arrive in keyPressEvent() as ordinary keys, even when a menu
// action has the same key.
bool VTLMagazineSourceListView::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out so that Delete on the numeric pad counts as a plain key;
        // with Shift, Control or another modifier held the event goes to the base class.
        const Qt::KeyboardModifiers held = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete) && held == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    return VTLSourceListHierarchyOutlineView::event(event);
}

// Uses the same key test as event(), but leaves the keys to the base class while a row is being
// edited.
void VTLMagazineSourceListView::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) && held == Qt::NoModifier
        && state() != QAbstractItemView::EditingState) {
        event->accept();
        // Repeats of a held key are accepted yet emit nothing, so holding Delete down asks for one
        // deletion and does not run through the rows that get selected next.
        if (!event->isAutoRepeat())
            emit deleteKeyPressed();
        return;
    }
    VTLSourceListHierarchyOutlineView::keyPressEvent(event);
}

void VTLMagazineSourceListView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* shown = menuForPosition(event->pos());
    // With no menu to show, no aboutToHide will follow to reset the clicked row, so it is reset
    // here.
    if (!shown) {
        setClickedIndex({});
        return;
    }
    event->accept();
    // The same menu can be shown many times; the unique connection keeps one reset per closing. Qt
    // supports this for member functions but not for lambdas, which is why the reset is a method
    // of its own.
    connect(shown, &QMenu::aboutToHide, this, &VTLMagazineSourceListView::clearClickedIndexLater, Qt::UniqueConnection);
    shown->popup(event->globalPos());
}

// QMenu hides before it triggers the chosen action. Resetting the clicked row at once would take
// it from that action, so the reset waits for the next turn of the event loop; it is dropped if
// the view is destroyed before then.
void VTLMagazineSourceListView::clearClickedIndexLater()
{
    QTimer::singleShot(0, this, [this] { setClickedIndex({}); });
}

void VTLMagazineSourceListView::dragMoveEvent(QDragMoveEvent* event)
{
    // Stored before the base class handles the event, so that code called during that handling can
    // read the modifiers of this very move.
    m_dropModifiers = event->keyboardModifiers();
    VTLSourceListHierarchyOutlineView::dragMoveEvent(event);
}

void VTLMagazineSourceListView::dropEvent(QDropEvent* event)
{
    m_dropModifiers = event->keyboardModifiers();
    VTLSourceListHierarchyOutlineView::dropEvent(event);
    // Cleared after the drop has been handled, so the held keys of one drop do not carry over to
    // later work.
    m_dropModifiers = Qt::NoModifier;
}

// ---------------------------------------------------------------------------------------------
// Set-up

VTLMagazineSourceListViewController::VTLMagazineSourceListViewController(QObject* parent)
    : QObject(parent), m_treeController(std::make_unique<VTLTreeController>())
{
    setup();
}

// Undoes the links made by setup() and bindToDocument() while the members are still there. The
// view is deleted in the body because members, the tree controller among them, are destroyed after
// it: the outline goes before the model it shows.
VTLMagazineSourceListViewController::~VTLMagazineSourceListViewController()
{
    // Comes first: the notification blocks hold weak pointers to this token and return early once
    // it is gone.
    m_alive.reset();
    m_observers.clear();
    if (const auto document = m_document.lock())
        document->persistenceManager().deregisterObjectForUserDataWithIdentifier(kVTLMagazineSourceListUserDataIdentifier);
    // The root is released just when it still names this list's controller; one that another
    // controller has taken over keeps it.
    if (const auto root = std::dynamic_pointer_cast<VTLTreeModelObject>(document() ? document()->selectedStructureRoot() : nullptr))
        if (root->managingObjectController() == m_treeController.get())
            root->setManagingObjectController(nullptr);
    if (m_outlineView) {
        VTLResponderSetInjectedNextResponder(m_outlineView, nullptr);
        m_outlineView->setDragDelegate(nullptr);
        m_treeController->clearFlagsProvider(this);
    }
    delete m_view.data();
    delete m_contextMenu.data();
    delete m_additionContextMenu.data();
}

void VTLMagazineSourceListViewController::setup()
{
    m_listPageHeight = kListPageHeight;
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("VTLMagazineSourceListView"));
    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_outlineView = new VTLMagazineSourceListView(m_view);
    m_outlineView->setModel(m_treeController.get());
    // Has to follow setModel(), which gives a Qt item view a selection model of its own. With the
    // controller's model in place, clicks in the outline and selections set through the controller
    // share one state.
    m_outlineView->setSelectionModel(m_treeController->selectionModel());
    layout->addWidget(m_outlineView, 1);
    VTLMagazineSourceListInstallRowDelegate(this);

    // The bottom bar with the add button.
    auto* bottomBar = new QWidget(m_view);
    bottomBar->setObjectName(QStringLiteral("VTLMagazineSourceListBottomBarView"));
    bottomBar->setFixedHeight(kRowHeight + 4);
    auto* barLayout = new QHBoxLayout(bottomBar);
    barLayout->setContentsMargins(6, 2, 6, 2);
    m_addButton = new QToolButton(bottomBar);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setAutoRaise(true);
    m_addButton->setIcon(VTLButtonImages::simpleAddButtonImage(QSizeF(22, 22)));
    m_addButton->setFixedSize(22, 22);
    barLayout->addWidget(m_addButton);
    barLayout->addStretch(1);
    layout->addWidget(bottomBar);
    connect(m_addButton, &QToolButton::clicked, this, [this] { showAdditionContextMenu(); });

    // Menu and key actions sent to the outline reach the controller.
    VTLResponderSetInjectedNextResponder(m_outlineView, this);
    // propagateSelection() reads this switch too: while it is off, selection changes are not
    // passed to the main window.
    m_treeController->setSelectsInsertedObjects(true);
    // The flags are worked out by a block on request, so a row's editability follows
    // shouldEditNode() at that time. The double click and edit key triggers of the outline open an
    // editor just on rows with the editable flag. The last argument is the key by which the
    // destructor removes the block.
    m_treeController->setFlagsProvider(
        [this](const VTLTreeNode* node) {
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
            if (shouldEditNode(node))
                flags |= Qt::ItemIsEditable;
            return flags;
        },
        this);
    buildMenus();
    m_outlineView->setMenu(m_contextMenu);
    m_outlineView->setDragDelegate(this);
    connect(m_outlineView, &VTLMagazineSourceListView::deleteKeyPressed, this, [this] { deleteSelectedObjects(); });
    connect(m_treeController->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &VTLMagazineSourceListViewController::selectionDidChange);

    // Thumbnail renderings wait while the list scrolls; rows scrolled into view may want theirs.
    m_thumbIdleTimer = new QTimer(this);
    m_thumbIdleTimer->setSingleShot(true);
    m_thumbIdleTimer->setInterval(kThumbnailIdleDelay);
    connect(m_thumbIdleTimer, &QTimer::timeout, this, &VTLMagazineSourceListViewController::continueThumbnailWork);
    // Each scroll step restarts the single-shot timer, so the work goes on once the list has been
    // still for the whole delay. The timer is not started when it is idle and no thumbnail is
    // wanted or queued.
    connect(m_outlineView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_thumbIdleTimer->isActive() || !m_wantedThumbs.isEmpty() || !m_thumbQueue.empty())
            m_thumbIdleTimer->start();
    });

    // Thumbnails follow the elements of the pages.
    auto& center = VTLNotificationCenter::defaultCenter();
    // The blocks below capture this weak copy beside the bare "this" and test it before they touch
    // a member.
    std::weak_ptr<char> alive = m_alive;
    m_observers.push_back(center.addObserver(VTLPageElementsDidChangeNotification, nullptr, [this, alive](const VTLNotification& n) {
        if (alive.expired() || !isOwnDocument(n.userInfo.value(VTLPageElementsDidChangeNotificationDocumentKey)))
            return;
        cascadeThumbnailUpdatesForPage(
            std::dynamic_pointer_cast<VTLModelObject>(VTLObjectFromVariant(n.userInfo.value(VTLPageElementsDidChangeNotificationContainerKey))),
            true);
    }));
    // A new subarticle box also reloads the row of its owner; after that it takes the same path as
    // other elements.
    m_observers.push_back(center.addObserver(VTLDidAddContentElementNotification, nullptr, [this, alive](const VTLNotification& n) {
        if (alive.expired())
            return;
        const QVariant documentValue = n.userInfo.value(VTLDidAddContentElementNotificationDocumentKey);
        const auto owner = std::dynamic_pointer_cast<VTLModelObject>(VTLObjectFromVariant(n.userInfo.value(VTLDidAddContentElementNotificationOwnerKey)));
        const auto* element = static_cast<const VTLModelObject*>(n.object);
        if (element && isOwnDocument(documentValue) && element->isKindOf(QStringLiteral("VTLContentSubarticleBox")))
            reloadOutlineViewForRepresentedObject(owner);
        handlePageElementAddedOrRemoved(owner, documentValue);
    }));
    m_observers.push_back(center.addObserver(VTLDidRemoveContentElementNotification, nullptr, [this, alive](const VTLNotification& n) {
        if (alive.expired())
            return;
        handlePageElementAddedOrRemoved(
            std::dynamic_pointer_cast<VTLModelObject>(VTLObjectFromVariant(n.userInfo.value(VTLDidRemoveContentElementNotificationOwnerKey))),
            n.userInfo.value(VTLDidRemoveContentElementNotificationDocumentKey));
    }));
    m_observers.push_back(center.addObserver(VTLDocumentDidChangePageTypeNotification, nullptr, [this, alive](const VTLNotification& n) {
        if (alive.expired())
            return;
        const auto document = m_document.lock();
        // The sender is compared by address with the bound project, so a change in another open
        // project, or a notification without a sender, is ignored.
        if (document && n.object && n.object == static_cast<const void*>(document.get()))
            updateAfterPageTypeChange();
    }));
}

QWidget* VTLMagazineSourceListViewController::paneView() const
{
    return m_view.data();
}

// Gives false while no project is bound, so an empty value in a notification never matches an
// empty binding.
bool VTLMagazineSourceListViewController::isOwnDocument(const QVariant& value) const
{
    const auto document = m_document.lock();
    if (!document)
        return false;
    const auto posted = std::dynamic_pointer_cast<VTLDocument>(VTLObjectFromVariant(value));
    return posted && posted == document;
}

// ---------------------------------------------------------------------------------------------
// Binding

void VTLMagazineSourceListViewController::bindToDocument(const std::shared_ptr<VTLDocument>& document)
{
    // Has to happen before m_document is replaced: afterwards the previous project could no longer
    // be reached, and it would go on asking this list for its state.
    if (const auto previous = m_document.lock())
        previous->persistenceManager().deregisterObjectForUserDataWithIdentifier(kVTLMagazineSourceListUserDataIdentifier);
    m_document = document;
    observeTitlesOfDocument(document);
    // The thumbnail stores, queues and counts belong to the pages of the previous project, so they
    // are emptied before the new root brings in its rows.
    m_thumbs.clear();
    m_scaledThumbs.clear();
    m_blankThumbs.clear();
    m_wantedThumbs.clear();
    m_thumbQueue.clear();
    m_queuedThumbs.clear();
    m_cascadeCounts.clear();
    ++m_bindGeneration;
    // Makes selections still waiting from the previous binding void. It has to precede the
    // configure calls below, which schedule new ones under the raised number.
    ++m_scheduledSelectionGeneration;
    const auto root = std::dynamic_pointer_cast<VTLTreeModelObject>(document ? document->selectedStructureRoot() : nullptr);
    // Also runs without a project: the controller then gets a null root, and binding ends after
    // this.
    m_treeController->setContentOwner(root);
    // Undo and redo of structure changes go through the list's controller, so rows follow.
    if (root)
        root->setManagingObjectController(m_treeController.get());
    if (!document)
        return;

    // A null array means that nothing was saved and leads to the default state. An empty but
    // non-null one counts as saved: it does not parse as an object, so the rows stay as binding
    // left them.
    const QByteArray data = document->loadUserDataWithIdentifier(kVTLMagazineSourceListUserDataIdentifier);
    if (!data.isNull())
        configureWithUserData(data);
    else
        configureForLoadingWithoutUserData();

    startThumbnailsForAllPages();

    // The block may outlive the controller, so it holds a weak token and a guarded pointer and
    // answers with an empty array once either is gone.
    std::weak_ptr<char> alive = m_userDataOwner;
    QPointer<VTLMagazineSourceListViewController> self(this);
    document->persistenceManager().registerObjectForUserData(
        m_userDataOwner,
        [self, alive](const QString& identifier) {
            return self && !alive.expired() ? self->provideProjectUserDataForKey(identifier) : QByteArray();
        },
        kVTLMagazineSourceListUserDataIdentifier);
}

// ---------------------------------------------------------------------------------------------
// Selection

VTLTreeNode* VTLMagazineSourceListViewController::selectedNode() const
{
    // The current row may be unselected, for instance after a Control click took it out of the
    // selection; then the first selected row is used instead.
    const QModelIndex current = m_treeController->selectionModel()->currentIndex();
    if (current.isValid() && m_treeController->selectionModel()->isSelected(current))
        return m_treeController->nodeForIndex(current);
    const QList<VTLTreeNode*> nodes = m_treeController->selectedNodes();
    return nodes.isEmpty() ? nullptr : nodes.first();
}

VTLTreeNode* VTLMagazineSourceListViewController::lastSelectedNode() const
{
    const QList<VTLTreeNode*> nodes = m_treeController->selectedNodes();
    return nodes.isEmpty() ? nullptr : nodes.last();
}

VTLModelObjectPtr VTLMagazineSourceListViewController::selectedObject() const
{
    VTLTreeNode* node = selectedNode();
    return node ? node->representedObject() : nullptr;
}

void VTLMagazineSourceListViewController::setSourceListSelectedIndexPath(const VTLIndexPath& path)
{
    setSourceListSelectedIndexPaths({path});
}

// Selects rows for code rather than for the user. The anchor is cleared and the flag keeps
// selectionDidChange() from setting a new one or filtering by class, but the change is still
// passed on. With several rows the main window therefore gets nullptr as the model.
void VTLMagazineSourceListViewController::setSourceListSelectedIndexPaths(const QList<VTLIndexPath>& paths)
{
    m_firstSelectedObject.reset();
    // Rows inside collapsed parents are shown first, so the selection can be seen.
    for (const VTLIndexPath& path : paths)
        if (VTLTreeNode* node = m_treeController->nodeAtIndexPath(path))
            for (VTLTreeNode* parent = node->parentNode(); parent && parent->representedObject(); parent = parent->parentNode())
                m_outlineView->setItemExpanded(parent, true);
    // The earlier value is put back instead of false, so a nested call does not end the in-code
    // state of the outer one.
    const bool wasInCode = m_settingSelectionInCode;
    m_settingSelectionInCode = true;
    m_treeController->setSelectionIndexPaths(paths);
    m_settingSelectionInCode = wasInCode;
    if (const QModelIndex current = m_treeController->selectionModel()->currentIndex(); current.isValid())
        m_outlineView->scrollTo(current);
}

// Keeps the selection as it is when the model is already among several selected rows, compared by
// identifier. Otherwise the row is looked up by the object itself, and nothing changes if it has
// none.
void VTLMagazineSourceListViewController::ensureSelectedObjectRepresentsModel(const VTLModelObjectPtr& model)
{
    if (!model)
        return;
    for (const VTLModelObjectPtr& selected : m_treeController->selectedObjects())
        if (selected && selected->identifier() == model->identifier())
            return;
    if (VTLTreeNode* node = m_treeController->firstNodeForRepresentedObject(model.get()))
        setSourceListSelectedIndexPath(node->indexPath());
}

// Models that are null or have no row are left out; when none remains, the present selection stays
// rather than being emptied.
void VTLMagazineSourceListViewController::selectDocumentStructureModels(const QList<VTLModelObjectPtr>& models)
{
    QList<VTLIndexPath> paths;
    for (const VTLModelObjectPtr& model : models)
        if (VTLTreeNode* node = model ? m_treeController->firstNodeForRepresentedObject(model.get()) : nullptr)
            paths << node->indexPath();
    if (!paths.isEmpty())
        setSourceListSelectedIndexPaths(paths);
}

void VTLMagazineSourceListViewController::selectionDidChange(const QItemSelection&, const QItemSelection&)
{
    // The deselection below emits selectionChanged again and comes back here. Returning at once
    // keeps the half-filtered state from the main window; the outer call passes on the final one.
    if (m_filteringSelection)
        return;
    const QList<VTLTreeNode*> nodes = m_treeController->selectedNodes();
    if (!m_settingSelectionInCode) {
        // The user's selection: one row sets the anchor; more rows keep to the anchor's class.
        if (nodes.size() == 1) {
            m_firstSelectedObject = nodes.first()->representedObject();
        } else if (nodes.size() > 1) {
            // The anchor is held weakly and is also cleared by selections in code, so an extension
            // by the user may find none; the first selected row then takes its place.
            if (!m_firstSelectedObject.lock())
                m_firstSelectedObject = nodes.first()->representedObject();
            const VTLModelObjectPtr anchor = m_firstSelectedObject.lock();
            QItemSelection refused;
            for (VTLTreeNode* node : nodes) {
                const VTLModelObjectPtr object = node->representedObject();
                // The question is put to each row's object with the anchor's class, so the anchor
                // decides what may stay whatever the order of the rows.
                if (anchor && object && !object->isKindOf(anchor->keyValueClass())) {
                    const QModelIndex index = m_treeController->indexForNode(node);
                    // Refused rows are gathered first and deselected in one step, which gives one
                    // nested signal instead of one for each row.
                    refused.select(index, index);
                }
            }
            if (!refused.isEmpty()) {
                m_filteringSelection = true;
                m_treeController->selectionModel()->select(refused, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
                m_filteringSelection = false;
            }
        }
    }
    propagateSelection();
}

void VTLMagazineSourceListViewController::propagateSelection()
{
    if (!m_treeController->selectsInsertedObjects() || !m_mainWindowController)
        return;
    const QList<VTLModelObjectPtr> selected = m_treeController->selectedObjects();
    // With one row its object is passed. With none or several it is the anchor: rows added to a
    // first selected page leave that page shown, and a selection the user empties passes the
    // anchor again while its object lives.
    const VTLModelObjectPtr model = selected.size() == 1 ? selected.first() : m_firstSelectedObject.lock();
    m_mainWindowController->updateViewsForSelectionOfStructureModel(model, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Saved list state

QStringList VTLMagazineSourceListViewController::expandedRowIdentifiers() const
{
    QStringList identifiers;
    // indexBelow() steps through the rows as displayed, so an expanded row hidden inside a
    // collapsed parent is not recorded.
    for (QModelIndex index = m_treeController->index(0, 0); index.isValid(); index = m_outlineView->indexBelow(index)) {
        if (!m_outlineView->isExpanded(index))
            continue;
        if (const VTLTreeNode* node = m_treeController->nodeForIndex(index); node && node->representedObject())
            identifiers << node->representedObject()->identifier();
    }
    return identifiers;
}

// Called through the block registered in bindToDocument(). With row "a" expanded and "b" selected
// it gives {"expandedRowIdentifiers":["a"],"selectedRowIdentifiers":["b"]}; another identifier
// gets an empty array.
QByteArray VTLMagazineSourceListViewController::provideProjectUserDataForKey(const QString& identifier) const
{
    if (identifier != kVTLMagazineSourceListUserDataIdentifier)
        return {};
    QStringList selected;
    for (const VTLModelObjectPtr& object : m_treeController->selectedObjects())
        if (object)
            selected << object->identifier();
    const QJsonObject state{{kVTLMagazineSourceListExpandedRowIdentifiersKey, QJsonArray::fromStringList(expandedRowIdentifiers())},
                            {kVTLMagazineSourceListSelectedRowIdentifiersKey, QJsonArray::fromStringList(selected)}};
    return QJsonDocument(state).toJson(QJsonDocument::Compact);
}

// Data that is too large or is not a JSON object is ignored, without falling back to the default
// state.
void VTLMagazineSourceListViewController::configureWithUserData(const QByteArray& data)
{
    if (data.size() > kSourceListStateMaximumBytes)
        return;
    const QJsonDocument json = QJsonDocument::fromJson(data);
    if (!json.isObject())
        return;
    const QJsonObject state = json.object();
    QStringList wanted = sourceListStringsOf(state.value(kVTLMagazineSourceListExpandedRowIdentifiersKey));
    // As a set, identifiers saved twice count once, and those without a row simply stay in it.
    QSet<QString> pending(wanted.begin(), wanted.end());
    // Passes from the top: a row nested in a saved row appears once its parent is expanded.
    while (!pending.isEmpty()) {
        bool expandedAny = false;
        for (QModelIndex index = m_treeController->index(0, 0); index.isValid(); index = m_outlineView->indexBelow(index)) {
            const VTLTreeNode* node = m_treeController->nodeForIndex(index);
            const QString identifier = node && node->representedObject() ? node->representedObject()->identifier() : QString();
            // remove() is true just when the identifier was still pending, so each is used once:
            // an object with two rows has the first one expanded.
            if (!identifier.isEmpty() && pending.remove(identifier)) {
                m_outlineView->setExpanded(index, true);
                expandedAny = true;
            }
        }
        // A pass that finds nothing cannot bring up further rows, so the loop ends even though
        // identifiers of deleted objects are still pending.
        if (!expandedAny)
            break;
    }
    const QStringList selected = sourceListStringsOf(state.value(kVTLMagazineSourceListSelectedRowIdentifiersKey));
    if (!selected.isEmpty())
        applySavedSelection(selected);
}

void VTLMagazineSourceListViewController::applySavedSelection(const QStringList& identifiers)
{
    const QSet<QString> wanted(identifiers.begin(), identifiers.end());
    QList<VTLIndexPath> paths;
    // Walks the tree nodes instead of the displayed rows, so saved rows inside collapsed parents
    // are found too; they are opened when the selection is applied.
    m_treeController->arrangedObjects()->performOnNodesWithRecursion(true, [&](VTLTreeNode* node) {
        if (node->representedObject() && wanted.contains(node->representedObject()->identifier()) && !paths.contains(node->indexPath()))
            paths << node->indexPath();
    });
    if (!paths.isEmpty())
        scheduleSelectionOfIndexPaths(paths);
}

void VTLMagazineSourceListViewController::scheduleSelectionOfIndexPaths(const QList<VTLIndexPath>& paths)
{
    QPointer<VTLMagazineSourceListViewController> self(this);
    // Index paths are mere positions and would point to other objects after a rebind. If 4 is
    // noted here and bindToDocument() raises the count to 5, the block finds 5 and selects
    // nothing.
    const quint64 generation = m_scheduledSelectionGeneration;
    VTLRunloopScheduleBlockBeforeNextRunloopIteration([self, paths, generation] {
        if (!self || self->m_scheduledSelectionGeneration != generation)
            return;
        // A project closed before the loop waited keeps no selection: it would make a page of the
        // closed project active again.
        const auto document = self->m_document.lock();
        if (!document || document->isClosed())
            return;
        self->setSourceListSelectedIndexPaths(paths);
    });
}

void VTLMagazineSourceListViewController::expandNodeWithChildren(VTLTreeNode* node, bool expand)
{
    if (!node)
        return;
    node->performOnNodesWithRecursion(true, [this, expand](VTLTreeNode* each) {
        // Nodes without children have nothing to open, and one without a represented object, such
        // as the hidden root, has no row.
        if (each->representedObject() && each->childCount() > 0)
            m_outlineView->setItemExpanded(each, expand);
    });
}

// The default state: each top row is opened with its whole branch and the first top row, path {0},
// is selected. An empty structure schedules no selection.
void VTLMagazineSourceListViewController::configureForLoadingWithoutUserData()
{
    VTLTreeNode* root = m_treeController->arrangedObjects();
    for (VTLTreeNode* top : root->childNodes())
        expandNodeWithChildren(top, true);
    if (root->childCount() > 0)
        scheduleSelectionOfIndexPaths({VTLIndexPath{0}});
}
