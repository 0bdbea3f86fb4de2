/*
 * Adds up the mouse travel of each dragged element and turns it into an offset from where the
 * element began, with a correction that puts a near edge on a line. Each drag event goes first to
 * updateRealRectWithDiffRect; calculatePosOffsetFromInitialRealRectforElementIdentifier then
 * compares the sum with the initial rectangle and asks for the snap offset. That request searches
 * for candidate lines, keeps the nearest per axis and converts the distances into a shift. The
 * virtual methods are the steps a kind of drag can replace. The snapped flags are shared by the
 * search and the conversion, which both set them.
 */
#include "operations/VTLContentDragOperation.h"

#include "content/VTLContentBox.h"
#include "editor/VTLEditingLinesLayer.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "foundation/VTLGeometry.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLMagazineDocumentMetadata.h"

#include <algorithm>
#include <cmath>

// The angle, proportion and ratio entries come from the model, and the two rectangles are added
// only for the line search. The two handle entries are not set by this class.
const QString kVTLSnapDictAngleKey = QStringLiteral("snapDictAngle");
const QString kVTLSnapDictKeepProportionsKey = QStringLiteral("snapDictKeepProportions");
const QString kVTLSnapDictAspectRatioKey = QStringLiteral("snapDictAspectRatio");
const QString kVTLSnapDictCurrentRectKey = QStringLiteral("snapDictCurrentRect");
const QString kVTLSnapDictOriginalRectKey = QStringLiteral("snapDictOriginalRect");
const QString kVTLSnapDictRealDraggedHandleKey = QStringLiteral("snapDictRealDraggedHandle");
const QString kVTLSnapDictDraggedHandleKey = QStringLiteral("snapDictDraggedHandle");

namespace {

// Left and right edges compete for the single x snap, as top and bottom edges do for the y snap.
bool dragSnapDirectionIsX(const QString& direction)
{
    return direction == kVTLSnapToLineMinX || direction == kVTLSnapToLineMaxX;
}

bool dragSnapDirectionIsY(const QString& direction)
{
    return direction == kVTLSnapToLineMinY || direction == kVTLSnapToLineMaxY;
}

} // namespace

bool VTLContentOperationRectIsFinite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

VTLContentDragOperation::VTLContentDragOperation(const QString& identifier, const QVariantMap& properties)
    : VTLContentOperation(identifier, properties)
{
}

// The incoming rectangle is the unrotated frame with an angle in radians, turned about its centre.
// At 0 or a half turn it covers itself, so it is returned as it is.
VTLRect VTLContentDragOperation::actualVTLRectFromVTLRect(const VTLRect& current, const VTLRect& original) const
{
    (void)original;
    const double a = current.angle;
    const double x = current.origin.x(), y = current.origin.y();
    const double w = current.size.width(), h = current.size.height();
    if (a == 0 || a == M_PI)
        return current;
    const QPointF centre(x + w / 2, y + h / 2);
    // A quarter turn swaps width and height. The rotated top-left corner ends up top right for a
    // positive angle and bottom left for a negative one, so it is moved back by the new width or
    // height. A frame at 0, 0 of 100 by 40 covers 30, -30 with 40 by 100 either way.
    if (a == M_PI / 2 || a == -M_PI / 2) {
        QPointF origin = VTLGeometryRotatePointAroundPoint(QPointF(x, y), centre, a);
        if (a > 0)
            origin.rx() -= h;
        else
            origin.ry() -= w;
        return VTLRectMake(origin.x(), origin.y(), h, w, a);
    }
    // A right angle written differently, such as three quarters of a turn, also arrives here. Two
    // opposite corners still span the whole rectangle then, apart from rounding.
    const QRectF bounds = VTLGeometryBoundingRectForPoints(VTLGeometryRotatePointAroundPoint(QPointF(x, y), centre, a),
                                                           VTLGeometryRotatePointAroundPoint(QPointF(x + w, y + h), centre, a));
    return VTLRect{bounds.topLeft(), bounds.size(), a};
}

