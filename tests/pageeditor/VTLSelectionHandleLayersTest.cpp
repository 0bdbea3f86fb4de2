// The handle layers of selected boxes and lines, driven through the real window: which handle a
// press means (also at right angles), the resize cursors, moving the selection, resizing by a
// handle, the proportional diagonal, dragging a line's end; and how the layers look.
#include "VTLPageEditorTestSupport.h"

#include "../editor/VTLEditorTestSupport.h"
#include "../ui/VTLUIImageCompare.h"

#include "content/VTLContentLineBox.h"
#include "editor/VTLEditingLinesLayer.h"
#include "editor/VTLEditingBoxProportionalResizeDiagonalLineLayer.h"
#include "editor/VTLEditingSecondarySelectionLayer.h"
#include "foundation/VTLGeometry.h"
#include "operations/VTLContentOperationLineDragTransform.h"
#include "operations/VTLContentOperationSizeTransform.h"
#include "operations/VTLContentOperationStore.h"
#include "pageeditor/VTLEditingSelectionBoxTransformLayer.h"
#include "pageeditor/VTLEditingSelectionHandleHostLayers.h"
#include "pageeditor/VTLEditingSelectionLineTransformLayer.h"

#include <cmath>

using namespace VTLPageEditorTest;

namespace {

// Where a handle of a box lies in the window (= page coordinates, y down): column c, row r (row 0
// at the box's bottom edge), turned with the box about its centre.
QPointF handleWindowPoint(const QRectF& frame, double angleDegrees, int handle)
{
    // A handle number is 3 * column + row, so 7 is column 2, row 1: the middle of the right edge.
    // The centre would be 4 by that rule but goes by the number 9, which is why it is singled out
    // here.
    const int c = handle == 9 ? 1 : handle / 3;
    const int r = handle == 9 ? 1 : handle % 3;
    // Rows count upward while y grows downward, hence the subtraction from the bottom edge. For
    // the frame (300, 250, 160, 100), handle 0 lies at (300, 350) and handle 5 at (380, 250).
    const QPointF unturned(frame.x() + c * frame.width() / 2, frame.bottom() - r * frame.height() / 2);
    return VTLGeometryRotatePointAroundPoint(unturned, frame.center(), angleDegrees * M_PI / 180.0);
}

// Finds the transform layer among the direct sublayers of the host for this identifier, or null if
// there is no host or no such sublayer. The raw pointer does not keep the layer alive: it is good
// only while the host holds that sublayer, so fetch it again after a change of selection that may
// replace the host.
VTLEditingSelectionTransformLayer* transformLayerOf(Editor& editor, const QString& identifier)
{
    const auto host = editor.controller->selectionHostingLayerForIdentifier(identifier);
    if (!host)
        return nullptr;
    for (const VTLLayerPtr& sublayer : host->sublayers())
        if (auto* layer = dynamic_cast<VTLEditingSelectionTransformLayer*>(sublayer.get()))
            return layer;
    return nullptr;
}

VTLChangeStreamPtr changeStreamOf(Editor& editor)
{
    return editor.project->changeStream();
}

void clearUndo(Editor& editor)
{
    // Changes still pending must be recorded before the stack is emptied; otherwise they would
    // turn up later and spoil the undoCount checks that follow.
    endEventLoopIteration();
    changeStreamOf(editor)->removeAllActions();
}

void moveTo(Editor& editor, const QPointF& point)
{
    // Window events carry whole pixels, so the point is rounded. A handle of a turned box is
    // therefore hit up to half a pixel off along each axis.
    QTest::mouseMove(editor.window.windowHandle(), point.toPoint());
}

std::shared_ptr<VTLContentLineBox> appendLine(Editor& editor, const QRectF& frame, double angle)
{
    // Setup is kept out of the undo stack here too, and the global switch must be turned back on
    // before returning.
    VTLChangeStream::disableUndoRegistrationGlobally();
    auto line = VTLModelObject::create<VTLContentLineBox>();
    line->setValue(kVTLInspectorMetricsFrameKey, frame);
    line->setValue(kVTLInspectorMetricsRotationAngleKey, angle);
    line->setValue(kVTLInspectorMetricsZIndexPropertyKey, qint64(20));
    editor.manager->appendChild(line);
    VTLChangeStream::enableUndoRegistrationGlobally();
    return line;
}

QRectF frameOf(const VTLModelObjectPtr& model)
{
    return model->value(kVTLInspectorMetricsFrameKey).toRectF();
}

// A manual guide at x = 100 of the page, for as long as it is registered.
class ManualGuideAt100 : public VTLEditingPageOverlayLayer, public VTLSnapToLinesLayer
{
public:
    QString className() const override { return QStringLiteral("VTLEditingManualGuidesLayer"); }
    // Each entry pairs the guide's position with the signed distance of an edge from it, positive
    // when the edge lies to the right. A rect at x = 106 with width 100 gives 100 and 6 for its
    // left edge, 100 and 106 for its right edge.
    QVariantMap linesVTLRectCanSnapTo(const QRectF& rect) override
    {
        return {{kVTLSnapToLineMinX, QVariantList{100.0, rect.x() - 100.0}},
                {kVTLSnapToLineMaxX, QVariantList{100.0, rect.x() + rect.width() - 100.0}}};
    }
    // A point has no width, so one entry is enough where a rect needs one for each of its two
    // sides.
    QVariantMap linesPointCanSnapTo(const QPointF& point) override
    {
        return {{kVTLSnapToLineMinX, QVariantList{100.0, point.x() - 100.0}}};
    }
};

struct ManualGuideClass
{
    // The stand-in replaces the real guides overlay for one test and puts it back afterwards.
    ManualGuideClass()
        : real(VTLWebkitEditingUIOverlayView::pageOverlayClassFactory(QStringLiteral("VTLEditingManualGuidesLayer")))
    {
        VTLWebkitEditingUIOverlayView::registerPageOverlayClass(QStringLiteral("VTLEditingManualGuidesLayer"),
                                                                [] { return std::make_shared<ManualGuideAt100>(); });
    }
    // Running in the destructor, the restoration also happens when a failed ASSERT leaves the test
    // early, so later tests get the usual overlay again.
    ~ManualGuideClass() { VTLWebkitEditingUIOverlayView::registerPageOverlayClass(QStringLiteral("VTLEditingManualGuidesLayer"), real); }
    decltype(VTLWebkitEditingUIOverlayView::pageOverlayClassFactory(QString())) real;
};

} // namespace

