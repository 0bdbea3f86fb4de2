// Deleting, moving, copying and hard-linking of the file layer.
#include "foundation/VTLFileSys.h"

#include "VTLFileSysTestSupport.h"

#include "common/VTLTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace VTLFileSysTest;

// Exercises the file layer's item operations on real files below a scratch folder, reached through
// path() and root(). A test builds its source with makeFile or makeTree, calls the function and
// checks what now stands on disk, for whole folders by comparing the maps that snapshot() gives
// for relative names. Refused calls are checked together with the content that has to survive
// them. Since a snapshot of the result can't show temporary items lying beside it, many tests
// finish by looking for such names in the scratch folder itself.
class VTLFileSysCopyTest : public ScratchTest
{
protected:
    // A small tree with a nested file, an empty folder, a link and several permissions.
    void makeTree(const QString& rel)
    {
        // A failing ASSERT leaves makeTree alone, not the test that called it: the failure is
        // recorded and the test goes on with an incomplete tree.
        ASSERT_TRUE(makeFile(path(rel + "/top.txt"), "top", 0644));
        ASSERT_TRUE(makeFile(path(rel + "/bin/run.sh"), "#!/bin/sh\n", 0755));
        ASSERT_TRUE(makeFile(path(rel + "/bin/secret"), "s", 0600));
        ASSERT_TRUE(makeFile(path(rel + "/empty-file"), ""));
        ASSERT_TRUE(QDir().mkpath(path(rel + "/empty-dir")));
        // The target is relative, so it is resolved beside the link and still leads to top.txt
        // after the whole tree was moved or copied.
        ASSERT_EQ(symlink("top.txt", QFile::encodeName(path(rel + "/link")).constData()), 0);
    }
    // No work or deletion leftovers beside the items.
    void expectNoLeftovers(const QString& folder)
    {
        for (const QString& name : entryNames(folder))
            EXPECT_FALSE(name.startsWith(".VANTOLO_TEMP_")) << qPrintable(name);
    }
};

TEST_F(VTLFileSysCopyTest, SafeDeleteRemovesInPlaceWithoutLeftovers)
{
    makeTree("d");
    // An item that isn't there counts as a failed deletion, not as one already done.
    EXPECT_FALSE(VTLFileSysSafeDeleteFileAtPath(path("missing")));
    EXPECT_TRUE(VTLFileSysSafeDeleteFileAtPath(path("d")));
    EXPECT_FALSE(QFileInfo::exists(path("d")));
    // An empty scratch folder shows more than the free path: the item isn't waiting under another
    // name when the call returns.
    EXPECT_TRUE(entryNames(root()).isEmpty());

    makeTree("e");
    VTLFileSysAsynchronousDeleteFileAtPath(path("e"));
    EXPECT_FALSE(QFileInfo::exists(path("e")));  // gone from its path at once
    // The remains may still lie in the scratch folder for a while after the call, so their end is
    // polled for instead of checked once.
    EXPECT_TRUE(VTLTest::waitUntil([&] { return entryNames(root()).isEmpty(); }));
}

TEST_F(VTLFileSysCopyTest, MoveRespectsAndReplacesDestinations)
{
    ASSERT_TRUE(makeFile(path("src"), "source"));
    ASSERT_TRUE(makeFile(path("dst"), "old"));
    // The last argument permits replacing. Without it an occupied destination refuses the move,
    // and both files must keep their content.
    EXPECT_FALSE(VTLFileSysMoveFile(path("src"), path("dst"), false));
    EXPECT_EQ(readFile(path("src")), QByteArray("source"));
    EXPECT_EQ(readFile(path("dst")), QByteArray("old"));
    EXPECT_TRUE(VTLFileSysMoveFile(path("src"), path("dst"), true));
    EXPECT_FALSE(QFileInfo::exists(path("src")));
    EXPECT_EQ(readFile(path("dst")), QByteArray("source"));
    // The successful move above has already taken src away, so this one fails for lack of a
    // source, although replacing is allowed.
    EXPECT_FALSE(VTLFileSysMoveFile(path("src"), path("other"), true));

    // A folder replaces a non-empty folder.
    makeTree("newDir");
    ASSERT_TRUE(makeFile(path("oldDir/stale"), "stale"));
    // Taken before the move, because newDir no longer exists afterwards.
    const Tree expected = snapshot(path("newDir"));
    EXPECT_TRUE(VTLFileSysMoveFile(path("newDir"), path("oldDir"), true));
    // Equality also rules out a merge: a surviving oldDir/stale would be an extra key.
    EXPECT_EQ(snapshot(path("oldDir")), expected);
    // A folder can't be moved to a place inside itself.
    EXPECT_FALSE(VTLFileSysMoveFile(path("oldDir"), path("oldDir/inside"), true));
    expectNoLeftovers(root());
}

