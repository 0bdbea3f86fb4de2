/*
 * Paints a chain link within the layer's own bounds, as a diagonal or as a fixed-size arrow. The
 * setters store state and ask for a redraw, and drawInContext later picks the shape from the type.
 * Where the link lies is up to the owner, which sets position and bounds.
 */
#include "editor/VTLBoxConnectionLayer.h"

#include "editor/VTLEditingLayerDrawing.h"
#include "foundation/VTLPixelAlignment.h"
#include "platform/VTLLayerHelpers.h"

#include <QPainter>
#include <QPainterPath>

VTLBoxConnectionLayer::VTLBoxConnectionLayer()
{
    VTLLayerCancelImplicitAnimationOfFrameChange(this);
    VTLLayerCancelImplicitAnimationOfTransformChange(this);
    VTLLayerCancelImplicitAnimationOfContents(this);
    // A line runs from corner to corner, so a change of size needs new contents.
    setNeedsDisplayOnBoundsChange(true);
}

void VTLBoxConnectionLayer::setType(unsigned type)
{
    if (type == m_type)
        return;
    m_type = type;
    setNeedsDisplay();
}

void VTLBoxConnectionLayer::setFlippedLine(bool flipped)
{
    m_flippedLine = flipped;
    setNeedsDisplay();
}

void VTLBoxConnectionLayer::setLineColor(const QColor& color)
{
    m_lineColor = color;
    setNeedsDisplay();
}

bool VTLBoxConnectionLayer::containsPoint(const QPointF&) const
{
    return false;
}

void VTLBoxConnectionLayer::drawInContext(QPainter& painter)
{
    const QRectF b = bounds();
    painter.save();
    QPainterPath path;
    if (m_type == Line) {
        if (m_flippedLine) {
            path.moveTo(b.left(), b.bottom());
            path.lineTo(b.right(), b.top());
        } else {
            path.moveTo(b.left(), b.top());
            path.lineTo(b.right(), b.bottom());
        }
    } else {
        // In bounds of 20 by 20 the shaft runs from (0, 10) to (19, 10) and the head from (14, 14)
        // through the tip to (14, 6), before alignment. The points are aligned to pixels because
        // arrows are drawn without antialiasing.
        const double midY = b.center().y();
        const auto aligned = [&painter](double x, double y) { return VTLPixelAlignPointToUserSpace(&painter, QPointF(x, y)); };
        path.moveTo(aligned(b.left(), midY));
        path.lineTo(aligned(b.right() - 1, midY));
        path.moveTo(aligned(b.right() - 6, midY + 4));
        path.lineTo(aligned(b.right() - 1, midY));
        path.lineTo(aligned(b.right() - 6, midY - 4));
    }
    VTLEditingSetUpHairlinePainter(painter, *this, m_lineColor.isValid() ? m_lineColor : QColor(Qt::black));
    // A diagonal without antialiasing looks ragged; the hairline stays one device pixel wide.
    painter.setRenderHint(QPainter::Antialiasing, m_type == Line);
    painter.drawPath(path);
    painter.restore();
}
