/*
 * Draws the frame of a text box being edited, choosing ring or grey frame from the host's
 * selection state at each redraw. Both strokes reach beyond the element, so the layer is larger
 * than it and does not mask to its bounds.
 */
#include "editor/VTLEditingSelectionHighlightLayer.h"

#include "editor/VTLEditingLayerDrawing.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

namespace {
constexpr double kRingWidth = 3.0;
} // namespace

VTLEditingSelectionHighlightLayer::VTLEditingSelectionHighlightLayer()
{
    setMasksToBounds(false);
    setNeedsDisplayOnBoundsChange(true);
}

QColor VTLEditingSelectionHighlightLayer::ringColor()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
}

QColor VTLEditingSelectionHighlightLayer::inactiveFrameColor()
{
    // The grey of a selection in an inactive window.
    return QColor(0xc8, 0xc8, 0xc8);
}

void VTLEditingSelectionHighlightLayer::drawInContext(QPainter& painter)
{
    const QPointF inset = layerRequiresInset();
    // With the inset of -4, a layer of 108 by 58 at the origin yields the element's rect, 100 by
    // 50 at (4, 4).
    const QRectF element = bounds().adjusted(-inset.x(), -inset.y(), inset.x(), inset.y());
    const QRectF rect = VTLEditingAlignRectToPixelCentres(painter, element);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    if (selectionState() == 1) {
        // A focus ring: outside the element only, nothing inside it.
        const double half = kRingWidth / 2;
        painter.setPen(QPen(ringColor(), kRingWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        // Moving the path out by half the pen width puts the stroke's inner edge on the element's
        // edge; it ends 3 points out, within the 4-point margin.
        painter.drawRect(rect.adjusted(-half, -half, half, half));
    } else {
        painter.setPen(QPen(inactiveFrameColor(), kRingWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.drawRect(rect);
    }
}
