/*
 * Runs a tree of template packs, asset collections and folders: it builds the context menus,
 * enables and performs their actions, and adds and deletes items under its own rules. A command
 * enters at performAction, which chooses the add, delete, paste or export path. Adds and deletes
 * go through recordInTreeHistory, so the base controller's edits are made while the tree's own
 * change stream is the current one. The pack insertion flag, set just around an add, decides
 * whether the new item is a pack root or a folder, and a new pack root gets its pack document once
 * it is in the tree. Changes to templates and memberships arrive as notifications and refresh the
 * grid later, from the event loop.
 */
#include "templates/VTLTemplatesSourceList.h"

#include "foundation/VTLNotifications.h"
#include "foundation/VTLPasteboardTypes.h"
#include "foundation/VTLResources.h"
#include "model/VTLChangeStream.h"
#include "templates/VTLTemplateManager.h"
#include "templates/VTLTemplatePackDocument.h"
#include "templates/VTLTemplatePackMetadata.h"
#include "templates/VTLTemplatePage.h"
#include "templates/VTLTemplateSourceListHierarchyItem.h"
#include "ui/VTLMenu.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

namespace {

QString listText(const QString& key)
{
    return VTLLocalizedString(key, QStringLiteral("TemplatesLocalizable"));
}

// Gives null both for a null node and for a node that represents some other type, so callers need
// a single check. The raw pointer does not keep the item alive; use it within the call and do not
// store it.
VTLTemplateSourceListHierarchyItem* listItemOf(const VTLTreeNode* node)
{
    return node ? dynamic_cast<VTLTemplateSourceListHierarchyItem*>(node->representedObject().get()) : nullptr;
}

// The trailing colon is part of each name. The same strings go into the menu entries and are
// compared in handlesAction, validateAction and performAction, so a new action has to be added in
// each place that should know it.
const QString kAddPackAction = QStringLiteral("addTemplatePackFromContextMenu:");
const QString kAddFolderAction = QStringLiteral("addFolderFromContextMenu:");
const QString kAddNestedFolderAction = QStringLiteral("addFolderAlwaysNestedFromContextMenu:");
const QString kAddUnnestedFolderAction = QStringLiteral("addFolderNeverNestedFromContextMenu:");
const QString kExportAction = QStringLiteral("exportTemplatePack:");
const QString kDeleteFromMenuAction = QStringLiteral("deleteItemFromContextMenu:");
const QString kRemoveAction = QStringLiteral("removeHierarchyItem:");
const QString kDeleteAction = QStringLiteral("delete:");
const QString kPasteAction = QStringLiteral("paste:");
const QString kCopyAction = QStringLiteral("copy:");

// Names the open undo step after the kind of item it adds or deletes: a template pack or an asset
// folder (other items keep the step's own name).
void labelUndoStepForItem(const VTLModelObjectPtr& object, const QString& packLabelKey, const QString& assetFolderLabelKey)
{
    const auto item = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(object);
    // The label goes to whichever stream is current now, so this has to run while
    // recordInTreeHistory still holds the tree's stream. With no current stream there is no step
    // to name and nothing happens.
    const std::shared_ptr<VTLChangeStream> stream = VTLChangeStream::currentChangeStream();
    if (!item || !stream)
        return;
    if (item->isTemplatePackRoot())
        stream->updateDefaultActionWithLabel(listText(packLabelKey));
    else if (item->representsAssets())
        stream->updateDefaultActionWithLabel(listText(assetFolderLabelKey));
}

} // namespace

bool VTLTemplatesItemIsPackRoot(const VTLTemplateSourceListHierarchyItem* item)
{
    if (!item || !item->isTemplatePackRoot())
        return false;
    // The parent has to be the manager's root, so a pack root item that is not yet inserted, and
    // so has no parent, answers false.
    const auto parent = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(item->parentObject());
    return parent && parent->isTemplateManagerRoot();
}

bool VTLTemplatesItemIsAssetCollectionRoot(const VTLTemplateSourceListHierarchyItem* item)
{
    if (!item || !item->representsAssets())
        return false;
    // A folder inside the collection represents assets as well, but so does its parent, which
    // rules it out. An item without a parent counts as a root.
    const auto parent = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(item->parentObject());
    return !parent || !parent->representsAssets();
}

