// The remote file browser as a user works with it, against any server the test runs: listing
// once, new folders, typed names that are refused before anything is sent, renames (a refused one
// restores the name; a renamed folder keeps its listed contents), deletions with the question and
// its suppression box (a refused one puts the item back at its place).
#pragma once

#include "app/VTLPreferences.h"
#include "upload/VTLUploadRemoteFileSystemBrowserViewController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <atomic>

// An engine that counts what it was asked, then asks the real one.
template <class Engine>
class VTLUploadCountingEngine : public Engine
{
public:
    std::atomic<int> listings{0}, made{0}, moved{0}, deleted{0};
    bool listDirectoryAtAbsolutePath(const QString& path, VTLUploadListing* listing, VTLError* error) override
    {
        ++listings;
        return Engine::listDirectoryAtAbsolutePath(path, listing, error);
    }
    bool createDirectoryAtAbsolutePath(const QString& path, VTLError* error) override
    {
        ++made;
        return Engine::createDirectoryAtAbsolutePath(path, error);
    }
    bool moveItemAtAbsolutePath(const QString& from, const QString& to, VTLError* error) override
    {
        ++moved;
        return Engine::moveItemAtAbsolutePath(from, to, error);
    }
    bool deleteFileAtPath(const QString& path, VTLError* error) override
    {
        ++deleted;
        return Engine::deleteFileAtPath(path, error);
    }
    bool deleteDirectoryAtPath(const QString& path, VTLError* error) override
    {
        ++deleted;
        return Engine::deleteDirectoryAtPath(path, error);
    }
};

// The server's files, written before the server starts (pure-ftpd hands its root to its user then).
inline void VTLUploadWriteBrowserScenarioFiles(const QString& local)
{
    auto file = [](const QString& path) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("x");
    };
    file(local + QStringLiteral("/a/sub/x.txt"));
    file(local + QStringLiteral("/b.txt"));
    file(local + QStringLiteral("/gone.txt"));
    file(local + QStringLiteral("/lost.txt"));
}

