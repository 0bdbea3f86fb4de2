#include "assets/VTLThumbnailRenderingManager.h"

#include "assets/VTLThumbnailRenderer.h"

#include "content/VTLContentPageThumbnailRenderer.h"
#include "foundation/VTLCollatedAsynchronousBlockTask.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLRandomization.h"
#include "foundation/VTLResources.h"
#include "graphics/VTLImageProperties.h"
#include "graphics/VTLImageWriting.h"
#include "graphics/VTLJPEGCodec.h"
#include "model/VTLModelObject.h"
#include "model/VTLPersistenceManager.h"
#include "platform/VTLNotificationCenter.h"
#include "platform/VTLPropertyList.h"
#include "platform/VTLUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString kVTLThumbnailRenderingManagerDoNotCacheKey = QStringLiteral("doNotCache");
const QString kVTLThumbnailRenderingManagerCacheStampKey = QStringLiteral("cacheStamp");

namespace {

// Without a size preference the memory cache still has a bound.
constexpr quint64 kThumbnailFallbackMemoryCacheBytes = 100 * 1024 * 1024;

int thumbnailCost(const QImage& image)
{
    return int(std::min<qint64>(image.sizeInBytes(), INT_MAX));
}

// Stamps are digests or short names: a longer file is not one of ours.
constexpr qint64 kMaximumStampFileBytes = 1024;

QString thumbnailStampPath(const QString& picturePath)
{
    return picturePath + QStringLiteral(".stamp");
}

// A file of the cache folder, bounded before it is read; null when it is missing, not a regular
// file, empty or larger than `maximumBytes`. Only a regular file is opened (a pipe under its name
// would block a worker; one swapped in meanwhile is opened without waiting and refused), read in
// one go.
QByteArray thumbnailReadCacheFileBytes(const QString& path, qint64 maximumBytes)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status;
    if (::stat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray data;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 && status.st_size <= maximumBytes) {
        data.resize(int(status.st_size));
        qint64 done = 0;
        while (done < data.size()) {
            const ssize_t count = ::read(fd, data.data() + done, size_t(data.size() - done));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            done += count;
        }
        // A file cut short meanwhile is damaged: its reader refuses what is left of it.
        data.truncate(int(done));
    }
    ::close(fd);
    return data;
}

// A cached picture (always a JPEG of ours) decoded from memory: one open, no look-ups of the
// colour profile or Exif data a foreign file may carry. A torn or foreign file reads as an error
// (the codec fails on any warning).
QImage thumbnailReadCachedFile(const QString& path)
{
    return VTLImageJPEGLoadPlainImageFromData(thumbnailReadCacheFileBytes(path, VTLThumbnailRenderingManager::kMaximumCachedFileBytes),
                                              VTLThumbnailRenderingManager::kMaximumCachedSide);
}

QString thumbnailStampOf(const QVariantMap& options)
{
    return options.value(kVTLThumbnailRenderingManagerCacheStampKey).toString();
}

// The invalidations of each manager's identifiers, counted. A rendering or a read of the disk
// cache takes the count as it begins; once an invalidation came after it, its picture shows the
// object before its change: it is neither kept in memory nor renamed into the disk cache (which a
// save carries into the project), nor announced. The lock also holds an invalidation's removals
// and a checked rename together, so that no older picture lands after them.
struct ThumbnailGenerations
{
    std::mutex lock;
    QHash<const VTLThumbnailRenderingManager*, QHash<QString, quint64>> counts;
};

ThumbnailGenerations& thumbnailGenerations()
{
    static ThumbnailGenerations* generations = new ThumbnailGenerations;
    return *generations;
}

quint64 thumbnailGeneration(const VTLThumbnailRenderingManager* manager, const QString& identifier)
{
    std::lock_guard lock(thumbnailGenerations().lock);
    return thumbnailGenerations().counts.value(manager).value(identifier);
}

// The count a picture written to disk was taken under (a request's option of this file only).
const QString kThumbnailGenerationOptionKey = QStringLiteral("_generation");

