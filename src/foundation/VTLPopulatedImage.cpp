/*
 * Backs a QImage with one anonymous memory mapping, whose address and length travel in a heap
 * record that the image's cleanup function unmaps and deletes.
 */
#include "foundation/VTLPopulatedImage.h"

#include <limits>
#include <sys/mman.h>

namespace {

struct PopulatedPixels
{
    void* memory = nullptr;
    size_t bytes = 0;
};

void populatedPixelsFree(void* info)
{
    auto* pixels = static_cast<PopulatedPixels*>(info);
    munmap(pixels->memory, pixels->bytes);
    delete pixels;
}

} // namespace

QImage VTLImageWithPopulatedPixels(int width, int height, QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (width <= 0 || height <= 0 || depth <= 0 || depth > 32)
        return {};
    // Rows of whole 32-bit words, as QImage lays them out.
    const qint64 stride = (qint64(width) * depth + 31) / 32 * 4;
    // Five pixels of 24 bits make 120 bits, rounded up to 4 words or 16 bytes. Dividing the limit
    // keeps the check itself from overflowing.
    if (stride > std::numeric_limits<int>::max() / height)
        return {};
    const size_t bytes = size_t(stride) * size_t(height);
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (memory == MAP_FAILED)
        return {};
    auto* pixels = new PopulatedPixels{memory, bytes};
    QImage image(static_cast<uchar*>(memory), width, height, qsizetype(stride), format, populatedPixelsFree, pixels);
    // A QImage that rejects the buffer never calls the cleanup function, so the mapping must be
    // released here.
    if (image.isNull())
        populatedPixelsFree(pixels);
    return image;
}
