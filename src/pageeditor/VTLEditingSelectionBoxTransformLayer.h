// The handle layer of a selected box: eight resize handles (no centre handle). A press on a
// handle starts a VTLContentOperationSizeTransform; each drag turns the mouse difference into a
// difference rectangle for the dragged handle, lets the operation constrain and snap it per
// selected box, keeps the side opposite the dragged handle in place on the page (also for
// rotated boxes), writes the frame live and moves the box's host; the release finishes the
// operation (one undo step). Shift held (at the press or pressed during the drag) keeps the
// proportions while it is held. A single box with its proportions locked shows the diagonal
// along which the dragged corner travels.
//
// Main thread only.
#pragma once

#include "foundation/VTLRect.h"
#include "pageeditor/VTLEditingSelectionTransformLayer.h"
#include "platform/VTLKeyValue.h"

class VTLEditingSelectionBoxTransformLayer
    : public VTLEditingSelectionUILayerSubclass<VTLEditingSelectionBoxTransformLayer, VTLEditingSelectionTransformLayer>
{
public:
    static QString staticClassName() { return QStringLiteral("VTLEditingSelectionBoxTransformLayer"); }

    bool handleShouldBeVisible(int handle) const override { return handle != 9; }
    bool observesEventFlags() const { return m_observesEventFlags; }

    // The difference rectangle (model orientation, y down) of a mouse difference (y up) for a handle.
    static QRectF sizeOffsetRectForHandle(int handle, double dx, double dy);
    // A size offset turned into the frame of a box at a right angle (other angles: unchanged).
    static QRectF rotateSizeOffsetRect(const QRectF& offset, double radians);
    static QRectF unrotateSizeOffsetRect(const QRectF& offset, double radians) { return rotateSizeOffsetRect(offset, -radians); }
    // The rectangle of `current`'s size whose anchor for the handle (the point opposite it) lies
    // on the page where the anchor of `original` lay; both turned by their angle about their centre.
    static QRectF rectKeepingAnchorOfRect(const VTLRect& original, const VTLRect& current, int handle);

protected:
    int mouseDownOnHandle(int handle, const QPointF& point, VTLPageEditorController* controller) override;
    void handleMouseDraggedAtLayerPoint(const QPointF& point, VTLPageEditorController* controller) override;
    void handleMouseUpAtLayerPoint(const QPointF& point, VTLPageEditorController* controller) override;

private:
    void updateTemporaryConstrainingForEventFlags(quint64 flags);

    bool m_observesEventFlags = false;
    VTLKeyValueObservation m_flagsObservation;
};
