/*
 * Packs an sfnt font into WOFF, unpacks WOFF into an sfnt, and can write the packed result to a
 * file. The encoder checks the directory, compresses the tables one by one and fills in the header
 * last. When a checksum is wrong, it passes its own output through woffDecode, which recomputes
 * the font's overall adjustment, and encodes the result a second time with repair switched off.
 * One status word travels through all these passes: warnings add up in its higher bits, and a
 * failure in the low byte ends the work. Returned buffers come from the C allocator and belong to
 * the caller.
 */
#include "graphics/VTLWOFF.h"

#include "graphics/VTLSfnt.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace VTLSfnt;

namespace {

constexpr uint32_t kWOFFSignature = 0x774F4646;  // "wOFF"
constexpr uint32_t kWOFFHeaderSize = 44;
constexpr uint32_t kWOFFEntrySize = 20;
constexpr uint32_t kSfntHeaderSize = 12;
constexpr uint32_t kSfntEntrySize = 16;

bool isHeadTag(uint32_t t) { return t == tag("head") || t == tag("bhed"); }

// The table that holds checkSumAdjustment: "head", else "bhed" (bitmap-only fonts). Encoder and
// decoder choose alike, or a font with both would never agree with its own repair.
template <typename Tags>
int headIndex(const Tags& tags)
{
    // The first "bhed" is only remembered while the search goes on, since a later "head" takes
    // precedence. The result is -1 when there is neither.
    int bhed = -1;
    for (int i = 0; i < int(tags.size()); ++i) {
        if (tags[i] == tag("head"))
            return i;
        if (tags[i] == tag("bhed") && bhed < 0)
            bhed = i;
    }
    return bhed;
}

bool inside(uint32_t length, uint32_t offset, uint32_t size)
{
    // Subtracting avoids the wrap that offset + size could have in 32 bits. With length 100, size
    // 20 and offset 0xFFFFFFF0 the sum would wrap to 4 and pass, whereas here the offset is
    // compared with 80 and refused.
    return size <= length && offset <= length - size;
}

// The checksum the encoder expects for a directory entry; 0 for a table it cannot checksum.
uint32_t calcChecksum(const uint8_t* entry, const uint8_t* sfnt, uint32_t sfntLength)
{
    const uint32_t offset = readU32(entry + 8);
    if (offset % 4)
        return 0;
    // Rounded up in 64 bits, because a length such as 0xFFFFFFFE would wrap to 0 in 32 and pass
    // the range test. The sum covers the padding bytes too, so the padded length must lie within
    // the font.
    const uint64_t rounded = (uint64_t(readU32(entry + 12)) + 3) & ~uint64_t(3);
    if (rounded > sfntLength || offset > sfntLength - rounded)
        return 0;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < rounded; i += 4)
        sum += readU32(sfnt + offset + i);
    // The checksum of this table is defined with checkSumAdjustment, the word at byte 8, taken as
    // zero, so that word is subtracted again. The adjustment depends on all checksums and could
    // not be part of one.
    if (isHeadTag(readU32(entry))) {
        if (rounded <= 55)
            return 0;
        sum -= readU32(sfnt + offset + 8);
    }
    return sum;
}

// One directory entry while encoding. The list gets sorted by data offset, so woffIndex remembers
// which slot of the WOFF directory the table belongs to.
struct Kept
{
    uint32_t tag, storedChecksum, computedChecksum, offset, length, woffIndex;
};

// Output buffer that grows as tables are compressed into place.
struct Out
{
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    bool grow(uint32_t newSize)
    {
        if (newSize <= size)
            return true;
        // The result goes into a separate pointer: if realloc fails, the old block is still
        // allocated and the caller must be able to free it through bytes.
        auto* p = static_cast<uint8_t*>(std::realloc(bytes, newSize));
        if (!p)
            return false;
        std::memset(p + size, 0, newSize - size);
        bytes = p;
        size = newSize;
        return true;
    }
};

