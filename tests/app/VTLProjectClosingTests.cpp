// Closing and quitting with unsaved changes (real windows, keys and buttons), the working copy
// after a revert and at an ending without questions, the preferences window (its place, its keys,
// its pane's history) and a preference reaching the next imported picture.
#include "VTLAppDelegateTestFixture.h"

#include "app/VTLAppConstants.h"
#include "app/VTLAppDelegate.h"
#include "app/VTLAppServices.h"
#include "app/VTLGeneralPreferencesPane.h"
#include "app/VTLMainWindow.h"
#include "app/VTLMainWindowController.h"
#include "app/VTLPreferences.h"
#include "app/VTLPreferencesWindowController.h"
#include "assets/VTLAssetCollection.h"
#include "assets/VTLImageAsset.h"
#include "export/VTLExportTemplateInstallation.h"
#include "foundation/VTLLog.h"
#include "graphics/VTLImageScaling.h"
#include "model/VTLChangeStream.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLDocumentStructureModelObject.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLTreeModelObject.h"
#include "platform/VTLUndoManager.h"
#include "platform/VTLUserDefaults.h"

#include "common/VTLTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileDialog>
#include <QImage>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QEventLoop>
#include <QWindow>

namespace {

// Every file of a package, by relative path, hashed together.
QByteArray closingPackageHash(const QString& package)
{
    // Two hashes are equal when the same relative paths hold the same bytes, wherever the package
    // lies. Tests take one after saving and compare it later to prove that the package on disk was
    // not written to.
    QStringList files;
    // Hidden files count as content too. Folders are not listed, so an empty folder does not
    // change the hash.
    QDirIterator it(package, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(package).relativeFilePath(it.next());
    // QDirIterator promises no order, so without sorting the same package could hash differently
    // from one call to the next.
    files.sort();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& file : files) {
        QFile f(QDir(package).filePath(file));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        hash.addData(file.toUtf8());
        hash.addData(f.readAll());
    }
    return hash.result();
}

QByteArray closingFileBytes(const QString& path)
{
    // A file that cannot be opened gives an empty array, so a caller looking for a text in it
    // fails its check in the normal way.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An edit as the structure list makes one: the first ressort renamed, one step of the project.
void renameFirstRessort(const std::shared_ptr<VTLMagazineDocument>& project, const QString& title)
{
    // The assertions in this helper leave only the helper, not the test that called it; the test
    // goes on with its next statement.
    const auto issue = std::dynamic_pointer_cast<VTLTreeModelObject>(project->selectedStructureRoot());
    ASSERT_TRUE(issue);
    const auto ressort = std::dynamic_pointer_cast<VTLDocumentStructureModelObject>(issue->children().value(0));
    ASSERT_TRUE(ressort);
    // Recording needs the change stream itself, and the project's undo manager is expected to be
    // one.
    const auto stream = std::dynamic_pointer_cast<VTLChangeStream>(project->undoManagerPtr());
    ASSERT_TRUE(stream);
    // The order matters: the action is opened first, then the ressort records into the stream, and
    // only a title set between begin and finish becomes part of the step.
    stream->beginDefaultActionWithLabel(QStringLiteral("Rename"));
    ressort->beginRecordingValueChangesIntoChangeStream(stream);
    ressort->setTitle(title);
    ressort->finishRecordingValueChangesIntoChangeStream();
    // The default action is committed when the event loop is about to wait.
    for (int turn = 0; turn < 100 && !project->isDocumentEdited(); ++turn) {
        // Each turn runs a real event loop for about 5 ms, which gives it the chance to go idle
        // and commit. With 100 turns the edit has roughly half a second to show up before the
        // assertion below fails.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ASSERT_TRUE(project->isDocumentEdited());
}

enum class CloseWay { CtrlW, CloseButton, FileClose, CtrlQ };

const char* closeWayName(CloseWay way)
{
    switch (way) {
    case CloseWay::CtrlW: return "Ctrl+W";
    case CloseWay::CloseButton: return "close button";
    case CloseWay::FileClose: return "File > Close";
    case CloseWay::CtrlQ: return "Ctrl+Q";
    }
    // Reached only for a value outside the enumeration; the switch has no default, so compilers
    // can warn when a new way is not named.
    return "";
}

// Drives closing as a user would. A test gets a saved project in an active window from
// savedProject, edits it, starts the close with closeBy, picks up the message box with
// waitForQuestion and presses one of its buttons with answer. The delegate has to exist before any
// of this, so tests call makeDelegate first.
class VTLProjectClosingTest : public VTLAppDelegateTestFixture
{
protected:
    // A project saved at `name`.vantoloproject, shown in its active window.
    std::shared_ptr<VTLMagazineDocument> savedProject(const QString& name, VTLMainWindow** window)
    {
        // Checked with EXPECT and an explicit return, because GoogleTest's ASSERT macros cannot be
        // used in a function that returns a value. Callers therefore have to test the result for
        // null.
        auto project = delegate->newProject();
        EXPECT_TRUE(project);
        if (!project)
            return nullptr;
        // Saving reports through a callback, so the two flags keep "finished" apart from
        // "succeeded" and the wait ends on a failed save as well.
        bool done = false, saved = false;
        project->saveDocumentToURL(QUrl::fromLocalFile(packagePath(name)), VTLSaveOperation::SaveAs, [&](bool ok) {
            done = true;
            saved = ok;
        });
        EXPECT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
        EXPECT_TRUE(saved);
        *window = windowOf(project);
        // The window is left active because the key presses that follow are handled as shortcuts,
        // which depend on the active window.
        activate(*window);
        return project;
    }
    VTLMainWindow* windowOf(const std::shared_ptr<VTLDocument>& project) const
    {
        // Found by comparing documents, so the result is null once the project's window has left
        // the delegate's list.
        for (VTLMainWindow* window : delegate->projectWindows())
            if (window->document() == project)
                return window;
        return nullptr;
    }
    static void activate(QWidget* window)
    {
        ASSERT_TRUE(window);
        window->show();
        window->raise();
        window->activateWindow();
        // Activation is granted by the window system some time after it is requested; a key sent
        // earlier could miss the window's shortcuts.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    QString packagePath(const QString& name) const { return dir.filePath(name + QStringLiteral(".vantoloproject")); }

    static void closeBy(CloseWay way, VTLMainWindow* window)
    {
        switch (way) {
        case CloseWay::CtrlW:
            QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
            break;
        case CloseWay::CloseButton:
            // What the window manager's close button sends.
            window->windowHandle()->close();
            break;
        case CloseWay::FileClose:
            // Looks in the first menu of the bar for the exact text "Close". If no item matches,
            // nothing is triggered and the test notices it by the missing question.
            for (QAction* item : window->menuBar()->actions().value(0)->menu()->actions())
                if (item->text() == QLatin1String("Close"))
                    item->trigger();
            break;
        case CloseWay::CtrlQ:
            QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
            break;
        }
    }
    // The question over `window`, once it shows.
    static QMessageBox* waitForQuestion(VTLMainWindow* window)
    {
        // Waits for the box to be visible and not merely created, since a mouse click is meant to
        // follow. Gives null when the wait runs out, which callers assert on.
        QMessageBox* question = nullptr;
        VTLTest::waitUntil([&] {
            question = window->closeQuestion();
            return question && question->isVisible();
        });
        return question && question->isVisible() ? question : nullptr;
    }
    static void answer(QMessageBox* question, const QString& button)
    {
        // Buttons are found by object name ("Save", "DontSave", "Cancel"), not by their visible
        // label.
        auto* pressed = question->findChild<QPushButton*>(button);
        ASSERT_TRUE(pressed) << qPrintable(button);
        QTest::mouseClick(pressed, Qt::LeftButton);
    }

};

} // namespace

TEST_F(VTLProjectClosingTest, EveryWayOfClosingAsksAboutUnsavedChanges)
{
    // Four ways times three answers make twelve rounds. Each has its own delegate and its own
    // project, "Closing 1" to "Closing 12", so no round can see files or windows left by another.
    const CloseWay ways[] = {CloseWay::CtrlW, CloseWay::CloseButton, CloseWay::FileClose, CloseWay::CtrlQ};
    int round = 0;
    for (const CloseWay way : ways) {
        for (const QString& choice : {QStringLiteral("Cancel"), QStringLiteral("DontSave"), QStringLiteral("Save")}) {
            // Names the way and the answer in any failure message of this round, which the line
            // number alone could not tell.
            SCOPED_TRACE(std::string(closeWayName(way)) + ", " + choice.toStdString());
            makeDelegate();
            // Bound to this round's delegate, so it counts only the quits agreed to in this round.
            QSignalSpy quits(delegate.get(), &VTLAppDelegate::quitAgreed);
            VTLMainWindow* window = nullptr;
            const QString name = QStringLiteral("Closing %1").arg(++round);
            const auto project = savedProject(name, &window);
            ASSERT_TRUE(project && window);
            // Taken between saving and editing: it is the state the package must still have after
            // Cancel and after DontSave.
            const QByteArray savedHash = closingPackageHash(packagePath(name));
            // Remembered now, because the folder is still looked for after the project has closed.
            const QString workingCopy = project->activeDocumentURL().toLocalFile();
            renameFirstRessort(project, QStringLiteral("Edited ressort %1").arg(round));

            closeBy(way, window);
            QMessageBox* question = waitForQuestion(window);
            ASSERT_TRUE(question) << "no question";
            EXPECT_EQ(question->parentWidget(), window);
            EXPECT_EQ(question->windowModality(), Qt::WindowModal);
            EXPECT_TRUE(question->text().contains(name)) << qPrintable(question->text());
            answer(question, choice);

            if (choice == QLatin1String("Cancel")) {
                // Nothing is expected to happen, so there is no condition to wait for; the pause
                // gives a close that goes ahead in spite of Cancel time to show.
                QTest::qWait(50);
                EXPECT_FALSE(window->isClosing());
                EXPECT_TRUE(window->isVisible());
                EXPECT_FALSE(project->isClosed());
                EXPECT_TRUE(project->isDocumentEdited());
                EXPECT_TRUE(QFileInfo(workingCopy).isDir());
                EXPECT_EQ(closingPackageHash(packagePath(name)), savedHash);
                EXPECT_TRUE(quits.isEmpty());
            } else {
                // The long limit is for the Save rounds, where the package is written before the
                // project closes.
                ASSERT_TRUE(VTLTest::waitUntil([&] { return project->isClosed(); }, 30000));
                EXPECT_TRUE(delegate->projectWindows().isEmpty());
                const QByteArray structure = closingFileBytes(packagePath(name) + QStringLiteral("/structure.json"));
                if (choice == QLatin1String("DontSave"))
                    EXPECT_EQ(closingPackageHash(packagePath(name)), savedHash);
                else
                    EXPECT_TRUE(structure.contains(QStringLiteral("Edited ressort %1").arg(round).toUtf8()));
                // Saved or thrown away by the user: the working copy goes.
                EXPECT_TRUE(VTLTest::waitUntil([&] { return !QFileInfo::exists(workingCopy); }, 10000));
                // Only Ctrl+Q may end the application. The other three close the last window here,
                // and even that must not count as agreeing to quit.
                if (way == CloseWay::CtrlQ)
                    EXPECT_TRUE(VTLTest::waitUntil([&] { return quits.size() == 1; }));
                else
                    EXPECT_TRUE(quits.isEmpty());
            }
            // The delegate goes before the next round makes another.
            delegate.reset();
        }
    }
}

TEST_F(VTLProjectClosingTest, NothingIsAskedWithoutUnsavedChanges)
{
    makeDelegate();
    QSignalSpy quits(delegate.get(), &VTLAppDelegate::quitAgreed);
    VTLMainWindow* first = nullptr;
    VTLMainWindow* second = nullptr;
    const auto a = savedProject(QStringLiteral("Clean A"), &first);
    const auto b = savedProject(QStringLiteral("Clean B"), &second);
    ASSERT_TRUE(a && b);
    // The second project was activated last, so the first has to be brought forward before its key
    // press.
    activate(first);
    QTest::keyClick(first, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(VTLTest::waitUntil([&] { return a->isClosed(); }));
    activate(second);
    QTest::keyClick(second, Qt::Key_Q, Qt::ControlModifier);
    // Nobody answers a question in this test, so one that appeared would keep the project open and
    // let the wait run out.
    EXPECT_TRUE(VTLTest::waitUntil([&] { return b->isClosed() && quits.size() == 1; }));
}

TEST_F(VTLProjectClosingTest, QuitAsksEachEditedProjectInTurnAndStopsAtTheFirstCancel)
{
    makeDelegate();
    QSignalSpy quits(delegate.get(), &VTLAppDelegate::quitAgreed);
    VTLMainWindow* windows[2] = {};
    std::shared_ptr<VTLMagazineDocument> projects[2];
    for (int i = 0; i < 2; ++i) {
        projects[i] = savedProject(QStringLiteral("Quit %1").arg(i), &windows[i]);
        ASSERT_TRUE(projects[i]);
        renameFirstRessort(projects[i], QStringLiteral("Quit edit %1").arg(i));
    }
    // Taken after the edits on purpose: an edit lives in the working copy until it is saved, so
    // these are still the hashes of the saved packages.
    const QByteArray hashes[2] = {closingPackageHash(packagePath(QStringLiteral("Quit 0"))),
                                  closingPackageHash(packagePath(QStringLiteral("Quit 1")))};
    QTest::keyClick(windows[1], Qt::Key_Q, Qt::ControlModifier);
    // One question at a time: the first project's, then, once answered, the second's.
    const QList<VTLMainWindow*> order = delegate->projectWindows();
    // The questions follow the delegate's own window order, which need not be the order of
    // creation, so the test reads it and assumes nothing about it.
    ASSERT_EQ(order.size(), 2);
    QMessageBox* first = waitForQuestion(order[0]);
    ASSERT_TRUE(first);
    // The second window must not ask while the first question is still open.
    EXPECT_FALSE(order[1]->closeQuestion());
    answer(first, QStringLiteral("DontSave"));
    QMessageBox* second = waitForQuestion(order[1]);
    ASSERT_TRUE(second);
    answer(second, QStringLiteral("Cancel"));
    QTest::qWait(50);
    EXPECT_TRUE(quits.isEmpty());
    // The index of the project asked second, the one that was cancelled. If order[1] is
    // windows[0], kept is 0 and project 1 is the closed one; otherwise it is the other way round.
    const int kept = order[1] == windows[0] ? 0 : 1;
    EXPECT_TRUE(projects[1 - kept]->isClosed());
    EXPECT_FALSE(projects[kept]->isClosed());
    EXPECT_TRUE(projects[kept]->isDocumentEdited());
    // Cancel stops the quit but does not bring back what was already answered: the first project
    // stays closed and only the second window remains.
    EXPECT_EQ(delegate->projectWindows(), QList<VTLMainWindow*>{order[1]});
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(closingPackageHash(packagePath(QStringLiteral("Quit %1").arg(i))), hashes[i]);

    // Quit again, Save this time: written, closed, and the application may end.
    activate(order[1]);
    QTest::keyClick(order[1], Qt::Key_Q, Qt::ControlModifier);
    QMessageBox* again = waitForQuestion(order[1]);
    ASSERT_TRUE(again);
    answer(again, QStringLiteral("Save"));
    // One signal in total, since the cancelled attempt sent none.
    EXPECT_TRUE(VTLTest::waitUntil([&] { return quits.size() == 1; }, 30000));
    EXPECT_TRUE(closingFileBytes(packagePath(QStringLiteral("Quit %1").arg(kept)) + QStringLiteral("/structure.json"))
                    .contains(QStringLiteral("Quit edit %1").arg(kept).toUtf8()));
}

TEST_F(VTLProjectClosingTest, SavingAnUntitledProjectAsksForItsPlaceAndACancelledSaveKeepsTheWindow)
{
    makeDelegate();
    // Never saved to a place of its own, so Save has to ask for one first.
    const auto project = delegate->newProject();
    ASSERT_TRUE(project);
    VTLMainWindow* window = windowOf(project);
    ASSERT_NO_FATAL_FAILURE(activate(window));
    renameFirstRessort(project, QStringLiteral("Untitled edit"));
    const QString workingCopy = project->activeDocumentURL().toLocalFile();
    // Given without an extension; the check at the end expects the project at
    // "Named.vantoloproject".
    const QString path = dir.filePath(QStringLiteral("Named"));
    // Two rounds on the same window: the first dismisses the file panel and must leave everything
    // as it was, the second names a place and lets the close go through.
    for (const bool givePlace : {false, true}) {
        ASSERT_NO_FATAL_FAILURE(activate(window));
        QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
        QMessageBox* question = waitForQuestion(window);
        ASSERT_TRUE(question);
        answer(question, QStringLiteral("Save"));
        QFileDialog* panel = nullptr;
        ASSERT_TRUE(VTLTest::waitUntil([&] {
            // The panel is a child of the project window and opens some time after the click, so
            // it is looked up again on each poll.
            panel = window->findChild<QFileDialog*>(QStringLiteral("saveProjectPanel"));
            return panel && panel->isVisible();
        }));
        EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
        if (!givePlace) {
            panel->reject();
            QTest::qWait(50);
            EXPECT_FALSE(project->isClosed());
            EXPECT_TRUE(window->isVisible());
            EXPECT_TRUE(QFileInfo(workingCopy).isDir());
            continue;
        }
        panel->selectFile(path);
        // QFileDialog declares accept as protected while QDialog has it public. The cast makes the
        // call possible, and being virtual it still runs the file dialog's version.
        static_cast<QDialog*>(panel)->accept();
        ASSERT_TRUE(VTLTest::waitUntil([&] { return project->isClosed(); }, 30000));
        EXPECT_TRUE(closingFileBytes(path + QStringLiteral(".vantoloproject/structure.json")).contains("Untitled edit"));
    }
}

TEST_F(VTLProjectClosingTest, EndingWithoutQuestionsKeepsTheEditForTheNextStart)
{
    makeDelegate();
    VTLMainWindow* window = nullptr;
    // Two projects are open so that both outcomes show at once: the edited one must leave its
    // working copy behind, the clean one must not.
    const auto edited = savedProject(QStringLiteral("Signalled"), &window);
    VTLMainWindow* cleanWindow = nullptr;
    const auto clean = savedProject(QStringLiteral("Untouched"), &cleanWindow);
    ASSERT_TRUE(edited && clean);
    renameFirstRessort(edited, QStringLiteral("Kept for recovery"));
    const QByteArray savedHash = closingPackageHash(packagePath(QStringLiteral("Signalled")));
    // Both paths are read before the ending, as they are checked after the projects have closed.
    const QString editedCopy = edited->activeDocumentURL().toLocalFile();
    const QString cleanCopy = clean->activeDocumentURL().toLocalFile();
    delegate->terminateWithoutQuestions();
    // Checked without waiting: both projects have to be closed by the time the call returns.
    EXPECT_TRUE(edited->isClosed());
    EXPECT_TRUE(clean->isClosed());
    // The edit is in the working copy, not in the package; the unedited project leaves nothing.
    EXPECT_TRUE(closingFileBytes(editedCopy + QStringLiteral("/structure.json")).contains("Kept for recovery"));
    EXPECT_EQ(closingPackageHash(packagePath(QStringLiteral("Signalled"))), savedHash);
    EXPECT_TRUE(VTLTest::waitUntil([&] { return !QFileInfo::exists(cleanCopy); }, 10000));
    delegate.reset();

    // The next start moves it into "Recovered Projects" and offers it.
    makeDelegate();
    // The recovered list is filled as soon as the delegate is made, before the launch is finished;
    // the message offering it comes only after applicationDidFinishLaunching.
    ASSERT_EQ(delegate->recoveredProjectPaths().size(), 1);
    const QString recovered = delegate->recoveredProjectPaths().first();
    EXPECT_TRUE(closingFileBytes(recovered + QStringLiteral("/structure.json")).contains("Kept for recovery"));
    delegate->applicationDidFinishLaunching();
    QMessageBox* offer = nullptr;
    // The box belongs to a window this test did not open itself, so it is sought by object name
    // among all top-level widgets, and only a visible one counts.
    ASSERT_TRUE(VTLTest::waitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("recoveredProjectsMessage") && widget->isVisible())
                offer = qobject_cast<QMessageBox*>(widget);
        return offer != nullptr;
    }, 20000));
    // Over the project window the launch opened, as a sheet, closed with Escape.
    EXPECT_TRUE(qobject_cast<VTLMainWindow*>(offer->parentWidget()));
    EXPECT_EQ(offer->windowModality(), Qt::WindowModal);
    QTest::keyClick(offer, Qt::Key_Escape);
    EXPECT_TRUE(VTLTest::waitUntil([&] { return !offer || !offer->isVisible(); }));
}

TEST_F(VTLProjectClosingTest, RevertThenCloseLeavesNoWorkingCopyBehind)
{
    makeDelegate();
    VTLMainWindow* window = nullptr;
    const auto project = savedProject(QStringLiteral("Reverted"), &window);
    ASSERT_TRUE(project);
    renameFirstRessort(project, QStringLiteral("Undone by revert"));
    // Reverting replaces the working copy, so the old path is kept to see that its folder is
    // removed.
    const QString before = project->activeDocumentURL().toLocalFile();
    bool reverted = false, done = false;
    // Skips the confirmation, which is not the subject here, and reports the outcome through the
    // callback once the revert is over.
    window->controller()->revertToSavedWithoutAsking([&](bool ok) {
        reverted = ok;
        done = true;
    });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
    ASSERT_TRUE(reverted);
    EXPECT_FALSE(project->isDocumentEdited());
    EXPECT_TRUE(VTLTest::waitUntil([&] { return !QFileInfo::exists(before); }, 10000)) << "the previous working copy stayed";
    // The window's own close, where every way of closing leads (the ways themselves are the table's
    // above): the revert's windows may still hand activation around here, and a key or menu item
    // routes through the active window.
    window->closeAskingAboutChanges();
    // No question is expected, as the revert left the project unedited. The streamed values tell
    // which part hung if the wait runs out: an open question, the closing state, the activation or
    // a remaining edit.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return project->isClosed(); })) << "question " << (window->closeQuestion() != nullptr) << " closing " << window->isClosing() << " active " << (QApplication::activeWindow() == window) << " edited " << project->isDocumentEdited();
    delegate.reset();
    // A clean close: the next start finds nothing to recover.
    makeDelegate();
    EXPECT_TRUE(delegate->recoveredProjectPaths().isEmpty());
}

TEST_F(VTLProjectClosingTest, PreferencesOpenBesideTheWindowAndCloseWithEscapeAndCtrlW)
{
    makeDelegate();
    VTLMainWindow* window = nullptr;
    ASSERT_TRUE(savedProject(QStringLiteral("Beside"), &window));
    // A known size and place near the top left, so that the placement checks below do not depend
    // on where the window system first put the window. The short wait lets the move take effect.
    window->resize(600, 500);
    window->move(40, 40);
    QTest::qWait(20);
    // Both keys run through the same steps, so the second round also shows that the preferences
    // open again after being closed.
    for (const QKeySequence& closing : {QKeySequence(Qt::Key_Escape), QKeySequence(QStringLiteral("Ctrl+W"))}) {
        SCOPED_TRACE(closing.toString().toStdString());
        activate(window);
        QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
        VTLPreferencesWindowController* preferences = delegate->preferencesController();
        ASSERT_TRUE(VTLTest::waitUntil([&] { return preferences->isVisible(); }));
        ASSERT_NO_FATAL_FAILURE(activate(preferences));
        EXPECT_GE(preferences->width(), 400);
        EXPECT_GE(preferences->height(), 200);
        // Beside the project window where the screen has room (else over its top right part),
        // never at the screen's corner nor over its edge.
        const QRect frame = preferences->frameGeometry(), project = window->frameGeometry();
        const QRect screen = window->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(frame));
        EXPECT_NE(frame.topLeft(), screen.topLeft());
        // Beside means wholly to the right or left with the tops level. QRect's right edge is
        // inclusive: a frame from 40 with a width of 600 ends at 639, so preferences starting at
        // 640 count as beside.
        const bool beside = (frame.left() > project.right() || frame.right() < project.left()) && frame.top() == project.top();
        EXPECT_TRUE(beside || frame.intersects(project));
        EXPECT_TRUE(qobject_cast<VTLGeneralPreferencesViewController*>(preferences->selectedViewController()));
        QTest::keySequence(preferences, closing);
        EXPECT_TRUE(VTLTest::waitUntil([&] { return !preferences->isVisible(); }));
    }
}

