/*
 * Lets the user change the scale of a mask-edited image box through a slider or a number field,
 * and ties the end of mask editing to the closing of the window around them. User input goes to
 * the selection host layer, which is asked to update the model, and the box's scale observation
 * brings the result back to the controls. Closing, from whatever source, passes through
 * windowWillClose, which may cancel first and then turns mask editing off at the host. A panel has
 * to be configured with its box, host, operation and window before it is shown, as
 * makeForOperation does.
 */
#include "pageeditor/VTLMaskEditingPanel.h"

#include "content/VTLContentImageBox.h"
#include "content/VTLContentSlideShowBox.h"
#include "foundation/VTLResources.h"
#include "model/VTLChangeStream.h"
#include "ui/VTLDetachedPopoverWindow.h"
#include "ui/VTLSliders.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace {

const QString kMaskPanelStrings = QStringLiteral("EditingLocalizable");
// The slider holds integers, so this sets its resolution: one step is a thousandth of the current
// scale range.
constexpr int kMaskPanelSliderSteps = 1000;

// Guards the range arithmetic and the typed input: zero, negative, infinite and NaN scales are all
// refused.
bool maskPanelScaleUsable(double scale)
{
    return std::isfinite(scale) && scale > 0;
}

} // namespace

// ---- Base

VTLContentElementBasePopoverViewController::VTLContentElementBasePopoverViewController(QObject* parent) : QObject(parent) {}

VTLContentElementBasePopoverViewController::~VTLContentElementBasePopoverViewController()
{
    setDetachedWindow(nullptr);
}

// Moves the event filter from the old window to the new one; null merely detaches. The window
// itself is neither closed nor deleted here.
void VTLContentElementBasePopoverViewController::setDetachedWindow(QWidget* window)
{
    if (m_detachedWindow == window)
        return;
    // The QPointer reads null once the window has been destroyed, so no filter is taken off a dead
    // widget.
    if (m_detachedWindow)
        m_detachedWindow->removeEventFilter(this);
    m_detachedWindow = window;
    if (window)
        window->installEventFilter(this);
}

// Turns the window's close and deactivation into the two virtual hooks. The event is then passed
// on to the base, so watching does not stop the window from closing.
bool VTLContentElementBasePopoverViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_detachedWindow) {
        if (event->type() == QEvent::Close)
            windowWillClose(m_detachedWindow);
        else if (event->type() == QEvent::WindowDeactivate)
            windowDidResignKey(m_detachedWindow);
    }
    return QObject::eventFilter(watched, event);
}

// ---- The mask editing panel

VTLContentImageMaskEditingPopoverViewController::VTLContentImageMaskEditingPopoverViewController()
{
    buildView();
}

VTLContentImageMaskEditingPopoverViewController::~VTLContentImageMaskEditingPopoverViewController()
{
    *m_alive = false;
    // The host was given a plain pointer to this panel and may outlive it, so it has to forget the
    // pointer here.
    if (m_selectionHostLayer)
        m_selectionHostLayer->clearVTLDelegate();
    m_editingMaskObservation.reset();
    m_scaleObservation.reset();
    m_currentImageObservation.reset();
    // The window (and the view inside it) may be in the middle of its own close event.
    if (QWidget* window = detachedWindowWidget()) {
        // Detaching comes first: it takes the event filter off, so what the window does while
        // hiding or being deleted no longer reaches an object that is being destroyed.
        setDetachedWindow(nullptr);
        window->hide();
        window->deleteLater();
    } else if (m_view) {
        // Without a window the view has no parent to delete it, so the panel does it.
        m_view->deleteLater();
    }
}

