/*
 * Produces test input in code, so that tests can control details which ordinary image writers
 * hide, and offers two checks on results. Both JPEG builders go through one libjpeg helper and
 * differ in the rows and colour spaces they hand it. EXIF payloads and split ICC profiles are
 * built separately, as bytes or markers that a caller can pass to the RGB builder.
 */
#include "VTLImageTestSupport.h"

#include <QFile>
#include <QPdfWriter>
#include <QtEndian>
#include <cstdio>
#include <cstdlib>

#include <lcms2.h>

namespace VTLImageTest {

namespace {
// The first colour space describes the rows supplied by fill, the second what the file holds;
// JCS_UNKNOWN keeps the choice libjpeg makes for the input.
QByteArray compress(int width, int height, int components, J_COLOR_SPACE space, J_COLOR_SPACE stored, bool adobe,
                    const std::function<void(int y, JSAMPLE* row)>& fill, const QList<Marker>& markers, int quality)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer, libjpeg allocates the memory and enlarges it as needed. The
    // caller owns it afterwards, so it is copied into the result and then released with free().
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    // The defaults depend on the input colour space and overwrite the other settings, so this call
    // stands after the former and before the latter.
    jpeg_set_defaults(&cinfo);
    if (stored != JCS_UNKNOWN)
        jpeg_set_colorspace(&cinfo, stored);
    // Set after jpeg_set_colorspace(), which resets this flag.
    if (adobe)
        cinfo.write_Adobe_marker = TRUE;
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg accepts extra markers only between the start of compression and the first scanline.
    for (const Marker& m : markers)
        jpeg_write_marker(&cinfo, m.first, reinterpret_cast<const JOCTET*>(m.second.constData()), unsigned(m.second.size()));
    std::vector<JSAMPLE> row(size_t(width) * size_t(components));
    while (cinfo.next_scanline < cinfo.image_height) {
        fill(int(cinfo.next_scanline), row.data());
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray data(reinterpret_cast<const char*>(buffer), int(size));
    free(buffer);
    return data;
}
} // namespace

QByteArray jpegData(const QImage& image, const QList<Marker>& markers, int quality)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // RGB888 matches the JCS_RGB byte order, but its scanlines are padded to four bytes, so just
    // width * 3 bytes are copied from each.
    return compress(rgb.width(), rgb.height(), 3, JCS_RGB, JCS_UNKNOWN, false,
                    [&](int y, JSAMPLE* row) { memcpy(row, rgb.constScanLine(y), size_t(rgb.width()) * 3); }, markers,
                    quality);
}

// The callback must return at least four bytes per pixel. They are passed on as CMYK without
// inversion; with ycck, libjpeg converts them while compressing.
QByteArray cmykJPEGData(int width, int height, const std::function<QByteArray(int, int)>& stored, bool ycck)
{
    return compress(width, height, 4, JCS_CMYK, ycck ? JCS_YCCK : JCS_CMYK, true,
                    [&](int y, JSAMPLE* row) {
                        for (int x = 0; x < width; ++x)
                            memcpy(row + x * 4, stored(x, y).constData(), 4);
                    },
                    {}, 100);
}

