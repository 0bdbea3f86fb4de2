// Property lists from outside (export template descriptions, defaults): XML and binary.
#include "platform/VTLPropertyList.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VTLPropertyListFromData(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    return 0;
}
