/*
 * Paints a colour gradient over a layer's bounds and exposes the gradient's settings by key as
 * well as by setter. Each setter goes through assign() with the property's key, and a keyed write
 * is routed back into the same setters, so both ways of changing a value take one path. When the
 * layer is drawn, the stored unit points and colour stops are turned into a Qt gradient in the
 * coordinates of the bounds.
 */
#include "platform/VTLLayerGradient.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>

void VTLGradientLayer::setColors(const QList<QColor>& colors) { assign(m_colors, colors, QStringLiteral("colors")); }
void VTLGradientLayer::setLocations(const QList<double>& locations) { assign(m_locations, locations, QStringLiteral("locations")); }
void VTLGradientLayer::setStartPoint(const QPointF& point) { assign(m_startPoint, point, QStringLiteral("startPoint")); }
void VTLGradientLayer::setEndPoint(const QPointF& point) { assign(m_endPoint, point, QStringLiteral("endPoint")); }
void VTLGradientLayer::setType(const QString& type) { assign(m_type, type, QStringLiteral("type")); }

bool VTLGradientLayer::valueForOwnKey(const QString& key, QVariant* value) const
{
    if (key == QLatin1String("colors")) *value = QVariant::fromValue(m_colors);
    else if (key == QLatin1String("locations")) *value = QVariant::fromValue(m_locations);
    else if (key == QLatin1String("startPoint")) *value = m_startPoint;
    else if (key == QLatin1String("endPoint")) *value = m_endPoint;
    else if (key == QLatin1String("type")) *value = m_type;
    else return false;
    return true;
}

// Returns false for a key that is not one of the five, which tells the caller that nothing was set
// here.
bool VTLGradientLayer::setValueForOwnKey(const QString& key, const QVariant& value)
{
    if (key == QLatin1String("colors")) setColors(value.value<QList<QColor>>());
    else if (key == QLatin1String("locations")) setLocations(value.value<QList<double>>());
    else if (key == QLatin1String("startPoint")) setStartPoint(value.toPointF());
    else if (key == QLatin1String("endPoint")) setEndPoint(value.toPointF());
    else if (key == QLatin1String("type")) setType(value.toString());
    else return false;
    return true;
}

bool VTLGradientLayer::needsDisplayForKey(const QString& key) const
{
    QVariant unused;
    // The key lookup doubles as the list of properties that affect drawing, so a property added to
    // valueForOwnKey() also triggers a redraw.
    return valueForOwnKey(key, &unused) || VTLLayer::needsDisplayForKey(key);
}

void VTLGradientLayer::drawInContext(QPainter& painter)
{
    const QRectF b = bounds();
    if (!m_colors.isEmpty() && !b.isEmpty()) {
        // With bounds of 200 x 100 at the origin, the default points (0.5, 0) and (0.5, 1) become
        // (100, 0) and (100, 100).
        auto inBounds = [&](const QPointF& unit) {
            return QPointF(b.x() + unit.x() * b.width(), b.y() + unit.y() * b.height());
        };
        const QPointF start = inBounds(m_startPoint), end = inBounds(m_endPoint);
        QGradientStops stops;
        for (int i = 0; i < m_colors.size(); ++i) {
            // Colours beyond the end of the locations list fall back to even spacing: three
            // colours with the single location 0.2 get stops at 0.2, 0.5 and 1. A lone colour is
            // handled apart, because i / (size - 1) would divide by zero.
            const double at = i < m_locations.size() ? m_locations.at(i)
                              : m_colors.size() == 1 ? 0.0
                                                     : double(i) / (m_colors.size() - 1);
            stops.append(QGradientStop(std::clamp(at, 0.0, 1.0), m_colors.at(i)));
        }
        if (m_type == QLatin1String("radial")) {
            // The radius is measured after scaling to the bounds, so the gradient stays circular
            // in a layer that is not square.
            QRadialGradient gradient(start, std::hypot(end.x() - start.x(), end.y() - start.y()));
            gradient.setStops(stops);
            painter.fillRect(b, gradient);
        } else {
            QLinearGradient gradient(start, end);
            gradient.setStops(stops);
            painter.fillRect(b, gradient);
        }
    }
    VTLLayer::drawInContext(painter);
}
