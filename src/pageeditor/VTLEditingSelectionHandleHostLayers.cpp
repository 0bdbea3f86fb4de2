/*
 * Makes the selection hosts for boxes, lines and secondary selections, and registers makers for
 * them by class name. Each constructor asks its base for one visualization layer and remembers it
 * as the active layer; the registration function fills in the names that have no maker yet.
 */
#include "pageeditor/VTLEditingSelectionHandleHostLayers.h"

#include "editor/VTLEditingSecondarySelectionLayer.h"
#include "pageeditor/VTLEditingSelectionBoxTransformLayer.h"
#include "pageeditor/VTLEditingSelectionLineTransformLayer.h"
#include "pageeditor/VTLEditingTextBoxSelectionHostLayer.h"
#include "pageeditor/VTLPageEditorServices.h"

VTLEditingBoxSelectionHostLayer::VTLEditingBoxSelectionHostLayer()
{
    // The host's transform makes the layer; its frame follows the host's layout.
    m_activeLayer = visualizationLayerOfClass<VTLEditingSelectionBoxTransformLayer>();
}

VTLEditingLineSelectionHostLayer::VTLEditingLineSelectionHostLayer()
{
    // The member is a weak pointer, so remembering the layer here does not keep it alive.
    m_activeLayer = visualizationLayerOfClass<VTLEditingSelectionLineTransformLayer>();
}

VTLEditingBoxSecondarySelectionHostLayer::VTLEditingBoxSecondarySelectionHostLayer()
{
    m_activeLayer = visualizationLayerOfClass<VTLEditingSecondarySelectionLayer>();
}

void VTLPageEditorRegisterSelectionHandleHostLayerClasses()
{
    // The check makes repeated calls harmless: a second call finds the names taken and changes
    // nothing.
    const auto registerUnlessTaken = [](const QString& name, VTLSelectionHostLayerMaker maker) {
        if (!VTLPageEditorSelectionHostLayerClassIsRegistered(name))
            VTLPageEditorRegisterSelectionHostLayerClass(name, std::move(maker));
    };
    const VTLSelectionHostLayerMaker box = [] { return std::make_shared<VTLEditingBoxSelectionHostLayer>(); };
    registerUnlessTaken(QStringLiteral("VTLEditingBoxSelectionHostLayer"), box);
    registerUnlessTaken(QStringLiteral("VTLEditingTextBoxSelectionHostLayer"),
                        [] { return std::make_shared<VTLEditingTextBoxSelectionHostLayer>(); });
    // The plain box maker serves this name too, unless another maker was registered for it before
    // this call.
    registerUnlessTaken(QStringLiteral("VTLEditingImageSelectionHostLayer"), box);
    registerUnlessTaken(QStringLiteral("VTLEditingLineSelectionHostLayer"),
                        [] { return std::make_shared<VTLEditingLineSelectionHostLayer>(); });
    registerUnlessTaken(QStringLiteral("VTLEditingBoxSecondarySelectionHostLayer"),
                        [] { return std::make_shared<VTLEditingBoxSecondarySelectionHostLayer>(); });
}
