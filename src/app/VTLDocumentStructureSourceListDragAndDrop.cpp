// The structure source list's drag and drop: moving and copying structure objects (with the text
// chains of moved pages cut and threaded again), template pages, template folders and asset
// folders.
#include "app/VTLDocumentStructureSourceList.h"

#include "content/VTLArticle.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLContentSubarticleBox.h"
#include "content/VTLContentTextThreading.h"
#include "content/VTLPage.h"
#include "content/VTLRessort.h"
#include "foundation/VTLPasteboardTypes.h"
#include "foundation/VTLResources.h"
#include "model/VTLDocument.h"
#include "model/VTLModelManager.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "platform/VTLUndoManager.h"
#include "ui/VTLEvent.h"

#include <QGuiApplication>
#include <algorithm>

namespace {

// The first accepted type the pasteboard holds (empty when none).
QString sourceListDropTypeOf(const VTLPasteboard* pasteboard)
{
    // A null pasteboard gives the same empty string as one with no accepted type, and both callers
    // treat an empty type as a refused drop.
    if (!pasteboard)
        return {};
    // List order decides: a pasteboard holding several accepted types is handled as the earliest
    // one in pasteboardTypesForDraggingDestination().
    for (const QString& type : VTLMagazineSourceListViewController::pasteboardTypesForDraggingDestination())
        if (pasteboard->hasType(type))
            return type;
    return {};
}

// Drops the last index, so {2, 5} gives {2}. A one-element path such as {4} gives the empty path,
// which stands for the top level, and an empty path stays empty.
VTLIndexPath sourceListParentPathOf(const VTLIndexPath& path)
{
    return path.isEmpty() ? VTLIndexPath() : path.mid(0, path.size() - 1);
}

} // namespace

// The order matters, because sourceListDropTypeOf() takes the first of these that the pasteboard
// holds.
QStringList VTLMagazineSourceListViewController::pasteboardTypesForDraggingDestination()
{
    return {kVTLPasteboardMagazineItemsPBoardType, kVTLPasteboardTemplatesPBoardType, kVTLPasteboardAssetHierarchyItemsPBoardType,
            kVTLPasteboardTemplateHierarchyItemsPBoardType};
}

// Nodes without a represented object are skipped. When nothing is left the method returns false
// and leaves the pasteboard untouched.
bool VTLMagazineSourceListViewController::outlineViewWriteItems(const QList<VTLTreeNode*>& nodes, VTLPasteboard* pasteboard)
{
    QList<VTLModelObjectPtr> objects;
    for (const VTLTreeNode* node : nodes)
        if (node && node->representedObject())
            objects << node->representedObject();
    if (objects.isEmpty())
        return false;
    copyMagazineItems(objects, pasteboard);
    return true;
}

// Validation uses this to report the drop action and the accepted drop uses it again to choose
// between pasting and moving, so the modifier keys are read afresh at each call. A drag that
// started anywhere but in this outline view counts as a copy.
bool VTLMagazineSourceListViewController::currentDraggingOperationIsCopyWithInfo(const VTLDraggingInfo& info) const
{
    if (!m_outlineView || info.draggingSource() != m_outlineView.data())
        return true;
    // Ctrl is the copy key of drags on this platform; Alt (Option) copies as well.
    const Qt::KeyboardModifiers held = m_outlineView->dropModifiers() | QGuiApplication::keyboardModifiers();
    // Modifiers noted by the outline view and those Qt reports now are combined, so a copy key
    // seen by either source is enough.
    return (held & (Qt::ControlModifier | Qt::AltModifier)) != 0 || VTLEventOptionKeyIsCurrentlyPressed();
}

// Changes only where an accepted drop will land. outlineViewAcceptDrop() reads this pair back if
// it is called with the same proposal that validation saw.
void VTLMagazineSourceListViewController::setDropTarget(VTLTreeNode* node, int childIndex)
{
    m_retargetedDrop = {node, childIndex};
}

