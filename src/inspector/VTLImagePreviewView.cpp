/*
 * Shows one picture for the current selection in the inspector: the current slide, an assigned
 * image, the first page of a linked article, or the active page. Observed changes of the selection
 * and the document lead to handleImageSourceUpdate(), which picks the source and, through one of
 * the show methods, calls request(). Pictures may come back late and from other threads, so
 * request() numbers its calls and deliver() drops answers that are no longer the latest.
 * setImage() then scales, centres and fades in the result. On closing, the observers have to go
 * before the renderers, and the renderers before the cache folder they write to.
 */
#include "inspector/VTLImagePreviewView.h"

#include "assets/VTLAssetCollection.h"
#include "assets/VTLAssetRenderingManager.h"
#include "assets/VTLImageAsset.h"
#include "assets/VTLPageThumbnailRendering.h"
#include "content/VTLArticle.h"
#include "content/VTLContentElement.h"
#include "content/VTLContentPageThumbnailRenderer.h"
#include "content/VTLContentSlideShowBox.h"
#include "content/VTLPage.h"
#include "foundation/VTLGeometry.h"
#include "foundation/VTLNotifications.h"
#include "inspector/VTLInspectorLineToolViewElementController.h"
#include "inspector/VTLInspectorManager.h"
#include "model/VTLDocument.h"
#include "model/VTLInspectorKeys.h"
#include "model/VTLModelManager.h"
#include "platform/VTLMultipleValuesMarker.h"
#include "platform/VTLNotificationCenter.h"
#include "ui/VTLLayerImageView.h"

#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QWindow>
#include <cmath>

namespace {

// The largest device pixel ratio among the screens, at least 1. With screens of 1 and 2 the result
// is 2, so a picture stays sharp when the window moves to the finer one.
double previewLargestScreenScale()
{
    double scale = 1;
    for (const QScreen* screen : QGuiApplication::screens())
        scale = std::max(scale, screen->devicePixelRatio());
    return scale;
}

} // namespace

// Holds the registrations made by beginObserving(); clearing both lists is how stopObserving()
// ends them. The view owns this through a unique_ptr, which needs the complete type wherever the
// view is destroyed.
struct VTLImagePreviewView::Observations
{
    std::vector<VTLKeyValueObservation> keys;
    std::vector<VTLObserverToken> notifications;
};

VTLImagePreviewView::VTLImagePreviewView(const std::shared_ptr<VTLInspectorManager>& manager, QWidget* parent)
    : QWidget(parent), m_manager(manager), m_observations(std::make_unique<Observations>())
{
    setMinimumHeight(150);
    VTLInspectorSetWhiteBackground(this);
    m_imageView = new VTLSimpleCAImageView(this);
    m_imageView->setObjectName(QStringLiteral("imagePreviewImageView"));
    m_imageView->setGeometry(rect());
    m_imageView->hide();

    // One folder of its own for both disk caches, removed with the preview; the managers are made
    // when a picture is first asked for.
    m_cacheFolder = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("vantolo-preview-XXXXXX")));
    // The default way to get a picture; setThumbnailRequest() can replace it. `finish` is called
    // with an empty image when there is no object or no renderer, and may run on a renderer's
    // thread, which request() allows for.
    m_thumbnailRequest = [this](bool page, const VTLModelObjectPtr& object, const QSizeF& size, std::function<void(const QImage&)> finish) {
        // Pages come from the project's own manager (the structure list's pictures, kept on disk
        // with the working copy), fitted into the preview, rather than being drawn a second time.
        const std::shared_ptr<VTLDocument> project = document();
        const std::shared_ptr<VTLPageThumbnailRenderingManager> shared = page && project ? VTLPageThumbnailRenderingManagerForDocument(project) : nullptr;
        if (shared && object) {
            shared->fetchThumbnailForObject(object, object->identifier(), {}, [finish, size](const QImage& image, quint64) {
                // The project's picture has a size of its own and is only ever scaled down: 400 by
                // 300 asked for at 200 by 200 becomes 200 by 150, while a smaller one is passed on
                // as it is. An invalid size means no limit.
                const bool larger = !image.isNull() && size.isValid() && (image.width() > size.width() || image.height() > size.height());
                finish(larger ? image.scaled(size.toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation) : image);
            });
            return;
        }
        // Reached for assets, and for pages when the project has no manager to share. These
        // renderers belong to the preview and are told the size to draw.
        const std::shared_ptr<VTLThumbnailRenderingManager> renderer = page ? pageRenderer() : assetRenderer();
        if (!renderer || !object) {
            finish({});
            return;
        }
        const QString identifier = object->identifier();
        renderer->fetchThumbnailForObject(object, identifier, {{kVTLThumbnailRenderingManagerOptionRenderingSizeKey, size}},
                                          [finish](const QImage& image, quint64) { finish(image); });
    };

    // The preview stays with the document that is current now; nothing below assigns another.
    // Without one, beginObserving() and handleImageSourceUpdate() return at once and the preview
    // stays empty.
    if (manager)
        m_document = std::dynamic_pointer_cast<VTLDocument>(manager->currentDocument());
    beginObserving();
    handleImageSourceUpdate();
}

