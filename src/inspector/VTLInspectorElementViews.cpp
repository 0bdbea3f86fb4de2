/*
 * Builds inspector elements from an identifier and options, and ties their controls to the
 * manager's keys. A factory table makes the widgets; the element's own bindings are then merged
 * with those from the options, and a walk over the subviews matches object names to entries and
 * gives each match a ControlBinding. From then on a change of the key redraws the control, and a
 * user's edit goes to the manager and is read back. Popup elements bind themselves instead and
 * swap a sub element, made through the same entry point, whenever their menu value changes.
 */
#include "inspector/VTLInspectorElementViews.h"

#include "foundation/VTLBindings.h"
#include "foundation/VTLLog.h"
#include "inspector/VTLInspectorCells.h"
#include "inspector/VTLInspectorColorTextField.h"
#include "inspector/VTLInspectorColorWell.h"
#include "inspector/VTLInspectorElementBuilders.h"
#include "inspector/VTLInspectorManager.h"
#include "inspector/VTLInspectorNumberTextField.h"
#include "inspector/VTLInspectorTagsPopupButton.h"
#include "inspector/VTLInspectorViewController.h"
#include "model/VTLInspectorKeys.h"
#include "platform/VTLMultipleValuesMarker.h"
#include "platform/VTLNotificationCenter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QQueue>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <functional>

namespace {

// The digits after these prefixes tie entries together: viewElementBinding2 takes its placeholder
// from viewElementPlaceholderText2 and its number format from viewElementOptionNumberFormatter2.
const QString kElementBindingPrefix = QStringLiteral("viewElementBinding");
const QString kElementPlaceholderPrefix = QStringLiteral("viewElementPlaceholderText");
const QString kElementFormatterPrefix = QStringLiteral("viewElementOptionNumberFormatter");
const char* const kElementOwnBindingsProperty = kVTLInspectorElementOwnBindingsProperty;

// One bound control: shows the key's value and enabled flag and writes the user's edits.
const char* const kSliderScaleProperty = "vtlSliderScale";

// Slider positions per model unit: a QSlider counts in whole positions, so a range like 0.5–2.0
// is spread over at least a hundred of them (1 % steps there) instead of rounding to its ends.
double sliderScale(const QSlider* slider)
{
    // A slider that setSliderRange() has not touched has no scale property, so it counts one
    // position per model unit.
    bool ok = false;
    const double scale = slider->property(kSliderScaleProperty).toDouble(&ok);
    return ok && scale > 0 ? scale : 1;
}

// Turns a model value into a slider position: at scale 100, 0.75 becomes 75. The clamp comes
// before the rounding so that the result fits an int, and a value that is not finite goes to the
// lower end.
int sliderPosition(const QSlider* slider, double value)
{
    const double position = value * sliderScale(slider);
    if (!std::isfinite(position))
        return slider->minimum();
    return int(std::lround(std::clamp(position, double(slider->minimum()), double(slider->maximum()))));
}

// Picks the smallest power of ten that gives a fine enough range. For 0.5 to 2.0 the span is 1.5,
// so the scale grows from 1 to 10 (15 positions) and on to 100 (150 positions), and the slider
// runs from 50 to 200. A range between whole numbers at least 1 apart, such as 0 to 360, keeps
// scale 1.
void setSliderRange(QSlider* slider, const QVariant& minimumOption, const QVariant& maximumOption)
{
    bool minimumOk = false, maximumOk = false;
    double minimum = minimumOption.toDouble(&minimumOk);
    double maximum = maximumOption.toDouble(&maximumOk);
    // A bound that is missing or not a number keeps the slider's present one, divided by the old
    // scale because the rest of the method works in model units.
    if (!minimumOk || !std::isfinite(minimum))
        minimum = slider->minimum() / sliderScale(slider);
    if (!maximumOk || !std::isfinite(maximum))
        maximum = slider->maximum() / sliderScale(slider);
    constexpr double kLimit = 1e9;  // within a slider's int positions
    minimum = std::clamp(minimum, -kLimit, kLimit);
    // Reversed bounds collapse to the minimum, so the span is never negative.
    maximum = std::clamp(std::max(minimum, maximum), -kLimit, kLimit);
    double scale = 1;
    const bool whole = minimum == std::floor(minimum) && maximum == std::floor(maximum);
    // The limit of 1e6 ends the loop when both bounds are equal, where no scale could reach 100
    // positions. The tests with the extra factor 10 look one step ahead, so the scaled bounds stay
    // within kLimit.
    while ((!whole || maximum - minimum < 1) && (maximum - minimum) * scale < 100 && scale < 1e6
           && std::fabs(maximum) * scale * 10 < kLimit && std::fabs(minimum) * scale * 10 < kLimit)
        scale *= 10;
    // The scale is stored before the range because setRange() can move the slider and emit
    // valueChanged, and a connected handler divides by this property.
    slider->setProperty(kSliderScaleProperty, scale);
    slider->setRange(int(std::lround(minimum * scale)), int(std::lround(maximum * scale)));
}

// Ties one control to one key of the manager. It is a child of the control and goes away with it,
// so nobody has to keep or delete it. The manager is held weakly: once it is gone, showing and
// drag notices do nothing.
class ControlBinding : public QObject
{
public:
    ControlBinding(QWidget* control, const std::shared_ptr<VTLInspectorManager>& manager, const QString& key,
                   const QString& placeholder)
        : QObject(control), m_control(control), m_manager(manager), m_key(key), m_placeholder(placeholder)
    {
        // The observation callbacks go through a guarded pointer, so a change that arrives after
        // the control was deleted is dropped.
        const auto weakSelf = QPointer<ControlBinding>(this);
        m_valueObservation = manager->observe(key, [weakSelf](const VTLKeyValueChange&) {
            if (weakSelf)
                weakSelf->showValue();
        });
        m_enabledObservation = manager->observe(key + kVTLInspectorEnabledKeySuffix, [weakSelf](const VTLKeyValueChange&) {
            if (weakSelf)
                weakSelf->showEnabled();
        });
        // The control's "value" binding, as the binding helpers read it: the manager's key.
        VTLBindingInfo info;
        info.observedObject = manager;
        info.observedKeyPath = key;
        VTLBindingsSetInfo(control, QStringLiteral("value"), info);
        // Read once, here: the property has to be on the control before it is bound, and later
        // changes to it have no effect.
        m_enabledBy = control->property(kVTLInspectorEnabledByProperty).toStringList();
        for (const QString& key : m_enabledBy)
            m_enabledByObservations.push_back(manager->observe(key, [weakSelf](const VTLKeyValueChange&) {
                if (weakSelf)
                    weakSelf->showEnabled();
            }));
        // The edits can be connected before the first value is shown because m_showing keeps that
        // first display from being written back.
        connectEdits();
        showValue();
        showEnabled();
    }

private:
    void write(const QVariant& value)
    {
        // Showing a value can make the control report a change of its own. A slider at scale 100
        // shows 0.333 at position 33 and emits valueChanged; without this guard, merely displaying
        // the key would overwrite it with 0.33.
        if (m_showing)
            return;
        // Through the control's "value" binding to the manager's key, as the binding helpers push a
        // value back (a value transformer on the binding applied in reverse).
        VTLBindingsPropagateValue(static_cast<const QObject*>(m_control.data()), value, QStringLiteral("value"));
        // The manager may refuse or adjust the value: show what it holds now.
        showValue();
    }