// Works out which class of object the drop would add and asks the target, or the structure root
// for a top-level drop, whether it takes that class as a child. Asset folders are the exception:
// they add no child and are linked to an article. A null droppedClass means refusal.
Qt::DropAction VTLMagazineSourceListViewController::outlineViewValidateDrop(const VTLDraggingInfo& info, VTLTreeNode* proposedItem,
                                                                            int childIndex)
{
    // Both pairs are set before any early return, so a retarget from an earlier validation cannot
    // leak into this one. The proposal keeps the node as it was passed in, before the root is
    // turned into null, because acceptance compares it with its own unchanged arguments.
    m_dropProposal = {proposedItem, childIndex};
    m_retargetedDrop = m_dropProposal;
    const auto document = m_document.lock();
    const QString type = sourceListDropTypeOf(info.draggingPasteboard().get());
    if (!document || type.isEmpty())
        return Qt::IgnoreAction;
    // The tree's root node and a null item both mean the top level; from here on only null is used
    // for it.
    if (proposedItem == m_treeController->arrangedObjects())
        proposedItem = nullptr;
    const VTLModelObjectPtr target = proposedItem ? proposedItem->representedObject() : nullptr;
    VTLMagazineSourceListDropServices* services = VTLMagazineSourceListDropServicesInstance();

    if (type == kVTLPasteboardAssetHierarchyItemsPBoardType) {
        if (!services)
            return Qt::IgnoreAction;
        const QList<QStringList> lists = services->assetFolderIdentifiersOnPasteboard(info.draggingPasteboard().get());
        // Folder lists that are all empty offer nothing to assign, so at least one must hold an
        // identifier.
        if (std::none_of(lists.begin(), lists.end(), [](const QStringList& list) { return !list.isEmpty(); }))
            return Qt::IgnoreAction;
        // Assets are assigned to an article as a whole. A drop on something inside an article is
        // redirected to that enclosing article, with child index -1 for the item itself rather
        // than a gap between its children.
        VTLTreeNode* articleNode = nullptr;
        if (target && target->isKindOf(VTLArticle::staticClass())) {
            articleNode = proposedItem;
        } else if (const auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(target)) {
            if (const auto article = tree->firstParentOfClass(VTLArticle::staticClass()))
                articleNode = m_treeController->firstNodeForRepresentedObject(article.get());
        }
        if (!articleNode)
            return Qt::IgnoreAction;
        setDropTarget(articleNode, -1);
        return Qt::LinkAction;
    }

    const VTLKeyValueClass* droppedClass = nullptr;
    if (type == kVTLPasteboardMagazineItemsPBoardType) {
        if (!m_modelsPBoardManager.canPasteFromPasteboard(info.draggingPasteboard().get(), type))
            return Qt::IgnoreAction;
        const QStringList identifiers = m_modelsPBoardManager.readModelIdentifiersFromPasteboard(info.draggingPasteboard().get(), {type});
        const auto targetTree = std::dynamic_pointer_cast<VTLTreeModelObject>(target);
        // Refuses to drop the first dragged object onto itself or anywhere inside its own subtree,
        // since a move would make it its own ancestor. The null class set here ends in
        // IgnoreAction below.
        if (identifiers.isEmpty()
            || (target && (target->identifier() == identifiers.first()
                           || (targetTree && targetTree->isDescendantOfTreeModelWithIdentifier(identifiers.first()))))) {
            droppedClass = nullptr;
        } else {
            // A drop onto the object that already holds the dragged one puts it first there.
            if (childIndex < 0 && targetTree && targetTree->childForIdentifier(identifiers.first()))
                setDropTarget(proposedItem, 0);
            const auto classes = m_modelsPBoardManager.readModelClassesFromPasteboard(info.draggingPasteboard().get(), {type});
            // A mix of classes has no one place.
            droppedClass = classes.size() == 1 ? classes.first() : nullptr;
        }
    } else if (type == kVTLPasteboardTemplatesPBoardType) {
        if (!services || services->pagesFromTemplatesOnPasteboard(info.draggingPasteboard().get(), nullptr).isEmpty())
            droppedClass = nullptr;
        else
            droppedClass = &VTLPage::staticClass();
        if (!services)
            return Qt::IgnoreAction;
    } else if (type == kVTLPasteboardTemplateHierarchyItemsPBoardType) {
        if (!services)
            return Qt::IgnoreAction;
        const auto folders = services->templateFoldersOnPasteboard(info.draggingPasteboard().get(), nullptr, false);
        // A single entry that is not a template folder rejects the whole drag. Accepted folders
        // are checked as articles, because handleTemplateHierarchyDrop() makes one article from
        // each.
        const bool allFolders = !folders.isEmpty()
                                && std::all_of(folders.begin(), folders.end(), [](const auto& folder) { return folder.isTemplateFolder; });
        droppedClass = allFolders ? &VTLArticle::staticClass() : nullptr;
    } else {
        return Qt::IgnoreAction;
    }
    if (!droppedClass)
        return Qt::IgnoreAction;
    const auto targetTree = std::dynamic_pointer_cast<VTLTreeModelObject>(target);
    const auto root = std::dynamic_pointer_cast<VTLTreeModelObject>(document->selectedStructureRoot());
    // The structure root is consulted only when there is no target at all. A target that is not a
    // tree object cannot hold children and is refused, not treated as the top level.
    const bool valid = targetTree ? targetTree->classValidAsChild(droppedClass) : (!target && root && root->classValidAsChild(droppedClass));
    if (!valid)
        return Qt::IgnoreAction;
    return currentDraggingOperationIsCopyWithInfo(info) ? Qt::CopyAction : Qt::MoveAction;
}

