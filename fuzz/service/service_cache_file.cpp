// Cache files of the publishing service client (any file a user or a program left there).
#include "service/VTLQMAPIModelObject.h"
#include "service/VTLQMAPIModelReading.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (const auto object = VTLQMAPIModelObjectFromCacheData(QByteArray(reinterpret_cast<const char*>(data), int(size))))
        object->propertiesJSONData();
    return 0;
}
