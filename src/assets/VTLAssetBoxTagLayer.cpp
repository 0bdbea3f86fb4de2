/*
 * Draws a box's tag badge and answers which part of it can be clicked. Everything follows from the
 * current bounds, tag and order: barRect() is tried first, dotRect() is the fallback, and an empty
 * rectangle means that form does not fit. form() makes this choice for drawInContext(), while
 * visibleBounds() makes its own for containsPoint(). The colour is cached in m_tagColor, filled
 * from the tag in setTag() and replaced when a colour notification for the same tag identifier
 * arrives.
 */
#include "assets/VTLAssetBoxTagLayer.h"

#include "assets/VTLAssetTag.h"
#include "assets/VTLTagsPopupButtonCell.h"
#include "foundation/VTLResources.h"
#include "graphics/VTLColor.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {

// A tag that is no model object has no identifier, and the colour observer ignores notifications
// while that is so.
QString identifierOfTag(const VTLKeyValueObjectPtr& tag)
{
    const auto object = std::dynamic_pointer_cast<VTLModelObject>(tag);
    return object ? object->identifier() : QString();
}

QColor colorOfTag(const VTLKeyValueObjectPtr& tag)
{
    if (!tag)
        return {};
    // The stored colour may be a QColor or text; what does not convert to a valid QColor is parsed
    // as a CSS colour.
    const QVariant value = tag->value(kVTLAssetTagColorKey);
    const QColor color = value.value<QColor>();
    return color.isValid() ? color : VTLColor::colorFromCSSRepresentation(value.toString()).toQColor();
}

// The widest dot and its margin, 13 + 3, add up to exactly this minimum width of 16, so the dot
// never sticks out at the left.
constexpr double kDotMinimumWidth = 16;
constexpr double kDotMaximumDiameter = 13;
constexpr double kDotRightMargin = 3;

} // namespace

VTLAssetBoxTagLayer::VTLAssetBoxTagLayer()
{
    setOpaque(false);
    // No sender is given, so changes of every tag arrive here and are matched by identifier; a
    // different object standing for the same tag therefore recolours the badge too.
    m_colorToken = VTLNotificationCenter::defaultCenter().addObserver(
        kVTLAssetTagDidChangeColorNotification, nullptr, [this](const VTLNotification& notification) {
            const auto* changed = static_cast<const VTLAssetTag*>(notification.object);
            const QString identifier = identifierOfTag(tag());
            if (!changed || identifier.isEmpty() || changed->identifier() != identifier)
                return;
            setTagColor(notification.userInfo.value(kVTLAssetTagDidChangeColorNotificationColorKey).value<QColor>());
        });
}

// The observer captures this, so its token is released before the members and the base class go
// away.
VTLAssetBoxTagLayer::~VTLAssetBoxTagLayer() { m_colorToken.reset(); }

void VTLAssetBoxTagLayer::setTag(const VTLKeyValueObjectPtr& tag)
{
    if (tag == this->tag())
        return;
    // Read before the base class takes the new tag, so that whatever it does there already finds
    // the matching colour. A null tag gives an invalid colour, which currentColor() turns into the
    // neutral grey.
    m_tagColor = colorOfTag(tag);
    VTLBoxTagLayer::setTag(tag);
}

void VTLAssetBoxTagLayer::setTagOrder(unsigned order)
{
    if (order != tagOrder())
        VTLBoxTagLayer::setTagOrder(order);
}

void VTLAssetBoxTagLayer::setTagColor(const QColor& color)
{
    m_tagColor = color;
    setNeedsDisplay();
}

QString VTLAssetBoxTagLayer::currentName() const
{
    if (tag())
        return tag()->value(kVTLAssetTagNameKey).toString();
    return VTLLocalizedString(QStringLiteral("NoAssetTagBoxOverlayName"), QStringLiteral("AssetsLocalizable"));
}

QString VTLAssetBoxTagLayer::title() const
{
    // With the name "News", order 2 gives "News 2", while orders 0 and 1 give plain "News".
    return tag() && tagOrder() >= 2 ? QStringLiteral("%1 %2").arg(currentName()).arg(tagOrder()) : currentName();
}

QString VTLAssetBoxTagLayer::dotText() const
{
    // An order of 0 is shown as 1.
    return tag() ? QString::number(std::max(1u, tagOrder())) : QString();
}

