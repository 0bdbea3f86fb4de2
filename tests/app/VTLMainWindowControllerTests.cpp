// The main window controller on real projects: composition with the page editor in the centre,
// the selection fan-out through stand-in panes, page changes of the layout pane, the window state
// in the project's user data, the left pane's width and the window's undo target.
#include "pageeditor/VTLPageEditorTestSupport.h"

#include "app/VTLAppLocalPreview.h"
#include "app/VTLContentViewController.h"
#include "common/VTLTestHTTPClient.h"
#include "export/VTLExporterSavePanel.h"
#include "export/VTLPreviewExportDialog.h"
#include "export/VTLPreviewTemplateSelector.h"
#include "model/VTLMagazineDocumentExport.h"
#include "platform/VTLUserDefaults.h"
#include "ui/VTLTextFields.h"
#include "app/VTLAppConstants.h"
#include "app/VTLMainWindowController.h"
#include "app/VTLMainWindowSheets.h"
#include "content/VTLContentPageThumbnailRenderer.h"
#include "content/VTLContentShapeBox.h"
#include "editor/VTLRulerAnimatingClipView.h"
#include "inspector/VTLInspectorRegistry.h"
#include "model/VTLMagazineDocumentMetadata.h"
#include "operations/VTLContentOperationStore.h"
#include "platform/VTLUndoManager.h"
#include "graphics/VTLFontManager.h"

#include <QAnimationDriver>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QMessageBox>
#include <QMainWindow>
#include <QScopeGuard>
#include <QScreen>
#include <QToolBar>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

using VTLPageEditorTest::FakeInspector;

// Records every call a pane gets, with what the inspector held for the model at that moment.
struct PaneLog
{
    QStringList calls;
    std::shared_ptr<FakeInspector> inspector;
    QString note(const QString& call, const VTLModelObjectPtr& model)
    {
        const QString id = model ? model->identifier() : QStringLiteral("nil");
        const bool bound = inspector && model && inspector->bound.contains(id);
        return call + QLatin1Char(':') + id + (bound ? QStringLiteral("+bound") : QString());
    }
};

class StubContentPane : public VTLContentEditingController
{
public:
    StubContentPane(PaneLog& log, QString name) : m_log(log), m_name(std::move(name)) {}
    QWidget* paneView() const override { return m_view.get(); }
    void prepareEditorForBeingHidden() override { m_log.calls << m_name + QStringLiteral(".hide"); }
    void prepareEditorForBeingShown() override { m_log.calls << m_name + QStringLiteral(".show"); }
    VTLModelObjectPtr selectedDocumentStructureModelForCurrentState() const override { return nullptr; }
    bool updateEditorForContentObject(const VTLModelObjectPtr& model, FinishBlock finish) override
    {
        m_log.calls << m_log.note(m_name + QStringLiteral(".update"), model);
        if (finish)
            finish(this);
        return false;
    }

private:
    PaneLog& m_log;
    QString m_name;
    std::unique_ptr<QWidget> m_view = std::make_unique<QWidget>();
};

class StubSourceList : public VTLDocumentStructureSourceListController
{
public:
    StubSourceList(PaneLog& log, QString name) : m_log(log), m_name(std::move(name)) {}
    QWidget* paneView() const override { return m_view.get(); }
    void prepareForBeingHidden() override {}
    void prepareForBeingShown() override {}
    void ensureSelectedObjectRepresentsModel(const VTLModelObjectPtr& model) override
    {
        m_log.calls << m_log.note(m_name + QStringLiteral(".ensure"), model);
    }
    void selectDocumentStructureModels(const QList<VTLModelObjectPtr>& models) override { (void)models; }

private:
    PaneLog& m_log;
    QString m_name;
    std::unique_ptr<QWidget> m_view = std::make_unique<QWidget>();
};

// Qt's animation clock, advanced only by the test.
class SteppedAnimationDriver : public QAnimationDriver
{
public:
    SteppedAnimationDriver() { install(); }
    ~SteppedAnimationDriver() override { uninstall(); }
    qint64 elapsed() const override { return m_elapsed; }
    void step(qint64 milliseconds)
    {
        // Animations join the clock through two queued calls after they start.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        m_elapsed += milliseconds;
        advance();
        QCoreApplication::processEvents();
    }

protected:
    // Qt counts the driver's time from each start.
    void start() override
    {
        m_elapsed = 0;
        QAnimationDriver::start();
    }

private:
    qint64 m_elapsed = 0;
};

class MainWindowControllerTest : public VTLPageEditorTest::PageEditorFixture
{
protected:
    struct Window
    {
        VTLMagazineDocumentPtr project;
        QMainWindow window;
        VTLMainWindowController* controller = nullptr;
        explicit Window(const VTLMagazineDocumentPtr& document) : project(document)
        {
            controller = new VTLMainWindowController(&window, project);
        }
        VTLContentViewController* pane() const { return controller->vtlContentViewController(); }
        // The project's pages, depth first.
        QList<std::shared_ptr<VTLPage>> pages() const
        {
            QList<std::shared_ptr<VTLPage>> found;
            std::function<void(const VTLModelObjectPtr&)> walk = [&](const VTLModelObjectPtr& node) {
                if (auto page = std::dynamic_pointer_cast<VTLPage>(node))
                    found << page;
                if (auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(node))
                    for (const VTLModelObjectPtr& child : tree->children())
                        walk(child);
            };
            walk(project->selectedStructureRoot());
            return found;
        }
    };
    std::unique_ptr<Window> newWindow(VTLMagazineDocumentPtr project = nullptr)
    {
        if (!project)
            project = std::dynamic_pointer_cast<VTLMagazineDocument>(documents.makeUntitledDocumentOfType(kVTLDocumentTypeMagazine));
        return std::make_unique<Window>(project);
    }
    // Saves the project as the package at `path`; whether it was written.
    static bool saveProjectAs(const VTLMagazineDocumentPtr& project, const QString& path)
    {
        bool done = false, ok = false;
        project->saveDocumentToURL(QUrl::fromLocalFile(path), VTLSaveOperation::SaveAs, [&](bool success) {
            done = true;
            ok = success;
        });
        return VTLTest::waitUntil([&] { return done; }, 20000) && ok;
    }
    // The project read from the package at `path` (null when it was not read).
    VTLMagazineDocumentPtr openProject(const QString& path)
    {
        VTLDocumentPtr opened;
        bool done = false;
        documents.openDocument(QUrl::fromLocalFile(path), [&](const VTLDocumentPtr& document) {
            opened = document;
            done = true;
        });
        return VTLTest::waitUntil([&] { return done; }, 20000) ? std::dynamic_pointer_cast<VTLMagazineDocument>(opened) : nullptr;
    }
    std::shared_ptr<FakeInspector> inspectorOf(const VTLMagazineDocumentPtr& project)
    {
        return std::dynamic_pointer_cast<FakeInspector>(VTLPageEditorInspectorManagerForDocument(project));
    }
};

