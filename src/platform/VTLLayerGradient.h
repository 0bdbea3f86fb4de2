// A layer filled with a gradient: axial from startPoint to endPoint, or radial from startPoint
// reaching endPoint; points in unit coordinates of the bounds, colours at locations 0..1 (evenly
// spread when no locations are given).
#pragma once

#include "platform/VTLLayer.h"

class VTLGradientLayer : public VTLLayer
{
public:
    static std::shared_ptr<VTLGradientLayer> create() { return std::make_shared<VTLGradientLayer>(); }
    VTLLayerPtr createLayerOfSameClass() const override { return create(); }
    QString className() const override { return QStringLiteral("VTLGradientLayer"); }

    QList<QColor> colors() const { return m_colors; }
    void setColors(const QList<QColor>& colors);
    QList<double> locations() const { return m_locations; }
    void setLocations(const QList<double>& locations);
    QPointF startPoint() const { return m_startPoint; }
    void setStartPoint(const QPointF& point);
    QPointF endPoint() const { return m_endPoint; }
    void setEndPoint(const QPointF& point);
    // "axial" (default) or "radial".
    QString type() const { return m_type; }
    void setType(const QString& type);

    void drawInContext(QPainter& painter) override;
    bool needsDisplayForKey(const QString& key) const override;

protected:
    bool valueForOwnKey(const QString& key, QVariant* value) const override;
    bool setValueForOwnKey(const QString& key, const QVariant& value) override;

private:
    QList<QColor> m_colors;
    QList<double> m_locations;
    QPointF m_startPoint{0.5, 0.0};
    QPointF m_endPoint{0.5, 1.0};
    QString m_type{QStringLiteral("axial")};
};
