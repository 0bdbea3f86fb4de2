/*
 * Draws a dotted line across a box and lets the mouse pass through to the layer above it.
 * placeForFrameRect works out bounds, position and the two end points, then asks for a redraw;
 * drawInContext later strokes between those points and fades the result towards both ends. The end
 * points are the only state the two share, so a layer that has not been placed has equal ends and
 * paints nothing. The mouse methods keep no state: each looks up the superlayer afresh, converts
 * the point and hands the call over.
 */
#include "editor/VTLEditingBoxProportionalResizeDiagonalLineLayer.h"

#include "platform/VTLLayerHelpers.h"

#include <QLinearGradient>
#include <QPainter>

namespace {

// Round dots, 4 points wide and 12 apart, faded in over the first fifth and out over the last.
const QLinearGradient& diagonalFadeGradient()
{
    // Built once, on the first call, and shared by every layer, so it holds only the stops and no
    // end points. Just the alpha matters to the drawing: it climbs from 0 to 0.6 over the first
    // fifth, so a tenth of the way along it is 0.3.
    static const QLinearGradient gradient = [] {
        QLinearGradient g;
        g.setColorAt(0.0, QColor::fromRgbF(0, 0, 0, 0));
        g.setColorAt(0.2, QColor::fromRgbF(0, 0, 0, 0.6));
        g.setColorAt(0.8, QColor::fromRgbF(0, 0, 0, 0.6));
        g.setColorAt(1.0, QColor::fromRgbF(0, 0, 0, 0));
        return g;
    }();
    return gradient;
}

} // namespace

VTLEditingBoxProportionalResizeDiagonalLineLayer::VTLEditingBoxProportionalResizeDiagonalLineLayer()
{
    setName(staticClassName());
    VTLLayerCancelImplicitAnimationOfFrameChange(this);
    setNeedsDisplayOnBoundsChange(true);
}

void VTLEditingBoxProportionalResizeDiagonalLineLayer::placeForFrameRect(const QRectF& frameRect, const QPointF& ownerPosition,
                                                                         double aspectRatio, int direction)
{
    const double x0 = frameRect.x(), y0 = frameRect.y(), w = frameRect.width(), h = frameRect.height();
    // The bounds grow by 400 in width and 400 / aspectRatio in height, which keeps the slope of a
    // box that already has this ratio. For a 200 by 100 frame at the origin and ratio 2, k is 100,
    // the bounds are 600 by 300, and direction 0 runs from (0, 300) to (600, 0). A ratio of 0
    // would make k infinite.
    const double k = 200.0 / aspectRatio;
    setBounds(QRectF(0, 0, w + 400.0, h + 400.0 / aspectRatio));
    setPosition(ownerPosition + QPointF(x0, y0));
    // Directions 0 and 3 are the same line from bottom left to top right, walked in opposite
    // senses; 1 and 2 are the other diagonal.
    switch (direction) {
    case 0:
        m_startPoint = QPointF(x0, h - y0 + 2 * k);
        m_endPoint = QPointF(w - x0 + 400.0, y0);
        break;
    case 1:
        m_startPoint = QPointF(x0, y0);
        m_endPoint = QPointF(w + 400.0, h + 2 * k);
        break;
    case 2:
        m_startPoint = QPointF(w + 400.0, h + 2 * k);
        m_endPoint = QPointF(x0, y0);
        break;
    case 3:
        m_startPoint = QPointF(w - x0 + 400.0, y0);
        m_endPoint = QPointF(x0, h - y0 + 2 * k);
        break;
    default:
        // Equal ends are the signal to drawInContext to paint nothing.
        m_startPoint = m_endPoint = QPointF(200.0, k);
        break;
    }
    // The end points can change while the bounds stay the same, for instance when only the
    // direction differs, so the redraw on a bounds change is not enough.
    setNeedsDisplay();
}

