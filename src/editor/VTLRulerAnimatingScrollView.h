// The page editor's and flow editor's scroll area: a horizontal ruler above and a vertical ruler
// left of the clip view, a corner button view where they meet, and rulers that slide in and out
// instead of jumping. The clip view (a VTLRulerAnimatingClipView, usually the centring one) slides
// the document to where it sits once the rulers have taken or given back their room, so the same
// part of the document stays in view.
//
// setRulersVisible records the wish; while a slide runs nothing else starts, and the wish is caught
// up when it ends. Shift held when the slide starts plays it ten times slower. Without
// animatesRulers (or with another clip view) the change is applied at once.
//
// The scroll bars follow the clip view's bounds origin; a document smaller than the clip view has
// no scroll range (it is centred). Main thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QPointer>

class VTLClipView;
class VTLRulerAnimatingClipView;
class VTLRulerView;

class VTLRulerAnimatingScrollView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit VTLRulerAnimatingScrollView(QWidget* parent = nullptr);
    ~VTLRulerAnimatingScrollView() override;

    // The clip view becomes the viewport (the scroll view owns it).
    VTLClipView* contentView() const { return m_clipView.data(); }
    void setContentView(VTLClipView* clipView);
    QWidget* documentView() const;
    void setDocumentView(QWidget* view);

    // The rulers become children of the scroll view; their scroll view and document are set.
    VTLRulerView* horizontalRulerView() const { return m_horizontalRuler.data(); }
    void setHorizontalRulerView(VTLRulerView* ruler);
    VTLRulerView* verticalRulerView() const { return m_verticalRuler.data(); }
    void setVerticalRulerView(VTLRulerView* ruler);

    // What is applied now (the rulers stay visible until a hiding slide ends).
    bool rulersVisible() const { return m_rulersVisible; }
    void setRulersVisible(bool visible);
    bool shouldBeVisible() const { return m_shouldBeVisible; }

    bool animatesRulers() const { return m_animatesRulers; }
    void setAnimatesRulers(bool animates) { m_animatesRulers = animates; }
    double rulerAnimationDuration() const { return m_rulerAnimationDuration; }
    void setRulerAnimationDuration(double duration) { m_rulerAnimationDuration = duration; }
    // The base duration, ten times longer while Shift is held.
    double currentRulerAnimationDuration() const;

    QWidget* cornerButtonView() const { return m_cornerButtonView.data(); }
    void setCornerButtonView(QWidget* view);
    // (0, 0, horizontal ruler's thickness, vertical ruler's thickness).
    QRect frameForCornerButton() const;

    // The clip view's frame with the rulers shown or hidden.
    QRect contentFrameForRulersVisible(bool visible) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    // The scroll bars' ranges and values from the clip view's document and bounds.
    void updateScrollBars();

private:
    void setRulersVisiblePriv(bool visible);
    void handleRulerAnimationDidFinish();
    void layoutRulers();
    void animateCornerButton(bool show, double duration);

    QPointer<VTLClipView> m_clipView;
    QPointer<VTLRulerView> m_horizontalRuler;
    QPointer<VTLRulerView> m_verticalRuler;
    QPointer<QWidget> m_cornerButtonView;
    bool m_rulersVisible = false;
    bool m_shouldBeVisible = false;
    bool m_animatesRulers = true;
    double m_rulerAnimationDuration = 0.2;
    bool m_updatingScrollBars = false;
};
