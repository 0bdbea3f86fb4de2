// Pattern colours: a small image filled by a callback and tiled as a colour, and the faint
// white-noise grain that some views lay over their backgrounds.
#pragma once

#include "graphics/VTLColor.h"

#include <functional>

enum class VTLPatternColorSpace { Gray, RGB };

// Fills width x bytesPerPixel x height bytes, row after row.
using VTLPatternFillBlock = std::function<void(unsigned char* buffer, int width, int height)>;

// A new pattern colour tiling a width x height image without alpha (1 byte per pixel: grey,
// 3 or 4: RGB) whose pixels `fill` writes; null for a missing block, a zero size or a size above
// the image pixel limit (VTLImageLimits.h).
VTLColor VTLCGColorCreateWithMonochromePatternPixelBufferFillBlock(VTLPatternColorSpace space,
                                                                   const VTLPatternFillBlock& fill, int width,
                                                                   int height, int bytesPerPixel);

// The shared 32 x 32 grey white-noise grain, made once per process from the system's
// cryptographic random source; every call answers a copy of the same pattern.
VTLColor VTLCGPatternColorCreateTilableWhiteNoiseGrainPattern();
