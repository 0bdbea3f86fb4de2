// The rubber band of the page editor: the page overlay that shows the selection rectangle while
// the user drags across empty page space. The overlay view sets the rectangle (in this layer's
// coordinates, made integral) on every drag and the zero rectangle at the mouse up; the zero
// rectangle draws nothing.
#pragma once

#include "editor/VTLEditingPageOverlayLayer.h"

class VTLEditingSelectionRectangleLayer : public VTLEditingPageOverlayLayer
{
public:
    VTLEditingSelectionRectangleLayer();
    QString className() const override { return QStringLiteral("VTLEditingSelectionRectangleLayer"); }
    VTLLayerPtr createLayerOfSameClass() const override { return std::make_shared<VTLEditingSelectionRectangleLayer>(); }

    QRectF selectionRectangle() const { return m_selectionRectangle; }
    // Stores the rectangle and redraws.
    void setSelectionRectangle(const QRectF& rect);

    // Filled light grey at 0.3 and outlined one device pixel wide, half a point inside the edges.
    void drawInContext(QPainter& painter) override;

private:
    QRectF m_selectionRectangle;
};