// Turns the item and child index into one insertion path, whose last element is the index among
// the parent's children, and passes it to the handler for the pasteboard type. Asset folders need
// no path and are dealt with first.
bool VTLMagazineSourceListViewController::outlineViewAcceptDrop(const VTLDraggingInfo& info, VTLTreeNode* item, int childIndex)
{
    // A drop validated at this place goes where validation retargeted it.
    if (m_dropProposal == std::make_pair(item, childIndex)) {
        // Retargeting has to happen before the root check and the path are worked out, as both
        // depend on the final item.
        item = m_retargetedDrop.first;
        childIndex = m_retargetedDrop.second;
    }
    const auto document = m_document.lock();
    const QString type = sourceListDropTypeOf(info.draggingPasteboard().get());
    if (!document || type.isEmpty())
        return false;
    if (item == m_treeController->arrangedObjects())
        item = nullptr;
    if (type == kVTLPasteboardAssetHierarchyItemsPBoardType) {
        VTLMagazineSourceListDropServices* services = VTLMagazineSourceListDropServicesInstance();
        const auto article = std::dynamic_pointer_cast<VTLArticle>(item ? item->representedObject() : nullptr);
        if (services && article) {
            if (QWidget* window = m_outlineView->window()) {
                window->activateWindow();
                window->raise();
            }
            article->autoAssignAssetsByTag(services->assetsOfFoldersOnPasteboard(info.draggingPasteboard().get(), document));
        }
        return true;
    }
    VTLIndexPath path;
    if (item) {
        const auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(item->representedObject());
        // A child index of -1 means a drop on the item itself and appends. For an item at {1, 2}
        // whose object has 4 children the path becomes {1, 2, 4}; a drop before its second child
        // gives {1, 2, 1}. The count comes from the model object where there is one, and from the
        // shown nodes otherwise.
        path = item->indexPath() << (childIndex >= 0 ? childIndex : (tree ? int(tree->children().size()) : item->childCount()));
    } else {
        path = {childIndex >= 0 ? childIndex : m_treeController->arrangedObjects()->childCount()};
    }
    if (QWidget* window = m_outlineView->window()) {
        window->activateWindow();
        window->raise();
    }
    if (type == kVTLPasteboardMagazineItemsPBoardType)
        return handleMagazineItemsDrop(info.draggingPasteboard().get(), path, currentDraggingOperationIsCopyWithInfo(info));
    if (type == kVTLPasteboardTemplatesPBoardType) {
        handleTemplatesDrop(info.draggingPasteboard().get(), path);
        return true;
    }
    if (type == kVTLPasteboardTemplateHierarchyItemsPBoardType) {
        handleTemplateHierarchyDrop(info.draggingPasteboard().get(), path);
        return true;
    }
    return false;
}

