// Decoding side of the image pipeline: pixel buffers and colour spaces, ICC and Exif readers, the
// JPEG decoders and the decoder chain.
#include "VTLImageTestSupport.h"
#include "common/VTLTestSupport.h"

#include "graphics/VTLExifOrientation.h"
#include "graphics/VTLICCProfile.h"
#include "graphics/VTLImageColorSpace.h"
#include "graphics/VTLImageLoading.h"
#include "graphics/VTLImagePixelBuffer.h"
#include "graphics/VTLImageProperties.h"
#include "graphics/VTLJPEGCodec.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace VTLImageTest;

namespace {

// Gives each test a temporary folder that disappears with the fixture, so tests can reuse file
// names without meeting each other's files. Within one test a repeated name overwrites the earlier
// file, which is why the loops below number theirs.
class ImageDecodingTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QUrl file(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a URL.
        EXPECT_TRUE(VTLTest::writeFile(path, bytes));
        return QUrl::fromLocalFile(path);
    }
};

// A 3 x 2 grid of 16-pixel blocks, each its own colour: turns show which block went where.
QImage blockImage()
{
    static const QRgb colours[6] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                    qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(255, 0, 255)};
    QImage image(48, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            image.setPixel(x, y, colours[(y / 16) * 3 + x / 16]);
    return image;
}

} // namespace

TEST(ImagePixelBufferTest, OptimalRowBytesAvoidPowersOfTwo)
{
    // Narrow images, even of width 0, share a minimum of 48 bytes.
    for (uint64_t w = 0; w <= 8; ++w)
        EXPECT_EQ(VTLImageOptimalRowBytesForImageWidth(w, 4), 48u) << w;
    EXPECT_EQ(VTLImageOptimalRowBytesForImageWidth(100, 4), 400u);
    // 300 bytes are rounded up to the next multiple of 16.
    EXPECT_EQ(VTLImageOptimalRowBytesForImageWidth(100, 3), 304u);
    // 256 * 4 = 1024 is a multiple of 16 but also a power of two, so one more step of 16 is added.
    EXPECT_EQ(VTLImageOptimalRowBytesForImageWidth(256, 4), 1040u);
}

TEST(ImagePixelBufferTest, ReadsMatchingImagesInPlaceAndConvertsOthers)
{
    QImage argb(5, 3, QImage::Format_ARGB32_Premultiplied);
    argb.fill(qRgba(10, 20, 30, 255));
    argb.setColorSpace(VTLImageSharedSRGBColorSpace());
    VTLImagePixelBufferRef same = VTLImageGetARGBPixelBuffer(argb);
    ASSERT_TRUE(same);
    // The same address proves that no pixels were copied. constBits() matters here: bits() would
    // detach a shared image and return another address.
    EXPECT_EQ(same->ptr(), argb.constBits());

    QImage rgb(5, 3, QImage::Format_RGB888);
    rgb.fill(QColor(10, 20, 30));
    VTLImagePixelBufferRef converted = VTLImageGetARGBPixelBuffer(rgb);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->width(), 5u);
    // A converted row is packed: 5 pixels of 4 bytes, without the minimum of 48 that the optimal
    // row size has.
    EXPECT_EQ(converted->stride(), 20u);
    // Read as one 32-bit number, the pixel is alpha FF, then 10, 20 and 30 as 0A, 14 and 1E.
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(converted->ptr()), 0xFF0A141Eu);

    // An Adobe RGB image is redrawn in sRGB; an sRGB one is handed back as it is.
    QImage adobe = argb.copy();
    adobe.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    adobe.fill(qRgb(0, 200, 0));
    // Equal cache keys mean that both images share the same data, a stronger test than equal
    // pixels.
    EXPECT_EQ(VTLImageImageCopyInSRGBIfNeeded(argb).cacheKey(), argb.cacheKey());
    const QImage inSRGB = VTLImageImageCopyInSRGBIfNeeded(adobe);
    EXPECT_EQ(inSRGB.colorSpace(), VTLImageSharedSRGBColorSpace());
    EXPECT_GT(qGreen(inSRGB.pixel(0, 0)), 200);  // Adobe RGB's green is beyond sRGB's
    // An unknown colour space name gives a null image, not the unchanged original.
    EXPECT_TRUE(VTLImageImageCopyInColorspaceWithNameIfNeeded(argb, QStringLiteral("nonsense")).isNull());
}

