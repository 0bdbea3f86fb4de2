// The structure source list's commands: adding by the placement table, deleting, cut, copy and
// paste of structure objects, the menus and their validation.
#include "app/VTLDocumentStructureSourceList.h"

#include "content/VTLArticle.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLContentSubarticleBox.h"
#include "content/VTLContentTextThreading.h"
#include "content/VTLIssue.h"
#include "content/VTLPage.h"
#include "content/VTLRessort.h"
#include "foundation/VTLPasteboardTypes.h"
#include "foundation/VTLResources.h"
#include "model/VTLDocument.h"
#include "model/VTLDocumentStructureModelObject.h"
#include "model/VTLModelManager.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "ui/VTLMenu.h"
#include "ui/VTLPasteboardBasedDraggingContext.h"

#include <QMenu>
#include <QToolButton>
#include <cmath>

namespace {

// The command strings fall into two families. The "...MagazineStructure..." commands come from
// this list's own menus, and the copy, cut and delete ones among them take the clicked row into
// account. The short names from "cut:" on are the general edit commands. A new command needs an
// entry in handlesAction and a branch in performAction, and an entry in the tag table if it is to
// be validated by tag.
const QString kSourceListCommandAddRessort = QStringLiteral("vtlAddMagazineStructureRessort:");
const QString kSourceListCommandAddArticle = QStringLiteral("vtlAddMagazineStructureArticle:");
const QString kSourceListCommandAddPage = QStringLiteral("vtlAddMagazineStructurePage:");
const QString kSourceListCommandAddSubarticle = QStringLiteral("vtlAddMagazineStructureSubarticle:");
const QString kSourceListCommandShowAdditionMenu = QStringLiteral("showAdditionContextMenu:");
const QString kSourceListCommandDeleteElement = QStringLiteral("vtlDeleteMagazineStructureElement:");
const QString kSourceListCommandCopyElement = QStringLiteral("vtlCopyMagazineStructureElement:");
const QString kSourceListCommandCutElement = QStringLiteral("vtlCutMagazineStructureElement:");
const QString kSourceListCommandPasteElement = QStringLiteral("vtlPasteMagazineStructureElement:");
const QString kSourceListCommandCut = QStringLiteral("cut:");
const QString kSourceListCommandCopy = QStringLiteral("copy:");
const QString kSourceListCommandPaste = QStringLiteral("paste:");
const QString kSourceListCommandDelete = QStringLiteral("delete:");
const QString kSourceListCommandDeleteBackward = QStringLiteral("deleteBackward:");
const QString kSourceListCommandDeleteForward = QStringLiteral("deleteForward:");

QString sourceListMenuTitle(const QString& key)
{
    return VTLLocalizedString(key, QStringLiteral("TreeNavigatorLocalizable"));
}

QVariantMap sourceListMenuItem(const QString& titleKey, const QString& action, qint64 tag)
{
    return {{kVTLMenuTitleKey, sourceListMenuTitle(titleKey)}, {kVTLMenuActionKey, VTLMenuAction(action)}, {kVTLMenuTagKey, tag}};
}

// The tag an action of the menus stands for (0: none).
qint64 sourceListTagForAction(const QString& action)
{
    // Built once, on the first call. The general edit commands are absent, so they get 0 and
    // validateMenuItem judges them by their action string alone.
    static const QHash<QString, qint64> tags{{kSourceListCommandAddPage, kVTLMagazineSourceListAddPageTag},
                                             {kSourceListCommandAddRessort, kVTLMagazineSourceListAddRessortTag},
                                             {kSourceListCommandAddArticle, kVTLMagazineSourceListAddArticleTag},
                                             {kSourceListCommandAddSubarticle, kVTLMagazineSourceListAddSubarticleTag},
                                             {kSourceListCommandDeleteElement, kVTLMagazineSourceListDeleteTag},
                                             {kSourceListCommandCutElement, kVTLMagazineSourceListCutTag},
                                             {kSourceListCommandCopyElement, kVTLMagazineSourceListCopyTag},
                                             {kSourceListCommandPasteElement, kVTLMagazineSourceListPasteTag}};
    return tags.value(action, 0);
}

// The pages of a deleted object: the page itself or the article's, with the pages of subarticles.
QList<std::shared_ptr<VTLPage>> sourceListPagesOfSubtree(const VTLModelObjectPtr& object)
{
    // The object itself comes first if it is a page, then the pages among its descendants in the
    // order the tree gives them. An article with two pages, one of which holds a subarticle of one
    // page, gives three entries. A ressort gives the pages of its articles.
    QList<std::shared_ptr<VTLPage>> pages;
    if (auto page = std::dynamic_pointer_cast<VTLPage>(object))
        pages << page;
    const auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(object);
    if (const auto all = tree ? tree->descendants() : std::nullopt)
        for (const VTLModelObjectPtr& child : *all)
            if (auto page = std::dynamic_pointer_cast<VTLPage>(child))
                pages << page;
    return pages;
}

bool sourceListPathLiesOnPages(const VTLModelObjectPathPtr& path, const QSet<QString>& pageIdentifiers)
{
    // No path means no link, which also answers false. Callers therefore test that the path exists
    // before they read a false result as "leads to another page".
    if (!path)
        return false;
    // Every identifier along the path is compared, not just the last one, because the last one
    // names the box and the page stands further up the path.
    for (const QString& identifier : path->identifierPath())
        if (pageIdentifiers.contains(identifier))
            return true;
    return false;
}

} // namespace

