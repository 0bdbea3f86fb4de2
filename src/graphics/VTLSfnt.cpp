/*
 * Repairs sfnt fonts in place, and takes collections apart into stand-alone font files. Each
 * repair checks the header, walks the directory entries that fit in the buffer and patches bytes
 * through pointers into it, so the caller's buffer is the state they share. The metrics and gasp
 * repairs change table bytes that the stored checksums cover, so the checksum repair belongs after
 * them. Unpacking runs a separate path: the reader copies tables out into faces, the writer lays
 * each face out afresh, and the sorting and checksum repairs pass over the result before it is
 * saved.
 */
#include "graphics/VTLSfnt.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace VTLSfnt;

namespace {

constexpr size_t kHeaderSize = 12;
constexpr size_t kEntrySize = 16;

// The directory entries that lie inside the buffer (a damaged numTables must not walk past it).
size_t usableEntryCount(size_t length, uint16_t numTables)
{
    // Needs a length of at least kHeaderSize, or the unsigned subtraction wraps; callers get that
    // from acceptedForRepair. With 60 bytes and a numTables of 9, (60 - 12) / 16 gives 3 entries.
    return std::min<size_t>(numTables, (length - kHeaderSize) / kEntrySize);
}

bool acceptedForRepair(const uint8_t* bytes, size_t length)
{
    if (!bytes || length <= kHeaderSize)
        return false;
    const uint32_t version = readU32(bytes);
    return version == kVersionTrueType || version == kVersionOTTO;
}

bool tableInside(size_t length, uint32_t offset, uint32_t tableLength)
{
    // Written as a subtraction because offset + tableLength can wrap: 0xFFFFFFF0 + 0x20 is 0x10 in
    // 32 bits and would pass. An empty table right at the end of the buffer counts as inside.
    return offset <= length && tableLength <= length - offset;
}

struct Entry
{
    // Points into the caller's buffer, so a write through it changes the font; the fields below
    // are copies in host byte order.
    uint8_t* entry;  // the 16 directory bytes
    uint32_t tag;
    uint32_t offset;
    uint32_t length;
};

std::vector<Entry> entries(uint8_t* bytes, size_t length)
{
    std::vector<Entry> result;
    const size_t n = usableEntryCount(length, readU16(bytes + 4));
    result.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        uint8_t* e = bytes + kHeaderSize + i * kEntrySize;
        result.push_back({e, readU32(e), readU32(e + 8), readU32(e + 12)});
    }
    return result;
}

} // namespace

uint32_t VTLSfnt::checksumOfRange(const uint8_t* bytes, size_t length)
{
    // The bytes 00 00 00 01 02 add up as 0x00000001 + 0x02000000 = 0x02000001.
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 4 <= length; i += 4)
        sum += readU32(bytes + i);
    if (i < length) {
        uint8_t last[4] = {0, 0, 0, 0};
        std::memcpy(last, bytes + i, length - i);
        sum += readU32(last);
    }
    return sum;
}

void VTLFontFixTableOrderForTTF_OTF_Font(uint8_t* bytes, size_t length)
{
    if (!acceptedForRepair(bytes, length))
        return;
    const size_t n = usableEntryCount(length, readU16(bytes + 4));
    // Entries are copied out first, since the sorted ones go back over the same bytes. Keys are
    // big-endian tags, so numeric order is byte order and "OS/2" comes before "cmap".
    std::map<uint32_t, std::array<uint8_t, kEntrySize>> sorted;
    std::vector<std::array<uint8_t, kEntrySize>> repeats;
    for (size_t i = 0; i < n; ++i) {
        std::array<uint8_t, kEntrySize> e;
        std::memcpy(e.data(), bytes + kHeaderSize + i * kEntrySize, kEntrySize);
        // emplace refuses a key that is already there, which is how the first entry of a tag wins.
        // Sorted and repeated entries together still number n, so the write-back fills exactly the
        // old directory.
        if (!sorted.emplace(readU32(e.data()), e).second)
            repeats.push_back(e);
    }
    uint8_t* out = bytes + kHeaderSize;
    for (const auto& [tagValue, e] : sorted) {
        std::memcpy(out, e.data(), kEntrySize);
        out += kEntrySize;
    }
    for (const auto& e : repeats) {
        std::memcpy(out, e.data(), kEntrySize);
        out += kEntrySize;
    }
}

