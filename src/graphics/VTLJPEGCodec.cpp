#include "graphics/VTLJPEGCodec.h"
#include "foundation/VTLPopulatedImage.h"

#include "graphics/VTLExifOrientation.h"
#include "graphics/VTLICCProfile.h"
#include "graphics/VTLImageColorSpace.h"
#include "graphics/VTLImageLimits.h"
#include "graphics/VTLImagePixelBuffer.h"
#include "graphics/VTLImageProfileConversion.h"
#include "graphics/VTLImageWriting.h"

#include <QFile>
#include <QList>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include <jpeglib.h>
#include <jerror.h>

// mozjpeg's extension functions: present only when the library provides them.
extern "C" {
boolean jpeg_c_bool_param_supported(const j_compress_ptr cinfo, int param) __attribute__((weak));
void jpeg_c_set_bool_param(j_compress_ptr cinfo, int param, boolean value) __attribute__((weak));
boolean jpeg_c_int_param_supported(const j_compress_ptr cinfo, int param) __attribute__((weak));
void jpeg_c_set_int_param(j_compress_ptr cinfo, int param, int value) __attribute__((weak));
}

namespace {

// mozjpeg's parameter identifiers.
constexpr int kJBooleanOptimizeScans = int(0x680C061E);
constexpr int kJBooleanTrellisQuant = int(0xC5122033);
constexpr int kJBooleanTrellisQuantDC = int(0x339D4C0C);
constexpr int kJBooleanUseScansInTrellis = int(0xFD841435);
constexpr int kJBooleanTrellisQOpt = int(0xE12AE269);
constexpr int kJBooleanOvershootDeringing = int(0x3F4BBBF9);
constexpr int kJIntCompressProfile = int(0xE9918625);
constexpr int kJIntTrellisNumLoops = int(0xB63EBF39);
constexpr int kJIntDCScanOptMode = int(0x0BE7AD3C);
constexpr int kJCPMaxCompression = int(0x5D083AAD);
constexpr int kJCPFastest = int(0x2AEA5CB4);

constexpr J_COLOR_SPACE kNativeARGB32 = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRA : JCS_EXT_ARGB;
constexpr J_COLOR_SPACE kNativeXRGB32 = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;

struct ErrorManager
{
    jpeg_error_mgr pub;
    jmp_buf jump;
    bool endOfData = false;  // the data ended before the image did
};

void errorExit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Messages are not printed: the warning count is what matters.
void outputMessage(j_common_ptr) {}

// Warnings are counted, and a premature end of the data noted (a truncated file).
void emitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    if (cinfo->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<ErrorManager*>(cinfo->err)->endOfData = true;
    ++cinfo->err->num_warnings;
}

// The library's error handling for a decoder: errors jump back to `err.jump`, nothing is printed.
jpeg_error_mgr* quietErrors(ErrorManager& err)
{
    jpeg_error_mgr* manager = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.output_message = outputMessage;
    err.pub.emit_message = emitMessage;
    return manager;
}

FILE* openFile(const QUrl& url, const char* mode)
{
    if (!url.isLocalFile())
        return nullptr;
    return fopen(QFile::encodeName(url.toLocalFile()).constData(), mode);
}

struct DecodeSetup
{
    bool onlyYCC = false;
    J_DCT_METHOD dct = JDCT_FLOAT;
    int shrink = 1;
    qint64 fileBytes = 0;
};

struct DecodedPixels
{
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    bool cmyk = false;
    QByteArray profile;
    bool truncated = false;  // refused because the file ends before the image does
};

// The embedded profile of the saved APP2 markers; no library call, so nothing here is jumped over.
QByteArray profileFromSavedMarkers(jpeg_saved_marker_ptr markers)
{
    QList<QByteArray> segments;
    for (jpeg_saved_marker_ptr m = markers; m; m = m->next)
        if (m->marker == JPEG_APP0 + 2)
            segments.append(QByteArray(reinterpret_cast<const char*>(m->data), int(m->data_length)));
    return VTLImageICCProfileFromAPP2Segments(segments);
}

// Decodes into native ARGB32 words (alpha 255) or CMYK bytes with the inks as amounts (inverted
// Adobe values undone). Plain C control flow: the library's error exit jumps back here, so no
// object with a destructor lives between the setjmp and the last library call that may jump.
bool decodePixels(FILE* file, const DecodeSetup& setup, DecodedPixels& out)
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = quietErrors(err);
    uint8_t* volatile pixels = nullptr;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        VTLImageFreePixels(pixels);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    // The declared size is checked before the library allocates anything for the pixels.
    // A file too short for the whole image is damaged: refused before the raster is allocated and
    // decoded from nothing (arithmetic coding has no such floor).
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || !VTLImagePixelSizeIsWithinLimit(cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (!cinfo.arith_code && !VTLImageJPEGBytesCanHoldPixelSize(setup.fileBytes, cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        out.truncated = true;
        return false;
    }
    if (setup.onlyYCC && cinfo.jpeg_color_space != JCS_YCbCr && cinfo.jpeg_color_space != JCS_YCCK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const bool cmyk = cinfo.out_color_space == JCS_CMYK;
    if (!cmyk)
        cinfo.out_color_space = kNativeARGB32;
    cinfo.dct_method = setup.dct;
    cinfo.scale_num = 1;
    cinfo.scale_denom = unsigned(setup.shrink);
    jpeg_start_decompress(&cinfo);
    const int width = int(cinfo.output_width);
    const int height = int(cinfo.output_height);
    const int stride = int(VTLImageOptimalRowBytesForImageWidth(uint64_t(width), 4));
    pixels = VTLImageAllocatePixels(size_t(stride) * size_t(height));
    if (!pixels || cinfo.output_components != 4) {
        jpeg_destroy_decompress(&cinfo);
        VTLImageFreePixels(pixels);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + size_t(cinfo.output_scanline) * size_t(stride);
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
            break;
        if (cmyk)
            for (int i = 0; i < width * 4; ++i)
                row[i] = uint8_t(255 - row[i]);
    }
    const bool complete = cinfo.output_scanline == cinfo.output_height;
    // The saved markers live until the library finishes; their profile goes straight into the
    // caller's value, so no Qt value of this frame is skipped should the library jump.
    if (complete)
        out.profile = profileFromSavedMarkers(cinfo.marker_list);
    if (complete)
        jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // Damaged or truncated data: the pixels are not trusted; the next decoder decides.
    if (err.pub.num_warnings > 0 || !complete) {
        VTLImageFreePixels(pixels);
        out.profile.clear();
        out.truncated = err.endOfData || !complete;
        return false;
    }
    out.pixels = pixels;
    out.width = width;
    out.height = height;
    out.stride = stride;
    out.cmyk = cmyk;
    return true;
}

QImage loadJPEG(const QUrl& url, const DecodeSetup& setup, bool* truncated = nullptr)
{
    FILE* file = openFile(url, "rb");
    if (!file)
        return {};
    DecodedPixels d;
    DecodeSetup sized = setup;
    struct stat status;
    sized.fileBytes = fstat(fileno(file), &status) == 0 ? qint64(status.st_size) : 0;
    const bool ok = decodePixels(file, sized, d);
    fclose(file);
    if (truncated)
        *truncated = d.truncated;
    if (!ok)
        return {};

    QColorSpace colorSpace = VTLImageSharedSRGBColorSpace();
    int intent = 0;
    if (d.cmyk) {
        const bool cmykProfile = !d.profile.isEmpty() && VTLImageICCProfileIsCMYK(d.profile);
        intent = cmykProfile ? VTLImageICCRenderingIntentFromICCProfileData(d.profile) : kVTLImageRenderingIntentPerceptual;
        VTLImageConvertCMYKRowsToSRGB(d.pixels, d.width, d.height, d.stride, cmykProfile ? d.profile : QByteArray(), intent);
    } else {
        bool fromProfile = false;
        if (!d.profile.isEmpty()) {
            const int profileIntent = VTLImageICCRenderingIntentFromICCProfileData(d.profile);
            if (VTLImageICCProfileIsDescribedByQt(d.profile)) {
                colorSpace = QColorSpace::fromIccProfile(d.profile);
                intent = profileIntent;
                fromProfile = true;
            } else if (VTLImageConvertARGBRowsToSRGB(d.pixels, d.width, d.height, d.stride, d.profile, profileIntent)) {
                intent = profileIntent;
                fromProfile = true;
            }
        }
        if (!fromProfile) {
            // Without a usable profile, the Exif marking of cameras set to Adobe RGB decides.
            if (VTLImageExifMarksAdobeRGBForImageAtURLByScanningFile(url)) {
                colorSpace = QColorSpace(QColorSpace::AdobeRgb);
                intent = kVTLImageRenderingIntentDefault;
            } else {
                intent = VTLImageExifColorSpaceForImageAtURLByScanningFile(url) == 1 ? kVTLImageRenderingIntentDefault
                                                                                      : kVTLImageRenderingIntentPerceptual;
            }
        }
    }
    QImage image = VTLImageCreateWithARGBPixels(d.pixels, d.width, d.height, d.stride, colorSpace, QImage::Format_RGB32);
    if (!image.isNull())
        VTLImageSetRenderingIntent(image, intent);
    return image;
}

struct EncodeSetup
{
    bool progressive = false;
    bool optimizeCoding = false;
    bool writeJFIF = true;
    bool sampling444 = false;
    bool linearQuality = false;
    int mozProfile = 0;  // 0: leave, 1: maximum compression, 2: fastest
    int quality = 75;
    J_DCT_METHOD dct = JDCT_ISLOW;
};

bool isEncodable(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB888:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return true;
    default:
        return false;
    }
}

void setMozjpegParameters(j_compress_ptr cinfo, bool maximum)
{
    if (!VTLImageJPEGExtensionParametersSupported())
        return;
    for (int param : {kJBooleanOptimizeScans, kJBooleanTrellisQuant, kJBooleanTrellisQuantDC,
                      kJBooleanUseScansInTrellis, kJBooleanTrellisQOpt, kJBooleanOvershootDeringing})
        if (jpeg_c_bool_param_supported(cinfo, param))
            jpeg_c_set_bool_param(cinfo, param, maximum ? TRUE : FALSE);
    if (jpeg_c_int_param_supported(cinfo, kJIntCompressProfile))
        jpeg_c_set_int_param(cinfo, kJIntCompressProfile, maximum ? kJCPMaxCompression : kJCPFastest);
    if (maximum && jpeg_c_int_param_supported(cinfo, kJIntTrellisNumLoops))
        jpeg_c_set_int_param(cinfo, kJIntTrellisNumLoops, 8);
    if (maximum && jpeg_c_int_param_supported(cinfo, kJIntDCScanOptMode))
        jpeg_c_set_int_param(cinfo, kJIntDCScanOptMode, 2);
}

bool encode(const QImage& image, FILE* file, const EncodeSetup& setup)
{
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = quietErrors(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    switch (image.format()) {
    case QImage::Format_RGB888:
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        break;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        cinfo.input_components = 4;
        cinfo.in_color_space = JCS_EXT_RGBX;
        break;
    default:  // the alpha-first 32-bit formats; the alpha byte is ignored
        cinfo.input_components = 4;
        cinfo.in_color_space = kNativeXRGB32;
        break;
    }
    jpeg_set_defaults(&cinfo);
    cinfo.dct_method = setup.dct;
    if (setup.mozProfile)
        setMozjpegParameters(&cinfo, setup.mozProfile == 1);
    cinfo.optimize_coding = setup.optimizeCoding ? TRUE : FALSE;
    cinfo.write_JFIF_header = setup.writeJFIF ? TRUE : FALSE;
    if (setup.sampling444)
        for (int c = 0; c < cinfo.num_components; ++c)
            cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    cinfo.restart_interval = 0;
    if (setup.progressive)
        jpeg_simple_progression(&cinfo);
    cinfo.smoothing_factor = 0;
    jpeg_set_quality(&cinfo, setup.quality, TRUE);
    if (setup.linearQuality)
        jpeg_set_linear_quality(&cinfo, setup.quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    const long warnings = err.pub.num_warnings;
    jpeg_destroy_compress(&cinfo);
    return warnings == 0;
}

bool writeJPEG(const QImage& image, const QUrl& url, const EncodeSetup& setup)
{
    if (image.isNull() || !isEncodable(image))
        return false;
    FILE* file = openFile(url, "wb");
    if (!file)
        return false;
    bool ok = encode(image, file, setup);
    ok = (fflush(file) == 0) && ok;
    ok = (fclose(file) == 0) && ok;
    return ok;
}

} // namespace

QImage VTLImageIPPUICJPEGLoadCGImageFromURL(const QUrl& url)
{
    DecodeSetup setup;
    setup.onlyYCC = true;
    setup.dct = JDCT_ISLOW;
    return loadJPEG(url, setup);
}

QImage VTLImageLibJpegTurboLoadCGImageFromURL(const QUrl& url)
{
    return loadJPEG(url, DecodeSetup());
}

QImage VTLImageLibJpegTurboLoadCGImageFromURLWithShrink(const QUrl& url, int shrink, bool* truncated)
{
    DecodeSetup setup;
    setup.dct = JDCT_ISLOW;
    setup.shrink = (shrink == 2 || shrink == 4 || shrink == 8) ? shrink : 1;
    return loadJPEG(url, setup, truncated);
}

QImage VTLImageJPEGLoadPlainImageFromData(const QByteArray& data, int maximumSide)
{
    if (data.isEmpty())
        return {};
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = quietErrors(err);
    // Held by pointer: the library's error exit jumps back here past any destructor.
    QImage* volatile decoded = nullptr;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        delete decoded;
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || int(cinfo.image_width) > maximumSide || int(cinfo.image_height) > maximumSide
        || (cinfo.jpeg_color_space != JCS_YCbCr && cinfo.jpeg_color_space != JCS_GRAYSCALE)
        || (!cinfo.arith_code && !VTLImageJPEGBytesCanHoldPixelSize(data.size(), cinfo.image_width, cinfo.image_height))) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    // Three bytes a pixel: cached thumbnails are read many at a time and kept, and fresh memory
    // costs more than decoding into it (its first writes above all, on a virtual machine).
    cinfo.out_color_space = JCS_EXT_RGB;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    // Pixels populated in one call.
    decoded = new QImage(VTLImageWithPopulatedPixels(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB888));
    if (decoded->isNull() || cinfo.output_components != 3) {
        jpeg_destroy_decompress(&cinfo);
        delete decoded;
        return {};
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = decoded->scanLine(int(cinfo.output_scanline));
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
            break;
    }
    const bool complete = cinfo.output_scanline == cinfo.output_height;
    if (complete)
        jpeg_finish_decompress(&cinfo);
    const bool clean = complete && err.pub.num_warnings == 0;
    jpeg_destroy_decompress(&cinfo);
    QImage image = clean ? *decoded : QImage();
    delete decoded;
    if (image.isNull())
        return {};
    // Marked as the file decoders mark a JPEG without a profile or an Exif colour space.
    image.setColorSpace(VTLImageSharedSRGBColorSpace());
    VTLImageSetRenderingIntent(image, kVTLImageRenderingIntentPerceptual);
    return image;
}

QSize VTLImageJPEGPixelSizeAtURL(const QUrl& url)
{
    FILE* file = openFile(url, "rb");
    if (!file)
        return {};
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = quietErrors(err);
    QSize size;
    if (!setjmp(err.jump)) {
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, file);
        if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK)
            size = QSize(int(cinfo.image_width), int(cinfo.image_height));
    }
    jpeg_destroy_decompress(&cinfo);
    fclose(file);
    return size;
}

