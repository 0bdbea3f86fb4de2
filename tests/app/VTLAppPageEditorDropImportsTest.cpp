// Files dropped on a page import through the project's real asset library once the application
// has started: the page editor's import service answers for the project's library, imports what
// it can, reports each failed file, and gives its report with the drop's change stream current.
#include "app/VTLAppDelegate.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocumentController.h"
#include "model/VTLMagazineDocument.h"
#include "pageeditor/VTLPageEditorDrop.h"

#include "common/VTLTestSupport.h"

#include <QDir>
#include <QFile>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>

// Two batches go through one import service of an untitled project: first a readable picture with
// a damaged one, then two files that both fail. importFiles returns its count at once, while
// assets and errors come later through the callback, so each batch waits on the reports counter
// before reading what the callback captured. The storage override has to precede the project, and
// the project closes inside the inner block so that its leftovers can be checked afterwards.
TEST(VTLAppPageEditorDropImports, DroppedFilesImportIntoTheProjectsLibrary)
{
    VTLAppDelegate::initializeClass();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Set before the controller makes the project, so that its working copy lands in the folder
    // examined at the end.
    VTLDocumentSetActiveDocumentStorageBaseOverride(dir.filePath(QStringLiteral("active")));
    {
        VTLDocumentController controller;
        auto project = std::dynamic_pointer_cast<VTLMagazineDocument>(controller.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
        ASSERT_TRUE(project);
        const auto service = VTLPageEditorDropImportServiceForDocument(project);
        ASSERT_TRUE(service);

        const QString good = dir.filePath(QStringLiteral("good.png"));
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(good));
        const QString broken = dir.filePath(QStringLiteral("broken.png"));
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Only the start looks like a PNG; no picture can be decoded from the rest. The file
        // therefore counts as importable by the drop checks and fails only in the import itself.
        file.write("\x89PNG broken");
        // Closing flushes QFile's buffer, so the importer finds the bytes on disk.
        file.close();

        QMimeData drop;
        drop.setUrls({QUrl::fromLocalFile(good), QUrl::fromLocalFile(broken)});
        EXPECT_TRUE(service->canImportFromPasteboard(&drop));
        EXPECT_TRUE(service->canProvideAssetFromAssetClasses({QStringLiteral("VTLImageAsset")}, &drop));
        const QList<QUrl> urls = service->importableFileURLsFromPasteboard(&drop);
        ASSERT_EQ(urls.size(), 2);

        int reports = 0;
        QList<VTLModelObjectPtr> assets;
        QList<VTLError> errors;
        // Taken inside the callback, because the current stream matters at the moment of the
        // report, not after the wait.
        VTLChangeStreamPtr current;
        // The result counts files taken on, not successes: 2 here, later split into one asset and
        // one error.
        EXPECT_EQ(service->importFiles(urls, project->changeStream(),
                                       [&](const QList<VTLModelObjectPtr>& imported, const QList<VTLError>& failed) {
                                           ++reports;
                                           assets = imported;
                                           errors = failed;
                                           current = VTLChangeStream::currentChangeStream();
                                       }),
                  2);
        ASSERT_TRUE(VTLTest::waitUntil([&] { return reports > 0; }, 30000));
        EXPECT_EQ(reports, 1);
        ASSERT_EQ(assets.size(), 1);
        EXPECT_TRUE(assets.first()->isKindOf(QStringLiteral("VTLImageAsset")));
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors.first().localizedDescription().contains(QStringLiteral("broken.png")));
        EXPECT_EQ(current, project->changeStream());
        service->cleanUpPromisedURLs();

        // Files none of which can be imported: each is reported with its reason, in the sheet the
        // asset library shows.
        const QString notes = dir.filePath(QStringLiteral("notes.txt"));
        const QString empty = dir.filePath(QStringLiteral("empty"));
        // Each QFile is closed by its destructor at the end of its round, before the import reads
        // it.
        for (const auto& [path, content] : {std::pair{notes, QByteArray("plain words")}, std::pair{empty, QByteArray()}}) {
            QFile made(path);
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
            made.write(content);
        }
        // Without this reset the next wait would end at once on the first batch's count of 1.
        reports = 0;
        errors.clear();
        // These URLs skip the pasteboard filter, and the count is still 2 although neither file
        // yields an asset.
        EXPECT_EQ(service->importFiles({QUrl::fromLocalFile(notes), QUrl::fromLocalFile(empty)}, project->changeStream(),
                                       [&](const QList<VTLModelObjectPtr>& imported, const QList<VTLError>& failed) {
                                           ++reports;
                                           EXPECT_TRUE(imported.isEmpty());
                                           errors = failed;
                                       }),
                  2);
        ASSERT_TRUE(VTLTest::waitUntil([&] { return reports > 0; }, 30000));
        ASSERT_EQ(errors.size(), 2);
        service->showImportErrors(project, errors);
        QMessageBox* sheet = nullptr;
        // The sheet is found by object name, which requires showImportErrors to return while it is
        // still open.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QStringLiteral("assetImportErrors"))
                sheet = qobject_cast<QMessageBox*>(widget);
        ASSERT_TRUE(sheet);
        // One line per error, in the order the files were passed: notes.txt, then empty.
        const QStringList lines = sheet->informativeText().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines.at(0).contains(QStringLiteral("notes.txt")) && lines.at(0).contains(QStringLiteral("cannot be imported")))
            << lines.at(0).toStdString();
        EXPECT_TRUE(lines.at(1).contains(QStringLiteral("The file is empty.")))
            << lines.at(1).toStdString();
        sheet->close();

        QMimeData nothing;
        nothing.setText(QStringLiteral("no files"));
        EXPECT_FALSE(service->canImportFromPasteboard(&nothing));
        // An empty list starts nothing and returns 0, even with an empty callback.
        EXPECT_EQ(service->importFiles({}, project->changeStream(), {}), 0);
        controller.closeDocument(project);
    }
    const QDir active(dir.filePath(QStringLiteral("active")));
    // Waits until no entry with this marker in its name remains, hidden ones included, before the
    // temporary folder is itself removed.
    EXPECT_TRUE(VTLTest::waitUntil([&] {
        return active.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(QStringLiteral("TEMP_DELETE")).isEmpty();
    }));
    // The override outlives this test, so it is cleared rather than left pointing into a deleted
    // folder.
    VTLDocumentSetActiveDocumentStorageBaseOverride(QString());
}