// Cuts the links of the pages' text boxes to boxes on pages outside `pages`; those inside stay.
void VTLMagazineSourceListCutChainsLeavingPages(const QList<std::shared_ptr<VTLPage>>& pages);
void VTLMagazineSourceListCutChainsLeavingPages(const QList<std::shared_ptr<VTLPage>>& pages)
{
    const VTLKeyValueClass* textBoxClass = VTLContentThreadedTextBoxClass();
    if (!textBoxClass)
        return;
    // All identifiers are gathered before a link is touched, so a link between two of the given
    // pages is recognised whichever page is visited first. For a chain A, B, C, D with B and C
    // given, the links A-B and C-D are cut and B-C stays.
    QSet<QString> identifiers;
    for (const auto& page : pages)
        identifiers.insert(page->identifier());
    for (const auto& page : pages) {
        // The boxes are read only between acquiring and releasing the page's elements, so the
        // release comes after the last change to them.
        const auto manager = page->acquireContentElementsManager();
        if (manager) {
            for (const VTLModelObjectPtr& box : manager->childrenOfClassAndNoSubclass(*textBoxClass)) {
                auto* threaded = dynamic_cast<VTLContentThreadedTextBox*>(box.get());
                if (!threaded)
                    continue;
                if (threaded->predecessorPath() && !sourceListPathLiesOnPages(threaded->predecessorPath(), identifiers))
                    threaded->disconnectFromPrecedingTextBoxKeepingAsset();
                // Passing null as the succeeding box is how the link in the forward direction is
                // cut. Both directions are tested separately, since a single box can be entered
                // from one outside page and left towards another.
                if (threaded->successorPath() && !sourceListPathLiesOnPages(threaded->successorPath(), identifiers))
                    threaded->connectToSucceedingTextBox(nullptr);
            }
        }
        page->unrefContentElementsManager();
    }
}

// ---------------------------------------------------------------------------------------------
// Menus

void VTLMagazineSourceListViewController::buildMenus()
{
    // The addition menu is made first because the context menu takes it as the submenu of its
    // "New" item. The same menu object also opens from the add button, so a change here shows in
    // both places.
    const QVariantList additions{sourceListMenuItem(QStringLiteral("Ressort"), kSourceListCommandAddRessort, kVTLMagazineSourceListAddRessortTag),
                                 sourceListMenuItem(QStringLiteral("Article"), kSourceListCommandAddArticle, kVTLMagazineSourceListAddArticleTag),
                                 sourceListMenuItem(QStringLiteral("Page"), kSourceListCommandAddPage, kVTLMagazineSourceListAddPageTag),
                                 sourceListMenuItem(QStringLiteral("Subarticle"), kSourceListCommandAddSubarticle,
                                                    kVTLMagazineSourceListAddSubarticleTag)};
    // The list itself answers its menus, wherever the keyboard focus is.
    m_additionContextMenu = VTLMenuCreateWithCommonTarget(this, additions);
    m_additionContextMenu->setObjectName(QStringLiteral("additionContextMenu"));
    // "New" has only a title, with no action and no tag, since it does nothing but open the
    // submenu that is attached below.
    const QVariantList items{{QVariantMap{{kVTLMenuTitleKey, sourceListMenuTitle(QStringLiteral("New"))}}},
                             QVariantMap{{kVTLMenuSeparatorKey, true}},
                             sourceListMenuItem(QStringLiteral("Cut"), kSourceListCommandCutElement, kVTLMagazineSourceListCutTag),
                             sourceListMenuItem(QStringLiteral("Copy"), kSourceListCommandCopyElement, kVTLMagazineSourceListCopyTag),
                             sourceListMenuItem(QStringLiteral("Paste"), kSourceListCommandPasteElement, kVTLMagazineSourceListPasteTag),
                             sourceListMenuItem(QStringLiteral("Delete"), kSourceListCommandDeleteElement, kVTLMagazineSourceListDeleteTag)};
    m_contextMenu = VTLMenuCreateWithCommonTarget(this, items);
    m_contextMenu->setObjectName(QStringLiteral("defaultContextMenu"));
    // The item is found by its displayed title, so the lookup must use the same key and table as
    // the line that created it. It is enabled by hand because it has no action that could be
    // validated.
    for (QAction* action : m_contextMenu->actions())
        if (action->text() == sourceListMenuTitle(QStringLiteral("New"))) {
            action->setMenu(m_additionContextMenu);
            action->setEnabled(true);
        }
}

