// The typography element while text is edited: a size reaches only the selected runs of the
// chain's asset, as one step, and leaves the box's own font alone; a colour field letting go of
// the colour panel gives it back to the edited selection.
#include "pageeditor/VTLTextEditingFixture.h"

#include "graphics/VTLFontManager.h"
#include "inspector/VTLInspectorColorTextField.h"
#include "inspector/VTLInspectorColorWellAdditions.h"
#include "inspector/VTLInspectorElementViews.h"
#include "inspector/VTLInspectorManager.h"
#include "inspector/VTLInspectorRegistry.h"
#include "inspector/VTLInspectorTypographyControls.h"
#include "inspector/VTLInspectorViewController.h"
#include "inspector/VTLInspectorViewSelector.h"
#include "inspector/VTLInspectorCells.h"
#include "model/VTLChangeStream.h"
#include "pageeditor/VTLPageEditorPanels.h"
#include "platform/VTLNotificationCenter.h"
#include "ui/VTLColorPanelAdditions.h"

#include <QColorDialog>

#include <gtest/gtest.h>

namespace {

class TypographyEditingTest : public VTLPageEditorTest::TextEditingFixture
{
protected:
    // A chain of six words shown, its first box edited with its last word selected and bound to
    // the project's inspector manager (made here).
    std::shared_ptr<VTLContentOperationTextEditing> editLastWord(VTLPageEditorTest::Editor*& editor)
    {
        VTLInspectorRegister();
        editor = &showChain(VTLPageEditorTest::textEditingParagraph(6, QStringLiteral("word")));
        manager = VTLInspectorMakeManagerForDocument(editor->project);
        const auto operation = startEditing(*editor, boxes[0]);
        if (!operation)
            return nullptr;
        operation->placeInsertionCaretAtEndOfContent();
        for (int i = 0; i < 4; ++i)
            key(*editor, Qt::Key_Left, Qt::ShiftModifier);
        VTLPageEditorTest::endEventLoopIteration();
        manager->bindModelToInspector(boxes[0], editor->project);
        VTLPageEditorTest::endEventLoopIteration();
        return operation;
    }
    VTLInspectorManager::Ptr manager;
};

TEST_F(TypographyEditingTest, ASizeForEditedTextChangesOnlyTheSelectedRunsInOneStep)
{
    VTLPageEditorTest::Editor* editor = nullptr;
    const auto operation = editLastWord(editor);
    ASSERT_TRUE(operation);
    ASSERT_TRUE(boxes[0]->isBeingEdited());
    const VTLRange selected = operation->selectedTextRange();
    ASSERT_EQ(selected.length, 4);
    const std::optional<qint64> start = boxes[0]->textRange().location + selected.location;

    VTLFontManager::sharedFontManager().setSelectedFont(boxes[0]->boxFont());
    std::unique_ptr<QWidget> element(VTLInspectorMakeViewElement(kVTLInspectorViewElementTypography, {}, manager));
    auto* controls = qobject_cast<VTLInspectorTypographyControls*>(element.get());
    ASSERT_TRUE(controls);
    const auto stream = operation->changeStream();
    ASSERT_TRUE(stream);
    const int before = stream->undoCount();
    controls->fontSizeChanged(30);
    VTLPageEditorTest::endEventLoopIteration();

    const VTLContentTextFormatListPtr list = asset->textFormatList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->allFormatAttributeNamesActiveWithinRange({*start, 4}, false, true).value(kVTLContentTextFormatFontSize).toDouble(), 30.0);
    EXPECT_FALSE(list->allFormatAttributeNamesActiveWithinRange({*start + 4, 1}, false, true).contains(kVTLContentTextFormatFontSize));
    EXPECT_DOUBLE_EQ(boxes[0]->boxFontSize(), 16.0);
    EXPECT_EQ(stream->undoCount(), before + 1);
}

// A colour field letting go of the colour panel gives the panel back to the text being edited:
// the panel shows the selection's colour again (not while a field still holds it).
TEST_F(TypographyEditingTest, AColourFieldLettingGoOfThePanelShowsTheEditedSelectionsColour)
{
    VTLPageEditorTest::Editor* editor = nullptr;
    ASSERT_TRUE(editLastWord(editor));
    VTLInspectorInstallColorWellAdditions([editor] { return std::static_pointer_cast<VTLDocument>(editor->project); });
    ASSERT_EQ(boxes[0]->selectedTextRange().length, 4);
    manager->setValue(kVTLInspectorTextColorKey, QColor(Qt::red));
    VTLPageEditorTest::endEventLoopIteration();

    VTLPageEditorSharedPanels* panels = VTLPageEditorSharedPanels::shared();
    VTLInspectorColorTextField field;
    field.takeColorPanel();
    panels->showColor(QColor(Qt::blue));
    field.releaseColorPanel();
    EXPECT_EQ(panels->colorPanel()->currentColor(), QColor(Qt::red));

    field.takeColorPanel();
    panels->showColor(QColor(Qt::blue));
    VTLNotificationCenter::defaultCenter().post(kVTLColorWellActiveWellsDidChangeNotification);
    EXPECT_EQ(panels->colorPanel()->currentColor(), QColor(Qt::blue));
    field.releaseColorPanel();
    panels->colorPanel()->hide();
}

// Ctrl+B on the selected word of the edited box: the controls show the bold face and its segment
// on; Ctrl+B again, the regular face. A caret moved into plain text shows the plain face.
TEST_F(TypographyEditingTest, TheControlsShowTheFaceUnderTheEditedSelectionAfterABoldCommand)
{
    VTLPageEditorTest::Editor* editor = nullptr;
    ASSERT_TRUE(editLastWord(editor));
    const auto pane = VTLInspectorViewController::createForManager(manager);
    manager->setPaneController(pane);
    std::unique_ptr<QWidget> view(pane->view());
    VTLFontManager::sharedFontManager().setSelectedFont(boxes[0]->boxFont());
    auto* controls = qobject_cast<VTLInspectorTypographyControls*>(VTLInspectorMakeViewElement(kVTLInspectorViewElementTypography, {}, manager));
    ASSERT_TRUE(controls);
    controls->setParent(pane->viewSelector());
    ASSERT_EQ(controls->facePopUp()->currentText(), QStringLiteral("Book"));

    const auto shownAfter = [&](Qt::Key k, Qt::KeyboardModifiers modifiers) {
        key(*editor, k, modifiers);
        VTLPageEditorTest::endEventLoopIteration();
        VTLPageEditorTest::endEventLoopIteration();
        return std::make_pair(controls->facePopUp()->currentText(), controls->boldItalic()->isSelected(0));
    };
    EXPECT_EQ(shownAfter(Qt::Key_B, Qt::ControlModifier), std::make_pair(QStringLiteral("Bold"), true));
    EXPECT_EQ(controls->familyTitle(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(controls->sizeField()->text(), QStringLiteral("16"));
    EXPECT_EQ(shownAfter(Qt::Key_B, Qt::ControlModifier), std::make_pair(QStringLiteral("Book"), false));
    EXPECT_EQ(shownAfter(Qt::Key_B, Qt::ControlModifier), std::make_pair(QStringLiteral("Bold"), true));
    // The caret at the text's start, in plain text.
    EXPECT_EQ(shownAfter(Qt::Key_Home, Qt::ControlModifier), std::make_pair(QStringLiteral("Book"), false));
    manager->setPaneController(nullptr);
}

} // namespace