VTLTemplatesSourceListViewController::VTLTemplatesSourceListViewController(QObject* parent)
    : VTLSourceListHierarchyItemOutlineViewController(parent)
{
    // Templates and folder memberships change from anywhere (and packs register from the store's
    // queue): the grid follows on the main thread.
    QPointer<VTLTemplatesSourceListViewController> self(this);
    for (const QString& name : {VTLTemplatePackDidAddTemplateNotification, VTLTemplatePackDidRemoveTemplateNotification,
                                VTLAssetCollectionDidAddAssetNotification, VTLAssetCollectionDidRemoveAssetNotification,
                                VTLSourceListHierarchyItemDidAddRepresentedIdentifierNotification,
                                VTLSourceListHierarchyItemDidRemoveRepresentedIdentifierNotification})
        m_tokens.push_back(VTLNotificationCenter::defaultCenter().addObserver(name, nullptr, [self](const VTLNotification&) {
            // Queued on the application object, so the refresh runs in the main thread's event
            // loop whichever thread posted the notification, and after the code that posted it has
            // moved on. The controller may be destroyed in between, which is why the guarded
            // pointer is tested inside the queued call and not before it.
            QMetaObject::invokeMethod(qApp, [self] {
                if (!self)
                    return;
                // The content is renewed before the signal, so listeners already find the new
                // state.
                self->updateArrayControllerContentForSelectedItems();
                emit self->folderContentChanged();
            }, Qt::QueuedConnection);
        }));
}

VTLTemplatesSourceListViewController::~VTLTemplatesSourceListViewController() = default;

void VTLTemplatesSourceListViewController::recordInTreeHistory(const std::function<void()>& change) const
{
    // The shared pointer keeps the stream alive for the whole change. If the stream was never set
    // or is gone, the change still runs, only without making a stream current. Calls can nest, as
    // when an add wrapped by addWithPositioning reaches addItem, so each lock needs its own
    // unlock.
    const std::shared_ptr<VTLChangeStream> stream = m_stream.lock();
    if (stream)
        VTLChangeStream::lockCurrentChangeStream(stream);
    change();
    if (stream)
        VTLChangeStream::unlockCurrentChangeStream();
}

// ---- Selection

bool VTLTemplatesSourceListViewController::selectedItemSatisfies(
    const std::function<bool(const VTLTemplateSourceListHierarchyItem&)>& test) const
{
    // Only the first selected item is tested. No outline, no selection or an item of another type
    // gives false, so the test function is called with a real item.
    VTLSourceListHierarchyOutlineView* outline = outlineView();
    const QList<VTLTreeNode*> selected = outline ? outline->selectedItems() : QList<VTLTreeNode*>();
    const VTLTemplateSourceListHierarchyItem* item = selected.isEmpty() ? nullptr : listItemOf(selected.first());
    return item && test(*item);
}

bool VTLTemplatesSourceListViewController::isTemplatePackRootSelected() const
{
    return selectedItemSatisfies([](const VTLTemplateSourceListHierarchyItem& item) { return VTLTemplatesItemIsPackRoot(&item); });
}

bool VTLTemplatesSourceListViewController::isAssetCollectionRootSelected() const
{
    return selectedItemSatisfies([](const VTLTemplateSourceListHierarchyItem& item) { return VTLTemplatesItemIsAssetCollectionRoot(&item); });
}

bool VTLTemplatesSourceListViewController::isFolderSelected() const
{
    return selectedItemSatisfies([](const VTLTemplateSourceListHierarchyItem& item) {
        // Judges by the parent alone: whatever sits directly under a pack root passes, while an
        // asset folder one level further down, inside an asset collection, does not. The temporary
        // shared pointer lives until the end of the full expression, so the raw pointer stays
        // valid during the call.
        return VTLTemplatesItemIsPackRoot(std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(item.parentObject()).get());
    });
}

