// sfnt fonts and collections from outside: the face reader, the face writer and the in-place
// repairs, on every face the input yields and on the input itself.
#include "graphics/VTLSfnt.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    for (const VTLSfnt::Face& face : VTLSfnt::readFaces(input)) {
        QByteArray bytes = VTLSfnt::writeFace(face);
        auto* p = reinterpret_cast<uint8_t*>(bytes.data());
        VTLFontFixTableOrderForTTF_OTF_Font(p, size_t(bytes.size()));
        VTLFontFixChecksumsForTTF_OTF_Font(p, size_t(bytes.size()));
    }
    QByteArray copy = input;
    auto* p = reinterpret_cast<uint8_t*>(copy.data());
    VTLFontFixTableOrderForTTF_OTF_Font(p, size_t(copy.size()));
    VTLFontFixChecksumsForTTF_OTF_Font(p, size_t(copy.size()));
    VTLFontFixVerticalMetricsForTTF_OTF_Font(p, size_t(copy.size()));
    VTLFontFixOverzealousGaspTable(p, size_t(copy.size()));
    return 0;
}
