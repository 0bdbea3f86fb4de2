/*
 * Covers a pane with a coloured veil that swallows input and carries a rounded panel with a
 * spinner and a text. The veil sits in a separate overlay window that tracks the pane, and fades
 * by way of an opacity effect. Showing begins with beginShowingAboveView, may turn the spinner
 * into a result picture, and ends with finishShowing, which fades out and then tears the overlay
 * down. A view goes through this once: after the teardown it doesn't open again. The panel
 * computes its own size and shadow, but the veil paints that shadow, since it reaches beyond the
 * panel.
 */
#include "ui/VTLFullViewOverlayProgressView.h"

#include "foundation/VTLAssignIfChanged.h"
#include "foundation/VTLDrawing.h"
#include "graphics/VTLColor.h"
#include "ui/VTLSpinner.h"
#include "ui/VTLTextFields.h"
#include "ui/VTLTrackingOverlayWindows.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QWheelEvent>

#include <cmath>

// Qt's blur, which its drop shadow effect draws with (exported by QtWidgets, not declared in its
// public headers).
void qt_blurImage(QPainter* painter, QImage& blurImage, qreal radius, bool quality, bool alphaOnly, int transposed = 0);

namespace {

constexpr int kOverlayFadeMs = 750;
constexpr double kOverlayPanelShadowBlurRadius = 4;
constexpr QPoint kOverlayPanelShadowOffset(0, 2);

// Centres a size in a rectangle on whole pixels: sizes round up so nothing is cut off, positions
// round down. A size of 30.2 by 20 in a 100 by 100 area becomes 31 by 20 at (34, 40); with an
// offset of 10 the top becomes 30.
QRect vtlOverlayCentredRect(const QSizeF& size, const QRectF& in, double offsetUpwards = 0)
{
    // Offsets follow the y-up convention of the layout rules: positive moves up.
    const QPointF centre(in.center().x(), in.center().y() - offsetUpwards);
    const QSize whole(int(std::ceil(size.width())), int(std::ceil(size.height())));
    return QRect(QPoint(int(std::floor(centre.x() - whole.width() / 2.0)), int(std::floor(centre.y() - whole.height() / 2.0))),
                 whole);
}

} // namespace

