/*
 * Installs templates into a support folder inside a temporary directory and checks which files end
 * up there. The fixture points the installation code at that folder, makeTemplate writes the
 * source folders, and the tests read page.html back from the installed copy to see which version
 * won. The support path is a setting outside the fixture, so it is set before a test and reset
 * after it. Refused identifiers, refused replacements and failed copies are checked by what stays
 * unchanged on disk.
 */
#include "export/VTLExportTemplateInstallation.h"

#include "common/VTLTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// A null argument leaves its key out of the plist, while an empty but non-null string would still
// write the key. Only the identifier is escaped, so version and name must not contain markup
// characters.
QByteArray exportTemplateDescription(const QString& identifier, const QString& version, const QString& name = QString())
{
    QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    if (!identifier.isNull())
        body += "<key>VTLTemplateIdentifier</key><string>" + identifier.toHtmlEscaped().toUtf8() + "</string>";
    if (!version.isNull())
        body += "<key>VTLTemplateVersion</key><string>" + version.toUtf8() + "</string>";
    if (!name.isNull())
        body += "<key>VTLTemplateDisplayName</key><string>" + name.toUtf8() + "</string>";
    return body + "</dict></plist>";
}

// A file that cannot be opened reads as empty text, so a missing file fails a comparison with
// "old" or "new" like wrong content does.
QString fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class VTLExportTemplateInstallationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test works with an unusable
        // directory.
        ASSERT_TRUE(dir.isValid());
        support = dir.filePath(QStringLiteral("support"));
        VTLExportTemplateSetApplicationSupportPath(support);
    }
    // Runs before the member dir deletes its folder, so the setting does not go on naming a
    // removed path.
    void TearDown() override { VTLExportTemplateSetApplicationSupportPath(QString()); }

    // A template folder with its description and one file "<name>.html" holding `content`.
    QUrl makeTemplate(const QString& folderName, const QString& identifier, const QString& version,
                      const QString& content = QStringLiteral("new"))
    {
        // The folder name only keeps sources apart within a test; the identifier decides the
        // installed location. The display name follows the version, so "1.1" gives "Name 1.1".
        const QString folder = dir.filePath(QStringLiteral("sources/") + folderName);
        EXPECT_TRUE(VTLTest::writeFile(folder + QStringLiteral("/VTLTemplate.plist"),
                                       exportTemplateDescription(identifier, version, QStringLiteral("Name ") + version)));
        EXPECT_TRUE(VTLTest::writeFile(folder + QStringLiteral("/page.html"), content.toUtf8()));
        return QUrl::fromLocalFile(folder);
    }
    // The path is put together by hand instead of asking the installation code, so the tests also
    // pin down the folder layout.
    QString installed(const QString& identifier) const
    {
        return support + QStringLiteral("/ExportTemplates/") + identifier;
    }

    QTemporaryDir dir;
    QString support;
};

} // namespace

TEST_F(VTLExportTemplateInstallationTest, IdentifiersThatCannotNameAFolderAreRefused)
{
    const struct
    {
        QString identifier;
        bool safe;
    } cases[] = {
        {QStringLiteral("com.example.magazine"), true}, {QStringLiteral("Ünïcode template"), true},
        {QString(), false}, {QStringLiteral("."), false}, {QStringLiteral(".."), false},
        {QStringLiteral("../../x"), false}, {QStringLiteral("a/b"), false}, {QStringLiteral("a\\b"), false},
        {QStringLiteral(".hidden"), false}, {QStringLiteral("bad\nname"), false}, {QString(300, QLatin1Char('x')), false},
    };
    // Both functions have to agree: "a/b" is refused and gets an empty URL, "com.example.magazine"
    // is accepted and gets a non-empty one.
    for (const auto& c : cases) {
        EXPECT_EQ(VTLExportTemplateIsSafeIdentifier(c.identifier), c.safe) << qPrintable(c.identifier);
        EXPECT_EQ(VTLExportTemplateInstallationURLForTemplateWithIdentifier(c.identifier).isEmpty(), !c.safe)
            << qPrintable(c.identifier);
    }
}

