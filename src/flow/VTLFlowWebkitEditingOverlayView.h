// The transparent view over the flow editor's web view. It holds the editing chrome as layers
// (VTLFlowWebkitOverlayLayers.h, VTLFlowBoxSelectionLayer.h) under one host layer that covers
// the web view's document, routes mouse events and cursor questions to those layers first, and
// hands what none takes to its delegate and then to the web view below (the forwarding target).
// Drags over it that the editor takes (rows of the structure outline, boxes dragged in the page) go
// to that web view, which answers them; others are refused.
// It offers the editor's one-item context menu and sends the editor's key commands
// ("selectAll:", "deleteForward:", "deleteBackward:") to the delegate.
//
// Main thread only.
#pragma once

#include "platform/VTLLayerHostWidget.h"

#include <QPointer>
#include <optional>

class QMenu;
class VTLFlowLayoutArticleConfiguration;
class VTLFlowWebkitEditingOverlayView;
class VTLFlowWebkitOverlayLayer;
class VTLDOMElement;

class VTLFlowWebkitEditingOverlayViewDelegate
{
public:
    virtual ~VTLFlowWebkitEditingOverlayViewDelegate() = default;
    // A press no layer captured; true when the delegate handled it.
    virtual bool flowWebkitEditingOverlayViewDidRegisterMouseDown(VTLFlowWebkitEditingOverlayView* view, QMouseEvent* event)
    {
        (void)view, (void)event;
        return false;
    }
    // Whether the context menu is shown for a press at `point` (view coordinates).
    virtual bool flowWebkitEditingOverlayViewWillShowContextMenuAtPoint(VTLFlowWebkitEditingOverlayView* view, const QPointF& point)
    {
        (void)view, (void)point;
        return true;
    }
    // Areas (view coordinates) in which the arrow cursor is shown.
    virtual QList<QRectF> flowWebkitEditingOverlayViewRequestsTrackingAreasForCursorUpdates(VTLFlowWebkitEditingOverlayView* view)
    {
        (void)view;
        return {};
    }
    // "hideSupplementalBox:", "selectAll:", "deleteForward:", "deleteBackward:"; true when handled.
    virtual bool flowWebkitEditingOverlayViewPerformAction(VTLFlowWebkitEditingOverlayView* view, const QString& selector)
    {
        (void)view, (void)selector;
        return false;
    }
    virtual bool flowWebkitEditingOverlayViewValidateAction(VTLFlowWebkitEditingOverlayView* view, const QString& selector)
    {
        (void)view, (void)selector;
        return true;
    }
};

class VTLFlowWebkitEditingOverlayView : public VTLLayerHostWidget
{
    Q_OBJECT
public:
    explicit VTLFlowWebkitEditingOverlayView(QWidget* parent = nullptr);
    ~VTLFlowWebkitEditingOverlayView() override;

    VTLFlowWebkitEditingOverlayViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(VTLFlowWebkitEditingOverlayViewDelegate* delegate) { m_delegate = delegate; }
    // Where presses no layer and no delegate took go (the web view below).
    void setForwardingTarget(QWidget* target) { m_forwardingTarget = target; }

    VTLLayerPtr hostLayer() const { return m_hostLayer; }
    // The overlay layer of a class name ("VTLFlowBoxSelectionLayer", ...); nullptr when none.
    std::shared_ptr<VTLFlowWebkitOverlayLayer> overlayLayerOfClass(const QString& className) const;
    // The document's rectangle in view coordinates: the host layer's frame; the layers follow.
    void setDocumentRect(const QRectF& rect);
    QRectF documentRect() const { return m_documentRect; }
    bool isInFlowLiveResize() const { return m_inFlowLiveResize; }
    void setInFlowLiveResize(bool live);
    QPointF convertPointToOverlayLayer(const QPointF& point, const VTLLayer* layer) const;

    void selectDomElement(const VTLDOMElement& element, const std::shared_ptr<VTLFlowLayoutArticleConfiguration>& configuration);
    void hideSelectionForIdentifier(const QString& identifier);

    // The menu for a press at `point` (view coordinates): nullptr when the delegate refuses;
    // records the point as contextMenuPoint. The caller owns the menu.
    QMenu* menuForPoint(const QPointF& point);
    QPointF contextMenuPoint() const { return m_contextMenuPoint; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    using Question = bool (VTLFlowWebkitOverlayLayer::*)(const QPointF&);
    bool askLayers(const QPointF& viewPoint, Question question);
    void updateCursor(const QPointF& viewPoint);
    void forward(QEvent* event);
    void routeDrag(QDropEvent* event);

    QPointer<QWidget> m_forwardingTarget;
    VTLFlowWebkitEditingOverlayViewDelegate* m_delegate = nullptr;
    VTLLayerPtr m_hostLayer;
    std::vector<std::shared_ptr<VTLFlowWebkitOverlayLayer>> m_layers;
    QRectF m_documentRect;
    QPointF m_contextMenuPoint;
    bool m_inFlowLiveResize = false;
};
