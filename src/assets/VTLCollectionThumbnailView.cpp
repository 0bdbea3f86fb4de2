/*
 * Shows one image on a white mat with a shadow, scaled to fit the widget in its own proportions.
 * Two nested layers do this: the outer one carries the mat, the shadow and the opacity, the inner
 * one the clipped image and its thin frame. setThumbnailImage stores the image, has updateGeometry
 * place both layers from the sizes geometryForImageSize works out, then sets or fades the outer
 * layer's opacity. The property setters store a value and rerun the update tied to it. Those
 * updates use the layers, so the constructor creates both before calling them.
 */
#include "assets/VTLCollectionThumbnailView.h"

#include "graphics/VTLColor.h"
#include "platform/VTLLayerAnimation.h"

#include <QResizeEvent>

#include <cmath>

const QString VTLCollectionThumbnailView::kFadeAnimationName = QStringLiteral("fadeThumbAnim");

// With bounds of 100 x 100, inset 5 and ratio 0.025, the border is 3 and the room inside it 84 x
// 84. An image of 500 x 300 pixels then gets the size 84 x 50.4, the mat 90 x 57 and the image
// layer 84 x 51.
VTLCollectionThumbnailView::Geometry VTLCollectionThumbnailView::geometryForImageSize(const QSizeF& imagePixels, const QRectF& bounds,
                                                                                       double inset, double borderWidthWidthRatio)
{
    Geometry geometry;
    const QRectF area = bounds.adjusted(inset, inset, -inset, -inset);
    // The negated test also turns away a NaN size, which a test for <= 0 would let through.
    if (!(imagePixels.width() > 0 && imagePixels.height() > 0) || area.isEmpty())
        return geometry;
    // Taken from the full width before the inset and rounded up, so a small positive ratio still
    // gives a border of 1. The same width is used on the four sides.
    const double b = std::ceil(borderWidthWidthRatio * bounds.width());
    const QSizeF inner(std::max(0.0, area.width() - 2 * b), std::max(0.0, area.height() - 2 * b));
    if (inner.isEmpty())
        return geometry;
    // Bound by the width when the image is relatively wider than the room, else by the height.
    if (imagePixels.width() / imagePixels.height() >= inner.width() / inner.height())
        geometry.imageSize = QSizeF(inner.width(), imagePixels.height() * inner.width() / imagePixels.width());
    else
        geometry.imageSize = QSizeF(imagePixels.width() * inner.height() / imagePixels.height(), inner.height());
    geometry.borderWidth = b;
    // toAlignedRect moves the edges outward to whole numbers: a mat from 8 to 64.4 becomes 8 to
    // 65, so 57 high. Its position matters for this rounding but is not returned; updateGeometry
    // places the mat.
    const QRectF mat = QRectF(area.left() + b, area.top() + b, geometry.imageSize.width() + 2 * b, geometry.imageSize.height() + 2 * b)
                           .toAlignedRect();
    geometry.contentSize = mat.size();
    // Rounding up can change the proportions a little. The image layer's aspect fill and clipping
    // absorb that: to cover 84 x 51, the 500 x 300 image is drawn 85 wide and loses half a unit at
    // each side.
    geometry.imageLayerSize = QSizeF(std::ceil(geometry.imageSize.width()), std::ceil(geometry.imageSize.height()));
    return geometry;
}

