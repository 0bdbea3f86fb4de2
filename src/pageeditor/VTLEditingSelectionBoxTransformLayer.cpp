/*
 * Turns a drag on one of a box's resize handles into new frames for the selected boxes. The press
 * creates a resize operation, hands it to the controller and starts watching the modifier keys;
 * each drag step feeds the mouse difference through that operation, and the release ends the
 * watching. A drag step passes over the selection three times: it gathers offsets and snap
 * candidates, applies the chosen snaps, then places the frames. The helpers at the top convert
 * between the mouse, the page and a turned box, and the operation holds the state that lasts from
 * one drag step to the next.
 */
#include "pageeditor/VTLEditingSelectionBoxTransformLayer.h"

#include "content/VTLContentBox.h"
#include "editor/VTLMouseMoveConstrainer.h"
#include "foundation/VTLGeometry.h"
#include "operations/VTLContentOperationSizeTransform.h"
#include "pageeditor/VTLPageEditorController.h"
#include "platform/VTLLayerAnimation.h"
#include "web/VTLEditingWebView.h"

#include <cmath>

namespace {

// Handles are numbered in columns, each from bottom to top: 0, 1, 2 on the left, 3 and 5 in the
// middle, 6, 7, 8 on the right. The corners are therefore the even numbers except 4, which has no
// case in the functions below.
bool boxTransformHandleIsCorner(int handle)
{
    return handle == 0 || handle == 2 || handle == 6 || handle == 8;
}

// The point of an unrotated rectangle (y down) opposite the handle; nullopt for no handle.
std::optional<QPointF> boxTransformAnchorOfRect(const QRectF& r, int handle)
{
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    switch (handle) {
    case 0: return QPointF(x + w, y);
    case 1: return QPointF(x + w, y + h / 2);
    case 2: return QPointF(x + w, y + h);
    case 3: return QPointF(x + w / 2, y);
    case 5: return QPointF(x + w / 2, y + h);
    case 6: return QPointF(x, y);
    case 7: return QPointF(x, y + h / 2);
    case 8: return QPointF(x, y + h);
    // Without an anchor the caller keeps the rectangle where it is and just normalizes it.
    default: return std::nullopt;
    }
}

} // namespace

// An edge that moves left or up changes the origin as well as the size, so that the opposite edge
// stays. For handle 2 (top left) a mouse step of dx -10, dy 5 gives (-10, -5, 10, 5): the origin
// goes 10 left and 5 up, and the size grows by the same amounts.
QRectF VTLEditingSelectionBoxTransformLayer::sizeOffsetRectForHandle(int handle, double dx, double dy)
{
    switch (handle) {
    case 0: return QRectF(dx, 0, -dx, -dy);
    case 1: return QRectF(dx, 0, -dx, 0);
    case 2: return QRectF(dx, -dy, -dx, dy);
    case 3: return QRectF(0, 0, 0, -dy);
    case 5: return QRectF(0, -dy, 0, dy);
    case 6: return QRectF(0, 0, dx, -dy);
    case 7: return QRectF(0, 0, dx, 0);
    case 8: return QRectF(0, -dy, dx, dy);
    // The zero rectangle makes the drag return before it touches a box.
    default: return QRectF(0, 0, 0, 0);
    }
}

// Needed because the mouse difference is measured along the page while the operation works on the
// unturned box. At 90 degrees (0, 0, 10, 0), a right edge pulled out by 10, becomes (0, -10, 0,
// 10): the box's own top edge moves and its height grows.
QRectF VTLEditingSelectionBoxTransformLayer::rotateSizeOffsetRect(const QRectF& o, double radians)
{
    // The comparisons below are exact, so they rely on the normalized angle hitting these
    // constants.
    const double angle = VTLGeometryRadiansNormalize(radians);
    const double dx = o.x(), dy = o.y(), dw = o.width(), dh = o.height();
    if (angle == M_PI_2)
        return QRectF(dy, -(dx + dw), dh, dw);
    if (angle == M_PI)
        return QRectF(-(dx + dw), -(dy + dh), dw, dh);
    if (angle == -M_PI_2)
        return QRectF(-(dy + dh), dx, dh, dw);
    return o;
}

// Of the current rectangle only the size and angle matter; its origin is recomputed. Take (0, 0,
// 100, 50) at 180 degrees, widened to 120 by handle 7: the anchor (0, 25) lies at (100, 25) on the
// page, the new centre becomes (40, 25) and the result is (-20, 0, 120, 50). The side at x = 100
// has stayed put.
QRectF VTLEditingSelectionBoxTransformLayer::rectKeepingAnchorOfRect(const VTLRect& original, const VTLRect& current, int handle)
{
    const QRectF before(original.origin, original.size);
    const QRectF now(current.origin, current.size);
    const std::optional<QPointF> anchorBefore = boxTransformAnchorOfRect(before, handle);
    const std::optional<QPointF> anchorNow = boxTransformAnchorOfRect(now, handle);
    if (!anchorBefore || !anchorNow)
        return VTLGeometryCGRectNormalize(now);
    // Where the anchor lay on the page, and where the new rectangle's centre must be for its own
    // anchor (the same offset from its centre, turned alike) to lie there.
    const QPointF fixed = VTLGeometryRotatePointAroundPoint(*anchorBefore, before.center(), original.angle);
    const QPointF centre = fixed - VTLGeometryRotateVector(*anchorNow - now.center(), current.angle);
    const QRectF placed(centre - QPointF(now.width() / 2, now.height() / 2), now.size());
    return VTLGeometryCGRectNormalize(placed);
}

