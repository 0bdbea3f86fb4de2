/*
 * Drives the sheet that turns a project's shown page into a template and checks what reaches the
 * template manager and the files on disk. Each round gets a sheet from the shared window services,
 * edits its widgets directly, calls `sheet.ended` with 1 for OK or 0 for Cancel, and deletes the
 * dialog itself. Saving goes on in the background, so `waitForStores` has to come before the
 * results are compared. Both tests end by restarting the manager, which shows that the result was
 * stored and not only held in memory.
 */
#include "templates/VTLTemplateTestSupport.h"

#include "app/VTLContentViewController.h"
#include "app/VTLMainWindowSheets.h"
#include "templates/VTLMakeTemplateDialogWindowController.h"
#include "templates/VTLTemplatesAppServices.h"
#include "templates/VTLTemplatesCollectionView.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QTreeWidget>

using namespace VTLTemplateTest;

namespace {

class VTLMakeTemplateDialogTest : public TemplateStoreFixture
{
protected:
    // The dialog as Window > Make Template… makes it for a project showing its first page.
    VTLMainWindowSheet sheetForShownPage(VTLMagazineDocumentPtr* project)
    {
        *project = newProject();
        // The service below is given the project alone, so the page to be made a template has to
        // be the active one before the sheet is asked for.
        VTLDocumentSetActivePage(*project, pageAt(*project, 0));
        // This runs for each sheet, several times in one test, so registering again has to leave
        // the services usable.
        VTLTemplatesRegisterAppServices();
        return VTLMainWindowSheetServicesShared().makeMakeTemplateSheet(*project);
    }
    static QStringList popupEntries(QComboBox* popup)
    {
        QStringList entries;
        for (int i = 0; i < popup->count(); ++i)
            entries << popup->itemText(i);
        return entries;
    }
};

} // namespace

TEST_F(VTLMakeTemplateDialogTest, ThePopupListsPacksAndTheirTemplateFoldersAndOKAddsOneNamedTemplate)
{
    const auto first = manager().defaultTemplatePack();
    const auto second = manager().registerAndAddTemplatePackWithName(QStringLiteral("Second"));
    // The second pack gets two folders in different places: "Covers" directly under its root, and
    // "Pictures" inside the root's first child, which is the asset collection item. Only the first
    // kind can hold templates, so only "Covers" may show up in the popup.
    auto folder = VTLTemplateSourceListHierarchyItem::createItem(0, 0, QStringLiteral("Covers"));
    second->templatePackHierarchyRoot()->appendChild(folder);
    auto assetFolder = VTLTemplateSourceListHierarchyItem::createItem(0, 0, QStringLiteral("Pictures"));
    std::dynamic_pointer_cast<VTLTreeModelObject>(second->templatePackHierarchyRoot()->children().first())->appendChild(assetFolder);
    waitForStores();

    VTLMagazineDocumentPtr project;
    VTLMainWindowSheet sheet = sheetForShownPage(&project);
    auto* dialog = qobject_cast<VTLMakeTemplateDialogWindowController*>(sheet.dialog);
    ASSERT_TRUE(dialog);
    // "Pictures" is missing and "Covers" is indented by four spaces under its pack. The entries
    // therefore have the indexes 0, 1 and 2, and index 2 is what the folder case below selects.
    EXPECT_EQ(popupEntries(dialog->popupButton()), (QStringList{"My Templates", "Second", "    Covers"}));
    EXPECT_EQ(dialog->popupButton()->currentIndex(), 0);

    // Cancel changes nothing.
    const auto storeBefore = tree(storePath());
    // The hashes of the store are taken just before this call, so the comparison after it covers
    // only what ending the sheet with 0 did.
    sheet.ended(0);
    waitForStores();
    EXPECT_TRUE(first->allTemplates().isEmpty());
    EXPECT_EQ(tree(storePath()), storeBefore);
    delete sheet.dialog;

    // OK with the first pack: one template titled with the name, in that pack only.
    sheet = sheetForShownPage(&project);
    dialog = qobject_cast<VTLMakeTemplateDialogWindowController*>(sheet.dialog);
    // The popup is left at index 0, so the first pack is the target without being chosen.
    dialog->textField()->setText(QStringLiteral("Cover"));
    sheet.ended(1);
    waitForStores();
    ASSERT_EQ(first->allTemplates().size(), 1);
    EXPECT_EQ(first->allTemplates().first()->title(), QStringLiteral("Cover"));
    EXPECT_TRUE(second->allTemplates().isEmpty());
    delete sheet.dialog;

    // A folder as target: the template goes to the folder's pack and the folder lists it.
    sheet = sheetForShownPage(&project);
    dialog = qobject_cast<VTLMakeTemplateDialogWindowController*>(sheet.dialog);
    dialog->textField()->setText(QStringLiteral("Back Cover"));
    dialog->popupButton()->setCurrentIndex(2);
    sheet.ended(1);
    waitForStores();
    ASSERT_EQ(second->allTemplates().size(), 1);
    // The pack owns the template and the folder only refers to it by identifier, so both sides are
    // checked: one template in the pack, and exactly its identifier in the folder.
    EXPECT_EQ(folder->representedIdentifiers(), QStringList{second->allTemplates().first()->identifier()});
    delete sheet.dialog;

    // Both are in the store after a restart.
    EXPECT_TRUE(failures.isEmpty());
    // The identifiers are copied before the restart because the packs have to be looked up afresh
    // in the manager that reads the store again.
    const QString firstIdentifier = first->identifier(), secondIdentifier = second->identifier();
    restart();
    for (const auto& [identifier, title] : {std::pair{secondIdentifier, QStringLiteral("Back Cover")}, std::pair{firstIdentifier, QStringLiteral("Cover")}}) {
        const auto pack = manager().templatePackByIdentifier(identifier);
        ASSERT_TRUE(pack);
        ASSERT_EQ(pack->allTemplates().size(), 1) << title.toStdString();
        EXPECT_EQ(pack->allTemplates().first()->title(), title);
    }
}