// Returns null without a box or when the host is not an image selection host. The caller owns the
// panel, and the panel's destructor disposes of the window made here.
std::shared_ptr<VTLContentImageMaskEditingPopoverViewController>
VTLContentImageMaskEditingPopoverViewController::makeForOperation(VTLContentOperationImageMaskEditing& operation,
                                                                  const std::shared_ptr<VTLContentImageBox>& box,
                                                                  const VTLLayerPtr& host)
{
    auto imageHost = std::dynamic_pointer_cast<VTLEditingImageSelectionHostLayer>(host);
    if (!box || !imageHost)
        return nullptr;
    // Shared ownership is required: windowWillClose locks weak_from_this to keep the panel alive
    // during closing.
    auto panel = std::make_shared<VTLContentImageMaskEditingPopoverViewController>();
    panel->configureForContentElement(box);
    panel->setSelectionHostLayer(imageHost);
    panel->setMaskEditingOperation(std::static_pointer_cast<VTLContentOperationImageMaskEditing>(operation.shared_from_this()));
    auto* window = new VTLDetachedPopoverWindow(QRect(QPoint(0, 0), panel->m_view->sizeHint()));
    window->setHasCustomShadow(false);
    window->setHasCloseButton(true);
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    panel->setDetachedWindow(window);
    window->setContentView(panel->m_view);
    window->setContentSize(panel->m_view->sizeHint());
    return panel;
}

void VTLContentImageMaskEditingPopoverViewController::buildView()
{
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("VTLContentImageBoxMaskEditingPopover"));
    auto* column = new QVBoxLayout(m_view);
    column->setContentsMargins(10, 8, 10, 8);
    auto* scaleRow = new QHBoxLayout;
    scaleRow->addWidget(new QLabel(VTLLocalizedString(QStringLiteral("maskEditingPanelScale"), kMaskPanelStrings)));
    m_scaleSlider = new VTLBlockOnReleaseMouseExecutingSlider(Qt::Horizontal);
    m_scaleSlider->setRange(0, kMaskPanelSliderSteps);
    m_scaleSlider->setMinimumWidth(160);
    scaleRow->addWidget(m_scaleSlider, 1);
    m_scaleLabel = new QLineEdit;
    m_scaleLabel->setFixedWidth(64);
    scaleRow->addWidget(m_scaleLabel);
    column->addLayout(scaleRow);
    auto* buttons = new QHBoxLayout;
    m_resetButton = new QPushButton(VTLLocalizedString(QStringLiteral("maskEditingPanelReset"), kMaskPanelStrings));
    m_cancelButton = new QPushButton(VTLLocalizedString(QStringLiteral("maskEditingPanelCancel"), kMaskPanelStrings));
    m_applyButton = new QPushButton(VTLLocalizedString(QStringLiteral("maskEditingPanelApply"), kMaskPanelStrings));
    m_applyButton->setDefault(true);
    buttons->addWidget(m_resetButton);
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_applyButton);
    column->addLayout(buttons);

    // Fires for changes by the user; setSliderScale blocks the signal when code moves the knob.
    connect(m_scaleSlider, &QSlider::valueChanged, this, [this] { scaleSliderDidChange(); });
    // Return and leaving the field both end its editing; an untouched field changes nothing.
    connect(m_scaleLabel, &QLineEdit::editingFinished, this, [this] { scaleLabelDidChange(); });
    connect(m_applyButton, &QPushButton::clicked, this, [this] { applyButtonWasPressed(); });
    connect(m_resetButton, &QPushButton::clicked, this, [this] { resetButtonWasPressed(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelButtonWasPressed(); });
    // The window-wide context makes Escape work whichever control of the panel has the focus.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_view, nullptr, nullptr, Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { cancelButtonWasPressed(); });
    auto* undo = new QShortcut(QKeySequence::Undo, m_view, nullptr, nullptr, Qt::WindowShortcut);
    // The manager is looked up at each use, since the operation is set after the view is built and
    // may be gone later.
    connect(undo, &QShortcut::activated, this, [this] {
        if (const auto manager = undoManagerForWindow(detachedWindowWidget()); manager && manager->canUndo())
            manager->undo();
    });
    auto* redo = new QShortcut(QKeySequence::Redo, m_view, nullptr, nullptr, Qt::WindowShortcut);
    connect(redo, &QShortcut::activated, this, [this] {
        if (const auto manager = undoManagerForWindow(detachedWindowWidget()); manager && manager->canRedo())
            manager->redo();
    });
    m_view->resize(m_view->sizeHint());
}

