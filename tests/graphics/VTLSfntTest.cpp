/*
 * Tests the in-place repair of TrueType and OpenType files and the unpacking of font collections.
 * Most fonts are put together from raw tables, so a test can choose the order, the lengths and the
 * damage; the repair functions then work on that same buffer, and the helpers below look up a
 * table by its tag again afterwards. The collection tests go through files for the unpacker and
 * call readFaces directly for limits on faces and table sizes.
 */
#include "graphics/VTLSfnt.h"

#include "VTLFontTestSupport.h"
#include "common/VTLTestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VTLFontTest;
using VTLSfnt::readS16;
using VTLSfnt::readU16;
using VTLSfnt::readU32;

namespace {

// Walks the directory, which starts at byte 12 with 16 bytes per table: tag, checksum, offset at
// +8, length at +12. The first match wins, and an absent table gives the same empty result as an
// empty one.
QByteArray tableOf(const QByteArray& font, const char* tag)
{
    const auto* p = reinterpret_cast<const uint8_t*>(font.constData());
    for (int i = 0; i < readU16(p + 4); ++i) {
        if (font.mid(12 + 16 * i, 4) == tag)
            return font.mid(int(readU32(p + 12 + 16 * i + 8)), int(readU32(p + 12 + 16 * i + 12)));
    }
    return {};
}

// Returns -1 for an absent table, so it must not be added to a pointer unless the font is known to
// have that table.
int tableOffset(const QByteArray& font, const char* tag)
{
    const auto* p = reinterpret_cast<const uint8_t*>(font.constData());
    for (int i = 0; i < readU16(p + 4); ++i) {
        if (font.mid(12 + 16 * i, 4) == tag)
            return int(readU32(p + 12 + 16 * i + 8));
    }
    return -1;
}

// Uses nameID 1, the family name.
QByteArray nameTable(uint16_t platform, uint16_t encoding, uint16_t language, const QByteArray& string)
{
    return nameTableWithRecord(platform, encoding, language, 1, string);
}

// The casts keep the two's complement bits, so a negative descender reads back correctly through
// readS16.
QByteArray hheaTable(int16_t ascender, int16_t descender, int16_t lineGap)
{
    QByteArray t(36, '\0');
    VTLSfnt::writeU16(bytes(t) + 4, uint16_t(ascender));
    VTLSfnt::writeU16(bytes(t) + 6, uint16_t(descender));
    VTLSfnt::writeU16(bytes(t) + 8, uint16_t(lineGap));
    return t;
}

// Big-endian, and right for ASCII text only, since the high byte is zero throughout.
QByteArray utf16(const char* s)
{
    QByteArray out;
    for (; *s; ++s)
        out.append('\0').append(*s);
    return out;
}

} // namespace

// Tags are compared as bytes, which puts "OS/2" before the lower-case ones. The entries move
// together with their offsets, so the data stays in place and lookups still find it.
TEST(VTLSfntRepair, TableOrderSortsByTagUpperCaseFirst)
{
    QByteArray font = rawFont({{"name", QByteArray(8, 'n')}, {"hhea", hheaTable(1, -1, 0)},
                               {"OS/2", QByteArray(78, 'o')}, {"head", headTable()}});
    const QByteArray before = font;
    VTLFontFixTableOrderForTTF_OTF_Font(bytes(font), size_t(font.size()));
    EXPECT_EQ(directoryTags(font), (QList<QByteArray>{"OS/2", "head", "hhea", "name"}));
    // 12 + 64 is the end of the header and four 16-byte directory entries.
    EXPECT_EQ(font.mid(12 + 64), before.mid(12 + 64));  // data untouched
    EXPECT_EQ(tableOf(font, "name"), QByteArray(8, 'n'));

    // Entries with equal tags must keep their order. If the two "post" entries changed places, a
    // lookup would find the data 'c' instead of 'a'.
    QByteArray repeated = rawFont({{"post", QByteArray(4, 'a')}, {"cmap", QByteArray(4, 'b')}, {"post", QByteArray(4, 'c')}});
    VTLFontFixTableOrderForTTF_OTF_Font(bytes(repeated), size_t(repeated.size()));
    EXPECT_EQ(directoryTags(repeated), (QList<QByteArray>{"cmap", "post", "post"}));
    EXPECT_EQ(tableOf(repeated, "post"), QByteArray(4, 'a'));  // the first entry of a tag wins
}

