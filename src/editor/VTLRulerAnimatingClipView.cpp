/*
 * Turns the jump of the clip view's frame, when rulers come or go, into a timed move of the
 * document view. rulerFrameWillChange decides whether a frame change counts and starts the
 * animation, whose values go through placeAnimatedDocument; rulerAnimationDidStop then scrolls to
 * the matching point and runs the finish block. The call has to come before the new frame is
 * applied, because the slide is worked out from the old bounds and scroll point.
 */
#include "editor/VTLRulerAnimatingClipView.h"

#include "editor/VTLRulerView.h"

#include <QVariantAnimation>
#include <cmath>

VTLRulerAnimatingClipView::VTLRulerAnimatingClipView(QWidget* parent) : VTLLayerBackedClipView(parent)
{
    // A bounds change during the slide must not leave the document elsewhere, so it is put back at
    // the current animated position.
    connect(this, &VTLClipView::boundsChanged, this, [this] {
        if (m_isAnimatingRulerShowing && m_animation)
            placeAnimatedDocument(m_animation->currentValue().toPointF());
    });
}

VTLRulerAnimatingClipView::~VTLRulerAnimatingClipView()
{
    // The animation is a child and outlives this body, so its connections are cut before it stops;
    // the finish block does not run.
    if (m_animation) {
        m_animation->disconnect(this);
        m_animation->stop();
    }
}

void VTLRulerAnimatingClipView::setRulers(VTLRulerView* horizontal, VTLRulerView* vertical)
{
    m_horizontalRuler = horizontal;
    m_verticalRuler = vertical;
}

QRectF VTLRulerAnimatingClipView::rulerShowAnimationPositions(const QSizeF&, const QRectF&, const QRectF&,
                                                              const QRectF&, const QPointF&)
{
    return QRectF();
}

QPointF VTLRulerAnimatingClipView::documentOriginWithinFrame(const QRectF& frame) const
{
    Q_UNUSED(frame)
    return QPointF();
}

bool VTLRulerAnimatingClipView::rulerFrameWillChange(const QRect& current, const QRect& target)
{
    if (m_isAnimatingRulerShowing || !m_animateRulerShowing || current.topLeft() == target.topLeft())
        return false;
    // hT and vT are the room the rulers take across: the vertical ruler's along x, the horizontal
    // ruler's along y.
    const double hT = m_verticalRuler ? m_verticalRuler->requiredThickness() : 0.0;
    const double vT = m_horizontalRuler ? m_horizontalRuler->requiredThickness() : 0.0;
    const QPointF rulerOrigin(hT, vT);
    // With both rulers 20 thick, a change from (0, 0) to (20, 20) is a show and the reverse a
    // hide; other moves of the corner are not animated.
    const bool showing = current.topLeft() == QPoint(0, 0) && QPointF(target.topLeft()) == rulerOrigin;
    const bool hiding = target.topLeft() == QPoint(0, 0) && QPointF(current.topLeft()) == rulerOrigin;
    if (!showing && !hiding)
        return false;

    m_isAnimatingRulerShowing = true;
    const QRectF visible = bounds();
    m_animationScrollPoint = visible.topLeft();
    // Vertically the offset counts from the document's bottom edge: 1000 high with 400 visible
    // from 100 gives 500.
    const QPointF scrollOffset(visible.x(), documentFrame().height() - visible.y() - visible.height());
    const QRectF temporary = QRectF(0, 0, std::max(double(current.width()), 0.0) + 2 * hT,
                                    std::max(double(current.height()), 0.0) + 2 * vT);
    const QRectF positions = rulerShowAnimationPositions(QSizeF(hT, vT), current, target, temporary, scrollOffset);
    m_animationDocumentOrigin = documentOriginWithinFrame(temporary);
    m_animationTarget = target;
    m_animationShowing = showing;

    auto* animation = new QVariantAnimation(this);
    // The rectangle only carries four numbers: its width and height are the end point, not a size.
    animation->setStartValue(positions.topLeft());
    animation->setEndValue(QPointF(positions.width(), positions.height()));
    animation->setDuration(int(std::lround(std::clamp(m_animateRulerDuration, 0.0, 60.0) * 1000)));
    animation->setEasingCurve(showing ? QEasingCurve::InQuad : QEasingCurve::OutQuad);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { placeAnimatedDocument(value.toPointF()); });
    connect(animation, &QVariantAnimation::finished, this, [this] { rulerAnimationDidStop(true); });
    m_animation = animation;
    prepareForRulerShowingAnimation(showing);
    placeAnimatedDocument(positions.topLeft());
    animation->start();
    return true;
}

void VTLRulerAnimatingClipView::placeAnimatedDocument(const QPointF& position)
{
    QWidget* document = documentView();
    if (!document)
        return;
    // The animated position is that of the enlarged temporary frame in the scroll view; the
    // document sits at its origin within that frame.
    const QPointF inScrollView = position + m_animationDocumentOrigin;
    // pos() is read at each step, so the slide stays on course when the scroll view moves the clip
    // view meanwhile: position 10, origin 50 and a clip view at 20 give 40.
    const QPointF inClip = inScrollView - QPointF(pos());
    document->move(QPoint(int(std::lround(inClip.x())), int(std::lround(inClip.y()))));
}

void VTLRulerAnimatingClipView::documentViewFrameDidChange()
{
    VTLLayerBackedClipView::documentViewFrameDidChange();
    if (m_isAnimatingRulerShowing && m_animation)
        placeAnimatedDocument(m_animation->currentValue().toPointF());
}

void VTLRulerAnimatingClipView::finishRulerAnimationNow()
{
    if (m_animation && m_isAnimatingRulerShowing) {
        // Stopping before the end gives no finished signal, so the end is run by hand.
        m_animation->disconnect(this);
        m_animation->stop();
        rulerAnimationDidStop(true);
    }
}

void VTLRulerAnimatingClipView::rulerAnimationDidStop(bool finished)
{
    if (!m_isAnimatingRulerShowing)
        return;
    if (m_animation) {
        m_animation->disconnect(this);
        // This may run inside the animation's own finished signal, so the deletion has to wait.
        m_animation->deleteLater();
        m_animation = nullptr;
    }
    const bool shown = m_animationShowing;
    const double vT = m_horizontalRuler ? m_horizontalRuler->ruleThickness() : 0.0;
    // Keep the same part of the document in view: the rulers took (or gave back) their room above.
    const QPointF p = m_animationScrollPoint;
    // A scroll point at 100 with a horizontal ruler 20 thick becomes 120 after a show and 80 after
    // a hide.
    const double y = shown ? p.y() + vT : p.y() - vT;
    m_isAnimatingRulerShowing = false;
    placeDocumentView();
    scrollToPoint(QPointF(p.x(), y));
    placeDocumentView();
    rulerShowingAnimationDidFinish(shown);
    // The block may start the next slide (a visibility asked for meanwhile): the clip view has
    // left its animating state by now.
    if (finished && m_finishBlock) {
        // Run from a copy: the block may clear or replace m_finishBlock, which would destroy the
        // function while it runs.
        FinishBlock block = m_finishBlock;
        block(this, shown);
    }
}