TEST_F(PageEditorFixture, APressOnEachHandleNamesTheHandleSeenThereAlsoAtRightAngles)
{
    // Model angles turn clockwise on screen, so the host turns by minus the angle: 90 degrees is
    // the host's -90 (handle 0 seen where 2 is), 270 its +90 (0 seen where 6 is).
    const struct
    {
        double angle;
        // At 45 degrees each handle keeps its own number. At multiples of 90 the box looks upright
        // again, and the layer answers with the number belonging to the place where the handle is
        // seen.
        std::array<int, 8> expected;  // for the handles 0, 1, 2, 3, 5, 6, 7, 8
    } cases[] = {
        {0, {0, 1, 2, 3, 5, 6, 7, 8}},
        {45, {0, 1, 2, 3, 5, 6, 7, 8}},
        {90, {2, 5, 8, 1, 7, 0, 3, 6}},
        {180, {8, 7, 6, 5, 3, 2, 1, 0}},
        {270, {6, 3, 0, 7, 1, 8, 5, 2}},
    };
    Editor& editor = newEditor();
    const QRectF frame(300, 250, 160, 100);
    const auto boxes = editor.place({{frame, 0, 1}});
    ASSERT_TRUE(editor.show());
    const QString id = boxes[0]->identifier();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        // The turn is setup and stays off the undo stack. It is made while the box may still be
        // selected from the round before, which is why the selection is rebuilt below.
        VTLChangeStream::disableUndoRegistrationGlobally();
        boxes[0]->setValue(kVTLInspectorMetricsRotationAngleKey, c.angle);
        VTLChangeStream::enableUndoRegistrationGlobally();
        // A click on an empty spot of the page drops the selection and the next one selects the
        // box anew. The layer is then looked up again for each angle rather than carried over from
        // the previous round.
        editor.click(QPointF(900, 700));
        editor.click(frame.center());
        VTLEditingSelectionTransformLayer* layer = transformLayerOf(editor, id);
        ASSERT_TRUE(layer);
        ASSERT_TRUE(dynamic_cast<VTLEditingSelectionBoxTransformLayer*>(layer));
        const int handles[] = {0, 1, 2, 3, 5, 6, 7, 8};
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(handles[i]);
            // At 90 degrees, handle 0 goes from (300, 350) around the centre (380, 300) to (330,
            // 220). That is the upper left of the box as seen, so the expected answer is 2.
            const QPointF point = handleWindowPoint(frame, c.angle, handles[i]);
            editor.press(point);
            EXPECT_EQ(layer->draggedHandle(), c.expected[i]);
            // The operation exists only between press and release. Since both happen at the same
            // point, none of these presses may change the box, as the frame check at the end of
            // the round confirms.
            EXPECT_TRUE(layer->contentOperation());
            editor.release(point);
            EXPECT_FALSE(layer->contentOperation());
        }
        // The centre is no handle of a box: a press there moves.
        editor.press(frame.center());
        EXPECT_TRUE(std::dynamic_pointer_cast<VTLContentOperationMove>(layer->contentOperation()));
        editor.release(frame.center());
        EXPECT_EQ(frameOf(boxes[0]), frame);
    }
}