// Swaps the host: the old one loses its delegate and its observation before the new one gets them,
// so a single host reports to this panel. Null just disconnects.
void VTLContentImageMaskEditingPopoverViewController::setSelectionHostLayer(const std::shared_ptr<VTLEditingImageSelectionHostLayer>& layer)
{
    if (layer == m_selectionHostLayer)
        return;
    if (m_selectionHostLayer)
        m_selectionHostLayer->clearVTLDelegate();
    m_editingMaskObservation.reset();
    m_selectionHostLayer = layer;
    if (!layer)
        return;
    layer->setVTLDelegate(this);
    const std::weak_ptr<bool> alive = m_alive;
    // Only the change from editing to not editing closes the panel; the start of mask editing is
    // ignored.
    m_editingMaskObservation = layer->observeKey(kVTLEditingImageSelectionHostLayerEditingMaskKey,
                                                 [this, alive](const QVariant& oldValue, const QVariant& newValue) {
                                                     // The host ended mask editing by itself: the panel goes.
                                                     if (!alive.expired() && oldValue.toBool() && !newValue.toBool())
                                                         closeWindow();
                                                 });
}

void VTLContentImageMaskEditingPopoverViewController::configureForContentElement(const VTLModelObjectPtr& element)
{
    // Observations of a previous element go first, so its changes can't move the controls of the
    // new one.
    m_scaleObservation.reset();
    m_currentImageObservation.reset();
    const auto box = std::dynamic_pointer_cast<VTLContentImageBox>(element);
    const std::weak_ptr<bool> alive = m_alive;
    if (box) {
        m_scaleObservation = box->observe(kVTLContentImageBoxScaleKey, [this, alive](const VTLKeyValueChange& change) {
            if (alive.expired())
                return;
            refreshScaleLabel();
            const double scale = change.newValue.toDouble();
            // A knob already standing exactly at the new scale, as in a drag that wrote this
            // value, is left alone. Other scales, such as those from an undo, move it.
            if (std::fabs(sliderScale() - scale) > std::numeric_limits<double>::epsilon())
                setSliderScale(scale);
        });
    }
    if (std::dynamic_pointer_cast<VTLContentSlideShowBox>(element))
        m_currentImageObservation = box->observe(kVTLContentSlideShowBoxCurrentImageIdentifierKey,
                                                 [this, alive](const VTLKeyValueChange&) {
                                                     if (!alive.expired())
                                                         closeWindow();
                                                 });
    // The base stores the element, and boxScale reads it from there, so this must precede
    // refreshScaleLabel below.
    VTLContentElementBasePopoverViewController::configureForContentElement(element);
    if (!box)
        return;
    const double scale = box->scale();
    // Stays unusable unless the box supplies a default scale; the range then rests on the current
    // scale alone.
    double fallback = -1;
    box->getDefaultViewportForCurrentBoxState(nullptr, nullptr, &fallback, box->imageAsset());
    // The range spans both scales with a factor of four to spare on either side. With a scale of
    // 0.5 and a default of 1, low is 0.5 and high is 1, giving a slider from 0.125 to 4.
    const double low = maskPanelScaleUsable(fallback) ? std::min(fallback, scale) : scale;
    const double high = maskPanelScaleUsable(fallback) ? std::max(fallback, scale) : scale;
    // With an unusable scale the former range stays, which keeps the minimum above zero and below
    // the maximum.
    if (maskPanelScaleUsable(low) && maskPanelScaleUsable(high)) {
        m_sliderMinimum = low / 4;
        m_sliderMaximum = high * 4;
    }
    setSliderScale(scale);
    refreshScaleLabel();
}

