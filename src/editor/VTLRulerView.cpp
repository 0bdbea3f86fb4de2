/*
 * Draws a ruler's scale, passes its mouse events to the controller behind the client view and
 * slides the scale in and out. What is drawn hangs on ruleOrigin(), which is worked out anew from
 * the client's or document's current place plus the stored offset; event filters on both views ask
 * for a repaint when they move or resize. The area indicating ruler keeps its child views and
 * their client rectangles in two hashes under the same identifiers, and places the views again
 * from those rectangles whenever the origin may have changed.
 */
#include "editor/VTLRulerView.h"

#include "editor/VTLRulerGeometry.h"
#include "editor/VTLWebkitEditingViewController.h"
#include "editor/VTLWebkitWYSIWYGEditingView.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPropertyAnimation>
#include <QVariantAnimation>
#include <cmath>

VTLRulerView::VTLRulerView(Orientation orientation, QWidget* parent) : QWidget(parent), m_orientation(orientation)
{
    // Qt no longer erases the background, so paintEvent() has to fill the whole dirty area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

VTLRulerView::~VTLRulerView()
{
    // Stopping an animation before its end does not emit finished, so the finish block of a slide
    // still running here is not called.
    if (m_showAnimation)
        m_showAnimation->stop();
}

void VTLRulerView::setOrientation(Orientation orientation)
{
    m_orientation = orientation == Vertical ? Vertical : Horizontal;
    updateGeometry();
    update();
}

void VTLRulerView::setRuleThickness(double thickness)
{
    // Clamping would let NaN through, so values that are not finite fall back to 28 first. For
    // example -5 becomes 0 and 5000 becomes 1000.
    m_ruleThickness = std::isfinite(thickness) ? std::clamp(thickness, 0.0, 1000.0) : 28.0;
    updateGeometry();
    update();
}

QSize VTLRulerView::sizeHint() const
{
    // Rounded up so that a fractional thickness still fits: 28.5 asks for 29 pixels.
    const int t = int(std::ceil(m_ruleThickness));
    return isVertical() ? QSize(t, 100) : QSize(100, t);
}

void VTLRulerView::setClientView(QWidget* view)
{
    // One widget may be both client and document view. It has a single filter entry for this
    // ruler, so the filter is only removed when the other role does not still need it.
    if (m_clientView && m_clientView != m_documentView)
        m_clientView->removeEventFilter(this);
    m_clientView = view;
    if (view)
        view->installEventFilter(this);
    update();
}

void VTLRulerView::setDocumentView(QWidget* view)
{
    if (m_documentView && m_documentView != m_clientView)
        m_documentView->removeEventFilter(this);
    m_documentView = view;
    if (view)
        view->installEventFilter(this);
    update();
}

bool VTLRulerView::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed: it goes on to the base class and is not swallowed here.
    if ((watched == m_clientView || watched == m_documentView)
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        update();
    return QWidget::eventFilter(watched, event);
}

QWidget* VTLRulerView::scrollView() const
{
    return m_scrollView ? m_scrollView.data() : parentWidget();
}

void VTLRulerView::setHashesColor(const QColor& color)
{
    if (color == m_hashesColor)
        return;
    m_hashesColor = color;
    update();
}

void VTLRulerView::setShortHashLength(double length)
{
    if (length == m_shortHashLength)
        return;
    m_shortHashLength = length;
    update();
}

void VTLRulerView::setLongHashLength(double length)
{
    if (length == m_longHashLength)
        return;
    m_longHashLength = length;
    update();
}

void VTLRulerView::setHashLabelColor(const QColor& color)
{
    if (color == m_hashLabelColor)
        return;
    m_hashLabelColor = color;
    update();
}

void VTLRulerView::setOriginOffset(double offset)
{
    // m_storedOriginOffset holds the sum. With an extra offset of 5, an owner's offset of 10 is
    // stored as 15, and originOffset() gives back 10.
    m_storedOriginOffset = offset + m_extraOriginOffset;
    update();
}

void VTLRulerView::setExtraOriginOffset(double extra)
{
    // The owner's part must be read before the extra offset changes, since originOffset()
    // subtracts the current one. With 15 stored and an extra of 5, a new extra of 20 keeps 10 for
    // the owner and stores 30; read afterwards, the owner's part would come out as -5.
    const double owners = originOffset();
    m_extraOriginOffset = extra;
    m_storedOriginOffset = owners + extra;
    update();
}

double VTLRulerView::ruleOrigin() const
{
    // Goes through global coordinates because the reference view need not be an ancestor of the
    // ruler. If its left edge lies 150 pixels left of a horizontal ruler's and the stored offset
    // is 10, zero is at -140. Without either view only the stored offset counts.
    QWidget* reference = m_clientView ? m_clientView.data() : m_documentView.data();
    double origin = 0.0;
    if (reference) {
        const QPoint p = mapFromGlobal(reference->mapToGlobal(QPoint(0, 0)));
        origin = isVertical() ? p.y() : p.x();
    }
    return origin + m_storedOriginOffset;
}

// ---- Drawing

void VTLRulerView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::white);
    // With a thickness of 28, an offset of 28 moves the scale fully out of the widget and 14
    // leaves half of it. The white fill comes before the shift, so it covers the dirty area in the
    // widget's own place.
    if (m_slideOffset != 0.0) {
        // Sliding in or out: the scale moves across, the uncovered strip stays white.
        if (isVertical())
            painter.translate(-m_slideOffset, 0);
        else
            painter.translate(0, -m_slideOffset);
    }
    drawHashMarksAndLabels(painter, event->rect());
    // The edge line comes after the marks so that it lies over their ends, and it is drawn with
    // the same shift, so it slides along with them.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor::fromRgbF(0.47, 0.47, 0.47), 0));
    const QRect b = rect();
    if (isVertical())
        painter.drawLine(QPoint(b.right(), b.top()), QPoint(b.right(), b.bottom()));
    else
        painter.drawLine(QPoint(b.left(), b.bottom()), QPoint(b.right(), b.bottom()));
}

