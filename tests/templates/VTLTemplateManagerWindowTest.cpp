#include "templates/VTLTemplateTestSupport.h"

#include "app/VTLMainWindowSheets.h"
#include "foundation/VTLPasteboardTypes.h"
#include "templates/VTLTemplateManagerWindowController.h"
#include "templates/VTLTemplatesCollectionView.h"
#include "templates/VTLTemplatesAppServices.h"
#include "app/VTLMainWindowController.h"
#include "app/VTLDocumentStructureSourceList.h"

#include "ui/VTLTreeController.h"

#include <QMimeData>

using namespace VTLTemplateTest;

namespace {

class VTLTemplateManagerWindowTest : public TemplateStoreFixture
{
protected:
    void TearDown() override
    {
        delete VTLTemplateManagerWindowController::sharedWindowIfMade();
        TemplateStoreFixture::TearDown();
    }
    // The names of the tree's rows, depth first.
    static QStringList treeRows(VTLTreeController* tree)
    {
        QStringList rows;
        tree->arrangedObjects()->performOnNodesWithRecursion(true, [&](VTLTreeNode* node) {
            if (const auto item = std::dynamic_pointer_cast<VTLSourceListHierarchyItem>(node->representedObject()))
                rows << item->name();
        });
        return rows;
    }
};

} // namespace

TEST_F(VTLTemplateManagerWindowTest, TheWindowListsPacksAndFoldersAndItsGridDragsTemplatesThatBecomePages)
{
    VTLMagazineDocumentPtr project = newProject();
    const auto page = pageAt(project, 0);
    page->setPageBackgroundColor(Qt::darkGreen);
    const auto made = VTLTemplatePage::templateFromPage(page, manager().defaultTemplatePack());
    made->setTitle(QStringLiteral("Cover"));
    auto folder = VTLTemplateSourceListHierarchyItem::createItem(0, 0, QStringLiteral("Covers"));
    manager().defaultTemplatePack()->templatePackHierarchyRoot()->appendChild(folder);
    waitForStores();

    VTLTemplatesRegisterAppServices();
    VTLMainWindowSheetServicesShared().showTemplateManager(nullptr);
    auto* window = VTLTemplateManagerWindowController::sharedWindowIfMade();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(treeRows(window->treeController()), (QStringList{"TEMPLATES", "All Templates", "My Templates", "Assets", "Covers"}));
    // All templates first: the grid shows the template with its thumbnail once the helper drew it.
    ASSERT_EQ(window->collectionView()->count(), 1);
    const auto cell = [&] { return window->collectionView()->item(0); };
    EXPECT_EQ(cell()->text(), QStringLiteral("Cover"));
    const qint64 placeholder = cell()->icon().cacheKey();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return cell() && cell()->icon().cacheKey() != placeholder; }, 60000));
    const QImage thumbnail = cell()->icon().pixmap(window->collectionView()->iconSize()).toImage();
    EXPECT_EQ(QColor(thumbnail.pixel(thumbnail.width() / 2, thumbnail.height() / 2)), QColor(Qt::darkGreen));

    // An empty folder shows nothing; a template made later shows up in the pack.
    ASSERT_TRUE(window->selectHierarchyItemWithIdentifier(folder->identifier()));
    EXPECT_EQ(window->collectionView()->count(), 0);
    ASSERT_TRUE(window->selectHierarchyItemWithIdentifier(manager().defaultTemplatePack()->templatePackHierarchyRoot()->identifier()));
    VTLTemplatePage::templateFromPage(page, manager().defaultTemplatePack());
    waitForStores();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return window->collectionView()->count() == 2; }, 5000));

    // A drag carries the template for the structure source list, which makes a page of it.
    std::unique_ptr<QMimeData> dragged(window->collectionView()->model()->mimeData({window->collectionView()->model()->index(0, 0)}));
    ASSERT_TRUE(dragged);
    const auto pasteboard = VTLPasteboard::pasteboardWithMimeData(dragged.get());
    ASSERT_TRUE(pasteboard->hasType(kVTLPasteboardTemplatesPBoardType));
    const auto pages = VTLMagazineSourceListDropServicesInstance()->pagesFromTemplatesOnPasteboard(pasteboard.get(), project);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages.first()->isKindOf(VTLPage::staticClass()) && !pages.first()->isKindOf(VTLTemplatePage::staticClass()));
}
