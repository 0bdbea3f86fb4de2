/*
 * Lays out rulers and a corner view around a clip view that serves as the viewport, and keeps the
 * scroll bars and the clip view's bounds in step. setRulersVisible stores the wish and either
 * applies it directly or starts slides for the document, the rulers and the corner;
 * setRulersVisiblePriv is where the margins really change. When the document's slide ends, its
 * finish block compares the applied state with the wish and starts again if they differ. Scrolling
 * runs both ways, from the bars through scrollContentsBy and from the clip view through
 * updateScrollBars, with m_updatingScrollBars breaking the circle.
 */
#include "editor/VTLRulerAnimatingScrollView.h"

#include "editor/VTLRulerAnimatingClipView.h"
#include "editor/VTLRulerGeometry.h"
#include "editor/VTLRulerView.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <cmath>

VTLRulerAnimatingScrollView::VTLRulerAnimatingScrollView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

VTLRulerAnimatingScrollView::~VTLRulerAnimatingScrollView() = default;

void VTLRulerAnimatingScrollView::setContentView(VTLClipView* clipView)
{
    // Null is ignored, so a content view can be replaced but not taken away.
    if (!clipView || clipView == m_clipView)
        return;
    // Stored before setViewport, because resize events of the new viewport reach viewportEvent,
    // which works on m_clipView. setViewport also deletes the previous viewport.
    m_clipView = clipView;
    setViewport(clipView);
    connect(clipView, &VTLClipView::boundsChanged, this, &VTLRulerAnimatingScrollView::updateScrollBars);
    // A document grown or shrunk in place moves no bounds: without this the bars would keep the
    // old range, and the wheel could not reach what the document gained.
    connect(clipView, &VTLClipView::documentFrameChanged, this, &VTLRulerAnimatingScrollView::updateScrollBars);
    if (auto* animating = qobject_cast<VTLRulerAnimatingClipView*>(clipView))
        animating->setRulers(m_horizontalRuler, m_verticalRuler);
    // Applies the current state again, so that the margins and the ruler frames suit the new
    // viewport.
    setRulersVisiblePriv(m_rulersVisible);
    updateScrollBars();
}

QWidget* VTLRulerAnimatingScrollView::documentView() const
{
    return m_clipView ? m_clipView->documentView() : nullptr;
}

void VTLRulerAnimatingScrollView::setDocumentView(QWidget* view)
{
    // Without a clip view the document is dropped, not remembered: the content view has to be set
    // first.
    if (!m_clipView)
        return;
    m_clipView->setDocumentView(view);
    for (VTLRulerView* ruler : {m_horizontalRuler.data(), m_verticalRuler.data()})
        if (ruler)
            ruler->setDocumentView(view);
    updateScrollBars();
}

void VTLRulerAnimatingScrollView::setHorizontalRulerView(VTLRulerView* ruler)
{
    // A replaced ruler is only hidden; it stays a child of the scroll view and is not deleted
    // here.
    if (m_horizontalRuler && m_horizontalRuler != ruler)
        m_horizontalRuler->hide();
    m_horizontalRuler = ruler;
    if (ruler) {
        ruler->setParent(this);
        ruler->setOrientation(VTLRulerView::Horizontal);
        ruler->setScrollView(this);
        // May be null at this point; setDocumentView hands the document to the rulers when it
        // comes later.
        ruler->setDocumentView(documentView());
    }
    if (auto* animating = qobject_cast<VTLRulerAnimatingClipView*>(m_clipView.data()))
        animating->setRulers(m_horizontalRuler, m_verticalRuler);
    // The new ruler may need another thickness, and with null the room is given back, so the
    // margins are worked out again.
    setRulersVisiblePriv(m_rulersVisible);
}