void thumbnailPostRendered(const QString& identifier, quint64 count, const QImage& image)
{
    VTLNotificationCenter::defaultCenter().post(
        {VTLThumbnailWasRenderedNotification, &identifier,
         {{VTLThumbnailWasRenderedNotificationImageKey, image},
          {VTLThumbnailWasRenderedNotificationCollationCountKey, QVariant::fromValue<quint64>(count)},
          {kVTLThumbnailWasSavedToDiskNotificationIdentifierKey, identifier}}});
}

} // namespace

struct VTLThumbnailRenderingManager::Request
{
    VTLModelObjectPtr object;
    QString identifier;
    QVariantMap options;
    FinishBlock finish;
    quint64 count = 0;
};

VTLThumbnailRenderingManager::VTLThumbnailRenderingManager()
{
    m_imageCache.setMaxCost(int(kThumbnailFallbackMemoryCacheBytes));
}

VTLThumbnailRenderingManager::~VTLThumbnailRenderingManager()
{
    {
        std::lock_guard lock(thumbnailGenerations().lock);
        thumbnailGenerations().counts.remove(this);
    }
    dropPreferenceObserver();
    std::lock_guard lock(m_lock);
    for (const auto& task : std::as_const(m_collatedRequests))
        task->cancel();
}

void VTLThumbnailRenderingManager::fetchThumbnailForObject(const VTLModelObjectPtr& object, const QString& identifier,
                                                           FinishBlock finishBlock)
{
    fetchThumbnailForObject(object, identifier, {}, 0, QString(), std::move(finishBlock));
}

void VTLThumbnailRenderingManager::fetchThumbnailForObject(const VTLModelObjectPtr& object, const QString& identifier,
                                                           const QVariantMap& options, FinishBlock finishBlock)
{
    fetchThumbnailForObject(object, identifier, options, 0, QString(), std::move(finishBlock));
}

void VTLThumbnailRenderingManager::fetchThumbnailForObject(const VTLModelObjectPtr& object, const QString& identifier,
                                                           const QVariantMap& options, double collationTimeout,
                                                           const QString& collatedFinishBlockIdentifier, FinishBlock finishBlock)
{
    if (!object || identifier.isEmpty())
        return;
    const bool force = options.value(kVTLThumbnailRenderingManagerOptionForceRenderingKey).toBool();
    if (!force) {
        const QImage cached = cachedImageForIdentifier(identifier);
        const QString stamp = thumbnailStampOf(options);
        if (!cached.isNull() && (stamp.isEmpty() || cached.text(kVTLThumbnailRenderingManagerCacheStampKey) == stamp)) {
            if (finishBlock)
                finishBlock(cached, 0);
            return;
        }
    }
    const std::weak_ptr<VTLThumbnailRenderingManager> weak = weak_from_this();
    const QString collated = collatedFinishBlockIdentifier.isEmpty() ? VTLRandomizationGloballyUniqueString() : collatedFinishBlockIdentifier;
    // The request step: with the number of requests collated under its identifier.
    auto step = [weak, object, identifier, options, finishBlock, collated](VTLCollatedAsynchronousBlockTask* task) {
        const auto self = weak.lock();
        if (!self)
            return;
        auto request = std::make_shared<Request>();
        request->object = object;
        request->identifier = identifier;
        request->options = options;
        request->finish = finishBlock;
        request->count = task ? task->collatedBlockCountForIdentifier(collated) : 0;
        self->enqueueRequest(request);
    };
    const double timeout = std::isfinite(collationTimeout) ? std::min(collationTimeout, 3600.0) : 0.0;

    std::unique_lock lock(m_lock);
    std::shared_ptr<VTLCollatedAsynchronousBlockTask> pending = m_collatedRequests.value(identifier);
    // A task that fired takes no more requests (its expiration is about to forget it).
    if (pending && pending->fired())
        pending.reset();
    if (!(timeout > 0) && !pending) {
        lock.unlock();
        step(nullptr);
        return;
    }
    if (!pending) {
        // The expiration step forgets the task, only when it is still the identifier's.
        auto holder = std::make_shared<std::weak_ptr<VTLCollatedAsynchronousBlockTask>>();
        pending = VTLCollatedAsynchronousBlockTask::taskWithExpirationBlock([weak, identifier, holder](VTLCollatedAsynchronousBlockTask&) {
            const auto self = weak.lock();
            if (!self)
                return;
            std::lock_guard guard(self->m_lock);
            const auto current = self->m_collatedRequests.value(identifier);
            if (current && current == holder->lock())
                self->m_collatedRequests.remove(identifier);
        });
        *holder = pending;
    }
    if (finishBlock)
        pending->addFinishBlock([step](VTLCollatedAsynchronousBlockTask& task) { step(&task); }, collated);
    if (!pending->fired())
        m_collatedRequests.insert(identifier, pending);
    lock.unlock();
    // Fires at once (on this thread) for a timeout not greater than 0: the lock is not held then.
    pending->updateCollationTimeout(timeout);
    if (pending->fired()) {
        std::lock_guard guard(m_lock);
        if (m_collatedRequests.value(identifier) == pending)
            m_collatedRequests.remove(identifier);
    }
}

