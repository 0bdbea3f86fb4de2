// The option icons row: which buttons a box of a size gets, where they sit, hit testing and the
// clicks reported with the button's index.
#include "editor/VTLEditingBoxOptionIcons.h"

#include "VTLEditorTestSupport.h"

#include <gtest/gtest.h>

namespace {

QImage optionIconFilled(const QColor& colour)
{
    QImage image(18, 18, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

struct OptionClicks : VTLEditingBoxOptionIconsLayerDelegate
{
    void optionIconsLayerDidRegisterClickOnIconLayer(VTLEditingBoxOptionIconsLayer*, VTLEditingIconButtonLayer* button,
                                                    unsigned index) override
    {
        // Appended in arrival order, so a test can check which click came first as well as which
        // button and index it carried.
        clicks.push_back({button, index});
    }
    std::vector<std::pair<VTLEditingIconButtonLayer*, unsigned>> clicks;
};

} // namespace

// A button takes 25 points of the row: 18 of its own and a gap of 7. Going by the cases, the icons
// are added together or not at all: one needs 25 + 8 = 33 points of width and two need 50 + 8 =
// 58, so a width of 57 with two icons adds none rather than one. The height must reach 33 as well.
TEST(VTLEditingBoxOptionIcons, ABoxGetsTheButtonsThatFitItsSize)
{
    // Added: by the row's rule when the icons are set; kept: after the layout, which drops the
    // buttons that come within 18 points of the box's left edge.
    const struct
    {
        QSizeF box;
        int icons;
        int added;
        // The first button starts at width - 25 and the second at width - 50. Width 43 puts the
        // first at 18, which stays; width 40 puts it at 15, which goes. At 58 the first is at 33
        // and stays, the second at 8 and goes.
        int kept;
    } cases[] = {
        {{32, 100}, 1, 0, 0}, {{33, 100}, 1, 1, 0}, {{40, 100}, 1, 1, 0}, {{43, 100}, 1, 1, 1},
        {{57, 100}, 2, 0, 0}, {{58, 100}, 2, 2, 1}, {{200, 32}, 1, 0, 0},  {{200, 33}, 2, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.box.width()) + " x " + std::to_string(c.box.height()));
        auto layer = VTLEditingBoxOptionIconsLayer::layerForRect(QRectF(QPointF(10, 10), c.box));
        QList<QImage> icons;
        for (int i = 0; i < c.icons; ++i)
            icons << optionIconFilled(Qt::red);
        layer->setIcons(icons, 1);
        // Must be read before the layout, which may shorten the list.
        EXPECT_EQ(layer->buttons().size(), c.added);
        layer->layoutIfNeeded();
        EXPECT_EQ(layer->buttons().size(), c.kept);
    }
}

TEST(VTLEditingBoxOptionIcons, TwoButtonsSitInTheTopRightCornerAndFollowTheBox)
{
    auto layer = VTLEditingBoxOptionIconsLayer::layerForRect(QRectF(0, 0, 200, 100));
    layer->setIcons({optionIconFilled(Qt::red), optionIconFilled(Qt::blue)}, 1);
    layer->layoutIfNeeded();
    const auto buttons = layer->buttons();
    ASSERT_EQ(buttons.size(), 2);
    // x is 200 - 25 = 175, then 175 - 25 = 150 for the next one: index 0 is the rightmost button.
    // y is 100 - 25 = 75, as y grows upwards here.
    EXPECT_EQ(buttons[0]->frame(), QRectF(175, 75, 18, 18));
    EXPECT_EQ(buttons[1]->frame(), QRectF(150, 75, 18, 18));
    layer->setBounds(QRectF(0, 0, 300, 150));
    layer->layoutIfNeeded();
    // Read through the list taken before the resize, so the layout has to move the existing
    // buttons and not replace them.
    EXPECT_EQ(buttons[0]->frame(), QRectF(275, 125, 18, 18));
    EXPECT_EQ(buttons[1]->frame(), QRectF(250, 125, 18, 18));
    // Made too narrow for the second: it leaves.
    layer->setBounds(QRectF(0, 0, 60, 150));
    layer->layoutIfNeeded();
    // At width 60 the first button starts at 35, and the second would start at 10, under the limit
    // of 18.
    EXPECT_EQ(layer->buttons().size(), 1);
    layer->removeAllIcons();
    EXPECT_TRUE(layer->sublayers().empty());
}

TEST(VTLEditingBoxOptionIcons, OnlyButtonsAreHitAndAClickReportsItsIndex)
{
    auto root = VTLLayer::create();
    root->setFrame(QRectF(0, 0, 400, 300));
    auto layer = VTLEditingBoxOptionIconsLayer::layerForRect(QRectF(100, 100, 200, 100));
    root->addSublayer(layer);
    layer->setRepresentedIdentifier(QStringLiteral("box-1"));
    layer->setIcons({optionIconFilled(Qt::red), optionIconFilled(Qt::blue)}, 1);
    root->layoutIfNeeded();
    OptionClicks delegate;
    layer->setVTLDelegate(&delegate);
    const auto buttons = layer->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[1]->representedIdentifier(), QStringLiteral("box-1"));

