/*
 * Draws a popup button or badge as a rounded bar in a tint and puts a title on it. The caller
 * paints the bezel first and the title over it, since the two calls share nothing but the frame
 * and the tint. An invalid tint falls back to the default grey in both, and black or white for
 * title and triangles comes from the luminance of the colour.
 */
#include "assets/VTLTagsPopupButtonCell.h"

#include "graphics/VTLColor.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace VTLTagsPopupButtonCell {

QColor defaultTintColor() { return QColor::fromRgbF(0.8, 0.8, 0.8, 1.0); }

QFont defaultFont()
{
    QFont font;
    font.setPixelSize(13);
    return font;
}

QColor foregroundColorForLuminance(double luminance, bool disabled)
{
    QColor color = luminance >= 0.6 ? QColor(Qt::black) : QColor(Qt::white);
    if (disabled)
        color.setAlphaF(0.35);
    return color;
}

QColor foregroundColorForTintColor(const QColor& tint, bool disabled)
{
    const QColor t = tint.isValid() ? tint : defaultTintColor();
    return foregroundColorForLuminance(VTLColor::fromQColor(t).luminanceValue(), disabled);
}

QRectF textRectForFrame(const QRectF& frame, const QFont& font, const QString& title)
{
    const QSizeF size = title.isEmpty() ? QSizeF() : QFontMetricsF(font).size(Qt::TextSingleLine, title);
    QRectF text(QPointF(), size);
    // Centring sets both coordinates and moveLeft then replaces only the horizontal one, so the
    // title is centred vertically but starts 8 to the right of the frame. An empty title gives an
    // empty rectangle.
    text.moveCenter(frame.center());
    text.moveLeft(frame.x() + 8);
    return text;
}

QSizeF minimumFrameSizeForFont(const QFont& font, const QString& title)
{
    // Only the size of the rectangle is used, so the large frame is arbitrary. The 16 added below
    // is the left inset of 8 and the same again on the right.
    const QRectF text = textRectForFrame(QRectF(0, 0, 10000, 10000), font, title);
    return {text.width() + 16, text.height()};
}

void drawBezel(QPainter& painter, const QColor& tint, const QRectF& frame, bool showTriangles, bool showShadow,
               bool showOuterStroke, bool disabled)
{
    const VTLColor base = VTLColor::fromQColor(tint.isValid() ? tint : defaultTintColor());
    const VTLColor t = disabled ? base.lighterColor() : base;
    // The inset of 2 on each side leaves room for the shadow and the outer stroke inside the
    // frame.
    const QRectF r = frame.adjusted(2, 2, -2, -2);
    QPainterPath path;
    path.addRoundedRect(r, 4, 4);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (showShadow) {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 64));
        painter.drawPath(path.translated(0, 0.5));
        painter.restore();
    }
    painter.fillPath(path, t.toQColor());
    painter.save();
    // The clip keeps the square half and top line inside the rounded corners; the inner restore
    // lifts it again before the stroke is drawn.
    painter.setClipPath(path);
    // Qt's y grows downwards: the darker half is the lower one, the light line the top.
    painter.fillRect(QRectF(r.x(), r.y() + r.height() / 2, r.width(), r.height() / 2), t.darkerColor().toQColor());
    painter.fillRect(QRectF(r.x(), r.y(), r.width(), 1), t.lighterColor().toQColor());
    painter.restore();
    if (showOuterStroke) {
        painter.setPen(QPen(Qt::gray, 0.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    if (showTriangles) {
        const QColor f = foregroundColorForTintColor(t.toQColor(), disabled);
        // The triangles scale with the bar. For a frame of 100 by 24 at the origin the bar is 96
        // by 20 at (2, 2), so tw is 4.8, th is 4.24, x is 85.2 and middle is 12; the upper one
        // spans y 6.76 to 11, the lower one 13 to 17.24.
        const double tw = 0.24 * r.height(), th = 0.212 * r.height();
        const double x = r.x() + r.width() - tw - 8, middle = r.y() + r.height() / 2;
        QPainterPath up, down;
        up.moveTo(x + tw / 2, middle - th - 1);
        up.lineTo(x + tw, middle - 1);
        up.lineTo(x, middle - 1);
        up.closeSubpath();
        down.moveTo(x, middle + 1);
        down.lineTo(x + tw, middle + 1);
        down.lineTo(x + tw / 2, middle + th + 1);
        down.closeSubpath();
        painter.fillPath(up, f);
        painter.fillPath(down, f);
    }
    painter.restore();
}

void drawTitle(QPainter& painter, const QColor& tint, const QFont& font, const QString& title, const QRectF& frame,
               double yOffset, bool disabled)
{
    painter.save();
    painter.setFont(font);
    painter.setPen(foregroundColorForTintColor(tint, disabled));
    const QRectF text = textRectForFrame(frame, font, title).translated(0, yOffset);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    painter.restore();
}

} // namespace VTLTagsPopupButtonCell
