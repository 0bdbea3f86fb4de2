/*
 * Checks what the template window's list and asset grid do with pasteboards: which drops are
 * allowed, what a drop, paste or deletion leaves in the packs, and which pastes are refused. The
 * fixture makes two packs with a template and a folder each, adds an asset folder to the first and
 * opens the shared window on them. Tests write model objects or hand-made JSON to a pasteboard,
 * pass it to the list's validate, accept or paste call or to the grid, and then compare the model,
 * and for assets the files on disk, with what is expected.
 */
#include "templates/VTLTemplateTestSupport.h"

#include "assets/VTLImageAsset.h"
#include "common/VTLMagazinePages.h"
#include "content/VTLArticle.h"
#include "foundation/VTLPasteboardTypes.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "model/VTLChangeStreamTestSupport.h"
#include "templates/VTLTemplateManagerWindowController.h"
#include "templates/VTLTemplatePackAssetsView.h"
#include "templates/VTLTemplatesCollectionView.h"
#include "templates/VTLTemplatesSourceList.h"
#include "ui/VTLPasteboardBasedDraggingContext.h"
#include "ui/VTLTreeController.h"

#include <QJsonArray>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>

using namespace VTLTemplateTest;

namespace {

class VTLTemplatesPasteboardTest : public TemplateStoreFixture
{
protected:
    // The order matters: the base fixture comes first because the manager and the project are used
    // right after it, and the window opens last so that it finds the finished packs. The final
    // rearrangement makes sure the tree has nodes for the folders, without which node() would
    // return null and a drop would seem to aim at the top level.
    void SetUp() override
    {
        TemplateStoreFixture::SetUp();
        project = newProject();
        packA = manager().defaultTemplatePack();
        packB = manager().registerAndAddTemplatePackWithName(QStringLiteral("B"));
        templateA = VTLTemplatePage::templateFromPage(pageAt(project, 0), packA);
        templateB = VTLTemplatePage::templateFromPage(pageAt(project, 0), packB);
        folderA = addFolder(packA->templatePackHierarchyRoot(), QStringLiteral("Folder A"));
        folderA2 = addFolder(packA->templatePackHierarchyRoot(), QStringLiteral("Folder A2"));
        // Folder A lists one template so that a copy of the folder has something to bring along.
        // Folder A2 stays empty, so whatever it lists later came from a drop.
        folderA->appendRepresentedIdentifier(templateA->identifier());
        folderB = addFolder(packB->templatePackHierarchyRoot(), QStringLiteral("Folder B"));
        // addFolder passes the same values for template and asset folders. What makes this one an
        // asset folder is its place below the asset collection.
        assetFolderA = addFolder(assetsOf(packA), QStringLiteral("Assets A"));
        waitForStores();
        window = VTLTemplateManagerWindowController::showSharedWindow();
        list = window->sourceListController();
        tree = window->treeController();
        tree->rearrangeObjects();
    }
    void TearDown() override
    {
        // The window shows the manager's packs, so it goes before the base fixture is torn down.
        // Deleting a null pointer does nothing, which covers a window that was not made.
        delete VTLTemplateManagerWindowController::sharedWindowIfMade();
        TemplateStoreFixture::TearDown();
    }
    static VTLTemplateSourceListHierarchyItemPtr addFolder(const VTLTemplateSourceListHierarchyItemPtr& parent, const QString& name)
    {
        // The folder goes straight into the model. Code that needs its tree node has to let the
        // tree rearrange first.
        auto folder = VTLTemplateSourceListHierarchyItem::createItem(0, 0, name);
        parent->appendChild(folder);
        return folder;
    }
    static VTLTemplateSourceListHierarchyItemPtr assetsOf(const std::shared_ptr<VTLTemplatePackDocument>& pack)
    {
        // Relies on the asset collection being the first child of a pack's root; the drop rules
        // tested below keep that place by refusing index 0.
        return std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(pack->templatePackHierarchyRoot()->children().first());
    }
    // Null comes back both for a null item and for an item the tree has not taken in yet.
    VTLTreeNode* node(const VTLModelObjectPtr& item) { return item ? tree->firstNodeForRepresentedObject(item.get()) : nullptr; }
    static VTLPasteboardPtr written(const QList<VTLModelObjectPtr>& objects, const QString& type)
    {
        // A pasteboard of its own for each call keeps the entries of a test table apart, since
        // they are all written before the first one is used.
        const auto pasteboard = VTLPasteboard::pasteboardWithUniqueName();
        VTLModelObjectsPBoardManager().writeModelItems(objects, pasteboard.get(), type);
        return pasteboard;
    }
    // A childIndex of -1 means on the target itself; other values are the place among its
    // children. In a pack's root, 0 is before the asset collection and 1 right after it.
    Qt::DropAction validate(const VTLPasteboardPtr& pasteboard, const VTLModelObjectPtr& target, int childIndex)
    {
        VTLPasteboardBasedDraggingContext info(pasteboard, window);
        return list->outlineViewValidateDrop(info, target ? node(target) : nullptr, childIndex);
    }
    bool drop(const VTLPasteboardPtr& pasteboard, const VTLModelObjectPtr& target, int childIndex)
    {
        VTLPasteboardBasedDraggingContext info(pasteboard, window);
        // True only says that the drop was accepted. Copies may still be on their way to the
        // stores, so callers wait before they look at the result.
        return list->outlineViewAcceptDrop(info, node(target), childIndex);
    }
    static QStringList childNames(const VTLTemplateSourceListHierarchyItemPtr& item)
    {
        QStringList names;
        for (const VTLModelObjectPtr& child : item->children())
            names << std::static_pointer_cast<VTLSourceListHierarchyItem>(child)->name();
        return names;
    }

