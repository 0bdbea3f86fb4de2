// The WOFF encoder on fonts from outside (with its repair pass), and the decoder on its output and
// on the input read as WOFF.
#include "graphics/VTLWOFF.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu)
        return 0;
    uint32_t status = 0, woffLength = 0;
    uint8_t* woff = woffEncode(data, uint32_t(size), 0, 0, &woffLength, &status);
    if (woff) {
        uint32_t decodedStatus = 0, sfntLength = 0;
        std::free(woffDecode(woff, woffLength, &sfntLength, &decodedStatus));
        std::free(woff);
    }
    uint32_t decodedStatus = 0, sfntLength = 0;
    std::free(woffDecode(data, uint32_t(size), &sfntLength, &decodedStatus));
    return 0;
}
