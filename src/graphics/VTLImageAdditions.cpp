/*
 * Builds drawable images mostly as handlers: a lambda keeps copies of its sources and parameters
 * and paints them into whatever rectangle it is given later. Handlers nest, so a text badge is a
 * text image handed to the badge compositing, and the inverted drawing goes through the tinting.
 * Handlers that change the painter's transform or clip save and restore it, because the caller
 * goes on using the same painter. QR codes, theme icons and viewport crops are made as pixels at
 * once instead.
 */
#include "graphics/VTLImageAdditions.h"

#include "graphics/VTLImageGeometry.h"
#include "graphics/VTLImageLoading.h"
#include "graphics/VTLImageScaling.h"
#include "graphics/VTLQRCode.h"

#include <QFontMetricsF>
#include <QIcon>
#include <cmath>

namespace {

// Measuring and drawing share these flags; with different ones the text could wrap differently
// from the box computed for it.
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

QSizeF textSize(const VTLImageAttributedString& s)
{
    const QFontMetricsF metrics(s.font);
    const QRectF r = metrics.boundingRect(QRectF(0, 0, 10000, 1e6), kTextFlags, s.string);
    // Measured from the origin to the far edges, so an offset of the bounding box is part of the
    // size. Lines wrap only beyond a width of 10000.
    return QSizeF(r.x() + r.width(), r.y() + r.height());
}

// Runs `draw` into a layer of its own (destination compositing must not reach what lies below)
// and puts the layer into `destination`.
void drawInLayer(QPainter& painter, const QRectF& destination, const std::function<void(QPainter&, const QRectF&)>& draw)
{
    const QRectF device = painter.transform().mapRect(destination);
    // The layer gets the resolution of the device, not of the painter's units: 100 x 50 under a
    // scale of 1.5 becomes 150 x 75 pixels. At least one pixel per side keeps the QImage valid for
    // a tiny destination.
    const QSize pixels(std::max(1, int(std::ceil(device.width()))), std::max(1, int(std::ceil(device.height()))));
    QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        // The inner block ends this painter before the layer is drawn into the destination.
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        draw(p, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    painter.drawImage(destination, layer);
}

} // namespace

namespace VTLImageAdditions {

VTLDrawableImage fontBookIcon()
{
    const QIcon icon = QIcon::fromTheme(QStringLiteral("preferences-desktop-font"),
                                        QIcon::fromTheme(QStringLiteral("font-x-generic")));
    if (!icon.isNull()) {
        const QImage image = icon.pixmap(128, 128).toImage();
        if (!image.isNull())
            return VTLDrawableImage::imageWithImage(image);
    }
    // Reached when the theme has neither icon, or when its pixmap comes out null.
    VTLImageAttributedString aa{QStringLiteral("Aa"), QFont(QStringLiteral("DejaVu Serif")), QColor(60, 60, 60)};
    return imageWithAttributedString(aa, QSizeF(128, 128));
}

VTLDrawableImage imageWithString(const QString& string, const QSizeF& size)
{
    // Only a null string gives a null image; an empty one goes on to the text image, whose handler
    // returns early when the measured size is empty.
    if (string.isNull())
        return {};
    return imageWithAttributedString({string, QFont(), Qt::black}, size);
}

VTLDrawableImage imageWithAttributedString(const VTLImageAttributedString& string, const QSizeF& size)
{
    // The string is captured by value, as the handler may run long after the caller's string is
    // gone.
    return VTLDrawableImage::imageWithSize(size, [string](QPainter& painter, const QRectF& r) {
        const QSizeF t = textSize(string);
        if (t.isEmpty())
            return true;
        double k = 0;
        const QSizeF f = VTLGeometryScaleSizeToContainSizePreservingAspectRatio(&k, t, r.size());
        // A tenth of the fitted size stays free. Text of 50 x 20 in 100 x 100 fits at k = 2 as 100
        // x 40 and is drawn at 1.8.
        const double k9 = k * 0.9;
        if (k9 <= 0)
            return true;
        painter.save();
        painter.translate(r.topLeft());
        painter.scale(k9, k9);
        painter.setFont(string.font);
        painter.setPen(string.color);
        // Centred as the text box of 90 per cent sits on the baseline of the fitted box.
        const double x = (r.width() - f.width()) * 0.5 / k9;
        // Divided by k9 because the painter is already scaled. In the same example (30 + 4) / 1.8
        // puts the top at 34 in r's units, and the 36 high text ends at 70, the lower edge of the
        // fitted box.
        const double y = ((r.height() - f.height()) * 0.5 + 0.1 * f.height()) / k9;
        painter.drawText(QRectF(QPointF(x, y), t), kTextFlags, string.string);
        painter.restore();
        return true;
    });
}

VTLDrawableImage qrCodeWithString(const QString& string, int size)
{
    return VTLDrawableImage::imageWithImage(VTLQRCodeCreateImage(string, size));
}

VTLDrawableImage qrCodeWithString(const QString& string, int size, const VTLDrawableImage& centerImage,
                                  const QSizeF& centerSize, bool centerImageIsTransparent)
{
    const QImage q = VTLQRCodeCreateImage(string, size);
    if (q.isNull())
        return {};
    // RGB32 lets a coloured centre picture be painted whatever format the code was made in.
    QImage out = q.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF c = VTLGeometryCGRectGetCenterRectWithSize(centerSize, QRectF(QPointF(0, 0), QSizeF(q.size())));
    // The fill has to come before the picture, which is then blended over white.
    if (centerImageIsTransparent)
        painter.fillRect(c, Qt::white);
    centerImage.draw(painter, c);
    // Painting must be finished before the image is handed on.
    painter.end();
    return VTLDrawableImage::imageWithImage(out);
}

VTLDrawableImage imageWithOpacity(const VTLDrawableImage& image, double opacity)
{
    const double fraction = std::clamp(opacity, 0.0, 1.0);
    return VTLDrawableImage::imageWithSize(image.size(), [image, fraction](QPainter& painter, const QRectF& r) {
        // The empty source rectangle goes with drawing the image as a whole; `fraction` was
        // clamped once, outside the handler.
        image.draw(painter, r, QRectF(), fraction);
        return true;
    });
}

VTLDrawableImage imageRotatedByAngle(const VTLDrawableImage& image, double degrees)
{
    return VTLDrawableImage::imageWithSize(image.size(), [image, degrees](QPainter& painter, const QRectF& r) {
        painter.save();
        // Set before the rotation, so the clip stays upright on r while the image turns beneath
        // it. Intersecting keeps a clip the caller has set.
        painter.setClipRect(r, Qt::IntersectClip);
        // The moves to the centre and back make the rotation turn about the middle of r rather
        // than the painter's origin.
        painter.translate(r.center());
        // Counter-clockwise on screen: y grows downwards here.
        painter.rotate(-degrees);
        painter.translate(-r.center());
        image.draw(painter, r);
        painter.restore();
        return true;
    });
}

VTLDrawableImage squareImageOfSize(const VTLDrawableImage& image, const QSizeF& size)
{
    return VTLDrawableImage::imageWithSize(size, [image](QPainter& painter, const QRectF& r) {
        const QSizeF s = image.size();
        const double side = std::min(s.width(), s.height());
        // An image of 300 x 200 gives a side of 200 and the source (50, 0, 200, 200).
        const QRectF source((s.width() - side) / 2, (s.height() - side) / 2, side, side);
        image.draw(painter, r, source);
        return true;
    });
}

VTLDrawableImage imageByCompositingImageIntoBottomRightCorner(const VTLDrawableImage& image,
                                                              const VTLDrawableImage& badge, double scale,
                                                              const QSizeF& inset, double opacity,
                                                              double originalImageScale)
{
    if (badge.isNull() || badge.size().isEmpty() || opacity <= 0 || scale <= 0)
        return image;
    // Capturing by value copies `inset` and both images, although they arrive as references.
    return VTLDrawableImage::imageWithSize(image.size(), [=](QPainter& painter, const QRectF& R) {
        // A factor outside the open range 0...1, such as 0 or 1, means full size. With 0.8 a 200 x
        // 100 image is drawn 160 x 80 at x = 20, y = 0.
        if (originalImageScale > 0 && originalImageScale < 1) {
            const QSizeF s = R.size() * originalImageScale;
            image.draw(painter, QRectF(R.x() + (R.width() - s.width()) / 2, R.y(), s.width(), s.height()));
        } else {
            image.draw(painter, R);
        }
        // For R of 200 x 100, a 50 x 50 badge fits as 100 x 100; with scale 0.5 and an inset of 10
        // x 5 it is drawn 50 x 50 at (140, 45).
        const QSizeF b = VTLGeometryScaleSizeToContainSizePreservingAspectRatio(nullptr, badge.size(), R.size()) * scale;
        const QRectF where(R.x() + R.width() - b.width() - inset.width(), R.y() + R.height() - inset.height() - b.height(),
                           b.width(), b.height());
        badge.draw(painter, where, QRectF(), opacity);
        return true;
    });
}

VTLDrawableImage imageByCompositingStringIntoBottomRightCorner(const VTLDrawableImage& image,
                                                               const VTLImageAttributedString& string, double scale,
                                                               const QSizeF& inset, double opacity,
                                                               double originalImageScale)
{
    // The text is laid out in an image as large as the original, so `scale` applies to that whole
    // box and not to the text's own extent.
    return imageByCompositingImageIntoBottomRightCorner(image, imageWithAttributedString(string, image.size()), scale,
                                                        inset, opacity, originalImageScale);
}

QImage extractImageFromStandardizedViewport(const VTLDrawableImage& image, const QRectF& viewport)
{
    if (image.isNull())
        return {};
    const QSizeF s = image.size();
    // A viewport of 0.5 x 0.25 on a 400 x 200 image gives an output of 200 x 50.
    const QRectF output(0, 0, s.width() * viewport.width(), s.height() * viewport.height());
    if (image.isMultiRepresentation())
        return VTLImageExtractContentsOfStandardizedViewportFromMultiRepresentationImage(image, 1, viewport, output, output);
    return VTLImageExtractContentsOfStandardizedViewportFromImage(image.CGImage(), 1, viewport, output, output);
}

QSize pixelSizeOfRepresentation1x(const VTLDrawableImage& image)
{
    return image.pixelSizeOfRepresentation1x();
}

void drawCenteredInRect(VTLDrawableImage& image, QPainter& painter, const QRectF& rect, bool invertedColors)
{
    if (image.isNull())
        return;
    // This changes the caller's image, and the centring below relies on the new size.
    image.setSize(QSizeF(image.pixelSizeOfRepresentation1x()));
    QRectF target = VTLGeometryCGRectGetCenterRectWithSize(image.size(), rect);
    // Snapped to whole device pixels.
    const QTransform& t = painter.transform();
    if (t.isInvertible()) {
        const QRectF device = t.mapRect(target);
        // Both edges are rounded, not the origin and the size: 10.4 to 20.6 becomes 10 to 21, so
        // neither edge falls inside a pixel. A transform without an inverse skips this, as the
        // result could not be mapped back.
        const QRectF snapped(QPointF(std::round(device.left()), std::round(device.top())),
                             QPointF(std::round(device.right()), std::round(device.bottom())));
        target = t.inverted().mapRect(snapped);
    }
    const VTLDrawableImage drawn = invertedColors ? imageByDrawingTemplateWithTintColor(image, Qt::white) : image;
    drawn.draw(painter, target);
}

VTLDrawableImage imageByDrawingTemplateWithTintColor(const VTLDrawableImage& image, const QColor& color)
{
    return VTLDrawableImage::imageWithSize(image.size(), [image, color](QPainter& painter, const QRectF& r) {
        drawInLayer(painter, r, [&](QPainter& p, const QRectF& layer) {
            p.fillRect(layer, color);
            // DestinationIn keeps the colour in proportion to the image's alpha: opaque pixels
            // leave it whole, half transparent ones leave half, and the image's own colours have
            // no effect.
            image.draw(p, layer, QRectF(), 1.0, QPainter::CompositionMode_DestinationIn);
        });
        return true;
    });
}

} // namespace VTLImageAdditions