VTLImagePreviewView::~VTLImagePreviewView()
{
    // The QPointer guards in the observers still point to this view while its destructor runs, so
    // they would not hold back a late notification. The observers therefore go first.
    stopObserving();
    dropCaches();
}

// Makes `renderer` on first use, caching into `subfolder` of the preview's cache folder (none
// while that folder could not be made).
template <class Manager>
std::shared_ptr<VTLThumbnailRenderingManager> VTLImagePreviewView::cachingRenderer(std::shared_ptr<Manager>& renderer,
                                                                                   const QString& subfolder)
{
    // Returns null while there is no usable folder, which is also the case after dropCaches(); a
    // late request then ends with an empty image and does not create a new cache.
    if (!renderer && m_cacheFolder && m_cacheFolder->isValid()) {
        const QDir folder(m_cacheFolder->path());
        // The subfolder is made before the manager is given its path. Pages and assets have
        // separate ones, so their cache files do not mix.
        folder.mkpath(subfolder);
        renderer = std::make_shared<Manager>();
        renderer->setCacheDirectoryURL(QUrl::fromLocalFile(folder.filePath(subfolder)));
        renderer->setMemoryCacheSize(kMemoryCacheBytes);
    }
    return renderer;
}

std::shared_ptr<VTLThumbnailRenderingManager> VTLImagePreviewView::pageRenderer()
{
    return cachingRenderer(m_pageRenderer, QStringLiteral("pages"));
}

std::shared_ptr<VTLThumbnailRenderingManager> VTLImagePreviewView::assetRenderer()
{
    return cachingRenderer(m_assetRenderer, QStringLiteral("assets"));
}

std::shared_ptr<VTLDocument> VTLImagePreviewView::document() const
{
    return m_document.lock();
}

QString VTLImagePreviewView::cacheFolder() const
{
    return m_cacheFolder ? m_cacheFolder->path() : QString();
}

// Takes effect from the next request; the constructor has already made its first one. An empty
// function is accepted and means that no pictures are asked for.
void VTLImagePreviewView::setThumbnailRequest(ThumbnailRequest request)
{
    m_thumbnailRequest = std::move(request);
}

