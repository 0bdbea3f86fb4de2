/*
 * Supplies button images as icons that are redrawn at each requested size instead of being stored
 * as bitmaps. Each factory packs its drawing into a closure and gives it to an icon engine, which
 * maps the image's nominal size onto the target rectangle and runs the closure there. Pixmaps and
 * direct painting share that one paint method. The closures capture by value, so an icon does not
 * depend on the arguments it was made from.
 */
#include "ui/VTLButtonImages.h"

#include "foundation/VTLPixelAlignment.h"
#include "graphics/VTLColor.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>

namespace {

// Draws in a y-up space of the image's size (the drawing rules were written that way).
using VTLButtonDrawing = std::function<void(QPainter* painter, const QRectF& rect)>;

// Mode and state are ignored, so a disabled or selected icon looks like the normal one; callers
// who want another look ask for another image.
class VTLButtonIconEngine : public QIconEngine
{
public:
    VTLButtonIconEngine(const QSizeF& size, VTLButtonDrawing draw)
        : m_size(size)
        , m_draw(std::move(draw))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        // An empty size would divide by zero in the scale below.
        if (m_size.isEmpty())
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The origin moves to the bottom left and the negative scale turns y upwards. For a 10 by
        // 10 image in a 20 by 20 rectangle at the origin, the point (0, 10) lands at y = 20 - 2 *
        // 10 = 0, the top edge.
        painter->translate(rect.x(), rect.y() + rect.height());
        painter->scale(rect.width() / m_size.width(), -rect.height() / m_size.height());
        m_draw(painter, QRectF(QPointF(0, 0), m_size));
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaled(size, 1.0, mode, state);
    }

    // The drawing stretches to whatever is asked, so any size is available.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new VTLButtonIconEngine(m_size, m_draw); }

    void virtual_hook(int id, void* data) override
    {
        if (id == QIconEngine::ScaledPixmapHook) {
            auto* arg = static_cast<QIconEngine::ScaledPixmapArgument*>(data);
            arg->pixmap = scaled(arg->size, arg->scale, arg->mode, arg->state);
            return;
        }
        QIconEngine::virtual_hook(id, data);
    }

private:
    QPixmap scaled(const QSize& size, double scale, QIcon::Mode mode, QIcon::State state)
    {
        // At scale 2 a 16 by 16 size gets 32 by 32 pixels, and the device pixel ratio lets paint
        // go on working in 16 by 16 units.
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        // A new pixmap has undefined contents, so it is cleared before the antialiased shape is
        // drawn.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QSizeF m_size;
    VTLButtonDrawing m_draw;
};

QIcon vtlButtonIcon(const QSizeF& size, VTLButtonDrawing draw)
{
    // QIcon takes ownership of the engine.
    return QIcon(new VTLButtonIconEngine(size, std::move(draw)));
}

void vtlButtonRotateAbout(QPainter* painter, const QPointF& centre, double radians)
{
    // The painter applies the last call to the points first: they move so that the centre is at
    // the origin, turn, and move back. In the y-up space a positive angle turns counterclockwise.
    painter->translate(centre);
    painter->rotate(radians * 180.0 / M_PI);
    painter->translate(-centre);
}

QColor vtlButtonGray() { return VTLColor::ios7GrayColor().toQColor(); }
QColor vtlButtonBlue() { return VTLColor::ios7BlueColor().toQColor(); }

} // namespace

QIcon VTLButtonImages::simpleCloseButtonImage(const QSizeF& size, const QColor& color)
{
    return vtlButtonIcon(size, [size, color](QPainter* painter, const QRectF& r) {
        // The upright bar is a tenth of the width: at 20 by 20 it runs from x = 9 to 11. It is
        // aligned to pixels before the painter turns, while its edges are still parallel to the
        // pixel grid.
        const double w = size.width(), h = size.height();
        const QRectF bar = VTLPixelAlignIntegralRectToUserSpace(
            painter, QRectF(r.center().x() - 0.05 * w, r.top(), 0.1 * w, r.height()));
        painter->save();
        vtlButtonRotateAbout(painter, QPointF(w / 2, h / 2), M_PI / 4);
        painter->fillRect(bar, color);
        // Rotations add up, so this bar stands at 45 + 90 = 135 degrees and crosses the first at a
        // right angle.
        vtlButtonRotateAbout(painter, QPointF(w / 2, h / 2), M_PI / 2);
        painter->fillRect(bar, color);
        painter->restore();
    });
}

