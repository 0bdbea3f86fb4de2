// Paints layer trees with QPainter (used by VTLLayer::renderInContext and the host widget), and
// the small image kernels it needs. Main thread only.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QTransform>
#include <vector>

class QPainter;
class VTLLayer;

class VTLLayerRenderer
{
public:
    // Paints `layer` and its subtree into `painter` (whose space is the layer's superlayer's).
    // With a time (not NaN) the running animations are painted as they stand at that time.
    static void render(QPainter& painter, VTLLayer* layer, double time);

    // The time of the presentation being painted on this thread, NaN when none.
    static double presentationTime();

    // The sublayers in painting order: by zPosition, then in order.
    static std::vector<VTLLayer*> sublayersInPaintOrder(const VTLLayer* layer);

    // Maps a layer's space into its superlayer's from its geometry values.
    static QTransform geometryTransform(const QRectF& bounds, const QPointF& anchorPoint, const QTransform& transform,
                                        const QPointF& position, bool geometryFlipped);

    // Box blur of a premultiplied ARGB image in place, `passes` times with the given radius.
    static void boxBlur(QImage& image, int radius, int passes = 1);
};
