/*
 * Turns the movements of a drag into new frames for the source elements. Between begin and finish
 * it keeps one difference per element, measured from the frame at begin, and computes each
 * rectangle from that start instead of from the model, so the rounding of written frames does not
 * add up. Steps arrive either as increments, whose y is flipped, or as whole differences since
 * begin, which are taken as they are. On success, finish writes the resulting frames before the
 * base class builds the undo step from them.
 */
#include "operations/VTLContentOperationFrameTransform.h"

#include "content/VTLContentBox.h"
#include "editor/VTLEditingSelectionHostLayer.h"
#include "foundation/VTLGeometry.h"

#include <cmath>

// Frames reach the model in whole numbers: x is rounded down, y up, and the size to the nearest.
// The normalised rectangle (10.6, 20.2, 99.5, 50.4) becomes (10, 21, 100, 50). Infinite or NaN
// input gives nullopt, since rounding would pass it on unchanged.
std::optional<QRectF> VTLContentOperationModelFrame(const QRectF& rect)
{
    if (!VTLContentOperationRectIsFinite(rect))
        return std::nullopt;
    const QRectF n = VTLGeometryNSRectNormalize(rect);
    return QRectF(std::floor(n.x()), std::ceil(n.y()), std::round(n.width()), std::round(n.height()));
}

VTLContentOperationFrameTransform::VTLContentOperationFrameTransform(const QString& identifier, const QVariantMap& properties)
    : VTLContentDragOperation(identifier, properties)
{
}

// Naming the frame here is what makes the base class store it at begin and record it, or put it
// back, at finish.
QStringList VTLContentOperationFrameTransform::automaticUndoProperties() const
{
    return {kVTLInspectorMetricsFrameKey};
}

QStringList VTLContentOperationFrameTransform::automaticLiveUpdateProperties() const
{
    return {kVTLInspectorMetricsFrameKey};
}

void VTLContentOperationFrameTransform::setHostLayersFollowModelFrames(bool follow)
{
    for (const std::shared_ptr<VTLLayer>& layer : sourceLayers())
        if (auto* host = dynamic_cast<VTLEditingSelectionHostLayer*>(layer.get()))
            host->setDisableAutomaticFrameUpdates(!follow);
}

// The base class goes first so that the frames are stored for undo before anything here can change
// them. The elements found now are the ones the updateTransform methods accept until the end.
void VTLContentOperationFrameTransform::begin()
{
    VTLContentDragOperation::begin();
    m_targetElements = affectedSourceElementsForOperationProperty(kVTLContentOperationPropertiesSourceIdentifierKey)
                           .value_or(QHash<QString, VTLModelObjectPtr>());
    m_elementDiffRects.clear();
    // Every element starts with a zero difference, so finish visits the ones that were not moved
    // as well.
    for (auto it = m_targetElements.cbegin(); it != m_targetElements.cend(); ++it)
        m_elementDiffRects.insert(it.key(), QRectF());
    setHostLayersFollowModelFrames(false);
}

QRectF VTLContentOperationFrameTransform::normalizedRect(const QRectF& rect) const
{
    QRectF n = VTLGeometryNSRectNormalize(rect);
    // Aligns the origin just as the model frame does but leaves the size unrounded, as moveTo
    // keeps width and height.
    if (m_pixelAlignsCurrentRect)
        n.moveTo(std::floor(n.x()), std::ceil(n.y()));
    return n;
}

void VTLContentOperationFrameTransform::writeFrame(const QString& identifier, const QRectF& rect)
{
    if (const std::optional<QRectF> frame = VTLContentOperationModelFrame(rect))
        updateSourceModelWithIdentifier(identifier, kVTLInspectorMetricsFrameKey, *frame);
}

// Works back from a given rectangle to the difference from the frame at begin and keeps that. The
// model is not written here.
QRectF VTLContentOperationFrameTransform::setCurrentRect(const QRectF& rect, const QString& identifier, bool normalize)
{
    const QRectF difference = VTLGeometryCGRectDiff(rect, frameAtBegin(identifier));
    if (!VTLContentOperationRectIsZero(difference) && VTLContentOperationRectIsFinite(difference))
        m_elementDiffRects.insert(identifier, difference);
    return normalize ? normalizedRect(rect) : rect;
}

// Takes the whole difference since begin with y in the direction of the frame, unlike
// currentRectByApplyingDiffRect. Calls with x 5 and then x 8 leave 8 stored, not 13.
QRectF VTLContentOperationFrameTransform::currentRectByApplyingFinalDiffRect(const QRectF& finalDifference, const QString& identifier,
                                                                            bool normalize)
{
    // A difference that is not a number leaves the element where it is.
    if (!VTLContentOperationRectIsFinite(finalDifference))
        return currentRectByApplyingDiffRect(QRectF(), identifier, normalize);
    const QRectF d = finalDifference;
    const QRectF r = VTLGeometryCGRectSum(initialRealRectForElementIdentifier(identifier), d);
    // The whole difference since begin replaces the stored one, a zero one too: a box dragged
    // back onto its start stays there when the drag ends.
    m_elementDiffRects.insert(identifier, d);
    return normalize ? normalizedRect(r) : r;
}

