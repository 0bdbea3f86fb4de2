// The pixel limit: small files that declare huge images are refused at once, with a clear error
// and bounded memory, by every decoder and by the import copy; a lower limit applies at once.
#include "VTLImageTestSupport.h"
#include "common/VTLTestSupport.h"

#include "graphics/VTLImageDefaults.h"
#include "graphics/VTLImageIPP.h"
#include "graphics/VTLImageLimits.h"
#include "graphics/VTLImageLoading.h"
#include "graphics/VTLImageMemoryBudget.h"
#include "graphics/VTLImageWriting.h"
#include "graphics/VTLJPEGCodec.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <malloc.h>
#include <zlib.h>

using namespace VTLImageTest;

namespace {

QByteArray encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << format;
    return data;
}

void putU16BE(QByteArray& b, int at, int v)
{
    b[at] = char(v >> 8);
    b[at + 1] = char(v);
}
void putU32BE(QByteArray& b, int at, uint32_t v)
{
    putU16BE(b, at, int(v >> 16));
    putU16BE(b, at + 2, int(v & 0xFFFF));
}
void putU16LE(QByteArray& b, int at, int v)
{
    b[at] = char(v);
    b[at + 1] = char(v >> 8);
}

QImage smallImage()
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(qRgb(40, 120, 200));
    return image;
}

// A JPEG whose frame header claims 30000 x 30000 (the real data is 16 x 16).
QByteArray hugeJPEG()
{
    QByteArray jpeg = jpegData(smallImage());
    const int sof = jpeg.indexOf("\xFF\xC0");
    putU16BE(jpeg, sof + 5, 30000);
    putU16BE(jpeg, sof + 7, 30000);
    return jpeg + QByteArray(1 << 20, '\0');  // a megabyte of "data", as the reported file had
}

// A PNG whose header claims 60000 x 60000, with a correct header checksum.
QByteArray hugePNG()
{
    QByteArray png = encoded(smallImage(), "png");
    putU32BE(png, 16, 60000);
    putU32BE(png, 20, 60000);
    putU32BE(png, 29, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(png.constData() + 12), 17)));
    return png;
}

// A little-endian grey TIFF declaring 60000 x 60000 with one short strip.
QByteArray hugeTIFF()
{
    QByteArray t("II\x2A\0\x08\0\0\0", 8);
    const QList<QList<uint32_t>> entries{
        {256, 4, 1, 60000}, {257, 4, 1, 60000}, {258, 3, 1, 8}, {259, 3, 1, 1},
        {262, 3, 1, 1},     {273, 4, 1, 200},   {277, 3, 1, 1}, {278, 4, 1, 60000}, {279, 4, 1, 64}};
    QByteArray ifd(2 + 12 * entries.size() + 4, '\0');
    putU16LE(ifd, 0, entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        const int at = 2 + 12 * i;
        putU16LE(ifd, at, int(entries[i][0]));
        putU16LE(ifd, at + 2, int(entries[i][1]));
        putU16LE(ifd, at + 4, int(entries[i][2]));
        putU16LE(ifd, at + 8, int(entries[i][3] & 0xFFFF));
        putU16LE(ifd, at + 10, int(entries[i][3] >> 16));
    }
    t += ifd;
    t += QByteArray(200 - t.size(), '\0') + QByteArray(64, '\x80');
    return t;
}

// A lossy WebP whose frame header claims 16383 x 16383 (268 megapixels, the format's most).
QByteArray hugeWebP()
{
    QByteArray webp = encoded(smallImage(), "webp", 50);
    const int start = webp.indexOf("\x9D\x01\x2A");
    EXPECT_GT(start, 0);
    putU16LE(webp, start + 3, 16383);
    putU16LE(webp, start + 5, 16383);
    return webp;
}

// A GIF whose screen and first image claim 60000 x 60000.
QByteArray hugeGIF()
{
    // Header, screen 60000 x 60000 with a 2-colour table, one image of that size, a short stream.
    QByteArray gif("GIF89a", 6);
    QByteArray screen(7, '\0');
    putU16LE(screen, 0, 60000);
    putU16LE(screen, 2, 60000);
    screen[4] = char(0x80);
    gif += screen + QByteArray("\0\0\0\xFF\xFF\xFF", 6);
    QByteArray image(10, '\0');
    image[0] = ',';
    putU16LE(image, 5, 60000);
    putU16LE(image, 7, 60000);
    gif += image + QByteArray("\x02\x02\x44\x01\x00\x3B", 6);
    return gif;
}

