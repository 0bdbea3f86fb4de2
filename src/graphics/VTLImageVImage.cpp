#include "graphics/VTLImageVImage.h"

#include "graphics/VTLImageGeometry.h"
#include "graphics/VTLImageIPP.h"
#include "graphics/VTLImageLimits.h"
#include "graphics/VTLImagePixelBuffer.h"
#include "graphics/VTLImageResampler.h"

#include <climits>
#include <cmath>

namespace {

constexpr int kAlphaIndex = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 3 : 0;

// An output size in whole pixels; false for sizes below a pixel or beyond the decoders' pixel
// limit (the size comes from a caller's scale, which can be anything): nothing is allocated then.
bool outputPixelSize(double width, double height, int* W, int* H)
{
    if (!(width >= 1 && height >= 1 && width <= INT_MAX && height <= INT_MAX)
        || !VTLImagePixelSizeIsWithinLimit(uint64_t(width), uint64_t(height)))
        return false;
    *W = int(width);
    *H = int(height);
    return true;
}

// Resamples `region` (upper-left origin) of the buffer to exactly W x H: with libvips' resize,
// which does the same Lanczos-3 work many times faster; our own pass only where libvips fails.
QImage resample(const VTLImagePixelBufferRef& buffer, const QRect& region, int W, int H)
{
    if (!buffer || !buffer->ptr() || region.isEmpty() || W <= 0 || H <= 0)
        return {};
    QImage resized = VTLImageIPPResampleRegionLanczos(buffer, region, W, H);
    if (!resized.isNull())
        return resized;
    const int stride = int(VTLImageOptimalRowBytesForImageWidth(uint64_t(W), 4));
    uint8_t* pixels = VTLImageAllocatePixels(size_t(stride) * size_t(H));
    if (!pixels)
        return {};
    const uint8_t* first = buffer->ptr() + size_t(region.y()) * buffer->stride() + size_t(region.x()) * 4;
    VTLImageResampleLanczos<uint8_t>(first, region.width(), region.height(), buffer->stride(), 0, 0,
                                     double(W) / region.width(), double(H) / region.height(), pixels, W, H,
                                     size_t(stride), kAlphaIndex);
    return VTLImageCreateWithARGBPixels(pixels, W, H, stride, buffer->colorSpace());
}

} // namespace

QImage VTLImageVImageScaleAndSharpen(const QImage& image, double width, double height, double)
{
    const VTLImagePixelBufferRef buffer = VTLImageGetARGBPixelBuffer(image);
    if (!buffer)
        return {};
    const QSizeF target = VTLGeometryCGSizeIntegral(QSizeF(width, height));
    int W = 0, H = 0;
    if (!outputPixelSize(target.width(), target.height(), &W, &H))
        return {};
    return resample(buffer, QRect(0, 0, int(buffer->width()), int(buffer->height())), W, H);
}

QImage VTLImageVImageExtractContentsOfStandardizedViewportFromImage(const QImage& image, double scale,
                                                                    const QRectF& viewport, const QRectF& frame)
{
    const VTLImageViewportPixels pixels = VTLImageGetViewportPixels(image, viewport);
    if (!pixels.buffer)
        return {};
    int W = 0, H = 0;
    if (!outputPixelSize(std::ceil(std::ceil(frame.width()) * scale), std::ceil(std::ceil(frame.height()) * scale), &W, &H))
        return {};
    return resample(pixels.buffer, pixels.region, W, H);
}
