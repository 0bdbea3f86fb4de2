// VTLFontAssetRenderer: the thumbnail of a font asset, its full name set in the font at 72 points,
// wrapped at 432 points, scaled to fit 80 % of the thumbnail and centred on white.
#pragma once

#include "assets/VTLAssetRenderingManager.h"

class VTLFontAssetRenderer : public VTLAssetRenderer
{
public:
    static VTLClassRef staticClass();
    static constexpr double kPointSize = 72;
    static constexpr double kWrappingWidth = 432;
    static constexpr double kFitRatio = 0.8;
    QImage renderAtSize(const QSizeF& size) override;
    using VTLAssetRenderer::renderAtSize;
    using VTLAssetRenderer::VTLAssetRenderer;
};
