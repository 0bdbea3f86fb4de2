/*
 * Connects the template code to the program's shared service tables and turns template entries on
 * a pasteboard into pages or folder descriptions. Registration only stores lambdas and the address
 * of one drop service object; the manager and windows come into play when those lambdas are
 * called. Both drop methods first ask whether the template manager exists, so a drop does not
 * create it, and then resolve what the pasteboard names to live objects. Whatever does not resolve
 * is left out, so empty lists are normal results.
 */
#include "templates/VTLTemplatesAppServices.h"

#include <QPointer>

#include "app/VTLMainWindowController.h"
#include "app/VTLDocumentStructureSourceList.h"

#include "app/VTLAppServices.h"
#include "app/VTLMainWindowSheets.h"
#include "templates/VTLMakeTemplateDialogWindowController.h"
#include "templates/VTLTemplateManagerWindowController.h"
#include "foundation/VTLPasteboardTypes.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "templates/VTLTemplateManager.h"
#include "templates/VTLTemplatePackDocument.h"
#include "templates/VTLTemplatePage.h"
#include "templates/VTLTemplateSourceListHierarchyItem.h"
#include "templates/VTLTemplatesSourceList.h"

namespace {

class VTLTemplatesSourceListDropServices : public VTLMagazineSourceListDropServices
{
public:
    QList<VTLModelObjectPtr> pagesFromTemplatesOnPasteboard(const VTLPasteboard* pasteboard,
                                                            const std::shared_ptr<VTLDocument>& document) override;
    QList<TemplateFolder> templateFoldersOnPasteboard(const VTLPasteboard* pasteboard, const std::shared_ptr<VTLDocument>& document,
                                                      bool makePages) override;
    // Asset folders are the asset library's: none here.
    QList<QStringList> assetFolderIdentifiersOnPasteboard(const VTLPasteboard*) override { return {}; }
    QList<VTLModelObjectPtr> assetsOfFoldersOnPasteboard(const VTLPasteboard*, const std::shared_ptr<VTLDocument>&) override
    {
        return {};
    }
};

// Far above what a user drags at once; a pasteboard listing more is not taken.
constexpr int kMaximumPasteboardEntries = 10000;

// Gives one string for each entry, in pasteboard order and with duplicates kept. An entry without
// a string under "identifier" contributes an empty string, so callers must check each lookup.
QStringList identifiersOnPasteboard(const VTLPasteboard* pasteboard, const QString& type)
{
    if (!pasteboard)
        return {};
    const QList<QJsonObject> entries = VTLModelObjectsPBoardManager().readSerializedModelDictionariesFromPasteboard(pasteboard, {type});
    // The limit rejects the whole list and does not shorten it: 10000 entries are read, 10001 give
    // an empty result.
    if (entries.size() > kMaximumPasteboardEntries)
        return {};
    QStringList identifiers;
    for (const QJsonObject& entry : entries)
        identifiers << entry.value(QStringLiteral("identifier")).toString();
    return identifiers;
}



VTLTemplatesSourceListDropServices& dropServices()
{
    // Built on the first call and kept until the program ends, so the raw pointer handed out at
    // registration stays valid.
    static VTLTemplatesSourceListDropServices services;
    return services;
}

} // namespace

void VTLTemplatesRegisterAppServices()
{
    VTLAppServices& services = VTLAppServicesShared();
    // The returned reference is dropped on purpose: the call itself brings the manager into being.
    services.createTemplateManager = [] { VTLTemplateManager::sharedManager(); };
    services.openTemplatePack = [](const QUrl& url) { VTLTemplateManager::sharedManager().openTemplatePackFile(url); };
    VTLMagazineSourceListSetDropServices(&dropServices());
    VTLMainWindowSheetServicesShared().showTemplateManager = [](QObject*) { VTLTemplateManagerWindowController::showSharedWindow(); };
    VTLMainWindowSheetServicesShared().makeMakeTemplateSheet = [](const std::shared_ptr<VTLDocument>& document) {
        auto* dialog = new VTLMakeTemplateDialogWindowController(document);
        // The sheet's callback can outlive the dialog. The QPointer turns null when the dialog is
        // destroyed, and a late return code is then ignored.
        QPointer<VTLMakeTemplateDialogWindowController> held(dialog);
        return VTLMainWindowSheet{dialog, [held](int returnCode) {
                                      if (held)
                                          held->finishDisplayOfControllerSheetWithReturnCode(returnCode);
                                  }};
    };
}

QList<VTLModelObjectPtr> VTLTemplatesSourceListDropServices::pagesFromTemplatesOnPasteboard(const VTLPasteboard* pasteboard,
                                                                                          const std::shared_ptr<VTLDocument>&)
{
    QList<VTLModelObjectPtr> pages;
    if (!VTLTemplateManager::sharedManagerExists())
        return pages;
    // By the pack each entry names: an imported copy of a pack holds templates of the same
    // identifiers as its source.
    QList<std::shared_ptr<VTLTemplatePage>> templates;
    // This interface has no way to report an error, so a refused pasteboard looks the same to the
    // caller as one without templates.
    if (!VTLTemplatesReadLiveTemplates(pasteboard, templates).isNull())
        return pages;
    // A template that yields no page is skipped, so the result can be shorter than the list read.
    for (const auto& page : std::as_const(templates))
        if (const auto made = page->instantiateAsPage())
            pages << made;
    return pages;
}

QList<VTLMagazineSourceListDropServices::TemplateFolder> VTLTemplatesSourceListDropServices::templateFoldersOnPasteboard(
    const VTLPasteboard* pasteboard, const std::shared_ptr<VTLDocument>&, bool makePages)
{
    QList<TemplateFolder> folders;
    if (!VTLTemplateManager::sharedManagerExists())
        return folders;
    const auto root = VTLTemplateManager::sharedManager().templateHierarchy();
    for (const QString& identifier : identifiersOnPasteboard(pasteboard, kVTLPasteboardTemplateHierarchyItemsPBoardType)) {
        const auto item = VTLTemplateManager::sharedManager().hierarchyItemWithIdentifier(identifier);
        // Unknown identifiers are passed over, and so is the root, which keeps the whole hierarchy
        // from being taken as one folder.
        if (!item || item == root)
            continue;
        TemplateFolder folder;
        folder.name = item->name();
        // Items that fail this test are still returned, with the flag false and no pages, so
        // callers have to look at the flag.
        folder.isTemplateFolder = item->role() == VTLSourceListHierarchyItem::UserFolderRole && !item->representsAssets();
        // With makePages false the caller learns names and kinds without any page being
        // instantiated. An item with no represented objects counts as an empty folder.
        if (makePages && folder.isTemplateFolder)
            for (const VTLModelObjectPtr& object : item->representedObjects().value_or(QList<VTLModelObjectPtr>()))
                if (const auto page = std::dynamic_pointer_cast<VTLTemplatePage>(object))
                    if (const auto made = page->instantiateAsPage())
                        folder.pages << made;
        folders << folder;
    }
    return folders;
}
