/*
 * Holds two independent pieces of process-wide state: the registered renderer look-up, guarded by
 * a mutex, and a count of running renders per page identifier, which has no lock and belongs to
 * the main thread. Both sit in function-local statics built on first use, so static initialisation
 * elsewhere can already register.
 */
#include "content/VTLContentPageThumbnailRenderer.h"

#include <QHash>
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

namespace {

QHash<QString, int>& pagesBeingRendered()
{
    static QHash<QString, int> pages;
    return pages;
}

} // namespace

void VTLContentSetPageBeingRenderedAsThumbnail(const QString& pageIdentifier, bool rendering)
{
    QHash<QString, int>& pages = pagesBeingRendered();
    // Counts rather than flags: two overlapping renders of one page raise the count to 2, and the
    // end of the first leaves the page marked at 1. An end without a start finds no entry and
    // changes nothing.
    if (rendering)
        ++pages[pageIdentifier];
    else if (pages.contains(pageIdentifier) && --pages[pageIdentifier] <= 0)
        pages.remove(pageIdentifier);
}

bool VTLContentPageIsBeingRenderedAsThumbnail(const QString& pageIdentifier)
{
    return pagesBeingRendered().contains(pageIdentifier);
}

void VTLContentSetPageThumbnailRendererLookup(VTLContentPageThumbnailRendererLookup lookup)
{
    std::lock_guard lock(lookupMutex());
    registeredLookup() = std::move(lookup);
}

bool VTLContentHasPageThumbnailRendererLookup()
{
    std::lock_guard lock(lookupMutex());
    return bool(registeredLookup());
}

VTLContentPageThumbnailRenderer* VTLContentPageThumbnailRendererForDocument(const VTLModelDocumentContextPtr& document)
{
    VTLContentPageThumbnailRendererLookup lookup;
    {
        // Copied under the lock and called outside it, so a look-up that itself registers or
        // queries does not deadlock on the non-recursive mutex.
        std::lock_guard lock(lookupMutex());
        lookup = registeredLookup();
    }
    return lookup && document ? lookup(document) : nullptr;
}