void VTLEditingBoxProportionalResizeDiagonalLineLayer::drawInContext(QPainter& painter)
{
    if (m_startPoint == m_endPoint)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The round cap turns each nearly zero-length dash into a dot as wide as the pen; a flat cap
    // would leave almost nothing to see.
    QPen pen(QColor::fromRgbF(0.2, 0.8, 0.1, 1.0), 4.0, Qt::CustomDashLine, Qt::RoundCap);
    // Qt measures dashes in pen widths: a dot of length 0 and a gap of 12 points.
    pen.setDashPattern({0.0001, 12.0 / 4.0});
    pen.setDashOffset(0);
    painter.setPen(pen);
    const QPointF offset(m_startPoint.x() > m_endPoint.x() ? -4.0 : 4.0, m_startPoint.y() > m_endPoint.y() ? 4.0 : -4.0);
    painter.drawLine(m_startPoint + offset, m_endPoint - offset);

    // A copy, because the shared gradient is const and the ends belong to this layer.
    QLinearGradient gradient = diagonalFadeGradient();
    gradient.setStart(m_startPoint);
    gradient.setFinalStop(m_endPoint);
    gradient.setSpread(QGradient::PadSpread);
    // DestinationIn keeps what is already painted and multiplies it by the gradient's alpha, so
    // the dots must be drawn first. It affects everything under the filled rectangle, not only the
    // line.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    // Outside the segment's span the pad ends at alpha 0, which clears what lies beyond the ends.
    painter.fillRect(bounds(), gradient);
    painter.restore();
}

VTLEditingSelectionHostedLayer* VTLEditingBoxProportionalResizeDiagonalLineLayer::hostedSuperlayer() const
{
    // A cast across to the interface, null when there is no superlayer or when it does not
    // implement the interface; the forwarding methods then do nothing or return an empty, false or
    // 0 result.
    return dynamic_cast<VTLEditingSelectionHostedLayer*>(superlayer());
}

QPointF VTLEditingBoxProportionalResizeDiagonalLineLayer::pointInSuperlayer(const QPointF& point) const
{
    return superlayer() ? superlayer()->convertPointFromLayer(point, this) : point;
}

QString VTLEditingBoxProportionalResizeDiagonalLineLayer::representedIdentifier() const
{
    VTLEditingSelectionHostedLayer* owner = hostedSuperlayer();
    return owner ? owner->representedIdentifier() : QString();
}

bool VTLEditingBoxProportionalResizeDiagonalLineLayer::layerCapturesMouseExclusivelyAtPoint(const QPointF& point)
{
    VTLEditingSelectionHostedLayer* owner = hostedSuperlayer();
    return owner && owner->layerCapturesMouseExclusivelyAtPoint(pointInSuperlayer(point));
}

bool VTLEditingBoxProportionalResizeDiagonalLineLayer::handlesMouseEvents() const
{
    VTLEditingSelectionHostedLayer* owner = hostedSuperlayer();
    return owner && owner->handlesMouseEvents();
}

int VTLEditingBoxProportionalResizeDiagonalLineLayer::mouseDown(const QPointF& point, QMouseEvent* sourceEvent)
{
    VTLEditingSelectionHostedLayer* owner = hostedSuperlayer();
    return owner ? owner->mouseDown(pointInSuperlayer(point), sourceEvent) : 0;
}

void VTLEditingBoxProportionalResizeDiagonalLineLayer::mouseUp(const QPointF& point, QMouseEvent* sourceEvent)
{
    if (VTLEditingSelectionHostedLayer* owner = hostedSuperlayer())
        owner->mouseUp(pointInSuperlayer(point), sourceEvent);
}

void VTLEditingBoxProportionalResizeDiagonalLineLayer::mouseDidDrag(const QPointF& point, QMouseEvent* sourceEvent)
{
    if (VTLEditingSelectionHostedLayer* owner = hostedSuperlayer())
        owner->mouseDidDrag(pointInSuperlayer(point), sourceEvent);
}

void VTLEditingBoxProportionalResizeDiagonalLineLayer::mouseDidEnter(const QPointF& point, QMouseEvent* sourceEvent)
{
    if (VTLEditingSelectionHostedLayer* owner = hostedSuperlayer())
        owner->mouseDidEnter(pointInSuperlayer(point), sourceEvent);
}

void VTLEditingBoxProportionalResizeDiagonalLineLayer::mouseDidMove(const QPointF& point, QMouseEvent* sourceEvent)
{
    if (VTLEditingSelectionHostedLayer* owner = hostedSuperlayer())
        owner->mouseDidMove(pointInSuperlayer(point), sourceEvent);
}

void VTLEditingBoxProportionalResizeDiagonalLineLayer::mouseDidLeave(const QPointF& point, QMouseEvent* sourceEvent)
{
    if (VTLEditingSelectionHostedLayer* owner = hostedSuperlayer())
        owner->mouseDidLeave(pointInSuperlayer(point), sourceEvent);
}
