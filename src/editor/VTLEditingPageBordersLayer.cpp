/*
 * Offers the page's edges as snap lines, measuring each query as position minus line and leaving
 * VTLSnapToLinesOffer to settle which offer stays in the answer.
 */
#include "editor/VTLEditingPageBordersLayer.h"

QVariantMap VTLEditingPageBordersLayer::linesVTLRectCanSnapTo(const QRectF& rect)
{
    QVariantMap answer;
    for (const float line : {0.0f, float(pageRect().width())}) {
        // On a page 600 wide, a rect at x 590 with width 20 offers 590 and -10 for its left side,
        // 610 and 10 for its right.
        VTLSnapToLinesOffer(answer, kVTLSnapToLineMinX, line, rect.x() - line);
        VTLSnapToLinesOffer(answer, kVTLSnapToLineMaxX, line, rect.x() + rect.width() - line);
    }
    for (const float line : {0.0f, float(pageRect().height())}) {
        VTLSnapToLinesOffer(answer, kVTLSnapToLineMinY, line, rect.y() - line);
        VTLSnapToLinesOffer(answer, kVTLSnapToLineMaxY, line, rect.y() + rect.height() - line);
    }
    return answer;
}

QVariantMap VTLEditingPageBordersLayer::linesPointCanSnapTo(const QPointF& point)
{
    QVariantMap answer;
    for (const float line : {0.0f, float(pageRect().width())})
        VTLSnapToLinesOffer(answer, kVTLSnapToLineMinX, line, point.x() - line);
    for (const float line : {0.0f, float(pageRect().height())})
        VTLSnapToLinesOffer(answer, kVTLSnapToLineMinY, line, point.y() - line);
    return answer;
}