void VTLRulerView::drawHashMarksAndLabels(QPainter& painter, const QRectF& dirty)
{
    // The members for scale and bounds origin keep their defaults of 1 and 0: positions are plain
    // ruler coordinates, and scrolling enters only through ruleOrigin().
    VTLRulerScale scale;
    scale.pointsPerUnit = m_pointsPerUnit;
    scale.divisionsPerUnit = m_divisionsPerUnit;
    scale.ruleOrigin = ruleOrigin();
    QWidget* scroll = scrollView();
    if (isVertical()) {
        double length = scroll ? scroll->height() : height();
        if (m_documentView)
            length = std::max(length, double(m_documentView->height()));
        // The largest of scroll view, document and ruler is taken, because this length also limits
        // how many marks are made; a shorter one could end the scale too early on a long page.
        scale.length = std::max(length, double(height()));
    } else {
        double length = scroll ? scroll->width() : width();
        if (m_documentView)
            length = std::max(length, double(m_documentView->width()));
        scale.length = std::max(length, double(width()));
    }
    QRectF visible = dirty;
    // mapFrom() requires the scroll view to be an ancestor of the ruler.
    if (scroll && scroll != this)
        visible &= QRectF(mapFrom(scroll, QPoint(0, 0)), QSizeF(scroll->size()));
    // Only the far end is cut to the dirty area. Marks before it are still drawn, since their
    // labels start after the mark and can reach into it.
    const double visibleEnd = isVertical() ? visible.bottom() : visible.right();

    QFont font = painter.font();
    font.setPointSizeF(10);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QRectF b = rect();
    for (const VTLRulerHashMark& mark : VTLRulerHashMarks(scale, visibleEnd)) {
        const double length = mark.labelled ? m_longHashLength : m_shortHashLength;
        if (mark.labelled) {
            painter.setPen(m_hashLabelColor);
            if (isVertical()) {
                painter.save();
                // Turned by -90 degrees the text runs upwards, so it starts at its lower end. A
                // label 20 wide at mark 100 starts at 124 and ends at 104, which leaves the same
                // gap of 4 after the mark as on the horizontal ruler.
                painter.translate(b.left() + 2, mark.position + 4 + metrics.horizontalAdvance(mark.label));
                painter.rotate(-90);
                painter.drawText(QPointF(0, metrics.ascent()), mark.label);
                painter.restore();
            } else {
                painter.drawText(QPointF(mark.position + 4, 2 + metrics.ascent()), mark.label);
            }
        }
        painter.setPen(QPen(m_hashesColor, 0));
        // Marks grow from the edge that faces the document; 0.5 left of the position covers the
        // pixel column before it, as a one-pixel line there.
        const int p = int(std::floor(mark.position - 0.5));
        if (isVertical())
            painter.drawLine(QPointF(b.right(), p), QPointF(b.right() + 1 - length, p));
        else
            painter.drawLine(QPointF(p, b.bottom()), QPointF(p, b.bottom() + 1 - length));
    }
}