// A copy is handed to pasteMagazineItems(). A move takes the nodes one at a time: text chains to
// other pages are cut first, the node is moved, and the insertion index is adjusted for the next
// one. Selection and text threading wait until all nodes are in place, because paths keep shifting
// during the loop.
bool VTLMagazineSourceListViewController::handleMagazineItemsDrop(VTLPasteboard* pasteboard, const VTLIndexPath& indexPath, bool shouldCopy)
{
    const auto document = m_document.lock();
    if (!document || indexPath.isEmpty() || !document->modelManager())
        return false;
    VTLIndexPath destination = indexPath;
    int d = destination.last();
    VTLTreeNode* parentNode = m_treeController->nodeAtIndexPath(sourceListParentPathOf(destination));
    if (!parentNode)
        return false;
    const QStringList identifiers = m_modelsPBoardManager.readModelIdentifiersFromPasteboard(pasteboard, {kVTLPasteboardMagazineItemsPBoardType});
    const auto first = identifiers.isEmpty() ? nullptr : document->modelManager()->objectWithIdentifier<VTLModelObject>(identifiers.first());
    // Threading is redone only for moves of pages. It is ruled out here if the first object is a
    // VTLRessort or an article, and in the loop as soon as any moved object is not a page.
    bool rethreading = !(first && (first->isKindOf(VTLRessort::staticClass()) || first->isKindOf(VTLArticle::staticClass())));

    if (shouldCopy)
        return pasteMagazineItems(parentNode, d, pasteboard);

    // Keeps each single move from changing the selection; the complete selection is set once after
    // the loop.
    m_treeController->setSelectsInsertedObjects(false);
    QList<VTLIndexPath> sameParentPaths;
    QList<VTLIndexPath> otherParentPaths;
    QList<VTLTreeNode*> moved;
    for (const QString& identifier : identifiers) {
        const auto object = document->modelManager()->objectWithIdentifier<VTLModelObject>(identifier);
        VTLTreeNode* node = object ? m_treeController->firstNodeForRepresentedObject(object.get()) : nullptr;
        // Objects of other projects, and objects the list does not show, stay where they are.
        if (!node)
            continue;
        // The box on the parent page that refers to this subarticle is cleared before the move,
        // while parentObject() still leads to that page.
        if (const auto article = std::dynamic_pointer_cast<VTLArticle>(object); article && article->isSubarticle()) {
            if (const auto page = std::dynamic_pointer_cast<VTLPage>(article->parentObject()))
                if (const auto box = std::dynamic_pointer_cast<VTLContentSubarticleBox>(page->subarticleBoxWithAssociatedArticleIdentifier(identifier)))
                    box->setAssociatedSubarticle(nullptr);
        }
        // Must be read before the move, since the node's path is different afterwards. The old
        // place is needed again for threading.
        const VTLIndexPath source = node->indexPath();
        const bool sameParent = sourceListParentPathOf(source) == sourceListParentPathOf(destination);
        if (object->isKindOf(VTLPage::staticClass())) {
            (sameParent ? sameParentPaths : otherParentPaths) << source;
            // Has to run before moveNode(), because the page is looked up by its path and that
            // path would name another page after the move.
            disconnectTextBoxesInPageFromIndexPath(source);
        } else {
            rethreading = false;
        }
        // The node is already the last child and the drop is at the end, for example row 4 of 5
        // dropped at index 5, so there is nothing to move. A page's place was recorded above, so
        // it still takes part in the threading below.
        if (node->parentNode() == parentNode && node->indexInParent() == parentNode->childCount() - 1
            && destination.last() >= parentNode->childCount())
            continue;
        const bool wasExpanded = m_outlineView->isItemExpanded(node);
        if (!m_treeController->moveNode(node, parentNode->indexPath(), destination.last()))
            continue;
        // A node coming from another parent makes this one longer, so the next goes one further:
        // three pages dropped at index 2 land at 2, 3 and 4, and the last index ends at 5.
        if (!sameParent)
            destination.last() += 1;
        if (parentNode->representedObject())
            m_outlineView->setItemExpanded(parentNode, true);
        if (wasExpanded)
            expandNodeWithChildren(node, true);
        // Within one parent the index advances only for nodes moved upwards. Rows 5 and 6 dropped
        // at 2 go to 2 and then 3. For a node moved down from above the drop place, the gap it
        // leaves offsets its insertion, so the index stays.
        if (sameParent && source.last() > d) {
            d += 1;
            destination.last() = d;
        }
        moved << node;
    }
    m_firstSelectedObject.reset();
    m_treeController->setSelectsInsertedObjects(true);
    QList<VTLIndexPath> selection;
    // Paths are collected only now, because a later move can shift a node that was moved earlier.
    for (VTLTreeNode* node : moved)
        selection << node->indexPath();
    setSourceListSelectedIndexPaths(selection);

    if (rethreading) {
        const int n = int(identifiers.size());
        // The old places in other parents come first. Each path now names the page that closed the
        // gap there, or the last page if the moved one was at the end.
        for (const VTLIndexPath& path : otherParentPaths)
            doTextThreadingInPageFromIndexPath(path);
        QList<VTLIndexPath> places = sameParentPaths;
        for (int k = 0; k < n; ++k) {
            // Covers the n rows before the final insertion index: with an index of 5 and three
            // pages these are 2, 3 and 4. n also counts identifiers skipped in the loop, so the
            // range can begin below 0 and needs the check.
            const int index = destination.last() - n + k;
            if (index >= 0)
                places << (sourceListParentPathOf(destination) << index);
        }
        places << (sourceListParentPathOf(destination) << d);
        // All these paths share the destination's parent, so comparing the last index is enough to
        // thread the pages from front to back.
        std::stable_sort(places.begin(), places.end(), [](const VTLIndexPath& a, const VTLIndexPath& b) { return a.last() < b.last(); });
        for (const VTLIndexPath& path : places)
            doTextThreadingInPageFromIndexPath(path);
    }
    return true;
}

