/*
 * Supplies and paints the default tag badge. make asks a process-wide factory first, so another
 * class can take this one's place. The label text decides the width in visibleBounds, and that one
 * rectangle serves both hit testing and drawing, which keeps the clickable area equal to the
 * painted one.
 */
#include "editor/VTLBoxTagLayer.h"

#include "foundation/VTLResources.h"
#include "graphics/VTLColor.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {

VTLBoxTagLayer::Factory& registeredFactory()
{
    static VTLBoxTagLayer::Factory factory;
    return factory;
}

QFont badgeFont()
{
    QFont font;
    font.setPixelSize(11);
    font.setBold(true);
    return font;
}

// Label padding and the badge's label height (the badge layer itself is 20 points tall).
constexpr double kPadding = 6.0;
constexpr double kLabelHeight = 16.0;

} // namespace

VTLBoxTagLayer::VTLBoxTagLayer()
{
    setNeedsDisplayOnBoundsChange(true);
}

std::shared_ptr<VTLBoxTagLayer> VTLBoxTagLayer::make()
{
    if (const Factory& factory = registeredFactory()) {
        // A factory that returns null is treated like no factory, so callers get a badge either
        // way.
        if (std::shared_ptr<VTLBoxTagLayer> layer = factory())
            return layer;
    }
    return std::make_shared<VTLBoxTagLayer>();
}

void VTLBoxTagLayer::setFactory(Factory factory)
{
    registeredFactory() = std::move(factory);
}

void VTLBoxTagLayer::setTag(const VTLKeyValueObjectPtr& tag)
{
    m_tag = tag;
    setNeedsDisplay();
}

void VTLBoxTagLayer::setTagOrder(unsigned order)
{
    m_tagOrder = order;
    setNeedsDisplay();
}

QString VTLBoxTagLayer::labelText() const
{
    // A box without a tag still offers its badge, or no tag could ever be given to it.
    if (!m_tag)
        return VTLLocalizedString(QStringLiteral("BoxTagBadgeNoTag"), QStringLiteral("EditingLocalizable"));
    return QStringLiteral("%1 %2").arg(m_tag->value(QStringLiteral("name")).toString()).arg(m_tagOrder);
}

QRectF VTLBoxTagLayer::visibleBounds() const
{
    const QString text = labelText();
    if (text.isEmpty())
        return QRectF();
    const QRectF b = bounds();
    // The label is as wide as its text plus 6 points on each side, but not wider than the layer.
    // In bounds 20 high it sits from y 2 to 18.
    const double width = std::min(b.width(), QFontMetricsF(badgeFont()).horizontalAdvance(text) + 2 * kPadding);
    return QRectF(b.x(), b.y() + (b.height() - kLabelHeight) / 2, std::max(0.0, width), kLabelHeight);
}

bool VTLBoxTagLayer::containsPoint(const QPointF& point) const
{
    return visibleBounds().contains(point);
}

void VTLBoxTagLayer::drawInContext(QPainter& painter)
{
    const QRectF label = visibleBounds();
    if (label.isEmpty())
        return;
    QColor fill = m_tag ? m_tag->value(QStringLiteral("color")).value<QColor>() : QColor(0xc8, 0xc8, 0xc8, 0xc0);
    // The colour used without a tag is valid, so m_tag is set whenever this line dereferences it.
    // CSS text is tried second, grey last.
    if (!fill.isValid())
        fill = VTLColor::colorFromCSSRepresentation(m_tag->value(QStringLiteral("color")).toString()).toQColor();
    if (!fill.isValid())
        fill = QColor(0x80, 0x80, 0x80);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    shape.addRoundedRect(label, label.height() / 2, label.height() / 2);
    painter.fillPath(shape, fill);
    // The layer's space grows upwards: draw the text upright.
    painter.save();
    // Mirrors y about the label's middle, so the label maps onto itself: with edges at 2 and 18, y
    // becomes 20 - y. The rectangle passed to drawText therefore needs no change.
    painter.translate(0, label.top() + label.bottom());
    painter.scale(1, -1);
    painter.setFont(badgeFont());
    painter.setPen(VTLColor::fromQColor(fill).colorRequiresBrightForeground() ? Qt::white : Qt::black);
    painter.drawText(label.adjusted(kPadding, 0, -kPadding, 0), Qt::AlignVCenter | Qt::AlignLeft, labelText());
    painter.restore();
}