QStringList VTLContentDragOperation::snappableDirectionsWithDict(const QVariantMap& dict)
{
    (void)dict;
    return {kVTLSnapToLineMinX, kVTLSnapToLineMaxX, kVTLSnapToLineMinY, kVTLSnapToLineMaxY};
}

// The change is edge minus line, so its negative brings the edge back: an edge at 103 and a line
// at 100 give 3 and a shift of -3. The size stays zero, so the base moves the element whichever
// edge snaps.
QRectF VTLContentDragOperation::snapRectWithDirection(const QString& direction, double change, const QVariantMap& dict) const
{
    (void)dict;
    if (dragSnapDirectionIsX(direction))
        return QRectF(-change, 0, 0, 0);
    if (dragSnapDirectionIsY(direction))
        return QRectF(0, -change, 0, 0);
    return QRectF();
}

QVariantMap VTLContentDragOperation::findLinesWeCanSnapToWithOverlayView(VTLWebkitEditingUIOverlayView* overlayView,
                                                                         const VTLRect& actualCurrentRect,
                                                                         const QStringList& snappableDirections) const
{
    if (!overlayView)
        return {};
    // The angle is left out because the rectangle is already axis-aligned.
    return overlayView->findLinesVTLRectCanSnapTo(QRectF(actualCurrentRect.origin, actualCurrentRect.size), snappableDirections);
}

QRectF VTLContentDragOperation::frameAtBegin(const QString& identifier) const
{
    const QRectF frame = undoValueForProperty(kVTLInspectorMetricsFrameKey, identifier).toRectF();
    return VTLContentOperationRectIsFinite(frame) ? frame : QRectF();
}

// A kind may start from another rectangle by overriding this. The original rectangle in the snap
// dictionary is still taken from frameAtBegin.
QRectF VTLContentDragOperation::initialRealRectForElementIdentifier(const QString& identifier) const
{
    return frameAtBegin(identifier);
}

void VTLContentDragOperation::updateRealRectWithDiffRect(const QRectF& difference, const QString& identifier)
{
    // A difference that is not a number (a damaged event, a division by zero upstream) is dropped
    // rather than carried into every later rectangle.
    const QRectF d = VTLContentOperationRectIsFinite(difference) ? difference : QRectF();
    // The separate flag tells an element that has not started from one whose rectangle is zero.
    // The first difference is added to the initial rectangle, later ones to the sum: a frame at x
    // 10 with differences 3 and 2 goes to 13, then 15.
    if (!m_newRealRectInitiated.value(identifier)) {
        m_newRealRect.insert(identifier, VTLGeometryCGRectSum(initialRealRectForElementIdentifier(identifier), d));
        m_newRealRectInitiated.insert(identifier, true);
        return;
    }
    m_newRealRect.insert(identifier, VTLGeometryCGRectSum(m_newRealRect.value(identifier), d));
}

// Holding "s" inverts the setting for as long as it is down: it suspends snapping when the setting
// is on and enables it when off. Without a document, metadata or stored value the setting counts
// as on, and without an overlay the key counts as not held.
bool VTLContentDragOperation::snapsToLines() const
{
    bool setting = true;
    if (const auto document = std::dynamic_pointer_cast<VTLMagazineDocument>(this->document()))
        if (const auto metadata = document->metadata()) {
            const QVariant value = metadata->value(kVTLInspectorDocumentSnapToLinesKey);
            if (value.isValid())
                setting = value.toBool();
        }
    const VTLWebkitEditingUIOverlayView* overlay = overlayView();
    const bool sHeld = overlay && overlay->isCharacterPressed(QStringLiteral("s"));
    return setting != sHeld;
}