TEST_F(PageEditorFixture, TheResizeCursorTurnsWithTheBox)
{
    Editor& editor = newEditor();
    const QRectF frame(300, 250, 160, 100);
    const auto boxes = editor.place({{frame, 0, 1}, {{600, 250, 160, 100}, 30, 2}});
    ASSERT_TRUE(editor.show());
    using C = VTLEditingSelectionTransformLayer::Cursor;
    const struct
    {
        int box;
        int handle;
        C expected;
    } cases[] = {
        {0, 7, C::ResizeHorizontal},
        {0, 3, C::ResizeVertical},
        {0, 0, C::ResizeDiagonalBottomLeft},
        {0, 2, C::ResizeDiagonalTopLeft},
        // Turned 30 degrees clockwise on screen (the host's -30): the right edge's handle reads
        // as the bottom-right corner's.
        {1, 7, C::ResizeDiagonalTopLeft},
        {1, 5, C::ResizeDiagonalBottomLeft},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.box) + "/" + std::to_string(c.handle));
        editor.click(frameOf(boxes[c.box]).center());
        VTLEditingSelectionTransformLayer* layer = transformLayerOf(editor, boxes[c.box]->identifier());
        ASSERT_TRUE(layer);
        // The angle comes from the model in degrees, clockwise on screen, which is the form
        // handleWindowPoint expects.
        const double angle = boxes[c.box]->value(kVTLInspectorMetricsRotationAngleKey).toDouble();
        // Starting from the centre, where the cursor is an arrow, makes sure that the cursor seen
        // next was set by reaching the handle and is not left over from the previous case.
        moveTo(editor, frameOf(boxes[c.box]).center());
        EXPECT_EQ(layer->currentCursor(), C::Arrow);
        // For the turned box, 30 degrees is nearer to a diagonal than to an upright axis. Its top
        // handle leans towards the top right, which shares its diagonal with the bottom-left
        // corner, so the cursor carries that name.
        moveTo(editor, handleWindowPoint(frameOf(boxes[c.box]), angle, c.handle));
        EXPECT_EQ(layer->currentCursor(), c.expected);
        // Qt reports this shape for a cursor made from a picture, so the resize cursor has to have
        // reached the overlay widget and not just the layer's own state.
        EXPECT_EQ(editor.overlay()->cursor().shape(), Qt::BitmapCursor);
        moveTo(editor, QPointF(900, 700));
        EXPECT_EQ(layer->currentCursor(), C::Arrow);
    }
}

TEST_F(PageEditorFixture, DraggingInsideMovesEverySelectedBoxByOneOffsetInOneUndoStep)
{
    Editor& editor = newEditor();
    const QRectF a(200, 200, 100, 80), b(400, 220, 120, 60);
    const auto boxes = editor.place({{a, 0, 1}, {b, 0, 2}});
    ASSERT_TRUE(editor.show());
    editor.click(a.center());
    // The Control click adds the second box to the selection instead of replacing the first.
    editor.click(b.center(), Qt::ControlModifier);
    ASSERT_EQ(editor.selected().size(), 2);
    clearUndo(editor);

    editor.drag(a.center(), a.center() + QPointF(40, 28));
    // The drag's changes are gathered into an undo step when the iteration ends, so this must come
    // before undoCount is read.
    endEventLoopIteration();
    EXPECT_EQ(frameOf(boxes[0]), a.translated(40, 28));
    EXPECT_EQ(frameOf(boxes[1]), b.translated(40, 28));
    // The hosts followed.
    const auto host = editor.controller->selectionHostingLayerForIdentifier(boxes[1]->identifier());
    // The host's frame is in overlay coordinates while the model's is in page coordinates; the
    // expected rect has to be converted before the two can be compared.
    EXPECT_EQ(host->frame(), editor.controller->convertDOMRectToOverlayLayer(b.translated(40, 28)));
    // Two boxes changed but the count is one: a single undo must bring both back, which the lines
    // below check.
    EXPECT_EQ(changeStreamOf(editor)->undoCount(), 1);
    changeStreamOf(editor)->undo();
    EXPECT_EQ(frameOf(boxes[0]), a);
    EXPECT_EQ(frameOf(boxes[1]), b);
}

