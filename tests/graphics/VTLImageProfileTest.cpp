// Embedded profiles of every format go through LittleCMS: CMYK TIFFs through their CMYK profile, a
// grey profile with a Lab connection space, Adobe RGB marked only in a camera's Exif, and the
// rendering intent kept through turns and scaling.
#include "VTLImageTestSupport.h"
#include "common/VTLTestSupport.h"

#include "graphics/VTLICCProfile.h"
#include "graphics/VTLImageColorSpace.h"
#include "graphics/VTLImageIPP.h"
#include "graphics/VTLImageLoading.h"
#include "graphics/VTLImageProperties.h"
#include "graphics/VTLImageScaling.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <lcms2.h>

#pragma push_macro("signals")
#undef signals
#include <vips/vips8>
#pragma pop_macro("signals")

using namespace VTLImageTest;

namespace {

// The CMYK test needs this file on the machine. Where it cannot be opened, readAll gives an empty
// array and that test stops at its first assertion.
const QString kCMYKProfile = QStringLiteral("/usr/share/color/icc/ghostscript/default_cmyk.icc");

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes `bands` bytes per pixel with libvips, carrying `profile`.
void writeWithVips(const QString& path, const QByteArray& pixels, int width, int height, int bands,
                   VipsInterpretation interpretation, const QByteArray& profile)
{
    // libvips must be started before an image is made, so every write asks for it and no test
    // depends on another having run first.
    VTLImageIPPInitialize();
    // new_from_memory refers to the caller's pixels without copying them, so they must stay alive
    // until write_to_file returns. The copy only labels the bands as ink, grey and so on; no value
    // is converted.
    vips::VImage image = vips::VImage::new_from_memory(const_cast<char*>(pixels.constData()), size_t(pixels.size()), width,
                                                       height, bands, VIPS_FORMAT_UCHAR)
                             .copy(vips::VImage::option()->set("interpretation", interpretation));
    // Metadata may only be set on an image that nothing else shares, which the copy above
    // provides. The profile is attached, not applied: the file holds the raw values and the reader
    // has to convert them.
    vips_image_set_blob_copy(image.get_image(), VIPS_META_ICC_NAME, profile.constData(), size_t(profile.size()));
    image.write_to_file(path.toUtf8().constData());
}

// LittleCMS' own conversion of the pixels to 8-bit RGB in sRGB.
QByteArray referenceRGB(const QByteArray& profile, cmsUInt32Number inFormat, const QByteArray& pixels, int count, int intent)
{
    // The input format must match the profile's colour space, and the pixels must hold `count`
    // tightly packed entries, since LittleCMS reads them without knowing the array's length.
    cmsHPROFILE in = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(in, inFormat, out, TYPE_RGB_8, cmsUInt32Number(intent), 0);
    QByteArray rgb(count * 3, '\0');
    cmsDoTransform(t, pixels.constData(), rgb.data(), cmsUInt32Number(count));
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    return rgb;
}

// Averages the absolute difference over all three channels of every pixel. The reference must be
// packed row by row for the same size. A 32 x 16 image has 1536 samples, so a mean of 0.5 allows a
// summed error of 768.
double meanError(const QImage& image, const QByteArray& rgb)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int i = (y * image.width() + x) * 3;
            // Where char is signed, a stored 200 would read as -56, hence the casts before
            // subtracting.
            sum += std::abs(qRed(p) - uint8_t(rgb[i])) + std::abs(qGreen(p) - uint8_t(rgb[i + 1]))
                 + std::abs(qBlue(p) - uint8_t(rgb[i + 2]));
        }
    return sum / (3.0 * image.width() * image.height());
}

} // namespace

TEST(ImageProfileTest, CMYKTIFFUsesItsEmbeddedProfile)
{
    const QByteArray profile = readAll(kCMYKProfile);
    ASSERT_FALSE(profile.isEmpty());
    const int w = 32, h = 16;
    // The four inks step by 37, 66, 95 and 124 from pixel to pixel and wrap at 256: pixel 1 holds
    // exactly those values and pixel 3 holds 111, 198, 29 and 116. Different steps keep the
    // channels apart, so swapped inks would show.
    QByteArray inks(w * h * 4, '\0');
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < 4; ++c)
            inks[i * 4 + c] = char((i * (37 + 29 * c)) % 256);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cmyk.tif"));
    writeWithVips(path, inks, w, h, 4, VIPS_INTERPRETATION_CMYK, profile);
    const QImage image = VTLImageLoadCGImageFromURL(QUrl::fromLocalFile(path));
    ASSERT_EQ(image.size(), QSize(w, h));
    // The intent kept with the image is compared with the one read from the profile, while the
    // pixels below are compared with a perceptual conversion.
    const int intent = VTLImageGetRenderingIntent(image);
    EXPECT_EQ(intent, VTLImageICCRenderingIntentFromICCProfileData(profile));
    EXPECT_LE(meanError(image, referenceRGB(profile, TYPE_CMYK_8, inks, w * h, INTENT_PERCEPTUAL)), 0.5);
}

