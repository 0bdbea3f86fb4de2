#include "graphics/VTLImageIPP.h"

#include "graphics/VTLImageColorSpace.h"
#include "graphics/VTLImageGeometry.h"
#include "graphics/VTLImageLimits.h"
#include "graphics/VTLImagePixelBuffer.h"
#include "graphics/VTLImageProfileConversion.h"
#include "graphics/VTLICCProfile.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

// glib names a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <vips/vips8>
#include <vips/vector.h>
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

// Decodes a four-band image and copies its pixels into a new buffer of ours with the usual row
// length (`stride`). Decoded before our buffer exists: a damaged file throws then, and nothing of
// ours is held. nullptr when libvips gives no whole image or the buffer is refused.
uint8_t* copyPixelsOf(VImage image, int& stride)
{
    size_t size = 0;
    void* memory = image.write_to_memory(&size);
    const int w = image.width(), h = image.height();
    if (!memory || size != size_t(w) * size_t(h) * 4) {
        g_free(memory);
        return nullptr;
    }
    stride = int(VTLImageOptimalRowBytesForImageWidth(uint64_t(w), 4));
    uint8_t* pixels = VTLImageAllocatePixels(size_t(stride) * size_t(h));
    if (pixels)
        for (int y = 0; y < h; ++y)
            memcpy(pixels + size_t(stride) * size_t(y), static_cast<uint8_t*>(memory) + size_t(w) * 4 * size_t(y), size_t(w) * 4);
    g_free(memory);
    return pixels;
}

// Renders a four-band image into a new premultiplied ARGB32 image with the usual row length.
QImage renderToImage(VImage image, const QColorSpace& colorSpace)
{
    int stride = 0;
    uint8_t* pixels = copyPixelsOf(image, stride);
    return pixels ? VTLImageCreateWithARGBPixels(pixels, image.width(), image.height(), stride, colorSpace) : QImage();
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

// resizeWrapped with libvips set up; a null image where libvips fails.
QImage resizeWrappedOrNull(const VTLImagePixelBufferRef& buffer, const QRect& region, int W, int H)
{
    VTLImageIPPInitialize();
    try {
        return resizeWrapped(buffer, region, W, H);
    } catch (const vips::VError&) {
        return {};
    }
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
    return resizeWrappedOrNull(buffer, region, W, H);
}

} // namespace

void VTLImageIPPInitialize()
{
    static std::once_flag once;
    std::call_once(once, [] {
        VIPS_INIT("vantolo");
        // Buffers are wrapped in place at addresses that get reused: cached results would be stale.
        vips_cache_set_max(0);
        // No run-time generated vector code: libvips builds it with liborc for every reduction it
        // sets up, and liborc hands out and frees its code memory without holding its lock, so
        // resizes set up on several threads at once corrupted the heap ("double free or
        // corruption", crashes in orc_code_allocate_codemem). The plain code paths are as fast
        // for our sizes.
        vips_vector_set_enabled(FALSE);
    });
}

