/*
 * Runs the asset window's folder list: it shows a project's asset folders, takes new, pasted and
 * dropped items, and signals when the folders' content may have changed. Changes belong in the
 * window's change stream, so that stream is attached to the hierarchy's items, and commands run
 * with it locked as the current one. Notifications are queued to the main thread, so their
 * handlers look at the state they find there, not at the state when they were posted. Pasted and
 * dropped assets share one method, while folders are checked before the base class inserts them.
 */
#include "assets/VTLAssetsSourceList.h"

#include "assets/VTLAsset.h"
#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetPasteboardChecks.h"
#include "assets/VTLAssetSourceListHierarchyItem.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLPasteboardTypes.h"
#include "foundation/VTLResources.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocument.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "ui/VTLDraggingInfo.h"
#include "ui/VTLMenu.h"

#include <QMenu>
#include <QMessageBox>
#include <QPointer>

namespace {

QString assetsText(const QString& key)
{
    return VTLLocalizedString(key, QStringLiteral("AssetsLocalizable"));
}

const QString kSourceListPasteAction = QStringLiteral("paste:");
const QString kSourceListAddAction = QStringLiteral("addHierarchyItem:");
const QString kSourceListAddFromContextMenuAction = QStringLiteral("addItemFromContextMenu:");

} // namespace

VTLAssetsSourceListViewController::VTLAssetsSourceListViewController(QObject* parent)
    : VTLSourceListHierarchyItemOutlineViewController(parent)
{
    setUserAddedItemPositioningBehavior(kVTLSourceListNeverNestAddedItems);
    // Observing starts before a document is set, so the handlers must cope with a missing
    // collection and a missing tree.
    observe();
}

VTLAssetsSourceListViewController::~VTLAssetsSourceListViewController()
{
    // The folders belong to the project and can outlive this controller; they must not stay tied
    // to its window's stream.
    dropCarriedStream();
}

void VTLAssetsSourceListViewController::setDocument(const std::shared_ptr<VTLDocument>& document)
{
    m_document = document;
    // Ended before the early return below, so a document without a hierarchy does not leave the
    // former one observed.
    m_hierarchyObservation.reset();
    const auto collection = assetCollection();
    const auto hierarchy = collection ? collection->assetHierarchy() : nullptr;
    if (!hierarchy)
        return;
    // The queued call may run after this controller is gone; the guarded pointer is then null and
    // the call does nothing.
    QPointer<VTLAssetsSourceListViewController> self(this);
    m_hierarchyObservation = hierarchy->observe(kVTLTreeModelObjectChildrenKey, [self](const VTLKeyValueChange&) {
        QMetaObject::invokeMethod(qApp, [self] { if (self) self->followHierarchy(); }, Qt::QueuedConnection);
    });
    // Does nothing until both a stream and a hierarchy are there, so setDocument and
    // setChangeStream may come in either order.
    carryStream();
}

void VTLAssetsSourceListViewController::setChangeStream(const std::shared_ptr<VTLChangeStream>& stream)
{
    // Must run while m_stream still holds the former stream, because it clears only the items that
    // carry that one.
    dropCarriedStream();
    m_stream = stream;
    carryStream();
}

void VTLAssetsSourceListViewController::carryStream()
{
    const VTLChangeStreamPtr stream = m_stream.lock();
    const auto collection = assetCollection();
    const auto hierarchy = collection ? collection->assetHierarchy() : nullptr;
    if (!stream || !hierarchy)
        return;
    // A work list replaces recursion: each item taken from its end puts its children back on it.
    QList<VTLModelObjectPtr> pending{hierarchy};
    while (!pending.isEmpty()) {
        const VTLModelObjectPtr item = pending.takeLast();
        // Items that already carry the stream are passed over, so the walk can be repeated after
        // each change and adds only new ones to m_carriers.
        if (VTLAssociatedUndoChangeStream(item.get()) != stream) {
            VTLSetAssociatedUndoChangeStream(item.get(), stream);
            m_carriers << item;
        }
        // Children are visited even below an item that already had the stream, since a new child
        // may sit under an old parent.
        if (const auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(item))
            pending << tree->children();
    }
}