    VTLMagazineDocumentPtr project;
    std::shared_ptr<VTLTemplatePackDocument> packA, packB;
    std::shared_ptr<VTLTemplatePage> templateA, templateB;
    VTLTemplateSourceListHierarchyItemPtr folderA, folderA2, folderB, assetFolderA;
    // The list and the tree are fetched from the window and are not deleted here; none of the
    // three pointers may be used once TearDown has deleted the window.
    VTLTemplateManagerWindowController* window = nullptr;
    VTLTemplatesSourceListViewController* list = nullptr;
    VTLTreeController* tree = nullptr;
};

} // namespace

TEST_F(VTLTemplatesPasteboardTest, DropsAreJudgedByWhatIsDraggedAndWhereItWouldLand)
{
    const QString items = kVTLPasteboardTemplateHierarchyItemsPBoardType;
    const auto rootA = packA->templatePackHierarchyRoot(), rootB = packB->templatePackHierarchyRoot();
    const auto article = firstArticle(project);
    struct Case
    {
        const char* what;
        VTLPasteboardPtr pasteboard;
        VTLModelObjectPtr target;  // nullptr: the top level
        int childIndex;
        Qt::DropAction expected;
    };
    // The action tells what the drop would do: templates of the folder's own pack give a move,
    // since they need only be listed, while those of another pack give a copy. Reordering packs
    // also answers with a copy. Index 2 at the top level is the first place after the header and
    // All Templates. The pairs with indexes 0 and 1 or 2 in a pack's root differ in the place
    // alone, which shows that it is the spot before the assets that is refused, not the folder or
    // article.
    const QList<Case> cases{
        {"a pack onto a pack", written({rootA}, items), rootB, -1, Qt::IgnoreAction},
        {"a pack into a pack", written({rootA}, items), rootB, 1, Qt::IgnoreAction},
        {"packs reordered at the top level", written({rootB}, items), nullptr, 2, Qt::CopyAction},
        {"a template folder into the asset subtree", written({folderB}, items), assetsOf(packA), -1, Qt::IgnoreAction},
        {"a template folder before a pack's assets", written({folderB}, items), rootA, 0, Qt::IgnoreAction},
        {"a folder into a folder", written({folderA2}, items), folderA, -1, Qt::IgnoreAction},
        {"a folder into another pack", written({folderB}, items), rootA, 1, Qt::CopyAction},
        {"an asset folder out of the asset subtree", written({assetFolderA}, items), rootA, 1, Qt::IgnoreAction},
        {"templates of the folder's own pack", written({templateA}, kVTLPasteboardTemplatesPBoardType), folderA2, -1, Qt::MoveAction},
        {"templates of another pack", written({templateB}, kVTLPasteboardTemplatesPBoardType), folderA2, -1, Qt::CopyAction},
        {"project pages on a folder", written({pageAt(project, 0)}, kVTLPasteboardMagazineItemsPBoardType), folderA, -1, Qt::CopyAction},
        {"project pages on an asset folder", written({pageAt(project, 0)}, kVTLPasteboardMagazineItemsPBoardType), assetFolderA, -1,
         Qt::IgnoreAction},
        {"an article between folders", written({article}, kVTLPasteboardMagazineItemsPBoardType), rootA, 2, Qt::CopyAction},
        {"an article before a pack's assets", written({article}, kVTLPasteboardMagazineItemsPBoardType), rootA, 0, Qt::IgnoreAction},
    };
    // The checks are EXPECTs, so a failing case does not hide the later ones, and its description
    // is printed with it.
    for (const Case& test : cases)
        EXPECT_EQ(validate(test.pasteboard, test.target, test.childIndex), test.expected) << test.what;
}