VTLProgressOverlayPanelView::VTLProgressOverlayPanelView(QWidget* parent)
    : QWidget(parent)
    , m_font(QStringLiteral("Helvetica"), 16)
{
    // Replaces the point size given above by pixels, so the text doesn't grow with the screen's
    // dots per inch.
    m_font.setPixelSize(16);
    auto* spinner = new VTLSpinnerView(this);
    spinner->setColor(QColor::fromRgbF(0.2, 0.2, 0.2, 1.0));
    m_progressView = spinner;
    m_label = new QLabel(this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void VTLProgressOverlayPanelView::setDescriptionString(const QString& text)
{
    // Qt treats a null and an empty string as equal, yet here they differ: null means no layout at
    // all, empty is laid out as a text. Hence the second comparison.
    if (text == m_description && text.isNull() == m_description.isNull())
        return;
    m_description = text;
    updateForSettings();
}

void VTLProgressOverlayPanelView::setDescriptionFont(const QFont& font)
{
    if (VTLAssignIfChanged(m_font, font))
        updateForSettings();
}

QSizeF VTLProgressOverlayPanelView::suggestedSizeForDisplay() const
{
    switch (m_sizing) {
    case SizeFromText: {
        // The panel is a square with the longer padded side. A text of 120 by 19 with a padding of
        // 20 gives max(160, 59), so 160 by 160.
        const double side = std::max(m_textSize.width() + 2 * m_padding.width(), m_textSize.height() + 2 * m_padding.height());
        return QSizeF(side, side);
    }
    case FixedSize:
        return m_fixedSize;
    default:
        return QSizeF();
    }
}

// Does the whole layout from the current text, font, colour and sizing. With a null description it
// leaves everything as it is, so fonts set earlier take effect once a text arrives.
void VTLProgressOverlayPanelView::updateForSettings()
{
    if (m_description.isNull())
        return;
    ++m_layouts;
    m_label->setText(m_description);
    m_label->setFont(m_font);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, m_descriptionColor);
    m_label->setPalette(palette);
    const QFontMetricsF metrics(m_font);
    // Must come before suggestedSizeForDisplay, which reads m_textSize when the size follows the
    // text.
    m_textSize = QSizeF(std::ceil(metrics.horizontalAdvance(m_description)), std::ceil(metrics.height()));
    const QSizeF s = suggestedSizeForDisplay();
    if (m_sizing == FixedSize) {
        const QSizeF room(s.width() - 2 * m_padding.width(), s.height() - 2 * m_padding.height());
        // With a fixed panel the text has to give way: the label's font is fitted to the room
        // inside the padding, and the label's size is then taken from the result.
        VTLTextFieldScaleFontToFitSize(m_label, room);
        m_label->adjustSize();
        m_labelSize = QSizeF(m_label->size());
    } else {
        m_labelSize = m_textSize;
    }
    // Lifts the label above the spinner. For a panel of 160, a text height of 19 and a padding of
    // 20 this is 80 - 19 - 20 = 41 upwards, which puts the label's top at 29, clear of the spinner
    // that starts at 60.
    m_labelOffsetY = s.height() / 2 - m_textSize.height() - m_padding.height();
    resize(s.toSize());
    // Needed besides resizeEvent, because a hidden panel gets that event only when shown and an
    // unchanged size brings none.
    placeChildren();
}

void VTLProgressOverlayPanelView::placeChildren()
{
    const QSizeF s(size());
    // The comparison depends on the order of the sizing enumerators; a new one placed after
    // FixedSize leaves its label unplaced here.
    if (m_sizing <= FixedSize && m_label)
        m_label->setGeometry(vtlOverlayCentredRect(m_labelSize, QRectF(rect()), m_labelOffsetY));
    if (m_progressView) {
        const double side = s.width() / 4;
        m_progressView->setGeometry(vtlOverlayCentredRect(QSizeF(side, side), QRectF(rect())));
    }
}

void VTLProgressOverlayPanelView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void VTLProgressOverlayPanelView::startAnimations()
{
    // After showResult the progress view is a label with a picture, the cast gives null and
    // nothing happens. The same goes for stopAnimations.
    if (auto* spinner = qobject_cast<VTLSpinnerView*>(m_progressView.data()))
        spinner->startAnimating();
}

void VTLProgressOverlayPanelView::stopAnimations()
{
    if (auto* spinner = qobject_cast<VTLSpinnerView*>(m_progressView.data()))
        spinner->stopAnimating();
}

void VTLProgressOverlayPanelView::showResult(const QImage& image, const QString& text)
{
    // Read before the spinner is deleted, so the picture can take its exact place.
    const QRect spinnerFrame = m_progressView ? m_progressView->geometry() : QRect();
    auto* imageView = new QLabel(this);
    // Stretches the picture to the label's square, so an image that isn't square is distorted.
    imageView->setScaledContents(true);
    imageView->setPixmap(QPixmap::fromImage(image));
    imageView->setGeometry(spinnerFrame);
    imageView->show();
    stopAnimations();
    delete m_progressView.data();
    // The picture takes over the spinner's role, so placeChildren goes on centring it at a quarter
    // of the panel's width.
    m_progressView = imageView;
    if (text.isNull()) {
        m_label->hide(); // fades out
        return;
    }
    const double w = width(), h = height();
    const QRect old = m_label->geometry();
    m_label->setText(text);
    m_label->adjustSize();
    const QSizeF newSize(m_label->size());
    // The panel may grow but never shrinks: a text 200 wide with a padding of 20 widens a panel of
    // 160 to 240, while a short text leaves it at 160.
    const double newWidth = std::max(2 * m_padding.width() + newSize.width(), w);
    // In the y-up space of the rules: the old label's origin is its bottom edge.
    const double oldYUp = h - (old.top() + old.height());
    m_labelSize = newSize;
    m_labelOffsetY = h / 2 - oldYUp - newSize.height() / 2;
    resize(int(std::ceil(newWidth)), int(h));
    placeChildren();
    // Resizing keeps the top left corner, so a widened panel has to be centred in the veil again.
    if (auto* veil = parentWidget())
        move(vtlOverlayCentredRect(QSizeF(size()), QRectF(veil->rect())).topLeft());
}

// The area the shadow can touch, in the panel's coordinates. A panel of 160 by 160 gives 168 by
// 168 from (-4, -2): 4 beyond each side, 2 above and 6 below.
QRect VTLProgressOverlayPanelView::shadowRect() const
{
    const int blur = int(std::ceil(kOverlayPanelShadowBlurRadius));
    return rect().translated(kOverlayPanelShadowOffset).adjusted(-blur, -blur, blur, blur);
}

QImage VTLProgressOverlayPanelView::shadowImage(qreal devicePixelRatio) const
{
    // Blurring on each repaint would be costly, so the picture is kept while size, panel colour
    // and pixel ratio stay the same. Anything new that affects the picture must join this test.
    if (!m_shadow.isNull() && m_shadowSize == size() && m_shadowPanelColor == m_panelColor &&
        m_shadow.devicePixelRatio() == devicePixelRatio)
        return m_shadow;
    // What Qt's drop shadow effect draws, with the blur it draws with: the panel's shape, offset,
    // its alpha blurred, filled with the shadow's colour. The panel is opaque over its shape, so
    // its label and spinner add nothing to it.
    const QRect area = shadowRect();
    // Counted in device pixels: an area of 168 at a ratio of 2 needs 336.
    QImage image(area.size() * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QImage shape(image.size(), QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.scale(devicePixelRatio, devicePixelRatio);
        // Moves the panel's origin to (0, 2) - (-4, -2) = (4, 4) in the image, leaving a margin of
        // 4 on all sides for the blur.
        painter.translate(kOverlayPanelShadowOffset - area.topLeft());
        painter.fillPath(VTLCGPathCreateRoundedRectMutable(8, QRectF(rect())), m_panelColor);
        painter.end();
        QPainter blurred(&image);
        // The shape is already in device pixels, so the radius is scaled as well. The painter on
        // the image ends with this block, before the next one opens on it.
        qt_blurImage(&blurred, shape, kOverlayPanelShadowBlurRadius * devicePixelRatio, false, true);
    }
    QColor shadowColor = VTLColor::quendalsShadowColor().toQColor();
    shadowColor.setAlphaF(0.65);
    QPainter painter(&image);
    // Keeps the blurred alpha and replaces the colour: where the blur left 0.5, the result is 0.5
    // * 0.65 = 0.325.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), shadowColor);
    painter.end();
    // Set only after painting, because the painters above work in raw pixels. It also makes the
    // picture match the ratio test on the next call.
    image.setDevicePixelRatio(devicePixelRatio);
    m_shadow = image;
    m_shadowSize = size();
    m_shadowPanelColor = m_panelColor;
    return m_shadow;
}

void VTLProgressOverlayPanelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(VTLCGPathCreateRoundedRectMutable(8, QRectF(rect())), m_panelColor);
}

VTLFullViewOverlayProgressView::VTLFullViewOverlayProgressView(QWidget* parent)
    : QWidget(parent)
    , m_panel(new VTLProgressOverlayPanelView(this))
{
    m_panel->hide();
    m_panel->installEventFilter(this);
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    m_opacity = new QGraphicsOpacityEffect(this);
    // Starts fully transparent, so the first fade has something to fade in from.
    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);
}

