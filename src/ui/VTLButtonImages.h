// Small flat button images drawn in code at any size and colour: a close cross, a plus sign and
// a pin, with grey, blue and pressed variants (title bars, source lists, the asset window, the
// template manager, the tags panel). Each image is a QIcon that draws itself whenever it is
// rendered, so it stays sharp at every device pixel ratio.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QTransform>
#include <QVector>

class QColor;

class VTLButtonImages
{
public:
    static QIcon simpleCloseButtonImage(const QSizeF& size, const QColor& color);
    static QIcon simpleCloseButtonImage(const QSizeF& size);             // ios7 grey
    static QIcon simpleHighlightedCloseButtonImage(const QSizeF& size);  // ios7 blue
    static QIcon simpleAddButtonImage(const QSizeF& size, const QColor& color, double lineWidth);
    static QIcon simpleAddButtonImage(const QSizeF& size);               // grey, line width 1
    static QIcon simpleHighlightedAddButtonImage(const QSizeF& size);    // blue, line width 1
    static QIcon simplePressedAddButtonImage(const QSizeF& size);        // RGB (0.1, 0.1, 0.1)
    static QIcon simplePinButtonImage(const QSizeF& size, const QColor& color);

    // The pin's outline in the unit square (y grows upwards).
    static const QVector<QPointF>& pinOutline();
    // A filled polygon of unit points scaled to the size, drawn with the transform (y-up space).
    static QIcon simpleImage(const QSizeF& size, const QVector<QPointF>& standardizedPoints,
                             const QTransform& transform, const QColor& fillColor);

    // The image rendered at a scale (device pixels per point), for tests and custom painting.
    static QImage render(const QIcon& image, const QSizeF& size, double scale);
};