// Ends a pass with an error: the low byte is replaced by the code and the warnings gathered so far
// stay. Warning 0x0200 with code 2 gives 0x0202. Freeing a null buffer does nothing.
uint8_t* fail(uint32_t* status, uint32_t warnings, uint32_t code, uint8_t* toFree = nullptr)
{
    std::free(toFree);
    if (status)
        *status = (warnings & ~0xFFu) | code;
    return nullptr;
}

} // namespace

namespace {

uint8_t* encode(const uint8_t* sfnt, uint32_t sfntLength, uint16_t majorVersion, uint16_t minorVersion,
                uint32_t* woffLength, uint32_t* status, bool mayRepair)
{
    // The caller's status is input as well as output, so earlier warnings are carried on and an
    // earlier failure stops the call without changing it.
    uint32_t st = status ? *status : 0;
    if (VTLWOFFFailure(st))
        return nullptr;
    if (!sfnt || sfntLength < kSfntHeaderSize)
        return fail(status, st, kVTLWOFFErrInvalid);
    const uint16_t numTables = readU16(sfnt + 4);
    if (sfntLength < kSfntHeaderSize + kSfntEntrySize * uint32_t(numTables))
        return fail(status, st, kVTLWOFFErrInvalid);
    const uint32_t version = readU32(sfnt);
    if (version != kVersionTrueType && version != kVersionOTTO && version != kVersionTrue)
        st |= kVTLWOFFWarnUnknownVersion;
    if (numTables == 0)
        return fail(status, st, kVTLWOFFErrInvalid);

    // Validate the directory and compare checksums; the repair below depends on this call's
    // mismatches only, so a repaired font is not repaired again.
    bool mismatch = false;
    uint32_t sum = 0, previousTag = 0;
    std::vector<Kept> tables(numTables);
    std::vector<uint32_t> tags(numTables);
    for (uint32_t i = 0; i < numTables; ++i) {
        const uint8_t* e = sfnt + kSfntHeaderSize + i * kSfntEntrySize;
        Kept& t = tables[i];
        t = {readU32(e), readU32(e + 4), calcChecksum(e, sfnt, sfntLength), readU32(e + 8), readU32(e + 12), 0};
        if (t.computedChecksum != t.storedChecksum)
            mismatch = true;
        sum += t.computedChecksum;
        // Tags must rise strictly, which also refuses duplicates. As previousTag starts at 0, a
        // first tag of 0 is refused too.
        if (t.tag <= previousTag)
            return fail(status, st, kVTLWOFFErrInvalid);
        previousTag = t.tag;
        tags[i] = t.tag;
        // The later steps read the adjustment at byte 8 of this table, so its range must be
        // checked before that. Other tables are range-checked when they are compressed.
        if (isHeadTag(t.tag) && (t.length < 54 || !inside(sfntLength, t.offset, t.length)))
            return fail(status, st, kVTLWOFFErrInvalid);
    }
    const int head = headIndex(tags);
    if (head < 0)
        return fail(status, st, kVTLWOFFErrInvalid);
    const uint32_t headOffset = tables[size_t(head)].offset;
    // With all table checksums right, the adjustment must equal the magic number minus the sum of
    // those checksums and the header and directory words, modulo 2^32. This is skipped after a
    // table mismatch, since the repair is then due anyway.
    if (!mismatch) {
        for (uint32_t i = 0; i < kSfntHeaderSize + kSfntEntrySize * numTables; i += 4)
            sum += readU32(sfnt + i);
        if (kChecksumMagic - sum != readU32(sfnt + headOffset + 8))
            mismatch = true;
    }
    if (mismatch)
        st |= kVTLWOFFWarnChecksumMismatch;

    // Tables to write: "DSIG" goes when checksums change, as its signature no longer holds.
    std::vector<Kept> kept;
    uint32_t dsigLength = 0;
    for (const Kept& t : tables) {
        if (mismatch && t.tag == tag("DSIG")) {
            st |= kVTLWOFFWarnRemovedDSIG;
            dsigLength = t.length;
            continue;
        }
        kept.push_back(t);
        // Numbered before the sort below, so that directory slots keep the tag order while the
        // data blocks follow the offsets.
        kept.back().woffIndex = uint32_t(kept.size() - 1);
    }
    // Being stable, the sort keeps directory order for tables with equal offsets.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.offset < b.offset; });

    const uint32_t keptCount = uint32_t(kept.size());
    Out out;
    // Header and directory get their room first and are filled in later; ten tables take 44 + 200
    // = 244 bytes, and the first block starts there.
    if (!out.grow(kWOFFHeaderSize + kWOFFEntrySize * keptCount))
        return fail(status, st, kVTLWOFFErrOutOfMemory);
    uint32_t pos = out.size;
    uint64_t totalSfntSize = kSfntHeaderSize + kSfntEntrySize * keptCount;
    for (const Kept& t : kept) {
        if (t.offset % 4)
            st |= kVTLWOFFWarnMisalignedTable;
        if (!inside(sfntLength, t.offset, t.length))
            return fail(status, st, kVTLWOFFErrInvalid, out.bytes);
        // Room is made for zlib's worst case before compressing. The size is tested in 64 bits so
        // that a huge font fails instead of wrapping the position.
        const uLong bound = compressBound(t.length);
        if (uint64_t(pos) + roundUp4(uint32_t(bound)) > 0xFFFFFFF0u || !out.grow(pos + roundUp4(uint32_t(bound))))
            return fail(status, st, kVTLWOFFErrOutOfMemory, out.bytes);
        uLongf compLength = bound;
        if (compress2(out.bytes + pos, &compLength, sfnt + t.offset, t.length, 9) != Z_OK)
            return fail(status, st, kVTLWOFFErrCompression, out.bytes);
        // Compression that gains nothing is replaced by the plain bytes. Equal lengths in the
        // entry are the mark of a stored table, and woffDecode tells the two kinds apart by
        // exactly that, so a compressed block must be shorter than its original.
        if (compLength >= t.length) {
            if (!out.grow(pos + roundUp4(t.length)))
                return fail(status, st, kVTLWOFFErrOutOfMemory, out.bytes);
            std::memcpy(out.bytes + pos, sfnt + t.offset, t.length);
            compLength = t.length;
        }
        // The buffer may have moved while growing: address the entry only now.
        uint8_t* entry = out.bytes + kWOFFHeaderSize + kWOFFEntrySize * t.woffIndex;
        writeU32(entry, t.tag);
        writeU32(entry + 4, pos);
        writeU32(entry + 8, uint32_t(compLength));
        writeU32(entry + 12, t.length);
        // In a mismatching font the computed checksums are written, because woffDecode derives the
        // new adjustment from the values in the entries.
        writeU32(entry + 16, mismatch ? t.computedChecksum : t.storedChecksum);
        const uint32_t end = pos + uint32_t(compLength);
        pos = roundUp4(end);
        // A discarded compression attempt can leave bytes behind the block, so the padding is
        // cleared explicitly. A block ending at 1001 gets three zero bytes and the next starts at
        // 1004.
        std::memset(out.bytes + end, 0, pos - end);
        totalSfntSize = (totalSfntSize + t.length + 3) & ~uint64_t(3);
    }

    if (totalSfntSize > sfntLength) {
        // An excess of up to three bytes means that the font's end lacks padding: with 1001 input
        // bytes a total of 1004 passes with a warning. A total of 1008 is refused, as tables that
        // each lie inside the font can add up to more only by sharing bytes.
        if (totalSfntSize > (uint64_t(sfntLength) + 3 & ~uint64_t(3)))
            return fail(status, st, kVTLWOFFErrInvalid, out.bytes);
        st |= kVTLWOFFWarnUnpaddedTable;
    } else if (totalSfntSize < sfntLength) {
        if ((st & kVTLWOFFWarnRemovedDSIG) || sfntLength - totalSfntSize > roundUp4(dsigLength) + 16)
            st |= kVTLWOFFWarnTrailingData;
    }

    uint8_t* h = out.bytes;
    writeU32(h, kWOFFSignature);
    std::memcpy(h + 4, sfnt, 4);
    // The length used, not the buffer's size: the buffer was grown for the worst case and may be
    // larger. woffDecode insists that this field equals the length it is given.
    writeU32(h + 8, pos);
    writeU16(h + 12, uint16_t(keptCount));
    writeU16(h + 14, 0);
    writeU32(h + 16, uint32_t(totalSfntSize));
    writeU16(h + 20, majorVersion);
    writeU16(h + 22, minorVersion);
    // These 20 bytes hold the offsets and lengths of the metadata and private blocks; zero means
    // that there are none.
    std::memset(h + 24, 0, 20);

    // One repair at most: a font that still mismatches after it is written as repaired.
    if (mismatch && mayRepair) {
        uint32_t decodedLength = 0;
        uint8_t* decoded = woffDecode(out.bytes, pos, &decodedLength, &st);
        std::free(out.bytes);
        if (!decoded) {
            if (status)
                *status = st;
            return nullptr;
        }
        // Passing st on keeps the mismatch warning of the first pass, so the caller can see that
        // the font was repaired.
        uint8_t* again = encode(decoded, decodedLength, majorVersion, minorVersion, woffLength, &st, false);
        std::free(decoded);
        if (status)
            *status = st;
        return again;
    }
    if (woffLength)
        *woffLength = pos;
    if (status)
        *status = st;
    return out.bytes;
}

} // namespace