TEST_F(PageEditorFixture, AMoveSnapsToAGuideWithinTenPoints)
{
    ManualGuideClass guideClass;
    Editor& editor = newEditor();
    const QRectF a(140, 200, 100, 80), b(300, 200, 100, 80);
    const auto boxes = editor.place({{a, 0, 1}, {b, 0, 2}});
    ASSERT_TRUE(editor.show());
    editor.click(a.center());
    editor.click(b.center(), Qt::ControlModifier);
    // 34 to the left puts a's left edge 6 points right of the guide at 100: both boxes move by
    // the snapped offset of 40.
    editor.drag(a.center(), a.center() + QPointF(-34, 0));
    endEventLoopIteration();
    EXPECT_EQ(frameOf(boxes[0]), a.translated(-40, 0));
    // After the raw drag this box's left edge is at 266, far from the guide at 100. It still moves
    // by 40, because the snap found for the dragged selection applies to both boxes and keeps the
    // distance between them.
    EXPECT_EQ(frameOf(boxes[1]), b.translated(-40, 0));
}

TEST_F(PageEditorFixture, DraggingAHandleResizesKeepingTheOppositeSideOnThePage)
{
    Editor& editor = newEditor();
    const QRectF frame(300, 250, 160, 100);
    const auto boxes = editor.place({{frame, 0, 1}, {{600, 300, 160, 100}, 30, 2}});
    ASSERT_TRUE(editor.show());
    const struct
    {
        const char* name;
        int handle;
        QPointF by;  // window coordinates, y down
        // Only the sides belonging to the handle move. The right edge takes the 40 and ignores the
        // 13 downward: width 160 + 40 = 200, height unchanged. The bottom-left corner takes both:
        // x 300 - 10 = 290, width 170, height 105. The top edge moves y to 230 and adds 20 to the
        // height.
        QRectF expected;
    } cases[] = {
        {"right edge", 7, {40, 13}, {300, 250, 200, 100}},
        {"bottom-left corner: 10 to the left and 5 down", 0, {-10, 5}, {290, 250, 170, 105}},
        {"top edge up", 5, {0, -20}, {300, 230, 160, 120}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VTLChangeStream::disableUndoRegistrationGlobally();
        // Each case starts from the same frame, so the expected rects do not build on one another.
        boxes[0]->setValue(kVTLInspectorMetricsFrameKey, frame);
        VTLChangeStream::enableUndoRegistrationGlobally();
        editor.click(QPointF(900, 700));
        editor.click(frame.center());
        clearUndo(editor);
        const QPointF from = handleWindowPoint(frame, 0, c.handle);
        editor.drag(from, from + c.by);
        endEventLoopIteration();
        EXPECT_EQ(frameOf(boxes[0]), c.expected);
        EXPECT_EQ(changeStreamOf(editor)->undoCount(), 1);
    }

    // A turned box: the middle of its left edge stays where it was on the page.
    const QRectF turned = frameOf(boxes[1]);
    // Handle 1 is the middle of the left edge, opposite the dragged handle 7. For this box it lies
    // at about (610.7, 310) on the page.
    const QPointF fixedBefore = handleWindowPoint(turned, 30, 1);
    editor.click(turned.center());
    const QPointF from = handleWindowPoint(turned, 30, 7);
    editor.drag(from, from + QPointF(30, 0));
    endEventLoopIteration();
    const QRectF after = frameOf(boxes[1]);
    // The width grows by the full 30 of the horizontal pull, 160 to 190, not by the share of it
    // along the turned axis, which would be about 26.
    EXPECT_EQ(after.width(), 190);
    EXPECT_EQ(after.height(), 100);
    // The frame describes the unturned box, so holding the left edge in place on the page means
    // shifting the frame itself: the centre goes from (680, 350) to about (693, 357.5), which
    // takes x from 600 to about 598. The tolerance of 1 leaves room for rounding.
    const QPointF fixedAfter = handleWindowPoint(after, 30, 1);
    EXPECT_NEAR(fixedAfter.x(), fixedBefore.x(), 1.0);
    EXPECT_NEAR(fixedAfter.y(), fixedBefore.y(), 1.0);
}

TEST_F(PageEditorFixture, ALockedCornerDragShowsTheDiagonalUntilTheRelease)
{
    Editor& editor = newEditor();
    const QRectF frame(300, 250, 200, 100);
    const auto boxes = editor.place({{frame, 0, 1}, {{600, 250, 100, 100}, 0, 2}});
    VTLChangeStream::disableUndoRegistrationGlobally();
    boxes[0]->setValue(kVTLInspectorMetricsConstrainProportionsActiveKey, true);
    // The stored proportion is width over height: 200 / 100 for this box, and 1.0 for the square
    // one below.
    boxes[0]->setValue(kVTLInspectorMetricsProportionsXYKey, 2.0);
    // Locked alike, so both can be resized at once.
    boxes[1]->setValue(kVTLInspectorMetricsConstrainProportionsActiveKey, true);
    boxes[1]->setValue(kVTLInspectorMetricsProportionsXYKey, 1.0);
    VTLChangeStream::enableUndoRegistrationGlobally();
    ASSERT_TRUE(editor.show());
    editor.click(frame.center());
    VTLEditingSelectionTransformLayer* layer = transformLayerOf(editor, boxes[0]->identifier());
    ASSERT_TRUE(layer);

    const QPointF corner = handleWindowPoint(frame, 0, 8);
    editor.press(corner);
    // The corner is pulled in two steps while the button stays down. The diagonal is checked
    // before the release, since the release removes it.
    moveTo(editor, corner + QPointF(20, -4));
    moveTo(editor, corner + QPointF(40, -8));
    ASSERT_TRUE(layer->showDiagonal());
    const auto diagonal = layer->diagonalLayer();
    ASSERT_TRUE(diagonal);
    EXPECT_EQ(layer->diagonalDirection(), 1);
    // Read after the moves, because the rect follows the resize and the diagonal's size is derived
    // from it.
    const QRectF f = layer->frameRect();
    // The extra 400 by 200 has the same 2 to 1 ratio as the box, so the enlarged diagonal keeps
    // its slope and still passes through the box's corners.
    EXPECT_EQ(diagonal->bounds().size(), QSizeF(f.width() + 400, f.height() + 200));
    // Centred on the box, running from lower left to upper right.
    EXPECT_EQ(diagonal->position(), f.center());
    EXPECT_LT(diagonal->startPoint().x(), diagonal->endPoint().x());
    EXPECT_LT(diagonal->startPoint().y(), diagonal->endPoint().y());
    editor.release(corner + QPointF(40, -8));
    EXPECT_FALSE(layer->showDiagonal());
    EXPECT_FALSE(layer->diagonalLayer());
    // The proportions held: 2 to 1.
    const QRectF after = frameOf(boxes[0]);
    EXPECT_NEAR(after.width() / after.height(), 2.0, 0.05);

    // Two boxes resized together (Alt: every selected box): no diagonal.
    editor.click(QPointF(650, 300), Qt::ControlModifier);
    ASSERT_EQ(editor.selected().size(), 2);
    // The first drag changed the frame, so the corner has to be worked out again; the old point
    // may no longer hit the handle.
    const QPointF corner2 = handleWindowPoint(frameOf(boxes[0]), 0, 8);
    editor.press(corner2, Qt::AltModifier);
    ASSERT_TRUE(layer->contentOperation());
    // Confirms that the operation really covers both boxes. Without this, a missing diagonal below
    // could not be put down to the double selection.
    ASSERT_EQ(layer->contentOperation()->sourceIdentifierList().size(), 2);
    QTest::mouseMove(editor.window.windowHandle(), (corner2 + QPointF(20, -10)).toPoint());
    EXPECT_FALSE(layer->diagonalLayer());
    editor.release(corner2 + QPointF(20, -10), Qt::AltModifier);
}

TEST(VTLSelectionTransformLayer, TheDiagonalNeedsAPositiveFiniteAspectRatio)
{
    // No window or editor is involved: the host is laid out by hand so that its active transform
    // layer is there to be driven directly.
    auto host = std::make_shared<VTLEditingBoxSelectionHostLayer>();
    host->setUntransformedFrame(QRectF(0, 0, 100, 100));
    host->layoutIfNeeded();
    auto layer = std::dynamic_pointer_cast<VTLEditingSelectionTransformLayer>(host->activeLayer());
    ASSERT_TRUE(layer);
    layer->setShowDiagonal(true);
    // The last value is positive and finite, but so small that its reciprocal overflows to
    // infinity, so a plain check of sign and finiteness would let it through.
    for (double ratio : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan(""), 1e-320}) {
        layer->setDiagonalAspectRatio(ratio);
        EXPECT_FALSE(layer->diagonalLayer()) << ratio;
    }
    layer->setDiagonalAspectRatio(1.0);
    ASSERT_TRUE(layer->diagonalLayer());
    // At ratio 1.0 the box's 100 by 100 grows by 400 both ways. The centre of this frame is (56,
    // 56), so the box itself begins 6 points inside the transform layer.
    EXPECT_EQ(layer->diagonalLayer()->frame(), QRectF(-194, -194, 500, 500));
    // The diagonal layer stays in place for an unknown direction, but its two end points coincide,
    // which leaves a line of no length.
    layer->setDiagonalDirection(7);  // no direction: nothing drawn
    EXPECT_EQ(layer->diagonalLayer()->startPoint(), layer->diagonalLayer()->endPoint());
}

