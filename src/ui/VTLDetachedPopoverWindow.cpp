/*
 * Shows a content view in a frameless panel that draws its own rounded body and, when asked, its
 * own shadow. The window is larger than the body by shadowMargin() on every side; callers work
 * with the body's rectangle, and frame() and setFrame() convert between the two. Geometry changes
 * end in layoutBody(), which places body, content and close button and then renews the input
 * region. The shadow is rendered once into a cached image, which is dropped whenever the size, the
 * style or the shadow setting changes.
 */
#include "ui/VTLDetachedPopoverWindow.h"

#include "foundation/VTLDrawing.h"
#include "platform/VTLWindowInputRegion.h"
#include "ui/VTLButtonImages.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <vector>

VTLDetachedPopoverBackgroundView::VTLDetachedPopoverBackgroundView(QWidget* parent)
    : QWidget(parent)
{
}

QPainterPath VTLDetachedPopoverBackgroundView::cgPathRefForBounds(const QRectF& bounds)
{
    // The window's shadow uses this same outline, so the hole cut in the shadow matches the body's
    // corners.
    return VTLCGPathCreateRoundedRectMutable(5, bounds);
}

void VTLDetachedPopoverBackgroundView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF bounds(rect());
    // Each gradient runs from the top centre to the bottom centre.
    QLinearGradient outer(bounds.center().x(), bounds.top(), bounds.center().x(), bounds.bottom());
    outer.setColorAt(0, QColor::fromRgbF(1.0, 0.99, 1.0));
    outer.setColorAt(1, QColor::fromRgbF(0.97, 0.97, 0.97));
    painter.fillPath(cgPathRefForBounds(bounds), outer);
    // The second fill is inset by half a point, so the first gradient stays visible only as a thin
    // rim.
    const QRectF inner = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath innerPath = cgPathRefForBounds(inner);
    QLinearGradient body(inner.center().x(), inner.top(), inner.center().x(), inner.bottom());
    body.setColorAt(0, QColor::fromRgbF(0.99, 0.99, 0.99));
    body.setColorAt(1, QColor::fromRgbF(0.92, 0.92, 0.92));
    painter.fillPath(innerPath, body);
    // Keeps the grain from spilling over the rounded corners.
    painter.setClipPath(innerPath);
    VTLCGDrawPlasticityGrainPatternInCGContext(&painter, inner);
}

namespace {

// Qt's own blur (the one of QGraphicsBlurEffect) over an image, rendered through a scene.
QImage vtlPopoverBlurredImage(const QImage& image, double radius)
{
    QGraphicsScene scene;
    auto* item = new QGraphicsPixmapItem(QPixmap::fromImage(image));
    auto* blur = new QGraphicsBlurEffect;
    blur->setBlurRadius(radius);
    blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
    item->setGraphicsEffect(blur);
    // The scene takes ownership of the item, and the item already owns the effect, so both are
    // freed with the scene on return.
    scene.addItem(item);
    QImage blurred(image.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the scene paints only where it has something to
    // show.
    blurred.fill(Qt::transparent);
    QPainter painter(&blurred);
    const QRectF all(QPointF(0, 0), QSizeF(image.size()));
    // Equal source and target rectangles keep the picture at 1:1 and in place; blur that reaches
    // past the image's edge is cut off.
    scene.render(&painter, all, all);
    return blurred;
}

} // namespace

QImage VTLShadowImageForPath(const QPainterPath& path, const QSize& size, double scale, const VTLShadowStyle& style)
{
    // `size` is in points: 100 x 50 at scale 2 gives 200 x 100 pixels.
    QImage image((QSizeF(size) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (path.isEmpty() || image.isNull())
        return image;
    const QRectF bounds(QPointF(0, 0), QSizeF(size));
    {
        // The caster: the path shrunk about the centre, filled in the shadow colour, then blurred.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.scale(scale, scale);
        // Set before the shrinking, so the offset itself is not reduced.
        painter.translate(style.offset);
        // Shrinks about the centre rather than the origin: a centred path of 100 x 50 becomes 95 x
        // 45, drawn in by 2.5 on every side.
        painter.translate(bounds.center());
        painter.scale(0.95, 0.9);
        painter.translate(-bounds.center());
        painter.fillPath(path, style.shadowColor);
    }
    // The radius is in pixels, so a blur of 10 points becomes 20 at scale 2. The painter of the
    // block above has ended by now, as it must before its image is replaced.
    image = vtlPopoverBlurredImage(image, std::max(1.0, style.blur * scale));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.scale(scale, scale);
    // Cuts the shadow away under the path, so only the part outside it remains. In this mode the
    // fill colour does not matter.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(path, Qt::black);
    // Back to normal painting, otherwise the outline would erase instead of draw.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(QPen(style.shadowStrokeColor, 1));
    painter.drawPath(path);
    painter.end();
    // Set only after painting: a painter opened on an image with a ratio applies it by itself,
    // which would double the scale() above.
    image.setDevicePixelRatio(scale);
    return image;
}

VTLDetachedPopoverWindow::VTLDetachedPopoverWindow(const QRect& contentRect, QWidget* parent, Qt::WindowFlags)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground, true);
    // Made before the shadow and the frame are set, because both lead to layoutBody(), which uses
    // the body without a check.
    m_body = new VTLDetachedPopoverBackgroundView(this);
    setHasCustomShadow(true);
    setFrame(contentRect);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            &VTLDetachedPopoverWindow::applicationStateChanged);
}

