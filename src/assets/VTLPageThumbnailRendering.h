// Thumbnails of pages and of the other objects of the issue tree.
//
// - VTLDocumentStructureModelObjectRenderer: the renderer base for issue-tree objects (it serves
//   no class itself).
// - VTLPageThumbnailRenderer: a page as the editor's page HTML shows it, snapshotted by a render
//   helper (VTLThumbnailSnapshotPool.h) at the page's size fitted into the requested one; the
//   main thread only writes the page's HTML.
// - VTLDocumentStructureModelObjectThumbnailRenderingManager: a thumbnail manager for issue-tree
//   objects with a rendering size of its own; VTLPageThumbnailRenderingManager: the document's
//   manager (384 x 384, "pageMemoryCacheSize", "cache/page-rendering" of the working copy).
//
// VTLAssetsRegisterPageThumbnails() installs the look-up of content/VTLContentPageThumbnailRenderer.h:
// every document gets one page manager (made on first use, gone with the document), whose
// thumbnails keep that interface's contract (every finish block once, on the main thread).
#pragma once

#include "assets/VTLThumbnailRenderer.h"
#include "assets/VTLThumbnailRenderingManager.h"

#include <QSizeF>
#include <QVariantMap>

class VTLDocument;
class VTLPage;
struct VTLWebForeignContentPage;

class VTLDocumentStructureModelObjectRenderer : public VTLThumbnailRenderer
{
public:
    static VTLClassRef staticClass();
    // Null for an object that is not of the issue tree.
    static std::shared_ptr<VTLDocumentStructureModelObjectRenderer> create(const VTLModelObjectPtr& object);
    VTLModelObjectPtr structureModel() const { return sourceObject(); }

protected:
    VTLDocumentStructureModelObjectRenderer(VTLModelObjectPtr object, VTLClassRef cls);
};

// "pageLoaderWebViewZoom": the zoom handed to the offscreen page loader with the content attributes.
extern const QString kVTLHTMLPageLoaderWebViewZoomLevelAttributeKey;

class VTLPageThumbnailRenderer : public VTLDocumentStructureModelObjectRenderer
{
public:
    struct Geometry
    {
        QSize target;      // pixels of the snapshot
        double scale = 1;  // pixels per point of the page
    };

    static VTLClassRef staticClass();
    static std::shared_ptr<VTLPageThumbnailRenderer> create(const VTLModelObjectPtr& object);
    // From the moment the page's HTML is begun: its preparation, its HTML, a helper's time.
    static constexpr int kRenderingDeadlineMilliseconds = 45000;

    // The page's size fitted into `requested` (which is first bounded by the helper's largest side
    // and the image pipeline's pixel limit); an empty target for an empty page or request.
    static Geometry geometryForPageSize(const QSizeF& pageSize, const QSizeF& requested);
    // The content attributes a rendering at `scale` hands to the page loader: the zoom merged in
    // as a default when the page is enlarged.
    static QVariantMap contentAttributesForScale(const QVariantMap& attributes, double scale);

    // Starts the render helpers for the pages of `object`'s document (allowed to read its folders)
    // ahead of a burst of renderings, such as an export's thumbnails. Main thread.
    static void prepareHelpersForPagesOf(const VTLModelObjectPtr& object);

    bool highQualityRendering() const { return m_highQualityRendering; }
    void setHighQualityRendering(bool flag) { m_highQualityRendering = flag; }
    QVariantMap contentAttributes() const;
    void setContentAttributes(const QVariantMap& attributes);

    void renderAtSize(const QSizeF& size, VTLManagedDispatchQueue& queue, FinishBlock finish) override;
    using VTLThumbnailRenderer::renderAtSize;
    // Where the page goes once its HTML is written (main thread): a render helper unless given.
    // A source may answer from elsewhere (an export's pictures of earlier runs); it calls `finish`
    // once, on the main thread, and the rendering's deadline still holds.
    using SnapshotSource = std::function<void(const VTLWebForeignContentPage& page, FinishBlock finish)>;
    void renderAtSize(const QSizeF& size, SnapshotSource source, FinishBlock finish);
    // The render helpers' answer for a page written as above (main thread).
    static void snapshotWithHelper(const VTLWebForeignContentPage& page, FinishBlock finish);

private:
    explicit VTLPageThumbnailRenderer(VTLModelObjectPtr page);
    // Main thread: the page's HTML after its preparation, then the source's snapshot.
    void writeHTMLAndSnapshot(const QSizeF& size, const SnapshotSource& source, FinishBlock finish);
    bool m_highQualityRendering = false;
    mutable std::mutex m_attributesLock;
    QVariantMap m_contentAttributes;
};

class VTLDocumentStructureModelObjectThumbnailRenderingManager : public VTLThumbnailRenderingManager
{
public:
    VTLDocumentStructureModelObjectThumbnailRenderingManager();

    // The thumbnail under the object's identifier; nothing for a null object.
    void renderDocumentStructureModelObject(const VTLModelObjectPtr& object, FinishBlock finishBlock);
    void renderObject(const VTLModelObjectPtr& object, const QString& identifier, const QVariantMap& options,
                      RenderFinishBlock finishBlock) override;
};

class VTLPageThumbnailRenderingManager : public VTLDocumentStructureModelObjectThumbnailRenderingManager
{
public:
    static const QString kCacheFolderName;  // "cache/page-rendering"
    VTLPageThumbnailRenderingManager();
};

// The page manager of a document (made on first use; null without a document).
std::shared_ptr<VTLPageThumbnailRenderingManager> VTLPageThumbnailRenderingManagerForDocument(const std::shared_ptr<VTLDocument>& document);
// Installs the look-up of the content layer (once; start-up, main thread).
void VTLAssetsRegisterPageThumbnails();