TEST_F(MainWindowControllerTest, ComposesThreeColumnsAndShowsTheFirstPageInThePageEditor)
{
    auto w = newWindow();
    w->window.resize(1200, 800);
    w->window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w->window));
    QSplitter* split = w->controller->splitView();
    ASSERT_EQ(split->count(), 3);
    EXPECT_EQ(split->widget(0), w->controller->sourceListHostView());
    EXPECT_EQ(split->widget(2), w->controller->inspectorView());
    EXPECT_EQ(split->sizes().value(0), VTLMainWindowController::kSourceListInitialWidth);
    EXPECT_EQ(split->sizes().value(2), VTLMainWindowController::kInspectorPlaceWidth);
    EXPECT_TRUE(w->pane()->paneView()->isAncestorOf(w->pane()->editingView()));
    EXPECT_TRUE(w->controller->contentHostView()->isAncestorOf(w->pane()->paneView()));

    // One turn later the first page ("Hello!") is shown, active, bound and sized to the page.
    const auto first = w->pages().value(0);
    ASSERT_TRUE(first);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return w->pane()->contentEditorViewController()->webView() != nullptr; }, 15000));
    EXPECT_EQ(VTLDocumentActivePage(w->project.get()), first);
    EXPECT_TRUE(inspectorOf(w->project)->bound.contains(first->identifier()));
    EXPECT_EQ(w->pane()->editingView()->size(), QSize(int(first->width()), int(first->height())));
    // The rulers show (the project's default) and measure from the page's top-left corner.
    ASSERT_TRUE(w->pane()->scrollView()->rulersVisible());
    EXPECT_TRUE(w->pane()->horizontalRuler()->isVisible());
    const QPoint pageCorner = w->pane()->editingView()->mapTo(&w->window, QPoint(0, 0));
    EXPECT_EQ(w->pane()->horizontalRuler()->ruleOrigin(), w->pane()->horizontalRuler()->mapFrom(&w->window, pageCorner).x());
    EXPECT_EQ(w->pane()->verticalRuler()->ruleOrigin(), w->pane()->verticalRuler()->mapFrom(&w->window, pageCorner).y());
    EXPECT_GE(w->pane()->clipView()->geometry().top(), w->pane()->horizontalRuler()->geometry().bottom());
    // The page taller than its column shows its top edge, and the scroll bar says so.
    ASSERT_LT(w->pane()->clipView()->height(), first->height());
    EXPECT_EQ(w->pane()->clipView()->boundsOrigin().y(), 0.0);
    EXPECT_EQ(w->pane()->scrollView()->verticalScrollBar()->value(), 0);
    w->window.grab().save(QDir::temp().filePath(QStringLiteral("vantolo-main-window.png")));

    // The page is editable: a click on its first box selects it in the page editor.
    VTLPageEditorController* editor = w->pane()->contentEditorViewController();
    ASSERT_FALSE(editor->selectableIdentifiers().isEmpty());
    const QString box = editor->selectableIdentifiers().first();
    const VTLRect frame = editor->selectableFrameForIdentifier(box);
    const QPoint inPage = QRectF(frame.origin, frame.size).center().toPoint();
    w->window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w->window));
    const QPoint inWindow = w->pane()->editingView()->mapTo(&w->window, inPage);
    QTest::mousePress(w->window.windowHandle(), Qt::LeftButton, Qt::NoModifier, inWindow);
    QTest::mouseRelease(w->window.windowHandle(), Qt::LeftButton, Qt::NoModifier, inWindow);
    EXPECT_TRUE(editor->isObjectWithIdentifierSelected(box));

    // A page taller than the window scrolls with the wheel over it, and stops at its bottom edge.
    w->window.resize(1200, 500);
    // (The scroll bars come and go one turn after the range changes.)
    ASSERT_TRUE(VTLTest::waitUntil([&] {
        return w->pane()->scrollView()->verticalScrollBar()->maximum() == first->height() - w->pane()->clipView()->height();
    }));
    const QPoint over = w->pane()->clipView()->mapTo(&w->window, QPoint(300, 200));
    const auto turnWheel = [&](QWidget* target) {
        const QPoint at = target->mapFrom(&w->window, over);
        QWheelEvent wheel(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        return wheel.isAccepted();
    };
    // The page's views leave the wheel to their parents (Qt passes an ignored wheel up), where the
    // clip view scrolls.
    QWidget* top = w->window.childAt(over);
    ASSERT_TRUE(w->pane()->clipView()->isAncestorOf(top));
    EXPECT_FALSE(turnWheel(top));
    EXPECT_TRUE(turnWheel(w->pane()->clipView()));
    EXPECT_GE(w->pane()->clipView()->boundsOrigin().y(), 30.0);
    // At the bottom edge the wheel is left to the window.
    for (int turn = 0; turn < 100 && turnWheel(w->pane()->clipView()); ++turn) {
    }
    EXPECT_DOUBLE_EQ(w->pane()->clipView()->boundsOrigin().y(), double(first->height() - w->pane()->clipView()->height()));

    // Resizing the window changes the centre column only.
    w->window.resize(1400, 800);
    QTest::qWait(50);
    EXPECT_EQ(split->sizes().value(0), VTLMainWindowController::kSourceListInitialWidth);
    EXPECT_EQ(split->sizes().value(2), VTLMainWindowController::kInspectorPlaceWidth);
}

