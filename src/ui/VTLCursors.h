// Pointer shapes drawn at run time: the resize arrows the page and flow editors show over the
// handles of a selection (horizontal, vertical, the two diagonals) and a pointer carrying a short
// action label. Each is drawn from one vector shape into bitmaps at scale 1 and 2; the cursor
// uses the one of the largest screen scale. Nothing is cached.
#pragma once

#include <QCursor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>

#include <optional>

class QString;

class VTLCursors
{
public:
    static QCursor vtlResizeHorizontalCursor();
    static QCursor vtlResizeVerticalCursor();
    static QCursor vtlResizeDiagonalTopLeftCursor();
    static QCursor vtlResizeDiagonalBottomLeftCursor();
    // nullopt for a null label.
    static std::optional<QCursor> vtlCursorWithActionLabel(const QString& label);

    // The cursor's pictures at scale 1 and 2, with its size in points and hot spot; for tests and
    // for callers that paint a cursor themselves.
    struct Picture
    {
        QImage scale1;
        QImage scale2;
        QSizeF size;
        QPointF hotSpot;
        QCursor cursor() const;
    };
    enum class Resize { Horizontal, Vertical, DiagonalTopLeft, DiagonalBottomLeft };
    static Picture resizeCursorPicture(Resize kind);
    static std::optional<Picture> actionLabelPicture(const QString& label);

    // The double-headed arrow with its centre bar in unit coordinates (y up, centre at 0, 0):
    // head length `a`, shaft half-thickness `b`, shaft start `c`.
    static QPainterPath resizeCursorBezierPathWithLength(double a, double b, double c);
    static Picture cursorWithBezierPath(const QPainterPath& path, double size, double angleDegrees);
};
