// Making model objects from stored bytes (VTLStorageObjectFromData), as a project file is read:
// any bytes, any class name, any keys. Decoded objects are written back, as a save would.
#include "model/VTLModelClasses.h"
#include "model/VTLModelStorage.h"
#include "model/VTLTreeModelObject.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VTLModelRegisterBaseClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    VTLStorageLoadingErrorScope scope;
    VTLError error;
    if (VTLKeyValueObjectPtr object = VTLStorageObjectFromData(bytes, QStringLiteral("fuzz.json"), &error)) {
        if (auto storable = std::dynamic_pointer_cast<VTLStorableObject>(object))
            (void)storable->propertiesJSONData();
    }
    return 0;
}
