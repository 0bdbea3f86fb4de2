/*
 * Builds a frameless top-level window out of plain widgets: a title bar and a content area stacked
 * in a layout, with resize strips and a corner grip floating above them. Resizing and title bar
 * drags are offered to the window manager first, and the strips can also do the resizing
 * themselves. The pinned state lives in the window and drives both the stay-on-top flag and the
 * pin's pictures. Each change of it goes on to the delegate, and the preference class at the end
 * uses that to store it and to put it back when it attaches.
 */
#include "ui/VTLFlatTitleBarWindow.h"

#include "graphics/VTLColor.h"
#include "platform/VTLUserDefaults.h"
#include "ui/VTLButtonImages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QSizeGrip>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

QToolButton* vtlFlatTitleButton(QWidget* parent, int side)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(side, side);
    button->setIconSize(QSize(side, side));
    // Without this style sheet the tool button would add its own frame and padding, and the
    // picture would no longer fill the fixed square.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
    return button;
}

// Normal and rollover pictures of a title button, as one icon (Active is the hovered state).
QIcon vtlFlatTitleButtonIcon(const QIcon& normal, const QIcon& rollover, int side)
{
    QIcon icon;
    // The picture is rendered once per scale, so a 16-point button gets one set for ordinary
    // screens and one for double density, and the icon picks the fitting one.
    for (const double scale : {1.0, 2.0}) {
        QPixmap n = QPixmap::fromImage(VTLButtonImages::render(normal, QSizeF(side, side), scale));
        QPixmap r = QPixmap::fromImage(VTLButtonImages::render(rollover, QSizeF(side, side), scale));
        // The ratio tells Qt that the pixmap for scale 2 covers the same logical size as the one
        // for scale 1, not twice as much.
        n.setDevicePixelRatio(scale);
        r.setDevicePixelRatio(scale);
        icon.addPixmap(n, QIcon::Normal);
        icon.addPixmap(r, QIcon::Active);
    }
    return icon;
}

constexpr int kVTLFlatWindowEdgeThickness = 4;

// A thin strip along one edge of the frameless window: pressing it hands the resize to the window
// manager (as its own frame would); where there is none, the strip follows the mouse itself.
class VTLFlatWindowResizeEdge : public QWidget
{
public:
    VTLFlatWindowResizeEdge(QWidget* window, Qt::Edges edges)
        : QWidget(window)
        , m_edges(edges)
    {
        // The tests are for equality, so a combination such as bottom and left matches neither and
        // gets the diagonal cursor, whose slant fits that corner.
        const bool horizontal = edges == Qt::LeftEdge || edges == Qt::RightEdge;
        const bool vertical = edges == Qt::TopEdge || edges == Qt::BottomEdge;
        setCursor(horizontal ? Qt::SizeHorCursor : vertical ? Qt::SizeVerCursor : Qt::SizeBDiagCursor);
        setProperty("vtlEdges", int(edges));
    }

    Qt::Edges edges() const { return m_edges; }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        QWidget* w = window();
        // When the window manager accepts, m_tracking stays false and mouseMoveEvent does nothing,
        // so the two ways of resizing never compete.
        if (w->windowHandle() && w->windowHandle()->startSystemResize(m_edges))
            return;
        m_tracking = true;
        // Each move is measured from this press position and geometry, not from the previous move,
        // so size limits and rounding don't add up during a drag.
        m_pressGlobal = event->globalPos();
        m_startGeometry = w->geometry();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_tracking)
            return;
        QWidget* w = window();
        const QPoint delta = event->globalPos() - m_pressGlobal;
        // Dragging the left edge 10 to the left gives a delta of -10, so a width of 300 becomes
        // 310; on the right edge the same movement gives 290.
        QSize size = m_startGeometry.size();
        if (m_edges & Qt::LeftEdge)
            size.rwidth() -= delta.x();
        if (m_edges & Qt::RightEdge)
            size.rwidth() += delta.x();
        if (m_edges & Qt::TopEdge)
            size.rheight() -= delta.y();
        if (m_edges & Qt::BottomEdge)
            size.rheight() += delta.y();
        // Dragging past the opposite edge would give a negative size, hence the floor of 1 by 1.
        // The layout call then applies the window's minimum and maximum sizes.
        size = QLayout::closestAcceptableSize(w, size.expandedTo(QSize(1, 1)));
        // Anchored at the old top left, which is right for the right and bottom edges. The left
        // and top edges need the shift below, or the far side would move instead.
        QRect geometry(m_startGeometry.topLeft(), size);
        // The edges held still stay where they were.
        if (m_edges & Qt::LeftEdge)
            geometry.moveRight(m_startGeometry.right());
        if (m_edges & Qt::TopEdge)
            geometry.moveBottom(m_startGeometry.bottom());
        w->setGeometry(geometry);
    }

    void mouseReleaseEvent(QMouseEvent*) override { m_tracking = false; }