TEST_F(VTLTemplatesPasteboardTest, DroppedTemplatesPagesArticlesAndFoldersLandInTheTargetPack)
{
    // Templates of the target's own pack: only listed; of another pack: copied into it.
    const int templatesOfA = packA->allTemplates().size();
    // One drop mixes both kinds. The folder ends with two identifiers while pack A grows by one
    // template, because templateA was there already and templateB had to be copied.
    ASSERT_TRUE(drop(written({templateA, templateB}, kVTLPasteboardTemplatesPBoardType), folderA2, -1));
    waitForStores();
    ASSERT_EQ(folderA2->representedIdentifiers().size(), 2);
    EXPECT_TRUE(folderA2->representedIdentifiers().contains(templateA->identifier()));
    EXPECT_EQ(packA->allTemplates().size(), templatesOfA + 1);
    // The folder lists the copy under the copy's own identifier; the one from pack B would name
    // nothing in pack A.
    EXPECT_FALSE(folderA2->representedIdentifiers().contains(templateB->identifier()));

    // Project pages on a folder become templates of its pack listed by it.
    ASSERT_TRUE(drop(written({pageAt(project, 0)}, kVTLPasteboardMagazineItemsPBoardType), folderB, -1));
    waitForStores();
    ASSERT_EQ(folderB->representedIdentifiers().size(), 1);
    EXPECT_TRUE(packB->hasTemplateForIdentifier(folderB->representedIdentifiers().first()));

    // An article between folders: a folder named after it with one template per page.
    const auto article = firstArticle(project);
    // The title is set before the article is written to the pasteboard, as the new folder's name
    // is expected to come from it.
    article->setTitle(QStringLiteral("Features"));
    const int pages = int(article->children().size());
    // Pack B's root holds the asset collection at 0 and Folder B at 1, so index 2 puts the new
    // folder at the end.
    ASSERT_TRUE(drop(written({article}, kVTLPasteboardMagazineItemsPBoardType), packB->templatePackHierarchyRoot(), 2));
    waitForStores();
    EXPECT_EQ(childNames(packB->templatePackHierarchyRoot()), (QStringList{"Assets", "Folder B", "Features"}));
    const auto features = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(packB->templatePackHierarchyRoot()->children().last());
    EXPECT_EQ(features->representedIdentifiers().size(), pages);
    EXPECT_EQ(features->templatePack(), packB);

    // A folder dropped on another pack is copied there with copies of its templates.
    ASSERT_TRUE(drop(written({folderA}, kVTLPasteboardTemplateHierarchyItemsPBoardType), packB->templatePackHierarchyRoot(), 1));
    waitForStores();
    // The drop at index 1 pushed Folder B and Features back by one place, so the copy is found
    // between the asset collection and Folder B.
    const auto copy = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(packB->templatePackHierarchyRoot()->children().at(1));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name(), QStringLiteral("Folder A"));
    // The copy needs its own identifier because the original stays in pack A, as the last check of
    // this test shows, and both are in the same hierarchy.
    EXPECT_NE(copy->identifier(), folderA->identifier());
    EXPECT_EQ(copy->templatePack(), packB);
    ASSERT_EQ(copy->representedIdentifiers().size(), 1);
    EXPECT_TRUE(packB->hasTemplateForIdentifier(copy->representedIdentifiers().first()));
    EXPECT_TRUE(packA->templatePackHierarchyRoot()->children().contains(folderA));
}

