// The colour text field: typed hex text, the swatch popover opened and closed by the
// swatch and closed by a pick, and the colour panel held by the field from its icon until it lets
// go, counted as the one active colour well meanwhile.
#include "VTLInspectorTestSupport.h"

#include "inspector/VTLInspectorColorTextField.h"
#include "inspector/VTLInspectorColorWell.h"
#include "inspector/VTLInspectorElementViews.h"
#include "pageeditor/VTLPageEditorPanels.h"
#include "platform/VTLNotificationCenter.h"
#include "ui/VTLColorPanelAdditions.h"

#include <QColorDialog>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(InspectorColorTextFieldTest, TypedHexText)
{
    EXPECT_EQ(VTLInspectorColorPopoverPalette().size(), 30);

    // Typed text: a colour is chosen once; what cannot be read brings the colour back.
    VTLInspectorColorTextField field;
    field.setColor(QColor(10, 20, 30));
    QSignalSpy chosen(&field, &VTLInspectorColorTextField::colorChosen);
    field.setText(QStringLiteral("0x00ff00"));
    emit field.editingFinished();
    field.setText(QStringLiteral("green"));
    emit field.editingFinished();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0][0].value<QColor>(), QColor(0, 255, 0));
    EXPECT_EQ(field.text(), QStringLiteral("#00FF00"));
    // No colour empties the text but the swatch keeps the last one.
    field.setColor(QColor());
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_EQ(field.swatchColor(), QColor(0, 255, 0));
}

TEST(InspectorColorTextFieldTest, TheSwatchOpensAndClosesThePopoverAndAPickWritesAndCloses)
{
    QWidget window;
    auto* before = new QLineEdit(&window);
    auto* fieldInWindow = new VTLInspectorColorTextField(&window);
    VTLInspectorColorTextField& field = *fieldInWindow;
    field.setGeometry(0, 30, 120, 22);
    window.show();
    before->setFocus();
    QSignalSpy chosen(&field, &VTLInspectorColorTextField::colorChosen);
    QTest::mouseClick(&field, Qt::LeftButton, {}, field.colorRect().center());
    ASSERT_TRUE(field.isPopoverShown());
    EXPECT_NE(window.focusWidget(), &field);  // a click on the swatch begins no editing
    QTest::mouseClick(&field, Qt::LeftButton, {}, field.colorRect().center());
    EXPECT_FALSE(field.isPopoverShown());

    QTest::mouseClick(&field, Qt::LeftButton, {}, field.colorRect().center());
    auto* swatch = field.popover()->findChild<QPushButton*>(QStringLiteral("swatch5"));
    ASSERT_TRUE(swatch);
    swatch->click();
    EXPECT_FALSE(field.isPopoverShown());
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0][0].value<QColor>(), QColor(0x9D, 0x45, 0xB8));
    EXPECT_EQ(field.text(), QStringLiteral("#9D45B8"));
    // A click on the text edits.
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(60, 11));
    EXPECT_EQ(window.focusWidget(), &field);
    EXPECT_FALSE(field.isPopoverShown());
}

TEST(InspectorColorTextFieldTest, TheIconHoldsTheColourPanelUntilTheFieldLetsGo)
{
    VTLInspectorColorTextField field, other;
    field.resize(120, 22);
    field.setColor(QColor(200, 10, 10));
    other.setColor(QColor(1, 1, 1));
    QSignalSpy chosen(&field, &VTLInspectorColorTextField::colorChosen);
    QSignalSpy otherChosen(&other, &VTLInspectorColorTextField::colorChosen);
    QColorDialog* panel = VTLPageEditorSharedPanels::shared()->colorPanel();
    panel->setCurrentColor(QColor(5, 5, 5));

    QTest::mouseClick(&field, Qt::LeftButton, {}, field.colorPanelRect().center());
    EXPECT_EQ(VTLInspectorColorTextField::activeColorField(), &field);
    EXPECT_EQ(VTLInspectorColorTextField::activeColorFieldsCount(), 1);
    EXPECT_EQ(panel->currentColor(), QColor(200, 10, 10));  // shown, not sent back
    EXPECT_TRUE(chosen.isEmpty());

    panel->setCurrentColor(QColor(0, 0, 255));
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0][0].value<QColor>(), QColor(0, 0, 255));

    // Another field taking the panel: only it hears the panel; letting go leaves none active.
    other.takeColorPanel();
    panel->setCurrentColor(QColor(0, 255, 255));
    EXPECT_EQ(chosen.size(), 1);
    EXPECT_EQ(otherChosen.size(), 1);
    other.releaseColorPanel();
    EXPECT_EQ(VTLInspectorColorTextField::activeColorFieldsCount(), 0);
    panel->setCurrentColor(QColor(9, 9, 9));
    EXPECT_EQ(otherChosen.size(), 1);
    panel->hide();
}