// Model entries replace entries of the same key in the given dictionary. All three are always
// present: a missing model gives 0, false and 0.
QVariantMap VTLContentDragOperation::snapDictWithModelEntries(const VTLModelObjectPtr& model, const QVariantMap& dict) const
{
    QVariantMap snapDict = dict;
    double angle = 0;
    if (const auto box = std::dynamic_pointer_cast<VTLContentBox>(model))
        angle = VTLGeometryDegreesToRadians(box->angle());
    snapDict.insert(kVTLSnapDictAngleKey, angle);
    snapDict.insert(kVTLSnapDictKeepProportionsKey, model ? model->value(kVTLInspectorMetricsConstrainProportionsActiveKey).toBool() : false);
    snapDict.insert(kVTLSnapDictAspectRatioKey, model ? model->value(kVTLInspectorMetricsProportionsXYKey).toDouble() : 0.0);
    return snapDict;
}

void VTLContentDragOperation::clearSnapFlags()
{
    m_snappedToLine = m_snappedToXAxis = m_snappedToYAxis = false;
    m_snappedToMinX = m_snappedToMaxX = m_snappedToMinY = m_snappedToMaxY = false;
}

// Sets the general, the axis and the edge flag together. The search relies on the axis flag to
// refuse a second candidate on the same axis.
void VTLContentDragOperation::markSnapped(const QString& direction)
{
    m_snappedToLine = true;
    if (direction == kVTLSnapToLineMinX)
        m_snappedToXAxis = m_snappedToMinX = true;
    else if (direction == kVTLSnapToLineMaxX)
        m_snappedToXAxis = m_snappedToMaxX = true;
    else if (direction == kVTLSnapToLineMinY)
        m_snappedToYAxis = m_snappedToMinY = true;
    else if (direction == kVTLSnapToLineMaxY)
        m_snappedToYAxis = m_snappedToMaxY = true;
}

QVariantMap VTLContentDragOperation::snapDirectionsAndDistancesForElementIdentifier(const QString& identifier, const QRectF& rect,
                                                                                    const QVariantMap& dict)
{
    QVariantMap result;
    const VTLModelObjectPtr model = sourceModelWithIdentifier(identifier);
    const auto box = std::dynamic_pointer_cast<VTLContentBox>(model);
    if (!box || !box->hasSnappableAngle() || !VTLContentOperationRectIsFinite(rect) || !snapsToLines())
        return result;
    const double angle = VTLGeometryDegreesToRadians(box->angle());
    const QRectF original = frameAtBegin(identifier);

    QVariantMap snapDict = snapDictWithModelEntries(model, dict);
    snapDict.insert(kVTLSnapDictCurrentRectKey, rect);
    snapDict.insert(kVTLSnapDictOriginalRectKey, original);
    // The directions are chosen from the unrotated rectangles in the dictionary, while the lines
    // are searched with the covered rectangle computed next.
    const QStringList directions = snappableDirectionsWithDict(snapDict);
    const VTLRect real = actualVTLRectFromVTLRect(VTLRect{rect.topLeft(), rect.size(), angle},
                                                  VTLRect{original.topLeft(), original.size(), angle});
    const QVariantMap candidates = findLinesWeCanSnapToWithOverlayView(overlayView(), real, directions);

    struct Candidate
    {
        QString direction;
        double distance;
        float magnitude;
    };
    std::vector<Candidate> sorted;
    for (auto it = candidates.cbegin(); it != candidates.cend(); ++it) {
        const QVariantList entry = it.value().toList();
        // An entry must be a list of two values with the signed distance second; others are
        // skipped.
        if (entry.size() != 2)
            continue;
        const double distance = entry.at(1).toDouble();
        if (!std::isfinite(distance))
            continue;
        // Sorting and the limit use the float magnitude, so a distance of 10.0000001 counts as 10
        // and still snaps. The signed double is kept for the result.
        sorted.push_back({it.key(), distance, std::fabs(float(distance))});
    }
    // Equal distances keep the order the candidates came in.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Candidate& a, const Candidate& b) { return a.magnitude < b.magnitude; });

    // Must come before the loop, which reads the axis flags: one left from an earlier event would
    // block that axis.
    clearSnapFlags();
    // Nearest first, so the first candidate accepted on an axis wins. With left 4, right -2 and
    // top 12, right is taken, left finds the x axis used, and top is beyond the limit.
    for (const Candidate& c : sorted) {
        if (c.magnitude > float(kVTLContentDragOperationSnapDistance))
            continue;
        if (!m_snappedToXAxis && dragSnapDirectionIsX(c.direction)) {
            result.insert(c.direction, c.distance);
            markSnapped(c.direction);
        } else if (!m_snappedToYAxis && dragSnapDirectionIsY(c.direction)) {
            result.insert(c.direction, c.distance);
            markSnapped(c.direction);
        }
    }
    return result;
}

