/*
 * Renders a page of two coloured halves through imageOfSize and checks the image size and sample
 * pixels for the whole view, for one part of it and for an empty target size.
 */
#include "VTLWebTestSupport.h"

#include <gtest/gtest.h>

TEST(VTLWebViewSnapshot, TwiceTheSizeHasTwiceThePixelsAndThePagesContent)
{
    VTLWebView view(QRect(0, 0, 100, 80));
    ASSERT_TRUE(VTLWebTest::loadHTML(view, QStringLiteral(
        "<html><body style='margin:0;background:#fff;overflow:hidden'>"
        "<div style='position:absolute;left:0;top:0;width:50px;height:80px;background:#ff0000'></div>"
        "<div style='position:absolute;left:50px;top:0;width:50px;height:80px;background:#0000ff'></div>"
        "</body></html>")));
    for (const bool highQuality : {false, true}) {
        SCOPED_TRACE(highQuality);
        const QImage image = view.imageOfSize(QSize(200, 160), highQuality);
        ASSERT_EQ(image.size(), QSize(200, 160));
        // The edge at page x 50 lands at image x 100, so x 40 and x 160 lie well inside the red
        // and blue halves.
        EXPECT_EQ(QColor(image.pixel(40, 80)), QColor(Qt::red));
        EXPECT_EQ(QColor(image.pixel(160, 80)), QColor(Qt::blue));
    }
    // A part of the view.
    const QImage part = view.imageOfSize(QSize(25, 40), false, QRect(50, 0, 50, 80));
    ASSERT_EQ(part.size(), QSize(25, 40));
    EXPECT_EQ(QColor(part.pixel(12, 20)), QColor(Qt::blue));
    EXPECT_TRUE(view.imageOfSize(QSize(0, 10)).isNull());
}
