/*
 * Converts fonts to WOFF and compares outlines rather than whole files: a finished target is
 * decoded again and its "glyf" table must equal that of the source font. The inputs are plain
 * fonts, a collection and a suitcase assembled in memory, a font with a shuffled table directory,
 * and files that cannot be encoded. A success returns the target URL, while a file the encoder
 * refuses yields an empty URL and an error code. The tests need the DejaVu and Liberation fonts
 * installed, and one of them changes TMPDIR for the whole process while it converts.
 */
#include "graphics/VTLFontWoffer.h"
#include "graphics/VTLWOFF.h"
#include "foundation/VTLFileSys.h"

#include "VTLFontTestSupport.h"
#include "common/VTLTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentMap>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace VTLFontTest;

namespace {

// The "glyf" table of the sfnt a WOFF file holds (decoded with the encoder's own decoder).
QByteArray glyfOfWoff(const QString& path)
{
    const QByteArray woff = readFile(path);
    uint32_t status = 0, length = 0;
    uint8_t* sfnt = woffDecode(reinterpret_cast<const uint8_t*>(woff.constData()), uint32_t(woff.size()), &length, &status);
    // A file that does not decode gives an empty array, which cannot equal the outlines of the
    // TrueType fonts compared here, so the caller's expectation fails without a check of its own.
    if (!sfnt)
        return {};
    // QByteArray copies the decoder's buffer, so the buffer can be freed before the tables are
    // read.
    const QByteArray font(reinterpret_cast<const char*>(sfnt), int(length));
    std::free(sfnt);
    for (const VTLSfnt::Table& t : VTLSfnt::readFaces(font).value(0).tables) {
        if (t.tag == VTLSfnt::tag("glyf"))
            return t.data;
    }
    return {};
}

QByteArray glyfOf(const QString& fontPath)
{
    for (const VTLSfnt::Table& t : VTLSfnt::readFaces(readFile(fontPath)).value(0).tables) {
        if (t.tag == VTLSfnt::tag("glyf"))
            return t.data;
    }
    return {};
}

// A suitcase ("dfont"): a resource map in the data fork with one named "sfnt" resource per font.
QByteArray suitcaseOf(const QList<QByteArray>& fonts)
{
    // The resource data, the reference entries and the names grow side by side; each entry records
    // where its name and data start.
    QByteArray data, refs, names;
    for (int i = 0; i < fonts.size(); ++i) {
        QByteArray ref(12, '\0');
        VTLSfnt::writeU16(bytes(ref), uint16_t(128 + i));
        // Both offsets are taken before the name and the data are appended. "Face0" takes 6 bytes
        // with its length byte, so the second name starts at 6.
        VTLSfnt::writeU16(bytes(ref) + 2, uint16_t(names.size()));
        // These four bytes hold an attribute byte and a 24-bit offset, so the attributes stay 0
        // only while the data is smaller than 16 MB.
        VTLSfnt::writeU32(bytes(ref) + 4, uint32_t(data.size()));
        refs.append(ref);
        // The resource names differ from the PostScript names the tests ask for, so a search by
        // resource name would find nothing.
        const QByteArray name = "Face" + QByteArray::number(i);
        names.append(char(name.size())).append(name);
        QByteArray length(4, '\0');
        VTLSfnt::writeU32(bytes(length), uint32_t(fonts[i].size()));
        data.append(length).append(fonts[i]);
    }
    // 28 bytes of map header, then a type list of 10 bytes: a 2-byte count and one 8-byte type
    // entry. The references therefore start at 38 and the names right behind them.
    QByteArray map(28 + 10, '\0');
    VTLSfnt::writeU16(bytes(map) + 24, 28);
    VTLSfnt::writeU16(bytes(map) + 26, uint16_t(38 + refs.size()));
    std::memcpy(map.data() + 30, "sfnt", 4);
    // Counts are stored less one, so the list of fonts must not be empty. The type count at 28
    // stays 0, which means one type.
    VTLSfnt::writeU16(bytes(map) + 34, uint16_t(fonts.size() - 1));
    // Counted from the type list at 28, not from the start of the map: 28 + 10 = 38.
    VTLSfnt::writeU16(bytes(map) + 36, 10);
    map.append(refs).append(names);
    QByteArray header(16, '\0');
    VTLSfnt::writeU32(bytes(header), 16);
    VTLSfnt::writeU32(bytes(header) + 4, uint32_t(16 + data.size()));
    VTLSfnt::writeU32(bytes(header) + 8, uint32_t(data.size()));
    VTLSfnt::writeU32(bytes(header) + 12, uint32_t(map.size()));
    return header + data + map;
}

} // namespace

