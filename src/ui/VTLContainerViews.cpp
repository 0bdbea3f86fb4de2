/*
 * Implements independent building blocks that share no state: a translucent background, a view
 * hosting one layer, a splitter with painted handles, a window shake and two screen queries. The
 * layer view refits its layer on every resize, and the splitter's handles ask their view for the
 * colour each time they paint.
 */
#include "ui/VTLContainerViews.h"

#include "foundation/VTLDrawing.h"
#include "graphics/VTLColor.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPaintEvent>
#include <QPropertyAnimation>
#include <QScreen>

VTLTransparentBlurringBackgroundView::VTLTransparentBlurringBackgroundView(QWidget* parent)
    : QWidget(parent)
{
    if (!m_setUp) {
        m_setUp = true;
        // Named with its class because a virtual call in a constructor does not reach a subclass's
        // override.
        VTLTransparentBlurringBackgroundView::setup();
    }
}

void VTLTransparentBlurringBackgroundView::setup()
{
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAutoFillBackground(false);
}

void VTLTransparentBlurringBackgroundView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.fillRect(event->rect(), backgroundColor());
}

VTLLayerEncapsulatingView::VTLLayerEncapsulatingView(QWidget* parent)
    : VTLLayerHostWidget(parent)
{
}

void VTLLayerEncapsulatingView::setEncapsulatedLayer(const VTLLayerPtr& layer)
{
    if (layer == m_layer)
        return;
    // The old layer leaves the tree first, otherwise it would go on being drawn beside the new
    // one.
    if (m_layer)
        m_layer->removeFromSuperlayer();
    m_layer = layer;
    if (!m_layer)
        return;
    m_layer->setContentsScale(devicePixelRatioF());
    hostingLayer()->addSublayer(m_layer);
    m_layer->setFrame(QRectF(QPointF(0, 0), size()));
    update();
}

void VTLLayerEncapsulatingView::resizeEvent(QResizeEvent* event)
{
    VTLLayerHostWidget::resizeEvent(event);
    if (m_layer)
        m_layer->setFrame(QRectF(QPointF(0, 0), size()));
}

namespace {

class VTLSplitViewHandle : public QSplitterHandle
{
public:
    VTLSplitViewHandle(Qt::Orientation orientation, VTLSplitView* parent)
        : QSplitterHandle(orientation, parent)
        , m_view(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_view->effectiveDividerColor());
        VTLCGDrawPlasticityGrainPatternInCGContext(&p, rect());
    }

private:
    VTLSplitView* m_view;
};

} // namespace

void VTLSplitView::setCustomDividerColor(const QColor& color)
{
    // An invalid colour brings back the standard one, through effectiveDividerColor().
    m_dividerColor = color;
    for (int i = 0; i < count(); ++i)
        handle(i)->update();
}

QColor VTLSplitView::effectiveDividerColor() const
{
    return m_dividerColor.isValid() ? m_dividerColor : VTLColor::splitViewDividerColor().toQColor();
}

QSplitterHandle* VTLSplitView::createHandle()
{
    return new VTLSplitViewHandle(orientation(), this);
}

QAbstractAnimation* VTLWindowShake(QWidget* window, int count, double durationPerShake, double vigor)
{
    if (!window || count <= 0)
        return nullptr;
    // Climbs to the top-level window, so a widget inside it may be passed too.
    window = window->window();
    const QPoint origin = window->pos();
    // A window 400 wide with vigor 0.05 moves 20 to each side.
    const int d = int(std::round(window->width() * vigor));
    auto* animation = new QPropertyAnimation(window, "pos", window);
    // Three shakes of 1/6 second make 500 ms.
    animation->setDuration(int(std::round(count * durationPerShake * 1000)));
    animation->setStartValue(origin);
    // Left, right per repetition; the path closes back at the origin.
    const int steps = 2 * count + 1;
    // With count 3 there are 7 steps: left at 1/7, 3/7 and 5/7, right at 2/7, 4/7 and 6/7. The
    // last key stays below 1, which is left for the return to the origin.
    for (int i = 0; i < count; ++i) {
        animation->setKeyValueAt(double(2 * i + 1) / steps, origin - QPoint(d, 0));
        animation->setKeyValueAt(double(2 * i + 2) / steps, origin + QPoint(d, 0));
    }
    animation->setEndValue(origin);
    // The animation deletes itself when it ends, so a caller that keeps the answer must guard it,
    // for example with a QPointer.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

double VTLScreenLargestBackingScaleFactorOfAllScreens()
{
    double largest = 1.0;
    for (const QScreen* screen : QGuiApplication::screens())
        largest = std::max(largest, screen->devicePixelRatio());
    return largest;
}

QSizeF VTLScreenConvertSizeToBacking(const QScreen* screen, const QSizeF& size)
{
    // A null screen counts as ratio 1, which leaves the size unchanged.
    return size * (screen ? screen->devicePixelRatio() : 1.0);
}