TEST_F(VTLFileSysCopyTest, MoveAndDeleteAcrossFileSystems)
{
    // A RAM disk is another file system than the scratch folder: a rename can't cross it.
    const QString other = QStringLiteral("/dev/shm");
    // Without a writable second file system the move would be a plain rename and prove nothing, so
    // the test is skipped.
    if (!QFileInfo(other).isWritable() || VTLFileSysPathsAreOnSameVolume(other, root()))
        GTEST_SKIP() << "no second file system to move to";
    // Removes its folder on the second file system when the test ends, also after a failed ASSERT.
    QTemporaryDir far(other + "/vtl-move-XXXXXX");
    ASSERT_TRUE(far.isValid());
    makeTree("src");
    const Tree expected = snapshot(path("src"));
    // The destination is occupied by a folder with other content, so replacing is tested across
    // the border as well.
    ASSERT_TRUE(makeFile(far.filePath("dst/stale"), "stale"));
    EXPECT_TRUE(VTLFileSysMoveFile(path("src"), far.filePath("dst"), true));
    EXPECT_EQ(snapshot(far.filePath("dst")), expected);
    EXPECT_FALSE(QFileInfo::exists(path("src")));
    // Deleting there stays there: the item is moved aside beside itself, not to this disk.
    EXPECT_TRUE(VTLFileSysSafeDeleteFileAtPath(far.filePath("dst")));
    EXPECT_TRUE(entryNames(far.path()).isEmpty());
    expectNoLeftovers(root());
}

TEST_F(VTLFileSysCopyTest, CopyMirrorsItemsAndKeepsPermissions)
{
    makeTree("src");
    // The set-user-ID bit is added after makeTree so that the copy has something to drop.
    ASSERT_EQ(chmod(QFile::encodeName(path("src/bin/run.sh")).constData(), 04755), 0);
    EXPECT_TRUE(VTLFileSysCopyFile(path("src"), path("copy"), false));
    Tree expected = snapshot(path("src"));
    expected["bin/run.sh"].mode = 0755;  // set-user-ID is not carried over to copies
    EXPECT_EQ(snapshot(path("copy")), expected);
    // A copy takes over the modification time of its source, not the time of copying.
    EXPECT_EQ(QFileInfo(path("copy/top.txt")).lastModified(), QFileInfo(path("src/top.txt")).lastModified());

    EXPECT_TRUE(VTLFileSysCopyFile(path("src/top.txt"), path("single"), false));
    EXPECT_EQ(readFile(path("single")), QByteArray("top"));
    // Replacing isn't permitted here, so single keeps the bytes of top.txt; the same call with
    // true then brings in the one byte of secret.
    EXPECT_FALSE(VTLFileSysCopyFile(path("src/bin/secret"), path("single"), false));
    EXPECT_EQ(readFile(path("single")), QByteArray("top"));
    EXPECT_TRUE(VTLFileSysCopyFile(path("src/bin/secret"), path("single"), true));
    EXPECT_EQ(readFile(path("single")), QByteArray("s"));

    // All four calls permit replacing, so an occupied name isn't the reason for the refusals: the
    // source is missing, the destination is null, the destination lies inside the source, or its
    // parent folder doesn't exist.
    EXPECT_FALSE(VTLFileSysCopyFile(path("missing"), path("x"), true));
    EXPECT_FALSE(VTLFileSysCopyFile(path("src/top.txt"), QString(), true));
    EXPECT_FALSE(VTLFileSysCopyFile(path("src"), path("src/bin/inner"), true));
    EXPECT_FALSE(VTLFileSysCopyFile(path("src/top.txt"), path("no/such/folder/x"), true));
    // The variant that makes the missing parent folders first, where the plain copy above refuses.
    EXPECT_TRUE(VTLFileSysCopyFileCreateIntermediate(path("src/top.txt"), path("made/on/demand/x"), false));
    EXPECT_EQ(readFile(path("made/on/demand/x")), QByteArray("top"));
    expectNoLeftovers(root());
}

