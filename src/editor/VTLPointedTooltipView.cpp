#include "editor/VTLPointedTooltipView.h"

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
    m_direction = std::min(direction, 3u);
    update();
}

void VTLPointedTooltipView::setTooltipLength(double length)
{
    m_length = std::max(0.0, length);
    update();
}

void VTLPointedTooltipView::setTooltipText(const QString& text)
{
    m_text = text;
    update();
}

QRectF VTLPointedTooltipView::boundsToFitTooltip() const
{
    const QFontMetricsF metrics(font());
    QSizeF size(std::ceil(metrics.horizontalAdvance(m_text)) + 2 * kPaddingX, std::ceil(metrics.height()) + 2 * kPaddingY);
    if (m_direction <= 1)
        size.rheight() += m_length;
    else
        size.rwidth() += m_length;
    return QRectF(QPointF(0, 0), size);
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
    painter.drawText(bubble, Qt::AlignCenter, m_text);
}
