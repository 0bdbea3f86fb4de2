/*
 * Draws a path, filled and then stroked, from five properties that can be set directly or by key.
 * Setting by key runs the same setters as a direct call, and each setter hands its field, the new
 * value and the key's name to assign(). The string keys tie the methods together: a new property
 * needs its name in isShapeKey, in both own-key methods and, if it is to animate, in
 * defaultActionForKey. Other keys go on to VTLLayer for redisplay and default actions.
 */
#include "platform/VTLLayerShape.h"

#include <QPainter>

namespace {
bool isShapeKey(const QString& key)
{
    return key == QLatin1String("path") || key == QLatin1String("fillColor") || key == QLatin1String("strokeColor")
           || key == QLatin1String("lineWidth") || key == QLatin1String("lineCap");
}
} // namespace

void VTLShapeLayer::setPath(const QPainterPath& path) { assign(m_path, path, QStringLiteral("path")); }

void VTLShapeLayer::setFillColor(const QColor& color) { assign(m_fillColor, color, QStringLiteral("fillColor")); }

void VTLShapeLayer::setStrokeColor(const QColor& color) { assign(m_strokeColor, color, QStringLiteral("strokeColor")); }

void VTLShapeLayer::setLineWidth(double width) { assign(m_lineWidth, width, QStringLiteral("lineWidth")); }

void VTLShapeLayer::setLineCap(const QString& cap) { assign(m_lineCap, cap, QStringLiteral("lineCap")); }

// False means the key is not one of this class's own; *value is then left untouched.
bool VTLShapeLayer::valueForOwnKey(const QString& key, QVariant* value) const
{
    if (key == QLatin1String("path")) *value = QVariant::fromValue(m_path);
    else if (key == QLatin1String("fillColor")) *value = m_fillColor;
    else if (key == QLatin1String("strokeColor")) *value = m_strokeColor;
    else if (key == QLatin1String("lineWidth")) *value = m_lineWidth;
    else if (key == QLatin1String("lineCap")) *value = m_lineCap;
    else return false;
    return true;
}

// A variant that does not convert gives an invalid colour or a width of 0, and drawInContext
// paints neither.
bool VTLShapeLayer::setValueForOwnKey(const QString& key, const QVariant& value)
{
    if (key == QLatin1String("path")) setPath(value.value<QPainterPath>());
    else if (key == QLatin1String("fillColor")) setFillColor(value.value<QColor>());
    else if (key == QLatin1String("strokeColor")) setStrokeColor(value.value<QColor>());
    else if (key == QLatin1String("lineWidth")) setLineWidth(value.toDouble());
    else if (key == QLatin1String("lineCap")) setLineCap(value.toString());
    else return false;
    return true;
}

bool VTLShapeLayer::needsDisplayForKey(const QString& key) const
{
    return isShapeKey(key) || VTLLayer::needsDisplayForKey(key);
}

VTLActionPtr VTLShapeLayer::defaultActionForKey(const QString& key)
{
    // The same three keys that drawInContext reads through valueForKey, so their animations are
    // seen while painting.
    if (key == QLatin1String("fillColor") || key == QLatin1String("strokeColor") || key == QLatin1String("lineWidth"))
        return implicitAnimationForKey(key);
    return VTLLayer::defaultActionForKey(key);
}

void VTLShapeLayer::drawInContext(QPainter& painter)
{
    if (m_path.isEmpty())
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Read by key so that running animations show.
    const QColor fill = valueForKey(QStringLiteral("fillColor")).value<QColor>();
    const QColor stroke = valueForKey(QStringLiteral("strokeColor")).value<QColor>();
    if (fill.isValid() && fill.alpha() > 0)
        painter.fillPath(m_path, fill);
    const double width = valueForKey(QStringLiteral("lineWidth")).toDouble();
    // A new layer has an invalid stroke colour, so it is only filled until one is set.
    if (stroke.isValid() && stroke.alpha() > 0 && width > 0) {
        const Qt::PenCapStyle cap = m_lineCap == QLatin1String("round")    ? Qt::RoundCap
                                    : m_lineCap == QLatin1String("square") ? Qt::SquareCap
                                                                           : Qt::FlatCap;
        // The stroke is centred on the path and covers the fill's edge: with a width of 4, 2 units
        // lie on either side.
        painter.strokePath(m_path, QPen(stroke, width, Qt::SolidLine, cap, Qt::MiterJoin));
    }
    VTLLayer::drawInContext(painter);
}
