// The inspector pane of a project: tabs built from the manager's choice, the Arrange tab's bound
// number fields editing the selected box through the manager, popups, checkbox rows, and the
// number field's own rules (steps, limits, text that is no number).
#include "inspector/VTLInspectorTestSupport.h"

#include "inspector/VTLInspectorElementViews.h"
#include "inspector/VTLInspectorFoldableView.h"
#include "inspector/VTLInspectorNumberTextField.h"
#include "inspector/VTLInspectorViewBuildingTabBar.h"
#include "inspector/VTLInspectorViewController.h"
#include "inspector/VTLInspectorViewSelector.h"
#include "foundation/VTLNotifications.h"
#include "platform/VTLNotificationCenter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace VTLInspectorTest;

namespace {

class PaneTest : public InspectorFixture
{
protected:
    void SetUp() override
    {
        InspectorFixture::SetUp();
        realPane = VTLInspectorViewController::createForManager(manager);
        host.reset(realPane->view());
        host->resize(270, 500);
        host->show();
    }
    void TearDown() override
    {
        host.reset();
        realPane.reset();
        InspectorFixture::TearDown();
    }
    VTLInspectorViewBuildingTabBar* bar() const { return realPane->viewSelector()->selectorBar(); }
    QWidget* body() const { return realPane->viewSelector()->curBodyContentView(); }
    template <class T>
    T* shownChild(const QString& name) const
    {
        return body() ? body()->findChild<T*>(name) : nullptr;
    }
    // The turn's tab choice and the pane's update, each waiting for a turn of its own: a loaded
    // machine may not have run both within one short turn.
    void settleTabs()
    {
        endEventLoopIteration();
        manager->choosePendingTabsNow();
        realPane->applyPendingUpdateNow();
    }
    VTLInspectorNumberTextField* arrangeField(const QString& name)
    {
        // The tab choice and the pane's update each wait for a turn; a loaded machine may not
        // have run both yet.
        manager->choosePendingTabsNow();
        realPane->applyPendingUpdateNow();
        bar()->selectItemWithIdentifier(VTLInspectorItemKeyForItemType(qint32(kVTLInspectorItemTypeArrange)));
        return shownChild<VTLInspectorNumberTextField>(name);
    }
    static void type(QWidget* field, const QString& text)
    {
        auto* line = static_cast<QLineEdit*>(field);
        line->selectAll();
        QTest::keyClicks(line, text);
        QTest::keyClick(line, Qt::Key_Return);
        endEventLoopIteration();
    }

    std::shared_ptr<VTLInspectorViewController> realPane;
    std::unique_ptr<QWidget> host;
};

} // namespace

TEST_F(PaneTest, TheSelectionChoosesTheTabsAndRequestsOfOneEventChangeTabsOnce)
{
    auto image = place<VTLContentImageBox>(QRectF(20, 30, 100, 80));
    auto text = place<VTLContentTextBox>(QRectF(200, 30, 100, 80));
    ASSERT_TRUE(editor->show());
    endEventLoopIteration();
    EXPECT_EQ(realPane->displayedInspectorItems(), QList<qint32>{qint32(kVTLInspectorItemTypeLayout)});
    manager->bindModelToInspector(image, project);
    settleTabs();
    const QList<qint32> imageTabs = realPane->displayedInspectorItems();
    EXPECT_TRUE(imageTabs.contains(qint32(kVTLInspectorItemTypeArrange)));
    EXPECT_TRUE(imageTabs.contains(qint32(kVTLInspectorItemTypeImageBox)));
    ASSERT_TRUE(body());

    manager->bindModelToInspector(text, project);
    settleTabs();
    EXPECT_EQ(realPane->displayedInspectorItems(),
              (QList<qint32>{qint32(kVTLInspectorItemTypeMultiple), qint32(kVTLInspectorItemTypeArrange)}));
    EXPECT_EQ(bar()->selectedItem()->identifier, VTLInspectorItemKeyForItemType(qint32(kVTLInspectorItemTypeArrange)));

    // A tab whose descriptor is unchanged keeps its view; three requests in one event: one change.
    QWidget* arrangeView = bar()->selectedItem()->view;
    const int changes = realPane->tabChangesApplied();
    const VTLInspectorTabList tabs = manager->tabItemsForBoundModels({image, text});
    realPane->showOnlyItems(tabs, 0);
    realPane->showOnlyItems(tabs, 1);
    realPane->showWithSavedSelectionIndexOnlyItems(tabs);
    realPane->showOnlyItems(tabs, 1);
    endEventLoopIteration();
    EXPECT_EQ(realPane->tabChangesApplied(), changes + 1);
    EXPECT_EQ(bar()->selectedItem()->view, arrangeView);

    manager->unbindAllModelsFromCurrentDocument();
    settleTabs();
    EXPECT_EQ(realPane->displayedInspectorItems(), QList<qint32>{qint32(kVTLInspectorItemTypeLayout)});
}

