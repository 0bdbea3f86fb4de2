#include "graphics/VTLExifOrientation.h"

#include <QFile>
#include <functional>

namespace {

constexpr qint64 kBlock = 512;
constexpr qint64 kStep = 508;  // 4 bytes of overlap: "Exif" across a block boundary is found
constexpr qint64 kScanLimit = 65536;  // unknown formats: metadata stands near the start
constexpr qint64 kMaxChunk = 16 * 1024 * 1024;  // no real Exif chunk comes near this
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kExifIFDPointerTag = 0x8769;
constexpr uint16_t kColorSpaceTag = 0xA001;
constexpr uint16_t kInteropIFDPointerTag = 0xA005;
constexpr uint16_t kInteropIndexTag = 0x0001;

using Reader = std::function<QByteArray(qint64 at, qint64 length)>;

// TIFF-structured data (an Exif block, or a whole TIFF file) read at offsets on demand.
struct TIFFData
{
    Reader read;
    bool bigEndian = false;
    uint32_t firstIFD = 0;

    uint16_t u16(const QByteArray& b, int at) const
    {
        const auto* p = reinterpret_cast<const uint8_t*>(b.constData() + at);
        return bigEndian ? uint16_t((p[0] << 8) | p[1]) : uint16_t((p[1] << 8) | p[0]);
    }
    uint32_t u32(const QByteArray& b, int at) const
    {
        return bigEndian ? (uint32_t(u16(b, at)) << 16) | u16(b, at + 2) : (uint32_t(u16(b, at + 2)) << 16) | u16(b, at);
    }
    // The 12 bytes of the first entry with `tag` in the directory at `ifd` (only entries lying
    // wholly inside the data count); empty when there is none.
    QByteArray findEntry(uint32_t ifd, uint16_t tag) const
    {
        const QByteArray countBytes = read(ifd, 2);
        if (countBytes.size() != 2)
            return {};
        const int count = u16(countBytes, 0);
        QByteArray entries = read(qint64(ifd) + 2, 12 * qint64(count));
        for (int i = 0; (i + 1) * 12 <= entries.size(); ++i)
            if (u16(entries, i * 12) == tag)
                return entries.mid(i * 12, 12);
        return {};
    }
    uint16_t shortValue(const QByteArray& entry) const { return u16(entry, 8); }
    uint32_t longValue(const QByteArray& entry) const { return u32(entry, 8); }

