/*
 * Decorates the document inside a clip view and changes how wheel events and scroll bar frames are
 * handled. The shadowed view keeps its settings in fields and rebuilds an effect on the document
 * from them. The bordered view keeps no graphics object: its setters ask for a repaint, and
 * paintEvent() lets borderRectForDirtyRect() and borderWanted() decide whether and where to
 * stroke. The non-scrolling area sends wheel events from its viewport through wheelEvent() to its
 * ancestors. The scroll bar's offsets take effect through setFrame() or as margins of its
 * enclosing strip.
 */
#include "ui/VTLClipViews.h"

#include "foundation/VTLAssignIfChanged.h"
#include "foundation/VTLPixelAlignment.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QWheelEvent>

VTLShadowedClipView::VTLShadowedClipView(QWidget* parent)
    : VTLCenteredClipView(parent)
{
    setBackgroundColor(QColor(198, 205, 213));
}

void VTLShadowedClipView::setClipShadowVisible(bool visible)
{
    if (VTLAssignIfChanged(m_visible, visible))
        updateShadow();
}

void VTLShadowedClipView::setClipShadowColor(const QColor& color)
{
    if (VTLAssignIfChanged(m_color, color))
        updateShadow();
}

void VTLShadowedClipView::setClipShadowBlur(double blur)
{
    if (VTLAssignIfChanged(m_blur, blur))
        updateShadow();
}

void VTLShadowedClipView::setClipShadowOffset(const QPointF& offset)
{
    if (VTLAssignIfChanged(m_offset, offset))
        updateShadow();
}

void VTLShadowedClipView::setDocumentView(QWidget* view)
{
    // Must run before the base class replaces the document. The outgoing widget loses its effect
    // here, or it would keep the shadow after leaving this view.
    if (QWidget* old = documentView(); old && old != view)
        old->setGraphicsEffect(nullptr);
    VTLCenteredClipView::setDocumentView(view);
    updateShadow();
}

// Read from the widget, not from a stored pointer, because the widget owns its effect and deletes
// it on replacement. A pointer obtained here does not outlive the next updateShadow().
QGraphicsDropShadowEffect* VTLShadowedClipView::documentShadow() const
{
    return documentView() ? qobject_cast<QGraphicsDropShadowEffect*>(documentView()->graphicsEffect()) : nullptr;
}

void VTLShadowedClipView::updateShadow()
{
    QWidget* document = documentView();
    if (!document)
        return;
    if (!m_visible) {
        document->setGraphicsEffect(nullptr);
        return;
    }
    // A new shadow each time, as the document view gets a new one with every change.
    auto* shadow = new QGraphicsDropShadowEffect;
    shadow->setColor(m_color);
    shadow->setBlurRadius(m_blur);
    shadow->setOffset(m_offset);
    document->setGraphicsEffect(shadow);
}

// The default colour is taken from the application palette once, so later palette changes do not
// reach it.
VTLBorderedClipView::VTLBorderedClipView(QWidget* parent)
    : VTLClipView(parent)
    , m_borderColor(QApplication::palette().color(QPalette::Disabled, QPalette::WindowText))
{
}

void VTLBorderedClipView::setBorderWidth(double width)
{
    if (VTLAssignIfChanged(m_borderWidth, width))
        update();
}

void VTLBorderedClipView::setBorderColor(const QColor& color)
{
    if (VTLAssignIfChanged(m_borderColor, color))
        update();
}

void VTLBorderedClipView::setBehavior(quint64 behavior)
{
    if (VTLAssignIfChanged(m_behavior, behavior))
        update();
}

// The comparisons are strict, so a document that fits exactly gets no border. With D from 0 to 300
// and B from 0 to 200 horizontally, 200 < 300 asks for one. A null D passes the first case, as
// contains() is false for it, but borderRectForDirtyRect() then finds no intersection.
bool VTLBorderedClipView::borderWanted(quint64 behavior, const QRectF& d, const QRectF& b)
{
    switch (behavior) {
    case NotEntirelyVisible:
        return !b.contains(d);
    case BeyondHorizontally:
        return b.left() > d.left() || b.right() < d.right();
    case BeyondVertically:
        return b.top() > d.top() || b.bottom() < d.bottom();
    default:
        return false;
    }
}