void VTLThumbnailRenderingManager::enqueueRequest(const std::shared_ptr<Request>& request)
{
    const std::weak_ptr<VTLThumbnailRenderingManager> weak = weak_from_this();
    managedQueue().enqueueBlock([weak, request](VTLManagedDispatchQueue&) {
        if (const auto self = weak.lock())
            self->loadFromDiskOrRender(request);
    });
}

void VTLThumbnailRenderingManager::loadFromDiskOrRender(const std::shared_ptr<Request>& request)
{
    const bool force = request->options.value(kVTLThumbnailRenderingManagerOptionForceRenderingKey).toBool();
    if (!force) {
        const quint64 generation = thumbnailGeneration(this, request->identifier);
        const QImage image = readDiskFile(request->identifier, thumbnailStampOf(request->options));
        if (!image.isNull()) {
            std::unique_lock lock(thumbnailGenerations().lock);
            // A file invalidated while it was read is the older picture: rendered anew.
            const bool current = thumbnailGenerations().counts.value(this).value(request->identifier) == generation;
            if (current && !request->options.value(kVTLThumbnailRenderingManagerDoNotCacheKey).toBool())
                storeInMemory(request->identifier, image);
            lock.unlock();
            if (current) {
                if (request->finish)
                    request->finish(image, request->count);
                return;
            }
        }
    }
    render(request);
}

void VTLThumbnailRenderingManager::render(const std::shared_ptr<Request>& request)
{
    const std::weak_ptr<VTLThumbnailRenderingManager> weak = weak_from_this();
    // Taken before the object is drawn: an invalidation from now on makes this picture stale.
    const quint64 generation = thumbnailGeneration(this, request->identifier);
    renderObject(request->object, request->identifier, request->options, [weak, request, generation](const QImage& rendered) {
        const auto self = weak.lock();
        QImage image = rendered;
        if (const QString stamp = thumbnailStampOf(request->options); !stamp.isEmpty() && !image.isNull())
            image.setText(kVTLThumbnailRenderingManagerCacheStampKey, stamp);
        QImage answer = image;
        if (self && !image.isNull() && !request->options.value(kVTLThumbnailRenderingManagerDoNotCacheKey).toBool()) {
            std::unique_lock lock(thumbnailGenerations().lock);
            if (thumbnailGenerations().counts.value(self.get()).value(request->identifier) == generation) {
                self->storeInMemory(request->identifier, image);
                lock.unlock();
                QVariantMap options = request->options;
                options.insert(kThumbnailGenerationOptionKey, QVariant::fromValue<quint64>(generation));
                self->writeToDisk(image, request->identifier, options, request->count);
                thumbnailPostRendered(request->identifier, request->count, image);
            } else {
                // The object changed while it was drawn: the change's own request draws it again,
                // and the callers get no picture of what it no longer is.
                answer = QImage();
            }
        }
        if (request->finish)
            request->finish(answer, request->count);
    });
}

void VTLThumbnailRenderingManager::renderObject(const VTLModelObjectPtr& object, const QString&, const QVariantMap& options,
                                                RenderFinishBlock finishBlock)
{
    const auto renderer = object ? std::dynamic_pointer_cast<VTLThumbnailRenderer>(providerForObject(object.get())) : nullptr;
    if (!renderer) {
        if (finishBlock)
            finishBlock(QImage());
        return;
    }
    QSizeF size = options.value(kVTLThumbnailRenderingManagerOptionRenderingSizeKey).toSizeF();
    if (!(size.width() > 0 && size.height() > 0))
        size = renderingSize();
    renderer->renderAtSize(size, managedQueue(), std::move(finishBlock));
}

