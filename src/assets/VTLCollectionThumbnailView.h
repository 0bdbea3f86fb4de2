// VTLCollectionThumbnailView: one thumbnail of a grid item drawn in layers: the image fitted, on a
// white mat with an optional thin border, rounded corners and a drop shadow that grows when the
// item is selected; a new image fades in. The grid items configure it (asset, template and
// slideshow items) and pass selection and images to it.
//
// Layers: the view's hosting layer, the content layer (the white mat, the shadow and the fade) and
// the image layer inside it. Layer coordinates grow upwards; "top" alignment puts the thumbnail at
// the hosting layer's maximum y. Implicit layer animations are off; only the fade (0.25 s) and
// the selection change (0.25 s) animate. Main thread.
#pragma once

#include "platform/VTLLayerHostWidget.h"

#include <QColor>
#include <QImage>

class VTLCollectionThumbnailView : public VTLLayerHostWidget
{
    Q_OBJECT
public:
    static constexpr double kFadeDuration = 0.25;
    static const QString kFadeAnimationName;  // "fadeThumbAnim"

    // The thumbnail's layout within a bounds rectangle (layer coordinates).
    struct Geometry
    {
        double borderWidth = 0;  // the mat around the image
        QSizeF imageSize;        // F: the image fitted into the inset bounds, less the mat
        QSizeF contentSize;      // M: the image and its mat, integral
        QSizeF imageLayerSize;   // the image's size rounded up
    };
    // Empty sizes for an empty image.
    static Geometry geometryForImageSize(const QSizeF& imagePixels, const QRectF& bounds, double inset, double borderWidthWidthRatio);

    explicit VTLCollectionThumbnailView(QWidget* parent = nullptr);
    ~VTLCollectionThumbnailView() override;

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool alignImageToTop() const { return m_alignImageToTop; }
    void setAlignImageToTop(bool flag);
    bool alignImageToRight() const { return m_alignImageToRight; }
    void setAlignImageToRight(bool flag);
    bool hasBorderFrame() const { return m_hasBorderFrame; }
    void setHasBorderFrame(bool flag);
    bool usesFixedShadowSize() const { return m_usesFixedShadowSize; }
    void setUsesFixedShadowSize(bool flag);
    bool fillContentLayer() const { return m_fillContentLayer; }
    void setFillContentLayer(bool flag);
    double borderWidthWidthRatio() const { return m_borderWidthWidthRatio; }
    void setBorderWidthWidthRatio(double ratio);
    double borderRadiusWidthRatio() const { return m_borderRadiusWidthRatio; }
    void setBorderRadiusWidthRatio(double ratio);
    QColor shadowColor() const { return m_shadowColor; }
    void setShadowColor(const QColor& color);
    QColor highlightedShadowColor() const { return m_highlightedShadowColor; }
    void setHighlightedShadowColor(const QColor& color);
    double shadowOpacity() const { return m_shadowOpacity; }
    void setShadowOpacity(double opacity);
    double highlightedShadowOpacity() const { return m_highlightedShadowOpacity; }
    void setHighlightedShadowOpacity(double opacity);
    QPointF shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(const QPointF& offset);
    QPointF highlightedShadowOffset() const { return m_highlightedShadowOffset; }
    void setHighlightedShadowOffset(const QPointF& offset);
    double fixedShadowSize() const { return m_fixedShadowSize; }
    void setFixedShadowSize(double size);
    double highlightedFixedShadowSize() const { return m_highlightedFixedShadowSize; }
    void setHighlightedFixedShadowSize(double size);
    double shadowRadiusWidthRatio() const { return m_shadowRadiusWidthRatio; }
    void setShadowRadiusWidthRatio(double ratio);
    double shadowRadiusSelectedMultiplier() const { return m_shadowRadiusSelectedMultiplier; }
    void setShadowRadiusSelectedMultiplier(double multiplier);
    double imageLayerInset() const { return m_imageLayerInset; }
    void setImageLayerInset(double inset);
    QPointF imageLayerCenterOffset() const { return m_imageLayerCenterOffset; }
    void setImageLayerCenterOffset(const QPointF& offset);

    QImage thumbnailImage() const { return m_thumbnailImage; }
    void setThumbnailImage(const QImage& image) { setThumbnailImage(image, false); }
    void setThumbnailImage(const QImage& image, bool animated);

    VTLLayerPtr contentLayer() const { return m_contentLayer; }
    VTLLayerPtr imageLayer() const { return m_imageLayer; }
    // The content layer's rectangle in the view's coordinates, integral.
    QRect frameForThumbnail() const;

    // Measures for a rectangle's width.
    double borderRadiusForBounds(const QRectF& rect) const;
    double shadowRadiusForBounds(const QRectF& rect) const;
    double borderWidthForBounds(const QRectF& rect) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateGeometry();
    void updateShadow();
    void updateCornerRadius();

    VTLLayerPtr m_contentLayer;
    VTLLayerPtr m_imageLayer;
    QImage m_thumbnailImage;
    bool m_selected = false;
    bool m_alignImageToTop = false;
    bool m_alignImageToRight = false;
    bool m_hasBorderFrame = false;
    bool m_usesFixedShadowSize = false;
    bool m_fillContentLayer = false;
    double m_borderWidthWidthRatio = 0;
    double m_borderRadiusWidthRatio = 0;
    QColor m_shadowColor;
    QColor m_highlightedShadowColor;
    double m_shadowOpacity = 0.55;
    double m_highlightedShadowOpacity = 0.55;
    QPointF m_shadowOffset{0, -1};
    QPointF m_highlightedShadowOffset{0, -1};
    double m_fixedShadowSize = 1.0;
    double m_highlightedFixedShadowSize = 1.0;
    double m_shadowRadiusWidthRatio = 0;
    double m_shadowRadiusSelectedMultiplier = 1.0;
    double m_imageLayerInset = 0;
    QPointF m_imageLayerCenterOffset;
};
