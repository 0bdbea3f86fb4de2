/*
 * Drives the shared template manager window end to end: its source list tree, template grid, asset
 * view, splitter, and pack export and import. The fixture supplies a template store, and each test
 * fills the default pack with templates made from pages of a fresh project or brought in with a
 * pack file. Tests then select a tree row by identifier, which decides what the grid shows and
 * what deleting, pasting or exporting acts on. Store writes, thumbnails and file transfers finish
 * later, so tests let the stores settle with waitForStores() or poll with waitUntil() before
 * checking. The window is shared by the whole process, so it is destroyed after each test, ahead
 * of the store it displays.
 */
#include "templates/VTLTemplateTestSupport.h"

#include "app/VTLMainWindowSheets.h"
#include "foundation/VTLPasteboardTypes.h"
#include "templates/VTLTemplateManagerWindowController.h"
#include "templates/VTLTemplatesCollectionView.h"
#include "templates/VTLTemplatesAppServices.h"
#include "templates/VTLTemplatesSourceList.h"
#include "app/VTLMainWindowController.h"
#include "app/VTLDocumentStructureSourceList.h"

#include "common/VTLMagazinePages.h"
#include "model/VTLChangeStreamTestSupport.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "platform/VTLUserDefaults.h"
#include "ui/VTLTreeController.h"

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QLabel>
#include <QSlider>
#include <QMessageBox>

#include <QMenu>
#include <QMimeData>
#include <QSplitter>
#include <QToolButton>

using namespace VTLTemplateTest;

namespace {

// Adds two things to the store fixture: removal of the shared window between tests, and a way to
// read the tree as a flat list of names.
class VTLTemplateManagerWindowTest : public TemplateStoreFixture
{
protected:
    void TearDown() override
    {
        // The window goes first because it shows objects of the store that the base TearDown()
        // then takes down. Tests that never opened it get a null pointer here, and deleting null
        // does nothing.
        delete VTLTemplateManagerWindowController::sharedWindowIfMade();
        TemplateStoreFixture::TearDown();
    }
    // The names of the tree's rows, depth first.
    static QStringList treeRows(VTLTreeController* tree)
    {
        QStringList rows;
        // Nodes whose represented object is not a source list item are skipped, so the result can
        // be shorter than the number of nodes.
        tree->arrangedObjects()->performOnNodesWithRecursion(true, [&](VTLTreeNode* node) {
            if (const auto item = std::dynamic_pointer_cast<VTLSourceListHierarchyItem>(node->representedObject()))
                rows << item->name();
        });
        return rows;
    }
};

} // namespace

