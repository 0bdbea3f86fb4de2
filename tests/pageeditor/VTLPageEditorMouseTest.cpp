// Presses, Control-presses and rubber bands through the real window, host view and overlay view, and
// content operations started by a selection host as the handle layers do.
#include "VTLPageEditorTestSupport.h"

#include "operations/VTLContentOperationFrameTransform.h"
#include "operations/VTLContentOperationStore.h"

using namespace VTLPageEditorTest;

TEST_F(PageEditorFixture, APressSelectsTheTopmostBoxUnderTheFrameNotTheBoundingRectangle)
{
    Editor& editor = newEditor();
    // 0 and 1 overlap at (150, 150), 1 above; 2 (200 x 100) is turned 30 degrees clockwise on
    // screen about its centre (450, 400), its corners at (388, 307), (562, 407), (512, 493), (338, 393).
    const auto boxes = editor.place({{{100, 100, 100, 100}, 0, 5},
                                     {{120, 120, 100, 100}, 0, 9},
                                     {{350, 350, 200, 100}, 30, 1},
                                     {{600, 100, 100, 100}, 0, 2}});
    ASSERT_TRUE(editor.show());
    const auto id = [&](int i) { return boxes[i]->identifier(); };
    struct Case
    {
        const char* name;
        QPointF point;
        QSet<QString> expected;
    };
    const QList<Case> cases{
        {"the higher zIndex wins where two overlap", {150, 150}, {id(1)}},
        {"the lower one where it alone lies", {105, 105}, {id(0)}},
        // Inside the unturned rectangle and the turned one's bounding box, outside its frame.
        {"a turned box is missed outside its frame", {360, 440}, {}},
        // Outside the unturned rectangle, inside the frame as drawn.
        {"and hit inside it", {395, 320}, {id(2)}},
        {"empty page selects nothing", {900, 700}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor.click(QPointF(650, 150));  // a known selection before each press
        ASSERT_EQ(editor.selected(), QSet<QString>({id(3)}));
        editor.click(c.point);
        EXPECT_EQ(editor.selected(), c.expected);
        EXPECT_EQ(editor.overlay()->rootLayer()->sublayers().size(), size_t(c.expected.size()));
    }
}

TEST_F(PageEditorFixture, ControlAddsAndRemovesAndAnEmptyPressDeselectsEverything)
{
    Editor& editor = newEditor();
    const auto boxes = editor.place({{{100, 100, 100, 100}, 0, 0}, {{300, 100, 100, 100}, 0, 1}});
    ASSERT_TRUE(editor.show());
    const QString a = boxes[0]->identifier(), b = boxes[1]->identifier();
    QList<QVariantMap> announced;
    QObject listening;
    QObject::connect(editor.controller.get(), &VTLWebkitEditingViewController::selectedModelObjectsChanged, &listening,
                     [&](const QVariantMap& models) { announced << models; });

    editor.click(QPointF(150, 150));
    EXPECT_EQ(editor.selected(), QSet<QString>({a}));
    // The second pass of the press that adds b must not take it away again.
    editor.click(QPointF(350, 150), Qt::ControlModifier);
    EXPECT_EQ(editor.selected(), QSet<QString>({a, b}));
    EXPECT_EQ(QSet<QString>(announced.last().keyBegin(), announced.last().keyEnd()), QSet<QString>({a, b}));
    EXPECT_EQ(inspectors.byDocument[editor.project.get()]->bound, QSet<QString>({a, b}));
    editor.click(QPointF(350, 150), Qt::ControlModifier);
    EXPECT_EQ(editor.selected(), QSet<QString>({a}));
    EXPECT_EQ(inspectors.byDocument[editor.project.get()]->bound, QSet<QString>({a}));
    // A plain press on a selected box keeps the selection.
    editor.click(QPointF(150, 150));
    EXPECT_EQ(editor.selected(), QSet<QString>({a}));
    editor.click(QPointF(350, 150), Qt::ControlModifier);
    editor.click(QPointF(700, 600), Qt::ControlModifier);
    EXPECT_TRUE(editor.selected().isEmpty());
    EXPECT_TRUE(announced.last().isEmpty());
    EXPECT_TRUE(editor.overlay()->rootLayer()->sublayers().empty());
}

TEST_F(PageEditorFixture, TheRubberBandSelectsWhatItCrossesOfATurnedFrame)
{
    Editor& editor = newEditor();
    // A square turned 45 degrees about (400, 400): its corners point up, down, left and right.
    const auto boxes = editor.place({{{350, 350, 100, 100}, 45, 0}, {{100, 100, 50, 50}, 0, 1}});
    ASSERT_TRUE(editor.show());
    const QString turned = boxes[0]->identifier(), plain = boxes[1]->identifier();
    editor.click(QPointF(125, 125));
    ASSERT_EQ(editor.selected(), QSet<QString>({plain}));

    // The band covers the corner of the bounding rectangle only: the frame is not touched, and
    // the band's result replaces the selection.
    editor.drag(QPointF(330, 330), QPointF(360, 360));
    EXPECT_TRUE(editor.selected().isEmpty());
    // Crossing the frame's left corner at (329, 400) selects it.
    editor.drag(QPointF(300, 390), QPointF(340, 410));
    EXPECT_EQ(editor.selected(), QSet<QString>({turned}));
    // The band grows over both, then shrinks back off the plain box.
    editor.press(QPointF(90, 90));
    QTest::mouseMove(editor.window.windowHandle(), QPoint(340, 410));
    EXPECT_EQ(editor.selected(), QSet<QString>({turned, plain}));
    QTest::mouseMove(editor.window.windowHandle(), QPoint(95, 95));
    EXPECT_TRUE(editor.selected().isEmpty());
    editor.release(QPointF(95, 95));
}

TEST_F(PageEditorFixture, AltInvertsWhetherAnOperationActsOnAllAndStepAsideBoxesComeBack)
{
    OperationHostLayerClass hosts;
    Editor& editor = newEditor();
    const auto boxes = editor.place({{{100, 100, 100, 100}, 0, 0}, {{300, 100, 100, 100}, 0, 1}, {{500, 100, 100, 100}, 0, 2}});
    ASSERT_TRUE(editor.show());
    const QString a = boxes[0]->identifier(), b = boxes[1]->identifier(), c = boxes[2]->identifier();
    const auto store = VTLContentOperationStore::operationStoreForDocument(editor.project);

    struct Case
    {
        const char* name;
        bool onlyTargetByDefault;
        Qt::KeyboardModifiers modifiers;
        QStringList sources;
        QSet<QString> selectedWhileRunning;
    };
    const QList<Case> cases{
        {"all by default", false, Qt::NoModifier, {a, b, c}, {a, b, c}},
        {"all by default, Alt: the target only", false, Qt::AltModifier, {b}, {b}},
        {"target by default", true, Qt::NoModifier, {b}, {b}},
        {"target by default, Alt: all", true, Qt::AltModifier, {a, b, c}, {a, b, c}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        editor.click(QPointF(900, 700));
        editor.click(QPointF(150, 150));
        editor.click(QPointF(350, 150), Qt::ControlModifier);
        editor.click(QPointF(550, 150), Qt::ControlModifier);
        ASSERT_EQ(editor.selected(), QSet<QString>({a, b, c}));
        OperationHostLayer::operationMaker() = [&] { return std::make_shared<TestOperation>(k.onlyTargetByDefault); };

        editor.press(QPointF(350, 150), k.modifiers);
        const VTLContentOperation::Ptr running = OperationHostLayer::running();
        ASSERT_TRUE(running);
        EXPECT_EQ(running->state(), VTLContentOperation::Begun);
        const QStringList sources = running->sourceIdentifierList();
        EXPECT_EQ(QSet<QString>(sources.begin(), sources.end()), QSet<QString>(k.sources.begin(), k.sources.end()));
        EXPECT_EQ(running->sourceModels().size(), k.sources.size());
        EXPECT_EQ(running->overlayView(), editor.overlay());
        EXPECT_EQ(running->sourceModelContainer(), editor.page);
        EXPECT_EQ(editor.selected(), k.selectedWhileRunning);
        EXPECT_EQ(store->activeOperations(), QList<VTLContentOperation::Ptr>({running}));

        editor.release(QPointF(350, 150), k.modifiers);
        EXPECT_EQ(running->state(), VTLContentOperation::FinishedWithSuccess);
        EXPECT_TRUE(store->activeOperations().isEmpty());
        EXPECT_EQ(editor.selected(), QSet<QString>({a, b, c}));
        QTest::qWait(qApp->doubleClickInterval() / 4);
    }
}

TEST_F(PageEditorFixture, DeselectionIsRefusedWhileAMoveRunsAndFinishesAnOperationThatAllowsIt)
{
    OperationHostLayerClass hosts;
    Editor& editor = newEditor();
    const auto boxes = editor.place({{{100, 100, 100, 100}, 0, 0}});
    ASSERT_TRUE(editor.show());
    const QString a = boxes[0]->identifier();
    editor.click(QPointF(150, 150));

    OperationHostLayer::operationMaker() = [] { return std::make_shared<VTLContentOperationMove>(); };
    editor.press(QPointF(150, 150));
    ASSERT_TRUE(OperationHostLayer::running());
    editor.controller->deselectAllDomElements();
    editor.controller->selectElementsInViewRect(QRectF(700, 600, 10, 10), {});
    EXPECT_EQ(editor.selected(), QSet<QString>({a}));
    editor.release(QPointF(150, 150));
    QTest::qWait(qApp->doubleClickInterval() / 4);
    editor.controller->deselectAllDomElements();
    EXPECT_TRUE(editor.selected().isEmpty());

    // An operation that finishes on deselection is finished with success, and the box goes.
    editor.click(QPointF(150, 150));
    OperationHostLayer::operationMaker() = [] { return std::make_shared<TestOperation>(false, true); };
    editor.press(QPointF(150, 150));
    const VTLContentOperation::Ptr editing = OperationHostLayer::running();
    ASSERT_TRUE(editing);
    editor.controller->deselectAllDomElements();
    EXPECT_EQ(editing->state(), VTLContentOperation::FinishedWithSuccess);
    EXPECT_TRUE(editor.selected().isEmpty());
    editor.release(QPointF(150, 150));
}
