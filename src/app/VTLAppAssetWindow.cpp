/*
 * Connects the asset library to the main window and to the structure list's drag and drop. The
 * install function sets the callback that makes a project's asset window, then puts a wrapper in
 * place of the registered drop services. The wrapper passes template requests on to the services
 * it replaced and answers asset folder requests itself from the pasteboard.
 */
#include "app/VTLAppAssetWindow.h"

#include "app/VTLDocumentStructureSourceList.h"
#include "app/VTLMainWindowSheets.h"
#include "assets/VTLAsset.h"
#include "assets/VTLAssetPasteboardChecks.h"
#include "assets/VTLAssetWindow.h"
#include "model/VTLDocument.h"

namespace {

// The structure list's drop services: templates as registered before, asset folders from the
// asset library.
class VTLAppAssetFolderDropServices : public VTLMagazineSourceListDropServices
{
public:
    explicit VTLAppAssetFolderDropServices(VTLMagazineSourceListDropServices* templates)
        : m_templates(templates)
    {
    }
    QList<VTLModelObjectPtr> pagesFromTemplatesOnPasteboard(const VTLPasteboard* pasteboard,
                                                            const std::shared_ptr<VTLDocument>& document) override
    {
        return m_templates ? m_templates->pagesFromTemplatesOnPasteboard(pasteboard, document) : QList<VTLModelObjectPtr>();
    }
    QList<TemplateFolder> templateFoldersOnPasteboard(const VTLPasteboard* pasteboard, const std::shared_ptr<VTLDocument>& document,
                                                      bool makePages) override
    {
        return m_templates ? m_templates->templateFoldersOnPasteboard(pasteboard, document, makePages) : QList<TemplateFolder>();
    }
    QList<QStringList> assetFolderIdentifiersOnPasteboard(const VTLPasteboard* pasteboard) override
    {
        return VTLAssetPasteboardFolderIdentifierLists(pasteboard);
    }
    QList<VTLModelObjectPtr> assetsOfFoldersOnPasteboard(const VTLPasteboard* pasteboard, const std::shared_ptr<VTLDocument>& document) override
    {
        QList<VTLModelObjectPtr> assets;
        // The pointers are converted one by one, because a list of asset pointers does not convert
        // to a list of model object pointers.
        for (const std::shared_ptr<VTLAsset>& asset : VTLAssetPasteboardAssetsOfFolders(pasteboard, document))
            assets << asset;
        return assets;
    }

private:
    // Not owned. Null when nothing was registered before, and the template queries then answer
    // empty lists.
    VTLMagazineSourceListDropServices* m_templates;
};

} // namespace

void VTLAppInstallAssetWindow()
{
    VTLMainWindowSheetServicesShared().makeAssetWindow = [](const std::shared_ptr<VTLDocument>& document) -> QWidget* {
        return document ? VTLAssetMainWindowController::create(document)->window() : nullptr;
    };
    // Installed once, after the templates registered theirs.
    static VTLAppAssetFolderDropServices drops(VTLMagazineSourceListDropServicesInstance());
    // A function static, so the pointer stays valid after this returns. A second call passes the
    // same object and does not wrap it in itself.
    VTLMagazineSourceListSetDropServices(&drops);
}
