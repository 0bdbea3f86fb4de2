#include "editor/VTLCenteredClipView.h"

#include <algorithm>
#include <cmath>

VTLCenteredClipView::VTLCenteredClipView(QWidget* parent)
    : VTLLayerBackedClipView(parent)
{
}

QPointF VTLCenteredClipView::constrainScrollPoint(const QPointF& point) const
{
    const QRectF d = documentFrame();
    const double bw = width(), bh = height();
    double x = bw > d.width() ? (d.width() - bw) / 2 : std::clamp(point.x(), 0.0, d.width() - bw);
    double y = d.height() >= bh ? std::clamp(point.y(), 0.0, d.height() - bh) : (d.height() - bh) / 2;
    return QPointF(std::floor(x), std::ceil(y));
}

QRectF VTLCenteredClipView::documentRectWithinFrame(const QRectF& frame, const QSizeF& documentSize)
{
    return QRectF(std::max(0.0, (frame.width() - documentSize.width()) / 2),
                  std::max(0.0, (frame.height() - documentSize.height()) / 2), frame.width(), frame.height());
}

void VTLCenteredClipView::centerView()
{
    if (!documentView())
        return;
    scrollToPoint(boundsOrigin());
}

void VTLCenteredClipView::documentViewFrameDidChange()
{
    VTLLayerBackedClipView::documentViewFrameDidChange();
    centerView();
}