TEST(VTLSfntRepair, ChecksumsAreRecomputed)
{
    // 37 is no multiple of four, so the checksum has to deal with an incomplete last word.
    QByteArray font = rawFont({{"cmap", QByteArray(37, 'c')}, {"head", headTable()}});
    // The checksum field of the first entry lies at 12 + 4; a wrong value is planted there so that
    // a repair which leaves it alone is noticed.
    VTLSfnt::writeU32(bytes(font) + 12 + 4, 0xDEADBEEF);
    VTLFontFixChecksumsForTTF_OTF_Font(bytes(font), size_t(font.size()));
    const auto* p = reinterpret_cast<const uint8_t*>(font.constData());
    EXPECT_EQ(readU32(p + 12 + 4), VTLSfnt::checksumOfRange(p + readU32(p + 12 + 8), 37));
    const uint32_t adjustment = readU32(p + tableOffset(font, "head") + 8);
    // Rebuilds the state in which the adjustment is computed: the field itself zero and the head
    // entry holding the sum without it. Both must be put back before summing the whole file, or
    // the result would not match.
    QByteArray zeroed = font;
    VTLSfnt::writeU32(bytes(zeroed) + tableOffset(font, "head") + 8, 0);
    const uint32_t headSum = VTLSfnt::checksumOfRange(bytes(zeroed) + tableOffset(font, "head"), 54);
    EXPECT_EQ(readU32(p + 28 + 4), headSum + adjustment);  // the head entry includes the adjustment
    VTLSfnt::writeU32(bytes(zeroed) + 28 + 4, headSum);
    EXPECT_EQ(adjustment, VTLSfnt::kChecksumMagic - VTLSfnt::checksumOfRange(bytes(zeroed), size_t(zeroed.size())));
}

