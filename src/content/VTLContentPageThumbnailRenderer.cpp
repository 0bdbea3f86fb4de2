#include "content/VTLContentPageThumbnailRenderer.h"

#include <mutex>

const QString kVTLThumbnailRenderingManagerOptionRenderingSizeKey = QStringLiteral("renderingSize");
const QString kVTLThumbnailRenderingManagerOptionForceRenderingKey = QStringLiteral("forceRendering");
const QString kVTLThumbnailRenderingManagerOptionDiskCacheCompressionKey = QStringLiteral("storageCompression");
const QString kVTLThumbnailWasSavedToDiskNotificationIdentifierKey = QStringLiteral("identifier");

namespace {

std::mutex& lookupMutex()
{
    static std::mutex mutex;
    return mutex;
}

VTLContentPageThumbnailRendererLookup& registeredLookup()
{
    static VTLContentPageThumbnailRendererLookup lookup;
    return lookup;
}

} // namespace

void VTLContentSetPageThumbnailRendererLookup(VTLContentPageThumbnailRendererLookup lookup)
{
    std::lock_guard lock(lookupMutex());
    registeredLookup() = std::move(lookup);
}

VTLContentPageThumbnailRenderer* VTLContentPageThumbnailRendererForDocument(const VTLModelDocumentContextPtr& document)
{
    VTLContentPageThumbnailRendererLookup lookup;
    {
        std::lock_guard lock(lookupMutex());
        lookup = registeredLookup();
    }
    return lookup && document ? lookup(document) : nullptr;
}
