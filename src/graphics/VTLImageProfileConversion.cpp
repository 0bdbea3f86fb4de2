/*
 * Applies embedded ICC profiles to decoded pixels, either by tagging the image with a Qt colour
 * space or by rewriting its pixels as sRGB with LittleCMS. VTLImageApplyEmbeddedProfile chooses
 * between the two by asking VTLImageICCProfileIsDescribedByQt. The row converters work in place on
 * four-byte pixels and get their transform from one helper, which answers null when the profile is
 * not of the colour space asked for. That null is what leads from RGB to grey, and from a CMYK
 * profile to the plain ink formula.
 */
#include "graphics/VTLImageProfileConversion.h"

#include "graphics/VTLICCProfile.h"
#include "graphics/VTLImageColorSpace.h"

#include <QColorSpace>

#include <cstring>
#include <vector>

#include <lcms2.h>

namespace {

// An ARGB32 word lies in memory as blue, green, red, alpha on little-endian machines and in the
// reverse order on big-endian ones, hence two LittleCMS formats for one QImage layout.
constexpr cmsUInt32Number kNativeARGB = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? TYPE_BGRA_8 : TYPE_ARGB_8;
// The grey value read from a native ARGB32 word of a grey image (all three colour bytes alike),
// the other three bytes passed over.
constexpr cmsUInt32Number kNativeGreyInARGB = Q_BYTE_ORDER == Q_LITTLE_ENDIAN
                                                  ? (COLORSPACE_SH(PT_GRAY) | EXTRA_SH(3) | CHANNELS_SH(1) | BYTES_SH(1))
                                                  : (COLORSPACE_SH(PT_GRAY) | EXTRA_SH(3) | CHANNELS_SH(1) | BYTES_SH(1)
                                                     | SWAPFIRST_SH(1));

cmsUInt32Number lcmsIntent(int intent)
{
    // Perceptual also serves as the answer for numbers outside the known intents.
    switch (intent) {
    case kVTLImageRenderingIntentAbsoluteColorimetric: return INTENT_ABSOLUTE_COLORIMETRIC;
    case kVTLImageRenderingIntentRelativeColorimetric: return INTENT_RELATIVE_COLORIMETRIC;
    case kVTLImageRenderingIntentSaturation: return INTENT_SATURATION;
    default: return INTENT_PERCEPTUAL;
    }
}

// A transform from `profile` (of the wanted colour space) to sRGB; null when it cannot be made.
cmsHTRANSFORM transformToSRGB(const QByteArray& profile, cmsColorSpaceSignature space, cmsUInt32Number inFormat,
                              int intent, cmsUInt32Number flags)
{
    if (profile.isEmpty())
        return nullptr;
    cmsHPROFILE in = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
    if (!in)
        return nullptr;
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = nullptr;
    // The input format fixes the number of channels, so a profile of another colour space must not
    // reach cmsCreateTransform with it.
    if (out && cmsGetColorSpace(in) == space)
        transform = cmsCreateTransform(in, inFormat, out, kNativeARGB, lcmsIntent(intent), flags);
    // A finished transform no longer needs its profiles, so both are closed whether or not it was
    // made.
    cmsCloseProfile(in);
    if (out)
        cmsCloseProfile(out);
    return transform;
}

} // namespace

bool VTLImageICCProfileIsDescribedByQt(const QByteArray& profile)
{
    if (profile.isEmpty() || !QColorSpace::fromIccProfile(profile).isValid())
        return false;
    cmsHPROFILE p = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
    if (!p)
        return false;
    // Being readable by Qt is not enough: a grey, CMYK or Lab-based profile that Qt accepts still
    // answers false here.
    const bool rgbOverXYZ = cmsGetColorSpace(p) == cmsSigRgbData && cmsGetPCS(p) == cmsSigXYZData;
    cmsCloseProfile(p);
    return rgbOverXYZ;
}

