// Exif orientations 1 to 8 in every format that carries them (JPEG, PNG, WebP, TIFF), written by
// libvips: each import comes out upright, as large as libvips' own automatic rotation makes it and
// with the same pixels.
#include "VTLImageTestSupport.h"

#include "graphics/VTLImageIPP.h"
#include "graphics/VTLImageLoading.h"
#include "graphics/VTLImageWriting.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// glib names a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <vips/vips8>
#pragma pop_macro("signals")

namespace {

// A 3 x 2 grid of 16-pixel blocks, each its own colour: a wrong turn puts a block elsewhere.
QImage blocks()
{
    static const QRgb colours[6] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                    qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(255, 0, 255)};
    QImage image(48, 32, QImage::Format_RGB888);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            image.setPixel(x, y, colours[(y / 16) * 3 + x / 16]);
    return image;
}

QImage fromVips(vips::VImage image)
{
    image = image.colourspace(VIPS_INTERPRETATION_sRGB).cast(VIPS_FORMAT_UCHAR);
    if (image.bands() == 4)
        image = image.extract_band(0, vips::VImage::option()->set("n", 3));
    size_t size = 0;
    void* pixels = image.write_to_memory(&size);
    QImage out(static_cast<const uchar*>(pixels), image.width(), image.height(), image.width() * 3, QImage::Format_RGB888);
    QImage copy = out.copy();
    g_free(pixels);
    return copy;
}

} // namespace

TEST(ImageOrientationTest, EveryFormatImportsUprightAsLibvipsTurnsIt)
{
    VTLImageIPPInitialize();
    QTemporaryDir dir;
    const QImage stored = blocks();
    const vips::VImage source = vips::VImage::new_from_memory(const_cast<uchar*>(stored.constBits()),
                                                              size_t(stored.sizeInBytes()), stored.width(),
                                                              stored.height(), 3, VIPS_FORMAT_UCHAR)
                                    .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    for (const char* extension : {"jpg", "png", "webp", "tif"}) {
        for (int o = 1; o <= 8; ++o) {
            const QString path = dir.filePath(QStringLiteral("o%1.%2").arg(o).arg(QLatin1String(extension)));
            vips::VImage tagged = source.copy();
            // The Exif block libvips writes into each format (it updates the orientation inside it).
            const QByteArray exif = VTLImageTest::exifPayload(o, o % 2);
            vips_image_set_blob_copy(tagged.get_image(), VIPS_META_EXIF_NAME, exif.constData(), size_t(exif.size()));
            tagged.set("orientation", o);
            const bool lossy = QLatin1String(extension) == QLatin1String("jpg") || QLatin1String(extension) == QLatin1String("webp");
            tagged.write_to_file(path.toUtf8().constData(),
                                 lossy ? vips::VImage::option()->set("Q", 95) : vips::VImage::option());
            const QUrl url = QUrl::fromLocalFile(path);
            SCOPED_TRACE(path.toStdString());
            EXPECT_EQ(VTLImageExifOrientationForImageAtURL(url), unsigned(o));

            const QImage reference = fromVips(vips::VImage::new_from_file(path.toUtf8().constData()).autorot());
            const QImage upright = VTLImageLoadCGImageFromExternalURL(url).convertToFormat(QImage::Format_RGB888);
            ASSERT_EQ(upright.size(), reference.size());
            ASSERT_EQ(upright.size(), o >= 5 ? stored.size().transposed() : stored.size());
            // Block centres agree with libvips' turn (within the lossy formats' error).
            for (int y = 8; y < upright.height(); y += 16)
                for (int x = 8; x < upright.width(); x += 16)
                    EXPECT_TRUE(VTLImageTest::near(upright.pixel(x, y), reference.pixel(x, y), 24))
                        << o << " at " << x << "," << y;

            // The import copy turns it the same way.
            QUrl target = QUrl::fromLocalFile(dir.filePath(QStringLiteral("copy-o%1-%2").arg(o).arg(QLatin1String(extension))));
            EXPECT_EQ(VTLImageImportCopyAndConvertSourceImageFromURL(url, QImage(), &target, nullptr, 0.9),
                      QSizeF(reference.size()));
        }
    }
}