TEST_F(VTLFileSysCopyTest, FailedReplacementKeepsTheOldItem)
{
    ASSERT_TRUE(makeFile(path("src/big"), QByteArray(2 << 20, 'b')));
    ASSERT_TRUE(makeFile(path("dst/old"), "old"));
    ASSERT_TRUE(makeFile(path("bigFile"), QByteArray(2 << 20, 'b')));
    ASSERT_TRUE(makeFile(path("small"), "small"));
    {
        // The sources have 2097152 bytes (2 << 20) and the limit is 1048576 (1 << 20), so neither
        // can be written in full. The block ends the limit before the checks below.
        FileSizeLimit limit(1 << 20);
        EXPECT_FALSE(VTLFileSysCopyFile(path("src"), path("dst"), true));
        EXPECT_FALSE(VTLFileSysCopyFile(path("bigFile"), path("small"), true));
    }
    // The old folder is whole and nothing of src was mixed into it, so a replacement counts as all
    // or nothing.
    EXPECT_EQ(snapshot(path("dst")).keys(), QStringList({"old"}));
    EXPECT_EQ(readFile(path("small")), QByteArray("small"));
    expectNoLeftovers(root());
}

TEST_F(VTLFileSysCopyTest, FolderCopies)
{
    ASSERT_TRUE(makeFile(path("src/a"), "a"));
    ASSERT_TRUE(makeFile(path("src/sub/b"), "b"));
    ASSERT_TRUE(makeFile(path("src/sub/deeper/c"), "c"));
    // The two flags are overwrite and recursive. The destination folder doesn't exist yet and is
    // made by the call.
    EXPECT_TRUE(VTLFileSysCopyFilesInDirectory(path("src"), path("full"), false, true));
    EXPECT_EQ(snapshot(path("full")), snapshot(path("src")));

    // An existing file without overwrite fails the result; the rest is still copied.
    ASSERT_TRUE(makeFile(path("partial/a"), "kept"));
    EXPECT_FALSE(VTLFileSysCopyFilesInDirectory(path("src"), path("partial"), false, true));
    EXPECT_EQ(readFile(path("partial/a")), QByteArray("kept"));
    EXPECT_EQ(readFile(path("partial/sub/deeper/c")), QByteArray("c"));

    // Not recursive: the files directly inside only.
    EXPECT_TRUE(VTLFileSysCopyFilesInDirectory(path("src"), path("flat"), false, false));
    // Neither sub nor an empty folder in its place may appear.
    EXPECT_EQ(snapshot(path("flat")).keys(), QStringList({"a"}));

    // A refused folder's entries are still offered; an accepted file inside gets its folders.
    QStringList offered;
    EXPECT_TRUE(VTLFileSysCopyFilesInDirectoryWithCallback(
        path("src"), path("filtered"), [&](const QString&, const QString&, const QString& rel, bool isDirectory) {
            // The slash marks folders, so one list records both the order and the kind of what was
            // offered.
            offered << rel + (isDirectory ? "/" : "");
            // Refuses every folder and the file a. That leaves sub/b and sub/deeper/c, whose
            // parents were refused themselves.
            return !isDirectory && rel != "a";
        }));
    // A folder is offered before its own content.
    EXPECT_EQ(offered, QStringList({"a", "sub/", "sub/b", "sub/deeper/", "sub/deeper/c"}));
    EXPECT_EQ(snapshot(path("filtered")).keys(), QStringList({"sub", "sub/b", "sub/deeper", "sub/deeper/c"}));

    // Overwriting is allowed in both calls; a missing source and a destination inside the source
    // are refused all the same.
    EXPECT_FALSE(VTLFileSysCopyFilesInDirectory(path("missing"), path("x"), true, true));
    EXPECT_FALSE(VTLFileSysCopyFilesInDirectory(path("src"), path("src/sub/into"), true, true));
}