TEST_F(PageEditorFixture, ALineShowsItsEndHandlesAndAnEndDragWorksAtRightAngles)
{
    Editor& editor = newEditor();
    editor.place({});
    // A vertical line: 200 long, turned 90 degrees clockwise about its centre (300, 300); its
    // start lies at (300, 200), its end at (300, 400).
    const auto line = appendLine(editor, QRectF(200, 298, 200, 4), 90);
    ASSERT_TRUE(editor.show());
    editor.click(QPointF(300, 300));
    ASSERT_EQ(editor.selected(), QSet<QString>({line->identifier()}));
    const auto host = editor.controller->selectionHostingLayerForIdentifier(line->identifier());
    ASSERT_TRUE(dynamic_cast<VTLEditingLineSelectionHostLayer*>(host.get()));
    VTLEditingSelectionTransformLayer* layer = transformLayerOf(editor, line->identifier());
    ASSERT_TRUE(dynamic_cast<VTLEditingSelectionLineTransformLayer*>(layer));
    std::vector<int> shown;
    layer->applyBlockToEachTransformHandleRect([&](int c, int r, double, const QRectF&) {
        // The same numbering as in handleWindowPoint, with 9 for the centre. Returning false lets
        // the walk continue, so the list collects each handle the line offers: its start, its end
        // and its middle.
        shown.push_back(c == 1 && r == 1 ? 9 : 3 * c + r);
        return false;
    });
    EXPECT_EQ(shown, (std::vector<int>{1, 7, 9}));

    clearUndo(editor);
    // The returned QRectF is a pair of points, not an area: x and y hold the line's start, width
    // and height hold the coordinates of its end. The height of 400 checked below is the end's y,
    // not a length.
    const QRectF before = VTLContentOperationLineDragTransform::endPointsOfLineFrame(line->vtlRectFrame());
    ASSERT_NEAR(before.x(), 300, 0.01);
    ASSERT_NEAR(before.y(), 200, 0.01);
    ASSERT_NEAR(before.height(), 400, 0.01);
    // The end (bottom) handle pulled 60 to the right: the end moves, the start stays.
    editor.drag(QPointF(300, 400), QPointF(360, 400));
    endEventLoopIteration();
    // The line now runs from (300, 200) to (360, 400): about 209 long and turned some 73 degrees.
    // Frame and angle have both changed, so the test compares end points instead of the frame.
    const QRectF after = VTLContentOperationLineDragTransform::endPointsOfLineFrame(line->vtlRectFrame());
    EXPECT_NEAR(after.x(), 300, 1.0);
    EXPECT_NEAR(after.y(), 200, 1.0);
    EXPECT_NEAR(after.width(), 360, 1.0);
    EXPECT_NEAR(after.height(), 400, 1.0);
    EXPECT_EQ(layer->currentCursor(), VTLEditingSelectionTransformLayer::Cursor::Arrow);
    EXPECT_EQ(changeStreamOf(editor)->undoCount(), 1);
    // The host turned with the line.
    EXPECT_NEAR(host->rotationAngle(), -line->value(kVTLInspectorMetricsRotationAngleKey).toDouble() * M_PI / 180.0, 1e-6);

    // The start (top) handle.
    editor.drag(QPointF(300, 200), QPointF(300, 150));
    endEventLoopIteration();
    const QRectF moved = VTLContentOperationLineDragTransform::endPointsOfLineFrame(line->vtlRectFrame());
    EXPECT_NEAR(moved.x(), 300, 1.0);
    EXPECT_NEAR(moved.y(), 150, 1.0);
    EXPECT_NEAR(moved.width(), 360, 1.0);
    EXPECT_NEAR(moved.height(), 400, 1.0);
}

