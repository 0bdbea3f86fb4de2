// A project's remembered inspector group states ("inspectorDisclosures.json"), as the pane reads
// them: whatever the file holds, reading ends with at most the stated number of names, and what
// is written from them reads back as the same states.
#include "inspector/VTLInspectorRememberedFoldStates.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QMap<QString, bool> states =
        VTLInspectorRememberedFoldStates::statesFromData(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    if (states.size() > VTLInspectorRememberedFoldStates::kMaximumNames)
        std::abort();
    if (VTLInspectorRememberedFoldStates::statesFromData(VTLInspectorRememberedFoldStates::dataFromStates(states)) != states)
        std::abort();
    return 0;
}