int VTLEditingSelectionBoxTransformLayer::mouseDownOnHandle(int handle, const QPointF& point, VTLPageEditorController* controller)
{
    // One operation at a time: a second press during a running one is refused with 0.
    if (contentOperation() || !controller)
        return 0;
    auto resize = std::make_shared<VTLContentOperationSizeTransform>();
    resize->setIgnoresConstraining(neverConstrainsProportions());
    resize->setPixelAlignsCurrentRect(false);
    // Both positions begin at the press point; each drag step measures from the last one.
    resize->setOperationProperty(point, kVTLContentOperationStartPositionKey);
    resize->setOperationProperty(point, kVTLContentOperationLastPositionKey);
    controller->initiateContentOperation(resize, this);
    setContentOperation(resize);
    mouseConstrainer()->setMode(boxTransformHandleIsCorner(handle) ? 1 : 0);
    // The observer finds the operation through contentOperation(), so the operation has to be set
    // before this point.
    m_flagsObservation = mouseConstrainer()->observe(kVTLMouseMoveConstrainerCurrentModifierFlagsKey,
                                                     [this](const VTLKeyValueChange& change) {
                                                         updateTemporaryConstrainingForEventFlags(change.newValue.toULongLong());
                                                     });
    m_observesEventFlags = true;
    // Applies the keys as they are now, so that a Shift already held at the press counts from the
    // first drag step.
    updateTemporaryConstrainingForEventFlags(mouseConstrainer()->currentModifierFlags());
    return 2;
}

void VTLEditingSelectionBoxTransformLayer::updateTemporaryConstrainingForEventFlags(quint64 flags)
{
    // Key changes that arrive while no resize operation is set have no effect.
    if (auto resize = std::dynamic_pointer_cast<VTLContentOperationSizeTransform>(contentOperation()))
        resize->setConstrainsTemporarily((flags & quint64(Qt::ShiftModifier)) != 0);
}

void VTLEditingSelectionBoxTransformLayer::handleMouseUpAtLayerPoint(const QPointF& point, VTLPageEditorController* controller)
{
    setShowDiagonal(false);
    VTLEditingSelectionTransformLayer::handleMouseUpAtLayerPoint(point, controller);
    if (m_observesEventFlags) {
        // Replaced by an empty observation so that later key changes no longer reach this layer;
        // the next press on a handle makes a new one.
        m_flagsObservation = VTLKeyValueObservation();
        m_observesEventFlags = false;
    }
}

