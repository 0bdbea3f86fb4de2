// VTLContentImageBox: the box that shows one image asset through a stored viewport, so the image can
// be cropped, panned and zoomed inside the box without touching the asset.
//
// Viewports are standardised: rectangles in unit coordinates of the whole image, origin at the
// upper-left corner ((0, 0, 1, 1) is the whole image). The inline viewport is the part the frame
// shows, stretched to the frame; "scale" is box points per original-image pixel along the
// viewport's dominant side. Assigning an asset resets both to the centred crop that covers the
// frame (unless "keepBoxState"); resizing keeps the viewport and recomputes the scale; during mask
// editing a resize moves the frame over the image instead (the viewport follows the frame).
// Divisions by a zero image, frame or viewport side keep the previous values: nothing non-finite
// is stored.
//
// Stored: "scale", the two viewports as rectangle strings ("{{x, y}, {w, h}}"), the fullscreen
// switch, opacity ("%.2f" text), background colour, the pinch-zoom switch and "imageCaptionsVisible".
// The caption text box (content/VTLContentImageCaption.h) is the first child and the box's
// secondary box, so the pasteboard writes the pair once, as the image box.
//
// Six per-image providers (viewport, fullscreen viewport, working and original size and URL) take
// an asset identifier, which this class ignores; a box with several images overrides them and
// everything derived (background geometry, scale) then works per image.
//
// DOM (VTLContentImageBoxDOM.cpp): an inner container "<id>-image" that draws the working image as
// its CSS background, cropped by the viewport; live updates keep it in step key by key.
//
// Main thread only.
#pragma once

#include "model/VTLInspectorKeys.h"
#include "content/VTLContentAssetLibrary.h"
#include "content/VTLContentBox.h"

#include <QImage>
#include <QSizeF>
#include <QUrl>

extern const QString kVTLContentImageBoxScaleKey;                          // "scale"
extern const QString kVTLContentImageBoxMaskEditingEnabledKey;             // "maskEditingEnabled"
extern const QString kVTLContentImageBoxMaskEditingLayerKey;               // "maskEditingLayer"
// Editor DOM.
extern const QString kVTLContentImageDefaultAssetAttribute;     // "data-vtl-empty-image"
extern const QString kVTLContentImageBoxIdentifierSuffix;       // "-image"
extern const QString kVTLContentImageExportedCSSClassName;      // "VTLImage"
// Release markup of the export (VTLContentImageBoxExport.cpp).
extern const QString kVTLContentImageBoxReleaseCSSClassName;    // "velk_imageBox"
extern const QString kVTLContentImageBoxPinchableCSSClassName;  // "pinchable"
extern const QString kVTLContentImageBoxEmptyCSSClassName;      // "VTLEmpty"
extern const QString kVTLContentImageBoxShouldUseNewStyleViewportAnnotationsKey;  // "images-use-new-style-viewports"

// The inspector's view elements the image-like boxes share: a row of the checkbox table, the rows
// "Pinchable", "Allow Fullscreen" (enabled by pinch zoom) and "Show Captions", and the fill and
// stroke pop-up buttons.
QVariantMap VTLContentImageBoxCheckboxRow(const QString& label, const QString& binding);
QVariantList VTLContentImageBoxCheckboxRows();
VTLInspectorViewElementList VTLContentImageBoxFillAndStrokeViewElements();

class VTLImageExtractionSource;

class VTLContentImageBox : public VTLContentBox
{
public:
    using Ptr = std::shared_ptr<VTLContentImageBox>;

    static const VTLKeyValueClass& staticClass();
    explicit VTLContentImageBox(const VTLKeyValueClass& cls = staticClass());
    ~VTLContentImageBox() override;

    QString readableClassName() const override { return QStringLiteral("Image Box"); }
    VTLKeyValueObjectPtr initWithStorageDictionary(const VTLStoredValue* dictionary) override;
    bool automaticallyCreatesChildrenStore() const override { return true; }
    void modelObjectWillBeDeleted() override;
    void modelObjectHasBeenRestored() override;

    // ---- images ----
    // The first assigned asset that resolves; nullptr when none. A box with several images answers
    // the one it shows.
    virtual VTLModelObjectPtr imageAsset() const;
    bool hasValidImageAsset() const;
    QUrl workingImageURL() const { return workingImageURLForAssetIdentifier(imageAssetIdentifier()); }
    QUrl originalImageURL() const { return originalImageURLForAssetIdentifier(imageAssetIdentifier()); }
    QSizeF workingImageSize() const { return workingImageSizeForAssetIdentifier(imageAssetIdentifier()); }
    QSizeF originalImageSize() const { return originalImageSizeForAssetIdentifier(imageAssetIdentifier()); }