TEST_F(MainWindowControllerTest, SelectionReachesCentreThenLeftThenInspectorAndCrossesModeSwitches)
{
    PaneLog log;
    StubContentPane layoutCentre(log, QStringLiteral("centre")), flowCentre(log, QStringLiteral("flowCentre"));
    StubSourceList layoutLeft(log, QStringLiteral("left")), flowLeft(log, QStringLiteral("flowLeft"));
    auto w = newWindow();
    log.inspector = inspectorOf(w->project);
    w->controller->setPanesForViewMode(0, &layoutLeft, &layoutCentre);
    w->controller->setPanesForViewMode(1, &flowLeft, &flowCentre);
    const auto pages = w->pages();
    ASSERT_GE(pages.size(), 2);
    const QString a = pages[0]->identifier(), b = pages[1]->identifier();
    log.calls.clear();

    VTLModelObjectPtr finished;
    w->controller->updateViewsForSelectionOfStructureModel(pages[0], [&](const VTLModelObjectPtr& m) { finished = m; });
    EXPECT_EQ(finished, pages[0]);
    w->controller->updateViewsForSelectionOfStructureModel(pages[1], nullptr);
    // Neither pane saw the model bound yet: the inspector comes last; A is let go once B comes.
    EXPECT_EQ(log.calls, (QStringList{"centre.update:" + a, "left.ensure:" + a, "centre.update:" + b, "left.ensure:" + b}));
    EXPECT_TRUE(log.inspector->bound.contains(b));
    EXPECT_FALSE(log.inspector->bound.contains(a));

    // Selecting the same model again binds nothing twice; nothing at all calls back with nil.
    w->controller->updateViewsForSelectionOfStructureModel(pages[1], nullptr);
    bool calledWithNil = false;
    EXPECT_FALSE(w->controller->updateViewsForSelectionOfStructureModel(nullptr, [&](const VTLModelObjectPtr& m) { calledWithNil = !m; }));
    EXPECT_TRUE(calledWithNil);
    EXPECT_FALSE(log.inspector->bound.contains(b));

    // The mode switch carries the last selection to the flow panes; the same mode again does nothing.
    w->controller->updateViewsForSelectionOfStructureModel(pages[1], nullptr);
    log.calls.clear();
    w->controller->changeViewMode(1);
    EXPECT_EQ(log.calls, (QStringList{"centre.hide", "centre.update:nil", "flowCentre.update:" + b + "+bound",
                                      "flowLeft.ensure:" + b + "+bound", "flowLeft.ensure:" + b + "+bound",
                                      "flowCentre.show"}));
    EXPECT_EQ(w->controller->sourceListHostView()->layout()->itemAt(0)->widget(), flowLeft.paneView());
    log.calls.clear();
    w->controller->changeViewMode(1);
    EXPECT_TRUE(log.calls.isEmpty());
}

TEST_F(MainWindowControllerTest, PageChangesFinishMovesAndAlwaysCompleteTheirRequest)
{
    auto w = newWindow();
    w->window.resize(1200, 800);
    w->window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w->window));
    const auto pages = w->pages();
    ASSERT_GE(pages.size(), 2);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return VTLDocumentActivePage(w->project.get()) == pages[0] &&
                                                !w->pane()->hasPendingFinishBlock(); }, 15000));

    // The page shown already, asked for by itself or by its article: NO, finished at once.
    int finishedAtOnce = 0;
    EXPECT_FALSE(w->pane()->updateEditorForContentObject(pages[0], [&](VTLContentEditingController*) { ++finishedAtOnce; }));
    const VTLModelObjectPtr article = pages[0]->parentObject();
    EXPECT_FALSE(w->pane()->updateEditorForContentObject(article, [&](VTLContentEditingController*) { ++finishedAtOnce; }));
    EXPECT_EQ(finishedAtOnce, 2);

    // A running move ends unsuccessfully when the page changes; the new page finishes once loaded.
    auto move = std::make_shared<VTLPageEditorTest::TestOperation>(true);
    auto store = VTLContentOperationStore::operationStoreForDocument(w->project);
    w->pane()->contentEditorViewController()->initiateContentOperation(move, nullptr);
    ASSERT_TRUE(store->activeOperations().contains(move));
    bool loaded = false;
    EXPECT_TRUE(w->pane()->updateEditorForContentObject(pages[1], [&](VTLContentEditingController*) { loaded = true; }));
    EXPECT_FALSE(store->activeOperations().contains(move));
    EXPECT_EQ(move->state(), VTLContentOperation::FinishedWithoutSuccess);
    EXPECT_FALSE(loaded);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return loaded; }, 15000));
    EXPECT_EQ(VTLDocumentActivePage(w->project.get()), pages[1]);
    const auto inspector = inspectorOf(w->project);
    EXPECT_TRUE(inspector->bound.contains(pages[1]->identifier()));
    EXPECT_FALSE(inspector->bound.contains(pages[0]->identifier()));

    // A model without pages empties the editor and still completes the request.
    bool emptied = false;
    EXPECT_FALSE(w->pane()->updateEditorForContentObject(nullptr, [&](VTLContentEditingController*) { emptied = true; }));
    EXPECT_TRUE(emptied);
    EXPECT_EQ(VTLDocumentActivePage(w->project.get()), nullptr);
}

TEST_F(MainWindowControllerTest, WindowStateRoundTripKeepsPageTypeAndClampsTheFrame)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    auto first = newWindow();
    const QRect frame(screen.x() + 40, screen.y() + 30, 700, 500);
    first->window.setGeometry(frame);
    first->project->setSelectedPageType(2);
    const QByteArray data = first->controller->provideUserDataForIdentifier(kVTLMainWindowUserDataIdentifier);
    EXPECT_TRUE(first->controller->provideUserDataForIdentifier(QStringLiteral("other.json")).isEmpty());
    const QJsonObject stored = QJsonDocument::fromJson(data).object();
    EXPECT_EQ(stored.value(kVTLMainWindowSelectedPageTypeKey).toInt(), 2);
    EXPECT_EQ(stored.value(kVTLMainWindowWindowFrameKey).toString(), VTLMainWindowStringFromRect(frame));

    // Read back by a new window of the project: same frame, same page type.
    ASSERT_TRUE(first->project->storeUserData(data, kVTLMainWindowUserDataIdentifier));
    first->project->setSelectedPageType(0);
    first->controller->deleteLater();
    auto second = newWindow(first->project);
    EXPECT_TRUE(second->controller->windowFrameLoadedFromUserData());
    EXPECT_EQ(second->window.geometry(), frame);
    EXPECT_EQ(second->project->selectedPageType(), 2u);

    // A frame far off every screen comes back onto one; damaged state falls back to the defaults.
    struct Case
    {
        QByteArray json;
        bool frameLoaded;
        quint64 pageType;
    };
    const QList<Case> cases{
        {R"({"selectedPageType":1,"windowFrame":"{{-90000, -90000}, {800, 600}}"})", true, 1},
        {R"({"selectedPageType":0,"windowFrame":"{{1e308, 0}, {800, 600}}"})", false, 1},
        {R"({"windowFrame":"{{0, 0}, {-5, 600}}"})", false, 1},
        {"not json", false, 1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(first->project->storeUserData(c.json, kVTLMainWindowUserDataIdentifier));
        first->project->setSelectedPageType(7);
        auto reopened = newWindow(first->project);
        EXPECT_EQ(reopened->controller->windowFrameLoadedFromUserData(), c.frameLoaded) << c.json.constData();
        EXPECT_EQ(reopened->project->selectedPageType(), c.pageType) << c.json.constData();
        EXPECT_TRUE(screen.contains(reopened->window.geometry())) << c.json.constData();
    }
}

