/*
 * Manages two overlay layers: one shows a labelled band at a given height, the other a tinted
 * frame that fades in and out. The band is a sublayer made afresh for each request, with its
 * parent as delegate, so its painting comes back through drawLayer. The frame is built once in the
 * constructor from four constrained lines, and setShown then only switches its opacity.
 */
#include "flow/VTLFlowWebkitOverlayLayers.h"

#include "foundation/VTLResources.h"
#include "graphics/VTLColor.h"
#include "platform/VTLLayerAnimation.h"
#include "platform/VTLLayerConstraint.h"

#include <QPainter>

VTLFlowWebkitDropTargetLayer::VTLFlowWebkitDropTargetLayer()
{
    // A band is centred on its height, so at y = 0 it reaches 20 below this layer and masking
    // would cut that half off.
    setMasksToBounds(false);
}

VTLFlowWebkitDropTargetLayer::~VTLFlowWebkitDropTargetLayer()
{
    // A band is shared and may outlive this layer, so its pointer back to the layer has to go
    // first.
    for (const VTLLayerPtr& line : m_dropLineLayers)
        line->setDelegate(nullptr);
}

void VTLFlowWebkitDropTargetLayer::showDropTargetLineAtLayerAtVerticalLayerPosition(double y)
{
    // Taking the previous band away first keeps at most one in the list.
    hideDropTargetLayer();
    VTLLayerTransaction::ActionsDisabled noAnimation;
    auto line = VTLLayer::create();
    line->setAnchorPoint({0, 0});
    // With y = 100 the band runs from 80 to 120.
    line->setFrame(QRectF(0, y - 20, bounds().width(), 40));
    line->setNeedsDisplayOnBoundsChange(true);
    line->setDelegate(this);
    line->setContentsScale(contentsScale());
    m_dropLineLayers.push_back(line);
    addSublayer(line);
    line->setNeedsDisplay();
}

void VTLFlowWebkitDropTargetLayer::hideDropTargetLayer()
{
    for (const VTLLayerPtr& line : m_dropLineLayers) {
        line->setDelegate(nullptr);
        line->removeFromSuperlayer();
    }
    m_dropLineLayers.clear();
}

void VTLFlowWebkitDropTargetLayer::drawLayer(VTLLayer* layer, QPainter& painter)
{
    // Bands are recognised by address, so a layer that is not in the list gets no paint from here.
    if (std::none_of(m_dropLineLayers.begin(), m_dropLineLayers.end(), [&](const VTLLayerPtr& l) { return l.get() == layer; }))
        return;
    const QRectF band = layer->bounds();
    painter.fillRect(band, VTLColor::flowViewDropTargetLayerColor().toQColor());
    const QString label = VTLLocalizedString(QStringLiteral("FlowViewDropTargetLabel"), QStringLiteral("EditingLocalizable"));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(20);
    font.setWeight(QFont::Light);
    painter.save();
    // The layer's space grows upwards: the text is drawn upright in a flipped copy of it.
    painter.translate(0, band.bottom() + band.top());
    // For a band from 0 to 40 the translation and the scale together turn y into 40 - y, so the
    // flipped copy covers the same area.
    painter.scale(1, -1);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // In the flipped space a larger y is further down, so the label sits 2 below the exact centre.
    painter.drawText(band.translated(0, 2), Qt::AlignCenter, label);
    painter.restore();
}

VTLFlowWebkitLiveResizeLayer::VTLFlowWebkitLiveResizeLayer()
{
    setMasksToBounds(false);
    // Matches the initial m_shown of false; without it the first setShown(false) would return
    // early and leave the frame visible.
    setOpacity(0);
    auto fade = VTLBasicAnimation::animationWithKeyPath(QStringLiteral("opacity"));
    fade->duration = 0.25;
    // Starts from the actions already set, so adding the fade does not discard them.
    QHash<QString, VTLActionPtr> actions = this->actions();
    actions.insert(QStringLiteral("opacity"), fade);
    setActions(actions);
    QColor tint = VTLColor::flowViewUIPrincipalColor().toQColor();
    tint.setAlphaF(0.25);
    setBackgroundColor(tint);
    setLayoutManager(VTLConstraintLayoutManager::layoutManager());
    // Lines on the four sides; the side lines run far beyond the top so a tall page stays framed.
    using A = VTLConstraintAttribute;
    const auto side = [&](std::vector<VTLLayerConstraint> constraints) {
        auto line = VTLLayer::create();
        line->setBackgroundColor(VTLColor::flowViewUIPrincipalColor().toQColor());
        line->setConstraints(constraints);
        addSublayer(line);
    };
    // Left, right, bottom, top; the bottom and top lines lie just outside the layer.
    side({VTLLayerConstraint::withSuperlayer(A::MinX, A::MinX), VTLLayerConstraint::withSuperlayer(A::MaxX, A::MinX, 1),
          VTLLayerConstraint::withSuperlayer(A::MinY, A::MinY), VTLLayerConstraint::withSuperlayer(A::MaxY, A::MaxY, 6000)});
    // On a layer 400 wide this line covers 399 to 400, just inside the right edge.
    side({VTLLayerConstraint::withSuperlayer(A::MinX, A::MaxX, -1), VTLLayerConstraint::withSuperlayer(A::MaxX, A::MaxX),
          VTLLayerConstraint::withSuperlayer(A::MinY, A::MinY), VTLLayerConstraint::withSuperlayer(A::MaxY, A::MaxY, 6000)});
    side({VTLLayerConstraint::withSuperlayer(A::MinX, A::MinX), VTLLayerConstraint::withSuperlayer(A::MaxX, A::MaxX),
          VTLLayerConstraint::withSuperlayer(A::MinY, A::MinY, -1), VTLLayerConstraint::withSuperlayer(A::MaxY, A::MinY)});
    side({VTLLayerConstraint::withSuperlayer(A::MinX, A::MinX), VTLLayerConstraint::withSuperlayer(A::MaxX, A::MaxX),
          VTLLayerConstraint::withSuperlayer(A::MinY, A::MaxY), VTLLayerConstraint::withSuperlayer(A::MaxY, A::MaxY, 1)});
}

void VTLFlowWebkitLiveResizeLayer::setShown(bool shown)
{
    // A repeated call leaves the opacity alone, so it cannot disturb a fade under way.
    if (shown == m_shown)
        return;
    m_shown = shown;
    setOpacity(shown ? 1.0 : 0.0);
}
