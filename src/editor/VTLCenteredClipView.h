// The page editor's clip view: a document smaller than the view sits in its middle (a negative
// scroll origin), a larger one scrolls within its edges. Re-centres whenever its own or the
// document's frame changes. While the rulers slide in or out it works out where the document
// slides from and to (it stays put at first and ends in its centred place within the new frame)
// and shifts the rulers' zero marks along with it.
#pragma once

#include "editor/VTLRulerAnimatingClipView.h"

class VTLCenteredClipView : public VTLRulerAnimatingClipView
{
    Q_OBJECT
public:
    explicit VTLCenteredClipView(QWidget* parent = nullptr);

    // x centred when the view is wider than the document, else clamped, then floored; y clamped
    // when the document is at least as high, else centred, then ceiled.
    QPointF constrainScrollPoint(const QPointF& point) const override;
    // Where the document's bounds would sit inside a frame of that size.
    static QRectF documentRectWithinFrame(const QRectF& frame, const QSizeF& documentSize);
    void centerView();

    // Stored for the owners; Qt's scroll areas have no elasticity to switch.
    bool automaticallyHandlesScrollElasticity() const { return m_automaticallyHandlesScrollElasticity; }
    void setAutomaticallyHandlesScrollElasticity(bool handles) { m_automaticallyHandlesScrollElasticity = handles; }

    QRectF rulerShowAnimationPositions(const QSizeF& extraSize, const QRectF& currentFrame, const QRectF& targetFrame,
                                       const QRectF& temporaryFrame, const QPointF& scrollOffset) override;

protected:
    void documentViewFrameDidChange() override;
    void rulerShowingAnimationDidFinish(bool shown) override;
    QPointF documentOriginWithinFrame(const QRectF& frame) const override;

private:
    bool m_automaticallyHandlesScrollElasticity = false;
};
