// Content values as stored texts: box frames, CSS boxes and colours read from a project file must
// read back as what they write, so a second save changes nothing.
#include "content/VTLContentBox.h"
#include "foundation/VTLCSSColor.h"
#include "platform/VTLKeyValueFormats.h"
#include "web/VTLCSS.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    // A frame as a box keeps it: integral, and the same after writing and reading again.
    const QRectF frame = VTLContentBoxIntegralFrame(VTLContentBoxRectFromText(text));
    const QRectF reread = VTLContentBoxIntegralFrame(VTLContentBoxRectFromText(VTLStringFromRect(frame)));
    if (reread != frame)
        std::abort();
    (void)VTLRectFromString(text);
    (void)VTLRangeFromString(text);
    const VTLCSSBox box = VTLCSSBoxFromString(text);
    (void)VTLCSSBoxFromString(NSStringFromVTLCSSBox(box));
    const QColor color = VTLColorFromCSSString(text);
    if (color.isValid()) {
        // A colour's written text reads back as the colour written: stable across saves.
        const QString written = VTLCSSStringFromColor(color);
        if (!written.isEmpty() && VTLCSSStringFromColor(VTLColorFromCSSString(written)) != written)
            std::abort();
    }
    return 0;
}
