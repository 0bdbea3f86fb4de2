#include "app/VTLAppAssetWindow.h"

#include "app/VTLMainWindowSheets.h"
#include "assets/VTLAssetWindow.h"

void VTLAppInstallAssetWindow()
{
    VTLMainWindowSheetServicesShared().makeAssetWindow = [](const std::shared_ptr<VTLDocument>& document) -> QWidget* {
        return document ? VTLAssetMainWindowController::create(document)->window() : nullptr;
    };
}
