// The base of the page editor's page overlays (grids, guides, borders, highlights): a layer that
// always fills its superlayer (the overlay view's hosting layer), knows where the page lies in it,
// and carries the overlay view's switch for animating changes of what it hosts.
//
// Frame following: when the layer enters a tree (its "onOrderIn" action is asked) it takes the
// superlayer's bounds as its frame and follows every later change of them; leaving the tree ends
// that. Frame changes are never animated, and nothing fades in or out or animates "contents".
#pragma once

#include "platform/VTLLayer.h"

class VTLEditingPageOverlayLayer : public VTLLayer
{
public:
    VTLEditingPageOverlayLayer();
    QString className() const override { return QStringLiteral("VTLEditingPageOverlayLayer"); }
    VTLLayerPtr createLayerOfSameClass() const override { return std::make_shared<VTLEditingPageOverlayLayer>(); }

    // The page's rect in this layer's coordinates (stored only, here).
    QRectF pageRect() const { return m_pageRect; }
    virtual void setPageRect(const QRectF& rect) { m_pageRect = rect; }
    bool hostedLayerAnimationsEnabled() const { return m_hostedLayerAnimationsEnabled; }
    virtual void setHostedLayerAnimationsEnabled(bool enabled) { m_hostedLayerAnimationsEnabled = enabled; }

    VTLActionPtr actionForKey(const QString& key) override;

private:
    QRectF m_pageRect;
    bool m_hostedLayerAnimationsEnabled = false;
    VTLLayerObservation m_superlayerBounds;
};
