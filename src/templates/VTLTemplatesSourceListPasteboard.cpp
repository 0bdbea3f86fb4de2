// The template list's paste, drag and drop. Everything on a pasteboard is outside input (any
// program can put these types on the clipboard or into a drag): pages, articles and templates are
// taken only as the live objects of a document open in this process that the entries name, and
// folders only when they are items of a registered pack; asset files then come only from that
// document's working copy. Anything else refuses the whole paste or drop with a message.
#include "templates/VTLTemplatesSourceList.h"

#include "assets/VTLAsset.h"
#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetPasteboardChecks.h"
#include "content/VTLArticle.h"
#include "content/VTLPage.h"
#include "foundation/VTLPasteboardTypes.h"
#include "foundation/VTLResources.h"
#include "model/VTLModelManager.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "model/VTLModelObjectsPBoardContext.h"
#include "templates/VTLTemplateManager.h"
#include "templates/VTLTemplatePackDocument.h"
#include "templates/VTLTemplatePage.h"
#include "templates/VTLTemplateSourceListHierarchyItem.h"
#include "ui/VTLDraggingInfo.h"

#include <QJsonArray>

namespace {

// Bounds of what one paste reads.
constexpr int kMaximumPastedEntries = 10000;
// The product is 33,554,432 bytes. boundedEntries compares it with the raw data of a type before
// that data is parsed, while the entry count can be checked only after parsing.
constexpr qsizetype kMaximumPastedBytes = 32 * 1024 * 1024;

// Gives null both for a null node and for a node that represents another kind of object, so
// callers need just one test. The pointer owns nothing: the item lives as long as the tree or
// another holder keeps it.
VTLTemplateSourceListHierarchyItem* pasteItemOf(const VTLTreeNode* node)
{
    return node ? dynamic_cast<VTLTemplateSourceListHierarchyItem*>(node->representedObject().get()) : nullptr;
}

// The key picks the reason text, and the message above it is the same for each refusal. Callers
// hand the error back instead of showing it.
VTLError refusedPasteError(const QString& key)
{
    return VTLError::errorWithDescription(kVTLErrorDomain, kVTLErrorGenericInvalidArgumentsErrorCode,
                                          VTLLocalizedString(QStringLiteral("TemplatePasteRefusedMessage"), QStringLiteral("TemplatesLocalizable")),
                                          VTLLocalizedString(key, QStringLiteral("TemplatesLocalizable")));
}

// The pasteboard's entries of the type, bounded; nullopt when they are not a list of dictionaries.
std::optional<QList<QJsonObject>> boundedEntries(const VTLPasteboard* pasteboard, const QString& type)
{
    // The size is tested before propertyListForType runs, so an oversized block is turned away
    // without being parsed here.
    if (!pasteboard || pasteboard->dataForType(type).size() > kMaximumPastedBytes)
        return std::nullopt;
    const QJsonValue list = pasteboard->propertyListForType(type);
    // An empty list is refused like a malformed one. A successful result therefore holds at least
    // one entry, which lets handlePasteFromPasteboard call items.first() without a test.
    if (!list.isArray() || list.toArray().isEmpty() || list.toArray().size() > kMaximumPastedEntries)
        return std::nullopt;
    QList<QJsonObject> entries;
    for (const QJsonValue& entry : list.toArray()) {
        // One entry that is not a dictionary refuses the whole list. Skipping it would paste a
        // part of what was copied without telling the user.
        if (!entry.isObject())
            return std::nullopt;
        entries << entry.toObject();
    }
    return entries;
}

// The open document an entry names, or null.
VTLModelDocumentContextPtr openDocumentOfEntry(const QJsonObject& entry)
{
    // A missing key or a value that is not a string gives an empty string here, so both end as "no
    // document".
    const QString identifier = entry.value(kVTLPasteboardDocumentIdentifierKey).toString();
    if (identifier.isEmpty())
        return nullptr;
    return VTLModelManager::sharedManager().objectWithIdentifier<VTLModelDocumentContext>(identifier);
}

// The live object of that open document with the entry's identifier, of the class.
VTLModelObjectPtr liveObjectOfEntry(const QJsonObject& entry, const VTLKeyValueClass& cls)
{
    const VTLModelDocumentContextPtr document = openDocumentOfEntry(entry);
    const QString identifier = entry.value(QStringLiteral("identifier")).toString();
    if (!document || identifier.isEmpty() || !document->modelManager())
        return nullptr;
    // The lookup goes through the named document's own model manager, not the shared one. The
    // class and the owning document are then compared as well, because the identifier alone says
    // nothing about what kind of object was found.
    const auto object = document->modelManager()->objectWithIdentifier<VTLModelObject>(identifier);
    if (!object || !object->isKindOf(cls) || object->document() != document)
        return nullptr;
    return object;
}


} // namespace

