// The editing commands: deleting (also while a drag keeps a box selected), nudging with the arrow
// keys as one undo step, the stacking order, inserted boxes cascading off identical frames, and the
// menu enabling table in each selection state.
#include "VTLPageEditorTestSupport.h"

#include "content/VTLArticle.h"
#include "content/VTLContentBoxAlignment.h"
#include "content/VTLContentImageBox.h"
#include "content/VTLContentSubarticleBox.h"
#include "content/VTLContentWidgetBox.h"
#include "platform/VTLCommandRouter.h"
#include "platform/VTLPasteboard.h"
#include "platform/VTLUndoManager.h"
#include "text/VTLContentTextBox.h"

#include <QContextMenuEvent>
#include <QMenu>

using namespace VTLPageEditorTest;

namespace {

// Null and models that are no content box give an empty rectangle, so a failed lookup shows up as
// a wrong frame instead of a crash.
QRectF frameOf(const VTLModelObjectPtr& model)
{
    auto* box = dynamic_cast<VTLContentBox*>(model.get());
    return box ? box->frame() : QRectF();
}

// Adds the boxes to what is already selected, because the controller's current selection state is
// passed back for each one. Tests use this to extend a selection step by step; to replace one,
// they have to deselect first.
void selectAll(Editor& editor, const QList<VTLContentBox::Ptr>& boxes)
{
    for (const auto& box : boxes)
        editor.controller->highlightDomElementWithIdentifier(box->identifier(), editor.controller->currentSelectionState());
}

} // namespace

TEST_F(PageEditorFixture, DeleteRemovesEverySelectedBoxUnlessARunningDragKeepsItSelected)
{
    OperationHostLayerClass hosts;
    Editor& editor = newEditor();
    const auto boxes = editor.place({{{10, 10, 50, 50}}, {{100, 10, 50, 50}}, {{200, 10, 50, 50}}, {{300, 300, 80, 80}}});
    ASSERT_TRUE(editor.show());
    VTLPageEditorController& controller = *editor.controller;

    // Three of the four boxes, so that the remaining one shows that unselected boxes are spared.
    selectAll(editor, boxes.mid(0, 3));
    controller.deleteSelection();
    EXPECT_TRUE(editor.selected().isEmpty());
    EXPECT_EQ(editor.manager->numChildren(), 1);
    EXPECT_EQ(editor.manager->children().first(), boxes[3]);

    // A drag in progress refuses the deselection: Delete must then leave the box on the page.
    OperationHostLayer::operationMaker() = [] { return std::make_shared<TestOperation>(true, false); };
    // The point lies inside the last box, which covers 300 to 380 both ways. The click selects it;
    // the press that follows starts the operation and holds it open until the release.
    editor.click(QPointF(340, 340));
    ASSERT_EQ(editor.selected(), QSet<QString>({boxes[3]->identifier()}));
    editor.press(QPointF(340, 340));
    // Without a running operation the key would be an ordinary delete, and the checks after it
    // would say nothing about drags.
    ASSERT_TRUE(OperationHostLayer::running());
    QTest::keyClick(editor.overlay(), Qt::Key_Delete);
    EXPECT_EQ(editor.manager->numChildren(), 1);
    EXPECT_EQ(editor.selected(), QSet<QString>({boxes[3]->identifier()}));
    // Ends the drag, so that it cannot be the reason why the two calls below delete nothing.
    editor.release(QPointF(340, 340));
    // Missing and empty identifiers do nothing.
    controller.deleteElementWithIdentifier(QString());
    controller.deleteElementWithIdentifier(QStringLiteral("no-such-box"));
    EXPECT_EQ(editor.manager->numChildren(), 1);
}