// A Mac Roman family beginning with Helvetica or Courier gets its ascender raised from 1577 to
// 1884, while the UTF-16 "Times" keeps 1577. The hhea values are copied to OS/2 in both cases, as
// far as that table is long enough.
TEST(VTLSfntRepair, ClassicFamilyAscenderIsRaisedAndCopiedToOS2)
{
    struct Case
    {
        const char* name;
        QByteArray nameTable;
        int os2Length;
        int16_t ascender;  // expected
        bool typoDescender, winMetrics;
    };
    // The length of OS/2 decides what can be written: the ascender and descender occupy bytes 68
    // to 71, so 72 bytes hold just these two, 78 hold the line gap and the Windows metrics as
    // well, and 68 hold none.
    const QList<Case> cases = {
        {"mac roman Helvetica", nameTable(1, 0, 0, "Helvetica Neue"), 78, 1884, true, true},
        {"utf-16 Times is not classic", nameTable(3, 1, 0x409, utf16("Times")), 78, 1577, true, true},
        {"os2 of 72 bytes", nameTable(1, 0, 0, "Courier"), 72, 1884, true, false},
        {"os2 too short", nameTable(1, 0, 0, "Helvetica"), 68, 1884, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // OS/2 is filled with 0x7f so that bytes the repair has not touched can be recognised.
        QByteArray font = rawFont({{"OS/2", QByteArray(c.os2Length, '\x7f')}, {"head", headTable()},
                                   {"hhea", hheaTable(1577, -471, -20)}, {"name", c.nameTable}});
        VTLFontFixVerticalMetricsForTTF_OTF_Font(bytes(font), size_t(font.size()));
        const auto* hhea = reinterpret_cast<const uint8_t*>(font.constData()) + tableOffset(font, "hhea");
        const auto* os2 = reinterpret_cast<const uint8_t*>(font.constData()) + tableOffset(font, "OS/2");
        EXPECT_EQ(readS16(hhea + 4), c.ascender);
        if (c.os2Length < 70) {
            EXPECT_EQ(tableOf(font, "OS/2"), QByteArray(c.os2Length, '\x7f'));
            continue;
        }
        EXPECT_EQ(readS16(os2 + 68), c.ascender);
        EXPECT_EQ(readS16(os2 + 70), -471);
        if (c.winMetrics) {
            // Signs change on the way: the line gap of -20 arrives as 20, and the descender of
            // -471 becomes the unsigned Windows value 471.
            EXPECT_EQ(readS16(os2 + 72), 20);
            EXPECT_EQ(readU16(os2 + 74), uint16_t(c.ascender));
            EXPECT_EQ(readU16(os2 + 76), 471);
        } else {
            EXPECT_EQ(tableOf(font, "head"), headTable());  // nothing written past the table
        }
    }
}

TEST(VTLSfntRepair, GaspRangesGetGridFitAndSmoothing)
{
    // Two ranges, each an upper pixel size and its flags. The sizes 8 and 0xFFFF must survive,
    // while the flags 0x000F and 0x0002 both become 3, the two lowest bits for grid-fitting and
    // grey smoothing.
    QByteArray gasp(12, '\0');
    VTLSfnt::writeU16(bytes(gasp) + 2, 2);
    VTLSfnt::writeU16(bytes(gasp) + 4, 8);
    VTLSfnt::writeU16(bytes(gasp) + 6, 0x000F);
    VTLSfnt::writeU16(bytes(gasp) + 8, 0xFFFF);
    VTLSfnt::writeU16(bytes(gasp) + 10, 0x0002);
    QByteArray font = rawFont({{"gasp", gasp}, {"head", headTable()}});
    VTLFontFixOverzealousGaspTable(bytes(font), size_t(font.size()));
    const QByteArray fixed = tableOf(font, "gasp");
    const auto* g = reinterpret_cast<const uint8_t*>(fixed.constData());
    EXPECT_EQ(readU16(g + 4), 8);
    EXPECT_EQ(readU16(g + 6), 3);
    EXPECT_EQ(readU16(g + 8), 0xFFFF);
    EXPECT_EQ(readU16(g + 10), 3);
}

// The first font carries the version tag `true`, which the repairs do not accept, although its
// unsorted directory would give them work. The second has an accepted tag but ends after the
// 12-byte header, while still announcing four tables.
TEST(VTLSfntRepair, UnacceptedFontsAreLeftAlone)
{
    QByteArray trueFont = rawFont({{"name", nameTable(1, 0, 0, "Times")}, {"hhea", hheaTable(1000, -200, 0)},
                                   {"OS/2", QByteArray(78, '\0')}, {"head", headTable()}},
                                  VTLSfnt::kVersionTrue);
    QByteArray tiny = trueFont.left(12);
    VTLSfnt::writeU32(bytes(tiny), VTLSfnt::kVersionTrueType);
    QByteArray damaged = rawFont({{"name", QByteArray(8, 'n')}, {"head", headTable()}});
    // 5000 entries would need 12 + 16 * 5000 = 80012 bytes. For this font and the null pointer the
    // test asks that the calls return.
    VTLSfnt::writeU16(bytes(damaged) + 4, 5000);  // more entries than the buffer holds
    for (QByteArray* font : {&trueFont, &tiny}) {
        const QByteArray before = *font;
        VTLFontFixTableOrderForTTF_OTF_Font(bytes(*font), size_t(font->size()));
        VTLFontFixChecksumsForTTF_OTF_Font(bytes(*font), size_t(font->size()));
        VTLFontFixVerticalMetricsForTTF_OTF_Font(bytes(*font), size_t(font->size()));
        VTLFontFixOverzealousGaspTable(bytes(*font), size_t(font->size()));
        EXPECT_EQ(*font, before);
    }
    // A directory reaching past the buffer is repaired only where it lies inside.
    VTLFontFixTableOrderForTTF_OTF_Font(bytes(damaged), size_t(damaged.size()));
    VTLFontFixChecksumsForTTF_OTF_Font(bytes(damaged), size_t(damaged.size()));
    VTLFontFixVerticalMetricsForTTF_OTF_Font(bytes(damaged), size_t(damaged.size()));
    VTLFontFixOverzealousGaspTable(bytes(damaged), size_t(damaged.size()));
    VTLFontFixTableOrderForTTF_OTF_Font(nullptr, 100);
}

TEST(VTLSfntCollection, ThreeFacesYieldThreeSortedFiles)
{
    QByteArray first = readFile(kDejaVuSans);
    // Unsort the first face's directory: the unpacked file must come out sorted.
    QByteArray e0 = first.mid(12, 16);
    first.replace(12, 16, first.mid(28, 16));
    first.replace(28, 16, e0);
    const QList<QByteArray> fonts = {first, readFile(kDejaVuSansBold), readFile(kDejaVuSerif)};
    QTemporaryDir dir;
    const QString ttc = dir.filePath("Faces.ttc");
    ASSERT_TRUE(VTLTest::writeFile(ttc, collectionOf(fonts)));
    QDir out(dir.filePath("out"));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    ASSERT_TRUE(VTLFontUnpackTTCCollectionFromURLToTargetURL(QUrl::fromLocalFile(ttc), QUrl::fromLocalFile(out.path())));
    EXPECT_EQ(out.entryList(QDir::Files, QDir::Name), (QStringList{"0.ttf", "1.ttf", "2.ttf"}));
    // Files are numbered by the position of the face in the collection. Tables are compared by
    // tag, so the changed directory order does not matter.
    for (int i = 0; i < 3; ++i) {
        const QByteArray face = readFile(out.filePath(QString("%1.ttf").arg(i)));
        QList<QByteArray> tags = directoryTags(face);
        QList<QByteArray> sorted = tags;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(tags, sorted);
        EXPECT_EQ(tableOf(face, "glyf"), tableOf(fonts[i], "glyf"));
        EXPECT_EQ(tableOf(face, "name"), tableOf(fonts[i], "name"));
    }
}

// The extension is chosen per face from its own version tag, so one collection can yield both
// kinds. Junk data and a file that does not exist both return false.
TEST(VTLSfntCollection, CffFacesAreOtfAndNonFontsFail)
{
    const QByteArray cff = rawFont({{"CFF ", QByteArray(20, 'c')}, {"head", headTable()}}, VTLSfnt::kVersionOTTO);
    QTemporaryDir dir;
    ASSERT_TRUE(VTLTest::writeFile(dir.filePath("c.ttc"), collectionOf({cff, readFile(kDejaVuSans)})));
    ASSERT_TRUE(VTLTest::writeFile(dir.filePath("junk.ttc"), QByteArray(300, 'j')));
    QDir out(dir.filePath("out"));
    QDir().mkpath(out.path());
    const QUrl outUrl = QUrl::fromLocalFile(out.path());
    EXPECT_TRUE(VTLFontUnpackTTCCollectionFromURLToTargetURL(QUrl::fromLocalFile(dir.filePath("c.ttc")), outUrl));
    EXPECT_EQ(out.entryList(QDir::Files, QDir::Name), (QStringList{"0.otf", "1.ttf"}));
    EXPECT_FALSE(VTLFontUnpackTTCCollectionFromURLToTargetURL(QUrl::fromLocalFile(dir.filePath("junk.ttc")), outUrl));
    EXPECT_FALSE(VTLFontUnpackTTCCollectionFromURLToTargetURL(QUrl::fromLocalFile(dir.filePath("none.ttc")), outUrl));
}

// Found by fuzzing: faces sharing one directory, or a directory naming the whole file again and
// again, made the reader copy every table of every face (hundreds of megabytes).
TEST(VTLSfntCollection, SharedAndRepeatedTablesAreBoundedByTheFile)
{
    const int faces = 100, tables = 100;
    QByteArray ttc(64 * 1024, '\0');
    VTLSfnt::writeU32(bytes(ttc), VTLSfnt::kVersionCollection);
    VTLSfnt::writeU32(bytes(ttc) + 4, 0x00010000);
    VTLSfnt::writeU32(bytes(ttc) + 8, faces);
    // The directory follows the 100 face offsets, at 12 + 400 = 412, and all faces point to it at
    // first.
    const uint32_t directory = 12 + 4 * faces;
    for (int f = 0; f < faces; ++f)
        VTLSfnt::writeU32(bytes(ttc) + 12 + 4 * f, directory);
    VTLSfnt::writeU32(bytes(ttc) + directory, VTLSfnt::kVersionTrueType);
    VTLSfnt::writeU16(bytes(ttc) + directory + 4, tables);
    for (int t = 0; t < tables; ++t) {
        uint8_t* e = bytes(ttc) + directory + 12 + 16 * t;
        // Counting up from one tag gives 100 different tags. The offset field stays zero, so each
        // table starts at the beginning of the file.
        VTLSfnt::writeU32(e, 0x41414141u + uint32_t(t));
        VTLSfnt::writeU32(e + 12, uint32_t(ttc.size()));  // every table is the whole file
    }
    // Together the tables would claim 100 times the 64 KB of the file, so no face is returned.
    EXPECT_TRUE(VTLSfnt::readFaces(ttc).isEmpty());

    // The same directory with tables that fit: the hundred faces are one face. A second directory
    // naming the same tables is a second face whose tables are shared with the first.
    for (int t = 0; t < tables; ++t)
        VTLSfnt::writeU32(bytes(ttc) + directory + 12 + 16 * t + 12, 64);
    // At 32768 the copy lies well clear of the first directory, which ends at 412 + 12 + 1600 =
    // 2024. The tables now claim 6400 bytes in total, less than the file holds.
    const uint32_t second = 32 * 1024;
    ttc.replace(int(second), 12 + 16 * tables, ttc.mid(int(directory), 12 + 16 * tables));
    VTLSfnt::writeU32(bytes(ttc) + 12 + 4 * 99, second);
    const QList<VTLSfnt::Face> read = VTLSfnt::readFaces(ttc);
    ASSERT_EQ(read.size(), 2);
    ASSERT_EQ(read[0].tables.size(), tables);
    EXPECT_EQ(read[0].tables[7].data, ttc.left(64));
    // Equal pointers, not just equal bytes, show that the second face shares the buffer of the
    // first instead of holding a copy.
    EXPECT_EQ(read[0].tables[7].data.constData(), read[1].tables[7].data.constData());

    // Beyond 256 distinct faces a collection is refused.
    const QByteArray small = rawFont({{"head", headTable()}});
    // These fonts have equal content but count as separate faces. One face over the limit empties
    // the whole result; the list is not cut down to 256.
    EXPECT_EQ(VTLSfnt::readFaces(collectionOf(QList<QByteArray>::fromVector(QVector<QByteArray>(256, small)))).size(), 256);
    EXPECT_TRUE(VTLSfnt::readFaces(collectionOf(QList<QByteArray>::fromVector(QVector<QByteArray>(257, small)))).isEmpty());
}
