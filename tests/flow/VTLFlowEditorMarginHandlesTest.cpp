// Dragging the margin grips of selected boxes: the units, the limits, which grip a click takes,
// the dimmed highlights, the undo step of a drag and the page following it; and how a selected
// box looks (the PNG is written for a look).
#include "VTLFlowEditorTestSupport.h"

#include "flow/VTLFlowBoxSelectionLayer.h"

#include <QDir>
#include <QImage>
#include <cmath>

namespace {

using namespace VTLFlowEditorTest;
using MarginHandles = Fixture;
using Highlight = VTLFlowSelectionHighlightLayer;

QString computed(const VTLDOMElement& element, const QString& property)
{
    return VTLCSSPropertyValueFromStyleDeclaration(property, VTLCSSGetComputedStyleForElement(element));
}

} // namespace

TEST(VTLFlowSelectionHighlight, MarginDragsInTheSidesOwnUnits)
{
    VTLFlowRegisterClasses();
    struct Case
    {
        const char* name;
        unsigned handle;
        double unit;
        double start;
        QPointF move;  // layer space, y up
        double referenceWidth;
        double fontSize;
        double expected;
    } cases[] = {
        {"percent left", Highlight::Left, 1, 0.05, {30, 0}, 600, 16, 0.1},
        {"em top, 8 down", Highlight::Top, 2, 1, {0, -8}, 600, 16, 1.5},
        {"em under one pixel divides by 1", Highlight::Top, 2, 1, {0, -8}, 600, 0.5, 9},
        {"pixels right, far right stops at 0", Highlight::Right, 0, 20, {500, 0}, 600, 16, 0},
        {"pixels bottom, far down grows", Highlight::Bottom, 0, 10, {0, -5000}, 600, 16, 5010},
        {"percent of no width keeps the margin", Highlight::Left, 1, 0.05, {30, 0}, 0, 16, 0.05},
        {"percent of a negative width keeps it", Highlight::Left, 1, 0.05, {30, 0}, -10, 16, 0.05},
    };
    for (const Case& c : cases) {
        auto parameters = VTLModelObject::create<VTLFlowLayoutBoxParameters>();
        VTLCSSBox margin, units;
        const VTLFlowBoxSide sides[] = {VTLFlowBoxSide::Left, VTLFlowBoxSide::Right, VTLFlowBoxSide::Top, VTLFlowBoxSide::Bottom};
        VTLFlowCSSBoxSetSide(margin, sides[c.handle], c.start);
        VTLFlowCSSBoxSetSide(units, sides[c.handle], c.unit);
        parameters->setValue(kVTLFlowLayoutBoxParametersMarginRelativeMaskKey, QVariant::fromValue(units));
        parameters->setValue(kVTLFlowLayoutBoxParametersMarginKey, QVariant::fromValue(margin));
        auto highlight = std::make_shared<Highlight>();
        highlight->setFrame(QRectF(0, 0, 410, 210));
        highlight->setReferenceDomRect(QRectF(0, 0, c.referenceWidth, 500));
        highlight->setReferenceFontSize(c.fontSize);
        highlight->setMargin(VTLCSSBoxMake(20, 20, 20, 20));
        const QPointF grip = highlight->gripRect(c.handle).center();
        ASSERT_TRUE(highlight->mouseDownAtLayerPoint(grip, parameters.get())) << c.name;
        EXPECT_EQ(highlight->dragHandle(), c.handle) << c.name;
        EXPECT_EQ(highlight->cursorForLayerPoint(QPointF(-100, -100)), c.handle <= Highlight::Right ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        highlight->mouseDraggedToLayerPoint(grip + c.move, parameters.get());
        const double value = VTLFlowCSSBoxSide(parameters->flowBoxMargin(), sides[c.handle]);
        EXPECT_TRUE(std::isfinite(value)) << c.name;
        EXPECT_NEAR(value, c.expected, 1e-9) << c.name;
        highlight->mouseUpAtLayerPoint(grip + c.move, parameters.get());
        EXPECT_FALSE(highlight->isBeingDragged());
    }

    // Where the left and the top grips' areas meet, the left one is dragged; elsewhere nothing.
    auto highlight = std::make_shared<Highlight>();
    highlight->setFrame(QRectF(0, 0, 410, 210));
    highlight->setMargin(VTLCSSBoxMake(20, 20, 20, 20));
    const QRectF left = highlight->handleArea(Highlight::Left), top = highlight->handleArea(Highlight::Top);
    const QPointF corner(left.center().x(), top.center().y());
    ASSERT_TRUE(highlight->mouseDownAtLayerPoint(corner, nullptr));
    EXPECT_EQ(highlight->dragHandle(), Highlight::Left);
    highlight->mouseUpAtLayerPoint(corner, nullptr);
    EXPECT_FALSE(highlight->mouseDownAtLayerPoint(QPointF(200, 100), nullptr));
    EXPECT_FALSE(highlight->cursorForLayerPoint(QPointF(200, 100)));
}

TEST_F(MarginHandles, ADragDimsTheOthersFollowsLiveAndIsOneUndoStep)
{
    const QString a = images[0]->identifier(), b = images[1]->identifier();
    const auto parameters = configuration->parametersForBoxIdentifier(a);
    parameters->setValue(kVTLFlowLayoutBoxParametersMarginRelativeMaskLeftKey, 1.0);
    parameters->setValue(kVTLFlowLayoutBoxParametersMarginLeftKey, 0.05);
    ASSERT_TRUE(load());
    editor->selectBoxesWithIdentifiers({a, b});
    const auto layer = selectionLayer();
    const auto highlightA = layer->highlightLayerForIdentifier(a), highlightB = layer->highlightLayerForIdentifier(b);
    ASSERT_TRUE(highlightA && highlightB);
    const double width = highlightA->referenceDomRect().width();
    ASSERT_GT(width, 100);
    // The hatched margin is the percent of the container's width.
    EXPECT_NEAR(highlightA->margin().left, 0.05 * width, 0.01);

    const VTLChangeStreamPtr stream = freshUndoHistory();
    // An inspector edit of the same margin, then the drag.
    inspector->setValue(kVTLFlowLayoutBoxParametersMarginLeftKey, 0.06);
    endEventLoopIteration();
    ASSERT_TRUE(stream->canUndo());
    const QString padding = computed(wrapper(a), QStringLiteral("padding-left"));

    const QPointF grip = editor->overlayView()->convertPointFromLayer(highlightA->gripRect(Highlight::Left).center(), highlightA.get());
    mouse(QEvent::MouseButtonPress, grip);
    EXPECT_DOUBLE_EQ(highlightB->opacity(), 0.25);
    EXPECT_DOUBLE_EQ(highlightA->opacity(), 1.0);
    EXPECT_TRUE(editor->selectedBoxIdentifiers().contains(b));
    for (int step = 1; step <= 3; ++step) {
        QMouseEvent move(QEvent::MouseMove, grip + QPointF(10 * step, 0), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor->overlayView(), &move);
        // Each move reaches the pages at the end of its turn.
        endEventLoopIteration();
    }
    const double dragged = parameters->flowBoxMargin().left;
    EXPECT_NEAR(dragged, 0.06 + 30 / width, 1e-9);
    // Live: the page shows the new padding, and the highlight follows.
    const QString draggedPadding = computed(wrapper(a), QStringLiteral("padding-left"));
    EXPECT_NE(draggedPadding, padding);
    EXPECT_NEAR(highlightA->margin().left, dragged * width, 0.5);
    mouse(QEvent::MouseButtonRelease, grip + QPointF(30, 0));
    EXPECT_DOUBLE_EQ(highlightB->opacity(), 1.0);
    endEventLoopIteration();

    // Undo takes back the drag alone, page included; the inspector's edit is the step before.
    stream->undo();
    EXPECT_NEAR(parameters->flowBoxMargin().left, 0.06, 1e-9);
    endEventLoopIteration();
    EXPECT_EQ(computed(wrapper(a), QStringLiteral("padding-left")), padding);
    stream->redo();
    EXPECT_NEAR(parameters->flowBoxMargin().left, dragged, 1e-9);
    stream->undo();
    stream->undo();
    EXPECT_NEAR(parameters->flowBoxMargin().left, 0.05, 1e-9);
    EXPECT_FALSE(stream->canUndo());

    // A press beside every grip is no drag: nothing dims, the press goes on to the page.
    mouse(QEvent::MouseButtonPress, overlayPoint(a));
    EXPECT_DOUBLE_EQ(highlightB->opacity(), 1.0);
    mouse(QEvent::MouseButtonRelease, overlayPoint(a));
}

TEST_F(MarginHandles, ASelectedBoxShowsHatchedMarginsAndFourGrips)
{
    const QString a = images[0]->identifier();
    const auto parameters = configuration->parametersForBoxIdentifier(a);
    // The default units: em above and below, a fraction of the width at the sides.
    parameters->setValue(kVTLFlowLayoutBoxParametersMarginKey, QVariant::fromValue(VTLCSSBoxMake(1.5, 0.08, 1.5, 0.08)));
    ASSERT_TRUE(load());
    editor->selectBoxesWithIdentifiers({a, QStringLiteral("para-0")});
    const auto highlight = selectionLayer()->highlightLayerForIdentifier(a);
    ASSERT_TRUE(highlight);
    const QImage image = window->grab().toImage();
    image.save(QDir::temp().filePath(QStringLiteral("vtl-flow-editor-selection.png")));
    // The content box's left edge: inside the hatching there is magenta, inside the box none.
    const QRectF inView = editor->overlayView()->convertRectFromLayer(highlight->bounds(), highlight.get());
    const QRect band = inView.toRect().adjusted(8, 8, -8, -8);
    int magentaInMargin = 0, magentaInside = 0;
    for (int y = band.top() + 30; y < band.bottom() - 30; ++y) {
        for (int x = band.left(); x < band.left() + 20; ++x)
            magentaInMargin += image.pixelColor(x, y) == QColor(Qt::magenta);
        for (int x = band.left() + 60; x < band.right() - 60; x += 7)
            magentaInside += image.pixelColor(x, y) == QColor(Qt::magenta);
    }
    EXPECT_GT(magentaInMargin, 20);
    EXPECT_EQ(magentaInside, 0);
    // The four grips are white.
    for (unsigned handle = Highlight::Left; handle <= Highlight::Bottom; ++handle) {
        const QPointF centre = editor->overlayView()->convertPointFromLayer(highlight->gripRect(handle).center(), highlight.get());
        EXPECT_EQ(image.pixelColor(centre.toPoint()), QColor(Qt::white)) << handle;
    }
}