QSizeF VTLThumbnailRenderingManager::renderingSize() const
{
    std::lock_guard lock(m_lock);
    return m_renderingSize;
}

void VTLThumbnailRenderingManager::setRenderingSize(const QSizeF& size)
{
    std::lock_guard lock(m_lock);
    m_renderingSize = size;
}

void VTLThumbnailRenderingManager::storeInMemory(const QString& identifier, const QImage& image)
{
    std::lock_guard lock(m_cacheLock);
    m_imageCache.insert(identifier, new QImage(image), thumbnailCost(image));
}

QImage VTLThumbnailRenderingManager::readDiskFile(const QString& identifier, const QString& stamp) const
{
    const QUrl file = cacheStorageURLForIdentifier(identifier);
    if (file.isEmpty())
        return {};
    if (stamp.isEmpty())
        return thumbnailReadCachedFile(file.toLocalFile());
    QByteArray picture;
    {
        // The stamp and the picture as one pair (decoded after, without the lock).
        std::lock_guard pair(*m_diskPairLock);
        const QByteArray stored = thumbnailReadCacheFileBytes(thumbnailStampPath(file.toLocalFile()), kMaximumStampFileBytes);
        if (stored.isEmpty() || QString::fromUtf8(stored) != stamp)
            return {};
        picture = thumbnailReadCacheFileBytes(file.toLocalFile(), kMaximumCachedFileBytes);
    }
    QImage image = VTLImageJPEGLoadPlainImageFromData(picture, kMaximumCachedSide);
    if (!image.isNull())
        image.setText(kVTLThumbnailRenderingManagerCacheStampKey, stamp);
    return image;
}

QImage VTLThumbnailRenderingManager::cachedImageForIdentifier(const QString& identifier) const
{
    std::lock_guard lock(m_cacheLock);
    const QImage* image = m_imageCache.object(identifier);
    return image ? *image : QImage();
}

QImage VTLThumbnailRenderingManager::storedImageForIdentifier(const QString& identifier)
{
    const QImage cached = cachedImageForIdentifier(identifier);
    if (!cached.isNull())
        return cached;
    const QUrl file = cacheStorageURLForIdentifier(identifier);
    const quint64 generation = thumbnailGeneration(this, identifier);
    const QImage stored = file.isEmpty() ? QImage() : thumbnailReadCachedFile(file.toLocalFile());
    if (stored.isNull())
        return {};
    std::lock_guard lock(thumbnailGenerations().lock);
    // A file invalidated while it was read shows the object before its change.
    if (thumbnailGenerations().counts.value(this).value(identifier) != generation)
        return {};
    storeInMemory(identifier, stored);
    return stored;
}

