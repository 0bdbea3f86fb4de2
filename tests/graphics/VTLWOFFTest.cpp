/*
 * Runs the WOFF encoder and decoder on whole fonts, one read from disk and others built in memory,
 * and checks the returned bytes and status bits. The wrappers encode and decode turn C buffers
 * into QByteArrays, an empty one meaning failure; tablesOf makes fonts comparable by table
 * whatever their layout. The status word is input as well as output, so it must be 0 before
 * encoding unless an earlier failure is meant to be carried in. The offsets come from the formats:
 * an sfnt has a 12-byte header and 16-byte directory records, a WOFF 44 and 20.
 */
#include "graphics/VTLWOFF.h"

#include "VTLFontTestSupport.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using namespace VTLFontTest;
using VTLSfnt::readU16;
using VTLSfnt::readU32;

namespace {

QByteArray encode(const QByteArray& sfnt, uint32_t* status)
{
    uint32_t length = 0;
    uint8_t* woff = woffEncode(reinterpret_cast<const uint8_t*>(sfnt.constData()), uint32_t(sfnt.size()), 0, 0,
                               &length, status);
    // The QByteArray copies the bytes, so the C buffer can be freed straight after. On failure
    // woff is null, and free() accepts that.
    QByteArray result = woff ? QByteArray(reinterpret_cast<const char*>(woff), int(length)) : QByteArray();
    std::free(woff);
    return result;
}

// The status is dropped here, so a caller sees a failed decoding only as an empty array.
QByteArray decode(const QByteArray& woff)
{
    uint32_t status = 0, length = 0;
    uint8_t* sfnt = woffDecode(reinterpret_cast<const uint8_t*>(woff.constData()), uint32_t(woff.size()), &length,
                               &status);
    QByteArray result = sfnt ? QByteArray(reinterpret_cast<const char*>(sfnt), int(length)) : QByteArray();
    std::free(sfnt);
    return result;
}

// tag -> table bytes
std::map<QByteArray, QByteArray> tablesOf(const QByteArray& sfnt)
{
    std::map<QByteArray, QByteArray> tables;
    const auto* p = reinterpret_cast<const uint8_t*>(sfnt.constData());
    // Each record holds tag, checksum, offset and length, four bytes apiece, so offset and length
    // are read at +8 and +12. The input must contain a whole header and directory. If a tag is
    // repeated, the later record wins.
    for (int i = 0; i < readU16(p + 4); ++i) {
        const uint8_t* e = p + 12 + 16 * i;
        tables[sfnt.mid(12 + 16 * i, 4)] = sfnt.mid(int(readU32(e + 8)), int(readU32(e + 12)));
    }
    return tables;
}

// The bytes differ from run to run, so a test may rely on their being practically incompressible
// but not on their values.
QByteArray randomBytes(int n)
{
    QByteArray b(n, '\0');
    for (char& c : b)
        c = char(QRandomGenerator::global()->bounded(256));
    return b;
}

// Checks that every table checksum and the font checksum of a decoded sfnt are right.
void expectConsistentChecksums(const QByteArray& sfnt)
{
    auto* p = reinterpret_cast<const uint8_t*>(sfnt.constData());
    uint32_t headOffset = 0;
    // The font checksum is taken over a copy whose adjustment field is zero, while the stored
    // adjustment is still read from the untouched font.
    QByteArray zeroed = sfnt;
    for (int i = 0; i < readU16(p + 4); ++i) {
        const uint8_t* e = p + 12 + 16 * i;
        QByteArray table = sfnt.mid(int(readU32(e + 8)), int(readU32(e + 12)));
        // Bytes 8 to 11 of "head" hold the font checksum adjustment, which depends on all the
        // other bytes. Both sums therefore count it as zero. The font must have a "head", or
        // headOffset stays 0 and the last check reads the wrong place.
        if (sfnt.mid(12 + 16 * i, 4) == "head") {
            headOffset = readU32(e + 8);
            VTLSfnt::writeU32(bytes(table) + 8, 0);
            VTLSfnt::writeU32(bytes(zeroed) + headOffset + 8, 0);
        }
        EXPECT_EQ(readU32(e + 4), VTLSfnt::checksumOfRange(bytes(table), size_t(table.size())));
    }
    EXPECT_EQ(readU32(p + headOffset + 8),
              VTLSfnt::kChecksumMagic - VTLSfnt::checksumOfRange(bytes(zeroed), size_t(zeroed.size())));
}

} // namespace