void VTLAssetsSourceListViewController::dropCarriedStream()
{
    const VTLChangeStreamPtr stream = m_stream.lock();
    // An item that was given another stream in the meantime keeps it. If the window's own stream
    // no longer exists there is nothing to compare with, and the item is cleared in any case.
    for (const std::weak_ptr<VTLModelObject>& weak : std::as_const(m_carriers))
        if (const VTLModelObjectPtr item = weak.lock(); item && (!stream || VTLAssociatedUndoChangeStream(item.get()) == stream))
            VTLSetAssociatedUndoChangeStream(item.get(), nullptr);
    m_carriers.clear();
}

void VTLAssetsSourceListViewController::followHierarchy()
{
    // Comes before the check for a tree, so that folders which have just appeared get the stream
    // even while no list is shown.
    carryStream();
    VTLTreeController* tree = treeController();
    if (!tree)
        return;
    const auto model = tree->content();
    const auto& nodes = tree->arrangedObjects()->childNodes();
    // Compares the number, order and identity of the top-level folders; with model A, B, C and
    // rows A, B the counts differ and the tree is arranged anew. If the rows already match, as
    // after a change made through the tree itself, they are left alone.
    bool same = int(model.size()) == int(nodes.size());
    for (int i = 0; same && i < int(model.size()); ++i)
        same = nodes[i]->representedObject() == model.at(i);
    if (!same)
        tree->rearrangeObjects();
}

std::shared_ptr<VTLAssetCollection> VTLAssetsSourceListViewController::assetCollection() const
{
    return VTLAssetCollectionOfDocument(document());
}

// Runs a change with the window's stream as the current one. Objects passed in that have no stream
// carry it for the length of the call; those with a stream of their own keep that.
void VTLAssetsSourceListViewController::recordInWindowStream(const QList<VTLModelObjectPtr>& objects,
                                                             const std::function<void()>& change) const
{
    const VTLChangeStreamPtr stream = m_stream.lock();
    QList<VTLModelObjectPtr> carried;
    if (stream) {
        for (const VTLModelObjectPtr& object : objects)
            if (object && !VTLAssociatedUndoChangeStream(object.get())) {
                VTLSetAssociatedUndoChangeStream(object.get(), stream);
                carried << object;
            }
        VTLChangeStream::lockCurrentChangeStream(stream);
    }
    // Runs without a window stream too; the change is then made without being directed into this
    // window's history.
    change();
    if (stream) {
        // Undoes the steps above in full: the lock is released, and only the objects that borrowed
        // the stream lose it again.
        VTLChangeStream::unlockCurrentChangeStream();
        for (const VTLModelObjectPtr& object : std::as_const(carried))
            VTLSetAssociatedUndoChangeStream(object.get(), nullptr);
    }
}

void VTLAssetsSourceListViewController::observe()
{
    // Posted from any thread (imports add assets on their queue's hops, but a caller may post
    // from elsewhere): the list and the grid change on the main thread only.
    QPointer<VTLAssetsSourceListViewController> self(this);
    const auto onMain = [self](auto&& work) {
        QMetaObject::invokeMethod(
            qApp, [self, work] { if (self) work(self.data()); }, Qt::QueuedConnection);
    };
    VTLNotificationCenter& center = VTLNotificationCenter::defaultCenter();
    // The sender is not compared with the list's own collection here, so folderContentChanged
    // means that the content may have changed, not that it did.
    for (const QString& name : {VTLAssetCollectionDidAddAssetNotification, VTLAssetCollectionDidRemoveAssetNotification,
                                VTLSourceListHierarchyItemDidAddRepresentedIdentifierNotification,
                                VTLSourceListHierarchyItemDidRemoveRepresentedIdentifierNotification,
                                VTLContentElementDidAssignAssetNotification, VTLContentElementDidUnassignAssetNotification})
        m_tokens.push_back(center.addObserver(name, nullptr, [onMain](const VTLNotification&) {
            onMain([](VTLAssetsSourceListViewController* list) { emit list->folderContentChanged(); });
        }));
    m_tokens.push_back(center.addObserver(VTLAssetCollectionDidUpdateLastImportedIdentifiersNotification, nullptr,
                                   [onMain](const VTLNotification& notification) {
                                       // Kept only as an address to compare. The sender may be
                                       // gone when the queued work runs, so it must not be
                                       // dereferenced there.
                                       const void* sender = notification.object;
                                       onMain([sender](VTLAssetsSourceListViewController* list) {
                                           const auto collection = list->assetCollection();
                                           if (collection && collection.get() == sender)
                                               list->handleLastImportChanged();
                                       });
                                   }));
}