// Cuts only the links that lead to other pages; chains between boxes on the same page stay whole.
// The threads are made again by doTextThreadingInPageFromIndexPath() once the page has its new
// place.
void VTLMagazineSourceListViewController::disconnectTextBoxesInPageFromIndexPath(const VTLIndexPath& path)
{
    VTLTreeNode* node = path.isEmpty() ? nullptr : m_treeController->nodeAtIndexPath(path);
    const auto page = std::dynamic_pointer_cast<VTLPage>(node ? node->representedObject() : nullptr);
    const VTLKeyValueClass* textBoxClass = VTLContentThreadedTextBoxClass();
    if (!page || !textBoxClass)
        return;
    const auto manager = page->acquireContentElementsManager();
    if (manager)
        for (const VTLModelObjectPtr& box : manager->childrenOfClassAndNoSubclass(*textBoxClass)) {
            auto* threaded = dynamic_cast<VTLContentThreadedTextBox*>(box.get());
            if (!threaded)
                continue;
            if (threaded->hasPredecessorInOtherPage())
                threaded->disconnectFromPrecedingTextBoxKeepingAsset();
            if (threaded->hasSuccessorInOtherPage())
                threaded->connectToSucceedingTextBox(nullptr);
        }
    // Balances acquireContentElementsManager() above. The early return comes before the acquire,
    // so every path that takes the manager also gives it back.
    page->unrefContentElementsManager();
}