template <class Engine>
void VTLUploadRunBrowserScenario(const std::shared_ptr<VTLUploadCountingEngine<Engine>>& engine, const QString& local,
                                 const QString& remote)
{
    VTLUploadListing rootListing;
    VTLError error;
    ASSERT_TRUE(engine->listDirectoryAtAbsolutePath(remote, &rootListing, &error));
    engine->listings = 0;

    VTLPreferencesSetValueForKey(kVTLPreferencesSuppressRemoteFileBrowserDeletionWarningKey, QVariant());
    VTLUploadRemoteFileSystemBrowserViewController browser;
    browser.setUploadController(engine);
    browser.setRootDirectoryListing(rootListing, remote);
    // Not shown: no in-place editor commits on its own; names are committed as the editor does.
    auto settle = [&] {
        QElapsedTimer t;
        t.start();
        while (browser.isBusy() && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        EXPECT_FALSE(browser.isBusy());
    };
    auto at = [&](const QString& name) { return remote == QLatin1String("/") ? QLatin1Char('/') + name : remote + QLatin1Char('/') + name; };
    EXPECT_EQ(browser.childNames(remote).value_or(QStringList()).join(QLatin1Char(',')), QStringLiteral("a,b.txt,gone.txt,lost.txt"));
    EXPECT_TRUE(browser.pathIsDirectory(at(QStringLiteral("a"))));
    EXPECT_FALSE(browser.pathIsDirectory(at(QStringLiteral("b.txt"))));

    // A folder is listed once; going back to it costs nothing until it is refreshed.
    browser.openFolder(at(QStringLiteral("a")));
    settle();
    EXPECT_EQ(browser.childNames(at(QStringLiteral("a"))).value_or(QStringList()), QStringList{QStringLiteral("sub")});
    browser.selectPath(at(QStringLiteral("b.txt")));
    EXPECT_EQ(browser.selectedPath(), at(QStringLiteral("b.txt")));
    browser.openFolder(at(QStringLiteral("a")));
    settle();
    EXPECT_EQ(engine->listings, 1);
    browser.refreshFolder(at(QStringLiteral("a")));
    settle();
    EXPECT_EQ(engine->listings, 2);
    browser.openFolder(at(QStringLiteral("a/sub")));
    settle();
    EXPECT_EQ(browser.childNames(at(QStringLiteral("a/sub"))).value_or(QStringList()), QStringList{QStringLiteral("x.txt")});

    // New folders: the default name, then " 2"; an empty name removes one without a request.
    const QString first = browser.createFolderIn(remote);
    const QString second = browser.createFolderIn(remote);
    EXPECT_EQ(first, at(QStringLiteral("untitled folder")));
    EXPECT_EQ(second, at(QStringLiteral("untitled folder 2")));
    browser.commitName(first, QStringLiteral("  "));
    // Names that would reach another folder or end the command are refused before anything is sent.
    for (const QString& hostile : {QStringLiteral("x/y"), QStringLiteral("x\r\nDELE b.txt"), QStringLiteral("x\nq"),
                                   QString(QStringLiteral("x")) + QChar(0) + QStringLiteral("y"), QStringLiteral("..")}) {
        browser.commitName(second, hostile);
        browser.commitName(at(QStringLiteral("b.txt")), hostile);
    }
    settle();
    EXPECT_EQ(engine->made + engine->moved, 0);
    EXPECT_EQ(browser.childNames(remote).value_or(QStringList()).join(QLatin1Char(',')),
              QStringLiteral("a,b.txt,gone.txt,lost.txt,untitled folder 2"));
    browser.commitName(second, QStringLiteral("made"));
    settle();
    EXPECT_EQ(engine->made, 1);
    EXPECT_TRUE(QFileInfo(local + QStringLiteral("/made")).isDir());

    // A renamed folder keeps its listed contents (no new listing) and is sorted in.
    const int listed = engine->listings;
    browser.commitName(at(QStringLiteral("a")), QStringLiteral("z renamed"));
    settle();
    EXPECT_TRUE(QFileInfo(local + QStringLiteral("/z renamed/sub/x.txt")).isFile());
    EXPECT_EQ(browser.childNames(remote).value_or(QStringList()).join(QLatin1Char(',')),
              QStringLiteral("b.txt,gone.txt,lost.txt,made,z renamed"));
    EXPECT_EQ(browser.childNames(at(QStringLiteral("z renamed/sub"))).value_or(QStringList()), QStringList{QStringLiteral("x.txt")});
    EXPECT_TRUE(browser.pathIsDirectory(at(QStringLiteral("z renamed/sub"))));
    EXPECT_EQ(engine->listings, listed);
    if (!qEnvironmentVariableIsEmpty("VTL_TEST_SCREENSHOTS")) {
        browser.openFolder(at(QStringLiteral("z renamed/sub")));
        browser.resize(640, 280);
        browser.grab().save(qEnvironmentVariable("VTL_TEST_SCREENSHOTS") + QStringLiteral("/remote-browser.png"));
    }

    // Refused by the server (the files went away behind the browser's back): the rename shows the
    // old name again, the deleted file comes back at its place, selected.
    QFile::remove(local + QStringLiteral("/gone.txt"));
    QFile::remove(local + QStringLiteral("/lost.txt"));
    browser.commitName(at(QStringLiteral("gone.txt")), QStringLiteral("kept.txt"));
    settle();
    EXPECT_EQ(browser.childNames(remote).value_or(QStringList()).join(QLatin1Char(',')),
              QStringLiteral("b.txt,gone.txt,lost.txt,made,z renamed"));

    int asked = 0;
    bool answer = false, suppress = false;
    browser.setDeletionAnswerForTesting([&](const QString& name, bool* box) {
        ++asked;
        EXPECT_EQ(name, QStringLiteral("lost.txt"));
        *box = suppress;
        return answer;
    });
    browser.deleteItemAfterAsking(at(QStringLiteral("lost.txt")));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(engine->deleted, 0);
    answer = true;
    browser.deleteItemAfterAsking(at(QStringLiteral("lost.txt")));
    settle();
    EXPECT_EQ(engine->deleted, 1);
    EXPECT_EQ(browser.childNames(remote).value_or(QStringList()).join(QLatin1Char(',')),
              QStringLiteral("b.txt,gone.txt,lost.txt,made,z renamed"));
    EXPECT_EQ(browser.selectedPath(), at(QStringLiteral("lost.txt")));

    // "Do not ask again" with Don't Delete: nothing goes, and later deletions ask no more.
    answer = false;
    suppress = true;
    browser.setDeletionAnswerForTesting([&](const QString&, bool* box) {
        ++asked;
        *box = suppress;
        return answer;
    });
    browser.deleteItemAfterAsking(at(QStringLiteral("b.txt")));
    EXPECT_EQ(engine->deleted, 1);
    EXPECT_TRUE(VTLPreferencesBooleanForKey(kVTLPreferencesSuppressRemoteFileBrowserDeletionWarningKey));
    browser.deleteItemAfterAsking(at(QStringLiteral("z renamed")));
    settle();
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral("/z renamed")));
    EXPECT_EQ(browser.childNames(remote).value_or(QStringList()).join(QLatin1Char(',')),
              QStringLiteral("b.txt,gone.txt,lost.txt,made"));
    VTLPreferencesSetValueForKey(kVTLPreferencesSuppressRemoteFileBrowserDeletionWarningKey, QVariant());
}
