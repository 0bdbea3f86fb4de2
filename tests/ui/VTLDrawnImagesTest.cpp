// The drawn button images and cursors against reference pictures at scale 1 and 2.
#include "ui/VTLButtonImages.h"
#include "ui/VTLCursors.h"

#include "VTLUIImageCompare.h"

#include <QColor>

TEST(VTLDrawnImages, ButtonImagesMatchTheirReferencesAtScaleOneAndTwo)
{
    const QSizeF size(16, 16);
    const struct
    {
        const char* name;
        QIcon image;
    } cases[] = {
        {"close-gray", VTLButtonImages::simpleCloseButtonImage(size)},
        {"close-blue", VTLButtonImages::simpleHighlightedCloseButtonImage(size)},
        {"plus-gray", VTLButtonImages::simpleAddButtonImage(size)},
        {"plus-pressed", VTLButtonImages::simplePressedAddButtonImage(size)},
        {"plus-thick-red", VTLButtonImages::simpleAddButtonImage(size, Qt::red, 3)},
        {"pin-black", VTLButtonImages::simplePinButtonImage(size, Qt::black)},
    };
    for (const auto& c : cases) {
        for (int scale : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + " @" + std::to_string(scale));
            const QImage image = VTLButtonImages::render(c.image, size, scale);
            EXPECT_EQ(image.size(), QSize(16, 16) * scale);
            EXPECT_TRUE(VTLUIMatchesReference(image, QStringLiteral("%1@%2x").arg(c.name).arg(scale)));
        }
    }
}

TEST(VTLDrawnImages, CloseCrossAndPinGeometry)
{
    // The cross: two bars of 1.6 points crossing at the centre at 45 degrees. At scale 4 the
    // centre and both diagonals are covered, the middle of the edges is not.
    const QImage cross = VTLButtonImages::render(VTLButtonImages::simpleCloseButtonImage(QSizeF(16, 16), Qt::black),
                                                 QSizeF(16, 16), 4);
    auto alphaAt = [&](double x, double y) { return qAlpha(cross.pixel(int(x * 4), int(y * 4))); };
    EXPECT_GT(alphaAt(8, 8), 200);
    EXPECT_GT(alphaAt(4, 4), 200);
    EXPECT_GT(alphaAt(12, 4), 200);
    EXPECT_GT(alphaAt(4, 12), 200);
    EXPECT_EQ(alphaAt(8, 1), 0);
    EXPECT_EQ(alphaAt(1, 8), 0);

    // The pin's tip (near the top centre of the outline) points down and to the left after the
    // rotation by 135 degrees: the lower-left quarter holds the needle, the upper right the head.
    const QImage pin = VTLButtonImages::render(VTLButtonImages::simplePinButtonImage(QSizeF(40, 40), Qt::black),
                                               QSizeF(40, 40), 1);
    EXPECT_NEAR(VTLButtonImages::pinOutline()[7].y(), 0.999, 1e-9);
    auto covered = [&](int x0, int y0) {
        int n = 0;
        for (int y = y0; y < y0 + 20; ++y)
            for (int x = x0; x < x0 + 20; ++x)
                n += qAlpha(pin.pixel(x, y)) > 128;
        return n;
    };
    EXPECT_GT(covered(20, 0), covered(0, 20));
    EXPECT_GT(covered(0, 20), 0);
    EXPECT_GT(qAlpha(pin.pixel(7, 32)), 0);  // the needle ends near the lower left corner
}

TEST(VTLDrawnImages, CursorsMatchTheirReferencesAtScaleOneAndTwo)
{
    using R = VTLCursors::Resize;
    const struct
    {
        const char* name;
        R kind;
        double side;
    } cases[] = {
        {"cursor-resize-horizontal", R::Horizontal, 22},
        {"cursor-resize-vertical", R::Vertical, 22},
        {"cursor-resize-diagonal-top-left", R::DiagonalTopLeft, 28},
        {"cursor-resize-diagonal-bottom-left", R::DiagonalBottomLeft, 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VTLCursors::Picture picture = VTLCursors::resizeCursorPicture(c.kind);
        EXPECT_EQ(picture.size, QSizeF(c.side, c.side));
        EXPECT_EQ(picture.hotSpot, QPointF(c.side / 2, c.side / 2));
        EXPECT_EQ(picture.scale2.size(), QSize(int(c.side) * 2, int(c.side) * 2));
        EXPECT_TRUE(VTLUIMatchesReference(picture.scale1, QStringLiteral("%1@1x").arg(c.name)));
        EXPECT_TRUE(VTLUIMatchesReference(picture.scale2, QStringLiteral("%1@2x").arg(c.name)));
        // The centre bar is black at the shape's centre: the hot spot moved by 0.65 right and up.
        const QColor centre = picture.scale2.pixelColor(int((c.side / 2 + 0.65) * 2), int((c.side / 2 - 0.65) * 2));
        EXPECT_GT(centre.alpha(), 200);
        EXPECT_LT(centre.lightness(), 60);
    }
    EXPECT_FALSE(VTLCursors::vtlResizeHorizontalCursor().pixmap().isNull());
}

TEST(VTLDrawnImages, ActionLabelCursorKeepsTheArrowTipAtTheHotSpot)
{
    EXPECT_FALSE(VTLCursors::vtlCursorWithActionLabel(QString()).has_value());
    const auto picture = VTLCursors::actionLabelPicture("Copy");
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->scale2.size(), (picture->size * 2).toSize());
    EXPECT_GT(picture->size.width(), 17 + 20);
    // The pixel at the hot spot belongs to the arrow's tip.
    EXPECT_GT(qAlpha(picture->scale1.pixel(picture->hotSpot.toPoint())), 100);
    EXPECT_TRUE(VTLCursors::vtlCursorWithActionLabel("Copy").has_value());
}

TEST(VTLDrawnImages, ActionLabelCursorStaysSmallForAHugeLabel)
{
    const auto picture = VTLCursors::actionLabelPicture(QString(100000, QChar('W')));
    ASSERT_TRUE(picture.has_value());
    EXPECT_LT(picture->size.width(), 300);
}