    // Root coordinates: the second button spans x 250..268, y 175..193.
    EXPECT_EQ(root->hitTest(QPointF(255, 180)), layer);
    EXPECT_EQ(root->hitTest(QPointF(271, 180)), root);  // between the buttons
    EXPECT_EQ(root->hitTest(QPointF(150, 150)), root);  // the box's middle

    // These points are in the layer's own coordinates, 100 less than the root's on both axes. x
    // 155 is in the second button (150..168), 171 in the gap and 180 in the first (175..193). The
    // return value is the same for the gap, so only the delegate tells a click from a miss.
    EXPECT_EQ(layer->mouseDown(QPointF(155, 80), nullptr), 3);
    EXPECT_EQ(layer->mouseDown(QPointF(171, 80), nullptr), 3);
    EXPECT_EQ(layer->mouseDown(QPointF(180, 80), nullptr), 3);
    ASSERT_EQ(delegate.clicks.size(), 2u);
    EXPECT_EQ(delegate.clicks[0], std::make_pair(buttons[1].get(), 1u));
    EXPECT_EQ(delegate.clicks[1], std::make_pair(buttons[0].get(), 0u));
}

TEST(VTLEditingBoxOptionIcons, AButtonWithoutAnIconShowsTheStandardGearUpright)
{
    auto button = VTLEditingIconButtonLayer::layerForRect(QRectF(0, 0, 18, 18));
    const QImage drawn = VTLEditorTest::render(button.get(), 2);
    const QImage gear = VTLEditingIconButtonLayer::standardAdvancedIcon();
    ASSERT_EQ(drawn.size(), gear.size());
    // Only alpha is compared, with room for small differences at the edges: a pixel counts when it
    // is off by more than 40, and fewer than 20 may be.
    int differing = 0;
    for (int y = 0; y < gear.height(); ++y)
        for (int x = 0; x < gear.width(); ++x)
            differing += std::abs(qAlpha(drawn.pixel(x, y)) - qAlpha(gear.pixel(x, y))) > 40;
    EXPECT_LT(differing, 20);

    // An icon with a red top half is drawn with red at the top on screen.
    QImage halves(18, 18, QImage::Format_ARGB32_Premultiplied);
    halves.fill(Qt::blue);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 18; ++x)
            halves.setPixel(x, y, qRgb(255, 0, 0));
    button->setIcon(halves);
    const QImage upright = VTLEditorTest::render(button.get(), 1);
    // Row 2 lies in the red half and row 15 in the blue one; an icon drawn upside down would fail
    // both checks.
    EXPECT_EQ(qRed(upright.pixel(9, 2)), 255);
    EXPECT_EQ(qBlue(upright.pixel(9, 15)), 255);
}