TEST_F(PaneTest, TypingInTheArrangeFieldsMovesTheBoxInOneNamedStep)
{
    auto image = place<VTLContentImageBox>(QRectF(20, 30, 100, 80));
    ASSERT_TRUE(editor->show());
    manager->bindModelToInspector(image, project);
    endEventLoopIteration();
    VTLInspectorNumberTextField* x = arrangeField(QStringLiteral("viewElementBinding1_x"));
    ASSERT_TRUE(x);
    EXPECT_TRUE(x->isEnabled());
    EXPECT_EQ(x->text(), QStringLiteral("20"));
    EXPECT_EQ(shownChild<VTLInspectorNumberTextField>(QStringLiteral("viewElementBinding3_width"))->text(), QStringLiteral("100"));

    const int before = int(steps().size());
    type(x, QStringLiteral("150"));
    EXPECT_EQ(image->valueForKey(kVTLInspectorMetricsFrameKey).toRectF().x(), 150);
    ASSERT_EQ(int(steps().size()), before + 1);
    EXPECT_EQ(steps().last()->label(), VTLInspectorManager::inspectorUndoIdentifierForKey(kVTLInspectorMetricsOffsetXKey));
    project->changeStream()->undo();
    endEventLoopIteration();
    EXPECT_EQ(image->valueForKey(kVTLInspectorMetricsFrameKey).toRectF().x(), 20);
    EXPECT_EQ(x->text(), QStringLiteral("20"));

    // A click on empty inspector space commits what was typed.
    QApplication::setActiveWindow(host.get());
    x->setFocus();
    ASSERT_TRUE(x->hasFocus());
    x->selectAll();
    QTest::keyClicks(x, QStringLiteral("40"));
    EXPECT_EQ(image->valueForKey(kVTLInspectorMetricsFrameKey).toRectF().x(), 20);
    QTest::mouseClick(body(), Qt::LeftButton, Qt::NoModifier, QPoint(5, body()->height() - 5));
    endEventLoopIteration();
    EXPECT_EQ(image->valueForKey(kVTLInspectorMetricsFrameKey).toRectF().x(), 40);
    project->changeStream()->undo();
    endEventLoopIteration();

    // Arrow keys step by 1, with Shift by 10.
    QTest::keyClick(x, Qt::Key_Up);
    endEventLoopIteration();
    EXPECT_EQ(image->valueForKey(kVTLInspectorMetricsFrameKey).toRectF().x(), 21);
    QTest::keyClick(x, Qt::Key_Up, Qt::ShiftModifier);
    endEventLoopIteration();
    EXPECT_EQ(image->valueForKey(kVTLInspectorMetricsFrameKey).toRectF().x(), 31);
    EXPECT_EQ(x->text(), QStringLiteral("31"));

    // Text that is no number brings the previous text back and changes nothing.
    const int steady = int(steps().size());
    for (const QString& bad : {QStringLiteral("abc"), QStringLiteral("inf"), QStringLiteral("nan"), QStringLiteral("1e999")}) {
        type(x, bad);
        EXPECT_EQ(x->text(), QStringLiteral("31")) << bad.toStdString();
    }
    EXPECT_EQ(int(steps().size()), steady);
    EXPECT_EQ(image->valueForKey(kVTLInspectorMetricsFrameKey).toRectF().x(), 31);
    // A number beyond the field's range becomes the bound it broke.
    type(x, QStringLiteral("1e308"));
    EXPECT_EQ(x->text(), QStringLiteral("100000"));
    EXPECT_EQ(image->valueForKey(kVTLInspectorMetricsFrameKey).toRectF().x(), 100000);
    project->changeStream()->undo();
    endEventLoopIteration();
    EXPECT_EQ(x->text(), QStringLiteral("31"));

    // The stacking buttons go to the window's page editor, through the pane.
    QList<int> zActions;
    realPane->setZIndexAction([&](int action) { zActions << action; });
    for (const char* name : {"arrangeZOrder_Front", "arrangeZOrder_Back", "arrangeZOrder_Forward", "arrangeZOrder_Backward"})
        if (auto* button = shownChild<QPushButton>(QString::fromLatin1(name)))
            button->click();
    EXPECT_EQ(zActions, (QList<int>{0, 1, 2, 3}));

    // A width at the minimum does not step down.
    VTLInspectorNumberTextField* width = shownChild<VTLInspectorNumberTextField>(QStringLiteral("viewElementBinding3_width"));
    type(width, QStringLiteral("0"));
    EXPECT_EQ(width->text(), QStringLiteral("1"));
    const QRectF atMinimum = image->valueForKey(kVTLInspectorMetricsFrameKey).toRectF();
    EXPECT_EQ(atMinimum.width(), 1);
    EXPECT_FALSE(width->applyNumberStep(false, false));
    EXPECT_EQ(image->valueForKey(kVTLInspectorMetricsFrameKey).toRectF(), atMinimum);
}

