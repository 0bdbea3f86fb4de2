// Publishing an issue and the index on any server the test runs: a new folder, a replaced one
// holding exactly the new issue, siblings untouched, the root refused, what a kill leaves
// cleared by the next run, a cancel that leaves the old issue, and the index renamed into place.
#pragma once

#include "upload/VTLUploadIssuePublishing.h"
#include "upload/VTLUploadIssueTargetWindowController.h"
#include "upload/VTLUploadController.h"
#include "upload/VTLUploadRemoteExportedIssuesCollection.h"
#include "VTLUploadTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

inline void VTLUploadPublishingWrite(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
}

// The server's files before the server starts (pure-ftpd hands its root to its user then).
inline void VTLUploadWritePublishingScenarioFiles(const QString& local)
{
    VTLUploadPublishingWrite(local + QStringLiteral("/site/issues/2/old.txt"), "old issue");
    VTLUploadPublishingWrite(local + QStringLiteral("/site/issues/2/deep/old.css"), "old css");
    VTLUploadPublishingWrite(local + QStringLiteral("/site/issues/3/index.html"), "other issue");
    VTLUploadPublishingWrite(local + QStringLiteral("/site/issues.json"), "{\"issues\": []}");
    VTLUploadPublishingWrite(local + QStringLiteral("/site/covers/3.jpg"), "cover 3");
}

// What the test changes on the server's disk belongs to the server's user, as its own files do.
inline void VTLUploadPublishingHandOver(const QString& path, const QString& like)
{
    if (geteuid() == 0)
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("--reference=") + like, path});
}