void VTLFontFixChecksumsForTTF_OTF_Font(uint8_t* bytes, size_t length)
{
    if (!acceptedForRepair(bytes, length) || readU16(bytes + 4) == 0)
        return;
    Entry* head = nullptr;
    std::vector<Entry> all = entries(bytes, length);
    for (Entry& e : all) {
        // The head table waits until the others are done: its adjustment depends on a sum over the
        // whole buffer, and that includes the checksums stored in this loop.
        if (e.tag == tag("head")) {
            head = &e;
            continue;
        }
        if (!tableInside(length, e.offset, e.length))
            continue;
        const uint32_t sum = checksumOfRange(bytes + e.offset, e.length);
        if (sum != readU32(e.entry + 4))
            writeU32(e.entry + 4, sum);
    }
    // The adjustment takes bytes 8 to 11 of the head table, hence the minimum of 12.
    if (!head || !tableInside(length, head->offset, head->length) || head->length < 12)
        return;
    // The old adjustment would count in both sums below, so it is cleared before either is taken.
    writeU32(bytes + head->offset + 8, 0);
    const uint32_t headSum = checksumOfRange(bytes + head->offset, head->length);
    writeU32(head->entry + 4, headSum);
    const uint32_t adjustment = kChecksumMagic - checksumOfRange(bytes, length);
    writeU32(bytes + head->offset + 8, adjustment);
    writeU32(head->entry + 4, headSum + adjustment);
}

void VTLFontFixVerticalMetricsForTTF_OTF_Font(uint8_t* bytes, size_t length)
{
    // The table count is read as signed here, so 0x8000 and above stop the repair just as zero
    // does.
    if (!acceptedForRepair(bytes, length) || readS16(bytes + 4) <= 0)
        return;
    int16_t ascender = 0, descender = 0, lineGap = 0;
    uint8_t* hhea = nullptr;
    uint8_t* os2 = nullptr;
    uint32_t os2Length = 0;
    bool classic = false;
    // This pass gathers values and writes nothing, because the tables may stand in any order: the
    // name table that decides on the raise can come before or after hhea.
    for (const Entry& e : entries(bytes, length)) {
        if (e.tag == tag("hhea") && tableInside(length, e.offset, e.length) && e.length >= 10) {
            hhea = bytes + e.offset;
            ascender = readS16(hhea + 4);
            descender = readS16(hhea + 6);
            lineGap = readS16(hhea + 8);
        } else if (e.tag == tag("OS/2") && tableInside(length, e.offset, e.length)) {
            os2 = bytes + e.offset;
            os2Length = e.length;
        } else if (e.tag == tag("name") && tableInside(length, e.offset, e.length) && e.length >= 6) {
            const uint8_t* name = bytes + e.offset;
            const uint16_t count = readU16(name + 2);
            const uint16_t storage = readU16(name + 4);
            // Name records are 12 bytes each after a 6-byte header. The first one with name ID 1,
            // the font family, settles the matter and ends the loop.
            for (uint32_t r = 0; r < count && 6 + (r + 1) * 12 <= e.length; ++r) {
                const uint8_t* rec = name + 6 + r * 12;
                if (readU16(rec + 6) != 1)
                    continue;
                const uint32_t strLength = readU16(rec + 8);
                const uint32_t strOffset = uint32_t(storage) + readU16(rec + 10);
                if (strOffset > e.length)
                    break;
                const uint32_t available = std::min(strLength, e.length - strOffset);
                const char* s = reinterpret_cast<const char*>(name + strOffset);
                // Reading stops at a zero byte, so a UTF-16 big-endian Latin name, which starts
                // with one, gives an empty string and matches no prefix.
                const std::string family(s, strnlen(s, available));
                for (const char* prefix : {"Helvetica", "Times", "Courier"}) {
                    if (family.rfind(prefix, 0) == 0)
                        classic = true;
                }
                break;
            }
        }
    }
    int a = ascender;
    if (classic) {
        // Adds 15 percent of the full height, rounded: ascender 1500 and descender -500 give
        // floor(300.5) = 300, so the ascender becomes 1800. The result also goes back into hhea,
        // so a second run on the same buffer would raise it again, to 2145.
        const float extra = std::floor(0.15f * float(ascender + std::abs(int(descender))) + 0.5f);
        a = int(float(ascender) + extra);
        if (hhea)
            writeU16(hhea + 4, uint16_t(int16_t(a)));
    }
    // OS/2 tables come in several lengths, so each 2-byte field is written only if the table
    // reaches past it. From byte 68 these are the typographic ascender, descender and line gap,
    // then the Windows ascent and descent; the last counts downwards as positive, so -500 is
    // stored as 500.
    if (!os2 || os2Length < 70)
        return;
    writeU16(os2 + 68, uint16_t(int16_t(a)));
    if (os2Length >= 72)
        writeU16(os2 + 70, uint16_t(descender));
    if (os2Length >= 74)
        writeU16(os2 + 72, uint16_t(std::abs(int(lineGap))));
    if (os2Length >= 76)
        writeU16(os2 + 74, uint16_t(a));
    if (os2Length >= 78)
        writeU16(os2 + 76, uint16_t(std::abs(int(descender))));
}