TEST_F(VTLTemplatesPasteboardTest, PastesFromOutsideThatNameNothingOpenAreRefusedWithAMessageAndChangeNothing)
{
    // The bad entries start from what a real object writes and have a single field replaced, so a
    // refusal can be put down to that field.
    const auto pageEntry = [&] {
        return pageAt(project, 0)->propertyListForPasteboardType(kVTLGenericModelObjectPasteboardType);
    };
    // Raw bytes go in without the pasteboard manager, which is how data from another program would
    // arrive, broken JSON included.
    const auto pasteboardWith = [](const QString& type, const QByteArray& data) {
        const auto pasteboard = VTLPasteboard::pasteboardWithUniqueName();
        pasteboard->setData(data, type);
        return pasteboard;
    };
    const auto json = [](const QJsonArray& array) { return QJsonDocument(array).toJson(QJsonDocument::Compact); };
    QJsonObject closedProject = pageEntry();
    closedProject.insert(QStringLiteral("__pasteboard_docid"), QStringLiteral("id-closed-project"));
    QJsonObject unknownPage = pageEntry();
    unknownPage.insert(QStringLiteral("identifier"), QStringLiteral("id-no-such-page"));
    QJsonObject foreignTemplate = templateA->propertyListForPasteboardType(kVTLGenericModelObjectPasteboardType);
    foreignTemplate.insert(QStringLiteral("identifier"), QStringLiteral("id-no-such-template"));
    QJsonObject foreignFolder = folderB->propertyListForPasteboardType(kVTLPasteboardTemplateHierarchyItemsPBoardType);
    foreignFolder.insert(QStringLiteral("identifier"), QStringLiteral("id-no-such-folder"));
    // The entries are good ones, all naming the same page, so only their number can be the reason
    // for the refusal.
    QJsonArray many;
    for (int i = 0; i < 10001; ++i)
        many.append(pageEntry());
    struct Case
    {
        const char* what;
        VTLPasteboardPtr pasteboard;
    };
    // The mixed case matters most for the final comparison: a paste that handled its entries one
    // at a time could add the good page before it met the bad one. The damaged data stops in the
    // middle of an object.
    const QList<Case> cases{
        {"a page of a project not open", pasteboardWith(kVTLPasteboardMagazineItemsPBoardType, json({closedProject}))},
        {"a page the project does not have", pasteboardWith(kVTLPasteboardMagazineItemsPBoardType, json({unknownPage}))},
        {"one good page and one bad", pasteboardWith(kVTLPasteboardMagazineItemsPBoardType, json({pageEntry(), unknownPage}))},
        {"damaged data", pasteboardWith(kVTLPasteboardMagazineItemsPBoardType, "[{\"identifier\": ")},
        {"more entries than a paste takes", pasteboardWith(kVTLPasteboardMagazineItemsPBoardType, json(many))},
        {"a template of no registered pack", pasteboardWith(kVTLPasteboardTemplatesPBoardType, json({foreignTemplate}))},
        {"a folder of no registered pack", pasteboardWith(kVTLPasteboardTemplateHierarchyItemsPBoardType, json({foreignFolder}))},
    };
    // The snapshot joins the template identifiers and the names of the root's children for each
    // pack, followed by what Folder A lists. Order counts in the comparison, so a mere reordering
    // would show too.
    const auto state = [&] {
        QStringList all;
        for (const auto& pack : manager().templatePacks())
            all << pack->allTemplateIdentifiers() << childNames(pack->templatePackHierarchyRoot());
        return all << folderA->representedIdentifiers();
    };
    const QStringList before = state();
    for (const Case& test : cases) {
        // Starts as true so that the false expected below has to be written by the call and cannot
        // be left over.
        bool handled = true;
        const VTLError error = list->handlePasteFromPasteboard(test.pasteboard.get(), node(folderA), -1, &handled);
        EXPECT_FALSE(error.isNull()) << test.what;
        EXPECT_FALSE(handled) << test.what;
        EXPECT_FALSE(error.localizedFailureReason().isEmpty()) << test.what;
        // The grid refuses the same with the same message.
        tree->setSelectionIndexPath(node(folderA)->indexPath());
        // A new error for each case: it is null unless this very call sets it. The grid has no
        // target argument, so Folder A was selected just before to give it the same destination as
        // the list.
        VTLError gridError;
        EXPECT_FALSE(window->collectionView()->pasteFromPasteboard(test.pasteboard.get(), &gridError)) << test.what;
        if (test.pasteboard->hasType(kVTLPasteboardTemplateHierarchyItemsPBoardType))
            continue;  // the grid takes no folders
        EXPECT_FALSE(gridError.isNull()) << test.what;
    }
    // Waiting before the comparison gives a wrongly started change the time to show up in the
    // snapshot.
    waitForStores();
    EXPECT_EQ(state(), before);
}

