// Every view element with bound controls, as one table: each control shows its key's value,
// is enabled only while a bound model claims the key, and writes the user's edit into the model.
#include "inspector/VTLInspectorTestSupport.h"

#include "inspector/VTLInspectorCells.h"
#include "inspector/VTLInspectorColorTextField.h"
#include "inspector/VTLInspectorColorWell.h"
#include "inspector/VTLInspectorElementViews.h"
#include "inspector/VTLInspectorNumberTextField.h"
#include "inspector/VTLInspectorViewController.h"
#include "platform/VTLNotificationCenter.h"
#include "ui/VTLColorFormatter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTest>

using namespace VTLInspectorTest;

namespace {

// One control of one view element and the values to try on it. The shown and edited values must
// differ, because the test expects the edit to add exactly one step.
struct ElementRow
{
    QString identifier;
    // Handed to the element's maker. The bindable elements learn their keys and slider limits
    // here; rows with empty options name elements that bring their own keys.
    QVariantMap options;
    QString control;  // object name of the bound control
    QString key;
    QVariant shown;   // a model value the control shows
    QVariant edited;  // a value the user's edit writes
};

// These two keys exist only for this table. The elements that use them take whatever key their
// options name, so no real box has to know them.
const QString kSliderKey = QStringLiteral("elementTableSlider");
const QString kMarginKey = QStringLiteral("elementTableMargin");

// The single source for the test: the model's declared keys, its claimed keys and the loop over
// the controls are all built from these rows, so a new row needs no change elsewhere unless its
// control or value type is new. Only the key column is declared; a key found in the options alone,
// such as the gradient's first colour, stays unclaimed.
QList<ElementRow> elementRows()
{
    const QString b1 = kVTLInspectorViewElementBinding1, b2 = QStringLiteral("viewElementBinding2");
    return {
        {kVTLInspectorViewElementArrange, {}, QStringLiteral("viewElementBinding1_x"), kVTLInspectorMetricsOffsetXKey, 40.0, 150.0},
        {kVTLInspectorViewElementLink, {}, QStringLiteral("linkActiveCheckbox"), kVTLInspectorLinkActiveKey, true, false},
        {kVTLInspectorViewElementLink, {}, QStringLiteral("linkURLTextField"), kVTLInspectorLinkURLKey,
         QStringLiteral("https://a.example/"), QStringLiteral("https://b.example/")},
        {kVTLInspectorViewElementParagraph, {}, QStringLiteral("paragraphAlignment"), kVTLInspectorTextAlignmentKey, quint64(2), quint64(3)},
        {kVTLInspectorViewElementParagraph, {}, QStringLiteral("paragraphLineSpacing"), kVTLInspectorTextLineSpacingKey, 24.0, 30.0},
        {kVTLInspectorViewElementAutoplay, {}, QStringLiteral("autoplayActive"), kVTLInspectorContentSlideShowBoxAutorunEnabledKey, false, true},
        {kVTLInspectorViewElementAutoplay, {}, QStringLiteral("autoplayInterval"), kVTLInspectorContentSlideShowBoxAutorunIntervalKey, 3.0, 7.5},
        {kVTLInspectorViewElementAnimation, {}, QStringLiteral("animationType"), kVTLInspectorContentSubarticleAnimationKey, quint64(1), quint64(0)},
        {kVTLInspectorViewElementGrid, {}, QStringLiteral("gridColumns"), kVTLInspectorDocumentColumnsGridNumColumnsKey, quint64(6), quint64(3)},
        {kVTLInspectorViewElementGrid, {}, QStringLiteral("gridColumnsColor"), kVTLInspectorDocumentColumnsGridColorKey, QColor(Qt::red),
         QColor(Qt::blue)},
        {kVTLInspectorViewElementRessort, {}, QStringLiteral("structureTitle"), kVTLInspectorTitleKey, QStringLiteral("News"),
         QStringLiteral("Sport")},
        {kVTLInspectorViewElementArticle, {}, QStringLiteral("structureAuthor"), kVTLInspectorAuthorKey, QStringLiteral("Ann"),
         QStringLiteral("Bo")},
        {kVTLInspectorViewElementBindableMargins, {{QStringLiteral("viewElementBinding3"), kMarginKey}},
         QStringLiteral("viewElementBinding3_margin"), kMarginKey, 2.0, 4.0},
        {kVTLInspectorViewElementBindableColor, {{b1, kVTLInspectorBoxBackgroundColorKey}}, QStringLiteral("viewElementBinding1_color"),
         kVTLInspectorBoxBackgroundColorKey, QColor(Qt::green), QColor(Qt::yellow)},
        {kVTLInspectorViewElementBindableGradient, {{b1, kVTLInspectorBoxBackgroundColor1Key}, {b2, kVTLInspectorBoxBackgroundColor2Key}},
         QStringLiteral("viewElementBinding2_color"), kVTLInspectorBoxBackgroundColor2Key, QColor(Qt::cyan), QColor(Qt::magenta)},
        {kVTLInspectorViewElementBindableStrokeColor, {{b1, kVTLInspectorBoxStrokeColorKey}, {b2, kVTLInspectorBoxStrokeWidthKey}},
         QStringLiteral("viewElementBinding2_width"), kVTLInspectorBoxStrokeWidthKey, 2.0, 5.0},
        {kVTLInspectorViewElementBindableTextFieldBig, {{b1, kVTLInspectorWidgetYoutubeVideoURLKey}}, QStringLiteral("viewElementBinding1_text"),
         kVTLInspectorWidgetYoutubeVideoURLKey, QStringLiteral("https://v.example/1"), QStringLiteral("https://v.example/2")},
        {kVTLInspectorViewElementOpacity, {}, QStringLiteral("opacityField"), kVTLInspectorMetricsOpacityKey, 0.5, 0.25},
        {kVTLInspectorViewElementBackgroundColor, {}, QStringLiteral("pageBackgroundColor"), kVTLInspectorPageBackgroundColorKey,
         QColor(Qt::white), QColor(Qt::black)},
        {kVTLInspectorViewElementBindableNumberTextFieldWithSlider,
         {{b1, kSliderKey}, {kVTLInspectorViewElementSliderMin1, 0}, {kVTLInspectorViewElementSliderMax1, 100}},
         QStringLiteral("viewElementBinding1_slider"), kSliderKey, 40.0, 60.0},
    };
}

// Derives a key's declared type from the type its sample value holds. That is why the table writes
// quint64(6) and 40.0: a plain int would match no case and be declared as Any.
VTLValueType typeOf(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::Bool: return VTLValueType::Bool;
    case QMetaType::ULongLong: return VTLValueType::UInt;
    case QMetaType::Double: return VTLValueType::Double;
    case QMetaType::QString: return VTLValueType::String;
    case QMetaType::QColor: return VTLValueType::Color;
    default: return VTLValueType::Any;
    }
}