// Accepts paths recorded before a move, which may no longer name an existing row. It climbs from
// the path's parent to the nearest article and does nothing if there is none, or if the article
// has no children.
void VTLMagazineSourceListViewController::doTextThreadingInPageFromIndexPath(const VTLIndexPath& path)
{
    VTLTreeNode* node = m_treeController->nodeAtIndexPath(sourceListParentPathOf(path));
    while (node && !(node->representedObject() && node->representedObject()->isKindOf(VTLArticle::staticClass())))
        node = node->parentNode();
    if (!node || node->childCount() == 0)
        return;
    int index = path.isEmpty() ? node->childCount() : path.last();
    // An old index can lie past the end: if page 5 was the last and has left, the article has 5
    // children and the index becomes 4, the new last page.
    index = std::clamp(index, 0, node->childCount() - 1);
    if (const auto page = std::dynamic_pointer_cast<VTLPage>(node->childAt(index)->representedObject()))
        page->doTextThreading();
}

// ---------------------------------------------------------------------------------------------
// Templates

void VTLMagazineSourceListViewController::handleTemplatesDrop(VTLPasteboard* pasteboard, const VTLIndexPath& indexPath)
{
    const auto document = m_document.lock();
    VTLMagazineSourceListDropServices* services = VTLMagazineSourceListDropServicesInstance();
    if (!document || !services || indexPath.isEmpty())
        return;
    const QList<VTLModelObjectPtr> pages = services->pagesFromTemplatesOnPasteboard(pasteboard, document);
    VTLTreeNode* parentNode = m_treeController->nodeAtIndexPath(sourceListParentPathOf(indexPath));
    if (pages.isEmpty() || !parentNode)
        return;
    // Top-level nodes hang from a node without a represented object, so the selected structure
    // root stands in as the container there.
    const auto container = std::dynamic_pointer_cast<VTLTreeModelObject>(parentNode->representedObject() ? parentNode->representedObject()
                                                                                                          : document->selectedStructureRoot());
    // A negative index appends, while one past the end gives up before anything is changed.
    const int d = indexPath.last() >= 0 ? indexPath.last() : parentNode->childCount();
    if (!container || d > parentNode->childCount())
        return;
    // Made current before the first page is prepared and unset after the last, so that all pages
    // are pasted under the same context.
    const auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects(pages, pages.first()->document(), document);
    int inserted = 0;
    // Walking backwards while inserting at the same index keeps the order: for A, B, C at 2, C
    // goes in first, then B and A push it down, leaving A at 2, B at 3 and C at 4.
    for (auto it = pages.crbegin(); it != pages.crend(); ++it) {
        if (!container->classValidAsChild(&(*it)->keyValueClass()))
            continue;
        (*it)->prepareForPastingIntoContainer(container, *it, document);
        (*it)->setDocument(document);
        m_treeController->setSelectsInsertedObjects(false);
        if (m_treeController->insertObject(*it, parentNode->indexPath(), d))
            ++inserted;
        m_treeController->setSelectsInsertedObjects(true);
        (*it)->finishPastingIntoContainer(container, *it, document);
    }
    const VTLIndexPath parentPath = parentNode->indexPath();
    QPointer<VTLMagazineSourceListViewController> self(this);
    // The block may run after this method has returned, so it holds the controller weakly and the
    // parent as a path rather than a node pointer. Threading waits for it so that the pages'
    // pending paste tasks are done. The inserted count leaves out refused pages, which keeps the
    // range d to d + inserted - 1 on the new ones.
    context->addFinishBlock([self, parentPath, d, inserted](VTLAsyncTaskObjectsContext&) {
        if (!self || inserted == 0)
            return;
        self->setSourceListSelectedIndexPath(VTLIndexPath(parentPath) << d);
        for (int k = 0; k < inserted; ++k)
            self->doTextThreadingInPageFromIndexPath(VTLIndexPath(parentPath) << d + k);
    });
    context->beginWaitingForTaskFinish();
    context->unsetAsCurrentContext();
    if (const auto undo = document->undoManagerPtr())
        undo->setActionName(VTLLocalizedString(QStringLiteral("undoInstantiateTemplate"), QStringLiteral("UndoLocalizable")));
}

