/*
 * Shows the whole image faintly and lets the user move or rescale it against the box's mask. The
 * viewport, the part of the image seen in the box as fractions from its top-left, drives
 * everything: setMaskViewport() derives the displayed image size from it and the box frame, and
 * updateFrameForImage() turns both into this layer's frame. Drags, scale changes and frame changes
 * compute a new viewport and call those two in that order. Drags and scale changes also report the
 * viewport to the host superlayer.
 */
#include "editor/VTLEditingMaskImageLayer.h"

#include "content/VTLContentImageBox.h"
#include "content/VTLContentSlideShowBox.h"
#include "editor/VTLMouseMoveConstrainer.h"
#include "graphics/VTLImageLoading.h"
#include "platform/VTLLayerAnimation.h"

#include <QMouseEvent>
#include <cmath>

namespace {

bool maskSideUsable(double side)
{
    return std::isfinite(side) && side > 0;
}

bool maskRectFinite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

} // namespace

VTLEditingMaskImageLayer::VTLEditingMaskImageLayer() : m_mouseConstrainer(std::make_shared<VTLMouseMoveConstrainer>())
{
    m_mouseConstrainer->setMode(1);
    setMasksToBounds(false);
    setNeedsDisplayOnBoundsChange(false);
    setOpacity(0.25);
    setMagnificationFilter(QStringLiteral("linear"));
    setMinificationFilter(QStringLiteral("trilinear"));
}

VTLEditingMaskImageLayer::~VTLEditingMaskImageLayer()
{
    *m_alive = false;
}

VTLEditingImageMaskEditingHost* VTLEditingMaskImageLayer::host() const
{
    return dynamic_cast<VTLEditingImageMaskEditingHost*>(superlayer());
}

void VTLEditingMaskImageLayer::setModel(const std::shared_ptr<VTLContentImageBox>& model)
{
    // The old observation goes first, or the former box could still change the image here.
    m_currentImageObservation.reset();
    m_model = model;
    if (!std::dynamic_pointer_cast<VTLContentSlideShowBox>(model))
        return;
    // Weak captures: a strong one would let the box's own observer keep the box alive, and alive
    // shows whether this layer still exists before it is used.
    const std::weak_ptr<VTLContentImageBox> weak = model;
    const std::weak_ptr<bool> alive = m_alive;
    m_currentImageObservation = model->observe(kVTLContentSlideShowBoxCurrentImageIdentifierKey, [this, weak, alive](const VTLKeyValueChange&) {
        if (const auto box = weak.lock(); box && !alive.expired())
            setImageURL(box->workingImageURL());
    });
}

void VTLEditingMaskImageLayer::setImageURL(const QUrl& url)
{
    // A URL that is empty or does not load leaves the current image and size as they are.
    if (url.isEmpty())
        return;
    const QImage image = VTLImageLoadCGImageFromURL(url);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return;
    // Seen only where the image is transparent.
    setBackgroundColor(QColor::fromRgbF(0, 1, 0, 0.5));
    setContentsGravity(QStringLiteral("resize"));
    setContents(image);
    m_imageSize = QSizeF(image.size());
    if (m_maskSize.width() == 0 || m_maskSize.height() == 0)
        m_maskSize = m_imageSize;
}

void VTLEditingMaskImageLayer::setMaskViewport(const QRectF& viewport)
{
    if (!maskRectFinite(viewport))
        return;
    m_maskViewport = viewport;
    // The fraction V.width of the image fills the box width: M = T / V. A zero side (a viewport
    // never set, a box without area) has no displayed size; the last good one stays.
    const double w = m_maskTransformFrame.width() / viewport.width();
    const double h = m_maskTransformFrame.height() / viewport.height();
    if (maskSideUsable(w) && maskSideUsable(h))
        m_maskSize = QSizeF(w, h);
}

// The box's place in this layer's coordinates, y up. With viewport (0.25, 0.1, 0.5, 0.5) and a box
// of 200 by 100, the displayed size is 400 by 200 and the rect starts at (100, 80), as 200 - 20 -
// 100 = 80.
QRectF VTLEditingMaskImageLayer::rectForMask() const
{
    const QRectF& v = m_maskViewport;
    const QSizeF& m = m_maskSize;
    const QRectF& t = m_maskTransformFrame;
    return QRectF(v.x() * m.width(), m.height() - v.y() * m.height() - t.height(), t.width(), t.height());
}

// The frame's origin is the negated origin of rectForMask(), (-100, -80) in the same example, so
// the box's corner falls on the superlayer's origin.
void VTLEditingMaskImageLayer::updateFrameForImage()
{
    const QRectF& v = m_maskViewport;
    const QSizeF& m = m_maskSize;
    const QRectF frame(-v.x() * m.width(), v.y() * m.height() + m_maskTransformFrame.height() - m.height(), m.width(), m.height());
    if (!maskRectFinite(frame))
        return;
    // Constraints left in place could move the layer off this frame at the next layout.
    setConstraints({});
    VTLLayerTransaction::ActionsDisabled immediate;
    setFrame(frame);
}