void VTLFontFixOverzealousGaspTable(uint8_t* bytes, size_t length)
{
    if (!acceptedForRepair(bytes, length) || readS16(bytes + 4) <= 0)
        return;
    for (const Entry& e : entries(bytes, length)) {
        if (e.tag != tag("gasp") || !tableInside(length, e.offset, e.length) || e.length < 4)
            continue;
        uint8_t* gasp = bytes + e.offset;
        const uint16_t ranges = readU16(gasp + 2);
        // Each 4-byte range holds an upper size limit and then its flags. The limit stays, while
        // the flags are replaced whole, not merged. A 12-byte table that claims 5 ranges gets 2
        // patched.
        for (uint32_t r = 0; r < ranges && 4 + (r + 1) * 4 <= e.length; ++r)
            writeU16(gasp + 4 + r * 4 + 2, 0x0003);
    }
}

namespace {

// Table data already read, by offset and length: faces of a collection share their tables.
using TableCache = QHash<quint64, QByteArray>;

// Table offsets count from the start of the file, not from the directory at "at", which lets faces
// of a collection name the same data. On false the face may be partly filled, and callers drop it.
bool readFaceAt(const QByteArray& bytes, uint32_t at, Face& face, TableCache& cache)
{
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const size_t length = size_t(bytes.size());
    if (at > length || length - at < kHeaderSize)
        return false;
    face.version = readU32(data + at);
    const uint16_t numTables = readU16(data + at + 4);
    // Stricter than the repairs: a directory that runs past the end fails the face instead of
    // being cut short.
    if (numTables == 0 || (length - at - kHeaderSize) / kEntrySize < numTables)
        return false;
    uint64_t total = 0;
    for (uint16_t i = 0; i < numTables; ++i) {
        const uint8_t* e = data + at + kHeaderSize + i * kEntrySize;
        const uint32_t offset = readU32(e + 8), tableLength = readU32(e + 12);
        if (!tableInside(length, offset, tableLength))
            return false;
        // The tables of one face do not overlap, so together they fit in the file: a directory
        // naming the same bytes over and over is no font.
        total += tableLength;
        if (total > length)
            return false;
        // Offset and length both go into the key, so two tables that start together but differ in
        // length stay apart. On a hit the face gets the cached QByteArray, which shares its bytes.
        const quint64 key = (quint64(offset) << 32) | tableLength;
        auto cached = cache.constFind(key);
        if (cached == cache.constEnd())
            cached = cache.insert(key, bytes.mid(int(offset), int(tableLength)));
        face.tables.push_back({readU32(e), cached.value()});
    }
    return true;
}

} // namespace

QList<Face> VTLSfnt::readFaces(const QByteArray& bytes)
{
    QList<Face> faces;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    if (bytes.size() < int(kHeaderSize))
        return faces;
    if (readU32(data) != kVersionCollection) {
        Face face;
        TableCache cache;
        if (readFaceAt(bytes, 0, face, cache))
            faces.append(face);
        return faces;
    }
    const uint32_t numFonts = readU32(data + 8);
    // Keeps the offset reads below inside the file: 52 bytes have room for (52 - 12) / 4 = 10
    // offsets at most.
    if (numFonts > (uint32_t(bytes.size()) - kHeaderSize) / 4)
        return faces;
    QList<uint32_t> directories;
    TableCache cache;
    for (uint32_t i = 0; i < numFonts; ++i) {
        const uint32_t at = readU32(data + kHeaderSize + i * 4);
        // Faces that share a directory are one face.
        if (directories.contains(at))
            continue;
        // Going over the limit, like one unreadable face below, gives up the whole collection; no
        // partial list is returned.
        if (directories.size() == kMaxCollectionFaces)
            return {};
        directories.append(at);
        Face face;
        if (!readFaceAt(bytes, at, face, cache))
            return {};
        faces.append(face);
    }
    return faces;
}

