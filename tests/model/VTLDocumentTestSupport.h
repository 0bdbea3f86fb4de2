// What the document tests share: reading folders back, a storage UI that records what it is asked
// to show, and the fixture that makes, saves, opens and reverts projects through a controller.
#pragma once

#include "common/VTLTestSupport.h"
#include "foundation/VTLDocumentFolders.h"
#include "foundation/VTLFileSys.h"
#include "foundation/VTLNotifications.h"
#include "VTLChangeStreamTestSupport.h"
#include "model/VTLChangeAction.h"
#include "model/VTLChangeActionChangeValueOperation.h"
#include "model/VTLChangeActionServices.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocumentController.h"
#include "model/VTLDocumentParts.h"
#include "model/VTLDocumentStructureModelObject.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLModelChangeTracking.h"
#include "model/VTLModelObjectPath.h"
#include "model/VTLPackageLock.h"
#include "model/VTLPackageSaveJournal.h"
#include "model/VTLPersistenceManager.h"
#include "model/VTLTreeModelObject.h"
#include "platform/VTLNotificationCenter.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {


// A file that cannot be opened reads as empty bytes, so a missing file and an empty one look the
// same to the caller.
inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Relative path -> bytes of every file below a folder.
inline QMap<QString, QByteArray> snapshotTree(const QString& root)
{
    QMap<QString, QByteArray> files;
    // QDir::Hidden brings in names that start with a dot. Only files are listed, so an empty
    // folder leaves no trace in the snapshot.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are relative to the root, so the snapshots of two folders in different places can
        // be compared directly.
        files.insert(QDir(root).relativeFilePath(path), readAll(path));
    }
    return files;
}

// A socket file at `path`: a file type that no copy copies.
inline bool makeSocketFile(const QString& path)
{
    // Bound at a short name first (socket names are limited in length), then moved into place.
    static int counter = 0;
    // The process id keeps test processes that run side by side apart, and the counter keeps the
    // calls within one process apart.
    const QByteArray bound = QFile::encodeName(
        QDir::tempPath() + QStringLiteral("/vtl-%1-%2.sock").arg(QCoreApplication::applicationPid()).arg(++counter));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The name needs room for its closing null byte too, hence >= and not >. That byte comes from
    // the zeroed address, since memcpy copies just the name itself.
    if (size_t(bound.size()) >= sizeof(address.sun_path))
        return false;
    memcpy(address.sun_path, bound.constData(), size_t(bound.size()));
    // bind fails when the name already exists, for example as a leftover of an earlier process
    // with the same id.
    unlink(bound.constData());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound_ = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);  // the file stays
    if (!bound_ || !QDir().mkpath(QFileInfo(path).path()))
        return false;
    // rename cannot move a file to another file system, so `path` has to be on the one that holds
    // the temporary folder; otherwise the answer is false and the socket file is removed.
    if (rename(bound.constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    unlink(bound.constData());
    return false;
}

// Every error's texts in one string, for looking for the name of a file.
inline QString errorTexts(const QList<VTLError>& errors)
{
    QString texts;
    for (const VTLError& error : errors)
        texts += error.localizedDescription() + QLatin1Char(' ') + error.localizedFailureReason() + QLatin1Char('\n');
    return texts;
}

// Equal for two folders with the same relative names and bytes. The snapshot is a QMap, sorted by
// name, so the order in which the disk lists files has no influence; empty folders, dates and
// permissions do not count.
inline QByteArray treeHash(const QString& root)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const auto& [name, bytes] : snapshotTree(root).toStdMap())
        hash.addData(name.toUtf8() + '\0' + bytes + '\0');
    return hash.result();
}

// The visible entries of a folder (working copies and their lock files; moved-aside items are hidden).
inline QStringList visibleEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
}

// Null when the selected root is of another type, so callers check the result before using it.
inline std::shared_ptr<VTLDocumentStructureModelObject> structureRoot(const VTLDocumentPtr& document)
{
    return std::dynamic_pointer_cast<VTLDocumentStructureModelObject>(document->selectedStructureRoot());
}