VTLError VTLTemplatesReadLiveMagazineItems(const VTLPasteboard* pasteboard, QList<VTLModelObjectPtr>& objects)
{
    const auto entries = boundedEntries(pasteboard, kVTLPasteboardMagazineItemsPBoardType);
    if (!entries)
        return refusedPasteError(QStringLiteral("TemplatePasteDamagedReason"));
    // Objects are appended as they are found, so after a refusal the list can already hold the
    // earlier entries. Callers must look at the error first and leave the list alone when it is
    // set.
    for (const QJsonObject& entry : *entries) {
        // An entry may name a page or an article. The page class is tried first, and only when
        // neither class matches is the paste refused.
        VTLModelObjectPtr object = liveObjectOfEntry(entry, VTLPage::staticClass());
        if (!object)
            object = liveObjectOfEntry(entry, VTLArticle::staticClass());
        if (!object)
            return refusedPasteError(QStringLiteral("TemplatePasteNotOpenReason"));
        objects << object;
    }
    return {};
}

VTLError VTLTemplatesReadLiveTemplates(const VTLPasteboard* pasteboard, QList<std::shared_ptr<VTLTemplatePage>>& templates)
{
    const auto entries = boundedEntries(pasteboard, kVTLPasteboardTemplatesPBoardType);
    if (!entries)
        return refusedPasteError(QStringLiteral("TemplatePasteDamagedReason"));
    for (const QJsonObject& entry : *entries) {
        // The cast gives null for an open document that is not a template pack. The && then stops
        // before the registration test and the template lookup, and the entry is refused below.
        const auto pack = std::dynamic_pointer_cast<VTLTemplatePackDocument>(openDocumentOfEntry(entry));
        const auto page = pack && VTLTemplateManager::sharedManager().templatePackIsRegistered(pack)
                              ? pack->templateWithIdentifier(entry.value(QStringLiteral("identifier")).toString())
                              : nullptr;
        if (!page)
            return refusedPasteError(QStringLiteral("TemplatePasteNotOpenReason"));
        templates << page;
    }
    return {};
}

namespace {

// The registered tree's items a hierarchy-item entry list names.
VTLError liveHierarchyItems(const VTLPasteboard* pasteboard, QList<VTLModelObjectPtr>& items)
{
    const auto entries = boundedEntries(pasteboard, kVTLPasteboardTemplateHierarchyItemsPBoardType);
    if (!entries)
        return refusedPasteError(QStringLiteral("TemplatePasteDamagedReason"));
    const auto root = VTLTemplateManager::sharedManager().templateHierarchy();
    for (const QJsonObject& entry : *entries) {
        const auto item = VTLTemplateManager::sharedManager().hierarchyItemWithIdentifier(entry.value(QStringLiteral("identifier")).toString());
        const auto pack = item ? item->templatePack() : nullptr;
        // The root of the whole hierarchy is excluded, as are items without a pack, items of a
        // pack that is not registered and rows that cannot be edited. A single such entry refuses
        // the list, so copySourceListItems gets either everything that was named or nothing.
        if (!item || item == root || !pack || !VTLTemplateManager::sharedManager().templatePackIsRegistered(pack) || !item->canBeEdited())
            return refusedPasteError(QStringLiteral("TemplatePasteNotOpenReason"));
        items << item;
    }
    return {};
}

// Falls back to the default pack both for a null item and for an item that belongs to no pack.
// Because of this the result can differ from item->templatePack(), and callers compare the two
// before they list an identifier in the item.
std::shared_ptr<VTLTemplatePackDocument> packOfItemOrDefault(const VTLTemplateSourceListHierarchyItem* item)
{
    if (item)
        if (const auto pack = item->templatePack())
            return pack;
    return VTLTemplateManager::sharedManager().defaultTemplatePack();
}

} // namespace

QStringList VTLTemplatesSourceListViewController::declaredPasteboardTypesForDraggingSource() const
{
    // Rows are dragged out as hierarchy items only. The destination list below is wider, since
    // assets, magazine items and templates can be dropped here from elsewhere.
    return {kVTLPasteboardTemplateHierarchyItemsPBoardType};
}

QStringList VTLTemplatesSourceListViewController::declaredPasteboardTypesForDraggingDestination() const
{
    return {kVTLPasteboardTemplateHierarchyItemsPBoardType, kVTLPasteboardAssetsPBoardType, kVTLPasteboardMagazineItemsPBoardType,
            kVTLPasteboardTemplatesPBoardType};
}