// Peak resident memory of this process in kB since the last reset (Linux).
long peakRSSkB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}
long residentkB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}
// Resets the peak to the current resident size; false where the kernel does not allow it.
bool resetPeakRSS()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// A PNG of `width` x `height` whose rows all hold `row` (filter byte included), compressed as a
// stream: a picture far larger in memory than on disk. `interlaced` only marks the header.
QByteArray pngWithRepeatedRow(int width, int height, int depth, int colorType, const QByteArray& row, bool interlaced = false)
{
    const auto chunk = [](const char* type, const QByteArray& data) {
        QByteArray c(4, '\0');
        putU32BE(c, 0, uint32_t(data.size()));
        QByteArray body = QByteArray(type, 4) + data;
        QByteArray crc(4, '\0');
        putU32BE(crc, 0, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
        return c + body + crc;
    };
    QByteArray header(13, '\0');
    putU32BE(header, 0, uint32_t(width));
    putU32BE(header, 4, uint32_t(height));
    header[8] = char(depth);
    header[9] = char(colorType);
    header[12] = char(interlaced ? 1 : 0);
    z_stream z{};
    deflateInit(&z, 6);
    QByteArray data;
    QByteArray out(1 << 16, '\0');
    for (int y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = last ? nullptr : reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        z.avail_in = last ? 0 : uInt(row.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            data.append(out.constData(), out.size() - int(z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", header) + chunk("IDAT", data) + chunk("IEND", {});
}

} // namespace

TEST(ImageLimitsTest, HostileImagesAreRefusedFastWithBoundedMemory)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("huge.pdf"));
    writePDF(pdf, QSizeF(20000, 20000), [](QPainter& p) { p.fillRect(QRectF(0, 0, 100, 100), Qt::red); });
    const QList<QPair<QString, QByteArray>> files{
        {QStringLiteral("huge.jpg"), hugeJPEG()}, {QStringLiteral("huge.png"), hugePNG()},
        {QStringLiteral("huge.tif"), hugeTIFF()}, {QStringLiteral("huge.webp"), hugeWebP()},
        {QStringLiteral("huge.gif"), hugeGIF()},  {QStringLiteral("huge.pdf"), QByteArray()}};
    for (const auto& [name, bytes] : files) {
        const QString path = dir.filePath(name);
        if (!bytes.isEmpty())
            ASSERT_TRUE(VTLTest::writeFile(path, bytes));
        const QUrl url = QUrl::fromLocalFile(path);
        const QSize declared = VTLImageDeclaredPixelSizeAtURL(url);
        EXPECT_TRUE(declared.isValid() && !VTLImagePixelSizeIsWithinLimit(declared)) << name.toStdString() << " " << declared.width();

        const bool peakMeasured = resetPeakRSS();
        const long before = residentkB();
        QElapsedTimer timer;
        timer.start();
        VTLError error;
        EXPECT_TRUE(VTLImageLoadCGImageFromURL(url, &error).isNull()) << name.toStdString();
        QUrl target = QUrl::fromLocalFile(dir.filePath(QStringLiteral("copy-") + name));
        VTLError copyError;
        EXPECT_EQ(VTLImageImportCopyAndConvertSourceImageFromURLWithSizeConstraint(url, QImage(), &target, nullptr, 0.8,
                                                                                  QSizeF(1024, 1024), &copyError),
                  QSizeF(0, 0));
        // Each decoder refuses on its own too, not only the chain's entry.
        EXPECT_TRUE(VTLImageLibJpegTurboLoadCGImageFromURL(url).isNull());
        EXPECT_TRUE(VTLDrawableImage::imageWithContentsOfURL(url).CGImage().isNull()) << name.toStdString();
        EXPECT_LT(timer.elapsed(), 1000) << name.toStdString();
        if (peakMeasured)
            EXPECT_LT(peakRSSkB() - before, 100 * 1024) << name.toStdString();

        for (const VTLError& e : {error, copyError}) {
            ASSERT_FALSE(e.isNull()) << name.toStdString();
            const QString text = e.localizedDescription() + QLatin1Char(' ') + e.localizedFailureReason();
            EXPECT_TRUE(text.contains(QStringLiteral("megapixels"))) << text.toStdString();
            EXPECT_TRUE(text.contains(QString::number(declared.width()))) << text.toStdString();
        }
    }
}

// A 38-byte TIFF (two tags, no strips) once let libvips ask ImageMagick about it; ImageMagick then
// held libtiff's error handlers and Qt's TIFF reader aborted on the next damaged TIFF. Files reach
// libvips only through the loader their first bytes name, so each of these loads fails cleanly,
// again and again, and a file that only claims to be a TIFF by its name reaches no libvips loader.
TEST(ImageLimitsTest, DamagedTIFFsReachOnlyTheTIFFLoader)
{
    QTemporaryDir dir;
    const QByteArray twoTags = QByteArray::fromHex("49492a0008000000020000010300010000006400000001010300010000006400000000000000");
    ASSERT_EQ(twoTags.size(), 38);
    const QList<QPair<QString, QByteArray>> files{
        {QStringLiteral("two-tags.tif"), twoTags},
        {QStringLiteral("big-endian.tif"), QByteArray("MM\0*", 4) + QByteArray(34, '\xff')},
        {QStringLiteral("png-named.tif"), encoded(smallImage(), "png")},
        {QStringLiteral("text.tif"), QByteArray("not an image at all, only its name is")}};
    for (int round = 0; round < 2; ++round) {
        for (const auto& [name, bytes] : files) {
            SCOPED_TRACE(name.toStdString());
            const QString path = dir.filePath(name);
            ASSERT_TRUE(VTLTest::writeFile(path, bytes));
            const QUrl url = QUrl::fromLocalFile(path);
            EXPECT_TRUE(VTLImageIPPLoadCMYKImageFromURL(url).isNull());
            EXPECT_TRUE(VTLImageIPPEmbeddedProfileOfFileAtURL(url).isEmpty());
            VTLError error;
            const QImage image = VTLImageLoadCGImageFromURL(url, &error);
            // The PNG is still read by its own reader; the others fail with an error.
            EXPECT_EQ(image.isNull(), name != QStringLiteral("png-named.tif"));
            EXPECT_EQ(error.isNull(), !image.isNull());
        }
    }
}

// A 194-byte CMYK TIFF declaring 2000 x 2000 whose one strip ends long before its stated length:
// the header reads, the pixels fail. The failure once lost the 16 MB buffer made for the pixels
// on every read; the memory in use now stays where it was.
QByteArray damagedCMYKTIFF()
{
    QByteArray b("II*\0\x08\0\0\0", 8);
    const auto u16 = [&b](int v) { b.append(char(v & 0xff)).append(char(v >> 8)); };
    const auto u32 = [&b](quint32 v) {
        for (int shift = 0; shift < 32; shift += 8)
            b.append(char((v >> shift) & 0xff));
    };
    const auto entry = [&](int tag, int type, quint32 count, quint32 value) {
        u16(tag);
        u16(type);
        u32(count);
        if (type == 3 && count == 1) {
            u16(int(value));
            u16(0);
        } else {
            u32(value);
        }
    };
    u16(10);
    entry(256, 4, 1, 2000);         // width
    entry(257, 4, 1, 2000);         // height
    entry(258, 3, 4, 134);          // bits per sample, four values after the directory
    entry(259, 3, 1, 1);            // no compression
    entry(262, 3, 1, 5);            // separated (CMYK)
    entry(273, 4, 1, 142);          // the strip
    entry(277, 3, 1, 4);            // samples per pixel
    entry(278, 4, 1, 2000);         // rows per strip
    entry(279, 4, 1, 2000u * 2000u * 4u);  // the strip's length, far beyond the file
    entry(284, 3, 1, 1);            // contiguous
    u32(0);
    for (int i = 0; i < 4; ++i)
        u16(8);
    b.append(QByteArray(194 - b.size(), '\x5a'));
    return b;
}

TEST(ImageLimitsTest, ADamagedCMYKTIFFKeepsNoMemoryWhenItsPixelsFail)
{
    QTemporaryDir dir;
    const QByteArray file = damagedCMYKTIFF();
    ASSERT_EQ(file.size(), 194);
    const QString path = dir.filePath(QStringLiteral("damaged-cmyk.tif"));
    ASSERT_TRUE(VTLTest::writeFile(path, file));
    const QUrl url = QUrl::fromLocalFile(path);
    EXPECT_TRUE(VTLImageIPPLoadCMYKImageFromURL(url).isNull());  // warms libvips' own caches
    const auto inUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    const size_t before = inUse();
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(VTLImageIPPLoadCMYKImageFromURL(url).isNull());
    VTLError error;
    EXPECT_TRUE(VTLImageLoadCGImageFromURL(url, &error).isNull());
    EXPECT_FALSE(error.isNull());
    const size_t after = inUse();
    EXPECT_LT(after, before + size_t(8) * 1024 * 1024) << "grew by " << (after - before) / 1024 << " kB";
}

TEST(ImageLimitsTest, AHugePNGsSmallCopyIsDecodedReducedInBoundedMemory)
{
    // 15000 x 15000 (225 megapixels, under the program's limit): decoded whole, the picture alone
    // would take 900 MB.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.png"));
    const QByteArray row = QByteArray(1, '\0') + QByteArray(15000 * 3, '\x70');
    ASSERT_TRUE(VTLTest::writeFile(path, pngWithRepeatedRow(15000, 15000, 8, 2, row)));
    const QUrl url = QUrl::fromLocalFile(path);
    ASSERT_TRUE(VTLImageImportCopyDecodesWithinSize(url, QSizeF(1024, 768)));
    EXPECT_FALSE(VTLImageImportCopyDecodesWithinSize(url, QSizeF(20000, 20000)));
    EXPECT_TRUE(VTLImageIPPFileIsSequentialPNG(url));

    const bool peakMeasured = resetPeakRSS();
    const long before = residentkB();
    QUrl target = QUrl::fromLocalFile(dir.filePath(QStringLiteral("working")));
    VTLError error;
    EXPECT_EQ(VTLImageImportCopyAndConvertSourceImageFromURLWithSizeConstraint(url, QImage(), &target, nullptr, 0.8,
                                                                              QSizeF(1024, 768), &error),
              QSizeF(768, 768));
    EXPECT_TRUE(error.isNull());
    if (peakMeasured)
        EXPECT_LT(peakRSSkB() - before, 200 * 1024);
    const QImage written(target.toLocalFile());
    ASSERT_EQ(written.size(), QSize(768, 768));
    EXPECT_EQ(written.pixel(400, 400) & 0xFFFFFF, 0x707070u);

    // A file that ends early is an error, not a blank picture nor a full decoding.
    const QString cut = dir.filePath(QStringLiteral("cut.png"));
    QByteArray bytes = pngWithRepeatedRow(15000, 15000, 8, 2, row);
    ASSERT_TRUE(VTLTest::writeFile(cut, bytes.left(bytes.size() / 2)));
    QUrl cutTarget = QUrl::fromLocalFile(dir.filePath(QStringLiteral("cut-working")));
    VTLError cutError;
    EXPECT_EQ(VTLImageImportCopyAndConvertSourceImageFromURLWithSizeConstraint(QUrl::fromLocalFile(cut), QImage(), &cutTarget,
                                                                              nullptr, 0.8, QSizeF(1024, 768), &cutError),
              QSizeF(0, 0));
    EXPECT_FALSE(cutError.isNull());

    // Interlaced rows come in seven passes: such a file is not one for the reduced decoding.
    const QString interlaced = dir.filePath(QStringLiteral("interlaced.png"));
    ASSERT_TRUE(VTLTest::writeFile(interlaced, pngWithRepeatedRow(3000, 3000, 8, 2, QByteArray(1 + 9000, '\0'), true)));
    EXPECT_FALSE(VTLImageImportCopyDecodesWithinSize(QUrl::fromLocalFile(interlaced), QSizeF(1024, 768)));
    // Nor is one of two rows two million pixels wide: whole, it costs less than row by row.
    const QString wide = dir.filePath(QStringLiteral("wide.png"));
    ASSERT_TRUE(VTLTest::writeFile(wide, pngWithRepeatedRow(2'000'000, 2, 8, 2, QByteArray(1 + 6'000'000, '\0'))));
    EXPECT_FALSE(VTLImageImportCopyDecodesWithinSize(QUrl::fromLocalFile(wide), QSizeF(1024, 768)));
}

// What an import reserves for a huge PNG, from the header alone (the fixtures are the signature
// and the header chunk, no pixels): a PNG stored in order is reduced while decoding; an interlaced
// one is decoded whole, at eight bytes a pixel when it has 16 bits a channel.
TEST(ImageLimitsTest, AnImportReservesWhatTheDecodingOfAnInterlacedPNGHolds)
{
    QTemporaryDir dir;
    struct Case
    {
        const char* name;
        int depth, colorType;
        bool interlaced;
        uint64_t decodedBytesPerPixel;  // 0: reduced while decoding
    };
    const Case cases[] = {
        {"interlaced RGB", 8, 2, true, 4},
        {"interlaced RGBA, 16 bits", 16, 6, true, 8},
        {"interlaced palette", 8, 3, true, 4},
        {"RGB in order", 8, 2, false, 0},
    };
    const QSize size(15000, 15000);
    const uint64_t pixels = uint64_t(size.width()) * uint64_t(size.height());
    for (const Case& c : cases) {
        QByteArray header(13, '\0');
        putU32BE(header, 0, uint32_t(size.width()));
        putU32BE(header, 4, uint32_t(size.height()));
        header[8] = char(c.depth);
        header[9] = char(c.colorType);
        header[12] = char(c.interlaced ? 1 : 0);
        QByteArray chunk(4, '\0');
        putU32BE(chunk, 0, 13);
        chunk += "IHDR" + header;
        QByteArray crc(4, '\0');
        putU32BE(crc, 0, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(chunk.constData() + 4), 17)));
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".png"));
        ASSERT_TRUE(VTLTest::writeFile(path, QByteArray("\x89PNG\r\n\x1A\n", 8) + chunk + crc)) << c.name;
        const QUrl url = QUrl::fromLocalFile(path);
        uint64_t reducedPeak = 0;
        EXPECT_EQ(VTLImageImportCopyDecodesWithinSize(url, QSizeF(2048, 2048), &reducedPeak), c.decodedBytesPerPixel == 0) << c.name;
        if (c.decodedBytesPerPixel == 0) {
            EXPECT_LT(reducedPeak, pixels * 4) << c.name;
            continue;
        }
        // The decoded picture and the 8-bit copy made of it.
        const uint64_t reserved = VTLImageImportMemoryNeededToDecodeFileAtURL(url, size);
        EXPECT_GE(reserved, pixels * (c.decodedBytesPerPixel + 4)) << c.name;
        EXPECT_EQ(reserved > kVTLImageImportMemoryBudgetBytes, c.depth == 16) << c.name << ": refused before anything is decoded";
    }
}

