// The look-ups through which content elements reach the services of later subsystems: the asset
// library of a document and the application-wide tag store. Registered once at start-up by the
// asset library (tests register in-memory stand-ins); without a registration the look-ups answer
// nullptr and elements resolve no assets and know no application-wide tags.
#pragma once

#include "content/VTLContentAssetLibrary.h"
#include "content/VTLContentTagStore.h"
#include "model/VTLModelDocumentContext.h"

#include <functional>

struct VTLContentServices
{
    std::function<VTLContentAssetLibrary*(const VTLModelDocumentContextPtr& document)> assetLibrary;
    std::function<VTLContentTagStore*()> tagStore;
};

void VTLContentSetServices(VTLContentServices services);
const VTLContentServices& VTLContentGetServices();

// The registered look-ups applied; nullptr without a registration or a document.
VTLContentAssetLibrary* VTLContentAssetLibraryForDocument(const VTLModelDocumentContextPtr& document);
VTLContentTagStore* VTLContentSharedTagStore();
