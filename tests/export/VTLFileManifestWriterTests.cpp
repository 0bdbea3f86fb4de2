/*
 * Checks the manifests made from an export folder: a JSON one (type 1) and an HTML5 cache manifest
 * (type 2). Both tests build a small export in a temporary folder and point a writer at it. The
 * first compares the entry list with the text of each form, then changes the list through a
 * callback and tries an empty folder, a single file and a missing path. The second writes several
 * targets in one call and checks that a failing target does not hold back the others.
 */
#include "export/VTLFileManifestWriter.h"

#include "common/VTLTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives empty bytes when the file cannot be opened, so a manifest that was not written fails the
// comparison instead of stopping the test.
QByteArray manifestFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns the lines after "CACHE:". A final line break leaves one empty string at the end, which
// the expected lists include. Without a "CACHE:" line indexOf gives -1, and the whole text comes
// back.
QStringList html5Paths(const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    return lines.mid(lines.indexOf(QStringLiteral("CACHE:")) + 1);
}

} // namespace

TEST(VTLFileManifestWriter, BothFormsListTheFilesWithSizesInTheirOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.filePath(QStringLiteral("export"));
    // The sizes 10, 20 and 3 differ, so a size given to the wrong path would show; they add up to
    // the 33 expected as the total.
    ASSERT_TRUE(VTLTest::writeFile(base + QStringLiteral("/a.htm"), QByteArray(10, 'a')));
    ASSERT_TRUE(VTLTest::writeFile(base + QStringLiteral("/img/b.png"), QByteArray(20, 'b')));
    ASSERT_TRUE(VTLTest::writeFile(base + QStringLiteral("/B.css"), QByteArray(3, 'c')));
    ASSERT_TRUE(VTLTest::writeFile(base + QStringLiteral("/.DS_Store"), "x"));
    // Outside the export, reached through links: never listed.
    ASSERT_TRUE(VTLTest::writeFile(dir.filePath(QStringLiteral("outside/secret.txt")), "secret"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("outside")), base + QStringLiteral("/linked")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("outside/secret.txt")), base + QStringLiteral("/secret.txt")));

    VTLFileManifestWriter writer(base);
    const auto entries = writer.manifestArray();
    ASSERT_TRUE(entries);
    // Entries compare by character code, so B.css comes before a.htm; the HTML5 form further down
    // ignores case and puts a.htm first.
    EXPECT_EQ(*entries, (QList<VTLFileManifestEntry>{{QStringLiteral("B.css"), 3}, {QStringLiteral("a.htm"), 10},
                                                      {QStringLiteral("img/b.png"), 20}}));
    const QJsonObject service = QJsonDocument::fromJson(writer.manifestStringOfType(1).toUtf8()).object();
    EXPECT_EQ(service.value(QStringLiteral("totalSize")).toInt(), 33);
    EXPECT_EQ(service.value(QStringLiteral("version")).toString(), QStringLiteral("1.0"));
    EXPECT_EQ(service.value(QStringLiteral("manifest")).toArray().at(1).toObject(),
              (QJsonObject{{QStringLiteral("path"), QStringLiteral("a.htm")}, {QStringLiteral("size"), 10}}));
    // The creation time varies from run to run, so its shape is matched, with the offset fixed at
    // +0000.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000$"))
                    .match(service.value(QStringLiteral("created_at")).toString()).hasMatch());
    const QString html5 = writer.manifestStringOfType(2);
    EXPECT_TRUE(html5.startsWith(QStringLiteral("CACHE MANIFEST\n# 20")));
    EXPECT_EQ(html5Paths(html5), (QStringList{QStringLiteral("a.htm"), QStringLiteral("B.css"), QStringLiteral("img/b.png"), QString()}));
    // An unknown type gives a null string, which differs from a manifest without entries.
    EXPECT_TRUE(writer.manifestStringOfType(7).isNull());

    // The callback decides alone: .DS_Store is listed unless it leaves it out.
    writer.setSkipOrRenameSubpathBlock([](const QString& path) { return path.startsWith(QLatin1String("img/")) ? QString() : path.toUpper(); });
    // A null result drops the path. The order follows the names on disk, not the new ones: B.CSS
    // stays ahead of A.HTM because B.css sorts before a.htm.
    EXPECT_EQ(*writer.manifestArray(), (QList<VTLFileManifestEntry>{{QStringLiteral(".DS_STORE"), 1}, {QStringLiteral("B.CSS"), 3},
                                                                    {QStringLiteral("A.HTM"), 10}}));

    // An empty folder; a single file; nothing.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("empty"))));
    EXPECT_EQ(html5Paths(VTLFileManifestWriter(dir.filePath(QStringLiteral("empty"))).manifestStringOfType(2)), QStringList{QString()});
    // The default of -1 tells a missing totalSize from a real 0.
    EXPECT_EQ(QJsonDocument::fromJson(VTLFileManifestWriter(dir.filePath(QStringLiteral("empty"))).manifestStringOfType(1).toUtf8())
                  .object().value(QStringLiteral("totalSize")).toInt(-1), 0);
    // For a single file the entry's path is the file's own name.
    EXPECT_EQ(*VTLFileManifestWriter(base + QStringLiteral("/a.htm")).manifestArray(),
              (QList<VTLFileManifestEntry>{{QStringLiteral("a.htm"), 10}}));
    // A missing path gives no list at all, unlike the empty folder, which has a manifest with no
    // entries.
    EXPECT_FALSE(VTLFileManifestWriter(dir.filePath(QStringLiteral("missing"))).manifestArray());
}

TEST(VTLFileManifestWriter, WritesEachTargetAndReportsFailuresAndUnlistablePaths)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.filePath(QStringLiteral("export"));
    ASSERT_TRUE(VTLTest::writeFile(base + QStringLiteral("/a.htm"), "a"));
    // The HTML5 form is read line by line, so the line breaks in this name would open a NETWORK
    // section if it were written as it stands.
    ASSERT_TRUE(VTLTest::writeFile(base + QStringLiteral("/evil\nNETWORK:\n*.htm"), "b"));
    VTLFileManifestWriter writer(base);
    QList<VTLError> errors;
    // The four targets are a good one of each form, an unknown type and a folder that does not
    // exist. The call returns false, yet the good ones are on disk afterwards.
    EXPECT_FALSE(writer.writeManifestFiles({{base + QStringLiteral("/html5.manifest"), 2},
                                            {base + QStringLiteral("/qm-manifest.json"), 1},
                                            {base + QStringLiteral("/other.txt"), 7},
                                            {dir.filePath(QStringLiteral("no/such/folder/m.json")), 1}},
                                           &errors));
    EXPECT_FALSE(QFile::exists(base + QStringLiteral("/other.txt")));
    EXPECT_EQ(html5Paths(QString::fromUtf8(manifestFileBytes(base + QStringLiteral("/html5.manifest")))), (QStringList{QStringLiteral("a.htm"), QString()}));
    // The service manifest lists the odd name (JSON escapes it); the HTML5 one leaves it out.
    EXPECT_EQ(QJsonDocument::fromJson(manifestFileBytes(base + QStringLiteral("/qm-manifest.json"))).object().value(QStringLiteral("manifest")).toArray().size(), 2);
    // The two errors are the name left out and the folder that is missing; the unknown type wrote
    // no file and adds no error of its own.
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].localizedDescription().contains(QStringLiteral("left out of the HTML5 manifest")));
    EXPECT_TRUE(errors[1].localizedDescription().contains(QStringLiteral("m.json")));
}
