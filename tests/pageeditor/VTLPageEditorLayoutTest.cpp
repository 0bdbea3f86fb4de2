// The page editor as the window shows it: flush in the window as the other tests have it, and in
// the layout pane's scroll area (rulers, the centring clip view, an inspector beside it) with the
// page smaller than the column, scrolled, and after a window resize. Guides, handles and new boxes
// must lie where the page says, whatever the layout: drawn positions (from the layers and from a
// rendered image) are compared with the stored values.
#include "VTLPageEditorLayoutSupport.h"

#include "../editor/VTLEditorTestSupport.h"

#include "content/VTLLineGuidesContainer.h"
#include "editor/VTLEditingManualGuidesLayer.h"
#include "editor/VTLPointedTooltipView.h"
#include "editor/VTLRulerGuideTooltipWindow.h"
#include "model/VTLMagazineDocumentMetadata.h"
#include "web/VTLDOMHTMLString.h"
#include "web/VTLDOMObject.h"

using namespace VTLPageEditorTest;

namespace {

class PageEditorLayouts : public PageEditorFixture, public ::testing::WithParamInterface<PaneLayout>
{
protected:
    Pane arrange(Editor& editor) { return arrangePane(editor, GetParam()); }
    bool showIn(Editor& editor, Pane& pane) { return showInPane(editor, pane, GetParam()); }
    static std::shared_ptr<VTLEditingManualGuidesLayer> guidesOf(Editor& editor)
    {
        return std::dynamic_pointer_cast<VTLEditingManualGuidesLayer>(
            editor.overlay()->pageOverlayLayerForClass(QStringLiteral("VTLEditingManualGuidesLayer")));
    }

    // Where the guide is drawn, as a page coordinate along its axis: from its layer and from the
    // guides overlay painted into an image (the painted pixels across the guide at one place).
    struct DrawnGuide
    {
        double fromLayer = -1;
        std::set<int> painted;
    };
    static DrawnGuide drawnGuide(Editor& editor, const QString& identifier, bool vertical, const QPointF& across)
    {
        DrawnGuide drawn;
        const auto guides = guidesOf(editor);
        const auto layer = guides ? guides->guidelineLayerForIdentifier(identifier) : nullptr;
        if (!layer)
            return drawn;
        const QPointF origin = inOverlay(editor, QPointF(0, 0));
        const QRectF inView = editor.overlay()->convertRectFromLayer(layer->bounds(), layer.get());
        drawn.fromLayer = vertical ? inView.center().x() - origin.x() : inView.center().y() - origin.y();
        const QImage image = VTLEditorTest::render(guides.get(), 1);
        const QPointF at = inOverlay(editor, across);
        const std::set<int> pixels = vertical ? VTLEditorTest::paintedColumns(image, int(at.y()))
                                              : VTLEditorTest::paintedRows(image, int(at.x()));
        for (int pixel : pixels)
            drawn.painted.insert(pixel - int(vertical ? origin.x() : origin.y()));
        return drawn;
    }
};

TEST_P(PageEditorLayouts, AGuidePulledToPage150IsStoredDrawnLabelledAndSnappedTo150)
{
    for (const bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "from the vertical ruler" : "from the horizontal ruler");
        Editor& editor = newEditor();
        ASSERT_TRUE(editor.page);
        const QRectF boxFrame(300, 300, 100, 80);
        const auto boxes = editor.place({{boxFrame, 0, 1}});
        Pane pane = arrange(editor);
        ASSERT_TRUE(showIn(editor, pane));
        const auto guides = guidesOf(editor);
        ASSERT_TRUE(guides && guides->isVisible());

        // Pressed on the ruler level with the target, dragged onto the page, held until the
        // tooltip shows the position.
        const QPointF target = vertical ? QPointF(150, 250) : QPointF(250, 150);
        const QPoint to = atPage(editor, target);
        VTLRulerView* ruler = vertical ? pane.vertical : pane.horizontal;
        const QPoint onRuler = vertical ? ruler->mapTo(&editor.window, QPoint(ruler->width() / 2, ruler->mapFrom(&editor.window, to).y()))
                                        : ruler->mapTo(&editor.window, QPoint(ruler->mapFrom(&editor.window, to).x(), ruler->height() / 2));
        QTest::mousePress(editor.window.windowHandle(), Qt::LeftButton, Qt::NoModifier, onRuler);
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(editor.window.windowHandle(), onRuler + (to - onRuler) * i / 4);
        ASSERT_TRUE(VTLTest::waitUntil([&] { return editor.overlay()->rulerTooltipWindow() != nullptr; }, 5000));
        EXPECT_EQ(editor.overlay()->rulerTooltipWindow()->tooltipView()->tooltipText(), QStringLiteral("150"));
        QTest::mouseRelease(editor.window.windowHandle(), Qt::LeftButton, Qt::NoModifier, to);

        const QVariantList lines = editor.page->guideLines();
        ASSERT_EQ(lines.size(), 1);
        const QVariantMap line = lines.first().toMap();
        EXPECT_EQ(line.value(kVTLGuideLinesContainerLineDictOrientationKey).toUInt(), vertical ? 1u : 0u);
        EXPECT_DOUBLE_EQ(line.value(kVTLGuideLinesContainerLineDictPositionKey).toDouble(), 150);
        const QString identifier = line.value(kVTLGuideLinesContainerLineDictIdentifierKey).toString();

        const auto expectDrawnAt150 = [&] {
            const DrawnGuide drawn = drawnGuide(editor, identifier, vertical, target);
            EXPECT_NEAR(drawn.fromLayer, 150, 0.5);
            ASSERT_FALSE(drawn.painted.empty());
            EXPECT_GE(*drawn.painted.begin(), 148);
            EXPECT_LE(*drawn.painted.rbegin(), 151);
        };
        expectDrawnAt150();

        // Resized once more, the stored guide stays where the page has it.
        editor.window.resize(editor.window.size() - QSize(60, 40));
        endEventLoopIteration();
        expectDrawnAt150();
        EXPECT_DOUBLE_EQ(editor.page->guideLines().first().toMap().value(kVTLGuideLinesContainerLineDictPositionKey).toDouble(), 150);

        // A box dragged to 6 points from it snaps onto it.
        editor.click(QPointF(atPage(editor, boxFrame.center())));
        const QPointF by = vertical ? QPointF(-144, 0) : QPointF(0, -144);
        editor.drag(QPointF(atPage(editor, boxFrame.center())), QPointF(atPage(editor, boxFrame.center() + by)));
        endEventLoopIteration();
        const QRectF moved = boxes[0]->value(kVTLInspectorMetricsFrameKey).toRectF();
        EXPECT_DOUBLE_EQ(vertical ? moved.left() : moved.top(), 150);

        // Released over the inspector beside the column, a new guide is not kept.
        if (pane.inspector) {
            const QPoint over = pane.inspector->mapTo(&editor.window, pane.inspector->rect().center());
            QTest::mousePress(editor.window.windowHandle(), Qt::LeftButton, Qt::NoModifier, onRuler);
            for (int i = 1; i <= 4; ++i)
                QTest::mouseMove(editor.window.windowHandle(), onRuler + (over - onRuler) * i / 4);
            QTest::mouseRelease(editor.window.windowHandle(), Qt::LeftButton, Qt::NoModifier, over);
            EXPECT_EQ(editor.page->guideLines().size(), 1);
            EXPECT_EQ(guides->guideIdentifiers().size(), 1);
        }
        editors.clear();
    }
}

