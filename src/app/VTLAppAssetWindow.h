// The project's asset window in the program: the project window makes it from Window > Asset
// Library (src/assets/VTLAssetWindow.h). The program calls the install once before launching.
#pragma once

void VTLAppInstallAssetWindow();
