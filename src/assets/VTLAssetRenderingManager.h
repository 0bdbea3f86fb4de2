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
// A removed asset's thumbnail is forgotten in memory and on disk. A text's thumbnail is stamped
// with a digest of the HTML it shows: a text unchanged since its picture was made is served from
// memory or disk, also in a later run, and a changed one is rendered anew.
#pragma once

#include "assets/VTLThumbnailRenderer.h"
#include "assets/VTLThumbnailRenderingManager.h"
#include "platform/VTLNotificationCenter.h"

#include <QHash>
#include <QPair>

class VTLAsset;
class VTLContentTextFormatList;
class VTLTextAsset;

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
    void renderTextAsset(const std::shared_ptr<VTLTextAsset>& text, FinishBlock finishBlock);

    struct TextStamp
    {
        QPair<quint64, quint64> state;  // the text's files state the digest was taken of
        QString digest;                 // empty while it is being taken
    };
    VTLObserverToken m_removalObserver;
    std::mutex m_stampsLock;
    QHash<QString, TextStamp> m_textStamps;  // text assets, by identifier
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

    // The steps of a rendering, for the manager that stamps its pictures with the HTML's digest.
    // What the HTML needs, taken on the main thread (the asset is the model's): the title, the
    // text and copies of the runs of the part shown.
    struct Source
    {
        QString title;
        QString content;
        std::shared_ptr<VTLContentTextFormatList> runs;
        qint64 shown = 0;
    };
    static Source takeSource(const VTLTextAsset& text);
    // The HTML of the thumbnail template filled with the source (any thread); null without the template.
    static QString HTMLForSource(const Source& source);
    // The snapshot of the HTML by a render helper over white (main thread); null without one.
    static void snapshotHTML(const QString& html, const QSizeF& size, FinishBlock finish);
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