std::shared_ptr<VTLTemplateSourceListHierarchyItem> VTLTemplatesSourceListViewController::contextTargetItem() const
{
    VTLSourceListHierarchyOutlineView* outline = outlineView();
    if (!outline)
        return nullptr;
    VTLTreeNode* node = outline->clickedItem();
    // The selection is consulted only when no row was clicked. A clicked row that holds some other
    // type gives null and does not fall back to the selection.
    if (!node) {
        const QList<VTLTreeNode*> selected = outline->selectedItems();
        node = selected.isEmpty() ? nullptr : selected.first();
    }
    return node ? std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(node->representedObject()) : nullptr;
}

void VTLTemplatesSourceListViewController::selectItem(const VTLModelObjectPtr& item)
{
    if (!treeController() || !item)
        return;
    // An item that has no node in the tree leaves the selection as it is.
    if (VTLTreeNode* node = treeController()->firstNodeForRepresentedObject(item.get()))
        treeController()->setSelectionIndexPath(node->indexPath());
}

void VTLTemplatesSourceListViewController::handleSelectionOfItemsInOutlineView(const std::optional<ItemList>& selectedObjects)
{
    // A missing selection counts as an empty list here, while the base still receives the optional
    // as it came. The grid's content is set first, so it is up to date when the base reacts.
    updateArrayControllerContentForSelectedItems(selectedObjects.value_or(ItemList()));
    VTLSourceListHierarchyItemOutlineViewController::handleSelectionOfItemsInOutlineView(selectedObjects);
}

// ---- New items

quint64 VTLTemplatesSourceListViewController::allowedNestingDepthBelowItem(VTLTreeNode* node) const
{
    // The result is how many levels may still go below the item. A pack or an asset collection
    // gives 1, so it takes a folder; that folder has the user folder role, gives 0 and takes
    // nothing further. Other template items give 2, room for a pack and a folder in it. A node
    // without a template item gives 0.
    const VTLTemplateSourceListHierarchyItem* item = listItemOf(node);
    if (!item || item->role() == VTLSourceListHierarchyItem::UserFolderRole)
        return 0;
    if (item->isTemplatePackRoot() || item->isAssetCollection())
        return 1;
    return 2;
}

VTLModelObjectPtr VTLTemplatesSourceListViewController::newItemForInsertion()
{
    // Only the tree item is made here. The pack document behind a pack root follows in
    // outlineControllerDidAddHierarchyItem, after insertion. The flag must therefore still be set
    // when this hook is called.
    if (m_packInsertionMode)
        return VTLTemplateSourceListHierarchyItem::createItem(VTLSourceListHierarchyItem::SpecialRole, kVTLTemplateItemPackRootSubRole,
                                                              listText(QStringLiteral("Untitled template pack")));
    return VTLTemplateSourceListHierarchyItem::createItem(VTLSourceListHierarchyItem::UserFolderRole, 0,
                                                          listText(QStringLiteral("Untitled templates folder")));
}

void VTLTemplatesSourceListViewController::addItem(const VTLModelObjectPtr& item, const VTLIndexPath& path)
{
    // The label comes after the base's add, when the step it names is open, and inside the same
    // recorded change, so that it lands in the tree's history.
    recordInTreeHistory([&] {
        VTLSourceListHierarchyItemOutlineViewController::addItem(item, path);
        labelUndoStepForItem(item, QStringLiteral("UndoAddTemplatePackLabel"), QStringLiteral("UndoAddAssetFolderLabel"));
    });
}

void VTLTemplatesSourceListViewController::outlineControllerDidAddHierarchyItem(const VTLModelObjectPtr& object, const VTLIndexPath&)
{
    const auto item = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(object);
    // The pack root test looks at the parent, so the item must already be in the tree. It also
    // fails for a null item, which makes the second test safe to evaluate. An item that already
    // has a pack is left alone, so it never gets a second one.
    if (!VTLTemplatesItemIsPackRoot(item.get()) || item->templatePack())
        return;
    // A new pack root becomes a new pack: registered (and stored) with the item as its tree.
    const auto pack = VTLTemplatePackDocument::createNew();
    // A blank name leaves the title that the new pack came with.
    if (!item->name().trimmed().isEmpty())
        pack->metadata()->setTitle(item->name());
    // Title and root are set before registration, so the manager receives a pack that is already
    // complete.
    pack->setTemplatePackHierarchyRoot(item);
    VTLTemplateManager::sharedManager().registerTemplatePack(pack);
}

