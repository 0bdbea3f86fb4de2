/*
 * Lays attributed text out as a single line to measure it, render it to an image or paint it, and
 * builds link text in the same form. Measuring and drawing share one helper that turns the string,
 * base attributes and runs into a finished QTextLayout. Both drawing routines measure first, to
 * size the image or the centred target, then build a second layout to draw, so no layout is kept
 * between calls.
 */
#include "foundation/VTLAttributedStringAdditions.h"
#include "foundation/VTLGeometry.h"
#include "foundation/VTLPixelAlignment.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <memory>

namespace {

std::unique_ptr<QTextLayout> layoutFor(const VTLAttributedText& text)
{
    auto layout = std::make_unique<QTextLayout>(text.string, text.base.font.value_or(QFont()));
    QVector<QTextLayout::FormatRange> formats = text.formats;
    if (text.base.foregroundColor) {
        QTextCharFormat base;
        base.setForeground(*text.base.foregroundColor);
        // Goes first because later runs override earlier ones: a run with its own foreground keeps
        // it, and the rest takes the base colour.
        formats.prepend(QTextLayout::FormatRange{0, int(text.string.size()), base});
    }
    layout->setFormats(formats);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid())
        line.setLineWidth(1e7);  // one line
    layout->endLayout();
    return layout;
}

} // namespace

QSizeF VTLAttributedStringSize(const VTLAttributedText& text)
{
    // Without this an empty string would still report the font's line height.
    if (text.string.isEmpty())
        return QSizeF(0, 0);
    auto layout = layoutFor(text);
    const QTextLine line = layout->lineAt(0);
    return QSizeF(line.naturalTextWidth(), line.height());
}

QImage VTLAttributedStringImageWithAttributedString(const VTLAttributedText& text, const QColor& background)
{
    const QSizeF size = VTLAttributedStringSize(text);
    // Rounding up keeps fractional edges inside the image: 40.2 by 15.5 becomes 41 by 16.
    const int w = int(std::ceil(size.width()));
    const int h = int(std::ceil(size.height()));
    if (w <= 0 || h <= 0)
        return QImage();
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    layoutFor(text)->draw(&painter, QPointF(0, 0));
    return image;
}

VTLAttributedText VTLAttributedStringHyperlinkFromString(const QString& string, const QUrl& url)
{
    VTLAttributedText text;
    text.string = string;
    QTextCharFormat format;
    // The font first: setting it resets the underline.
    format.setFont(QGuiApplication::instance() ? QGuiApplication::font() : QFont());
    format.setAnchor(true);
    format.setAnchorHref(url.toString(QUrl::FullyEncoded));
    format.setForeground(QColor(Qt::blue));
    format.setFontUnderline(true);
    format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    format.setProperty(kVTLAttributedTextCursorProperty, int(Qt::PointingHandCursor));
    text.formats.append(QTextLayout::FormatRange{0, int(string.size()), format});
    return text;
}

void VTLAttributedStringDrawCenteredInRect(QPainter* painter, const VTLAttributedText& text, const QRectF& rect)
{
    if (!painter || text.string.isEmpty())
        return;
    QSizeF size = VTLAttributedStringSize(text);
    // Text of 120 by 16 in a 100 by 20 rect gives 100 by 16; the clip below then cuts off the
    // tail.
    size = size.boundedTo(rect.size());
    const QRectF target = VTLPixelAlignIntegralRectToUserSpace(painter, VTLGeometryCGRectGetCenterRectWithSize(size, rect));
    painter->save();
    // Intersecting keeps the caller's own clip in force, and restore() puts it back afterwards.
    painter->setClipRect(target, Qt::IntersectClip);
    layoutFor(text)->draw(painter, target.topLeft());
    painter->restore();
}
