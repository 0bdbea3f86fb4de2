/*
 * Draws the icons that errors carry and combines a badge with a base image. Badges made from text,
 * system kinds or resource files pass through one locked cache, keyed by a prefix and the details
 * of the request, so each is made once and then shared. The caution image is kept apart in a
 * static of its own. Where no GUI application exists, text is left out and the rest of the drawing
 * still works.
 */
#include "foundation/VTLErrorImages.h"
#include "foundation/VTLDrawing.h"
#include "foundation/VTLResources.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {

// Text needs the font database, which only a GUI application has (tools may run without one).
bool canDrawText()
{
    // The cast also gives null when there is no application object at all, so that case counts as
    // unable to draw text.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

QImage newCanvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialized pixels, so without the fill stray colours would show wherever
    // nothing is drawn.
    image.fill(Qt::transparent);
    return image;
}

QImage drawCautionImage()
{
    // All measures are fractions of the side, so the image scales with the constant. At 128 the
    // apex lies at (64, 7.68) and the base at y = 115.2.
    const int s = kVTLErrorCautionImageSide;
    QImage image = newCanvas(s, s);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath triangle = VTLClosedPolygonPath(
        {{s * 0.5, s * 0.06}, {s * 0.96, s * 0.90}, {s * 0.04, s * 0.90}});
    p.setPen(QPen(QColor(160, 110, 0), s * 0.035, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QLinearGradient fill(0, 0, 0, s);
    fill.setColorAt(0, QColor(255, 222, 70));
    fill.setColorAt(1, QColor(245, 178, 20));
    p.setBrush(fill);
    p.drawPath(triangle);
    // The exclamation mark.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 30, 0));
    // The bar is centred, as 0.455 + 0.09 / 2 = 0.5. It ends at 0.66 of the height and the dot
    // starts at 0.76 - 0.055 = 0.705, which leaves a gap of about 6 pixels at side 128.
    p.drawRoundedRect(QRectF(s * 0.455, s * 0.32, s * 0.09, s * 0.34), s * 0.04, s * 0.04);
    p.drawEllipse(QPointF(s * 0.5, s * 0.76), s * 0.055, s * 0.055);
    return image;
}

QImage drawFolder(bool open)
{
    QImage image = newCanvas(64, 64);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 110, 190), 1.5));
    p.setBrush(QColor(110, 170, 235));
    // The step from (24, 14) to (29, 19) forms the tab that stays visible above the front.
    const QPainterPath back = VTLClosedPolygonPath({{4, 14}, {24, 14}, {29, 19}, {60, 19}, {60, 54}, {4, 54}});
    p.drawPath(back);
    p.setBrush(QColor(140, 195, 250));
    if (open) {
        // The front leans to the right and keeps the bottom edge at y = 54, which it shares with
        // the back.
        const QPainterPath front = VTLClosedPolygonPath({{12, 28}, {63, 28}, {56, 54}, {4, 54}});
        p.drawPath(front);
    } else {
        p.drawRect(QRectF(4, 24, 56, 30));
    }
    return image;
}

QImage drawDocument()
{
    QImage image = newCanvas(64, 64);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath page = VTLClosedPolygonPath({{12, 4}, {40, 4}, {52, 16}, {52, 60}, {12, 60}});
    p.setPen(QPen(QColor(120, 120, 120), 1.5));
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.setBrush(QColor(220, 220, 220));
    // Fills the corner that the page outline cuts off between (40, 4) and (52, 16), so it looks
    // folded over.
    p.drawPolygon(QPolygonF({QPointF(40, 4), QPointF(40, 16), QPointF(52, 16)}));
    p.setPen(QPen(QColor(170, 170, 170), 2));
    // Gives four lines, at y = 26, 34, 42 and 50.
    for (int y = 26; y <= 50; y += 8)
        p.drawLine(QPointF(18, y), QPointF(46, y));
    return image;
}

QImage drawNetwork()
{
    QImage image = newCanvas(64, 64);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 90, 170), 2.5));
    p.setBrush(QColor(120, 180, 240));
    p.drawEllipse(QRectF(6, 6, 52, 52));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(20, 6, 24, 52));
    p.drawLine(QPointF(6, 32), QPointF(58, 32));
    p.drawLine(QPointF(32, 6), QPointF(32, 58));
    // The parallels lie 13 above and below the centre at 32. The circle's radius is 26, so half a
    // chord there is about 22.5; the lines reach 21 and stay just inside the outline.
    p.drawLine(QPointF(11, 19), QPointF(53, 19));
    p.drawLine(QPointF(11, 45), QPointF(53, 45));
    return image;
}

QImage drawFontApplication()
{
    QImage image = newCanvas(64, 64);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), 1.5));
    p.setBrush(QColor(245, 245, 240));
    p.drawRoundedRect(QRectF(4, 4, 56, 56), 8, 8);
    // Without fonts the badge is the empty rounded tile, still a valid image.
    if (!canDrawText())
        return image;
    QFont font(QStringLiteral("serif"));
    font.setPixelSize(34);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRectF(4, 4, 56, 56), Qt::AlignCenter, QStringLiteral("Aa"));
    return image;
}

