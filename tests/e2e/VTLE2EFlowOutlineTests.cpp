// Flow mode's left pane: below the article list, the structure outline of the article shown (for
// the Hello! page, its one main text) (harness: VTLE2EHarness.h).
#include "VTLE2EHarness.h"

namespace {

// The tops of the pale header bars (rgb 245, 245, 250) in a column of the window's picture.
QList<int> flowHeaderTops(const QImage& image, int x)
{
    QList<int> tops;
    bool inside = false;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb pixel = image.pixel(x, y);
        const bool header = qRed(pixel) == 245 && qGreen(pixel) == 245 && qBlue(pixel) == 250;
        if (header && !inside)
            tops << y;
        inside = header;
    }
    return tops;
}

// Pixels darker than the light greys of the pane (pictures in their tint count too).
int flowMarkedPixels(const QImage& image, const QRect& rect)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += qRed(image.pixel(x, y)) + qGreen(image.pixel(x, y)) + qBlue(image.pixel(x, y)) < 600;
    return count;
}

} // namespace

TEST_F(VTLEndToEndTest, FlowModeShowsTheShownArticlesMainTextInTheOutlineBelowTheArticleList)
{
    ASSERT_GE(startEditor(), 0) << qPrintable(diagnostics());
    ASSERT_FALSE(waitForHelloPage().isNull());
    key(QStringLiteral("ctrl+alt+2"));
    // Two headers at the pane's left edge: the article list's, then the outline's; the outline's
    // first row (its main text) has the text's picture and its name.
    QImage flow;
    int rowTop = -1;
    EXPECT_TRUE(waitFor(
        [&] {
            flow = grab(m_window);
            const QList<int> tops = flowHeaderTops(flow, 4);
            if (tops.size() < 2)
                return false;
            rowTop = tops[1] + 24;
            return flowMarkedPixels(flow, QRect(6, rowTop + 3, 22, 22)) > 10 && inkPixels(flow, QRect(34, rowTop + 4, 120, 20)) > 40;
        },
        kSettleTimeoutMs))
        << qPrintable(diagnostics());
    shoot(QStringLiteral("flow-outline"));
    // One main text and no box: nothing in the next row.
    if (rowTop >= 0)
        EXPECT_EQ(inkPixels(flow, QRect(34, rowTop + 32, 120, 20)), 0);
}
