// The inspector's preview of what the selection is about ("viewElementImagePreview"): the image of
// the selected image box, the current image of a selected slideshow, the first page of a selected
// subarticle's article or, when none applies, the project's active page. It follows the project's
// inspector manager ("assignedAssetIdentifiers", "slideShowCurrentImageIdentifier",
// "associatedSubarticleIdentifier") and the document's "activePage", and asks thumbnail managers
// of its own for a picture at the shown size.
//
// Each request supersedes the earlier ones: a picture that arrives for an earlier request is
// dropped, whatever its order of arrival. The managers' disk caches live in one temporary folder
// of the preview, removed with the preview or when its document closes. Main thread; pictures may
// arrive on any thread.
#pragma once

#include <QImage>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <memory>

class QTemporaryDir;
class VTLAssetRenderingManager;
class VTLDocument;
class VTLInspectorManager;
class VTLModelObject;
class VTLPageThumbnailRenderingManager;
class VTLSimpleCAImageView;
class VTLThumbnailRenderingManager;

class VTLImagePreviewView : public QWidget
{
    Q_OBJECT
public:
    enum State { NoRequest = 0, AssetThumbnail = 1, SubarticleThumbnail = 2, PageThumbnail = 3 };
    enum ContentType { Nothing = -1, AssignedImage = 0, SlideshowImage = 1, SubarticlePage = 2, CurrentPage = 3 };
    static constexpr quint64 kMemoryCacheBytes = 16 * 1024 * 1024;
    static constexpr double kImageMargin = 17;
    static constexpr double kImageBorderWidth = 6;
    static constexpr double kReplaceFadeSeconds = 0.25;
    static constexpr int kAppearFadeMilliseconds = 150;

    // Asks for a thumbnail of the object (a page when `page`, else an image asset) at a size in
    // pixels; `finish` runs once with the picture (null when none), on any thread.
    using ThumbnailRequest = std::function<void(bool page, const std::shared_ptr<VTLModelObject>& object, const QSizeF& size,
                                                std::function<void(const QImage&)> finish)>;

    explicit VTLImagePreviewView(const std::shared_ptr<VTLInspectorManager>& manager, QWidget* parent = nullptr);
    ~VTLImagePreviewView() override;

    std::shared_ptr<VTLDocument> document() const;
    VTLSimpleCAImageView* imageView() const { return m_imageView; }
    State state() const { return m_state; }
    ContentType contentType() const { return m_contentType; }
    double borderWidth() const { return m_borderWidth; }
    // The folder holding the two disk caches (empty once it is removed).
    QString cacheFolder() const;
    // Replaces where thumbnails come from (the preview's own managers by default).
    void setThumbnailRequest(ThumbnailRequest request);

    // Shows an image (null: none), fitted into the preview with its border.
    void setImage(const QImage& image);
    // The pixel size a source of this size is requested in.
    QSizeF renderedImageSizeForOriginalImageSize(const QSizeF& size) const;
    // Decides again what to show (run on every observed change).
    void handleImageSourceUpdate();
    // The window moved to a screen of another scale: the border stays one device pixel wide.
    void updateViewLayerTreeAfterBackingPropertiesChange();
    double borderHairlineWidth() const { return m_hairlineWidth; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void beginObserving();
    void stopObserving();
    void setContentType(ContentType type);
    void showAsset(const QStringList& identifiers);
    void showSubarticle(const QString& identifier);
    void showCurrentPage(bool crossfade);
    void request(State state, bool page, const std::shared_ptr<VTLModelObject>& object, const QSizeF& size);
    void deliver(quint64 serial, const QImage& image);
    void thumbnailWasRendered(const QString& identifier);
    void documentWillClose();
    void dropCaches();
    std::shared_ptr<VTLThumbnailRenderingManager> pageRenderer();
    std::shared_ptr<VTLThumbnailRenderingManager> assetRenderer();
    template <class Manager>
    std::shared_ptr<VTLThumbnailRenderingManager> cachingRenderer(std::shared_ptr<Manager>& renderer, const QString& subfolder);

    std::weak_ptr<VTLInspectorManager> m_manager;
    std::weak_ptr<VTLDocument> m_document;
    VTLSimpleCAImageView* m_imageView = nullptr;
    State m_state = NoRequest;
    ContentType m_contentType = Nothing;
    double m_borderWidth = 0;
    double m_hairlineWidth = 1;
    QMetaObject::Connection m_screenConnection;
    quint64 m_requestSerial = 0;
    QString m_expectedPageIdentifier;
    QImage m_shownImage;
    std::unique_ptr<QTemporaryDir> m_cacheFolder;
    std::shared_ptr<VTLPageThumbnailRenderingManager> m_pageRenderer;
    std::shared_ptr<VTLAssetRenderingManager> m_assetRenderer;
    ThumbnailRequest m_thumbnailRequest;
    struct Observations;
    std::unique_ptr<Observations> m_observations;
};
