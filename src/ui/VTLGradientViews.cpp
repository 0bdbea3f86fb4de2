/*
 * Paints a vertical two-colour blend with grain, a title bar built on that blend, and separator
 * lines one device pixel thick. Setters only store a value and request a repaint, and the paint
 * methods work everything out anew from the stored state. The header bar replaces the base class's
 * paintEvent but calls the shared drawGradient with its own painter, then adds the bottom line and
 * the title over it.
 */
#include "ui/VTLGradientViews.h"

#include "foundation/VTLAssignIfChanged.h"
#include "foundation/VTLDrawing.h"
#include "foundation/VTLGeometry.h"
#include "graphics/VTLColor.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

VTLVerticalGradientView::VTLVerticalGradientView(QWidget* parent)
    : QWidget(parent)
{
}

void VTLVerticalGradientView::setTopColor(const QColor& color)
{
    // An invalid colour leaves the previous one in place, so the gradient has two usable colours
    // at any time.
    if (!color.isValid())
        return;
    m_topColor = color;
    update();
}

void VTLVerticalGradientView::setBottomColor(const QColor& color)
{
    if (!color.isValid())
        return;
    m_bottomColor = color;
    update();
}

void VTLVerticalGradientView::setSplitPosition(double split)
{
    m_split = split;
    update();
}

QPair<double, double> VTLVerticalGradientView::gradientLocations(double split)
{
    // A split of 0.3 gives (0, 0.3): the blend ends at 30 % of the height and the bottom colour
    // fills the rest. A split of 0.8 gives (0.3, 1): the top colour stays plain down to 30 %.
    // Exactly 0.5 takes the second branch and blends over the full height.
    return split < 0.5 ? qMakePair(0.0, split) : qMakePair(split - 0.5, 1.0);
}

void VTLVerticalGradientView::drawGradient(QPainter& painter)
{
    // Location 0 is the top edge.
    const QRectF bounds(rect());
    QLinearGradient gradient(bounds.center().x(), bounds.top(), bounds.center().x(), bounds.bottom());
    const auto [top, bottom] = gradientLocations(m_split);
    // The split is stored unchecked and QGradient rejects stops outside 0 to 1, hence the
    // clamping: a split of 1.6 would put the top colour at 1.1.
    gradient.setColorAt(std::clamp(top, 0.0, 1.0), m_topColor);
    gradient.setColorAt(std::clamp(bottom, 0.0, 1.0), m_bottomColor);
    painter.fillRect(bounds, gradient);
    VTLCGDrawPlasticityGrainPatternInCGContext(&painter, bounds);
}

void VTLVerticalGradientView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawGradient(painter);
}

VTLVerticalGradientHeaderView::VTLVerticalGradientHeaderView(QWidget* parent)
    : VTLVerticalGradientView(parent)
    , m_font(defaultFont())
    , m_textColor(defaultTextColor())
    , m_shadowColor(defaultShadowColor())
{
}

QFont VTLVerticalGradientHeaderView::defaultFont()
{
    // The constructor copies this font, so a later change of the application font does not reach
    // an existing header.
    QFont font = QApplication::font();
    font.setPointSizeF(12);
    return font;
}

void VTLVerticalGradientHeaderView::redisplay()
{
    ++m_redisplays;
    update();
}

void VTLVerticalGradientHeaderView::setStringValue(const QString& title)
{
    // QString treats a null and an empty string as equal, so nullness is compared as well;
    // otherwise stringValue() could not change from one to the other.
    if (title == m_title && title.isNull() == m_title.isNull())
        return;
    m_title = title;
    redisplay();
}

void VTLVerticalGradientHeaderView::setTitleFont(const QFont& font)
{
    if (VTLAssignIfChanged(m_font, font))
        redisplay();
}

void VTLVerticalGradientHeaderView::setTextColor(const QColor& color)
{
    if (VTLAssignIfChanged(m_textColor, color))
        redisplay();
}

void VTLVerticalGradientHeaderView::setShadowColor(const QColor& color)
{
    if (VTLAssignIfChanged(m_shadowColor, color))
        redisplay();
}

void VTLVerticalGradientHeaderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawGradient(painter);
    const VTLColor bottom = VTLColor::fromQColor(bottomColor());
    // Derived from the bottom colour, so it follows setBottomColor. It comes before the test for
    // an empty title because a header without a title has the line too.
    painter.fillRect(QRectF(0, height() - 1, width(), 1), bottom.darkerColor().darkerColor().toQColor());
    if (m_title.isEmpty())
        return;
    const QFont font = m_font;
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(m_title), metrics.height());
    const QRectF centred = VTLGeometryFrameForContentSizeCenteredInFrame(size, QRectF(rect()));
    // Only the vertical position of the centred frame is used; the left edge is fixed at 20. The
    // frame is as wide as the text, so a long title is cut off by the widget's edge, not
    // shortened.
    const QRectF frame(20, centred.y(), size.width(), size.height());
    painter.setFont(font);
    // An invalid shadow colour turns the shadow off, whereas an invalid text colour falls back to
    // the default. The shadow is drawn first so that the title lies over it.
    if (m_shadowColor.isValid()) {
        // A one-point shadow below the title (blur 1 comes close to no blur at this size).
        painter.setPen(m_shadowColor);
        painter.drawText(frame.translated(0, 1), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    }
    painter.setPen(m_textColor.isValid() ? m_textColor : defaultTextColor());
    painter.drawText(frame, Qt::AlignLeft | Qt::AlignVCenter, m_title);
}

QRectF VTLGrayLineBoxView::separatorRect(const QRectF& bounds, bool horizontal, double scale)
{
    const double thickness = 1.0 / (scale > 0 ? scale : 1.0);
    // Snapped to whole device pixels.
    auto snap = [scale](double v) { return std::round(v * scale) / scale; };
    // At scale 2 the thickness is 0.5. Bounds 9 high from 0 have their centre at 4.5, so the line
    // would start at 4.25; snapping moves it to 4.5 and it fills one row of device pixels.
    if (horizontal)
        return QRectF(bounds.left(), snap(bounds.center().y() - thickness / 2), bounds.width(), thickness);
    return QRectF(snap(bounds.center().x() - thickness / 2), bounds.top(), thickness, bounds.height());
}

void VTLGrayLineBoxView::paintEvent(QPaintEvent* event)
{
    const Shape shape = frameShape();
    if (shape != HLine && shape != VLine) {
        QFrame::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // The longer side decides the direction, not which of the two line shapes is set; a square box
    // gets a vertical line.
    const bool horizontal = width() > height();
    painter.fillRect(separatorRect(QRectF(rect()), horizontal, devicePixelRatioF()),
                     VTLColor::vtlLightGraySeparatorColor().toQColor());
}