QRectF VTLContentDragOperation::snapOffsetForElementIdentifier(const QString& identifier)
{
    return snapOffsetForElementIdentifier(identifier, m_newRealRect.value(identifier));
}

QRectF VTLContentDragOperation::snapOffsetForElementIdentifier(const QString& identifier, const QRectF& rect)
{
    const QVariantMap distances = snapDirectionsAndDistancesForElementIdentifier(identifier, rect, {});
    return snapOffsetForElementIdentifier(identifier, rect, distances, {});
}

QRectF VTLContentDragOperation::snapOffsetForElementIdentifier(const QString& identifier, const QRectF& rect,
                                                               const QVariantMap& directionsAndDistances, const QVariantMap& dict)
{
    (void)rect;
    // Starting from the not-found marker keeps "nothing snaps" apart from an edge already on its
    // line, whose offset is zero.
    QRectF offset = VTLGeometryNotFoundNSRect();
    const QVariantMap snapDict = snapDictWithModelEntries(sourceModelWithIdentifier(identifier), dict);
    for (auto it = directionsAndDistances.cbegin(); it != directionsAndDistances.cend(); ++it) {
        // An unknown direction would give a zero shift and so pass for a snap.
        if (!dragSnapDirectionIsX(it.key()) && !dragSnapDirectionIsY(it.key()))
            continue;
        const QRectF change = snapRectWithDirection(it.key(), it.value().toDouble(), snapDict);
        if (!VTLContentOperationRectIsFinite(change))
            continue;
        // The marker is replaced before the first addition, as it must not become part of the sum.
        if (VTLGeometryNSRectNotFound(offset))
            offset = QRectF();
        offset = VTLGeometryCGRectSum(offset, change);
        // Flags are set here as well because a caller can pass its own distances without running
        // the search. Nothing is cleared at this point.
        markSnapped(it.key());
    }
    return offset;
}

QRectF VTLContentDragOperation::calculatePosOffsetFromInitialRealRectforElementIdentifier(const QString& identifier, bool snapping)
{
    const bool started = m_newRealRectInitiated.value(identifier);
    const QRectF current = started ? m_newRealRect.value(identifier) : QRectF();
    // Both rectangles stay zero until a difference has arrived; an empty current against the real
    // initial one would give minus the frame.
    const QRectF initial = started ? initialRealRectForElementIdentifier(identifier) : QRectF();
    QRectF offset = VTLGeometryCGRectDiff(current, initial);
    // The snap goes into the returned offset only, never into the stored rectangle, so an edge
    // comes free again once the mouse has moved far enough. From x 90 with a line at 100, a travel
    // of 7 gives 97 and an offset of 10; a travel of 21 gives 111, too far to snap, and an offset
    // of 21.
    if (snapping) {
        const QRectF snap = snapOffsetForElementIdentifier(identifier, current);
        if (!VTLGeometryNSRectNotFound(snap))
            offset = VTLGeometryCGRectSum(offset, snap);
    }
    return offset;
}
