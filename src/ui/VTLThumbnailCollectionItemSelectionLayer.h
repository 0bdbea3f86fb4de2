// The rounded backdrop behind a selected thumbnail item: its superlayer's size inset by `inset`,
// corners 0.05 x the backdrop's height, filled with the selection colour; nothing while not
// selected. Changing `selected` shows only after the owner asks for a redraw.
#pragma once

#include "platform/VTLLayer.h"

#include <QSizeF>

class VTLThumbnailCollectionItemSelectionLayer : public VTLLayer
{
public:
    VTLThumbnailCollectionItemSelectionLayer();
    static std::shared_ptr<VTLThumbnailCollectionItemSelectionLayer> create()
    {
        return std::make_shared<VTLThumbnailCollectionItemSelectionLayer>();
    }
    VTLLayerPtr createLayerOfSameClass() const override { return create(); }
    QString className() const override { return QStringLiteral("VTLThumbnailCollectionItemSelectionLayer"); }

    QColor selectionColor() const { return m_selectionColor; }
    void setSelectionColor(const QColor& color) { m_selectionColor = color; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected) { m_selected = selected; }
    QSizeF inset() const { return m_inset; }
    void setInset(const QSizeF& inset) { m_inset = inset; }

    // The backdrop in this layer's coordinates (empty without a superlayer).
    QRectF backdropRect() const;
    void drawInContext(QPainter& painter) override;

private:
    QColor m_selectionColor;
    bool m_selected = false;
    QSizeF m_inset{5, 5};
};