void VTLThumbnailRenderingManager::writeToDisk(const QImage& image, const QString& identifier, const QVariantMap& options, quint64 count)
{
    const QUrl file = cacheStorageURLForIdentifier(identifier);
    if (image.isNull() || file.isEmpty())
        return;
    bool ok = false;
    double quality = options.value(kVTLThumbnailRenderingManagerOptionDiskCacheCompressionKey).toDouble(&ok);
    if (!ok || !(quality > 0 && quality <= 1))
        quality = diskCacheCompressionQuality();
    const QString folder = cacheDirectoryURL().toLocalFile();
    const QString stamp = thumbnailStampOf(options);
    const quint64 generation = options.contains(kThumbnailGenerationOptionKey) ? options.value(kThumbnailGenerationOptionKey).toULongLong()
                                                                               : thumbnailGeneration(this, identifier);
    const std::weak_ptr<VTLThumbnailRenderingManager> weak = weak_from_this();
    managedQueue().enqueueBlock([weak, image, identifier, count, quality, generation, folder, stamp, pairLock = m_diskPairLock,
                                 target = file.toLocalFile()](VTLManagedDispatchQueue&) {
        QString written;
        if (VTLFileSysDirectoryExistsAtPath(folder, true)) {
            // Written aside and renamed: two renderings of one thumbnail, or a crash, never leave a
            // torn file under the thumbnail's name.
            const auto asidePath = [&folder] {
                return QDir(folder).filePath(QStringLiteral(".%1.part").arg(QUuid::createUuid().toString(QUuid::Id128)));
            };
            const QString aside = asidePath();
            VTLError error;
            if (VTLImageWriteCGImageToFile(image, kVTLImageTypeJPEG, {}, QUrl::fromLocalFile(aside), &error, quality)) {
                const QString stampTarget = thumbnailStampPath(target);
                // An invalidation that came after the picture was taken keeps it out (a manager
                // gone meanwhile invalidates nothing more). Taken before the pair's lock, as the
                // invalidation takes it.
                const auto self = weak.lock();
                std::lock_guard generations(thumbnailGenerations().lock);
                std::lock_guard pair(*pairLock);
                if (self && thumbnailGenerations().counts.value(self.get()).value(identifier) != generation) {
                    QFile::remove(aside);
                } else {
                    // The old stamp goes before the picture changes and the new one comes after it:
                    // a crash between leaves a picture without a stamp, which is drawn again.
                    QFile::remove(stampTarget);
                    if (std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(target).constData()) == 0) {
                        written = target;
                        if (!stamp.isEmpty()) {
                            const QString stampAside = asidePath();
                            QFile file(stampAside);
                            if (file.open(QIODevice::WriteOnly) && file.write(stamp.toUtf8()) == stamp.toUtf8().size() && file.flush()) {
                                file.close();
                                if (std::rename(QFile::encodeName(stampAside).constData(), QFile::encodeName(stampTarget).constData()) != 0)
                                    QFile::remove(stampAside);
                            } else {
                                file.close();
                                QFile::remove(stampAside);
                            }
                        }
                    } else {
                        QFile::remove(aside);
                    }
                }
            } else {
                QFile::remove(aside);
            }
        }
        QVariantMap info{{VTLThumbnailWasSavedToDiskNotificationImageKey, image},
                         {VTLThumbnailWasSavedToDiskNotificationCollationCountKey, QVariant::fromValue<quint64>(count)},
                         {kVTLThumbnailWasSavedToDiskNotificationIdentifierKey, identifier}};
        // The path of the file (the subarticle boxes make their picture's URL of it).
        if (!written.isEmpty())
            info.insert(VTLThumbnailWasSavedToDiskNotificationPathKey, written);
        VTLNotificationCenter::defaultCenter().post({VTLThumbnailWasSavedToDiskNotification, &identifier, info});
    });
}

void VTLThumbnailRenderingManager::invalidateCacheItemWithIdentifier(const QString& identifier, const QVariantMap& options)
{
    const QUrl file = cacheStorageURLForIdentifier(identifier, options);
    std::lock_guard generations(thumbnailGenerations().lock);
    ++thumbnailGenerations().counts[this][identifier];
    {
        std::lock_guard lock(m_cacheLock);
        m_imageCache.remove(identifier);
    }
    if (file.isEmpty())
        return;
    for (const QString& path : {file.toLocalFile(), thumbnailStampPath(file.toLocalFile())})
        if (QFileInfo::exists(path))
            VTLFileSysAsynchronousDeleteFileAtPath(path);
}

void VTLThumbnailRenderingManager::cleanDiskCache()
{
    const QString folder = cacheDirectoryURL().toLocalFile();
    if (folder.isEmpty())
        return;
    managedQueue().enqueueBlock([folder](VTLManagedDispatchQueue&) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            VTLFileSysSafeDeleteFileAtPath(dir.filePath(name));
    });
}

QUrl VTLThumbnailRenderingManager::cacheStorageURLForIdentifier(const QString& identifier, const QVariantMap&) const
{
    const QUrl folder = cacheDirectoryURL();
    const QString name = identifier + QStringLiteral(".jpg");
    // Identifiers come from project files: only a single safe name becomes a file.
    if (identifier.isEmpty() || folder.isEmpty() || !folder.isLocalFile() || !VTLPersistenceIsSafePathComponent(name))
        return {};
    return QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(name));
}

// The last holder may let go of a manager on a worker (a queued block that held it a moment):
// the observer, which lives on the main thread, is cut off at once and deleted there.
void VTLThumbnailRenderingManager::dropPreferenceObserver()
{
    if (!m_preferenceObserver)
        return;
    QObject::disconnect(m_preferenceConnection);
    if (m_preferenceObserver->thread() == QThread::currentThread())
        delete m_preferenceObserver;
    else
        m_preferenceObserver->deleteLater();
    m_preferenceObserver = nullptr;
}