// Answers from the declared types and, for magazine items, the class names. The live objects are
// looked up only when the paste runs, so a true here can still end in a refusal.
bool VTLTemplatesSourceListViewController::canPasteTemplatesFromPasteboard(const VTLPasteboard* pasteboard) const
{
    if (!pasteboard)
        return false;
    const auto item = contextTargetItem();
    // Hierarchy items are accepted whatever row is the target, because
    // targetIndexPathForPastingFromPasteboard finds a fitting parent for them.
    if (pasteboard->hasType(kVTLPasteboardTemplateHierarchyItemsPBoardType))
        return true;
    const bool assets = item && item->representsAssets();
    // A row that represents assets takes assets and nothing else from here on, so templates and
    // pages never reach the tests below for it.
    if (assets)
        return pasteboard->hasType(kVTLPasteboardAssetsPBoardType);
    if (pasteboard->hasType(kVTLPasteboardTemplatesPBoardType))
        return true;
    if (!pasteboard->hasType(kVTLPasteboardMagazineItemsPBoardType))
        return false;
    const auto classes = VTLModelObjectsPBoardManager().readModelClassesFromPasteboard(pasteboard, {kVTLPasteboardMagazineItemsPBoardType});
    // The empty list needs its own test, since std::all_of is true for an empty range and would
    // allow a paste with no classes at all.
    return !classes.isEmpty() && std::all_of(classes.cbegin(), classes.cend(), [](const VTLKeyValueClass* cls) {
        return cls->isSubclassOf(&VTLPage::staticClass()) || cls->isSubclassOf(&VTLArticle::staticClass());
    });
}

