// Walks, tree sizes and the prefix families of the file layer.
#include "foundation/VTLFileSys.h"

#include "VTLFileSysTestSupport.h"

#include <unistd.h>

using namespace VTLFileSysTest;

class VTLFileSysWalkTest : public ScratchTest {};

TEST_F(VTLFileSysWalkTest, FlatWalkListsHiddenItemsAndDoesNotFollowLinks)
{
    ASSERT_TRUE(makeFile(path("d/.hidden"), "x"));
    ASSERT_TRUE(makeFile(path("d/sub/inner"), "x"));
    // The target "sub" is relative to the link's own folder, so the link leads to a real
    // directory. It must still be reported as a non-directory, without the "/" added below.
    ASSERT_EQ(symlink("sub", QFile::encodeName(path("d/link")).constData()), 0);
    QStringList seen;
    VTLFileSysIterateOverDirectoryContentsWithBlock(QUrl::fromLocalFile(path("d")),
                                                    [&](const QUrl& url, const QString& name, bool isDirectory) {
                                                        EXPECT_EQ(url.toLocalFile(), path("d/" + name));
                                                        seen << name + (isDirectory ? "/" : "");
                                                    });
    // The list is compared in order, and "inner" must not appear because this walk stays on one
    // level.
    EXPECT_EQ(seen, QStringList({".hidden", "link", "sub/"}));
}

TEST_F(VTLFileSysWalkTest, TreeWalkGivesRelativeFoldersAndVisitsFoldersFirst)
{
    ASSERT_TRUE(makeFile(path("t/a/b/f"), "x"));
    ASSERT_TRUE(makeFile(path("t/g"), "x"));
    QStringList withRoot, withNull;
    // The second argument is the relative path to start from. An empty string asks for relative
    // folders, while the null string in the next call makes each reported folder null.
    VTLFileSysIterateOverDirectoryContentsRecursiveWithBlock(
        QUrl::fromLocalFile(path("t")), "", [&](const QUrl&, const QString& name, const QString& rel, bool dir) {
            withRoot << QString("%1|%2|%3").arg(rel, name).arg(dir);
        });
    // Each entry reads folder|name|isDirectory. "a/b|f|0" is the file f inside a/b, and it comes
    // after "a" and "a/b" because a folder is reported before its contents.
    EXPECT_EQ(withRoot, QStringList({"|a|1", "a|b|1", "a/b|f|0", "|g|0"}));
    VTLFileSysIterateOverDirectoryContentsRecursiveWithBlock(
        QUrl::fromLocalFile(path("t")), QString(),
        [&](const QUrl&, const QString&, const QString& rel, bool) { withNull << (rel.isNull() ? "null" : rel); });
    EXPECT_EQ(withNull, QStringList({"null", "null", "null", "null"}));

    // Renaming the folder being visited leaves its contents unvisited.
    QStringList names;
    VTLFileSysIterateOverDirectoryContentsRecursiveWithBlock(
        QUrl::fromLocalFile(path("t")), "", [&](const QUrl& url, const QString& name, const QString&, bool) {
            names << name;
            if (name == "a")
                VTLFileSysMoveFile(url.toLocalFile(), path("t/z"), false);
        });
    // Neither b nor f is reported, since "a" was gone when the walk would have entered it, and its
    // new name "z" doesn't turn up as an extra item either.
    EXPECT_EQ(names, QStringList({"a", "g"}));
}

TEST_F(VTLFileSysWalkTest, DirectorySizeSumsFilesAndCountsThem)
{
    ASSERT_TRUE(makeFile(path("s/one"), "1"));
    ASSERT_TRUE(makeFile(path("s/x/two"), "22"));
    ASSERT_TRUE(makeFile(path("s/x/three"), "333"));
    // Starting at 5 rather than 0 shows that the function adds to the counter: three files make it
    // 8, and the single file below makes it 9. The sizes 1 + 2 + 3 give the 6 bytes.
    uint64_t counter = 5;
    EXPECT_EQ(VTLFileSysGetDirectorySize(QUrl::fromLocalFile(path("s")), &counter), 6);
    EXPECT_EQ(counter, 8u);
    EXPECT_EQ(VTLFileSysGetDirectorySize(QUrl::fromLocalFile(path("s/x/two")), &counter), 2);
    EXPECT_EQ(counter, 9u);
    // A missing path counts as size 0, and so does an empty URL, where the counter is left out
    // altogether.
    EXPECT_EQ(VTLFileSysGetDirectorySize(QUrl::fromLocalFile(path("missing")), &counter), 0);
    EXPECT_EQ(VTLFileSysGetDirectorySize(QUrl()), 0);
}