using ColorTextFieldBindingTest = VTLInspectorTest::InspectorFixture;
using VTLInspectorTest::endEventLoopIteration;

TEST_F(ColorTextFieldBindingTest, ABoundFieldWritesOneStepAndLettingGoOfThePanelIsAnnounced)
{
    auto box = place<VTLContentTextBox>(QRectF(10, 200, 200, 100));
    ASSERT_TRUE(editor->show());
    manager->bindModelToInspector(box, project);
    endEventLoopIteration();
    VTLInspectorColorTextField field;
    field.resize(120, 22);
    VTLInspectorBindControl(&field, manager, kVTLInspectorTextColorKey);
    const int before = int(steps().size());

    field.setColorAndClose(QColor(0x17, 0x57, 0x78));
    endEventLoopIteration();
    EXPECT_EQ(box->valueForKey(kVTLInspectorTextColorKey).value<QColor>(), QColor(0x17, 0x57, 0x78));
    EXPECT_EQ(steps().size(), before + 1);

    // The model's colour shows in the field.
    manager->setValue(kVTLInspectorTextColorKey, QColor(1, 2, 3));
    EXPECT_EQ(field.text(), QStringLiteral("#010203"));

    int announced = 0;
    const VTLObserverToken token = VTLNotificationCenter::defaultCenter().addObserver(
        kVTLColorWellActiveWellsDidChangeNotification, nullptr, [&](const VTLNotification&) { ++announced; });
    field.takeColorPanel();
    VTLPageEditorSharedPanels::shared()->colorPanel()->setCurrentColor(QColor(0, 128, 0));
    endEventLoopIteration();
    EXPECT_EQ(box->valueForKey(kVTLInspectorTextColorKey).value<QColor>(), QColor(0, 128, 0));
    EXPECT_EQ(announced, 0);
    field.releaseColorPanel();
    field.releaseColorPanel();  // a field not holding the panel announces nothing
    EXPECT_EQ(announced, 1);
    VTLPageEditorSharedPanels::shared()->colorPanel()->hide();
}

} // namespace

using ColorWellBindingTest = VTLInspectorTest::InspectorFixture;

// A click makes the well the active colour well: the shared panel shows the box's colour, a
// colour picked there colours the box as one step, and a second click lets go.
TEST_F(ColorWellBindingTest, AColourPickedInTheSharedPanelColoursTheBoundBoxInOneStep)
{
    auto image = place<VTLContentImageBox>(QRectF(20, 30, 100, 80));
    image->setValue(kVTLInspectorBoxBackgroundColor1Key, QColor(Qt::red));
    image->setValue(kVTLInspectorBoxBackgroundColor2Key, QColor(Qt::blue));
    manager->bindModelToInspector(image, project);
    endEventLoopIteration();
    // The gradient's two colours are wells.
    std::unique_ptr<QWidget> element(VTLInspectorMakeViewElement(
        kVTLInspectorViewElementBindableGradient,
        {{kVTLInspectorViewElementBinding1, kVTLInspectorBoxBackgroundColor1Key},
         {QStringLiteral("viewElementBinding2"), kVTLInspectorBoxBackgroundColor2Key}},
        manager));
    ASSERT_TRUE(element);
    element->show();
    auto* well = element->findChild<VTLInspectorColorWell*>(QStringLiteral("viewElementBinding1_color"));
    ASSERT_TRUE(well);
    QColorDialog* panel = VTLPageEditorSharedPanels::shared()->colorPanel();
    const int before = int(steps().size());

    well->click();
    endEventLoopIteration();
    EXPECT_TRUE(well->isActive());
    EXPECT_EQ(VTLColorWellNumberOfCurrentlyActive(), 1);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->currentColor(), QColor(Qt::red));
    EXPECT_EQ(int(steps().size()), before);  // showing the colour is no edit

    const QColor picked(0x17, 0x57, 0x78);
    panel->setCurrentColor(picked);
    endEventLoopIteration();
    EXPECT_EQ(image->valueForKey(kVTLInspectorBoxBackgroundColor1Key).value<QColor>(), picked);
    EXPECT_EQ(image->valueForKey(kVTLInspectorBoxBackgroundColor2Key).value<QColor>(), QColor(Qt::blue));
    EXPECT_EQ(well->color(), picked);
    EXPECT_EQ(int(steps().size()), before + 1);

    well->click();
    EXPECT_FALSE(well->isActive());
    EXPECT_EQ(VTLColorWellNumberOfCurrentlyActive(), 0);
    panel->setCurrentColor(Qt::green);
    endEventLoopIteration();
    EXPECT_EQ(image->valueForKey(kVTLInspectorBoxBackgroundColor1Key).value<QColor>(), picked);
    EXPECT_EQ(int(steps().size()), before + 1);
    panel->hide();
}
