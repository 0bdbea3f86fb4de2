// The page overlay of the manual guides: the lines a user drags out of the rulers onto the page,
// stored with the page under "guideLines" (one line dictionary each, see VTLGuidelineLayer.h) and
// shown exactly while the rulers are ("documentShowRulers"). It creates, moves, stores and removes
// guides at the overlay view's request, tells which guide lies under the pointer, and answers the
// snapping queries of the drag operations.
//
// A guide dragged out of a ruler exists only as a layer until it is committed; committing or
// removing writes the page's whole array through the page's own setter, so that the change is
// recorded (one undo step), marks the project edited and is saved. Changes of the array that this
// layer did not make (undo, another view) re-synchronise the shown guides: a shown guide takes its
// stored position and colour again (so undoing a move puts it back), except the one being dragged.
//
// Coordinates: positions given by the overlay view are in this layer's coordinates (those of the
// hosting layer, y up); stored positions are page points from the page's left (vertical guide,
// orientation 1) or top edge (horizontal guide, orientation 0). Main thread only.
#pragma once

#include "editor/VTLEditingLinesLayer.h"
#include "editor/VTLGuidelineLayer.h"

#include <QHash>
#include <memory>

class VTLKeyValueObject;

inline const QString kVTLManualGuidesGuideLinesKey = QStringLiteral("guideLines");

class VTLEditingManualGuidesLayer : public VTLEditingPageOverlayLayer, public VTLSnapToLinesLayer
{
public:
    VTLEditingManualGuidesLayer();
    ~VTLEditingManualGuidesLayer() override;
    QString className() const override { return QStringLiteral("VTLEditingManualGuidesLayer"); }
    VTLLayerPtr createLayerOfSameClass() const override { return std::make_shared<VTLEditingManualGuidesLayer>(); }

    // ---- Guide editing (an unknown or empty identifier does nothing and yields nothing)
    // A new guide shown at once, not stored until committed; empty when hidden.
    QString addGuideAtPosition(double position, unsigned orientation);
    void updateGuideWithIdentifier(const QString& identifier, double position);
    void setLinePosition(double pagePosition, const QString& identifier);
    // Stores the guide's line dictionary at the end of the page's array (replacing its old one).
    void commitGuideWithIdentifier(const QString& identifier);
    void removeGuideWithIdentifier(const QString& identifier);
    QVariantMap rulerDictForIdentifier(const QString& identifier) const;
    // Point in this layer's coordinates.
    QVariantMap rulerDictForLayerPoint(const QPointF& point) const;
    std::shared_ptr<VTLGuidelineLayer> guidelineLayerForIdentifier(const QString& identifier) const;
    // The page position a pointer position along the guide's axis gives.
    double pagePositionForLayerPosition(double position, unsigned orientation) const;

    // The stored line dictionaries as last seen from the page.
    QVariantList guideLineModels() const { return m_models; }
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);
    QStringList guideIdentifiers() const { return m_guideLayers.keys(); }
    // The guide the overlay view is dragging keeps its shown place when the page's array changes.
    void setDraggedGuideIdentifier(const QString& identifier) { m_draggedIdentifier = identifier; }

    // ---- Overlay
    void setPageRect(const QRectF& rect) override;
    QVariantMap overlayLayerBindings() const override;
    void setBoundValue(const QString& key, const QVariant& value) override;
    void boundObjectDidChange(const QString& target, const std::shared_ptr<VTLKeyValueObject>& object) override;

    // ---- Snapping (page coordinates, y down)
    QVariantMap linesVTLRectCanSnapTo(const QRectF& rect) override;
    QVariantMap linesPointCanSnapTo(const QPointF& point) override;

private:
    void placeGuideLayer(VTLGuidelineLayer* layer) const;
    QPointF pageOriginInLayer() const;
    void syncLineLayersFromModels();
    void writeModels(const QVariantList& models);
    std::shared_ptr<VTLGuidelineLayer> makeGuideLayer(const QVariantMap& lineDict);

    QHash<QString, std::shared_ptr<VTLGuidelineLayer>> m_guideLayers;
    VTLLayerPtr m_guideHostLayer;
    QVariantList m_models;
    std::weak_ptr<VTLKeyValueObject> m_modelOwner;
    bool m_visible = false;
    bool m_dontObserveModels = false;
    QString m_draggedIdentifier;
};
