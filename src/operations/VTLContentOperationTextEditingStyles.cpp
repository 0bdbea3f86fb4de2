// The styles panel feed while text is edited in place.
#include "operations/VTLContentOperationTextEditing.h"

void VTLContentOperationTextEditing::beginUpdatingStylesManager() {}

void VTLContentOperationTextEditing::updateTextStylesManager() {}

void VTLContentOperationTextEditing::updateTextStylesManagerSelectionForSelectedRange(const VTLRange& range)
{
    (void)range;
}

void VTLContentOperationTextEditing::finishUpdatingStylesManager() {}