bool VTLImageConvertARGBRowsToSRGB(uint8_t* pixels, int width, int height, int stride, const QByteArray& profile,
                                   int intent)
{
    // RGB is tried first, with the flag that carries alpha through the transform. Only when that
    // gives no transform is the profile tried as grey.
    cmsHTRANSFORM transform = transformToSRGB(profile, cmsSigRgbData, kNativeARGB, intent, cmsFLAGS_COPY_ALPHA);
    const bool grey = !transform;
    if (grey)
        transform = transformToSRGB(profile, cmsSigGrayData, kNativeGreyInARGB, intent, 0);
    if (!transform)
        return false;
    std::vector<uint8_t> row(size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        uint8_t* line = pixels + size_t(y) * size_t(stride);
        if (!grey) {
            // Input and output have the same layout and pixel size, so the row can be its own
            // destination.
            cmsDoTransform(transform, line, line, cmsUInt32Number(width));
            continue;
        }
        // Grey input has no alpha channel to copy: the alpha bytes are put back afterwards.
        std::memcpy(row.data(), line, row.size());
        cmsDoTransform(transform, row.data(), line, cmsUInt32Number(width));
        auto* words = reinterpret_cast<uint32_t*>(line);
        const auto* original = reinterpret_cast<const uint32_t*>(row.data());
        // Colour comes from the converted word and alpha from the saved one: a converted
        // 0x00808080 with an original 0x40707070 gives 0x40808080.
        for (int x = 0; x < width; ++x)
            words[x] = (words[x] & 0x00FFFFFFu) | (original[x] & 0xFF000000u);
    }
    cmsDeleteTransform(transform);
    return true;
}

void VTLImageConvertCMYKRowsToSRGB(uint8_t* pixels, int width, int height, int stride, const QByteArray& profile,
                                   int intent)
{
    cmsHTRANSFORM transform = transformToSRGB(profile, cmsSigCmykData, TYPE_CMYK_8, intent, 0);
    std::vector<uint8_t> row(size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        uint8_t* line = pixels + size_t(y) * size_t(stride);
        auto* words = reinterpret_cast<uint32_t*>(line);
        if (transform) {
            std::memcpy(row.data(), line, row.size());
            cmsDoTransform(transform, row.data(), line, cmsUInt32Number(width));
            // Without the copy-alpha flag the transform leaves the fourth byte alone, which still
            // holds an ink amount, so it is set to opaque.
            for (int x = 0; x < width; ++x)
                words[x] |= 0xFF000000u;
            continue;
        }
        for (int x = 0; x < width; ++x) {
            // All four inks are read before the word is written, because the result lands on the
            // same four bytes.
            const int c = line[x * 4], m = line[x * 4 + 1], yy = line[x * 4 + 2], k = line[x * 4 + 3];
            // Adding 127 rounds the division to the nearest value: c = 100 and k = 50 give 155 x
            // 205 = 31775, and (31775 + 127) / 255 = 125.
            const uint32_t r = uint32_t((255 - c) * (255 - k) + 127) / 255;
            const uint32_t g = uint32_t((255 - m) * (255 - k) + 127) / 255;
            const uint32_t b = uint32_t((255 - yy) * (255 - k) + 127) / 255;
            words[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
    if (transform)
        cmsDeleteTransform(transform);
}

QImage VTLImageApplyEmbeddedProfile(const QImage& image, const QByteArray& profile)
{
    if (image.isNull() || profile.isEmpty())
        return image;
    const int intent = VTLImageICCRenderingIntentFromICCProfileData(profile);
    if (VTLImageICCProfileIsDescribedByQt(profile)) {
        QImage tagged = image;
        // A colour space already set on the image is kept; only the rendering intent is then taken
        // from the profile.
        if (!tagged.colorSpace().isValid())
            tagged.setColorSpace(QColorSpace::fromIccProfile(profile));
        VTLImageSetRenderingIntent(tagged, intent);
        return tagged;
    }
    // The row converter needs 8-bit words with straight alpha, since colours multiplied by alpha
    // would convert wrongly.
    QImage converted = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // When the format already matches, the converted image shares the caller's pixels; the
    // non-const bits() detaches it first, so the caller's image stays as it was. On failure, as
    // with a CMYK profile, that original is returned.
    if (converted.isNull()
        || !VTLImageConvertARGBRowsToSRGB(converted.bits(), converted.width(), converted.height(),
                                          int(converted.bytesPerLine()), profile, intent))
        return image;
    converted.setColorSpace(VTLImageSharedSRGBColorSpace());
    VTLImageSetRenderingIntent(converted, intent);
    return converted;
}