TEST_F(PageEditorFixture, DeletingACaptionHidesItAndKeepsItOnThePage)
{
    Editor& editor = newEditor();
    editor.place({});
    auto image = VTLModelObject::create<VTLContentImageBox>();
    VTLChangeStream::disableUndoRegistrationGlobally();
    image->setValue(kVTLInspectorMetricsFrameKey, QRectF(100, 100, 200, 100));
    // The caption has to be showing first, or the checks for a cleared flag and an empty frame
    // could pass without the delete having done anything.
    image->setValue(kVTLInspectorContentImageBoxCaptionsVisibleKey, true);
    editor.manager->appendChild(image);
    VTLChangeStream::enableUndoRegistrationGlobally();
    const QString caption = image->captionBox()->identifier();
    ASSERT_TRUE(editor.show());

    // The caption belongs to its image, so deleting it clears the image's visibility flag instead
    // of removing a child. Its frame becomes empty, yet its identifier still leads to the same
    // box.
    editor.controller->deleteElementWithIdentifier(caption);
    EXPECT_FALSE(image->value(kVTLInspectorContentImageBoxCaptionsVisibleKey).toBool());
    EXPECT_EQ(image->captionBox()->frame(), QRectF());
    EXPECT_EQ(editor.manager->childForIdentifier(caption), image->captionBox());
}

TEST_F(PageEditorFixture, ArrowKeysNudgeEverySelectedBoxByOnePointAsOneUndoStep)
{
    Editor& editor = newEditor();
    const auto boxes = editor.place({{{10, 10, 50, 50}}, {{100, 100, 50, 50}}, {{300, 300, 50, 50}}});
    ASSERT_TRUE(editor.show());
    selectAll(editor, boxes.mid(0, 2));
    VTLUndoManager* undo = editor.project->undoManager();
    // Closes the undo step that the set-up may have left open before the history is emptied.
    // Otherwise the first nudge could join it, and one undo would take back more than the nudge.
    endEventLoopIteration();
    undo->removeAllActions();

    // y grows downwards, so Down adds one and Up takes one away.
    const struct { Qt::Key key; QPointF step; } keys[] = {
        {Qt::Key_Right, {1, 0}}, {Qt::Key_Left, {-1, 0}}, {Qt::Key_Down, {0, 1}}, {Qt::Key_Up, {0, -1}}};
    for (const auto& key : keys) {
        // Right, for instance, takes the first box from (10, 10) to (11, 10) and the second from
        // (100, 100) to (101, 100), while the unselected third stays at (300, 300).
        QTest::keyClick(editor.overlay(), key.key);
        EXPECT_EQ(boxes[0]->frame().topLeft(), QPointF(10, 10) + key.step) << key.key;
        EXPECT_EQ(boxes[1]->frame().topLeft(), QPointF(100, 100) + key.step) << key.key;
        EXPECT_EQ(boxes[2]->frame().topLeft(), QPointF(300, 300)) << key.key;
        // Ends the step, so that the moves of both boxes form one entry. The single undo below
        // must bring both back, which also restores the start for the next key.
        endEventLoopIteration();
        ASSERT_TRUE(undo->canUndo());
        undo->undo();
        EXPECT_EQ(boxes[0]->frame().topLeft(), QPointF(10, 10)) << key.key;
        EXPECT_EQ(boxes[1]->frame().topLeft(), QPointF(100, 100)) << key.key;
    }
}

