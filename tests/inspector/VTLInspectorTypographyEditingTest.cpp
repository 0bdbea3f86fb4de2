// The typography element while text is edited: a size reaches only the selected runs of the
// chain's asset, as one step, and leaves the box's own font alone.
#include "pageeditor/VTLTextEditingFixture.h"

#include "graphics/VTLFontManager.h"
#include "inspector/VTLInspectorElementViews.h"
#include "inspector/VTLInspectorManager.h"
#include "inspector/VTLInspectorRegistry.h"
#include "inspector/VTLInspectorTypographyControls.h"
#include "model/VTLChangeStream.h"

#include <gtest/gtest.h>

namespace {

class TypographyEditingTest : public VTLPageEditorTest::TextEditingFixture
{
};

TEST_F(TypographyEditingTest, ASizeForEditedTextChangesOnlyTheSelectedRunsInOneStep)
{
    VTLInspectorRegister();
    VTLPageEditorTest::Editor& editor = showChain(VTLPageEditorTest::textEditingParagraph(6, QStringLiteral("word")));
    const VTLInspectorManager::Ptr manager = VTLInspectorMakeManagerForDocument(editor.project);
    const auto operation = startEditing(editor, boxes[0]);
    ASSERT_TRUE(operation);
    operation->placeInsertionCaretAtEndOfContent();
    for (int i = 0; i < 4; ++i)
        key(editor, Qt::Key_Left, Qt::ShiftModifier);
    VTLPageEditorTest::endEventLoopIteration();
    manager->bindModelToInspector(boxes[0], editor.project);
    VTLPageEditorTest::endEventLoopIteration();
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

} // namespace
