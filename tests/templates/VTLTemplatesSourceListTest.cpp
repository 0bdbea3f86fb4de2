/*
 * Takes the template window's source list through its context menus, the adding of packs and
 * folders, and deletion. The menu's actions work on the clicked row and the key's on the selected
 * one, so a test sets one of these first, then calls the action and reads the model, the alert or
 * the undo label. Items put straight into the model have to reach the tree before they can be
 * clicked or selected, which nodeOf() sees to. Helpers also make packs with a given number of
 * templates and press an alert's button by its role.
 */
#include "templates/VTLTemplateTestSupport.h"

#include "foundation/VTLPasteboardTypes.h"
#include "model/VTLChangeStream.h"
#include "model/VTLChangeStreamTestSupport.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "templates/VTLTemplateManagerWindowController.h"
#include "templates/VTLTemplatesCollectionView.h"
#include "templates/VTLTemplatesSourceList.h"
#include "ui/VTLSourceListViews.h"
#include "ui/VTLTreeController.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

using namespace VTLTemplateTest;

namespace {

class VTLTemplatesSourceListTest : public TemplateStoreFixture
{
protected:
    void SetUp() override
    {
        TemplateStoreFixture::SetUp();
        // The window opens before the tests add packs, so those reach the tree later, through
        // nodeOf() or addFolder().
        window = VTLTemplateManagerWindowController::showSharedWindow();
        list = window->sourceListController();
        tree = window->treeController();
        // Lets events posted while the window opened run before the test begins.
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        delete VTLTemplateManagerWindowController::sharedWindowIfMade();
        TemplateStoreFixture::TearDown();
    }
    VTLTreeNode* nodeOf(const VTLModelObjectPtr& item)
    {
        if (!item)
            return nullptr;
        // Items added to the model directly reach the list at its next look at the tree.
        if (!tree->firstNodeForRepresentedObject(item.get()))
            tree->rearrangeObjects();
        // Still null when the item is not in the model's tree at all. The tree is rearranged only
        // after a first lookup has failed, so known items are found without disturbing it.
        return tree->firstNodeForRepresentedObject(item.get());
    }
    void click(const VTLModelObjectPtr& item)
    {
        VTLTreeNode* node = nodeOf(item);
        // An invalid index stands for a click on empty space. An item without a node ends up the
        // same way, so a test that needs the row has to make sure that it exists.
        window->sourceList()->setClickedIndex(node ? tree->indexForNode(node) : QModelIndex());
    }
    void select(const VTLModelObjectPtr& item)
    {
        VTLTreeNode* node = nodeOf(item);
        // A failed ASSERT leaves this helper, not the test that called it.
        ASSERT_TRUE(node);
        tree->setSelectionIndexPath(node->indexPath());
    }
    // The top-level item of that role (header 1, all templates 3).
    VTLTemplateSourceListHierarchyItemPtr topItemWithRole(quint64 role) const
    {
        // Children of another type fail the cast and are passed over. If two items had the role,
        // the first would be returned.
        for (const VTLModelObjectPtr& child : manager().templateHierarchy()->children())
            if (const auto item = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(child); item && item->role() == role)
                return item;
        return nullptr;
    }
    static VTLTemplateSourceListHierarchyItemPtr assetCollectionOf(const std::shared_ptr<VTLTemplatePackDocument>& pack)
    {
        // Counts on the asset collection being the first child of the pack's root.
        return std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(pack->templatePackHierarchyRoot()->children().first());
    }
    // A folder added to the model directly (as another window would), shown by the list.
    VTLTemplateSourceListHierarchyItemPtr addFolder(const VTLTemplateSourceListHierarchyItemPtr& parent, const QString& name)
    {
        auto folder = VTLTemplateSourceListHierarchyItem::createItem(0, 0, name);
        parent->appendChild(folder);
        tree->rearrangeObjects();
        return folder;
    }
    std::shared_ptr<VTLTemplatePackDocument> packWithTemplates(const QString& name, int count)
    {
        const auto pack = manager().registerAndAddTemplatePackWithName(name);
        if (count > 0) {
            // The project is made when the first template is needed and then kept for later packs.
            // All templates come from its first page, as the tests care about their number and not
            // their content.
            if (!source)
                source = newProject();
            for (int i = 0; i < count; ++i)
                VTLTemplatePage::templateFromPage(pageAt(source, 0), pack);
        }
        waitForStores();
        return pack;
    }
    QStringList topLevelNames() const
    {
        QStringList names;
        for (const VTLModelObjectPtr& child : manager().templateHierarchy()->children())
            names << std::static_pointer_cast<VTLSourceListHierarchyItem>(child)->name();
        return names;
    }
    static QStringList actionsOf(QMenu* menu)
    {
        QStringList actions;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                actions << action->text();
        return actions;
    }
    // Answers the alert the list shows now with the button of that role.
    void answer(QMessageBox::ButtonRole role)
    {
        QMessageBox* box = list->alert();
        ASSERT_TRUE(box);
        // Returns right after the click because the box may be closed by then. A box without such
        // a button fails the test instead of being left unanswered.
        for (QAbstractButton* button : box->buttons())
            if (box->buttonRole(button) == role) {
                button->click();
                return;
            }
        FAIL() << "no button of that role";
    }

