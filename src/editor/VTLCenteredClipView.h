// The page editor's clip view: a document smaller than the view sits in its middle (a negative
// scroll origin), a larger one scrolls within its edges. Re-centres whenever its own or the
// document's frame changes.
#pragma once

#include "platform/VTLClipView.h"

class VTLCenteredClipView : public VTLLayerBackedClipView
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

protected:
    void documentViewFrameDidChange() override;
};