TEST_F(MainWindowControllerTest, SavedProjectReopensWithItsFrameAndPortraitPageType)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame(screen.x() + 60, screen.y() + 50, 720, 480);
    const QString package = dir.filePath(QStringLiteral("Saved.vantoloproject"));
    {
        auto w = newWindow();
        w->window.setGeometry(frame);
        w->project->setSelectedPageType(2);
        ASSERT_TRUE(saveProjectAs(w->project, package));
        w->project->close();
    }
    auto project = openProject(package);
    ASSERT_TRUE(project);
    auto w = newWindow(project);
    EXPECT_TRUE(w->controller->windowFrameLoadedFromUserData());
    EXPECT_EQ(w->window.geometry(), frame);
    EXPECT_EQ(project->selectedPageType(), 2u);
}

// A recovered copy carries the frame of the project it was the working copy of: it opens beside
// the original's window, not exactly over it, and says in a bar where its work came from and how
// to keep it. Saved elsewhere, it is a project like any other and the bar goes.
TEST_F(MainWindowControllerTest, ARecoveredCopyOpensBesideTheOriginalAndSaysHowToKeepItsWork)
{
    const QByteArray previousDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", previousDataHome); });
    const QString folder = VTLAppConstantsRecoveredProjectsPath();
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(QDir().mkpath(folder));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame(area.x() + 40, area.y() + 30, 600, 400);
    // The copy left by a killed run, with the original's frame in its window state.
    const QString copyPath = QDir(folder).filePath(QStringLiteral("Recovered 2026-12-15 08.30.00.vantoloproject"));
    {
        auto w = newWindow();
        w->window.setGeometry(frame);
        ASSERT_TRUE(saveProjectAs(w->project, copyPath));
        w->project->close();
    }
    auto original = newWindow();
    EXPECT_FALSE(original->controller->recoveryNotice());
    original->window.setGeometry(frame);
    original->window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&original->window));

    const auto recovered = openProject(copyPath);
    ASSERT_TRUE(recovered);
    auto copy = newWindow(recovered);
    EXPECT_TRUE(copy->controller->windowFrameLoadedFromUserData());
    EXPECT_EQ(copy->window.geometry().topLeft(), original->window.geometry().topLeft() + QPoint(22, 22));
    EXPECT_TRUE(area.contains(copy->window.geometry()));
    QLabel* notice = copy->controller->recoveryNotice();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->text().contains(QDir::toNativeSeparators(copyPath))) << qPrintable(notice->text());
    EXPECT_TRUE(notice->text().contains(QStringLiteral("Save As"))) << qPrintable(notice->text());

    ASSERT_TRUE(saveProjectAs(copy->project, dir.filePath(QStringLiteral("Kept.vantoloproject"))));
    copy->controller->updateRecoveryNotice();
    EXPECT_FALSE(copy->controller->recoveryNotice());
}

TEST(MainWindowFrameTest, FramesAreConstrainedToTheScreenShowingMostOfThem)
{
    const QList<QRect> screens{QRect(0, 0, 1000, 800), QRect(1000, 0, 1600, 1000)};
    struct Case
    {
        QRect frame;
        QRect expected;
    };
    const QList<Case> cases{
        {QRect(100, 100, 500, 400), QRect(100, 100, 500, 400)},      // inside: unchanged
        {QRect(1900, 500, 900, 700), QRect(1700, 300, 900, 700)},    // mostly on the second: moved in
        {QRect(-5000, -5000, 300, 200), QRect(0, 0, 300, 200)},      // on none: the first screen
        {QRect(50, 50, 3000, 3000), QRect(1000, 0, 1600, 1000)},     // too large: shrunk onto the larger overlap
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTLMainWindowConstrainFrameToScreens(c.frame, screens), c.expected) << c.frame.x() << "," << c.frame.y();
    EXPECT_EQ(VTLMainWindowRectFromString(QStringLiteral("{{1, 2}, {3, 4}}")), QRect(1, 2, 3, 4));
    EXPECT_TRUE(VTLMainWindowRectFromString(QStringLiteral("{{1, 2}, {3}}")).isNull());
    EXPECT_TRUE(VTLMainWindowRectFromString(QString(100000, QLatin1Char('1'))).isNull());
}

TEST_F(MainWindowControllerTest, HidingAndShowingTheLeftPaneRestoresItsWidth)
{
    auto w = newWindow();
    w->window.resize(1200, 800);
    w->window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w->window));
    QSplitter* split = w->controller->splitView();
    QList<int> sizes = split->sizes();
    sizes[1] += sizes[0] - 260;
    sizes[0] = 260;
    split->setSizes(sizes);
    ASSERT_EQ(split->sizes().value(0), 260);
    QWidget* host = w->controller->sourceListHostView();
    SteppedAnimationDriver clock;
    // The pane slides out in 0.15 s; the shown state changes at once.
    w->controller->setSourceListShown(false);
    EXPECT_FALSE(w->controller->sourceListShown());
    clock.step(75);
    EXPECT_TRUE(host->isVisible());
    EXPECT_NEAR(host->width(), 130, 15);
    clock.step(80);
    EXPECT_FALSE(host->isVisible());
    // Sliding back in, reversed half-way by a hide and then a show: the width comes back.
    w->controller->setSourceListShown(true);
    clock.step(75);
    EXPECT_NEAR(host->width(), 130, 15);
    w->controller->setSourceListShown(false);
    clock.step(10);
    // The running slide ended where it was going first; the new one starts from there.
    EXPECT_NEAR(host->width(), 260 - 260 * 10 / 150, 10);
    w->controller->setSourceListShown(true);
    clock.step(200);
    EXPECT_EQ(split->sizes().value(0), 260);
    EXPECT_EQ(host->minimumWidth(), VTLMainWindowController::kSourceListMinimumWidth);
    EXPECT_EQ(host->maximumWidth(), VTLMainWindowController::kSourceListMaximumWidth);
    EXPECT_EQ(split->sizes().value(2), VTLMainWindowController::kInspectorPlaceWidth);
}

