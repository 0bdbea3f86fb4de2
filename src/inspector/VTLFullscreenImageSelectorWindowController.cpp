/*
 * Runs the dialog in which the user places an image under a page-sized hole and gets back the part
 * of the image that the hole shows. prepareWindowForPresentation() loads the image, the starting
 * viewport and the box's current opacity and colour, and must run before
 * presentModalWindowInWindow(), which stores the callback and shows the dialog. Slider, text field
 * and image view meet in setZoomFactor(), where a Sender value stops a change from going back to
 * its source. Opacity and colour chosen by the user go into the box at once, so end() has to write
 * the old values back on Cancel before it hands the viewport to the callback.
 */
#include "inspector/VTLFullscreenImageSelectorWindowController.h"

#include "content/VTLContentImageBox.h"
#include "foundation/VTLGeometry.h"
#include "foundation/VTLResources.h"
#include "graphics/VTLColor.h"
#include "model/VTLInspectorKeys.h"
#include "ui/VTLHighlightOverlays.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The zoom slider works in hundredths of the factor.
constexpr int kZoomSliderSteps = 100;

// Formats of the application's own string table (the key itself when it has no entry).
QString fullscreenZoomText(double factor)
{
    // The factor is a plain ratio and the text a percentage: 1.5 reads "150.00%". The doubled sign
    // in the format prints one percent sign, which the text field's handler strips again.
    return VTLLocalizedFormat(QStringLiteral("%.2f%%"), QString(), {100.0 * factor});
}

QString fullscreenOpacityText(double opacity)
{
    return VTLLocalizedFormat(QStringLiteral("Opacity: %.2f%%"), QString(), {100.0 * opacity});
}

} // namespace

