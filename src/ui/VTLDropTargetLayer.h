// Marks where a drop will land: a polygon outlined in a tint colour (alpha 0.75) over a translucent
// fill (alpha 0.25), and optionally a short text in a pill-shaped badge at the layer's centre.
// The outline stays inside the polygon's bounding box: it is 1 point wide for boxes 50 points or
// less on a side, else 2, and the polygon is shrunk by that much about the box's centre.
//
// Callers set the font size and padding first, then the vertices, then the text: a badge that
// does not fit the last polygon's bounding box (placed at its origin) is not shown, and the font
// size and padding take effect at the next setText. Main thread only.
#pragma once

#include "platform/VTLLayerShape.h"
#include "platform/VTLLayerText.h"

#include <QPolygonF>
#include <QSizeF>

class VTLDropTargetLayer : public VTLShapeLayer
{
public:
    VTLDropTargetLayer();
    ~VTLDropTargetLayer() override;
    static std::shared_ptr<VTLDropTargetLayer> create() { return std::make_shared<VTLDropTargetLayer>(); }
    VTLLayerPtr createLayerOfSameClass() const override { return create(); }
    QString className() const override { return QStringLiteral("VTLDropTargetLayer"); }

    QColor tintColor() const { return m_tintColor; }
    void setTintColor(const QColor& color);
    QPolygonF vertices() const { return m_vertices; }
    // Equal vertices change nothing; empty ones remove the outline.
    void setVertices(const QPolygonF& vertices);
    QString text() const { return m_text; }
    // A null text removes the badge.
    void setText(const QString& text);
    double fontSize() const { return m_fontSize; }
    void setFontSize(double size) { m_fontSize = size; }
    QSizeF padding() const { return m_padding; }
    void setPadding(const QSizeF& padding) { m_padding = padding; }

    std::shared_ptr<VTLTextLayer> textLayer() const { return m_textLayer; }
    VTLLayerPtr textBackgroundLayer() const { return m_textBackgroundLayer; }
    // How often the outline was built (for tests of the equal-vertices rule).
    int outlineBuildCount() const { return m_outlineBuilds; }

    bool needsDisplayForKey(const QString& key) const override;

private:
    void removeBadge();

    QColor m_tintColor;
    QPolygonF m_vertices;
    QString m_text;
    double m_fontSize = 15;
    QSizeF m_padding{5, 5};
    std::shared_ptr<VTLTextLayer> m_textLayer;
    VTLLayerPtr m_textBackgroundLayer;
    VTLLayerObservation m_badgeBounds;
    QRectF m_bbox;
    int m_outlineBuilds = 0;
};