TEST_F(MainWindowControllerTest, ToolbarButtonsSwitchInspectorModesAndRefuseAModeWithoutPanes)
{
    auto w = newWindow();
    w->window.resize(1200, 800);
    w->window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w->window));
    QToolBar* bar = w->controller->toolbar();
    ASSERT_TRUE(bar);
    const auto click = [&](const char* name) {
        QAction* item = bar->findChild<QAction*>(QLatin1String(name));
        QTest::mouseClick(bar->widgetForAction(item), Qt::LeftButton);
    };
    // (button, mode after, inspector shown after)
    struct Step
    {
        const char* button;
        int mode;
        bool shown;
    };
    const QList<Step> steps{{"setupToolbarItem", 1, true},      // format -> setup, no slide
                            {"inspectorToolbarItem", 0, true},  // setup -> format, no slide
                            {"inspectorToolbarItem", 2, false}, // hides
                            {"setupToolbarItem", 1, true},      // shows in setup mode
                            {"setupToolbarItem", 2, false}};
    SteppedAnimationDriver clock;
    for (const Step& step : steps) {
        click(step.button);
        EXPECT_EQ(w->controller->inspectorShown(), step.shown) << step.button;
        clock.step(VTLMainWindowController::kPaneSlideDuration / 2);
        // Half-way through a slide the inspector is on screen at part of its width.
        if (w->controller->inspectorView()->isVisible())
            EXPECT_TRUE(w->controller->inspectorView()->width() == VTLMainWindowController::kInspectorPlaceWidth
                        || std::abs(w->controller->inspectorView()->width() - VTLMainWindowController::kInspectorPlaceWidth / 2) < 20)
                << step.button << " " << w->controller->inspectorView()->width();
        clock.step(VTLMainWindowController::kPaneSlideDuration);
        EXPECT_EQ(w->controller->inspectorMode(), step.mode) << step.button;
        EXPECT_EQ(w->controller->inspectorView()->isVisible(), step.shown) << step.button;
        EXPECT_EQ(bar->findChild<QAction*>(QStringLiteral("inspectorToolbarItem"))->isChecked(), step.mode == 0);
        EXPECT_EQ(bar->findChild<QAction*>(QStringLiteral("setupToolbarItem"))->isChecked(), step.mode == 1);
        // The images of the table: active only for the mode shown.
        const QAction* format = bar->findChild<QAction*>(QStringLiteral("inspectorToolbarItem"));
        const QAction* setup = bar->findChild<QAction*>(QStringLiteral("setupToolbarItem"));
        EXPECT_EQ(format->property("imageName").toString(), step.mode == 0 ? "format_active" : "format");
        EXPECT_EQ(setup->property("imageName").toString(), step.mode == 1 ? "config_active" : "config");
        EXPECT_FALSE(format->icon().isNull());
    }
    // Values outside -1 to 2 change nothing.
    w->controller->updateIcons(7);
    EXPECT_EQ(bar->findChild<QAction*>(QStringLiteral("setupToolbarItem"))->property("imageName").toString(), "config");
    EXPECT_EQ(bar->findChild<QAction*>(QStringLiteral("stylesPaneToolbarItem"))->property("imageName").toString(), "styles");
    bar->grab().save(QDir::temp().filePath(QStringLiteral("vantolo-toolbar.png")));
    // The flow panes come with the window: the flow segment switches to them, the layout one back.
    click("flowModeItem");
    EXPECT_EQ(w->controller->viewMode(), 1u);
    EXPECT_TRUE(bar->findChild<QAction*>(QStringLiteral("flowModeItem"))->isChecked());
    EXPECT_FALSE(w->controller->contentHostView()->isAncestorOf(w->pane()->paneView()));
    click("layoutModeItem");
    EXPECT_EQ(w->controller->viewMode(), 0u);
    EXPECT_TRUE(bar->findChild<QAction*>(QStringLiteral("layoutModeItem"))->isChecked());
    EXPECT_TRUE(w->controller->contentHostView()->isAncestorOf(w->pane()->paneView()));
}

TEST_F(MainWindowControllerTest, TheProjectsInspectorManagerFollowsTheToolbarAndMayReturnToFormat)
{
    auto w = newWindow();
    const VTLInspectorManager::Ptr inspector = VTLInspectorManagerForDocument(w->project.get());
    ASSERT_TRUE(inspector);
    EXPECT_EQ(inspector->currentDocument(), std::static_pointer_cast<VTLModelDocumentContext>(w->project));
    w->controller->toggleSetup();
    EXPECT_EQ(inspector->currentInspectorMode(), 1);
    // A box bound while the setup inspector shows brings the format inspector back, in the window too.
    auto box = VTLModelObject::create<VTLContentShapeBox>();
    inspector->bindModelToInspector(box);
    inspector->choosePendingTabsNow();
    EXPECT_EQ(inspector->currentInspectorMode(), 0);
    EXPECT_EQ(w->controller->inspectorMode(), 0);
    EXPECT_TRUE(w->controller->toolbar()->findChild<QAction*>(QStringLiteral("inspectorToolbarItem"))->isChecked());
    inspector->unbindModelFromCurrentDocument(box);
}

// An operation holding an undo manager of its own, as in-place text editing does.
class TextEditingOperation : public VTLContentOperation
{
public:
    std::shared_ptr<VTLUndoManager> undoManager() const override { return m_undo; }
    std::shared_ptr<VTLUndoManager> m_undo = std::make_shared<VTLUndoManager>();
};

TEST_F(MainWindowControllerTest, UndoTargetsTheRunningTextOperationElseTheProject)
{
    auto w = newWindow();
    EXPECT_EQ(w->controller->windowUndoManager(), w->project->undoManagerPtr());
    auto editing = std::make_shared<TextEditingOperation>();
    auto store = VTLContentOperationStore::operationStoreForDocument(w->project);
    store->registerOperation(editing);
    EXPECT_EQ(w->controller->windowUndoManager(), editing->m_undo);
    store->unregisterOperation(editing);
    EXPECT_EQ(w->controller->windowUndoManager(), w->project->undoManagerPtr());
}

} // namespace

namespace {

// The alert refusing a feature, when one shows over the window.
QMessageBox* unavailableAlertOver(QWidget* window)
{
    for (QMessageBox* box : window->findChildren<QMessageBox*>(kVTLMainWindowFeatureUnavailableAlertName))
        if (box->isVisible())
            return box;
    return nullptr;
}

class StubSheet : public QDialog
{
public:
    explicit StubSheet(bool* deleted) : m_deleted(deleted) {}
    ~StubSheet() override { *m_deleted = true; }

private:
    bool* m_deleted;
};

} // namespace

