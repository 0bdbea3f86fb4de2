// The clipboard of page elements: pastes in place that cascade, a context-menu paste centred on the
// mouse, the stacking order kept, cut, and pasting into another open project.
#include "VTLPageEditorTestSupport.h"

#include "foundation/VTLPasteboardTypes.h"
#include "model/VTLModelObjectsPBoardManager.h"
#include "platform/VTLCommandRouter.h"
#include "platform/VTLPasteboard.h"
#include "text/VTLContentTextBox.h"

#include <QContextMenuEvent>

using namespace VTLPageEditorTest;

namespace {

// The boxes of the selection, by frame.
QList<QRectF> selectedFrames(Editor& editor)
{
    // Keys whose model is missing or is no content box are left out, so a list that is too short
    // also shows a wrong selection.
    QList<QRectF> frames;
    for (const QString& identifier : editor.controller->allSelectionKeys())
        if (auto* box = dynamic_cast<VTLContentBox*>(editor.manager->childForIdentifier(identifier).get()))
            frames << box->frame();
    // The order of the selection keys is not what these tests check, so the frames are put in
    // order of their left edges. Boxes with the same x would have no fixed order; the tests use
    // different ones.
    std::sort(frames.begin(), frames.end(), [](const QRectF& a, const QRectF& b) { return a.x() < b.x(); });
    return frames;
}

// Takes the route of a menu command, through the shared router, instead of calling the controller.
// The result tells whether the action was taken: it is false for "paste:" while the clipboard is
// empty.
bool sendToEditor(Editor& editor, const char* action)
{
    return VTLCommandRouter::shared()->sendAction(QString::fromLatin1(action), nullptr, nullptr, editor.overlay());
}

// The general pasteboard is reached through a static call and does not belong to an editor. It is
// emptied before and after each test, since a leftover copy would enable Paste where a test
// expects it to be refused.
class PageEditorClipboard : public PageEditorFixture
{
protected:
    void SetUp() override
    {
        PageEditorFixture::SetUp();
        VTLPasteboard::generalPasteboard()->clearContents();
    }
    void TearDown() override
    {
        VTLPasteboard::generalPasteboard()->clearContents();
        PageEditorFixture::TearDown();
    }
};

} // namespace

// Takes one editor through three states of the clipboard: empty, holding a page, and holding a
// copied box.
TEST_F(PageEditorClipboard, AKeyPasteLandsInPlaceThenCascadesAndSelectsOnlyThePastedBoxes)
{
    Editor& editor = newEditor();
    const auto boxes = editor.place({{{10, 10, 50, 50}}, {{300, 300, 50, 50}}});
    ASSERT_TRUE(editor.show());
    editor.overlay()->setFocus();
    // Nothing on the clipboard: Paste is refused and the selection stays.
    editor.controller->highlightDomElementWithIdentifier(boxes[1]->identifier(), editor.controller->currentSelectionState());
    EXPECT_FALSE(sendToEditor(editor, "paste:"));
    // The direct call passes by the router's check, so paste() itself must also cope with an empty
    // clipboard.
    editor.controller->paste();
    EXPECT_EQ(editor.manager->numChildren(), 2);
    EXPECT_EQ(editor.selected(), QSet<QString>({boxes[1]->identifier()}));

    // Something that is no page element under the type (a page) is never put onto the page.
    VTLModelObjectsPBoardManager().writeModelItems({VTLModelObject::create<VTLPage>()}, VTLPasteboard::generalPasteboard().get(),
                                                   kVTLPasteboardContentElementsPBoardType);
    // Shows that the page really can be read back under this type. Otherwise the unchanged number
    // of boxes below could simply come from an empty clipboard.
    ASSERT_EQ(VTLModelObjectsPBoardManager()
                  .readModelsFromPasteboard(VTLPasteboard::generalPasteboard().get(), {kVTLPasteboardContentElementsPBoardType})
                  .size(),
              1);
    // Unlike before, the router takes the action, as the clipboard now holds the type; it is the
    // paste that must drop the page.
    ASSERT_TRUE(sendToEditor(editor, "paste:"));
    EXPECT_EQ(editor.manager->numChildren(), 2);

    // Highlighting adds to the selection, so without this boxes[1] would be copied as well.
    editor.controller->deselectAllDomElements();
    editor.controller->highlightDomElementWithIdentifier(boxes[0]->identifier(), editor.controller->currentSelectionState());
    ASSERT_TRUE(sendToEditor(editor, "copy:"));
    // The original lies at (10, 10), so the first copy is expected at (20, 20) and the second at
    // (30, 30). Each paste must also drop the copy before it from the selection, or two frames
    // would come back.
    for (int step = 1; step <= 2; ++step) {
        ASSERT_TRUE(sendToEditor(editor, "paste:"));
        EXPECT_EQ(selectedFrames(editor), QList<QRectF>({QRectF(10 + 10 * step, 10 + 10 * step, 50, 50)})) << step;
        EXPECT_EQ(editor.controller->numberOfSelectedElements(), 1u);
    }
    EXPECT_EQ(editor.manager->numChildren(), 4);
    EXPECT_EQ(boxes[0]->frame(), QRectF(10, 10, 50, 50));
}

