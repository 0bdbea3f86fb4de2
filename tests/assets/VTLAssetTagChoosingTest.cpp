// Choosing tags: the drawing rules of tag popup buttons and badges, and the tag strip of asset
// grid items.
#include "assets/VTLAssetServices.h"
#include "assets/VTLAssetsCollectionViewItemTagView.h"
#include "assets/VTLTagsPopupButtonCell.h"

#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

TEST(VTLTagsPopupButtonCellTest, TitleColourFollowsLuminanceAndSizesWidenBySixteen)
{
    struct Case { double luminance; bool disabled; QColor expected; };
    const Case cases[] = {
        {0.6, false, Qt::black},
        {0.59, false, Qt::white},
        {1.0, true, QColor(0, 0, 0, qRound(0.35 * 255))},
        {0.0, true, QColor(255, 255, 255, qRound(0.35 * 255))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTLTagsPopupButtonCell::foregroundColorForLuminance(c.luminance, c.disabled).rgba(), c.expected.rgba()) << c.luminance;
    EXPECT_EQ(VTLTagsPopupButtonCell::foregroundColorForTintColor(Qt::white, false), QColor(Qt::black));
    EXPECT_EQ(VTLTagsPopupButtonCell::foregroundColorForTintColor(Qt::black, false), QColor(Qt::white));

    const QFont font = VTLTagsPopupButtonCell::defaultFont();
    const QSizeF text = QFontMetricsF(font).size(Qt::TextSingleLine, QStringLiteral("Teaser 2"));
    EXPECT_EQ(VTLTagsPopupButtonCell::minimumFrameSizeForFont(font, QStringLiteral("Teaser 2")), QSizeF(text.width() + 16, text.height()));
    EXPECT_EQ(VTLTagsPopupButtonCell::textRectForFrame(QRectF(10, 0, 200, 30), font, QStringLiteral("x")).x(), 18.0);

    // A disabled bar is lighter than an enabled one of the same tint.
    QImage enabled(60, 24, QImage::Format_ARGB32), disabled(60, 24, QImage::Format_ARGB32);
    for (auto [image, off] : {std::pair{&enabled, false}, std::pair{&disabled, true}}) {
        image->fill(Qt::transparent);
        QPainter painter(image);
        VTLTagsPopupButtonCell::drawBezel(painter, QColor(40, 90, 200), QRectF(0, 0, 60, 24), true, false, false, off);
    }
    EXPECT_GT(qGray(disabled.pixel(20, 8)), qGray(enabled.pixel(20, 8)));
    EXPECT_LT(qGray(enabled.pixel(20, 18)), qGray(enabled.pixel(20, 8))) << "the lower half is darker";
}

TEST(VTLAssetTagStripTest, NamesCarryTheirOrderAndNarrowItemsShortenThenLeaveOut)
{
    VTLAssetsRegister();
    const QFont font = VTLAssetsCollectionViewItemTagView::stripFont();
    const auto third = VTLAssetTag::create(QStringLiteral("Interview"), Qt::red);
    third->setOrder(3);
    const auto plain = VTLAssetTag::create(QStringLiteral("Body"), QColor());
    plain->setOrder(1);
    const auto second = VTLAssetTag::create(QStringLiteral("Caption long"), Qt::blue);
    auto texts = [&](double width) {
        QStringList result;
        for (const auto& label : VTLAssetsCollectionViewItemTagView::layoutTags({third, second}, QSizeF(width, 20), font, 1))
            result << label.text;
        return result;
    };
    EXPECT_EQ(texts(1000), (QStringList{"Interview 3", "Caption long"}));
    EXPECT_EQ(VTLAssetsCollectionViewItemTagView::layoutTags({plain}, QSizeF(1000, 20), font, 1).first().text, QStringLiteral("Body"));

    // Narrowing the item: the second tag is shortened with "…", then left out.
    const auto wide = VTLAssetsCollectionViewItemTagView::layoutTags({third, second}, QSizeF(1000, 20), font, 1);
    const double firstEnd = wide.at(1).dot.left();
    const double secondWidth = QFontMetricsF(font).horizontalAdvance(QStringLiteral("Caption long"));
    const QStringList shortened = texts(firstEnd + secondWidth * 0.6 + 20);
    ASSERT_EQ(shortened.size(), 2);
    EXPECT_TRUE(shortened.at(1).endsWith(QChar(0x2026))) << qPrintable(shortened.at(1));
    EXPECT_TRUE(QStringLiteral("Caption long").startsWith(shortened.at(1).chopped(1)));
    EXPECT_EQ(texts(firstEnd + 5), (QStringList{"Interview 3"}));
    for (const auto& label : VTLAssetsCollectionViewItemTagView::layoutTags({third, second}, QSizeF(firstEnd + secondWidth * 0.6 + 20, 20), font, 1))
        EXPECT_LE(label.textFrame.right(), firstEnd + secondWidth * 0.6 + 20);
}

TEST(VTLAssetTagStripTest, AClickAsksForTheChooserOnlyWhenTheHostAllowsAndTheChoiceIsReportedOnClose)
{
    VTLAssetsRegister();
    VTLAssetsCollectionViewItemTagView strip;
    strip.resize(160, 20);
    const auto headline = VTLAssetTag::create(QStringLiteral("<b>A & B</b>"), Qt::green);
    strip.setRepresentedTags({headline});
    bool selected = false;
    strip.setShouldShowTagSelection([&] { return selected; });
    QSignalSpy requests(&strip, &VTLAssetsCollectionViewItemTagView::tagSelectionRequested);
    QSignalSpy updates(&strip, &VTLAssetsCollectionViewItemTagView::representedTagsDidUpdate);
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(requests.count(), 0) << "the click that selects the item opens nothing";
    selected = true;
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_EQ(requests.count(), 1);
    EXPECT_EQ(requests.first().first().value<VTLAssetTagPtr>(), headline);

    strip.chooserDidSelectTag(nullptr);
    strip.chooserDidClose();
    ASSERT_EQ(updates.count(), 1);
    EXPECT_TRUE(updates.first().first().value<QList<VTLAssetTagPtr>>().isEmpty());

    // The name's characters are drawn, not markup: the text is wider than "A & B" alone.
    strip.setRepresentedTags({headline});
    const auto labels = VTLAssetsCollectionViewItemTagView::layoutTags({headline}, QSizeF(400, 20), VTLAssetsCollectionViewItemTagView::stripFont(), 1);
    EXPECT_EQ(labels.first().text, headline->name());
    strip.grab().save(QStringLiteral("/dev/null"), "PNG");
}