// The grid of a pack's assets, and asset folders dropped on another pack.
TEST_F(VTLTemplatesPasteboardTest, APacksAssetsAreRemovedDeletedDraggedAndDroppedWithTheirFilesInTheTargetPack)
{
    // A picture of the project becomes an asset of pack A through a template of its page.
    const auto pictures = VTLMagazinePagesImportPictures(project, dir.path(), 2);
    ASSERT_EQ(pictures.size(), 2);
    ASSERT_TRUE(VTLTemplatePage::templateFromPage(VTLMagazinePagesMake(project, 1, pictures).first(), packA));
    waitForStores();
    const QString title = pictures.first()->title();
    // Looks assets up by title, which the original and its copies share, and returns them all, so
    // that the size checks would notice a second copy in the same pack.
    const auto pictureIn = [&](const std::shared_ptr<VTLTemplatePackDocument>& pack) {
        QList<VTLImageAssetPtr> found;
        for (const VTLAssetPtr& asset : VTLAssetCollectionOfDocument(pack)->allAssets())
            if (const auto image = std::dynamic_pointer_cast<VTLImageAsset>(asset); image && image->title() == title)
                found << image;
        return found;
    };
    ASSERT_EQ(pictureIn(packA).size(), 1);
    const auto pictureA = pictureIn(packA).first();
    const QString fileA = pictureA->originalImageURL().toLocalFile();
    // The file has to lie in pack A's store folder already. It is the reference for the copies
    // below, and the project's own file would prove nothing about the pack.
    ASSERT_TRUE(fileA.startsWith(storePath(packA->identifier()))) << qPrintable(fileA);
    // Each copy is a file of its own pack with the same bytes.
    const auto expectCopiedInto = [&](const std::shared_ptr<VTLTemplatePackDocument>& pack) {
        const auto copies = pictureIn(pack);
        // An ASSERT inside a lambda leaves just the lambda. The test itself goes on after a
        // failure here.
        ASSERT_EQ(copies.size(), 1) << qPrintable(pack->title());
        // The file is copied in the background; the asset names it once it is there.
        const auto inPack = [&] { return copies.first()->originalImageURL().toLocalFile().startsWith(storePath(pack->identifier())); };
        EXPECT_TRUE(VTLTest::waitUntil(inPack, 30000)) << qPrintable(pack->title() + QLatin1Char(' ') + copies.first()->originalImageURL().toLocalFile());
        waitForStores();
        // The address is read again after the wait, since it changes to the pack's own file when
        // the background copy is done.
        const QString file = copies.first()->originalImageURL().toLocalFile();
        EXPECT_EQ(bytes(file), bytes(fileA));
    };

    // An asset folder dropped on another pack's asset collection is copied with its assets' files.
    assetFolderA->appendRepresentedIdentifier(pictureA->identifier());
    // The target is the asset collection itself. The same folder dropped on a pack's root is
    // refused, as the table of the first test shows.
    ASSERT_TRUE(drop(written({assetFolderA}, kVTLPasteboardTemplateHierarchyItemsPBoardType), assetsOf(packB), -1));
    waitForStores();
    EXPECT_EQ(childNames(assetsOf(packB)), QStringList{"Assets A"});
    expectCopiedInto(packB);
    const auto folderCopy = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(assetsOf(packB)->children().value(0));
    ASSERT_TRUE(folderCopy);
    // The copied folder has to name pack B's asset; pack A's identifier would point to nothing in
    // its new pack.
    EXPECT_EQ(folderCopy->representedIdentifiers(), QStringList{pictureIn(packB).value(0)->identifier()});

    auto* grid = window->packAssetsView();
    // Reads the identifiers from the grid's rows anew on each call, in row order, so the checks
    // see what the grid shows at that moment.
    const auto cells = [&] {
        QStringList identifiers;
        for (int row = 0; row < grid->count(); ++row)
            identifiers << grid->item(row)->data(kVTLTemplatePackAssetIdentifierRole).toString();
        return identifiers;
    };
    // The tree is brought up to date before the selection, or a folder or pack just added to the
    // model might not be found. The grid then shows the assets of the selected item.
    const auto show = [&](const VTLModelObjectPtr& item) {
        tree->rearrangeObjects();
        return window->selectHierarchyItemWithIdentifier(item->identifier());
    };

    // Delete in an asset folder takes the asset out of the folder only, without asking.
    ASSERT_TRUE(show(assetFolderA));
    ASSERT_EQ(cells(), QStringList{pictureA->identifier()});
    grid->selectAll();
    grid->deleteKeyPressed();
    EXPECT_FALSE(grid->confirmation());
    EXPECT_TRUE(assetFolderA->representedIdentifiers().isEmpty());
    // The asset is still in the pack although the folder no longer lists it: the folder holds
    // identifiers, not the assets.
    EXPECT_EQ(pictureIn(packA).size(), 1);
    EXPECT_TRUE(cells().isEmpty());

    // Dragged out of the collection's grid and dropped on the folder: listed again, not copied.
    ASSERT_TRUE(show(assetsOf(packA)));
    // The collection can show other assets too, so the row is searched for. indexOf gives -1 when
    // there is none, which the next line stops before the row is used.
    const int row = int(cells().indexOf(pictureA->identifier()));
    ASSERT_GE(row, 0);
    // There its context menu cannot remove from a folder, only delete.
    grid->item(row)->setSelected(true);
    std::unique_ptr<QMenu> menu(grid->contextMenuForSelection());
    ASSERT_TRUE(menu);
    // Entry 0 takes the asset out of a folder and entry 1 deletes it. With the collection selected
    // there is no folder to take it out of.
    EXPECT_FALSE(menu->actions().value(0)->isEnabled());
    EXPECT_TRUE(menu->actions().value(1)->isEnabled());
    // The model's own mimeData is what Qt asks for when a drag starts, so the test gets the data
    // of a real drag without moving the mouse. The caller owns the returned object.
    std::unique_ptr<QMimeData> dragged(grid->model()->mimeData({grid->model()->index(row, 0)}));
    ASSERT_TRUE(dragged);
    const auto pasteboard = VTLPasteboard::pasteboardWithMimeData(dragged.get());
    ASSERT_TRUE(pasteboard->hasType(kVTLPasteboardAssetsPBoardType));
    ASSERT_TRUE(show(assetFolderA));
    EXPECT_TRUE(grid->takeFromPasteboard(pasteboard.get()));
    // The same identifier as before and still one picture in the pack: within its own pack a drop
    // adds an entry to the folder and makes no second asset.
    EXPECT_EQ(assetFolderA->representedIdentifiers(), QStringList{pictureA->identifier()});
    EXPECT_EQ(pictureIn(packA).size(), 1);
    EXPECT_EQ(cells(), QStringList{pictureA->identifier()});

    // Dropped on a third pack's assets: copied into that pack with its file.
    const auto packC = manager().registerAndAddTemplatePackWithName(QStringLiteral("C"));
    waitForStores();
    ASSERT_TRUE(show(assetsOf(packC)));
    // The same pasteboard serves again. What differs is the selected pack, and that alone turns
    // listing into copying.
    EXPECT_TRUE(grid->takeFromPasteboard(pasteboard.get()));
    waitForStores();
    expectCopiedInto(packC);

    // Delete on a pack's asset collection asks first, naming the asset, then deletes it from the pack.
    VTLChangeStreamTest::endEventLoopIteration();
    // The loop iteration ended just above so that the drop on pack C and the deletion do not share
    // an undo step; otherwise the undo further down could take back both.
    ASSERT_TRUE(show(assetsOf(packC)));
    grid->selectAll();
    grid->deleteKeyPressed();
    QMessageBox* question = grid->confirmation();
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->text().contains(title)) << qPrintable(question->text());
    // Nothing may be deleted while the question is still open.
    EXPECT_EQ(pictureIn(packC).size(), 1);
    // The button is found by its role, which holds whatever its label says.
    for (QAbstractButton* button : question->buttons())
        if (question->buttonRole(button) == QMessageBox::AcceptRole)
            button->click();
    EXPECT_TRUE(pictureIn(packC).isEmpty());
    EXPECT_EQ(pictureIn(packA).size(), 1);
    // Undo in the window brings it back.
    VTLChangeStreamTest::endEventLoopIteration();
    window->undo();
    // One undo restores the picture in pack C, and the check follows at once because the model is
    // changed within the call.
    EXPECT_EQ(pictureIn(packC).size(), 1);

    // Files from outside are imported into the pack and listed by the selected asset folder.
    ASSERT_TRUE(show(assetFolderA));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(dir.filePath(QStringLiteral("picture-1.jpg")))});
    EXPECT_TRUE(grid->takeFromPasteboard(VTLPasteboard::pasteboardWithMimeData(&files).get()));
    // The import goes on after takeFromPasteboard has returned, so its true means accepted, not
    // finished.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !grid->isImporting(); }, 30000));
    waitForStores();
    // Two entries: the picture dropped here earlier and the new one. New entries are added at the
    // end, which is why the last one is looked up next.
    ASSERT_EQ(assetFolderA->representedIdentifiers().size(), 2);
    const auto imported = std::dynamic_pointer_cast<VTLImageAsset>(
        VTLAssetCollectionOfDocument(packA)->assetForIdentifier(assetFolderA->representedIdentifiers().last()));
    ASSERT_TRUE(imported);
    // The asset has to point to a file in the pack's folder and not to the outside file it was
    // made from.
    EXPECT_TRUE(imported->originalImageURL().toLocalFile().startsWith(storePath(packA->identifier())));
    EXPECT_EQ(cells().size(), 2);
}
