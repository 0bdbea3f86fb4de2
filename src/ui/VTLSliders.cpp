/*
 * Draws a slider's track by hand under the style's own knob, and lets another slider defer a block
 * until its drag has ended. For the flat slider, the value becomes a position from 0 to 1, the
 * groove becomes a thin track, and the two together split the track into a gradient part and a
 * grey part. The drawing helpers are static and keep no state, so the result depends on their
 * arguments alone.
 */
#include "ui/VTLSliders.h"

#include "foundation/VTLGeometry.h"
#include "foundation/VTLRunloop.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

double VTLIOS7SliderCell::normalizedSliderPosition(double value, double minimum, double maximum)
{
    // Written as a negation so that a NaN bound also gives 0, as does a maximum equal to or below
    // the minimum; the division never sees a zero range.
    if (!(maximum > minimum))
        return 0;
    return (value - minimum) / (maximum - minimum);
}

QRectF VTLIOS7SliderCell::trackRect(const QRectF& bar)
{
    return VTLGeometryIntegralRect(QRectF(bar.left(), bar.center().y() - 1, bar.width(), 2));
}

double VTLIOS7SliderCell::filledWidth(const QRectF& bar, double normalizedPosition)
{
    // Clamping keeps positions outside 0 to 1 on the bar. For a bar 101 wide, 0.25 gives 25.25 and
    // so 25, and 0.5 gives 50.5 and so 51. The cap below keeps the grey part's width from going
    // negative.
    const double width = std::round(std::clamp(normalizedPosition, 0.0, 1.0) * bar.width());
    return std::min(width, trackRect(bar).width());
}

void VTLIOS7SliderCell::drawBarInside(QPainter& painter, const QRectF& bar, double normalizedPosition)
{
    painter.save();
    const QRectF track = trackRect(bar);
    const double filled = filledWidth(bar, normalizedPosition);
    const QRectF filledPart(track.left(), track.top(), filled, track.height());
    const QRectF emptyPart(track.left() + filled, track.top(), track.width() - filled, track.height());
    // The colour at a point depends on its place on the whole track, not on the filled part.
    QLinearGradient gradient(track.left(), track.center().y(), track.right(), track.center().y());
    gradient.setColorAt(0, QColor::fromRgbF(0.08, 0.31, 1.0));
    gradient.setColorAt(1, QColor::fromRgbF(0.33, 0.55, 1.0));
    // The gradient is filled over the whole track and the clip cuts it at the knob. The clip must
    // be off again before the grey part, which lies outside it.
    painter.setClipRect(filledPart);
    painter.fillRect(track, gradient);
    painter.setClipping(false);
    painter.fillRect(emptyPart, QColor::fromRgbF(0.75, 0.75, 0.75));
    painter.restore();
}

VTLIOS7Slider::VTLIOS7Slider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent)
{
}

double VTLIOS7Slider::normalizedSliderPosition() const
{
    return VTLIOS7SliderCell::normalizedSliderPosition(value(), minimum(), maximum());
}

QRectF VTLIOS7Slider::barRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    if (groove.isEmpty())
        groove = rect();
    // The knob's centre runs over the whole width of the control.
    return QRectF(0, groove.top(), width(), groove.height());
}

void VTLIOS7Slider::paintEvent(QPaintEvent*)
{
    // The whole track is drawn each time, so it follows the knob without stale pieces.
    QPainter painter(this);
    VTLIOS7SliderCell::drawBarInside(painter, barRect(), normalizedSliderPosition());
    QStyleOptionSlider option;
    initStyleOption(&option);
    // Limits the style to the knob; drawing its groove as well would cover the track painted just
    // before.
    option.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

VTLBlockOnReleaseMouseExecutingSlider::VTLBlockOnReleaseMouseExecutingSlider(Qt::Orientation orientation,
                                                                             QWidget* parent)
    : QSlider(orientation, parent)
{
}

void VTLBlockOnReleaseMouseExecutingSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class goes first, so the slider has finished its drag before the block is
    // scheduled.
    QSlider::mouseReleaseEvent(event);
    if (!m_releaseMouseBlock)
        return;
    // Runs once, after the drag in which it was set; the slider may be gone by then.
    ReleaseBlock block = std::move(m_releaseMouseBlock);
    // A moved-from std::function has an unspecified state, so the field is emptied explicitly.
    m_releaseMouseBlock = nullptr;
    QPointer<VTLBlockOnReleaseMouseExecutingSlider> weakSlider(this);
    // The block gets a null pointer when the slider was destroyed before it ran, so it has to
    // check its argument.
    VTLRunloopScheduleBlockBeforeNextRunloopIteration([block, weakSlider]() { block(weakSlider.data()); });
}