// Adds one increment to what is already stored. The y is flipped first, so two steps of (5, -3)
// from the start add up to (10, 6).
QRectF VTLContentOperationFrameTransform::currentRectByApplyingDiffRect(const QRectF& difference, const QString& identifier,
                                                                       bool normalize)
{
    QRectF d(difference.x(), -difference.y(), difference.width(), difference.height());
    if (!VTLContentOperationRectIsFinite(d))
        d = QRectF();
    const QRectF accumulated = VTLGeometryCGRectSum(m_elementDiffRects.value(identifier), d);
    const QRectF r = VTLGeometryCGRectSum(frameAtBegin(identifier), accumulated);
    // A zero increment stores nothing, so passing QRectF() merely asks for the current rectangle.
    // finish depends on this, as it calls here while iterating over the same hash.
    if (!VTLContentOperationRectIsZero(d))
        m_elementDiffRects.insert(identifier, accumulated);
    return normalize ? normalizedRect(r) : r;
}

void VTLContentOperationFrameTransform::setFinalTransformedRect(const QRectF& rect, const QString& identifier, bool updateModel)
{
    if (!VTLContentOperationRectIsFinite(rect))
        return;
    // Kept apart from the differences; finish prefers this rectangle to the one computed from
    // them.
    m_elementFinalRects.insert(identifier, rect);
    if (updateModel)
        writeFrame(identifier, rect);
}

// An identifier that was not among the elements at begin gives an empty rectangle and changes
// nothing. The caller gets the unrounded rectangle, while the model gets whole numbers.
QRectF VTLContentOperationFrameTransform::updateTransformWithFinalDiffRect(const QRectF& finalDifference, const QString& identifier,
                                                                          bool updateModel)
{
    if (!m_targetElements.contains(identifier))
        return {};
    const QRectF r = currentRectByApplyingFinalDiffRect(finalDifference, identifier, false);
    if (updateModel)
        writeFrame(identifier, r);
    return r;
}

QRectF VTLContentOperationFrameTransform::updateTransformWithDiffRect(const QRectF& difference, const QString& identifier,
                                                                     bool updateModel)
{
    if (!m_targetElements.contains(identifier))
        return {};
    const QRectF r = currentRectByApplyingDiffRect(difference, identifier, false);
    if (updateModel)
        writeFrame(identifier, r);
    return r;
}

// Shows where an increment would lead without storing it. With the current y at 100, a difference
// of 10 gives 90.
QRectF VTLContentOperationFrameTransform::currentRectWithAppliedDiffRect(const QRectF& difference, const QString& identifier)
{
    const QRectF current = currentRectForElementIdentifier(identifier);
    return QRectF(current.x() + difference.x(), current.y() - difference.y(), current.width() + difference.width(),
                  current.height() + difference.height());
}

QRectF VTLContentOperationFrameTransform::currentDiffRectAgainstRect(const QRectF& rect, const QString& identifier)
{
    return VTLGeometryCGRectDiff(rect, currentRectForElementIdentifier(identifier));
}

QRectF VTLContentOperationFrameTransform::currentRectForElementIdentifier(const QString& identifier)
{
    return currentRectByApplyingDiffRect(QRectF(), identifier, true);
}

QRectF VTLContentOperationFrameTransform::currentUnnormalizedRectForElementIdentifier(const QString& identifier)
{
    return currentRectByApplyingDiffRect(QRectF(), identifier, false);
}

// Without success no frame is written here; the base class puts the stored frames back.
void VTLContentOperationFrameTransform::finish(bool success)
{
    if (success) {
        for (auto it = m_elementDiffRects.cbegin(); it != m_elementDiffRects.cend(); ++it) {
            const QRectF r = currentRectByApplyingDiffRect(QRectF(), it.key(), true);
            // An all-zero result is not written, so it cannot replace the element's frame.
            if (VTLContentOperationRectIsZero(r))
                continue;
            writeFrame(it.key(), m_elementFinalRects.contains(it.key()) ? m_elementFinalRects.value(it.key()) : r);
        }
    }
    // The layers follow the model again before the base class finishes, so they are already
    // listening when it writes old frames back.
    setHostLayersFollowModelFrames(true);
    VTLContentDragOperation::finish(success);
}

// ---- move ---------------------------------------------------------------------------------

VTLContentOperationMove::VTLContentOperationMove(const QString& identifier, const QVariantMap& properties)
    : VTLContentOperationFrameTransform(identifier, properties)
{
    // Has to run after the base constructors, which set the placeholder name.
    setOperationProperty(localizedName(QStringLiteral("MoveOperationName")), kVTLContentOperationNameKey);
}

void VTLContentOperationMove::updateRealRectWithDiffPoint(const QPointF& difference, const QString& identifier)
{
    // Zero width and height differences mean that a move leaves the size alone.
    updateRealRectWithDiffRect(QRectF(difference.x(), difference.y(), 0, 0), identifier);
}

// Expects the distance from the start of the drag, with y not flipped, so repeating a call with
// the same point changes nothing further.
QRectF VTLContentOperationMove::updateTransformWithFinalDiffPoint(const QPointF& finalDifference, const QString& identifier)
{
    return updateTransformWithFinalDiffRect(QRectF(finalDifference.x(), finalDifference.y(), 0, 0), identifier);
}

// Expects the distance since the previous step, so each call moves the element further: (4, -6)
// adds 4 to x and 6 to y.
QRectF VTLContentOperationMove::updateTransformWithDiffPoint(const QPointF& difference, const QString& identifier)
{
    return updateTransformWithDiffRect(QRectF(difference.x(), difference.y(), 0, 0), identifier);
}
