/*
 * Drags one end of a line box while the other end stays put, and rewrites the box's frame and
 * rotation angle to fit. begin() turns each source box's frame into two end points, packed into
 * one QRectF with the start point in x and y and the end point, not a size, in width and height.
 * Updates apply the drag to those stored points instead of the live frame, and writeLine() turns
 * the result back into a frame centred on the line. Host layers stop following the model in
 * begin() and follow again from finish().
 */
#include "operations/VTLContentOperationLineDragTransform.h"

#include "content/VTLContentBox.h"
#include "editor/VTLEditingLinesLayer.h"
#include "editor/VTLEditingSelectionHostLayer.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "foundation/VTLGeometry.h"

#include <cmath>

namespace {

// Halves away from zero.
double lineDragRound(double v)
{
    // The sign is taken off first, so -2.5 gives -floor(3.0) = -3, the mirror of 2.5 giving 3; a
    // plain floor(v + 0.5) would give -2.
    return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

} // namespace

VTLContentOperationLineDragTransform::VTLContentOperationLineDragTransform(quint64 draggedPointType)
    : m_draggedPoint(draggedPointType)
{
    setOperationProperty(localizedName(QStringLiteral("LineDragOperationName")), kVTLContentOperationNameKey);
}

// writeLine() sets both keys together, so undo has to cover both: a frame restored without its
// angle would give a different line.
QStringList VTLContentOperationLineDragTransform::automaticUndoProperties() const
{
    return {kVTLInspectorMetricsFrameKey, kVTLInspectorMetricsRotationAngleKey};
}

QStringList VTLContentOperationLineDragTransform::automaticLiveUpdateProperties() const
{
    return {kVTLInspectorMetricsFrameKey, kVTLInspectorMetricsRotationAngleKey};
}

// For corners (10,18), (110,18), (110,22), (10,22) in that order the start is (10,20) and the end
// (110,20), giving QRectF(10, 20, 110, 20).
QRectF VTLContentOperationLineDragTransform::endPointsOfLineFrame(const VTLRect& frame)
{
    QPointF p[4];
    VTLRectGetPoints(p, frame);
    const QPointF start = (p[0] + p[3]) / 2, end = (p[1] + p[2]) / 2;
    return QRectF(start.x(), start.y(), end.x(), end.y());
}

VTLRect VTLContentOperationLineDragTransform::currentVTLRectForElementWithIdentifier(const QString& identifier) const
{
    if (!sourceIdentifierList().contains(identifier))
        return VTLRectZero;
    const auto box = std::dynamic_pointer_cast<VTLContentBox>(sourceModelWithIdentifier(identifier));
    return box ? box->vtlRectFrame() : VTLRectZero;
}

QRectF VTLContentOperationLineDragTransform::initialRealRectForElementIdentifier(const QString& identifier) const
{
    return m_elementsEndPts.value(identifier);
}

VTLRect VTLContentOperationLineDragTransform::actualVTLRectFromVTLRect(const VTLRect& current, const VTLRect& original) const
{
    (void)original;
    return current;
}

QVariantMap VTLContentOperationLineDragTransform::findLinesWeCanSnapToWithOverlayView(VTLWebkitEditingUIOverlayView* overlayView,
                                                                                     const VTLRect& actualCurrentRect,
                                                                                     const QStringList& snappableDirections) const
{
    if (!overlayView)
        return {};
    QPointF point;
    if (m_draggedPoint == StartPoint)
        point = actualCurrentRect.origin;
    else if (m_draggedPoint == EndPoint)
        point = QPointF(actualCurrentRect.size.width(), actualCurrentRect.size.height());
    return overlayView->findLinesPointCanSnapTo(point, snappableDirections);
}

// The correction uses the packed layout and touches the dragged end only: a change of 3 on the min
// x line gives (0, 0, -3, 0) for the end point. Directions other than min x and min y give no
// correction.
QRectF VTLContentOperationLineDragTransform::snapRectWithDirection(const QString& direction, double change, const QVariantMap& dict) const
{
    (void)dict;
    if (direction == kVTLSnapToLineMinX)
        return m_draggedPoint == StartPoint ? QRectF(-change, 0, 0, 0) : m_draggedPoint == EndPoint ? QRectF(0, 0, -change, 0) : QRectF();
    if (direction == kVTLSnapToLineMinY)
        return m_draggedPoint == StartPoint ? QRectF(0, -change, 0, 0) : m_draggedPoint == EndPoint ? QRectF(0, 0, 0, -change) : QRectF();
    return QRectF();
}

void VTLContentOperationLineDragTransform::setHostLayersFollowModelFrames(bool follow)
{
    for (const std::shared_ptr<VTLLayer>& layer : sourceLayers())
        if (auto* host = dynamic_cast<VTLEditingSelectionHostLayer*>(layer.get()))
            host->setDisableAutomaticFrameUpdates(!follow);
}

void VTLContentOperationLineDragTransform::begin()
{
    VTLContentDragOperation::begin();
    m_elementsPointDiffs.clear();
    m_elementsEndPts.clear();
    if (const auto elements = affectedSourceElementsForOperationProperty(kVTLContentOperationPropertiesSourceIdentifierKey)) {
        for (auto it = elements->cbegin(); it != elements->cend(); ++it) {
            m_elementsPointDiffs.insert(it.key(), QPointF());
            // Captured once, since later writes change the live frame while differences are
            // applied to the points at begin.
            if (const auto box = std::dynamic_pointer_cast<VTLContentBox>(it.value()))
                m_elementsEndPts.insert(it.key(), endPointsOfLineFrame(box->vtlRectFrame()));
        }
    }
    setHostLayersFollowModelFrames(false);
}

QRectF VTLContentOperationLineDragTransform::currentEndPointsByApplyingFinalDiffPoint(const QPointF& finalDifference,
                                                                                      const QString& identifier)
{
    const QPointF d = std::isfinite(finalDifference.x()) && std::isfinite(finalDifference.y()) ? finalDifference : QPointF();
    if (!d.isNull())
        m_elementsPointDiffs.insert(identifier, d);
    QRectF e = m_elementsEndPts.value(identifier);
    if (m_draggedPoint == EndPoint) {
        // setWidth() and setHeight() leave x and y alone and moveTo() leaves the size alone, so
        // one end moves and the other stays; setX() would change the width too.
        e.setWidth(e.width() + d.x());
        e.setHeight(e.height() + d.y());
    } else if (m_draggedPoint == StartPoint) {
        e.moveTo(e.x() + d.x(), e.y() + d.y());
    }
    return e;
}

// Here y is subtracted, unlike in the final variant: with the start at (10,20) and an accumulated
// (5,3), the dragged start becomes (15,17).
QRectF VTLContentOperationLineDragTransform::currentEndPointsByApplyingDiffPoint(const QPointF& difference, const QString& identifier)
{
    const QPointF d = std::isfinite(difference.x()) && std::isfinite(difference.y()) ? difference : QPointF();
    const QPointF accumulated = m_elementsPointDiffs.value(identifier) + d;
    if (!accumulated.isNull())
        m_elementsPointDiffs.insert(identifier, accumulated);
    QRectF e = m_elementsEndPts.value(identifier);
    if (m_draggedPoint == EndPoint) {
        e.setWidth(e.width() + accumulated.x());
        e.setHeight(e.height() - accumulated.y());
    } else if (m_draggedPoint == StartPoint) {
        e.moveTo(e.x() + accumulated.x(), e.y() - accumulated.y());
    }
    return e;
}

void VTLContentOperationLineDragTransform::writeLine(const QString& identifier, const QRectF& e)
{
    const QPointF p1(e.x(), e.y()), p2(e.width(), e.height());
    const double length = VTLGeometryDistanceBetweenPoints(p1, p2);
    const double angle = VTLGeometryAngleOfLineBetweenPoints(p1, p2);
    const double thickness = undoValueForProperty(kVTLInspectorMetricsFrameKey, identifier).toRectF().height();
    // The unrotated frame shares its centre with the line: ends (50,0) and (50,100) with thickness
    // 4 give length 100 and a frame at (0,48) of 100 x 4, whose centre (50,50) is the line's
    // middle; the angle supplies the direction.
    const QRectF frame(lineDragRound((p1.x() + p2.x() - length) / 2), lineDragRound((p1.y() + p2.y() - thickness) / 2),
                       lineDragRound(length), std::floor(thickness));
    const double degrees = VTLGeometryRadiansToDegrees(angle);
    // Tested before either write, so a result that is not finite changes neither frame nor angle.
    if (!VTLContentOperationRectIsFinite(frame) || !std::isfinite(degrees))
        return;
    updateSourceModelWithIdentifier(identifier, kVTLInspectorMetricsFrameKey, frame);
    updateSourceModelWithIdentifier(identifier, kVTLInspectorMetricsRotationAngleKey, degrees);
}

QRectF VTLContentOperationLineDragTransform::updateTransformWithFinalDiffPoint(const QPointF& finalDifference, const QString& identifier,
                                                                              bool updateModel)
{
    const QRectF e = currentEndPointsByApplyingFinalDiffPoint(finalDifference, identifier);
    // An identifier without stored points would start from a null rectangle at the origin, so its
    // result is returned but not written.
    if (updateModel && m_elementsEndPts.contains(identifier))
        writeLine(identifier, e);
    return e;
}

void VTLContentOperationLineDragTransform::finish(bool success)
{
    // Following resumes after a failed drag as well as a successful one.
    setHostLayersFollowModelFrames(true);
    VTLContentDragOperation::finish(success);
}
