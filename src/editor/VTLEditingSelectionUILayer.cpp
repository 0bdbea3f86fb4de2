/*
 * Ties a selection UI layer to the host above it. The identifier and selection state are looked up
 * through the superlayers on each call and not stored here, so they follow the host without
 * notification.
 */
#include "editor/VTLEditingSelectionUILayer.h"

#include "editor/VTLEditingSelectionHostLayer.h"
#include "platform/VTLLayerConstraint.h"

VTLEditingSelectionUILayer::VTLEditingSelectionUILayer()
{
    setName(layerIdentifier());
    setLayoutManager(VTLConstraintLayoutManager::layoutManager());
}

VTLLayer* VTLEditingSelectionUILayer::hostingLayer() const
{
    // The search starts at the superlayer and stops at the nearest layer bearing the host name, at
    // whatever depth.
    for (VTLLayer* layer = superlayer(); layer; layer = layer->superlayer()) {
        if (layer->name() == kVTLSelectionHostLayerName)
            return layer;
    }
    return nullptr;
}

QString VTLEditingSelectionUILayer::representedIdentifier() const
{
    if (auto host = dynamic_cast<VTLEditingSelectionHostLayer*>(hostingLayer()))
        return host->representedIdentifier();
    return QString();
}

int VTLEditingSelectionUILayer::selectionState() const
{
    // Unlike the identifier, the state comes from the direct superlayer only; a layer nested
    // deeper, or outside a host, reports 1, the active state.
    if (auto host = dynamic_cast<VTLEditingSelectionHostLayer*>(superlayer()))
        return host->selectionState();
    return 1;
}

VTLActionPtr VTLEditingSelectionUILayer::actionForKey(const QString& key)
{
    if (key == kVTLOnOrderIn || key == kVTLOnOrderOut)
        return VTLTransition::fadeTransition(0.15, VTLTimingFunction::EaseInEaseOut);
    // No action means no animation, so the layer keeps step with its host during drags and
    // resizes.
    if (key == QLatin1String("bounds") || key == QLatin1String("position") || key == QLatin1String("contents")
        || key == QLatin1String("frame"))
        return nullptr;
    return VTLLayer::actionForKey(key);
}
