// Tests, names, attributes, permission strings and locations of the file layer.
#include "foundation/VTLFileSys.h"

#include "VTLFileSysTestSupport.h"

#include <QDir>
#include <QRegularExpression>

#include <atomic>
#include <barrier>
#include <thread>
#include <unistd.h>

using namespace VTLFileSysTest;

// Checks the file layer's queries and small helpers, with weight on what they answer for null,
// missing or malformed input. Tests about real items use a scratch folder, while those on paths,
// generated names, permission strings and standard locations need none and are plain tests. Text
// functions are run against tables of input and expected result, and permission strings are also
// turned back into modes. One test lets several threads make the same folders at the same moment.
class VTLFileSysTestsTest : public ScratchTest {};

TEST_F(VTLFileSysTestsTest, ExistenceAndEmptiness)
{
    ASSERT_TRUE(makeFile(path("withHidden/.hidden"), "x"));
    ASSERT_TRUE(QDir().mkpath(path("empty")));
    ASSERT_TRUE(makeFile(path("file"), "x"));
    // The link's target doesn't exist, so a test that follows links would call the name free.
    ASSERT_EQ(symlink("nowhere", QFile::encodeName(path("dangling")).constData()), 0);

    // A hidden file counts as content.
    EXPECT_FALSE(VTLFileSysDirectoryIsEmptyAtPath(path("withHidden")));
    EXPECT_TRUE(VTLFileSysDirectoryIsEmptyAtPath(path("empty")));
    // A file and a missing path count as empty too, so a true answer doesn't prove that there is a
    // folder.
    EXPECT_TRUE(VTLFileSysDirectoryIsEmptyAtPath(path("file")));
    EXPECT_TRUE(VTLFileSysDirectoryIsEmptyAtPath(path("missing")));

    // A dangling link still occupies its name.
    EXPECT_TRUE(VTLFileSysFileExistsAtPath(path("dangling")));
    EXPECT_FALSE(VTLFileSysFileExistsAtPath(path("missing")));
    EXPECT_FALSE(VTLFileSysFileExistsAtPath(QString()));
}

TEST_F(VTLFileSysTestsTest, DirectoryExistsCreatesOnlyWhereNothingStands)
{
    ASSERT_TRUE(makeFile(path("file"), "x"));
    // The second argument asks for creation. With false the call just looks, and not even the
    // first folder of the path may appear.
    EXPECT_FALSE(VTLFileSysDirectoryExistsAtPath(path("a/b/c"), false));
    EXPECT_FALSE(QFileInfo::exists(path("a")));
    // Makes the whole chain of missing folders, not just the last one.
    EXPECT_TRUE(VTLFileSysDirectoryExistsAtPath(path("a/b/c"), true));
    EXPECT_TRUE(QFileInfo(path("a/b/c")).isDir());
    // A file is not a directory and is left alone; nothing can be made below it.
    EXPECT_FALSE(VTLFileSysDirectoryExistsAtPath(path("file"), true));
    EXPECT_FALSE(VTLFileSysDirectoryExistsAtPath(path("file/sub"), true));
    EXPECT_EQ(readFile(path("file")), QByteArray("x"));
}

TEST_F(VTLFileSysTestsTest, AFolderMadeByManyThreadsAtOnceExistsForEach)
{
    // Imports into a new project make its asset folders on several workers at the same moment:
    // another thread's folder appearing between the checks is no link in the way.
    constexpr int kThreads = 4, kFolders = 400;
    // The threads only count failures; the test checks the sum once they have all ended.
    std::atomic<int> failures{0};
    std::barrier together(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int folder = 0; folder < kFolders; ++folder) {
                const QString target = path(QStringLiteral("made/%1/images/original").arg(folder));
                // All four threads meet before each folder, so they ask for the same missing path
                // together and also compete for its parents. The barrier needs each thread in each
                // of the 400 rounds, so the loop must not be left early.
                together.arrive_and_wait();
                if (!VTLFileSysDirectoryExistsAtPath(target, true))
                    ++failures;
            }
        });
    // The threads use the counter and the barrier by reference and have to end before these go out
    // of scope.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(VTLFileSysPathsAreEqual, ComparesStandardisedPaths)
{
    // Parent steps, doubled slashes and single dots are resolved before the comparison.
    EXPECT_TRUE(VTLFileSysPathsAreEqual("/tmp/a/../b", "/tmp/b"));
    EXPECT_TRUE(VTLFileSysPathsAreEqual("/tmp//b/./", "/tmp/b"));
    // A leading tilde stands for the home folder.
    EXPECT_TRUE(VTLFileSysPathsAreEqual("~/x", QDir::homePath() + "/x"));
    // Two null paths are equal to each other, but null equals no real path.
    EXPECT_TRUE(VTLFileSysPathsAreEqual(QString(), QString()));
    EXPECT_FALSE(VTLFileSysPathsAreEqual(QString(), "/tmp"));
    EXPECT_FALSE(VTLFileSysPathsAreEqual("/tmp/a", "/tmp/b"));
}

