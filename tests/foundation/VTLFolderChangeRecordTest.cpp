/*
 * Checks that a record of folder changes marks the folders where something happened and never
 * calls a tree unchanged when reports may have been lost. The order matters in each test: the tree
 * is made first, then the record, then the change, and takeChanges collects what happened in
 * between. Its result holds the changed folders, the sub-paths watched without a gap, and a sign
 * that a new record would do better. Most checks go through treeIsUnchanged, which takes a path
 * relative to the watched root.
 */
#include "foundation/VTLFolderChangeRecord.h"
#include "common/VTLTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <utime.h>

namespace {

// One row of the change table. A tree counts as changed when anything below it changed, so a row
// can list a folder together with its parent, as with "pages/b/c" and "pages/b".
struct ChangeCase
{
    const char* name;
    // Gets the root as an argument because each row runs in a temporary folder of its own, not in
    // the fixture's. It returns nothing, as ASSERT macros inside it require.
    std::function<void(const QString& root)> change;
    QList<QByteArray> changedTrees;    // must not count as unchanged
    QList<QByteArray> unchangedTrees;  // must count as unchanged
};

class VTLFolderChangeRecordTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no test works on a
        // half-made tree.
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        for (const char* file : {"pages/a/elements.json", "pages/b/c/deep.json", "pages/d/elements.json", "images/x.jpg"})
            ASSERT_TRUE(VTLTest::writeFile(root + '/' + file, "0123456789"));
    }
    QString path(const char* relative) const { return root + '/' + relative; }

    QTemporaryDir dir;
    QString root;
};

} // namespace

// Every kind of change, whoever makes it, marks the folder it happens in (and a folder that
// appears marks everything in it); folders beside it stay unchanged.
TEST_F(VTLFolderChangeRecordTest, EveryChangeMarksItsFolderAndNothingElse)
{
    const QList<ChangeCase> cases = {
        {"write in place, same size",
         [](const QString& r) {
             // ReadWrite keeps the old bytes. Overwriting the first of ten leaves the size at 10,
             // so a comparison of sizes would miss the change. The file is flushed and closed when
             // the lambda returns, before the changes are taken.
             QFile file(r + "/pages/a/elements.json");
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             file.write("9");
         },
         {"pages/a", "pages"},
         {"pages/b", "pages/d", "images"}},
        {"times set back", [](const QString& r) { utime(QFile::encodeName(r + "/pages/b/c/deep.json").constData(), nullptr); },
         {"pages/b/c", "pages/b"},
         {"pages/a", "pages/d"}},
        {"file removed", [](const QString& r) { QFile::remove(r + "/pages/d/elements.json"); }, {"pages/d"}, {"pages/a"}},
        {"file renamed in from outside",
         [](const QString& r) {
             // The file is first written beside the root, under a name made unique by the root's
             // own, so that only the rename takes place inside the watched tree.
             VTLTest::writeFile(r + "/../outside-" + QFileInfo(r).fileName(), "new");
             QFile::rename(r + "/../outside-" + QFileInfo(r).fileName(), r + "/pages/a/moved.json");
         },
         {"pages/a"},
         {"pages/b"}},
        {"new folders filled before anybody looks",
         [](const QString& r) { VTLTest::writeFile(r + "/pages/n/m/inner.json", "x"); },
         {"pages/n", "pages/n/m", "pages"},
         {"pages/a", "pages/b"}},
        {"folder removed", [](const QString& r) { QDir(r + "/pages/b").removeRecursively(); }, {"pages"}, {"pages/a", "images"}},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each row keeps one change, such as the removal of pages/b, from
        // spoiling the next row's expectations.
        QTemporaryDir caseDir;
        const QString r = caseDir.path();
        for (const char* file : {"pages/a/elements.json", "pages/b/c/deep.json", "pages/d/elements.json", "images/x.jpg"})
            ASSERT_TRUE(VTLTest::writeFile(r + '/' + file, "0123456789"));
        // Must come after the files are written and before the change: earlier writes would
        // otherwise be reported, and an earlier change would be missed.
        VTLFolderChangeRecord record(r, {QStringLiteral("pages"), QStringLiteral("images")});
        c.change(r);
        const VTLFolderChangeRecord::Changes changes = record.takeChanges();
        // Both sub-paths stay complete even when folders appear or vanish below them; only then
        // can treeIsUnchanged be true for the neighbours.
        EXPECT_EQ(changes.complete, (QSet<QByteArray>{"pages", "images"}));
        EXPECT_FALSE(changes.worthRenewing);
        for (const QByteArray& tree : c.changedTrees)
            EXPECT_FALSE(changes.treeIsUnchanged(tree)) << tree.constData();
        for (const QByteArray& tree : c.unchangedTrees)
            EXPECT_TRUE(changes.treeIsUnchanged(tree)) << tree.constData();
        // A take starts afresh; what is given back comes again.
        const VTLFolderChangeRecord::Changes again = record.takeChanges();
        EXPECT_TRUE(again.changed.isEmpty());
        record.restoreChanges(changes);
        EXPECT_EQ(record.takeChanges().changed, changes.changed);
    }
}