TEST_F(VTLExportTemplateInstallationTest, TraversingIdentifierChangesNothingOutsideTheFolder)
{
    // Seen from support/ExportTemplates, "../../x" leads two levels up to x in the temporary
    // directory, which is the path checked below. The second check, support/x, covers a climb of
    // one level.
    const QUrl hostile = makeTemplate(QStringLiteral("hostile"), QStringLiteral("../../x"), QStringLiteral("1"));
    // The assignments return true, so both callbacks would agree if they were called. Flags that
    // stay false show that the refusal comes before either is consulted.
    bool asked = false, copied = false;
    // Validity does not cover the form of the identifier, so the installer has to refuse it
    // itself.
    EXPECT_TRUE(VTLExportTemplateIsValidTemplateAtURL(hostile));
    EXPECT_FALSE(VTLExporterTemplateInstallTemplateFromURL(
        hostile, [&](auto&&...) { return asked = true; }, [&](auto&&...) { return copied = true; }));
    EXPECT_FALSE(VTLExporterTemplateInstallTemplateFromURL(hostile, {}, {}));
    EXPECT_FALSE(asked);
    EXPECT_FALSE(copied);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("x"))));
    EXPECT_FALSE(QFileInfo::exists(support + QStringLiteral("/x")));
    // A folder that was never created also gives an empty list, so this holds whether or not
    // ExportTemplates exists.
    EXPECT_TRUE(QDir(support + QStringLiteral("/ExportTemplates"))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}

TEST_F(VTLExportTemplateInstallationTest, ValidityNeedsIdentifierAndVersion)
{
    const QString folder = dir.filePath(QStringLiteral("sources/partial"));
    // The null version leaves out its key, so the description has an identifier only.
    ASSERT_TRUE(VTLTest::writeFile(folder + QStringLiteral("/VTLTemplate.plist"),
                                   exportTemplateDescription(QStringLiteral("id"), QString())));
    EXPECT_FALSE(VTLExportTemplateIsValidTemplateAtURL(QUrl::fromLocalFile(folder)));
    EXPECT_FALSE(VTLExporterTemplateInstallTemplateFromURL(QUrl::fromLocalFile(folder), {}, {}));
    EXPECT_FALSE(QFileInfo::exists(installed(QStringLiteral("id"))));
    EXPECT_FALSE(VTLExportTemplateIsValidTemplateAtURL(QUrl()));
}

TEST_F(VTLExportTemplateInstallationTest, ReplacementIsAskedOnlyForAnInstalledTemplateAndKeepsItsExtraFiles)
{
    int questions = 0;
    // Each callback keeps its own answer by value but shares the counter by reference, so
    // questions adds up over the installations.
    const auto ask = [&](bool answer) {
        return [&questions, answer](const QString&, const QString&, const QString&, const QString&) {
            ++questions;
            return answer;
        };
    };
    // Nothing with identifier "t" is installed yet, so the count must stay 0 even though a
    // callback is passed.
    ASSERT_TRUE(VTLExporterTemplateInstallTemplateFromURL(makeTemplate("v1", "t", "1.1", "old"), ask(true), {}));
    EXPECT_EQ(questions, 0);
    // This file is in no source folder. It must survive the accepted replacement below, which
    // therefore cannot simply swap in the new source's files.
    ASSERT_TRUE(VTLTest::writeFile(installed("t") + "/only-old.css", "kept"));
    EXPECT_EQ(VTLExportTemplateInstalledTemplatesIdentifiersAndNames(), (QVariantMap{{"t", "Name 1.1"}}));

    // Refused: untouched.
    EXPECT_FALSE(VTLExporterTemplateInstallTemplateFromURL(makeTemplate("v2", "t", "1.2", "new"), ask(false), {}));
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(fileText(installed("t") + "/page.html"), QStringLiteral("old"));

    ASSERT_TRUE(VTLExporterTemplateInstallTemplateFromURL(makeTemplate("v2b", "t", "1.2", "new"), ask(true), {}));
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(fileText(installed("t") + "/page.html"), QStringLiteral("new"));
    EXPECT_EQ(fileText(installed("t") + "/only-old.css"), QStringLiteral("kept"));
    // No staging or replaced folder is left behind (the replaced one goes in the background).
    const auto entries = [&] {
        return QDir(support + "/ExportTemplates").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    VTLTest::waitUntil([&] { return entries() == QStringList{"t"}; }, 10000);
    EXPECT_EQ(entries(), QStringList{"t"});
}

TEST_F(VTLExportTemplateInstallationTest, FailedCopyKeepsTheInstalledTemplate)
{
    ASSERT_TRUE(VTLExporterTemplateInstallTemplateFromURL(makeTemplate("good", "t", "1", "old"), {}, {}));
    // A link inside a template from outside is refused, which fails the copy.
    const QUrl linked = makeTemplate("linked", "t", "2", "new");
    // The link is created before its target exists, which a symbolic link allows; the next line
    // writes the target.
    ASSERT_TRUE(QFile::link(dir.filePath("secret"), linked.toLocalFile() + "/leak"));
    ASSERT_TRUE(VTLTest::writeFile(dir.filePath("secret"), "secret"));
    // The callback agrees to the replacement, so the false result comes from the copy and not from
    // a refused question.
    EXPECT_FALSE(VTLExporterTemplateInstallTemplateFromURL(linked, [](auto&&...) { return true; }, {}));
    EXPECT_EQ(fileText(installed("t") + "/page.html"), QStringLiteral("old"));
    EXPECT_FALSE(QFileInfo::exists(installed("t") + "/leak"));
    EXPECT_EQ(QDir(support + "/ExportTemplates").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"t"});
}

