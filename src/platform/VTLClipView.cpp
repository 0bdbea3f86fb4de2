/*
 * Shows a movable part of one child widget by keeping a scroll origin and placing the child at its
 * negative. Scroll requests, resizes of either widget and a change of document all go through
 * constrainScrollPoint() before the child is moved, so an override there governs all of them.
 * Scrolls and resizes report a changed origin through boundsChanged().
 */
#include "platform/VTLClipView.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

VTLClipView::VTLClipView(QWidget* parent)
    : QWidget(parent)
{
}

void VTLClipView::setDocumentView(QWidget* view)
{
    if (view == m_documentView)
        return;
    if (m_documentView) {
        m_documentView->removeEventFilter(this);
        m_documentView->setParent(nullptr);
    }
    m_documentView = view;
    if (view) {
        view->setParent(this);
        view->installEventFilter(this);
        view->show();
    }
    m_boundsOrigin = constrainScrollPoint(m_boundsOrigin);
    placeDocumentView();
    documentViewFrameDidChange();
}

QRectF VTLClipView::documentFrame() const
{
    return m_documentView ? QRectF(QPointF(0, 0), QSizeF(m_documentView->size())) : QRectF();
}

QPointF VTLClipView::constrainScrollPoint(const QPointF& point) const
{
    const QRectF d = documentFrame();
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    // With a document 1000 wide in a view 300 wide, x runs from 0 to 700 and 850 becomes 700; a
    // document 200 wide stays at 0.
    const double x = std::clamp(point.x(), 0.0, std::max(0.0, d.width() - width()));
    const double y = std::clamp(point.y(), 0.0, std::max(0.0, d.height() - height()));
    return QPointF(x, y);
}

void VTLClipView::scrollToPoint(const QPointF& point)
{
    const QPointF constrained = constrainScrollPoint(point);
    if (constrained == m_boundsOrigin)
        return;
    m_boundsOrigin = constrained;
    placeDocumentView();
    emit boundsChanged();
}

void VTLClipView::placeDocumentView()
{
    // Only the child's position is rounded: an origin of 10.4 stays 10.4 while the child sits at
    // -10.
    if (m_documentView)
        m_documentView->move(QPoint(int(std::lround(-m_boundsOrigin.x())), int(std::lround(-m_boundsOrigin.y()))));
    update();
}

void VTLClipView::setBackgroundColor(const QColor& color)
{
    if (color == m_backgroundColor)
        return;
    m_backgroundColor = color;
    update();
}

void VTLClipView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    documentViewFrameDidChange();
}

bool VTLClipView::eventFilter(QObject* watched, QEvent* event)
{
    // The child already has its new size when this event arrives, so the origin can be constrained
    // against it here.
    if (watched == m_documentView && event->type() == QEvent::Resize) {
        documentViewFrameDidChange();
        emit documentFrameChanged();
    }
    return QWidget::eventFilter(watched, event);
}

void VTLClipView::documentViewFrameDidChange()
{
    const QPointF constrained = constrainScrollPoint(m_boundsOrigin);
    if (constrained != m_boundsOrigin) {
        m_boundsOrigin = constrained;
        emit boundsChanged();
    }
    placeDocumentView();
}

void VTLClipView::paintEvent(QPaintEvent* event)
{
    if (!m_backgroundColor.isValid())
        return;
    QPainter painter(this);
    painter.fillRect(event->rect(), m_backgroundColor);
}

VTLLayerBackedClipView::VTLLayerBackedClipView(QWidget* parent)
    : VTLClipView(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}