// A storage UI that records what the document asks it to show.
class RecordingUI : public VTLDocumentStorageUI
{
public:
    // The counters add up calls and are not lowered when something is hidden; `showing` holds the
    // present state.
    int progressShown = 0;
    int panelsShown = 0;
    int alertsShown = 0;
    QList<VTLDocumentStorageProgressConfiguration> configurations;
    bool showing = false;

    // The callback is dropped, so nothing is ever triggered from this progress display; a test
    // sees just that it was shown.
    void showProgress(VTLDocument&, QObject*, std::function<void()>) override
    {
        ++progressShown;
        showing = true;
    }
    void configureProgress(VTLDocument&, const VTLDocumentStorageProgressConfiguration& c) override { configurations << c; }
    void hideProgress(VTLDocument&) override { showing = false; }
    bool isShowingProgress(const VTLDocument&) const override { return showing; }
    // Answers true at once, as if the panel had been shown, and does not call the callback.
    bool showErrorPanel(VTLDocument&, QObject*, const QList<VTLError>& errors, const QString&, const QString&,
                        std::function<void()>) override
    {
        ++panelsShown;
        shownErrors << errors;
        return true;
    }
    bool presentError(QObject*, const VTLError& error) override
    {
        ++alertsShown;
        shownErrors << error;
        return true;
    }
    // Errors of panels and alerts together, in the order they came in. A panel can add several, an
    // alert adds one, so the size need not equal panelsShown + alertsShown.
    QList<VTLError> shownErrors;
};

// Gives each test its own temporary folder, an active storage base inside it and a controller. The
// helpers turn calls that end in a completion into plain calls that wait, so test bodies read from
// top to bottom.
class VTLDocumentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test works without
        // its folder.
        ASSERT_TRUE(dir.isValid());
        active = dir.filePath(QStringLiteral("active"));
        VTLDocumentSetActiveDocumentStorageBaseOverride(active);
    }
    void TearDown() override
    {
        // Documents are closed while the storage override is still set and the folder still
        // exists; `dir` removes it later, when the fixture is destroyed.
        for (const VTLPlatformDocumentPtr& document : controller.documents())
            document->close();
        // Both settings live outside the fixture, so they are put back here or the next test would
        // inherit them.
        VTLDocumentSetStorageUI(nullptr);
        VTLDocumentSetActiveDocumentStorageBaseOverride(QString());
    }

    VTLMagazineDocumentPtr newProject()
    {
        return std::dynamic_pointer_cast<VTLMagazineDocument>(controller.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
    }

    // Starts an operation that ends in a completion, waits for it and answers its success.
    bool finish(const std::function<void(VTLPlatformDocument::Completion)>& start)
    {
        bool done = false, success = false;
        start([&](bool ok) {
            done = true;
            success = ok;
        });
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. If the wait
        // runs out, `success` is still false, so the caller sees a failed operation as well.
        EXPECT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
        return success;
    }

    bool save(const VTLDocumentPtr& document, const QString& path, VTLSaveOperation operation)
    {
        return finish([&](VTLPlatformDocument::Completion completion) {
            document->saveDocumentToURL(QUrl::fromLocalFile(path), operation, std::move(completion));
        });
    }

    // Waits by itself instead of through finish(), since its completion hands over a document and
    // not a bool. Null when opening fails or the wait runs out.
    VTLDocumentPtr open(const QString& path)
    {
        bool done = false;
        VTLDocumentPtr opened;
        controller.openDocument(QUrl::fromLocalFile(path), [&](const VTLDocumentPtr& document) {
            done = true;
            opened = document;
        });
        EXPECT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
        return opened;
    }

    // Passes the magazine type whatever the document is, so it suits projects such as those from
    // newProject().
    bool revert(const VTLDocumentPtr& document, const QString& path)
    {
        return finish([&](VTLPlatformDocument::Completion completion) {
            document->revertToContentsOfURL(QUrl::fromLocalFile(path), kVTLDocumentTypeMagazine, std::move(completion));
        });
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // Members are destroyed in reverse order: the controller goes first, and the folder is deleted
    // last.
    QTemporaryDir dir;
    QString active;
    VTLDocumentController controller;
};

} // namespace
