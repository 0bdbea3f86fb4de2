// The clip view of a ruler-animating scroll view. When the rulers appear or disappear its frame
// changes by their thickness; with animateRulerShowing set, that change becomes a slide of the
// document from where it was towards where it sits in the new frame, instead of a jump. The
// start and end come from rulerShowAnimationPositions (the centring subclass works them out; here
// they are zero: no movement). While the slide runs the document is placed by it, re-centring and
// scrolling wait, and a ruler request to the scroll view is only recorded.
//
// Qt has no layer position to animate: the slide moves the document view inside the clip view,
// so that its place in the scroll view follows the animated position.
#pragma once

#include "editor/VTLRulerView.h"
#include "platform/VTLClipView.h"

#include <QPointer>
#include <functional>

class QVariantAnimation;

class VTLRulerAnimatingClipView : public VTLLayerBackedClipView
{
    Q_OBJECT
public:
    using FinishBlock = std::function<void(VTLRulerAnimatingClipView* clipView, bool shown)>;

    explicit VTLRulerAnimatingClipView(QWidget* parent = nullptr);
    ~VTLRulerAnimatingClipView() override;

    bool isAnimatingRulerShowing() const { return m_isAnimatingRulerShowing; }
    bool animateRulerShowing() const { return m_animateRulerShowing; }
    void setAnimateRulerShowing(bool animate) { m_animateRulerShowing = animate; }
    double animateRulerDuration() const { return m_animateRulerDuration; }
    void setAnimateRulerDuration(double duration) { m_animateRulerDuration = duration; }
    FinishBlock animationFinishBlock() const { return m_finishBlock; }
    void setAnimationFinishBlock(FinishBlock block) { m_finishBlock = std::move(block); }

    // The scroll view's rulers (either may be missing).
    VTLRulerView* horizontalRuler() const { return m_horizontalRuler.data(); }
    VTLRulerView* verticalRuler() const { return m_verticalRuler.data(); }
    void setRulers(VTLRulerView* horizontal, VTLRulerView* vertical);

    // The scroll view tells of a frame change it is about to make (frames in the scroll view).
    // Animated only for a ruler change with animateRulerShowing set; answers whether it animates.
    bool rulerFrameWillChange(const QRect& current, const QRect& target);

    // (start.x, start.y, end.x, end.y) of the document's animated position; zero here.
    virtual QRectF rulerShowAnimationPositions(const QSizeF& extraSize, const QRectF& currentFrame,
                                               const QRectF& targetFrame, const QRectF& temporaryFrame,
                                               const QPointF& scrollOffset);
    // Runs the end of a running slide at once (as if it had finished).
    void finishRulerAnimationNow();

protected:
    virtual void prepareForRulerShowingAnimation(bool showing) { Q_UNUSED(showing) }
    virtual void rulerShowingAnimationDidFinish(bool shown) { Q_UNUSED(shown) }
    void documentViewFrameDidChange() override;
    // Where the document sits inside a frame (the centring subclass centres it).
    virtual QPointF documentOriginWithinFrame(const QRectF& frame) const;

private:
    void placeAnimatedDocument(const QPointF& position);
    void rulerAnimationDidStop(bool finished);

    bool m_isAnimatingRulerShowing = false;
    bool m_animateRulerShowing = false;
    double m_animateRulerDuration = 0.2;
    FinishBlock m_finishBlock;
    QPointer<VTLRulerView> m_horizontalRuler;
    QPointer<VTLRulerView> m_verticalRuler;
    QPointer<QVariantAnimation> m_animation;
    // Of the running slide: the temporary frame's document origin, the target frame, whether the
    // rulers appear, and the scroll point when it began.
    QPointF m_animationDocumentOrigin;
    QRect m_animationTarget;
    bool m_animationShowing = false;
    QPointF m_animationScrollPoint;
};
