// The page overlay that draws nothing and offers the page's four edges as lines to snap to:
// vertical lines at 0 and the page width, horizontal ones at 0 and the page height (page
// coordinates, single precision; ties keep the first line). Offered whenever its snap switch is on.
#pragma once

#include "editor/VTLEditingLinesLayer.h"

class VTLEditingPageBordersLayer : public VTLEditingPageOverlayLayer, public VTLSnapToLinesLayer
{
public:
    QString className() const override { return QStringLiteral("VTLEditingPageBordersLayer"); }
    VTLLayerPtr createLayerOfSameClass() const override { return std::make_shared<VTLEditingPageBordersLayer>(); }

    QVariantMap linesVTLRectCanSnapTo(const QRectF& rect) override;
    QVariantMap linesPointCanSnapTo(const QPointF& point) override;
};
