#include "graphics/VTLGraphicsLibraries.h"

#include "graphics/VTLImageIPP.h"

#include <QImageReader>
#include <atomic>
#include <fontconfig/fontconfig.h>

namespace {
std::atomic<bool> g_graphicsLibrariesStarted{false};
} // namespace

void VTLGraphicsStartLibraries()
{
    if (g_graphicsLibrariesStarted.load())
        return;
    VTLImageIPPInitialize();
    // Loads the image format plugins (and the libraries they set up) here rather than in the first
    // decoding worker.
    (void)QImageReader::supportedImageFormats();
    FcInit();
    g_graphicsLibrariesStarted.store(true);
}

bool VTLGraphicsLibrariesStarted()
{
    return g_graphicsLibrariesStarted.load();
}
