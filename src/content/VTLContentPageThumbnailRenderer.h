// What the subarticle box needs of the asset library's page thumbnail renderer (subsystem 10), and
// the registered look-up through which it finds the renderer of a document. Without a
// registration there is no renderer and no preview is requested.
//
// A request names the page, a cache identifier (also the file name of the written picture), the
// options below, a collation time-out and a collation identifier: requests of one collation
// identifier that arrive within the time-out of each other are rendered once. Every request's
// finish block runs exactly once, on the main thread, with the rendered picture or a null image
// when rendering failed. A written file is announced on the main thread with
// VTLThumbnailWasSavedToDiskNotification ("identifier": the cache identifier, "path",
// "collationCount": the number of requests collated into it), before the finish blocks run.
#pragma once

#include "model/VTLModelDocumentContext.h"
#include "model/VTLModelObject.h"

#include <QImage>
#include <QString>
#include <QVariantMap>
#include <functional>

extern const QString kVTLThumbnailRenderingManagerOptionRenderingSizeKey;        // "renderingSize" (QSizeF, pixels)
extern const QString kVTLThumbnailRenderingManagerOptionForceRenderingKey;       // "forceRendering" (bool)
extern const QString kVTLThumbnailRenderingManagerOptionDiskCacheCompressionKey; // "storageCompression" (JPEG quality 0...1)
// User-info key of the thumbnail-saved notification: the cache identifier (the sender is only an address).
extern const QString kVTLThumbnailWasSavedToDiskNotificationIdentifierKey;      // "identifier"

class VTLContentPageThumbnailRenderer
{
public:
    using FinishBlock = std::function<void(const QImage& image)>;

    virtual ~VTLContentPageThumbnailRenderer() = default;
    // Main thread.
    virtual void fetchThumbnailForObject(const VTLModelObjectPtr& object, const QString& identifier, const QVariantMap& options,
                                         double collationTimeout, const QString& collatedFinishBlockIdentifier,
                                         FinishBlock finishBlock) = 0;
};

// Renderers mark the pages whose picture they are making while the page loads (main thread). A
// box on such a page that shows another page's picture does not ask for a new one then: a box
// linked, directly or through others, to its own page would otherwise render for ever.
void VTLContentSetPageBeingRenderedAsThumbnail(const QString& pageIdentifier, bool rendering);
bool VTLContentPageIsBeingRenderedAsThumbnail(const QString& pageIdentifier);

using VTLContentPageThumbnailRendererLookup = std::function<VTLContentPageThumbnailRenderer*(const VTLModelDocumentContextPtr& document)>;

// Replaces the look-up (an empty one removes it).
void VTLContentSetPageThumbnailRendererLookup(VTLContentPageThumbnailRendererLookup lookup);
bool VTLContentHasPageThumbnailRendererLookup();
// The registered look-up applied; nullptr without a registration or a document.
VTLContentPageThumbnailRenderer* VTLContentPageThumbnailRendererForDocument(const VTLModelDocumentContextPtr& document);