TEST(ImageProfileTest, GreyProfileWithLabConnectionIsApplied)
{
    // A grey profile whose curve gives L*: Qt cannot describe it.
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    // Only the connection space in the header changes. The curve stays a straight line, so level
    // 128 now means an L* of about 50 instead of half the light.
    cmsSetPCS(grey, cmsSigLabData);
    cmsUInt32Number size = 0;
    // With no buffer, the call only reports the size needed; the second call fills an array of
    // that size.
    cmsSaveProfileToMem(grey, nullptr, &size);
    QByteArray profile(int(size), '\0');
    cmsSaveProfileToMem(grey, profile.data(), &size);
    cmsCloseProfile(grey);
    cmsFreeToneCurve(linear);

    // Large enough that the TIFF's profile tag stands beyond the first 64 KB of the file.
    const int w = 512, h = 256;
    // Each 512-pixel row runs through 0 to 255 twice, so every level is tested and column 32 holds
    // level 32. The 131072 bytes are twice 64 KB.
    QByteArray levels(w * h, '\0');
    for (int i = 0; i < w * h; ++i)
        levels[i] = char(i % 256);
    QTemporaryDir dir;
    for (const char* name : {"grey.png", "grey.tif", "grey.jpg"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        writeWithVips(path, levels, w, h, 1, VIPS_INTERPRETATION_B_W, profile);
        // "acsp" is the signature inside every ICC profile header, so its place in the file shows
        // where the profile lies. If it were absent, indexOf would give -1 and the check would
        // fail too.
        if (QLatin1String(name) == QLatin1String("grey.tif"))
            EXPECT_GT(readAll(path).indexOf("acsp"), 65536);
        const QImage image = VTLImageLoadCGImageFromURL(QUrl::fromLocalFile(path));
        ASSERT_EQ(image.size(), QSize(w, h)) << name;
        const QByteArray reference = referenceRGB(profile, TYPE_GRAY_8, levels, w * h, INTENT_PERCEPTUAL);
        // The JPEG adds its own small error to the levels.
        EXPECT_LE(meanError(image, reference), QLatin1String(name).endsWith(QLatin1String("jpg")) ? 1.5 : 0.5) << name;
        // Untouched, the grey levels would differ from the profile's by far more.
        EXPECT_NE(qRed(image.pixel(32, 0)), 32) << name;
    }
}

TEST(ImageProfileTest, AdobeRGBMarkedInExifDecodesAsAdobeRGB)
{
    QTemporaryDir dir;
    QImage pixels(16, 16, QImage::Format_RGB32);
    pixels.fill(qRgb(200, 60, 30));
    // The colour space value 0xFFFF means uncalibrated, so the interoperability index decides: R03
    // stands for Adobe RGB and R98 does not. The value 2 is enough without an index, and 1 is
    // plain sRGB.
    const QList<QPair<QString, QByteArray>> cases{
        {QStringLiteral("r03.jpg"), exifPayload(1, true, 0xFFFF, "R03")},
        {QStringLiteral("two.jpg"), exifPayload(1, false, 2)},
        {QStringLiteral("r98.jpg"), exifPayload(1, true, 0xFFFF, "R98")},
        {QStringLiteral("srgb.jpg"), exifPayload(1, true, 1)},
    };
    for (const auto& [name, exif] : cases) {
        const QString path = dir.filePath(name);
        // Exif travels in the APP1 segment, whose marker is one above APP0.
        ASSERT_TRUE(VTLTest::writeFile(path, jpegData(pixels, {{JPEG_APP0 + 1, exif}})));
        const QUrl url = QUrl::fromLocalFile(path);
        const QImage image = VTLImageLoadCGImageFromURL(url);
        const bool adobe = name == QLatin1String("r03.jpg") || name == QLatin1String("two.jpg");
        // Comparing two truth values tests both directions: the last two files fail if they are
        // taken for Adobe RGB. Their profile name must likewise be empty.
        EXPECT_EQ(image.colorSpace() == QColorSpace(QColorSpace::AdobeRgb), adobe) << name.toStdString();
        EXPECT_EQ(VTLImagePropertiesColorProfileName(VTLImageLoadImageIOPropertiesForURL(url)),
                  adobe ? QStringLiteral("Adobe RGB (1998)") : QString())
            << name.toStdString();
    }
}

TEST(ImageProfileTest, RenderingIntentSurvivesTurnsAndScaling)
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(qRgb(10, 20, 30));
    image.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    VTLImageSetRenderingIntent(image, kVTLImageRenderingIntentRelativeColorimetric);
    // Orientation 6 is a quarter turn, 20 x 10 halves both sides, and 30 x 20 narrows the width
    // alone. Each result is a new image, to which the intent has to be carried over.
    for (const QImage& derived : {VTLImageCreateByApplyingExifTag(image, 6), VTLImageScaleAndSharpen(image, 20, 10, 0),
                                  VTLImageScaleAndSharpen(image, 30, 20, 0)}) {
        ASSERT_FALSE(derived.isNull());
        EXPECT_EQ(VTLImageGetRenderingIntent(derived), kVTLImageRenderingIntentRelativeColorimetric);
        // This asks only that some colour space is still attached, not that it is still Adobe RGB.
        EXPECT_TRUE(derived.colorSpace().isValid());
    }
}
