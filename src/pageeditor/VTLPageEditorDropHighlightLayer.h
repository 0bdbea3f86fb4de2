// The drop highlight overlay (VTLEditingDragAndDropHighlightLayer): while something is dragged
// over the page it shows the outline of the element a drop would go to, with a badge naming what
// the drop would do, turned with the element. It lives here rather than in src/editor because it
// draws with the toolkit's drop target layer (src/ui, built after src/editor); the page editor
// controller registers it with the overlay view when the first controller is made.
//
// The outline is rebuilt only when its points change: the same points with another angle only
// turn the existing drop layer (never animated), and the same points with another text keep the
// old badge. Fewer than three points, or none, remove the highlight. Main thread only.
#pragma once

#include "editor/VTLEditingHighlightOverlays.h"
#include "editor/VTLEditingPageOverlayLayer.h"

#include <optional>

class VTLDropTargetLayer;

class VTLEditingDragAndDropHighlightLayer : public VTLEditingPageOverlayLayer,
                                            public VTLEditingDragAndDropHighlighting,
                                            public VTLLayerDelegate
{
public:
    ~VTLEditingDragAndDropHighlightLayer() override;
    QString className() const override { return QStringLiteral("VTLEditingDragAndDropHighlightLayer"); }
    VTLLayerPtr createLayerOfSameClass() const override { return std::make_shared<VTLEditingDragAndDropHighlightLayer>(); }

    // Points in this overlay's coordinates, the angle in radians.
    void setHighlightVertices(const QPolygonF& vertices, double angle, const QString& text) override;
    void setHighlightVertices(const QPolygonF& vertices) { setHighlightVertices(vertices, 0, QString()); }
    // The current points (nullopt: none were ever given, or they were cleared with none).
    std::optional<QPolygonF> highlightVertices() const { return m_vertices; }
    std::shared_ptr<VTLDropTargetLayer> dropLayer() const { return m_dropLayer; }

    // Badge metrics for a target: large above 70 points of width, small otherwise.
    static double fontSizeForRect(const QRectF& rect);
    static QSizeF paddingForRect(const QRectF& rect);

    VTLActionPtr actionForKey(const QString& key) override;
    VTLActionPtr actionForLayer(VTLLayer* layer, const QString& key, bool* handled) override;

private:
    void removeDropLayer();

    std::optional<QPolygonF> m_vertices;
    std::shared_ptr<VTLDropTargetLayer> m_dropLayer;
};

// Registers the overlay class with the overlay view unless a factory is registered for its name
// already (tests may stand in their own).
void VTLPageEditorRegisterDropHighlightOverlayClass();