TEST_F(PaneTest, TwoSelectedBoxesShowMultipleAndAnEditMovesBoth)
{
    auto a = place<VTLContentImageBox>(QRectF(20, 30, 100, 80));
    auto b = place<VTLContentShapeBox>(QRectF(200, 30, 100, 80));
    ASSERT_TRUE(editor->show());
    manager->bindModelToInspector(a, project);
    manager->bindModelToInspector(b, project);
    endEventLoopIteration();
    VTLInspectorNumberTextField* x = arrangeField(QStringLiteral("viewElementBinding1_x"));
    ASSERT_TRUE(x);
    EXPECT_TRUE(x->text().isEmpty());
    EXPECT_EQ(x->placeholderText(), QStringLiteral("Multiple"));
    const int before = int(steps().size());
    type(x, QStringLiteral("300"));
    EXPECT_EQ(a->valueForKey(kVTLInspectorMetricsFrameKey).toRectF().x(), 300);
    EXPECT_EQ(b->valueForKey(kVTLInspectorMetricsFrameKey).toRectF().x(), 300);
    EXPECT_EQ(int(steps().size()), before + 1);
}

TEST_F(PaneTest, PopupsAndCheckboxRowsFollowAndEditTheirKeys)
{
    auto image = place<VTLContentImageBox>(QRectF(20, 30, 100, 80));
    ASSERT_TRUE(editor->show());
    manager->bindModelToInspector(image, project);
    settleTabs();
    bar()->selectItemWithIdentifier(VTLInspectorItemKeyForItemType(qint32(kVTLInspectorItemTypeImageBox)));
    auto* fill = shownChild<VTLInspectorPopupButtonView>(QStringLiteral("viewElementPopupButton_Fill"));
    auto* stroke = shownChild<VTLInspectorPopupButtonView>(QStringLiteral("viewElementPopupButton_Stroke"));
    ASSERT_TRUE(fill && stroke);
    const QString strokeBefore = stroke->subElementIdentifier();

    manager->setValue(kVTLInspectorBoxBackgroundTypeKey, 2);
    endEventLoopIteration();
    EXPECT_EQ(fill->currentTag(), 2u);
    EXPECT_EQ(fill->subElementIdentifier(), QStringLiteral("viewElementBindableGradient"));
    EXPECT_EQ(fill->findChild<QComboBox*>()->currentText(), QStringLiteral("Gradient"));
    EXPECT_EQ(stroke->subElementIdentifier(), strokeBefore);

    // Choosing in the menu edits the model.
    auto* menu = stroke->findChild<QComboBox*>();
    const int colorIndex = menu->findData(QVariant::fromValue(quint64(1)));
    ASSERT_GE(colorIndex, 0);
    menu->setCurrentIndex(colorIndex);
    emit menu->activated(colorIndex);
    endEventLoopIteration();
    EXPECT_EQ(image->valueForKey(kVTLInspectorBoxStrokeTypeKey).toInt(), 1);
    EXPECT_EQ(stroke->subElementIdentifier(), QStringLiteral("viewElementBindableStrokeColor"));

    // The mask buttons go to the window's page editor, through the pane.
    QList<bool> maskEdits;
    realPane->setImageMaskEditingAction([&](bool fullscreen) { maskEdits << fullscreen; });
    shownChild<QPushButton>(QStringLiteral("maskEditMask"))->click();
    shownChild<QPushButton>(QStringLiteral("maskEditFullscreen"))->click();
    EXPECT_EQ(maskEdits, (QList<bool>{false, true}));

    // The first checkbox row edits its key.
    auto* pinch = shownChild<QCheckBox>(QStringLiteral("checkboxRow0"));
    ASSERT_TRUE(pinch);
    const bool was = image->valueForKey(kVTLInspectorPropertiesPinchZoomableKey).toBool();
    EXPECT_EQ(pinch->isChecked(), was);
    pinch->click();
    endEventLoopIteration();
    EXPECT_EQ(image->valueForKey(kVTLInspectorPropertiesPinchZoomableKey).toBool(), !was);
}

