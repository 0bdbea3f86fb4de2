// A file from outside imported as a picture, as a drop imports it, at the program's own pixel limit
// (the other image targets lower it to keep their runs short): the type from the first bytes (the
// input has no extension), the import memory reservation taken before decoding, the original's
// copy or conversion and the working image (JPEGs and PNGs in row order decoded reduced).
// scripts/fuzz.sh runs this target under a memory cap of the import memory budget plus the
// process's own share: an input that makes an import hold far more than it reserved is a finding.
#include "assets/VTLImageAsset.h"
#include "common/VTLFuzzAssetPackage.h"

#include <QFile>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One untitled project of the asset targets' world, kept to the end.
    static const VTLMagazineDocumentPtr project = std::dynamic_pointer_cast<VTLMagazineDocument>(
        VTLFuzzAssetPackageWorld::shared().controller.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
    const auto collection = VTLAssetCollectionOfDocument(project);
    if (!collection)
        return 0;
    const QString path = VTLFuzzWriteInputFile(QStringLiteral("picture"), data, size);
    if (path.isEmpty())
        return 0;
    const auto asset = VTLModelObject::create<VTLImageAsset>();
    QList<VTLError> errors;
    (void)asset->importImageFromExternalURLSync(QUrl::fromLocalFile(path), collection, true, true, &errors);
    for (const QUrl& url : asset->associatedFileURLsForKeys())
        QFile::remove(url.toLocalFile());
    return 0;
}
