#include "editor/VTLPointedTooltipView.h"

#include "editor/VTLRulerGeometry.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr double kPaddingX = 6.0;
constexpr double kPaddingY = 3.0;
constexpr double kCornerRadius = 4.0;
} // namespace

VTLPointedTooltipView::VTLPointedTooltipView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void VTLPointedTooltipView::setTooltipDirection(unsigned direction)
{
    direction = std::min(direction, 3u);
    if (direction == m_direction)
        return;
    m_direction = direction;
    update();
}

void VTLPointedTooltipView::setTooltipLength(double length)
{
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

QRectF VTLPointedTooltipView::boundsToFitTooltip() const
{
    QFont small = font();
    small.setPointSizeF(9);
    const QFontMetricsF metrics(small);
    const QSizeF text = m_text.isEmpty() ? QSizeF() : QSizeF(metrics.horizontalAdvance(m_text), metrics.height());
    return QRectF(QPointF(0, 0), VTLPointedTooltipSizeToFit(text, m_direction, m_length));
}

void VTLPointedTooltipView::paintEvent(QPaintEvent*)
{
    const QRectF all = rect();
    QRectF bubble = all;
    // Widget y grows downwards: "up" points to the top edge.
    switch (m_direction) {
    case 0: bubble.setTop(all.top() + m_length); break;
    case 1: bubble.setBottom(all.bottom() - m_length); break;
    case 2: bubble.setLeft(all.left() + m_length); break;
    default: bubble.setRight(all.right() - m_length); break;
    }
    QPainterPath shape;
    shape.addRoundedRect(bubble, kCornerRadius, kCornerRadius);
    const double half = std::min(m_length, 6.0);
    QPolygonF pointer;
    const QPointF c = all.center();
    switch (m_direction) {
    case 0: pointer << QPointF(c.x() - half, bubble.top()) << QPointF(c.x(), all.top()) << QPointF(c.x() + half, bubble.top()); break;
    case 1: pointer << QPointF(c.x() - half, bubble.bottom()) << QPointF(c.x(), all.bottom()) << QPointF(c.x() + half, bubble.bottom()); break;
    case 2: pointer << QPointF(bubble.left(), c.y() - half) << QPointF(all.left(), c.y()) << QPointF(bubble.left(), c.y() + half); break;
    default: pointer << QPointF(bubble.right(), c.y() - half) << QPointF(all.right(), c.y()) << QPointF(bubble.right(), c.y() + half); break;
    }
    if (m_length > 0)
        shape.addPolygon(pointer);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape.simplified(), QColor(0, 0, 0, 200));
    painter.setPen(Qt::white);
    QFont small = painter.font();
    small.setPointSizeF(9);
    painter.setFont(small);
    painter.drawText(bubble, Qt::AlignCenter, m_text);
}