// A click on a shown tab, and right after it another box of the same kind selected (a busy program
// reads both at once): the tabs that box brings keep the clicked tab, also before the bar has
// drawn the click.
TEST_F(PaneTest, ATabClickedJustBeforeAnotherBoxIsSelectedStaysSelected)
{
    auto first = place<VTLContentImageBox>(QRectF(20, 30, 100, 80));
    auto second = place<VTLContentImageBox>(QRectF(200, 30, 100, 80));
    ASSERT_TRUE(editor->show());
    manager->bindModelToInspector(first, project);
    settleTabs();
    const QString arrangeKey = VTLInspectorItemKeyForItemType(qint32(kVTLInspectorItemTypeArrange));
    ASSERT_EQ(bar()->selectedItem()->identifier, VTLInspectorItemKeyForItemType(qint32(kVTLInspectorItemTypeImageBox)));
    bar()->repaint();

    const qint64 arrange = bar()->displayedItemIdentifiers().indexOf(arrangeKey);
    ASSERT_GE(arrange, 0);
    QTest::mouseClick(bar(), Qt::LeftButton, Qt::NoModifier, bar()->frameRectForCellAtIndex(arrange).center().toPoint());
    manager->unbindModelFromCurrentDocument(first);
    manager->bindModelToInspector(second, project);
    // The tab choice and the pane's update are queued calls, which a program runs before the
    // bar's paint (a low-priority event).
    manager->choosePendingTabsNow();
    realPane->applyPendingUpdateNow();
    ASSERT_TRUE(bar()->selectedItem());
    EXPECT_EQ(bar()->selectedItem()->identifier.toStdString(), arrangeKey.toStdString());
    EXPECT_TRUE(shownChild<VTLInspectorNumberTextField>(QStringLiteral("viewElementBinding1_x")));
}

TEST_F(PaneTest, SwitchingTabsKeepsEachTabsScrollPosition)
{
    auto image = place<VTLContentImageBox>(QRectF(20, 30, 100, 80));
    ASSERT_TRUE(editor->show());
    host->resize(270, 120);
    manager->bindModelToInspector(image, project);
    endEventLoopIteration();
    const QString imageKey = VTLInspectorItemKeyForItemType(qint32(kVTLInspectorItemTypeImageBox));
    const QString arrangeKey = VTLInspectorItemKeyForItemType(qint32(kVTLInspectorItemTypeArrange));
    bar()->selectItemWithIdentifier(imageKey);
    QScrollBar* vertical = realPane->viewSelector()->bodyView()->verticalScrollBar();
    QApplication::processEvents();
    ASSERT_GT(vertical->maximum(), 0);
    vertical->setValue(vertical->maximum());
    const int scrolled = vertical->value();
    bar()->selectItemWithIdentifier(arrangeKey);
    QApplication::processEvents();
    EXPECT_EQ(vertical->value(), 0);
    bar()->selectItemWithIdentifier(imageKey);
    QApplication::processEvents();
    EXPECT_EQ(vertical->value(), scrolled);
}