TEST_F(PageEditorFixture, StackingOrderAndAlignmentActOnTheSelection)
{
    Editor& editor = newEditor();
    const auto boxes = editor.place({{{10, 10, 50, 50}, 0, 0}, {{40, 80, 50, 50}, 0, 1}, {{20, 20, 50, 50}, 0, 2}});
    ASSERT_TRUE(editor.show());
    VTLPageEditorController& controller = *editor.controller;
    controller.doZIndexActionForCurrentSelection(0);  // nothing selected: nothing changes
    EXPECT_EQ(boxes[0]->zIndex(), 0);

    selectAll(editor, {boxes[0]});
    // Action 0 takes the box to the top and action 1 to the bottom. The expected top is 2, the
    // highest z-index already in use, not 3: the order is rearranged within 0 to 2 instead of
    // growing with each call.
    controller.doZIndexActionForCurrentSelection(0);
    EXPECT_EQ(boxes[0]->zIndex(), 2);
    controller.doZIndexActionForCurrentSelection(1);
    EXPECT_EQ(boxes[0]->zIndex(), 0);

    // One box: aligning does nothing; two: the left edges meet.
    controller.alignSelectedElements(kVTLContentBoxAlignLeft);
    EXPECT_EQ(boxes[0]->frame().x(), 10);
    // boxes[0] is still selected, so this makes a pair with left edges 10 and 40. The leftmost
    // edge wins: the box at 40 moves to 10. boxes[2] is not selected and keeps its 20.
    selectAll(editor, {boxes[1]});
    controller.alignSelectedElements(kVTLContentBoxAlignLeft);
    EXPECT_EQ(boxes[1]->frame().x(), 10);
    EXPECT_EQ(boxes[0]->frame().x(), 10);
    EXPECT_EQ(boxes[2]->frame().x(), 20);
}

TEST_F(PageEditorFixture, InsertedBoxesCascadeOffIdenticalFramesWithinThePage)
{
    Editor& editor = newEditor();
    editor.place({});
    ASSERT_TRUE(editor.show());
    VTLPageEditorController& controller = *editor.controller;

    QList<QRectF> frames;
    for (int i = 0; i < 3; ++i) {
        controller.insertTextBox();
        // The insertion must leave just the new box selected, since the next line finds it through
        // the first key.
        ASSERT_EQ(controller.numberOfSelectedElements(), 1u);
        frames << frameOf(editor.manager->childForIdentifier(controller.allSelectionKeys().first()));
    }
    // The first box takes (10, 10). The second finds that frame in use and moves to (20, 20); the
    // third finds both in use and ends at (30, 30).
    EXPECT_EQ(frames, QList<QRectF>({QRectF(10, 10, 100, 200), QRectF(20, 20, 100, 200), QRectF(30, 30, 100, 200)}));
    EXPECT_EQ(editor.manager->numChildren(), 3);

    // Near the right edge only downwards; in the bottom-right corner the frame stays.
    const QSizeF size = controller.currentWebContentSize();
    // The box is 50 wide and starts 55 before the edge, which leaves 5 points: too few for a step
    // of 10 to the right. The corner box has 5 points left both ways, so no step fits at all.
    const QRectF right(size.width() - 55, 100, 50, 50);
    const QRectF corner(size.width() - 55, size.height() - 55, 50, 50);
    editor.place({{right}, {corner}});
    // Only y moves on, from 100 to 110.
    EXPECT_EQ(controller.cascadeBoxFrameAgainstExistingBoxFrames(right), right.translated(0, 10));
    EXPECT_EQ(controller.cascadeBoxFrameAgainstExistingBoxFrames(corner), corner);
    // Partial overlaps do not count.
    EXPECT_EQ(controller.cascadeBoxFrameAgainstExistingBoxFrames(right.translated(1, 1)), right.translated(1, 1));
}

// Inserting a box is one undo step of the project: undo takes the box off the page, redo puts it back.
TEST_F(PageEditorFixture, InsertingABoxIsOneUndoStep)
{
    Editor& editor = newEditor();
    editor.place({});
    ASSERT_TRUE(editor.show());
    VTLUndoManager* undo = editor.project->undoManager();
    endEventLoopIteration();
    // Starts from an empty history, so that canUndo() being false after one undo proves that the
    // insertion left a single step.
    undo->removeAllActions();

    editor.controller->insertTextBox();
    ASSERT_EQ(editor.manager->numChildren(), 1);
    // Kept to show that redo brings back the same box with its identifier, not a newly made one.
    const QString inserted = editor.manager->children().first()->identifier();
    endEventLoopIteration();
    ASSERT_TRUE(undo->canUndo());
    undo->undo();
    EXPECT_EQ(editor.manager->numChildren(), 0);
    EXPECT_FALSE(undo->canUndo());
    ASSERT_TRUE(undo->canRedo());
    undo->redo();
    ASSERT_EQ(editor.manager->numChildren(), 1);
    EXPECT_EQ(editor.manager->children().first()->identifier(), inserted);
}