// The file is unpacked by an outside tool as well as by our decoder, so a mistake that our encoder
// and decoder share would still show.
TEST(VTLWOFF, DejaVuRoundTripsThroughWoff2sfntAndOwnDecoder)
{
    const QByteArray sfnt = readFile(kDejaVuSans);
    ASSERT_FALSE(sfnt.isEmpty());
    QTemporaryDir dir;
    const QString woffPath = dir.filePath("DejaVuSans.woff");
    ASSERT_EQ(VTLc_convertFontData(reinterpret_cast<const uint8_t*>(sfnt.constData()), sfnt.size(),
                                   woffPath.toUtf8().constData()),
              0);
    const QByteArray woff = readFile(woffPath);
    const auto* w = reinterpret_cast<const uint8_t*>(woff.constData());
    const uint16_t numTables = readU16(w + 12);
    EXPECT_EQ(readU32(w), 0x774F4646u);
    // Bytes 4 to 7 of a WOFF repeat the version that opens the sfnt.
    EXPECT_EQ(woff.left(8).mid(4), sfnt.left(4));
    EXPECT_EQ(readU32(w + 8), uint32_t(woff.size()));
    EXPECT_EQ(numTables, readU16(reinterpret_cast<const uint8_t*>(sfnt.constData()) + 4));
    EXPECT_LT(woff.size(), sfnt.size());

    // The first block follows the directory; the directory keeps the sfnt's tag order.
    uint32_t firstBlock = UINT32_MAX;
    for (int i = 0; i < numTables; ++i) {
        // The smallest offset is searched for because the directory is sorted by tag while the
        // blocks may lie in another order, so entry 0 need not own the first block.
        firstBlock = std::min(firstBlock, readU32(w + 44 + 20 * i + 4));
        EXPECT_EQ(woff.mid(44 + 20 * i, 4), sfnt.mid(12 + 16 * i, 4));
    }
    EXPECT_EQ(firstBlock, 44u + 20u * numTables);

    const QString roundTrip = dir.filePath("DejaVuSans.woff.ttf");
    QProcess tool;
    // The tool's output is the font itself, so it must be sent to the file before the start. The
    // test needs woff2sfnt on the path; if it can't be started, waitForFinished() returns false.
    tool.setStandardOutputFile(roundTrip);
    tool.start("woff2sfnt", {woffPath});
    ASSERT_TRUE(tool.waitForFinished(20000));
    ASSERT_EQ(tool.exitCode(), 0);
    // Tables are compared instead of whole files, as padding and block order may differ. "head" is
    // among them, so its adjustment must come back unchanged too.
    EXPECT_EQ(tablesOf(readFile(roundTrip)), tablesOf(sfnt));
    EXPECT_EQ(tablesOf(decode(woff)), tablesOf(sfnt));
}

// Each font is broken in one way, and both the encoder and the file function must refuse it.
TEST(VTLWOFF, InvalidDirectoriesFail)
{
    const QByteArray head = headTable();
    const QByteArray data(40, 'x');
    QByteArray zeroTables = rawFont({{"head", head}});
    // The table count sits at byte 4, so the single record stays in place but is no longer
    // counted.
    VTLSfnt::writeU16(bytes(zeroTables) + 4, 0);
    // One table needs 12 + 16 = 28 bytes of header and directory; 20 bytes end inside the record.
    QByteArray shortDirectory = rawFont({{"head", head}}).left(20);
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"unsorted", rawFont({{"name", data}, {"head", head}})},
        {"repeated tag", rawFont({{"cmap", data}, {"cmap", data}, {"head", head}})},
        {"no head", rawFont({{"cmap", data}, {"name", data}})},
        {"short head", rawFont({{"head", head.left(50)}})},
        {"zero tables", zeroTables},
        {"directory beyond data", shortDirectory},
        {"header only", QByteArray(11, '\0')},
    };
    for (const auto& [name, font] : cases) {
        SCOPED_TRACE(name);
        // A failure left over from the previous font would make the next encoding fail for the
        // wrong reason.
        uint32_t status = 0;
        EXPECT_TRUE(encode(font, &status).isEmpty());
        // The low byte holds the error code; warnings are bits above it and are masked out here.
        EXPECT_EQ(status & 0xFF, kVTLWOFFErrInvalid);
        EXPECT_EQ(VTLc_convertFontData(reinterpret_cast<const uint8_t*>(font.constData()), font.size(), "/dev/null"), -2);
    }
}

TEST(VTLWOFF, TableBeyondInputIsInvalidAndFailureStatusStopsAtOnce)
{
    QByteArray font = rawFont({{"cmap", QByteArray(40, 'x')}, {"head", headTable()}});
    // The first record starts at 12 and its length field 12 bytes further on. A length of 4000
    // reaches far beyond this 140-byte font.
    VTLSfnt::writeU32(bytes(font) + 12 + 12, 4000);  // cmap length
    uint32_t status = 0;
    EXPECT_TRUE(encode(font, &status).isEmpty());
    EXPECT_EQ(status & 0xFF, kVTLWOFFErrInvalid);

    // The font is a good one, so only the status carried in can stop the encoder. It must also
    // come back with neither bits added nor the warning lost.
    status = kVTLWOFFErrCompression | kVTLWOFFWarnMisalignedTable;
    EXPECT_TRUE(encode(readFile(kDejaVuSans), &status).isEmpty());
    EXPECT_EQ(status, kVTLWOFFErrCompression | kVTLWOFFWarnMisalignedTable);
}

