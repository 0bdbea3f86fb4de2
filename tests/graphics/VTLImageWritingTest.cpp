// Writing: the import copy (size limit, JPEG or PNG), the export writer, the JPEG encoders'
// settings, and failures that leave nothing half written.
#include "VTLImageTestSupport.h"
#include "common/VTLTestSupport.h"

#include "graphics/VTLImageDefaults.h"
#include "graphics/VTLImageLoading.h"
#include "graphics/VTLImageProperties.h"
#include "graphics/VTLImageWriting.h"
#include "graphics/VTLJPEGCodec.h"

#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

using namespace VTLImageTest;

namespace {

// Each test gets its own temporary folder, deleted together with the fixture. The image defaults
// are set through a free function, outside the fixture, so TearDown puts an invalid QVariant back
// under the processing method key; otherwise the value set by WithoutAScalerNothingIsWritten could
// carry over into tests that run later.
class ImageWritingTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    void TearDown() override { VTLImageDefaultsSetValueForKey(kVTLImageProcessingMethodKey, QVariant()); }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(dir.filePath(name)); }
    // A failed save is recorded with EXPECT_TRUE because ASSERT_TRUE returns without a value and
    // so cannot be used in a function that returns a QUrl. The URL therefore comes back even after
    // a failure.
    QUrl saved(const QString& name, const QImage& image, const char* format)
    {
        EXPECT_TRUE(image.save(dir.filePath(name), format));
        return url(name);
    }
};

// `alpha` changes the pixel format, not the picture: alpha is 255 everywhere, so gradient(w, h,
// true) has an alpha channel yet is fully opaque. Tests that need transparency clear a pixel
// themselves. Colours wrap at 256: red falls from 255 to 0 between x = 255 and x = 256.
QImage gradient(int w, int h, bool alpha = false)
{
    QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba(x % 256, y % 256, 128, 255));
    return image;
}

} // namespace

