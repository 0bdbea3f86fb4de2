// The text highlighting overlay: while text is highlighted, the page is darkened (black at 0.6)
// except for rounded holes around the highlighted areas, through which the page shows.
//
// Each area is an outline of the text as if its box were not turned, in root-layer coordinates
// (which this overlay's hosted layer shares: both lie on the page), with the box's rectangle; the
// area's polygon layer (VTLHighlightPolygonLayer, reused in order across updates) is placed on the
// outline and turned with the box about the box's centre. The veil above them leaves out whatever
// the polygon layers cover (the "source-out" compositing of the layer kit's veil). No areas: the
// veil and the holes go at once (this overlay has no bindings, so nothing fades). Every update pops
// the areas in: each grows to 1.25 times its size and back within half a second.
#pragma once

#include "editor/VTLEditingHighlightOverlays.h"
#include "editor/VTLEditingLinesLayer.h"
#include "foundation/VTLRect.h"

class VTLHighlightPolygonLayer;

struct VTLTextHighlightArea
{
    QPolygonF vertices;  // the outline, unturned
    VTLRect box;         // the text box's rectangle, angle in radians
};

class VTLTextHighlightingLayer : public VTLEditingLinesLayer, public VTLEditingTextHighlighting
{
public:
    ~VTLTextHighlightingLayer() override;
    QString className() const override { return QStringLiteral("VTLTextHighlightingLayer"); }
    VTLLayerPtr createLayerOfSameClass() const override { return std::make_shared<VTLTextHighlightingLayer>(); }

    // Outlines already in place (no turn).
    void setHighlightVertexLists(const QList<QPolygonF>& vertexLists) override;
    void setHighlightAreas(const QList<VTLTextHighlightArea>& areas);
    QList<VTLTextHighlightArea> highlightAreas() const { return m_areas; }

    // For tests: the polygon layers shown, in area order, and the veil.
    QList<std::shared_ptr<VTLHighlightPolygonLayer>> highlightLayers() const { return m_highlightLayers; }
    VTLLayerPtr veilLayer() const { return m_veil.lock(); }

    // No snap lines here.
    QVariantMap linesVTLRectCanSnapTo(const QRectF&) override { return {}; }
    QVariantMap linesPointCanSnapTo(const QPointF&) override { return {}; }

    // A new or updated area pops in (0.5 s: to 1.25 times its size and back).
    VTLActionPtr actionForLayer(VTLLayer* layer, const QString& key, bool* handled) override;

protected:
    VTLLayerPtr makeHostedLayer() override;

private:
    void updateHighlightAreas();

    QList<VTLTextHighlightArea> m_areas;
    QList<std::shared_ptr<VTLHighlightPolygonLayer>> m_highlightLayers;
    VTLLayerWeakPtr m_veil;
};
