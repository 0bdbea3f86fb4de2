/*
 * Keeps one process-wide recorder provider under a mutex; a lookup copies it and calls the copy
 * after unlocking, so a provider may itself install or look up providers without deadlock.
 */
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

std::shared_ptr<VTLChangeRecorder> VTLChangeRecorderForObjectInOwner(const VTLModelObject* object, const VTLModelObject* owner)
{
    VTLChangeRecorderProvider provider;
    {
        std::lock_guard<std::mutex> lock(gProviderMutex);
        provider = gProvider;
    }
    return provider ? provider(object, owner) : nullptr;
}