void VTLEditingMaskImageLayer::applyMaskedImageFrameDelta(const QRectF& d)
{
    const QSizeF& m = m_maskSize;
    if (!maskSideUsable(m.width()) || !maskSideUsable(m.height()))
        return;
    const QRectF& v = m_maskViewport;
    // The frame's top edge moves by d.y + d.height, negated because viewport y runs down. On a 400
    // by 200 image, d = (40, 0, -40, 0) turns (0.25, 0.1, 0.5, 0.5) into (0.35, 0.1, 0.4, 0.5).
    // The image keeps its size only if m_maskTransformFrame already has the new width: 160 / 0.4 =
    // 400.
    setMaskViewport(QRectF(v.x() + d.x() / m.width(), v.y() + (-d.y() - d.height()) / m.height(),
                           v.width() + d.width() / m.width(), v.height() + d.height() / m.height()));
    updateFrameForImage();
}

void VTLEditingMaskImageLayer::updateMaskScaleToNewScale(double scale, double oldScale)
{
    // Going from scale 1 to 2 gives f = 0.5: a viewport 0.5 wide becomes 0.25 wide and the
    // displayed image doubles. A ratio that is not finite and positive changes nothing.
    const double f = oldScale / scale;
    if (!maskSideUsable(f))
        return;
    // A larger scale shows a smaller part of the image, about the same centre.
    const QRectF& v = m_maskViewport;
    const QPointF c = v.center();
    const QRectF scaled(c.x() - f * v.width() / 2, c.y() - f * v.height() / 2, f * v.width(), f * v.height());
    setMaskViewport(scaled);
    if (VTLEditingImageMaskEditingHost* h = host())
        h->updateModelWithValue(m_maskViewport, kVTLInspectorPropertiesInlineViewportKey, true);
    updateFrameForImage();
    if (const auto box = model())
        box->updateMaskEditingInternals();
}

// ---- Mouse

int VTLEditingMaskImageLayer::mouseDown(const QPointF& point, QMouseEvent* event)
{
    if (!rectForMask().contains(point))
        return 0;
    if (event && event->type() == QEvent::MouseButtonDblClick) {
        // A double click inside the mask ends mask editing.
        if (VTLEditingImageMaskEditingHost* h = host())
            h->setEditingMask(false);
        return 0;
    }
    m_dragging = true;
    // Screen positions are used because this layer moves during the drag, which would shift points
    // measured in it.
    m_lastScreenPoint = event ? event->screenPos() : QPointF();
    return 1;
}

void VTLEditingMaskImageLayer::mouseDidDrag(const QPointF&, QMouseEvent* event)
{
    if (!m_dragging || !event)
        return;
    const QPointF screen = event->screenPos();
    const QPointF difference = screen - m_lastScreenPoint;
    m_lastScreenPoint = screen;
    dragImageByScreenDifference(difference);
}

void VTLEditingMaskImageLayer::dragImageByScreenDifference(const QPointF& difference)
{
    const QSizeF& m = m_maskSize;
    if (!maskSideUsable(m.width()) || !maskSideUsable(m.height()) || !std::isfinite(difference.x())
        || !std::isfinite(difference.y()))
        return;
    QPointF vector = difference;
    if (const auto box = model()) {
        // The image follows the pointer in the box's own axes.
        const double a = -box->vtlRectFrame().angle;
        if (std::isfinite(a) && a != 0)
            vector = QPointF(difference.x() * std::cos(a) - difference.y() * std::sin(a),
                             difference.y() * std::cos(a) + difference.x() * std::sin(a));
    }
    // Constrained after the turn, so the constraint works along the box's axes, not the screen's.
    vector = m_mouseConstrainer->processDifferencePoint(vector);
    const QRectF& v = m_maskViewport;
    // Moving the image right shows a part further left, hence the minus: 40 points on a 400 wide
    // image take 0.1 off x. Screen y and viewport y both run down, so y has the same sign.
    setMaskViewport(QRectF(v.x() - vector.x() / m.width(), v.y() - vector.y() / m.height(), v.width(), v.height()));
    if (VTLEditingImageMaskEditingHost* h = host())
        h->updateModelWithValue(m_maskViewport, kVTLInspectorPropertiesInlineViewportKey, true);
    updateFrameForImage();
}

void VTLEditingMaskImageLayer::mouseUp(const QPointF&, QMouseEvent*)
{
    // Without a drag that began inside the mask, nothing is written to the model.
    if (!m_dragging)
        return;
    m_dragging = false;
    m_mouseConstrainer->reset();
    if (const auto box = model())
        box->updateMaskEditingInternals();
    // The completed change: one undo step for the whole drag.
    if (VTLEditingImageMaskEditingHost* h = host())
        h->updateModelWithValue(m_maskViewport, kVTLInspectorPropertiesInlineViewportKey, false);
}

void VTLEditingMaskImageLayer::eventModififierFlagsDidChange(unsigned flags)
{
    m_mouseConstrainer->reset();
    m_mouseConstrainer->setCurrentModifierFlags(flags);
}

void VTLEditingMaskImageLayer::mouseDidEnter(const QPointF& point, QMouseEvent*)
{
    changeMouseCursorStyleForMousePosition(point);
}

void VTLEditingMaskImageLayer::mouseDidMove(const QPointF& point, QMouseEvent*)
{
    changeMouseCursorStyleForMousePosition(point);
}

void VTLEditingMaskImageLayer::mouseDidLeave(const QPointF&, QMouseEvent*)
{
    // A far-off point stands for outside the mask, to bring back the arrow.
    changeMouseCursorStyleForMousePosition(QPointF(-1000, -1000));
}

void VTLEditingMaskImageLayer::changeMouseCursorStyleForMousePosition(const QPointF& point)
{
    m_cursor = rectForMask().contains(point) ? Cursor::OpenHand : Cursor::Arrow;
    if (m_cursorHandler)
        m_cursorHandler(m_cursor);
}
