// The handle layer of one selected page element: the active UI layer of its selection host. It
// draws the element's selection frame and its transform handles, hit-tests the handles, sets the
// resize cursors, and turns the mouse events the overlay view routes to it into content
// operations: a press inside the frame moves the whole selection (VTLContentOperationMove), a
// press on a handle goes to the subclass (box: resize, line: end-point drag).
//
// Geometry: the layer is 6 points larger than the element on every side; F, the layer's bounds
// inset by 6, is the element's own rectangle. Nine handles lie on a 3 x 3 grid over F, column c
// (0 min x .. 2 max x) and row r (0 min y .. 2 max y, y up, so row 0 is the bottom edge); handle
// number 3c + r, the centre is 9, 4 never occurs, -1 means none. Each handle is a 6 x 6 square
// centred on its grid point.
//
// Selection space is the coordinate system of the host's superlayer (the overlay's root layer,
// y up); every point handed to the overlay-facing steps below is in it. Operations keep page
// rectangles (y down): a difference (dx, dy) reaches them as (dx, -dy), and page rectangles come
// back through the controller's conversion into the root layer, the same one that places hosts.
//
// Main thread only.
#pragma once

#include "editor/VTLEditingSelectionHostedLayer.h"
#include "editor/VTLEditingSelectionUILayer.h"

#include <QPointer>

#include <functional>
#include <memory>

class VTLContentOperation;
class VTLEditingBoxProportionalResizeDiagonalLineLayer;
class VTLMouseMoveConstrainer;
class VTLPageEditorController;