// ---- Mouse: the client drags guides out of the ruler

namespace {
// The ruler delegate of the host view, else the controller it shows the page for.
VTLWebkitEditingViewController* rulerViewClientController(QWidget* clientView)
{
    // A client view of another type has no controller to offer, and the mouse handlers then do
    // nothing but accept the event.
    auto* client = qobject_cast<VTLWebkitWYSIWYGEditingView*>(clientView);
    if (!client)
        return nullptr;
    return client->rulerViewDelegate() ? client->rulerViewDelegate() : client->webkitViewController();
}
}  // namespace

void VTLRulerView::mousePressEvent(QMouseEvent* event)
{
    if (VTLWebkitEditingViewController* controller = rulerViewClientController(m_clientView))
        controller->rulerViewHandleMouseDown(this, event);
    // Accepted even without a controller, so that the press does not travel on to the parent
    // widget.
    event->accept();
}

void VTLRulerView::mouseMoveEvent(QMouseEvent* event)
{
    // Only moves with the left button held count as drags, whereas presses and releases are passed
    // on for whichever button caused them.
    if (!(event->buttons() & Qt::LeftButton))
        return;
    if (VTLWebkitEditingViewController* controller = rulerViewClientController(m_clientView))
        controller->rulerViewHandleMouseDragged(this, event);
    event->accept();
}

void VTLRulerView::mouseReleaseEvent(QMouseEvent* event)
{
    if (VTLWebkitEditingViewController* controller = rulerViewClientController(m_clientView))
        controller->rulerViewHandleMouseUp(this, event);
    event->accept();
}

// ---- Show and hide

void VTLRulerView::animateShowingOfRuler(bool show, double duration, std::function<void()> finishBlock)
{
    if (m_showAnimation) {
        // A new slide replaces the running one; the old block still runs (stopped, not finished).
        QVariantAnimation* old = m_showAnimation;
        // Cleared before stop(), so that if stop() does emit finished, the handler below sees
        // another animation and leaves the block to the direct call here. That call has to come
        // before m_showFinishBlock receives the new block.
        m_showAnimation = nullptr;
        old->stop();
        old->deleteLater();
        finishShowAnimation();
    }
    // With a thickness of 28, showing runs from 28 to 0 and hiding from 0 to 28. The duration is
    // in seconds, limited to 60: 0.25 becomes 250 milliseconds.
    const double hidden = requiredThickness();
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(show ? hidden : 0.0);
    animation->setEndValue(show ? 0.0 : hidden);
    animation->setDuration(int(std::lround(std::clamp(duration, 0.0, 60.0) * 1000)));
    animation->setEasingCurve(show ? QEasingCurve::InQuad : QEasingCurve::OutQuad);
    // Set by hand so that a paint before the first animation value already has the starting place.
    m_slideOffset = show ? hidden : 0.0;
    m_showFinishBlock = std::move(finishBlock);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_slideOffset = value.toDouble();
        update();
    });
    connect(animation, &QVariantAnimation::finished, this, [this, animation] {
        if (m_showAnimation != animation)
            return;
        m_showAnimation = nullptr;
        animation->deleteLater();
        finishShowAnimation();
    });
    // Assigned before start(), because an animation of zero duration can finish inside that call
    // and the handler ignores any animation that is not the current one.
    m_showAnimation = animation;
    animation->start();
}

void VTLRulerView::finishShowAnimation()
{
    // The ruler returns to its model state: the scroll view decides whether it is shown.
    m_slideOffset = 0.0;
    // After hiding, too, the offset is back at 0, so a ruler that is still visible is painted in
    // full again; hiding the widget is left to the block or its owner.
    update();
    // The member is emptied before the call, so the block runs once and may itself start a slide
    // with a new block.
    if (auto block = std::exchange(m_showFinishBlock, {}))
        block();
}

// ---- Area indicating ruler

VTLAreaIndicatingRulerView::VTLAreaIndicatingRulerView(Orientation orientation, QWidget* parent)
    : VTLRulerView(orientation, parent)
{
}

VTLAreaIndicatingRulerView::~VTLAreaIndicatingRulerView()
{
    // In a destructor the call resolves to this class's own override, which still needs the
    // indicator hashes; they live until the body has ended.
    setClientView(nullptr);
}

