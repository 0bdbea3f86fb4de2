/*
 * Shows the picture import settings as form controls and writes each edit back to the preferences.
 * An edit passes through setPreference, which drops unchanged values, registers an undo step with
 * the window's history and then stores the new value. The stored change comes back as a
 * notification, whichever code made it, and showSettings reloads the controls from the
 * preferences. A flag shared by both methods keeps that reload from being taken for another edit.
 */
#include "app/VTLGeneralPreferencesPane.h"

#include "app/VTLPreferences.h"
#include "app/VTLPreferencesWindowController.h"
#include "model/VTLChangeStream.h"
#include "platform/VTLUserDefaults.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QSpinBox>

#include <cmath>

namespace {

// The quality preferences hold ratios from 0 to 1; the pane shows percentages.
int generalPaneQualityPercent(const QString& key)
{
    const double ratio = VTLPreferencesNumberForKey(key);
    // A stored 0.85 gives 85; a ratio of 0, below 0 or above 1 gives 100. Rounding matters because
    // a product such as 0.29 * 100 can fall just under the whole number and would be cut to 28.
    return ratio > 0 && ratio <= 1 ? int(std::lround(ratio * 100)) : 100;
}

QSpinBox* generalPaneQualityBox(QWidget* parent, const QString& objectName)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(objectName);
    // A stored ratio under 0.1 shows as 10, since the box clamps what it is given.
    box->setRange(10, 100);
    box->setSuffix(QStringLiteral(" %"));
    // One change per finished edit, not one per key typed.
    box->setKeyboardTracking(false);
    return box;
}

} // namespace

VTLGeneralPreferencesViewController::VTLGeneralPreferencesViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VTLGeneralPreferencesViewController"));
    auto* form = new QFormLayout(this);
    m_workingQuality = generalPaneQualityBox(this, QStringLiteral("workingImageQuality"));
    m_originalQuality = generalPaneQualityBox(this, QStringLiteral("originalImageQuality"));
    m_processing = new QComboBox(this);
    m_processing->setObjectName(QStringLiteral("imageProcessingMethod"));
    m_processing->addItem(tr("Standard (exact sizes)"), 0);
    m_processing->addItem(tr("Filter pipeline"), 1);
    form->addRow(new QLabel(tr("<b>Imported pictures</b>"), this));
    form->addRow(tr("Working image quality:"), m_workingQuality);
    form->addRow(tr("Original image quality:"), m_originalQuality);
    form->addRow(tr("Image processing:"), m_processing);
    auto* note = new QLabel(tr("Changes apply to the next picture imported."), this);
    note->setEnabled(false);
    form->addRow(note);

    connect(m_workingQuality, qOverload<int>(&QSpinBox::valueChanged), this, [this](int percent) {
        setPreference(kVTLPreferencesImageImportWorkingImageCompressionRatioKey, percent / 100.0, tr("Working Image Quality"));
    });
    connect(m_originalQuality, qOverload<int>(&QSpinBox::valueChanged), this, [this](int percent) {
        setPreference(kVTLPreferencesImageImportOriginalImageCompressionRatioKey, percent / 100.0, tr("Original Image Quality"));
    });
    // Unlike a change of index, activated fires only on the user's choice, so setCurrentIndex in
    // showSettings does not trigger it.
    connect(m_processing, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        setPreference(kVTLPreferencesImageProcessingMethodKey, m_processing->itemData(index), tr("Image Processing"));
    });
    // Queued: the settings tell of a change while they still hold their lock, which a read from
    // here would wait for.
    connect(&VTLUserDefaults::standardUserDefaults(), &VTLUserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == kVTLPreferencesImageImportWorkingImageCompressionRatioKey ||
            key == kVTLPreferencesImageImportOriginalImageCompressionRatioKey || key == kVTLPreferencesImageProcessingMethodKey)
            showSettings();
    }, Qt::QueuedConnection);
    showSettings();
}

VTLPreferencesPane VTLGeneralPreferencesViewController::pane()
{
    return {QStringLiteral("general"), tr("General"), QStringLiteral("VTLGeneralPreferencesViewController"), {},
            [] { return new VTLGeneralPreferencesViewController; }};
}

void VTLGeneralPreferencesViewController::showSettings()
{
    // setValue emits valueChanged before it returns. Without the flag, merely showing a stored
    // 0.854 as 85 would write 0.85 back and add an undo step.
    m_showing = true;
    m_workingQuality->setValue(generalPaneQualityPercent(kVTLPreferencesImageImportWorkingImageCompressionRatioKey));
    m_originalQuality->setValue(generalPaneQualityPercent(kVTLPreferencesImageImportOriginalImageCompressionRatioKey));
    // Looked up by the item's data, not its position. A stored number that no item carries, such
    // as 7, gives -1 and shows the first item; the preference itself stays as it is.
    const int method = m_processing->findData(int(VTLPreferencesIntegerForKey(kVTLPreferencesImageProcessingMethodKey)));
    m_processing->setCurrentIndex(method < 0 ? 0 : method);
    m_showing = false;
}

void VTLGeneralPreferencesViewController::setPreference(const QString& key, const QVariant& value, const QString& actionName)
{
    if (m_showing)
        return;
    // Read before the write below, as the undo step needs the old value.
    const QVariant previous = VTLPreferencesValueForKey(key);
    if (previous == value)
        return;
    // The step goes into the pane's own history: Ctrl+Z in the window sets the previous value again.
    auto* window = qobject_cast<VTLPreferencesWindowController*>(this->window());
    if (const auto history = window ? window->windowWillReturnUndoManager() : nullptr) {
        QPointer<VTLGeneralPreferencesViewController> self(this);
        // Undoing runs this same method, which registers the opposite step in turn. The guarded
        // pointer makes the step do nothing once the pane is gone.
        history->registerUndoInvocation([self, key, previous, actionName] {
            if (self)
                self->setPreference(key, previous, actionName);
        });
        history->setActionName(actionName);
    }
    // Stored even when the pane sits in another window and no undo step could be registered.
    VTLPreferencesSetValueForKey(key, value);
}