QRectF VTLBorderedClipView::borderRectForDirtyRect(const QRectF& dirty) const
{
    // In document coordinates: D is the document's frame, B the visible part.
    const QRectF d = documentFrame();
    const QRectF b = bounds();
    if (!borderWanted(m_behavior, d, b))
        return QRectF();
    const QRectF dirtyInDocument = dirty.translated(boundsOrigin());
    if (d.contains(dirtyInDocument) || !dirtyInDocument.intersects(d))
        return QRectF();
    // At width 1 the inset is -0.5, which grows the rectangle by half a unit on each side. The
    // centred stroke then covers the band from the document's edge to 1 unit outside it.
    const double inset = 0.5 - m_borderWidth;
    return d.adjusted(inset, inset, -inset, -inset).translated(-boundsOrigin());
}

void VTLBorderedClipView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRectF dirty(event->rect());
    painter.fillRect(dirty, backgroundColor().isValid() ? backgroundColor() : palette().color(QPalette::Window));
    const QRectF border = borderRectForDirtyRect(dirty);
    if (border.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(m_borderColor, m_borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(VTLPixelAlignIntegralRectToUserSpace(&painter, border));
    painter.restore();
}

void VTLNonScrollingScrollView::wheelEvent(QWheelEvent* event)
{
    // Handed up the parents until one takes it, as Qt itself does only for spontaneous events.
    event->ignore();
    for (QWidget* next = parentWidget(); next; next = next->parentWidget()) {
        const QPointF position = mapTo(next, event->position().toPoint());
        QWheelEvent forwarded(position, event->globalPosition(), event->pixelDelta(), event->angleDelta(),
                              event->buttons(), event->modifiers(), event->phase(), event->inverted(),
                              event->source());
        // Events start out accepted, so the flag is cleared first; if it is set afterwards, this
        // ancestor took the event.
        forwarded.ignore();
        QApplication::sendEvent(next, &forwarded);
        if (forwarded.isAccepted()) {
            event->accept();
            return;
        }
        // Stops at the window, so a dialog's wheel events do not reach the window that owns it.
        if (next->isWindow())
            return;
    }
}

bool VTLNonScrollingScrollView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // wheelEvent() maps positions from this widget, while the viewport's event carries
        // viewport coordinates.
        const QPointF position = viewport()->mapTo(this, wheel->position().toPoint());
        QWheelEvent local(position, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                          wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
        wheelEvent(&local);
        event->setAccepted(local.isAccepted());
        return true;
    }
    return QScrollArea::viewportEvent(event);
}

QRectF VTLShortenedScrollerView::shortenedFrame(const QRectF& frame, double left, double right, double top,
                                                double bottom)
{
    return QRectF(frame.x() + left, frame.y() + top, frame.width() - (left + right), frame.height() - (top + bottom));
}

void VTLShortenedScrollerView::setFrame(const QRectF& frame)
{
    setGeometry(shortenedFrame(frame, leftOffset, rightOffset, topOffset, bottomOffset).toRect());
}

bool VTLShortenedScrollerView::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Resize)
        applyOffsetsToScrollAreaStrip();
    return QScrollBar::event(event);
}

void VTLShortenedScrollerView::applyOffsetsToScrollAreaStrip()
{
    // A scroll area keeps its bars in a strip of their own whose box layout sizes them.
    QWidget* strip = parentWidget();
    if (!strip || !strip->layout() || !qobject_cast<QAbstractScrollArea*>(strip->parentWidget()))
        return;
    const QMargins margins(qRound(leftOffset), qRound(topOffset), qRound(rightOffset), qRound(bottomOffset));
    // New margins resize the bar, and that Resize event leads back here; the comparison ends the
    // second pass.
    if (strip->layout()->contentsMargins() != margins)
        strip->layout()->setContentsMargins(margins);
}