// Turns the first selected row into the place of the paste. An empty path means there is no place.
// Otherwise the last index is a child position, or -1 for a paste onto the row itself, and the
// indexes before it lead to the parent.
VTLIndexPath VTLTemplatesSourceListViewController::targetIndexPathForPastingFromPasteboard(const VTLPasteboard* pasteboard) const
{
    VTLTreeController* tree = treeController();
    VTLSourceListHierarchyOutlineView* outline = outlineView();
    const QList<VTLTreeNode*> selected = outline ? outline->selectedItems() : QList<VTLTreeNode*>();
    if (!tree || !pasteboard || selected.isEmpty())
        return {};
    VTLTreeNode* node = selected.first();
    const VTLTemplateSourceListHierarchyItem* item = pasteItemOf(node);
    if (!item)
        return {};
    VTLTreeNode* parent = nullptr;
    int start = 0;
    // Climbs from the given node, which counts itself, to the nearest pack root row. It gives null
    // when no row on the way up is one, and the callers then find no parent or use the top of the
    // tree.
    const auto packRootNodeOf = [](VTLTreeNode* from) {
        for (VTLTreeNode* up = from; up; up = up->parentNode())
            if (VTLTemplatesItemIsPackRoot(pasteItemOf(up)))
                return up;
        return static_cast<VTLTreeNode*>(nullptr);
    };
    if (pasteboard->hasType(kVTLPasteboardTemplatesPBoardType)) {
        // Asset rows do not list templates, so a paste made from one goes to the root row of its
        // pack.
        parent = item->representsAssets() ? packRootNodeOf(node) : node;
        start = -1;  // onto the item: the templates are listed by it
    } else if (pasteboard->hasType(kVTLPasteboardMagazineItemsPBoardType)) {
        if (item->representsAssets())
            return {};
        const auto classes = VTLModelObjectsPBoardManager().readModelClassesFromPasteboard(pasteboard, {kVTLPasteboardMagazineItemsPBoardType});
        const bool allArticles = std::all_of(classes.cbegin(), classes.cend(),
                                             [](const VTLKeyValueClass* cls) { return cls->isSubclassOf(&VTLArticle::staticClass()); });
        // A single page among the classes is enough to paste onto the row: pages become templates
        // listed by the item, not rows of their own, so there is no child position to give.
        if (!allArticles) {
            parent = node;
            start = -1;
        } else if (item->isTemplatePackRoot() || allowedNestingDepthAllowsChildrenForItem(node)) {
            parent = node;
            // Articles become folders, added after the last child: with three children the new one
            // gets index 3. Where the row may not have children, the folder goes right after the
            // row, so a row at index 2 gives 3.
            start = node->childCount();
        } else {
            parent = node->parentNode();
            start = node->indexInParent() + 1;
        }
    } else if (pasteboard->hasType(kVTLPasteboardTemplateHierarchyItemsPBoardType)) {
        // The flags of the first entry decide for the whole list, so the pasteboard is treated as
        // holding asset folders, whole packs or template folders, tested in that order.
        const QVariantList assetFlags =
            VTLModelObjectsPBoardManager().readModelValuesForKey(kVTLTemplateHierarchyIsAssetFolderKey, pasteboard, {kVTLPasteboardTemplateHierarchyItemsPBoardType});
        const QVariantList packFlags = VTLModelObjectsPBoardManager().readModelValuesForKey(kVTLTemplateHierarchyIsTemplatePackRootKey, pasteboard,
                                                                                 {kVTLPasteboardTemplateHierarchyItemsPBoardType});
        if (!assetFlags.isEmpty() && assetFlags.first().toBool()) {
            // An asset folder always ends inside an asset subtree: first in the selected
            // collection, right after a selected asset folder, or last in the collection of the
            // pack that holds the selected template row.
            if (item->isAssetCollection()) {
                parent = node;
                start = 0;
            } else if (item->representsAssets()) {
                parent = node->parentNode();
                start = node->indexInParent() + 1;
            } else if (VTLTreeNode* pack = packRootNodeOf(node); pack && pack->childCount() > 0) {
                parent = pack->childAt(0);  // the pack's asset collection item
                start = parent->childCount();
            }
        } else if (!packFlags.isEmpty() && packFlags.first().toBool()) {
            // A whole pack is placed at the top level after the pack that holds the selection:
            // with that pack at row 1 the path is [2]. Without a surrounding pack it starts at row
            // 0.
            VTLTreeNode* pack = packRootNodeOf(node);
            parent = tree->arrangedObjects();
            start = pack ? pack->indexInParent() + 1 : 0;
        } else if (item->representsAssets()) {
            // A template folder cannot live among assets, so it moves up to the pack root. Index 0
            // is only a starting point, which the loop below moves past rows that cannot be
            // edited.
            parent = packRootNodeOf(node);
            start = 0;
        } else if (VTLTemplatesItemIsPackRoot(item)) {
            parent = node;
            start = 0;
        } else {
            parent = node->parentNode();
            start = node->indexInParent() + 1;
        }
    }
    // Reached when none of the handled types is present, or when the climb to a pack root found
    // none.
    if (!parent)
        return {};
    // Rows that cannot be edited (the asset collection item, the header, all templates) are skipped.
    if (start >= 0)
        while (start < parent->childCount()) {
            // With an asset collection item at row 0 that cannot be edited, a start of 0 becomes
            // 1. A row without a hierarchy item ends the search, and start can at most reach the
            // child count, which means appending. The -1 for "onto the item" never enters the
            // loop.
            const VTLTemplateSourceListHierarchyItem* sibling = pasteItemOf(parent->childAt(start));
            if (!sibling || sibling->canBeEdited())
                break;
            ++start;
        }
    // The tree's own root contributes no index, so a top-level place is a path of length one.
    // copySourceListItems and handleInternalDropOfHierachyItems rely on that length to tell the
    // top level from a place inside a pack.
    VTLIndexPath path = parent == tree->arrangedObjects() ? VTLIndexPath() : parent->indexPath();
    return path << start;
}

// ---- Paste handling

VTLModelObjectPtr VTLTemplatesSourceListViewController::pasteMagazinePage(const VTLModelObjectPtr& page, VTLTreeNode* node)
{
    // Makes a template from the page in the row's pack, or in the default pack when the row has
    // none. A null result means that nothing was made.
    VTLTemplateSourceListHierarchyItem* item = pasteItemOf(node);
    const auto pack = packOfItemOrDefault(item);
    if (!pack || !page)
        return nullptr;
    const auto made = VTLTemplatePage::templateFromPage(page, pack);
    // The identifier is stored only if the item keeps a list and the template went into the item's
    // own pack. After a fallback to the default pack the item would otherwise name a template its
    // pack does not hold.
    if (made && item && item->shouldStoreRepresentedIdentifiers() && item->templatePack() == pack)
        item->appendUniqueRepresentedIdentifier(made->identifier());
    return made;
}

