// A colour field letting go of the colour panel gives the panel back to the text being edited:
// the panel shows the selection's colour again (not while a field still holds it).
#include "pageeditor/VTLTextEditingFixture.h"

#include "inspector/VTLInspectorColorTextField.h"
#include "inspector/VTLInspectorColorWellAdditions.h"
#include "inspector/VTLInspectorManager.h"
#include "inspector/VTLInspectorRegistry.h"
#include "pageeditor/VTLPageEditorPanels.h"
#include "platform/VTLNotificationCenter.h"
#include "text/VTLContentTextFormat.h"

#include <QColorDialog>
#include <gtest/gtest.h>

namespace {

class ColorWellAdditionsTest : public VTLPageEditorTest::TextEditingFixture
{
};

TEST_F(ColorWellAdditionsTest, AFieldLettingGoOfThePanelShowsTheEditedSelectionsColour)
{
    VTLInspectorRegister();
    VTLPageEditorTest::Editor& editor = showChain(VTLPageEditorTest::textEditingParagraph(6, QStringLiteral("word")));
    const VTLInspectorManager::Ptr manager = VTLInspectorMakeManagerForDocument(editor.project);
    VTLInspectorInstallColorWellAdditions([&] { return std::static_pointer_cast<VTLDocument>(editor.project); });

    const auto operation = startEditing(editor, boxes[0]);
    ASSERT_TRUE(operation);
    operation->placeInsertionCaretAtEndOfContent();
    for (int i = 0; i < 4; ++i)
        key(editor, Qt::Key_Left, Qt::ShiftModifier);
    VTLPageEditorTest::endEventLoopIteration();
    manager->bindModelToInspector(boxes[0], editor.project);
    VTLPageEditorTest::endEventLoopIteration();
    ASSERT_EQ(boxes[0]->selectedTextRange().length, 4);
    // The selected word is red.
    manager->setValue(kVTLInspectorTextColorKey, QColor(Qt::red));
    VTLPageEditorTest::endEventLoopIteration();

    VTLPageEditorSharedPanels* panels = VTLPageEditorSharedPanels::shared();
    VTLInspectorColorTextField field;
    field.takeColorPanel();
    panels->showColor(QColor(Qt::blue));
    field.releaseColorPanel();
    EXPECT_EQ(panels->colorPanel()->currentColor(), QColor(Qt::red));

    // Nothing is shown while a field holds the panel.
    field.takeColorPanel();
    panels->showColor(QColor(Qt::blue));
    VTLNotificationCenter::defaultCenter().post(kVTLInspectorActiveColorWellsDidChangeNotification);
    EXPECT_EQ(panels->colorPanel()->currentColor(), QColor(Qt::blue));
    field.releaseColorPanel();
    panels->colorPanel()->hide();
}

} // namespace