VTLCollectionThumbnailView::VTLCollectionThumbnailView(QWidget* parent)
    : VTLLayerHostWidget(parent),
      m_shadowColor(VTLColor::quendalsShadowColor().toQColor()),
      m_highlightedShadowColor(VTLColor::quendalsShadowColor().toQColor())
{
    setTransparentForMouseEvents(false);
    // Holds to the end of the constructor, so the starting values are not animated.
    VTLLayerTransaction::ActionsDisabled noActions;
    m_contentLayer = std::make_shared<VTLLayer>();
    m_contentLayer->setContentsScale(hostingLayer()->contentsScale());
    // The shadow falls outside the layer's bounds; clipping here would cut it off.
    m_contentLayer->setMasksToBounds(false);
    m_contentLayer->setBackgroundColor(Qt::white);
    m_contentLayer->setFrame(hostingLayer()->bounds());
    // Keeps the white mat hidden until setThumbnailImage brings an image.
    m_contentLayer->setOpacity(0);
    hostingLayer()->addSublayer(m_contentLayer);
    m_imageLayer = std::make_shared<VTLLayer>();
    m_imageLayer->setContentsScale(hostingLayer()->contentsScale());
    m_imageLayer->setMasksToBounds(true);
    m_imageLayer->setMinificationFilter(QStringLiteral("trilinear"));
    m_imageLayer->setMagnificationFilter(QStringLiteral("linear"));
    m_imageLayer->setEdgeAntialiasingMask(0);
    m_imageLayer->setContentsGravity(QStringLiteral("resizeAspectFill"));
    m_imageLayer->setFrame(hostingLayer()->bounds());
    m_contentLayer->addSublayer(m_imageLayer);
    updateShadow();
    updateGeometry();
    updateCornerRadius();
}

VTLCollectionThumbnailView::~VTLCollectionThumbnailView() = default;

void VTLCollectionThumbnailView::resizeEvent(QResizeEvent* event)
{
    // The base class handles the resize first, because updateGeometry reads the hosting layer's
    // bounds.
    VTLLayerHostWidget::resizeEvent(event);
    updateGeometry();
}

// A ratio of zero or less gives a radius of 1, not 0. A positive ratio is rounded: 0.125 of a
// width of 90 is 11.25, so 11.
double VTLCollectionThumbnailView::borderRadiusForBounds(const QRectF& rect) const
{
    return m_borderRadiusWidthRatio <= 0 ? 1.0 : std::round(m_borderRadiusWidthRatio * rect.width());
}

// The selected multiplier applies to the fixed sizes too, and after the rounding, so the result
// can be fractional: a base of 3 with a multiplier of 1.5 gives 4.5.
double VTLCollectionThumbnailView::shadowRadiusForBounds(const QRectF& rect) const
{
    const double base = m_usesFixedShadowSize ? (m_selected ? m_highlightedFixedShadowSize : m_fixedShadowSize)
                                              : std::round(m_shadowRadiusWidthRatio * rect.width());
    return m_selected ? base * m_shadowRadiusSelectedMultiplier : base;
}

double VTLCollectionThumbnailView::borderWidthForBounds(const QRectF& rect) const
{
    return std::ceil(m_borderWidthWidthRatio * rect.width());
}

// Implicit animations are left on here, unlike in updateGeometry, because setSelected relies on
// them to animate the change.
void VTLCollectionThumbnailView::updateShadow()
{
    if (!m_contentLayer)
        return;
    m_contentLayer->setShadowColor(m_selected ? m_highlightedShadowColor : m_shadowColor);
    m_contentLayer->setShadowOffset(m_selected ? m_highlightedShadowOffset : m_shadowOffset);
    m_contentLayer->setShadowRadius(shadowRadiusForBounds(QRectF(rect())));
    m_contentLayer->setShadowOpacity(m_selected ? m_highlightedShadowOpacity : m_shadowOpacity);
}

void VTLCollectionThumbnailView::updateCornerRadius()
{
    const double radius = borderRadiusForBounds(hostingLayer()->bounds());
    m_contentLayer->setCornerRadius(radius);
    m_imageLayer->setCornerRadius(radius);
}