// childIndex is read and written: a negative value is replaced by the child count, and the caller
// sees the index that was used. Unlike pasteMagazinePage there is no fallback pack here, so an
// item without one leaves the article unpasted.
void VTLTemplatesSourceListViewController::pasteMagazineArticle(const VTLModelObjectPtr& article, VTLTreeNode* node, int& childIndex)
{
    VTLTemplateSourceListHierarchyItem* item = pasteItemOf(node);
    const auto source = std::dynamic_pointer_cast<VTLArticle>(article);
    VTLTreeController* tree = treeController();
    if (!item || !source || !tree || !item->templatePack())
        return;
    // A folder named after the article, with one template per page.
    const auto folder = VTLTemplateSourceListHierarchyItem::createItem(VTLSourceListHierarchyItem::UserFolderRole, 0, source->title());
    folder->setDocument(item->templatePack());
    if (childIndex < 0)
        childIndex = node->childCount();
    const VTLIndexPath path = node->indexPath() << childIndex;
    addItem(folder, path);
    // The new row is searched by its represented object, since the pages need a tree node as their
    // target. If the tree shows no such row, the pages are left out.
    VTLTreeNode* folderNode = tree->firstNodeForRepresentedObject(folder.get());
    if (!folderNode)
        return;
    // Children of the article that are not pages are passed over.
    for (const VTLModelObjectPtr& child : source->children())
        if (std::dynamic_pointer_cast<VTLPage>(child))
            pasteMagazinePage(child, folderNode);
}

void VTLTemplatesSourceListViewController::copySourceListItems(const QList<VTLModelObjectPtr>& items, const VTLIndexPath& path,
                                                               const std::shared_ptr<VTLTemplatePackDocument>& targetPack)
{
    VTLTreeController* tree = treeController();
    if (!tree || items.isEmpty() || path.isEmpty())
        return;
    // A path of one index has no parent row: [1, 3] gives the node at [1], while [3] gives null.
    // In the second case the container is the target pack's hierarchy root, or null when there is
    // no target pack.
    VTLTreeNode* parentNode = path.size() > 1 ? tree->nodeAtIndexPath(path.mid(0, path.size() - 1)) : nullptr;
    const VTLModelObjectPtr container = parentNode ? parentNode->representedObject()
                                                   : (targetPack ? VTLModelObjectPtr(targetPack->templatePackHierarchyRoot()) : nullptr);
    // The context stays current for the whole loop and is unset at the end. The loop therefore
    // leaves an item with continue, never with return, so that the unset below is reached.
    const auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects(items, items.first()->document(), targetPack);
    // Every item is inserted at the same path, so the list is walked from its end. With A, B and C
    // at index 2, C goes in first, then B pushes it to 3, then A pushes both on, which leaves A,
    // B, C.
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        const auto item = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(*it);
        if (!item)
            continue;
        // A pack root is copied by the template manager and needs no target pack. The row is
        // passed on only for a top-level path; a deeper one gives -1, because its last index
        // counts rows inside some pack.
        if (item->isTemplatePackRoot()) {
            // A whole pack: a copy under a new identifier.
            if (const auto pack = item->templatePack())
                VTLTemplateManager::sharedManager().copyTemplatePack(pack, path.size() == 1 ? path.last() : -1);
            continue;
        }
        if (!targetPack)
            continue;
        // A copy of the live item, pasted into the target pack as project items are pasted.
        const VTLModelObjectPtr copy = item->copyByPasteboardingIntoContainer(nullptr, item->document());
        if (!copy)
            continue;
        // The order matters: the copy is prepared first, then gets its new document, then enters
        // the tree, and is finished only once it is in place. It is passed as its own top-level
        // object, since each item is pasted separately.
        copy->prepareForPastingIntoContainer(container, copy, targetPack);
        copy->setDocument(targetPack);
        addItem(copy, path);
        copy->finishPastingIntoContainer(container, copy, targetPack);
    }
    if (context)
        context->unsetAsCurrentContext();
}