QImage drawStandInLogo()
{
    QImage image = newCanvas(128, 128);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 40, 60));
    p.drawEllipse(QRectF(4, 4, 120, 120));
    p.setBrush(QColor(240, 90, 60));
    p.drawEllipse(QRectF(34, 34, 60, 60));
    return image;
}

// Images drawn once per process, shared by every error.
QImage cached(const QString& key, const std::function<QImage()>& make)
{
    // The lock is held while make() draws, so two threads asking for the same key cannot both draw
    // it. For the same reason make() must not call cached() itself, or it would deadlock. The
    // returned QImage shares its pixels with the cached one and detaches when a caller changes it,
    // so the cache keeps its drawing.
    static QMutex mutex;
    static QHash<QString, QImage> images;
    QMutexLocker lock(&mutex);
    auto it = images.find(key);
    if (it == images.end())
        it = images.insert(key, make());
    return *it;
}

} // namespace

QImage VTLErrorCautionImage()
{
    // C++ runs the initialization of a local static once even when several threads arrive
    // together, so no mutex is needed.
    static const QImage image = drawCautionImage();
    return image;
}

QImage VTLErrorImageWithString(const QString& text, const QSizeF& size)
{
    if (text.isEmpty() || size.width() <= 0 || size.height() <= 0)
        return QImage();
    // The size is part of the key, so the same emoji at 64x64 and at 32x32 is held as two images.
    const QString key = QStringLiteral("text:%1:%2x%3").arg(text).arg(size.width()).arg(size.height());
    return cached(key, [&] {
        // A size such as 0.3 passes the check above but rounds to 0, which would make a null
        // image; at least one pixel is kept.
        const int w = qMax(1, qRound(size.width()));
        const int h = qMax(1, qRound(size.height()));
        QImage image = newCanvas(w, h);
        // The blank canvas is cached like a drawn one, so later requests for this key get it too.
        if (!canDrawText())
            return image;
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Fit the text's bounding size into the image, keeping proportions, with a 10% margin.
        QFont font;
        // Measured at 100 pixels and then scaled. Bounds of 125x117 in a 64x64 image give k =
        // min(0.512, 0.547) * 0.9 = 0.4608, hence a font of 46 pixels.
        font.setPixelSize(100);
        const QSizeF t = QFontMetricsF(font).boundingRect(text).size();
        if (t.width() > 0 && t.height() > 0) {
            const double k = qMin(w / t.width(), h / t.height()) * 0.9;
            font.setPixelSize(qMax(1, int(100 * k)));
        }
        p.setFont(font);
        p.drawText(QRectF(0, 0, w, h), Qt::AlignCenter, text);
        return image;
    });
}

QImage VTLErrorSystemBadgeImage(VTLErrorSystemImage which)
{
    switch (which) {
    case VTLErrorSystemImage::Folder:
        return cached(QStringLiteral("sys:folder"), [] { return drawFolder(false); });
    case VTLErrorSystemImage::OpenFolder:
        return cached(QStringLiteral("sys:openfolder"), [] { return drawFolder(true); });
    case VTLErrorSystemImage::Document:
        return cached(QStringLiteral("sys:document"), drawDocument);
    case VTLErrorSystemImage::Network:
        return cached(QStringLiteral("sys:network"), drawNetwork);
    case VTLErrorSystemImage::FontApplication:
        return cached(QStringLiteral("sys:font"), drawFontApplication);
    }
    // Reached only by a value outside the enumerators. Compositing treats the null image as no
    // badge.
    return QImage();
}

QImage VTLErrorResourceImage(const QString& name)
{
    return cached(QStringLiteral("res:") + name, [&] {
        // The file is read on the first request for a name. The drawn replacement is cached as
        // well, so a file that appears later is not picked up by this process.
        QImage image(VTLResourcePath(QStringLiteral("images/%1.png").arg(name)));
        return image.isNull() ? drawStandInLogo() : image;
    });
}

QImage VTLErrorImageByCompositingBadge(const QImage& base, const QImage& badge, double scale,
                                       const QSizeF& inset, double opacity, double originalImageScale)
{
    // Written as !(x > 0) so that NaN is turned away together with zero and negative values.
    if (badge.isNull() || !(scale > 0) || !(opacity > 0) || base.isNull())
        return base;
    const double w = base.width();
    const double h = base.height();
    QImage out = newCanvas(base.width(), base.height());
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    // Only a value between 0 and 1 shrinks the base. With 0.8 a 128-pixel base is drawn 102.4 wide
    // at x = 12.8, touching the top edge; other values draw it at full size.
    if (originalImageScale > 0 && originalImageScale < 1) {
        const double bw = w * originalImageScale;
        const double bh = h * originalImageScale;
        p.drawImage(QRectF((w - bw) / 2, 0, bw, bh), base);
    } else {
        p.drawImage(QRectF(0, 0, w, h), base);
    }
    // The badge's size fitted into the base's size, keeping proportions, then scaled.
    const double fit = qMin(w / badge.width(), h / badge.height());
    const double bw = badge.width() * fit * scale;
    const double bh = badge.height() * fit * scale;
    // Set after the base was drawn, so only the badge is translucent.
    p.setOpacity(qMin(1.0, opacity));
    p.drawImage(QRectF(w - bw - inset.width(), h - bh - inset.height(), bw, bh), badge);
    return out;
}
