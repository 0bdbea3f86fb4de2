// The layers of the flow editor's overlay (VTLFlowWebkitEditingOverlayView): the base that takes
// part in the overlay's mouse routing and cursor questions and follows the web view's document
// rectangle, the drop-target band shown between flow elements while a box is dragged, and the
// frame shown during a live width resize. The box selection layer is VTLFlowBoxSelectionLayer.h.
//
// Points are in the asking layer's own coordinates (y grows upwards). Main thread only.
#pragma once

#include "platform/VTLLayer.h"

#include <QPointer>
#include <optional>

class QWidget;

class VTLFlowWebkitOverlayLayer : public VTLLayer
{
public:
    QString className() const override { return QStringLiteral("VTLFlowWebkitOverlayLayer"); }

    QWidget* hostView() const { return m_hostView.data(); }
    void setHostView(QWidget* view) { m_hostView = view; }

    // How far the layer stays inside the document rectangle (negative: reaches beyond it).
    virtual QPointF documentRectInset() const { return {}; }
    virtual bool shouldCaptureMouseDownAtLayerPoint(const QPointF& point) { (void)point; return false; }
    virtual bool shouldCaptureMouseDidDragToLayerPoint(const QPointF& point) { (void)point; return false; }
    virtual bool shouldCaptureMouseUpAtLayerPoint(const QPointF& point) { (void)point; return false; }
    virtual std::optional<Qt::CursorShape> cursorForLayerPoint(const QPointF& point) { (void)point; return std::nullopt; }
    // Both rectangles in the host view's layer coordinates.
    virtual void updateForChangedDocumentRect(const QRectF& rect, const QRectF& oldRect) { (void)rect, (void)oldRect; }

private:
    QPointer<QWidget> m_hostView;
};

// A band 40 high across the layer, centred on the gap where a dragged box would land.
class VTLFlowWebkitDropTargetLayer : public VTLFlowWebkitOverlayLayer, public VTLLayerDelegate
{
public:
    VTLFlowWebkitDropTargetLayer();
    ~VTLFlowWebkitDropTargetLayer() override;
    QString className() const override { return QStringLiteral("VTLFlowWebkitDropTargetLayer"); }

    void showDropTargetLineAtLayerAtVerticalLayerPosition(double y);
    void hideDropTargetLayer();
    const std::vector<VTLLayerPtr>& dropLineLayers() const { return m_dropLineLayers; }

    void drawLayer(VTLLayer* layer, QPainter& painter) override;

private:
    std::vector<VTLLayerPtr> m_dropLineLayers;
};

// A tinted frame around the document, faded in and out while the preview width is dragged.
class VTLFlowWebkitLiveResizeLayer : public VTLFlowWebkitOverlayLayer
{
public:
    VTLFlowWebkitLiveResizeLayer();
    QString className() const override { return QStringLiteral("VTLFlowWebkitLiveResizeLayer"); }

    // One point wider than the document on the left and the right, as high.
    QPointF documentRectInset() const override { return {-1, 0}; }
    bool isShown() const { return m_shown; }
    void setShown(bool shown);

private:
    bool m_shown = false;
};