    // The per-image providers (the identifier is ignored here).
    virtual QRectF viewportForAssetIdentifier(const QString& identifier) const;
    virtual QRectF fullscreenViewportForAssetIdentifier(const QString& identifier) const;
    virtual QSizeF workingImageSizeForAssetIdentifier(const QString& identifier) const;
    virtual QSizeF originalImageSizeForAssetIdentifier(const QString& identifier) const;
    virtual QUrl workingImageURLForAssetIdentifier(const QString& identifier) const;
    virtual QUrl originalImageURLForAssetIdentifier(const QString& identifier) const;

    // ---- viewports, scale and fullscreen settings ----
    QRectF viewport() const;  // the zero rectangle when unset
    // Stored by key-value coding (recorded and announced); a rectangle that is not finite is ignored.
    void setViewport(const QRectF& viewport);
    QRectF standardizedViewport() const { return viewport(); }
    QRectF fullscreenViewport() const;
    void setFullscreenViewportForCurrentBoxViewport(const QRectF& viewport);
    double scale() const;
    bool hasFullscreen() const;
    QString fullscreenBackgroundColor() const;
    double fullscreenImageOpacity() const;
    QPointF fullscreenOffset() const;

    // -1 when no scale can be given (no image, an empty viewport).
    double computeScaleForViewport(const QRectF& viewport) const;
    // The cover viewports and the scale for the asset in the current frame and page; a null pointer
    // skips that output. The scale is -1 when it cannot be given; a viewport that cannot be given
    // (zero image, frame or page side) is the current one.
    void getDefaultViewportForCurrentBoxState(QRectF* inlineViewport, QRectF* fullscreenViewport, double* scale,
                                              const VTLModelObjectPtr& asset) const;
    // Sets the inline viewport, the fullscreen viewport and the scale of the asset, in this order.
    void resetImageAssetSpecificDataForAsset(const VTLModelObjectPtr& asset);

    // ---- background geometry of the working image in the frame (points, box coordinates) ----
    QSizeF backgroundSizeForCurrentViewportAndFrame() const
    {
        return backgroundSizeForCurrentViewportAndFrameForAssetIdentifier(imageAssetIdentifier());
    }
    QPointF backgroundOriginForCurrentViewportAndFrame() const
    {
        return backgroundOriginForCurrentViewportAndFrameForAssetIdentifier(imageAssetIdentifier());
    }
    QRectF backgroundVisibleRectInViewport() const { return backgroundVisibleRectInViewportForAssetIdentifier(imageAssetIdentifier()); }
    QSizeF backgroundSizeForCurrentViewportAndFrameForAssetIdentifier(const QString& identifier) const;
    QPointF backgroundOriginForCurrentViewportAndFrameForAssetIdentifier(const QString& identifier) const;
    QRectF backgroundVisibleRectInViewportForAssetIdentifier(const QString& identifier) const;
    // Working-image pixels per point.
    QSizeF backgroundSizeScaleForCurrentViewportAndFrameForAssetIdentifier(const QString& identifier) const;
    QPointF absoluteImageOrigin() const { return backgroundOriginForCurrentViewportAndFrame(); }
    QRectF absoluteImageRect() const { return QRectF(absoluteImageOrigin(), backgroundSizeForCurrentViewportAndFrame()); }

    // ---- mask editing (a transient state of an open editor; never stored) ----
    bool maskEditingEnabled() const { return m_maskEditingEnabled; }
    virtual void setMaskEditingEnabled(bool enabled);
    virtual void updateMaskEditingInternals();
    // The inline viewport that keeps the image where it was on the page while the frame changes.
    QRectF computeViewport() const;
    // While mask editing: the viewport follows the frame; otherwise the scale follows it.
    void setFrame(const QRectF& frame) override;

    // ---- assets ----
    QStringList acceptedAssetClasses() const override { return {QStringLiteral("VTLImageAsset")}; }
    using VTLContentElement::assignAsset;
    void assignAsset(const VTLModelObjectPtr& asset, qint64 index, const QVariantMap& options) override;
    using VTLContentElement::unassignAsset;
    void unassignAsset(const VTLModelObjectPtr& asset, bool notify) override;
    void contentElementDidMoveToContainerProvider(const VTLModelObjectPtr& provider) override;

    // ---- caption ----
    std::shared_ptr<VTLContentBox> captionBox() const { return m_captionBox; }
    void setCaptionBox(const std::shared_ptr<VTLContentBox>& caption) { m_captionBox = caption; }
    // The caption frame: the box's x and width, 10 points (plus an indicator's height) under it, 45 high.
    QRectF captionPlacementFrame() const;
    bool hasSecondaryBox() const override { return true; }
    bool isSecondaryBox() const override { return false; }
    VTLModelObjectPtr secondaryBox() const override { return m_captionBox; }
    bool shouldDisplaySelectionSecondaryBox() const override;
    // Shows or hides the caption; a caption shown for the first time is placed under the box.
    void applyCaptionVisibility(bool visible);

    // ---- values ----
    // Switching pinch zoom off also switches fullscreen off.
    void setValue(const QString& key, const QVariant& value) override;
    QString vtlSelectionHostedModelLayerClassForInitialSelection() const override
    {
        return QStringLiteral("VTLEditingImageSelectionHostLayer");
    }