void VTLRulerAnimatingScrollView::setVerticalRulerView(VTLRulerView* ruler)
{
    if (m_verticalRuler && m_verticalRuler != ruler)
        m_verticalRuler->hide();
    m_verticalRuler = ruler;
    if (ruler) {
        ruler->setParent(this);
        ruler->setOrientation(VTLRulerView::Vertical);
        ruler->setScrollView(this);
        ruler->setDocumentView(documentView());
    }
    if (auto* animating = qobject_cast<VTLRulerAnimatingClipView*>(m_clipView.data()))
        animating->setRulers(m_horizontalRuler, m_verticalRuler);
    // As for the horizontal ruler, but here the left margin is what changes.
    setRulersVisiblePriv(m_rulersVisible);
}

double VTLRulerAnimatingScrollView::currentRulerAnimationDuration() const
{
    // Asks for the keyboard's state at this moment, not the one that came with the last event.
    return VTLRulerAnimationDuration(m_rulerAnimationDuration,
                                     QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier));
}

void VTLRulerAnimatingScrollView::setCornerButtonView(QWidget* view)
{
    if (m_cornerButtonView && m_cornerButtonView != view)
        m_cornerButtonView->hide();
    m_cornerButtonView = view;
    if (!view)
        return;
    // setParent hides a widget, so visibility is set after it, to match the rulers as they are
    // applied now.
    view->setParent(this);
    view->setGeometry(frameForCornerButton());
    view->setVisible(m_rulersVisible);
}

QRect VTLRulerAnimatingScrollView::frameForCornerButton() const
{
    const int w = m_horizontalRuler ? int(std::ceil(m_horizontalRuler->ruleThickness())) : 0;
    const int h = m_verticalRuler ? int(std::ceil(m_verticalRuler->ruleThickness())) : 0;
    return QRect(0, 0, w, h);
}

QRect VTLRulerAnimatingScrollView::contentFrameForRulersVisible(bool visible) const
{
    const QRect all = contentsRect();
    // A scroll bar takes room only while it is shown. With contents of 400 x 300, rulers 20 thick
    // and a vertical bar 15 wide, the frame is (0, 0, 385, 300) without rulers and (20, 20, 365,
    // 280) with them.
    const int scrollBarWidth = verticalScrollBar()->isVisible() ? verticalScrollBar()->width() : 0;
    const int scrollBarHeight = horizontalScrollBar()->isVisible() ? horizontalScrollBar()->height() : 0;
    QRect frame(all.x(), all.y(), all.width() - scrollBarWidth, all.height() - scrollBarHeight);
    if (visible) {
        // Rounded up to whole pixels, so a thickness of 17.5 takes 18 and the ruler does not
        // overlap the content.
        const int left = m_verticalRuler ? int(std::ceil(m_verticalRuler->requiredThickness())) : 0;
        const int top = m_horizontalRuler ? int(std::ceil(m_horizontalRuler->requiredThickness())) : 0;
        frame.adjust(left, top, 0, 0);
    }
    return frame;
}

// ---- Showing and hiding