    // Text is committed trimmed; white space alone changes nothing. A field marked non-empty
    // ("vtlNonEmpty") brings its shown text back instead of committing nothing.
    void finishTextEdit(QLineEdit* line)
    {
        const QString trimmed = line->text().trimmed();
        if (trimmed.isEmpty() && line->property(kVTLInspectorNonEmptyTextFieldProperty).toBool()) {
            line->setText(m_shownText);
            return;
        }
        // Leaving an untouched field must not write. With mixed values the shown text is empty, so
        // tabbing through such a field leaves the different values alone.
        if (trimmed == m_shownText)
            return;  // the text stays as typed
        write(trimmed);
    }

    // Posted with the control as sender; the user info names the key and the manager, so a
    // listener can tell which value is being dragged. With the manager gone nothing is posted, not
    // even the end of a drag that was announced.
    void announceDrag(bool begins)
    {
        const std::shared_ptr<VTLInspectorManager> manager = m_manager.lock();
        if (!manager)
            return;
        VTLNotificationCenter::defaultCenter().post(
            begins ? VTLInspectorContinousBoundSliderWillBeginDraggingNotification : VTLInspectorContinousBoundSliderDidFinishDraggingNotification,
            m_control.data(),
            {{VTLInspectorContinousBoundSliderNotificationUserInfoKeyPathKey, m_key},
             {VTLInspectorContinousBoundSliderNotificationUserInfoObjectKey, VTLVariantFromObject(manager)}});
    }

