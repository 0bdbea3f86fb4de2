/*
 * Hosts a layer tree in a widget and keeps the screen in step with it. A change in the tree calls
 * the repaint handler, which queues one flush; the flush turns the accumulated changes into a
 * damage region and asks Qt to repaint it. Painting lays out the tree, draws the damaged part and
 * then advances the animations, which start or stop the frame timer. The widget's y-down
 * coordinates are flipped wherever they meet the y-up layer space.
 */
#include "platform/VTLLayerHostWidget.h"

#include "platform/VTLLayerHelpers.h"
#include "platform/VTLLayerRenderer.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

VTLLayerHostWidget::VTLLayerHostWidget(QWidget* parent) : QWidget(parent), m_hostingLayer(VTLLayer::create())
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    // With the anchor in the corner, the layer's position is its frame origin, so it stays at (0,
    // 0) whatever the widget's size.
    m_hostingLayer->setAnchorPoint(QPointF(0, 0));
    m_hostingLayer->setName(VTLLayerHostingLayerNameForView(this));
    VTLLayerAssociateWithHostingView(m_hostingLayer.get(), this);
    m_hostingLayer->setFrame(QRectF(0, 0, width(), height()));
    // Installed after the setup above, so those changes don't call back into the widget.
    m_hostingLayer->setRepaintHandler([this] { scheduleRepaint(); });
    // About the screen's refresh rate; only runs while animations do.
    m_animationTimer.setInterval(16);
    // Each tick requests a full repaint; paintEvent() then advances the animations and decides
    // whether the timer goes on.
    connect(&m_animationTimer, &QTimer::timeout, this, [this] { update(); });
}

VTLLayerHostWidget::~VTLLayerHostWidget()
{
    // The hosting layer is shared and may outlive the widget, while its handler captures this.
    m_hostingLayer->setRepaintHandler(nullptr);
}

void VTLLayerHostWidget::setTransparentForMouseEvents(bool transparent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, transparent);
}

namespace {
// The widget's y-down space to the hosting layer's superlayer space (y up).
QTransform flipFor(const QWidget* widget)
{
    // Maps y to height - y: in a widget 100 high, 10 becomes 90. The flip is its own inverse, so
    // it serves both directions.
    return QTransform(1, 0, 0, -1, 0, widget->height());
}
} // namespace

// A null layer stands for the hosting layer, here and in the other conversions.
QPointF VTLLayerHostWidget::convertPointToLayer(const QPointF& widgetPoint, const VTLLayer* layer) const
{
    const QPointF above = flipFor(this).map(widgetPoint);
    return (layer ? layer : m_hostingLayer.get())->convertPointFromLayer(above, nullptr);
}

QPointF VTLLayerHostWidget::convertPointFromLayer(const QPointF& layerPoint, const VTLLayer* layer) const
{
    const QPointF above = (layer ? layer : m_hostingLayer.get())->convertPointToLayer(layerPoint, nullptr);
    return flipFor(this).map(above);
}

QRectF VTLLayerHostWidget::convertRectToLayer(const QRectF& widgetRect, const VTLLayer* layer) const
{
    return (layer ? layer : m_hostingLayer.get())->convertRectFromLayer(flipFor(this).mapRect(widgetRect), nullptr);
}

QRectF VTLLayerHostWidget::convertRectFromLayer(const QRectF& layerRect, const VTLLayer* layer) const
{
    return flipFor(this).mapRect((layer ? layer : m_hostingLayer.get())->convertRectToLayer(layerRect, nullptr));
}

VTLLayerPtr VTLLayerHostWidget::layerAt(const QPointF& widgetPoint) const
{
    // Pending layout is applied first, so the hit test sees current frames.
    m_hostingLayer->layoutIfNeeded();
    return m_hostingLayer->hitTest(flipFor(this).map(widgetPoint));
}

void VTLLayerHostWidget::paintTree(QPainter& painter, double time, const QRegion* damage)
{
    m_hostingLayer->layoutIfNeeded();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Combined with the painter's existing transform rather than replacing it, so the caller's own
    // scaling or offset is kept.
    painter.setTransform(flipFor(this), true);
    if (damage)
        VTLLayerRenderer::renderDamaged(painter, m_hostingLayer.get(), time, *damage);
    else
        VTLLayerRenderer::render(painter, m_hostingLayer.get(), time);
}

// Draws the whole tree at the given time without damage clipping and doesn't advance the
// animations.
QImage VTLLayerHostWidget::renderToImage(double time)
{
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintTree(painter, time);
    return image;
}

QRegion VTLLayerHostWidget::pendingDamage(double time)
{
    m_hostingLayer->layoutIfNeeded();
    return VTLLayerRenderer::damagedRegion(m_hostingLayer.get(), flipFor(this), rect(), time);
}

void VTLLayerHostWidget::paintEvent(QPaintEvent* event)
{
    // One timestamp serves the damage, the drawing and the animation step, so all three agree on
    // the same moment.
    const double now = VTLLayerMediaTime();
    // Changes made since the last flush may lie outside the region Qt asks for: painted next time.
    const QRegion missed = pendingDamage(now) - event->region();
    {
        // The inner block ends the painter before any animation callbacks run.
        QPainter painter(this);
        paintTree(painter, now, &event->region());
    }
    if (!missed.isEmpty())
        update(missed);
    // Ends finished animations (their callbacks may change the tree) and keeps playing the rest.
    if (m_hostingLayer->advanceAnimations(now)) {
        // Starting a QTimer that is already running would restart its interval.
        if (!m_animationTimer.isActive())
            m_animationTimer.start();
    } else {
        m_animationTimer.stop();
    }
}

void VTLLayerHostWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Keeps the hosting layer from animating towards its new size.
    VTLLayerTransaction::ActionsDisabled noAnimation;
    m_hostingLayer->setFrame(QRectF(0, 0, width(), height()));
}

void VTLLayerHostWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (QWindow* window = this->window()->windowHandle()) {
        // A widget can be shown many times, perhaps in another window; dropping the old connection
        // keeps a single one.
        disconnect(m_screenConnection);
        m_screenConnection = connect(window, &QWindow::screenChanged, this,
                                     [this] { updateLayerTreeAfterBackingPropertiesChange(); });
    }
    updateLayerTreeAfterBackingPropertiesChange();
}

void VTLLayerHostWidget::updateLayerTreeAfterBackingPropertiesChange()
{
    VTLLayerUpdateContentsScaleInLayerTreeFromLayer(devicePixelRatioF(), m_hostingLayer.get());
}

void VTLLayerHostWidget::scheduleRepaint()
{
    // Changes come one by one; their damage is gathered once they are all made.
    if (m_flushQueued)
        return;
    // The flag merges any number of changes into one flush. The queued call has this as its
    // context, so Qt discards it if the widget is destroyed first.
    m_flushQueued = true;
    QMetaObject::invokeMethod(this, [this] { flushDamage(); }, Qt::QueuedConnection);
}

void VTLLayerHostWidget::flushDamage()
{
    // Cleared before the damage is computed, because the layout that pendingDamage() runs may
    // change layers again and must be able to queue another flush.
    m_flushQueued = false;
    const QRegion damage = pendingDamage(VTLLayerMediaTime());
    if (!damage.isEmpty())
        update(damage);
}