void VTLRulerAnimatingScrollView::setRulersVisible(bool visible)
{
    // Recorded before the early returns below, since handleRulerAnimationDidFinish relies on it to
    // catch up.
    m_shouldBeVisible = visible;
    auto* clip = qobject_cast<VTLRulerAnimatingClipView*>(m_clipView.data());
    if (!clip) {
        setRulersVisiblePriv(visible);
        return;
    }
    if (clip->isAnimatingRulerShowing())
        return;  // caught up when the slide ends
    if (!m_animatesRulers) {
        // Switched off first, so that the clip view does not answer a frame change with a slide.
        clip->setAnimateRulerShowing(false);
        setRulersVisiblePriv(visible);
        if (m_cornerButtonView) {
            m_cornerButtonView->setGeometry(frameForCornerButton());
            m_cornerButtonView->setVisible(visible);
        }
        return;
    }
    if (visible == m_rulersVisible)
        return;
    // Read once, so the document, the rulers and the corner keep the same pace even if Shift is
    // released in between.
    const double duration = currentRulerAnimationDuration();
    clip->setAnimateRulerShowing(true);
    clip->setAnimateRulerDuration(duration);
    QPointer<VTLRulerAnimatingScrollView> weakSelf(this);
    const QRect current = clip->geometry();
    if (visible) {
        const QRect target = contentFrameForRulersVisible(true);
        clip->setAnimationFinishBlock([weakSelf](VTLRulerAnimatingClipView* clipView, bool) {
            // Cleared before the next step, which may start a new slide and install its own block;
            // clearing afterwards would wipe that one.
            clipView->setAnimationFinishBlock({});
            if (weakSelf)
                weakSelf->handleRulerAnimationDidFinish();
        });
        // The slide starts from the frame before the rulers take their room.
        clip->rulerFrameWillChange(current, target);
        // Only after rulerFrameWillChange: this changes the margins and with them the clip view's
        // frame, from which the slide had to start.
        setRulersVisiblePriv(true);
    } else {
        clip->setAnimationFinishBlock([weakSelf](VTLRulerAnimatingClipView* clipView, bool) {
            clipView->setAnimationFinishBlock({});
            if (!weakSelf)
                return;
            // Has to come before the comparison with the wish: m_rulersVisible is still true here,
            // and a wish to hide would otherwise start the same slide again.
            weakSelf->setRulersVisiblePriv(false);
            weakSelf->handleRulerAnimationDidFinish();
        });
        // The rulers stay until the slide ends; the document slides to its place without them.
        const QRect target(0, 0, current.width() + 2 * std::abs(current.x()), current.height() + 2 * std::abs(current.y()));
        clip->rulerFrameWillChange(current, target);
    }
    for (VTLRulerView* ruler : {m_horizontalRuler.data(), m_verticalRuler.data()})
        if (ruler)
            ruler->animateShowingOfRuler(visible, duration);
    animateCornerButton(visible, duration);
}

void VTLRulerAnimatingScrollView::animateCornerButton(bool show, double duration)
{
    QWidget* corner = m_cornerButtonView;
    if (!corner)
        return;
    const QRect c = frameForCornerButton();
    // The corner slides diagonally by its own size: a 20 x 20 view at (0, 0) goes to or comes from
    // (-20, -20).
    const QRect away = c.translated(-c.width(), -c.height());
    auto* animation = new QPropertyAnimation(corner, "geometry", corner);
    animation->setDuration(int(std::lround(std::clamp(duration, 0.0, 60.0) * 1000)));
    animation->setEasingCurve(show ? QEasingCurve::InQuad : QEasingCurve::OutQuad);
    animation->setStartValue(show ? away : c);
    animation->setEndValue(show ? c : away);
    // Moved before it is shown, so that it does not appear for a moment in its old place.
    corner->setGeometry(show ? away : c);
    corner->show();
    corner->raise();
    // The handler looks at m_rulersVisible when the slide ends: a show asked for meanwhile may
    // have begun by then, and the corner has to stay.
    if (!show)
        connect(animation, &QPropertyAnimation::finished, corner, [corner, this] {
            if (!m_rulersVisible)
                corner->hide();
        });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void VTLRulerAnimatingScrollView::setRulersVisiblePriv(bool visible)
{
    // Set first, because layoutRulers reads it to show or hide the rulers. A missing ruler leaves
    // its margin at 0.
    m_rulersVisible = visible;
    const int left = visible && m_verticalRuler ? int(std::ceil(m_verticalRuler->requiredThickness())) : 0;
    const int top = visible && m_horizontalRuler ? int(std::ceil(m_horizontalRuler->requiredThickness())) : 0;
    setViewportMargins(left, top, 0, 0);
    layoutRulers();
    updateScrollBars();
}

void VTLRulerAnimatingScrollView::handleRulerAnimationDidFinish()
{
    // If a hide was asked for during a show, m_rulersVisible is true and the wish false, so the
    // hide starts now. When they agree nothing happens and the chain ends.
    if (m_rulersVisible != m_shouldBeVisible)
        setRulersVisible(m_shouldBeVisible);
}

// ---- Layout and scrolling

void VTLRulerAnimatingScrollView::layoutRulers()
{
    // Taken as if the rulers were shown even when they are hidden, so their frames are right
    // before they appear. The horizontal ruler starts to the right of the vertical one, which
    // leaves the corner free.
    const QRect content = contentFrameForRulersVisible(true);
    const QRect all = contentsRect();
    if (m_horizontalRuler) {
        const int t = int(std::ceil(m_horizontalRuler->requiredThickness()));
        m_horizontalRuler->setGeometry(content.x(), all.y(), content.width(), t);
        m_horizontalRuler->setVisible(m_rulersVisible);
    }
    if (m_verticalRuler) {
        const int t = int(std::ceil(m_verticalRuler->requiredThickness()));
        m_verticalRuler->setGeometry(all.x(), content.y(), t, content.height());
        m_verticalRuler->setVisible(m_rulersVisible);
    }
    if (m_cornerButtonView && m_rulersVisible)
        m_cornerButtonView->raise();
}

void VTLRulerAnimatingScrollView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutRulers();
    updateScrollBars();
}

