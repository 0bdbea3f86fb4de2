// The base of the page editor's page overlays (grids, guides, borders, highlights): a layer that
// always fills its superlayer (the overlay view's hosting layer), knows where the page lies in it,
// and carries the overlay view's switch for animating changes of what it hosts.
//
// Frame following: when the layer enters a tree (its "onOrderIn" action is asked) it takes the
// superlayer's bounds as its frame and follows every later change of them; leaving the tree ends
// that. Frame changes are never animated, and nothing fades in or out or animates "contents".
#pragma once

#include "platform/VTLLayer.h"

#include <QVariantList>
#include <QVariantMap>

class QMouseEvent;
class QWidget;
class VTLContentElementsManager;
class VTLKeyValueObject;

// Targets of an overlay's binding table (overlayLayerBindings).
inline const QString kVTLEditingPageOverlayLayerTargetDocumentKey = QStringLiteral("document");
inline const QString kVTLEditingPageOverlayLayerTargetDocumentMetadataKey = QStringLiteral("documentMetadata");
inline const QString kVTLEditingPageOverlayLayerTargetContentProviderKey = QStringLiteral("contentProvider");

class VTLEditingPageOverlayLayer : public VTLLayer
{
public:
    VTLEditingPageOverlayLayer();
    QString className() const override { return QStringLiteral("VTLEditingPageOverlayLayer"); }
    VTLLayerPtr createLayerOfSameClass() const override { return std::make_shared<VTLEditingPageOverlayLayer>(); }

    // Where the page lies in this layer, measured from its top-left corner with y downwards (the
    // overlay view's coordinates); stored only, here. Overlays place what they host on it.
    QRectF pageRect() const { return m_pageRect; }
    virtual void setPageRect(const QRectF& rect) { m_pageRect = rect; }
    bool hostedLayerAnimationsEnabled() const { return m_hostedLayerAnimationsEnabled; }
    virtual void setHostedLayerAnimationsEnabled(bool enabled) { m_hostedLayerAnimationsEnabled = enabled; }

    VTLActionPtr actionForKey(const QString& key) override;

    // Target ("document", "documentMetadata", "contentProvider") -> map of this layer's key to the
    // target's key path; the overlay view binds them one way. Empty here.
    virtual QVariantMap overlayLayerBindings() const { return {}; }
    // A bound value arrived (at binding time and on every change); the base sets it by key path.
    virtual void setBoundValue(const QString& key, const QVariant& value) { setValueForKeyPath(value, key); }
    // The object bound for a target (nullptr when unbound), for overlays that write back to it.
    virtual void boundObjectDidChange(const QString& target, const std::shared_ptr<VTLKeyValueObject>& object)
    {
        Q_UNUSED(target) Q_UNUSED(object)
    }

    // Hooks of the overlay view; nothing here. The lists hold the selected model objects.
    virtual void selectedModelObjectsDidChange(const QVariantList& models) { Q_UNUSED(models); }
    virtual void secondarySelectedModelObjectsDidChange(const QVariantList& models) { Q_UNUSED(models); }
    virtual void contentElementsManagerDidChange(VTLContentElementsManager* manager) { Q_UNUSED(manager); }
    // Every mouse up of the overlay view, the point in this layer's coordinates (the box borders
    // overlay opens a tag popover from it); answers whether it used the click.
    virtual bool handleMouseUpOnLayer(const QPointF& point, QMouseEvent* event, QWidget* view)
    {
        Q_UNUSED(point) Q_UNUSED(event) Q_UNUSED(view)
        return false;
    }

private:
    QRectF m_pageRect;
    bool m_hostedLayerAnimationsEnabled = false;
    VTLLayerObservation m_superlayerBounds;
};
