// Registers the model base classes by their stored names. Only registered classes can be made
// from a stored class name, so the application (and every test program) calls this once at
// start-up, before any document is read; each subsystem registers its own model classes likewise.
#pragma once

void VTLModelRegisterBaseClasses();
