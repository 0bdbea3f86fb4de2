/*
 * Draws pointer pictures with QPainter, each at scale 1 and 2, and turns one of them into a
 * QCursor. The resize shapes start as a path in unit coordinates with y upwards, which is scaled,
 * rotated and centred before it is filled and outlined. The action label picture combines the
 * arrow with a capsule of text, laid out with y upwards and then flipped. Sizes and hot spots are
 * in points throughout, and only the bitmaps are in pixels.
 */
#include "ui/VTLCursors.h"

#include "foundation/VTLDrawing.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <cmath>

namespace {

// A transparent bitmap of `points` at a scale; the painter draws in points with y upwards.
QImage vtlCursorBitmap(const QSizeF& points, int scale)
{
    QImage image(int(points.width() * scale), int(points.height() * scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The standard arrow pointer (tip at the hot spot), drawn since Qt does not hand out the system
// cursor's picture.
constexpr double kVTLCursorArrowWidth = 17;
constexpr double kVTLCursorArrowHeight = 23;
const QPointF kVTLCursorArrowHotSpot(2, 2);
// In points. It also limits the bitmap: 17 for the arrow, 240 of text and 20 of padding come to
// about 277.
constexpr double kVTLCursorMaxLabelWidth = 240;

void vtlCursorDrawArrow(QPainter& p)
{
    // y-down points, tip at (2, 2).
    const QPainterPath arrow = VTLClosedPolygonPath(
        {{2, 2}, {2, 18}, {6, 14.2}, {8.8, 20.5}, {11.4, 19.4}, {8.7, 13.3}, {14, 13.3}});
    // The white outline keeps the black arrow visible on dark backgrounds, and the miter join
    // keeps its tip pointed.
    p.setPen(QPen(Qt::white, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::black);
    p.drawPath(arrow);
}

int vtlCursorPreferredScale()
{
    double largest = 1.0;
    for (QScreen* screen : QGuiApplication::screens())
        largest = std::max(largest, screen->devicePixelRatio());
    // Only two bitmaps exist, so any ratio above 1, such as 1.25 or 3, takes the one at scale 2.
    return largest > 1.0 ? 2 : 1;
}

} // namespace

QCursor VTLCursors::Picture::cursor() const
{
    const int scale = vtlCursorPreferredScale();
    QPixmap pixmap = QPixmap::fromImage(scale == 2 ? scale2 : scale1);
    // Tells Qt the bitmap's density, so 44 pixels at scale 2 still show as 22 points.
    pixmap.setDevicePixelRatio(scale);
    return QCursor(pixmap, int(hotSpot.x()), int(hotSpot.y()));
}

QPainterPath VTLCursors::resizeCursorBezierPathWithLength(double a, double b, double c)
{
    // The right half: tip at x = 1, head back to 1 - a with half-height a, then the shaft in to c.
    // With 0.5, 0.12 and 0.15 the head spans 0.5 to 1 and the shaft 0.15 to 0.5.
    const QPainterPath right = VTLClosedPolygonPath(
        {{1, 0}, {1 - a, a}, {1 - a, b}, {c, b}, {c, -b}, {1 - a, -b}, {1 - a, -a}});

    QPainterPath path = QTransform::fromScale(-1, 1).map(right);
    path.addPath(right);
    // The centre bar reaches b to each side. While b is less than c, as in the pictures below, a
    // gap separates it from the shafts: 0.12 to 0.15.
    path.addRect(QRectF(-b, -a, 2 * b, 2 * a));
    path.setFillRule(Qt::WindingFill);
    return path;
}

VTLCursors::Picture VTLCursors::cursorWithBezierPath(const QPainterPath& unitPath, double size, double angleDegrees)
{
    // The diagonal of a square of side `size`, rounded down, which leaves room for the shape at
    // every angle: 16 gives 22 and 20 gives 28.
    const float side = std::floor(float(M_SQRT2) * float(size));
    const double n = side;
    // The calls apply to a point in reverse order: scale, rotate, then move. For size 16 at angle
    // 0 the tip (1, 0) becomes (8, 0) and ends at (19.65, 11.65).
    QTransform transform;
    transform.translate(n / 2 + 0.65, n / 2 + 0.65);
    transform.rotate(angleDegrees);
    transform.scale(size / 2, size / 2);
    const QPainterPath path = transform.map(unitPath);

    Picture picture;
    picture.size = QSizeF(n, n);
    picture.hotSpot = QPointF(n / 2, n / 2);
    for (int scale : {2, 1}) {
        QImage image = vtlCursorBitmap(picture.size, scale);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        // Together with the scale below this maps y to n - y, so 11.65 in a picture 22 high is
        // drawn 10.35 below the top.
        p.translate(0, n);
        p.scale(1, -1);  // the shape is drawn with y upwards
        p.fillPath(path, Qt::black);
        // Stroked after the fill, so the white line lies over the black edge, half inside and half
        // outside it.
        p.strokePath(path, QPen(Qt::white, 0.75));
        p.end();
        (scale == 2 ? picture.scale2 : picture.scale1) = image;
    }
    return picture;
}

VTLCursors::Picture VTLCursors::resizeCursorPicture(Resize kind)
{
    switch (kind) {
    case Resize::Horizontal:
        return cursorWithBezierPath(resizeCursorBezierPathWithLength(0.5, 0.12, 0.15), 16, 0);
    case Resize::Vertical:
        return cursorWithBezierPath(resizeCursorBezierPathWithLength(0.5, 0.12, 0.15), 16, 90);
    // With y upwards a negative angle turns clockwise on screen: -45 puts the right tip at the
    // bottom right and the other at the top left.
    case Resize::DiagonalTopLeft:
        return cursorWithBezierPath(resizeCursorBezierPathWithLength(0.44, 0.08, 0.12), 20, -45);
    case Resize::DiagonalBottomLeft:
        return cursorWithBezierPath(resizeCursorBezierPathWithLength(0.44, 0.08, 0.12), 20, 45);
    }
    return {};
}

QCursor VTLCursors::vtlResizeHorizontalCursor() { return resizeCursorPicture(Resize::Horizontal).cursor(); }
QCursor VTLCursors::vtlResizeVerticalCursor() { return resizeCursorPicture(Resize::Vertical).cursor(); }
QCursor VTLCursors::vtlResizeDiagonalTopLeftCursor() { return resizeCursorPicture(Resize::DiagonalTopLeft).cursor(); }
QCursor VTLCursors::vtlResizeDiagonalBottomLeftCursor() { return resizeCursorPicture(Resize::DiagonalBottomLeft).cursor(); }

std::optional<VTLCursors::Picture> VTLCursors::actionLabelPicture(const QString& fullLabel)
{
    // Only a null label is refused; an empty one that is not null still gets a picture.
    if (fullLabel.isNull())
        return std::nullopt;
    QFont font = QGuiApplication::font();
    font.setPointSizeF(10);
    font.setBold(true);
    // A cursor stays a cursor: a long label is elided rather than making a huge bitmap.
    const QString label = QFontMetricsF(font).elidedText(fullLabel.left(1000), Qt::ElideRight, kVTLCursorMaxLabelWidth);
    VTLStringAttributes attributes;
    attributes.font = font;
    attributes.foregroundColor = QColor(Qt::white);
    const QSizeF text = VTLCGSizeForStringWithAttributes(label, attributes);
    // Text 60 wide gives 97: the text runs from 17 to 77 and the capsule, 4 wider on each side,
    // from 13 to 81.
    const double width = std::ceil(kVTLCursorArrowWidth + text.width() + 20);
    // The taller of arrow and text decides: text 12 high gives 23 + 6 = 29.
    const double height = std::ceil(std::max(kVTLCursorArrowHeight, text.height()) + 6);

    Picture picture;
    picture.size = QSizeF(width, height);
    picture.hotSpot = kVTLCursorArrowHotSpot;
    // The text frame and its capsule, in y-up points, then turned into the image's y-down space.
    const QRectF textFrame(kVTLCursorArrowWidth, 5, text.width(), text.height());
    // For text 12 high the frame spans 5 to 17 and the capsule 4 to 20. Flipped in a height of 29,
    // the capsule lies at 9 to 25 from the top and the text at 12 to 24.
    const QRectF capsuleUp = textFrame.adjusted(-4, -2, 4, 2).translated(0, 1);
    const QRectF capsule(capsuleUp.x(), height - capsuleUp.bottom(), capsuleUp.width(), capsuleUp.height());
    const QRectF textRect(textFrame.x(), height - textFrame.bottom(), textFrame.width(), textFrame.height());
    for (int scale : {1, 2}) {
        QImage image = vtlCursorBitmap(picture.size, scale);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(scale, scale);
        // The arrow sits at the image's top left (y-down), so its tip stays the hot spot.
        vtlCursorDrawArrow(p);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.5));
        // A radius of half the height makes the ends full half circles.
        p.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
        p.end();
        (scale == 2 ? picture.scale2 : picture.scale1) = image;
    }
    return picture;
}

std::optional<QCursor> VTLCursors::vtlCursorWithActionLabel(const QString& label)
{
    const auto picture = actionLabelPicture(label);
    if (!picture)
        return std::nullopt;
    return picture->cursor();
}
