// A layer that draws a path: filled (nonzero rule) and then stroked, in the layer's own space.
#pragma once

#include "platform/VTLLayer.h"

class VTLShapeLayer : public VTLLayer
{
public:
    static std::shared_ptr<VTLShapeLayer> create() { return std::make_shared<VTLShapeLayer>(); }
    VTLLayerPtr createLayerOfSameClass() const override { return create(); }
    QString className() const override { return QStringLiteral("VTLShapeLayer"); }

    QPainterPath path() const { return m_path; }
    void setPath(const QPainterPath& path);
    // An invalid colour draws no fill (or no stroke).
    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor& color);
    QColor strokeColor() const { return m_strokeColor; }
    void setStrokeColor(const QColor& color);
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width);
    // "butt" (default), "round" or "square".
    QString lineCap() const { return m_lineCap; }
    void setLineCap(const QString& cap);

    void drawInContext(QPainter& painter) override;
    bool needsDisplayForKey(const QString& key) const override;
    VTLActionPtr defaultActionForKey(const QString& key) override;

protected:
    bool valueForOwnKey(const QString& key, QVariant* value) const override;
    bool setValueForOwnKey(const QString& key, const QVariant& value) override;

private:
    QPainterPath m_path;
    QColor m_fillColor{Qt::black};
    QColor m_strokeColor;
    double m_lineWidth = 1.0;
    QString m_lineCap{QStringLiteral("butt")};
};