// Moves the selection to what an import brought. An import with a group of its own selects that
// group's folder; otherwise the last-import entry is selected from four assets on, so three assets
// leave the selection where it is.
void VTLAssetsSourceListViewController::handleLastImportChanged()
{
    const auto collection = assetCollection();
    if (!collection || !treeController())
        return;
    if (!collection->lastImportGroupIdentifier().isEmpty()) {
        if (const auto folder = collection->groupRepresentationForAssetGroupIdentifier(collection->lastImportGroupIdentifier()))
            selectRowOfItem(folder);
    } else if (collection->lastImportIdentifiers().size() >= 4) {
        const auto hierarchy = collection->assetHierarchy();
        for (const VTLModelObjectPtr& child : hierarchy ? hierarchy->children() : QList<VTLModelObjectPtr>()) {
            const auto item = std::dynamic_pointer_cast<VTLAssetSourceListHierarchyItem>(child);
            if (item && item->isLastImportItem()) {
                selectRowOfItem(item);
                break;
            }
        }
    }
    // Sent even if no row was selected, and content first: a listener that acts on
    // lastImportChanged can count on the content signal having gone out.
    emit folderContentChanged();
    emit lastImportChanged();
}

QList<VTLModelObjectPtr> VTLAssetsSourceListViewController::selectedFolderItems() const
{
    return treeController() ? treeController()->selectedObjects() : QList<VTLModelObjectPtr>();
}

void VTLAssetsSourceListViewController::selectRowOfItem(const VTLModelObjectPtr& item)
{
    if (!treeController() || !item)
        return;
    // An item that has no row in the tree leaves the selection as it is.
    if (VTLTreeNode* node = treeController()->firstNodeForRepresentedObject(item.get()))
        treeController()->setSelectionIndexPath(node->indexPath());
}

// ---- Hooks

QStringList VTLAssetsSourceListViewController::declaredPasteboardTypesForDraggingSource() const
{
    return {kVTLPasteboardAssetHierarchyItemsPBoardType};
}

QStringList VTLAssetsSourceListViewController::declaredPasteboardTypesForDraggingDestination() const
{
    return {kVTLPasteboardAssetHierarchyItemsPBoardType, kVTLPasteboardAssetsPBoardType};
}

quint64 VTLAssetsSourceListViewController::allowedNestingDepthBelowItem(VTLTreeNode*) const
{
    return 0;  // asset folders never nest
}

VTLModelObjectPtr VTLAssetsSourceListViewController::newItemForInsertion()
{
    const auto collection = assetCollection();
    auto folder = VTLModelObject::create<VTLAssetSourceListHierarchyItem>();
    folder->setRole(VTLSourceListHierarchyItem::UserFolderRole);
    const QString name = assetsText(QStringLiteral("Untitled assets folder"));
    const auto hierarchy = collection ? collection->assetHierarchy() : nullptr;
    // The name is made unique within the hierarchy; without a hierarchy the plain name is used.
    folder->setName(hierarchy ? hierarchy->findUniqueNameForName(name, kVTLSourceListHierarchyItemNameKey) : name);
    folder->setDocument(document());
    if (const VTLChangeStreamPtr stream = m_stream.lock()) {
        // Attached before the folder is inserted, because followHierarchy runs later from the
        // queue and would come too late for the insertion itself. Listing it in m_carriers lets
        // dropCarriedStream release it with the others.
        VTLSetAssociatedUndoChangeStream(folder.get(), stream);
        m_carriers << folder;
    }
    return folder;
}

void VTLAssetsSourceListViewController::handleSelectionOfItemsInOutlineView(const std::optional<ItemList>& selectedObjects)
{
    // The content for the selected folders is updated before the base class reacts to the
    // selection. No value counts as an empty selection here, but is handed to the base class
    // unchanged.
    updateArrayControllerContentForSelectedItems(selectedObjects.value_or(ItemList()));
    VTLSourceListHierarchyItemOutlineViewController::handleSelectionOfItemsInOutlineView(selectedObjects);
}

