/*
 * Shows an image that the user moves by dragging its inside and resizes by dragging its edges,
 * with its proportions kept. State is held in unscaled page units: original size, zoom, and the
 * offset of the image's centre from the container's centre. updateGeometryInParent() turns these
 * into the widget's own rectangle, applying the display scale, and painting just fills that
 * rectangle. Setters and drags therefore change the state first and then update the geometry.
 */
#include "inspector/VTLResizableImageView.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

VTLResizableImageView::VTLResizableImageView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("fullscreenImageView"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void VTLResizableImageView::setImage(const QImage& image)
{
    m_image = image;
    setOriginalSize(QSizeF(image.size()));
    update();
}

void VTLResizableImageView::setOriginalSize(const QSizeF& size)
{
    m_originalSize = size;
    updateGeometryInParent();
}

void VTLResizableImageView::setZoomFactor(double zoom)
{
    // Tested before the clamp, because std::clamp passes NaN through.
    if (!std::isfinite(zoom))
        zoom = 1.0;
    m_zoomFactor = std::clamp(zoom, kMinimumZoomFactor, kMaximumZoomFactor);
    // The owner receives the clamped zoom, and is called before the widget takes its new geometry.
    if (m_owner)
        m_owner->resizableImageViewDidZoom(*this, m_zoomFactor);
    updateGeometryInParent();
}

void VTLResizableImageView::setScaleFactor(double scale)
{
    // Mouse distances are divided by this scale, so zero, negative and non-finite values become 1.
    m_scaleFactor = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    updateGeometryInParent();
}

// This is the size the next edge drag starts from; placement uses the original size times the
// zoom.
void VTLResizableImageView::setImageSize(const QSizeF& size)
{
    m_imageSize = size;
    updateGeometryInParent();
}

void VTLResizableImageView::setCenterOffset(const QPointF& offset)
{
    // An offset with a non-finite part is ignored and the previous one stays.
    if (std::isfinite(offset.x()) && std::isfinite(offset.y()))
        m_centerOffset = offset;
    updateGeometryInParent();
}

void VTLResizableImageView::setImageOpacity(double opacity)
{
    m_opacity = std::clamp(std::isfinite(opacity) ? opacity : 1.0, 0.0, 1.0);
    update();
}

// The viewport is given in fractions of the image. For a 1000 by 800 image, a 500 by 400 page and
// a viewport at 0.1, 0.1 sized 0.5 by 0.5, the zoom is 1 and the offset (500 * 0.5 - 100, 400 *
// 0.5 - 80) = (150, 120). That puts the image's left edge at 250 + 150 - 500 = -100, so its first
// tenth lies outside the page.
void VTLResizableImageView::moveAndScaleToViewport(const QRectF& viewport, const QSizeF& pageSize)
{
    const QSizeF shown(m_originalSize.width() * viewport.width(), m_originalSize.height() * viewport.height());
    if (shown.width() <= 0 || shown.height() <= 0 || pageSize.width() <= 0 || pageSize.height() <= 0)
        return;
    // The zoom that fits the viewport's part of the image inside the page.
    const double zoom = std::min(pageSize.width() / shown.width(), pageSize.height() / shown.height());
    setZoomFactor(zoom);
    // Read back because setZoomFactor() may have clamped it; size and offset must match the zoom
    // in force.
    const double z = m_zoomFactor;
    m_imageSize = m_originalSize * z;
    m_centerOffset = QPointF((m_originalSize.width() * z - pageSize.width()) * 0.5 - m_originalSize.width() * viewport.x() * z,
                             (m_originalSize.height() * z - pageSize.height()) * 0.5 - m_originalSize.height() * viewport.y() * z);
    // setZoomFactor() placed the widget with the old offset, so it is placed again.
    updateGeometryInParent();
}

void VTLResizableImageView::updateGeometryInParent()
{
    QWidget* container = parentWidget();
    if (!container)
        return;
    const double s = m_scaleFactor;
    // Example: original 1000 by 800, zoom 0.5, scale 0.5, offset (40, 0), container 600 by 400.
    // The size is 250 by 200, the centre (320, 200) and the top left corner (195, 100).
    const QSizeF size(m_originalSize.width() * m_zoomFactor * s, m_originalSize.height() * m_zoomFactor * s);
    const QPointF centre = QPointF(container->width() / 2.0, container->height() / 2.0) + m_centerOffset * s;
    setGeometry(QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height()).toRect());
    update();
}

bool VTLResizableImageView::isInInnerArea(const QPointF& point) const
{
    return QRectF(rect()).adjusted(kEdgeBand, kEdgeBand, -kEdgeBand, -kEdgeBand).contains(point);
}

// Top and bottom are tested before the sides, so a corner shows the vertical cursor, matching the
// edge mousePressEvent() picks there.
void VTLResizableImageView::updateCursor(const QPointF& point)
{
    if (!QRectF(rect()).contains(point))
        setCursor(Qt::ArrowCursor);
    else if (isInInnerArea(point))
        setCursor(Qt::PointingHandCursor);
    else if (point.y() < kEdgeBand || point.y() > height() - kEdgeBand)
        setCursor(Qt::SizeVerCursor);
    else
        setCursor(Qt::SizeHorCursor);
}