void VTLMagazineSourceListViewController::showAdditionContextMenu()
{
    if (!m_additionContextMenu || !m_addButton)
        return;
    // The menu rises from the button's centre.
    const QPoint centre = m_addButton->mapToGlobal(m_addButton->rect().center());
    // A popup is placed by its top left corner, so the menu's height is subtracted to put its
    // lower edge at the centre. With the centre at y 700 and a height of 120 it opens at y 580.
    // The size hint is used because the height is needed before the menu is shown.
    m_additionContextMenu->popup(centre - QPoint(0, m_additionContextMenu->sizeHint().height()));
}

// ---------------------------------------------------------------------------------------------
// Adding

void VTLMagazineSourceListViewController::actionInsertObject(const VTLModelObjectPtr& object)
{
    // The selection decides the place: the selected node names the parent and writes the index.
    // Nothing is reported when no place is found, so callers that build on the insertion must
    // check the result themselves, as addArticle and addSubarticle do.
    const auto document = m_document.lock();
    if (!object || !document)
        return;
    VTLTreeNode* selected = selectedNode();
    int index = 0;
    VTLTreeNode* parent = selected ? selected->findNodeToInsertModelObjectOfClass(object->keyValueClass(), &index) : nullptr;
    // The object gets its document before it enters the tree, so that whatever reacts to the
    // insertion already finds it set.
    object->setDocument(document);
    if (parent) {
        m_treeController->insertObject(object, parent->indexPath(), index);
        return;
    }
    // Only what the issue takes goes to the top level.
    const auto root = std::dynamic_pointer_cast<VTLTreeModelObject>(document->selectedStructureRoot());
    // Index 0 puts the object above the existing top-level rows. This is reached with no selection
    // as well as with a selection that offers no place.
    if (root && root->classValidAsChild(&object->keyValueClass()))
        m_treeController->insertObject(object, VTLIndexPath{}, 0);
}

VTLModelObjectPtr VTLMagazineSourceListViewController::actionInsertObjectOfClass(const VTLKeyValueClass& cls)
{
    // Classes are compared by the address of their class object, so a subclass does not match. For
    // other classes the object stays null, the insertion ignores it and null is returned. A result
    // that is not null says only that the object was made, not that it found a place.
    VTLModelObjectPtr object;
    if (&cls == &VTLRessort::staticClass())
        object = VTLModelObject::create<VTLRessort>();
    else if (&cls == &VTLArticle::staticClass())
        object = VTLModelObject::create<VTLArticle>();
    else if (&cls == &VTLPage::staticClass())
        object = createBlankPage();
    actionInsertObject(object);
    return object;
}

std::shared_ptr<VTLPage> VTLMagazineSourceListViewController::createBlankPage() const
{
    const auto document = m_document.lock();
    // Without a document, or with a page type of 0, type 1 is used, so the page always gets a type
    // and a size from the same number.
    const quint64 pageType = document && document->selectedPageType() ? document->selectedPageType() : 1;
    auto page = VTLModelObject::create<VTLPage>();
    const QSizeF size = VTLPageSizeForPageType(pageType);
    page->setPageType(pageType);
    // The conversion cuts off the fraction: a width of 595.3 would be stored as 595. The document
    // is not set here; whoever inserts the page does that.
    page->setWidth(quint64(size.width()));
    page->setHeight(quint64(size.height()));
    return page;
}

void VTLMagazineSourceListViewController::addRessort()
{
    actionInsertObjectOfClass(VTLRessort::staticClass());
}

void VTLMagazineSourceListViewController::addArticle()
{
    // The test of the selection below matters when the article found no place: the old selection
    // still stands then, and addPage would put a page beside or into something unrelated.
    const VTLModelObjectPtr article = actionInsertObjectOfClass(VTLArticle::staticClass());
    // The insertion selected the article: the page goes into it.
    if (article && selectedObject() == article)
        addPage();
}

void VTLMagazineSourceListViewController::addPage()
{
    actionInsertObject(createBlankPage());
}