TEST_P(PageEditorLayouts, GridLinesAndHandlesLieWhereThePageHasThemAfterAWindowResize)
{
    Editor& editor = newEditor();
    const QRectF frame(300, 250, 160, 100);
    const auto boxes = editor.place({{frame, 0, 1}});
    Pane pane = arrange(editor);
    ASSERT_TRUE(showIn(editor, pane));
    editor.click(QPointF(atPage(editor, frame.center())));
    ASSERT_EQ(editor.selected(), QSet<QString>{boxes[0]->identifier()});

    // A columns grid: 20 points margins left and right, two columns 24 points apart.
    const auto metadata = editor.project->metadata();
    metadata->setValue(QStringLiteral("documentColumnsGridMarginLeft"), 20.0);
    metadata->setValue(QStringLiteral("documentColumnsGridMarginRight"), 20.0);
    metadata->setValue(QStringLiteral("documentColumnsGridNumColumns"), 2);
    metadata->setValue(QStringLiteral("documentColumnsGridGutterWidth"), 24.0);
    metadata->setValue(QStringLiteral("documentColumnsGridVisible"), true);

    editor.window.resize(editor.window.size() - QSize(100, 80));
    endEventLoopIteration();
    // The grid's lines drawn at their page places (a row across the page below the box).
    const double pageWidth = editor.controller->webView()->width();
    const double columnWidth = (pageWidth - 40 - 24) / 2;
    const QImage drawnOverlay = editor.overlay()->renderToImage(std::nan(""));
    const std::set<int> painted = VTLEditorTest::paintedColumns(drawnOverlay, int(inOverlay(editor, QPointF(0, 600)).y()));
    int checked = 0;
    for (const double x : {20.0, 20 + columnWidth, 20 + columnWidth + 24, pageWidth - 20}) {
        const int at = int(std::floor(inOverlay(editor, QPointF(x, 0)).x()));
        if (at < 1 || at >= drawnOverlay.width() - 1)
            continue;  // scrolled out of the column
        ++checked;
        EXPECT_TRUE(painted.count(at - 1) || painted.count(at) || painted.count(at + 1)) << "grid line at page x " << x;
    }
    EXPECT_GE(checked, 2);
    EXPECT_LE(painted.size(), 12u) << "lines elsewhere";
    // Every page overlay (grids, guides, borders, highlights) knows where the page now lies.
    const QRectF page(inOverlay(editor, QPointF(0, 0)), QSizeF(editor.controller->webView()->size()));
    for (const QString& name : VTLWebkitEditingUIOverlayView::pageOverlayLayerClassNames())
        if (const auto overlay = editor.overlay()->pageOverlayLayerForClass(name)) {
            EXPECT_EQ(overlay->pageRect(), page) << qPrintable(name);
            EXPECT_EQ(overlay->frame().size(), QSizeF(editor.overlay()->size())) << qPrintable(name);
        }
    const auto host = editor.controller->selectionHostingLayerForIdentifier(boxes[0]->identifier());
    ASSERT_TRUE(host);
    const QRectF drawn = editor.overlay()->convertRectFromLayer(host->bounds(), host.get());
    const QRectF expected(inOverlay(editor, frame.topLeft()), frame.size());
    EXPECT_NEAR(drawn.left(), expected.left(), 0.5);
    EXPECT_NEAR(drawn.top(), expected.top(), 0.5);
    EXPECT_NEAR(drawn.width(), expected.width(), 0.5);
    EXPECT_NEAR(drawn.height(), expected.height(), 0.5);

    // The bottom-right handle, where the box's corner is seen, resizes the box.
    editor.drag(QPointF(atPage(editor, frame.bottomRight())), QPointF(atPage(editor, frame.bottomRight() + QPointF(20, 10))));
    endEventLoopIteration();
    EXPECT_EQ(boxes[0]->value(kVTLInspectorMetricsFrameKey).toRectF(), QRectF(300, 250, 180, 110));
}