TEST_F(VTLFileSysCopyTest, BytewiseCopyReplacesOnlyOnSuccess)
{
    ASSERT_TRUE(makeFile(path("src"), "0123456789"));
    ASSERT_TRUE(makeFile(path("dst"), "abcdefghij", 0600));
    // The callback does the copying and its result decides over success: here the first three of
    // ten bytes, true when all three were written.
    const auto copyThree = [](QFile& in, QFile& out) { return out.write(in.read(3)) == 3; };
    EXPECT_TRUE(VTLFileSysManageBytewiseCopyForPaths(path("src"), path("dst"), copyThree));
    // Writing over the old bytes in place would leave 012defghij; the new content has to replace
    // the old as a whole.
    EXPECT_EQ(readFile(path("dst")), QByteArray("012"));
    // The replaced file's permissions stay in force for the new content.
    EXPECT_EQ(modeOf(path("dst")), 0600u);

    // Bytes were already written when the callback reports failure, yet the destination must still
    // hold the previous result.
    EXPECT_FALSE(VTLFileSysManageBytewiseCopyForPaths(path("src"), path("dst"), [](QFile&, QFile& out) {
        out.write("partial");
        return false;
    }));
    EXPECT_EQ(readFile(path("dst")), QByteArray("012"));

    // Missing parent folders of the destination are made on the way.
    EXPECT_TRUE(VTLFileSysManageBytewiseCopyForPaths(path("src"), path("new/folder/file"), copyThree));
    EXPECT_EQ(readFile(path("new/folder/file")), QByteArray("012"));
    EXPECT_FALSE(VTLFileSysManageBytewiseCopyForPaths(path("missing"), path("x"), copyThree));
    expectNoLeftovers(root());
}

TEST_F(VTLFileSysCopyTest, HardLinks)
{
    const QString p = kVTLFileSysTempItemRenamePrefix;
    ASSERT_TRUE(makeFile(path("src/a/b"), "b"));
    ASSERT_TRUE(makeFile(path("src/c"), "c"));
    ASSERT_TRUE(QDir().mkpath(path("src/empty")));
    // The destination comes first, the source second.
    EXPECT_TRUE(VTLFileSysCreateHardlinkedRecursiveCopyOfDirectory(path("dst"), path("src"), p));
    // Files get the prefix in front of their own name and folders keep theirs: a/b becomes a/
    // followed by the prefix and b.
    EXPECT_EQ(snapshot(path("dst")).keys(), QStringList({p + "c", "a", "a/" + p + "b", "empty"}));
    const auto inode = [](const QString& f) {
        // A missing item has no attributes and would give 0 here, so the names are checked before
        // the numbers are compared.
        return VTLFileSysAttributesForFileAtPath(f).value(kVTLFileSystemFileNumberKey).toULongLong();
    };
    // Equal inode numbers prove a second name for the same file; a copy would have its own.
    EXPECT_EQ(inode(path("dst/a/" + p + "b")), inode(path("src/a/b")));

    ASSERT_TRUE(makeFile(path("other"), "other"));
    // The first path is the name to be made, the second the existing file. An occupied name is
    // kept unless replacing is allowed.
    EXPECT_FALSE(VTLFileSysHardLinkFile(path("other"), path("src/c"), false));
    EXPECT_EQ(readFile(path("other")), QByteArray("other"));
    EXPECT_TRUE(VTLFileSysHardLinkFile(path("other"), path("src/c"), true));
    EXPECT_EQ(inode(path("other")), inode(path("src/c")));
    EXPECT_FALSE(VTLFileSysHardLinkFile(path("x"), path("missing"), true));
    EXPECT_FALSE(VTLFileSysCreateHardlinkedRecursiveCopyOfDirectory(path("dst2"), path("missing")));
    expectNoLeftovers(root());
}