TEST_F(PageEditorFixture, ShiftPressedDuringAResizeKeepsTheProportions)
{
    Editor& editor = newEditor();
    const QRectF frame(300, 250, 200, 100);
    const auto boxes = editor.place({{frame, 0, 1}});
    ASSERT_TRUE(editor.show());
    editor.click(frame.center());
    VTLEditingSelectionTransformLayer* layer = transformLayerOf(editor, boxes[0]->identifier());
    ASSERT_TRUE(layer);
    const QPointF corner = handleWindowPoint(frame, 0, 6);  // bottom-right
    editor.press(corner);
    // Holding the operation by shared pointer lets the test ask it directly, between moves,
    // whether the proportions are being held.
    auto resize = std::dynamic_pointer_cast<VTLContentOperationSizeTransform>(layer->contentOperation());
    ASSERT_TRUE(resize);
    // The moveTo helper passes no modifier keys, so the event is sent through the QTest call that
    // takes them.
    const auto moveHolding = [&](const QPointF& point, Qt::KeyboardModifiers modifiers) {
        QTest::mouseEvent(QTest::MouseMove, editor.window.windowHandle(), Qt::NoButton, modifiers, point.toPoint());
    };
    // The first move is made without Shift, which shows that the constraint is picked up in the
    // middle of a drag and not fixed at the press.
    moveHolding(corner + QPointF(20, 2), Qt::NoModifier);
    EXPECT_FALSE(resize->constrainsTemporarily());
    moveHolding(corner + QPointF(40, 3), Qt::ShiftModifier);
    EXPECT_TRUE(resize->constrainsTemporarily());
    moveHolding(corner + QPointF(60, 4), Qt::ShiftModifier);
    editor.release(corner + QPointF(60, 4), Qt::ShiftModifier);
    endEventLoopIteration();
    const QRectF after = frameOf(boxes[0]);
    EXPECT_EQ(after.topLeft(), frame.topLeft());
    EXPECT_NEAR(after.width() / after.height(), 2.0, 0.05);
    // The last pull is 60 across and 4 down. Unconstrained, that gives 260 by 104. Were the width
    // to follow the height, it would be only about 208; the bound makes sure that the larger pull
    // across leads and the height follows.
    EXPECT_GT(after.width(), 240);
    // The layer watches the modifier keys only for the length of a drag, so the release must have
    // ended that.
    EXPECT_FALSE(dynamic_cast<VTLEditingSelectionBoxTransformLayer*>(layer)->observesEventFlags());
}

