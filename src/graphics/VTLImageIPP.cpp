#include "graphics/VTLImageIPP.h"

#include "graphics/VTLImageColorSpace.h"
#include "graphics/VTLImageGeometry.h"
#include "graphics/VTLImageLimits.h"
#include "graphics/VTLImagePixelBuffer.h"
#include "graphics/VTLImageProfileConversion.h"
#include "graphics/VTLICCProfile.h"

#include <QFile>

#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

// glib names a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <vips/vips8>
#pragma pop_macro("signals")

namespace {

using vips::VImage;

// The pixels of `buffer` (a region of it) as a libvips image reading the memory in place, whole
// rows wrapped and the region cut out by libvips: no copy of the picture is made, whatever its row
// length. The caller keeps the buffer alive while the image is used.
bool wrapRegion(const VTLImagePixelBufferRef& buffer, const QRect& region, VImage& out)
{
    if (!buffer || !buffer->ptr() || region.isEmpty() || buffer->stride() % 4 != 0 || buffer->stride() / 4 > uint64_t(INT_MAX)
        || buffer->height() > uint64_t(INT_MAX))
        return false;
    const int rowPixels = int(buffer->stride() / 4);
    const int rows = int(buffer->height());
    if (!QRect(0, 0, int(buffer->width()), rows).contains(region))
        return false;
    VImage whole = VImage::new_from_memory(buffer->ptr(), size_t(buffer->stride()) * size_t(rows), rowPixels, rows, 4,
                                           VIPS_FORMAT_UCHAR);
    out = region == QRect(0, 0, rowPixels, rows) ? whole : whole.extract_area(region.x(), region.y(), region.width(), region.height());
    return true;
}

// Renders a four-band image into a new premultiplied ARGB32 image with the usual row length.
QImage renderToImage(VImage image, const QColorSpace& colorSpace)
{
    size_t size = 0;
    void* memory = image.write_to_memory(&size);
    const int w = image.width(), h = image.height();
    if (!memory || size != size_t(w) * size_t(h) * 4) {
        g_free(memory);
        return {};
    }
    const int stride = int(VTLImageOptimalRowBytesForImageWidth(uint64_t(w), 4));
    uint8_t* pixels = VTLImageAllocatePixels(size_t(stride) * size_t(h));
    if (!pixels) {
        g_free(memory);
        return {};
    }
    for (int y = 0; y < h; ++y)
        memcpy(pixels + size_t(stride) * size_t(y), static_cast<uint8_t*>(memory) + size_t(w) * 4 * size_t(y),
               size_t(w) * 4);
    g_free(memory);
    return VTLImageCreateWithARGBPixels(pixels, w, h, stride, colorSpace);
}

// Resizes the wrapped region to exactly W x H (libvips may round a side by one: the edge repeats).
QImage resizeWrapped(const VTLImagePixelBufferRef& buffer, const QRect& region, int W, int H)
{
    VImage in;
    if (!wrapRegion(buffer, region, in))
        return {};
    const int w = region.width(), h = region.height();
    VImage out = (W == w && H == h) ? in
                                    : in.resize(double(W) / w, VImage::option()->set("vscale", double(H) / h)->set("kernel", VIPS_KERNEL_LANCZOS3));
    if (out.width() != W || out.height() != H)
        out = out.embed(0, 0, W, H, VImage::option()->set("extend", VIPS_EXTEND_COPY));
    return renderToImage(out, buffer->colorSpace());
}

QImage resizeRegion(const VTLImagePixelBufferRef& buffer, const QRect& region, double width, double height)
{
    if (!buffer || !buffer->ptr())
        return {};
    const QSizeF target = VTLGeometryCGSizeIntegral(QSizeF(width, height));
    const int W = int(target.width()), H = int(target.height());
    const int w = region.width(), h = region.height();
    if (W <= 0 || H <= 0 || w <= 0 || h <= 0)
        return {};
    // Both sides shrink: the six-lobe Lanczos set-up, which the resampler refuses.
    if (w > W && h > H)
        return {};
    // The area resampler refuses enlargements.
    if (W > w || H > h)
        return {};
    VTLImageIPPInitialize();
    try {
        return resizeWrapped(buffer, region, W, H);
    } catch (const vips::VError&) {
        return {};
    }
}

} // namespace

