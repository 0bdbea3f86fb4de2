// The toolkit's side of the shared colour panel: the round swatch edits its colour through it, one
// holder at a time, each counted as an active colour well while it holds the panel.
#include "platform/VTLNotificationCenter.h"
#include "ui/VTLColorPanelAdditions.h"
#include "ui/VTLRoundColorView.h"

#include <QApplication>
#include <QColorDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A panel of the test's own stands for the page editor's shared one.
class ColorPanelFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        panel.setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
        VTLColorPanelSetProvider([this](bool) { return &panel; });
    }
    void TearDown() override
    {
        if (VTLColorPanelHolder* holder = VTLColorPanelHolder::current())
            holder->release();
        VTLColorPanelSetProvider(nullptr);
        panel.hide();
    }

    QColorDialog panel;
};

} // namespace

TEST_F(ColorPanelFixture, TheRoundSwatchEditsItsColourThroughTheSharedPanelWhileItHasTheFocus)
{
    QWidget window;
    auto* swatch = new VTLRoundColorView(&window);
    swatch->setGeometry(0, 0, 20, 20);
    auto* other = new QLineEdit(&window);
    other->setGeometry(40, 0, 80, 20);
    swatch->setColor(Qt::red);
    window.show();
    QApplication::setActiveWindow(&window);
    QSignalSpy changed(swatch, &VTLRoundColorView::colorChanged);

    QTest::mouseClick(swatch, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(window.focusWidget(), swatch);
    EXPECT_TRUE(swatch->isSelected());
    EXPECT_TRUE(swatch->holdsColorPanel());
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.currentColor(), QColor(Qt::red));  // shown, not sent back
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(VTLColorWellNumberOfCurrentlyActive(), 1);

    panel.setCurrentColor(Qt::blue);  // the user's choice
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<QColor>(), QColor(Qt::blue));
    EXPECT_EQ(swatch->color(), QColor(Qt::blue));

    // The focus moving on in its window lets go of the panel: its choices no longer come here.
    QApplication::setActiveWindow(&window);
    other->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(swatch->isSelected());
    EXPECT_FALSE(swatch->holdsColorPanel());
    EXPECT_EQ(VTLColorWellNumberOfCurrentlyActive(), 0);
    panel.setCurrentColor(Qt::green);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(swatch->color(), QColor(Qt::blue));
}

TEST_F(ColorPanelFixture, ASwatchThatIsNotEditableIgnoresClicksAndStillTakesItsColour)
{
    QWidget window;
    auto* swatch = new VTLRoundColorView(&window);
    swatch->setGeometry(0, 0, 20, 20);
    swatch->setEditable(false);
    window.show();
    QApplication::setActiveWindow(&window);

    QTest::mouseClick(swatch, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_NE(window.focusWidget(), swatch);
    EXPECT_FALSE(swatch->isSelected());
    EXPECT_FALSE(swatch->holdsColorPanel());
    EXPECT_FALSE(panel.isVisible());
    swatch->setColor(Qt::yellow);
    EXPECT_EQ(swatch->color(), QColor(Qt::yellow));
}

// One holder at a time; letting go posts the count after it; the panel shows a colour without
// anyone taking it as a choice, and the selection's colour never replaces an active well's.
TEST_F(ColorPanelFixture, HoldersTakeThePanelInTurnAndLettingGoIsAnnouncedWithTheCount)
{
    QList<int> announced;
    const VTLObserverToken token = VTLNotificationCenter::defaultCenter().addObserver(
        kVTLColorWellActiveWellsDidChangeNotification, nullptr,
        [&](const VTLNotification& note) { announced.append(note.userInfo.value(QStringLiteral("count")).toInt()); });
    VTLColorPanelHolder first, second;
    QSignalSpy firstChosen(&first, &VTLColorPanelHolder::colorChosen);
    QSignalSpy secondChosen(&second, &VTLColorPanelHolder::colorChosen);

    ASSERT_TRUE(first.take(Qt::red));
    EXPECT_EQ(panel.currentColor(), QColor(Qt::red));
    EXPECT_TRUE(announced.isEmpty());  // activation posts nothing
    ASSERT_TRUE(second.take(Qt::green));
    EXPECT_EQ(announced, QList<int>{0});
    EXPECT_FALSE(first.holds());
    EXPECT_EQ(VTLColorPanelHolder::current(), &second);
    EXPECT_EQ(VTLColorWellNumberOfCurrentlyActive(), 1);

    VTLColorPanelUpdateColorPreventingActionUnlessColorWellsAreActive(Qt::blue);
    EXPECT_EQ(panel.currentColor(), QColor(Qt::green));
    VTLColorPanelUpdateColorPreventingAction(Qt::blue);
    EXPECT_EQ(panel.currentColor(), QColor(Qt::blue));
    panel.setCurrentColor(Qt::cyan);
    EXPECT_TRUE(firstChosen.isEmpty());
    ASSERT_EQ(secondChosen.size(), 1);
    EXPECT_EQ(secondChosen[0][0].value<QColor>(), QColor(Qt::cyan));

    // Closing the panel lets go; the selection's colour shows again.
    panel.reject();
    EXPECT_FALSE(second.holds());
    EXPECT_EQ(announced, (QList<int>{0, 0}));
    VTLColorPanelUpdateColorPreventingActionUnlessColorWellsAreActive(Qt::magenta);
    EXPECT_EQ(panel.currentColor(), QColor(Qt::magenta));
    EXPECT_EQ(secondChosen.size(), 1);
}