QImage VTLImageIPPResampleRegionLanczos(const VTLImagePixelBufferRef& buffer, const QRect& region, int W, int H)
{
    if (!buffer || !buffer->ptr() || region.isEmpty() || W <= 0 || H <= 0
        || !QRect(0, 0, int(buffer->width()), int(buffer->height())).contains(region))
        return {};
    return resizeWrappedOrNull(buffer, region, W, H);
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
    const VTLImageViewportPixels pixels = VTLImageGetViewportPixels(image, viewport);
    if (!pixels.buffer)
        return {};
    return resizeRegion(pixels.buffer, pixels.region, frame.width() * scale, frame.height() * scale);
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
// process on the next damaged TIFF. Only TIFF (classic or big, either byte order) and PNG are read
// here, each through its own loader.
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

// The size a PNG's header declares, whether its rows are interlaced and its bits a channel; false
// for anything else.
bool ippReadPNGHeader(const QString& path, QSize* size, bool* interlaced, int* bitDepth = nullptr)
{
    QFile file(path);
    uchar head[29];
    static const uchar signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!file.open(QIODevice::ReadOnly) || file.read(reinterpret_cast<char*>(head), sizeof head) != qint64(sizeof head)
        || std::memcmp(head, signature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0)
        return false;
    const quint32 width = qFromBigEndian<quint32>(head + 16), height = qFromBigEndian<quint32>(head + 20);
    if (width == 0 || height == 0 || width > quint32(INT_MAX) || height > quint32(INT_MAX))
        return false;
    *size = QSize(int(width), int(height));
    *interlaced = head[28] != 0;
    if (bitDepth)
        *bitDepth = head[24];
    return true;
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

bool VTLImageIPPFileIsSequentialPNG(const QUrl& url, QSize* stored)
{
    QSize size;
    bool interlaced = true;
    if (!url.isLocalFile() || !ippReadPNGHeader(url.toLocalFile(), &size, &interlaced) || interlaced)
        return false;
    if (stored)
        *stored = size;
    return true;
}

bool VTLImageIPPReadPNGHeader(const QUrl& url, QSize* stored, bool* interlaced, int* bitDepth)
{
    QSize size;
    bool rowsInterlaced = false;
    int depth = 0;
    if (!url.isLocalFile() || !ippReadPNGHeader(url.toLocalFile(), &size, &rowsInterlaced, &depth))
        return false;
    if (stored)
        *stored = size;
    if (interlaced)
        *interlaced = rowsInterlaced;
    if (bitDepth)
        *bitDepth = depth;
    return true;
}

uint64_t VTLImageIPPSequentialPNGReductionPeakBytes(const QSize& stored, const QSize& size)
{
    VTLImageIPPInitialize();
    const uint64_t threads = uint64_t(std::max(1, vips_concurrency_get()));
    const uint64_t rowsInFlight = uint64_t(std::max(0, stored.width())) * 16 * 64 * (threads + 4);
    return rowsInFlight + uint64_t(std::max(0, size.width())) * uint64_t(std::max(0, size.height())) * 4 * 2;
}

QImage VTLImageIPPLoadSequentialPNGReducedToSize(const QUrl& url, const QSize& size)
{
    QSize stored;
    if (!VTLImageIPPFileIsSequentialPNG(url, &stored) || !VTLImagePixelSizeIsWithinLimit(stored) || size.isEmpty()
        || size.width() > stored.width() || size.height() > stored.height() || size == stored)
        return {};
    VTLImageIPPInitialize();
    try {
        // The loader is named (the file's first bytes chose it) and reads in order: the resize
        // below pulls rows through as it needs them. A file that ends early is an error here,
        // not a picture with a blank bottom.
        VImage image = VImage::pngload(QFile::encodeName(url.toLocalFile()).constData(),
                                       VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
        if (image.width() != stored.width() || image.height() != stored.height())
            return {};
        const QByteArray profile = embeddedProfileOf(image);
        // Grey, 16-bit and palette pictures become 8-bit RGB, alpha kept.
        if (image.format() != VIPS_FORMAT_UCHAR || image.bands() < 3)
            image = image.colourspace(VIPS_INTERPRETATION_sRGB);
        if (image.format() != VIPS_FORMAT_UCHAR)
            image = image.cast(VIPS_FORMAT_UCHAR);
        if (image.bands() > 4)
            image = image.extract_band(0, VImage::option()->set("n", 4));
        const bool alpha = image.bands() == 4;
        if (image.bands() != 3 && !alpha)
            return {};
        const int W = size.width(), H = size.height();
        VImage reduced = alpha ? image.premultiply() : image;
        reduced = reduced.resize(double(W) / stored.width(),
                                 VImage::option()->set("vscale", double(H) / stored.height())->set("kernel", VIPS_KERNEL_LANCZOS3));
        if (reduced.width() != W || reduced.height() != H)
            reduced = reduced.embed(0, 0, W, H, VImage::option()->set("extend", VIPS_EXTEND_COPY));
        if (alpha)
            reduced = reduced.unpremultiply();
        reduced = reduced.cast(VIPS_FORMAT_UCHAR);
        size_t length = 0;
        void* memory = reduced.write_to_memory(&length);
        const int bands = alpha ? 4 : 3;
        if (!memory || length != size_t(W) * size_t(H) * size_t(bands)) {
            g_free(memory);
            return {};
        }
        const QImage packed(static_cast<const uchar*>(memory), W, H, W * bands, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        QImage result = packed.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        g_free(memory);
        if (result.isNull())
            return {};
        return VTLImageApplyEmbeddedProfile(result, profile);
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
        int stride = 0;
        uint8_t* pixels = copyPixelsOf(image, stride);
        if (!pixels)
            return {};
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