void VTLAssetsSourceListViewController::outlineControllerDidAddHierarchyItem(const VTLModelObjectPtr& item, const VTLIndexPath&)
{
    // A new folder's name is edited at once: the user names it by typing.
    VTLSourceListHierarchyOutlineView* outline = outlineView();
    VTLTreeNode* node = treeController() ? treeController()->firstNodeForRepresentedObject(item.get()) : nullptr;
    if (!outline || !node)
        return;
    const QModelIndex index = treeController()->indexForNode(node);
    QPointer<VTLSourceListHierarchyOutlineView> guarded(outline);
    // Queued so that editing starts after the insertion has returned to the event loop; the
    // outline may be gone by then, hence the guarded pointer.
    QMetaObject::invokeMethod(outline, [guarded, index] {
        if (guarded && index.isValid())
            guarded->edit(index);
    }, Qt::QueuedConnection);
}

QMenu* VTLAssetsSourceListViewController::defaultContextMenu()
{
    return currentContextMenuWithEvent(QPoint());
}

QMenu* VTLAssetsSourceListViewController::currentContextMenuWithEvent(const QPoint&)
{
    const auto item = [](const QString& key, const QString& action, qint64 tag = 0) {
        QVariantMap entry{{kVTLMenuTitleKey, assetsText(key)}, {kVTLMenuActionKey, VTLMenuAction(action)}};
        // A tag of 0 stands for none and is left out of the entry; the add and delete items pass
        // one.
        if (tag)
            entry.insert(kVTLMenuTagKey, tag);
        return QVariant(entry);
    };
    const QVariant separator = QVariantMap{{kVTLMenuSeparatorKey, true}};
    QMenu* menu = VTLMenuCreateWithCommonTarget(
        this,
        {item(QStringLiteral("AssetManagerContextMenuCopy"), QStringLiteral("copy:")),
         item(QStringLiteral("AssetManagerContextMenuPaste"), kSourceListPasteAction), separator,
         item(QStringLiteral("NewFolderAssetManagerSourceListMenu"), QStringLiteral("addItemFromContextMenu:"),
              kVTLSourceListContextMenuAddItemTag),
         separator,
         item(QStringLiteral("DeleteFolderAssetManagerSourceListMenu"), QStringLiteral("deleteItemFromContextMenu:"),
              kVTLSourceListContextMenuDeleteItemTag)},
        outlineView());
    menu->setObjectName(QStringLiteral("assetFolderContextMenu"));
    return menu;
}

// ---- Commands: every change goes into the window's own history

bool VTLAssetsSourceListViewController::handlesAction(const QString& action) const
{
    return VTLSourceListHierarchyItemOutlineViewController::handlesAction(action);
}

void VTLAssetsSourceListViewController::validateAction(const QString& action, VTLActionState& state) const
{
    // Folders never nest: a new one can always be added, at the end of the list.
    if (action == kSourceListAddFromContextMenuAction || action == kSourceListAddAction) {
        // The state of the selection plays no part, only whether there is a tree to add to.
        state.enabled = treeController() != nullptr;
        return;
    }
    if (action == kSourceListPasteAction) {
        const VTLPasteboardPtr pasteboard = VTLPasteboard::generalPasteboard();
        // The row a paste would go to, found by the same rule that performAction uses for assets,
        // so both judge the same folder.
        VTLTreeNode* target = targetNode();
        const auto item = target ? std::dynamic_pointer_cast<VTLAssetSourceListHierarchyItem>(target->representedObject()) : nullptr;
        const bool offered = pasteboard->hasType(kVTLPasteboardAssetHierarchyItemsPBoardType)
                             || pasteboard->hasType(kVTLPasteboardAssetsPBoardType);
        // Pasting with no row as target is allowed, since assets can go into the library alone.
        // The last-import entry takes no paste.
        state.enabled = offered && !(item && item->isLastImportItem());
        return;
    }
    VTLSourceListHierarchyItemOutlineViewController::validateAction(action, state);
}

