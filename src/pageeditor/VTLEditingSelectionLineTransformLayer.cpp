/*
 * Lets the user drag either end of a selected line, or move the selection by its centre. A press
 * on an end creates a line drag operation; each drag step moves that end of all selected lines,
 * looks for snaps, and then settles on one common movement so that the lines change together.
 * Other presses and drags go to the base class.
 */
#include "pageeditor/VTLEditingSelectionLineTransformLayer.h"

#include "editor/VTLMouseMoveConstrainer.h"
#include "foundation/VTLGeometry.h"
#include "operations/VTLContentOperationLineDragTransform.h"
#include "pageeditor/VTLPageEditorController.h"
#include "platform/VTLLayerAnimation.h"
#include "web/VTLEditingWebView.h"

#include <cmath>

namespace {

// Both the not-found marker and 0 mean that this component did not snap.
bool lineTransformSnapComponentCounts(double value)
{
    return value != kVTLGeometryNotFound && value != 0;
}

// Takes the candidate when the current value is 0 or the candidate is larger in magnitude.
void lineTransformTakeLarger(double& current, double candidate)
{
    // The sign is kept: 3, -7 and 5 in turn leave -7. On equal magnitude the earlier value stays.
    if (current == 0 || std::fabs(candidate) > std::fabs(current))
        current = candidate;
}

} // namespace

int VTLEditingSelectionLineTransformLayer::mouseDownOnHandle(int, const QPointF& point, VTLPageEditorController* controller)
{
    if (contentOperation() || !controller)
        return 0;
    // The base renumbered the handle for right angles; the end is the handle as pressed.
    const int pressed = pressedHandle();
    if (pressed == 9 || (pressed != 1 && pressed != 7))
        return mouseDownInside(point, controller);
    // Handle 1 moves the start and 7 the end; the choice is fixed for the whole drag.
    auto drag = std::make_shared<VTLContentOperationLineDragTransform>(
        pressed == 1 ? VTLContentOperationLineDragTransform::StartPoint : VTLContentOperationLineDragTransform::EndPoint);
    drag->setOperationProperty(point, kVTLContentOperationStartPositionKey);
    drag->setOperationProperty(point, kVTLContentOperationLastPositionKey);
    controller->initiateContentOperation(drag, this);
    setContentOperation(drag);
    mouseConstrainer()->setMode(1);
    return 2;
}

void VTLEditingSelectionLineTransformLayer::handleMouseDraggedAtLayerPoint(const QPointF& point, VTLPageEditorController* controller)
{
    auto op = std::dynamic_pointer_cast<VTLContentOperationLineDragTransform>(contentOperation());
    // True after a press on the centre or the line itself, whose movement the base class carries
    // out.
    if (!op) {
        VTLEditingSelectionTransformLayer::handleMouseDraggedAtLayerPoint(point, controller);
        return;
    }
    const QPointF last = op->operationPropertyForKey(kVTLContentOperationLastPositionKey).toPointF();
    // Here the constrainer's result is what moves the end, unlike in the box layer, which ignores
    // it.
    const QPointF d = mouseConstrainer()->processDifferencePoint(point - last);
    if (d.x() == 0 && d.y() == 0)
        return;
    const bool end = op->draggedPoint() == VTLContentOperationLineDragTransform::EndPoint;
    // The origin half of the rectangle moves the start, the size half the end. The mouse counts y
    // upwards and the page downwards: an end pulled 10 right and 5 up gives (0, 0, 10, -5).
    const QRectF difference = end ? QRectF(0, 0, d.x(), -d.y()) : QRectF(d.x(), -d.y(), 0, 0);
    const QStringList identifiers = op->sourceIdentifierList();
    QStringList snappedX, snappedY;
    for (const QString& identifier : identifiers) {
        op->updateRealRectWithDiffRect(difference, identifier);
        const QRectF snap = op->snapOffsetForElementIdentifier(identifier);
        // A line without a snap still takes part through its offset below.
        if (VTLGeometryNSRectNotFound(snap))
            continue;
        if (lineTransformSnapComponentCounts(snap.x()) || lineTransformSnapComponentCounts(snap.width()))
            snappedX << identifier;
        if (lineTransformSnapComponentCounts(snap.y()) || lineTransformSnapComponentCounts(snap.height()))
            snappedY << identifier;
    }
    // Read in a loop of its own, after every line has been moved and checked for snaps.
    QHash<QString, QRectF> offsets;
    for (const QString& identifier : identifiers)
        offsets.insert(identifier, op->calculatePosOffsetFromInitialRealRectforElementIdentifier(identifier));
    // One common movement of the dragged ends: the largest snapped one per axis, else the largest.
    double fx = 0, fy = 0, fw = 0, fh = 0;
    // With widths 12, 15 and -9 and no snap, 15 wins; if only the first and third line snapped, 12
    // wins, so that the snapped end stays on its target. Each axis is decided separately.
    for (const QString& identifier : snappedX.isEmpty() ? identifiers : snappedX) {
        lineTransformTakeLarger(fx, offsets.value(identifier).x());
        lineTransformTakeLarger(fw, offsets.value(identifier).width());
    }
    for (const QString& identifier : snappedY.isEmpty() ? identifiers : snappedY) {
        lineTransformTakeLarger(fy, offsets.value(identifier).y());
        lineTransformTakeLarger(fh, offsets.value(identifier).height());
    }
    const QPointF finalDifference = end ? QPointF(fw, fh) : QPointF(fx, fy);
    VTLLayerTransaction::ActionsDisabled noAnimation;
    for (const QString& identifier : identifiers) {
        // The difference is the total since the start of the drag, not this step's share.
        op->updateTransformWithFinalDiffPoint(finalDifference, identifier);
        const VTLRect line = op->currentVTLRectForElementWithIdentifier(identifier);
        if (const auto host = controller->selectionHostingLayerForIdentifier(identifier)) {
            host->setUntransformedFrame(selectionSpaceRectForPageRect(controller, QRectF(line.origin, line.size)));
            // The frame is that of the unturned line, so the angle is set separately, with its
            // sign reversed for the layer.
            host->setRotationAngle(-line.angle);
        }
    }
    // Stores the mouse position itself, not the constrained one.
    op->setOperationProperty(point, kVTLContentOperationLastPositionKey);
}

void VTLEditingSelectionLineTransformLayer::changeMouseCursorStyleForMousePosition(const QPointF&)
{
    setCursor(Cursor::Arrow);
}