// The tighter side sets the scale: 1024 / 3000 = 0.341 is below 768 / 2000 = 0.384, so the width
// becomes 1024 and the height 2000 * 1024 / 3000 = 682.7, rounded to 683.
TEST_F(ImageWritingTest, ImportCopyFitsTheLimitAndPicksTheType)
{
    const QUrl big = url("big.jpg");
    ASSERT_TRUE(VTLTest::writeFile(big.toLocalFile(), jpegData(gradient(3000, 2000), {}, 80)));
    // The test does not make the `copies` folder, so the import has to. The URL goes in by pointer
    // because the call may change the file name: `.jpeg` comes back as `.jpg`.
    QUrl target = url("copies/big-copy.jpeg");
    QVariantMap properties;
    VTLError error;
    EXPECT_EQ(VTLImageImportCopyAndConvertSourceImageFromURLWithSizeConstraint(big, QImage(), &target, &properties, 0.8,
                                                                               QSizeF(1024, 768), &error),
              QSizeF(1024, 683));
    EXPECT_EQ(QFileInfo(target.toLocalFile()).fileName(), QStringLiteral("big-copy.jpg"));
    EXPECT_EQ(VTLImageGetImageUTIForURL(target), kVTLImageTypeJPEG);
    EXPECT_EQ(QImageReader(target.toLocalFile()).size(), QSize(1024, 683));
    EXPECT_FALSE(properties.value(kVTLImageImportingPropertyImageHasTransparencyKey).toBool());

    const QUrl small = url("small.jpg");
    ASSERT_TRUE(VTLTest::writeFile(small.toLocalFile(), jpegData(gradient(800, 600))));
    // 800 by 600 already lies within the limit and must not be enlarged. The ending `.JPG` is
    // accepted for a JPEG and keeps its case, unlike `.jpeg` above.
    QUrl keep = url("small-copy.JPG");
    EXPECT_EQ(VTLImageImportCopyAndConvertSourceImageFromURLWithSizeConstraint(small, QImage(), &keep, nullptr, 0.8,
                                                                               QSizeF(1024, 768)),
              QSizeF(800, 600));
    EXPECT_EQ(QFileInfo(keep.toLocalFile()).fileName(), QStringLiteral("small-copy.JPG"));

    // PNG stays PNG even when opaque; an opaque GIF becomes JPEG; a TIFF with alpha by its pixels.
    QImage transparent = gradient(64, 48, true);
    // One clear pixel is enough for the picture to count as transparent.
    transparent.setPixel(3, 3, qRgba(0, 0, 0, 0));
    // Each target name starts with the wrong extension, so the name found afterwards shows that
    // the type was chosen from the source and written back into the URL.
    struct Case
    {
        QUrl source;
        QString target;
        QString expected;
        bool transparency;
        QSizeF size;
    };
    // Qt writes no GIF: a one-pixel opaque GIF by hand.
    const QUrl gif = url("opaque.gif");
    // The length is given explicitly because a QByteArray built from the bare literal would end at
    // the first zero byte.
    ASSERT_TRUE(VTLTest::writeFile(gif.toLocalFile(), QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                                                                 ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;", 35)));
    const QList<Case> cases{
        {saved("clear.png", transparent, "PNG"), "a.jpg", "a.png", true, QSizeF(64, 48)},
        {saved("opaque.png", gradient(64, 48), "PNG"), "b.jpg", "b.png", false, QSizeF(64, 48)},
        {gif, "c.png", "c.jpg", false, QSizeF(1, 1)},
        {saved("clear.tiff", transparent, "TIFF"), "d.jpg", "d.png", true, QSizeF(64, 48)},
        {saved("opaque-alpha.tiff", gradient(64, 48, true), "TIFF"), "e.png", "e.jpg", false, QSizeF(64, 48)},
    };
    for (const Case& c : cases) {
        // Each case needs its own URL and map, since the call rewrites the target. This variant
        // takes no size limit, so the returned size is that of the source.
        QUrl t = url(c.target);
        QVariantMap p;
        EXPECT_EQ(VTLImageImportCopyAndConvertSourceImageFromURL(c.source, QImage(), &t, &p, 0.9), c.size)
            << c.target.toStdString();
        EXPECT_EQ(QFileInfo(t.toLocalFile()).fileName(), c.expected);
        EXPECT_EQ(p.value(kVTLImageImportingPropertyImageHasTransparencyKey).toBool(), c.transparency) << c.target.toStdString();
        EXPECT_TRUE(QFileInfo::exists(t.toLocalFile()));
    }
}

// Imports 2400 by 1800 PNGs under a 600 by 600 limit, a factor of 0.25, and takes Qt's smooth
// scaling of the full picture in memory as the reference.
TEST_F(ImageWritingTest, ALargePNGDecodedReducedMatchesTheFullDecoding)
{
    // Smooth pictures, so the two resamplers may differ by rounding only: opaque RGB, translucent
    // colour (a premultiplication fault darkens it) and 16-bit grey.
    QImage opaque(2400, 1800, QImage::Format_RGB32), translucent(2400, 1800, QImage::Format_ARGB32),
        grey(2400, 1800, QImage::Format_Grayscale16);
    // The factors keep values in range: x * 255 / 2400 ends at 254, and x * 27 ends at 2399 * 27 =
    // 64773, below the 16-bit limit of 65535. Alpha runs from 0 in the top rows to 254 at the
    // bottom.
    for (int y = 0; y < 1800; ++y)
        for (int x = 0; x < 2400; ++x) {
            opaque.setPixel(x, y, qRgb(x * 255 / 2400, y * 255 / 1800, 90));
            translucent.setPixel(x, y, qRgba(200, 40, 120, y * 255 / 1800));
            grey.setPixelColor(x, y, QColor::fromRgba64(QRgba64::fromRgba64(quint16(x * 27), quint16(x * 27), quint16(x * 27), 65535)));
        }
    for (const auto& [name, picture] : {std::pair{"opaque.png", opaque}, {"translucent.png", translucent}, {"grey.png", grey}}) {
        const QUrl source = saved(QString::fromLatin1(name), picture, "PNG");
        // Checked first, because the comparison below is meant for sources that this function
        // accepts for the given size.
        ASSERT_TRUE(VTLImageImportCopyDecodesWithinSize(source, QSizeF(600, 600))) << name;
        QUrl target = url(QStringLiteral("reduced-") + QString::fromLatin1(name));
        QVariantMap properties;
        ASSERT_EQ(VTLImageImportCopyAndConvertSourceImageFromURLWithSizeConstraint(source, QImage(), &target, &properties, 0.8,
                                                                                   QSizeF(600, 600)),
                  QSizeF(600, 450))
            << name;
        // hasAlphaChannel() can stand for transparency here because the one picture with an alpha
        // channel really has translucent pixels. It would not do for gradient(w, h, true).
        EXPECT_EQ(properties.value(kVTLImageImportingPropertyImageHasTransparencyKey).toBool(), picture.hasAlphaChannel()) << name;
        const QImage written = QImage(target.toLocalFile()).convertToFormat(QImage::Format_ARGB32);
        // Smooth scaling may hand back a premultiplied image, so the result is converted again;
        // both sides then give plain ARGB values from pixel().
        const QImage expected = picture.convertToFormat(QImage::Format_ARGB32)
                                    .scaled(600, 450, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(written.size(), expected.size()) << name;
        // Compared premultiplied: the colour of a nearly clear pixel is not measurable in 8 bits.
        int worst = 0;
        // Two pixels along each border are skipped, since resamplers may treat the edge of a
        // picture differently.
        for (int y = 2; y < 448; ++y)
            for (int x = 2; x < 598; ++x) {
                const QRgb a = qPremultiply(written.pixel(x, y)), b = qPremultiply(expected.pixel(x, y));
                worst = std::max({worst, std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        // The limit applies to the worst single channel of the compared pixels, not to an average,
        // so one badly wrong pixel fails the test.
        EXPECT_LE(worst, 3) << name;
    }
}

// Orientation 6 is a quarter turn, so 4000 by 3000 is shown as 3000 by 4000. The limit applies to
// the turned picture: 768 / 4000 = 0.192 and 3000 * 0.192 = 576. Fitting before turning would have
// given 1024 by 768.
TEST_F(ImageWritingTest, ImportCopyKeepsTheExifOrientation)
{
    const QUrl turned = url("turned.jpg");
    ASSERT_TRUE(VTLTest::writeFile(turned.toLocalFile(),
                                   jpegData(gradient(4000, 3000), {{JPEG_APP0 + 1, exifPayload(6, true)}}, 70)));
    QUrl target = url("turned-copy.jpg");
    EXPECT_EQ(VTLImageImportCopyAndConvertSourceImageFromURLWithSizeConstraint(turned, QImage(), &target, nullptr, 0.8,
                                                                               QSizeF(1024, 768)),
              QSizeF(576, 768));
}

// The 200 by 100 source exceeds the 100 by 100 limit, so a copy needs scaling. Failure is reported
// as a size of 0 by 0, which differs from a default QSizeF (-1 by -1), together with a filled
// error.
TEST_F(ImageWritingTest, WithoutAScalerNothingIsWritten)
{
    VTLImageDefaultsSetValueForKey(kVTLImageProcessingMethodKey, 2);
    const QUrl source = saved("src.png", gradient(200, 100), "PNG");
    QUrl target = url("none.png");
    VTLError error;
    EXPECT_EQ(VTLImageImportCopyAndConvertSourceImageFromURLWithSizeConstraint(source, QImage(), &target, nullptr, 1,
                                                                               QSizeF(100, 100), &error),
              QSizeF(0, 0));
    EXPECT_FALSE(error.isNull());
    EXPECT_FALSE(QFileInfo::exists(target.toLocalFile()));
}

TEST_F(ImageWritingTest, ExportWriterForcesJPEGAndFixesTheExtension)
{
    QUrl target = url("export/picture.png");
    // The folder is made beforehand; the plain writer, VTLImageWriteCGImageToFile, fails when the
    // folder does not exist, as FailedWritesReportAndKeepThePreviousFile shows.
    QDir().mkpath(dir.filePath("export"));
    // The requested type is PNG and the image has an alpha channel, yet the force key wins over
    // both and the target URL is changed to match.
    EXPECT_TRUE(VTLImageWriteCGImageToFileWithExportOptimizations(gradient(64, 64, true), kVTLImageTypePNG,
                                                                  {{kVTLImageWritingOptionForceJPEGOutputKey, true}}, &target,
                                                                  nullptr));
    EXPECT_EQ(QFileInfo(target.toLocalFile()).fileName(), QStringLiteral("picture.jpg"));
    EXPECT_EQ(VTLImageGetImageUTIForURL(target), kVTLImageTypeJPEG);
    int q = 0;
    bool progressive = false;
    ASSERT_TRUE(jpegTableInfo(target.toLocalFile(), &q, &progressive));
    EXPECT_EQ(q, 1);  // no quality keys: quality 0, the finest tables
    EXPECT_TRUE(progressive);

    // JPEG-if-opaque keeps PNG for an image with transparent pixels.
    QImage clear = gradient(8, 8, true);
    // The value 0 is black with alpha 0, so this single pixel makes the image non-opaque.
    clear.setPixel(0, 0, 0);
    QUrl png = url("export/clear.png");
    EXPECT_TRUE(VTLImageWriteCGImageToFileWithExportOptimizations(clear, kVTLImageTypePNG,
                                                                  {{kVTLImageWritingOptionUseJPEGIfOpaqueKey, true}}, &png,
                                                                  nullptr));
    EXPECT_EQ(QFileInfo(png.toLocalFile()).fileName(), QStringLiteral("clear.png"));
}

// 0.857 tells the two encoders apart: the first rounds 85.7 to 86, the second cuts it to 85. They
// also scale the tables differently and differ in progressive output.
TEST_F(ImageWritingTest, EncodersRoundOrTruncateQualityAndRefuseOtherImages)
{
    const QImage image = gradient(32, 32);
    const QString a = dir.filePath("turbo.jpg"), b = dir.filePath("baseline.jpg");
    ASSERT_TRUE(VTLImageLibJpegTurboWriteCGImageToFile(image, {}, QUrl::fromLocalFile(a), nullptr, 0.857));
    ASSERT_TRUE(VTLImageIPPUICJPEGWriteCGImageToFile(image, {}, QUrl::fromLocalFile(b), nullptr, 0.857));
    int qa = 0, qb = 0;
    // The flags start opposite to the expected values, so the checks below cannot pass unless
    // jpegTableInfo really sets them.
    bool pa = false, pb = true;
    ASSERT_TRUE(jpegTableInfo(a, &qa, &pa));
    ASSERT_TRUE(jpegTableInfo(b, &qb, &pb));
    // 16 is the first entry of the standard luminance table. The linear scale gives (1376 + 50) /
    // 100 = 14; the usual curve turns quality 85 into 200 - 2 * 85 = 30 per cent, hence (480 + 50)
    // / 100 = 5.
    EXPECT_EQ(qa, (16 * 86 + 50) / 100);  // tables scaled linearly to 86 per cent
    EXPECT_EQ(qb, (16 * 30 + 50) / 100);  // quality 85 on the usual curve
    EXPECT_TRUE(pa);
    EXPECT_FALSE(pb);

    const QString untouched = dir.filePath("untouched.jpg");
    // Both encoders must refuse 8-bit grey and 16-bit-per-channel images before a file appears at
    // the path.
    for (const QImage& other : {image.convertToFormat(QImage::Format_Grayscale8), image.convertToFormat(QImage::Format_RGBA64)}) {
        EXPECT_FALSE(VTLImageLibJpegTurboWriteCGImageToFile(other, {}, QUrl::fromLocalFile(untouched), nullptr, 0.8));
        EXPECT_FALSE(VTLImageIPPUICJPEGWriteCGImageToFile(other, {}, QUrl::fromLocalFile(untouched), nullptr, 0.8));
        EXPECT_FALSE(QFileInfo::exists(untouched));
        // Qt's writer takes over.
        EXPECT_TRUE(VTLImageWriteCGImageToFile(other, kVTLImageTypeJPEG, {}, QUrl::fromLocalFile(untouched), nullptr, 0.8));
        EXPECT_TRUE(QFileInfo::exists(untouched));
        // Removed so that the next format again starts without a file, as the existence check
        // above requires.
        QFile::remove(untouched);
    }
}

// Each failing call gets its own VTLError, so an error left by an earlier call cannot satisfy a
// later check.
TEST_F(ImageWritingTest, FailedWritesReportAndKeepThePreviousFile)
{
    const QImage image = gradient(16, 16);
    VTLError error;
    EXPECT_FALSE(VTLImageWriteCGImageToFile(image, kVTLImageTypePNG, {}, url("missing/folder/x.png"), &error, 1));
    EXPECT_FALSE(error.isNull());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));

    const QUrl good = url("good.png");
    ASSERT_TRUE(VTLImageWriteCGImageToFile(image, kVTLImageTypePNG, {}, good, nullptr, 1));
    // The size serves as the mark that the refused write has not replaced or cut the existing
    // file.
    const qint64 size = QFileInfo(good.toLocalFile()).size();
    VTLError typeError;
    EXPECT_FALSE(VTLImageWriteCGImageToFile(image, QStringLiteral("public.nonsense"), {}, good, &typeError, 1));
    EXPECT_FALSE(typeError.isNull());
    EXPECT_EQ(QFileInfo(good.toLocalFile()).size(), size);
    // Looks for leftovers with `.vtl-` in their names. QDir::Hidden is needed because names
    // beginning with a dot are otherwise not listed on Unix systems.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".vtl-").size(), 0);
    VTLError nullError;
    EXPECT_FALSE(VTLImageWriteCGImageToFile(QImage(), kVTLImageTypePNG, {}, good, &nullError, 1));
    EXPECT_FALSE(nullError.isNull());
}

// The alpha channel decides here, not the pixels: c.tiff is fully opaque and is still refused,
// while the import copy turns such a TIFF into a JPEG. A PNG is refused even without an alpha
// channel.
TEST_F(ImageWritingTest, SafeJPEGConversionByType)
{
    EXPECT_TRUE(VTLImageOriginalImageAtURLCanSafelyBeConvertedToOptimizedJPEG(saved("a.jpg", gradient(8, 8), "JPEG")));
    EXPECT_TRUE(VTLImageOriginalImageAtURLCanSafelyBeConvertedToOptimizedJPEG(saved("b.tiff", gradient(8, 8), "TIFF")));
    EXPECT_FALSE(VTLImageOriginalImageAtURLCanSafelyBeConvertedToOptimizedJPEG(saved("c.tiff", gradient(8, 8, true), "TIFF")));
    EXPECT_FALSE(VTLImageOriginalImageAtURLCanSafelyBeConvertedToOptimizedJPEG(saved("d.png", gradient(8, 8), "PNG")));
}
