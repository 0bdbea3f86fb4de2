/*
 * Darkens the page with a veil and cuts a hole into it for each highlighted area. Every area
 * becomes a polygon layer below the veil in the hosted layer; the polygons stay invisible, and the
 * veil reads their paths, geometry and running animations while it draws. New areas are stored
 * first, then the polygons are rebuilt, which needs the hosted layer and veil that
 * makeHostedLayer() creates. Inserting a polygon can start its pop-in through actionForLayer(),
 * and the veil then gets an animation of the same length.
 */
#include "editor/VTLTextHighlightingLayer.h"

#include "editor/VTLHighlightPolygonLayer.h"
#include "platform/VTLLayerConstraint.h"
#include "platform/VTLLayerHelpers.h"
#include "platform/VTLLayerRenderer.h"

#include <QPainter>
#include <cmath>

namespace {

// How long a new highlight area pops in.
constexpr double kVTLHighlightPopInDuration = 0.5;
// The veil's own animation while areas pop in: it draws the holes, so it repaints as they grow.
const QString kVTLHighlightVeilPopInKey = QStringLiteral("highlightAreasPopIn");

// The veil: black at 0.6 where no polygon layer of its superlayer lies below it.
class VTLTextHighlightVeilLayer : public VTLLayer
{
public:
    VTLTextHighlightVeilLayer()
    {
        setNeedsDisplayOnBoundsChange(true);
        VTLLayerCancelImplicitAnimationOfFrameChange(this);
        VTLLayerCancelImplicitAnimationOfContents(this);
    }
    QString className() const override { return QStringLiteral("VTLTextHighlightVeilLayer"); }
    VTLLayerPtr createLayerOfSameClass() const override { return std::make_shared<VTLTextHighlightVeilLayer>(); }

    void drawInContext(QPainter& painter) override
    {
        painter.save();
        painter.fillRect(bounds(), QColor::fromRgbF(0, 0, 0, 0.6));
        if (VTLLayer* super = superlayer()) {
            painter.setRenderHint(QPainter::Antialiasing, true);
            // This mode makes the covered pixels transparent whatever the brush, so the black
            // passed below leaves no colour. The veil must therefore be filled first, and
            // restore() ends the mode.
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            for (const VTLLayerPtr& sibling : super->sublayers()) {
                if (sibling.get() == this)
                    break;  // only what lies below
                const auto* polygon = dynamic_cast<const VTLHighlightPolygonLayer*>(sibling.get());
                if (!polygon || polygon->isHidden())
                    continue;
                painter.fillPath(mappedPath(polygon->highlightPath(), *polygon), Qt::black);
            }
        }
        painter.restore();
    }

private:
    // The path in this layer's coordinates, where the area is painted now (popping in, its
    // transform is the animation's).
    QPainterPath mappedPath(const QPainterPath& path, const VTLHighlightPolygonLayer& from) const
    {
        QTransform toSiblings = from.transformToSuperlayer();
        // Without a presentation time (NaN) or an animation the layer's own transform holds.
        // Otherwise only the transform is taken from the animation; bounds, anchor and position
        // remain the layer's own.
        const double time = VTLLayerRenderer::presentationTime();
        if (!std::isnan(time) && from.hasAnimations())
            toSiblings = VTLLayerRenderer::geometryTransform(
                from.bounds(), from.anchorPoint(), from.presentationValueForKey(QStringLiteral("transform"), time).value<QTransform>(),
                from.position(), from.isGeometryFlipped());
        // Factors apply from left to right: from the polygon to the common superlayer, then back
        // into the veil's coordinates.
        return (toSiblings * transformToSuperlayer().inverted()).map(path);
    }
};

} // namespace

VTLTextHighlightingLayer::~VTLTextHighlightingLayer()
{
    // The polygon layers are shared and may outlive this object, which is their delegate.
    for (const auto& layer : std::as_const(m_highlightLayers))
        layer->setDelegate(nullptr);
    if (VTLLayerPtr veil = m_veil.lock())
        veil->setDelegate(nullptr);
}

VTLLayerPtr VTLTextHighlightingLayer::makeHostedLayer()
{
    auto hosted = VTLLayer::create();
    hosted->setLayoutManager(VTLConstraintLayoutManager::layoutManager());
    auto veil = std::make_shared<VTLTextHighlightVeilLayer>();
    VTLLayerInheritContentsScaleFromLayer(veil.get(), this);
    hosted->addSublayer(veil);
    VTLLayerSetLayoutConstraintsToFillSuperlayerBounds(veil.get());
    // The hosted layer owns the veil; this reference only finds it again and yields null once it
    // is gone.
    m_veil = veil;
    return hosted;
}

void VTLTextHighlightingLayer::setHighlightVertexLists(const QList<QPolygonF>& vertexLists)
{
    QList<VTLTextHighlightArea> areas;
    for (const QPolygonF& vertices : vertexLists) {
        // Plain polygons get their own bounding box at angle 0. Both centres then coincide and the
        // turn computed later is the identity.
        const QRectF bounds = vertices.boundingRect();
        areas.append({vertices, VTLRect{bounds.topLeft(), bounds.size(), 0.0}});
    }
    setHighlightAreas(areas);
}

