/*
 * Draws a hairline across the middle of the layer's bounds. Colour and orientation live in the
 * layer's key storage, where needsDisplayForKey ties them to a redraw; the identifier and the
 * position are plain members that the drawing does not read. The constructor takes a guide line
 * dictionary and lineDict gives one back with the same four keys.
 */
#include "editor/VTLGuidelineLayer.h"

#include "editor/VTLEditingLayerDrawing.h"
#include "foundation/VTLGeometry.h"
#include "foundation/VTLRandomization.h"
#include "graphics/VTLColor.h"
#include "platform/VTLLayerHelpers.h"

#include <QPainter>

namespace {
const QString kColorKey = QStringLiteral("color");
const QString kOrientationKey = QStringLiteral("orientation");

QColor colorFromValue(const QVariant& value)
{
    if (value.userType() == QMetaType::QColor)
        return value.value<QColor>();
    if (value.userType() == QMetaType::QString)
        return VTLColor::colorFromCSSRepresentation(value.toString()).toQColor();
    // A missing key or a value of another type ends here; the constructor replaces the invalid
    // colour with its default.
    return QColor();
}
} // namespace

VTLGuidelineLayer::VTLGuidelineLayer(const QVariantMap& lineDict)
{
    const QString identifier = lineDict.value(kVTLGuideLineIdentifierKey).toString();
    m_identifier = identifier.isEmpty() ? VTLRandomizationGloballyUniqueString() : identifier;
    QColor color = colorFromValue(lineDict.value(kVTLGuideLineColorKey));
    if (!color.isValid())
        color = VTLColor::colorFromCSSHexRepresentation(QStringLiteral("#14ff99")).toQColor();
    setColor(color);
    setOrientation(lineDict.value(kVTLGuideLineOrientationKey).toULongLong() != 0 ? 1 : 0);
    m_linePosition = lineDict.value(kVTLGuideLinePositionKey).toDouble();
    setNeedsDisplayOnBoundsChange(true);
    VTLLayerCancelImplicitAnimationOfFrameChange(this);
}

QColor VTLGuidelineLayer::color() const { return valueForKey(kColorKey).value<QColor>(); }
void VTLGuidelineLayer::setColor(const QColor& color) { setValueForKey(color, kColorKey); }
unsigned VTLGuidelineLayer::orientation() const { return valueForKey(kOrientationKey).toUInt(); }
// Storing nothing but 0 or 1 lets drawInContext compare with 1: an orientation of 2 is kept as 1
// and draws vertically.
void VTLGuidelineLayer::setOrientation(unsigned orientation) { setValueForKey(orientation != 0 ? 1u : 0u, kOrientationKey); }

QVariantMap VTLGuidelineLayer::lineDict() const
{
    // The colour goes out as a QColor even if it came in as a CSS string; colorFromValue reads
    // both.
    return {{kVTLGuideLineIdentifierKey, m_identifier},
            {kVTLGuideLinePositionKey, m_linePosition},
            {kVTLGuideLineOrientationKey, orientation()},
            {kVTLGuideLineColorKey, color()}};
}

bool VTLGuidelineLayer::containsPoint(const QPointF& point) const
{
    return VTLGeometryPointInsideRectOrOnEdges(point, bounds());
}

bool VTLGuidelineLayer::needsDisplayForKey(const QString& key) const
{
    return key == kColorKey || key == kOrientationKey || VTLLayer::needsDisplayForKey(key);
}

void VTLGuidelineLayer::drawInContext(QPainter& painter)
{
    const QRectF b = bounds();
    const bool vertical = orientation() == 1;
    // Vertical bounds of 5 by 800 at (0, 0) give a line from (2.5, 0) to (2.5, 800).
    const QPointF from = vertical ? QPointF(b.center().x(), b.top()) : QPointF(b.left(), b.center().y());
    const QPointF to = vertical ? QPointF(b.center().x(), b.bottom()) : QPointF(b.right(), b.center().y());
    VTLEditingSetUpHairlinePainter(painter, *this, color());
    // Both ends are moved to pixel centres because a one-pixel pen centred on a pixel boundary
    // would spread over two pixels.
    painter.drawLine(VTLEditingAlignPointToPixelCentre(painter, from), VTLEditingAlignPointToPixelCentre(painter, to));
}