void VTLMagazineSourceListViewController::addSubarticle()
{
    // The page is fetched before anything is inserted, because inserting the article moves the
    // selection away from it.
    const auto page = std::dynamic_pointer_cast<VTLPage>(selectedObject());
    const auto document = m_document.lock();
    if (!page || !document || !page->classValidAsChild(&VTLArticle::staticClass()))
        return;
    const QSizeF size = VTLPageSizeForPageType(document->selectedPageType() ? document->selectedPageType() : 1);
    auto box = VTLModelObject::create<VTLContentSubarticleBox>();
    // The box starts 10 points from the page's origin with a quarter of its width and height,
    // rounded down. A page of 600 by 800 gives a box of 150 by 200.
    box->setFrame(QRectF(10, 10, std::floor(size.width() * 0.25), std::floor(size.height() * 0.25)));
    const auto article = std::dynamic_pointer_cast<VTLArticle>(actionInsertObjectOfClass(VTLArticle::staticClass()));
    // The placement table may choose another parent than the page. In that case the steps that
    // would make the article a subarticle are left out and no box is added.
    if (!article || article->parentObject() != page)
        return;
    // This goes by the selection, which the insertion has moved to the new article, so the blank
    // page becomes the article's page and not a sibling of the outer one.
    actionInsertObject(createBlankPage());
    // The article is marked and tied to the box before the box joins the page, so anything that
    // reacts to the new element finds the association complete.
    article->setIsSubarticle(true);
    box->setAssociatedSubarticle(article);
    page->addContentElement(box);
}

// ---------------------------------------------------------------------------------------------
// Deleting

void VTLMagazineSourceListViewController::removeStructureObject(const VTLModelObjectPtr& object)
{
    VTLTreeNode* node = m_treeController->firstNodeForRepresentedObject(object.get());
    const auto document = m_document.lock();
    if (!node || !document || !document->modelManager())
        return;
    // The path is copied while the node still exists. It serves twice: for the removal, and
    // afterwards to name the place the page has left, where the threading is done again.
    const VTLIndexPath path = node->indexPath();
    const auto page = std::dynamic_pointer_cast<VTLPage>(object);
    // The neighbouring pages' boxes are reachable only while their elements are loaded.
    QList<std::shared_ptr<VTLPage>> held;
    // Only neighbours whose elements could be acquired are kept, and each of these is released
    // once at the end. For an article or a ressort the list stays empty.
    if (page)
        for (const QString& identifier : {page->previousPageIdentifier(), page->nextPageIdentifier()})
            if (auto neighbour = document->modelManager()->objectWithIdentifier<VTLPage>(identifier); neighbour && neighbour->acquireContentElementsManager())
                held << neighbour;
    // A page's chain closes over the gap: the box before the page's first linked box is joined to
    // the box after its last one.
    VTLModelObjectPtr predecessor;
    // Both ends stay null when an article or a ressort is deleted: its outside links are cut but
    // the chain is not joined over the gap.
    VTLModelObjectPtr successor;
    const QList<std::shared_ptr<VTLPage>> pages = sourceListPagesOfSubtree(object);
    const VTLKeyValueClass* textBoxClass = VTLContentThreadedTextBoxClass();
    if (page && textBoxClass) {
        QSet<QString> identifiers;
        for (const auto& each : pages)
            identifiers.insert(each->identifier());
        // The outer ends must be looked up before the cut below, which removes the very paths they
        // are read from. With a chain over pages A, B and C and B deleted, the box on A becomes
        // the predecessor and the box on C the successor, and the two are joined after the
        // removal.
        const auto manager = page->acquireContentElementsManager();
        if (manager)
            for (const VTLModelObjectPtr& box : manager->childrenOfClassAndNoSubclass(*textBoxClass)) {
                auto* threaded = dynamic_cast<VTLContentThreadedTextBox*>(box.get());
                if (!threaded)
                    continue;
                // The first link that leaves the removed pages wins in each direction. Links into
                // the page's own subarticles do not count, as their pages are in the identifier
                // set.
                if (!predecessor && threaded->predecessorPath() && !sourceListPathLiesOnPages(threaded->predecessorPath(), identifiers))
                    predecessor = document->modelManager()->objectWithIdentifier<VTLModelObject>(threaded->predecessorPath()->modelIdentifier());
                if (!successor && threaded->successorPath() && !sourceListPathLiesOnPages(threaded->successorPath(), identifiers))
                    successor = document->modelManager()->objectWithIdentifier<VTLModelObject>(threaded->successorPath()->modelIdentifier());
            }
        page->unrefContentElementsManager();
    }
    // Every link crossing the border of what goes is cut as its own recorded change, so that
    // undo relinks the restored boxes; links among the removed pages stay.
    VTLMagazineSourceListCutChainsLeavingPages(pages);
    // The removal comes between cutting and joining: the page goes without links to the outside,
    // and the neighbours are joined when it is no longer between them.
    m_treeController->removeObjectAtIndexPath(path);
    // Both ends are needed. If the page was the first or the last of its chain, one of them is
    // null and the cut alone is enough.
    if (auto* threaded = dynamic_cast<VTLContentThreadedTextBox*>(predecessor.get()); threaded && successor)
        threaded->connectToSucceedingTextBox(successor);
    // Released only after the join, which works on boxes of these pages and needs their elements
    // loaded.
    for (const auto& neighbour : held)
        neighbour->unrefContentElementsManager();
    if (page)
        doTextThreadingInPageFromIndexPath(path);
}

