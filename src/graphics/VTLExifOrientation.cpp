#include "graphics/VTLExifOrientation.h"

#include <QFile>

namespace {

constexpr qint64 kBlock = 512;
constexpr qint64 kStep = 508;  // 4 bytes of overlap: "Exif" across a block boundary is found
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kExifIFDPointerTag = 0x8769;
constexpr uint16_t kColorSpaceTag = 0xA001;

// The TIFF data of the file's first "Exif" block.
struct TIFFData
{
    QByteArray bytes;
    bool bigEndian = false;
    uint32_t firstIFD = 0;

    uint16_t u16(qint64 at) const
    {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData() + at);
        return bigEndian ? uint16_t((p[0] << 8) | p[1]) : uint16_t((p[1] << 8) | p[0]);
    }
    uint32_t u32(qint64 at) const
    {
        return bigEndian ? (uint32_t(u16(at)) << 16) | u16(at + 2) : (uint32_t(u16(at + 2)) << 16) | u16(at);
    }
    // Offset of the first entry with `tag` in the directory at `ifd`, or -1.
    qint64 findEntry(uint32_t ifd, uint16_t tag) const
    {
        const qint64 size = bytes.size();
        if (qint64(ifd) + 2 > size)
            return -1;
        const int count = u16(ifd);
        for (int i = 0; i < count; ++i) {
            const qint64 entry = qint64(ifd) + 2 + 12 * qint64(i);
            if (entry + 12 > size)
                break;
            if (u16(entry) == tag)
                return entry;
        }
        return -1;
    }
};

bool readFirstExifBlock(const QUrl& url, TIFFData& out)
{
    if (!url.isLocalFile())
        return false;
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    qint64 exifAt = -1;
    for (qint64 offset = 0; exifAt < 0; offset += kStep) {
        if (!file.seek(offset))
            return false;
        const QByteArray block = file.read(kBlock);
        if (block.size() != kBlock)
            return false;
        const int at = block.indexOf("Exif");
        if (at >= 0)
            exifAt = offset + at;
    }
    if (exifAt < 2 || !file.seek(exifAt - 2))
        return false;
    const QByteArray head = file.read(8);
    if (head.size() != 8)
        return false;
    const int length = (uint8_t(head[0]) << 8) | uint8_t(head[1]);
    if (length < 8 || head.mid(2, 6) != QByteArray("Exif\0\0", 6) || length == 8)
        return false;
    const int tiffLength = length - 8;
    if (tiffLength < 12)
        return false;
    out.bytes = file.read(tiffLength);
    if (out.bytes.size() != tiffLength)
        return false;
    const QByteArray order = out.bytes.left(4);
    if (order == QByteArray("MM\0\x2A", 4))
        out.bigEndian = true;
    else if (order == QByteArray("II\x2A\0", 4))
        out.bigEndian = false;
    else
        return false;
    out.firstIFD = out.u32(4);
    if (out.firstIFD >> 16)
        return false;
    if (qint64(out.firstIFD) + 2 > out.bytes.size() || out.u16(out.firstIFD) == 0)
        return false;
    return true;
}

} // namespace

unsigned VTLImageExifOrientationForImageAtURLByScanningFile(const QUrl& url)
{
    TIFFData tiff;
    if (!readFirstExifBlock(url, tiff))
        return 0;
    const qint64 entry = tiff.findEntry(tiff.firstIFD, kOrientationTag);
    if (entry < 0)
        return 0;
    const uint16_t value = tiff.u16(entry + 8);
    if ((value >> 8) || value > 8)
        return 0;
    return value;
}

int VTLImageExifColorSpaceForImageAtURLByScanningFile(const QUrl& url)
{
    TIFFData tiff;
    if (!readFirstExifBlock(url, tiff))
        return 0;
    const qint64 pointer = tiff.findEntry(tiff.firstIFD, kExifIFDPointerTag);
    if (pointer < 0)
        return 0;
    const uint32_t exifIFD = tiff.u32(pointer + 8);
    const qint64 entry = tiff.findEntry(exifIFD, kColorSpaceTag);
    return entry < 0 ? 0 : tiff.u16(entry + 8);
}