// How the handle layers look: a turned box, a line, and a box in the active and the inactive
// window state, painted offscreen and compared with the stored pictures.
TEST(VTLSelectionHandleLayersPictures, TurnedBoxLineAndTheTwoSelectionStates)
{
    auto root = VTLLayer::create();
    root->setFrame(QRectF(0, 0, 360, 200));
    auto turned = std::make_shared<VTLEditingBoxSelectionHostLayer>();
    turned->setUntransformedFrame(QRectF(30, 50, 100, 60));
    // Host angles are in radians and run against the model's, so minus 30 here is a box turned 30
    // degrees clockwise on screen, while the line below with plus 20 turns the other way.
    turned->setRotationAngle(-30 * M_PI / 180);
    auto line = std::make_shared<VTLEditingLineSelectionHostLayer>();
    line->setUntransformedFrame(QRectF(160, 140, 160, 4));
    line->setRotationAngle(20 * M_PI / 180);
    auto active = std::make_shared<VTLEditingBoxSelectionHostLayer>();
    active->setUntransformedFrame(QRectF(170, 20, 60, 60));
    auto inactive = std::make_shared<VTLEditingBoxSelectionHostLayer>();
    inactive->setUntransformedFrame(QRectF(260, 20, 60, 60));
    // Only this host is given a state; the other three are painted in the one they start with.
    inactive->setSelectionState(16);
    // The casts bring box and line hosts to one common pointer type, which the braced list needs
    // in order to be looped over.
    for (const auto& host : {std::static_pointer_cast<VTLEditingSelectionHostLayer>(turned),
                             std::static_pointer_cast<VTLEditingSelectionHostLayer>(line), std::static_pointer_cast<VTLEditingSelectionHostLayer>(active),
                             std::static_pointer_cast<VTLEditingSelectionHostLayer>(inactive)}) {
        root->addSublayer(host);
        // Layout has to run before rendering, since it is what prepares the host's transform layer
        // for its frame.
        host->layoutIfNeeded();
    }
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const QImage image = VTLEditorTest::render(root.get(), scale);
        EXPECT_TRUE(VTLUIMatchesReference(image, QStringLiteral("selection-handles@%1x").arg(scale)));
    }
}