void VTLAreaIndicatingRulerView::addIndicatorView(QWidget* view, const QRectF& frame, const QString& identifier)
{
    if (!view || identifier.isEmpty())
        return;
    // Another view under the same identifier is replaced without a fade. Adding the same view
    // again keeps it and only places it anew.
    if (QWidget* old = m_indicatorViews.value(identifier); old && old != view)
        old->deleteLater();
    // The parent comes first because the geometry is in the ruler's coordinates. Changing the
    // parent also hides a widget, hence the show() below, which follows the fade's setup so that a
    // new view does not flash at full opacity.
    view->setParent(this);
    view->setGeometry(VTLRulerFixupIndicatorFrame(frame, isVertical(), ruleThickness(), ruleOrigin()).toAlignedRect());
    fadeIndicatorView(view, true);
    view->show();
    m_indicatorViews.insert(identifier, view);
    // The client rectangle is stored as given, not the fitted one, so that it can be fitted again
    // for another origin or thickness.
    m_indicatorRects.insert(identifier, frame);
}

void VTLAreaIndicatingRulerView::fadeIndicatorView(QWidget* view, bool in)
{
    // An opacity effect only while the fade runs: the view paints plainly before and after.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        effect->setOpacity(in ? 0.0 : 1.0);
        view->setGraphicsEffect(effect);
    }
    // A fade still running gives way, from the opacity it reached.
    for (auto* running : effect->findChildren<QPropertyAnimation*>()) {
        // Cut off before it stops, so that the end of an old fade-out cannot delete a view that is
        // being faded in again. A fade-in interrupted at 0.4 continues from 0.4 down to 0, over
        // the full duration.
        running->disconnect();
        running->stop();
    }
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(kVTLAreaIndicatorFadeMilliseconds);
    fade->setStartValue(effect->opacity());
    fade->setEndValue(in ? 1.0 : 0.0);
    const QPointer<QWidget> faded(view);
    connect(fade, &QPropertyAnimation::finished, view, [faded, in] {
        if (!faded)
            return;
        if (in) {
            faded->setGraphicsEffect(nullptr);
        } else {
            faded->hide();
            faded->deleteLater();
        }
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void VTLAreaIndicatingRulerView::updateIndicatorViewWithIdentifier(const QString& identifier, const QRectF& frame)
{
    QWidget* view = m_indicatorViews.value(identifier);
    if (!view)
        return;
    view->setGeometry(VTLRulerFixupIndicatorFrame(frame, isVertical(), ruleThickness(), ruleOrigin()).toAlignedRect());
    m_indicatorRects.insert(identifier, frame);
}

void VTLAreaIndicatingRulerView::removeIndicatorViewWithIdentifier(const QString& identifier)
{
    if (!m_indicatorViews.contains(identifier))
        return;
    // The identifier is given up at once, while the view is still fading: it can be used for a new
    // view, and the fading one is no longer moved along.
    if (QWidget* view = m_indicatorViews.take(identifier))
        fadeIndicatorView(view, false);
    m_indicatorRects.remove(identifier);
}

QWidget* VTLAreaIndicatingRulerView::createDefaultIndicatorView()
{
    auto* view = new QWidget;
    // A plain child widget does not fill itself with its Window colour unless this is set.
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.75, 0.75, 0.75, 0.35));
    view->setPalette(palette);
    return view;
}

void VTLAreaIndicatingRulerView::setClientView(QWidget* view)
{
    // The base class has to store the client first, since the placing below reads it through
    // ruleOrigin().
    VTLRulerView::setClientView(view);
    updateIndicatorViews();
}

void VTLAreaIndicatingRulerView::updateIndicatorViews()
{
    for (auto it = m_indicatorViews.cbegin(); it != m_indicatorViews.cend(); ++it)
        if (it.value())
            it.value()->setGeometry(
                VTLRulerFixupIndicatorFrame(m_indicatorRects.value(it.key()), isVertical(), ruleThickness(), ruleOrigin())
                    .toAlignedRect());
}

bool VTLAreaIndicatingRulerView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == clientView() && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        updateIndicatorViews();
    return VTLRulerView::eventFilter(watched, event);
}

void VTLAreaIndicatingRulerView::paintEvent(QPaintEvent* event)
{
    // Catches changes of origin that only ask for a repaint, such as a new offset or a moved
    // document view. Setting an unchanged geometry has no effect, so this does not cause endless
    // repaints.
    updateIndicatorViews();
    VTLRulerView::paintEvent(event);
}
