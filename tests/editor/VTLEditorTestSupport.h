// Painting editor layers into images for the tests.
#pragma once

#include "platform/VTLLayer.h"
#include "platform/VTLLayerHelpers.h"
#include "platform/VTLLayerRenderer.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <set>

namespace VTLEditorTest {

// Paints the layer (frame at its superlayer's origin) at the contents scale into an image of its
// frame's size in device pixels (setting the tree's contents scale when it differs), y growing downwards as on screen; `time` NaN paints the model.
inline QImage render(VTLLayer* layer, double scale, double time = std::nan(""))
{
    if (layer->contentsScale() != scale)
        VTLLayerUpdateContentsScaleInLayerTreeFromLayer(scale, layer);
    layer->layoutIfNeeded();
    const QRectF f = layer->frame();
    QImage image(int(std::ceil(f.width() * scale)), int(std::ceil(f.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.scale(scale, scale);
    p.translate(-f.x(), f.bottom());
    p.scale(1, -1);
    VTLLayerRenderer::render(p, layer, time);
    return image;
}

// The columns of a row (the rows of a column) whose pixels are not transparent.
inline std::set<int> paintedColumns(const QImage& image, int row)
{
    std::set<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, row)) != 0)
            columns.insert(x);
    }
    return columns;
}

inline std::set<int> paintedRows(const QImage& image, int column)
{
    std::set<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        if (qAlpha(image.pixel(column, y)) != 0)
            rows.insert(y);
    }
    return rows;
}

} // namespace VTLEditorTest