void VTLImageIPPInitialize()
{
    static std::once_flag once;
    std::call_once(once, [] {
        VIPS_INIT("vantolo");
        // Buffers are wrapped in place at addresses that get reused: cached results would be stale.
        vips_cache_set_max(0);
    });
}

QImage VTLImageIPPResampleRegionLanczos(const VTLImagePixelBufferRef& buffer, const QRect& region, int W, int H)
{
    if (!buffer || !buffer->ptr() || region.isEmpty() || W <= 0 || H <= 0
        || !QRect(0, 0, int(buffer->width()), int(buffer->height())).contains(region))
        return {};
    VTLImageIPPInitialize();
    try {
        return resizeWrapped(buffer, region, W, H);
    } catch (const vips::VError&) {
        return {};
    }
}

QImage VTLImageIPPScaleAndSharpen(const QImage& image, double width, double height, double)
{
    const VTLImagePixelBufferRef buffer = VTLImageGetARGBPixelBuffer(image);
    if (!buffer)
        return {};
    return resizeRegion(buffer, QRect(0, 0, int(buffer->width()), int(buffer->height())), width, height);
}

QImage VTLImageIPPExtractContentsOfStandardizedViewportFromImage(const QImage& image, double scale,
                                                                 const QRectF& viewport, const QRectF& frame)
{
    const VTLImagePixelBufferRef buffer = VTLImageGetARGBPixelBuffer(image);
    if (!buffer)
        return {};
    const QRect region = VTLImageGeometryPixelRegionForViewport(QSizeF(buffer->width(), buffer->height()), viewport);
    if (region.isEmpty())
        return {};
    return resizeRegion(buffer, region, frame.width() * scale, frame.height() * scale);
}

QImage VTLImageIPPCreateByApplyingExifTag(const QImage& image, unsigned orientation)
{
    if (image.isNull())
        return {};
    if (orientation < 2 || orientation > 8)
        return image.copy();
    const VTLImagePixelBufferRef buffer = VTLImageGetARGBPixelBuffer(image);
    if (!buffer)
        return {};
    VTLImageIPPInitialize();
    try {
        VImage in;
        if (!wrapRegion(buffer, QRect(0, 0, int(buffer->width()), int(buffer->height())), in))
            return {};
        VImage out;
        switch (orientation) {
        case 2: out = in.flip(VIPS_DIRECTION_HORIZONTAL); break;
        case 3: out = in.rot(VIPS_ANGLE_D180); break;
        case 4: out = in.flip(VIPS_DIRECTION_VERTICAL); break;
        case 5: out = in.rot(VIPS_ANGLE_D90).flip(VIPS_DIRECTION_HORIZONTAL); break;  // transpose
        case 6: out = in.rot(VIPS_ANGLE_D90); break;
        case 7: out = in.rot(VIPS_ANGLE_D270).flip(VIPS_DIRECTION_HORIZONTAL); break;
        default: out = in.rot(VIPS_ANGLE_D270); break;
        }
        return renderToImage(out, buffer->colorSpace());
    } catch (const vips::VError&) {
        return {};
    }
}

bool VTLImageIPPCGImageHasOpaqueAlpha(const QImage& image)
{
    if (image.isNull())
        return false;
    if (!image.hasAlphaChannel())
        return true;
    const VTLImagePixelBufferRef buffer = VTLImageGetARGBPixelBufferInColorSpace(image, VTLImageColorSpaceOfImage(image));
    if (!buffer || !buffer->ptr())
        return false;
    for (uint64_t y = 0; y < buffer->height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(buffer->ptr() + y * buffer->stride());
        for (uint64_t x = 0; x < buffer->width(); ++x)
            if ((row[x] >> 24) != 0xFF)
                return false;
    }
    return true;
}