TEST_F(VTLExportTemplateInstallationTest, StagedCopyCommitsOrLeavesTheInstalledOne)
{
    ASSERT_TRUE(VTLExporterTemplateInstallTemplateFromURL(makeTemplate("good", "t", "1", "old"), {}, {}));
    const QUrl target = VTLExportTemplateInstallationURLForTemplateWithIdentifier("t");
    const QString staging = VTLExportTemplateMakeStagingFolderForInstallationURL(target);
    ASSERT_FALSE(staging.isEmpty());
    // The text "staged" occurs in no source, so finding it in the installed folder proves that the
    // commit moved this content.
    ASSERT_TRUE(VTLTest::writeFile(staging + "/page.html", "staged"));
    ASSERT_TRUE(VTLExportTemplateCommitStagingFolder(staging, target));
    EXPECT_EQ(fileText(installed("t") + "/page.html"), QStringLiteral("staged"));
    EXPECT_FALSE(QFileInfo::exists(staging));
    // A target outside the installation folder is never committed to.
    const QString other = VTLExportTemplateMakeStagingFolderForInstallationURL(target);
    EXPECT_FALSE(VTLExportTemplateCommitStagingFolder(other, QUrl::fromLocalFile(dir.filePath("outside"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("outside")));
    EXPECT_TRUE(VTLExportTemplateMakeStagingFolderForInstallationURL(QUrl::fromLocalFile(dir.filePath("outside"))).isEmpty());
}

TEST_F(VTLExportTemplateInstallationTest, BundledTemplatesReplaceOnlyOlderInstalledOnes)
{
    // The bundled version is 1.2. Installed 1.1 is older and gets replaced, an equal 1.2 stays,
    // and 1.10 stays because its parts compare as numbers, although as text it would sort before
    // 1.2.
    const struct
    {
        const char* installedVersion;
        bool replaced;
    } cases[] = {{"1.1", true}, {"1.2", false}, {"1.10", false}};
    for (const auto& c : cases) {
        // Each case has its own identifier, such as "t1.1", and its own bundle folder, so one case
        // cannot change the outcome of another.
        const QString id = QStringLiteral("t%1").arg(QString::fromLatin1(c.installedVersion));
        ASSERT_TRUE(VTLExporterTemplateInstallTemplateFromURL(makeTemplate(id + "-installed", id, c.installedVersion, "installed"), {}, {}));
        const QString bundled = dir.filePath("bundled-" + id);
        ASSERT_TRUE(VTLTest::writeFile(bundled + "/" + id + "/VTLTemplate.plist", exportTemplateDescription(id, "1.2")));
        ASSERT_TRUE(VTLTest::writeFile(bundled + "/" + id + "/page.html", "bundled"));
        VTLExporterTemplateInstallBundledTemplatesForBundle(bundled);
        EXPECT_EQ(fileText(installed(id) + "/page.html"), c.replaced ? QStringLiteral("bundled") : QStringLiteral("installed"))
            << c.installedVersion;
    }
    // A missing version ranks below "0", yet two missing versions are equal.
    EXPECT_EQ(VTLExportTemplateCompareVersions(QString(), "0"), -1);
    EXPECT_EQ(VTLExportTemplateCompareVersions("10", "2"), 1);
    EXPECT_EQ(VTLExportTemplateCompareVersions(QString(), QString()), 0);
}
