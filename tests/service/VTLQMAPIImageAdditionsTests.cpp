/*
 * Draws a two-colour test picture through the avatar and logo styles into transparent images, then
 * checks single pixels to tell cropping, ring and rounding apart.
 */
#include "service/VTLQMAPIImageAdditions.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

QImage drawnImageAtSize(const VTLDrawableImage& image, const QSize& size)
{
    QImage out(size, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    image.draw(painter, QRectF(QPointF(), size));
    return out;
}

} // namespace

TEST(VTLQMAPIImageAdditionsTest, AvatarIsTheRoundCentredSquareWithAWhiteRing)
{
    // 300 x 200: red, with a blue centred 200 x 200 square.
    QImage source(300, 200, QImage::Format_ARGB32);
    source.fill(Qt::red);
    {
        QPainter painter(&source);
        painter.fillRect(QRect(50, 0, 200, 200), Qt::blue);
    }
    const QImage avatar = drawnImageAtSize(VTLQMAPIUserAvatarStyledAtSize(VTLDrawableImage::imageWithImage(source), QSizeF(64, 64)), QSize(64, 64));
    ASSERT_EQ(avatar.size(), QSize(64, 64));
    EXPECT_EQ(avatar.pixelColor(32, 32), QColor(Qt::blue));
    // In a 64 pixel wide avatar of the whole picture, x = 8 would fall at about 38 of 300, in the
    // red left of 50. Blue here shows that the sides were cut off, not squeezed in.
    EXPECT_EQ(avatar.pixelColor(8, 32).blue(), 255);       // only the centred square shows
    EXPECT_EQ(avatar.pixelColor(1, 32), QColor(Qt::white));  // the ring
    EXPECT_EQ(avatar.pixelColor(0, 0).alpha(), 0);            // outside the circle
    const QImage logo = drawnImageAtSize(VTLQMAPIPublisherLogoStyledImageAtSize(VTLDrawableImage::imageWithImage(source), QSizeF(32, 32)), QSize(32, 32));
    ASSERT_EQ(logo.size(), QSize(32, 32));
    // The logo keeps its corners, unlike the avatar.
    EXPECT_EQ(logo.pixelColor(1, 1), QColor(Qt::blue));
}
