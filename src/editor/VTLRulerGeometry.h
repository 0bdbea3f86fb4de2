// The arithmetic of the rulers, the ruler-animating clip view and the pointed tooltip, kept apart
// from the widgets so that it can be checked with plain numbers. Coordinates are the rulers' own
// (along the ruler's axis) and the clip views' frames in their scroll view; y grows downwards.
#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <vector>

// One mark of a ruler: where it is drawn, whether it is labelled (long) and the label.
struct VTLRulerHashMark
{
    double position = 0.0;
    bool labelled = false;
    QString label;
};

struct VTLRulerScale
{
    double pointsPerUnit = 100.0;
    unsigned divisionsPerUnit = 10;
    double scale = 1.0;       // document view frame length / bounds length along the axis
    double boundsOrigin = 0.0;  // the ruler's bounds origin along the axis
    double ruleOrigin = 0.0;    // where zero lies along the ruler
    double length = 0.0;        // the scroll view's extent along the axis (bounds marks count)
};

// The marks from the first one at or after the bounds start up to the visible end (marks beyond
// it are skipped). Labels are "%.0f" of the page value. The count is bounded by 2 × length ÷ step
// and by a hard cap, whatever the values.
std::vector<VTLRulerHashMark> VTLRulerHashMarks(const VTLRulerScale& scale, double visibleEnd);

// Where an indicator area given in client coordinates along the ruler is shown: an empty cross
// axis covers the whole thickness; the area reaches one point beyond each end.
QRectF VTLRulerFixupIndicatorFrame(const QRectF& frame, bool vertical, double ruleThickness, double ruleOrigin);

// The start (origin) and end (size) of the centred clip view's layer position while rulers appear
// or disappear, and the rulers' extra origin offsets during that animation.
struct VTLRulerAnimationPositions
{
    QRectF positions;  // (start.x, start.y, end.x, end.y)
    double horizontalExtraOffset = 0.0;
    double verticalExtraOffset = 0.0;
};
VTLRulerAnimationPositions VTLCenteredClipViewAnimationPositions(const QRectF& current, const QRectF& target,
                                                                  const QRectF& temporary, const QPointF& scrollOffset,
                                                                  const QSizeF& documentSize);

// The temporary frame a clip view takes for the animation: its bounds enlarged by both rulers.
QRectF VTLRulerAnimationTemporaryFrame(const QSizeF& boundsSize, double horizontalThickness, double verticalThickness);

// Shift plays the rulers' animation ten times slower.
inline double VTLRulerAnimationDuration(double base, bool shiftPressed) { return base * (shiftPressed ? 10.0 : 1.0); }

// The size a pointed tooltip needs for a text of that size with its pointer (0 top, 1 bottom,
// 2 left, 3 right) of that length: text plus pointer plus a margin of 8 × 4, at least 36 × 18.
QSizeF VTLPointedTooltipSizeToFit(const QSizeF& textSize, unsigned direction, double pointerLength);