QIcon VTLButtonImages::simpleCloseButtonImage(const QSizeF& size)
{
    return simpleCloseButtonImage(size, vtlButtonGray());
}

QIcon VTLButtonImages::simpleHighlightedCloseButtonImage(const QSizeF& size)
{
    return simpleCloseButtonImage(size, vtlButtonBlue());
}

QIcon VTLButtonImages::simpleAddButtonImage(const QSizeF& size, const QColor& color, double lineWidth)
{
    return vtlButtonIcon(size, [size, color, lineWidth](QPainter* painter, const QRectF& r) {
        painter->save();
        QRectF bar = VTLPixelAlignIntegralRectToUserSpace(
            painter, QRectF(r.center().x() - lineWidth / 2, r.top(), lineWidth, r.height()));
        painter->fillRect(bar, color);
        vtlButtonRotateAbout(painter, QPointF(size.width() / 2, size.height() / 2), M_PI / 2);
        // After the quarter turn the bar's edges fall on the other device axis, so it is aligned
        // again under the new transform.
        bar = VTLPixelAlignIntegralRectToUserSpace(painter, bar);
        painter->fillRect(bar, color);
        painter->restore();
    });
}

QIcon VTLButtonImages::simpleAddButtonImage(const QSizeF& size)
{
    return simpleAddButtonImage(size, vtlButtonGray(), 1);
}

QIcon VTLButtonImages::simpleHighlightedAddButtonImage(const QSizeF& size)
{
    return simpleAddButtonImage(size, vtlButtonBlue(), 1);
}

QIcon VTLButtonImages::simplePressedAddButtonImage(const QSizeF& size)
{
    return simpleAddButtonImage(size, QColor::fromRgbF(0.1, 0.1, 0.1, 1.0), 1);
}

// The points are fractions of the image size, mirrored about x = 0.5, with the tip near y = 1. In
// the y-up drawing space the unrotated pin therefore points upwards.
const QVector<QPointF>& VTLButtonImages::pinOutline()
{
    static const QVector<QPointF> points = {
        {0.321, 0.0},  {0.321, 0.022}, {0.39, 0.1},   {0.39, 0.31},  {0.24, 0.46},
        {0.475, 0.46}, {0.475, 0.96},  {0.5, 0.999},  {0.525, 0.96}, {0.525, 0.46},
        {0.76, 0.46},  {0.61, 0.31},   {0.61, 0.1},   {0.679, 0.022}, {0.679, 0.0},
    };
    return points;
}

QIcon VTLButtonImages::simplePinButtonImage(const QSizeF& size, const QColor& color)
{
    QTransform transform;
    // Read from the last call up: centre to origin, turn by 135 degrees, move back. The tip,
    // upright in the outline, ends up pointing to the lower left.
    transform.translate(size.width() / 2, size.height() / 2);
    transform.rotateRadians(3 * M_PI / 4);
    transform.translate(-size.width() / 2, -size.height() / 2);
    return simpleImage(size, pinOutline(), transform, color);
}

QIcon VTLButtonImages::simpleImage(const QSizeF& size, const QVector<QPointF>& points, const QTransform& transform,
                                   const QColor& fillColor)
{
    // The path lives in the drawing, as long as the image that draws it.
    QPainterPath path;
    // Without points the path stays empty and the icon draws nothing.
    if (!points.isEmpty()) {
        path.moveTo(points[0].x() * size.width(), points[0].y() * size.height());
        for (int i = 1; i < points.size(); ++i)
            path.lineTo(points[i].x() * size.width(), points[i].y() * size.height());
        path.closeSubpath();
    }
    return vtlButtonIcon(size, [path, transform, fillColor](QPainter* painter, const QRectF&) {
        painter->save();
        // `true` combines the transform with the one the engine has set; replacing that would lose
        // the y-up mapping and the scale to the target.
        painter->setTransform(transform, true);
        painter->fillPath(path, fillColor);
        painter->restore();
    });
}

QImage VTLButtonImages::render(const QIcon& image, const QSizeF& size, double scale)
{
    // Rounded up so that a fraction of a pixel is not cut off: 10.2 at scale 2 needs 20.4 pixels
    // and gets 21.
    const QSize pixels(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)));
    QImage result(pixels, QImage::Format_ARGB32_Premultiplied);
    result.setDevicePixelRatio(scale);
    // A QImage made from a size starts with undefined pixels, which would show around the drawing.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    image.paint(&painter, QRect(QPoint(0, 0), size.toSize()));
    return result;
}
