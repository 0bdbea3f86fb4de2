#include "graphics/VTLPatternColor.h"

#include "graphics/VTLImageLimits.h"

#include "foundation/VTLDrawing.h"

#include <QImage>
#include <QRandomGenerator>

#include <new>
#include <vector>

VTLColor VTLCGColorCreateWithMonochromePatternPixelBufferFillBlock(VTLPatternColorSpace space,
                                                                   const VTLPatternFillBlock& fill, int width,
                                                                   int height, int bytesPerPixel)
{
    if (!fill || width <= 0 || height <= 0 || bytesPerPixel <= 0)
        return VTLColor();
    const bool gray = space == VTLPatternColorSpace::Gray;
    if ((gray && bytesPerPixel != 1) || (!gray && bytesPerPixel != 3 && bytesPerPixel != 4))
        return VTLColor();
    // A tile is an image: bounded like a decoded one before its buffer is asked for.
    if (!VTLImagePixelSizeIsWithinLimit(uint64_t(width), uint64_t(height)))
        return VTLColor();
    std::vector<unsigned char> buffer;
    try {
        buffer.resize(static_cast<size_t>(width) * bytesPerPixel * height);
    } catch (const std::bad_alloc&) {
        return VTLColor();
    }
    fill(buffer.data(), width, height);
    const QImage::Format format = gray ? QImage::Format_Grayscale8
                                  : bytesPerPixel == 3 ? QImage::Format_RGB888
                                                       : QImage::Format_RGBX8888;
    // The copy owns its pixels, so the buffer can go when this returns.
    const QImage tile = QImage(buffer.data(), width, height, width * bytesPerPixel, format).copy();
    if (tile.isNull())
        return VTLColor();
    return VTLColor::pattern(QBrush(tile));
}

VTLColor VTLCGPatternColorCreateTilableWhiteNoiseGrainPattern()
{
    static const VTLColor grain = VTLCGColorCreateWithMonochromePatternPixelBufferFillBlock(
        VTLPatternColorSpace::Gray,
        [](unsigned char* buffer, int width, int height) {
            QRandomGenerator::system()->generate(buffer, buffer + static_cast<size_t>(width) * height);
        },
        32, 32, 1);
    return grain;
}

// The foundation's grain drawing can't reach this library directly; hand it the grain brush when
// the program loads.
static void VTLPatternColorRegisterGrainProvider()
{
    VTLCGSetGrainPatternBrushProvider([] { return VTLCGPatternColorCreateTilableWhiteNoiseGrainPattern().toBrush(); });
}
Q_CONSTRUCTOR_FUNCTION(VTLPatternColorRegisterGrainProvider)