// Repairing checksums changes the bytes that a signature covers, so DSIG has to go when they are
// repaired.
TEST(VTLWOFF, WrongChecksumsDropDSIGAndAreRepaired)
{
    const QByteArray font = rawFont({{"DSIG", QByteArray(8, '\1')},
                                     {"cmap", QByteArray(300, 'a')},
                                     {"glyf", randomBytes(64)},
                                     {"head", headTable()}});
    uint32_t status = 0;
    const QByteArray woff = encode(font, &status);  // the font checksum is 0, so it mismatches
    ASSERT_FALSE(woff.isEmpty());
    // Warnings alone don't count as failure, even with several bits set.
    EXPECT_FALSE(VTLWOFFFailure(status));
    EXPECT_TRUE(status & kVTLWOFFWarnChecksumMismatch);
    EXPECT_TRUE(status & kVTLWOFFWarnRemovedDSIG);
    const QByteArray decoded = decode(woff);
    const auto tables = tablesOf(decoded);
    EXPECT_EQ(tables.count("DSIG"), 0u);
    EXPECT_EQ(tables.at("cmap"), QByteArray(300, 'a'));
    expectConsistentChecksums(decoded);

    // A font whose checksums all hold keeps its signature table.
    QByteArray withDsig = VTLSfnt::writeFace({VTLSfnt::kVersionTrueType,
                                              {{VTLSfnt::tag("DSIG"), QByteArray(8, '\1')},
                                               {VTLSfnt::tag("head"), headTable()}}});
    status = 0;
    EXPECT_EQ(tablesOf(decode(encode(withDsig, &status))).count("DSIG"), 1u);
    // Exactly zero means that no warning was raised either, so the signature was kept because
    // nothing had to be repaired.
    EXPECT_EQ(status, 0u);
}

TEST(VTLWOFF, BlocksFollowStorageOrderAndIncompressibleTablesAreStored)
{
    // Directory sorted by tag, data stored in reverse: glyf, cmap, head.
    const QByteArray random = randomBytes(501);
    QByteArray font = VTLSfnt::writeFace({VTLSfnt::kVersionTrueType,
                                          {{VTLSfnt::tag("cmap"), QByteArray(400, 'c')},
                                           {VTLSfnt::tag("glyf"), random},
                                           {VTLSfnt::tag("head"), headTable()}}});
    // Swap cmap (first) and head (last) data blocks: cmap 400 bytes, head 56 with padding, glyf 504.
    const auto tables = tablesOf(font);
    // Keeps the header and three 16-byte records; the table data is appended again below as head,
    // glyf, cmap.
    QByteArray reordered = font.left(12 + 48);
    auto* p = bytes(reordered);
    const QByteArray order[3] = {"head", "glyf", "cmap"};
    for (const QByteArray& t : order) {
        // The index is the table's place in the sorted directory, not in the storage order. Its
        // offset is the current end of the font, so it must be written before the data is
        // appended.
        const int index = t == "cmap" ? 0 : t == "glyf" ? 1 : 2;
        VTLSfnt::writeU32(p + 12 + 16 * index + 8, uint32_t(reordered.size()));
        reordered.append(tables.at(t));
        // Padding brings each table to a multiple of four: 501 bytes get 3 more, 400 get none.
        reordered.append(QByteArray(int(VTLSfnt::roundUp4(uint32_t(tables.at(t).size())) - tables.at(t).size()), '\0'));
        // Appending may move the buffer, so the pointer is fetched anew.
        p = bytes(reordered);
    }
    uint32_t status = 0;
    const QByteArray woff = encode(reordered, &status);
    ASSERT_FALSE(woff.isEmpty());
    const auto* w = reinterpret_cast<const uint8_t*>(woff.constData());
    // The records start at 44, 64 and 84 in tag order, with the block offset 4 bytes into each.
    const uint32_t cmapOffset = readU32(w + 44 + 4), glyfOffset = readU32(w + 64 + 4), headOffset = readU32(w + 84 + 4);
    EXPECT_EQ(headOffset, 44u + 60u);
    EXPECT_LT(headOffset, glyfOffset);
    EXPECT_LT(glyfOffset, cmapOffset);
    // Equal compressed and original lengths mark a block as stored without compression.
    EXPECT_EQ(readU32(w + 64 + 8), 501u);  // random data is stored as it is
    EXPECT_EQ(readU32(w + 64 + 12), 501u);
    EXPECT_LT(readU32(w + 44 + 8), 400u);  // repeated bytes compress
    // The size of the unpacked font counts the padding: 1020 bytes in all.
    EXPECT_EQ(readU32(w + 16), 12u + 48u + 400u + 504u + 56u);
    EXPECT_EQ(tablesOf(decode(woff)).at("glyf"), random);
}