private:
    Qt::Edges m_edges;
    bool m_tracking = false;
    QPoint m_pressGlobal;
    QRect m_startGeometry;
};

} // namespace

// The child widgets are created in an order that matters: the pin button must exist before its
// pictures and visibility are set, and the strips and the grip before they are placed.
VTLIOs7StyleWindow::VTLIOs7StyleWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    // No translucent effect view here: the window is drawn at alpha 0.98 over a white ground.
    setAttribute(Qt::WA_TranslucentBackground, true);
    setWindowOpacity(0.98);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_titleBar = new QWidget(this);
    m_titleBar->setFixedHeight(kTitleBarHeight);
    // Presses on the bare title bar come to eventFilter, which starts the window move; the buttons
    // handle their own presses.
    m_titleBar->installEventFilter(this);
    auto* bar = new QHBoxLayout(m_titleBar);
    bar->setContentsMargins(14, 0, 14, 0);
    bar->setSpacing(0);

    m_closeButton = vtlFlatTitleButton(m_titleBar, 12);
    m_closeButton->setIcon(vtlFlatTitleButtonIcon(VTLButtonImages::simpleCloseButtonImage(QSizeF(12, 12)),
                                                  VTLButtonImages::simpleHighlightedCloseButtonImage(QSizeF(12, 12)),
                                                  12));
    connect(m_closeButton, &QToolButton::clicked, this, &QWidget::close);
    bar->addWidget(m_closeButton, 0, Qt::AlignVCenter);

    m_title = new QLabel(m_titleBar);
    m_title->setAlignment(Qt::AlignCenter);
    // Lets presses on the title text fall through to the title bar, so the window can be dragged
    // by its title too.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    bar->addWidget(m_title, 1);
    connect(this, &QWidget::windowTitleChanged, m_title, &QLabel::setText);

    m_pinButton = vtlFlatTitleButton(m_titleBar, 16);
    connect(m_pinButton, &QToolButton::clicked, this, [this]() { setPinnedToFloat(!m_pinned); });
    bar->addWidget(m_pinButton, 0, Qt::AlignVCenter);
    // Keeps the title centred whether or not the pin shows.
    auto* balance = new QWidget(m_titleBar);
    // The close button is 12 wide and the pin 16, so 4 more beside the close button makes both
    // sides equal: 12 + 4 = 16.
    balance->setFixedWidth(4);
    bar->insertWidget(1, balance);
    setupPinButtonImages();
    setShowsPinButton(false);

    m_content = new QWidget(this);
    auto* contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_titleBar);
    layout->addWidget(m_content, 1);

    // No window-manager frame: the edges and the corner grip resize the window.
    for (Qt::Edges edges : {Qt::Edges(Qt::LeftEdge), Qt::Edges(Qt::RightEdge), Qt::Edges(Qt::TopEdge),
                            Qt::Edges(Qt::BottomEdge), Qt::Edges(Qt::BottomEdge | Qt::LeftEdge)})
        m_resizeEdges << new VTLFlatWindowResizeEdge(this, edges);
    m_sizeGrip = new QSizeGrip(this);
    placeResizeHandles();
}

// Lays the strips along the edges so that they meet the grip without covering it. With a thickness
// of 4, a grip 16 square and a window of 400 by 300, the right strip runs from y 4 for 300 - 4 -
// 16 = 280 and ends at 284, where the grip begins; the bottom strip runs from x 4 for 380 and ends
// at 384.
void VTLIOs7StyleWindow::placeResizeHandles()
{
    const int t = kVTLFlatWindowEdgeThickness;
    const int grip = m_sizeGrip->sizeHint().width();
    for (QWidget* edge : std::as_const(m_resizeEdges)) {
        // The cast holds because the constructor puts only VTLFlatWindowResizeEdge objects into
        // m_resizeEdges.
        const Qt::Edges edges = static_cast<VTLFlatWindowResizeEdge*>(edge)->edges();
        if (edges == Qt::LeftEdge)
            edge->setGeometry(0, t, t, height() - 2 * t);
        else if (edges == Qt::RightEdge)
            edge->setGeometry(width() - t, t, t, height() - t - grip);
        else if (edges == Qt::TopEdge)
            edge->setGeometry(t, 0, width() - 2 * t, t);
        else if (edges == Qt::BottomEdge)
            edge->setGeometry(t, height() - t, width() - t - grip, t);
        else
            edge->setGeometry(0, height() - t, t, t);
        // The title bar and content fill the window right to its edges, so the strips must lie
        // above them to receive the mouse.
        edge->raise();
    }
    m_sizeGrip->setGeometry(width() - grip, height() - m_sizeGrip->sizeHint().height(), grip,
                            m_sizeGrip->sizeHint().height());
    m_sizeGrip->raise();
}

