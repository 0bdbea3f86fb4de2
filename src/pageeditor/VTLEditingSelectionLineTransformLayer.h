// The handle layer of a selected line: the start (1, middle of the left edge), the end (7, middle
// of the right edge) and the centre (9) of the line's rectangle. Dragging an end moves that end
// (length and angle change live, VTLContentOperationLineDragTransform); the centre or the line
// itself moves the whole selection. The end that moves is the one whose handle was pressed,
// whatever the line's rotation. The pointer stays the arrow.
//
// Main thread only.
#pragma once

#include "pageeditor/VTLEditingSelectionTransformLayer.h"

class VTLEditingSelectionLineTransformLayer
    : public VTLEditingSelectionUILayerSubclass<VTLEditingSelectionLineTransformLayer, VTLEditingSelectionTransformLayer>
{
public:
    static QString staticClassName() { return QStringLiteral("VTLEditingSelectionLineTransformLayer"); }

    bool handleShouldBeVisible(int handle) const override { return handle == 1 || handle == 7 || handle == 9; }

protected:
    int mouseDownOnHandle(int handle, const QPointF& point, VTLPageEditorController* controller) override;
    void handleMouseDraggedAtLayerPoint(const QPointF& point, VTLPageEditorController* controller) override;
    void changeMouseCursorStyleForMousePosition(const QPointF& layerPoint) override;
};