// Registers for what can change the picture. The callbacks hold a QPointer, not `this`, and check
// it before use. Without a manager or a document nothing is registered.
void VTLImagePreviewView::beginObserving()
{
    const std::shared_ptr<VTLInspectorManager> manager = m_manager.lock();
    const std::shared_ptr<VTLDocument> document = m_document.lock();
    if (!manager || !document)
        return;
    QPointer<VTLImagePreviewView> self(this);
    const auto update = [self](const VTLKeyValueChange&) {
        if (self)
            self->handleImageSourceUpdate();
    };
    // These are the keys handleImageSourceUpdate() reads. A further source added there needs its
    // key here too, or the preview will not follow it.
    for (const QString& key : {kVTLContentElementAssignedAssetIdentifiersKey, kVTLContentSlideShowBoxCurrentImageIdentifierKey,
                               kVTLInspectorSubarticleAssociatedArticleIdentifierKey})
        m_observations->keys.push_back(manager->observe(key, update));
    m_observations->keys.push_back(document->observe(kVTLDocumentActivePageKey, update));
    VTLNotificationCenter& center = VTLNotificationCenter::defaultCenter();
    // No sender is given, so pictures rendered by other managers are heard as well;
    // thumbnailWasRendered() sorts out by identifier those that matter here.
    m_observations->notifications.push_back(
        center.addObserver(VTLThumbnailWasRenderedNotification, nullptr, [self](const VTLNotification& notification) {
            const QString identifier = notification.userInfo.value(kVTLThumbnailWasSavedToDiskNotificationIdentifierKey).toString();
            if (!self || identifier.isEmpty())
                return;
            // Posted from the managers' threads too: the preview looks on its own.
            QMetaObject::invokeMethod(self, [self, identifier] {
                if (self)
                    self->thumbnailWasRendered(identifier);
            }, Qt::AutoConnection);
        }));
    // This discards the stored picture but draws nothing. The preview changes once a new rendering
    // is announced or the selection is updated.
    m_observations->notifications.push_back(
        center.addObserver(VTLPageElementsDidChangeNotification, nullptr, [self](const VTLNotification& notification) {
            const QString container = notification.userInfo.value(VTLPageElementsDidChangeNotificationContainerKey).toString();
            // The next request renders the changed page again.
            if (self && self->m_pageRenderer && !container.isEmpty())
                self->m_pageRenderer->invalidateCacheItemWithIdentifier(container);
        }));
    // Limited to this document as sender, so closing another project leaves the preview alone.
    m_observations->notifications.push_back(center.addObserver(VTLDocumentWillCloseNotification, document.get(), [self](const VTLNotification&) {
        if (self)
            self->documentWillClose();
    }));
}

void VTLImagePreviewView::stopObserving()
{
    m_observations->keys.clear();
    m_observations->notifications.clear();
}

void VTLImagePreviewView::dropCaches()
{
    // The managers go before their folder, so that nothing writes into it afterwards.
    m_pageRenderer.reset();
    m_assetRenderer.reset();
    if (m_cacheFolder)
        m_cacheFolder->remove();
    m_cacheFolder.reset();
}

// Empties the disk caches while their managers still exist, then lets go of the document. The
// picture on show is left in place, and later updates return early because the document is gone.
void VTLImagePreviewView::documentWillClose()
{
    if (m_pageRenderer)
        m_pageRenderer->cleanDiskCache();
    if (m_assetRenderer)
        m_assetRenderer->cleanDiskCache();
    stopObserving();
    m_document.reset();
    ++m_requestSerial;  // nothing awaited any more
    m_state = NoRequest;
    dropCaches();
}

// Assigned images and slides get a border, pages none. Call this before a picture is requested:
// the border width goes into renderedImageSizeForOriginalImageSize(), and a late change would give
// a size meant for the other kind.
void VTLImagePreviewView::setContentType(ContentType type)
{
    if (type == m_contentType)
        return;
    m_contentType = type;
    m_borderWidth = type == AssignedImage || type == SlideshowImage ? kImageBorderWidth : 0;
    m_imageView->setInset(QPointF(m_borderWidth, m_borderWidth));
    update();
}

// Chooses the source in a fixed order: slide, assigned image, linked article, active page. When a
// slide and assigned images are both set, the slide is shown.
void VTLImagePreviewView::handleImageSourceUpdate()
{
    const std::shared_ptr<VTLInspectorManager> manager = m_manager.lock();
    if (!manager || !m_document.lock())
        return;
    const QVariant assets = manager->value(kVTLContentElementAssignedAssetIdentifiersKey);
    const QVariant subarticle = manager->value(kVTLInspectorSubarticleAssociatedArticleIdentifierKey);
    const QVariant slide = manager->value(kVTLContentSlideShowBoxCurrentImageIdentifierKey);
    // A selection whose objects differ in one of these values has no single picture. Raising the
    // serial also discards a picture still on its way, which would otherwise appear in the emptied
    // preview.
    if (VTLIsMultipleValuesMarker(assets) || VTLIsMultipleValuesMarker(subarticle) || VTLIsMultipleValuesMarker(slide)) {
        ++m_requestSerial;
        setContentType(Nothing);
        setImage({});
    } else if (!slide.toString().isEmpty()) {
        setContentType(SlideshowImage);
        showAsset({slide.toString()});
    } else if (!assets.toStringList().isEmpty()) {
        setContentType(AssignedImage);
        showAsset(assets.toStringList());
    } else if (!subarticle.toString().isEmpty()) {
        setContentType(SubarticlePage);
        showSubarticle(subarticle.toString());
    } else {
        setContentType(CurrentPage);
        showCurrentPage(false);
    }
}

