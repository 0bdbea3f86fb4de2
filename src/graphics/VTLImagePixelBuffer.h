// VTLImagePixelBuffer: one block of 8-bit, four-channel pixel memory with its geometry, the common
// ground of the pixel back ends and the JPEG codecs.
//
// Layout produced here for the back ends: 32-bit pixels alpha, red, green, blue from the most
// significant byte (QImage's ARGB32 layout), premultiplied, rows of `stride` bytes; an image
// already stored with straight alpha is handed over with its straight values, an opaque one (RGB32,
// whose alpha bytes are 0xFF) in place. Buffers are
// reference counted (VTLImagePixelBufferRef) and released by their holders.
#pragma once

#include <QColorSpace>
#include <QImage>
#include <cstdint>
#include <memory>

class VTLImagePixelBuffer;
using VTLImagePixelBufferRef = std::shared_ptr<VTLImagePixelBuffer>;

class VTLImagePixelBuffer
{
public:
    // Takes `bytes` as they are; frees them on destruction when `freeOnDealloc` (they must come
    // from VTLImageAllocatePixels then).
    static VTLImagePixelBufferRef bufferWithBytes(uint8_t* bytes, const QColorSpace& colorSpace, uint64_t width,
                                                  uint64_t height, uint64_t stride, bool freeOnDealloc);
    // Copies height x stride bytes.
    static VTLImagePixelBufferRef bufferWithCopyOfBytes(const uint8_t* bytes, const QColorSpace& colorSpace,
                                                        uint64_t width, uint64_t height, uint64_t stride);
    // Copies the bytes of `data`.
    static VTLImagePixelBufferRef bufferWithData(const QByteArray& data, const QColorSpace& colorSpace,
                                                 uint64_t width, uint64_t height, uint64_t stride);
    // Reads the pixels of `image` in place: the buffer keeps the image (its `data`) alive and must
    // not be written to.
    static VTLImagePixelBufferRef bufferBorrowingImage(const QImage& image);

    VTLImagePixelBuffer(const VTLImagePixelBuffer&) = delete;
    VTLImagePixelBuffer& operator=(const VTLImagePixelBuffer&) = delete;
    ~VTLImagePixelBuffer();

    QColorSpace colorSpace() const { return m_colorSpace; }
    uint64_t width() const { return m_width; }
    uint64_t height() const { return m_height; }
    uint64_t stride() const { return m_stride; }
    uint8_t* ptr() const { return m_ptr; }
    bool freeOnDealloc() const { return m_freeOnDealloc; }
    // The image whose memory a borrowing buffer reads; null otherwise.
    QImage data() const { return m_data; }

private:
    VTLImagePixelBuffer() = default;
    QColorSpace m_colorSpace;
    uint64_t m_width = 0;
    uint64_t m_height = 0;
    uint64_t m_stride = 0;
    uint8_t* m_ptr = nullptr;
    bool m_freeOnDealloc = false;
    QImage m_data;
};

// Aligned pixel memory (64 bytes) for buffers and back-end destinations; null when it fails.
uint8_t* VTLImageAllocatePixels(size_t bytes);
void VTLImageFreePixels(void* pixels);

// A premultiplied ARGB32 image over memory from VTLImageAllocatePixels; the image frees it when
// its last copy goes. On failure (null result) the memory is freed at once.
QImage VTLImageCreateWithARGBPixels(uint8_t* pixels, int width, int height, int stride,
                                    const QColorSpace& colorSpace,
                                    QImage::Format format = QImage::Format_ARGB32_Premultiplied);

VTLImagePixelBufferRef VTLImageGetARGBPixelBuffer(const QImage& image);
// The image's pixels in `colorSpace` (sRGB when invalid): its own bytes when they already are ARGB
// (premultiplied or straight) in that space, else the image converted; null for a null image.
VTLImagePixelBufferRef VTLImageGetARGBPixelBufferInColorSpace(const QImage& image, const QColorSpace& colorSpace);
// The image's pixels and the region of them a unit viewport (lower-left origin) covers, as the
// back ends crop before they scale; a null buffer when the image has no pixels or the region is empty.
struct VTLImageViewportPixels
{
    VTLImagePixelBufferRef buffer;
    QRect region;
};
VTLImageViewportPixels VTLImageGetViewportPixels(const QImage& image, const QRectF& viewport);

// Row length for a new buffer: width x bytesPerPixel rounded up to a multiple of 16 and never a
// power of two (such strides make rows collide in the processor caches).
uint64_t VTLImageOptimalRowBytesForImageWidth(uint64_t width, uint64_t bytesPerPixel);