void VTLMagazineSourceListViewController::deleteObject(const VTLModelObjectPtr& object)
{
    const auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(object);
    // An object without a parent, such as the root of the structure, cannot be deleted.
    if (!tree || !tree->parentObject())
        return;
    VTLTreeNode* node = m_treeController->firstNodeForRepresentedObject(object.get());
    // No node means the object has already left the list. This happens in a multiple deletion when
    // an ancestor was removed a moment earlier.
    if (!node)
        return;
    // The next selection is worked out before the removal, since it depends on where the node
    // stands among its siblings.
    const QList<VTLIndexPath> paths = m_treeController->suitableSelectionIndexPathsAfterDeletionOfNode(node);
    const bool wasOn = m_treeController->selectsInsertedObjects();
    // The intermediate selections of the removal reach nobody; the final one does.
    m_treeController->setSelectsInsertedObjects(false);
    removeStructureObject(object);
    // The former value is restored, not simply switched on, so a surrounding batch keeps its
    // setting. It must happen before the selection below, or that one would not reach the main
    // window controller either.
    m_treeController->setSelectsInsertedObjects(wasOn);
    setSourceListSelectedIndexPaths(paths);
}

void VTLMagazineSourceListViewController::deleteSelectedObjects()
{
    // The loop goes by objects and not by index paths, because each deletion shifts the paths of
    // the rows after it.
    for (const VTLModelObjectPtr& object : m_outlineView->selectedRepresentedObjects())
        deleteObject(object);
}

void VTLMagazineSourceListViewController::deleteFromContextMenu()
{
    VTLTreeNode* clicked = m_outlineView->clickedItem();
    const VTLModelObjectPtr object = clicked ? clicked->representedObject() : nullptr;
    // A right click on a row outside the selection deletes that row alone. A click on a selected
    // row, or no clicked row at all, means the whole selection.
    if (!object || m_outlineView->selectedRepresentedObjects().contains(object))
        deleteSelectedObjects();
    else
        deleteObject(object);
}

// ---------------------------------------------------------------------------------------------
// Copy, cut and paste

void VTLMagazineSourceListViewController::copyMagazineItems(const QList<VTLModelObjectPtr>& items, VTLPasteboard* pasteboard)
{
    // With nothing to copy the pasteboard is left untouched, so its former content can still be
    // pasted.
    if (items.isEmpty() || !pasteboard)
        return;
    // The objects are written first, then the expanded state is attached to each by its
    // identifier. It is read from the rows, so the items must still be in the list; that is why
    // cutting copies before it deletes.
    m_modelsPBoardManager.writeModelItems(items, pasteboard, kVTLPasteboardMagazineItemsPBoardType);
    for (const VTLModelObjectPtr& item : items)
        if (VTLTreeNode* node = m_treeController->firstNodeForRepresentedObject(item.get()))
            m_modelsPBoardManager.writeValueForKey(kVTLMagazineSourceListItemWasExpandedKey, m_outlineView->isItemExpanded(node),
                                                   item->identifier(), pasteboard, kVTLPasteboardMagazineItemsPBoardType);
}

void VTLMagazineSourceListViewController::copy()
{
    copyMagazineItems(m_outlineView->selectedRepresentedObjects(), VTLPasteboard::generalPasteboard().get());
}

void VTLMagazineSourceListViewController::cut()
{
    copy();
    deleteSelectedObjects();
}

void VTLMagazineSourceListViewController::copyFromContextMenu()
{
    copyMagazineItems(m_outlineView->selectedRepresentedObjectsIncludingClickedObject(), VTLPasteboard::generalPasteboard().get());
}