void VTLCollectionThumbnailView::updateGeometry()
{
    if (!m_contentLayer)
        return;
    VTLLayerTransaction::ActionsDisabled noActions;
    const QRectF bounds = hostingLayer()->bounds();
    const double inset = m_imageLayerInset;
    const QRectF area = bounds.adjusted(inset, inset, -inset, -inset);
    // Without an image the layers keep their last frames, so a mat that is fading out stays where
    // it was.
    if (m_thumbnailImage.isNull())
        return;
    const Geometry geometry = geometryForImageSize(QSizeF(m_thumbnailImage.size()), bounds, inset, m_borderWidthWidthRatio);
    if (geometry.contentSize.isEmpty())
        return;
    const QSizeF m = geometry.contentSize;
    const double cx = m_imageLayerCenterOffset.x(), cy = m_imageLayerCenterOffset.y();
    // A positive offset moves a centred mat to larger x but a right-aligned one away from the
    // right edge. In a width of 100 with inset 5 and no offset, a mat 60 wide starts at 20 when
    // centred and at 35 when right-aligned.
    const double x = m_alignImageToRight ? bounds.right() - cx - inset - m.width() : bounds.center().x() + cx - m.width() / 2;
    // Top alignment starts from bounds.bottom(), the largest y, so y is taken to grow upwards
    // here.
    const double y = m_alignImageToTop ? bounds.bottom() - cy - inset - m.height() : bounds.center().y() + cy - m.height() / 2;
    m_contentLayer->setFrame(QRectF(QPointF(x, y), m));
    const QSizeF image = geometry.imageLayerSize;
    // The frame is relative to the mat, so centring leaves the border free around the image: (90 -
    // 84) / 2 = 3.
    m_imageLayer->setFrame(QRectF(QPointF((m.width() - image.width()) / 2, (m.height() - image.height()) / 2), image));
    // One device pixel: 0.5 at a scale of 2. The lower limit of 1 also prevents a division by
    // zero.
    m_imageLayer->setBorderWidth(m_hasBorderFrame ? 1.0 / std::max(1.0, hostingLayer()->contentsScale()) : 0);
    m_imageLayer->setCornerRadius(borderRadiusForBounds(area));
    // This radius and the shadow's come from the mat's own bounds, so they must follow the
    // setFrame call above.
    m_contentLayer->setCornerRadius(borderRadiusForBounds(m_contentLayer->bounds()));
    m_contentLayer->setShadowRadius(shadowRadiusForBounds(m_contentLayer->bounds()));
}

// The mat in the widget's coordinates, widened to whole pixels and without its shadow.
QRect VTLCollectionThumbnailView::frameForThumbnail() const
{
    return convertRectFromLayer(m_contentLayer->bounds(), m_contentLayer.get()).toAlignedRect();
}

void VTLCollectionThumbnailView::setThumbnailImage(const QImage& image, bool animated)
{
    // Copies of a QImage share a cache key until one is modified, so setting the same image again
    // skips the layout. The opacity step below still runs.
    if (image.cacheKey() != m_thumbnailImage.cacheKey() || image.isNull() != m_thumbnailImage.isNull()) {
        m_thumbnailImage = image;
        VTLLayerTransaction::ActionsDisabled noActions;
        m_imageLayer->setContents(image);
        m_imageLayer->setOpaque(!image.isNull());
        updateGeometry();
    }
    // An earlier fade would otherwise go on covering the opacity set below.
    m_contentLayer->removeAllAnimations();
    const double target = image.isNull() ? 0 : 1;
    if (!animated) {
        VTLLayerTransaction::ActionsDisabled noActions;
        m_contentLayer->setOpacity(target);
        return;
    }
    auto fade = VTLBasicAnimation::animationWithKeyPath(QStringLiteral("opacity"));
    // Starts from the opposite end, not from the current opacity, so replacing a visible image
    // fades in from 0 again.
    fade->fromValue = 1 - target;
    fade->toValue = target;
    fade->duration = kFadeDuration;
    // The finished fade stays on the layer and holds its last value until didStop has set the real
    // opacity; removing it sooner could flash the old one.
    fade->removedOnCompletion = false;
    fade->values.insert(QStringLiteral("animName"), kFadeAnimationName);
    // A shared pointer in the handler would let the animation keep its own layer alive.
    std::weak_ptr<VTLLayer> weak = m_contentLayer;
    // At its end the layer keeps the faded-to opacity.
    fade->didStop = [weak, target](bool) {
        if (const auto layer = weak.lock()) {
            VTLLayerTransaction::ActionsDisabled noActions;
            // The opacity is set before the animation goes, so there is no gap between the two.
            layer->setOpacity(target);
            layer->removeAllAnimations();
        }
    };
    m_contentLayer->addAnimation(fade, QStringLiteral("opacity"));
}

