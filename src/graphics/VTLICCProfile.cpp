/*
 * Finds an ICC profile by the kind of container, told from the file's first bytes: JPEG pieces are
 * collected and joined, a PNG chunk is inflated, and anything else is searched for the signature.
 * The three readers share one QFile and move its position, so the kind is decided by peeking
 * before one of them runs. Sizes taken from the file are checked against a limit or the file's
 * length before a profile is read or inflated by them. The functions that take profile bytes each
 * open their own LittleCMS handle and close it before returning.
 */
#include "graphics/VTLICCProfile.h"

#include <QFile>
#include <QMap>

#include <lcms2.h>
#include <zlib.h>

namespace {

constexpr qint64 kScanBlock = 512;
constexpr qint64 kICCScanStep = 508;   // blocks overlap by 4 bytes: a signature across a boundary is found
// Offsets are multiples of 508, so the last block starts at 508 * 129 = 65532.
constexpr qint64 kICCScanLimit = 65534;
constexpr int kICCHeaderSize = 128;
constexpr int kICCSignatureOffset = 36;
// The length is given because the tag's twelfth byte is a zero, which a plain C string would drop.
const QByteArray kICCMarkerTag("ICC_PROFILE\0", 12);

uint32_t readBE32(const char* p)
{
    // Read as unsigned, since a char of 0x80 or more could be negative and spoil the sum. The
    // bytes 00 00 0C 48 give 3144.
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]);
}

bool fileStartsLikeJPEG(QFile& file)
{
    // Peeking leaves the position at 0 for the PNG test that follows a negative answer.
    const QByteArray head = file.peek(3);
    return head.size() == 3 && uint8_t(head[0]) == 0xFF && uint8_t(head[1]) == 0xD8 && uint8_t(head[2]) == 0xFF;
}

// The APP2 payloads of a JPEG up to its first scan.
QList<QByteArray> readJPEGAPP2Segments(QFile& file)
{
    QList<QByteArray> segments;
    // Skips the two-byte start marker. Every break below returns the segments gathered so far; a
    // set that lacks a piece is turned down later, when the pieces are joined.
    if (!file.seek(2))
        return segments;
    for (;;) {
        char m[2];
        if (file.read(m, 2) != 2 || uint8_t(m[0]) != 0xFF)
            break;
        const uint8_t marker = uint8_t(m[1]);
        if (marker == 0xFF) {  // fill byte
            // Steps back one byte so that the second 0xFF can open the next marker: FF FF E2 is
            // read as FF FF, then as FF E2.
            file.seek(file.pos() - 1);
            continue;
        }
        // These markers stand alone, with no length bytes after them.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            continue;
        if (marker == 0xDA || marker == 0xD9)
            break;
        char l[2];
        if (file.read(l, 2) != 2)
            break;
        // The length counts its own two bytes: 00 10 means 16, so 14 bytes of payload follow.
        // Below 2 the payload size would be negative.
        const int length = (uint8_t(l[0]) << 8) | uint8_t(l[1]);
        if (length < 2)
            break;
        if (marker == 0xE2) {
            const QByteArray data = file.read(length - 2);
            if (data.size() != length - 2)
                break;
            segments.append(data);
        } else if (!file.seek(file.pos() + length - 2)) {
            break;
        }
    }
    return segments;
}

// The profile of a non-JPEG file: the signature "acsp" in the first 64 KB, 36 bytes into the header.
QByteArray scanPlainFileForProfile(QFile& file)
{
    qint64 found = -1;
    for (qint64 offset = 0; offset <= kICCScanLimit && found < 0; offset += kICCScanStep) {
        if (!file.seek(offset))
            return {};
        const QByteArray block = file.read(kScanBlock);
        if (block.isEmpty())
            return {};
        const int at = block.indexOf("acsp");
        if (at >= 0)
            found = offset + at;
    }
    // Covers both no match (-1) and a match too near the start to have 36 header bytes before it.
    // Only the first match is considered.
    if (found < kICCSignatureOffset)
        return {};
    const qint64 start = found - kICCSignatureOffset;
    if (!file.seek(start))
        return {};
    const QByteArray header = file.read(kICCHeaderSize);
    if (header.size() != kICCHeaderSize)
        return {};
    // A profile's first four bytes hold its whole size, header included.
    const qint64 n = readBE32(header.constData());
    // A size beyond the file is a damaged header, not a reason to allocate it.
    if (n < kICCHeaderSize || n > file.size() - start)
        return {};
    if (!file.seek(start))
        return {};
    const QByteArray profile = file.read(n);
    return profile.size() == n ? profile : QByteArray();
}

} // namespace

int VTLImageICCMapRenderingIntent(uint32_t iccIntent)
{
    switch (iccIntent) {
    case 0: return 3;
    case 1: return 2;
    case 2: return 4;
    case 3: return 1;
    default: return 0;
    }
}

int VTLImageICCRenderingIntentFromICCProfileData(const QByteArray& data)
{
    if (data.size() < kICCHeaderSize)
        return 0;
    cmsHPROFILE profile = cmsOpenProfileFromMem(data.constData(), cmsUInt32Number(data.size()));
    if (!profile)
        return 0;
    const cmsUInt32Number intent = cmsGetHeaderRenderingIntent(profile);
    cmsCloseProfile(profile);
    return VTLImageICCMapRenderingIntent(intent);
}

