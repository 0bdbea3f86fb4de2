#include "inspector/VTLInspectorRegistry.h"

#include "inspector/VTLFullscreenImageSelectorWindowController.h"
#include "inspector/VTLInspectorTypographyControls.h"
#include "pageeditor/VTLPageEditorPanels.h"

#include "foundation/VTLNotifications.h"
#include "inspector/VTLInspectorValueTransformers.h"
#include "model/VTLChangeActionServices.h"
#include "model/VTLDocument.h"
#include "operations/VTLTextEditingFontItems.h"
#include "pageeditor/VTLPageEditorServices.h"
#include "platform/VTLNotificationCenter.h"

#include <map>

namespace {

struct RegistryEntry
{
    std::weak_ptr<VTLDocument> document;
    VTLInspectorManager::Ptr manager;
};

std::map<const VTLDocument*, RegistryEntry>& registryEntries()
{
    static std::map<const VTLDocument*, RegistryEntry> entries;
    return entries;
}

void registryDocumentWillClose(const void* closing)
{
    auto& entries = registryEntries();
    const auto found = entries.find(static_cast<const VTLDocument*>(closing));
    if (found == entries.end())
        return;
    const RegistryEntry entry = found->second;
    entries.erase(found);
    if (const std::shared_ptr<VTLDocument> document = entry.document.lock())
        entry.manager->unbindAllModelsFromDocument(document);
}

// Text being edited tells the inspector of its project after each selection change (and after
// a style such as bold was applied): its typography shows the font under the selection.
class RegistryFontItemsTarget : public VTLTextEditingFontItemsTarget
{
public:
    void updateFontItemsScheduleBeforeNextRunloop(const std::shared_ptr<VTLModelDocumentContext>& document,
                                                  const QVariantMap& fontState) override
    {
        if (const VTLInspectorManager::Ptr manager = VTLInspectorManagerForDocument(document.get())) {
            QVariantMap request = fontState;
            request.insert(kVTLInspectorTypographyEditedSelectionKey, true);
            manager->updateTextStuffAfterSelection(request);
        }
    }
};

} // namespace

VTLInspectorManager::Ptr VTLInspectorMakeManagerForDocument(const std::shared_ptr<VTLDocument>& document)
{
    if (!document)
        return nullptr;
    static VTLObserverToken closing = VTLNotificationCenter::defaultCenter().addObserver(
        VTLDocumentWillCloseNotification, nullptr, [](const VTLNotification& n) { registryDocumentWillClose(n.object); });
    RegistryEntry& entry = registryEntries()[document.get()];
    // A new document at the address of a closed one gets a new manager.
    if (!entry.manager || entry.document.lock() != document) {
        entry.document = document;
        entry.manager = VTLInspectorManager::create();
        // The project is the manager's document from the start: the page editor and the window
        // bind without naming it.
        entry.manager->setCurrentDocument(document);
        document->setInspectorManager(entry.manager);
    }
    return entry.manager;
}

VTLInspectorManager::Ptr VTLInspectorManagerForDocument(const VTLModelDocumentContext* context)
{
    const auto* document = dynamic_cast<const VTLDocument*>(context);
    const auto& entries = registryEntries();
    const auto found = entries.find(document);
    if (found == entries.end() || found->second.document.expired())
        return nullptr;
    return found->second.manager;
}

void VTLInspectorRegister()
{
    VTLInspectorRegisterValueTransformers();
    VTLPageEditorSetInspectorManagerLookup([](const std::shared_ptr<VTLDocument>& document) -> std::shared_ptr<VTLKeyValueObject> {
        return VTLInspectorManagerForDocument(document.get());
    });
    VTLChangeActionServices services = VTLChangeActionGetServices();
    services.inspectorUnbindModel = [](const VTLModelObjectPtr& model, const VTLModelDocumentContextPtr& document) {
        if (const VTLInspectorManager::Ptr manager = VTLInspectorManagerForDocument(document.get()))
            manager->unbindModel(model, document);
    };
    VTLChangeActionSetServices(std::move(services));
    // The toolkit's colour controls (the round swatches of other windows too) edit through the page
    // editor's colour panel.
    VTLPageEditorInstallSharedColorPanel();
    VTLContentOperationImageMaskEditingSetFullscreenSelectorMaker(&VTLFullscreenImageSelectorWindowController::make);
    static RegistryFontItemsTarget fontItems;
    VTLTextEditingSetFontItemsTarget(&fontItems);
}
