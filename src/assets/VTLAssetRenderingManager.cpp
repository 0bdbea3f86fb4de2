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

void VTLTextAssetRenderer::renderAtSize(const QSizeF& size, VTLManagedDispatchQueue&, FinishBlock finish)
{
    if (!finish)
        return;
    const auto self = std::static_pointer_cast<VTLTextAssetRenderer>(shared_from_this());
    // The main thread only takes what the HTML needs (the asset is the model's): the title, the
    // text and copies of the runs of the part shown. The HTML is written on a worker (many texts
    // at once, as an import makes them, would otherwise hold the main thread for long), and the
    // snapshot is a helper's, asked for on the main thread.
    VTLDispatchQueue::main().async([self, size, finish] {
        const auto text = std::dynamic_pointer_cast<VTLTextAsset>(self->asset());
        const QSizeF bounded = VTLThumbnailBoundedRenderingSize(size, kVTLForeignContentMaximumSide);
        const QString templatePath = VTLResourcePath(kVTLMiscHTMLTemplatesResourcesFolder + QStringLiteral("/text-asset-thumbnail.html"));
        if (!text || bounded.isEmpty()) {
            finish(QImage());
            return;
        }
        const QString content = text->textContent();
        const qint64 shown = std::min<qint64>(content.size(), VTLTextAsset::kHTMLRenderingDefaultMaxTextLength);
        VTLContentTextFormatListPtr runs;
        if (const VTLContentTextFormatListPtr list = text->textFormatList()) {
            VTLContentTextFormatList::FormatArray copies;
            for (const VTLContentTextFormatPtr& run : list->formatsMeeting(0, quint64(shown)))
                copies.append(run->copy());
            runs = VTLContentTextFormatList::create(copies);
        }
        const QString title = text->title();
        VTLManagedDispatchQueue::globalQueue().enqueueBlock([finish, content, runs, title, bounded, templatePath, shown](VTLManagedDispatchQueue&) {
            const QString html = QFileInfo::exists(templatePath)
                                     ? VTLTextAsset::HTMLStringByRenderingTextIntoHTMLTemplateAtURL(content, runs, title,
                                                                                                    QUrl::fromLocalFile(templatePath), shown)
                                     : QString();
            VTLDispatchQueue::main().async([finish, html, bounded, templatePath] {
                if (html.isNull()) {
                    finish(QImage());
                    return;
                }
                VTLWebForeignContentPage page;
                page.html = html.toUtf8();
                page.size = QSize(int(std::ceil(bounded.width())), int(std::ceil(bounded.height())));
                page.scale = std::min(bounded.width(), bounded.height()) / kViewportSide;
                page.baseURL = QUrl::fromLocalFile(templatePath);
                VTLThumbnailSnapshotPool::shared().render(page, [finish, target = page.size](const QImage& snapshot) {
                    if (snapshot.isNull()) {
                        finish(QImage());
                        return;
                    }
                    QImage bitmap = whiteBitmap(target);
                    QPainter painter(&bitmap);
                    painter.drawImage(QPointF(), snapshot);
                    painter.end();
                    finish(bitmap);
                });
            });
        });
    });
}

VTLClassRef VTLAnyAssetRenderer::staticClass()
{
    static const VTLClassRef cls = assetRendererClass<VTLAnyAssetRenderer>(QStringLiteral("VTLAnyAssetRenderer"), [] {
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
    painter.translate(0, bounds.height());
    painter.scale(1, -1);
    VTLCGDrawSubtleGrayGradientInCGContext(&painter, bounds);
    painter.restore();
    VTLCGDrawPlasticityGrainPatternInCGContext(&painter, bounds);
    const QString label = labelForAsset(asset().get());
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(std::max(1, int(std::ceil(bounds.width() * 0.1875))));
    const QFontMetricsF metrics(font);
    const QSizeF extent(metrics.horizontalAdvance(label), metrics.ascent() + metrics.leading());
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(0.5, 0.5, 0.5));
    // The text's baseline origin at half the free width and height (from the bottom).
    const double x = std::floor((bounds.width() - extent.width()) / 2);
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
    VTLAssetRenderersRegister();
    for (VTLClassRef cls : VTLObjCRunTimeGetSubclassesOfClass(VTLAssetRenderer::staticClass()))
        registerProviderClass(cls);
    // The sender is the removed asset, which the poster holds during the call.
    m_removalObserver = VTLNotificationCenter::defaultCenter().addObserver(
        VTLAssetCollectionDidRemoveAssetNotification, nullptr, [this](const VTLNotification& notification) {
            const auto* asset = static_cast<const VTLAsset*>(notification.object);
            if (!asset)
                return;
            invalidateCacheItemWithIdentifier(asset->identifier());
            std::lock_guard lock(m_stampsLock);
            m_textStamps.remove(asset->identifier());
        });
}

VTLAssetRenderingManager::~VTLAssetRenderingManager() = default;

void VTLAssetRenderingManager::renderAsset(const std::shared_ptr<VTLAsset>& asset, FinishBlock finishBlock)
{
    if (!asset)
        return;
    QVariantMap options;
    // A text's picture follows its content: a text changed since its picture was made (or not
    // rendered in this run, its file being of an unknown state) is rendered anew.
    if (const auto text = std::dynamic_pointer_cast<VTLTextAsset>(asset)) {
        const VTLTextAsset::FilesState state = text->filesState();
        const QPair<quint64, quint64> stamp(state.changes, state.listChanges);
        std::lock_guard lock(m_stampsLock);
        const auto found = m_textStamps.constFind(asset->identifier());
        if (found == m_textStamps.constEnd() || *found != stamp) {
            options.insert(kVTLThumbnailRenderingManagerOptionForceRenderingKey, true);
            m_textStamps.insert(asset->identifier(), stamp);
        }
    }
    fetchThumbnailForObject(asset, asset->identifier(), options, std::move(finishBlock));
}

void VTLAssetRenderingManager::renderObject(const VTLModelObjectPtr& object, const QString& identifier, const QVariantMap& options,
                                            RenderFinishBlock finishBlock)
{
    if (std::dynamic_pointer_cast<VTLAsset>(object))
        VTLThumbnailRenderingManager::renderObject(object, identifier, options, std::move(finishBlock));
}