double VTLContentImageMaskEditingPopoverViewController::boxScale() const
{
    const auto box = std::dynamic_pointer_cast<VTLContentImageBox>(contentElement());
    return box ? box->scale() : 0;
}

double VTLContentImageMaskEditingPopoverViewController::sliderScale() const
{
    if (!m_scaleSlider)
        return 0;
    // In a range from 0.125 to 4, position 97 reads as 0.125 + 3.875 * 0.097 = 0.500875, so a
    // scale of 0.5 put on the slider does not read back exactly. The label therefore shows the
    // box's scale, not this one.
    return m_sliderMinimum + (m_sliderMaximum - m_sliderMinimum) * double(m_scaleSlider->value()) / kMaskPanelSliderSteps;
}

void VTLContentImageMaskEditingPopoverViewController::setSliderScale(double scale)
{
    // An unusable scale leaves the knob where it is.
    if (!m_scaleSlider || !maskPanelScaleUsable(scale))
        return;
    const double t = (scale - m_sliderMinimum) / (m_sliderMaximum - m_sliderMinimum);
    // A range of zero width would make the division infinite or NaN, which must not reach the
    // integer conversion.
    if (!std::isfinite(t))
        return;
    // Without the block, valueChanged would run scaleSliderDidChange and write the rounded slider
    // scale over the exact one in the model.
    const QSignalBlocker quiet(m_scaleSlider);
    // Scales outside the range park the knob at an end: in a range from 0.125 to 4, a scale of 10
    // gives position 1000, while the model keeps 10.
    m_scaleSlider->setValue(int(std::lround(std::clamp(t, 0.0, 1.0) * kMaskPanelSliderSteps)));
}

void VTLContentImageMaskEditingPopoverViewController::refreshScaleLabel()
{
    if (!m_scaleLabel)
        return;
    // Four significant digits, so 0.123456 shows as 0.1235. The number format is
    // locale-independent, matching how scaleLabelDidChange parses it.
    m_scaleLabel->setText(QString::number(boxScale(), 'g', 4));
    // Marks the text as not typed by the user, so leaving the field does not write the rounded
    // number back to the box.
    m_scaleLabel->setModified(false);
}

// ---- Actions

void VTLContentImageMaskEditingPopoverViewController::scaleSliderDidChange()
{
    if (!m_scaleSlider || !m_selectionHostLayer)
        return;
    // While the knob is held the change is continuous; the release completes it with one step.
    const bool continuous = m_scaleSlider->isSliderDown();
    m_selectionHostLayer->updateModelWithValue(sliderScale(), kVTLContentImageBoxScaleKey, continuous);
    refreshScaleLabel();
    if (continuous) {
        const QPointer<VTLContentImageMaskEditingPopoverViewController> weak(this);
        // The release runs this same method again to complete the drag. The weak pointer covers a
        // panel destroyed while the knob is still held.
        m_scaleSlider->setReleaseMouseBlock([weak](VTLBlockOnReleaseMouseExecutingSlider*) {
            if (weak)
                weak->scaleSliderDidChange();
        });
    }
}

void VTLContentImageMaskEditingPopoverViewController::scaleLabelDidChange()
{
    if (!m_scaleLabel || !m_scaleLabel->isModified() || !m_selectionHostLayer)
        return;
    // Cleared before the value is used, so that a second end of editing, such as Return followed
    // by Apply, does not write the same scale twice.
    m_scaleLabel->setModified(false);
    bool ok = false;
    const double scale = QLocale::c().toDouble(m_scaleLabel->text().trimmed(), &ok);
    if (!ok || !maskPanelScaleUsable(scale)) {
        // Input such as "abc" or "0" is replaced by the box's current scale and the model stays
        // untouched.
        refreshScaleLabel();
        return;
    }
    m_selectionHostLayer->updateModelWithValue(scale, kVTLContentImageBoxScaleKey, false);
    setSliderScale(scale);
}