TEST(ImageICCTest, HeaderIntentsMapToRenderingIntents)
{
    // The profile header counts perceptual, relative, saturation, absolute from 0, while the
    // result has its own order in which perceptual is 3 and absolute 1. A value outside the four,
    // like 7, gives 0, as does data too short for a header.
    const QList<QPair<uint32_t, int>> cases{{0, 3}, {1, 2}, {2, 4}, {3, 1}, {7, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(VTLImageICCRenderingIntentFromICCProfileData(iccProfile(c.first)), c.second) << c.first;
    EXPECT_EQ(VTLImageICCRenderingIntentFromICCProfileData(QByteArray("short")), 0);
}

TEST(ImageICCTest, JoinsAPP2PiecesBySequenceNumber)
{
    const QByteArray profile = iccProfile(0, 3000);
    auto payloads = [](const QList<Marker>& markers) {
        QList<QByteArray> list;
        for (const Marker& m : markers)
            list.append(m.second);
        return list;
    };
    // Adding 1 after the division keeps the number of pieces at three: 3000 bytes give pieces of
    // 1001, 1001 and 998, where 1000 would leave no room for a remainder in other sizes.
    const int piece = profile.size() / 3 + 1;
    // The pieces arrive as 1, 3, 2 and must be joined by their number, not in file order.
    EXPECT_EQ(VTLImageICCProfileFromAPP2Segments(payloads(iccMarkers(profile, piece, {1, 3, 2}))), profile);
    // A gap or a number that occurs twice gives no profile at all, rather than one with bytes
    // missing or repeated.
    EXPECT_TRUE(VTLImageICCProfileFromAPP2Segments(payloads(iccMarkers(profile, piece, {1, 3}))).isEmpty());
    EXPECT_TRUE(VTLImageICCProfileFromAPP2Segments(payloads(iccMarkers(profile, piece, {1, 2, 2, 3}))).isEmpty());
}

TEST_F(ImageDecodingTest, FindsProfilesInJPEGSegmentsAndPlainFiles)
{
    // 100000 bytes in pieces of 65490 and 34510, and in the library's own larger pieces.
    const QByteArray big = iccProfile(1, 100000);
    ASSERT_GT(big.size(), 100000 - 1);
    const QByteArray profile = big.left(100000);
    QByteArray patched = big;
    // Starts at a value that no intent has, so a call that does not set it is noticed.
    int intent = -1;
    const QUrl split = file("split.jpg", jpegData(blockImage(), iccMarkers(big, 65490)));
    EXPECT_EQ(VTLImageICCProfileDataFromImageURL(split, &intent), big);
    // Intent 1 in the header is reported as 2, relative.
    EXPECT_EQ(intent, 2);
    // 65519 is the most one segment can carry: its 16-bit length allows 65535 bytes, of which 2
    // are the length itself and 14 the identifier and the piece numbers.
    const QUrl wide = file("wide.jpg", jpegData(blockImage(), iccMarkers(big, 65519)));
    EXPECT_EQ(VTLImageICCProfileDataFromImageURL(wide), big);

    // A TIFF-like file with the profile starting at byte 800 (its signature lies in the block at 508).
    const QByteArray small = iccProfile(0);
    // The signature stands 36 bytes into a profile, here at 836. The search has to step back from
    // it to the start, and to stop at the size the header gives so that the trailing bytes are
    // left out.
    const QUrl plain = file("plain.tif", QByteArray(800, 'x') + small + QByteArray(100, 'y'));
    EXPECT_EQ(VTLImageICCProfileDataFromImageURL(plain, &intent), small);
    EXPECT_EQ(intent, 3);
    // A header whose size runs past the end of the file is refused.
    QByteArray damaged = small;
    // The size is stored with its high byte first, so this makes it claim more than two billion
    // bytes.
    damaged[0] = char(0x7F);
    EXPECT_TRUE(VTLImageICCProfileDataFromImageURL(file("damaged.tif", QByteArray(10, 'x') + damaged)).isEmpty());
}

TEST_F(ImageDecodingTest, ScansExifOrientation)
{
    const QByteArray be6 = exifPayload(6, true), le6 = exifPayload(6, false);
    auto app1 = [](const QByteArray& payload) {
        // The length of a JPEG segment counts its own two bytes but not the marker.
        const int length = payload.size() + 2;
        return QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + payload;
    };
    // "Exif" at offset 510 lies in the overlap of the first two blocks.
    QByteArray straddling = QByteArray(508, 'a') + app1(be6) + QByteArray(600, 'b');
    ASSERT_EQ(straddling.indexOf("Exif"), 512);
    // 506 bytes and the four of marker and length put the text at 510, so the first block of 512
    // bytes ends in the middle of it.
    QByteArray straddling510 = QByteArray(506, 'a') + app1(be6) + QByteArray(600, 'b');
    ASSERT_EQ(straddling510.indexOf("Exif"), 510);
    // Orientation 9 is outside the range of 1 to 8 and counts as none. In the case with "Exif!!"
    // the first match decides: the valid segment behind it is not used.
    const QList<QPair<QByteArray, unsigned>> cases{
        {QByteArray(100, 'a') + app1(be6) + QByteArray(600, 'b'), 6},
        {QByteArray(100, 'a') + app1(le6) + QByteArray(600, 'b'), 6},
        {QByteArray(100, 'a') + app1(exifPayload(9, true)) + QByteArray(600, 'b'), 0},
        {straddling510, 6},
        {QByteArray(100, 'a') + "Exif!!" + app1(be6) + QByteArray(600, 'b'), 0},
        {app1(be6), 6},  // shorter than one block: still scanned
    };
    // Goes on through both loops, so no file name is used twice.
    int n = 0;
    for (const auto& c : cases)
        EXPECT_EQ(VTLImageExifOrientationForImageAtURLByScanningFile(file(QString("exif%1").arg(n++), c.first)), c.second)
            << n;

    // The reading stops where each format says the metadata ends: a JPEG's image data, a PNG's
    // first image chunk, the first 64 KB of a file of another format.
    const QByteArray jpeg = jpegData(blockImage());
    // The last two bytes are the end marker, so a segment inserted here follows the compressed
    // data.
    const int eoi = jpeg.size() - 2;  // after the image data
    auto pngChunk = [](const QByteArray& type, const QByteArray& data) {
        QByteArray chunk(4, '\0');
        qToBigEndian(uint32_t(data.size()), chunk.data());
        // The four zero bytes stand in the place of the checksum; the expected 6 below shows that
        // the scan does not depend on a correct one.
        return chunk + type + data + QByteArray(4, '\0');
    };
    const QByteArray png = QByteArray("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", QByteArray(13, '\0'));
    // The same segment is placed before and after each limit. mid(6) drops the "Exif" identifier
    // with its two zero bytes, which a PNG chunk does not carry. For other formats 60000 lies
    // inside the 65536 bytes read and 70000 beyond them.
    const QList<QPair<QByteArray, unsigned>> structured{
        {jpeg.left(2) + app1(be6) + jpeg.mid(2), 6},
        {jpeg.left(eoi) + app1(be6) + jpeg.mid(eoi), 0},
        {png + pngChunk("eXIf", be6.mid(6)) + pngChunk("IDAT", "x") + pngChunk("IEND", ""), 6},
        {png + pngChunk("IDAT", "x") + pngChunk("eXIf", be6.mid(6)) + pngChunk("IEND", ""), 0},
        {QByteArray(60000, 'a') + app1(be6), 6},
        {QByteArray(70000, 'a') + app1(be6), 0},
    };
    for (const auto& c : structured)
        EXPECT_EQ(VTLImageExifOrientationForImageAtURLByScanningFile(file(QString("exif%1").arg(n++), c.first)), c.second)
            << n;
}

TEST_F(ImageDecodingTest, AdobeCMYKJPEGDecodesWithItsInksInverted)
{
    // Stored Adobe bytes are inverted inks: 0 is full ink.
    const QList<QPair<QByteArray, QRgb>> patches{
        {QByteArray("\x00\xFF\xFF\xFF", 4), qRgb(0, 255, 255)},    // cyan
        {QByteArray("\xFF\x00\xFF\xFF", 4), qRgb(255, 0, 255)},    // magenta
        {QByteArray("\xFF\xFF\x00\xFF", 4), qRgb(255, 255, 0)},    // yellow
        {QByteArray("\xFF\xFF\xFF\x00", 4), qRgb(0, 0, 0)},        // black
        {QByteArray("\xFF\xFF\xFF\xFF", 4), qRgb(255, 255, 255)},  // no ink
    };
    // Each ink fills a patch 16 pixels wide, a multiple of the JPEG block size, so neighbouring
    // patches do not bleed into each other.
    auto stored = [&](int x, int) { return patches[x / 16].first; };
    const QUrl ycck = file("ycck.jpg", cmykJPEGData(16 * patches.size(), 16, stored, true));
    const QUrl cmyk = file("cmyk.jpg", cmykJPEGData(16 * patches.size(), 16, stored, false));
    // The fast decoder takes YCCK but not plain CMYK; the general one takes both.
    EXPECT_TRUE(VTLImageIPPUICJPEGLoadCGImageFromURL(cmyk).isNull());
    // Both encodings and all decoders that accept them must agree, the last entry being the
    // decoder chain as a whole.
    const QList<QImage> decoded{VTLImageIPPUICJPEGLoadCGImageFromURL(ycck), VTLImageLibJpegTurboLoadCGImageFromURL(ycck),
                                VTLImageLibJpegTurboLoadCGImageFromURL(cmyk), VTLImageLoadCGImageFromURL(cmyk)};
    for (const QImage& image : decoded) {
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(VTLImageGetRenderingIntent(image), kVTLImageRenderingIntentPerceptual);
        // Sampled in the middle of each patch, 8, 24, 40 and so on; the tolerance of 6 allows for
        // lossy compression and the conversion from YCCK.
        for (int i = 0; i < patches.size(); ++i)
            EXPECT_TRUE(near(image.pixel(i * 16 + 8, 8), patches[i].second, 6)) << i << " " << std::hex << image.pixel(i * 16 + 8, 8);
    }
}

TEST_F(ImageDecodingTest, JPEGColourSpaceAndIntentFollowProfileAndExif)
{
    const QImage withProfile = VTLImageLibJpegTurboLoadCGImageFromURL(
        file("profile.jpg", jpegData(blockImage(), iccMarkers(iccProfile(0), 60000))));
    ASSERT_FALSE(withProfile.isNull());
    EXPECT_EQ(withProfile.colorSpace(), VTLImageSharedSRGBColorSpace());
    // Intent 0 of the profile, perceptual, comes back as 3.
    EXPECT_EQ(VTLImageGetRenderingIntent(withProfile), 3);

    const QImage exifSRGB = VTLImageIPPUICJPEGLoadCGImageFromURL(
        file("exif1.jpg", jpegData(blockImage(), {{JPEG_APP0 + 1, exifPayload(1, true, 1)}})));
    // An Exif block that declares sRGB leads to intent 0, whereas the plain file below, with
    // neither profile nor Exif, gets 3.
    EXPECT_EQ(VTLImageGetRenderingIntent(exifSRGB), 0);
    const QImage plain = VTLImageIPPUICJPEGLoadCGImageFromURL(file("plain.jpg", jpegData(blockImage())));
    EXPECT_EQ(VTLImageGetRenderingIntent(plain), 3);
    EXPECT_EQ(plain.colorSpace(), VTLImageSharedSRGBColorSpace());
    EXPECT_TRUE(VTLImageIsOpaqueCGImage(plain));
}

TEST_F(ImageDecodingTest, TruncatedJPEGFallsThroughToQtReader)
{
    // Noise compresses badly, so the file consists mostly of image data and a cut at two thirds
    // falls inside it, well behind the headers and profile pieces.
    QImage noise(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            noise.setPixel(x, y, qRgb((x * 7) % 256, (y * 13) % 256, (x * y) % 256));
    // With profile pieces: the decoders leave a damaged file without leaking them (the library
    // jumps out of its calls; leaks show under the sanitizers of the fuzz build).
    const QByteArray whole = jpegData(noise, iccMarkers(iccProfile(0, 3000), 1000));
    const QUrl url = file("truncated.jpg", whole.left(whole.size() * 2 / 3));
    // Both JPEG decoders refuse the damaged file completely, which is what lets the chain go on to
    // the reader that accepts it.
    EXPECT_TRUE(VTLImageIPPUICJPEGLoadCGImageFromURL(url).isNull());
    EXPECT_TRUE(VTLImageLibJpegTurboLoadCGImageFromURL(url).isNull());
    const QImage image = VTLImageLoadCGImageFromURL(url);
    ASSERT_FALSE(image.isNull());
    // The size comes from the intact header, so the image has its full dimensions although part of
    // its data is missing.
    EXPECT_EQ(image.size(), QSize(256, 256));
}

TEST_F(ImageDecodingTest, TypesComeFromContent)
{
    QImage png(4, 4, QImage::Format_ARGB32);
    png.fill(Qt::transparent);
    QByteArray pngBytes;
    QBuffer b(&pngBytes);
    b.open(QIODevice::WriteOnly);
    png.save(&b, "PNG");
    const QUrl disguised = file("really-png.jpg", pngBytes);
    EXPECT_EQ(VTLImageGetImageUTIForURL(disguised), kVTLImageTypePNG);
    EXPECT_FALSE(VTLImageLoadCGImageFromURL(disguised).isNull());
    EXPECT_EQ(VTLImageGetImageUTIForURL(file("a.jpeg", jpegData(blockImage()))), kVTLImageTypeJPEG);
    // A missing file has no type, even though its name ends in ".png".
    EXPECT_TRUE(VTLImageGetImageUTIForURL(QUrl::fromLocalFile(dir.filePath("missing.png"))).isEmpty());

    // Here the name alone decides, since the files under /x/ need not exist. The comparison is
    // case-sensitive: "png" can have transparency, "PNG" cannot.
    const QList<QPair<QString, bool>> transparency{{"a.png", true}, {"a.PNG", false}, {"b.pdf", true},
                                                   {"c.eps", true}, {"d.jpg", false}, {"e.tiff", false}};
    for (const auto& c : transparency)
        EXPECT_EQ(VTLImageImageAtURLCanHaveTransparency(QUrl::fromLocalFile("/x/" + c.first)), c.second) << c.first.toStdString();
    EXPECT_EQ(VTLImageCGImageTypeFromNSBitmapImageFileType(3), kVTLImageTypeJPEG);
    // A number without a matching type falls back to the general image type.
    EXPECT_EQ(VTLImageCGImageTypeFromNSBitmapImageFileType(9), kVTLImageTypeImage);
}

TEST_F(ImageDecodingTest, ExifOrientationsTurnImagesUpright)
{
    const QImage stored = blockImage();
    const int W = stored.width(), H = stored.height();
    // Where each upright pixel comes from, by the Exif definitions.
    auto source = [&](unsigned o, int x, int y) -> QPoint {
        // For orientation 6 the upright pixel (8, 8) comes from (8, 32 - 1 - 8) = (8, 23), which
        // lies in the second row of blocks: the yellow one.
        switch (o) {
        case 2: return {W - 1 - x, y};
        case 3: return {W - 1 - x, H - 1 - y};
        case 4: return {x, H - 1 - y};
        case 5: return {y, x};
        case 6: return {y, H - 1 - x};
        case 7: return {W - 1 - y, H - 1 - x};
        case 8: return {W - 1 - y, x};
        default: return {x, y};
        }
    };
    for (unsigned o = 1; o <= 8; ++o) {
        // Odd orientations are written in big-endian order and even ones in little-endian, so both
        // byte orders pass through the whole path.
        const QUrl url = file(QString("o%1.jpg").arg(o), jpegData(stored, {{JPEG_APP0 + 1, exifPayload(int(o), o % 2)}}));
        EXPECT_EQ(VTLImageExifOrientationForImageAtURL(url), o);
        // This loader returns the pixels as stored; only the one for external files below applies
        // the orientation.
        EXPECT_EQ(VTLImageLoadCGImageFromURL(url).size(), stored.size()) << o;
        const QImage upright = VTLImageLoadCGImageFromExternalURL(url);
        // Orientations 5 to 8 swap width and height, making 32 x 48 out of 48 x 32.
        ASSERT_EQ(upright.size(), o >= 5 ? stored.size().transposed() : stored.size()) << o;
        // Only block centres are compared, 8, 24 and 40, away from edges blurred by compression.
        // The wide tolerance is enough because any two block colours differ by 255 in at least one
        // channel.
        for (int y = 8; y < upright.height(); y += 16)
            for (int x = 8; x < upright.width(); x += 16) {
                const QPoint s = source(o, x, y);
                EXPECT_TRUE(near(upright.pixel(x, y), stored.pixel(s), 40)) << "orientation " << o << " at " << x << "," << y;
            }
    }
    // Any other value gives a copy.
    for (unsigned o : {0u, 1u, 9u})
        EXPECT_EQ(VTLImageCreateByApplyingExifTag(stored, o), stored);
}

TEST(ImageOpacityTest, AlphaDecidesOpacity)
{
    QImage noAlpha(3, 3, QImage::Format_RGB32);
    noAlpha.fill(Qt::red);
    QImage premultipliedLast(3, 3, QImage::Format_RGBA8888_Premultiplied);
    premultipliedLast.fill(QColor(0, 0, 255, 255));
    QImage oneTranslucent(3, 3, QImage::Format_ARGB32);
    oneTranslucent.fill(QColor(0, 255, 0, 255));
    // One pixel a single step below full alpha, and the last one at that, so a check that stops
    // early would miss it.
    oneTranslucent.setPixel(2, 2, qRgba(0, 255, 0, 254));
    // A null image counts as not opaque.
    EXPECT_FALSE(VTLImageIsOpaqueCGImage(QImage()));
    EXPECT_TRUE(VTLImageIsOpaqueCGImage(noAlpha));
    // An alpha channel alone does not make an image translucent; its values decide.
    EXPECT_TRUE(VTLImageIsOpaqueCGImage(premultipliedLast));
    EXPECT_FALSE(VTLImageIsOpaqueCGImage(oneTranslucent));
}

TEST_F(ImageDecodingTest, DocumentsAreDrawn)
{
    const QString pdfPath = dir.filePath("doc.pdf");
    writePDF(pdfPath, QSizeF(200, 100), [](QPainter& p) { p.fillRect(QRectF(100, 0, 100, 100), Qt::blue); });
    const QUrl pdf = QUrl::fromLocalFile(pdfPath);
    EXPECT_TRUE(VTLImageImageAtURLIsMultiRepresentationImage(pdf));
    const QSizeF size = VTLImageSizeOfImageAtURL(pdf);
    EXPECT_NEAR(size.width(), 200, 1);
    EXPECT_NEAR(size.height(), 100, 1);
    const QImage page = VTLImageLoadCGImageFromURL(pdf);
    ASSERT_FALSE(page.isNull());
    // One point becomes one pixel, so the blue right half starts at x = 100. Empty paper is white
    // in a PDF, unlike in the EPS below, where it stays transparent.
    EXPECT_TRUE(near(page.pixel(150, 50), qRgb(0, 0, 255), 10));
    EXPECT_TRUE(near(page.pixel(50, 50), qRgb(255, 255, 255), 10));

    // The bounding box sets the size of 100 x 50. The red square fills the full height, so the
    // result does not depend on PostScript counting y from the bottom.
    const QUrl eps = file("shape.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n"
                                       "1 0 0 setrgbcolor 0 0 50 50 rectfill showpage\n");
    const VTLDrawableImage drawn = VTLDrawableImage::imageWithContentsOfURL(eps);
    ASSERT_FALSE(drawn.isNull());
    EXPECT_TRUE(drawn.isMultiRepresentation());
    EXPECT_EQ(drawn.size(), QSizeF(100, 50));
    const QImage rendered = drawn.CGImage();
    ASSERT_EQ(rendered.size(), QSize(100, 50));
    EXPECT_TRUE(near(rendered.pixel(25, 25), qRgb(255, 0, 0), 10));
    EXPECT_EQ(qAlpha(rendered.pixel(75, 25)), 0);
}

// Files too short to hold an image: every reader refuses them without using what Qt's readers
// report about them (the JPEG reader reports a pixel format outside the enum for "FF D8").
TEST_F(ImageDecodingTest, FilesTooShortForAnImageAreRefusedByEveryReader)
{
    // The lengths are given because some stubs contain zero bytes, at which a plain string literal
    // would end.
    const QList<QByteArray> stubs{QByteArray("\xFF\xD8", 2), QByteArray("\xFF\xD8\xFF", 3), QByteArray("\x89PNG", 4),
                                  QByteArray("II*\0", 4), QByteArray("GIF89a", 6), QByteArray("RIFF\0\0\0\0WEBP", 12)};
    for (int i = 0; i < stubs.size(); ++i) {
        // All stubs are named ".jpg", so the readers meet signatures of other formats under a JPEG
        // name too.
        const QUrl url = file(QStringLiteral("stub%1.jpg").arg(i), stubs[i]);
        const QVariantMap properties = VTLImageLoadImageIOPropertiesForURL(url);
        EXPECT_FALSE(properties.contains(kVTLImagePropertyPixelWidth)) << i;
        EXPECT_TRUE(VTLImageLoadCGImageFromURL(url).isNull()) << i;
        EXPECT_TRUE(VTLImageLibJpegTurboLoadCGImageFromURL(url).isNull()) << i;
        EXPECT_TRUE(VTLImageIPPUICJPEGLoadCGImageFromURL(url).isNull()) << i;
        EXPECT_TRUE(VTLDrawableImage::imageWithContentsOfURL(url).CGImage().isNull()) << i;
    }
}

// The in-memory decoder of the program's own thumbnails gives what the file decoder gives for
// such a file, pixel for pixel and marked alike, and refuses anything else it may find under a
// cached picture's name.
TEST_F(ImageDecodingTest, PlainJPEGsDecodeFromMemoryAsFromTheirFilesAndAnythingElseIsRefused)
{
    QImage noise(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 7) % 256, (y * 13) % 256, (x * y) % 256));
    const QByteArray own = jpegData(noise);
    const QImage decoded = VTLImageJPEGLoadPlainImageFromData(own, 4096);
    const QImage fromFile = VTLImageIPPUICJPEGLoadCGImageFromURL(file("own.jpg", own));
    ASSERT_FALSE(decoded.isNull());
    // Three bytes a pixel, the same pixels.
    EXPECT_EQ(decoded.format(), QImage::Format_RGB888);
    // The two decoders may choose different pixel formats, so the pixels are compared in the
    // format of the file decoder.
    EXPECT_EQ(decoded.convertToFormat(fromFile.format()), fromFile);
    EXPECT_EQ(decoded.colorSpace(), fromFile.colorSpace());
    EXPECT_EQ(VTLImageGetRenderingIntent(decoded), VTLImageGetRenderingIntent(fromFile));
    // A copy outlives the decoder's pixels being let go of by the original, and the other way round.
    QImage copy = decoded;
    // Writing detaches the copy, so the decoded image must still show its own first pixel.
    copy.setPixel(0, 0, qRgb(1, 2, 3));
    EXPECT_EQ(decoded.pixel(0, 0), fromFile.pixel(0, 0));

    QByteArray damaged = own;
    // Puts the end marker FF D9 into the compressed data: the file still has its full length and a
    // proper ending, but the picture stops halfway.
    damaged[damaged.size() / 2] = char(0xff);
    damaged[damaged.size() / 2 + 1] = char(0xd9);
    const struct
    {
        const char* name;
        QByteArray data;
        int maximumSide;
    } refused[] = {
        {"nothing", QByteArray(), 4096},
        {"not a picture", QByteArray("\xff\xd8\xff\xe0 not a picture", 20), 4096},
        {"torn in the middle of its data", own.left(own.size() * 2 / 3), 4096},
        {"an end marker in the middle of its data", damaged, 4096},
        {"wider than the side allowed", own, 95},
        {"CMYK", cmykJPEGData(32, 16, [](int, int) { return QByteArray("\xFF\x00\xFF\xFF", 4); }, false), 4096},
        {"a PNG", [] {
             QByteArray png;
             QBuffer buffer(&png);
             buffer.open(QIODevice::WriteOnly);
             blockImage().save(&buffer, "PNG");
             return png;
         }(), 4096},
    };
    for (const auto& c : refused)
        EXPECT_TRUE(VTLImageJPEGLoadPlainImageFromData(c.data, c.maximumSide).isNull()) << c.name;
}
