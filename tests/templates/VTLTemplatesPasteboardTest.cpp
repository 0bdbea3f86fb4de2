#include "templates/VTLTemplateTestSupport.h"

#include "content/VTLArticle.h"
#include "foundation/VTLPasteboardTypes.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "templates/VTLTemplateManagerWindowController.h"
#include "templates/VTLTemplatesCollectionView.h"
#include "templates/VTLTemplatesSourceList.h"
#include "ui/VTLPasteboardBasedDraggingContext.h"
#include "ui/VTLTreeController.h"

#include <QJsonArray>
#include <QMessageBox>

using namespace VTLTemplateTest;

namespace {

class VTLTemplatesPasteboardTest : public TemplateStoreFixture
{
protected:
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
        folderA->appendRepresentedIdentifier(templateA->identifier());
        folderB = addFolder(packB->templatePackHierarchyRoot(), QStringLiteral("Folder B"));
        assetFolderA = addFolder(assetsOf(packA), QStringLiteral("Assets A"));
        waitForStores();
        window = VTLTemplateManagerWindowController::showSharedWindow();
        list = window->sourceListController();
        tree = window->treeController();
        tree->rearrangeObjects();
    }
    void TearDown() override
    {
        delete VTLTemplateManagerWindowController::sharedWindowIfMade();
        TemplateStoreFixture::TearDown();
    }
    static VTLTemplateSourceListHierarchyItemPtr addFolder(const VTLTemplateSourceListHierarchyItemPtr& parent, const QString& name)
    {
        auto folder = VTLTemplateSourceListHierarchyItem::createItem(0, 0, name);
        parent->appendChild(folder);
        return folder;
    }
    static VTLTemplateSourceListHierarchyItemPtr assetsOf(const std::shared_ptr<VTLTemplatePackDocument>& pack)
    {
        return std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(pack->templatePackHierarchyRoot()->children().first());
    }
    VTLTreeNode* node(const VTLModelObjectPtr& item) { return item ? tree->firstNodeForRepresentedObject(item.get()) : nullptr; }
    static VTLPasteboardPtr written(const QList<VTLModelObjectPtr>& objects, const QString& type)
    {
        const auto pasteboard = VTLPasteboard::pasteboardWithUniqueName();
        VTLModelObjectsPBoardManager().writeModelItems(objects, pasteboard.get(), type);
        return pasteboard;
    }
    Qt::DropAction validate(const VTLPasteboardPtr& pasteboard, const VTLModelObjectPtr& target, int childIndex)
    {
        VTLPasteboardBasedDraggingContext info(pasteboard, window);
        return list->outlineViewValidateDrop(info, target ? node(target) : nullptr, childIndex);
    }
    bool drop(const VTLPasteboardPtr& pasteboard, const VTLModelObjectPtr& target, int childIndex)
    {
        VTLPasteboardBasedDraggingContext info(pasteboard, window);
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
    for (const Case& test : cases)
        EXPECT_EQ(validate(test.pasteboard, test.target, test.childIndex), test.expected) << test.what;
}

TEST_F(VTLTemplatesPasteboardTest, DroppedTemplatesPagesArticlesAndFoldersLandInTheTargetPack)
{
    // Templates of the target's own pack: only listed; of another pack: copied into it.
    const int templatesOfA = packA->allTemplates().size();
    ASSERT_TRUE(drop(written({templateA, templateB}, kVTLPasteboardTemplatesPBoardType), folderA2, -1));
    waitForStores();
    ASSERT_EQ(folderA2->representedIdentifiers().size(), 2);
    EXPECT_TRUE(folderA2->representedIdentifiers().contains(templateA->identifier()));
    EXPECT_EQ(packA->allTemplates().size(), templatesOfA + 1);
    EXPECT_FALSE(folderA2->representedIdentifiers().contains(templateB->identifier()));

    // Project pages on a folder become templates of its pack listed by it.
    ASSERT_TRUE(drop(written({pageAt(project, 0)}, kVTLPasteboardMagazineItemsPBoardType), folderB, -1));
    waitForStores();
    ASSERT_EQ(folderB->representedIdentifiers().size(), 1);
    EXPECT_TRUE(packB->hasTemplateForIdentifier(folderB->representedIdentifiers().first()));

    // An article between folders: a folder named after it with one template per page.
    const auto article = firstArticle(project);
    article->setTitle(QStringLiteral("Features"));
    const int pages = int(article->children().size());
    ASSERT_TRUE(drop(written({article}, kVTLPasteboardMagazineItemsPBoardType), packB->templatePackHierarchyRoot(), 2));
    waitForStores();
    EXPECT_EQ(childNames(packB->templatePackHierarchyRoot()), (QStringList{"Assets", "Folder B", "Features"}));
    const auto features = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(packB->templatePackHierarchyRoot()->children().last());
    EXPECT_EQ(features->representedIdentifiers().size(), pages);
    EXPECT_EQ(features->templatePack(), packB);

    // A folder dropped on another pack is copied there with copies of its templates.
    ASSERT_TRUE(drop(written({folderA}, kVTLPasteboardTemplateHierarchyItemsPBoardType), packB->templatePackHierarchyRoot(), 1));
    waitForStores();
    const auto copy = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(packB->templatePackHierarchyRoot()->children().at(1));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name(), QStringLiteral("Folder A"));
    EXPECT_NE(copy->identifier(), folderA->identifier());
    EXPECT_EQ(copy->templatePack(), packB);
    ASSERT_EQ(copy->representedIdentifiers().size(), 1);
    EXPECT_TRUE(packB->hasTemplateForIdentifier(copy->representedIdentifiers().first()));
    EXPECT_TRUE(packA->templatePackHierarchyRoot()->children().contains(folderA));
}