// A model holding every key of the table, claimed with undo.
class TableModel : public VTLModelObject, public VTLInspectorBindableModel
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        // Built once, on first use, from the rows of the table. The class description is shared by
        // every TableModel, so the rows must not vary between calls.
        static const VTLKeyValueClass cls([] {
            VTLKeyValueClassDeclaration declaration{QStringLiteral("VTLInspectorTestTableModel"), &VTLModelObject::staticClass(),
                                                    [] { return std::make_shared<TableModel>(); }, {}, {}};
            // A key may serve several rows but is declared once, with the type of the first row
            // that names it.
            QStringList seen;
            for (const ElementRow& row : elementRows())
                if (!seen.contains(row.key)) {
                    seen << row.key;
                    declaration.keys.push_back(VTLKey(row.key, typeOf(row.shown)).stored().announced());
                }
            return declaration;
        }());
        return cls;
    }
    explicit TableModel(const VTLKeyValueClass& cls = staticClass()) : VTLModelObject(cls) {}
    // Claims every key of the table at once. Binding the model therefore enables the control of
    // whichever row is being tried, and unbinding it takes all the claims away.
    QVariantMap possibleInspectorBindings() const override
    {
        QVariantMap keys;
        for (const ElementRow& row : elementRows())
            keys.insert(row.key, true);
        return keys;
    }
    // The same keys are tracked for undo, which is what lets the tests count an edit as a step.
    QVariantMap inspectorKeysForUndoTracking() const override { return possibleInspectorBindings(); }
};

