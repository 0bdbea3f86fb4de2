// The grids as a user sees them: a page smaller than the scroll area, centred in it, with the
// overlay view starting at the page's top-left and covering the visible area.
#include "VTLEditorTestSupport.h"

#include "editor/VTLEditingGridOverlayLayers.h"
#include "editor/VTLWebkitEditingUIOverlayView.h"
#include "editor/VTLWebkitWYSIWYGEditingView.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLMagazineDocumentMetadata.h"

#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A 400 x 400 page in a viewport of 432 x 434: 16 points free on each side, 17 above and below.
struct GridPlacementFixture : ::testing::Test
{
    QScrollArea scrollArea;
    VTLWebkitWYSIWYGEditingView* host = nullptr;
    std::shared_ptr<VTLMagazineDocument> document = std::make_shared<VTLMagazineDocument>();

    void SetUp() override
    {
        scrollArea.setFrameShape(QFrame::NoFrame);
        scrollArea.setAlignment(Qt::AlignCenter);
        scrollArea.resize(432, 434);
        host = new VTLWebkitWYSIWYGEditingView(QRect(0, 0, 400, 400));
        scrollArea.setWidget(host);
        scrollArea.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scrollArea));
        ASSERT_EQ(host->pos(), QPoint(16, 17));
        // What the page editor gives the overlay: the page's rectangle in the overlay view.
        overlay()->setContentRect(QRectF(overlay()->mapFromGlobal(host->mapToGlobal(QPoint(0, 0))), QSizeF(400, 400)));

        document->setMetadata(VTLModelObject::create<VTLMagazineDocumentMetadata>());
        auto metadata = document->metadata();
        metadata->setValue(QStringLiteral("documentColumnsGridVisible"), true);
        metadata->setValue(QStringLiteral("documentColumnsGridMarginLeft"), 20.0);
        metadata->setValue(QStringLiteral("documentColumnsGridMarginTop"), 30.0);
        metadata->setValue(QStringLiteral("documentColumnsGridMarginRight"), 20.0);
        metadata->setValue(QStringLiteral("documentColumnsGridMarginBottom"), 30.0);
        metadata->setValue(QStringLiteral("documentColumnsGridNumColumns"), 2);
        metadata->setValue(QStringLiteral("documentColumnsGridGutterWidth"), 24.0);
        metadata->setValue(QStringLiteral("documentBaselineGridStartOffset"), 64.0);
        metadata->setValue(QStringLiteral("documentBaselineGridVerticalStep"), 16.0);
    }

    VTLWebkitEditingUIOverlayView* overlay() const { return host->overlayView(); }
    std::shared_ptr<VTLEditingLinesLayer> lines(const char* className) const
    {
        return std::dynamic_pointer_cast<VTLEditingLinesLayer>(overlay()->pageOverlayLayerForClass(QString::fromLatin1(className)));
    }
    // The overlay view's pixels, y down, with the model values.
    QImage snapshot(const char* name)
    {
        const QImage image = overlay()->renderToImage(std::nan(""));
        if (const QByteArray dir = qgetenv("VTL_TEST_SNAPSHOTS"); !dir.isEmpty())
            image.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
        return image;
    }
};

// Columns and rows that have any painted pixel.
std::set<int> paintedXs(const QImage& image)
{
    std::set<int> xs;
    for (int y = 0; y < image.height(); ++y)
        for (int x : VTLEditorTest::paintedColumns(image, y))
            xs.insert(x);
    return xs;
}
std::set<int> paintedYs(const QImage& image)
{
    std::set<int> ys;
    for (int x = 0; x < image.width(); ++x)
        for (int y : VTLEditorTest::paintedRows(image, x))
            ys.insert(y);
    return ys;
}

} // namespace

TEST_F(GridPlacementFixture, ColumnGridLinesLieOnThePageAtTheMarginsAndColumnEdges)
{
    ASSERT_GT(overlay()->width(), 400);  // the overlay is larger than the page
    overlay()->establishBindingsWithDocument(document);
    auto columns = lines("VTLEditingColumnsLayer");
    ASSERT_TRUE(columns && columns->hostedLayer());
    // Binding shows the grid at once.
    EXPECT_FALSE(columns->hostedLayer()->animationForKey(QStringLiteral("animFadeIn")));

    const QImage image = snapshot("columns");
    // Margins 20 and 380; two columns of 168 with a gutter of 24: 20-188 and 212-380.
    EXPECT_EQ(VTLEditorTest::paintedColumns(image, 200), std::set<int>({20, 188, 212, 380}));
    EXPECT_EQ(VTLEditorTest::paintedRows(image, 100), std::set<int>({30, 370}));
    // Nothing beyond the page.
    EXPECT_LE(*paintedXs(image).rbegin(), 399);
    EXPECT_LE(*paintedYs(image).rbegin(), 399);
}

TEST_F(GridPlacementFixture, BaselinesStartBelowThePageTopAndEndOnThePage)
{
    document->metadata()->setValue(QStringLiteral("documentColumnsGridVisible"), false);
    document->metadata()->setValue(QStringLiteral("documentBaselineGridVisible"), true);
    overlay()->establishBindingsWithDocument(document);
    auto baselines = lines("VTLEditingBaselineLayer");
    ASSERT_TRUE(baselines && baselines->hostedLayer());
    EXPECT_FALSE(baselines->hostedLayer()->animationForKey(QStringLiteral("animFadeIn")));

    const QImage image = snapshot("baselines");
    std::set<int> expected;
    for (int y = 64; y < 400; y += 16)
        expected.insert(y);
    expected.insert(399);  // the line on the page's bottom edge takes the edge's own pixel row
    EXPECT_EQ(VTLEditorTest::paintedRows(image, 200), expected);
    EXPECT_EQ(*paintedXs(image).begin(), 0);
    EXPECT_EQ(*paintedXs(image).rbegin(), 399);

    // A later switch fades; a step below a device pixel ends and draws nothing.
    document->metadata()->setValue(QStringLiteral("documentColumnsGridVisible"), true);
    EXPECT_TRUE(lines("VTLEditingColumnsLayer")->hostedLayer()->animationForKey(QStringLiteral("animFadeIn")));
    document->metadata()->setValue(QStringLiteral("documentColumnsGridVisible"), false);
    baselines->hostedLayer()->removeAllAnimations();
    for (double step : {0.9, 1e-9}) {
        document->metadata()->setValue(QStringLiteral("documentBaselineGridVerticalStep"), step);
        baselines->hostedLayer()->removeAllAnimations();
        EXPECT_EQ(VTLEditorTest::paintedRows(snapshot("tiny-step"), 200), std::set<int>()) << step;
    }
}
