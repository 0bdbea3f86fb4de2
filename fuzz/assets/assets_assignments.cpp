// A project package's "asset-assignments.json" from any bytes: the package opened as a user opens it, its
// assets walked, saved as a new package and closed (VTLFuzzAssetPackage.h).
#include "common/VTLFuzzAssetPackage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    VTLFuzzAssetPackageWorld::shared().openChangedCopy([&](const QString& package) {
        VTLFuzzAssetPackageWorld::writeFile(package + QStringLiteral("/asset-assignments.json"), input);
    });
    return 0;
}
