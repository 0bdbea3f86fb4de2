// SVG documents and colours from outside: SVG text rendered to an image (shape boxes, pasted
// drawings), CSS colour texts, and pattern colour tiles of any declared size.
#include "foundation/VTLCSSColor.h"
#include "graphics/VTLImageDefaults.h"
#include "graphics/VTLPatternColor.h"
#include "graphics/VTLSVG.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool limited = [] {
        VTLImageDefaultsSetValueForKey(kVTLImageMaximumPixelCountKey, 4'000'000);
        return true;
    }();
    (void)limited;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    (void)VTLSVGImageFromSVGString(text);
    (void)VTLColorFromCSSString(text);
    (void)VTLCSSColorComponentsFromString(text);
    if (size >= 8) {
        // The first eight bytes as a tile's declared width and height.
        int32_t width = 0, height = 0;
        std::memcpy(&width, data, 4);
        std::memcpy(&height, data + 4, 4);
        (void)VTLCGColorCreateWithMonochromePatternPixelBufferFillBlock(
            VTLPatternColorSpace::RGB, [](unsigned char* buffer, int w, int h) { std::memset(buffer, 0x80, size_t(w) * 3 * size_t(h)); },
            width, height, 3);
    }
    return 0;
}