// Shows the first identifier of the list; the others are ignored.
void VTLImagePreviewView::showAsset(const QStringList& identifiers)
{
    const std::shared_ptr<VTLDocument> document = m_document.lock();
    const auto collection = document ? std::dynamic_pointer_cast<VTLAssetCollection>(document->assetCollection()) : nullptr;
    const auto asset = collection ? std::dynamic_pointer_cast<VTLImageAsset>(collection->assetForIdentifier(identifiers.value(0))) : nullptr;
    // Raised here although request() raises it again: the two early returns below make no request,
    // and the picture of the previous selection must not arrive after them.
    ++m_requestSerial;
    setImage({});
    // An unknown identifier, or an asset that is no image, leaves the preview empty and resets the
    // type, so that no border width is kept for it.
    if (!asset) {
        setContentType(Nothing);
        return;
    }
    // A default asset, or one without a working file, has nothing to render: the preview stays
    // empty but keeps its content type.
    if (asset->isDefaultAsset() || asset->workingImageURL().isEmpty())
        return;
    request(AssetThumbnail, false, asset, renderedImageSizeForOriginalImageSize(asset->workingImageSize()));
}

// Shows the first page of the linked article. An unknown article, or one without a page, leaves
// the preview empty, and the raised serial keeps an older picture from filling it.
void VTLImagePreviewView::showSubarticle(const QString& identifier)
{
    const std::shared_ptr<VTLDocument> document = m_document.lock();
    const auto article = document && document->modelManager() ? document->modelManager()->objectWithIdentifier<VTLArticle>(identifier) : nullptr;
    const auto page = article ? std::dynamic_pointer_cast<VTLPage>(article->firstChildOfClass(VTLPage::staticClass())) : nullptr;
    ++m_requestSerial;
    setImage({});
    if (page)
        request(SubarticleThumbnail, true, page, renderedImageSizeForOriginalImageSize(VTLPageSizeForPageType(page->pageType())));
}

// With `crossfade` the old picture stays until the new one arrives, and setImage() then blends the
// two. Without it the preview is emptied first, as suits a change of source.
void VTLImagePreviewView::showCurrentPage(bool crossfade)
{
    const std::shared_ptr<VTLDocument> document = m_document.lock();
    if (!document)
        return;
    std::shared_ptr<VTLPage> page = std::dynamic_pointer_cast<VTLPage>(document->activePage());
    if (!crossfade) {
        ++m_requestSerial;
        setImage({});
    }
    // Without an active page, the first article among the inspected objects supplies its first
    // page. The search stops at that article even if it has no page, and then nothing is
    // requested.
    if (!page)
        if (const std::shared_ptr<VTLInspectorManager> manager = m_manager.lock())
            for (const VTLModelObjectPtr& bound : manager->boundModelObjectsForCurrentDocument())
                if (const auto article = std::dynamic_pointer_cast<VTLArticle>(bound)) {
                    page = std::dynamic_pointer_cast<VTLPage>(article->firstChildOfClass(VTLPage::staticClass()));
                    break;
                }
    if (!page)
        return;
    m_expectedPageIdentifier = page->identifier();
    request(PageThumbnail, true, page, renderedImageSizeForOriginalImageSize(VTLPageSizeForPageType(page->pageType())));
}