TEST_F(PageEditorClipboard, AContextMenuPasteCentresTheGroupOnTheMouse)
{
    Editor& editor = newEditor();
    const auto boxes = editor.place({{{100, 100, 50, 50}}, {{200, 100, 50, 50}}});
    ASSERT_TRUE(editor.show());
    for (const auto& box : boxes)
        editor.controller->highlightDomElementWithIdentifier(box->identifier(), editor.controller->currentSelectionState());
    editor.controller->copy();

    // The overlay asks the controller for a menu first, then sends it the chosen item.
    const QPoint mouse(500, 400);
    // performMenuAction() is given no position, so the controller has to remember the one from
    // this event. Asking for the menu first is therefore part of the paste.
    QContextMenuEvent event(QContextMenuEvent::Mouse, mouse, editor.overlay()->mapToGlobal(mouse));
    EXPECT_EQ(editor.controller->contextMenuForEvent(&event).kind, VTLContextMenuAnswer::OverlayMenu);
    ASSERT_TRUE(editor.controller->validateMenuAction(QStringLiteral("paste:"), nullptr));
    // The boxes cover x 100 to 250 and y 100 to 150. Moving their centre to (500, 400) shifts both
    // by (325, 275), so 100 and 200 become 425 and 525, and y becomes 375.
    editor.controller->performMenuAction(QStringLiteral("paste:"), nullptr);
    // The group's centre (175, 125) lands on the mouse; the boxes keep their distance.
    EXPECT_EQ(selectedFrames(editor), QList<QRectF>({QRectF(425, 375, 50, 50), QRectF(525, 375, 50, 50)}));
    EXPECT_TRUE(editor.controller->secondarySelectionKeys().isEmpty());
}

TEST_F(PageEditorClipboard, PastedBoxesKeepTheirStackingOrderAboveThePage)
{
    Editor& editor = newEditor();
    // The last number is the z-index. 5, 1, 3 differs from the order of placing, so a paste that
    // merely followed that order would fail.
    const auto boxes = editor.place({{{10, 10, 50, 50}, 0, 5}, {{100, 10, 50, 50}, 0, 1}, {{200, 10, 50, 50}, 0, 3}});
    ASSERT_TRUE(editor.show());
    for (const auto& box : boxes)
        editor.controller->highlightDomElementWithIdentifier(box->identifier(), editor.controller->currentSelectionState());
    editor.controller->copy();
    editor.controller->paste();

    // A QMap is sorted by key, so values() runs from the lowest box to the highest. Two copies
    // with the same z-index would overwrite each other, which the size check catches.
    QMap<qint64, QRectF> pastedByZ;
    for (const QString& identifier : editor.controller->allSelectionKeys())
        if (auto box = std::dynamic_pointer_cast<VTLContentBox>(editor.manager->childForIdentifier(identifier)))
            pastedByZ.insert(box->zIndex(), box->frame());
    ASSERT_EQ(pastedByZ.size(), 3);
    // Lowest first: the copies of z 1, 3, 5, all above the highest box of the page.
    EXPECT_GT(pastedByZ.firstKey(), 5);
    // Each copy is moved by 10 points both ways: z 1 from x 100 to 110, z 3 from 200 to 210, and z
    // 5 from 10 to 20.
    EXPECT_EQ(pastedByZ.values(), QList<QRectF>({QRectF(110, 20, 50, 50), QRectF(210, 20, 50, 50), QRectF(20, 20, 50, 50)}));
}

TEST_F(PageEditorClipboard, CutBoxesGoToTheClipboardAndPasteIntoAnotherProject)
{
    Editor& first = newEditor();
    Editor& second = newEditor();
    const auto boxes = first.place({{{40, 60, 80, 90}}});
    auto text = VTLModelObject::create<VTLContentTextBox>();
    // Keeps the set-up out of the undo history. The switch is global, so it has to be turned back
    // on before the cut.
    VTLChangeStream::disableUndoRegistrationGlobally();
    text->setValue(kVTLInspectorMetricsFrameKey, QRectF(200, 60, 120, 90));
    first.manager->appendChild(text);
    VTLChangeStream::enableUndoRegistrationGlobally();
    second.place({});
    ASSERT_TRUE(first.show());
    first.controller->highlightDomElementWithIdentifier(boxes[0]->identifier(), first.controller->currentSelectionState());
    first.controller->highlightDomElementWithIdentifier(text->identifier(), first.controller->currentSelectionState());
    first.controller->cut();
    EXPECT_EQ(first.manager->numChildren(), 0);
    EXPECT_TRUE(first.selected().isEmpty());

    ASSERT_TRUE(second.show());
    second.overlay()->setFocus();
    ASSERT_TRUE(sendToEditor(second, "paste:"));
    ASSERT_EQ(second.manager->numChildren(), 2);
    // The originals are gone and the second page was empty, so the copies take the very frames of
    // the cut boxes, without the 10 point step.
    EXPECT_EQ(selectedFrames(second), QList<QRectF>({QRectF(40, 60, 80, 90), QRectF(200, 60, 120, 90)}));
    for (const VTLModelObjectPtr& pasted : second.manager->children()) {
        // A copy still tied to the first project would look right on the page, so its document is
        // checked too, and that the controller has a selectable frame for it.
        EXPECT_EQ(pasted->document(), second.project);
        EXPECT_TRUE(second.controller->hasSelectableFrameForIdentifier(pasted->identifier()));
    }
    // The text box was appended last and must come out last again, still as a text box.
    EXPECT_TRUE(std::dynamic_pointer_cast<VTLContentTextBox>(second.manager->children().last()));

    // And back into the first project, where the copies land in place again.
    first.activate();
    first.overlay()->setFocus();
    // Pasting does not use up the clipboard: the content of the one cut serves both projects.
    ASSERT_TRUE(sendToEditor(first, "paste:"));
    EXPECT_EQ(selectedFrames(first), QList<QRectF>({QRectF(40, 60, 80, 90), QRectF(200, 60, 120, 90)}));
}
