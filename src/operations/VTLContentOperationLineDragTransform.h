// VTLContentOperationLineDragTransform: dragging one end point of line boxes. A line is stored
// as a frame (length x thickness) turned by "angle" degrees about its centre; its start point is
// the middle of the frame's left edge, its end point the middle of the right edge (both turned).
// At begin both end points of each line are kept as (x1, y1, x2, y2), this operation's real
// rectangle: drag differences and snaps move the dragged point's two components, and every
// update rebuilds "frame" and "angle" from the points at begin and the whole movement, so
// rounding never accumulates. Finishing with success leaves one undo step for "frame" and
// "angle"; without success the line returns to its values at begin.
//
// Main thread only.
#pragma once

#include "operations/VTLContentDragOperation.h"

class VTLContentOperationLineDragTransform : public VTLContentDragOperation
{
public:
    enum DraggedPoint : quint64 { StartPoint = 0, EndPoint = 1 };

    explicit VTLContentOperationLineDragTransform(quint64 draggedPointType);

    QStringList automaticUndoProperties() const override;
    QStringList automaticLiveUpdateProperties() const override;
    bool affectsOnlyTargetByDefault() const override { return true; }
    bool canAffectMultipleSourcesOrTargets() const override { return true; }

    // `finalDifference`: the dragged point's whole movement since begin, page coordinates.
    QRectF updateTransformWithFinalDiffPoint(const QPointF& finalDifference, const QString& identifier, bool updateModel = true);
    // The source line's rotated frame; the zero rectangle for other identifiers.
    VTLRect currentVTLRectForElementWithIdentifier(const QString& identifier) const;

    QRectF initialRealRectForElementIdentifier(const QString& identifier) const override;
    VTLRect actualVTLRectFromVTLRect(const VTLRect& current, const VTLRect& original) const override;
    QVariantMap findLinesWeCanSnapToWithOverlayView(VTLWebkitEditingUIOverlayView* overlayView, const VTLRect& actualCurrentRect,
                                                   const QStringList& snappableDirections) const override;
    QRectF snapRectWithDirection(const QString& direction, double change, const QVariantMap& dict) const override;
    void begin() override;
    void finish(bool success) override;

    QRectF currentEndPointsByApplyingFinalDiffPoint(const QPointF& finalDifference, const QString& identifier);
    // `difference`: an increment in selection space (y up), accumulated.
    QRectF currentEndPointsByApplyingDiffPoint(const QPointF& difference, const QString& identifier);

    quint64 draggedPoint() const { return m_draggedPoint; }
    void setDraggedPoint(quint64 point) { m_draggedPoint = point; }

    // The start and end point of a rotated line frame, packed as (x1, y1, x2, y2).
    static QRectF endPointsOfLineFrame(const VTLRect& frame);

private:
    void setHostLayersFollowModelFrames(bool follow);
    void writeLine(const QString& identifier, const QRectF& endPoints);

    quint64 m_draggedPoint = StartPoint;
    QHash<QString, QPointF> m_elementsPointDiffs;
    QHash<QString, QRectF> m_elementsEndPts;
};