VTLDetachedPopoverWindow::~VTLDetachedPopoverWindow() = default;

void VTLDetachedPopoverWindow::setHasCustomShadow(bool on)
{
    if (on == m_customShadow)
        return;
    // Read before the switch and set again after it, so the body keeps its place even when the
    // margin around it changes.
    const QRect body = frame();
    m_customShadow = on;
    // Without our shadow the window manager may draw its own.
    const bool visible = isVisible();
    // Qt hides a window when its flags change, hence the show() at the end for one that was
    // visible.
    setWindowFlag(Qt::NoDropShadowWindowHint, on);
    setFrame(body.isValid() ? body : QRect(0, 0, 1, 1));
    m_shadowCache = QImage();
    if (visible)
        show();
}

void VTLDetachedPopoverWindow::setHasCloseButton(bool on)
{
    if (on == hasCloseButton())
        return;
    if (!on) {
        delete m_closeButton;
        // The layout and look methods test this pointer, so it must not outlive the button.
        m_closeButton = nullptr;
        return;
    }
    m_closeButton = new QToolButton(m_body);
    m_closeButton->setAutoRaise(true);
    m_closeButton->setIconSize(QSize(12, 12));
    m_closeButton->setFixedSize(14, 14);
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    m_closeButton->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    connect(m_closeButton, &QToolButton::clicked, this, &QWidget::close);
    updateCloseButtonLook();
    layoutBody();
    m_closeButton->show();
    // Content set earlier may cover the same corner, so the button goes above it.
    m_closeButton->raise();
}

void VTLDetachedPopoverWindow::updateCloseButtonLook()
{
    if (!m_closeButton)
        return;
    // Active windows show the cross in grey, inactive ones fainter.
    QColor color = QColor::fromRgbF(0.45, 0.45, 0.45);
    if (!hasKeyAppearance())
        color.setAlphaF(0.5);
    m_closeButton->setIcon(VTLButtonImages::simpleCloseButtonImage(QSizeF(12, 12), color));
}

void VTLDetachedPopoverWindow::setContentView(QWidget* view)
{
    if (view == m_contentView)
        return;
    // The former view is handed back, not deleted: it is left hidden without a parent, and its
    // user must keep or delete it.
    if (m_contentView)
        m_contentView->setParent(nullptr);
    m_contentView = view;
    if (view) {
        view->setParent(m_body);
        // Changing the parent hides a widget, so it has to be shown again.
        view->show();
        // Below the close button, which stays on top.
        if (m_closeButton)
            view->stackUnder(m_closeButton);
    }
    layoutBody();
}

void VTLDetachedPopoverWindow::setContentSize(const QSize& size)
{
    const QRect body = frame();
    // The top left corner stays, so the panel grows to the right and downwards.
    setFrame(QRect(body.topLeft(), size));
}

QRect VTLDetachedPopoverWindow::frame() const
{
    const int m = shadowMargin();
    // The inverse of setFrame(): with a margin of 20, a window at (80, 80) of 240 x 190 has its
    // body at (100, 100) with 200 x 150.
    return geometry().adjusted(m, m, -m, -m);
}

