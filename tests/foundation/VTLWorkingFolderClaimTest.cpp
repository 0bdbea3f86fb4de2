/*
 * Tests how folders left behind by killed runs are cleared without touching a live run or the
 * user's own files, and how a finished folder replaces an old one. A claim marks a folder as in
 * use for as long as the object lives. Taking a claim also clears leftovers, but only if no other
 * claim is live; the removal functions obey the same rule. The tests create such folders, take and
 * drop claims in a set order, and compare the directory listing after each step.
 */
#include "foundation/VTLWorkingFolderClaim.h"

#include "VTLFileSysTestSupport.h"
#include "foundation/VTLFileSys.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

using namespace VTLFileSysTest;

namespace {

const QStringList kExportPrefixes{kVTLWorkingFolderExportPrefix, kVTLWorkingFolderReplacedPrefix, kVTLWorkingFolderCopyPrefix};

// Gives each test a fresh temporary folder. The claimed folder is a subfolder of it, so that
// "elsewhere" can lie outside the claim.
class VTLWorkingFolderClaimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        parent = dir.filePath(QStringLiteral("exports"));
        ASSERT_TRUE(QDir().mkpath(parent));
    }
    // The ASSERT macros return without a value, so a helper using them must be void. A failure
    // ends only this helper, not the test that called it.
    void makeLeftovers()
    {
        // What killed runs leave, and what is not ours (a file and a link with our prefix, other names).
        for (const QString& name : {QStringLiteral(".VTLExporting-1"), QStringLiteral(".VTLReplaced-2"),
                                    QStringLiteral(".VTLCopying-3"),
                                    QStringLiteral(".VANTOLO_TEMP_DELETE_00000000-0000-0000-0000-000000000000_.VTLExporting-4"),
                                    // a cleanup killed while removing such a leftover sets it aside once more
                                    QStringLiteral(".VANTOLO_TEMP_DELETE_11111111-1111-1111-1111-111111111111_"
                                                   ".VANTOLO_TEMP_DELETE_00000000-0000-0000-0000-000000000000_.VTLExporting-5"),
                                    QStringLiteral("issue"), QStringLiteral(".hidden-of-the-user"), QStringLiteral("VantoloExport-x")})
            ASSERT_TRUE(makeFile(parent + QLatin1Char('/') + name + QStringLiteral("/a.html"), "x"));
        // The prefix alone is not enough: only real folders are removed, so this plain file has to
        // stay.
        ASSERT_TRUE(makeFile(parent + QStringLiteral("/.VTLExporting-file"), "a file"));
        // The link points to this folder outside the claimed one. A removal that followed the link
        // would delete keep.txt.
        ASSERT_TRUE(makeFile(dir.filePath(QStringLiteral("elsewhere/keep.txt")), "keep"));
        ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere")), parent + QStringLiteral("/.VTLExporting-link")));
    }
    // Written in the order in which entryNames lists them, since the lists are compared element by
    // element.
    QStringList ofOthers() const
    {
        return {QStringLiteral(".VTLExporting-file"), QStringLiteral(".VTLExporting-link"), QStringLiteral(".hidden-of-the-user"),
                QStringLiteral("VantoloExport-x"), QStringLiteral("issue")};
    }
    QTemporaryDir dir;
    QString parent;
};

} // namespace

