// Selecting flow elements with real mouse events on the page, select-all, the inspector binding
// of the selected boxes' parameters, and what a new load leaves selected.
#include "VTLFlowEditorTestSupport.h"

#include "flow/VTLFlowBoxSelectionLayer.h"

namespace {

using namespace VTLFlowEditorTest;
using Selection = Fixture;

} // namespace

// Each case reads the selection straight after the release without running the event loop, so a
// click has to take effect synchronously.
TEST_F(Selection, ClicksSelectAndMovesOfTwoOrMoreAreDrags)
{
    ASSERT_TRUE(load());
    const QString a = images[0]->identifier(), b = images[1]->identifier();
    // The page reports the press and release; 1 apart is a click, 2 apart a drag.
    click(a, Qt::NoModifier, QPointF(1, 1));
    EXPECT_EQ(editor->selectedBoxIdentifiers(), QStringList{a});
    // The identifiers noted at the press are still there after the release, and they name the box
    // rather than its wrapper.
    EXPECT_EQ(editor->mouseDownReorderableElementsIdentifiers(), QStringList{a});
    // Box b was not selected before this drag, so the result also shows that a press alone neither
    // selects b nor drops a.
    click(b, Qt::NoModifier, QPointF(2, 0));
    EXPECT_EQ(editor->selectedBoxIdentifiers(), QStringList{a});
    // The same rule on the callbacks' own numbers.
    const struct
    {
        double dx, dy;
        bool selects;
    } moves[] = {{1.9, 0, true}, {0, 1.9, true}, {2.0, 0, false}, {0, -2.0, false}, {qQNaN(), 0, false}};
    // The distance counts on either axis and in either direction: a release at y = 8 after a press
    // at y = 10 is already a drag. A NaN coordinate must not pass as a click.
    for (const auto& move : moves) {
        // Without this, b selected by the first row would still be selected in the third, where a
        // drag must leave it out.
        editor->deselectAllDOMElements();
        editor->jsMouseDownOnElement(VTLFlowWebkitWrapperBoxIdentifierForIdentifier(b), 10, 10);
        editor->jsMouseUpOnElement(VTLFlowWebkitWrapperBoxIdentifierForIdentifier(b), 10 + move.dx, 10 + move.dy);
        EXPECT_EQ(editor->selectedBoxIdentifiers().contains(b), move.selects) << move.dx << " " << move.dy;
    }
    // Names the page makes up select nothing; the wrapped element's own id counts as its wrapper.
    editor->deselectAllDOMElements();
    // The flow root does exist in the page, so finding an element is not enough to make it
    // selectable. The null string covers a callback without a name.
    for (const QString& name : {QStringLiteral("nobody"), QStringLiteral("flowwrap-nobody"), webView()->flowRootIdentifier(), QString()}) {
        editor->jsMouseDownOnElement(name, 0, 0);
        editor->jsMouseUpOnElement(name, 0, 0);
    }
    EXPECT_TRUE(editor->selectedBoxIdentifiers().isEmpty());
    editor->jsMouseDownOnElement(QStringLiteral("para-2"), 0, 0);
    // A press by the element's own id gives nothing to reorder, yet the release below still
    // selects it.
    EXPECT_TRUE(editor->mouseDownReorderableElementsIdentifiers().isEmpty());
    editor->jsMouseUpOnElement(QStringLiteral("para-2"), 0, 0);
    EXPECT_EQ(editor->selectedBoxIdentifiers(), QStringList{QStringLiteral("para-2")});
}

