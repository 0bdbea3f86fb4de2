#include "model/VTLChangeRecording.h"

#include <mutex>

namespace {
std::mutex gProviderMutex;
VTLChangeRecorderProvider gProvider;
}

void VTLSetChangeRecorderProvider(VTLChangeRecorderProvider provider)
{
    std::lock_guard<std::mutex> lock(gProviderMutex);
    gProvider = std::move(provider);
}

std::shared_ptr<VTLChangeRecorder> VTLChangeRecorderForObject(const VTLModelObject* object)
{
    VTLChangeRecorderProvider provider;
    {
        std::lock_guard<std::mutex> lock(gProviderMutex);
        provider = gProvider;
    }
    return provider ? provider(object) : nullptr;
}