TEST(ImageLimitsTest, LimitIsASettingReadAtEveryImage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("small.jpg"));
    ASSERT_TRUE(VTLTest::writeFile(path, jpegData(smallImage())));
    const QUrl url = QUrl::fromLocalFile(path);
    EXPECT_EQ(VTLImageMaximumPixelCount(), 250000000u);
    EXPECT_FALSE(VTLImageLoadCGImageFromURL(url).isNull());
    VTLImageDefaultsSetValueForKey(kVTLImageMaximumPixelCountKey, 255);
    EXPECT_TRUE(VTLImageLoadCGImageFromURL(url).isNull());
    EXPECT_TRUE(VTLImageIPPUICJPEGLoadCGImageFromURL(url).isNull());
    VTLImageDefaultsSetValueForKey(kVTLImageMaximumPixelCountKey, 256);
    EXPECT_FALSE(VTLImageIPPUICJPEGLoadCGImageFromURL(url).isNull());
    VTLImageDefaultsSetValueForKey(kVTLImageMaximumPixelCountKey, QVariant());
    // Sizes whose product overflows 64 bits, and empty sizes, are never within the limit.
    EXPECT_FALSE(VTLImagePixelSizeIsWithinLimit(uint64_t(1) << 40, uint64_t(1) << 40));
    EXPECT_FALSE(VTLImagePixelSizeIsWithinLimit(0, 10));
}