TEST_P(PageEditorLayouts, InsertedBoxesAppearInTheVisiblePartOfThePageAndCascade)
{
    Editor& editor = newEditor();
    editor.place({});
    Pane pane = arrange(editor);
    ASSERT_TRUE(showIn(editor, pane));
    // The visible part's top-left on the page: scrolled by (100, 100), else the page's corner.
    const QPointF corner = GetParam() == PaneLayout::Scrolled ? QPointF(100, 100) : QPointF(0, 0);
    editor.controller->insertTextBox();
    ASSERT_EQ(editor.manager->numChildren(), 1);
    const auto first = std::dynamic_pointer_cast<VTLContentBox>(editor.manager->children().first());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->frame().topLeft(), corner + QPointF(10, 10));
    editor.controller->insertTextBox();
    const auto second = std::dynamic_pointer_cast<VTLContentBox>(editor.manager->children().last());
    ASSERT_TRUE(second && second != first);
    EXPECT_EQ(second->frame().topLeft(), corner + QPointF(20, 20));
}

TEST_P(PageEditorLayouts, TheTextPositionUnderAPointOfTheOverlayIsTheOneOnThePageThere)
{
    Editor& editor = newEditor();
    const QRectF frame(300, 250, 160, 100);
    const auto boxes = editor.place({{frame, 0, 1}});
    Pane pane = arrange(editor);
    ASSERT_TRUE(showIn(editor, pane));
    const VTLDOMElement element = editor.domElement(boxes[0]->identifier());
    ASSERT_FALSE(element.isNull());
    // Text that can be edited, as while a box's text is edited in place.
    element.setTextContent(QStringLiteral("Words to point at on the page"));
    element.setAttribute(QStringLiteral("contenteditable"), QStringLiteral("true"));
    element.setStyleProperty(QStringLiteral("-webkit-user-select"), QStringLiteral("text"), QStringLiteral("important"));
    // On the text's first line; the web view is the page at its own origin, so the engine's
    // answer at the page point is the one to expect.
    const QPointF at = frame.topLeft() + QPointF(12, 6);
    const VTLDOMRange direct = VTLDOMCaretRangeFromPoint(editor.controller->webView(), at.x(), at.y());
    ASSERT_FALSE(direct.isNull());
    EXPECT_TRUE(element.contains(direct.startContainer()));
    const VTLDOMRange range = editor.controller->selectableDomRangeAtViewPoint(inOverlay(editor, at));
    ASSERT_FALSE(range.isNull());
    EXPECT_TRUE(range.startContainer() == direct.startContainer());
    EXPECT_EQ(range.startOffset(), direct.startOffset());
    // Beside the page, or no point at all: nothing.
    EXPECT_TRUE(editor.controller->selectableDomRangeAtViewPoint(inOverlay(editor, QPointF(-40, 100))).isNull());
    EXPECT_TRUE(editor.controller->selectableDomRangeAtViewPoint(QPointF(qQNaN(), 0)).isNull());
}

INSTANTIATE_TEST_SUITE_P(Layouts, PageEditorLayouts,
                         ::testing::Values(PaneLayout::Flush, PaneLayout::Centred, PaneLayout::Scrolled, PaneLayout::Resized),
                         paneLayoutName);

} // namespace
