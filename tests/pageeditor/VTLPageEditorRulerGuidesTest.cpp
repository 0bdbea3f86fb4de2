// Guides dragged out of a ruler onto a real project's page: stored with the page as one undo step,
// saved, removed when released outside, snapped to.
#include "VTLPageEditorTestSupport.h"

#include "content/VTLLineGuidesContainer.h"
#include "editor/VTLEditingManualGuidesLayer.h"
#include "editor/VTLGuideLinePopoverViewController.h"
#include "editor/VTLRulerGuideTooltipWindow.h"
#include "editor/VTLRulerView.h"
#include "platform/VTLUndoManager.h"

#include <QElapsedTimer>
#include <QLineEdit>

using namespace VTLPageEditorTest;

namespace {

// Adds a ruler to an editor's window and plays guide drags through that window. The page's stored
// list (guideLines) and the overlay's guides layer are read separately, because a guide must
// appear in and vanish from both.
class RulerGuidesFixture : public PageEditorFixture
{
protected:
    // A horizontal ruler along the window's top, its client the host view.
    VTLRulerView* addRuler(Editor& editor, VTLRulerView::Orientation orientation)
    {
        // The window is the ruler's parent and deletes it together with the editor, so callers may
        // ignore the returned pointer.
        auto* ruler = new VTLRulerView(orientation, &editor.window);
        if (orientation == VTLRulerView::Horizontal)
            ruler->setGeometry(0, 0, 1024, 28);
        else
            ruler->setGeometry(0, 0, 28, 768);
        ruler->setClientView(editor.host);
        // A child added to a window that is already shown stays hidden until it is shown itself.
        // The host view fills the whole window, so the ruler must also lie above it, or a press at
        // (300, 10) would land on the host view.
        ruler->show();
        ruler->raise();
        return ruler;
    }
    // Presses on the ruler, drags through the window and releases at `to` (window coordinates).
    static void dragOutOfRuler(Editor& editor, const QPoint& from, const QPoint& to)
    {
        // The events go to the native window, so Qt chooses the widget under the press and the
        // points are window coordinates throughout.
        QTest::mousePress(editor.window.windowHandle(), Qt::LeftButton, Qt::NoModifier, from);
        // Multiplying before dividing makes the last move land exactly on `to`. For a distance of
        // -30, the fourth step is -120 / 4 = -30, while four times a rounded -30 / 4 would miss
        // it.
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(editor.window.windowHandle(), from + (to - from) * i / 4);
        QTest::mouseRelease(editor.window.windowHandle(), Qt::LeftButton, Qt::NoModifier, to);
    }
    // Null if the overlay has no layer under this class name or if the layer is of another type.
    std::shared_ptr<VTLEditingManualGuidesLayer> guidesOf(Editor& editor)
    {
        return std::dynamic_pointer_cast<VTLEditingManualGuidesLayer>(
            editor.overlay()->pageOverlayLayerForClass(QStringLiteral("VTLEditingManualGuidesLayer")));
    }
};

TEST_F(RulerGuidesFixture, AGuideDraggedOntoThePageIsOneUndoStepAndSurvivesSaving)
{
    Editor& editor = newEditor();
    ASSERT_TRUE(editor.page);
    ASSERT_TRUE(editor.show());
    auto guides = guidesOf(editor);
    ASSERT_TRUE(guides && guides->isVisible());
    addRuler(editor, VTLRulerView::Horizontal);
    endEventLoopIteration();
    // Whatever the setup registered is dropped, so the undo() below can only concern the drag.
    editor.project->undoManager()->removeAllActions();
    ASSERT_TRUE(editor.page->guideLines().isEmpty());

    const QRectF page = editor.overlay()->contentRect();
    // int() cuts off a fraction of the page's top, so the stored position is compared with y -
    // page.top() rather than with a plain 120.
    const int y = int(page.top()) + 120;
    dragOutOfRuler(editor, QPoint(300, 10), QPoint(300, y));
    EXPECT_TRUE(editor.overlay()->draggedGuideIdentifier().isEmpty());
    const QVariantList lines = editor.page->guideLines();
    ASSERT_EQ(lines.size(), 1);
    const QVariantMap line = lines.first().toMap();
    // A guide from the horizontal ruler is stored with orientation 0, and its position counts from
    // the page's top edge, not the window's.
    EXPECT_EQ(line.value(kVTLGuideLinesContainerLineDictOrientationKey).toUInt(), 0u);
    EXPECT_DOUBLE_EQ(line.value(kVTLGuideLinesContainerLineDictPositionKey).toDouble(), y - page.top());
    EXPECT_EQ(line.value(kVTLGuideLinesContainerLineDictColorKey).value<QColor>(), QColor(0x14, 0xff, 0x99));
    endEventLoopIteration();
    EXPECT_TRUE(editor.project->isDocumentEdited());
    // Boxes snap to it (page coordinates, y down).
    const QVariantMap snap = editor.overlay()->findLinesVTLRectCanSnapTo(
        QRectF(10, 100, 50, 50), {kVTLSnapToLineMinY, kVTLSnapToLineMaxY});
    // The box spans y 100 to 150, so its top edge is 20 from the guide at 120. If no line is
    // found, value(0) yields an invalid variant that reads as 0, and the check fails without a
    // crash.
    EXPECT_EQ(snap.value(kVTLSnapToLineMinY).toList().value(0).toDouble(), 120.0);

    endEventLoopIteration();
    // A single undo() has to remove the guide entirely, so the press, the four moves and the
    // release must not leave separate steps.
    editor.project->undoManager()->undo();
    EXPECT_TRUE(editor.page->guideLines().isEmpty());
    EXPECT_TRUE(guides->guideIdentifiers().isEmpty());
    editor.project->undoManager()->redo();
    ASSERT_EQ(editor.page->guideLines().size(), 1);
    EXPECT_EQ(guides->guideIdentifiers().size(), 1);

    // Saved and opened again, the guide is still there.
    const QString path = dir.filePath(QStringLiteral("Guides.vantoloproject"));
    bool saved = false, done = false;
    editor.project->saveDocumentToURL(QUrl::fromLocalFile(path), VTLSaveOperation::SaveAs, [&](bool ok) {
        saved = ok;
        done = true;
    });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
    // `done` is set whatever the outcome, so a save that failed is told apart from one that never
    // answered.
    ASSERT_TRUE(saved);
    // Clearing the editors destroys the one `editor` refers to, so the project is copied out
    // first. From here on only local copies such as `line`, `page` and `y` may be used.
    const VTLMagazineDocumentPtr project = editor.project;
    editors.clear();
    documents.closeDocument(project);
    VTLDocumentPtr reopened;
    // Without this reset the next wait would return at once, before the document has been opened.
    done = false;
    documents.openDocument(QUrl::fromLocalFile(path), [&](const VTLDocumentPtr& document) {
        reopened = document;
        done = true;
    });
    ASSERT_TRUE(VTLTest::waitUntil([&] { return done; }, 30000));
    auto magazine = std::dynamic_pointer_cast<VTLMagazineDocument>(reopened);
    ASSERT_TRUE(magazine);
    // newEditor() would make a fresh untitled project, so this editor is built directly on the
    // reopened one. It finds the page and needs no window shown to read the guides.
    Editor again(magazine);
    ASSERT_TRUE(again.page);
    const QVariantList reread = again.page->guideLines();
    ASSERT_EQ(reread.size(), 1);
    // The same identifier shows that the guide itself came back, not a new one at the same place.
    EXPECT_EQ(reread.first().toMap().value(kVTLGuideLinesContainerLineDictIdentifierKey),
              line.value(kVTLGuideLinesContainerLineDictIdentifierKey));
    EXPECT_DOUBLE_EQ(reread.first().toMap().value(kVTLGuideLinesContainerLineDictPositionKey).toDouble(), y - page.top());
}

TEST_F(RulerGuidesFixture, GuidesReleasedOutsideTheViewLeaveNoTraceAndMovesUndoBack)
{
    Editor& editor = newEditor();
    ASSERT_TRUE(editor.page);
    ASSERT_TRUE(editor.show());
    auto guides = guidesOf(editor);
    addRuler(editor, VTLRulerView::Vertical);
    endEventLoopIteration();
    editor.project->undoManager()->removeAllActions();

    // Out of the ruler and back off the view: nothing stored, no layer left.
    dragOutOfRuler(editor, QPoint(10, 300), QPoint(-20, 300));
    EXPECT_TRUE(editor.page->guideLines().isEmpty());
    EXPECT_TRUE(guides->guideIdentifiers().isEmpty());
    // The stack was emptied before the drag, so this also rules out an add and a remove that
    // merely cancel each other.
    EXPECT_FALSE(editor.project->undoManager()->canUndo());

    // A vertical guide, then moved on the page by dragging it.
    const QRectF page = editor.overlay()->contentRect();
    const int x = int(page.left()) + 100;
    dragOutOfRuler(editor, QPoint(10, 300), QPoint(x, 300));
    ASSERT_EQ(editor.page->guideLines().size(), 1);
    endEventLoopIteration();
    // A vertical guide can be grabbed at another height than the one it was dropped at: made at y
    // 300, taken at y 400. Moving it by 60 takes its position from 100 to 160.
    editor.drag(QPointF(x, 400), QPointF(x + 60, 400));
    ASSERT_EQ(editor.page->guideLines().size(), 1);
    EXPECT_DOUBLE_EQ(editor.page->guideLines().first().toMap().value(kVTLGuideLinesContainerLineDictPositionKey).toDouble(), 160);
    endEventLoopIteration();
    editor.project->undoManager()->undo();
    ASSERT_EQ(guides->guideIdentifiers().size(), 1);
    // Undo takes back the move but not the creation: one guide remains, at 100 again. That also
    // puts it back under x for the next drag.
    EXPECT_DOUBLE_EQ(guides->guidelineLayerForIdentifier(guides->guideIdentifiers().first())->linePosition(), 100);

    // Dragged off the view: removed from the page.
    editor.drag(QPointF(x, 400), QPointF(-30, 400));
    EXPECT_TRUE(editor.page->guideLines().isEmpty());
}

TEST_F(RulerGuidesFixture, TheTooltipFollowsADraggedGuideAndAClickOpensItsPopover)
{
    Editor& editor = newEditor();
    ASSERT_TRUE(editor.page);
    ASSERT_TRUE(editor.show());
    auto guides = guidesOf(editor);
    addRuler(editor, VTLRulerView::Horizontal);
    const QRectF page = editor.overlay()->contentRect();
    const QPoint inPage(300, int(page.top()) + 120);

    // Held on the page: the tooltip appears after its delay, left of the view, pointing right.
    QElapsedTimer held;
    held.start();
    // No release follows yet, so the guide stays held while the tooltip is examined.
    QTest::mousePress(editor.window.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 10));
    QTest::mouseMove(editor.window.windowHandle(), inPage);
    // Not at once (a loaded machine may take the whole delay to deliver the two events).
    if (held.elapsed() < 200)
        EXPECT_FALSE(editor.overlay()->rulerTooltipWindow());
    ASSERT_TRUE(VTLTest::waitUntil([&] { return editor.overlay()->rulerTooltipWindow() != nullptr; }, 5000));
    VTLRulerGuideTooltipWindow* tooltip = editor.overlay()->rulerTooltipWindow();
    // It fades in.
    EXPECT_LT(tooltip->windowOpacity(), 1.0);
    EXPECT_TRUE(VTLTest::waitUntil([&] { return tooltip->windowOpacity() == 1.0; }, 5000));
    EXPECT_EQ(tooltip->tooltipView()->tooltipText(), QStringLiteral("120"));
    EXPECT_EQ(tooltip->tooltipView()->tooltipDirection(), 3u);
    // A top-level window's geometry is in screen coordinates, so the overlay's left edge is mapped
    // to the screen before comparing.
    EXPECT_LE(tooltip->geometry().right(), editor.overlay()->mapToGlobal(QPoint(0, 0)).x());
    QTest::mouseMove(editor.window.windowHandle(), inPage + QPoint(0, 10));
    // The open tooltip is updated by the move itself, with no second delay: 10 points further down
    // turns 120 into 130.
    EXPECT_EQ(tooltip->tooltipView()->tooltipText(), QStringLiteral("130"));
    // The tooltip is destroyed once it has faded, so it is watched through a QPointer, which then
    // becomes null.
    const QPointer<VTLRulerGuideTooltipWindow> fading(tooltip);
    QTest::mouseRelease(editor.window.windowHandle(), Qt::LeftButton, Qt::NoModifier, inPage + QPoint(0, 10));
    // The overlay lets go of the tooltip on release, while the window itself lives on until its
    // fade ends.
    EXPECT_EQ(editor.overlay()->rulerTooltipWindow(), nullptr);
    // It fades out before it goes.
    ASSERT_TRUE(fading);
    EXPECT_TRUE(fading->isVisible());
    EXPECT_TRUE(VTLTest::waitUntil([&] { return fading.isNull(); }, 5000));
    ASSERT_EQ(editor.page->guideLines().size(), 1);

    // A click on the guide: its popover; a colour picked there recolours it and is stored on closing.
    editor.press(inPage + QPoint(200, 10));
    editor.release(inPage + QPoint(200, 10));
    VTLGuideLinePopoverViewController* popover = editor.overlay()->guidePopover();
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->positionField()->text(), QStringLiteral("130px"));
    const QString identifier = popover->guideIdentifier();
    popover->pickColor(QColor(Qt::red));
    // The layer shows the colour while the popover is still open; the page's stored entry is
    // checked after closing.
    EXPECT_EQ(guides->guidelineLayerForIdentifier(identifier)->color(), QColor(Qt::red));
    editor.overlay()->closeGuidePopover();
    ASSERT_EQ(editor.page->guideLines().size(), 1);
    EXPECT_EQ(editor.page->guideLines().first().toMap().value(kVTLGuideLinesContainerLineDictColorKey).value<QColor>(),
              QColor(Qt::red));
    // Storing the colour must leave the position as it was.
    EXPECT_DOUBLE_EQ(editor.page->guideLines().first().toMap().value(kVTLGuideLinesContainerLineDictPositionKey).toDouble(), 130);
}

}  // namespace
