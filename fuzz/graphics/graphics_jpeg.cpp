// JPEG files from outside: both decoders (with the embedded profile's APP2 pieces and the
// colour conversions), the reduced decoder, the header size, and the Exif and profile readers.
#include "common/VTLFuzzSupport.h"
#include "graphics/VTLExifOrientation.h"
#include "graphics/VTLICCProfile.h"
#include "graphics/VTLImageDefaults.h"
#include "graphics/VTLJPEGCodec.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool limited = false;
    if (!limited) {
        // Inputs may declare any size: keep each run small, as a hostile file would be refused.
        VTLImageDefaultsSetValueForKey(kVTLImageMaximumPixelCountKey, 4'000'000);
        limited = true;
    }
    const QString path = VTLFuzzWriteInputFile(QStringLiteral("input.jpg"), data, size);
    if (path.isEmpty())
        return 0;
    const QUrl url = QUrl::fromLocalFile(path);
    VTLImageIPPUICJPEGLoadCGImageFromURL(url);
    VTLImageLibJpegTurboLoadCGImageFromURL(url);
    VTLImageLibJpegTurboLoadCGImageFromURLWithShrink(url, 4);
    VTLImageJPEGPixelSizeAtURL(url);
    VTLImageExifOrientationForImageAtURLByScanningFile(url);
    VTLImageExifMarksAdobeRGBForImageAtURLByScanningFile(url);
    int intent = 0;
    VTLImageICCRenderingIntentFromICCProfileData(VTLImageICCProfileDataFromImageURL(url, &intent));
    return 0;
}
