// Our own reader and writer of sfnt fonts (TrueType and OpenType files and TrueType collections),
// and the in-place repairs that make fonts from old systems and careless tools acceptable to the
// WOFF encoder and to browsers.
//
// All repairs work on a buffer that holds one whole sfnt font; none changes the buffer's length or
// moves table data. Each does nothing unless the bytes are not null, the length is above 12 and the
// version is 0x00010000 or "OTTO". They never read or write outside the buffer: directory entries
// and tables that do not lie inside it are skipped (the encoder rejects such fonts afterwards).
#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <cstddef>
#include <cstdint>

namespace VTLSfnt {

inline uint16_t readU16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline int16_t readS16(const uint8_t* p) { return int16_t(readU16(p)); }
inline uint32_t readU32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void writeU16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void writeU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
constexpr uint32_t tag(const char (&t)[5])
{
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8)
        | uint32_t(uint8_t(t[3]));
}
inline uint32_t roundUp4(uint32_t v) { return (v + 3u) & ~3u; }

constexpr uint32_t kVersionTrueType = 0x00010000;
constexpr uint32_t kVersionOTTO = tag("OTTO");
constexpr uint32_t kVersionTrue = tag("true");
constexpr uint32_t kVersionCollection = tag("ttcf");
constexpr uint32_t kChecksumMagic = 0xB1B0AFBA;

// Sum modulo 2^32 of the big-endian words covering [bytes, bytes + length); a partial last word
// counts with its missing low bytes as zero.
uint32_t checksumOfRange(const uint8_t* bytes, size_t length);

// One table of a face, as read from a font or collection.
struct Table
{
    uint32_t tag = 0;
    QByteArray data;
};

// The faces of a font file: one entry per distinct face of a collection (faces sharing a directory
// count once; at most kMaxCollectionFaces), in collection order; one entry for a plain sfnt. Empty
// when the bytes hold no readable font, or a face's tables together exceed the file. A table that
// several faces name is read once and shared between them.
constexpr int kMaxCollectionFaces = 256;
struct Face
{
    uint32_t version = 0;
    QList<Table> tables;  // in the stored directory order
};
QList<Face> readFaces(const QByteArray& bytes);

// A stand-alone sfnt file of the face: directory sorted by tag, tables in directory order, each
// padded to 4 bytes, correct table checksums and checkSumAdjustment.
QByteArray writeFace(const Face& face);

} // namespace VTLSfnt

// Sorts the table directory by tag; a repeated tag keeps its first entry, the repeats follow the
// sorted entries.
void VTLFontFixTableOrderForTTF_OTF_Font(uint8_t* bytes, size_t length);
// Recomputes the table checksums and the head table's checkSumAdjustment.
void VTLFontFixChecksumsForTTF_OTF_Font(uint8_t* bytes, size_t length);
// Copies the hhea metrics into the OS/2 metrics, raising the ascender of three classic families.
void VTLFontFixVerticalMetricsForTTF_OTF_Font(uint8_t* bytes, size_t length);
// Switches on grid-fitting and grey-scale smoothing for every range of the gasp table.
void VTLFontFixOverzealousGaspTable(uint8_t* bytes, size_t length);

// Writes every face of the collection (or the single face of a plain font) into the existing folder
// as "<i>.ttf" ("<i>.otf" for CFF faces), each with a sorted directory and recomputed checksums.
// False when the file cannot be read or holds no font.
bool VTLFontUnpackTTCCollectionFromURLToTargetURL(const QUrl& collectionFile, const QUrl& folder);
