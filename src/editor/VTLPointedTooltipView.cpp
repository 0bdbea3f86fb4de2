/*
 * Paints a bubble with a pointer on one side and a single line of white text. The direction names
 * the pointer's side: 0 top, 1 bottom, 2 left, 3 right. The setters bring values into range and
 * schedule a repaint but do not resize the widget, so after a change of text, direction or length
 * the owner has to apply boundsToFitTooltip itself. Measuring and painting share the same font and
 * text helpers, which keeps the fitted size and the drawn text in step.
 */
#include "editor/VTLPointedTooltipView.h"

#include "editor/VTLRulerGeometry.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>

VTLPointedTooltipView::VTLPointedTooltipView(QWidget* parent) : QWidget(parent)
{
    // The corners beside the pointer and outside the rounding belong to the widget but not to the
    // bubble, and have to stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
}

void VTLPointedTooltipView::setTooltipDirection(unsigned direction)
{
    // Larger values become 3, the side that the default branches below stand for.
    direction = std::min(direction, 3u);
    if (direction == m_direction)
        return;
    m_direction = direction;
    update();
}

void VTLPointedTooltipView::setTooltipLength(double length)
{
    // NaN would pass through std::clamp and then differ from any stored length, so non-finite
    // input is replaced before the comparison.
    length = std::isfinite(length) ? std::clamp(length, 0.0, 100.0) : 8.0;
    if (length == m_length)
        return;
    m_length = length;
    update();
}

void VTLPointedTooltipView::setTooltipText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void VTLPointedTooltipView::setTooltipColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void VTLPointedTooltipView::setTooltipCornerRadius(double radius)
{
    radius = std::isfinite(radius) ? std::clamp(radius, 0.0, 100.0) : 4.0;
    if (radius == m_cornerRadius)
        return;
    m_cornerRadius = radius;
    update();
}

namespace {

QFont pointedTooltipFont(const QFont& base)
{
    QFont small = base;
    small.setPointSizeF(9);
    return small;
}

QSizeF pointedTooltipTextSize(const QFont& font, const QString& text)
{
    const QFontMetricsF metrics(font);
    return text.isEmpty() ? QSizeF() : QSizeF(metrics.horizontalAdvance(text), metrics.height());
}

// The text rectangle: the bounds less the pointer's strip (widget coordinates, y down).
QRectF pointedTooltipTextRect(const QRectF& b, unsigned direction, double length)
{
    switch (direction) {
    case 0: return b.adjusted(0, length, 0, 0);
    case 1: return b.adjusted(0, 0, 0, -length);
    case 2: return b.adjusted(length, 0, 0, 0);
    default: return b.adjusted(0, 0, -length, 0);
    }
}

} // namespace

QRectF VTLPointedTooltipView::boundsToFitTooltip() const
{
    return QRectF(QPointF(0, 0), VTLPointedTooltipSizeToFit(pointedTooltipTextSize(pointedTooltipFont(font()), m_text),
                                                           m_direction, m_length));
}

QPainterPath VTLPointedTooltipView::bubblePath(const QRectF& bounds, unsigned direction, double length, double radius)
{
    // Built in y-up coordinates (the tip on the left), turned about the centre, then flipped into
    // the widget's y-down coordinates.
    const QRectF b(0, 0, bounds.width(), bounds.height());
    double angle = 0;
    switch (direction) {
    case 0: angle = -90; break;
    case 1: angle = 90; break;
    case 2: angle = 0; break;
    default: angle = 180; break;
    }
    QTransform turn;
    turn.translate(b.center().x(), b.center().y());
    turn.rotate(angle);
    turn.translate(-b.center().x(), -b.center().y());
    // Turning the bounds first swaps width and height for directions 0 and 1, so the outline can
    // be built as if the tip were on the left: 80 by 30 becomes 30 by 80 about the same centre,
    // and the turn at the end brings it back to 80 by 30.
    const QRectF r = turn.mapRect(b);
    const double l = std::clamp(length, 0.0, r.width());
    // The radius may take at most half the shorter side of the body without the pointer. For 80 by
    // 30 with the tip on the left and a length of 8, the body is 72 by 30 and a radius of 20 is
    // cut to 15, so the two arcs meet without crossing.
    const double rad = std::clamp(radius, 0.0, std::min(r.width() - l, r.height()) / 2);
    // A quarter circle as one cubic (kappa).
    const double k = rad * (1 - 0.5522847498);
    QPainterPath outline;
    // Only the two corners away from the pointer are rounded. The pointer is a triangle whose base
    // is the whole near side of the body, so the corners there stay sharp.
    outline.moveTo(r.left() + l, r.bottom());
    outline.lineTo(r.right() - rad, r.bottom());
    outline.cubicTo(r.right() - k, r.bottom(), r.right(), r.bottom() - k, r.right(), r.bottom() - rad);
    outline.lineTo(r.right(), r.top() + rad);
    outline.cubicTo(r.right(), r.top() + k, r.right() - k, r.top(), r.right() - rad, r.top());
    outline.lineTo(r.left() + l, r.top());
    outline.lineTo(r.left(), r.top() + r.height() / 2);
    outline.closeSubpath();
    QTransform flip;
    flip.translate(bounds.left(), bounds.bottom());
    flip.scale(1, -1);
    // QTransform products apply the left factor first: the outline is turned about its centre and
    // then flipped and moved to the bounds. For direction 0 the tip goes from the left to the
    // greatest y, which the flip makes the top edge.
    return (turn * flip).map(outline);
}

QPointF VTLPointedTooltipView::textOrigin(const QRectF& bounds, unsigned direction, double length, const QSizeF& textSize)
{
    const QRectF t = pointedTooltipTextRect(bounds, direction, length);
    // Centred across, rounded up; one point above the centre, rounded down, along.
    return QPointF(t.left() + std::ceil((t.width() - textSize.width()) / 2),
                   t.top() - 1 + std::floor((t.height() - textSize.height()) / 2));
}

void VTLPointedTooltipView::paintEvent(QPaintEvent*)
{
    const QRectF b = rect();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = bubblePath(b, m_direction, m_length, m_cornerRadius);
    painter.fillPath(outline, m_color);
    painter.strokePath(outline, QPen(QColor::fromRgbF(0.35, 0.35, 0.35, 1), 1));
    const QFont small = pointedTooltipFont(painter.font());
    painter.setFont(small);
    painter.setPen(Qt::white);
    const QSizeF text = pointedTooltipTextSize(small, m_text);
    const QRectF t = pointedTooltipTextRect(b, m_direction, m_length);
    const QPointF origin = textOrigin(b, m_direction, m_length, text);
    // The origin already centres the text, so the alignment must stay left and top; centring in
    // this shifted rectangle would move the text a second time.
    painter.drawText(QRectF(origin, t.size()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_text);
}