// What the control shows, in model terms.
QVariant shownBy(QWidget* control)
{
    // The casts go from the inspector's own classes to the plain Qt ones, with QLineEdit last. A
    // field that is also a line edit is thus read as its own kind and not as bare text.
    if (auto* field = qobject_cast<VTLInspectorNumberTextField*>(control)) {
        int used = 0;
        const std::optional<double> shown = field->format().parseLeading(field->text(), &used);
        // The field shows the model value times the format's multiplier, so the number read is
        // divided by it again: with a multiplier of 100, a model value of 0.5 is shown as 50 and
        // comes back as 0.5. Text without a number gives an invalid value.
        return shown ? QVariant(*shown / field->format().multiplier) : QVariant();
    }
    if (auto* box = qobject_cast<QCheckBox*>(control))
        return box->isChecked();
    // A negative index means no segment is selected. It must be caught before the conversion,
    // since -1 as a quint64 would become a huge number.
    if (auto* segments = qobject_cast<VTLInspectorSegmentedControl*>(control))
        return segments->selectedIndex() < 0 ? QVariant() : QVariant::fromValue(quint64(segments->selectedIndex()));
    // The item's data is compared, not its position in the list, because the data is the value the
    // model holds.
    if (auto* popup = qobject_cast<QComboBox*>(control))
        return popup->currentData();
    if (auto* well = qobject_cast<VTLInspectorColorWell*>(control))
        return well->color();
    if (auto* colorField = qobject_cast<VTLInspectorColorTextField*>(control))
        return colorField->color();
    if (auto* slider = qobject_cast<QSlider*>(control))
        return double(slider->value());
    if (auto* line = qobject_cast<QLineEdit*>(control))
        return line->text();
    // An unknown kind of control gives an invalid value, which equals no value in the table, so a
    // row with a new kind fails until it is handled here and in edit().
    return {};
}

// The user's edit of the control to the value.
void edit(QWidget* control, const QVariant& value)
{
    if (auto* field = qobject_cast<VTLInspectorNumberTextField*>(control)) {
        field->setFocus();
        // Everything is selected first so that the typed text replaces the old number instead of
        // being added to it. The value is scaled up by the multiplier, the reverse of shownBy, and
        // Return commits it.
        field->selectAll();
        QTest::keyClicks(field, field->format().text(value.toDouble() * field->format().multiplier));
        QTest::keyClick(field, Qt::Key_Return);
    } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
        // A click toggles, so it is made only when the state differs; otherwise it would move the
        // box away from the wanted value.
        if (box->isChecked() != value.toBool())
            box->click();
    } else if (auto* segments = qobject_cast<VTLInspectorSegmentedControl*>(control)) {
        QTest::mouseClick(segments, Qt::LeftButton, {}, segments->segmentRect(value.toInt()).center().toPoint());
    } else if (auto* popup = qobject_cast<QComboBox*>(control)) {
        const int index = popup->findData(value);
        // Setting the index from code does not send activated, which Qt keeps for the user's own
        // choice, so the signal is sent by hand.
        popup->setCurrentIndex(index);
        emit popup->activated(index);
    } else if (auto* well = qobject_cast<VTLInspectorColorWell*>(control)) {
        // The choice is announced directly by the well, without opening the shared colour panel.
        emit well->colorChosen(value.value<QColor>());
    } else if (auto* colorField = qobject_cast<VTLInspectorColorTextField*>(control)) {
        // Typed as hex text, as a user does.
        colorField->setFocus();
        colorField->selectAll();
        QTest::keyClicks(colorField, VTLColorFormatter::hexStringFromColor(value.value<QColor>()));
        QTest::keyClick(colorField, Qt::Key_Return);
    } else if (auto* slider = qobject_cast<QSlider*>(control)) {
        // The slider holds whole numbers, so a row's edited value for it must be whole: 60.0
        // arrives as 60, while a fraction would be cut off and the comparison would fail.
        slider->setValue(int(value.toDouble()));
    } else if (auto* line = qobject_cast<QLineEdit*>(control)) {
        // setText alone does not report the end of editing, so the signal follows by hand.
        line->setText(value.toString());
        emit line->editingFinished();
    }
}