TEST(InspectorNumberFieldTest, StepsLimitsAndRepairs)
{
    VTLInspectorNumberTextField field;
    VTLInspectorNumberFormat format;
    format.minimum = 0;
    field.setFormat(format);
    QList<double> committed;
    QObject::connect(&field, &VTLInspectorNumberTextField::valueCommitted, [&](double v) { committed << v; });
    field.showModelValue(3.0);
    EXPECT_TRUE(field.applyNumberStep(false, false));
    EXPECT_EQ(field.text(), QStringLiteral("2"));
    EXPECT_TRUE(field.applyNumberStep(false, true));  // Shift: to the minimum at once
    EXPECT_EQ(field.text(), QStringLiteral("0"));
    EXPECT_FALSE(field.applyNumberStep(false, true));
    EXPECT_FALSE(field.applyNumberStep(false, false));
    EXPECT_EQ(committed, (QList<double>{2, 0}));

    // Fraction digits step by 0.1; a percent field steps its model value by 0.01.
    VTLInspectorNumberFormat percent = VTLInspectorNumberFormat::fromOptions(
        {{kVTLInspectorViewElementOptionNumberFormatterStyle, 3}, {kVTLInspectorViewElementOptionNumberFormatterDecimalDigits, 2}});
    field.setFormat(percent);
    field.showModelValue(0.5);
    EXPECT_EQ(field.text(), QStringLiteral("50.00%"));
    committed.clear();
    EXPECT_TRUE(field.applyNumberStep(true, false));
    ASSERT_EQ(committed.size(), 1);
    EXPECT_NEAR(committed.first(), 0.501, 1e-9);

    // A leading number keeps only that part; no number brings the previous text back.
    field.setFormat({});
    field.showModelValue(7.0);
    field.setText(QStringLiteral("12px"));
    field.repairText();
    EXPECT_EQ(field.text(), QStringLiteral("12"));
    field.showModelValue(7.0);
    for (const QString& bad : {QStringLiteral("x12"), QStringLiteral("-inf"), QStringLiteral("1e400"), QString()}) {
        field.setText(bad);
        field.repairText();
        EXPECT_EQ(field.text(), QStringLiteral("7")) << bad.toStdString();
    }
}

TEST(InspectorNumberFieldTest, HoldingTheStepperStepsAtOnceAfterHalfASecondThenEveryTenth)
{
    VTLInspectorNumberTextField field;
    field.resize(80, 22);
    field.showModelValue(10.0);
    const QPoint up(field.stepperRect().center().x(), field.stepperRect().top() + 2);
    QTest::mousePress(&field, Qt::LeftButton, Qt::NoModifier, up);
    EXPECT_EQ(field.text(), QStringLiteral("11"));  // at once
    ASSERT_TRUE(field.firstRepeatTimer()->isActive());
    EXPECT_EQ(field.firstRepeatTimer()->interval(), 500);
    EXPECT_TRUE(field.firstRepeatTimer()->isSingleShot());
    EXPECT_FALSE(field.repeatTimer()->isActive());
    // The clock is driven: each timer's expiry is delivered by hand.
    QMetaObject::invokeMethod(field.firstRepeatTimer(), "timeout");
    EXPECT_EQ(field.text(), QStringLiteral("12"));
    ASSERT_TRUE(field.repeatTimer()->isActive());
    EXPECT_EQ(field.repeatTimer()->interval(), 100);
    QMetaObject::invokeMethod(field.repeatTimer(), "timeout");
    QMetaObject::invokeMethod(field.repeatTimer(), "timeout");
    EXPECT_EQ(field.text(), QStringLiteral("14"));
    QTest::mouseRelease(&field, Qt::LeftButton, Qt::NoModifier, up);
    EXPECT_FALSE(field.firstRepeatTimer()->isActive());
    EXPECT_FALSE(field.repeatTimer()->isActive());

    // The lower half steps down.
    const QPoint down(field.stepperRect().center().x(), field.stepperRect().bottom() - 2);
    QTest::mouseClick(&field, Qt::LeftButton, Qt::NoModifier, down);
    EXPECT_EQ(field.text(), QStringLiteral("13"));
}

