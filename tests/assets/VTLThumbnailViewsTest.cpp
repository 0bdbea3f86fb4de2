// The grid item's thumbnail view, the selection view and the bottom bar, drawn offscreen (the
// thumbnail is kept as "thumbnails-view.png" in the temporary folder).
#include "assets/VTLCollectionThumbnailView.h"
#include "assets/VTLResourceViews.h"
#include "ui/VTLThumbnailCollectionItemSelectionLayer.h"

#include <QDir>
#include <QPainter>
#include <gtest/gtest.h>

TEST(VTLThumbnailViewsTest, TheThumbnailSitsOnItsMatFittedIntoTheInsetBounds)
{
    const auto geometry = VTLCollectionThumbnailView::geometryForImageSize(QSizeF(400, 200), QRectF(0, 0, 180, 180), 13, 0.02);
    EXPECT_EQ(geometry.borderWidth, 4);
    EXPECT_EQ(geometry.imageSize, QSizeF(146, 73));
    EXPECT_EQ(geometry.contentSize, QSizeF(154, 81));
    EXPECT_EQ(geometry.imageLayerSize, QSizeF(146, 73));
    EXPECT_TRUE(VTLCollectionThumbnailView::geometryForImageSize(QSizeF(), QRectF(0, 0, 180, 180), 13, 0.02).contentSize.isEmpty());

    VTLCollectionThumbnailView view;
    view.resize(180, 180);
    view.show();
    // Without an image the mat is transparent.
    EXPECT_EQ(view.contentLayer()->opacity(), 0);
    view.setImageLayerInset(13);
    view.setBorderWidthWidthRatio(0.02);
    view.setHasBorderFrame(true);
    QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::darkCyan);
    view.setThumbnailImage(image);
    EXPECT_EQ(view.contentLayer()->opacity(), 1);
    EXPECT_EQ(view.contentLayer()->bounds().size(), QSizeF(154, 81));
    EXPECT_EQ(view.imageLayer()->bounds().size(), QSizeF(146, 73));
    // Centred: half a point off the pixel grid, made integral outwards.
    EXPECT_EQ(view.frameForThumbnail(), QRect(13, 49, 154, 82));
    // Top and right alignment move the mat to the inset corner (y grows upwards in layers).
    view.setAlignImageToTop(true);
    view.setAlignImageToRight(true);
    EXPECT_EQ(view.frameForThumbnail(), QRect(13, 13, 154, 81));
    // Corners: 1 without a ratio, not 0.
    EXPECT_EQ(view.borderRadiusForBounds(QRectF(0, 0, 180, 180)), 1.0);
    view.setBorderRadiusWidthRatio(0.05);
    EXPECT_EQ(view.borderRadiusForBounds(QRectF(0, 0, 180, 180)), 9.0);
    // A selected fixed shadow grows by the multiplier.
    view.setUsesFixedShadowSize(true);
    view.setShadowRadiusSelectedMultiplier(1.5);
    view.setSelected(true);
    EXPECT_EQ(view.contentLayer()->shadowRadius(), 1.5);
    const QImage drawn = view.renderToImage(0);
    drawn.save(QDir::temp().filePath(QStringLiteral("thumbnails-view.png")));
    EXPECT_EQ(QColor(drawn.pixel(90, 50)), QColor(Qt::darkCyan));
    // The mat around the picture is white.
    EXPECT_EQ(QColor(drawn.pixel(167 - 2, 50)), QColor(Qt::white));
    // A new image fades in, over 0.25 s.
    view.setThumbnailImage(QImage(image), true);
    EXPECT_FALSE(view.contentLayer()->animationKeys().isEmpty());
}

TEST(VTLThumbnailViewsTest, TheSelectionViewRedrawsAtOnceAndTheBarIsWhiteAndSetUpOnce)
{
    VTLThumbnailCollectionItemSelectionView selection;
    selection.resize(100, 80);
    selection.show();
    EXPECT_FALSE(selection.isOpaque());
    EXPECT_EQ(selection.selectionLayer()->bounds().size(), QSizeF(100, 80));
    selection.selectionLayer()->setSelectionColor(Qt::blue);
    const QRgb unselected = selection.renderToImage(0).pixel(50, 40);
    EXPECT_NE(QColor(unselected), QColor(Qt::blue));
    selection.setSelected(true);
    EXPECT_TRUE(selection.isSelected());
    EXPECT_EQ(QColor(selection.renderToImage(0).pixel(50, 40)), QColor(Qt::blue));
    selection.setSelected(false);
    EXPECT_EQ(selection.renderToImage(0).pixel(50, 40), unselected);

    VTLResourceManagerBottomBar bar;
    bar.awakeFromNib();
    EXPECT_EQ(bar.setupCount(), 1);
    EXPECT_FALSE(bar.hasVibrancy());
    bar.resize(60, 20);
    QImage drawn(60, 20, QImage::Format_ARGB32);
    drawn.fill(Qt::black);
    bar.render(&drawn);
    EXPECT_EQ(QColor(drawn.pixel(30, 10)), QColor(Qt::white));
}