uint8_t* woffEncode(const uint8_t* sfnt, uint32_t sfntLength, uint16_t majorVersion, uint16_t minorVersion,
                    uint32_t* woffLength, uint32_t* status)
{
    return encode(sfnt, sfntLength, majorVersion, minorVersion, woffLength, status, true);
}

uint8_t* woffDecode(const uint8_t* woff, uint32_t woffLength, uint32_t* sfntLength, uint32_t* status)
{
    uint32_t st = status ? *status : 0;
    if (VTLWOFFFailure(st))
        return nullptr;
    if (!woff || woffLength < kWOFFHeaderSize)
        return fail(status, st, kVTLWOFFErrInvalid);
    if (readU32(woff) != kWOFFSignature)
        return fail(status, st, kVTLWOFFErrBadSignature);
    // The length field must match the buffer exactly, and the reserved field must be zero.
    if (readU32(woff + 8) != woffLength || readU16(woff + 14) != 0)
        return fail(status, st, kVTLWOFFErrInvalid);
    const uint16_t numTables = readU16(woff + 12);
    if (uint64_t(kWOFFHeaderSize) + uint64_t(kWOFFEntrySize) * numTables > woffLength)
        return fail(status, st, kVTLWOFFErrInvalid);
    uint64_t expected = kSfntHeaderSize + uint64_t(kSfntEntrySize) * numTables;
    struct Block
    {
        uint32_t index, tag, offset, compLength, origLength, checksum;
    };
    std::vector<Block> blocks(numTables);
    for (uint32_t i = 0; i < numTables; ++i) {
        const uint8_t* e = woff + kWOFFHeaderSize + kWOFFEntrySize * i;
        blocks[i] = {i, readU32(e), readU32(e + 4), readU32(e + 8), readU32(e + 12), readU32(e + 16)};
        if (blocks[i].compLength > blocks[i].origLength || !inside(woffLength, blocks[i].offset, blocks[i].compLength))
            return fail(status, st, kVTLWOFFErrInvalid);
        expected += (uint64_t(blocks[i].origLength) + 3) & ~uint64_t(3);
        // Tested after each table, so the sum stays within what the 32-bit size field can express.
        if (expected > 0xFFFFFFFFu)
            return fail(status, st, kVTLWOFFErrInvalid);
    }
    const uint32_t total = readU32(woff + 16);
    // Exact agreement matters because the output is allocated with this size and the loop below
    // places tables by their own lengths.
    if (expected != total)
        return fail(status, st, kVTLWOFFErrInvalid);
    auto* sfnt = static_cast<uint8_t*>(std::calloc(total ? total : 1, 1));
    if (!sfnt)
        return fail(status, st, kVTLWOFFErrOutOfMemory);

    // Finds the largest power of two not above the table count, for the sfnt's binary search
    // fields. Ten tables give power 8 and log2 3, so the fields become 128, 3 and 160 - 128 = 32.
    uint16_t power = 1, log2 = 0;
    while (power * 2 <= numTables) {
        power *= 2;
        ++log2;
    }
    std::memcpy(sfnt, woff + 4, 4);
    writeU16(sfnt + 4, numTables);
    writeU16(sfnt + 6, uint16_t(16 * power));
    writeU16(sfnt + 8, log2);
    writeU16(sfnt + 10, uint16_t(16 * numTables - 16 * power));

    std::vector<uint32_t> tags(numTables);
    for (uint32_t i = 0; i < numTables; ++i)
        tags[i] = blocks[i].tag;
    const int head = headIndex(tags);
    // A sorted copy decides where the data goes, while blocks stays in directory order; the index
    // in each block leads back to its directory slot.
    std::vector<Block> byOffset = blocks;
    std::stable_sort(byOffset.begin(), byOffset.end(), [](const Block& a, const Block& b) { return a.offset < b.offset; });
    uint32_t pos = kSfntHeaderSize + kSfntEntrySize * numTables;
    int64_t headOffset = -1;
    uint32_t headLength = 0;
    for (const Block& b : byOffset) {
        uint8_t* e = sfnt + kSfntHeaderSize + kSfntEntrySize * b.index;
        writeU32(e, b.tag);
        writeU32(e + 4, b.checksum);
        writeU32(e + 8, pos);
        writeU32(e + 12, b.origLength);
        if (b.compLength < b.origLength) {
            uLongf inflated = b.origLength;
            // Inflating must give exactly the declared length; a shorter result would leave the
            // table's end as zeros.
            if (uncompress(sfnt + pos, &inflated, woff + b.offset, b.compLength) != Z_OK || inflated != b.origLength)
                return fail(status, st, kVTLWOFFErrCompression, sfnt);
        } else {
            std::memcpy(sfnt + pos, woff + b.offset, b.origLength);
        }
        if (int(b.index) == head) {
            headOffset = pos;
            headLength = b.origLength;
        }
        pos = std::min(total, roundUp4(pos + b.origLength));  // the padding is already zero
    }
    if (headOffset >= 0) {
        if (headLength < 54)
            return fail(status, st, kVTLWOFFErrInvalid, sfnt);
        // Sums the finished header and directory and the checksums the entries declare, without
        // reading the table data again. The adjustment is therefore right only if those checksums
        // are, which is why the encoder writes computed ones before a repair. A differing old
        // value raises the warning and is then overwritten.
        uint32_t sum = 0;
        for (uint32_t i = 0; i < kSfntHeaderSize + kSfntEntrySize * numTables; i += 4)
            sum += readU32(sfnt + i);
        for (const Block& b : blocks)
            sum += b.checksum;
        const uint32_t adjustment = kChecksumMagic - sum;
        if (adjustment != readU32(sfnt + headOffset + 8))
            st |= kVTLWOFFWarnChecksumMismatch;
        writeU32(sfnt + headOffset + 8, adjustment);
    }
    if (sfntLength)
        *sfntLength = total;
    if (status)
        *status = st;
    return sfnt;
}

int VTLc_convertFontData(const uint8_t* bytes, int32_t length, const char* outputPath)
{
    if (!bytes)
        return -1;
    if (length < 0)
        return -2;
    uint32_t status = 0, woffLength = 0;
    uint8_t* woff = woffEncode(bytes, uint32_t(length), 0, 0, &woffLength, &status);
    if (VTLWOFFFailure(status)) {
        std::free(woff);
        return -2;
    }
    if (!woff)
        return -7;
    // Opened only after encoding has succeeded, because "wb" empties an existing file at once. A
    // null path is reported like a file that cannot be opened.
    FILE* out = outputPath ? std::fopen(outputPath, "wb") : nullptr;
    if (!out) {
        std::free(woff);
        return -5;
    }
    const size_t written = std::fwrite(woff, 1, woffLength, out);
    // Buffered data may reach the disk only on closing, so a failed close counts as a failed
    // write.
    const bool closed = std::fclose(out) == 0;
    std::free(woff);
    return written == woffLength && closed ? 0 : -6;
}