bool VTLImageLibJpegTurboWriteCGImageToFile(const QImage& image, const QVariantMap& options, const QUrl& url,
                                            VTLError*, double quality)
{
    EncodeSetup setup;
    setup.progressive = true;
    setup.dct = JDCT_FLOAT;
    const bool exportOptimized = options.value(kVTLImageWritingOptionNeedsExportOptimizationsKey).toBool();
    setup.optimizeCoding = exportOptimized;
    setup.writeJFIF = !exportOptimized;
    const bool slowHighQuality = options.value(kVTLImageWritingOptionShouldUseSlowHighQualityJPEGCompressionKey).toBool();
    setup.mozProfile = slowHighQuality ? 1 : 2;
    // Without mozjpeg's trellis settings, optimised Huffman tables are the best this library offers.
    if (slowHighQuality && !VTLImageJPEGExtensionParametersSupported())
        setup.optimizeCoding = true;
    // The tables end scaled to Q per cent (the linear scaling replaces the quality curve).
    setup.quality = int(std::clamp<long>(std::lround(quality * 100.0), 0, 100));
    setup.linearQuality = true;
    return writeJPEG(image, url, setup);
}

bool VTLImageIPPUICJPEGWriteCGImageToFile(const QImage& image, const QVariantMap&, const QUrl& url, VTLError*,
                                          double quality)
{
    EncodeSetup setup;
    setup.sampling444 = true;
    setup.quality = std::clamp(int(quality * 100.0), 0, 100);
    return writeJPEG(image, url, setup);
}

bool VTLImageJPEGExtensionParametersSupported()
{
    return jpeg_c_bool_param_supported && jpeg_c_set_bool_param && jpeg_c_int_param_supported && jpeg_c_set_int_param;
}