// A short JPEG declaring a size under the limit cannot hold the image: every decoder refuses it
// from its header instead of filling the whole raster from nothing.
TEST(ImageLimitsTest, ShortJPEGDeclaringALargeImageIsRefusedBeforeDecoding)
{
    QTemporaryDir dir;
    QByteArray jpeg = jpegData(smallImage());
    const int sof = jpeg.indexOf("\xFF\xC0");
    putU16BE(jpeg, sof + 5, 15000);
    putU16BE(jpeg, sof + 7, 15000);
    const QString path = dir.filePath(QStringLiteral("short.jpg"));
    ASSERT_TRUE(VTLTest::writeFile(path, jpeg));
    const QUrl url = QUrl::fromLocalFile(path);
    ASSERT_TRUE(VTLImagePixelSizeIsWithinLimit(VTLImageDeclaredPixelSizeAtURL(url)));
    const bool peakMeasured = resetPeakRSS();
    const long before = residentkB();
    QElapsedTimer timer;
    timer.start();
    VTLError error;
    EXPECT_TRUE(VTLImageLoadCGImageFromURL(url, &error).isNull());
    EXPECT_FALSE(error.isNull());
    EXPECT_TRUE(VTLImageIPPUICJPEGLoadCGImageFromURL(url).isNull());
    EXPECT_TRUE(VTLImageLibJpegTurboLoadCGImageFromURLWithShrink(url, 4).isNull());
    EXPECT_TRUE(VTLDrawableImage::imageWithContentsOfURL(url).CGImage().isNull());
    EXPECT_LT(timer.elapsed(), 1000);
    if (peakMeasured)
        EXPECT_LT(peakRSSkB() - before, 100 * 1024);
    // The floor: one bit per block of the smallest component.
    EXPECT_TRUE(VTLImageJPEGBytesCanHoldPixelSize(27466, 15000, 15000));
    EXPECT_FALSE(VTLImageJPEGBytesCanHoldPixelSize(27465, 15000, 15000));
}
