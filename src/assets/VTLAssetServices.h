// The one start-up call of the asset library: registers its stored classes and asset classes, makes
// every new or read document get a real asset collection (VTLDocumentPartsProvider), and lets
// content elements and undo reach it (VTLContentServices, VTLChangeActionServices). Tests call it
// as the program's start-up does; their stand-in libraries stay for unit tests of other folders.
#pragma once

// Registers everything once; later calls do nothing. Main thread, before any background work:
// it also starts the image and font libraries (VTLGraphicsLibraries.h).
void VTLAssetsRegister();

// Makes the projects' asset collections the library that content elements and undo reach again
// (after a test's stand-in library replaced it); part of VTLAssetsRegister.
void VTLAssetsInstallLibraryServices();
