// VTLContentDragOperation: the base of the operations that move geometry with the mouse (move,
// resize, line end-point drag). Per element it keeps the real rectangle: its rectangle at begin
// plus every drag difference so far (page coordinates, y down). From it the axis-aligned rectangle
// the element covers is snapped to the lines the page overlays offer through the overlay view
// (page borders, column grid, manual guides): per axis the nearest edge within 10 points snaps.
//
// Snapping runs while the document's "documentSnapToLines" setting (on when unset) and the held
// "s" key disagree, read from the operation's own document, never from another open project.
// Only boxes at a right angle take part (hasSnappableAngle). A candidate whose distance is not a
// finite number is ignored, and differences that are not finite are dropped, so nothing
// non-finite reaches a rectangle.
//
// Main thread only.
#pragma once

#include "model/VTLInspectorKeys.h"
#include "foundation/VTLRect.h"
#include "operations/VTLContentOperation.h"

extern const QString kVTLSnapDictAngleKey;              // "snapDictAngle"
extern const QString kVTLSnapDictKeepProportionsKey;    // "snapDictKeepProportions"
extern const QString kVTLSnapDictAspectRatioKey;        // "snapDictAspectRatio"
extern const QString kVTLSnapDictCurrentRectKey;        // "snapDictCurrentRect"
extern const QString kVTLSnapDictOriginalRectKey;       // "snapDictOriginalRect"
extern const QString kVTLSnapDictRealDraggedHandleKey;  // "snapDictRealDraggedHandle"
extern const QString kVTLSnapDictDraggedHandleKey;      // "snapDictDraggedHandle"
// The largest distance (points) at which an edge snaps.
inline constexpr double kVTLContentDragOperationSnapDistance = 10.0;

// True when all four components are finite numbers.
bool VTLContentOperationRectIsFinite(const QRectF& rect);

class VTLContentDragOperation : public VTLContentOperation
{
public:
    explicit VTLContentDragOperation(const QString& identifier = {}, const QVariantMap& properties = {});

    // ---- overridden by the kinds
    // The axis-aligned rectangle of a rotated one (right angles exactly; others: the bounding
    // rectangle of two opposite corners). The result carries the angle.
    virtual VTLRect actualVTLRectFromVTLRect(const VTLRect& current, const VTLRect& original) const;
    virtual QStringList snappableDirectionsWithDict(const QVariantMap& dict);
    // Offset (dx, dy, dwidth, dheight) that puts the edge of `direction` on its line.
    virtual QRectF snapRectWithDirection(const QString& direction, double change, const QVariantMap& dict) const;
    virtual QVariantMap findLinesWeCanSnapToWithOverlayView(VTLWebkitEditingUIOverlayView* overlayView,
                                                           const VTLRect& actualCurrentRect,
                                                           const QStringList& snappableDirections) const;
    // The element's "frame" at begin; the zero rectangle when none.
    virtual QRectF initialRealRectForElementIdentifier(const QString& identifier) const;

    // ---- per drag event
    void updateRealRectWithDiffRect(const QRectF& difference, const QString& identifier);
    QRectF realRectForElementIdentifier(const QString& identifier) const { return m_newRealRect.value(identifier); }
    // Direction -> signed distance (edge minus line): at most one x and one y entry.
    QVariantMap snapDirectionsAndDistancesForElementIdentifier(const QString& identifier, const QRectF& rect,
                                                               const QVariantMap& dict);
    // Offsets, or the not-found rectangle (VTLGeometryNotFoundNSRect) when nothing snaps.
    QRectF snapOffsetForElementIdentifier(const QString& identifier);
    QRectF snapOffsetForElementIdentifier(const QString& identifier, const QRectF& rect);
    QRectF snapOffsetForElementIdentifier(const QString& identifier, const QRectF& rect, const QVariantMap& directionsAndDistances,
                                          const QVariantMap& dict);
    // Current real rectangle minus the initial one, plus the snap offset when snapping.
    QRectF calculatePosOffsetFromInitialRealRectforElementIdentifier(const QString& identifier, bool snapping = true);

    // Whether snapping is on now (the document's setting against the held "s").
    bool snapsToLines() const;

    bool snappedToLine() const { return m_snappedToLine; }
    bool snappedToXAxis() const { return m_snappedToXAxis; }
    bool snappedToYAxis() const { return m_snappedToYAxis; }
    bool snappedToMinX() const { return m_snappedToMinX; }
    bool snappedToMaxX() const { return m_snappedToMaxX; }
    bool snappedToMinY() const { return m_snappedToMinY; }
    bool snappedToMaxY() const { return m_snappedToMaxY; }

protected:
    // The element's frame at begin, read from the undo values (the zero rectangle when none or
    // not finite).
    QRectF frameAtBegin(const QString& identifier) const;
    // The snap dictionary's model entries over `dict`.
    QVariantMap snapDictWithModelEntries(const VTLModelObjectPtr& model, const QVariantMap& dict) const;

private:
    void clearSnapFlags();
    void markSnapped(const QString& direction);

    bool m_snappedToLine = false;
    bool m_snappedToXAxis = false;
    bool m_snappedToYAxis = false;
    bool m_snappedToMinX = false;
    bool m_snappedToMaxX = false;
    bool m_snappedToMinY = false;
    bool m_snappedToMaxY = false;
    QHash<QString, bool> m_newRealRectInitiated;
    QHash<QString, QRectF> m_newRealRect;
};

inline bool VTLContentOperationRectIsZero(const QRectF& r)
{
    return r.x() == 0 && r.y() == 0 && r.width() == 0 && r.height() == 0;
}