    // ---- DOM (VTLContentImageBoxDOM.cpp) ----
    QString containerIdentifier() const override;
    QList<VTLDOMNode> contentNodesForDocument(const VTLDOMDocument& document, const VTLDOMElement& containerNode,
                                              const QVariantMap& attributes) override;
    QList<VTLCSSRuleRef> contentCssRulesForDocument(const VTLDOMDocument& document, const QVariantMap& attributes) override;
    void updateEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo) override;
    void updatePassiveBoxesEditingWebView(VTLWebView* webView, const QString& keyPath, const QVariantMap& userInfo) override;
    // The background declarations of the working image; empty without a real image.
    QString backgroundDeclarations() const;

    // ---- export (VTLContentImageBoxExport.cpp) ----
    // Geometry of the exported image; every rectangle is finite (zero where a side is missing).
    QRectF fullscreenViewportInCurrentBoxViewport() const;
    QRectF fullscreenViewportInCurrentBoxViewportForAssetIdentifier(const QString& identifier) const;
    QRectF viewportWithinUnionOfFullscreenAndInlineViewports() const;
    QRectF viewportWithinUnionOfFullscreenAndInlineViewportsForAssetIdentifier(const QString& identifier) const;
    QRectF fullscreenCutOff() const;
    QRectF fullscreenCutOffForAssetIdentifier(const QString& identifier) const;
    // The page-sized window starting at the viewport's origin (image pixels), its size clipped to the image.
    static QRectF pixelsViewport(const QRectF& viewport, const QSizeF& imageSize, const QSizeF& pageSize);
    QRectF cssBackgroundRectForExport() const;
    QRectF cssBackgroundRectForExportForAssetIdentifier(const QString& identifier) const;
    // Fullscreen as the export writes it: switched on and a fullscreen viewport with area.
    bool exportsFullscreenForAssetIdentifier(const QString& identifier) const;

    // Renderers (any thread: they read stored values and the image file); a null image when the
    // file cannot be read. `source`, when given, is the original's (graphics/VTLImageScaling.h):
    // several renderings of one original then decode it once.
    QImage generateImageWithScale(double scale, const QRectF& viewport, const QRectF& visibleFrameRect,
                                  const QUrl& originalImageURL, VTLImageExtractionSource* source = nullptr) const;
    QImage generateExtendedImageWithScale(double scale, const QRectF& viewport, const QRectF& fullscreenCutOff,
                                          const QUrl& originalImageURL, VTLImageExtractionSource* source = nullptr) const;
    QImage generateFullscreenImageWithScale(double scale, const QSizeF& size, const QRectF& fullscreenViewport,
                                            const QUrl& originalImageURL, VTLImageExtractionSource* source = nullptr) const;
    QImage generateImageWithOriginalSize() const;

    // "jpg" or "png".
    QString pathExtensionForExportedImage() const { return pathExtensionForExportedImageForAssetIdentifier(imageAssetIdentifier()); }
    QString pathExtensionForExportedImageForAssetIdentifier(const QString& identifier) const;
    // "<images folder>/<page identifier>/<prefix><asset slot's DOM identifier>.<extension>".
    QString exportSubPathForImageAsset(const VTLModelObjectPtr& asset, const QVariantMap& attributes, const QString& prefix) const;
    // The same with the slot's identifier known (uniqueIdentifiersForAssignedAssets()).
    QString exportSubPathForImageAsset(const VTLModelObjectPtr& asset, const QString& uniqueIdentifier, const QVariantMap& attributes,
                                       const QString& prefix) const;

    QStringList extraCssClassesForReleaseWithAttributes(const QVariantMap& attributes) const override;
    QList<QPair<QString, QString>> extraHtmlAttributesForReleaseWithAttributes(const QVariantMap& attributes) const override;
    // The release rule "div#<id>" with the exported image as its background.
    QList<VTLCSSRuleRef> releaseCssRulesWithAttributes(const QVariantMap& attributes) const;

protected:
    QString imageAssetIdentifier() const;
    // The first assigned asset resolves and is not the library's placeholder.
    bool showsRealImage() const;
    // The image facts of the image asset; nullptr without one.
    const VTLContentImageAsset* imageFacts() const;
    // The release export marks the box's element with the image class and adds no content; the
    // editing page gets an inner container (made with the page's boxes, in one call) and the
    // box's element the editor's type `typeValue`. Null where no content node is added.
    VTLDOMElement imageContainerForDocument(const VTLDOMDocument& document, const VTLDOMElement& containerNode,
                                            const QVariantMap& attributes, const char* typeValue) const;

private:
    void updateCanEditMaskState();
    QRectF computeReferenceFrameForMaskEditing() const;
    // The caption of a box read from a file, or a new one (see the .cpp).
    void adoptOrMakeCaption();

    std::shared_ptr<VTLContentBox> m_captionBox;
    bool m_maskEditingEnabled = false;
    QRectF m_maskEditingInitialFrame;
    QRectF m_maskEditingInitialViewport;
};