TEST_F(MainWindowControllerTest, CommandsOfMissingFoldersAreRefusedWithAnAlert)
{
    VTLMainWindowSheetServicesShared() = VTLMainWindowSheetServices();
    auto w = newWindow();
    w->window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w->window));
    const QList<std::pair<QString, std::function<void()>>> commands{
        {"The asset library", [&] { w->controller->openAssetManager(); }},
        {"The template manager", [&] { w->controller->openTemplateManager(); }},
        {"Making templates", [&] { w->controller->makeTemplate(); }},
        {"The preview", [&] { w->controller->triggerPreview(); }},
        {"Uploading to a server", [&] { w->controller->triggerUploadUsing(1); }},
        {"Uploading to a server", [&] { w->controller->triggerUploadUsing(2); }},
        {"Publishing", [&] { w->controller->triggerUploadUsing(3); }},
    };
    for (const auto& [feature, run] : commands) {
        run();
        QMessageBox* alert = unavailableAlertOver(&w->window);
        ASSERT_TRUE(alert) << qPrintable(feature);
        EXPECT_TRUE(alert->text().startsWith(feature)) << qPrintable(alert->text());
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        EXPECT_FALSE(w->controller->currentSheet());
        alert->accept();
        EXPECT_FALSE(unavailableAlertOver(&w->window));
    }
    // Types other than FTP, SFTP and publishing do nothing at all.
    w->controller->triggerUploadUsing(4);
    EXPECT_FALSE(unavailableAlertOver(&w->window));
    EXPECT_FALSE(w->controller->assetWindow());
}

TEST_F(MainWindowControllerTest, UploadSheetEndsOnSuccessOnlyAndGoesOneTurnLater)
{
    bool deleted = false, otherDeleted = false;
    QList<int> endedWith;
    VTLDocumentPtr given;
    int givenType = 0;
    VTLMainWindowSheetServicesShared().makeUploadSheet = [&](const std::shared_ptr<VTLDocument>& document, int type,
                                                             VTLMainWindowController*) {
        given = document;
        givenType = type;
        return VTLMainWindowSheet{new StubSheet(&deleted), [&](int code) { endedWith << code; }};
    };
    QList<int> otherEndedWith;
    VTLMainWindowSheetServicesShared().makePublicationSheet = [&](const std::shared_ptr<VTLDocument>&) {
        return VTLMainWindowSheet{new StubSheet(&otherDeleted), [&](int code) { otherEndedWith << code; }};
    };
    auto w = newWindow();
    w->window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w->window));
    w->controller->triggerUploadUsing(2);
    QDialog* sheet = w->controller->currentSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(given, w->project);
    EXPECT_EQ(givenType, 2);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), &w->window);

    // One sheet at a time: a second one is let go at once.
    w->controller->triggerUploadUsing(3);
    EXPECT_EQ(w->controller->currentSheet(), sheet);
    EXPECT_TRUE(VTLTest::waitUntil([&] { return otherDeleted; }));
    EXPECT_EQ(otherEndedWith, QList<int>{QDialog::Rejected});

    // A failure leaves the sheet open; another dialog's report changes nothing; success ends it.
    w->controller->uploadPanelDidFinish(sheet, false);
    QDialog stranger;
    w->controller->uploadPanelDidFinish(&stranger, true);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(endedWith.isEmpty());
    w->controller->uploadPanelDidFinish(sheet, true);
    EXPECT_EQ(endedWith, QList<int>{1});
    EXPECT_FALSE(w->controller->currentSheet());
    EXPECT_FALSE(deleted);
    EXPECT_TRUE(VTLTest::waitUntil([&] { return deleted; }));
    VTLMainWindowSheetServicesShared() = VTLMainWindowSheetServices();
}

TEST_F(MainWindowControllerTest, ClosingTheProjectClosesWhatTheWindowOpenedAndReleasesThePage)
{
    QPointer<QWidget> assets;
    int made = 0;
    bool sheetDeleted = false;
    QList<int> sheetEnded;
    VTLMainWindowSheetServicesShared().makeAssetWindow = [&](const std::shared_ptr<VTLDocument>&) {
        ++made;
        assets = new QWidget;
        return assets.data();
    };
    VTLMainWindowSheetServicesShared().makeMakeTemplateSheet = [&](const std::shared_ptr<VTLDocument>&) {
        return VTLMainWindowSheet{new StubSheet(&sheetDeleted), [&](int code) { sheetEnded << code; }};
    };
    auto w = newWindow();
    w->window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w->window));
    const auto first = w->pages().value(0);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return VTLDocumentActivePage(w->project.get()) == first; }, 15000));
    w->controller->openAssetManager();
    w->controller->openAssetManager();
    EXPECT_EQ(made, 1);
    ASSERT_TRUE(assets && assets->isVisible());
    w->controller->makeTemplate();
    ASSERT_TRUE(w->controller->currentSheet());

    // Another project closing changes nothing here.
    auto other = newWindow();
    other->project->close();
    EXPECT_TRUE(assets && assets->isVisible());
    EXPECT_TRUE(w->window.isVisible());

    w->project->close();
    EXPECT_TRUE(VTLTest::waitUntil([&] { return !assets && sheetDeleted; }));
    // The loop has not waited since the window loaded: what it scheduled for that wait finds the
    // project closed.
    VTLTest::endEventLoopIteration();
    EXPECT_EQ(sheetEnded, QList<int>{QDialog::Rejected});
    EXPECT_EQ(VTLDocumentActivePage(w->project.get()), nullptr);
    EXPECT_FALSE(w->window.isVisible());
    VTLMainWindowSheetServicesShared() = VTLMainWindowSheetServices();
}

TEST_F(MainWindowControllerTest, ASecondProjectWindowCascadesFromTheFirst)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    auto first = newWindow();
    first->window.setGeometry(area.x() + 50, area.y() + 40, area.width() / 2, area.height() / 2);
    first->window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&first->window));
    const QRect firstFrame = first->window.geometry();
    auto second = newWindow();
    EXPECT_EQ(second->window.geometry().topLeft(), firstFrame.topLeft() + QPoint(22, 22));
    EXPECT_TRUE(area.contains(second->window.geometry()));
    // A window not shown is no place to cascade from: the new one is centred.
    first->window.hide();
    auto third = newWindow();
    EXPECT_EQ(third->window.geometry().center(), area.center());

    struct Case
    {
        QRect frame, from, expected;
    };
    const QList<Case> cases{
        {QRect(0, 0, 400, 300), QRect(100, 50, 400, 300), QRect(122, 72, 400, 300)},
        {QRect(0, 0, 400, 300), QRect(500, 50, 400, 300), QRect(522, 72, 278, 300)},  // gives up the overhang
        {QRect(0, 0, 400, 300), QRect(700, 50, 400, 300), QRect(0, 72, 400, 300)},    // would lose more than half
        {QRect(0, 0, 400, 300), QRect(100, 600, 400, 300), QRect(122, 622, 400, 178)},
        {QRect(0, 0, 400, 300), QRect(100, 700, 400, 300), QRect(122, 0, 400, 300)},
        {QRect(0, 0, 400, 300), QRect(-900, -900, 400, 300), QRect(0, 0, 400, 300)},  // from off the area
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTLMainWindowCascadeFrame(c.frame, c.from, QRect(0, 0, 800, 800)), c.expected) << c.from.x() << "," << c.from.y();
    EXPECT_EQ(VTLMainWindowCascadeFrame(QRect(1, 2, 3, 4), QRect(0, 0, 5, 5), QRect()), QRect(1, 2, 3, 4));
}