// A video box takes its class's stored default size; a subarticle box the page type's size, with a
// new subarticle of one page appended to the shown page.
TEST_F(PageEditorFixture, VideoAndSubarticleBoxesAreInsertedWithTheirSizesAndTheSubarticle)
{
    Editor& editor = newEditor();
    editor.place({});
    ASSERT_TRUE(editor.show());
    VTLPageEditorController& controller = *editor.controller;
    // Looks the box up again at each call, as every insertion changes the selection. With nothing
    // selected, value(0) gives a default string where first() would read past the end of the list.
    const auto inserted = [&] { return editor.manager->childForIdentifier(controller.allSelectionKeys().value(0)); };

    controller.insertVideoBox();
    ASSERT_TRUE(std::dynamic_pointer_cast<VTLContentWidgetBox>(inserted()));
    EXPECT_EQ(frameOf(inserted()), QRectF(10, 10, 560, 315));

    struct Case { quint64 pageType; QRectF frame; };
    // The two page types expect the same lengths the other way round: 292 by 400 for type 2 and
    // 400 by 292 for type 1.
    const Case cases[] = {{2, QRectF(10, 10, 292, 400)}, {1, QRectF(10, 10, 400, 292)}};
    for (const Case& c : cases) {
        // The size is taken from the project's selected page type, so this has to come before the
        // insertion.
        editor.project->setSelectedPageType(c.pageType);
        // Counted again in each round, because the subarticle of the round before stays on the
        // page.
        const qsizetype childrenBefore = editor.page->children().size();
        controller.insertSubarticleBox();
        const auto box = std::dynamic_pointer_cast<VTLContentSubarticleBox>(inserted());
        ASSERT_TRUE(box) << c.pageType;
        // The frame starts at (10, 10) although earlier boxes start there too: their sizes differ,
        // and only identical frames make a new box step aside.
        EXPECT_EQ(box->frame(), c.frame) << c.pageType;
        ASSERT_EQ(editor.page->children().size(), childrenBefore + 1);
        const auto article = std::dynamic_pointer_cast<VTLArticle>(editor.page->children().last());
        ASSERT_TRUE(article);
        EXPECT_EQ(box->associatedSubarticle(), article);
        EXPECT_TRUE(article->isSubarticle());
        ASSERT_EQ(article->children().size(), 1);
        const auto subPage = std::dynamic_pointer_cast<VTLPage>(article->children().first());
        ASSERT_TRUE(subPage);
        // The inner page takes no subarticles of its own, which ends the nesting after one level.
        EXPECT_FALSE(subPage->canHaveSubarticles());
        EXPECT_EQ(subPage->document(), editor.project);
    }
    // One video box and two subarticle boxes. The articles are children of the page, not of the
    // manager, and do not count here.
    EXPECT_EQ(editor.manager->numChildren(), 3);
}