TEST(VTLWOFF, UnpaddedEndAndTrailingDataAreAccepted)
{
    const QByteArray font = rawFont({{"head", headTable()}, {"post", QByteArray(33, 'p')}});
    // The 33 bytes of "post" are padded to 36, so cutting 3 removes padding only and the table is
    // still whole.
    QByteArray unpadded = font.left(font.size() - 3);
    uint32_t status = 0;
    EXPECT_FALSE(encode(unpadded, &status).isEmpty());
    EXPECT_TRUE(status & kVTLWOFFWarnUnpaddedTable);
    QByteArray trailing = font + QByteArray(100, '\0');
    status = 0;
    EXPECT_FALSE(encode(trailing, &status).isEmpty());
    EXPECT_TRUE(status & kVTLWOFFWarnTrailingData);
}

TEST(VTLWOFF, UnknownVersionIsEncodedWithAWarning)
{
    const QByteArray font = rawFont({{"head", headTable()}}, VTLSfnt::kVersionCollection);
    uint32_t status = 0;
    const QByteArray woff = encode(font, &status);
    EXPECT_FALSE(woff.isEmpty());
    EXPECT_TRUE(status & kVTLWOFFWarnUnknownVersion);
    // The version is passed through unchanged although the encoder doesn't know it.
    EXPECT_EQ(woff.mid(4, 4), QByteArray("ttcf"));
}

TEST(VTLWOFF, ConvertResultCodes)
{
    const QByteArray font = readFile(kDejaVuSans);
    const auto* p = reinterpret_cast<const uint8_t*>(font.constData());
    EXPECT_EQ(VTLc_convertFontData(nullptr, 10, "/tmp/x.woff"), -1);
    EXPECT_EQ(VTLc_convertFontData(p, 8, "/tmp/x.woff"), -2);
    EXPECT_EQ(VTLc_convertFontData(p, -4, "/tmp/x.woff"), -2);
    // From here the font is valid, so the encoding succeeds and the output file is what fails:
    // first it can't be created, then /dev/full opens but refuses every write.
    EXPECT_EQ(VTLc_convertFontData(p, font.size(), "/nonexistent-folder/x.woff"), -5);
    EXPECT_EQ(VTLc_convertFontData(p, font.size(), "/dev/full"), -6);
}

// Found by fuzzing: with both "head" and "bhed", the decoder fixed one table and the encoder
// checked the other, so the repair never ended (stack overflow).
TEST(VTLWOFF, FontWithHeadAndBhedIsRepairedOnce)
{
    // 156 bytes: the "bhed" data stored after the "head" data, both checksums wrong.
    QByteArray font = rawFont({{"bhed", headTable()}, {"head", headTable()}});
    // The records start at 12 ("bhed") and 28 ("head"), with the checksum 4 bytes into each.
    VTLSfnt::writeU32(bytes(font) + 12 + 4, 1);
    VTLSfnt::writeU32(bytes(font) + 28 + 4, 2);
    QByteArray swapped = font;  // store "head" first, "bhed" second, directory still sorted
    // The data starts at 12 + 2 * 16 = 44 and each padded table takes 56 bytes, so the second is
    // at 100. Both tables have the same bytes, so exchanging the offsets is enough and no data has
    // to move.
    VTLSfnt::writeU32(bytes(swapped) + 12 + 8, 100);
    VTLSfnt::writeU32(bytes(swapped) + 28 + 8, 44);
    for (const QByteArray& sfnt : {font, swapped}) {
        ASSERT_EQ(sfnt.size(), 156);
        uint32_t status = 0;
        const QByteArray woff = encode(sfnt, &status);
        ASSERT_FALSE(woff.isEmpty()) << std::hex << status;
        EXPECT_TRUE(status & kVTLWOFFWarnChecksumMismatch);
        const QByteArray decoded = decode(woff);
        ASSERT_EQ(decoded.size(), 156);
        // The adjustment went into "head", the table both sides call the head.
        EXPECT_EQ(tablesOf(decoded)["bhed"], headTable());
        // The two tables went in alike, so a difference can only come from the adjustment written
        // into "head".
        EXPECT_NE(tablesOf(decoded)["head"], headTable());
    }
}