    // Picks the signal by the control's class. The plain QLineEdit is tested last, so that a more
    // specific field is taken by its own branch first; showValue() tests the classes in the same
    // order, and a new kind of control needs a branch in both.
    void connectEdits()
    {
        if (auto* field = qobject_cast<VTLInspectorNumberTextField*>(m_control)) {
            connect(field, &VTLInspectorNumberTextField::valueCommitted, this, [this](double value) { write(value); });
        } else if (auto* box = qobject_cast<QCheckBox*>(m_control)) {
            connect(box, &QCheckBox::clicked, this, [this, box] {
                // A click takes a partially checked box to checked, so a mixed selection is first
                // switched on. Dropping the third state here keeps later clicks to on and off.
                box->setTristate(false);
                write(box->isChecked());
            });
        } else if (auto* popup = qobject_cast<QComboBox*>(m_control)) {
            // activated comes only from the user, not from setCurrentIndex(), and also when the
            // current item is picked again, so picking it writes its value once more.
            connect(popup, QOverload<int>::of(&QComboBox::activated), this,
                    [this, popup](int index) { write(popup->itemData(index)); });
        } else if (auto* slider = qobject_cast<QSlider*>(m_control)) {
            // valueChanged covers the keyboard, the wheel and each step of a drag, so the key
            // follows live. The position is divided back into model units: 75 at scale 100 writes
            // 0.75.
            connect(slider, &QSlider::valueChanged, this, [this, slider](int value) { write(double(value) / sliderScale(slider)); });
            // A drag is one live update of the key: announced at the press and at the release.
            connect(slider, &QSlider::sliderPressed, this, [this] { announceDrag(true); });
            connect(slider, &QSlider::sliderReleased, this, [this] { announceDrag(false); });
        } else if (auto* segments = qobject_cast<VTLInspectorSegmentedControl*>(m_control)) {
            // The selected index is the value ("not found" when the click left none selected).
            connect(segments, &VTLInspectorSegmentedControl::segmentClicked, this, [this](int, int index) {
                write(index == VTLInspectorSegmentedControl::kNotFound ? QVariant(std::numeric_limits<qint64>::max())
                                                                       : QVariant::fromValue(quint64(index)));
            });
        } else if (auto* well = qobject_cast<VTLInspectorColorWell*>(m_control)) {
            connect(well, &VTLInspectorColorWell::colorChosen, this, [this](const QColor& color) { write(color); });
        } else if (auto* colorField = qobject_cast<VTLInspectorColorTextField*>(m_control)) {
            connect(colorField, &VTLInspectorColorTextField::colorChosen, this, [this](const QColor& color) { write(color); });
        } else if (auto* line = qobject_cast<QLineEdit*>(m_control)) {
            connect(line, &QLineEdit::editingFinished, this, [this, line] { finishTextEdit(line); });
        }
    }

    // Reads the key afresh instead of taking the value from the change notice, so the same method
    // serves the first display, outside changes and the reading back after an edit.
    void showValue()
    {
        const std::shared_ptr<VTLInspectorManager> manager = m_manager.lock();
        if (!manager || !m_control)
            return;
        const QVariant value = manager->value(m_key);
        const bool mixed = VTLIsMultipleValuesMarker(value);
        // Every path from here must reach the reset at the end. A return in between would leave
        // m_showing set, and write() would then ignore all of the user's edits.
        m_showing = true;
        if (auto* field = qobject_cast<VTLInspectorNumberTextField*>(m_control)) {
            bool ok = false;
            const double number = value.toDouble(&ok);
            field->setPlaceholderText(mixed ? QStringLiteral("Multiple") : m_placeholder);
            // An invalid, non-numeric, infinite or mixed value empties the field, so that the
            // placeholder shows instead of a misleading 0.
            field->showModelValue(!mixed && value.isValid() && ok && std::isfinite(number) ? std::optional<double>(number)
                                                                                          : std::nullopt);
        } else if (auto* box = qobject_cast<QCheckBox*>(m_control)) {
            // With one common value the third state is switched off again, otherwise the user
            // could click the box into the partial state, which stands for mixed values.
            box->setTristate(mixed);
            box->setCheckState(mixed ? Qt::PartiallyChecked : value.toBool() ? Qt::Checked : Qt::Unchecked);
        } else if (auto* popup = qobject_cast<QComboBox*>(m_control)) {
            quint64 tag = 0;
            const bool known = manager->typesafeNSUIntegerForKey(m_key, &tag);
            // No usable number and a number without a menu item both end at index -1, which shows
            // no item as chosen.
            popup->setCurrentIndex(known ? popup->findData(QVariant::fromValue(tag)) : -1);
        } else if (auto* slider = qobject_cast<QSlider*>(m_control)) {
            // A value without a number reads as 0 here and is then clamped into the slider's
            // range.
            slider->setValue(sliderPosition(slider, value.toDouble()));
        } else if (auto* segments = qobject_cast<VTLInspectorSegmentedControl*>(m_control)) {
            quint64 tag = 0;
            const bool known = manager->typesafeNSUIntegerForKey(m_key, &tag);
            // Each segment is set, not just the matching one, so the previous choice is cleared;
            // without a known value none stays selected.
            for (int segment = 0; segment < segments->segmentCount(); ++segment)
                segments->setSelected(segment, known && quint64(segment) == tag);
        } else if (auto* well = qobject_cast<VTLInspectorColorWell*>(m_control)) {
            well->setColor(!mixed && value.canConvert<QColor>() ? value.value<QColor>() : QColor());
        } else if (auto* colorField = qobject_cast<VTLInspectorColorTextField*>(m_control)) {
            colorField->setPlaceholderText(mixed ? QStringLiteral("Multiple") : m_placeholder);
            colorField->setColor(!mixed && value.canConvert<QColor>() ? value.value<QColor>() : QColor());
        } else if (auto* line = qobject_cast<QLineEdit*>(m_control)) {
            line->setPlaceholderText(mixed ? QStringLiteral("Multiple") : m_placeholder);
            // Remembered so that finishTextEdit() can tell an edit from a mere loss of focus, and
            // can restore the text of a field that must not be empty.
            m_shownText = mixed ? QString() : value.toString();
            line->setText(m_shownText);
        }
        m_showing = false;
    }

