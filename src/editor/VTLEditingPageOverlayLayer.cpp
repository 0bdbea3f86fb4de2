/*
 * Keeps an overlay as large as its superlayer by treating the order-in and order-out action
 * requests as the signals to start and stop observing the superlayer's bounds.
 */
#include "editor/VTLEditingPageOverlayLayer.h"

#include "platform/VTLLayerHelpers.h"

VTLEditingPageOverlayLayer::VTLEditingPageOverlayLayer()
{
    VTLLayerCancelImplicitAnimationOfFrameChange(this);
}

VTLActionPtr VTLEditingPageOverlayLayer::actionForKey(const QString& key)
{
    if (key == kVTLOnOrderIn) {
        // Dropping the old observation first keeps a layer that moved to another superlayer from
        // following the former one.
        m_superlayerBounds.reset();
        if (VTLLayer* super = superlayer()) {
            setFrame(super->bounds());
            m_superlayerBounds = super->observeKey(QStringLiteral("bounds"), [this](const QVariant&, const QVariant&) {
                if (VTLLayer* current = superlayer())
                    setFrame(current->bounds());
            });
        }
        return nullptr;
    }
    if (key == kVTLOnOrderOut) {
        m_superlayerBounds.reset();
        return nullptr;
    }
    if (key == QLatin1String("contents"))
        return nullptr;
    return VTLLayer::actionForKey(key);
}