// Does the work for pastes and external drops. The first type found, in the order of the branches,
// decides how the pasteboard is read. A set error means the content was refused; no error with
// handled false means that the target does not fit or there was nothing to take.
VTLError VTLTemplatesSourceListViewController::handlePasteFromPasteboard(VTLPasteboard* pasteboard, VTLTreeNode* target, int childIndex,
                                                                         bool* handled)
{
    if (handled)
        *handled = false;
    VTLTreeController* tree = treeController();
    if (!pasteboard || !target || !tree)
        return {};
    VTLTemplateSourceListHierarchyItem* item = pasteItemOf(target);
    VTLError error;
    bool taken = false;
    // Files of an earlier paste into the pack end first (before the tree's history is locked).
    if (!pasteboard->hasType(kVTLPasteboardTemplateHierarchyItemsPBoardType) && pasteboard->hasType(kVTLPasteboardAssetsPBoardType) && item)
        VTLTemplatePage::waitForCopiesIntoPack(item->templatePack());
    // The returns inside leave only the lambda, not the method. The outcome comes out through
    // error and taken, both captured by reference, and taken is set only where a branch reaches
    // its end.
    recordInTreeHistory([&] {
        if (pasteboard->hasType(kVTLPasteboardTemplateHierarchyItemsPBoardType)) {
            QList<VTLModelObjectPtr> items;
            if ((error = liveHierarchyItems(pasteboard, items)); !error.isNull())
                return;
            const auto first = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(items.first());
            const bool packs = first && first->isTemplatePackRoot();
            // Whole packs can land on the tree's root, which has no item. Anything else needs a
            // pack to be copied into.
            if (!packs && (!item || !item->templatePack()))
                return;
            // A negative index means after the last child. For a target at [0] with three children
            // the path becomes [0, 3]; for the tree's root with three rows it is [3].
            const int index = childIndex >= 0 ? childIndex : target->childCount();
            const VTLIndexPath path = target == tree->arrangedObjects() ? VTLIndexPath{index} : target->indexPath() << index;
            copySourceListItems(items, path, item ? item->templatePack() : nullptr);
            taken = true;
        } else if (pasteboard->hasType(kVTLPasteboardAssetsPBoardType)) {
            QList<VTLAssetPtr> assets;
            if ((error = VTLAssetPasteboardReadAssets(pasteboard, &assets)); !error.isNull())
                return;
            // The collection stays null unless the target row represents assets, and the paste
            // then ends without an error and without being taken.
            const auto collection = item && item->representsAssets() ? VTLAssetCollectionOfDocument(item->templatePack()) : nullptr;
            if (!collection || assets.isEmpty())
                return;
            const auto context = VTLModelObjectsPBoardContext::setCurrentContextWithModelObjects(
                QList<VTLModelObjectPtr>(assets.cbegin(), assets.cend()), assets.first()->document(), item->templatePack());
            for (const VTLAssetPtr& asset : std::as_const(assets)) {
                QString identifier = asset->identifier();
                // An asset the collection already has is not imported again, just listed in the
                // target item. Dropping an asset on a folder of its own pack thus files it there
                // without a second copy.
                if (!collection->assetForIdentifier(identifier)) {
                    const VTLModelObjectPtr imported = collection->importAsset(asset, VTLAssetCollectionOfDocument(asset->document()).get());
                    if (!imported)
                        continue;
                    // The import may give the asset another identifier, and the item must list the
                    // one the target collection knows.
                    identifier = imported->identifier();
                }
                if (item->shouldStoreRepresentedIdentifiers() && !item->containsRepresentedIdentifier(identifier))
                    item->appendRepresentedIdentifier(identifier);
            }
            // Here the context is not unset as in copySourceListItems but handed on together with
            // the pack.
            VTLTemplatePage::storePackWhenCopiesEnd(context, item->templatePack());
            taken = true;
        } else if (pasteboard->hasType(kVTLPasteboardMagazineItemsPBoardType)) {
            QList<VTLModelObjectPtr> objects;
            if ((error = VTLTemplatesReadLiveMagazineItems(pasteboard, objects)); !error.isNull())
                return;
            if (!item || item->representsAssets())
                return;
            for (auto it = objects.crbegin(); it != objects.crend(); ++it) {
                // A fresh copy for each object, because pasteMagazineArticle writes the index it
                // used back into its argument. Walking backwards with childIndex 2, the last
                // article's folder goes in at 2 and the earlier ones push it down, so the copied
                // order is kept.
                int index = childIndex;
                if (std::dynamic_pointer_cast<VTLArticle>(*it))
                    pasteMagazineArticle(*it, target, index);
                else
                    pasteMagazinePage(*it, target);
            }
            VTLTemplateManager::sharedManager().saveTemplatesStateToPersistenceStoreInBackground();
            taken = true;
        } else if (pasteboard->hasType(kVTLPasteboardTemplatesPBoardType)) {
            QList<std::shared_ptr<VTLTemplatePage>> templates;
            if ((error = VTLTemplatesReadLiveTemplates(pasteboard, templates)); !error.isNull())
                return;
            if (!item || item->representsAssets())
                return;
            const auto pack = packOfItemOrDefault(item);
            for (auto it = templates.crbegin(); it != templates.crend(); ++it) {
                QString identifier = (*it)->identifier();
                // A template that the pack already holds is only listed in the target item. One
                // from another pack is copied first, and the copy's identifier replaces the
                // source's, which would name nothing in this pack.
                if (!pack->hasTemplateForIdentifier(identifier)) {
                    const auto copy = VTLTemplatePage::templateFromPage(*it, pack);
                    if (!copy)
                        continue;
                    identifier = copy->identifier();
                }
                // The pack comparison covers the fallback of packOfItemOrDefault: an item without
                // a pack of its own does not list templates that went into the default pack.
                if (item->shouldStoreRepresentedIdentifiers() && item->templatePack() == pack && !item->containsRepresentedIdentifier(identifier))
                    item->appendRepresentedIdentifier(identifier);
            }
            taken = true;
        }
    });
    // Runs after the recorded step has ended, and only for a paste that was taken, so a refused
    // one leaves the shown content and the listeners undisturbed.
    if (taken) {
        updateArrayControllerContentForSelectedItems();
        emit folderContentChanged();
    }
    if (handled)
        *handled = taken;
    return error;
}