using ElementTableTest = InspectorFixture;

} // namespace

// One model serves all rows, but each row builds its own element and unbinds the model at the end.
// The next row can therefore start from a control that no model claims.
TEST_F(ElementTableTest, EveryBoundControlFollowsItsKeyAndEnabledFlagAndEditsTheModel)
{
    auto model = std::make_shared<TableModel>();
    for (const ElementRow& row : elementRows()) {
        SCOPED_TRACE((row.identifier + QLatin1Char('/') + row.control).toStdString());
        std::unique_ptr<QWidget> element(VTLInspectorMakeViewElement(row.identifier, row.options, manager));
        ASSERT_TRUE(element);
        element->show();
        auto* control = element->findChild<QWidget*>(row.control);
        ASSERT_TRUE(control);
        EXPECT_FALSE(control->isEnabled());  // nothing claims the key

        // The value is set before the model is bound, so the control can only have it from the
        // binding and not from a later change notice.
        model->setValue(row.key, row.shown);
        manager->bindModelToInspector(model, project);
        endEventLoopIteration();
        EXPECT_TRUE(control->isEnabled());
        EXPECT_EQ(shownBy(control), row.shown);

        // Counted after the binding has settled, so only the edit itself can add to it.
        const int before = int(steps().size());
        edit(control, row.edited);
        endEventLoopIteration();
        EXPECT_EQ(model->value(row.key), row.edited);
        EXPECT_EQ(shownBy(control), row.edited);
        EXPECT_EQ(int(steps().size()), before + 1);

        manager->unbindAllModelsFromCurrentDocument();
        endEventLoopIteration();
        EXPECT_FALSE(control->isEnabled());
    }
}