void VTLResizableImageView::mousePressEvent(QMouseEvent* event)
{
    const QPointF p = event->localPos();
    m_lastGlobal = event->screenPos();
    if (!QRectF(rect()).contains(p))
        return QWidget::mousePressEvent(event);
    if (isInInnerArea(p)) {
        m_moving = true;
        setCursor(Qt::ClosedHandCursor);
    } else {
        m_resizing = true;
        // A point in the top or bottom band (away from the corners' side bands) resizes vertically.
        const bool vertical = !QRectF(rect()).adjusted(-kEdgeBand, kEdgeBand, kEdgeBand, -kEdgeBand).contains(p);
        // The nearer half decides the edge: in a view 100 high, a press in a band at y below 50
        // drags the top.
        if (vertical)
            m_resizingEdge = p.y() < height() / 2.0 ? Top : Bottom;
        else
            m_resizingEdge = p.x() < width() / 2.0 ? Left : Right;
    }
    event->accept();
}

void VTLResizableImageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Recentres without starting a drag. In the edge band a double click counts as a press, so the
    // second click can begin a resize.
    if (isInInnerArea(event->localPos())) {
        setCenterOffset(QPointF(0, 0));
        event->accept();
        return;
    }
    mousePressEvent(event);
}

void VTLResizableImageView::mouseMoveEvent(QMouseEvent* event)
{
    // Global positions are used because the widget moves under the pointer during a drag, which
    // shifts local coordinates.
    const QPointF global = event->screenPos();
    const double dX = global.x() - m_lastGlobal.x();
    const double dY = global.y() - m_lastGlobal.y();
    m_lastGlobal = global;
    const double s = m_scaleFactor;
    if (m_moving) {
        // Screen pixels become page units: at scale 0.5 a move of 10 pixels adds 20, which the
        // geometry turns back into 10.
        setCenterOffset(m_centerOffset + QPointF(dX / s, dY / s));
    } else if (m_resizing) {
        dragResize(dX, dY, event->modifiers() & Qt::ControlModifier);
    } else {
        updateCursor(event->localPos());
        return QWidget::mouseMoveEvent(event);
    }
    event->accept();
}

// Example for a 200 by 100 view at scale 1, so k is 0.5: pulling the bottom down by 10 adds 10 to
// the height and 20 to the width, and moves the centre down by 5, so the top edge stays put. With
// aboutCentre the growth doubles to 20 and 40 and the centre stays, so top and bottom both move by
// 10.
void VTLResizableImageView::dragResize(double dX, double dY, bool aboutCentre)
{
    if (width() <= 0 || m_originalSize.width() <= 0)
        return;
    const double s = m_scaleFactor;
    const double k = double(height()) / double(width());
    QSizeF size = m_imageSize.isEmpty() ? m_originalSize * m_zoomFactor : m_imageSize;
    QPointF offset = m_centerOffset;
    const double factor = aboutCentre ? 2.0 : 1.0;
    switch (m_resizingEdge) {
    case Top:
    case Bottom: {
        // Dragging the top or left edge towards negative coordinates enlarges the image, hence the
        // sign.
        const double sign = m_resizingEdge == Top ? -1.0 : 1.0;
        if (!aboutCentre)
            offset.ry() += dY * 0.5 / s;
        size.rwidth() += sign * factor * dY / (k * s);
        size.rheight() += sign * factor * dY / s;
        break;
    }
    case Left:
    case Right: {
        const double sign = m_resizingEdge == Left ? -1.0 : 1.0;
        if (!aboutCentre)
            offset.rx() += dX * 0.5 / s;
        size.rwidth() += sign * factor * dX / s;
        size.rheight() += sign * factor * k * dX / s;
        break;
    }
    }
    // An edge dragged past the opposite one stops at the smallest zoom.
    const double minimumWidth = m_originalSize.width() * kMinimumZoomFactor;
    const double maximumWidth = m_originalSize.width() * kMaximumZoomFactor;
    // A step that leaves the range is dropped whole, offset included, so the image does not drift
    // while its size is held. The finite test also catches a zero height, where k is 0 and the
    // width is divided by it.
    if (!std::isfinite(size.width()) || size.width() < minimumWidth || size.width() > maximumWidth)
        return;
    // Size and offset are stored first, because setZoomFactor() calls the owner and places the
    // widget from them.
    m_imageSize = size;
    m_centerOffset = offset;
    setZoomFactor(size.width() / m_originalSize.width());
}

void VTLResizableImageView::mouseReleaseEvent(QMouseEvent* event)
{
    const bool dragging = m_moving || m_resizing;
    m_moving = false;
    m_resizing = false;
    // Replaces the closed hand with the cursor for the place where the button was let go.
    updateCursor(event->localPos());
    if (!dragging)
        QWidget::mouseReleaseEvent(event);
}

void VTLResizableImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), m_image);
}