void VTLAssetsSourceListViewController::performAction(const QString& action, QObject* sender)
{
    // The whole command runs as one recorded change. A return inside leaves only the lambda, so
    // the stream is still unlocked after each of these exits. No objects are passed, because the
    // folders carry the stream already.
    recordInWindowStream({}, [&] {
        if (action == kSourceListAddAction || action == kSourceListAddFromContextMenuAction) {
            if (VTLTreeController* tree = treeController())
                addItem(newItemForInsertion(), VTLIndexPath{int(tree->content().size())});
            return;
        }
        if (action != kSourceListPasteAction) {
            VTLSourceListHierarchyItemOutlineViewController::performAction(action, sender);
            return;
        }
        const VTLPasteboardPtr pasteboard = VTLPasteboard::generalPasteboard();
        // Folders come first: if the pasteboard holds both folders and assets, only the folders
        // are pasted.
        if (pasteboard->hasType(kVTLPasteboardAssetHierarchyItemsPBoardType)) {
            // The check comes before the base class inserts anything, so refused folders leave the
            // list unchanged.
            if (const VTLError error = VTLAssetPasteboardCheckFolders(pasteboard.get()); !error.isNull())
                return refusePaste(error);
            VTLSourceListHierarchyItemOutlineViewController::performAction(action, sender);
        } else if (pasteboard->hasType(kVTLPasteboardAssetsPBoardType)) {
            VTLTreeNode* target = targetNode();
            if (const VTLError error = pasteAssetsFromPasteboard(pasteboard.get(), target ? target->representedObject() : nullptr);
                !error.isNull())
                refusePaste(error);
        }
    });
}