TEST_F(ElementTableTest, TheGradientSwapTradesTheColoursAndEqualFormatOptionsShareOneFormat)
{
    // This controller is needed for its number formats further down. The fixture's own pane is set
    // on the manager again at the end.
    auto realPane = VTLInspectorViewController::createForManager(manager);
    auto image = place<VTLContentImageBox>(QRectF(20, 30, 100, 80));
    image->setValue(kVTLInspectorBoxBackgroundColor1Key, QColor(Qt::red));
    image->setValue(kVTLInspectorBoxBackgroundColor2Key, QColor(Qt::blue));
    manager->bindModelToInspector(image, project);
    endEventLoopIteration();
    std::unique_ptr<QWidget> gradient(VTLInspectorMakeViewElement(
        kVTLInspectorViewElementBindableGradient,
        {{kVTLInspectorViewElementBinding1, kVTLInspectorBoxBackgroundColor1Key},
         {QStringLiteral("viewElementBinding2"), kVTLInspectorBoxBackgroundColor2Key}},
        manager));
    const int before = int(steps().size());
    gradient->findChild<QPushButton*>(QStringLiteral("gradientSwap"))->click();
    endEventLoopIteration();
    EXPECT_EQ(image->valueForKey(kVTLInspectorBoxBackgroundColor1Key).value<QColor>(), QColor(Qt::blue));
    EXPECT_EQ(image->valueForKey(kVTLInspectorBoxBackgroundColor2Key).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(gradient->findChild<VTLInspectorColorWell*>(QStringLiteral("viewElementBinding1_color"))->color(), QColor(Qt::blue));
    // Both edits of the click end in one step: one Undo brings both colours back.
    EXPECT_EQ(int(steps().size()), before + 1);

    // Equal options share one format; a requested bound is never dropped for a cached format.
    const QVariantMap px{{kVTLInspectorViewElementOptionNumberFormatterSuffix, QStringLiteral(" px")}};
    // Differs from the first options by the minimum alone, so a lookup that compared only the
    // suffix would hand back the unbounded format.
    QVariantMap pxFromZero = px;
    pxFromZero.insert(kVTLInspectorViewElementOptionNumberFormatterMin, 0);
    const auto first = realPane->numberFormatWithOptions(px);
    EXPECT_EQ(realPane->numberFormatWithOptions(px), first);
    const auto bounded = realPane->numberFormatWithOptions(pxFromZero);
    EXPECT_NE(bounded, first);
    // Zero is a real bound and must not be mistaken for no minimum, which would be an empty
    // optional.
    EXPECT_EQ(bounded->minimum, std::optional<double>(0));
    // Puts the fixture's pane back. A fatal assertion added above would return early and skip this
    // line.
    manager->setPaneController(pane);
}

TEST_F(ElementTableTest, TextIsCommittedTrimmedAndASliderDragIsOneStep)
{
    auto model = std::make_shared<TableModel>();
    model->setValue(kVTLInspectorTitleKey, QStringLiteral("News"));
    model->setValue(kVTLInspectorAuthorKey, QStringLiteral("Ann"));
    model->setValue(kSliderKey, 10.0);
    manager->bindModelToInspector(model, project);
    endEventLoopIteration();
    std::unique_ptr<QWidget> structure(VTLInspectorMakeViewElement(kVTLInspectorViewElementRessort, {}, manager));
    auto* title = structure->findChild<QLineEdit*>(QStringLiteral("structureTitle"));
    auto* author = structure->findChild<QLineEdit*>(QStringLiteral("structureAuthor"));
    // The rows run in order and build on each other. The first trims to the stored "News", so
    // nothing is written and the typed spaces stay. The second keeps the double space inside the
    // title. The third is blank and falls back to the title the second one stored.
    const struct
    {
        QLineEdit* field;
        QString typed, shownAfter, modelAfter;
        int steps;
    } edits[] = {
        {title, QStringLiteral("  News "), QStringLiteral("  News "), QStringLiteral("News"), 0},       // spaces only
        {title, QStringLiteral(" Sport  Desk "), QStringLiteral("Sport  Desk"), QStringLiteral("Sport  Desk"), 1},
        {title, QStringLiteral("   "), QStringLiteral("Sport  Desk"), QStringLiteral("Sport  Desk"), 0},  // never empty
        {author, QString(), QString(), QString(), 1},                                                       // may be empty
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.typed.toStdString());
        const int before = int(steps().size());
        edit.field->setText(edit.typed);
        emit edit.field->editingFinished();
        endEventLoopIteration();
        EXPECT_EQ(edit.field->text(), edit.shownAfter);
        EXPECT_EQ(model->value(edit.field == title ? kVTLInspectorTitleKey : kVTLInspectorAuthorKey).toString(), edit.modelAfter);
        EXPECT_EQ(int(steps().size()), before + edit.steps);
    }

    // A drag of the slider's knob: one announced begin and end, one step for all its values.
    std::unique_ptr<QWidget> sliderElement(VTLInspectorMakeViewElement(
        kVTLInspectorViewElementBindableNumberTextFieldWithSlider,
        {{kVTLInspectorViewElementBinding1, kSliderKey}, {kVTLInspectorViewElementSliderMin1, 0}, {kVTLInspectorViewElementSliderMax1, 100}},
        manager));
    // The slider needs a real width, because the drag below travels 60 pixels to the right.
    sliderElement->resize(270, 40);
    sliderElement->show();
    auto* slider = sliderElement->findChild<QSlider*>();
    ASSERT_TRUE(slider);
    int begins = 0, ends = 0;
    VTLNotificationCenter& center = VTLNotificationCenter::defaultCenter();
    const VTLObserverToken beginToken = center.addObserver(VTLInspectorContinousBoundSliderWillBeginDraggingNotification, nullptr,
                                                           [&](const VTLNotification&) { ++begins; });
    const VTLObserverToken endToken = center.addObserver(VTLInspectorContinousBoundSliderDidFinishDraggingNotification, nullptr,
                                                         [&](const VTLNotification&) { ++ends; });
    const int before = int(steps().size());
    const double startValue = model->value(kSliderKey).toDouble();
    // QSlider's own way of filling this option is protected, so the fields that place the handle
    // are set here. The press must land on the knob itself to start a drag.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = Qt::Horizontal;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = option.sliderValue = slider->value();
    const QPoint knob = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
    // Through the window, as the user's events come (spontaneous, with the button held).
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sliderElement.get()));
    QWindow* window = sliderElement->windowHandle();
    // The events go to the window, so the knob's position is converted from the slider's
    // coordinates to those of the top-level element.
    const QPoint start = slider->mapTo(sliderElement.get(), knob);
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    // Six moves, from 10 to 60 pixels, each in its own turn of the event loop. Without grouping by
    // the drag, the changes could end up as several steps instead of one.
    for (int dx = 10; dx <= 60; dx += 10) {
        QTest::mouseMove(window, start + QPoint(dx, 0));
        endEventLoopIteration();  // a drag spans many turns
    }
    QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(60, 0));
    endEventLoopIteration();
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    // Only the direction is checked, since the value reached for a given distance depends on the
    // style's handle and groove sizes.
    EXPECT_GT(model->value(kSliderKey).toDouble(), startValue);
    EXPECT_EQ(int(steps().size()), before + 1);
}