TEST_F(VTLFileSysWalkTest, RemovingByPrefix)
{
    const QString keep = kVTLFileSysTempCopiedItemRenamePrefix;
    ASSERT_TRUE(makeFile(path("r/plain"), "x"));
    ASSERT_TRUE(makeFile(path("r/" + keep + "kept"), "x"));
    ASSERT_TRUE(makeFile(path("r/sub/other"), "x"));
    ASSERT_TRUE(makeFile(path("r/sub/" + keep + "alsoKept"), "x"));

    // An empty prefix list would match no file and so spare none; the call refuses it and removes
    // nothing. The 5 items are four files and the folder "sub".
    EXPECT_FALSE(VTLFileSysRemoveAllFilesWithoutPrefixInFolderRecursive(path("r"), {}));
    EXPECT_EQ(snapshot(path("r")).size(), 5);

    EXPECT_TRUE(VTLFileSysRemoveAllFilesWithoutPrefixInFolderRecursive(path("r"), {keep}));
    // "sub" stays although its name lacks the prefix: only files are removed for want of it, at
    // every depth.
    EXPECT_EQ(snapshot(path("r")).keys(), QStringList({keep + "kept", "sub", "sub/" + keep + "alsoKept"}));

    ASSERT_TRUE(makeFile(path("r/" + keep + "dir/inside"), "x"));
    // Here a matching folder goes with its contents, so "inside" disappears although its own name
    // has no prefix.
    EXPECT_TRUE(VTLFileSysRemoveFilesWithPrefixInFolderRecursive(path("r"), keep));
    EXPECT_EQ(snapshot(path("r")).keys(), QStringList({"sub"}));
}

TEST_F(VTLFileSysWalkTest, AddingPrefixLeavesTakenNamesAlone)
{
    const QString p = kVTLFileSysTempItemRenamePrefix;
    ASSERT_TRUE(makeFile(path("r/a"), "new a"));
    ASSERT_TRUE(QDir().mkpath(path("r/" + p + "a")));  // folders are not renamed, so the name stays taken
    ASSERT_TRUE(makeFile(path("r/sub/b"), "b"));
    // The last argument says whether a taken name may be replaced. With false, "a" is skipped, yet
    // the walk goes on to rename sub/b and the call still succeeds.
    EXPECT_TRUE(VTLFileSysRenameAllFilesByAddingPrefixInFolderRecursive(path("r"), p, false));
    EXPECT_EQ(readFile(path("r/a")), QByteArray("new a"));
    EXPECT_TRUE(QFileInfo(path("r/" + p + "a")).isDir());
    EXPECT_EQ(readFile(path("r/sub/" + p + "b")), QByteArray("b"));
    EXPECT_TRUE(QFileInfo(path("r/sub")).isDir());

    // With true, the folder holding the prefixed name gives way to the file, leaving one entry
    // with the bytes of "a".
    EXPECT_TRUE(VTLFileSysRenameAllFilesByAddingPrefixInFolderRecursive(path("r"), p, true));
    EXPECT_FALSE(QFileInfo::exists(path("r/a")));
    EXPECT_EQ(readFile(path("r/" + p + "a")), QByteArray("new a"));
    EXPECT_EQ(entryNames(path("r")), QStringList({p + "a", "sub"}));
}

TEST_F(VTLFileSysWalkTest, RemovingPrefixRenamesFoldersWithoutDescending)
{
    const QString p = kVTLFileSysTempItemRenamePrefix;
    const QString c = kVTLFileSysTempCopiedItemRenamePrefix;
    ASSERT_TRUE(makeFile(path("r/plain"), "x"));
    // No name carries either prefix yet, so there is nothing to rename and the result is false.
    EXPECT_FALSE(VTLFileSysRenameFilesByRemovingPrefixInFolderRecursive(path("r"), {p, c}, true));

    ASSERT_TRUE(makeFile(path("r/" + p + "folder/" + p + "inner"), "inner"));
    ASSERT_TRUE(makeFile(path("r/" + c + "plain"), "replacement"));
    EXPECT_TRUE(VTLFileSysRenameFilesByRemovingPrefixInFolderRecursive(path("r"), {p, c}, true));
    // "inner" keeps its prefix because its folder was itself renamed and is not entered. The
    // prefixed "plain" has replaced the old one, as overwriting was allowed.
    EXPECT_EQ(snapshot(path("r")).keys(), QStringList({"folder", "folder/" + p + "inner", "plain"}));
    EXPECT_EQ(readFile(path("r/plain")), QByteArray("replacement"));

    // Without overwrite a taken name keeps both items.
    ASSERT_TRUE(makeFile(path("r/" + c + "plain"), "second"));
    EXPECT_FALSE(VTLFileSysRenameFilesByRemovingPrefixInFolderRecursive(path("r"), {c}, false));
    EXPECT_EQ(readFile(path("r/plain")), QByteArray("replacement"));
    EXPECT_EQ(readFile(path("r/" + c + "plain")), QByteArray("second"));
}