QFont VTLAssetBoxTagLayer::currentFont() const
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(10);
    font.setWeight(QFont::Light);
    font.setItalic(!tag());
    return font;
}

QColor VTLAssetBoxTagLayer::currentColor() const
{
    return m_tagColor.isValid() ? m_tagColor : QColor::fromRgbF(0.85, 0.85, 0.85);
}

QRectF VTLAssetBoxTagLayer::barRect(const QString& title) const
{
    const QSizeF size = VTLTagsPopupButtonCell::minimumFrameSizeForFont(currentFont(), title);
    const QRectF b = bounds();
    // The width may fit exactly, but the height must exceed the minimum. For a title needing 60 x
    // 14, bounds of 80 x 16 give a bar of 60 x 16 at the right edge, and bounds of 80 x 14 give
    // none.
    if (b.width() >= size.width() && b.height() > size.height())
        return QRectF(b.right() - size.width(), b.top(), size.width(), b.height());
    return {};
}

QRectF VTLAssetBoxTagLayer::dotRect() const
{
    const QRectF b = bounds();
    if (b.width() < kDotMinimumWidth)
        return {};
    // In a strip 20 high the dot is 13 across and starts 3.5 from the top edge; in one 10 high it
    // shrinks to 10 and fills the height.
    const double d = std::min(b.height(), kDotMaximumDiameter);
    return QRectF(b.right() - d - kDotRightMargin, b.top() + (b.height() - d) / 2, d, d);
}

VTLAssetBoxTagLayer::Form VTLAssetBoxTagLayer::form() const
{
    if (!barRect(title()).isEmpty())
        return Form::Bar;
    return dotRect().isEmpty() ? Form::None : Form::Dot;
}

QRectF VTLAssetBoxTagLayer::visibleBounds() const
{
    // The clickable title carries the order also without a tag.
    const QString clickable = tagOrder() >= 2 ? QStringLiteral("%1 %2").arg(currentName()).arg(tagOrder()) : currentName();
    const QRectF bar = barRect(clickable);
    return bar.isEmpty() ? dotRect() : bar;
}

bool VTLAssetBoxTagLayer::containsPoint(const QPointF& point) const
{
    return visibleBounds().contains(point);
}

void VTLAssetBoxTagLayer::drawInContext(QPainter& painter)
{
    const QColor k = currentColor();
    // The flip, the opacity and the pens set below must not leak into later drawing, so every case
    // has to reach restore().
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (form()) {
    case Form::Bar: {
        const QRectF r = barRect(title());
        // The layer's space grows upwards: the bar and its title are drawn upright.
        painter.translate(0, r.top() + r.bottom());
        // Together with the translation this maps y to top + bottom - y: for a bar from 2 to 16, 2
        // becomes 16 and 16 becomes 2, so the bar is mirrored in place.
        painter.scale(1, -1);
        VTLTagsPopupButtonCell::drawBezel(painter, k, r, false, false, false, false);
        // Set after the bezel, so only the placeholder title is faded and the bar keeps its full
        // colour.
        if (!tag())
            painter.setOpacity(0.6);
        VTLTagsPopupButtonCell::drawTitle(painter, k, currentFont(), title(), r, 0, false);
        break;
    }
    case Form::Dot: {
        const QRectF d = dotRect();
        // The outline is one device pixel wide, 0.5 at a scale of 2; scales below 1 count as 1,
        // which also avoids dividing by zero.
        painter.setPen(QPen(VTLColor::fromQColor(k).darkerColor().darkerColor().toQColor(), 1.0 / std::max(1.0, contentsScale())));
        painter.setBrush(k);
        painter.drawEllipse(d);
        // The circle looks the same either way up, so only the number needs the flip.
        painter.translate(0, d.top() + d.bottom());
        painter.scale(1, -1);
        QFont font(QStringLiteral("Helvetica"));
        font.setPixelSize(9);
        painter.setFont(font);
        painter.setPen(VTLTagsPopupButtonCell::foregroundColorForTintColor(k, false));
        // After the flip y grows downwards, so the offset of -1 raises the number by one point.
        painter.drawText(d.translated(0, -1), Qt::AlignCenter, dotText());
        break;
    }
    case Form::None:
        break;
    }
    painter.restore();
}