TEST(VTLFontWoffer, PlainFontAndFontObject)
{
    QTemporaryDir dir;
    const QUrl target = QUrl::fromLocalFile(dir.filePath("a.woff"));
    // The target already exists, so the conversion has to replace a file and not just create one.
    VTLTest::writeFile(target.toLocalFile(), "old contents");
    VTLError error;
    EXPECT_EQ(VTLFontWoffer().fontWoffFromFontFile(QUrl::fromLocalFile(kDejaVuSans), target, "DejaVuSans", &error), target);
    EXPECT_TRUE(error.isNull());
    EXPECT_EQ(glyfOfWoff(target.toLocalFile()), glyfOf(kDejaVuSans));

    const QUrl second = QUrl::fromLocalFile(dir.filePath("b.woff"));
    EXPECT_EQ(VTLFontWoffer().fontWoffFromFont(VTLFont::fontWithName("LiberationSans-Bold", 12), second), second);
    EXPECT_EQ(glyfOfWoff(second.toLocalFile()), glyfOf("/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"));

    // A font without a file gives nothing and leaves the error alone.
    EXPECT_TRUE(VTLFontWoffer().fontWoffFromFont(VTLFont(), second, &error).isEmpty());
    EXPECT_TRUE(error.isNull());
}

TEST(VTLFontWoffer, CollectionFacesAreFoundByPostScriptName)
{
    QTemporaryDir dir;
    // The bold face asked for is the second of three, so taking the first or the last face would
    // show in the outlines.
    const QByteArray ttc = collectionOf({readFile(kDejaVuSans), readFile(kDejaVuSansBold), readFile(kDejaVuSerif)});
    for (const QString name : {"Faces.ttc", "FACES.TTC"}) {
        SCOPED_TRACE(name.toStdString());
        VTLTest::writeFile(dir.filePath(name), ttc);
        const QUrl target = QUrl::fromLocalFile(dir.filePath(name + ".woff"));
        EXPECT_EQ(VTLFontWoffer().fontWoffFromFontFile(QUrl::fromLocalFile(dir.filePath(name)), target, "DejaVuSans-Bold"),
                  target);
        EXPECT_EQ(glyfOfWoff(target.toLocalFile()), glyfOf(kDejaVuSansBold));
    }
    // Without a matching face the collection itself is encoded, which the encoder rejects.
    VTLError error;
    const QUrl target = QUrl::fromLocalFile(dir.filePath("none.woff"));
    EXPECT_TRUE(VTLFontWoffer().fontWoffFromFontFile(QUrl::fromLocalFile(dir.filePath("Faces.ttc")), target, {}, &error).isEmpty());
    EXPECT_EQ(error.code(), kVTLErrorFontConversionUnsupportedFileTypeErrorCode);
    EXPECT_EQ(error.domain(), kVTLErrorDomain);
}

TEST(VTLFontWoffer, SuitcasesAndOverlappingExtractions)
{
    QTemporaryDir dir;
    const QList<QString> sources = {kDejaVuSans, kDejaVuSerif, kDejaVuSansBold, kLiberationSans};
    QList<QByteArray> fonts;
    for (const QString& s : sources)
        fonts.append(readFile(s));
    const QString suitcase = dir.filePath("Suitcase.DFONT");
    ASSERT_TRUE(VTLTest::writeFile(suitcase, suitcaseOf(fonts)));
    const QStringList names = {"DejaVuSans", "DejaVuSerif", "DejaVuSans-Bold", "LiberationSans"};

    // Conversions of several faces of the same suitcase at once: each extraction works in a
    // folder of its own, so every call gets its own face.
    QList<int> jobs;
    // Eight jobs over four faces extract each face twice; job 6, for example, asks for names[2]
    // and is compared with sources[2].
    for (int i = 0; i < 8; ++i)
        jobs.append(i);
    // The call returns only when all jobs are done, so the lambda may capture locals by reference
    // and the files are complete when they are read below.
    QtConcurrent::blockingMap(jobs, [&](int i) {
        const QUrl target = QUrl::fromLocalFile(dir.filePath(QStringLiteral("%1.woff").arg(i)));
        VTLFontWoffer().fontWoffFromFontFile(QUrl::fromLocalFile(suitcase), target, names[i % 4]);
    });
    for (int i : jobs)
        EXPECT_EQ(glyfOfWoff(dir.filePath(QStringLiteral("%1.woff").arg(i))), glyfOf(sources[i % 4])) << i;
}

