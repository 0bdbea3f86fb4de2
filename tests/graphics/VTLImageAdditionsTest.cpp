// Image additions of the user interface and QR codes.
#include "VTLImageTestSupport.h"
#include "common/VTLTestSupport.h"

#include "graphics/VTLImageAdditions.h"
#include "graphics/VTLImageWriting.h"
#include "graphics/VTLImageProperties.h"
#include "graphics/VTLQRCode.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VTLImageTest;

namespace {

QImage render(const VTLDrawableImage& image)
{
    return image.CGImage();
}

VTLDrawableImage solid(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return VTLDrawableImage::imageWithImage(image);
}

QString decodeQR(const QImage& image)
{
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    // Without the tool the placeholder differs from any address, so the tests fail visibly instead
    // of passing unchecked.
    if (zbar.isEmpty())
        return QStringLiteral("<no zbarimg>");
    QTemporaryDir dir;
    const QString path = dir.filePath("qr.png");
    image.save(path, "PNG");
    QProcess process;
    // "--raw" leaves out the symbol type in front of the text, and trimming the output removes the
    // line break after it.
    process.start(zbar, {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(ImageQRCodeTest, PreviewAddressDecodesBack)
{
    const QString address = QStringLiteral("http://192.0.2.10:52413/preview/issue-1/");
    const QImage plain = render(VTLImageAdditions::qrCodeWithString(address, 200));
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(decodeQR(plain), address);
    // Level Q keeps the code readable with the logo over its middle.
    const VTLDrawableImage logo = solid(30, 30, QColor(200, 30, 30, 180));
    const QImage withLogo = render(VTLImageAdditions::qrCodeWithString(address, 200, logo, QSizeF(30, 30), true));
    // An alpha of 180 leaves 75 of the white: 200 * 180 / 255 + 75 is about 216 and 30 * 180 / 255
    // + 75 about 96. The tolerance of 2 takes up the rounding of premultiplied colours.
    EXPECT_TRUE(near(withLogo.pixel(100, 100), qRgb(216, 96, 96), 2));  // the translucent logo over white
    EXPECT_EQ(decodeQR(withLogo), address);
}

TEST(ImageQRCodeTest, ModulesAndMargins)
{
    // Lower-case letters stay in 8-bit mode: 16 bytes need version 2 at level Q, 24 bytes version 3.
    const QString v2 = QStringLiteral("abcdefghijklmnop");
    const QString v3 = QStringLiteral("abcdefghijklmnopqrstuvwx");
    // A code of version v has 17 + 4 * v modules a side, so 25 means version 2 and 29 version 3.
    ASSERT_EQ(VTLQRCodeModuleCount(v2), 25);
    ASSERT_EQ(VTLQRCodeModuleCount(v3), 29);
    // Four white modules of quiet zone around the code: 33 modules in 200 pixels are 6 pixels
    // each, the 2 left over split one and one.
    const QImage two = VTLQRCodeCreateImage(v2, 200);
    EXPECT_EQ(two.pixel(0, 0), qRgb(255, 255, 255));
    // The margin is 1 + 4 * 6 = 25 pixels, so 24 is the last white pixel on the diagonal and 25
    // the first dark one.
    EXPECT_EQ(two.pixel(24, 24), qRgb(255, 255, 255));
    EXPECT_EQ(two.pixel(25, 25), qRgb(0, 0, 0));  // the finder pattern's corner

    // 37 modules of 5 pixels, 15 left over: 7 on the left, 8 on the right.
    const QImage three = VTLQRCodeCreateImage(v3, 200);
    ASSERT_EQ(three.size(), QSize(200, 200));
    // Here the code starts at 7 + 4 * 5 = 27 and is 29 * 5 = 145 pixels wide, which puts its last
    // column of pixels at 171.
    EXPECT_EQ(three.pixel(26, 26), qRgb(255, 255, 255));
    EXPECT_EQ(three.pixel(27, 27), qRgb(0, 0, 0));
    EXPECT_EQ(three.pixel(27 + 145 - 1, 27), qRgb(0, 0, 0));  // top-right finder, last module column
    EXPECT_EQ(three.pixel(27 + 145, 27), qRgb(255, 255, 255));
    const QImage wider = VTLQRCodeCreateImage(v3, 202);
    // 202 - 37 * 5 leaves 17, of which 8 go left, so the code starts at 8 + 20 = 28.
    EXPECT_EQ(wider.pixel(28 + 145 - 1, 28), qRgb(0, 0, 0));  // 17 left over: the extra pixel goes right
    // One module never gets less than a pixel: version 1 has 21 modules, with the margins 29, so a
    // requested size of 10 is exceeded.
    EXPECT_EQ(VTLQRCodeCreateImage(QStringLiteral("x"), 10).size(), QSize(29, 29));
    EXPECT_TRUE(VTLQRCodeCreateImage(QString(), 100).isNull());
}

TEST(ImageAdditionsTest, OpacityRotationAndSquares)
{
    const VTLDrawableImage red = solid(200, 100, Qt::red);
    // Opacities outside 0 to 1 are clamped: 1.7 acts as 1 and -1 as 0.
    EXPECT_EQ(qAlpha(render(VTLImageAdditions::imageWithOpacity(red, 1.7)).pixel(5, 5)), 255);
    EXPECT_EQ(qAlpha(render(VTLImageAdditions::imageWithOpacity(red, -1)).pixel(5, 5)), 0);

    // The result keeps the size of the original. The turned image is 100 wide and centred, so it
    // covers x from 50 to 150 and is cut off above and below.
    const QImage rotated = render(VTLImageAdditions::imageRotatedByAngle(red, 90));
    ASSERT_EQ(rotated.size(), QSize(200, 100));
    EXPECT_EQ(qAlpha(rotated.pixel(5, 50)), 0);     // outside the turned image
    EXPECT_EQ(qAlpha(rotated.pixel(100, 50)), 255);

    // The red edges are exactly what a centred square crop removes: 300 - 200 leaves 50 columns on
    // each side. An image squeezed to fit would still show red at x = 1 and 198.
    QImage columns(300, 200, QImage::Format_RGB32);
    for (int x = 0; x < 300; ++x)
        for (int y = 0; y < 200; ++y)
            columns.setPixel(x, y, x < 50 || x >= 250 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    const QImage square = render(VTLImageAdditions::squareImageOfSize(VTLDrawableImage::imageWithImage(columns), QSizeF(200, 200)));
    EXPECT_TRUE(near(square.pixel(1, 100), qRgb(0, 0, 255), 3));
    EXPECT_TRUE(near(square.pixel(198, 100), qRgb(0, 0, 255), 3));
}

TEST(ImageAdditionsTest, CornerBadgesAndText)
{
    const VTLDrawableImage base = solid(100, 100, Qt::white);
    const VTLDrawableImage badge = solid(50, 50, Qt::blue);
    // With a 0 in the place where the next calls pass 1, or with a null badge, the result compares
    // equal to the base.
    EXPECT_EQ(VTLImageAdditions::imageByCompositingImageIntoBottomRightCorner(base, badge, 0.5, QSizeF(), 0, 0), base);
    EXPECT_EQ(VTLImageAdditions::imageByCompositingImageIntoBottomRightCorner(base, VTLDrawableImage(), 0.5, QSizeF(), 1, 0), base);
    const QImage badged = render(
        VTLImageAdditions::imageByCompositingImageIntoBottomRightCorner(base, badge, 0.5, QSizeF(5, 5), 1, 0));
    // Half of 100 gives a badge of 50 pixels, and 100 - 5 - 50 puts it at 45. It ends at 94, so 97
    // lies in the inset.
    EXPECT_TRUE(near(badged.pixel(70, 70), qRgb(0, 0, 255), 3));   // badge 50 x 50 at (45, 45)
    EXPECT_TRUE(near(badged.pixel(97, 97), qRgb(255, 255, 255), 3));  // the inset
    EXPECT_TRUE(near(badged.pixel(20, 20), qRgb(255, 255, 255), 3));

    const QImage text = render(VTLImageAdditions::imageWithString(QStringLiteral("W"), QSizeF(64, 64)));
    ASSERT_EQ(text.size(), QSize(64, 64));
    // The shape of the letter depends on the installed fonts, so the test asks only for one
    // clearly visible pixel anywhere.
    bool inked = false;
    for (int y = 0; y < 64 && !inked; ++y)
        for (int x = 0; x < 64 && !inked; ++x)
            inked = qAlpha(text.pixel(x, y)) > 128;
    EXPECT_TRUE(inked);
    EXPECT_TRUE(VTLImageAdditions::imageWithString(QString(), QSizeF(10, 10)).isNull());
    EXPECT_FALSE(VTLImageAdditions::fontBookIcon().isNull());
}

TEST(ImageAdditionsTest, CentredAndTintedDrawing)
{
    VTLDrawableImage icon = solid(64, 64, Qt::black);
    QImage canvas(32, 48, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The painter lives in a block of its own so that it has finished with the canvas before
        // the pixels are read.
        QPainter p(&canvas);
        VTLImageAdditions::drawCenteredInRect(icon, p, QRectF(0, 0, 32, 48), true);
    }
    EXPECT_EQ(icon.size(), QSizeF(64, 64));
    // White corners show two things: the black icon was drawn in white, and it was not shrunk to
    // fit. At its own size, centred, it reaches from -16 to 48 across and from -8 to 56 down,
    // while a 32 x 32 copy would leave the top rows transparent.
    EXPECT_EQ(canvas.pixel(0, 0), qRgba(255, 255, 255, 255));
    EXPECT_EQ(canvas.pixel(31, 47), qRgba(255, 255, 255, 255));

    QImage shape(10, 10, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    shape.setPixel(5, 5, qRgba(0, 0, 0, 255));
    const QImage tinted = render(VTLImageAdditions::imageByDrawingTemplateWithTintColor(VTLDrawableImage::imageWithImage(shape), Qt::green));
    // The tint replaces the template's colour and keeps its alpha.
    EXPECT_EQ(tinted.pixel(5, 5), qRgba(0, 255, 0, 255));
    EXPECT_EQ(qAlpha(tinted.pixel(0, 0)), 0);

    QImage halves(100, 50, QImage::Format_RGB32);
    halves.fill(Qt::blue);
    QPainter(&halves).fillRect(0, 0, 50, 50, Qt::red);
    // The viewport is given in fractions of the image: x from 0.5 with a width of 0.5 is columns
    // 50 to 99 of 100, the blue half.
    const QImage right = VTLImageAdditions::extractImageFromStandardizedViewport(VTLDrawableImage::imageWithImage(halves),
                                                                                 QRectF(0.5, 0, 0.5, 1));
    ASSERT_EQ(right.size(), QSize(50, 50));
    EXPECT_TRUE(near(right.pixel(25, 25), qRgb(0, 0, 255), 3));
}