// The member is stored before `after` runs, because the updates read the member. `after` may also
// use `value`; two calls have to be joined with a comma inside parentheses to pass as one macro
// argument.
#define VTL_THUMBNAIL_SETTER(Setter, member, Type, after)                                                                          \
    void VTLCollectionThumbnailView::Setter(Type value)                                                                            \
    {                                                                                                                              \
        if (member == value)                                                                                                       \
            return;                                                                                                                \
        member = value;                                                                                                            \
        after;                                                                                                                     \
    }

// The selected-radius multiplier refreshes the shadow just while selected, since
// shadowRadiusForBounds ignores it otherwise.
VTL_THUMBNAIL_SETTER(setAlignImageToTop, m_alignImageToTop, bool, updateGeometry())
VTL_THUMBNAIL_SETTER(setAlignImageToRight, m_alignImageToRight, bool, updateGeometry())
VTL_THUMBNAIL_SETTER(setHasBorderFrame, m_hasBorderFrame, bool,
                     (m_imageLayer->setBorderColor(value ? QColor::fromRgbF(0, 0, 0, 0.2) : QColor()), updateGeometry()))
VTL_THUMBNAIL_SETTER(setUsesFixedShadowSize, m_usesFixedShadowSize, bool, updateShadow())
VTL_THUMBNAIL_SETTER(setFillContentLayer, m_fillContentLayer, bool, updateGeometry())
VTL_THUMBNAIL_SETTER(setBorderWidthWidthRatio, m_borderWidthWidthRatio, double, updateGeometry())
VTL_THUMBNAIL_SETTER(setBorderRadiusWidthRatio, m_borderRadiusWidthRatio, double, updateCornerRadius())
VTL_THUMBNAIL_SETTER(setShadowColor, m_shadowColor, const QColor&, updateShadow())
VTL_THUMBNAIL_SETTER(setHighlightedShadowColor, m_highlightedShadowColor, const QColor&, updateShadow())
VTL_THUMBNAIL_SETTER(setShadowOpacity, m_shadowOpacity, double, updateShadow())
VTL_THUMBNAIL_SETTER(setHighlightedShadowOpacity, m_highlightedShadowOpacity, double, updateShadow())
VTL_THUMBNAIL_SETTER(setShadowOffset, m_shadowOffset, const QPointF&, updateShadow())
VTL_THUMBNAIL_SETTER(setHighlightedShadowOffset, m_highlightedShadowOffset, const QPointF&, updateShadow())
VTL_THUMBNAIL_SETTER(setFixedShadowSize, m_fixedShadowSize, double, updateShadow())
VTL_THUMBNAIL_SETTER(setHighlightedFixedShadowSize, m_highlightedFixedShadowSize, double, updateShadow())
VTL_THUMBNAIL_SETTER(setShadowRadiusWidthRatio, m_shadowRadiusWidthRatio, double, updateShadow())
VTL_THUMBNAIL_SETTER(setShadowRadiusSelectedMultiplier, m_shadowRadiusSelectedMultiplier, double, (m_selected ? updateShadow() : void()))
VTL_THUMBNAIL_SETTER(setImageLayerInset, m_imageLayerInset, double, updateGeometry())
VTL_THUMBNAIL_SETTER(setImageLayerCenterOffset, m_imageLayerCenterOffset, const QPointF&, updateGeometry())

#undef VTL_THUMBNAIL_SETTER

void VTLCollectionThumbnailView::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    // Set before updateShadow, which picks the plain or highlighted values by it.
    m_selected = selected;
    // The shadow changes within a transaction of 0.25 s.
    const double previous = VTLLayerTransaction::animationDuration();
    VTLLayerTransaction::setAnimationDuration(0.25);
    updateShadow();
    // The duration is shared by the code that uses the transaction, so it is put back for later
    // changes.
    VTLLayerTransaction::setAnimationDuration(previous);
}