// Follows one template from page to pack, into the grid, out through a drag, and back into a
// project as an ordinary page. The dark green background is the marker that shows the thumbnail
// was really drawn from this page.
TEST_F(VTLTemplateManagerWindowTest, TheWindowListsPacksAndFoldersAndItsGridDragsTemplatesThatBecomePages)
{
    VTLMagazineDocumentPtr project = newProject();
    const auto page = pageAt(project, 0);
    page->setPageBackgroundColor(Qt::darkGreen);
    const auto made = VTLTemplatePage::templateFromPage(page, manager().defaultTemplatePack());
    made->setTitle(QStringLiteral("Cover"));
    auto folder = VTLTemplateSourceListHierarchyItem::createItem(0, 0, QStringLiteral("Covers"));
    manager().defaultTemplatePack()->templatePackHierarchyRoot()->appendChild(folder);
    // The window is opened only after the template and folder have reached the store, so its first
    // listing can be checked without polling.
    waitForStores();

    VTLTemplatesRegisterAppServices();
    VTLMainWindowSheetServicesShared().showTemplateManager(nullptr);
    auto* window = VTLTemplateManagerWindowController::sharedWindowIfMade();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    // The order matters as well as the names: the pack's own "Assets" row comes before the
    // appended "Covers" folder. Other tests rely on that by taking the pack's first child as the
    // asset collection and its last as the folder.
    EXPECT_EQ(treeRows(window->treeController()), (QStringList{"TEMPLATES", "All Templates", "My Templates", "Assets", "Covers"}));
    // All templates first: the grid shows the template with its thumbnail once the helper drew it.
    ASSERT_EQ(window->collectionView()->count(), 1);
    // Looks the item up anew on each call, so the wait below never holds an item pointer across a
    // reload of the grid.
    const auto cell = [&] { return window->collectionView()->item(0); };
    EXPECT_EQ(cell()->text(), QStringLiteral("Cover"));
    // An icon's cache key changes when its contents do, so remembering the first key is enough to
    // notice the thumbnail arriving, without comparing pixels. It has to be read before the event
    // loop runs again.
    const qint64 placeholder = cell()->icon().cacheKey();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return cell() && cell()->icon().cacheKey() != placeholder; }, 60000));
    const QImage thumbnail = cell()->icon().pixmap(window->collectionView()->iconSize()).toImage();
    // The centre pixel is sampled because it lies away from any border or scaling blur at the
    // edges, where the colour could be mixed.
    EXPECT_EQ(QColor(thumbnail.pixel(thumbnail.width() / 2, thumbnail.height() / 2)), QColor(Qt::darkGreen));

    // An empty folder shows nothing; a template made later shows up in the pack.
    ASSERT_TRUE(window->selectHierarchyItemWithIdentifier(folder->identifier()));
    EXPECT_EQ(window->collectionView()->count(), 0);
    ASSERT_TRUE(window->selectHierarchyItemWithIdentifier(manager().defaultTemplatePack()->templatePackHierarchyRoot()->identifier()));
    VTLTemplatePage::templateFromPage(page, manager().defaultTemplatePack());
    // The new template is saved first, then the grid gets its own wait, because the view may catch
    // up after the stores have settled. The count goes from 1 to 2.
    waitForStores();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return window->collectionView()->count() == 2; }, 5000));

    // A drag carries the template for the structure source list, which makes a page of it.
    std::unique_ptr<QMimeData> dragged(window->collectionView()->model()->mimeData({window->collectionView()->model()->index(0, 0)}));
    ASSERT_TRUE(dragged);
    const auto pasteboard = VTLPasteboard::pasteboardWithMimeData(dragged.get());
    ASSERT_TRUE(pasteboard->hasType(kVTLPasteboardTemplatesPBoardType));
    const auto pages = VTLMagazineSourceListDropServicesInstance()->pagesFromTemplatesOnPasteboard(pasteboard.get(), project);
    ASSERT_EQ(pages.size(), 1);
    // The second half rules out the template itself being handed back in place of a new page.
    EXPECT_TRUE(pages.first()->isKindOf(VTLPage::staticClass()) && !pages.first()->isKindOf(VTLTemplatePage::staticClass()));
}

