// The editing commands the overlay view asks for, and the panels and option icons that follow the
// selection and the pointer. Commands fail silently: a missing element does nothing.
//
// Deleting, nudging, z-order and unassigning are carried out by the editor's command set; until
// it is present they leave the page as it is. The font and styles panels and the option icons
// are updated through the three hooks at the end.
#include "pageeditor/VTLPageEditorController.h"

#include "pageeditor/VTLPageEditorClaim.h"

#include "content/VTLContentElement.h"

void VTLPageEditorController::deleteSelection() {}

void VTLPageEditorController::nudgeCurrentSelection(double dx, double dy)
{
    Q_UNUSED(dx) Q_UNUSED(dy)
    cleanupOverlayViewTextHighlights();
}

void VTLPageEditorController::doZIndexActionForCurrentSelection(int action)
{
    Q_UNUSED(action)
}

void VTLPageEditorController::deleteElementWithIdentifier(const QString& identifier)
{
    Q_UNUSED(identifier)
}

unsigned VTLPageEditorController::numberOfAssignedNonDefaultAssetsForIdentifier(const QString& identifier) const
{
    VTLPageEditorClaim claim(contentProvider());
    auto* element = dynamic_cast<VTLContentElement*>(claim.childForIdentifier(identifier).get());
    if (!element)
        return 0;
    unsigned count = 0;
    for (const VTLModelObjectPtr& asset : element->assignedAssets())
        if (asset != element->defaultAsset())
            ++count;
    return count;
}

void VTLPageEditorController::unassignAssetsForElementWithIdentifier(const QString& identifier)
{
    Q_UNUSED(identifier)
}

// ---- Panels and option icons

void VTLPageEditorController::updateFontPanel() {}

void VTLPageEditorController::updateStylesPanel() {}

bool VTLPageEditorController::updateInteractionIconOverlayLayerForWebViewPosition(const QPointF& webViewPoint)
{
    Q_UNUSED(webViewPoint)
    return false;
}
