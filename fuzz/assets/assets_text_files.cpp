// A text asset's two files in a project package from any bytes: the first two bytes give the
// length of "text-content.txt" (little-endian, cut to what follows), the rest is "format-list.json".
// Both replace the files of the package's first text asset, which is then opened as a user opens
// it, walked, saved as a new package and closed (VTLFuzzAssetPackage.h).
#include "common/VTLFuzzAssetPackage.h"

#include <QDirIterator>
#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t textLength = std::min<size_t>(size_t(data[0]) | size_t(data[1]) << 8, size - 2);
    const QByteArray text(reinterpret_cast<const char*>(data) + 2, int(textLength));
    const QByteArray formats(reinterpret_cast<const char*>(data) + 2 + textLength, int(size - 2 - textLength));
    VTLFuzzAssetPackageWorld::shared().openChangedCopy([&](const QString& package) {
        QStringList folders = QDir(package + QStringLiteral("/assets/text")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        if (folders.isEmpty())
            return;
        const QString folder = package + QStringLiteral("/assets/text/") + folders.first();
        VTLFuzzAssetPackageWorld::writeFile(folder + QStringLiteral("/text-content.txt"), text);
        VTLFuzzAssetPackageWorld::writeFile(folder + QStringLiteral("/format-list.json"), formats);
    });
    return 0;
}
