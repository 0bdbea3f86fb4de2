// Messages a later start (or any program of the user) sends to the running instance, whole and
// arriving in two pieces.
#include "app/VTLSingleInstance.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    QStringList paths;
    bool complete = false;
    VTLSingleInstance::decodeMessage(input, &paths, &complete);
    VTLSingleInstance::decodeMessage(input.left(int(size / 2)), &paths, &complete);
    return 0;
}