// A colorSpace of 0 leaves out the EXIF directory, and with it the interoperability index.
QByteArray exifPayload(int orientation, bool bigEndian, int colorSpace, const QByteArray& interopIndex)
{
    QByteArray tiff;
    auto u16 = [&](uint16_t v) {
        char b[2];
        if (bigEndian)
            qToBigEndian(v, b);
        else
            qToLittleEndian(v, b);
        tiff.append(b, 2);
    };
    auto u32 = [&](uint32_t v) {
        char b[4];
        if (bigEndian)
            qToBigEndian(v, b);
        else
            qToLittleEndian(v, b);
        tiff.append(b, 4);
    };
    tiff.append(bigEndian ? QByteArray("MM\0\x2A", 4) : QByteArray("II\x2A\0", 4));
    u32(8);
    const int entries = colorSpace ? 2 : 1;
    u16(uint16_t(entries));
    u16(0x0112);  // orientation, SHORT, 1
    u16(3);
    u32(1);
    // A SHORT fills the first half of the four-byte value field in either byte order; the zero
    // after it pads the rest.
    u16(uint16_t(orientation));
    u16(0);
    if (colorSpace) {
        // Header 8, entry count 2, two entries of 12 and the next-directory offset 4 put the EXIF
        // directory at byte 38.
        const uint32_t exifIFD = 8 + 2 + 12 * 2 + 4;
        u16(0x8769);
        u16(4);
        u32(1);
        u32(exifIFD);
    }
    u32(0);
    if (colorSpace) {
        const bool interop = !interopIndex.isEmpty();
        u16(interop ? 2 : 1);
        u16(0xA001);
        u16(3);
        u32(1);
        u16(uint16_t(colorSpace));
        u16(0);
        if (interop) {
            u16(0xA005);  // the interoperability directory follows this one
            u16(4);
            u32(1);
            // The size is read before this value is appended: 60 here, plus 4 for the value and 4
            // for the next-directory offset, gives 68.
            u32(uint32_t(tiff.size() + 4 + 4));
        }
        u32(0);
        if (interop) {
            u16(1);
            u16(0x0001);  // interoperability index, ASCII, 4 bytes in place
            u16(2);
            u32(4);
            tiff.append(interopIndex.left(3).leftJustified(4, '\0'));
            u32(0);
        }
    }
    return QByteArray("Exif\0\0", 6) + tiff;
}

// A positive padTo enlarges the profile through a description of that many characters, which is
// useful for splitting it over several markers.
QByteArray iccProfile(uint32_t intent, int padTo)
{
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsSetHeaderRenderingIntent(profile, intent);
    if (padTo > 0) {
        cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
        const std::string text(size_t(padTo), 'x');
        cmsMLUsetASCII(mlu, "en", "US", text.c_str());
        cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
        cmsMLUfree(mlu);
    }
    cmsUInt32Number size = 0;
    // The first call only reports the size needed; the second fills the buffer.
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray data(int(size), '\0');
    cmsSaveProfileToMem(profile, data.data(), &size);
    cmsCloseProfile(profile);
    return data;
}

// The order holds sequence numbers counted from 1, so pieces can be swapped, repeated or left out.
// The count byte still gives the full number of pieces. Each number must lie between 1 and that
// count.
QList<Marker> iccMarkers(const QByteArray& profile, int pieceSize, const QList<int>& order)
{
    QList<QByteArray> pieces;
    for (int at = 0; at < profile.size(); at += pieceSize)
        pieces.append(profile.mid(at, pieceSize));
    QList<int> sequence = order;
    if (sequence.isEmpty())
        for (int i = 1; i <= pieces.size(); ++i)
            sequence.append(i);
    QList<Marker> markers;
    for (int seq : sequence) {
        // The explicit length keeps the terminating zero, which is part of the identifier.
        QByteArray payload("ICC_PROFILE\0", 12);
        payload.append(char(seq));
        payload.append(char(pieces.size()));
        payload.append(pieces.at(seq - 1));
        markers.append({JPEG_APP0 + 2, payload});
    }
    return markers;
}

// Reads the header alone. If the file cannot be opened the outputs stay untouched; without a first
// quantization table the step is reported as -1.
bool jpegTableInfo(const QString& path, int* firstLuminanceQuant, bool* progressive)
{
    FILE* f = fopen(QFile::encodeName(path).constData(), "rb");
    if (!f)
        return false;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    *firstLuminanceQuant = cinfo.quant_tbl_ptrs[0] ? cinfo.quant_tbl_ptrs[0]->quantval[0] : -1;
    *progressive = cinfo.progressive_mode;
    jpeg_destroy_decompress(&cinfo);
    fclose(f);
    return true;
}

void writePDF(const QString& path, const QSizeF& points, const std::function<void(QPainter&)>& paint)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(points, QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // At 72 dots per inch one painter unit equals one point, so callers draw in page coordinates.
    // The painter is destroyed before the writer, which completes the document.
    writer.setResolution(72);
    QPainter painter(&writer);
    paint(painter);
}

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

} // namespace VTLImageTest
