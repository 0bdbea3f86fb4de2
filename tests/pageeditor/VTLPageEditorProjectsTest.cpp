// Two projects open at once: each editor draws its selection active only while its own window is
// active, closing one project cleans up only its editor, and no observation outlives its reason.
#include "VTLPageEditorTestSupport.h"

using namespace VTLPageEditorTest;

namespace {

int stateOf(Editor& editor, const QString& identifier)
{
    const auto host = editor.controller->selectionHostingLayerForIdentifier(identifier);
    return host ? host->selectionState() : -1;
}

} // namespace

TEST_F(PageEditorFixture, OnlyTheEditorsOwnWindowMakesItsSelectionActive)
{
    Editor& first = newEditor();
    Editor& second = newEditor();
    const auto a = first.place({{{100, 100, 100, 100}, 0, 0}}).first()->identifier();
    const auto b = second.place({{{100, 100, 100, 100}, 0, 0}}).first()->identifier();
    ASSERT_TRUE(first.show());
    first.click(QPointF(150, 150));
    ASSERT_TRUE(second.show());
    second.click(QPointF(150, 150));
    EXPECT_EQ(stateOf(first, a), kVTLSelectionStateInactive);
    EXPECT_EQ(stateOf(second, b), kVTLSelectionStateActive);

    first.activate();
    EXPECT_EQ(stateOf(first, a), kVTLSelectionStateActive);
    EXPECT_EQ(stateOf(second, b), kVTLSelectionStateInactive);

    // A panel of its own taking focus leaves neither editor's window active.
    QWidget panel;
    panel.resize(200, 100);
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    EXPECT_EQ(stateOf(first, a), kVTLSelectionStateInactive);
    EXPECT_EQ(stateOf(second, b), kVTLSelectionStateInactive);

    // A selection made while the window is not active starts inactive.
    first.controller->deselectAllDomElements();
    first.controller->selectAllElements();
    EXPECT_EQ(stateOf(first, a), kVTLSelectionStateInactive);
}

TEST_F(PageEditorFixture, ClosingOneProjectCleansOnlyItsOwnEditor)
{
    Editor& first = newEditor();
    Editor& second = newEditor();
    const auto boxesA = first.place({{{100, 100, 100, 100}, 0, 0}});
    const auto boxesB = second.place({{{100, 100, 100, 100}, 0, 0}});
    const int claimsA = first.page->contentElementsReferenceCount();
    ASSERT_TRUE(first.show());
    ASSERT_TRUE(second.show());
    first.click(QPointF(150, 150));
    second.click(QPointF(150, 150));
    const auto inspectorA = inspectors.byDocument[first.project.get()];
    const auto inspectorB = inspectors.byDocument[second.project.get()];
    ASSERT_TRUE(inspectorA && inspectorB);
    EXPECT_EQ(first.controller->observedInspectorManager(), inspectorA);
    EXPECT_TRUE(inspectorA->hasObservers());

    first.project->close();
    // The first editor: out of its window, nothing observed, its claim given back.
    EXPECT_EQ(first.overlay()->parentWidget(), nullptr);
    EXPECT_EQ(first.controller->numberOfSelectableElements(), 0u);
    EXPECT_FALSE(first.controller->isObservingFrameOfIdentifier(boxesA[0]->identifier()));
    EXPECT_EQ(first.page->contentElementsReferenceCount(), claimsA);
    EXPECT_FALSE(inspectorA->hasObservers());
    EXPECT_EQ(first.controller->observedInspectorManager(), nullptr);
    // The second: as it was.
    EXPECT_EQ(second.overlay()->parentWidget(), &second.window);
    EXPECT_EQ(second.controller->numberOfSelectableElements(), 1u);
    EXPECT_EQ(second.selected(), QSet<QString>({boxesB[0]->identifier()}));
    EXPECT_TRUE(inspectorB->hasObservers());
    second.click(QPointF(700, 600));
    EXPECT_TRUE(second.selected().isEmpty());

    // Adding to the closed project's page reaches no editor; the other still follows its own.
    auto added = VTLModelObject::create<VTLContentBox>();
    second.page->addContentElement(added);
    EXPECT_TRUE(second.controller->hasSelectableFrameForIdentifier(added->identifier()));
    EXPECT_FALSE(first.controller->hasSelectableFrameForIdentifier(added->identifier()));
}

TEST_F(PageEditorFixture, ObservationsEndWithANewOverlayViewAndWithTheController)
{
    Editor& editor = newEditor();
    const auto boxes = editor.place({{{100, 100, 100, 100}, 0, 0}});
    ASSERT_TRUE(editor.show());
    const auto inspector = inspectors.byDocument[editor.project.get()];
    ASSERT_TRUE(inspector && inspector->hasObservers());

    // The same page shown again under another overlay view: the observation moves, never doubles.
    VTLWebkitEditingUIOverlayView otherOverlay(QRect(0, 0, 1024, 768), &editor.window);
    editor.controller->assignContentProvider(editor.page.get(), &otherOverlay, editor.controller->webView());
    EXPECT_EQ(editor.overlay()->viewController(), nullptr);
    EXPECT_EQ(otherOverlay.viewController(), editor.controller.get());
    EXPECT_EQ(editor.controller->observedInspectorManager(), inspector);
    editor.controller->assignContentProvider(editor.page.get(), &otherOverlay, editor.controller->webView());
    EXPECT_TRUE(editor.controller->isObservingFrameOfIdentifier(boxes[0]->identifier()));

    const int claims = editor.page->contentElementsReferenceCount();
    // A DOM insertion scheduled before the controller goes runs into nothing that is gone.
    editor.page->addContentElement(VTLModelObject::create<VTLContentBox>());
    editor.controller.reset();
    EXPECT_FALSE(inspector->hasObservers());
    EXPECT_FALSE(boxes[0]->hasObservers());
    EXPECT_EQ(editor.page->contentElementsReferenceCount(), claims - 1);
    EXPECT_FALSE(otherOverlay.rootLayer()->valueForKey(kVTLWebkitEditingViewControllerKey).isValid());
    // Changes after the controller went reach nothing that is gone.
    editor.page->addContentElement(VTLModelObject::create<VTLContentBox>());
    endEventLoopIteration();
}