TEST_F(ElementTableTest, EachProjectsCheckboxTableEditsItsOwnSelectionAndRowsFollowTheKeysTheyDependOn)
{
    Editor& other = newEditor();
    const VTLInspectorManager::Ptr otherManager = VTLInspectorMakeManagerForDocument(other.project);
    auto mine = place<VTLContentTextBox>(QRectF(20, 30, 100, 80));
    // Undo registration is off only while the second box is made and added, so its creation is no
    // step. The two calls must stay paired, or later edits would go unrecorded.
    VTLChangeStream::disableUndoRegistrationGlobally();
    auto theirs = VTLModelObject::create<VTLContentTextBox>();
    theirs->setValue(kVTLInspectorMetricsFrameKey, QRectF(20, 30, 100, 80));
    other.manager->appendChild(theirs);
    VTLChangeStream::enableUndoRegistrationGlobally();
    // Both boxes start with the info box active, so the dependent second row starts enabled in
    // both tables and the first click switches the key off.
    for (const auto& box : {mine, theirs})
        box->setValue(kVTLInspectorTextBoxInfoBoxActiveKey, true);
    manager->bindModelToInspector(mine, project);
    otherManager->bindModelToInspector(theirs, other.project);
    endEventLoopIteration();

    // Two rows: the first is free, the second lists under rowEnabled the key it depends on, which
    // is the first row's own key.
    const QVariantMap rows{
        {kVTLInspectorViewElementOptionCheckboxTableData,
         QVariantList{QVariantMap{{QStringLiteral("columnAttributeName"), QStringLiteral("Active")},
                                  {QStringLiteral("columnBinding"), kVTLInspectorTextBoxInfoBoxActiveKey}},
                      QVariantMap{{QStringLiteral("columnAttributeName"), QStringLiteral("Show In Editor")},
                                  {QStringLiteral("columnBinding"), kVTLInspectorTextBoxInfoBoxShowInEditorKey},
                                  {QStringLiteral("rowEnabled"), QStringList{kVTLInspectorTextBoxInfoBoxActiveKey}}}}}};
    // Both tables get the same rows and keys and differ only in their manager, so a click reaching
    // the wrong box could only come from mixing up the managers.
    std::unique_ptr<QWidget> myTable(VTLInspectorMakeViewElement(kVTLInspectorViewElementCheckboxTable, rows, manager));
    std::unique_ptr<QWidget> theirTable(VTLInspectorMakeViewElement(kVTLInspectorViewElementCheckboxTable, rows, otherManager));
    const auto row = [](const std::unique_ptr<QWidget>& table, int index) {
        return table->findChild<QCheckBox*>(QStringLiteral("checkboxRow%1").arg(index));
    };
    EXPECT_TRUE(row(theirTable, 1)->isEnabled());

    // The other project's table, built while this project's table exists, edits the other box.
    row(theirTable, 0)->click();
    endEventLoopIteration();
    EXPECT_FALSE(theirs->value(kVTLInspectorTextBoxInfoBoxActiveKey).toBool());
    EXPECT_TRUE(mine->value(kVTLInspectorTextBoxInfoBoxActiveKey).toBool());
    // The dependent row is off at once; this project's rows are untouched.
    EXPECT_FALSE(row(theirTable, 1)->isEnabled());
    EXPECT_TRUE(row(myTable, 1)->isEnabled());
    // The second click sets the key back to true, showing that the dependent row is also enabled
    // again and not just switched off.
    row(theirTable, 0)->click();
    endEventLoopIteration();
    EXPECT_TRUE(row(theirTable, 1)->isEnabled());
}