// Hostile indexes on the server: a 100 MB file is refused (by its listed size, and the download
// itself stops at the cap whatever a listing says), an identifier leaving its folder is refused
// naming the entry, and the server's files, a decoy outside the site among them, stay unchanged.
inline void VTLUploadRunHostileIndexScenario(VTLUploadController& engine, const QString& local, const QString& remote)
{
    auto at = [&](const QString& sub) { return VTLUploadControllerJoinPath(remote, sub); };
    VTLUploadPublishingWrite(local + QStringLiteral("/decoy/keep.txt"), "the server's own file");
    VTLUploadPublishingWrite(local + QStringLiteral("/site/hostile.json"),
                             R"({"version": "1.0", "issues": [{"issue_identifier": "../..", "issue_order": 1, "issue_download_url": "issues/../.."}]})");
    const QString huge = local + QStringLiteral("/site/huge.json");
    {
        QFile file(huge);  // sparse: the disk holds none of it
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(100ll * 1024 * 1024));
    }
    VTLUploadPublishingHandOver(local + QStringLiteral("/decoy"), local + QStringLiteral("/site"));
    VTLUploadPublishingHandOver(huge, local + QStringLiteral("/site"));
    VTLUploadPublishingHandOver(local + QStringLiteral("/site/hostile.json"), local + QStringLiteral("/site"));
    const auto before = VTLUploadTestHashTree(local);

    VTLError error;
    EXPECT_FALSE(VTLUploadIssueTargetWindowController::downloadAndParseIssueCollection(engine, at(QStringLiteral("site/huge.json")), &error));
    EXPECT_FALSE(error.localizedFailureReason().isEmpty());
    QTemporaryDir mine;
    const QString copy = mine.filePath(QStringLiteral("index.json"));
    error = VTLError();
    EXPECT_FALSE(engine.performDownloadOfFile(at(QStringLiteral("site/huge.json")), copy, kVTLUploadRemoteIssuesIndexMaximumBytes, &error));
    EXPECT_TRUE(error.localizedFailureReason().contains(QStringLiteral("larger than"))) << error.localizedFailureReason().toStdString();
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(QDir(mine.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    error = VTLError();
    EXPECT_FALSE(VTLUploadIssueTargetWindowController::downloadAndParseIssueCollection(engine, at(QStringLiteral("site/hostile.json")), &error));
    EXPECT_TRUE(error.localizedFailureReason().contains(QStringLiteral("Entry 1"))) << error.localizedFailureReason().toStdString();
    EXPECT_EQ(VTLUploadTestHashTree(local), before);
    QFile::remove(huge);
}

inline void VTLUploadRunPublishingScenario(VTLUploadController& engine, const QString& local, const QString& remote)
{
    auto at = [&](const QString& sub) { return VTLUploadControllerJoinPath(remote, sub); };
    QTemporaryDir exports;
    const QString a = exports.filePath(QStringLiteral("a")), b = exports.filePath(QStringLiteral("b"));
    VTLUploadPublishingWrite(a + QStringLiteral("/index.html"), "issue a");
    VTLUploadPublishingWrite(a + QStringLiteral("/pages/1 ü.html"), QByteArray(70000, 'p'));
    VTLUploadPublishingWrite(b + QStringLiteral("/index.html"), "issue b");
    VTLUploadPublishingWrite(b + QStringLiteral("/media/x.png"), QByteArray(5000, 'x'));
    const auto three = VTLUploadTestHashTree(local + QStringLiteral("/site/issues/3"));
    VTLUploadPublishingWrite(local + QStringLiteral("/site/issues/2.vtl-new-not-ours"), "a file of the user's");
    // What a run puts beside its targets; a name of the user's that only looks alike stays.
    auto hiddenLeftovers = [&] {
        return (QDir(local + QStringLiteral("/site/issues")).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot)
                + QDir(local + QStringLiteral("/site")).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot))
            .filter(QRegularExpression(QStringLiteral("\\.vtl-(new|old)-[0-9a-f]{12}$")));
    };

    QList<VTLError> errors;
    // A new folder (its parent missing too) holds the export.
    EXPECT_EQ(VTLUploadPublishFolder(engine, a, at(QStringLiteral("site/new/issues/1")), &errors), VTLUploadPublishResult::Done);
    EXPECT_EQ(VTLUploadTestHashTree(local + QStringLiteral("/site/new/issues/1")), VTLUploadTestHashTree(a));
    // A folder holding files holds exactly the export afterwards; its sibling is untouched.
    EXPECT_EQ(*VTLUploadRemoteFolderContents(engine, at(QStringLiteral("site/issues/2"))), (QStringList{QStringLiteral("deep"), QStringLiteral("old.txt")}));
    EXPECT_EQ(VTLUploadPublishFolder(engine, b, at(QStringLiteral("site/issues/2")), &errors), VTLUploadPublishResult::Done);
    EXPECT_EQ(VTLUploadTestHashTree(local + QStringLiteral("/site/issues/2")), VTLUploadTestHashTree(b));
    EXPECT_EQ(VTLUploadTestHashTree(local + QStringLiteral("/site/issues/3")), three);
    EXPECT_TRUE(hiddenLeftovers().isEmpty()) << hiddenLeftovers().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(errors.isEmpty());

    // The root and the login folder are refused, nothing sent.
    const auto before = VTLUploadTestHashTree(local);
    for (const QString& protectedPath : {QStringLiteral("/"), QStringLiteral(""), engine.remoteBasePath(), engine.remoteBasePath() + QStringLiteral("/.")}) {
        errors.clear();
        EXPECT_EQ(VTLUploadPublishFolder(engine, a, protectedPath, &errors), VTLUploadPublishResult::Failed);
        EXPECT_EQ(errors.size(), 1);
    }
    EXPECT_EQ(VTLUploadTestHashTree(local), before);

    // What kills leave: a half transfer beside the target, and the old folder renamed aside with
    // the target gone (killed between the renames). The next run ends with exactly the new issue.
    const QString issues = local + QStringLiteral("/site/issues");
    VTLUploadPublishingWrite(issues + QStringLiteral("/2.vtl-new-0123456789ab/index.html"), "half");
    QDir(issues).rename(QStringLiteral("2"), QStringLiteral("2.vtl-old-cafecafecafe"));
    VTLUploadPublishingHandOver(issues, issues + QStringLiteral("/3"));
    errors.clear();
    EXPECT_EQ(VTLUploadPublishFolder(engine, a, at(QStringLiteral("site/issues/2")), &errors), VTLUploadPublishResult::Done);
    EXPECT_EQ(VTLUploadTestHashTree(issues + QStringLiteral("/2")), VTLUploadTestHashTree(a));
    EXPECT_TRUE(hiddenLeftovers().isEmpty()) << hiddenLeftovers().join(QLatin1Char(' ')).toStdString();

    // Cancelled during the transfer: the old issue stays as it was, nothing is left beside it.
    for (int i = 0; i < 60; ++i)
        VTLUploadPublishingWrite(b + QStringLiteral("/many/%1.html").arg(i), QByteArray(2000, 'm'));
    const auto issueTwo = VTLUploadTestHashTree(issues + QStringLiteral("/2"));
    engine.maxConcurrentUploads = 1;
    engine.setProgressHandler([&engine](double progress) {
        if (progress > 0)
            engine.cancel();
    });
    errors.clear();
    EXPECT_EQ(VTLUploadPublishFolder(engine, b, at(QStringLiteral("site/issues/2")), &errors), VTLUploadPublishResult::Cancelled);
    engine.setProgressHandler({});
    engine.maxConcurrentUploads = 8;
    EXPECT_EQ(VTLUploadTestHashTree(issues + QStringLiteral("/2")), issueTwo);
    EXPECT_TRUE(hiddenLeftovers().isEmpty()) << hiddenLeftovers().join(QLatin1Char(' ')).toStdString();

    // The index: covers first, then the index under a hidden name renamed over the old one.
    QTemporaryDir staging;
    VTLUploadPublishingWrite(staging.filePath(QStringLiteral("covers/2.jpg")), "cover 2");
    VTLUploadPublishingWrite(staging.filePath(QStringLiteral("issues.json")), "{\"version\": \"1.0\", \"issues\": [1]}");
    errors.clear();
    EXPECT_EQ(VTLUploadPublishIssuesIndex(engine, staging.path(), at(QStringLiteral("site")), QStringLiteral("issues.json"), &errors),
              VTLUploadPublishResult::Done);
    for (const VTLError& e : errors)
        ADD_FAILURE() << e.localizedDescription().toStdString() << " " << e.localizedFailureReason().toStdString();
    QFile index(local + QStringLiteral("/site/issues.json"));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    EXPECT_EQ(index.readAll(), QByteArray("{\"version\": \"1.0\", \"issues\": [1]}"));
    EXPECT_TRUE(QFileInfo(local + QStringLiteral("/site/covers/2.jpg")).isFile());
    EXPECT_TRUE(QFileInfo(local + QStringLiteral("/site/covers/3.jpg")).isFile());
    EXPECT_TRUE(hiddenLeftovers().isEmpty()) << hiddenLeftovers().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(QFileInfo(local + QStringLiteral("/site/issues/2.vtl-new-not-ours")).isFile());

    VTLUploadRunHostileIndexScenario(engine, local, remote);
}