// The selection goes a, then a b, then a b c, then b c after a is toggled off, then b, and finally
// a. The lists are compared in order, and the inspector has to follow without a turn of the event
// loop.
TEST_F(Selection, CtrlAddsAndRemovesAndAPlainClickKeepsOneOfSeveral)
{
    ASSERT_TRUE(load());
    const QString a = images[0]->identifier(), b = images[1]->identifier(), c = QStringLiteral("para-1");
    click(a);
    click(b, Qt::ControlModifier);
    EXPECT_EQ(editor->selectedBoxIdentifiers(), (QStringList{a, b}));
    EXPECT_EQ(boundIdentifiers(), (QStringList{a, b}));
    click(c, Qt::ControlModifier);
    EXPECT_EQ(editor->selectedBoxIdentifiers(), (QStringList{a, b, c}));
    click(a, Qt::ControlModifier);
    EXPECT_EQ(editor->selectedBoxIdentifiers(), (QStringList{b, c}));
    EXPECT_EQ(boundIdentifiers(), (QStringList{b, c}));
    EXPECT_FALSE(selectionLayer()->highlightLayerForIdentifier(a));
    click(b);
    EXPECT_EQ(editor->selectedBoxIdentifiers(), QStringList{b});
    // A plain click on the only selected box is no toggle: it stays selected.
    click(b);
    EXPECT_EQ(editor->selectedBoxIdentifiers(), QStringList{b});
    click(a);
    EXPECT_EQ(editor->selectedBoxIdentifiers(), QStringList{a});
    EXPECT_EQ(boundIdentifiers(), QStringList{a});
    EXPECT_EQ(selectionLayer()->selectedIdentifiers(), QStringList{a});
}

TEST_F(Selection, SelectAllTakesParagraphsAndHiddenBoxesOnce)
{
    VTLFlowLayoutSetBoxHidden(*configuration, true, images[2]->identifier());
    ASSERT_TRUE(load());
    // Makes sure the box really is hidden in the page, otherwise select-all would prove nothing
    // about hidden boxes.
    ASSERT_TRUE(VTLDOMElementHasClass(wrapper(images[2]->identifier()), kVTLFlowWebkitContentBoxIsHiddenElementCSSClass));
    editor->selectAll();
    // The second call must not append the same identifiers again.
    editor->selectAll();
    QStringList expected;
    for (const auto& item : configuration->flowItems()) {
        if (!item.isParagraph)
            expected << item.identifier;
        // One paragraph item stands for a run: index 2 with count 3 gives para-2, para-3 and
        // para-4. Other items fail the condition at once and add nothing here.
        for (quint64 i = 0; item.isParagraph && i < item.paragraphCount; ++i)
            expected << QStringLiteral("para-%1").arg(item.paragraphIndex + i);
    }
    EXPECT_EQ(editor->selectedBoxIdentifiers(), expected);
    EXPECT_EQ(boundIdentifiers().size(), expected.size());
    // Selecting boxes by identifier skips names without an element.
    editor->selectBoxesWithIdentifiers({QStringLiteral("nobody"), images[1]->identifier()}, QStringLiteral("nobody"));
    EXPECT_EQ(editor->selectedBoxIdentifiers(), QStringList{images[1]->identifier()});
    // A press beside the page deselects everything.
    editor->view()->resize(600, 900);
    // The web view now ends at 500 in a view 600 wide, so the press at x = 560 lands on the
    // overlay but outside the page.
    webView()->resize(500, 900);
    mouse(QEvent::MouseButtonPress, QPointF(560, 400));
    mouse(QEvent::MouseButtonRelease, QPointF(560, 400));
    EXPECT_TRUE(editor->selectedBoxIdentifiers().isEmpty());
}

TEST_F(Selection, LoadingAnotherArticleUnbindsAndForgetsTheSelection)
{
    ASSERT_TRUE(load());
    editor->selectAll();
    // Something must be bound first, or the empty lists below would hold trivially.
    ASSERT_FALSE(boundIdentifiers().isEmpty());
    auto other = VTLModelObject::create<VTLArticle>();
    other->setDocument(project);
    auto empty = VTLModelObject::create<VTLFlowLayoutArticleConfiguration>();
    empty->setDocument(project);
    // Nothing waits for this load, so the checks below require the old selection to be gone when
    // the call returns, not once the new page is shown.
    editor->loadWebkitContentForArticle(other, empty);
    EXPECT_TRUE(editor->selectedBoxIdentifiers().isEmpty());
    EXPECT_TRUE(boundIdentifiers().isEmpty());
    EXPECT_TRUE(selectionLayer()->selectedIdentifiers().isEmpty());
    // Also when the load empties the editor.
    ASSERT_TRUE(load());
    editor->selectBoxesWithIdentifiers({images[0]->identifier()});
    editor->loadWebkitContentForArticle(nullptr, nullptr);
    EXPECT_TRUE(boundIdentifiers().isEmpty());
}