void VTLTemplatesSourceListViewController::outlineControllerDidDeleteHierarchyItem(const VTLModelObjectPtr& object, const VTLIndexPath&)
{
    // Nothing is deleted here, only the step is named. That works because
    // deleteItemsFollowingRules runs the base's deletion inside recordInTreeHistory, which keeps
    // the tree's stream current.
    labelUndoStepForItem(object, QStringLiteral("UndoDeleteTemplatePackLabel"), QStringLiteral("UndoDeleteAssetFolderLabel"));
}

void VTLTemplatesSourceListViewController::addWithPositioning(quint64 positioning, bool packMode)
{
    // Both settings are undone right after the add, so the add has to finish within the recorded
    // change. The positioning gets its former value back, whereas the pack mode ends as false
    // whatever it was before.
    const quint64 before = userAddedItemPositioningBehavior();
    setUserAddedItemPositioningBehavior(positioning);
    m_packInsertionMode = packMode;
    recordInTreeHistory([&] { addItemFromContextMenu(); });
    m_packInsertionMode = false;
    setUserAddedItemPositioningBehavior(before);
}

void VTLTemplatesSourceListViewController::addTemplatePackFromContextMenu()
{
    VTLSourceListHierarchyOutlineView* outline = outlineView();
    VTLTreeController* tree = treeController();
    if (!tree)
        return;
    VTLTreeNode* clicked = outline ? outline->clickedItem() : nullptr;
    // A new pack goes at the end of the top level, or right after the clicked pack: never inside.
    if (!clicked || !VTLTemplatesItemIsPackRoot(listItemOf(clicked))) {
        // A click on a folder or an asset collection ends up here too. The path holds a single
        // index, the number of top-level nodes: with 3 of them the pack goes to index 3, after the
        // last. The item is created while the flag is on, and addItem records the change itself,
        // so no further wrapper is needed.
        m_packInsertionMode = true;
        addItem(newItemForInsertion(), {tree->arrangedObjects()->childCount()});
        m_packInsertionMode = false;
        return;
    }
    addWithPositioning(kVTLSourceListNeverNestAddedItems, true);
}

void VTLTemplatesSourceListViewController::addFolderFromContextMenu()
{
    addWithPositioning(kVTLSourceListNestAddedItemsWhenExpanded, false);
}

void VTLTemplatesSourceListViewController::addFolderAlwaysNestedFromContextMenu()
{
    // Serves two menu entries: a new folder on a pack and a new asset folder on an asset
    // collection. The clicked row, not the action, makes the difference.
    addWithPositioning(kVTLSourceListAlwaysNestAddedItems, false);
}

void VTLTemplatesSourceListViewController::addFolderNeverNestedFromContextMenu()
{
    // Offered on an asset collection, where a new template folder has to land beside the
    // collection and not in it.
    addWithPositioning(kVTLSourceListNeverNestAddedItems, false);
}

// ---- Deleting

QMessageBox* VTLTemplatesSourceListViewController::alert() const
{
    // Null again once the box is gone, because the guarded pointer clears itself when its object
    // is deleted.
    return m_alert.data();
}