    // The control is enabled only if the keys it depends on are on and the manager allows its own
    // key.
    void showEnabled()
    {
        const std::shared_ptr<VTLInspectorManager> manager = m_manager.lock();
        if (!manager || !m_control)
            return;
        // A checkbox row is enabled only while every key it depends on is on.
        bool enabled = true;
        // On means a value of type bool that is true. A missing value or the number 1 counts as
        // off, and an empty list puts no condition on the control.
        for (const QString& key : m_enabledBy)
            if (manager->value(key).userType() != QMetaType::Bool || !manager->value(key).toBool()) {
                enabled = false;
                break;
            }
        m_control->setEnabled(enabled && manager->isEnabledForKey(m_key));
    }

    QPointer<QWidget> m_control;
    // Weak, so that a control left on screen does not keep the manager alive.
    std::weak_ptr<VTLInspectorManager> m_manager;
    QString m_key, m_placeholder;
    QString m_shownText;  // a text field's text as the key gave it
    QStringList m_enabledBy;
    std::vector<VTLKeyValueObservation> m_enabledByObservations;
    VTLKeyValueObservation m_valueObservation, m_enabledObservation;
    // Set while showValue() changes the control; write() does nothing meanwhile.
    bool m_showing = false;
};

// Lists the descendants level by level, without the root itself, so an element's own object name
// is never matched against the bindings. The list is complete before the caller binds anything.
QList<QWidget*> breadthFirstSubviews(QWidget* root)
{
    QList<QWidget*> result;
    QQueue<QWidget*> queue;
    queue.enqueue(root);
    while (!queue.isEmpty()) {
        QWidget* view = queue.dequeue();
        for (QWidget* child : view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            result << child;
            queue.enqueue(child);
        }
    }
    return result;
}

// ---- The elements

VTLInspectorNumberTextField* numberField(const QString& name, QWidget* parent)
{
    return VTLInspectorMakeNumberField(name, parent);
}

QLabel* caption(const QString& text, QWidget* parent)
{
    return VTLInspectorMakeCaption(text, parent);
}

// Position, size, proportions, opacity and stacking order of the selected boxes.
QWidget* makeArrangeElement(const std::shared_ptr<VTLInspectorManager>& manager)
{
    auto* view = new QWidget;
    auto* grid = new QGridLayout(view);
    grid->setContentsMargins(12, 8, 12, 8);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    grid->addWidget(new QLabel(QStringLiteral("Position"), view), 0, 0, 1, 2);
    // Binding uses the part before the underscore: viewElementBinding1_x follows the entry
    // viewElementBinding1. The rest only makes the object name easier to tell apart.
    grid->addWidget(numberField(QStringLiteral("viewElementBinding1_x"), view), 1, 0);
    grid->addWidget(numberField(QStringLiteral("viewElementBinding2_y"), view), 1, 1);
    grid->addWidget(caption(QStringLiteral("X"), view), 2, 0, Qt::AlignHCenter);
    grid->addWidget(caption(QStringLiteral("Y"), view), 2, 1, Qt::AlignHCenter);
    grid->addWidget(new QLabel(QStringLiteral("Size"), view), 3, 0, 1, 2);
    grid->addWidget(numberField(QStringLiteral("viewElementBinding3_width"), view), 4, 0);
    grid->addWidget(numberField(QStringLiteral("viewElementBinding4_height"), view), 4, 1);
    grid->addWidget(caption(QStringLiteral("Width"), view), 5, 0, Qt::AlignHCenter);
    grid->addWidget(caption(QStringLiteral("Height"), view), 5, 1, Qt::AlignHCenter);
    auto* constrain = new QCheckBox(QStringLiteral("Constrain proportions"), view);
    constrain->setObjectName(QStringLiteral("arrangeConstrainProportions"));
    grid->addWidget(constrain, 6, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Opacity"), view), 7, 0);
    grid->addWidget(numberField(QStringLiteral("arrangeOpacity"), view), 7, 1);
    // The stacking buttons act on the page editor of the window whose pane shows them.
    const std::weak_ptr<VTLInspectorManager> weakManager = manager;
    struct ZOrderButton
    {
        const char* name;
        const char* title;
        int action, row, column;
    };
    // The third entry is the number passed to doZIndexAction(). It does not follow the order of
    // the buttons, so rearranging them must not renumber it.
    const ZOrderButton zOrder[] = {{"Front", "Bring to Front", 0, 0, 0}, {"Forward", "Bring Forward", 2, 0, 1},
                                   {"Back", "Send to Back", 1, 1, 0}, {"Backward", "Send Backward", 3, 1, 1}};
    auto* stacking = new QGridLayout;
    stacking->setSpacing(4);
    for (const ZOrderButton& entry : zOrder) {
        auto* button = new VTLInspectorButton(QString::fromLatin1(entry.title), view);
        // The part before the underscore, arrangeZOrder, has no entry among the bindings, so the
        // binding pass leaves these buttons alone.
        button->setObjectName(QStringLiteral("arrangeZOrder_%1").arg(QLatin1String(entry.name)));
        // Two share the pane's width, whatever the style's minimum button width.
        button->setMinimumWidth(0);
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The action is copied into the handler because zOrder is a local array, gone by the time
        // of a click. The pane is looked up at the click; if the manager or a matching pane is
        // missing, the click does nothing.
        QObject::connect(button, &QPushButton::clicked, button, [weakManager, action = entry.action] {
            if (const std::shared_ptr<VTLInspectorManager> owner = weakManager.lock())
                if (auto pane = std::dynamic_pointer_cast<VTLInspectorViewController>(owner->paneController()))
                    pane->doZIndexAction(action);
        });
        stacking->addWidget(button, entry.row, entry.column);
    }
    grid->addLayout(stacking, 8, 0, 1, 2);
    // The element's tag, chosen from the shared tags manager's menu.
    grid->addWidget(new QLabel(QStringLiteral("Tag"), view), 9, 0);
    auto* tags = new VTLInspectorTagsPopupButton(manager, view);
    tags->setObjectName(QStringLiteral("tagPopupButton"));
    grid->addWidget(tags, 9, 1);
    // Whole points within reach of a page; a typed number beyond becomes the bound.
    const QVariantMap pixels{{kVTLInspectorViewElementOptionNumberFormatterDecimalDigits, 0},
                             {kVTLInspectorViewElementOptionNumberFormatterMin, -100000},
                             {kVTLInspectorViewElementOptionNumberFormatterMax, 100000}};
    // Sizes share the format of the positions, except that they cannot go below 1.
    QVariantMap sizes = pixels;
    sizes.insert(kVTLInspectorViewElementOptionNumberFormatterMin, 1);
    // Numbered fields find their format under the same number, while arrangeOpacity finds its own
    // under its name plus "Format". VTLInspectorMakeViewElement() reads this property after the
    // factory returns and lets the options override entries with the same key.
    view->setProperty(kElementOwnBindingsProperty,
                      QVariantMap{
                          {kVTLInspectorViewElementBinding1, kVTLInspectorMetricsOffsetXKey},
                          {QStringLiteral("viewElementBinding2"), kVTLInspectorMetricsOffsetYKey},
                          {QStringLiteral("viewElementBinding3"), kVTLInspectorMetricsSizeWidthKey},
                          {QStringLiteral("viewElementBinding4"), kVTLInspectorMetricsSizeHeightKey},
                          {QStringLiteral("arrangeConstrainProportions"), kVTLInspectorMetricsConstrainProportionsActiveKey},
                          {QStringLiteral("arrangeOpacity"), kVTLInspectorMetricsOpacityKey},
                          {kElementFormatterPrefix + QLatin1Char('1'), pixels},
                          {kElementFormatterPrefix + QLatin1Char('2'), pixels},
                          {kElementFormatterPrefix + QLatin1Char('3'), sizes},
                          {kElementFormatterPrefix + QLatin1Char('4'), sizes},
                          {QStringLiteral("arrangeOpacityFormat"),
                           QVariantMap{{kVTLInspectorViewElementOptionNumberFormatterStyle, 3},
                                       {kVTLInspectorViewElementOptionNumberFormatterMin, 0},
                                       {kVTLInspectorViewElementOptionNumberFormatterMax, 1}}},
                      });
    return view;
}

// The image box's mask and fullscreen editing, started on the window's page editor.
QWidget* makeMaskEditElement(const std::shared_ptr<VTLInspectorManager>& manager)
{
    auto* view = new QWidget;
    auto* row = new QHBoxLayout(view);
    row->setContentsMargins(12, 4, 12, 4);
    const std::weak_ptr<VTLInspectorManager> weakManager = manager;
    // false comes first, which puts Edit Mask before Edit Fullscreen in the row.
    for (const bool fullscreen : {false, true}) {
        auto* button = new VTLInspectorButton(fullscreen ? QStringLiteral("Edit Fullscreen") : QStringLiteral("Edit Mask"), view);
        button->setObjectName(fullscreen ? QStringLiteral("maskEditFullscreen") : QStringLiteral("maskEditMask"));
        button->setMinimumWidth(0);
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        QObject::connect(button, &QPushButton::clicked, button, [weakManager, fullscreen] {
            if (const std::shared_ptr<VTLInspectorManager> owner = weakManager.lock())
                if (auto pane = std::dynamic_pointer_cast<VTLInspectorViewController>(owner->paneController()))
                    pane->doImageMaskEditing(fullscreen);
        });
        row->addWidget(button);
    }
    return view;
}

QWidget* makeSeparatorElement()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Without a slider the field follows binding 1. With one, slider and field are bound separately,
// so the options must give a key for both 1 and 2; a control whose entry is missing stays unbound.
QWidget* makeNumberElement(bool withSlider)
{
    auto* view = new QWidget;
    auto* row = new QHBoxLayout(view);
    row->setContentsMargins(12, 4, 12, 4);
    // The icon the options name ("viewElementIconName") stands before the controls.
    auto* icon = new QLabel(view);
    icon->setObjectName(QStringLiteral("viewElementIconName"));
    // A hidden widget takes no room in the layout, so an element without an icon starts at the
    // inset.
    icon->hide();
    row->addWidget(icon);
    if (withSlider) {
        // The slider is binding 1 (its range from the slider options), the field binding 2.
        auto* slider = new QSlider(Qt::Horizontal, view);
        slider->setObjectName(kVTLInspectorViewElementBinding1 + QStringLiteral("_slider"));
        row->addWidget(slider, 1);
        row->addWidget(numberField(QStringLiteral("viewElementBinding2_field"), view));
    } else {
        row->addWidget(numberField(kVTLInspectorViewElementBinding1, view));
    }
    return view;
}

// Rows of (title, key) checkboxes.
QWidget* makeCheckboxTableElement(const QVariantMap& options)
{
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(12, 4, 12, 4);
    QVariantMap own;
    int row = 0;
    for (const QVariant& entry : options.value(kVTLInspectorViewElementOptionCheckboxTableData).toList()) {
        const QVariantMap rowOptions = entry.toMap();
        const QString key = rowOptions.value(QStringLiteral("columnBinding")).toString();
        // A row without a key is left out and uses up no number, so the names stay consecutive and
        // match the entries in the map below.
        if (key.isEmpty())
            continue;
        // Row titles are plain text ("Bold & Italic"), not mnemonics.
        QString title = rowOptions.value(QStringLiteral("columnAttributeName")).toString();
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        auto* box = new QCheckBox(title, view);
        const QString name = QStringLiteral("checkboxRow%1").arg(row++);
        box->setObjectName(name);
        // This has to happen before the element is bound, because ControlBinding reads the list in
        // its constructor and watches those keys from then on.
        box->setProperty(kVTLInspectorEnabledByProperty, rowOptions.value(QStringLiteral("rowEnabled")).toStringList());
        own.insert(name, key);
        column->addWidget(box);
    }
    view->setProperty(kElementOwnBindingsProperty, own);
    return view;
}

using ElementFactory = VTLInspectorElementFactory;

QHash<QString, ElementFactory> makeElementFactories()
{
    QHash<QString, ElementFactory> factories{
        {kVTLInspectorViewElementArrange, [](const QVariantMap&, const auto& manager) { return makeArrangeElement(manager); }},
        {kVTLInspectorViewElementSeparator, [](const QVariantMap&, const auto&) { return makeSeparatorElement(); }},
        {QStringLiteral("viewElementMaskEdit"), [](const QVariantMap&, const auto& manager) { return makeMaskEditElement(manager); }},
        {QStringLiteral("viewElementBindableNumberTextField"), [](const QVariantMap&, const auto&) { return makeNumberElement(false); }},
        {QStringLiteral("viewElementBindableNumberTextFieldWithSlider"),
         [](const QVariantMap&, const auto&) { return makeNumberElement(true); }},
        {QStringLiteral("viewElementCheckboxTable"), [](const QVariantMap& options, const auto&) { return makeCheckboxTableElement(options); }},
        {QStringLiteral("viewElementPopupButton"),
         [](const QVariantMap& options, const auto& manager) -> QWidget* { return new VTLInspectorPopupButtonView(options, manager); }},
    };
    // Both functions work on the same hash, so an identifier used above must not be used again
    // there: inserting it would replace the entry.
    VTLInspectorAddDedicatedElementFactories(factories);
    VTLInspectorAddToolElementFactories(factories);
    return factories;
}

// Built at the first use and then shared by all callers. The factories receive options and manager
// with each call, so the table itself keeps no window's state.
const QHash<QString, ElementFactory>& elementFactories()
{
    static const QHash<QString, ElementFactory> factories = makeElementFactories();
    return factories;
}

} // namespace

VTLInspectorNumberTextField* VTLInspectorMakeNumberField(const QString& name, QWidget* parent)
{
    auto* field = new VTLInspectorNumberTextField(parent);
    field->setObjectName(name);
    field->setMinimumWidth(70);
    return field;
}

QLabel* VTLInspectorMakeCaption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

// The layout makes the control a child of the new view. The view has no parent yet and belongs to
// the caller.
QWidget* VTLInspectorSingleControlElement(QWidget* control, int verticalInset)
{
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(12, verticalInset, 12, verticalInset);
    column->addWidget(control);
    return view;
}

// Cuts at the first underscore: viewElementBinding1_slider gives viewElementBinding1, and a name
// without one comes back whole. A leading underscore gives an empty base, which binding skips.
QString VTLInspectorIdentifierBase(const QString& identifier)
{
    const int underscore = identifier.indexOf(QLatin1Char('_'));
    return underscore < 0 ? identifier : identifier.left(underscore);
}

void VTLInspectorBindControl(QWidget* control, const std::shared_ptr<VTLInspectorManager>& manager, const QString& key,
                             const QString& placeholder)
{
    // The binding becomes the control's child, which is why the pointer is not kept. Binding the
    // same control again adds a second binding beside the first instead of replacing it.
    if (control && manager && !key.isEmpty())
        new ControlBinding(control, manager, key, placeholder);
}

// The map holds one entry per base name; subviews without an entry are passed over, which lets
// labels and buttons sit among the bound controls. Format, icon and slider range are set before
// the binding is made, because making it shows the value at once.
void VTLInspectorBindSubviews(QWidget* element, const std::shared_ptr<VTLInspectorManager>& manager, const QVariantMap& options)
{
    if (!element || !manager)
        return;
    for (QWidget* subview : breadthFirstSubviews(element)) {
        const QString base = VTLInspectorIdentifierBase(subview->objectName());
        if (base.isEmpty() || !options.contains(base))
            continue;
        if (base == kVTLInspectorViewElementIconName) {
            // Icons are named; the name stays with the subview for its drawing.
            subview->setProperty("iconName", options.value(base));
            continue;
        }
        const QString key = options.value(base).toString();
        const QString number = base.startsWith(kElementBindingPrefix) ? base.mid(kElementBindingPrefix.size()) : QString();
        if (auto* field = qobject_cast<VTLInspectorNumberTextField*>(subview)) {
            // viewElementBinding3_width has the number 3 and looks under
            // viewElementOptionNumberFormatter3, whereas arrangeOpacity has none and looks under
            // arrangeOpacityFormat. Without such an entry the field keeps the format it has.
            const QString formatKey = number.isEmpty() ? base + QStringLiteral("Format") : kElementFormatterPrefix + number;
            if (options.contains(formatKey)) {
                const QVariantMap formatOptions = options.value(formatKey).toMap();
                const auto pane = std::dynamic_pointer_cast<VTLInspectorViewController>(manager->paneController());
                field->setFormat(pane ? *pane->numberFormatWithOptions(formatOptions) : VTLInspectorNumberFormat::fromOptions(formatOptions));
            }
        }
        const QString iconName = number.isEmpty() ? QString() : options.value(QStringLiteral("viewElementOptionIconName") + number).toString();
        if (!iconName.isEmpty()) {
            if (auto* field = qobject_cast<VTLInspectorNumberTextField*>(subview))
                field->setIconName(iconName);
            else if (auto* popup = qobject_cast<VTLInspectorPopUpButton*>(subview))
                popup->setIconName(iconName);
        }
        // The range must come before the binding: the first display needs it to place the value,
        // and a move caused by setRange() is not yet connected to this binding, so it does not
        // reach the key.
        if (auto* slider = qobject_cast<QSlider*>(subview)) {
            // The range keys end in 1 whichever binding the slider has.
            setSliderRange(slider, options.value(kVTLInspectorViewElementSliderMin1), options.value(kVTLInspectorViewElementSliderMax1));
        }
        // An entry with an empty key makes no binding. Placeholders exist only for numbered
        // bindings.
        VTLInspectorBindControl(subview, manager, key,
                                number.isEmpty() ? QString() : options.value(kElementPlaceholderPrefix + number).toString());
    }
}

bool VTLInspectorHasViewElement(const QString& identifier)
{
    return elementFactories().contains(identifier);
}

// Returns null for an unknown identifier. Otherwise the element has no parent and belongs to the
// caller; with a null manager the bindings made here are left out.
QWidget* VTLInspectorMakeViewElement(const QString& identifier, const QVariantMap& options,
                                     const std::shared_ptr<VTLInspectorManager>& manager)
{
    const auto found = elementFactories().constFind(identifier);
    if (found == elementFactories().constEnd())
        return nullptr;
    QWidget* element = (*found)(options, manager);
    QString name = identifier;
    // The fold name tells several popups in one panel apart, and the part before the underscore is
    // still the identifier.
    if (identifier == QLatin1String("viewElementPopupButton") && options.contains(kVTLInspectorViewElementOptionFoldName))
        name = QStringLiteral("%1_%2").arg(identifier, options.value(kVTLInspectorViewElementOptionFoldName).toString());
    element->setObjectName(name);
    // A popup element binds its menu and its sub element in its own constructor. Binding its
    // subviews here as well could tie the sub element's controls to the popup's options.
    if (identifier != QLatin1String("viewElementPopupButton")) {
        // The element's own bindings first; the options' bindings override them.
        QVariantMap bindings = element->property(kElementOwnBindingsProperty).toMap();
        // Only the entries that binding understands are taken over, so other options cannot
        // collide with a control's name.
        for (auto it = options.constBegin(); it != options.constEnd(); ++it)
            if (it.key().startsWith(kElementBindingPrefix) || it.key().startsWith(kElementPlaceholderPrefix) ||
                it.key() == kVTLInspectorViewElementIconName || it.key().startsWith(QStringLiteral("viewElementOptionIconName")) ||
                it.key().startsWith(kElementFormatterPrefix) || it.key().startsWith(QStringLiteral("viewElementOptionSlider")))
                bindings.insert(it.key(), it.value());
        VTLInspectorBindSubviews(element, manager, bindings);
    }
    return element;
}

// ---- Popup elements

struct VTLInspectorPopupButtonView::Observation
{
    VTLKeyValueObservation menuValue;
};

// Builds the menu, then the host, and only then fills the host: refreshSubElement() needs
// m_hostLayout. The menu value is followed twice, by the popup's own binding, which shows the
// choice, and by the observation, which swaps the sub element.
VTLInspectorPopupButtonView::VTLInspectorPopupButtonView(const QVariantMap& options,
                                                         const std::shared_ptr<VTLInspectorManager>& manager, QWidget* parent)
    : QWidget(parent), m_manager(manager), m_menuBinding(options.value(kVTLInspectorViewElementOptionMenuBinding).toString()),
      m_items(options.value(kVTLInspectorViewElementOptionSubBindings).toMap()), m_observation(std::make_unique<Observation>())
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 4, 12, 4);
    auto* popup = new VTLInspectorPopUpButton(this);
    popup->setObjectName(QStringLiteral("viewElementPopupButtonMenu"));
    const QString fold = options.value(kVTLInspectorViewElementOptionFoldName).toString();
    if (!fold.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(fold, this));
        row->addWidget(popup, 1);
        column->addLayout(row);
    } else {
        column->addWidget(popup);
    }
    // The keys of the map are the menu values as decimal text. The map runs in text order, so "10"
    // comes before "2" in the menu, and a key that is not a number gets no item.
    for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it) {
        bool ok = false;
        const quint64 tag = it.key().toULongLong(&ok);
        if (!ok)
            continue;
        const QVariantMap item = it.value().toMap();
        popup->addItem(item.value(kVTLInspectorViewElementOptionSubMenuItemTitle).toString(), QVariant::fromValue(tag));
        popup->setItemData(popup->count() - 1, item.value(kVTLInspectorViewElementOptionSubMenuItemIconName),
                           VTLInspectorPopUpButton::kIconNameRole);
    }
    // The icon header only where the menu has icons to show; items without one show the first.
    QString firstIcon;
    // Stops at the first item that has an icon; if none has one, the name stays empty and the
    // header is off.
    for (int index = 0; index < popup->count() && firstIcon.isEmpty(); ++index)
        firstIcon = popup->itemData(index, VTLInspectorPopUpButton::kIconNameRole).toString();
    popup->setDrawsHeader(!firstIcon.isEmpty());
    popup->setIconName(firstIcon);
    m_host = new QWidget(this);
    m_host->setObjectName(QStringLiteral("subElementHost"));
    m_hostLayout = new QVBoxLayout(m_host);
    m_hostLayout->setContentsMargins(0, 0, 0, 0);
    m_hostLayout->setSpacing(12);
    column->addWidget(m_host);
    VTLInspectorBindControl(popup, manager, m_menuBinding);
    if (manager && !m_menuBinding.isEmpty()) {
        QPointer<VTLInspectorPopupButtonView> self(this);
        m_observation->menuValue = manager->observe(m_menuBinding, [self](const VTLKeyValueChange&) {
            if (self)
                self->refreshSubElement();
        });
    }
    // The first sub element is made here, without waiting for a change of the key.
    refreshSubElement();
}