    VTLTemplateManagerWindowController* window = nullptr;
    VTLTemplatesSourceListViewController* list = nullptr;
    VTLTreeController* tree = nullptr;
    VTLMagazineDocumentPtr source;
};

} // namespace

TEST_F(VTLTemplatesSourceListTest, TheContextMenusByTheClickedRowWithTheirEntriesAndEnabling)
{
    const auto pack = manager().defaultTemplatePack();
    const auto folder = addFolder(pack->templatePackHierarchyRoot(), QStringLiteral("Covers"));
    const auto assetFolder = addFolder(assetCollectionOf(pack), QStringLiteral("Logos"));
    // The three flags are the expected answers for the new pack, new asset folder and new folder
    // entries, in that order.
    struct Case
    {
        const char* row;
        VTLModelObjectPtr clicked;
        const char* menu;
        QStringList entries;
        bool newPack, newAssetFolder, newFolder;
    };
    const QStringList a{"Copy", "Paste", "New Template Pack", "New Folder", "Export Template Pack…", "Delete"};
    const QStringList b{"Copy", "Paste", "New Asset Folder", "New Template Folder", "Export Template Pack…", "Delete"};
    const QStringList c{"New Folder", "Delete"};
    // A null item stands for empty space and gets the default menu. The header and a folder share
    // the same menu and differ in the last flag: New Folder is disabled on the header and enabled
    // on the folder.
    const QList<Case> cases{
        {"no row", nullptr, "templatePackContextMenu", a, true, false, false},
        {"pack", pack->templatePackHierarchyRoot(), "templatePackContextMenu", a, true, false, true},
        {"asset collection", assetCollectionOf(pack), "templateAssetCollectionContextMenu", b, false, true, true},
        {"folder", folder, "templateFolderContextMenu", c, false, false, true},
        {"asset folder", assetFolder, "templateFolderContextMenu", c, false, false, true},
        {"header", topItemWithRole(1), "templateFolderContextMenu", c, false, false, false},
        {"all templates", topItemWithRole(3), "templateFolderContextMenu", c, false, false, true},
    };
    for (const Case& test : cases) {
        click(test.clicked);
        // The menu belongs to the caller, so the pointer deletes it at the end of each round.
        std::unique_ptr<QMenu> menu(test.clicked ? list->currentContextMenuWithEvent(QPoint()) : list->defaultContextMenu());
        ASSERT_TRUE(menu) << test.row;
        EXPECT_EQ(menu->objectName(), QString::fromLatin1(test.menu)) << test.row;
        EXPECT_EQ(actionsOf(menu.get()), test.entries) << test.row;
        // All three entries are checked for each row, even where the row's menu lacks them. The
        // two folder checks pass the same action name, so the answer has to depend on the tag: on
        // a plain folder the asset folder tag gives false and the other gives true.
        EXPECT_EQ(list->validateContextMenuItem(kVTLTemplatesContextMenuNewPackTag, QStringLiteral("addTemplatePackFromContextMenu:")), test.newPack)
            << test.row;
        EXPECT_EQ(list->validateContextMenuItem(kVTLTemplatesContextMenuNewAssetFolderTag, QStringLiteral("addFolderAlwaysNestedFromContextMenu:")),
                  test.newAssetFolder)
            << test.row;
        EXPECT_EQ(list->validateContextMenuItem(kVTLSourceListContextMenuAddItemTag, QStringLiteral("addFolderAlwaysNestedFromContextMenu:")),
                  test.newFolder)
            << test.row;
    }
}