TEST_F(VTLMakeTemplateDialogTest, TheFullViewMakesNewPacksAndFoldersOnlyOnOKAndCancelLeavesTheStoreAsItWas)
{
    const auto first = manager().defaultTemplatePack();
    // This one template gives the preview grid its count of 1 further down, and it must still be
    // the first pack's only template at the end.
    const auto existing = VTLTemplatePage::templateFromPage(pageAt(newProject(), 0), first);
    waitForStores();
    // The top level also holds rows that are not packs, so later checks compare with `treeBefore`
    // instead of a list written out here.
    const auto topLevel = [&] {
        QStringList names;
        for (const VTLModelObjectPtr& child : manager().templateHierarchy()->children())
            names << std::static_pointer_cast<VTLSourceListHierarchyItem>(child)->name();
        return names;
    };
    const QStringList treeBefore = topLevel();
    const auto storeBefore = tree(storePath());
    // The iterator visits a parent before its children, so a folder's row follows its pack's. The
    // indent is four spaces for an item with a parent, whatever its depth, which matches the
    // popup's form for packs and their direct folders.
    const auto outlineRows = [](QTreeWidget* outline) {
        QStringList rows;
        for (QTreeWidgetItemIterator it(outline); *it; ++it)
            rows << QString((*it)->parent() ? 4 : 0, QLatin1Char(' ')) + (*it)->text(0);
        return rows;
    };

    // The compact view first, without plus button; the full view shows the same entries and a
    // preview of the chosen pack's templates.
    VTLMagazineDocumentPtr project;
    VTLMainWindowSheet sheet = sheetForShownPage(&project);
    auto* dialog = qobject_cast<VTLMakeTemplateDialogWindowController*>(sheet.dialog);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->isFullViewShown());
    EXPECT_TRUE(dialog->plusButton()->isHidden());
    dialog->switchView();
    EXPECT_TRUE(dialog->isFullViewShown());
    EXPECT_FALSE(dialog->plusButton()->isHidden());
    EXPECT_EQ(outlineRows(dialog->outline()), QStringList{"My Templates"});
    EXPECT_EQ(dialog->previewGrid()->count(), 1);

    // On a pack the plus button offers a new pack and a new folder; a new pack, renamed, with a
    // new folder in it, chosen as target; then Cancel: nothing reached the manager or the store.
    std::unique_ptr<QMenu> menu(dialog->plusMenuForSelection());
    // The caller owns the menu it gets, hence the `unique_ptr`; it is reset before the selection
    // changes.
    ASSERT_TRUE(menu);
    QStringList entries;
    for (QAction* action : menu->actions())
        entries << action->text();
    EXPECT_EQ(entries, (QStringList{"New Template Pack", "New Folder"}));
    menu.reset();
    dialog->addTemplatePackAfterSelection();
    // The new pack becomes the current item, so setting the text of the current item renames it,
    // and the folder added next goes into it. That folder becomes current in turn and is the
    // target when the sheet ends.
    EXPECT_EQ(dialog->outline()->currentItem()->text(0), QStringLiteral("Untitled Template Pack"));
    dialog->outline()->currentItem()->setText(0, QStringLiteral("Issue 3"));
    dialog->addFolderToSelection();
    dialog->outline()->currentItem()->setText(0, QStringLiteral("Openers"));
    EXPECT_FALSE(dialog->plusMenuForSelection());  // a folder: no menu, a folder after it at once
    EXPECT_EQ(outlineRows(dialog->outline()), (QStringList{"My Templates", "Issue 3", "    Openers"}));
    dialog->textField()->setText(QStringLiteral("Opener"));
    sheet.ended(0);
    waitForStores();
    EXPECT_EQ(topLevel(), treeBefore);
    // The one pack is the default pack: "Issue 3" lived only in the dialog's outline.
    EXPECT_EQ(manager().templatePacks().size(), 1);
    EXPECT_EQ(tree(storePath()), storeBefore);
    delete sheet.dialog;

    // The same with OK: the pack is made with its name, the folder attached, the template listed.
    sheet = sheetForShownPage(&project);
    dialog = qobject_cast<VTLMakeTemplateDialogWindowController*>(sheet.dialog);
    dialog->switchView();
    dialog->addTemplatePackAfterSelection();
    dialog->outline()->currentItem()->setText(0, QStringLiteral("Issue 3"));
    dialog->addFolderToSelection();
    dialog->outline()->currentItem()->setText(0, QStringLiteral("Openers"));
    dialog->textField()->setText(QStringLiteral("Opener"));
    sheet.ended(1);
    waitForStores();
    // A pack made on OK is appended, so the old top level plus one name is the whole expected
    // list, and `last()` below finds the new pack.
    EXPECT_EQ(topLevel(), QStringList(treeBefore) << QStringLiteral("Issue 3"));
    ASSERT_EQ(manager().templatePacks().size(), 2);
    const auto made = manager().templatePacks().last();
    EXPECT_EQ(made->title(), QStringLiteral("Issue 3"));
    ASSERT_EQ(made->allTemplates().size(), 1);
    EXPECT_EQ(made->allTemplates().first()->title(), QStringLiteral("Opener"));
    const auto folders = made->templatePackHierarchyRoot()->children();
    // The two children are the asset collection item, which a pack starts with, and "Openers"
    // after it.
    ASSERT_EQ(folders.size(), 2);
    const auto openers = std::dynamic_pointer_cast<VTLTemplateSourceListHierarchyItem>(folders.last());
    EXPECT_EQ(openers->name(), QStringLiteral("Openers"));
    // The template was filed under the folder that was current in the outline; the popup was not
    // touched in this round.
    EXPECT_EQ(openers->representedIdentifiers(), made->allTemplateIdentifiers());
    EXPECT_EQ(first->allTemplates().size(), 1);
    delete sheet.dialog;

    // All of it is in the store after a restart.
    const QString identifier = made->identifier();
    // From here on the pack is read back from its files, with the folder still last and still
    // listing the template.
    restart();
    const auto stored = manager().templatePackByIdentifier(identifier);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title(), QStringLiteral("Issue 3"));
    ASSERT_EQ(stored->templatePackHierarchyRoot()->children().size(), 2);
    EXPECT_EQ(std::static_pointer_cast<VTLSourceListHierarchyItem>(stored->templatePackHierarchyRoot()->children().last())->representedIdentifiers(),
              stored->allTemplateIdentifiers());
    EXPECT_TRUE(failures.isEmpty());
}
