// VTLContentOperationFrameTransform: the drag operation that changes the "frame" of boxes. Per box
// it keeps the difference of its current rectangle from its frame at begin (F0), turns mouse
// differences (selection space, y up: applied as (dx, -dy, dw, dh)) and final differences (page
// coordinates, the whole change since begin) into current rectangles and writes them live; a
// successful finish writes each box's final, normalised, pixel-aligned frame and leaves one undo
// step for all frame changes. VTLContentOperationMove moves boxes without resizing them.
//
// One rounding rule for every frame written to a model (VTLContentOperationModelFrame): normalised,
// x rounded down, y rounded up, width and height rounded to whole points, so the box's own
// integral frame keeps the size (a box moved by fractions any number of times never grows). A
// rectangle that is not finite is never written.
//
// Host layers (VTLEditingSelectionHostLayer) of "sourceLayer" stop following model frames from
// begin to finish; the driving layer places them.
//
// Main thread only.
#pragma once

#include "operations/VTLContentDragOperation.h"

// The frame written to a model for a current rectangle (see above); nullopt when not finite.
std::optional<QRectF> VTLContentOperationModelFrame(const QRectF& rect);

class VTLContentOperationFrameTransform : public VTLContentDragOperation
{
public:
    explicit VTLContentOperationFrameTransform(const QString& identifier = {}, const QVariantMap& properties = {});

    bool canAffectMultipleSourcesOrTargets() const override { return true; }
    QStringList automaticUndoProperties() const override;
    QStringList automaticLiveUpdateProperties() const override;
    void begin() override;
    void finish(bool success) override;

    QHash<QString, VTLModelObjectPtr> frameTransformElements() const { return m_targetElements; }

    void setFinalTransformedRect(const QRectF& rect, const QString& identifier, bool updateModel);
    QRectF updateTransformWithFinalDiffRect(const QRectF& finalDifference, const QString& identifier, bool updateModel = true);
    QRectF updateTransformWithDiffRect(const QRectF& difference, const QString& identifier, bool updateModel = true);
    QRectF currentRectWithAppliedDiffRect(const QRectF& difference, const QString& identifier);
    QRectF currentDiffRectAgainstRect(const QRectF& rect, const QString& identifier);
    // Normalised and pixel-aligned.
    QRectF currentRectForElementIdentifier(const QString& identifier);
    QRectF currentDiffRectForElementIdentifier(const QString& identifier) const { return m_elementDiffRects.value(identifier); }
    // Width or height may be negative while a handle is dragged past the opposite edge.
    QRectF currentUnnormalizedRectForElementIdentifier(const QString& identifier);

    bool pixelAlignsCurrentRect() const { return m_pixelAlignsCurrentRect; }
    void setPixelAlignsCurrentRect(bool aligns) { m_pixelAlignsCurrentRect = aligns; }

protected:
    QRectF setCurrentRect(const QRectF& rect, const QString& identifier, bool normalize);
    QRectF currentRectByApplyingFinalDiffRect(const QRectF& finalDifference, const QString& identifier, bool normalize);
    QRectF currentRectByApplyingDiffRect(const QRectF& difference, const QString& identifier, bool normalize);
    QRectF normalizedRect(const QRectF& rect) const;
    // Writes the rectangle by the rounding rule; nothing when it is not finite.
    void writeFrame(const QString& identifier, const QRectF& rect);
    void setHostLayersFollowModelFrames(bool follow);

    QHash<QString, VTLModelObjectPtr> m_targetElements;
    QHash<QString, QRectF> m_elementDiffRects;
    QHash<QString, QRectF> m_elementFinalRects;
    bool m_pixelAlignsCurrentRect = true;
};

class VTLContentOperationMove : public VTLContentOperationFrameTransform
{
public:
    explicit VTLContentOperationMove(const QString& identifier = {}, const QVariantMap& properties = {});

    void updateRealRectWithDiffPoint(const QPointF& difference, const QString& identifier);
    QRectF updateTransformWithFinalDiffPoint(const QPointF& finalDifference, const QString& identifier);
    QRectF updateTransformWithDiffPoint(const QPointF& difference, const QString& identifier);
};