    bool readHeader()
    {
        const QByteArray head = read(0, 8);
        if (head.size() != 8)
            return false;
        if (head.startsWith(QByteArray("MM\0\x2A", 4)))
            bigEndian = true;
        else if (head.startsWith(QByteArray("II\x2A\0", 4)))
            bigEndian = false;
        else
            return false;
        firstIFD = u32(head, 4);
        const QByteArray count = read(firstIFD, 2);
        return count.size() == 2 && u16(count, 0) > 0;
    }
};

Reader memoryReader(const QByteArray& bytes)
{
    return [bytes](qint64 at, qint64 length) -> QByteArray {
        if (at < 0 || length < 0 || at > bytes.size() || length > bytes.size() - at)
            return {};
        return bytes.mid(int(at), int(length));
    };
}

// The TIFF data of an Exif payload that may start with "Exif\0\0" (PNG and WebP writers differ).
QByteArray withoutExifPrefix(const QByteArray& payload)
{
    return payload.startsWith(QByteArray("Exif\0\0", 6)) ? payload.mid(6) : payload;
}

QByteArray readAt(QFile& file, qint64 at, qint64 length)
{
    if (at < 0 || length < 0 || length > kMaxChunk || !file.seek(at))
        return {};
    QByteArray bytes = file.read(length);
    return bytes.size() == length ? bytes : QByteArray();
}

// The payload of an APP1 segment whose length bytes stand at `lengthAt`, when it is an Exif block.
QByteArray exifSegmentAt(QFile& file, qint64 lengthAt)
{
    const QByteArray head = readAt(file, lengthAt, 8);
    if (head.size() != 8)
        return {};
    const int length = (uint8_t(head[0]) << 8) | uint8_t(head[1]);
    if (length <= 8 || head.mid(2, 6) != QByteArray("Exif\0\0", 6) || length - 8 < 12)
        return {};
    return readAt(file, lengthAt + 8, length - 8);
}

// JPEG: the markers up to the image data; the first Exif APP1 segment decides.
QByteArray exifOfJPEG(QFile& file)
{
    qint64 pos = 2;
    for (;;) {
        const QByteArray marker = readAt(file, pos, 2);
        if (marker.size() != 2 || uint8_t(marker[0]) != 0xFF)
            return {};
        const uint8_t code = uint8_t(marker[1]);
        if (code == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (code == 0xDA || code == 0xD9)  // image data or end: no Exif after this
            return {};
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            pos += 2;
            continue;
        }
        const QByteArray lengthBytes = readAt(file, pos + 2, 2);
        if (lengthBytes.size() != 2)
            return {};
        const int length = (uint8_t(lengthBytes[0]) << 8) | uint8_t(lengthBytes[1]);
        if (length < 2)
            return {};
        if (code == 0xE1 && readAt(file, pos + 4, 6) == QByteArray("Exif\0\0", 6))
            return exifSegmentAt(file, pos + 2);
        pos += 2 + length;
    }
}

// PNG: the chunks before the image data.
QByteArray exifOfPNG(QFile& file)
{
    for (qint64 pos = 8;;) {
        const QByteArray head = readAt(file, pos, 8);
        if (head.size() != 8)
            return {};
        const auto* p = reinterpret_cast<const uint8_t*>(head.constData());
        const qint64 length = (qint64(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        const QByteArray type = head.mid(4, 4);
        if (type == "IDAT" || type == "IEND")
            return {};
        if (type == "eXIf")
            return withoutExifPrefix(readAt(file, pos + 8, length));
        pos += 12 + length;
    }
}

// WebP: the chunks of the RIFF container (the Exif chunk follows the image data).
QByteArray exifOfWebP(QFile& file)
{
    const QByteArray riff = readAt(file, 4, 4);
    if (riff.size() != 4)
        return {};
    const auto* r = reinterpret_cast<const uint8_t*>(riff.constData());
    const qint64 end = std::min<qint64>(8 + ((qint64(r[3]) << 24) | (r[2] << 16) | (r[1] << 8) | r[0]), file.size());
    for (qint64 pos = 12; pos + 8 <= end;) {
        const QByteArray head = readAt(file, pos, 8);
        if (head.size() != 8)
            return {};
        const auto* p = reinterpret_cast<const uint8_t*>(head.constData());
        const qint64 length = (qint64(p[7]) << 24) | (p[6] << 16) | (p[5] << 8) | p[4];
        if (head.startsWith("EXIF"))
            return withoutExifPrefix(readAt(file, pos + 8, length));
        pos += 8 + length + (length & 1);
    }
    return {};
}

// Other formats: the first "Exif" in the first 64 KB, read in overlapping blocks.
QByteArray exifByScanning(QFile& file)
{
    for (qint64 offset = 0; offset < kScanLimit; offset += kStep) {
        if (!file.seek(offset))
            return {};
        const QByteArray block = file.read(kBlock);
        const int at = block.indexOf("Exif");
        if (at >= 0)
            return offset + at >= 2 ? exifSegmentAt(file, offset + at - 2) : QByteArray();
        if (block.size() < kBlock)
            return {};
    }
    return {};
}

// The file's Exif data as TIFF-structured data, with its header read.
bool readExif(const QUrl& url, QFile& file, TIFFData& out)
{
    if (!url.isLocalFile())
        return false;
    file.setFileName(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.peek(16);
    QByteArray block;
    if (head.startsWith("\xFF\xD8")) {
        block = exifOfJPEG(file);
    } else if (head.startsWith("\x89PNG\r\n\x1A\n")) {
        block = exifOfPNG(file);
    } else if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP") {
        block = exifOfWebP(file);
    } else if (head.startsWith(QByteArray("MM\0\x2A", 4)) || head.startsWith(QByteArray("II\x2A\0", 4))) {
        // A TIFF is its own Exif structure: its directories are read where they stand.
        out.read = [&file](qint64 at, qint64 length) { return readAt(file, at, length); };
        return out.readHeader();
    } else {
        block = exifByScanning(file);
    }
    if (block.size() < 12)
        return false;
    out.read = memoryReader(block);
    // Exif blocks keep their first directory in the first 64 KB.
    return out.readHeader() && !(out.firstIFD >> 16);
}

struct ExifColour
{
    int colorSpace = 0;
    bool adobeRGB = false;
};

ExifColour exifColour(const QUrl& url)
{
    QFile file;
    TIFFData tiff;
    ExifColour result;
    if (!readExif(url, file, tiff))
        return result;
    const QByteArray pointer = tiff.findEntry(tiff.firstIFD, kExifIFDPointerTag);
    if (pointer.isEmpty())
        return result;
    const uint32_t exifIFD = tiff.longValue(pointer);
    const QByteArray entry = tiff.findEntry(exifIFD, kColorSpaceTag);
    if (entry.isEmpty())
        return result;
    result.colorSpace = tiff.shortValue(entry);
    if (result.colorSpace == 2) {
        result.adobeRGB = true;
    } else if (result.colorSpace == 0xFFFF) {
        const QByteArray interop = tiff.findEntry(exifIFD, kInteropIFDPointerTag);
        const QByteArray index = interop.isEmpty() ? QByteArray() : tiff.findEntry(tiff.longValue(interop), kInteropIndexTag);
        // "R03" with its terminating zero fits the entry's value field.
        result.adobeRGB = !index.isEmpty() && index.mid(8, 3) == "R03";
    }
    return result;
}

} // namespace

unsigned VTLImageExifOrientationForImageAtURLByScanningFile(const QUrl& url)
{
    QFile file;
    TIFFData tiff;
    if (!readExif(url, file, tiff))
        return 0;
    const QByteArray entry = tiff.findEntry(tiff.firstIFD, kOrientationTag);
    if (entry.isEmpty())
        return 0;
    const uint16_t value = tiff.shortValue(entry);
    if ((value >> 8) || value > 8)
        return 0;
    return value;
}

int VTLImageExifColorSpaceForImageAtURLByScanningFile(const QUrl& url)
{
    return exifColour(url).colorSpace;
}

bool VTLImageExifMarksAdobeRGBForImageAtURLByScanningFile(const QUrl& url)
{
    return exifColour(url).adobeRGB;
}