VTLFullscreenImageSelectorWindowController::VTLFullscreenImageSelectorWindowController(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FullScreenViewportSelectorDialog"));
    setWindowTitle(tr("Fullscreen Image"));
    setWindowModality(Qt::WindowModal);
    resize(720, 620);

    m_containerView = new QWidget(this);
    m_containerView->setObjectName(QStringLiteral("fullscreenContainerView"));
    m_containerView->setMinimumSize(320, 240);
    // The container gets its size from the layout, so its resizing is watched here to keep the
    // page scale right; see eventFilter().
    m_containerView->installEventFilter(this);
    // Background colour, image, overlay: in this order, the overlay on top.
    m_backgroundColorView = new QWidget(m_containerView);
    m_backgroundColorView->setObjectName(QStringLiteral("fullscreenBackgroundColorView"));
    m_backgroundColorView->setAutoFillBackground(true);
    m_imageView = new VTLResizableImageView(m_containerView);
    // The view reports its own zooming to this dialog through resizableImageViewDidZoom(). The
    // destructor takes the pointer back.
    m_imageView->setOwner(this);
    m_imageView->installEventFilter(this);
    m_stencilView = new VTLStencilOverlayView(m_containerView);
    // The overlay only darkens: the mouse reaches the image below it.
    m_stencilView->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_zoomFactorTextField = new QLineEdit(this);
    m_zoomFactorTextField->setObjectName(QStringLiteral("zoomFactorTextField"));
    m_zoomFactorTextField->setFixedWidth(90);
    connect(m_zoomFactorTextField, &QLineEdit::editingFinished, this, [this] {
        QString text = m_zoomFactorTextField->text().trimmed();
        text.remove(QLatin1Char('%'));
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (ok)
            setZoomFactor(value, Sender::TextField);
        else
            setZoomFactor(m_imageView->zoomFactor(), Sender::Other);  // shows the zoom again
    });
    m_zoomFactorSlider = new QSlider(Qt::Horizontal, this);
    m_zoomFactorSlider->setObjectName(QStringLiteral("zoomFactorSlider"));
    // The slider ends at 400, a factor of 4. A larger factor, where the view permits it, leaves
    // the slider at its end while the field and the image keep the true value.
    m_zoomFactorSlider->setRange(int(VTLResizableImageView::kMinimumZoomFactor * kZoomSliderSteps), 4 * kZoomSliderSteps);
    connect(m_zoomFactorSlider, &QSlider::valueChanged, this, [this](int value) {
        // Reacts when the user holds the slider or works it with the focus on it. Changes made
        // from code are kept out by this test and by the signal blocker in setZoomFactor().
        if (m_zoomFactorSlider->isSliderDown() || m_zoomFactorSlider->hasFocus())
            setZoomFactor(double(value) / kZoomSliderSteps, Sender::Slider);
    });
    m_imageOpacityLabel = new QLabel(this);
    m_imageOpacityLabel->setObjectName(QStringLiteral("imageOpacityLabel"));
    m_imageOpacitySlider = new QSlider(Qt::Horizontal, this);
    m_imageOpacitySlider->setObjectName(QStringLiteral("imageOpacitySlider"));
    m_imageOpacitySlider->setRange(0, 100);
    connect(m_imageOpacitySlider, &QSlider::valueChanged, this, [this](int value) {
        // The slider counts whole percent: 35 becomes an opacity of 0.35. Sender::Slider makes
        // setImageOpacity() store the value in the box.
        if (m_imageOpacitySlider->isSliderDown() || m_imageOpacitySlider->hasFocus())
            setImageOpacity(value / 100.0, Sender::Slider);
    });
    m_colorButton = new QPushButton(tr("Background…"), this);
    m_colorButton->setObjectName(QStringLiteral("fullscreenBackgroundColorButton"));
    m_colorButton->setAutoDefault(false);
    connect(m_colorButton, &QPushButton::clicked, this, [this] {
        const QColor chosen = QColorDialog::getColor(backgroundColor(), this, tr("Background Colour"), QColorDialog::ShowAlphaChannel);
        // Cancelling the colour dialog returns an invalid colour, which leaves the background as
        // it is.
        if (chosen.isValid())
            setBackgroundColor(chosen);
    });
    auto button = [this](const QString& title, const QString& name) {
        auto* b = new QPushButton(title, this);
        b->setObjectName(name);
        // With autoDefault on, a button would become the dialog's default on getting the focus.
        // With it off, Return keeps meaning Apply, the one button made default below.
        b->setAutoDefault(false);
        return b;
    };
    QPushButton* fillButton = button(tr("Fill"), QStringLiteral("fullscreenFillButton"));
    QPushButton* fitButton = button(tr("Fit"), QStringLiteral("fullscreenFitButton"));
    QPushButton* cancelButton = button(tr("Cancel"), QStringLiteral("cancelFullscreenFrame"));
    QPushButton* setFrameButton = button(tr("Apply"), QStringLiteral("setFrameButton"));
    setFrameButton->setDefault(true);
    connect(fillButton, &QPushButton::clicked, this, [this] { fill(); });
    connect(fitButton, &QPushButton::clicked, this, [this] { contain(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { reject(); });
    connect(setFrameButton, &QPushButton::clicked, this, [this] { accept(); });

    auto* zoomRow = new QHBoxLayout;
    zoomRow->addWidget(new QLabel(tr("Zoom:"), this));
    zoomRow->addWidget(m_zoomFactorSlider, 1);
    zoomRow->addWidget(m_zoomFactorTextField);
    zoomRow->addSpacing(12);
    zoomRow->addWidget(fillButton);
    zoomRow->addWidget(fitButton);
    auto* settingsRow = new QHBoxLayout;
    settingsRow->addWidget(m_imageOpacityLabel);
    settingsRow->addWidget(m_imageOpacitySlider, 1);
    settingsRow->addWidget(m_colorButton);
    auto* buttonsRow = new QHBoxLayout;
    buttonsRow->addStretch(1);
    buttonsRow->addWidget(cancelButton);
    buttonsRow->addWidget(setFrameButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_containerView, 1);
    layout->addLayout(zoomRow);
    layout->addLayout(settingsRow);
    layout->addLayout(buttonsRow);
}

VTLFullscreenImageSelectorWindowController::~VTLFullscreenImageSelectorWindowController()
{
    // The image view is a child widget and is deleted by the QWidget destructor, after this
    // class's part of the object is gone. Clearing the owner first keeps it from calling a dialog
    // that is half destroyed.
    m_imageView->setOwner(nullptr);
}

std::shared_ptr<VTLFullscreenImageSelector> VTLFullscreenImageSelectorWindowController::make()
{
    // The dialog is a widget: it goes with deleteLater once no presenter holds it.
    return std::shared_ptr<VTLFullscreenImageSelectorWindowController>(new VTLFullscreenImageSelectorWindowController,
                                                                       [](VTLFullscreenImageSelectorWindowController* c) { c->deleteLater(); });
}

// Loads a new image and its settings into the controls without writing to the box. A null box is
// accepted: opacity then starts at 1, the background at black, and nothing is stored or put back
// later.
void VTLFullscreenImageSelectorWindowController::prepareWindowForPresentation(const QImage& image, const QSizeF& originalImageSize,
                                                                              const QRectF& viewport, const QSizeF& stencilSize,
                                                                              const QRectF& fullscreenViewport,
                                                                              const std::shared_ptr<VTLContentImageBox>& box)
{
    m_fullscreenImage = image;
    m_originalImageSize = originalImageSize;
    m_viewport = viewport;
    m_pageSize = stencilSize;
    m_fullscreenViewport = fullscreenViewport;
    m_imagebox = box;
    // The raw values are kept, not the resolved ones from fullscreenImageOpacity() and
    // fullscreenBackgroundColor(), so that Cancel can write back exactly what the box held.
    m_opacityAtOpen = box ? box->value(kVTLInspectorPropertiesFullscreenOpacityKey) : QVariant();
    m_backgroundAtOpen = box ? box->value(kVTLInspectorPropertiesFullscreenBackgroundColorKey) : QVariant();

    // Every preparation is shown, also by a chooser kept from an earlier presentation.
    m_imageView->setImage(image);
    // An empty size is not passed on; the size the view already has then stays in force for the
    // lines below.
    if (!originalImageSize.isEmpty())
        m_imageView->setOriginalSize(originalImageSize);
    m_imageView->setImageSize(m_imageView->originalSize());
    m_stencilView->setPageSize(m_pageSize);
    updateScaleFactor();
    QRectF start = fullscreenViewport;
    // A viewport without a positive size, or with NaN or infinity in it, cannot place the image. A
    // null rectangle, for instance, has width 0, and the image starts out filling the page
    // instead.
    const bool usable = std::isfinite(start.x()) && std::isfinite(start.y()) && start.width() > 0 && start.height() > 0
                        && std::isfinite(start.width()) && std::isfinite(start.height());
    if (!usable)
        start = VTLGeometryStandardizedViewportForImageToFillBox(m_imageView->originalSize(), m_pageSize);
    m_imageView->moveAndScaleToViewport(start, m_pageSize);
    const double opacity = box ? box->fullscreenImageOpacity() : 1.0;
    // Sender::Other updates label, slider and image but skips the box, so opening the dialog
    // changes nothing in the model.
    setImageOpacity(opacity, Sender::Other);
    // The palette is set directly because setBackgroundColor() would also write the colour to the
    // box, putting black into one that has no colour of its own.
    QPalette colors = m_backgroundColorView->palette();
    colors.setColor(QPalette::Window, backgroundColor());
    m_backgroundColorView->setPalette(colors);
}

// Shows the prepared dialog on `window` and keeps `finished` for end(). It returns at once; the
// answer comes through the callback.
void VTLFullscreenImageSelectorWindowController::presentModalWindowInWindow(QWidget* window, Finished finished)
{
    m_finished = std::move(finished);
    // Passing the flags along with Qt::Dialog keeps this a window of its own; setParent() with the
    // parent alone would clear them and embed it. Changing the parent also hides the widget, so
    // show() has to come afterwards.
    if (window && window != parentWidget())
        setParent(window, windowFlags() | Qt::Dialog);
    setWindowModality(Qt::WindowModal);
    show();
    raise();
    activateWindow();
    m_imageView->setFocus();
    // Showing the dialog runs its layout, so the container may now have another size than during
    // the preparation.
    updateScaleFactor();
}

// Finds the scale at which the page fits the container with 20 pixels to spare, and gives it to
// overlay and image alike so that hole and picture stay in step. A 1024 by 768 page in a 700 by
// 500 container gives min(680/1024, 480/768) = 0.625, a hole of 640 by 480.
void VTLFullscreenImageSelectorWindowController::updateScaleFactor()
{
    // Before a page size is known there is nothing to scale, and the division below would be by
    // zero.
    if (m_pageSize.width() <= 0 || m_pageSize.height() <= 0)
        return;
    // The lower bound of 0.01 keeps the scale positive when the container is smaller than the 20
    // pixels taken off.
    const double s = std::max(0.01, std::min((m_containerView->width() - 20) / m_pageSize.width(),
                                             (m_containerView->height() - 20) / m_pageSize.height()));
    m_backgroundColorView->setGeometry(m_containerView->rect());
    m_stencilView->setGeometry(m_containerView->rect());
    m_stencilView->setScaleFactor(s);
    m_imageView->setScaleFactor(s);
    // Puts the overlay back above its siblings, so that it goes on darkening the image.
    m_stencilView->raise();
}

bool VTLFullscreenImageSelectorWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_containerView && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        updateScaleFactor();
    return QDialog::eventFilter(watched, event);
}

// The view has zoomed already, so Sender::ImageView brings just the field and the slider up to
// date and does not set the view again, which could start a loop.
void VTLFullscreenImageSelectorWindowController::resizableImageViewDidZoom(VTLResizableImageView&, double zoomFactor)
{
    setZoomFactor(zoomFactor, Sender::ImageView);
}

// The meeting point for zoom changes. `value` is a percentage from the text field and a factor
// from the other senders: a typed 150 becomes 1.5, shows as "150.00%", moves the slider to 150 and
// sizes the image to 1.5 times its original size. The field is rewritten even when it is the
// sender, so that it shows the value after clamping.
void VTLFullscreenImageSelectorWindowController::setZoomFactor(double value, Sender sender)
{
    double factor = sender == Sender::TextField ? value / 100.0 : value;
    // A zoom of nothing or less, or no number, is no zoom: it stays within the view's bounds.
    if (!std::isfinite(factor))
        factor = m_imageView->zoomFactor();
    factor = std::clamp(factor, VTLResizableImageView::kMinimumZoomFactor, VTLResizableImageView::kMaximumZoomFactor);
    m_zoomFactorTextField->setText(fullscreenZoomText(factor));
    if (sender != Sender::Slider) {
        // Without the blocker, a slider that has the focus would answer with its own rounded
        // value: a zoom of 1.234 sets it to 123, and the image would then jump to 1.23.
        const QSignalBlocker block(m_zoomFactorSlider);
        m_zoomFactorSlider->setValue(int(std::lround(factor * kZoomSliderSteps)));
    }
    if (sender != Sender::ImageView) {
        m_imageView->setZoomFactor(factor);
        m_imageView->setImageSize(m_imageView->originalSize() * factor);
    }
}

// Shows an opacity between 0 and 1 in label, slider and image; 0.5 gives "50.00%" and slider
// position 50. NaN and infinity count as 1, and this is tested before the clamp because clamping
// would let NaN through.
void VTLFullscreenImageSelectorWindowController::setImageOpacity(double opacity, Sender sender)
{
    opacity = std::clamp(std::isfinite(opacity) ? opacity : 1.0, 0.0, 1.0);
    m_imageOpacityLabel->setText(fullscreenOpacityText(opacity));
    if (sender != Sender::Slider) {
        const QSignalBlocker block(m_imageOpacitySlider);
        m_imageOpacitySlider->setValue(int(std::lround(opacity * 100)));
    }
    if (sender != Sender::ImageView) {
        // Values set by the preparation come as Sender::Other and are not stored, so the box
        // receives just what the user chose.
        if (m_imagebox && sender != Sender::Other)
            m_imagebox->setValue(kVTLInspectorPropertiesFullscreenOpacityKey, opacity);
        m_imageView->setImageOpacity(opacity);
    }
}

// The box's colour, or black when there is no box, no colour text, or text that does not parse as
// a colour.
QColor VTLFullscreenImageSelectorWindowController::backgroundColor() const
{
    const QString css = m_imagebox ? m_imagebox->fullscreenBackgroundColor() : QString();
    const QColor color = css.isEmpty() ? QColor() : VTLColor::colorFromCSSRepresentation(css).toQColor();
    return color.isValid() ? color : QColor(Qt::black);
}

// Shows the colour and stores it in the box straight away, as CSS text, the form backgroundColor()
// reads back. end() undoes this on Cancel.
void VTLFullscreenImageSelectorWindowController::setBackgroundColor(const QColor& color)
{
    QPalette colors = m_backgroundColorView->palette();
    colors.setColor(QPalette::Window, color);
    m_backgroundColorView->setPalette(colors);
    if (m_imagebox)
        m_imagebox->setValue(kVTLInspectorPropertiesFullscreenBackgroundColorKey, VTLColor::fromQColor(color).CSSRGBARepresentation());
}

// Moves the image through the view alone. Slider and field change when the view reports its new
// zoom to resizableImageViewDidZoom().
void VTLFullscreenImageSelectorWindowController::fill()
{
    m_imageView->moveAndScaleToViewport(VTLGeometryStandardizedViewportForImageToFillBox(m_imageView->originalSize(), m_pageSize), m_pageSize);
}

void VTLFullscreenImageSelectorWindowController::contain()
{
    m_imageView->moveAndScaleToViewport(VTLGeometryStandardizedViewportForImageToFitBox(m_imageView->originalSize(), m_pageSize), m_pageSize);
}

// Expresses the hole as fractions of the image's size on screen. With the image at (100, 50), 800
// by 400 large, and the hole at (300, 150), 400 by 200 large, the hole lies at (200, 100) within
// the image and the result is x 0.25, y 0.25, width 0.5, height 0.5.
QRectF VTLFullscreenImageSelectorWindowController::effectiveViewport() const
{
    const QRectF frame = m_imageView->geometry();
    if (frame.width() <= 0 || frame.height() <= 0)
        return QRectF();
    // Widget coordinates already run downwards: the hole relative to the image, in its units.
    const QRectF hole = m_stencilView->stencilInnerRect().translated(-frame.topLeft());
    const QRectF viewport = VTLGeometryStandardizeRectWithSize(frame.size(), hole);
    if (!std::isfinite(viewport.x()) || !std::isfinite(viewport.y()) || !std::isfinite(viewport.width())
        || !std::isfinite(viewport.height()))
        return QRectF();
    return viewport;
}

void VTLFullscreenImageSelectorWindowController::accept()
{
    end(true);
}

void VTLFullscreenImageSelectorWindowController::reject()
{
    end(false);
}

// Common end of Apply and Cancel. The callback gets the viewport in both cases, so the receiver
// must go by the `cancelled` flag and not by the rectangle.
void VTLFullscreenImageSelectorWindowController::end(bool applied)
{
    // Read first, while the dialog is still shown and the widgets' geometry is what the user sees.
    const QRectF viewport = effectiveViewport();
    // No usable viewport counts as cancelled.
    const bool cancelled = !applied || viewport.isNull();
    if (cancelled && m_imagebox) {
        // Cancel leaves the box as it was when the chooser opened.
        if (m_imagebox->value(kVTLInspectorPropertiesFullscreenOpacityKey) != m_opacityAtOpen)
            m_imagebox->setValue(kVTLInspectorPropertiesFullscreenOpacityKey, m_opacityAtOpen);
        if (m_imagebox->value(kVTLInspectorPropertiesFullscreenBackgroundColorKey) != m_backgroundAtOpen)
            m_imagebox->setValue(kVTLInspectorPropertiesFullscreenBackgroundColorKey, m_backgroundAtOpen);
    }
    QDialog::done(applied ? QDialog::Accepted : QDialog::Rejected);
    hide();
    m_imagebox.reset();
    // The callback leaves the member before it is called. A second accept() or reject() then finds
    // none to call, and a callback that presents the dialog again can store a new one without
    // losing it here. A moved-from std::function has no defined content, hence the explicit
    // nullptr.
    Finished finished = std::move(m_finished);
    m_finished = nullptr;
    if (finished)
        finished(viewport, cancelled);
}