TEST_F(MainWindowControllerTest, RulersFollowTheProjectSettingSlidingOnlyOnScreen)
{
    PaneLog log;
    StubContentPane flowCentre(log, QStringLiteral("flowCentre"));
    StubSourceList flowLeft(log, QStringLiteral("flowLeft"));
    auto w = newWindow();
    w->controller->setPanesForViewMode(1, &flowLeft, &flowCentre);
    w->window.resize(1200, 800);
    w->window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w->window));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return VTLDocumentActivePage(w->project.get()) != nullptr; }, 15000));
    VTLRulerAnimatingScrollView* scroll = w->pane()->scrollView();
    auto* clip = static_cast<VTLRulerAnimatingClipView*>(w->pane()->clipView());
    const auto metadata = w->project->metadata();
    ASSERT_EQ(w->pane()->documentMetadata(), metadata);
    ASSERT_TRUE(scroll->rulersVisible());

    // On screen: the rulers slide out and are gone once the slide ends.
    metadata->setDocumentShowRulers(false);
    EXPECT_TRUE(clip->isAnimatingRulerShowing());
    clip->finishRulerAnimationNow();
    EXPECT_FALSE(scroll->rulersVisible());
    EXPECT_FALSE(w->pane()->horizontalRuler()->isVisible());

    // Set aside in flow mode: at once, and the same again when the pane comes back.
    w->controller->changeViewMode(1);
    ASSERT_FALSE(scroll->parentWidget());
    metadata->setDocumentShowRulers(true);
    EXPECT_FALSE(clip->isAnimatingRulerShowing());
    EXPECT_TRUE(scroll->rulersVisible());
    w->controller->changeViewMode(0);
    EXPECT_TRUE(scroll->rulersVisible());
    EXPECT_FALSE(clip->isAnimatingRulerShowing());
}

// A page with a large elements file is shown once its file has been read off the main thread; the
// page shown before stays meanwhile, and a page asked for before the read ends supersedes it.
TEST_F(MainWindowControllerTest, ALargePageIsShownOnceReadAndASupersededOneNever)
{
    auto w = newWindow();
    w->window.resize(1200, 800);
    w->window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w->window));
    const auto pages = w->pages();
    ASSERT_GE(pages.size(), 2);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return VTLDocumentActivePage(w->project.get()) == pages[0] &&
                                                !w->pane()->hasPendingFinishBlock(); }, 15000));
    // A shown page holds two claims: the content view's on the page it shows and the page editor's
    // on its content. While the structure list's picture of a page is made, the page holds more:
    // from the list's request until its answer, and while the picture is drawn (under that mark)
    // the renderer's own and the one of the page HTML it asks for. So the claims are counted at a
    // moment when no picture of the page is being drawn, which comes between pictures; a claim
    // leaked or held on never lets the count come down to the shown page's own.
    constexpr int kClaimsOfShownPage = 2;
    const auto holdsOnlyTheClaimsOfAShownPage = [](const std::shared_ptr<VTLPage>& page) {
        return !VTLContentPageIsBeingRenderedAsThumbnail(page->identifier()) &&
               page->contentElementsReferenceCount() == kClaimsOfShownPage;
    };
    EXPECT_TRUE(VTLTest::waitUntil([&] { return holdsOnlyTheClaimsOfAShownPage(pages[0]); }, 30000))
        << pages[0]->contentElementsReferenceCount();
    // Page 1 large: its stored elements padded past the size read ahead.
    {
        const QString file = w->project->activeDocumentURL().toLocalFile() +
                             QStringLiteral("/page-elements/%1/elements.json").arg(pages[1]->identifier());
        ASSERT_TRUE(pages[1]->acquireContentElementsManager());
        pages[1]->unrefContentElementsManager();  // written out
        QFile stored(file);
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        QJsonObject elements = QJsonDocument::fromJson(stored.readAll()).object();
        stored.close();
        elements.insert(QStringLiteral("padding"), QString(int(kVTLPersistenceSubtreeReadAheadSize), QLatin1Char('x')));
        ASSERT_TRUE(VTLTest::writeFile(file, QJsonDocument(elements).toJson(QJsonDocument::Compact)));
    }

    // Superseded by the page shown already: finished at once, and page 1 is never shown.
    int superseded = 0;
    EXPECT_TRUE(w->pane()->updateEditorForContentObject(pages[1], [&](VTLContentEditingController*) { ++superseded; }));
    EXPECT_EQ(VTLDocumentActivePage(w->project.get()), pages[0]);
    EXPECT_TRUE(w->pane()->hasPendingFinishBlock());
    bool back = false;
    EXPECT_FALSE(w->pane()->updateEditorForContentObject(pages[0], [&](VTLContentEditingController*) { back = true; }));
    EXPECT_TRUE(back);
    EXPECT_FALSE(w->pane()->hasPendingFinishBlock());
    // A read of the same file queued after it has ended (so, almost always, the superseded one too).
    bool probed = false;
    ASSERT_TRUE(pages[1]->readContentElementsAhead([&] { return !(probed = true); }));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return probed; }, 15000));
    QCoreApplication::processEvents();
    EXPECT_EQ(VTLDocumentActivePage(w->project.get()), pages[0]);
    EXPECT_FALSE(pages[1]->loadedContentElementsManager());

    // Asked for again, it is shown once read, loaded and finished once; the superseded request
    // neither showed it nor took a claim on it.
    int shown = 0;
    EXPECT_TRUE(w->pane()->updateEditorForContentObject(pages[1], [&](VTLContentEditingController*) { ++shown; }));
    EXPECT_EQ(VTLDocumentActivePage(w->project.get()), pages[0]);
    ASSERT_TRUE(VTLTest::waitUntil([&] { return shown > 0; }, 15000));
    EXPECT_EQ(VTLDocumentActivePage(w->project.get()), pages[1]);
    EXPECT_TRUE(pages[1]->loadedContentElementsManager());
    EXPECT_TRUE(VTLTest::waitUntil([&] { return holdsOnlyTheClaimsOfAShownPage(pages[1]); }, 30000))
        << pages[1]->contentElementsReferenceCount();
    EXPECT_EQ(superseded, 0);
    EXPECT_EQ(shown, 1);
}