void VTLMagazineSourceListViewController::cutFromContextMenu()
{
    // The list is taken once and used for both steps, so exactly what was copied is deleted even
    // though the selection changes with each deletion.
    const QList<VTLModelObjectPtr> objects = m_outlineView->selectedRepresentedObjectsIncludingClickedObject();
    copyMagazineItems(objects, VTLPasteboard::generalPasteboard().get());
    for (const VTLModelObjectPtr& object : objects)
        deleteObject(object);
}

void VTLMagazineSourceListViewController::pasteFromContextMenu()
{
    // This also answers the general "paste:" command, where usually no row is clicked and the last
    // selected one is used. The index -1 leaves the place to the placement table.
    VTLTreeNode* node = m_outlineView->clickedItem();
    if (!node)
        node = lastSelectedNode();
    if (!node)
        return;
    pasteMagazineItems(node, -1, VTLPasteboard::generalPasteboard().get());
}

bool VTLMagazineSourceListViewController::pasteMagazineItems(VTLTreeNode* node, int arrangedIndex, VTLPasteboard* pasteboard)
{
    // The checks up to the empty list return before anything is changed. From there on, each step
    // that opens something has its counterpart below: the context, the selection flag, and the
    // preparation of the objects.
    const auto document = m_document.lock();
    const QStringList types{kVTLPasteboardMagazineItemsPBoardType};
    if (!document || !pasteboard || !m_modelsPBoardManager.canPasteFromPasteboard(pasteboard, kVTLPasteboardMagazineItemsPBoardType))
        return false;
    const QList<VTLModelObjectPtr> objects = m_modelsPBoardManager.readModelsFromPasteboard(pasteboard, types);
    if (objects.isEmpty())
        return false;
    const QVariantList expandedValues = m_modelsPBoardManager.readModelValuesForKey(kVTLMagazineSourceListItemWasExpandedKey, pasteboard, types);
    const auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects(objects, objects.first()->document(), document);
    // Off during the insertions, so that the pasted rows are selected once, together, by the
    // finish block.
    m_treeController->setSelectsInsertedObjects(false);

    int index = 0;
    VTLTreeNode* target = nullptr;
    // The controller's root node stands for the top level. It takes objects only at an explicit
    // index; with -1 there is no target and nothing is inserted.
    if (node == m_treeController->arrangedObjects())
        target = arrangedIndex >= 0 ? node : nullptr;  // between top-level rows: at the drop index
    else if (node)
        target = node->findNodeToInsertModelObjectOfClass(objects.last()->keyValueClass(), &index);
    // A given index replaces the one from the placement table, while the parent found there is
    // kept.
    if (arrangedIndex >= 0)
        index = arrangedIndex;
    // Everything pasted must be accepted where it goes (the list holds a mix of classes only
    // when someone wrote one).
    const auto targetTree = std::dynamic_pointer_cast<VTLTreeModelObject>(
        target ? (target->representedObject() ? target->representedObject() : document->selectedStructureRoot()) : nullptr);
    // An index equal to the child count is allowed and appends. Anything beyond it drops the
    // target.
    if (target && (!targetTree || index < 0 || index > target->childCount()))
        target = nullptr;
    // One object that does not fit refuses the whole paste, so a mixed list is never inserted in
    // part. The loop may run on after clearing the target because it asks targetTree, which stays
    // set.
    if (target)
        for (const VTLModelObjectPtr& object : objects)
            if (!targetTree->classValidAsChild(&object->keyValueClass()))
                target = nullptr;
    const VTLModelObjectPtr container = target ? VTLModelObjectPtr(targetTree) : nullptr;
    // Preparation and finishing run for each object even without a target, then with a null
    // container, so the two calls stay paired.
    for (auto it = objects.crbegin(); it != objects.crend(); ++it)
        (*it)->prepareForPastingIntoContainer(container, *it, document);
    bool inserted = false;
    if (target) {
        const VTLIndexPath parentPath = target->indexPath();
        // Inserting backwards at one fixed index keeps the order. For A, B, C at index 2, C goes
        // to 2, B pushes it to 3, and A pushes both on, which leaves A, B, C at 2, 3, 4.
        for (auto it = objects.crbegin(); it != objects.crend(); ++it) {
            (*it)->setDocument(document);
            // The insertion stands on the left of the "or" so that it runs for each object; the
            // other way round, the first success would skip the rest.
            inserted = m_treeController->insertObject(*it, parentPath, index) || inserted;
        }
    }
    for (auto it = objects.crbegin(); it != objects.crend(); ++it)
        (*it)->finishPastingIntoContainer(container, *it, document);
    m_treeController->setSelectsInsertedObjects(true);

    if (target) {
        // The block may run later, so it captures the path and the numbers by value and not the
        // node, and holds the controller weakly in case it is gone by then.
        const VTLIndexPath parentPath = target->indexPath();
        const int count = int(objects.size());
        QPointer<VTLMagazineSourceListViewController> self(this);
        context->addFinishBlock([self, parentPath, index, count, expandedValues](VTLAsyncTaskObjectsContext&) {
            if (!self)
                return;
            QList<VTLIndexPath> paths;
            // The pasted rows lie side by side: index 2 and three objects give the rows 2, 3 and 4
            // under the parent. The captured path is constant, so each row's path is built on a
            // copy.
            for (int k = 0; k < count; ++k)
                paths << (VTLIndexPath(parentPath) << index + k);
            self->setSourceListSelectedIndexPaths(paths);
            // The saved states are matched to the rows by position. Unless there is exactly one
            // per object they cannot be assigned, and the rows stay as they are.
            if (expandedValues.size() != count)
                return;
            for (int k = 0; k < count; ++k)
                self->expandNodeWithChildren(self->m_treeController->nodeAtIndexPath(VTLIndexPath(parentPath) << index + k),
                                             expandedValues.at(k).toBool());
        });
    }
    // Waiting begins only after the finish block has been added and the objects have been
    // finished, so the block belongs to this paste. The context is then withdrawn so that later
    // work does not join it.
    context->beginWaitingForTaskFinish();
    context->unsetAsCurrentContext();
    // Pasted pages link their text to their new neighbours.
    for (auto it = objects.crbegin(); it != objects.crend() && inserted; ++it)
        if (auto page = std::dynamic_pointer_cast<VTLPage>(*it))
            page->doTextThreading();
    return inserted;
}