void VTLEditingSelectionBoxTransformLayer::handleMouseDraggedAtLayerPoint(const QPointF& point, VTLPageEditorController* controller)
{
    auto op = std::dynamic_pointer_cast<VTLContentOperationSizeTransform>(contentOperation());
    // With no resize operation the drag belongs to something else, and the base class handles it.
    if (!op) {
        VTLEditingSelectionTransformLayer::handleMouseDraggedAtLayerPoint(point, controller);
        return;
    }
    const QPointF last = op->operationPropertyForKey(kVTLContentOperationLastPositionKey).toPointF();
    const double dx = point.x() - last.x(), dy = point.y() - last.y();
    // Only lets the constrainer record the modifier keys (Shift reaches the operation through
    // the observation of its flags); the difference itself is not constrained for resizing.
    mouseConstrainer()->processDifferencePoint(QPointF(dx, dy));
    const QRectF difference = sizeOffsetRectForHandle(draggedHandle(), dx, dy);
    // Happens for instance when a side handle is dragged along its own edge. The last position
    // stays as it was, so the skipped movement is part of the next difference.
    if (VTLContentOperationRectIsZero(difference) || !VTLContentOperationRectIsFinite(difference))
        return;

    // What one box carries from pass to pass. The offset is the change since the start of the drag
    // as the mouse asks for it, and constrained is the same change after the operation's limits;
    // keepProportions decides which of the two is snapped and applied.
    struct Working
    {
        QRectF original;
        double angle = 0;
        bool keepProportions = false;
        QVariantMap snapDict;
        QRectF constrained;
        QRectF offset;
    };
    const QStringList identifiers = op->sourceIdentifierList();
    QHash<QString, Working> working;
    QVariantMap bestSnaps;
    for (const QString& identifier : identifiers) {
        Working w;
        w.original = op->initialRealRectForElementIdentifier(identifier);
        const VTLModelObjectPtr model = op->sourceModelWithIdentifier(identifier);
        w.angle = model ? VTLGeometryDegreesToRadians(model->value(kVTLInspectorMetricsRotationAngleKey).toDouble()) : 0.0;
        // The box's own lock shows the diagonal; the proportions are kept while the operation
        // holds them, which Shift switches on for boxes without a lock.
        const bool locked = model && model->value(kVTLInspectorMetricsConstrainProportionsActiveKey).toBool();
        w.keepProportions = op->sizeIsConstrainedForElementWithIdentifier(identifier);
        const double proportions = model ? model->value(kVTLInspectorMetricsProportionsXYKey).toDouble() : 0.0;
        // The dragged handle is named as it appears on the page; constraining and the diagonal
        // need the box's own handle.
        const int unrotated = unrotatedDraggedHandleWithAngle(w.angle);
        if (identifiers.size() == 1 && locked && boxTransformHandleIsCorner(unrotated)) {
            setDiagonalAspectRatio(proportions);
            // Only corners get here, so the last branch stands for handle 8.
            setDiagonalDirection(unrotated == 0 ? 2 : unrotated == 2 ? 3 : unrotated == 6 ? 0 : 1);
            setShowDiagonal(true);
        }
        op->updateRealRectWithDiffRect(rotateSizeOffsetRect(difference, w.angle), identifier);
        w.offset = op->calculatePosOffsetFromInitialRealRectforElementIdentifier(identifier, false);
        w.constrained = op->calculateConstrainedOffsetForOffset(w.offset, w.original, identifier, unrotated);
        w.snapDict = {{kVTLSnapDictRealDraggedHandleKey, draggedHandle()}, {kVTLSnapDictDraggedHandleKey, unrotated}};
        const QVariantMap candidates =
            op->snapDirectionsAndDistancesForElementIdentifier(identifier, VTLGeometryNSRectSum(w.original, w.constrained), w.snapDict);
        // The nearest snap per direction over all boxes; equal distances let the later box win.
        for (auto it = candidates.cbegin(); it != candidates.cend(); ++it) {
            // Distances are compared without their sign: of 6 and -4 for the same direction, -4 is
            // kept.
            const double candidate = it.value().toDouble();
            if (!bestSnaps.contains(it.key()) || !(std::fabs(bestSnaps.value(it.key()).toDouble()) < std::fabs(candidate)))
                bestSnaps.insert(it.key(), candidate);
        }
        working.insert(identifier, w);
    }
    // A second pass, because the best snaps are known only after all boxes have offered theirs;
    // every box then gets the same set to snap with.
    for (const QString& identifier : identifiers) {
        Working& w = working[identifier];
        QVariantMap directions = bestSnaps;
        if (w.keepProportions && directions.size() >= 2) {
            // Kept proportions follow one snapped edge: the one of the greatest distance.
            auto chosen = directions.cbegin();
            for (auto it = directions.cbegin(); it != directions.cend(); ++it)
                if (it.value().toDouble() > chosen.value().toDouble())
                    chosen = it;
            directions = QVariantMap{{chosen.key(), chosen.value()}};
        }
        const QRectF snap =
            op->snapOffsetForElementIdentifier(identifier, VTLGeometryNSRectSum(w.original, w.constrained), directions, w.snapDict);
        // A box without a usable snap keeps its unsnapped change.
        if (!VTLGeometryNSRectNotFound(snap) && VTLContentOperationRectIsFinite(snap)) {
            if (w.keepProportions)
                w.constrained = VTLGeometryNSRectSum(w.constrained, snap);
            else
                w.offset = VTLGeometryNSRectSum(w.offset, snap);
        }
    }
    // Holds until the method returns, so the hosts follow the mouse at once and do not animate
    // towards each new frame.
    VTLLayerTransaction::ActionsDisabled noAnimation;
    for (const QString& identifier : identifiers) {
        const Working& w = working[identifier];
        op->updateTransformWithFinalDiffRect(VTLGeometryCGRectRound(w.keepProportions ? w.constrained : w.offset), identifier, false);
        const QRectF current = op->currentUnnormalizedRectForElementIdentifier(identifier);
        // The anchor comes from the frame before the operation and not from the previous step, so
        // rounding errors do not add up during a long drag.
        const QRectF before = op->undoValueForProperty(kVTLInspectorMetricsFrameKey, identifier).toRectF();
        const QRectF placed = rectKeepingAnchorOfRect(VTLRect{before.topLeft(), before.size(), w.angle},
                                                      VTLRect{current.topLeft(), current.size(), w.angle},
                                                      unrotatedDraggedHandleWithAngle(w.angle));
        // Skips just this box; the others are still placed.
        if (!VTLContentOperationRectIsFinite(placed))
            continue;
        op->setFinalTransformedRect(placed, identifier, true);
        // The final rectangle is already set in the operation, so a box without a host is resized
        // all the same.
        if (const auto host = controller->selectionHostingLayerForIdentifier(identifier))
            host->setUntransformedFrame(selectionSpaceRectForPageRect(controller, placed));
    }
    op->setOperationProperty(point, kVTLContentOperationLastPositionKey);
}
