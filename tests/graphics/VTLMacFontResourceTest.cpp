/*
 * Builds classic Mac resource forks in memory, has FindResourceFile unpack them from disk and
 * checks which font files come out, under which names. resourceFork lays out a well-formed fork
 * from a list of resources, and extract writes it to a folder, runs the unpacker and returns the
 * sorted names of the output files. Tests of malformed input start from a well-formed fork and
 * overwrite single fields, so they depend on the exact offsets that resourceFork uses.
 */
#include "graphics/VTLMacFontResource.h"

#include "VTLFontTestSupport.h"
#include "common/VTLTestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VTLFontTest;

namespace {

// The type must be four bytes long, and a name at most 255, because its length is stored in a
// single byte.
struct Resource
{
    QByteArray type;
    QByteArray name;  // empty: unnamed
    QByteArray data;
};

// A resource fork in the form suitcases keep in their data fork (map header all zeros unless
// `mapCopiesHeader`).
QByteArray resourceFork(const QList<Resource>& resources, bool mapCopiesHeader = false)
{
    QByteArray data, names;
    QList<QByteArray> types;
    for (const Resource& r : resources) {
        if (!types.contains(r.type))
            types.append(r.type);
    }
    // The type list is a count stored as one less than the number, then eight bytes per type: tag,
    // resource count less one, and the offset of its references.
    QByteArray typeList(2 + 8 * types.size(), '\0');
    VTLSfnt::writeU16(bytes(typeList), uint16_t(types.size() - 1));
    QByteArray refs;
    for (int t = 0; t < types.size(); ++t) {
        int count = 0;
        // Reference offsets count from the start of the type list, and the references follow it
        // directly. With a single type the first one lies at 2 + 8 = 10.
        const int refStart = typeList.size() + refs.size();
        for (const Resource& r : resources) {
            if (r.type != types[t])
                continue;
            QByteArray ref(12, '\0');
            VTLSfnt::writeU16(bytes(ref), uint16_t(128 + count));
            // 0xFFFF marks a resource without a name; otherwise the field is an offset into the
            // name list. It has to be taken before the name is appended, and the data offset below
            // likewise before its data.
            VTLSfnt::writeU16(bytes(ref) + 2, r.name.isEmpty() ? 0xFFFF : uint16_t(names.size()));
            VTLSfnt::writeU32(bytes(ref) + 4, uint32_t(data.size()));
            if (!r.name.isEmpty())
                names.append(char(r.name.size())).append(r.name);
            QByteArray length(4, '\0');
            // In the data area each resource is preceded by its length in four bytes.
            VTLSfnt::writeU32(bytes(length), uint32_t(r.data.size()));
            data.append(length).append(r.data);
            refs.append(ref);
            ++count;
        }
        uint8_t* entry = bytes(typeList) + 2 + 8 * t;
        std::memcpy(entry, types[t].constData(), 4);
        VTLSfnt::writeU16(entry + 4, uint16_t(count - 1));
        VTLSfnt::writeU16(entry + 6, uint16_t(refStart));
    }
    QByteArray map(28, '\0');
    // Bytes 24 and 26 of the 28-byte map header hold the offsets of the type list and the name
    // list, both counted from the start of the map.
    VTLSfnt::writeU16(bytes(map) + 24, 28);
    VTLSfnt::writeU16(bytes(map) + 26, uint16_t(28 + typeList.size() + refs.size()));
    map.append(typeList).append(refs).append(names);
    QByteArray header(16, '\0');
    VTLSfnt::writeU32(bytes(header), 256);
    VTLSfnt::writeU32(bytes(header) + 4, uint32_t(256 + data.size()));
    VTLSfnt::writeU32(bytes(header) + 8, uint32_t(data.size()));
    VTLSfnt::writeU32(bytes(header) + 12, uint32_t(map.size()));
    if (mapCopiesHeader)
        map.replace(0, 16, header);
    // The 16-byte header and 240 zero bytes make up the 256 announced above as the data offset.
    return header + QByteArray(240, '\0') + data + map;
}

// A font whose "name" table holds one record (platform, encoding, language, nameID, string).
QByteArray fontNamed(uint16_t platform, uint16_t encoding, uint16_t language, uint16_t nameID, const QByteArray& string,
                     uint32_t version = VTLSfnt::kVersionTrueType)
{
    return rawFont({{"head", headTable()}, {"name", nameTableWithRecord(platform, encoding, language, nameID, string)}},
                   version);
}

// Returns the names in `out` in alphabetical order, whatever order the resources had. The
// unpacker's own return value is passed on when `result` is given.
QStringList extract(const QByteArray& fork, const QString& folder, int* result = nullptr)
{
    const QString path = folder + "/Suitcase.dfont";
    VTLTest::writeFile(path, fork);
    QDir().mkpath(folder + "/out");
    const int r = FindResourceFile(path.toUtf8().constData(), (folder + "/out").toUtf8().constData());
    if (result)
        *result = r;
    return QDir(folder + "/out").entryList(QDir::Files, QDir::Name);
}

} // namespace

