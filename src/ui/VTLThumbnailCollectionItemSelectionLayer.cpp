/*
 * Paints a rounded, filled backdrop whose box comes from the superlayer's frame, not from this
 * layer's own bounds, so without a superlayer nothing is drawn.
 */
#include "ui/VTLThumbnailCollectionItemSelectionLayer.h"

#include "foundation/VTLDrawing.h"
#include "graphics/VTLColor.h"
#include "platform/VTLLayerHelpers.h"

#include <QPainter>

VTLThumbnailCollectionItemSelectionLayer::VTLThumbnailCollectionItemSelectionLayer()
    : m_selectionColor(VTLColor::userSelectionTextBackgroundColorForListSelection().toQColor())
{
    setOpaque(false);
    setNeedsDisplayOnBoundsChange(true);
    VTLLayerCancelImplicitAnimationOfFrameChange(this);
}

QRectF VTLThumbnailCollectionItemSelectionLayer::backdropRect() const
{
    if (!superlayer())
        return QRectF();
    // With the default inset of 5 x 5, a 100 x 80 superlayer gives a box at (5, 5) of 90 x 70, and
    // so a corner radius of 3.5.
    return QRectF(QPointF(), superlayer()->frame().size())
        .adjusted(m_inset.width(), m_inset.height(), -m_inset.width(), -m_inset.height());
}

void VTLThumbnailCollectionItemSelectionLayer::drawInContext(QPainter& painter)
{
    if (!m_selected)
        return;
    const QRectF box = backdropRect();
    if (box.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(VTLCGPathCreateRoundedRectMutable(0.05 * box.height(), box), m_selectionColor);
    painter.restore();
}
