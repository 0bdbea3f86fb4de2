/*
 * Draws asset thumbnails and keeps cached pictures in step with their assets. Renderer classes for
 * images, texts and a labelled grey tile register once, and the manager collects them as providers
 * when it is built. Assets other than texts go straight to the base manager under their
 * identifier. For a text, the model data is copied on the main thread, then HTML is written and
 * digested on a worker, and the digest becomes the cache stamp. The HTML travels with the request,
 * so rendering it needs just a snapshot. The table of stamps is shared between threads under a
 * lock.
 */
#include "assets/VTLAssetRenderingManager.h"

#include "assets/VTLAsset.h"
#include "assets/VTLFontAssetRenderer.h"
#include "assets/VTLImageAsset.h"
#include "assets/VTLTextAsset.h"
#include "assets/VTLThumbnailSnapshotPool.h"
#include "content/VTLContentConstants.h"
#include "content/VTLContentPageThumbnailRenderer.h"
#include "foundation/VTLDrawing.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "foundation/VTLNotifications.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLRuntime.h"
#include "graphics/VTLImageLoading.h"
#include "platform/VTLDispatchQueue.h"
#include "text/VTLContentTextFormat.h"
#include "text/VTLContentTextFormatList.h"
#include "web/VTLWebForeignContentProtocol.h"
#include "web/VTLWebForeignContentRenderer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

const QString VTLAssetRenderingManager::kCacheFolderName = QStringLiteral("cache/asset-rendering");

// ---- renderers ----

VTLClassRef VTLAssetRenderer::staticClass()
{
    static const VTLClassRef cls =
        VTLThumbnailRendererRegisterClass(QStringLiteral("VTLAssetRenderer"), VTLThumbnailRenderer::staticClass(), {}, {});
    return cls;
}

VTLAssetRenderer::VTLAssetRenderer(VTLModelObjectPtr asset, VTLClassRef cls) : VTLThumbnailRenderer(std::move(asset), cls) {}

std::shared_ptr<VTLAsset> VTLAssetRenderer::asset() const
{
    return std::dynamic_pointer_cast<VTLAsset>(sourceObject());
}

// Both sides round up after bounding, so a bounded size of 100.2 by 50 becomes 101 by 50 pixels.
// An empty one gives a null image, on which nothing can be painted.
QImage VTLAssetRenderer::whiteBitmap(const QSizeF& size)
{
    const QSizeF bounded = VTLThumbnailBoundedRenderingSize(size, kVTLForeignContentMaximumSide);
    if (bounded.isEmpty())
        return {};
    QImage image(int(std::ceil(bounded.width())), int(std::ceil(bounded.height())), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

namespace {

// A renderer class serving `served`, made only for assets.
template <class Renderer>
VTLClassRef assetRendererClass(const QString& name, std::function<QList<VTLClassRef>()> served)
{
    // Registered below VTLAssetRenderer, which is how the manager's constructor finds it among the
    // subclasses. The maker answers null for an object that is no asset.
    return VTLThumbnailRendererRegisterClass(name, VTLAssetRenderer::staticClass(), std::move(served),
                                             [](const VTLModelObjectPtr& object) -> std::shared_ptr<VTLThumbnailRenderer> {
                                                 if (!std::dynamic_pointer_cast<VTLAsset>(object))
                                                     return nullptr;
                                                 return std::shared_ptr<Renderer>(new Renderer(object, Renderer::staticClass()));
                                             });
}

} // namespace

VTLClassRef VTLImageAssetRenderer::staticClass()
{
    static const VTLClassRef cls = assetRendererClass<VTLImageAssetRenderer>(
        QStringLiteral("VTLImageAssetRenderer"), [] { return QList<VTLClassRef>{VTLImageAsset::staticClass().vtlClass()}; });
    return cls;
}

QImage VTLImageAssetRenderer::renderAtSize(const QSizeF& size)
{
    const auto image = std::dynamic_pointer_cast<VTLImageAsset>(asset());
    if (!image || !image->areResourcesAvailable())
        return {};
    // Bounded by the image pipeline's pixel limit.
    const QImage working = VTLImageLoadCGImageFromURL(image->workingImageURL());
    const QSizeF bounded = VTLThumbnailBoundedRenderingSize(size, kVTLForeignContentMaximumSide);
    const QSize fitted = working.isNull() ? QSize() : VTLThumbnailFittedPixelSize(QSizeF(working.size()), bounded);
    if (fitted.isEmpty())
        return {};
    // The bitmap has the fitted size, not the requested one, so the picture fills it without
    // margins. The white ground shows where the image is transparent.
    QImage bitmap = whiteBitmap(fitted);
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(), QSizeF(bitmap.size())), working);
    painter.end();
    return bitmap;
}