TEST_F(VTLTemplatesPasteboardTest, PastesFromOutsideThatNameNothingOpenAreRefusedWithAMessageAndChangeNothing)
{
    const auto pageEntry = [&] {
        return pageAt(project, 0)->propertyListForPasteboardType(kVTLGenericModelObjectPasteboardType);
    };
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
    QJsonArray many;
    for (int i = 0; i < 10001; ++i)
        many.append(pageEntry());
    struct Case
    {
        const char* what;
        VTLPasteboardPtr pasteboard;
    };
    const QList<Case> cases{
        {"a page of a project not open", pasteboardWith(kVTLPasteboardMagazineItemsPBoardType, json({closedProject}))},
        {"a page the project does not have", pasteboardWith(kVTLPasteboardMagazineItemsPBoardType, json({unknownPage}))},
        {"one good page and one bad", pasteboardWith(kVTLPasteboardMagazineItemsPBoardType, json({pageEntry(), unknownPage}))},
        {"damaged data", pasteboardWith(kVTLPasteboardMagazineItemsPBoardType, "[{\"identifier\": ")},
        {"more entries than a paste takes", pasteboardWith(kVTLPasteboardMagazineItemsPBoardType, json(many))},
        {"a template of no registered pack", pasteboardWith(kVTLPasteboardTemplatesPBoardType, json({foreignTemplate}))},
        {"a folder of no registered pack", pasteboardWith(kVTLPasteboardTemplateHierarchyItemsPBoardType, json({foreignFolder}))},
    };
    const auto state = [&] {
        QStringList all;
        for (const auto& pack : manager().templatePacks())
            all << pack->allTemplateIdentifiers() << childNames(pack->templatePackHierarchyRoot());
        return all << folderA->representedIdentifiers();
    };
    const QStringList before = state();
    for (const Case& test : cases) {
        bool handled = true;
        const VTLError error = list->handlePasteFromPasteboard(test.pasteboard.get(), node(folderA), -1, &handled);
        EXPECT_FALSE(error.isNull()) << test.what;
        EXPECT_FALSE(handled) << test.what;
        EXPECT_FALSE(error.localizedFailureReason().isEmpty()) << test.what;
        // The grid refuses the same with the same message.
        tree->setSelectionIndexPath(node(folderA)->indexPath());
        VTLError gridError;
        EXPECT_FALSE(window->collectionView()->pasteFromPasteboard(test.pasteboard.get(), &gridError)) << test.what;
        if (test.pasteboard->hasType(kVTLPasteboardTemplateHierarchyItemsPBoardType))
            continue;  // the grid takes no folders
        EXPECT_FALSE(gridError.isNull()) << test.what;
    }
    waitForStores();
    EXPECT_EQ(state(), before);
}