void VTLImagePreviewView::request(State state, bool page, const VTLModelObjectPtr& object, const QSizeF& size)
{
    m_state = state;
    // The number travels with the callback. If request 7 is followed by request 8, the answer to 7
    // no longer matches m_requestSerial and is dropped in deliver().
    const quint64 serial = ++m_requestSerial;
    if (!m_thumbnailRequest)
        return;
    QPointer<VTLImagePreviewView> self(this);
    QThread* const home = thread();
    m_thumbnailRequest(page, object, size, [self, serial, home](const QImage& image) {
        // An answer on the view's own thread, such as one given before the call returns, is shown
        // directly without waiting for the event loop.
        if (QThread::currentThread() == home) {
            if (self)
                self->deliver(serial, image);
            return;
        }
        // A renderer's worker may finish after the program began to quit: the application is
        // not touched then.
        QCoreApplication* application = QCoreApplication::instance();
        if (!application || QCoreApplication::closingDown())
            return;
        // Queued on the application object, which outlives the view, so the call can be posted
        // without touching the view from a worker. Whether the view still exists is checked when
        // the call runs.
        QMetaObject::invokeMethod(application, [self, serial, image] {
            if (self)
                self->deliver(serial, image);
        }, Qt::QueuedConnection);
    });
}

// A picture ends the request, so a second one with the same serial is ignored. An empty image does
// not end it: the state stays, and a later picture for the same serial is still accepted.
void VTLImagePreviewView::deliver(quint64 serial, const QImage& image)
{
    // Only the picture of the latest request is shown; nothing arriving changes nothing.
    if (serial != m_requestSerial || image.isNull() || m_state == NoRequest)
        return;
    m_state = NoRequest;
    setImage(image);
}

// Refreshes the preview when the active page has been rendered anew. While a page request is still
// open the announcement is ignored, since that request will bring the picture and asking again
// could go round in circles.
void VTLImagePreviewView::thumbnailWasRendered(const QString& identifier)
{
    const std::shared_ptr<VTLDocument> document = m_document.lock();
    const VTLModelObjectPtr page = document ? document->activePage() : nullptr;
    if (m_contentType == CurrentPage && page && page->identifier() == identifier && m_state != PageThumbnail) {
        // The preview's own renderer may still hold the former picture; dropping it makes the next
        // request draw the page again.
        if (m_pageRenderer)
            m_pageRenderer->invalidateCacheItemWithIdentifier(identifier);
        showCurrentPage(true);
    }
}

// Gives the size in pixels to ask a renderer for: the original fitted into the view less border
// and margin, times the largest screen scale. An original of 400 by 600 in an area of 200 by 100
// fits at 66.67 by 100, which at scale 2 rounds up to 134 by 200. An empty or non-finite original,
// or a view with no room, gives an invalid size.
QSizeF VTLImagePreviewView::renderedImageSizeForOriginalImageSize(const QSizeF& size) const
{
    if (size.isEmpty() || !std::isfinite(size.width()) || !std::isfinite(size.height()))
        return {};
    const double inset = m_borderWidth + kImageMargin;
    const QSizeF area = QSizeF(width(), height()) - QSizeF(2 * inset, 2 * inset);
    if (area.width() <= 0 || area.height() <= 0)
        return {};
    double scale = 1;
    const QSizeF fitted = VTLGeometryScaleSizeToContainSizePreservingAspectRatio(&scale, size, area) * previewLargestScreenScale();
    return QSizeF(std::ceil(fitted.width()), std::ceil(fitted.height()));
}

