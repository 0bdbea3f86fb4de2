// One link of a text-box chain in the box borders overlay: a straight hairline between the end of
// one box and the start of the next (type 0, along one diagonal of the layer's bounds), or a small
// right-pointing arrow beside a box whose neighbour lies on another page (types 1 and 2, drawn
// alike). Frame, transform and contents never animate implicitly; clicks pass through.
#pragma once

#include "platform/VTLLayer.h"

#include <QColor>

class VTLBoxConnectionLayer : public VTLLayer
{
public:
    enum Type : unsigned { Line = 0, ArrowAfterBox = 1, ArrowBeforeBox = 2 };

    VTLBoxConnectionLayer();
    static std::shared_ptr<VTLBoxConnectionLayer> create() { return std::make_shared<VTLBoxConnectionLayer>(); }
    VTLLayerPtr createLayerOfSameClass() const override { return create(); }
    QString className() const override { return QStringLiteral("VTLBoxConnectionLayer"); }

    unsigned type() const { return m_type; }
    // Redraws only when the type changes.
    void setType(unsigned type);
    // Line only, which diagonal: true from (minX, maxY) to (maxX, minY) of the bounds, false from
    // (minX, minY) to (maxX, maxY).
    bool flippedLine() const { return m_flippedLine; }
    void setFlippedLine(bool flipped);
    // An invalid colour draws black.
    QColor lineColor() const { return m_lineColor; }
    void setLineColor(const QColor& color);

    bool containsPoint(const QPointF& point) const override;
    void drawInContext(QPainter& painter) override;

private:
    unsigned m_type = Line;
    bool m_flippedLine = false;
    QColor m_lineColor = Qt::black;
};