void VTLContentImageMaskEditingPopoverViewController::applyButtonWasPressed()
{
    // A scale typed but not yet confirmed counts as confirmed by Apply.
    scaleLabelDidChange();
    // The changes are already in the model, so Apply has nothing to write beyond a pending typed
    // scale.
    closeWindow();
}

void VTLContentImageMaskEditingPopoverViewController::resetButtonWasPressed()
{
    const auto box = std::dynamic_pointer_cast<VTLContentImageBox>(contentElement());
    if (!box || !m_selectionHostLayer)
        return;
    QRectF viewport;
    double scale = -1;
    box->getDefaultViewportForCurrentBoxState(&viewport, nullptr, &scale, box->imageAsset());
    // -1: the working image has no size; a scale of -1 is never written.
    if (scale >= 0)
        m_selectionHostLayer->updateModelWithValue(scale, kVTLContentImageBoxScaleKey, false);
    // The rectangle stays empty if the box fills in no viewport, and an empty one is not written.
    if (viewport.width() > 0 && viewport.height() > 0)
        m_selectionHostLayer->updateModelWithValue(viewport, kVTLInspectorPropertiesInlineViewportKey, false);
    m_selectionHostLayer->recalculateMaskImagesTransforms();
    if (scale >= 0) {
        setSliderScale(scale);
        refreshScaleLabel();
    }
}

void VTLContentImageMaskEditingPopoverViewController::cancelButtonWasPressed()
{
    // The panel is not closed here; that follows in
    // editingImageSelectionHostLayerDidResetUserChanges, once the host reports the reset.
    if (m_selectionHostLayer)
        m_selectionHostLayer->resetUserChanges();
}

// Brings the controls back to the restored scale, then closes. If the reset came from
// windowWillClose, the close asked for here stops at m_windowIsClosing.
void VTLContentImageMaskEditingPopoverViewController::editingImageSelectionHostLayerDidResetUserChanges(VTLEditingImageSelectionHostLayer*)
{
    setSliderScale(boxScale());
    refreshScaleLabel();
    closeWindow();
}

std::shared_ptr<VTLUndoManager> VTLContentImageMaskEditingPopoverViewController::undoManagerForWindow(QWidget* window) const
{
    // Answers for the panel's own window only; null also results once the operation, held weakly,
    // has gone.
    if (!window || window != detachedWindowWidget())
        return nullptr;
    const auto operation = m_maskEditingOperation.lock();
    return operation ? operation->undoManager() : nullptr;
}

// ---- Closing

void VTLContentImageMaskEditingPopoverViewController::closeWindow()
{
    // A visible window closes through its close event, which eventFilter passes to
    // windowWillClose. For a hidden one the ending is run directly, so mask editing does not stay
    // on.
    if (QWidget* window = detachedWindowWidget(); window && window->isVisible())
        window->close();
    else if (window)
        windowWillClose(window);
}

void VTLContentImageMaskEditingPopoverViewController::windowWillClose(QWidget* window)
{
    // Nested closes (the reset callback, the editing-mask report) have nothing more to do.
    if (m_windowIsClosing || window != detachedWindowWidget())
        return;
    // Ending mask editing lets the operation and the page editor drop this panel.
    const auto self = weak_from_this().lock();
    // Set before the host is called, because both the reset and the end of mask editing can call
    // closeWindow again from inside these calls.
    m_windowIsClosing = true;
    // The cancel has to come before editing is switched off, so that the host resets the changes
    // while mask editing is still on.
    if (m_selectionHostLayer && !m_selectionHostLayer->canFinishMaskEditing())
        cancelButtonWasPressed();
    // The panel's observation of this key answers with closeWindow, which the flag turns into a
    // no-op.
    if (m_selectionHostLayer)
        m_selectionHostLayer->setEditingMask(false);
    m_windowIsClosing = false;
    // Released once the close event is over: its filter still runs on this object.
    if (self)
        QMetaObject::invokeMethod(qApp, [self] {}, Qt::QueuedConnection);
}