// ---- Drag and drop

Qt::DropAction VTLTemplatesSourceListViewController::outlineViewValidateDrop(const VTLDraggingInfo& info, VTLTreeNode* proposedItem,
                                                                             int childIndex)
{
    // Judges a drop from flags, classes and identifiers on the pasteboard alone, as it is asked
    // while the drag is still moving. The entries are matched with live objects only when the drop
    // is made.
    const VTLPasteboardPtr pasteboard = info.draggingPasteboard();
    VTLTreeController* tree = treeController();
    if (!pasteboard || !tree)
        return Qt::IgnoreAction;
    // The tree's root and a null item both mean the top level. Reducing them to null lets the
    // tests below and the base class see a single form.
    if (proposedItem == tree->arrangedObjects())
        proposedItem = nullptr;
    const VTLTemplateSourceListHierarchyItem* target = pasteItemOf(proposedItem);
    if (pasteboard->hasType(kVTLPasteboardTemplateHierarchyItemsPBoardType)) {
        const QStringList type{kVTLPasteboardTemplateHierarchyItemsPBoardType};
        const QVariantList packFlags = VTLModelObjectsPBoardManager().readModelValuesForKey(kVTLTemplateHierarchyIsTemplatePackRootKey, pasteboard.get(), type);
        const QVariantList assetFlags = VTLModelObjectsPBoardManager().readModelValuesForKey(kVTLTemplateHierarchyIsAssetFolderKey, pasteboard.get(), type);
        // False for an empty list, so missing flags are not taken for packs or for asset folders.
        const auto all = [](const QVariantList& flags, bool value) {
            return !flags.isEmpty() && std::all_of(flags.cbegin(), flags.cend(), [value](const QVariant& flag) { return flag.toBool() == value; });
        };
        // Packs only move between the top-level rows, never into a pack.
        if (all(packFlags, true))
            return !proposedItem && childIndex >= 0 ? VTLSourceListHierarchyItemOutlineViewController::outlineViewValidateDrop(info, proposedItem, childIndex)
                                                    : Qt::IgnoreAction;
        if (!target)
            return Qt::IgnoreAction;
        // Asset folders stay in the asset subtree (only the collection item takes them), template
        // folders outside it, and never before a pack's asset collection item.
        if (all(assetFlags, true)) {
            if (!target->isAssetCollection())
                return Qt::IgnoreAction;
        } else if (target->representsAssets() || (target->isTemplatePackRoot() && childIndex == 0)) {
            return Qt::IgnoreAction;
        }
        // The base class must agree as well; the tests above only narrow what it allows, and its
        // refusal is final.
        const Qt::DropAction base = VTLSourceListHierarchyItemOutlineViewController::outlineViewValidateDrop(info, proposedItem, childIndex);
        if (base == Qt::IgnoreAction)
            return base;
        // Into another pack: a copy.
        const QStringList identifiers = VTLModelObjectsPBoardManager().readModelIdentifiersFromPasteboard(pasteboard.get(), type);
        const auto first = identifiers.isEmpty() ? nullptr
                                                 : VTLTemplateManager::sharedManager().hierarchyItemWithIdentifier(identifiers.first());
        // The first item stands for all, as in handleInternalDropOfHierachyItems, which copies
        // when the packs differ. An identifier that names no item leaves the base action as it is.
        return first && first->templatePack() != target->templatePack() ? Qt::CopyAction : base;
    }
    if (!target)
        return Qt::IgnoreAction;
    // Assets are dropped onto a row that represents assets, not between rows, because they are
    // listed by the item and have no position in the tree.
    if (pasteboard->hasType(kVTLPasteboardAssetsPBoardType))
        return childIndex < 0 && target->representsAssets() ? Qt::CopyAction : Qt::IgnoreAction;
    if (target->representsAssets())
        return Qt::IgnoreAction;
    if (pasteboard->hasType(kVTLPasteboardTemplatesPBoardType)) {
        if (childIndex >= 0)
            return Qt::IgnoreAction;
        const QStringList identifiers = VTLModelObjectsPBoardManager().readModelIdentifiersFromPasteboard(pasteboard.get(), {kVTLPasteboardTemplatesPBoardType});
        const auto pack = target->templatePack();
        // True only when the target's pack holds each dragged template: with two of three known
        // the action is a copy. The test for an empty list is needed because std::all_of would
        // accept it.
        const bool own = pack && !identifiers.isEmpty() && std::all_of(identifiers.cbegin(), identifiers.cend(), [&](const QString& identifier) {
            return pack->hasTemplateForIdentifier(identifier);
        });
        return own ? Qt::MoveAction : Qt::CopyAction;
    }
    if (pasteboard->hasType(kVTLPasteboardMagazineItemsPBoardType)) {
        if (!target->canHaveChildren() && !target->isTemplatePackRoot())
            return Qt::IgnoreAction;
        const auto classes = VTLModelObjectsPBoardManager().readModelClassesFromPasteboard(pasteboard.get(), {kVTLPasteboardMagazineItemsPBoardType});
        if (classes.isEmpty())
            return Qt::IgnoreAction;
        bool articles = true;
        // One class that is neither a page nor an article rejects the drag. The articles flag
        // stays true only if no page was seen, which decides below whether a position between rows
        // is allowed.
        for (const VTLKeyValueClass* cls : classes) {
            const bool article = cls->isSubclassOf(&VTLArticle::staticClass());
            if (!article && !cls->isSubclassOf(&VTLPage::staticClass()))
                return Qt::IgnoreAction;
            articles = articles && article;
        }
        if (childIndex < 0)
            return Qt::CopyAction;
        // Between rows only articles fit, since they become folders with a place in the tree,
        // while pages become templates listed by an item. Position 0 of a pack root stays reserved
        // for its asset collection item.
        return articles && !(target->isTemplatePackRoot() && childIndex == 0) ? Qt::CopyAction : Qt::IgnoreAction;
    }
    return Qt::IgnoreAction;
}