// Uses one pack with three templates, all listed in a folder too, to separate removing a reference
// from deleting a template. The counts build on each other from step to step, so reordering the
// sections changes the expected numbers.
TEST_F(VTLTemplateManagerWindowTest, TheGridDeletesInPacksAfterAskingRemovesFromFoldersAndMakesTemplatesOfPastedOrDroppedPages)
{
    VTLMagazineDocumentPtr project = newProject();
    const auto pages = VTLMagazinePagesMake(project, 2, {});
    const auto pack = manager().defaultTemplatePack();
    QList<std::shared_ptr<VTLTemplatePage>> made;
    for (int i = 0; i < 3; ++i)
        made << VTLTemplatePage::templateFromPage(pages.first(), pack);
    auto folder = VTLTemplateSourceListHierarchyItem::createItem(0, 0, QStringLiteral("Covers"));
    pack->templatePackHierarchyRoot()->appendChild(folder);
    // The folder holds only identifiers, while the templates belong to the pack. That is why the
    // same template can leave the folder and still be counted in the pack.
    for (const auto& page : made)
        folder->appendRepresentedIdentifier(page->identifier());
    waitForStores();
    auto* window = VTLTemplateManagerWindowController::showSharedWindow();
    auto* grid = window->collectionView();
    window->treeController()->rearrangeObjects();
    const auto selectAll = [&] {
        for (int row = 0; row < grid->count(); ++row)
            grid->item(row)->setSelected(true);
    };
    // Presses a button of the open question by its role, so the button's wording does not matter.
    // Returning straight after the click ends the loop before it touches the box's buttons again,
    // as the click may close the box.
    const auto answer = [&](bool confirm) {
        QMessageBox* box = grid->confirmation();
        ASSERT_TRUE(box);
        for (QAbstractButton* button : box->buttons())
            if (box->buttonRole(button) == (confirm ? QMessageBox::AcceptRole : QMessageBox::RejectRole))
                return button->click();
    };
    // Items are squares of the preference's width.
    VTLUserDefaults::standardUserDefaults().setObject(150.0, QStringLiteral("templatesCollectionViewItemSize"));
    EXPECT_EQ(grid->iconSize(), QSize(150, 150));
    // A stored width beyond the slider's range is corrected where it is kept.
    VTLUserDefaults::standardUserDefaults().setObject(5000.0, QStringLiteral("templatesCollectionViewItemSize"));
    EXPECT_EQ(grid->iconSize().width(), window->itemSizeSlider()->maximum());
    // Checks the stored value and not just the grid: 5000 must have been overwritten with the
    // slider's maximum, or the next reader of the preference would get the oversized width again.
    EXPECT_EQ(VTLUserDefaults::standardUserDefaults().objectForKey(QStringLiteral("templatesCollectionViewItemSize")).toInt(),
              window->itemSizeSlider()->maximum());

    // In a plain folder Delete only takes the templates out of it, without asking.
    ASSERT_TRUE(window->selectHierarchyItemWithIdentifier(folder->identifier()));
    ASSERT_EQ(grid->count(), 3);
    grid->item(0)->setSelected(true);
    EXPECT_FALSE(grid->selectedFoldersImplyFinalDeletion());
    grid->deleteKeyPressed();
    EXPECT_FALSE(grid->confirmation());
    // One of three references is gone, leaving 2 in the folder, while the pack still has all 3
    // templates.
    EXPECT_EQ(folder->representedIdentifiers().size(), 2);
    EXPECT_EQ(pack->allTemplates().size(), 3);

    // Quick Look shows the selected template's large preview, drawn by the helper.
    grid->item(0)->setSelected(true);
    grid->toggleQuickLook();
    ASSERT_TRUE(grid->quickLookPanel());
    EXPECT_TRUE(grid->quickLookPanel()->isVisible());
    const auto previewShown = [&] {
        // The panel is itself expected to be a label. Its pixmap stays null until the preview is
        // drawn, and a panel of another type makes the cast null, so the wait fails instead of
        // crashing.
        const auto* label = qobject_cast<QLabel*>(grid->quickLookPanel());
        return label && !label->pixmap(Qt::ReturnByValue).isNull();
    };
    EXPECT_TRUE(VTLTest::waitUntil(previewShown, 60000));
    grid->toggleQuickLook();
    // Closing may either destroy the panel or merely hide it; both are accepted.
    EXPECT_TRUE(!grid->quickLookPanel() || !grid->quickLookPanel()->isVisible());
    grid->clearSelection();

    // In the pack it asks (one template, then several) and deletes on confirmation only.
    ASSERT_TRUE(window->selectHierarchyItemWithIdentifier(pack->templatePackHierarchyRoot()->identifier()));
    ASSERT_EQ(grid->count(), 3);
    grid->item(0)->setSelected(true);
    grid->deleteKeyPressed();
    ASSERT_TRUE(grid->confirmation());
    EXPECT_EQ(grid->confirmation()->text(), QStringLiteral("Delete the template “%1”?").arg(made.first()->title()));
    // Rejecting must leave the pack at 3, which also gives the next step its three templates to
    // select.
    answer(false);
    EXPECT_EQ(pack->allTemplates().size(), 3);
    selectAll();
    grid->deleteKeyPressed();
    EXPECT_EQ(grid->confirmation()->text(), QStringLiteral("Delete 3 templates?"));
    answer(true);
    EXPECT_TRUE(pack->allTemplates().isEmpty());
    // Deleting from the pack must also clear the two references the folder still held, otherwise
    // it would list identifiers of templates that no longer exist.
    EXPECT_TRUE(folder->representedIdentifiers().isEmpty());
    EXPECT_EQ(grid->count(), 0);

    // Pasted project pages become templates of the folder's pack, listed and selected.
    ASSERT_TRUE(window->selectHierarchyItemWithIdentifier(folder->identifier()));
    VTLModelObjectsPBoardManager().writeModelItems({pages[0], pages[1]}, VTLPasteboard::generalPasteboard().get(),
                                                   kVTLPasteboardMagazineItemsPBoardType);
    ASSERT_TRUE(grid->pasteFromPasteboard(VTLPasteboard::generalPasteboard().get()));
    waitForStores();
    EXPECT_EQ(pack->allTemplates().size(), 2);
    // The pack was emptied above, so the two pasted templates are its whole content and the lists
    // can be compared entire, order included.
    EXPECT_EQ(folder->representedIdentifiers(), pack->allTemplateIdentifiers());
    EXPECT_EQ(grid->selectedTemplates().size(), 2);
    // With all templates (a folder without pack) they go to the default pack.
    const auto other = manager().registerAndAddTemplatePackWithName(QStringLiteral("Other"));
    window->treeController()->rearrangeObjects();
    // The row is found by position, so a new row placed ahead of it in the hierarchy would change
    // what this selects.
    ASSERT_TRUE(window->selectHierarchyItemWithIdentifier(manager().templateHierarchy()->children().at(1)->identifier()));
    ASSERT_TRUE(grid->pasteFromPasteboard(VTLPasteboard::generalPasteboard().get()));
    waitForStores();
    // The two templates from the first paste plus two from this one make 4, and the other pack
    // stays empty.
    EXPECT_EQ(pack->allTemplates().size(), 4);
    EXPECT_TRUE(other->allTemplates().isEmpty());

    // Pages dragged over it are announced with their number; its own templates are refused.
    const auto dragged = VTLPasteboard::dragPasteboard();
    VTLModelObjectsPBoardManager().writeModelItems({pages[0], pages[1]}, dragged.get(), kVTLPasteboardMagazineItemsPBoardType);
    std::unique_ptr<QMimeData> pagesData(dragged->mimeDataForDrag());
    // The event only points at the mime data, so the unique_ptr above has to outlive it. It is
    // sent to the viewport because that is the widget of an item view that receives drag events.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, pagesData.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grid->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted()) << pagesData->formats().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(grid->dropHighlightText(), QStringLiteral("Drop to make 2 templates"));
    // Ends the first drag, so the highlight text checked at the end belongs to the second one.
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(grid->viewport(), &leave);
    // The same kind of data a real drag from this grid would carry, which is how the grid can tell
    // its own templates from foreign pages.
    std::unique_ptr<QMimeData> ownData(grid->model()->mimeData({grid->model()->index(0, 0)}));
    QDragEnterEvent own(QPoint(10, 10), Qt::CopyAction, ownData.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grid->viewport(), &own);
    EXPECT_FALSE(own.isAccepted());
    EXPECT_TRUE(grid->dropHighlightText().isEmpty());
}

