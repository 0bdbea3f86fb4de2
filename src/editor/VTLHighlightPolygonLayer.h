// One highlight shape of the text highlighting overlay: a rectilinear polygon (the outline of a
// text selection, consecutive vertices differing in x or in y) grown by 3 points in x and 1 in y,
// with corners rounded by 3, filled white; the overlay composites the shapes.
//
// The vertices are given in the superlayer's coordinates; the layer keeps them translated into its
// own and answers the grown polygon's bounding box (currentHighlightExtents) to be placed there.
#pragma once

#include "platform/VTLLayer.h"

#include <QPainterPath>
#include <QPolygonF>

class VTLHighlightPolygonLayer : public VTLLayer
{
public:
    explicit VTLHighlightPolygonLayer(const QPolygonF& vertices = QPolygonF());
    static std::shared_ptr<VTLHighlightPolygonLayer> create(const QPolygonF& vertices = QPolygonF())
    {
        return std::make_shared<VTLHighlightPolygonLayer>(vertices);
    }
    VTLLayerPtr createLayerOfSameClass() const override { return create(); }
    QString className() const override { return QStringLiteral("VTLHighlightPolygonLayer"); }

    QPolygonF vertices() const { return m_vertices; }
    void setVertices(const QPolygonF& vertices);
    // The grown polygon's bounding box in the superlayer's coordinates; zero without vertices.
    QRectF currentHighlightExtents() const { return m_extents; }
    // The grown polygon in the layer's own coordinates.
    QPolygonF grownVertices() const { return m_grown; }
    // The grown polygon with its rounded corners, in the layer's own coordinates.
    QPainterPath highlightPath() const;

    void drawInContext(QPainter& painter) override;

private:
    void updateInternalsForVertices(const QPolygonF& vertices);

    QPolygonF m_vertices;
    QPolygonF m_grown;
    QRectF m_extents;
};