// The enabling table, asked through the command router as the menus ask it.
TEST_F(PageEditorFixture, TheMenuEnablingTableHoldsInEachSelectionState)
{
    Editor& editor = newEditor();
    const auto boxes = editor.place({{{10, 10, 50, 50}}, {{100, 10, 50, 50}}});
    auto text = VTLModelObject::create<VTLContentTextBox>();
    auto linked = VTLModelObject::create<VTLContentTextBox>();
    VTLChangeStream::disableUndoRegistrationGlobally();
    text->setValue(kVTLInspectorMetricsFrameKey, QRectF(300, 10, 100, 100));
    linked->setValue(kVTLInspectorMetricsFrameKey, QRectF(300, 300, 100, 100));
    editor.manager->appendChild(text);
    editor.manager->appendChild(linked);
    VTLChangeStream::enableUndoRegistrationGlobally();
    ASSERT_TRUE(editor.show());
    VTLPageEditorController& controller = *editor.controller;
    editor.overlay()->setFocus();
    // Paste has to read 0 in the rows up to the copy, whatever an earlier test left behind.
    VTLPasteboard::generalPasteboard()->clearContents();

    // The order is part of the test: the digit at each place of the expected strings belongs to
    // the action at the same place here.
    const QStringList actions{"copy:", "cut:", "paste:", "delete:", "insertTextBox:", "markTextboxForConnection:",
                              "connectTextboxToPreviouslyMarkedBox:", "disconnectTextboxFromConnectedBoxes:",
                              "alignElementsLeft:", "alignElementsBottom:"};
    // Gives one digit per action, so a failed comparison shows the whole row and not just the
    // first wrong action.
    const auto enabled = [&] {
        QString answer;
        for (const QString& action : actions)
            answer += VTLCommandRouter::shared()->validateAction(action, nullptr, editor.overlay()).enabled ? '1' : '0';
        return answer;
    };
    // Replaces the selection: without the deselection each row would also contain the boxes of the
    // rows before it.
    const auto select = [&](const QList<VTLModelObjectPtr>& models) {
        controller.deselectAllDomElements();
        for (const auto& model : models)
            controller.highlightDomElementWithIdentifier(model->identifier(), controller.currentSelectionState());
    };
    //                              c  x  p  de i  m  n  d  al ab
    EXPECT_EQ(enabled(), QString("0" "0" "0" "0" "1" "0" "0" "0" "0" "0")) << "nothing selected";
    select({boxes[0]});
    EXPECT_EQ(enabled(), QString("1" "1" "0" "1" "1" "0" "0" "0" "0" "0")) << "one box";
    select({boxes[0], boxes[1]});
    EXPECT_EQ(enabled(), QString("1" "1" "0" "1" "1" "0" "0" "0" "1" "1")) << "two boxes";
    select({text, linked});
    // Marking needs a single text box, so two of them leave it at 0, while aligning, which needs
    // two boxes of whatever kind, is enabled.
    EXPECT_EQ(enabled(), QString("1" "1" "0" "1" "1" "0" "0" "0" "1" "1")) << "two text boxes";
    select({text});
    EXPECT_EQ(enabled(), QString("1" "1" "0" "1" "1" "1" "0" "0" "0" "0")) << "one unlinked text box";

    // Copying enables Paste; marking enables Connect; connecting enables Disconnect.
    ASSERT_TRUE(VTLCommandRouter::shared()->sendAction("copy:", nullptr, nullptr, editor.overlay()));
    // `text` is still the only selected box, so it is the one that gets marked. Selecting `linked`
    // afterwards gives Connect a second text box to join it to.
    ASSERT_TRUE(VTLCommandRouter::shared()->sendAction("markTextboxForConnection:", nullptr, nullptr, editor.overlay()));
    select({linked});
    EXPECT_EQ(enabled(), QString("1" "1" "1" "1" "1" "1" "1" "0" "0" "0")) << "marked, another text box";
    ASSERT_TRUE(VTLCommandRouter::shared()->sendAction("connectTextboxToPreviouslyMarkedBox:", nullptr, nullptr, editor.overlay()));
    // `linked` is still selected. Connecting it turns Connect off again and Disconnect on; the
    // other digits stay as they were.
    EXPECT_EQ(enabled(), QString("1" "1" "1" "1" "1" "1" "0" "1" "0" "0")) << "connected";
    // The overlay's context menu asks the same table; an action outside it is disabled.
    EXPECT_TRUE(controller.validateMenuAction(QStringLiteral("disconnectTextboxFromConnectedBoxes:"), nullptr));
    EXPECT_FALSE(controller.validateMenuAction(QStringLiteral("insertImageBox:"), nullptr));
    // The copy made above would otherwise stay on the general pasteboard for the tests that
    // follow.
    VTLPasteboard::generalPasteboard()->clearContents();
}

