// The dotted green diagonal shown while a single box with locked proportions is resized by a
// corner: it runs through the box from beyond the fixed corner to beyond the dragged one, so the
// user sees the line along which the corner travels. The selection transform layer that owns it
// creates, places and removes it; presses that land on it go to that layer (the superlayer), with
// the point converted.
#pragma once

#include "editor/VTLEditingSelectionHostedLayer.h"
#include "platform/VTLLayer.h"

class VTLEditingBoxProportionalResizeDiagonalLineLayer : public VTLLayer, public VTLEditingSelectionHostedLayer
{
public:
    VTLEditingBoxProportionalResizeDiagonalLineLayer();
    static QString staticClassName() { return QStringLiteral("VTLEditingBoxProportionalResizeDiagonalLineLayer"); }
    QString className() const override { return staticClassName(); }
    VTLLayerPtr createLayerOfSameClass() const override { return std::make_shared<VTLEditingBoxProportionalResizeDiagonalLineLayer>(); }

    // In the layer's own coordinates; setting them does not redraw (the owner gives new bounds).
    QPointF startPoint() const { return m_startPoint; }
    void setStartPoint(const QPointF& point) { m_startPoint = point; }
    QPointF endPoint() const { return m_endPoint; }
    void setEndPoint(const QPointF& point) { m_endPoint = point; }

    // Places the layer for the owner's frame rectangle F (owner coordinates), the owner's position
    // and a diagonal direction 0..3 (other directions draw nothing). The aspect ratio must be a
    // positive finite number; the caller does not show the diagonal otherwise.
    void placeForFrameRect(const QRectF& frameRect, const QPointF& ownerPosition, double aspectRatio, int direction);

    void drawInContext(QPainter& painter) override;

    // VTLEditingSelectionHostedLayer: forwarded to the superlayer.
    QString representedIdentifier() const override;
    bool layerCapturesMouseExclusivelyAtPoint(const QPointF& point) override;
    bool handlesMouseEvents() const override;
    int mouseDown(const QPointF& point, QMouseEvent* sourceEvent) override;
    void mouseUp(const QPointF& point, QMouseEvent* sourceEvent) override;
    void mouseDidDrag(const QPointF& point, QMouseEvent* sourceEvent) override;
    void mouseDidEnter(const QPointF& point, QMouseEvent* sourceEvent) override;
    void mouseDidMove(const QPointF& point, QMouseEvent* sourceEvent) override;
    void mouseDidLeave(const QPointF& point, QMouseEvent* sourceEvent) override;

private:
    VTLEditingSelectionHostedLayer* hostedSuperlayer() const;
    QPointF pointInSuperlayer(const QPointF& point) const;

    QPointF m_startPoint;
    QPointF m_endPoint;
};