// Handles are copied from one drawn handle where the painting is axis-aligned and opaque; a
// painter at any other opacity draws each one. Both must give the same pixels (up to the rounding
// of that opacity) at every scale and sub-pixel offset, in both selection states.
TEST(VTLSelectionHandleLayersPictures, CopiedHandlesMatchHandlesDrawnOneByOne)
{
    const auto paint = [](VTLEditingSelectionTransformLayer& layer, double scale, const QPointF& offset, double opacity) {
        // The image grows with the size of the scale, not its sign, so a flipped painting gets the
        // same canvas as an upright one.
        QImage image(QSize(140, 120) * std::abs(scale), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setOpacity(opacity);
        // A negative scale turns the y axis up, as the overlay has it.
        painter.translate(offset + QPointF(0, scale < 0 ? image.height() : 0));
        painter.scale(std::abs(scale), scale);
        layer.drawInContext(painter);
        // The painter must be finished before the image is handed back, as it is still working on
        // that image until then.
        painter.end();
        return image;
    };
    for (const int state : {1, 16}) {
        auto host = std::make_shared<VTLEditingBoxSelectionHostLayer>();
        // Uneven fractions keep the handles off whole pixels, where a copy placed with a rounding
        // different from that of a drawn handle would show.
        host->setUntransformedFrame(QRectF(10.25, 12.5, 93.3, 61.7));
        host->setSelectionState(state);
        host->layoutIfNeeded();
        auto layer = std::dynamic_pointer_cast<VTLEditingSelectionTransformLayer>(host->activeLayer());
        ASSERT_TRUE(layer);
        for (const double scale : {1.0, 1.5, 2.0, -1.0, -2.0}) {
            for (const QPointF& offset : {QPointF(0, 0), QPointF(0.3, 0.7), QPointF(0.5, 0.5)}) {
                SCOPED_TRACE(QStringLiteral("state %1 scale %2 offset %3,%4").arg(state).arg(scale).arg(offset.x()).arg(offset.y()).toStdString());
                const QImage copied = paint(*layer, scale, offset, 1.0);
                // An opacity just below 1 is enough to take the path that draws each handle. A
                // full channel value of 255 becomes about 254.7, so the two images may differ by
                // rounding but not visibly.
                const QImage drawn = paint(*layer, scale, offset, 0.999);
                QImage blank(copied.size(), copied.format());
                blank.fill(Qt::transparent);
                // Two empty images would agree as well, so the comparison below counts only once
                // something is known to have been painted.
                EXPECT_FALSE(VTLUIImagesAgree(copied, blank, 3, 0.0)) << "nothing painted";
                EXPECT_TRUE(VTLUIImagesAgree(copied, drawn, 3, 0.0));
            }
        }
    }
}

TEST(VTLSelectionHandleLayersPictures, TheDiagonalRunsThroughTheBoxBeyondBothCorners)
{
    auto root = VTLLayer::create();
    root->setFrame(QRectF(0, 0, 360, 260));
    auto host = std::make_shared<VTLEditingBoxSelectionHostLayer>();
    // The box is centred on (180, 130), the middle of the root layer, so the diagonal has equal
    // room beyond both corners.
    host->setUntransformedFrame(QRectF(130, 105, 100, 50));
    root->addSublayer(host);
    host->layoutIfNeeded();
    auto layer = std::dynamic_pointer_cast<VTLEditingSelectionTransformLayer>(host->activeLayer());
    ASSERT_TRUE(layer);
    // The ratio matches the 100 by 50 box, so the line goes through its corners; another value
    // would give it a different slope.
    layer->setDiagonalAspectRatio(2.0);
    layer->setDiagonalDirection(1);
    layer->setShowDiagonal(true);
    EXPECT_TRUE(VTLUIMatchesReference(VTLEditorTest::render(root.get(), 1), QStringLiteral("selection-diagonal@1x")));
}

TEST_F(PageEditorFixture, AReleaseFinishesTheMoveEvenAfterTheHostLeftTheOverlay)
{
    Editor& editor = newEditor();
    const QRectF a(200, 200, 100, 80);
    const auto boxes = editor.place({{a, 0, 1}});
    ASSERT_TRUE(editor.show());
    editor.click(a.center());
    // This shared pointer keeps the host alive after it is taken out of the overlay below. The
    // test is thus about a host that is detached in the middle of a drag, not one that is
    // destroyed.
    const auto host = editor.controller->selectionHostingLayerForIdentifier(boxes[0]->identifier());
    ASSERT_TRUE(host);
    const auto store = VTLContentOperationStore::operationStoreForDocument(editor.project);
    editor.press(a.center());
    QTest::mouseMove(editor.window.windowHandle(), (a.center() + QPointF(20, 0)).toPoint());
    // Makes sure that a move is really under way before the host is removed; otherwise the empty
    // store at the end would prove nothing.
    ASSERT_EQ(store->activeOperations().size(), 1);
    // From here on the host can no longer be reached through the overlay's layer tree, so the
    // release has to find the running operation by other means than looking under the pointer.
    host->removeFromSuperlayer();
    editor.release(a.center() + QPointF(20, 0));
    // An operation left in the store would still count as active for the document after the button
    // is up. The frame check that follows shows that the move was completed with its 20 points and
    // not dropped.
    EXPECT_TRUE(store->activeOperations().isEmpty());
    EXPECT_EQ(frameOf(boxes[0]), a.translated(20, 0));
}