// Makes an article from each template folder, titled with the folder's name, and pastes the
// folder's pages into it. Folders and pages are both walked backwards and inserted at a fixed
// index, so each ends up in its original order.
void VTLMagazineSourceListViewController::handleTemplateHierarchyDrop(VTLPasteboard* pasteboard, const VTLIndexPath& indexPath)
{
    const auto document = m_document.lock();
    VTLMagazineSourceListDropServices* services = VTLMagazineSourceListDropServicesInstance();
    if (!document || !services || indexPath.isEmpty())
        return;
    const auto folders = services->templateFoldersOnPasteboard(pasteboard, document, true);
    VTLTreeNode* parentNode = m_treeController->nodeAtIndexPath(sourceListParentPathOf(indexPath));
    if (folders.isEmpty() || !parentNode)
        return;
    const auto container = std::dynamic_pointer_cast<VTLTreeModelObject>(parentNode->representedObject() ? parentNode->representedObject()
                                                                                                          : document->selectedStructureRoot());
    const int d = indexPath.last();
    if (!container || d < 0 || d > parentNode->childCount() || !container->classValidAsChild(&VTLArticle::staticClass()))
        return;
    // One context serves the pages of all folders together. If the folders hold no pages, it gets
    // a null source document.
    QList<VTLModelObjectPtr> allPages;
    for (const auto& folder : folders)
        allPages << folder.pages;
    const auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects(
        allPages, allPages.isEmpty() ? nullptr : allPages.first()->document(), document);
    VTLModelObjectPtr firstMade;
    for (auto folder = folders.crbegin(); folder != folders.crend(); ++folder) {
        if (!folder->isTemplateFolder)
            continue;
        auto article = VTLModelObject::create<VTLArticle>();
        article->setTitle(folder->name);
        article->setDocument(document);
        m_treeController->setSelectsInsertedObjects(false);
        const bool inserted = m_treeController->insertObject(article, parentNode->indexPath(), d);
        m_treeController->setSelectsInsertedObjects(true);
        // An article the tree did not take is dropped along with its folder's pages, and the next
        // folder is tried at the same index.
        if (!inserted)
            continue;
        // Because the folders are walked backwards, this is the article of the last folder that
        // was inserted.
        if (!firstMade)
            firstMade = article;
        VTLTreeNode* articleNode = m_treeController->firstNodeForRepresentedObject(article.get());
        // The article's node is needed for the insertion path. If the list has no node for the new
        // article, the loop is skipped and the article stays empty.
        for (auto page = folder->pages.crbegin(); page != folder->pages.crend() && articleNode; ++page) {
            if (!article->classValidAsChild(&(*page)->keyValueClass()))
                continue;
            (*page)->prepareForPastingIntoContainer(article, *page, document);
            (*page)->setDocument(document);
            m_treeController->setSelectsInsertedObjects(false);
            m_treeController->insertObject(*page, articleNode->indexPath(), 0);
            m_treeController->setSelectsInsertedObjects(true);
            (*page)->finishPastingIntoContainer(article, *page, document);
        }
        if (articleNode)
            m_outlineView->setItemExpanded(articleNode, true);
    }
    if (firstMade)
        if (VTLTreeNode* node = m_treeController->firstNodeForRepresentedObject(firstMade.get()))
            setSourceListSelectedIndexPath(node->indexPath());
    context->beginWaitingForTaskFinish();
    context->unsetAsCurrentContext();
}
