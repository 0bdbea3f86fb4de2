// Paints a layer tree of 200 layers (shapes, text and images, with backgrounds, borders and
// rounded corners) into a 1024 x 768 image, as the page editor's overlay repaints it.
// Goal: well under one frame (4 ms).
#include "platform/VTLLayer.h"
#include "platform/VTLLayerShape.h"
#include "platform/VTLLayerText.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

// With size 64 the modulo never wraps: the last pixel gives 63 * 4 = 252 and (63 + 63) * 2 = 252.
// Larger sizes repeat the ramp.
QImage makeImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.setPixel(x, y, qRgb(x * 4 % 256, y * 4 % 256, (x + y) * 2 % 256));
    return image;
}

VTLLayerPtr makeTree()
{
    // Lives until the function returns, so each property set below falls within its scope.
    VTLLayerTransaction::ActionsDisabled still;
    VTLLayerPtr root = VTLLayer::create();
    root->setAnchorPoint(QPointF(0, 0));
    root->setFrame(QRectF(0, 0, 1024, 768));
    const QImage image = makeImage(64);
    for (int i = 0; i < 200; ++i) {
        // Twenty columns 49 apart and ten rows 72 apart, so neighbours don't overlap. The last
        // layer, i = 199, is in column 19, row 9: x 951 to 995, y 668 to 732, still inside the
        // root.
        const QRectF frame(20 + (i % 20) * 49, 20 + (i / 20) * 72, 44, 64);
        VTLLayerPtr layer;
        switch (i % 3) {
        case 0: {
            auto shape = VTLShapeLayer::create();
            QPainterPath path;
            // Inset by 2 in the 44 x 64 layer: the 1.5 wide stroke reaches 0.75 outside the path
            // and stays within the layer's bounds.
            path.addRoundedRect(QRectF(2, 2, 40, 60), 6, 6);
            shape->setPath(path);
            shape->setFillColor(QColor(40, 120, 220, 160));
            shape->setStrokeColor(Qt::black);
            shape->setLineWidth(1.5);
            layer = shape;
            break;
        }
        case 1: {
            auto text = VTLTextLayer::create();
            text->setString(QStringLiteral("Box %1").arg(i));
            text->setFontSize(12);
            text->setForegroundColor(Qt::black);
            text->setBackgroundColor(QColor(255, 255, 200));
            layer = text;
            break;
        }
        default: {
            layer = VTLLayer::create();
            layer->setContents(image);
            layer->setCornerRadius(4);
            layer->setMasksToBounds(true);
            break;
        }
        }
        layer->setFrame(frame);
        layer->setBorderWidth(1);
        layer->setBorderColor(QColor(0, 0, 0, 128));
        root->addSublayer(layer);
    }
    return root;
}

void paintFrame(VTLLayer* root, QImage& target)
{
    // The target is reused, so without clearing it the translucent fills and borders would build
    // up from frame to frame.
    target.fill(Qt::transparent);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Flips y, as the layers count it upwards from the bottom: y = 20 lands on image row 748.
    painter.setTransform(QTransform(1, 0, 0, -1, 0, target.height()));
    root->renderInContext(painter);
}

void BM_PaintTreeOf200Layers(benchmark::State& state)
{
    VTLLayerPtr root = makeTree();
    QImage target(1024, 768, QImage::Format_ARGB32_Premultiplied);
    // The tree and target are made before the loop, so their cost isn't measured.
    for (auto _ : state) {
        paintFrame(root.get(), target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_PaintTreeOf200Layers)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must come before the application object, which picks its platform plugin when constructed. A
    // value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // A plain figure as well: the mean of 100 frames after a warm-up frame.
    VTLLayerPtr root = makeTree();
    QImage target(1024, 768, QImage::Format_ARGB32_Premultiplied);
    // Painted before the timer starts, so first-frame work stays out of the mean.
    paintFrame(root.get(), target);
    QElapsedTimer timer;
    timer.start();
    const int frames = 100;
    for (int i = 0; i < frames; ++i)
        paintFrame(root.get(), target);
    // Nanoseconds to milliseconds, then per frame: 250,000,000 ns over 100 frames prints 2.500.
    std::printf("layers_paint: %.3f ms per frame (200 layers, 1024 x 768)\n",
                double(timer.nsecsElapsed()) / 1e6 / frames);
    return 0;
}
