// VTLThumbnailRenderingManager: answers the thumbnail of one object under one identifier from an
// in-memory cache, then a folder of JPEG files (the disk cache), then a renderer made for the
// object by its provider registry (VTLThumbnailRenderer.h). Bursts of requests for one thumbnail
// are collated into one rendering (VTLCollatedAsynchronousBlockTask), work runs on a managed
// queue, and rendered and stored thumbnails are announced on the default centre
// (VTLThumbnailWasRenderedNotification, VTLThumbnailWasSavedToDiskNotification; the sender is the
// identifier's address, "identifier" in the user info names it).
//
// Subclasses register their renderer classes and their size preference in their constructor and
// decide how an object is rendered (renderObject). Disk-cache files are "<identifier>.jpg" only
// for identifiers that make one safe file name; other thumbnails stay in memory. Files are
// written aside and renamed, and a file that does not decode is rendered anew.
//
// Threads: fetches come from any thread (this program's from the main one); a memory-cache hit
// calls back at once on the caller's thread, everything else on a worker (or, for renderers
// served by a render helper, on the main thread): callers hop to their thread themselves.
// Managers are made with std::make_shared on the main thread; queued work holds them weakly.
#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QSizeF>
#include <QMetaObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include "foundation/VTLProviderRegistry.h"

#include <functional>
#include <memory>
#include <mutex>

class QObject;
class VTLCollatedAsynchronousBlockTask;
class VTLManagedDispatchQueue;
class VTLModelObject;
using VTLModelObjectPtr = std::shared_ptr<VTLModelObject>;

// Options of a request ("renderingSize", "forceRendering", "storageCompression" are declared with
// the page thumbnail look-up, content/VTLContentPageThumbnailRenderer.h).
extern const QString kVTLThumbnailRenderingManagerDoNotCacheKey;  // "doNotCache" (bool)
// "cacheStamp" (string): what the picture must show, as its requester names it (a digest of its
// content). A stamped request is served from memory or disk only by a picture made under the same
// stamp; a picture it renders carries the stamp (its image text under this key, and a file
// "<identifier>.jpg.stamp" beside its disk file), so a later run can tell it is still current.
extern const QString kVTLThumbnailRenderingManagerCacheStampKey;