namespace {

// An operation that offers its own context menu while it runs, as in-place text editing does.
class MenuOperation : public TestOperation
{
public:
    MenuOperation() : TestOperation(true) {}
    // Only lends the menu: it is a member, so the pointer is valid no longer than the operation
    // itself.
    QMenu* contextMenuForEvent(QMouseEvent*) override { return &menu; }
    QMenu menu;
};

} // namespace

TEST_F(PageEditorFixture, ARunningOperationsContextMenuReplacesTheSelectionMenu)
{
    OperationHostLayerClass hosts;
    Editor& editor = newEditor();
    const auto boxes = editor.place({{{100, 100, 100, 100}}});
    ASSERT_TRUE(editor.show());
    const QPoint point(150, 150);
    // The same event is asked about three times, before, during and after the operation, so that
    // only the running operation can explain a different answer.
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, editor.overlay()->mapToGlobal(point));
    EXPECT_EQ(editor.controller->contextMenuForEvent(&event).kind, VTLContextMenuAnswer::OverlayMenu);

    // Shared with the test, so that the menu can still be compared by address and does not vanish
    // with the release.
    std::shared_ptr<MenuOperation> operation;
    // The assignment yields the new operation, so the lambda both remembers it and returns it. If
    // it runs more than once, the variable holds the latest one.
    OperationHostLayer::operationMaker() = [&] { return operation = std::make_shared<MenuOperation>(); };
    // The click selects the box; the press then begins the operation and leaves it running while
    // the menu is asked for.
    editor.click(point);
    editor.press(point);
    ASSERT_TRUE(operation);
    const VTLContextMenuAnswer answer = editor.controller->contextMenuForEvent(&event);
    EXPECT_EQ(answer.kind, VTLContextMenuAnswer::ControllerMenu);
    EXPECT_EQ(answer.menu, &operation->menu);
    editor.release(point);
    // Once the operation has ended, its menu must not be offered any more.
    EXPECT_EQ(editor.controller->contextMenuForEvent(&event).kind, VTLContextMenuAnswer::OverlayMenu);
}

// The selection menu acts on the right-clicked box: one outside the selection is selected first,
// one inside it keeps the whole selection, and a click beside every box changes nothing.
TEST_F(PageEditorFixture, ARightClickSelectsTheBoxUnderItUnlessItIsSelected)
{
    Editor& editor = newEditor();
    const auto boxes = editor.place({{{100, 100, 100, 100}}, {{300, 100, 100, 100}}});
    ASSERT_TRUE(editor.show());
    VTLPageEditorController& controller = *editor.controller;
    // Only asks for the menu and picks no item, so a changed selection comes from
    // contextMenuForEvent() alone. The keys are sorted because their order does not matter here.
    const auto rightClick = [&](const QPoint& point) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, editor.overlay()->mapToGlobal(point));
        EXPECT_EQ(controller.contextMenuForEvent(&event).kind, VTLContextMenuAnswer::OverlayMenu);
        QStringList selected = controller.allSelectionKeys();
        selected.sort();
        return selected;
    };
    QStringList both{boxes[0]->identifier(), boxes[1]->identifier()};
    both.sort();

    editor.click(QPoint(150, 150));
    // x 350 lies in the second box, which covers 300 to 400. It was not selected, so it replaces
    // the first one instead of joining it.
    EXPECT_EQ(rightClick(QPoint(350, 150)), QStringList{boxes[1]->identifier()});
    controller.selectAllElements();
    EXPECT_EQ(rightClick(QPoint(150, 150)), both);
    // y 400 is below both boxes, which end at 200, so no box is hit and both stay selected.
    EXPECT_EQ(rightClick(QPoint(250, 400)), both);
}