class VTLEditingSelectionTransformLayer : public VTLEditingSelectionUILayerSubclass<VTLEditingSelectionTransformLayer>,
                                          public VTLEditingSelectionHostedLayer
{
public:
    // The pointer shape the layer chose last (tests read it; the overlay view shows it).
    enum class Cursor { Arrow, ResizeHorizontal, ResizeVertical, ResizeDiagonalTopLeft, ResizeDiagonalBottomLeft };

    VTLEditingSelectionTransformLayer();
    ~VTLEditingSelectionTransformLayer() override;
    static QString staticClassName() { return QStringLiteral("VTLEditingSelectionTransformLayer"); }
    static QPointF layerRequiresInset() { return QPointF(-6, -6); }

    // 0 normal, 1 mask editing (dashed frame, dark handles).
    int transformLayerStyle() const { return m_transformLayerStyle; }
    void setTransformLayerStyle(int style);
    bool neverConstrainsProportions() const { return m_neverConstrainsProportions; }
    void setNeverConstrainsProportions(bool never) { m_neverConstrainsProportions = never; }
    // Only the handles are hit; presses inside the frame fall through to the layers below.
    bool mousePassThroughForInterior() const { return m_mousePassThroughForInterior; }
    void setMousePassThroughForInterior(bool passThrough) { m_mousePassThroughForInterior = passThrough; }
    bool showHandles() const { return m_showHandles; }
    void setShowHandles(bool show);
    // The proportional-resize diagonal; shown only for a positive finite aspect ratio.
    bool showDiagonal() const { return m_showDiagonal; }
    void setShowDiagonal(bool show);
    double diagonalAspectRatio() const { return m_diagonalAspectRatio; }
    void setDiagonalAspectRatio(double ratio);
    int diagonalDirection() const { return m_diagonalDirection; }
    void setDiagonalDirection(int direction);
    std::shared_ptr<VTLEditingBoxProportionalResizeDiagonalLineLayer> diagonalLayer() const;

    std::shared_ptr<VTLContentOperation> contentOperation() const { return m_contentOperation; }
    int draggedHandle() const { return m_draggedHandle; }
    // The handle of the last press on a handle as hit, before the right-angle renumbering.
    int pressedHandle() const { return m_pressedHandle; }
    std::shared_ptr<VTLMouseMoveConstrainer> mouseConstrainer() const { return m_mouseConstrainer; }
    Cursor currentCursor() const { return m_cursor; }

    // F: the element's rectangle in this layer's coordinates.
    QRectF frameRect() const;
    // Once per existing handle in the order 0, 1, 2, 3, 5, 6, 7, 8, 9 with (column, row, angle in
    // degrees, rectangle); returning true stops. The angle is minus the host's rotation in [0, 360).
    using HandleBlock = std::function<bool(int column, int row, double angleDegrees, const QRectF& rect)>;
    void applyBlockToEachTransformHandleRect(const HandleBlock& block) const;
    // The first handle whose rectangle, rounded outwards to whole points, holds the point; -1 if none.
    int handleAtLayerPoint(const QPointF& point) const;
    virtual bool handleShouldBeVisible(int handle) const;

    // The handle seen at a right-angle rotation (other angles, 4, 9 and -1 map to themselves).
    static int rotatedTransformHandle(int handle, double radians);
    static int unrotatedTransformHandle(int handle, double radians) { return rotatedTransformHandle(handle, -radians); }
    int unrotatedDraggedHandleWithAngle(double radians) const { return unrotatedTransformHandle(m_draggedHandle, radians); }
    // The host's rotation, atan2(b, a) of its transform; 0 without a host.
    double hostRotationAngle() const;

    bool containsPoint(const QPointF& point) const override;
    void setBounds(const QRectF& bounds) override;
    void drawInContext(QPainter& painter) override;
    void drawBoundingFrameInContext(QPainter& painter);
    void drawTransformHandlesInContext(QPainter& painter);

    // VTLEditingSelectionHostedLayer
    QString representedIdentifier() const override { return VTLEditingSelectionUILayer::representedIdentifier(); }
    bool layerCapturesMouseExclusivelyAtPoint(const QPointF& point) override;
    bool handlesMouseEvents() const override { return true; }
    int mouseDown(const QPointF& point, QMouseEvent* sourceEvent) override;
    void mouseUp(const QPointF& point, QMouseEvent* sourceEvent) override;
    void mouseDidDrag(const QPointF& point, QMouseEvent* sourceEvent) override;
    void mouseDidEnter(const QPointF& point, QMouseEvent* sourceEvent) override;
    void mouseDidMove(const QPointF& point, QMouseEvent* sourceEvent) override;
    void mouseDidLeave(const QPointF& point, QMouseEvent* sourceEvent) override;
    void eventModififierFlagsDidChange(unsigned flags) override;

    // The page editor controller up the tree, or null.
    VTLPageEditorController* pageEditorController() const;

protected:
    // The subclass contract; points in selection space; answers are the overlay's codes.
    virtual int mouseDownOnHandle(int handle, const QPointF& point, VTLPageEditorController* controller);
    virtual int mouseDownInside(const QPointF& point, VTLPageEditorController* controller);
    virtual void handleMouseDraggedAtLayerPoint(const QPointF& point, VTLPageEditorController* controller);
    virtual void handleMouseUpAtLayerPoint(const QPointF& point, VTLPageEditorController* controller);
    virtual void changeMouseCursorStyleForMousePosition(const QPointF& layerPoint);

    void setCursor(Cursor cursor);
    // Also remembers the controller, so the release still finishes the operation when the layer
    // has left the overlay's tree meanwhile.
    void setContentOperation(const std::shared_ptr<VTLContentOperation>& operation);
    QPointF convertPointToSelectionSpace(const QPointF& layerPoint) const;
    // A page rectangle (y down) in selection space.
    static QRectF selectionSpaceRectForPageRect(VTLPageEditorController* controller, const QRectF& pageRect);

private:
    void updateDiagonalLayer();

    int m_transformLayerStyle = 0;
    bool m_neverConstrainsProportions = false;
    bool m_mousePassThroughForInterior = false;
    bool m_showHandles = true;
    bool m_showDiagonal = false;
    double m_diagonalAspectRatio = 0.0;
    int m_diagonalDirection = 0;
    std::shared_ptr<VTLContentOperation> m_contentOperation;
    QPointer<VTLPageEditorController> m_operationController;
    int m_draggedHandle = -1;
    int m_pressedHandle = -1;
    std::shared_ptr<VTLMouseMoveConstrainer> m_mouseConstrainer;
    Cursor m_cursor = Cursor::Arrow;
};
