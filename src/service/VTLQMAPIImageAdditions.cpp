/*
 * Both stylings cut the image to a centred square; the avatar adds a round clip and a white ring,
 * drawn anew whenever its handler runs.
 */
#include "service/VTLQMAPIImageAdditions.h"

#include "graphics/VTLImageAdditions.h"

#include <QPainter>
#include <QPainterPath>

VTLDrawableImage VTLQMAPIUserAvatarStyledAtSize(const VTLDrawableImage& image, const QSizeF& size)
{
    const QSizeF source = image.size();
    // A 100 by 60 image gives a square of 60, so nothing is stretched.
    const double side = qMin(source.width(), source.height());
    const VTLDrawableImage square = VTLImageAdditions::squareImageOfSize(image, QSizeF(side, side));
    return VTLDrawableImage::imageWithSize(size, [square, size](QPainter& painter, const QRectF& destination) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(destination.topLeft());
        // Maps `size` units to the destination, so the ring's width scales with the picture.
        painter.scale(destination.width() / size.width(), destination.height() / size.height());
        const QRectF bounds(QPointF(), size);
        QPainterPath clip;
        clip.addEllipse(bounds.adjusted(2, 2, -2, -2));
        painter.setClipPath(clip);
        square.draw(painter, bounds);
        // The ring lies outside the clip: 2 wide and centred 1 in, it covers 0 to 2, just where
        // the picture ends.
        painter.setClipping(false);
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(bounds.adjusted(1, 1, -1, -1));
        painter.restore();
        return true;
    });
}

VTLDrawableImage VTLQMAPIPublisherLogoStyledImageAtSize(const VTLDrawableImage& image, const QSizeF& size)
{
    return VTLImageAdditions::squareImageOfSize(image, size);
}