// Runs one successful round trip and then two failures. The store's folder listing taken after the
// round trip is the baseline that both failures must leave unchanged.
TEST_F(VTLTemplateManagerWindowTest, ExportAndImportOfPackFilesShowTheirFailuresNamingTheFileAndTheReason)
{
    auto* window = VTLTemplateManagerWindowController::showSharedWindow();
    const auto pack = manager().defaultTemplatePack();
    ASSERT_TRUE(window->selectHierarchyItemWithIdentifier(pack->templatePackHierarchyRoot()->identifier()));
    ASSERT_EQ(window->packForExport(), pack);
    // Turns an asynchronous export or import into a call that returns its error. The connection is
    // made before start(), so a signal sent during the call itself is not missed. On a timeout the
    // expectation fails and a default-constructed error is returned.
    const auto run = [&](const std::function<void()>& start, bool import) {
        bool done = false;
        VTLError result;
        const auto connection = import ? QObject::connect(window, &VTLTemplateManagerWindowController::importFinished,
                                                          [&](const VTLError& e) { done = true; result = e; })
                                       : QObject::connect(window, &VTLTemplateManagerWindowController::exportFinished,
                                                          [&](const VTLError& e) { done = true; result = e; });
        start();
        EXPECT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
        // The slot writes to this call's local variables by reference, so it must be gone before
        // they are; a later signal would otherwise write to dead stack memory.
        QObject::disconnect(connection);
        return result;
    };
    // Exported and imported back: a second pack with a new identifier and the same title, selected.
    const QString exported = dir.filePath(QStringLiteral("Mine.duzezuzevoverevizav"));
    const VTLError exportError = run([&] { window->exportTemplatePack(QUrl::fromLocalFile(exported)); }, false);
    EXPECT_TRUE(exportError.isNull()) << exportError.localizedDescription().toStdString() << exportError.localizedFailureReason().toStdString();
    EXPECT_FALSE(window->errorAlert());
    EXPECT_TRUE(run([&] { window->importTemplatePack(QUrl::fromLocalFile(exported)); }, true).isNull());
    ASSERT_EQ(manager().templatePacks().size(), 2);
    const auto imported = manager().templatePacks().last();
    EXPECT_NE(imported->identifier(), pack->identifier());
    EXPECT_EQ(imported->title(), pack->title());
    // The pack offered for export follows the tree selection, so this wait shows that the imported
    // pack was selected without the test doing it.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return window->packForExport() == imported; }, 5000));
    waitForStores();
    // Taken only after the stores are idle, since a write still on its way would make the later
    // comparison fail for the wrong reason.
    const QStringList stored = storedFolders();

    // A damaged pack file and an export into a folder that cannot be written: an alert each,
    // naming the file and why; the store stays as it was.
    const QString damaged = dir.filePath(QStringLiteral("Damaged.duzezuzevoverevizav"));
    // A pack here is a folder with a template-info.json inside. Creating one with broken JSON gets
    // the import as far as reading the description, so the reason can name that inner file.
    QDir().mkpath(damaged);
    QFile info(damaged + QStringLiteral("/template-info.json"));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.write("{ not json");
    info.close();
    EXPECT_FALSE(run([&] { window->importTemplatePack(QUrl::fromLocalFile(damaged)); }, true).isNull());
    ASSERT_TRUE(window->errorAlert());
    // The pack's name may stand in either part of the alert, so both are joined; the inner file's
    // name is required in the informative text.
    EXPECT_TRUE((window->errorAlert()->text() + window->errorAlert()->informativeText()).contains(QStringLiteral("Damaged.duzezuzevoverevizav")));
    EXPECT_TRUE(window->errorAlert()->informativeText().contains(QStringLiteral("template-info.json")));
    window->errorAlert()->close();
    const QString locked = dir.filePath(QStringLiteral("locked"));
    QDir().mkpath(locked);
    // When write permission cannot be withdrawn, this part is skipped and not counted as a
    // failure.
    if (setWritable(locked, false)) {
        // The earlier import moved the selection to the new pack, so the export source is set back
        // to the default one.
        window->selectHierarchyItemWithIdentifier(pack->templatePackHierarchyRoot()->identifier());
        const VTLError refused = run([&] { window->exportTemplatePack(QUrl::fromLocalFile(locked + QStringLiteral("/Refused.duzezuzevoverevizav"))); }, false);
        // Restored before any check, because a failing ASSERT leaves the test at once and would
        // leave a folder behind that cannot be cleaned up.
        setWritable(locked, true);
        EXPECT_FALSE(refused.isNull());
        ASSERT_TRUE(window->errorAlert());
        EXPECT_TRUE((window->errorAlert()->text() + window->errorAlert()->informativeText()).contains(QStringLiteral("Refused.duzezuzevoverevizav")));
        // Hidden entries are included so that a temporary file left by the refused export would be
        // noticed too.
        EXPECT_TRUE(QDir(locked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
    waitForStores();
    EXPECT_EQ(storedFolders(), stored);
    EXPECT_EQ(manager().templatePacks().size(), 2);
}

// Switches the window from templates to assets and back by selecting rows. The template is made
// from a page with an imported picture, which is how the pack comes to have an asset to show.
TEST_F(VTLTemplateManagerWindowTest, APacksAssetCollectionShowsItsAssetsWithThumbnailsAndATemplateFolderTheTemplatesAgain)
{
    VTLMagazineDocumentPtr project = newProject();
    const auto pictures = VTLMagazinePagesImportPictures(project, dir.path(), 1);
    ASSERT_EQ(pictures.size(), 1);
    const auto pack = manager().defaultTemplatePack();
    ASSERT_TRUE(VTLTemplatePage::templateFromPage(VTLMagazinePagesMake(project, 1, pictures).first(), pack));
    waitForStores();
    auto* window = VTLTemplateManagerWindowController::showSharedWindow();
    EXPECT_EQ(window->currentContentType(), VTLTemplateManagerWindowController::TemplatesContent);
    const auto assets = pack->templatePackHierarchyRoot()->children().first();
    ASSERT_TRUE(window->selectHierarchyItemWithIdentifier(assets->identifier()));
    EXPECT_EQ(window->currentContentType(), VTLTemplateManagerWindowController::AssetsContent);
    // Only a minimum is required, and the picture is then looked up by title, so further assets or
    // another order do not break the test.
    ASSERT_GE(window->assetsView()->count(), 1);
    QStringList titles;
    for (int row = 0; row < window->assetsView()->count(); ++row)
        titles << window->assetsView()->item(row)->text();
    EXPECT_TRUE(titles.contains(pictures.first()->title())) << titles.join(QLatin1Char(',')).toStdString();
    // The picture's thumbnail replaces the grey placeholder.
    const int row = int(titles.indexOf(pictures.first()->title()));
    // indexOf() gives -1 for a missing title, and the expectation above does not stop the test, so
    // this guards the item lookups that follow.
    ASSERT_GE(row, 0);
    const qint64 placeholder = window->assetsView()->item(row)->icon().cacheKey();
    EXPECT_TRUE(VTLTest::waitUntil([&] { return window->assetsView()->item(row)->icon().cacheKey() != placeholder; }, 30000));
    ASSERT_TRUE(window->selectHierarchyItemWithIdentifier(pack->templatePackHierarchyRoot()->identifier()));
    EXPECT_EQ(window->currentContentType(), VTLTemplateManagerWindowController::TemplatesContent);
    EXPECT_EQ(window->collectionView()->count(), 1);
}

// Checks that undo and redo move the selection to what they changed, in the tree and in the grid.
// One template is made first, so that all templates and an empty folder give different grid
// counts.
TEST_F(VTLTemplateManagerWindowTest, UndoAndRedoInTheWindowSelectTheItemsTheyChanged)
{
    VTLMagazineDocumentPtr project = newProject();
    ASSERT_TRUE(VTLTemplatePage::templateFromPage(pageAt(project, 0), manager().defaultTemplatePack()));
    waitForStores();
    auto* window = VTLTemplateManagerWindowController::showSharedWindow();
    auto* list = window->sourceListController();
    const auto packRoot = manager().defaultTemplatePack()->templatePackHierarchyRoot();
    QString allTemplates;
    // Found by role, so neither the row's position nor its displayed name matters here.
    for (const VTLModelObjectPtr& child : manager().templateHierarchy()->children())
        if (std::static_pointer_cast<VTLSourceListHierarchyItem>(child)->role() == VTLSourceListHierarchyItem::AllItemsRole)
            allTemplates = child->identifier();
    const auto selected = [&] {
        QStringList names;
        for (const VTLModelObjectPtr& object : window->treeController()->selectedObjects())
            names << std::static_pointer_cast<VTLSourceListHierarchyItem>(object)->name();
        return names;
    };
    // Each step is played with all templates selected; what it changed is selected once the tree shows it.
    const auto play = [&](void (VTLTemplateManagerWindowController::*step)(), const QStringList& expected) {
        VTLChangeStreamTest::endEventLoopIteration();
        window->treeController()->rearrangeObjects();
        ASSERT_TRUE(window->selectHierarchyItemWithIdentifier(allTemplates));
        (window->*step)();
        EXPECT_TRUE(VTLTest::waitUntil([&] { return selected() == expected; }, 5000)) << qPrintable(selected().join(QLatin1Char(',')));
    };

    auto folder = VTLTemplateSourceListHierarchyItem::createItem(0, 0, QStringLiteral("Covers"));
    // The change is made inside the closure so that the tree's history has a step to undo; the
    // same holds for the removal further down.
    list->recordInTreeHistory([&] { packRoot->appendChild(folder); });
    // Undoing the add selects the row the folder left to (its neighbour in the pack); redoing it the folder.
    play(&VTLTemplateManagerWindowController::undo, QStringList{"Assets"});
    EXPECT_FALSE(packRoot->children().contains(folder));
    play(&VTLTemplateManagerWindowController::redo, QStringList{"Covers"});
    ASSERT_EQ(packRoot->children().size(), 2);

    // A deleted folder comes back selected.
    const auto back = packRoot->children().last();
    list->recordInTreeHistory([&] { packRoot->removeChild(back); });
    play(&VTLTemplateManagerWindowController::undo, QStringList{"Covers"});
    // The grid follows: the empty folder's templates, not all templates.
    EXPECT_EQ(window->collectionView()->count(), 0);
}

TEST_F(VTLTemplateManagerWindowTest, TheActionsButtonFollowsTheTreeColumnAndExportIsOfferedOnlyWhereAPackIs)
{
    auto* window = VTLTemplateManagerWindowController::showSharedWindow();
    // Its right edge stays 5 points left of the tree column's right edge as the divider moves.
    const auto gap = [&] {
        const int column = window->sourceList()->mapTo(window, QPoint(window->sourceList()->width(), 0)).x();
        const int button = window->actionsButton()->mapTo(window, QPoint(window->actionsButton()->width(), 0)).x();
        return column - button;
    };
    for (const int width : {240, 130}) {
        const int total = window->splitter()->sizes().value(0) + window->splitter()->sizes().value(1);
        // Both sizes add up to the old total, because a splitter given another sum spreads the
        // difference and the column would miss the requested width.
        window->splitter()->setSizes({width, total - width});
        EXPECT_TRUE(VTLTest::waitUntil([&] { return window->sourceList()->width() == width && gap() == 5; }, 2000))
            << width << " " << window->sourceList()->width() << " " << gap();
    }

    // The header and all templates are no pack's: export is offered on packs and their folders.
    const auto exportEnabled = [&] {
        // The menu is owned by the caller and requested anew for each check, so its enabled state
        // reflects the current selection. Export is taken as the second entry, so inserting an
        // entry before it breaks this lookup.
        std::unique_ptr<QMenu> menu(window->actionsMenu());
        return menu->actions().value(1)->isEnabled();
    };
    EXPECT_FALSE(exportEnabled());
    ASSERT_TRUE(window->selectHierarchyItemWithIdentifier(manager().defaultTemplatePack()->templatePackHierarchyRoot()->identifier()));
    EXPECT_TRUE(exportEnabled());
}

// A pack and its imported copy are installed side by side, each with its own version of one
// template. Every operation on the copy's template must leave the source pack's alone.
TEST_F(VTLTemplateManagerWindowTest, AnImportedCopyOfAnInstalledPackDropsAndDeletesItsOwnTemplatesNotItsSourcesTwins)
{
    const auto source = manager().defaultTemplatePack();
    const QString exported = dir.filePath(QStringLiteral("Copy.duzezuzevoverevizav"));
    const auto original = exportDefaultPackWithTemplate(QStringLiteral("Original"), exported);
    const auto copy = importPack(exported);
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->allTemplates().size(), 1);
    const auto twin = copy->allTemplates().first();
    // The new title is what tells the two apart: a page made from the wrong pack would not be
    // called "Renamed".
    twin->setTitle(QStringLiteral("Renamed"));

    // Dropped on a project: the page of the template dragged, from the pack it was dragged from.
    VTLTemplatesRegisterAppServices();
    // A pasteboard of its own keeps this drop independent of whatever the general one holds.
    const auto pasteboard = VTLPasteboard::pasteboardWithUniqueName();
    VTLModelObjectsPBoardManager().writeModelItems({twin}, pasteboard.get(), kVTLPasteboardTemplatesPBoardType);
    const QList<VTLModelObjectPtr> pages = VTLMagazineSourceListDropServicesInstance()->pagesFromTemplatesOnPasteboard(pasteboard.get(), newProject());
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(std::dynamic_pointer_cast<VTLPage>(pages.first())->title(), QStringLiteral("Renamed"));

    // The grid showing both: selecting, dragging and deleting the copy's template leave the source's alone.
    VTLTemplatesCollectionView grid;
    grid.reloadItems({original, twin});
    ASSERT_EQ(grid.count(), 2);
    grid.item(1)->setSelected(true);
    EXPECT_EQ(grid.selectedTemplates(), QList<std::shared_ptr<VTLTemplatePage>>{twin});
    // Called directly, so no question has to be answered. The copy's pack ends up empty, the
    // source keeps its template, and the grid drops from 2 rows to 1.
    grid.deleteTemplates({twin});
    EXPECT_TRUE(copy->allTemplates().isEmpty());
    EXPECT_EQ(source->allTemplates(), QList<std::shared_ptr<VTLTemplatePage>>{original});
    ASSERT_EQ(grid.count(), 1);
    EXPECT_EQ(grid.item(0)->text(), QStringLiteral("Original"));
}