int VTLMagazineSourceListViewController::proposedPasteChildIndexForPastingOnItem(VTLTreeNode* node) const
{
    // The result -1 proposes the item itself as the target; any other value is a position among
    // its siblings.
    const VTLModelObjectPtr object = node ? node->representedObject() : nullptr;
    if (!object || !std::dynamic_pointer_cast<VTLDocumentStructureModelObject>(object))
        return -1;
    const VTLPasteboardPtr general = VTLPasteboard::generalPasteboard();
    for (const QString& type : pasteboardTypesForDraggingDestination()) {
        if (!general->hasType(type))
            continue;
        const auto classes = m_modelsPBoardManager.readModelClassesFromPasteboard(general.get(), {type});
        // Pasting onto a row of the same kind means placing the objects right after it: a page
        // pasted on the page at index 2 is proposed at index 3. Only the first destination type
        // found on the pasteboard, and the first class in it, are considered.
        if (!classes.isEmpty() && classes.first()->isSubclassOf(&object->keyValueClass()))
            return node->indexInParent() + 1;
        return -1;
    }
    return -1;
}

bool VTLMagazineSourceListViewController::validatePasteOperationForItem(VTLTreeNode* node, int proposedChildIndex) const
{
    const VTLPasteboardPtr general = VTLPasteboard::generalPasteboard();
    // A paste has no dragging source: it validates as a copy.
    auto* self = const_cast<VTLMagazineSourceListViewController*>(this);
    // Validating a drop writes the retargeted place, which a drop reads on acceptance. It is saved
    // and put back so that asking whether Paste is enabled leaves no trace in the drag state.
    const auto retargeted = m_retargetedDrop;
    const VTLPasteboardBasedDraggingContext info(general, m_outlineView ? m_outlineView->window() : nullptr);
    const bool valid = self->outlineViewValidateDrop(info, node, proposedChildIndex) != Qt::IgnoreAction;
    self->m_retargetedDrop = retargeted;
    return valid;
}

bool VTLMagazineSourceListViewController::validatePasteOperationWithCurrentState() const
{
    VTLTreeNode* node = m_outlineView->clickedItem();
    if (!node) {
        if (m_treeController->selectedNodes().isEmpty())
            return false;
        node = lastSelectedNode();
    }
    if (!node)
        return false;
    // The row itself is tried first, with the position after it if the kinds match. Only if that
    // is refused is its parent tried.
    if (validatePasteOperationForItem(node, proposedPasteChildIndexForPastingOnItem(node)))
        return true;
    // A parent that is not a structure object is replaced by null, which proposes the list as a
    // whole with index -1.
    VTLTreeNode* parent = node->parentNode();
    if (parent && !std::dynamic_pointer_cast<VTLDocumentStructureModelObject>(parent->representedObject()))
        parent = nullptr;
    return validatePasteOperationForItem(parent, proposedPasteChildIndexForPastingOnItem(parent));
}

// ---------------------------------------------------------------------------------------------
// Validation and routing