void VTLImagePreviewView::setImage(const QImage& image)
{
    // Read before setHidden() below changes it, because it decides between the two fades: a
    // replaced picture blends over, a first one fades in. isHidden() tells whether the image view
    // itself was hidden, whatever the state of its parents.
    const bool wasHidden = m_imageView->isHidden();
    m_shownImage = image;
    if (!image.isNull()) {
        const double inset = m_borderWidth + kImageMargin;
        const QSizeF area = QSizeF(width(), height()) - QSizeF(2 * inset, 2 * inset);
        // From pixels to points: an image of 400 by 300 with a device pixel ratio of 2 takes up
        // 200 by 150.
        QSizeF size = image.size() / image.devicePixelRatio();
        if (area.width() > 0 && area.height() > 0)
            size = VTLGeometryScaleSizeToContainSizePreservingAspectRatio(nullptr, size, area);
        // The border goes around the fitted picture, so the frame grows by it on both sides. The
        // view's inset, set in setContentType(), keeps the picture clear of it.
        size += QSizeF(2 * m_borderWidth, 2 * m_borderWidth);
        QRectF frame(QPointF(), size);
        frame.moveCenter(QRectF(rect()).center());
        m_imageView->setGeometry(VTLGeometryIntegralRect(frame).toRect());
        if (!wasHidden)
            m_imageView->setNextImageUpdateContentsFadeDuration(kReplaceFadeSeconds);
    }
    m_imageView->setHidden(image.isNull());
    m_imageView->setImage(image);
    if (!image.isNull() && wasHidden) {
        // A picture after an empty preview fades in.
        auto* effect = new QGraphicsOpacityEffect(m_imageView);
        // The view takes ownership of the effect and deletes the one before it. A fade still
        // running from an earlier picture ends with that effect, as its animation is a child of
        // it.
        m_imageView->setGraphicsEffect(effect);
        auto* fadeIn = new QPropertyAnimation(effect, "opacity", effect);
        fadeIn->setObjectName(QStringLiteral("imagePreviewFadeIn"));
        fadeIn->setStartValue(0.0);
        fadeIn->setEndValue(1.0);
        fadeIn->setDuration(kAppearFadeMilliseconds);
        // The effect (and the animation, its child) goes after the animation has returned from
        // its own signal, and only while it is still the view's effect.
        QPointer<VTLSimpleCAImageView> view(m_imageView);
        QPointer<QGraphicsOpacityEffect> fading(effect);
        connect(fadeIn, &QPropertyAnimation::finished, m_imageView, [view, fading] {
            if (view && fading && view->graphicsEffect() == fading)
                view->setGraphicsEffect(nullptr);
        }, Qt::QueuedConnection);
        fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
    }
    update();
}

// Lays out the picture already shown for the new size and makes no new request, so after enlarging
// the view it is scaled up from its earlier rendering.
void VTLImagePreviewView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_shownImage.isNull())
        setImage(m_shownImage);
}

void VTLImagePreviewView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window moved to another screen may change its scale; the hairline follows it.
    if (QWindow* window = this->window()->windowHandle()) {
        // The native window may not exist before the widget is shown, so the connection is made
        // here. The former one is cut first, because a widget can be shown again or moved to
        // another window and would then react twice.
        disconnect(m_screenConnection);
        m_screenConnection = connect(window, &QWindow::screenChanged, this, [this] { updateViewLayerTreeAfterBackingPropertiesChange(); });
    }
    updateViewLayerTreeAfterBackingPropertiesChange();
}

void VTLImagePreviewView::updateViewLayerTreeAfterBackingPropertiesChange()
{
    const QWindow* window = this->window()->windowHandle();
    const double scale = window ? window->devicePixelRatio() : devicePixelRatioF();
    // One device pixel in points: 0.5 at a scale of 2. The bound of 1 limits the line to one point
    // and keeps the divisor away from zero.
    m_hairlineWidth = 1.0 / std::max(1.0, scale);
    update();
}

void VTLImagePreviewView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // Pages have a border width of 0 and get no line, nor does an empty preview.
    if (m_borderWidth <= 0 || m_imageView->isHidden())
        return;
    // A hairline of one device pixel around the framed image (the width is in points: a cosmetic
    // pen would take it as device pixels).
    QPainter painter(this);
    QPen pen(QColor(0, 0, 0, 51));
    pen.setWidthF(m_hairlineWidth);
    painter.setPen(pen);
    // The image view is a child and covers its own area, so the line has to run outside it. Moving
    // the rectangle out by half a point puts a line one point wide exactly on the ring around the
    // frame.
    painter.drawRect(QRectF(m_imageView->geometry()).adjusted(-0.5, -0.5, 0.5, 0.5));
}
