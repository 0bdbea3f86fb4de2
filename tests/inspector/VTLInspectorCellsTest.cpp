// The inspector controls' drawn look, compared as images: bezel colours enabled and disabled, the
// header icon and its stand-in for unknown names, segmented controls with and without an empty
// selection, the pop-up's item icon and the number field's icon area.
#include "inspector/VTLInspectorCells.h"
#include "inspector/VTLInspectorNumberTextField.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QImage rendered(QWidget& widget)
{
    widget.ensurePolished();
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A popup cell 120 x 24 with one item and the given icon name (empty: never set).
std::unique_ptr<VTLInspectorPopUpButton> popupCell(const QString& iconName, bool enabled = true)
{
    auto popup = std::make_unique<VTLInspectorPopUpButton>();
    popup->resize(120, 24);
    popup->addItem(QStringLiteral("Item"));
    if (!iconName.isNull())
        popup->setIconName(iconName);
    popup->setEnabled(enabled);
    return popup;
}

} // namespace

TEST(InspectorCellsTest, BezelHeaderAndIconsAsImages)
{
    // Enabled: white inside a grey outline; disabled: 246 grey inside a 214 grey outline.
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        auto cell = popupCell(QStringLiteral("font-size"), enabled);
        const QImage image = rendered(*cell);
        const QPoint inside(VTLInspectorCellGeometry::kHeaderWidth + 40, 3);
        EXPECT_EQ(image.pixel(inside), (enabled ? VTLInspectorCellColors::fill() : VTLInspectorCellColors::disabledFill()).rgb());
        EXPECT_EQ(image.pixel(60, 0), (enabled ? VTLInspectorCellColors::outline() : VTLInspectorCellColors::disabledOutline()).rgb());
    }

    // The header shows the named icon; an unknown name and a name never set both show "missing-icon".
    const auto headerOf = [](const QString& iconName) {
        auto cell = popupCell(iconName);
        return rendered(*cell).copy(0, 0, int(VTLInspectorCellGeometry::kHeaderWidth), 24);
    };
    const QImage missing = headerOf(QStringLiteral("missing-icon"));
    EXPECT_NE(headerOf(QStringLiteral("font-size")), missing);
    EXPECT_EQ(headerOf(QStringLiteral("no-such-icon")), missing);
    EXPECT_EQ(headerOf(QString()), missing);
    EXPECT_FALSE(VTLInspectorHasIconNamed(QStringLiteral("no-such-icon")));

    // A pop-up shows its selected item's icon, else its own.
    auto popup = popupCell(QStringLiteral("font-size"));
    popup->addItem(QStringLiteral("Rectangle"));
    popup->setItemData(1, QStringLiteral("shape-rectangle"), VTLInspectorPopUpButton::kIconNameRole);
    popup->setCurrentIndex(1);
    EXPECT_EQ(popup->shownIconName(), QStringLiteral("shape-rectangle"));
    EXPECT_EQ(headerOf(QStringLiteral("shape-rectangle")), rendered(*popup).copy(0, 0, int(VTLInspectorCellGeometry::kHeaderWidth), 24));
    popup->setCurrentIndex(0);
    EXPECT_EQ(popup->shownIconName(), QStringLiteral("font-size"));
}

TEST(InspectorCellsTest, SegmentedControlsWithAndWithoutAnEmptySelection)
{
    for (const bool canSelectNone : {false, true}) {
        SCOPED_TRACE(canSelectNone);
        VTLInspectorSegmentedControl control(3);
        control.resize(120, 24);
        control.setCanSelectNoSegment(canSelectNone);
        const QImage nothingSelected = rendered(control);
        QSignalSpy clicks(&control, &VTLInspectorSegmentedControl::segmentClicked);
        const QPoint second = control.segmentRect(1).center().toPoint();

        QTest::mouseClick(&control, Qt::LeftButton, {}, second);
        EXPECT_EQ(control.selectedIndex(), 1);
        const QImage secondSelected = rendered(control);
        EXPECT_NE(secondSelected, nothingSelected);
        // The selected segment is filled with the selection blue.
        EXPECT_EQ(secondSelected.pixel(second), VTLInspectorCellColors::selection().rgb());

        // Clicking the selected segment again: off with an empty selection allowed, else kept.
        QTest::mouseClick(&control, Qt::LeftButton, {}, second);
        ASSERT_EQ(clicks.size(), 2);
        if (canSelectNone) {
            EXPECT_EQ(control.selectedIndex(), VTLInspectorSegmentedControl::kNotFound);
            EXPECT_EQ(clicks.last().at(1).toInt(), VTLInspectorSegmentedControl::kNotFound);
            EXPECT_EQ(rendered(control), nothingSelected);
        } else {
            EXPECT_EQ(control.selectedIndex(), 1);
            EXPECT_EQ(clicks.last().at(1).toInt(), 1);
            EXPECT_EQ(rendered(control), secondSelected);
        }

        // Released over another segment than the pressed one: nothing changes, nothing is sent.
        const int selectedBefore = control.selectedIndex();
        QTest::mousePress(&control, Qt::LeftButton, {}, control.segmentRect(0).center().toPoint());
        EXPECT_EQ(control.pressedSegment(), 0);
        QTest::mouseRelease(&control, Qt::LeftButton, {}, control.segmentRect(2).center().toPoint());
        EXPECT_EQ(control.selectedIndex(), selectedBefore);
        EXPECT_EQ(control.pressedSegment(), VTLInspectorSegmentedControl::kNotFound);
        EXPECT_EQ(clicks.size(), 2);
    }
}

TEST(InspectorCellsTest, ANumberFieldsIconAreaNeitherEditsNorSteps)
{
    QWidget window;
    auto* other = new QLineEdit(&window);
    auto* field = new VTLInspectorNumberTextField(&window);
    field->setGeometry(0, 30, 120, 24);
    field->setIconName(QStringLiteral("font-size"));
    field->showModelValue(5.0);
    window.show();
    QApplication::setActiveWindow(&window);
    other->setFocus();
    QSignalSpy commits(field, &VTLInspectorNumberTextField::valueCommitted);

    QTest::mouseClick(field, Qt::LeftButton, {}, field->headerRect().center());
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(field->text(), QStringLiteral("5"));
    EXPECT_EQ(commits.size(), 0);

    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(60, 12));
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(commits.size(), 0);
}