VTLFullViewOverlayProgressView::~VTLFullViewOverlayProgressView()
{
    // Closing the covered window deletes the overlay window, which takes this view with it.
    if (m_window && !m_window->isBeingDestroyed()) {
        // The view is a child of the overlay window; without detaching it first, deleting the
        // window would delete this object a second time.
        setParent(nullptr);
        delete m_window.data();
    }
}

double VTLFullViewOverlayProgressView::alphaValue() const
{
    return m_opacity->opacity();
}

// Opens the overlay on the first call with a view. While it is open, and after the teardown, a
// call only changes the description, and only if the panel still exists.
void VTLFullViewOverlayProgressView::beginShowingAboveView(QWidget* view, const QString& description)
{
    if (view && !m_window && m_teardowns == 0) {
        auto* window = new VTLShieldingOverlayChildWindow;
        window->setTrackedView(view);
        // Changing the parent hides a widget, hence the show call below.
        setParent(window);
        window->setParentWindow(view->window());
        m_window = window;
        setGeometry(window->rect());
        show();
        if (m_panel) {
            m_panel->show();
            m_panel->startAnimations();
        }
        // The veil itself takes the keyboard from the pane it covers.
        if (view->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == view)
            setFocus(Qt::OtherFocusReason);
        fadeTo(1, nullptr);
    }
    if (m_panel) {
        // Setting the text can resize the panel, so it is centred only afterwards.
        m_panel->setDescriptionString(description);
        placePanel();
    }
}

