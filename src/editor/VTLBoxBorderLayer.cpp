/*
 * Draws one box's border and manages the badge layer inside it. The badge is made on demand by
 * showTagLayerNow, which setTag and setShowTagLayer both reach, and it is then given the tag and
 * order stored here. hideTagLayerNow drops the badge but keeps both values for the next one. Hit
 * testing is handed to the badge.
 */
#include "editor/VTLBoxBorderLayer.h"

#include "editor/VTLEditingLayerDrawing.h"
#include "platform/VTLLayerConstraint.h"
#include "platform/VTLLayerHelpers.h"

VTLBoxBorderLayer::VTLBoxBorderLayer()
{
    setBorderColor(Qt::black);
    setBorderWidth(VTLEditingHairlineWidth(*this));
    VTLLayerCancelImplicitAnimationOfFrameChange(this);
    setLayoutManager(VTLConstraintLayoutManager::layoutManager());
}

void VTLBoxBorderLayer::showBorder()
{
    setBorderWidth(VTLEditingHairlineWidth(*this));
}

void VTLBoxBorderLayer::hideBorder()
{
    setBorderWidth(0.0);
}

void VTLBoxBorderLayer::setContentsScale(double scale)
{
    // The base class takes the new scale first, because the hairline width is then worked out from
    // this layer.
    VTLLayer::setContentsScale(scale);
    setBorderWidth(VTLEditingHairlineWidth(*this));
}

void VTLBoxBorderLayer::setTag(const VTLKeyValueObjectPtr& tag)
{
    if (tag == m_tag)
        return;
    m_tag = tag;
    showTagLayerNow();
}

void VTLBoxBorderLayer::setTagOrder(unsigned order)
{
    if (order == m_tagOrder)
        return;
    m_tagOrder = order;
    if (m_tagLayer)
        m_tagLayer->setTagOrder(order);
}

void VTLBoxBorderLayer::setShowTagLayer(bool show)
{
    if (show != m_showTagLayer) {
        if (show)
            showTagLayerNow();
        else
            hideTagLayerNow();
    }
    m_showTagLayer = show;
}

void VTLBoxBorderLayer::showTagLayerNow()
{
    if (!m_tagLayer) {
        m_tagLayer = VTLBoxTagLayer::make();
        VTLLayerInheritContentsScaleFromLayer(m_tagLayer.get(), this);
        addSublayer(m_tagLayer);
        using A = VTLConstraintAttribute;
        // Y grows upwards here, so the badge's upper edge is also tied to the box's MinY: it spans
        // y 3 to 23 whatever the box's height. In a box 100 wide it spans x 3 to 97.
        m_tagLayer->setConstraints({VTLLayerConstraint::withSuperlayer(A::MinX, A::MinX, 3),
                                    VTLLayerConstraint::withSuperlayer(A::MaxX, A::MaxX, -3),
                                    VTLLayerConstraint::withSuperlayer(A::MinY, A::MinY, 3),
                                    VTLLayerConstraint::withSuperlayer(A::MaxY, A::MinY, 23)});
    }
    m_tagLayer->setTag(m_tag);
    m_tagLayer->setTagOrder(m_tagOrder);
}

void VTLBoxBorderLayer::hideTagLayerNow()
{
    if (m_tagLayer)
        m_tagLayer->removeFromSuperlayer();
    m_tagLayer.reset();
}

bool VTLBoxBorderLayer::containsPoint(const QPointF& point) const
{
    if (!m_tagLayer || m_tagLayer->superlayer() != this)
        return false;
    return m_tagLayer->containsPoint(m_tagLayer->convertPointFromLayer(point, this));
}