VTLClassRef VTLTextAssetRenderer::staticClass()
{
    static const VTLClassRef cls = assetRendererClass<VTLTextAssetRenderer>(
        QStringLiteral("VTLTextAssetRenderer"), [] { return QList<VTLClassRef>{VTLTextAsset::staticClass().vtlClass()}; });
    return cls;
}

// Reads the live text, so it is called on the main thread. Its result is used on a worker: the
// format runs are copied one by one into a new list, so later edits do not reach the HTML being
// written.
VTLTextAssetRenderer::Source VTLTextAssetRenderer::takeSource(const VTLTextAsset& text)
{
    Source source;
    source.title = text.title();
    source.content = text.textContent();
    // The text is kept whole and just the number of characters to show is capped; runs beyond that
    // part are not copied.
    source.shown = std::min<qint64>(source.content.size(), VTLTextAsset::kHTMLRenderingDefaultMaxTextLength);
    if (const VTLContentTextFormatListPtr list = text.textFormatList()) {
        VTLContentTextFormatList::FormatArray copies;
        for (const VTLContentTextFormatPtr& run : list->formatsMeeting(0, quint64(source.shown)))
            copies.append(run->copy());
        source.runs = VTLContentTextFormatList::create(copies);
    }
    return source;
}

namespace {

QString textThumbnailTemplatePath()
{
    return VTLResourcePath(kVTLMiscHTMLTemplatesResourcesFolder + QStringLiteral("/text-asset-thumbnail.html"));
}

} // namespace

QString VTLTextAssetRenderer::HTMLForSource(const Source& source)
{
    // A missing template answers a null string, which the snapshot step turns into a null picture.
    const QString templatePath = textThumbnailTemplatePath();
    if (!QFileInfo::exists(templatePath))
        return {};
    return VTLTextAsset::HTMLStringByRenderingTextIntoHTMLTemplateAtURL(source.content, source.runs, source.title,
                                                                      QUrl::fromLocalFile(templatePath), source.shown);
}

void VTLTextAssetRenderer::snapshotHTML(const QString& html, const QSizeF& size, FinishBlock finish)
{
    const QSizeF bounded = VTLThumbnailBoundedRenderingSize(size, kVTLForeignContentMaximumSide);
    // Null, not empty, marks HTML that could not be written; an empty page is still rendered.
    if (html.isNull() || bounded.isEmpty()) {
        finish(QImage());
        return;
    }
    VTLWebForeignContentPage page;
    page.html = html.toUtf8();
    page.size = QSize(int(std::ceil(bounded.width())), int(std::ceil(bounded.height())));
    // The shorter side sets the scale: half of kViewportSide gives 0.5, however long the other
    // side is.
    page.scale = std::min(bounded.width(), bounded.height()) / kViewportSide;
    page.baseURL = QUrl::fromLocalFile(textThumbnailTemplatePath());
    VTLThumbnailSnapshotPool::shared().render(page, [finish, target = page.size](const QImage& snapshot) {
        if (snapshot.isNull()) {
            finish(QImage());
            return;
        }
        // The snapshot is drawn unscaled from the top left corner onto white, so transparent parts
        // and parts it does not cover come out white.
        QImage bitmap = whiteBitmap(target);
        QPainter painter(&bitmap);
        painter.drawImage(QPointF(), snapshot);
        painter.end();
        finish(bitmap);
    });
}

void VTLTextAssetRenderer::renderAtSize(const QSizeF& size, VTLManagedDispatchQueue&, FinishBlock finish)
{
    if (!finish)
        return;
    // Keeps the renderer alive until the main thread has read its asset; after that step the work
    // holds just the copied source and the finish block.
    const auto self = std::static_pointer_cast<VTLTextAssetRenderer>(shared_from_this());
    // The HTML is written on a worker (many texts at once, as an import makes them, would
    // otherwise hold the main thread for long), and the snapshot is a helper's, asked for on the
    // main thread.
    VTLDispatchQueue::main().async([self, size, finish] {
        const auto text = std::dynamic_pointer_cast<VTLTextAsset>(self->asset());
        if (!text) {
            finish(QImage());
            return;
        }
        // The capture calls takeSource while the block is being built, still on the main thread;
        // calling it inside the block would read the model from a worker.
        VTLManagedDispatchQueue::globalQueue().enqueueBlock([finish, size, source = takeSource(*text)](VTLManagedDispatchQueue&) {
            VTLDispatchQueue::main().async([finish, size, html = HTMLForSource(source)] { snapshotHTML(html, size, finish); });
        });
    });
}

