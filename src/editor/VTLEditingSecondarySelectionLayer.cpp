/*
 * Strokes the box's edge and relies on the mask to bounds, set in the constructor, to cut away the
 * outer half of the stroke.
 */
#include "editor/VTLEditingSecondarySelectionLayer.h"

#include "editor/VTLEditingLayerDrawing.h"

#include <QPainter>

VTLEditingSecondarySelectionLayer::VTLEditingSecondarySelectionLayer()
{
    setMasksToBounds(true);
    setNeedsDisplayOnBoundsChange(true);
}

void VTLEditingSecondarySelectionLayer::drawInContext(QPainter& painter)
{
    drawBoundingFrameInContext(painter);
}

void VTLEditingSecondarySelectionLayer::drawBoundingFrameInContext(QPainter& painter)
{
    const QPointF inset = classLayerRequiresInset();
    // The negated inset undoes the one the host's layout applied, which gives back the element's
    // own rect.
    const QRectF rect = VTLEditingAlignRectToPixelCentres(painter, bounds().adjusted(-inset.x(), -inset.y(), inset.x(), inset.y()));
    // Dividing by the scale keeps the width in device pixels: at scale 2 the pen is 3.5 points
    // wide.
    const double scale = contentsScale() > 0 ? contentsScale() : 1.0;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(0.49, 0.69, 0.882, 0.5), 7.0 / scale, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.drawRect(rect);
}