// File names come from the full name (nameID 4) with spaces and slashes dropped: "Foo/Italic"
// becomes FooItalic. The version tag picks `.otf` or `.ttf`, the FOND resource yields no file, and
// the font bytes are written unchanged.
TEST(VTLMacFontResource, SuitcaseFacesAreNamedAfterTheirFullNames)
{
    QTemporaryDir dir;
    int result = 0;
    const QStringList files = extract(resourceFork({{"FOND", "Foo", QByteArray(10, 'f')},
                                                     {"sfnt", "Foo", fontNamed(1, 0, 0, 4, "Foo Bold")},
                                                     {"sfnt", "", fontNamed(3, 1, 0x409, 4, QByteArray("\0F\0o\0o\0/\0I\0t\0a\0l\0i\0c", 20))},
                                                     {"sfnt", "Cff", fontNamed(1, 0, 0, 4, "Cff Face", VTLSfnt::kVersionOTTO)}}),
                                      dir.path(), &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(files, (QStringList{"CffFace.otf", "FooBold.ttf", "FooItalic.ttf"}));
    EXPECT_EQ(readFile(dir.filePath("out/FooBold.ttf")), fontNamed(1, 0, 0, 4, "Foo Bold"));
}

// A name record in language 0x407 is not used, so the resource name "Times" steps in. Data that is
// no font and has no resource name is still written, under a numbered Untitled name.
TEST(VTLMacFontResource, FallbackNamesAndReplacedDuplicates)
{
    QTemporaryDir dir;
    const QByteArray same = fontNamed(1, 0, 0, 4, "Same Name");
    const QStringList files = extract(resourceFork({{"sfnt", "Times", fontNamed(3, 1, 0x407, 4, QByteArray("\0T\0i", 4))},
                                                     {"sfnt", "", QByteArray("not a font at all")},
                                                     {"sfnt", "A", same},
                                                     {"sfnt", "B", same + QByteArray(4, '\0')}},
                                                    true),
                                      dir.path());
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(files[0], "SameName.ttf");
    EXPECT_EQ(files[1], "Times.ttf");
    EXPECT_TRUE(QRegExp("Untitled-\\d+\\.ttf").exactMatch(files[2])) << files[2].toStdString();
    EXPECT_EQ(readFile(dir.filePath("out/SameName.ttf")).size(), same.size() + 4);  // the later one
}

// Return values differ by cause: a readable fork without fonts gives 1, while a bad map, a plain
// font file or a path that does not exist gives 0.
TEST(VTLMacFontResource, ForksWithoutFontsOrWithBadMapsWriteNothing)
{
    QTemporaryDir dir;
    int result = -1;
    EXPECT_TRUE(extract(resourceFork({{"NFNT", "Foo", QByteArray(10, 'n')}, {"FOND", "Foo", QByteArray(10, 'f')}}),
                        dir.filePath("a"), &result)
                    .isEmpty());
    EXPECT_EQ(result, 1);

    QByteArray bad = resourceFork({{"sfnt", "Foo", fontNamed(1, 0, 0, 4, "Foo")}});
    // Moves the map offset four bytes on, so that map offset plus map length passes the end of the
    // fork.
    VTLSfnt::writeU32(bytes(bad) + 4, VTLSfnt::readU32(reinterpret_cast<const uint8_t*>(bad.constData()) + 4) + 4);
    EXPECT_TRUE(extract(bad, dir.filePath("b"), &result).isEmpty());
    EXPECT_EQ(result, 0);

    EXPECT_TRUE(extract(readFile(kDejaVuSans), dir.filePath("c"), &result).isEmpty());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(FindResourceFile("/nonexistent/font.dfont", "/tmp"), 0);
}

TEST(VTLMacFontResource, TruncatedResourceYieldsShorterFile)
{
    QTemporaryDir dir;
    QByteArray fork = resourceFork({{"sfnt", "Cut", QByteArray(100, 'x')}});
    // Announce more data than the fork holds.
    VTLSfnt::writeU32(bytes(fork) + 256, 5000);
    EXPECT_EQ(extract(fork, dir.path()), QStringList{"Cut.ttf"});
    EXPECT_LT(readFile(dir.filePath("out/Cut.ttf")).size(), 5000);
}

// Found by fuzzing: every "sfnt" type entry may name the same references, so a 6 KB suitcase
// wrote tens of thousands of files.
TEST(VTLMacFontResource, EachResourceIsWrittenOnceAndFacesAreBounded)
{
    QTemporaryDir dir;
    QByteArray fork = resourceFork({{"sfnt", "", QByteArray("not a font")}});
    // Repeat the one type entry 2000 times, each naming the same reference list.
    const auto* p = reinterpret_cast<const uint8_t*>(fork.constData());
    // The pieces are cut out by their known places: the type entry follows the 2-byte count, and
    // the reference follows that single 8-byte entry.
    const uint32_t mapOffset = VTLSfnt::readU32(p + 4);
    const QByteArray entry = fork.mid(int(mapOffset) + 28 + 2, 8);
    const QByteArray ref = fork.mid(int(mapOffset) + 28 + 10, 12);
    const int copies = 2000;
    QByteArray typeList(2, '\0');
    VTLSfnt::writeU16(bytes(typeList), copies - 1);
    for (int i = 0; i < copies; ++i) {
        QByteArray e = entry;
        // The references now stand behind 2000 entries, at 2 + 8 * 2000 = 16002, which still fits
        // the 16-bit field.
        VTLSfnt::writeU16(bytes(e) + 6, uint16_t(2 + 8 * copies));
        typeList += e;
    }
    QByteArray map = fork.mid(int(mapOffset), 28) + typeList + ref;
    // The one resource is unnamed, so the name list may be empty and begin at the end of the map.
    VTLSfnt::writeU16(bytes(map) + 26, uint16_t(map.size()));
    QByteArray repeated = fork.left(int(mapOffset)) + map;
    // The map has grown, so its length in the fork header must follow.
    VTLSfnt::writeU32(bytes(repeated) + 12, uint32_t(map.size()));
    EXPECT_EQ(extract(repeated, dir.filePath("a")).size(), 1);

    // 300 different unnamed resources, so neither repeated data nor equal names can lower the
    // count; 256 is the limit itself.
    QList<Resource> many;
    for (int i = 0; i < 300; ++i)
        many.append({"sfnt", "", QByteArray("face ") + QByteArray::number(i)});
    EXPECT_EQ(extract(resourceFork(many), dir.filePath("b")).size(), 256);
}
