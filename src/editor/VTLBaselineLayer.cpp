#include "editor/VTLBaselineLayer.h"

#include "editor/VTLEditingLayerDrawing.h"
#include "foundation/VTLPixelAlignment.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {
const QString kStartOffsetKey = QStringLiteral("startOffset");
const QString kVerticalStepKey = QStringLiteral("verticalStep");
const QString kGridColorKey = QStringLiteral("gridColor");
} // namespace

VTLBaselineLayer::VTLBaselineLayer()
{
    setNeedsDisplayOnBoundsChange(true);
    setMasksToBounds(true);
}

double VTLBaselineLayer::startOffset() const { return valueForKey(kStartOffsetKey).toDouble(); }
void VTLBaselineLayer::setStartOffset(double offset) { setValueForKey(offset, kStartOffsetKey); }
double VTLBaselineLayer::verticalStep() const { return valueForKey(kVerticalStepKey).toDouble(); }
void VTLBaselineLayer::setVerticalStep(double step) { setValueForKey(step, kVerticalStepKey); }
QColor VTLBaselineLayer::gridColor() const { return valueForKey(kGridColorKey).value<QColor>(); }
void VTLBaselineLayer::setGridColor(const QColor& color) { setValueForKey(color, kGridColorKey); }

QList<double> VTLBaselineLayer::baselinePositions(double height, double startOffset, double step)
{
    QList<double> positions;
    // A step of 0 or less would never reach the bottom; NaN anywhere draws nothing either.
    if (!(step > 0.0) || !std::isfinite(height) || !std::isfinite(startOffset))
        return positions;
    // Steps far below a device pixel would only fill the layer; one line per 1/16 point at most.
    const double count = std::floor((height - startOffset) / step) + 1;
    if (count > height * 16 + 1)
        return positions;
    const double first = height - startOffset;
    for (int i = 0; first - i * step >= 0; ++i)
        positions.append(first - i * step);
    return positions;
}

bool VTLBaselineLayer::needsDisplayForKey(const QString& key) const
{
    return key == kStartOffsetKey || key == kVerticalStepKey || key == kGridColorKey
           || VTLLayer::needsDisplayForKey(key);
}

VTLActionPtr VTLBaselineLayer::actionForKey(const QString& key)
{
    if (m_shouldAnimateKeyChanges && (key == kStartOffsetKey || key == kVerticalStepKey))
        return VTLEditingPresentationValueAnimation(0.15);
    return VTLLayer::actionForKey(key);
}

void VTLBaselineLayer::drawInContext(QPainter& painter)
{
    const QRectF b = bounds();
    // Lines closer than a device pixel would only fill the layer: such a grid draws nothing.
    const double pixel = 1.0 / std::max(1e-9, VTLPixelDeviceScaleForContext(&painter).height());
    if (!(verticalStep() >= pixel))
        return;
    const QList<double> rows = baselinePositions(b.height(), startOffset(), verticalStep());
    if (rows.isEmpty())
        return;
    // Snapping puts a line on the device pixel below it; a line on the bottom edge would land just
    // outside the layer, so it takes the edge's own pixel row.
    QPainterPath lines;
    for (double y : rows) {
        QPointF from = VTLEditingAlignPointToPixelCentre(painter, QPointF(0, y));
        QPointF to = VTLEditingAlignPointToPixelCentre(painter, QPointF(b.width(), y));
        if (from.y() < b.top()) {
            from.ry() += pixel;
            to.ry() += pixel;
        }
        lines.moveTo(from);
        lines.lineTo(to);
    }
    VTLEditingSetUpHairlinePainter(painter, *this, gridColor());
    painter.drawPath(lines);
}