TEST_F(VTLWorkingFolderClaimTest, LeftoversGoOnlyWhenNoLiveRunHoldsTheFolderAndOnlyOurs)
{
    // Held by pointer so that the claim can be ended in the middle of the test.
    auto live = std::make_unique<VTLWorkingFolderClaim>(parent, kExportPrefixes);
    ASSERT_TRUE(live->isHeld());
    // Made after the claim is taken, because taking it would already have cleared them.
    makeLeftovers();
    const QStringList all = entryNames(parent);
    // Another run, or the start of another instance, while one runs: nothing goes.
    {
        VTLWorkingFolderClaim second(parent, kExportPrefixes);
        // Claims do not exclude each other: two runs may share the folder. The second one just
        // clears nothing.
        EXPECT_TRUE(second.isHeld());
        EXPECT_FALSE(VTLWorkingFolderRemoveLeftovers(parent, kExportPrefixes));
        EXPECT_EQ(entryNames(parent), all);
    }
    live.reset();
    // Unknown prefixes are never removed, whatever a note says.
    EXPECT_TRUE(VTLWorkingFolderRemoveLeftovers(parent, {QStringLiteral("issue"), QStringLiteral(".hidden")}));
    // The call reports success although nothing went: no claim stood in the way, but the given
    // prefixes are not among the known ones.
    EXPECT_EQ(entryNames(parent), all);
    // The next run, of any age of the leftovers.
    VTLWorkingFolderClaim next(parent, kExportPrefixes);
    EXPECT_TRUE(next.isHeld());
    // Taking the claim was enough; no separate removal call is needed.
    EXPECT_EQ(entryNames(parent), ofOthers());
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("elsewhere/keep.txt"))), "keep");
}

TEST(VTLWorkingFolderSwapTest, TheStagedFolderTakesTheTargetsPlaceInOneStepAndTheOldOneGoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("issue"));
    // Staging and target are neighbours and so on the same file system, which a move by rename
    // requires.
    const QString staging = dir.filePath(QStringLiteral(".VTLExporting-1"));
    // Into an empty place.
    ASSERT_TRUE(makeFile(staging + QStringLiteral("/index.html"), "first"));
    EXPECT_TRUE(VTLWorkingFolderSwapIn(staging, target));
    EXPECT_EQ(readFile(target + QStringLiteral("/index.html")), "first");
    // Over a folder.
    ASSERT_TRUE(makeFile(staging + QStringLiteral("/index.html"), "second"));
    // The first swap used up the staging folder, so it had to be made again. This time the target
    // exists and must give way.
    EXPECT_TRUE(VTLWorkingFolderSwapIn(staging, target));
    EXPECT_EQ(readFile(target + QStringLiteral("/index.html")), "second");
    // Neither the staging folder nor the replaced one may remain, not even under a hidden name.
    EXPECT_EQ(entryNames(dir.path()), QStringList{QStringLiteral("issue")});
    // A staging folder that is not there leaves the target as it was.
    EXPECT_FALSE(VTLWorkingFolderSwapIn(staging, target));
    EXPECT_EQ(readFile(target + QStringLiteral("/index.html")), "second");
}

TEST(VTLWorkingFolderStartTest, AKilledPreviewsPrivateExportGoesAtTheNextStart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray previous = qgetenv("TMPDIR");
    // On Unix, Qt takes its temporary path from TMPDIR. Removal without arguments therefore works
    // in this folder and not in the machine's real one.
    qputenv("TMPDIR", QFile::encodeName(dir.path()));
    ASSERT_TRUE(makeFile(dir.filePath(QStringLiteral("OtherProgram-aB3xYz/keep.txt")), "keep"));
    {
        // A live preview's folder stays.
        VTLWorkingFolderClaim live(dir.path(), {kVTLWorkingFolderTemporaryExportPrefix});
        // Created under the live claim, like the folder of a preview still in use.
        ASSERT_TRUE(makeFile(dir.filePath(QStringLiteral("VantoloExport-aB3xYz/ab12c/temp-export/index.html")), "x"));
        VTLWorkingFolderRemoveAllLeftovers();
        EXPECT_EQ(entryNames(dir.path()), (QStringList{QStringLiteral("OtherProgram-aB3xYz"), QStringLiteral("VantoloExport-aB3xYz")}));
    }
    // The claim ended with the block above, so the same call now removes the preview's folder and
    // leaves the other program's alone.
    VTLWorkingFolderRemoveAllLeftovers();
    EXPECT_EQ(entryNames(dir.path()), QStringList{QStringLiteral("OtherProgram-aB3xYz")});
    // A null value means the variable was not set before. It is removed again in that case, since
    // an empty TMPDIR is not the same as none.
    if (previous.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previous);
}
