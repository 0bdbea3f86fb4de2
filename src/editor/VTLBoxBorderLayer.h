// The thin border around one page box in the box borders overlay: black, one device pixel wide at
// every contents scale (also after hideBorder and a scale change, which shows it again), with an
// optional tag badge pinned 3 points inside the box along its minimum-y edge, 20 points tall.
// Only the badge takes hits, never the border or the box area.
#pragma once

#include "editor/VTLBoxTagLayer.h"

class VTLBoxBorderLayer : public VTLLayer
{
public:
    VTLBoxBorderLayer();
    static std::shared_ptr<VTLBoxBorderLayer> create() { return std::make_shared<VTLBoxBorderLayer>(); }
    VTLLayerPtr createLayerOfSameClass() const override { return create(); }
    QString className() const override { return QStringLiteral("VTLBoxBorderLayer"); }

    void showBorder();
    void hideBorder();
    // Keeps the border one device pixel wide.
    void setContentsScale(double scale) override;

    VTLKeyValueObjectPtr tag() const { return m_tag; }
    // A different tag object (nil included) makes the badge when there is none.
    void setTag(const VTLKeyValueObjectPtr& tag);
    unsigned tagOrder() const { return m_tagOrder; }
    void setTagOrder(unsigned order);
    bool showTagLayer() const { return m_showTagLayer; }
    void setShowTagLayer(bool show);
    // The badge while it exists.
    std::shared_ptr<VTLBoxTagLayer> tagLayer() const { return m_tagLayer; }

    // Only inside the badge, and only while the badge is in the layer tree.
    bool containsPoint(const QPointF& point) const override;

private:
    void showTagLayerNow();
    void hideTagLayerNow();

    VTLKeyValueObjectPtr m_tag;
    unsigned m_tagOrder = 0;
    bool m_showTagLayer = false;
    std::shared_ptr<VTLBoxTagLayer> m_tagLayer;
};