namespace {

// Files reach libvips only through the loader of their format, chosen from their first bytes here.
// Opened by name, libvips would ask every loader it has whether it reads the file, ImageMagick's
// among them, which then takes over libtiff's global error handlers: Qt's TIFF reader aborts the
// process on the next damaged TIFF. Only TIFF (classic or big, either byte order) is read here.
bool ippFileStartsAsTIFF(const QString& path)
{
    QFile file(path);
    char head[4];
    if (!file.open(QIODevice::ReadOnly) || file.read(head, 4) != 4)
        return false;
    return std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0 || std::memcmp(head, "II+\0", 4) == 0
        || std::memcmp(head, "MM\0+", 4) == 0;
}

// The TIFF at a local URL opened for reading its header (pixels are decoded on demand); throws
// vips::VError, also for a file that is not a TIFF.
VImage ippOpenTIFF(const QUrl& url)
{
    const QString path = url.toLocalFile();
    if (!ippFileStartsAsTIFF(path))
        throw vips::VError("not a TIFF file");
    VTLImageIPPInitialize();
    return VImage::tiffload(QFile::encodeName(path).constData(), VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
}

QByteArray embeddedProfileOf(const VImage& image)
{
    if (!vips_image_get_typeof(image.get_image(), VIPS_META_ICC_NAME))
        return {};
    const void* data = nullptr;
    size_t length = 0;
    if (vips_image_get_blob(image.get_image(), VIPS_META_ICC_NAME, &data, &length) != 0 || !data || length > INT_MAX)
        return {};
    return QByteArray(static_cast<const char*>(data), int(length));
}
} // namespace

QByteArray VTLImageIPPEmbeddedProfileOfFileAtURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    try {
        // Opening reads the header and metadata only.
        return embeddedProfileOf(ippOpenTIFF(url));
    } catch (const vips::VError&) {
        return {};
    }
}

QImage VTLImageIPPLoadCMYKImageFromURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    try {
        // Opening reads the header only: the size is checked before any pixel is decoded.
        VImage image = ippOpenTIFF(url);
        if (image.interpretation() != VIPS_INTERPRETATION_CMYK || image.format() != VIPS_FORMAT_UCHAR
            || image.bands() < 4 || !VTLImagePixelSizeIsWithinLimit(uint64_t(image.width()), uint64_t(image.height())))
            return {};
        const QByteArray profile = embeddedProfileOf(image);
        if (image.bands() > 4)
            image = image.extract_band(0, VImage::option()->set("n", 4));
        const int w = image.width(), h = image.height();
        // Decoded before our buffer exists: a damaged file throws here, and nothing of ours is
        // held then.
        size_t size = 0;
        void* memory = image.write_to_memory(&size);
        if (!memory || size != size_t(w) * size_t(h) * 4) {
            g_free(memory);
            return {};
        }
        const int stride = int(VTLImageOptimalRowBytesForImageWidth(uint64_t(w), 4));
        uint8_t* pixels = VTLImageAllocatePixels(size_t(stride) * size_t(h));
        if (!pixels) {
            g_free(memory);
            return {};
        }
        for (int y = 0; y < h; ++y)
            memcpy(pixels + size_t(stride) * size_t(y), static_cast<uint8_t*>(memory) + size_t(w) * 4 * size_t(y), size_t(w) * 4);
        g_free(memory);
        const bool cmykProfile = !profile.isEmpty() && VTLImageICCProfileIsCMYK(profile);
        const int intent = cmykProfile ? VTLImageICCRenderingIntentFromICCProfileData(profile) : kVTLImageRenderingIntentPerceptual;
        VTLImageConvertCMYKRowsToSRGB(pixels, w, h, stride, cmykProfile ? profile : QByteArray(), intent);
        QImage result = VTLImageCreateWithARGBPixels(pixels, w, h, stride, VTLImageSharedSRGBColorSpace(), QImage::Format_RGB32);
        if (!result.isNull())
            VTLImageSetRenderingIntent(result, intent);
        return result;
    } catch (const vips::VError&) {
        return {};
    }
}
