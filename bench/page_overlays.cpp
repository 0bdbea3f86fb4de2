// The box borders overlay while a user drags one box: 200 boxes with borders and tag badges and 50
// chain links on a 1024 x 768 page; one chained box's frame changes 1,000 times. Each frame is the
// model change (the overlay re-lays out that box's border and its own links) and a paint of the
// overlay as the host widget paints it: only the damaged region (where the changed layers were and
// are) is cleared and painted. The reference, in the same run, redraws the same layers in full for
// every frame: a rebuild of every border and link, the whole image cleared and every layer (badges
// and lines included) drawn again. Goal: ratio <= 0.25 and under 4 ms per frame.
#include "content/VTLContentBox.h"
#include "content/VTLContentElementsManager.h"
#include "content/VTLContentTextThreading.h"
#include "editor/VTLBoxBorderLayer.h"
#include "editor/VTLEditingBoxBordersOverlayLayer.h"
#include "model/VTLChangeStream.h"
#include "model/VTLModelObjectPath.h"
#include "platform/VTLLayerRenderer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <cmath>
#include <cstdio>

namespace {

// A box of a text chain (the neighbours by path are all the overlay reads).
class BenchChainedBox : public VTLContentBox, public VTLContentThreadedTextBox
{
public:
    VTLModelObjectPathPtr predecessorPath() const override { return predecessor; }
    VTLModelObjectPathPtr successorPath() const override { return successor; }
    bool hasPredecessorInOtherPage() const override { return false; }
    bool hasSuccessorInOtherPage() const override { return false; }
    void connectToSucceedingTextBox(const VTLModelObjectPtr&) override {}
    void disconnectFromPrecedingTextBoxKeepingAsset() override {}
    void updateBoxTextRangesForEntireChain() override {}
    VTLModelObjectPathPtr predecessor, successor;
};

class BenchTag : public VTLModelObject
{
public:
    static const VTLKeyValueClass& staticClass()
    {
        static const VTLKeyValueClass cls(VTLKeyValueClassDeclaration{
            QStringLiteral("VTLBenchOverlayTag"), &VTLModelObject::staticClass(), [] { return std::make_shared<BenchTag>(); },
            {VTLKey(QStringLiteral("order"), VTLValueType::Int).stored().defaultValue(qint64(1)),
             VTLKey(QStringLiteral("name"), VTLValueType::String).stored()},
            {}});
        return cls;
    }
    explicit BenchTag(const VTLKeyValueClass& cls = staticClass()) : VTLModelObject(cls) {}
};

struct Scene
{
    VTLLayerPtr root = VTLLayer::create();
    std::shared_ptr<VTLEditingBoxBordersOverlayLayer> overlay = std::make_shared<VTLEditingBoxBordersOverlayLayer>();
    std::shared_ptr<VTLContentElementsManager> manager = VTLModelObject::create<VTLContentElementsManager>();
    std::shared_ptr<BenchChainedBox> dragged;

