/*
 * Animates and paints a ring of fins from one shared number, m_position, measured in fins.
 * startAnimating sets up a display link whose callback enters updateStepWithTimeDx; that works out
 * the next position and hands it to setSpinnerPosition on the main thread, which asks for a
 * redraw. drawInContext then gets each fin's alpha from finOpacity. The view only owns a layer and
 * keeps its frame equal to the hosting layer's bounds.
 */
#include "ui/VTLSpinner.h"

#include "foundation/VTLAssignIfChanged.h"
#include "foundation/VTLDisplayLink.h"
#include "foundation/VTLThreading.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

VTLSpinnerLayer::VTLSpinnerLayer()
{
    setNeedsDisplayOnBoundsChange(true);
    setDrawsAsynchronously(true);
}

VTLSpinnerLayer::~VTLSpinnerLayer()
{
    if (m_link)
        m_link->stopDisplayLink();
}

VTLLayerPtr VTLSpinnerLayer::createLayerOfSameClass() const
{
    // The position goes along so that the copy shows the same frame; m_animating and m_starts keep
    // their defaults, so a copy starts out stopped.
    auto copy = std::make_shared<VTLSpinnerLayer>();
    copy->m_color = m_color;
    copy->m_position = m_position.load();
    copy->m_numFins = m_numFins;
    copy->m_minOpacity = m_minOpacity;
    copy->m_maxOpacity = m_maxOpacity;
    return copy;
}

bool VTLSpinnerLayer::needsDisplayForKey(const QString& key) const
{
    return key == QLatin1String("spinnerPosition") || key == QLatin1String("color")
        || key == QLatin1String("numFins") || VTLLayer::needsDisplayForKey(key);
}

void VTLSpinnerLayer::setColor(const QColor& color)
{
    if (VTLAssignIfChanged(m_color, color))
        setNeedsDisplay();
}

void VTLSpinnerLayer::setNumFins(quint64 fins)
{
    if (VTLAssignIfChanged(m_numFins, fins))
        setNeedsDisplay();
}

void VTLSpinnerLayer::setSpinnerPosition(double position)
{
    if (m_position.exchange(position) != position)
        setNeedsDisplay();
}

void VTLSpinnerLayer::startAnimating()
{
    // A repeated start changes nothing, so m_starts counts real starts, not calls.
    if (m_animating)
        return;
    m_animating = true;
    ++m_starts;
    if (!m_link) {
        // The layer owns the link and the link holds this callback, so a strong pointer here would
        // keep both alive for good. shared_from_this also requires that a shared_ptr already owns
        // the layer.
        std::weak_ptr<VTLLayer> weakSelf = shared_from_this();
        m_link = VTLDisplayLink::create(shared_from_this(), [weakSelf](VTLDisplayLink&, double seconds) {
            if (auto self = std::static_pointer_cast<VTLSpinnerLayer>(weakSelf.lock()))
                self->updateStepWithTimeDx(seconds);
        });
    }
    if (m_link)
        m_link->startDisplayLink();
}

void VTLSpinnerLayer::stopAnimating()
{
    if (!m_animating)
        return;
    m_animating = false;
    if (m_link)
        m_link->stopDisplayLink();
}

double VTLSpinnerLayer::nextPosition(double position, double seconds, quint64 fins)
{
    // fmod by zero would give NaN, which would then stay in m_position.
    if (fins == 0)
        return 0;
    // Wraps into one turn. With 12 fins the speed is 10.2 fins a second: from 11.5, a step of 0.1
    // s gives 12.52, which wraps to 0.52.
    return std::fmod(position + seconds * 0.85 * double(fins), double(fins));
}

void VTLSpinnerLayer::updateStepWithTimeDx(double seconds)
{
    // Only the arithmetic runs on the link's thread; the layer changes on the main thread.
    const double next = nextPosition(m_position.load(), seconds, m_numFins);
    std::weak_ptr<VTLLayer> weakSelf = shared_from_this();
    VTLThreadingDispatchBlockOnMainThread(
        [weakSelf, next]() {
            if (auto self = std::static_pointer_cast<VTLSpinnerLayer>(weakSelf.lock()))
                self->setSpinnerPosition(next);
        },
        false);
}

double VTLSpinnerLayer::finOpacity(quint64 index) const
{
    // Each fin behind the position loses 0.25. With the default opacities and position 5, fin 5
    // gets 0.9, fin 4 0.65 and fin 3 0.4; fin 2 would fall below the minimum and gets 0.2, as do
    // the fins ahead.
    const double d = (double(index) - m_position.load()) * 0.25;
    if (d <= 0 && d >= m_minOpacity - m_maxOpacity)
        return m_maxOpacity + d;
    return m_minOpacity;
}

void VTLSpinnerLayer::drawInContext(QPainter& painter)
{
    const QRectF b = bounds();
    const double s = std::min(b.width(), b.height());
    if (m_numFins == 0 || s <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(b.center());
    const double step = 2 * M_PI / double(m_numFins);
    const double inner = 0.25 * s, outer = 0.47 * s;
    for (quint64 i = 0; i < m_numFins; ++i) {
        painter.save();
        QColor color = m_color;
        // The opacity setters take any value, while setAlphaF needs one from 0 to 1.
        color.setAlphaF(std::clamp(finOpacity(i), 0.0, 1.0));
        painter.setPen(QPen(color, 0.08 * s, Qt::SolidLine, Qt::RoundCap));
        // The layer's space has y up, where a positive angle turns counter-clockwise: turning by
        // 2 pi - i x step puts fin i clockwise from the top.
        painter.rotate((2 * M_PI - double(i) * step) * 180 / M_PI);
        painter.drawLine(QPointF(0, inner), QPointF(0, outer));
        painter.restore();
    }
    painter.restore();
}

VTLSpinnerView::VTLSpinnerView(QWidget* parent)
    : VTLLayerHostWidget(parent)
    , m_spinner(std::make_shared<VTLSpinnerLayer>())
{
    hostingLayer()->addSublayer(m_spinner);
    m_spinner->setFrame(hostingLayer()->bounds());
}

void VTLSpinnerView::resizeEvent(QResizeEvent* event)
{
    VTLLayerHostWidget::resizeEvent(event);
    m_spinner->setFrame(hostingLayer()->bounds());
}