TEST_F(PaneTest, TabViewsAreBuiltFromElementBlocksAndRebuiltOnlyWhenTheirDescriptorChanges)
{
    const QString join = kVTLInspectorViewElementOptionJoinWithElementBelow;
    const QString separator = kVTLInspectorViewElementOptionHaveSeparatorBelow;
    const QString number = QStringLiteral("viewElementBindableNumberTextField");
    const VTLInspectorViewElementList elements{
        {number, {{join, true}, {QStringLiteral("viewElementBinding1"), kVTLInspectorMetricsOpacityKey}}},
        {QStringLiteral("viewElementNotThere"), {}},
        {number, {{separator, false}}},
        {number, {}},
    };
    QWidget* view = bar()->constructViewWithViewElements(elements);
    std::unique_ptr<QWidget> owner(view);
    // The joined pair (the missing element left out) is one block with a separator below it; the
    // third element asks for none, so the fourth follows it directly.
    QStringList stacked;
    for (QObject* child : view->children())
        if (auto* widget = qobject_cast<QWidget*>(child))
            stacked << widget->objectName();
    // Every block is foldable by default: each sits in a group, closed unless asked otherwise.
    const QString group = QStringLiteral("foldableView");
    EXPECT_EQ(stacked, (QStringList{group, kVTLInspectorViewElementSeparator, group, group}));
    const QList<VTLInspectorFoldableView*> groups = view->findChildren<VTLInspectorFoldableView*>();
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0]->content()->objectName(), number);
    EXPECT_FALSE(groups[0]->isExpanded());
    EXPECT_EQ(groups[0]->name(), QString());  // no fold name for this identifier
    auto* bound = view->findChild<VTLInspectorNumberTextField*>(kVTLInspectorViewElementBinding1);
    ASSERT_TRUE(bound);
    EXPECT_FALSE(bound->isEnabled());  // nothing bound claims the key

    // Unchanged descriptors keep their views; a changed title rebuilds only that tab.
    int constructing = 0;
    const VTLObserverToken token = VTLNotificationCenter::defaultCenter().addObserver(
        VTLInspectorTabWillConstructNewViewNotification, nullptr, [&](const VTLNotification&) { ++constructing; });
    VTLInspectorTabList tabs{{QStringLiteral("a"), QStringLiteral("A"), {{number, {}}}},
                             {QStringLiteral("b"), QStringLiteral("B"), {{number, {}}}}};
    bar()->showTabs(tabs, 5);
    EXPECT_EQ(bar()->selectedIndex(), 1);
    EXPECT_EQ(constructing, 2);
    QWidget* a = bar()->itemWithIdentifier(QStringLiteral("a"))->view;
    QWidget* b = bar()->itemWithIdentifier(QStringLiteral("b"))->view;
    tabs[1].title = QStringLiteral("B2");
    bar()->showTabs(tabs, 0);
    EXPECT_EQ(constructing, 3);
    EXPECT_EQ(bar()->itemWithIdentifier(QStringLiteral("a"))->view, a);
    EXPECT_NE(bar()->itemWithIdentifier(QStringLiteral("b"))->view, b);
    EXPECT_EQ(bar()->itemWithIdentifier(QStringLiteral("b"))->label, QStringLiteral("B2"));
    // Shown in the descriptors' order; a tab no longer described leaves the bar.
    bar()->showTabs({{QStringLiteral("c"), QStringLiteral("C"), {}}, tabs[0]}, 0);
    EXPECT_EQ(bar()->displayedItemIdentifiers(), (QStringList{QStringLiteral("c"), QStringLiteral("a")}));
    EXPECT_EQ(bar()->itemWithIdentifier(QStringLiteral("a"))->view, a);
    EXPECT_EQ(body(), bar()->itemWithIdentifier(QStringLiteral("c"))->view);
}

TEST_F(PaneTest, BoundControlsFollowTheirKeyAndItsEnabledFlag)
{
    auto image = place<VTLContentImageBox>(QRectF(20, 30, 100, 80));
    auto text = place<VTLContentTextBox>(QRectF(200, 30, 100, 80));
    ASSERT_TRUE(editor->show());
    manager->bindModelToInspector(image, project);
    endEventLoopIteration();
    auto* constrain = arrangeField(QStringLiteral("viewElementBinding1_x")) ? shownChild<QCheckBox>(QStringLiteral("arrangeConstrainProportions")) : nullptr;
    auto* opacity = shownChild<VTLInspectorNumberTextField>(QStringLiteral("arrangeOpacity"));
    ASSERT_TRUE(constrain && opacity);
    EXPECT_TRUE(constrain->isEnabled());
    EXPECT_EQ(opacity->text(), QStringLiteral("100%"));

    // The manager's value reaches the control; the control's edit reaches the models.
    image->setValue(kVTLInspectorMetricsOpacityKey, 0.25);
    endEventLoopIteration();
    EXPECT_EQ(opacity->text(), QStringLiteral("25%"));
    constrain->click();
    endEventLoopIteration();
    EXPECT_EQ(image->valueForKey(kVTLInspectorMetricsConstrainProportionsActiveKey).toBool(), constrain->isChecked());
    type(opacity, QStringLiteral("140"));
    EXPECT_EQ(opacity->text(), QStringLiteral("100%"));  // out of range: the violated bound
    EXPECT_DOUBLE_EQ(image->valueForKey(kVTLInspectorMetricsOpacityKey).toDouble(), 1.0);

    // Mixed values show the mixed state; nothing bound disables the controls.
    manager->bindModelToInspector(text, project);
    text->setValue(kVTLInspectorMetricsConstrainProportionsActiveKey, !constrain->isChecked());
    endEventLoopIteration();
    constrain = arrangeField(QStringLiteral("viewElementBinding1_x")) ? shownChild<QCheckBox>(QStringLiteral("arrangeConstrainProportions")) : nullptr;
    ASSERT_TRUE(constrain);
    EXPECT_EQ(constrain->checkState(), Qt::PartiallyChecked);
    manager->unbindAllModelsFromCurrentDocument();
    endEventLoopIteration();
    EXPECT_FALSE(constrain->isEnabled());
}