// Defined here because unique_ptr needs the complete Observation to delete it, and the class
// itself only declares that type.
VTLInspectorPopupButtonView::~VTLInspectorPopupButtonView() = default;

// Falls back to 0 when the manager is gone or the key holds no usable number. The item with key
// "0", if there is one, then decides the sub element.
quint64 VTLInspectorPopupButtonView::currentTag() const
{
    quint64 tag = 0;
    if (const std::shared_ptr<VTLInspectorManager> manager = m_manager.lock())
        if (!manager->typesafeNSUIntegerForKey(m_menuBinding, &tag))
            tag = 0;
    return tag;
}

void VTLInspectorPopupButtonView::refreshSubElement()
{
    // The lookup uses plain decimal text: the value 7 finds the key "7" but not "07".
    const QVariantMap item = m_items.value(QString::number(currentTag())).toMap();
    const QString identifier = item.value(kVTLInspectorViewElementOptionSubElement).toString();
    // An unchanged identifier keeps the sub element and with it the focus and half-typed text. The
    // count lets a call through while the host is still empty.
    if (identifier == m_subElementIdentifier && m_hostLayout->count() > 0)
        return;
    m_subElementIdentifier = identifier;
    while (QLayoutItem* old = m_hostLayout->takeAt(0)) {
        // The layout item does not own its widget, so both are deleted, the widget first while the
        // item can still name it. The bindings of its controls go with it as their children.
        delete old->widget();
        delete old;
    }
    if (identifier.isEmpty())
        return;
    QVariantMap bindings;
    // Only these entries reach the sub element; the item's title, icon and other options stay with
    // the menu.
    for (const QString& key : {QStringLiteral("viewElementBinding1"), QStringLiteral("viewElementBinding2"),
                               QStringLiteral("viewElementPlaceholderText1"), QStringLiteral("viewElementPlaceholderText2")})
        if (item.contains(key))
            bindings.insert(key, item.value(key));
    // The layout makes the new element a child of the host. If none could be made, the host stays
    // empty and the identifier is logged.
    if (QWidget* element = VTLInspectorMakeViewElement(identifier, bindings, m_manager.lock()))
        m_hostLayout->addWidget(element);
    else
        VTLLog(QStringLiteral("view element %@ could not be found."), identifier);
}
