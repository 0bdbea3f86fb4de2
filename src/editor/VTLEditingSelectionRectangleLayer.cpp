/*
 * Draws the rubber band from a stored rectangle; setting it only marks the layer for display, and
 * the painting happens in the later draw.
 */
#include "editor/VTLEditingSelectionRectangleLayer.h"

#include "editor/VTLEditingLayerDrawing.h"

#include <QPainter>

VTLEditingSelectionRectangleLayer::VTLEditingSelectionRectangleLayer()
{
    setNeedsDisplayOnBoundsChange(true);
    setDrawsAsynchronously(true);
}

void VTLEditingSelectionRectangleLayer::setSelectionRectangle(const QRectF& rect)
{
    m_selectionRectangle = rect;
    setNeedsDisplay();
}

void VTLEditingSelectionRectangleLayer::drawInContext(QPainter& painter)
{
    if (m_selectionRectangle.isNull())
        return;
    // For whole-point edges at 10 and 30 the outline runs at 10.5 and 29.5, the pixel centres at
    // scale 1.
    const QRectF inset = m_selectionRectangle.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(inset, QColor::fromRgbF(0.85, 0.85, 0.85, 0.3));
    VTLEditingSetUpHairlinePainter(painter, *this, QColor::fromRgbF(0.65, 0.65, 0.65, 0.8));
    painter.drawRect(inset);
    painter.restore();
}