VTLTreeNode* VTLAssetsSourceListViewController::targetNode() const
{
    VTLSourceListHierarchyOutlineView* outline = outlineView();
    if (!outline)
        return nullptr;
    // The clicked row wins over the selection, so a context menu acts on the row under it even
    // when another is selected. Of several selected rows the first one counts.
    if (VTLTreeNode* clicked = outline->clickedItem())
        return clicked;
    const QList<VTLTreeNode*> selected = outline->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void VTLAssetsSourceListViewController::refusePaste(const VTLError& error)
{
    emit pasteRefused(error);
    presentPasteError(error);
}

// Brings the pasteboard's assets into the library and, if the target is a folder that stores
// identifiers, into that folder as well. The error answered is that of reading the pasteboard; an
// empty one also covers the cases where there was nothing to do.
VTLError VTLAssetsSourceListViewController::pasteAssetsFromPasteboard(VTLPasteboard* pasteboard, const VTLModelObjectPtr& target,
                                                                      QStringList* identifiers)
{
    QList<VTLAssetPtr> sources;
    // Read in full before anything changes, so a pasteboard that cannot be read leaves the project
    // as it was.
    if (VTLError error = VTLAssetPasteboardReadAssets(pasteboard, &sources); !error.isNull())
        return error;
    const auto collection = assetCollection();
    const std::shared_ptr<VTLDocument> project = document();
    if (!collection || !project || sources.isEmpty())
        return {};
    // Null for no target or for an item of another type; the assets then go into the library
    // alone.
    const auto folder = std::dynamic_pointer_cast<VTLAssetSourceListHierarchyItem>(target);
    if (folder && folder->isLastImportItem())
        return {};
    QStringList pasted;
    recordInWindowStream({}, [&] {
        // The context names the source document and the receiving project. It must be in place
        // before the first import and is taken back after the last one, so that it does not affect
        // later work.
        const auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects(
            QList<VTLModelObjectPtr>(sources.begin(), sources.end()), sources.first()->document(), project);
        bool changed = false;
        for (const VTLAssetPtr& source : sources) {
            QString identifier = source->identifier();
            // An asset that this project still holds is not imported again, only put into the
            // folder. One that comes from this project but has since left its collection is
            // imported like a foreign one.
            if (source->document() != project || !collection->assetForIdentifier(identifier)) {
                const VTLModelObjectPtr imported = collection->importAsset(source, nullptr);
                // A failed import skips that asset, and the rest are still pasted.
                if (!imported)
                    continue;
                // The imported asset may have another identifier than its source, so the folder
                // and the answer must use the new one.
                identifier = imported->identifier();
                changed = true;
            }
            // Keeps a folder from listing an asset twice. If the folder holds A and the paste
            // brings A from this project and B from another, B alone is imported and appended, yet
            // both are reported as pasted.
            if (folder && folder->shouldStoreRepresentedIdentifiers() && !folder->containsRepresentedIdentifier(identifier)) {
                folder->appendRepresentedIdentifier(identifier);
                changed = true;
            }
            pasted << identifier;
        }
        if (context)
            context->unsetAsCurrentContext();
        // The row flashes only when a folder was the target and something was really added.
        if (changed && folder && treeController())
            if (VTLTreeNode* node = treeController()->firstNodeForRepresentedObject(folder.get()))
                displayFlashAtRow(treeController()->indexForNode(node));
    });
    // Written only on this path; after an earlier return the caller's list is as it was.
    if (identifiers)
        *identifiers = pasted;
    emit folderContentChanged();
    return {};
}

// ---- Drops

Qt::DropAction VTLAssetsSourceListViewController::outlineViewValidateDrop(const VTLDraggingInfo& info, VTLTreeNode* proposedItem,
                                                                          int childIndex)
{
    const VTLPasteboardPtr pasteboard = info.draggingPasteboard();
    if (!pasteboard)
        return Qt::IgnoreAction;
    if (pasteboard->hasType(kVTLPasteboardAssetHierarchyItemsPBoardType))
        return VTLSourceListHierarchyItemOutlineViewController::outlineViewValidateDrop(info, proposedItem, childIndex);
    // Assets must land on a row: a child index of 0 or more is a place between rows and is
    // refused.
    if (!pasteboard->hasType(kVTLPasteboardAssetsPBoardType) || !proposedItem || childIndex >= 0)
        return Qt::IgnoreAction;
    const auto item = std::dynamic_pointer_cast<VTLAssetSourceListHierarchyItem>(proposedItem->representedObject());
    if (!item)
        return Qt::IgnoreAction;
    if (item->role() == VTLSourceListHierarchyItem::UserFolderRole && item->canHaveChildren())
        return Qt::CopyAction;
    if (item->isLocalRoot()) {
        const auto collection = assetCollection();
        const QStringList dragged = pasteboardManager().readModelIdentifiersFromPasteboard(pasteboard.get(), {kVTLPasteboardAssetsPBoardType});
        // The library's root takes a drop only if it gains something. With A and B in the library,
        // dragging A and B is refused, while dragging A and C is offered as a copy because C is
        // missing.
        for (const QString& identifier : dragged)
            if (collection && !collection->assetForIdentifier(identifier))
                return Qt::CopyAction;
    }
    return Qt::IgnoreAction;
}

bool VTLAssetsSourceListViewController::outlineViewAcceptDrop(const VTLDraggingInfo& info, VTLTreeNode* item, int childIndex)
{
    // Folders dragged in are checked like pasted ones before the list takes them.
    const VTLPasteboardPtr pasteboard = info.draggingPasteboard();
    if (pasteboard && pasteboard->hasType(kVTLPasteboardAssetHierarchyItemsPBoardType))
        if (const VTLError error = VTLAssetPasteboardCheckFolders(pasteboard.get()); !error.isNull()) {
            refusePaste(error);
            return false;
        }
    // The base class's answer leaves the recorded change through this variable, since the lambda
    // itself returns nothing.
    bool accepted = false;
    recordInWindowStream({}, [&] { accepted = VTLSourceListHierarchyItemOutlineViewController::outlineViewAcceptDrop(info, item, childIndex); });
    return accepted;
}

bool VTLAssetsSourceListViewController::handleExternalDropWithDraggingInfo(const VTLDraggingInfo& info, VTLTreeNode* targetItem,
                                                                           int)
{
    const VTLPasteboardPtr pasteboard = info.draggingPasteboard();
    if (!pasteboard || !targetItem)
        return false;
    if (pasteboard->hasType(kVTLPasteboardAssetHierarchyItemsPBoardType)) {
        if (const VTLError error = VTLAssetPasteboardCheckFolders(pasteboard.get()); !error.isNull())
            refusePaste(error);
        return false;
    }
    if (!pasteboard->hasType(kVTLPasteboardAssetsPBoardType))
        return false;
    // A drop takes the same path as a paste, so reading errors, the last-import rule and
    // duplicates are handled alike. True means that no error came up, even if the folder already
    // held the assets.
    if (const VTLError error = pasteAssetsFromPasteboard(pasteboard.get(), targetItem->representedObject()); !error.isNull()) {
        refusePaste(error);
        return false;
    }
    return true;
}
