/*
 * Wraps pixel memory in reference-counted buffers that either own their block or borrow the pixels
 * of a QImage. The factories end in bufferWithBytes, which records the geometry and whether the
 * destructor frees the block. Owned blocks come from VTLImageAllocatePixels and go back through
 * VTLImageFreePixels, also when a QImage takes them over. The ARGB getters borrow an image's own
 * pixels when layout and colour space already match, and otherwise borrow those of a converted
 * copy.
 */
#include "graphics/VTLImagePixelBuffer.h"

#include "graphics/VTLImageColorSpace.h"
#include "graphics/VTLImageGeometry.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

VTLImagePixelBufferRef VTLImagePixelBuffer::bufferWithBytes(uint8_t* bytes, const QColorSpace& colorSpace,
                                                            uint64_t width, uint64_t height, uint64_t stride,
                                                            bool freeOnDealloc)
{
    VTLImagePixelBufferRef b(new VTLImagePixelBuffer);
    b->m_ptr = bytes;
    b->m_colorSpace = colorSpace;
    b->m_width = width;
    b->m_height = height;
    b->m_stride = stride;
    b->m_freeOnDealloc = freeOnDealloc;
    return b;
}

VTLImagePixelBufferRef VTLImagePixelBuffer::bufferWithCopyOfBytes(const uint8_t* bytes, const QColorSpace& colorSpace,
                                                                  uint64_t width, uint64_t height, uint64_t stride)
{
    const size_t size = size_t(height * stride);
    uint8_t* copy = VTLImageAllocatePixels(size);
    // A null source is accepted only for a size of 0. Freeing is right in both failure cases,
    // because freeing a null pointer does nothing.
    if (!copy || (!bytes && size))
        return (VTLImageFreePixels(copy), nullptr);
    if (size)
        memcpy(copy, bytes, size);
    return bufferWithBytes(copy, colorSpace, width, height, stride, true);
}

VTLImagePixelBufferRef VTLImagePixelBuffer::bufferWithData(const QByteArray& data, const QColorSpace& colorSpace,
                                                           uint64_t width, uint64_t height, uint64_t stride)
{
    uint8_t* copy = VTLImageAllocatePixels(size_t(data.size()));
    if (!copy)
        return nullptr;
    // Just data.size() bytes are copied, so the caller's height x stride must not exceed that.
    memcpy(copy, data.constData(), size_t(data.size()));
    return bufferWithBytes(copy, colorSpace, width, height, stride, true);
}

VTLImagePixelBufferRef VTLImagePixelBuffer::bufferBorrowingImage(const QImage& image)
{
    // constBits() does not detach: bits() could move a shared image to a new copy of its pixels.
    // The pointer stays valid because m_data then shares the same pixel block.
    VTLImagePixelBufferRef b = bufferWithBytes(const_cast<uint8_t*>(image.constBits()),
                                               VTLImageColorSpaceOfImage(image), uint64_t(image.width()),
                                               uint64_t(image.height()), uint64_t(image.bytesPerLine()), false);
    b->m_data = image;
    return b;
}

VTLImagePixelBuffer::~VTLImagePixelBuffer()
{
    if (m_freeOnDealloc && m_ptr)
        VTLImageFreePixels(m_ptr);
    m_ptr = nullptr;
}

uint8_t* VTLImageAllocatePixels(size_t bytes)
{
    // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes become 128, and 0
    // becomes 64.
    const size_t rounded = ((bytes ? bytes : 1) + 63) / 64 * 64;
    auto* pixels = static_cast<uint8_t*>(std::aligned_alloc(64, rounded));
    // A photograph's raster is written once from end to end by a decoder: in pages of 2 MB where
    // the system gives them, its first writes fault once per 2 MB instead of once per 4 KB (on a
    // virtual machine each fault is costly; a 24-megapixel decode took 24,000 of them).
    constexpr size_t kHugePage = size_t(2) << 20;
    if (pixels && rounded >= 4 * kHugePage) {
        // Only whole 2 MiB pages inside the block are advised, so the start is rounded up and the
        // end down. A 10 MiB block starting at 3 MiB is advised from 4 to 12 MiB. The result is
        // ignored, as the call is only a hint and the memory works without it.
        const uintptr_t first = (reinterpret_cast<uintptr_t>(pixels) + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(pixels) + rounded) & ~uintptr_t(kHugePage - 1);
        if (end > first)
            madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
    return pixels;
}

void VTLImageFreePixels(void* pixels)
{
    std::free(pixels);
}

QImage VTLImageCreateWithARGBPixels(uint8_t* pixels, int width, int height, int stride, const QColorSpace& colorSpace,
                                    QImage::Format format)
{
    if (!pixels)
        return QImage();
    // The memory belongs to this function from the call on, so each early return has to free it.
    if (width <= 0 || height <= 0) {
        VTLImageFreePixels(pixels);
        return QImage();
    }
    QImage image(pixels, width, height, stride, format, VTLImageFreePixels, pixels);
    // A QImage that could not be made has not taken the memory and will not run its cleanup
    // function, so the block is freed by hand.
    if (image.isNull()) {
        VTLImageFreePixels(pixels);
        return image;
    }
    image.setColorSpace(colorSpace.isValid() ? colorSpace : VTLImageSharedSRGBColorSpace());
    return image;
}

VTLImagePixelBufferRef VTLImageGetARGBPixelBuffer(const QImage& image)
{
    return VTLImageGetARGBPixelBufferInColorSpace(image, QColorSpace());
}

VTLImagePixelBufferRef VTLImageGetARGBPixelBufferInColorSpace(const QImage& image, const QColorSpace& colorSpace)
{
    if (image.isNull())
        return nullptr;
    const QColorSpace target = colorSpace.isValid() ? colorSpace : VTLImageSharedSRGBColorSpace();
    // An opaque image (RGB32: alpha bytes 0xFF) has the bytes of its premultiplied form already.
    const bool argbLayout = image.format() == QImage::Format_ARGB32_Premultiplied
                            || image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32;
    // Already in the wanted layout and space: read the image's own bytes, no redraw.
    if (argbLayout && VTLImageColorSpaceIsEqualToColorSpace(VTLImageColorSpaceOfImage(image), target))
        return VTLImagePixelBuffer::bufferBorrowingImage(image);
    QImage converted = VTLImageImageCopyInColorspace(image, target);
    if (converted.isNull())
        return nullptr;
    // The local image goes away on return; the buffer's own reference keeps the converted pixels
    // alive.
    return VTLImagePixelBuffer::bufferBorrowingImage(converted);
}

uint64_t VTLImageOptimalRowBytesForImageWidth(uint64_t width, uint64_t bytesPerPixel)
{
    uint64_t r = (width * bytesPerPixel + 15) / 16 * 16;
    // 1000 pixels of 4 bytes keep 4000 bytes, while 1024 pixels give 4096, a power of two, and
    // move on to 4112. A width of 0 steps through 16 and 32 to 48.
    while (r == 0 || (r & (r - 1)) == 0)
        r += 16;
    return r;
}

VTLImageViewportPixels VTLImageGetViewportPixels(const QImage& image, const QRectF& viewport)
{
    VTLImageViewportPixels pixels{VTLImageGetARGBPixelBuffer(image), QRect()};
    if (pixels.buffer)
        pixels.region = VTLImageGeometryPixelRegionForViewport(QSizeF(pixels.buffer->width(), pixels.buffer->height()), viewport);
    // The region starts out empty, so this also covers an image that gave no buffer. Callers need
    // to test only the buffer.
    if (pixels.region.isEmpty())
        pixels.buffer = nullptr;
    return pixels;
}