void VTLTemplatesSourceListViewController::showAlert(QMessageBox* box)
{
    // At most one box is tracked, so an earlier one gives way. Deferred deletion lets a box that
    // is still handling an event finish first.
    if (m_alert)
        m_alert->deleteLater();
    m_alert = box;
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Window modality needs a parent window to block; without one the box blocks the whole
    // application.
    box->setWindowModality(box->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    // Returns at once, without waiting for the answer. Whatever depends on the user's choice has
    // to hang on the box's signals.
    box->open();
}

void VTLTemplatesSourceListViewController::deleteItemsFollowingRules(const QList<VTLIndexPath>& paths)
{
    VTLTreeController* tree = treeController();
    if (!tree || paths.isEmpty()) {
        QApplication::beep();
        return;
    }
    // Paths that lead to no node are skipped; the request is refused only when none is left.
    ItemList items;
    for (const VTLIndexPath& path : paths)
        if (VTLTreeNode* node = tree->nodeAtIndexPath(path))
            items << node->representedObject();
    if (items.isEmpty()) {
        QApplication::beep();
        return;
    }
    QWidget* window = view() ? view()->window() : nullptr;
    // The default pack stays: templates made without a chosen pack land there.
    for (const VTLModelObjectPtr& object : std::as_const(items)) {
        const auto item = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(object);
        // A single default pack among the items stops the whole request. This runs before
        // canDeleteItems, so the user gets an explanation and not just a beep.
        if (item && item->isTemplatePackRoot() && VTLTemplateManager::sharedManager().isDefaultTemplatePack(item->templatePack())) {
            auto* box = new QMessageBox(QMessageBox::Warning, listText(QStringLiteral("TemplateManagerWindowTitle")),
                                        listText(QStringLiteral("DeleteImpossibleInfoText")), QMessageBox::NoButton, window);
            box->setObjectName(QStringLiteral("templatePackDeleteImpossibleAlert"));
            box->addButton(listText(QStringLiteral("DeleteTemplatePackConfirmDialogOKButtonText")), QMessageBox::AcceptRole);
            showAlert(box);
            return;
        }
    }
    if (!canDeleteItems(items)) {
        QApplication::beep();
        return;
    }
    const auto first = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(items.first());
    if (!first || !first->isTemplatePackRoot()) {
        // The paths can be used as they came, since nothing has changed the tree since they were
        // looked up.
        recordInTreeHistory([&] { deleteItemsAtIndexPaths(paths); });
        return;
    }
    // A pack and its templates go only once the user says so.
    const int count = first->representedObjects().value_or(ItemList()).size();
    QString message;
    // Zero, one and more each have their own text, and only the last takes the number: with 5
    // templates its arguments are the pack's name and "5".
    if (count == 0)
        message = VTLLocalizedFormat(QStringLiteral("DeleteTemplatePackConfirmDialogMessageTextZero"), QStringLiteral("TemplatesLocalizable"),
                                     {first->name()});
    else if (count == 1)
        message = VTLLocalizedFormat(QStringLiteral("DeleteTemplatePackConfirmDialogMessageTextSingularFmt"),
                                     QStringLiteral("TemplatesLocalizable"), {first->name()});
    else
        message = VTLLocalizedFormat(QStringLiteral("DeleteTemplatePackConfirmDialogMessageTextPluralFmt"),
                                     QStringLiteral("TemplatesLocalizable"), {first->name(), QString::number(count)});
    auto* box = new QMessageBox(QMessageBox::Warning, listText(QStringLiteral("TemplateManagerWindowTitle")), message,
                                QMessageBox::NoButton, window);
    box->setObjectName(QStringLiteral("templatePackDeleteConfirmation"));
    box->setInformativeText(listText(QStringLiteral("DeleteTemplateConfirmDialogInfoText")));
    QPushButton* confirm = box->addButton(listText(QStringLiteral("DeleteTemplatePackConfirmDialogOKButtonText")), QMessageBox::AcceptRole);
    box->addButton(listText(QStringLiteral("DeleteTemplatePackConfirmDialogCancelButtonText")), QMessageBox::RejectRole);
    // Return confirms, while Escape chooses the only button with the reject role and so cancels.
    box->setDefaultButton(confirm);
    // The items, not the paths: the tree may change while the question is open.
    QList<std::weak_ptr<VTLModelObject>> doomed;
    // Weak pointers, so an open question does not keep alive items that are removed in the
    // meantime; those simply drop out when the answer comes.
    for (const VTLModelObjectPtr& object : std::as_const(items))
        doomed << object;
    QPointer<VTLTemplatesSourceListViewController> self(this);
    connect(box, &QMessageBox::buttonClicked, this, [self, box, confirm, doomed](QAbstractButton* button) {
        // Any button but the confirming one leaves the tree untouched, and so does a tree
        // controller that went away while the box was open.
        if (!self || box->clickedButton() != confirm || button != confirm || !self->treeController())
            return;
        // Every path is looked up anew before the first deletion, so they all describe the same
        // state of the tree. A pack at index 2 when the question opened is found at index 3 if
        // another pack was inserted above it since.
        QList<VTLIndexPath> current;
        for (const std::weak_ptr<VTLModelObject>& weak : doomed)
            if (const VTLModelObjectPtr object = weak.lock())
                if (VTLTreeNode* node = self->treeController()->firstNodeForRepresentedObject(object.get()))
                    current << node->indexPath();
        // With nothing left to delete, the history is not touched.
        if (!current.isEmpty())
            self->recordInTreeHistory([&] { self->deleteItemsAtIndexPaths(current); });
    });
    showAlert(box);
}

// ---- Menus

QMenu* VTLTemplatesSourceListViewController::defaultContextMenu()
{
    // No node means the pack menu, the same one that a click on empty space gets.
    return contextMenuForNode(nullptr);
}

QMenu* VTLTemplatesSourceListViewController::currentContextMenuWithEvent(const QPoint& viewportPosition)
{
    VTLSourceListHierarchyOutlineView* outline = outlineView();
    VTLTreeNode* node = outline ? outline->clickedItem() : nullptr;
    // The clicked row comes first, then the node the outline reports for the position; if both are
    // missing, the pack menu is shown.
    return contextMenuForNode(node ? node : outline ? outline->affectedNodeAtPosition(viewportPosition) : nullptr);
}

QMenu* VTLTemplatesSourceListViewController::contextMenuForNode(VTLTreeNode* node)
{
    const auto entry = [](const QString& key, const QString& action, qint64 tag = 0) {
        QVariantMap map{{kVTLMenuTitleKey, listText(key)}, {kVTLMenuActionKey, VTLMenuAction(action)}};
        // Tag 0 stands for no tag and is left out of the map. Copy, paste and export have none and
        // are told apart by their action.
        if (tag)
            map.insert(kVTLMenuTagKey, tag);
        return QVariant(map);
    };
    const QVariant separator = QVariantMap{{kVTLMenuSeparatorKey, true}};
    const VTLTemplateSourceListHierarchyItem* item = listItemOf(node);
    QVariantList entries;
    QString name;
    // The missing item is handled in this first branch, so the branches below can rely on a real
    // one.
    if (!item || VTLTemplatesItemIsPackRoot(item)) {
        name = QStringLiteral("templatePackContextMenu");  // A
        entries = {entry(QStringLiteral("TemplateManagerContextMenuCopy"), kCopyAction),
                   entry(QStringLiteral("TemplateManagerContextMenuPaste"), kPasteAction),
                   separator,
                   entry(QStringLiteral("NewPackTemplateManagerSourceListMenu"), kAddPackAction, kVTLTemplatesContextMenuNewPackTag),
                   entry(QStringLiteral("NewFolderTemplateManagerSourceListMenu"), kAddNestedFolderAction, kVTLSourceListContextMenuAddItemTag),
                   separator,
                   entry(QStringLiteral("ExportTemplatePackContextMenuText"), kExportAction),
                   separator,
                   entry(QStringLiteral("DeleteFolderTemplateManagerSourceListMenu"), kDeleteFromMenuAction,
                         kVTLSourceListContextMenuDeleteItemTag)};
    } else if (VTLTemplatesItemIsAssetCollectionRoot(item)) {
        name = QStringLiteral("templateAssetCollectionContextMenu");  // B
        entries = {entry(QStringLiteral("TemplateManagerContextMenuCopy"), kCopyAction),
                   entry(QStringLiteral("TemplateManagerContextMenuPaste"), kPasteAction),
                   separator,
                   entry(QStringLiteral("NewAssetFolderSourceListMenu"), kAddNestedFolderAction, kVTLTemplatesContextMenuNewAssetFolderTag),
                   entry(QStringLiteral("NewTemplateNotAssetFolderSourceListMenu"), kAddUnnestedFolderAction,
                         kVTLSourceListContextMenuAddItemTag),
                   separator,
                   entry(QStringLiteral("ExportTemplatePackContextMenuText"), kExportAction),
                   separator,
                   entry(QStringLiteral("DeleteFolderTemplateManagerSourceListMenu"), kDeleteFromMenuAction,
                         kVTLSourceListContextMenuDeleteItemTag)};
    } else {
        name = QStringLiteral("templateFolderContextMenu");  // C
        // The remaining case: any template item that is neither a pack root nor the root of an
        // asset collection.
        entries = {entry(QStringLiteral("NewFolderTemplateManagerSourceListMenu"), kAddFolderAction, kVTLSourceListContextMenuAddItemTag),
                   entry(QStringLiteral("DeleteFolderTemplateManagerSourceListMenu"), kDeleteFromMenuAction,
                         kVTLSourceListContextMenuDeleteItemTag)};
    }
    QMenu* menu = VTLMenuCreateWithCommonTarget(this, entries, outlineView());
    menu->setObjectName(name);
    return menu;
}

bool VTLTemplatesSourceListViewController::validateContextMenuItem(qint64 tag, const QString& action) const
{
    VTLSourceListHierarchyOutlineView* outline = outlineView();
    VTLTreeNode* clicked = outline ? outline->clickedItem() : nullptr;
    const VTLTemplateSourceListHierarchyItem* item = listItemOf(clicked);
    // The two tags of this list are settled first and never reach the base. This one needs an
    // asset collection itself under the click; an asset folder within it is not enough.
    if (tag == kVTLTemplatesContextMenuNewAssetFolderTag)
        return item && item->isAssetCollection();
    // Matches where addTemplatePackFromContextMenu puts a pack: with no click at the end, with a
    // click on a pack right after it. On other rows the entry is off.
    if (tag == kVTLTemplatesContextMenuNewPackTag)
        return !clicked || VTLTemplatesItemIsPackRoot(item);
    // Adding a folder needs a clicked row; when there is one, the base decides at the end of this
    // method.
    if (tag == kVTLSourceListContextMenuAddItemTag && !clicked)
        return false;
    // Depends on what the pasteboard holds and on the paste rules, not on the tag.
    if (action == kPasteAction)
        return canPasteTemplatesFromPasteboard(VTLPasteboard::generalPasteboard().get());
    if (action == kExportAction)
        return true;
    return validateMenuItem(tag, action);
}

bool VTLTemplatesSourceListViewController::handlesAction(const QString& action) const
{
    // Only the actions that this class adds are listed. Delete, paste and copy count as handled
    // only if the base claims them.
    static const QStringList own = {kAddPackAction, kAddFolderAction, kAddNestedFolderAction, kAddUnnestedFolderAction, kExportAction};
    return own.contains(action) || VTLSourceListHierarchyItemOutlineViewController::handlesAction(action);
}

void VTLTemplatesSourceListViewController::validateAction(const QString& action, VTLActionState& state) const
{
    // The router names the action only; each entry's action stands for its tag.
    if (action == kAddPackAction)
        state.enabled = validateContextMenuItem(kVTLTemplatesContextMenuNewPackTag, action);
    else if (action == kAddNestedFolderAction) {
        // This action appears in two menus under two tags, and the tag is not known here, so the
        // clicked item has to tell them apart. An asset collection enables it outright, as the
        // asset folder tag would; other items are checked as an ordinary folder add. Without a
        // clicked item it is off.
        const VTLTemplateSourceListHierarchyItem* item = listItemOf(outlineView() ? outlineView()->clickedItem() : nullptr);
        state.enabled = item && (item->isAssetCollection() || validateContextMenuItem(kVTLSourceListContextMenuAddItemTag, action));
    } else if (action == kAddFolderAction || action == kAddUnnestedFolderAction)
        state.enabled = validateContextMenuItem(kVTLSourceListContextMenuAddItemTag, action);
    else if (action == kDeleteFromMenuAction)
        state.enabled = validateContextMenuItem(kVTLSourceListContextMenuDeleteItemTag, action);
    else if (action == kPasteAction || action == kExportAction)
        state.enabled = validateContextMenuItem(0, action);
    else
        VTLSourceListHierarchyItemOutlineViewController::validateAction(action, state);
}

void VTLTemplatesSourceListViewController::performAction(const QString& action, QObject* sender)
{
    if (action == kAddPackAction)
        addTemplatePackFromContextMenu();
    else if (action == kAddFolderAction)
        addFolderFromContextMenu();
    else if (action == kAddNestedFolderAction)
        addFolderAlwaysNestedFromContextMenu();
    else if (action == kAddUnnestedFolderAction)
        addFolderNeverNestedFromContextMenu();
    else if (action == kExportAction) {
        // Without a handler the export does nothing.
        if (m_exportHandler)
            m_exportHandler();
    } else if (action == kRemoveAction || action == kDeleteAction) {
        // With no tree controller the list is empty, and deleteItemsFollowingRules answers that
        // with a beep.
        deleteItemsFollowingRules(treeController() ? treeController()->selectionIndexPaths() : QList<VTLIndexPath>());
    } else if (action == kDeleteFromMenuAction) {
        // The menu's delete follows the Delete key's rules (the default pack stays, a pack is confirmed).
        VTLTreeNode* clicked = outlineView() ? outlineView()->clickedItem() : nullptr;
        // Unlike the key, this acts on the clicked row and not on the selection, and without a
        // click it stays silent.
        if (clicked)
            deleteItemsFollowingRules({clicked->indexPath()});
    } else if (action == kPasteAction) {
        VTLError error;
        if (VTLTreeController* tree = treeController()) {
            const VTLPasteboardPtr pasteboard = VTLPasteboard::generalPasteboard();
            const VTLIndexPath path = targetIndexPathForPastingFromPasteboard(pasteboard.get());
            if (!path.isEmpty()) {
                // The last number of the path is the child index and the rest leads to the parent.
                // For {1, 0, 4} the parent is the node at {1, 0} and the index 4; for {4} the
                // parent is the invisible top of the tree. An index below 0 means onto the parent
                // itself.
                VTLTreeNode* parent = path.size() > 1 ? tree->nodeAtIndexPath(path.mid(0, path.size() - 1)) : tree->arrangedObjects();
                error = handlePasteFromPasteboard(pasteboard.get(), parent, path.last());
            } else if (pasteboard->hasType(kVTLPasteboardAssetsPBoardType)) {
                VTLSourceListHierarchyOutlineView* outline = outlineView();
                // Assets that found no target path can still go onto a row that represents assets:
                // the clicked one, or else the first selected. Any other row leaves the pasteboard
                // unused.
                VTLTreeNode* row = outline && outline->clickedItem() ? outline->clickedItem() : nullptr;
                if (!row && outline && !outline->selectedItems().isEmpty())
                    row = outline->selectedItems().first();
                if (row && listItemOf(row) && listItemOf(row)->representsAssets())
                    error = handlePasteFromPasteboard(pasteboard.get(), row, 0);
            }
        }
        // The error is also null when no paste was attempted, so the user hears only of content
        // that was refused.
        if (!error.isNull())
            refusePaste(error);
    } else {
        // Actions without a rule of their own here go to the base, still under the tree's history
        // so that their changes can be undone there.
        recordInTreeHistory([&] { VTLSourceListHierarchyItemOutlineViewController::performAction(action, sender); });
    }
}

void VTLTemplatesSourceListViewController::refusePaste(const VTLError& error)
{
    // Listeners hear of the refusal before the message is presented.
    emit pasteRefused(error);
    presentPasteError(error);
}

bool VTLTemplatesSourceListViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
            // A held key deletes once: its repeats are swallowed, so they cannot run on into the
            // items selected next. Returning true in both cases keeps the key from the view and
            // from the base's filter.
            if (!key->isAutoRepeat())
                performAction(kRemoveAction, view());
            return true;
        }
    }
    return VTLSourceListHierarchyItemOutlineViewController::eventFilter(watched, event);
}
