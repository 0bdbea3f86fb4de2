// One manual guide line: a vertical (orientation 1) or horizontal (orientation 0) one-device-pixel
// line through the middle of the layer; the manual guides overlay places and sizes the layer.
//
// A guide is exchanged as a guide line dictionary: "identifier" (string), "position" (double,
// page coordinates), "orientation" (0 or 1) and "color" (a colour, or its CSS string).
#pragma once

#include "platform/VTLLayer.h"

#include <QColor>
#include <QVariantMap>

inline const QString kVTLGuideLineIdentifierKey = QStringLiteral("identifier");
inline const QString kVTLGuideLinePositionKey = QStringLiteral("position");
inline const QString kVTLGuideLineOrientationKey = QStringLiteral("orientation");
inline const QString kVTLGuideLineColorKey = QStringLiteral("color");

class VTLGuidelineLayer : public VTLLayer
{
public:
    // Missing values: a new identifier, the colour #14ff99, orientation 0, position 0. Any
    // orientation other than 0 is stored as 1.
    explicit VTLGuidelineLayer(const QVariantMap& lineDict = QVariantMap());
    static std::shared_ptr<VTLGuidelineLayer> create(const QVariantMap& lineDict = QVariantMap())
    {
        return std::make_shared<VTLGuidelineLayer>(lineDict);
    }
    VTLLayerPtr createLayerOfSameClass() const override { return create(); }
    QString className() const override { return QStringLiteral("VTLGuidelineLayer"); }

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier) { m_identifier = identifier; }
    double linePosition() const { return m_linePosition; }
    void setLinePosition(double position) { m_linePosition = position; }
    QColor color() const;
    void setColor(const QColor& color);
    // 1 = vertical, 0 = horizontal.
    unsigned orientation() const;
    void setOrientation(unsigned orientation);

    QVariantMap lineDict() const;

    // Inside the bounds or on their edges.
    bool containsPoint(const QPointF& point) const override;
    bool needsDisplayForKey(const QString& key) const override;
    void drawInContext(QPainter& painter) override;

private:
    QString m_identifier;
    double m_linePosition = 0.0;
};
