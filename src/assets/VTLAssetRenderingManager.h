// Thumbnails of assets: VTLAssetRenderingManager (the asset collection's `assetRenderingManager`,
// cache folder "cache/asset-rendering" of the working copy, size preference
// "assetsThumbnailMemoryCacheSize") and its renderers, one chosen per asset by its exact class:
//
// - VTLImageAssetRenderer: the working image fitted into the size, on white.
// - VTLTextAssetRenderer: the text in the template "MiscTemplates/text-asset-thumbnail.html",
//   snapshotted by a render helper (VTLThumbnailSnapshotPool.h); the main thread only writes the HTML.
// - VTLAnyAssetRenderer: every asset class; a grey placeholder with the kind's name.
// - VTLFontAssetRenderer (VTLFontAssetRenderer.h): the font's full name set in the font.
//
// A removed asset's thumbnail is forgotten in memory and on disk; a text asset whose text or
// formats changed since its thumbnail was made is rendered anew.
#pragma once

#include "assets/VTLThumbnailRenderer.h"
#include "assets/VTLThumbnailRenderingManager.h"
#include "platform/VTLNotificationCenter.h"

#include <QHash>
#include <QPair>

class VTLAsset;

class VTLAssetRenderingManager : public VTLThumbnailRenderingManager
{
public:
    static const QString kCacheFolderName;  // "cache/asset-rendering"
    static constexpr double kDefaultRenderingSide = 384;

    VTLAssetRenderingManager();
    ~VTLAssetRenderingManager() override;

    // Nothing for a null asset; otherwise the thumbnail under the asset's identifier.
    void renderAsset(const std::shared_ptr<VTLAsset>& asset, FinishBlock finishBlock);
    void renderObject(const VTLModelObjectPtr& object, const QString& identifier, const QVariantMap& options,
                      RenderFinishBlock finishBlock) override;

private:
    VTLObserverToken m_removalObserver;
    std::mutex m_stampsLock;
    QHash<QString, QPair<quint64, quint64>> m_textStamps;  // text assets: the content state last rendered
};

class VTLAssetRenderer : public VTLThumbnailRenderer
{
public:
    static VTLClassRef staticClass();
    // Made by the provider registry (see VTLThumbnailRendererRegisterClass).
    VTLAssetRenderer(VTLModelObjectPtr asset, VTLClassRef cls);
    std::shared_ptr<VTLAsset> asset() const;

protected:
    // A white bitmap of ceil(size) pixels.
    static QImage whiteBitmap(const QSizeF& size);
};

class VTLImageAssetRenderer : public VTLAssetRenderer
{
public:
    static VTLClassRef staticClass();
    QImage renderAtSize(const QSizeF& size) override;
    using VTLAssetRenderer::renderAtSize;
    using VTLAssetRenderer::VTLAssetRenderer;
};

class VTLTextAssetRenderer : public VTLAssetRenderer
{
public:
    static VTLClassRef staticClass();
    static constexpr double kViewportSide = 600;
    void renderAtSize(const QSizeF& size, VTLManagedDispatchQueue& queue, FinishBlock finish) override;
    using VTLAssetRenderer::renderAtSize;
    using VTLAssetRenderer::VTLAssetRenderer;
};

class VTLAnyAssetRenderer : public VTLAssetRenderer
{
public:
    static VTLClassRef staticClass();
    // The kind's name: the class name without "Asset" and the prefix "VTL"; "<unknown>" without an asset.
    static QString labelForAsset(const VTLAsset* asset);
    QImage renderAtSize(const QSizeF& size) override;
    using VTLAssetRenderer::renderAtSize;
    using VTLAssetRenderer::VTLAssetRenderer;
};

// Makes the renderer classes of this folder known (done by the managers themselves).
void VTLAssetRenderersRegister();