TEST_F(VTLTemplatesSourceListTest, NewPacksGoAtTheEndOrRightAfterTheClickedPackAndAssetFoldersAreLastChildrenWithTheirUndoLabels)
{
    // The default pack is at index 2 of the top level, after the header and All Templates, and the
    // second pack follows at 3. New packs are judged against these places.
    const auto first = manager().defaultTemplatePack();
    const auto second = packWithTemplates(QStringLiteral("Second"), 0);
    const auto stream = manager().changeStream();
    EXPECT_EQ(topLevelNames(), (QStringList{"TEMPLATES", "All Templates", "My Templates", "Second"}));
    // The pack was added to the model directly: the list's tree takes it in when it next looks.
    ASSERT_TRUE(nodeOf(second->templatePackHierarchyRoot()));

    // From empty space: a new registered pack at the end, with the default title.
    click(nullptr);
    list->addTemplatePackFromContextMenu();
    EXPECT_EQ(topLevelNames(), (QStringList{"TEMPLATES", "All Templates", "My Templates", "Second", "Untitled Template Pack"}));
    const auto made = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(manager().templateHierarchy()->children().last());
    ASSERT_TRUE(made && made->templatePack());
    EXPECT_TRUE(manager().templatePackIsRegistered(made->templatePack()));
    EXPECT_EQ(made->templatePack()->title(), QStringLiteral("Untitled Template Pack"));
    // The iteration is ended before the label is read, so that the addition is complete as an undo
    // step of its own.
    VTLChangeStreamTest::endEventLoopIteration();
    EXPECT_EQ(stream->undoActionName(), QStringLiteral("Add Template Pack"));
    waitForStores();
    // The pack has to exist on disk as well as in the model, which can only be checked once the
    // stores are done.
    EXPECT_TRUE(QFileInfo(storePath(made->templatePack()->identifier())).isDir());

    // On an expanded pack: right after it at the top level, never inside it.
    window->sourceList()->setItemExpanded(nodeOf(first->templatePackHierarchyRoot()), true);
    // The default pack is at index 2, so the new one belongs at 3 and Second moves to 4. Expanding
    // the pack first matters because an open row is where an addition could end up inside.
    click(first->templatePackHierarchyRoot());
    list->addTemplatePackFromContextMenu();
    EXPECT_EQ(topLevelNames(),
              (QStringList{"TEMPLATES", "All Templates", "My Templates", "Untitled Template Pack", "Second", "Untitled Template Pack"}));
    // The one child is the asset collection, so nothing was added inside the pack.
    EXPECT_EQ(first->templatePackHierarchyRoot()->children().size(), 1);

    // The asset collection's menu: an asset folder as its last child, a template folder after it.
    const auto assets = assetCollectionOf(second);
    addFolder(assets, QStringLiteral("Existing"));
    // With one folder there already, the first and last places differ, and the test can tell which
    // of them the new folder took.
    click(assets);
    list->addFolderAlwaysNestedFromContextMenu();
    ASSERT_EQ(assets->children().size(), 2);
    VTLChangeStreamTest::endEventLoopIteration();
    EXPECT_EQ(std::static_pointer_cast<VTLSourceListHierarchyItem>(assets->children().last())->name(), QStringLiteral("Untitled Folder"));
    EXPECT_EQ(stream->undoActionName(), QStringLiteral("Add Asset Folder"));
    click(assets);
    // The same clicked row gives another parent: the nested action adds inside the asset
    // collection, this one next to it in the pack's root.
    list->addFolderNeverNestedFromContextMenu();
    const auto packChildren = second->templatePackHierarchyRoot()->children();
    ASSERT_EQ(packChildren.size(), 2);
    // The folder came from the asset collection's menu but must be a template folder, as it lies
    // outside the asset subtree.
    EXPECT_FALSE(std::static_pointer_cast<VTLTemplateSourceListHierarchyItem>(packChildren.last())->representsAssets());

    // Undo in the tree's history takes the steps back, the new pack's registration included.
    VTLChangeStreamTest::endEventLoopIteration();
    // One undo takes back the latest step: the root goes from two children, the asset collection
    // and the new folder, to one.
    window->undo();
    EXPECT_EQ(second->templatePackHierarchyRoot()->children().size(), 1);
}