bool VTLMagazineSourceListViewController::validateMenuItem(qint64 tag, const QString& action) const
{
    VTLTreeNode* selected = selectedNode();
    // This asks the same placement method as actionInsertObject, so an item is enabled when the
    // insertion would find a parent for the same selection.
    auto placeFor = [selected](const VTLKeyValueClass& cls) {
        int index = 0;
        return selected && selected->findNodeToInsertModelObjectOfClass(cls, &index) != nullptr;
    };
    bool valid = false;
    switch (tag) {
    case kVTLMagazineSourceListAddPageTag:
        valid = placeFor(VTLPage::staticClass());
        break;
    case kVTLMagazineSourceListAddRessortTag:
        // A ressort needs no selection, because actionInsertObject then falls back to the top
        // level.
        valid = !selected || placeFor(VTLRessort::staticClass());
        break;
    case kVTLMagazineSourceListAddArticleTag:
        valid = placeFor(VTLArticle::staticClass());
        break;
    case kVTLMagazineSourceListAddSubarticleTag:
        // The first condition also guards the pointer: placeFor is false without a selection, so
        // selected is not followed when it is null.
        valid = placeFor(VTLArticle::staticClass()) && selected->representedObject()
                && selected->representedObject()->isKindOf(VTLPage::staticClass());
        break;
    case kVTLMagazineSourceListDeleteTag:
    case kVTLMagazineSourceListCutTag:
    case kVTLMagazineSourceListCopyTag:
        // A clicked row is enough, since the context menu commands work on it even when nothing is
        // selected.
        valid = !m_treeController->selectedNodes().isEmpty() || m_outlineView->clickedItem();
        break;
    case kVTLMagazineSourceListPasteTag:
        valid = validatePasteOperationWithCurrentState();
        break;
    default:
        break;
    }
    if (valid)
        return true;
    // The general copy, cut and delete commands stay enabled whatever the selection. With nothing
    // selected they do nothing: the copy returns early and the deletion has no objects to go
    // through.
    if (action == kSourceListCommandCopy || action == kSourceListCommandCut || action == kSourceListCommandDelete)
        return true;
    if (action == kSourceListCommandPaste)
        return validatePasteOperationWithCurrentState();
    return false;
}

bool VTLMagazineSourceListViewController::handlesAction(const QString& action) const
{
    // This set and the branches of performAction must agree. An action listed here without a
    // branch there would be claimed by the list and then do nothing.
    static const QSet<QString> handled{kSourceListCommandAddRessort,   kSourceListCommandAddArticle,     kSourceListCommandAddPage,
                                       kSourceListCommandAddSubarticle, kSourceListCommandShowAdditionMenu,
                                       kSourceListCommandDeleteElement, kSourceListCommandCopyElement,   kSourceListCommandCutElement,
                                       kSourceListCommandPasteElement,  kSourceListCommandCut,           kSourceListCommandCopy,
                                       kSourceListCommandPaste,         kSourceListCommandDelete,        kSourceListCommandDeleteBackward,
                                       kSourceListCommandDeleteForward};
    return handled.contains(action);
}

void VTLMagazineSourceListViewController::validateAction(const QString& action, VTLActionState& state) const
{
    // For these commands the state is left as it came in. They have no tag, and validateMenuItem
    // would answer false for them and disable them.
    if (action == kSourceListCommandShowAdditionMenu || action == kSourceListCommandDeleteBackward
        || action == kSourceListCommandDeleteForward)
        return;
    state.enabled = validateMenuItem(sourceListTagForAction(action), action);
}

void VTLMagazineSourceListViewController::performAction(const QString& action, QObject*)
{
    // The general copy and cut use the selection alone, while the menu versions include the
    // clicked row. Both paste commands share one path, and "delete:" and the two delete key
    // commands all remove the selection.
    if (action == kSourceListCommandAddRessort)
        addRessort();
    else if (action == kSourceListCommandAddArticle)
        addArticle();
    else if (action == kSourceListCommandAddPage)
        addPage();
    else if (action == kSourceListCommandAddSubarticle)
        addSubarticle();
    else if (action == kSourceListCommandShowAdditionMenu)
        showAdditionContextMenu();
    else if (action == kSourceListCommandDeleteElement)
        deleteFromContextMenu();
    else if (action == kSourceListCommandCopyElement)
        copyFromContextMenu();
    else if (action == kSourceListCommandCutElement)
        cutFromContextMenu();
    else if (action == kSourceListCommandPasteElement || action == kSourceListCommandPaste)
        pasteFromContextMenu();
    else if (action == kSourceListCommandCopy)
        copy();
    else if (action == kSourceListCommandCut)
        cut();
    else if (action == kSourceListCommandDelete || action == kSourceListCommandDeleteBackward || action == kSourceListCommandDeleteForward)
        deleteSelectedObjects();
}