void VTLThumbnailRenderingManager::setCacheSizePreferenceKey(const QString& key)
{
    dropPreferenceObserver();
    {
        std::lock_guard lock(m_lock);
        m_cacheSizePreferenceKey = key;
    }
    if (key.isEmpty())
        return;
    applyCacheSizePreference();
    m_preferenceObserver = new QObject();
    m_preferenceConnection = QObject::connect(&VTLUserDefaults::standardUserDefaults(), &VTLUserDefaults::valueChanged, m_preferenceObserver,
                     [this, key](const QString& changed) {
                         if (changed == key)
                             applyCacheSizePreference();
                     });
}

void VTLThumbnailRenderingManager::applyCacheSizePreference()
{
    const QString key = cacheSizePreferenceKey();
    bool ok = false;
    double megabytes = VTLUserDefaults::standardUserDefaults().objectForKey(key).toDouble(&ok);
    // A missing, zero or negative size would leave the cache without a bound.
    if (!ok || !(megabytes > 0) || !std::isfinite(megabytes))
        megabytes = VTLThumbnailShippedDefaultForKey(key);
    setMemoryCacheSize(megabytes > 0 ? quint64(std::min(megabytes, 1e6) * double(kPreferenceUnitBytes)) : 0);
}

QString VTLThumbnailRenderingManager::cacheSizePreferenceKey() const
{
    std::lock_guard lock(m_lock);
    return m_cacheSizePreferenceKey;
}

void VTLThumbnailRenderingManager::setMemoryCacheSize(quint64 bytes)
{
    std::lock_guard lock(m_cacheLock);
    m_imageCache.setMaxCost(int(std::min<quint64>(bytes ? bytes : kThumbnailFallbackMemoryCacheBytes, INT_MAX)));
}

quint64 VTLThumbnailRenderingManager::memoryCacheSize() const
{
    std::lock_guard lock(m_cacheLock);
    return quint64(m_imageCache.maxCost());
}

void VTLThumbnailRenderingManager::setCacheDirectoryURL(const QUrl& url)
{
    std::lock_guard lock(m_lock);
    m_cacheDirectoryURL = url;
}

QUrl VTLThumbnailRenderingManager::cacheDirectoryURL() const
{
    std::lock_guard lock(m_lock);
    return m_cacheDirectoryURL;
}

void VTLThumbnailRenderingManager::setManagedQueue(std::shared_ptr<VTLManagedDispatchQueue> queue)
{
    std::lock_guard lock(m_lock);
    m_managedQueue = std::move(queue);
}

std::shared_ptr<VTLManagedDispatchQueue> VTLThumbnailRenderingManager::managedQueueHandle() const
{
    std::lock_guard lock(m_lock);
    if (m_managedQueue)
        return m_managedQueue;
    // The global queue lives until the process ends.
    return std::shared_ptr<VTLManagedDispatchQueue>(std::shared_ptr<VTLManagedDispatchQueue>(), &VTLManagedDispatchQueue::globalQueue());
}

VTLManagedDispatchQueue& VTLThumbnailRenderingManager::managedQueue() const
{
    std::lock_guard lock(m_lock);
    return m_managedQueue ? *m_managedQueue : VTLManagedDispatchQueue::globalQueue();
}

void VTLThumbnailRenderingManager::setDiskCacheCompressionQuality(double quality)
{
    std::lock_guard lock(m_lock);
    m_diskCacheCompressionQuality = quality > 0 && quality <= 1 ? quality : kDefaultDiskCacheCompressionQuality;
}

double VTLThumbnailRenderingManager::diskCacheCompressionQuality() const
{
    std::lock_guard lock(m_lock);
    return m_diskCacheCompressionQuality;
}

double VTLThumbnailShippedDefaultForKey(const QString& key)
{
    static const QVariantMap defaults =
        VTLPropertyListFromFile(VTLResourcePath(QStringLiteral("User-Defaults/Bundle-Defaults.plist"))).toMap();
    bool ok = false;
    const double value = defaults.value(key).toDouble(&ok);
    return ok && value > 0 ? value : 0;
}
