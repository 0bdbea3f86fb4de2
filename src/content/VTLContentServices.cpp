/*
 * Keeps one process-wide set of service look-ups, empty until registered, and applies them on
 * request; a missing look-up or document answers nullptr without a call.
 */
#include "content/VTLContentServices.h"

const QString kVTLContentTagOrderKey = QStringLiteral("order");

namespace {
VTLContentServices& services()
{
    static VTLContentServices instance;
    return instance;
}
}

void VTLContentSetServices(VTLContentServices s)
{
    // Replaces the whole set: a look-up left empty in the new one is gone afterwards.
    services() = std::move(s);
}

const VTLContentServices& VTLContentGetServices()
{
    return services();
}

VTLContentAssetLibrary* VTLContentAssetLibraryForDocument(const VTLModelDocumentContextPtr& document)
{
    const auto& lookup = services().assetLibrary;
    return document && lookup ? lookup(document) : nullptr;
}

VTLContentTagStore* VTLContentSharedTagStore()
{
    const auto& lookup = services().tagStore;
    return lookup ? lookup() : nullptr;
}
