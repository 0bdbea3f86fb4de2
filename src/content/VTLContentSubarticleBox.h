// VTLContentSubarticleBox: a box on a page that opens a subarticle (an article whose parent is a
// page). In the editor it shows a picture of the subarticle's first page, rendered by the
// document's page thumbnail renderer (content/VTLContentPageThumbnailRenderer.h) and rendered
// again whenever that page's elements change, the box moves into a container, it is linked to
// another subarticle or its size changes. In release output it carries the poster and the URLs
// the export made for the subarticle, for the reader runtime. It holds no assets: the picture is
// the file at "previewImagePath", shown through the image box's viewport and background geometry.
//
// Preview requests: every request opens one content-preparation task on the page that holds the
// box and its own finish block closes that task, once, also when rendering fails; so export and
// thumbnails that wait for the page never wait for a notification that does not come. The
// thumbnail-saved notification only brings the file's path, which is set on the main thread.
//
// DOM (VTLContentSubarticleBoxDOM.cpp): like the image box, an inner container "<id>-image" that
// draws the preview as its background; "data-vtl-empty-image" while the first page shows nothing.
//
// Main thread, except that the notifications may arrive on any thread (handed to the main queue).
#pragma once

#include "model/VTLInspectorKeys.h"
#include "content/VTLContentImageBox.h"
#include "platform/VTLNotificationCenter.h"

#include <QSizeF>
#include <atomic>

class VTLArticle;
class VTLPage;

extern const QString kVTLContentSubarticleBoxPreviewImagePathKey;            // "previewImagePath"
// Release entries the export supplies (under "VTLSubarticles", keyed by the subarticle's DOM identifier).
extern const QString kVTLHTMLExporterSubarticlesKey;                         // "VTLSubarticles"
extern const QString kVTLHTMLExporterSubarticlePosterURLKey;                 // "VTLSubarticlePosterURL"
extern const QString kVTLHTMLExporterSubarticleFullscreenViewportsKey;       // "VTLSubarticleFullscreenViewports"
extern const QString kVTLHTMLExporterSubarticleURLsKey;                      // "VTLSubarticleURLs"
extern const QString kVTLHTMLExporterSubarticleFullscreenURLsKey;            // "VTLSubarticleFullscreenURLs"

class VTLContentSubarticleBox : public VTLContentImageBox
{
public:
    using Ptr = std::shared_ptr<VTLContentSubarticleBox>;

    static const VTLKeyValueClass& staticClass();
    explicit VTLContentSubarticleBox(const VTLKeyValueClass& cls = staticClass());
    ~VTLContentSubarticleBox() override;

    QString readableClassName() const override { return QStringLiteral("Subarticle Box"); }
    VTLKeyValueObjectPtr initWithStorageDictionary(const VTLStoredValue* dictionary) override;

    // ---- the subarticle ----
    // Resolved through the model manager of the document of the box's container while not cached.
    std::shared_ptr<VTLArticle> associatedSubarticle() const;
    // Caches it, stores its identifier (by key-value coding) and refreshes the preview.
    void setAssociatedSubarticle(const std::shared_ptr<VTLArticle>& article);

    // ---- the preview ----
    QString previewImagePath() const { return value(kVTLContentSubarticleBoxPreviewImagePathKey).toString(); }
    // By key-value coding; the scale then follows the new picture.
    void setPreviewImagePath(const QString& path) { setValue(kVTLContentSubarticleBoxPreviewImagePathKey, path); }
    // "_subarticle-<box>-<first page>", or just the box's identifier without a first page.
    QString cacheIdentifier() const;
    // "__kSubarticleBoxImage-<box>".
    QString collationIdentifier() const;
    // YES when the first page emits nothing, or there is no subarticle or first page.
    bool showsEmptyBoxIcon() const;
    // Asks for a new picture of the first page (nothing without a renderer or a first page of
    // positive size). On the main thread, waiting for it when called elsewhere.
    void requestPreviewRendering();

    // ---- image box overrides: the preview is the only image ----
    QSizeF workingImageSizeForAssetIdentifier(const QString& identifier) const override;
    QSizeF originalImageSizeForAssetIdentifier(const QString& identifier) const override;
    QUrl workingImageURLForAssetIdentifier(const QString& identifier) const override;
    QUrl originalImageURLForAssetIdentifier(const QString& identifier) const override;
    // The stored viewport, or the whole picture while none is stored.
    QRectF viewportForAssetIdentifier(const QString& identifier) const override;
    QStringList acceptedAssetClasses() const override { return {}; }
    bool automaticallyAssignsDefaultAssetAfterAssetRemovalWhenEmptyWithNotify(bool) const override { return false; }
    void setFrame(const QRectF& frame) override;
    void setValue(const QString& key, const QVariant& value) override;
    void contentElementDidMoveToContainerProvider(const VTLModelObjectPtr& provider) override;

    // ---- pasting ----
    void prepareForPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                        const VTLModelDocumentContextPtr& document) override;
    void finishPastingIntoContainer(const VTLModelObjectPtr& container, const VTLModelObjectPtr& topLevel,
                                    const VTLModelDocumentContextPtr& document) override;

    // ---- DOM (VTLContentSubarticleBoxDOM.cpp) ----
    QList<VTLDOMNode> contentNodesForDocument(const VTLDOMDocument& document, const VTLDOMElement& containerNode,
                                              const QVariantMap& attributes) override;
    QList<VTLCSSRuleRef> contentCssRulesForDocument(const VTLDOMDocument& document, const QVariantMap& attributes) override;
    QStringList extraCssClassesForReleaseWithAttributes(const QVariantMap& attributes) const override;
    QList<QPair<QString, QString>> extraHtmlAttributesForReleaseWithAttributes(const QVariantMap& attributes) const override;
    void updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo) override;

private:
    void setup();
    // Needs the box's shared owner, so it runs from the initialisation, not the constructor.
    void startObserving();
    void refreshPreview();
    std::shared_ptr<VTLPage> firstPageOfSubarticle() const;
    // The export's entry for the subarticle; empty without one.
    QVariantMap releaseEntry(const QVariantMap& attributes) const;
    void thumbnailWasSaved(const VTLNotification& notification);
    void pageElementsDidChange(const VTLNotification& notification);

    mutable std::weak_ptr<VTLArticle> m_associatedSubarticle;
    mutable QSizeF m_previewImageSize;
    mutable bool m_previewImageSizeMeasured = false;
    std::atomic_flag m_setupDone = ATOMIC_FLAG_INIT;
    bool m_observing = false;
    QString m_pastedSubarticleIdentifier;
    VTLObserverToken m_pageElementsObserver;
    VTLObserverToken m_thumbnailObserver;
};