void VTLFullViewOverlayProgressView::placePanel()
{
    if (m_panel)
        m_panel->setGeometry(vtlOverlayCentredRect(m_panel->size(), QRectF(rect())));
}

void VTLFullViewOverlayProgressView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Holds the veil to the full overlay window. Once the geometry matches, Qt sends no further
    // resize event, so this doesn't repeat.
    if (m_window)
        setGeometry(m_window->rect());
    placePanel();
}

bool VTLFullViewOverlayProgressView::eventFilter(QObject* watched, QEvent* event)
{
    // The panel's shadow reaches past the panel: the veil paints it again where the panel goes.
    if (watched == m_panel.data()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            // Repaints the whole veil, which clears the shadow at the old place and draws it at
            // the new one.
            update();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void VTLFullViewOverlayProgressView::transformIntoResultWithImage(const QImage& image, const QString& description)
{
    // A null image leaves the spinner running.
    if (image.isNull() || !m_panel)
        return;
    m_panel->showResult(image, description);
}

void VTLFullViewOverlayProgressView::fadeTo(double alpha, std::function<void()> done)
{
    // Stopping an animation early doesn't emit finished, so the callback of a fade that gets
    // replaced never runs.
    if (m_fade) {
        m_fade->stop();
        delete m_fade.data();
    }
    auto* fade = new QPropertyAnimation(m_opacity, "opacity", this);
    fade->setDuration(kOverlayFadeMs);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    // No start value is set, so the fade begins at the present opacity: ending during a fade-in at
    // 0.4 runs from 0.4 to 0, still over the full duration.
    fade->setEndValue(alpha);
    if (done)
        connect(fade, &QPropertyAnimation::finished, this, std::move(done));
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void VTLFullViewOverlayProgressView::finishShowing()
{
    // A second call during the fade-out would start it anew and put off the teardown, so it is
    // ignored.
    if (!m_window || m_finishing)
        return;
    m_finishing = true;
    fadeTo(0, [this] { tearDown(); });
}

// Takes the overlay apart after the fade-out, but leaves this view alive and without a parent.
void VTLFullViewOverlayProgressView::tearDown()
{
    if (!m_window)
        return;
    ++m_teardowns;
    // Read now, since the link to the parent window is cut below.
    QWidget* parentWindow = m_window->parentWindow();
    if (m_panel) {
        m_panel->stopAnimations();
        m_panel->deleteLater();
        m_panel = nullptr;
    }
    VTLShieldingOverlayChildWindow* window = m_window;
    m_window = nullptr;
    hide();
    // Must happen before the overlay window is deleted, or it would take this view with it.
    setParent(nullptr);
    window->setParentWindow(nullptr);
    window->deleteLater();
    if (parentWindow)
        parentWindow->activateWindow();
}

void VTLFullViewOverlayProgressView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), m_color);
    if (m_panel && m_panel->isVisible()) {
        // Shifts the area from the panel's coordinates to the veil's. The panel is a child and
        // paints later, so it covers the middle and only the rim of the shadow shows.
        const QRect shadow = m_panel->shadowRect().translated(m_panel->pos());
        if (event->rect().intersects(shadow))
            painter.drawImage(shadow.topLeft(), m_panel->shadowImage(devicePixelRatioF()));
    }
}

// Every click, drag, scroll, key and context click on the covered pane ends here.
void VTLFullViewOverlayProgressView::mousePressEvent(QMouseEvent* event) { event->accept(); }
// An event left unaccepted would be passed on to the parent widget.
void VTLFullViewOverlayProgressView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void VTLFullViewOverlayProgressView::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
void VTLFullViewOverlayProgressView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void VTLFullViewOverlayProgressView::wheelEvent(QWheelEvent* event) { event->accept(); }
void VTLFullViewOverlayProgressView::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }
// Keys arrive only while the veil has the focus, which beginShowingAboveView takes if the covered
// pane held it.
void VTLFullViewOverlayProgressView::keyPressEvent(QKeyEvent* event) { event->accept(); }
