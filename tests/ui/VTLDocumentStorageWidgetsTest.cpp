/*
 * Saves and reopens project packages through a document controller and checks which windows the
 * registered storage UI shows on the way. The fixture keeps active documents in a temporary
 * directory; makePackage() writes a project and closes it, and open() loads it again, each waiting
 * for a completion callback. A load ends only when windowControllerDidLoadWindow() is called, so
 * the tests make that call themselves: it takes the progress window away and, for a damaged
 * package, brings up the error panel. The progress window is also tested alone, without a
 * document.
 */
#include "common/VTLTestSupport.h"
#include "model/VTLDocumentController.h"
#include "model/VTLMagazineDocument.h"
#include "ui/VTLDocumentDefaultErrorPanel.h"
#include "ui/VTLDocumentStorageWidgets.h"
#include "ui/VTLErrorsViewController.h"
#include "ui/VTLProgressWindowController.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class VTLDocumentStorageWidgetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The storage base is redirected before any document exists, so that working copies end up
        // in the temporary directory.
        VTLDocumentSetActiveDocumentStorageBaseOverride(dir.filePath(QStringLiteral("active")));
        widgets = VTLUIRegisterDocumentStorageUI();
    }
    void TearDown() override
    {
        // Tests may leave documents open. They are closed while the storage UI and the temporary
        // base are still in place; both settings reach beyond the fixture and are then reset for
        // the next test.
        for (const VTLPlatformDocumentPtr& document : controller.documents())
            document->close();
        VTLDocumentSetStorageUI(nullptr);
        VTLDocumentSetActiveDocumentStorageBaseOverride(QString());
    }

    // A saved project package, optionally with an unreadable "assets.json".
    QString makePackage(const QString& name, bool damaged)
    {
        auto project = std::dynamic_pointer_cast<VTLDocument>(controller.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
        // A fatal assertion needs a function returning void, so this helper, which returns the
        // path, can only use EXPECT.
        EXPECT_TRUE(project);
        const QString package = dir.filePath(name);
        bool done = false;
        project->saveDocumentToURL(QUrl::fromLocalFile(package), VTLSaveOperation::SaveAs, [&](bool) { done = true; });
        EXPECT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
        // Closed so that open() has to load the package from disk instead of meeting a project
        // that is still open.
        controller.closeDocument(project);
        // The damage comes after saving and closing, so that no later save replaces it with a
        // valid file.
        if (damaged)
            EXPECT_TRUE(VTLTest::writeFile(package + QStringLiteral("/assets.json"), "not json"));
        return package;
    }

    VTLDocumentPtr open(const QString& package)
    {
        // The result stays null when the callback delivers no document, so callers assert on it
        // before use.
        bool done = false;
        VTLDocumentPtr opened;
        controller.openDocument(QUrl::fromLocalFile(package), [&](const VTLDocumentPtr& document) {
            opened = document;
            done = true;
        });
        EXPECT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
        return opened;
    }

    // Declared first and therefore destroyed last: the directory outlives the controller and the
    // widgets.
    QTemporaryDir dir;
    VTLDocumentController controller;
    std::shared_ptr<VTLDocumentStorageWidgets> widgets;
};

} // namespace

TEST(VTLProgressWindowControllerTest, ShowsStateAndCancels)
{
    int cancels = 0;
    VTLProgressWindowController window(true);
    window.setCancelAction([&] { ++cancels; });
    window.setDeterminate(true);
    window.setProgress(0.25);
    window.setTitle(QStringLiteral("Opening “A”"));
    EXPECT_TRUE(window.isDeterminate());
    EXPECT_DOUBLE_EQ(window.progress(), 0.25);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Opening “A”"));
    // click() does nothing on a disabled button, so the count stays at 0 until cancelling is
    // enabled again.
    window.setCancelEnabled(false);
    window.cancelButton()->click();
    EXPECT_EQ(cancels, 0);
    window.setCancelEnabled(true);
    window.cancelButton()->click();
    EXPECT_EQ(cancels, 1);
    VTLProgressWindowController plain(false);
    EXPECT_FALSE(plain.hasCancelButton());
}

TEST_F(VTLDocumentStorageWidgetsTest, OpeningShowsProgressUntilTheWindowHasLoaded)
{
    const QString package = makePackage(QStringLiteral("Fine.vantoloproject"), false);
    VTLDocumentPtr document = open(package);
    ASSERT_TRUE(document);
    // The project finishes loading with its main window: the reading state stays up until then.
    VTLProgressWindowController* progress = widgets->progressWindowForDocument(*document);
    ASSERT_TRUE(progress);
    // Reading has no known length and cannot be cancelled at this stage. The title takes the file
    // name without its extension, "Fine" from "Fine.vantoloproject".
    EXPECT_FALSE(progress->isDeterminate());
    EXPECT_FALSE(progress->isCancelEnabled());
    EXPECT_EQ(progress->title(), QStringLiteral("Opening “Fine”"));
    EXPECT_EQ(progress->progressText(), QStringLiteral("Reading the project…"));

    QWidget window;
    window.show();
    document->windowControllerDidLoadWindow(&window);
    // The progress window is gone as soon as the call returns, so the pointer obtained above must
    // not be used from here on.
    EXPECT_FALSE(widgets->progressWindowForDocument(*document));
    EXPECT_FALSE(widgets->errorPanelForDocument(*document));
}

TEST_F(VTLDocumentStorageWidgetsTest, ErrorPanelListsLoadingErrorsAndClosesTheDocument)
{
    const QString package = makePackage(QStringLiteral("Broken.vantoloproject"), true);
    VTLDocumentPtr document = open(package);
    ASSERT_TRUE(document);
    QWidget window;
    window.show();
    // Errors collected while reading are shown only now, once there is a main window.
    document->windowControllerDidLoadWindow(&window);
    VTLDocumentDefaultErrorPanel* panel = widgets->errorPanelForDocument(*document);
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    // One row for each collected error; the single unreadable "assets.json" gives the "One
    // problem" wording below.
    EXPECT_EQ(panel->errorsView()->errorRowCount(), int(document->loadingErrorCollection()->errorCount()));
    EXPECT_EQ(panel->errorsView()->errorHeadlineText(), QStringLiteral("Problems while opening"));
    EXPECT_EQ(panel->errorsView()->errorHeaderText(), QStringLiteral("One problem was found while the project was opened."));

    // The path is read before the document closes, and the file must exist first, or its absence
    // afterwards would prove nothing.
    const QString workingCopy = document->activeDocumentURL().toLocalFile();
    ASSERT_TRUE(QFile::exists(workingCopy));
    panel->closeDocumentButton()->click();
    EXPECT_TRUE(document->isClosed());
    EXPECT_FALSE(QFile::exists(workingCopy));
    // The document closes within the click, but the panel may go later, hence the wait.
    EXPECT_TRUE(VTLTest::waitUntil([&] { return !widgets->errorPanelForDocument(*document); }));
}

TEST_F(VTLDocumentStorageWidgetsTest, AlertsShowTheErrorTexts)
{
    EXPECT_TRUE(widgets->presentError(nullptr, VTLError::genericErrorWithReason(QStringLiteral("Disk full"))));
    ASSERT_TRUE(widgets->lastAlert());
    EXPECT_EQ(widgets->lastAlert()->informativeText(), QStringLiteral("Disk full"));
    // presentError() returns while its alert is still open, so the test has to close it.
    widgets->lastAlert()->close();
}