void VTLIOs7StyleWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeResizeHandles();
}

VTLIOs7StyleWindow::~VTLIOs7StyleWindow() = default;

// Reads m_pinned, so it must run after each change of it. Pinned shows blue at 75 percent and full
// blue under the mouse; unpinned shows grey and turns blue under the mouse.
void VTLIOs7StyleWindow::setupPinButtonImages()
{
    const QColor blue = VTLColor::ios7BlueColor().toQColor();
    QColor normal = m_pinned ? blue : VTLColor::ios7GrayColor().toQColor();
    if (m_pinned)
        normal.setAlphaF(0.75);
    m_pinButton->setIcon(vtlFlatTitleButtonIcon(VTLButtonImages::simplePinButtonImage(QSizeF(16, 16), normal),
                                                VTLButtonImages::simplePinButtonImage(QSizeF(16, 16), blue), 16));
}

void VTLIOs7StyleWindow::setPinnedToFloat(bool pinned)
{
    // An unchanged state returns early, so the window doesn't flicker and the delegate isn't told.
    if (pinned == m_pinned)
        return;
    // Changing a window flag hides the window: show it again where it was.
    const bool visible = isVisible();
    // Taken before the flag changes, since the window is hidden and may be recreated by that.
    const QRect where = geometry();
    setWindowFlag(Qt::WindowStaysOnTopHint, pinned);
    if (visible) {
        setGeometry(where);
        show();
    }
    m_pinned = pinned;
    setupPinButtonImages();
    // Told last, when the flag, m_pinned and the pictures already agree, so a delegate that asks
    // the window gets the new state.
    if (m_delegate)
        m_delegate->updatePinnedToFloatPref(pinned);
}

void VTLIOs7StyleWindow::setShowsPinButton(bool shows)
{
    // Stored separately because the button's isVisible is also false while the window itself is
    // hidden.
    m_showsPinButton = shows;
    // Hidden, the pin keeps its place so the title stays centred.
    QSizePolicy policy = m_pinButton->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_pinButton->setSizePolicy(policy);
    m_pinButton->setVisible(shows);
}

void VTLIOs7StyleWindow::setAllowsBecomingKeyWindow(bool allows)
{
    m_allowsBecomingKey = allows;
    // The attribute only concerns showing the window; the flag below asks the window system to
    // refuse it the focus later on as well.
    setAttribute(Qt::WA_ShowWithoutActivating, !allows);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, !allows);
}

// Replaces the view in the content area; null just empties it. The old view is detached, not
// deleted, so it goes back to the caller, while the new one becomes a child of the content area
// and is deleted with it.
void VTLIOs7StyleWindow::setContentView(QWidget* view)
{
    if (view == m_contentView)
        return;
    if (m_contentView)
        m_contentView->setParent(nullptr);
    m_contentView = view;
    if (view)
        m_content->layout()->addWidget(view);
}

void VTLIOs7StyleWindow::forceHidingMinimizeAndZoomButtons()
{
    m_titleBar->layout()->invalidate();
    m_titleBar->layout()->activate();
}

void VTLIOs7StyleWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        m_titleBar->update();
}

// Watches the title bar only. The native window handle is null until the window has been created,
// and then the press takes its normal way.
bool VTLIOs7StyleWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Dragging the title bar moves the window (the window manager does it, so snapping and
    // screen edges behave as with any window).
    if (watched == m_titleBar && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && windowHandle()) {
            windowHandle()->startSystemMove();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void VTLIOs7StyleWindow::paintEvent(QPaintEvent*)
{
    // A flat white title bar and background (the gradient of both states is one colour).
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(1, 1, 1, 0.98));
}

// Keeps a reference to the defaults, which must therefore outlive this object.
VTLPinnedWindowPreference::VTLPinnedWindowPreference(VTLUserDefaults& defaults, QString key)
    : m_defaults(defaults)
    , m_key(std::move(key))
{
}

void VTLPinnedWindowPreference::updatePinnedToFloatPref(bool pinned)
{
    m_defaults.setBool(pinned, m_key);
}

void VTLPinnedWindowPreference::attach(VTLIOs7StyleWindow* window)
{
    // Without a delegate during the restore, the value just read isn't written straight back to
    // the preferences. It also keeps an earlier delegate from hearing of the change.
    window->setDelegate(nullptr);
    window->setPinnedToFloat(m_defaults.boolForKey(m_key));
    window->setDelegate(this);
}