QByteArray VTLImageICCProfileFromAPP2Segments(const QList<QByteArray>& segments)
{
    QMap<int, QByteArray> pieces;
    int count = -1;
    for (const QByteArray& s : segments) {
        // Bytes 12 and 13 are the sequence number and the piece count, so at least 14 bytes are
        // needed. APP2 segments with another tag are passed over.
        if (s.size() <= 13 || !s.startsWith(kICCMarkerTag))
            continue;
        const int seq = uint8_t(s[12]);
        const int n = uint8_t(s[13]);
        if (count >= 0 && n != count)
            return {};
        count = n;
        if (seq < 1 || seq > count || pieces.contains(seq))
            return {};
        pieces.insert(seq, s.mid(14));
    }
    // Numbers are distinct and lie in 1...count, so having `count` of them proves that none is
    // missing. Without any piece, count is still -1.
    if (count <= 0 || pieces.size() != count)
        return {};
    QByteArray profile;
    // QMap iterates by ascending key, so pieces that arrive as 2, 1 are joined as 1, 2.
    for (const QByteArray& piece : pieces)
        profile += piece;
    return profile;
}

namespace {

// Profiles are far smaller than this; a compressed chunk may not inflate beyond it.
constexpr uLong kMaxInflatedProfile = 16 * 1024 * 1024;

// A PNG keeps its profile zlib-compressed in the "iCCP" chunk before the image data.
QByteArray readPNGProfile(QFile& file)
{
    // Chunks begin after the 8-byte signature.
    for (qint64 pos = 8;;) {
        if (!file.seek(pos))
            return {};
        const QByteArray head = file.read(8);
        if (head.size() != 8)
            return {};
        const qint64 length = readBE32(head.constData());
        const QByteArray type = head.mid(4, 4);
        if (type == "IDAT" || type == "IEND")
            return {};
        if (type == "iCCP") {
            // Checked before reading, because the length comes straight from the file.
            if (length > qint64(kMaxInflatedProfile))
                return {};
            const QByteArray chunk = file.read(length);
            const int nameEnd = chunk.indexOf('\0');
            // A name of 1 to 79 bytes, its zero, compression method 0, then the zlib stream.
            if (chunk.size() != length || nameEnd < 1 || nameEnd > 79 || nameEnd + 2 > chunk.size() || chunk[nameEnd + 1] != 0)
                return {};
            const QByteArray compressed = chunk.mid(nameEnd + 2);
            // The declared size is read after inflating the header alone; the full profile is then
            // inflated into exactly that room.
            QByteArray header(kICCHeaderSize, '\0');
            uLongf headerLength = uLongf(header.size());
            const int first = uncompress(reinterpret_cast<Bytef*>(header.data()), &headerLength,
                                         reinterpret_cast<const Bytef*>(compressed.constData()), uLong(compressed.size()));
            // Z_BUF_ERROR is the expected answer here: the room of 128 bytes is full and the
            // stream goes on. What counts is that the whole header came out.
            if ((first != Z_OK && first != Z_BUF_ERROR) || headerLength != uLongf(kICCHeaderSize))
                return {};
            const uLong declared = readBE32(header.constData());
            if (declared < uLong(kICCHeaderSize) || declared > kMaxInflatedProfile)
                return {};
            QByteArray profile(int(declared), '\0');
            uLongf profileLength = declared;
            if (uncompress(reinterpret_cast<Bytef*>(profile.data()), &profileLength,
                           reinterpret_cast<const Bytef*>(compressed.constData()), uLong(compressed.size())) != Z_OK
                || profileLength != declared)
                return {};
            return profile;
        }
        // Length, type and checksum take 12 bytes around the data: a first chunk of 13 bytes at 8
        // puts the next one at 33.
        pos += 12 + length;
    }
}

} // namespace

QByteArray VTLImageICCProfileDataFromImageURL(const QUrl& url, int* intent)
{
    // Set first, so that each early return leaves 0 there.
    if (intent)
        *intent = 0;
    if (!url.isLocalFile())
        return {};
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A JPEG's profile is followed segment by segment: the pieces' sizes are whatever the writer chose.
    const QByteArray profile = fileStartsLikeJPEG(file)                              ? VTLImageICCProfileFromAPP2Segments(readJPEGAPP2Segments(file))
                               : file.peek(8) == QByteArray("\x89PNG\r\n\x1A\n", 8) ? readPNGProfile(file)
                                                                                  : scanPlainFileForProfile(file);
    if (profile.isEmpty())
        return {};
    if (intent)
        *intent = VTLImageICCRenderingIntentFromICCProfileData(profile);
    return profile;
}

QString VTLImageICCProfileDescription(const QByteArray& data)
{
    if (data.size() < kICCHeaderSize)
        return {};
    cmsHPROFILE profile = cmsOpenProfileFromMem(data.constData(), cmsUInt32Number(data.size()));
    if (!profile)
        return {};
    QString description;
    // The call without a buffer returns the room needed, terminating zero included, so a length of
    // 1 means an empty text.
    const cmsUInt32Number length = cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", nullptr, 0);
    if (length > 1) {
        QByteArray text(int(length), '\0');
        cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text.data(), length);
        description = QString::fromLatin1(text.constData());
    }
    cmsCloseProfile(profile);
    return description;
}

bool VTLImageICCProfileIsCMYK(const QByteArray& data)
{
    if (data.size() < kICCHeaderSize)
        return false;
    cmsHPROFILE profile = cmsOpenProfileFromMem(data.constData(), cmsUInt32Number(data.size()));
    if (!profile)
        return false;
    // Taken from the colour space field of the profile's header; data that cannot be opened counts
    // as not CMYK.
    const bool cmyk = cmsGetColorSpace(profile) == cmsSigCmykData;
    cmsCloseProfile(profile);
    return cmyk;
}