void VTLDetachedPopoverWindow::setFrame(const QRect& frame, bool animate)
{
    const int m = shadowMargin();
    const QRect window = frame.adjusted(-m, -m, m, m);
    // A running animation would go on writing its own geometry over the new one.
    if (m_frameAnimation) {
        m_frameAnimation->stop();
        delete m_frameAnimation;
        m_frameAnimation = nullptr;
    }
    if (animate && isVisible()) {
        m_frameAnimation = new QPropertyAnimation(this, "geometry", this);
        m_frameAnimation->setDuration(200);
        // Without a start value the animation begins at the current geometry, so one that was
        // interrupted continues from where it stopped. Each step that changes the size lays out
        // the body through resizeEvent().
        m_frameAnimation->setEndValue(window);
        // The default policy keeps the object after it ends, so the pointer stays valid for the
        // next call to delete.
        m_frameAnimation->start();
        return;
    }
    setGeometry(window);
    // Called directly because a hidden window, or one whose size stays the same, gets no resize
    // event at this point.
    layoutBody();
}

void VTLDetachedPopoverWindow::setShadowStyle(const VTLShadowStyle& style)
{
    m_shadowStyle = style;
    m_shadowCache = QImage();
    update();
}

void VTLDetachedPopoverWindow::layoutBody()
{
    const int m = shadowMargin();
    // A window smaller than its two margins gives an empty body: 30 wide with margins of 20 would
    // be -10 and becomes 0.
    m_body->setGeometry(m, m, std::max(0, width() - 2 * m), std::max(0, height() - 2 * m));
    if (m_contentView)
        m_contentView->setGeometry(m_body->rect());
    if (m_closeButton)
        m_closeButton->move(2, 2); // the top left corner, kept there when the panel grows
    updateInputRegion();
}

void VTLDetachedPopoverWindow::updateInputRegion()
{
    // Before the native window exists there is nothing to set the region on; showEvent() calls
    // this again.
    if (!testAttribute(Qt::WA_WState_Created))
        return;
    // With our own shadow only the body is passed on, so the margin around it is left out of the
    // region.
    const QRect input = m_customShadow ? m_body->geometry() : rect();
    VTLWindowSetInputRegion(this, QRegion(input));
}

void VTLDetachedPopoverWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_shadowCache = QImage();
    layoutBody();
}

void VTLDetachedPopoverWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateInputRegion();
}

void VTLDetachedPopoverWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        updateCloseButtonLook();
}

void VTLDetachedPopoverWindow::applicationStateChanged(Qt::ApplicationState state)
{
    // Hides while the application is in the background, like the popover it came from.
    if (state != Qt::ApplicationActive && isVisible()) {
        // Remembers that the hiding happened here, so a panel hidden for another reason does not
        // reappear when the application becomes active.
        m_hiddenOnDeactivate = true;
        hide();
    } else if (state == Qt::ApplicationActive && m_hiddenOnDeactivate) {
        m_hiddenOnDeactivate = false;
        show();
    }
}

// Also receives presses that the body or the content leave unhandled, since Qt passes ignored
// mouse events on to the parent.
void VTLDetachedPopoverWindow::mousePressEvent(QMouseEvent* event)
{
    // Movable by dragging its background.
    if (event->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
}

void VTLDetachedPopoverWindow::paintEvent(QPaintEvent*)
{
    if (!m_customShadow)
        return;
    const double scale = devicePixelRatioF();
    // Compares pixels, not points: a change of ratio from 1 to 2 turns 200 x 100 into 400 x 200
    // and renews the image even without a resize. The rounding must match the one in
    // VTLShadowImageForPath(), or the image would be rendered at every paint.
    if (m_shadowCache.isNull() || m_shadowCache.size() != (QSizeF(size()) * scale).toSize()) {
        const QPainterPath outline = VTLDetachedPopoverBackgroundView::cgPathRefForBounds(
            QRectF(kShadowMargin, kShadowMargin, width() - 2 * kShadowMargin, height() - 2 * kShadowMargin));
        m_shadowCache = VTLShadowImageForPath(outline, size(), scale, m_shadowStyle);
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), m_shadowCache);
}