VTLClassRef VTLAnyAssetRenderer::staticClass()
{
    static const VTLClassRef cls = assetRendererClass<VTLAnyAssetRenderer>(QStringLiteral("VTLAnyAssetRenderer"), [] {
        // Built when the list is asked for, not at registration. The base class is added so that
        // an asset of no special class is served too.
        QList<VTLClassRef> classes;
        for (const VTLKeyValueClass* cls : VTLAsset::allAssetClasses())
            classes << cls->vtlClass();
        classes << VTLAsset::staticClass().vtlClass();
        return classes;
    });
    return cls;
}

QString VTLAnyAssetRenderer::labelForAsset(const VTLAsset* asset)
{
    if (!asset)
        return QStringLiteral("<unknown>");
    // A class named VTLImageAsset loses Asset, then the VTL prefix, and reads Image. Plain
    // VTLAsset ends as an empty label.
    QString name = VTLClassGetName(asset->vtlClass());
    name.remove(QStringLiteral("Asset"));
    if (name.startsWith(QStringLiteral("VTL")))
        name.remove(0, 3);
    return name;
}

QImage VTLAnyAssetRenderer::renderAtSize(const QSizeF& size)
{
    QImage bitmap = whiteBitmap(size);
    if (bitmap.isNull())
        return {};
    const QRectF bounds(QPointF(), QSizeF(bitmap.size()));
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The drawing functions take bottom-up coordinates: lighter at the top.
    painter.save();
    // Flips the vertical axis for the gradient alone: y becomes height minus y. The state is
    // restored before the label, since text drawn under the flip would be upside down.
    painter.translate(0, bounds.height());
    painter.scale(1, -1);
    VTLCGDrawSubtleGrayGradientInCGContext(&painter, bounds);
    painter.restore();
    VTLCGDrawPlasticityGrainPatternInCGContext(&painter, bounds);
    const QString label = labelForAsset(asset().get());
    QFont font(QStringLiteral("Helvetica"));
    // Three sixteenths of the width: 256 pixels give 48, and 100 give 18.75, rounded up to 19. The
    // floor of 1 keeps the pixel size valid.
    font.setPixelSize(std::max(1, int(std::ceil(bounds.width() * 0.1875))));
    const QFontMetricsF metrics(font);
    const QSizeF extent(metrics.horizontalAdvance(label), metrics.ascent() + metrics.leading());
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(0.5, 0.5, 0.5));
    // The text's baseline origin at half the free width and height (from the bottom).
    const double x = std::floor((bounds.width() - extent.width()) / 2);
    // With a height of 256, an ascent of 37 and a leading of 2, the free height is 217, half of it
    // rounded down is 108, and the baseline lies at 256 - 108 - 2 = 146 from the top.
    const double fromBottom = std::floor((bounds.height() - extent.height()) / 2);
    painter.drawText(QPointF(x, bounds.height() - fromBottom - metrics.leading()), label);
    painter.end();
    return bitmap;
}

void VTLAssetRenderersRegister()
{
    VTLImageAssetRenderer::staticClass();
    VTLTextAssetRenderer::staticClass();
    VTLAnyAssetRenderer::staticClass();
    VTLFontAssetRenderer::staticClass();
}

// ---- manager ----

VTLAssetRenderingManager::VTLAssetRenderingManager()
{
    setCacheSizePreferenceKey(QStringLiteral("assetsThumbnailMemoryCacheSize"));
    setRenderingSize(QSizeF(kDefaultRenderingSide, kDefaultRenderingSide));
    // Has to come before the loop: a class is registered by the first call of its staticClass, and
    // the search for subclasses would miss one not yet registered.
    VTLAssetRenderersRegister();
    for (VTLClassRef cls : VTLObjCRunTimeGetSubclassesOfClass(VTLAssetRenderer::staticClass()))
        registerProviderClass(cls);
    // The sender is the removed asset, which the poster holds during the call.
    m_removalObserver = VTLNotificationCenter::defaultCenter().addObserver(
        VTLAssetCollectionDidRemoveAssetNotification, nullptr, [this](const VTLNotification& notification) {
            const auto* asset = static_cast<const VTLAsset*>(notification.object);
            if (!asset)
                return;
            // Cached pictures and stamp go together, so an asset that comes back under the same
            // identifier is digested anew. The lock is taken after the cache call, not held across
            // it.
            invalidateCacheItemWithIdentifier(asset->identifier());
            std::lock_guard lock(m_stampsLock);
            m_textStamps.remove(asset->identifier());
        });
}

VTLAssetRenderingManager::~VTLAssetRenderingManager() = default;

namespace {

// The HTML a stamped text request has written already (its renderer need not write it again).
const QString kTextHTMLOptionKey = QStringLiteral("textAssetHTML");

} // namespace

void VTLAssetRenderingManager::renderAsset(const std::shared_ptr<VTLAsset>& asset, FinishBlock finishBlock)
{
    if (!asset)
        return;
    if (const auto text = std::dynamic_pointer_cast<VTLTextAsset>(asset)) {
        renderTextAsset(text, std::move(finishBlock));
        return;
    }
    fetchThumbnailForObject(asset, asset->identifier(), std::move(finishBlock));
}

