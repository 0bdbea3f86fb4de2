/*
 * Holds the arithmetic for rulers and their tooltip, apart from any widget: hash mark positions,
 * indicator frames, the start and end of the document's slide, and the bubble size. The functions
 * keep no state and work only from their arguments.
 */
#include "editor/VTLRulerGeometry.h"

#include <algorithm>
#include <cmath>

namespace {
// A ruler never draws more marks than this, whatever its settings (a hostile zoom or step).
constexpr long kRulerGeometryMaxMarks = 20000;
}  // namespace

std::vector<VTLRulerHashMark> VTLRulerHashMarks(const VTLRulerScale& s, double visibleEnd)
{
    std::vector<VTLRulerHashMark> marks;
    // Zero divisions count as one, which also avoids a division by zero.
    const unsigned divisions = std::max(1u, s.divisionsPerUnit);
    const double step = s.pointsPerUnit / divisions;
    const double drawStep = step * s.scale;
    // Written as !(x > 0) so that NaN is refused along with zero and negative steps; the result is
    // then empty.
    if (!(step > 0) || !(drawStep > 0) || !std::isfinite(drawStep) || !std::isfinite(s.ruleOrigin)
        || !std::isfinite(s.boundsOrigin))
        return marks;
    // Where the ruler's zero lies in its own coordinates. At scale 1 with a step of 10 and an
    // origin of -25, the first mark is at -5 with index 2, so its label would read 20.
    const double origin = s.boundsOrigin + s.ruleOrigin;
    const double start = std::ceil(std::fmod(origin, step));
    const double firstIndex = std::trunc((start - origin) / step);
    const double endIndex = std::ceil(2 * std::max(0.0, s.length) / drawStep);
    if (!std::isfinite(firstIndex) || !std::isfinite(endIndex))
        return marks;
    double pos = start;
    long count = 0;
    for (double i = firstIndex; i < endIndex && count < kRulerGeometryMaxMarks; i += 1, ++count) {
        if (pos > visibleEnd)
            break;
        VTLRulerHashMark mark;
        mark.position = pos;
        // With 5 divisions the indexes -5, 0, 5 and 10 get labels; the marks between them stay
        // bare.
        mark.labelled = std::fmod(i, double(divisions)) == 0;
        if (mark.labelled)
            mark.label = QString::asprintf("%.0f", i * step);
        marks.push_back(mark);
        pos += drawStep;
    }
    return marks;
}

QRectF VTLRulerFixupIndicatorFrame(const QRectF& frame, bool vertical, double ruleThickness, double ruleOrigin)
{
    constexpr double epsilon = 2.220446049250313e-16;
    QRectF r = frame;
    if (vertical) {
        // An indicator with neither place nor size across the ruler spans its thickness. With
        // thickness 20 and rule origin 5, (0, 50, 0, 10) becomes (0, 54, 20, 12), one point of
        // margin at each end.
        if (r.x() < epsilon && r.width() < epsilon)
            r.setWidth(ruleThickness);
        r = QRectF(r.x(), r.y() + ruleOrigin - 1, r.width(), r.height() + 2);
    } else {
        if (r.y() < epsilon && r.height() < epsilon)
            r.setHeight(ruleThickness);
        r = QRectF(r.x() + ruleOrigin - 1, r.y(), r.width() + 2, r.height());
    }
    return r;
}

namespace {
QPointF rulerGeometryDocumentOrigin(const QRectF& frame, const QSizeF& documentSize)
{
    // A document larger than the frame starts at 0 instead of a negative origin.
    return QPointF(std::max(0.0, (frame.width() - documentSize.width()) / 2),
                   std::max(0.0, (frame.height() - documentSize.height()) / 2));
}
}  // namespace

VTLRulerAnimationPositions VTLCenteredClipViewAnimationPositions(const QRectF& c, const QRectF& n, const QRectF& r,
                                                                  const QPointF& scrollOffset,
                                                                  const QSizeF& documentSize)
{
    const double dw = documentSize.width(), dh = documentSize.height();
    const double dx = n.x() - c.x(), dy = n.y() - c.y();
    // The sign lets one formula serve both ways: 1 when the rulers take room, -1 when they give it
    // back.
    const double s = (dx < 0 || dy < 0) ? -1.0 : 1.0;
    // A document that fits moves by half the shift, a large one by all of it. For c (0, 0, 400,
    // 300), n (20, 20, 380, 280), r 440 x 340 and a document of 200 x 100, the start is (-20, -20)
    // and the end (-10, -10); with r's centring origin of (120, 120) that is 100 to 110.
    const double fx = std::floor(s * std::min(std::max((2 * c.x() - n.width() + dw) / 2, 0.0), s * dx / 2) + dx / 2);
    const double fy = std::ceil(s * std::min(std::max((2 * c.y() - n.height() + dh) / 2, 0.0), s * dy / 2) + dy / 2);
    const QPointF a = rulerGeometryDocumentOrigin(c, documentSize);
    const QPointF b = rulerGeometryDocumentOrigin(r, documentSize);
    const QPointF start((r.x() - c.x()) * s + (a.x() - b.x()), (r.y() - c.y()) * s + (a.y() - b.y()));
    double endX = start.x() + fx;
    // The end goes no lower than the point where the document's right edge meets the frame's.
    if (dw > c.x() + c.width())
        endX = std::max(endX, c.width() - dw);
    double endY = start.y() + fy;
    if (dh > c.y() + c.height())
        endY = std::max(endY, c.height() - dh);
    VTLRulerAnimationPositions result;
    result.positions = QRectF(start.x(), start.y(), endX, endY);
    // The part of the shift that the slide leaves out goes into the extra offset: 20 - 10 = 10 in
    // the example above.
    result.horizontalExtraOffset = -scrollOffset.x() - std::max(dx - fx, 0.0);
    result.verticalExtraOffset = -scrollOffset.y() - std::max(dy - fy, 0.0);
    return result;
}

QRectF VTLRulerAnimationTemporaryFrame(const QSizeF& boundsSize, double horizontalThickness, double verticalThickness)
{
    // rulerFrameWillChange does this sum itself, so a change here has to be made there too.
    return QRectF(0, 0, std::max(boundsSize.width(), 0.0) + 2 * horizontalThickness,
                  std::max(boundsSize.height(), 0.0) + 2 * verticalThickness);
}

QSizeF VTLPointedTooltipSizeToFit(const QSizeF& textSize, unsigned direction, double pointerLength)
{
    double width = textSize.width(), height = textSize.height();
    if (direction <= 1)
        height += pointerLength;
    else
        width += pointerLength;
    // A text of 30.2 x 11 with direction 0 and a pointer of 8 gives 39 x 23; a text 10 wide still
    // gets 36.
    return QSizeF(std::max(36.0, std::ceil(width + 8)), std::max(18.0, std::ceil(height + 4)));
}
