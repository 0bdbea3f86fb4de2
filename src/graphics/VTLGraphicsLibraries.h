// The start of the libraries under the image and font code whose set-up touches process state:
// libvips (its start writes the environment, which other threads read at the same time: glibc's
// environment is not safe for that), Qt's image plugins and fontconfig. The program's start-up
// calls it once on the main thread before any worker thread runs; nothing here writes the
// environment afterwards, and the image functions never start a library themselves.
#pragma once

// Main thread, before the first background block. Safe to call again (does nothing then).
void VTLGraphicsStartLibraries();
// True once VTLGraphicsStartLibraries has run.
bool VTLGraphicsLibrariesStarted();