// A text's picture follows its content: the stamp is a digest of the HTML it shows and of its size.
// Taken once per state of the text's files in a run; a text seen for the first time in this run,
// or changed since, has its HTML written (on a worker) and digested, and the disk cache serves it
// only when a picture of that digest is there.
void VTLAssetRenderingManager::renderTextAsset(const std::shared_ptr<VTLTextAsset>& text, FinishBlock finishBlock)
{
    const QString identifier = text->identifier();
    const VTLTextAsset::FilesState state = text->filesState();
    // Both counters must match for a digest to be reused, so a change of either makes the text
    // stale.
    const QPair<quint64, quint64> current(state.changes, state.listChanges);
    {
        std::unique_lock lock(m_stampsLock);
        const auto found = m_textStamps.constFind(identifier);
        if (found != m_textStamps.constEnd() && found->state == current && !found->digest.isEmpty()) {
            // The digest is copied before the lock is released, because another thread may change
            // the table afterwards. The fetch then runs without the lock.
            const QVariantMap options{{kVTLThumbnailRenderingManagerCacheStampKey, found->digest}};
            lock.unlock();
            fetchThumbnailForObject(text, identifier, options, std::move(finishBlock));
            return;
        }
        // An empty digest marks a state still being worked on. A second request in that time does
        // not wait for the first; it fails the test above and writes the HTML itself.
        m_textStamps.insert(identifier, TextStamp{current, QString()});
    }
    // The queued blocks hold the manager weakly and the text strongly. If the manager is gone, the
    // work ends and the finish block is not called.
    const std::weak_ptr<VTLThumbnailRenderingManager> weak = weak_from_this();
    // Taken once here, so the digest and the request options agree even if the manager's size
    // changes before the worker runs.
    const QSizeF size = renderingSize();
    VTLDispatchQueue::main().async([weak, text, current, size, finishBlock] {
        if (weak.expired())
            return;
        VTLManagedDispatchQueue::globalQueue().enqueueBlock(
            [weak, text, current, size, finishBlock, source = VTLTextAssetRenderer::takeSource(*text)](VTLManagedDispatchQueue&) {
                const auto self = std::static_pointer_cast<VTLAssetRenderingManager>(weak.lock());
                if (!self)
                    return;
                const QString html = VTLTextAssetRenderer::HTMLForSource(source);
                QCryptographicHash digest(QCryptographicHash::Sha1);
                digest.addData(html.toUtf8());
                digest.addData(QStringLiteral("\n%1x%2").arg(size.width()).arg(size.height()).toUtf8());
                const QString stamp = QString::fromLatin1(digest.result().toHex());
                {
                    std::lock_guard lock(self->m_stampsLock);
                    // The text may have been changed or removed while the HTML was written. The
                    // digest is then not stored, though this request still goes on with its own
                    // stamp.
                    const auto found = self->m_textStamps.find(text->identifier());
                    if (found != self->m_textStamps.end() && found->state == current)
                        found->digest = stamp;
                }
                QVariantMap options{{kVTLThumbnailRenderingManagerCacheStampKey, stamp},
                                    {kVTLThumbnailRenderingManagerOptionRenderingSizeKey, size}};
                // Without HTML the option stays out, and renderObject hands the text to the base
                // manager's rendering.
                if (!html.isNull())
                    options.insert(kTextHTMLOptionKey, html);
                self->fetchThumbnailForObject(text, text->identifier(), options, finishBlock);
            });
    });
}

void VTLAssetRenderingManager::renderObject(const VTLModelObjectPtr& object, const QString& identifier, const QVariantMap& options,
                                            RenderFinishBlock finishBlock)
{
    // An object that is no asset is dropped without calling the finish block.
    if (!std::dynamic_pointer_cast<VTLAsset>(object))
        return;
    // Present when renderTextAsset has written the HTML. The model is then not read again, so the
    // picture matches its stamp even after an edit.
    const QString html = options.value(kTextHTMLOptionKey).toString();
    if (!html.isEmpty() && std::dynamic_pointer_cast<VTLTextAsset>(object)) {
        const QSizeF size = options.value(kVTLThumbnailRenderingManagerOptionRenderingSizeKey).toSizeF();
        // snapshotHTML calls its block without testing it, so an absent one is replaced by a block
        // that does nothing.
        VTLDispatchQueue::main().async([html, size, finishBlock] {
            VTLTextAssetRenderer::snapshotHTML(html, size, finishBlock ? finishBlock : [](const QImage&) {});
        });
        return;
    }
    VTLThumbnailRenderingManager::renderObject(object, identifier, options, std::move(finishBlock));
}