TEST_F(VTLProjectClosingTest, WorkingImageQualitySetInPreferencesChangesTheNextImportedPicture)
{
    makeDelegate();
    VTLMainWindow* window = nullptr;
    const auto project = savedProject(QStringLiteral("Pictures"), &window);
    ASSERT_TRUE(project);
    const QString source = dir.filePath(QStringLiteral("photo.jpg"));
    // Each pixel differs from its neighbours in a busy pattern, as a plain area would compress to
    // much the same size at any quality and hide the effect of the setting.
    QImage picture(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, ((x ^ y) * 3) % 256));
    ASSERT_TRUE(picture.save(source, "JPG", 95));
    const auto collection = VTLAssetCollectionOfDocument(project);
    ASSERT_TRUE(collection);
    // Imports the same photo as a new asset on each call and returns the bytes of its working
    // image, so two calls differ only by the preferences in force.
    const auto importedBytes = [&] {
        auto asset = VTLModelObject::create<VTLImageAsset>();
        bool done = false, ok = false;
        asset->importImageFromExternalURLAsync(QUrl::fromLocalFile(source), collection, true, true,
                                               [&](bool success, const QList<VTLError>&) {
                                                   done = true;
                                                   ok = success;
                                               });
        EXPECT_TRUE(VTLTest::waitUntil([&] { return done; }, 60000));
        EXPECT_TRUE(ok);
        return closingFileBytes(asset->workingImageURL().toLocalFile());
    };
    const QByteArray shipped = importedBytes();
    ASSERT_FALSE(shipped.isEmpty());
    // Without this the comparison after the change would prove nothing, as the bytes could differ
    // from one import to the next anyway.
    EXPECT_EQ(importedBytes(), shipped);  // the same picture at the same setting

    // The user sets 30 % in the General pane, with keys.
    delegate->showPreferences();
    VTLPreferencesWindowController* preferences = delegate->preferencesController();
    ASSERT_NO_FATAL_FAILURE(activate(preferences));
    auto* quality = preferences->findChild<QSpinBox*>(QStringLiteral("workingImageQuality"));
    ASSERT_TRUE(quality);
    // The field shows percent while the preference holds a ratio: 80 here is 0.8 there, and typing
    // 30 stores 0.3.
    EXPECT_EQ(quality->value(), 80);
    quality->setFocus();
    // Selects the old number so that the digits replace it instead of being added to it; Return
    // then commits the value.
    QTest::keyClick(quality, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(quality, QStringLiteral("30"));
    QTest::keyClick(quality, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(VTLPreferencesNumberForKey(kVTLPreferencesImageImportWorkingImageCompressionRatioKey), 0.3);
    const QByteArray lower = importedBytes();
    EXPECT_NE(lower, shipped);
    EXPECT_LT(lower.size(), shipped.size());

    // Ctrl+Z in the window undoes the pane's change, and only that.
    const int projectSteps = project->undoManager()->undoCount();
    QTest::keyClick(quality, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(VTLPreferencesNumberForKey(kVTLPreferencesImageImportWorkingImageCompressionRatioKey), 0.8);
    // The preference is expected back at once, while the field is given time to follow it.
    EXPECT_TRUE(VTLTest::waitUntil([&] { return quality->value() == 80; }));
    EXPECT_EQ(project->undoManager()->undoCount(), projectSteps);
    // The full circle: with 0.8 restored an import gives exactly the first bytes again, so the
    // quality is read at each import.
    EXPECT_EQ(importedBytes(), shipped);

    // The image back end comes from the settings too.
    auto* processing = preferences->findChild<QComboBox*>(QStringLiteral("imageProcessingMethod"));
    ASSERT_TRUE(processing);
    EXPECT_EQ(VTLImageProcessingMethod(), 0u);
    processing->setFocus();
    // One step down the list moves the stored method from 0 to 1, and the graphics function has to
    // report the new value straight away.
    QTest::keyClick(processing, Qt::Key_Down);
    EXPECT_EQ(VTLPreferencesIntegerForKey(kVTLPreferencesImageProcessingMethodKey), 1);
    EXPECT_EQ(VTLImageProcessingMethod(), 1u);
    // Clears the stored 1, so the registered value answers again.
    VTLPreferencesSetValueForKey(kVTLPreferencesImageProcessingMethodKey, QVariant());
}

TEST_F(VTLProjectClosingTest, WhatCannotBeOpenedIsSaidOverTheWindow)
{
    makeDelegate();
    VTLMainWindow* window = nullptr;
    ASSERT_TRUE(savedProject(QStringLiteral("Front"), &window));
    const QString plain = dir.filePath(QStringLiteral("Plain folder"));
    ASSERT_TRUE(QDir().mkpath(plain));
    // For each attempt: a label for the trace, the call, the object name of the expected message
    // and the text it must mention. The two files are never created, so their extension alone has
    // to decide; the folder does exist and fails for lack of the extension.
    const struct
    {
        const char* what;
        std::function<void()> open;
        QString message;
        QString names;
    } cases[] = {
        {"template pack", [&] { delegate->openFiles({dir.filePath(QStringLiteral("p.duzezuzevoverevizav"))}); },
         QStringLiteral("cannotOpenYetMessage"), QStringLiteral("p.duzezuzevoverevizav")},
        {"tag set", [&] { delegate->openFiles({dir.filePath(QStringLiteral("t.quillmere-tagset"))}); },
         QStringLiteral("cannotOpenYetMessage"), QStringLiteral("t.quillmere-tagset")},
        {"folder without the project extension", [&] { delegate->openProjectFolder(plain); },
         QStringLiteral("notAProjectMessage"), QStringLiteral("Plain folder")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.open();
        auto* message = window->findChild<QMessageBox*>(c.message);
        // Asserted without waiting, so the message has to be up when the open call returns.
        ASSERT_TRUE(message && message->isVisible());
        EXPECT_EQ(message->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(message->text().contains(c.names)) << qPrintable(message->text());
        // The first two rows look for the same object name, so the box is closed and the event
        // loop gets a moment before the next row searches again.
        message->accept();
        QTest::qWait(20);
    }
    // A refused item must neither stay queued for opening nor bring up another window.
    EXPECT_TRUE(delegate->pendingProjectOpens().isEmpty());
    EXPECT_EQ(delegate->projectWindows().size(), 1);
}

TEST_F(VTLProjectClosingTest, AWorkingCopyKeptAtStartIsNotedAsInformationNotAsAnError)
{
    QStringList lines;
    // The handler refers to the local list, so it is taken out again below before the list goes
    // away.
    VTLSystemLogSetHandler([&](const QString& line) { lines << line; });
    // This test makes no delegate; it points the storage base into its own directory, puts one
    // left working copy there and runs the cleaning directly.
    VTLDocumentSetActiveDocumentStorageBaseOverride(dir.filePath(QStringLiteral("data/quillmere/.activeDocuments")));
    ASSERT_TRUE(VTLTest::writeFile(dir.filePath(QStringLiteral("data/quillmere/.activeDocuments/left.vantoloproject/structure.json")), "{}"));
    EXPECT_EQ(VTLAppConstantsCleanActiveDocumentStorageBaseURL().size(), 1);
    VTLSystemLogSetHandler({});
    // Exactly one line for the one copy kept, which also rules out an error logged next to the
    // information.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("[INFO]"))) << qPrintable(lines.first());
}