QByteArray VTLSfnt::writeFace(const Face& face)
{
    QList<Table> tables = face.tables;
    // Stable, so tables with the same tag keep their stored order.
    std::stable_sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.tag < b.tag; });
    const uint16_t numTables = uint16_t(tables.size());
    uint16_t power = 1, log2 = 0;
    // Finds the largest power of two not above the table count, for the directory's binary search
    // fields. Ten tables give power 8 and log2 3, so the fields are 128, 3 and 160 - 128 = 32.
    while (power * 2 <= numTables) {
        power *= 2;
        ++log2;
    }
    uint32_t total = uint32_t(kHeaderSize + kEntrySize * numTables);
    for (const Table& t : tables)
        total += roundUp4(uint32_t(t.data.size()));
    // Starting from zeros provides the padding: a 5-byte table takes 8 bytes, while its directory
    // entry still says 5.
    QByteArray out(int(total), '\0');
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    writeU32(p, face.version);
    writeU16(p + 4, numTables);
    writeU16(p + 6, uint16_t(power * 16));
    writeU16(p + 8, log2);
    writeU16(p + 10, uint16_t(numTables * 16 - power * 16));
    uint32_t offset = uint32_t(kHeaderSize + kEntrySize * numTables);
    uint8_t* head = nullptr;
    for (int i = 0; i < tables.size(); ++i) {
        const Table& t = tables[i];
        uint8_t* e = p + kHeaderSize + size_t(i) * kEntrySize;
        std::memcpy(p + offset, t.data.constData(), size_t(t.data.size()));
        // Cleared before the table's checksum is taken, so that the directory holds the sum with a
        // zero adjustment, as the format asks.
        if (t.tag == tag("head") && t.data.size() >= 12) {
            head = p + offset;
            writeU32(head + 8, 0);
        }
        writeU32(e, t.tag);
        writeU32(e + 4, checksumOfRange(p + offset, size_t(t.data.size())));
        writeU32(e + 8, offset);
        writeU32(e + 12, uint32_t(t.data.size()));
        offset += roundUp4(uint32_t(t.data.size()));
    }
    // Comes last because the sum covers the finished directory and all tables. The subtraction may
    // wrap: a sum of 0xB1B0AFBB gives 0xFFFFFFFF, and adding the two yields the magic number
    // again.
    if (head)
        writeU32(head + 8, kChecksumMagic - checksumOfRange(p, size_t(total)));
    return out;
}

bool VTLFontUnpackTTCCollectionFromURLToTargetURL(const QUrl& collectionFile, const QUrl& folder)
{
    QFile file(collectionFile.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<Face> faces = readFaces(file.readAll());
    if (faces.isEmpty())
        return false;
    const QDir dir(folder.toLocalFile());
    // The file number is the place in the list of distinct faces, so a directory the collection
    // repeats uses up no number.
    for (int i = 0; i < faces.size(); ++i) {
        QByteArray bytes = writeFace(faces[i]);
        auto* p = reinterpret_cast<uint8_t*>(bytes.data());
        // Both repairs leave a face alone if its version is neither TrueType nor "OTTO"; it is
        // saved as writeFace laid it out.
        VTLFontFixTableOrderForTTF_OTF_Font(p, size_t(bytes.size()));
        VTLFontFixChecksumsForTTF_OTF_Font(p, size_t(bytes.size()));
        const bool cff = bytes.size() > 12 && bytes.startsWith("OTTO");
        // QSaveFile puts the file in place at commit, so a write that falls short leaves no
        // partial font under this name.
        QSaveFile out(dir.filePath(QStringLiteral("%1.%2").arg(i).arg(cff ? "otf" : "ttf")));
        if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size())
            out.commit();  // a failed write is passed over: the other faces still count
    }
    return true;
}