void VTLRulerAnimatingScrollView::updateScrollBars()
{
    if (!m_clipView || m_updatingScrollBars)
        return;
    // Setting a range or value can call scrollContentsBy, which would scroll the clip view to a
    // half-updated position; the flag stops that and any nested call.
    m_updatingScrollBars = true;
    const QRectF document = m_clipView->documentFrame();
    const QPointF origin = m_clipView->boundsOrigin();
    // Rounded up so the last fraction can be reached: a document 1000.4 wide in a clip view of 400
    // gives 601. A smaller document gives 0.
    const int rangeX = std::max(0, int(std::ceil(document.width() - m_clipView->width())));
    const int rangeY = std::max(0, int(std::ceil(document.height() - m_clipView->height())));
    horizontalScrollBar()->setRange(0, rangeX);
    horizontalScrollBar()->setPageStep(std::max(1, m_clipView->width()));
    // The bars start at 0, so a negative bounds origin is shown as 0.
    horizontalScrollBar()->setValue(std::max(0, int(std::lround(origin.x()))));
    verticalScrollBar()->setRange(0, rangeY);
    verticalScrollBar()->setPageStep(std::max(1, m_clipView->height()));
    verticalScrollBar()->setValue(std::max(0, int(std::lround(origin.y()))));
    m_updatingScrollBars = false;
}

void VTLRulerAnimatingScrollView::scrollContentsBy(int, int)
{
    if (!m_clipView || m_updatingScrollBars)
        return;
    // The deltas are ignored and the bars' absolute values used, so rounding errors cannot add up.
    // The rulers are repainted because their marks depend on the scroll position.
    m_clipView->scrollToPoint(QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()));
    for (VTLRulerView* ruler : {m_horizontalRuler.data(), m_verticalRuler.data()})
        if (ruler)
            ruler->update();
}

bool VTLRulerAnimatingScrollView::viewportEvent(QEvent* event)
{
    // The clip view paints and lays out itself; wheels and the rest go the scroll area's way. A
    // scroll bar appearing or going resizes the clip view: the ranges follow its new size.
    if (event->type() == QEvent::Resize) {
        // The column changed without the scroll area (a scroll bar came or went): the rulers
        // span it again.
        layoutRulers();
        updateScrollBars();
    }
    // Returning false lets the event go on to the clip view's own handlers instead of the scroll
    // area's.
    if (event->type() == QEvent::Paint || event->type() == QEvent::Resize)
        return false;
    return QAbstractScrollArea::viewportEvent(event);
}
