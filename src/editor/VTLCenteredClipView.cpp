/*
 * Centres a small document by choosing the scroll origin. centerView asks for a scroll to the
 * present origin, and the centring itself comes from constrainScrollPoint. While the rulers slide,
 * the positions come from a shared geometry function, and at the end the rulers' extra offsets
 * return to zero.
 */
#include "editor/VTLCenteredClipView.h"

#include "editor/VTLRulerGeometry.h"
#include "editor/VTLRulerView.h"

#include <algorithm>
#include <cmath>

VTLCenteredClipView::VTLCenteredClipView(QWidget* parent)
    : VTLRulerAnimatingClipView(parent)
{
}

QPointF VTLCenteredClipView::constrainScrollPoint(const QPointF& point) const
{
    const QRectF d = documentFrame();
    const double bw = width(), bh = height();
    // A view 801 wide over a document 600 wide gives -100.5, floored to -101; the same numbers
    // vertically give -100, since y is ceiled. A document 1000 wide in that view scrolls from 0 to
    // 199.
    double x = bw > d.width() ? (d.width() - bw) / 2 : std::clamp(point.x(), 0.0, d.width() - bw);
    double y = d.height() >= bh ? std::clamp(point.y(), 0.0, d.height() - bh) : (d.height() - bh) / 2;
    return QPointF(std::floor(x), std::ceil(y));
}

QRectF VTLCenteredClipView::documentRectWithinFrame(const QRectF& frame, const QSizeF& documentSize)
{
    // The frame's own position is ignored. A frame of 800 by 600 with a document of 600 by 900
    // gives the origin (100, 0), as the negative vertical margin is cut off at zero.
    return QRectF(std::max(0.0, (frame.width() - documentSize.width()) / 2),
                  std::max(0.0, (frame.height() - documentSize.height()) / 2), frame.width(), frame.height());
}

QPointF VTLCenteredClipView::documentOriginWithinFrame(const QRectF& frame) const
{
    return documentRectWithinFrame(frame, documentFrame().size()).topLeft();
}

void VTLCenteredClipView::centerView()
{
    if (!documentView())
        return;
    scrollToPoint(boundsOrigin());
}

void VTLCenteredClipView::documentViewFrameDidChange()
{
    VTLRulerAnimatingClipView::documentViewFrameDidChange();
    centerView();
}

QRectF VTLCenteredClipView::rulerShowAnimationPositions(const QSizeF& extraSize, const QRectF& currentFrame,
                                                        const QRectF& targetFrame, const QRectF& temporaryFrame,
                                                        const QPointF& scrollOffset)
{
    Q_UNUSED(extraSize)
    const VTLRulerAnimationPositions result = VTLCenteredClipViewAnimationPositions(
        currentFrame, targetFrame, temporaryFrame, scrollOffset, documentFrame().size());
    // The slide moves the document view itself and the rulers read their zero mark from it, so
    // they follow without the extra origin offsets a presentation-only animation would need.
    return result.positions;
}

void VTLCenteredClipView::rulerShowingAnimationDidFinish(bool shown)
{
    // Offsets set by an owner during the slide do not outlive it.
    if (VTLRulerView* ruler = horizontalRuler())
        ruler->setExtraOriginOffset(0);
    if (VTLRulerView* ruler = verticalRuler())
        ruler->setExtraOriginOffset(0);
    VTLRulerAnimatingClipView::rulerShowingAnimationDidFinish(shown);
}