TEST(VTLFileSysNames, UuidsAndBlobs)
{
    const QRegularExpression uuid("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    // Without a parent the result is the bare name, with no slash in front.
    EXPECT_TRUE(uuid.match(VTLFileSysUniqueFileInParentDirectory(QString())).hasMatch());
    const QString inDir = VTLFileSysUniqueFileInParentDirectory("/some/dir");
    EXPECT_TRUE(inDir.startsWith("/some/dir/"));
    // The prefix /some/dir/ has 10 characters, so mid(10) is the name alone.
    EXPECT_TRUE(uuid.match(inDir.mid(10)).hasMatch());
    EXPECT_NE(VTLFileSysUniqueFileInParentDirectory("/d"), VTLFileSysUniqueFileInParentDirectory("/d"));
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{5}$").match(VTLUniqueBlobString()).hasMatch());
}

TEST_F(VTLFileSysTestsTest, FindFirstFileSearchesTheWholeTree)
{
    ASSERT_TRUE(makeFile(path("a/b/target.txt"), "1"));
    ASSERT_TRUE(makeFile(path("c/target.txt"), "2"));
    // The match below a/b wins over the one in c, although it lies a level deeper.
    EXPECT_EQ(VTLFileSysFindFirstFileInDirectoryWithFilename(root(), "target.txt"), root() + "/a/b/target.txt");
    EXPECT_TRUE(VTLFileSysFindFirstFileInDirectoryWithFilename(root(), "none").isNull());
    EXPECT_TRUE(VTLFileSysFindFirstFileInDirectoryWithFilename(QString(), "target.txt").isNull());
}

TEST_F(VTLFileSysTestsTest, SizesDatesAndAttributes)
{
    ASSERT_TRUE(makeFile(path("f"), QByteArray(1234, 'x'), 0640));
    EXPECT_EQ(VTLFileSysGetFileSizeForPath(path("f")), 1234);
    EXPECT_EQ(VTLFileSysGetFileSizeForURL(QUrl::fromLocalFile(path("f"))), 1234);
    // A missing file has size 0, just like an empty one, so the size alone doesn't tell them
    // apart.
    EXPECT_EQ(VTLFileSysGetFileSizeForPath(path("missing")), 0);

    const QVariantMap attributes = VTLFileSysAttributesForFileAtPath(path("f"));
    EXPECT_EQ(attributes.value(kVTLFileTypeKey).toString(), kVTLFileTypeRegular);
    EXPECT_EQ(attributes.value(kVTLFileSizeKey).toLongLong(), 1234);
    // Holds the permission bits without the file type, which has its own key.
    EXPECT_EQ(attributes.value(kVTLFilePosixPermissionsKey).toInt(), 0640);
    EXPECT_TRUE(VTLFileSysAttributesForFileAtPath(path("missing")).isEmpty());

    const double age = VTLFileSysSecondsSinceLastModificationOfFileAtPath(path("f"));
    // Allows a second below zero, as the file's time and the clock read here may differ slightly.
    EXPECT_GE(age, -1.0);
    EXPECT_LT(age, 60.0);
    // Any "older than" test holds for an unknown item.
    EXPECT_GT(VTLFileSysSecondsSinceLastModificationOfFileAtPath(path("missing")), 1e10);

    // An empty URL gives 0, while an existing file without a resource fork gives -1.
    EXPECT_EQ(VTLFileSysGetSizeOfResourceForkAtURL(QUrl()), 0);
    EXPECT_EQ(VTLFileSysGetSizeOfResourceForkAtURL(QUrl::fromLocalFile(path("f"))), -1);
    EXPECT_TRUE(VTLFileSysGetResourceForkAtURL(QUrl::fromLocalFile(path("f"))).isNull());
}

TEST(VTLFileSysPermissionStrings, ParseAndWrite)
{
    struct Case { const char* text; uint16_t mode; };
    // The high digit is the type: 0x4000 a folder, 0x8000 a regular file. In rws the s means
    // set-user-ID with execute, so -rwsr-x--- gives 04750. Capital S, l and capital T set their
    // special bit without execute, which adds 07000 to 0644. Outer spaces are ignored, nine
    // characters without a type give 0, and an unknown character leaves its bit unset.
    const Case parsed[] = {
        {"drwxr-xr-x", 0x4000 | 0755},
        {"-rwsr-x---", 0x8000 | 04750},
        {"drwxrwxrwt", 0x4000 | 01777},
        {" -rw-r--r-- \n", 0x8000 | 0644},
        {"rw-r--r--", 0},
        {"-rwSr-lr-T", 0x8000 | 04000 | 02000 | 01000 | 0644},
        {"-r?x------", 0x8000 | 0500},
    };
    for (const Case& c : parsed)
        EXPECT_EQ(VTLFileSysStatModeFromLsStyleString(c.text), c.mode) << c.text;
    EXPECT_EQ(VTLFileSysStatModeFromLsStyleString(QString()), 0);

    // The last execute place shows both cases of the sticky bit: t for 01777, T for 01776 where
    // others may not execute. An l stands for set-group-ID without group execute, as in 02644.
    const Case written[] = {
        {"drwxrwxrwt", 0x4000 | 01777},
        {"drwxrwxrwT", 0x4000 | 01776},
        {"-rw-r-lr--", 0x8000 | 02644},
        {"lrwxrwxrwx", 0xA000 | 0777},
    };
    for (const Case& c : written)
        EXPECT_EQ(VTLFileSysLsStyleStringFromStatMode(c.mode), QString(c.text)) << c.text;
    // 0xE000 is none of the known types, so a question mark takes the place of the type letter.
    EXPECT_TRUE(VTLFileSysLsStyleStringFromStatMode(0xE000 | 0644).startsWith('?'));

    // Writing then parsing gives every mode of a known type back.
    for (uint16_t type : {0x8000, 0x4000, 0xA000, 0x6000, 0x2000, 0x1000, 0xC000})
        for (uint16_t bits = 0; bits <= 07777; ++bits)
            ASSERT_EQ(VTLFileSysStatModeFromLsStyleString(VTLFileSysLsStyleStringFromStatMode(type | bits)), type | bits);
}

TEST_F(VTLFileSysTestsTest, MountPointsGoByDevice)
{
    // An empty path has no mount point and is not taken as the current directory.
    EXPECT_TRUE(VTLFileSysMountPointForPath("").isNull());
    const QString mount = VTLFileSysMountPointForPath(root());
    ASSERT_FALSE(mount.isEmpty());
    // The slash is added so that a mere string prefix doesn't pass as a parent folder.
    EXPECT_TRUE(mount == "/" || root().startsWith(mount + "/")) << qPrintable(mount);

    // A relative path is taken from the current directory; a missing tail by its existing part.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root()));
    EXPECT_EQ(VTLFileSysMountPointForPath("not/yet/there"), mount);
    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow.
    QDir::setCurrent(previous);

    // A path sharing only a string prefix with a mount point is not on it.
    for (const QUrl& volume : VTLFileSysMountPointURLs()) {
        // For a volume at /boot the question is about /bootx/y, which must not be answered with
        // /boot. The root is left out, since /x/y may really lie on it, and so are names that
        // exist.
        const QString v = volume.toLocalFile();
        if (v != "/" && !QFileInfo::exists(v + "x"))
            EXPECT_NE(VTLFileSysMountPointForPath(v + "x/y"), v);
    }
    EXPECT_TRUE(VTLFileSysPathsAreOnSameVolume(root(), path("missing/file")));
    // On Linux /proc is a file system of its own, so it never shares a volume with the scratch
    // folder.
    EXPECT_FALSE(VTLFileSysPathsAreOnSameVolume(root(), "/proc/self"));
}

TEST(VTLFileSysLocations, TemporaryAndUserFolders)
{
    EXPECT_EQ(VTLTemporaryDirectoryURL().toLocalFile(), VTLTemporaryDirectory());
    const QString unique = VTLTemporaryUniqueDirectoryURL().toLocalFile();
    EXPECT_TRUE(unique.startsWith(VTLTemporaryDirectory() + "/"));
    // The call gives out an unused name and leaves making the folder to the caller.
    EXPECT_FALSE(QFileInfo::exists(unique));
    EXPECT_FALSE(VTLFileSysUserApplicationSupportDirectory().isEmpty());
    EXPECT_EQ(VTLFileSysUserApplicationSupportURL().toLocalFile(), VTLFileSysUserApplicationSupportDirectory());
}