class VTLThumbnailRenderingManager : public VTLSpecializingProviderManager,
                                     public std::enable_shared_from_this<VTLThumbnailRenderingManager>
{
public:
    using FinishBlock = std::function<void(const QImage& image, quint64 collationCount)>;
    using RenderFinishBlock = std::function<void(const QImage& image)>;

    // Sizes of the memory cache in bytes per megabyte of a size preference (the shipped defaults
    // are megabytes).
    static constexpr quint64 kPreferenceUnitBytes = 1024 * 1024;
    static constexpr double kDefaultDiskCacheCompressionQuality = 0.6;
    // Cached files larger than this, or with a side larger than kMaximumCachedSide, are rendered anew.
    static constexpr qint64 kMaximumCachedFileBytes = 16 * 1024 * 1024;
    static constexpr int kMaximumCachedSide = 4096;

    VTLThumbnailRenderingManager();
    virtual ~VTLThumbnailRenderingManager();
    VTLThumbnailRenderingManager(const VTLThumbnailRenderingManager&) = delete;
    VTLThumbnailRenderingManager& operator=(const VTLThumbnailRenderingManager&) = delete;

    // Nothing for a null object or an empty identifier. Timeout 0: no collation unless one is
    // pending for the identifier. Without a collated identifier a request is called back on its own.
    void fetchThumbnailForObject(const VTLModelObjectPtr& object, const QString& identifier, const QVariantMap& options,
                                 double collationTimeout, const QString& collatedFinishBlockIdentifier, FinishBlock finishBlock);
    void fetchThumbnailForObject(const VTLModelObjectPtr& object, const QString& identifier, const QVariantMap& options,
                                 FinishBlock finishBlock);
    void fetchThumbnailForObject(const VTLModelObjectPtr& object, const QString& identifier, FinishBlock finishBlock);

    // The render step: the renderer the provider registry makes for the object draws it at the
    // request's "renderingSize", or at renderingSize() when that is missing or not positive.
    // Without a renderer: called back at once without an image. Subclasses narrow the objects
    // they take and call this.
    virtual void renderObject(const VTLModelObjectPtr& object, const QString& identifier, const QVariantMap& options,
                              RenderFinishBlock finishBlock);
    QSizeF renderingSize() const;
    void setRenderingSize(const QSizeF& size);

    // Forgets one thumbnail: memory entry, then its file (moved aside at once, deleted later).
    void invalidateCacheItemWithIdentifier(const QString& identifier, const QVariantMap& options = {});
    // Deletes every file directly inside the cache folder (on the queue).
    void cleanDiskCache();
    // The file of an identifier; empty without a folder or when the identifier is no single safe name.
    QUrl cacheStorageURLForIdentifier(const QString& identifier, const QVariantMap& options = {}) const;

    // The preference holding the memory cache's size in megabytes, followed while the manager
    // lives (main thread). Missing, zero or negative values read as the shipped default.
    void setCacheSizePreferenceKey(const QString& key);
    QString cacheSizePreferenceKey() const;
    void setMemoryCacheSize(quint64 bytes);
    quint64 memoryCacheSize() const;
    void setCacheDirectoryURL(const QUrl& url);
    QUrl cacheDirectoryURL() const;
    // Null: the global managed queue.
    void setManagedQueue(std::shared_ptr<VTLManagedDispatchQueue> queue);
    VTLManagedDispatchQueue& managedQueue() const;
    void setDiskCacheCompressionQuality(double quality);
    double diskCacheCompressionQuality() const;

    // The memory cache's image of an identifier, null when none (any thread).
    QImage cachedImageForIdentifier(const QString& identifier) const;
    // The memory cache's image, else the disk cache's (then kept in memory); never a rendering.
    // Null when neither has one. Any thread; reads a file, so not on the main thread.
    QImage storedImageForIdentifier(const QString& identifier);

protected:
    // A shared handle on the queue for blocks that run later.
    std::shared_ptr<VTLManagedDispatchQueue> managedQueueHandle() const;

private:
    struct Request;
    void enqueueRequest(const std::shared_ptr<Request>& request);
    void loadFromDiskOrRender(const std::shared_ptr<Request>& request);
    void render(const std::shared_ptr<Request>& request);
    void storeInMemory(const QString& identifier, const QImage& image);
    void writeToDisk(const QImage& image, const QString& identifier, const QVariantMap& options, quint64 count);
    // The disk file of an identifier when its stamp file holds `stamp` (any file without a stamp).
    QImage readDiskFile(const QString& identifier, const QString& stamp) const;
    void applyCacheSizePreference();
    void dropPreferenceObserver();

    mutable std::mutex m_lock;  // guards everything below but the cache, which has its own
    QHash<QString, std::shared_ptr<VTLCollatedAsynchronousBlockTask>> m_collatedRequests;
    QString m_cacheSizePreferenceKey;
    QUrl m_cacheDirectoryURL;
    std::shared_ptr<VTLManagedDispatchQueue> m_managedQueue;
    double m_diskCacheCompressionQuality = kDefaultDiskCacheCompressionQuality;
    QSizeF m_renderingSize{1024, 1024};
    QObject* m_preferenceObserver = nullptr;
    QMetaObject::Connection m_preferenceConnection;

    // A picture and its stamp file are replaced as one (two renderings of one thumbnail never
    // leave the one's stamp beside the other's picture).
    std::shared_ptr<std::mutex> m_diskPairLock = std::make_shared<std::mutex>();
    mutable std::mutex m_cacheLock;
    mutable QCache<QString, QImage> m_imageCache;
};

// The shipped default of a numeric preference ("User-Defaults/Bundle-Defaults.plist" among the
// resources), 0 when it has none.
double VTLThumbnailShippedDefaultForKey(const QString& key);