namespace {

// Writes a small bundle where the document's export asks, and counts the exports.
class PreviewTestExporter : public VTLMagazineDocumentExporter
{
public:
    bool exportRoot(const std::shared_ptr<VTLModelObject>&, const VTLMagazineDocumentExportRequest& request,
                    Finished finished) override
    {
        ++exports;
        const QString folder = request.destination.toLocalFile();
        VTLTest::writeFile(folder + QStringLiteral("/index.html"), "<html>previewed</html>");
        VTLTest::writeFile(folder + QStringLiteral("/pages/1.html"), "<p>one</p>");
        finished({});
        return true;
    }
    int exports = 0;
};

} // namespace

TEST_F(MainWindowControllerTest, PreviewServesTheExportUntilItsDialogEndsAndSaveCopiesThePreviewedBundle)
{
    VTLMainWindowSheetServicesShared() = VTLMainWindowSheetServices();
    VTLAppInstallLocalPreview();
    const auto exporter = std::make_shared<PreviewTestExporter>();
    const auto formerExporter = VTLMagazineDocumentExporterInstance();
    VTLMagazineDocumentSetExporter(exporter);
    VTLUserDefaults::standardUserDefaults().setObject(QStringLiteral("127.0.0.1:0"), kVTLAppPreviewListeningPortsKey);
    QTemporaryDir saved;
    auto w = newWindow();
    w->window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w->window));

    // Cancelling the template sheet exports nothing.
    w->controller->triggerPreview();
    auto* selector = qobject_cast<VTLPreviewTemplateSelectorWindowController*>(w->controller->currentSheet());
    ASSERT_TRUE(selector);
    selector->cancel();
    QCoreApplication::processEvents();
    EXPECT_EQ(exporter->exports, 0);
    EXPECT_FALSE(w->controller->currentSheet());

    // Select: the export is served while the dialog shows; Cancel closes the port and removes it.
    const auto runPreview = [&]() -> VTLPreviewExportDialogWindowController* {
        w->controller->triggerPreview();
        auto* sheet = qobject_cast<VTLPreviewTemplateSelectorWindowController*>(w->controller->currentSheet());
        if (!sheet)
            return nullptr;
        sheet->select();
        VTLTest::waitUntil([&] { return qobject_cast<VTLPreviewExportDialogWindowController*>(w->controller->currentSheet()); });
        return qobject_cast<VTLPreviewExportDialogWindowController*>(w->controller->currentSheet());
    };
    VTLPreviewExportDialogWindowController* dialog = runPreview();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(exporter->exports, 1);
    const int port = dialog->port();
    ASSERT_GT(port, 0);
    const QString exported = QDir(w->project->tempExportDirectoryURL().toLocalFile()).filePath(w->project->tempExportFilename());
    EXPECT_EQ(dialog->previewURL().path(), QLatin1Char('/') + w->project->tempExportFilename());
    const QByteArray page = VTLTest::httpGet(port, "/" + w->project->tempExportFilename().toUtf8() + "/");
    EXPECT_EQ(VTLTest::httpBodyOf(page), "<html>previewed</html>");
    // The announcement's outcome (without a daemon: a failure) leaves the preview served all the same.
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !dialog->bonjourLabel()->text().contains(QStringLiteral("Announcing")); }));
    EXPECT_EQ(VTLTest::httpStatusOf(VTLTest::httpGet(port, "/" + w->project->tempExportFilename().toUtf8() + "/pages/1.html")), 200);
    dialog->cancel();
    EXPECT_TRUE(VTLTest::httpGet(port, "/").isEmpty());
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !QFileInfo::exists(exported); }));

    // Save: the export save panel copies the previewed bundle, without exporting again.
    dialog = runPreview();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(exporter->exports, 2);
    const QString secondExport = w->project->tempExportDirectoryURL().toLocalFile();
    const QString destination = QDir(saved.path()).filePath(QStringLiteral("Saved Magazine"));
    bool panelAnswered = false;
    std::function<void()> answerPanel = [&] {
        auto* panel = qobject_cast<VTLExporterSavePanel*>(QApplication::activeModalWidget());
        if (!panel) {
            QTimer::singleShot(10, answerPanel);
            return;
        }
        panel->setDirectory(saved.path());
        panel->selectFile(QStringLiteral("Saved Magazine"));
        emit panel->accessoryViewController()->rightsTextField()->clicked();
        panelAnswered = true;
        panel->accept();
    };
    QTimer::singleShot(0, answerPanel);
    dialog->save();
    ASSERT_TRUE(VTLTest::waitUntil([&] { return QFileInfo::exists(destination + QStringLiteral("/index.html")); }, 10000));
    EXPECT_TRUE(panelAnswered);
    EXPECT_EQ(exporter->exports, 2);
    EXPECT_TRUE(QFileInfo::exists(destination + QStringLiteral("/pages/1.html")));
    ASSERT_TRUE(VTLTest::waitUntil([&] { return !QFileInfo::exists(secondExport); }));
    EXPECT_EQ(VTLUserDefaults::standardUserDefaults().stringForKey(QStringLiteral("lastExportDirectory")),
              QFileInfo(saved.path()).absoluteFilePath());

    VTLUserDefaults::standardUserDefaults().removeObjectForKey(kVTLAppPreviewListeningPortsKey);
    VTLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("lastExportDirectory"));
    VTLMagazineDocumentSetExporter(formerExporter);
    VTLMainWindowSheetServicesShared() = VTLMainWindowSheetServices();
}

// Faces registered once the page is laid out (a project's imported fonts arrive a moment after it
// opens): the shown page is loaded again, so that it is drawn and broken in them.
TEST_F(MainWindowControllerTest, ThePageIsLaidOutAgainWhenFacesArrive)
{
    auto w = newWindow();
    w->window.resize(1200, 800);
    w->window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w->window));
    const auto webView = [&] { return w->pane()->contentEditorViewController()->webView(); };
    ASSERT_TRUE(VTLTest::waitUntil([&] { return webView() != nullptr; }, 15000));
    const QPointer<VTLEditingWebView> first = webView();

    VTLNotificationCenter::defaultCenter().post(kVTLFontSetChangedNotification);
    EXPECT_TRUE(VTLTest::waitUntil([&] { return webView() && webView() != first.data(); }, 15000))
        << "the page was not laid out again in the new faces";
    EXPECT_EQ(VTLDocumentActivePage(w->project.get()), w->pages().value(0));
}