TEST_F(VTLTemplatesSourceListTest, DeletingFollowsOneSetOfRulesFromTheKeyAndFromTheContextMenu)
{
    const auto defaultPack = manager().defaultTemplatePack();
    // Packs with 0, 1 and 3 templates cover the three wordings of the question: empty, singular
    // and plural with the number.
    const auto empty = packWithTemplates(QStringLiteral("Empty"), 0);
    const auto single = packWithTemplates(QStringLiteral("Single"), 1);
    const auto triple = packWithTemplates(QStringLiteral("Triple"), 3);
    const auto folder = addFolder(triple->templatePackHierarchyRoot(), QStringLiteral("Loose"));

    // The default pack is refused by the key and by the menu: an alert, the pack stays.
    for (const bool fromMenu : {false, true}) {
        // The same refusal is tried by both routes: the menu action goes by the clicked row, the
        // key's action by the selected one.
        if (fromMenu) {
            click(defaultPack->templatePackHierarchyRoot());
            list->performAction(QStringLiteral("deleteItemFromContextMenu:"), nullptr);
        } else {
            select(defaultPack->templatePackHierarchyRoot());
            list->performAction(QStringLiteral("removeHierarchyItem:"), nullptr);
        }
        ASSERT_TRUE(list->alert()) << fromMenu;
        EXPECT_EQ(list->alert()->objectName(), QStringLiteral("templatePackDeleteImpossibleAlert"));
        EXPECT_TRUE(list->alert()->text().contains(QStringLiteral("default pack")));
        // Accepting this alert merely closes it. The pack has to be registered still, unlike after
        // the confirmation further down, where the same role deletes.
        answer(QMessageBox::AcceptRole);
        EXPECT_TRUE(manager().templatePackIsRegistered(defaultPack));
    }

    // Other packs are confirmed first with the text for their number of templates.
    struct Case
    {
        std::shared_ptr<VTLTemplatePackDocument> pack;
        QString message;
    };
    for (const Case& test : {Case{empty, "Delete the empty template pack “Empty”?"},
                             Case{single, "Delete the template pack “Single” and its template?"},
                             Case{triple, "Delete the template pack “Triple” and its 3 templates?"}}) {
        // Each question is answered with no, so all three packs are still there for the steps that
        // follow.
        select(test.pack->templatePackHierarchyRoot());
        list->performAction(QStringLiteral("delete:"), nullptr);
        ASSERT_TRUE(list->alert());
        EXPECT_EQ(list->alert()->text(), test.message);
        answer(QMessageBox::RejectRole);
        EXPECT_TRUE(manager().templatePackIsRegistered(test.pack)) << test.message.toStdString();
    }
    // The menu's delete asks too; OK deletes the pack (its folder goes to the pack trash).
    click(single->templatePackHierarchyRoot());
    list->performAction(QStringLiteral("deleteItemFromContextMenu:"), nullptr);
    ASSERT_TRUE(list->alert());
    // The pack stays registered while the question is open; the answer is what removes it.
    EXPECT_EQ(manager().templatePackIsRegistered(single), true);
    answer(QMessageBox::AcceptRole);
    EXPECT_FALSE(manager().templatePackIsRegistered(single));
    // The test's own pointer keeps the deleted pack alive, so its identifier can still be read to
    // find the folder in the trash.
    EXPECT_TRUE(QFileInfo(support + QStringLiteral("/.TrashedTemplatePacks/") + single->identifier()).isDir());

    // A folder goes at once; the asset collection item cannot go.
    QPointer<QMessageBox> before = list->alert();
    // The alert from the last deletion is remembered so that a new one would be noticed. The
    // QPointer becomes null by itself if that box is deleted in the meantime.
    select(folder);
    list->performAction(QStringLiteral("delete:"), nullptr);
    EXPECT_FALSE(triple->templatePackHierarchyRoot()->children().contains(folder));
    select(assetCollectionOf(triple));
    list->performAction(QStringLiteral("delete:"), nullptr);
    // The folder is gone already, so the one child left is the asset collection, which the delete
    // action did not remove.
    EXPECT_EQ(triple->templatePackHierarchyRoot()->children().size(), 1);
    // The same alert as before means that neither step asked or complained: the folder went
    // without a question and the collection was refused silently.
    EXPECT_EQ(list->alert(), before.data());
}