    Scene()
    {
        root->setAnchorPoint(QPointF(0, 0));
        root->setFrame(QRectF(0, 0, 1024, 768));
        root->addSublayer(overlay);
        overlay->setPageRect(QRectF(0, 0, 1024, 768));
        auto tag = VTLModelObject::create<BenchTag>();
        tag->setValue(QStringLiteral("name"), QStringLiteral("Story"));
        QList<std::shared_ptr<BenchChainedBox>> boxes;
        for (int i = 0; i < 200; ++i) {
            auto box = VTLModelObject::create<BenchChainedBox>();
            box->setFrame(QRectF(12 + (i % 20) * 50, 12 + (i / 20) * 74, 44, 64));
            box->setValue(kVTLInspectorMetricsZIndexPropertyKey, i);
            box->setElementTag(tag);
            manager->appendChild(box);
            boxes << box;
        }
        // 50 links: pairs (0, 1), (2, 3), ... of the first 100 boxes.
        for (int i = 0; i < 100; i += 2) {
            boxes[i]->successor = VTLModelObjectPath::pathWithIdentifiers({boxes[i + 1]->identifier()});
            boxes[i + 1]->predecessor = VTLModelObjectPath::pathWithIdentifiers({boxes[i]->identifier()});
        }
        dragged = boxes[0];
        overlay->contentElementsManagerDidChange(manager.get());
        overlay->setVisible(true);
    }
};

// Every layer draws its contents again.
void invalidateTree(VTLLayer* layer)
{
    layer->setNeedsDisplay();
    for (const VTLLayerPtr& sub : layer->sublayers())
        invalidateTree(sub.get());
}

// The whole overlay painted again.
void paintOverlay(VTLLayer* root, QImage& target)
{
    root->layoutIfNeeded();
    target.fill(Qt::transparent);
    QPainter painter(&target);
    painter.setTransform(QTransform(1, 0, 0, -1, 0, target.height()));
    root->renderInContext(painter);
}

// What changed painted again, as the host widget does: the damage cleared, then painted.
void paintOverlayDamage(VTLLayer* root, QImage& target)
{
    root->layoutIfNeeded();
    const QTransform base(1, 0, 0, -1, 0, target.height());
    const QRegion damage = VTLLayerRenderer::damagedRegion(root, base, target.rect(), std::nan(""));
    QPainter painter(&target);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& rect : damage)
        painter.fillRect(rect, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setTransform(base);
    VTLLayerRenderer::renderDamaged(painter, root, std::nan(""), damage);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    VTLChangeStream::disableUndoRegistrationGlobally();
    Scene scene;
    QImage target(1024, 768, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    paintOverlayDamage(scene.root.get(), target);
    const int frames = 1000;
    std::printf("page_overlays: %d links\n", int(scene.overlay->connectedBoxes().size()));

    // The overlay: one frame change of one box per frame.
    const quint64 borders = scene.overlay->borderLayoutCount(), links = scene.overlay->connectionLayoutCount();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i) {
        scene.dragged->setVtlRectFrame(VTLRect{QPointF(12 + i % 300, 12 + i % 200), QSizeF(44, 64), 0});
        paintOverlayDamage(scene.root.get(), target);
    }
    const double incremental = double(timer.nsecsElapsed()) / 1e6 / frames;
    std::printf("page_overlays: per frame change %.2f border and %.2f link layouts (its own border and link: 1 and 1)\n",
                double(scene.overlay->borderLayoutCount() - borders) / frames,
                double(scene.overlay->connectionLayoutCount() - links) / frames);

    // The reference: the same layers redrawn in full every frame.
    timer.restart();
    for (int i = 0; i < frames; ++i) {
        scene.dragged->setFrame(QRectF(12 + i % 300, 12 + i % 200, 44, 64));
        scene.overlay->setPageRect(QRectF(0, 0, 1024, i % 2 ? 768 : 767.5));  // a new page rect: full rebuild
        invalidateTree(scene.overlay->bordersHostLayer().get());
        paintOverlay(scene.root.get(), target);
    }
    const double full = double(timer.nsecsElapsed()) / 1e6 / frames;
    // Both paths show the same picture: the damaged repaint against a full one of the final state.
    QImage damaged(target.size(), QImage::Format_ARGB32_Premultiplied);
    damaged.fill(Qt::transparent);
    scene.root->renderCache().trackedBaseValid = false;  // a new image: painted in full first
    paintOverlayDamage(scene.root.get(), damaged);
    scene.dragged->setVtlRectFrame(VTLRect{QPointF(40, 30), QSizeF(44, 64), 0});
    paintOverlayDamage(scene.root.get(), damaged);
    paintOverlay(scene.root.get(), target);
    std::printf("page_overlays: damaged and full repaints %s\n", damaged == target ? "agree" : "DIFFER");
    std::printf("page_overlays: %.3f ms per frame against %.3f ms for a full redraw, ratio %.3f (goal <= 0.25, < 4 ms)\n",
                incremental, full, incremental / full);
    return 0;
}