bool VTLTemplatesSourceListViewController::outlineViewAcceptDrop(const VTLDraggingInfo& info, VTLTreeNode* item, int childIndex)
{
    bool accepted = false;
    // The base class's whole drop runs inside one call, so its tree changes are recorded together.
    // The answer leaves the lambda through the captured variable.
    recordInTreeHistory([&] { accepted = VTLSourceListHierarchyItemOutlineViewController::outlineViewAcceptDrop(info, item, childIndex); });
    return accepted;
}

bool VTLTemplatesSourceListViewController::handleExternalDropWithDraggingInfo(const VTLDraggingInfo& info, VTLTreeNode* targetItem,
                                                                              int childIndex)
{
    VTLTreeController* tree = treeController();
    // handlePasteFromPasteboard returns early on a null target, so a drop at the top level has to
    // name the tree's root.
    if (!targetItem && tree)
        targetItem = tree->arrangedObjects();
    bool handled = false;
    const VTLError error = handlePasteFromPasteboard(info.draggingPasteboard().get(), targetItem, childIndex, &handled);
    if (!error.isNull()) {
        refusePaste(error);
        return false;
    }
    // False without an error means the target row could not take the content; no message is raised
    // for that.
    return handled;
}

void VTLTemplatesSourceListViewController::handleInternalDropOfHierachyItems(const QList<VTLTreeNode*>& nodes, VTLPasteboard* pasteboard,
                                                                             const VTLIndexPath& path)
{
    VTLTreeController* tree = treeController();
    if (nodes.isEmpty() || !tree || path.isEmpty())
        return;
    // The first dragged row decides for all of them whether this is a move within one pack or a
    // copy into another.
    const VTLTemplateSourceListHierarchyItem* first = pasteItemOf(nodes.first());
    VTLTreeNode* parent = path.size() > 1 ? tree->nodeAtIndexPath(path.mid(0, path.size() - 1)) : nullptr;
    const VTLTemplateSourceListHierarchyItem* parentItem = pasteItemOf(parent);
    // A path of one index has no parent row, so a top-level drop goes to the base class, as do
    // pack roots and moves within the same pack.
    if (first && !first->isTemplatePackRoot() && parentItem && parentItem->templatePack() != first->templatePack()) {
        // Into another pack: the items are copied there (their templates and assets with them).
        QList<VTLModelObjectPtr> items;
        // The items are read again from the pasteboard instead of taken from the nodes, so this
        // copy passes the same tests as a paste.
        if (const VTLError error = liveHierarchyItems(pasteboard, items); !error.isNull()) {
            refusePaste(error);
            return;
        }
        copySourceListItems(items, path, parentItem->templatePack());
        return;
    }
    VTLSourceListHierarchyItemOutlineViewController::handleInternalDropOfHierachyItems(nodes, pasteboard, path);
}
