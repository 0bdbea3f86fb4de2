// Image files from outside through every back end: the loading chain (our JPEG decoders, libvips
// for CMYK TIFFs and their profiles, Qt's readers, Poppler for PDF), the declared size and the
// drawable image. The file is named ".tif", so bytes of no known format reach the paths that go by
// the name.
#include "common/VTLFuzzSupport.h"
#include "graphics/VTLImageDefaults.h"
#include "graphics/VTLImageDrawable.h"
#include "graphics/VTLImageIPP.h"
#include "graphics/VTLImageLoading.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool limited = [] {
        // Inputs may declare any size: keep each run small, as a hostile file would be refused.
        VTLImageDefaultsSetValueForKey(kVTLImageMaximumPixelCountKey, 4'000'000);
        return true;
    }();
    (void)limited;
    const QString path = VTLFuzzWriteInputFile(QStringLiteral("input.tif"), data, size);
    if (path.isEmpty())
        return 0;
    const QUrl url = QUrl::fromLocalFile(path);
    (void)VTLImageDeclaredPixelSizeAtURL(url);
    VTLError error;
    (void)VTLImageLoadCGImageFromExternalURL(url, &error);
    (void)VTLImageIPPLoadCMYKImageFromURL(url);
    (void)VTLImageIPPEmbeddedProfileOfFileAtURL(url);
    (void)VTLDrawableImage::imageWithContentsOfURL(url).CGImage();
    return 0;
}