// A folder that appeared is watched from then on: a later write inside it is seen too.
TEST_F(VTLFolderChangeRecordTest, FoldersThatAppearAreWatchedFromThenOn)
{
    VTLFolderChangeRecord record(root, {QStringLiteral("pages")});
    ASSERT_TRUE(VTLTest::writeFile(path("pages/n/m/inner.json"), "x"));
    // Takes away the reports of the new folders, so that only the second write can mark pages/n/m
    // below.
    record.takeChanges();
    ASSERT_TRUE(VTLTest::writeFile(path("pages/n/m/inner.json"), "changed"));
    const auto changes = record.takeChanges();
    EXPECT_FALSE(changes.treeIsUnchanged("pages/n/m"));
    EXPECT_TRUE(changes.treeIsUnchanged("pages/a"));

    // Very deep folders are watched too (one folder open at a time, no recursion).
    QByteArray deep = "pages/deep";
    // 1500 levels of two characters give a relative path of 3010 characters, deep enough to strain
    // a recursive walk yet below the 4096 that Linux allows for a path, provided the root is
    // short.
    for (int i = 0; i < 1500; ++i)
        deep += "/d";
    ASSERT_TRUE(QDir().mkpath(root + '/' + QString::fromLatin1(deep)));
    // Collects the creation of the deep folders; without it that alone would mark them, and the
    // write at the bottom would prove nothing.
    record.takeChanges();
    ASSERT_TRUE(VTLTest::writeFile(root + '/' + QString::fromLatin1(deep) + "/bottom.json", "x"));
    const auto deeper = record.takeChanges();
    EXPECT_EQ(deeper.complete, QSet<QByteArray>{"pages"});
    EXPECT_FALSE(deeper.treeIsUnchanged(deep));
}

// Whatever may have been missed makes the sub-path incomplete for good: nothing in it counts as
// unchanged.
TEST_F(VTLFolderChangeRecordTest, WhatMayHaveBeenMissedMakesTheSubPathIncomplete)
{
    {
        SCOPED_TRACE("missing at the start, or a file");
        // Only "pages" is a folder when the record starts. "later" doesn't exist and images/x.jpg
        // is a file, so neither can ever be complete in this record.
        VTLFolderChangeRecord record(root, {QStringLiteral("later"), QStringLiteral("images/x.jpg"), QStringLiteral("pages")});
        ASSERT_TRUE(VTLTest::writeFile(path("later/file"), "x"));
        const auto changes = record.takeChanges();
        EXPECT_EQ(changes.complete, QSet<QByteArray>{"pages"});
        EXPECT_FALSE(changes.treeIsUnchanged("later"));
        EXPECT_TRUE(changes.worthRenewing);  // "later" is a folder now
    }
    {
        SCOPED_TRACE("replaced by another folder");
        VTLFolderChangeRecord record(root, {QStringLiteral("pages"), QStringLiteral("images")});
        ASSERT_TRUE(QDir().rename(path("pages"), path("old-pages")));
        ASSERT_TRUE(QDir().mkpath(path("pages/a")));
        record.takeChanges();
        // Nothing happens between the two takes, so "pages" still missing from the second one
        // shows that the loss outlasts a take. The new folder has the old name but isn't the one
        // being watched.
        const auto changes = record.takeChanges();
        EXPECT_EQ(changes.complete, QSet<QByteArray>{"images"});
        EXPECT_FALSE(changes.treeIsUnchanged("pages/a"));
        EXPECT_TRUE(changes.worthRenewing);
    }
    {
        SCOPED_TRACE("more reports than the kernel keeps");
        VTLFolderChangeRecord record(root, {QStringLiteral("pages"), QStringLiteral("images")});
        QFile limit(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
        ASSERT_TRUE(limit.open(QIODevice::ReadOnly));
        // Twice the queue limit plus a margin: a limit of 16384 gives 32868 writes, with nobody
        // reading the queue meanwhile.
        const int reports = limit.readAll().trimmed().toInt() * 2 + 100;
        // Passed when the limit is above 149950. The skip leaves the whole test, which costs
        // nothing more because this is its last block.
        if (reports > 300000)
            GTEST_SKIP() << "the kernel keeps too many reports to overflow quickly";
        // Alternating files: equal reports in a row are merged.
        QFile a(path("images/x.jpg")), b(path("pages/a/new.json"));
        ASSERT_TRUE(a.open(QIODevice::WriteOnly) && b.open(QIODevice::WriteOnly));
        // Each write is flushed at once; otherwise QFile would gather many of them into one system
        // call and the queue would not fill.
        for (int i = 0; i < reports; ++i) {
            (i % 2 ? a : b).write("x", 1);
            (i % 2 ? a : b).flush();
        }
        const auto changes = record.takeChanges();
        EXPECT_TRUE(changes.complete.isEmpty());
        // Nobody touched pages/d, but a lost report could have been about it, so it must not count
        // as unchanged.
        EXPECT_FALSE(changes.treeIsUnchanged("pages/d"));
        EXPECT_TRUE(changes.worthRenewing);
        // A new record watches everything again.
        VTLFolderChangeRecord renewed(root, {QStringLiteral("pages"), QStringLiteral("images")});
        EXPECT_EQ(renewed.takeChanges().complete, (QSet<QByteArray>{"pages", "images"}));
    }
}