TEST(VTLFontWoffer, RetryWithRepairedDirectoryAndFailures)
{
    QTemporaryDir dir;
    // A directory out of tag order: the encoder rejects it until the repaired copy sorts it.
    QByteArray unsorted = readFile(kDejaVuSerif);
    // The table records of 16 bytes follow the 12-byte header. Swapping the first two leaves their
    // offsets valid, so only the order is wrong.
    const QByteArray first = unsorted.mid(12, 16);
    unsorted.replace(12, 16, unsorted.mid(28, 16));
    unsorted.replace(28, 16, first);
    VTLTest::writeFile(dir.filePath("Unsorted.ttf"), unsorted);
    const QUrl target = QUrl::fromLocalFile(dir.filePath("unsorted.woff"));
    // A private temporary folder for the call: other programs use the shared one at the same time.
    QTemporaryDir privateTemporary;
    const QByteArray previousTemporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", privateTemporary.path().toUtf8());
    ASSERT_EQ(VTLTemporaryDirectory(), privateTemporary.path());
    EXPECT_EQ(VTLFontWoffer().fontWoffFromFontFile(QUrl::fromLocalFile(dir.filePath("Unsorted.ttf")), target, "DejaVuSerif"),
              target);
    // Listed before TMPDIR is restored, hidden files included, to show that the repaired copy was
    // removed.
    const QStringList temporaryLeft = QDir(privateTemporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // A null value means the variable was not set, so it is removed again instead of being set to
    // an empty string.
    if (previousTemporary.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previousTemporary);
    EXPECT_EQ(glyfOfWoff(target.toLocalFile()), glyfOf(kDejaVuSerif));
    EXPECT_TRUE(temporaryLeft.isEmpty()) << qPrintable(temporaryLeft.join(QLatin1Char(' ')));

    struct Case
    {
        const char* file;
        QByteArray contents;  // null: the file does not exist
        const char* name;
        const char* description;  // what the error names
        const char* extension;
    };
    const QList<Case> cases = {
        {"Missing.ttf", QByteArray(), "Missing-Regular", "Missing-Regular", "TTF"},
        {"Empty.otf", QByteArray(""), nullptr, "Empty.otf", "OTF"},
        {"Junk.dfont", QByteArray(400, 'j'), "Junk", "Junk", "DFONT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // QByteArray("") is empty but not null, so Empty.otf is written with no bytes while
        // Missing.ttf is never created.
        if (!c.contents.isNull())
            VTLTest::writeFile(dir.filePath(c.file), c.contents);
        const QString out = dir.filePath(QString(c.file) + ".woff");
        VTLError error;
        EXPECT_TRUE(VTLFontWoffer().fontWoffFromFontFile(QUrl::fromLocalFile(dir.filePath(c.file)), QUrl::fromLocalFile(out),
                                                          c.name ? QString(c.name) : QString(), &error)
                        .isEmpty());
        EXPECT_EQ(error.code(), kVTLErrorFontConversionUnsupportedFileTypeErrorCode);
        EXPECT_TRUE(error.localizedDescription().contains(c.description)) << error.localizedDescription().toStdString();
        EXPECT_TRUE(error.localizedFailureReason().contains(c.extension)) << error.localizedFailureReason().toStdString();
        // A failed conversion must not leave a partial target behind.
        EXPECT_FALSE(QFileInfo::exists(out));
    }
}