void VTLTextHighlightingLayer::setHighlightAreas(const QList<VTLTextHighlightArea>& areas)
{
    m_areas = areas;
    setVisible(!areas.isEmpty());
    if (areas.isEmpty()) {
        for (const auto& layer : std::as_const(m_highlightLayers))
            layer->removeFromSuperlayer();
        m_highlightLayers.clear();
        return;
    }
    updateHighlightAreas();
}

void VTLTextHighlightingLayer::updateHighlightAreas()
{
    const VTLLayerPtr hosted = hostedLayer();
    const VTLLayerPtr veil = m_veil.lock();
    // Until the hosted layer exists there is nothing to insert into; m_areas keeps the areas for a
    // later call.
    if (!hosted || !veil)
        return;
    // Old layers are used again before new ones are made: going from three areas to two reuses two
    // and drops the third on return.
    QList<std::shared_ptr<VTLHighlightPolygonLayer>> pool = m_highlightLayers;
    for (const auto& layer : std::as_const(pool))
        layer->removeFromSuperlayer();
    m_highlightLayers.clear();
    bool poppingIn = false;
    for (const VTLTextHighlightArea& area : std::as_const(m_areas)) {
        auto layer = pool.isEmpty() ? VTLHighlightPolygonLayer::create() : pool.takeFirst();
        // Has to be set before the insertion below, where the order-in action is asked for.
        layer->setDelegate(this);
        layer->setVertices(area.vertices);
        const QPointF c1 = QRectF(area.box.origin, area.box.size).center();
        const QPointF c2 = area.vertices.boundingRect().center();
        {
            // Reused layers would otherwise glide from their old place. The scope ends before the
            // insertion, so the pop-in itself is not suppressed.
            VTLLayerTransaction::ActionsDisabled placedAtOnce;
            // The frame is set with no turn in effect, since a reused layer still carries the
            // transform of its previous area.
            layer->setTransform(QTransform());
            layer->setFrame(layer->currentHighlightExtents());
            // Turned with the box about the box's centre: moved by (C2 - C1), turned (clockwise
            // on the page is negative in y-up coordinates), moved back, relative to the anchor
            // at C2.
            QTransform turn = QTransform::fromTranslate(c2.x() - c1.x(), c2.y() - c1.y());
            // For example, with C1 at (0, 0), C2 at (10, 0) and an angle of π/2, the anchor goes
            // to (10, 0), (0, -10) and (-10, -10). The polygon's centre thus ends at (0, -10),
            // still 10 away from C1.
            turn *= QTransform().rotateRadians(-area.box.angle);
            turn *= QTransform::fromTranslate(c1.x() - c2.x(), c1.y() - c2.y());
            layer->setTransform(turn);
        }
        VTLLayerInheritContentsScaleFromLayer(layer.get(), this);
        // Polygons are only holes in the veil: drawn white they would show through it.
        layer->setOpacity(0.0);
        // The veil stops looking at siblings when it reaches itself, so a polygon above it would
        // cut no hole.
        hosted->insertSublayerBelow(layer, veil.get());
        poppingIn = poppingIn || layer->animationForKey(kVTLOnOrderIn);
        m_highlightLayers.append(layer);
    }
    if (poppingIn) {
        auto repaint = VTLBasicAnimation::animationWithKeyPath(kVTLHighlightVeilPopInKey);
        repaint->fromValue = 0.0;
        repaint->toValue = 1.0;
        repaint->duration = kVTLHighlightPopInDuration;
        veil->addAnimation(repaint, kVTLHighlightVeilPopInKey);
    }
    // Needed without a pop-in as well: the holes depend on sibling layers, whose changes do not by
    // themselves redraw the veil.
    veil->setNeedsDisplay();
}

VTLActionPtr VTLTextHighlightingLayer::actionForLayer(VTLLayer* layer, const QString& key, bool* handled)
{
    if (key != kVTLOnOrderIn || !dynamic_cast<VTLHighlightPolygonLayer*>(layer))
        return VTLEditingLinesLayer::actionForLayer(layer, key, handled);
    // The area pops in: it grows to 1.25 times its size and shrinks back, about its centre.
    const QTransform current = layer->transform();
    auto popIn = VTLKeyframeAnimation::animationWithKeyPath(QStringLiteral("transform"));
    // The scaling stands on the left and so applies before the turn, about the anchor; the area
    // keeps its angle and place while it grows.
    popIn->values = {QVariant::fromValue(current), QVariant::fromValue(QTransform::fromScale(1.25, 1.25) * current),
                     QVariant::fromValue(current)};
    // Of the 0.5 seconds, 0.2 go into growing and 0.3 into shrinking back.
    popIn->keyTimes = {0.0, 0.4, 1.0};
    popIn->timingFunctions = {VTLTimingFunction::EaseOut, VTLTimingFunction::EaseIn};
    popIn->duration = kVTLHighlightPopInDuration;
    *handled = true;
    return popIn;
}