TEST_F(PaneTest, FoldableGroupsStartAsLastLeftThroughTheBarElseAsTheirOptionsSay)
{
    const QString fold = kVTLInspectorViewElementOptionFoldName;
    const QString expanded = kVTLInspectorViewElementOptionInitiallyExpanded;
    const VTLInspectorViewElementList elements{
        {QStringLiteral("viewElementLink"), {}},                        // "Link", closed
        {QStringLiteral("viewElementParagraph"), {{expanded, true}}},   // "Paragraph Settings", open
        {QStringLiteral("viewElementCheckboxTable"), {{fold, QStringLiteral("IDML")}}},
        {QStringLiteral("viewElementArrange"), {{kVTLInspectorViewElementOptionFoldable, false}}},
    };
    const auto groupsOf = [](QWidget* view) {
        QMap<QString, VTLInspectorFoldableView*> groups;
        for (auto* group : view->findChildren<VTLInspectorFoldableView*>())
            groups.insert(group->name(), group);
        return groups;
    };
    std::unique_ptr<QWidget> first(bar()->constructViewWithViewElements(elements));
    first->show();
    auto groups = groupsOf(first.get());
    ASSERT_EQ(groups.keys(), (QStringList{QStringLiteral("IDML"), QStringLiteral("Link"), QStringLiteral("Paragraph Settings")}));
    EXPECT_FALSE(groups[QStringLiteral("Link")]->isExpanded());
    EXPECT_FALSE(groups[QStringLiteral("Link")]->content()->isVisible());
    EXPECT_TRUE(groups[QStringLiteral("Paragraph Settings")]->content()->isVisible());
    EXPECT_TRUE(first->findChild<QWidget*>(kVTLInspectorViewElementArrange)->isVisible());  // not foldable

    // A click on the title row folds and unfolds; the bar keeps the state by name.
    const int closedHeight = groups[QStringLiteral("Link")]->sizeHint().height();
    QTest::mouseClick(groups[QStringLiteral("Link")]->titleRow(), Qt::LeftButton);
    QTest::mouseClick(groups[QStringLiteral("Paragraph Settings")]->titleRow(), Qt::LeftButton);
    EXPECT_TRUE(groups[QStringLiteral("Link")]->content()->isVisible());
    EXPECT_GT(groups[QStringLiteral("Link")]->sizeHint().height(), closedHeight);
    EXPECT_EQ(bar()->expansionStateDictionary(),
              (QVariantMap{{QStringLiteral("Link"), 1}, {QStringLiteral("Paragraph Settings"), 0}}));

    // Built again (also in another tab): as left, whatever the options say; the project's
    // remembered states answer for names the bar has not seen.
    bar()->setRememberedExpansionStates([](const QString& name) -> std::optional<bool> {
        if (name == QLatin1String("IDML"))
            return true;
        return std::nullopt;
    });
    std::unique_ptr<QWidget> second(bar()->constructViewWithViewElements(elements));
    groups = groupsOf(second.get());
    EXPECT_TRUE(groups[QStringLiteral("Link")]->isExpanded());
    EXPECT_FALSE(groups[QStringLiteral("Paragraph Settings")]->isExpanded());
    EXPECT_TRUE(groups[QStringLiteral("IDML")]->isExpanded());
}
