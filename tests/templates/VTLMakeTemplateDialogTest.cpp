#include "templates/VTLTemplateTestSupport.h"

#include "app/VTLContentViewController.h"
#include "app/VTLMainWindowSheets.h"
#include "templates/VTLMakeTemplateDialogWindowController.h"
#include "templates/VTLTemplatesAppServices.h"

#include <QComboBox>
#include <QLineEdit>

using namespace VTLTemplateTest;

namespace {

class VTLMakeTemplateDialogTest : public TemplateStoreFixture
{
protected:
    // The dialog as Window > Make Template… makes it for a project showing its first page.
    VTLMainWindowSheet sheetForShownPage(VTLMagazineDocumentPtr* project)
    {
        *project = newProject();
        VTLDocumentSetActivePage(*project, pageAt(*project, 0));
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
    auto folder = VTLTemplateSourceListHierarchyItem::createItem(0, 0, QStringLiteral("Covers"));
    second->templatePackHierarchyRoot()->appendChild(folder);
    auto assetFolder = VTLTemplateSourceListHierarchyItem::createItem(0, 0, QStringLiteral("Pictures"));
    std::dynamic_pointer_cast<VTLTreeModelObject>(second->templatePackHierarchyRoot()->children().first())->appendChild(assetFolder);
    waitForStores();

    VTLMagazineDocumentPtr project;
    VTLMainWindowSheet sheet = sheetForShownPage(&project);
    auto* dialog = qobject_cast<VTLMakeTemplateDialogWindowController*>(sheet.dialog);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(popupEntries(dialog->popupButton()), (QStringList{"My Templates", "Second", "    Covers"}));
    EXPECT_EQ(dialog->popupButton()->currentIndex(), 0);

    // Cancel changes nothing.
    const auto storeBefore = tree(storePath());
    sheet.ended(0);
    waitForStores();
    EXPECT_TRUE(first->allTemplates().isEmpty());
    EXPECT_EQ(tree(storePath()), storeBefore);
    delete sheet.dialog;

    // OK with the first pack: one template titled with the name, in that pack only.
    sheet = sheetForShownPage(&project);
    dialog = qobject_cast<VTLMakeTemplateDialogWindowController*>(sheet.dialog);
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
    EXPECT_EQ(folder->representedIdentifiers(), QStringList{second->allTemplates().first()->identifier()});
    delete sheet.dialog;

    // Both are in the store after a restart.
    EXPECT_TRUE(failures.isEmpty());
    const QString firstIdentifier = first->identifier(), secondIdentifier = second->identifier();
    restart();
    for (const auto& [identifier, title] : {std::pair{secondIdentifier, QStringLiteral("Back Cover")}, std::pair{firstIdentifier, QStringLiteral("Cover")}}) {
        const auto pack = manager().templatePackByIdentifier(identifier);
        ASSERT_TRUE(pack);
        ASSERT_EQ(pack->allTemplates().size(), 1) << title.toStdString();
        EXPECT_EQ(pack->allTemplates().first()->title(), title);
    }
}
